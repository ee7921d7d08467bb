// Pixel and rectangle access checked against a plain model image, an image four times the
// size of the real-memory pool paged through the swap file, and two threads working on
// different images of one section.
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "qelz/tccb/QelZTccb.h"
#include "qelz/tccb/QelZTccbGetPixel.h"
#include "qelz/tccb/QelZTccbSection.h"
#include "qelz/vm/QelZMemVirtualManager.h"
#include "TccbTestSupport.h"

namespace {

using tccbtest::StoreFixture;

// A plain image of w x h pixels at (x0, y0) with a default colour, mirroring every write.
class Model {
public:
    Model(int32_t x0, int32_t y0, int32_t w, int32_t h, int32_t ps, const unsigned char* def)
        : m_x0(x0), m_y0(y0), m_w(w), m_h(h), m_ps(ps), m_data(size_t(w) * size_t(h) * size_t(ps)) {
        for (size_t i = 0; i < m_data.size(); ++i) m_data[i] = def[i % size_t(ps)];
    }
    unsigned char* At(int32_t x, int32_t y) {
        return m_data.data() + (size_t(y - m_y0) * size_t(m_w) + size_t(x - m_x0)) * size_t(m_ps);
    }
    const std::vector<unsigned char>& Data() const { return m_data; }
    QelZRect Area() const { return QelZRect(m_x0, m_y0, m_x0 + m_w, m_y0 + m_h); }

private:
    int32_t m_x0, m_y0, m_w, m_h, m_ps;
    std::vector<unsigned char> m_data;
};

class PixelIO : public StoreFixture, public ::testing::WithParamInterface<int32_t> {};

// Random rectangles written from and read into buffers at random places, random single pixels
// and point lists, all mirrored in the model; at the end every pixel of the area agrees.
TEST_P(PixelIO, RandomAccessAgreesWithAPlainImage) {
    const int32_t ps = GetParam();
    std::vector<unsigned char> def(static_cast<size_t>(ps));
    for (int32_t i = 0; i < ps; ++i) def[size_t(i)] = uint8_t(0x40 + i);
    QelZTccb* image = NewImage(ps, def.data(), ps);
    ASSERT_NE(image, nullptr);
    Model model(-300, -200, 600, 400, ps, def.data());
    const QelZRect area = model.Area();
    std::mt19937 rng(ps);
    auto pick = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); };

    for (int round = 0; round < 60; ++round) {
        // A rectangle written from a buffer with margins (rows of the buffer are wider).
        const int32_t w = pick(1, 300), h = pick(1, 200);
        const int32_t x = pick(area.left, area.right - w), y = pick(area.top, area.bottom - h);
        const int32_t bw = w + pick(0, 9), bh = h + pick(0, 9);
        const int32_t bx = pick(0, bw - w), by = pick(0, bh - h);
        std::vector<unsigned char> buf = tccbtest::Pattern(0, 0, bw, bh, uint32_t(round), ps);
        ASSERT_EQ(image->SetPixel(QelZRect(x, y, x + w, y + h), QelZRect(bx, by, bx + w, by + h), buf.data(),
                                  QelZPoint(bw, bh)),
                  0);
        for (int32_t j = 0; j < h; ++j)
            std::memcpy(model.At(x, y + j), buf.data() + (size_t(by + j) * size_t(bw) + size_t(bx)) * size_t(ps),
                        size_t(w) * size_t(ps));
        // Single pixels and a point list.
        std::vector<_QELZPOINT> points;
        std::vector<unsigned char> values;
        for (int k = 0; k < 20; ++k) {
            const int32_t px = pick(area.left, area.right - 1), py = pick(area.top, area.bottom - 1);
            std::vector<unsigned char> v(static_cast<size_t>(ps));
            tccbtest::PixelAt(px, py, uint32_t(round + 1000), ps, v.data());
            if (k % 2) {
                ASSERT_EQ(image->SetPixel(px, py, v.data()), 0);
            } else {
                points.push_back({px, py});
                values.insert(values.end(), v.begin(), v.end());
            }
            // The point list writes in order: a later point wins, as in the model.
            std::memcpy(model.At(px, py), v.data(), size_t(ps));
        }
        ASSERT_EQ(image->SetPixel(points.data(), int32_t(points.size()), values.data()), 0);
        // A rectangle read back into a buffer at an offset agrees with the model.
        const int32_t rw = pick(1, 250), rh = pick(1, 150);
        const int32_t rx = pick(area.left, area.right - rw), ry = pick(area.top, area.bottom - rh);
        std::vector<unsigned char> out(size_t(rw + 3) * size_t(rh + 2) * size_t(ps), 0xEE);
        ASSERT_EQ(image->GetPixel(QelZRect(rx, ry, rx + rw, ry + rh), QelZRect(3, 2, rw + 3, rh + 2), out.data(),
                                  QelZPoint(rw + 3, rh + 2)),
                  0);
        for (int32_t j = 0; j < rh; ++j)
            ASSERT_EQ(std::memcmp(out.data() + (size_t(j + 2) * size_t(rw + 3) + 3) * size_t(ps), model.At(rx, ry + j),
                                  size_t(rw) * size_t(ps)),
                      0)
                << "round " << round << " row " << j;
        // The margin of the buffer is not touched.
        ASSERT_EQ(out[0], 0xEE);
    }
    std::vector<unsigned char> all(model.Data().size());
    ASSERT_EQ(image->GetPixel(area, QelZRect(0, 0, 600, 400), all.data(), QelZPoint(600, 400)), 0);
    EXPECT_EQ(all, model.Data());
    // Point-list reading agrees too.
    const _QELZPOINT some[] = {{-300, -200}, {299, 199}, {0, 0}, {-1, 5}};
    std::vector<unsigned char> got(4 * size_t(ps));
    ASSERT_EQ(image->GetPixel(some, 4, got.data()), 0);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(std::memcmp(got.data() + size_t(i) * size_t(ps), model.At(some[i].x, some[i].y), size_t(ps)), 0);
}

INSTANTIATE_TEST_SUITE_P(PixelSizes, PixelIO, ::testing::Values(4, 8));

TEST_F(StoreFixture, RectangleAccessClipsToTheBufferAndGrowsTheValidRectangle) {
    QelZTccb* image = NewImage();
    ASSERT_NE(image, nullptr);
    // A buffer rectangle reaching past the buffer's end: only what lies inside moves.
    std::vector<uint32_t> buf(10 * 10, 0x11111111u);
    ASSERT_EQ(image->SetPixel(QelZRect(0, 0, 20, 20), QelZRect(5, 5, 25, 25), buf.data(), QelZPoint(10, 10)), 0);
    uint32_t px;
    ASSERT_EQ(image->GetPixel(4, 4, &px), 0);
    EXPECT_EQ(px, 0x11111111u);
    ASSERT_EQ(image->GetPixel(5, 5, &px), 0);
    EXPECT_EQ(px, 0u);
    EXPECT_EQ(image->GetValidRect(), QelZRect(0, 0, 20, 20));
    // An empty image rectangle writes nothing and leaves the valid rectangle alone.
    ASSERT_EQ(image->SetPixel(QelZRect(50, 50, 40, 40), QelZRect(0, 0, -10, -10), buf.data(), QelZPoint(10, 10)), 0);
    EXPECT_EQ(image->GetValidRect(), QelZRect(0, 0, 20, 20));
}

// An image four times the size of the pool, written and read back bit for bit: blocks leave
// real memory for the swap file and come back.
TEST(TccbPaging, ImageFourTimesThePoolRoundTrips) {
    morvelin_test::TempDir dir;
    QelZTccbManager mgr;
    constexpr int32_t kPool = 8;
    ASSERT_EQ(mgr.Init(kPool * tccbtest::kBlockBytes, nullptr, 0, tccbtest::kBlockBytes), 0);
    const QelZFileSpecify spec(dir.file("x").c_str());
    QelZTccbSection* section = mgr.Create(4ull * tccbtest::kBlockBytes, "big", &spec, nullptr, 1ull << 30);
    ASSERT_NE(section, nullptr);
    // 32 blocks of 128 x 128 4-byte pixels, with a margin that is not block-aligned.
    QelZTccb* image = section->CreateTccb(4, nullptr, 0, -1, 0, nullptr, -1);
    ASSERT_NE(image, nullptr);
    const QelZRect area(-64, -64, 1024 - 64, 512 - 64);
    const int32_t w = area.right - area.left, h = area.bottom - area.top;
    ASSERT_GE(int64_t(w) * h * 4, 4ll * kPool * tccbtest::kBlockBytes);
    // Written a band of rows at a time, as a decoder would.
    for (int32_t y = area.top; y < area.bottom; y += 37) {
        const int32_t rows = std::min(37, area.bottom - y);
        auto band = tccbtest::Pattern(area.left, y, w, rows, 11, 4);
        ASSERT_EQ(image->SetPixel(QelZRect(area.left, y, area.right, y + rows), QelZRect(0, 0, w, rows), band.data(),
                                  QelZPoint(w, rows)),
                  0);
    }
    QelZMemVirtual* store = section->GetMemVirtual();
    EXPECT_LE(mgr.GetMemVirtualManager().GetPoolUseNum(), kPool);
    EXPECT_GE(store->GetAllocNum(), 4 * kPool);
    // Single pixels written after, some in blocks long gone to the swap file.
    for (int32_t i = 0; i < 200; ++i) {
        const int32_t x = area.left + (i * 97) % w, y = area.top + (i * 61) % h;
        unsigned char v[4];
        tccbtest::PixelAt(x, y, 12, 4, v);
        ASSERT_EQ(image->SetPixel(x, y, v), 0);
    }
    auto expected = tccbtest::Pattern(area.left, area.top, w, h, 11, 4);
    for (int32_t i = 0; i < 200; ++i) {
        const int32_t x = area.left + (i * 97) % w, y = area.top + (i * 61) % h;
        tccbtest::PixelAt(x, y, 12, 4, expected.data() + (size_t(y - area.top) * size_t(w) + size_t(x - area.left)) * 4);
    }
    std::vector<unsigned char> back(expected.size());
    ASSERT_EQ(image->GetPixel(area, QelZRect(0, 0, w, h), back.data(), QelZPoint(w, h)), 0);
    EXPECT_TRUE(back == expected);
    // The cursor reads the same, column by column (a block change at nearly every step).
    QelZTccbGetPixel cursor(image);
    size_t wrong = 0;
    for (int32_t x = area.left; x < area.right; x += 13)
        for (int32_t y = area.top; y < area.bottom; y += 3) {
            uint32_t v;
            ASSERT_EQ(cursor.GetPixel(x, y, &v), 0);
            wrong += std::memcmp(&v, expected.data() + (size_t(y - area.top) * size_t(w) + size_t(x - area.left)) * 4, 4) != 0;
        }
    cursor.Unlock();
    EXPECT_EQ(wrong, 0u);
}

// Two threads each write and read their own image of one section, while the small pool makes
// them page each other's blocks out. Every pixel comes back as written.
TEST(TccbThreads, TwoThreadsOnDifferentImagesOfOneSection) {
    morvelin_test::TempDir dir;
    QelZTccbManager mgr;
    ASSERT_EQ(mgr.Init(6 * tccbtest::kBlockBytes, nullptr, 0, tccbtest::kBlockBytes), 0);
    const QelZFileSpecify spec(dir.file("x").c_str());
    QelZTccbSection* section = mgr.Create(8ull * tccbtest::kBlockBytes, "mt", &spec, nullptr, 1ull << 30);
    ASSERT_NE(section, nullptr);
    QelZTccb* images[2] = {section->CreateTccb(4, nullptr, 0, -1, 0, nullptr, -1),
                           section->CreateTccb(4, nullptr, 0, -1, 0, nullptr, -1)};
    ASSERT_NE(images[0], nullptr);
    ASSERT_NE(images[1], nullptr);
    constexpr int32_t kSide = 512;  // 16 blocks each
    bool ok[2] = {false, false};
    auto work = [&](int t) {
        QelZTccb* image = images[t];
        const uint32_t seed = uint32_t(100 + t);
        bool good = true;
        for (int32_t y = 0; y < kSide && good; y += 64) {
            auto band = tccbtest::Pattern(0, y, kSide, 64, seed, 4);
            good = image->SetPixel(QelZRect(0, y, kSide, y + 64), QelZRect(0, 0, kSide, 64), band.data(),
                                   QelZPoint(kSide, 64)) == 0;
        }
        std::mt19937 rng(static_cast<uint32_t>(t));
        for (int i = 0; i < 3000 && good; ++i) {
            const int32_t x = int32_t(rng() % kSide), y = int32_t(rng() % kSide);
            unsigned char want[4], got[4];
            tccbtest::PixelAt(x, y, seed, 4, want);
            good = image->GetPixel(x, y, got) == 0 && std::memcmp(want, got, 4) == 0;
            // Rewriting the same value changes nothing.
            good = good && image->SetPixel(x, y, want) == 0;
        }
        std::vector<unsigned char> back(size_t(kSide) * kSide * 4);
        good = good && image->GetPixel(QelZRect(0, 0, kSide, kSide), QelZRect(0, 0, kSide, kSide), back.data(),
                                       QelZPoint(kSide, kSide)) == 0;
        good = good && back == tccbtest::Pattern(0, 0, kSide, kSide, seed, 4);
        ok[t] = good;
    };
    std::thread a(work, 0), b(work, 1);
    a.join();
    b.join();
    EXPECT_TRUE(ok[0]);
    EXPECT_TRUE(ok[1]);
    // The two images hold 16 blocks each of their own, and nothing else was made.
    EXPECT_EQ(section->GetMemVirtual()->GetAllocNum(), 2 * 16 + 2);
}

}  // namespace
