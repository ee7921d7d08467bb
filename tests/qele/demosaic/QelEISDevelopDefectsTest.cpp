// The defect and hot-pixel node: the clamp of the documented cases (ranks, strength, dead
// pixels), the settings and limits, hot and dead pixels found in a Bayer frame in every phase,
// mapped defects on Bayer frames (corners and edges included) against the neighbour rule and on
// RGB48 frames (the 3 x 3 mean, the widened search inside the line window), the source's map,
// skipped lines, refused formats and the cache key.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "qele/demosaic/DemosaicTestSupport.h"
#include "qele/demosaic/QelEISDevelopDefects.h"
#include "qele/node/QelEImageInfo.h"
#include "qele/raw/QelEISInputBayerBase.h"
#include "qele/raw/QelERawInfo.h"
#include "qelz/tccb/QelE.h"

namespace {

using demosaictest::BayerMemoryNode;
using Level = QelEISDevelopDefects::_REMOVE_LEVEL;

// An RGB48 image served from memory.
class Rgb48Node : public QelEImageServer {
public:
    Rgb48Node(int32_t w, int32_t h) : m_W(w), m_H(h), m_Px(size_t(w) * size_t(h)) {}
    _QELZPIXEL48& At(int32_t x, int32_t y) { return m_Px[size_t(y) * size_t(m_W) + size_t(x)]; }
    _OBJECT_TYPE GetObjectType() const override { return 6011; }
    _QELZRECT GetImageRect() const override { return _QELZRECT{0, 0, m_W, m_H}; }
    _PIXEL_FORMAT GetPixelFormat() const override { return 48; }
    int32_t GetPixelBits() const override { return 48; }
    int32_t GetPixelBytes() const override { return 6; }
    _QELZPIXEL64 GetPixelMinValue() const override { return _QELZPIXEL64{0, 0, 0, 0}; }
    _QELZPIXEL64 GetPixelMaxValue() const override { return _QELZPIXEL64{65535, 65535, 65535, 65535}; }
    int16_t OpenSequentialRead(const _QELZRECT* rect, QelZProgress*) override {
        m_R = CalcDefaultRect(rect, 1);
        m_Y = m_R.top;
        return m_R.right > m_R.left && m_R.bottom > m_R.top ? 0 : -1;
    }
    int16_t GetLine(void* b) override {
        if (m_Y >= m_R.bottom) return -1;
        if (b) std::memcpy(b, &At(m_R.left, m_Y), size_t(m_R.right - m_R.left) * 6);
        ++m_Y;
        return 0;
    }
    int16_t CloseSequentialRead() override { return 0; }
    int32_t m_W, m_H;
    std::vector<_QELZPIXEL48> m_Px;
    _QELZRECT m_R{0, 0, 0, 0};
    int32_t m_Y = 0;
};

QelZPixelDefects Map(int32_t w, int32_t h, const std::vector<std::pair<int32_t, int32_t>>& points) {
    QelZPixelDefects m;
    EXPECT_EQ(m.BeginRegistration(w - 1, h - 1, int32_t(points.size()) + 1), 0);
    for (const auto& p : points) EXPECT_EQ(m.SetDefectPoint(p.first, p.second), 0);
    EXPECT_EQ(m.EndRegistration(), 0);
    return m;
}

template <class T>
std::vector<T> ReadAll(QelEImageServer& node, int32_t w, int32_t h, int16_t* st) {
    std::vector<T> out(size_t(w) * size_t(h));
    *st = node.OpenSequentialRead(nullptr, nullptr);
    if (*st != 0) return out;
    for (int32_t y = 0; y < h && *st == 0; ++y) *st = node.GetLine(&out[size_t(y) * size_t(w)]);
    const int16_t c = node.CloseSequentialRead();
    if (*st == 0) *st = c;
    return out;
}

TEST(QelEISDevelopDefects, ClampCases) {
    struct Case {
        int32_t n[8];
        uint16_t v;
        int32_t rank, strength256;
        uint16_t out;
        int16_t status;
    } cases[] = {
        {{100, 101, 102, 103, 104, 105, 106, 107}, 4000, 1, 0, 107, 0},
        {{100, 101, 102, 103, 104, 105, 106, 107}, 4000, 1, 128, 110, 0},  // t = 7 x 128 / 256 = 3
        {{100, 100, 100, 100, 100, 100, 100, 4000}, 4000, 2, 0, 100, 0},
        {{107, 106, 105, 104, 103, 102, 101, 100}, 0, 1, 0, 100, 0},        // a dead pixel is raised
        {{107, 106, 105, 104, 103, 102, 101, 100}, 0, 1, 128, 97, 0},
        {{100, 101, 102, 103, 104, 105, 106, 107}, 0, 3, 0, 102, 0},        // rank 3: 102 to 105
        {{100, 101, 102, 103, 104, 105, 106, 107}, 106, 3, 0, 105, 0},
        {{100, 101, 102, 103, 104, 105, 106, 107}, 104, 3, 0, 104, 1},      // inside: unchanged
        {{0, 0, 0, 0, 65535, 65535, 65535, 65535}, 65535, 1, 32767, 65535, 1},
        {{10, 10, 10, 10, 20, 20, 20, 20}, 65535, 1, 32767, 1299, 0},       // t = 10 x 32767 / 256
        {{60000, 60000, 60000, 60000, 65000, 65000, 65000, 65000}, 0, 1, 32767, 0, 1},
    };
    for (const Case& c : cases) {
        uint16_t v = c.v;
        EXPECT_EQ(QelEISDevelopDefects::RemoveHotPixelRank(&v, c.n, c.rank, c.strength256), c.status) << c.v;
        EXPECT_EQ(v, c.out) << c.v << " rank " << c.rank;
    }
    uint16_t v = 4000;
    const int32_t n[8] = {100, 100, 100, 100, 100, 100, 100, 4000};
    EXPECT_EQ(QelEISDevelopDefects::RemoveHotPixel2(&v, n, 0), 0);
    EXPECT_EQ(v, 100);
}

TEST(QelEISDevelopDefects, SettingsAndLimits) {
    QelEISDevelopDefects node;
    EXPECT_EQ(node.GetObjectType(), 4010);
    EXPECT_EQ(node.GetStrength256(), 128);
    struct S {
        double s;
        int32_t out;
    } strengths[] = {{0.5, 128}, {1.0, 256}, {200.0, 32767}, {-1.0, 0}, {1e300, 32767}, {-1e300, 0}, {NAN, 0}};
    for (const S& s : strengths) {
        EXPECT_EQ(node.SetRemoveHotPixel(Level(11), 0.1, 0.9, s.s), 0);
        EXPECT_EQ(node.GetStrength256(), s.out) << s.s;
    }
    // Both ratios negative switch removal off.
    node.SetRemoveHotPixel(Level(22), -1, -0.5, 0.5);
    EXPECT_EQ(node.GetRemoveLevel(), 0);

    BayerMemoryNode src(16, 16, 0, 4095);
    ASSERT_EQ(node.SetSrc(&src), 0);
    node.SetRemoveHotPixel(Level(11), -1, 0.5, 0);
    ASSERT_EQ(node.OpenSequentialRead(nullptr, nullptr), 0);
    EXPECT_EQ(node.GetLowLimit(), -1);
    EXPECT_EQ(node.GetHighLimit(), 2048);  // floor(0.5 x 4095 + 0.5)
    EXPECT_EQ(node.CloseSequentialRead(), 0);
    node.SetRemoveHotPixel(Level(11), 0.25, -1, 0);
    ASSERT_EQ(node.OpenSequentialRead(nullptr, nullptr), 0);
    EXPECT_EQ(node.GetLowLimit(), 1024);
    EXPECT_EQ(node.GetHighLimit(), 2147483647);
    EXPECT_EQ(node.CloseSequentialRead(), 0);

    // A source of another format is refused, and the node can be opened again afterwards.
    src.m_Format = 24;
    EXPECT_EQ(node.OpenSequentialRead(nullptr, nullptr), -1);
    src.m_Format = 17;
    EXPECT_EQ(node.OpenSequentialRead(nullptr, nullptr), 0);
    EXPECT_EQ(node.CloseSequentialRead(), 0);
    // A level outside the table makes the line pass fail.
    node.SetRemoveHotPixel(Level(13), 0.1, 0.9, 0);
    uint16_t line[4] = {0, 0, 0, 0};
    const uint16_t* rows[5] = {line, line, line, line, line};
    EXPECT_EQ(node.RemoveHotPixelLine(line, rows + 2, 0, 1, 0), -1);
}

// The eight same-colour neighbours of (x, y) in a Bayer frame of address a.
std::vector<int32_t> Neighbours(BayerMemoryNode& f, int32_t a, int32_t x, int32_t y) {
    const int32_t code = a ^ ((x & 1) | ((y & 1) << 1));
    static const int32_t g[8][2] = {{0, -2}, {-1, -1}, {1, -1}, {-2, 0}, {2, 0}, {-1, 1}, {1, 1}, {0, 2}};
    static const int32_t rb[8][2] = {{-2, -2}, {0, -2}, {2, -2}, {-2, 0}, {2, 0}, {-2, 2}, {0, 2}, {2, 2}};
    const int32_t(*o)[2] = (code == 1 || code == 2) ? g : rb;
    std::vector<int32_t> n;
    for (int i = 0; i < 8; ++i) n.push_back(f.At(x + o[i][0], y + o[i][1]));
    return n;
}

TEST(QelEISDevelopDefects, HotAndDeadPixelsInEveryPhase) {
    const int32_t W = 24, H = 20;
    for (int32_t a = 0; a < 4; ++a) {
        for (int32_t level : {11, 12, 22, 23, 33}) {
            SCOPED_TRACE("address " + std::to_string(a) + " level " + std::to_string(level));
            BayerMemoryNode src(W, H, a, 4095);
            std::mt19937 rng(uint32_t(a * 100 + level));
            for (uint16_t& v : src.Pixels()) v = uint16_t(1000 + rng() % 200);
            // Hot and dead pixels on every colour, away from the edges.
            const int32_t spots[][3] = {{6, 6, 4000}, {7, 6, 4095}, {6, 7, 3900}, {7, 7, 0},
                                        {12, 10, 5}, {13, 11, 4050}, {10, 12, 2048}, {15, 13, 40}};
            for (const auto& s : spots) src.At(s[0], s[1]) = uint16_t(s[2]);
            QelEISDevelopDefects node;
            ASSERT_EQ(node.SetSrc(&src), 0);
            node.SetRemoveHotPixel(Level(level), 0.01, 0.5, 0.5);  // limits 41 and 2048
            int16_t st;
            const std::vector<uint16_t> out = ReadAll<uint16_t>(node, W, H, &st);
            ASSERT_EQ(st, 0);
            int32_t bad = 0, clamped = 0;
            for (int32_t y = 0; y < H; ++y)
                for (int32_t x = 0; x < W; ++x) {
                    const int32_t v = src.At(x, y);
                    uint16_t want = uint16_t(v);
                    if (v <= 41 || v >= 2048) {
                        const std::vector<int32_t> n = Neighbours(src, a, x, y);
                        const int32_t code = a ^ ((x & 1) | ((y & 1) << 1));
                        const int32_t rank = (code == 1 || code == 2) ? level % 10 : level / 10;
                        if (QelEISDevelopDefects::RemoveHotPixelRank(&want, n.data(), rank, 128) == 0) ++clamped;
                    }
                    if (out[size_t(y) * W + size_t(x)] != want) ++bad;
                }
            EXPECT_EQ(bad, 0);
            EXPECT_GE(clamped, 4);
        }
    }
}

// The neighbour rule for an isolated defect: the mean, rounded to nearest, of the same-colour
// sites two pixels away (straight and diagonal) that lie inside the image.
uint16_t NeighbourRule(BayerMemoryNode& f, int32_t x, int32_t y) {
    uint32_t sum = 0, n = 0;
    for (int32_t dy = -2; dy <= 2; dy += 2)
        for (int32_t dx = -2; dx <= 2; dx += 2) {
            if ((dx == 0 && dy == 0) || x + dx < 0 || y + dy < 0 || x + dx >= f.m_Width || y + dy >= f.m_Height) continue;
            sum += f.At(x + dx, y + dy);
            ++n;
        }
    return uint16_t((sum + n / 2) / n);
}

TEST(QelEISDevelopDefects, MappedDefectsOnBayerFramesIncludingEdges) {
    const int32_t W = 31, H = 22;
    BayerMemoryNode src(W, H, 1, 16383);
    std::mt19937 rng(11);
    for (uint16_t& v : src.Pixels()) v = uint16_t(rng() % 16384);
    const std::vector<std::pair<int32_t, int32_t>> points = {
        {0, 0}, {W - 1, 0}, {0, H - 1}, {W - 1, H - 1}, {15, 0}, {0, 10}, {W - 1, 11}, {16, H - 1}, {9, 9}, {20, 14}};
    const QelZPixelDefects map = Map(W, H, points);
    QelEISDevelopDefects node;
    ASSERT_EQ(node.SetPixelDefects(&map), 0);
    EXPECT_EQ(node.GetAutoDefectsBySrc(), 0);
    ASSERT_EQ(node.SetSrc(&src), 0);
    EXPECT_EQ(node.GetPixelDefects().GetCount(), int32_t(points.size()));  // not replaced by the source's
    int16_t st;
    const std::vector<uint16_t> out = ReadAll<uint16_t>(node, W, H, &st);
    ASSERT_EQ(st, 0);
    int32_t bad = 0;
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) {
            const bool defect = map.IsDefectPixel(x, y) != 0;
            const uint16_t want = defect ? NeighbourRule(src, x, y) : src.At(x, y);
            if (out[size_t(y) * W + size_t(x)] != want) {
                ++bad;
                ADD_FAILURE() << x << "," << y << " got " << out[size_t(y) * W + size_t(x)] << " want " << want;
            }
        }
    EXPECT_EQ(bad, 0);

    // A sub-rectangle read and skipped lines: the rows after a skipped one are still right.
    const _QELZRECT r{1, 1, 20, 15};
    ASSERT_EQ(node.OpenSequentialRead(&r, nullptr), 0);
    std::vector<uint16_t> line(19);
    for (int32_t y = 1; y < 15; ++y) {
        ASSERT_EQ(node.GetLine(y == 3 ? nullptr : line.data()), 0);
        if (y == 9) {
            EXPECT_EQ(line[8], NeighbourRule(src, 9, 9));
        }
    }
    EXPECT_EQ(node.CloseSequentialRead(), 0);
}

TEST(QelEISDevelopDefects, MappedDefectsOnRgb48Rows) {
    Rgb48Node src(20, 16);
    std::mt19937 rng(2);
    for (auto& p : src.m_Px) p = _QELZPIXEL48{uint16_t(rng() % 60000), uint16_t(rng() % 60000), uint16_t(rng() % 60000)};
    std::vector<std::pair<int32_t, int32_t>> points = {{4, 4}};
    for (int32_t y = 9; y <= 11; ++y)
        for (int32_t x = 10; x <= 12; ++x) points.push_back({x, y});
    QelEISDevelopDefects node;
    const QelZPixelDefects map = Map(20, 16, points);
    ASSERT_EQ(node.SetPixelDefects(&map), 0);
    ASSERT_EQ(node.SetSrc(&src), 0);
    int16_t st;
    const std::vector<_QELZPIXEL48> out = ReadAll<_QELZPIXEL48>(node, 20, 16, &st);
    ASSERT_EQ(st, 0);
    auto mean = [&](const std::vector<std::pair<int32_t, int32_t>>& at) {
        uint32_t s[3] = {0, 0, 0};
        for (const auto& p : at) {
            s[0] += src.At(p.first, p.second).b;
            s[1] += src.At(p.first, p.second).g;
            s[2] += src.At(p.first, p.second).r;
        }
        const uint32_t n = uint32_t(at.size());
        return _QELZPIXEL48{uint16_t(s[0] / n), uint16_t(s[1] / n), uint16_t(s[2] / n)};
    };
    auto eq = [](const _QELZPIXEL48& a, const _QELZPIXEL48& b) { return a.b == b.b && a.g == b.g && a.r == b.r; };
    // All eight 3 x 3 neighbours good: their mean.
    EXPECT_TRUE(eq(out[4 * 20 + 4], mean({{3, 3}, {4, 3}, {5, 3}, {3, 4}, {5, 4}, {3, 5}, {4, 5}, {5, 5}})));
    // The centre of a 3 x 3 cluster: distance 2 along the row, then its neighbours above and below.
    EXPECT_TRUE(eq(out[10 * 20 + 11], mean({{13, 10}, {9, 10}, {13, 9}, {13, 11}, {9, 9}, {9, 11}})));
    // A cluster corner: the five good 3 x 3 neighbours.
    EXPECT_TRUE(eq(out[9 * 20 + 10], mean({{9, 8}, {10, 8}, {11, 8}, {9, 9}, {9, 10}})));
    // Every other pixel unchanged.
    int32_t bad = 0;
    for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 20; ++x)
            if (!map.IsDefectPixel(x, y) && !eq(out[size_t(y) * 20 + size_t(x)], src.At(x, y))) ++bad;
    EXPECT_EQ(bad, 0);

    // A read one pixel wide: the search does not widen, so the centre of a 3 x 3 cluster keeps
    // its value (a wider read takes the pixels two columns away).
    Rgb48Node narrow(6, 5);
    for (int32_t y = 0; y < 5; ++y)
        for (int32_t x = 0; x < 6; ++x) narrow.At(x, y) = _QELZPIXEL48{uint16_t(10 * x * x + y), 0, 0};
    std::vector<std::pair<int32_t, int32_t>> cluster;
    for (int32_t y = 1; y <= 3; ++y)
        for (int32_t x = 1; x <= 3; ++x) cluster.push_back({x, y});
    const QelZPixelDefects m1 = Map(6, 5, cluster);
    QelEISDevelopDefects n1;
    ASSERT_EQ(n1.SetPixelDefects(&m1), 0);
    ASSERT_EQ(n1.SetSrc(&narrow), 0);
    for (int32_t w : {1, 4}) {
        const _QELZRECT r{2, 0, 2 + w, 5};
        ASSERT_EQ(n1.OpenSequentialRead(&r, nullptr), 0);
        _QELZPIXEL48 line[5];
        for (int32_t y = 0; y < 5; ++y) {
            ASSERT_EQ(n1.GetLine(line), 0);
            if (y == 2) {
                // Width 4: columns 0 and 4 of rows 1 to 3 join at distance 2 (the window reaches
                // two columns left of the read): (1 + 2 + 3 + 161 + 162 + 163) / 6.
                EXPECT_EQ(line[0].b, w == 1 ? 42 : 82) << w;
            }
        }
        EXPECT_EQ(n1.CloseSequentialRead(), 0);
    }
}

// The widened search on a defect near the end of a wide run of defects reads nothing outside the
// line window (the address sanitizer sees any overrun).
TEST(QelEISDevelopDefects, Rgb48SearchStaysInsideTheWindow) {
    Rgb48Node src(12, 3);
    for (auto& p : src.m_Px) p = _QELZPIXEL48{500, 500, 500};
    std::vector<std::pair<int32_t, int32_t>> points;
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 11; ++x) points.push_back({x, y});
    const QelZPixelDefects map = Map(12, 3, points);
    QelEISDevelopDefects node;
    ASSERT_EQ(node.SetPixelDefects(&map), 0);
    ASSERT_EQ(node.SetSrc(&src), 0);
    const _QELZRECT r{0, 0, 4, 3};  // the good column 11 lies far outside this window
    ASSERT_EQ(node.OpenSequentialRead(&r, nullptr), 0);
    _QELZPIXEL48 line[4];
    for (int32_t y = 0; y < 3; ++y) ASSERT_EQ(node.GetLine(line), 0);
    EXPECT_EQ(node.CloseSequentialRead(), 0);
}

TEST(QelEISDevelopDefects, SourceMapAndCacheKey) {
    QelE::SetImageInfoPrototype(nullptr);
    BayerMemoryNode src(32, 32, 0, 4095);
    QelERawInfo raw;
    raw.m_bValidPixelDefects = true;
    raw.m_PixelDefects = Map(32, 32, {{3, 3}, {20, 7}});
    ASSERT_NE(src.GetImageInfoPtr(), nullptr);
    ASSERT_EQ(QelEISInputBayerBase::SetRawInfo(src.GetImageInfoPtr(), raw), 0);
    QelEISDevelopDefects node;
    ASSERT_EQ(node.SetSrc(&src), 0);
    EXPECT_EQ(node.GetPixelDefects().GetCount(), 2);
    EXPECT_EQ(node.GetAutoDefectsBySrc(), 1);
    // The switch off: no map.
    raw.m_bValidPixelDefects = false;
    ASSERT_EQ(QelEISInputBayerBase::SetRawInfo(src.GetImageInfoPtr(), raw), 0);
    ASSERT_EQ(node.SetSrc(&src), 0);
    EXPECT_EQ(node.GetPixelDefects().GetCount(), 0);

    QelZCacheManKey base;
    base.Append32(99);
    ASSERT_EQ(src.SetCacheManKey(&base), 0);
    auto keyOf = [&](QelEISDevelopDefects& n) {
        QelZCacheManKey k;
        EXPECT_EQ(n.GetCacheManKey(&k, nullptr, nullptr), 0);
        return std::make_pair(k.m_KeyA.m_nValue, k.m_KeyB.m_nValue);
    };
    const QelZPixelDefects m2 = Map(32, 32, {{3, 3}, {20, 7}});
    const QelZPixelDefects m3 = Map(32, 32, {{3, 3}, {20, 7}, {9, 9}});
    node.SetPixelDefects(&m2);
    node.SetRemoveHotPixel(Level(11), 0.01, 0.9, 0.5);
    const auto k0 = keyOf(node);
    node.SetPixelDefects(&m2);
    node.SetRemoveHotPixel(Level(11), 0.01, 0.9, 0.5);
    EXPECT_EQ(keyOf(node), k0);  // the same settings: the same key
    node.SetPixelDefects(&m3);
    EXPECT_NE(keyOf(node), k0);  // one defect more
    node.SetPixelDefects(&m2);
    EXPECT_EQ(keyOf(node), k0);
    node.SetRemoveHotPixel(Level(22), 0.01, 0.9, 0.5);
    EXPECT_NE(keyOf(node), k0);  // another level
    node.SetRemoveHotPixel(Level(11), 0.01, 0.8, 0.5);
    EXPECT_NE(keyOf(node), k0);  // another limit
    node.SetRemoveHotPixel(Level(11), 0.01, 0.9, 1.0);
    EXPECT_NE(keyOf(node), k0);  // another strength
    node.SetRemoveHotPixel(Level(11), 0.01, 0.9, 0.5);
    EXPECT_EQ(keyOf(node), k0);
    // The region grows by 2 on every side under a region key that is not empty.
    class Keyed : public BayerMemoryNode {
    public:
        using BayerMemoryNode::BayerMemoryNode;
        int16_t GetCacheManKey(QelZCacheManKey* key, QelZCacheManKey*, QelZRect*) const override {
            key->Append32(5);
            return 0;
        }
    } keyed(32, 32, 0);
    ASSERT_EQ(node.SetSrc(&keyed), 0);
    QelZCacheManKey k, rk;
    rk.Append32(1);
    QelZRect region(10, 10, 20, 20);
    ASSERT_EQ(node.GetCacheManKey(&k, &rk, &region), 0);
    EXPECT_EQ(region.left, 8);
    EXPECT_EQ(region.bottom, 22);
    QelE::SetImageInfoPrototype(nullptr);
}

}  // namespace
