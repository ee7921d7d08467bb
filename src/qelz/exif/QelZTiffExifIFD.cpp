#include "qelz/exif/QelZTiffExifIFD.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <vector>

#include "qelz/geometry/QelZRect.h"
#include "qelz/io/QelZStorage.h"
#include "qelz/io/QelZStorageMemoryWrite.h"
#include "qelz/io/QelZStorageTools.h"
#include "qelz/runtime/QelZMatrix3.h"
#include "qelz/runtime/QelZString.h"
#include "qelz/runtime/QelZVector.h"

using TD = QelZTiffExifTypeDefine;

namespace {

struct TagIdLess {
    bool operator()(const QelZTiffExifTag* a, uint16_t id) const noexcept { return a->m_nTagID < id; }
    bool operator()(uint16_t id, const QelZTiffExifTag* a) const noexcept { return id < a->m_nTagID; }
};

// The stream's length when it can tell it, else -1.
int64_t StreamLength(QelZStorage* s) {
    if (!(s->GetAttribute() & QelZStorage::ATTR_LENGTH)) return -1;
    const int32_t len = s->GetLength();
    return len < 0 ? -1 : len;
}

}  // namespace

QelZTiffExifIFD::QelZTiffExifIFD() noexcept
    : m_nNoBindSizeLimit(kNoSizeLimit),
      m_nTagCount(0),
      m_bSorted(true),
      m_nPosition(0),
      m_nBaseOffset(0),
      m_nEntryCount(-1) {}

QelZTiffExifIFD::QelZTiffExifIFD(const QelZTiffExifIFD& src)
    : QelZTiffExifBasicFunctions(),
      m_NoBindTagList(src.m_NoBindTagList),
      m_nNoBindSizeLimit(src.m_nNoBindSizeLimit),
      m_nTagCount(0),
      m_bSorted(src.m_bSorted),
      m_nPosition(src.m_nPosition),
      m_nBaseOffset(src.m_nBaseOffset),
      m_nEntryCount(src.m_nEntryCount) {
    try {
        for (const QelZTiffExifTag* t : src.m_TagList) {
            m_TagList.push_back(nullptr);
            m_TagList.back() = new QelZTiffExifTag(*t);
        }
    } catch (...) {
        ClearTags();
        throw;
    }
    m_nTagCount = src.m_nTagCount;
}

QelZTiffExifIFD& QelZTiffExifIFD::operator=(const QelZTiffExifIFD& src) {
    if (this == &src) return *this;
    QelZTiffExifIFD copy(src);
    ClearTags();
    m_TagList.swap(copy.m_TagList);
    m_nTagCount = copy.m_nTagCount;
    copy.m_nTagCount = 0;
    m_NoBindTagList = src.m_NoBindTagList;
    m_nNoBindSizeLimit = src.m_nNoBindSizeLimit;
    m_bSorted = src.m_bSorted;
    m_nPosition = src.m_nPosition;
    m_nBaseOffset = src.m_nBaseOffset;
    m_nEntryCount = src.m_nEntryCount;
    return *this;
}

QelZTiffExifIFD::~QelZTiffExifIFD() { ClearTags(); }

void QelZTiffExifIFD::ClearTags() noexcept {
    for (QelZTiffExifTag* t : m_TagList) delete t;
    m_TagList.clear();
    m_nTagCount = 0;
    m_bSorted = true;
}

// ---------------------------------------------------------------------------------------------
// Tag list

int32_t QelZTiffExifIFD::FindSortedPosition(uint16_t id) const noexcept {
    if (m_bSorted)
        return int32_t(std::upper_bound(m_TagList.begin(), m_TagList.end(), id, TagIdLess()) -
                       m_TagList.begin());
    // Behind the last tag (from the end) whose number is not greater.
    for (int32_t i = int32_t(m_TagList.size()) - 1; i >= 0; --i)
        if (m_TagList[size_t(i)]->m_nTagID <= id) return i + 1;
    return 0;
}

int32_t QelZTiffExifIFD::FindFirst(uint16_t id) const noexcept {
    if (m_bSorted) {
        auto it = std::lower_bound(m_TagList.begin(), m_TagList.end(), id, TagIdLess());
        return it != m_TagList.end() && (*it)->m_nTagID == id ? int32_t(it - m_TagList.begin()) : -1;
    }
    for (size_t i = 0; i < m_TagList.size(); ++i)
        if (m_TagList[i]->m_nTagID == id) return int32_t(i);
    return -1;
}

void QelZTiffExifIFD::UpdateSortedAround(int32_t pos) noexcept {
    if (!m_bSorted) return;
    const uint16_t id = m_TagList[size_t(pos)]->m_nTagID;
    if (pos > 0 && m_TagList[size_t(pos) - 1]->m_nTagID > id) m_bSorted = false;
    if (size_t(pos) + 1 < m_TagList.size() && m_TagList[size_t(pos) + 1]->m_nTagID < id)
        m_bSorted = false;
}

const QelZTiffExifTag* QelZTiffExifIFD::GetConstTagPtr(int32_t pos) const noexcept {
    if (pos < 0 || pos >= int32_t(m_TagList.size())) return nullptr;
    return m_TagList[size_t(pos)];
}

QelZTiffExifTag* QelZTiffExifIFD::GetTagPtr(int32_t pos) noexcept {
    if (pos < 0 || pos >= int32_t(m_TagList.size())) return nullptr;
    return m_TagList[size_t(pos)];
}

const QelZTiffExifTag* QelZTiffExifIFD::SearchConstTagPtr(uint16_t id, int32_t* pos) const noexcept {
    const int32_t i = FindFirst(id);
    if (i < 0) return nullptr;
    if (pos) *pos = i;
    return m_TagList[size_t(i)];
}

int16_t QelZTiffExifIFD::GetTag(QelZTiffExifTag* out, int32_t pos) const noexcept {
    const QelZTiffExifTag* t = GetConstTagPtr(pos);
    if (!t || !out) return -1;
    *out = *t;
    return 0;
}

int16_t QelZTiffExifIFD::SetTag(const QelZTiffExifTag& src, int32_t pos) noexcept {
    QelZTiffExifTag* t = GetTagPtr(pos);
    if (!t) return -1;
    *t = src;
    UpdateSortedAround(pos);
    return 0;
}

int16_t QelZTiffExifIFD::SearchTag(QelZTiffExifTag* out, uint16_t id, int32_t* pos) const noexcept {
    const int32_t i = FindFirst(id);
    if (i < 0) return -1;
    if (out) *out = *m_TagList[size_t(i)];
    if (pos) *pos = i;
    return 0;
}

int16_t QelZTiffExifIFD::InsertTag(const QelZTiffExifTag& tag, int32_t pos, int32_t entryIndex) noexcept {
    if (m_nTagCount >= kMaxTags) return -1;
    const int32_t n = int32_t(m_TagList.size());
    int32_t at;
    if (pos == kSortedPosition)
        at = FindSortedPosition(tag.m_nTagID);
    else if (pos == kAppendPosition)
        at = n;
    else if (pos >= 0 && pos <= n)
        at = pos;
    else
        return -1;
    QelZTiffExifTag* t = new (std::nothrow) QelZTiffExifTag(tag);
    if (!t) return -1;
    t->m_nEntryIndex = entryIndex;
    try {
        m_TagList.insert(m_TagList.begin() + at, t);
    } catch (...) {
        delete t;
        return -1;
    }
    ++m_nTagCount;
    if (pos != kSortedPosition) UpdateSortedAround(at);
    return 0;
}

int16_t QelZTiffExifIFD::InsertIfNoneTag(const QelZTiffExifTag& tag) noexcept {
    if (FindFirst(tag.m_nTagID) >= 0) return 0;
    return InsertTag(tag, kSortedPosition, -1);
}

int16_t QelZTiffExifIFD::InsertOrReplaceTag(const QelZTiffExifTag& tag) noexcept {
    const int32_t i = FindFirst(tag.m_nTagID);
    if (i >= 0) {
        *m_TagList[size_t(i)] = tag;
        return 0;
    }
    return InsertTag(tag, kSortedPosition, -1);
}

int16_t QelZTiffExifIFD::InsertOrReplaceSoftware(const char* text) noexcept {
    QelZTiffExifTag tag;
    const int16_t st = tag.SetASCII(305, text);
    if (st != 0) return st;
    return InsertOrReplaceTag(tag);
}

int16_t QelZTiffExifIFD::DeleteTag(int32_t pos) noexcept {
    if (pos < 0 || pos >= int32_t(m_TagList.size())) return -1;
    delete m_TagList[size_t(pos)];
    m_TagList.erase(m_TagList.begin() + pos);
    --m_nTagCount;
    if (m_TagList.size() <= 1) m_bSorted = true;
    return 0;
}

int16_t QelZTiffExifIFD::SearchAndDeleteTag(uint16_t id) noexcept {
    const int32_t i = FindFirst(id);
    if (i < 0) return 1;
    return DeleteTag(i);
}

int16_t QelZTiffExifIFD::DeleteTagAll() noexcept {
    ClearTags();
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Single values

int16_t QelZTiffExifIFD::SearchSingleValue(int32_t* out, uint16_t id) const noexcept {
    const QelZTiffExifTag* t = SearchConstTagPtr(id);
    if (!t) return -1;
    return t->GetSingleValue(out, 0);
}

int16_t QelZTiffExifIFD::SearchSingleValue(double* out, uint16_t id) const noexcept {
    const QelZTiffExifTag* t = SearchConstTagPtr(id);
    if (!t) return -1;
    return t->GetSingleValue(out, 0);
}

int32_t QelZTiffExifIFD::SingleOr(uint16_t id, int32_t missing) const noexcept {
    int32_t v;
    return SearchSingleValue(&v, id) == 0 ? v : missing;
}

int32_t QelZTiffExifIFD::GetNewSubFileType() const noexcept {
    const int32_t v = SingleOr(254, INT32_MIN);
    return v == INT32_MIN ? -1 : (v & 1);
}
int32_t QelZTiffExifIFD::GetImageWidth() const noexcept { return SingleOr(256, INT32_MIN); }
int32_t QelZTiffExifIFD::GetImageLength() const noexcept { return SingleOr(257, INT32_MIN); }
int32_t QelZTiffExifIFD::GetBitsPerSample() const noexcept { return SingleOr(258, INT32_MIN); }
int32_t QelZTiffExifIFD::GetCompression() const noexcept { return SingleOr(259, -1); }
int32_t QelZTiffExifIFD::GetPhotometricInterpretation() const noexcept { return SingleOr(262, -1); }
int32_t QelZTiffExifIFD::GetSamplesPerPixel() const noexcept { return SingleOr(277, INT32_MIN); }
int32_t QelZTiffExifIFD::GetRowsPerStrip() const noexcept { return SingleOr(278, INT32_MIN); }
int32_t QelZTiffExifIFD::GetResolutionUnit() const noexcept { return SingleOr(296, -1); }
int32_t QelZTiffExifIFD::GetTileWidth() const noexcept { return SingleOr(322, INT32_MIN); }
int32_t QelZTiffExifIFD::GetTileLength() const noexcept { return SingleOr(323, INT32_MIN); }
int32_t QelZTiffExifIFD::GetJpegInterchangeFormat() const noexcept { return SingleOr(513, INT32_MIN); }
int32_t QelZTiffExifIFD::GetJpegInterchangeFormatLength() const noexcept {
    return SingleOr(514, INT32_MIN);
}
int32_t QelZTiffExifIFD::GetDNGCFALayout() const noexcept { return SingleOr(50711, -1); }
int32_t QelZTiffExifIFD::GetDNGCalibrationIlluminant1() const noexcept { return SingleOr(50778, -1); }
int32_t QelZTiffExifIFD::GetDNGCalibrationIlluminant2() const noexcept { return SingleOr(50779, -1); }

double QelZTiffExifIFD::GetXResolution() const noexcept {
    double v;
    return SearchSingleValue(&v, 282) == 0 ? v : -10000000000.0;
}
double QelZTiffExifIFD::GetYResolution() const noexcept {
    double v;
    return SearchSingleValue(&v, 283) == 0 ? v : -10000000000.0;
}

// ---------------------------------------------------------------------------------------------
// Arrays and records

#define QELZ_IFD_ARRAY_GETTER(NAME, ID, ELEM, TAGGETTER)                              \
    int16_t QelZTiffExifIFD::NAME(QelZBuffer<ELEM>* out) const noexcept {            \
        const QelZTiffExifTag* t = SearchConstTagPtr(ID);                             \
        if (!t) return -1;                                                            \
        return t->TAGGETTER(out);                                                     \
    }

QELZ_IFD_ARRAY_GETTER(GetStripOffsets, 273, uint32_t, GetLONG)
QELZ_IFD_ARRAY_GETTER(GetStripByteCounts, 279, uint32_t, GetINT32U)
QELZ_IFD_ARRAY_GETTER(GetTileOffsets, 324, uint32_t, GetLONG)
QELZ_IFD_ARRAY_GETTER(GetTileByteCounts, 325, uint32_t, GetINT32U)
QELZ_IFD_ARRAY_GETTER(GetMinSampleValue, 280, uint16_t, GetSHORT)
QELZ_IFD_ARRAY_GETTER(GetMaxSampleValue, 281, uint16_t, GetSHORT)
QELZ_IFD_ARRAY_GETTER(GetDNGLinearizationTable, 50712, uint16_t, GetSHORT)
QELZ_IFD_ARRAY_GETTER(GetDNGWhiteLevel, 50717, uint32_t, GetINT32U)
QELZ_IFD_ARRAY_GETTER(GetDNGBlackLevel, 50714, double, GetFLT64)
QELZ_IFD_ARRAY_GETTER(GetDNGBlackLevelDeltaH, 50715, double, GetFLT64)
QELZ_IFD_ARRAY_GETTER(GetDNGBlackLevelDeltaV, 50716, double, GetFLT64)
QELZ_IFD_ARRAY_GETTER(GetDNGAnalogBalance, 50727, double, GetFLT64)
QELZ_IFD_ARRAY_GETTER(GetDNGAsShotNeutral, 50728, double, GetFLT64)
QELZ_IFD_ARRAY_GETTER(GetCFAPattern, 33422, uint8_t, GetBYTE)
QELZ_IFD_ARRAY_GETTER(GetDNGCFAPlaneColor, 50710, uint8_t, GetBYTE)

#undef QELZ_IFD_ARRAY_GETTER

int16_t QelZTiffExifIFD::GetReferenceBlackWhite(QelZBuffer<uint32_t>* out) const noexcept {
    const QelZTiffExifTag* t = SearchConstTagPtr(532);
    if (!t) return -1;
    if (t->m_FieldType != TD::TYPE_RATIONAL) return t->GetLONG(out);
    // Baseline TIFF stores the reference values as RATIONAL.
    QelZBuffer<QelZTiffExifRational> r;
    const int16_t st = t->GetRATIONAL(&r);
    if (st != 0 || !out) return st != 0 ? st : -1;
    for (int32_t i = 0; i < r.GetCount(); ++i)
        if (r[i].m_nDenominator == 0) return -1;
    uint32_t* p = out->New(r.GetCount(), 1);
    if (!p) return -1;
    for (int32_t i = 0; i < r.GetCount(); ++i) p[i] = r[i].m_nNumerator / r[i].m_nDenominator;
    return 0;
}

int16_t QelZTiffExifIFD::GetDNGBaselineExposure(double* out) const noexcept {
    const QelZTiffExifTag* t = SearchConstTagPtr(50730);
    if (!t) return -1;
    return t->GetSingleValue(out, 0);
}

int16_t QelZTiffExifIFD::GetTwoDoubles(uint16_t id, double* a, double* b) const noexcept {
    const QelZTiffExifTag* t = SearchConstTagPtr(id);
    if (!t) return -1;
    if (t->m_nCount != 2) return -1;
    double v0, v1;
    int16_t st = t->GetSingleValue(&v0, 0);
    if (st == 0) st = t->GetSingleValue(&v1, 1);
    if (st != 0) return st;
    if (a) *a = v0;
    if (b) *b = v1;
    return 0;
}

int16_t QelZTiffExifIFD::GetTwoLongs(uint16_t id, int32_t* a, int32_t* b) const noexcept {
    const QelZTiffExifTag* t = SearchConstTagPtr(id);
    if (!t) return -1;
    if (t->m_nCount != 2) return -1;
    int32_t v0, v1;
    int16_t st = t->GetSingleValue(&v0, 0);
    if (st == 0) st = t->GetSingleValue(&v1, 1);
    if (st != 0) return st;
    if (a) *a = v0;
    if (b) *b = v1;
    return 0;
}

int16_t QelZTiffExifIFD::GetDNGAsShotWhitexy(_QELZVECTOR2* out) const noexcept {
    double x, y;
    const int16_t st = GetTwoDoubles(50729, &x, &y);
    if (st != 0) return st;
    if (out) {
        out->x = x;
        out->y = y;
    }
    return 0;
}

int16_t QelZTiffExifIFD::GetDNGDefaultScale(double* h, double* v) const noexcept {
    return GetTwoDoubles(50718, h, v);
}
int16_t QelZTiffExifIFD::GetDNGDefaultCropOrigin(int32_t* h, int32_t* v) const noexcept {
    return GetTwoLongs(50719, h, v);
}
int16_t QelZTiffExifIFD::GetDNGDefaultCropSize(int32_t* h, int32_t* v) const noexcept {
    return GetTwoLongs(50720, h, v);
}

int16_t QelZTiffExifIFD::GetMatrix(uint16_t id, _QELZMATRIX3* out) const noexcept {
    const QelZTiffExifTag* t = SearchConstTagPtr(id);
    if (!t) return -1;
    if (t->m_nCount != 9) return -1;
    double v[9];
    for (uint32_t i = 0; i < 9; ++i) {
        const int16_t st = t->GetSingleValue(&v[i], i);
        if (st != 0) return st;
    }
    // The tag holds the matrix row by row.
    if (out)
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 3; ++col) out->At(row, col) = v[3 * row + col];
    return 0;
}

int16_t QelZTiffExifIFD::GetDNGColorMatrix1(_QELZMATRIX3* out) const noexcept { return GetMatrix(50721, out); }
int16_t QelZTiffExifIFD::GetDNGColorMatrix2(_QELZMATRIX3* out) const noexcept { return GetMatrix(50722, out); }
int16_t QelZTiffExifIFD::GetDNGCameraCalibration1(_QELZMATRIX3* out) const noexcept {
    return GetMatrix(50723, out);
}
int16_t QelZTiffExifIFD::GetDNGCameraCalibration2(_QELZMATRIX3* out) const noexcept {
    return GetMatrix(50724, out);
}

int16_t QelZTiffExifIFD::GetDNGActiveArea(_QELZRECT* out) const noexcept {
    const QelZTiffExifTag* t = SearchConstTagPtr(50829);
    if (!t) return -1;
    uint32_t v[4];
    QelZBuffer<uint16_t> s;
    QelZBuffer<uint32_t> l;
    if (t->GetSHORT(&s) == 0 && s.GetCount() == 4) {
        for (int i = 0; i < 4; ++i) v[i] = s[i];
    } else if (t->GetLONG(&l) == 0 && l.GetCount() == 4) {
        for (int i = 0; i < 4; ++i) v[i] = l[i];
    } else {
        return -1;
    }
    if (out) {
        out->top = int32_t(v[0]);
        out->left = int32_t(v[1]);
        out->bottom = int32_t(v[2]);
        out->right = int32_t(v[3]);
    }
    return 0;
}

int16_t QelZTiffExifIFD::GetTwoShorts(uint16_t id, int32_t* first, int32_t* second) const noexcept {
    const QelZTiffExifTag* t = SearchConstTagPtr(id);
    if (!t) return -1;
    QelZBuffer<uint16_t> s;
    const int16_t st = t->GetSHORT(&s);
    if (st != 0) return st;
    if (s.GetCount() != 2) return -1;
    if (first) *first = s[0];
    if (second) *second = s[1];
    return 0;
}

int16_t QelZTiffExifIFD::GetDNGBlackLevelRepeatDim(int32_t* rows, int32_t* cols) const noexcept {
    return GetTwoShorts(50713, rows, cols);
}

int16_t QelZTiffExifIFD::GetCFARepeatPatternDim(int32_t* cols, int32_t* rows) const noexcept {
    return GetTwoShorts(33421, rows, cols);
}

int16_t QelZTiffExifIFD::GetMake(QelZString* out) const {
    const QelZTiffExifTag* t = SearchConstTagPtr(271);
    if (!t) return -1;
    return t->GetASCII(out);
}

int16_t QelZTiffExifIFD::GetModel(QelZString* out) const {
    const QelZTiffExifTag* t = SearchConstTagPtr(272);
    if (!t) return -1;
    return t->GetASCII(out);
}

QelZString QelZTiffExifIFD::GetSoftware() const {
    QelZString s;
    const QelZTiffExifTag* t = SearchConstTagPtr(305);
    if (t && t->GetASCII(&s) != 0) s.Empty();
    return s;
}

QelZTiffExifTypeDefine::_TOPLEFTCOLOR QelZTiffExifIFD::GetCFATopLeftColor() const noexcept {
    int32_t cols = 0, rows = 0;
    if (GetCFARepeatPatternDim(&cols, &rows) != 0 || cols != 2 || rows != 2)
        return TD::TOPLEFTCOLOR_UNKNOWN;
    const QelZTiffExifTag* t = SearchConstTagPtr(33422);
    if (!t || t->m_FieldType != TD::TYPE_BYTE || !t->IsBound() || t->m_nCount < 4 ||
        t->GetValueBytes() < 4)
        return TD::TOPLEFTCOLOR_UNKNOWN;
    static const uint8_t kPatterns[12][4] = {
        {0, 1, 1, 2}, {1, 0, 2, 1}, {1, 2, 0, 1}, {2, 1, 1, 0}, {3, 4, 5, 1}, {4, 3, 1, 5},
        {5, 1, 3, 4}, {1, 5, 4, 3}, {3, 5, 4, 1}, {5, 3, 1, 4}, {4, 1, 3, 5}, {1, 4, 5, 3},
    };
    const uint8_t* p = t->GetValuePtr();
    for (int i = 0; i < 12; ++i)
        if (std::memcmp(p, kPatterns[i], 4) == 0) return TD::_TOPLEFTCOLOR(i);
    return TD::TOPLEFTCOLOR_UNKNOWN;
}

// ---------------------------------------------------------------------------------------------
// Reading

int16_t QelZTiffExifIFD::IsNeedBindMemory(const QelZTiffExifTag& tag) const noexcept {
    const int32_t n = m_NoBindTagList.GetNum();
    for (int32_t i = 0; i < n; ++i) {
        const uint16_t* id = m_NoBindTagList.Get(i);
        if (id && *id == tag.m_nTagID) return 0;
    }
    if (m_nNoBindSizeLimit == kNoSizeLimit) return 1;
    if (tag.IsBound()) return 1;
    if (tag.m_nCount != 0 && tag.GetValueByteSize() > m_nNoBindSizeLimit) return 0;
    return 1;
}

int16_t QelZTiffExifIFD::Read(QelZStorage* s, uint8_t big, int32_t base, uint8_t skipBadEntries,
                              int32_t valueOffsetAdjust, uint8_t readValues, int32_t maxEntries) {
    if (!s) return -1;
    const int32_t pos = QelZStorageTools::TellStorage(s);
    if (pos < 0) return -1;
    m_nBaseOffset = base;
    m_nPosition = pos - base;

    uint8_t cnt[2];
    int16_t st = QelZStorageTools::ReadStorage(s, cnt, 2);
    if (st != 0) return st;
    const int32_t n = Cnv_ShortToINT16U(cnt, big);
    m_nEntryCount = n;
    if (n > maxEntries) return -1;
    if (n == 0) return 0;

    // The entries must lie inside the stream before anything is allocated for them.
    const int64_t length = StreamLength(s);
    const int64_t entriesAt = int64_t(pos) + 2;
    if (length >= 0 && entriesAt + 12 * int64_t(n) > length) return -1;
    QelZBufferAligned<_QELZTIFFEXIF_IFDENTRY, 1024> entries;
    if (!entries.New(n)) return -1;
    st = QelZStorageTools::ReadStorage(s, entries.GetData(), 12 * n);
    if (st != 0) return st;
    const int64_t entriesRel = entriesAt - base;

    ClearTags();

    // Bind every entry, then put the tags in stable tag-number order: the same order as
    // inserting them one by one behind the last tag of a number not greater, in n log n.
    std::vector<QelZTiffExifTag*> bound;
    try {
        bound.reserve(size_t(n));
    } catch (...) {
        return -1;
    }
    for (int32_t i = 0; i < n; ++i) {
        const _QELZTIFFEXIF_IFDENTRY& e = entries[i];
        if (Cnv_ShortToINT16U(e.m_Type, big) > 13) {
            st = -1;
            break;
        }
        QelZTiffExifTag* t = new (std::nothrow) QelZTiffExifTag;
        if (!t) {
            st = -1;
            break;
        }
        const int16_t b = t->BindIFDEntry(&e, uint32_t(entriesRel + 12 * int64_t(i)), big);
        if (b != 0) {
            delete t;
            if (skipBadEntries) continue;
            st = b;
            break;
        }
        t->m_nEntryIndex = i;
        bound.push_back(t);
    }
    std::stable_sort(bound.begin(), bound.end(),
                     [](const QelZTiffExifTag* a, const QelZTiffExifTag* b) {
                         return a->m_nTagID < b->m_nTagID;
                     });
    try {
        m_TagList.assign(bound.begin(), bound.end());
    } catch (...) {
        for (QelZTiffExifTag* t : bound) delete t;
        return -1;
    }
    m_nTagCount = uint16_t(m_TagList.size());
    m_bSorted = true;
    if (st != 0 || !readValues) return st;

    // Load the values that lie outside the entries, then return to the next-directory offset.
    const int32_t back = QelZStorageTools::TellStorage(s);
    if (back < 0) return -1;
    QelZBuffer<uint8_t> buf(4096);
    // Entries may all name the same large value; each tag keeps its own copy, so the copies of
    // one directory together may not exceed twice the stream (or a fixed cap when the stream
    // cannot tell its length): a hostile file cannot multiply its size in memory.
    const int64_t budget = length >= 0 ? 2 * length + (int64_t(1) << 20) : int64_t(256) << 20;
    int64_t loaded = 0;
    for (QelZTiffExifTag* t : m_TagList) {
        if (t->IsBound() || t->m_nCount == 0 || !IsNeedBindMemory(*t)) continue;
        const int64_t size = t->GetValueByteSize();
        const int64_t at = int64_t(base) + int64_t(uint32_t(t->m_nValueOffset)) + valueOffsetAdjust;
        if (size <= 0 || at < 0 || at > INT32_MAX || (length >= 0 && at + size > length)) {
            st = -1;
            break;
        }
        loaded += size;
        if (loaded > budget) {
            st = -1;
            break;
        }
        if (size > buf.GetCount() && !buf.New(int32_t(size))) {
            st = -1;
            break;
        }
        st = QelZStorageTools::SeekStorage(s, int32_t(at), QelZStorage::FROM_BEGIN);
        if (st == 0) st = QelZStorageTools::ReadStorage(s, buf.GetData(), int32_t(size));
        if (st == 0) st = t->BindMemory(buf.GetData(), big);
        if (st != 0) break;
    }
    const int16_t sk = QelZStorageTools::SeekStorage(s, back, QelZStorage::FROM_BEGIN);
    return st != 0 ? st : sk;
}

// ---------------------------------------------------------------------------------------------
// Writing

int32_t QelZTiffExifIFD::CalcWriteBytes() const noexcept {
    int64_t total = 12 * int64_t(m_nTagCount) + 6;
    for (const QelZTiffExifTag* t : m_TagList) {
        int32_t sz = 0;
        if (t->IsNeedMakeWriteImageMemory(&sz)) total += sz;
    }
    return total > INT32_MAX ? -1 : int32_t(total);
}

int16_t QelZTiffExifIFD::Write(QelZStorage* s, uint8_t big, int32_t base, uint8_t last,
                               uint32_t nextAdjust) {
    if (!s || m_TagList.empty()) return -1;
    const int32_t P = QelZStorageTools::TellStorage(s);
    if (P < 0) return -1;
    const int32_t n = int32_t(m_TagList.size());
    uint8_t cnt[2];
    Cnv_INT16UToShort(cnt, uint16_t(n), big);
    int16_t st = QelZStorageTools::WriteStorage(s, cnt, 2);
    if (st != 0) return st;

    QelZBufferAligned<_QELZTIFFEXIF_IFDENTRY, 128> entries;
    if (!entries.New(n)) return -1;
    int64_t v = int64_t(P) + 2 + 12 * int64_t(n) + 4 - base;
    int32_t maxValue = 0;
    for (int32_t i = 0; i < n; ++i) {
        QelZTiffExifTag* t = m_TagList[size_t(i)];
        if (v < 0 || v > INT32_MAX) return -1;
        st = t->MakeWriteImageIFDEntry(&entries[i], int32_t(v), big);
        if (st != 0) return st;
        int32_t sz = 0;
        if (t->IsNeedMakeWriteImageMemory(&sz)) {
            if (int64_t(base) + v > INT32_MAX) return -1;
            t->m_nValueOffset = int32_t(int64_t(base) + v);
            v += sz;
            if (sz > maxValue) maxValue = sz;
        } else {
            t->m_nValueOffset = int32_t(int64_t(P) + 2 + 12 * int64_t(i) + 8);
        }
    }
    if (v + nextAdjust > UINT32_MAX) return -1;
    uint8_t next[4];
    Cnv_INT32UToLong(next, last ? 0u : uint32_t(v + nextAdjust), big);
    st = QelZStorageTools::WriteStorage(s, entries.GetData(), 12 * n);
    if (st == 0) st = QelZStorageTools::WriteStorage(s, next, 4);
    if (st != 0) return st;

    QelZBuffer<uint8_t> buf(maxValue > 4096 ? maxValue : 4096);
    if (!buf.GetData()) return -1;
    for (QelZTiffExifTag* t : m_TagList) {
        int32_t sz = 0;
        if (!t->IsNeedMakeWriteImageMemory(&sz)) continue;
        st = t->MakeWriteImageMemory(buf.GetData(), &sz, big);
        if (st == 0) st = QelZStorageTools::WriteStorage(s, buf.GetData(), sz);
        if (st != 0) return st;
    }
    return 0;
}

int16_t QelZTiffExifIFD::Write(QelZBuffer<uint8_t>* out, uint8_t big, int32_t base, uint8_t last,
                               uint32_t nextAdjust) {
    if (!out) return -1;
    QelZStorageMemoryWrite ms;
    ms.SetEstimateSize(65536);
    int16_t st = Write(&ms, big, base, last, nextAdjust);
    if (st != 0) return st;
    const int32_t len = ms.GetLength();
    if (len <= 0) return -1;
    if (!out->New(len)) return -1;
    st = QelZStorageTools::SeekStorage(&ms, 0, QelZStorage::FROM_BEGIN);
    if (st == 0) st = QelZStorageTools::ReadStorage(&ms, out->GetData(), len);
    if (st != 0) {
        out->DeleteFunc();
        return st != 0 ? st : -1;
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Extent of the data

int16_t QelZTiffExifIFD::GetValidDataLangth(int32_t* out) const {
    if (m_TagList.empty()) {
        if (m_nPosition == 0) return -2;
        if (out) *out = 6;
        return 0;
    }
    int64_t E = int64_t(m_nPosition) + 12 * int64_t(m_nTagCount) + 4;
    if (E < 0) E = 0;
    for (const QelZTiffExifTag* t : m_TagList) {
        const int64_t size = t->GetValueByteSize();
        if (size > 4) E = std::max(E, int64_t(uint32_t(t->m_nValueOffset)) + size);
    }
    // Last value of an offset or count tag read as SHORT or LONG.
    auto lastOf = [](const QelZTiffExifTag& t, int64_t* last, int32_t* count) -> int16_t {
        if (t.m_FieldType == TD::TYPE_SHORT) {
            QelZBuffer<uint16_t> b;
            const int16_t st = t.GetSHORT(&b);
            if (st != 0) return st;
            *last = b[b.GetCount() - 1];
            *count = b.GetCount();
            return 0;
        }
        QelZBuffer<uint32_t> b;
        const int16_t st = t.GetLONG(&b);
        if (st != 0) return st;
        *last = b[b.GetCount() - 1];
        *count = b.GetCount();
        return 0;
    };
    if (const QelZTiffExifTag* so = SearchConstTagPtr(273)) {
        int64_t off = 0, len = 0;
        int32_t n1 = 0, n2 = 0;
        int16_t st = lastOf(*so, &off, &n1);
        if (st != 0) return st;
        const QelZTiffExifTag* sc = SearchConstTagPtr(279);
        if (!sc) return -1;
        st = lastOf(*sc, &len, &n2);
        if (st != 0) return st;
        if (n1 != n2) return -1;
        E = std::max(E, off + len);
    }
    int32_t jo = 0, jl = 0;
    if (SearchSingleValue(&jo, 513) == 0 && SearchSingleValue(&jl, 514) == 0 && jo > 0 && jl > 0)
        E = std::max(E, int64_t(jo) + jl);
    QelZBuffer<uint32_t> to, tc;
    if (GetTileOffsets(&to) == 0 && GetTileByteCounts(&tc) == 0) {
        if (to.GetCount() != tc.GetCount()) return -1;
        E = std::max(E, int64_t(to[to.GetCount() - 1]) + tc[tc.GetCount() - 1]);
    }
    if (E > INT32_MAX) return -1;
    if (out) *out = int32_t(E);
    return 0;
}
