// The colour-management transform from one ICC profile to another. The concrete transform
// (QelXcmsTransform, over the platform's colour management) converts runs of pixels; this class
// adds the conversions of whole tiled images, row by row, through the 8-bit pixel path or through
// 16-bit channels with an ordered dither (the Via48 forms).
#pragma once

#include <cstdint>

#include "qelz/runtime/QelZObjContents.h"
#include "qelz/runtime/QelZPixel.h"

class QelZcmsProfile;
class QelYPathSpecA;
class QelZTccb;
class QelZProgress;
class QelZDIB;
class QelZCacheManKey;
struct _QELZRECT;

// One colour record for TranslateColor: three 16-bit channels blue, green, red.
struct QelZcmsPixelBridge {
    uint16_t b, g, r;
};

class QelZcmsTransform : public QelZObjContents {
public:
    // How colours outside the destination's gamut are rendered.
    enum COLOR_XFER_MODE : int32_t {
        XFER_PERCEPTUAL = 0,
        XFER_RELATIVE_COLORIMETRIC = 1,
        XFER_SATURATION = 2,
        XFER_ABSOLUTE_COLORIMETRIC = 3,
    };
    // The position of TranslateVia48 meaning "no position": no dither.
    static constexpr int32_t kNoPosition = INT32_MIN;

    QelZcmsTransform() noexcept = default;
    ~QelZcmsTransform() override = default;

    virtual bool Create(const QelZcmsProfile* profile, const QelZcmsProfile* profile2, COLOR_XFER_MODE mode,
                        uint8_t usePath, const QelYPathSpecA* path, uint32_t flags) = 0;
    virtual bool IsValid() const = 0;
    virtual bool DeleteObject() = 0;
    virtual bool TranslateColor(QelZcmsPixelBridge* out, const QelZcmsPixelBridge* in) = 0;
    // Runs of count pixels from in into out; true on success. The fourth byte of a 32-bit pixel
    // is not a colour channel.
    virtual bool Translate(_QELZPIXEL32* in, _QELZPIXEL32* out, uint32_t count) const = 0;
    virtual bool Translate(_QELZPIXEL48* in, _QELZPIXEL32* out, uint32_t count) const = 0;
    virtual bool Translate(_QELZPIXEL48* in, _QELZPIXEL48* out, uint32_t count) const = 0;

    // The key of what the transform was made from (the bytes of its profiles, the transfer
    // mode and the flags), added to key with operator+=: two transforms with equal keys map
    // every colour alike. 0, or -1 (key untouched) for a transform that has no such record or
    // no key given; this base class has none.
    virtual int16_t GetDefinitionKey(QelZCacheManKey* key) const;

    // An image in place (its valid rectangle when rect is null). 0 done, 1 cancelled, -1 for a
    // missing image, pixels other than 4 bytes, an empty rectangle, a failed allocation,
    // conversion or duplicate; otherwise the pixel access's status. A cancelled or failed
    // conversion leaves the rows already done converted.
    virtual int16_t Translate(QelZTccb* image, const _QELZRECT* rect, QelZProgress* progress) const;
    // A rectangle of source into the same rectangle of destination.
    virtual int16_t Translate(QelZTccb* destination, QelZTccb* source, const _QELZRECT* rect,
                              QelZProgress* progress) const;
    // Does nothing and gives 0.
    virtual int16_t Translate(QelZDIB& dib);

    // A run of 32-bit pixels through 16-bit channels: each channel c becomes c x 256, plus the
    // ordered dither D[y mod 4][(x + i) mod 4] unless x and y are both kNoPosition; the fourth
    // byte is copied. False for count 0 or a failed allocation or conversion.
    bool TranslateVia48(_QELZPIXEL32* in, _QELZPIXEL32* out, uint32_t count, int32_t x, int32_t y) const;
    int16_t TranslateVia48(QelZTccb* destination, QelZTccb* source, const _QELZRECT* rect,
                           QelZProgress* progress) const;
    int16_t TranslateVia48(QelZTccb* image, const _QELZRECT* rect, QelZProgress* progress) const;

    // 16 times the 4 x 4 Bayer matrix.
    static const uint16_t kDither[4][4];

private:
    int16_t translateRows(QelZTccb* destination, QelZTccb* source, const _QELZRECT* rect, QelZProgress* progress,
                          bool via48) const;
    int16_t translateInPlace(QelZTccb* image, const _QELZRECT* rect, QelZProgress* progress, bool via48) const;
};
