#include "qelz/makernote/QelZTiffExifEpson.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "qelz/exif/QelZTiffExifTagStringTbl.h"
#include "qelz/makernote/QelZMakerNoteStream.h"
#include "qelz/runtime/QelZString.h"

using TD = QelZTiffExifTypeDefine;
using namespace qelz_makernote;

namespace {

const TD::_TAG_STRING_TBL kEpsonTagStringTbl[] = {
    {0x0201, "ResolutionMode"},      {0x0203, "ColorMode"},           {0x0206, "FilterEffects"},
    {0x0209, "CameraID"},            {0x020A, "User"},                {0x020B, "MainImageXDimension"},
    {0x020C, "MainImageYDimension"}, {0x020D, "CameraModel"},         {0x0280, "VGAImage"},
    {0x0400, "ValidImageArea"},      {0x0401, "ReferenceBlack"},      {0x0480, "DevelopParam"},
    {0x0D00, "ThumbnailInfo"},       {0x0E80, "DiagInfo"},            {0, ""},
};

constexpr char kSignature[] = "EPSON";

}  // namespace

QelZTiffExifEpson::QelZTiffExifEpson() : m_nCameraID(-1) {
    m_pMakerNoteTagDumpStringTbl = kEpsonTagStringTbl;
}

QelZTiffExifEpson::QelZTiffExifEpson(const QelZTiffExif& plain)
    : QelZTiffExifWithMakerNote(plain), m_nCameraID(-1) {
    m_pMakerNoteTagDumpStringTbl = kEpsonTagStringTbl;
}

QelZTiffExifEpson::QelZTiffExifEpson(const QelZTiffExifEpson& src)
    : QelZTiffExifWithMakerNote(src), m_nCameraID(src.m_nCameraID) {}

QelZTiffExifEpson::~QelZTiffExifEpson() = default;

QelZTiffExifEpson& QelZTiffExifEpson::operator=(const QelZTiffExifEpson& src) {
    if (this == &src) return *this;
    QelZTiffExifWithMakerNote::operator=(src);
    m_nCameraID = src.m_nCameraID;
    return *this;
}

QelZTiffExif* QelZTiffExifEpson::Dup() const {
    try {
        return new QelZTiffExifEpson(*this);
    } catch (...) {
        return nullptr;
    }
}

int32_t QelZTiffExifEpson::GetObjectType() const { return 90; }

const TD::_TAG_STRING_TBL* QelZTiffExifEpson::GetOwnTagDumpStringTbl() { return kEpsonTagStringTbl; }

// ---------------------------------------------------------------------------------------------
// Hooks

int32_t QelZTiffExifEpson::JudgeMakerNoteHeader(const void* bytes, int32_t length) {
    if (!bytes || length < kHeaderBytes) return -1;
    return strncasecmp(static_cast<const char*>(bytes), kSignature, 5) == 0 ? kHeaderBytes : -1;
}

int32_t QelZTiffExifEpson::GetMakerNoteHeaderBytes() const { return kHeaderBytes; }

int16_t QelZTiffExifEpson::MakeMakerNoteHeader(void* out) const {
    if (!out) return -1;
    std::memset(out, 0, kHeaderBytes);
    std::memcpy(out, kSignature, 5);
    return 0;
}

int16_t QelZTiffExifEpson::SetMakerNoteTagDumpStringTbl(const TD::_TAG_STRING_TBL* table) {
    m_pMakerNoteTagDumpStringTbl = table ? table : kEpsonTagStringTbl;
    return 0;
}

const TD::_TAG_STRING_TBL* QelZTiffExifEpson::GetMakerNoteTagDumpStringTbl() const {
    return m_pMakerNoteTagDumpStringTbl;
}

// ---------------------------------------------------------------------------------------------
// Getters

int32_t QelZTiffExifEpson::GetCameraID() const {
    if (m_nCameraID != -1) return m_nCameraID;
    QelZString model;
    int32_t id = -2;
    if (GetModel(&model, 0) == 0) {
        if (model == "R-D1")
            id = 0;
        else if (model == "R-D1s")
            id = 1;
        else if (model == "R-D1x")
            id = 2;
    }
    m_nCameraID = id;
    return id;
}

int32_t QelZTiffExifEpson::GetColorSpace4Develop() const {
    if (GetCameraID() == 0) return 1;
    int32_t v = 0;
    if (SearchExifSingleValue(&v, 0, 0xA001) != 0) return -1;
    if (v == 1) return 1;
    if (v == 0xFFFF) return 2;
    return -1;
}

int32_t QelZTiffExifEpson::GetOutputImageWidth() const {
    int32_t v = 0;
    return SearchMakerNoteSingleValue(&v, 0, kMainImageXDimension) == 0 ? v : -1;
}

int32_t QelZTiffExifEpson::GetOutputImageHeight() const {
    int32_t v = 0;
    return SearchMakerNoteSingleValue(&v, 0, kMainImageYDimension) == 0 ? v : -1;
}

int16_t QelZTiffExifEpson::GetValidRect(QelZRect& area) const {
    const QelZTiffExifTag* t = m_MakerNoteIFD.SearchConstTagPtr(kValidImageArea);
    if (!t || t->m_FieldType != TD::TYPE_UNDEFINED || t->m_nCount != 8 || t->GetValueBytes() != 8)
        return -1;
    const uint8_t* b = t->GetValuePtr();
    area = QelZRect(b[0], b[1], b[0] + b[2], b[1] + b[3]);
    return 0;
}

int16_t QelZTiffExifEpson::GetOBCorrect(uint16_t levels[4]) const {
    if (!levels) return -1;
    const QelZTiffExifTag* t = m_MakerNoteIFD.SearchConstTagPtr(kReferenceBlack);
    QelZBuffer<uint32_t> v;
    if (!t || t->m_FieldType != TD::TYPE_LONG || t->GetLONG(&v) != 0 || v.GetCount() < 4) return -1;
    for (int i = 0; i < 4; ++i) levels[i] = uint16_t(v[i]);
    return 0;
}

int16_t QelZTiffExifEpson::GetWhiteBalance(double* gain1, double* gain2, double* gain3) const {
    if (!gain1 || !gain2) return -1;
    const QelZTiffExifTag* t = m_MakerNoteIFD.SearchConstTagPtr(kDiagInfo);
    if (!t || t->m_FieldType != TD::TYPE_UNDEFINED || t->GetValueBytes() < 52) return -1;
    const uint8_t* b = t->GetValuePtr();
    *gain1 = Cnv_ShortToINT16U(b + 48, 1) * 550.0 / 65536.0;
    *gain2 = Cnv_ShortToINT16U(b + 50, 1) * 418.0 / 65536.0;
    if (gain3) *gain3 = 1.0;
    return 0;
}

int16_t QelZTiffExifEpson::GetScreennailJpegImage(QelZBuffer<uint8_t>* jpeg) const {
    QelZTiffExifTag tag;
    int16_t st = SearchMakerNoteTag(&tag, kVGAImage);
    if (st != 0) return st;
    QelZBuffer<uint8_t> bytes;
    st = tag.GetBYTE(&bytes);
    if (st != 0) return st;
    if (!jpeg) return -1;
    // The camera stores the preview with a damaged first byte: the copy gets the JPEG marker.
    bytes[0] = 0xFF;
    *jpeg = bytes;
    return jpeg->GetCount() == bytes.GetCount() ? 0 : -1;
}

// ---------------------------------------------------------------------------------------------
// Checks

int16_t QelZTiffExifEpson::PreCheckERF(const QelZBuffer<uint8_t>& head) {
    const int32_t n = head.GetCount();
    const uint8_t* b = head.GetData();
    if (n < kPreCheckBytes || !b) return -1;
    if (!BytesAt(b, n, 0, "MM\0*", 4)) return -1;
    bool picture = false, corp = false;
    for (int32_t at = 2; at <= 494; ++at) {
        if (BytesAt(b, n, at, "EPSON DSC Picture", 17))
            picture = true;
        else if (BytesAt(b, n, at, "SEIKO EPSON CORP", 16))
            corp = true;
        if (picture && corp) return 0;
    }
    return -1;
}

int16_t QelZTiffExifEpson::IsValidERF(QelZStorage* s, int32_t* validLength) {
    if (!s) return -1;
    const int32_t p = QelZStorageTools::TellStorage(s);
    if (p < 0) return -1;
    int16_t st = Read(s);
    if (st != 0) return st;
    if (GetSubImageWidth(0) <= 0 || GetSubImageLength(0) <= 0 || GetSubRowsPerStrip(0) <= 0) return -1;
    QelZBuffer<uint32_t> offsets;
    st = GetSubStripOffsets(&offsets, 0);
    if (st != 0) return st;
    int32_t length = 0;
    st = GetValidDataLangth(&length);
    if (st != 0) return st;
    st = ReadLastByte(s, p, length);
    if (st != 0) return st;
    if (validLength) *validLength = length;
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Dump

int16_t QelZTiffExifEpson::Dump(DumpPutsFunc puts, void* context) const {
    const int16_t st = QelZTiffExifWithMakerNote::Dump(puts, context);
    if (st != 0 || !puts) return st;
    const struct {
        uint16_t id;
        const char* title;
    } sections[] = {{kDevelopParam, "DEVELOP PARAMETER DUMP\n"}, {kDiagInfo, "DIAG INFO DUMP\n"}};
    for (const auto& sec : sections) {
        const QelZTiffExifTag* t = m_MakerNoteIFD.SearchConstTagPtr(sec.id);
        if (!t || t->m_FieldType != TD::TYPE_UNDEFINED) continue;
        DumpPuts(sec.title, puts, context);
        const uint8_t* b = t->GetValuePtr();
        const int32_t n = b ? t->GetValueBytes() : 0;
        std::string line;
        char hex[8];
        for (int32_t i = 0; i < n; ++i) {
            std::snprintf(hex, sizeof hex, "%02x ", unsigned(b[i]));
            line += hex;
            if ((i + 1) % 16 == 0) {
                line += "\n";
                DumpPuts(line.c_str(), puts, context);
                line.clear();
            }
        }
        line += "\n";
        DumpPuts(line.c_str(), puts, context);
    }
    return st;
}
