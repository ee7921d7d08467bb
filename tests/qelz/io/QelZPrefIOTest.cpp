#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "qelz/io/QelZPrefData.h"
#include "qelz/io/QelZPrefIO.h"
#include "support/TestSupport.h"

namespace {

using morvelin_test::ReadWholeFile;
using morvelin_test::TempDir;

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string Get(QelZPrefIO& h, const char* section, const char* key) {
    return std::string(h.GetProfileString(section, key, "<missing>"));
}

TEST(QelZPrefIO, ReadsSectionsAndNumbersWithoutRegardToCase) {
    TempDir dir;
    const std::string path = dir.file("info.txt");
    WriteFile(path, "[Global]\r\nExpire=31\r\n");
    QelZPrefIO h(path.c_str(), 1);
    ASSERT_TRUE(h.IsOpen());
    EXPECT_EQ(h.GetProfileInt("global", "EXPIRE", 0), 31);
    EXPECT_EQ(h.GetSectionCount(), 1);
    EXPECT_STREQ(h.SectionName(0), "GLOBAL");
    EXPECT_EQ(h.SectionName(1), nullptr);
    EXPECT_EQ(h.GetProfileInt("Global", "Missing", 77), 77);
    EXPECT_EQ(Get(h, "Other", "Expire"), "<missing>");
    EXPECT_EQ(std::string(h.GetProfileString("Global", "Missing", nullptr)), "");
    EXPECT_EQ(h.Close(), 0);
    EXPECT_EQ(h.GetProfileInt("Global", "Expire", -1), -1);  // closed: the default
    EXPECT_EQ(h.GetKeyCount("Global"), -1);
    EXPECT_EQ(h.GetSectionCount(), 0);
}

TEST(QelZPrefIO, OpeningRules) {
    TempDir dir;
    QelZPrefIO h;
    EXPECT_FALSE(h.IsOpen());
    EXPECT_EQ(h.Open(dir.file("missing.txt").c_str(), 1), QelZPrefIO::kOpenFailed);
    EXPECT_EQ(h.Open(dir.file("no/folder.txt").c_str(), 0), QelZPrefIO::kOpenFailed);
    // A writable handle creates the file.
    EXPECT_EQ(h.Open(dir.file("new.txt").c_str(), 0), 0);
    EXPECT_EQ(access(dir.file("new.txt").c_str(), F_OK), 0);
    EXPECT_EQ(h.GetSectionCount(), 0);
    h.Close();
    EXPECT_EQ(QelZPrefData::GetInstanceCount(), 0);
}

TEST(QelZPrefIO, ValueDecoding) {
    TempDir dir;
    const std::string path = dir.file("values.txt");
    WriteFile(path,
              "lost=before any section\n"
              "[S]\n"
              "plain = some text   \n"
              "comment=a;b\n"
              "quoted=\"a;b\"\n"
              "escapes=\\a\\b\\c\\n\\r\\t\\\"\\\\\n"
              "other=\\x\\;y\n"
              "prefix=pre\"quoted\"post\n"
              "joined=\"ab\" dropped \"cd\"  trailing\n"
              "blanks=\"  a  \"\n"
              "escquote=\\\"a;b\n"
              "empty=\n"
              "keyblanks  \t= v\n"
              "=starts with equals\n"
              "no equals here\n"
              "   indented=yes\n"
              "[NotAHead\n"
              "cont=first \\\n"
              "\n"
              "   second\\\n"
              "third\n"
              "single=\\\n"
              "nextkey=after single\n"
              "quotecont=\"a;\\\n"
              "b;c\n"
              "last=x\\");
    QelZPrefIO h(path.c_str(), 1);
    EXPECT_EQ(h.GetSectionCount(), 1);
    EXPECT_EQ(Get(h, "S", "plain"), "some text");
    EXPECT_EQ(Get(h, "S", "comment"), "a");
    EXPECT_EQ(Get(h, "S", "quoted"), "a;b");
    EXPECT_EQ(Get(h, "S", "escapes"), std::string("\x07\x08\x11\r\r\t\"\\"));
    EXPECT_EQ(Get(h, "S", "other"), "\\x\\");
    EXPECT_EQ(Get(h, "S", "prefix"), "prequoted");
    EXPECT_EQ(Get(h, "S", "joined"), "abcd");
    EXPECT_EQ(Get(h, "S", "blanks"), "  a  ");
    EXPECT_EQ(Get(h, "S", "escquote"), "\"a");
    EXPECT_EQ(Get(h, "S", "empty"), "");
    EXPECT_EQ(h.GetProfileInt("S", "empty", 5), 0);
    EXPECT_EQ(Get(h, "S", "keyblanks"), "v");
    EXPECT_EQ(Get(h, "S", "indented"), "yes");
    EXPECT_EQ(Get(h, "S", "[NotAHead"), "<missing>");
    EXPECT_EQ(Get(h, "S", "cont"), "first secondthird");
    EXPECT_EQ(Get(h, "S", "single"), "\\");
    EXPECT_EQ(Get(h, "S", "nextkey"), "after single");
    EXPECT_EQ(Get(h, "S", "quotecont"), "a;b");  // the continued line starts a fresh quote state
    EXPECT_EQ(Get(h, "S", "last"), "x\\");
    EXPECT_EQ(Get(h, "S", "lost"), "<missing>");
    EXPECT_EQ(h.GetKeyCount("S"), 17);
}

TEST(QelZPrefIO, LongContinuationChainsAreDecodedWithoutRecursion) {
    TempDir dir;
    const std::string path = dir.file("chain.txt");
    std::string text = "[S]\nk=";
    for (int i = 0; i < 200000; ++i) text += "ab\\\n";
    text += "end\n";
    WriteFile(path, text);
    QelZPrefIO h(path.c_str(), 1);
    const std::string v = Get(h, "S", "k");
    EXPECT_EQ(v.size(), 400003u);
    EXPECT_EQ(v.substr(v.size() - 5), "abend");
}

TEST(QelZPrefIO, DoubleByteCharactersFollowTheFileEncoding) {
    TempDir dir;
    const std::string path = dir.file("sjis.txt");
    // 0x83 0x5C is one Shift-JIS character whose second byte is a backslash.
    WriteFile(path, "[S]\nk=\x83\x5Cn;x\n");
    {
        QelZPrefIO h(path.c_str(), 1, kQelZCharSetShiftJIS);
        EXPECT_EQ(Get(h, "S", "k"), "\x83\x5Cn");
    }
    {
        // The same bytes as UTF-8 text (malformed): every byte stands for itself.
        QelZPrefIO h(path.c_str(), 1);
        EXPECT_EQ(Get(h, "S", "k"), "\x83\r");
    }
    // Writing a Shift-JIS value keeps its double-byte characters unescaped.
    const std::string out = dir.file("sjis-out.txt");
    {
        QelZPrefIO h(out.c_str(), 0, kQelZCharSetShiftJIS);
        ASSERT_EQ(h.LockPref(), 0);
        ASSERT_EQ(h.WriteProfileString("S", "k", "\x83\x5C"), 0);
        ASSERT_EQ(h.WriteProfileString("S", "q", "\x83\x5C\\"), 0);
        // A lead byte standing alone before a character that is written as an escape.
        ASSERT_EQ(h.WriteProfileString("S", "r", "\x83\"x"), 0);
    }
    {
        QelZPrefIO h(out.c_str(), 1, kQelZCharSetShiftJIS);
        EXPECT_EQ(Get(h, "S", "r"), "\x83\"x");
        EXPECT_EQ(Get(h, "S", "q"), "\x83\x5C\\");
    }
    EXPECT_EQ(ReadWholeFile(out),
              "[S]\r\nk=\x83\x5C\r\nq=\"\x83\x5C\\\\\"\r\nr=\"\x83\"\"\\\"x\"\r\n");
}

TEST(QelZPrefIO, NumbersReadAsDecimalThenHexadecimal) {
    struct Case {
        const char* text;
        int32_t value;
    };
    const Case cases[] = {{"12", 12},        {"-5", -5},        {"+7", 7},
                          {"0x1A", 26},      {"FF", 255},       {"ff", 255},
                          {"12abc", 0x12ABC}, {"12xyz", 0},      {"1 2", 0},        {"4294967295", -1},
                          {"99999999999", -1}, {"0x", 0},       {"x1", 0}};
    TempDir dir;
    const std::string path = dir.file("n.txt");
    std::string text = "[N]\n";
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
        text += "k" + std::to_string(i) + "=" + cases[i].text + "\n";
    WriteFile(path, text);
    QelZPrefIO h(path.c_str(), 1);
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        const std::string key = "k" + std::to_string(i);
        EXPECT_EQ(h.GetProfileInt("N", key.c_str(), 1234), cases[i].value) << cases[i].text;
    }
}

TEST(QelZPrefIO, RectanglesAndPoints) {
    TempDir dir;
    const std::string path = dir.file("r.txt");
    WriteFile(path, "[W]\nrect=1,2,30,40\npoint=-5,6\nbad=x\n");
    QelZPrefIO h(path.c_str(), 1);
    const _QELZRECT def = {9, 9, 9, 9};
    const _QELZRECT r = h.GetProfileRect("W", "rect", def);
    EXPECT_EQ(r.left, 1);
    EXPECT_EQ(r.bottom, 40);
    const _QELZPOINT p = h.GetProfilePoint("W", "point", _QELZPOINT{0, 0});
    EXPECT_EQ(p.x, -5);
    EXPECT_EQ(p.y, 6);
    EXPECT_EQ(h.GetProfileRect("W", "missing", def).left, 9);
}

TEST(QelZPrefIO, WriteBackFormAndRoundTrip) {
    TempDir dir;
    const std::string path = dir.file("prefs.txt");
    {
        QelZPrefIO h(path.c_str(), 0);
        EXPECT_EQ(h.WriteProfileString("S", "k", "v"), QelZPrefIO::kNotLocked);
        ASSERT_EQ(h.LockPref(), 0);
        EXPECT_TRUE(h.IsLock());
        const std::pair<const char*, const char*> values[] = {
            {"plain", "text with spaces"},
            {"lead", " leading"},
            {"trail", "trailing\t"},
            {"semi", "a;b"},
            {"lf", "line1\nline2"},
            {"cr", "a\rb"},
            {"ctl", "\x07\x08\x11"},
            {"quote", "say \"hi\""},
            {"slash", "C:\\dir\\"},
            {"utf8", "\xE3\x81\x82\xE3\x81\x84"},
        };
        for (const auto& kv : values) ASSERT_EQ(h.WriteProfileString("Values", kv.first, kv.second), 0);
        ASSERT_EQ(h.WriteProfileInt("b", "n", -42), 0);
        ASSERT_EQ(h.WriteProfileString("a", "k", "1"), 0);
        ASSERT_EQ(h.WriteProfileString("a", "J", "2"), 0);
        ASSERT_EQ(h.UnlockPref(), 0);
        EXPECT_FALSE(h.IsLock());
    }
    EXPECT_EQ(ReadWholeFile(path),
              "[A]\r\nJ=2\r\nk=1\r\n"
              "[B]\r\nn=-42\r\n"
              "[VALUES]\r\n"
              "cr=\"a\\nb\"\r\n"
              "ctl=\"\\a\\b\\c\"\r\n"
              "lead=\" leading\"\r\n"
              "lf=\"line1\\nline2\"\r\n"
              "plain=text with spaces\r\n"
              "quote=\"say \\\"hi\\\"\"\r\n"
              "semi=\"a;b\"\r\n"
              "slash=\"C:\\\\dir\\\\\"\r\n"
              "trail=\"trailing\\t\"\r\n"
              "utf8=\xE3\x81\x82\xE3\x81\x84\r\n");

    QelZPrefIO r(path.c_str(), 1);
    EXPECT_EQ(Get(r, "values", "lf"), "line1\rline2");  // a line feed comes back as CR
    EXPECT_EQ(Get(r, "values", "semi"), "a;b");
    EXPECT_EQ(Get(r, "values", "lead"), " leading");
    EXPECT_EQ(Get(r, "values", "trail"), "trailing\t");
    EXPECT_EQ(Get(r, "values", "ctl"), "\x07\x08\x11");
    EXPECT_EQ(Get(r, "values", "quote"), "say \"hi\"");
    EXPECT_EQ(Get(r, "values", "slash"), "C:\\dir\\");
    EXPECT_EQ(r.GetProfileInt("B", "n", 0), -42);
}

TEST(QelZPrefIO, ChangesThatTheFileCannotHoldAreRefused) {
    TempDir dir;
    const std::string path = dir.file("p.txt");
    QelZPrefIO h(path.c_str(), 0);
    ASSERT_EQ(h.LockPref(), 0);
    ASSERT_EQ(h.WriteProfileString("S", "k", "v"), 0);
    for (const char* key : {"a=b", "[x", ";x", "  ", "", "a\nb", "a\rb", "k\x01"})
        EXPECT_EQ(h.WriteProfileString("S", key, "v"), QelZPrefIO::kNotStorable) << key;
    EXPECT_EQ(h.WriteProfileString("S\n[T]", "k", "v"), QelZPrefIO::kNotStorable);
    EXPECT_EQ(h.WriteProfileString("S", "k", "bad\x01"), QelZPrefIO::kNotStorable);
    EXPECT_EQ(h.WriteProfileString("S", "k", "bad\x7F"), QelZPrefIO::kNotStorable);
    EXPECT_EQ(Get(h, "S", "k"), "v");
    // Keys lose their surrounding blanks, as they would on reading.
    EXPECT_EQ(h.WriteProfileString("S", "  spaced\t ", "1"), 0);
    EXPECT_EQ(Get(h, "S", "spaced"), "1");
    EXPECT_EQ(h.Close(), 0);
    EXPECT_EQ(ReadWholeFile(path), "[S]\r\nk=v\r\nspaced=1\r\n");
}

TEST(QelZPrefIO, RemovingEntriesSectionsAndEverything) {
    TempDir dir;
    const std::string path = dir.file("p.txt");
    WriteFile(path, "[A]\nx=1\ny=2\n[B]\nz=3\n[C]\nw=4\n");
    QelZPrefIO h(path.c_str(), 0);
    ASSERT_EQ(h.LockPref(), 0);
    EXPECT_EQ(h.WriteProfileString("A", "x", ""), 0);
    EXPECT_EQ(h.WriteProfileString("A", "y", nullptr), 0);
    EXPECT_EQ(h.WriteProfileString("B", nullptr, nullptr), 0);
    EXPECT_EQ(h.WriteProfileString("Missing", nullptr, nullptr), 0);
    EXPECT_EQ(h.GetSectionCount(), 2);  // A is empty now, B is gone
    EXPECT_EQ(h.Flush(), 0);
    EXPECT_EQ(ReadWholeFile(path), "[C]\r\nw=4\r\n");  // an empty section is not written
    EXPECT_EQ(h.WriteProfileString(nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(h.GetSectionCount(), 0);
    EXPECT_EQ(h.Flush(), 0);
    EXPECT_EQ(ReadWholeFile(path), "");
}

TEST(QelZPrefIO, TimestampOnlySectionsAreNotWritten) {
    TempDir dir;
    const std::string path = dir.file("p.txt");
    QelZPrefIO h(path.c_str(), 0);
    ASSERT_EQ(h.LockPref(), 0);
    ASSERT_EQ(h.WriteProfileString("T", "*TIMESTAMP", "1"), 0);
    ASSERT_EQ(h.WriteProfileString("U", "*TIMESTAMP", "1"), 0);
    ASSERT_EQ(h.WriteProfileString("U", "other", "2"), 0);
    EXPECT_EQ(h.GetSectionCount(), 2);
    ASSERT_EQ(h.Flush(), 0);
    EXPECT_EQ(ReadWholeFile(path), "[U]\r\n*TIMESTAMP=1\r\nother=2\r\n");
}

TEST(QelZPrefIO, AnEqualValueDoesNotChangeTheFile) {
    TempDir dir;
    const std::string path = dir.file("p.txt");
    const std::string original = "; hand-written\r\n[S]\r\n  k = \"v\"   ; note\r\n";
    WriteFile(path, original);
    QelZPrefIO h(path.c_str(), 0);
    ASSERT_EQ(h.LockPref(), 0);
    EXPECT_EQ(h.WriteProfileString("s", "K", "v"), 0);
    EXPECT_EQ(h.Flush(), 0);
    EXPECT_EQ(ReadWholeFile(path), original);
    EXPECT_EQ(h.WriteProfileString("s", "K", "w"), 0);
    EXPECT_EQ(h.Flush(), 0);
    EXPECT_EQ(ReadWholeFile(path), "[S]\r\nk=w\r\n");
}

TEST(QelZPrefIO, ATextWithControlBytesLoadsEmptyAndIsReplaced) {
    TempDir dir;
    const std::string path = dir.file("p.txt");
    WriteFile(path, std::string("[S]\nk=v\x01\n", 10));
    {
        QelZPrefIO r(path.c_str(), 1);
        EXPECT_EQ(r.GetSectionCount(), 0);
    }
    QelZPrefIO h(path.c_str(), 0);
    EXPECT_EQ(h.GetSectionCount(), 0);
    ASSERT_EQ(h.LockPref(), 0);
    EXPECT_EQ(h.UnlockPref(), 0);
    EXPECT_EQ(ReadWholeFile(path), "");
}

TEST(QelZPrefIO, LockAndStatusRules) {
    TempDir dir;
    const std::string path = dir.file("p.txt");
    WriteFile(path, "[S]\nk=1\n");
    QelZPrefIO closed;
    EXPECT_EQ(closed.LockPref(), QelZPrefIO::kNotOpen);
    EXPECT_EQ(closed.UnlockPref(), QelZPrefIO::kNotOpen);
    EXPECT_EQ(closed.Flush(), QelZPrefIO::kNotOpen);
    EXPECT_EQ(closed.ReloadInfo(), QelZPrefIO::kNotOpen);
    EXPECT_EQ(closed.WriteProfileString("S", "k", "v"), QelZPrefIO::kNotLocked);

    QelZPrefIO ro(path.c_str(), 1);
    EXPECT_EQ(ro.WriteProfileString("S", "k", "v"), QelZPrefIO::kReadOnly);
    EXPECT_EQ(ro.Flush(), 0);
    EXPECT_EQ(ro.UnlockPref(), 0);

    QelZPrefIO a(path.c_str(), 0), b(path.c_str(), 0);
    EXPECT_EQ(a.UnlockPref(), QelZPrefIO::kNotLocked);
    EXPECT_EQ(a.Flush(), QelZPrefIO::kNotLocked);
    ASSERT_EQ(a.LockPref(), 0);
    EXPECT_EQ(a.LockPref(), 0);  // already holding
    EXPECT_EQ(b.LockPref(), QelZPrefIO::kNotLocked);
    EXPECT_EQ(ro.LockPref(), QelZPrefIO::kNotLocked);
    EXPECT_EQ(b.ReloadInfo(), QelZPrefIO::kReloadRefused);
    EXPECT_EQ(a.ReloadInfo(), 0);
    EXPECT_EQ(a.UnlockPref(), 0);
    EXPECT_EQ(b.LockPref(), 0);
    EXPECT_EQ(b.UnlockPref(), 0);
    EXPECT_EQ(ro.LockPref(), 0);  // a read-only handle may hold the file too
    EXPECT_EQ(ro.UnlockPref(), 0);
    EXPECT_FALSE(ro.IsLock());
}

TEST(QelZPrefIO, HandlesOnOneFileShareItsCopy) {
    TempDir dir;
    const std::string path = dir.file("shared.txt");
    const std::string link = dir.file("link.txt");
    WriteFile(path, "[S]\nk=old\n");
    ASSERT_EQ(symlink(path.c_str(), link.c_str()), 0);
    {
        QelZPrefIO writer(path.c_str(), 0);
        QelZPrefIO reader(link.c_str(), 1);  // the same file by another path
        QelZPrefIO relative;
        {
            morvelin_test::ScopedCwd cwd(dir.path());
            ASSERT_EQ(relative.Open("shared.txt", 1), 0);
        }
        EXPECT_EQ(QelZPrefData::GetInstanceCount(), 1);
        ASSERT_EQ(writer.LockPref(), 0);
        ASSERT_EQ(writer.WriteProfileString("S", "k", "new"), 0);
        // Seen by the others at once, before any write-back.
        EXPECT_EQ(Get(reader, "S", "k"), "new");
        EXPECT_EQ(Get(relative, "S", "k"), "new");
        EXPECT_EQ(ReadWholeFile(path), "[S]\nk=old\n");
        writer.Close();
        EXPECT_EQ(ReadWholeFile(path), "[S]\r\nk=new\r\n");
        struct stat st;
        ASSERT_EQ(lstat(link.c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode));  // the link still leads to the file
        EXPECT_EQ(QelZPrefData::GetInstanceCount(), 1);
    }
    EXPECT_EQ(QelZPrefData::GetInstanceCount(), 0);

    // Letter case matters in paths: another name is another file.
    const std::string upper = dir.file("SHARED.txt");
    QelZPrefIO x(path.c_str(), 1), y(upper.c_str(), 0);
    EXPECT_EQ(QelZPrefData::GetInstanceCount(), 2);
    EXPECT_EQ(Get(y, "S", "k"), "<missing>");
}

TEST(QelZPrefIO, AbortDropsTheHoldersChanges) {
    TempDir dir;
    const std::string path = dir.file("p.txt");
    WriteFile(path, "[S]\nk=1\n");
    QelZPrefIO other(path.c_str(), 1);
    {
        QelZPrefIO h(path.c_str(), 0);
        ASSERT_EQ(h.LockPref(), 0);
        ASSERT_EQ(h.WriteProfileString("S", "k", "2"), 0);
        h.Abort();
        EXPECT_FALSE(h.IsOpen());
    }
    EXPECT_EQ(ReadWholeFile(path), "[S]\nk=1\n");
    EXPECT_EQ(Get(other, "S", "k"), "2");  // the shared copy keeps them until re-read
    EXPECT_EQ(other.ReloadInfo(), 0);
    EXPECT_EQ(Get(other, "S", "k"), "1");

    // A handle that does not hold the lock cannot drop another handle's changes.
    QelZPrefIO holder(path.c_str(), 0), bystander(path.c_str(), 0);
    ASSERT_EQ(holder.LockPref(), 0);
    ASSERT_EQ(holder.WriteProfileString("S", "k", "3"), 0);
    bystander.Abort();
    EXPECT_EQ(holder.Close(), 0);
    EXPECT_EQ(ReadWholeFile(path), "[S]\r\nk=3\r\n");
}

TEST(QelZPrefIO, AFailedWriteBackIsReportedAndKeepsTheChanges) {
    TempDir dir;
    const std::string path = dir.file("p.txt");
    WriteFile(path, "[S]\nk=1\n");
    QelZPrefIO h(path.c_str(), 0);
    ASSERT_EQ(h.LockPref(), 0);
    ASSERT_EQ(h.WriteProfileString("S", "k", "2"), 0);
    // Something that is not a file stands at the path now: it cannot be replaced.
    const std::string moved = dir.file("moved.txt");
    ASSERT_EQ(rename(path.c_str(), moved.c_str()), 0);
    ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
    EXPECT_EQ(h.Flush(), QelZPrefIO::kWriteFailed);
    EXPECT_EQ(Get(h, "S", "k"), "2");
    ASSERT_EQ(rmdir(path.c_str()), 0);
    EXPECT_EQ(h.Flush(), 0);  // still changed: written at the next chance
    EXPECT_EQ(ReadWholeFile(path), "[S]\r\nk=2\r\n");
    EXPECT_EQ(ReadWholeFile(moved), "[S]\nk=1\n");
}

TEST(QelZPrefIO, KeysAndEnumeration) {
    TempDir dir;
    const std::string path = dir.file("p.txt");
    WriteFile(path, "[b]\nz=1\nA=2\nm=3\nm=4\n[A]\nx=1\n[c]\ny=1\n[a]\nw=2\n");
    QelZPrefIO h(path.c_str(), 0);
    EXPECT_EQ(h.GetKeyCount("B"), 4);
    EXPECT_EQ(h.GetKeyCount("a"), 2);  // the second [a] continues [A]
    EXPECT_EQ(h.GetKeyCount("nothing"), 0);
    const char* keys[4] = {};
    EXPECT_EQ(h.GetKey("b", keys, 4), 4);
    EXPECT_STREQ(keys[0], "A");
    EXPECT_STREQ(keys[1], "m");
    EXPECT_STREQ(keys[3], "z");
    // Equal keys keep the order of the file; the search meets the second one first.
    EXPECT_EQ(Get(h, "b", "M"), "4");
    EXPECT_EQ(h.GetKey("b", keys, 3), -1);
    EXPECT_EQ(h.GetKey("none", keys, 3), 0);
    int32_t count = -1;
    const char** all = h.GetKey("b", count);
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(count, 4);
    EXPECT_STREQ(all[2], "m");
    delete[] all;
    EXPECT_EQ(h.GetKey("none", count), nullptr);
    EXPECT_EQ(count, 0);

    ASSERT_EQ(h.BeginEnumSection(), 1);
    EXPECT_EQ(h.BeginEnumSection(), 0);
    EXPECT_TRUE(h.IsLock());
    std::vector<std::string> names;
    while (const char* n = h.EnumSection()) names.push_back(n);
    EXPECT_EQ(names, (std::vector<std::string>{"C", "B", "A"}));
    EXPECT_FALSE(h.IsLock());  // the end of the enumeration released the lock
    EXPECT_EQ(h.EnumSection(), nullptr);

    ASSERT_EQ(h.BeginEnumSection(), 1);
    EXPECT_STREQ(h.EnumSection(), "C");
    h.EndEnumSection();
    EXPECT_FALSE(h.IsLock());
    EXPECT_EQ(h.EnumSection(), nullptr);
}

TEST(QelZPrefIO, ReadersOnOtherThreadsWhileTheHolderWrites) {
    TempDir dir;
    const std::string path = dir.file("p.txt");
    WriteFile(path, "[S]\nk=0\n");
    QelZPrefIO writer(path.c_str(), 0);
    ASSERT_EQ(writer.LockPref(), 0);
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t) {
        readers.emplace_back([&] {
            QelZPrefIO r(path.c_str(), 1);
            while (!stop.load()) {
                const std::string v = Get(r, "S", "k");
                if (v.empty() || v[0] < '0' || v[0] > '9') ++bad;
                r.GetKeyCount("S");
                r.GetSectionCount();
            }
        });
    }
    for (int i = 0; i < 2000; ++i) {
        ASSERT_EQ(writer.WriteProfileInt("S", "k", i), 0);
        ASSERT_EQ(writer.WriteProfileInt("S", ("x" + std::to_string(i % 50)).c_str(), i), 0);
        if (i % 500 == 0) {
            ASSERT_EQ(writer.Flush(), 0);
        }
    }
    stop = true;
    for (auto& t : readers) t.join();
    EXPECT_EQ(bad.load(), 0);
}

}  // namespace
