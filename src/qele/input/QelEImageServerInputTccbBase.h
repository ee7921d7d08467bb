// QelEImageServerInputTccbBase: a file input that is a tiled-image node. OpenFile loads the whole
// file once (ReadInternal, supplied by a subclass) into the node's image, with the file's
// TIFF/Exif structure in its image information; from then on the node serves reads like any
// tiled-image node. Its image and description come only from OpenFile: the setters of the
// tiled-image node refuse.
//
// QelEImageServerInputX loads the file through the engine's image-file hook (QelE), the
// importer of last resort for formats without a line decoder.
#pragma once

#include <cstdint>

#include "qele/node/QelEImageServerTccb.h"

class QelEImageServerInputTccbBase : public QelEImageServerTccb {
public:
    QelEImageServerInputTccbBase() = default;
    ~QelEImageServerInputTccbBase() override;

    _OBJECT_TYPE GetObjectType() const override { return 1500; }

    // The description comes only from the file: -1, nothing changes.
    int16_t SetImageInfo(const QelEImageInfo* info) override;
    // The image comes only from the file: -1, nothing changes.
    virtual int16_t SetTccb(QelZTccb* image, const _QELZRECT* rect, const _QELZPIXEL64* minValue,
                            const _QELZPIXEL64* maxValue);
    virtual int16_t SetIS(QelEImageServer* source, _QELZRECT* rect);
    int16_t SetTccb(QelZTccb* image, const _QELZRECT* rect, const _QELZPIXEL64* minValue,
                    const _QELZPIXEL64* maxValue, const _PIXEL_FORMAT* format,
                    const _COLORADDRESS* colorAddress) override;
    int16_t SetIS(QelEImageServer* source, const _QELZRECT* rect, uint8_t readPixels, QelZProgress* progress,
                  uint8_t addExifOrientation, QelZTiffExifTypeDefine::_ORIENTATION orientation,
                  uint8_t toOrigin) override;

    // Loads the file (a platform file reference, tOSXFileSpec) whole. requested must be 32 or -2.
    // 0; -1 for another request, a null path or when nothing could be loaded or kept.
    virtual int16_t OpenFile(const void* path, _PIXEL_FORMAT requested, uint8_t option);
    // The loaded image stays until the node is destroyed. 0.
    virtual int16_t CloseFile();
    // A new tiled image holding the whole file, or null; the caller disposes it.
    virtual QelZTccb* ReadInternal(const void* path, uint8_t option) = 0;
};

class QelEImageServerInputX : public QelEImageServerInputTccbBase {
public:
    QelEImageServerInputX() = default;
    ~QelEImageServerInputX() override;

    _OBJECT_TYPE GetObjectType() const override { return 1510; }
    // The engine's image-file hook with path and option unchanged; null without a hook.
    QelZTccb* ReadInternal(const void* path, uint8_t option) override;
};
