#include "qelz/exif/QelZTiffExifDNG.h"

#include <climits>
#include <cstring>
#include <new>

#include "qelz/exif/QelZTiffExifTools.h"
#include "qelz/exif/QelZTiffExifWithMakerNote.h"
#include "qelz/io/QelZStorage.h"
#include "qelz/io/QelZStorageTools.h"
#include "qelz/runtime/QelZString.h"

using PS = QelZPathSpecTypeDefine;
using TD = QelZTiffExifTypeDefine;

namespace {

constexpr uint16_t kDateTimeOriginal = 36867;

}  // namespace

QelZTiffExifDNG::QelZTiffExifDNG() {
    m_FileKind = PS::FILEKIND_DNG;
    m_bReadMakerNote = true;
}

QelZTiffExifDNG::QelZTiffExifDNG(const QelZTiffExif& plain) : QelZTiffExif(plain) {
    m_FileKind = PS::FILEKIND_DNG;
    m_bReadMakerNote = true;
}

QelZTiffExifDNG::QelZTiffExifDNG(const QelZTiffExifDNG& src) : QelZTiffExif(src) {}

QelZTiffExifDNG::~QelZTiffExifDNG() = default;

QelZTiffExifDNG& QelZTiffExifDNG::operator=(const QelZTiffExifDNG& src) {
    static_cast<QelZTiffExif&>(*this) = static_cast<const QelZTiffExif&>(src);
    return *this;
}

QelZTiffExif* QelZTiffExifDNG::Dup() const {
    try {
        return new QelZTiffExifDNG(*this);
    } catch (...) {
        return nullptr;
    }
}

int32_t QelZTiffExifDNG::GetObjectType() const { return 130; }

int16_t QelZTiffExifDNG::PreCheckDNG(const QelZBuffer<uint8_t>& head) {
    if (head.GetCount() < 8 || !head.GetData()) return -1;
    const uint8_t* b = head.GetData();
    if (b[0] == 'I' && b[1] == 'I' && b[2] == 0x2A && b[3] == 0x00) return 0;
    if (b[0] == 'M' && b[1] == 'M' && b[2] == 0x00 && b[3] == 0x2A) return 0;
    return -1;
}

int16_t QelZTiffExifDNG::IsValidDNG(QelZStorage* s, int32_t* outLength) {
    if (!s) return -1;
    const int32_t p = QelZStorageTools::TellStorage(s);
    if (p < 0) return -1;
    int16_t st = Read(s);
    if (st != 0) return st;

    QelZTiffExifTag tag;
    st = SearchTag(&tag, 0, kDNGVersionTagID);
    if (st != 0) return st;
    QelZBuffer<uint8_t> version;
    st = tag.GetBYTE(&version);
    if (st != 0) return st;
    st = SearchTag(&tag, 0, kUniqueCameraModelTagID);
    if (st != 0) return st;
    QelZString model;
    st = tag.GetASCII(&model);
    if (st != 0) return st;

    int32_t n = 0;
    st = GetValidDataLangth(&n);
    if (st != 0) return st;
    int64_t even = n;
    if (even & 1) ++even;
    // The stream must reach the last byte of the data.
    const int64_t last = int64_t(p) + even - 1;
    if (even > INT32_MAX || last < 0 || last > INT32_MAX) return -1;
    st = QelZStorageTools::SeekStorage(s, int32_t(last), QelZStorage::FROM_BEGIN);
    if (st != 0) return st;
    uint8_t byte = 0;
    st = s->Read_INT8U(byte);
    if (st != 0) return st;
    if (outLength) *outLength = int32_t(even);
    return 0;
}

int16_t QelZTiffExifDNG::ValidateTiffExif() {
    QelZTiffExifTag tag;
    if (SearchTag(&tag, 0, kDateTimeOriginal) != 0) return 0;
    if (SearchExifTag(nullptr, 0, kDateTimeOriginal) != 0) {
        const int16_t st = InsertOrReplaceExifTag(tag, 0);
        if (st != 0) return st;
    }
    return SearchAndDeleteTag(0, kDateTimeOriginal);
}

int16_t QelZTiffExifDNG::ReadMakerNote(QelZStorage* s) {
    QelZTiffExifTag tag;
    int16_t st = SearchTag(&tag, 0, kDNGPrivateDataTagID);
    if (st != 0) return st;
    QelZBuffer<uint8_t> bytes;
    st = tag.m_FieldType == TD::TYPE_UNDEFINED ? tag.GetUNDEFINED(&bytes) : tag.GetBYTE(&bytes);
    if (st != 0) return st;
    if (bytes.GetCount() <= 9) return 0;

    static const struct {
        char signature[10];
        int32_t appKind;
    } kSignatures[] = {
        {{'Z', 'A', 'N', 'D', 'R', 'E', 'L', 0, 'M', 'M'}, kAppFileKindZandrel},
        {{'Z', 'A', 'N', 'D', 'R', 'E', 'L', 0, 'I', 'I'}, kAppFileKindZandrel},
        {{'Z', 'A', 'N', 'D', 'R', 'A', 'L', 0, 'I', 'I'}, kAppFileKindZandrel},
        {{'K', 'O', 'R', 'V', 'A', 'N', ' ', 0, 'M', 'M'}, kAppFileKindKorvan},
    };
    int32_t appKind = -1;
    for (const auto& sig : kSignatures) {
        if (std::memcmp(bytes.GetData(), sig.signature, 10) == 0) {
            appKind = sig.appKind;
            break;
        }
    }
    if (appKind < 0) return 0;
    SetAppFileKind(PS::_APPFILEKIND_ID(appKind));

    QelZTiffExifWithMakerNote* reader = QelZTiffExifTools::CreateKorvanMakerNote(*this);
    if (!reader) return 0;
    QelZObjContainer<QelZTiffExifWithMakerNote> holder(reader);
    st = QelZTiffExifWithMakerNote::PrepareMakerNoteReader(reader, s, bytes.GetData(), bytes.GetCount(),
                                                          m_nTiffHeaderOffset, tag.m_nValueOffset);
    if (st > 0) return 0;  // the note cannot be located: no maker note
    if (st != 0) return st;
    SetTiffExifMakerNote(holder);
    return 0;
}
