// The simple Bayer demosaics: Demosaic0, nearest neighbour and bilinear as kernels (tables of
// the documented cases, four-colour and missing addresses, saturation thresholds and the
// neighbours at them) and as nodes over Bayer mosaics in all four phases and at odd and even
// offsets: constant fields exactly, linear ramps within 1, a wrong phase detected by its PSNR.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "qele/demosaic/DemosaicTestSupport.h"
#include "qele/demosaic/QelEISDevelopDemosaic0.h"
#include "qele/demosaic/QelEISDevelopDemosaicBL.h"
#include "qele/demosaic/QelEISDevelopDemosaicNN.h"

namespace {

using demosaictest::BayerMemoryNode;

// Three source rows of w pixels with one pixel of margin on each side, and the pointer array.
struct Rows3 {
    explicit Rows3(int32_t w) : data(3, std::vector<uint16_t>(size_t(w) + 2, 0)) {
        for (int i = 0; i < 3; ++i) ptr[i + 1] = data[size_t(i)].data() + 1;
        ptr[0] = ptr[4] = nullptr;
    }
    uint16_t& At(int32_t row, int32_t x) { return data[size_t(row + 1)][size_t(x + 1)]; }  // row -1..1
    const uint16_t* const* Src() const { return ptr + 2; }
    std::vector<std::vector<uint16_t>> data;
    const uint16_t* ptr[5];
};

bool Eq(const _QELZPIXEL48& p, uint16_t b, uint16_t g, uint16_t r) { return p.b == b && p.g == g && p.r == r; }

TEST(QelEISDevelopDemosaicSimple, ObjectTypesAndMargins) {
    QelEISDevelopDemosaic0 d0;
    QelEISDevelopDemosaicNN nn;
    QelEISDevelopDemosaicBL bl;
    EXPECT_EQ(d0.GetObjectType(), 4210);
    EXPECT_EQ(nn.GetObjectType(), 4220);
    EXPECT_EQ(bl.GetObjectType(), 4230);
    int32_t mx = -9, my = -9;
    EXPECT_EQ(d0.StartDemosaic(&mx, &my, 10), 0);
    EXPECT_TRUE(mx == 0 && my == 0);
    EXPECT_EQ(nn.StartDemosaic(&mx, &my, 10), 0);
    EXPECT_TRUE(mx == 1 && my == 1);
    EXPECT_EQ(bl.StartDemosaic(&mx, &my, 10), 0);
    EXPECT_TRUE(mx == 1 && my == 1);
    for (QelEISDevelopDemosaicBayer48* n : {static_cast<QelEISDevelopDemosaicBayer48*>(&d0),
                                            static_cast<QelEISDevelopDemosaicBayer48*>(&nn),
                                            static_cast<QelEISDevelopDemosaicBayer48*>(&bl)}) {
        EXPECT_EQ(n->GetMaxThreadAbility(), 1);
        EXPECT_EQ(n->GetMaxPMLThreadAbility(), 1);
        EXPECT_EQ(n->GetPixelFormat(), 48);
        // A width of 0 writes nothing and succeeds.
        Rows3 rows(4);
        _QELZPIXEL48 guard{7, 7, 7};
        EXPECT_EQ(n->DemosaicLine(&guard, rows.Src(), 0, 0, nullptr, 0, 1), 0);
        EXPECT_TRUE(Eq(guard, 7, 7, 7));
    }
}

TEST(QelEISDevelopDemosaicSimple, Demosaic0PutsEachSampleInItsChannel) {
    QelEISDevelopDemosaic0 d0;
    const uint16_t line[4] = {10, 20, 30, 40};
    const uint16_t* src[1] = {line};
    _QELZPIXEL48 out[4];
    ASSERT_EQ(d0.DemosaicLine(out, src, 4, 1, nullptr, 0, 1), 0);
    EXPECT_TRUE(Eq(out[0], 0, 10, 0));
    EXPECT_TRUE(Eq(out[1], 0, 0, 20));
    EXPECT_TRUE(Eq(out[2], 0, 30, 0));
    EXPECT_TRUE(Eq(out[3], 0, 0, 40));
    ASSERT_EQ(d0.DemosaicLine(out, src, 4, 3, nullptr, 0, 1), 0);
    EXPECT_TRUE(Eq(out[0], 10, 0, 0));
    EXPECT_TRUE(Eq(out[1], 0, 20, 0));
}

// Addresses 4 to 11 (four-colour layouts), above 11 and -1 give black in every method.
TEST(QelEISDevelopDemosaicSimple, OtherAddressesGiveBlackOrNothing) {
    QelEISDevelopDemosaic0 d0;
    QelEISDevelopDemosaicNN nn;
    QelEISDevelopDemosaicBL bl;
    Rows3 rows(6);
    for (int32_t r = -1; r <= 1; ++r)
        for (int32_t x = -1; x <= 6; ++x) rows.At(r, x) = uint16_t(1000 + 10 * r + x);
    for (int32_t address : {4, 5, 6, 7, 8, 9, 10, 11, 12, 40, -1}) {
        SCOPED_TRACE(address);
        _QELZPIXEL48 out[6];
        for (auto* n : {static_cast<QelEISDevelopDemosaicBayer48*>(&d0), static_cast<QelEISDevelopDemosaicBayer48*>(&nn),
                        static_cast<QelEISDevelopDemosaicBayer48*>(&bl)}) {
            std::memset(out, 0x55, sizeof out);
            ASSERT_EQ(n->DemosaicLine(out, rows.Src(), 6, address, nullptr, 0, 1), 0);
            for (const auto& p : out) EXPECT_TRUE(Eq(p, 0, 0, 0));
        }
    }
}

// Nearest neighbour takes the 2 x 2 cell starting at the pixel, by its colour code.
TEST(QelEISDevelopDemosaicSimple, NearestNeighbourCell) {
    QelEISDevelopDemosaicNN nn;
    Rows3 rows(2);
    // S = row 0, N = row 1.
    rows.At(0, 0) = 11;
    rows.At(0, 1) = 12;
    rows.At(0, 2) = 13;
    rows.At(1, 0) = 21;
    rows.At(1, 1) = 22;
    rows.At(1, 2) = 23;
    struct Case {
        int32_t address;
        uint16_t b0, g0, r0, b1, g1, r1;
    };
    const Case cases[] = {
        {0, 22, 12, 11, 22, 12, 13},  // R then GinR
        {1, 21, 11, 12, 23, 13, 12},  // GinR then R
        {2, 12, 11, 21, 12, 13, 23},  // GinB then B
        {3, 11, 12, 22, 13, 12, 22},  // B then GinB
    };
    for (const Case& c : cases) {
        _QELZPIXEL48 out[2];
        ASSERT_EQ(nn.DemosaicLine(out, rows.Src(), 2, c.address, nullptr, 0, 1), 0);
        EXPECT_TRUE(Eq(out[0], c.b0, c.g0, c.r0)) << c.address;
        EXPECT_TRUE(Eq(out[1], c.b1, c.g1, c.r1)) << c.address;
    }
}

// Bilinear at a green pixel of a red row: left 100, right 201, up 50, down 61.
TEST(QelEISDevelopDemosaicSimple, BilinearTruncatingMeans) {
    QelEISDevelopDemosaicBL bl;
    Rows3 rows(1);
    rows.At(0, -1) = 100;
    rows.At(0, 1) = 201;
    rows.At(-1, 0) = 50;
    rows.At(1, 0) = 61;
    rows.At(0, 0) = 77;
    rows.At(-1, -1) = 1;
    rows.At(-1, 1) = 2;
    rows.At(1, -1) = 3;
    rows.At(1, 1) = 6;
    _QELZPIXEL48 out[1];
    ASSERT_EQ(bl.DemosaicLine(out, rows.Src(), 1, 1, nullptr, 0, 1), 0);
    EXPECT_TRUE(Eq(out[0], 55, 77, 150));
    ASSERT_EQ(bl.DemosaicLine(out, rows.Src(), 1, 2, nullptr, 0, 1), 0);  // green on a blue row
    EXPECT_TRUE(Eq(out[0], 150, 77, 55));
    ASSERT_EQ(bl.DemosaicLine(out, rows.Src(), 1, 0, nullptr, 0, 1), 0);  // red: cross and diagonals
    EXPECT_TRUE(Eq(out[0], 3, (50 + 100 + 201 + 61) >> 2, 77));
    ASSERT_EQ(bl.DemosaicLine(out, rows.Src(), 1, 3, nullptr, 0, 1), 0);
    EXPECT_TRUE(Eq(out[0], 77, (50 + 100 + 201 + 61) >> 2, 3));
}

// The thresholds from the source maximum and the ratio; a neighbour at the threshold of its
// colour saturates the pixel, one below does not; null switches detection off.
TEST(QelEISDevelopDemosaicSimple, SaturationDetection) {
    struct Limit {
        uint16_t maximum;
        double ratio;
        uint16_t limit;
    };
    for (const Limit& l : {Limit{4095, 0.999, 4090}, Limit{16383, 0.999, 16366}, Limit{65535, 0.999, 65469},
                           Limit{65535, 1.0, 65535}, Limit{1000, 2.0, 2000}, Limit{1000, 100.0, 65535},
                           Limit{1000, -1.0, 0}}) {
        BayerMemoryNode src(4, 4, 0, l.maximum);
        QelEISDevelopDemosaicBL bl;
        ASSERT_EQ(bl.SetSrc(&src), 0);
        const _QELZPIXEL48 color{1, 2, 3};
        ASSERT_EQ(bl.SetSaturateDetect(&color, l.ratio), 0);
        int32_t mx, my;
        ASSERT_EQ(bl.StartDemosaic(&mx, &my, 4), 0);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(bl.GetSaturateLimit()[i], l.limit) << l.maximum << " " << l.ratio;
    }

    // Per channel maxima: blue 1000, green 2000, red 3000 at ratio 1.
    BayerMemoryNode src(4, 4, 0);
    src.m_Max = _QELZPIXEL64{1000, 2000, 3000, 0};
    QelEISDevelopDemosaicBL bl;
    ASSERT_EQ(bl.SetSrc(&src), 0);
    const _QELZPIXEL48 color{9, 8, 7};
    ASSERT_EQ(bl.SetSaturateDetect(&color, 1.0), 0);
    int32_t mx, my;
    ASSERT_EQ(bl.StartDemosaic(&mx, &my, 1), 0);
    // Which neighbour positions belong to which colour, per centre code.
    struct Pos {
        int32_t row, x;
    };
    const Pos cross[] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
    const Pos diag[] = {{-1, -1}, {-1, 1}, {1, -1}, {1, 1}};
    const Pos horiz[] = {{0, -1}, {0, 1}};
    const Pos vert[] = {{-1, 0}, {1, 0}};
    const uint16_t B = 1000, G = 2000, R = 3000;
    struct Check {
        int32_t code;
        Pos pos;
        uint16_t limit;
    };
    std::vector<Check> checks;
    checks.push_back({0, {0, 0}, R});
    for (auto p : cross) checks.push_back({0, p, G});
    for (auto p : diag) checks.push_back({0, p, B});
    checks.push_back({3, {0, 0}, B});
    for (auto p : cross) checks.push_back({3, p, G});
    for (auto p : diag) checks.push_back({3, p, R});
    checks.push_back({1, {0, 0}, G});
    for (auto p : horiz) checks.push_back({1, p, R});
    for (auto p : vert) checks.push_back({1, p, B});
    checks.push_back({2, {0, 0}, G});
    for (auto p : horiz) checks.push_back({2, p, B});
    for (auto p : vert) checks.push_back({2, p, R});
    for (const Check& c : checks) {
        for (int32_t delta : {0, -1}) {
            Rows3 rows(1);
            for (int32_t r = -1; r <= 1; ++r)
                for (int32_t x = -1; x <= 1; ++x) rows.At(r, x) = 500;
            rows.At(c.pos.row, c.pos.x) = uint16_t(c.limit + delta);
            _QELZPIXEL48 out[1];
            ASSERT_EQ(bl.DemosaicLine(out, rows.Src(), 1, c.code, nullptr, 0, 1), 0);
            const bool saturated = Eq(out[0], 9, 8, 7);
            EXPECT_EQ(saturated, delta == 0) << "code " << c.code << " at " << c.pos.row << "," << c.pos.x;
        }
    }
    // Switched off: the next read interpolates even at the old thresholds.
    ASSERT_EQ(bl.SetSaturateDetect(nullptr, 0.5), 0);
    ASSERT_EQ(bl.StartDemosaic(&mx, &my, 1), 0);
    Rows3 rows(1);
    for (int32_t r = -1; r <= 1; ++r)
        for (int32_t x = -1; x <= 1; ++x) rows.At(r, x) = 60000;
    _QELZPIXEL48 out[1];
    ASSERT_EQ(bl.DemosaicLine(out, rows.Src(), 1, 0, nullptr, 0, 1), 0);
    EXPECT_TRUE(Eq(out[0], 60000, 60000, 60000));
    // Switched on again with the colour and ratio kept from before.
    ASSERT_EQ(bl.SetSaturateDetect(&color, 1.0), 0);
    ASSERT_EQ(bl.StartDemosaic(&mx, &my, 1), 0);
    ASSERT_EQ(bl.DemosaicLine(out, rows.Src(), 1, 0, nullptr, 0, 1), 0);
    EXPECT_TRUE(Eq(out[0], 9, 8, 7));
}

// ---- Nodes over mosaics ----

using Node = QelEISDevelopDemosaicBayer48;

std::unique_ptr<Node> MakeNode(int32_t kind) {
    if (kind == 0) return std::unique_ptr<Node>(new QelEISDevelopDemosaic0);
    if (kind == 1) return std::unique_ptr<Node>(new QelEISDevelopDemosaicNN);
    return std::unique_ptr<Node>(new QelEISDevelopDemosaicBL);
}

// The RGB image (red, green, blue per pixel) of a function, and its mosaic served by a node.
template <class F>
std::vector<uint16_t> MakeRgb(int32_t w, int32_t h, F f) {
    std::vector<uint16_t> rgb(size_t(w) * size_t(h) * 3);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            for (int32_t c = 0; c < 3; ++c) rgb[(size_t(y) * size_t(w) + size_t(x)) * 3 + size_t(c)] = f(x, y, c);
    return rgb;
}

// Reads rect of a demosaic of the mosaic (image address `truth`, node told `told`).
std::vector<_QELZPIXEL48> Demosaic(int32_t kind, const std::vector<uint16_t>& rgb, int32_t w, int32_t h, int32_t truth,
                                   int32_t told, const _QELZRECT& rect) {
    BayerMemoryNode src(w, h, told);
    src.Pixels() = demosaictest::Mosaic(rgb, w, h, truth);
    std::unique_ptr<Node> node = MakeNode(kind);
    EXPECT_EQ(node->SetSrc(&src), 0);
    const int32_t rw = rect.right - rect.left, rh = rect.bottom - rect.top;
    std::vector<_QELZPIXEL48> out(size_t(rw) * size_t(rh));
    EXPECT_EQ(node->OpenSequentialRead(&rect, nullptr), 0);
    for (int32_t y = 0; y < rh; ++y) EXPECT_EQ(node->GetLine(&out[size_t(y) * size_t(rw)]), 0);
    EXPECT_EQ(node->CloseSequentialRead(), 0);
    return out;
}

uint16_t Channel(const _QELZPIXEL48& p, int32_t c) { return c == 0 ? p.r : (c == 1 ? p.g : p.b); }

const _QELZRECT kRects[] = {{0, 0, 40, 30}, {1, 1, 39, 29}, {3, 2, 30, 27}, {2, 3, 37, 28}};

TEST(QelEISDevelopDemosaicSimple, ConstantFieldReproducedExactly) {
    const std::vector<uint16_t> rgb = MakeRgb(40, 30, [](int32_t, int32_t, int32_t c) { return uint16_t(1000 + 7000 * c); });
    for (int32_t kind : {1, 2})
        for (int32_t address = 0; address < 4; ++address)
            for (const _QELZRECT& r : kRects) {
                const std::vector<_QELZPIXEL48> out = Demosaic(kind, rgb, 40, 30, address, address, r);
                for (const auto& p : out) ASSERT_TRUE(Eq(p, 15000, 8000, 1000)) << kind << " " << address;
            }
}

TEST(QelEISDevelopDemosaicSimple, LinearRampWithinOneByBilinear) {
    const std::vector<uint16_t> rgb = MakeRgb(40, 30, [](int32_t x, int32_t y, int32_t c) {
        return uint16_t(500 + (37 + 11 * c) * x + (23 - 5 * c) * y + 300 * c);
    });
    for (int32_t address = 0; address < 4; ++address)
        for (const _QELZRECT& r : kRects) {
            const std::vector<_QELZPIXEL48> out = Demosaic(2, rgb, 40, 30, address, address, r);
            const int32_t w = r.right - r.left;
            // The interior: the edge fill repeats pixels, which bends a ramp at the frame.
            for (int32_t y = std::max(r.top, 1); y < std::min(r.bottom, 29); ++y)
                for (int32_t x = std::max(r.left, 1); x < std::min(r.right, 39); ++x)
                    for (int32_t c = 0; c < 3; ++c) {
                        const int32_t want = rgb[(size_t(y) * 40 + size_t(x)) * 3 + size_t(c)];
                        const int32_t got = Channel(out[size_t(y - r.top) * size_t(w) + size_t(x - r.left)], c);
                        ASSERT_LE(std::abs(got - want), 1) << address << " at " << x << "," << y << " c" << c;
                    }
        }
}

// A wrong colour address lowers the PSNR of the interpolating methods sharply: phase faults
// are seen. (Demosaic0's phase is checked sample by sample above.)
TEST(QelEISDevelopDemosaicSimple, WrongPhaseLowersPsnr) {
    const int32_t w = 64, h = 48;
    const std::vector<uint16_t> rgb = MakeRgb(w, h, [](int32_t x, int32_t y, int32_t c) {
        const double v = 8000 + 2500 * std::sin(0.11 * x + 0.07 * y + 2.1 * c) + 1500 * std::cos(0.05 * y - 0.3 * c);
        return uint16_t(v + 3000 * c);
    });
    for (int32_t kind : {1, 2})
        for (int32_t address = 0; address < 4; ++address)
            for (const _QELZRECT& r : {_QELZRECT{0, 0, w, h}, _QELZRECT{1, 1, w, h}}) {
                auto psnr = [&](int32_t told) {
                    const std::vector<_QELZPIXEL48> out = Demosaic(kind, rgb, w, h, address, told, r);
                    const int32_t rw = r.right - r.left;
                    // The reference cut to the rectangle.
                    std::vector<uint16_t> ref;
                    for (int32_t y = r.top; y < r.bottom; ++y)
                        for (int32_t x = r.left; x < r.right; ++x)
                            for (int32_t c = 0; c < 3; ++c) ref.push_back(rgb[(size_t(y) * size_t(w) + size_t(x)) * 3 + size_t(c)]);
                    return demosaictest::Psnr(ref, rw, r.bottom - r.top, 2, 16383.0, [&](int32_t x, int32_t y, int32_t c) {
                        return double(Channel(out[size_t(y) * size_t(rw) + size_t(x)], c));
                    });
                };
                const double right = psnr(address);
                for (int32_t wrong = 0; wrong < 4; ++wrong) {
                    if (wrong == address) continue;
                    EXPECT_LT(psnr(wrong), right - 6.0) << kind << " " << address << " told " << wrong;
                }
                if (kind == 2) { EXPECT_GT(right, 45.0); }
            }
}

}  // namespace
