// QelEISFilterWarning: marks the pixels a photographer should be warned about, passing their
// values through. One byte of flags per pixel goes into the alpha byte of 32-bit pixels, or into
// the flags byte of the 8-byte warning pixel (format 4040) for 48-bit sources:
//
//   0x80  shadow: blue, green and red all at or below their shadow levels
//   0x40, 0x20, 0x10  highlight: blue, green, red at or above its highlight level
//   0x08, 0x04, 0x02  colour: blue, green, red is 0 while another channel reaches its colour level
//   0x01  always, for every examined pixel (a 32-bit pixel of alpha 0 is not examined)
//
// The limits are fractions of the source's maximum; exactly -1 switches a warning off (any other
// value, NaN included, leaves it on). The levels are made from the limits at every open.
#pragma once

#include <cstdint>

#include "qele/node/QelEImageServerFilter.h"
#include "qele/node/QelEImageTypeDefine.h"
#include "qelz/runtime/QelZBuffer.h"
#include "qelz/runtime/QelZSemaphore.h"

class QelEISFilterWarning : public QelEImageServerFilter {
public:
    QelEISFilterWarning();
    ~QelEISFilterWarning() override;

    _OBJECT_TYPE GetObjectType() const override { return QelEImageTypeDefine::OT_FILTER_WARNING; }
    // Source 32 gives 32, 48 gives 4040, anything else 0.
    _PIXEL_FORMAT GetPixelFormat() const override;
    int32_t GetPixelBits() const override;
    int32_t GetPixelBytes() const override;

    // Takes the lock, opens the source, makes the levels and, for a 48-bit source, the line
    // buffer. The source's status, or -1 for a failed buffer (lock released in both cases).
    int16_t OpenSequentialRead(const _QELZRECT* rect, QelZProgress* progress) override;
    // The source's line with its flags; null skips a line. The source's status is passed on and
    // the line is then not marked.
    int16_t GetLine(void* line) override;
    int16_t CloseSequentialRead() override;
    // The source's key, then the object type and the three limits.
    int16_t GetCacheManKey(QelZCacheManKey* key, QelZCacheManKey* rectKey, QelZRect* rect) const override;
    // Null: 0, nothing changed; 32 and 48 are taken; -1 for any other format.
    int16_t SetSrc(QelEImageServer* src) override;

    // Shadow, highlight and colour limits. 0.
    int16_t SetWarning(double shadow, double highlight, double colour);
    // The nine levels from the limits and the source's maximum. 0.
    int16_t MakeUpWarningLevel();

    // The flags of one pixel by the current levels.
    uint8_t Flags(int32_t b, int32_t g, int32_t r) const noexcept;
    // The levels of channel c (0 blue, 1 green, 2 red).
    int32_t GetShadowLevel(int c) const noexcept { return m_ShadowLevel[c]; }
    int32_t GetHighlightLevel(int c) const noexcept { return m_HighlightLevel[c]; }
    int32_t GetColorLevel(int c) const noexcept { return m_ColorLevel[c]; }

private:
    struct Levels;

    _QELZRECT m_LineRect;
    int32_t m_ShadowLevel[3];
    int32_t m_HighlightLevel[3];
    int32_t m_ColorLevel[3];
    double m_ShadowLimit;
    double m_HighlightLimit;
    double m_ColorLimit;
    QelZBlockSemaphore m_Lock;
    QelZBuffer<_QELZPIXEL48> m_Line48;
    _PIXEL_FORMAT m_ReadFormat;
};
