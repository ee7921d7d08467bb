#include "qelz/exif/QelZTiffExifWithMakerNote.h"

#include <climits>
#include <cstring>

#include "qelz/io/QelZStorage.h"
#include "qelz/io/QelZStorageTools.h"

using TD = QelZTiffExifTypeDefine;

namespace {

// The stream's length, or -1 when the stream cannot tell it.
int64_t StreamLength(QelZStorage* s) {
    if (!(s->GetAttribute() & QelZStorage::ATTR_LENGTH)) return -1;
    const int32_t len = s->GetLength();
    return len < 0 ? -1 : len;
}

// Whether the directory that the header judgement puts at byte h of the note, with the entry
// count stored there, lies inside the note's bytes.
bool DirectoryFitsNote(const uint8_t* bytes, int32_t length, int32_t h, uint8_t big) {
    if (h < 0 || int64_t(h) + 2 > length) return false;
    const int64_t entries = QelZTiffExifBasicFunctions::Cnv_ShortToINT16U(bytes + h, big);
    return int64_t(h) + 2 + 12 * entries <= length;
}

// Moves the stream to a position computed from file values, refusing one outside the stream.
int16_t SeekChecked(QelZStorage* s, int64_t position) {
    if (position < 0 || position > INT32_MAX) return -1;
    const int64_t length = StreamLength(s);
    if (length >= 0 && position > length) return -1;
    return QelZStorageTools::SeekStorage(s, int32_t(position), QelZStorage::FROM_BEGIN);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Construction

QelZTiffExifWithMakerNote::QelZTiffExifWithMakerNote()
    : m_MakerNoteOrigin(0),
      m_bMakerNoteIndeanBig(true),
      m_bMakerNotePreRead(false),
      m_pMakerNoteTagDumpStringTbl(nullptr) {
    m_bReadMakerNote = false;
}

QelZTiffExifWithMakerNote::QelZTiffExifWithMakerNote(const QelZTiffExif& plain)
    : QelZTiffExif(plain),
      m_MakerNoteOrigin(0),
      m_bMakerNoteIndeanBig(plain.IsIndeanBig() != 0),
      m_bMakerNotePreRead(false),
      m_pMakerNoteTagDumpStringTbl(nullptr) {
    m_bReadMakerNote = false;
}

QelZTiffExifWithMakerNote::QelZTiffExifWithMakerNote(const QelZTiffExifWithMakerNote& src)
    : QelZTiffExif(src),
      m_MakerNoteOrigin(src.m_MakerNoteOrigin),
      m_MakerNoteIFD(src.m_MakerNoteIFD),
      m_bMakerNoteIndeanBig(src.m_bMakerNoteIndeanBig),
      m_bMakerNotePreRead(src.m_bMakerNotePreRead),
      m_pMakerNoteTagDumpStringTbl(src.m_pMakerNoteTagDumpStringTbl) {}

QelZTiffExifWithMakerNote::~QelZTiffExifWithMakerNote() = default;

QelZTiffExifWithMakerNote& QelZTiffExifWithMakerNote::operator=(const QelZTiffExifWithMakerNote& src) {
    if (this == &src) return *this;
    QelZTiffExifIFD ifd(src.m_MakerNoteIFD);  // copied first: no half-assigned note
    static_cast<QelZTiffExif&>(*this) = static_cast<const QelZTiffExif&>(src);
    m_MakerNoteIFD = ifd;
    m_MakerNoteOrigin = src.m_MakerNoteOrigin;
    m_bMakerNoteIndeanBig = src.m_bMakerNoteIndeanBig;
    m_bMakerNotePreRead = src.m_bMakerNotePreRead;
    m_pMakerNoteTagDumpStringTbl = src.m_pMakerNoteTagDumpStringTbl;
    return *this;
}

int32_t QelZTiffExifWithMakerNote::GetObjectType() const { return 10; }

// ---------------------------------------------------------------------------------------------
// Reading

int16_t QelZTiffExifWithMakerNote::Read(QelZStorage* s) {
    const int16_t st = QelZTiffExif::Read(s);
    if (st == 0 && !m_bMakerNotePreRead) ReadMakerNote(s);
    return st;
}

int16_t QelZTiffExifWithMakerNote::ReadMakerNote(QelZStorage* s) {
    int16_t st = -1;
    m_bMakerNoteIndeanBig = IsIndeanBig() != 0;
    if (s) {
        for (int32_t i = 0; i < GetExifIFDCount(); ++i) {
            const QelZTiffExifIFD* exif = GetConstExifIFDPtr(nullptr, i);
            const QelZTiffExifTag* note = exif ? exif->SearchConstTagPtr(kMakerNoteTagID) : nullptr;
            if (!note || note->m_FieldType != TD::TYPE_UNDEFINED || !note->IsBound()) continue;
            // A copy, so that the hook may look at the bytes whatever it does to the model.
            QelZBuffer<uint8_t> bytes;
            const int32_t length = note->GetValueBytes();
            if (!bytes.New(length)) continue;
            std::memcpy(bytes.GetData(), note->GetValuePtr(), size_t(length));
            const uint32_t valueOffset = uint32_t(note->m_nValueOffset);

            const int32_t h = JudgeMakerNoteHeader(bytes.GetData(), length);
            if (h == 0x7fffffff) {
                st = -1;
                break;
            }
            if (h < 0) continue;
            m_bMakerNoteIndeanBig = IsMakerNoteIndeanBig() != 0;
            // A note whose directory count runs past its own bytes cannot be read.
            if (!DirectoryFitsNote(bytes.GetData(), length, h, m_bMakerNoteIndeanBig ? 1 : 0)) {
                st = -1;
                break;
            }
            st = SeekChecked(s, int64_t(h) + valueOffset + m_nTiffHeaderOffset);
            if (st != 0) break;
            m_MakerNoteOrigin =
                GetMakerNoteDefineOrigin(int32_t(m_nTiffHeaderOffset), int32_t(valueOffset));
            SetNoBindInformation(&m_MakerNoteIFD, 0, IFD_TYPE_MAKERNOTE);
            st = m_MakerNoteIFD.Read(s, m_bMakerNoteIndeanBig ? 1 : 0, m_MakerNoteOrigin, 1, 0, 1,
                                     QelZTiffExifIFD::kNoSizeLimit);
            break;
        }
    }
    if (st != 0) m_MakerNoteIFD.DeleteTagAll();
    return st;
}

int16_t QelZTiffExifWithMakerNote::PreReadMakerNote(QelZStorage* s, uint8_t bigEndian, int32_t origin,
                                                    uint8_t skipBadEntries,
                                                    int32_t valueOffsetAdjustment,
                                                    uint8_t readValues) {
    const int16_t st = m_MakerNoteIFD.Read(s, bigEndian, origin, skipBadEntries,
                                           valueOffsetAdjustment, readValues,
                                           QelZTiffExifIFD::kNoSizeLimit);
    if (st != 0) return st;
    m_bMakerNotePreRead = true;
    m_MakerNoteOrigin = origin;
    m_bMakerNoteIndeanBig = bigEndian != 0;
    return 0;
}

int16_t QelZTiffExifWithMakerNote::PrepareMakerNoteReader(QelZTiffExifWithMakerNote* reader,
                                                          QelZStorage* s, const uint8_t* bytes,
                                                          int32_t length, uint32_t tiffHeaderPos,
                                                          int32_t valueOffset) {
    if (!reader || !s || !bytes || length <= 0) return -1;
    const int32_t h = reader->JudgeMakerNoteHeader(bytes, length);
    if (h < 0 || h == 0x7fffffff) return 1;
    // The byte order is asked after the header test: a note may name its own order there.
    const uint8_t big = reader->IsMakerNoteIndeanBig();
    if (!DirectoryFitsNote(bytes, length, h, big)) return 1;
    const int32_t origin = reader->GetMakerNoteDefineOrigin(int32_t(tiffHeaderPos), valueOffset);
    if (SeekChecked(s, int64_t(h) + uint32_t(valueOffset) + tiffHeaderPos) != 0) return 1;
    return reader->PreReadMakerNote(s, big, origin, 0, 0, 1);
}

// ---------------------------------------------------------------------------------------------
// Writing

int32_t QelZTiffExifWithMakerNote::GetMakerNoteDefineOrigin(int32_t tiffHeaderPos, int32_t) const {
    return tiffHeaderPos;
}

int16_t QelZTiffExifWithMakerNote::MakeMakerNote(QelZBuffer<uint8_t>* out, int32_t base) {
    if (!out) return -1;
    const int32_t headerBytes = GetMakerNoteHeaderBytes();
    if (headerBytes < 0) return -1;
    const int64_t dirBase = int64_t(base) - headerBytes;
    if (dirBase < INT32_MIN) return -1;
    QelZBuffer<uint8_t> dir;
    const int16_t st = m_MakerNoteIFD.Write(&dir, m_bMakerNoteIndeanBig ? 1 : 0, int32_t(dirBase), 1, 0);
    if (st != 0) return st;
    const int64_t total = int64_t(headerBytes) + dir.GetCount();
    if (total > INT32_MAX || !out->New(int32_t(total))) return -1;
    const int16_t hs = MakeMakerNoteHeader(out->GetData());
    if (hs != 0) {
        out->DeleteFunc();
        return hs;
    }
    std::memcpy(out->GetData() + headerBytes, dir.GetData(), size_t(dir.GetCount()));
    return 0;
}

int16_t QelZTiffExifWithMakerNote::MakeMakerNoteTag(QelZTiffExifTag* out, int32_t base) {
    if (!out) return -1;
    QelZBuffer<uint8_t> bytes;
    const int16_t st = MakeMakerNote(&bytes, base);
    if (st != 0) return st;
    if (bytes.GetCount() <= 0) return -1;
    return out->SetUNDEFINED(kMakerNoteTagID, bytes);
}

int32_t QelZTiffExifWithMakerNote::CalcWriteBytes() {
    QelZTiffExifTag tag;
    if (MakeMakerNoteTag(&tag, 0) != 0)
        SearchAndDeleteExifTag(0, kMakerNoteTagID);
    else if (InsertOrReplaceExifTag(tag, 0) != 0)
        return -1;
    return QelZTiffExif::CalcWriteBytes();
}

int16_t QelZTiffExifWithMakerNote::Write(QelZStorage* s) {
    if (!s) return -1;
    const int32_t p = QelZStorageTools::TellStorage(s);
    if (p < 0) return -1;
    m_bMakerNoteIndeanBig = IsIndeanBig() != 0;

    QelZTiffExifTag tag;
    if (MakeMakerNoteTag(&tag, 0) != 0) {
        SearchAndDeleteExifTag(0, kMakerNoteTagID);
        return QelZTiffExif::Write(s);
    }
    const uint32_t firstCount = tag.m_nCount;
    int16_t st = InsertOrReplaceExifTag(tag, 0);
    if (st == 0) st = QelZTiffExif::Write(s);
    if (st != 0) return st;

    // Where the writer put the value: an absolute stream position. The origin hook takes it
    // relative to the TIFF header, as a reader finds it in the file.
    QelZTiffExifTag written;
    st = SearchExifTag(&written, 0, kMakerNoteTagID);
    if (st != 0) return st;
    const int64_t valueAt = uint32_t(written.m_nValueOffset);
    const int64_t valueRel = valueAt - int64_t(m_nTiffHeaderOffset);
    if (valueRel < 0 || valueRel > INT32_MAX) return -1;
    m_MakerNoteOrigin = GetMakerNoteDefineOrigin(int32_t(m_nTiffHeaderOffset), int32_t(valueRel));
    const int64_t base = int64_t(m_MakerNoteOrigin) - valueAt;
    if (base < INT32_MIN || base > INT32_MAX) return -1;

    st = MakeMakerNoteTag(&tag, int32_t(base));
    if (st != 0) return st;
    // The second note must fill the place the first one was given.
    if (tag.m_nCount != firstCount) return -1;
    st = QelZStorageTools::SeekStorage(s, p, QelZStorage::FROM_BEGIN);
    if (st == 0) st = InsertOrReplaceExifTag(tag, 0);
    if (st == 0) st = QelZTiffExif::Write(s);
    return st;
}

int32_t QelZTiffExifWithMakerNote::JudgeColorSpace() const {
    const int32_t cs = QelZTiffExif::JudgeColorSpace();
    return cs == -1 ? 2 : cs;
}

int16_t QelZTiffExifWithMakerNote::GetValidDataLangth(int32_t* out) const {
    int32_t end = 0;
    const int16_t st = QelZTiffExif::GetValidDataLangth(&end);
    if (st != 0) return st;
    int64_t largest = end;
    int32_t noteEnd = 0;
    if (m_MakerNoteIFD.GetValidDataLangth(&noteEnd) == 0) {
        // The note's extent counts from its origin, a stream position; the model's from the
        // TIFF header.
        const int64_t e = int64_t(noteEnd) + m_MakerNoteOrigin - int64_t(m_nTiffHeaderOffset);
        if (e > largest) largest = e;
    }
    if (largest < 1) return -2;
    if (largest > INT32_MAX) return -1;
    if (out) *out = int32_t(largest);
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Erasing and the note's directory

int16_t QelZTiffExifWithMakerNote::EraseMorvelinInfoCommon() {
    const int16_t st = QelZTiffExif::EraseMorvelinInfoCommon();
    if (st != 0) return st;
    return DeleteMakerNoteTagAll();
}

uint8_t QelZTiffExifWithMakerNote::IsMakerNoteIndeanBig() const { return m_bMakerNoteIndeanBig ? 1 : 0; }

uint16_t QelZTiffExifWithMakerNote::GetMakerNoteTagCount() const { return m_MakerNoteIFD.GetTagCount(); }

int16_t QelZTiffExifWithMakerNote::GetMakerNoteTag(QelZTiffExifTag* out, int32_t index) const {
    if (index < 0 || index >= int32_t(m_MakerNoteIFD.GetTagCount())) return -1;
    return m_MakerNoteIFD.GetTag(out, index);
}

int16_t QelZTiffExifWithMakerNote::SearchMakerNoteTag(QelZTiffExifTag* out, uint16_t id) const {
    return m_MakerNoteIFD.SearchTag(out, id);
}

int16_t QelZTiffExifWithMakerNote::SearchMakerNoteSingleValue(int32_t* out, int32_t ifdIndex,
                                                              uint16_t id) const {
    if (ifdIndex != 0) return -1;
    const QelZTiffExifTag* t = m_MakerNoteIFD.SearchConstTagPtr(id);
    if (!t) return -1;
    return t->GetSingleValue(out, 0);
}

int16_t QelZTiffExifWithMakerNote::InsertOrReplaceMakerNoteTag(const QelZTiffExifTag& tag,
                                                               int32_t ifdIndex) {
    if (ifdIndex != 0) return -1;
    return m_MakerNoteIFD.InsertOrReplaceTag(tag);
}

int16_t QelZTiffExifWithMakerNote::SearchAndDeleteMakerNoteTag(int32_t ifdIndex, uint16_t id) {
    if (ifdIndex != 0) return -1;
    return m_MakerNoteIFD.SearchAndDeleteTag(id);
}

int16_t QelZTiffExifWithMakerNote::DeleteMakerNoteTagAll() {
    m_MakerNoteIFD.DeleteTagAll();
    return 0;
}

int16_t QelZTiffExifWithMakerNote::SetMakerNoteTagDumpStringTbl(const TD::_TAG_STRING_TBL* table) {
    m_pMakerNoteTagDumpStringTbl = table;
    return 0;
}

const TD::_TAG_STRING_TBL* QelZTiffExifWithMakerNote::GetMakerNoteTagDumpStringTbl() const {
    return m_pMakerNoteTagDumpStringTbl;
}
