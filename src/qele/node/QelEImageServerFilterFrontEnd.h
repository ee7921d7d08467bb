// QelEImageServerFilterFrontEnd: brings a 24-, 32- or 64-bit source into one of the chain's two
// 16-bit-per-channel working formats (48 or 64) with a chosen maximum, then, with a colour
// profile, runs the profile's front part (front gamma and tone, front matrix, NonLinear stage)
// over each row through the profile's conversion cache. It is the first node after an input
// wherever the engine needs working pixels of a known range, and the base of the back end.
//
// Settings are changed only while no read is open. The colour-limit factors reach the profile
// when it is set (SetProfile copies them), so callers set the limit first and the profile after
// it. The node owns a private copy of its profile.
//
// Columns of a request outside the source read as 0 (the out-of-area value) before conversion.
#pragma once

#include <cstdint>

#include "qele/node/QelEImageServerFilter.h"
#include "qelz/runtime/QelZBuffer.h"

class QelZColorProfile;

class QelEImageServerFilterFrontEnd : public QelEImageServerFilter {
public:
    QelEImageServerFilterFrontEnd();
    ~QelEImageServerFilterFrontEnd() override;

    _OBJECT_TYPE GetObjectType() const override { return QelEImageTypeDefine::OT_FILTER_FRONTEND; }
    _PIXEL_FORMAT GetPixelFormat() const override { return m_PixelFormat; }
    int32_t GetPixelBits() const override;
    int32_t GetPixelBytes() const override;
    _QELZPIXEL64 GetPixelMinValue() const override { return _QELZPIXEL64{0, 0, 0, 0}; }
    _QELZPIXEL64 GetPixelMaxValue() const override { return m_PixelMaxValue; }

    // Opens the source over the request: 0 with the node's lock held, -1 for an empty width, no
    // source or no line buffer, or the source's status.
    int16_t OpenSequentialRead(const _QELZRECT* rect, QelZProgress* progress) override;
    // One row in the output format: -1 when closed, for a source format other than 24, 32 and
    // 64 (the row is consumed) or a refused range; the source's status; else the profile's.
    int16_t GetLine(void* buffer) override;
    int16_t CloseSequentialRead() override;
    // The source's key, mixed with the object type, the profile's key and the output settings
    // (format, maxima, a replaced source maximum; the back end adds rate and dither).
    int16_t GetCacheManKey(QelZCacheManKey* key, QelZCacheManKey* rectKey, QelZRect* rect) const override;
    // Stores the source; with the automatic profile on, takes a copy of the source's profile.
    int16_t SetSrc(QelEImageServer* src) override;

    // 48 or 64; -1 (unchanged) for any other.
    virtual int16_t SetPixelFormat(_PIXEL_FORMAT format);
    // -1 (unchanged) unless blue, green and red are equal.
    virtual int16_t SetPixelMaxValue(const _QELZPIXEL64& max);
    // A private copy (with the colour-limit factors of this node), or none for null; switches
    // the automatic profile off. -1 when no copy could be made.
    virtual int16_t SetProfile(const QelZColorProfile* profile);
    virtual int16_t SetAutoProfileBySrc(uint8_t on);
    virtual uint8_t GetAutoProfileBySrc() const { return m_bAutoProfileBySrc; }
    // A replacement for the source's maximum; null removes it. 0.
    virtual int16_t SetPixelMaxValueSrc(const _QELZPIXEL64* max);
    // On: luminance factor 0; off: -1; the hue factor becomes 128. 0.
    virtual int16_t SetHueSaveColorLimit(uint8_t on);
    virtual uint8_t GetHueSaveColorLimit() const { return m_ColorLimitLuminanceFact >= 0; }

    // The replacement when set, else the source's maximum (all 0 without a source).
    _QELZPIXEL64 GetPixelMaxValueSrc() const;
    int16_t SetColorLimit(int32_t luminanceFact, int32_t hueFact);
    int32_t GetColorLimitLuminanceFact() const { return m_ColorLimitLuminanceFact; }
    int32_t GetColorLimitHueFact() const { return m_ColorLimitHueFact; }
    // The held profile, or null.
    const QelZColorProfile* GetProfile() const { return m_pProfile; }

protected:
    // Mixes the settings that shape this node's pixels besides the profile.
    virtual void MixOutputSettings(QelZCacheManKey* key) const;
    // Opens the chain's read of rect (the default rectangle when null) into m_OpenRect with a
    // zeroed line buffer of its width; on failure (-1 for an empty width or no memory, else the
    // chain's status) the buffer and rectangle are cleared and lock is released.
    int16_t OpenLineRead(const _QELZRECT* rect, QelZProgress* progress, QelZBlockSemaphore& lock);

    _QELZRECT m_OpenRect;
    QelZColorProfile* m_pProfile;
    QelZBuffer<unsigned char> m_LineBuffer;
    _PIXEL_FORMAT m_PixelFormat;
    QelZBlockSemaphore m_FrontLock;
    _QELZPIXEL64 m_PixelMaxValue;
    uint8_t m_bAutoProfileBySrc;
    int32_t m_ColorLimitLuminanceFact;
    int32_t m_ColorLimitHueFact;
    _QELZPIXEL64 m_PixelMaxValueSrc;
    uint8_t m_bPixelMaxValueSrc;
    QelEImageBasicFunctions::LUTObject48_32 m_LUT48_32;
};
