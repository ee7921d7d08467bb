// QelERegion: the access region of the image engine, one closed polygon of double points in
// image coordinates (x along a line, y the line number) around the part of an image that a
// reader actually needs. The last vertex joins the first; the first is not repeated. A region
// is empty or has at least three vertices: Set refuses one or two points.
//
// A node keeps a private duplicate of the region it is given and hands out copies; a region is
// read and changed by one thread at a time.
#pragma once

#include <cstdint>

#include "qele/node/QelEImageBasicFunctions.h"
#include "qelz/geometry/QelZPolygon2.h"
#include "qelz/runtime/QelZObjContents.h"
#include "qelz/runtime/QelZVector.h"

class QelERegion : public QelZObjContents, public QelEImageBasicFunctions {
public:
    // An empty region.
    QelERegion() = default;
    // Set with the polygon; a polygon of one or two points gives an empty region.
    explicit QelERegion(const QelZPolygon2& polygon);
    // Copies every vertex in order, whatever their number.
    QelERegion(const QelERegion& other);
    QelERegion& operator=(const QelERegion& other);
    ~QelERegion() override;

    // A new copy owned by the caller; null when it cannot be made.
    QelERegion* Dup() const;

    // Null or a polygon without points empties the region (0); one or two points: -1 and the
    // region unchanged; otherwise the region becomes the polygon's points in order (0).
    int16_t Set(const QelZPolygon2* polygon);
    // Replaces the polygon's points by the region's vertices; -1 for null.
    int16_t Get(QelZPolygon2* polygon) const;
    const QelZPolygon2& GetPolygon() const noexcept { return m_Polygon; }
    int32_t GetNum() const noexcept { return m_Polygon.GetNum(); }

    // Total turning angle in radians: +2 pi for a simple outline running clockwise on the
    // screen (y downwards), -2 pi the other way; 0 below three vertices.
    double CalcSumAng() const;

    // The x positions where the horizontal line y crosses the outline, ascending, into xs; the
    // number written, or -1 as soon as a crossing would exceed maxCount. The pairs (xs[0],
    // xs[1]), (xs[2], xs[3]), ... are the inside spans of the line. A vertex that the outline
    // only touches adds nothing; a run along the line that the outline passes through adds its
    // first vertex, one that it touches from one side adds both ends.
    int32_t CalcCrossPoint(double y, double* xs, int32_t maxCount) const;
    // Whether p lies inside (edges included); false when the line holds more than 32 crossings.
    bool PtInRegion(const _QELZVECTOR2& p) const;

    // The region without vertices lying within 1e-10 of the line through their two neighbours,
    // into out (which may be this region): Set's status; none kept empties out.
    int16_t Optimize(QelERegion* out) const;
    // The region grown by dx horizontally and dy vertically (shrunk for negative values) into
    // out, which may be this region: every edge is moved outwards by dy when horizontal, by dx
    // when vertical and by both when slanted, and neighbouring edges meet in mitred corners.
    // Amounts within 1e-10 copy the region. -1 when thinning leaves one or two vertices, for a
    // zero-length offset edge or for parallel distinct neighbouring offset lines; out is
    // unchanged on every failure.
    int16_t Inflate(QelERegion* out, double dx, double dy) const;

private:
    QelZPolygon2 m_Polygon;
};
