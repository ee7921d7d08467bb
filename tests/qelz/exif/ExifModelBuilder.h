// Builds TIFF/Exif models in memory for the getter, display-text and orientation tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "qelz/exif/QelZTiffExif.h"
#include "qelz/runtime/QelZString.h"

namespace exif_test {

using TD = QelZTiffExifTypeDefine;
constexpr double kNoValue = -10000000000.0;

// A model whose reader-set members and XMP packet the tests can set.
class TestModel : public QelZTiffExif {
public:
    using QelZTiffExif::m_bIndeanBig;
    using QelZTiffExif::m_bTIFF;
    using QelZTiffExif::m_nJpegImageLength;
    using QelZTiffExif::m_nJpegImageWidth;
    using QelZTiffExif::m_nJpegSOIOffset;
    using QelZTiffExif::m_dLensFocalLengthMax;
    using QelZTiffExif::m_dLensFocalLengthMin;
    using QelZTiffExif::m_dLensFNumberMax;
    using QelZTiffExif::m_dLensFNumberMin;

    std::string xmp;
    bool hasXmp = false;
    int16_t GetXMPMetadata(QelZBuffer<uint8_t>* out) const override {
        if (!hasXmp || !out) return -1;
        if (xmp.empty()) {
            out->New(0);
            return 0;
        }
        if (!out->New(int32_t(xmp.size()))) return -1;
        std::memcpy(out->GetData(), xmp.data(), xmp.size());
        return 0;
    }
};

inline QelZTiffExifTag Short(uint16_t id, std::initializer_list<uint16_t> v) {
    QelZTiffExifTag t;
    std::vector<uint16_t> a(v);
    t.SetSHORT(id, a.data(), int32_t(a.size()));
    return t;
}
inline QelZTiffExifTag Long(uint16_t id, std::initializer_list<uint32_t> v) {
    QelZTiffExifTag t;
    std::vector<uint32_t> a(v);
    t.SetLONG(id, a.data(), int32_t(a.size()));
    return t;
}
inline QelZTiffExifTag Rational(uint16_t id, std::initializer_list<std::pair<uint32_t, uint32_t>> v) {
    QelZBuffer<QelZTiffExifRational> b(int32_t(v.size()));
    int32_t i = 0;
    for (const auto& p : v) {
        b[i].m_nNumerator = p.first;
        b[i].m_nDenominator = p.second;
        ++i;
    }
    QelZTiffExifTag t;
    t.SetRATIONAL(id, b);
    return t;
}
inline QelZTiffExifTag Srational(uint16_t id, int32_t n, int32_t d) {
    QelZTiffExifTag t;
    t.SetSRATIONAL(id, n, d);
    return t;
}
inline QelZTiffExifTag Ascii(uint16_t id, const char* text) {
    QelZTiffExifTag t;
    t.SetASCII(id, text);
    return t;
}
inline QelZTiffExifTag Undefined(uint16_t id, const std::string& bytes) {
    QelZTiffExifTag t;
    t.SetUNDEFINED(id, bytes.data(), int32_t(bytes.size()));
    return t;
}
inline QelZTiffExifTag Bytes(uint16_t id, std::initializer_list<uint8_t> v) {
    QelZTiffExifTag t;
    std::vector<uint8_t> a(v);
    t.SetBYTE(id, a.data(), int32_t(a.size()));
    return t;
}

// Puts the tag into directory 0 of a set, creating the directory when the set is empty.
inline void Put(QelZTiffExif& m, QelZTiffExif::IFD_TYPE set, const QelZTiffExifTag& t) {
    const QelZTiffExifIFD empty;
    switch (set) {
        case QelZTiffExif::IFD_TYPE_IFD:
            if (m.GetIFDCount() == 0) m.InsertIFD(empty, -1);
            m.InsertOrReplaceTag(t, 0);
            break;
        case QelZTiffExif::IFD_TYPE_EXIF:
            if (m.GetExifIFDCount() == 0) m.InsertExifIFD(empty, -1);
            m.InsertOrReplaceExifTag(t, 0);
            break;
        case QelZTiffExif::IFD_TYPE_IO:
            if (m.GetIOIFDCount() == 0) m.InsertIOIFD(empty, -1);
            m.InsertOrReplaceIOTag(t, 0);
            break;
        case QelZTiffExif::IFD_TYPE_SUB:
            if (m.GetSubIFDCount() == 0) m.InsertSubIFD(empty, -1);
            m.InsertOrReplaceSubTag(t, 0);
            break;
        case QelZTiffExif::IFD_TYPE_GPS:
            if (m.GetGPSIFDCount() == 0) m.InsertGPSIFD(empty, -1);
            m.InsertOrReplaceGPSTag(t, 0);
            break;
        default: break;
    }
}
inline void PutExif(QelZTiffExif& m, const QelZTiffExifTag& t) { Put(m, QelZTiffExif::IFD_TYPE_EXIF, t); }

inline std::string Str(const QelZString& s) { return std::string(static_cast<const char*>(s)); }

}  // namespace exif_test
