#include "qelz/exif/QelZTiffExifQEL.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "qelz/exif/QelZTiffExifTagStringTbl.h"

using TD = QelZTiffExifTypeDefine;

namespace {

const char kSignature[QelZTiffExifQEL::kSignatureBytes] = {'Q', 'E', 'L', 'M', 'A', 'K', 'E', 'R',
                                                           'N', 'O', 'T', 'E', '0', '0', '0', 0};
constexpr uint16_t kHeaderMagic = 0x1234;

const TD::_TAG_STRING_TBL kOwnTagStringTbl[] = {
    {QelZTiffExifQEL::kVersionTagID, "Version"},
    {QelZTiffExifQEL::kDevelopedParamTagID, "DevelopedParameter(MVD)"},
    {0, ""},
};

}  // namespace

QelZTiffExifQEL::QelZTiffExifQEL() : m_nMakerNoteHeaderBytes(kHeaderBytes) {
    m_pMakerNoteTagDumpStringTbl = kOwnTagStringTbl;
}

QelZTiffExifQEL::QelZTiffExifQEL(const QelZTiffExif& plain)
    : QelZTiffExifWithMakerNote(plain), m_nMakerNoteHeaderBytes(kHeaderBytes) {
    m_pMakerNoteTagDumpStringTbl = kOwnTagStringTbl;
}

QelZTiffExifQEL::QelZTiffExifQEL(const QelZTiffExifQEL& src)
    : QelZTiffExifWithMakerNote(src), m_nMakerNoteHeaderBytes(src.m_nMakerNoteHeaderBytes) {
    m_pMakerNoteTagDumpStringTbl = kOwnTagStringTbl;
}

QelZTiffExifQEL::~QelZTiffExifQEL() = default;

QelZTiffExifQEL& QelZTiffExifQEL::operator=(const QelZTiffExifQEL& src) {
    if (this == &src) return *this;
    QelZTiffExifWithMakerNote::operator=(src);
    m_nMakerNoteHeaderBytes = src.m_nMakerNoteHeaderBytes;
    return *this;
}

QelZTiffExif* QelZTiffExifQEL::Dup() const {
    try {
        return new QelZTiffExifQEL(*this);
    } catch (...) {
        return nullptr;
    }
}

int32_t QelZTiffExifQEL::GetObjectType() const { return 300; }

const TD::_TAG_STRING_TBL* QelZTiffExifQEL::GetOwnTagDumpStringTbl() { return kOwnTagStringTbl; }

// ---------------------------------------------------------------------------------------------
// Header

int32_t QelZTiffExifQEL::JudgeMakerNoteHeaderStatic(const void* bytes, int32_t length,
                                                    uint8_t* outBigEndian) {
    if (!bytes || length < kHeaderBytes) return -1;
    const uint8_t* b = static_cast<const uint8_t*>(bytes);
    if (std::memcmp(b, kSignature, kSignatureBytes) != 0) return -1;
    if ((b[16] != 'I' && b[16] != 'M') || b[17] != b[16]) return -1;
    const uint8_t big = b[16] == 'M' ? 1 : 0;
    if (Cnv_ShortToINT16U(b + 18, big) != kHeaderMagic) return -1;
    // The directory lies behind the 8 header bytes at 16 and, with its entry count, inside the
    // note.
    const uint32_t offset = Cnv_LongToINT32U(b + 20, big);
    if (offset < 8 || int64_t(offset) + 16 + 2 > length) return -1;
    if (outBigEndian) *outBigEndian = big;
    return int32_t(offset) + 16;
}

int32_t QelZTiffExifQEL::JudgeMakerNoteHeader(const void* bytes, int32_t length) {
    uint8_t big = 0;
    const int32_t h = JudgeMakerNoteHeaderStatic(bytes, length, &big);
    if (h < 0) return h;
    m_bMakerNoteIndeanBig = big != 0;
    if (h > 0) m_nMakerNoteHeaderBytes = h;
    return h;
}

int32_t QelZTiffExifQEL::GetMakerNoteHeaderBytes() const { return m_nMakerNoteHeaderBytes; }

int16_t QelZTiffExifQEL::MakeMakerNoteHeader(void* out) const {
    // A note read with a longer header is written with that header length, so that the offset
    // written always points at the directory behind it.
    if (!out || m_nMakerNoteHeaderBytes < kHeaderBytes) return -1;
    uint8_t* b = static_cast<uint8_t*>(out);
    const uint8_t big = m_bMakerNoteIndeanBig ? 1 : 0;
    std::memcpy(b, kSignature, kSignatureBytes);
    b[16] = b[17] = big ? 'M' : 'I';
    Cnv_INT16UToShort(b + 18, kHeaderMagic, big);
    Cnv_INT32UToLong(b + 20, uint32_t(m_nMakerNoteHeaderBytes - 16), big);
    std::memset(b + kHeaderBytes, 0, size_t(m_nMakerNoteHeaderBytes - kHeaderBytes));
    return 0;
}

int32_t QelZTiffExifQEL::GetMakerNoteDefineOrigin(int32_t tiffHeaderPos, int32_t valueOffset) const {
    const int64_t origin = int64_t(tiffHeaderPos) + uint32_t(valueOffset) + 16;
    return origin > INT32_MAX ? INT32_MAX : int32_t(origin);
}

int16_t QelZTiffExifQEL::SetMakerNoteTagDumpStringTbl(const TD::_TAG_STRING_TBL* table) {
    m_pMakerNoteTagDumpStringTbl = table ? table : kOwnTagStringTbl;
    return 0;
}

const TD::_TAG_STRING_TBL* QelZTiffExifQEL::GetMakerNoteTagDumpStringTbl() const {
    return m_pMakerNoteTagDumpStringTbl;
}

// ---------------------------------------------------------------------------------------------
// Version and parameters

int32_t QelZTiffExifQEL::GetMakerNoteVersion() const {
    const QelZTiffExifTag* t = m_MakerNoteIFD.SearchConstTagPtr(kVersionTagID);
    if (!t || t->GetValueBytes() != 4 || !t->GetValuePtr()) return -1;
    char text[5];
    std::memcpy(text, t->GetValuePtr(), 4);
    text[4] = 0;
    int version = 0;
    if (std::sscanf(text, "%d", &version) != 1) return -1;
    return version;
}

int16_t QelZTiffExifQEL::SetMakerNoteVersion(int32_t version) {
    char text[16];
    std::snprintf(text, sizeof text, "%04d", int(version));
    QelZTiffExifTag tag;
    const int16_t st = tag.SetUNDEFINED(kVersionTagID, text, 4);
    if (st != 0) return st;
    return InsertOrReplaceMakerNoteTag(tag, 0);
}

int16_t QelZTiffExifQEL::GetDevelopedParamMVD(QelZBuffer<uint8_t>* out) const {
    int32_t pos = 0;
    const int16_t st = m_MakerNoteIFD.SearchTag(nullptr, kDevelopedParamTagID, &pos);
    if (st != 0) return st;
    const QelZTiffExifTag* t = m_MakerNoteIFD.GetConstTagPtr(pos);
    if (!t || t->m_FieldType != TD::TYPE_UNDEFINED || t->m_nCount > uint32_t(kMaxDevelopedParamBytes))
        return -1;
    if (!out) return 0;
    return t->GetUNDEFINED(out);
}

int16_t QelZTiffExifQEL::SetDevelopedParamMVD(const void* data, int32_t length) {
    if (!data || length < 1 || length > kMaxDevelopedParamBytes) return -1;
    QelZTiffExifTag tag;
    const int16_t st = tag.SetUNDEFINED(kDevelopedParamTagID, data, length);
    if (st != 0) return st;
    return InsertOrReplaceMakerNoteTag(tag, 0);
}
