// The pipeline stage thread: lines through the stage equal a direct read of the source for any
// FIFO size and rectangle, the stage's ends (empty rectangles, source failures, cancels, early
// closes) neither hang nor leak, and the worker is kept or made per read as asked.
#include "qele/thread/QelEISThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <vector>

#include "qele/node/NodeTestSupport.h"
#include "qele/node/QelEImageServerFilter.h"

namespace {

using nodetest::FlagProgress;
using nodetest::PatternNode;
using Fifo = QelZFIFOPixelLine<unsigned char>;

constexpr auto kBGR24 = QelEImageTypeDefine::PF_BGR24;
const _QELZRECT kImage{0, 0, 48, 5000};

// A stage that counts the worker threads it starts.
class CountingStage : public QelEISThread {
public:
    void BeforeRun() override {
        m_nStarts.fetch_add(1);
        QelEISThread::BeforeRun();
    }
    std::atomic<int> m_nStarts{0};
};

// A filter that passes its source through on the reading thread.
class PassFilter : public QelEImageServerFilter {
public:
    _OBJECT_TYPE GetObjectType() const override { return 3615; }
};

// The rows a node delivers for rect, each row first filled with fill.
std::vector<uint8_t> ReadAll(QelEImageServer& node, const _QELZRECT& rect, int32_t bytes, uint8_t fill = 0xEE) {
    const size_t row = size_t(rect.right - rect.left) * size_t(bytes);
    std::vector<uint8_t> out(row * size_t(rect.bottom - rect.top), fill);
    EXPECT_EQ(node.OpenSequentialRead(&rect, nullptr), 0);
    for (int32_t y = 0; y < rect.bottom - rect.top; ++y) {
        const int16_t st = node.GetLine(out.data() + row * size_t(y));
        if (st != 0) {
            ADD_FAILURE() << "line " << y << " status " << st;
            break;
        }
    }
    if (dynamic_cast<QelEISThread*>(&node)) {
        EXPECT_EQ(node.GetLine(nullptr), -1);  // past the last line, at once
    }
    EXPECT_EQ(node.CloseSequentialRead(), 0);
    return out;
}

TEST(QelEISThread, LinesEqualADirectReadOfTheSource) {
    PatternNode src(kBGR24, kImage);
    PassFilter direct;
    direct.SetSrc(&src);
    const _QELZRECT rects[] = {
        {0, 0, 48, 1},       {3, 7, 20, 9},      {0, 100, 48, 105},  {5, 0, 40, 255},
        {0, 10, 48, 267},    {1, 0, 47, 1000},   {0, 0, 48, 5000},   {-6, -3, 30, 40},  // partly outside
        {40, 4990, 60, 5010},
    };
    for (int32_t fifo : {4, 256, 1024}) {
        CountingStage stage;
        ASSERT_EQ(stage.SetFIFOSize(fifo), 0);
        stage.SetSrc(&src);
        for (const _QELZRECT& r : rects) {
            SCOPED_TRACE(testing::Message() << "FIFO " << fifo << " rect " << r.left << "," << r.top << ","
                                            << r.right << "," << r.bottom);
            const std::vector<uint8_t> want = ReadAll(direct, r, 3);
            EXPECT_TRUE(ReadAll(stage, r, 3) == want);
        }
        EXPECT_EQ(stage.m_nStarts.load(), 1);  // one worker served every read
    }

    // Two stages in a row.
    QelEISThread first, second;
    first.SetSrc(&src);
    second.SetSrc(&first);
    const _QELZRECT r{2, 30, 46, 1030};
    EXPECT_TRUE(ReadAll(second, r, 3) == ReadAll(direct, r, 3));
}

TEST(QelEISThread, DescriptionAndSettings) {
    PatternNode src(kBGR24, kImage);
    QelEISThread stage;
    EXPECT_EQ(stage.GetObjectType(), 3600);
    EXPECT_STREQ(stage.GetClassNameString(), "QelEISThread");
    EXPECT_EQ(stage.GetFIFOSize(), 256);
    struct Case {
        int32_t lines;
        int16_t result;
        int32_t after;
    };
    const Case cases[] = {{3, -1, 256}, {0, -1, 256}, {-4, -1, 256}, {4, 0, 4}, {1 << 16, 0, 1 << 16}, {256, 0, 256}};
    for (const Case& c : cases) {
        EXPECT_EQ(stage.SetFIFOSize(c.lines), c.result) << c.lines;
        EXPECT_EQ(stage.GetFIFOSize(), c.after) << c.lines;
    }
    EXPECT_EQ(stage.SetThreadKillOnClose(1), 0);
    // No read open: nothing to take or close.
    EXPECT_EQ(stage.GetLine(nullptr), -1);
    EXPECT_EQ(stage.CloseSequentialRead(), -1);
    // Without a source the open fails and leaves no lock behind.
    EXPECT_NE(stage.OpenSequentialRead(nullptr, nullptr), 0);
    stage.SetSrc(&src);
    EXPECT_EQ(stage.GetImageRect().bottom, 5000);
    QelZCacheManKey k1, k2, r1, r2;
    QelZRect q1, q2;
    EXPECT_EQ(stage.GetCacheManKey(&k1, &r1, &q1), src.GetCacheManKey(&k2, &r2, &q2));
    const _QELZRECT r{0, 0, 48, 3};
    EXPECT_EQ(ReadAll(stage, r, 3), ReadAll(src, r, 3));
}

TEST(QelEISThread, EmptyRectangles) {
    PatternNode src(kBGR24, kImage);
    CountingStage stage;
    stage.SetSrc(&src);
    // Height 0: opens, the first line is refused at once and the producer never starts.
    const _QELZRECT flat{0, 10, 48, 10};
    ASSERT_EQ(stage.OpenSequentialRead(&flat, nullptr), 0);
    EXPECT_EQ(stage.GetLine(nullptr), -1);
    EXPECT_EQ(stage.CloseSequentialRead(), 0);
    EXPECT_EQ(src.m_Lines, 0);
    // Width 0: opens; the producer finds no line to fill and ends the FIFO.
    const _QELZRECT thin{10, 0, 10, 20};
    ASSERT_EQ(stage.OpenSequentialRead(&thin, nullptr), 0);
    uint8_t dst[4] = {1, 2, 3, 4};
    EXPECT_EQ(stage.GetLine(dst), Fifo::kStatusAborted);
    EXPECT_EQ(stage.GetLine(dst), Fifo::kStatusAborted);
    EXPECT_EQ(dst[0], 1);
    EXPECT_EQ(stage.CloseSequentialRead(), 0);
    // The next read runs normally.
    const _QELZRECT r{0, 0, 48, 40};
    PassFilter direct;
    direct.SetSrc(&src);
    EXPECT_TRUE(ReadAll(stage, r, 3) == ReadAll(direct, r, 3));
}

TEST(QelEISThread, SourceFailureReachesTheReaderAsAbort) {
    for (int32_t fifo : {4, 256}) {
        SCOPED_TRACE(fifo);
        PatternNode src(kBGR24, kImage);
        src.m_FailRow = 100;
        src.m_FailStatus = -7;
        QelEISThread stage;
        stage.SetFIFOSize(fifo);
        stage.SetSrc(&src);
        const _QELZRECT r{0, 0, 48, 300};
        ASSERT_EQ(stage.OpenSequentialRead(&r, nullptr), 0);
        std::vector<uint8_t> row(48 * 3);
        for (int32_t y = 0; y < 100; ++y) {
            ASSERT_EQ(stage.GetLine(row.data()), 0) << y;
            ASSERT_TRUE(row == nodetest::RowAt(0, 48, y, 3)) << y;
        }
        EXPECT_EQ(stage.GetLine(row.data()), Fifo::kStatusAborted);
        EXPECT_EQ(stage.CloseSequentialRead(), 0);
        EXPECT_EQ(src.m_Closes, 1);
    }
}

// Cancels and early closes, a thousand times over: every read ends, every line is freed.
TEST(QelEISThread, CancelAndEarlyCloseNeitherHangNorLeak) {
    PatternNode src(kBGR24, kImage);
    const int64_t blocks = g_QelZBufferAllocatedMemoryBytes.Get().blocks;
    CountingStage stage;
    stage.SetFIFOSize(8);
    stage.SetSrc(&src);
    std::vector<uint8_t> row(48 * 3);
    for (int i = 0; i < 1000; ++i) {
        const _QELZRECT r{0, 0, 48, 60};
        FlagProgress progress;
        ASSERT_EQ(stage.OpenSequentialRead(&r, &progress), 0);
        const int32_t take = i % 23;
        int16_t st = 0;
        for (int32_t y = 0; y < take && st == 0; ++y) st = stage.GetLine(row.data());
        ASSERT_EQ(st, 0);
        if (i % 2) {
            progress.cancel = true;  // the user cancels: the reader sees 1, the producer stops
            for (int32_t y = take; y < 60 && st == 0; ++y) st = stage.GetLine(row.data());
            EXPECT_EQ(st, 1);
            EXPECT_EQ(stage.GetLine(row.data()), Fifo::kStatusAborted);
        }
        EXPECT_EQ(stage.CloseSequentialRead(), 0);
    }
    EXPECT_EQ(g_QelZBufferAllocatedMemoryBytes.Get().blocks, blocks);
    EXPECT_EQ(stage.m_nStarts.load(), 1);
    EXPECT_EQ(src.m_Opens, src.m_Closes);
}

TEST(QelEISThread, SourceCancelStopsTheProducer) {
    PatternNode src(kBGR24, kImage);
    FlagProgress progress;
    src.m_pCancel = &progress;
    src.m_CancelAfter = 50;  // the source switches the user's cancel on after 50 lines
    QelEISThread stage;
    stage.SetSrc(&src);
    const _QELZRECT r{0, 0, 48, 4000};
    ASSERT_EQ(stage.OpenSequentialRead(&r, &progress), 0);
    int16_t st = 0;
    int32_t y = 0;
    for (; y < 4000 && st == 0; ++y) st = stage.GetLine(nullptr);
    EXPECT_TRUE(st == 1 || st == Fifo::kStatusAborted) << st;
    EXPECT_LT(y, 4000);
    EXPECT_EQ(stage.CloseSequentialRead(), 0);
    EXPECT_LT(src.m_Lines, 4000);
}

TEST(QelEISThread, KillOnCloseMakesAWorkerPerRead) {
    PatternNode src(kBGR24, kImage);
    const _QELZRECT r{0, 0, 48, 30};
    for (uint8_t kill : {0, 1}) {
        CountingStage stage;
        stage.SetSrc(&src);
        stage.SetThreadKillOnClose(kill);
        for (int i = 0; i < 5; ++i) {
            std::vector<uint8_t> got = ReadAll(stage, r, 3);
            EXPECT_EQ(got, ReadAll(src, r, 3));
            EXPECT_EQ(stage.IsOneShotThreadAlive(), !kill);
        }
        EXPECT_EQ(stage.m_nStarts.load(), kill ? 5 : 1);
    }
}

TEST(QelEISThread, StatisticsCountBothSides) {
    const uint8_t saved = QelEISThread::m_bHist;
    QelEISThread::m_bHist = 1;
    PatternNode src(kBGR24, kImage);
    QelEISThread stage;
    stage.SetFIFOSize(4);
    stage.SetSrc(&src);
    const _QELZRECT r{0, 0, 48, 200};
    ASSERT_EQ(stage.OpenSequentialRead(&r, nullptr), 0);
    for (int32_t y = 0; y < 200; ++y) ASSERT_EQ(stage.GetLine(nullptr), 0);  // a null line is dropped
    EXPECT_EQ(stage.GetLine(nullptr), -1);
    ASSERT_EQ(stage.CloseSequentialRead(), 0);
    const QelEISThread::_THREAD_HISTDATA& h = stage.GetHistData();
    EXPECT_EQ(h.nReadLines, 200);
    EXPECT_EQ(h.nWriteLines, 200);
    EXPECT_LE(h.nReadWaitLines, h.nReadLines);
    EXPECT_LE(h.nWriteWaitLines, h.nWriteLines);
    EXPECT_GE(h.nReadWaits, 0);
    EXPECT_GE(h.nJobTime, 0);
    for (int32_t n : h.nLinesOnProcessor) EXPECT_EQ(n, 0);  // the platform names no processor
    QelEISThread::m_bHist = saved;

    // Statistics off: nothing changes.
    QelEISThread quiet;
    quiet.SetSrc(&src);
    ReadAll(quiet, r, 3);
    EXPECT_EQ(quiet.GetHistData().nReadLines, 0);
    EXPECT_EQ(quiet.GetHistData().nWriteLines, 0);
}

}  // namespace
