// The concrete colour-management transform over Little CMS 2. Profiles are handed to the
// library from memory. One transform may convert on several threads at once: the library's
// transforms are made without their one-pixel cache, the only state a conversion would change.
//
// Pixel formats: 32-bit pixels are the library's BGRA 8-bit layout with the fourth byte copied,
// not converted; 48-bit pixels its BGR 16-bit layout in host byte order.
#pragma once

#include <cstdint>

#include "qelz/cms/QelZcmsTransform.h"
#include "qelz/runtime/QelZCacheManKey.h"

class QelXcmsTransform : public QelZcmsTransform {
public:
    QelXcmsTransform() noexcept;
    ~QelXcmsTransform() override;
    QelXcmsTransform(const QelXcmsTransform&) = delete;
    QelXcmsTransform& operator=(const QelXcmsTransform&) = delete;

    using QelZcmsTransform::Translate;

    // From profile to profile2 with the mode's rendering intent. Without profile2 the source is
    // the library's sRGB and profile the destination. A profile path is not read here: a call
    // that asks for one (usePath with a path) fails. Both profiles must
    // be RGB profiles that the library can read; false leaves the transform empty. The flags do
    // not change the conversion; they enter the definition key only.
    bool Create(const QelZcmsProfile* profile, const QelZcmsProfile* profile2, COLOR_XFER_MODE mode,
                uint8_t usePath, const QelYPathSpecA* path, uint32_t flags) override;
    bool IsValid() const override;
    // Drops the transform; always true.
    bool DeleteObject() override;
    // One colour through the 16-bit path; false when empty.
    bool TranslateColor(QelZcmsPixelBridge* out, const QelZcmsPixelBridge* in) override;
    bool Translate(_QELZPIXEL32* in, _QELZPIXEL32* out, uint32_t count) const override;
    // The fourth byte of out is left as it was (TranslateVia48 copies the input's).
    bool Translate(_QELZPIXEL48* in, _QELZPIXEL32* out, uint32_t count) const override;
    bool Translate(_QELZPIXEL48* in, _QELZPIXEL48* out, uint32_t count) const override;

    // Filled by Create and CreateMulti when they succeed: the length and bytes of each profile
    // (a marker for the library's own sRGB), the transfer mode, the path flag and the flags.
    int16_t GetDefinitionKey(QelZCacheManKey* key) const override;

    // A chain of count profiles (2 to 255), the first one's rendering intent from modes[0]
    // (perceptual without modes). False leaves the transform empty.
    bool CreateMulti(const QelZcmsProfile** profiles, uint32_t count, const uint32_t* modes, uint32_t flags);

    // The library's rendering intent of a transfer mode (perceptual for unknown modes).
    static uint32_t IntentOf(uint32_t mode) noexcept;

private:
    bool build(void* const* profiles, uint32_t count, uint32_t intent);

    // The library's transforms: 32 to 32 bits, 48 to 32 and 48 to 48.
    void* m_h32;
    void* m_h48to32;
    void* m_h48;
    // What the transform was made from; valid while m_bDefinition is set.
    QelZCacheManKey m_DefinitionKey;
    bool m_bDefinition;
};
