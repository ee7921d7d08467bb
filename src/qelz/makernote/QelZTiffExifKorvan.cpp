#include "qelz/makernote/QelZTiffExifKorvan.h"

#include <strings.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "qelz/exif/QelZTiffExifDNG.h"
#include "qelz/exif/QelZTiffExifTagStringTbl.h"
#include "qelz/io/QelZMemoryStorage.h"
#include "qelz/makernote/QelZMakerNoteStream.h"
#include "qelz/rawcodec/QelZPixelDefects.h"

using TD = QelZTiffExifTypeDefine;
using namespace qelz_makernote;

namespace {

// Names of the note's tags; the last row both names tag 0 and ends the table.
const TD::_TAG_STRING_TBL kKorvanTagStringTbl[] = {
    {2, "EmbeddingImageXYSize"},
    {3, "EmbeddingImageCodeSize"},
    {4, "EmbeddingImageOffset"},
    {5, "KB ModelNUmber"},
    {8, "ImagQuality"},
    {9, "ImageResolution"},
    {10, "ColorMode"},
    {12, "StrobeSetting"},
    {13, "AF Setting"},
    {14, "AF Area"},
    {19, "FNumber"},
    {20, "ISO SpeedRatings"},
    {22, "ExposureBiasValue"},
    {23, "MeteringMode"},
    {24, "Bracket"},
    {25, "UserSet Light"},
    {31, "Saturation"},
    {32, "Contrast"},
    {33, "Sharpness"},
    {51, "ExposureSetting"},
    {52, "DriveSetting"},
    {53, "SensorSize"},
    {55, "ColorSpaceUserSelect"},
    {56, "RawValidImageTopLeft"},
    {57, "RawValidImageXYSize"},
    {58, "Gamma"},
    {59, "NoLevelCorrect"},
    {61, "DevelopGain"},
    {62, "EmbeddingImagePadding"},
    {63, "35mmLensInfo"},
    {64, "DevelopedGain SoftWare"},
    {79, "Completion Portrait"},
    {80, "Setting ColorTemp"},
    {81, "WB Shift"},
    {82, "CC Shift"},
    {83, "WBTARGET(Fine)"},
    {84, "WBTARGET(Shady)"},
    {85, "WBTARGET(Cloudy)"},
    {86, "WBTARGET(Tungsten)"},
    {87, "WBTARGET(FluorescentDayLight)"},
    {88, "WBTARGET(FluorescentDayTimeWhite)"},
    {89, "WBTARGET(FluorescentWhite)"},
    {90, "WBTARGET(Flash)"},
    {91, "SoftwareImageQualityMode"},
    {92, "VibrationInfo"},
    {103, "CameraHue"},
    {105, "D RangeExpansion"},
    {107, "WorldTimeInfo"},
    {108, "Key"},
    {109, "ContrastHilightCorrect"},
    {110, "ContrastShadowCorrect"},
    {111, "ContrastEnhanceSetting"},
    {112, "SuperSharpness"},
    {113, "Highsens NR"},
    {115, "FilterEffect"},
    {116, "TuneColor"},
    {121, "ShadowCorrect"},
    {123, "CrossProcess"},
    {126, "WhiteLevel"},
    {512, "OB Correct"},
    {513, "WB Gain"},
    {514, "NoiseLevel"},
    {515, "ColorMatrix for sRGB"},
    {516, "ColorMatrix for adobeRGB"},
    {525, "WB(Fine)"},
    {526, "WB(Shady)"},
    {527, "WB(Cloudy)"},
    {528, "WB(Tungsten)"},
    {529, "WB(FluorescentDayLight)"},
    {530, "WB(FluorescentDayTimeWhite)"},
    {531, "WB(FluorescentWhite)"},
    {532, "WB(Flash)"},
    {538, "Mode Parameter"},
    {539, "Color Matrix List"},
    {540, "sRGB to adobeRGB Factor"},
    {541, "Sensor to sRGB Factor"},
    {542, "WB(Analog)"},
    {544, "RAW CompTable"},
    {545, "ColortempGainTable"},
    {546, "WB Adjustment"},
    {547, "FineColorControl"},
    {554, "DigitalFilterHist"},
    {556, "PresetWBTargetList"},
    {557, "PresetWBGainList"},
    {558, "ArtistMovie"},
    {559, "CopyrightMovie"},
    {560, "SoftwareMovie"},
    {1023, "ZandrelPrivateData"},
    {1024, "PixelDefects(White)"},
    {1025, "PixelDefects(Black)"},
    {1026, "ToneTbl"},
    {1027, "ToneTbl(Vivid)"},
    {1028, "CompressToneTbl"},
    {1030, "ShadowCorrectFact"},
    {0, "MakerNoteVersion"},
};

// The body-model table: ascending camera model ids (multiples of ten); entry n is body n + 1.
// The built-in table is empty; SetKBModelTable installs one.
// The count is published after the ids, so a reader on another thread sees a whole table or the
// empty one.
int32_t g_ModelTable[QelZTiffExifKorvan::kModelTableSize];
std::atomic<int32_t> g_ModelTableCount{0};

bool IsMark(const uint8_t* b, uint8_t* big) {
    if (b[0] == 'I' && b[1] == 'I') {
        if (big) *big = 0;
        return true;
    }
    if (b[0] == 'M' && b[1] == 'M') {
        if (big) *big = 1;
        return true;
    }
    return false;
}

bool MakeIsKorvan(const QelZString& make) {
    const char* m = make;
    if (!m) return false;
    return strncasecmp(m, "KORVAN", 5) == 0 || strncasecmp(m, "ZANDREL", 6) == 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Construction

QelZTiffExifKorvan::QelZTiffExifKorvan()
    : m_ScreennailImageRect{0, 0, 0, 0}, m_ScreennailValidRect{0, 0, 0, 0} {
    m_pMakerNoteTagDumpStringTbl = kKorvanTagStringTbl;
}

QelZTiffExifKorvan::QelZTiffExifKorvan(const QelZTiffExif& plain)
    : QelZTiffExifWithMakerNote(plain),
      m_ScreennailImageRect{0, 0, 0, 0},
      m_ScreennailValidRect{0, 0, 0, 0} {
    m_pMakerNoteTagDumpStringTbl = kKorvanTagStringTbl;
}

QelZTiffExifKorvan::QelZTiffExifKorvan(const QelZTiffExifKorvan& src)
    : QelZTiffExifWithMakerNote(src),
      m_ScreennailJPEG(src.m_ScreennailJPEG),
      m_ScreennailImageRect(src.m_ScreennailImageRect),
      m_ScreennailValidRect(src.m_ScreennailValidRect) {}

QelZTiffExifKorvan::~QelZTiffExifKorvan() = default;

QelZTiffExifKorvan& QelZTiffExifKorvan::operator=(const QelZTiffExifKorvan& src) {
    if (this == &src) return *this;
    QelZTiffExifWithMakerNote::operator=(src);
    m_ScreennailJPEG = src.m_ScreennailJPEG;
    m_ScreennailImageRect = src.m_ScreennailImageRect;
    m_ScreennailValidRect = src.m_ScreennailValidRect;
    return *this;
}

QelZTiffExif* QelZTiffExifKorvan::Dup() const {
    try {
        return new QelZTiffExifKorvan(*this);
    } catch (...) {
        return nullptr;
    }
}

int32_t QelZTiffExifKorvan::GetObjectType() const { return kObjectType; }

const TD::_TAG_STRING_TBL* QelZTiffExifKorvan::GetOwnTagDumpStringTbl() { return kKorvanTagStringTbl; }

// ---------------------------------------------------------------------------------------------
// Hooks

int32_t QelZTiffExifKorvan::JudgeMakerNoteHeaderStatic(const void* bytes, int32_t length,
                                                       uint8_t* bigEndian) {
    const uint8_t* b = static_cast<const uint8_t*>(bytes);
    if (!b || length < 6) return -1;
    if (std::memcmp(b, "KRV\0", 4) == 0) return IsMark(b + 4, bigEndian) ? 6 : -1;
    if (length < 10) return -1;
    if (std::memcmp(b, "KORVAN \0", 8) == 0) return IsMark(b + 8, bigEndian) ? 10 : -1;
    if (std::memcmp(b, "ZANDREL\0", 8) != 0 && std::memcmp(b, "ZANAREL\0", 8) != 0) return -1;
    uint8_t big = 0;
    if (!IsMark(b + 8, &big)) return -1;
    if (bigEndian) *bigEndian = big;
    // The long form carries a TIFF-like marker and the version "0010"/"0100" in its own order.
    if (length >= 20) {
        const bool ii = std::memcmp(b + 8, "II*\0", 4) == 0 && std::memcmp(b + 16, "0010", 4) == 0;
        const bool mm = std::memcmp(b + 8, "MM\0*", 4) == 0 && std::memcmp(b + 16, "0100", 4) == 0;
        if (ii || mm) return 20;
    }
    return 10;
}

int32_t QelZTiffExifKorvan::JudgeMakerNoteHeader(const void* bytes, int32_t length) {
    return JudgeMakerNoteHeaderStatic(bytes, length, nullptr);
}

int32_t QelZTiffExifKorvan::GetMakerNoteHeaderBytes() const { return kHeaderBytes; }

int16_t QelZTiffExifKorvan::MakeMakerNoteHeader(void* out) const {
    if (!out) return -1;
    uint8_t* b = static_cast<uint8_t*>(out);
    std::memcpy(b, "KRV\0", 4);
    const char mark = IsIndeanBig() ? 'M' : 'I';
    b[4] = uint8_t(mark);
    b[5] = uint8_t(mark);
    return 0;
}

int32_t QelZTiffExifKorvan::GetMakerNoteDefineOrigin(int32_t tiffHeaderPos, int32_t) const {
    if (GetFileKind() == QelZPathSpecTypeDefine::FILEKIND_DNG) {
        const QelZTiffExifIFD* ifd0 = GetConstIFDPtr(nullptr, 0);
        const QelZTiffExifTag* t = ifd0 ? ifd0->SearchConstTagPtr(kDNGPrivateDataTagID) : nullptr;
        if (t) {
            const int64_t at = int64_t(uint32_t(t->m_nValueOffset)) + tiffHeaderPos;
            if (at <= INT32_MAX) return int32_t(at);
        }
    }
    return tiffHeaderPos;
}

uint8_t QelZTiffExifKorvan::IsMakerNoteIndeanBig() const { return m_bMakerNoteIndeanBig ? 1 : 0; }

int16_t QelZTiffExifKorvan::SetMakerNoteTagDumpStringTbl(const TD::_TAG_STRING_TBL* table) {
    m_pMakerNoteTagDumpStringTbl = table ? table : kKorvanTagStringTbl;
    return 0;
}

const TD::_TAG_STRING_TBL* QelZTiffExifKorvan::GetMakerNoteTagDumpStringTbl() const {
    return m_pMakerNoteTagDumpStringTbl;
}

// ---------------------------------------------------------------------------------------------
// Reading and checks

int16_t QelZTiffExifKorvan::PreCheckKVR(const QelZBuffer<uint8_t>& head) {
    const int32_t n = head.GetCount();
    const uint8_t* b = head.GetData();
    if (n < kPreCheckBytes || !b) return -1;
    if (b[0] != 'M' || b[1] != 'M') return -1;
    for (int32_t i = 2; i <= 493; ++i) {
        if (BytesAt(b, n, i, "KORVAN Corporation", 18) || BytesAt(b, n, i, "ZANDREL TRELVOS", 15) ||
            BytesAt(b, n, i, "KORVAN", 6))
            return 0;
    }
    return -1;
}

int16_t QelZTiffExifKorvan::IsValidKVR(QelZStorage* s, int32_t* validLength) {
    if (!s) return -1;
    const int32_t p0 = QelZStorageTools::TellStorage(s);
    if (p0 < 0) return -1;
    int16_t st = Read(s);
    if (st != 0) return st;
    QelZString make;
    if (GetMake(&make, 0) != 0 || !MakeIsKorvan(make)) return -1;
    int32_t a = 0, b = 0;
    if ((st = GetRawValidImageTopLeft(&a, &b)) != 0) return st;
    if ((st = GetRawValidImageXYSize(&a, &b)) != 0) return st;
    _KVR_KB_MODEL_NUMBER model = KVR_BODY_NONE;
    if ((st = GetKBModelNumber(&model)) != 0) return st;
    QelZBuffer<uint32_t> offsets;
    if ((st = GetStripOffsets(&offsets, 0)) != 0) return st;
    if (GetIFDCount() < 3) return -1;

    // Without a preview JPEG that closes the file, the length is that of the structures read;
    // a stream that ends before them holds no whole file.
    auto structureLength = [&]() -> int16_t {
        int32_t length = 0;
        int16_t ls = GetValidDataLangth(&length);
        if (ls != 0) return ls;
        ls = ReadLastByte(s, p0, length);
        if (ls != 0) return ls;
        if (validLength) *validLength = length;
        return 0;
    };
    int32_t jpegAt = 0, jpegLength = 0;
    if (SearchSingleValue(&jpegAt, 2, 513) != 0) jpegAt = 0;
    if (SearchSingleValue(&jpegLength, 2, 514) != 0) jpegLength = 0;
    if (jpegAt <= 0 || jpegLength <= 0) return structureLength();

    uint8_t marker[2] = {0, 0};
    if (SeekChecked(s, int64_t(p0) + jpegAt) != 0 || QelZStorageTools::ReadStorage(s, marker, 2) != 0 ||
        marker[0] != 0xFF || marker[1] != 0xD8)
        return -1;
    const int64_t end = int64_t(jpegAt) + jpegLength;
    if (end <= INT32_MAX && SeekChecked(s, int64_t(p0) + end - 2) == 0 &&
        QelZStorageTools::ReadStorage(s, marker, 2) == 0 && marker[0] == 0xFF && marker[1] == 0xD9) {
        if (validLength) *validLength = int32_t(end);
        return 0;
    }
    return structureLength();
}

// ---------------------------------------------------------------------------------------------
// Body model

void QelZTiffExifKorvan::SetKBModelTable(const int32_t* ids, int32_t count) {
    g_ModelTableCount.store(0, std::memory_order_release);
    if (!ids || count <= 0) return;
    if (count > kModelTableSize) count = kModelTableSize;
    for (int32_t i = 0; i < count; ++i) g_ModelTable[i] = ids[i];
    g_ModelTableCount.store(count, std::memory_order_release);
}

int16_t QelZTiffExifKorvan::GetKBModelNumberReal(int32_t* modelId) const {
    if (!modelId) return -1;
    const QelZTiffExifTag* t = m_MakerNoteIFD.SearchConstTagPtr(kTagKBModelNumber);
    if (!t || (t->m_FieldType != TD::TYPE_LONG && t->m_FieldType != TD::TYPE_IFD)) return -1;
    QelZBuffer<uint32_t> v;
    if (t->GetLONG(&v) != 0 || v.GetCount() < 1) return -1;
    *modelId = int32_t(v[0]);
    return 0;
}

int16_t QelZTiffExifKorvan::GetKBModelNumber(_KVR_KB_MODEL_NUMBER* model) const {
    if (!model) return 0;
    int32_t id = 0;
    if (GetKBModelNumberReal(&id) != 0) {
        *model = KVR_BODY_NONE;
        return 0;
    }
    // Rounded down to tens (toward minus infinity, so that negative ids never meet an entry).
    const int64_t rounded = id >= 0 ? int64_t(id) / 10 * 10 : (int64_t(id) - 9) / 10 * 10;
    *model = KVR_BODY_UNKNOWN;
    const int32_t entries = g_ModelTableCount.load(std::memory_order_acquire);
    for (int32_t i = 0; i < entries; ++i) {
        if (g_ModelTable[i] == rounded) {
            *model = _KVR_KB_MODEL_NUMBER(i + 1);
            break;
        }
    }
    return 0;
}

bool QelZTiffExifKorvan::IsTargetModel(_KVR_KB_MODEL_NUMBER m) { return m >= 1 && m <= 15; }
bool QelZTiffExifKorvan::IsTargetModelBeforeBody05(_KVR_KB_MODEL_NUMBER m) { return m >= 1 && m <= 5; }
bool QelZTiffExifKorvan::IsTargetModelBeforeBody10(_KVR_KB_MODEL_NUMBER m) { return m >= 1 && m <= 10; }
bool QelZTiffExifKorvan::IsTargetModelAfterBody01(_KVR_KB_MODEL_NUMBER m) { return m >= 1 && m <= 15; }
bool QelZTiffExifKorvan::IsTargetModelAfterBody08(_KVR_KB_MODEL_NUMBER m) { return m >= 8 && m <= 15; }
bool QelZTiffExifKorvan::IsTargetModelAfterBody10(_KVR_KB_MODEL_NUMBER m) { return m >= 10 && m <= 15; }
bool QelZTiffExifKorvan::IsTargetModelAfterBody11(_KVR_KB_MODEL_NUMBER m) { return m >= 11 && m <= 15; }

// ---------------------------------------------------------------------------------------------
// Colour space

int32_t QelZTiffExifKorvan::JudgeColorSpace() const {
    int32_t v = 0;
    if (SearchMakerNoteSingleValue(&v, 0, kTagColorSpaceUserSelect) == 0) {
        if (v == 0) return 1;
        if (v == 1) return 2;
    }
    return QelZTiffExif::JudgeColorSpace();
}

int32_t QelZTiffExifKorvan::GetColorSpace4Develop() const { return JudgeColorSpace(); }
