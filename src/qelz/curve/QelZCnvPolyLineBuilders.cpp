// The builders of standard conversion curves: transfer curves, gamma, contrast, dynamic-range
// compression, spline sampling, the standard tone curves, shading and the merge of distortions.
#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "qelz/curve/QelZCnvPolyLine.h"
#include "qelz/curve/QelZSpline.h"
#include "qelz/runtime/QelZMath.h"

namespace {

constexpr int32_t kDefaultCount = 1024;
// 1 / 2.4 as the sRGB curve uses it.
constexpr double kSRGBExponent = 0.4166666666666667;

bool Obtain(std::vector<_QELZVECTOR2>* v, size_t count) {
    try {
        v->resize(count);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool NearOne(double v) { return std::fabs(v - 1.0) <= QelZMath::m_allowance; }

// Fills a curve with the points (v * scale, f(v) * scale), v = i / (count - 1): count <= 0
// means 1024 points, a positive count below minimum gives -1 and changes nothing.
template <class F>
int16_t Sample(QelZCnvPolyLine* curve, int32_t count, int32_t minimum, double scale, F f) {
    if (count <= 0) count = kDefaultCount;
    if (count < minimum) return -1;
    std::vector<_QELZVECTOR2> points;
    if (!Obtain(&points, size_t(count))) return -1;
    for (int32_t i = 0; i < count; ++i) {
        const double v = double(i) / double(count - 1);
        points[size_t(i)] = {v * scale, f(v) * scale};
    }
    return curve->SetPoint(points.data(), count, 0);
}

}  // namespace

int16_t QelZCnvPolyLine::MakesRGBCurve(int32_t count, double scale) {
    return Sample(this, count, 16, scale, [](double v) {
        return v <= 0.0034 ? 12.92 * v : 1.055 * std::pow(v, kSRGBExponent) - 0.055;
    });
}

int16_t QelZCnvPolyLine::MakeITU_R_BT_709(int32_t count, double scale) {
    return Sample(this, count, 16, scale,
                  [](double v) { return v < 0.018 ? 4.5 * v : 1.099 * std::pow(v, 0.45) - 0.099; });
}

int16_t QelZCnvPolyLine::MakeGammaCurve(int32_t count, double gamma, double slopeLimit, double scale) {
    const bool linear = NearOne(gamma);
    return Sample(this, count, 16, scale, [=](double v) {
        const double power = linear ? v : QelZMath::PowHS(v, gamma);
        if (!(slopeLimit > 0.0)) return power;
        if (gamma > 1.0) return std::max(power, v / slopeLimit);
        return std::min(power, slopeLimit * v);
    });
}

int16_t QelZCnvPolyLine::MakeContrastCurve(int32_t count, double power, double pivot, double scale) {
    return Sample(this, count, 4, scale, [=](double v) {
        const double tol = std::fabs(pivot * QelZMath::m_allowance);
        if (pivot - tol <= v && v <= pivot + tol) return v;
        if (v < pivot) return pivot * std::pow(v / pivot, power);
        return 1.0 - (1.0 - pivot) * std::pow((1.0 - v) / (1.0 - pivot), power);
    });
}

int16_t QelZCnvPolyLine::MakeDynamicRangeConvertCurve(int32_t count, double range, double* gain,
                                                      double* knee, double scale) {
    if (count <= 0) count = kDefaultCount;
    const double u = 1.0 + 0.2292558824 * std::pow(range - 1.0, 0.15);
    const double k = 0.5 / u;
    // An unchanged curve reports 1 when an output was produced, else -1.
    int16_t status = -1;
    if (gain) {
        *gain = u;
        status = 1;
    }
    if (knee) {
        *knee = k * scale;
        status = 1;
    }
    if (count <= 15) return status;
    if (NearOne(range)) {
        const _QELZVECTOR2 identity[2] = {{0.0, 0.0}, {1.0, 1.0}};
        return SetPoint(identity, 2, 0);
    }
    if (!(range > 1.0)) return status;
    std::vector<_QELZVECTOR2> points;
    if (!Obtain(&points, size_t(count))) return status;
    const double k6 = std::pow(k, 6.0);
    const double k7 = k6 * k;
    const double det = (k - 1.0) * 7.0 * k6 - (k7 - 1.0);
    if (det == 0.0) return -10101;
    const double A = (u * (k - 1.0) + range * u - 0.5) / det;
    const double B = (7.0 * k6 * (0.5 - range * u) - u * (k7 - 1.0)) / det;
    const double C = range * u - A - B;
    for (int32_t i = 0; i < count; ++i) {
        const double v = double(i) / double(count - 1);
        const double g = v > k ? (A * std::pow(v, 7.0) + B * v + C) / u : v;
        points[size_t(i)] = {g * scale, v * scale};
    }
    return SetPoint(points.data(), count, 0);
}

int16_t QelZCnvPolyLine::MakeSplineCurve(int32_t count, const double* xs, const double* ys, int32_t n,
                                         double xMax) {
    if (count < 1) count = kDefaultCount;
    if (count <= 2 || !xs || !ys) return -1;
    QelZSpline spline;
    if (spline.Init(n, xs, ys, xMax / double(count), 0) < 1) return -1;
    std::vector<_QELZVECTOR2> points;
    if (!Obtain(&points, size_t(count))) return -1;
    for (int32_t i = 0; i < count; ++i) {
        const double h = double(i) * xMax / double(count - 1);
        double y = 0.0;
        if (!spline.SplineFor(h, &y, nullptr, nullptr, nullptr, nullptr)) return -1;
        points[size_t(i)] = {h, y};
    }
    return SetPoint(points.data(), count, 0);
}

int16_t QelZCnvPolyLine::MakeMORVELIN3Tone4sRGB(double gammaFactor, double power, double pivot) {
    QelZCnvPolyLine contrast, gamma, srgb;
    int16_t st = contrast.MakeContrastCurve(0, power, pivot, 1.0);
    if (st == 0) st = srgb.MakesRGBCurve(0, 1.0);
    if (st == 0) st = gamma.MakeGammaCurve(0, 1.0 / gammaFactor, 0.0, 1.0);
    if (st != 0) return st;
    const QelZCnvPolyLine result = (contrast * gamma) * srgb;
    return SetPoint(result.GetPoints(), result.GetPointNum(), 0);
}

int16_t QelZCnvPolyLine::MakeMORVELIN3Tone4adobeRGB(double gammaFactor, double power, double pivot) {
    QelZCnvPolyLine contrast, gamma;
    int16_t st = contrast.MakeContrastCurve(0, power, pivot, 1.0);
    if (st == 0) st = gamma.MakeGammaCurve(0, 1.0 / (2.2 * gammaFactor), 0.0, 1.0);
    if (st != 0) return st;
    const QelZCnvPolyLine result = contrast * gamma;
    return SetPoint(result.GetPoints(), result.GetPointNum(), 0);
}

int16_t QelZCnvPolyLine::SetForShading(const QelZCnvPolyLine& source, double strength) {
    const int32_t n = source.GetPointNum();
    if (n < 2) return SetPoint(nullptr, 0, 0);
    std::vector<_QELZVECTOR2> points;
    if (!Obtain(&points, size_t(n))) return -1;
    const _QELZVECTOR2* p = source.GetPoints();
    for (int32_t i = 0; i < n; ++i)
        points[size_t(i)] = {p[i].x, 1.0 / ((1.0 / p[i].y - 1.0) * strength + 1.0)};
    return SetPoint(points.data(), n, 0);
}

int16_t QelZCnvPolyLine::MergeDistortion(QelZCnvPolyLine* result, const QelZCnvPolyLine& p,
                                         const QelZCnvPolyLine& q) {
    if (!result) return -1;
    if (p.GetPointNum() < 2) return result->SetPoint(q.GetPoints(), q.GetPointNum(), 0);
    if (q.GetPointNum() < 2) return result->SetPoint(p.GetPoints(), p.GetPointNum(), 0);
    const int32_t np = p.GetPointNum();
    const int32_t nq = q.GetPointNum();
    std::vector<_QELZVECTOR2> work;
    if (!Obtain(&work, size_t(np) + size_t(nq))) return -1;
    // Displacement curves as radius -> moved radius.
    for (int32_t i = 0; i < np; ++i) {
        const _QELZVECTOR2& v = p.GetPoints()[i];
        work[size_t(i)] = {v.x, v.x * (v.y + 1.0)};
    }
    for (int32_t i = 0; i < nq; ++i) {
        const _QELZVECTOR2& v = q.GetPoints()[i];
        work[size_t(np + i)] = {v.x, v.x * (v.y + 1.0)};
    }
    QelZCnvPolyLine a, b;
    int16_t st = a.SetPoint(work.data(), np, 0);
    if (st != 0) return st;
    st = b.SetPoint(work.data() + np, nq, 0);
    if (st != 0) return st;
    const QelZCnvPolyLine m = a * b;
    const int32_t nm = m.GetPointNum();
    if (nm <= 1 || !(std::fabs(m.GetPoints()[0].x) <= 1e-10)) return -1;
    std::vector<_QELZVECTOR2> out;
    if (!Obtain(&out, size_t(nm))) return -1;
    out[0] = {0.0, 0.0};
    for (int32_t i = 1; i < nm; ++i) {
        const _QELZVECTOR2& v = m.GetPoints()[i];
        out[size_t(i)] = {v.x, (v.y - v.x) / v.x};
    }
    return result->SetPoint(out.data(), nm, 0);
}
