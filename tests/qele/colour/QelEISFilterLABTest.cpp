// The Lab and uniform-colour-space stages: pixels equal their converter's, the colour difference
// against CIE L*a*b* and L*u*v* computed in double on a 33^3 grid, forward then inverse, the
// maxima, the metrics requests (tolerance, changed maximum, transactional failure), formats and
// the keys.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <typeinfo>
#include <vector>

#include <gtest/gtest.h>

#include "qele/colour/QelEISFilterLAB.h"
#include "qele/colour/QelEISFilterCmsTransform.h"
#include "qele/colour/QelEISFilterLABTransform.h"
#include "qele/colour/QelEISFilterUCS.h"
#include "qele/colour/QelEISFilterWarning.h"
#include "qele/node/NodeTestSupport.h"
#include "qelz/colour/QelZColorCIE.h"
#include "qely/QelYPerformanceProfiler.h"

namespace {

using PF = QelEImageTypeDefine;
using nodetest::DataNode;

_QELZMATRIX3 Unit() {
    _QELZMATRIX3 m{};
    for (int i = 0; i < 3; ++i) m.At(i, i) = 1.0;
    return m;
}

// Wide-gamut-like primaries as linear sRGB rows.
_QELZMATRIX3 Wide() {
    _QELZMATRIX3 m{};
    const double v[9] = {1.2, -0.15, -0.05, -0.1, 1.15, -0.05, 0.0, -0.1, 1.1};
    for (int k = 0; k < 9; ++k) m.At(k / 3, k % 3) = v[k];
    return m;
}

template <class T>
std::vector<uint8_t> AsBytes(const std::vector<T>& v) {
    std::vector<uint8_t> b(v.size() * sizeof(T));
    std::memcpy(b.data(), v.data(), b.size());
    return b;
}

template <class T>
std::vector<T> ReadAll(QelEImageServer& node, const _QELZRECT& rect) {
    const size_t w = size_t(rect.right - rect.left);
    std::vector<T> out(w * size_t(rect.bottom - rect.top));
    EXPECT_EQ(node.OpenSequentialRead(&rect, nullptr), 0);
    for (int32_t y = 0; y < rect.bottom - rect.top; ++y) EXPECT_EQ(node.GetLine(out.data() + size_t(y) * w), 0);
    EXPECT_EQ(node.CloseSequentialRead(), 0);
    return out;
}

// How often the named profiler measured (profiling must be on).
int32_t Requests(const char* name) {
    int32_t n = 0;
    QelYPerformanceProfiler::m_List.Lock();
    QelYPerformanceProfiler::m_List.ForEachLocked([&](QelYPerformanceProfiler* p) {
        if (std::strcmp(p->m_pszName, name) == 0) n = p->m_nCount;
    });
    QelYPerformanceProfiler::m_List.Unlock();
    return n;
}

// CIE colorimetry in double by the converters' definitions: RGB to XYZ with greys mapping to
// 3 v (x, y, 1 - x - y) of the sRGB white, the white of level W having Y = W, the threshold
// 0.008856 with kappa and slope derived from it.
struct Reference {
    explicit Reference(double w) {
        _QELZVECTOR2 prim[3], white;
        QelZColorCIE::GetsRGB(prim, &white);
        QelZColorCIE::CalcvRGB2XYZMatrix(&m, prim, white, 0);
        wx = white.x * w / white.y;
        wy = w;
        wz = (1 - white.x - white.y) * w / white.y;
        un = 4 * wx / (wx + 15 * wy + 3 * wz);
        vn = 9 * wy / (wx + 15 * wy + 3 * wz);
    }
    static double F(double t) {
        const double kappa = (116.0 * std::cbrt(0.008856) - 16.0) / 0.008856;
        return t > 0.008856 ? std::cbrt(t) : kappa / 116.0 * t + 16.0 / 116.0;
    }
    void XYZ(double r, double g, double b, double* X, double* Y, double* Z) const {
        *X = m.At(0, 0) * r + m.At(1, 0) * g + m.At(2, 0) * b;
        *Y = m.At(0, 1) * r + m.At(1, 1) * g + m.At(2, 1) * b;
        *Z = m.At(0, 2) * r + m.At(1, 2) * g + m.At(2, 2) * b;
    }
    void Lab(double r, double g, double b, double* L, double* A, double* B) const {
        double X, Y, Z;
        XYZ(r, g, b, &X, &Y, &Z);
        const double fx = F(X / wx), fy = F(Y / wy), fz = F(Z / wz);
        *L = 116.0 * fy - 16.0;
        *A = 500.0 * (fx - fy);
        *B = 200.0 * (fy - fz);
    }
    void Luv(double r, double g, double b, double* L, double* U, double* V) const {
        double X, Y, Z;
        XYZ(r, g, b, &X, &Y, &Z);
        *L = 116.0 * F(Y / wy) - 16.0;
        const double d = X + 15 * Y + 3 * Z;
        *U = d > 0 ? 13 * *L * (4 * X / d - un) : 0.0;
        *V = d > 0 ? 13 * *L * (9 * Y / d - vn) : 0.0;
    }
    _QELZMATRIX3 m;
    double wx, wy, wz, un, vn;
};

constexpr int32_t kTop = 16383;

// The 33^3 grid of RGB48 values 0 .. kTop as one image of 33 * 33 rows of 33 pixels.
std::vector<_QELZPIXEL48> Grid() {
    std::vector<_QELZPIXEL48> px;
    for (int r = 0; r <= 32; ++r)
        for (int g = 0; g <= 32; ++g)
            for (int b = 0; b <= 32; ++b)
                px.push_back(_QELZPIXEL48{uint16_t(std::min(kTop, b * 512)), uint16_t(std::min(kTop, g * 512)),
                                          uint16_t(std::min(kTop, r * 512))});
    return px;
}

TEST(QelEISFilterLAB, GridAgainstCieLabAndBack) {
    const _QELZRECT rect{0, 0, 33, 33 * 33};
    const std::vector<_QELZPIXEL48> grid = Grid();
    DataNode node(PF::PF_BGR48, rect, AsBytes(grid));
    node.m_Max = _QELZPIXEL64{kTop, kTop, kTop, 65535};
    QelEISFilterLAB fwd;
    ASSERT_EQ(fwd.SetSrc(&node), 0);
    EXPECT_EQ(fwd.GetPixelFormat(), PF::PF_LAB48);
    EXPECT_EQ(fwd.GetPixelBytes(), 6);
    ASSERT_EQ(fwd.SetRGBMetrics(Unit()), 0);
    const std::vector<_QELZPIXEL48LAB> lab = ReadAll<_QELZPIXEL48LAB>(fwd, rect);

    // The stage's pixels are its converter's.
    std::vector<_QELZPIXEL48LAB> direct(grid.size());
    fwd.GetLABConv()->Convert(grid.data(), direct.data(), int32_t(grid.size()));
    ASSERT_EQ(AsBytes(lab), AsBytes(direct));

    const Reference ref(kTop);
    double worst = 0;
    for (size_t i = 0; i < grid.size(); ++i) {
        double L, A, B;
        ref.Lab(grid[i].r, grid[i].g, grid[i].b, &L, &A, &B);
        const double e = std::hypot(lab[i].L / 256.0 - L, lab[i].a / 128.0 - A, lab[i].b / 128.0 - B);
        worst = std::max(worst, e);
        ASSERT_LE(e, 0.5) << grid[i].r << " " << grid[i].g << " " << grid[i].b;
    }
    std::printf("    largest difference %.3f delta E\n", worst);

    // Back through an inverse stage with the same maximum and metrics (given as BGR).
    DataNode labNode(PF::PF_LAB48, rect, AsBytes(lab));
    QelEISFilterLAB inv;
    ASSERT_EQ(inv.SetSrc(&labNode), 0);
    EXPECT_EQ(inv.GetPixelFormat(), PF::PF_BGR48);
    ASSERT_EQ(inv.SetPixelMaxValue(_QELZPIXEL64{kTop, kTop, kTop, 65535}), 0);
    ASSERT_EQ(inv.SetBGRMetrics(Unit()), 0);
    EXPECT_EQ(inv.GetLABConv().Get(), fwd.GetLABConv().Get());  // one shared converter
    const std::vector<_QELZPIXEL48> back = ReadAll<_QELZPIXEL48>(inv, rect);
    int worstBack = 0;
    for (size_t i = 0; i < grid.size(); ++i)
        worstBack = std::max({worstBack, std::abs(back[i].r - grid[i].r), std::abs(back[i].g - grid[i].g),
                              std::abs(back[i].b - grid[i].b)});
    EXPECT_LE(worstBack, 2 + kTop / 2000);
}

TEST(QelEISFilterUCS, GridAgainstCieLuvAndBack) {
    const _QELZRECT rect{0, 0, 33, 33 * 33};
    const std::vector<_QELZPIXEL48> grid = Grid();
    DataNode node(PF::PF_BGR48, rect, AsBytes(grid));
    QelEISFilterUCS fwd;
    ASSERT_EQ(fwd.SetSrc(&node), 0);
    EXPECT_EQ(fwd.GetPixelFormat(), PF::PF_UCS48);
    EXPECT_EQ(fwd.GetPixelBits(), 48);
    const _QELZPIXEL64 top{kTop, kTop, kTop, 65535};
    ASSERT_EQ(fwd.SetPixelMaxValueSrc(&top), 0);  // the source says 65535; the stage assumes kTop
    ASSERT_EQ(fwd.SetBGRMetrics(Unit()), 0);
    ASSERT_FALSE(fwd.GetUCSConv().IsEmpty());
    EXPECT_TRUE(fwd.GetLABConv().IsEmpty());  // the Lab side stays as constructed
    EXPECT_EQ(fwd.GetUCSConv()->m_WhitexyY.z, double(kTop));
    const std::vector<_QELZPIXEL48UCS> ucs = ReadAll<_QELZPIXEL48UCS>(fwd, rect);
    std::vector<_QELZPIXEL48UCS> direct(grid.size());
    fwd.GetUCSConv()->ConvertHS_ASM(grid.data(), direct.data(), int32_t(grid.size()));
    ASSERT_EQ(AsBytes(ucs), AsBytes(direct));

    const Reference ref(kTop);
    double worst = 0;
    for (size_t i = 0; i < grid.size(); ++i) {
        double L, U, V;
        ref.Luv(grid[i].r, grid[i].g, grid[i].b, &L, &U, &V);
        const double l = ucs[i].L / 256.0;
        const double e = std::hypot(l - L, 13 * l * ucs[i].du / 65536.0 - U, 13 * l * ucs[i].dv / 65536.0 - V);
        worst = std::max(worst, e);
        ASSERT_LE(e, 0.5) << grid[i].r << " " << grid[i].g << " " << grid[i].b;
    }
    std::printf("    largest difference %.3f delta E\n", worst);

    DataNode ucsNode(PF::PF_UCS48, rect, AsBytes(ucs));
    QelEISFilterUCS inv;
    ASSERT_EQ(inv.SetSrc(&ucsNode), 0);
    EXPECT_EQ(inv.GetPixelFormat(), PF::PF_BGR48);
    ASSERT_EQ(inv.SetPixelMaxValue(top), 0);
    ASSERT_EQ(inv.SetBGRMetrics(Unit()), 0);
    EXPECT_EQ(inv.GetUCSConv().Get(), fwd.GetUCSConv().Get());
    const std::vector<_QELZPIXEL48> back = ReadAll<_QELZPIXEL48>(inv, rect);
    std::vector<_QELZPIXEL48> directBack(grid.size());
    inv.GetUCSConv()->RconvertHS(ucs.data(), directBack.data(), int32_t(grid.size()));
    ASSERT_EQ(AsBytes(back), AsBytes(directBack));
    int worstBack = 0;
    for (size_t i = 0; i < grid.size(); ++i)
        worstBack = std::max({worstBack, std::abs(back[i].r - grid[i].r), std::abs(back[i].g - grid[i].g),
                              std::abs(back[i].b - grid[i].b)});
    EXPECT_LE(worstBack, 2 + kTop / 500);
}

// Random lines of wide-gamut metrics, over a read wider than the source: the stage's pixels are
// its converter's on the source's part.
TEST(QelEISFilterLAB, RandomLinesEqualTheConverters) {
    const _QELZRECT rect{0, 0, 97, 5};
    std::mt19937 rng(5);
    std::vector<_QELZPIXEL48> px(97 * 5);
    for (auto& p : px) p = _QELZPIXEL48{uint16_t(rng()), uint16_t(rng()), uint16_t(rng())};
    DataNode node(PF::PF_BGR48, rect, AsBytes(px));
    QelEISFilterLAB lab;
    QelEISFilterUCS ucs;
    for (QelEISFilterLAB* s : {static_cast<QelEISFilterLAB*>(&lab), static_cast<QelEISFilterLAB*>(&ucs)}) {
        ASSERT_EQ(s->SetSrc(&node), 0);
        ASSERT_EQ(s->SetRGBMetrics(Wide()), 0);
    }
    const std::vector<_QELZPIXEL48LAB> a = ReadAll<_QELZPIXEL48LAB>(lab, rect);
    const std::vector<_QELZPIXEL48UCS> u = ReadAll<_QELZPIXEL48UCS>(ucs, rect);
    std::vector<_QELZPIXEL48LAB> ea(px.size());
    std::vector<_QELZPIXEL48UCS> eu(px.size());
    lab.GetLABConv()->Convert(px.data(), ea.data(), int32_t(px.size()));
    ucs.GetUCSConv()->ConvertHS_ASM(px.data(), eu.data(), int32_t(px.size()));
    EXPECT_EQ(AsBytes(a), AsBytes(ea));
    EXPECT_EQ(AsBytes(u), AsBytes(eu));

    const _QELZRECT wider{-3, 1, 100, 3};
    const std::vector<_QELZPIXEL48LAB> w = ReadAll<_QELZPIXEL48LAB>(lab, wider);
    for (int32_t x = 0; x < 97; ++x) ASSERT_EQ(std::memcmp(&w[size_t(x + 3)], &ea[size_t(97 + x)], 6), 0) << x;
    const _QELZPIXEL48LAB zero{0, 0, 0};
    EXPECT_EQ(std::memcmp(&w[0], &zero, 6), 0);  // outside the source: black
}

TEST(QelEISFilterLAB, MaximaFormatsAndOpens) {
    const _QELZRECT rect{0, 0, 4, 3};
    nodetest::PatternNode rgb(PF::PF_BGR48, rect), lab(PF::PF_LAB48, rect), ucs(PF::PF_UCS48, rect),
        deep(PF::PF_BGRA64, rect);
    rgb.m_Max = _QELZPIXEL64{4095, 4095, 4095, 65535};
    QelEISFilterLAB s;
    EXPECT_EQ(s.GetPixelFormat(), 0);
    EXPECT_EQ(s.GetPixelBytes(), 0);
    EXPECT_EQ(s.GetPixelMaxValue().r, 0xFFFF);
    // Metrics before the source: nothing built, and the open fails.
    EXPECT_EQ(s.SetRGBMetrics(Unit()), 0);
    EXPECT_TRUE(s.GetLABConv().IsEmpty());
    EXPECT_EQ(s.SetSrc(&deep), -1);
    EXPECT_EQ(s.SetSrc(&ucs), -1);
    EXPECT_EQ(s.SetSrc(&rgb), 0);
    EXPECT_EQ(s.OpenSequentialRead(&rect, nullptr), -1);
    EXPECT_EQ(s.SetSrc(nullptr), 0);
    EXPECT_EQ(s.GetSrc(), &rgb);
    // Before a converter the forward maximum is the stored one.
    EXPECT_EQ(s.GetPixelMaxValue().g, 0xFFFF);
    ASSERT_EQ(s.SetRGBMetrics(Unit()), 0);
    EXPECT_EQ(s.GetLABConv()->m_WhitexyY.z, 4095.0);
    // Forward maximum: the lightness of the source's maximum by the converter.
    const QelZColorLAB& conv = *s.GetLABConv();
    _QELZPIXEL48 m48{4095, 4095, 4095};
    _QELZPIXEL48LAB mLab;
    conv.Convert(&m48, &mLab, 1);
    _QELZPIXEL64 mx = s.GetPixelMaxValue();
    EXPECT_EQ(mx.b, mLab.L);
    EXPECT_EQ(mx.r, mLab.L);
    EXPECT_EQ(mx.a, 0xFFFF);
    EXPECT_EQ(s.GetPixelMinValue().r, 0);
    // A zero source maximum (converter kept) reports zero lightness.
    const _QELZPIXEL64 zero{0, 0, 0, 0};
    s.SetPixelMaxValueSrc(&zero);
    mx = s.GetPixelMaxValue();
    EXPECT_EQ(mx.b, 0);
    EXPECT_EQ(mx.a, 0xFFFF);
    s.SetPixelMaxValueSrc(nullptr);
    EXPECT_EQ(s.GetPixelMaxValueSrc().r, 4095);
    // A set maximum is reported as it is; unequal colour maxima are refused.
    EXPECT_EQ(s.SetPixelMaxValue(_QELZPIXEL64{4095, 4095, 4096, 1}), -1);
    EXPECT_EQ(s.SetPixelMaxValue(_QELZPIXEL64{500, 500, 500, 7}), 0);
    EXPECT_EQ(s.GetPixelMaxValue().a, 7);

    // Inverse without a set maximum: 0xFFFF everywhere; white level from it.
    QelEISFilterUCS inv;
    ASSERT_EQ(inv.SetSrc(&ucs), 0);
    EXPECT_EQ(inv.GetPixelFormat(), PF::PF_BGR48);
    const _QELZPIXEL64 im = inv.GetPixelMaxValue();
    EXPECT_EQ(im.b, 0xFFFF);
    EXPECT_EQ(im.a, 0xFFFF);
    ASSERT_EQ(inv.SetRGBMetrics(Unit()), 0);
    EXPECT_EQ(inv.GetUCSConv()->m_WhitexyY.z, 65535.0);
    QelEISFilterLAB labInv;
    EXPECT_EQ(labInv.SetSrc(&lab), 0);
    EXPECT_EQ(labInv.GetPixelFormat(), PF::PF_BGR48);

    // Unequal source maxima: the white level is the largest; a zero one fails the request and
    // leaves the stage without a converter.
    QelEISFilterUCS u;
    ASSERT_EQ(u.SetSrc(&rgb), 0);
    const _QELZPIXEL64 uneq{100, 300, 200, 0};
    u.SetPixelMaxValueSrc(&uneq);
    ASSERT_EQ(u.SetRGBMetrics(Unit()), 0);
    EXPECT_EQ(u.GetUCSConv()->m_WhitexyY.z, 300.0);
    QelEISFilterUCS z;
    ASSERT_EQ(z.SetSrc(&rgb), 0);
    z.SetPixelMaxValueSrc(&zero);
    EXPECT_NE(z.SetRGBMetrics(Unit()), 0);
    EXPECT_TRUE(z.GetUCSConv().IsEmpty());
    EXPECT_EQ(z.OpenSequentialRead(&rect, nullptr), -1);

    // GetLine(null) moves the source on without converting; an empty read fails, lock free.
    ASSERT_EQ(u.OpenSequentialRead(&rect, nullptr), 0);
    EXPECT_EQ(u.GetLine(nullptr), 0);
    EXPECT_EQ(rgb.m_Y, 1);
    EXPECT_EQ(u.CloseSequentialRead(), 0);
    const _QELZRECT empty{0, 0, 0, 3};
    EXPECT_EQ(u.OpenSequentialRead(&empty, nullptr), -1);
    std::vector<_QELZPIXEL48UCS> line(4);
    EXPECT_EQ(u.GetLine(line.data()), -1);  // no open read
}

TEST(QelEISFilterLAB, MetricsRequestsAreTransactional) {
    const _QELZRECT rect{0, 0, 4, 3};
    nodetest::PatternNode rgb(PF::PF_BGR48, rect);
    rgb.m_Max = _QELZPIXEL64{3000, 3000, 3000, 65535};
    QelYPerformanceProfiler::SetProfile(1);
    const char* labName = "QelEISFilterLAB::SetRGBMertics()";
    const char* ucsName = "QelEISFilterUCS::SetRGBMertics()";
    for (int which = 0; which < 2; ++which) {
        SCOPED_TRACE(which);
        QelEISFilterLAB lab;
        QelEISFilterUCS ucs;
        QelEISFilterLAB& s = which == 0 ? lab : ucs;
        const char* name = which == 0 ? labName : ucsName;
        auto conv = [&]() -> const void* {
            return which == 0 ? static_cast<const void*>(lab.GetLABConv().Get())
                              : static_cast<const void*>(ucs.GetUCSConv().Get());
        };
        ASSERT_EQ(s.SetSrc(&rgb), 0);
        int32_t n = Requests(name);
        ASSERT_EQ(s.SetRGBMetrics(Wide()), 0);
        EXPECT_EQ(Requests(name), n + 1);
        const void* first = conv();
        // Within the tolerance in every row and the same maximum: no request.
        _QELZMATRIX3 near = Wide();
        for (int k = 0; k < 9; ++k) near.At(k / 3, k % 3) *= 1 + 2e-11;
        ASSERT_EQ(s.SetRGBMetrics(near), 0);
        EXPECT_EQ(Requests(name), n + 1);
        // A changed maximum alone asks again.
        const _QELZPIXEL64 other{3001, 3001, 3001, 0};
        s.SetPixelMaxValueSrc(&other);
        ASSERT_EQ(s.SetRGBMetrics(Wide()), 0);
        EXPECT_EQ(Requests(name), n + 2);
        EXPECT_NE(conv(), first);
        s.SetPixelMaxValueSrc(nullptr);
        ASSERT_EQ(s.SetRGBMetrics(Wide()), 0);
        EXPECT_EQ(conv(), first);  // the server's cached converter again
        // A failing request (singular metrics) keeps the metrics, level and converter...
        n = Requests(name);
        const _QELZMATRIX3 singular{};
        EXPECT_NE(s.SetRGBMetrics(singular), 0);
        EXPECT_EQ(conv(), first);
        EXPECT_EQ(Requests(name), n + 1);
        // ... so the same call asks again, and the old metrics still need no request.
        EXPECT_NE(s.SetRGBMetrics(singular), 0);
        EXPECT_EQ(Requests(name), n + 2);
        ASSERT_EQ(s.SetRGBMetrics(Wide()), 0);
        EXPECT_EQ(Requests(name), n + 2);
        // BGR metrics are the RGB ones reversed.
        _QELZMATRIX3 reversed{};
        for (int k = 0; k < 9; ++k) reversed.At(k / 3, k % 3) = Wide().At((8 - k) / 3, (8 - k) % 3);
        ASSERT_EQ(s.SetBGRMetrics(reversed), 0);
        EXPECT_EQ(conv(), first);
        EXPECT_EQ(Requests(name), n + 2);
    }
    QelYPerformanceProfiler::SetProfile(0);
}

TEST(QelEISFilterLAB, CacheKeys) {
    const _QELZRECT rect{0, 0, 4, 3};
    nodetest::PatternNode rgb(PF::PF_BGR48, rect);
    rgb.m_Max = _QELZPIXEL64{3000, 3000, 3000, 65535};
    QelZCacheManKey srcKey;
    srcKey.Append32(99);
    rgb.SetCacheManKey(&srcKey);
    const _QELZPIXEL64 mx{3000, 3000, 3000, 65535};

    QelEISFilterLAB lab;
    ASSERT_EQ(lab.SetSrc(&rgb), 0);
    lab.SetPixelMaxValueSrc(&mx);
    ASSERT_EQ(lab.SetRGBMetrics(Wide()), 0);
    QelZCacheManKey k;
    ASSERT_EQ(lab.GetCacheManKey(&k, nullptr, nullptr), 0);
    QelZCacheManKey byHand = srcKey, local;
    local.Append32(3180);
    for (uint16_t v : {mx.b, mx.g, mx.r}) local.Append32(v);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) local.SetFLT64(Wide().At(r, c));
    byHand += local;
    EXPECT_EQ(k, byHand);

    QelEISFilterUCS ucs;
    ASSERT_EQ(ucs.SetSrc(&rgb), 0);
    ucs.SetPixelMaxValueSrc(&mx);
    ASSERT_EQ(ucs.SetRGBMetrics(Wide()), 0);
    QelZCacheManKey ku;
    ASSERT_EQ(ucs.GetCacheManKey(&ku, nullptr, nullptr), 0);
    // The Lab part (the source's key again, this type and the zero Lab-side metrics), then the
    // stage's own.
    QelZCacheManKey inner = srcKey, labPart, own;
    labPart.Append32(3200);
    for (uint16_t v : {mx.b, mx.g, mx.r}) labPart.Append32(v);
    for (int i = 0; i < 9; ++i) labPart.SetFLT64(0.0);
    inner += labPart;
    inner.Append32(3200);
    for (uint16_t v : {mx.b, mx.g, mx.r}) inner.Append32(v);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) inner.SetFLT64(Wide().At(r, c));
    QelZCacheManKey ucsByHand = srcKey;
    ucsByHand += inner;
    EXPECT_EQ(ku, ucsByHand);
    EXPECT_NE(ku, k);

    // key2 takes the local key only when it is not empty and the rectangle is positive.
    QelEISFilterLAB plain;  // over a source without a stored key
    nodetest::PatternNode keyless(PF::PF_BGR48, rect);
    ASSERT_EQ(plain.SetSrc(&keyless), 0);
    QelZCacheManKey kk;
    EXPECT_EQ(plain.GetCacheManKey(&kk, nullptr, nullptr), -1);
    QelZCacheManKey k2;
    k2.Append32(1);
    const QelZCacheManKey k2Before = k2;
    QelZRect r(0, 0, 2, 2);
    ASSERT_EQ(lab.GetCacheManKey(&kk, &k2, &r), 0);  // the source clears key2 and empties rect
    EXPECT_EQ(k2, QelZCacheManKey());
    (void)k2Before;
}

}  // namespace

namespace {

// A source that mixes into the key and leaves the rectangle key and rectangle as they are.
class KeyNode : public nodetest::PatternNode {
public:
    using PatternNode::PatternNode;
    int16_t GetCacheManKey(QelZCacheManKey* key, QelZCacheManKey*, QelZRect*) const override {
        if (key) key->Append32(42);
        return 0;
    }
};

// Every stage of the folder adds its key to the rectangle key only when that key is not empty
// and the rectangle is given with a positive width and height.
template <class Stage>
void CheckRectKey(PF::_PIXEL_FORMAT format) {
    const _QELZRECT rect{0, 0, 4, 4};
    KeyNode node(format, rect);
    Stage s;
    ASSERT_EQ(s.SetSrc(&node), 0);
    QelZCacheManKey seeded;
    seeded.Append32(7);
    const QelZRect good(0, 0, 2, 2), flat(0, 0, 2, 0), thin(3, 0, 3, 2);
    struct Case {
        const QelZCacheManKey start;
        const QelZRect* rect;
        bool added;
    };
    const Case cases[] = {{seeded, &good, true},
                          {seeded, nullptr, false},
                          {seeded, &flat, false},
                          {seeded, &thin, false},
                          {QelZCacheManKey(), &good, false}};
    for (const Case& c : cases) {
        QelZCacheManKey key, key2 = c.start;
        QelZRect r = c.rect ? *c.rect : QelZRect();
        ASSERT_EQ(s.GetCacheManKey(&key, &key2, c.rect ? &r : nullptr), 0);
        EXPECT_EQ(key2 != c.start, c.added) << typeid(Stage).name();
        EXPECT_NE(key, QelZCacheManKey());
    }
}

TEST(QelEColourStages, RectangleKeyOnlyWhenAskedFor) {
    CheckRectKey<QelEISFilterLAB>(PF::PF_BGR48);
    CheckRectKey<QelEISFilterUCS>(PF::PF_BGR48);
    CheckRectKey<QelEISFilterLABTransform>(PF::PF_UCS48);
    CheckRectKey<QelEISFilterWarning>(PF::PF_BGR48);
    CheckRectKey<QelEISFilterCmsTransform>(PF::PF_BGRA32);
}

}  // namespace
