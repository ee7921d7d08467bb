// The metadata dump and the byte-range map of the TIFF/Exif model.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "qelz/exif/QelZTiffExif.h"
#include "qelz/exif/QelZTiffExifTagStringTbl.h"
#include "qelz/exif/QelZTiffExifWithMakerNote.h"
#include "qelz/geometry/QelZMapAnalize.h"
#include "qelz/io/QelZFileSpecify.h"
#include "qelz/io/QelZStorage.h"
#include "qelz/io/QelZStorageFile.h"
#include "qelz/io/QelZStorageTools.h"
#include "qelz/runtime/QelZString.h"

using TD = QelZTiffExifTypeDefine;

namespace {

// The built-in tag names, ended by the row of tag number 0 with the empty name.
const TD::_TAG_STRING_TBL s_TagStringTbl[] = {
    {0x00FE, "NewSubFileType"}, {0x0100, "ImageWidth"}, {0x0101, "ImageHeight"}, {0x0102, "BitsPerSample"},
    {0x0103, "Compression"}, {0x0106, "PhotometricInterpretation"}, {0x010E, "ImageDescription"}, {0x010F, "Make"},
    {0x0110, "Model"}, {0x0111, "StripOffsets"}, {0x0112, "Orientation"}, {0x0115, "SamplesPerPixel"},
    {0x0116, "RowsPerStrip"}, {0x0117, "StripByteCounts"}, {0x0118, "MinSampleValue"}, {0x0119, "MaxSampleValue"},
    {0x011A, "XResolution"}, {0x011B, "YResolution"}, {0x011C, "PlanarConfiguration"}, {0x0128, "ResolutionUnit"},
    {0x012D, "TransferFunction"}, {0x0131, "Software"}, {0x0132, "DateTime"}, {0x013B, "Artist"},
    {0x013D, "Predictor"}, {0x013E, "WhitePoint"}, {0x013F, "PrimaryChromaticities"}, {0x0142, "TileWidth"},
    {0x0143, "TileLength"}, {0x0144, "TileOffsets"}, {0x0145, "TileByteCounts"}, {0x014A, "SubIFDOffset"},
    {0x0201, "JPEGInterchangeFormat"}, {0x0202, "JPEGInterchangeFormatLength"}, {0x0211, "YCbCrCoefficients"}, {0x0212, "YCbCrSubSampling"},
    {0x0213, "YCbCrPositioning"}, {0x0214, "ReferenceBlackWhite"}, {0x02BC, "XML MetaData"}, {0x83BB, "IPTC IIM"},
    {0x8606, "Leaf MakerNote"}, {0x8769, "ExifIFDPointer"}, {0x8773, "ICCProfile"}, {0x8825, "GPSIFDPointer"},
    {0xC4A5, "PIM"}, {0x828D, "CFARepeatPatternDim"}, {0x828E, "CFAPattern"}, {0x8829, "Interlace"},
    {0x920E, "FocalPlaneXResolution"}, {0x920F, "FocalPlaneYResolution"}, {0x9210, "FocalPlaneResolutionUnit"}, {0x9215, "ExposureIndex"},
    {0x9216, "TIFF/EP StandardID"}, {0x9217, "SensingMethod"}, {0xC612, "DNG Version"}, {0xC613, "DNG Backward Version"},
    {0xC614, "Unique Camera Model"}, {0xC615, "Localized Camera Model"}, {0xC616, "CFA Plane Color"}, {0xC617, "CFA Layout"},
    {0xC618, "Linearization Table"}, {0xC619, "Black Level Repeat Dim"}, {0xC61A, "Black Level"}, {0xC61B, "Black Level Delta H"},
    {0xC61C, "Black Level Delta V"}, {0xC61D, "White Level"}, {0xC61E, "Default Scale"}, {0xC65C, "Best Quality Scale"},
    {0xC61F, "Default Crop Origin"}, {0xC620, "Default Crop Size"}, {0xC65A, "Default Calibration Illuminant 1"}, {0xC65B, "Default Calibration Illuminant 2"},
    {0xC621, "Color Matrix 1"}, {0xC622, "Color Matrix 2"}, {0xC623, "Camera Calibration 1"}, {0xC624, "Camera Calibration 2"},
    {0xC625, "Reduction Matrix 1"}, {0xC626, "Reduction Matrix 2"}, {0xC627, "Analog Balance"}, {0xC628, "As Shot Neutral"},
    {0xC629, "As Shot White XY"}, {0xC62A, "Baseline Exposure"}, {0xC62B, "Baseline Noise"}, {0xC62C, "Baseline Sharpness"},
    {0xC62D, "Bayer Green Split"}, {0xC62E, "Linear Responce Limit"}, {0xC62F, "Camera Serial No"}, {0xC630, "Lens Info"},
    {0xC631, "Chroma Blur Radius"}, {0xC632, "Anti Alias Strength"}, {0xC634, "DNG Private Data"}, {0xC635, "Maker Note Safety"},
    {0xC633, "Shadow Scale"}, {0xC65D, "Raw Data Unique ID"}, {0xC68B, "Original Raw File Name"}, {0xC68C, "Original Raw File Data"},
    {0xC68D, "Active Area"}, {0xC68E, "Masked Areas"}, {0xC68F, "As Shot ICC Profile"}, {0xC690, "As Shot Pre Profile Matrix"},
    {0xC691, "Current ICC Profile"}, {0xC692, "Current Pre Profile Matrix"}, {0x8298, "CopyRight"}, {0x829A, "ExposureTime"},
    {0x829D, "FNumber"}, {0x8822, "ExposureProgram"}, {0x8824, "SpectralSensitivity"}, {0x8827, "ISOSpeedRatings"},
    {0x8828, "OECF"}, {0x9000, "ExifVersion"}, {0x9003, "DateTimeOriginal"}, {0x9004, "DateTimeDigitized"},
    {0x9101, "ComponentsConfiguration"}, {0x9102, "CompressedBitsPerPixel"}, {0x9201, "ShutterSpeedValue"}, {0x9202, "ApertureValue"},
    {0x9203, "BrightnessValue"}, {0x9204, "ExposureBiasValue"}, {0x9205, "MaxApertureValue"}, {0x9206, "SubjectDistance"},
    {0x9207, "MeteringMode"}, {0x9208, "LightSource"}, {0x9209, "Flash"}, {0x920A, "FocalLength"},
    {0x9214, "SubjectArea"}, {0x927C, "MakerNote"}, {0x9286, "UserComment"}, {0x9290, "SubSecTime"},
    {0x9291, "SubSecTimeOriginal"}, {0x9292, "SubSecTimeDigitized"}, {0xA000, "FlashPixVersion"}, {0xA001, "ColorSpace"},
    {0xA002, "PixelXDimension"}, {0xA003, "PixelYDimension"}, {0xA004, "RelatedSoundFile"}, {0xA005, "InterOperabilityIFDPointer"},
    {0xA20B, "FlashEnergy"}, {0xA20C, "SpatialFrequencyResponse"}, {0xA20E, "FocalPlaneXResolution"}, {0xA20F, "FocalPlaneYResolution"},
    {0xA210, "FocalPlaneResolutionUnit"}, {0xA214, "SubjectLocation"}, {0xA215, "ExposureIndex"}, {0xA217, "SensingMethod"},
    {0xA300, "FileSource"}, {0xA301, "SceneType"}, {0xA302, "CFAPattern"}, {0xA401, "CustomRendered"},
    {0xA402, "ExposureMode"}, {0xA403, "WhiteBalance"}, {0xA404, "DigitalZoomRatio"}, {0xA405, "FocalLength35mm"},
    {0xA406, "SceneCaptureType"}, {0xA407, "GainControl"}, {0xA408, "Contrast"}, {0xA409, "Saturation"},
    {0xA40A, "Sharpness"}, {0xA40B, "DeviceSettingDescription"}, {0xA40C, "SubjectDistanceRange"}, {0xA420, "ImageUniqueID"},
    {0xA500, "Gamma"}, {0x0001, "InteroperabilityIndex"}, {0x0002, "InteroperabilityVersion"}, {0x1000, "RelatedImageFileFormat"},
    {0x1001, "RelatedImageWidth"}, {0x1002, "RelatedImageLength"},
    {0x0000, ""},
};

// Longest value list of the long form of a tag line.
constexpr int32_t kLongFormValues = 4096;
// Values shown in the short form.
constexpr uint32_t kShortFormValues = 10;

void AppendF(std::string* s, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void AppendF(std::string* s, const char* fmt, ...) {
    char buf[256];
    va_list ap;
    va_start(ap, fmt);
    const int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    if (n <= 0) return;
    if (size_t(n) < sizeof buf) {
        s->append(buf, size_t(n));
        return;
    }
    std::string big(size_t(n) + 1, '\0');
    va_start(ap, fmt);
    std::vsnprintf(&big[0], big.size(), fmt, ap);
    va_end(ap);
    s->append(big.c_str(), size_t(n));
}

std::string Fmt(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string Fmt(const char* fmt, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    const int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return n > 0 ? std::string(buf, std::min(size_t(n), sizeof buf - 1)) : std::string();
}

// The name of the first row of the number; the search ends after the first row of number 0.
const char* FindName(const TD::_TAG_STRING_TBL* table, uint16_t id) {
    for (int32_t i = 0;; ++i) {
        if (table[i].m_TagID == id) return table[i].m_pName ? table[i].m_pName : "";
        if (table[i].m_TagID == 0) return nullptr;
    }
}

template <class T, class Getter>
bool Values(const QelZTiffExifTag& tag, QelZBuffer<T>* out, Getter get) {
    return (tag.*get)(out) == 0 && out->GetCount() > 0;
}

// A range of the map; ranges that 32-bit positions cannot express are left out.
void Add(QelZMapAnalize* map, int64_t offset, int64_t length, const std::string& label) {
    if (offset < INT32_MIN || offset > INT32_MAX || length < INT32_MIN || length > INT32_MAX) return;
    map->AddMap(int32_t(offset), int32_t(length), label.c_str());
}

int64_t TypeBytes(const QelZTiffExifTag& tag) {
    const int32_t e = QelZTiffExifTag::GetFieldBytes(tag.m_FieldType);
    return e < 0 ? -1 : int64_t(tag.m_nCount) * e;
}

std::string Line(const QelZTiffExifTag& tag, const TD::_TAG_STRING_TBL* table, uint8_t big) {
    QelZString s;
    tag.FormatStr(&s, table, big);
    return static_cast<const char*>(s);
}

class Putter {
public:
    Putter(const QelZTiffExif* m, QelZTiffExif::DumpPutsFunc puts, void* context)
        : m_Model(m), m_Puts(puts), m_Context(context) {}
    void operator()(const std::string& text) const { m_Model->DumpPuts(text.c_str(), m_Puts, m_Context); }
    void operator()(const char* text) const { m_Model->DumpPuts(text, m_Puts, m_Context); }

private:
    const QelZTiffExif* m_Model;
    QelZTiffExif::DumpPutsFunc m_Puts;
    void* m_Context;
};

// Reads stream bytes in blocks for the byte-wise scans of the map.
class ByteReader {
public:
    // Positions the reader; false when the stream cannot be positioned there.
    bool Seek(QelZStorage* s, int64_t at) {
        m_Stream = s;
        m_nAt = at;
        m_nFill = m_nPos = 0;
        m_bEnd = false;
        return at >= 0 && at <= INT32_MAX &&
               QelZStorageTools::SeekStorage(s, int32_t(at), QelZStorage::FROM_BEGIN) == 0;
    }
    // The next byte; false at the first byte that cannot be read.
    bool Next(uint8_t* b) {
        if (m_nPos == m_nFill) {
            if (m_bEnd) return false;
            int32_t count = int32_t(sizeof m_Buffer);
            m_Stream->Read(m_Buffer, count);
            if (count <= 0) {
                m_bEnd = true;
                return false;
            }
            m_nFill = count;
            m_nPos = 0;
        }
        *b = m_Buffer[m_nPos++];
        ++m_nAt;
        return true;
    }
    int64_t Position() const { return m_nAt; }

private:
    QelZStorage* m_Stream = nullptr;
    int64_t m_nAt = 0;
    uint8_t m_Buffer[65536];
    int32_t m_nFill = 0, m_nPos = 0;
    bool m_bEnd = false;
};

int64_t StreamLength(QelZStorage* s) {
    const int32_t len = s->GetLength();
    return len < 0 ? 0 : len;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Tag lines

const TD::_TAG_STRING_TBL* QelZTiffExifTag::GetTagStringTbl() noexcept { return s_TagStringTbl; }

uint32_t QelZTiffExifTag::GetValueOffsetWord(uint8_t big) const noexcept {
    const int64_t size = GetValueByteSize();
    if (size < 0 || size > 4) return uint32_t(m_nValueOffset);
    // A value inside its entry: the entry's four bytes in the file's order. A tag without
    // values keeps the word as read.
    if (m_nEntryIndex < 0) return 0;
    if (!IsBound()) return uint32_t(m_nValueOffset);
    uint8_t b[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    int32_t written = 0;
    if (MakeWriteImageMemory(b, &written, big) != 0) return 0;
    return Cnv_LongToINT32U(b, big);
}

int16_t QelZTiffExifTag::FormatStr(QelZString* out, const TD::_TAG_STRING_TBL* table, uint8_t big) const {
    if (!out) return 0;
    std::string s;
    s.reserve(128);
    AppendF(&s, "(%5u)[0x%08x] ", unsigned(m_nTagID), unsigned(GetValueOffsetWord(big)));
    const char* name = FindName(table ? table : s_TagStringTbl, m_nTagID);
    if (!name && table) name = FindName(s_TagStringTbl, m_nTagID);
    s += name ? name : "UNKNOWN";
    s += ':';

    const int count = int(m_nCount);
    const bool shortForm = m_nCount <= kShortFormValues;
    const int32_t shown = shortForm ? int32_t(m_nCount) : kLongFormValues;
    auto noData = [&] { s += "No Data\n"; };
    switch (m_FieldType) {
        case TD::TYPE_BYTE: {
            AppendF(&s, "BYTE[%d] = ", count);
            QelZBuffer<uint8_t> v;
            if (!Values(*this, &v, &QelZTiffExifTag::GetBYTE)) { noData(); break; }
            for (int32_t i = 0; i < v.GetCount() && i < shown; ++i)
                shortForm ? AppendF(&s, " 0x%02x(%3u)", unsigned(v[i]), unsigned(v[i])) : AppendF(&s, " %02x", unsigned(v[i]));
            s += '\n';
            break;
        }
        case TD::TYPE_ASCII: {
            AppendF(&s, "ASCII[%d] = ", count);
            if (!IsBound()) { noData(); break; }
            const char* p = reinterpret_cast<const char*>(GetValuePtr());
            const size_t n = std::min<size_t>(size_t(GetValueBytes()), m_nCount);
            const void* nul = std::memchr(p, 0, n);
            s += '"';
            s.append(p, nul ? size_t(static_cast<const char*>(nul) - p) : n);
            s += "\"\n";
            break;
        }
        case TD::TYPE_SHORT: {
            AppendF(&s, "SHORT[%d] = ", count);
            QelZBuffer<uint16_t> v;
            if (!Values(*this, &v, &QelZTiffExifTag::GetSHORT)) { noData(); break; }
            for (int32_t i = 0; i < v.GetCount() && i < shown; ++i)
                shortForm ? AppendF(&s, " 0x%04x(%5u)", unsigned(v[i]), unsigned(v[i])) : AppendF(&s, " %04x", unsigned(v[i]));
            s += '\n';
            break;
        }
        case TD::TYPE_LONG:
        case TD::TYPE_IFD: {
            const bool ifd = m_FieldType == TD::TYPE_IFD;
            AppendF(&s, ifd ? "IFD[%d] = " : "LONG[%d] = ", count);
            QelZBuffer<uint32_t> v;
            if (!Values(*this, &v, &QelZTiffExifTag::GetLONG)) { noData(); break; }
            const int32_t n = ifd ? int32_t(std::min<uint32_t>(m_nCount, kShortFormValues)) : shown;
            for (int32_t i = 0; i < v.GetCount() && i < n; ++i)
                shortForm || ifd ? AppendF(&s, " 0x%08x(%10u)", unsigned(v[i]), unsigned(v[i]))
                                 : AppendF(&s, " %08x", unsigned(v[i]));
            s += '\n';
            break;
        }
        case TD::TYPE_RATIONAL: {
            AppendF(&s, "RATIONAL[%d] =", count);
            QelZBuffer<QelZTiffExifRational> v;
            if (!Values(*this, &v, &QelZTiffExifTag::GetRATIONAL)) { noData(); break; }
            for (int32_t i = 0; i < v.GetCount() && i < int32_t(kShortFormValues); ++i) {
                const uint32_t n = v[i].m_nNumerator, d = v[i].m_nDenominator;
                AppendF(&s, " %u/%u(%10.4f)", unsigned(n), unsigned(d), d == 0 ? 0.0 : double(n) / double(d));
            }
            s += '\n';
            break;
        }
        case TD::TYPE_SBYTE: {
            AppendF(&s, "SBYTE[%d] = ", count);
            QelZBuffer<int8_t> v;
            if (!Values(*this, &v, &QelZTiffExifTag::GetSBYTE)) { noData(); break; }
            for (int32_t i = 0; i < v.GetCount() && i < shown; ++i) {
                const int32_t x = v[i];
                shortForm ? AppendF(&s, " 0x%02x(%4d)", unsigned(x), int(x)) : AppendF(&s, " %02x", unsigned(x));
            }
            s += '\n';
            break;
        }
        case TD::TYPE_UNDEFINED: {
            AppendF(&s, "UNDEFINED[%d] = ", count);
            QelZBuffer<uint8_t> v;
            if (!Values(*this, &v, &QelZTiffExifTag::GetUNDEFINED)) { noData(); break; }
            for (int32_t i = 0; i < v.GetCount() && i < shown; ++i) {
                const unsigned b = v[i];
                shortForm ? AppendF(&s, " 0x%02x'%c'", b, b >= 0x20 && b <= 0x7E ? int(b) : 0xA5)
                          : AppendF(&s, " %02x", b);
            }
            s += '\n';
            break;
        }
        case TD::TYPE_SSHORT: {
            AppendF(&s, "SSHORT[%d] = ", count);
            QelZBuffer<int16_t> v;
            if (!Values(*this, &v, &QelZTiffExifTag::GetSSHORT)) { noData(); break; }
            for (int32_t i = 0; i < v.GetCount() && i < shown; ++i) {
                const int32_t x = v[i];
                shortForm ? AppendF(&s, " 0x%04x(%6d)", unsigned(x), int(x)) : AppendF(&s, " %04x", unsigned(x));
            }
            s += '\n';
            break;
        }
        case TD::TYPE_SLONG: {
            AppendF(&s, "SLONG[%d] = ", count);
            QelZBuffer<int32_t> v;
            if (!Values(*this, &v, &QelZTiffExifTag::GetSLONG)) { noData(); break; }
            for (int32_t i = 0; i < v.GetCount() && i < shown; ++i)
                shortForm ? AppendF(&s, " 0x%08x(%11d)", unsigned(v[i]), int(v[i])) : AppendF(&s, " %08x", unsigned(v[i]));
            s += '\n';
            break;
        }
        case TD::TYPE_SRATIONAL: {
            AppendF(&s, "SRATIONAL[%d] =", count);
            QelZBuffer<QelZTiffExifSrational> v;
            if (!Values(*this, &v, &QelZTiffExifTag::GetSRATIONAL)) { noData(); break; }
            for (int32_t i = 0; i < v.GetCount() && i < int32_t(kShortFormValues); ++i) {
                const int32_t n = v[i].m_nNumerator, d = v[i].m_nDenominator;
                AppendF(&s, " %d/%d(%10.4f)", int(n), int(d), d == 0 ? 0.0 : double(n) / double(d));
            }
            s += '\n';
            break;
        }
        case TD::TYPE_FLOAT: {
            AppendF(&s, "FLOAT[%d] =", count);
            QelZBuffer<float> v;
            if (!Values(*this, &v, &QelZTiffExifTag::GetFLOAT)) { noData(); break; }
            for (int32_t i = 0; i < v.GetCount() && i < int32_t(kShortFormValues); ++i)
                AppendF(&s, " %10.4f", double(v[i]));
            s += '\n';
            break;
        }
        case TD::TYPE_DOUBLE: {
            AppendF(&s, "DOUBLE[%d] =", count);
            QelZBuffer<double> v;
            if (!Values(*this, &v, &QelZTiffExifTag::GetDOUBLE)) { noData(); break; }
            for (int32_t i = 0; i < v.GetCount() && i < int32_t(kShortFormValues); ++i) AppendF(&s, " %10.4f", v[i]);
            s += '\n';
            break;
        }
        default:
            s += "UNKNOWN\n";
            break;
    }
    *out = s.c_str();
    return 0;
}

// ---------------------------------------------------------------------------------------------
// The dump

void QelZTiffExif::DumpPuts(const char* text, DumpPutsFunc puts, void* context) const {
    if (puts) puts(text, context);
}

void QelZTiffExif::PutsFuncForDumpToTextFile(const char* text, void* context) {
    if (!text || !context) return;
    QelZStorageTools::WriteStorage(static_cast<QelZStorage*>(context), text, int32_t(std::strlen(text)));
}

int16_t QelZTiffExif::Dump(DumpPutsFunc puts, void* context) const {
    if (QelZTiffExifWithMakerNote* note = m_TiffExifMakerNote.Get()) return note->Dump(puts, context);
    const Putter put(this, puts, context);
    const uint8_t big = IsIndeanBig();
    const TD::_TAG_STRING_TBL* table = m_pTagDumpStringTbl;

    put(Fmt("ObjectType = %s\n", GetObjectTypeString()));
    put(big ? "Endean = Big\n" : "Endean = Little\n");
    put(IsTIFF() ? "JPEGorTIFF = TIFF\n" : "JPEGorTIFF = JPEG\n");
    put(Fmt("MagicNumber = %04x\n", unsigned(m_nMagicNumber)));
    put(Fmt("TIFF Header Offset = %08x\n", unsigned(GetTiffHeaderOffset())));

    auto dumpSet = [&](const QelZTiffExifIFDList& set, const char* countFmt, const char* ifdFmt) {
        put(Fmt(countFmt, int(set.GetCount())));
        for (int32_t i = 0; i < set.GetCount(); ++i) {
            const QelZTiffExifIFD* ifd = set.Get(i);
            put(Fmt(ifdFmt, int(i), int(ifd->GetTagCount())));
            for (int32_t k = 0; k < ifd->GetTagCount(); ++k) put(Line(*ifd->GetConstTagPtr(k), table, big));
        }
    };
    dumpSet(m_IFDList, "IFD Count = %d\n", "%dth IFD (Tag Count = %d)\n");

    if (const QelZTiffExifIFD* ifd0 = m_IFDList.Get(0)) {
        const QelZTiffExifTag* xmp = ifd0->SearchConstTagPtr(700);
        if (xmp && xmp->m_FieldType == TD::TYPE_BYTE && xmp->IsBound()) {
            try {
                std::string text(reinterpret_cast<const char*>(xmp->GetValuePtr()), size_t(xmp->GetValueBytes()));
                put("\n<<<XML MetaData>>> --  Start of XML MetaData  ------------------------\n");
                put(text);
                put("\n<<<XML MetaData>>> --\x81\x40"
                    "End of XML MetaData  --------------------------\n\n");
            } catch (...) {
                // No copy, no XML section.
            }
        }
    }

    dumpSet(m_ExifIFDList, "ExifIFD Count = %d\n", "%dth Exif IFD (Tag Count = %d)\n");
    dumpSet(m_IOIFDList, "InteroperabilityIFD Count = %d\n", "%dth Interoperability IFD (Tag Count = %d)\n");
    dumpSet(m_SubIFDList, "SubIFD Count = %d\n", "%dth Sub IFD (Tag Count = %d)\n");

    if (m_IFD1ImageData.GetCount() > 0) {
        if (m_bIFD1ImageIsJpeg)
            put(Fmt("IFD1 Image is JPEG (%d Bytes[Encoded Bytes])\n", int(m_IFD1ImageData.GetCount())));
        else
            put(Fmt("IFD1 Image is UNCOMPRESSED (%d Bytes[%d x %d pixels])\n", int(m_IFD1ImageData.GetCount()),
                    int(m_nIFD1ImageWidth), int(m_nIFD1ImageHeight)));
    } else {
        put(m_bCustomize ? "IFD1 Image is not exist\n" : "IFD1 Image is not exist (may be not read)\n");
    }
    put(m_pIptcRecord ? "IPTC info is exist\n" : "IPTC info is not exist\n");
    return 0;
}

int16_t QelZTiffExif::DumpToTextFile(const void* path) {
    if (!path) return -1;
    QelZFileSpecify4html spec(static_cast<const char*>(path));
    QelZStorageFile* storage = new (std::nothrow) QelZStorageFile(&spec);
    if (!storage) return -1;
    QelZObjContainer<QelZStorageFile> holder(storage);
    const int16_t st = storage->Open(QelZFile::PERM_WRITE_NEW);
    if (st != 0) return st;
    const int16_t dumped = Dump(PutsFuncForDumpToTextFile, static_cast<QelZStorage*>(storage));
    storage->Close();
    return dumped;
}

int16_t QelZTiffExifWithMakerNote::Dump(DumpPutsFunc puts, void* context) const {
    const int16_t st = QelZTiffExif::Dump(puts, context);
    if (st != 0 || !m_pMakerNoteTagDumpStringTbl) return st;
    const Putter put(this, puts, context);
    put(Fmt("MakerNote IFD [%s] (Tag Count = %d)\n", GetObjectTypeString(), int(GetMakerNoteTagCount())));
    QelZTiffExifTag tag;
    for (int32_t i = 0; i < GetMakerNoteTagCount(); ++i) {
        if (GetMakerNoteTag(&tag, i) != 0) continue;
        put(Line(tag, m_pMakerNoteTagDumpStringTbl, m_bMakerNoteIndeanBig ? 1 : 0));
    }
    return st;
}

// ---------------------------------------------------------------------------------------------
// The byte-range map

int16_t QelZTiffExif::MakeDumpMappingIFD(QelZMapAnalize* map, const QelZTiffExifIFD* ifd, const char* name,
                                         int32_t originOffset, const TD::_TAG_STRING_TBL* table, uint8_t big) {
    if (!map || !ifd) return 0;
    const std::string label = name ? name : "";
    const int64_t P = int64_t(originOffset) + ifd->GetPosition();
    const int32_t N = ifd->GetTagCount();
    Add(map, P, 2, Fmt("%s EntryNum(TagCount=%d) OffsetOrg=0x%08x\n", label.c_str(), int(N), unsigned(originOffset)));
    int64_t R = P + 2;
    for (int32_t i = 0; i < N; ++i, R += 12) {
        const QelZTiffExifTag& tag = *ifd->GetConstTagPtr(i);
        if (tag.GetValueOffsetWord(big) == 0) continue;
        const int64_t at = tag.m_nEntryIndex >= 0 ? P + 2 + 12 * int64_t(tag.m_nEntryIndex) : R;
        Add(map, at, 12, label + " " + Line(tag, table, big));
    }
    const int32_t read = ifd->GetEntryCount();
    Add(map, read >= 0 ? P + 2 + 12 * int64_t(read) : R, 4, "NextIFDPointer\n");
    for (int32_t i = 0; i < N; ++i) {
        const QelZTiffExifTag& tag = *ifd->GetConstTagPtr(i);
        const int64_t size = TypeBytes(tag);
        if (size <= 4) continue;
        Add(map, int64_t(originOffset) + tag.GetValueOffsetWord(big), size, label + " Value " + Line(tag, table, big));
    }
    return 0;
}

int16_t QelZTiffExif::MakeDumpMappingIFDImage(QelZMapAnalize* map, const QelZTiffExifIFD* ifd, const char* name,
                                              int32_t originOffset) {
    if (!map || !ifd) return 0;
    auto ranges = [&](uint16_t offsetsId, uint16_t countsId, const char* fmt) {
        const QelZTiffExifTag* o = ifd->SearchConstTagPtr(offsetsId);
        const QelZTiffExifTag* c = ifd->SearchConstTagPtr(countsId);
        QelZBuffer<uint32_t> offsets, counts;
        if (!o || !c || o->GetLONG(&offsets) != 0 || c->GetLONG(&counts) != 0) return;
        const int32_t n = std::min(offsets.GetCount(), counts.GetCount());
        for (int32_t k = 0; k < n; ++k)
            Add(map, int64_t(originOffset) + offsets[k], counts[k], Fmt(fmt, name ? name : "", int(k + 1), int(n)));
    };
    ranges(273, 279, "%s Strip=%d/%d\n");
    ranges(513, 514, "%s Jpeg No=%d/%d\n");
    return 0;
}

int16_t QelZTiffExif::MakeDumpMapping(QelZMapAnalize* map) const {
    if (!map) return -1;
    const int64_t H = m_nTiffHeaderOffset;
    const uint8_t big = IsIndeanBig();
    Add(map, H, 2, m_bIndeanBig ? "TIFF Header : Indean = Big\n" : "TIFF Header : Indean = Little\n");
    Add(map, H + 2, 2, Fmt("TIFF Header : MagicNo = 0x%04x\n", unsigned(m_nMagicNumber)));
    Add(map, H + 4, 4, "TIFF Header : 0th IFD Offset\n");
    const int32_t origin = int32_t(m_nTiffHeaderOffset);
    auto ifds = [&](const QelZTiffExifIFDList& set, const char* fmt) {
        for (int32_t i = 0; i < set.GetCount(); ++i)
            MakeDumpMappingIFD(map, set.Get(i), Fmt(fmt, int(i)).c_str(), origin, m_pTagDumpStringTbl, big);
    };
    ifds(m_IFDList, "IFD%d");
    ifds(m_ExifIFDList, "Exif-IFD%d");
    ifds(m_IOIFDList, "Interoperability-IFD%d");
    ifds(m_SubIFDList, "Sub-IFD%d");
    for (int32_t i = 0; i < m_IFDList.GetCount(); ++i)
        MakeDumpMappingIFDImage(map, m_IFDList.Get(i), Fmt("IFD%d Image", int(i)).c_str(), origin);
    for (int32_t i = 0; i < m_SubIFDList.GetCount(); ++i)
        MakeDumpMappingIFDImage(map, m_SubIFDList.Get(i), Fmt("Sub-IFD%d Image", int(i)).c_str(), origin);
    return 0;
}

int16_t QelZTiffExifWithMakerNote::MakeDumpMapping(QelZMapAnalize* map) const {
    const int16_t st = QelZTiffExif::MakeDumpMapping(map);
    if (st != 0 || GetMakerNoteTagCount() == 0) return st;
    const QelZTiffExifTag* note = nullptr;
    if (GetFileKind() == QelZPathSpecTypeDefine::FILEKIND_DNG && m_IFDList.Get(0))
        note = m_IFDList.Get(0)->SearchConstTagPtr(50740);
    for (int32_t i = 0; !note && i < m_ExifIFDList.GetCount(); ++i)
        note = m_ExifIFDList.Get(i)->SearchConstTagPtr(kMakerNoteTagID);
    if (!note) return 0;

    const uint8_t big = IsIndeanBig();
    const int64_t H = m_nTiffHeaderOffset;
    const uint32_t word = note->GetValueOffsetWord(big);
    const int64_t at = H + word;
    const int64_t size = TypeBytes(*note);
    if (at >= INT32_MIN && at <= INT32_MAX)
        map->DelMap(int32_t(at), size < 0 || size > INT32_MAX ? -1 : int32_t(size));
    if (note->IsBound()) {
        // The header test may change the model it runs on: it runs on a copy.
        QelZTiffExif* dup = Dup();
        auto* copy = dynamic_cast<QelZTiffExifWithMakerNote*>(dup);
        const int32_t L = copy ? copy->JudgeMakerNoteHeader(note->GetValuePtr(), note->GetValueBytes()) : -1;
        delete dup;
        if (L >= 0 && L <= note->GetValueBytes())
            Add(map, at, L, Fmt("MakerNote Header [%s] (%dbyte)\n", GetObjectTypeString(), int(L)));
    }
    MakeDumpMappingIFD(map, &m_MakerNoteIFD, "MakerNote IFD",
                       GetMakerNoteDefineOrigin(int32_t(m_nTiffHeaderOffset), int32_t(word)),
                       m_pMakerNoteTagDumpStringTbl, m_bMakerNoteIndeanBig ? 1 : 0);
    return 0;
}

int16_t QelZTiffExif::DumpMapping(DumpPutsFunc puts, void* context, QelZStorage* stream) const {
    if (QelZTiffExifWithMakerNote* note = m_TiffExifMakerNote.Get()) return note->DumpMapping(puts, context, stream);
    QelZMapAnalize map;
    const int16_t st = MakeDumpMapping(&map);
    if (st != 0) return st;
    const Putter put(this, puts, context);

    if (!m_bTIFF) {
        Add(&map, m_nJpegSOIOffset, int64_t(m_nExifApp1Offset) - m_nJpegSOIOffset, "SOI \x81\x60 APP1\n");
        Add(&map, m_nExifApp1Offset, 10, "APP1 Marker + Exif\\0\\0\n");
    }
    const int64_t E = m_bTIFF ? (stream ? StreamLength(stream) : 0) : int64_t(m_nExifApp1Offset) + m_nExifApp1Size;

    ByteReader* reader = stream ? new (std::nothrow) ByteReader : nullptr;
    struct Free {
        ByteReader* r;
        ~Free() { delete r; }
    } freeReader{reader};

    // A gap [M, S): preview of its first bytes, then the embedded JPEG streams found in it.
    auto gap = [&](int64_t M, int64_t S) {
        put(Fmt("0x%08x - 0x%08x : UnReferenced Data (Bytes=%d) ", unsigned(M), unsigned(S - 1), int(S - M)));
        if (stream && M <= INT32_MAX &&
            QelZStorageTools::SeekStorage(stream, int32_t(M), QelZStorage::FROM_BEGIN) == 0) {
            const int64_t n = std::min<int64_t>(S - M, 16);
            for (int64_t i = 0; i < n; ++i) {
                uint8_t b = 0;
                if (stream->Read_INT8U(b) == 0) put(Fmt("%02x ", unsigned(b)));
            }
        }
        put("\n");
        if (!reader || !reader->Seek(stream, M)) return;
        bool armed = false, pending = false;
        std::string soi;
        for (int64_t i = 0; i < S - M; ++i) {
            uint8_t b = 0;
            if (!reader->Next(&b)) break;
            if (armed && b != 0xFF) {
                armed = false;
                const int64_t ff = reader->Position() - 2;
                if (b == 0xD8 && !pending) {
                    soi = Fmt("\t\tSOI:0x%08x ", unsigned(ff));
                    pending = true;
                } else if (b == 0xD9 && pending) {
                    put(soi);
                    put(Fmt("EOI:0x%08x\n", unsigned(ff)));
                    pending = false;
                }
            } else if (b == 0xFF) {
                armed = true;
            }
        }
    };

    int64_t M = 0;
    for (int32_t i = 0; i < map.GetNum(); ++i) {
        const QelZMapAnalizeElement* e = map.Get(i);
        const int64_t S = e->GetOffset(), n = e->GetLength();
        const char* label = e->GetLabel();
        if (M < S) gap(M, S);
        put(Fmt(S < M ? "OVERWRAP 0x%08x - 0x%08x : " : "0x%08x - 0x%08x : ", unsigned(S), unsigned(S + n - 1)));
        put(label);
        M = std::max(M, S + n);
    }
    if (!stream) return st;

    if (M < E) gap(M, E);
    if (M > E) put(Fmt("OVERWRAP 0x%08x - 0x%08x : ", unsigned(E), 0xFFFFFFFFu));

    if (!m_bTIFF) {
        // Where the JPEG data ends: marker segments are stepped over by their lengths.
        int64_t p = E;
        uint8_t b0 = 0, b1 = 0;
        for (;;) {
            // A position past the end fails whether or not the stream clamps it.
            if (p > StreamLength(stream) ||
                QelZStorageTools::SeekStorage(stream, int32_t(p), QelZStorage::FROM_BEGIN) != 0) {
                put(Fmt("0x%08x -            : JPEG Marker (0x%02x 0x%02x) Unexpected EOF\n", unsigned(p),
                        unsigned(b0), unsigned(b1)));
                break;
            }
            uint8_t two[2];
            if (QelZStorageTools::ReadStorage(stream, two, 2) != 0) {
                put(Fmt("0x%08x -            : Unexpected EOF\n", unsigned(p)));
                break;
            }
            b0 = two[0];
            b1 = two[1];
            if (b0 != 0xFF) {
                // On to the next 0xFF, starting with b1.
                if (b1 == 0xFF) {
                    p += 1;
                    continue;
                }
                if (!reader || !reader->Seek(stream, p + 2)) break;
                bool found = false;
                uint8_t b = 0;
                while (reader->Next(&b))
                    if (b == 0xFF) {
                        found = true;
                        break;
                    }
                if (!found) break;
                p = reader->Position() - 1;
                continue;
            }
            if (b1 == 0xD9) {
                put(Fmt("0x%08x - 0x%08x : EOI\n", unsigned(p), unsigned(p + 1)));
                break;
            }
            if (b1 == 0x00 || b1 == 0xFF) {
                p += 2;
                continue;
            }
            uint8_t len[2];
            if (QelZStorageTools::ReadStorage(stream, len, 2) != 0) {
                put(Fmt("0x%08x -            : Unexpected EOF\n", unsigned(p + 2)));
                break;
            }
            p += ((int64_t(len[0]) << 8) | len[1]) + 2;
        }
        const int64_t T = QelZStorageTools::TellStorage(stream);
        const int64_t L = StreamLength(stream);
        if (T >= 0 && T < L)
            put(Fmt("0x%08x - 0x%08x : UnReferenced Data (Bytes=%d) ", unsigned(T), unsigned(L - 1), int(L - T)));
    }
    put("EOF\n");
    return st;
}
