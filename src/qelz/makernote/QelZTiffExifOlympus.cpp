#include "qelz/makernote/QelZTiffExifOlympus.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <new>

#include "qelz/curve/QelZCnvPolyLine.h"
#include "qelz/exif/QelZTiffExifTagStringTbl.h"
#include "qelz/geometry/QelZMapAnalize.h"
#include "qelz/makernote/QelZMakerNoteStream.h"
#include "qelz/runtime/QelZMatrix3.h"
#include "qelz/runtime/QelZString.h"
#include "qelz/runtime/QelZVector.h"

using TD = QelZTiffExifTypeDefine;
using namespace qelz_makernote;

namespace qelz_makernote {
// The three built-in tone curves, curve after curve (QelZTiffExifOlympusToneTbl.cpp).
extern const uint16_t s_ORFToneTbl[3 * 1024];
}  // namespace qelz_makernote

namespace {

const TD::_TAG_STRING_TBL s_TagStringTbl[] = {
    {0x0100, "ThumbnailFile"}, {0x0200, "SpecialFunction"}, {0x0201, "ResolutionMode"}, {0x0202, "MacroMode"},
    {0x0203, "ColorMode"}, {0x0204, "DigitalZoom"}, {0x0205, "AngleOfView"}, {0x0206, "Distortion"},
    {0x0207, "CameraType"}, {0x0208, "PictureInfo"}, {0x0209, "CameraID"}, {0x0300, "PreCapture"},
    {0x0301, "WhiteBoard"}, {0x0302, "LightSource"}, {0x0303, "WBBracket"}, {0x0304, "WBBiasValue"},
    {0x0E00, "PrintMaching"}, {0x0F00, "Diagnostic"}, {0x0FF0, "DiagnosticInfo"}, {0x1000, "TimeValue"},
    {0x1001, "SensitiveValue"}, {0x1002, "ApertureValue"}, {0x1003, "BrightnessValue"}, {0x1004, "FlashMode"},
    {0x1005, "FlashCondition"}, {0x1006, "CompensationValue"}, {0x1007, "SensorTemperature"},
    {0x1008, "LensTemperrature"}, {0x1009, "LightCondition"}, {0x100A, "FocusRange"}, {0x100B, "FocusMode"},
    {0x100C, "Distance"}, {0x100D, "ZoomStepCount"}, {0x100E, "FocusStepCount"}, {0x100F, "Sharpness"},
    {0x1010, "FlashChargeLevel"}, {0x1011, "ColorMatrix"}, {0x1012, "OB Correct"}, {0x1013, "ColorTemperatureBG"},
    {0x1014, "ColorTemperatureRG"}, {0x1015, "WBMode"}, {0x1016, "WBAreaNumber"}, {0x1017, "WBR"}, {0x1018, "WBB"},
    {0x1019, "ColorMatrixNumber"}, {0x101A, "SerialNumber"}, {0x101B, "ExternalFlashAE1_0"},
    {0x101C, "ExternalFlashAE2_0"}, {0x101D, "InternalFlashAE1_0"}, {0x101E, "InternalFlashAE2_0"},
    {0x101F, "ExternalFlashAE1"}, {0x1020, "ExternalFlashAE2"}, {0x1021, "InternalFlashAE1"},
    {0x1022, "InternalFlashAE2"}, {0x1023, "FlashCompensationValue"}, {0x1024, "InternalFlashTable"},
    {0x1025, "ExternalFlashGValue"}, {0x1026, "ExternalFlashBounce"}, {0x1027, "ExternalFlashZoom"},
    {0x1028, "ExternalFlashMode"}, {0x1029, "ToneMode"}, {0x102A, "ValueOfEnhancer"}, {0x102B, "ChromaSuppless"},
    {0x102C, "ValidBitsPerPixel"}, {0x102D, "ValueOfCoring"}, {0x102E, "OutputImageWidth"},
    {0x102F, "OutputImageHeight"}, {0x1030, "SceneDetect"}, {0x1031, "SceneArea"}, {0x1032, "HAF FINAL"},
    {0x1033, "SceneDetectData"}, {0x1034, "JpegCompensationRate"}, {0x1035, "PlaypicFormat"},
    {0x1036, "PlaypicOffset"}, {0x1037, "PlaypicLength"}, {0x1038, "AF Result"}, {0x1039, "CCD ScanMode"},
    {0x103A, "NoiseReduction"}, {0x103B, "InfinityLensStep"}, {0x103C, "NearLensStep"},
    {0x103D, "BrightnessValueCenter"}, {0x103E, "BrightnessValueAround"}, {0x103F, "NumOfField"},
    {0x2000, "ExtendedMakerNoteVersion"}, {0x2010, "Hardware IFD"}, {0x2020, "Cameramode IFD"},
    {0x2030, "ApplicationMode IFD"}, {0x2040, "ImageProcessor IFD"}, {0x2050, "Debug IFD"}, {0, ""},
};

const TD::_TAG_STRING_TBL s_AppricationModeTagStringTbl[] = {
    {0x0100, "AppExposureBias"}, {0x0101, "AppColorTemp"}, {0, ""}};

const TD::_TAG_STRING_TBL s_CameraModeTagStringTbl[] = {
    {0x0101, "Screennail JPEG Offset"}, {0x0102, "Screennail JPEG Data Length"}, {0x0501, "WBColorTemperature"},
    {0x0503, "Saturation(val, min, max)"}, {0x0505, "Contrast(val, min, max)"}, {0x0506, "Sharpness(val, min, max)"},
    {0, ""}};

const TD::_TAG_STRING_TBL s_HardwareTagStringTbl[] = {
    {0x0100, "CameraType"}, {0x0101, "SerialNumber"}, {0x0202, "LensSerialNumber"},
    {0x0207, "LensWideFocalLength"}, {0x0208, "LensTeleFocalLength"}, {0, ""}};

const TD::_TAG_STRING_TBL s_ImageProcessorTagStringTbl[] = {
    {0x0100, "WB Camera"}, {0x0102, "WB 3000K"}, {0x0103, "WB 3300K"}, {0x0104, "WB 3600K"},
    {0x0105, "WB 3900K"}, {0x0106, "WB 4000K"}, {0x0107, "WB 4300K"}, {0x0108, "WB 4500K"},
    {0x0109, "WB 4800K"}, {0x010A, "WB 5300K"}, {0x010B, "WB 6000K"}, {0x010C, "WB 6600K"},
    {0x010D, "WB 7300K"}, {0x0610, "GainBase"}, {0x0612, "StartOffsetX"}, {0x0613, "StartOffsetY"},
    {0x0614, "ValidWidth"}, {0x0615, "ValidHeight"}, {0x0600, "OpticalBlackTable"}, {0x0611, "BitsPerPixel"},
    {0x0804, "GainControl"}, {0x0620, "PackingMethod"}, {0x0805, "CharacteristcsOfRAW"},
    {0x1502, "DistortionInfo"}, {0x150A, "DistortionCoef"}, {0, ""}};

// The sub-directories in reading, dump and mapping order.
struct SubDirectory {
    uint16_t tag;
    const char* label;    // dump mapping
    const char* heading;  // dump
    const TD::_TAG_STRING_TBL* table;
    bool skipBadEntries;
};
const SubDirectory kSubDirectories[] = {
    {0x2030, "ApplicationMode IFD", "AppricationMode IFD (Tag Count = %d)\n", s_AppricationModeTagStringTbl, true},
    {0x2020, "CameraMode IFD", "CameraMode IFD (Tag Count = %d)\n", s_CameraModeTagStringTbl, true},
    {0x2010, "Hardware IFD", "Hardware IFD (Tag Count = %d)\n", s_HardwareTagStringTbl, true},
    {0x2040, "ImageProcessor IFD", "ImageProcessor IFD (Tag Count = %d)\n", s_ImageProcessorTagStringTbl, false},
};

// The camera types of long-form notes without tag 0x0207, by the Model padded to 16 characters.
const char* const kCameraTypes[][2] = {
    {"E-410           ", "TYPE#1_E410"}, {"E-420           ", "TYPE#1_E420"}, {"E-510           ", "TYPE#1_E510"},
    {"E-520           ", "TYPE#1_E520"}, {"E-3             ", "TYPE#1_E3"},   {"E-30            ", "TYPE#1_E30"},
    {"E-620           ", "TYPE#1_E620"}, {"E-450           ", "TYPE#1_E450"}, {"E-P1            ", "TYPE#1_EP1"},
};

const char kDigitalCamera[] = "OLYMPUS DIGITAL CAMERA";  // 22 characters

}  // namespace

const TD::_TAG_STRING_TBL* QelZTiffExifOlympus::GetTagStringTbl() noexcept { return s_TagStringTbl; }

// ---------------------------------------------------------------------------------------------
// Construction

QelZTiffExifOlympus::QelZTiffExifOlympus() { InitInternal(); }

QelZTiffExifOlympus::QelZTiffExifOlympus(const QelZTiffExif& plain) : QelZTiffExifWithMakerNote(plain) {
    InitInternal();
}

QelZTiffExifOlympus::QelZTiffExifOlympus(const QelZTiffExifOlympus& src) : QelZTiffExifWithMakerNote(src) {
    CopyMembers(src);
}

QelZTiffExifOlympus::~QelZTiffExifOlympus() = default;

void QelZTiffExifOlympus::InitInternal() {
    m_pMakerNoteTagDumpStringTbl = s_TagStringTbl;
    m_nVersion = 0;
    m_nForm = -1;
}

void QelZTiffExifOlympus::CopyMembers(const QelZTiffExifOlympus& src) {
    m_nVersion = src.m_nVersion;
    m_AppIFD = src.m_AppIFD;
    m_CameraIFD = src.m_CameraIFD;
    m_HardwareIFD = src.m_HardwareIFD;
    m_ImageIFD = src.m_ImageIFD;
    m_nForm = src.m_nForm;
}

QelZTiffExifOlympus& QelZTiffExifOlympus::operator=(const QelZTiffExifOlympus& src) {
    if (this == &src) return *this;
    QelZTiffExifWithMakerNote::operator=(src);
    CopyMembers(src);
    return *this;
}

QelZTiffExif* QelZTiffExifOlympus::Dup() const {
    try {
        return new QelZTiffExifOlympus(*this);
    } catch (...) {
        return nullptr;
    }
}

int32_t QelZTiffExifOlympus::GetObjectType() const { return 20; }

// ---------------------------------------------------------------------------------------------
// Hooks

int32_t QelZTiffExifOlympus::JudgeMakerNoteHeaderStatic(const void* bytes, int32_t length, uint8_t* version) {
    const uint8_t* b = static_cast<const uint8_t*>(bytes);
    if (!b || length < 8) return -1;
    if (std::memcmp(b, "OLYMP\0", 6) == 0) {
        if (version) *version = b[6];
        return 8;
    }
    // The long form's version byte lies at byte 10: a note too short to hold it is not one.
    if (std::memcmp(b, "OLYMPUS\0", 8) == 0 && length >= 11) {
        if (version) *version = b[10];
        return 12;
    }
    return -1;
}

int32_t QelZTiffExifOlympus::JudgeMakerNoteHeader(const void* bytes, int32_t length) {
    uint8_t version = 0;
    const int32_t h = JudgeMakerNoteHeaderStatic(bytes, length, &version);
    if (h < 0) return -1;
    m_nVersion = version;
    m_nForm = h == 8 ? 0 : 1;
    return h;
}

int32_t QelZTiffExifOlympus::GetMakerNoteHeaderBytes() const { return kHeaderBytes; }

int16_t QelZTiffExifOlympus::MakeMakerNoteHeader(void* out) const {
    if (!out) return -1;
    uint8_t* b = static_cast<uint8_t*>(out);
    std::memcpy(b, "OLYMP\0", 6);
    b[6] = m_nVersion;
    b[7] = 0;
    return 0;
}

int32_t QelZTiffExifOlympus::GetMakerNoteDefineOrigin(int32_t tiffHeaderPos, int32_t valueOffset) const {
    if (m_nForm == 1) return int32_t(int64_t(tiffHeaderPos) + valueOffset);
    return tiffHeaderPos;
}

int16_t QelZTiffExifOlympus::SetMakerNoteTagDumpStringTbl(const TD::_TAG_STRING_TBL* table) {
    m_pMakerNoteTagDumpStringTbl = table ? table : s_TagStringTbl;
    return 0;
}

const TD::_TAG_STRING_TBL* QelZTiffExifOlympus::GetMakerNoteTagDumpStringTbl() const {
    return m_pMakerNoteTagDumpStringTbl;
}

uint8_t QelZTiffExifOlympus::GetMakerNoteVersion() const { return m_nVersion; }

// ---------------------------------------------------------------------------------------------
// Reading

int16_t QelZTiffExifOlympus::Read(QelZStorage* s) {
    const int16_t st = QelZTiffExifWithMakerNote::Read(s);
    if (m_nForm == -1) return -1;
    if (st != 0) return st;
    ReadOlympusInternalData(s);
    return 0;
}

int16_t QelZTiffExifOlympus::PreReadMakerNote(QelZStorage* s, uint8_t bigEndian, int32_t origin,
                                              uint8_t skipBadEntries, int32_t valueOffsetAdjustment,
                                              uint8_t readValues) {
    const int16_t st = QelZTiffExifWithMakerNote::PreReadMakerNote(s, bigEndian, origin, skipBadEntries,
                                                                   valueOffsetAdjustment, readValues);
    if (st != 0) return st;
    if (m_nForm == -1) {
        const QelZTiffExifIFD* exif = GetConstExifIFDPtr(nullptr, 0);
        const QelZTiffExifTag* note = exif ? exif->SearchConstTagPtr(kMakerNoteTagID) : nullptr;
        if (note && note->IsBound()) JudgeMakerNoteHeader(note->GetValuePtr(), note->GetValueBytes());
    }
    ReadOlympusInternalData(s);
    return 0;
}

int16_t QelZTiffExifOlympus::ReadOlympusInternalData(QelZStorage* s) {
    if (m_nForm == -1) return 0;

    // The tone curve of the note's tone mode (the flattest for modes beyond the table).
    int32_t mode = 1;
    GetToneMode(&mode);
    const int32_t index = mode >= 0 && mode < 3 ? mode : 2;
    const uint16_t* table = qelz_makernote::s_ORFToneTbl + index * kToneEntries;
    _QELZVECTOR2 points[kToneEntries];
    for (int32_t i = 0; i < kToneEntries; ++i)
        points[i] = {double(i) / (kToneEntries - 1), double(table[i]) / kToneMaximum};
    QelZCnvPolyLine tone;
    if (tone.SetPoint(points, kToneEntries, 1) == 0) m_Profile.SetTone(&tone);

    // The camera's matrix as the after-matrix, its inverse in front.
    QelZMatrix3 matrix;
    GetColorMatrix(&matrix);
    m_Profile.SetFrontAfterMatrix(nullptr, &matrix);

    const int32_t origin = m_nForm == 1 ? m_MakerNoteOrigin : int32_t(m_nTiffHeaderOffset);
    const uint8_t big = m_bMakerNoteIndeanBig ? 1 : 0;
    QelZTiffExifIFD* const dirs[] = {&m_AppIFD, &m_CameraIFD, &m_HardwareIFD, &m_ImageIFD};
    for (int k = 0; k < 4; ++k) {
        QelZTiffExifIFD* dir = dirs[k];
        dir->DeleteTagAll();
        const QelZTiffExifTag* t = m_MakerNoteIFD.SearchConstTagPtr(kSubDirectories[k].tag);
        if (!t || !s) continue;
        int64_t position = int64_t(t->m_nValueOffset) + m_nTiffHeaderOffset;
        if (m_nForm == 1 && (t->m_FieldType == TD::TYPE_LONG || t->m_FieldType == TD::TYPE_IFD)) {
            QelZBuffer<uint32_t> v;
            if (t->GetLONG(&v) == 0 && v.GetCount() > 0) position = int64_t(m_MakerNoteOrigin) + v[0];
        }
        if (SeekChecked(s, position) != 0) continue;
        dir->Read(s, big, origin, kSubDirectories[k].skipBadEntries ? 1 : 0, 0, 1, 0x7FFFFFFF);
    }
    return 0;
}

int16_t QelZTiffExifOlympus::Write(QelZStorage* s) {
    // The header written is always the short form: its offsets must count from the TIFF header
    // as well. The form read is kept for the getters, which look for values by it.
    const int32_t form = m_nForm;
    m_nForm = 0;
    const int16_t st = QelZTiffExifWithMakerNote::Write(s);
    m_nForm = form;
    return st;
}

// ---------------------------------------------------------------------------------------------
// Checks

int16_t QelZTiffExifOlympus::PreCheckORF(const QelZBuffer<uint8_t>& head) {
    const uint8_t* b = head.GetData();
    const int32_t n = head.GetCount();
    if (!b || n < kPreCheckBytes) return -1;
    if (std::memcmp(b, "IIRO", 4) == 0 || std::memcmp(b, "MMOR", 4) == 0) return 0;
    if (std::memcmp(b, "IIRS", 4) != 0) return -1;
    for (int32_t at = 2; at <= 489; ++at)
        if (BytesAt(b, n, at, kDigitalCamera, 22)) return 0;
    return -1;
}

int16_t QelZTiffExifOlympus::GetCameraTYPE(QelZString* text) const {
    if (!text) return -1;
    QelZTiffExifTag tag;
    if (SearchMakerNoteTag(&tag, 0x0207) == 0) {
        if (tag.m_FieldType != TD::TYPE_ASCII) return -1;
        return tag.GetASCII(text);
    }
    if (m_nForm != 1) return -1;
    QelZString model;
    if (GetModel(&model, 0) != 0) return -1;
    const char* m = model;
    if (!m) return -1;
    for (const auto& row : kCameraTypes) {
        if (std::strcmp(m, row[0]) != 0) continue;
        *text = row[1];
        return 0;
    }
    return -2;
}

int32_t QelZTiffExifOlympus::GetNumOfField() const {
    int32_t v = 0;
    return SearchMakerNoteSingleValue(&v, 0, 0x103F) == 0 ? v : -1;
}

int16_t QelZTiffExifOlympus::IsValidORF(QelZStorage* s, int32_t* validLength) {
    if (!s) return -1;
    const int32_t p0 = QelZStorageTools::TellStorage(s);
    if (p0 < 0) return -1;
    int16_t st = Read(s);
    if (st != 0) return st;
    QelZString make;
    st = GetMake(&make, 0);
    if (st != 0) return st;
    const char* m = make;
    if (!m || strncasecmp(m, "OLYMPUS", 6) != 0) return -1;
    QelZTiffExifTag description;
    st = SearchTag(&description, 0, 270);
    if (st != 0) return st;
    QelZString text;
    if (description.m_FieldType != TD::TYPE_ASCII) return -1;
    st = description.GetASCII(&text);
    if (st != 0) return st;
    const char* d = text;
    if (!d || strncasecmp(d, kDigitalCamera, 22) != 0) return -1;
    QelZString type;
    if (m_nForm == 0 && GetCameraTYPE(&type) != 0) return -1;

    QelZBuffer<uint32_t> offsets, counts;
    st = GetStripOffsets(&offsets, 0);
    if (st != 0) return st;
    QelZTiffExifIFD ifd0;
    st = GetIFD(&ifd0, 0);
    if (st != 0) return st;
    if (ifd0.GetStripOffsets(&offsets) != 0 || ifd0.GetStripByteCounts(&counts) != 0 ||
        offsets.GetCount() != counts.GetCount() || offsets.GetCount() < 1) {
        if (validLength) *validLength = 0;
        return -1;
    }
    const int32_t n = offsets.GetCount();
    int64_t end = int64_t(offsets[n - 1]) + counts[n - 1];
    const int32_t bits = GetBitsPerSample(0);
    if (n >= 2 && (bits == 12 || bits == 16) && GetNumOfField() == 2) {
        // Two interlaced fields: the second field starts halfway, so the file holds twice the
        // first field's span.
        const int64_t first = offsets[0];
        int64_t estimate;
        if (n % 2 == 0)
            estimate = 2 * int64_t(offsets[n / 2]) - first;
        else
            estimate = first + (end - first + 4095) / 4096 * 4096;
        if (estimate > end) end = estimate;
    }
    if (end <= 0) end = 0;
    if (int64_t(p0) + end > INT32_MAX) return -1;
    st = ReadLastByte(s, p0, end);
    if (st != 0) return st;
    if (validLength) *validLength = int32_t(end);
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Dumps

int16_t QelZTiffExifOlympus::Dump(DumpPutsFunc puts, void* context) const {
    const int16_t st = QelZTiffExifWithMakerNote::Dump(puts, context);
    if (st != 0) return st;
    const QelZTiffExifIFD* const dirs[] = {&m_AppIFD, &m_CameraIFD, &m_HardwareIFD, &m_ImageIFD};
    const uint8_t big = m_bMakerNoteIndeanBig ? 1 : 0;
    for (int k = 0; k < 4; ++k) {
        char line[96];
        std::snprintf(line, sizeof line, kSubDirectories[k].heading, int(dirs[k]->GetTagCount()));
        DumpPuts(line, puts, context);
        for (int32_t i = 0; i < dirs[k]->GetTagCount(); ++i) {
            const QelZTiffExifTag* tag = dirs[k]->GetConstTagPtr(i);
            if (!tag) continue;
            QelZString text;
            tag->FormatStr(&text, kSubDirectories[k].table, big);
            DumpPuts(static_cast<const char*>(text), puts, context);
        }
    }
    return 0;
}

int16_t QelZTiffExifOlympus::MakeDumpMapping(QelZMapAnalize* map) const {
    const int16_t st = QelZTiffExifWithMakerNote::MakeDumpMapping(map);
    if (st != 0) return st;
    const QelZTiffExifIFD* const dirs[] = {&m_AppIFD, &m_CameraIFD, &m_HardwareIFD, &m_ImageIFD};
    for (int k = 0; k < 4; ++k) {
        if (dirs[k]->GetTagCount() == 0) continue;  // not read: no place in the file
        MakeDumpMappingIFD(map, dirs[k], kSubDirectories[k].label, m_MakerNoteOrigin, kSubDirectories[k].table,
                           m_bMakerNoteIndeanBig ? 1 : 0);
    }
    return st;
}

// ---------------------------------------------------------------------------------------------
// Tone table

const uint16_t* QelZTiffExifOlympus::GetToneTbl(int32_t* count, int32_t* maximum, int32_t index) {
    if (count) *count = kToneEntries;
    if (maximum) *maximum = kToneMaximum;
    const uint32_t i = uint32_t(index) < 3 ? uint32_t(index) : 1;
    return qelz_makernote::s_ORFToneTbl + i * kToneEntries;
}
