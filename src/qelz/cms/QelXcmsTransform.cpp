#include "qelz/cms/QelXcmsTransform.h"

#include <lcms2.h>

#include "qelz/cms/QelZcmsProfile.h"

namespace {
// The library's profile over the profile's bytes (its own copy); null when it has none or the
// library cannot read them.
cmsHPROFILE OpenFromMemory(const QelZcmsProfile* profile) {
    if (!profile) return nullptr;
    const QelZcmsProfileData* data = profile->GetData();
    if (!data || !data->HasStorage()) return nullptr;
    return cmsOpenProfileFromMem(data->GetBytes(), data->GetLength());
}

constexpr cmsUInt32Number kFlags = cmsFLAGS_NOCACHE;

// Mixes a profile's length and bytes (two bytes a step, the last odd byte alone), or the marker
// length 0xFFFFFFFF for the library's built-in sRGB (no profile).
void MixProfile(QelZCacheManKey& key, const QelZcmsProfile* profile) {
    const QelZcmsProfileData* data = profile ? profile->GetData() : nullptr;
    if (!data || !data->HasStorage()) {
        key.Append32(0xFFFFFFFFu);
        return;
    }
    const unsigned char* b = static_cast<const unsigned char*>(data->GetBytes());
    const uint32_t n = uint32_t(data->GetLength());
    key.Append32(n);
    uint32_t i = 0;
    for (; i + 1 < n; i += 2) key.Append16(uint16_t(b[i] | (uint32_t(b[i + 1]) << 8)));
    if (i < n) key.Append16(b[i]);
}
}  // namespace

QelXcmsTransform::QelXcmsTransform() noexcept
    : m_h32(nullptr), m_h48to32(nullptr), m_h48(nullptr), m_bDefinition(false) {}

QelXcmsTransform::~QelXcmsTransform() { DeleteObject(); }

uint32_t QelXcmsTransform::IntentOf(uint32_t mode) noexcept {
    switch (mode) {
        case XFER_RELATIVE_COLORIMETRIC: return INTENT_RELATIVE_COLORIMETRIC;
        case XFER_SATURATION: return INTENT_SATURATION;
        case XFER_ABSOLUTE_COLORIMETRIC: return INTENT_ABSOLUTE_COLORIMETRIC;
        case XFER_PERCEPTUAL:
        default: return INTENT_PERCEPTUAL;
    }
}

bool QelXcmsTransform::DeleteObject() {
    if (m_h32) cmsDeleteTransform(static_cast<cmsHTRANSFORM>(m_h32));
    if (m_h48to32) cmsDeleteTransform(static_cast<cmsHTRANSFORM>(m_h48to32));
    if (m_h48) cmsDeleteTransform(static_cast<cmsHTRANSFORM>(m_h48));
    m_h32 = m_h48to32 = m_h48 = nullptr;
    m_bDefinition = false;
    m_DefinitionKey = QelZCacheManKey();
    return true;
}

bool QelXcmsTransform::IsValid() const { return m_h32 && m_h48to32 && m_h48; }

bool QelXcmsTransform::build(void* const* profiles, uint32_t count, uint32_t intent) {
    cmsHPROFILE* hp = reinterpret_cast<cmsHPROFILE*>(const_cast<void**>(profiles));
    auto make = [&](cmsUInt32Number in, cmsUInt32Number out, cmsUInt32Number flags) -> void* {
        if (count == 2) return cmsCreateTransform(hp[0], in, hp[1], out, intent, flags);
        return cmsCreateMultiprofileTransform(hp, count, in, out, intent, flags);
    };
    m_h32 = make(TYPE_BGRA_8, TYPE_BGRA_8, kFlags | cmsFLAGS_COPY_ALPHA);
    m_h48to32 = make(TYPE_BGR_16, TYPE_BGRA_8, kFlags);
    m_h48 = make(TYPE_BGR_16, TYPE_BGR_16, kFlags);
    if (IsValid()) return true;
    DeleteObject();
    return false;
}

bool QelXcmsTransform::Create(const QelZcmsProfile* profile, const QelZcmsProfile* profile2, COLOR_XFER_MODE mode,
                              uint8_t usePath, const QelYPathSpecA* path, uint32_t flags) {
    DeleteObject();
    if (!profile || (usePath && path)) return false;
    cmsHPROFILE p[2] = {nullptr, nullptr};
    if (profile2) {
        p[0] = OpenFromMemory(profile);
        p[1] = OpenFromMemory(profile2);
    } else {
        p[0] = cmsCreate_sRGBProfile();
        p[1] = OpenFromMemory(profile);
    }
    bool ok = false;
    if (p[0] && p[1]) {
        void* v[2] = {p[0], p[1]};
        ok = build(v, 2, IntentOf(uint32_t(mode)));
    }
    if (p[0]) cmsCloseProfile(p[0]);
    if (p[1]) cmsCloseProfile(p[1]);
    if (ok) {
        // The built-in sRGB source stands first, as the library sees the pair.
        QelZCacheManKey key;
        key.Append32(2);
        MixProfile(key, profile2 ? profile : nullptr);
        MixProfile(key, profile2 ? profile2 : profile);
        key.Append32(uint32_t(mode));
        key.SetBoolean(usePath);
        key.Append32(flags);
        m_DefinitionKey = key;
        m_bDefinition = true;
    }
    return ok;
}

bool QelXcmsTransform::CreateMulti(const QelZcmsProfile** profiles, uint32_t count, const uint32_t* modes,
                                   uint32_t flags) {
    DeleteObject();
    if (!profiles || count < 2 || count > 255) return false;
    void* v[255] = {};
    bool ok = true;
    for (uint32_t i = 0; i < count && ok; ++i) ok = (v[i] = OpenFromMemory(profiles[i])) != nullptr;
    if (ok) ok = build(v, count, IntentOf(modes ? modes[0] : 0));
    for (uint32_t i = 0; i < count; ++i)
        if (v[i]) cmsCloseProfile(static_cast<cmsHPROFILE>(v[i]));
    if (ok) {
        QelZCacheManKey key;
        key.Append32(count);
        for (uint32_t i = 0; i < count; ++i) MixProfile(key, profiles[i]);
        key.Append32(modes ? modes[0] : 0);
        key.SetBoolean(0);
        key.Append32(flags);
        m_DefinitionKey = key;
        m_bDefinition = true;
    }
    return ok;
}

int16_t QelXcmsTransform::GetDefinitionKey(QelZCacheManKey* key) const {
    if (!key || !m_bDefinition || !IsValid()) return -1;
    *key += m_DefinitionKey;
    return 0;
}

bool QelXcmsTransform::TranslateColor(QelZcmsPixelBridge* out, const QelZcmsPixelBridge* in) {
    if (!IsValid() || !out || !in) return false;
    _QELZPIXEL48 src{in->b, in->g, in->r}, dst{0, 0, 0};
    cmsDoTransform(static_cast<cmsHTRANSFORM>(m_h48), &src, &dst, 1);
    *out = QelZcmsPixelBridge{dst.b, dst.g, dst.r};
    return true;
}

bool QelXcmsTransform::Translate(_QELZPIXEL32* in, _QELZPIXEL32* out, uint32_t count) const {
    if (!IsValid() || !in || !out) return false;
    cmsDoTransform(static_cast<cmsHTRANSFORM>(m_h32), in, out, count);
    return true;
}

bool QelXcmsTransform::Translate(_QELZPIXEL48* in, _QELZPIXEL32* out, uint32_t count) const {
    if (!IsValid() || !in || !out) return false;
    cmsDoTransform(static_cast<cmsHTRANSFORM>(m_h48to32), in, out, count);
    return true;
}

bool QelXcmsTransform::Translate(_QELZPIXEL48* in, _QELZPIXEL48* out, uint32_t count) const {
    if (!IsValid() || !in || !out) return false;
    cmsDoTransform(static_cast<cmsHTRANSFORM>(m_h48), in, out, count);
    return true;
}
