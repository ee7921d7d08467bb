// The Gaussian passes: chains of horizontal pass, vertical pass and final pass over 48-bit RGB and
// L*u*v* images against a plain model of the arithmetic (plain, adaptive, inverse and photo-editor
// kernels, whole reads and sub-rectangles), the pixel-level edge cases called line by line, the
// formats, sources and kernels the nodes accept, the cache keys and area rectangles, and the
// bytes of parallel line jobs against one job.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "qele/filter/FilterTestSupport.h"
#include "qele/filter/QelEISFilterGaussian.h"
#include "qele/filter/QelEISFilterGaussianPreprocess.h"
#include "qelz/filter/QelZFilterCalc.h"
#include "qelz/geometry/QelZRect.h"
#include "qelz/runtime/QelZCacheManKey.h"
#include "support/TestThreadService.h"

namespace {

using filtertest::Hash;
using filtertest::Mirror;
using filtertest::ReadAll;
using filtertest::VectorNode;
using MTDA = QelEThread::_MULTI_THREAD_DIV_ALGOLITHM;
constexpr double kE = 2.718281828459045;

// ---- A plain model of the passes ----

struct Px {
    int64_t f[3];  // filtered values (RGB) or filtered L (f[0]) with u, v in f[1], f[2]
    int64_t u[3];  // unfiltered values
};
struct Img {
    int32_t w = 0, h = 0;
    std::vector<Px> px;
    Px& at(int32_t x, int32_t y) { return px[size_t(y) * size_t(w) + size_t(x)]; }
    const Px& at(int32_t x, int32_t y) const { return px[size_t(y) * size_t(w) + size_t(x)]; }
};

struct Settings {
    std::vector<int32_t> coef;
    int32_t c, div, a, r;
};

// One pass over the model image: each pixel's neighbours by the window's parity fill.
Img ModelPass(const Img& in, const Settings& s, bool vertical, bool ucs) {
    Img out = in;
    const int32_t n = int32_t(s.coef.size());
    const bool adaptive = s.a >= 0 && s.r > 0;
    for (int32_t y = 0; y < in.h; ++y)
        for (int32_t x = 0; x < in.w; ++x) {
            auto nb = [&](int32_t k) -> const Px& {
                return vertical ? in.at(x, Mirror(y + k, 0, in.h)) : in.at(Mirror(x + k, 0, in.w), y);
            };
            const Px& p = in.at(x, y);
            const int32_t chans = ucs ? 1 : 3;
            int64_t sum[3] = {0, 0, 0}, w = s.div;
            if (!adaptive) {
                for (int32_t i = 0; i < n; ++i)
                    for (int32_t ch = 0; ch < chans; ++ch) sum[ch] += int64_t(s.coef[size_t(i)]) * nb(i - s.c).f[ch];
            } else {
                w = s.coef[size_t(s.c)];
                for (int32_t ch = 0; ch < chans; ++ch) sum[ch] = w * p.f[ch];
                int64_t f = 32768;
                auto contrast = [&](const Px& q) {
                    if (ucs)
                        return std::max({std::abs(q.f[0] - p.f[0]), std::abs(q.f[1] - p.f[1]) / 256,
                                         std::abs(q.f[2] - p.f[2]) / 256});
                    return std::max({std::abs(q.f[0] - p.f[0]), std::abs(q.f[1] - p.f[1]), std::abs(q.f[2] - p.f[2])});
                };
                for (int32_t j = 1; j < s.c; ++j) {
                    const Px &l = nb(-j), &q = nb(j);
                    const int64_t d = contrast(l) + contrast(q);
                    if (d > 2 * int64_t(s.a)) {
                        const int64_t t = 2 * int64_t(s.a) + 2 * int64_t(s.r) - d;
                        if (t <= 0) break;
                        f = f * t / (2 * int64_t(s.r));
                    }
                    const int64_t tw = f * s.coef[size_t(s.c - j)] / 32768;
                    if (tw == 0) break;
                    w += 2 * tw;
                    for (int32_t ch = 0; ch < chans; ++ch) sum[ch] += tw * (l.f[ch] + q.f[ch]);
                }
                if (w == 0) w = 1;
            }
            for (int32_t ch = 0; ch < chans; ++ch) {
                out.at(x, y).f[ch] = sum[ch] / w;
                if (ucs) out.at(x, y).f[ch] = std::clamp<int64_t>(out.at(x, y).f[ch], 0, 65535);
            }
        }
    return out;
}

uint16_t ModelFinal(int64_t filtered, int64_t unfiltered, int32_t wq, int32_t t) {
    const int64_t d = (filtered - unfiltered) * wq / 32768;
    int64_t v = unfiltered;
    if (!((d >= 0 && d - t < 0) || (d < 0 && d + t > 0))) v = unfiltered + (d >= 0 ? d - t : d + t);
    return uint16_t(std::clamp<int64_t>(v, 0, 65535));
}

Settings SettingsOf(const QelEISFilterGaussianPreprocess& p) {
    const QelZFilterObject1D& k = p.GetKernel();
    return Settings{std::vector<int32_t>(k.GetCoefficients(), k.GetCoefficients() + k.GetCount()), k.GetCenter(),
                    k.GetDiv(), p.GetAdoptiveThreshold(), p.GetAdoptiveRange()};
}

// A test image with flat patches, steps and low noise: the adaptive mode meets every case.
void FillRGB(VectorNode& node, uint32_t seed) {
    auto* p = node.Pixels<_QELZPIXEL48>();
    for (int32_t y = 0; y < node.m_Height; ++y)
        for (int32_t x = 0; x < node.m_Width; ++x) {
            uint16_t c[3];
            for (uint32_t ch = 0; ch < 3; ++ch) {
                const int32_t patch = ((x / 7 + y / 5 + int32_t(ch)) % 3) * 25000;
                c[ch] = uint16_t(patch + int32_t(Hash(uint32_t(x), uint32_t(y), seed + ch) % 1200));
            }
            p[y * node.m_Width + x] = _QELZPIXEL48{c[0], c[1], c[2]};
        }
}
void FillUCS(VectorNode& node, uint32_t seed) {
    auto* p = node.Pixels<_QELZPIXEL48UCS>();
    for (int32_t y = 0; y < node.m_Height; ++y)
        for (int32_t x = 0; x < node.m_Width; ++x) {
            const int32_t patch = ((x / 6 + y / 4) % 3) * 25000;
            p[y * node.m_Width + x] = _QELZPIXEL48UCS{
                uint16_t(patch + int32_t(Hash(uint32_t(x), uint32_t(y), seed) % 1500)),
                int16_t(int32_t(Hash(uint32_t(x), uint32_t(y), seed + 1) % 60000) - 30000),
                int16_t(int32_t(Hash(uint32_t(x), uint32_t(y), seed + 2) % 2000) - 1000)};
        }
}

Img ModelOf(VectorNode& node, bool ucs) {
    Img m;
    m.w = node.m_Width;
    m.h = node.m_Height;
    m.px.resize(size_t(m.w) * size_t(m.h));
    for (size_t i = 0; i < m.px.size(); ++i) {
        if (ucs) {
            const _QELZPIXEL48UCS& s = node.Pixels<_QELZPIXEL48UCS>()[i];
            m.px[i] = Px{{s.L, s.du, s.dv}, {s.L, s.du, s.dv}};
        } else {
            const _QELZPIXEL48& s = node.Pixels<_QELZPIXEL48>()[i];
            m.px[i] = Px{{s.b, s.g, s.r}, {s.b, s.g, s.r}};
        }
    }
    return m;
}

// The chain source -> horizontal -> vertical -> final.
struct Chain {
    VectorNode src;
    QelEISFilterGaussianPreprocess h, v;
    QelEISFilterGaussian fin;
    Chain(bool ucs, int32_t w, int32_t hgt)
        : src(ucs ? QelEImageTypeDefine::PF_UCS48 : QelEImageTypeDefine::PF_BGR48, 6, w, hgt) {}
    void Link() {
        ASSERT_EQ(h.SetSrc(&src), 0);
        ASSERT_EQ(v.SetSrc(&h), 0);
        ASSERT_EQ(fin.SetSrc(&v), 0);
    }
    void Threads(MTDA algo, int32_t n) {
        for (QelEISFilterNxNPML* f : {static_cast<QelEISFilterNxNPML*>(&h), static_cast<QelEISFilterNxNPML*>(&v),
                                      static_cast<QelEISFilterNxNPML*>(&fin)}) {
            f->SetThreadDivAlgolithm(algo);
            f->SetUseThreadNum(n, nullptr);
        }
    }
};

struct Mode {
    const char* name;
    std::function<int16_t(QelEISFilterGaussianPreprocess&, uint8_t)> set;
    int32_t a, r;
    double weight;
    int32_t threshold;
};

const std::vector<Mode>& Modes() {
    static const std::vector<Mode> modes = {
        {"sigma 0.7", [](QelEISFilterGaussianPreprocess& p, uint8_t v) { return p.Set(0.7, v, -1, 0.005, kE, 0); }, -1, 0,
         -1.5, 0},
        {"sigma 2 adaptive", [](QelEISFilterGaussianPreprocess& p, uint8_t v) { return p.Set(2, v, -1, 0.005, kE, 0); },
         300, 2000, -0.8, 100},
        {"size 9 adaptive", [](QelEISFilterGaussianPreprocess& p, uint8_t v) { return p.Set(-1, v, 9, 0.005, kE, 0); },
         0, 900, 1.0, 0},
        {"sigma 0.7 inverse", [](QelEISFilterGaussianPreprocess& p, uint8_t v) { return p.Set(0.7, v, -1, 0.005, kE, 1); },
         -1, 0, 1.0, 0},
        {"sigma 1.2 inverse adaptive",
         [](QelEISFilterGaussianPreprocess& p, uint8_t v) { return p.Set(1.2, v, -1, 0.005, kE, 1); }, 200, 500, 0.5, 7},
        {"radius 1.5 photo editor",
         [](QelEISFilterGaussianPreprocess& p, uint8_t v) { return p.SetForPSCompatible(1.5, v, 0.005); }, -1, 0, -2.5,
         3},
    };
    return modes;
}

TEST(QelEISFilterGaussian, ChainMatchesTheModel) {
    for (bool ucs : {false, true}) {
        for (const Mode& mode : Modes()) {
            SCOPED_TRACE(std::string(mode.name) + (ucs ? " L*u*v*" : " RGB"));
            Chain c(ucs, 61, 37);
            ucs ? FillUCS(c.src, 5) : FillRGB(c.src, 5);
            ASSERT_EQ(mode.set(c.h, 0), 0);
            ASSERT_EQ(mode.set(c.v, 1), 0);
            c.h.SetAdoptive(mode.a, mode.r);
            c.v.SetAdoptive(mode.a, mode.r);
            c.fin.Set(mode.weight, mode.threshold);
            c.Link();
            const Img blurred =
                ModelPass(ModelPass(ModelOf(c.src, ucs), SettingsOf(c.h), false, ucs), SettingsOf(c.v), true, ucs);
            const int32_t wq = QelEISFilterGaussian::WeightQ15(mode.weight);
            bool outOfRange = false;
            for (const _QELZRECT rect : {_QELZRECT{0, 0, 61, 37}, _QELZRECT{13, 9, 40, 30}}) {
                const std::vector<uint8_t> mid = ReadAll(c.v, &rect);
                const std::vector<uint8_t> out = ReadAll(c.fin, &rect);
                const int32_t w = rect.right - rect.left;
                int32_t bad = 0;
                for (int32_t y = rect.top; y < rect.bottom; ++y)
                    for (int32_t x = rect.left; x < rect.right; ++x) {
                        const size_t i = size_t(y - rect.top) * size_t(w) + size_t(x - rect.left);
                        const Px& m = blurred.at(x, y);
                        if (ucs) {
                            _QELEUCS48GAUSSIANPIXEL g;
                            _QELZPIXEL48UCS o;
                            std::memcpy(&g, &mid[i * 8], 8);
                            std::memcpy(&o, &out[i * 6], 6);
                            const _QELEUCS48GAUSSIANPIXEL e{uint16_t(m.f[0]), int16_t(m.u[1]), int16_t(m.u[2]),
                                                            uint16_t(m.u[0])};
                            bad += std::memcmp(&g, &e, 8) != 0;
                            bad += o.L != ModelFinal(m.f[0], m.u[0], wq, mode.threshold) || o.du != e.u || o.dv != e.v;
                        } else {
                            _QELEGAUSSIANPIXEL g;
                            _QELZPIXEL48 o;
                            std::memcpy(&g, &mid[i * 20], 20);
                            std::memcpy(&o, &out[i * 6], 6);
                            bad += g.fb != m.f[0] || g.fg != m.f[1] || g.fr != m.f[2];
                            bad += g.b != m.u[0] || g.g != m.u[1] || g.r != m.u[2];
                            bad += o.b != ModelFinal(m.f[0], m.u[0], wq, mode.threshold) ||
                                   o.g != ModelFinal(m.f[1], m.u[1], wq, mode.threshold) ||
                                   o.r != ModelFinal(m.f[2], m.u[2], wq, mode.threshold);
                            for (int ch = 0; ch < 3; ++ch) outOfRange = outOfRange || m.f[ch] < 0 || m.f[ch] > 65535;
                        }
                    }
                EXPECT_EQ(bad, 0) << rect.left;
            }
            // Inverse kernels carry values outside 0 ... 65535 to the final pass, unclipped.
            if (!ucs && std::string(mode.name).find("inverse") != std::string::npos) {
                EXPECT_TRUE(outOfRange);
            }
        }
    }
}

TEST(QelEISFilterGaussian, KernelMarginsAndFilter) {
    QelEISFilterGaussianPreprocess p;
    ASSERT_EQ(p.Set(0.7, 1, -1, 0.005, kE, 0), 0);
    const QelZFilterObject1D& k = p.GetKernel();
    EXPECT_EQ(std::vector<int32_t>(k.GetCoefficients(), k.GetCoefficients() + 5),
              (std::vector<int32_t>{315, 6731, 18676, 6731, 315}));
    EXPECT_EQ(k.GetDiv(), 32768);
    EXPECT_EQ(k.GetCenter(), 2);
    int32_t mx = -9, my = -9;
    ASSERT_EQ(p.StartFiltering(&mx, &my, 10), 0);
    EXPECT_EQ(mx, 0);
    EXPECT_EQ(my, 5);
    QelEISFilterGaussianPreprocess hz;
    ASSERT_EQ(hz.Set(0.7, 0, -1, 0.005, kE, 0), 0);
    ASSERT_EQ(hz.StartFiltering(&mx, &my, 10), 0);
    EXPECT_EQ(mx, 5);
    EXPECT_EQ(my, 0);

    // GetFilter on both directions; into the node's own kernel copies nothing.
    for (QelEISFilterGaussianPreprocess* n : {&p, &hz}) {
        QelZFilterObject1D out;
        uint8_t vertical = 7;
        ASSERT_EQ(n->GetFilter(&out, &vertical), 0);
        EXPECT_EQ(vertical, n == &p ? 1 : 0);
        EXPECT_EQ(out.GetCount(), 5);
        EXPECT_EQ(out.GetDiv(), 32768);
        EXPECT_EQ(out.GetCenter(), 2);
        EXPECT_EQ(out.Compare(n->GetKernel()), 0.0);
        EXPECT_EQ(n->GetFilter(&out, nullptr), 0);
        EXPECT_EQ(n->GetFilter(nullptr, &vertical), -1);
        EXPECT_EQ(n->GetFilter(const_cast<QelZFilterObject1D*>(&n->GetKernel()), nullptr), 0);
    }
    // Cast by object type.
    QelEISFilterGaussian fin;
    EXPECT_EQ(QelEISFilterGaussianPreprocess::Cast(static_cast<QelEImageServer*>(&p)), &p);
    EXPECT_EQ(QelEISFilterGaussianPreprocess::Cast(static_cast<QelEImageServer*>(&fin)), nullptr);
    EXPECT_EQ(QelEISFilterGaussianPreprocess::Cast(static_cast<const QelEImageServer*>(nullptr)), nullptr);

    // The inverse: negative taps, a smaller divisor, longer than the Gaussian.
    QelEISFilterGaussianPreprocess inv;
    ASSERT_EQ(inv.Set(0.7, 0, -1, 0.005, kE, 1), 0);
    EXPECT_GT(inv.GetKernel().GetCount(), 1);
    EXPECT_LT(inv.GetKernel().GetDiv(), 32768);
    // Photo-editor radius: half offsets, wider than the plain Gaussian of the same sigma.
    QelEISFilterGaussianPreprocess ps;
    ASSERT_EQ(ps.SetForPSCompatible(1, 1, 0.005), 0);
    EXPECT_EQ(ps.GetKernel().GetCount(), 7);
    EXPECT_EQ(ps.GetKernel().GetCoefficients()[3], 9356);
    EXPECT_TRUE(ps.IsVertical());

    // Kernels that cannot be built: -1 and the direction stays.
    EXPECT_EQ(ps.SetForPSCompatible(0, 0, 0.005), -1);
    EXPECT_EQ(ps.Set(0, 0, 4, 0.005, kE, 0), -1);
    EXPECT_EQ(ps.Set(0.01, 0, -1, 0.005, kE, 0), -1);  // one tap
    EXPECT_EQ(ps.Set(1, 0, -1, 0, kE, 0), -1);
    EXPECT_TRUE(ps.IsVertical());
}

TEST(QelEISFilterGaussian, FormatsAndSources) {
    struct Case {
        int32_t src;
        int32_t pre, preBytes, fin, finBytes;
        bool preOk, finOk;
    } cases[] = {{48, 4030, 20, 0, 0, true, false},   {4030, 4030, 20, 48, 6, true, true},
                 {560, 4031, 8, 0, 0, true, false},   {4031, 4031, 8, 560, 6, true, true},
                 {64, 0, 0, 0, 0, false, false},      {17, 0, 0, 0, 0, false, false}};
    for (const Case& c : cases) {
        VectorNode src(c.src, 6, 4, 4);
        QelEISFilterGaussianPreprocess p;
        QelEISFilterGaussian f;
        EXPECT_EQ(p.SetSrc(&src), c.preOk ? 0 : -1) << c.src;
        EXPECT_EQ(f.SetSrc(&src), c.finOk ? 0 : -1) << c.src;
        // Formats as if connected: the base answers with the source's.
        if (!c.preOk) {
            EXPECT_EQ(p.GetSrc(), nullptr);
        }
        if (c.preOk) {
            EXPECT_EQ(p.GetPixelFormat(), c.pre);
            EXPECT_EQ(p.GetPixelBytes(), c.preBytes);
            EXPECT_EQ(p.GetPixelBits(), c.preBytes * 8);
        }
        if (c.finOk) {
            EXPECT_EQ(f.GetPixelFormat(), c.fin);
            EXPECT_EQ(f.GetPixelBytes(), c.finBytes);
            EXPECT_EQ(f.GetPixelBits(), 48);
        }
        EXPECT_EQ(p.SetSrc(nullptr), 0);
        EXPECT_EQ(f.SetSrc(nullptr), 0);
        EXPECT_EQ(p.GetPixelFormat(), 0);
        EXPECT_EQ(f.GetPixelFormat(), 0);
        EXPECT_EQ(f.GetPixelBytes(), 0);
    }
    QelEISFilterGaussianPreprocess p;
    QelEISFilterGaussian f;
    EXPECT_EQ(p.GetObjectType(), 3360);
    EXPECT_EQ(f.GetObjectType(), 3370);
    EXPECT_EQ(p.GetMaxPMLThreadAbility(), 128);
    EXPECT_EQ(f.GetMaxPMLThreadAbility(), 128);
    EXPECT_EQ(p.GetMaxThreadAbility(), 1);
    EXPECT_TRUE(p.IsProcessRegionByNxNBase());
    EXPECT_EQ(p.GetAdoptiveThreshold(), -1);
    EXPECT_EQ(p.GetAdoptiveRange(), 0);
    EXPECT_FALSE(p.IsVertical());
    EXPECT_EQ(f.GetWeight(), 1.0);
    EXPECT_EQ(f.GetThreshold(), 0);
    f.SetForPSCompatible(150, 4);
    EXPECT_EQ(f.GetWeight(), -1.5);
    EXPECT_EQ(f.GetThreshold(), 4);
}

// Runs one line of a pass on hand-made pixels (the line window's row array built here).
template <class In, class Out>
std::vector<Out> PassLine(QelEISFilterNxNBase& node, std::vector<std::vector<In>>& rows, int32_t margin, bool vertical,
                          int32_t width) {
    std::vector<const void*> ptrs;
    for (auto& r : rows) ptrs.push_back(r.data() + (vertical ? 0 : margin));
    std::vector<Out> out(static_cast<size_t>(width));
    const QelEISFilterNxNBase::_LINEINFO info{0, 0, 1};
    EXPECT_EQ(node.FilteringLine(out.data(), ptrs.data() + (vertical ? margin : 0), width, nullptr, 0, 1, info), 0);
    return out;
}

TEST(QelEISFilterGaussian, FinalPassEdgeCases) {
    VectorNode src(QelEImageTypeDefine::PF_GAUSSIAN, 20, 4, 4);
    QelEISFilterGaussian f;
    ASSERT_EQ(f.SetSrc(&src), 0);
    // filtered, unfiltered -> output for weight and threshold
    struct Case {
        double weight;
        int32_t threshold;
        int32_t filtered;
        uint16_t unfiltered, out;
    } cases[] = {
        {0, 0, 40000, 1000, 1000},            // weight 0: unfiltered
        {0, 50, -7, 65535, 65535},            //
        {1, 0, 40000, 1000, 40000},           // weight 1: the blurred value, clipped
        {1, 0, -500, 1000, 0},                //
        {1, 0, 70000, 1000, 65535},           //
        {1, 100, 1100, 1000, 1000},           // the magnitude equals the threshold: unfiltered
        {1, 100, 900, 1000, 1000},            //
        {1, 100, 1101, 1000, 1001},           // one above
        {1, 100, 898, 1000, 998},             //
        {-1, 0, 900, 1000, 1100},             // amount 100 %: 2 x unfiltered - blurred
        {-1, 0, 40000, 30000, 20000},         //
        {-1, 0, 10, 40000, 65535},            //
        {-2, 0, 2000000000, 1000, 0},         // far beyond 32 bits: clipped, no overflow
        {-32768, 0, -2000000000, 65535, 65535},
        {0.5, 0, -3, 0, 0},                   // truncation towards zero: -1.5 -> -1
        {0.5, 0, 3, 0, 1},
    };
    for (const Case& c : cases) {
        f.Set(c.weight, c.threshold);
        int32_t mx = 9, my = 9;
        ASSERT_EQ(f.StartFiltering(&mx, &my, 1), 0);
        EXPECT_EQ(mx, 0);
        EXPECT_EQ(my, 0);
        std::vector<std::vector<_QELEGAUSSIANPIXEL>> rows{
            {_QELEGAUSSIANPIXEL{c.filtered, c.filtered, c.filtered, c.unfiltered, c.unfiltered, c.unfiltered, 0}}};
        const std::vector<_QELZPIXEL48> out = PassLine<_QELEGAUSSIANPIXEL, _QELZPIXEL48>(f, rows, 0, false, 1);
        EXPECT_EQ(out[0].b, c.out) << c.weight << " " << c.threshold << " " << c.filtered;
        EXPECT_EQ(out[0].r, c.out);
    }
    // Null destination: nothing, 0. An unsupported source met while reading: -1.
    const void* row = nullptr;
    const QelEISFilterNxNBase::_LINEINFO info{0, 0, 1};
    EXPECT_EQ(f.FilteringLine(nullptr, &row, 1, nullptr, 0, 1, info), 0);
    src.m_Format = QelEImageTypeDefine::PF_BGR48;
    _QELZPIXEL48 px;
    _QELEGAUSSIANPIXEL in{};
    row = &in;
    EXPECT_EQ(f.FilteringLine(&px, &row, 1, nullptr, 0, 1, info), -1);
    EXPECT_EQ(f.GetPixelFormat(), 0);

    // L*u*v*: only L, u and v copied.
    VectorNode usrc(QelEImageTypeDefine::PF_UCS48GAUSSIAN, 8, 4, 4);
    QelEISFilterGaussian uf;
    ASSERT_EQ(uf.SetSrc(&usrc), 0);
    uf.SetForPSCompatible(100, 0);
    int32_t mx, my;
    uf.StartFiltering(&mx, &my, 1);
    std::vector<std::vector<_QELEUCS48GAUSSIANPIXEL>> urows{{_QELEUCS48GAUSSIANPIXEL{900, -300, 77, 1000}}};
    const auto uo = PassLine<_QELEUCS48GAUSSIANPIXEL, _QELZPIXEL48UCS>(uf, urows, 0, false, 1);
    EXPECT_EQ(uo[0].L, 1100);
    EXPECT_EQ(uo[0].du, -300);
    EXPECT_EQ(uo[0].dv, 77);
}

TEST(QelEISFilterGaussian, PreprocessLineEdgeCases) {
    VectorNode src(QelEImageTypeDefine::PF_BGR48, 6, 4, 4);
    QelEISFilterGaussianPreprocess p;
    ASSERT_EQ(p.SetSrc(&src), 0);
    ASSERT_EQ(p.Set(2, 0, -1, 0.005, kE, 0), 0);
    const int32_t n = p.GetKernel().GetCount();
    const int32_t c = p.GetKernel().GetCenter();
    const int32_t width = 40;
    auto line = [&](std::function<uint16_t(int32_t)> v) {
        std::vector<std::vector<_QELZPIXEL48>> rows(1);
        for (int32_t x = -n; x < width + n; ++x) rows[0].push_back(_QELZPIXEL48{v(x), v(x), uint16_t(v(x) / 2)});
        return rows;
    };
    auto run = [&](std::vector<std::vector<_QELZPIXEL48>>& rows) {
        return PassLine<_QELZPIXEL48, _QELEGAUSSIANPIXEL>(p, rows, n, false, width);
    };
    // A flat line passes unchanged in every mode.
    for (const std::pair<int32_t, int32_t>& ar : std::vector<std::pair<int32_t, int32_t>>{{-1, 0}, {0, 1}, {100, 50}}) {
        p.SetAdoptive(ar.first, ar.second);
        auto rows = line([](int32_t) { return uint16_t(43210); });
        for (const _QELEGAUSSIANPIXEL& o : run(rows)) {
            EXPECT_EQ(o.fb, 43210);
            EXPECT_EQ(o.fr, 21605);
            EXPECT_EQ(o.b, 43210);
        }
    }
    // Adaptive mode with threshold -1 or range 0 is the plain mode.
    auto noisy = line([](int32_t x) { return uint16_t(Hash(uint32_t(x + 100), 3, 4) % 65536); });
    p.SetAdoptive(-1, 0);
    const auto plain = run(noisy);
    for (const std::pair<int32_t, int32_t>& ar : std::vector<std::pair<int32_t, int32_t>>{{-1, 500}, {300, 0}, {300, -4}}) {
        p.SetAdoptive(ar.first, ar.second);
        const auto o = run(noisy);
        for (size_t i = 0; i < o.size(); ++i) {
            EXPECT_EQ(o[i].fb, plain[i].fb) << i;
            EXPECT_EQ(o[i].fr, plain[i].fr) << i;
        }
    }
    // A step edge of contrast at least threshold + range: the pixel keeps its value.
    p.SetAdoptive(1000, 2000);
    auto step = line([](int32_t x) { return uint16_t(x < 20 ? 5000 : 30000); });
    const auto stepped = run(step);
    for (int32_t x = 17; x < 23; ++x) EXPECT_EQ(stepped[size_t(x)].fb, x < 20 ? 5000 : 30000) << x;
    // Contrast below the threshold: no attenuation, the plain result apart from the outermost
    // pair of taps, which the adaptive walk never uses.
    p.SetAdoptive(65535, 1);
    const auto full = run(noisy);
    EXPECT_NE(std::memcmp(full.data(), plain.data(), full.size() * sizeof(full[0])), 0);
    // A 3-tap kernel in the adaptive mode returns the input.
    QelEISFilterGaussianPreprocess p3;
    ASSERT_EQ(p3.SetSrc(&src), 0);
    ASSERT_EQ(p3.Set(-1, 0, 3, 0.005, kE, 0), 0);
    ASSERT_EQ(p3.GetKernel().GetCount(), 3);
    p3.SetAdoptive(0, 1000000);
    auto rows3 = noisy;
    const auto o3 = PassLine<_QELZPIXEL48, _QELEGAUSSIANPIXEL>(p3, rows3, n, false, width);
    for (int32_t x = 0; x < width; ++x) EXPECT_EQ(o3[size_t(x)].fg, noisy[0][size_t(x + n)].g);
    (void)c;
    // A kernel without taps, with one tap or without a positive divisor at reading time: -1.
    QelEISFilterGaussianPreprocess empty;
    ASSERT_EQ(empty.SetSrc(&src), 0);
    std::vector<_QELEGAUSSIANPIXEL> out(static_cast<size_t>(width));
    std::vector<const void*> ptr{noisy[0].data() + n};
    const QelEISFilterNxNBase::_LINEINFO info{0, 0, 1};
    EXPECT_EQ(empty.FilteringLine(out.data(), ptr.data(), width, nullptr, 0, 1, info), -1);
    EXPECT_EQ(empty.FilteringLine(nullptr, ptr.data(), width, nullptr, 0, 1, info), 0);
}

TEST(QelEISFilterGaussian, FlatImagesPassUnchanged) {
    for (bool ucs : {false, true}) {
        for (const Mode& mode : Modes()) {
            SCOPED_TRACE(mode.name);
            Chain c(ucs, 23, 19);
            for (size_t i = 0; i < c.src.m_Pixels.size(); i += 6) {
                const uint16_t v[3] = {54321, uint16_t(ucs ? 60000 : 17), uint16_t(ucs ? 1234 : 65535)};
                std::memcpy(&c.src.m_Pixels[i], v, 6);
            }
            ASSERT_EQ(mode.set(c.h, 0), 0);
            ASSERT_EQ(mode.set(c.v, 1), 0);
            c.h.SetAdoptive(mode.a, mode.r);
            c.v.SetAdoptive(mode.a, mode.r);
            c.Link();
            for (const std::pair<double, int32_t>& wt :
                 std::vector<std::pair<double, int32_t>>{{mode.weight, mode.threshold}, {-3.7, 0}, {5, 1000}, {0, -9}}) {
                c.fin.Set(wt.first, wt.second);
                EXPECT_EQ(ReadAll(c.fin), c.src.m_Pixels);
            }
        }
    }
}

TEST(QelEISFilterGaussian, CacheKeysAndAreas) {
    VectorNode src(QelEImageTypeDefine::PF_BGR48, 6, 10, 10);
    auto keyOf = [&](const QelEImageServer& n, QelZRect* rect = nullptr, QelZCacheManKey* area = nullptr) {
        QelZCacheManKey k;
        EXPECT_EQ(n.GetCacheManKey(&k, area, rect), 0);
        return k;
    };
    std::vector<QelZCacheManKey> keys;
    auto pre = [&](std::function<void(QelEISFilterGaussianPreprocess&)> set) {
        QelEISFilterGaussianPreprocess p;
        EXPECT_EQ(p.SetSrc(&src), 0);
        set(p);
        keys.push_back(keyOf(p));
    };
    pre([](QelEISFilterGaussianPreprocess& p) { p.Set(0.7, 0, -1, 0.005, kE, 0); });
    pre([](QelEISFilterGaussianPreprocess& p) { p.Set(0.8, 0, -1, 0.005, kE, 0); });
    pre([](QelEISFilterGaussianPreprocess& p) { p.Set(0.7, 0, -1, 0.005, kE, 1); });
    pre([](QelEISFilterGaussianPreprocess& p) { p.Set(0.7, 1, -1, 0.005, kE, 0); });
    pre([](QelEISFilterGaussianPreprocess& p) { p.Set(0.7, 0, -1, 0.005, kE, 0), p.SetAdoptive(10, 0); });
    pre([](QelEISFilterGaussianPreprocess& p) { p.Set(0.7, 0, -1, 0.005, kE, 0), p.SetAdoptive(-1, 5); });
    auto fin = [&](double w, int32_t t) {
        VectorNode s4030(QelEImageTypeDefine::PF_GAUSSIAN, 20, 10, 10);
        QelEISFilterGaussian f;
        EXPECT_EQ(f.SetSrc(&s4030), 0);
        f.Set(w, t);
        keys.push_back(keyOf(f));
    };
    fin(1, 0);
    fin(-1.5, 0);
    fin(1, 3);
    fin(100.00001, 0);
    fin(100.00004, 0);  // the same double key, another weight in 1/32768
    for (size_t i = 0; i < keys.size(); ++i)
        for (size_t j = i + 1; j < keys.size(); ++j) EXPECT_NE(keys[i], keys[j]) << i << " " << j;

    // The area rectangle grows by the kernel length along the pass; the final pass keeps it.
    QelEISFilterGaussianPreprocess h, v;
    ASSERT_EQ(h.SetSrc(&src), 0);
    ASSERT_EQ(v.SetSrc(&src), 0);
    h.Set(2, 0, -1, 0.005, kE, 0);
    v.Set(2, 1, -1, 0.005, kE, 0);
    const int32_t n = h.GetKernel().GetCount();
    ASSERT_EQ(n, 11);
    QelZCacheManKey area;
    area.Append32(5);
    QelZRect r(10, 20, 30, 40);
    const QelZCacheManKey before = area;
    keyOf(h, &r, &area);
    EXPECT_EQ(r, QelZRect(10 - n, 20, 30 + n, 40));
    EXPECT_NE(area, before);
    r = QelZRect(10, 20, 30, 40);
    keyOf(v, &r, &area);
    EXPECT_EQ(r, QelZRect(10, 20 - n, 30, 40 + n));
    // An empty area key, an empty rectangle or none: both stay; the key still changes.
    QelZCacheManKey emptyArea;
    r = QelZRect(10, 20, 30, 40);
    const QelZCacheManKey k1 = keyOf(v, &r, &emptyArea);
    EXPECT_EQ(r, QelZRect(10, 20, 30, 40));
    EXPECT_EQ(emptyArea, QelZCacheManKey());
    EXPECT_EQ(k1, keyOf(v));
    QelZRect flat(10, 20, 10, 40);
    const QelZCacheManKey a2 = area;
    keyOf(v, &flat, &area);
    EXPECT_EQ(flat, QelZRect(10, 20, 10, 40));
    EXPECT_EQ(area, a2);
    // No source: -1 and nothing added.
    QelEISFilterGaussianPreprocess alone;
    QelZCacheManKey k;
    EXPECT_EQ(alone.GetCacheManKey(&k, nullptr, nullptr), -1);
    EXPECT_EQ(k, QelZCacheManKey());
}

// Reads the final pass under a thread setting, optionally with an access region on it.
std::vector<uint8_t> ReadWith(bool ucs, MTDA algo, int32_t threads, const QelERegion* region, int32_t* taken = nullptr) {
    Chain c(ucs, 150, 61);
    ucs ? FillUCS(c.src, 9) : FillRGB(c.src, 9);
    const Mode& mode = Modes()[4];  // inverse, adaptive
    EXPECT_EQ(mode.set(c.h, 0), 0);
    EXPECT_EQ(mode.set(c.v, 1), 0);
    c.h.SetAdoptive(mode.a, mode.r);
    c.v.SetAdoptive(mode.a, mode.r);
    c.fin.Set(mode.weight, mode.threshold);
    c.Link();
    c.Threads(algo, threads);
    if (taken) *taken = c.v.GetUseThreadNum();
    if (region) {
        EXPECT_EQ(c.fin.SetAccessRegion(region), 0);
    }
    std::vector<uint8_t> all = ReadAll(c.fin);
    std::vector<uint8_t> mid = ReadAll(c.v);
    all.insert(all.end(), mid.begin(), mid.end());
    return all;
}

TEST(QelEISFilterGaussian, ParallelLineJobsGiveTheSameBytes) {
    filtertest::RegionSwitch on;
    // Two notches split the lines into up to three spans.
    const QelERegion region = filtertest::Region(
        {{3, 2}, {40, 2}, {50, 30}, {60, 2}, {100, 2}, {110, 40}, {120, 2}, {147, 2}, {147, 58}, {3, 58}});
    for (bool ucs : {false, true}) {
        for (const QelERegion* r : {static_cast<const QelERegion*>(nullptr), &region}) {
            const std::vector<uint8_t> one = ReadWith(ucs, QelEThread::MTDA_SIMPLE, 1, r);
            // Without a service the line count stays 1.
            int32_t taken = 0;
            EXPECT_EQ(ReadWith(ucs, QelEThread::MTDA_PML, 7, r, &taken), one);
            EXPECT_EQ(taken, 1);
            morvelin_test::ScopedThreadService service(3);
            for (int32_t jobs : {1, 2, 7, 128}) {
                SCOPED_TRACE(jobs);
                EXPECT_EQ(ReadWith(ucs, QelEThread::MTDA_PML, jobs, r, &taken), one);
                EXPECT_EQ(taken, jobs);
            }
            // Every line job went to the service: it ran it or gave it back.
            EXPECT_GT(service.Get()->m_nRan.load() + service.Get()->m_nWithdrawn.load(), 0);
        }
    }
}

}  // namespace
