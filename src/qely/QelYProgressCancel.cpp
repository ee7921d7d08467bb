#include "qely/QelYProgressCancel.h"

#include "qelz/runtime/QelZProgress.h"

QelYProgressCancel::QelYProgressCancel(QelZProgress* progress) noexcept
    : m_pProgress(progress), m_bCancelled(false), m_nInterval(0), m_nCount(0) {}

bool QelYProgressCancel::CheckCancel() {
    if (m_bCancelled) return true;
    if (!m_pProgress) return false;
    if (m_nInterval > 1) {
        if (++m_nCount < m_nInterval) return false;
        m_nCount = 0;
    }
    if (m_pProgress->IsCancel()) m_bCancelled = true;
    return m_bCancelled;
}
