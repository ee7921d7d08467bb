// The lens distortion conversion: set-up, the fixed-point line converter of every kind against
// the floating-point mapping, the two directions, sharing a line between two threads, rectangles,
// the levelling angle and the radial curve from lens coefficients.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

#include "qelz/curve/QelZCnvPolyLineHSI.h"
#include "qelz/curve/QelZDistortionCnv.h"
#include "qelz/runtime/QelZStringEx2.h"

namespace {

constexpr double kRefLen2 = 64.0 * 64.0 + 64.0 * 64.0;

QelZCnvPolyLine LensCurve() {
    QelZCnvPolyLine c;
    EXPECT_EQ(QelZDistortionCnv::CreateDistortion(&c, 0.9, 0.15, 0.0), 0);
    return c;
}

// A mild projective transform (a keystone), active.
QelZAffin Keystone() {
    QelZAffin a;
    const QelZVector2 src[] = {{0, 0}, {100, 0}, {100, 100}, {0, 100}};
    const QelZVector2 dst[] = {{2, 1}, {101, -1}, {99, 102}, {-1, 98}};
    EXPECT_EQ(a.SetMapping(src, dst), 0);
    EXPECT_EQ(a.IsActive(), 1);
    return a;
}

// The conversion of one kind: bit 2 affine, bit 1 curve, bit 0 rotation. The destination centre
// sits on a whole pixel (as the fixed-point walks take it) while the optical centre does not.
void SetKind(QelZDistortionCnv* c, int kind, double zoom) {
    const QelZCnvPolyLine curve = LensCurve();
    const QelZAffin affin = Keystone();
    const _QELZVECTOR2 centre{31.5, 30.25};
    ASSERT_EQ(c->Set(kRefLen2, centre, (kind & 2) ? &curve : nullptr, 1.0, zoom, (kind & 1) ? 0.1 : 0.0,
                     (kind & 4) ? &affin : nullptr),
              0);
    const _QELZVECTOR2 offset{0.5, 0.75};
    ASSERT_EQ(c->SetOffset(&offset), 0);
    ASSERT_EQ(c->IsValidAffin(), (kind & 4) ? 1 : 0);
    ASSERT_EQ(c->IsValidConvert(), (kind & 2) ? 1 : 0);
    ASSERT_EQ(c->IsValidRotate(), (kind & 1) ? 1 : 0);
}

TEST(QelZDistortionCnv, DefaultsAndSetUp) {
    QelZDistortionCnv c;
    EXPECT_EQ(c.IsValidConvert(), 0);
    EXPECT_EQ(c.GetCosI(), 65536);
    // Nothing in use: every destination pixel maps to itself.
    _QELZPOINT out[3];
    ASSERT_EQ(c.CnvDst2SrcINT(out, -1, 5, 3, 0), 0);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(out[i].x, (i - 1) * 65536);
        EXPECT_EQ(out[i].y, 5 * 65536);
    }

    const QelZCnvPolyLine curve = LensCurve();
    ASSERT_EQ(c.Set(kRefLen2, {10, 10}, &curve, 1.0, 1.0, 0.3, nullptr), 0);
    EXPECT_EQ(c.IsValidConvert(), 1);
    EXPECT_EQ(c.GetCnvDst2SrcINT().GetNum(), c.GetCnvDst2Src().GetPointNum());
    c.SetRotateAng(5e-11);  // within the tolerance: rotation off
    EXPECT_EQ(c.IsValidRotate(), 0);
    EXPECT_EQ(c.GetRotateAng(), 0.0);
    EXPECT_EQ(c.GetSinI(), 0);
    EXPECT_EQ(c.GetCosI(), 65536);

    // A curve scale within the tolerance: no curve, and the curve copy is cleared.
    ASSERT_EQ(c.Set(kRefLen2, {10, 10}, &curve, 1e-11, 1.0, 0.0, nullptr), 0);
    EXPECT_EQ(c.IsValidConvert(), 0);
    EXPECT_EQ(c.GetDistortion().GetPointNum(), 0);

    // With an affine transform the zoom lives in the transform.
    const QelZAffin affin = Keystone();
    ASSERT_EQ(c.Set(kRefLen2, {10, 10}, nullptr, 1.0, 1.5, 0.0, &affin), 0);
    EXPECT_EQ(c.GetZoomFact(), 1.0);
    EXPECT_EQ(c.IsValidAffin(), 1);
    // An inactive transform is no transform: the zoom stays with the conversion.
    const QelZAffin inactive;
    ASSERT_EQ(c.Set(kRefLen2, {10, 10}, nullptr, 1.0, 1.5, 0.0, &inactive), 0);
    EXPECT_EQ(c.IsValidAffin(), 0);
    EXPECT_EQ(c.GetZoomFact(), 1.5);

    // Zoom folded into the rotation coefficients when there is no curve.
    ASSERT_EQ(c.Set(kRefLen2, {0, 0}, nullptr, 1.0, 2.0, M_PI / 2, nullptr), 0);
    EXPECT_EQ(c.GetSinI(), 131072);
    EXPECT_EQ(c.GetCosI(), 0);

    // SetOffset with no offset puts the destination centre back on the optical centre.
    const _QELZVECTOR2 off{3, 4};
    ASSERT_EQ(c.SetOffset(&off), 0);
    EXPECT_EQ(c.GetDstCenter().x, 3.0);
    ASSERT_EQ(c.SetOffset(nullptr), 0);
    EXPECT_EQ(c.GetDstCenter().x, 0.0);
    EXPECT_EQ(c.GetDstCenter().y, 0.0);
}

TEST(QelZDistortionCnv, FixedPointLimitsAreRefused) {
    QelZDistortionCnv c;
    const QelZCnvPolyLine curve = LensCurve();
    EXPECT_EQ(c.Set(kRefLen2, {40000, 0}, nullptr, 1.0, 1.0, 0.0, nullptr), -1);
    EXPECT_EQ(c.Set(kRefLen2, {0, NAN}, nullptr, 1.0, 1.0, 0.0, nullptr), -1);
    EXPECT_EQ(c.Set(kRefLen2, {0, 0}, nullptr, 1.0, 0.0, 0.0, nullptr), -1);
    EXPECT_EQ(c.Set(-1.0, {0, 0}, &curve, 1.0, 1.0, 0.0, nullptr), -1);
    EXPECT_EQ(c.GetCenter().x, 0.0);  // refusals change nothing
    const _QELZVECTOR2 far{32768, 0};
    EXPECT_EQ(c.SetOffset(&far), -1);

    ASSERT_EQ(c.Set(kRefLen2, {100, 100}, &curve, 1.0, 1.0, 0.2, nullptr), 0);
    std::vector<_QELZPOINT> out(4, _QELZPOINT{7, 7});
    EXPECT_EQ(c.CnvDst2SrcINT(out.data(), 100 + 32767 - 1, 0, 2, 0), 0);
    EXPECT_EQ(c.CnvDst2SrcINT(out.data(), 100 + 32767 - 1, 0, 3, 0), -1);
    EXPECT_EQ(c.CnvDst2SrcINT(out.data(), 0, 100 - 32768, 1, 0), -1);
    EXPECT_EQ(c.CnvDst2SrcINT(nullptr, 0, 0, 1, 0), -1);
    EXPECT_EQ(c.CnvDst2SrcINT(out.data(), 0, 0, 0, 1), 0);
    // Far from the centre the source positions saturate at the 16.16 range, never wrap.
    ASSERT_EQ(c.Set(kRefLen2, {0, 0}, &curve, 1.0, 1.0, 0.0, nullptr), 0);
    ASSERT_EQ(c.CnvDst2SrcINT(out.data(), 32760, 32760, 4, 0), 0);
    for (const _QELZPOINT& p : out) {
        EXPECT_EQ(p.x, INT32_MAX);
        EXPECT_EQ(p.y, INT32_MAX);
    }
}

// The steepest segment of the destination-to-source factor curve, in factor per squared pixel.
double SteepestSlope(const QelZDistortionCnv& c) {
    const QelZCnvPolyLine& f = c.GetCnvDst2Src();
    double s = 0.0;
    for (int32_t j = 0; j + 1 < f.GetPointNum(); ++j) {
        const _QELZVECTOR2 a = f.GetPoints()[j], b = f.GetPoints()[j + 1];
        if (b.x > a.x) s = std::max(s, std::fabs((b.y - a.y) / (b.x - a.x)));
    }
    return s;
}

TEST(QelZDistortionCnv, EveryKindAgreesWithTheFloatingPointMapping) {
    for (int kind = 0; kind < 8; ++kind) {
        SCOPED_TRACE(kind);
        QelZDistortionCnv c;
        SetKind(&c, kind, 1.1);
        // The bound of the fixed-point form: 2 units at the centre; the 16.16 coefficients carry
        // up to half a unit of rounding, which the offset d from the centre multiplies; and the
        // table's keys are the curve's squared radii rounded to whole pixels, which moves the
        // factor by up to half a key times the curve's slope.
        const double keySlope = (kind & 2) ? SteepestSlope(c) : 0.0;
        // The affine transform's integer form keeps its constant terms as integers at its common
        // scale k, which moves a source offset s by up to (1 + |s|) / (2k).
        QelZAffin affin = Keystone();
        affin.SetZoom(1.0 / 1.1);
        const double k = (kind & 4) ? double(affin.GetIntCoef22()) / 65536.0 / affin.GetRMatrix().At(2, 2) : 0.0;
        std::vector<_QELZPOINT> line(64);
        for (int y = 0; y < 64; ++y) {
            ASSERT_EQ(c.CnvDst2SrcINT(line.data(), 0, y, 64, 0), 0);
            for (int x = 0; x < 64; ++x) {
                const _QELZVECTOR2 f = c.CnvDst2Src(_QELZVECTOR2{double(x), double(y)});
                const double d = std::fabs(x - 32.0) + std::fabs(y - 31.0);
                double bound = (2.0 + 0.75 * d) / 65536.0 + 0.5 * keySlope * 1.1 * d;
                if (kind & 4) bound += (1.0 + std::fabs(f.x - 31.5) + std::fabs(f.y - 30.25)) / (2.0 * k);
                const double err =
                    std::max(std::fabs(line[x].x / 65536.0 - f.x), std::fabs(line[x].y / 65536.0 - f.y));
                ASSERT_LE(err, bound) << x << "," << y;
                if (d == 0 && !(kind & 4)) {
                    EXPECT_LE(err, 2.0 / 65536.0);
                }
            }
        }
    }
}

TEST(QelZDistortionCnv, DirectionsAreInverse) {
    // Zoom without curve, rotation or affine transform: the source-to-destination mapping
    // applies the zoom too.
    for (int kind : {0, 1, 4, 5}) {
        SCOPED_TRACE(kind);
        QelZDistortionCnv c;
        SetKind(&c, kind, 1.7);
        for (double x : {-40.0, 0.0, 13.25, 70.0})
            for (double y : {-5.0, 31.0, 90.5}) {
                const _QELZVECTOR2 s = c.CnvDst2Src(_QELZVECTOR2{x, y});
                const _QELZVECTOR2 back = c.CnvSrc2Dst(s);
                EXPECT_NEAR(back.x, x, 1e-9);
                EXPECT_NEAR(back.y, y, 1e-9);
            }
    }
    // With a curve the way back goes through the inverted curve: close, not exact.
    QelZDistortionCnv c;
    SetKind(&c, 7, 1.2);
    for (double x : {5.0, 20.0, 50.0}) {
        const _QELZVECTOR2 back = c.CnvSrc2Dst(c.CnvDst2Src(_QELZVECTOR2{x, 12.0}));
        EXPECT_NEAR(back.x, x, 0.05);
        EXPECT_NEAR(back.y, 12.0, 0.05);
    }
}

// Two threads convert every line together; the result must equal one unshared conversion.
void ExpectSharedEqualsUnshared(int kind, int lines, int width) {
    QelZDistortionCnv c;
    SetKind(&c, kind, 1.05);
    std::vector<_QELZPOINT> shared(size_t(lines) * width, _QELZPOINT{0, 0});
    std::vector<_QELZPOINT> single(size_t(lines) * width);
    auto work = [&]() {
        for (int y = 0; y < lines; ++y)
            ASSERT_EQ(c.CnvDst2SrcINT(&shared[size_t(y) * width], -width / 2, y % 2000 - 1000, width, 1), 0);
    };
    std::thread a(work), b(work);
    a.join();
    b.join();
    for (int y = 0; y < lines; ++y)
        ASSERT_EQ(c.CnvDst2SrcINT(&single[size_t(y) * width], -width / 2, y % 2000 - 1000, width, 0), 0);
    for (size_t i = 0; i < single.size(); ++i) {
        ASSERT_EQ(shared[i].x, single[i].x) << i;
        ASSERT_EQ(shared[i].y, single[i].y) << i;
    }
}

TEST(QelZDistortionCnv, SharedLinesEqualUnsharedLines) {
    ExpectSharedEqualsUnshared(3, 10000, 257);
    ExpectSharedEqualsUnshared(7, 2000, 300);
    ExpectSharedEqualsUnshared(0, 2000, 1);
}

TEST(QelZDistortionCnv, SharedCallsOfDifferentLinesNeverPair) {
    // The two threads walk the lines in opposite orders, so most calls find a claim of another
    // line; every line must still come out whole and right.
    QelZDistortionCnv c;
    SetKind(&c, 3, 1.0);
    const int lines = 400, width = 150;
    std::vector<_QELZPOINT> shared(size_t(lines) * width, _QELZPOINT{0, 0});
    std::thread a([&] {
        for (int y = 0; y < lines; ++y) c.CnvDst2SrcINT(&shared[size_t(y) * width], 0, y, width, 1);
    });
    std::thread b([&] {
        for (int y = lines - 1; y >= 0; --y) c.CnvDst2SrcINT(&shared[size_t(y) * width], 0, y, width, 1);
    });
    a.join();
    b.join();
    std::vector<_QELZPOINT> single(width);
    for (int y = 0; y < lines; ++y) {
        c.CnvDst2SrcINT(single.data(), 0, y, width, 0);
        for (int x = 0; x < width; ++x) ASSERT_EQ(shared[size_t(y) * width + x].x, single[x].x) << y;
    }
}

TEST(QelZDistortionCnv, TableLookupExtendsTheEndSegments) {
    QelZCnvPolyLine curve;
    const _QELZVECTOR2 pts[] = {{100, 1.0}, {200, 1.5}, {300, 1.25}};
    ASSERT_EQ(curve.SetPoint(pts, 3, 1), 0);
    QelZCnvPolyLineHSI t;
    ASSERT_EQ(t.Set(curve), 0);
    ASSERT_EQ(t.GetNum(), 3);
    EXPECT_EQ(t.GetPoints()[2].slope, 0);  // the last record stays zero
    const struct {
        int64_t key;
        double value;
    } cases[] = {{0, 0.5}, {100, 1.0}, {150, 1.25}, {250, 1.375}, {300, 1.25}, {500, 0.75}, {150, 1.25}};
    for (const auto& k : cases) EXPECT_NEAR(t.Convert(k.key) / 65536.0, k.value, 2.0 / 65536) << k.key;
    QelZCnvPolyLineHSI copy;
    copy = t;
    EXPECT_EQ(copy.Convert(250), t.Convert(250));
    QelZCnvPolyLineHSI empty;
    EXPECT_EQ(empty.Convert(12345), 12345);
}

TEST(QelZDistortionCnv, RectangleOutlines) {
    QelZDistortionCnv c;
    SetKind(&c, 2, 1.0);  // centre (32, 31) in both images
    _QELZVECTOR2 pts[QelZDistortionCnv::kMaxOutlinePoints];
    EXPECT_EQ(c.CalcOutline({40, 40, 60, 60}, 1, pts), 17);  // off the centre: 5 outline points
    EXPECT_EQ(c.CalcOutline({0, 0, 64, 64}, 1, pts), 33);    // straddling it both ways: 9
    EXPECT_EQ(c.CalcOutline({0, 40, 64, 60}, 0, pts), 25);

    // The enclosing rectangle holds every mapped outline point; the inscribed one lies inside it.
    const _QELZRECTW r{0, 0, 64, 64};
    const _QELZRECTW inc = c.CnvDst2Src(r, 0);
    const int32_t n = c.CalcOutline(r, 1, pts);
    for (int32_t i = 0; i < n; ++i) {
        EXPECT_GE(pts[i].x, inc.left);
        EXPECT_LE(pts[i].x, inc.right);
    }
    const _QELZRECTW ins = c.CnvDst2Src(r, 1);
    EXPECT_GT(ins.right - ins.left, 0.0);
    EXPECT_GE(ins.left, inc.left);
    EXPECT_LE(ins.right, inc.right);
    EXPECT_NEAR((ins.right - ins.left) / (ins.bottom - ins.top), 1.0, 1e-3);
    const _QELZRECTW back = c.CnvSrc2Dst(inc, 0);
    EXPECT_LE(back.left, 0.5);
    // Nothing in use: a rectangle maps onto itself; a degenerate one gives the zero rectangle.
    QelZDistortionCnv id;
    const _QELZRECTW same = id.CnvDst2Src(_QELZRECTW{1, 2, 30, 40}, 0);
    EXPECT_EQ(same.left, 1.0);
    EXPECT_EQ(same.bottom, 40.0);
    for (uint8_t inside : {0, 1}) {
        const _QELZRECTW zero = id.CnvSrc2Dst(_QELZRECTW{5, 5, 9, 5}, inside);
        EXPECT_EQ(zero.left, 0.0);
        EXPECT_EQ(zero.right, 0.0);
    }
}

TEST(QelZDistortionCnv, LevellingAngle) {
    // Nothing in use: the angle of the line itself.
    QelZDistortionCnv id;
    double a = 0;
    const double tilt = 0.05;
    const _QELZVECTOR2 p1{10, 10}, p2{10 + 100 * std::cos(tilt), 10 + 100 * std::sin(tilt)};
    ASSERT_EQ(id.CalcRotateAng(&a, p1, p2, 1e-9), 0);
    EXPECT_NEAR(a, -tilt, 1e-12);

    // Rotation only: the known rotation levels a line that is level in the destination.
    QelZDistortionCnv rot;
    ASSERT_EQ(rot.Set(kRefLen2, {32, 32}, nullptr, 1.0, 1.0, 0.07, nullptr), 0);
    ASSERT_EQ(rot.CalcRotateAng(&a, _QELZVECTOR2{0, 20}, _QELZVECTOR2{60, 20}, 1e-9), 0);
    EXPECT_NEAR(a, 0.07, 1e-12);

    // With a curve the search runs: the angle found makes the line's image level within the
    // tolerance.
    QelZDistortionCnv c;
    const QelZCnvPolyLine curve = LensCurve();
    ASSERT_EQ(c.Set(kRefLen2, {32, 32}, &curve, 1.0, 1.0, 0.0, nullptr), 0);
    const _QELZVECTOR2 q1{5, 10}, q2{58, 14};
    ASSERT_EQ(c.CalcRotateAngH(&a, q1, q2, 1e-7), 0);
    const _QELZVECTOR2 s1 = c.CnvDst2Src(q1), s2 = c.CnvDst2Src(q2);
    QelZDistortionCnv check;
    ASSERT_EQ(check.Set(kRefLen2, {32, 32}, &curve, 1.0, 1.0, a, nullptr), 0);
    const _QELZVECTOR2 d1 = check.CnvSrc2Dst(s1), d2 = check.CnvSrc2Dst(s2);
    EXPECT_NEAR(std::atan2(d2.y - d1.y, d2.x - d1.x), 0.0, 1e-6);
    EXPECT_GT(std::fabs(a), 0.01);
    double both = 0;
    ASSERT_EQ(c.CalcRotateAng(&both, q1, q2, 1e-7), 0);
    EXPECT_DOUBLE_EQ(both, a);  // the horizontal turn is the smaller one here
}

TEST(QelZDistortionCnv, CreateDistortion) {
    QelZCnvPolyLine c;
    ASSERT_EQ(QelZDistortionCnv::CreateDistortion(&c, 0.5, 0.0, 0.0), 0);
    ASSERT_EQ(c.GetPointNum(), 50);
    for (int i = 0; i < 50; ++i) {
        EXPECT_NEAR(c.GetPoints()[i].x, 0.04 * (i + 1), 1e-12);
        EXPECT_EQ(c.GetPoints()[i].y, 0.0);
    }
    // A strongly pincushioned lens: the distorted radius still grows by minGrowth x e a point.
    ASSERT_EQ(QelZDistortionCnv::CreateDistortion(&c, 0.0, 2.0, 0.01), 0);
    double prev = 0.0;
    for (int i = 0; i < 50; ++i) {
        const _QELZVECTOR2& p = c.GetPoints()[i];
        const double radius = (p.y + 1.0) * p.x;
        EXPECT_GE(radius - prev, 0.01 * p.x - 1e-12) << i;
        prev = radius;
    }
    EXPECT_EQ(QelZDistortionCnv::CreateDistortion(nullptr, 0.5, 0, 0), -1);
    EXPECT_EQ(QelZDistortionCnv::CreateDistortion(&c, -0.1, 0, 0), -1);
    EXPECT_EQ(QelZDistortionCnv::CreateDistortion(&c, NAN, 0, 0), -1);
    EXPECT_EQ(c.GetPointNum(), 50);  // a refusal leaves the curve
}

TEST(QelZDistortionCnv, DebugText) {
    QelZDistortionCnv c;
    ASSERT_EQ(c.Set(kRefLen2, {1.5, 2}, nullptr, 1.0, 2.0, 0.0, nullptr), 0);
    QelZStringEx2 s;
    ASSERT_EQ(c.WriteToTextFile4DebugInternal(&s, ";"), 0);
    EXPECT_STREQ(static_cast<const char*>(s),
                 "m_o=1.500000,2.000000;;m_ZoomFact=2.000000;m_RotateAng=0.000000;;m_bValidConvert=0;"
                 "m_od=1.500000,2.000000;;m_oI=98304,131072;m_odI=2,2;;m_bValidRotate=0;m_sinI=0;"
                 "m_cosI=65536;;m_bValidAffin=0;");
}

}  // namespace
