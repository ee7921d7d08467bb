#include "qelz/tccb/QelZTccbGetPixel.h"

#include <algorithm>

void QelZTccbGetPixel::Unlock() {
    if (m_pMemory && m_pTccb) m_pTccb->UnlockPixelBlock(&m_Lock, 0);
    m_Lock.handle = -1;
    m_Lock.memory = nullptr;
    m_pMemory = nullptr;
    m_Bounds = QelZRect(0, 0, 0, 0);
}

int16_t QelZTccbGetPixel::LockBlock(int32_t x, int32_t y) {
    Unlock();
    if (!m_pTccb || m_nBlockWidth <= 0) return kQelZTccbErrRefused;
    const int32_t c = m_pTccb->BlockColumnOf(x);
    const int32_t r = m_pTccb->BlockRowOf(y);
    if (int16_t st = m_pTccb->LockPixelBlockForReference(&m_Lock, c, r)) return st;
    m_pMemory = m_Lock.memory;
    const int64_t w = m_nBlockWidth, h = m_pTccb->m_nBlockHeight;
    m_nOriginX = c * w;
    m_nOriginY = r * h;
    m_Bounds = QelZRect(int32_t(std::max<int64_t>(m_nOriginX, INT32_MIN)), int32_t(std::max<int64_t>(m_nOriginY, INT32_MIN)),
                        int32_t(std::min<int64_t>(m_nOriginX + w, INT32_MAX)),
                        int32_t(std::min<int64_t>(m_nOriginY + h, INT32_MAX)));
    return 0;
}
