#include "qelz/geometry/QelZTccbZoom.h"

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include <algorithm>
#include <limits>
#include <new>
#include <vector>

#include "qelz/geometry/QelZAreaBase.h"
#include "qelz/geometry/QelZPixelSource.h"
#include "qelz/geometry/QelZRealZoom.h"
#include "qelz/tccb/QelZTccb.h"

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

template <class T>
struct Traits;
template <>
struct Traits<uint8_t> {
    static constexpr int32_t kMax = 255, kRough = 32;
    typedef uint8_t Vec __attribute__((vector_size(16)));  // channel values side by side
};
template <>
struct Traits<uint16_t> {
    static constexpr int32_t kMax = 4095, kRough = 512;
    typedef uint16_t Vec __attribute__((vector_size(16)));
};

// Every value the filters handle is at least 0: the samples, weighted means of them and spline
// values (those below 1 become 0). A division by 1024 is then a shift.

// The later sample weighted w / 1024, the earlier (1024 - w) / 1024 (for equal samples the
// sample itself).
inline int64_t Lin(int64_t a, int64_t b, int32_t w) noexcept { return (w * b + (1024 - w) * a) >> 10; }

// Two colour samples weighted by their alpha values as well.
inline int64_t AlphaWeighted(int64_t a, int64_t b, int64_t pa, int64_t pb, int32_t w) noexcept {
    if (a == b) return b;
    const int64_t wa = (1024 - w) * pa, wb = w * pb;
    if (wa == 0) return b;
    if (wb == 0) return a;
    return (wa * a + wb * b) / (wa + wb);
}

// True when some neighbouring samples, or samples two apart, differ by more than t.
template <class V>
inline bool IsRough(const V* c, V t) noexcept {
    const auto far = [t](V a, V b) { return int((a > b ? a - b : b - a) > t); };
    return (far(c[0], c[1]) | far(c[1], c[2]) | far(c[2], c[3]) | far(c[3], c[4]) | far(c[4], c[5]) |
            far(c[0], c[2]) | far(c[1], c[3]) | far(c[2], c[4]) | far(c[3], c[5])) != 0;
}

// The spline value between c[2] and c[3] at w / 1024 (in steps of 1/128), 0 when below 1.
inline int32_t SplineOf(const int32_t* c, int32_t w) noexcept {
    QelZRealZoom::Terms terms;
    const int32_t v = QelZRealZoom::Evaluate(c, w / 8, terms);
    return v < 1 ? 0 : v;
}
inline int64_t SplineOf(const int64_t* c, int32_t w) noexcept {
    int32_t s[6];
    for (int k = 0; k < 6; ++k) s[k] = int32_t(c[k]);
    return SplineOf(s, w);
}

// The n x n neighbourhood: pixel (column c, row r) at p + r * stride + c * 4 channel values.
template <class T>
struct Window {
    const T* p;
    size_t stride;
    const T* At(int c, int r) const noexcept { return p + size_t(r) * stride + size_t(c) * 4; }
};

// One interpolation step over n windows (columns, then the row of column results) of six or two
// samples: in[window][channel][sample] -> out[window][channel].
template <class T, int N>
void Step(const int64_t in[][4][6], int64_t out[][4], int windows, int32_t w) noexcept {
    constexpr int lo = N == 6 ? 2 : 0;  // the bracketing pair is the third and fourth of six
    for (int c = 0; c < windows; ++c) {
        const int64_t* alpha = in[c][3];
        bool constant = true;
        for (int k = 1; k < N; ++k) constant = constant && alpha[k] == alpha[0];
        for (int ch = 3; ch >= 0; --ch) {
            const int64_t* s = in[c][ch];
            if (ch != 3 && !constant) {
                out[c][ch] = AlphaWeighted(s[lo], s[lo + 1], alpha[lo], alpha[lo + 1], w);
            } else if (N == 6 && IsRough<int64_t>(s, Traits<T>::kRough)) {
                out[c][ch] = SplineOf(s, w);
            } else {
                out[c][ch] = Lin(s[lo], s[lo + 1], w);
            }
        }
    }
}

// Any neighbourhood: columns first, then the row of column results, each column and the row
// weighting colours by alpha where its alpha samples differ.
template <class T, int N>
void Interpolate(const Window<T>& win, int32_t fx, int32_t fy, T* o) noexcept {
    int64_t cols[N][4][6];
    for (int c = 0; c < N; ++c)
        for (int r = 0; r < N; ++r) {
            const T* px = win.At(c, r);
            for (int ch = 0; ch < 4; ++ch) cols[c][ch][r] = px[ch];
        }
    int64_t colResult[N][4];
    Step<T, N>(cols, colResult, N, fy);

    int64_t row[1][4][6];
    for (int c = 0; c < N; ++c)
        for (int ch = 0; ch < 4; ++ch) row[0][ch][c] = colResult[c][ch];
    int64_t result[1][4];
    Step<T, N>(row, result, 1, fx);

    for (int ch = 0; ch < 4; ++ch) {
        int64_t v = result[0][ch];
        if (v < 0) v = 0;
        if (v > Traits<T>::kMax) v = Traits<T>::kMax;
        o[ch] = T(v);
    }
}

// A neighbourhood whose alpha samples are all equal is the common case. Every column and then
// the row is alpha-constant, the alpha results all equal that alpha, and the colours are
// interpolated channel by channel without alpha weighting: the same values as Interpolate with
// fewer steps.

template <class T>
bool UniformAlpha2(const Window<T>& win) noexcept {
    const T a = win.p[3];
    return win.At(1, 0)[3] == a && win.At(0, 1)[3] == a && win.At(1, 1)[3] == a;
}

template <class T>
void BilinearUniform(const Window<T>& win, int32_t fx, int32_t fy, T* o) noexcept {
    constexpr int32_t kMax = Traits<T>::kMax;
    const T* p00 = win.At(0, 0);
    const T* p10 = win.At(1, 0);
    const T* p01 = win.At(0, 1);
    const T* p11 = win.At(1, 1);
    for (int ch = 0; ch < 3; ++ch) {
        // Samples of at most 16 bits: the weighted sums fit 32 bits.
        const int32_t left = (fy * p01[ch] + (1024 - fy) * p00[ch]) >> 10;
        const int32_t right = (fy * p11[ch] + (1024 - fy) * p10[ch]) >> 10;
        const int32_t v = (fx * right + (1024 - fx) * left) >> 10;
        o[ch] = T(v > kMax ? kMax : v);
    }
    const int32_t alpha = p00[3];
    o[3] = T(alpha > kMax ? kMax : alpha);
}

// The six rows of a 6 x 6 neighbourhood side by side, 24 channel values each (column c, channel
// ch at lane c * 4 + ch), in whole vectors: for 1-byte channels the second vector holds columns 4
// and 5 twice. Tests on all columns of samples run at once, lane by lane.
template <class T>
struct Rows6 {
    using Vec = typename Traits<T>::Vec;
    static constexpr int kLanes = int(16 / sizeof(T));
    static constexpr int kVecs = (24 + kLanes - 1) / kLanes;
    Vec v[6][kVecs];

    explicit Rows6(const Window<T>& win) noexcept {
        for (int r = 0; r < 6; ++r) {
            const T* row = win.At(0, r);
            if constexpr (kVecs * kLanes == 24) {
                std::memcpy(v[r], row, sizeof v[r]);
            } else {
                std::memcpy(&v[r][0], row, 16);
                std::memcpy(reinterpret_cast<unsigned char*>(&v[r][1]), row + 16, 8);
                std::memcpy(reinterpret_cast<unsigned char*>(&v[r][1]) + 8, row + 16, 8);
            }
        }
    }
    T Lane(int r, int j) const noexcept { return v[r][j / kLanes][j % kLanes]; }

    bool UniformAlpha() const noexcept {
        Vec alphaLanes = {};
        for (int j = 3; j < kLanes; j += 4) alphaLanes[j] = T(~T(0));
        const Vec a = Vec{} + v[0][0][3];
        Vec differ = {};
        for (int r = 0; r < 6; ++r)
            for (int k = 0; k < kVecs; ++k) differ |= (v[r][k] ^ a) & alphaLanes;
        uint64_t half[2];
        std::memcpy(half, &differ, sizeof half);
        return (half[0] | half[1]) == 0;
    }

    // Lane j of the result set (all bits) when the samples of column of samples j are rough:
    // the largest difference of neighbouring samples or samples two apart exceeds the threshold.
    void Rough(Vec rough[kVecs]) const noexcept {
        const Vec t = Vec{} + T(Traits<T>::kRough);
        for (int k = 0; k < kVecs; ++k) {
            Vec largest = {};
            const auto far = [&](int a, int b) {
                const Vec x = v[a][k], y = v[b][k];
                const Vec hi = x > y ? x : y, lo = x > y ? y : x;
                const Vec d = hi - lo;
                largest = largest > d ? largest : d;
            };
            far(0, 1), far(1, 2), far(2, 3), far(3, 4), far(4, 5);
            far(0, 2), far(1, 3), far(2, 4), far(3, 5);
            rough[k] = Vec(largest > t);
        }
    }
};

template <class T>
void SplineUniform(const Rows6<T>& rows, int32_t fx, int32_t fy, T* o) noexcept {
    constexpr int32_t kMax = Traits<T>::kMax;
    using Vec = typename Traits<T>::Vec;
    Vec rough[Rows6<T>::kVecs];
    rows.Rough(rough);
    T isRough[Rows6<T>::kVecs * Rows6<T>::kLanes];
    std::memcpy(isRough, rough, sizeof isRough);

    T sample[6][Rows6<T>::kVecs * Rows6<T>::kLanes];
    std::memcpy(sample, rows.v, sizeof sample);
    int32_t colResult[3][6];
    for (int c = 0; c < 6; ++c)
        for (int ch = 0; ch < 3; ++ch) {
            const int j = c * 4 + ch;
            if (isRough[j]) {
                int32_t s[6];
                for (int r = 0; r < 6; ++r) s[r] = sample[r][j];
                colResult[ch][c] = SplineOf(s, fy);
            } else {
                colResult[ch][c] = (fy * int32_t(sample[3][j]) + (1024 - fy) * int32_t(sample[2][j])) >> 10;
            }
        }
    for (int ch = 0; ch < 3; ++ch) {
        const int32_t* s = colResult[ch];
        const int64_t v = IsRough<int32_t>(s, Traits<T>::kRough) ? SplineOf(s, fx) : Lin(s[2], s[3], fx);
        o[ch] = T(v > kMax ? kMax : v);
    }
    const int32_t alpha = rows.Lane(0, 3);
    o[3] = T(alpha > kMax ? kMax : alpha);
}

// A 6 x 6 neighbourhood whose alpha varies: each column is alpha-constant or not on its own, a
// colour of a column that is not takes the alpha-weighted combination; the row of column results
// takes the general step.
template <class T>
void SplineVarying(const Rows6<T>& rows, int32_t fx, int32_t fy, T* o) noexcept {
    using Vec = typename Traits<T>::Vec;
    Vec rough[Rows6<T>::kVecs];
    rows.Rough(rough);
    T isRough[Rows6<T>::kVecs * Rows6<T>::kLanes];
    std::memcpy(isRough, rough, sizeof isRough);
    T sample[6][Rows6<T>::kVecs * Rows6<T>::kLanes];
    std::memcpy(sample, rows.v, sizeof sample);

    int64_t row[1][4][6];
    for (int c = 0; c < 6; ++c) {
        const int ja = c * 4 + 3;
        bool constant = true;
        for (int r = 1; r < 6; ++r) constant = constant && sample[r][ja] == sample[0][ja];
        for (int ch = 3; ch >= 0; --ch) {
            const int j = c * 4 + ch;
            if (ch != 3 && !constant) {
                row[0][ch][c] = AlphaWeighted(sample[2][j], sample[3][j], sample[2][ja], sample[3][ja], fy);
            } else if (isRough[j]) {
                int32_t s[6];
                for (int r = 0; r < 6; ++r) s[r] = sample[r][j];
                row[0][ch][c] = SplineOf(s, fy);
            } else {
                row[0][ch][c] = (fy * int32_t(sample[3][j]) + (1024 - fy) * int32_t(sample[2][j])) >> 10;
            }
        }
    }
    int64_t result[1][4];
    Step<T, 6>(row, result, 1, fx);
    for (int ch = 0; ch < 4; ++ch) {
        int64_t v = result[0][ch];
        if (v < 0) v = 0;
        if (v > Traits<T>::kMax) v = Traits<T>::kMax;
        o[ch] = T(v);
    }
}

// The neighbourhood in place where the source holds it in memory: the abstract pixel source may;
// a tiled image read directly locks its blocks only for the copy.
inline const void* InPlace(QelZPixelSource* image, const QelZRect& src, size_t* rowBytes) {
    return image->GetPixelsInPlace(src, rowBytes);
}
inline const void* InPlace(QelZTccb*, const QelZRect&, size_t*) { return nullptr; }

// Source is any image with GetPixel(imageRect, bufferRect, buffer, bufferSize): the abstract
// pixel source or the tiled image itself, called directly.
template <class T, int N, class Source>
int16_t SampleN(int32_t xi, int32_t fx, int32_t yi, int32_t fy, T* out, Source* image) {
    constexpr int32_t back = N == 6 ? 2 : 0;
    const QelZRect src(xi - back, yi - back, xi - back + N, yi - back + N);
    T block[N * N * 4];
    Window<T> win{block, N * 4};
    size_t rowBytes = 0;
    const void* mem = InPlace(image, src, &rowBytes);
    if (mem && reinterpret_cast<uintptr_t>(mem) % alignof(T) == 0 && rowBytes % sizeof(T) == 0) {
        win = Window<T>{static_cast<const T*>(mem), rowBytes / sizeof(T)};
    } else if (image->GetPixel(src, QelZRect(0, 0, N, N), block, QelZPoint(N, N)) != 0) {
        return 1;
    }
    if (N == 2) {
        if (UniformAlpha2(win))
            BilinearUniform(win, fx, fy, out);
        else
            Interpolate<T, 2>(win, fx, fy, out);
    } else {
        const Rows6<T> rows(win);
        if (rows.UniformAlpha())
            SplineUniform(rows, fx, fy, out);
        else
            SplineVarying(rows, fx, fy, out);
    }
    return 0;
}

template <class T, class Source>
int16_t Sample(double x, double y, void* out, Source* image, int32_t filter) {
    int32_t xi, fx, yi, fy;
    if (!image || !out || !SplitPosition(x, &xi, &fx) || !SplitPosition(y, &yi, &fy)) return 1;
    T* o = static_cast<T*>(out);
    if (filter == QelZTccbZoom::kFilterSpline) return SampleN<T, 6>(xi, fx, yi, fy, o, image);
    return SampleN<T, 2>(xi, fx, yi, fy, o, image);
}

}  // namespace

int16_t QelZTccbZoom::GetPixel(double x, double y, void* out, QelZTccb* image, FILTERTYPE filter) {
    if (image && image->GetBlockWidth() <= 0) return 1;  // an image without geometry
    if (image && image->GetPixelSize() == 8) return Sample<uint16_t>(x, y, out, image, filter);
    return Sample<uint8_t>(x, y, out, image, filter);
}

int16_t QelZTccbZoom::GetPixel(double x, double y, void* out, QelZPixelSource* image, FILTERTYPE filter) {
    if (image && image->GetPixelSize() == 8) return Sample<uint16_t>(x, y, out, image, filter);
    return Sample<uint8_t>(x, y, out, image, filter);
}

int16_t QelZTccbZoom::GetPixel16(double x, double y, void* out, QelZTccb* image, FILTERTYPE filter) {
    if (image && image->GetBlockWidth() <= 0) return 1;
    return Sample<uint16_t>(x, y, out, image, filter);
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

// ---------------------------------------------------------------------------------------------
// Filling a mosaic channel

namespace {

constexpr int32_t kPixel = 4;           // bytes of the pixels the fill works on
constexpr int32_t kLineMargin = 4;      // pixels read beyond each end of a line (companions)
constexpr int32_t kDiagonalMargin = 5;  // pixels read around a checkerboard target
constexpr int32_t kNotComputed = -32767;

inline int32_t Limit255(int32_t v) noexcept { return v > 255 ? 255 : v; }

// The interpolation position for a window with an edge between its middle samples, from three
// samples of a companion channel across the target.
int32_t EdgePosition(const int32_t* t) noexcept {
    switch (QelZTccbZoom::CheckPattern(t)) {
        case 1:
        case 2: return 640;
        case 3:
        case 6: return 384;
        default: return 512;
    }
}

// One line of a pass: n pixels, the channel known at offsets phase, phase + 2, ...; the other
// offsets are targets.
struct Line {
    int32_t n;
    int32_t phase;
    int32_t channel;
    bool edge;          // edge-directed positions
    int32_t distance;   // companion samples at target - distance, target, target + distance
    int32_t comp[2];    // companion channel of even- and odd-numbered targets
};

// Estimates every target of a line in place. p points at the pixel of offset 0 in a run of
// 4-byte pixels that reaches kLineMargin pixels beyond both ends. The window of a target holds
// the known samples at target - 5, -3, -1, +1, +3, +5: positions before the first known sample
// repeat it, positions past the last known sample of the line repeat that one. Targets are done
// in order, so a companion that is the filled channel itself sees the targets already done.
void FillLine(uint8_t* p, const Line& s, QelZAreaBase& area) noexcept {
    if (s.phase >= s.n) return;  // no known sample on the line
    const int32_t ch = s.channel;
    const int32_t first = s.phase;
    const int32_t last = s.phase + ((s.n - 1 - s.phase) / 2) * 2;
    int32_t count = 0;
    for (int32_t t = 1 - s.phase; t < s.n; t += 2, ++count) {
        int32_t w[6];
        for (int32_t j = 0; j < 6; ++j) {
            const int32_t i = std::min(std::max(t - 5 + 2 * j, first), last);
            w[j] = p[i * kPixel + ch];
        }
        int32_t pos = 512;
        if (s.edge && QelZTccbZoom::IsEdge(w)) {
            const int32_t cc = s.comp[count & 1];
            const int32_t c[3] = {p[(t - s.distance) * kPixel + cc], p[t * kPixel + cc],
                                  p[(t + s.distance) * kPixel + cc]};
            pos = EdgePosition(c);
        }
        p[t * kPixel + ch] = uint8_t(Limit255(area.CalcPixel(w, pos)));
    }
}

// Reads and writes whole rows and columns of the valid rectangle through a line buffer.
class LineIO {
public:
    LineIO(QelZTccb* image, const QelZRect& r, std::vector<uint8_t>& buf) noexcept
        : m_Image(image), m_R(r), m_Buf(buf) {}

    // The pixel of offset 0 of row y (offset), or null when the row cannot be read.
    uint8_t* ReadRow(int32_t y) {
        const int32_t n = int32_t(m_R.Width()) + 2 * kLineMargin;
        const int32_t row = m_R.top + y;
        if (m_Image->GetPixel(QelZRect(m_R.left - kLineMargin, row, m_R.right + kLineMargin, row + 1),
                              QelZRect(0, 0, n, 1), m_Buf.data(), QelZPoint(n, 1)) != 0)
            return nullptr;
        return m_Buf.data() + kLineMargin * kPixel;
    }
    void WriteRow(int32_t y) {
        const int32_t n = int32_t(m_R.Width()) + 2 * kLineMargin;
        const int32_t row = m_R.top + y;
        m_Image->SetPixel(QelZRect(m_R.left, row, m_R.right, row + 1),
                          QelZRect(kLineMargin, 0, n - kLineMargin, 1), m_Buf.data(), QelZPoint(n, 1));
    }
    uint8_t* ReadColumn(int32_t x) {
        const int32_t n = int32_t(m_R.Height()) + 2 * kLineMargin;
        const int32_t col = m_R.left + x;
        if (m_Image->GetPixel(QelZRect(col, m_R.top - kLineMargin, col + 1, m_R.bottom + kLineMargin),
                              QelZRect(0, 0, 1, n), m_Buf.data(), QelZPoint(1, n)) != 0)
            return nullptr;
        return m_Buf.data() + kLineMargin * kPixel;
    }
    void WriteColumn(int32_t x) {
        const int32_t n = int32_t(m_R.Height()) + 2 * kLineMargin;
        const int32_t col = m_R.left + x;
        m_Image->SetPixel(QelZRect(col, m_R.top, col + 1, m_R.bottom),
                          QelZRect(0, kLineMargin, 1, n - kLineMargin), m_Buf.data(), QelZPoint(1, n));
    }

private:
    QelZTccb* m_Image;
    QelZRect m_R;
    std::vector<uint8_t>& m_Buf;
};

// Types 0 to 3 and their edge-directed forms 10 (of 0) and 12 (of 2).
void FillGrid(LineIO& io, int32_t w, int32_t h, int32_t channel, int32_t type, QelZAreaBase& area) {
    const int32_t base = type >= 10 ? type - 10 : type;
    const int32_t cx = (base == 1 || base == 2) ? 1 : 0;
    const int32_t ry = (base == 1 || base == 3) ? 1 : 0;
    const bool edge = type >= 10;

    // Known columns: the rows between known rows. Companions four rows away, alternating
    // between bytes 1 and 3 from one target to the next.
    for (int32_t x = cx; x < w; x += 2) {
        uint8_t* p = io.ReadColumn(x);
        if (!p) continue;
        FillLine(p, Line{h, ry, channel, edge, 4, {1, 3}}, area);
        io.WriteColumn(x);
    }
    // Every row: the columns between known columns. Companions two columns away, in a byte that
    // depends on the row's offset modulo 4.
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* p = io.ReadRow(y);
        if (!p) continue;
        int32_t comp;
        if (y % 2 == 0)
            comp = type == 12 ? 2 : 0;
        else if (y % 4 == 1)
            comp = type == 12 ? 1 : 3;
        else
            comp = type == 12 ? 3 : 1;
        FillLine(p, Line{w, cx, channel, edge, 2, {comp, comp}}, area);
        io.WriteRow(y);
    }
}

// Types 4 and 5 and their edge-directed forms 14 and 15.
void FillRows(LineIO& io, int32_t w, int32_t h, int32_t channel, int32_t type, QelZAreaBase& area) {
    const bool four = type == 4 || type == 14;
    const bool edge = type >= 10;
    // The known rows (odd offsets), each at its own column phase.
    for (int32_t y = 1; y < h; y += 2) {
        uint8_t* p = io.ReadRow(y);
        if (!p) continue;
        const int32_t phase = ((y % 4 == 1) == four) ? 0 : 1;
        const int32_t comp = four ? 3 : 1;
        FillLine(p, Line{w, phase, channel, edge, 2, {comp, comp}}, area);
        io.WriteRow(y);
    }
    // Every column through the completed rows.
    for (int32_t x = 0; x < w; ++x) {
        uint8_t* p = io.ReadColumn(x);
        if (!p) continue;
        const int32_t comp = x % 2 == 0 ? 2 : 0;
        FillLine(p, Line{h, 1, channel, edge, 2, {comp, comp}}, area);
        io.WriteColumn(x);
    }
}

// Types 6 and 7. The target (c, r) is the spline of six corner values along the anti-diagonal
// through it; the corner between the known pixels (a, b) and (a + 1, b + 1) is the spline of the
// six known pixels (a - 2 + j, b - 2 + j), j = 0 to 5. Rows are done from the top with a band of
// the eleven rows a target reaches; corners are kept while rows still need them.
void FillCheckerboard(QelZTccb* image, const QelZRect& R, int32_t channel, int32_t type, QelZAreaBase& area) {
    constexpr int32_t kBandRows = 2 * kDiagonalMargin + 1;
    constexpr int32_t kCacheRows = 4;  // corner rows one target row needs at most
    const int32_t w = int32_t(R.Width()), h = int32_t(R.Height());
    const int32_t bandWidth = w + 2 * kDiagonalMargin;
    const size_t bandRow = size_t(bandWidth) * kPixel;
    const int32_t cacheWidth = w + 6;
    std::vector<uint8_t> band(bandRow * kBandRows);
    std::vector<int32_t> cache(size_t(cacheWidth) * kCacheRows, kNotComputed);
    int32_t cacheTag[kCacheRows] = {-1, -1, -1, -1};

    // Band rows by offset y (from R.top - 5 on).
    auto rowOf = [&](int32_t y) { return band.data() + size_t((y + kDiagonalMargin) % kBandRows) * bandRow; };
    auto load = [&](int32_t y) {
        uint8_t* dst = rowOf(y);
        const int32_t row = R.top + y;
        if (image->GetPixel(QelZRect(R.left - kDiagonalMargin, row, R.right + kDiagonalMargin, row + 1),
                            QelZRect(0, 0, bandWidth, 1), dst, QelZPoint(bandWidth, 1)) != 0)
            std::fill(dst, dst + bandRow, uint8_t(0));
    };
    // The channel of the pixel at offsets (x, y), both within the band.
    auto known = [&](int32_t x, int32_t y) -> int32_t { return rowOf(y)[(x + kDiagonalMargin) * kPixel + channel]; };
    auto corner = [&](int32_t a, int32_t b) -> int32_t {
        const int32_t cacheRow = (b + 3) / 2;
        const int32_t slot = cacheRow % kCacheRows;
        int32_t* row = cache.data() + size_t(slot) * size_t(cacheWidth);
        if (cacheTag[slot] != cacheRow) {
            std::fill(row, row + cacheWidth, kNotComputed);
            cacheTag[slot] = cacheRow;
        }
        int32_t& v = row[a + 3];
        if (v == kNotComputed) {
            int32_t s[6];
            for (int32_t j = 0; j < 6; ++j) s[j] = known(a - 2 + j, b - 2 + j);
            v = area.CalcPixel(s, 512);
        }
        return v;
    };

    for (int32_t y = -kDiagonalMargin; y <= kDiagonalMargin - 1; ++y) load(y);
    const int32_t parity = type == 6 ? 0 : 1;
    for (int32_t r = 0; r < h; ++r) {
        load(r + kDiagonalMargin);
        uint8_t* line = rowOf(r);
        for (int32_t c = (parity + r) % 2; c < w; c += 2) {
            int32_t s[6];
            for (int32_t k = 0; k < 6; ++k) s[k] = corner(c + k - 3, r - k + 2);
            line[(c + kDiagonalMargin) * kPixel + channel] = uint8_t(Limit255(area.CalcPixel(s, 512)));
        }
        image->SetPixel(QelZRect(R.left, R.top + r, R.right, R.top + r + 1),
                        QelZRect(kDiagonalMargin, 0, kDiagonalMargin + w, 1), line, QelZPoint(bandWidth, 1));
    }
}

}  // namespace

int16_t QelZTccbZoom::ConvCCD2RGB(QelZTccb* image, int32_t channel, int32_t type) {
    if (!image || channel < 0 || channel > 3 || image->GetPixelSize() != kPixel) return 0;
    const bool grid = (type >= 0 && type <= 3) || type == 10 || type == 12;
    const bool rows = type == 4 || type == 5 || type == 14 || type == 15;
    const bool checker = type == 6 || type == 7;
    if (!grid && !rows && !checker) return 0;
    const QelZRect R = image->GetValidRect();
    if (R.IsEmpty()) return 0;  // also a rectangle whose edges are crossed
    // Reads reach a few pixels beyond the rectangle; they must stay addressable.
    constexpr int64_t kReach = 8;
    if (int64_t(R.left) - kReach < std::numeric_limits<int32_t>::min() ||
        int64_t(R.top) - kReach < std::numeric_limits<int32_t>::min() ||
        int64_t(R.right) + kReach > std::numeric_limits<int32_t>::max() ||
        int64_t(R.bottom) + kReach > std::numeric_limits<int32_t>::max() ||
        R.Width() > std::numeric_limits<int32_t>::max() - 2 * kReach ||
        R.Height() > std::numeric_limits<int32_t>::max() - 2 * kReach)
        return 0;

    QelZAreaBase area;
    try {
        if (checker) {
            FillCheckerboard(image, R, channel, type, area);
            return 0;
        }
        const int32_t w = int32_t(R.Width()), h = int32_t(R.Height());
        std::vector<uint8_t> buf(size_t(std::max(w, h) + 2 * kLineMargin) * kPixel);
        LineIO io(image, R, buf);
        if (grid)
            FillGrid(io, w, h, channel, type, area);
        else
            FillRows(io, w, h, channel, type, area);
    } catch (const std::bad_alloc&) {
        // Not enough memory for the line buffers: the channel stays as it is.
    }
    return 0;
}
