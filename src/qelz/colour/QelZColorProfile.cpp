#include "qelz/colour/QelZColorProfile.h"

#include <locale.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "qelz/io/QelZStorage.h"
#include "qelz/io/QelZStorageStrIO.h"
#include "qelz/runtime/QelZFormatC.h"
#include "qelz/runtime/QelZMath.h"
#include "qelz/runtime/QelZString.h"

namespace {

constexpr double kTol = QelZMath::m_allowance;
constexpr int kB = 0;
constexpr int kG = 1;
constexpr int kR = 2;

double Get(const _QELZVECTOR3& v, int k) { return k == 0 ? v.x : k == 1 ? v.y : v.z; }
void Put(_QELZVECTOR3* v, int k, double x) { (k == 0 ? v->x : k == 1 ? v->y : v->z) = x; }

// v * M for a row vector v.
_QELZVECTOR3 RowTimes(const _QELZVECTOR3& v, const _QELZMATRIX3& m) {
    _QELZVECTOR3 out;
    for (int c = 0; c < 3; ++c) Put(&out, c, v.x * m.At(0, c) + v.y * m.At(1, c) + v.z * m.At(2, c));
    return out;
}

bool Same(double a, double b) { return std::fabs(a - b) <= std::fabs(b) * kTol; }
bool Usable(double v) { return std::isfinite(v) && v != 0.0; }
double Clamp(double v, double lo, double hi) { return v < lo ? lo : v > hi ? hi : v; }
bool HasCurves(const QelZColorNonlinear& nl) {
    return nl.m_CnvB.GetPointNum() >= 2 || nl.m_CnvG.GetPointNum() >= 2 || nl.m_CnvR.GetPointNum() >= 2;
}

// Block size of the line reader, in KiB.
constexpr int32_t kLineReaderKiB = 10;
const char* const kKeys[4] = {"Balance R:G:B=", "MatrixR R:G:B=", "MatrixG R:G:B=", "MatrixB R:G:B="};

int16_t WriteText(QelZStorage* stream, const QelZString& text) {
    int32_t n = int32_t(std::strlen(text));
    return stream->Write(static_cast<const char*>(text), n);
}

// Three reals separated by runs of blanks, tabs or commas, in the "C" locale.
bool ReadThree(const char* text, double* a, double* b, double* c) {
    const locale_t cl = QelZCLocale();
    const locale_t old = cl != static_cast<locale_t>(0) ? uselocale(cl) : static_cast<locale_t>(0);
    const int n = std::sscanf(text, "%lf%*[ \t,]%lf%*[ \t,]%lf", a, b, c);
    if (old != static_cast<locale_t>(0)) uselocale(old);
    return n == 3;
}

}  // namespace

double QelZColorProfile::PowSlopeLimited(double x, double e) {
    const double y = (e >= 1.0 - kTol && e <= 1.0 + kTol) ? x : QelZMath::PowHS(x, e);
    return e > 1.0 ? std::max(y, x * 0.0625) : std::min(y, x * 16.0);
}

bool QelZColorProfile::IsUnit(const _QELZMATRIX3& m) {
    for (int r = 0; r < 3; ++r) {
        double diff = 0.0;
        double len = 0.0;
        for (int c = 0; c < 3; ++c) {
            const double d = m.At(r, c) - (r == c ? 1.0 : 0.0);
            diff += d * d;
            len += m.At(r, c) * m.At(r, c);
        }
        if (std::sqrt(diff) > kTol * std::sqrt(len)) return false;
    }
    return true;
}

void QelZColorProfile::Init() {
    m_LinearMatrix = QelZMatrix3::m_unit;
    m_dBalance[0] = m_dBalance[1] = m_dBalance[2] = 1.0;
    m_bLinear = false;
    m_ConvertMatrix = QelZMatrix3::m_unit;
    m_bNonLinear = m_bAfterNonLinear0 = m_bAfterTone = m_bAfterNonLinear1 = false;
    for (QelZColorNonlinear* nl : {&m_NonLinear, &m_AfterNonLinear0, &m_AfterTone, &m_AfterNonLinear1}) {
        nl->m_CnvB.SetPoint(nullptr, 0, 0);
        nl->m_CnvG.SetPoint(nullptr, 0, 0);
        nl->m_CnvR.SetPoint(nullptr, 0, 0);
    }
    m_bAfterGamma = false;
    m_dAfterGamma = 1.0;
    m_dPointxMax = 255.0;
    m_dGamma = 1.0;
    m_lLuminanceFact = -1;
    m_lHueFact = -1;
    m_lLimitMax = INT32_MAX;
    m_Tone.SetPoint(nullptr, 0, 0);
    m_ToneReverse.SetPoint(nullptr, 0, 0);
    m_bFrontMatrix = false;
    m_FrontMatrix = QelZMatrix3::m_unit;
    m_bAfterMatrix = false;
    m_AfterMatrix = QelZMatrix3::m_unit;
    m_dEnvLevel = 100.0;
    m_dEnvGainR = 1.0;
    m_dEnvGainB = 1.0;
    m_dEnvGain = 1.0;
    m_bGammaSlopeLimit = true;
    m_lOverSamplingRate = 1;
    m_lPixelMaxValue = -1;
    m_dAfterGammaRatio = 1.0;
    m_bFinalDitherEnable = false;
    DisposeCache();
}

double QelZColorProfile::GetEnvironment(int i) const noexcept {
    switch (i) {
        case 0: return m_dEnvLevel;
        case 1: return m_dEnvGainR;
        case 2: return m_dEnvGainB;
        case 3: return m_dEnvGain;
        default: return 0.0;
    }
}

// --- Linear stage ------------------------------------------------------------------------------

void QelZColorProfile::CalcConvertMatrix() {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) m_ConvertMatrix.At(r, c) = m_dBalance[r] * m_LinearMatrix.At(r, c);
    m_bLinear = !IsUnit(m_ConvertMatrix);
}

int16_t QelZColorProfile::SetLinear(const _QELZMATRIX3* matrix, const double* rRatio, const double* bRatio,
                                    const double* gGain) {
    if (gGain && !Usable(*gGain)) return -1;
    if (matrix) m_LinearMatrix = *matrix;
    if (gGain) {
        const double f = *gGain / m_dBalance[kG];
        m_dBalance[kR] *= f;
        m_dBalance[kB] *= f;
        m_dBalance[kG] = *gGain;
    }
    if (rRatio) m_dBalance[kR] = *rRatio * m_dBalance[kG];
    if (bRatio) m_dBalance[kB] = *bRatio * m_dBalance[kG];
    CalcConvertMatrix();
    DisposeCache();
    return 0;
}

int16_t QelZColorProfile::GetLinear(_QELZMATRIX3* matrix, double* rRatio, double* bRatio, double* gGain) const {
    if (matrix) *matrix = m_LinearMatrix;
    if (rRatio) *rRatio = m_dBalance[kR] / m_dBalance[kG];
    if (bRatio) *bRatio = m_dBalance[kB] / m_dBalance[kG];
    if (gGain) *gGain = m_dBalance[kG];
    return 0;
}

void QelZColorProfile::ResetLinear() {
    m_LinearMatrix = QelZMatrix3::m_unit;
    m_dBalance[0] = m_dBalance[1] = m_dBalance[2] = 1.0;
    CalcConvertMatrix();
    DisposeCache();
}

int16_t QelZColorProfile::SetLinearWhiteBalance(double rRatio, double bRatio) {
    m_LinearMatrix = QelZMatrix3::m_unit;
    m_dBalance[kB] = bRatio;
    m_dBalance[kG] = 1.0;
    m_dBalance[kR] = rRatio;
    CalcConvertMatrix();
    DisposeCache();
    return 0;
}

int16_t QelZColorProfile::SetLinearExposureBias(double ev) {
    m_LinearMatrix = QelZMatrix3::m_unit;
    const double g = std::pow(2.0, ev);
    m_dBalance[0] = m_dBalance[1] = m_dBalance[2] = g;
    CalcConvertMatrix();
    DisposeCache();
    return 0;
}

int16_t QelZColorProfile::SetLinearColorBalance(const double& r, const double& g, const double& b, double scale,
                                                uint8_t normalize) {
    const double f = normalize ? 10.0 / (3.0 * r + 6.0 * g + b) : 1.0;
    m_LinearMatrix = QelZMatrix3::m_unit;
    m_dBalance[kR] = f * r * scale;
    m_dBalance[kG] = f * g * scale;
    m_dBalance[kB] = f * b * scale;
    CalcConvertMatrix();
    DisposeCache();
    return 0;
}

int16_t QelZColorProfile::SetLinearMono(const _QELZVECTOR3* weights) {
    const _QELZVECTOR3 w = weights ? *weights : _QELZVECTOR3{1.0, 6.0, 3.0};
    const double s = w.x + w.y + w.z;
    if (std::fabs(s) <= kTol) return -1;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) m_LinearMatrix.At(r, c) = Get(w, r) / s;
    m_dBalance[0] = m_dBalance[1] = m_dBalance[2] = 1.0;
    CalcConvertMatrix();
    DisposeCache();
    return 0;
}

int16_t QelZColorProfile::SetLinearSepia(const _QELZVECTOR3* weights, const _QELZVECTOR3* tint) {
    const int16_t st = SetLinearMono(weights);
    if (st != 0) return st;
    const _QELZVECTOR3 t = tint ? *tint : _QELZVECTOR3{56.0, 146.0, 230.0};
    const double s = t.x + t.y + t.z;
    if (std::fabs(s) <= kTol) return -1;
    for (int c = 0; c < 3; ++c) {
        const double f = 3.0 * Get(t, c) / s;
        for (int r = 0; r < 3; ++r) m_LinearMatrix.At(r, c) *= f;
    }
    CalcConvertMatrix();
    DisposeCache();
    return 0;
}

int16_t QelZColorProfile::SetLinearSaturation(double s) {
    QelZMatrix3 m;
    const int16_t st = m.MakeUpSaturation(s);
    if (st != 0) return st;
    m_LinearMatrix = m;
    m_dBalance[0] = m_dBalance[1] = m_dBalance[2] = 1.0;
    CalcConvertMatrix();
    DisposeCache();
    return 0;
}

int16_t QelZColorProfile::SetLinearHueRotate(double degrees) {
    const double t = 3.141592653589793 * degrees / 180.0;
    const double c = (1.0 - std::cos(t)) * 0.3333333333333334;
    const double d = std::cos(t) + c;
    const double s = std::sin(t) * 0.5773502691896258;
    const double rows[3][3] = {{d, c - s, c + s}, {c + s, d, c - s}, {c - s, c + s, d}};
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k) m_LinearMatrix.At(r, k) = rows[r][k];
    m_dBalance[0] = m_dBalance[1] = m_dBalance[2] = 1.0;
    CalcConvertMatrix();
    DisposeCache();
    return 0;
}

// --- Front and after matrices ------------------------------------------------------------------

int16_t QelZColorProfile::SetFrontMatrix(const _QELZMATRIX3* m) {
    m_FrontMatrix = m ? *m : static_cast<const _QELZMATRIX3&>(QelZMatrix3::m_unit);
    m_bFrontMatrix = m && !IsUnit(*m);
    DisposeCache();
    return 0;
}

int16_t QelZColorProfile::SetAfterMatrix(const _QELZMATRIX3* m) {
    m_AfterMatrix = m ? *m : static_cast<const _QELZMATRIX3&>(QelZMatrix3::m_unit);
    m_bAfterMatrix = m && !IsUnit(*m);
    DisposeCache();
    return 0;
}

int16_t QelZColorProfile::SetFrontAfterMatrix(const _QELZMATRIX3* front, const _QELZMATRIX3* after) {
    _QELZMATRIX3 inverse;
    if (front && !after) {
        const int16_t st = QelZMatrix3(*front).Rev(&inverse);
        if (st != 0) return st;
        after = &inverse;
    } else if (after && !front) {
        const int16_t st = QelZMatrix3(*after).Rev(&inverse);
        if (st != 0) return st;
        front = &inverse;
    }
    SetFrontMatrix(front);
    SetAfterMatrix(after);
    return 0;
}

// --- Nonlinear stages --------------------------------------------------------------------------

void QelZColorProfile::SetStageParameters(QelZColorNonlinear* nl) const {
    nl->m_dLevel = m_dEnvLevel;
    nl->m_dPointxMax = m_dPointxMax;
    nl->m_dGainR = m_dEnvGainR;
    nl->m_dGainB = m_dEnvGainB;
    nl->m_dGain = m_dEnvGain;
}

int16_t QelZColorProfile::SetStage(QelZColorNonlinear* stage, bool* flag, const QelZColorNonlinear* nl,
                                   bool afterTone) {
    if (!nl) {
        stage->m_CnvB.SetPoint(nullptr, 0, 0);
        stage->m_CnvG.SetPoint(nullptr, 0, 0);
        stage->m_CnvR.SetPoint(nullptr, 0, 0);
        *flag = false;
        DisposeCache();
        return 0;
    }
    // A source curve of one point is refused by the curve and the stage keeps its own.
    stage->m_CnvB.SetPoint(nl->m_CnvB.GetPoints(), nl->m_CnvB.GetPointNum(), 0);
    stage->m_CnvG.SetPoint(nl->m_CnvG.GetPoints(), nl->m_CnvG.GetPointNum(), 0);
    stage->m_CnvR.SetPoint(nl->m_CnvR.GetPoints(), nl->m_CnvR.GetPointNum(), 0);
    if (afterTone) {
        stage->m_dLevel = 100.0;
        stage->m_dPointxMax = 1.0;
        stage->m_dGainR = stage->m_dGainB = stage->m_dGain = 1.0;
    } else {
        SetStageParameters(stage);
    }
    *flag = HasCurves(*stage);
    DisposeCache();
    return 0;
}

int16_t QelZColorProfile::SetNonLinear(const QelZColorNonlinear* nl) {
    return SetStage(&m_NonLinear, &m_bNonLinear, nl, false);
}
int16_t QelZColorProfile::SetAfterNonLinear0(const QelZColorNonlinear* nl) {
    return SetStage(&m_AfterNonLinear0, &m_bAfterNonLinear0, nl, false);
}
int16_t QelZColorProfile::SetAfterTone(const QelZColorNonlinear* nl) {
    return SetStage(&m_AfterTone, &m_bAfterTone, nl, true);
}
int16_t QelZColorProfile::SetAfterNonLinear1(const QelZColorNonlinear* nl) {
    return SetStage(&m_AfterNonLinear1, &m_bAfterNonLinear1, nl, false);
}
int16_t QelZColorProfile::GetNonLinear(QelZColorNonlinear* out) const {
    if (out) *out = m_NonLinear;
    return 0;
}
int16_t QelZColorProfile::GetAfterNonLinear0(QelZColorNonlinear* out) const {
    if (out) *out = m_AfterNonLinear0;
    return 0;
}
int16_t QelZColorProfile::GetAfterTone(QelZColorNonlinear* out) const {
    if (out) *out = m_AfterTone;
    return 0;
}
int16_t QelZColorProfile::GetAfterNonLinear1(QelZColorNonlinear* out) const {
    if (out) *out = m_AfterNonLinear1;
    return 0;
}

// --- Tone, gamma, environment ------------------------------------------------------------------

int16_t QelZColorProfile::SetTone(const QelZCnvPolyLine* curve) {
    if (curve)
        m_Tone.SetPoint(curve->GetPoints(), curve->GetPointNum(), 0);
    else
        m_Tone.SetPoint(nullptr, 0, 0);
    m_ToneReverse.SetReverse(m_Tone);
    DisposeCache();
    return 0;
}

int16_t QelZColorProfile::SetGamma(double g) {
    if (!Usable(g)) return -1;
    m_dGamma = g;
    DisposeCache();
    m_dAfterGammaRatio = m_dAfterGamma / m_dGamma;
    return 0;
}

int16_t QelZColorProfile::SetAfterGamma(double g) {
    if (!(g >= 0.0)) return -1;
    if (g >= 1.0 - kTol && g <= 1.0 + kTol) {
        ResetAfterGamma();
        return 0;
    }
    m_dAfterGamma = g;
    m_bAfterGamma = true;
    m_dAfterGammaRatio = g / m_dGamma;
    return 0;
}

void QelZColorProfile::ResetAfterGamma() {
    m_dAfterGamma = 1.0;
    m_bAfterGamma = false;
    m_dAfterGammaRatio = 1.0 / m_dGamma;
}

int16_t QelZColorProfile::SetPointxMax(double x) {
    if (!Usable(x)) return -1;
    if (std::fabs(x - m_dPointxMax) > std::fabs(x) * kTol) {
        m_dPointxMax = x;
        DisposeCache();
    }
    m_NonLinear.m_dPointxMax = m_dPointxMax;
    m_AfterNonLinear0.m_dPointxMax = m_dPointxMax;
    m_AfterNonLinear1.m_dPointxMax = m_dPointxMax;
    return 0;
}

int16_t QelZColorProfile::SetEnvironment(double gamma, double xMax, const QelZCnvPolyLine* tone, double level,
                                         double gainR, double gainB, double gain) {
    if (!Usable(gamma) || !Usable(xMax)) return -1;
    m_dGamma = gamma;
    m_dPointxMax = xMax;
    SetTone(tone);
    m_dEnvLevel = level;
    m_dEnvGainR = gainR;
    m_dEnvGainB = gainB;
    m_dEnvGain = gain;
    SetStageParameters(&m_NonLinear);
    SetStageParameters(&m_AfterNonLinear0);
    SetStageParameters(&m_AfterNonLinear1);
    m_dAfterGammaRatio = m_dAfterGamma / m_dGamma;
    return 0;
}

// --- Single colours ----------------------------------------------------------------------------

_QELZVECTOR3 QelZColorProfile::ConvertFrontGammaTone(const _QELZVECTOR3& v) const {
    _QELZVECTOR3 out;
    for (int k = 0; k < 3; ++k) {
        const double n = Clamp(Get(v, k) / m_dPointxMax, 0.0, 1.0);
        const double u = PowSlopeLimited(n, m_dGamma);
        Put(&out, k, Clamp(m_dPointxMax * m_ToneReverse.Convert(u, 0), 0.0, m_dPointxMax));
    }
    return out;
}

_QELZVECTOR3 QelZColorProfile::ConvertAfterGammaToneNonLinear1(const _QELZVECTOR3& v) const {
    _QELZVECTOR3 t;
    const bool grey = Same(v.x, v.y) && Same(v.y, v.z);
    if (grey) {
        const double g = Clamp(m_Tone.Convert(v.x / m_dPointxMax, 0), 0.0, 1.0);
        t = {g, g, g};
    } else {
        for (int k = 0; k < 3; ++k) Put(&t, k, Clamp(m_Tone.Convert(Get(v, k) / m_dPointxMax, 0), 0.0, 1.0));
    }
    if (m_bAfterTone) t = m_AfterTone.Convert(t);
    _QELZVECTOR3 w;
    if (grey && Same(t.x, t.y) && Same(t.y, t.z)) {
        const double g = m_dPointxMax * PowSlopeLimited(t.x, m_dAfterGammaRatio);
        w = {g, g, g};
    } else {
        for (int k = 0; k < 3; ++k) Put(&w, k, m_dPointxMax * PowSlopeLimited(Get(t, k), m_dAfterGammaRatio));
    }
    return m_AfterNonLinear1.Convert(w);
}

_QELZVECTOR3 QelZColorProfile::RconvertAfterGammaToneNonLinear1(const _QELZVECTOR3& target, double tolerance) const {
    _QELZVECTOR3 solved = {0.0, 0.0, 0.0};
    auto agrees = [&](double value, double want, bool system) {
        const double allowed = system ? std::fabs(want) * kTol : std::fabs(tolerance * want);
        return std::fabs(value - want) <= allowed;
    };
    for (int k = 0; k < 3; ++k) {
        const double want = Get(target, k);
        auto f = [&](double x) {
            _QELZVECTOR3 probe = solved;
            Put(&probe, k, x);
            return Get(ConvertAfterGammaToneNonLinear1(probe), k);
        };
        const double f0 = f(0.0);
        if (agrees(f0, want, true) || f0 >= want) {
            Put(&solved, k, 0.0);
            continue;
        }
        const double fMax = f(m_dPointxMax);
        if (agrees(fMax, want, true) || fMax <= want) {
            Put(&solved, k, m_dPointxMax);
            continue;
        }
        double lo = 0.0;
        double hi = m_dPointxMax;
        double mid = 0.0;
        for (int step = 0; step < 32; ++step) {
            mid = (lo + hi) * 0.5;
            const double fm = f(mid);
            if (agrees(fm, want, tolerance < 0.0)) break;
            if (fm < want)
                lo = mid;
            else
                hi = mid;
        }
        Put(&solved, k, mid);
    }
    return solved;
}

int16_t QelZColorProfile::RconvertAfter(const _QELZVECTOR3& v, _QELZVECTOR3* out) const {
    const _QELZVECTOR3 u = RconvertAfterGammaToneNonLinear1(v, 1e-10);
    if (m_bAfterMatrix) {
        _QELZMATRIX3 inverse;
        const int16_t st = QelZMatrix3(m_AfterMatrix).Rev(&inverse);
        if (st != 0) return st;
        if (out) *out = RowTimes(u, inverse);
    } else if (out) {
        *out = u;
    }
    return 0;
}

QelZColorProfile QelZColorProfile::operator+(const QelZColorProfile& other) const {
    QelZColorProfile result(*this);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double s = 0.0;
            for (int k = 0; k < 3; ++k) s += other.m_ConvertMatrix.At(i, k) * m_ConvertMatrix.At(k, j);
            result.m_LinearMatrix.At(i, j) = s;
        }
    result.m_dBalance[0] = result.m_dBalance[1] = result.m_dBalance[2] = 1.0;
    result.CalcConvertMatrix();
    result.DisposeCache();
    return result;
}

// --- Text form ---------------------------------------------------------------------------------

int16_t QelZColorProfile::WriteToTextFile(QelZStorage* stream) const {
    if (!stream) return -1;
    const _QELZMATRIX3& m = m_LinearMatrix;
    // The lines' write results are not checked: the curves that follow report a broken stream.
    WriteText(stream, QelZFormatCString("Balance R:G:B=%12f, %12f, %12f\r\n", m_dBalance[kR], m_dBalance[kG],
                                        m_dBalance[kB]));
    for (int c = kR; c >= kB; --c) {
        static const char* const formats[3] = {"MatrixB R:G:B=%12f, %12f, %12f\r\n",
                                               "MatrixG R:G:B=%12f, %12f, %12f\r\n",
                                               "MatrixR R:G:B=%12f, %12f, %12f\r\n"};
        WriteText(stream, QelZFormatCString(formats[c], m.At(kR, c), m.At(kG, c), m.At(kB, c)));
    }
    return m_NonLinear.WriteToTextFile(stream);
}

int16_t QelZColorProfile::ReadFromTextFile(QelZStorage* stream) {
    if (!stream) return -1;
    double balance[3] = {0, 0, 0};
    _QELZMATRIX3 matrix = m_LinearMatrix;
    bool seen[4] = {false, false, false, false};
    {
        QelZStorageStrIO reader(stream, kLineReaderKiB, 0);
        QelZString line;
        while (!(seen[0] && seen[1] && seen[2] && seen[3]) && reader.GetString(line) == 1) {
            const char* text = line;
            int key = -1;
            int len = 0;
            for (int i = 0; i < 4 && key < 0; ++i)
                if (QelZString::strpicmp(text, kKeys[i], &len) == 0) key = i;
            if (key < 0) break;
            double a = 0, b = 0, c = 0;
            if (!ReadThree(text + std::strlen(kKeys[key]), &a, &b, &c)) break;
            if (key == 0) {
                balance[kR] = a;
                balance[kG] = b;
                balance[kB] = c;
            } else {
                const int col = key == 1 ? kR : key == 2 ? kG : kB;
                matrix.At(kR, col) = a;
                matrix.At(kG, col) = b;
                matrix.At(kB, col) = c;
            }
            seen[key] = true;
        }
    }
    if (!(seen[0] && seen[1] && seen[2] && seen[3])) return -1;
    QelZColorNonlinear curves = m_NonLinear;
    const int16_t st = curves.ReadFromTextFile(stream);
    if (st != 0) return st;
    for (int k = 0; k < 3; ++k) m_dBalance[k] = balance[k];
    m_LinearMatrix = matrix;
    m_NonLinear.m_CnvB = curves.m_CnvB;
    m_NonLinear.m_CnvG = curves.m_CnvG;
    m_NonLinear.m_CnvR = curves.m_CnvR;
    CalcConvertMatrix();
    DisposeCache();
    return 0;
}
