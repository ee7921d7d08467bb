// QelZLayerList: a list of layers (QelZLayer), first at index 0; QelZList::Get reaches a layer
// by index. The list owns the layers inserted into it and deletes them with itself, first to
// last; a layer taken out with QelZList::Del is the caller's again.
//
// This build links layers in; the optimisation of a new layer against those already in the list
// (the sharing of equal image data before saving) is not done yet, and its flag is accepted.
#pragma once

#include <cstdint>

#include "qelz/runtime/QelZList.h"

class QelZLayer;
class QelZTccbSaveTbl;

class QelZLayerList : public QelZList {
public:
    QelZLayerList() noexcept = default;
    ~QelZLayerList() override;

    // The layer at an index, or null.
    QelZLayer* GetLayerAt(int32_t index) const noexcept;

    // Inserts a layer at the front; the list owns it afterwards. 0, or -1 for a null layer or
    // one that is in a list already (it stays the caller's).
    int16_t InsTop(QelZLayer* layer, uint8_t optimise, QelZTccbSaveTbl* table);
};
