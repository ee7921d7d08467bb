#include "qelz/makernote/QelZTiffExifSony.h"

#include <cstring>
#include <new>

#include "qelz/makernote/QelZMakerNoteStream.h"

using TD = QelZTiffExifTypeDefine;
using namespace qelz_makernote;

namespace {

constexpr uint8_t kNoteHeader[QelZTiffExifSony::kHeaderBytes] = {'S', 'O', 'N', 'Y', 0, 0, 0};

}  // namespace

QelZTiffExifSony::QelZTiffExifSony() = default;

QelZTiffExifSony::QelZTiffExifSony(const QelZTiffExif& plain) : QelZTiffExifWithMakerNote(plain) {}

QelZTiffExifSony::QelZTiffExifSony(const QelZTiffExifSony& src) : QelZTiffExifWithMakerNote(src) {}

QelZTiffExifSony::~QelZTiffExifSony() = default;

QelZTiffExifSony& QelZTiffExifSony::operator=(const QelZTiffExifSony& src) {
    QelZTiffExifWithMakerNote::operator=(src);
    return *this;
}

QelZTiffExif* QelZTiffExifSony::Dup() const {
    try {
        return new QelZTiffExifSony(*this);
    } catch (...) {
        return nullptr;
    }
}

int32_t QelZTiffExifSony::GetObjectType() const { return 120; }

int32_t QelZTiffExifSony::JudgeMakerNoteHeader(const void* bytes, int32_t length) {
    if (!bytes || length < kHeaderBytes) return -1;
    return std::memcmp(bytes, kNoteHeader, 5) == 0 ? kHeaderBytes : -1;
}

int32_t QelZTiffExifSony::GetMakerNoteHeaderBytes() const { return kHeaderBytes; }

int16_t QelZTiffExifSony::MakeMakerNoteHeader(void* out) const {
    if (!out) return -1;
    std::memcpy(out, kNoteHeader, kHeaderBytes);
    return 0;
}

int16_t QelZTiffExifSony::Read(QelZStorage* s) {
    int16_t st = QelZTiffExif::Read(s);
    if (st != 0) return st;
    const uint8_t big = IsIndeanBig();
    m_bMakerNoteIndeanBig = big != 0;
    const int64_t header = GetTiffHeaderOffset();

    // The private directory named by IFD 0.
    int16_t privateStatus = 0;
    QelZTiffExifTag tag;
    if (SearchTag(&tag, 0, kPrivateIFDTagID, nullptr) == 0 && tag.m_FieldType == TD::TYPE_BYTE &&
        tag.m_nCount == 4 && tag.GetValueBytes() == 4) {
        const uint8_t* b = tag.GetValuePtr();
        const uint32_t offset = Cnv_LongToINT32U(b, 0);
        privateStatus = SeekChecked(s, header + offset);
        if (privateStatus == 0) {
            QelZTiffExifIFD ifd;
            privateStatus = ifd.Read(s, big, 0, 0, 0, 1, QelZTiffExifIFD::kNoSizeLimit);
            if (privateStatus == 0) privateStatus = InsertIFD(ifd, -1);
        }
    }

    // The maker note, read at its first byte; its offsets count from the file's start.
    if (SearchExifTag(&tag, 0, kMakerNoteTagID, nullptr) != 0) return privateStatus;
    int64_t at = header + uint32_t(tag.m_nValueOffset);
    int64_t room = tag.GetValueBytes();
    // A note written by this reader carries the header in front of the directory.
    if (tag.IsBound() && room >= kHeaderBytes &&
        std::memcmp(tag.GetValuePtr(), kNoteHeader, kHeaderBytes) == 0) {
        at += kHeaderBytes;
        room -= kHeaderBytes;
    }
    st = SeekChecked(s, at);
    if (st != 0) return st;
    m_MakerNoteOrigin = 0;
    // The directory's entries lie inside the note.
    const int32_t maxEntries =
        tag.IsBound() ? int32_t(room < 2 ? 0 : (room - 2) / 12) : QelZTiffExifIFD::kNoSizeLimit;
    st = m_MakerNoteIFD.Read(s, big, 0, 0, 0, 1, maxEntries);
    if (st != 0) m_MakerNoteIFD.DeleteTagAll();
    return st;
}

int32_t QelZTiffExifSony::GetRawImageWidth() const {
    return GetSubIFDCount() < 1 ? -1 : GetSubImageWidth(0);
}

int32_t QelZTiffExifSony::GetRawImageHeight() const {
    return GetSubIFDCount() < 1 ? -1 : GetSubImageLength(0);
}

int32_t QelZTiffExifSony::GetRowsPerStrip(int32_t) const {
    return GetSubIFDCount() < 1 ? -1 : GetSubRowsPerStrip(0);
}

int16_t QelZTiffExifSony::GetWhiteBalance(double* red, double* blue) const {
    if (red) *red = 1.0;
    if (blue) *blue = 1.0;
    return 0;
}

int32_t QelZTiffExifSony::GetThumbnailJpegOffset() const { return GetJpegInterchangeFormat(1); }

int32_t QelZTiffExifSony::GetScreennailJpegOffset() const { return GetJpegInterchangeFormat(0); }

int32_t QelZTiffExifSony::GetColorSpace4Develop() const {
    int32_t v = 0;
    if (SearchExifSingleValue(&v, 0, 0xA001) != 0) return -1;
    if (v == 1) return 1;
    if (v == 0xFFFF) return 2;
    return -1;
}

int16_t QelZTiffExifSony::PreCheckSR2(const QelZBuffer<uint8_t>& head) {
    const int32_t n = head.GetCount();
    const uint8_t* b = head.GetData();
    if (n < kPreCheckBytes || !b) return -1;
    if (!BytesAt(b, n, 0, "II*\0", 4)) return -1;
    bool sony = false, r1 = false;
    for (int32_t at = 2; at <= 505; ++at) {
        if (BytesAt(b, n, at, "SONY", 4))
            sony = true;
        else if (BytesAt(b, n, at, "DSC-R1", 6))
            r1 = true;
        if (sony && r1) return 0;
    }
    return -1;
}

int16_t QelZTiffExifSony::IsValidSR2(QelZStorage* s, int32_t* validLength) {
    if (!s) return -1;
    const int32_t p = QelZStorageTools::TellStorage(s);
    if (p < 0) return -1;
    int16_t st = Read(s);
    if (st != 0) return st;
    if (GetRawImageWidth() < 1 || GetRawImageHeight() < 1 || GetRowsPerStrip(0) < 1) return -1;
    st = SearchMakerNoteTag(nullptr, 0xB020);
    if (st == 0) st = SearchSubTag(nullptr, 0, 0x828D, nullptr);
    if (st == 0) st = SearchSubTag(nullptr, 0, 0x828E, nullptr);
    if (st != 0) return st;
    int32_t bits = 0;
    st = SearchSubSingleValue(&bits, 0, 258);
    if (st != 0) return st;
    if (bits < 14) return -1;
    int32_t length = 0;
    st = GetValidDataLangth(&length);
    if (st != 0) return st;
    st = ReadLastByte(s, p, length);
    if (st != 0) return st;
    if (validLength) *validLength = length;
    return 0;
}
