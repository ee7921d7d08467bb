// The Bayer-to-Bayer stage of four-colour sensors: the weighted green of the documented cases,
// the colour-address remap, refusal of Bayer sources, and the node over four-colour mosaics of
// both layouts in every phase and at odd offsets against a direct computation.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "qele/demosaic/DemosaicTestSupport.h"
#include "qele/demosaic/QelEISDevelopDemosaic43A.h"

namespace {

using demosaictest::BayerMemoryNode;

TEST(QelEISDevelopDemosaic43A, WeightedGreenCases) {
    struct Case {
        int32_t c, ul, ur, dl, dr, pul, pur, pdl, pdr;
        uint16_t out;
    } cases[] = {
        {500, 1000, 1000, 1000, 1000, 500, 500, 500, 500, 1000},      // flat area
        {500, 100, 200, 200, 300, 500, 500, 500, 500, 200},           // weights 3, 513, 513, 3
        {0, 65535, 65535, 65535, 65535, 65535, 65535, 65535, 65535, 65535},  // saturation
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {9, 10, 20, 30, 40, 9, 9, 9, 9, 25},  // g1 30, g2 10: weights 17, 47, 47, 17 -> 3200 / 128
    };
    for (const Case& k : cases)
        EXPECT_EQ(QelEISDevelopDemosaic43A::WeightedGreen(k.c, k.ul, k.ur, k.dl, k.dr, k.pul, k.pur, k.pdl, k.pdr),
                  k.out)
            << k.c << " " << k.ul;
}

TEST(QelEISDevelopDemosaic43A, ColourAddressRemapAndRefusal) {
    const int32_t expected[12] = {-1, -1, -1, -1, 1, 0, 3, 2, 2, 3, 0, 1};
    for (int32_t a = -1; a < 14; ++a) {
        BayerMemoryNode src(8, 8, a);
        QelEISDevelopDemosaic43A node;
        EXPECT_EQ(node.GetObjectType(), 4600);
        ASSERT_EQ(node.SetSrc(&src), 0);
        EXPECT_EQ(node.GetColorAddress(), a >= 0 && a < 12 ? expected[a] : -1) << a;
        EXPECT_EQ(node.GetPixelFormat(), 17);
        const int16_t st = node.OpenSequentialRead(nullptr, nullptr);
        if (a >= 4 && a <= 11) {
            EXPECT_EQ(st, 0) << a;
            EXPECT_EQ(node.CloseSequentialRead(), 0);
        } else {
            EXPECT_EQ(st, -1) << a;
        }
    }
    // A line of the blue-and-green rows of the 4-7 layout passes unchanged.
    std::vector<std::vector<uint16_t>> rows(5, std::vector<uint16_t>(12));
    std::mt19937 rng(3);
    for (auto& r : rows)
        for (uint16_t& v : r) v = uint16_t(rng());
    const uint16_t* ptr[5];
    for (int i = 0; i < 5; ++i) ptr[i] = rows[size_t(i)].data() + 2;
    std::vector<uint16_t> out(8);
    QelEISDevelopDemosaic43A::ConvertLine(out.data(), ptr + 2, 8, 6);
    for (int32_t x = 0; x < 8; ++x) EXPECT_EQ(out[size_t(x)], rows[2][size_t(x + 2)]);
}

// The four-colour code of image position (x, y) for a source address.
int32_t Code(int32_t address, int32_t x, int32_t y) {
    return QelEShiftColorAddress(address, (x & 1) | ((y & 1) << 1));
}

TEST(QelEISDevelopDemosaic43A, NodeMatchesDirectComputation) {
    const int32_t W = 41, H = 29;
    for (int32_t a = 4; a <= 11; ++a) {
        SCOPED_TRACE("address " + std::to_string(a));
        BayerMemoryNode src(W, H, a);
        std::mt19937 rng(static_cast<uint32_t>(a));
        for (uint16_t& v : src.Pixels()) v = uint16_t(rng() % 65536);
        QelEISDevelopDemosaic43A node;
        ASSERT_EQ(node.SetSrc(&src), 0);
        for (const _QELZRECT r : {_QELZRECT{0, 0, W, H}, _QELZRECT{3, 5, 30, 22}}) {
            const int32_t w = r.right - r.left;
            std::vector<uint16_t> line(static_cast<size_t>(w));
            ASSERT_EQ(node.OpenSequentialRead(&r, nullptr), 0);
            int32_t bad = 0, replaced = 0;
            for (int32_t y = r.top; y < r.bottom; ++y) {
                ASSERT_EQ(node.GetLine(line.data()), 0);
                for (int32_t x = r.left; x < r.right; ++x) {
                    const int32_t code = Code(a, x, y);
                    const uint16_t got = line[size_t(x - r.left)];
                    if (code != 4 && code != 8) {
                        if (got != src.At(x, y)) ++bad;
                        continue;
                    }
                    if (x < 2 || y < 2 || x >= W - 2 || y >= H - 2) continue;  // edge fill
                    ++replaced;
                    const uint16_t want = QelEISDevelopDemosaic43A::WeightedGreen(
                        src.At(x, y), src.At(x - 1, y - 1), src.At(x + 1, y - 1), src.At(x - 1, y + 1),
                        src.At(x + 1, y + 1), src.At(x - 2, y - 2), src.At(x + 2, y - 2), src.At(x - 2, y + 2),
                        src.At(x + 2, y + 2));
                    if (got != want) ++bad;
                }
            }
            EXPECT_EQ(node.CloseSequentialRead(), 0);
            EXPECT_EQ(bad, 0);
            EXPECT_GT(replaced, 0);
        }
    }
}

}  // namespace
