// The 32-bit points, sizes and rectangles of the compatibility layer (CPoint, CSize, CRect),
// with the Windows toolkit's member names and layouts. Plain value types.
//
// Unlike the toolkit: point tests include all four edges, a rectangle is empty only when both
// its width and its height are 0, and intersection and union are computed at 16-bit precision
// (each coordinate cut to its signed low 16 bits first), as the platform's rectangle calls do.
#pragma once

#include <cstdint>

#include "qely/QelYWinTypes.h"

class CSize;

class CPoint : public tagPOINT {
public:
    CPoint() noexcept : tagPOINT{0, 0} {}
    CPoint(int x0, int y0) noexcept : tagPOINT{x0, y0} {}
    CPoint(const tagPOINT& p) noexcept : tagPOINT(p) {}
    explicit CPoint(const tagSIZE& s) noexcept : tagPOINT{s.cx, s.cy} {}
    // A packed point: x in the high 16 bits, y in the low 16 bits, each sign-extended.
    explicit CPoint(uint32_t packed) noexcept
        : tagPOINT{int16_t(uint16_t(packed >> 16)), int16_t(uint16_t(packed & 0xFFFF))} {}

    bool operator==(const tagPOINT& p) const noexcept { return x == p.x && y == p.y; }
    bool operator!=(const tagPOINT& p) const noexcept { return !(*this == p); }
    void operator+=(const tagSIZE& s) noexcept { x += s.cx; y += s.cy; }
    void operator-=(const tagSIZE& s) noexcept { x -= s.cx; y -= s.cy; }
    void operator+=(const tagPOINT& p) noexcept { x += p.x; y += p.y; }
    void operator-=(const tagPOINT& p) noexcept { x -= p.x; y -= p.y; }
    CPoint operator+(const tagSIZE& s) const noexcept { return CPoint(x + s.cx, y + s.cy); }
    CPoint operator-(const tagSIZE& s) const noexcept { return CPoint(x - s.cx, y - s.cy); }
    CPoint operator+(const tagPOINT& p) const noexcept { return CPoint(x + p.x, y + p.y); }
    CPoint operator-() const noexcept { return CPoint(-x, -y); }
    CSize operator-(const tagPOINT& p) const noexcept;
};

class CSize : public tagSIZE {
public:
    CSize() noexcept : tagSIZE{0, 0} {}
    CSize(int cx0, int cy0) noexcept : tagSIZE{cx0, cy0} {}
    CSize(const tagSIZE& s) noexcept : tagSIZE(s) {}
    explicit CSize(const tagPOINT& p) noexcept : tagSIZE{p.x, p.y} {}
    explicit CSize(uint32_t packed) noexcept
        : tagSIZE{int16_t(uint16_t(packed >> 16)), int16_t(uint16_t(packed & 0xFFFF))} {}

    bool operator==(const tagSIZE& s) const noexcept { return cx == s.cx && cy == s.cy; }
    bool operator!=(const tagSIZE& s) const noexcept { return !(*this == s); }
    void operator+=(const tagSIZE& s) noexcept { cx += s.cx; cy += s.cy; }
    void operator-=(const tagSIZE& s) noexcept { cx -= s.cx; cy -= s.cy; }
    CSize operator+(const tagSIZE& s) const noexcept { return CSize(cx + s.cx, cy + s.cy); }
    CSize operator-(const tagSIZE& s) const noexcept { return CSize(cx - s.cx, cy - s.cy); }
    CSize operator-() const noexcept { return CSize(-cx, -cy); }
    CPoint operator+(const tagPOINT& p) const noexcept { return CPoint(cx + p.x, cy + p.y); }
    CPoint operator-(const tagPOINT& p) const noexcept { return CPoint(cx - p.x, cy - p.y); }
};

inline CSize CPoint::operator-(const tagPOINT& p) const noexcept { return CSize(x - p.x, y - p.y); }

class CRect : public tagRECT {
public:
    CRect() noexcept : tagRECT{0, 0, 0, 0} {}
    CRect(int l, int t, int r, int b) noexcept : tagRECT{l, t, r, b} {}
    CRect(const tagRECT& r) noexcept : tagRECT(r) {}
    explicit CRect(const tagRECT* r) noexcept : tagRECT(r ? *r : tagRECT{0, 0, 0, 0}) {}
    CRect(const tagPOINT& topLeft, const tagSIZE& size) noexcept
        : tagRECT{topLeft.x, topLeft.y, topLeft.x + size.cx, topLeft.y + size.cy} {}
    CRect(const tagPOINT& topLeft, const tagPOINT& bottomRight) noexcept
        : tagRECT{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y} {}

    CRect& operator=(const tagRECT& r) noexcept {
        left = r.left; top = r.top; right = r.right; bottom = r.bottom;
        return *this;
    }
    void SetRect(int l, int t, int r, int b) noexcept {
        left = l; top = t; right = r; bottom = b;
    }
    void SetRectEmpty() noexcept { SetRect(0, 0, 0, 0); }

    int Width() const noexcept { return right - left; }
    int Height() const noexcept { return bottom - top; }
    CSize Size() const noexcept { return CSize(Width(), Height()); }
    CPoint TopLeft() const noexcept { return CPoint(left, top); }
    CPoint BottomRight() const noexcept { return CPoint(right, bottom); }
    // Halves truncate toward zero.
    CPoint CenterPoint() const noexcept {
        return CPoint(left + (right - left) / 2, top + (bottom - top) / 2);
    }
    // True only when both the width and the height are 0.
    bool IsRectEmpty() const noexcept { return left == right && top == bottom; }
    bool IsRectNull() const noexcept { return left == 0 && top == 0 && right == 0 && bottom == 0; }
    // All four edges belong to the rectangle.
    bool PtInRect(const tagPOINT& p) const noexcept {
        return left <= p.x && p.x <= right && top <= p.y && p.y <= bottom;
    }
    bool operator==(const tagRECT& r) const noexcept {
        return left == r.left && top == r.top && right == r.right && bottom == r.bottom;
    }
    bool operator!=(const tagRECT& r) const noexcept { return !(*this == r); }
    void NormalizeRect() noexcept;

    void InflateRect(int dx, int dy) noexcept { InflateRect(dx, dy, dx, dy); }
    void InflateRect(const tagSIZE& s) noexcept { InflateRect(s.cx, s.cy, s.cx, s.cy); }
    void InflateRect(const tagRECT* r) noexcept {
        if (r) InflateRect(r->left, r->top, r->right, r->bottom);
    }
    void InflateRect(int l, int t, int r, int b) noexcept {
        left -= l; top -= t; right += r; bottom += b;
    }
    void DeflateRect(int dx, int dy) noexcept { InflateRect(-dx, -dy, -dx, -dy); }
    void DeflateRect(const tagSIZE& s) noexcept { InflateRect(-s.cx, -s.cy, -s.cx, -s.cy); }
    void DeflateRect(const tagRECT* r) noexcept {
        if (r) InflateRect(-r->left, -r->top, -r->right, -r->bottom);
    }
    void DeflateRect(int l, int t, int r, int b) noexcept { InflateRect(-l, -t, -r, -b); }
    void OffsetRect(int dx, int dy) noexcept {
        left += dx; right += dx; top += dy; bottom += dy;
    }
    void OffsetRect(const tagSIZE& s) noexcept { OffsetRect(s.cx, s.cy); }
    void OffsetRect(const tagPOINT& p) noexcept { OffsetRect(p.x, p.y); }

    void operator+=(const tagPOINT& p) noexcept { OffsetRect(p.x, p.y); }
    void operator-=(const tagPOINT& p) noexcept { OffsetRect(-p.x, -p.y); }
    void operator+=(const tagSIZE& s) noexcept { OffsetRect(s.cx, s.cy); }
    void operator-=(const tagSIZE& s) noexcept { OffsetRect(-s.cx, -s.cy); }
    void operator+=(const tagRECT* r) noexcept { InflateRect(r); }
    void operator-=(const tagRECT* r) noexcept { DeflateRect(r); }
    CRect operator+(const tagPOINT& p) const noexcept { CRect c(*this); c += p; return c; }
    CRect operator-(const tagPOINT& p) const noexcept { CRect c(*this); c -= p; return c; }
    CRect operator+(const tagSIZE& s) const noexcept { CRect c(*this); c += s; return c; }
    CRect operator-(const tagSIZE& s) const noexcept { CRect c(*this); c -= s; return c; }
    CRect operator+(const tagRECT* r) const noexcept { CRect c(*this); c += r; return c; }
    CRect operator-(const tagRECT* r) const noexcept { CRect c(*this); c -= r; return c; }

    // Intersection: the overlap when it has a positive width and height; otherwise all zero.
    CRect operator&(const tagRECT& r) const noexcept { CRect c; c.Intersect(*this, r); return c; }
    void operator&=(const tagRECT& r) noexcept { Intersect(CRect(*this), r); }
    CRect operator|(const tagRECT& r) const noexcept { CRect c; c.Union(*this, r); return c; }
    void operator|=(const tagRECT& r) noexcept { Union(CRect(*this), r); }
    // This becomes a intersected with b; true when they overlap (else all zero and false).
    bool IntersectRect(const CRect* a, const CRect* b) noexcept;
    // False (this unchanged) when either pointer is null; otherwise this becomes the union.
    bool UnionRect(const tagRECT* a, const tagRECT* b) noexcept;

private:
    bool Intersect(const tagRECT& a, const tagRECT& b) noexcept;
    void Union(const tagRECT& a, const tagRECT& b) noexcept;
};
