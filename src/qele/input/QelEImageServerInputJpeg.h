// QelEImageServerInputJpeg: the input the engine opens for JPEG files. Before decoding it reads
// the file's Exif structure (with the IFD 1 thumbnail) into the node's TIFF/Exif record, so the
// description carries the file's metadata and orientation; a structure that cannot be read
// leaves the record as it was and does not fail the open.
#pragma once

#include "qele/input/QelEImageServerInputJpegBase.h"

class QelEImageServerInputJpeg : public QelEImageServerInputJpegBase {
public:
    QelEImageServerInputJpeg() = default;
    ~QelEImageServerInputJpeg() override;

    _OBJECT_TYPE GetObjectType() const override { return QelEImageTypeDefine::OT_INPUT_JPEG; }
    QelEImageServerInput* NewMySelf() const override;

protected:
    int16_t OpenInternal(QelZStorage* storage, _PIXEL_FORMAT requested, _PIXEL_FORMAT* format, _QELZRECT* imageRect,
                         _QELZPIXEL64* min, _QELZPIXEL64* max, QelEImageInfo* info) override;
};
