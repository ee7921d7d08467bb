#include "qelz/makernote/QelZTiffExifMinolta.h"

#include <strings.h>

#include <cstring>
#include <new>

#include "qelz/exif/QelZTiffExifTagStringTbl.h"
#include "qelz/geometry/QelZMapAnalize.h"
#include "qelz/geometry/QelZRect.h"
#include "qelz/makernote/QelZMakerNoteStream.h"
#include "qelz/makernote/QelZTiffExifSonyARW.h"
#include "qelz/runtime/QelZString.h"

using TD = QelZTiffExifTypeDefine;
using namespace qelz_makernote;

namespace {

const TD::_TAG_STRING_TBL s_TagStringTbl[] = {
    {64, "RawImageBytes"},       {129, "JpegScreenNail"},   {136, "JpegScreenNailOffset"},
    {137, "JpegScreenNailLength"}, {256, "SceanSelectMode"}, {257, "ColorMOde"},
    {258, "QualityMode"},        {260, "FlashCompensation"}, {261, "ConverterType"},
    {266, "ZoneSetting"},        {267, "ColorTempSetting"}, {268, "LensCode"},
    {273, "CC CorrectionValue"}, {275, "BlurCorrectionValue"}, {0, ""},
};

const uint8_t kMRM[4] = {0x00, 'M', 'R', 'M'};
const uint8_t kPRD[4] = {0x00, 'P', 'R', 'D'};
const uint8_t kTTW[4] = {0x00, 'T', 'T', 'W'};
const uint8_t kWBG[4] = {0x00, 'W', 'B', 'G'};
const uint8_t kRIF[4] = {0x00, 'R', 'I', 'F'};


}  // namespace

const TD::_TAG_STRING_TBL* QelZTiffExifMinolta::GetTagStringTbl() noexcept { return s_TagStringTbl; }

// ---------------------------------------------------------------------------------------------
// Construction

QelZTiffExifMinolta::QelZTiffExifMinolta() { InitInternal(); }

QelZTiffExifMinolta::QelZTiffExifMinolta(const QelZTiffExif& plain) : QelZTiffExifWithMakerNote(plain) {
    InitInternal();
}

QelZTiffExifMinolta::QelZTiffExifMinolta(const QelZTiffExifMinolta& src) : QelZTiffExifWithMakerNote(src) {
    CopyMembers(src);
}

QelZTiffExifMinolta::~QelZTiffExifMinolta() = default;

void QelZTiffExifMinolta::InitInternal() {
    m_pMakerNoteTagDumpStringTbl = s_TagStringTbl;
    m_bMRM = false;
    std::memset(m_MRM, 0, sizeof m_MRM);
    std::memset(m_PRD, 0, sizeof m_PRD);
    std::memset(m_TTW, 0, sizeof m_TTW);
    std::memset(m_Scratch, 0, sizeof m_Scratch);
    m_bWBG = false;
    std::memset(m_WBG, 0, sizeof m_WBG);
    m_bRIF = false;
    std::memset(m_RIF, 0, sizeof m_RIF);
    m_nCameraID = -1;
    std::memset(m_ScreennailInfo, 0, sizeof m_ScreennailInfo);
    m_nEmbed = 1;
}

void QelZTiffExifMinolta::CopyMembers(const QelZTiffExifMinolta& src) {
    m_bMRM = src.m_bMRM;
    std::memcpy(m_MRM, src.m_MRM, sizeof m_MRM);
    std::memcpy(m_PRD, src.m_PRD, sizeof m_PRD);
    std::memcpy(m_TTW, src.m_TTW, sizeof m_TTW);
    std::memcpy(m_Scratch, src.m_Scratch, sizeof m_Scratch);
    m_bWBG = src.m_bWBG;
    std::memcpy(m_WBG, src.m_WBG, sizeof m_WBG);
    m_bRIF = src.m_bRIF;
    std::memcpy(m_RIF, src.m_RIF, sizeof m_RIF);
    m_nCameraID = src.m_nCameraID;
    m_Screennail = src.m_Screennail;
    std::memcpy(m_ScreennailInfo, src.m_ScreennailInfo, sizeof m_ScreennailInfo);
    m_nEmbed = src.m_nEmbed;
}

QelZTiffExifMinolta& QelZTiffExifMinolta::operator=(const QelZTiffExifMinolta& src) {
    if (this == &src) return *this;
    QelZTiffExifWithMakerNote::operator=(src);
    CopyMembers(src);
    return *this;
}

QelZTiffExif* QelZTiffExifMinolta::Dup() const {
    try {
        return new QelZTiffExifMinolta(*this);
    } catch (...) {
        return nullptr;
    }
}

int32_t QelZTiffExifMinolta::GetObjectType() const { return 60; }

// ---------------------------------------------------------------------------------------------
// Hooks

int32_t QelZTiffExifMinolta::JudgeMakerNoteHeader(const void*, int32_t) { return 0; }

int32_t QelZTiffExifMinolta::GetMakerNoteHeaderBytes() const { return 0; }

int16_t QelZTiffExifMinolta::MakeMakerNoteHeader(void*) const { return 0; }

int32_t QelZTiffExifMinolta::GetMakerNoteDefineOrigin(int32_t tiffHeaderPos, int32_t) const {
    return tiffHeaderPos;
}

int16_t QelZTiffExifMinolta::SetMakerNoteTagDumpStringTbl(const TD::_TAG_STRING_TBL* table) {
    m_pMakerNoteTagDumpStringTbl = table ? table : s_TagStringTbl;
    return 0;
}

int32_t QelZTiffExifMinolta::JudgeColorSpace() const { return QelZTiffExif::JudgeColorSpace(); }

int16_t QelZTiffExifMinolta::Dump(DumpPutsFunc puts, void* context) const {
    return QelZTiffExifWithMakerNote::Dump(puts, context);
}

// ---------------------------------------------------------------------------------------------
// Reading the container

int16_t QelZTiffExifMinolta::Read(QelZStorage* s) {
    if (!s) return -1;
    const int32_t p0 = QelZStorageTools::TellStorage(s);
    if (p0 < 0) return -1;
    m_bWBG = false;
    m_bRIF = false;
    uint8_t tag[4];
    int16_t st = QelZStorageTools::ReadStorage(s, tag, 4);
    if (st != 0) return st;
    if (std::memcmp(tag, kMRM, 4) != 0) {
        m_bMRM = false;
        st = QelZStorageTools::SeekStorage(s, p0, QelZStorage::FROM_BEGIN);
        if (st != 0) return st;
        return QelZTiffExifWithMakerNote::Read(s);
    }
    m_bMRM = true;
    uint8_t length[4];
    if (QelZStorageTools::ReadStorage(s, length, 4) == 0) {
        std::memcpy(m_MRM, tag, 4);
        std::memcpy(m_MRM + 4, length, 4);
    }

    st = 0;
    for (int pass = 0; pass < 4; ++pass) {
        const int32_t q = QelZStorageTools::TellStorage(s);
        if (q < 0 || QelZStorageTools::ReadStorage(s, tag, 4) != 0) return -1;
        if (std::memcmp(tag, kPRD, 4) == 0) {
            st = QelZStorageTools::ReadStorage(s, m_Scratch, 28);
            if (st == 0) {
                std::memcpy(m_PRD, tag, 4);
                std::memcpy(m_PRD + 4, m_Scratch, 28);
            }
        } else if (std::memcmp(tag, kTTW, 4) == 0) {
            st = QelZStorageTools::ReadStorage(s, length, 4);
            if (st != 0) continue;
            const int32_t t = QelZStorageTools::TellStorage(s);
            st = QelZTiffExifWithMakerNote::Read(s);
            const int16_t seek = SeekChecked(s, int64_t(t) + Word32(length, true));
            if (st == 0) st = seek;
            if (st == 0) {
                std::memcpy(m_TTW, tag, 4);
                std::memcpy(m_TTW + 4, length, 4);
            }
        } else if (std::memcmp(tag, kWBG, 4) == 0) {
            st = QelZStorageTools::ReadStorage(s, m_WBG, 16);
            if (st == 0) m_bWBG = true;
        } else if (std::memcmp(tag, kRIF, 4) == 0) {
            st = QelZStorageTools::ReadStorage(s, m_RIF, 64);
            if (st == 0) st = SeekChecked(s, int64_t(q) + 8 + Word32(m_RIF, true));
            if (st == 0) m_bRIF = true;
        } else {
            return -1;
        }
    }
    return st;
}

int16_t QelZTiffExifMinolta::PreCheckMRW(const QelZBuffer<uint8_t>& head) {
    const int32_t n = head.GetCount();
    const uint8_t* b = head.GetData();
    if (n < kPreCheckBytes || !b) return -1;
    // Positions move as in a stream over the bytes: skips stop at the end.
    int32_t at = 4;
    if (std::memcmp(b, kMRM, 4) == 0) at = 8;
    int16_t st = 0;
    for (int pass = 0; pass < 4 && st == 0; ++pass) {
        const int32_t q = at;
        if (int64_t(q) + 4 > n) return -4;
        const uint8_t* tag = b + q;
        at = q + 4;
        auto skip = [&](int64_t k) { at = int32_t(std::min<int64_t>(int64_t(at) + k, n)); };
        if (std::memcmp(tag, kPRD, 4) == 0) {
            skip(28);
        } else if (std::memcmp(tag, kWBG, 4) == 0) {
            skip(16);
        } else if (std::memcmp(tag, kRIF, 4) == 0) {
            if (int64_t(at) + 64 > n) return -1;
            const int64_t to = int64_t(q) + 8 + Word32(b + at, true);
            at = int32_t(std::min<int64_t>(to, n));
        } else if (std::memcmp(tag, kTTW, 4) == 0) {
            skip(4);
            const int32_t p = at;
            if (p == 0 || p > 251) return -2;
            return BytesAt(b, n, p, "MM\0*", 4) ? 0 : -1;
        } else {
            st = -3;
        }
    }
    return st;
}

int16_t QelZTiffExifMinolta::IsValidMRW(QelZStorage* s, int32_t* validLength) {
    if (!s) return -1;
    const int32_t start = QelZStorageTools::TellStorage(s);
    if (start < 0) return -1;
    int16_t st = Read(s);
    if (st != 0) return st;
    QelZString make;
    st = GetMake(&make, 0);
    if (st != 0) return st;
    const char* m = make;
    if (!m || (strncasecmp(m, "Minolta Co., Ltd.", 17) != 0 && strncasecmp(m, "KONICA MINOLTA", 14) != 0))
        return -1;
    const int32_t o = GetRawImageOffset();
    const int32_t n = GetRawImageBytes(nullptr);
    if (o < 1 || n < 1) return -1;
    const int64_t end = int64_t(o) + n;
    if (end > INT32_MAX) return -1;
    st = ReadLastByte(s, start, end);
    if (st != 0) return st;
    if (validLength) *validLength = int32_t(end);
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Raw geometry and size

uint16_t QelZTiffExifMinolta::PRDWord(int32_t at) const {
    return Cnv_ShortToINT16U(m_PRD + 8 + at, IsIndeanBig());
}

int32_t QelZTiffExifMinolta::GetRawImageWidth() const { return m_bMRM ? PRDWord(10) : -1; }
int32_t QelZTiffExifMinolta::GetRawImageHeight() const { return m_bMRM ? PRDWord(8) : -1; }
int32_t QelZTiffExifMinolta::GetRawValidImageWidth() const { return m_bMRM ? PRDWord(14) : -1; }
int32_t QelZTiffExifMinolta::GetRawValidImageHeight() const { return m_bMRM ? PRDWord(12) : -1; }

int32_t QelZTiffExifMinolta::GetRawImageOffset() const {
    if (!m_bMRM) return -1;
    const uint32_t length = Cnv_LongToINT32U(m_MRM + 4, IsIndeanBig());
    return length > uint32_t(INT32_MAX - 8) ? -1 : int32_t(length + 8);
}

int32_t QelZTiffExifMinolta::GetRawImageBytes(int32_t* bitsPerSample) const {
    int64_t size = -1;
    int32_t bits = 0;
    bool fromTag = false;
    const int32_t id = GetCameraID();
    if (id != 6 && id != 7) {
        int32_t v = 0;
        if (SearchMakerNoteSingleValue(&v, 0, 64) == 0) {
            size = v;
            fromTag = v != 0;
            if (fromTag) bits = 16;
        }
    }
    if (!fromTag) {
        const int64_t w = GetRawImageWidth(), h = GetRawImageHeight();
        if (w > 0 && h > 0) {
            size = w * ((h * 12 + 7) / 8);
            bits = 12;
        }
    }
    if (size > INT32_MAX) return -1;
    if (size > 0 && bitsPerSample) *bitsPerSample = bits;
    return int32_t(size);
}

// ---------------------------------------------------------------------------------------------
// Camera settings and id

int16_t QelZTiffExifMinolta::GetCameraSetting(_QELZTIFFEXIFMINOLTA_CAMERA_SETTING* record) const {
    if (!record) return -1;
    QelZTiffExifTag tag;
    int16_t st = SearchMakerNoteTag(&tag, 3);
    if (st != 0) st = SearchMakerNoteTag(&tag, 1);
    if (st != 0) return st;
    QelZBuffer<uint8_t> bytes;
    st = tag.GetUNDEFINED(&bytes);
    if (st != 0) return st;
    std::memset(record, 0, sizeof *record);
    const int32_t length = bytes.GetCount();
    if (length > 0 && length % 4 == 0) {
        const int32_t count = std::min<int32_t>(length, 200) / 4;
        for (int32_t i = 0; i < count; ++i) record->value[i] = int32_t(Word32(bytes.GetData() + 4 * i, true));
    }
    if (m_nCameraID == -1) m_nCameraID = record->value[37];
    return 0;
}

int32_t QelZTiffExifMinolta::GetCameraID() const {
    if (m_nCameraID != -1) return m_nCameraID;
    _QELZTIFFEXIFMINOLTA_CAMERA_SETTING record;
    if (GetCameraSetting(&record) == 0) return m_nCameraID;
    QelZString model;
    int32_t id = -2;
    if (GetModel(&model, 0) == 0) {
        if (model == "DiMAGE A200")
            id = 100;
        else if (model == "ALPHA-7 DIGITAL" || model == "MAXXUM 7D" || model == "DYNAX 7D")
            id = 101;
        else if (model == "ALPHA SWEET DIGITAL" || model == "MAXXUM 5D" || model == "DYNAX 5D")
            id = 102;
    }
    m_nCameraID = id;
    return id;
}

// ---------------------------------------------------------------------------------------------
// WBG and RIF blocks

uint8_t QelZTiffExifMinolta::IsEnableWBG() const { return m_bWBG ? 1 : 0; }
uint8_t QelZTiffExifMinolta::IsEnableRIF() const { return m_bRIF ? 1 : 0; }

int16_t QelZTiffExifMinolta::GetWBGValueShift(QelZBuffer<uint8_t>* out) const {
    if (!m_bWBG || !out || !out->New(4)) return -1;
    std::memcpy(out->GetData(), m_WBG + 4, 4);
    return 0;
}

int16_t QelZTiffExifMinolta::GetWBGValueGain(QelZBuffer<int16_t>* out) const {
    if (!m_bWBG || !out || !out->New(4)) return -1;
    for (int i = 0; i < 4; ++i) out->GetData()[i] = int16_t(Word16(m_WBG + 8 + 2 * i, true));
    return 0;
}

int16_t QelZTiffExifMinolta::RIFByte(int32_t at, uint8_t* value) const {
    if (!m_bRIF) return -1;
    if (value) *value = m_RIF[4 + at];
    return 0;
}

int16_t QelZTiffExifMinolta::GetRIFVersion(uint8_t* v) const { return RIFByte(0, v); }
int16_t QelZTiffExifMinolta::GetRIFSaturation(char* v) const { return RIFByte(1, reinterpret_cast<uint8_t*>(v)); }
int16_t QelZTiffExifMinolta::GetRIFContrast(char* v) const { return RIFByte(2, reinterpret_cast<uint8_t*>(v)); }
int16_t QelZTiffExifMinolta::GetRIFSharpNess(char* v) const { return RIFByte(3, reinterpret_cast<uint8_t*>(v)); }
int16_t QelZTiffExifMinolta::GetRIFISO(char* v) const { return RIFByte(6, reinterpret_cast<uint8_t*>(v)); }
int16_t QelZTiffExifMinolta::GetRIFColorFilter(char* v) const { return RIFByte(56, reinterpret_cast<uint8_t*>(v)); }
int16_t QelZTiffExifMinolta::GetRIFMonoFilter(char* v) const { return RIFByte(57, reinterpret_cast<uint8_t*>(v)); }

int16_t QelZTiffExifMinolta::GetRIFWBPreSet(_MRW_RIF_WB_PRESET* preset, char* adjustment) const {
    uint8_t b = 0;
    if (RIFByte(4, &b) != 0) return -1;
    const int low = b & 15;
    if (preset) *preset = _MRW_RIF_WB_PRESET(low <= 9 ? low : -1);
    if (adjustment) *adjustment = char((b >> 4) - 8);
    return 0;
}

int16_t QelZTiffExifMinolta::GetRIFScene(_MRW_RIF_SCENE* scene) const {
    uint8_t b = 0;
    if (RIFByte(5, &b) != 0) return -1;
    if (scene) *scene = _MRW_RIF_SCENE(b <= 6 ? b : -1);
    return 0;
}

int16_t QelZTiffExifMinolta::GetRIFColorMode(_MRW_RIF_COLOR_MODE* mode, uint8_t* flag) const {
    uint8_t b = 0;
    if (RIFByte(7, &b) != 0) return -1;
    const int low = b & 15;
    if (mode) *mode = _MRW_RIF_COLOR_MODE(low <= 4 ? low : -1);
    if (flag) *flag = b > 15 ? 1 : 0;
    return 0;
}

int16_t QelZTiffExifMinolta::GetRIFWBData(QelZBuffer<uint16_t>* out) const {
    if (!m_bRIF || !out || !out->New(12)) return -1;
    for (int i = 0; i < 12; ++i) out->GetData()[i] = Word16(m_RIF + 4 + 8 + 2 * i, true);
    return 0;
}

int16_t QelZTiffExifMinolta::GetRIFColorBalanceData(QelZBuffer<uint16_t>* out) const {
    if (!m_bRIF || !out || !out->New(12)) return -1;
    for (int i = 0; i < 12; ++i) out->GetData()[i] = Word16(m_RIF + 4 + 32 + 2 * i, true);
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Note tag getters

int16_t QelZTiffExifMinolta::FirstLong(uint16_t number, uint32_t* value) const {
    QelZTiffExifTag tag;
    QelZBuffer<uint32_t> v;
    if (!value || SearchMakerNoteTag(&tag, number) != 0 || tag.m_FieldType != TD::TYPE_LONG ||
        tag.GetLONG(&v) != 0 || v.GetCount() < 1)
        return -1;
    *value = v.GetData()[0];
    return 0;
}

int16_t QelZTiffExifMinolta::GetSceanSelectMode(_MRW_SCEANSELECT_MODE* mode) const {
    uint32_t v = 0;
    if (!mode || FirstLong(256, &v) != 0) return -1;
    *mode = _MRW_SCEANSELECT_MODE(int32_t(v));
    return 0;
}

int16_t QelZTiffExifMinolta::GetQualityMode(_MRW_QUALITY_MODE* mode) const {
    uint32_t v = 0;
    if (!mode || FirstLong(258, &v) != 0) return -1;
    *mode = _MRW_QUALITY_MODE(int32_t(v));
    return 0;
}

int16_t QelZTiffExifMinolta::GetConverterType(_MRW_CONVERTER_TYPE* type) const {
    uint32_t v = 0;
    if (!type || FirstLong(261, &v) != 0) return -1;
    *type = _MRW_CONVERTER_TYPE(int32_t(v));
    return 0;
}

int16_t QelZTiffExifMinolta::GetZoneSetting(int32_t* value) const {
    uint32_t v = 0;
    if (!value || FirstLong(266, &v) != 0) return -1;
    *value = int32_t(v);
    return 0;
}

int16_t QelZTiffExifMinolta::GetColorTempSetting(int32_t* value) const {
    uint32_t v = 0;
    if (!value || FirstLong(267, &v) != 0) return -1;
    *value = int32_t(v);
    return 0;
}

int16_t QelZTiffExifMinolta::GetLensCode(int32_t* value) const {
    uint32_t v = 0;
    if (!value || FirstLong(268, &v) != 0) return -1;
    *value = int32_t(v);
    return 0;
}

int16_t QelZTiffExifMinolta::GetBlurCor(uint32_t* value) const { return value ? FirstLong(275, value) : -1; }

int16_t QelZTiffExifMinolta::GetCCCor(int32_t* value) const {
    QelZTiffExifTag tag;
    QelZBuffer<int32_t> v;
    if (!value || SearchMakerNoteTag(&tag, 273) != 0 || tag.GetSLONG(&v) != 0 || v.GetCount() < 1) return -1;
    *value = v.GetData()[0];
    return 0;
}

int16_t QelZTiffExifMinolta::GetFlashCompensation(QelZTiffExifSrational* value) const {
    QelZTiffExifTag tag;
    QelZBuffer<QelZTiffExifSrational> v;
    if (!value || SearchMakerNoteTag(&tag, 260) != 0 || tag.GetSRATIONAL(&v) != 0 || v.GetCount() < 1)
        return -1;
    *value = v.GetData()[0];
    return 0;
}

int16_t QelZTiffExifMinolta::GetColorMode(QelZBuffer<uint32_t>* values) const {
    QelZTiffExifTag tag;
    QelZBuffer<uint32_t> v;
    if (!values || SearchMakerNoteTag(&tag, 257) != 0 || tag.m_FieldType != TD::TYPE_LONG ||
        tag.GetLONG(&v) != 0 || v.GetCount() < 1)
        return -1;
    *values = v;
    return values->GetCount() == v.GetCount() ? 0 : -1;
}

int16_t QelZTiffExifMinolta::GetColorMode(_MRW_COLOR_MODE* mode, uint8_t* flag) const {
    QelZBuffer<uint32_t> v;
    if (!mode || GetColorMode(&v) != 0) return -1;
    *mode = _MRW_COLOR_MODE(int32_t(v.GetData()[0] & 15));
    if (flag) *flag = (v.GetData()[0] & 0xF0) ? 1 : 0;
    return 0;
}

int16_t QelZTiffExifMinolta::GetSignature(QelZBuffer<uint8_t>* out) const {
    QelZTiffExifTag tag;
    QelZBuffer<uint8_t> v;
    if (!out || SearchMakerNoteTag(&tag, 0) != 0 || tag.GetUNDEFINED(&v) != 0 || v.GetCount() < 4) return -1;
    *out = v;
    return out->GetCount() == v.GetCount() ? 0 : -1;
}

// ---------------------------------------------------------------------------------------------
// Screennail

int16_t QelZTiffExifMinolta::GetScreennailJpegImage(QelZBuffer<uint8_t>* out) const {
    if (!out) return -1;
    QelZTiffExifTag tag;
    int16_t st = SearchMakerNoteTag(&tag, 129);
    if (st != 0) return st;
    st = tag.GetUNDEFINED(out);
    if (st != 0) return st;
    if (out->GetCount() < 1) return -1;
    // Cameras store the JPEG with its first byte cleared.
    out->GetData()[0] = 0xFF;
    return 0;
}

int32_t QelZTiffExifMinolta::GetScreennailJpegOffset() const {
    int32_t v = 0;
    if (SearchMakerNoteSingleValue(&v, 0, 136) != 0) return -1;
    const int64_t at = int64_t(uint32_t(v)) + GetTiffHeaderOffset();
    return at > INT32_MAX ? -1 : int32_t(at);
}

int32_t QelZTiffExifMinolta::GetScreennailJpegLength() const {
    int32_t v = 0;
    return SearchMakerNoteSingleValue(&v, 0, 137) == 0 ? v : -1;
}

int16_t QelZTiffExifMinolta::ReadScreennailJpegImage(QelZBuffer<uint8_t>* out, QelZStorage* s) const {
    const int16_t first = GetScreennailJpegImage(out);
    if (first == 0) return 0;
    if (!s || !out) return first;
    const int32_t o = GetScreennailJpegOffset(), n = GetScreennailJpegLength();
    if (o <= 0 || n <= 0) return first;
    // The JPEG must lie in the stream before a buffer is sized by it.
    const int64_t length = StreamLength(s);
    if (length >= 0 && int64_t(o) + n > length) return first;
    if (!out->New(n)) return first;
    int16_t st = SeekChecked(s, o);
    if (st == 0) st = QelZStorageTools::ReadStorage(s, out->GetData(), n);
    if (st != 0) {
        out->DeleteFunc();
        return st;
    }
    out->GetData()[0] = 0xFF;
    return 0;
}

int16_t QelZTiffExifMinolta::SetScreennailJPEGImage(const QelZBuffer<uint8_t>* jpeg, int32_t width,
                                                    int32_t height, const _QELZRECT* rect, uint8_t embed) {
    if (jpeg && jpeg->GetCount() >= 1 && jpeg->GetData()) {
        m_Screennail = *jpeg;
        const _QELZRECT r = rect ? *rect : _QELZRECT{0, 0, width, height};
        const int32_t info[8] = {0, 0, width, height, r.left, r.top, r.right, r.bottom};
        std::memcpy(m_ScreennailInfo, info, sizeof info);
        m_nEmbed = embed;
    } else {
        m_Screennail.DeleteFunc();
        std::memset(m_ScreennailInfo, 0, sizeof m_ScreennailInfo);
        m_nEmbed = 0;
    }
    return 0;
}

// The note as written: a new screennail replaces the camera's JPEG inside tag 129, or, when the
// note has no tag 129, follows the directory, where tags 136 and 137 point. A screennail that is
// not to be embedded is not referenced at all: offsets to bytes nobody writes would dangle.
int16_t QelZTiffExifMinolta::MakeMakerNote(QelZBuffer<uint8_t>* out, int32_t base) {
    if (!out) return -1;
    const int32_t screennail = m_Screennail.GetCount();
    if (m_MakerNoteIFD.GetTagCount() == 0 || screennail < 1) {
        for (uint16_t t : {136, 137, 2, 128, 129}) m_MakerNoteIFD.SearchAndDeleteTag(t);
        return QelZTiffExifWithMakerNote::MakeMakerNote(out, base);
    }
    const int32_t h = GetMakerNoteHeaderBytes();
    const uint8_t big = m_bMakerNoteIndeanBig ? 1 : 0;
    bool append = false;
    QelZTiffExifTag tag;
    if (!m_nEmbed) {
        for (uint16_t t : {129, 136, 137}) m_MakerNoteIFD.SearchAndDeleteTag(t);
    } else if (m_MakerNoteIFD.SearchTag(nullptr, 129) == 0) {
        if (tag.SetUNDEFINED(129, m_Screennail) != 0 || m_MakerNoteIFD.InsertOrReplaceTag(tag) != 0) return -1;
    } else {
        if (m_MakerNoteIFD.SearchTag(nullptr, 136) != 0) {
            if (tag.SetLONG(136, 0u) != 0 || m_MakerNoteIFD.InsertOrReplaceTag(tag) != 0) return -1;
            if (tag.SetLONG(137, uint32_t(screennail)) != 0 || m_MakerNoteIFD.InsertOrReplaceTag(tag) != 0)
                return -1;
        }
        // Both as LONGs first, so that the directory's size is final when it is measured.
        if (tag.SetLONG(137, uint32_t(screennail)) != 0 || m_MakerNoteIFD.InsertOrReplaceTag(tag) != 0 ||
            tag.SetLONG(136, 0u) != 0 || m_MakerNoteIFD.InsertOrReplaceTag(tag) != 0)
            return -1;
        const int64_t after = int64_t(h) + m_MakerNoteIFD.CalcWriteBytes() - base;
        if (after < 0 || after > INT32_MAX) return -1;
        if (tag.SetLONG(136, uint32_t(after)) != 0 || m_MakerNoteIFD.InsertOrReplaceTag(tag) != 0) return -1;
        append = true;
    }
    if (m_MakerNoteIFD.GetTagCount() == 0) return -1;
    QelZBuffer<uint8_t> dir;
    int16_t st = m_MakerNoteIFD.Write(&dir, big, base - h, 1, 0);
    if (st != 0) return st;
    const int64_t total = int64_t(h) + dir.GetCount() + (append ? screennail : 0);
    if (total > INT32_MAX || !out->New(int32_t(total))) return -1;
    st = MakeMakerNoteHeader(out->GetData());
    if (st != 0) {
        out->DeleteFunc();
        return st;
    }
    std::memcpy(out->GetData() + h, dir.GetData(), size_t(dir.GetCount()));
    if (append) std::memcpy(out->GetData() + h + dir.GetCount(), m_Screennail.GetData(), size_t(screennail));
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Lens, colour space, dump mapping

int16_t QelZTiffExifMinolta::GetLensName(QelZString* text, uint8_t withMaker) const {
    int32_t id = 0;
    const int16_t st = SearchMakerNoteSingleValue(&id, 0, 268);
    if (st != 0) return st;
    if (!text) return -1;
    if (!withMaker) return QelZTiffExifSonyARW::GetLensName(id, text);
    text->Format("<MONOLTA>LensID=%d", int(id));
    return 0;
}

int32_t QelZTiffExifMinolta::GetColorSpace4Develop() const {
    const QelZString index = GetIOIndex();
    if (index == "R98") return 1;
    if (index == "R03") return 2;
    int32_t v = 0;
    if (SearchExifSingleValue(&v, 0, 40961) != 0) return -1;
    if (v == 1) return 1;
    if (v == 65535) return 2;
    return -1;
}

int16_t QelZTiffExifMinolta::MakeDumpMapping(QelZMapAnalize* map) const {
    if (!map) return -1;
    QelZString t;
    if (m_bMRM) {
        const uint8_t* m = m_MRM;
        const uint8_t* p = m_PRD;
        t.Format("MRWHEADER Marker : %02x %02x %02x %02x\n", m[0], m[1], m[2], m[3]);
        map->AddMap(0, 4, t);
        t.Format("MRWHEADER RawImageOffset : %02x %02x %02x %02x (%d)\n", m[4], m[5], m[6], m[7],
                 int(GetRawImageOffset()));
        map->AddMap(4, 4, t);
        t.Format("MRWHEADER Marker2 : %02x %02x %02x %02x\n", p[0], p[1], p[2], p[3]);
        map->AddMap(8, 4, t);
        t.Format("MRWHEADER ImageSizeOffset : %02x %02x %02x %02x\n", p[4], p[5], p[6], p[7]);
        map->AddMap(12, 4, t);
        t.Format("MRWHEADER SerialNo : %.8s\n", reinterpret_cast<const char*>(p + 8));
        map->AddMap(16, 8, t);
        t.Format("MRWHEADER RawImageHeight : %02x %02x (%d)\n", p[16], p[17], int(GetRawImageHeight()));
        map->AddMap(24, 2, t);
        t.Format("MRWHEADER RawImageWidth : %02x %02x (%d)\n", p[18], p[19], int(GetRawImageWidth()));
        map->AddMap(26, 2, t);
        t.Format("MRWHEADER RawValidHeight : %02x %02x\n", p[20], p[21]);
        map->AddMap(28, 2, t);
        t.Format("MRWHEADER RawValidWidth : %02x %02x\n", p[22], p[23]);
        map->AddMap(30, 2, t);
        map->AddMap(32, 8, "MRWHEADER Unknown\n");
        t.Format("MRWHEADER Marker3 : %02x %02x %02x %02x\n", m_TTW[0], m_TTW[1], m_TTW[2], m_TTW[3]);
        map->AddMap(40, 4, t);
        t.Format("MRWHEADER UnknownOffset : %02x %02x %02x %02x\n", m_TTW[4], m_TTW[5], m_TTW[6], m_TTW[7]);
        map->AddMap(44, 4, t);
    }
    const int16_t st = QelZTiffExifWithMakerNote::MakeDumpMapping(map);
    if (st != 0) return st;
    if (m_bMRM) {
        const int64_t bytes = int64_t(GetRawImageWidth()) * GetRawImageHeight() * 2;
        if (bytes <= INT32_MAX) {
            t.Format("Raw Image (Bytes = %d)\n", int(bytes));
            map->AddMap(GetRawImageOffset(), int32_t(bytes), t);
        }
        const int32_t o = GetScreennailJpegOffset(), n = GetScreennailJpegLength();
        if (o > 0 && n > 0) {
            t.Format("Jpeg Screennail Image (Bytes = %d)\n", int(n));
            map->AddMap(o, n, t);
        }
    }
    return 0;
}
