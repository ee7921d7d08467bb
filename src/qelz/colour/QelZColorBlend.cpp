// QelZColorBlend: tables, state, copies and the stored record.
#include "qelz/colour/QelZColorBlend.h"

#include <cmath>
#include <cstring>

#include "qelz/io/QelZFileFormat.h"
#include "qelz/runtime/QelZSpeed.h"

namespace {

inline int32_t Clamp255(int32_t v) noexcept { return v < 0 ? 0 : (v > 255 ? 255 : v); }
inline int32_t Clamp255(int64_t v) noexcept { return int32_t(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// The 256 bytes a range is stored as: its bytes, or 255 everywhere for no range.
void PutRange(uint8_t* out, const QelZLookUpTable& range) noexcept {
    if (range.GetLength() >= 256)
        std::memcpy(out, range.GetData(), 256);
    else
        std::memset(out, 255, 256);
}

// A range given as 256 bytes that limit something; null and all-255 tables limit nothing.
bool IsRange(const uint8_t* range) noexcept {
    if (!range) return false;
    for (int32_t i = 0; i < 256; ++i)
        if (range[i] != 255) return true;
    return false;
}

// The table keeps a range as its own bytes, or holds nothing for no range.
bool KeepRange(QelZLookUpTable& table, const uint8_t* range) {
    if (!IsRange(range)) {
        table.DeleteTable();
        return true;
    }
    if (!table.Init(256)) return false;
    std::memcpy(table.GetData(), range, 256);
    return true;
}

// to borrows from when both own equal bytes.
void ShareIfEqual(QelZLookUpTable& to, const QelZLookUpTable& from) {
    if (&to != &from && to.IsOwning() && from.IsOwning() && to.Equal(from)) to.Handle(from);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Skin curves

void MakeUpTblV(int32_t* table, int32_t pivot, int32_t shape, int32_t offset) {
    if (!table) return;
    // Below -50 the exponent would turn negative and the first entry come from an infinite
    // power of 0.
    if (shape < -50) shape = -50;
    const int64_t n = Clamp255(int64_t(pivot) + offset);
    const double e = shape / 50.0 + 1.0;
    for (int64_t i = 0; i < n; ++i)
        table[i] = Clamp255(offset + int64_t(std::pow(double(i) / double(n), e) * double(n)));
    if (n < 255) {
        const int64_t x = 255 - n;
        for (int64_t j = 0; j < x; ++j)
            table[255 - j] = Clamp255(offset + 255 - int64_t(std::pow(double(j) / double(x), e) * double(x)));
    }
    table[n] = Clamp255(offset + n);
}

void MakeUpTblS(int32_t* table, int32_t pivot, int32_t shape) { MakeUpTblV(table, pivot, shape, shape); }

// ---------------------------------------------------------------------------------------------
// Formulas and tables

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
    if ((mode & kSkinBit) || table.GetLength() != kChannelTableBytes) return;
    uint8_t* t = table.GetData();
    for (int32_t c = 0; c < 256; ++c) {
        const int32_t f = dstRange ? dstRange[c] : 255;
        for (int32_t a = 0; a < 256; ++a) {
            const int32_t o = Formula(mode, a, c);
            t[c * 256 + a] = uint8_t(Clamp255((f * o + (255 - f) * c) / 255));
        }
    }
}

void QelZColorBlend::TableOptimize() {
    for (int32_t i = 0; i < 3; ++i) {
        if (m_LUT[i].IsBorrowing() || m_LUT[i].IsEmpty()) continue;
        for (int32_t j = i + 1; j < 3; ++j)
            if (!m_LUT[j].IsBorrowing() && m_LUT[i].Equal(m_LUT[j])) m_LUT[j].Handle(m_LUT[i]);
    }
}

bool QelZColorBlend::MakeDefaultAlpha() {
    if (!m_AlphaLUT.IsEmpty()) return true;
    if (!m_AlphaLUT.CreateTable(kAlphaTableBytes)) return false;
    uint32_t w[256];
    for (uint32_t i = 0; i < 256; ++i) w[i] = i * kWeightStep;
    std::memcpy(m_AlphaLUT.GetData(), w, sizeof w);
    return true;
}

bool QelZColorBlend::Init(uint32_t mode) {
    m_nMode = mode;
    if (mode == kKindMix) return true;
    if (!m_LUT[0].Init(kChannelTableBytes)) return false;
    m_LUT[1].Handle(m_LUT[0]);
    m_LUT[2].Handle(m_LUT[0]);
    if (!m_SrcRange[0].Init(256)) return false;
    std::memset(m_SrcRange[0].GetData(), 255, 256);
    for (int32_t k = 1; k < 3; ++k) {
        m_SrcRange[k].Handle(m_SrcRange[0]);
        m_DstRange[k].Handle(m_SrcRange[0]);
    }
    SetTable(m_LUT[0], mode, nullptr, nullptr);
    if (!MakeDefaultAlpha()) return false;
    if (m_nSkinWhiteness != 0) {
        m_nSkinWhiteness = 0;
        MakeUpTblS(m_SaturationCurve, 82, 0);
        MakeUpTblV(m_ValueCurve, 160, 0, 0);
    }
    return true;
}

bool QelZColorBlend::InitIndividualRange(uint32_t mode, const uint8_t* src0, const uint8_t* src1,
                                         const uint8_t* src2, const uint8_t* dst0, const uint8_t* dst1,
                                         const uint8_t* dst2) {
    m_nMode = mode;
    if (mode & kSkinBit) return false;
    // The ranges are copied first: a caller may pass this blender's own range bytes, which the
    // steps below replace.
    uint8_t copies[6][256];
    const uint8_t* given[6] = {src0, src1, src2, dst0, dst1, dst2};
    for (int32_t r = 0; r < 6; ++r) {
        if (!given[r]) continue;
        std::memcpy(copies[r], given[r], 256);
        given[r] = copies[r];
    }
    for (int32_t k = 0; k < 3; ++k) {
        if (!KeepRange(m_SrcRange[k], given[k]) || !KeepRange(m_DstRange[k], given[3 + k])) return false;
    }
    // Equal ranges share one copy: destination ranges borrow equal source ranges, then each kind
    // among itself.
    for (int32_t i = 0; i < 3; ++i)
        for (int32_t j = 0; j < 3; ++j) ShareIfEqual(m_DstRange[j], m_SrcRange[i]);
    for (int32_t i = 0; i < 3; ++i)
        for (int32_t j = i + 1; j < 3; ++j) ShareIfEqual(m_SrcRange[j], m_SrcRange[i]);
    for (int32_t i = 0; i < 3; ++i)
        for (int32_t j = i + 1; j < 3; ++j) ShareIfEqual(m_DstRange[j], m_DstRange[i]);

    // A table depends on the mode and the destination range only: a channel whose destination
    // range equals an earlier channel's borrows that channel's table instead of building one.
    // Owned tables of the right size are rebuilt in place, so tables borrowing them follow.
    for (int32_t k = 0; k < 3; ++k) {
        int32_t same = -1;
        for (int32_t j = 0; j < k && same < 0; ++j) {
            const bool bothNone = m_DstRange[k].IsEmpty() && m_DstRange[j].IsEmpty();
            if (bothNone || m_DstRange[k].Equal(m_DstRange[j])) same = j;
        }
        if (same >= 0) {
            m_LUT[k].Handle(m_LUT[same]);
            continue;
        }
        if (!m_LUT[k].Init(kChannelTableBytes)) return false;
        SetTable(m_LUT[k], mode, m_SrcRange[k].GetData(), m_DstRange[k].GetData());
    }
    TableOptimize();
    return MakeDefaultAlpha();
}

// ---------------------------------------------------------------------------------------------
// Alpha, replaced and trimming tables

bool QelZColorBlend::InitAlphaLUT(uint8_t opacity) { return InitAlphaLUT(0u, 0, opacity); }

bool QelZColorBlend::InitAlphaLUT(uint32_t kind, uint8_t threshold, uint8_t opacity) {
    if (kind > 1) return false;
    // A table of its own of 256 entries: one borrowed from elsewhere is not written through.
    if (!m_AlphaLUT.Init(kAlphaTableBytes)) return false;
    uint32_t w[256];
    for (uint32_t i = 0; i < 256; ++i) {
        if (kind == 0)
            w[i] = (i * opacity / 255) * kWeightStep;
        else
            w[i] = i > threshold ? opacity * kWeightStep : 0;
    }
    std::memcpy(m_AlphaLUT.GetData(), w, sizeof w);
    return true;
}

bool QelZColorBlend::InitAlphaLUT(const QelZLookUpTable* table) {
    if (!table || table->GetLength() != kAlphaTableBytes) return false;
    return m_AlphaLUT.Copy(*table);
}

bool QelZColorBlend::SetLUT(const QelZLookUpTable* table, int32_t index) {
    if (!table || uint32_t(index) > 3) return false;
    const uint32_t expected = index == 3 ? kAlphaTableBytes : kChannelTableBytes;
    if (table->GetLength() != expected) return false;
    const bool ok = (index == 3 ? m_AlphaLUT : m_LUT[index]).Copy(*table);
    TableOptimize();
    return ok;
}

bool QelZColorBlend::SetTrimmingLUT(const QelZLookUpTable& table) {
    if (table.GetLength() != 256) return false;
    return m_TrimmingLUT.Copy(table);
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

bool QelZColorBlend::CanBlendZoom() const noexcept {
    const uint32_t kind = m_nMode & 0xF000;
    return !(m_nMode & kSkinBit) && (kind == kKindClipWarning || kind == kKindDisplayCopy);
}

// ---------------------------------------------------------------------------------------------
// Skin whiteness, dissolve seed, copies

int16_t QelZColorBlend::SetSkinWhiteness(int32_t whiteness) {
    if (whiteness == m_nSkinWhiteness) return 0;
    m_nSkinWhiteness = whiteness;
    // The skin adjustment converts through the HSV tables.
    QelZSpeed::Init();
    MakeUpTblS(m_SaturationCurve, 82, whiteness);
    // -whiteness, kept representable: beyond +-1000 every entry saturates anyway.
    const int64_t offset = -int64_t(whiteness);
    MakeUpTblV(m_ValueCurve, 160, 0, int32_t(offset < -1000 ? -1000 : offset > 1000 ? 1000 : offset));
    return 0;
}

void QelZColorBlend::SetDissolveSeed(uint32_t seed) noexcept {
    m_nDissolveSeed = seed;
    m_nSinglePixelDraws.store(0, std::memory_order_relaxed);
}

uint32_t QelZColorBlend::DissolveDraw(uint32_t seed, int32_t x, int32_t y) noexcept {
    // A counter-based generator: the mixing steps of SplitMix64 over the seed and the position,
    // so that a draw needs no state and every thread draws what any other would.
    uint64_t z = (uint64_t(seed) << 32 | uint32_t(y)) * 0x9E3779B97F4A7C15ull ^ uint64_t(uint32_t(x));
    z += 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    return uint32_t(z >> 33);
}

void QelZColorBlend::Copy(const QelZColorBlend& other) {
    if (&other == this) return;
    Init(other.m_nMode);
    m_LUT[0].Copy(other.m_LUT[0]);
    m_AlphaLUT.Copy(other.m_AlphaLUT);
    for (int32_t k = 1; k < 3; ++k) {
        const QelZLookUpTable& o = other.m_LUT[k];
        if (o.IsBorrowing() && o.GetData() == other.m_LUT[0].GetData() && m_LUT[k].Handle(m_LUT[0])) continue;
        m_LUT[k].Copy(o);
    }
    m_nSkinWhiteness = other.m_nSkinWhiteness;
    std::memcpy(m_SaturationCurve, other.m_SaturationCurve, sizeof m_SaturationCurve);
    std::memcpy(m_ValueCurve, other.m_ValueCurve, sizeof m_ValueCurve);
    std::memcpy(m_OverThreshold, other.m_OverThreshold, sizeof m_OverThreshold);
    m_OverColor = other.m_OverColor;
    m_UnderColor = other.m_UnderColor;
    m_UnderThreshold = other.m_UnderThreshold;
    m_SecondaryWarning = other.m_SecondaryWarning;
    m_OverTest = other.m_OverTest;
    m_UnderTest = other.m_UnderTest;
    m_OverTestAnyChannel = other.m_OverTestAnyChannel;
    m_UnderTestAnyChannel = other.m_UnderTestAnyChannel;
    m_BandTest = other.m_BandTest;
    std::memcpy(m_BandLower, other.m_BandLower, sizeof m_BandLower);
    std::memcpy(m_BandUpper, other.m_BandUpper, sizeof m_BandUpper);
    m_BandColor = other.m_BandColor;
    std::memcpy(m_TrimmingRect, other.m_TrimmingRect, sizeof m_TrimmingRect);
    m_TrimmingLUT.Copy(other.m_TrimmingLUT);
    SetDissolveSeed(other.m_nDissolveSeed);
}

// ---------------------------------------------------------------------------------------------
// Stored record

int16_t QelZColorBlend::WriteTo(QelZFileFormat* file) const {
    if (!file) return QelZFileFormat::kErrWrite;
    uint8_t record[kRecordBytes];
    std::memcpy(record, &m_nMode, 4);
    uint8_t* p = record + 4;
    for (int32_t k = 0; k < 3; ++k, p += 512) {
        PutRange(p, m_SrcRange[k]);
        PutRange(p + 256, m_DstRange[k]);
    }
    return file->Write(record, kRecordBytes);
}

int16_t QelZColorBlend::ReadFrom(QelZFileFormat* file) {
    if (!file) return -1;
    uint8_t record[kRecordBytes];
    // A short or failed read leaves the blender as it was.
    if (file->Read(record, kRecordBytes) != 0) return -1;
    uint32_t mode;
    std::memcpy(&mode, record, 4);
    if (file->IsNeedLBConv()) mode = __builtin_bswap32(mode);
    if (mode & kSkinBit) return -1;
    const uint8_t* r = record + 4;
    return InitIndividualRange(mode, r, r + 512, r + 1024, r + 256, r + 768, r + 1280) ? 0 : -1;
}
