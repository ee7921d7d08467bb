#include "qelz/colour/QelZColorBlend.h"

#include <cmath>
#include <cstring>

#include "qelz/tccb/QelZDiv.h"

namespace {

inline int32_t Clamp255(int32_t v) noexcept { return v < 0 ? 0 : (v > 255 ? 255 : v); }

}  // namespace

uint8_t QelZColorBlend::Formula(uint32_t formula, int32_t a, int32_t c) {
    switch (formula & 0xFF) {
    case 3: return uint8_t(a * c / 255);
    case 4: return uint8_t(255 - (255 - c) * (255 - a) / 255);
    case 5: return uint8_t(c < 128 ? a * c / 127 : Clamp255(a + (255 - a) * (c - 128) / 127));
    case 6: {
        const double e = a <= 128 ? std::pow(2.0, (128.0 - a) / 128.0) : std::pow(2.0, (128.0 - a) / 127.0);
        return uint8_t(Clamp255(int32_t(std::pow(c / 255.0, e) * 255.0)));
    }
    case 7: return uint8_t(a < 128 ? Clamp255(a * c / 127) : Clamp255(a + (255 - a) * (c - 128) / 127));
    case 8:
        if (a == 255) return c == 0 ? 0 : 255;
        return uint8_t(Clamp255(255 * c / (255 - a)));
    case 9:
        if (a == 0) return c == 255 ? 255 : 0;
        return uint8_t(Clamp255((255 * (c + a) - 65025) / a));
    case 10: return uint8_t(a < c ? a : c);
    case 11: return uint8_t(a > c ? a : c);
    case 12: return uint8_t(a > c ? a - c : c - a);
    case 13: return uint8_t(Clamp255(c + (255 - 2 * c) * a / 255));
    case 14: return uint8_t(a + c > 255 ? 255 : a + c);
    case 15: return uint8_t(c > a ? c - a : 0);
    case 17: return uint8_t(a == 0 ? 255 : Clamp255(255 * c / a));
    case 19: return uint8_t(a ^ c);
    default: return uint8_t(a);
    }
}

void QelZColorBlend::SetTable(QelZLookUpTable& table, uint32_t mode, const uint8_t*, const uint8_t* dstRange) {
    if ((mode & kSkinBit) || table.GetLength() != 65536) return;
    uint8_t* t = table.GetData();
    for (int32_t c = 0; c < 256; ++c) {
        const int32_t f = dstRange ? dstRange[c] : 255;
        for (int32_t a = 0; a < 256; ++a) {
            const int32_t o = Formula(mode, a, c);
            t[c * 256 + a] = uint8_t(Clamp255((f * o + (255 - f) * c) / 255));
        }
    }
}

bool QelZColorBlend::MakeDefaultAlpha() {
    if (!m_AlphaLUT.IsEmpty()) return true;
    if (!m_AlphaLUT.CreateTable(256 * sizeof(uint32_t))) return false;
    uint32_t* w = reinterpret_cast<uint32_t*>(m_AlphaLUT.GetData());
    for (uint32_t i = 0; i < 256; ++i) w[i] = i * kWeightStep;
    return true;
}

bool QelZColorBlend::Init(uint32_t mode) {
    m_nMode = mode;
    if (mode == kKindMix) return true;
    if (!m_LUT[0].Init(65536)) return false;
    m_LUT[1].Handle(m_LUT[0]);
    m_LUT[2].Handle(m_LUT[0]);
    if (!m_SrcRange[0].Init(256)) return false;
    std::memset(m_SrcRange[0].GetData(), 255, 256);
    for (int32_t k = 1; k < 3; ++k) {
        m_SrcRange[k].Handle(m_SrcRange[0]);
        m_DstRange[k].Handle(m_SrcRange[0]);
    }
    SetTable(m_LUT[0], mode, nullptr, nullptr);
    return MakeDefaultAlpha();
}

namespace {

// A range given as 256 bytes that limit something; null and all-255 tables limit nothing.
inline bool IsRange(const uint8_t* range) noexcept {
    if (!range) return false;
    for (int32_t i = 0; i < 256; ++i)
        if (range[i] != 255) return true;
    return false;
}

// The table keeps a range as its own bytes, or holds nothing for no range.
inline bool KeepRange(QelZLookUpTable& table, const uint8_t* range) {
    if (!IsRange(range)) {
        table.DeleteTable();
        return true;
    }
    if (!table.Init(256)) return false;
    std::memcpy(table.GetData(), range, 256);
    return true;
}

}  // namespace

bool QelZColorBlend::InitIndividualRange(uint32_t mode, const uint8_t* src0, const uint8_t* src1,
                                         const uint8_t* src2, const uint8_t* dst0, const uint8_t* dst1,
                                         const uint8_t* dst2) {
    m_nMode = mode;
    if (mode & kSkinBit) return false;
    const uint8_t* src[3] = {src0, src1, src2};
    const uint8_t* dst[3] = {dst0, dst1, dst2};
    for (int32_t k = 0; k < 3; ++k) {
        if (!KeepRange(m_SrcRange[k], src[k]) || !KeepRange(m_DstRange[k], dst[k])) return false;
    }
    // Table 0 keeps its bytes when it owns a table of the size, so tables that refer to it stay
    // valid. A table depends on the mode and the destination range only: a channel whose
    // destination range equals an earlier channel's refers to that channel's table.
    if (!m_LUT[0].Init(65536)) return false;
    SetTable(m_LUT[0], mode, m_SrcRange[0].GetData(), m_DstRange[0].GetData());
    for (int32_t k = 1; k < 3; ++k) {
        int32_t same = -1;
        for (int32_t j = 0; j < k && same < 0; ++j) {
            const bool bothNone = m_DstRange[k].IsEmpty() && m_DstRange[j].IsEmpty();
            if (bothNone || m_DstRange[k].Equal(m_DstRange[j])) same = j;
        }
        if (same >= 0) {
            m_LUT[k].Handle(m_LUT[same]);
            continue;
        }
        if (!m_LUT[k].Init(65536)) return false;
        SetTable(m_LUT[k], mode, m_SrcRange[k].GetData(), m_DstRange[k].GetData());
    }
    return true;
}

bool QelZColorBlend::InitAlphaLUT(uint8_t opacity) { return InitAlphaLUT(0u, 0, opacity); }

bool QelZColorBlend::InitAlphaLUT(uint32_t kind, uint8_t threshold, uint8_t opacity) {
    if (!MakeDefaultAlpha() || m_AlphaLUT.GetLength() < 256 * sizeof(uint32_t)) return false;
    uint32_t* w = reinterpret_cast<uint32_t*>(m_AlphaLUT.GetData());
    if (kind == 0) {
        for (uint32_t i = 0; i < 256; ++i) w[i] = (i * opacity / 255) * kWeightStep;
    } else if (kind == 1) {
        for (uint32_t i = 0; i < 256; ++i) w[i] = i > threshold ? opacity * kWeightStep : 0;
    }
    return true;
}

bool QelZColorBlend::InitAlphaLUT(const QelZLookUpTable* table) {
    if (!table) return false;
    return m_AlphaLUT.Copy(*table);
}

bool QelZColorBlend::End() {
    for (QelZLookUpTable& t : m_LUT) t.End();
    m_AlphaLUT.End();
    return true;
}

const QelZLookUpTable* QelZColorBlend::GetLUT(int32_t index) const noexcept {
    if (uint32_t(index) < 3) return &m_LUT[index];
    return index == 3 ? &m_AlphaLUT : nullptr;
}

const QelZLookUpTable* QelZColorBlend::GetSrcRange(int32_t index) const noexcept {
    return uint32_t(index) < 3 ? &m_SrcRange[index] : nullptr;
}

const QelZLookUpTable* QelZColorBlend::GetDstRange(int32_t index) const noexcept {
    return uint32_t(index) < 3 ? &m_DstRange[index] : nullptr;
}

uint32_t QelZColorBlend::Weight(uint8_t alpha) const noexcept {
    if (m_AlphaLUT.GetLength() >= 256 * sizeof(uint32_t)) {
        uint32_t w;
        std::memcpy(&w, m_AlphaLUT.GetData() + size_t(alpha) * sizeof(uint32_t), sizeof(w));
        return w;
    }
    return alpha * kWeightStep;
}

bool QelZColorBlend::Blend(const _QELZPIXEL32* src, _QELZPIXEL32* dst, int32_t count, int32_t, int32_t) const {
    if (!src || !dst) return false;
    const uint32_t kind = m_nMode & 0xF000;
    if ((m_nMode & kSkinBit) || kind < kKindMix || kind > kKindFadeWhite) return false;
    const uint8_t* T[3] = {m_LUT[0].GetData(), m_LUT[1].GetData(), m_LUT[2].GetData()};
    for (const QelZLookUpTable& t : m_LUT)
        if (t.GetLength() != 65536) return false;
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t* s = reinterpret_cast<const uint8_t*>(&src[i]);
        uint8_t* d = reinterpret_cast<uint8_t*>(&dst[i]);
        const uint32_t W = Weight(src[i].a);
        for (int32_t k = 0; k < 3; ++k) {
            const uint32_t sv = s[k], dv = d[k];
            switch (kind) {
            case kKindMix:
                d[k] = uint8_t((T[k][dv * 256 + sv] * W + dv * (kFullWeight - W)) >> 23);
                break;
            case kKindFadeBlack:
                d[k] = T[k][dv * 256 + ((sv * W) >> 23)];
                break;
            case kKindFadeInvertedBlack:
                d[k] = T[k][dv * 256 + (((255 - sv) * W) >> 23)];
                break;
            default:  // fade to white
                d[k] = T[k][dv * 256 + sv + (((255 - sv) * (kFullWeight - W)) >> 23)];
                break;
            }
        }
    }
    return true;
}

bool QelZColorBlend::BlendWithAlpha(const _QELZPIXEL32* src, _QELZPIXEL32* dst, int32_t count) const {
    if (!src || !dst) return false;
    if (!CanBlendWithAlpha()) return Blend(src, dst, count, 0, 0);
    QelZDiv div;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t a = int32_t((uint64_t(Weight(src[i].a)) * 255) >> 23);
        const int32_t b = dst[i].a;
        const int32_t T = 255 * a + 255 * b - a * b;
        if (T == 0) continue;
        if (a > 0) {
            div.SetDiv(T);
            const int64_t w = int64_t(255 - a) * b;
            const uint8_t* s = reinterpret_cast<const uint8_t*>(&src[i]);
            uint8_t* d = reinterpret_cast<uint8_t*>(&dst[i]);
            for (int32_t k = 0; k < 3; ++k) d[k] = uint8_t(div.Div(d[k] * w + int64_t(s[k]) * 255 * a));
        }
        const int32_t alpha = (T + 254) / 255;
        dst[i].a = uint8_t(alpha > 255 ? 255 : alpha);
    }
    return true;
}
