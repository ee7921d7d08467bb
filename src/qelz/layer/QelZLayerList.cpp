#include "qelz/layer/QelZLayerList.h"

#include "qelz/layer/QelZLayer.h"

QelZLayerList::~QelZLayerList() {
    while (QelZListElement* e = Del(0)) delete static_cast<QelZLayer*>(e);
}

QelZLayer* QelZLayerList::GetLayerAt(int32_t index) const noexcept {
    return static_cast<QelZLayer*>(Get(index));
}

int16_t QelZLayerList::InsTop(QelZLayer* layer, uint8_t /*optimise*/, QelZTccbSaveTbl* /*table*/) {
    if (!layer || !layer->IsDetached()) return -1;
    QelZList::InsTop(layer);
    return 0;
}
