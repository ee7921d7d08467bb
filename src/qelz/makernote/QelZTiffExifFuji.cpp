#include "qelz/makernote/QelZTiffExifFuji.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <new>

#include "qelz/exif/QelZTiffExifTagStringTbl.h"
#include "qelz/geometry/QelZMapAnalize.h"
#include "qelz/makernote/QelZMakerNoteStream.h"
#include "qelz/runtime/QelZBase.h"
#include "qelz/runtime/QelZString.h"

using TD = QelZTiffExifTypeDefine;
using namespace qelz_makernote;

namespace {

const TD::_TAG_STRING_TBL s_TagStringTbl[] = {{1, "Version"}, {0, ""}};

const char kMarker[] = "FUJIFILMCCD-RAW";  // bytes 0-14 of the header

// Header field offsets.
constexpr int32_t kVersionAt = 16;
constexpr int32_t kCompatibleCodeAt = 20;
constexpr int32_t kCameraNameAt = 28;
constexpr int32_t kJpegOffsetAt = 84;
constexpr int32_t kParamOffsetAt = 92;
constexpr int32_t kParamLengthAt = 96;
constexpr int32_t kRawOffsetAt = 100;
constexpr int32_t kRawLengthAt = 104;
constexpr int32_t kCompressTypeAt = 108;
constexpr int32_t kExtParamOffsetAt = 120;
constexpr int32_t kExtParamLengthAt = 124;
constexpr int32_t kRawROffsetAt = 128;
constexpr int32_t kRawRLengthAt = 132;

// The camera table: names compared over their own length, in this order; the last three also
// rewrite characters 2 to 5 of the compatible code.
struct CameraRow {
    const char* name;
    int32_t id;
    const char* code;
};
const CameraRow kCameras[] = {
    {"FinePix S3Pro  ", 0, nullptr},   {"FinePix S5Pro  ", 3, nullptr},  {"FinePixS2Pro", 1, nullptr},
    {"FinePix F700", 2, nullptr},      {"FinePix F710   ", 4, nullptr},  {"FinePix E550   ", 6, nullptr},
    {"FinePix E900   ", 7, nullptr},   {"FinePix S20Pro ", 8, nullptr},  {"FinePix S5000  ", 8, nullptr},
    {"FinePix S5100  ", 9, nullptr},   {"FinePix S5200  ", 10, nullptr}, {"FinePix S9000  ", 11, nullptr},
    {"FinePix S100FS ", 12, nullptr},  {"FinePix HS10 HS11", 13, nullptr}, {"FinePix F550EXR", 15, "0001"},
    {"FinePix X100", 16, "0002"},      {"FinePix HS20EXR", 17, "0003"},
};

bool HasRawDirectory(int32_t camera) { return camera == 13 || camera == 15 || camera == 16 || camera == 17; }
bool HasSecondRawDirectory(int32_t camera) { return camera == 15 || camera == 17; }

// The number of bytes a kept record's tag reads from its data; 0 for tags that are skipped.
int32_t RecordBytes(uint16_t tag) {
    switch (tag) {
        case 0x0100: case 0x0110: case 0x0111: case 0x0130: case 0x9650: return 4;
        case 0x2000: case 0x2100: case 0x2200: case 0x2300: case 0x2301: case 0x2302: case 0x2400:
        case 0x2FF0: return 8;
        default: return 0;
    }
}

uint16_t* WhiteBalanceSet(_QELZTIFFEXIFFUJI_PLAYBACK_PARAM* r, uint16_t tag) {
    switch (tag) {
        case 0x2000: return r->wb2000;
        case 0x2100: return r->wb2100;
        case 0x2200: return r->wb2200;
        case 0x2300: return r->wb2300;
        case 0x2301: return r->wb2301;
        case 0x2302: return r->wb2302;
        case 0x2400: return r->wb2400;
        case 0x2FF0: return r->wb2FF0;
        default: return nullptr;
    }
}

}  // namespace

const TD::_TAG_STRING_TBL* QelZTiffExifFuji::GetTagStringTbl() noexcept { return s_TagStringTbl; }

// ---------------------------------------------------------------------------------------------
// Construction

QelZTiffExifFuji::QelZTiffExifFuji() { InitInternal(); }

QelZTiffExifFuji::QelZTiffExifFuji(const QelZTiffExif& plain) : QelZTiffExifWithMakerNote(plain) {
    InitInternal();
}

QelZTiffExifFuji::QelZTiffExifFuji(const QelZTiffExifFuji& src) : QelZTiffExifWithMakerNote(src) {
    CopyMembers(src);
}

QelZTiffExifFuji::~QelZTiffExifFuji() = default;

void QelZTiffExifFuji::InitInternal() {
    m_pMakerNoteTagDumpStringTbl = s_TagStringTbl;
    m_bHeader = false;
    std::memset(m_Header, 0, sizeof m_Header);
    m_nHeaderLength = 0;
    m_pPlayback.reset();
    m_pExtPlayback.reset();
    m_bExtended = false;
    m_nCameraID = -1;
    m_bRawIFD = false;
    std::memset(m_RawHeader, 0, sizeof m_RawHeader);
    m_nRawByteOrder = 0;
}

void QelZTiffExifFuji::CopyMembers(const QelZTiffExifFuji& src) {
    // The records first: a failed allocation leaves this reader as it was.
    std::unique_ptr<_QELZTIFFEXIFFUJI_PLAYBACK_PARAM> a, b;
    if (src.m_pPlayback) a.reset(new _QELZTIFFEXIFFUJI_PLAYBACK_PARAM(*src.m_pPlayback));
    if (src.m_pExtPlayback) b.reset(new _QELZTIFFEXIFFUJI_PLAYBACK_PARAM(*src.m_pExtPlayback));
    m_RawIFD = src.m_RawIFD;
    m_ExtRawIFD = src.m_ExtRawIFD;
    m_pPlayback = std::move(a);
    m_pExtPlayback = std::move(b);
    m_bHeader = src.m_bHeader;
    std::memcpy(m_Header, src.m_Header, sizeof m_Header);
    m_nHeaderLength = src.m_nHeaderLength;
    m_bExtended = src.m_bExtended;
    m_nCameraID = src.m_nCameraID;
    m_bRawIFD = src.m_bRawIFD;
    std::memcpy(m_RawHeader, src.m_RawHeader, sizeof m_RawHeader);
    m_nRawByteOrder = src.m_nRawByteOrder;
}

QelZTiffExifFuji& QelZTiffExifFuji::operator=(const QelZTiffExifFuji& src) {
    if (this == &src) return *this;
    QelZTiffExifWithMakerNote::operator=(src);
    CopyMembers(src);
    return *this;
}

QelZTiffExif* QelZTiffExifFuji::Dup() const {
    try {
        return new QelZTiffExifFuji(*this);
    } catch (...) {
        return nullptr;
    }
}

int32_t QelZTiffExifFuji::GetObjectType() const { return 70; }

// ---------------------------------------------------------------------------------------------
// Hooks

int32_t QelZTiffExifFuji::JudgeMakerNoteHeader(const void* bytes, int32_t length) {
    const uint8_t* b = static_cast<const uint8_t*>(bytes);
    if (!b || length < kNoteHeaderBytes || std::memcmp(b, "FUJIFILM", 8) != 0) return -1;
    const int32_t offset = int32_t(Word32(b + 8, false));
    if (offset > 0) m_nHeaderLength = offset;
    return offset;
}

int32_t QelZTiffExifFuji::GetMakerNoteHeaderBytes() const {
    // A note judged with a shorter header (or none) is written with the full 12-byte header.
    return m_nHeaderLength < kNoteHeaderBytes ? kNoteHeaderBytes : m_nHeaderLength;
}

int16_t QelZTiffExifFuji::MakeMakerNoteHeader(void* out) const {
    if (!out) return -1;
    uint8_t* b = static_cast<uint8_t*>(out);
    const int32_t n = GetMakerNoteHeaderBytes();
    std::memset(b, 0, size_t(n));
    std::memcpy(b, "FUJIFILM", 8);
    // The directory follows the header: its offset is the header's length.
    for (int i = 0; i < 4; ++i) b[8 + i] = uint8_t(uint32_t(n) >> (8 * i));
    return 0;
}

int16_t QelZTiffExifFuji::MakeMakerNote(QelZBuffer<uint8_t>* out, int32_t base) {
    m_bMakerNoteIndeanBig = false;
    return QelZTiffExifWithMakerNote::MakeMakerNote(out, base);
}

int32_t QelZTiffExifFuji::GetMakerNoteDefineOrigin(int32_t tiffHeaderPos, int32_t valueOffset) const {
    return int32_t(int64_t(tiffHeaderPos) + valueOffset);
}

uint8_t QelZTiffExifFuji::IsMakerNoteIndeanBig() const { return 0; }

int16_t QelZTiffExifFuji::SetMakerNoteTagDumpStringTbl(const TD::_TAG_STRING_TBL* table) {
    m_pMakerNoteTagDumpStringTbl = table ? table : s_TagStringTbl;
    return 0;
}

const TD::_TAG_STRING_TBL* QelZTiffExifFuji::GetMakerNoteTagDumpStringTbl() const {
    return m_pMakerNoteTagDumpStringTbl;
}

int16_t QelZTiffExifFuji::Dump(DumpPutsFunc puts, void* context) const {
    return QelZTiffExifWithMakerNote::Dump(puts, context);
}

// ---------------------------------------------------------------------------------------------
// The container

uint32_t QelZTiffExifFuji::HeaderWord(int32_t at) const { return Word32(m_Header + at, true); }

int16_t QelZTiffExifFuji::PreCheckRAF(const QelZBuffer<uint8_t>& head) {
    const uint8_t* b = head.GetData();
    if (!b || head.GetCount() < kPreCheckBytes) return -1;
    return std::memcmp(b, "FUJIFILMCCD-RAW ", 16) == 0 ? 0 : -1;
}

int16_t QelZTiffExifFuji::ReadPlayBackParam(_QELZTIFFEXIFFUJI_PLAYBACK_PARAM* record, const uint8_t* block,
                                            int32_t length) {
    if (!record) return -1;
    std::memset(record, 0, sizeof *record);
    // A block too short for its own count is malformed.
    if (!block || length < 4) return -1;
    const uint32_t count = Word32(block, true);
    if (count == 0) return 0;
    if (length <= 8) return -1;
    int64_t at = 4;
    for (uint32_t i = 0; i < count; ++i) {
        const int64_t headerEnd = at + 4;
        if (headerEnd >= length) return -1;
        const uint16_t tag = Word16(block + at, true);
        const uint16_t size = Word16(block + at + 2, true);
        const int64_t dataEnd = headerEnd + size;
        if (dataEnd > length) return -1;
        const uint8_t* d = block + headerEnd;
        const int32_t need = RecordBytes(tag);
        if (need > size) return -1;  // the values would lie outside the record
        switch (tag) {
            case 0x0100:
                record->rawHeight = Word16(d, true), record->rawWidth = Word16(d + 2, true);
                break;
            case 0x0110:
                record->areaTop = Word16(d, true), record->areaLeft = Word16(d + 2, true);
                break;
            case 0x0111:
                record->areaHeight = Word16(d, true), record->areaWidth = Word16(d + 2, true);
                break;
            case 0x0130:
                std::memcpy(record->layoutCode, d, 4);
                break;
            case 0x9650: {
                const int16_t a = int16_t(Word16(d, true)), b = int16_t(Word16(d + 2, true));
                // A zero divisor gives no exposure value: the gain stays 0, as when absent.
                if (b != 0) record->exposureGain = QelZTiffExif::Cnv_Ev2Gain(-double(a) / double(b));
                break;
            }
            default:
                if (uint16_t* wb = WhiteBalanceSet(record, tag))
                    for (int k = 0; k < 4; ++k) wb[k] = Word16(d + 2 * k, true);
                break;
        }
        at = dataEnd;
    }
    return 0;
}

int16_t QelZTiffExifFuji::ReadParamBlock(QelZStorage* s, uint32_t offset, uint32_t length,
                                         std::unique_ptr<_QELZTIFFEXIFFUJI_PLAYBACK_PARAM>* out) {
    int16_t st = SeekChecked(s, offset);
    if (st != 0) return st;
    // The block must lie inside the stream before anything is allocated for it.
    const int64_t streamLength = StreamLength(s);
    if (length > uint32_t(INT32_MAX) || (streamLength >= 0 && int64_t(offset) + length > streamLength)) return -1;
    QelZBuffer<uint8_t> block;
    if (length > 0) {
        if (!block.New(int32_t(length))) return -1;
        st = QelZStorageTools::ReadStorage(s, block.GetData(), int32_t(length));
        if (st != 0) return st;
    }
    out->reset(new (std::nothrow) _QELZTIFFEXIFFUJI_PLAYBACK_PARAM());
    if (!*out) return -1;
    return ReadPlayBackParam(out->get(), block.GetData(), int32_t(length));
}

int16_t QelZTiffExifFuji::ReadRawDirectory(QelZStorage* s, uint32_t rawOffset, QelZTiffExifIFD* out,
                                           uint8_t* rawHeader, bool* big) {
    SeekChecked(s, rawOffset);
    uint8_t header[16] = {};
    const int16_t rd = QelZStorageTools::ReadStorage(s, header, 16);
    if (header[0] == 'I' && header[1] == 'I')
        *big = false;
    else if (header[0] == 'M' && header[1] == 'M')
        *big = true;
    else
        return -1;
    if (rd != 0) return rd;
    if (rawHeader) std::memcpy(rawHeader, header, 16);
    if (rawOffset > uint32_t(INT32_MAX)) return -1;
    const int32_t origin = int32_t(rawOffset);
    int16_t st = SeekChecked(s, int64_t(rawOffset) + Word32(header + 4, *big));
    if (st != 0) return st;
    QelZTiffExifIFD first;
    st = first.Read(s, *big ? 1 : 0, origin, 1, 0, 1, QelZTiffExifIFD::kNoSizeLimit);
    if (st != 0) return st;
    QelZTiffExifTag tag;
    st = first.SearchTag(&tag, 0xF000);
    if (st != 0) return st;
    QelZBuffer<uint32_t> values;
    st = tag.GetINT32U(&values);
    if (st != 0) return st;
    if (values.GetCount() < 1) return -1;
    st = SeekChecked(s, int64_t(rawOffset) + values[0]);
    if (st != 0) return st;
    return out->Read(s, *big ? 1 : 0, origin, 1, 0, 1, QelZTiffExifIFD::kNoSizeLimit);
}

int16_t QelZTiffExifFuji::Read(QelZStorage* s) {
    const int16_t st = ReadContainer(s);
    // A header of a file that did not read is not handed out.
    if (st != 0) m_bHeader = false;
    return st;
}

int16_t QelZTiffExifFuji::ReadContainer(QelZStorage* s) {
    m_bHeader = false;
    std::memset(m_Header, 0, sizeof m_Header);
    m_nHeaderLength = 0;
    m_nCameraID = -1;
    m_bExtended = false;
    m_pPlayback.reset();
    m_pExtPlayback.reset();
    if (!s) return -1;

    int16_t st = QelZStorageTools::ReadStorage(s, m_Header, kBasicHeaderBytes);
    m_bRawIFD = false;
    m_nRawByteOrder = 0;
    std::memset(m_RawHeader, 0, sizeof m_RawHeader);
    if (st != 0) return st;
    if (std::memcmp(m_Header, kMarker, 15) != 0) return -1;

    for (const CameraRow& row : kCameras) {
        if (std::memcmp(m_Header + kCameraNameAt, row.name, std::strlen(row.name)) != 0) continue;
        m_nCameraID = row.id;
        if (row.code) std::memcpy(m_Header + kCompatibleCodeAt + 2, row.code, 4);
        break;
    }
    if (std::memcmp(m_Header + kVersionAt, "0201", 4) == 0) {
        st = QelZStorageTools::ReadStorage(s, m_Header + kBasicHeaderBytes, kHeaderBytes - kBasicHeaderBytes);
        if (st != 0) return st;
        m_bExtended = true;
    }
    m_bHeader = true;

    st = ReadParamBlock(s, HeaderWord(kParamOffsetAt), HeaderWord(kParamLengthAt), &m_pPlayback);
    if (st != 0 && !m_pPlayback) return st;
    if (m_bExtended && HeaderWord(kExtParamLengthAt) != 0)
        st = ReadParamBlock(s, HeaderWord(kExtParamOffsetAt), HeaderWord(kExtParamLengthAt), &m_pExtPlayback);
    if (st != 0) return st;

    if (HasRawDirectory(m_nCameraID)) {
        bool big = false;
        st = ReadRawDirectory(s, HeaderWord(kRawOffsetAt), &m_RawIFD, m_RawHeader, &big);
        if (st != 0) return st;
        m_nRawByteOrder = big ? 1 : 0;
        if (HasSecondRawDirectory(m_nCameraID) && m_bExtended && int32_t(HeaderWord(kRawROffsetAt)) >= 1) {
            bool ownOrder = false;
            st = ReadRawDirectory(s, HeaderWord(kRawROffsetAt), &m_ExtRawIFD, nullptr, &ownOrder);
            if (st != 0) return st;
        }
        m_bRawIFD = true;
    }

    st = SeekChecked(s, HeaderWord(kJpegOffsetAt));
    if (st != 0) return st;
    return QelZTiffExifWithMakerNote::Read(s);
}

int16_t QelZTiffExifFuji::IsValidRAF(QelZStorage* s, int32_t* validLength) {
    if (!s) return -1;
    const int32_t p = QelZStorageTools::TellStorage(s);
    if (p < 0) return -1;
    int16_t st = Read(s);
    if (st != 0) return st;
    QelZString make;
    st = GetMake(&make, 0);
    if (st != 0) return st;
    const char* m = make;
    if (!m || strncasecmp(m, "FUJIFILM", 8) != 0) return -1;
    const int64_t offset = GetRawImageOffset(), length = GetRawImageLength();
    if (offset <= 0 || length <= 0) return -1;
    const int64_t end = offset + length;
    int64_t valid = end > 0 ? end : 0;
    int64_t x = GetExtRawImageOffset();
    const int64_t n = GetExtRawImageLength();
    // A second raw image that starts inside the first counts from the first one's end.
    if (x > 0 && x <= end) x = end;
    if (x > 0 && n > 0 && x + n > valid) valid = x + n;
    if (int64_t(p) + valid > INT32_MAX) return -1;
    st = ReadLastByte(s, p, valid);
    if (st != 0) return st;
    if (validLength) *validLength = int32_t(valid);
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Dump mapping

int16_t QelZTiffExifFuji::MakeDumpMapping(QelZMapAnalize* map) const {
    if (!map) return -1;
    if (m_bHeader) {
        char line[96];
        auto text = [&](int32_t at, int32_t n, const char* format) {
            std::snprintf(line, sizeof line, format, reinterpret_cast<const char*>(m_Header + at));
            map->AddMap(at, n, line);
        };
        // The texts are not terminated in the header: printed with their widths.
        text(0, 8, "RAFHEADER Marker : %.8s\n");
        text(8, 8, "RAFHEADER Format : %.8s\n");
        text(16, 4, "RAFHEADER Version : %.4s\n");
        text(20, 8, "RAFHEADER CompatibleCode : %.8s\n");
        text(28, 32, "RAFHEADER CameraName : %.32s\n");
        static const char* const kWords[] = {
            "RAFHEADER JpegImageOffset : 0x%08x\n", "RAFHEADER JpegImageLength : 0x%08x\n",
            "RAFHEADER ParamOffset : 0x%08x\n",     "RAFHEADER ParamLength : 0x%08x\n",
            "RAFHEADER RawOffset : 0x%08x\n",       "RAFHEADER RawLength : 0x%08x\n",
            "RAFHEADER CompressType : 0x%08x\n",    "RAFHEADER SegmentSize : 0x%08x\n",
            "RAFHEADER SegmentLength : 0x%08x\n",   "RAFHEADER ExtParamOffset : 0x%08x\n",
            "RAFHEADER ExtParamLength : 0x%08x\n",  "RAFHEADER RawR_Offset : 0x%08x\n",
            "RAFHEADER RawR_Length : 0x%08x\n",     "RAFHEADER ExtCompressType : 0x%08x\n",
            "RAFHEADER ExtSegmentSize : 0x%08x\n",  "RAFHEADER ExtSegmentLength : 0x%08x\n",
        };
        const int words = m_bExtended ? 16 : 6;
        for (int i = 0; i < words; ++i) {
            const int32_t at = kJpegOffsetAt + 4 * i;
            std::snprintf(line, sizeof line, kWords[i], unsigned(HeaderWord(at)));
            map->AddMap(at, 4, line);
        }
    }
    return QelZTiffExifWithMakerNote::MakeDumpMapping(map);
}

// ---------------------------------------------------------------------------------------------
// Header getters

int32_t QelZTiffExifFuji::GetScreennailJpegOffset() const {
    return m_bHeader ? int32_t(HeaderWord(kJpegOffsetAt)) : -1;
}
int32_t QelZTiffExifFuji::GetRawImageOffset() const { return m_bHeader ? int32_t(HeaderWord(kRawOffsetAt)) : -1; }
int32_t QelZTiffExifFuji::GetRawImageLength() const { return m_bHeader ? int32_t(HeaderWord(kRawLengthAt)) : -1; }
int32_t QelZTiffExifFuji::GetCompressType() const {
    return m_bHeader ? int32_t(HeaderWord(kCompressTypeAt)) : -1;
}
int32_t QelZTiffExifFuji::GetExtRawImageOffset() const {
    return m_bHeader && m_bExtended ? int32_t(HeaderWord(kRawROffsetAt)) : -1;
}
int32_t QelZTiffExifFuji::GetExtRawImageLength() const {
    return m_bHeader && m_bExtended ? int32_t(HeaderWord(kRawRLengthAt)) : -1;
}

const _QELZTIFFEXIFFUJI_PLAYBACK_PARAM* QelZTiffExifFuji::GetPlaybackParam() const { return m_pPlayback.get(); }
const _QELZTIFFEXIFFUJI_PLAYBACK_PARAM* QelZTiffExifFuji::GetExtPlaybackParam() const {
    return m_pExtPlayback.get();
}

int32_t QelZTiffExifFuji::GetCompatibleCodeID() const {
    if (!m_bHeader) return -1;
    uint32_t v = 0;
    if (QelZBase::StrHex2INT32U(&v, reinterpret_cast<const char*>(m_Header + kCompatibleCodeAt), 8) != 0) return -1;
    return int32_t(v);
}

int32_t QelZTiffExifFuji::GetCameraID() const { return m_nCameraID; }

int32_t QelZTiffExifFuji::GetDynamicRangeSetting() const {
    if (m_nCameraID != 0 && m_nCameraID != 3 && m_nCameraID != 12) return -1;
    QelZTiffExifTag tag;
    QelZBuffer<uint16_t> v;
    if (SearchMakerNoteTag(&tag, 0x1402) != 0 || tag.m_FieldType != TD::TYPE_SHORT || tag.m_nCount != 1 ||
        tag.GetSHORT(&v) != 0 || v.GetCount() != 1)
        return -1;
    switch (v[0] & 0x0301) {
        case 0x0000: return 0;
        case 0x0200: return 1;
        case 0x0201: return 2;
        case 0x0100: return 3;
        case 0x0001: return 4;
        default: return -1;
    }
}

int32_t QelZTiffExifFuji::GetDynamicRangeSettingValue() const {
    QelZTiffExifTag tag;
    QelZBuffer<uint16_t> v;
    if (SearchMakerNoteTag(&tag, 0x1403) != 0 || tag.m_FieldType != TD::TYPE_SHORT || tag.m_nCount != 1 ||
        tag.GetSHORT(&v) != 0 || v.GetCount() != 1)
        return -1;
    return v[0];
}

int32_t QelZTiffExifFuji::GetColorSpace4Develop() const {
    const QelZString index = GetIOIndex();
    const char* io = index;
    if (io && std::strcmp(io, "R98") == 0) return 1;
    if (io && std::strcmp(io, "R03") == 0) return 2;
    int32_t cs = 0;
    if (SearchExifSingleValue(&cs, 0, 0xA001) != 0) return -1;
    if (cs == 1) return 1;
    if (cs == 0xFFFF) return 2;
    return -1;
}
