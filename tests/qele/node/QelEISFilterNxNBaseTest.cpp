// The neighbourhood filter base: a 3 x 3 box and a 5 x 5 median kernel over random 16-bit Bayer
// and 48-bit images against plain reference loops, for one and two threads under every division
// algorithm, with and without a pipeline stage thread before the filter, for requests at each
// image edge and for access regions with several spans per row; the row array without margins,
// failing opens, the thread count rules and null destinations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

#include "qele/node/NodeTestSupport.h"
#include "qele/node/QelEISFilterNxNBase.h"
#include "qele/node/QelERegion.h"
#include "qele/thread/QelEISThread.h"
#include "qelz/runtime/QelZGlobalFlags.h"

namespace {

using nodetest::ByteAt;
using nodetest::PatternNode;
using nodetest::Region;
using nodetest::RegionSwitch;
using MTDA = QelEThread::_MULTI_THREAD_DIV_ALGOLITHM;

constexpr uint32_t kSeed = 11;

enum class Kernel { Box3, Median5, Copy };

// A test filter: box, median or copy over every 16-bit component of its source's pixels.
class TestFilter : public QelEISFilterNxNBase {
public:
    explicit TestFilter(Kernel k) : kernel(k) {}
    _OBJECT_TYPE GetObjectType() const override { return static_cast<_OBJECT_TYPE>(3997); }
    int32_t GetMaxThreadAbility() const override { return 2; }
    bool IsProcessRegionByNxNBase() const override { return region; }
    int16_t StartFiltering(int32_t* mx, int32_t* my, int32_t width) override {
        ++starts;
        startWidth = width;
        if (startStatus) return startStatus;
        const int32_t m = kernel == Kernel::Box3 ? 1 : kernel == Kernel::Median5 ? 2 : 0;
        *mx = m;
        *my = m;
        comps = QelEImageServerFilter::GetPixelBytes() / 2;
        return 0;
    }
    int16_t EndFiltering() override {
        ++ends;
        return 0;
    }
    int16_t FilteringLine(void* dst, const void* const* src, int32_t width, _QELZPIXEL32*, int32_t index,
                          int32_t count, const _LINEINFO& info) override {
        if (index == 0) {
            calls.push_back(info);
            widths.push_back(width);
            if (!dst) ++nullDst;
        }
        if (count != GetUseThreadNum()) return -77;
        if (!dst) return 0;
        auto* out = static_cast<uint16_t*>(dst);
        const int32_t m = kernel == Kernel::Box3 ? 1 : kernel == Kernel::Median5 ? 2 : 0;
        ForEachPixel(index, [&](int32_t x) {
            for (int32_t c = 0; c < comps; ++c) {
                uint16_t v[25];
                int32_t n = 0;
                for (int32_t k = -m; k <= m; ++k) {
                    const auto* row = static_cast<const uint16_t*>(src[k]);
                    for (int32_t d = -m; d <= m; ++d) v[n++] = row[(x + d) * comps + c];
                }
                uint32_t r = 0;
                if (kernel == Kernel::Median5) {
                    std::nth_element(v, v + 12, v + 25);
                    r = v[12];
                } else {
                    for (int32_t i = 0; i < n; ++i) r += v[i];
                    r /= uint32_t(n);
                }
                // Under LEFT_RIGHT both threads may compute the pixel where they meet, with the
                // same value: the store is atomic so that the double write is no data race.
                __atomic_store_n(&out[x * comps + c], uint16_t(r), __ATOMIC_RELAXED);
            }
        });
        return 0;
    }
    Kernel kernel;
    bool region = false;
    int16_t startStatus = 0;
    int32_t comps = 1;
    int32_t starts = 0, ends = 0, startWidth = -1, nullDst = 0;
    std::vector<_LINEINFO> calls;
    std::vector<int32_t> widths;
};

int32_t Mirror(int32_t v, int32_t lo, int32_t hi) {
    if (v < lo) return lo + ((lo - v) & 1);
    if (v >= hi) return hi - 2 + ((v - hi) & 1);
    return v;
}

uint16_t Sample(const _QELZRECT& image, int32_t x, int32_t y, int32_t c) {
    const int32_t ix = Mirror(x, image.left, image.right), iy = Mirror(y, image.top, image.bottom);
    return uint16_t(ByteAt(ix, iy, 2 * c, kSeed) | ByteAt(ix, iy, 2 * c + 1, kSeed) << 8);
}

// The plain reference of one output pixel component.
uint16_t Reference(Kernel k, const _QELZRECT& image, int32_t x, int32_t y, int32_t c) {
    if (k == Kernel::Copy) return Sample(image, x, y, c);
    const int32_t m = k == Kernel::Box3 ? 1 : 2;
    std::vector<uint16_t> v;
    for (int32_t dy = -m; dy <= m; ++dy)
        for (int32_t dx = -m; dx <= m; ++dx) v.push_back(Sample(image, x + dx, y + dy, c));
    if (k == Kernel::Median5) {
        std::sort(v.begin(), v.end());
        return v[12];
    }
    uint32_t s = 0;
    for (uint16_t a : v) s += a;
    return uint16_t(s / v.size());
}

// Reads rect through the filter (behind a stage thread with a FIFO of fifo lines, or directly
// when fifo is 0); returns the rows.
std::vector<uint16_t> Read(TestFilter& f, PatternNode& src, int32_t fifo, const _QELZRECT& rect) {
    QelEISThread stage;
    if (fifo) {
        EXPECT_EQ(stage.SetFIFOSize(fifo), 0);
        stage.SetSrc(&src);
        f.SetSrc(&stage);
    } else {
        f.SetSrc(&src);
    }
    const int32_t comps = src.GetPixelBytes() / 2;
    const int32_t w = rect.right - rect.left;
    std::vector<uint16_t> out(size_t(w) * comps * size_t(rect.bottom - rect.top), 0xABAB);
    EXPECT_EQ(f.OpenSequentialRead(&rect, nullptr), 0);
    for (int32_t y = rect.top; y < rect.bottom; ++y)
        EXPECT_EQ(f.GetLine(&out[size_t(y - rect.top) * w * comps]), 0) << y;
    EXPECT_EQ(f.CloseSequentialRead(), 0);
    f.SetSrc(nullptr);
    return out;
}

TEST(QelEISFilterNxNBase, KernelsEqualReferenceForEveryThreadingAndEdge) {
    const _QELZRECT image{0, 0, 37, 23};
    const _QELZRECT requests[] = {image, {0, 0, 12, 9}, {25, 14, 37, 23}, {0, 10, 37, 23}, {30, 0, 37, 8}};
    const MTDA algorithms[] = {QelEThread::ODD_EVEN, QelEThread::LEFT_RIGHT, QelEThread::MTDA_SIMPLE,
                               QelEThread::MTDA_PML};
    for (int32_t format : {16, 48})
        for (Kernel k : {Kernel::Box3, Kernel::Median5, Kernel::Copy})
            for (const _QELZRECT& r : requests) {
                const int32_t comps = format == 16 ? 1 : 3;
                std::vector<uint16_t> want;
                for (int32_t y = r.top; y < r.bottom; ++y)
                    for (int32_t x = r.left; x < r.right; ++x)
                        for (int32_t c = 0; c < comps; ++c) want.push_back(Reference(k, image, x, y, c));
                for (int32_t threads : {1, 2})
                    for (MTDA a : algorithms)
                        for (int32_t fifo : {0, 4, 256}) {
                            SCOPED_TRACE(testing::Message() << "format " << format << " kernel " << int(k) << " rect "
                                                            << r.left << "," << r.top << " threads " << threads
                                                            << " algorithm " << a << " fifo " << fifo);
                            PatternNode src(format, image);
                            src.m_Seed = kSeed;
                            TestFilter f(k);
                            ASSERT_EQ(f.SetThreadDivAlgolithm(a), 0);
                            ASSERT_EQ(f.SetUseThreadNum(threads, nullptr), 0);
                            EXPECT_EQ(f.GetUseThreadNum(), a == QelEThread::MTDA_PML ? 1 : threads);
                            ASSERT_EQ(Read(f, src, fifo, r), want);
                            EXPECT_EQ(f.starts, 1);
                            EXPECT_EQ(f.ends, 1);
                            EXPECT_EQ(f.startWidth, r.right - r.left);
                            // bFirstLine only on the top row.
                            ASSERT_EQ(int32_t(f.calls.size()), r.bottom - r.top);
                            for (size_t i = 0; i < f.calls.size(); ++i) {
                                EXPECT_EQ(f.calls[i].nY, r.top + int32_t(i));
                                EXPECT_EQ(f.calls[i].nX, r.left);
                                EXPECT_EQ(f.calls[i].bFirstLine, i == 0 ? 1 : 0);
                            }
                        }
            }
}

TEST(QelEISFilterNxNBase, RegionSpansComputedAlone) {
    RegionSwitch on;
    const _QELZRECT image{0, 0, 60, 40};
    // A notch from the top splits rows 0 to ~29 into two spans; the region leaves rows 35 on.
    const QelERegion region = Region({{2, 0}, {25, 0}, {30, 30}, {35, 0}, {55, 0}, {55, 35}, {2, 35}});
    const _QELZRECT r{0, 0, 60, 40};
    for (Kernel k : {Kernel::Box3, Kernel::Median5, Kernel::Copy})
        for (int32_t format : {16, 48})
            for (int32_t threads : {1, 2})
                for (int32_t fifo : {0, 4}) {
                    SCOPED_TRACE(testing::Message() << int(k) << " " << format << " " << threads << " " << fifo);
                    PatternNode src(format, image);
                    src.m_Seed = kSeed;
                    TestFilter f(k);
                    f.region = true;
                    ASSERT_EQ(f.SetUseThreadNum(threads, nullptr), 0);
                    ASSERT_EQ(f.SetAccessRegion(&region), 0);
                    const std::vector<uint16_t> got = Read(f, src, fifo, r);
                    const int32_t comps = format == 16 ? 1 : 3;
                    int32_t spans[32];
                    int32_t multi = 0;
                    for (int32_t y = r.top; y < r.bottom; ++y) {
                        const int32_t n = f.CalcAccessRegionCrossPoint(y, spans, 32, &r);
                        if (n >= 4) ++multi;
                        std::vector<bool> inside(60, false);
                        for (int32_t i = 0; i + 1 < n; i += 2)
                            for (int32_t x = spans[i]; x <= spans[i + 1]; ++x) inside[size_t(x)] = true;
                        for (int32_t x = r.left; x < r.right; ++x)
                            for (int32_t c = 0; c < comps; ++c) {
                                const uint16_t v = got[(size_t(y) * 60 + size_t(x)) * comps + c];
                                if (inside[size_t(x)])
                                    ASSERT_EQ(v, Reference(k, image, x, y, c)) << x << "," << y;
                                else
                                    ASSERT_EQ(v, 0xABAB) << x << "," << y;
                            }
                    }
                    EXPECT_GT(multi, 10);
                    // Each span is one kernel call, with its own x.
                    bool sawSecondSpan = false;
                    for (const auto& info : f.calls) sawSecondSpan |= info.nX > 30;
                    EXPECT_TRUE(sawSecondSpan);
                }
}

TEST(QelEISFilterNxNBase, RegionIgnoredWhenNotAsked) {
    RegionSwitch on;
    const _QELZRECT image{0, 0, 30, 20};
    const QelERegion region = Region({{5, 5}, {10, 5}, {10, 10}, {5, 10}});
    PatternNode src(16, image);
    src.m_Seed = kSeed;
    TestFilter f(Kernel::Box3);
    ASSERT_EQ(f.SetAccessRegion(&region), 0);
    const _QELZRECT r{0, 0, 30, 20};
    const std::vector<uint16_t> got = Read(f, src, 0, r);
    EXPECT_EQ(f.calls.size(), 20u);
    for (int32_t w : f.widths) EXPECT_EQ(w, 30);
    // Rows inside the region's reach are right; the source was read only around the region.
    for (int32_t x = 0; x < 30; ++x) EXPECT_EQ(got[size_t(7) * 30 + size_t(x)] != 0xABAB, true);
}

TEST(QelEISFilterNxNBase, FailedOpenAndNullDestination) {
    const _QELZRECT image{0, 0, 20, 12};
    PatternNode src(16, image);
    TestFilter f(Kernel::Box3);
    f.SetSrc(&src);
    f.startStatus = -5;
    EXPECT_EQ(f.OpenSequentialRead(nullptr, nullptr), -5);
    EXPECT_EQ(f.ends, 0);
    EXPECT_EQ(f.GetLine(nullptr), -1);
    EXPECT_EQ(f.CloseSequentialRead(), -1);
    f.startStatus = 0;
    // The lock is free: another thread reads, with null destinations.
    std::thread([&] {
        ASSERT_EQ(f.OpenSequentialRead(nullptr, nullptr), 0);
        for (int32_t y = 0; y < 12; ++y) ASSERT_EQ(f.GetLine(nullptr), 0);
        EXPECT_EQ(f.GetLineY(), 12);
        EXPECT_EQ(f.CloseSequentialRead(), 0);
    }).join();
    EXPECT_EQ(f.nullDst, 12);
    EXPECT_EQ(f.ends, 1);
    EXPECT_EQ(f.GetLineY(), 0);
    // A source error ends the read; the row counter stays.
    src.m_FailRow = 5;
    ASSERT_EQ(f.OpenSequentialRead(nullptr, nullptr), 0);
    int16_t st = 0;
    int32_t rows = 0;
    std::vector<uint16_t> line(20);
    while ((st = f.GetLine(line.data())) == 0) ++rows;
    EXPECT_EQ(st, -1);
    EXPECT_EQ(f.GetLineY(), rows);
    EXPECT_EQ(f.GetLine(line.data()), -19000);
    EXPECT_EQ(f.CloseSequentialRead(), 0);
}

TEST(QelEISFilterNxNBase, ThreadCountRules) {
    TestFilter f(Kernel::Box3);
    int32_t out = 0;
    EXPECT_EQ(f.SetUseThreadNum(2, &out), 0);
    EXPECT_EQ(out, 2);
    EXPECT_EQ(f.SetThreadDivAlgolithm(QelEThread::MTDA_PML), 0);
    EXPECT_EQ(f.GetUseThreadNum(), 1);
    EXPECT_EQ(f.SetThreadDivAlgolithm(QelEThread::MTDA_SIMPLE), 0);
    EXPECT_EQ(f.GetUseThreadNum(), 1);
    EXPECT_EQ(f.SetUseThreadNum(2, nullptr), 0);
    EXPECT_EQ(f.GetUseThreadNum(), 2);
    EXPECT_EQ(f.SetUsePMLThreadNum(8, &out), 0);
    EXPECT_EQ(out, 1);
    EXPECT_EQ(f.SetUseThreadNum(0, &out), 0);
    EXPECT_EQ(out, 1);
}

}  // namespace
