// Palette reduction: settings and their clamps, palette entries, the three phases over plain
// pixel arrays through callbacks, error diffusion, progress reports, and the tiled-image
// members that bind the callbacks to images.
#include "qelz/tccb/QelZDecolor.h"

#include <cmath>
#include <set>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "qelz/tccb/QelZTccb.h"
#include "qelz/tccb/QelZTccbStatus.h"
#include "TccbTestSupport.h"

namespace {

// A plain image the callbacks read and write; the callbacks take no context, so the image in
// use is a global of the test.
struct PlainImage {
    int32_t w = 0, h = 0;
    std::vector<_QELZPIXEL32> px;
    std::vector<int32_t> weight;  // per pixel; empty: 7 everywhere
    std::vector<int32_t> out;     // written indices, -1 unwritten
    int32_t writes = 0;
    int32_t reads = 0;
    int32_t failReadAt = -1;      // read number that fails
    int32_t failWriteAt = -1;     // write number that fails

    PlainImage(int32_t width, int32_t height)
        : w(width), h(height), px(size_t(width) * size_t(height)), out(size_t(width) * size_t(height), -1) {}
    _QELZPIXEL32& at(int32_t x, int32_t y) { return px[size_t(y) * size_t(w) + size_t(x)]; }
};

PlainImage* g_image = nullptr;
std::vector<std::pair<int32_t, int32_t>> g_progress;
int32_t g_cancelAfter = -1;  // the cancelling callback answers -7 from this report on
int32_t g_cancelResult = -7;

int32_t Read(int32_t x, int32_t y, int32_t* r, int32_t* g, int32_t* b) {
    PlainImage& im = *g_image;
    if (im.reads++ == im.failReadAt) return -3;
    const _QELZPIXEL32& p = im.at(x, y);
    *r = p.r;
    *g = p.g;
    *b = p.b;
    return im.weight.empty() ? 7 : im.weight[size_t(y) * size_t(im.w) + size_t(x)];
}

int32_t Write(int32_t x, int32_t y, int32_t index) {
    PlainImage& im = *g_image;
    if (im.writes++ == im.failWriteAt) return 5;
    im.out[size_t(y) * size_t(im.w) + size_t(x)] = index;
    return 0;
}

void PlainProgress(int32_t phase, int32_t percent) { g_progress.emplace_back(phase, percent); }

int32_t CancellingProgress(int32_t phase, int32_t percent) {
    g_progress.emplace_back(phase, percent);
    return (g_cancelAfter >= 0 && int32_t(g_progress.size()) > g_cancelAfter) ? g_cancelResult : 0;
}

_QELZPIXEL32 Rgb(uint8_t r, uint8_t g, uint8_t b) { return _QELZPIXEL32{b, g, r, 0}; }

class Decolor : public ::testing::Test {
protected:
    void SetUp() override {
        g_progress.clear();
        g_cancelAfter = -1;
        g_cancelResult = -7;
    }
    void TearDown() override { g_image = nullptr; }

    // PreScan, histogram and palette over the image, then the reduction.
    int16_t RunAll(QelZDecolor& d, PlainImage& im) {
        g_image = &im;
        d.SetFunc(Read, Write, nullptr);
        if (int16_t st = d.PreScan()) return st;
        if (int16_t st = d.ScanHist(im.w, im.h)) return st;
        if (int16_t st = d.Scan(im.w, im.h)) return st;
        return d.Decolor(im.w, im.h);
    }
};

// ---- Settings ------------------------------------------------------------------------------------

struct ParamCase {
    int32_t strength, tolerance, depth, kernel;
    int32_t wantStrength, wantTolerance, wantDepth, wantKernel;
};

class DecolorParam : public ::testing::TestWithParam<ParamCase> {};

TEST_P(DecolorParam, ClampsEachSetting) {
    const ParamCase c = GetParam();
    QelZDecolor d;
    EXPECT_EQ(d.SetParam(c.strength, c.tolerance, c.depth, c.kernel), 0);
    EXPECT_EQ(d.GetStrength(), c.wantStrength);
    EXPECT_EQ(d.GetTolerance(), c.wantTolerance);
    EXPECT_EQ(d.GetDepthMode(), c.wantDepth);
    EXPECT_EQ(d.GetKernel(), c.wantKernel);
}

INSTANTIATE_TEST_SUITE_P(Table, DecolorParam,
                         ::testing::Values(ParamCase{150, 60, 7, 5, 100, 50, 0, 2},
                                           ParamCase{-1, -1, -1, -1, 0, 0, 0, 2},
                                           ParamCase{55, 20, 3, 1, 55, 20, 3, 1},
                                           ParamCase{100, 50, 0, 0, 100, 50, 0, 0},
                                           ParamCase{INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX, 0, 50, 0, 2}));

TEST(DecolorDefaults, ConstructionSettingsAndEmptyPalette) {
    QelZDecolor d;
    EXPECT_EQ(d.GetStrength(), 90);
    EXPECT_EQ(d.GetTolerance(), 0);
    EXPECT_EQ(d.GetDepthMode(), 0);
    EXPECT_EQ(d.GetKernel(), 2);
    EXPECT_EQ(d.GetTransparentIndex(), -1);
    EXPECT_FALSE(d.IsQuotaSet());
    for (int32_t c = 0; c < 3; ++c) EXPECT_EQ(d.GetTableSize(c), 4096);
    std::vector<_QELZPIXEL32> pal(256, Rgb(1, 2, 3));
    EXPECT_EQ(d.GetPalette(pal.data()), 256);
    for (const _QELZPIXEL32& p : pal) EXPECT_EQ(p.r | p.g | p.b | p.a, 0);
}

TEST(DecolorGamma, SizesAreClampedAndTablesRoundTrip) {
    QelZDecolor d;
    d.SetGamma(1.0, 2.2, 1.5, 100, 5000, 1000);
    EXPECT_EQ(d.GetTableSize(0), 256);
    EXPECT_EQ(d.GetTableSize(1), 4096);
    EXPECT_EQ(d.GetTableSize(2), 1000);
    // Gamma 1 on 256 steps: both tables are the identity.
    for (int32_t i = 0; i < 256; ++i) {
        EXPECT_EQ(d.Linear(0, i), i);
        EXPECT_EQ(d.Reverse(0, i), i);
    }
    for (int32_t c = 1; c < 3; ++c) {
        const int32_t n = d.GetTableSize(c);
        EXPECT_EQ(d.Linear(c, 0), 0);
        EXPECT_EQ(d.Linear(c, 255), n - 1);
        for (int32_t i = 1; i < 256; ++i) {
            // Strictly increasing, so that distinct bytes stay distinct on the linear scale, and
            // taken back to the same byte.
            EXPECT_GT(d.Linear(c, i), d.Linear(c, i - 1)) << c << " " << i;
            EXPECT_EQ(d.Reverse(c, d.Linear(c, i)), i) << c << " " << i;
        }
        for (int32_t j = 0; j < n; ++j) {
            EXPECT_LE(d.Reverse(c, j), 255);
            EXPECT_LE(d.Reverse(c, j), j);
        }
    }
    // The stated formula at one point: trunc((128 / 255)^2.2 x 4095 + 0.5).
    EXPECT_EQ(d.Linear(1, 128), int32_t(std::pow(128.0 / 255.0, 2.2) * 4095.0 + 0.5));
}

TEST(DecolorGamma, GammasThatAreNotPositiveStillGiveTablesInRange) {
    QelZDecolor d;
    d.SetGamma(-1.0, 0.0, std::nan(""), 4096, 256, 512);
    for (int32_t c = 0; c < 3; ++c) {
        for (int32_t i = 0; i < 256; ++i) {
            EXPECT_GE(d.Linear(c, i), 0);
            EXPECT_LT(d.Linear(c, i), d.GetTableSize(c));
        }
        for (int32_t j = 0; j < d.GetTableSize(c); ++j) {
            EXPECT_GE(d.Reverse(c, j), 0);
            EXPECT_LE(d.Reverse(c, j), 255);
        }
    }
}

TEST(DecolorPalette, SetPaletteRefusesBadIndexOrKindAndChangesNothing) {
    QelZDecolor d;
    d.SetGamma(1.0, 1.0, 1.0, 256, 256, 256);
    const _QELZPIXEL32 c = Rgb(10, 20, 30);
    for (int32_t index : {256, -1, 1000, INT32_MIN})
        EXPECT_EQ(d.SetPalette(index, &c, QelZDecolor::kKindKept), QelZDecolor::kErrIndex) << index;
    for (uint8_t kind : {3, 4, 6, 255})
        EXPECT_EQ(d.SetPalette(7, &c, kind), QelZDecolor::kErrKind) << int(kind);
    std::vector<_QELZPIXEL32> pal(256);
    d.GetPalette(pal.data());
    for (const _QELZPIXEL32& p : pal) EXPECT_EQ(p.r | p.g | p.b | p.a, 0);
    EXPECT_EQ(d.GetEntry(7).kind, QelZDecolor::kKindFree);
}

TEST(DecolorPalette, KindsShowTheirColoursExceptFreeEntries) {
    QelZDecolor d;
    d.SetGamma(1.0, 1.0, 1.0, 256, 256, 256);
    const struct {
        int32_t index;
        uint8_t kind;
        _QELZPIXEL32 colour;
    } entries[] = {{0, QelZDecolor::kKindKept, Rgb(10, 20, 30)},
                   {1, QelZDecolor::kKindReserved, Rgb(200, 100, 50)},
                   {2, QelZDecolor::kKindTransparent, Rgb(1, 2, 3)},
                   {3, QelZDecolor::kKindFree, Rgb(9, 9, 9)},
                   {255, QelZDecolor::kKindKept, Rgb(255, 255, 255)}};
    for (const auto& e : entries) {
        _QELZPIXEL32 c = e.colour;
        c.a = 77;  // the alpha byte takes no part
        ASSERT_EQ(d.SetPalette(e.index, &c, e.kind), 0);
    }
    std::vector<_QELZPIXEL32> pal(256);
    ASSERT_EQ(d.GetPalette(pal.data()), 256);
    for (const auto& e : entries) {
        const _QELZPIXEL32& p = pal[size_t(e.index)];
        const _QELZPIXEL32 want = e.kind == QelZDecolor::kKindFree ? Rgb(0, 0, 0) : e.colour;
        EXPECT_EQ(p.r, want.r) << e.index;
        EXPECT_EQ(p.g, want.g) << e.index;
        EXPECT_EQ(p.b, want.b) << e.index;
        EXPECT_EQ(p.a, 0) << e.index;
    }
    // The transparent entry is the first of its kind.
    _QELZPIXEL32 c = Rgb(0, 0, 0);
    d.SetPalette(9, &c, QelZDecolor::kKindTransparent);
    d.PreScan();
    EXPECT_EQ(d.GetTransparentIndex(), 2);
}

// ---- Phases --------------------------------------------------------------------------------------

TEST_F(Decolor, MissingCallbacksAndFailingCallbacks) {
    QelZDecolor d;
    PlainImage im(4, 3);
    g_image = &im;
    d.PreScan();
    EXPECT_EQ(d.ScanHist(4, 3), QelZDecolor::kErrNoCallback);
    EXPECT_EQ(d.Scan(4, 3), QelZDecolor::kErrNoCallback);
    EXPECT_EQ(d.Decolor(4, 3), QelZDecolor::kErrNoCallback);
    d.SetFunc(Read, nullptr, nullptr);
    EXPECT_EQ(d.Decolor(4, 3), QelZDecolor::kErrNoCallback);
    EXPECT_EQ(im.reads, 0);

    for (int32_t phase = 0; phase < 3; ++phase) {
        for (int32_t strength : {0, 90}) {
            d.SetParam(strength, 0, 0, 2);
            d.SetFunc(Read, Write, nullptr);
            im.reads = 0;
            im.failReadAt = 5;
            const int16_t st = phase == 0 ? d.ScanHist(4, 3) : phase == 1 ? d.Scan(4, 3) : d.Decolor(4, 3);
            EXPECT_EQ(st, QelZDecolor::kErrRead) << phase;
            // The phase stops at the failing read.
            EXPECT_EQ(im.reads, 6) << phase;
        }
    }
    im.failReadAt = -1;
    for (int32_t strength : {0, 90}) {
        d.SetParam(strength, 0, 0, 2);
        im.writes = 0;
        im.failWriteAt = 2;
        EXPECT_EQ(d.Decolor(4, 3), QelZDecolor::kErrWrite) << strength;
        EXPECT_EQ(im.writes, 3) << strength;
    }
}

// A few colours, some of them sharing a cell of the cube, are kept exactly: every pixel is
// written once, as an entry whose colour is the pixel's, with or without diffusion.
TEST_F(Decolor, FewColoursAreReducedExactly) {
    const _QELZPIXEL32 colours[] = {Rgb(255, 0, 0), Rgb(0, 255, 0),   Rgb(0, 0, 255), Rgb(255, 255, 255),
                                    Rgb(10, 10, 10), Rgb(20, 20, 20), Rgb(12, 10, 10), Rgb(128, 64, 32)};
    const int32_t n = int32_t(sizeof(colours) / sizeof(colours[0]));
    for (int32_t strength : {0, 90, 100}) {
        for (int32_t kernel : {0, 1, 2}) {
            PlainImage im(23, 17);
            for (int32_t y = 0; y < im.h; ++y)
                for (int32_t x = 0; x < im.w; ++x) im.at(x, y) = colours[(x * 3 + y * 5 + x * y) % n];
            QelZDecolor d;
            d.SetParam(strength, 0, 0, kernel);
            ASSERT_EQ(RunAll(d, im), 0);
            std::vector<_QELZPIXEL32> pal(256);
            d.GetPalette(pal.data());
            std::set<int32_t> used;
            for (int32_t y = 0; y < im.h; ++y) {
                for (int32_t x = 0; x < im.w; ++x) {
                    const int32_t i = im.out[size_t(y) * size_t(im.w) + size_t(x)];
                    ASSERT_GE(i, 0);
                    ASSERT_LT(i, 256);
                    used.insert(i);
                    const _QELZPIXEL32& p = pal[size_t(i)];
                    const _QELZPIXEL32& c = im.at(x, y);
                    ASSERT_TRUE(p.r == c.r && p.g == c.g && p.b == c.b)
                        << "strength " << strength << " kernel " << kernel << " at " << x << "," << y;
                }
            }
            EXPECT_EQ(int32_t(used.size()), n);
            EXPECT_EQ(im.writes, im.w * im.h);
        }
    }
}

// A colourful image: whatever the settings, only entries of the palette are written, one per
// pixel, and the palette holds at most 256 colours.
TEST_F(Decolor, ManyColoursUseOnlyPaletteEntries) {
    for (int32_t strength : {0, 90}) {
        for (int32_t depth : {0, 1, 3}) {
            PlainImage im(40, 30);
            for (int32_t y = 0; y < im.h; ++y)
                for (int32_t x = 0; x < im.w; ++x) {
                    unsigned char v[3];
                    tccbtest::PixelAt(x, y, 11, 3, v);
                    im.at(x, y) = Rgb(v[0], v[1], v[2]);
                }
            QelZDecolor d;
            d.SetParam(strength, 4, depth, 2);
            const _QELZPIXEL32 black = Rgb(0, 0, 0);
            d.SetPalette(0, &black, QelZDecolor::kKindKept);
            d.SetPalette(1, &black, QelZDecolor::kKindReserved);
            ASSERT_EQ(RunAll(d, im), 0);
            int32_t inPalette = 0;
            for (int32_t i = 0; i < 256; ++i) {
                const uint8_t k = d.GetEntry(i).kind;
                inPalette += (k == QelZDecolor::kKindKept || k == QelZDecolor::kKindFound);
            }
            EXPECT_GT(inPalette, 100);
            for (int32_t v : im.out) {
                ASSERT_GE(v, 0);
                ASSERT_LT(v, 256);
                const uint8_t k = d.GetEntry(v).kind;
                // Absorbed entries keep their colours and may be the nearest; free and
                // reserved ones are never written.
                EXPECT_TRUE(k == QelZDecolor::kKindKept || k == QelZDecolor::kKindFound ||
                            k == QelZDecolor::kKindAbsorbed)
                    << v << " kind " << int(k);
                EXPECT_NE(v, 1);
            }
            EXPECT_EQ(im.writes, im.w * im.h);
        }
    }
}

// A flat grey between two palette entries: the plain mapping gives one entry everywhere, the
// diffusion mixes both so that the mean on the linear scale stays near the grey.
TEST_F(Decolor, DiffusionKeepsTheMeanOfAFlatGrey) {
    for (int32_t kernel : {-1, 0, 1, 2}) {
        PlainImage im(64, 48);
        for (auto& p : im.px) p = Rgb(128, 128, 128);
        QelZDecolor d;
        d.SetParam(kernel < 0 ? 0 : 100, 0, 0, kernel < 0 ? 2 : kernel);
        const _QELZPIXEL32 black = Rgb(0, 0, 0), white = Rgb(255, 255, 255);
        d.SetPalette(0, &black, QelZDecolor::kKindKept);
        d.SetPalette(1, &white, QelZDecolor::kKindKept);
        for (int32_t i = 2; i < 256; ++i) d.SetPalette(i, &black, QelZDecolor::kKindReserved);
        g_image = &im;
        d.SetFunc(Read, Write, nullptr);
        d.PreScan();
        // No Scan: the reduction maps to the kept entries.
        ASSERT_EQ(d.Decolor(im.w, im.h), 0);
        int32_t whites = 0;
        for (int32_t v : im.out) {
            ASSERT_TRUE(v == 0 || v == 1) << v;
            whites += v;
        }
        const double fraction = double(whites) / double(im.out.size());
        if (kernel < 0) {
            EXPECT_EQ(whites, 0);  // grey 128 lies nearer to black on the linear scale
        } else {
            const double want = double(d.Linear(0, 128)) / 4095.0;
            EXPECT_NEAR(fraction, want, 0.01) << "kernel " << kernel;
        }
    }
}

TEST_F(Decolor, ExactPaletteColourDiffusesNoError) {
    // Strength 100, tolerance 0, depth 0: a flat image equal to an entry maps to it everywhere.
    PlainImage im(16, 8);
    for (auto& p : im.px) p = Rgb(90, 160, 30);
    QelZDecolor d;
    d.SetParam(100, 0, 0, 2);
    const _QELZPIXEL32 near = Rgb(91, 160, 30), exact = Rgb(90, 160, 30);
    d.SetPalette(0, &near, QelZDecolor::kKindKept);
    d.SetPalette(1, &exact, QelZDecolor::kKindKept);
    g_image = &im;
    d.SetFunc(Read, Write, nullptr);
    d.PreScan();
    ASSERT_EQ(d.Decolor(im.w, im.h), 0);
    for (int32_t v : im.out) EXPECT_EQ(v, 1);
}

TEST_F(Decolor, TransparentAndWeightlessPixels) {
    // Rows: green, blue, transparent green (weight 32767), weightless red (weight 0). The
    // weightless row comes last so that its diffused error reaches no other row.
    PlainImage im(8, 4);
    im.weight.assign(im.px.size(), 7);
    for (int32_t x = 0; x < im.w; ++x) {
        im.at(x, 0) = Rgb(10, 200, 10);
        im.at(x, 1) = Rgb(10, 10, 200);
        im.at(x, 2) = Rgb(10, 200, 10);
        im.weight[size_t(2 * im.w + x)] = QelZDecolor::kTransparentWeight;
        im.at(x, 3) = Rgb(200, 10, 10);
        im.weight[size_t(3 * im.w + x)] = 0;
    }
    for (int32_t strength : {0, 90}) {
        for (bool withTransparentEntry : {false, true}) {
            im.out.assign(im.px.size(), -1);
            QelZDecolor d;
            d.SetParam(strength, 0, 0, 2);
            const _QELZPIXEL32 c = Rgb(0, 0, 0);
            if (withTransparentEntry) d.SetPalette(40, &c, QelZDecolor::kKindTransparent);
            ASSERT_EQ(RunAll(d, im), 0);
            // Only the green and blue pixels counted and grew entries.
            int32_t found = 0;
            for (int32_t i = 0; i < 256; ++i) found += d.GetEntry(i).kind == QelZDecolor::kKindFound;
            EXPECT_EQ(found, 2);
            const int32_t red = d.Linear(0, 200) * 8 / 4096, low = d.Linear(1, 10) * 8 / 4096;
            EXPECT_EQ(d.GetCell(red, low, low).allocated, 0);
            const int32_t green = im.out[0], blue = im.out[size_t(im.w)];
            EXPECT_NE(green, blue);
            for (int32_t x = 0; x < im.w; ++x) {
                EXPECT_EQ(im.out[size_t(x)], green);
                EXPECT_EQ(im.out[size_t(im.w + x)], blue);
                // Transparent pixels: the transparent entry, or mapped by colour.
                EXPECT_EQ(im.out[size_t(2 * im.w + x)], withTransparentEntry ? 40 : green);
                // The weightless red row is still written.
                EXPECT_TRUE(im.out[size_t(3 * im.w + x)] == green || im.out[size_t(3 * im.w + x)] == blue);
            }
        }
    }
}

// ---- Quotas --------------------------------------------------------------------------------------

TEST_F(Decolor, QuotasShareTheFreeEntries) {
    struct Case {
        std::vector<_QELZPIXEL32> colours;  // one column each, equal counts
        int32_t reserved;                   // entries set reserved before the scan
        std::vector<int32_t> wantQuota;     // per colour's cell
    };
    const Case cases[] = {
        // All colours in one cell: that cell gets every free entry.
        {{Rgb(250, 250, 250), Rgb(240, 245, 250)}, 6, {250, 250}},
        // Three equal cells: 85 each, the one left goes to the first in cube order.
        {{Rgb(250, 0, 0), Rgb(0, 250, 0), Rgb(0, 0, 250)}, 0, {85, 85, 86}},
    };
    for (const Case& c : cases) {
        PlainImage im(int32_t(c.colours.size()), 10);
        for (int32_t y = 0; y < im.h; ++y)
            for (int32_t x = 0; x < im.w; ++x) im.at(x, y) = c.colours[size_t(x)];
        QelZDecolor d;
        const _QELZPIXEL32 k = Rgb(0, 0, 0);
        for (int32_t i = 0; i < c.reserved; ++i) d.SetPalette(i, &k, QelZDecolor::kKindReserved);
        g_image = &im;
        d.SetFunc(Read, Write, nullptr);
        d.PreScan();
        ASSERT_EQ(d.ScanHist(im.w, im.h), 0);
        ASSERT_EQ(d.Scan(im.w, im.h), 0);
        EXPECT_EQ(d.GetFreeCount(), 256 - c.reserved);
        for (size_t i = 0; i < c.colours.size(); ++i) {
            const _QELZPIXEL32& col = c.colours[i];
            const int32_t r = d.Linear(0, col.r) * 8 / 4096, g = d.Linear(1, col.g) * 8 / 4096,
                          b = d.Linear(2, col.b) * 8 / 4096;
            EXPECT_EQ(d.GetCell(r, g, b).quota, c.wantQuota[i]) << i;
            EXPECT_GE(d.GetCell(r, g, b).allocated, 1) << i;
        }
    }
}

TEST_F(Decolor, ScanWithoutHistogramEndsAndGrowsNothing) {
    PlainImage im(5, 5);
    for (auto& p : im.px) p = Rgb(100, 50, 25);
    QelZDecolor d;
    g_image = &im;
    d.SetFunc(Read, Write, nullptr);
    d.PreScan();
    // Nothing counted: no cell has a quota, and the sharing must still end.
    ASSERT_EQ(d.Scan(im.w, im.h), 0);
    EXPECT_TRUE(d.IsQuotaSet());
    EXPECT_EQ(d.GetTotal(), 0u);
    for (int32_t i = 0; i < 256; ++i) EXPECT_EQ(d.GetEntry(i).kind, QelZDecolor::kKindFree);
    // The reduction falls back on index 0 when no entry exists at all.
    ASSERT_EQ(d.Decolor(im.w, im.h), 0);
    for (int32_t v : im.out) EXPECT_EQ(v, 0);
}

TEST_F(Decolor, FullCellMergesItsClosestEntriesToMakeRoom) {
    // 300 distinct colours of one cell (every component 234 or more is in the last bucket):
    // the cell's quota is the whole palette; once it is full, the closest entries merge.
    PlainImage im(300, 1);
    for (int32_t x = 0; x < im.w; ++x) im.at(x, 0) = Rgb(uint8_t(234 + x % 22), uint8_t(234 + x / 22), 250);
    QelZDecolor d;
    g_image = &im;
    d.SetFunc(Read, Write, nullptr);
    d.PreScan();
    ASSERT_EQ(d.ScanHist(im.w, im.h), 0);
    ASSERT_EQ(d.Scan(im.w, im.h), 0);
    const QelZDecolor::_PAL_HIST& cell = d.GetCell(7, 7, 7);
    EXPECT_EQ(cell.quota, 256);
    EXPECT_EQ(cell.allocated, 256);
    EXPECT_GT(cell.threshold, 0);
    for (int32_t i = 0; i < 256; ++i) {
        const uint8_t k = d.GetEntry(i).kind;
        EXPECT_TRUE(k == QelZDecolor::kKindFound || k == QelZDecolor::kKindAbsorbed) << i;
    }
}

TEST_F(Decolor, CellWithoutFreeEntriesDropsItsQuota) {
    // The first Scan gives one cell every entry; one is taken. With every other entry reserved
    // afterwards, a new colour of that cell finds none: the quota drops to what the cell holds
    // and later colours merge into its one entry.
    PlainImage first(2, 2);
    for (auto& p : first.px) p = Rgb(250, 250, 250);
    QelZDecolor d;
    g_image = &first;
    d.SetFunc(Read, Write, nullptr);
    d.PreScan();
    ASSERT_EQ(d.ScanHist(2, 2), 0);
    ASSERT_EQ(d.Scan(2, 2), 0);
    const QelZDecolor::_PAL_HIST& cell = d.GetCell(7, 7, 7);
    ASSERT_EQ(cell.quota, 256);
    ASSERT_EQ(cell.allocated, 1);
    const _QELZPIXEL32 k = Rgb(0, 0, 0);
    for (int32_t i = 1; i < 256; ++i) d.SetPalette(i, &k, QelZDecolor::kKindReserved);

    PlainImage second(3, 1);
    second.at(0, 0) = Rgb(240, 240, 240);
    second.at(1, 0) = Rgb(236, 250, 240);
    second.at(2, 0) = Rgb(238, 238, 250);
    g_image = &second;
    const int32_t before = d.GetEntry(0).red;
    ASSERT_EQ(d.Scan(3, 1), 0);
    EXPECT_EQ(cell.quota, 1);
    EXPECT_EQ(cell.allocated, 1);
    // The first new colour was dropped, the next two merged: the entry moved toward them.
    EXPECT_LT(d.GetEntry(0).red, before);
    EXPECT_EQ(d.GetEntry(0).weight, 4u * 7u + 2u * 7u);
}

// ---- Progress ------------------------------------------------------------------------------------

TEST_F(Decolor, ProgressReportsEachPhaseAndRow) {
    PlainImage im(3, 4);
    for (auto& p : im.px) p = Rgb(5, 6, 7);
    QelZDecolor d;
    g_image = &im;
    d.SetFunc(Read, Write, PlainProgress);
    d.PreScan();
    ASSERT_EQ(d.ScanHist(3, 4), 0);
    ASSERT_EQ(d.Scan(3, 4), 0);
    for (int32_t strength : {0, 90}) {
        d.SetParam(strength, 0, 0, 2);
        ASSERT_EQ(d.Decolor(3, 4), 0);
    }
    std::vector<std::pair<int32_t, int32_t>> want;
    for (int32_t phase : {0, 1, 2, 2}) {
        want.emplace_back(phase, 0);
        for (int32_t y = 0; y < 4; ++y) want.emplace_back(phase, 100 * y / 4);
        want.emplace_back(phase, 100);
    }
    EXPECT_EQ(g_progress, want);
}

TEST_F(Decolor, CancellingProgressStopsThePhase) {
    PlainImage im(3, 5);
    for (auto& p : im.px) p = Rgb(5, 6, 7);
    struct Case {
        int32_t cancelAfter;  // reports answered 0 before the first negative answer
        int32_t wantReads;
    };
    // At the start: nothing read; after the second row: two rows read. The answer at the end
    // is ignored.
    const Case cases[] = {{0, 0}, {2, 6}, {6, 15}};
    for (int32_t phase = 0; phase < 3; ++phase) {
        for (const Case& c : cases) {
            QelZDecolor d;
            g_image = &im;
            im.reads = 0;
            d.SetFunc2(Read, Write, CancellingProgress);
            d.PreScan();
            g_progress.clear();
            g_cancelAfter = c.cancelAfter;
            g_cancelResult = -70000;  // held to the status range
            const int16_t st = phase == 0 ? d.ScanHist(3, 5) : phase == 1 ? d.Scan(3, 5) : d.Decolor(3, 5);
            EXPECT_EQ(st, c.cancelAfter == 6 ? 0 : INT16_MIN) << phase << " " << c.cancelAfter;
            EXPECT_EQ(im.reads, c.wantReads) << phase << " " << c.cancelAfter;
            for (const auto& p : g_progress) EXPECT_EQ(p.first, phase);
        }
    }
    // A plain progress callback, once set, is the one used; the cancelling one is ignored.
    QelZDecolor d;
    g_image = &im;
    im.reads = 0;
    d.SetFunc2(Read, Write, CancellingProgress);
    d.SetFunc(Read, Write, PlainProgress);
    d.PreScan();
    g_progress.clear();
    g_cancelAfter = 0;
    g_cancelResult = -7;
    EXPECT_EQ(d.ScanHist(3, 5), 0);
    EXPECT_EQ(im.reads, 15);
}

// ---- Tiled-image members -------------------------------------------------------------------------

class DecolorTccb : public tccbtest::StoreFixture {
protected:
    // A source image of the given pixel size, w x h at the origin, colours from a few values.
    QelZTccb* Source(int32_t pixelSize, int32_t w, int32_t h) {
        QelZTccb* im = NewImage(pixelSize);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                unsigned char px[4] = {uint8_t(x % 3 * 100), uint8_t(y % 2 * 200), uint8_t((x + y) % 2 * 250),
                                       uint8_t(x == y ? 255 : 0)};
                im->SetPixel(x, y, px);
            }
        return im;
    }
    // A one-byte destination whose valid rectangle is (0, 0, w, h), filled with 0xEE.
    QelZTccb* Dest(int32_t w, int32_t h) {
        QelZTccb* im = NewImage(1);
        const uint8_t v = 0xEE;
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) im->SetPixel(x, y, &v);
        return im;
    }
    uint8_t At(QelZTccb* im, int32_t x, int32_t y) {
        uint8_t v = 0;
        im->GetPixel(x, y, &v);
        return v;
    }
};

TEST_F(DecolorTccb, ReducesARegionIntoTheDestination) {
    QelZTccb* src = Source(4, 12, 10);
    QelZTccb* dst = Dest(20, 20);
    QelZDecolor d;
    d.SetParam(0, 0, 0, 2);
    d.PreScan();
    ASSERT_EQ(src->DecolorScanHist(&d, nullptr, 0, 2, 1, 8, 6, 3), 0);
    ASSERT_EQ(src->DecolorScan(&d, nullptr, 0, 2, 1, 8, 6, 3), 0);
    ASSERT_EQ(dst->Decolor(&d, src, nullptr, 3, 0, 2, 1, 8, 6, 0, 5, 7), 0);
    std::vector<_QELZPIXEL32> pal(256);
    d.GetPalette(pal.data());
    for (int32_t y = 0; y < 20; ++y) {
        for (int32_t x = 0; x < 20; ++x) {
            const bool inside = x >= 5 && x < 13 && y >= 7 && y < 13;
            const uint8_t v = At(dst, x, y);
            if (!inside) {
                EXPECT_EQ(v, 0xEE) << x << "," << y;
                continue;
            }
            unsigned char px[4];
            src->GetPixel(x - 5 + 2, y - 7 + 1, px);
            EXPECT_EQ(pal[v].b, px[0]) << x << "," << y;
            EXPECT_EQ(pal[v].g, px[1]) << x << "," << y;
            EXPECT_EQ(pal[v].r, px[2]) << x << "," << y;
        }
    }
}

TEST_F(DecolorTccb, RefusesBadChannelsPixelSizesAndRegions) {
    QelZTccb* src = Source(4, 12, 10);
    QelZTccb* dst = Dest(10, 10);
    QelZTccb* wide = NewImage(8);
    QelZDecolor d;
    d.PreScan();
    struct Case {
        const char* what;
        int16_t want;
        int32_t channels, x, y, w, h, dx, dy;
    };
    const Case cases[] = {
        {"channels 5", QelZDecolor::kErrChannels, 5, 0, 0, 4, 4, 0, 0},
        {"channels 2", QelZDecolor::kErrChannels, 2, 0, 0, 4, 4, 0, 0},
        {"x past the source", QelZDecolor::kErrRegion, 3, 12, 0, 1, 1, 0, 0},
        {"negative y", QelZDecolor::kErrRegion, 3, 0, -1, 1, 1, 0, 0},
        {"negative destination", QelZDecolor::kErrRegion, 3, 0, 0, 2, 2, -1, 0},
        // 10 wide from x = 1 passes the destination's right edge by one.
        {"one past the right edge", QelZDecolor::kErrRegion, 3, 0, 0, 10, 2, 1, 0},
        {"one past the bottom", QelZDecolor::kErrRegion, 4, 0, 0, 2, 10, 0, 1},
        // A negative width is cut to the source (12 wide): too wide for the destination.
        {"negative width cut to the source", QelZDecolor::kErrRegion, 3, 0, 0, -1, 2, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dst->Decolor(&d, src, nullptr, c.channels, 0, c.x, c.y, c.w, c.h, 0, c.dx, c.dy), c.want) << c.what;
        EXPECT_EQ(dst->Decolor2(&d, src, nullptr, c.channels, 0, c.x, c.y, c.w, c.h, 0, c.dx, c.dy, 1), c.want)
            << c.what;
    }
    for (int32_t y = 0; y < 10; ++y)
        for (int32_t x = 0; x < 10; ++x) ASSERT_EQ(At(dst, x, y), 0xEE);
    EXPECT_EQ(src->DecolorScanHist(&d, nullptr, 0, 0, 0, 1, 1, 5), QelZDecolor::kErrChannels);
    EXPECT_EQ(src->DecolorScan2(&d, nullptr, 0, 0, 10, 1, 1, 4, 0), QelZDecolor::kErrRegion);
    // Colour is read from bytes 0 to 2 of 3- and 4-byte pixels only; indices are one byte.
    EXPECT_EQ(wide->DecolorScanHist(&d, nullptr, 0, 0, 0, 1, 1, 4), kQelZTccbErrPixelSize);
    EXPECT_EQ(src->Decolor(&d, src, nullptr, 3, 0, 0, 0, 1, 1, 0, 0, 0), kQelZTccbErrPixelSize);
    EXPECT_EQ(dst->Decolor(&d, nullptr, nullptr, 3, 0, 0, 0, 1, 1, 0, 0, 0), kQelZTccbErrRefused);
    // A region reaching past the source is cut to it: 12 - 2 columns are read.
    EXPECT_EQ(src->DecolorScanHist(&d, nullptr, 0, 2, 0, 100, 1, 3), 0);
    uint32_t total = 0;
    for (int32_t r = 0; r < 8; ++r)
        for (int32_t g = 0; g < 8; ++g)
            for (int32_t b = 0; b < 8; ++b) total += d.GetCell(r, g, b).count;
    EXPECT_EQ(total, 10u * 7u);
}

TEST_F(DecolorTccb, FourthByteMarksTransparentPixels) {
    // Diagonal pixels have a fourth byte of 255, the others 0.
    QelZTccb* src = Source(4, 6, 6);
    for (uint8_t last : {0, 1}) {
        for (int32_t strength : {0, 90}) {
            QelZTccb* dst = Dest(6, 6);
            QelZDecolor d;
            d.SetParam(strength, 0, 0, 2);
            const _QELZPIXEL32 c = Rgb(0, 0, 0);
            d.SetPalette(17, &c, QelZDecolor::kKindTransparent);
            d.PreScan();
            ASSERT_EQ(src->DecolorScanHist2(&d, nullptr, 0, 0, 0, 6, 6, 4, last), 0);
            ASSERT_EQ(src->DecolorScan2(&d, nullptr, 0, 0, 0, 6, 6, 4, last), 0);
            ASSERT_EQ(dst->Decolor2(&d, src, nullptr, 4, 0, 0, 0, 6, 6, 0, 0, 0, last), 0);
            for (int32_t y = 0; y < 6; ++y)
                for (int32_t x = 0; x < 6; ++x) {
                    // ImageReadFunc: nonzero fourth byte transparent; the "2" reader with last
                    // set: zero fourth byte transparent.
                    const bool transparent = last ? x != y : x == y;
                    EXPECT_EQ(At(dst, x, y) == 17, transparent) << int(last) << " " << x << "," << y;
                }
            // Three channels ignore the fourth byte.
            QelZDecolor d3;
            d3.SetPalette(17, &c, QelZDecolor::kKindTransparent);
            d3.PreScan();
            ASSERT_EQ(src->DecolorScanHist2(&d3, nullptr, 0, 0, 0, 6, 6, 3, last), 0);
            ASSERT_EQ(src->DecolorScan2(&d3, nullptr, 0, 0, 0, 6, 6, 3, last), 0);
            ASSERT_EQ(dst->Decolor2(&d3, src, nullptr, 3, 0, 0, 0, 6, 6, 0, 0, 0, last), 0);
            for (int32_t y = 0; y < 6; ++y)
                for (int32_t x = 0; x < 6; ++x) EXPECT_NE(At(dst, x, y), 17);
        }
    }
}

TEST_F(DecolorTccb, CallbacksLeftInstalledFailOnceTheMemberReturns) {
    QelZTccb* src = Source(4, 4, 4);
    QelZDecolor d;
    d.PreScan();
    ASSERT_EQ(src->DecolorScanHist(&d, nullptr, 0, 0, 0, 4, 4, 3), 0);
    // The reducer still holds the image reader, which no longer reads any image.
    EXPECT_EQ(d.ScanHist(4, 4), QelZDecolor::kErrRead);
}

}  // namespace
