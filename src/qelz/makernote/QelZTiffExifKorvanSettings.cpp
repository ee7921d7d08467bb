// The Korvan reader's getters of the camera's settings and raw geometry: each looks up one note
// tag, checks its field type and count, and copies or converts a few values; an unusable tag
// (absent, of another type, too short) gives the getter's fallback.
#include <cstring>

#include "qelz/makernote/QelZTiffExifKorvan.h"
#include "qelz/makernote/QelZTiffExifKorvanTags.h"

using TD = QelZTiffExifTypeDefine;
using korvan_tags::Bytes;
using korvan_tags::Shorts;
using korvan_tags::SShorts;

namespace {

const uint16_t kISOTable[25] = {25,  32,  40,  50,  64,  80,   100,  125,  160,  200,  250,  320, 400,
                                500, 640, 800, 1000, 1250, 1600, 2000, 2500, 3200, 4000, 5000, 6400};

// First SHORT value or the fallback; the status says whether the tag was usable.
int16_t FirstShort(const QelZTiffExifIFD& ifd, uint16_t id, int32_t* out, bool fallbackMinusOne) {
    if (!out) return -1;
    QelZBuffer<uint16_t> v;
    if (Shorts(ifd, id, 1, &v)) {
        *out = v[0];
        return 0;
    }
    if (fallbackMinusOne) *out = -1;
    return -1;
}

QelZString Ascii(const QelZTiffExifTag* t) {
    QelZString s;
    if (t && t->m_FieldType == TD::TYPE_ASCII && t->GetASCII(&s) != 0) s.Empty();
    return s;
}

}  // namespace

int32_t QelZTiffExifKorvan::GetColorSpaceUserSelect() const {
    int32_t v = 0;
    return SearchMakerNoteSingleValue(&v, 0, kTagColorSpaceUserSelect) == 0 ? v : -1;
}

double QelZTiffExifKorvan::GetDevelopGain() const {
    int32_t v = 0;
    return SearchMakerNoteSingleValue(&v, 0, 61) == 0 ? v / 8192.0 : 1.0;
}

int16_t QelZTiffExifKorvan::GetNoiseLevel(uint16_t levels[4]) const {
    if (levels) std::memset(levels, 0, 4 * sizeof(uint16_t));
    return 0;
}

int16_t QelZTiffExifKorvan::GetImageQuality(_KVR_IMAGE_QUALITY* quality) const {
    FirstShort(m_MakerNoteIFD, 8, quality, true);
    return 0;
}

int16_t QelZTiffExifKorvan::GetImageResolution(int32_t* a, int32_t* b) const {
    QelZBuffer<uint16_t> v;
    if (!a || !b || !Shorts(m_MakerNoteIFD, 9, 1, &v)) return -1;
    *a = v[0];
    *b = v.GetCount() >= 2 ? int32_t(v[1]) : -1;
    return 0;
}

int16_t QelZTiffExifKorvan::GetStrobeSetting(_KVR_STROBE_SETTING* setting) const {
    FirstShort(m_MakerNoteIFD, 12, setting, true);
    return 0;
}

int16_t QelZTiffExifKorvan::GetAutoFocusSetting(_KVR_AF_SETTING* setting) const {
    FirstShort(m_MakerNoteIFD, 13, setting, true);
    return 0;
}

int16_t QelZTiffExifKorvan::GetAutoFocusArea(int32_t* area) const {
    if (!area) return -1;
    if (FirstShort(m_MakerNoteIFD, 14, area, false) == 0) return 0;
    *area = 0;
    return -1;
}

int16_t QelZTiffExifKorvan::GetFNumber(int32_t* value) const { return FirstShort(m_MakerNoteIFD, 19, value, false); }

int16_t QelZTiffExifKorvan::GetISOSpeedRatingsValue(int32_t* index) const {
    FirstShort(m_MakerNoteIFD, 20, index, true);
    return 0;
}

int16_t QelZTiffExifKorvan::GetISOSpeedRatings(int32_t* speed) const {
    if (!speed) return -1;
    int32_t index = -1;
    GetISOSpeedRatingsValue(&index);
    const uint16_t i = uint16_t(index);
    if (i > 24) return -1;
    *speed = kISOTable[i];
    return 0;
}

int16_t QelZTiffExifKorvan::GetExposureBiasValue(int16_t* value) const {
    if (!value) return -1;
    QelZBuffer<uint16_t> u;
    if (Shorts(m_MakerNoteIFD, 22, 1, &u)) {
        *value = int16_t(u[0]);
        return 0;
    }
    QelZBuffer<int16_t> s;
    if (SShorts(m_MakerNoteIFD, 22, 1, &s)) {
        *value = s[0];
        return 0;
    }
    return -1;
}

int16_t QelZTiffExifKorvan::GetMeteringMode(_KVR_METERINGMODE* mode) const {
    return FirstShort(m_MakerNoteIFD, 23, mode, false);
}

int16_t QelZTiffExifKorvan::GetBracket(int32_t* step, int32_t* extended, _KVR_ENBRACKET_TYPE* type,
                                       int32_t* extendedValue) const {
    if (!step || !extended || !type || !extendedValue) return -1;
    _KVR_KB_MODEL_NUMBER body = KVR_BODY_NONE;
    GetKBModelNumber(&body);
    QelZBuffer<uint16_t> v;
    if (!Shorts(m_MakerNoteIFD, 24, 1, &v)) return -1;
    *step = v[0];
    *extended = 0;
    if ((body >= KVR_BODY_01 && body <= KVR_BODY_05) || v.GetCount() < 2) return -1;
    *extended = 1;
    *type = v[1] >> 8;
    *extendedValue = v[1] & 0xFF;
    return 0;
}

int16_t QelZTiffExifKorvan::GetUserSetLight(_KVR_USERSET_LIGHT* light) const {
    FirstShort(m_MakerNoteIFD, 25, light, true);
    return 0;
}

int16_t QelZTiffExifKorvan::GetSaturation(_KVR_SATURATION* saturation) const {
    FirstShort(m_MakerNoteIFD, 31, saturation, true);
    return 0;
}

int16_t QelZTiffExifKorvan::GetContrast(_KVR_CONTRAST* contrast) const {
    FirstShort(m_MakerNoteIFD, 32, contrast, true);
    return 0;
}

int16_t QelZTiffExifKorvan::GetSharpness(_KVR_SHARPNESS* sharpness) const {
    FirstShort(m_MakerNoteIFD, 33, sharpness, true);
    return 0;
}

int16_t QelZTiffExifKorvan::GetExposureSetting(_KVR_EXPOSURESET_MODE* mode, _KVR_EXPOSURESET_PROG* program,
                                               _KVR_EXPOSURESET_STEP* step) const {
    QelZBuffer<uint8_t> v;
    const bool ok = Bytes(m_MakerNoteIFD, 51, TD::TYPE_BYTE, 3, &v);
    if (mode) *mode = ok ? v[0] : -1;
    if (program) *program = ok ? v[1] : -1;
    if (step) *step = ok ? v[2] : -1;
    return 0;
}

int16_t QelZTiffExifKorvan::GetDriveSetting(_KVR_DRIVESET_CONTINUOUS* continuous, _KVR_DRIVESET_TIMER* timer,
                                            _KVR_DRIVESET_REMOTE* remote, _KVR_DRIVESET_MULTI* multi) const {
    QelZBuffer<uint8_t> v;
    const bool ok = Bytes(m_MakerNoteIFD, 52, TD::TYPE_BYTE, 4, &v);
    if (continuous) *continuous = ok ? v[0] : -1;
    if (timer) *timer = ok ? v[1] : -1;
    if (remote) *remote = ok ? v[2] : -1;
    if (multi) *multi = ok ? v[3] : -1;
    return 0;
}

namespace {
int16_t TwoShorts(const QelZTiffExifIFD& ifd, uint16_t id, int32_t* a, int32_t* b) {
    QelZBuffer<uint16_t> v;
    if (!a || !b || !Shorts(ifd, id, 2, &v)) return -1;
    *a = v[0];
    *b = v[1];
    return 0;
}
int16_t TwoSShorts(const QelZTiffExifIFD& ifd, uint16_t id, int32_t* a, int32_t* b) {
    if (!a || !b) return -1;
    QelZBuffer<int16_t> v;
    if (!SShorts(ifd, id, 2, &v)) {
        *a = 0;
        return -1;
    }
    *a = v[0];
    *b = v[1];
    return 0;
}
}  // namespace

int16_t QelZTiffExifKorvan::GetSensorSize(int32_t* width, int32_t* height) const {
    return TwoShorts(m_MakerNoteIFD, 53, width, height);
}

int16_t QelZTiffExifKorvan::GetRawValidImageTopLeft(int32_t* left, int32_t* top) const {
    return TwoShorts(m_MakerNoteIFD, kTagRawValidImageTopLeft, left, top);
}

int16_t QelZTiffExifKorvan::GetRawValidImageXYSize(int32_t* width, int32_t* height) const {
    return TwoShorts(m_MakerNoteIFD, kTagRawValidImageXYSize, width, height);
}

int16_t QelZTiffExifKorvan::GetCompletionPortrait(_KVR_COMPLETION_PORTRAIT* value, uint8_t anyModel) const {
    if (!value) return -1;
    _KVR_KB_MODEL_NUMBER body = KVR_BODY_NONE;
    GetKBModelNumber(&body);
    QelZBuffer<uint16_t> v;
    const bool usable = Shorts(m_MakerNoteIFD, 79, 1, &v);
    if (!anyModel) {
        if (!IsTargetModel(body)) return -1;
        if (body == KVR_BODY_01) {
            *value = 0;
            return 0;
        }
        if (usable) {
            *value = v[0];
            return 0;
        }
        if (body == KVR_BODY_12) {
            *value = 0;
            return 0;
        }
        *value = -1;
        return -1;
    }
    if (usable) {
        *value = v[0];
        return 0;
    }
    if (body == KVR_BODY_01) {
        *value = 0;
        return 0;
    }
    *value = -1;
    return -1;
}

int16_t QelZTiffExifKorvan::GetSettingColorTemp(int32_t* kelvin) const {
    QelZBuffer<uint16_t> v;
    if (!kelvin || !Shorts(m_MakerNoteIFD, 80, 1, &v)) return -1;
    // A code of 0 records no temperature; any other needs the transform's key.
    if (v[0] == 0) {
        *kelvin = 0;
        return 0;
    }
    return DecodeColorTemp(v[0], kelvin);
}

int16_t QelZTiffExifKorvan::GetWBShift(double* shift) const {
    QelZBuffer<uint16_t> v;
    if (!shift || !Shorts(m_MakerNoteIFD, 81, 1, &v)) return -1;
    *shift = double(int32_t(v[0]) - 100);
    return 0;
}

int16_t QelZTiffExifKorvan::GetCCShift(double* shift) const {
    QelZBuffer<uint8_t> v;
    if (!shift || !Bytes(m_MakerNoteIFD, 82, TD::TYPE_UNDEFINED, 4, &v)) return -1;
    const int32_t x = int32_t(uint32_t(v[0]) << 24 | uint32_t(v[1]) << 16 | uint32_t(v[2]) << 8 | v[3]);
    *shift = x / 10000.0;
    return 0;
}

int16_t QelZTiffExifKorvan::GetSoftwareImageQuality(_KVR_SOFTWAREIMAGEQUALITYMODE_NO* mode) const {
    QelZBuffer<uint8_t> v;
    if (!Bytes(m_MakerNoteIFD, 91, TD::TYPE_UNDEFINED, 2, &v)) return -1;
    if (mode) *mode = v[0] * 256 + v[1];
    return 0;
}

int16_t QelZTiffExifKorvan::GetVibrationInfo(QelZBuffer<uint8_t>* bytes) const {
    QelZBuffer<uint8_t> v;
    if (!bytes || !Bytes(m_MakerNoteIFD, 92, TD::TYPE_BYTE, 4, &v)) return -1;
    *bytes = v;
    return bytes->GetCount() == v.GetCount() ? 0 : -1;
}

int16_t QelZTiffExifKorvan::GetCameraHue(_KVR_HUE* hue) const { return FirstShort(m_MakerNoteIFD, 103, hue, false); }

int16_t QelZTiffExifKorvan::GetDRangeExpansion(_KVR_DRANGE_EXPANSION* expansion) const {
    QelZBuffer<uint8_t> v;
    if (!expansion || !Bytes(m_MakerNoteIFD, 105, TD::TYPE_UNDEFINED, 1, &v)) return -1;
    *expansion = v[0];
    return 0;
}

int16_t QelZTiffExifKorvan::GetWorldTimeInfo(_KVR_WORLDTIME_INFO_SETFLAG* setFlag, int32_t* a, int32_t* b) const {
    if (!setFlag || !a || !b) return -1;
    QelZBuffer<uint8_t> v;
    if (!Bytes(m_MakerNoteIFD, 107, TD::TYPE_UNDEFINED, 4, &v)) {
        *setFlag = -1;
        return -1;
    }
    *setFlag = v[0];
    *a = v[2];
    *b = v[3];
    return 0;
}

int16_t QelZTiffExifKorvan::GetKey(int32_t* a, int32_t* b) const { return TwoSShorts(m_MakerNoteIFD, 108, a, b); }
int16_t QelZTiffExifKorvan::GetContHilight(int32_t* a, int32_t* b) const {
    return TwoSShorts(m_MakerNoteIFD, 109, a, b);
}
int16_t QelZTiffExifKorvan::GetContShadow(int32_t* a, int32_t* b) const {
    return TwoSShorts(m_MakerNoteIFD, 110, a, b);
}

int16_t QelZTiffExifKorvan::GetContEnhance(int32_t* value) const {
    QelZBuffer<uint8_t> v;
    if (!value || !Bytes(m_MakerNoteIFD, 111, TD::TYPE_BYTE, 1, &v)) return -1;
    *value = v[0];
    return 0;
}

int16_t QelZTiffExifKorvan::GetSuperSharpness(_KVR_SUPER_SHARPNESS* sharpness,
                                              _KVR_SUPER_SHARPNESS_MODE* mode) const {
    QelZBuffer<uint8_t> v;
    if (!sharpness || !Bytes(m_MakerNoteIFD, 112, TD::TYPE_BYTE, 1, &v)) return -1;
    *sharpness = v[0];
    if (mode) *mode = v.GetCount() >= 2 ? int32_t(v[1]) : -1;
    return 0;
}

int16_t QelZTiffExifKorvan::GetHighSensNR(_KVR_HIGHSENS_NR* nr, int32_t* extra) const {
    QelZBuffer<uint8_t> v;
    if (!nr || !Bytes(m_MakerNoteIFD, 113, TD::TYPE_BYTE, 1, &v)) return -1;
    *nr = v[0];
    if (extra && v.GetCount() >= 2) *extra = v[1];
    return 0;
}

int16_t QelZTiffExifKorvan::GetFilterEffect(_KVR_FILTER_EFFECT* effect) const {
    return FirstShort(m_MakerNoteIFD, 115, effect, false);
}

int16_t QelZTiffExifKorvan::GetTuneColor(_KVR_TUNE_COLOR* tune) const {
    return FirstShort(m_MakerNoteIFD, 116, tune, false);
}

int16_t QelZTiffExifKorvan::GetShadowCorrect(_KVR_SHADOW_CORRECT* correct, _KVR_SHADOW_CORRECT_FACT* factor) const {
    if (!correct || !factor) return -1;
    QelZBuffer<uint8_t> v;
    if (!Bytes(m_MakerNoteIFD, 121, TD::TYPE_BYTE, 1, &v)) {
        *correct = -1;
        *factor = -1;
        return -1;
    }
    *correct = v[0];
    *factor = v.GetCount() >= 2 ? int32_t(v[1]) : -1;
    return 0;
}

int16_t QelZTiffExifKorvan::GetCrossProcess(_KVR_CROSSPROCESS* process) const {
    if (!process) return -1;
    QelZBuffer<uint8_t> v;
    if (!Bytes(m_MakerNoteIFD, 123, TD::TYPE_BYTE, 1, &v)) {
        *process = -1;
        return -1;
    }
    *process = v[0];
    return 0;
}

int16_t QelZTiffExifKorvan::GetTuneColorSilverLeaving(_KVR_TUNE_COLOR_SILVERLEAVING* value, int32_t* amount) const {
    if (!value || !amount) return -1;
    *value = -1;
    *amount = 0;
    QelZBuffer<uint16_t> v;
    if (!Shorts(m_MakerNoteIFD, 127, 1, &v)) return -1;
    *value = v[0];
    if (v.GetCount() >= 2) *amount = v[1];
    return 0;
}

int16_t QelZTiffExifKorvan::GetOBCorrect(uint16_t levels[4]) const {
    if (!levels) return 0;
    QelZBuffer<uint16_t> v;
    const bool ok = Shorts(m_MakerNoteIFD, 512, 4, &v);
    for (int i = 0; i < 4; ++i) levels[i] = ok ? v[i] : 0;
    return 0;
}

int16_t QelZTiffExifKorvan::GetDigitalFilterHist(_KVR_DIGITALFILTER_HIST* history) const {
    if (!history) return -1;
    history->first = 0;
    history->second = 0;
    QelZBuffer<uint8_t> v;
    if (!Bytes(m_MakerNoteIFD, kTagDigitalFilterHist, TD::TYPE_UNDEFINED, 5, &v)) return -1;
    const int32_t length = v.GetCount();
    if ((length - 5) % 17 != 0) return -1;
    const uint8_t* b = v.GetData();
    const int16_t first = int16_t(uint16_t(b[0] << 8 | b[1]));
    if (first <= 0) return -1;
    history->first = first;
    history->second = int16_t(uint16_t(b[2] << 8 | b[3]));
    history->third = b[4];
    int32_t count = (length - 5) / 17;
    // The record holds 20 entries; a longer history keeps its first 20.
    if (count > _KVR_DIGITALFILTER_HIST::kMaxEntries) count = _KVR_DIGITALFILTER_HIST::kMaxEntries;
    for (int32_t k = 0; k < count; ++k) {
        const uint8_t* e = b + 5 + 17 * k;
        history->entries[k].kind = e[0];
        if (e[0] != 0 && e[0] != 255) std::memcpy(history->entries[k].params, e + 1, 16);
    }
    history->count = int16_t(count);
    return 0;
}

int16_t QelZTiffExifKorvan::GetMakerNoteVersion(_KVR_MAKERNOTE_VER* version) const {
    QelZBuffer<uint8_t> v;
    if (!version || !Bytes(m_MakerNoteIFD, 0, TD::TYPE_BYTE, 4, &v)) return -1;
    for (int i = 0; i < 4; ++i) version->v[i] = v[i];
    return 0;
}

QelZString QelZTiffExifKorvan::GetArtist() const {
    const QelZTiffExifIFD* ifd0 = GetConstIFDPtr(nullptr, 0);
    return Ascii(ifd0 ? ifd0->SearchConstTagPtr(315) : nullptr);
}
QelZString QelZTiffExifKorvan::GetCopyright() const {
    const QelZTiffExifIFD* ifd0 = GetConstIFDPtr(nullptr, 0);
    return Ascii(ifd0 ? ifd0->SearchConstTagPtr(33432) : nullptr);
}
QelZString QelZTiffExifKorvan::GetArtistMovie() const { return Ascii(m_MakerNoteIFD.SearchConstTagPtr(558)); }
QelZString QelZTiffExifKorvan::GetCopyrightMovie() const { return Ascii(m_MakerNoteIFD.SearchConstTagPtr(559)); }
QelZString QelZTiffExifKorvan::GetSoftwareMovie() const { return Ascii(m_MakerNoteIFD.SearchConstTagPtr(560)); }
