#include "qelz/makernote/QelZTiffExifSonyARW.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <new>

#include "qelz/exif/QelZTiffExifTagStringTbl.h"
#include "qelz/geometry/QelZMapAnalize.h"
#include "qelz/io/QelZStorageMemBrowse.h"
#include "qelz/makernote/QelZMakerNoteStream.h"
#include "qelz/runtime/QelZString.h"

using TD = QelZTiffExifTypeDefine;
using namespace qelz_makernote;

namespace {

const TD::_TAG_STRING_TBL s_TagStringTbl[] = {
    {0xB027, "LensCode"},          {0xB028, "SubMakerNoteOffset"}, {0x7010, "ToneTable#1"},
    {0x7011, "ToneTable#2"},       {0x7000, "RawFormat"},          {0xB000, "ARW Version"},
    {0xB001, "Model ID"},          {0xB02A, "LensInfo"},           {0xB021, "ColorTemp"},
    {0xB022, "CC Correction"},     {0xB023, "SceneSelection"},     {0xB024, "ZoneSwitch"},
    {0xB025, "D-RangeOptimizer"},  {0xB026, "ShakeCorrection"},    {0xB029, "CreativeStyle"},
    {0x0100, "SceanSelectMode"},   {0x0101, "ColorMOde"},          {0x0102, "QualityMode"},
    {0x0104, "FlashCompensation"}, {0x0105, "ConverterType"},      {0x010A, "ZoneSetting"},
    {0x010B, "ColorTempSetting"},  {0x010C, "LensCode"},           {0x0111, "CC CorrectionValue"},
    {0x0113, "BlurCorrectionValue"}, {0, ""},
};

const TD::_TAG_STRING_TBL s_SubMakerNoteTagStringTbl[] = {
    {0x0088, "RawLength"},          {0x0089, "RawLength"},         {0x0100, "SceanSelectMode"},
    {0x0101, "ColorMOde"},          {0x0102, "QualityMode"},       {0x0104, "FlashCompensation"},
    {0x0105, "ConverterType"},      {0x010A, "ZoneSetting"},       {0x010B, "ColorTempSetting"},
    {0x010C, "LensCode"},           {0x0111, "CC CorrectionValue"}, {0x0113, "BlurCorrectionValue"},
    {0x7250, "MinoltaMakerNote"},   {0x7241, "SubImageCtrlIFD"},   {0xD001, "SubImageIFD"},
    {0x7200, "DataOffset"},         {0x7201, "DataLength"},        {0x7221, "DataDecryptKey"},
    {0, ""},
};

const TD::_TAG_STRING_TBL s_TagStringTbl4SonyCipheredIFD[] = {
    {0x7313, "WhiteBalance"},  {0x7820, "WB Fine(5500K)"},  {0x7821, "WB Cloudy"},
    {0x7822, "WB Tangustin"},  {0x7823, "WB Flash"},        {0x7824, "WB 4500K"},
    {0x7825, "WB Shady(7500K)"}, {0x7826, "WB Fluoresent"}, {0x7827, "WB Unknown1"},
    {0x7828, "WB Unknown2"},   {0x7829, "WB Unknown3"},     {0x782A, "WB 8500K"},
    {0x782B, "WB 6000K"},      {0x782C, "WB Unknown4"},     {0x782D, "WB 2500K"},
    {0, ""},
};

const TD::_TAG_STRING_TBL s_TagStringTbl4NormalIFD[] = {
    {0x7010, "ToneTable#1"}, {0x7011, "ToneTable#2"}, {0x7000, "RawFormat"}, {0, ""},
};

struct LensRow {
    int32_t key;
    const char* name;
};

const LensRow s_LensTbl[] = {
    {0, "28-85mm F3.5-4.5"}, {1, "80-200mm F2.8"}, {2, "28-70mm F2.8"}, {3, "28-80mm F4-5.6"},
    {5, "35-70mm F3.5-4.5"}, {6, "24-85mm F3.5-4.5"}, {7, "100-300mm F4.5-5.6"},
    {8, "70-210mm F4.5-5.6"}, {9, "MACRO 50mm F3.5"}, {10, "28-105mm F3.5-4.5"}, {11, "300mm F4"},
    {12, "SOFTFOCUS 100mm F2.8"}, {13, "75-300mm F4.5-5.6"}, {14, "100-400mm F4.5-6.7"},
    {15, "400mm F4.5"}, {16, "17-35mm F3.5"}, {17, "20-35mm F3.5-4.5"}, {18, "28-80mm F3.5-5.6"},
    {19, "35mm F1.4"}, {20, "135mm F2.8[T4.5] STF"}, {22, "35-80mm F4-5.6"}, {23, "MACRO 200mm F4"},
    {24, "24-105mm F3.5-4.5"}, {25, "100-300mm F4.5-5.6"}, {27, "85mm F1.4"}, {28, "100mm F2.8 Macro"},
    {29, "75-300mm F4.5-5.6"}, {30, "28-80mm F3.5-5.6"}, {31, "50mm F2.8 Macro"}, {32, "300mm F2.8G"},
    {33, "70-200mm F2.8G"}, {35, "85mm F1.4L"}, {36, "28-100mm F3.5-5.6"}, {38, "17-35mm F2.8-4"},
    {39, "28-75mm F2.8"}, {40, "DT 18-70mm F3.5-5.6"}, {41, "DT 11-18mm F4.5-5.6"},
    {42, "DT 18-200mm F3.5-6.3"}, {43, "35mm F1.4G"}, {44, "50mm F1.4"}, {45, "Planar T* 85mm F1.4 ZA"},
    {46, "Vario-Sonnar T* DT 16-80mm F3.5-4.5 ZA"}, {47, "Sonnar T* 135mm F1.8 ZA"},
    {48, "Vario-Sonnar T* 24-70mm F2.8 ZA SSM"}, {49, "DT 55-200mm F4-5.6"}, {51, "DT 16-105mm F3.5-5.6"},
    {25500, "50mm F1.7"}, {25510, "35-70mm F4"}, {25520, "28-85mm F3.5-4.5"}, {25530, "28-135mm F4-4.5"},
    {25540, "35-105mm F3.5-4.5"}, {25550, "70-210mm F4"}, {25560, "135mm F2.8"}, {25570, "28mm F2.8"},
    {25580, "24-50mm F4"}, {25600, "100-200mm F4.5"}, {25610, "75-300mm F4.5-5.6"}, {25620, "50mm F1.4"},
    {25630, "300mm F2.8"}, {25640, "MACRO 50mm F2.8"}, {25650, "600mm F4"}, {25660, "24mm F2.8"},
    {25720, "500mm F8 Reflex"}, {25780, "16mm F2.8 Fisheye"}, {25790, "20mm F2.8"},
    {25810, "MACRO 100mm F2.8"}, {25850, "35-105mm F3.5-4.5"}, {25880, "70-210mm F3.5-4.5"},
    {25890, "80-200mm F2.8"}, {25910, "35mm F1.4"}, {25920, "85mm F1.4"}, {25930, "200mm F2.8"},
    {25940, "MACRO 3X-1X F1.7-2.8"}, {25960, "28mm F2"}, {25970, "35mm F2"}, {25980, "100mm F2"},
    {26040, "80-200mm F4.5-5.6"}, {26050, "35-80mm F4-5.6"}, {26060, "100-300mm F4.5-5.6"},
    {26070, "35-80mm F4-5.6"}, {26080, "300mm F2.8"}, {26090, "600mm F4"}, {26120, "200mm F2.8"},
    {26130, "50mm F1.7"}, {26150, "28-105mm F3.5-4.5"}, {26160, "35-200mm F4.5-5.6"},
    {26180, "28-80mm F4-5.6"}, {26190, "80-200mm F4.5-5.6"}, {26210, "100-300mm F4.5-5.6"},
    {26240, "35-80mm F4-5.6"}, {26290, "85mm F1.4"}, {26320, "24-50mm F4"}, {26380, "MACRO 50mm F2.8"},
    {26390, "MACRO 100mm F2.8"}, {26410, "20mm F2.8"}, {26420, "24mm F2.8"},
};
static_assert(sizeof s_LensTbl / sizeof s_LensTbl[0] == 96, "the lens table has 96 rows");

// Directories named by one list of offsets (SubIFDs, sub-images): far more than any camera
// writes, and few enough that a hostile list cannot make a read take forever.
constexpr int32_t kMaxListedDirectories = 1024;

// The built-in keystream: the scheme is not available here.
int16_t NoKeystream(uint32_t, uint32_t*, int32_t) { return -1; }

std::atomic<QelZTiffExifSonyARW::CipherKeystreamFunc> g_Keystream{&NoKeystream};

const uint8_t kMRI[4] = {0x00, 'M', 'R', 'I'};
const uint8_t kPRD[4] = {0x00, 'P', 'R', 'D'};
const uint8_t kWBG[4] = {0x00, 'W', 'B', 'G'};
const uint8_t kRIF[4] = {0x00, 'R', 'I', 'F'};


// The four BCD digits of two bytes.
int32_t Bcd4(uint8_t hi, uint8_t lo) {
    return (hi >> 4) * 1000 + (hi & 15) * 100 + (lo >> 4) * 10 + (lo & 15);
}

}  // namespace

void QelZTiffExifSonyARW::SetCipherKeystreamProvider(CipherKeystreamFunc provider) {
    g_Keystream.store(provider ? provider : &NoKeystream);
}

const TD::_TAG_STRING_TBL* QelZTiffExifSonyARW::GetTagStringTbl() noexcept { return s_TagStringTbl; }

// ---------------------------------------------------------------------------------------------
// Construction

QelZTiffExifSonyARW::QelZTiffExifSonyARW() { InitInternal(); }

QelZTiffExifSonyARW::QelZTiffExifSonyARW(const QelZTiffExif& plain) : QelZTiffExifWithMakerNote(plain) {
    InitInternal();
}

QelZTiffExifSonyARW::QelZTiffExifSonyARW(const QelZTiffExifSonyARW& src) : QelZTiffExifWithMakerNote(src) {
    CopyMembers(src);
}

QelZTiffExifSonyARW::~QelZTiffExifSonyARW() = default;

void QelZTiffExifSonyARW::InitInternal() {
    m_pMakerNoteTagDumpStringTbl = s_TagStringTbl;
    m_pTagDumpStringTbl = s_TagStringTbl4NormalIFD;
    m_bReadSubIFD = false;
    m_nCameraID = -1;
    m_nMinoltaOffset = -1;
    m_nMinoltaExtent = -1;
    m_bMinoltaLayout = false;
    m_nCipherOffset = -1;
    m_nCipherLength = -1;
    m_nCipherKey = 0;
}

void QelZTiffExifSonyARW::CopyMembers(const QelZTiffExifSonyARW& src) {
    m_SubMakerNoteIFD = src.m_SubMakerNoteIFD;
    m_PRD = src.m_PRD;
    m_WBG = src.m_WBG;
    m_RIF = src.m_RIF;
    m_nCameraID = src.m_nCameraID;
    m_nMinoltaOffset = src.m_nMinoltaOffset;
    m_nMinoltaExtent = src.m_nMinoltaExtent;
    m_SubImageCtrlIFD = src.m_SubImageCtrlIFD;
    m_SubImageIFDs = src.m_SubImageIFDs;
    m_bMinoltaLayout = src.m_bMinoltaLayout;
    m_nCipherOffset = src.m_nCipherOffset;
    m_nCipherLength = src.m_nCipherLength;
    m_nCipherKey = src.m_nCipherKey;
    m_CipheredIFD = src.m_CipheredIFD;
}

QelZTiffExifSonyARW& QelZTiffExifSonyARW::operator=(const QelZTiffExifSonyARW& src) {
    if (this == &src) return *this;
    QelZTiffExifWithMakerNote::operator=(src);
    CopyMembers(src);
    return *this;
}

QelZTiffExif* QelZTiffExifSonyARW::Dup() const {
    try {
        return new QelZTiffExifSonyARW(*this);
    } catch (...) {
        return nullptr;
    }
}

int32_t QelZTiffExifSonyARW::GetObjectType() const { return 121; }

// ---------------------------------------------------------------------------------------------
// Hooks

int32_t QelZTiffExifSonyARW::GetMakerNoteHeaderBytesStatic(const QelZTiffExif* model) {
    if (!model) return 0;
    QelZTiffExifTag note;
    if (model->SearchExifTag(&note, 0, kMakerNoteTagID, nullptr) != 0) return 0;
    if (!note.IsBound() || note.GetValueBytes() < 8) return 0;
    return std::memcmp(note.GetValuePtr(), "SONY DSC", 8) == 0 ? kNoteHeaderBytes : 0;
}

int32_t QelZTiffExifSonyARW::JudgeMakerNoteHeaderStatic(const void* bytes, int32_t length,
                                                        const QelZTiffExif* model) {
    if (model) return GetMakerNoteHeaderBytesStatic(model);
    if (!bytes || length <= 7) return 0;
    return std::memcmp(bytes, "SONY DSC", 8) == 0 ? kNoteHeaderBytes : 0;
}

int32_t QelZTiffExifSonyARW::JudgeMakerNoteHeader(const void*, int32_t) {
    return GetMakerNoteHeaderBytesStatic(this);
}

int32_t QelZTiffExifSonyARW::GetMakerNoteHeaderBytes() const { return GetMakerNoteHeaderBytesStatic(this); }

int16_t QelZTiffExifSonyARW::MakeMakerNoteHeader(void* out) const {
    if (GetMakerNoteHeaderBytes() == 0) return 0;
    if (!out) return -1;
    std::memcpy(out, "SONY DSC \0\0\0", kNoteHeaderBytes);
    return 0;
}

int16_t QelZTiffExifSonyARW::SetMakerNoteTagDumpStringTbl(const TD::_TAG_STRING_TBL* table) {
    m_pMakerNoteTagDumpStringTbl = table ? table : s_TagStringTbl;
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Checks

int16_t QelZTiffExifSonyARW::PreCheckARW(const QelZBuffer<uint8_t>& head) {
    const int32_t n = head.GetCount();
    const uint8_t* b = head.GetData();
    if (n < kPreCheckBytes || !b) return -1;
    if (!BytesAt(b, n, 0, "II*\0", 4)) return -1;
    bool sony = false, model = false;
    for (int32_t at = 2; at <= 505; ++at) {
        if (BytesAt(b, n, at, "SONY", 4))
            sony = true;
        else if (BytesAt(b, n, at, "DSLR-A", 6))
            model = true;
        if (sony && model) return 0;
    }
    return -1;
}

int16_t QelZTiffExifSonyARW::IsValidARW(QelZStorage* s, int32_t* validLength) {
    if (!s) return -1;
    const int32_t p = QelZStorageTools::TellStorage(s);
    if (p < 0) return -1;
    int16_t st = Read(s);
    if (st != 0) return st;
    const int32_t w = GetRawImageWidth(), h = GetRawImageHeight();
    if (w <= 0 || h <= 0) return -1;
    st = SearchMakerNoteTag(nullptr, 0xB020);
    if (st != 0) return st;
    const int32_t offset = GetRawOffset(), length = GetRawLength();
    if (offset <= 0 || length <= 0) return -1;
    int64_t end = int64_t(offset) + length;
    if (end > INT32_MAX) return -1;
    st = ReadLastByte(s, p, end);
    if (st != 0) return st;
    if (validLength) *validLength = int32_t(end);
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Reading

int16_t QelZTiffExifSonyARW::Read(QelZStorage* s) {
    int16_t st = QelZTiffExifWithMakerNote::Read(s);
    if (st != 0) return st;

    QelZString model;
    if (GetModel(&model, 0) == 0 && model == "DSLR-A100") {
        QelZTiffExifTag version;
        st = SearchMakerNoteTag(&version, 0xB000);
        if (st != 0) return st;
        if (version.m_FieldType != TD::TYPE_BYTE || version.m_nCount != 4 || version.GetValueBytes() != 4)
            return -1;
        if (version.GetValuePtr()[0] == 2) m_bMinoltaLayout = true;
    }

    if (m_bMinoltaLayout) {
        ReadMinoltaLayout(s);
        return 0;
    }
    int32_t minoltaAt = -1;
    ReadStandardLayout(s, &minoltaAt);
    return RebuildSubIFDs(s);
}

int16_t QelZTiffExifSonyARW::ReadMinoltaLayout(QelZStorage* s) {
    const int64_t header = GetTiffHeaderOffset();
    const uint8_t big = m_bMakerNoteIndeanBig ? 1 : 0;
    int32_t sub = 0;
    if (SearchMakerNoteSingleValue(&sub, 0, 0xB028) == 0) {
        int16_t st = SeekChecked(s, header + uint32_t(sub));
        if (st == 0) st = m_SubMakerNoteIFD.Read(s, big, int32_t(header), 0, 0, 1, QelZTiffExifIFD::kNoSizeLimit);
        if (st != 0) {
            m_SubMakerNoteIFD.DeleteTagAll();
            return st;
        }
    }
    if (GetIFDCount() < 2) return -1;
    const int32_t o = GetJpegInterchangeFormat(1);
    const int32_t n = GetJpegInterchangeFormatLength(1);
    if (o <= 0 || n <= 0 || o == int32_t(0x80000000) || n == int32_t(0x80000000)) return -1;

    // The preview may lie up to three 64 KiB steps past where IFD 1 says.
    int64_t position = int64_t(o) + 3 * 65536;
    for (int k = 0; k < 3; ++k) {
        const int64_t at = int64_t(o) + int64_t(k) * 65536;
        uint8_t soi[2];
        int16_t st = SeekChecked(s, at);
        if (st == 0) st = QelZStorageTools::ReadStorage(s, soi, 2);
        if (st != 0) return st;
        if (soi[0] == 0xFF && soi[1] == 0xD8) {
            position = at;
            break;
        }
    }
    if (position > INT32_MAX) return -1;
    if (position != o) {
        QelZTiffExifTag tag;
        if (tag.SetLONG(513, uint32_t(position)) != 0 || InsertOrReplaceTag(tag, 1) != 0) return -1;
    }
    ReadMinoltaBlock(s, position + n);
    return 0;
}

void QelZTiffExifSonyARW::ReadStandardLayout(QelZStorage* s, int32_t* minoltaBlockAt) {
    const uint8_t big = m_bMakerNoteIndeanBig ? 1 : 0;
    const int32_t header = int32_t(GetTiffHeaderOffset());
    QelZTiffExifTag tag;
    if (SearchTag(&tag, 0, 0xC634, nullptr) != 0 || tag.m_FieldType != TD::TYPE_BYTE || tag.m_nCount != 4 ||
        tag.GetValueBytes() != 4)
        return;
    const uint32_t at = Word32(tag.GetValuePtr(), false);
    if (SeekChecked(s, at) != 0 ||
        m_SubMakerNoteIFD.Read(s, big, header, 0, 0, 0, QelZTiffExifIFD::kNoSizeLimit) != 0) {
        m_SubMakerNoteIFD.DeleteTagAll();
        return;
    }

    if (m_SubMakerNoteIFD.SearchTag(&tag, 0x7250) == 0) *minoltaBlockAt = tag.m_nValueOffset;

    int32_t v = 0;
    if (m_SubMakerNoteIFD.SearchSingleValue(&v, 0x7241) == 0 && v >= 0 && SeekChecked(s, v) == 0 &&
        m_SubImageCtrlIFD.Read(s, big, v, 0, 0, 1, QelZTiffExifIFD::kNoSizeLimit) == 0) {
        QelZBuffer<uint32_t> offsets;
        if (m_SubImageCtrlIFD.SearchTag(&tag, 0xD001) == 0 && tag.m_FieldType == TD::TYPE_LONG &&
            tag.GetLONG(&offsets) == 0) {
            for (int32_t i = 0; i < offsets.GetCount() && i < kMaxListedDirectories; ++i) {
                const int64_t d = int64_t(v) + offsets.GetData()[i];
                if (d > INT32_MAX || SeekChecked(s, d) != 0) continue;
                m_SubImageIFDs.emplace_back();
                m_SubImageIFDs.back().Read(s, big, int32_t(d), 0, 0, 0, QelZTiffExifIFD::kNoSizeLimit);
            }
        }
    } else {
        m_SubImageCtrlIFD.DeleteTagAll();
    }

    ReadCipheredIFD(s);
    if (*minoltaBlockAt >= 0) ReadMinoltaBlock(s, *minoltaBlockAt);
}

void QelZTiffExifSonyARW::ReadCipheredIFD(QelZStorage* s) {
    int32_t offset = 0, length = 0;
    if (m_SubMakerNoteIFD.SearchSingleValue(&offset, 0x7200) == 0) m_nCipherOffset = offset;
    if (m_SubMakerNoteIFD.SearchSingleValue(&length, 0x7201) == 0) m_nCipherLength = length;
    QelZTiffExifTag key;
    if (m_SubMakerNoteIFD.SearchTag(&key, 0x7221) != 0 || key.m_FieldType != TD::TYPE_UNDEFINED ||
        key.GetValueBytes() != 4 || key.m_nCount != 4)
        return;
    m_nCipherKey = Word32(key.GetValuePtr(), false);
    if (m_nCipherOffset <= 0 || m_nCipherLength <= 0 || (m_nCipherLength & 3) != 0) return;
    // The block must lie in the stream before anything is allocated for it.
    const int64_t streamLength = StreamLength(s);
    if (streamLength >= 0 && int64_t(m_nCipherOffset) + m_nCipherLength > streamLength) return;

    QelZBuffer<uint8_t> block;
    QelZBuffer<uint32_t> words;
    const int32_t count = m_nCipherLength / 4;
    if (!block.New(m_nCipherLength) || !words.New(count)) return;
    if (SeekChecked(s, m_nCipherOffset) != 0 ||
        QelZStorageTools::ReadStorage(s, block.GetData(), m_nCipherLength) != 0)
        return;
    if (g_Keystream.load()(m_nCipherKey, words.GetData(), count) != 0) return;
    uint8_t* b = block.GetData();
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t w = Word32(b + 4 * i, false) ^ words.GetData()[i];
        b[4 * i] = uint8_t(w);
        b[4 * i + 1] = uint8_t(w >> 8);
        b[4 * i + 2] = uint8_t(w >> 16);
        b[4 * i + 3] = uint8_t(w >> 24);
    }
    QelZStorageMemBrowse mem(b, uint32_t(m_nCipherLength));
    if (m_CipheredIFD.Read(&mem, m_bMakerNoteIndeanBig ? 1 : 0, 0, 1, -m_nCipherOffset, 1,
                           QelZTiffExifIFD::kNoSizeLimit) != 0)
        m_CipheredIFD.DeleteTagAll();
}

void QelZTiffExifSonyARW::ReadMinoltaBlock(QelZStorage* s, int64_t at) {
    uint8_t head[8];
    if (at > INT32_MAX || SeekChecked(s, at) != 0 || QelZStorageTools::ReadStorage(s, head, 4) != 0) return;
    if (std::memcmp(head, kMRI, 4) != 0) return;
    if (QelZStorageTools::ReadStorage(s, head + 4, 4) != 0) return;
    const uint32_t bodyLength = Word32(head + 4, false);
    const int64_t streamLength = StreamLength(s);
    m_nMinoltaOffset = int32_t(at);
    m_nMinoltaExtent = bodyLength > uint32_t(INT32_MAX - 8) ? -1 : int32_t(bodyLength + 8);
    int64_t consumed = 0;
    while (consumed + 8 <= int64_t(bodyLength)) {
        uint8_t sub[8];
        if (QelZStorageTools::ReadStorage(s, sub, 8) != 0) return;
        consumed += 8;
        const uint32_t n = Word32(sub + 4, false);
        if (int64_t(n) > int64_t(bodyLength) - consumed) return;
        QelZBuffer<uint8_t>* target = nullptr;
        if (std::memcmp(sub, kPRD, 4) == 0)
            target = &m_PRD;
        else if (std::memcmp(sub, kWBG, 4) == 0)
            target = &m_WBG;
        else if (std::memcmp(sub, kRIF, 4) == 0)
            target = &m_RIF;
        else
            return;
        // The data must be in the stream before the buffer is sized by it.
        const int32_t here = QelZStorageTools::TellStorage(s);
        if (here < 0 || (streamLength >= 0 && int64_t(here) + n > streamLength)) return;
        if (int64_t(n) + 4 > INT32_MAX || !target->New(int32_t(n + 4))) return;
        std::memcpy(target->GetData(), sub + 4, 4);
        if (n > 0 && QelZStorageTools::ReadStorage(s, target->GetData() + 4, int32_t(n)) != 0) {
            target->DeleteFunc();
            return;
        }
        consumed += n;
    }
}

int16_t QelZTiffExifSonyARW::RebuildSubIFDs(QelZStorage* s) {
    DeleteSubIFDAll();
    const uint8_t big = IsIndeanBig();
    const int64_t header = GetTiffHeaderOffset();
    for (int32_t i = 0; i < GetIFDCount(); ++i) {
        QelZTiffExifTag tag;
        QelZBuffer<uint32_t> offsets;
        if (SearchTag(&tag, i, 330, nullptr) != 0 || tag.GetLONG(&offsets) != 0) continue;
        for (int32_t k = 0; k < offsets.GetCount(); ++k) {
            if (GetSubIFDCount() >= kMaxListedDirectories) return -1;
            int16_t st = SeekChecked(s, header + offsets.GetData()[k]);
            if (st != 0) return st;
            QelZTiffExifIFD ifd;
            SetNoBindInformation(&ifd, GetSubIFDCount(), IFD_TYPE_SUB);
            st = ifd.Read(s, big, int32_t(header), 1, 0, 1, QelZTiffExifIFD::kNoSizeLimit);
            if (st != 0) return st;
            st = InsertSubIFD(ifd, -1);
            if (st != 0) return st;
        }
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Camera id, raw type, colour address

int32_t QelZTiffExifSonyARW::GetCameraID() const {
    if (m_nCameraID != -1) return m_nCameraID;
    int32_t id = -2;
    QelZTiffExifTag tag;
    if (SearchMakerNoteTag(&tag, 0xB001) != 0) {
        QelZString model;
        id = (GetModel(&model, 0) == 0 && model == "DSLR-A100") ? 0 : -2;
    } else {
        int32_t v = 0;
        if (SearchMakerNoteSingleValue(&v, 0, 0xB001) == 0) {
            static const int32_t kIds[][2] = {{256, 0}, {257, 5}, {258, 1},  {259, 2},  {260, 4},
                                              {261, 3}, {262, 6}, {263, 9},  {264, 8},  {265, 7},
                                              {269, 10}, {270, 11}, {273, 13}, {274, 12}};
            for (const auto& row : kIds)
                if (row[0] == v) id = row[1];
        }
    }
    m_nCameraID = id;
    return id;
}

int32_t QelZTiffExifSonyARW::GetRawType() const {
    if (GetCameraID() == 0 && m_bMinoltaLayout) return 0;
    int32_t v = 0;
    if (GetSubIFDCount() < 1 || SearchSubSingleValue(&v, 0, 0x7000) != 0) return -1;
    switch (v) {
        case 0: return 3;
        case 1: return 1;
        case 2: return 2;
        case 3: return 0;
        default: return -2;
    }
}

int16_t QelZTiffExifSonyARW::GetColorAddress(int32_t* address) const {
    if (!address) return -1;
    *address = (GetCameraID() == 0 && !m_bMinoltaLayout) ? 1 : 0;
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Getters

uint16_t QelZTiffExifSonyARW::GetSubMakerNoteTagCount() const { return m_SubMakerNoteIFD.GetTagCount(); }

int16_t QelZTiffExifSonyARW::GetSubMakerNoteTag(QelZTiffExifTag* out, int32_t index) const {
    return m_SubMakerNoteIFD.GetTag(out, index);
}

int16_t QelZTiffExifSonyARW::SearchSubMakerNoteTag(QelZTiffExifTag* out, uint16_t number) const {
    return m_SubMakerNoteIFD.SearchTag(out, number);
}

int16_t QelZTiffExifSonyARW::SearchSubMakerNoteSingleValue(int32_t* value, int32_t index, uint16_t number) const {
    if (index != 0) return -1;
    QelZTiffExifTag tag;
    const int16_t st = m_SubMakerNoteIFD.SearchTag(&tag, number);
    if (st != 0) return st;
    int32_t v = 0;
    if (tag.GetSingleValue(&v, 0) != 0) return -1;
    if (value) *value = v;
    return 0;
}

int16_t QelZTiffExifSonyARW::SearchSonyCipheredIFDTag(QelZTiffExifTag* out, uint16_t number) const {
    return m_CipheredIFD.SearchTag(out, number);
}

const QelZTiffExifIFD* QelZTiffExifSonyARW::GetSubImageIFD(int32_t i) const noexcept {
    return i >= 0 && i < GetSubImageCount() ? &m_SubImageIFDs[size_t(i)] : nullptr;
}

int32_t QelZTiffExifSonyARW::GetRawImageWidth() const {
    if (m_PRD.GetCount() >= 4 + 12) return Word16(m_PRD.GetData() + 4 + 10, false);
    return GetSubImageWidth(0);
}

int32_t QelZTiffExifSonyARW::GetRawImageHeight() const {
    if (m_PRD.GetCount() >= 4 + 12) return Word16(m_PRD.GetData() + 4 + 8, false);
    return GetSubImageLength(0);
}

int32_t QelZTiffExifSonyARW::GetRawOffset() const {
    if (m_bMinoltaLayout) {
        int32_t v = 0;
        return SearchSingleValue(&v, 0, 330) == 0 ? v : -1;
    }
    QelZBuffer<uint32_t> offsets;
    if (GetSubIFDCount() < 1 || GetSubStripOffsets(&offsets, 0) != 0 || offsets.GetCount() < 1) return -1;
    return offsets.GetData()[0] > uint32_t(INT32_MAX) ? -1 : int32_t(offsets.GetData()[0]);
}

int32_t QelZTiffExifSonyARW::GetRawLength() const {
    if (m_bMinoltaLayout) {
        int32_t v = 0;
        return SearchSubMakerNoteSingleValue(&v, 0, 0x0040) == 0 ? v : -1;
    }
    QelZBuffer<uint32_t> counts;
    if (GetSubIFDCount() < 1 || GetSubStripByteCounts(&counts, 0) != 0 || counts.GetCount() < 1) return -1;
    return counts.GetData()[0] > uint32_t(INT32_MAX) ? -1 : int32_t(counts.GetData()[0]);
}

int16_t QelZTiffExifSonyARW::GetQualityMode(int32_t* mode) const {
    if (!mode) return -1;
    QelZTiffExifTag tag;
    QelZBuffer<uint32_t> v;
    if (SearchMakerNoteTag(&tag, 0x0102) != 0 || tag.m_FieldType != TD::TYPE_LONG || tag.GetLONG(&v) != 0 ||
        v.GetCount() < 1)
        return -1;
    *mode = int32_t(v.GetData()[0]);
    return 0;
}

int32_t QelZTiffExifSonyARW::GetColorSpace4Develop() const {
    int32_t v = 0;
    if (SearchExifSingleValue(&v, 0, 0xA001) != 0) return -1;
    if (v == 1) return 1;
    if (v == 0xFFFF) return 2;
    return -1;
}

int32_t QelZTiffExifSonyARW::GetRowsPerStrip(int32_t) const { return -1; }

int32_t QelZTiffExifSonyARW::GetThumbnailJpegOffset() const { return GetJpegInterchangeFormat(1); }

int32_t QelZTiffExifSonyARW::GetScreennailJpegOffset() const { return GetJpegInterchangeFormat(0); }

int16_t QelZTiffExifSonyARW::GetWhiteBalance(double* red, double* blue) const {
    if (!red || !blue) return -1;
    if (m_WBG.GetCount() >= 4 + 12) {
        const uint8_t* d = m_WBG.GetData() + 4;
        double c[4];
        for (int i = 0; i < 4; ++i) {
            const int16_t level = int16_t(Word16(d + 4 + 2 * i, false));
            c[i] = double(level) / std::ldexp(64.0, d[i]);
        }
        // A zero green level would give no ratio at all.
        if (c[1] == 0.0 || c[2] == 0.0) return -1;
        *red = c[0] / c[1];
        *blue = c[3] / c[2];
        return 0;
    }
    QelZTiffExifTag tag;
    QelZBuffer<int16_t> w;
    int32_t address = 0;
    if (m_CipheredIFD.SearchTag(&tag, 0x7313) != 0 || tag.GetSSHORT(&w) != 0 || w.GetCount() != 4 ||
        GetColorAddress(&address) != 0)
        return -1;
    const int16_t* v = w.GetData();
    int a = 0, b = 0, c = 0, d = 0;  // red = v[a] / v[b], blue = v[c] / v[d]
    switch (address) {
        case 0: a = 0, b = 1, c = 3, d = 2; break;
        case 1: a = 1, b = 0, c = 2, d = 3; break;
        case 2: a = 2, b = 3, c = 1, d = 0; break;
        case 3: a = 3, b = 2, c = 0, d = 1; break;
        default: return 0;
    }
    if (v[b] == 0 || v[d] == 0) return -1;
    *red = double(v[a]) / v[b];
    *blue = double(v[c]) / v[d];
    return 0;
}

int16_t QelZTiffExifSonyARW::GetToneTable(QelZBuffer<uint16_t>* table) const {
    if (!table) return -1;
    QelZTiffExifTag tag;
    QelZBuffer<uint16_t> first, second;
    if (GetSubIFDCount() < 1) return -1;
    int16_t st = SearchSubTag(&tag, 0, 0x7010, nullptr);
    if (st != 0) return st;
    st = tag.GetSHORT(&first);
    if (st != 0) return st;
    if (first.GetCount() != 4) return 0;
    st = SearchSubTag(&tag, 0, 0x7011, nullptr);
    if (st != 0) return st;
    st = tag.GetSHORT(&second);
    if (st != 0) return st;
    if (second.GetCount() != 4) return 0;
    if (!table->New(8)) return -1;
    for (int i = 0; i < 4; ++i) {
        table->GetData()[i] = first.GetData()[i];
        table->GetData()[4 + i] = second.GetData()[i];
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Lens names

int16_t QelZTiffExifSonyARW::GetLensName(int32_t id, QelZString* text) {
    if (id < 0) return -2;
    const int32_t key = id <= 255 ? id : id / 10 * 10;
    for (const LensRow& row : s_LensTbl) {
        if (row.key == key) {
            if (text) *text = row.name;
            return 0;
        }
    }
    return -1;
}

int16_t QelZTiffExifSonyARW::GetLensName(QelZString* text, uint8_t asId) const {
    int32_t id = 0;
    const int16_t st = SearchMakerNoteSingleValue(&id, 0, 0xB027);
    if (st != 0) return st;
    if (!text) return -1;
    if (asId) {
        text->Format("<SONY>LensID=%d", int(id));
        return 0;
    }
    if (GetLensName(id, text) == 0) return 0;

    // The lens specification: eight bytes of BCD focal lengths and apertures.
    QelZTiffExifTag tag;
    QelZBuffer<uint8_t> b;
    if (SearchMakerNoteTag(&tag, 0xB02A) != 0 || tag.GetBYTE(&b) != 0 || b.GetCount() != 8) return -1;
    const uint8_t* v = b.GetData();
    const int32_t shortEnd = Bcd4(v[1], v[2]);
    if (shortEnd == 0) return -1;
    const int32_t longEnd = Bcd4(v[3], v[4]);
    QelZString out, part;
    if (v[0] == 1) out = "DT ";
    if (longEnd != 0)
        part.Format("%d-%dmm", int(shortEnd), int(longEnd));
    else
        part.Format("%dmm", int(shortEnd));
    out += part;
    part.Format(" F%d", v[5] >> 4);
    out += part;
    if (v[5] & 15) {
        part.Format(".%d", v[5] & 15);
        out += part;
    }
    if (longEnd != 0 && v[6] != 0) {
        part.Format("-%d", v[6] >> 4);
        out += part;
        if (v[6] & 15) {
            part.Format(".%d", v[6] & 15);
            out += part;
        }
    }
    if (v[7] == 1) out += " SSM";
    *text = out;
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Dumps

int16_t QelZTiffExifSonyARW::Dump(DumpPutsFunc puts, void* context) const {
    const int16_t st = QelZTiffExifWithMakerNote::Dump(puts, context);
    if (st != 0) return st;
    const uint8_t big = m_bMakerNoteIndeanBig ? 1 : 0;
    QelZString line;
    QelZTiffExifTag tag;
    line.Format("SubMakerNote IFD [%s] (Tag Count = %d)\n", GetObjectTypeString(), int(m_SubMakerNoteIFD.GetTagCount()));
    DumpPuts(line, puts, context);
    for (int32_t i = 0; i < m_SubMakerNoteIFD.GetTagCount(); ++i) {
        if (m_SubMakerNoteIFD.GetTag(&tag, i) != 0) continue;
        tag.FormatStr(&line, s_SubMakerNoteTagStringTbl, big);
        DumpPuts(line, puts, context);
    }
    line.Format("SonyCiphered IFD [%s] (Tag Count = %d)\n", GetObjectTypeString(), int(m_CipheredIFD.GetTagCount()));
    DumpPuts(line, puts, context);
    for (int32_t i = 0; i < m_CipheredIFD.GetTagCount(); ++i) {
        if (m_CipheredIFD.GetTag(&tag, i) != 0) continue;
        tag.FormatStr(&line, s_TagStringTbl4SonyCipheredIFD, big);
        DumpPuts(line, puts, context);
    }
    return st;
}

int16_t QelZTiffExifSonyARW::MakeDumpMapping(QelZMapAnalize* map) const {
    const int16_t st = QelZTiffExifWithMakerNote::MakeDumpMapping(map);
    if (st != 0 || !map) return st;
    const uint8_t big = m_bMakerNoteIndeanBig ? 1 : 0;
    const int32_t header = int32_t(GetTiffHeaderOffset());
    if (m_SubMakerNoteIFD.GetTagCount() > 0)
        MakeDumpMappingIFD(map, &m_SubMakerNoteIFD, "SubMakerNote IFD", header, s_SubMakerNoteTagStringTbl, big);
    if (m_nMinoltaOffset > 0 && m_nMinoltaExtent > 0)
        map->AddMap(m_nMinoltaOffset, m_nMinoltaExtent, "MinoltaType MakerNote: MR/PRD/WBG/RIF\n");
    if (m_SubImageCtrlIFD.GetTagCount() > 0)
        MakeDumpMappingIFD(map, &m_SubImageCtrlIFD, "SubImageCtrl IFD", m_SubImageCtrlIFD.GetBaseOffset(),
                           s_SubMakerNoteTagStringTbl, big);
    for (size_t i = 0; i < m_SubImageIFDs.size(); ++i) {
        QelZString label;
        label.Format("SubImage IFD#%d", int(i));
        const QelZTiffExifIFD& ifd = m_SubImageIFDs[i];
        MakeDumpMappingIFD(map, &ifd, label, ifd.GetBaseOffset(), s_TagStringTbl4SonyCipheredIFD, big);
        MakeDumpMappingIFDImage(map, &ifd, label, ifd.GetBaseOffset());
    }
    if (m_nCipherOffset > 0 && m_nCipherLength > 0 && m_CipheredIFD.GetTagCount() > 0)
        MakeDumpMappingIFD(map, &m_CipheredIFD, "SonyCiphered IFD", m_nCipherOffset, s_SubMakerNoteTagStringTbl,
                           big);
    return st;
}
