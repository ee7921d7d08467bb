// QelZColorBlend: blending pixels, runs, composites and zoomed display rows.
#include <cstring>

#include "qelz/colour/QelZColor.h"
#include "qelz/colour/QelZColorBlend.h"
#include "qelz/tccb/QelZDiv.h"

namespace {

constexpr uint32_t kFull = QelZColorBlend::kFullWeight;

// The weight of an alpha byte in a table of 256 entries of 4 bytes. A weight above full (a table
// given from outside) would index past the channel tables in the fading kinds: it counts as full.
inline uint32_t WeightAt(const uint8_t* table, uint8_t alpha) noexcept {
    uint32_t w;
    std::memcpy(&w, table + size_t(alpha) * 4, 4);
    return w < kFull ? w : kFull;
}

// floor(2^31 / T) for every T = 255 a + 255 b - a b up to 65025, as QelZDiv holds it (2^31 - 1
// for 1): one table read per composited pixel instead of a division.
const int32_t* Reciprocals() {
    static const int32_t* const table = [] {
        static int32_t r[65026];
        r[0] = 0;
        for (int32_t t = 1; t <= 65025; ++t) {
            QelZDiv d;
            d.SetDiv(t);
            r[t] = d.m_nMul;
        }
        return static_cast<const int32_t*>(r);
    }();
    return table;
}

inline const uint8_t* Bytes(const _QELZPIXEL32& p) noexcept { return &p.b; }
inline uint8_t* Bytes(_QELZPIXEL32& p) noexcept { return &p.b; }

// The mix of a table value with the destination by weight W (W <= kFull): exact division by 255
// through the shift.
inline uint8_t Mix(uint32_t t, uint32_t d, uint32_t W) noexcept { return uint8_t((t * W + d * (kFull - W)) >> 23); }

// (x * R) >> 31 for 0 <= x < 2^63 and 0 <= R < 2^31, without overflow: the reciprocal division
// of QelZDiv for products beyond 32 bits.
inline int64_t MulShift31(uint64_t x, uint64_t R) noexcept {
    const uint64_t hi = x >> 32, lo = x & 0xFFFFFFFFu;
    return int64_t(hi * R * 2 + ((lo * R) >> 31));
}

// Which warnings the clip-warning display shows.
struct Warnings {
    bool under, over, secondary;
    uint8_t mask[3];
};

}  // namespace

const uint8_t* QelZColorBlend::WeightBytes() const noexcept {
    // Without a table the weights are the default ones Init builds: full opacity follows the
    // source alpha.
    static const uint8_t* const defaults = [] {
        static uint32_t w[256];
        for (uint32_t i = 0; i < 256; ++i) w[i] = i * kWeightStep;
        return reinterpret_cast<const uint8_t*>(w);
    }();
    return AlphaBuilt() ? m_AlphaLUT.GetData() : defaults;
}

uint32_t QelZColorBlend::Weight(uint8_t alpha) const noexcept { return WeightAt(WeightBytes(), alpha); }

bool QelZColorBlend::TablesBuilt() const noexcept {
    for (const QelZLookUpTable& t : m_LUT)
        if (t.GetLength() != kChannelTableBytes) return false;
    return true;
}

bool QelZColorBlend::TrimmingOn() const noexcept {
    return (m_nMode & kTrimmingBit) && m_TrimmingRect[2] > m_TrimmingRect[0] && m_TrimmingRect[3] > m_TrimmingRect[1];
}

// ---------------------------------------------------------------------------------------------
// Table kinds

_QELZPIXEL32 QelZColorBlend::BlendTables(uint32_t kind, _QELZPIXEL32 src, _QELZPIXEL32 dst,
                                         uint32_t draw) const noexcept {
    const uint8_t* T[3] = {m_LUT[0].GetData(), m_LUT[1].GetData(), m_LUT[2].GetData()};
    const uint8_t* s = Bytes(src);
    uint8_t* d = Bytes(dst);
    const uint32_t W = Weight(src.a);
    switch (kind) {
    case kKindMix:
        for (int32_t k = 0; k < 3; ++k) d[k] = Mix(T[k][d[k] * 256 + s[k]], d[k], W);
        break;
    case kKindFadeBlack:
        for (int32_t k = 0; k < 3; ++k) d[k] = T[k][d[k] * 256 + ((s[k] * W) >> 23)];
        break;
    case kKindFadeInvertedBlack:
        for (int32_t k = 0; k < 3; ++k) d[k] = T[k][d[k] * 256 + (((255u - s[k]) * W) >> 23)];
        break;
    case kKindFadeWhite:
        for (int32_t k = 0; k < 3; ++k) d[k] = T[k][d[k] * 256 + s[k] + (((255u - s[k]) * (kFull - W)) >> 23)];
        break;
    case kKindDissolve: {
        // The source wins where its opacity exceeds a uniform draw on 0..255; it is drawn through
        // row 0 of the tables.
        const uint32_t o = (W * 255) >> 23;
        const uint32_t q = uint32_t(uint64_t(draw) * 255 / 2147483647u);
        if (o > q)
            for (int32_t k = 0; k < 3; ++k) d[k] = T[k][s[k]];
        break;
    }
    case kKindThreshold: {
        const uint32_t u = m_UnderThreshold;
        if (s[0] < u && s[1] < u && s[2] < u) {
            for (int32_t k = 0; k < 3; ++k) d[k] = uint8_t(255 - s[k]);
            break;
        }
        for (int32_t k = 0; k < 3; ++k) {
            const uint32_t sk = s[k] > m_OverThreshold[k] ? 255u - s[k] : s[k];
            d[k] = Mix(T[k][d[k] * 256 + sk], d[k], W);
        }
        break;
    }
    case kKindKeyColours: {
        const uint8_t* o = m_OverThreshold;
        if (m_OverTest) {
            if (m_OverTestAnyChannel) {
                if (s[0] > o[0] || s[1] > o[1] || s[2] > o[2]) return m_OverColor;
            } else if (s[0] >= o[0] && s[1] >= o[1] && s[2] >= o[2]) {
                return m_OverColor;
            } else if (m_BandTest) {
                const uint8_t* lo = m_BandLower;
                const uint8_t* hi = m_BandUpper;
                const bool below = s[0] < lo[0] && s[1] < lo[1] && s[2] < lo[2];
                const bool above = s[0] >= hi[0] && s[1] >= hi[1] && s[2] >= hi[2];
                if (!below && !above) return m_BandColor;
            }
        }
        if (m_UnderTest) {
            const uint8_t u = m_UnderThreshold;
            if (m_UnderTestAnyChannel) {
                if (s[0] < u || s[1] < u || s[2] < u) return m_UnderColor;
            } else if (s[0] <= u && s[1] <= u && s[2] <= u) {
                return m_UnderColor;
            }
        }
        for (int32_t k = 0; k < 3; ++k) d[k] = Mix(T[k][d[k] * 256 + s[k]], d[k], W);
        break;
    }
    default: break;
    }
    return dst;
}

// ---------------------------------------------------------------------------------------------
// Skin adjustment

_QELZPIXEL32 QelZColorBlend::SkinAdjust(_QELZPIXEL32 dst) const noexcept {
    if (m_nSkinWhiteness == 0 || m_nSkinWhiteness == kWhitenessUnset) return dst;
    uint8_t hsv[3] = {dst.b, dst.g, dst.r};
    QelZColor::BGR2HSV(hsv, 1, 3);
    const uint8_t H = hsv[0], S = hsv[1], V = hsv[2];
    uint8_t L = 0;
    QelZColor::JudgeSkinBL_HSV(H, S, V, nullptr, &L);
    if (L == 0) return dst;
    // The alpha table maps the likelihood to a strength.
    const uint32_t k = (Weight(L) * 255) >> 23;
    if (k == 0) return dst;
    uint8_t target[3] = {H, uint8_t(m_SaturationCurve[S]), uint8_t(m_ValueCurve[V])};
    QelZColor::HSV2BGR(target, 1, 3);
    _QELZPIXEL32 out = dst;
    uint8_t* d = Bytes(out);
    if (k == 255) {
        std::memcpy(d, target, 3);
        return out;
    }
    for (int32_t c = 0; c < 3; ++c) {
        const int32_t delta = int32_t(target[c]) - d[c];
        if (delta > 0)
            d[c] = uint8_t(d[c] + (int32_t(k) * delta + 254) / 255);
        else if (delta < 0)
            d[c] = uint8_t(d[c] - (int32_t(k) * -delta + 254) / 255);
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Single pixels

_QELZPIXEL32 QelZColorBlend::Blend(_QELZPIXEL32 src, _QELZPIXEL32 dst) const {
    if (m_nMode & kSkinBit) return (m_nMode & 0xFF) == 1 ? SkinAdjust(dst) : dst;
    const uint32_t kind = m_nMode & 0xF000;
    switch (kind) {
    case kKindMix:
    case kKindFadeBlack:
    case kKindFadeInvertedBlack:
    case kKindFadeWhite:
    case kKindThreshold:
    case kKindKeyColours:
        return TablesBuilt() ? BlendTables(kind, src, dst, 0) : dst;
    case kKindDissolve: {
        if (!TablesBuilt()) return dst;
        const uint32_t n = m_nSinglePixelDraws.fetch_add(1, std::memory_order_relaxed);
        const uint32_t draw = DissolveDraw(m_nDissolveSeed, int32_t(n), INT32_MIN);
        const uint32_t o = (Weight(src.a) * 255) >> 23;
        if (o > uint32_t(uint64_t(draw) * 255 / 2147483647u)) return {src.b, src.g, src.r, dst.a};
        return dst;
    }
    case kKindClipWarning: {
        const bool under = m_UnderThreshold != 0;
        const bool over = !(m_OverThreshold[0] == 255 && m_OverThreshold[1] == 255 && m_OverThreshold[2] == 255);
        const bool secondary = m_SecondaryWarning != 0;
        uint8_t r[3];
        for (int32_t k = 0; k < 3; ++k) {
            const uint8_t mask =
                uint8_t((under ? 0x80 : 0) | (over ? 0x40 >> k : 0) | (secondary ? 0x08 >> k : 0));
            r[k] = (src.a & mask) ? uint8_t(255 - Bytes(src)[k]) : Bytes(src)[k];
        }
        return {r[2], r[2], r[1], r[0]};
    }
    case kKindDisplayCopy: return src.a ? _QELZPIXEL32{src.b, src.g, src.r, dst.a} : dst;
    default: return dst;
    }
}

// ---------------------------------------------------------------------------------------------
// Runs

bool QelZColorBlend::Blend(const _QELZPIXEL32* src, _QELZPIXEL32* dst, int32_t count, int32_t x, int32_t y) const {
    if (!src || !dst) return false;
    const uint32_t kind = m_nMode & 0xF000;
    if (kind < kKindMix || kind > kKindDisplayCopy) return false;
    if (m_nMode & kSkinBit) {
        for (int32_t i = 0; i < count; ++i) dst[i] = Blend(src[i], dst[i]);
        return true;
    }
    if (kind == kKindClipWarning || kind == kKindDisplayCopy) {
        auto same = [](int32_t i) { return i; };
        return BlendDisplay(src, dst, count, x, y, same, same);
    }
    if (!TablesBuilt()) return false;
    if (kind == kKindDissolve) {
        for (int32_t i = 0; i < count; ++i)
            dst[i] = BlendTables(kind, src[i], dst[i], DissolveDraw(m_nDissolveSeed, int32_t(uint32_t(x) + uint32_t(i)), y));
        return true;
    }
    if (kind == kKindMix) {
        // The most common kind, kept free of the per-pixel switch.
        const uint8_t* T[3] = {m_LUT[0].GetData(), m_LUT[1].GetData(), m_LUT[2].GetData()};
        const uint8_t* weights = WeightBytes();
        for (int32_t i = 0; i < count; ++i) {
            const uint8_t* s = Bytes(src[i]);
            uint8_t* d = Bytes(dst[i]);
            const uint32_t W = WeightAt(weights, src[i].a);
            if (W == 0) continue;
            for (int32_t k = 0; k < 3; ++k) d[k] = Mix(T[k][d[k] * 256 + s[k]], d[k], W);
        }
        return true;
    }
    for (int32_t i = 0; i < count; ++i) dst[i] = BlendTables(kind, src[i], dst[i], 0);
    return true;
}

template <class Index, class FastIndex>
bool QelZColorBlend::BlendDisplay(const _QELZPIXEL32* src, _QELZPIXEL32* dst, int32_t count, int32_t x, int32_t y,
                                  Index index, FastIndex fastIndex) const {
    if (count <= 0) return true;
    const uint32_t kind = m_nMode & 0xF000;
    const bool under = m_UnderThreshold != 0;
    const bool over = !(m_OverThreshold[0] == 255 && m_OverThreshold[1] == 255 && m_OverThreshold[2] == 255);

    if (TrimmingOn()) {
        if (m_TrimmingLUT.GetLength() != 256) return false;
        const uint8_t* t = m_TrimmingLUT.GetData();
        auto trim = [&](int32_t i) {
            const uint8_t* s = Bytes(src[index(i)]);
            uint8_t* d = Bytes(dst[i]);
            d[0] = t[s[0]], d[1] = t[s[1]], d[2] = t[s[2]];
        };
        auto copy = [&](int32_t i) { std::memcpy(Bytes(dst[i]), Bytes(src[index(i)]), 3); };
        const int32_t left = m_TrimmingRect[0], top = m_TrimmingRect[1];
        const int32_t right = m_TrimmingRect[2], bottom = m_TrimmingRect[3];
        int32_t i = 0;
        if (y >= top && y < bottom) {
            for (; i < count && int64_t(x) + i < left; ++i) trim(i);
            if (kind == kKindDisplayCopy) {
                for (; i < count && int64_t(x) + i < right; ++i) copy(i);
            } else if (under || over) {
                for (; i < count && int64_t(x) + i < right; ++i) {
                    const uint8_t* s = Bytes(src[index(i)]);
                    const uint8_t f = s[3];
                    if (f == 0) continue;
                    uint8_t* d = Bytes(dst[i]);
                    if (under && (f & 0x80)) {
                        for (int32_t k = 0; k < 3; ++k) d[k] = uint8_t(255 - s[k]);
                        continue;
                    }
                    for (int32_t k = 0; k < 3; ++k)
                        d[k] = over && (f & (0x40 >> k)) ? uint8_t(255 - s[k]) : s[k];
                }
            } else {
                // Neither warning on: the middle is not shown, everything gets the trimming table.
                for (; i < count; ++i) trim(i);
                return false;
            }
        }
        for (; i < count; ++i) trim(i);
        return true;
    }

    if (kind == kKindDisplayCopy) {
        for (int32_t i = 0; i < count; ++i) std::memcpy(Bytes(dst[i]), Bytes(src[index(i)]), 3);
        return true;
    }
    // Clip warning: the flags of each source pixel invert channels, written in the byte order of
    // the display surface (red, green, blue in bytes 1 to 3, byte 0 repeating red).
    uint8_t mask[3];
    for (int32_t k = 0; k < 3; ++k)
        mask[k] = uint8_t((under ? 0x80 : 0) | (over ? 0x40 >> k : 0) | (m_SecondaryWarning ? 0x08 >> k : 0));
    for (int32_t i = 0; i < count; ++i) {
        const _QELZPIXEL32 s = src[fastIndex(i)];
        const uint8_t* sb = Bytes(s);
        uint8_t r[3];
        for (int32_t k = 0; k < 3; ++k) r[k] = (s.a & mask[k]) ? uint8_t(255 - sb[k]) : sb[k];
        dst[i] = {r[2], r[2], r[1], r[0]};
    }
    return true;
}

bool QelZColorBlend::BlendZoom(const _QELZPIXEL32* src, _QELZPIXEL32* dst, int32_t count, int32_t num, int32_t den,
                               int32_t start, int32_t x, int32_t y) const {
    if (!CanBlendZoom() || !src || !dst || den <= 0 || num < 0 || start < 0) return false;
    auto exact = [=](int32_t i) { return int32_t((int64_t(start) + i) * num / den); };
    if ((m_nMode & 0xF000) == kKindClipWarning && !TrimmingOn()) {
        // The clip warning samples through the reciprocal of the divider, as the display always
        // has: one below the exact quotient at exact multiples of a divisor not a power of two.
        QelZDiv div;
        div.SetDiv(den);
        const uint64_t R = uint64_t(div.m_nMul);
        auto fast = [=](int32_t i) { return int32_t(MulShift31(uint64_t(int64_t(start) + i) * uint64_t(num), R)); };
        return BlendDisplay(src, dst, count, x, y, exact, fast);
    }
    return BlendDisplay(src, dst, count, x, y, exact, exact);
}

// ---------------------------------------------------------------------------------------------
// Over compositing

bool QelZColorBlend::BlendWithAlpha(const _QELZPIXEL32* src, _QELZPIXEL32* dst, int32_t count) const {
    if (!src || !dst) return false;
    if (!CanBlendWithAlpha()) return Blend(src, dst, count, 0, 0);
    const uint8_t* weights = WeightBytes();
    const int32_t* recip = Reciprocals();
    for (int32_t i = 0; i < count; ++i) {
        const int32_t a = int32_t((WeightAt(weights, src[i].a) * 255) >> 23);
        const int32_t b = dst[i].a;
        const int32_t T = 255 * a + 255 * b - a * b;
        if (T == 0) continue;
        if (a > 0) {
            // (x * R) >> 31 with R = floor(2^31 / T): the reciprocal division of QelZDiv.
            const int64_t R = recip[T];
            const int32_t w = (255 - a) * b;
            const uint8_t* s = Bytes(src[i]);
            uint8_t* d = Bytes(dst[i]);
            for (int32_t k = 0; k < 3; ++k) d[k] = uint8_t(((d[k] * w + s[k] * 255 * a) * R) >> 31);
        }
        const int32_t alpha = (T + 254) / 255;
        dst[i].a = uint8_t(alpha > 255 ? 255 : alpha);
    }
    return true;
}
