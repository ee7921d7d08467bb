#include "qele/node/QelEImageBasicFunctions.h"

#include <algorithm>
#include <array>
#include <type_traits>

#include "qelbh/jpeg/QelBHJpegTools.h"
#include "qelz/tccb/QelE.h"
#include "qelz/tccb/QelZDiv.h"

namespace {

// Component k (0 blue, 1 green, 2 red, 3 alpha) of a pixel record.
template <class P>
inline uint32_t Get(const P& p, int k) noexcept {
    if constexpr (std::is_same_v<P, _QELZPIXEL64> || std::is_same_v<P, _QELZPIXEL32>)
        return k == 0 ? p.b : k == 1 ? p.g : k == 2 ? p.r : p.a;
    else
        return k == 0 ? p.b : k == 1 ? p.g : p.r;
}
template <class P>
inline void Set(P& p, int k, uint32_t v) noexcept {
    using C = std::remove_reference_t<decltype(p.b)>;
    if constexpr (std::is_same_v<P, _QELZPIXEL64> || std::is_same_v<P, _QELZPIXEL32>) {
        if (k == 0) p.b = C(v); else if (k == 1) p.g = C(v); else if (k == 2) p.r = C(v); else p.a = C(v);
    } else {
        if (k == 0) p.b = C(v); else if (k == 1) p.g = C(v); else p.r = C(v);
    }
}
inline uint32_t Max(const _QELZPIXEL64& m, int k) noexcept { return Get(m, k); }

bool SameMax(const _QELZPIXEL64& s, const _QELZPIXEL64& d, int n) noexcept {
    for (int k = 0; k < n; ++k)
        if (Max(s, k) != Max(d, k)) return false;
    return true;
}
bool AnyZero(const _QELZPIXEL64& s, int n) noexcept {
    for (int k = 0; k < n; ++k)
        if (Max(s, k) == 0) return true;
    return false;
}

// Exact division of 32-bit numerators by a fixed divisor of 1 to 65535 through a multiplication:
// with m = floor(2^64 / s) + 1 the error of n * m / 2^64 is below n / 2^64 <= 2^-32, less than
// the distance 1 / s >= 2^-16 from n / s to the next integer, so the quotient is exact.
struct ExactDiv {
    uint64_t m = 0;
    uint32_t s = 0;
    ExactDiv() = default;
    explicit ExactDiv(uint32_t divisor) : s(divisor) {
        if (divisor > 1) m = uint64_t(~uint64_t(0) / divisor) + 1;
    }
    uint32_t Quotient(uint32_t n) const noexcept {
        if (s <= 1) return s == 1 ? n : 0;  // a divisor of 0 is refused before any row
        return uint32_t((static_cast<unsigned __int128>(n) * m) >> 64);
    }
};

// What the fourth destination component receives.
enum class Fourth { None, DstMax, DstMaxLow8, Scaled, ClippedOnCopy };

// The plain conversion: copy path when the first `compared` maxima agree, exact division
// otherwise. `colours` components are converted; the fourth follows `fourth`.
template <class S, class D>
int16_t Plain(const S* src, D* dst, int32_t count, const _QELZPIXEL64& sm, const _QELZPIXEL64& dm,
              int compared, Fourth fourth, bool reverse = false) noexcept {
    if (count <= 0) return 0;
    const bool copy = SameMax(sm, dm, compared);
    const int scaledN = (fourth == Fourth::Scaled || fourth == Fourth::ClippedOnCopy) ? 4 : 3;
    if (!copy && AnyZero(sm, scaledN)) return -1;
    uint32_t smax[4] = {}, dmax[4] = {};
    ExactDiv div[4];
    for (int k = 0; k < 4; ++k) {
        smax[k] = Max(sm, k);
        dmax[k] = Max(dm, k);
        div[k] = ExactDiv(smax[k]);
    }
    for (int32_t i = 0; i < count; ++i) {
        const S& s = src[i];
        D& d = dst[i];
        for (int k = 0; k < 3; ++k) {
            const uint32_t v = Get(s, k);
            uint32_t r;
            if (copy) {
                r = std::min(v, smax[k]);
            } else {
                // At most 65535 x 65535: the product fits 32 unsigned bits.
                r = std::min(div[k].Quotient(v * dmax[k]), dmax[k]);
            }
            Set(d, reverse ? 2 - k : k, r);
        }
        if constexpr (std::is_same_v<D, _QELZPIXEL64> || std::is_same_v<D, _QELZPIXEL32>) {
            switch (fourth) {
                case Fourth::None: break;
                case Fourth::DstMax: Set(d, 3, dmax[3]); break;
                case Fourth::DstMaxLow8: Set(d, 3, dmax[3] & 0xFF); break;
                case Fourth::Scaled:
                case Fourth::ClippedOnCopy: {
                    if constexpr (std::is_same_v<S, _QELZPIXEL64> || std::is_same_v<S, _QELZPIXEL32>) {
                        const uint32_t v = Get(s, 3);
                        if (copy)
                            Set(d, 3, fourth == Fourth::ClippedOnCopy ? std::min(v, dmax[3]) : std::min(v, smax[3]));
                        else
                            Set(d, 3, std::min(div[3].Quotient(v * dmax[3]), dmax[3]));
                    }
                    break;
                }
            }
        }
    }
    return 0;
}

// floor(2^31 / s) as the tiled store's reciprocal holds it.
inline int64_t Reciprocal(uint32_t s) noexcept {
    QelZDiv d;
    d.SetDiv(int32_t(s));
    return d.m_nMul;
}

// The 256-entry table of the 32-to-48 conversion for maxima 255 to 4087: floor(i * 4087 / 255).
const std::array<uint16_t, 256>& Lut255To4087() {
    static const std::array<uint16_t, 256> table = [] {
        std::array<uint16_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) t[i] = uint16_t(i * 4087 / 255);
        return t;
    }();
    return table;
}

}  // namespace

const _QELZPIXEL32 QelEImageBasicFunctions::BackColor = {255, 255, 255, 0};

int32_t QelEImageBasicFunctions::PixelFormat2PixelBytes(QelEImageTypeDefine::_PIXEL_FORMAT f) noexcept {
    switch (f) {
        case 16: case 17: case 24: case 32: case 47: case 48: case 50: case 54: case 64: case 304: case 560:
        case 4000: case 4001: case 4002: case 4003: case 4010: case 4011: case 4021: case 4022: case 4026:
        case 4027: case 4028: case 4029: case 4030: case 4031: case 4035: case 4040:
            return QelEImageTypeDefine::PixelBytesOfLayout(f);
        default:
            return 0;
    }
}

int16_t QelEImageBasicFunctions::ConvertPixelFormat(const _QELZPIXEL24* src, _QELZPIXEL48* dst, int32_t count,
                                                    _QELZPIXEL64 sm, _QELZPIXEL64 dm) noexcept {
    return Plain(src, dst, count, sm, dm, 3, Fourth::None);
}
int16_t QelEImageBasicFunctions::ConvertPixelFormat(const _QELZPIXEL24* src, _QELZPIXEL64* dst, int32_t count,
                                                    _QELZPIXEL64 sm, _QELZPIXEL64 dm) noexcept {
    return Plain(src, dst, count, sm, dm, 3, Fourth::DstMax);
}
int16_t QelEImageBasicFunctions::ConvertPixelFormat2RGB(const _QELZPIXEL32* src, _QELZPIXEL48* dst, int32_t count,
                                                        _QELZPIXEL64 sm, _QELZPIXEL64 dm) noexcept {
    return Plain(src, dst, count, sm, dm, 3, Fourth::None, true);
}
int16_t QelEImageBasicFunctions::ConvertPixelFormat(const _QELZPIXEL32* src, _QELZPIXEL64* dst, int32_t count,
                                                    _QELZPIXEL64 sm, _QELZPIXEL64 dm) noexcept {
    return Plain(src, dst, count, sm, dm, 4, Fourth::Scaled);
}
int16_t QelEImageBasicFunctions::ConvertPixelFormat(const _QELZPIXEL48* src, _QELZPIXEL48* dst, int32_t count,
                                                    _QELZPIXEL64 sm, _QELZPIXEL64 dm) noexcept {
    return Plain(src, dst, count, sm, dm, 3, Fourth::None);
}
int16_t QelEImageBasicFunctions::ConvertPixelFormat(const _QELZPIXEL48* src, _QELZPIXEL64* dst, int32_t count,
                                                    _QELZPIXEL64 sm, _QELZPIXEL64 dm) noexcept {
    return Plain(src, dst, count, sm, dm, 3, Fourth::DstMax);
}
int16_t QelEImageBasicFunctions::ConvertPixelFormat(const _QELZPIXEL64* src, _QELZPIXEL32* dst, int32_t count,
                                                    _QELZPIXEL64 sm, _QELZPIXEL64 dm) noexcept {
    return Plain(src, dst, count, sm, dm, 3, Fourth::ClippedOnCopy);
}
int16_t QelEImageBasicFunctions::ConvertPixelFormat(const _QELZPIXEL64* src, _QELZPIXEL48* dst, int32_t count,
                                                    _QELZPIXEL64 sm, _QELZPIXEL64 dm) noexcept {
    return Plain(src, dst, count, sm, dm, 3, Fourth::None);
}
int16_t QelEImageBasicFunctions::ConvertPixelFormat(const _QELZPIXEL64* src, _QELZPIXEL64* dst, int32_t count,
                                                    _QELZPIXEL64 sm, _QELZPIXEL64 dm) noexcept {
    return Plain(src, dst, count, sm, dm, 4, Fourth::Scaled);
}

int16_t QelEImageBasicFunctions::ConvertPixelFormat(const _QELZPIXEL32* src, _QELZPIXEL48* dst, int32_t count,
                                                    _QELZPIXEL64 sm, _QELZPIXEL64 dm) noexcept {
    if (count <= 0) return 0;
    if (SameMax(sm, dm, 3)) return Plain(src, dst, count, sm, dm, 3, Fourth::None);
    if (sm.b == 255 && sm.g == 255 && sm.r == 255 && dm.b == 4087 && dm.g == 4087 && dm.r == 4087) {
        const std::array<uint16_t, 256>& t = Lut255To4087();
        for (int32_t i = 0; i < count; ++i) dst[i] = _QELZPIXEL48{t[src[i].b], t[src[i].g], t[src[i].r]};
        return 0;
    }
    if (AnyZero(sm, 3)) return -1;
    const int64_t rb = Reciprocal(sm.b), rg = Reciprocal(sm.g), rr = Reciprocal(sm.r);
    auto q = [](uint32_t v, uint32_t d, int64_t r) {
        return uint16_t(std::min<int64_t>((int64_t(v) * d * r) >> 31, d));
    };
    for (int32_t i = 0; i < count; ++i)
        dst[i] = _QELZPIXEL48{q(src[i].b, dm.b, rb), q(src[i].g, dm.g, rg), q(src[i].r, dm.r, rr)};
    return 0;
}

int16_t QelEImageBasicFunctions::ConvertPixelFormat(const _QELZPIXEL48* src, _QELZPIXEL32* dst, int32_t count,
                                                    _QELZPIXEL64 sm, _QELZPIXEL64 dm) noexcept {
    if (count <= 0) return 0;
    if (SameMax(sm, dm, 3)) return Plain(src, dst, count, sm, dm, 3, Fourth::DstMaxLow8);
    const uint8_t a = uint8_t(dm.a & 0xFF);
    if (sm.b == 4087 && sm.g == 4087 && sm.r == 4087 && dm.b == 255 && dm.g == 255 && dm.r == 255) {
        auto e = [](uint32_t v) { return uint8_t(std::min<uint32_t>(v * 255u / 4087u, 255u)); };
        for (int32_t i = 0; i < count; ++i) dst[i] = _QELZPIXEL32{e(src[i].b), e(src[i].g), e(src[i].r), a};
        return 0;
    }
    if (AnyZero(sm, 3)) return -1;
    const int64_t rb = Reciprocal(sm.b), rg = Reciprocal(sm.g), rr = Reciprocal(sm.r);
    auto q = [](uint32_t v, uint32_t d, int64_t r) {
        return uint8_t(std::min<int64_t>((int64_t(v) * d * r) >> 31, d));
    };
    for (int32_t i = 0; i < count; ++i)
        dst[i] = _QELZPIXEL32{q(src[i].b, dm.b, rb), q(src[i].g, dm.g, rg), q(src[i].r, dm.r, rr), a};
    return 0;
}

QelEImageBasicFunctions::LUTObject48_32& QelEImageBasicFunctions::GetProcessLUT48_32() {
    static LUTObject48_32 s_LUT;
    return s_LUT;
}

int16_t QelEImageBasicFunctions::ConvertPixelFormatWithoutLimit(const _QELZPIXEL48* src, _QELZPIXEL32* dst,
                                                                int32_t count, _QELZPIXEL64 sm, _QELZPIXEL64 dm,
                                                                LUTObject48_32* lut) noexcept {
    if (count <= 0) return 0;
    const uint8_t a = uint8_t(dm.a & 0xFF);
    if (SameMax(sm, dm, 3)) {
        for (int32_t i = 0; i < count; ++i)
            dst[i] = _QELZPIXEL32{uint8_t(src[i].b), uint8_t(src[i].g), uint8_t(src[i].r), a};
        return 0;
    }
    if (AnyZero(sm, 3)) return -1;
    const uint32_t s[3] = {sm.b, sm.g, sm.r}, d[3] = {dm.b, dm.g, dm.r};
    const uint32_t off[3] = {(s[0] - 1) / 2, (s[1] - 1) / 2, (s[2] - 1) / 2};
    if (s[0] > 4095 || s[1] > 4095 || s[2] > 4095) {
        const int64_t r[3] = {Reciprocal(s[0]), Reciprocal(s[1]), Reciprocal(s[2])};
        auto q = [&](uint32_t v, int k) { return uint8_t(((int64_t(v) * d[k] + off[k]) * r[k]) >> 31); };
        for (int32_t i = 0; i < count; ++i) dst[i] = _QELZPIXEL32{q(src[i].b, 0), q(src[i].g, 1), q(src[i].r, 2), a};
        return 0;
    }
    LUTObject48_32& L = lut ? *lut : GetProcessLUT48_32();
    L.m_Lock.Lock();
    bool same = true;
    for (int k = 0; k < 3; ++k)
        if (L.m_SrcMax[k] != s[k] || L.m_DstMax[k] != d[k]) same = false;
    if (!same) {
        for (int k = 0; k < 3; ++k) {
            for (uint32_t v = 0; v < uint32_t(LUTObject48_32::kEntries); ++v)
                L.m_Table[v][k] = uint8_t(v <= s[k] ? (uint64_t(v) * d[k] + off[k]) / s[k] : d[k]);
            L.m_SrcMax[k] = uint16_t(s[k]);
            L.m_DstMax[k] = uint16_t(d[k]);
        }
    }
    constexpr uint32_t kLast = LUTObject48_32::kEntries - 1;
    for (int32_t i = 0; i < count; ++i) {
        const _QELZPIXEL48& p = src[i];
        dst[i] = _QELZPIXEL32{L.m_Table[std::min<uint32_t>(p.b, kLast)][0], L.m_Table[std::min<uint32_t>(p.g, kLast)][1],
                              L.m_Table[std::min<uint32_t>(p.r, kLast)][2], a};
    }
    L.m_Lock.Unlock();
    return 0;
}

int16_t QelEImageBasicFunctions::MakeUpJpegData(QelZTccb* image, QelZBuffer<uint8_t>* out, QelZSize* size,
                                                int32_t maxBytes, int32_t quality) {
    const int16_t status =
        QelBHJpegTools::MakeThumbJpegData(image, out, 0, size, maxBytes, 61, 90, false, true, 72, 72, quality);
    if (status == 0) return 0;
    return QelBHJpegTools::MakeThumbJpegData(image, out, 0, size, maxBytes, 1, 60, false, true, 72, 72, quality);
}

QelZTccb* QelEImageBasicFunctions::CreateTccb(int32_t bytesPerPixel) {
    if (bytesPerPixel == 4) return QelE::CreateTccb(bytesPerPixel, &BackColor, int32_t(sizeof(BackColor)));
    return QelE::CreateTccb(bytesPerPixel, nullptr, 0);
}

QelZBSBitmap* QelEImageBasicFunctions::CreateBSBitmap(QelZTccb* image) { return QelE::CreateBSBitmap(image); }

QelZTccb* QelEImageBasicFunctions::ReadImageFile(const void* path, uint8_t option) {
    return QelE::ReadImageFile(path, option);
}

QelZTccb* QelEImageBasicFunctions::ReadJpegFile(const void* path) { return QelE::ReadJpegFile(path); }

QelZStorageFile* QelEImageBasicFunctions::CreateStorageFile(const void* path, uint8_t useAccessMethod) {
    return QelE::CreateStorageFile(path, useAccessMethod);
}

QelZStorageFile* QelEImageBasicFunctions::CreateStorageFile(const QelYPathSpecA& path, uint8_t useAccessMethod) {
    return QelE::CreateStorageFile(path, useAccessMethod);
}

int16_t QelEImageBasicFunctions::CreateStorageFile(QelZObjContainer<QelZStorageFile>* holder,
                                                   const QelYPathSpecA& path, uint8_t useAccessMethod) {
    return QelE::CreateStorageFile(holder, path, useAccessMethod);
}
