#include "qelz/rawcodec/QelZCRW.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "qelz/io/QelZStorage.h"

namespace {

constexpr int32_t kFixedHeaderBytes = 14;  // byte order, header length, "HEAPCCDR"
constexpr int32_t kEntryBytes = 10;
constexpr uint16_t kStorageMask = 0xC000;
constexpr uint16_t kStorageInHeap = 0x0000;
constexpr uint16_t kStorageInEntry = 0x4000;
constexpr uint16_t kKindMask = 0x3800;

constexpr uint16_t TypeId(uint16_t type) { return uint16_t(type & ~kStorageMask); }

bool IsHeapKind(uint16_t type) {
    const uint16_t kind = type & kKindMask;
    return kind == 0x2800 || kind == 0x3000;
}

// The records whose bytes Read keeps for the getters.
bool IsKeptType(uint16_t id) {
    switch (id) {
        case TypeId(QelZCRW::kMakeModel):
        case TypeId(QelZCRW::kCameraInfo):
        case TypeId(QelZCRW::kImageSpec):
        case TypeId(QelZCRW::kDateTime):
        case TypeId(QelZCRW::kExposureInfo):
        case TypeId(QelZCRW::kShotInfo):
        case TypeId(QelZCRW::kFocalInfo):
        case TypeId(QelZCRW::kColorSpace):
        case TypeId(QelZCRW::kGainBase):
        case TypeId(QelZCRW::kWBParam):
        case TypeId(QelZCRW::kD30WBTable):
        case TypeId(QelZCRW::kD30WBTable2):
        case TypeId(QelZCRW::kCensorInfo):
        case TypeId(QelZCRW::kCensorInfo2):
        case TypeId(QelZCRW::kDecoderTable):
            return true;
        default:
            return false;
    }
}

// Reads exactly n bytes at position pos; the stream's status, or kErrEndOfData when fewer
// arrive or the position cannot be reached.
int16_t ReadAt(QelZStorage* s, int64_t pos, void* dst, int32_t n) {
    if (pos < 0 || pos > INT32_MAX || n < 0) return QelZStorage::kErrSetMarker;
    int16_t st = s->SetMarker(int32_t(pos), QelZStorage::FROM_BEGIN);
    if (st != 0) return st;
    if (s->GetMarker() != int32_t(pos)) return QelZStorage::kErrSetMarker;
    int32_t count = n;
    st = s->Read(dst, count);
    if (count != n) return st != 0 ? st : QelZStorage::kErrEndOfData;
    return 0;
}

const char* TypeName(uint16_t id) {
    switch (id) {
        case TypeId(QelZCRW::kMakeModel): return "make and model";
        case TypeId(QelZCRW::kCameraInfo): return "camera information";
        case TypeId(QelZCRW::kImageSpec): return "image specification";
        case TypeId(QelZCRW::kDateTime): return "date and time";
        case TypeId(QelZCRW::kExposureInfo): return "exposure information";
        case TypeId(QelZCRW::kShotInfo): return "shot information";
        case TypeId(QelZCRW::kFocalInfo): return "focal information";
        case TypeId(QelZCRW::kColorSpace): return "colour space";
        case TypeId(QelZCRW::kGainBase): return "gain base";
        case TypeId(QelZCRW::kWBParam): return "white-balance table";
        case TypeId(QelZCRW::kD30WBTable): return "white-balance table (first form)";
        case TypeId(QelZCRW::kD30WBTable2): return "white-balance table (second form)";
        case TypeId(QelZCRW::kCensorInfo): return "sensor information";
        case TypeId(QelZCRW::kCensorInfo2): return "sensor information (second form)";
        case TypeId(QelZCRW::kDecoderTable): return "decoder table";
        case QelZCRW::kRawData: return "raw data";
        case QelZCRW::kScreennailJpeg: return "screen-nail JPEG";
        case QelZCRW::kThumbnailJpeg: return "thumbnail JPEG";
        default: return nullptr;
    }
}

}  // namespace

QelZCRW::QelZCRW() { Clear(); }

QelZCRW::QelZCRW(const QelZCRW& other)
    : QelZObjContents(other),
      m_bBigEndian(other.m_bBigEndian),
      m_nStart(other.m_nStart),
      m_nHeaderLength(other.m_nHeaderLength),
      m_nLength(other.m_nLength),
      m_nBadRecords(other.m_nBadRecords),
      m_Records(other.m_Records),
      m_Kept(other.m_Kept),
      m_First(other.m_First),
      m_nSteps(0) {}

QelZCRW& QelZCRW::operator=(const QelZCRW& other) {
    if (this != &other) {
        m_bBigEndian = other.m_bBigEndian;
        m_nStart = other.m_nStart;
        m_nHeaderLength = other.m_nHeaderLength;
        m_nLength = other.m_nLength;
        m_nBadRecords = other.m_nBadRecords;
        m_Records = other.m_Records;
        m_Kept = other.m_Kept;
        m_First = other.m_First;
    }
    return *this;
}

QelZCRW::~QelZCRW() = default;

void QelZCRW::Clear() {
    m_bBigEndian = 0;
    m_nStart = 0;
    m_nHeaderLength = 0;
    m_nLength = 0;
    m_nBadRecords = 0;
    m_Records.clear();
    m_Kept.clear();
    m_First.clear();
    m_nSteps = 0;
}

QelZCRW* QelZCRW::Dup() const { return new (std::nothrow) QelZCRW(*this); }

uint16_t QelZCRW::U16(const uint8_t* p) const {
    return m_bBigEndian ? uint16_t((p[0] << 8) | p[1]) : uint16_t(p[0] | (p[1] << 8));
}

uint32_t QelZCRW::U32(const uint8_t* p) const {
    return m_bBigEndian
               ? (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]
               : (uint32_t(p[3]) << 24) | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
}

int16_t QelZCRW::Read(QelZStorage* stream) {
    Clear();
    if (!stream) return -1;
    const int32_t start = stream->GetMarker();
    const int32_t total = stream->GetLength();
    if (start < 0 || total < start) return -1;
    const int64_t available = int64_t(total) - start;
    if (available < kFixedHeaderBytes) return -1;

    uint8_t head[kFixedHeaderBytes];
    int16_t st = ReadAt(stream, start, head, kFixedHeaderBytes);
    if (st != 0) return st;
    if (head[0] == 'I' && head[1] == 'I') {
        m_bBigEndian = 0;
    } else if (head[0] == 'M' && head[1] == 'M') {
        m_bBigEndian = 1;
    } else {
        return -1;
    }
    const uint32_t headerLength = U32(head + 2);
    if (std::memcmp(head + 6, "HEAPCCDR", 8) != 0 || headerLength < uint32_t(kFixedHeaderBytes) ||
        int64_t(headerLength) > available) {
        Clear();
        return -1;
    }
    std::set<int64_t> visited{int64_t(start) + headerLength};
    st = ReadHeap(stream, int64_t(start) + headerLength, available - headerLength, 0, &visited);
    if (st != 0) {
        Clear();
        return st;
    }
    m_nStart = start;
    m_nHeaderLength = int32_t(headerLength);
    m_nLength = int32_t(available);
    return 0;
}

// Reads the table of the heap [start, start + length) and every record in it; nested heaps are
// read in table order. A fault of this heap's own table is the result; a record outside the heap,
// of an unknown storage kind, or a nested heap that is too deep, seen before or unreadable, is
// counted as bad and skipped.
int16_t QelZCRW::ReadHeap(QelZStorage* stream, int64_t start, int64_t length, int32_t depth,
                          std::set<int64_t>* visited) {
    if (length < 6) return -1;
    uint8_t word[4];
    int16_t st = ReadAt(stream, start + length - 4, word, 4);
    if (st != 0) return st;
    const int64_t tableOffset = U32(word);
    if (tableOffset > length - 6) return -1;
    st = ReadAt(stream, start + tableOffset, word, 2);
    if (st != 0) return st;
    const int32_t count = U16(word);
    // The entries lie between the count and the table pointer.
    if (int64_t(count) * kEntryBytes > length - 4 - tableOffset - 2) return -1;
    std::vector<uint8_t> table(size_t(count) * kEntryBytes);
    if (count > 0) {
        st = ReadAt(stream, start + tableOffset + 2, table.data(), int32_t(table.size()));
        if (st != 0) return st;
    }

    for (int32_t i = 0; i < count; ++i) {
        if (int32_t(m_Records.size()) >= kMaxRecords || ++m_nSteps > kMaxEntrySteps) {
            m_nBadRecords += count - i;
            break;
        }
        const uint8_t* e = table.data() + size_t(i) * kEntryBytes;
        const uint16_t type = U16(e);
        Record r{type, uint16_t(depth), 0, 0, -1};
        const uint16_t storage = type & kStorageMask;
        if (storage == kStorageInEntry) {
            r.offset = int32_t(start + tableOffset + 2 + int64_t(i) * kEntryBytes + 2);
            r.length = 8;
        } else if (storage == kStorageInHeap) {
            const int64_t len = U32(e + 2);
            const int64_t off = U32(e + 6);
            if (off + len > length) {
                ++m_nBadRecords;
                continue;
            }
            r.offset = int32_t(start + off);
            r.length = int32_t(len);
        } else {
            ++m_nBadRecords;
            continue;
        }

        if (IsHeapKind(type) && storage == kStorageInHeap) {
            const int64_t subStart = r.offset;
            if (depth + 1 >= kMaxDepth || !visited->insert(subStart).second) {
                ++m_nBadRecords;
                continue;
            }
            m_Records.push_back(r);
            const size_t keepRecords = m_Records.size();
            const size_t keepKept = m_Kept.size();
            const int32_t keepBad = m_nBadRecords;
            if (ReadHeap(stream, subStart, r.length, depth + 1, visited) != 0) {
                // An unreadable nested heap contributes nothing but its own entry.
                m_Records.resize(keepRecords);
                m_Kept.resize(keepKept);
                for (auto it = m_First.begin(); it != m_First.end();) {
                    it = it->second >= int32_t(keepRecords) ? m_First.erase(it) : std::next(it);
                }
                m_nBadRecords = keepBad + 1;
            }
            continue;
        }

        const uint16_t id = TypeId(type);
        const bool first = m_First.emplace(id, int32_t(m_Records.size())).second;
        if (first && IsKeptType(id) && r.length <= kMaxKeptRecordBytes) {
            std::vector<uint8_t> bytes(size_t(r.length));
            if (r.length > 0) {
                st = ReadAt(stream, r.offset, bytes.data(), r.length);
                if (st != 0) return st;
            }
            r.kept = int32_t(m_Kept.size());
            m_Kept.push_back(std::move(bytes));
        }
        m_Records.push_back(r);
    }
    return 0;
}

const QelZCRW::Record* QelZCRW::Find(uint16_t type) const {
    const auto it = m_First.find(TypeId(type));
    return it == m_First.end() ? nullptr : &m_Records[size_t(it->second)];
}

const uint8_t* QelZCRW::Data(uint16_t type, int32_t* length) const {
    const Record* r = Find(type);
    if (!r || r->kept < 0) return nullptr;
    *length = r->length;
    static const uint8_t kNone = 0;
    const std::vector<uint8_t>& v = m_Kept[size_t(r->kept)];
    return v.empty() ? &kNone : v.data();
}

int32_t QelZCRW::OffsetOf(uint16_t type) const {
    const Record* r = Find(type);
    return r ? r->offset : -1;
}

QelZString QelZCRW::GetMake() const {
    int32_t n = 0;
    const uint8_t* p = Data(kMakeModel, &n);
    if (!p) return QelZString();
    const void* nul = std::memchr(p, 0, size_t(n));
    const int32_t len = nul ? int32_t(static_cast<const uint8_t*>(nul) - p) : n;
    return QelZString(reinterpret_cast<const char*>(p), len);
}

QelZString QelZCRW::GetModel() const {
    int32_t n = 0;
    const uint8_t* p = Data(kMakeModel, &n);
    if (!p) return QelZString();
    const void* nul = std::memchr(p, 0, size_t(n));
    if (!nul) return QelZString();
    const int32_t from = int32_t(static_cast<const uint8_t*>(nul) - p) + 1;
    const void* end = std::memchr(p + from, 0, size_t(n - from));
    const int32_t len = end ? int32_t(static_cast<const uint8_t*>(end) - (p + from)) : n - from;
    return QelZString(reinterpret_cast<const char*>(p + from), len);
}

int16_t QelZCRW::GetCameraInfo(_QELCIFF_CAMERA_INFO* info) const {
    int32_t n = 0;
    const uint8_t* p = Data(kCameraInfo, &n);
    if (!info || !p || n != 8) return -1;
    info->id = U32(p);
    info->second = U32(p + 4);
    return 0;
}

int16_t QelZCRW::GetImageSpec(_QELCIFF_IMAGE_SPEC* spec) const {
    int32_t n = 0;
    const uint8_t* p = Data(kImageSpec, &n);
    if (!spec || !p || n < 28) return -1;
    spec->width = U32(p);
    spec->height = U32(p + 4);
    const uint32_t aspectBits = U32(p + 8);
    std::memcpy(&spec->pixelAspect, &aspectBits, sizeof(float));
    spec->rotation = int32_t(U32(p + 12));
    spec->componentBitDepth = U32(p + 16);
    spec->colorBitDepth = U32(p + 20);
    spec->colorBW = U32(p + 24);
    return 0;
}

int16_t QelZCRW::GetImageSize(QelZSize* size) const {
    if (!size) return -1;
    const int32_t w = GetRawImageWidth(), h = GetRawImageHeight();
    if (w < 0 || h < 0) return -1;
    size->cx = w;
    size->cy = h;
    return 0;
}

int16_t QelZCRW::GetDateTime(uint32_t* seconds) const {
    int32_t n = 0;
    const uint8_t* p = Data(kDateTime, &n);
    if (!seconds || !p || n < 4) return -1;
    *seconds = U32(p);
    return 0;
}

int16_t QelZCRW::GetExposureInfo(_QELCIFF_EXPOSURE_INFO* info) const {
    int32_t n = 0;
    const uint8_t* p = Data(kExposureInfo, &n);
    if (!info || !p || n < 4) return -1;
    std::memset(info, 0, sizeof(*info));
    const int32_t values = std::min<int32_t>(n / 2 - 1, 32);
    for (int32_t k = 0; k < values; ++k) info->value[k] = U16(p + 2 * (k + 1));
    return 0;
}

int16_t QelZCRW::GetShotInfo(_QELCIFF_SHOT_INFO* info) const {
    int32_t n = 0;
    const uint8_t* p = Data(kShotInfo, &n);
    if (!info || !p || n <= 8) return -1;
    std::memset(info, 0, sizeof(*info));
    const int32_t values = std::min<int32_t>(n / 2 - 1, 46);
    for (int32_t k = 0; k < values; ++k) info->value[k] = U16(p + 2 * (k + 1));
    return 0;
}

int16_t QelZCRW::GetFocalInfo(_QELCIFF_FOCAL_INFO* info) const {
    int32_t n = 0;
    const uint8_t* p = Data(kFocalInfo, &n);
    if (!info || !p || n != 8) return -1;
    for (int32_t k = 0; k < 4; ++k) info->value[k] = U16(p + 2 * k);
    return 0;
}

int16_t QelZCRW::GetColorSpace(uint16_t* space) const {
    int32_t n = 0;
    const uint8_t* p = Data(kColorSpace, &n);
    if (!space || !p || n < 2) return -1;
    *space = U16(p);
    return 0;
}

int16_t QelZCRW::GetGainBase(int16_t* base) const {
    if (!base) return -1;
    int32_t n = 0;
    const uint8_t* p = Data(kGainBase, &n);
    if (p && n >= 2) {
        *base = int16_t(U16(p));
        return 0;
    }
    if (p) return -1;  // a record too short to hold a value
    _QELCIFF_CAMERA_INFO info;
    if (GetCameraInfo(&info) == 0 && info.id == kCameraGainBase1024) {
        *base = 1024;
        return 0;
    }
    return -1;
}

int16_t QelZCRW::GetEntryList(uint16_t type, QelZBuffer<_QELCIFF_WB_PARAM>* list) const {
    int32_t n = 0;
    const uint8_t* p = Data(type, &n);
    if (!list || !p) return -1;
    const int32_t entries = (n / 2 - 1) / 4;
    if (entries <= 0) return -1;
    QelZBuffer<_QELCIFF_WB_PARAM> tmp;
    if (!tmp.New(entries)) return -1;
    for (int32_t e = 0; e < entries; ++e) {
        for (int32_t c = 0; c < 4; ++c) tmp[e].value[c] = U16(p + 2 * (1 + 4 * e + c));
    }
    if (!list->New(entries)) return -1;
    for (int32_t e = 0; e < entries; ++e) (*list)[e] = tmp[e];
    return 0;
}

int16_t QelZCRW::GetWBParam(QelZBuffer<_QELCIFF_WB_PARAM>* list) const {
    return GetEntryList(kWBParam, list);
}

int16_t QelZCRW::GetD30WBTable2(QelZBuffer<_QELCIFF_WB_PARAM>* list) const {
    return GetEntryList(kD30WBTable2, list);
}

int16_t QelZCRW::GetD30WBTable(_QELCIFF_D30_WB_TABLE* table) const {
    int32_t n = 0;
    const uint8_t* p = Data(kD30WBTable, &n);
    if (!table || !p || n < int32_t(sizeof(table->value))) return -1;
    for (int32_t k = 0; k < 40; ++k) table->value[k] = U16(p + 2 * k);
    return 0;
}

int16_t QelZCRW::GetCensorInfo(_QELCIFF_CENSOR_INFO* info) const {
    int32_t n = 0;
    const uint8_t* p = Data(kCensorInfo, &n);
    if (!info || !p || n < 34) return -1;
    for (int32_t k = 0; k < 16; ++k) info->value[k] = U16(p + 2 * (k + 1));
    return 0;
}

int16_t QelZCRW::GetCensorInfo2(_QELCIFF_CENSOR_INFO2* info) const {
    int32_t n = 0;
    const uint8_t* p = Data(kCensorInfo2, &n);
    if (!info || !p || n < int32_t(sizeof(info->value))) return -1;
    for (int32_t k = 0; k < 74; ++k) info->value[k] = U16(p + 2 * k);
    return 0;
}

int32_t QelZCRW::GetRawImageWidth() const {
    int32_t n = 0;
    const uint8_t* p = Data(kCensorInfo, &n);
    return p && n >= 4 ? int32_t(U16(p + 2)) : -1;
}

int32_t QelZCRW::GetRawImageHeight() const {
    int32_t n = 0;
    const uint8_t* p = Data(kCensorInfo, &n);
    return p && n >= 6 ? int32_t(U16(p + 4)) : -1;
}

int32_t QelZCRW::GetRawImageOffset() const { return OffsetOf(kRawData); }
int32_t QelZCRW::GetThumbnailJpegOffset() const { return OffsetOf(kThumbnailJpeg); }
int32_t QelZCRW::GetScreennailJpegOffset() const { return OffsetOf(kScreennailJpeg); }

int16_t QelZCRW::GetDecorderTable(QelZBuffer<uint8_t>* table) const {
    int32_t n = 0;
    const uint8_t* p = Data(kDecoderTable, &n);
    if (!table || !p || n <= 0) return -1;
    if (!table->New(n)) return -1;
    std::memcpy(table->GetData(), p, size_t(n));
    return 0;
}

int16_t QelZCRW::IsValidCRW(QelZStorage* stream, int32_t* validLength) {
    if (!stream || !validLength) return -1;
    int16_t st = Read(stream);
    if (st != 0) return st;
    if (m_nBadRecords != 0) return -2;

    const QelZString make = GetMake();
    if (make.GetLength() < 5 || strncasecmp(static_cast<const char*>(make), "Canon", 5) != 0)
        return -3;
    if (!Find(kFocalInfo) || !Find(kExposureInfo) || !Find(kCameraInfo)) return -4;

    const Record* jpeg = Find(kScreennailJpeg);
    if (!jpeg || jpeg->length < 4) return -5;
    uint8_t first[2], last[3];
    st = ReadAt(stream, jpeg->offset, first, 2);
    if (st == 0) st = ReadAt(stream, int64_t(jpeg->offset) + jpeg->length - 3, last, 3);
    if (st != 0) return st;
    if (first[0] != 0xFF || first[1] != 0xD8) return -5;
    const bool endsRight = (last[1] == 0xFF && last[2] == 0xD9) || (last[0] == 0xFF && last[1] == 0xD9);
    if (!endsRight) return -5;

    *validLength = m_nLength;
    return 0;
}

int16_t QelZCRW::Dump(DumpPutsFunc print, void* context) const {
    if (!print) return -1;
    char line[256];
    std::snprintf(line, sizeof line,
                  "CIFF container: byte order %s, header %d bytes, %d bytes in all, %d records, %d "
                  "dropped\n",
                  m_bBigEndian ? "MM" : "II", int(m_nHeaderLength), int(m_nLength),
                  int(m_Records.size()), int(m_nBadRecords));
    print(line, context);
    for (const Record& r : m_Records) {
        const char* name = TypeName(TypeId(r.type));
        std::snprintf(line, sizeof line, "%*srecord 0x%04x%s%s%s: %d bytes at %d\n",
                      2 + 2 * int(r.depth), "", unsigned(r.type), name ? " (" : "",
                      name ? name : (IsHeapKind(r.type) ? " (nested heap" : ""),
                      name || IsHeapKind(r.type) ? ")" : "", int(r.length), int(r.offset));
        print(line, context);
    }
    const QelZString make = GetMake(), model = GetModel();
    std::snprintf(line, sizeof line, "make \"%s\", model \"%s\"\n",
                  static_cast<const char*>(make), static_cast<const char*>(model));
    print(line, context);
    _QELCIFF_CAMERA_INFO camera;
    if (GetCameraInfo(&camera) == 0) {
        std::snprintf(line, sizeof line, "camera id 0x%08x, second word 0x%08x\n",
                      unsigned(camera.id), unsigned(camera.second));
        print(line, context);
    }
    uint32_t seconds = 0;
    if (GetDateTime(&seconds) == 0) {
        std::snprintf(line, sizeof line, "date and time %u s\n", unsigned(seconds));
        print(line, context);
    }
    std::snprintf(line, sizeof line,
                  "raw %d x %d at %d, thumbnail at %d, screen-nail at %d\n",
                  int(GetRawImageWidth()), int(GetRawImageHeight()), int(GetRawImageOffset()),
                  int(GetThumbnailJpegOffset()), int(GetScreennailJpegOffset()));
    print(line, context);
    return 0;
}
