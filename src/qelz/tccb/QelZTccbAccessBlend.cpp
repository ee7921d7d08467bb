// QelZTccbAccess: blends of single pixels, runs and repeating patterns.
#include <cstring>
#include <typeinfo>

#include "qelz/tccb/QelZDiv.h"
#include "qelz/tccb/QelZTccbAccess.h"

namespace {

constexpr uint32_t kFull = QelZColorBlend::kFullWeight;
constexpr _QELZPIXEL32 kFullMask = {255, 255, 255, 255};

// Stands in for a table that holds no bytes: entry d x 256 + s is d in every kind, so a channel
// without a table keeps its destination byte.
const uint8_t* KeepTable() {
    static const uint8_t* const table = [] {
        static uint8_t t[65536];
        for (int32_t d = 0; d < 256; ++d) std::memset(t + d * 256, d, 256);
        return t;
    }();
    return table;
}

// Stands in for a weight table that holds no entries: i x 32897.
const uint8_t* DefaultWeights() {
    static const uint8_t* const table = [] {
        static uint32_t w[256];
        for (uint32_t i = 0; i < 256; ++i) w[i] = i * QelZColorBlend::kWeightStep;
        return reinterpret_cast<const uint8_t*>(w);
    }();
    return table;
}

inline bool SamePixel(const _QELZPIXEL32& a, const _QELZPIXEL32& b) noexcept {
    return a.b == b.b && a.g == b.g && a.r == b.r && a.a == b.a;
}

}  // namespace

// Everything one blend reads, gathered once per run.
struct QelZTccbAccess::Kernel {
    const uint8_t* T[4];  // channel tables, 65536 bytes each
    const uint8_t* W;     // 256 weights of 4 bytes
    uint32_t kind;
    bool off;             // blending switched off, or a kind not carried: the destination stays
    uint8_t cm[4];        // channel mask bytes

    uint32_t Weight(uint32_t m) const noexcept {
        uint32_t w;
        std::memcpy(&w, W + size_t(m) * 4, 4);
        // A weight above full would index past the tables in the fading kinds.
        return w < kFull ? w : kFull;
    }

    // One pixel in one kind.
    template <uint32_t Kind>
    _QELZPIXEL32 BlendKind(const _QELZPIXEL32& src, const _QELZPIXEL32& dst, const _QELZPIXEL32& mask) const noexcept {
        const uint8_t* s = &src.b;
        const uint8_t* d = &dst.b;
        const uint8_t* m = &mask.b;
        _QELZPIXEL32 out;
        uint8_t* r = &out.b;
        for (int32_t k = 0; k < 4; ++k) {
            const uint32_t sv = s[k], dv = d[k];
            if (!cm[k]) {
                r[k] = uint8_t(dv);
                continue;
            }
            const uint32_t w = Weight(m[k] & cm[k]);
            const uint8_t* t = T[k] + dv * 256;
            switch (Kind) {
            case kKindMix: r[k] = uint8_t((t[sv] * w + (kFull - w) * dv) >> 23); break;
            case kKindFadeBlack: r[k] = t[(sv * w) >> 23]; break;
            case kKindFadeInvertedBlack: r[k] = t[((255 - sv) * w) >> 23]; break;
            default: r[k] = t[sv + (((kFull - w) * (255 - sv)) >> 23)]; break;
            }
        }
        return out;
    }

    _QELZPIXEL32 Blend(const _QELZPIXEL32& src, const _QELZPIXEL32& dst, const _QELZPIXEL32& mask) const noexcept {
        if (off) return dst;
        switch (kind) {
        case kKindMix: return BlendKind<kKindMix>(src, dst, mask);
        case kKindFadeBlack: return BlendKind<kKindFadeBlack>(src, dst, mask);
        case kKindFadeInvertedBlack: return BlendKind<kKindFadeInvertedBlack>(src, dst, mask);
        default: return BlendKind<kKindFadeWhite>(src, dst, mask);
        }
    }

    // A masked row in one kind; true when a pixel changed. In the mix kind a pixel whose mask
    // bytes are all 0 (or locked) keeps the destination when the weight of 0 is 0.
    template <uint32_t Kind>
    bool BlendRow(const _QELZPIXEL32* src, _QELZPIXEL32* dst, const _QELZPIXEL32* mask, int32_t count) const noexcept {
        _QELZPIXEL32 cmPixel = {cm[0], cm[1], cm[2], cm[3]};
        uint32_t cmWord;
        std::memcpy(&cmWord, &cmPixel, 4);
        const bool zeroKeeps = Kind == kKindMix && Weight(0) == 0;
        bool changed = false;
        for (int32_t i = 0; i < count; ++i) {
            if (zeroKeeps) {
                uint32_t mw;
                std::memcpy(&mw, &mask[i], 4);
                if ((mw & cmWord) == 0) continue;
            }
            const _QELZPIXEL32 v = BlendKind<Kind>(src[i], dst[i], mask[i]);
            if (!SamePixel(v, dst[i])) {
                dst[i] = v;
                changed = true;
            }
        }
        return changed;
    }

    bool BlendRow(const _QELZPIXEL32* src, _QELZPIXEL32* dst, const _QELZPIXEL32* mask, int32_t count) const noexcept {
        if (off) return false;
        switch (kind) {
        case kKindMix: return BlendRow<kKindMix>(src, dst, mask, count);
        case kKindFadeBlack: return BlendRow<kKindFadeBlack>(src, dst, mask, count);
        case kKindFadeInvertedBlack: return BlendRow<kKindFadeInvertedBlack>(src, dst, mask, count);
        default: return BlendRow<kKindFadeWhite>(src, dst, mask, count);
        }
    }

    _QELZPIXEL32 BlendWithAlpha(const _QELZPIXEL32& src, const _QELZPIXEL32& dst, const _QELZPIXEL32& mask,
                                QelZDiv& div) const noexcept {
        if (off) return dst;
        const uint8_t* s = &src.b;
        const uint8_t* d = &dst.b;
        const uint8_t* mk = &mask.b;
        const uint32_t m3 = uint32_t(mk[3] & cm[3]);
        const uint32_t a = (Weight(src.a) * 255) >> 23;
        const uint32_t A = a * m3;
        const uint32_t sa = A / 255;
        if (sa == 0) return dst;
        const uint32_t d3 = d[3];
        const uint32_t D = A + 255 * d3 - A * d3 / 255;
        if (D == 0) return dst;
        div.SetDiv(int32_t(D));
        _QELZPIXEL32 out = dst;
        uint8_t* r = &out.b;
        for (int32_t c = 0; c < 3; ++c) {
            if (!cm[c]) continue;
            const uint32_t S = uint32_t(mk[c] & cm[c]) * sa;
            const uint32_t Wc = d3 * (255 - S / 255);
            const int64_t N = int64_t(d[c]) * Wc + int64_t(s[c]) * S;
            const int32_t v = div.Div(N);
            r[c] = uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v));
        }
        // The alpha of the composite the colours were divided by.
        const uint32_t alpha = (D + 254) / 255;
        r[3] = uint8_t(alpha > 255 ? 255 : alpha);
        return out;
    }
};

bool QelZTccbAccess::IsPlain() const noexcept { return typeid(*this) == typeid(QelZTccbAccess); }

void QelZTccbAccess::MakeKernel(Kernel* k) const noexcept {
    const uint32_t mode = GetMode();
    k->kind = mode & 0xF000;
    k->off = (mode & kSkinBit) != 0 || k->kind < kKindMix || k->kind > kKindFadeWhite;
    for (int32_t c = 0; c < 3; ++c) {
        const QelZLookUpTable* t = GetLUT(c);
        k->T[c] = t->GetLength() == 65536 ? t->GetData() : KeepTable();
    }
    k->T[3] = m_AlphaChannelLUT.GetLength() == 65536 ? m_AlphaChannelLUT.GetData() : KeepTable();
    const QelZLookUpTable* w = GetLUT(3);
    k->W = w->GetLength() >= 256 * 4 ? w->GetData() : DefaultWeights();
    for (int32_t c = 0; c < 4; ++c) k->cm[c] = uint8_t(m_nChannelMask >> (8 * c));
}

_QELZPIXEL32 QelZTccbAccess::Blend(const _QELZPIXEL32& src, const _QELZPIXEL32& dst, const _QELZPIXEL32& mask) const {
    Kernel k;
    MakeKernel(&k);
    const uint32_t cm = GetChannelMask();
    for (int32_t c = 0; c < 4; ++c) k.cm[c] = uint8_t(cm >> (8 * c));
    return k.Blend(src, dst, mask);
}

_QELZPIXEL32 QelZTccbAccess::BlendWithAlpha(const _QELZPIXEL32& src, const _QELZPIXEL32& dst,
                                            const _QELZPIXEL32& mask) const {
    Kernel k;
    MakeKernel(&k);
    const uint32_t cm = GetChannelMask();
    for (int32_t c = 0; c < 4; ++c) k.cm[c] = uint8_t(cm >> (8 * c));
    // Compositing does not consult the blend operation or kind.
    k.off = (GetMode() & kSkinBit) != 0;
    QelZDiv div;
    return k.BlendWithAlpha(src, dst, mask, div);
}

// dst[i] becomes the blend of source(i) over dst[i] through mask(i): through the kernel when the
// single-pixel operations are this class's own, else through the virtual calls.
template <bool WithAlpha, class SourceAt, class MaskAt>
void QelZTccbAccess::BlendRun(SourceAt source, _QELZPIXEL32* dst, MaskAt mask, int32_t count) const {
    if (IsPlain()) {
        Kernel k;
        MakeKernel(&k);
        if (WithAlpha) {
            k.off = (GetMode() & kSkinBit) != 0;
            QelZDiv div;
            for (int32_t i = 0; i < count; ++i) dst[i] = k.BlendWithAlpha(source(i), dst[i], mask(i), div);
        } else {
            for (int32_t i = 0; i < count; ++i) dst[i] = k.Blend(source(i), dst[i], mask(i));
        }
        return;
    }
    for (int32_t i = 0; i < count; ++i)
        dst[i] = WithAlpha ? BlendWithAlpha(source(i), dst[i], mask(i)) : Blend(source(i), dst[i], mask(i));
}

namespace {

// Source and mask accessors of the run forms.
struct RunOf {
    const _QELZPIXEL32* p;
    const _QELZPIXEL32& operator()(int32_t i) const noexcept { return p[i]; }
};
struct OnePixel {
    _QELZPIXEL32 v;
    const _QELZPIXEL32& operator()(int32_t) const noexcept { return v; }
};
// Walks a pattern from a start index, wrapping at the period.
struct PatternOf {
    const _QELZPIXEL32* p;
    int32_t period;
    mutable int32_t j;
    const _QELZPIXEL32& operator()(int32_t) const noexcept {
        const _QELZPIXEL32& v = p[j];
        if (++j == period) j = 0;
        return v;
    }
};

// The pattern index of the first destination pixel: the offset taken modulo the period, so that
// any offset lands inside the pattern.
inline int32_t PatternStart(int32_t offset, int32_t period) noexcept {
    int32_t j = offset % period;
    return j < 0 ? j + period : j;
}

}  // namespace

uint8_t QelZTccbAccess::Blend(const _QELZPIXEL32* src, _QELZPIXEL32* dst, const _QELZPIXEL32* mask,
                              int32_t count) const {
    if (!src || !dst || count < 1) return 0;
    if (mask) {
        BlendRun<false>(RunOf{src}, dst, RunOf{mask}, count);
    } else if (IsChannelMaskFull()) {
        std::memmove(dst, src, size_t(count) * sizeof(_QELZPIXEL32));
    } else {
        BlendRun<false>(RunOf{src}, dst, OnePixel{kFullMask}, count);
    }
    return 0;
}

uint8_t QelZTccbAccess::BlendWithAlpha(const _QELZPIXEL32* src, _QELZPIXEL32* dst, const _QELZPIXEL32* mask,
                                       int32_t count) const {
    if (!src || !dst || count < 1) return 0;
    if (mask) {
        BlendRun<true>(RunOf{src}, dst, RunOf{mask}, count);
        return 1;
    }
    if (IsChannelMaskFull())
        std::memmove(dst, src, size_t(count) * sizeof(_QELZPIXEL32));
    else
        BlendRun<false>(RunOf{src}, dst, OnePixel{kFullMask}, count);
    return 0;
}

uint8_t QelZTccbAccess::Blend(const _QELZPIXEL32& src, _QELZPIXEL32* dst, const _QELZPIXEL32* mask,
                              int32_t count) const {
    if (count < 1 || !dst) return 0;
    if (mask)
        BlendRun<false>(OnePixel{src}, dst, RunOf{mask}, count);
    else
        BlendRun<false>(OnePixel{src}, dst, OnePixel{kFullMask}, count);
    return 1;
}

uint8_t QelZTccbAccess::BlendWithAlpha(const _QELZPIXEL32& src, _QELZPIXEL32* dst, const _QELZPIXEL32* mask,
                                       int32_t count) const {
    if (count < 1 || !dst) return 0;
    if (mask)
        BlendRun<true>(OnePixel{src}, dst, RunOf{mask}, count);
    else
        BlendRun<false>(OnePixel{src}, dst, OnePixel{kFullMask}, count);
    return 1;
}

uint8_t QelZTccbAccess::Blend(const _QELZPIXEL32* pattern, const QelZPoint& offsetPeriod, _QELZPIXEL32* dst,
                              int32_t count, const _QELZPIXEL32* mask) const {
    const int32_t period = offsetPeriod.y;
    if (count < 1 || period < 1 || !pattern || !dst) return 0;
    const PatternOf source{pattern, period, PatternStart(offsetPeriod.x, period)};
    if (mask)
        BlendRun<false>(source, dst, RunOf{mask}, count);
    else
        BlendRun<false>(source, dst, OnePixel{kFullMask}, count);
    return 1;
}

uint8_t QelZTccbAccess::BlendWithAlpha(const _QELZPIXEL32* pattern, const QelZPoint& offsetPeriod,
                                       _QELZPIXEL32* dst, int32_t count, const _QELZPIXEL32* mask) const {
    const int32_t period = offsetPeriod.y;
    if (count < 1 || period < 1 || !pattern || !dst) return 0;
    const PatternOf source{pattern, period, PatternStart(offsetPeriod.x, period)};
    if (mask)
        BlendRun<true>(source, dst, RunOf{mask}, count);
    else
        BlendRun<false>(source, dst, OnePixel{kFullMask}, count);
    return 1;
}

bool QelZTccbAccess::BlendRowTracked(const _QELZPIXEL32* src, _QELZPIXEL32* dst, const _QELZPIXEL32* mask,
                                     int32_t count, _QELZPIXEL32* scratch) const {
    if (IsPlain()) {
        Kernel k;
        MakeKernel(&k);
        return k.BlendRow(src, dst, mask, count);
    }
    // A derived blend: the row is compared with what it held before.
    std::memcpy(scratch, dst, size_t(count) * sizeof(_QELZPIXEL32));
    Blend(src, dst, mask, count);
    return std::memcmp(scratch, dst, size_t(count) * sizeof(_QELZPIXEL32)) != 0;
}
