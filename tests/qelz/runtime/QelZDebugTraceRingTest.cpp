#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "qelz/runtime/QelZDebug.h"
#include "qelz/runtime/QelZStringEx2.h"
#include "support/TestSupport.h"

namespace {

std::string Text(const QelZStringEx2& s) {
    auto ref = s.LockForReference();
    return std::string(ref->GetData(), size_t(ref->GetLength()));
}

// Every test starts with an empty ring and log, in its own folder (so that a debug file, if
// anything wrote one, would show up there).
class QelZDebugTraceRing : public ::testing::Test {
protected:
    QelZDebugTraceRing() : m_cwd(m_dir.path()) {}
    void SetUp() override { QelZDebug::ResetForTest(); }
    void TearDown() override { QelZDebug::ResetForTest(); }

    morvelin_test::TempDir m_dir;
    morvelin_test::ScopedCwd m_cwd;
};

TEST_F(QelZDebugTraceRing, EmptyRingAndLogGiveNothing) {
    QelZStringEx2 s("previous text");
    EXPECT_EQ(QelZDebug::GetTraceLog(&s), 0);
    EXPECT_EQ(Text(s), "");
    s = "previous text";
    EXPECT_EQ(QelZDebug::GetAssertLog(&s, "\r\n"), 0);
    EXPECT_EQ(Text(s), "");
    EXPECT_EQ(QelZDebug::GetTraceLog(nullptr), 0);
    EXPECT_EQ(QelZDebug::GetAssertLog(nullptr, "\r\n"), 0);

    // Failed assertions add no records.
    testing::internal::CaptureStdout();
    QelZDebug::SetTraceFunc([](const char*) {});
    QelZDebug::Assert(0, "alpha", 12, "message", 0);
    QelZDebug::SetTraceFunc(nullptr);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(QelZDebug::GetAssertLog(&s, "\r\n"), 0);
}

TEST_F(QelZDebugTraceRing, KeepsTheLast4096Of4097TracesWithCrLf) {
    testing::internal::CaptureStdout();
    for (int i = 1; i <= 4097; ++i) QelZDebug::TraceR("call %d\n", i);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");  // nothing echoed

    QelZStringEx2 log;
    EXPECT_EQ(QelZDebug::GetTraceLog(&log), 4096);
    std::string expected;
    for (int i = 2; i <= 4097; ++i) expected += "call " + std::to_string(i) + "\r\n";
    EXPECT_EQ(Text(log), expected);
    EXPECT_EQ(log.GetLength(), int(expected.size()));

    // Reading does not consume: the same text again, and the ring keeps rolling.
    QelZStringEx2 again;
    EXPECT_EQ(QelZDebug::GetTraceLog(&again), 4096);
    EXPECT_EQ(Text(again), expected);
    QelZDebug::TraceR("last");
    EXPECT_EQ(QelZDebug::GetTraceLog(&again), 4096);
    EXPECT_EQ(Text(again), expected.substr(std::strlen("call 2\r\n")) + "last");
    // No debug file was written.
    FILE* f = std::fopen(m_dir.file("QelZDebugLog.txt").c_str(), "r");
    EXPECT_EQ(f, nullptr);
    if (f) std::fclose(f);
}

TEST_F(QelZDebugTraceRing, OrderCountsAndLineFeeds) {
    QelZDebug::TraceR("first %s", "line\n");
    QelZDebug::TraceR("%s", "");  // an empty message is not counted
    QelZDebug::TraceR("a\nb\n\nc");
    QelZDebug::TraceR("already\r\n");
    QelZStringEx2 log;
    EXPECT_EQ(QelZDebug::GetTraceLog(&log), 3);
    EXPECT_EQ(Text(log), "first line\r\na\r\nb\r\n\r\ncalready\r\r\n");
}

TEST_F(QelZDebugTraceRing, LongTracesAreCut) {
    const std::string big(40000, 'w');
    QelZDebug::TraceR("%s", big.c_str());
    QelZStringEx2 log;
    EXPECT_EQ(QelZDebug::GetTraceLog(&log), 1);
    EXPECT_EQ(log.GetLength(), QelZDebug::kTraceBufferSize - 1);
    EXPECT_EQ(Text(log), big.substr(0, QelZDebug::kTraceBufferSize - 1));
}

// A destination handed out elsewhere keeps what it showed.
TEST_F(QelZDebugTraceRing, TheDestinationIsReplacedCopyOnWrite) {
    QelZDebug::TraceR("one\n");
    QelZStringEx2 log("old");
    const QelZStringEx2 keep(log);
    const char* shown = log;
    EXPECT_EQ(QelZDebug::GetTraceLog(&log), 1);
    EXPECT_EQ(Text(log), "one\r\n");
    EXPECT_EQ(Text(keep), "old");
    EXPECT_STREQ(shown, "old");
}

TEST_F(QelZDebugTraceRing, AssertLogReport) {
    QelZDebug::AddAssertLogForTest("beta.cpp", 7, "size checked");
    QelZDebug::AddAssertLogForTest("alpha.cpp", 12, "never null");
    QelZDebug::AddAssertLogForTest("beta.cpp", 7, "size checked");
    QelZStringEx2 report;
    ASSERT_EQ(QelZDebug::GetAssertLog(&report, "\r\n"), 2);
    const std::string text = Text(report);
    const std::string header = "Source Pathname(LineNo) : [AssertCount] Assert Message\r\n";
    ASSERT_EQ(text.compare(0, header.size(), header), 0) << text;
    const std::string alpha = "alpha.cpp(12) : [1] never null\r\n";
    const std::string beta = "beta.cpp(7) : [2] size checked\r\n";
    const std::string body = text.substr(header.size());
    EXPECT_TRUE(body == alpha + beta || body == beta + alpha) << text;

    ASSERT_EQ(QelZDebug::GetAssertLog(&report, nullptr), 2);
    EXPECT_EQ(Text(report).find('\r'), std::string::npos);

    QelZDebug::ResetForTest();
    EXPECT_EQ(QelZDebug::GetAssertLog(&report, "\n"), 0);
    EXPECT_EQ(Text(report), "");
}

// Writers on several threads and a reader at the same time; run under ThreadSanitizer too.
// Every message arrives whole, each writer's messages stay in order, and the ring holds exactly
// the last 4096 at the end.
TEST_F(QelZDebugTraceRing, ConcurrentWritersAndReader) {
    constexpr int kWriters = 4;
    constexpr int kEach = 2000;
    std::atomic<int> done{0};
    std::atomic<int> bad{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < kWriters; ++w) {
        threads.emplace_back([w, &done] {
            for (int i = 0; i < kEach; ++i) QelZDebug::TraceR("w%d %05d\n", w, i);
            ++done;
        });
    }
    threads.emplace_back([&] {
        QelZStringEx2 log;
        while (done.load() < kWriters) {
            const int32_t n = QelZDebug::GetTraceLog(&log);
            const std::string text = Text(log);
            int lines = 0;
            int last[kWriters] = {-1, -1, -1, -1};
            for (size_t pos = 0; pos < text.size();) {
                const size_t end = text.find("\r\n", pos);
                if (end == std::string::npos) {
                    ++bad;
                    break;
                }
                int w = -1, i = -1;
                if (std::sscanf(text.c_str() + pos, "w%d %d", &w, &i) != 2 || w < 0 ||
                    w >= kWriters || end - pos != 8 || i <= last[w])
                    ++bad;
                else
                    last[w] = i;
                ++lines;
                pos = end + 2;
            }
            if (lines != n) ++bad;
        }
    });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(bad.load(), 0);
    QelZStringEx2 log;
    EXPECT_EQ(QelZDebug::GetTraceLog(&log), 4096);
    EXPECT_EQ(log.GetLength(), 4096 * 10);
}

}  // namespace
