// Helpers of the block virtual memory tests: patterned blocks and swap-file I/O doubles.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>

#include "qelz/io/QelZFile.h"
#include "qelz/vm/QelZMemVirtualFileIO.h"

namespace vmtest {

// Fills a block with a pattern of its own for every seed.
inline void Fill(void* p, uint32_t bytes, uint32_t seed) {
    uint32_t x = seed * 2654435761u + 0x9E3779B9u;
    auto* w = static_cast<uint32_t*>(p);
    for (uint32_t i = 0; i < bytes / 4; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        w[i] = x;
    }
}

inline bool Holds(const void* p, uint32_t bytes, uint32_t seed) {
    uint32_t x = seed * 2654435761u + 0x9E3779B9u;
    const auto* w = static_cast<const uint32_t*>(p);
    for (uint32_t i = 0; i < bytes / 4; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        if (w[i] != x) return false;
    }
    return true;
}

inline bool IsZero(const void* p, uint32_t bytes) {
    const auto* b = static_cast<const unsigned char*>(p);
    for (uint32_t i = 0; i < bytes; ++i)
        if (b[i]) return false;
    return true;
}

// A swap-file I/O whose transfers can be made to fail, as on a full or failing disk, and which
// counts them.
class FailingIO : public QelZMemVirtualFileIO {
public:
    int16_t Write(const void* buffer, int32_t length, uint64_t offset) override {
        writes.fetch_add(1, std::memory_order_relaxed);
        if (failWrites.load(std::memory_order_relaxed)) return kQelZFileErrDiskFull;
        return QelZMemVirtualFileIO::Write(buffer, length, offset);
    }
    int16_t Read(void* buffer, int32_t length, uint64_t offset) override {
        reads.fetch_add(1, std::memory_order_relaxed);
        if (failReads.load(std::memory_order_relaxed)) {
            // A failing read may leave part of the buffer overwritten.
            std::memset(buffer, 0xEE, size_t(length) / 2);
            return kQelZFileErrGeneral;
        }
        return QelZMemVirtualFileIO::Read(buffer, length, offset);
    }
    int16_t Expand(uint64_t size) override {
        expands.fetch_add(1, std::memory_order_relaxed);
        if (failExpand.load(std::memory_order_relaxed)) return kQelZFileErrDiskFull;
        return QelZMemVirtualFileIO::Expand(size);
    }
    std::atomic<bool> failWrites{false}, failReads{false}, failExpand{false};
    std::atomic<int> writes{0}, reads{0}, expands{0};
};

}  // namespace vmtest
