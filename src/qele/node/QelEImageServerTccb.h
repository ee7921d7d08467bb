// QelEImageServerTccb: an image node serving its rows out of a tiled image it owns. It freezes
// a result: a caller hands it an image (SetTccb), or has it read another node's rectangle
// (SetIS), optionally turned by an Exif orientation and moved to the origin; from then on the
// node answers the pull protocol from memory without touching its former source. A tiled read
// (OpenTccbRead) of this node reads nothing: GetTccb is the served image.
#pragma once

#include <cstdint>

#include "qele/node/QelEImageServer.h"
#include "qelz/exif/QelZTiffExifTypeDefine.h"
#include "qelz/runtime/QelZSemaphore.h"
#include "qelz/tccb/QelZTccbPixelsIO.h"

class QelEImageServerTccb : public QelEImageServer {
public:
    QelEImageServerTccb();
    // Disposes the served image and ends the pixel access.
    ~QelEImageServerTccb() override;

    // The node when its object type is 120; null otherwise.
    static QelEImageServerTccb* Cast(QelEImageServer* node) noexcept;
    static const QelEImageServerTccb* Cast(const QelEImageServer* node) noexcept;

    // Zero into one pixel of format 16 as well as the base's formats. 0.
    int16_t FillOutOfAreaColor(void* pixel, _PIXEL_FORMAT format) override;
    using QelEImageServer::FillOutOfAreaColor;

    _OBJECT_TYPE GetObjectType() const override { return QelEImageTypeDefine::OT_TCCB; }
    _QELZRECT GetImageRect() const override { return m_ImageRect; }
    _PIXEL_FORMAT GetPixelFormat() const override { return m_PixelFormat; }
    int32_t GetPixelBits() const override { return GetPixelBytes() * 8; }
    int32_t GetPixelBytes() const override { return PixelFormat2PixelBytes(m_PixelFormat); }
    _QELZPIXEL64 GetPixelMinValue() const override { return m_PixelMinValue; }
    _QELZPIXEL64 GetPixelMaxValue() const override { return m_PixelMaxValue; }
    _COLORADDRESS GetColorAddress() const override { return m_ColorAddress; }

    // Rows of the served image through one pixel access; -1 without an image.
    int16_t OpenSequentialRead(const _QELZRECT* rect, QelZProgress* progress) override;
    int16_t GetLine(void* buffer) override;
    int16_t CloseSequentialRead() override;

    // Reads nothing: filled receives rect (the image rectangle when null). 0.
    int16_t OpenTccbRead(const _QELZRECT* rect, QelZProgress* progress, _QELZRECT* filled) override;
    // The served image; the node keeps it.
    QelZTccb* GetTccb() override { return m_pTccb; }
    // Does nothing: the served image stays. 0.
    int16_t CloseTccbRead() override { return 0; }

    // Serves a copy of image (of rect, or all of it; the copy is made first, so image may be
    // the one held). Missing arguments take defaults from the copy's pixel size: maximum 255
    // (4 bytes) or 65535 (2, 6 or 8 bytes), format 32, 16, 48 or 64, minimum and colour address
    // 0. Null image: nothing is served. Always 0.
    virtual int16_t SetTccb(QelZTccb* image, const _QELZRECT* rect, const _QELZPIXEL64* minValue,
                            const _QELZPIXEL64* maxValue, const _PIXEL_FORMAT* format,
                            const _COLORADDRESS* colorAddress);
    // Fills the node from source's rect (null: its valid rectangle), with the source's range,
    // format, colour address and image information. readPixels clear: the geometry alone over
    // blank pixels. addExifOrientation: orientation is added to the record's. The pixels are
    // turned by the orientation (the record's orientation becomes 1) and, with toOrigin, the
    // rectangle moved to (0, 0). Afterwards the node reports the source's mapping to the full
    // resolution and its cache key. -1 without a source, its record, a pixel size or memory;
    // otherwise the first failing status (1 on cancel).
    virtual int16_t SetIS(QelEImageServer* source, const _QELZRECT* rect, uint8_t readPixels, QelZProgress* progress,
                          uint8_t addExifOrientation, QelZTiffExifTypeDefine::_ORIENTATION orientation,
                          uint8_t toOrigin);

private:
    QelZTccb* m_pTccb;
    _PIXEL_FORMAT m_PixelFormat;
    _COLORADDRESS m_ColorAddress;
    _QELZPIXEL64 m_PixelMinValue;
    _QELZPIXEL64 m_PixelMaxValue;
    _QELZRECT m_ImageRect;
    QelZBlockSemaphore m_ReadLock;
    QelZTccbPixelsIO m_PixelsIO;
    int32_t m_LineCount;
};
