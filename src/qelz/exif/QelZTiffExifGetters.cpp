// Typed getters of the model's Exif, interoperability, sub-image and GPS values, the APEX values
// with their fallbacks, the colour-filter pattern and the colour-space judgement. Missing values
// give the markers: -10000000000.0 for reals, -2147483648 for counts, sizes and offsets, -1 for
// enumerated values, an empty text; getters into a caller's record return -1.
#include <climits>
#include <cmath>
#include <cstring>

#include "qelz/exif/QelZTiffExif.h"
#include "qelz/runtime/QelZString.h"

namespace {

using TD = QelZTiffExifTypeDefine;
constexpr double kNoValue = -10000000000.0;

const QelZTiffExifTag* TagIn(const QelZTiffExifIFD* d, uint16_t id) {
    return d ? d->SearchConstTagPtr(id) : nullptr;
}

// The bound value bytes of a tag of the given type, or null.
const uint8_t* TypedValue(const QelZTiffExifTag* t, TD::_FiledType type) {
    if (!t || t->m_FieldType != type || !t->IsBound()) return nullptr;
    return t->GetValuePtr();
}

int32_t SingleOr(const QelZTiffExifIFD* d, uint16_t id, int32_t missing) {
    int32_t v;
    const QelZTiffExifTag* t = TagIn(d, id);
    return t && t->GetSingleValue(&v, 0) == 0 ? v : missing;
}

QelZString AsciiOf(const QelZTiffExifIFD* d, uint16_t id) {
    QelZString s;
    const QelZTiffExifTag* t = TagIn(d, id);
    if (t && t->m_FieldType == TD::TYPE_ASCII) t->GetASCII(&s);
    return s;
}

// The first RATIONAL of a tag into *out; -1 (nothing written) for another type or no value.
int16_t FirstRational(const QelZTiffExifTag* t, QelZTiffExifRational* out) {
    const uint8_t* p = TypedValue(t, TD::TYPE_RATIONAL);
    if (!p || !out || t->m_nCount < 1 || t->GetValueBytes() < int32_t(sizeof(*out))) return -1;
    std::memcpy(out, p, sizeof(*out));
    return 0;
}

double Quotient(const QelZTiffExifRational& r) {
    return r.m_nDenominator == 0 ? 0.0 : double(r.m_nNumerator) / double(r.m_nDenominator);
}

// A copy of the tag's bytes when the tag has the given one-byte type.
int16_t CopyBytes(const QelZTiffExifTag* t, TD::_FiledType type, QelZBuffer<uint8_t>* out) {
    if (!t) return -1;
    return type == TD::TYPE_BYTE ? t->GetBYTE(out) : t->GetUNDEFINED(out);
}

// At least three RATIONAL values of a GPS tag.
int16_t GpsTriple(const QelZTiffExifIFD* d, uint16_t id, QelZBuffer<QelZTiffExifRational>* out) {
    const QelZTiffExifTag* t = TagIn(d, id);
    if (!t || !out) return -1;
    if (t->m_FieldType != TD::TYPE_RATIONAL || t->m_nCount < 3) return -1;
    return t->GetRATIONAL(out);
}

int16_t SplitTriple(int16_t status, const QelZBuffer<QelZTiffExifRational>& r, double* a, double* b,
                    double* c) {
    if (status != 0) return status;
    if (r.GetCount() < 3) return -1;
    if (a) *a = Quotient(r[0]);
    if (b) *b = Quotient(r[1]);
    if (c) *c = Quotient(r[2]);
    return 0;
}

// 0 or 1 for the first letter of a reference text, -1 otherwise.
int32_t RefOf(int16_t status, const QelZString& text, char zero, char one) {
    if (status != 0) return -1;
    const char c = static_cast<const char*>(text)[0];
    if (c == zero || c == zero + ('a' - 'A')) return 0;
    if (c == one || c == one + ('a' - 'A')) return 1;
    return -1;
}

TD::_TOPLEFTCOLOR TopLeftOf(const uint8_t* p) {
    for (int32_t v = 0; v < 4; ++v) {
        uint8_t layout[4];
        QelZTiffExif::ConvCFATopLeftColorTo2x2Array(TD::_TOPLEFTCOLOR(v), layout);
        if (std::memcmp(p, layout, 4) == 0) return TD::_TOPLEFTCOLOR(v);
    }
    return TD::TOPLEFTCOLOR_UNKNOWN;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Main and Exif directories

int32_t QelZTiffExif::GetExifIFDOffset(int32_t ifd) const {
    int32_t v;
    return SearchSingleValue(&v, ifd, 34665) == 0 ? v : INT32_MIN;
}

int32_t QelZTiffExif::GetExifWhiteBalance(int32_t exifIfd) const {
    int32_t v;
    return SearchExifSingleValue(&v, exifIfd, 41987) == 0 ? v : -1;
}

#define QELZ_EXIF_INT(NAME, ID, MISSING)                               \
    int32_t QelZTiffExif::NAME() const {                               \
        int32_t v;                                                     \
        return SearchExifSingleValue(&v, 0, ID) == 0 ? v : (MISSING); \
    }
#define QELZ_EXIF_REAL(NAME, ID)                                         \
    double QelZTiffExif::NAME() const {                                  \
        double v;                                                        \
        return SearchExifSingleValue(&v, 0, ID) == 0 ? v : kNoValue;     \
    }

QELZ_EXIF_REAL(GetExifExposureTime, 33434)
QELZ_EXIF_REAL(GetExifFNumber, 33437)
QELZ_EXIF_INT(GetExifExposureProgram, 34850, -1)
QELZ_EXIF_INT(GetExifISOSpeedRatings, 34855, INT32_MIN)
QELZ_EXIF_REAL(GetExifShutterSpeedValue, 37377)
QELZ_EXIF_REAL(GetExifApertureValue, 37378)
QELZ_EXIF_REAL(GetExifExposureBiasValue, 37380)
QELZ_EXIF_REAL(GetExifSubjectDistance, 37382)
QELZ_EXIF_INT(GetExifMeteringMode, 37383, -1)
QELZ_EXIF_REAL(GetExifFocalLength, 37386)
QELZ_EXIF_INT(GetExifColorSpace, 40961, -1)
QELZ_EXIF_INT(GetExifPixelXDimension, 40962, INT32_MIN)
QELZ_EXIF_INT(GetExifPixelYDimension, 40963, INT32_MIN)
QELZ_EXIF_INT(GetExifFocalPlaneResolutionUnit, 41488, -1)

#undef QELZ_EXIF_INT
#undef QELZ_EXIF_REAL

int16_t QelZTiffExif::GetExifExposureTime(QelZTiffExifRational* out) const {
    return FirstRational(TagIn(GetConstExifIFDPtr(nullptr, 0), 33434), out);
}

int16_t QelZTiffExif::GetExifShutterSpeedValue(QelZTiffExifSrational* out) const {
    const QelZTiffExifTag* t = TagIn(GetConstExifIFDPtr(nullptr, 0), 37377);
    const uint8_t* p = TypedValue(t, TD::TYPE_SRATIONAL);
    if (!p || !out || t->m_nCount < 1 || t->GetValueBytes() < int32_t(sizeof(*out))) return -1;
    std::memcpy(out, p, sizeof(*out));
    return 0;
}

int16_t QelZTiffExif::GetExifFocalPlaneXResolution(QelZTiffExifRational* out) const {
    return FirstRational(TagIn(GetConstExifIFDPtr(nullptr, 0), 41486), out);
}

int16_t QelZTiffExif::GetExifFocalPlaneYResolution(QelZTiffExifRational* out) const {
    return FirstRational(TagIn(GetConstExifIFDPtr(nullptr, 0), 41487), out);
}

double QelZTiffExif::GetExifFocalPlaneXResolution() const {
    QelZTiffExifRational r;
    return GetExifFocalPlaneXResolution(&r) == 0 ? Quotient(r) : kNoValue;
}

double QelZTiffExif::GetExifFocalPlaneYResolution() const {
    QelZTiffExifRational r;
    return GetExifFocalPlaneYResolution(&r) == 0 ? Quotient(r) : kNoValue;
}

int32_t QelZTiffExif::GetExifFlash(_EXIF_FLASH_STORBEMODE* mode, _EXIF_FLASH_STORBEEXIST* exist,
                                   _EXIF_FLASH_REDEYE* redEye) const {
    int32_t v;
    if (SearchExifSingleValue(&v, 0, 37385) != 0) return -1;
    if (mode) *mode = _EXIF_FLASH_STORBEMODE((v >> 3) & 3);
    if (exist) *exist = _EXIF_FLASH_STORBEEXIST((v >> 5) & 1);
    if (redEye) *redEye = _EXIF_FLASH_REDEYE((v >> 6) & 1);
    return v & 7;
}

int32_t QelZTiffExif::GetExifExposureMode() const {
    const QelZTiffExifTag* t = TagIn(GetConstExifIFDPtr(nullptr, 0), 41986);
    int32_t v;
    if (!t || t->m_FieldType != TD::TYPE_SHORT || t->GetSingleValue(&v, 0) != 0) return -1;
    return v >= 0 && v <= 2 ? v : 3;
}

QelZString QelZTiffExif::GetExifVersion() const {
    QelZString s;
    const QelZTiffExifTag* t = TagIn(GetConstExifIFDPtr(nullptr, 0), 36864);
    const uint8_t* p = TypedValue(t, TD::TYPE_UNDEFINED);
    if (p) s.SetString(reinterpret_cast<const char*>(p), t->GetValueBytes());
    return s;
}

QelZString QelZTiffExif::GetExifDateTimeOriginal() const {
    return AsciiOf(GetConstExifIFDPtr(nullptr, 0), 36867);
}
QelZString QelZTiffExif::GetExifDateTimeDigitized() const {
    return AsciiOf(GetConstExifIFDPtr(nullptr, 0), 36868);
}
QelZString QelZTiffExif::GetExifSubSecTimeOriginal() const {
    return AsciiOf(GetConstExifIFDPtr(nullptr, 0), 37521);
}
QelZString QelZTiffExif::GetExifSubSecTimeDigitized() const {
    return AsciiOf(GetConstExifIFDPtr(nullptr, 0), 37522);
}
QelZString QelZTiffExif::GetExifImageUniqueID() const {
    return AsciiOf(GetConstExifIFDPtr(nullptr, 0), 42016);
}

int16_t QelZTiffExif::GetExifUserComment(QelZBuffer<uint8_t>* out) const {
    return CopyBytes(TagIn(GetConstExifIFDPtr(nullptr, 0), 37510), TD::TYPE_UNDEFINED, out);
}

int16_t QelZTiffExif::GetExifMakerNote(QelZBuffer<uint8_t>* out, int32_t* position) const {
    const QelZTiffExifTag* t = TagIn(GetConstExifIFDPtr(nullptr, 0), 37500);
    const int16_t st = CopyBytes(t, TD::TYPE_UNDEFINED, out);
    if (st == 0 && position) *position = t->m_nValueOffset;
    return st;
}

int16_t QelZTiffExif::GetExifCFAPattern(int32_t* columns, int32_t* rows,
                                        QelZBuffer<uint8_t>* pattern) const {
    const QelZTiffExifTag* t = TagIn(GetConstExifIFDPtr(nullptr, 0), 41730);
    const uint8_t* p = TypedValue(t, TD::TYPE_UNDEFINED);
    if (!p) return -1;
    const int32_t n = t->GetValueBytes();
    if (n < 4) return -1;
    const uint8_t big = m_bIndeanBig ? 1 : 0;
    int32_t c = Cnv_ShortToINT16U(p, big);
    int32_t r = Cnv_ShortToINT16U(p + 2, big);
    const uint8_t* cells = p + 4;
    if (int64_t(c) * r + 4 > n) {
        // Some little-endian files store the two dimensions big-endian: 2 and 2 then read 512.
        if (big || c != 512 || r != 512 || n != 8) return -1;
        c = r = 2;
    }
    const int32_t count = c * r;
    if (pattern) {
        if (count > 0) {
            if (!pattern->New(count)) return -1;
            std::memcpy(pattern->GetData(), cells, size_t(count));
        } else {
            pattern->New(0);
        }
    }
    if (columns) *columns = c;
    if (rows) *rows = r;
    return 0;
}

TD::_TOPLEFTCOLOR QelZTiffExif::GetExifCFATopLeftColor() const {
    int32_t c = 0, r = 0;
    QelZBuffer<uint8_t> pattern;
    if (GetExifCFAPattern(&c, &r, &pattern) != 0 || c != 2 || r != 2 || pattern.GetCount() < 4)
        return TD::TOPLEFTCOLOR_UNKNOWN;
    return TopLeftOf(pattern.GetData());
}

// ---------------------------------------------------------------------------------------------
// Values with fallbacks

double QelZTiffExif::GetExif_ExposureTime() const {
    double t = GetExifExposureTime();
    if (t >= 0.00001 && t <= 10000) return t;
    const double tv = GetExifShutterSpeedValue();
    if (tv != kNoValue) {
        t = std::pow(2.0, -tv);
        if (t >= 0.00001 && t <= 10000) return t;
    }
    return kNoValue;
}

double QelZTiffExif::GetExif_FNumber() const {
    double f = GetExifFNumber();
    if (f >= 0.1 && f <= 100) return f;
    const double av = GetExifApertureValue();
    if (av == kNoValue) return kNoValue;
    f = Cnv_APEX2FNumber(av);
    return f >= 0.1 && f <= 100 ? f : kNoValue;
}

void QelZTiffExif::GetExif_AvTvSvBvEv(double* av, double* tv, double* sv, double* bv,
                                      double* ev) const {
    double a = GetExifApertureValue();
    if (a == kNoValue) {
        const double f = GetExifFNumber();
        a = f != kNoValue && f > 0 ? 2.0 * std::log2(f) : kNoValue;
    }
    double t = GetExifShutterSpeedValue();
    if (t == kNoValue) {
        const double s = GetExifExposureTime();
        t = s != kNoValue && s > 0 ? -std::log2(s) : kNoValue;
    }
    const int32_t iso = GetExifISOSpeedRatings();
    // ISO 0 or below has no speed value (its logarithm would be minus infinity or undefined).
    const double s = iso != INT32_MIN && iso > 0 ? std::log2(iso / 3.125) : kNoValue;
    double e = kNoValue, b = kNoValue;
    if (a != kNoValue && t != kNoValue && s != kNoValue) {
        e = a + t;
        b = e - s;
    }
    if (av) *av = a;
    if (tv) *tv = t;
    if (sv) *sv = s;
    if (bv) *bv = b;
    if (ev) *ev = e;
}

// ---------------------------------------------------------------------------------------------
// Interoperability directory

QelZString QelZTiffExif::GetIOIndex() const { return AsciiOf(GetConstIOIFDPtr(nullptr, 0), 1); }

QelZString QelZTiffExif::GetIOVersion() const {
    QelZString s;
    const QelZTiffExifTag* t = TagIn(GetConstIOIFDPtr(nullptr, 0), 2);
    const uint8_t* p = TypedValue(t, TD::TYPE_UNDEFINED);
    if (p) s.SetString(reinterpret_cast<const char*>(p), t->GetValueBytes());
    return s;
}

int32_t QelZTiffExif::GetIORelatedImageWidth() const {
    return SingleOr(GetConstIOIFDPtr(nullptr, 0), 4097, -1);
}
int32_t QelZTiffExif::GetIORelatedImageLength() const {
    return SingleOr(GetConstIOIFDPtr(nullptr, 0), 4098, -1);
}

// ---------------------------------------------------------------------------------------------
// Sub-image directories

namespace {

int32_t SubValueOr(const QelZTiffExif* m, int32_t ifd, uint16_t id, int32_t missing) {
    int32_t v;
    return m->SearchSubSingleValue(&v, ifd, id) == 0 ? v : missing;
}

int16_t SubLongs(const QelZTiffExifIFD* d, uint16_t id, QelZBuffer<uint32_t>* out) {
    const QelZTiffExifTag* t = TagIn(d, id);
    if (!t) return -1;
    return t->m_FieldType == TD::TYPE_LONG ? t->GetLONG(out) : int16_t(-1);
}

}  // namespace

int32_t QelZTiffExif::GetSubNewSubFileType(int32_t ifd) const {
    int32_t v;
    return SearchSubSingleValue(&v, ifd, 254) == 0 ? (v & 1) : -1;
}
int32_t QelZTiffExif::GetSubImageWidth(int32_t ifd) const { return SubValueOr(this, ifd, 256, INT32_MIN); }
int32_t QelZTiffExif::GetSubImageLength(int32_t ifd) const { return SubValueOr(this, ifd, 257, INT32_MIN); }
int32_t QelZTiffExif::GetSubBitsPerSample(int32_t ifd) const {
    return SubValueOr(this, ifd, 258, INT32_MIN);
}
int32_t QelZTiffExif::GetSubCompression(int32_t ifd) const { return SubValueOr(this, ifd, 259, -1); }
int32_t QelZTiffExif::GetSubPhotometricInterpretation(int32_t ifd) const {
    return SubValueOr(this, ifd, 262, -1);
}
int32_t QelZTiffExif::GetSubSamplesPerPixel(int32_t ifd) const {
    return SubValueOr(this, ifd, 277, INT32_MIN);
}
int32_t QelZTiffExif::GetSubRowsPerStrip(int32_t ifd) const {
    return SubValueOr(this, ifd, 278, INT32_MIN);
}
int32_t QelZTiffExif::GetSubJpegInterchangeFormat(int32_t ifd) const {
    return SubValueOr(this, ifd, 513, INT32_MIN);
}
int32_t QelZTiffExif::GetSubJpegInterchangeFormatLength(int32_t ifd) const {
    return SubValueOr(this, ifd, 514, INT32_MIN);
}

int16_t QelZTiffExif::GetSubStripOffsets(QelZBuffer<uint32_t>* out, int32_t ifd) const {
    return SubLongs(GetConstSubIFDPtr(nullptr, ifd), 273, out);
}
int16_t QelZTiffExif::GetSubStripByteCounts(QelZBuffer<uint32_t>* out, int32_t ifd) const {
    return SubLongs(GetConstSubIFDPtr(nullptr, ifd), 279, out);
}

int16_t QelZTiffExif::GetSubCFARepeatPatternDim(int32_t* columns, int32_t* rows, int32_t ifd) const {
    const QelZTiffExifTag* t = TagIn(GetConstSubIFDPtr(nullptr, ifd), 33421);
    int32_t r, c;
    if (!t || t->m_FieldType != TD::TYPE_SHORT || t->m_nCount != 2 || t->GetSingleValue(&r, 0) != 0 ||
        t->GetSingleValue(&c, 1) != 0)
        return -1;
    if (rows) *rows = r;
    if (columns) *columns = c;
    return 0;
}

int16_t QelZTiffExif::GetSubCFAPattern(QelZBuffer<uint8_t>* out, int32_t ifd) const {
    return CopyBytes(TagIn(GetConstSubIFDPtr(nullptr, ifd), 33422), TD::TYPE_BYTE, out);
}

TD::_TOPLEFTCOLOR QelZTiffExif::GetSubCFATopLeftColor(int32_t ifd) const {
    int32_t c = 0, r = 0;
    QelZBuffer<uint8_t> pattern;
    if (GetSubCFARepeatPatternDim(&c, &r, ifd) != 0 || c != 2 || r != 2 ||
        GetSubCFAPattern(&pattern, ifd) != 0 || pattern.GetCount() < 4)
        return TD::TOPLEFTCOLOR_UNKNOWN;
    return TopLeftOf(pattern.GetData());
}

// ---------------------------------------------------------------------------------------------
// GPS directory

int16_t QelZTiffExif::GetGPSVerisonID(uint8_t out[4]) const {
    const QelZTiffExifTag* t = TagIn(GetConstGPSIFDPtr(nullptr, 0), 0);
    const uint8_t* p = TypedValue(t, TD::TYPE_BYTE);
    if (!p || !out || t->m_nCount < 4 || t->GetValueBytes() < 4) return -1;
    std::memcpy(out, p, 4);
    return 0;
}

int16_t QelZTiffExif::GetGPSLatitudeRef(QelZString* out) const {
    const QelZTiffExifTag* t = TagIn(GetConstGPSIFDPtr(nullptr, 0), 1);
    return t ? t->GetASCII(out) : int16_t(-1);
}
int16_t QelZTiffExif::GetGPSLongitudeRef(QelZString* out) const {
    const QelZTiffExifTag* t = TagIn(GetConstGPSIFDPtr(nullptr, 0), 3);
    return t ? t->GetASCII(out) : int16_t(-1);
}

int32_t QelZTiffExif::GetGPSLatitudeRef() const {
    QelZString s;
    const int16_t st = GetGPSLatitudeRef(&s);
    return RefOf(st, s, 'N', 'S');
}
int32_t QelZTiffExif::GetGPSLongitudeRef() const {
    QelZString s;
    const int16_t st = GetGPSLongitudeRef(&s);
    return RefOf(st, s, 'E', 'W');
}

int16_t QelZTiffExif::GetGPSLatitude(QelZBuffer<QelZTiffExifRational>* out) const {
    return GpsTriple(GetConstGPSIFDPtr(nullptr, 0), 2, out);
}
int16_t QelZTiffExif::GetGPSLongitude(QelZBuffer<QelZTiffExifRational>* out) const {
    return GpsTriple(GetConstGPSIFDPtr(nullptr, 0), 4, out);
}

int16_t QelZTiffExif::GetGPSLatitude(double* degrees, double* minutes, double* seconds) const {
    QelZBuffer<QelZTiffExifRational> r;
    const int16_t st = GetGPSLatitude(&r);
    return SplitTriple(st, r, degrees, minutes, seconds);
}
int16_t QelZTiffExif::GetGPSLongitude(double* degrees, double* minutes, double* seconds) const {
    QelZBuffer<QelZTiffExifRational> r;
    const int16_t st = GetGPSLongitude(&r);
    return SplitTriple(st, r, degrees, minutes, seconds);
}

int32_t QelZTiffExif::GetGPSAltitudeRef() const {
    const QelZTiffExifTag* t = TagIn(GetConstGPSIFDPtr(nullptr, 0), 5);
    const uint8_t* p = TypedValue(t, TD::TYPE_BYTE);
    if (!p || t->m_nCount < 1) return -1;
    return p[0] == 0 ? 0 : p[0] == 1 ? 1 : -1;
}

double QelZTiffExif::GetGPSAltitude() const {
    QelZTiffExifRational r;
    return FirstRational(TagIn(GetConstGPSIFDPtr(nullptr, 0), 6), &r) == 0 ? Quotient(r) : kNoValue;
}

// ---------------------------------------------------------------------------------------------
// Colour space

namespace {

// All reals of a numeric tag of main directory 0.
int16_t Reals(const QelZTiffExifIFD* d, uint16_t id, QelZBuffer<double>* out) {
    const QelZTiffExifTag* t = TagIn(d, id);
    return t ? t->GetFLT64(out) : int16_t(-1);
}

bool Within(double v, double lo, double hi) { return v >= lo && v <= hi; }

}  // namespace

int32_t QelZTiffExif::JudgeColorSpace() const {
    if (!IsTIFF()) {
        const QelZString index = GetIOIndex();
        if (index == "R98") return 1;
        if (index == "R03") return 2;
    }
    if (GetExifColorSpace() == 1) return 1;
    // Adobe RGB (1998) white point and primaries, each within 1 %.
    const QelZTiffExifIFD* d = GetConstIFDPtr(nullptr, 0);
    QelZBuffer<double> white, prim;
    if (Reals(d, 318, &white) != 0 || white.GetCount() < 2 || Reals(d, 319, &prim) != 0 ||
        prim.GetCount() < 6)
        return -1;
    const bool adobe = Within(white[0], 0.309573, 0.315827) && Within(white[1], 0.32571, 0.33229) &&
                       Within(prim[0], 0.6336, 0.6464) && Within(prim[1], 0.3267, 0.3333) &&
                       Within(prim[2], 0.2079, 0.2121) && Within(prim[3], 0.7029, 0.7171) &&
                       Within(prim[4], 0.1485, 0.1515) && Within(prim[5], 0.0594, 0.0606);
    return adobe ? 2 : -1;
}

int32_t QelZTiffExif::GetColorSpace4Develop() const { return JudgeColorSpace(); }
