#include "qelz/filter/QelZFilterCalc.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "qelz/filter/QelZFilterObject1D.h"
#include "qelz/filter/QelZFilterObject2D.h"
#include "qelz/runtime/QelZMath.h"
#include "qelz/runtime/QelZMatrixN.h"

namespace {

bool SearchArgumentsValid(double sigma, double threshold, double base) {
    return threshold > 0.0 && base > 1.0 && std::isfinite(threshold) && std::isfinite(base) && std::isfinite(sigma);
}

// The offset of tap i of a kernel of size taps, half-shifted off the centre when asked.
double TapOffset(int32_t i, int32_t size, uint8_t halfShift) {
    double e = double(i - size / 2);
    if (halfShift && e != 0.0) e = std::fabs(e) - 0.5;
    return e;
}

// A work array of doubles; empty when count is out of range or memory is short.
bool MakeWork(std::vector<double>* w, int64_t count) {
    if (count <= 0 || count > INT32_MAX) return false;
    try {
        w->assign(size_t(count), 0.0);
    } catch (...) {
        return false;
    }
    return true;
}

// The least-squares inverse of in with extra taps on each side into out.
int16_t InverseWithExtra(QelZFilterObject1D* out, const QelZFilterObject1D& in, int32_t extra) {
    const int32_t n = in.GetCount();
    const int64_t bigN = int64_t(n) + 2 * int64_t(extra);
    if (bigN > 1024) return -1;
    const int32_t N = int32_t(bigN);
    QelZMatrixN m, p;
    if (m.SetDimension(2 * N - 1, N) != 0) return -1;
    const int32_t* c = in.GetCoefficients();
    for (int32_t i = 0; i < N; ++i)
        for (int32_t j = 0; j < n; ++j) m.At(extra + i + j, i) = double(c[j]);
    const int16_t st = m.CalcRightPseudoInverse(&p);
    if (st != 0) return st;
    std::vector<double> x;
    if (!MakeWork(&x, N)) return -1;
    for (int32_t i = 0; i < N; ++i) x[size_t(i)] = p.At(i, N - 1);
    return out->SetWithNormalize(x.data(), N, N / 2);
}

}  // namespace

int32_t QelZFilterCalc::CalcGaussianFilterSize(double sigma, double threshold, double base, uint8_t halfShift) {
    if (!SearchArgumentsValid(sigma, threshold, base)) return -1;
    const double a = 1.0 / (2.0 * sigma * sigma);
    double s = 1.0;
    int32_t d = 1;
    for (;;) {
        const double dd = halfShift ? d - 0.5 : double(d);
        const double w = std::pow(base, -dd * dd * a);
        if (!(w >= s * threshold)) break;
        s += 2.0 * w;
        ++d;
        if (2 * d - 1 > kMaxGaussianSize) return -1;
    }
    return 2 * d - 1;
}

double QelZFilterCalc::CalcGaussianSigma(int32_t size, double threshold, double base, uint8_t halfShift) {
    if (size % 2 == 0 || size <= 2) return -1.0;
    double lo = 0.1, hi = 100.0;
    int32_t lenLo = CalcGaussianFilterSize(lo, threshold, base, halfShift);
    int32_t lenHi = CalcGaussianFilterSize(hi, threshold, base, halfShift);
    if (lenLo < 0 || lenHi < 0 || size < lenLo || size > lenHi) return -1.0;
    for (int32_t pass = 0; pass < 32; ++pass) {
        const double mid = (lo + hi) / 2;
        const int32_t len = CalcGaussianFilterSize(mid, threshold, base, halfShift);
        if (size < len) {
            hi = mid;
            lenHi = len;
        } else {
            lo = mid;
            lenLo = len;
        }
        if (std::fabs(hi - lo) <= std::fabs(hi) * QelZMath::m_allowance) break;
    }
    if (lenLo == size) return lenHi == size ? (lo + hi) / 2 : lo;
    if (lenHi == size) return hi;
    return -1.0;
}

int16_t QelZFilterCalc::CalcGaussian(QelZFilterObject1D* out, double sigma, int32_t size, double threshold,
                                     double base, uint8_t halfShift) {
    if (!out) return -1;
    if (std::isnan(sigma)) return -1;
    if (sigma <= 0) sigma = CalcGaussianSigma(size, threshold, base, 0);
    if (size <= 0) size = CalcGaussianFilterSize(sigma, threshold, base, halfShift);
    if (!(size > 0 && sigma > 0) || !std::isfinite(sigma)) return -1;
    std::vector<double> w;
    if (!MakeWork(&w, size)) return -1;
    for (int32_t i = 0; i < size; ++i) {
        const double e = TapOffset(i, size, halfShift);
        w[size_t(i)] = std::pow(base, -e * e / (2 * sigma * sigma));
    }
    return out->SetWithNormalize(w.data(), size, size / 2);
}

int16_t QelZFilterCalc::CalcGaussian(QelZFilterObject2D* out, double sigma, int32_t size, double threshold,
                                     double base, uint8_t halfShift) {
    if (!out) return -1;
    if (std::isnan(sigma)) return -1;
    if (sigma <= 0) sigma = CalcGaussianSigma(size, threshold, base, 0);
    if (size <= 0) size = CalcGaussianFilterSize(sigma, threshold, base, halfShift);
    if (!(size > 0 && sigma > 0) || !std::isfinite(sigma) || size > kMaxGaussian2DSize) return -1;
    std::vector<double> w;
    if (!MakeWork(&w, int64_t(size) * size)) return -1;
    for (int32_t y = 0; y < size; ++y) {
        const double ey = TapOffset(y, size, halfShift);
        for (int32_t x = 0; x < size; ++x) {
            const double ex = TapOffset(x, size, halfShift);
            w[size_t(y) * size_t(size) + size_t(x)] = std::pow(base, -(ex * ex + ey * ey) / (2 * sigma * sigma));
        }
    }
    return out->SetWithNormalize(w.data(), size, size, size / 2, size / 2);
}

int16_t QelZFilterCalc::CalcMul(QelZFilterObject2D* out, const QelZFilterObject1D& horizontal,
                                const QelZFilterObject1D& vertical) {
    if (!out) return -1;
    const int32_t w = horizontal.GetCount(), h = vertical.GetCount();
    if (w <= 0 || h <= 0) return -1;
    std::vector<double> k;
    if (!MakeWork(&k, int64_t(w) * h)) return -1;
    const int32_t* hc = horizontal.GetCoefficients();
    const int32_t* vc = vertical.GetCoefficients();
    for (int32_t i = 0; i < h; ++i)
        for (int32_t j = 0; j < w; ++j) k[size_t(i) * size_t(w) + size_t(j)] = double(hc[j]) * double(vc[i]);
    return out->SetWithNormalize(k.data(), w, h, horizontal.GetCenter(), vertical.GetCenter());
}

int16_t QelZFilterCalc::CalcMul(QelZFilterObject2D* out, const QelZFilterObject2D& a, const QelZFilterObject2D& b) {
    if (!out) return -1;
    const int32_t wa = a.GetWidth(), ha = a.GetHeight(), wb = b.GetWidth(), hb = b.GetHeight();
    if (wa <= 0 || ha <= 0 || wb <= 0 || hb <= 0 || !a.GetCoefficients() || !b.GetCoefficients()) return -1;
    const int64_t W = int64_t(wa) + wb - 1, H = int64_t(ha) + hb - 1;
    if (W > INT32_MAX || H > INT32_MAX) return -1;
    std::vector<double> k;
    if (!MakeWork(&k, W * H)) return -1;
    for (int32_t i = 0; i < hb; ++i)
        for (int32_t j = 0; j < wb; ++j) {
            const double bv = double(b.At(j, i));
            for (int32_t r = 0; r < ha; ++r)
                for (int32_t c = 0; c < wa; ++c)
                    k[size_t(i + r) * size_t(W) + size_t(j + c)] += double(a.At(c, r)) * bv;
        }
    const int64_t cx = int64_t(a.GetCenterX()) + b.GetCenterX(), cy = int64_t(a.GetCenterY()) + b.GetCenterY();
    return out->SetWithNormalize(k.data(), int32_t(W), int32_t(H), int32_t(cx), int32_t(cy));
}

int16_t QelZFilterCalc::CalcAdd(QelZFilterObject2D* out, const QelZFilterObject2D& a, const QelZFilterObject2D& b,
                                double weightA, double weightB) {
    if (!out) return -1;
    if (a.GetWidth() <= 0 || a.GetHeight() <= 0 || std::fabs(double(a.GetDiv())) <= QelZMath::m_allowance) return -1;
    if (b.GetWidth() <= 0 || b.GetHeight() <= 0 || std::fabs(double(b.GetDiv())) <= QelZMath::m_allowance) return -1;
    const int64_t dx = int64_t(a.GetCenterX()) - b.GetCenterX(), dy = int64_t(a.GetCenterY()) - b.GetCenterY();
    const int64_t left = std::min<int64_t>(0, dx), right = std::max<int64_t>(a.GetWidth(), dx + b.GetWidth());
    const int64_t top = std::min<int64_t>(0, dy), bottom = std::max<int64_t>(a.GetHeight(), dy + b.GetHeight());
    const int64_t W = right - left, H = bottom - top;
    if (W > INT32_MAX || H > INT32_MAX) return -1;
    std::vector<double> k;
    if (!MakeWork(&k, W * H)) return -1;
    const double da = double(a.GetDiv()), db = double(b.GetDiv());
    for (int64_t y = 0; y < H; ++y)
        for (int64_t x = 0; x < W; ++x) {
            double v = 0.0;
            const int64_t ax = x + left, ay = y + top;
            if (ax >= 0 && ax < a.GetWidth() && ay >= 0 && ay < a.GetHeight())
                v += weightA * double(a.At(int32_t(ax), int32_t(ay))) / da;
            const int64_t bx = ax - dx, by = ay - dy;
            if (bx >= 0 && bx < b.GetWidth() && by >= 0 && by < b.GetHeight())
                v += weightB * double(b.At(int32_t(bx), int32_t(by))) / db;
            k[size_t(y * W + x)] = v;
        }
    return out->SetWithNormalize(k.data(), int32_t(W), int32_t(H), int32_t(a.GetCenterX() - left),
                                 int32_t(a.GetCenterY() - top));
}

int16_t QelZFilterCalc::CalcAdd(QelZFilterObject2D* out, double impulse, const QelZFilterObject2D& a, double weight) {
    if (!out) return -1;
    const int32_t w = a.GetWidth(), h = a.GetHeight();
    if (w <= 0 || h <= 0 || std::fabs(double(a.GetDiv())) <= QelZMath::m_allowance) return -1;
    std::vector<double> k;
    if (!MakeWork(&k, int64_t(w) * h)) return -1;
    const double d = double(a.GetDiv());
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) k[size_t(y) * size_t(w) + size_t(x)] = weight * double(a.At(x, y)) / d;
    k[size_t(a.GetCenterY()) * size_t(w) + size_t(a.GetCenterX())] += impulse;
    return out->SetWithNormalize(k.data(), w, h, a.GetCenterX(), a.GetCenterY());
}

int16_t QelZFilterCalc::CalcInverse(QelZFilterObject1D* out, const QelZFilterObject1D& in, int32_t extra,
                                    double tolerance) {
    const int32_t n = in.GetCount();
    if (!out || n % 2 == 0 || n <= 2) return -1;
    if (extra >= 0) return InverseWithExtra(out, in, extra);
    // Automatic: the candidate whose own inverse comes back closest to the input.
    QelZFilterObject1D candidate, twice;
    double best = 1e10;
    bool stored = false;
    for (int32_t e = 0; e <= 2 * n; ++e) {
        if (InverseWithExtra(&candidate, in, e) != 0) break;
        if (InverseWithExtra(&twice, candidate, 0) != 0) {
            if (!stored) stored = out->Set(candidate.GetCoefficients(), candidate.GetCount(), candidate.GetCenter()) == 0;
            break;
        }
        const double err = std::sqrt(in.Compare(twice));
        if (err < best) {
            if (out->Set(candidate.GetCoefficients(), candidate.GetCount(), candidate.GetCenter()) != 0) break;
            stored = true;
            best = err;
            if (err <= tolerance) break;
        }
    }
    return stored ? 0 : -1;
}

int16_t QelZFilterCalc::CalcInverse(QelZFilterObject2D* out, const QelZFilterObject2D& in, int32_t, double) {
    const int32_t w = in.GetWidth(), h = in.GetHeight();
    if (!out || w <= 2 || h <= 2 || w % 2 == 0 || h % 2 == 0) return -1;
    if (in.GetCenterX() != w / 2 || in.GetCenterY() != in.GetCenterX()) return -1;
    const int64_t cols = int64_t(w) * h, gw = 2 * int64_t(w) - 1, gh = 2 * int64_t(h) - 1, rows = gw * gh;
    if (cols > 1024 || rows > INT32_MAX) return -1;
    QelZMatrixN m, p;
    if (m.SetDimension(int32_t(rows), int32_t(cols)) != 0) return -1;
    for (int64_t gy = 0; gy < gh; ++gy)
        for (int64_t gx = 0; gx < gw; ++gx)
            for (int32_t ty = 0; ty < h; ++ty)
                for (int32_t tx = 0; tx < w; ++tx) {
                    const int64_t ix = gx - tx, iy = gy - ty;
                    if (ix >= 0 && ix < w && iy >= 0 && iy < h)
                        m.At(int32_t(gy * gw + gx), int32_t(ty * w + tx)) = double(in.At(int32_t(ix), int32_t(iy)));
                }
    const int16_t st = m.CalcRightPseudoInverse(&p);
    if (st != 0) return st;
    std::vector<double> x;
    if (!MakeWork(&x, cols)) return -1;
    const int32_t mid = int32_t((rows - 1) / 2);
    for (int64_t i = 0; i < cols; ++i) x[size_t(i)] = p.At(int32_t(i), mid);
    return out->SetWithNormalize(x.data(), w, h, in.GetCenterX(), h / 2);
}
