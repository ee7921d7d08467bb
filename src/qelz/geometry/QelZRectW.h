// The double rectangle (left, top, right, bottom, continuous) with its conversions to enclosing
// and inscribed integer rectangles, and three constructions from a point set: the enclosing
// rectangle, a rectangle that no point enters, and a large rectangle of a given aspect ratio
// inside a polygon. A rectangle is degenerate when its width or height is not greater than the
// tolerance QelZMath::m_allowance.
#pragma once

#include <cstdint>

#include "qelz/geometry/QelZRect.h"
#include "qelz/runtime/QelZVector.h"

class QelZFileFormat;

struct _QELZRECTW {
    double left, top, right, bottom;
};

// One polygon edge: its start, unit direction and length. The default edge starts at (0, 0),
// runs along (1, 0) and has length 0.
struct QelZFig2LineP {
    double x = 0.0, y = 0.0;
    double dx = 1.0, dy = 0.0;
    double length = 0.0;
};

class QelZRectW : public _QELZRECTW {
public:
    constexpr QelZRectW() noexcept : _QELZRECTW{0.0, 0.0, 0.0, 0.0} {}
    constexpr QelZRectW(const _QELZRECTW& r) noexcept : _QELZRECTW(r) {}
    constexpr QelZRectW(double l, double t, double r, double b) noexcept : _QELZRECTW{l, t, r, b} {}

    // The integer rectangle enclosing r: (floor(left + tol), floor(top + tol), ceil(right - tol),
    // ceil(bottom - tol)); a coordinate within the tolerance of a whole number counts as that
    // number. Each value is saturated to the signed 32-bit range (NaN gives 0).
    static QelZRect CalcQelZRectInclude(const _QELZRECTW& r) noexcept;
    // The integer rectangle inside r: (ceil(left - tol), ceil(top - tol), floor(right + tol),
    // floor(bottom + tol)), saturated the same way.
    static QelZRect CalcQelZRectInside(const _QELZRECTW& r) noexcept;
    QelZRect GetQelZRectInclude() const noexcept { return CalcQelZRectInclude(*this); }
    QelZRect GetQelZRectInside() const noexcept { return CalcQelZRectInside(*this); }

    // The enclosing rectangle of count points. -1 (out untouched) for fewer than 2 points or a
    // degenerate result; -10001 for a null out.
    static int16_t CalcIncludeRect(_QELZRECTW* out, const _QELZVECTOR2* pts, int32_t count) noexcept;
    // Shrinks start (the enclosing rectangle of the points when null) until no point lies inside
    // it (left <= x < right, top <= y < bottom): each point inside moves the one edge onto
    // itself that keeps the largest area (bottom, top, right, left on ties). -1 for fewer than 2
    // points or a failing enclosing rectangle.
    static int16_t CalcInsideRect(_QELZRECTW* out, const _QELZVECTOR2* pts, int32_t count,
                                  const _QELZRECTW* start = nullptr) noexcept;
    // A large rectangle inside the polygon pts (closed implicitly) for aspect = width / height,
    // found by a local search of centres starting at center (the middle of the enclosing
    // rectangle when null). -1 for degenerate input, a non-positive aspect, or when the search
    // cannot start; the search always ends.
    static int16_t CalcInsideRect2(_QELZRECTW* out, const _QELZVECTOR2* pts, int32_t count,
                                   double aspect, const _QELZVECTOR2* center = nullptr) noexcept;

    // The 32-byte record: the four doubles in the writer's byte order. The file's status; a
    // failed read leaves the rectangle unchanged.
    int16_t WriteTo(QelZFileFormat* file) const;
    int16_t ReadFrom(QelZFileFormat* file);

    double Width() const noexcept { return right - left; }
    double Height() const noexcept { return bottom - top; }
};
