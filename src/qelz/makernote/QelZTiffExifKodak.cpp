#include "qelz/makernote/QelZTiffExifKodak.h"

#include <strings.h>

#include <climits>
#include <cstring>
#include <new>

#include "qelz/exif/QelZTiffExifTagStringTbl.h"
#include "qelz/makernote/QelZMakerNoteStream.h"
#include "qelz/runtime/QelZString.h"

using TD = QelZTiffExifTypeDefine;
using namespace qelz_makernote;

namespace {

const TD::_TAG_STRING_TBL kKodakTagStringTbl[] = {
    {0x03E9, "RawFilename"},   {0x03EB, "ImageOffset-X"},     {0x03EC, "ImageOffset-Y"},
    {0x03ED, "ImageWidth"},    {0x03EE, "ImageHeight"},       {0x090C, "CurveReverseTable"},
    {0x090D, "CurveTable"},    {0, ""},
};

constexpr char kSignature[] = "Kodak";

// Makers whose name in a file's first bytes tells that it is not a DCR.
const char* const kOtherMakers[] = {"KODAK",     "Canon", "Nikon",   "Korvan", "Olympus", "Brevanite",
                                    "Leica",     "Zandrel", "Leaf",  "Fujifilm", "Minolta", "Sigma"};

struct CameraRow {
    const char* model;
    bool ignoreCase;
    int32_t id;
};
const CameraRow kCameras[] = {
    {"DCS Pro 14N", false, 0},
    {"DCS Pro SLR/n", false, 1},
    {"DCS Pro 14nx", true, 2},
    {"KODAK P850 ZOOM DIGITAL CAMERA", true, 3},
    {"KODAK P880 ZOOM DIGITAL CAMERA", true, 4},
    {"DCS Pro SLR/c", false, 5},
    {"ProBack", false, 7},
    {"Camerz ZDS 14", false, 8},
};

}  // namespace

QelZTiffExifKodak::QelZTiffExifKodak() : m_nCameraID(-1) {
    m_pMakerNoteTagDumpStringTbl = kKodakTagStringTbl;
}

QelZTiffExifKodak::QelZTiffExifKodak(const QelZTiffExif& plain)
    : QelZTiffExifWithMakerNote(plain), m_nCameraID(-1) {
    m_pMakerNoteTagDumpStringTbl = kKodakTagStringTbl;
}

QelZTiffExifKodak::QelZTiffExifKodak(const QelZTiffExifKodak& src)
    : QelZTiffExifWithMakerNote(src), m_nCameraID(src.m_nCameraID) {}

QelZTiffExifKodak::~QelZTiffExifKodak() = default;

QelZTiffExifKodak& QelZTiffExifKodak::operator=(const QelZTiffExifKodak& src) {
    if (this == &src) return *this;
    QelZTiffExifWithMakerNote::operator=(src);
    m_nCameraID = src.m_nCameraID;
    return *this;
}

QelZTiffExif* QelZTiffExifKodak::Dup() const {
    try {
        return new QelZTiffExifKodak(*this);
    } catch (...) {
        return nullptr;
    }
}

int32_t QelZTiffExifKodak::GetObjectType() const { return 100; }

const TD::_TAG_STRING_TBL* QelZTiffExifKodak::GetOwnTagDumpStringTbl() { return kKodakTagStringTbl; }

// ---------------------------------------------------------------------------------------------
// Hooks

int32_t QelZTiffExifKodak::JudgeMakerNoteHeader(const void* bytes, int32_t length) {
    if (!bytes || length < kHeaderBytes) return -1;
    return strncasecmp(static_cast<const char*>(bytes), kSignature, 5) == 0 ? kHeaderBytes : -1;
}

int32_t QelZTiffExifKodak::GetMakerNoteHeaderBytes() const { return kHeaderBytes; }

int16_t QelZTiffExifKodak::MakeMakerNoteHeader(void* out) const {
    if (!out) return -1;
    std::memset(out, 0, kHeaderBytes);
    std::memcpy(out, kSignature, 5);
    return 0;
}

int16_t QelZTiffExifKodak::SetMakerNoteTagDumpStringTbl(const TD::_TAG_STRING_TBL* table) {
    m_pMakerNoteTagDumpStringTbl = table ? table : kKodakTagStringTbl;
    return 0;
}

const TD::_TAG_STRING_TBL* QelZTiffExifKodak::GetMakerNoteTagDumpStringTbl() const {
    return m_pMakerNoteTagDumpStringTbl;
}

// ---------------------------------------------------------------------------------------------
// Reading

int16_t QelZTiffExifKodak::Read(QelZStorage* s) {
    int16_t st = QelZTiffExifWithMakerNote::Read(s);
    if (st != 0) return st;
    // The private directory: its value offsets are file positions.
    st = SeekChecked(s, kPrivateIFDPosition);
    if (st != 0) return st;
    const uint8_t big = IsIndeanBig();
    st = m_MakerNoteIFD.Read(s, big, 0, 0, 0, 1, QelZTiffExifIFD::kNoSizeLimit);
    if (st != 0) {
        m_MakerNoteIFD.DeleteTagAll();
        return st;
    }
    m_MakerNoteOrigin = 0;
    m_bMakerNoteIndeanBig = big != 0;
    return ConvertDCR2TiffExif();
}

int16_t QelZTiffExifKodak::ConvertDCR2TiffExif() {
    if (GetIFDCount() < 1) return -1;
    if (GetExifIFDCount() < 1) {
        const int16_t st = InsertExifIFD(QelZTiffExifIFD(), -1);
        if (st != 0) return st;
    }
    const QelZTiffExifIFD* ifd0 = GetConstIFDPtr(nullptr, 0);
    if (!ifd0) return -1;
    auto find = [ifd0](uint16_t id) { return ifd0->SearchConstTagPtr(id); };
    auto one = [](const QelZTiffExifTag* t, TD::_FiledType type) {
        return t->m_FieldType == type && t->m_nCount == 1;
    };
    auto put = [this](const QelZTiffExifTag& t) { return InsertOrReplaceExifTag(t, 0); };
    int16_t st = 0;
    QelZTiffExifTag out;

    // ExposureIndex as ISOSpeedRatings.
    if (const QelZTiffExifTag* t = find(37397)) {
        QelZBuffer<QelZTiffExifRational> r;
        if (one(t, TD::TYPE_RATIONAL) && t->GetRATIONAL(&r) == 0 && r[0].m_nDenominator != 0) {
            out.SetSHORT(34855, uint16_t(r[0].m_nNumerator / r[0].m_nDenominator));
            if ((st = put(out)) != 0) return st;
        }
    }
    // Rationals: the ones whose absence ends the conversion, and those whose wrong type does.
    struct RationalRule {
        uint16_t id;
        bool missingEnds;
        bool wrongEnds;
    };
    auto rational = [&](const RationalRule& rule, int16_t* result) -> bool {
        const QelZTiffExifTag* t = find(rule.id);
        if (!t) {
            if (rule.missingEnds) *result = -1;
            return !rule.missingEnds;
        }
        QelZBuffer<QelZTiffExifRational> r;
        if (!one(t, TD::TYPE_RATIONAL) || t->GetRATIONAL(&r) != 0) {
            if (rule.wrongEnds) *result = -1;
            return !rule.wrongEnds;
        }
        out.SetRATIONAL(rule.id, r[0].m_nNumerator, r[0].m_nDenominator);
        *result = put(out);
        return *result == 0;
    };
    // A first value read as an integer, put as SHORT.
    auto integer = [&](uint16_t id, int16_t* result) -> bool {
        const QelZTiffExifTag* t = find(id);
        if (!t) return true;
        int32_t v = 0;
        *result = t->GetSingleValue(&v, 0);
        if (*result != 0) return false;
        out.SetSHORT(id, uint16_t(v));
        *result = put(out);
        return *result == 0;
    };

    if (!rational({33434, true, true}, &st)) return st;   // ExposureTime
    if (!rational({33437, false, true}, &st)) return st;  // FNumber
    if (!integer(34850, &st)) return st;                  // ExposureProgram
    if (const QelZTiffExifTag* t = find(37380)) {         // ExposureBiasValue
        QelZBuffer<QelZTiffExifSrational> r;
        if (!one(t, TD::TYPE_SRATIONAL) || t->GetSRATIONAL(&r) != 0) return -1;
        out.SetSRATIONAL(37380, r[0].m_nNumerator, r[0].m_nDenominator == 0 ? 1 : r[0].m_nDenominator);
        if ((st = put(out)) != 0) return st;
    }
    if (!rational({37381, false, true}, &st)) return st;  // MaxApertureValue
    if (!integer(37383, &st)) return st;                  // MeteringMode
    if (!integer(37384, &st)) return st;                  // LightSource
    if (!integer(37385, &st)) return st;                  // Flash
    if (!rational({37386, false, false}, &st)) return st; // FocalLength

    // DateTimeOriginal, also as DateTimeDigitized and IFD 0's DateTime.
    const QelZTiffExifTag* date = find(36867);
    if (!date) return -1;
    QelZString text;
    if (date->m_FieldType != TD::TYPE_ASCII || date->GetASCII(&text) != 0) return -1;
    out.SetASCII(36867, text);
    if ((st = put(out)) != 0) return st;
    out.SetASCII(36868, text);
    if ((st = put(out)) != 0) return st;
    out.SetASCII(306, text);
    return InsertOrReplaceTag(out, 0);
}

// ---------------------------------------------------------------------------------------------
// Getters

int32_t QelZTiffExifKodak::GetOutputImageWidth() const { return GetSubImageWidth(1); }

int32_t QelZTiffExifKodak::GetOutputImageHeight() const { return GetSubImageLength(1); }

int32_t QelZTiffExifKodak::GetCameraID() const {
    if (m_nCameraID != -1) return m_nCameraID;
    QelZString model;
    int32_t id = -3;
    if (GetModel(&model, 0) == 0) {
        id = -2;
        for (const CameraRow& row : kCameras) {
            const bool equal = row.ignoreCase ? model.CompareNoCase(row.model) == 0 : model == row.model;
            if (equal) {
                id = row.id;
                break;
            }
        }
    }
    m_nCameraID = id;
    return id;
}

// ---------------------------------------------------------------------------------------------
// Checks

int16_t QelZTiffExifKodak::PreCheckDCR(const QelZBuffer<uint8_t>& head) {
    const int32_t n = head.GetCount();
    const uint8_t* b = head.GetData();
    if (n < kPreCheckBytes || !b) return -1;
    if (!BytesAt(b, n, 0, "II*\0", 4)) return -1;
    for (int32_t at = 2; at <= 501; ++at)
        for (const char* maker : kOtherMakers)
            if (BytesAt(b, n, at, maker, int32_t(std::strlen(maker)))) return -1;
    return 0;
}

int16_t QelZTiffExifKodak::IsValidDCR(QelZStorage* s, int32_t* validLength) {
    if (!s) return -1;
    const int32_t p = QelZStorageTools::TellStorage(s);
    if (p < 0) return -1;
    int16_t st = Read(s);
    if (st != 0) return st;
    // Sub-IFD 1 is the raw image the DCR input opens.
    constexpr int32_t kRaw = 1;
    if (GetSubIFDCount() <= kRaw) return -1;
    if (GetSubImageWidth(kRaw) <= 0 || GetSubImageLength(kRaw) <= 0 || GetSubRowsPerStrip(kRaw) <= 0)
        return -1;
    const int32_t bits = GetSubBitsPerSample(kRaw);
    if ((bits != 12 && bits != 16) || GetSubSamplesPerPixel(kRaw) != 1) return -1;
    const int32_t compression = GetSubCompression(kRaw);
    const int32_t photometric = GetSubPhotometricInterpretation(kRaw);
    const bool kodakMosaic = compression == 65000 && photometric == 32803;
    const bool colour = (photometric == 6 || photometric == 2) && (compression == 65000 || compression == 1);
    if (!kodakMosaic && !colour) return -1;
    QelZBuffer<uint32_t> offsets;
    st = GetSubStripOffsets(&offsets, kRaw);
    if (st != 0) return st;
    int32_t length = 0;
    st = GetValidDataLangth(&length);
    if (st != 0) return st;
    st = ReadLastByte(s, p, length);
    if (st != 0) return st;
    if (validLength) *validLength = length;
    return 0;
}
