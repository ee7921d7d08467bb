#include "qelz/makernote/QelZTiffExifBrevanite.h"

#include <strings.h>

#include <atomic>
#include <cstring>

#include "qelz/geometry/QelZMapAnalize.h"
#include "qelz/exif/QelZTiffExifTagStringTbl.h"
#include "qelz/makernote/QelZMakerNoteStream.h"
#include "qelz/rawcodec/QelZPixelDefects.h"

using TD = QelZTiffExifTypeDefine;
using namespace qelz_makernote;

namespace {

const TD::_TAG_STRING_TBL kBrevaniteTagStringTbl[] = {
    {1, "RawVersion"},         {2, "RawWidth"},           {3, "RawHeight"},        {4, "RawStartPos V"},
    {5, "RawStartPos H"},      {6, "RawEndPos V"},        {7, "RawEndPos H"},      {8, "ColorFilter"},
    {9, "BayerPattern"},       {10, "RawSize"},           {11, "RawPackType"},     {13, "DarkEnable"},
    {14, "SamplingMaxR"},      {15, "SamplingMaxG"},      {16, "SamplingMaxB"},    {17, "GainR"},
    {18, "GainB"},             {19, "PresetWB"},          {20, "ColortempWBGain"}, {21, "ColorMatrix"},
    {22, "ToneCurveGamma"},    {23, "ISOSpeed"},          {24, "DigitalGainR"},    {25, "DigitalGainG"},
    {26, "DigitalGainB"},      {27, "Noize"},             {28, "OpticalBlackR"},   {29, "OpticalBlackG"},
    {30, "OpticalBlackB"},     {31, "DefectPixels"},      {36, "GainR#2"},         {37, "GainG#2"},
    {38, "GainB#2"},           {39, "PresetWB#2"},        {40, "ColortempWBGain#2"}, {45, "RawPackDetail"},
    {46, "Screennail"},        {280, "StripOffsets2"},    {281, "ImageCorrection"}, {282, "CameraType"},
    {283, "AbberationCorrection"}, {0, ""},
};

const TD::_TAG_STRING_TBL kBrevaniteMakeTagStringTbl[] = {
    {1, "Quality"},       {2, "SoftwareVewrsion"}, {3, "WB"},         {7, "AF Mode"},
    {15, "AF Area"},      {26, "ImageStabilizer"}, {28, "Macro"},     {31, "CameraMode"},
    {32, "SoundInfo"},    {33, "DebugInfo"},       {34, "UsageForSimleMode"}, {0, ""},
};

const uint8_t RAWHeaderData[8] = {0x49, 0x49, 0x55, 0x00, 0x08, 0x00, 0x00, 0x00};

// The built-in table names no camera: every Model answers "not in the table".
const QelZTiffExifBrevanite::_CAMERA_TABLE kBuiltInCameraTable = {nullptr, 0};
std::atomic<const QelZTiffExifBrevanite::_CAMERA_TABLE*> g_CameraTable{&kBuiltInCameraTable};

bool HasPrefix(const uint8_t* b, int32_t n, const char* text, int32_t textBytes) {
    return n >= textBytes && std::memcmp(b, text, size_t(textBytes)) == 0;
}

}  // namespace

const QelZTiffExifBrevanite::_CAMERA_TABLE* QelZTiffExifBrevanite::SetCameraTable(const _CAMERA_TABLE* table) {
    return g_CameraTable.exchange(table ? table : &kBuiltInCameraTable);
}

QelZTiffExifBrevanite::QelZTiffExifBrevanite() : m_bNoteFound(0), m_nCameraID(-1) {
    QelZTiffExif::SetTagDumpStringTbl(kBrevaniteTagStringTbl);
}

QelZTiffExifBrevanite::QelZTiffExifBrevanite(const QelZTiffExifBrevanite& src)
    : QelZTiffExifWithMakerNote(src), m_bNoteFound(src.m_bNoteFound), m_nCameraID(src.m_nCameraID) {}

QelZTiffExifBrevanite::~QelZTiffExifBrevanite() = default;

QelZTiffExifBrevanite& QelZTiffExifBrevanite::operator=(const QelZTiffExifBrevanite& src) {
    if (this == &src) return *this;
    QelZTiffExifWithMakerNote::operator=(src);
    m_bNoteFound = src.m_bNoteFound;
    m_nCameraID = src.m_nCameraID;
    return *this;
}

QelZTiffExif* QelZTiffExifBrevanite::Dup() const {
    try {
        return new QelZTiffExifBrevanite(*this);
    } catch (...) {
        return nullptr;
    }
}

int32_t QelZTiffExifBrevanite::GetObjectType() const { return 110; }

const TD::_TAG_STRING_TBL* QelZTiffExifBrevanite::GetOwnTagDumpStringTbl() { return kBrevaniteTagStringTbl; }
const TD::_TAG_STRING_TBL* QelZTiffExifBrevanite::GetOwnMakerNoteTagDumpStringTbl() {
    return kBrevaniteMakeTagStringTbl;
}

// ---------------------------------------------------------------------------------------------
// Hooks

int32_t QelZTiffExifBrevanite::JudgeMakerNoteHeader(const void* bytes, int32_t length) {
    if (!bytes || length < GetMakerNoteHeaderBytes()) return -1;
    const uint8_t* b = static_cast<const uint8_t*>(bytes);
    if (HasPrefix(b, length, "Brevanite\0", 10) || HasPrefix(b, length, "LEICA\0", 6)) {
        m_bNoteFound = 1;
        return kHeaderBytes;
    }
    return -1;
}

int32_t QelZTiffExifBrevanite::GetMakerNoteHeaderBytes() const { return kHeaderBytes; }

int16_t QelZTiffExifBrevanite::MakeMakerNoteHeader(void* out) const {
    if (!out) return -1;
    std::memset(out, 0, kHeaderBytes);
    std::memcpy(out, "Brevanite", 9);
    return 0;
}

int16_t QelZTiffExifBrevanite::SetMakerNoteTagDumpStringTbl(const TD::_TAG_STRING_TBL* table) {
    return QelZTiffExifWithMakerNote::SetMakerNoteTagDumpStringTbl(table ? table : kBrevaniteMakeTagStringTbl);
}

int16_t QelZTiffExifBrevanite::SetNoBindInformation(QelZTiffExifIFD* ifd, int32_t index, IFD_TYPE type) {
    if (ifd && index == 0 && type == IFD_TYPE_IFD) {
        ifd->m_NoBindTagList.DelAll();
        ifd->m_NoBindTagList.InsBottom(kScreennail);
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Checks and reading

int16_t QelZTiffExifBrevanite::PreCheckRAW(const QelZBuffer<uint8_t>& head) {
    if (head.GetCount() < kPreCheckBytes || !head.GetData()) return -1;
    return std::memcmp(head.GetData(), RAWHeaderData, sizeof RAWHeaderData) == 0 ? 0 : -1;
}

int16_t QelZTiffExifBrevanite::Read(QelZStorage* s) {
    int16_t st = QelZTiffExifWithMakerNote::Read(s);
    if (st != 0) return st;
    if (!m_bNoteFound) {
        QelZString make;
        if (GetMake(&make, 0) != 0) return -1;
        const char* m = make;
        if (!m || (std::strcmp(m, "Brevanite") != 0 && std::strcmp(m, "LEICA") != 0)) return -1;
    }
    const int32_t iso = GetRawAnalogGain();
    if (iso < 1) return 0;
    QelZTiffExifTag tag;
    st = tag.SetSHORT(34855, uint16_t(iso));
    if (st != 0) return st;
    return InsertOrReplaceExifTag(tag, 0);
}

int16_t QelZTiffExifBrevanite::IsValidRAW(QelZStorage* s, int32_t* length) {
    if (!s) return -1;
    const int32_t p0 = QelZStorageTools::TellStorage(s);
    if (p0 < 0) return -1;
    int16_t st = Read(s);
    if (st != 0) return st;
    QelZString make;
    st = GetMake(&make, 0);
    if (st != 0) return st;
    const char* m = make;
    if (!m || (strncasecmp(m, "Brevanite", 9) != 0 && strncasecmp(m, "LEICA", 5) != 0)) return -1;
    if (GetRawImageOffset() == 0) return -1;
    QelZRect valid;
    st = GetRawValidImageRect(&valid);
    if (st != 0) return st;

    QelZTiffExifIFD ifd0;
    st = GetIFD(&ifd0, 0);
    if (st != 0) return st;
    QelZBuffer<uint32_t> lists[2];
    const uint16_t ids[2] = {273, 279};
    for (int i = 0; i < 2; ++i) {
        QelZTiffExifTag tag;
        st = ifd0.SearchTag(&tag, ids[i]);
        if (st != 0) return st;
        if (tag.m_FieldType == TD::TYPE_SHORT) {
            QelZBuffer<uint16_t> v;
            st = tag.GetSHORT(&v);
            if (st != 0) return st;
            if (v.GetCount() > 0 && !lists[i].New(v.GetCount())) return -1;
            for (int32_t k = 0; k < v.GetCount(); ++k) lists[i][k] = v[k];
        } else {
            st = tag.GetLONG(&lists[i]);
            if (st != 0) return st;
        }
    }
    const int32_t n = lists[0].GetCount();
    if (n != lists[1].GetCount() || n < 1) return -1;
    int64_t end = int64_t(lists[0][n - 1]) + lists[1][n - 1];
    if (end <= 0) end = 0;
    st = ReadLastByte(s, p0, end);
    if (st != 0) return st;
    if (int64_t(p0) + end > INT32_MAX) return -1;
    if (length) *length = int32_t(end);
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Camera id and simple getters

int32_t QelZTiffExifBrevanite::GetCameraID() const {
    if (m_nCameraID != -1) return m_nCameraID;
    int32_t id = -2;
    QelZString model;
    if (GetModel(&model, 0) == 0) {
        const char* text = model;
        const _CAMERA_TABLE* table = g_CameraTable.load();
        for (int32_t i = 0; text && table && table->rows && i < table->count; ++i) {
            if (table->rows[i].model && std::strcmp(table->rows[i].model, text) == 0) {
                id = table->rows[i].id;
                break;
            }
        }
    }
    m_nCameraID = id;
    return id;
}

int16_t QelZTiffExifBrevanite::ShortExactlyOne(uint16_t id, int32_t* out) const {
    QelZTiffExifTag tag;
    int16_t st = SearchTag(&tag, 0, id);
    if (st != 0) return st;
    QelZBuffer<uint16_t> v;
    if (tag.GetSHORT(&v) != 0 || v.GetCount() != 1) return -1;
    *out = v[0];
    return 0;
}

int32_t QelZTiffExifBrevanite::GetRawImageWidth() const {
    int32_t v = 0;
    return ShortExactlyOne(kRawWidth, &v) == 0 ? v : -1;
}

int32_t QelZTiffExifBrevanite::GetRawImageHeight() const {
    int32_t v = 0;
    return ShortExactlyOne(kRawHeight, &v) == 0 ? v : -1;
}

int32_t QelZTiffExifBrevanite::GetRawAnalogGain() const {
    int32_t v = 0;
    return ShortExactlyOne(kISOSpeed, &v) == 0 ? v : -1;
}

QelZString QelZTiffExifBrevanite::GetVersion() const {
    QelZTiffExifTag tag;
    if (SearchTag(&tag, 0, kRawVersion) != 0 || tag.m_FieldType != TD::TYPE_UNDEFINED || tag.GetValueBytes() != 4 ||
        !tag.GetValuePtr())
        return QelZString("");
    const char* b = reinterpret_cast<const char*>(tag.GetValuePtr());
    return QelZString(b, int32_t(strnlen(b, 4)));
}

int16_t QelZTiffExifBrevanite::GetWhiteBalance(double* red, double* blue) const {
    if (!red || !blue) return -1;
    int32_t b = 0, r = 0;
    int16_t st = SearchSingleValue(&b, 0, kGainB);
    if (st != 0) return st;
    st = SearchSingleValue(&r, 0, kGainR);
    if (st != 0) return st;
    *red = r / 256.0;
    *blue = b / 256.0;
    return 0;
}

int32_t QelZTiffExifBrevanite::GetPackedDetail() const {
    int32_t v = 0;
    return SearchSingleValue(&v, 0, kRawPackDetail) == 0 ? v : 1;
}

int32_t QelZTiffExifBrevanite::GetScreennailJpegOffset() const {
    QelZTiffExifTag tag;
    return SearchTag(&tag, 0, kScreennail) == 0 ? tag.m_nValueOffset : -1;
}

int16_t QelZTiffExifBrevanite::GetOpticalBlack(QelZBuffer<uint16_t>* levels, QelZStorage*) const {
    if (!levels) return -1;
    int32_t r = 0, g = 0, b = 0;
    if (SearchSingleValue(&r, 0, kOpticalBlackR) != 0 || SearchSingleValue(&g, 0, kOpticalBlackG) != 0 ||
        SearchSingleValue(&b, 0, kOpticalBlackB) != 0)
        return -1;
    if (!levels->New(4)) return -1;
    (*levels)[0] = uint16_t(b);
    (*levels)[1] = uint16_t(g);
    (*levels)[2] = uint16_t(g);
    (*levels)[3] = uint16_t(r);
    return 0;
}

int32_t QelZTiffExifBrevanite::GetRawImageSize() const {
    QelZBuffer<uint32_t> counts;
    if (GetStripByteCounts(&counts, 0) != 0 || counts.GetCount() != 1) return 0;
    return int32_t(counts[0]);
}

int16_t QelZTiffExifBrevanite::GetStripOffsets2(QelZBuffer<uint32_t>* offsets) const {
    if (!offsets) return -1;
    QelZTiffExifTag tag;
    int16_t st = SearchTag(&tag, 0, kStripOffsets2);
    if (st != 0) return st;
    QelZBuffer<uint32_t> longs;
    if (tag.GetLONG(&longs) == 0) {
        *offsets = longs;
        return 0;
    }
    QelZBuffer<uint16_t> shorts;
    st = tag.GetSHORT(&shorts);
    if (st != 0) return st;
    if (shorts.GetCount() < 1) return -1;
    QelZBuffer<uint32_t> wide;
    if (!wide.New(shorts.GetCount())) return -1;
    for (int32_t i = 0; i < shorts.GetCount(); ++i) wide[i] = shorts[i];
    *offsets = wide;
    return 0;
}

int32_t QelZTiffExifBrevanite::GetRawImageOffset() const {
    QelZBuffer<uint32_t> offsets;
    const int16_t st = GetPackedDetail() == 4 ? GetStripOffsets2(&offsets) : GetStripOffsets(&offsets, 0);
    if (st != 0 || offsets.GetCount() != 1) return 0;
    return int32_t(offsets[0]);
}

int16_t QelZTiffExifBrevanite::GetColorAddress(QelZMV2TypeDefine::_COLORADDRESS* address) const {
    if (!address) return -1;
    int32_t v = 0;
    const int16_t st = ShortExactlyOne(kBayerPattern, &v);
    if (st != 0) return st;
    if (v < 1 || v > 4) return -1;
    *address = v - 1;
    return 0;
}

int32_t QelZTiffExifBrevanite::GetColorSpace4Develop() const {
    int32_t v = 0;
    if (SearchExifSingleValue(&v, 0, 0xA001) != 0) return -1;
    if (v == 1) return 1;
    if (v == 0xFFFF) return 2;
    return -1;
}

// ---------------------------------------------------------------------------------------------
// Areas and sizes

int16_t QelZTiffExifBrevanite::StoredArea(int32_t id, QelZRect* rect) const {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    if (ShortExactlyOne(kRawStartPosH, &left) != 0 || ShortExactlyOne(kRawStartPosV, &top) != 0 ||
        ShortExactlyOne(kRawEndPosH, &right) != 0 || ShortExactlyOne(kRawEndPosV, &bottom) != 0)
        return -1;
    switch (id) {
        case 15: case 16: case 17: case 18: case 22: case 23:
            left -= 1;
            right -= 1;
            top -= 3;
            bottom -= 3;
            break;
        case 6:
            if (right - left == 3168 || right - left == 3568) {
                left -= 8;
                right -= 8;
            }
            break;
        default: break;
    }
    *rect = QelZRect(left, top, right, bottom);
    return 0;
}

int16_t QelZTiffExifBrevanite::GetRawValidImageRect(QelZRect* rect) const {
    if (!rect) return -1;
    const int32_t id = GetCameraID();
    int32_t height = 0;
    switch (id) {
        case 0:
            *rect = QelZRect(2, 4, 2562, 1924);
            break;
        case 1:
        case 3:
            *rect = QelZRect(10, 2, 3850, 2162);
            return 0;
        case 2: {
            const int16_t st = SearchSingleValue(&height, 0, kRawHeight);
            if (st != 0) return st;
            if (height == 2186) { *rect = QelZRect(10, 2, 3274, 2178); return 0; }
            if (height == 2458) { *rect = QelZRect(10, 2, 3274, 2450); return 0; }
            if (height == 1846) { *rect = QelZRect(10, 2, 3274, 1838); return 0; }
            break;
        }
        case 11: {
            const int16_t st = SearchSingleValue(&height, 0, kRawHeight);
            if (st != 0) return st;
            if (height == 2187) { *rect = QelZRect(16, 3, 3280, 2179); return 0; }
            if (height == 2463) { *rect = QelZRect(16, 7, 3280, 2455); return 0; }
            if (height == 1851) { *rect = QelZRect(16, 2, 3280, 1842); return 0; }
            break;
        }
        default: break;
    }
    return StoredArea(id, rect);
}

int16_t QelZTiffExifBrevanite::GetActiveRect(QelZRect* rect) const {
    const int32_t id = GetCameraID();
    if (id != 6 && id != 11) return 1;
    if (!rect) return -1;
    int32_t height = 0;
    const int16_t st = SearchSingleValue(&height, 0, kRawHeight);
    if (st != 0) return st;
    struct Row {
        int32_t id, height;
        QelZRect rect;
    };
    static constexpr Row kRows[] = {
        {6, 2391, QelZRect(3, 0, 4251, 2388)},   {6, 2439, QelZRect(20, 15, 4265, 2415)},
        {11, 2187, QelZRect(0, 0, 3298, 2187)},  {11, 2463, QelZRect(0, 0, 3298, 2463)},
        {11, 1851, QelZRect(0, 0, 3295, 1851)},
    };
    for (const Row& r : kRows)
        if (r.id == id && r.height == height) {
            *rect = r.rect;
            return 0;
        }
    return -1;
}

int16_t QelZTiffExifBrevanite::GetSensorSize(QelZVector2* size) const {
    if (!size) return -1;
    QelZRect valid;
    GetRawValidImageRect(&valid);
    const int64_t h = valid.Height(), w = valid.Width();
    double x = 0, y = 0;
    switch (GetCameraID()) {
        case 15:
        case 18:
            x = 7.43;
            y = h >= 3201 ? 5.58 : h >= 2801 ? 4.953 : 4.179;
            break;
        case 16:
            x = 6.32;
            y = h >= 2701 ? 4.64 : h >= 2401 ? 4.213 : 2.994;
            break;
        case 17:
            if (w >= 3901) {
                x = 8.1;
                y = 4.556;
            } else if (w >= 3701) {
                x = 7.721;
                y = 5.14;
            } else {
                x = 7.427;
                y = 5.57;
            }
            break;
        case 22:
        case 23:
            x = 6.16;
            y = h >= 2673 ? 4.62 : h >= 2249 ? 4.11 : 3.47;
            break;
        default: return -1;
    }
    size->x = x;
    size->y = y;
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Defects and correction records

const QelZTiffExifTag* QelZTiffExifBrevanite::Undefined0(uint16_t id, int16_t* status) const {
    const QelZTiffExifIFD* ifd0 = GetConstIFDPtr(nullptr, 0);
    const QelZTiffExifTag* t = ifd0 ? ifd0->SearchConstTagPtr(id) : nullptr;
    if (!t) {
        QelZTiffExifTag scratch;
        *status = SearchTag(&scratch, 0, id);
        if (*status == 0) *status = -1;
        return nullptr;
    }
    if (t->m_FieldType != TD::TYPE_UNDEFINED || (t->GetValueBytes() > 0 && !t->GetValuePtr())) {
        *status = -1;
        return nullptr;
    }
    *status = 0;
    return t;
}

int16_t QelZTiffExifBrevanite::GetPixelDefects(QelZPixelDefects* defects) const {
    int16_t st = 0;
    const QelZTiffExifTag* t = Undefined0(kDefectPixels, &st);
    if (!t) return st;
    const int32_t bytes = t->GetValueBytes();
    if (!defects || bytes <= 2) return 0;
    const uint8_t* b = t->GetValuePtr();
    const uint8_t big = IsIndeanBig();
    const int64_t n = Cnv_ShortToINT16U(b, big);
    const int32_t width = GetRawImageWidth(), height = GetRawImageHeight();
    // The list counts: a count that disagrees with the bytes is not used.
    if (2 + 4 * n != bytes || width <= 0 || height <= 0) return 0;
    if (defects->BeginRegistration(width, height, int32_t(n)) != 0) return 0;
    for (int64_t i = 0; i < n; ++i)
        defects->SetDefectPoint(Cnv_ShortToINT16U(b + 2 + 4 * i, big), Cnv_ShortToINT16U(b + 4 + 4 * i, big));
    defects->EndRegistration();
    return 0;
}

int16_t QelZTiffExifBrevanite::GetCorrectionInfo(_CORRECTION_INFO* info) const {
    int16_t st = 0;
    const QelZTiffExifTag* t = Undefined0(kImageCorrection, &st);
    if (!t) return st;
    if (!info || t->GetValueBytes() != 32) return -1;
    const uint8_t* b = t->GetValuePtr();
    const uint8_t big = IsIndeanBig();
    auto w = [&](int at) { return Cnv_ShortToINT16U(b + at, big); };
    _CORRECTION_INFO r;
    r.f1 = w(24);
    r.f2 = w(10);
    r.f3 = w(16);
    r.f4 = w(8);
    r.f5 = w(22);
    r.enable = b[14];
    r.f7 = w(2);
    r.f8 = w(28);
    r.f9 = w(0);
    r.f10 = w(30);
    *info = r;
    return 0;
}

int16_t QelZTiffExifBrevanite::GetAbberationInfo(_ABERRATION_INFO* info) const {
    int16_t st = 0;
    const QelZTiffExifTag* t = Undefined0(kAbberationCorrection, &st);
    if (!t) return st;
    if (!info || t->GetValueBytes() != 64) return -1;
    const uint8_t* b = t->GetValuePtr();
    const uint8_t big = IsIndeanBig();
    auto w = [&](int at) { return Cnv_ShortToINT16U(b + at, big); };
    _ABERRATION_INFO r;
    r.f1 = w(34);
    r.f2 = w(32);
    r.f3 = w(8);
    r.f4 = w(22);
    r.f5 = w(24);
    r.f6 = w(46);
    r.f7 = w(16);
    r.f8 = w(52);
    r.f9 = w(54);
    r.f10 = w(20);
    r.f11 = w(40);
    r.f12 = w(58);
    r.enable = b[29];
    r.f14 = w(2);
    r.f15 = w(60);
    r.f16 = w(0);
    r.f17 = w(62);
    *info = r;
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Byte map

int64_t QelZTiffExifBrevanite::PackedRawBytes(int32_t width, int32_t height) {
    if (width <= 0 || height <= 0) return 0;
    const int64_t bytes = int64_t(height) * ((int64_t(width) + 13) / 14) * 16;
    return (bytes + 16383) / 16384 * 16384;
}

int16_t QelZTiffExifBrevanite::MakeDumpMapping(QelZMapAnalize* map) const {
    const int16_t st = QelZTiffExifWithMakerNote::MakeDumpMapping(map);
    if (st != 0 || !map || GetPackedDetail() != 4) return st;
    QelZBuffer<uint32_t> counts, offsets;
    if (GetStripByteCounts(&counts, 0) == 0 && GetStripOffsets(&offsets, 0) == 0 && counts.GetCount() >= 1 &&
        counts.GetCount() == offsets.GetCount()) {
        for (int32_t i = 0; i < counts.GetCount(); ++i)
            if (offsets[i] <= uint32_t(INT32_MAX) && counts[i] <= uint32_t(INT32_MAX))
                map->DelMap(int32_t(offsets[i]), int32_t(counts[i]));
    }
    QelZBuffer<uint32_t> packed;
    if (GetStripOffsets2(&packed) == 0 && packed.GetCount() >= 1) {
        const int64_t length = PackedRawBytes(GetRawImageWidth(), GetRawImageHeight());
        if (length > 0 && length <= INT32_MAX && packed[0] <= uint32_t(INT32_MAX))
            map->AddMap(int32_t(packed[0]), int32_t(length), "IFD0 Image Strip=1/1\n");
    }
    return st;
}
