// The getters of the Olympus reader: white balance and gains, digital gain, optical black, image
// area and bit depth, preview, raw characteristics, lens distortion, lens name and a few camera
// settings. They read the note's directories only, never the stream.
#include <cstring>

#include "qelz/curve/QelZCnvPolyLine.h"
#include "qelz/makernote/QelZTiffExifOlympus.h"
#include "qelz/runtime/QelZMatrix3.h"
#include "qelz/runtime/QelZString.h"
#include "qelz/runtime/QelZVector.h"

using TD = QelZTiffExifTypeDefine;

namespace {

// The values of a tag of exactly one field type with at least (or, with exact, exactly) `need`
// values.
template <typename T>
bool Values(const QelZTiffExifTag* t, TD::_FiledType type, uint32_t need, bool exact, QelZBuffer<T>* out,
            int16_t (QelZTiffExifTag::*get)(QelZBuffer<T>*) const noexcept) {
    if (!t || t->m_FieldType != type || (exact ? t->m_nCount != need : t->m_nCount < need)) return false;
    return (t->*get)(out) == 0 && uint32_t(out->GetCount()) >= need;
}

}  // namespace

int32_t QelZTiffExifOlympus::SubSingle(const QelZTiffExifIFD& ifd, uint16_t tag) const {
    int32_t v = 0;
    return ifd.SearchSingleValue(&v, tag) == 0 ? v : -1;
}

int16_t QelZTiffExifOlympus::GetThumbnail(QelZBuffer<uint8_t>* bytes) const {
    if (!bytes) return -1;
    QelZTiffExifTag t;
    const int16_t st = SearchMakerNoteTag(&t, 0x0100);
    if (st != 0) return st;
    return t.GetUNDEFINED(bytes);
}

int16_t QelZTiffExifOlympus::GetSpecialFunction(uint32_t* a, uint32_t* b, uint32_t* c) const {
    QelZBuffer<uint32_t> v;
    if (!Values(m_MakerNoteIFD.SearchConstTagPtr(0x0200), TD::TYPE_LONG, 3, false, &v, &QelZTiffExifTag::GetLONG))
        return -1;
    if (a) *a = v[0];
    if (b) *b = v[1];
    if (c) *c = v[2];
    return 0;
}

int16_t QelZTiffExifOlympus::GetMacroMode(uint16_t* mode) const {
    QelZBuffer<uint16_t> v;
    if (!Values(m_MakerNoteIFD.SearchConstTagPtr(0x0202), TD::TYPE_SHORT, 1, false, &v, &QelZTiffExifTag::GetSHORT))
        return -1;
    if (mode) *mode = v[0];
    return 0;
}

int16_t QelZTiffExifOlympus::GetAngleOfView(uint32_t* numerator, uint32_t* denominator) const {
    QelZBuffer<QelZTiffExifRational> v;
    if (!Values(m_MakerNoteIFD.SearchConstTagPtr(0x0205), TD::TYPE_RATIONAL, 1, false, &v,
                &QelZTiffExifTag::GetRATIONAL))
        return -1;
    if (numerator) *numerator = v[0].m_nNumerator;
    if (denominator) *denominator = v[0].m_nDenominator;
    return 0;
}

int16_t QelZTiffExifOlympus::GetCameraID(QelZString* text) const {
    if (!text) return -1;
    QelZBuffer<uint8_t> v;
    if (!Values(m_MakerNoteIFD.SearchConstTagPtr(0x0209), TD::TYPE_UNDEFINED, 1, false, &v,
                &QelZTiffExifTag::GetUNDEFINED))
        return -1;
    const void* zero = std::memchr(v.GetData(), 0, size_t(v.GetCount()));
    const int32_t n = zero ? int32_t(static_cast<const uint8_t*>(zero) - v.GetData()) : v.GetCount();
    *text = QelZString(reinterpret_cast<const char*>(v.GetData()), n);
    return 0;
}

int16_t QelZTiffExifOlympus::GetFocus_Mode(uint16_t* mode) const {
    QelZBuffer<uint16_t> v;
    if (!Values(m_MakerNoteIFD.SearchConstTagPtr(0x100B), TD::TYPE_SHORT, 1, false, &v, &QelZTiffExifTag::GetSHORT))
        return -1;
    if (mode) *mode = v[0];
    return 0;
}

int32_t QelZTiffExifOlympus::GetValidBitsPerPixel() const {
    int32_t v = 0;
    if (SearchMakerNoteSingleValue(&v, 0, 0x102C) == 0) return v;
    return SubSingle(m_ImageIFD, 0x0611);
}

int32_t QelZTiffExifOlympus::GetOutputImageWidth() const {
    int32_t v = 0;
    if (m_nForm == 0) return SearchMakerNoteSingleValue(&v, 0, 0x102E) == 0 ? v : -1;
    if (m_nForm == 1) return SubSingle(m_ImageIFD, 0x0614);
    return -1;
}

int32_t QelZTiffExifOlympus::GetOutputImageHeight() const {
    int32_t v = 0;
    if (m_nForm == 0) return SearchMakerNoteSingleValue(&v, 0, 0x102F) == 0 ? v : -1;
    if (m_nForm == 1) return SubSingle(m_ImageIFD, 0x0615);
    return -1;
}

int32_t QelZTiffExifOlympus::GetOutputImageOffsetX() const { return SubSingle(m_ImageIFD, 0x0612); }
int32_t QelZTiffExifOlympus::GetOutputImageOffsetY() const { return SubSingle(m_ImageIFD, 0x0613); }
int32_t QelZTiffExifOlympus::GetScreennailJpegOffset() const { return SubSingle(m_CameraIFD, 0x0101); }

int16_t QelZTiffExifOlympus::GetCharacteristics(QelZBuffer<int16_t>* values) const {
    if (!values) return -1;
    QelZBuffer<int16_t> v;
    if (!Values(m_ImageIFD.SearchConstTagPtr(0x0805), TD::TYPE_SSHORT, 2, true, &v, &QelZTiffExifTag::GetSSHORT))
        return -1;
    *values = v;
    return values->GetCount() == 2 ? 0 : -1;
}

int16_t QelZTiffExifOlympus::GetDistortionInfo(QelZBuffer<float>* coefficients) const {
    if (!coefficients) return -1;
    int32_t info = 0;
    if (m_ImageIFD.SearchSingleValue(&info, 0x1502) != 0 || (info & 7) != 3) return -1;
    QelZBuffer<float> v;
    if (!Values(m_ImageIFD.SearchConstTagPtr(0x150A), TD::TYPE_FLOAT, 4, true, &v, &QelZTiffExifTag::GetFLOAT))
        return -1;
    *coefficients = v;
    return coefficients->GetCount() == 4 ? 0 : -1;
}

int16_t QelZTiffExifOlympus::GetOBCorrect(uint16_t levels[4]) const {
    if (!levels) return 0;
    QelZBuffer<uint16_t> v;
    if (Values(m_MakerNoteIFD.SearchConstTagPtr(0x1012), TD::TYPE_SHORT, 4, false, &v, &QelZTiffExifTag::GetSHORT) ||
        Values(m_ImageIFD.SearchConstTagPtr(0x0600), TD::TYPE_SHORT, 4, true, &v, &QelZTiffExifTag::GetSHORT)) {
        for (int i = 0; i < 4; ++i) levels[i] = v[i];
    } else {
        for (int i = 0; i < 4; ++i) levels[i] = 0;
    }
    return 0;
}

int16_t QelZTiffExifOlympus::GetToneMode(int32_t* mode) const {
    if (!mode) return 0;
    QelZBuffer<uint16_t> v;
    *mode = Values(m_MakerNoteIFD.SearchConstTagPtr(0x1029), TD::TYPE_SHORT, 1, false, &v,
                   &QelZTiffExifTag::GetSHORT)
                ? v[0]
                : 1;
    return 0;
}

int16_t QelZTiffExifOlympus::GetColorMatrix(_QELZMATRIX3* matrix) const {
    if (!matrix) return 0;
    QelZBuffer<uint16_t> v;
    if (!Values(m_MakerNoteIFD.SearchConstTagPtr(0x1011), TD::TYPE_SHORT, 9, false, &v, &QelZTiffExifTag::GetSHORT)) {
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) matrix->At(r, c) = r == c ? 1.0 : 0.0;
        return 0;
    }
    // The camera's matrix is red first; the profile's rows and columns are blue first.
    static const int kOrder[9] = {8, 5, 2, 7, 4, 1, 6, 3, 0};
    for (int k = 0; k < 9; ++k) matrix->At(k / 3, k % 3) = double(int16_t(v[kOrder[k]])) / 256.0;
    return 0;
}

// ---------------------------------------------------------------------------------------------
// White balance and gains

int16_t QelZTiffExifOlympus::ImageGain(uint16_t tag, double* red, double* blue) const {
    if (!red || !blue) return -1;
    QelZBuffer<uint16_t> v;
    if (!Values(m_ImageIFD.SearchConstTagPtr(tag), TD::TYPE_SHORT, 2, false, &v, &QelZTiffExifTag::GetSHORT))
        return -1;
    *red = v[0] / 256.0;
    *blue = v[1] / 256.0;
    return 0;
}

int16_t QelZTiffExifOlympus::GetCameraGain(double* red, double* blue) const { return ImageGain(0x0100, red, blue); }
int16_t QelZTiffExifOlympus::Get3000KGain(double* red, double* blue) const { return ImageGain(0x0102, red, blue); }
int16_t QelZTiffExifOlympus::Get5300KGain(double* red, double* blue) const { return ImageGain(0x010A, red, blue); }
int16_t QelZTiffExifOlympus::Get6000KGain(double* red, double* blue) const { return ImageGain(0x010B, red, blue); }
int16_t QelZTiffExifOlympus::Get7300KGain(double* red, double* blue) const { return ImageGain(0x010D, red, blue); }

int16_t QelZTiffExifOlympus::GetWhiteBalance(double* red, double* blue) const {
    if (!red || !blue) return -1;
    int16_t st = -1;
    if (m_nForm == 0) {
        QelZBuffer<uint16_t> r, b;
        if (Values(m_MakerNoteIFD.SearchConstTagPtr(0x1017), TD::TYPE_SHORT, 2, false, &r, &QelZTiffExifTag::GetSHORT) &&
            Values(m_MakerNoteIFD.SearchConstTagPtr(0x1018), TD::TYPE_SHORT, 2, false, &b, &QelZTiffExifTag::GetSHORT)) {
            *red = r[0] / 256.0 * r[1] / 64.0;
            *blue = b[0] / 256.0 * b[1] / 64.0;
            return 0;
        }
    } else if (m_nForm == 1) {
        st = GetCameraGain(red, blue);
        if (st == 0) return 0;
    }
    *red = 1.0;
    *blue = 1.0;
    return st;
}

int16_t QelZTiffExifOlympus::GetDigitalGain(double* gain) const {
    if (!gain) return -1;
    int16_t st = -1;
    if (m_ImageIFD.SearchConstTagPtr(0x0610)) {
        int32_t v = 0;
        st = m_ImageIFD.SearchSingleValue(&v, 0x0610);
        if (st == 0) *gain = v / 256.0;
    }
    if (m_nForm == 1) {
        int32_t control = 0;
        QelZBuffer<uint16_t> v;
        if (SearchExifSingleValue(&control, 0, 0xA407) == 0 && control != 0 &&
            Values(m_ImageIFD.SearchConstTagPtr(0x0804), TD::TYPE_SHORT, 2, true, &v, &QelZTiffExifTag::GetSHORT) &&
            v[0] == 1)
            *gain = *gain * v[1] / 128.0;
    }
    return st;
}

// ---------------------------------------------------------------------------------------------
// Distortion

int16_t QelZTiffExifOlympus::GetDistortion(_QELZVECTOR2* points1, int32_t* count1, _QELZVECTOR2* points2,
                                           int32_t* count2) const {
    QelZBuffer<int16_t> v;
    if (!Values(m_MakerNoteIFD.SearchConstTagPtr(0x0206), TD::TYPE_SSHORT, 6, true, &v, &QelZTiffExifTag::GetSSHORT)) {
        if (count1) *count1 = 0;
        if (count2) *count2 = 0;
        return 0;
    }
    static const double kX[3] = {0.6, 0.9, 1.0};
    for (int i = 0; i < 3; ++i) {
        if (points1) points1[i] = {kX[i], v[i] / 10000.0};
        if (points2) points2[i] = {kX[i], v[3 + i] / 10000.0};
    }
    if (count1) *count1 = 3;
    if (count2) *count2 = 3;
    return 0;
}

int16_t QelZTiffExifOlympus::GetDistortion(QelZCnvPolyLine* curve) const {
    if (!curve) return -1;
    _QELZVECTOR2 a[3], b[3];
    int32_t na = 0, nb = 0;
    GetDistortion(a, &na, b, &nb);
    uint16_t macro = 0;
    const bool first = GetMacroMode(&macro) == 0 && macro != 0;
    const int32_t n = first ? na : nb;
    if (n < 1)
        curve->SetPoint(nullptr, 0, 1);
    else
        curve->SetPoint(first ? a : b, n, 1);
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Lens and colour space

int16_t QelZTiffExifOlympus::GetLensName(QelZString* text, const QelZTiffExifIFD& hardware) {
    if (!text) return -1;
    int32_t wide = 0, tele = 0;
    if (hardware.SearchSingleValue(&wide, 0x0207) != 0 || hardware.SearchSingleValue(&tele, 0x0208) != 0)
        return -1;
    if (int64_t(tele) > 100 * int64_t(wide)) tele = wide;
    auto fNumber = [&](uint16_t tag) {
        int32_t v = 0;
        if (hardware.SearchSingleValue(&v, tag) != 0) return 2.8;
        return QelZTiffExif::Cnv_APEX2FNumber(v / 256.0);
    };
    return QelZTiffExif::GetLensName(text, wide, tele, fNumber(0x0205), fNumber(0x0206));
}

int16_t QelZTiffExifOlympus::GetLensName(QelZString* text, uint8_t withMaker) const {
    if (!text) return -1;
    if (!withMaker) return GetLensName(text, m_HardwareIFD);
    QelZString lens;
    const int16_t st = GetLensName(&lens, m_HardwareIFD);
    if (st != 0) return st;
    QelZString out("<OLYMPUS>");
    out += lens;
    *text = out;
    return 0;
}

int32_t QelZTiffExifOlympus::GetColorSpace4Develop() const {
    int32_t cs = 0;
    if (SearchExifSingleValue(&cs, 0, 0xA001) != 0) return -1;
    if (cs == 1) return 1;
    if (cs == 0xFFFF) return 2;
    return -1;
}
