// QelZCnvPolyLine: the conversion curve, a function y = f(x) given by control points (x, y),
// evaluated piecewise-linearly (Convert) or through a cubic spline laid through the points
// (ConvertSpline). A plain value type: copied and assigned freely (a copy takes the points only).
//
// A curve holds 0 points (empty) or at least 2, never 1. Its points change only through SetPoint
// and the operations built on it. SetPoint evens out the vertical steps at either end: after
// SetPoint, the points that share the first x carry the lowest y of that run (the first point
// keeps its own), and the points that share the last x carry the highest y of that run (the last
// point keeps its own). SetPoint given a curve's own points therefore changes nothing, which the
// cache key relies on when it mixes a curve's points as they are.
//
// Threads: changing a curve while another thread reads it is not allowed. Any number of threads
// may evaluate an unchanged curve at once, by Convert and by ConvertSpline: the segment hint that
// Convert keeps is a relaxed atomic (any value is a valid start, results never depend on it), and
// the spline that the first spline evaluation prepares is built once under the curve's lock and
// published before anyone reads it.
//
// The operations are implemented in QelZCnvPolyLine.cpp (points, evaluation, comparisons),
// QelZCnvPolyLineTransform.cpp (scaling, inversion, composition, solving, simplification,
// smoothing), QelZCnvPolyLineStore.cpp (ini and text forms) and QelZCnvPolyLineBuilders.cpp
// (standard curves).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "qelz/runtime/QelZVector.h"

class QelZIniFileIO;
class QelZSpline;
class QelZStorage;
class tOSXFileSpec;

// The sort order of long point lists: 1 when the first x is greater, else -1 (never 0).
int comp_func(const void* a, const void* b);

class QelZCnvPolyLine {
public:
    QelZCnvPolyLine() noexcept;
    // A copy takes the points (unsorted, as they are); hint and spline start afresh.
    QelZCnvPolyLine(const QelZCnvPolyLine& other);
    QelZCnvPolyLine(QelZCnvPolyLine&& other) noexcept;
    QelZCnvPolyLine& operator=(const QelZCnvPolyLine& other);
    QelZCnvPolyLine& operator=(QelZCnvPolyLine&& other) noexcept;
    ~QelZCnvPolyLine();
    // operator= with its status: SetPoint of the other's points without sorting.
    int16_t Assign(const QelZCnvPolyLine& other);

    // --- Points ----------------------------------------------------------------------------------
    // Replaces the points by a copy of `count` points. Count 0 empties the curve and returns 0;
    // a count of 1, a negative count, or null points with a count of 2 or more return -1 and
    // change nothing. With bSort set, points whose x is not non-decreasing are sorted by x
    // (ties in an unspecified but fixed order; a NaN x sorts last). The end runs are then
    // evened (see above) and 0 is returned. The points may be the curve's own. The search hint
    // and the spline are reset. Exhausted memory throws std::bad_alloc.
    int16_t SetPoint(const _QELZVECTOR2* points, int32_t count, uint8_t bSort);
    // Appends count points to a curve that holds points and sorts: -1 for no points, count <= 0
    // or an empty curve; else SetPoint's status.
    int16_t AddPoint(const _QELZVECTOR2* points, int32_t count);

    // The number of points: 0 or at least 2.
    int32_t GetPointNum() const noexcept { return int32_t(m_Points.size()); }
    // The points in order; null when the curve is empty.
    const _QELZVECTOR2* GetPoints() const noexcept {
        return m_Points.empty() ? nullptr : m_Points.data();
    }

    // --- Evaluation ------------------------------------------------------------------------------
    // The piecewise-linear value at x; x itself for fewer than 2 points. Without clamping the
    // end segments extend linearly. With bClip set, x below the first (above the last) point
    // gives that point's y as it is; otherwise the value is limited to [0, 1]. A vertical step
    // (several points at one x) gives the y of the last of them.
    double Convert(const double& x, uint8_t bClip = 0) const;
    // The spline value at x (the second argument is reserved); x itself for fewer than 2
    // points. A curve of two points, and a curve whose distinct points are only two, evaluate
    // as the straight line through them. Outside the points' x range the curve continues as a
    // straight line. With bClip set, x outside the range gives the end point's y and every value
    // is limited to [0, 1]. 0 when no spline can be laid through the points.
    double ConvertSpline(const double& x, double reserved = 0.0, uint8_t bClip = 0) const;
    // Prepares the spline (once per point set; later calls report the first outcome): 0, or -1
    // when no spline can be laid through the points (fewer than 3 distinct points).
    int16_t SetSplinePoint() const;
    // The prepared spline, or null while none is prepared.
    const QelZSpline* GetSpline() const noexcept;

    // --- Comparisons -----------------------------------------------------------------------------
    // Same count and every point within |a| * 1e-10 of the other's.
    bool operator==(const QelZCnvPolyLine& other) const;
    bool operator!=(const QelZCnvPolyLine& other) const { return !(*this == other); }
    // Each curve passes through the other's points within the tolerance (true when either has
    // fewer than 2 points); with bEndCheck also one unit beyond the outermost ends.
    bool IsEqualConvert(const QelZCnvPolyLine& other, uint8_t bEndCheck) const;
    // Monotonic y: strictly rising when y rises from point 0 to point 1, else never rising.
    bool IsLinearPoints() const;

    // --- Transforms ------------------------------------------------------------------------------
    // A copy of source with every x times xScale and y times yScale (the order reversed when
    // xScale <= 0). A source of fewer than 2 points empties this curve (0).
    int16_t Set(const QelZCnvPolyLine& source, double xScale, double yScale);
    // The inverse of source: x and y exchanged, sorted.
    int16_t SetReverse(const QelZCnvPolyLine& source);
    // The composition R(x) = this(p(x)), with a knot wherever p has one and wherever p reaches
    // one of this curve's knots.
    QelZCnvPolyLine operator*(const QelZCnvPolyLine& p) const;
    // *result := inverse(b) * a, so that b(result(x)) = a(x) for a monotonic b. -1 for a null
    // result; a failing inversion's status (result untouched).
    static int16_t Solve(QelZCnvPolyLine* result, const QelZCnvPolyLine& a, const QelZCnvPolyLine& b);
    // Drops points that a chord represents within tolerance (vertically). The first two and the
    // last three points stay.
    int16_t Optimize(double tolerance);
    // A moving average of five samples over width, sampled every step over the range widened by
    // width on both sides, then Optimize(tolerance).
    int16_t Smoothing(double width, double step, double tolerance);

    // --- Stored forms ----------------------------------------------------------------------------
    // The count under countKey and the points "x0,y0,x1,y1,..." under pointsKey of the section
    // (appended when missing); an empty curve writes the count 0 only.
    int16_t Write(QelZIniFileIO* ini, const char* section, const char* countKey,
                  const char* pointsKey) const;
    // Reads the count and exactly 2 x count reals and sets them with sorting. -1 (curve
    // unchanged) for a missing section or key, a count below 1 or one the points key cannot
    // hold, or the wrong number of values.
    int16_t Read(const QelZIniFileIO* ini, const char* section, const char* countKey,
                 const char* pointsKey);
    // The text form: "<key><count>\r\n" (key "QelZCnvPolyLine=" when null), then one
    // "x, y\n" line per point with six decimals. 0, or the first failing write's status.
    int16_t WriteToTextFile(QelZStorage* stream, const char* key) const;
    // The text form as the whole new content of the file (written beside it and renamed over
    // it). -1 for a null reference; else the file's status.
    int16_t WriteToTextFile(const tOSXFileSpec* file, const char* key) const;
    // Reads a text form from the stream's position and leaves the stream right after the last
    // point line. -1 (curve unchanged) for a missing or wrong header, a count above 32767, or a
    // missing or malformed point line; a count below 2 empties the curve and returns 0.
    int16_t ReadFromTextFile(QelZStorage* stream, const char* key);

    // --- Builders: count <= 0 means 1024 points; x runs over [0, 1] times scale -------------------
    int16_t MakesRGBCurve(int32_t count, double scale);
    int16_t MakeITU_R_BT_709(int32_t count, double scale);
    int16_t MakeGammaCurve(int32_t count, double gamma, double slopeLimit, double scale);
    int16_t MakeContrastCurve(int32_t count, double power, double pivot, double scale);
    // Identity up to a knee, then a compression mapping the input range [0, range] onto [0, 1]
    // (times scale). -1, or 1 when a gain or knee output was given, for a count of 15 or less
    // or a range below 1 (curve unchanged); -10101 for singular equations.
    int16_t MakeDynamicRangeConvertCurve(int32_t count, double range, double* gain, double* knee,
                                         double scale);
    int16_t MakeSplineCurve(int32_t count, const double* xs, const double* ys, int32_t n, double xMax);
    int16_t MakeMORVELIN3Tone4sRGB(double gammaFactor, double power, double pivot);
    int16_t MakeMORVELIN3Tone4adobeRGB(double gammaFactor, double power, double pivot);
    // Shading at a strength: y becomes 1 / ((1 / y - 1) * strength + 1).
    int16_t SetForShading(const QelZCnvPolyLine& source, double strength);
    // The distortion curve that applies q, then p (curves of radius -> relative displacement).
    static int16_t MergeDistortion(QelZCnvPolyLine* result, const QelZCnvPolyLine& p,
                                   const QelZCnvPolyLine& q);

private:
    // Spline preparation outcomes.
    enum : uint8_t { kSplineNone = 0, kSplineReady = 1, kSplineLine = 2, kSplineFailed = 3 };

    // Clears the caches after the points changed.
    void ResetCaches() noexcept;
    // The preparation outcome, preparing under the lock when nobody has yet.
    uint8_t PrepareSpline() const;
    // The value on the straight line through m_Line.
    double LineValue(double x) const;

    std::vector<_QELZVECTOR2> m_Points;
    mutable std::atomic<int32_t> m_nHint;         // segment of the last Convert, -1 unset
    mutable std::atomic<uint8_t> m_nSplineState;  // kSpline..., published with release
    mutable std::mutex m_SplineLock;              // taken only to prepare the spline
    mutable std::unique_ptr<QelZSpline> m_pSpline;
    mutable _QELZVECTOR2 m_Line[2];               // the two distinct points of kSplineLine
};
