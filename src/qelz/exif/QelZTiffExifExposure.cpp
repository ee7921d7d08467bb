// Exposure conversions of the TIFF/Exif model: APEX values, F-numbers, exposure times and gains,
// the snapping of a measured exposure time to the standard shutter speeds, the standard series
// offered to the user, lens names and the 2 x 2 colour-filter layouts.
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "qelz/exif/QelZTiffExif.h"
#include "qelz/exif/QelZTiffExifExposure.h"
#include "qelz/runtime/QelZString.h"

namespace {

constexpr double kNoValue = -10000000000.0;

// F-numbers of whole Av 0 to 9 in steps of 0, 1/3, 1/2 and 2/3; step 4 of one Av is step 0 of
// the next.
const double FValueTable[37] = {
    1.0,  1.1,  1.2,  1.2,   // Av 0
    1.4,  1.6,  1.7,  1.8,   // Av 1
    2.0,  2.2,  2.4,  2.5,   // Av 2
    2.8,  3.2,  3.5,  3.5,   // Av 3
    4.0,  4.5,  4.5,  5.0,   // Av 4
    5.6,  6.3,  6.7,  7.1,   // Av 5
    8.0,  9.0,  9.5,  10.0,  // Av 6
    11.0, 13.0, 13.0, 14.0,  // Av 7
    16.0, 18.0, 19.0, 20.0,  // Av 8
    22.0,                    // Av 9
};

// The built-in snapping series: denominators of 1/n s, and times in tenths of a second.
const int32_t QELZ_TE_ExpTime1[47] = {
    4,    5,    6,    8,    10,   13,   15,   20,   25,    30,    40,    45,   50,   60,   80,   90,
    100,  125,  160,  180,  200,  250,  320,  350,  400,   500,   640,   750,  800,  1000, 1250, 1500,
    1600, 2000, 2500, 3000, 3200, 4000, 5000, 6000, 6400,  8000,  10000, 12000, 12800, 16000, 20000,
};
const int32_t QELZ_TE_ExpTime2[27] = {
    3,  4,  5,  6,  7,  8,  10,  13,  15,  16,  20,  25,  30, 32,
    40, 50, 60, 80, 100, 130, 150, 200, 250, 300, 380, 470, 600,
};
const _QELZTIFFEXIFSHUTTERSPEEDTABLE kBuiltInSeries = {QELZ_TE_ExpTime1, 47, QELZ_TE_ExpTime2, 27};

const int32_t nISOTable[39] = {
    20,   25,   32,   40,    50,    64,    80,    100,   125,   160,   200,   250,  320,
    400,  500,  640,  800,   1000,  1250,  1600,  2000,  2500,  3200,  4000,  5000, 6400,
    8000, 10000, 12800, 16000, 20000, 25000, 32000, 40000, 51200, 64000, 72000, 80000, 102400,
};

const double fF_ValueTable[41] = {
    1.0,  1.1,  1.2,  1.4,  1.6,  1.7,  1.8,  1.9,  2.0,  2.2,  2.4,  2.5,  2.8,  3.2,
    3.3,  3.5,  3.8,  4.0,  4.2,  4.5,  4.7,  5.0,  5.6,  6.3,  6.7,  7.1,  8.0,  9.0,
    9.5,  10.0, 11.0, 13.0, 14.0, 16.0, 18.0, 19.0, 20.0, 22.0, 26.0, 28.0, 32.0,
};

struct ShutterSpeedRow {
    uint32_t numerator;
    uint32_t denominator;
    const char* text;
};

const ShutterSpeedRow ShutterSpeedTable[70] = {
    {1, 16000, "1/16000"}, {1, 12800, "1/12800"}, {1, 12000, "1/12000"}, {1, 10000, "1/10000"},
    {1, 8000, "1/8000"},   {1, 6400, "1/6400"},   {1, 6000, "1/6000"},   {1, 5000, "1/5000"},
    {1, 4000, "1/4000"},   {1, 3200, "1/3200"},   {1, 3000, "1/3000"},   {1, 2500, "1/2500"},
    {1, 2000, "1/2000"},   {1, 1600, "1/1600"},   {1, 1500, "1/1500"},   {1, 1250, "1/1250"},
    {1, 1000, "1/1000"},   {1, 800, "1/800"},     {1, 750, "1/750"},     {1, 640, "1/640"},
    {1, 500, "1/500"},     {1, 400, "1/400"},     {1, 350, "1/350"},     {1, 320, "1/320"},
    {1, 250, "1/250"},     {1, 200, "1/200"},     {1, 180, "1/180"},     {1, 160, "1/160"},
    {1, 125, "1/125"},     {1, 100, "1/100"},     {1, 90, "1/90"},       {1, 80, "1/80"},
    {1, 60, "1/60"},       {1, 50, "1/50"},       {1, 45, "1/45"},       {1, 40, "1/40"},
    {1, 30, "1/30"},       {1, 25, "1/25"},       {1, 20, "1/20"},       {1, 15, "1/15"},
    {1, 13, "1/13"},       {1, 10, "1/10"},       {1, 8, "1/8"},         {1, 6, "1/6"},
    {1, 5, "1/5"},         {1, 4, "1/4"},         {1, 3, "0.3"},         {2, 5, "0.4"},
    {1, 2, "0.5"},         {2, 3, "0.6"},         {7, 10, "0.7"},        {4, 5, "0.8"},
    {1, 1, "1"},           {4, 3, "1.3"},         {3, 2, "1.5"},         {5, 3, "1.6"},
    {2, 1, "2"},           {5, 2, "2.5"},         {3, 1, "3"},           {32, 10, "3.2"},
    {4, 1, "4"},           {5, 1, "5"},           {6, 1, "6"},           {8, 1, "8"},
    {10, 1, "10"},         {13, 1, "13"},         {15, 1, "15"},         {20, 1, "20"},
    {25, 1, "25"},         {30, 1, "30"},
};

// The entry of an ascending series nearest to v (the neighbours split at their geometric mean).
int32_t NearestIn(const int32_t* s, int32_t n, double v) {
    if (v <= s[0]) return s[0];
    if (v > s[n - 1]) return s[n - 1];
    int32_t i = 1;
    while (s[i] < v) ++i;  // s[n - 1] >= v ends the walk
    return std::sqrt(double(s[i - 1]) * double(s[i])) > v ? s[i - 1] : s[i];
}

}  // namespace

const QelZTiffExif::_SHUTTERSPEED QelZTiffExif::m_ShutterSpeed[QelZTiffExif::kShutterSpeedCount] = {
    {1.0 / 16000, "1/16000"}, {1.0 / 12800, "1/12800"}, {1.0 / 12000, "1/12000"},
    {1.0 / 10000, "1/10000"}, {1.0 / 8000, "1/8000 "},  {1.0 / 6400, "1/6400 "},
    {1.0 / 6000, "1/6000 "},  {1.0 / 5000, "1/5000 "},  {1.0 / 4000, "1/4000 "},
    {1.0 / 3200, "1/3200 "},  {1.0 / 3000, "1/3000 "},  {1.0 / 2500, "1/2500 "},
    {1.0 / 2000, "1/2000 "},  {1.0 / 1600, "1/1600 "},  {1.0 / 1500, "1/1500 "},
    {1.0 / 1250, "1/1250 "},  {1.0 / 1000, "1/1000 "},  {1.0 / 800, "1/800  "},
    {1.0 / 750, "1/750  "},   {1.0 / 640, "1/640  "},   {1.0 / 500, "1/500  "},
    {1.0 / 400, "1/400  "},   {1.0 / 350, "1/350  "},   {1.0 / 320, "1/320  "},
    {1.0 / 250, "1/250  "},   {1.0 / 200, "1/200  "},   {1.0 / 180, "1/180  "},
    {1.0 / 160, "1/160  "},   {1.0 / 125, "1/125  "},   {1.0 / 100, "1/100  "},
    {1.0 / 90, "1/90   "},    {1.0 / 80, "1/80   "},    {1.0 / 60, "1/60   "},
    {1.0 / 50, "1/50   "},    {1.0 / 45, "1/45   "},    {1.0 / 40, "1/40   "},
    {1.0 / 30, "1/30   "},    {1.0 / 25, "1/25   "},    {1.0 / 20, "1/20   "},
    {1.0 / 20, "1/20   "},    {1.0 / 15, "1/15   "},    {1.0 / 13, "1/13   "},
    {1.0 / 10, "1/10   "},    {1.0 / 10, "1/10   "},    {1.0 / 8, "1/8    "},
    {1.0 / 6, "1/6    "},     {1.0 / 6, "1/6    "},     {1.0 / 5, "1/5    "},
    {1.0 / 4, "1/4    "},     {1.0 / 3, "1/3    "},     {1.0 / 3, "1/3    "},
    {1.0 / 2.5, "1/2.5  "},   {1.0 / 2, "1/2    "},     {1.0 / 1.6, "1/1.6  "},
    {1.0 / 1.5, "1/1.5  "},   {1.0 / 1.3, "1/1.3  "},   {1.0, "1   sec"},
    {1.3, "1.3 sec"},         {1.5, "1.5 sec"},         {1.6, "1.6 sec"},
    {2.0, "2   sec"},         {2.5, "2.5 sec"},         {3.0, "3   sec"},
    {3.0, "3   sec"},         {4.0, "4   sec"},         {5.0, "5   sec"},
    {6.0, "6   sec"},         {6.0, "6   sec"},         {8.0, "8   sec"},
    {10.0, "10  sec"},        {10.0, "10  sec"},        {13.0, "13  sec"},
    {15.0, "15  sec"},        {20.0, "20  sec"},        {20.0, "20  sec"},
    {25.0, "25  sec"},        {30.0, "30  sec"},        {38.0, "38  sec"},
    {38.0, "38  sec"},        {47.0, "47  sec"},        {60.0, "60  sec"},
};

double QelZTiffExif::Cnv_APEX2FNumber(double av) {
    if (av == kNoValue) return kNoValue;
    // Outside 0 to 9.001 (not-a-number included) only the formula applies.
    if (!(av >= 0.0 && av <= 9.001)) return std::pow(2.0, av / 2.0);
    const double whole = std::floor(av);
    const double d = av - whole;
    int32_t step;
    if (d >= 0.999)
        step = 4;
    else if (d <= 0.001)
        step = 0;
    else if (d >= 0.332 && d <= 0.376)
        step = 1;
    else if (d >= 0.475 && d <= 0.525)
        step = 2;
    else if (d >= 0.624 && d <= 0.667)
        step = 3;
    else
        return std::pow(2.0, av / 2.0);
    const int32_t index = int32_t(whole) * 4 + step;
    if (index < 0 || index >= int32_t(sizeof(FValueTable) / sizeof(FValueTable[0])))
        return std::pow(2.0, av / 2.0);
    return FValueTable[index];
}

double QelZTiffExif::Cnv_APEX2ExposureTime(double tv) {
    if (tv == kNoValue) return kNoValue;
    return std::pow(2.0, -tv);
}

double QelZTiffExif::Cnv_Gain2Ev(double gain) { return std::log2(gain); }

double QelZTiffExif::Cnv_Ev2Gain(double ev) { return std::exp2(ev); }

double QelZTiffExif::Cnv_StringToFNumber(const QelZString& text, int32_t) {
    const char* p = text;
    if (!p || !*p) return 0.0;
    return std::strtod(p + 1, nullptr);
}

int32_t QelZTiffExif::SearchNearest(const int32_t* values, int32_t count, double x) {
    if (count == 0) return -1;
    if (count < 0 || !values || x <= values[0]) return 0;
    int32_t i = 0;
    while (i < count && !(values[i] >= x)) ++i;
    if (i == count) return count - 1;
    if (i == 0) return 0;
    return x < std::sqrt(double(values[i - 1]) * double(values[i])) ? i - 1 : i;
}

QelZTiffExifRational QelZTiffExif::NormarizeShutterSpeed(double t,
                                                         const _QELZTIFFEXIFSHUTTERSPEEDTABLE* series) {
    QelZTiffExifRational r;
    if (!(t > 0.0)) return r;  // (0, 0); not-a-number included
    const _QELZTIFFEXIFSHUTTERSPEEDTABLE& s = series ? *series : kBuiltInSeries;
    if (t < 0.275) {
        if (!s.pDenominators || s.nDenominators <= 0) return r;
        r.m_nNumerator = 1;
        r.m_nDenominator = uint32_t(NearestIn(s.pDenominators, s.nDenominators, 1.0 / t));
    } else if (t > 61.0) {
        // Whole seconds rounded half up, held within the signed 32-bit range.
        const double tenths = std::floor(t * 10.0);
        r.m_nNumerator = tenths >= double(INT32_MAX) * 10.0 - 5.0
                             ? uint32_t(INT32_MAX)
                             : uint32_t((int64_t(tenths) + 5) / 10);
        r.m_nDenominator = 1;
    } else {
        if (!s.pTenths || s.nTenths <= 0) return r;
        const int32_t v = NearestIn(s.pTenths, s.nTenths, t * 10.0);
        if (v % 10 == 0) {
            r.m_nNumerator = uint32_t(v / 10);
            r.m_nDenominator = 1;
        } else {
            r.m_nNumerator = uint32_t(v);
            r.m_nDenominator = 10;
        }
    }
    return r;
}

QelZString QelZTiffExif::NormarizeShutterSpeedString(double t,
                                                     const _QELZTIFFEXIFSHUTTERSPEEDTABLE* series,
                                                     uint8_t prefixFlag, const QelZString& prefix,
                                                     const char* separator) {
    const QelZTiffExifRational r = NormarizeShutterSpeed(t, series);
    // Series entries are signed 32-bit values, so both members fit an int.
    const int n = int(int32_t(r.m_nNumerator));
    const int d = int(int32_t(r.m_nDenominator));
    QelZString text;
    if (d == 1)
        text.Format("%d", n);
    else if (n == 1) {
        if (d == 0)
            text = "Bulb";
        else if (prefixFlag)
            text.Format("%s%d", static_cast<const char*>(prefix), d);
        else
            text.Format("1/%d", d);
    } else if (d == 10) {
        if (separator)
            text.Format("%d%s%d", n / 10, separator, n % 10);
        else
            text.Format("%d,%d", n / 10, n % 10);
    }
    return text;
}

int16_t QelZTiffExif::GetShutterSpeedTable(QelZBuffer<QelZTiffExifRational>* speeds,
                                           QelZBuffer<QelZString>* texts) {
    if (!speeds || !texts) return -1;
    const int32_t n = int32_t(sizeof(ShutterSpeedTable) / sizeof(ShutterSpeedTable[0]));
    if (!speeds->New(n) || !texts->New(n)) return -1;
    try {
        for (int32_t i = 0; i < n; ++i) {
            (*speeds)[i].m_nNumerator = ShutterSpeedTable[i].numerator;
            (*speeds)[i].m_nDenominator = ShutterSpeedTable[i].denominator;
            (*texts)[i] = ShutterSpeedTable[i].text;
        }
    } catch (...) {
        return -1;
    }
    return 0;
}

int16_t QelZTiffExif::GetISOTable(QelZBuffer<int32_t>* out) {
    if (!out) return -1;
    const int32_t n = int32_t(sizeof(nISOTable) / sizeof(nISOTable[0]));
    if (!out->New(n)) return -1;
    std::memcpy(out->GetData(), nISOTable, sizeof(nISOTable));
    return 0;
}

int16_t QelZTiffExif::GetF_NumberTable(QelZBuffer<double>* out) {
    if (!out) return -1;
    const int32_t n = int32_t(sizeof(fF_ValueTable) / sizeof(fF_ValueTable[0]));
    if (!out->New(n)) return -1;
    std::memcpy(out->GetData(), fF_ValueTable, sizeof(fF_ValueTable));
    return 0;
}

QelZString MakeFloatString4FocalLength(double x) {
    const double v = x + 0.005;
    QelZString text;
    // Focal lengths beyond the int range are no lens data; print their whole part as a real.
    if (!(v > -2147483648.0 && v < 2147483647.0)) {
        text.Format("%.0f", v);
        return text;
    }
    const int whole = int(v);
    const int tenth = int((v - whole) * 10.0);
    if (v > 12.0 && tenth == 0)
        text.Format("%d", whole);
    else
        text.Format("%d.%d", whole, tenth);
    return text;
}

int16_t QelZTiffExif::GetLensName(QelZString* name, double focalMin, double focalMax, double fMin,
                                  double fMax) {
    if (!name || !(focalMin > 0.0) || !(focalMax > 0.0)) return -1;
    QelZString focal;
    const QelZString a = MakeFloatString4FocalLength(focalMin);
    if (focalMin != focalMax) {
        const QelZString b = MakeFloatString4FocalLength(focalMax);
        focal.Format("%s-%smm", static_cast<const char*>(a), static_cast<const char*>(b));
    } else {
        focal.Format("%smm", static_cast<const char*>(a));
    }
    if (fMin > 0.0 && fMax > 0.0) {
        QelZString aperture;
        if (fMin != fMax)
            aperture.Format("F/%0.1f-%0.1f", fMin, fMax);
        else
            aperture.Format("F/%0.1f", fMin);
        name->Format("%s %s", static_cast<const char*>(focal), static_cast<const char*>(aperture));
    } else {
        *name = focal;
    }
    return 0;
}

int16_t QelZTiffExif::ConvCFATopLeftColorTo2x2Array(QelZTiffExifTypeDefine::_TOPLEFTCOLOR value,
                                                    uint8_t out[4]) {
    static const uint8_t kLayouts[12][4] = {
        {0, 1, 1, 2}, {1, 0, 2, 1}, {1, 2, 0, 1}, {2, 1, 1, 0}, {3, 4, 5, 1}, {4, 3, 1, 5},
        {5, 1, 3, 4}, {1, 5, 4, 3}, {3, 5, 4, 1}, {5, 3, 1, 4}, {4, 1, 3, 5}, {1, 4, 5, 3},
    };
    const int32_t v = value;
    if (v < 0 || v > 11 || !out) return -1;
    std::memcpy(out, kLayouts[v], 4);
    return 0;
}
