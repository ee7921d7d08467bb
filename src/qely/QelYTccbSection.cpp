#include "qely/QelYTccbSection.h"

#include <algorithm>
#include <new>

#include "qely/QelYTimedPaging.h"

#include "qely/QelYTccb.h"
#include "qelz/vm/QelZMemVirtualFileIO.h"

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
    return QelYTimedFlush(
        ms, m_nFlushRate, m_nMaxFlushRate, [this](int32_t n) { return QelZTccbSection::FlushDirtyBlock(n); },
        [this] { FlushFileBuffers(); });
}

int32_t QelYTccbSection::SwapInBlock(int32_t count, int32_t ms) {
    if (count >= 0 || ms < 0) return QelZTccbSection::SwapInBlock(count);
    return QelYTimedSwapIn(ms, 1, [this](int32_t n) { return QelZTccbSection::SwapInBlock(n); });
}
