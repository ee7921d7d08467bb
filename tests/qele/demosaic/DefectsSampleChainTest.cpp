// The defect node and the half-size and full bilinear demosaics on the real colour-filter frames
// of the samples folder (every TIFF-structured file the DNG input opens as Bayer data): 100
// defects placed by the test are corrected to the neighbour rule and nothing else changes; the
// chain DNG input -> defects -> bilinear and DNG input -> half-size bilinear give the same pixels
// with stage threads between the nodes as without (run under the thread sanitizer as well).
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "qele/demosaic/QelEISDevelopDefects.h"
#include "qele/demosaic/QelEISDevelopDemosaicBL.h"
#include "qele/demosaic/QelEISDevelopDemosaicHalfBL.h"
#include "qele/raw/DngInputTestSupport.h"
#include "qele/thread/QelEISThread.h"
#include "support/TestSupport.h"

namespace {

struct Frame {
    std::string path;
    std::unique_ptr<dngtest::OpenedDng> dng;
    int32_t width = 0, height = 0;
    std::vector<uint16_t> samples;
};

// Every sample the DNG input opens as a Bayer frame, with its samples.
std::vector<Frame> BayerFrames() {
    std::vector<Frame> out;
    for (const std::string& p : morvelin_test::FilesBelow(morvelin_test::SamplesDir())) {
        const std::string data = morvelin_test::ReadWholeFile(p);
        if (data.size() < 8) continue;
        const std::string head = data.substr(0, 4);
        if (head != std::string("II*\0", 4) && head != std::string("MM\0*", 4)) continue;
        Frame f;
        f.path = p;
        f.dng = dngtest::OpenDng(std::vector<uint8_t>(data.begin(), data.end()));
        if (f.dng->status != 0 || f.dng->node->GetPixelFormat() != 17) continue;
        const _QELZRECT r = f.dng->node->GetImageRect();
        f.width = r.right - r.left;
        f.height = r.bottom - r.top;
        int16_t st;
        f.samples = dngtest::ReadWords(*f.dng->node, nullptr, &st);
        if (st != 0) continue;
        out.push_back(std::move(f));
    }
    return out;
}

template <class T>
std::vector<T> ReadAll(QelEImageServer& node, int16_t* st) {
    const _QELZRECT r = node.GetImageRect();
    const int32_t w = r.right - r.left, h = r.bottom - r.top;
    std::vector<T> out(size_t(w) * size_t(h));
    *st = node.OpenSequentialRead(&r, nullptr);
    if (*st != 0) return out;
    for (int32_t y = 0; y < h && *st == 0; ++y) *st = node.GetLine(&out[size_t(y) * size_t(w)]);
    const int16_t c = node.CloseSequentialRead();
    if (*st == 0) *st = c;
    return out;
}

// 100 defects: the four corners, points on every edge and the rest inside, at least three
// pixels apart so that each is isolated.
QelZPixelDefects PlaceDefects(int32_t w, int32_t h, std::set<std::pair<int32_t, int32_t>>* placed) {
    std::vector<std::pair<int32_t, int32_t>> pts = {{0, 0}, {w - 1, 0}, {0, h - 1}, {w - 1, h - 1},
                                                    {w / 2, 0}, {w / 3, h - 1}, {0, h / 2}, {w - 1, h / 3}};
    std::mt19937 rng(1234);
    while (pts.size() < 100) {
        const int32_t x = int32_t(rng() % uint32_t(w)), y = int32_t(rng() % uint32_t(h));
        bool near = false;
        for (const auto& p : pts) near = near || (std::abs(p.first - x) < 3 && std::abs(p.second - y) < 3);
        if (!near) pts.push_back({x, y});
    }
    QelZPixelDefects map;
    EXPECT_EQ(map.BeginRegistration(w - 1, h - 1, 100), 0);
    for (const auto& p : pts) {
        EXPECT_EQ(map.SetDefectPoint(p.first, p.second), 0);
        placed->insert(p);
    }
    EXPECT_EQ(map.EndRegistration(), 0);
    return map;
}

TEST(DefectsSampleChain, MappedDefectsOnRealFramesFollowTheNeighbourRule) {
    MORVELIN_REQUIRE_SAMPLES();
    const std::vector<Frame> frames = BayerFrames();
    ASSERT_FALSE(frames.empty()) << "no Bayer DNG among the samples";
    for (const Frame& f : frames) {
        SCOPED_TRACE(f.path);
        std::set<std::pair<int32_t, int32_t>> placed;
        const QelZPixelDefects map = PlaceDefects(f.width, f.height, &placed);
        QelEISDevelopDefects node;
        ASSERT_EQ(node.SetPixelDefects(&map), 0);
        ASSERT_EQ(node.SetSrc(f.dng->node.get()), 0);
        int16_t st;
        const std::vector<uint16_t> out = ReadAll<uint16_t>(node, &st);
        ASSERT_EQ(st, 0);
        auto at = [&](int32_t x, int32_t y) { return f.samples[size_t(y) * size_t(f.width) + size_t(x)]; };
        int32_t bad = 0;
        for (int32_t y = 0; y < f.height; ++y)
            for (int32_t x = 0; x < f.width; ++x) {
                uint16_t want = at(x, y);
                if (placed.count({x, y})) {
                    uint32_t sum = 0, n = 0;
                    for (int32_t dy = -2; dy <= 2; dy += 2)
                        for (int32_t dx = -2; dx <= 2; dx += 2) {
                            const int32_t sx = x + dx, sy = y + dy;
                            if ((dx == 0 && dy == 0) || sx < 0 || sy < 0 || sx >= f.width || sy >= f.height) continue;
                            sum += at(sx, sy);
                            ++n;
                        }
                    want = uint16_t((sum + n / 2) / n);
                }
                if (out[size_t(y) * size_t(f.width) + size_t(x)] != want) ++bad;
            }
        EXPECT_EQ(bad, 0);
    }
}

// The chain's output with or without a stage thread in front of each computing node.
template <class Demosaic>
std::vector<_QELZPIXEL48> Chain(const Frame& f, const QelZPixelDefects* map, bool stages, int16_t* st) {
    QelEISThread t1, t2;
    QelEISDevelopDefects defects;
    Demosaic demosaic;
    QelEImageServer* end = f.dng->node.get();
    if (stages) {
        EXPECT_EQ(t1.SetSrc(end), 0);
        end = &t1;
    }
    if (map) {
        EXPECT_EQ(defects.SetPixelDefects(map), 0);
        defects.SetRemoveHotPixel(QelEISDevelopDefects::_REMOVE_LEVEL(12), 0.002, 0.98, 0.5);
        EXPECT_EQ(defects.SetSrc(end), 0);
        end = &defects;
        if (stages) {
            EXPECT_EQ(t2.SetSrc(end), 0);
            end = &t2;
        }
    }
    EXPECT_EQ(demosaic.SetSrc(end), 0);
    return ReadAll<_QELZPIXEL48>(demosaic, st);
}

bool Same(const std::vector<_QELZPIXEL48>& a, const std::vector<_QELZPIXEL48>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].b != b[i].b || a[i].g != b[i].g || a[i].r != b[i].r) return false;
    return true;
}

TEST(DefectsSampleChain, ChainsGiveTheSamePixelsWithStageThreads) {
    MORVELIN_REQUIRE_SAMPLES();
    const std::vector<Frame> frames = BayerFrames();
    ASSERT_FALSE(frames.empty()) << "no Bayer DNG among the samples";
    for (const Frame& f : frames) {
        SCOPED_TRACE(f.path);
        std::set<std::pair<int32_t, int32_t>> placed;
        const QelZPixelDefects map = PlaceDefects(f.width, f.height, &placed);
        int16_t s1, s2;
        const std::vector<_QELZPIXEL48> one = Chain<QelEISDevelopDemosaicBL>(f, &map, false, &s1);
        const std::vector<_QELZPIXEL48> staged = Chain<QelEISDevelopDemosaicBL>(f, &map, true, &s2);
        ASSERT_EQ(s1, 0);
        ASSERT_EQ(s2, 0);
        EXPECT_TRUE(Same(one, staged));
        const std::vector<_QELZPIXEL48> h1 = Chain<QelEISDevelopDemosaicHalfBL>(f, nullptr, false, &s1);
        const std::vector<_QELZPIXEL48> h2 = Chain<QelEISDevelopDemosaicHalfBL>(f, nullptr, true, &s2);
        ASSERT_EQ(s1, 0);
        ASSERT_EQ(s2, 0);
        EXPECT_EQ(h1.size(), size_t(f.width / 2) * size_t(f.height / 2));
        EXPECT_TRUE(Same(h1, h2));
    }
}

}  // namespace
