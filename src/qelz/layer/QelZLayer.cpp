#include "qelz/layer/QelZLayer.h"

#include "qelz/render/QelZBSBase.h"

QelZLayer::~QelZLayer() {
    while (QelZListElement* e = m_BSList.Del(0)) delete static_cast<QelZBSBase*>(e);
}

QelZBSBase* QelZLayer::GetLayer(int32_t position) const {
    const int32_t count = m_BSList.GetNum();
    if (position == -2) {
        position = count - 1;
    } else if (position == -1) {
        position = m_nCurrent;
    } else if (position == -3) {
        if (m_nCurrent < 0) return nullptr;
        position = m_nCurrent + 1;
    }
    if (position < 0 || position >= count) return nullptr;
    return static_cast<QelZBSBase*>(m_BSList.Get(position));
}

int16_t QelZLayer::InsertLayer(QelZBSBase* object, int32_t position, QelZRectList* /*changed*/,
                               const QelZMapping2* /*mapping*/, uint8_t /*optimise*/, QelZTccbSaveTbl* /*table*/) {
    const int32_t count = m_BSList.GetNum();
    if (position == -2) {
        position = count;
    } else if (position == -1) {
        position = m_nCurrent;
    } else if (position == -3) {
        position = m_nCurrent < 0 ? 0 : m_nCurrent + 1;
    }
    if (position < 0 || position > count) return kQelZLayerErrPosition;
    if (!object || !object->IsDetached()) return -1;
    return m_BSList.Ins(position, object);
}
