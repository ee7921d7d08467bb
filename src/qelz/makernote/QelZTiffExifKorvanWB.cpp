// The Korvan reader's white-balance records: as-shot and per-light multipliers, preset targets,
// analog gains, the preset lists of the later bodies, the colour-temperature gain table, the
// adjustment record, and the white-balance calculator set up from them. Temperatures are stored
// as 16-bit codes under the firm's transform, decoded in one place.
#include <atomic>
#include <utility>
#include <cstring>

#include "qelz/colour/QelZColorCIE.h"
#include "qelz/colour/QelZWBCalc.h"
#include "qelz/makernote/QelZTiffExifKorvan.h"
#include "qelz/makernote/QelZTiffExifKorvanTags.h"

using namespace korvan_tags;

namespace {

// The transform's key; kNoColorTempKey while none is installed.
std::atomic<int32_t> g_ColorTempKey{QelZTiffExifKorvan::kNoColorTempKey};

bool HasColorTempKey() { return g_ColorTempKey.load(std::memory_order_acquire) >= 0; }

enum : uint16_t {
    kTagWBGain = 513,
    kTagWBAnalog = 542,
    kTagColortempGainTable = 545,
    kTagWBAdjustment = 546,
    kTagPresetWBTargetList = 556,
    kTagPresetWBGainList = 557,
};

// The eight lights: multiplier tag, target tag and the default target.
struct Light {
    uint16_t wbTag;
    uint16_t targetTag;
    double kelvin;
    double tint;
};
constexpr Light kLights[8] = {
    {525, 83, 5295, -0.0023}, {526, 84, 7593, -0.0040}, {527, 85, 6188, -0.0034}, {528, 86, 2785, 0.0047},
    {529, 87, 5988, 0.0568},  {530, 88, 4913, 0.0097},  {531, 89, 4201, 0.0105},  {532, 90, 5402, 0.0},
};
enum { kFine, kShady, kCloudy, kTungsten, kFLDaylight, kFLDaytimeWhite, kFLWhite, kFlash };

// Red, green 1, green 2, blue levels (8192 = 1.0) as red and blue relative to green and the
// green level. False for a green sum of 0, which has no ratio.
bool ToGains(double red, double green1, double green2, double blue, double* r, double* b, double* g) {
    const double green = (green1 + green2) / 16384.0;
    if (green == 0) return false;
    *r = red / 8192.0 / green;
    *b = blue / 8192.0 / green;
    *g = green;
    return true;
}

void Put(double* out, double v) {
    if (out) *out = v;
}

// Multipliers from four unsigned words, or the neutral triple.
void Multipliers(const uint16_t* w, double* gainR, double* gainB, double* gainG) {
    double r = 1.0, b = 1.0, g = 1.0;
    if (w && !ToGains(w[0], w[1], w[2], w[3], &r, &b, &g)) r = b = g = 1.0;
    Put(gainR, r);
    Put(gainB, b);
    Put(gainG, g);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Colour-temperature codes

void QelZTiffExifKorvan::SetColorTempKey(int32_t key) {
    g_ColorTempKey.store(key >= 0 && key <= 0xFFFF ? key : kNoColorTempKey, std::memory_order_release);
}

int16_t QelZTiffExifKorvan::DecodeColorTemp(uint16_t code, int32_t* kelvin) {
    const int32_t key = g_ColorTempKey.load(std::memory_order_acquire);
    if (!kelvin || key < 0) return -1;
    // Signed 32-bit, not wrapped: a complement below the key is a negative temperature.
    *kelvin = int32_t(uint16_t(~code)) - key;
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Multipliers

namespace {
void LightMultipliers(const QelZTiffExifIFD& note, uint16_t tag, double* r, double* b, double* g) {
    QelZBuffer<uint16_t> v;
    Multipliers(Shorts(note, tag, 4, &v) ? v.GetData() : nullptr, r, b, g);
}
}  // namespace

int16_t QelZTiffExifKorvan::GetWhiteBalance(double* gainR, double* gainB, double* gainG) const {
    LightMultipliers(m_MakerNoteIFD, kTagWBGain, gainR, gainB, gainG);
    return 0;
}

#define KVR_LIGHT_GETTERS(Name, index)                                                                  \
    int16_t QelZTiffExifKorvan::GetWhiteBalance##Name(double* gainR, double* gainB, double* gainG) const { \
        LightMultipliers(m_MakerNoteIFD, kLights[index].wbTag, gainR, gainB, gainG);                    \
        return 0;                                                                                       \
    }                                                                                                   \
    int16_t QelZTiffExifKorvan::GetWBTarget##Name(double* kelvin, double* tint) const {                 \
        return GetWBTargetPreset(kLights[index].targetTag, kelvin, tint);                               \
    }                                                                                                   \
    int16_t QelZTiffExifKorvan::GetWBPreset##Name(double* gainR, double* gainB, double* gainG,          \
                                                  double* kelvin, double* tint) const {                 \
        return PresetOf(*this, m_MakerNoteIFD, index, gainR, gainB, gainG, kelvin, tint);               \
    }

namespace {
// A preset: the light's multipliers and, when both target outputs are given, its target (the
// target tag for bodies 2 to 15, the default target for the others).
int16_t PresetOf(const QelZTiffExifKorvan& r, const QelZTiffExifIFD& note, int index, double* gainR,
                 double* gainB, double* gainG, double* kelvin, double* tint) {
    _KVR_KB_MODEL_NUMBER body = KVR_BODY_NONE;
    r.GetKBModelNumber(&body);
    LightMultipliers(note, kLights[index].wbTag, gainR, gainB, gainG);
    if (!kelvin || !tint) return 0;
    if (QelZTiffExifKorvan::IsTargetModel(body) && body != KVR_BODY_01)
        return r.GetWBTargetPreset(kLights[index].targetTag, kelvin, tint);
    *kelvin = kLights[index].kelvin;
    *tint = kLights[index].tint;
    return 0;
}
}  // namespace

KVR_LIGHT_GETTERS(Fine, kFine)
KVR_LIGHT_GETTERS(Shady, kShady)
KVR_LIGHT_GETTERS(Cloudy, kCloudy)
KVR_LIGHT_GETTERS(Tungsten, kTungsten)
KVR_LIGHT_GETTERS(FLDaylight, kFLDaylight)
KVR_LIGHT_GETTERS(FLDaytimeWhite, kFLDaytimeWhite)
KVR_LIGHT_GETTERS(FLWhite, kFLWhite)
KVR_LIGHT_GETTERS(Flash, kFlash)

#undef KVR_LIGHT_GETTERS

int16_t QelZTiffExifKorvan::GetWBTargetPreset(uint16_t tag, double* kelvin, double* tint) const {
    QelZBuffer<uint8_t> v;
    if (!kelvin || !tint || !Undefined(m_MakerNoteIFD, tag, 4, &v)) return -1;
    int32_t k = 0;
    if (DecodeColorTemp(U16(v.GetData()), &k) != 0) return -1;
    *kelvin = k;
    *tint = S16(v.GetData() + 2) / 10000.0;
    return 0;
}

int16_t QelZTiffExifKorvan::GetWBAnalog(double* gainR, double* gainB, double* gainG) const {
    _KVR_KB_MODEL_NUMBER body = KVR_BODY_NONE;
    GetKBModelNumber(&body);
    QelZBuffer<uint8_t> v;
    if (IsTargetModel(body) && body != KVR_BODY_01 && Undefined(m_MakerNoteIFD, kTagWBAnalog, 8, &v)) {
        const uint8_t* p = v.GetData();
        const uint16_t w[4] = {U16(p), U16(p + 2), U16(p + 4), U16(p + 6)};
        Multipliers(w, gainR, gainB, gainG);
    } else {
        Multipliers(nullptr, gainR, gainB, gainG);
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Preset lists

int16_t QelZTiffExifKorvan::GetWBPresetTargetList(QelZBuffer<_KVR_WBPRESET_TARGET>* list) const {
    QelZBuffer<uint8_t> v;
    if (!list || !Undefined(m_MakerNoteIFD, kTagPresetWBTargetList, 46, &v) || !HasColorTempKey()) return -1;
    const uint8_t* b = v.GetData();
    // The count byte may ask for more entries than the tag holds: only those it holds are read.
    int32_t n = b[0];
    const int32_t held = (v.GetCount() - 1) / 5;
    if (n > held) n = held;
    if (!list->New(n)) return -1;
    for (int32_t i = 0; i < n; ++i) {
        const uint8_t* e = b + 1 + 5 * i;
        int32_t k = 0;
        if (DecodeColorTemp(U16(e + 1), &k) != 0) return -1;
        (*list)[i].m_iPresetNo = e[0];
        (*list)[i].m_dKelvin = k;
        (*list)[i].m_dTint = S16(e + 3) / 10000.0;
    }
    return 0;
}

int16_t QelZTiffExifKorvan::GetWBPresetGainList(QelZBuffer<_KVR_WBPRESET_GAIN>* list) const {
    QelZBuffer<uint8_t> v;
    if (!list || !Undefined(m_MakerNoteIFD, kTagPresetWBGainList, 81, &v)) return -1;
    const uint8_t* b = v.GetData();
    const int32_t n = b[0];
    if (1 + 9 * n > v.GetCount()) return -1;
    if (!list->New(n)) return -1;
    for (int32_t i = 0; i < n; ++i) {
        const uint8_t* e = b + 1 + 9 * i;
        _KVR_WBPRESET_GAIN& g = (*list)[i];
        g.m_iPresetNo = e[0];
        // Signed words here, unlike the unsigned multiplier tags.
        if (!ToGains(S16(e + 1), S16(e + 3), S16(e + 5), S16(e + 7), &g.m_dGainR, &g.m_dGainB, &g.m_dGainG))
            return -1;
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Colour-temperature gain table

int16_t QelZTiffExifKorvan::GetColortempGainTable(_KVR_COLORTEMP_GAINTABLE* table) const {
    QelZBuffer<uint8_t> v;
    if (!table || !Undefined(m_MakerNoteIFD, kTagColortempGainTable, 53, &v) || !HasColorTempKey()) return -1;
    const uint8_t* b = v.GetData();
    const int16_t n = S16(b);
    table->m_sNum = n;
    if (n < 2) return -1;
    if (!table->m_arKelvin.New(n) || !table->m_arTint.New(n) || !table->m_arGain.New(n)) return -1;

    // A point: code, tint (1/10000), red and blue gain (1/8192).
    auto point = [&](const uint8_t* p, double* kelvin, double* tint, double* red, double* blue) {
        int32_t k = 0;
        DecodeColorTemp(U16(p), &k);
        *kelvin = k;
        *tint = S16(p + 2) / 10000.0;
        *red = U16(p + 4) / 8192.0;
        *blue = U16(p + 6) / 8192.0;
    };
    point(b + 2, &table->m_dKelvin, &table->m_dTint, &table->m_dGainR, &table->m_dGainB);
    if (v.GetCount() < 8 * int32_t(n) + 2) return -1;

    // The n - 1 entries with the reference point inserted once, where it lies strictly between
    // the entry just written and the next; the lists then hold exactly n points.
    int32_t written = 0;
    bool inserted = false;
    double previous = 0;
    auto write = [&](double kelvin, double tint, double red, double blue) {
        table->m_arKelvin[written] = kelvin;
        table->m_arTint[written] = tint;
        table->m_arGain[written] = _QELZVECTOR2{red, blue};
        ++written;
    };
    for (int32_t e = 0; e < n - 1; ++e) {
        double kelvin, tint, red, blue;
        point(b + 10 + 8 * e, &kelvin, &tint, &red, &blue);
        if (e > 0 && !inserted && table->m_dKelvin > previous && table->m_dKelvin < kelvin) {
            write(table->m_dKelvin, table->m_dTint, table->m_dGainR, table->m_dGainB);
            inserted = true;
        }
        write(kelvin, tint, red, blue);
        previous = kelvin;
    }
    // A reference outside the entries would leave the table one point short.
    return inserted ? 0 : -1;
}

int16_t QelZTiffExifKorvan::GetWBAdjustment(_KVR_WB_ADJUSTMENT* adjustment, QelZBuffer<uint8_t>* raw) const {
    if (!adjustment) return -1;
    QelZBuffer<uint8_t> v;
    if (Undefined(m_MakerNoteIFD, kTagWBAdjustment, 18, &v)) {
        const uint8_t* b = v.GetData();
        for (int i = 0; i < 8; ++i) adjustment->m_dAdjust[i] = S16(b + 2 * i) / 8192.0;
        adjustment->m_bAdjust16 = b[16];
        adjustment->m_bAdjust17 = b[17];
        if (raw) *raw = v;
        return 0;
    }
    static const double kDefaults[8] = {1.016, 0.981, 0.984, 1.019, 1.04, 1.03, 0.975, 0.97};
    std::memcpy(adjustment->m_dAdjust, kDefaults, sizeof kDefaults);
    adjustment->m_bAdjust16 = 0;
    adjustment->m_bAdjust17 = 0;
    return 0;
}

// ---------------------------------------------------------------------------------------------
// White-balance calculator

int16_t QelZTiffExifKorvan::GetWBCalc(QelZWBCalc* calc) const {
    if (!calc) return -1;
    _KVR_KB_MODEL_NUMBER body = KVR_BODY_NONE;
    GetKBModelNumber(&body);
    const bool laterBody = IsTargetModel(body) && body != KVR_BODY_01;

    double aR = 1.0, aB = 1.0, aG = 1.0;
    GetWBAnalog(&aR, &aB, &aG);
    QelZMatrix3 sensor;
    if (GetCCD2SFactor(&sensor) != 0) return -1;
    _QELZVECTOR2 primaries[3];
    const int16_t st = QelZColorCIE::sRGB2vRGB(primaries, sensor);
    if (st != 0) return st;

    _QELZVECTOR2 refGain{1.432129, 1.044434};
    double refKelvin = 5200, refTint = 0.003;

    _KVR_COLORTEMP_GAINTABLE table;
    if (GetColortempGainTable(&table) == 0) {
        for (int32_t i = 0; i < table.m_sNum; ++i) {
            table.m_arGain[i].x *= aR;
            table.m_arGain[i].y *= aB;
        }
        refGain = _QELZVECTOR2{table.m_dGainR * aR, table.m_dGainB * aB};
        return calc->Init(refGain, table.m_dKelvin, table.m_dTint, primaries, nullptr, nullptr, nullptr, nullptr,
                          nullptr, nullptr, table.m_sNum, table.m_arGain.GetData(), table.m_arKelvin.GetData(),
                          table.m_arTint.GetData());
    }

    // The presets, fine weather first; flash is never used. A later body's preset whose target
    // cannot be read has no temperature and is left out.
    typedef int16_t (QelZTiffExifKorvan::*PresetGetter)(double*, double*, double*, double*, double*) const;
    static const PresetGetter kPresets[7] = {
        &QelZTiffExifKorvan::GetWBPresetFine,       &QelZTiffExifKorvan::GetWBPresetShady,
        &QelZTiffExifKorvan::GetWBPresetCloudy,     &QelZTiffExifKorvan::GetWBPresetTungsten,
        &QelZTiffExifKorvan::GetWBPresetFLDaylight, &QelZTiffExifKorvan::GetWBPresetFLDaytimeWhite,
        &QelZTiffExifKorvan::GetWBPresetFLWhite,
    };
    const int32_t wanted = laterBody ? 7 : 4;
    _QELZVECTOR2 gains[7];
    double kelvins[7], tints[7];
    int32_t n = 0, fine = -1;
    for (int32_t i = 0; i < wanted; ++i) {
        double r = 1, b = 1, g = 1, k = 0, t = 0;
        if ((this->*kPresets[i])(&r, &b, &g, &k, &t) != 0) continue;
        if (i == 0) fine = n;
        gains[n] = _QELZVECTOR2{r * aR, b * aB};
        kelvins[n] = k;
        tints[n] = t;
        ++n;
    }
    // Exchange sort by temperature; equal temperatures keep their order. The fine-weather entry
    // is followed through the swaps.
    for (int32_t i = 0; i + 1 < n; ++i) {
        for (int32_t j = i + 1; j < n; ++j) {
            if (kelvins[i] > kelvins[j]) {
                std::swap(kelvins[i], kelvins[j]);
                std::swap(tints[i], tints[j]);
                std::swap(gains[i], gains[j]);
                if (fine == i) fine = j;
                else if (fine == j) fine = i;
            }
        }
    }
    if (laterBody && fine >= 0) {
        refGain = gains[fine];
        refKelvin = kelvins[fine];
        refTint = tints[fine];
    }
    return calc->Init(refGain, refKelvin, refTint, primaries, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                      n, gains, kelvins, tints);
}
