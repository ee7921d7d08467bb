#include "qely/QelYTccbManager.h"

#include <algorithm>
#include <new>

#include "host/HostCompat.h"
#include "host/HostThread.h"
#include "qely/QelYTccbFileIO.h"

namespace {

uint32_t NowMilliseconds() {
    int64_t ms = 0;
    if (HostPerformanceCounter(&ms)) return uint32_t(ms);
    return uint32_t(uint64_t(HostTickCount()) * 1000 / 60);
}

}  // namespace

QelYTccbManager::QelYTccbManager()
    : m_nFlushRate(QelYTccbSection::kDefaultFlushRate), m_nMaxFlushRate(QelYTccbSection::kDefaultMaxFlushRate) {}

QelYTccbManager::~QelYTccbManager() { End(); }

int16_t QelYTccbManager::Init(int32_t bytes, QelZMemAlloc* alloc, int32_t unused, int32_t blockBytes) {
    return QelZTccbManager::Init(bytes, alloc ? alloc : &m_alloc, unused, blockBytes);
}

QelZTccbSection* QelYTccbManager::NewTccbSection(QelZMemVirtual* store) {
    return new (std::nothrow) QelYTccbSection(store);
}

QelYTccbSection* QelYTccbManager::Create(uint64_t initialBytes, const char* name, const QelZFileSpecify* spec,
                                         QelZMemVirtualFileIO* io, uint64_t limitBytes) {
    if (io) return static_cast<QelYTccbSection*>(QelZTccbManager::Create(initialBytes, name, spec, io, limitBytes));
    QelYTccbFileIO* own = new (std::nothrow) QelYTccbFileIO;
    if (!own) return nullptr;
    auto* section = static_cast<QelYTccbSection*>(QelZTccbManager::Create(initialBytes, name, spec, own, limitBytes));
    if (!section) {
        delete own;
        return nullptr;
    }
    return section->BindFileIO(own);
}

QelYTccbSection* QelYTccbManager::Open(const char* name, const QelZFileSpecify* spec, QelZMemVirtualFileIO* io,
                                       uint64_t limitBytes) {
    if (io) return static_cast<QelYTccbSection*>(QelZTccbManager::Open(name, spec, io, limitBytes));
    QelYTccbFileIO* own = new (std::nothrow) QelYTccbFileIO;
    if (!own) return nullptr;
    auto* section = static_cast<QelYTccbSection*>(QelZTccbManager::Open(name, spec, own, limitBytes));
    if (!section) {
        delete own;
        return nullptr;
    }
    return section->BindFileIO(own);
}

int32_t QelYTccbManager::FlushDirtyBlock(int32_t count, int32_t ms) {
    if (count >= 0 || ms < 0) return QelZTccbManager::FlushDirtyBlock(count);
    if (ms == 0) return 0;
    const int64_t rate = std::min(m_nFlushRate.load(std::memory_order_relaxed),
                                  m_nMaxFlushRate.load(std::memory_order_relaxed));
    const int64_t planned = std::max<int64_t>(int64_t(ms) * rate / 1000, 1);
    const uint32_t start = NowMilliseconds();
    const int32_t flushed = QelZTccbManager::FlushDirtyBlock(int32_t(std::min<int64_t>(planned, INT32_MAX)));
    if (flushed <= 0) return flushed;
    FlushFileBuffers();
    const uint32_t elapsed = NowMilliseconds() - start;
    if (elapsed > 0 && elapsed < 0x80000000u) {
        const int64_t measured = int64_t(flushed) * 1000 / elapsed;
        m_nFlushRate.store(int32_t(std::min<int64_t>(measured, INT32_MAX)), std::memory_order_relaxed);
    }
    return flushed;
}

int32_t QelYTccbManager::SwapInBlock(int32_t count, int32_t ms) {
    if (count >= 0 || ms < 0) return QelZTccbManager::SwapInBlock(count);
    if (ms == 0) return 0;
    const int32_t chunk = std::max(ms / 10, 1);
    const uint32_t start = NowMilliseconds();
    int32_t total = 0;
    for (;;) {
        const int32_t n = QelZTccbManager::SwapInBlock(chunk);
        if (n < 0) return n;
        if (n == 0) break;
        total += n;
        if (NowMilliseconds() - start >= uint32_t(ms)) break;
    }
    return total;
}
