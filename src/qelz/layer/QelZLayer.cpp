#include "qelz/layer/QelZLayer.h"

#include "qelz/render/QelZBSBase.h"

QelZLayer::~QelZLayer() {
    for (QelZBSBase* object : m_Objects) delete object;
}

int16_t QelZLayer::InsertLayer(QelZBSBase* object, int32_t position, QelZRectList*, const QelZMapping2*, uint8_t,
                               QelZTccbSaveTbl*) {
    if (!object) return kErrPosition;
    if (position == kInsertAtEnd)
        position = GetNum();
    else if (position == kInsertAtCurrent)
        position = m_nCurrent;
    else if (position == kInsertAfterCurrent)
        position = m_nCurrent + 1;  // 0 when there is no current object
    if (position < 0 || position > GetNum()) return kErrPosition;
    m_Objects.insert(m_Objects.begin() + position, object);
    if (m_nCurrent >= position) ++m_nCurrent;
    return 0;
}

QelZBSBase* QelZLayer::GetLayer(int32_t index) const noexcept {
    return index >= 0 && index < GetNum() ? m_Objects[size_t(index)] : nullptr;
}

bool QelZLayer::SetCurrent(int32_t index) noexcept {
    if (index < -1 || index >= GetNum()) return false;
    m_nCurrent = index;
    return true;
}
