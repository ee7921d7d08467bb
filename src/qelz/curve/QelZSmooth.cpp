#include "qelz/curve/QelZSmooth.h"

QelZSmooth::QelZSmooth(int32_t windowLength) noexcept
    : m_nLength(windowLength < 1 ? 1 : (windowLength > kMaxWindow ? kMaxWindow : windowLength)) {}

void QelZSmooth::Smoothing(int32_t* x, int32_t* y, uint32_t time, uint8_t restart) noexcept {
    if (!x || !y) return;
    // The time of a step counts only when a Progress followed it before this call.
    if (m_bProgress) {
        m_nCommittedElapsed = m_nElapsed;
    } else {
        m_nElapsed = m_nCommittedElapsed;
    }

    if (restart) {
        m_nProgress = 0;
        for (int32_t i = 0; i < m_nLength; ++i) {
            m_Ring[i][0] = *x;
            m_Ring[i][1] = *y;
        }
        m_nSumX = int64_t(m_nLength) * *x;
        m_nSumY = int64_t(m_nLength) * *y;
        m_nElapsed = m_nCommittedElapsed = 0;
        m_nTail = 0;
        m_nHead = m_nLength >= kMaxWindow ? 0 : m_nLength;
        m_bProgress = true;
        m_nLastTime = time;
        return;
    }

    const int64_t ax = m_nSumX / m_nLength;
    const int64_t ay = m_nSumY / m_nLength;
    m_nElapsed += time - m_nLastTime;

    if (m_nElapsed != 0 && m_nProgress > 0) {
        uint32_t n = uint32_t(m_nProgress) * uint32_t(m_nRate) / m_nElapsed;
        if (n <= 1) n = 2;
        if (n < uint32_t(m_nLength)) {
            int32_t k = m_nLength - int32_t(n);
            if (k > 5) k /= 3;
            m_nLength -= k;
            for (int32_t i = 0; i < k; ++i) {
                m_nSumX -= m_Ring[m_nTail][0];
                m_nSumY -= m_Ring[m_nTail][1];
                Advance(m_nTail);
            }
            // Shift the remaining samples so that the average does not jump.
            const int64_t dx = ax - m_nSumX / m_nLength;
            const int64_t dy = ay - m_nSumY / m_nLength;
            int32_t slot = m_nTail;
            for (int32_t i = 0; i < m_nLength; ++i) {
                m_Ring[slot][0] = int32_t(m_Ring[slot][0] + dx);
                m_Ring[slot][1] = int32_t(m_Ring[slot][1] + dy);
                Advance(slot);
            }
            m_nSumX += m_nLength * dx;
            m_nSumY += m_nLength * dy;
        } else if (n > uint32_t(m_nLength) && m_nLength < m_nMaxLength) {
            m_Ring[m_nHead][0] = int32_t(ax);
            m_Ring[m_nHead][1] = int32_t(ay);
            m_nSumX += ax;
            m_nSumY += ay;
            Advance(m_nHead);
            ++m_nLength;
        }
    }

    m_nSumX -= m_Ring[m_nTail][0];
    m_nSumY -= m_Ring[m_nTail][1];
    m_Ring[m_nHead][0] = *x;
    m_Ring[m_nHead][1] = *y;
    m_nSumX += *x;
    m_nSumY += *y;
    Advance(m_nHead);
    Advance(m_nTail);

    *x = int32_t(m_nSumX / m_nLength);
    *y = int32_t(m_nSumY / m_nLength);
    m_bProgress = false;
    m_nLastTime = time;
}
