// Colour temperature: kelvin and mired, the temperature and deviation of a chromaticity on the
// black-body locus, CIE daylight, and the model of light under water by depth and a factor G.
#include <algorithm>
#include <cmath>

#include "qelz/colour/QelZColorCIE.h"
#include "qelz/colour/QelZColorCIEMath.h"
#include "qelz/curve/QelZCnvPolyLine.h"

using qelzcie::IsZero;

namespace {
constexpr double kWaterA = 119.596295682795;
constexpr double kWaterB = 938.816355140135;
constexpr double kWaterC = 0.127390511496727;
constexpr double kWaterV = 1.5626e-5;

bool NearRel(double a, double ref) noexcept { return std::fabs(a - ref) <= std::fabs(QelZMath::m_allowance * ref); }

_QELZVECTOR2 UnitFrom(const _QELZVECTOR2& from, const _QELZVECTOR2& to) noexcept {
    const double du = to.x - from.x, dv = to.y - from.y;
    const double len = std::sqrt(du * du + dv * dv);
    if (len == 0.0) return {0.0, 0.0};
    return {du / len, dv / len};
}
}  // namespace

int16_t QelZColorCIE::Kelvin2Mired(double* mired, double K) noexcept {
    if (!(K > 0)) return -1;
    *mired = 1e6 / K;
    return 0;
}

int16_t QelZColorCIE::Mired2Kelvin(double* K, double mired) noexcept {
    if (!(mired > 0)) return -1;
    *K = 1e6 / mired;
    return 0;
}

int16_t QelZColorCIE::uv2Mired(double* mired, const _QELZVECTOR2& uv, double* deviation) noexcept {
    if (!IsInit() || Mired2u().GetPointNum() < 2) return -1;
    const int32_t n = GetBlackBodyRowCount();
    for (int32_t j = 0; j + 1 < n; ++j) {
        const _QELZVECTOR2 Pj{m_BlackBodyTbl[j][1], m_BlackBodyTbl[j][2]};
        const _QELZVECTOR2 Pk{m_BlackBodyTbl[j + 1][1], m_BlackBodyTbl[j + 1][2]};
        _QELZVECTOR2 d = UnitFrom(m_CrossingPoint[j], uv);
        const double ex = Pj.x - Pk.x, ey = Pj.y - Pk.y;
        const double L = std::sqrt(ex * ex + ey * ey);
        const _QELZVECTOR2 S{ex / L, ey / L};
        const _QELZVECTOR2 N{S.y, -S.x};
        if (d.x * N.x + d.y * N.y < 0) d = {-d.x, -d.y};
        const double det = S.x * d.y - d.x * S.y;
        if (det == 0.0) continue;
        const double ru = uv.x - Pk.x, rv = uv.y - Pk.y;
        const double s = (ru * d.y - rv * d.x) / det;
        const double h = (rv * S.x - ru * S.y) / det;
        const bool lowOk = s >= 0 || IsZero(s);
        const bool highOk = s <= L || std::fabs(s - L) <= 1e-10 * L;
        if (!lowOk || !highOk) continue;
        if (mired) *mired = (m_BlackBodyTbl[j][0] * s + (L - s) * m_BlackBodyTbl[j + 1][0]) / L;
        if (deviation) *deviation = h;
        return 0;
    }
    return -1;
}

int16_t QelZColorCIE::uv2Kelvin(double* K, const _QELZVECTOR2& uv, double* deviation) noexcept {
    double m, dev;
    if (uv2Mired(&m, uv, &dev) != 0 || !(m > 0)) return -1;
    *K = 1e6 / m;
    if (deviation) *deviation = dev;
    return 0;
}

int16_t QelZColorCIE::xy2Mired(double* mired, const _QELZVECTOR2& xy, double* deviation) noexcept {
    _QELZVECTOR2 uv;
    const int16_t st = xy2uv(&uv, xy);
    if (st != 0) return st;
    return uv2Mired(mired, uv, deviation);
}

int16_t QelZColorCIE::xy2Kelvin(double* K, const _QELZVECTOR2& xy, double* deviation) noexcept {
    double m, dev;
    const int16_t st = xy2Mired(&m, xy, &dev);
    if (st != 0) return st;
    if (K) {
        if (!(m > 0)) return -1;
        *K = 1e6 / m;
    }
    if (deviation) *deviation = dev;
    return 0;
}

int16_t QelZColorCIE::Mired2uv(_QELZVECTOR2* uv, double mired, double deviation) noexcept {
    if (!(mired >= 0 && mired <= 640)) return -1;
    if (!IsInit()) return -1;
    const double u = Mired2u().Convert(mired), v = Mired2v().Convert(mired);
    const int32_t crossings = GetBlackBodyRowCount() - 1;
    int32_t k = QelZMath::CnvINT32S(std::floor(mired / m_BlackBodyTblMiredStep + 1e-10));
    k = std::min(std::max(k, int32_t(0)), crossings - 1);
    const _QELZVECTOR2 d = UnitFrom(m_CrossingPoint[k], _QELZVECTOR2{u, v});
    *uv = {u + deviation * d.x, v + deviation * d.y};
    return 0;
}

int16_t QelZColorCIE::Kelvin2uv(_QELZVECTOR2* uv, double K, double deviation) noexcept {
    if (!(K > 0)) return -1;
    return Mired2uv(uv, 1e6 / K, deviation);
}

int16_t QelZColorCIE::Mired2xy(_QELZVECTOR2* xy, double mired, double deviation) noexcept {
    _QELZVECTOR2 uv;
    const int16_t st = Mired2uv(&uv, mired, deviation);
    if (st != 0) return st;
    return uv2xy(xy, uv);
}

int16_t QelZColorCIE::Kelvin2xy(_QELZVECTOR2* xy, double K, double deviation) noexcept {
    if (!(K > 0)) return -1;
    return Mired2xy(xy, 1e6 / K, deviation);
}

int16_t QelZColorCIE::Kelvin2rgb(_QELZVECTOR3* rgb, const _QELZVECTOR2* primaries, const _QELZVECTOR2& white,
                                 double K, double deviation) noexcept {
    _QELZVECTOR2 xy;
    const int16_t st = Kelvin2xy(&xy, K, deviation);
    if (st != 0) return st;
    return xy2rgb(rgb, xy, primaries, white);
}

int16_t QelZColorCIE::rgb2Kelvin(double* K, const _QELZVECTOR3& rgb, const _QELZVECTOR2* primaries,
                                 const _QELZVECTOR2& white, double* deviation) noexcept {
    _QELZVECTOR2 xy;
    const int16_t st = rgb2xy(&xy, rgb, primaries, white);
    if (st != 0) return st;
    return xy2Kelvin(K, xy, deviation);
}

int16_t QelZColorCIE::CalcxyDaylight(_QELZVECTOR2* xy, double T) noexcept {
    const bool ok = (T >= 3000 && T <= 25000) || NearRel(T, 3000) || NearRel(T, 25000);
    if (!ok) return -1;
    const double a = 1000.0 / T;
    const double x = T < 7000 ? -4.607 * a * a * a + 2.9678 * a * a + 0.09911 * a + 0.244063
                              : -2.0064 * a * a * a + 1.9018 * a * a + 0.24748 * a + 0.23704;
    *xy = {x, -3.0 * x * x + 2.87 * x - 0.275};
    return 0;
}

int16_t QelZColorCIE::CalcDeltaBlackBodyDaylight(double* deviation, double T) noexcept {
    if (T < 3000) {
        *deviation = 0;
        return -1;
    }
    _QELZVECTOR2 xy, uv;
    int16_t st = CalcxyDaylight(&xy, T);
    if (st != 0) return st;
    if (xy2uv(&uv, xy) != 0) return -1;
    return uv2Mired(nullptr, uv, deviation);
}

int16_t QelZColorCIE::CalcWDGF2uvDelta(_QELZVECTOR2* delta, double D, double G) noexcept {
    if (!delta) return -1;
    *delta = {kWaterA / (D + kWaterB) - kWaterC, -kWaterV * D * (1.0 - G)};
    return 0;
}

namespace {
// D and G from a uv shift whose u part is negative; false when it cannot come from water.
bool WaterFromDelta(double* D, double* G, const _QELZVECTOR2& delta) noexcept {
    const double q = delta.x + kWaterC;
    if (q <= 0 || IsZero(q)) return false;
    const double d = kWaterA / q - kWaterB;
    if (d == 0.0) return false;  // no depth to explain a v shift with
    *D = d;
    *G = delta.y / (kWaterV * d) + 1.0;
    return true;
}
}  // namespace

int16_t QelZColorCIE::CalcuvDelta2WDGF(double* D, double* G, const _QELZVECTOR2& delta) noexcept {
    if (!D || !G) return -1;
    if (IsZero(delta.x)) {
        *D = 0;
        *G = 0;
        return 0;
    }
    if (delta.x >= 0) return -1;
    double d, g;
    if (!WaterFromDelta(&d, &g, delta)) return -1;
    *D = d;
    *G = g;
    return 0;
}

int16_t QelZColorCIE::CalcWDGF2xy(_QELZVECTOR2* xy, const _QELZVECTOR2& xy_s, double D, double G) noexcept {
    _QELZVECTOR2 uv, delta;
    if (xy2uv(&uv, xy_s) != 0) return -1;
    CalcWDGF2uvDelta(&delta, D, G);
    return uv2xy(xy, _QELZVECTOR2{uv.x + delta.x, uv.y + delta.y}) != 0 ? -1 : 0;
}

int16_t QelZColorCIE::Calcxy2DaylightWDGF(double* Dout, double* Gout, double* Tout, double* devOut,
                                          const _QELZVECTOR2& xy, int32_t iterations) noexcept {
    _QELZVECTOR2 uv;
    if (xy2uv(&uv, xy) != 0) return -1;
    auto emit = [&](double D, double G, double T, double dev) {
        if (Dout) *Dout = D;
        if (Gout) *Gout = G;
        if (Tout) *Tout = T;
        if (devOut) *devOut = dev;
        return int16_t(0);
    };
    {
        double m, dev;
        if (uv2Mired(&m, uv, &dev) == 0 && m > 0 && 1e6 / m <= 10000 && dev <= 0.015)
            return emit(0, 0, 1e6 / m, dev);
    }
    const double n = iterations > 0 ? double(iterations) : 0.0;
    auto atLeast = [&](double v, double floorValue) { return n > 0 ? std::max(v / n, floorValue) : floorValue; };
    double T = 6500, o = 0, D = 0, G = 0;
    for (int32_t i = 0;; ++i) {
        double dd;
        if (CalcDeltaBlackBodyDaylight(&dd, T) != 0) return -1;
        const double delta = dd + o;
        _QELZVECTOR2 q;
        if (T > 0 && Mired2uv(&q, 1e6 / T, delta) == 0) {
            const _QELZVECTOR2 d{uv.x - q.x, uv.y - q.y};
            bool applied = false;
            if (IsZero(d.x)) {
                D = 0;
                G = 0;
                applied = true;
            } else if (d.x < 0) {
                applied = WaterFromDelta(&D, &G, d);
            }
            if (applied && D <= 3000 && G >= -2 && G <= 2) return emit(D, G, T, delta);
        }
        if (i >= iterations || T <= 3000 || NearRel(T, 3000) || T >= 90000 || NearRel(T, 90000) || T <= 0)
            return -1;
        double m = 1e6 / T;
        if (G > 2 && delta <= 0.03)
            o += atLeast(0.03, 0.004);
        else if (G < -2 && delta >= -0.01)
            o -= atLeast(0.01, 0.002);
        else if (D > 3000 || G < -2)
            m -= atLeast(100, 10);
        else
            m += atLeast(100, 10);
        T = (m <= 0 || IsZero(m)) ? 90000 : std::min(90000.0, 1e6 / m);
    }
}
