#include "qely/QelYTccbManager.h"

#include <algorithm>
#include <new>

#include "qely/QelYTimedPaging.h"

#include "qely/QelYTccbFileIO.h"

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
    return QelYTimedFlush(
        ms, m_nFlushRate, m_nMaxFlushRate, [this](int32_t n) { return QelZTccbManager::FlushDirtyBlock(n); },
        [this] { FlushFileBuffers(); });
}

int32_t QelYTccbManager::SwapInBlock(int32_t count, int32_t ms) {
    if (count >= 0 || ms < 0) return QelZTccbManager::SwapInBlock(count);
    if (ms == 0) return 0;
    return QelYTimedSwapIn(ms, std::max(ms / 10, 1), [this](int32_t n) { return QelZTccbManager::SwapInBlock(n); });
}
