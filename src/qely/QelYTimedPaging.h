// Paging work of the tile sections spread over a time budget: flushing changed blocks at a
// measured rate and swapping blocks back in until the budget is spent. The section and the
// manager share these so that both pace their work the same way.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "host/HostCompat.h"
#include "host/HostThread.h"

// Milliseconds of the performance counter (modulo 2^32), or of the tick count without one.
inline uint32_t QelYPagingNowMilliseconds() {
    int64_t ms = 0;
    if (HostPerformanceCounter(&ms)) return uint32_t(ms);
    return uint32_t(uint64_t(HostTickCount()) * 1000 / 60);
}

// Flushes as many blocks as the measured rate (capped by maxRate) allows in ms milliseconds,
// then the file buffers, and updates the rate from the time it took. flush(count) returns the
// blocks flushed or a negative status; flushBuffers() pushes the files to disk.
template <class Flush, class FlushBuffers>
int32_t QelYTimedFlush(int32_t ms, std::atomic<int32_t>& rate, const std::atomic<int32_t>& maxRate,
                       Flush flush, FlushBuffers flushBuffers) {
    if (ms == 0) return 0;
    const int64_t r = std::min(rate.load(std::memory_order_relaxed), maxRate.load(std::memory_order_relaxed));
    const int64_t planned = std::max<int64_t>(int64_t(ms) * r / 1000, 1);
    const uint32_t start = QelYPagingNowMilliseconds();
    const int32_t flushed = flush(int32_t(std::min<int64_t>(planned, INT32_MAX)));
    if (flushed <= 0) return flushed;
    flushBuffers();
    const uint32_t elapsed = QelYPagingNowMilliseconds() - start;
    if (elapsed > 0 && elapsed < 0x80000000u) {
        const int64_t measured = int64_t(flushed) * 1000 / elapsed;
        rate.store(int32_t(std::min<int64_t>(measured, INT32_MAX)), std::memory_order_relaxed);
    }
    return flushed;
}

// Swaps blocks in, chunk at a time, until none is left or ms milliseconds have passed (at least
// one chunk is tried). swapIn(count) returns the blocks swapped in or a negative status.
template <class SwapIn>
int32_t QelYTimedSwapIn(int32_t ms, int32_t chunk, SwapIn swapIn) {
    const uint32_t start = QelYPagingNowMilliseconds();
    int32_t total = 0;
    for (;;) {
        const int32_t n = swapIn(chunk);
        if (n < 0) return n;
        if (n == 0) break;
        total += n;
        if (QelYPagingNowMilliseconds() - start >= uint32_t(ms)) break;
    }
    return total;
}
