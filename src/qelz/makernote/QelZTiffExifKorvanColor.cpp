// The Korvan reader's colour data: the stored and fixed colour matrices, the filter-effect
// weights, the finishing modes' parameter sets and fine colour control, the tone tables (plain,
// vivid, and the two scrambled containers), and the colour-profile steps at the end of Read.
#include <atomic>
#include <cstring>

#include "qelz/curve/QelZCnvPolyLine.h"
#include "qelz/makernote/QelZTiffExifKorvan.h"
#include "qelz/makernote/QelZTiffExifKorvanTags.h"
#include "qelz/makernote/QelZTiffExifMamiya.h"

using namespace korvan_tags;

namespace {

enum : uint16_t {
    kTagColorMatrixSRGB = 515,
    kTagColorMatrixAdobe = 516,
    kTagModeParameter = 538,
    kTagColorMatrixList = 539,
    kTagS2AdobeFactor = 540,
    kTagCCD2SFactor = 541,
    kTagFineColorControl = 547,
    kTagToneTbl = 1026,
    kTagToneTblVivid = 1027,
    kTagCompressToneTbl = 1028,
    kTagShadowCorrectFact = 1030,
};

constexpr _QELZMATRIX3 FromRows(double a, double b, double c, double d, double e, double f, double g, double h,
                                double i) {
    return _QELZMATRIX3{{{a, d, g}, {b, e, h}, {c, f, i}}};
}

// Nine stored words (from the last element to the first, column by column) over 8192.
template <class Word>
void StoredLayout(_QELZMATRIX3* m, Word word) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) m->At(r, c) = word(8 - (3 * c + r)) / 8192.0;
}

// Tags 515 and 516 as SSHORT with nine values or more.
bool StoredMatrix(const QelZTiffExifIFD& note, uint16_t tag, _QELZMATRIX3* m) {
    QelZBuffer<int16_t> v;
    if (!SShorts(note, tag, 9, &v)) return false;
    StoredLayout(m, [&](int k) { return double(v[k]); });
    return true;
}

std::atomic<QelZTiffExifKorvan::ToneUnscrambleFunc> g_Unscramble{nullptr};

}  // namespace

const _QELZMATRIX3 QelZTiffExifKorvan::s_AdobeFactorMatrix =
    FromRows(0.958984, 0, 0, 0.0408936, 1, 0.284912, 0, 0, 0.714966);
const _QELZMATRIX3 QelZTiffExifKorvan::s_DefaultCCD2SMatrix =
    FromRows(1.38218706927127, -0.104423588313069, -0.0116847760395819, -0.385887024745702, 1.30709443120072,
             -0.216960226261646, 0.003699955474433, -0.202670842887647, 1.22864500230123);

// The Mamiya reader's built-in matrix is this note's default sRGB matrix too.
const _QELZMATRIX3& QelZTiffExifKorvan::GetDefaultSRGBMatrix() { return QelZTiffExifMamiya::s_DefaultColorMatrix; }

// ---------------------------------------------------------------------------------------------
// Colour matrices

int16_t QelZTiffExifKorvan::SetMatFromUNDEFINED(_QELZMATRIX3* matrix, const QelZBuffer<uint8_t>& bytes,
                                                int32_t offset) const {
    if (!matrix || offset < 0 || int64_t(offset) + 18 > bytes.GetCount()) return -1;
    const uint8_t* p = bytes.GetData() + offset;
    StoredLayout(matrix, [&](int k) { return double(S16(p + 2 * k)); });
    return 0;
}

int16_t QelZTiffExifKorvan::GetColorMatrix(_QELZMATRIX3* sRGBMatrix, _QELZMATRIX3* adobeMatrix) const {
    _QELZMATRIX3 s, a;
    if (!StoredMatrix(m_MakerNoteIFD, kTagColorMatrixSRGB, &s) || !StoredMatrix(m_MakerNoteIFD, kTagColorMatrixAdobe, &a)) {
        s = GetDefaultSRGBMatrix();
        a = QelZMatrix3(s).Mul(s_AdobeFactorMatrix);
    }
    if (sRGBMatrix) *sRGBMatrix = s;
    if (adobeMatrix) *adobeMatrix = a;
    return 0;
}

namespace {
// The user's matrix; *converted tells whether the tag had the nine values that fill it.
int16_t UserSelect(const QelZTiffExifKorvan& r, const QelZTiffExifIFD& note, _QELZMATRIX3* matrix, bool* converted) {
    *converted = false;
    int32_t space = 0;
    if (r.SearchMakerNoteSingleValue(&space, 0, QelZTiffExifKorvan::kTagColorSpaceUserSelect) != 0) return -1;
    if (space != 0 && space != 1) return -1;
    const uint16_t tag = space == 0 ? kTagColorMatrixSRGB : kTagColorMatrixAdobe;
    if (!note.SearchConstTagPtr(tag)) return -1;
    _QELZMATRIX3 m;
    if (StoredMatrix(note, tag, &m)) {
        if (matrix) *matrix = m;
        *converted = true;
    }
    return 0;
}
}  // namespace

int16_t QelZTiffExifKorvan::GetColorMatrixUserSelect(_QELZMATRIX3* matrix) const {
    bool converted = false;
    return UserSelect(*this, m_MakerNoteIFD, matrix, &converted);
}

int16_t QelZTiffExifKorvan::GetColorMatrixList(uint32_t* count, QelZBuffer<QelZMatrix3>& list) const {
    QelZBuffer<uint8_t> v;
    if (!count || !Undefined(m_MakerNoteIFD, kTagColorMatrixList, 22, &v)) return -1;
    const uint32_t n = U32(v.GetData());
    // A count beyond the tag's matrices is refused.
    if (n > uint32_t((v.GetCount() - 4) / 18)) return -1;
    *count = n;
    if (!list.New(int32_t(n))) return 0;
    for (int32_t i = 0; i < int32_t(n); ++i) SetMatFromUNDEFINED(&list[i], v, 4 + 18 * i);
    return 0;
}

int16_t QelZTiffExifKorvan::GetS2AdobeFactor(QelZMatrix3* matrix) const {
    QelZBuffer<uint8_t> v;
    if (!matrix || !Undefined(m_MakerNoteIFD, kTagS2AdobeFactor, 18, &v)) return -1;
    return SetMatFromUNDEFINED(matrix, v, 0);
}

int16_t QelZTiffExifKorvan::GetCCD2SFactor(QelZMatrix3* matrix) const {
    if (!matrix) return -1;
    _KVR_KB_MODEL_NUMBER body = KVR_BODY_NONE;
    GetKBModelNumber(&body);
    if (!IsTargetModel(body) || body == KVR_BODY_01) {
        *matrix = QelZMatrix3(s_DefaultCCD2SMatrix);
        return 0;
    }
    QelZBuffer<uint8_t> v;
    if (!Undefined(m_MakerNoteIFD, kTagCCD2SFactor, 18, &v)) return -1;
    return SetMatFromUNDEFINED(matrix, v, 0);
}

int16_t QelZTiffExifKorvan::GetFilterEffectMat(_KVR_KB_MODEL_NUMBER, _KVR_FILTER_EFFECT effect, QelZMatrix3* matrix) {
    static const double kWeights[9][3] = {
        {0.11328125, 0.5859375, 0.30078125}, {0.07421875, 0.76171875, 0.1640625}, {0.078125, 0.57421875, 0.34765625},
        {0.0546875, 0.23828125, 0.70703125}, {0.08203125, 0.09375, 0.82421875},   {0.19140625, 0.2265625, 0.58203125},
        {0.828125, 0.27734375, -0.10546875}, {0.54296875, 0.515625, -0.05859375}, {-0.70703125, 0.9296875, 0.77734375},
    };
    if (!matrix) return -1;
    *matrix = QelZMatrix3();
    if (effect < 0 || effect > 8) return 0;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) matrix->At(r, c) = kWeights[effect][r];
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Mode parameters and fine colour control

int16_t QelZTiffExifKorvan::GetModeParam(QelZBuffer<_KVR_MODEPRM_SET>* sets) const {
    QelZBuffer<uint8_t> v;
    if (!sets || !Undefined(m_MakerNoteIFD, kTagModeParameter, 2, &v)) return -1;
    const uint8_t* b = v.GetData();
    const int64_t length = v.GetCount();
    const int32_t k = S16(b);
    if (k <= 0 || 2 * int64_t(k) + 4 > length) return -1;
    const int32_t m = S16(b + 2 * k + 2);
    // The sets must lie within the tag.
    if (m <= 0 || 2 * int64_t(k) + 4 + 2 * int64_t(m) * (k + 1) > length) return -1;
    if (!sets->New(m)) return -1;
    for (int32_t j = 0; j < m; ++j) {
        const uint8_t* set = b + 2 * k + 4 + int64_t(j) * 2 * (k + 1);
        _KVR_MODEPRM_SET& s = (*sets)[j];
        s = _KVR_MODEPRM_SET{S16(set), 0, 0, 0, -1, -1, -1, -1, -1, 0, 0, 0, 0};
        for (int32_t i = 0; i < k; ++i) {
            const int16_t value = S16(set + 2 + 2 * i);
            switch (S16(b + 2 + 2 * i)) {
                case 1: s.m_sPrm1 = value; break;
                case 2: s.m_sPrm2 = value; break;
                case 3: s.m_sPrm3 = value; break;
                case 4: s.m_sPrm4 = value; break;
                case 5: s.m_sPrm5 = value; break;
                case 6: s.m_sPrm6 = value; break;
                case 7: s.m_sPrm7 = value; break;
                case 8: s.m_sPrm8 = value; break;
                case 9: s.m_sPrm9 = value; break;
                case 10: s.m_sPrm10 = value; break;
                case 128: s.m_sMatrixNo = value; break;
                case 129: s.m_sPrm129 = value; break;
                default: break;
            }
        }
    }
    return 0;
}

int16_t QelZTiffExifKorvan::GetMatOfModePrmNo(const QelZBuffer<_KVR_MODEPRM_SET>& sets, _KVR_MODEPRM_NO modeNo,
                                              const QelZBuffer<QelZMatrix3>& matrices, QelZMatrix3* matrix,
                                              int32_t* index) {
    if (!matrix || !index || sets.GetCount() <= 0) return -1;
    for (int32_t i = 0; i < sets.GetCount(); ++i) {
        const _KVR_MODEPRM_SET& s = sets[i];
        if (s.m_sModeNo == modeNo && s.m_sMatrixNo >= 0 && s.m_sMatrixNo < matrices.GetCount()) {
            *matrix = matrices[s.m_sMatrixNo];
            *index = i;
            return 0;
        }
    }
    return -1;
}

int16_t QelZTiffExifKorvan::GetFineColorControl(int32_t index, QelZBuffer<_QELZVECTOR3>* source,
                                                QelZBuffer<_QELZVECTOR3>* destination) const {
    QelZBuffer<uint8_t> v;
    if (index < 0 || !source || !destination || !Undefined(m_MakerNoteIFD, kTagFineColorControl, 16, &v)) return -1;
    const uint8_t* b = v.GetData();
    const int64_t length = v.GetCount();
    const int32_t d = S16(b);
    if (d <= 0 || index >= d) return -1;
    int32_t n = S16(b + 2);
    if (n <= 0 || 4 + 12 * int64_t(n) > length) return -1;
    int64_t e = 4, p = 4 + 12 * int64_t(n);
    for (int32_t i = 0;; ++i) {
        if (i == index) {
            if (!source->New(n) || !destination->New(n)) return -1;
            for (int32_t j = 0; j < n; ++j) {
                const uint8_t* w = b + e + 12 * j;
                (*source)[j] = _QELZVECTOR3{S16(w + 2) / 256.0, S16(w + 4) / 256.0, S16(w) / 256.0};
                (*destination)[j] = _QELZVECTOR3{S16(w + 8) / 256.0, S16(w + 10) / 256.0, S16(w + 6) / 256.0};
            }
            return 0;
        }
        // The next set's count and entries must lie within the tag: a tag that ends before the
        // requested set is refused.
        if (p + 2 > length) return -1;
        n = S16(b + p);
        if (n <= 0) return -1;
        e = p + 2;
        p = e + 12 * int64_t(n);
        if (p > length) return -1;
    }
}

// ---------------------------------------------------------------------------------------------
// Tone tables

void QelZTiffExifKorvan::SetToneUnscrambler(ToneUnscrambleFunc unscramble) {
    g_Unscramble.store(unscramble, std::memory_order_release);
}

int16_t QelZTiffExifKorvan::GetToneTbl(uint8_t* table) const {
    QelZBuffer<uint8_t> v;
    if (!table || !Bytes(m_MakerNoteIFD, kTagToneTbl, TD::TYPE_BYTE, kToneEntries, &v)) return -1;
    std::memcpy(table, v.GetData(), kToneEntries);
    return 0;
}

int16_t QelZTiffExifKorvan::GetToneTblVivid(uint32_t* count, QelZBuffer<QelZBuffer<uint8_t> >& tables) const {
    QelZBuffer<uint8_t> v;
    if (!count || !Undefined(m_MakerNoteIFD, kTagToneTblVivid, 8, &v)) return -1;
    const uint32_t s = U32(v.GetData()), t = U32(v.GetData() + 4);
    *count = t;
    if (s == 0 || t == 0) return 0;
    if (uint64_t(s) * t + 8 != uint64_t(v.GetCount())) return -1;
    if (!tables.New(int32_t(t))) return -1;
    for (uint32_t i = 0; i < t; ++i) {
        if (!tables[int32_t(i)].New(int32_t(s))) return -1;
        std::memcpy(tables[int32_t(i)].GetData(), v.GetData() + 8 + uint64_t(i) * s, s);
    }
    return 0;
}

namespace {

enum class Record { kDecoded, kNotDecoded, kEnd, kFault };

// One record of a scrambled container at p (room checked by the caller for its first 16
// bytes): its payload unscrambled into table. tone: tag 1028 (form code), else tag 1030 (size).
Record DecodeRecord(uint16_t tag, const uint8_t* r, int64_t room, QelZBuffer<uint8_t>& table, int32_t* value,
                    int64_t* advance, QelZTiffExifKorvan::ToneUnscrambleFunc unscramble) {
    const bool tone = tag == kTagCompressToneTbl;
    const int16_t code = S16(r + 4);
    if (tone && code <= 0) return Record::kEnd;
    if (tone && code != 4096 && code != 512) {
        *advance = 6;  // an unknown form is stepped over by its first six bytes only
        return Record::kNotDecoded;
    }
    if (room < 16) return Record::kEnd;
    const int32_t w = S16(r + 6);
    if (w < 0 || 16 + 4 * int64_t(w) > room) return Record::kEnd;
    *advance = 16 + 4 * int64_t(w);
    const int32_t tableBytes = tone ? QelZTiffExifKorvan::kToneEntries : code;
    // A payload larger than its table would be written past it.
    if (tone && code == 4096 && w > 1024) return Record::kFault;
    if (!tone && (code <= 0 || 4 * int64_t(w) > code)) return code <= 0 ? Record::kNotDecoded : Record::kFault;
    if (tone && code == 4096 && w != 1024) return Record::kNotDecoded;
    if (tone && code == 512 && w != 256) return Record::kNotDecoded;

    QelZBuffer<uint32_t> words(w);
    if (w > 0 && !words.GetData()) return Record::kNotDecoded;
    for (int32_t i = 0; i < w; ++i) words[i] = U32(r + 16 + 4 * i);
    if (unscramble(tag, U32(r + 8), U32(r + 12), words.GetData(), w) != 0) return Record::kNotDecoded;
    if (!table.New(tableBytes)) return Record::kNotDecoded;
    uint8_t* out = table.GetData();
    std::memset(out, 0, size_t(tableBytes));
    if (tone && code == 512) {
        // Pairs of a signed level (upper half) and a run length (lower half).
        int32_t at = 0;
        for (int32_t i = 0; i < w; ++i) {
            const int32_t run = int32_t(words[i] & 0xFFFF);
            if (run > tableBytes - at) return Record::kFault;
            std::memset(out + at, uint8_t(words[i] >> 16), size_t(run));
            at += run;
        }
    } else {
        for (int32_t i = 0; i < w; ++i) {
            out[4 * i] = uint8_t(words[i] >> 24);
            out[4 * i + 1] = uint8_t(words[i] >> 16);
            out[4 * i + 2] = uint8_t(words[i] >> 8);
            out[4 * i + 3] = uint8_t(words[i]);
        }
        if (!tone && 4 * w != code) return Record::kNotDecoded;
    }
    *value = code;
    return Record::kDecoded;
}

int16_t ScrambledTables(const QelZTiffExifIFD& note, uint16_t tag, int32_t* value,
                        QelZBuffer<QelZBuffer<uint8_t> >& tables) {
    const QelZTiffExifKorvan::ToneUnscrambleFunc unscramble = g_Unscramble.load(std::memory_order_acquire);
    QelZBuffer<uint8_t> v;
    if (!value || !unscramble || !Undefined(note, tag, 6, &v)) return -1;
    const uint8_t* b = v.GetData();
    const int64_t length = v.GetCount();
    const int32_t n = S16(b);
    if (n <= 0 || (tag == kTagCompressToneTbl && n >= length) || 2 * int64_t(n) + 2 > length) return -1;
    int64_t sum = 0;
    for (int32_t i = 0; i < n; ++i) {
        const int16_t size = S16(b + 2 + 2 * i);
        if (size < 0) return -1;
        sum += size;
    }
    if (2 * int64_t(n) + 2 + sum > length) return -1;
    if (!tables.New(n)) return -1;

    int64_t p = 2 * int64_t(n) + 2;
    bool lastDecoded = false;
    for (int32_t i = 0; i < n && p + 6 <= length; ++i) {
        int64_t advance = 0;
        int32_t decodedValue = 0;
        const Record r = DecodeRecord(tag, b + p, length - p, tables[i], &decodedValue, &advance, unscramble);
        if (r == Record::kFault) return -1;
        if (r == Record::kEnd) break;
        if (r == Record::kDecoded) *value = decodedValue;
        if (i == n - 1) lastDecoded = r == Record::kDecoded;
        p += advance;
    }
    return lastDecoded ? 0 : -1;
}

}  // namespace

int16_t QelZTiffExifKorvan::GetCompressToneTbl(int32_t* form, QelZBuffer<QelZBuffer<uint8_t> >& tables) const {
    return ScrambledTables(m_MakerNoteIFD, kTagCompressToneTbl, form, tables);
}

int16_t QelZTiffExifKorvan::GetShadowCorrectFactTbl(int32_t* size, QelZBuffer<QelZBuffer<uint8_t> >& tables) const {
    return ScrambledTables(m_MakerNoteIFD, kTagShadowCorrectFact, size, tables);
}

// ---------------------------------------------------------------------------------------------
// Reading: the colour profile from the camera's tone table and matrix

int16_t QelZTiffExifKorvan::Read(QelZStorage* s) {
    const int16_t st = QelZTiffExifWithMakerNote::Read(s);
    if (st != 0) return st;
    uint8_t tone[kToneEntries];
    if (GetToneTbl(tone) == 0) {
        QelZBuffer<_QELZVECTOR2> points(kToneEntries);
        QelZCnvPolyLine curve;
        if (points.GetData()) {
            for (int32_t i = 0; i < kToneEntries; ++i) points[i] = _QELZVECTOR2{i / 4095.0, tone[i] / 255.0};
            if (curve.SetPoint(points.GetData(), kToneEntries, 0) == 0) {
                m_Profile.SetTone(&curve);
                m_Profile.SetGamma(1.0);
            }
        }
    }
    // Only a matrix the tag really filled goes to the profile; one without an inverse leaves
    // the profile as it was.
    _QELZMATRIX3 after;
    bool converted = false;
    if (UserSelect(*this, m_MakerNoteIFD, &after, &converted) == 0 && converted)
        m_Profile.SetFrontAfterMatrix(nullptr, &after);
    return st;
}
