#include "qelz/curve/QelZDistortionCnv.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "host/HostThread.h"
#include "qelz/runtime/QelZMath.h"
#include "qelz/runtime/QelZStringEx2.h"

namespace {

constexpr double kTol = QelZMath::m_allowance;
constexpr double kStepAngle = 0.08726646259971647;  // 5 degrees
constexpr int32_t kChunk = 64;                      // pixels a sharing walk claims at once

bool WithinTol(double v) noexcept { return v >= -kTol && v <= kTol; }

int32_t Sat32(int64_t v) noexcept {
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return int32_t(v);
}

// (a x b) >> 16 with the product in 128 bits.
int64_t MulShr16(int64_t a, int64_t b) noexcept { return int64_t((__int128(a) * b) >> 16); }

// n / d truncating toward zero, saturated to 32 bits; a zero denominator saturates by the sign
// of the numerator.
int64_t DivSat(__int128 n, int64_t d) noexcept {
    if (d == 0) return n > 0 ? INT32_MAX : (n < 0 ? INT32_MIN : 0);
    __int128 q;
    if (n >= INT64_MIN && n <= INT64_MAX && !(n == INT64_MIN && d == -1)) {
        q = int64_t(n) / d;
    } else {
        q = n / d;
    }
    if (q > INT32_MAX) return INT32_MAX;
    if (q < INT32_MIN) return INT32_MIN;
    return int64_t(q);
}

uint64_t Pack(int32_t up, int32_t down) noexcept {
    return (uint64_t(uint32_t(down)) << 32) | uint32_t(up);
}
int32_t LowOf(uint64_t p) noexcept { return int32_t(uint32_t(p)); }
int32_t HighOf(uint64_t p) noexcept { return int32_t(uint32_t(p >> 32)); }

_QELZVECTOR2 Sub(const _QELZVECTOR2& a, const _QELZVECTOR2& b) noexcept { return {a.x - b.x, a.y - b.y}; }

// Rotates v by angle a: x' = x cos a - y sin a, y' = x sin a + y cos a.
_QELZVECTOR2 Rotate(const _QELZVECTOR2& v, double a) noexcept {
    const double c = std::cos(a), s = std::sin(a);
    return {v.x * c - v.y * s, v.x * s + v.y * c};
}

bool FiniteWithin(const _QELZVECTOR2& p, double limit) noexcept {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::fabs(p.x) <= limit && std::fabs(p.y) <= limit;
}

// What every walk reads of the conversion.
struct WalkParams {
    int64_t oIx, oIy;
    int64_t sinI, cosI, zoomI;
    const QelZCnvPolyLineHSI* table;
    int64_t c00, c10, c20, c01, c11, c21, c02, c12, c22;  // the affine integer form

    // The affine destination-to-source offset of (dx, dy) in 16.16.
    void Affin(int64_t dx, int64_t dy, int64_t* ax, int64_t* ay) const noexcept {
        const int64_t w = c02 * dx + c12 * dy + c22;
        *ax = DivSat(__int128(c00 * dx + c10 * dy) * 65536 + c20, w);
        *ay = DivSat(__int128(c01 * dx + c11 * dy) * 65536 + c21, w);
    }
};

// The kernels: Start(dx) sets the state for the pixel at offset dx from the centre, Emit writes
// its source position, Up and Down move to the next pixel in either direction. Integer steps are
// exact, so both directions compute identical values for every pixel.
struct KNoConv {
    const WalkParams& p;
    int64_t dy, xs = 0, ys = 0;
    KNoConv(const WalkParams& q, int64_t dy_) : p(q), dy(dy_) {}
    void Start(int64_t dx) { xs = p.oIx + dx * p.zoomI, ys = p.oIy + dy * p.zoomI; }
    void Emit(_QELZPOINT& o) const { o = {Sat32(xs), Sat32(ys)}; }
    void Up() { xs += p.zoomI; }
    void Down() { xs -= p.zoomI; }
};

struct KRotate {
    const WalkParams& p;
    int64_t dy, xs = 0, ys = 0;
    KRotate(const WalkParams& q, int64_t dy_) : p(q), dy(dy_) {}
    void Start(int64_t dx) {
        xs = p.oIx + p.cosI * dx + p.sinI * dy;
        ys = p.oIy + p.cosI * dy - p.sinI * dx;
    }
    void Emit(_QELZPOINT& o) const { o = {Sat32(xs), Sat32(ys)}; }
    void Up() { xs += p.cosI, ys -= p.sinI; }
    void Down() { xs -= p.cosI, ys += p.sinI; }
};

struct KDistortion {
    const WalkParams& p;
    int64_t dy, dx = 0, r2 = 0;
    KDistortion(const WalkParams& q, int64_t dy_) : p(q), dy(dy_) {}
    void Start(int64_t x) { dx = x, r2 = x * x + dy * dy; }
    void Emit(_QELZPOINT& o) const {
        const int64_t f = p.table->Convert(r2);
        o = {Sat32(p.oIx + f * dx), Sat32(p.oIy + f * dy)};
    }
    void Up() { r2 += 2 * dx + 1, dx += 1; }
    void Down() { r2 += 1 - 2 * dx, dx -= 1; }
};

struct KDistortionRotate {
    const WalkParams& p;
    int64_t dy, dx = 0, r2 = 0, u = 0, v = 0;
    KDistortionRotate(const WalkParams& q, int64_t dy_) : p(q), dy(dy_) {}
    void Start(int64_t x) {
        dx = x, r2 = x * x + dy * dy;
        u = p.sinI * dy + p.cosI * dx;
        v = p.cosI * dy - p.sinI * dx;
    }
    void Emit(_QELZPOINT& o) const {
        const int64_t f = p.table->Convert(r2);
        o = {Sat32(p.oIx + MulShr16(f, u)), Sat32(p.oIy + MulShr16(f, v))};
    }
    void Up() { r2 += 2 * dx + 1, dx += 1, u += p.cosI, v -= p.sinI; }
    void Down() { r2 += 1 - 2 * dx, dx -= 1, u -= p.cosI, v += p.sinI; }
};

// The affine kinds recompute the mapping per pixel.
struct KAffinBase {
    const WalkParams& p;
    int64_t dy, dx = 0;
    KAffinBase(const WalkParams& q, int64_t dy_) : p(q), dy(dy_) {}
    void Start(int64_t x) { dx = x; }
    void Up() { dx += 1; }
    void Down() { dx -= 1; }
    // (ax >> 8)^2 >> 16 + (ay >> 8)^2 >> 16: the squared radius in whole pixels.
    static int64_t Key(int64_t ax, int64_t ay) {
        const int64_t px = ax / 256, py = ay / 256;
        return ((px * px) >> 16) + ((py * py) >> 16);
    }
};

struct KAffin : KAffinBase {
    using KAffinBase::KAffinBase;
    void Emit(_QELZPOINT& o) const {
        int64_t ax, ay;
        p.Affin(dx, dy, &ax, &ay);
        o = {Sat32(p.oIx + ax), Sat32(p.oIy + ay)};
    }
};

struct KAffinRotate : KAffinBase {
    using KAffinBase::KAffinBase;
    void Emit(_QELZPOINT& o) const {
        int64_t ax, ay;
        p.Affin(dx, dy, &ax, &ay);
        o = {Sat32(p.oIx + ((p.cosI * ax) >> 16) + ((p.sinI * ay) >> 16)),
             Sat32(p.oIy + ((-p.sinI * ax) >> 16) + ((p.cosI * ay) >> 16))};
    }
};

struct KAffinDistortion : KAffinBase {
    using KAffinBase::KAffinBase;
    void Emit(_QELZPOINT& o) const {
        int64_t ax, ay;
        p.Affin(dx, dy, &ax, &ay);
        const int64_t f = p.table->Convert(Key(ax, ay));
        o = {Sat32(p.oIx + MulShr16(f, ax)), Sat32(p.oIy + MulShr16(f, ay))};
    }
};

struct KAffinDistortionRotate : KAffinBase {
    using KAffinBase::KAffinBase;
    void Emit(_QELZPOINT& o) const {
        int64_t ax, ay;
        p.Affin(dx, dy, &ax, &ay);
        const int64_t f = p.table->Convert(Key(ax, ay));
        const int64_t u = ((ay * p.sinI) >> 16) + ((p.cosI * ax) >> 16);
        const int64_t v = ((-p.sinI * ax) >> 16) + ((p.cosI * ay) >> 16);
        o = {Sat32(p.oIx + MulShr16(f, u)), Sat32(p.oIy + MulShr16(f, v))};
    }
};

}  // namespace

// The claim of the first of two callers sharing a line: the line it belongs to and the cursors
// of both walks. It lives on the first caller's stack, linked into the conversion's list of open
// claims; the first caller returns only after the partner that took its claim has finished.
struct QelZDistortionCnv::LineClaim {
    const _QELZPOINT* out;
    int32_t x0, y, count;
    LineClaim* next;
    LineCursors cursors;
    std::atomic<uint8_t> partnerDone{0};
    bool Matches(const _QELZPOINT* o, int32_t x, int32_t yy, int32_t n) const noexcept {
        return out == o && x0 == x && y == yy && count == n;
    }
};

QelZDistortionCnv::QelZDistortionCnv()
    : m_o{0.0, 0.0},
      m_ZoomFact(1.0),
      m_RotateAng(0.0),
      m_bValidConvert(0),
      m_od{0.0, 0.0},
      m_oI{0, 0},
      m_odI{0, 0},
      m_bValidRotate(0),
      m_sinI(0),
      m_cosI(65536),
      m_nZoomI(65536),
      m_bValidAffin(0),
      m_bLineClaimed(0),
      m_pLineClaim(nullptr) {}

QelZDistortionCnv::QelZDistortionCnv(const QelZDistortionCnv& other)
    : QelZObjContents(),
      m_CnvDst2SrcINTD(other.m_CnvDst2SrcINTD),
      m_Distortion(other.m_Distortion),
      m_o(other.m_o),
      m_ZoomFact(other.m_ZoomFact),
      m_RotateAng(other.m_RotateAng),
      m_bValidConvert(other.m_bValidConvert),
      m_CnvDst2Src(other.m_CnvDst2Src),
      m_CnvSrc2Dst(other.m_CnvSrc2Dst),
      m_od(other.m_od),
      m_oI(other.m_oI),
      m_odI(other.m_odI),
      m_CnvDst2SrcINTU(other.m_CnvDst2SrcINTU),
      m_bValidRotate(other.m_bValidRotate),
      m_sinI(other.m_sinI),
      m_cosI(other.m_cosI),
      m_nZoomI(other.m_nZoomI),
      m_bValidAffin(other.m_bValidAffin),
      m_Affin(other.m_Affin),
      m_bLineClaimed(0),
      m_pLineClaim(nullptr) {
    // A copy whose fixed-point tables could not be allocated converts without the curve.
    if (m_bValidConvert && (m_CnvDst2SrcINTU.GetNum() != m_CnvDst2Src.GetPointNum() ||
                            m_CnvDst2SrcINTD.GetNum() != m_CnvDst2Src.GetPointNum()))
        m_bValidConvert = 0;
}

QelZDistortionCnv::~QelZDistortionCnv() = default;

// --- Set-up ----------------------------------------------------------------------------------------

int16_t QelZDistortionCnv::CreateDistortion(QelZCnvPolyLine* curve, double k1, double k2, double minGrowth) {
    if (!curve || !(k1 >= 0.0)) return -1;
    const double a = (k1 - 0.5) * 0.4;
    double b = 0.4 * k2;
    if (a < -kTol) b = -b;
    _QELZVECTOR2 pts[50];
    double d = 0.0;
    for (int i = 1; i <= 50; ++i) {
        const double e = 2.0 * i / 50.0;
        double y = (a - b) * e * e + b * e * e * e * e;
        y = std::max(y, d / e - 1.0 + minGrowth);
        pts[i - 1] = {e, y};
        d = (y + 1.0) * e;
    }
    int16_t st;
    try {
        st = curve->SetPoint(pts, 50, 1);
    } catch (const std::bad_alloc&) {
        st = -1;
    }
    if (st != 0) curve->SetPoint(nullptr, 0, 0);
    return st;
}

int16_t QelZDistortionCnv::Set(const double& refLen2, const _QELZVECTOR2& centre, const QelZCnvPolyLine* curve,
                               double curveScale, double zoom, double rotation, const QelZAffin* affin) {
    const bool useCurve = curve && curve->GetPointNum() >= 2 && !WithinTol(curveScale);
    if (!FiniteWithin(centre, kMaxOffset) || !std::isfinite(zoom) || !(zoom > 0.0) ||
        (useCurve && (!std::isfinite(curveScale) || !std::isfinite(refLen2) || !(refLen2 > 0.0))))
        return -1;
    // An inactive transform would pass points unchanged in floating point while its integer form
    // still applied the zoom: it is treated as no transform.
    const bool useAffin = affin && affin->IsActive();

    m_o = centre;
    m_oI = {QelZMath::CnvINT32S(65536.0 * m_o.x), QelZMath::CnvINT32S(65536.0 * m_o.y)};
    m_od = centre;
    m_odI = {QelZMath::CnvINT32S(m_od.x), QelZMath::CnvINT32S(m_od.y)};

    m_bValidAffin = 0;
    if (useAffin) {
        m_Affin = *affin;
        m_bValidAffin = 1;
        m_Affin.SetZoom(1.0 / zoom);
        zoom = 1.0;
    }
    m_bValidConvert = 0;
    m_ZoomFact = zoom;
    m_nZoomI = QelZMath::CnvINT32S(65536.0 * zoom);

    int16_t status = 0;
    if (!useCurve) {
        m_Distortion.SetPoint(nullptr, 0, 0);
    } else {
        try {
            status = m_Distortion.Set(*curve, 1.0, curveScale);
            if (status == 0) {
                const double s = std::sqrt(refLen2);
                const int32_t n = m_Distortion.GetPointNum();
                const _QELZVECTOR2* d = m_Distortion.GetPoints();
                std::vector<_QELZVECTOR2> work(size_t(std::max(n, 2)));
                // r -> R: undistorted to distorted radius in pixels.
                for (int32_t i = 0; i < n; ++i) {
                    const double r = s * d[i].x * 0.5;
                    work[size_t(i)] = {r, (d[i].y + 1.0) * r};
                }
                QelZCnvPolyLine l1, l2;
                status = l1.SetPoint(work.data(), n, 1);
                if (status == 0) status = l2.SetReverse(l1);
                if (status == 0) {
                    const double rz = 1.0 / zoom;
                    for (int32_t i = 0; i < n; ++i)
                        work[size_t(i)] = {d[i].x * d[i].x * refLen2 * 0.25 * (rz / zoom), (d[i].y + 1.0) * zoom};
                    status = m_CnvDst2Src.SetPoint(work.data(), n, 1);
                }
                if (status == 0) {
                    const int32_t m = l2.GetPointNum();
                    const _QELZVECTOR2* q = l2.GetPoints();
                    work.resize(size_t(std::max(m, 2)));
                    for (int32_t i = 0; i < m; ++i) {
                        const double R = q[i].x;
                        work[size_t(i)] = {R * R, WithinTol(R) ? 1.0 / zoom : (q[i].y / R) * (1.0 / zoom)};
                    }
                    status = m_CnvSrc2Dst.SetPoint(work.data(), m, 1);
                }
                if (status == 0) status = m_CnvDst2SrcINTU.Set(m_CnvDst2Src);
                if (status == 0) status = m_CnvDst2SrcINTD.Assign(m_CnvDst2SrcINTU);
                if (status == 0) m_bValidConvert = 1;
            }
        } catch (const std::bad_alloc&) {
            status = -1;
        }
    }
    SetRotateAng(rotation);
    return status;
}

void QelZDistortionCnv::SetRotateAng(double angle) {
    m_bValidRotate = 0;
    if (WithinTol(angle) || !std::isfinite(angle)) {
        m_RotateAng = 0.0;
        m_sinI = 0;
        m_cosI = 65536;
        return;
    }
    m_RotateAng = angle;
    const double scale = m_bValidConvert ? 65536.0 : 65536.0 * m_ZoomFact;
    m_sinI = QelZMath::CnvINT32S(std::sin(angle) * scale);
    m_cosI = QelZMath::CnvINT32S(std::cos(angle) * scale);
    m_bValidRotate = 1;
}

int16_t QelZDistortionCnv::SetOffset(const _QELZVECTOR2* offset) {
    _QELZVECTOR2 od = m_o;
    if (offset) od = {m_o.x + offset->x, m_o.y + offset->y};
    if (!FiniteWithin(od, kMaxOffset)) return -1;
    m_od = od;
    m_odI = {QelZMath::CnvINT32S(m_od.x), QelZMath::CnvINT32S(m_od.y)};
    return 0;
}

// --- Line conversion -------------------------------------------------------------------------------

QelZDistortionCnv::Kind QelZDistortionCnv::ChooseKind() const noexcept {
    return Kind((m_bValidAffin ? 4 : 0) + (m_bValidConvert ? 2 : 0) + (m_bValidRotate ? 1 : 0));
}

template <class K>
void QelZDistortionCnv::WalkKind(bool up, _QELZPOINT* out, int32_t x0, int32_t y, int32_t count,
                                 LineCursors* cursors) const {
    WalkParams p;
    p.oIx = m_oI.x;
    p.oIy = m_oI.y;
    p.sinI = m_sinI;
    p.cosI = m_cosI;
    p.zoomI = m_nZoomI;
    p.table = up ? &m_CnvDst2SrcINTU : &m_CnvDst2SrcINTD;
    p.c00 = m_Affin.GetIntCoef(0, 0);
    p.c10 = m_Affin.GetIntCoef(1, 0);
    p.c20 = m_Affin.GetIntCoef20();
    p.c01 = m_Affin.GetIntCoef(0, 1);
    p.c11 = m_Affin.GetIntCoef(1, 1);
    p.c21 = m_Affin.GetIntCoef21();
    p.c02 = m_Affin.GetIntCoef(0, 2);
    p.c12 = m_Affin.GetIntCoef(1, 2);
    p.c22 = m_Affin.GetIntCoef22();
    K k(p, int64_t(y) - m_odI.y);
    const int64_t base = int64_t(x0) - m_odI.x;
    if (!cursors) {
        k.Start(base);
        for (int32_t i = 0; i < count; ++i) {
            k.Emit(out[i]);
            k.Up();
        }
        return;
    }
    // Claim runs of pixels against the other walk's cursor until the two meet. Each walk only
    // moves its own cursor, so its runs follow one another and its incremental state carries on.
    bool started = false;
    uint64_t packed = cursors->m_Packed.load(std::memory_order_relaxed);
    for (;;) {
        const int32_t u = LowOf(packed), d = HighOf(packed);
        if (u > d) break;
        const int32_t n = std::min(kChunk, d - u + 1);
        if (!cursors->m_Packed.compare_exchange_weak(packed, up ? Pack(u + n, d) : Pack(u, d - n),
                                                     std::memory_order_relaxed))
            continue;
        if (up) {
            if (!started) k.Start(base + u);
            for (int32_t i = u; i < u + n; ++i) {
                k.Emit(out[i]);
                k.Up();
            }
        } else {
            if (!started) k.Start(base + d);
            for (int32_t i = d; i > d - n; --i) {
                k.Emit(out[i]);
                k.Down();
            }
        }
        started = true;
        packed = cursors->m_Packed.load(std::memory_order_relaxed);
    }
}

#define QELZ_DISTORTION_WALKS(Name, K)                                                                        \
    void QelZDistortionCnv::CnvDst2SrcINT_##Name##U(_QELZPOINT* out, int32_t x0, int32_t y, int32_t count,    \
                                                    LineCursors* c) const {                                   \
        WalkKind<K>(true, out, x0, y, count, c);                                                              \
    }                                                                                                         \
    void QelZDistortionCnv::CnvDst2SrcINT_##Name##D(_QELZPOINT* out, int32_t x0, int32_t y, int32_t count,    \
                                                    LineCursors* c) const {                                   \
        WalkKind<K>(false, out, x0, y, count, c);                                                             \
    }
QELZ_DISTORTION_WALKS(NoConv, KNoConv)
QELZ_DISTORTION_WALKS(Rotate, KRotate)
QELZ_DISTORTION_WALKS(Distortion, KDistortion)
QELZ_DISTORTION_WALKS(DistortionRotate, KDistortionRotate)
QELZ_DISTORTION_WALKS(Affin, KAffin)
QELZ_DISTORTION_WALKS(AffinRotate, KAffinRotate)
QELZ_DISTORTION_WALKS(AffinDistortion, KAffinDistortion)
QELZ_DISTORTION_WALKS(AffinDistortionRotate, KAffinDistortionRotate)
#undef QELZ_DISTORTION_WALKS

void QelZDistortionCnv::Walk(Kind kind, bool up, _QELZPOINT* out, int32_t x0, int32_t y, int32_t count,
                             LineCursors* c) const {
    switch (kind) {
        case kNoConv:
            return up ? CnvDst2SrcINT_NoConvU(out, x0, y, count, c) : CnvDst2SrcINT_NoConvD(out, x0, y, count, c);
        case kRotate:
            return up ? CnvDst2SrcINT_RotateU(out, x0, y, count, c) : CnvDst2SrcINT_RotateD(out, x0, y, count, c);
        case kDistortion:
            return up ? CnvDst2SrcINT_DistortionU(out, x0, y, count, c)
                      : CnvDst2SrcINT_DistortionD(out, x0, y, count, c);
        case kDistortionRotate:
            return up ? CnvDst2SrcINT_DistortionRotateU(out, x0, y, count, c)
                      : CnvDst2SrcINT_DistortionRotateD(out, x0, y, count, c);
        case kAffin:
            return up ? CnvDst2SrcINT_AffinU(out, x0, y, count, c) : CnvDst2SrcINT_AffinD(out, x0, y, count, c);
        case kAffinRotate:
            return up ? CnvDst2SrcINT_AffinRotateU(out, x0, y, count, c)
                      : CnvDst2SrcINT_AffinRotateD(out, x0, y, count, c);
        case kAffinDistortion:
            return up ? CnvDst2SrcINT_AffinDistortionU(out, x0, y, count, c)
                      : CnvDst2SrcINT_AffinDistortionD(out, x0, y, count, c);
        case kAffinDistortionRotate:
            return up ? CnvDst2SrcINT_AffinDistortionRotateU(out, x0, y, count, c)
                      : CnvDst2SrcINT_AffinDistortionRotateD(out, x0, y, count, c);
    }
}

int16_t QelZDistortionCnv::CnvDst2SrcINT(_QELZPOINT* out, int32_t x0, int32_t y, int32_t count,
                                         uint8_t share) const {
    if (count <= 0) return 0;
    if (!out) return -1;
    const int64_t dy = int64_t(y) - m_odI.y;
    const int64_t dxFirst = int64_t(x0) - m_odI.x;
    const int64_t dxLast = dxFirst + count - 1;
    if (dy < -kMaxOffset || dy > kMaxOffset || dxFirst < -kMaxOffset || dxLast > kMaxOffset) return -1;
    const Kind kind = ChooseKind();
    if (!share) {
        Walk(kind, true, out, x0, y, count, nullptr);
        return 0;
    }

    m_LineLock.Lock();
    // The second caller of a line takes the first caller's claim and walks down from the far end.
    for (LineClaim** link = &m_pLineClaim; *link; link = &(*link)->next) {
        LineClaim* claim = *link;
        if (!claim->Matches(out, x0, y, count)) continue;
        *link = claim->next;
        m_bLineClaimed = m_pLineClaim != nullptr;
        m_LineLock.Unlock();
        Walk(kind, false, out, x0, y, count, &claim->cursors);
        claim->partnerDone.store(1, std::memory_order_release);
        return 0;
    }
    // The first caller publishes its claim (beside those of other lines, which it never joins)
    // and walks up.
    LineClaim claim{out, x0, y, count, m_pLineClaim, {}, {0}};
    claim.cursors.m_Packed.store(Pack(0, count - 1), std::memory_order_relaxed);
    m_pLineClaim = &claim;
    m_bLineClaimed = 1;
    m_LineLock.Unlock();

    Walk(kind, true, out, x0, y, count, &claim.cursors);

    m_LineLock.Lock();
    bool alone = false;
    for (LineClaim** link = &m_pLineClaim; *link; link = &(*link)->next) {
        if (*link != &claim) continue;
        *link = claim.next;
        alone = true;
        break;
    }
    m_bLineClaimed = m_pLineClaim != nullptr;
    m_LineLock.Unlock();
    // A partner took the claim: it reads the cursors until it finishes, which is soon, since
    // the two walks have met.
    if (!alone)
        while (!claim.partnerDone.load(std::memory_order_acquire)) HostYield();
    return 0;
}

// --- Floating-point conversions --------------------------------------------------------------------

_QELZVECTOR2 QelZDistortionCnv::CnvDst2Src(const _QELZVECTOR2& p) const {
    _QELZVECTOR2 v = Sub(p, m_od);
    if (m_bValidAffin) v = m_Affin.Rconvert(v);
    if (m_bValidRotate) v = Rotate(v, -m_RotateAng);
    const double f = m_bValidConvert ? m_CnvDst2Src.Convert(v.x * v.x + v.y * v.y, 0) : m_ZoomFact;
    return {m_o.x + f * v.x, m_o.y + f * v.y};
}

_QELZVECTOR2 QelZDistortionCnv::CnvSrc2Dst(const _QELZVECTOR2& p) const {
    _QELZVECTOR2 v = Sub(p, m_o);
    if (m_bValidConvert) {
        const double f = m_CnvSrc2Dst.Convert(v.x * v.x + v.y * v.y, 0);
        v = {v.x * f, v.y * f};
        if (m_bValidRotate) v = Rotate(v, m_RotateAng);
    } else {
        // The zoom applies in this direction too, so the two directions are inverse.
        const double rz = 1.0 / m_ZoomFact;
        v = {v.x * rz, v.y * rz};
        if (m_bValidRotate) v = Rotate(v, m_RotateAng);
    }
    if (m_bValidAffin) v = m_Affin.Convert(v);
    return {m_od.x + v.x, m_od.y + v.y};
}

int32_t QelZDistortionCnv::CalcOutline(const _QELZRECTW& r, uint8_t dst2src, _QELZVECTOR2* pts) const {
    const _QELZVECTOR2 c = dst2src ? m_od : m_o;
    _QELZVECTOR2 outline[9];
    int32_t n = 0;
    const bool midX = r.left < c.x && c.x < r.right;
    const bool midY = r.top < c.y && c.y < r.bottom;
    outline[n++] = {r.left, r.top};
    if (midX) outline[n++] = {c.x, r.top};
    outline[n++] = {r.right, r.top};
    if (midY) outline[n++] = {r.right, c.y};
    outline[n++] = {r.right, r.bottom};
    if (midX) outline[n++] = {c.x, r.bottom};
    outline[n++] = {r.left, r.bottom};
    if (midY) outline[n++] = {r.left, c.y};
    outline[n++] = {r.left, r.top};
    auto map = [&](const _QELZVECTOR2& q) { return dst2src ? CnvDst2Src(q) : CnvSrc2Dst(q); };
    int32_t m = 0;
    for (int32_t k = 0; k + 1 < n; ++k) {
        const _QELZVECTOR2& a = outline[k];
        const _QELZVECTOR2& b = outline[k + 1];
        pts[m++] = map(a);
        pts[m++] = map({(3.0 * a.x + b.x) * 0.25, (3.0 * a.y + b.y) * 0.25});
        pts[m++] = map({(a.x + b.x) * 0.5, (a.y + b.y) * 0.5});
        pts[m++] = map({(a.x + 3.0 * b.x) * 0.25, (a.y + 3.0 * b.y) * 0.25});
    }
    pts[m++] = map(outline[n - 1]);
    return m;
}

_QELZRECTW QelZDistortionCnv::CnvRect(const _QELZRECTW& rect, uint8_t inside, bool dst2src) const {
    _QELZRECTW result{0.0, 0.0, 0.0, 0.0};
    _QELZVECTOR2 pts[kMaxOutlinePoints];
    const int32_t n = CalcOutline(rect, dst2src ? 1 : 0, pts);
    int16_t st;
    if (!inside) {
        st = QelZRectW::CalcIncludeRect(&result, pts, n);
    } else {
        const _QELZVECTOR2 ref = dst2src ? m_o : m_od;
        const double aspect = (rect.right - rect.left) / (rect.bottom - rect.top);
        st = (std::isfinite(aspect) && aspect > 0.0) ? QelZRectW::CalcInsideRect2(&result, pts, n, aspect, &ref) : -1;
    }
    if (st != 0) result = {0.0, 0.0, 0.0, 0.0};
    return result;
}

_QELZRECTW QelZDistortionCnv::CnvDst2Src(const _QELZRECTW& rect, uint8_t inside) const {
    return CnvRect(rect, inside, true);
}

_QELZRECTW QelZDistortionCnv::CnvSrc2Dst(const _QELZRECTW& rect, uint8_t inside) const {
    return CnvRect(rect, inside, false);
}

// --- Levelling angle -------------------------------------------------------------------------------

int16_t QelZDistortionCnv::CalcRotateAng(double* angle, const _QELZVECTOR2& p1, const _QELZVECTOR2& p2,
                                         double tolerance) const {
    double a;
    if (!m_bValidConvert && !m_bValidRotate && !m_bValidAffin) {
        a = -QelZVector2(Sub(p1, p2)).XYangMin();
    } else {
        double h = 0.0, v = 0.0;
        CalcRotateAngH(&h, p1, p2, tolerance);
        CalcRotateAngV(&v, p1, p2, tolerance);
        a = std::fabs(v) > std::fabs(h) ? h : v;
    }
    if (angle) *angle = a;
    return 0;
}

int16_t QelZDistortionCnv::CalcRotateAngH(double* angle, const _QELZVECTOR2& p1, const _QELZVECTOR2& p2,
                                          double tolerance) const {
    return CalcRotateAngHV(angle, p1, p2, tolerance, true);
}

int16_t QelZDistortionCnv::CalcRotateAngV(double* angle, const _QELZVECTOR2& p1, const _QELZVECTOR2& p2,
                                          double tolerance) const {
    return CalcRotateAngHV(angle, p1, p2, tolerance, false);
}

int16_t QelZDistortionCnv::CalcRotateAngHV(double* angle, const _QELZVECTOR2& p1, const _QELZVECTOR2& p2,
                                           double tolerance, bool horizontal) const {
    auto ang = [horizontal](const _QELZVECTOR2& v) {
        const QelZVector2 w(v);
        return horizontal ? w.XangMin() : w.YangMin();
    };
    const _QELZVECTOR2 s1 = CnvDst2Src(p1), s2 = CnvDst2Src(p2);
    const double t = -ang(Sub(s1, s2));
    if (!m_bValidAffin && !m_bValidConvert) {
        if (angle) *angle = t;
        return 0;
    }
    // Search on a private copy whose rotation changes.
    QelZDistortionCnv copy(*this);
    auto e = [&](double a) {
        copy.SetRotateAng(a);
        return ang(Sub(copy.CnvSrc2Dst(s1), copy.CnvSrc2Dst(s2)));
    };
    double g = t, j = t + kStepAngle;
    double lastG = g + 1.0, lastJ = j + 1.0;
    double L = 0.0, M = 0.0;
    for (int it = 0; it < 100; ++it) {
        if (g != lastG) {
            L = e(g);
            if (std::fabs(L) <= tolerance) break;
            lastG = g;
        }
        if (j != lastJ) {
            M = e(j);
            lastJ = j;
        }
        if (L > 0.0 && M > 0.0) {
            j = g;
            g = g - kStepAngle;
        } else if (L <= 0.0 && M < 0.0) {
            g = j;
            j = j + kStepAngle;
        } else {
            const double c = (j + g) * 0.5;
            const double N = e(c);
            if ((L > 0.0) == (N > 0.0)) {
                g = c;
            } else {
                j = c;
            }
        }
    }
    if (angle) *angle = g;
    return 0;
}

// --- Debug dump ------------------------------------------------------------------------------------

int16_t QelZDistortionCnv::WriteToTextFile4DebugInternal(QelZStringEx2* out, const char* sep) const {
    if (!out) return 0;
    if (!sep) sep = "";
    out->AppendFormat("m_o=%f,%f%s", m_o.x, m_o.y, sep);
    *out += sep;
    out->AppendFormat("m_ZoomFact=%f%s", m_ZoomFact, sep);
    out->AppendFormat("m_RotateAng=%f%s", m_RotateAng, sep);
    *out += sep;
    out->AppendFormat("m_bValidConvert=%d%s", int(m_bValidConvert), sep);
    out->AppendFormat("m_od=%f,%f%s", m_od.x, m_od.y, sep);
    *out += sep;
    out->AppendFormat("m_oI=%d,%d%s", int(m_oI.x), int(m_oI.y), sep);
    out->AppendFormat("m_odI=%d,%d%s", int(m_odI.x), int(m_odI.y), sep);
    *out += sep;
    out->AppendFormat("m_bValidRotate=%d%s", int(m_bValidRotate), sep);
    out->AppendFormat("m_sinI=%d%s", int(m_sinI), sep);
    out->AppendFormat("m_cosI=%d%s", int(m_cosI), sep);
    *out += sep;
    out->AppendFormat("m_bValidAffin=%d%s", int(m_bValidAffin), sep);
    return 0;
}
