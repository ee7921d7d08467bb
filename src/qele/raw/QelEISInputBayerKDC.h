// QelEISInputBayerKDC: the raw input node for the Kodak KDC files of the P850 and P880 compact
// cameras: a little-endian TIFF whose IFD 0 holds a preview and the offset of a screen-nail
// JPEG, and whose Kodak sub-IFD tag names one uncompressed strip of 12-bit mosaic samples packed
// two to three bytes. Line delivery, sequential reading, rectangles and colour address are the
// DCR input's; the node reports the DCR object type. Other KDC files (the older big-endian
// models) are not recognised and are refused at open.
#pragma once

#include <cstdint>

#include "qele/raw/QelEISInputBayerDCR.h"

class QelEISInputBayerKDC : public QelEISInputBayerDCR {
public:
    QelEISInputBayerKDC();
    ~QelEISInputBayerKDC() override;

    QelEImageServerInput* NewMySelf() const override;
    // 0 for 0, -1 otherwise: a KDC has no intermediate sub-images.
    int16_t SetIntermediateSubImageNo(int32_t n) override;
    int32_t GetIntermediateSubImageNo(_SUBIMAGE_KIND) const override { return -1; }

protected:
    int16_t OpenInternal(QelZStorage* storage, _PIXEL_FORMAT requested, _PIXEL_FORMAT* format,
                         _QELZRECT* imageRect, _QELZPIXEL64* min, _QELZPIXEL64* max,
                         QelEImageInfo* info) override;
    QelZObjContainer<QelEImageServer> CreateSubImageISInternal(QelZStorage* storage, const QelZTiffExif* model,
                                                               _SUBIMAGE_KIND kind, int32_t pyramid) override;

    QelZFileFormatChecker* ZizuvoroNewInstanceSelf() override;
    QelZString ZizuvoroGetFileExtSelf() const override;
    bool ZizuvoroPreCheckSelf(const unsigned char* bytes) override;
    bool ZizuvoroCheckSelf(QelZStorage& storage, uint64_t& value) override;
};
