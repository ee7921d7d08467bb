#include "qelz/makernote/QelZTiffExifMamiya.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <utility>

#include "qelz/geometry/QelZRect.h"
#include "qelz/exif/QelZTiffExifTagStringTbl.h"
#include "qelz/makernote/QelZMakerNoteStream.h"
#include "qelz/rawcodec/QelZPixelDefects.h"
#include "qelz/runtime/QelZString.h"

using TD = QelZTiffExifTypeDefine;
using namespace qelz_makernote;

namespace {

const TD::_TAG_STRING_TBL kMamiyaTagStringTbl[] = {
    {129, "ProfileDescription"}, {130, "RedColorant"},     {131, "GreenColorant"},    {132, "BlueColorant"},
    {133, "RedTRC"},             {134, "GreenTRC"},        {135, "BlueTRC"},          {136, "MediaWhitePoint"},
    {137, "Copyright"},          {144, "ExposureMode"},    {145, "RereaseMode"},      {146, "FocusMode"},
    {147, "Bracket"},            {148, "MirrorUp"},        {149, "ISO"},              {152, "QualityImage"},
    {153, "ColorSpace"},         {157, "OptLowpass"},      {151, "LenzData"},         {155, "BKLevelLinear"},
    {156, "WTLevelLinear"},      {158, "ImageTrans"},      {159, "PowerClass"},       {160, "ContinuNumber"},
    {161, "NoiseReduction"},     {162, "WhiteBalanceSet"}, {163, "WhiteBalanceFine"}, {164, "ColorSet"},
    {165, "ToneSet"},            {167, "Sharpness"},       {175, "OmissionPixel"},    {168, "ThumbOrientation"},
    {169, "IndexNumber"},        {170, "CCDNumber"},       {171, "SerialNumber"},     {172, "CameraFirmwareNo"},
    {173, "FirmwareNo"},         {174, "Reserved"},        {176, "ExtColorSet"},      {177, "ExtToneSet"},
    {178, "WBCalcData"},         {0, ""},
};

// A matrix from its rows.
constexpr _QELZMATRIX3 FromRows(double a, double b, double c, double d, double e, double f, double g, double h,
                                double i) {
    return _QELZMATRIX3{{{a, d, g}, {b, e, h}, {c, f, i}}};
}

inline uint16_t Be16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }

// A word of a defect list: as it lies in memory, or read from its bytes big-endian.
inline uint16_t Word(const uint16_t* p, uint8_t big) {
    if (!big) return *p;
    return Be16(reinterpret_cast<const uint8_t*>(p));
}

}  // namespace

const _QELZMATRIX3 QelZTiffExifMamiya::s_DefaultColorMatrix =
    FromRows(1.2976, -0.1125, -0.0202, -0.1976, 1.2135, -0.7581, -0.0999, -0.101, 1.7783);
const _QELZMATRIX3 QelZTiffExifMamiya::s_UnitColorMatrix = FromRows(1, 0, 0, 0, 1, 0, 0, 0, 1);

QelZTiffExifMamiya::QelZTiffExifMamiya() = default;

QelZTiffExifMamiya::QelZTiffExifMamiya(const QelZTiffExif& plain) : QelZTiffExifWithMakerNote(plain) {}

QelZTiffExifMamiya::QelZTiffExifMamiya(const QelZTiffExifMamiya& src)
    : QelZTiffExifWithMakerNote(src), m_MakerNoteICCIFD(src.m_MakerNoteICCIFD) {}

QelZTiffExifMamiya::~QelZTiffExifMamiya() = default;

QelZTiffExifMamiya& QelZTiffExifMamiya::operator=(const QelZTiffExifMamiya& src) {
    if (this == &src) return *this;
    QelZTiffExifIFD icc(src.m_MakerNoteICCIFD);
    QelZTiffExifWithMakerNote::operator=(src);
    m_MakerNoteICCIFD = icc;
    return *this;
}

QelZTiffExif* QelZTiffExifMamiya::Dup() const {
    try {
        return new QelZTiffExifMamiya(*this);
    } catch (...) {
        return nullptr;
    }
}

int32_t QelZTiffExifMamiya::GetObjectType() const { return 40; }

const TD::_TAG_STRING_TBL* QelZTiffExifMamiya::GetOwnTagDumpStringTbl() { return kMamiyaTagStringTbl; }

// ---------------------------------------------------------------------------------------------
// Hooks

int32_t QelZTiffExifMamiya::JudgeMakerNoteHeader(const void*, int32_t) { return 0; }

int32_t QelZTiffExifMamiya::GetMakerNoteHeaderBytes() const { return 0; }

int16_t QelZTiffExifMamiya::MakeMakerNoteHeader(void*) const { return 0; }

int16_t QelZTiffExifMamiya::SetMakerNoteTagDumpStringTbl(const TD::_TAG_STRING_TBL* table) {
    m_pMakerNoteTagDumpStringTbl = table ? table : kMamiyaTagStringTbl;
    return 0;
}

const TD::_TAG_STRING_TBL* QelZTiffExifMamiya::GetMakerNoteTagDumpStringTbl() const {
    return m_pMakerNoteTagDumpStringTbl;
}

// ---------------------------------------------------------------------------------------------
// Reading

int16_t QelZTiffExifMamiya::Read(QelZStorage* s) {
    const int16_t st = QelZTiffExif::Read(s);
    if (st != 0) return st;
    if (ReadNote(s) != 0) {
        m_MakerNoteICCIFD.DeleteTagAll();
        m_MakerNoteIFD.DeleteTagAll();
    }
    return 0;
}

// The ICC directory where the MakerNote value starts, then the directory its next offset names
// (or a copy of the first when that offset is 0). Nonzero when no note could be read; a file
// without a usable MakerNote never has a word of its own taken for an offset.
int16_t QelZTiffExifMamiya::ReadNote(QelZStorage* s) {
    m_MakerNoteICCIFD.DeleteTagAll();
    m_MakerNoteIFD.DeleteTagAll();
    m_bMakerNoteIndeanBig = IsIndeanBig() != 0;
    if (!s) return -1;
    int16_t st = -1;
    bool found = false;
    for (int32_t i = 0; i < GetExifIFDCount(); ++i) {
        QelZTiffExifTag note;
        if (SearchExifTag(&note, i, kMakerNoteTagID) != 0) continue;
        QelZBuffer<uint8_t> bytes;
        if (note.GetUNDEFINED(&bytes) != 0) continue;
        const int32_t h = JudgeMakerNoteHeader(bytes.GetData(), bytes.GetCount());
        if (h == 0x7fffffff) break;
        if (h < 0) continue;
        const uint32_t valueOffset = uint32_t(note.m_nValueOffset);
        found = true;
        st = SeekChecked(s, int64_t(h) + valueOffset + m_nTiffHeaderOffset);
        if (st != 0) break;
        m_MakerNoteOrigin = GetMakerNoteDefineOrigin(int32_t(m_nTiffHeaderOffset), int32_t(valueOffset));
        m_bMakerNoteIndeanBig = IsMakerNoteIndeanBig() != 0;
        st = m_MakerNoteICCIFD.Read(s, m_bMakerNoteIndeanBig ? 1 : 0, m_MakerNoteOrigin, 0, 0, 1,
                                    QelZTiffExifIFD::kNoSizeLimit);
        break;
    }
    if (!found) return -1;
    if (st != 0) return st;

    uint8_t word[4];
    st = QelZStorageTools::ReadStorage(s, word, 4);
    if (st != 0) return st;
    const uint32_t next = Word32(word, m_bMakerNoteIndeanBig != 0);
    if (next == 0) {
        m_MakerNoteIFD = m_MakerNoteICCIFD;
        return 0;
    }
    // The offset counts from the TIFF header, which is the stream's start in MEF files.
    st = SeekChecked(s, int64_t(next) + m_nTiffHeaderOffset);
    if (st != 0) return st;
    return m_MakerNoteIFD.Read(s, m_bMakerNoteIndeanBig ? 1 : 0, m_MakerNoteOrigin, 0, 0, 1,
                               QelZTiffExifIFD::kNoSizeLimit);
}

// ---------------------------------------------------------------------------------------------
// ICC directory

uint16_t QelZTiffExifMamiya::GetMakerNoteICCTagCount() const { return m_MakerNoteICCIFD.GetTagCount(); }

int16_t QelZTiffExifMamiya::GetMakerNoteICCTag(QelZTiffExifTag* out, int32_t index) const {
    return m_MakerNoteICCIFD.GetTag(out, index);
}

int16_t QelZTiffExifMamiya::SearchMakerNoteICCTag(QelZTiffExifTag* out, uint16_t number) const {
    return m_MakerNoteICCIFD.SearchTag(out, number);
}

int16_t QelZTiffExifMamiya::SearchMakerNoteICCSingleValue(int32_t* value, int32_t ifdIndex, uint16_t number) const {
    if (ifdIndex != 0) return -1;
    QelZTiffExifTag tag;
    int16_t st = m_MakerNoteICCIFD.SearchTag(&tag, number);
    if (st != 0) return st;
    if (!value) return -1;
    return tag.GetSingleValue(value, 0);
}

// ---------------------------------------------------------------------------------------------
// Plain getters

int16_t QelZTiffExifMamiya::FirstShort(uint16_t id, uint16_t* out) const {
    if (!out) return -1;
    const QelZTiffExifTag* t = m_MakerNoteIFD.SearchConstTagPtr(id);
    if (!t) return -1;
    QelZBuffer<uint16_t> v;
    if (t->GetSHORT(&v) != 0 || v.GetCount() < 1) return -1;
    *out = v[0];
    return 0;
}

template <typename T>
int16_t QelZTiffExifMamiya::FirstShortAs(uint16_t id, T* out) const {
    if (!out) return -1;
    uint16_t v = 0;
    const int16_t st = FirstShort(id, &v);
    if (st == 0) *out = T(v);
    return st;
}

int16_t QelZTiffExifMamiya::GetExposureMode(_MEF_EXPOSURE_MODE* v) const { return FirstShortAs(kExposureMode, v); }
int16_t QelZTiffExifMamiya::GetReleaseMode(_MEF_RELEASE_MODE* v) const { return FirstShortAs(kReleaseMode, v); }
int16_t QelZTiffExifMamiya::GetFocusMode(_MEF_FOCUS_MODE* v) const { return FirstShortAs(kFocusMode, v); }
int16_t QelZTiffExifMamiya::GetBlacket(_MEF_BLACKET* v) const { return FirstShortAs(kBracket, v); }
int16_t QelZTiffExifMamiya::GetMirrorUp(_MEF_MIRRORUP* v) const { return FirstShortAs(kMirrorUp, v); }
int16_t QelZTiffExifMamiya::GetISOSpeed(uint16_t* v) const { return FirstShort(kISO, v); }
int16_t QelZTiffExifMamiya::GetCompress(_MEF_COMPRESS* v) const { return FirstShortAs(kCompress, v); }
int16_t QelZTiffExifMamiya::GetQualityImage(_MEF_QUALITYIMAGE* v) const { return FirstShortAs(kQualityImage, v); }
int16_t QelZTiffExifMamiya::GetBKLevelLinear(uint16_t* v) const { return FirstShort(kBKLevelLinear, v); }
int16_t QelZTiffExifMamiya::GetWTLevelLinear(uint16_t* v) const { return FirstShort(kWTLevelLinear, v); }
int16_t QelZTiffExifMamiya::GetOptLowpass(_MEF_OPTLOWPASS* v) const { return FirstShortAs(kOptLowpass, v); }
int16_t QelZTiffExifMamiya::GetImageTrans(_MEF_IMAGETRANS* v) const { return FirstShortAs(kImageTrans, v); }
int16_t QelZTiffExifMamiya::GetPowerClass(_MEF_POWERCLASS* v) const { return FirstShortAs(kPowerClass, v); }
int16_t QelZTiffExifMamiya::GetContinuNumber(_MEF_CONTINUNUMBER* v) const { return FirstShortAs(kContinuNumber, v); }
int16_t QelZTiffExifMamiya::GetNoiseReduction(_MEF_NOISEREDUCTION* v) const {
    return FirstShortAs(kNoiseReduction, v);
}
int16_t QelZTiffExifMamiya::GetWBSetInternal(_MEF_WBSET_INTERNAL* v) const { return FirstShortAs(kWhiteBalanceSet, v); }
int16_t QelZTiffExifMamiya::GetColor(_MEF_COLOR* v) const { return FirstShortAs(kColorSet, v); }
int16_t QelZTiffExifMamiya::GetTone(_MEF_TONE* v) const { return FirstShortAs(kToneSet, v); }
int16_t QelZTiffExifMamiya::GetSharpness(_MEF_SHARPNESS* v) const { return FirstShortAs(kSharpness, v); }
int16_t QelZTiffExifMamiya::GetThumbOrient(_MEF_THUMBORIENT* v) const { return FirstShortAs(kThumbOrientation, v); }
int16_t QelZTiffExifMamiya::GetLTimeExpInf(MEF_LT_EXPINF* v) const { return FirstShortAs(kLTimeExpInf, v); }
int16_t QelZTiffExifMamiya::GetCromaNRLevel(uint16_t* v) const { return FirstShort(kCromaNRLevel, v); }

int16_t QelZTiffExifMamiya::Text(uint16_t id, QelZString* out) const {
    if (!out) return -1;
    const QelZTiffExifTag* t = m_MakerNoteIFD.SearchConstTagPtr(id);
    if (!t) return -1;
    t->GetASCII(out);
    return 0;
}

int16_t QelZTiffExifMamiya::GetIndexNumber(QelZString* text) const { return Text(kIndexNumber, text); }
int16_t QelZTiffExifMamiya::GetCCDNumber(QelZString* text) const { return Text(kCCDNumber, text); }
int16_t QelZTiffExifMamiya::GetSerialNumber(QelZString* text) const { return Text(kSerialNumber, text); }

const QelZTiffExifTag* QelZTiffExifMamiya::Undefined(uint16_t id, int32_t minimum) const {
    const QelZTiffExifTag* t = m_MakerNoteIFD.SearchConstTagPtr(id);
    if (!t || t->m_FieldType != TD::TYPE_UNDEFINED || !t->GetValuePtr() || t->GetValueBytes() < minimum) return nullptr;
    return t;
}

int16_t QelZTiffExifMamiya::Block(uint16_t id, int32_t minimum, QelZBuffer<uint8_t>* out) const {
    if (!out) return -1;
    const QelZTiffExifTag* t = Undefined(id, minimum);
    if (!t) return -1;
    QelZBuffer<uint8_t> copy;
    if (t->GetUNDEFINED(&copy) != 0) return -1;
    *out = copy;
    return out->GetCount() == copy.GetCount() ? 0 : -1;
}

int16_t QelZTiffExifMamiya::GetLensData(QelZBuffer<uint8_t>* b) const { return Block(kLensData, 20, b); }
int16_t QelZTiffExifMamiya::GetOmissionPixel(QelZBuffer<uint8_t>* b) const { return Block(kOmissionPixel, 4, b); }
int16_t QelZTiffExifMamiya::GetCameraFirmwareNumber(QelZBuffer<uint8_t>* b) const {
    return Block(kCameraFirmwareNo, 4, b);
}
int16_t QelZTiffExifMamiya::GetFirmwareNumber(QelZBuffer<uint8_t>* b) const { return Block(kFirmwareNo, 4, b); }
int16_t QelZTiffExifMamiya::GetReserveTag(QelZBuffer<uint8_t>* b) const { return Block(kReserved, 1024, b); }

int16_t QelZTiffExifMamiya::GetRTCheckTag(uint8_t* flag) const {
    if (!flag) return -1;
    QelZBuffer<uint8_t> reserve;
    const int16_t st = GetReserveTag(&reserve);
    if (st != 0) return st;
    *flag = reserve[0] & 1;
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Fixed answers

int16_t QelZTiffExifMamiya::GetWhiteBalance(double* r, double* b) const {
    if (r) *r = 1.0;
    if (b) *b = 1.0;
    return 0;
}

int16_t QelZTiffExifMamiya::GetColorMatrix(_QELZMATRIX3* m) const {
    if (m) *m = s_DefaultColorMatrix;
    return 0;
}

int16_t QelZTiffExifMamiya::GetOBCorrect(uint16_t* levels) const {
    if (levels)
        for (int i = 0; i < 4; ++i) levels[i] = 0;
    return 0;
}

int16_t QelZTiffExifMamiya::GetToneMode(uint16_t* mode) const {
    if (mode) *mode = 1;
    return 0;
}

int16_t QelZTiffExifMamiya::GetRawValidImageXYSize(uint16_t* width, uint16_t* height) const {
    if (!width || !height) return -1;
    QelZTiffExifTag w, h;
    QelZBuffer<uint16_t> wv, hv;
    if (SearchSubTag(&w, 0, 256) != 0 || SearchSubTag(&h, 0, 257) != 0) return -1;
    if (w.GetSHORT(&wv) != 0 || h.GetSHORT(&hv) != 0 || wv.GetCount() < 1 || hv.GetCount() < 1) return -1;
    *width = wv[0];
    *height = hv[0];
    return 0;
}

int32_t QelZTiffExifMamiya::GetSubImageWidth(int32_t index) const {
    int32_t v = 0;
    return SearchSubSingleValue(&v, index, 256) == 0 ? v : INT32_MIN;
}

int32_t QelZTiffExifMamiya::GetSubImageLength(int32_t index) const {
    int32_t v = 0;
    return SearchSubSingleValue(&v, index, 257) == 0 ? v : INT32_MIN;
}

int32_t QelZTiffExifMamiya::GetColorSpace4Develop() const {
    int32_t v = 0;
    if (SearchExifSingleValue(&v, 0, 0xA001) != 0) return -1;
    if (v == 1) return 1;
    if (v == 0xFFFF) return 2;
    return -1;
}

// ---------------------------------------------------------------------------------------------
// Defects

namespace {

int16_t Words(const QelZTiffExifTag* t, QelZBuffer<uint16_t>* out) {
    const int32_t n = t->GetValueBytes() / 2;
    QelZBuffer<uint16_t> w;
    if (!w.New(n)) return -1;
    const uint8_t* b = t->GetValuePtr();
    for (int32_t i = 0; i < n; ++i) w[i] = Be16(b + 2 * i);
    *out = w;
    return out->GetCount() == n ? 0 : -1;
}

}  // namespace

int16_t QelZTiffExifMamiya::GetSimpleDefects(QelZBuffer<uint16_t>* words) const {
    if (!words) return -1;
    const QelZTiffExifTag* t = Undefined(kSimpleDefects, kSimpleDefectBytes);
    return t ? Words(t, words) : -1;
}

int16_t QelZTiffExifMamiya::GetColumnDefects(QelZBuffer<uint16_t>* words) const {
    if (!words) return -1;
    const QelZTiffExifTag* t = Undefined(kColumnDefects, kColumnDefectBytes);
    return t ? Words(t, words) : -1;
}

int16_t QelZTiffExifMamiya::DecodeDefects(QelZPixelDefects* defects, const uint16_t* words, int32_t byteCount,
                                          int32_t width, int32_t height, uint8_t bigEndian, uint8_t pointMode) {
    if (!defects || !words || byteCount < 4) return 0;
    const uint16_t kind = Word(words, bigEndian);
    int64_t n = Word(words + 1, bigEndian);
    // The count word may claim more entries than the list's bytes hold.
    if (4 * n + 4 > byteCount) n = (int64_t(byteCount) - 4) / 4;
    int16_t st = 0;
    for (int64_t i = 0; i < n; ++i) {
        const int32_t x = Word(words + 2 + 2 * i, bigEndian);
        const int32_t y = Word(words + 3 + 2 * i, bigEndian);
        if (x >= width || y >= height) continue;
        if (pointMode) {
            st = defects->SetDefectPoint(x, y);
            continue;
        }
        QelZRect r;
        switch (kind) {
            case 1: r = QelZRect(x, y, x + 1, height); break;
            case 2: r = QelZRect(0, y, x, y + 1); break;
            case 3: r = QelZRect(x, 0, x + 1, y + 1); break;
            case 4: r = QelZRect(x, y, width, y + 1); break;
            default: continue;
        }
        st = defects->SetDefectRect(r);
    }
    return st;
}

int16_t QelZTiffExifMamiya::Get_PixelDefects(QelZPixelDefects* defects) const {
    if (!defects) return -1;
    QelZBuffer<uint16_t> simple, column;
    if (GetSimpleDefects(&simple) != 0 || GetColumnDefects(&column) != 0) return -1;
    int32_t orientation = 0;
    if (SearchSubSingleValue(&orientation, 0, 274) != 0) orientation = 6;
    int32_t w = GetSubImageWidth(0), h = GetSubImageLength(0);
    if (orientation != 6) std::swap(w, h);
    if (w <= 0 || h <= 0) return -1;
    int16_t st = defects->BeginRegistration(w - 1, h - 1, QelZPixelDefects::kLimit);
    if (st != 0) return st;
    DecodeDefects(defects, simple.GetData(), simple.GetCount() * 2, w, h, 0, 1);
    st = DecodeDefects(defects, column.GetData(), column.GetCount() * 2, w, h, 0, 0);
    defects->EndRegistration();
    return st;
}

// ---------------------------------------------------------------------------------------------
// Colour, tone and white balance

double QelZTiffExifMamiya::Cnv_s15Fixed16Number(const uint8_t* bytes, int32_t length, int32_t offset) {
    if (!bytes || offset < 0 || int64_t(offset) + 4 > length) return 0.0;
    const uint8_t* p = bytes + offset;
    return (int8_t(p[0]) * 256.0 + p[1]) + (p[2] * 256.0 + p[3]) / 65536.0;
}

double QelZTiffExifMamiya::Cnv4BytesFLT64(const uint8_t* bytes, int32_t length, int32_t index) {
    if (!bytes || index < 0 || int64_t(index) + 4 > length) return 1.0;
    const uint8_t* p = bytes + index;
    return ((p[2] & 3) * 256 + p[3]) / 256.0;
}

double QelZTiffExifMamiya::CnvTblFLT64(const uint8_t* bytes, int32_t length, int32_t position) {
    if (!bytes || position < 0 || position >= length) return 1.0;
    return bytes[position] / 128.0;
}

int16_t QelZTiffExifMamiya::GetColorSpaceMatrix(_QELZMATRIX3* first, _QELZMATRIX3* second,
                                                _MEF_QUALITYIMAGE quality) const {
    const QelZTiffExifTag* t = Undefined(kColorSpace, 72);
    if (!t) {
        if (first) *first = s_DefaultColorMatrix;
        if (second) *second = s_DefaultColorMatrix;
        return 0;
    }
    const int32_t b1 = quality >= 3 ? 3 : quality > 0 ? quality : 0;
    const uint8_t* b = t->GetValuePtr();
    const int32_t n = t->GetValueBytes();
    _QELZMATRIX3* out[2] = {first, second};
    const int32_t block[2] = {b1, b1 + 4};
    for (int j = 0; j < 2; ++j) {
        if (!out[j]) continue;
        for (int k = 0; k < 9; ++k)
            out[j]->At(2 - k % 3, 2 - k / 3) = Cnv_s15Fixed16Number(b, n, 36 * block[j] + 4 * k);
    }
    return 0;
}

int16_t QelZTiffExifMamiya::GetExtColorMatrix(_QELZMATRIX3* m1, _QELZMATRIX3* m2, _QELZMATRIX3* m3) const {
    _QELZMATRIX3* out[3] = {m1, m2, m3};
    const QelZTiffExifTag* t = Undefined(kExtColorSet, 108);
    for (int j = 0; j < 3; ++j) {
        if (!out[j]) continue;
        if (!t) {
            *out[j] = s_UnitColorMatrix;
            continue;
        }
        for (int k = 0; k < 9; ++k)
            out[j]->At(k % 3, k / 3) = Cnv_s15Fixed16Number(t->GetValuePtr(), t->GetValueBytes(), 36 * j + 4 * k);
    }
    return 0;
}

int16_t QelZTiffExifMamiya::GetExtTone(QelZBuffer<uint16_t>* t1, QelZBuffer<uint16_t>* t2, QelZBuffer<uint16_t>* t3,
                                       QelZBuffer<uint16_t>* t4, QelZBuffer<uint16_t>* t5, QelZBuffer<uint16_t>* t6,
                                       QelZBuffer<uint16_t>* t7, QelZBuffer<uint16_t>* t8,
                                       QelZBuffer<uint16_t>* t9) const {
    // The blocks are stored in the order t4 t5 t6, t1 t2 t3, t7 t8 t9.
    QelZBuffer<uint16_t>* byBlock[9] = {t4, t5, t6, t1, t2, t3, t7, t8, t9};
    const QelZTiffExifTag* t = Undefined(kExtToneSet, kToneTagBytes);
    for (int j = 0; j < 9; ++j) {
        QelZBuffer<uint16_t>* out = byBlock[j];
        if (!out || !out->New(kToneEntries)) continue;
        if (t) {
            const uint8_t* b = t->GetValuePtr() + int64_t(j) * kToneEntries * 2;
            for (int32_t i = 0; i < kToneEntries; ++i) (*out)[i] = Be16(b + 2 * i);
        } else {
            for (int32_t i = 0; i < kToneEntries; ++i) (*out)[i] = uint16_t(i);
        }
    }
    return 0;
}

int16_t QelZTiffExifMamiya::GetWBCorrectFact(_MEF_WBCALC_DATA* factors) const {
    if (!factors) return -1;
    const QelZTiffExifTag* t = Undefined(kWBCorrectFact, 16);
    if (!t) return -1;
    for (int i = 0; i < 4; ++i) factors->v[i] = Cnv4BytesFLT64(t->GetValuePtr(), t->GetValueBytes(), 4 * i);
    return 0;
}

int16_t QelZTiffExifMamiya::GetWBCalcData(QelZBuffer<_MEF_WBCALC_DATA>* table) const {
    if (!table) return -1;
    const QelZTiffExifTag* t = Undefined(kWBCalcData, kWBCalcEntries * 16);
    if (!t) return -1;
    _MEF_WBCALC_DATA fact;
    if (GetWBCorrectFact(&fact) != 0)
        for (double& f : fact.v) f = 1.0;
    if (!table->New(kWBCalcEntries)) return -1;
    const uint8_t* b = t->GetValuePtr();
    const int32_t n = t->GetValueBytes();
    for (int32_t k = 0; k < kWBCalcEntries; ++k)
        for (int i = 0; i < 4; ++i) (*table)[k].v[i] = Cnv4BytesFLT64(b, n, 16 * k + 4 * i) * fact.v[i];
    return 0;
}

int16_t QelZTiffExifMamiya::GetWBSet(_MEF_WBSET* set) const {
    if (!set) return -1;
    _MEF_WBSET_INTERNAL v = 0;
    const int16_t st = GetWBSetInternal(&v);
    if (st != 0) return st;
    *set = (v >= 28 && v <= 100) ? v * 100 : v;
    return 0;
}

int16_t QelZTiffExifMamiya::GetWBFine(int16_t* fine) const {
    if (!fine) return -1;
    uint16_t v = 0;
    const int16_t st = FirstShort(kWhiteBalanceFine, &v);
    if (st != 0) return st;
    const int16_t magnitude = int16_t(v & 3);
    *fine = (v & 4) ? int16_t(-magnitude) : magnitude;
    return 0;
}

int16_t QelZTiffExifMamiya::GetWBFromCalcData(const QelZBuffer<_MEF_WBCALC_DATA>& table, const _MEF_WBSET& set,
                                              const int16_t& fine, double* first, double* second, double* green) {
    if (!first || !second || !green) return -1;
    int64_t index;
    if (set >= 2800 && set <= 10000)
        index = set / 100 + 35;
    else if (set == -1)
        return -1;
    else
        index = 7 * int64_t(set) + fine + 3;
    if (index < 0 || index >= table.GetCount() || !table.GetData()) return -1;
    const _MEF_WBCALC_DATA& e = table[int32_t(index)];
    const double g = (e.v[1] + e.v[2]) / 2.0;
    // A zero green reference would turn both gains into infinities.
    if (!(g != 0.0)) return -1;
    *green = g;
    *first = e.v[0] / g;
    *second = e.v[3] / g;
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Dump

int16_t QelZTiffExifMamiya::Dump(DumpPutsFunc puts, void* context) const {
    const int16_t st = QelZTiffExifWithMakerNote::Dump(puts, context);
    if (st != 0) return st;
    if (!m_pMakerNoteTagDumpStringTbl) return 0;
    char line[128];
    std::snprintf(line, sizeof line, "MakerNote ICC IFD [%s] (Tag Count = %d)\n", GetObjectTypeString(),
                  int(GetMakerNoteICCTagCount()));
    DumpPuts(line, puts, context);
    QelZTiffExifTag tag;
    for (int32_t i = 0; i < GetMakerNoteICCTagCount(); ++i) {
        if (GetMakerNoteICCTag(&tag, i) != 0) continue;
        QelZString text;
        tag.FormatStr(&text, m_pMakerNoteTagDumpStringTbl, m_bMakerNoteIndeanBig ? 1 : 0);
        DumpPuts(static_cast<const char*>(text), puts, context);
    }
    return 0;
}
