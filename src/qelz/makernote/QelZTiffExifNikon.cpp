#include "qelz/makernote/QelZTiffExifNikon.h"

#include <strings.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "qelz/exif/QelZTiffExifTagStringTbl.h"
#include "qelz/makernote/QelZMakerNoteStream.h"

using TD = QelZTiffExifTypeDefine;
using namespace qelz_makernote;

const TD::_TAG_STRING_TBL QelZTiffExifNikon::s_TagStringTbl[] = {
    {0x1, "Version"},
    {0x2, "ISO"},
    {0x4, "FileFormat"},
    {0x5, "WhiteBalance"},
    {0x6, "EdgeEnhance"},
    {0x7, "FocusMode"},
    {0x8, "FlashSyncMode"},
    {0x9, "FlashAutoMode"},
    {0xb, "WhiteBalanceCompensation"},
    {0xc, "WhiteBalanceGain"},
    {0xd, "FlexibleProgram"},
    {0xe, "ExposureDeviation"},
    {0xf, "SensitibityMode"},
    {0x11, "SubImageIFD Pointer"},
    {0x12, "FlashCompensation"},
    {0x13, "ISO Vol.2"},
    {0x1b, "CensorInfo"},
    {0x1d, "SerialNumber"},
    {0x1e, "ColorSpace"},
    {0x22, "ActiveD-Lighting"},
    {0x23, "PictureControl"},
    {0x25, "ExtraISO"},
    {0x80, "BRTCNTCompensation"},
    {0x81, "GammaTable"},
    {0x82, "ConverterLens"},
    {0x83, "LensType"},
    {0x84, "LensInfo"},
    {0x85, "ManualFocusDistance"},
    {0x86, "ElectricZoom"},
    {0x87, "Flash"},
    {0x88, "AF-FocusPosition"},
    {0x89, "Bracketing"},
    {0x8a, "AF-AreaMode"},
    {0x8b, "AF-PreferedArea"},
    {0x8c, "UserDefinedCurve"},
    {0x8d, "ColorRecurrence"},
    {0x8e, "ColorMatrixModulus"},
    {0x90, "LightType"},
    {0x92, "ColorAdjustment"},
    {0x93, "ImageFormat"},
    {0x94, "ChromaAdjustment"},
    {0x95, "NoiseReduction"},
    {0x96, "DecodeTable"},
    {0x97, "WB Table"},
    {0x98, "VignetteControl"},
    {0x9a, "PixelInterval"},
    {0x9d, "DateTimePrint"},
    {0xa5, "RecordCount"},
    {0xa6, "DeleteCount"},
    {0xa7, "ShotCount"},
    {0xa9, "ColorSet"},
    {0xb1, "NoiseReductionForHighISO"},
    {0xb9, "AF Adjustment"},
    {0xe01, "NC4 Parameter"},
    {0xe10, "ViewNX Parameter"},
    {0, ""},
};

namespace {

// The built-in provider: the deciphering scheme is not part of this program.
int16_t D2XWBNotAvailable(uint32_t, uint32_t, int32_t, int32_t, uint32_t*, uint32_t*) { return -2; }

// The value bytes of an UNDEFINED note tag, or null.
const QelZTiffExifTag* UndefinedTag(const QelZTiffExifIFD& ifd, uint16_t id) {
    const QelZTiffExifTag* t = ifd.SearchConstTagPtr(id);
    if (!t || t->m_FieldType != TD::TYPE_UNDEFINED || !t->GetValuePtr()) return nullptr;
    return t;
}

}  // namespace

std::atomic<QelZTiffExifNikon::D2XWBProvider> QelZTiffExifNikon::s_D2XWBProvider{&D2XWBNotAvailable};

QelZTiffExifNikon::D2XWBProvider QelZTiffExifNikon::SetD2XWBProvider(D2XWBProvider provider) {
    return s_D2XWBProvider.exchange(provider ? provider : &D2XWBNotAvailable);
}

// ---------------------------------------------------------------------------------------------
// Construction and copies

QelZTiffExifNikon::QelZTiffExifNikon() : m_nHeaderLength(-1) {
    m_pMakerNoteTagDumpStringTbl = s_TagStringTbl;
}

QelZTiffExifNikon::QelZTiffExifNikon(const QelZTiffExif& plain)
    : QelZTiffExifWithMakerNote(plain), m_nHeaderLength(-1) {
    m_pMakerNoteTagDumpStringTbl = s_TagStringTbl;
}

QelZTiffExifNikon::QelZTiffExifNikon(const QelZTiffExifNikon& src)
    : QelZTiffExifWithMakerNote(src),
      m_nHeaderLength(src.m_nHeaderLength),
      m_HeaderBytes(src.m_HeaderBytes),
      m_SubImageIFD(src.m_SubImageIFD) {}

QelZTiffExifNikon::~QelZTiffExifNikon() = default;

QelZTiffExifNikon& QelZTiffExifNikon::operator=(const QelZTiffExifNikon& src) {
    if (this == &src) return *this;
    QelZTiffExifWithMakerNote::operator=(src);
    m_nHeaderLength = src.m_nHeaderLength;
    m_HeaderBytes = src.m_HeaderBytes;
    m_SubImageIFD = src.m_SubImageIFD;
    return *this;
}

QelZTiffExif* QelZTiffExifNikon::Dup() const {
    try {
        return new QelZTiffExifNikon(*this);
    } catch (...) {
        return nullptr;
    }
}

int32_t QelZTiffExifNikon::GetObjectType() const { return 50; }

// ---------------------------------------------------------------------------------------------
// Hooks

int32_t QelZTiffExifNikon::JudgeMakerNoteHeaderStatic(const void* bytes, int32_t length, uint8_t bigEndian) {
    if (!bytes) return -1;
    const uint8_t* b = static_cast<const uint8_t*>(bytes);
    if (length <= 4 || strncasecmp(reinterpret_cast<const char*>(b), "Nikon", 5) != 0) return 0;
    if (length < 18) return -1;
    bool big;
    if (b[10] == 'I' && b[11] == 'I')
        big = false;
    else if (b[10] == 'M' && b[11] == 'M')
        big = true;
    else
        return -1;
    if (big != (bigEndian != 0)) return -1;
    const int64_t at = int64_t(Word32(b + 14, big)) + 10;
    return at > INT32_MAX ? -1 : int32_t(at);
}

int32_t QelZTiffExifNikon::JudgeMakerNoteHeader(const void* bytes, int32_t length) {
    m_nHeaderLength = JudgeMakerNoteHeaderStatic(bytes, length, IsIndeanBig());
    m_HeaderBytes.clear();
    if (m_nHeaderLength > 0 && bytes) {
        const int32_t n = m_nHeaderLength < length ? m_nHeaderLength : length;
        const uint8_t* b = static_cast<const uint8_t*>(bytes);
        m_HeaderBytes.assign(b, b + n);
    }
    return m_nHeaderLength;
}

int32_t QelZTiffExifNikon::GetMakerNoteHeaderBytes() const {
    return m_nHeaderLength > 0 ? m_nHeaderLength : 0;
}

int16_t QelZTiffExifNikon::MakeMakerNoteHeader(void* out) const {
    const int32_t n = GetMakerNoteHeaderBytes();
    if (n == 0) return 0;
    if (!out) return -1;
    uint8_t* b = static_cast<uint8_t*>(out);
    std::memset(b, 0, size_t(n));
    std::memcpy(b, m_HeaderBytes.data(), m_HeaderBytes.size() < size_t(n) ? m_HeaderBytes.size() : size_t(n));
    // The note's own TIFF header follows the byte order the directory is written in, so the
    // written note reads back in a file of either order.
    if (n >= 18 && strncasecmp(reinterpret_cast<const char*>(b), "Nikon", 5) == 0) {
        const bool big = m_bMakerNoteIndeanBig;
        b[10] = b[11] = big ? 'M' : 'I';
        const uint32_t dir = uint32_t(n - 10);
        if (big) {
            b[12] = 0, b[13] = 42;
            b[14] = uint8_t(dir >> 24), b[15] = uint8_t(dir >> 16), b[16] = uint8_t(dir >> 8), b[17] = uint8_t(dir);
        } else {
            b[12] = 42, b[13] = 0;
            b[14] = uint8_t(dir), b[15] = uint8_t(dir >> 8), b[16] = uint8_t(dir >> 16), b[17] = uint8_t(dir >> 24);
        }
    }
    return 0;
}

int32_t QelZTiffExifNikon::GetMakerNoteDefineOrigin(int32_t tiffHeaderPos, int32_t valueOffset) const {
    if (m_nHeaderLength > 0) return int32_t(int64_t(tiffHeaderPos) + valueOffset + 10);
    return tiffHeaderPos;
}

int16_t QelZTiffExifNikon::SetMakerNoteTagDumpStringTbl(const TD::_TAG_STRING_TBL* table) {
    m_pMakerNoteTagDumpStringTbl = table ? table : s_TagStringTbl;
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Reading

int16_t QelZTiffExifNikon::Read(QelZStorage* s) {
    m_SubImageIFD = QelZTiffExifIFD();
    int16_t st = QelZTiffExifWithMakerNote::Read(s);
    if (st != 0) return st;
    if (!ReadSubImageIFD(s)) return 0;
    return ConvertNEF2TiffExif();
}

bool QelZTiffExifNikon::ReadSubImageIFD(QelZStorage* s) {
    m_SubImageIFD = QelZTiffExifIFD();
    const QelZTiffExifTag* t = m_MakerNoteIFD.SearchConstTagPtr(kSubImageTag);
    int32_t v = 0;
    if (!t || t->m_nCount != 1 || t->GetSingleValue(&v, 0) != 0) return false;
    if (SeekChecked(s, int64_t(m_MakerNoteOrigin) + uint32_t(v)) != 0) return false;
    QelZTiffExifIFD sub;
    if (sub.Read(s, IsIndeanBig(), m_MakerNoteOrigin, 1, 0, 1, QelZTiffExifIFD::kNoSizeLimit) == 0)
        m_SubImageIFD = sub;
    return true;
}

int16_t QelZTiffExifNikon::PreReadMakerNote(QelZStorage* s, uint8_t bigEndian, int32_t origin,
                                            uint8_t skipBadEntries, int32_t valueOffsetAdjustment,
                                            uint8_t readValues) {
    const int16_t st = QelZTiffExifWithMakerNote::PreReadMakerNote(s, bigEndian, origin, skipBadEntries,
                                                                   valueOffsetAdjustment, readValues);
    if (st != 0) return st;
    ReadSubImageIFD(s);
    return 0;
}

int16_t QelZTiffExifNikon::ConvertNEF2TiffExif() {
    if (QelZTiffExif::GetExifISOSpeedRatings() != int32_t(0x80000000)) return 0;
    const QelZTiffExifTag* t = m_MakerNoteIFD.SearchConstTagPtr(kISOTag);
    if (!t) t = m_MakerNoteIFD.SearchConstTagPtr(kISO2Tag);
    QelZBuffer<uint16_t> v;
    if (t && t->GetSHORT(&v) == 0) {
        if (v.GetCount() != 2) return 0;
        if (GetExifIFDCount() == 0) return 0;
        QelZTiffExifTag iso;
        iso.SetSHORT(34855, v[1]);
        return InsertOrReplaceExifTag(iso, 0);
    }
    const int32_t ex = GetExISOSpeedRatings();
    if (ex < 1 || ex > 65534 || GetExifIFDCount() == 0) return 0;
    QelZTiffExifTag iso;
    iso.SetSHORT(34855, uint16_t(ex));
    return InsertOrReplaceExifTag(iso, 0);
}

int32_t QelZTiffExifNikon::GetExISOSpeedRatings() const {
    const QelZTiffExifTag* t = UndefinedTag(m_MakerNoteIFD, kExtraISOTag);
    if (!t || t->GetValueBytes() <= 13) return int32_t(0x80000000);
    const uint8_t* b = t->GetValuePtr();
    if (b[1] != 1 || b[2] != 12) return int32_t(0x80000000);
    static const int32_t kWhole[38] = {20,    25,    32,    40,    50,    64,    80,    100,
                                       125,   160,   200,   250,   320,   400,   500,   640,
                                       800,   1000,  1250,  1600,  2000,  2500,  3200,  4000,
                                       5000,  6400,  8000,  10000, 12800, 16000, 20000, 25600,
                                       32000, 40000, 51200, 64000, 80000, 102400};
    static const int32_t kHalf[12] = {35, 71, 140, 280, 560, 1100, 2200, 4500, 9000, 18000, 36000, 72000};
    const int32_t c = b[0];
    if (c % 4 == 0) {
        const int32_t k = c / 4 - 8;
        return k >= 0 && k <= 37 ? kWhole[k] : int32_t(0x80000000);
    }
    if (c % 12 == 6 && c >= 42) {
        const int32_t k = (c - 42) / 12;
        return k <= 11 ? kHalf[k] : int32_t(0x80000000);
    }
    return int32_t(0x80000000);
}

int32_t QelZTiffExifNikon::GetExifISOSpeedRatings() const {
    const int32_t v = QelZTiffExif::GetExifISOSpeedRatings();
    return v != int32_t(0x80000000) ? v : GetExISOSpeedRatings();
}

// ---------------------------------------------------------------------------------------------
// Simple getters

const QelZTiffExifIFD* QelZTiffExifNikon::GetConstSubImageIFDPtr(int32_t* origin, int32_t index) const {
    if (index != 0 || m_SubImageIFD.GetTagCount() == 0) return nullptr;
    if (origin) *origin = m_MakerNoteOrigin;
    return &m_SubImageIFD;
}

int16_t QelZTiffExifNikon::SearchSubImageTag(QelZTiffExifTag* tag, int32_t index, uint16_t number,
                                             int32_t* position) const {
    if (index != 0 || !tag) return -1;
    const QelZTiffExifTag* t = m_SubImageIFD.SearchConstTagPtr(number, position);
    if (!t) return -1;
    *tag = *t;
    return 0;
}

int16_t QelZTiffExifNikon::SearchSubImageSingleValue(int32_t* value, int32_t index, uint16_t number) const {
    if (index != 0 || !value) return -1;
    const QelZTiffExifTag* t = m_SubImageIFD.SearchConstTagPtr(number);
    if (!t) return -1;
    return t->GetSingleValue(value, 0);
}

int32_t QelZTiffExifNikon::GetShotCount() const {
    int32_t v = 0;
    return SearchMakerNoteSingleValue(&v, 0, kShotCountTag) == 0 ? v : -1;
}

int32_t QelZTiffExifNikon::GetRawFormatType() const {
    int32_t v = 0;
    return SearchMakerNoteSingleValue(&v, 0, kRawFormatTag) == 0 ? v : -1;
}

int32_t QelZTiffExifNikon::GetSerialNumber() const {
    const QelZTiffExifTag* t = m_MakerNoteIFD.SearchConstTagPtr(kSerialTag);
    QelZString text;
    if (!t || t->m_FieldType != TD::TYPE_ASCII || t->GetASCII(&text) != 0) return -1;
    // Every character counts as a digit, as the camera's own scheme takes it; wrapping
    // arithmetic keeps long texts defined.
    uint32_t v = 0;
    const char* p = text;
    for (int i = 0; p && i < text.GetLength(); ++i) v = v * 10u + uint32_t(int32_t(p[i]) - '0');
    return int32_t(v);
}

int32_t QelZTiffExifNikon::GetMakerNoteVersion() const {
    const QelZTiffExifTag* t = UndefinedTag(m_MakerNoteIFD, kVersionTag);
    if (!t || t->GetValueBytes() != 4) return -1;
    uint8_t c[4];
    std::memcpy(c, t->GetValuePtr(), 4);
    if (c[0] < '0')
        for (uint8_t& x : c) x = uint8_t(x + '0');
    int32_t v = 0;
    for (uint8_t x : c) {
        if (x < '0' || x > '9') return -1;
        v = v * 10 + (x - '0');
    }
    return v;
}

double QelZTiffExifNikon::GetDevelopGain() const { return 1.0; }

int16_t QelZTiffExifNikon::GetOBCorrect(uint16_t four[4]) const {
    if (!four) return -1;
    for (int i = 0; i < 4; ++i) four[i] = 0;
    return 0;
}

int16_t QelZTiffExifNikon::GetColorMatrix(_QELZMATRIX3* matrix) const {
    if (!matrix) return -1;
    std::memset(matrix, 0, sizeof *matrix);
    matrix->v[0].x = matrix->v[1].y = matrix->v[2].z = 1.0;
    return 0;
}

int32_t QelZTiffExifNikon::GetCameraID() const {
    static const struct {
        int32_t id;
        const char* model;
    } kModels[] = {
        {0, "NIKON D1 "},   {1, "NIKON D1X"},     {2, "NIKON D1H"},  {3, "NIKON D2X"},
        {4, "NIKON D2H"},   {5, "NIKON D100 "},   {6, "NIKON D70"},  {7, "NIKON D2Hs"},
        {8, "NIKON D50"},   {9, "NIKON D70s"},    {10, "NIKON D200"}, {11, "NIKON D2Xs"},
        {12, "NIKON D80"},  {13, "NIKON D40"},    {14, "NIKON D40X"}, {15, "NIKON D3"},
        {16, "NIKON D300"}, {17, "NIKON D60"},    {18, "NIKON D700"}, {19, "NIKON D90"},
        {20, "NIKON D3X"},  {21, "NIKON D5000"},  {22, "NIKON D300S"}, {23, "NIKON D3000"},
        {24, "NIKON D3S"},  {100, "E5000"},       {101, "E5700"},    {102, "E8700"},
        {103, "E5400"},     {104, "E8400"},       {105, "E8800"},    {106, "COOLPIX P6000"},
    };
    QelZString model;
    if (GetModel(&model, 0) != 0) return -1;
    for (const auto& m : kModels)
        if (model == m.model) return m.id;
    return -1;
}

// ---------------------------------------------------------------------------------------------
// Raw layout and decode data

int32_t QelZTiffExifNikon::GetRawImageSubIFDNo() const {
    const int32_t n = GetSubIFDCount();
    if (n < 2) return 0;
    for (int32_t i = n - 1; i >= 0; --i) {
        const int32_t c = GetSubCompression(i);
        if (c == 1 || c == 34713) return i;
    }
    return GetCameraID() == 6 ? 1 : 0;
}

int32_t QelZTiffExifNikon::GetRawFormat(QelZTiffExifNikonDecodeData* data) const {
    const int32_t n = GetRawImageSubIFDNo();
    const int32_t b = GetSubBitsPerSample(n);
    int32_t code;
    int32_t compression = -1;
    if (SearchSubSingleValue(&compression, n, 259) != 0) compression = -1;
    if (compression == -1 || compression == 1) {
        code = b == 12 ? 0 : b == 14 ? 4 : -1;
    } else if (compression == 34713) {
        const QelZTiffExifTag* counts = nullptr;
        const QelZTiffExifIFD* sub = GetConstSubIFDPtr(nullptr, n);
        if (sub) counts = sub->SearchConstTagPtr(279);
        int32_t s = 0;
        if (!counts || counts->m_nCount != 1 || counts->GetSingleValue(&s, 0) != 0) {
            code = -1;
        } else {
            const int32_t t = GetRawFormatType();
            bool versionTest = false;
            if (t == 3)
                code = b == 12 ? 3 : b == 14 ? 6 : -1;
            else if (t == 4)
                code = b == 12 ? 2 : b == 14 ? 5 : -1;
            else if (t == 1)
                versionTest = true, code = 0;
            else {
                const int32_t id = GetCameraID();
                if ((id == 15 || id == 16 || id == 22) && m_MakerNoteIFD.SearchConstTagPtr(kNC4Tag))
                    code = -2;
                else
                    versionTest = true, code = 0;
            }
            if (versionTest) {
                if (GetMakerNoteVersion() > 199) {
                    const int64_t w = GetSubImageWidth(n), h = GetSubImageLength(n);
                    code = w > 0 && h > 0 && int64_t(uint32_t(s)) == h * ((w + 9) / 10) * 16 ? 1 : 2;
                } else {
                    code = 2;
                }
            }
        }
    } else {
        code = -1;
    }
    if (data) GetDecodeData(data, b);
    return code;
}

int16_t QelZTiffExifNikon::GetDecodeData(QelZTiffExifNikonDecodeData* data, int32_t bits) const {
    if (!data) return -1;
    int32_t start = 2;
    const QelZTiffExifTag* t = m_MakerNoteIFD.SearchConstTagPtr(kDecodeTag);
    if (!t) {
        t = m_MakerNoteIFD.SearchConstTagPtr(kCurveTag);
        start = 2112;
    }
    if (!t) return -1;
    if (t->m_FieldType != TD::TYPE_UNDEFINED) return -1;
    const uint8_t* b = t->GetValuePtr();
    const int64_t len = b ? t->GetValueBytes() : 0;
    if (len <= int64_t(start) + 10) return 0;
    const bool big = IsIndeanBig() != 0;
    for (int i = 0; i < 4; ++i) data->initialPredictor[i] = Word16(b + start + 2 * i, big);
    data->valid = 1;
    const int64_t n = Word16(b + start + 8, big);
    const uint8_t* points = b + start + 10;
    // The points must lie whole in the tag.
    if (len < 2 * n + 12 || int64_t(start) + 10 + 2 * n > len || n <= 1) return 0;
    const int32_t m = bits >= 0 && bits < 31 ? int32_t((1u << bits) & 0x7FFF) : 0;
    const int32_t step = int32_t(m / (n - 1));
    QelZBuffer<uint16_t> curve;
    if (b[0] == 0x44 && b[1] == 0x20 && step > 0) {
        if (!curve.New(m + 1)) return -1;
        uint16_t* c = curve.GetData();
        c[0] = Word16(points, big);
        int32_t at = 0;
        bool flat = false;
        for (int64_t k = 1; k < n && !flat; ++k) {
            const uint16_t q = Word16(points + 2 * (k - 1), big), p = Word16(points + 2 * k, big);
            if (p == q) {
                for (int32_t i = at + 1; i <= m; ++i) c[i] = p;
                at = m;
                flat = true;
                break;
            }
            double v = q;
            const double inc = (double(p) - double(q)) / step;
            for (int32_t i = 1; i < step; ++i) {
                v += inc;
                c[at + i] = uint16_t(int32_t(v));
            }
            at += step;
            c[at] = p;
        }
        // Entries after the last whole step keep the last point's value.
        for (int32_t i = at + 1; i <= m; ++i) c[i] = c[at];
        if (len >= 2 * n + 50) data->split = int32_t(uint16_t(b[2 * n + 48] << 8 | b[2 * n + 49]));
    } else {
        const uint16_t last = Word16(points + 2 * (n - 1), big);
        const int32_t count = int32_t(n) + (last <= 4094 ? 1 : 0);
        if (!curve.New(count)) return -1;
        for (int64_t k = 0; k < n; ++k) curve[int32_t(k)] = Word16(points + 2 * k, big);
        if (last <= 4094) curve[count - 1] = 4095;
    }
    data->curve = curve;
    return data->curve.GetCount() == curve.GetCount() ? 0 : -1;
}

// ---------------------------------------------------------------------------------------------
// White balance

int16_t QelZTiffExifNikon::CalcD2XWB(uint32_t value1, uint32_t value2, int32_t serialNumber,
                                     int32_t shotCount, uint32_t* result1, uint32_t* result2) const {
    if (!result1 || !result2) return -1;
    const D2XWBProvider p = s_D2XWBProvider.load();
    return p ? p(value1, value2, serialNumber, shotCount, result1, result2) : -2;
}

int16_t QelZTiffExifNikon::GetWhiteBalance(double* red, double* blue, double* green) const {
    if (!red || !blue || !green) return -1;
    const int32_t id = GetCameraID();
    auto neutral = [&](int16_t st) {
        *red = *blue = *green = 1.0;
        return st;
    };
    if (GetMakerNoteVersion() <= 100) {
        if (id == 0) {
            *red = 0.838, *blue = 1.095, *green = 1.0;
            return 0;
        }
        return neutral(1);
    }
    {
        const QelZTiffExifTag* t = m_MakerNoteIFD.SearchConstTagPtr(kWBGainTag);
        QelZBuffer<QelZTiffExifRational> r;
        if (t && t->GetRATIONAL(&r) == 0 && r.GetCount() >= 2) {
            *red = r[0].m_nDenominator ? double(r[0].m_nNumerator) / r[0].m_nDenominator : 0.0;
            *blue = r[1].m_nDenominator ? double(r[1].m_nNumerator) / r[1].m_nDenominator : 0.0;
            *green = 1.0;
            return 0;
        }
    }
    const QelZTiffExifTag* t = m_MakerNoteIFD.SearchConstTagPtr(kWBTableTag);
    if (!t) return neutral(1);
    if (t->m_FieldType != TD::TYPE_UNDEFINED || !t->GetValuePtr()) return 0;
    const uint8_t* b = t->GetValuePtr();
    const int32_t len = t->GetValueBytes();
    const bool big = IsIndeanBig() != 0;
    // A 16-bit value at a byte offset, when the tag holds it.
    auto at = [&](int32_t off, double* out) {
        if (off + 2 > len) return false;
        *out = Word16(b + off, big);
        return true;
    };
    double a, c, d, e;
    switch (id) {
        case 3:
        case 7: {
            if (m_MakerNoteIFD.SearchConstTagPtr(kNC4Tag)) return neutral(1);
            if (!at(534, &a) || !at(540, &c)) return 0;
            uint32_t r1 = 0, r2 = 0;
            const int16_t st = CalcD2XWB(uint32_t(a), uint32_t(c), GetSerialNumber(), GetShotCount(), &r1, &r2);
            if (st != 0) return st;
            *red = r1 / 256.0, *blue = r2 / 256.0, *green = 1.0;
            return 0;
        }
        case 4:
            if (!at(10, &a) || !at(12, &c) || !at(14, &d) || !at(16, &e) || c == 0 || d == 0) return 0;
            *red = a / c, *blue = e / d, *green = 1.0;
            return 0;
        case 5:
            if (!at(72, &a) || !at(74, &c)) return 0;
            *red = a / 256, *blue = c / 256, *green = 1.0;
            return 0;
        case 6:
        case 9:
            if (!at(20, &a) || !at(22, &c) || !at(24, &d) || !at(26, &e) || c == 0 || e == 0) return 0;
            *red = a / c, *blue = d / e, *green = 1.0;
            return 0;
        case 8: return neutral(0);
        case -1: return -1;
        default: return 0;
    }
}

double QelZTiffExifNikon::GetWBAdjust() const {
    double g;
    switch (GetCameraID()) {
        case 15:
        case 16:
        case 18:
        case 19:
        case 20:
        case 21:
        case 22: g = 2.0; break;
        case 23: g = std::pow(2.0, 0.5); break;
        case 24: g = std::pow(2.0, 0.67); break;
        default: g = 1.0;
    }
    const QelZTiffExifTag* t = UndefinedTag(m_MakerNoteIFD, kExtraISOTag);
    if (t && t->GetValueBytes() > 13) {
        const uint8_t* b = t->GetValuePtr();
        if (b[1] == 1 && b[2] == 12 && b[4] == 2) {
            switch (b[5]) {
                case 1: g *= 0.7937; break;
                case 2: g *= 0.7071; break;
                case 3: g *= 0.627; break;
                case 4: g *= 0.5; break;
                default: break;
            }
        }
    }
    return g;
}

int32_t QelZTiffExifNikon::GetColorSpace4Develop() const {
    int32_t v = 0;
    if (SearchMakerNoteSingleValue(&v, 0, kColorSpaceTag) == 0 && (v == 1 || v == 2)) return v;
    const QelZTiffExifTag* t = m_MakerNoteIFD.SearchConstTagPtr(kColorModeTag);
    QelZString text;
    if (t && t->m_FieldType == TD::TYPE_ASCII && t->GetASCII(&text) == 0 &&
        std::strncmp(text, "MODE2", 5) == 0)
        return 2;
    return -1;
}

// ---------------------------------------------------------------------------------------------
// Lens names

int16_t QelZTiffExifNikon::GetLensName(QelZString* name, int32_t lensType,
                                       const QelZBuffer<QelZTiffExifRational>& lens) {
    if (!name || lens.GetCount() != 4) return -1;
    double v[4];
    for (int i = 0; i < 4; ++i) {
        const QelZTiffExifRational& r = lens[i];
        v[i] = r.m_nDenominator ? double(r.m_nNumerator) / r.m_nDenominator : 0.0;
        if (!(v[i] > 0)) return -1;
    }
    char focal[64], aperture[64], out[192];
    if (int32_t(v[0]) == int32_t(v[1]) && v[0] == v[1])
        std::snprintf(focal, sizeof focal, "%dmm", int(v[0]));
    else
        std::snprintf(focal, sizeof focal, "%d-%dmm", int(v[0]), int(v[1]));
    if (v[2] == v[3])
        std::snprintf(aperture, sizeof aperture, "F/%0.1f", v[2]);
    else
        std::snprintf(aperture, sizeof aperture, "F/%0.1f-%0.1f", v[2], v[3]);
    const char* pattern;
    switch (lensType) {
        case 2: pattern = "%s %s D"; break;
        case 6: pattern = "%s %s G"; break;
        case 10: pattern = "VR %s %s D"; break;
        case 14: pattern = "VR %s %s G"; break;
        default: pattern = "%s %s"; break;
    }
    std::snprintf(out, sizeof out, pattern, focal, aperture);
    *name = out;
    return 0;
}

int16_t QelZTiffExifNikon::GetLensName(QelZString* name, uint8_t withMaker) const {
    if (!name) return -1;
    int32_t lensType = 0;
    int16_t st = SearchMakerNoteSingleValue(&lensType, 0, kLensTypeTag);
    if (st != 0) return st;
    const QelZTiffExifTag* t = m_MakerNoteIFD.SearchConstTagPtr(kLensInfoTag);
    QelZBuffer<QelZTiffExifRational> r;
    if (!t || t->GetRATIONAL(&r) != 0 || r.GetCount() != 4) return -1;
    QelZString text;
    st = GetLensName(&text, lensType, r);
    if (st != 0) return st;
    *name = withMaker ? QelZString("<NIKON>") + text : text;
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Checks and dump

int16_t QelZTiffExifNikon::PreCheckNEF(const QelZBuffer<uint8_t>& head) {
    const uint8_t* b = head.GetData();
    const int32_t n = head.GetCount();
    if (!b || n < 512) return -1;
    if (!BytesAt(b, n, 0, "II", 2) && !BytesAt(b, n, 0, "MM", 2)) return -1;
    for (int32_t at = 2; at <= 506; ++at)
        if (BytesAt(b, n, at, "NIKON", 5)) return 0;
    return -1;
}

int16_t QelZTiffExifNikon::IsValidNEF(QelZStorage* s, int32_t* validLength) {
    if (!s) return -1;
    const int32_t start = QelZStorageTools::TellStorage(s);
    if (start < 0) return -1;
    int16_t st = Read(s);
    if (st != 0) return st;
    QelZString make;
    if (GetMake(&make, 0) != 0 || make.GetLength() < 5 || strncasecmp(make, "NIKON", 5) != 0) return -1;
    QelZTiffExifTag quality;
    st = SearchMakerNoteTag(&quality, kFileFormatTag);
    if (st != 0) return st;
    QelZString q;
    if (quality.m_FieldType != TD::TYPE_ASCII || quality.GetASCII(&q) != 0 || q.GetLength() < 3 ||
        strncasecmp(q, "RAW", 3) != 0)
        return -1;
    int32_t length32 = 0;
    st = GetValidDataLangth(&length32);
    if (st != 0) return st;
    int64_t length = length32;
    const int32_t subs = GetSubIFDCount();
    if (subs <= 0) return -3;
    bool strips = false;
    for (int32_t i = 0; i < subs; ++i) {
        const QelZTiffExifIFD* sub = GetConstSubIFDPtr(nullptr, i);
        if (!sub) return -1;
        const QelZTiffExifTag* off = sub->SearchConstTagPtr(273);
        const QelZTiffExifTag* cnt = sub->SearchConstTagPtr(279);
        if (!off || !cnt) continue;
        if (off->m_nCount != cnt->m_nCount || off->m_nCount == 0) return -1;
        int32_t o = 0, c = 0;
        if (off->GetSingleValue(&o, off->m_nCount - 1) != 0 || cnt->GetSingleValue(&c, cnt->m_nCount - 1) != 0)
            return -1;
        const int64_t end = int64_t(uint32_t(o)) + uint32_t(c);
        if (end > length) length = end;
        strips = true;
    }
    if (!strips) return -2;
    if (length > INT32_MAX) return -1;
    st = ReadLastByte(s, start, length);
    if (st != 0) return st;
    if (validLength) *validLength = int32_t(length);
    return 0;
}

int16_t QelZTiffExifNikon::MakeDumpMapping(QelZMapAnalize* map) const {
    const int16_t st = QelZTiffExifWithMakerNote::MakeDumpMapping(map);
    if (st != 0 || m_SubImageIFD.GetTagCount() == 0) return st;
    const TD::_TAG_STRING_TBL* table = GetTagDumpStringTbl();
    return MakeDumpMappingIFD(map, &m_SubImageIFD, "SubImageIFD", m_MakerNoteOrigin,
                              table ? table : QelZTiffExifTag::GetTagStringTbl(), IsIndeanBig());
}
