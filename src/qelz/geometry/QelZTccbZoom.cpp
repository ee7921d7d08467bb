#include "qelz/geometry/QelZTccbZoom.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "qelz/geometry/QelZPixelSource.h"
#include "qelz/geometry/QelZRealZoom.h"

namespace {

// Splits a coordinate into its whole part and the fraction in 1/1024. False when the coordinate
// is not finite or its block would leave the 32-bit range.
bool SplitPosition(double v, int32_t* whole, int32_t* frac) noexcept {
    if (!std::isfinite(v)) return false;
    const double f = std::floor(v);
    if (f < -2147483640.0 || f > 2147483640.0) return false;
    *whole = int32_t(f);
    *frac = int32_t((v - f) * 1024.0);
    if (*frac > 1023) *frac = 1023;  // v - f rounds up to 1 only for values just below a whole
    return true;
}

// The later sample weighted w / 1024, the earlier (1024 - w) / 1024.
inline int64_t Lin(int64_t a, int64_t b, int32_t w) noexcept {
    return a == b ? a : (w * b + (1024 - w) * a) / 1024;
}

// Two colour samples weighted by their alpha values as well.
inline int64_t AlphaWeighted(int64_t a, int64_t b, int64_t pa, int64_t pb, int32_t w) noexcept {
    if (a == b) return b;
    const int64_t wa = (1024 - w) * pa, wb = w * pb;
    if (wa == 0) return b;
    if (wb == 0) return a;
    return (wa * a + wb * b) / (wa + wb);
}

// True when some neighbouring samples, or samples two apart, differ by more than t.
bool IsRough(const int64_t* c, int64_t t) noexcept {
    for (int k = 0; k < 5; ++k)
        if (std::llabs(c[k] - c[k + 1]) > t) return true;
    for (int k = 0; k < 4; ++k)
        if (std::llabs(c[k] - c[k + 2]) > t) return true;
    return false;
}

int64_t SplineOf(QelZRealZoom& z, const int64_t* c, int32_t w) noexcept {
    int32_t s[6];
    for (int k = 0; k < 6; ++k) s[k] = int32_t(c[k]);
    const int32_t v = z.Spline(s, w / 8);
    return v < 1 ? 0 : v;
}

template <class T>
struct Traits;
template <>
struct Traits<uint8_t> {
    static constexpr int64_t kMax = 255, kRough = 32;
};
template <>
struct Traits<uint16_t> {
    static constexpr int64_t kMax = 4095, kRough = 512;
};

// One interpolation step over n windows (columns, then the row of column results) of six or two
// samples: in[window][channel][sample] -> out[window][channel].
template <class T>
void Step(const int64_t in[][4][6], int64_t out[][4], int windows, int samples, int32_t w,
          QelZRealZoom& z) noexcept {
    const int lo = samples == 6 ? 2 : 0;  // the bracketing pair is the third and fourth of six
    for (int c = 0; c < windows; ++c) {
        const int64_t* alpha = in[c][3];
        bool constant = true;
        for (int k = 1; k < samples; ++k) constant = constant && alpha[k] == alpha[0];
        for (int ch = 3; ch >= 0; --ch) {
            const int64_t* s = in[c][ch];
            if (ch != 3 && !constant) {
                out[c][ch] = AlphaWeighted(s[lo], s[lo + 1], alpha[lo], alpha[lo + 1], w);
            } else if (samples == 6 && IsRough(s, Traits<T>::kRough)) {
                out[c][ch] = SplineOf(z, s, w);
            } else {
                out[c][ch] = Lin(s[lo], s[lo + 1], w);
            }
        }
    }
}

template <class T>
int16_t Sample(double x, double y, void* out, QelZPixelSource* image, int32_t filter) {
    int32_t xi, fx, yi, fy;
    if (!image || !out || !SplitPosition(x, &xi, &fx) || !SplitPosition(y, &yi, &fy)) return 1;
    const int n = (filter == QelZTccbZoom::kFilterSpline) ? 6 : 2;
    const int32_t back = (n == 6) ? 2 : 0;
    T block[6 * 6 * 4];
    const QelZRect src(xi - back, yi - back, xi - back + n, yi - back + n);
    if (image->GetPixel(src, QelZRect(0, 0, n, n), block, QelZPoint(n, n)) != 0) return 1;

    // Columns: samples run down each column.
    int64_t cols[6][4][6];
    for (int c = 0; c < n; ++c)
        for (int r = 0; r < n; ++r)
            for (int ch = 0; ch < 4; ++ch) cols[c][ch][r] = block[(r * n + c) * 4 + ch];
    QelZRealZoom z;
    int64_t colResult[6][4];
    Step<T>(cols, colResult, n, n, fy, z);

    // The row of column results.
    int64_t row[1][4][6];
    for (int c = 0; c < n; ++c)
        for (int ch = 0; ch < 4; ++ch) row[0][ch][c] = colResult[c][ch];
    int64_t result[1][4];
    Step<T>(row, result, 1, n, fx, z);

    T* o = static_cast<T*>(out);
    for (int ch = 0; ch < 4; ++ch) {
        int64_t v = result[0][ch];
        if (v < 0) v = 0;
        if (v > Traits<T>::kMax) v = Traits<T>::kMax;
        o[ch] = T(v);
    }
    return 0;
}

}  // namespace

int16_t QelZTccbZoom::GetPixel(double x, double y, void* out, QelZPixelSource* image, FILTERTYPE filter) {
    if (image && image->GetPixelSize() == 8) return Sample<uint16_t>(x, y, out, image, filter);
    return Sample<uint8_t>(x, y, out, image, filter);
}

int16_t QelZTccbZoom::GetPixel16(double x, double y, void* out, QelZPixelSource* image, FILTERTYPE filter) {
    return Sample<uint16_t>(x, y, out, image, filter);
}

uint8_t QelZTccbZoom::IsEdge(const int32_t* w) noexcept {
    return std::llabs(int64_t(w[2]) - w[3]) > 12 ? 1 : 0;
}

int32_t QelZTccbZoom::CheckPattern(const int32_t* t) noexcept {
    const int64_t p = int64_t(t[1]) - t[0], q = int64_t(t[2]) - t[1];
    const int64_t ap = std::llabs(p), aq = std::llabs(q);
    const int32_t pCode = p < 0 ? 1 : 2, qCode = q < 0 ? 3 : 6;
    if (std::llabs(aq - ap) > 32) return aq >= ap ? qCode : pCode;
    return (ap > 12 ? pCode : 0) + (aq > 12 ? qCode : 0);
}
