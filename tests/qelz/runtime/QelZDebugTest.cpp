#include "qelz/runtime/QelZDebug.h"
#include "qelz/runtime/QelZDateTime.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/TestSupport.h"

namespace {

const char kFileName[] = "QelZDebugLog.txt";
const char kNotice[] =
    "トレース文字列が 500 文字以上なので、デバッガに TRACE をさせませんでした。"
    "デバッグログファイルで確認してください。";

bool FileExists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// Removes every dated line "<lead>YYYY/MM/DD hh:mm:ss ---\n" from text; returns how many.
int StripDatedLines(std::string& text, const std::string& lead) {
    const std::string shape = lead + "####/##/## ##:##:## ---\n";
    int found = 0;
    for (size_t pos = 0; pos + shape.size() <= text.size();) {
        bool match = true;
        for (size_t i = 0; i < shape.size() && match; ++i) {
            const char c = text[pos + i];
            match = shape[i] == '#' ? (c >= '0' && c <= '9') : c == shape[i];
        }
        if (match) {
            text.erase(pos, shape.size());
            ++found;
        } else {
            ++pos;
        }
    }
    return found;
}

// Every test runs in its own empty folder with the facility in its start state.
class QelZDebugFile : public ::testing::Test {
protected:
    QelZDebugFile() : m_cwd(m_dir.path()) {}
    void SetUp() override { QelZDebug::ResetForTest(); }
    void TearDown() override { QelZDebug::ResetForTest(); }

    // The file's bytes after a flush, without its opening and closing lines, whose numbers are
    // returned through headers and closings.
    std::string Body(int* headers = nullptr, int* closings = nullptr) {
        QelZDebug::FlushDebugFile();
        std::string text = morvelin_test::ReadWholeFile(m_dir.file(kFileName));
        const int h = StripDatedLines(text, "--- Open Debug File ");
        const int c = StripDatedLines(text, "--- Close Debug File ");
        if (headers) *headers = h;
        if (closings) *closings = c;
        return text;
    }

    morvelin_test::TempDir m_dir;
    morvelin_test::ScopedCwd m_cwd;
};

TEST_F(QelZDebugFile, AssertionsAndCollapsedRepeatsHaveExactBytes) {
    testing::internal::CaptureStdout();
    QelZDebug::Assert(1, "ok", 1, "never", 0);
    QelZDebug::Assert(0, "alpha", 12, "the message is not written", 1);
    QelZDebug::VerifyErr(0, "zero", 1, 0);
    QelZDebug::VerifyErr(5, "five", 2, 0);
    QelZDebug::VerifyErr(-10501, "beta", 7, 0);
    for (int i = 0; i < 4; ++i) QelZDebug::Trace("X\n");
    QelZDebug::Trace("%s\n", "Y");
    QelZDebug::Trace("%d-%s\n", 3, "Z");
    std::fflush(stdout);
    const std::string out = testing::internal::GetCapturedStdout();

    int headers = 0;
    const std::string file = Body(&headers);
    EXPECT_EQ(headers, 1);
    std::string lead = morvelin_test::ReadWholeFile(m_dir.file(kFileName)).substr(0, 44);
    EXPECT_EQ(lead.size(), 44u);
    EXPECT_EQ(StripDatedLines(lead, "--- Open Debug File "), 1);  // the file starts with it
    EXPECT_EQ(lead, "");
    EXPECT_EQ(file,
              "alpha(12) : Assert Failed.\n"
              "beta(7) : Assert Failed.\n"
              "X\n...(x4)\nY\n3-Z\n");
    // The echo carries every text whole, repeats included.
    EXPECT_EQ(out,
              "alpha(12) : Assert Failed.\n"
              "beta(7) : Assert Failed.\n"
              "X\nX\nX\nX\nY\n3-Z\n");
    EXPECT_STREQ(QelZDebug::GetPathName(), kFileName);
}

TEST_F(QelZDebugFile, EmptyTextOpensTheFileAndWritesNothingElse) {
    EXPECT_FALSE(FileExists(m_dir.file(kFileName)));
    QelZDebug::Trace("%s", "");
    int headers = 0;
    EXPECT_EQ(Body(&headers), "");
    EXPECT_EQ(headers, 1);
}

TEST_F(QelZDebugFile, RepeatStateSurvivesFlushesButNotCollapsingOff) {
    QelZDebug::Trace("A\n");
    QelZDebug::FlushDebugFile();
    QelZDebug::Trace("A\n");
    QelZDebug::Trace("B\n");
    int headers = 0;
    EXPECT_EQ(Body(&headers), "A\n.(x2)\nB\n");
    EXPECT_EQ(headers, 1);  // a flush reopens without an opening line

    // A run open when collapsing is turned off gets its count before the next text.
    QelZDebug::Trace("B\n");
    QelZDebug::SetTraceShrink(0);
    QelZDebug::Trace("C\n");
    QelZDebug::Trace("C\n");
    QelZDebug::SetTraceShrink(1);
    QelZDebug::Trace("D\n");
    QelZDebug::Trace("D\n");
    QelZDebug::Trace("E\n");
    EXPECT_EQ(Body(), "A\n.(x2)\nB\n.(x2)\nC\nC\nD\n.(x2)\nE\n");
}

TEST_F(QelZDebugFile, CloseAndDeleteEndTheFile) {
    QelZDebug::Trace("A\n");
    QelZDebug::Trace("A\n");
    QelZDebug::CloseDebugFile();
    QelZDebug::CloseDebugFile();  // already closed: nothing
    int headers = 0, closings = 0;
    EXPECT_EQ(Body(&headers, &closings), "A\n.(x2)\n");
    EXPECT_EQ(headers, 1);
    EXPECT_EQ(closings, 1);

    // The next write opens the file again with its own opening line and starts a fresh run.
    QelZDebug::Trace("A\n");
    EXPECT_EQ(Body(&headers, &closings), "A\n.(x2)\nA\n");
    EXPECT_EQ(headers, 2);

    EXPECT_EQ(QelZDebug::DeleteFile(), 0);
    EXPECT_FALSE(FileExists(m_dir.file(kFileName)));
    EXPECT_EQ(QelZDebug::DeleteFile(), -1);
    // The line removed with the file is written in full to the new one.
    QelZDebug::Trace("A\n");
    EXPECT_EQ(Body(&headers, &closings), "A\n");
    EXPECT_EQ(headers, 1);
    EXPECT_EQ(closings, 0);
}

std::vector<std::string> g_sunk;
int g_flushes = 0;
void Sink(const char* text) {
    if (text)
        g_sunk.emplace_back(text);
    else
        ++g_flushes;
}

TEST_F(QelZDebugFile, TraceFunctionTakesTextsInsteadOfTheFile) {
    g_sunk.clear();
    g_flushes = 0;
    QelZDebug::SetTraceFunc(&Sink);
    testing::internal::CaptureStdout();
    QelZDebug::Assert(0, "gamma", 3, "m", 0);
    QelZDebug::Trace("same\n");
    QelZDebug::Trace("same\n");
    QelZDebug::TraceFlush();
    QelZDebug::SetTraceShrink(1);
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "gamma(3) : Assert Failed.\nsame\nsame\n");
    EXPECT_EQ(g_sunk, (std::vector<std::string>{"gamma(3) : Assert Failed.\n", "same\n", "same\n"}));
    EXPECT_EQ(g_flushes, 2);
    EXPECT_FALSE(FileExists(m_dir.file(kFileName)));

    QelZDebug::SetTraceFunc(nullptr);
    QelZDebug::Trace("to file\n");
    EXPECT_EQ(Body(), "to file\n");
    EXPECT_EQ(g_sunk.size(), 3u);
}

TEST_F(QelZDebugFile, EchoRefusesLinesOf500CharactersOrMore) {
    const std::string l499(499, 'a'), l500(500, 'b'), l300(300, 'c');
    struct Case {
        std::string text, echo;
    };
    const Case cases[] = {
        {l499, l499},
        {l500, std::string(kNotice) + "\n"},
        {l499 + "\n", l499 + "\n"},
        {l300 + "\n" + l300 + "\n", l300 + "\n" + l300 + "\n"},
        {"short\n" + l500 + "\nafter\n", "short\n" + std::string(kNotice) + "\n"},
        {l300 + "\n" + l300, l300 + "\n" + l300},
    };
    std::string expectFile;
    for (const Case& c : cases) {
        testing::internal::CaptureStdout();
        QelZDebug::Trace("%s", c.text.c_str());
        std::fflush(stdout);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.echo) << c.text.size();
        expectFile += c.text;
    }
    // The file receives every text whole.
    EXPECT_EQ(Body(), expectFile);
}

TEST_F(QelZDebugFile, OverlongTraceIsCutNotOverrun) {
    const std::string huge(40000, 'h');
    size_t got = 0;
    static size_t* s_got;
    s_got = &got;
    QelZDebug::SetTraceFunc([](const char* t) {
        if (t) *s_got = std::strlen(t);
    });
    testing::internal::CaptureStdout();
    QelZDebug::Trace("%s%s", huge.c_str(), "tail");
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string(kNotice) + "\n");
    EXPECT_EQ(got, size_t(QelZDebug::kTraceBufferSize - 1));

    QelZDebug::SetTraceFunc(nullptr);
    testing::internal::CaptureStdout();
    QelZDebug::Trace("%s", huge.c_str());
    std::fflush(stdout);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(Body(), huge.substr(0, QelZDebug::kTraceBufferSize - 1));
}

TEST_F(QelZDebugFile, UnopenableFileSkipsTheFileOnly) {
    ASSERT_EQ(::mkdir(m_dir.file(kFileName).c_str(), 0700), 0);  // a folder takes the name
    testing::internal::CaptureStdout();
    QelZDebug::Trace("still echoed\n");
    QelZDebug::TraceFlush();
    QelZDebug::CloseDebugFile();
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "still echoed\n");
}

TEST_F(QelZDebugFile, ConcurrentTracesAllReachTheFile) {
    constexpr int kThreads = 4, kLines = 300;
    testing::internal::CaptureStdout();
    std::vector<std::thread> ts;
    for (int t = 0; t < kThreads; ++t)
        ts.emplace_back([t] {
            for (int i = 0; i < kLines; ++i) {
                if (i % 50 == 0)
                    QelZDebug::Assert(0, "thread", t * 1000 + i, "", 0);
                else
                    QelZDebug::Trace("t%d line %d\n", t, i);
            }
        });
    for (auto& th : ts) th.join();
    std::fflush(stdout);
    testing::internal::GetCapturedStdout();
    const std::string body = Body();
    size_t lines = 0;
    for (char ch : body) lines += ch == '\n';
    EXPECT_EQ(lines, size_t(kThreads * kLines));
    EXPECT_NE(body.find("t3 line 299\n"), std::string::npos);
    EXPECT_NE(body.find("thread(3250) : Assert Failed.\n"), std::string::npos);
}

TEST(QelZDebug, AbsolutePathNameIsBoundedAndTerminated) {
    char dest[QelZDebug::kPathNameSize + 8];
    std::memset(dest, 'z', sizeof dest);
    const std::string longPath(700, 'p');
    QelZDebug::GetAbsolutePathName(dest, longPath.c_str());
    EXPECT_EQ(std::strlen(dest), size_t(QelZDebug::kPathNameSize - 1));
    EXPECT_EQ(dest[QelZDebug::kPathNameSize], 'z');  // nothing written past the 512 bytes
    QelZDebug::GetAbsolutePathName(dest, "rel/dir/file.txt");
    EXPECT_STREQ(dest, "rel/dir/file.txt");
    QelZDebug::GetAbsolutePathName(dest, nullptr);
    EXPECT_STREQ(dest, "");
}

TEST(QelZDateTime, SetsAndBreaksLocalTimes) {
    QelZDateTime d;
    EXPECT_EQ(d.m_Time, -1);
    int32_t y = 0, mo = 0, da = 0, h = 0, mi = 0, s = 0;
    EXPECT_EQ(d.GetTime(&y, &mo, &da, &h, &mi, &s), -1);
    EXPECT_STREQ(d.FormatString(nullptr), "Invalid");

    ASSERT_EQ(d.SetTime(2008, 3, 5, 7, 8, 9, QelZDateTime::ISDST_PLATFORM), 0);
    EXPECT_NE(d.m_Time, -1);
    ASSERT_EQ(d.GetTime(&y, &mo, &da, &h, &mi, &s), 0);
    EXPECT_EQ((std::vector<int32_t>{y, mo, da, h, mi, s}),
              (std::vector<int32_t>{2008, 3, 5, 7, 8, 9}));
    EXPECT_EQ(d.GetTime(nullptr, nullptr, &da, nullptr, nullptr, nullptr), 0);
    EXPECT_STREQ(d.FormatString(nullptr), "2008/03/05 07:08:09");
    EXPECT_STREQ(d.FormatString("%d.%d.%d-%02d%02d%02d"), "2008.3.5-070809");

    // Beyond the signed 32-bit range of seconds.
    EXPECT_EQ(d.SetTime(2100, 1, 1, 0, 0, 0, QelZDateTime::ISDST_PLATFORM), -1);
    EXPECT_EQ(d.m_Time, -1);
    EXPECT_STREQ(d.FormatString(), "Invalid");

    d.SetNow();
    EXPECT_LE(std::abs(int64_t(d.m_Time) - int64_t(std::time(nullptr))), 2);
}

TEST(QelZDateTime, TakesAFilesModificationTime) {
    morvelin_test::TempDir dir;
    const std::string path = dir.file("f.txt");
    std::ofstream(path) << "x";
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);

    QelZDateTime d;
    d.m_Time = 1234;
    EXPECT_EQ(d.SetFileLastModifiedDateTime(dir.file("missing").c_str()), -1);
    EXPECT_EQ(d.m_Time, 1234);
    EXPECT_EQ(d.SetFileLastModifiedDateTime(nullptr), -1);
    EXPECT_EQ(d.SetFileLastModifiedDateTime(path.c_str()), 0);
    EXPECT_EQ(d.m_Time, int32_t(st.st_mtime));
}

}  // namespace
