#include "qely/QelYTccbSection.h"

#include <algorithm>
#include <new>

#include "host/HostCompat.h"
#include "host/HostThread.h"
#include "qely/QelYTccb.h"
#include "qelz/vm/QelZMemVirtualFileIO.h"

namespace {

// Milliseconds of the performance counter (modulo 2^32), or of the tick count without one.
uint32_t NowMilliseconds() {
    int64_t ms = 0;
    if (HostPerformanceCounter(&ms)) return uint32_t(ms);
    return uint32_t(uint64_t(HostTickCount()) * 1000 / 60);
}

}  // namespace

QelYTccbSection::QelYTccbSection(QelZMemVirtual* store)
    : QelZTccbSection(store),
      m_nFlushRate(kDefaultFlushRate),
      m_nMaxFlushRate(kDefaultMaxFlushRate),
      m_pFileIO(nullptr) {}

QelYTccbSection::~QelYTccbSection() {
    delete m_pFileIO;
    m_pFileIO = nullptr;
}

QelYTccbSection* QelYTccbSection::BindFileIO(QelZMemVirtualFileIO* io) noexcept {
    m_pFileIO = io;
    return this;
}

QelZTccb* QelYTccbSection::NewTccb(int32_t tag, const char* name) {
    return new (std::nothrow) QelYTccb(this, tag, name);
}

int32_t QelYTccbSection::FlushDirtyBlock(int32_t count, int32_t ms) {
    if (count >= 0 || ms < 0) return QelZTccbSection::FlushDirtyBlock(count);
    if (ms == 0) return 0;
    const int64_t rate = std::min(m_nFlushRate.load(std::memory_order_relaxed),
                                  m_nMaxFlushRate.load(std::memory_order_relaxed));
    const int64_t planned = std::max<int64_t>(int64_t(ms) * rate / 1000, 1);
    const uint32_t start = NowMilliseconds();
    const int32_t flushed = QelZTccbSection::FlushDirtyBlock(int32_t(std::min<int64_t>(planned, INT32_MAX)));
    if (flushed <= 0) return flushed;
    FlushFileBuffers();
    const uint32_t elapsed = NowMilliseconds() - start;
    if (elapsed > 0 && elapsed < 0x80000000u) {
        const int64_t measured = int64_t(flushed) * 1000 / elapsed;
        m_nFlushRate.store(int32_t(std::min<int64_t>(measured, INT32_MAX)), std::memory_order_relaxed);
    }
    return flushed;
}

int32_t QelYTccbSection::SwapInBlock(int32_t count, int32_t ms) {
    if (count >= 0 || ms < 0) return QelZTccbSection::SwapInBlock(count);
    const uint32_t start = NowMilliseconds();
    int32_t total = 0;
    for (;;) {
        const int32_t n = QelZTccbSection::SwapInBlock(1);
        if (n < 0) return n;
        if (n == 0) break;
        total += n;
        if (NowMilliseconds() - start >= uint32_t(ms)) break;
    }
    return total;
}
