#include "qelz/colour/QelZWBCalc.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "qelz/colour/QelZColorCIE.h"
#include "qelz/runtime/QelZMath.h"

namespace {
bool AboutZero(double v) noexcept { return std::fabs(v) <= QelZMath::m_allowance; }
}  // namespace

QelZWBCalc::QelZWBCalc()
    : m_RefGain{0, 0},
      m_RefKelvin(0),
      m_RefDelta(0),
      m_Whitexy{0, 0},
      m_CameraPrimaries{{0, 0}, {0, 0}, {0, 0}},
      m_GainMin{0, 0},
      m_GainMax{9.9, 9.9},
      m_KelvinMin(2000),
      m_KelvinMax(90000),
      m_DeltaMin(-0.05),
      m_DeltaMax(0.05),
      m_TableCount(-1) {}

QelZWBCalc::~QelZWBCalc() = default;

bool QelZWBCalc::GainsToRgb(_QELZVECTOR3* rgb, double red, double blue) const noexcept {
    if (red == 0.0 || blue == 0.0) return false;
    *rgb = {m_RefGain.x / red, 1.0, m_RefGain.y / blue};
    return true;
}

bool QelZWBCalc::WithinGains(double red, double blue) const noexcept {
    return red >= m_GainMin.x && red <= m_GainMax.x && blue >= m_GainMin.y && blue <= m_GainMax.y;
}

int16_t QelZWBCalc::Init(const _QELZVECTOR2& refGain, const double& refKelvin, const double& refDelta,
                         const _QELZVECTOR2* primaries, const _QELZVECTOR2* gainMin, const _QELZVECTOR2* gainMax,
                         const double* kelvinMin, const double* kelvinMax, const double* deltaMin,
                         const double* deltaMax, int32_t presetCount, const _QELZVECTOR2* presetGains,
                         const double* presetKelvins, const double* presetDeltas) {
    m_GainMin = gainMin ? *gainMin : _QELZVECTOR2{0, 0};
    m_GainMax = gainMax ? *gainMax : _QELZVECTOR2{9.9, 9.9};
    if (!(std::hypot(m_GainMin.x, m_GainMin.y) < std::hypot(m_GainMax.x, m_GainMax.y))) return -1;
    m_KelvinMin = kelvinMin ? *kelvinMin : 2000;
    m_KelvinMax = kelvinMax ? *kelvinMax : 90000;
    m_DeltaMin = deltaMin ? *deltaMin : -0.05;
    m_DeltaMax = deltaMax ? *deltaMax : 0.05;
    if (!(m_KelvinMin >= 1600 && m_KelvinMin < m_KelvinMax && m_DeltaMin >= -0.15 && m_DeltaMax <= 0.15 &&
          m_DeltaMin < m_DeltaMax))
        return -1;
    if (!WithinGains(refGain.x, refGain.y)) return -1;
    m_RefGain = refGain;
    if (!(refKelvin >= m_KelvinMin && refKelvin <= m_KelvinMax)) return -1;
    m_RefKelvin = refKelvin;
    if (!(refDelta >= m_DeltaMin && refDelta <= m_DeltaMax)) return -1;
    m_RefDelta = refDelta;
    _QELZVECTOR2 white;
    int16_t st = QelZColorCIE::Kelvin2xy(&white, refKelvin, refDelta);
    if (st != 0) return st;
    m_Whitexy = white;
    if (!primaries) return -1;
    for (int i = 0; i < 3; ++i) m_CameraPrimaries[i] = primaries[i];

    if (presetCount == 0) {
        m_TableCount = 0;
        return 0;
    }
    if (presetCount < 2 || !presetGains || !presetKelvins) return -1;

    std::vector<_QELZVECTOR2> miredPairs, offsets;
    miredPairs.reserve(size_t(presetCount) + 2);
    offsets.reserve(size_t(presetCount) + 2);
    for (int32_t i = 0; i < presetCount; ++i) {
        _QELZVECTOR3 rgb;
        if (!GainsToRgb(&rgb, presetGains[i].x, presetGains[i].y)) continue;
        double K = 0, delta = 0;
        if (QelZColorCIE::rgb2Kelvin(&K, rgb, m_CameraPrimaries, m_Whitexy, &delta) != 0) continue;
        double presetMired, internalMired;
        if (QelZColorCIE::Kelvin2Mired(&presetMired, presetKelvins[i]) != 0 ||
            QelZColorCIE::Kelvin2Mired(&internalMired, K) != 0)
            continue;
        const bool hasDelta = presetDeltas && presetDeltas[i] != kNoPresetDelta;
        miredPairs.push_back({presetMired, internalMired});
        offsets.push_back({presetMired, hasDelta ? delta - presetDeltas[i] : 0.0});
    }
    // Fewer than two usable presets cannot calibrate: keep the calibration there was.
    if (miredPairs.size() < 2) return -1;

    miredPairs.push_back({0, 0});
    miredPairs.push_back({640, 640});
    offsets.push_back({0, 0});
    offsets.push_back({640, 0});
    QelZCnvPolyLine toInternal, deltaOffset, toCamera;
    st = toInternal.SetPoint(miredPairs.data(), int32_t(miredPairs.size()), 1);
    if (st == 0) st = deltaOffset.SetPoint(offsets.data(), int32_t(offsets.size()), 1);
    if (st == 0) st = toCamera.SetReverse(toInternal);
    if (st != 0) return st;
    m_CameraToInternal = std::move(toInternal);
    m_DeltaOffset = std::move(deltaOffset);
    m_InternalToCamera = std::move(toCamera);
    m_TableCount = int32_t(miredPairs.size());
    return 0;
}

int16_t QelZWBCalc::ConvertToInternalKelvin(double* K, double* delta, double cameraK, double cameraDelta) const {
    if (m_TableCount < 1) {
        if (K) *K = cameraK;
        if (delta) *delta = cameraDelta;
        return 0;
    }
    if (!(cameraK > 0)) return -1;
    const double m = 1e6 / cameraK;
    double outK = 0;
    if (K) {
        const double mi = m_CameraToInternal.Convert(m);
        if (!(mi > 0)) return -1;
        outK = 1e6 / mi;
    }
    if (K) *K = outK;
    if (delta) *delta = cameraDelta + m_DeltaOffset.Convert(m);
    return 0;
}

int16_t QelZWBCalc::ConvertToCameraKelvin(double* K, double* delta, double internalK, double internalDelta) const {
    if (m_TableCount < 1) {
        if (K) *K = internalK;
        if (delta) *delta = internalDelta;
        return 0;
    }
    if (!(internalK > 0)) return -1;
    const double mc = m_InternalToCamera.Convert(1e6 / internalK);
    if (!(mc > 0)) return -1;
    if (K) *K = 1e6 / mc;
    if (delta) *delta = internalDelta - m_DeltaOffset.Convert(mc);
    return 0;
}

int16_t QelZWBCalc::Kelvin2WBInternal(double* red, double* blue, double K, double delta) const {
    _QELZVECTOR3 rgb;
    const int16_t st = QelZColorCIE::Kelvin2rgb(&rgb, m_CameraPrimaries, m_Whitexy, K, delta);
    if (st != 0) return st;
    if (AboutZero(rgb.x) || AboutZero(rgb.z)) return -1;
    const double R = rgb.y * m_RefGain.x / rgb.x, B = rgb.y * m_RefGain.y / rgb.z;
    if (!WithinGains(R, B)) return -1;
    if (red) *red = R;
    if (blue) *blue = B;
    return 0;
}

int16_t QelZWBCalc::Kelvin2WB(double* red, double* blue, double K, double delta) const {
    double k, d;
    const int16_t st = ConvertToInternalKelvin(&k, &d, K, delta);
    if (st != 0) return st;
    return Kelvin2WBInternal(red, blue, k, d);
}

int16_t QelZWBCalc::WB2KelvinInternal(double* K, double red, double blue, double* delta) const {
    _QELZVECTOR3 rgb;
    if (!GainsToRgb(&rgb, red, blue)) return -1;
    return QelZColorCIE::rgb2Kelvin(K, rgb, m_CameraPrimaries, m_Whitexy, delta);
}

int16_t QelZWBCalc::WB2Kelvin(double* K, double red, double blue, double* delta) const {
    double k, d;
    const int16_t st = WB2KelvinInternal(&k, red, blue, &d);
    if (st != 0) return st;
    return ConvertToCameraKelvin(K, delta, k, d);
}

int16_t QelZWBCalc::WB2xy(_QELZVECTOR2* xy, double red, double blue) const {
    _QELZVECTOR3 rgb;
    if (!GainsToRgb(&rgb, red, blue)) return -1;
    return QelZColorCIE::rgb2xy(xy, rgb, m_CameraPrimaries, m_Whitexy);
}

int16_t QelZWBCalc::xy2WB(double* red, double* blue, _QELZVECTOR2 xy, uint8_t limit) const {
    _QELZVECTOR3 rgb;
    const int16_t st = QelZColorCIE::xy2rgb(&rgb, xy, m_CameraPrimaries, m_Whitexy);
    if (st != 0) return st;
    if (rgb.x < 0 || rgb.y < 0 || rgb.z < 0) return -1;
    if (AboutZero(rgb.x) || AboutZero(rgb.z)) return -1;
    double R = rgb.y * m_RefGain.x / rgb.x, B = rgb.y * m_RefGain.y / rgb.z;
    if (!WithinGains(R, B)) {
        if (!limit) return -1;
        R = std::min(std::max(R, m_GainMin.x), m_GainMax.x);
        B = std::min(std::max(B, m_GainMin.y), m_GainMax.y);
    }
    if (red) *red = R;
    if (blue) *blue = B;
    return 0;
}

bool QelZWBCalc::DeltaValid(double cameraK, double delta) const {
    double k, d;
    return ConvertToInternalKelvin(&k, &d, cameraK, delta) == 0 && Kelvin2WBInternal(nullptr, nullptr, k, d) == 0;
}

int16_t QelZWBCalc::Kelvin2DeltaBlackBodyMinMax(double* deltaMin, double* deltaMax, double cameraK,
                                                double tolerance) const {
    if (!(tolerance > 0)) return -1;
    const double step = (m_DeltaMax - m_DeltaMin) / 10.0;
    bool foundLo = false, foundHi = false;
    double lo = 0, hi = 0;
    for (double d = m_DeltaMin; d <= m_DeltaMax; d += step)
        if (DeltaValid(cameraK, d)) {
            lo = d;
            foundLo = true;
            break;
        }
    for (double d = m_DeltaMax; d >= m_DeltaMin; d -= step)
        if (DeltaValid(cameraK, d)) {
            hi = d;
            foundHi = true;
            break;
        }
    if (!foundLo || !foundHi || lo > hi) return -1;
    if (std::fabs(lo - m_DeltaMin) > std::fabs(m_DeltaMin * 1e-10)) {
        double bad = lo - step, good = lo;
        for (int i = 0; i < 200 && std::fabs(good - bad) > tolerance; ++i) {
            const double mid = 0.5 * (good + bad);
            (DeltaValid(cameraK, mid) ? good : bad) = mid;
        }
        lo = good;
    }
    if (std::fabs(hi - m_DeltaMax) > std::fabs(m_DeltaMax * 1e-10)) {
        double good = hi, bad = hi + step;
        for (int i = 0; i < 200 && std::fabs(good - bad) > tolerance; ++i) {
            const double mid = 0.5 * (good + bad);
            (DeltaValid(cameraK, mid) ? good : bad) = mid;
        }
        hi = good;
    }
    if (deltaMin) *deltaMin = std::min(std::max(lo, m_DeltaMin), m_DeltaMax);
    if (deltaMax) *deltaMax = std::min(std::max(hi, m_DeltaMin), m_DeltaMax);
    return 0;
}
