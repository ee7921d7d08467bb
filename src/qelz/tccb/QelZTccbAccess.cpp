// QelZTccbAccess: set-up, copies, the container record and the filter-layer mask blends.
#include "qelz/tccb/QelZTccbAccess.h"

#include <cstring>
#include <new>

#include "qelz/io/QelZFileFormat.h"

namespace {

inline uint8_t ByteOf(uint32_t word, int32_t k) noexcept { return uint8_t(word >> (8 * k)); }

// table refers to own's bytes when other's table referred to other's, else holds a copy.
bool ShareOrCopy(QelZLookUpTable& table, const QelZLookUpTable& own, const QelZLookUpTable& otherTable,
                 const QelZLookUpTable& otherOwn) {
    if (!otherTable.IsEmpty() && otherTable.GetData() == otherOwn.GetData() && &otherTable != &otherOwn &&
        !own.IsEmpty() && table.Handle(own))
        return true;
    return table.Copy(otherTable);
}

// The 256 bytes a range table is stored as: its bytes, or 255 everywhere for no range.
void PutRange(uint8_t* out, const QelZLookUpTable* range) noexcept {
    if (range && range->GetLength() >= 256)
        std::memcpy(out, range->GetData(), 256);
    else
        std::memset(out, 255, 256);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Set-up

QelZTccbAccess::QelZTccbAccess() {
    Init(0x1001);
    InitAlphaLUT(uint8_t(255));
    SetChannelMask(kChannelMaskFull);
}

QelZTccbAccess::QelZTccbAccess(const QelZTccbAccess& other) : QelZColorBlend() {
    Init(other.GetLastMode());
    QelZLookUpTable* lut0 = GetLUTForModify(0);
    lut0->Copy(*other.GetLUT(0));
    QelZColorBlend::InitAlphaLUT(other.GetLUT(3));
    for (int32_t k = 1; k < 3; ++k) ShareOrCopy(*GetLUTForModify(k), *lut0, *other.GetLUT(k), *other.GetLUT(0));
    // The range tables come along, so that the copy stores the record the original stores.
    QelZLookUpTable* src0 = GetSrcRangeForModify(0);
    src0->Copy(*other.GetSrcRange(0));
    for (int32_t k = 1; k < 3; ++k)
        ShareOrCopy(*GetSrcRangeForModify(k), *src0, *other.GetSrcRange(k), *other.GetSrcRange(0));
    for (int32_t k = 0; k < 3; ++k)
        ShareOrCopy(*GetDstRangeForModify(k), *src0, *other.GetDstRange(k), *other.GetSrcRange(0));
    m_nChannelMask = other.m_nChannelMask;
    ShareOrCopy(m_AlphaChannelLUT, *lut0, other.m_AlphaChannelLUT, *other.GetLUT(0));
    ShareOrCopy(m_AlphaSrcRange, *src0, other.m_AlphaSrcRange, *other.GetSrcRange(0));
    ShareOrCopy(m_AlphaDstRange, *src0, other.m_AlphaDstRange, *other.GetSrcRange(0));
}

QelZTccbAccess::~QelZTccbAccess() = default;

bool QelZTccbAccess::InitAlphaLUT(uint8_t value) { return QelZColorBlend::InitAlphaLUT(value); }

bool QelZTccbAccess::InitAlphaLUT(uint32_t kind, uint8_t threshold, uint8_t value) {
    return QelZColorBlend::InitAlphaLUT(kind, threshold, value);
}

bool QelZTccbAccess::InitAlphaLUT(const QelZLookUpTable* table) { return QelZColorBlend::InitAlphaLUT(table); }

bool QelZTccbAccess::Init(uint32_t mode) {
    if (!QelZColorBlend::Init(mode)) return false;
    m_AlphaChannelLUT.Handle(*GetLUT(0));
    m_AlphaSrcRange.Handle(*GetSrcRange(0));
    m_AlphaDstRange.Handle(*GetSrcRange(0));
    // The tables just built hold no destination range; a range left from earlier would be
    // stored with them and give other tables when read back.
    if (mode != kKindMix) GetDstRangeForModify(0)->DeleteTable();
    return true;
}

bool QelZTccbAccess::InitIndividualRange(uint32_t mode, const uint8_t* src0, const uint8_t* src1,
                                         const uint8_t* src2, const uint8_t* src3, const uint8_t* dst0,
                                         const uint8_t* dst1, const uint8_t* dst2, const uint8_t* dst3) {
    if (!QelZColorBlend::InitIndividualRange(mode, src0, src1, src2, dst0, dst1, dst2)) return false;
    // Own tables first: Init may have left them referring to the blender's.
    if (m_AlphaChannelLUT.IsBorrowing()) m_AlphaChannelLUT.DeleteTable();
    if (m_AlphaSrcRange.IsBorrowing()) m_AlphaSrcRange.DeleteTable();
    if (m_AlphaDstRange.IsBorrowing()) m_AlphaDstRange.DeleteTable();
    if (!m_AlphaChannelLUT.Init(65536) || !m_AlphaSrcRange.Init(256) || !m_AlphaDstRange.Init(256)) return false;
    // A missing alpha range is stored as no range (255 everywhere), never as stale bytes.
    if (src3)
        std::memcpy(m_AlphaSrcRange.GetData(), src3, 256);
    else
        std::memset(m_AlphaSrcRange.GetData(), 255, 256);
    if (dst3)
        std::memcpy(m_AlphaDstRange.GetData(), dst3, 256);
    else
        std::memset(m_AlphaDstRange.GetData(), 255, 256);
    SetTable(m_AlphaChannelLUT, mode, m_AlphaSrcRange.GetData(), m_AlphaDstRange.GetData());
    return true;
}

uint32_t QelZTccbAccess::GetLastMode() const { return GetMode(); }

bool QelZTccbAccess::End() {
    if (!QelZColorBlend::End()) return false;
    m_AlphaChannelLUT.End();
    return true;
}

QelZTccbAccess* QelZTccbAccess::Dup() const { return new (std::nothrow) QelZTccbAccess(*this); }

void QelZTccbAccess::SetChannelMask(uint32_t mask) { m_nChannelMask = mask; }
uint32_t QelZTccbAccess::GetChannelMask() const { return m_nChannelMask; }
bool QelZTccbAccess::IsChannelMaskFull() const { return GetChannelMask() == kChannelMaskFull; }
bool QelZTccbAccess::IsChannelMaskZero() const { return GetChannelMask() == 0; }

// ---------------------------------------------------------------------------------------------
// Container record

int16_t QelZTccbAccess::WriteTo(QelZFileFormat* file) const {
    if (!file) return QelZFileFormat::kErrWrite;
    uint8_t record[kRecordBytes];
    const uint32_t head[2] = {GetLastMode(), GetChannelMask()};
    std::memcpy(record, head, sizeof head);
    uint8_t* p = record + 8;
    for (int32_t k = 0; k < 3; ++k, p += 512) {
        PutRange(p, GetSrcRange(k));
        PutRange(p + 256, GetDstRange(k));
    }
    PutRange(p, &m_AlphaSrcRange);
    PutRange(p + 256, &m_AlphaDstRange);
    return file->Write(record, sizeof record);
}

int16_t QelZTccbAccess::ReadFrom(QelZFileFormat* file) {
    if (!file) return QelZFileFormat::kErrRead;
    uint8_t record[kRecordBytes];
    if (const int16_t st = file->Read(record, sizeof record)) return st;
    uint32_t head[2];
    std::memcpy(head, record, sizeof head);
    if (file->IsNeedLBConv()) {
        head[0] = __builtin_bswap32(head[0]);
        head[1] = __builtin_bswap32(head[1]);
    }
    const uint32_t mode = head[0];
    // A record that cannot be built leaves the object as it was.
    if (mode & kSkinBit) return -1;
    const uint8_t* r = record + 8;
    if (!InitIndividualRange(mode, r, r + 512, r + 1024, r + 1536, r + 256, r + 768, r + 1280, r + 1792)) return -1;
    SetChannelMask(head[1]);
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Filter-layer mask blends

_QELZPIXEL32 QelZTccbAccess::FilterMaskBlend(const _QELZPIXEL32& filtered, const _QELZPIXEL32& base,
                                             const _QELZPIXEL32& mask, uint32_t channels) {
    const uint8_t* F = &filtered.b;
    const uint8_t* O = &base.b;
    const uint8_t* K = &mask.b;
    _QELZPIXEL32 out = base;
    uint8_t* R = &out.b;
    const uint32_t k3 = K[3];
    for (int32_t c = 0; c < 3; ++c) {
        if (!ByteOf(channels, c)) continue;
        const uint32_t t = K[c] * k3 / 255;
        R[c] = uint8_t((F[c] * t + O[c] * (255 - t)) / 255);
    }
    if (ByteOf(channels, 3)) R[3] = uint8_t((O[3] * (255 - k3) + F[3] * k3) / 255);
    return out;
}

uint8_t QelZTccbAccess::FilterMaskBlend(const _QELZPIXEL32* filtered, _QELZPIXEL32* base, const _QELZPIXEL32* mask,
                                        int32_t count, uint32_t channels) {
    if (count < 1 || !filtered || !base || !mask) return 0;
    for (int32_t i = 0; i < count; ++i) base[i] = FilterMaskBlend(filtered[i], base[i], mask[i], channels);
    return 1;
}

bool QelZTccbAccess::IsEffectiveMaskBlend(const _QELZPIXEL32& mask, uint32_t channels) {
    const uint32_t k3 = mask.a;
    if (k3 == 0) return false;
    if (ByteOf(channels, 3)) return true;
    const uint8_t* K = &mask.b;
    for (int32_t c = 0; c < 3; ++c)
        if (ByteOf(channels, c) && K[c] * k3 >= 255) return true;
    return false;
}

bool QelZTccbAccess::IsEffectiveMaskBlend(const _QELZPIXEL32* mask, int32_t count, uint32_t channels) {
    if (count < 1) return true;
    if (!mask) return false;
    for (int32_t i = 0; i < count; ++i)
        if (!IsEffectiveMaskBlend(mask[i], channels)) return false;
    return true;
}
