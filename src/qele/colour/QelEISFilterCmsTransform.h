// QelEISFilterCmsTransform: the filter that carries a chain's lines into a display, print or
// output colour space through one shared colour-management transform. It also turns 16-bit
// lines and the warning filter's lines into 32-bit display pixels, the warning flags becoming
// the alpha byte.
//
//   source 32   -> output 32: 32-bit colour to 32-bit colour, alpha copied
//   source 48   -> output 32: alpha 255
//   source 4040 -> output 32: alpha from the warning flags
//   source 64   -> output 64: colour converted, alpha words kept
//
// Without a transform, 32 -> 32 and 64 -> 64 pass through; 48 and 4040 lines are narrowed
// plainly (each channel (v * 255 + 32767) / 65535). The output format of a 64-bit source must
// be set to 64 before reading: with it unset the open fails.
//
// Reads are exclusive per filter through a recursive lock taken by a successful open and
// released by the close; the setters take no lock and are called before reading.
#pragma once

#include <cstdint>

#include "qele/node/QelEImageServerFilter.h"
#include "qele/node/QelEImageTypeDefine.h"
#include "qelz/cms/QelZcmsTransform.h"
#include "qelz/runtime/QelZBuffer.h"
#include "qelz/runtime/QelZObjContainer.h"
#include "qelz/runtime/QelZSemaphore.h"

class QelEISFilterCmsTransform : public QelEImageServerFilter {
public:
    QelEISFilterCmsTransform();
    ~QelEISFilterCmsTransform() override;

    _OBJECT_TYPE GetObjectType() const override { return QelEImageTypeDefine::OT_FILTER_CMSTRANSFORM; }
    // The output format: 32 or 64; 32 while unset.
    _PIXEL_FORMAT GetPixelFormat() const override;
    int32_t GetPixelBits() const override;
    int32_t GetPixelBytes() const override;
    _QELZPIXEL64 GetPixelMinValue() const override;
    // 65535 in every channel for 64-bit output, else 255.
    _QELZPIXEL64 GetPixelMaxValue() const override;

    // Takes the lock and sizes the line buffers to the read width. -1 (lock released) for an
    // empty width, a failed allocation, a source that no longer has the format SetSrc saw, or a
    // 64-bit source while the output is unset; the source's status when it fails to open.
    int16_t OpenSequentialRead(const _QELZRECT* rect, QelZProgress* progress) override;
    // One line of the output format; null skips a source line. The source's status is passed
    // on; -1 for a failed translation (the 48-bit and warning paths still write alpha, the
    // 64-bit path leaves the source's pixels) or a missing buffer.
    int16_t GetLine(void* line) override;
    int16_t CloseSequentialRead() override;
    // The source's key, then the object type, the transform's image of the reference colour
    // (blue 192, green 118, red 118; zero bytes when that fails) and the transform's own
    // definition key when it has one.
    int16_t GetCacheManKey(QelZCacheManKey* key, QelZCacheManKey* rectKey, QelZRect* rect) const override;
    // Null: 0, nothing changed. Sources of 32, 48 and 4040 need 32-bit output, 64 needs 64; -1
    // for any other format or one that does not fit a set output format.
    int16_t SetSrc(QelEImageServer* src) override;

    // 32 or 64; -1 and no change for any other code.
    virtual int16_t SetPixelFormat(_PIXEL_FORMAT format);
    // Shares the holder's transform (an empty holder removes it). 0.
    virtual int16_t SetCmsTransform(QelZObjContainer<QelZcmsTransform> transform);

    // Each 16-bit channel to 8 bits as (v * 255 + 32767) / 65535.
    static uint8_t Narrow16(uint16_t v) noexcept { return uint8_t((uint32_t(v) * 255u + 32767u) / 65535u); }

private:
    void FreeBuffers();
    int16_t PlainLine(void* line, int32_t width);

    _PIXEL_FORMAT m_OutFormat;
    _PIXEL_FORMAT m_SrcFormat;
    _QELZRECT m_LineRect;
    QelZBuffer<_QELZPIXEL32> m_Line32;
    QelZBuffer<_QELZPIXEL48> m_Line48;
    QelZBuffer<_QELEWARNINGPIXEL48> m_LineWarning;
    QelZObjContainer<QelZcmsTransform> m_Transform;
    QelZBlockSemaphore m_Lock;
};
