// The demosaic engine with a test kernel whose output depends on every window pixel and on the
// colour address: identical pixels on one and two filter threads and in the multi-line mode
// under services of 2, 3 and 8 threads (with jobs finishing out of order), access regions with
// several spans, the colour phase of odd edges, cancel, failures, early closes, the thread
// settings and the learned demosaic node over a test double of its develop part.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "qele/demosaic/DemosaicTestSupport.h"
#include "qele/demosaic/QelEISDevelopDemosaicBase.h"
#include "qele/demosaic/QelEISDevelopDemosaicBL.h"
#include "qele/demosaic/QelEISDevelopDemosaicMV20.h"
#include "qele/node/NodeTestSupport.h"
#include "qele/node/QelERegion.h"
#include "qelz/runtime/QelZGlobalFlags.h"
#include "support/TestThreadService.h"

namespace {

using demosaictest::BayerMemoryNode;
using demosaictest::CancelProgress;
using nodetest::Region;
using nodetest::RegionSwitch;
using morvelin_test::ScopedThreadService;
using MTDA = QelEThread::_MULTI_THREAD_DIV_ALGOLITHM;

// A kernel reading every pixel of its window; its share follows the thread index.
class TestKernel : public QelEISDevelopDemosaicBayer48 {
public:
    TestKernel(int32_t mx = 2, int32_t my = 2) : mx(mx), my(my) {}
    ~TestKernel() override = default;
    _OBJECT_TYPE GetObjectType() const override { return 4990; }
    int32_t GetMaxThreadAbility() const override { return 2; }
    int32_t GetMaxPMLThreadAbility() const override { return pmlAbility; }
    int16_t StartDemosaic(int32_t* marginX, int32_t* marginY, int32_t width) override {
        starts.fetch_add(1);
        lastWidth = width;
        if (startStatus) return startStatus;
        *marginX = mx;
        *marginY = my;
        return 0;
    }
    int16_t DemosaicLine(_QELZPIXEL48* dst, const uint16_t* const* src, int32_t width, _COLORADDRESS address,
                         _QELZPIXEL32* monitor, int32_t index, int32_t count) override {
        const int32_t call = calls.fetch_add(1);
        if (failCall >= 0 && call == failCall) return -5;
        if (jitter) std::this_thread::sleep_for(std::chrono::microseconds((call * 7919) % 300));
        if (count > 1) maxCount.store(count);
        const int32_t from = int32_t(int64_t(index) * width / count);
        const int32_t to = int32_t(int64_t(index + 1) * width / count);
        const int32_t ky = my > 0 ? my : 0, kx = mx > 0 ? mx : 0;
        for (int32_t x = from; x < to; ++x) {
            uint32_t s = 0;
            for (int32_t k = -ky; k <= ky; ++k)
                for (int32_t j = -kx; j <= kx; ++j) s = s * 31u + src[k][x + j];
            const int32_t code = address < 0 ? 15 : (address & ~3) + ((address & 3) ^ (x & 1));
            dst[x] = _QELZPIXEL48{uint16_t(s), uint16_t(s >> 16), uint16_t(code)};
            if (monitor) monitor[x] = _QELZPIXEL32{uint8_t(s), uint8_t(code), uint8_t(x), 0x5A};
        }
        return 0;
    }
    int16_t EndDemosaic() override {
        ends.fetch_add(1);
        return 0;
    }
    int32_t mx, my;
    int32_t pmlAbility = 8;
    int16_t startStatus = 0;
    bool jitter = false;
    int32_t failCall = -1;
    int32_t lastWidth = -1;
    std::atomic<int32_t> calls{0}, starts{0}, ends{0}, maxCount{1};
};

void FillRandom(BayerMemoryNode& n, uint32_t seed) {
    uint32_t v = seed * 2654435761u + 1;
    for (auto& p : n.Pixels()) {
        v ^= v << 13;
        v ^= v >> 17;
        v ^= v << 5;
        p = uint16_t(v);
    }
}

// Reads rect row by row into a frame pre-filled with 0xABAB; the first failing status goes to
// *status (0 when every row was read).
std::vector<_QELZPIXEL48> Read(QelEImageServer& node, const _QELZRECT& rect, int16_t* status = nullptr,
                               QelZProgress* progress = nullptr) {
    const int32_t w = rect.right - rect.left, h = rect.bottom - rect.top;
    std::vector<_QELZPIXEL48> out(size_t(w) * size_t(h), _QELZPIXEL48{0xABAB, 0xABAB, 0xABAB});
    int16_t st = node.OpenSequentialRead(&rect, progress);
    if (st == 0) {
        for (int32_t y = 0; y < h && st == 0; ++y) st = node.GetLine(&out[size_t(y) * size_t(w)]);
        node.CloseSequentialRead();
    }
    if (status) *status = st;
    return out;
}

bool Same(const std::vector<_QELZPIXEL48>& a, const std::vector<_QELZPIXEL48>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(_QELZPIXEL48)) == 0;
}

// Every threading mode gives the pixels of one thread, for rectangles inside the image, at its
// edges and beyond them, with odd and even offsets and all four source phases.
TEST(QelEISDevelopDemosaicBase, ThreadModesGiveIdenticalPixels) {
    const _QELZRECT rects[] = {{0, 0, 64, 48}, {3, 5, 50, 40}, {-3, -2, 67, 51}, {1, 1, 2, 9}};
    for (int32_t address = 0; address < 4; ++address)
        for (const _QELZRECT& rect : rects) {
            SCOPED_TRACE(testing::Message() << "address " << address << " rect " << rect.left << "," << rect.top);
            BayerMemoryNode src(64, 48, address);
            FillRandom(src, uint32_t(address + 1));
            TestKernel one;
            ASSERT_EQ(one.SetSrc(&src), 0);
            int16_t st = 0;
            const std::vector<_QELZPIXEL48> ref = Read(one, rect, &st);
            ASSERT_EQ(st, 0);

            TestKernel two;
            ASSERT_EQ(two.SetSrc(&src), 0);
            int32_t taken = 0;
            ASSERT_EQ(two.SetUseThreadNum(2, &taken), 0);
            EXPECT_EQ(taken, 2);
            EXPECT_TRUE(Same(Read(two, rect, &st), ref));
            EXPECT_EQ(st, 0);
            if (rect.right - rect.left > 1) { EXPECT_EQ(two.maxCount.load(), 2); }

            for (int32_t threads : {2, 3, 8}) {
                SCOPED_TRACE(threads);
                ScopedThreadService service(threads);
                TestKernel pml;
                pml.jitter = true;
                ASSERT_EQ(pml.SetSrc(&src), 0);
                ASSERT_EQ(pml.SetThreadDivAlgolithm(QelEThread::MTDA_PML), 0);
                ASSERT_EQ(pml.SetUseThreadNum(threads, &taken), 0);
                EXPECT_EQ(taken, threads);
                EXPECT_EQ(pml.QelEThread::GetUseThreadNum(), 1);
                EXPECT_TRUE(Same(Read(pml, rect, &st), ref));
                EXPECT_EQ(st, 0);
                EXPECT_EQ(pml.GetPMLJobNum(), threads - 1);
                if (rect.bottom - rect.top > 1) { EXPECT_GT(service.Get()->m_nSubmitted.load(), 0); }
                // A second read of the same node reuses it.
                EXPECT_TRUE(Same(Read(pml, rect, &st), ref));
                EXPECT_EQ(pml.starts.load(), 2);
                EXPECT_EQ(pml.ends.load(), 2);
            }
        }
}

// The kernel's window pixels are the source's pixels around each output pixel; the colour
// address is the source's shifted by an odd row and an odd left edge.
TEST(QelEISDevelopDemosaicBase, WindowAndColourPhaseOfEachPixel) {
    for (int32_t address : {0, 1, 2, 3, 5, 9, 12, -1}) {
        BayerMemoryNode src(40, 30, address);
        FillRandom(src, 7);
        TestKernel k(1, 1);
        ASSERT_EQ(k.SetSrc(&src), 0);
        const _QELZRECT rect{3, 5, 37, 26};
        int16_t st = 0;
        const std::vector<_QELZPIXEL48> got = Read(k, rect, &st);
        ASSERT_EQ(st, 0);
        for (int32_t y = rect.top; y < rect.bottom; ++y)
            for (int32_t x = rect.left; x < rect.right; ++x) {
                uint32_t s = 0;
                for (int32_t dy = -1; dy <= 1; ++dy)
                    for (int32_t dx = -1; dx <= 1; ++dx) s = s * 31u + src.At(x + dx, y + dy);
                const _QELZPIXEL48& p = got[size_t(y - rect.top) * 34 + size_t(x - rect.left)];
                const int32_t code = QelZMV2TypeDefine::GetColorIndex(address, x, y);
                ASSERT_EQ(p.b, uint16_t(s)) << x << "," << y;
                ASSERT_EQ(p.g, uint16_t(s >> 16));
                ASSERT_EQ(p.r, uint16_t(code < 0 ? 15 : code)) << "address " << address << " at " << x << "," << y;
            }
    }
}

// A method without margins gets a copy of the source line, also beyond the image's edges.
TEST(QelEISDevelopDemosaicBase, NoMarginsGiveTheLineItself) {
    BayerMemoryNode src(20, 10, 0);
    FillRandom(src, 3);
    for (const _QELZRECT& rect : {_QELZRECT{0, 0, 20, 10}, _QELZRECT{2, 1, 9, 8}, _QELZRECT{-2, 0, 22, 10}})
        for (int32_t threads : {1, 2}) {
            TestKernel k(0, 0);
            ASSERT_EQ(k.SetSrc(&src), 0);
            ASSERT_EQ(k.SetUseThreadNum(threads, nullptr), 0);
            int16_t st = 0;
            const std::vector<_QELZPIXEL48> got = Read(k, rect, &st);
            ASSERT_EQ(st, 0);
            const int32_t w = rect.right - rect.left;
            for (int32_t y = rect.top; y < rect.bottom; ++y)
                for (int32_t x = std::max(rect.left, 0); x < std::min(rect.right, 20); ++x)
                    ASSERT_EQ(got[size_t(y - rect.top) * size_t(w) + size_t(x - rect.left)].b, src.At(x, y));
        }
}

// An access region of two spans per row: the gap and the rows outside keep the caller's
// pixels; the spans are computed as in a full read, in every threading mode.
TEST(QelEISDevelopDemosaicBase, RegionSpansLeaveTheGapUntouched) {
    RegionSwitch on;
    BayerMemoryNode src(60, 40, 2);
    FillRandom(src, 5);
    const QelERegion region = Region({{2, 0}, {25, 0}, {30, 30}, {35, 0}, {55, 0}, {55, 35}, {2, 35}});
    const _QELZRECT rect{0, 0, 60, 40};
    TestKernel plain;
    ASSERT_EQ(plain.SetSrc(&src), 0);
    const std::vector<_QELZPIXEL48> full = Read(plain, rect);
    for (int32_t mode = 0; mode < 3; ++mode) {
        SCOPED_TRACE(mode);
        std::unique_ptr<ScopedThreadService> service;
        if (mode == 2) service.reset(new ScopedThreadService(3));
        TestKernel k;
        ASSERT_EQ(k.SetSrc(&src), 0);
        if (mode == 1) { ASSERT_EQ(k.SetUseThreadNum(2, nullptr), 0); }
        if (mode == 2) {
            ASSERT_EQ(k.SetThreadDivAlgolithm(QelEThread::MTDA_PML), 0);
            ASSERT_EQ(k.SetUseThreadNum(3, nullptr), 0);
        }
        ASSERT_EQ(k.SetAccessRegion(&region), 0);
        int16_t st = 0;
        const std::vector<_QELZPIXEL48> got = Read(k, rect, &st);
        ASSERT_EQ(st, 0);
        int32_t twoSpans = 0;
        for (int32_t y = 0; y < 40; ++y) {
            int32_t spans[32];
            const int32_t n = k.CalcAccessRegionCrossPoint(y, spans, 32, &rect);
            if (n >= 4) ++twoSpans;
            std::vector<bool> inside(60, false);
            for (int32_t i = 0; i + 1 < n; i += 2)
                for (int32_t x = spans[i]; x <= spans[i + 1]; ++x) inside[size_t(x)] = true;
            for (int32_t x = 0; x < 60; ++x) {
                const _QELZPIXEL48& p = got[size_t(y) * 60 + size_t(x)];
                if (inside[size_t(x)]) {
                    ASSERT_EQ(std::memcmp(&p, &full[size_t(y) * 60 + size_t(x)], sizeof p), 0) << x << "," << y;
                } else {
                    ASSERT_EQ(p.b, 0xABAB) << x << "," << y;
                    ASSERT_EQ(p.r, 0xABAB) << x << "," << y;
                }
            }
        }
        EXPECT_GT(twoSpans, 10);
    }
}

// A cancel ends the read with status 1 within 16 rows of it, in both modes; closing then
// neither hangs nor leaves a job running.
TEST(QelEISDevelopDemosaicBase, CancelWithinSixteenRows) {
    for (int32_t threads : {1, 2, 3, 8}) {
        SCOPED_TRACE(threads);
        std::unique_ptr<ScopedThreadService> service;
        if (threads > 1) service.reset(new ScopedThreadService(threads));
        BayerMemoryNode src(48, 200, 0);
        FillRandom(src, 9);
        CancelProgress progress;
        src.m_pCancel = &progress;
        src.m_CancelAtRow = 50;
        TestKernel k;
        ASSERT_EQ(k.SetSrc(&src), 0);
        if (threads > 1) {
            ASSERT_EQ(k.SetThreadDivAlgolithm(QelEThread::MTDA_PML), 0);
            ASSERT_EQ(k.SetUseThreadNum(threads, nullptr), 0);
        }
        const _QELZRECT rect{0, 0, 48, 200};
        ASSERT_EQ(k.OpenSequentialRead(&rect, &progress), 0);
        std::vector<_QELZPIXEL48> line(48);
        int16_t st = 0;
        int32_t rows = 0;
        while (rows < 200 && (st = k.GetLine(line.data())) == 0) ++rows;
        EXPECT_EQ(st, 1);
        EXPECT_LE(rows, 50 + 16);
        EXPECT_GE(rows, 30);
        // The read stays ended.
        EXPECT_NE(k.GetLine(line.data()), 0);
        EXPECT_EQ(k.CloseSequentialRead(), 0);
        EXPECT_EQ(k.ends.load(), 1);
    }
}

// A failing kernel or source ends the read with its status (multi-line: the FIFO's end
// status); later calls fail too; the node opens again afterwards.
TEST(QelEISDevelopDemosaicBase, FailuresEndTheRead) {
    for (int32_t threads : {1, 3}) {
        SCOPED_TRACE(threads);
        std::unique_ptr<ScopedThreadService> service;
        if (threads > 1) service.reset(new ScopedThreadService(threads));
        BayerMemoryNode src(32, 64, 0);
        FillRandom(src, 2);
        for (int32_t which = 0; which < 2; ++which) {
            TestKernel k;
            ASSERT_EQ(k.SetSrc(&src), 0);
            if (threads > 1) {
                ASSERT_EQ(k.SetThreadDivAlgolithm(QelEThread::MTDA_PML), 0);
                ASSERT_EQ(k.SetUseThreadNum(threads, nullptr), 0);
            }
            if (which == 0) k.failCall = 20;
            if (which == 1) src.m_FailRow = 30;
            int16_t st = 0;
            Read(k, _QELZRECT{0, 0, 32, 64}, &st);
            if (threads == 1)
                EXPECT_EQ(st, which == 0 ? -5 : -7);
            else
                EXPECT_TRUE(st == -19000 || st == -5 || st == -7) << st;
            src.m_FailRow = -1;
            k.failCall = -1;
            k.calls = 0;
            Read(k, _QELZRECT{0, 0, 32, 64}, &st);
            EXPECT_EQ(st, 0);
            EXPECT_EQ(k.starts.load(), k.ends.load());
        }
    }
}

// Closing after a few rows drains the jobs; null destinations consume rows in both modes.
TEST(QelEISDevelopDemosaicBase, EarlyCloseAndNullDestinations) {
    BayerMemoryNode src(40, 120, 1);
    FillRandom(src, 4);
    TestKernel plain;
    ASSERT_EQ(plain.SetSrc(&src), 0);
    const _QELZRECT rect{0, 0, 40, 120};
    const std::vector<_QELZPIXEL48> ref = Read(plain, rect);
    for (int32_t threads : {2, 8}) {
        ScopedThreadService service(threads);
        TestKernel k;
        k.jitter = true;
        ASSERT_EQ(k.SetSrc(&src), 0);
        ASSERT_EQ(k.SetThreadDivAlgolithm(QelEThread::MTDA_PML), 0);
        ASSERT_EQ(k.SetUseThreadNum(threads, nullptr), 0);
        for (int32_t stop : {1, 2, 5, 60}) {
            ASSERT_EQ(k.OpenSequentialRead(&rect, nullptr), 0);
            std::vector<_QELZPIXEL48> line(40);
            for (int32_t y = 0; y < stop; ++y) {
                ASSERT_EQ(k.GetLine(line.data()), 0);
                ASSERT_EQ(std::memcmp(line.data(), &ref[size_t(y) * 40], 40 * sizeof(_QELZPIXEL48)), 0);
            }
            EXPECT_EQ(k.CloseSequentialRead(), 0);
        }
        // Every other row skipped.
        ASSERT_EQ(k.OpenSequentialRead(&rect, nullptr), 0);
        std::vector<_QELZPIXEL48> line(40);
        for (int32_t y = 0; y < 120; ++y) {
            ASSERT_EQ(k.GetLine((y & 1) ? line.data() : nullptr), 0);
            if (y & 1) { ASSERT_EQ(std::memcmp(line.data(), &ref[size_t(y) * 40], 40 * sizeof(_QELZPIXEL48)), 0); }
        }
        EXPECT_EQ(k.CloseSequentialRead(), 0);
    }
}

// Opening: a source of another format is refused by SetSrc and by the open; a refused start
// is returned without EndDemosaic; an empty rectangle fails after it.
TEST(QelEISDevelopDemosaicBase, OpeningRules) {
    BayerMemoryNode src(16, 16, 0);
    BayerMemoryNode gray(16, 16, 0);
    gray.m_Format = 16;
    TestKernel k;
    EXPECT_EQ(k.SetSrc(&gray), -1);
    EXPECT_EQ(k.GetSrc(), nullptr);
    EXPECT_EQ(k.OpenSequentialRead(nullptr, nullptr), -1);
    ASSERT_EQ(k.SetSrc(&src), 0);
    EXPECT_EQ(k.SetSrc(&gray), -1);
    EXPECT_EQ(k.GetSrc(), &src);
    EXPECT_EQ(k.GetPixelFormat(), 48);
    EXPECT_EQ(k.GetPixelBytes(), 6);
    EXPECT_EQ(k.GetPixelBits(), 48);

    k.startStatus = -3;
    EXPECT_EQ(k.OpenSequentialRead(nullptr, nullptr), -3);
    EXPECT_EQ(k.ends.load(), 0);
    k.startStatus = 0;
    const _QELZRECT empty{4, 4, 4, 9};
    EXPECT_EQ(k.OpenSequentialRead(&empty, nullptr), -1);
    EXPECT_EQ(k.lastWidth, 0);
    EXPECT_EQ(k.ends.load(), 1);
    // The null rectangle is the source's valid rectangle.
    ASSERT_EQ(k.OpenSequentialRead(nullptr, nullptr), 0);
    EXPECT_EQ(k.GetFilteringRect().right, 16);
    EXPECT_EQ(k.GetLine(nullptr), 0);
    // A nested open by the reading thread is refused and leaves the read going.
    EXPECT_EQ(k.OpenSequentialRead(nullptr, nullptr), -1);
    std::vector<_QELZPIXEL48> line(16);
    EXPECT_EQ(k.GetLine(line.data()), 0);
    EXPECT_EQ(k.CloseSequentialRead(), 0);
    EXPECT_EQ(k.CloseSequentialRead(), -1);
}

// An open from another thread waits until the open read is closed.
TEST(QelEISDevelopDemosaicBase, OpenFromAnotherThreadWaitsForTheClose) {
    BayerMemoryNode src(16, 16, 0);
    FillRandom(src, 13);
    TestKernel k;
    ASSERT_EQ(k.SetSrc(&src), 0);
    ASSERT_EQ(k.OpenSequentialRead(nullptr, nullptr), 0);
    std::atomic<int32_t> opened{-100};
    std::thread other([&] {
        const int16_t st = k.OpenSequentialRead(nullptr, nullptr);
        opened = st;
        if (st == 0) {
            std::vector<_QELZPIXEL48> line(16);
            for (int32_t y = 0; y < 16; ++y) k.GetLine(line.data());
            k.CloseSequentialRead();
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(opened.load(), -100);
    EXPECT_EQ(k.CloseSequentialRead(), 0);
    other.join();
    EXPECT_EQ(opened.load(), 0);
    EXPECT_EQ(k.ends.load(), 2);
}

// Thread settings under each algorithm, with and without a service.
TEST(QelEISDevelopDemosaicBase, ThreadSettings) {
    struct Case {
        bool service;
        MTDA algorithm;
        int32_t request, pmlAbility, taken;
    };
    const Case cases[] = {
        {false, QelEThread::MTDA_SIMPLE, 0, 8, 1},  {false, QelEThread::MTDA_SIMPLE, 5, 8, 2},
        {false, QelEThread::MTDA_PML, 5, 8, 1},     {true, QelEThread::MTDA_PML, 5, 8, 5},
        {true, QelEThread::MTDA_PML, 500, 500, 128}, {true, QelEThread::MTDA_PML, 5, 1, 1},
        {true, QelEThread::MTDA_PML, 0, 8, 1},      {true, QelEThread::LEFT_RIGHT, 5, 8, 2},
        {true, QelEThread::MTDA_SIMPLE, 5, 8, 2},  // the kernel's ability is 2
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.service << " " << int(c.algorithm) << " " << c.request);
        std::unique_ptr<ScopedThreadService> service;
        if (c.service) service.reset(new ScopedThreadService(1));
        TestKernel k;
        k.pmlAbility = c.pmlAbility;
        ASSERT_EQ(k.SetThreadDivAlgolithm(c.algorithm), 0);
        int32_t taken = -1;
        ASSERT_EQ(k.SetUseThreadNum(c.request, &taken), 0);
        EXPECT_EQ(taken, c.taken);
        EXPECT_EQ(k.GetUseThreadNum(), c.taken);
    }
    // Switching the algorithm keeps the count where it can.
    ScopedThreadService service(1);
    TestKernel k;
    ASSERT_EQ(k.SetUseThreadNum(2, nullptr), 0);
    ASSERT_EQ(k.SetThreadDivAlgolithm(QelEThread::MTDA_PML), 0);
    EXPECT_EQ(k.GetUseThreadNum(), 2);
    EXPECT_EQ(k.QelEThread::GetUseThreadNum(), 1);
    ASSERT_EQ(k.SetThreadDivAlgolithm(QelEThread::MTDA_SIMPLE), 0);
    EXPECT_EQ(k.GetUseThreadNum(), 2);
    // A class of multi-line ability 1 reads on one thread whatever the setting.
    BayerMemoryNode src(16, 16, 0);
    QelEISDevelopDemosaicBL bl;
    ASSERT_EQ(bl.SetSrc(&src), 0);
    ASSERT_EQ(bl.SetThreadDivAlgolithm(QelEThread::MTDA_PML), 0);
    ASSERT_EQ(bl.SetUseThreadNum(8, nullptr), 0);
    EXPECT_EQ(bl.GetUseThreadNum(), 1);
    ASSERT_EQ(bl.OpenSequentialRead(nullptr, nullptr), 0);
    EXPECT_EQ(bl.GetPMLJobNum(), 0);
    EXPECT_EQ(bl.CloseSequentialRead(), 0);
}

// Monitoring: one 32-bit value per pixel into a new image over the read rectangle, only in the
// single-line mode.
class MonitoringTest : public nodetest::NodeFixture {};

TEST_F(MonitoringTest, ValuesOfEveryPixelInOneImage) {
    BayerMemoryNode src(30, 20, 0);
    FillRandom(src, 12);
    const _QELZRECT rect{2, 3, 27, 18};
    for (int32_t threads : {1, 2}) {
        TestKernel k(1, 1);
        ASSERT_EQ(k.SetSrc(&src), 0);
        ASSERT_EQ(k.SetUseThreadNum(threads, nullptr), 0);
        k.SetMonitoring(1);
        int16_t st = -1;
        const std::vector<_QELZPIXEL48> got = Read(k, rect, &st);
        ASSERT_EQ(st, 0);
        QelZObjContainer<QelZTccb> image;
        ASSERT_EQ(k.GetMonitoringResult(&image), 0);
        ASSERT_NE(image.Get(), nullptr);
        EXPECT_EQ(image->GetValidRect().bottom, rect.bottom);
        for (int32_t y = rect.top; y < rect.bottom; ++y)
            for (int32_t x = rect.left; x < rect.right; ++x) {
                _QELZPIXEL32 v{};
                ASSERT_EQ(image->GetPixel(x, y, &v), 0);
                const _QELZPIXEL48& p = got[size_t(y - rect.top) * 25 + size_t(x - rect.left)];
                ASSERT_EQ(v.b, uint8_t(p.b));
                ASSERT_EQ(v.g, uint8_t(p.r));
                ASSERT_EQ(v.r, uint8_t(x - rect.left));
            }
    }
    // Not in the multi-line mode: the result is released.
    ScopedThreadService service(3);
    TestKernel k(1, 1);
    ASSERT_EQ(k.SetSrc(&src), 0);
    ASSERT_EQ(k.SetThreadDivAlgolithm(QelEThread::MTDA_PML), 0);
    ASSERT_EQ(k.SetUseThreadNum(3, nullptr), 0);
    k.SetMonitoring(1);
    int16_t st = -1;
    Read(k, rect, &st);
    ASSERT_EQ(st, 0);
    EXPECT_EQ(k.GetMonitoringResult(nullptr), -1);
}

// A read of one row in the multi-line mode triggers no job.
TEST(QelEISDevelopDemosaicBase, OneRowMultiLineRead) {
    ScopedThreadService service(3);
    BayerMemoryNode src(16, 16, 0);
    FillRandom(src, 6);
    TestKernel k;
    ASSERT_EQ(k.SetSrc(&src), 0);
    ASSERT_EQ(k.SetThreadDivAlgolithm(QelEThread::MTDA_PML), 0);
    ASSERT_EQ(k.SetUseThreadNum(3, nullptr), 0);
    int16_t st = -1;
    Read(k, _QELZRECT{0, 4, 16, 5}, &st);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(service.Get()->m_nSubmitted.load(), 0);
}

// ---- The learned demosaic node ----

// A develop part that records its calls and writes each pixel's column and the centre sample.
class DevelopDouble : public QelZMV2Develop {
public:
    int16_t Begin() override {
        ++begins;
        return beginStatus;
    }
    int16_t DevelopLine(_QELZPIXEL64* out, const _QELZMV2_RAWPIXEL* const* lines,
                        QelZMV2TypeDefine::_COLORADDRESS address, int32_t width, int32_t step) override {
        ++lineCalls;
        lastStep = step;
        if (lineCalls == failLine) return -1;
        for (int32_t x = 0; x < width; ++x)
            out[x] = _QELZPIXEL64{lines[3][x], uint16_t(lines[0][x] + lines[6][x]), uint16_t(address), 4095};
        return 0;
    }
    int16_t End() override {
        ++endCalls;
        return 0;
    }
    int32_t begins = 0, lineCalls = 0, endCalls = 0, failLine = -1, lastStep = 0;
    int16_t beginStatus = 0;
};

class MV2Double : public QelZMV2 {
public:
    QelZMV2Develop* GetDevelop() override { return &develop; }
    DevelopDouble develop;
};

TEST(QelEISDevelopDemosaicMV20, DevelopsThroughTheEngine) {
    BayerMemoryNode src(20, 12, 1);
    FillRandom(src, 8);
    QelEISDevelopDemosaicMV20 node;
    EXPECT_EQ(node.GetObjectType(), 4400);
    ASSERT_EQ(node.SetSrc(&src), 0);
    // Without an engine the read is refused.
    EXPECT_EQ(node.OpenSequentialRead(nullptr, nullptr), -1);

    MV2Double* engine = new MV2Double;
    QelZObjContainer<QelZMV2> holder(engine);
    ASSERT_EQ(node.SetDeveloper(holder), 0);
    int16_t st = -1;
    const std::vector<_QELZPIXEL48> got = Read(node, _QELZRECT{0, 0, 20, 12}, &st);
    ASSERT_EQ(st, 0);
    EXPECT_EQ(engine->develop.begins, 1);
    EXPECT_EQ(engine->develop.endCalls, 1);
    EXPECT_EQ(engine->develop.lineCalls, 12);
    EXPECT_EQ(engine->develop.lastStep, 1);
    for (int32_t y = 3; y < 9; ++y)
        for (int32_t x = 0; x < 20; ++x) {
            const _QELZPIXEL48& p = got[size_t(y) * 20 + size_t(x)];
            ASSERT_EQ(p.b, src.At(x, y));
            ASSERT_EQ(p.g, uint16_t(src.At(x, y - 3) + src.At(x, y + 3)));
            ASSERT_EQ(p.r, uint16_t(1 ^ ((y & 1) << 1)));
        }

    // A failing line leaves the output as it was and ends the read with the status.
    engine->develop.failLine = engine->develop.lineCalls + 4;
    const std::vector<_QELZPIXEL48> failed = Read(node, _QELZRECT{0, 0, 20, 12}, &st);
    EXPECT_EQ(st, -1);
    EXPECT_EQ(failed[3 * 20].b, 0xABAB);
    EXPECT_EQ(engine->develop.endCalls, 2);

    // A refused pass fails the open; the engine is free again afterwards.
    engine->develop.beginStatus = -1;
    EXPECT_EQ(node.OpenSequentialRead(nullptr, nullptr), -1);
    engine->develop.beginStatus = 0;
    EXPECT_EQ(engine->LockPass(), 0);
    // The thread holding the engine cannot start a second pass on it.
    EXPECT_EQ(node.OpenSequentialRead(nullptr, nullptr), QelZMV2::kErrPassHeld);
    engine->UnlockPass();
}

// The engine with no knowledge: reading knowledge fails, the develop part refuses passes.
TEST(QelEISDevelopDemosaicMV20, EngineWithoutKnowledgeRefuses) {
    QelZMV2 engine;
    EXPECT_NE(engine.ReadKnoledge(nullptr), 0);
    EXPECT_EQ(engine.GetDevelop()->Begin(), -1);
    _QELZPIXEL64 px[1];
    const _QELZMV2_RAWPIXEL row[8] = {};
    const _QELZMV2_RAWPIXEL* lines[7] = {row, row, row, row, row, row, row};
    EXPECT_EQ(engine.GetDevelop()->DevelopLine(px, lines, 0, 1, 1), -1);
    EXPECT_EQ(engine.GetDevelop()->End(), 0);
}

// Two nodes on one engine from two threads take turns: passes never overlap.
TEST(QelEISDevelopDemosaicMV20, PassesDoNotOverlap) {
    class CountingDevelop : public DevelopDouble {
    public:
        int16_t Begin() override {
            if (active.fetch_add(1) != 0) overlap = true;
            return DevelopDouble::Begin();
        }
        int16_t End() override {
            active.fetch_sub(1);
            return DevelopDouble::End();
        }
        std::atomic<int32_t> active{0};
        std::atomic<bool> overlap{false};
    };
    class Engine : public QelZMV2 {
    public:
        QelZMV2Develop* GetDevelop() override { return &develop; }
        CountingDevelop develop;
    };
    Engine* engine = new Engine;
    QelZObjContainer<QelZMV2> holder(engine);
    auto work = [&](uint32_t seed) {
        BayerMemoryNode src(24, 24, 0);
        FillRandom(src, seed);
        QelEISDevelopDemosaicMV20 node;
        node.SetSrc(&src);
        node.SetDeveloper(holder);
        for (int i = 0; i < 20; ++i) {
            int16_t st = -1;
            Read(node, _QELZRECT{0, 0, 24, 24}, &st);
            EXPECT_EQ(st, 0);
        }
    };
    std::thread a(work, 1), b(work, 2);
    a.join();
    b.join();
    EXPECT_FALSE(engine->develop.overlap.load());
}

}  // namespace
