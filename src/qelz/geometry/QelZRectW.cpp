#include "qelz/geometry/QelZRectW.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "qelz/geometry/QelZGeomRecord.h"
#include "qelz/geometry/QelZGeomStatus.h"
#include "qelz/runtime/QelZMath.h"

namespace {

constexpr double kTol = QelZMath::m_allowance;

// A whole-number double saturated to the signed 32-bit range; NaN gives 0.
int32_t Saturate(double v) noexcept {
    if (std::isnan(v)) return 0;
    if (v <= -2147483648.0) return INT32_MIN;
    if (v >= 2147483647.0) return INT32_MAX;
    return int32_t(v);
}

// The area of the largest rectangle of the aspect that fits in a w x h rectangle.
double Score(double w, double h, double aspect) noexcept {
    return (w > aspect * h) ? h * h * aspect : w * w / aspect;
}

bool IsThin(const _QELZRECTW& r) noexcept {
    return !(r.right - r.left > kTol) || !(r.bottom - r.top > kTol);
}

// The rectangle between the nearest crossings of four diagonal rays from c with the edges:
// rays towards the top left, top right, bottom right and bottom left of an aspect-shaped
// rectangle. A ray that crosses nothing keeps the hit point (0, 0).
QelZRectW RayRect(const _QELZVECTOR2& c, double aspect, const std::vector<QelZFig2LineP>& edges) noexcept {
    const double norm = std::sqrt(aspect * aspect + 1.0);
    const double rx[4] = {-aspect / norm, aspect / norm, aspect / norm, -aspect / norm};
    const double ry[4] = {-1.0 / norm, -1.0 / norm, 1.0 / norm, 1.0 / norm};
    _QELZVECTOR2 hit[4];
    for (int k = 0; k < 4; ++k) {
        const double dx = rx[k], dy = ry[k];
        double best = 1000000.0;
        hit[k] = _QELZVECTOR2{0.0, 0.0};
        for (const QelZFig2LineP& e : edges) {
            // A point-like edge (two equal consecutive vertices) bounds nothing: the edges on
            // either side of it already meet there.
            if (e.length == 0.0) continue;
            const double wx = e.x - c.x, wy = e.y - c.y;
            const double d = dx * e.dy - dy * e.dx;
            double t, s;
            if (d != 0.0) {
                t = (e.dy * wx - e.dx * wy) / d;
                s = (wx * dy - wy * dx) / d;
            } else {
                // Parallel: only an edge on the ray's own line counts, at the centre.
                const double cross = wx * dy - wy * dx;
                if (std::fabs(cross) > kTol * std::hypot(wx, wy)) continue;
                t = 0.0;
                s = (std::fabs(e.dx) > std::fabs(e.dy)) ? (c.x - e.x) / e.dx : (c.y - e.y) / e.dy;
            }
            const double slack = std::fabs(kTol * s);
            if (!(t > 0.0 || std::fabs(t) <= kTol)) continue;
            if (!(s >= -slack && s <= e.length + slack)) continue;
            if (t < best) {
                best = t;
                hit[k] = _QELZVECTOR2{c.x + t * dx, c.y + t * dy};
            }
        }
    }
    return QelZRectW(std::max(hit[0].x, hit[3].x), std::max(hit[0].y, hit[1].y),
                     std::min(hit[1].x, hit[2].x), std::min(hit[2].y, hit[3].y));
}

}  // namespace

QelZRect QelZRectW::CalcQelZRectInclude(const _QELZRECTW& r) noexcept {
    return QelZRect(Saturate(std::floor(r.left + kTol)), Saturate(std::floor(r.top + kTol)),
                    Saturate(std::ceil(r.right - kTol)), Saturate(std::ceil(r.bottom - kTol)));
}

QelZRect QelZRectW::CalcQelZRectInside(const _QELZRECTW& r) noexcept {
    return QelZRect(Saturate(std::ceil(r.left - kTol)), Saturate(std::ceil(r.top - kTol)),
                    Saturate(std::floor(r.right + kTol)), Saturate(std::floor(r.bottom + kTol)));
}

int16_t QelZRectW::CalcIncludeRect(_QELZRECTW* out, const _QELZVECTOR2* pts, int32_t count) noexcept {
    if (!out) return kQelZGeomErrNullOutput;
    if (count <= 1 || !pts) return -1;
    double minX = pts[0].x, maxX = pts[0].x, minY = pts[0].y, maxY = pts[0].y;
    for (int32_t i = 1; i < count; ++i) {
        minX = std::min(minX, pts[i].x);
        maxX = std::max(maxX, pts[i].x);
        minY = std::min(minY, pts[i].y);
        maxY = std::max(maxY, pts[i].y);
    }
    const QelZRectW r(minX, minY, maxX, maxY);
    if (IsThin(r)) return -1;
    *out = r;
    return 0;
}

int16_t QelZRectW::CalcInsideRect(_QELZRECTW* out, const _QELZVECTOR2* pts, int32_t count,
                                  const _QELZRECTW* start) noexcept {
    if (!out) return kQelZGeomErrNullOutput;
    if (count < 2 || !pts) return -1;
    _QELZRECTW r;
    if (start) {
        r = *start;
    } else {
        const int16_t st = CalcIncludeRect(&r, pts, count);
        if (st != 0) return st;
    }
    for (int32_t i = 0; i < count; ++i) {
        const double x = pts[i].x, y = pts[i].y;
        if (!(r.left <= x && x < r.right && r.top <= y && y < r.bottom)) continue;
        const double w = r.right - r.left, h = r.bottom - r.top;
        const double keep[4] = {(y - r.top) * w, (r.bottom - y) * w, (x - r.left) * h, (r.right - x) * h};
        int best = 0;
        for (int k = 1; k < 4; ++k)
            if (keep[k] > keep[best]) best = k;
        switch (best) {
            case 0: r.bottom = y; break;
            case 1: r.top = y; break;
            case 2: r.right = x; break;
            default: r.left = x; break;
        }
    }
    *out = r;
    return 0;
}

int16_t QelZRectW::CalcInsideRect2(_QELZRECTW* out, const _QELZVECTOR2* pts, int32_t count,
                                   double aspect, const _QELZVECTOR2* center) noexcept {
    if (!out) return kQelZGeomErrNullOutput;
    if (count < 2 || !pts) return -1;
    if (!(aspect > 0.0) || !std::isfinite(aspect)) return -1;
    _QELZRECTW box;
    const int16_t st = CalcIncludeRect(&box, pts, count);
    if (st != 0) return st;
    QelZVector2 c = center ? QelZVector2(*center)
                           : QelZVector2(box.left + (box.right - box.left) * 0.5,
                                         box.top + (box.bottom - box.top) * 0.5);

    // Edge i joins point i to point i + 1; a closing edge joins the last point to the first
    // unless the polygon is already closed.
    std::vector<QelZFig2LineP> edges;
    try {
        edges.resize(size_t(count));
    } catch (...) {
        return -1;
    }
    const bool closed = QelZVector2(pts[0]).IsSameAllowance(pts[count - 1]);
    const int32_t nEdges = closed ? count - 1 : count;
    for (int32_t i = 0; i < nEdges; ++i) {
        const _QELZVECTOR2& a = pts[i];
        const _QELZVECTOR2& b = pts[(i + 1) % count];
        const double dx = b.x - a.x, dy = b.y - a.y;
        const double len = std::sqrt(dx * dx + dy * dy);
        if (len == 0.0) continue;  // keeps the default edge record
        edges[size_t(i)] = QelZFig2LineP{a.x, a.y, dx / len, dy / len, len};
    }
    edges.resize(size_t(nEdges));

    _QELZRECTW r = RayRect(c, aspect, edges);
    if (IsThin(r)) return -1;
    CalcInsideRect(&r, pts, count, &r);
    double score = Score(r.right - r.left, r.bottom - r.top, aspect);

    const double w0 = r.right - r.left, h0 = r.bottom - r.top;
    const double m = std::max(w0, h0);
    if (!(m > 0.0) || !std::isfinite(m) || !(score > 0.0) || !std::isfinite(score)) {
        *out = r;
        return 0;
    }
    const double vStep = h0 / m, hStep = w0 / m;
    const double threshold = 1.0 + 1.0 / m;

    // Each accepted move raises the score by at least the threshold factor and the score is
    // bounded by the polygon, so the search ends; the cap guards against steps so small that
    // the bound is reached only after an unreasonable number of moves.
    constexpr int32_t kMaxMoves = 1000000;
    for (int32_t move = 0; move < kMaxMoves; ++move) {
        const QelZVector2 cand[4] = {QelZVector2(c.x, c.y - vStep), QelZVector2(c.x, c.y + vStep),
                                     QelZVector2(c.x - hStep, c.y), QelZVector2(c.x + hStep, c.y)};
        double best = score;
        int bestK = -1;
        _QELZRECTW bestRect = r;
        for (int k = 0; k < 4; ++k) {
            // A centre outside the polygon's box sees no sensible boundary.
            if (cand[k].x < box.left - kTol || cand[k].x > box.right + kTol ||
                cand[k].y < box.top - kTol || cand[k].y > box.bottom + kTol)
                continue;
            _QELZRECTW cr = RayRect(cand[k], aspect, edges);
            if (IsThin(cr)) continue;
            if (CalcInsideRect(&cr, pts, count, &cr) != 0) continue;
            const double s = Score(cr.right - cr.left, cr.bottom - cr.top, aspect);
            if (s > best) {
                best = s;
                bestK = k;
                bestRect = cr;
            }
        }
        if (bestK < 0 || !(best / score >= threshold)) break;
        c = cand[bestK];
        r = bestRect;
        score = best;
    }
    *out = r;
    return 0;
}

int16_t QelZRectW::WriteTo(QelZFileFormat* file) const {
    if (!file) return QelZFileFormat::kErrWrite;
    const double v[4] = {left, top, right, bottom};
    return file->Write(v, sizeof v);
}

int16_t QelZRectW::ReadFrom(QelZFileFormat* file) {
    if (!file) return QelZFileFormat::kErrRead;
    double v[4];
    const int16_t st = file->Read(v, sizeof v);
    if (st != 0) return st;
    *this = QelZRectW(v[0], v[1], v[2], v[3]);
    return 0;
}
