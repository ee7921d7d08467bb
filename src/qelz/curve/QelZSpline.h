// QelZSpline: the cubic spline through an ordered list of 2-D control points. Both coordinates
// are cubic splines over one common parameter: the chord length along the control polygon,
// normalised to run from 0 at the first point to 1 at the last (open curve, natural ends) or back
// at the first (closed curve, periodic).
//
// An initialised spline can be
//   - evaluated at a parameter t in [0, 1] (SplineFor with a parameter),
//   - stepped from t = 0 to t = 1 at a fixed parameter step (GetFirstPoint / GetNextPoint),
//   - asked for y at a given x on an open curve whose x rises along the curve (SplineFor with
//     six arguments), with two points for a straight extension when x lies outside the curve,
//   - asked for its enclosing rectangle (GetValidRectW).
//
// An initialisation either succeeds completely or changes nothing: a failed Init or Init2
// (returning 0) leaves the previous curve, its tables and its kind as they were, and the tables
// of a spline are always finite. Control points that make an interval of zero length (two equal
// consecutive points) are refused.
//
// Evaluation only reads and may run on several threads at once; stepping moves a cursor kept in
// the object (const operations that change it), so one spline is stepped by one caller at a time.
// QelZSpline2 additionally treats exactly two points as a straight segment.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "qelz/geometry/QelZRectW.h"
#include "qelz/runtime/QelZVector.h"

class QelZPolygon2;

class QelZSpline {
public:
    // Curve kinds.
    static constexpr int32_t kKindNone = 0;
    static constexpr int32_t kKindOpen = 1;
    static constexpr int32_t kKindClosed = 2;

    QelZSpline() noexcept = default;
    QelZSpline(const QelZSpline&) = default;
    QelZSpline& operator=(const QelZSpline&) = default;
    QelZSpline(QelZSpline&&) noexcept = default;
    QelZSpline& operator=(QelZSpline&&) noexcept = default;
    virtual ~QelZSpline();

    // Sizes the tables for n points: false for n < 3; true without change when n is the current
    // point count; otherwise the tables are freed and made anew (their values are zero).
    uint8_t Init(int32_t n);
    // An open curve through n points (xs[i], ys[i]). step > 0 sets the parameter step as a
    // distance along the control polygon (count is then ignored); step 0 steps count points
    // including both ends. Returns the number of stepping points (ceil(1/delta) + 1), or 0 for
    // failure: step < 0 or not finite, count < 0, step 0 with count <= 2, fewer than 3 points,
    // a null array, a pair of equal consecutive points, a polygon of zero length, or values so
    // large or close together that the tables would not be finite.
    int32_t Init(int32_t n, const double* xs, const double* ys, double step, int32_t count);
    // The same with the polygon's vertices in order.
    int32_t Init(const QelZPolygon2& points, double step, int32_t count);
    // A closed curve (the last point joins the first; the first point is not repeated). Returns
    // the number of distinct stepping points of one turn (ceil(1/delta)), or 0 as Init.
    int32_t Init2(int32_t n, const double* xs, const double* ys, double step, int32_t count);
    int32_t Init2(const QelZPolygon2& points, double step, int32_t count);

    // --- Solvers over caller tables (the spline's point count n sizes them) ------------------
    // Natural spline of y over x[0..n-1]; z[i] receives the second derivative / 6.
    void maketable(const double* x, const double* y, double* z);
    // Natural spline over the own X and Y into the single-valued table.
    void maketable();
    // Open chord-length parameter into T and the tables ZX, ZY over it. False (outputs partly
    // written) when an interval has zero length, the polygon is degenerate or the result is
    // not finite.
    bool maketable2(double* T, const double* X, const double* Y, double* ZX, double* ZY);
    bool maketable2();
    // Periodic spline over x[0..n] (y[n] = y[0]).
    void maketable3(const double* x, const double* y, double* z);
    // Closed chord-length parameter and periodic tables (X[n] = X[0], Y[n] = Y[0]).
    bool maketable4(double* T, const double* X, const double* Y, double* ZX, double* ZY);
    bool maketable4();

    // --- Evaluation -------------------------------------------------------------------------
    // The natural spline (x, y, z) of n points at u; the end cubics continue beyond the ends.
    // *derivative receives dy/du when given.
    double spline(double u, const double* x, const double* y, const double* z,
                  double* derivative = nullptr) const;
    double spline(double u) const;
    // The periodic spline over x[0..n] at u (u is first brought into the period); a given
    // *derivative receives 0.
    double spline3(double u, const double* x, const double* y, const double* z,
                   double* derivative = nullptr) const;
    double spline3(double u) const;
    // Both coordinates at parameter t by the kind (none: (0, 0), tangents not written).
    void spline2(double t, double* x, double* y, const double* T, const double* X, const double* Y,
                 const double* ZX, const double* ZY, double* dxdt = nullptr,
                 double* dydt = nullptr) const;
    void spline2(double t, double* x, double* y, double* dxdt = nullptr, double* dydt = nullptr) const;

    // --- Stepping: parameters 0, delta, 2 delta, ... by repeated addition, the last one exactly 1
    // The point at parameter 0; false for an uninitialised spline.
    virtual bool GetFirstPoint(QelZVector2& p, double* dxdt = nullptr, double* dydt = nullptr) const;
    virtual bool GetFirstPoint(double* x, double* y, double* dxdt = nullptr, double* dydt = nullptr) const;
    // The next point; false for an uninitialised spline or after the point at parameter 1. The
    // first call after an initialisation returns the point at parameter 0.
    virtual bool GetNextPoint(QelZVector2& p, double* dxdt = nullptr, double* dydt = nullptr) const;
    virtual bool GetNextPoint(double* x, double* y, double* dxdt = nullptr, double* dydt = nullptr) const;

    // The point at parameter t; false for t outside [0, 1].
    virtual bool SplineFor(double t, QelZVector2& p, double* dxdt = nullptr, double* dydt = nullptr) const;
    virtual bool SplineFor(double t, double* x, double* y, double* dxdt = nullptr,
                           double* dydt = nullptr) const;
    // y at a given x on an open curve whose x rises along it. x within |X[i] * 1e-10| of a
    // control point's x is evaluated at that point; otherwise the parameter is bisected on the
    // bracketing interval (101 probes). True with *y written. False (y not written) for x outside
    // the control points' x range, after 101 probes without a match, and for a spline that is
    // not an open curve; p1 and p2, when both are given, then receive two points for a straight
    // extension: below the range the first point and the curve point one step in, above the range
    // the curve point one step before the end and the last point, without a match the two
    // control points around x. The step is the step length of the initialisation, or 0.01 when
    // that is not positive, taken as a parameter distance.
    bool SplineFor(double x, double* y, double* dxdt, double* dydt, QelZVector2* p1,
                   QelZVector2* p2) const;

    // The enclosing rectangle of the curve: the control points and every extremum of a
    // coordinate inside a segment. With no points: left = top = 2147483647, right = bottom =
    // -2147483648.
    QelZRectW GetValidRectW() const;

    // The parameter T[i] of control point i, or -1.0 outside 0 .. n-1.
    virtual double GetControlPoint(int32_t index) const;

    // Frees the tables (the point count becomes 0); the kind and the other values stay.
    virtual void Delete() noexcept;

    // --- Read access -------------------------------------------------------------------------
    int32_t GetPointNum() const noexcept { return m_nPoint; }
    int32_t GetKind() const noexcept { return m_nKind; }
    double GetStepLength() const noexcept { return m_dStep; }
    double GetChordLength() const noexcept { return m_dChord; }
    double GetParameterStep() const noexcept { return m_dDelta; }
    int32_t GetSteppingCount() const noexcept { return m_nStepCount; }
    // The tables (null when there are none): parameters, second-derivative tables, coordinates.
    const double* GetT() const noexcept { return Table(kT); }
    const double* GetZX() const noexcept { return Table(kZX); }
    const double* GetZY() const noexcept { return Table(kZY); }
    const double* GetX() const noexcept { return Table(kX); }
    const double* GetY() const noexcept { return Table(kY); }

protected:
    // The nine tables of n + 1 doubles, one block, in this order.
    enum TableIndex { kH = 0, kD, kW, kT, kZX, kZY, kX, kY, kZ, kTableCount };

    const double* Table(int index) const noexcept {
        return m_nPoint > 0 ? m_Tables.data() + size_t(index) * size_t(m_nPoint + 1) : nullptr;
    }
    double* Table(int index) noexcept {
        return m_nPoint > 0 ? m_Tables.data() + size_t(index) * size_t(m_nPoint + 1) : nullptr;
    }

    // The open (closed false) or closed initialisation from arrays.
    int32_t InitCurve(int32_t n, const double* xs, const double* ys, double step, int32_t count,
                      bool closed);
    // The point at parameter t with optional tangents.
    void PointAt(double t, double* x, double* y, double* dxdt, double* dydt) const {
        spline2(t, x, y, dxdt, dydt);
    }

    int32_t m_nPoint = 0;          // points the tables are sized for; 0 without tables
    std::vector<double> m_Tables;  // kTableCount tables of m_nPoint + 1 doubles
    std::vector<double> m_Spare;   // the previous block, reused by a re-initialisation
    double m_dStep = 0.0;          // step length of the last initialisation
    double m_dChord = 0.0;         // length of the control polygon
    double m_dDelta = 0.0;         // parameter step
    mutable double m_dCursor = 0.0;  // parameter of the point last stepped to
    int32_t m_nStepCount = 0;      // stepping count of the last initialisation
    int32_t m_nKind = kKindNone;
};

class QelZSpline2 : public QelZSpline {
public:
    QelZSpline2() noexcept = default;
    QelZSpline2(const QelZSpline2&) = default;
    QelZSpline2& operator=(const QelZSpline2&) = default;
    ~QelZSpline2() override;

    uint8_t Init(int32_t n);
    // Exactly two points make a straight segment (returns 2); any other number the open spline.
    int32_t Init(int32_t n, const double* xs, const double* ys, double step, int32_t count);
    int32_t Init(const QelZPolygon2& points, double step, int32_t count);
    int32_t Init2(int32_t n, const double* xs, const double* ys, double step, int32_t count);
    int32_t Init2(const QelZPolygon2& points, double step, int32_t count);

    // Delete; the two-point mode stays.
    void PurgeSplineData() noexcept { Delete(); }
    // Distance between the two points.
    double calcTotalLength() const;
    // x1 - x0 and y1 - y0 into each output given.
    void getDelta(double* dx, double* dy) const;
    // 2 in two-point mode, otherwise ceil(1 / delta).
    int32_t GetPointCount() const;
    bool IsTwoPoint() const noexcept { return m_bTwoPoint; }

    double GetControlPoint(int32_t index) const override;
    bool GetFirstPoint(QelZVector2& p, double* dxdt = nullptr, double* dydt = nullptr) const override;
    bool GetFirstPoint(double* x, double* y, double* dxdt = nullptr, double* dydt = nullptr) const override;
    bool GetNextPoint(QelZVector2& p, double* dxdt = nullptr, double* dydt = nullptr) const override;
    bool GetNextPoint(double* x, double* y, double* dxdt = nullptr, double* dydt = nullptr) const override;
    bool SplineFor(double t, QelZVector2& p, double* dxdt = nullptr, double* dydt = nullptr) const override;
    bool SplineFor(double t, double* x, double* y, double* dxdt = nullptr,
                   double* dydt = nullptr) const override;
    using QelZSpline::SplineFor;

private:
    void Tangent(double* dxdt, double* dydt) const;

    bool m_bTwoPoint = false;
    QelZVector2 m_Start;
    QelZVector2 m_End;
    mutable bool m_bEndPending = false;
};
