#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qelz/io/QelZStorageMemBrowse.h"
#include "qelz/io/QelZStorageMemoryWrite.h"
#include "qelz/io/QelZStorageReader.h"
#include "qelz/io/QelZStorageTools.h"
#include "qelz/runtime/QelZString.h"
#include "qelz/runtime/QelZStringEx2.h"

namespace {

std::string Content(QelZStorageMemoryWrite& s) {
    return std::string(reinterpret_cast<const char*>(s.GetPointer()), size_t(s.GetLength()));
}

// Restores the default end of line after a test that changes it.
struct EolGuard {
    ~EolGuard() { QelZStorageTools::SetEOL("\n"); }
};

TEST(QelZStorageTools, EndOfLineSettings) {
    EolGuard guard;
    QelZStorageMemoryWrite s;
    EXPECT_EQ(QelZStorageTools::WriteStringWithEOL(&s, "a"), 0);
    EXPECT_EQ(QelZStorageTools::SetEOL("\r\n"), 0);
    EXPECT_EQ(QelZStorageTools::WriteStringWithEOL(&s, "b"), 0);
    EXPECT_EQ(QelZStorageTools::SetEOL("abc"), -1);  // refused, CR LF stays
    EXPECT_EQ(QelZStorageTools::WriteStringWithEOL(&s, ""), 0);
    EXPECT_EQ(QelZStorageTools::SetEOL(nullptr), 0);
    EXPECT_EQ(QelZStorageTools::WriteStringWithEOL(&s, "c"), 0);
    EXPECT_EQ(QelZStorageTools::WriteString(&s, ""), 0);
    EXPECT_EQ(QelZStorageTools::WriteString(&s, "d"), 0);
    EXPECT_EQ(Content(s), "a\nb\r\n\r\ncd");
}

TEST(QelZStorageTools, ExactTransfers) {
    const char data[] = "0123456789";
    QelZStorageMemBrowse from(data, 10);
    char buf[16] = {};
    from.SetMarker(6, QelZStorage::FROM_BEGIN);
    EXPECT_EQ(QelZStorageTools::ReadStorage(&from, buf, 10), -1);  // 4 arrive
    EXPECT_EQ(QelZStorageTools::ReadStorage(&from, buf, 1), QelZStorage::kErrEndOfData);
    EXPECT_EQ(QelZStorageTools::ReadStorage(nullptr, buf, 1), -1);
    EXPECT_EQ(QelZStorageTools::ReadStorage(&from, buf, -1), -1);
    EXPECT_EQ(QelZStorageTools::SeekStorage(&from, 2, QelZStorage::FROM_BEGIN), 0);
    EXPECT_EQ(QelZStorageTools::TellStorage(&from), 2);

    QelZStorageMemoryWrite to;
    EXPECT_EQ(QelZStorageTools::CopyStorage(&from, &to, 7, 3), 0);
    EXPECT_EQ(Content(to), "2345678");
    EXPECT_EQ(QelZStorageTools::CopyStorage(&from, &to, 5, 3), -1);  // only 1 byte left
    EXPECT_EQ(QelZStorageTools::CopyStorage(&from, &to, 0, 3), -1);
    EXPECT_EQ(QelZStorageTools::CopyStorage(nullptr, &to, 1, 3), -1);

    // A memory stream that cannot grow reports a short write as -1.
    QelZStorageMemBrowse ro(data, 10);
    EXPECT_NE(QelZStorageTools::WriteStorage(&ro, "x", 1), 0);
}

// Every line of the text as the reader returns them.
std::vector<std::string> Lines(const std::string& text) {
    QelZStorageMemBrowse s(text.data(), uint32_t(text.size()));
    QelZStorageReader r(&s, 0);
    std::vector<std::string> out;
    QelZString line;
    while (r.ReadString(&line) == 0) out.emplace_back(static_cast<const char*>(line));
    return out;
}

TEST(QelZStorageReader, SplitsEveryKindOfLineEnd) {
    struct Case {
        std::string text;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"a\r\nb\n\nc", {"a", "b", "", "c"}},
        {"x\r\r", {"x", ""}},
        {"a\rb\nc\r\nd\n\re", {"a", "b", "c", "d", "e"}},
        {"a\n\r\n\rb", {"a", "", "b"}},
        {"\n", {""}},
        {"only", {"only"}},
        {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(Lines(c.text), c.lines) << c.text;
}

TEST(QelZStorageReader, LinesAcrossWindowBoundaries) {
    // A line longer than the window comes back whole; a CR LF split by the window edge is one
    // line end; a line running to the end of the stream has no line end.
    std::string longLine(10000, 'L');
    std::string first(4095, 'a');
    std::string text = first + "\r\n" + longLine + "\n\r" + "tail";
    EXPECT_EQ(Lines(text), (std::vector<std::string>{first, longLine, "tail"}));

    std::string huge(3 * 1024 * 1024 + 17, 'h');
    EXPECT_EQ(Lines(huge), std::vector<std::string>{huge});
}

TEST(QelZStorageReader, ReadsIntoSharedStrings) {
    const std::string text = "first\r\n" + std::string(5000, 's') + "\n\nlast";
    QelZStorageMemBrowse s(text.data(), uint32_t(text.size()));
    QelZStorageReader r(&s, 0);
    QelZStringEx2 line;
    std::vector<std::string> lines;
    while (r.ReadString(&line) == 0) lines.emplace_back(static_cast<const char*>(line));
    EXPECT_EQ(lines, (std::vector<std::string>{"first", std::string(5000, 's'), "", "last"}));
}

TEST(QelZStorageReader, EndAndSeek) {
    const char data[] = "ab\ncd";
    QelZStorageMemBrowse s(data, 5);
    QelZStorageReader r(&s, 5);
    QelZString line("keep");
    EXPECT_EQ(r.ReadString(&line), -1);
    EXPECT_STREQ(line, "keep");
    EXPECT_EQ(r.ReadToBuffer(), -1);
    EXPECT_EQ(r.Seek(5, QelZStorage::FROM_BEGIN), 0);
    EXPECT_EQ(r.Seek(6, QelZStorage::FROM_BEGIN), -1);
    EXPECT_EQ(r.Seek(-1, QelZStorage::FROM_BEGIN), -1);
    EXPECT_EQ(r.Seek(2, QelZStorage::FROM_END), 0);
    EXPECT_EQ(r.ReadString(&line), 0);  // counted back from the length
    EXPECT_STREQ(line, "cd");
    EXPECT_EQ(r.Seek(-1, QelZStorage::FROM_CURRENT), 0);
    EXPECT_EQ(r.ReadString(&line), 0);
    EXPECT_STREQ(line, "d");

    QelZStorageReader none(nullptr, 0);
    EXPECT_EQ(none.ReadString(&line), -1);
    EXPECT_EQ(none.Seek(0, QelZStorage::FROM_BEGIN), -1);
}

}  // namespace
