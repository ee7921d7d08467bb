#include <unistd.h>

#include <clocale>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/tOSXFileSpec.h"
#include "qelz/io/QelZIniFileIO.h"
#include "qelz/io/QelZStorageMemBrowse.h"
#include "qelz/io/QelZStorageMemoryWrite.h"
#include "qelz/io/QelZStorageTools.h"
#include "qelz/runtime/QelZList.h"
#include "qelz/runtime/QelZVectorN.h"
#include "support/TestSupport.h"

namespace {

std::string Content(QelZStorageMemoryWrite& s) {
    return std::string(reinterpret_cast<const char*>(s.GetPointer()), size_t(s.GetLength()));
}

std::string WriteDoc(const QelZIniFileIO& doc, uint8_t marker, int16_t* status = nullptr) {
    QelZStorageMemoryWrite out;
    const int16_t st = doc.Write(&out, marker);
    if (status) *status = st;
    return Content(out);
}

// Reads a document from text; the stream's position after reading goes to *pos.
int16_t ReadDoc(QelZIniFileIO& doc, const std::string& text, int32_t* pos = nullptr) {
    QelZStorageMemBrowse in(text.data(), uint32_t(text.size()));
    const int16_t st = doc.Read(&in);
    if (pos) *pos = in.GetMarker();
    return st;
}

// "name: k=v, k=v | name: ..." of the whole document, for compact comparisons.
std::string Dump(const QelZIniFileIO& doc) {
    std::string r;
    for (int32_t i = 0; i < doc.GetSectionNum(); ++i) {
        const QelZIniFileIOSection* s = doc.GetSection(i);
        if (i) r += " | ";
        r += std::string(s->GetName()) + ":";
        for (int32_t j = 0; j < s->GetItemNum(); ++j) {
            QelZString k, v;
            s->GetItem(&k, &v, j);
            r += std::string(j ? ", " : " ") + static_cast<const char*>(k) + "=" +
                 static_cast<const char*>(v);
        }
    }
    return r;
}

std::string Value(const QelZIniFileIO& doc, const char* section, const char* key) {
    QelZString v;
    if (doc.SearchItem(section, key, &v) != 0) return "<missing>";
    return std::string(v);
}

TEST(QelZIniFileIO, WritesExactBytesAndReadsThemBack) {
    QelZIniFileIO doc;
    ASSERT_EQ(doc.SetItem("S", "k", "v"), 0);
    EXPECT_EQ(WriteDoc(doc, 1), "[S]\nk=v\n[END_OF_INIFILE_AREA]\n");
    EXPECT_EQ(WriteDoc(doc, 0), "[S]\nk=v\n");

    ASSERT_EQ(doc.SetItem("Second", "a", "1,2"), 0);
    ASSERT_EQ(doc.SetItem("Second", "empty", ""), 0);
    ASSERT_EQ(doc.SetItem("", "x", "in an unnamed section"), 0);
    const std::string text = WriteDoc(doc, 1);
    EXPECT_EQ(text,
              "[S]\nk=v\n[Second]\na=1,2\nempty=\n[]\nx=in an unnamed section\n"
              "[END_OF_INIFILE_AREA]\n");

    // Reading the written text gives the same sections, and writing them again the same bytes.
    QelZIniFileIO back;
    int32_t pos = -1;
    EXPECT_EQ(ReadDoc(back, text, &pos), 0);
    EXPECT_EQ(pos, int32_t(text.size()));
    EXPECT_EQ(Dump(back), Dump(doc));
    EXPECT_EQ(WriteDoc(back, 1), text);
}

TEST(QelZIniFileIO, EmptyDocumentWritesNothing) {
    QelZIniFileIO doc;
    int16_t st = 0;
    EXPECT_EQ(WriteDoc(doc, 1, &st), "");
    EXPECT_EQ(st, -1);
}

TEST(QelZIniFileIO, WritesWithTheStreamToolsLineEnd) {
    struct EolGuard {
        ~EolGuard() { QelZStorageTools::SetEOL("\n"); }
    } guard;
    QelZIniFileIO doc;
    doc.SetItem("S", "k", "v");
    QelZStorageTools::SetEOL("\r\n");
    EXPECT_EQ(WriteDoc(doc, 1), "[S]\r\nk=v\r\n[END_OF_INIFILE_AREA]\r\n");
}

TEST(QelZIniFileIO, AcceptedFormRules) {
    struct Case {
        const char* text;
        const char* dump;
    };
    const Case cases[] = {
        // Lines before the first head, comments and blanks around "=".
        {"a=1\n[S]\nb = 2 ; note\n", "S: b=2"},
        {"; only a comment\n[S]\n;k=1\n  \t\n\tk=1\t\n", "S: k=1"},
        // A value can never hold ";".
        {"[S]\nx=1;2\n", "S: x=1"},
        // The first "=" splits; lines without "=" or beginning with "=" are skipped.
        {"[S]\na = b = c\nnoequals\n=v\n \t= v\n", "S: a=b = c"},
        // A repeated key keeps its first position and its last value.
        {"[S]\nk=1\nj=0\nk=2\n", "S: k=2, j=0"},
        // A repeated section replaces the earlier one as a whole, at its position.
        {"[S]\na=1\n[T]\nt=1\n[S]\nb=2\n", "S: b=2 | T: t=1"},
        // Heads: blanks inside the brackets are kept, text behind "]" ignored, a missing "]"
        // takes the rest of the line; "[]" names an empty name.
        {"[ A ] trailing\nk=1\n[B\nk=2\n[]\nk=3\n", " A : k=1 | B: k=2 | : k=3"},
        {"  [S]  ;comment\nk=v\n", "S: k=v"},
        // Line ends: CR LF, LF CR, CR, LF all alike; CR CR gives an empty line.
        {"[S]\r\na=1\n\rb=2\rc=3\r\rd=4", "S: a=1, b=2, c=3, d=4"},
        // A section without items is still a section.
        {"[S]\n[T]\n", "S: | T:"},
        // Only tabs and blanks are trimmed.
        {"[S]\nk=\vv\v\n", "S: k=\vv\v"},
    };
    for (const Case& c : cases) {
        QelZIniFileIO doc;
        EXPECT_EQ(ReadDoc(doc, c.text), 0) << c.text;
        EXPECT_EQ(Dump(doc), c.dump) << c.text;
    }
}

TEST(QelZIniFileIO, ZeroBytesEndWhatALineHolds) {
    const std::string text("[S\0x]\nk=v\0junk\n\0x=1\nj\0=2\n[END_OF_INIFILE_AREA\0]\nq=2\n", 52);
    QelZIniFileIO doc;
    int32_t pos = 0;
    EXPECT_EQ(ReadDoc(doc, text, &pos), 0);
    EXPECT_EQ(Dump(doc), "S: k=v");
    EXPECT_EQ(pos, int32_t(text.find("q=2")));
}

TEST(QelZIniFileIO, NothingReadGivesMinusOne) {
    for (const char* text : {"", "a=1\nb=2\n", "[END_OF_INIFILE_AREA]\n[S]\nk=v\n", ";x\n\n"}) {
        QelZIniFileIO doc;
        doc.SetItem("old", "k", "v");  // reading always starts from an empty document
        EXPECT_EQ(ReadDoc(doc, text), -1) << text;
        EXPECT_EQ(doc.GetSectionNum(), 0) << text;
    }
}

TEST(QelZIniFileIO, ReadingStopsAtTheMarkerAndLeavesTheTail) {
    // The caller's data behind the marker: a head line of its own and binary bytes.
    std::string text = "[S]\nk=v\n[end_of_inifile_area]\n[PIXELCOPYDATA]\n";
    const size_t tail = text.find("[PIXELCOPYDATA]");
    text += std::string("\x00\x01\xFF[X]\nq=1\n", 11);

    QelZIniFileIO doc;
    int32_t pos = -1;
    EXPECT_EQ(ReadDoc(doc, text, &pos), 0);
    EXPECT_EQ(Dump(doc), "S: k=v");
    EXPECT_EQ(pos, int32_t(tail));

    // Binary bytes directly behind the marker line; reading from a stream position other than 0.
    std::string prefix = "JUNK";
    std::string bin = prefix + "[S]\r\nk=v\r\n[END_OF_INIFILE_AREA]\r\n";
    const size_t binStart = bin.size();
    for (int i = 0; i < 5000; ++i) bin += char(i * 7 + 3);
    QelZStorageMemBrowse in(bin.data(), uint32_t(bin.size()));
    in.SetMarker(int32_t(prefix.size()), QelZStorage::FROM_BEGIN);
    EXPECT_EQ(doc.Read(&in), 0);
    EXPECT_EQ(Dump(doc), "S: k=v");
    EXPECT_EQ(in.GetMarker(), int32_t(binStart));
}

TEST(QelZIniFileIO, LongLinesAndManySectionsAcrossReaderWindows) {
    QelZIniFileIO doc;
    const std::string big(20000, 'x');
    for (int i = 0; i < 300; ++i) {
        const std::string name = "Section" + std::to_string(i);
        ASSERT_EQ(doc.SetItem(name.c_str(), "key", std::to_string(i).c_str()), 0);
        if (i % 50 == 7) {
            ASSERT_EQ(doc.SetItem(name.c_str(), "big", big.c_str()), 0);
        }
    }
    const std::string text = WriteDoc(doc, 1) + "tail";
    QelZIniFileIO back;
    int32_t pos = 0;
    ASSERT_EQ(ReadDoc(back, text, &pos), 0);
    EXPECT_EQ(pos, int32_t(text.size() - 4));
    ASSERT_EQ(back.GetSectionNum(), 300);
    EXPECT_EQ(Dump(back), Dump(doc));
    EXPECT_EQ(Value(back, "section57", "big"), big);
}

TEST(QelZIniFileIO, SectionsAndItemsByPosition) {
    QelZIniFileIOSection s;
    EXPECT_EQ(s.SetItem("a", "1"), 0);
    EXPECT_EQ(s.SetItem("c", "3"), 0);
    EXPECT_EQ(s.SetItem("b", "2", 1), 0);      // behind item 0
    EXPECT_EQ(s.SetItem("z", "0", 0), 0);      // front
    EXPECT_EQ(s.SetItem("a", "one", 0), 0);    // existing key: replaced in place
    EXPECT_EQ(s.SetItem("q", "x", 9), kQelZErrNoInsertPosition);
    EXPECT_EQ(s.SetItem("q", "x", -2), kQelZErrNoInsertPosition);
    EXPECT_EQ(s.SetItem("q", "x", -1, 0), 0);  // not allowed to add: nothing happens
    EXPECT_EQ(s.SetItem("", "x"), -1);
    EXPECT_EQ(s.SetItem(nullptr, "x"), -1);
    QelZString k, v;
    std::string order;
    for (int32_t i = 0; i < s.GetItemNum(); ++i) {
        s.GetItem(&k, &v, i);
        order += std::string(k) + "=" + std::string(v) + ";";
    }
    EXPECT_EQ(order, "z=0;a=one;b=2;c=3;");
    EXPECT_EQ(s.GetItem(&k, &v, 4), -1);

    int32_t idx = 99;
    v = "stale";
    EXPECT_EQ(s.SearchItem("B", &v, &idx), -1);  // keys are exact bytes
    EXPECT_EQ(idx, -1);
    EXPECT_EQ(std::string(v), "");
    EXPECT_EQ(s.SearchItem("b", &v, &idx), 0);
    EXPECT_EQ(idx, 2);
    EXPECT_EQ(s.DeleteItem(2), 0);
    EXPECT_EQ(s.DeleteItem(3), kQelZErrNoElement);
    EXPECT_EQ(s.GetItemNum(), 3);

    QelZIniFileIO doc;
    QelZIniFileIOSection a, b, c;
    a.SetSectionName("A");
    b.SetSectionName("B");
    c.SetSectionName("C");
    EXPECT_EQ(doc.SetSection(&c), 0);
    EXPECT_EQ(doc.SetSection(&a, 0), 0);
    EXPECT_EQ(doc.SetSection(&b, 1), 0);
    EXPECT_EQ(doc.SetSection(&b, 7), 0);  // exists: replaced, position ignored
    QelZIniFileIOSection d;
    d.SetSectionName("D");
    EXPECT_EQ(doc.SetSection(&d, 7), kQelZErrNoInsertPosition);
    EXPECT_EQ(doc.SetSection(&d, -1, 0), 0);
    EXPECT_EQ(doc.SetSection(nullptr), -1);
    EXPECT_EQ(Dump(doc), "A: | B: | C:");

    // Search flags: exact, identity, leading part.
    int32_t i = 5;
    EXPECT_EQ(doc.SearchSection("b", &i), nullptr);
    EXPECT_EQ(i, -1);
    EXPECT_NE(doc.SearchSection("b", &i, 0, 1), nullptr);
    EXPECT_EQ(i, 1);
    QelZIniFileIOSection longName;
    longName.SetSectionName("Camera.Profile");
    doc.SetSection(&longName);
    EXPECT_EQ(doc.SearchSection("Camera", &i, 1, 0), doc.GetSection(3));
    EXPECT_EQ(doc.SearchSection("camera", &i, 1, 0), nullptr);
    EXPECT_EQ(doc.SearchSection("camera", &i, 1, 1), doc.GetSection(3));
    i = 42;
    EXPECT_EQ(doc.SearchSection(nullptr, &i), nullptr);
    EXPECT_EQ(i, 42);

    EXPECT_EQ(doc.DeleteSection("a"), -1);  // exact bytes
    EXPECT_EQ(doc.DeleteSection("A"), 0);
    EXPECT_EQ(doc.DeleteSection(5), kQelZErrNoElement);
    EXPECT_EQ(doc.DeleteSection(int32_t(0)), 0);
    EXPECT_EQ(Dump(doc), "C: | Camera.Profile:");
    EXPECT_EQ(doc.DeleteSectionAll(), 0);
    EXPECT_EQ(doc.GetSectionNum(), 0);
}

TEST(QelZIniFileIO, CopiesAreDeep) {
    QelZIniFileIO doc;
    doc.SetItem("S", "k", "v");
    QelZIniFileIO copy(doc);
    QelZIniFileIO assigned;
    assigned.SetItem("Other", "x", "y");
    assigned = doc;
    doc.SetItem("S", "k", "changed");
    EXPECT_EQ(Dump(copy), "S: k=v");
    EXPECT_EQ(Dump(assigned), "S: k=v");

    std::unique_ptr<QelZIniFileIOSection> dup(doc.GetSection(0)->Dup());
    doc.GetSection(0)->SetItem("k", "again");
    EXPECT_EQ(dup->FindValue("k"), std::string("changed"));
    EXPECT_EQ(dup->GetNameHash(), QelZIniFileIOSection::CalcHashValue("S"));
}

TEST(QelZIniFileIO, NameHash) {
    EXPECT_EQ(QelZIniFileIOSection::CalcHashValue(nullptr), 0);
    EXPECT_EQ(QelZIniFileIOSection::CalcHashValue(""), 0);
    EXPECT_EQ(QelZIniFileIOSection::CalcHashValue("ab"), uint8_t('A' ^ 'B'));
    EXPECT_EQ(QelZIniFileIOSection::CalcHashValue("Ab"), QelZIniFileIOSection::CalcHashValue("aB"));
    EXPECT_EQ(QelZIniFileIOSection::CalcHashValue("\xE0"), 0xE0);  // only a..z are folded
}

TEST(QelZIniFileIO, UnstorableTextIsRefused) {
    QelZIniFileIO doc;
    ASSERT_EQ(doc.SetItem("S", "k", "safe"), 0);
    // Values that would end the line, start a new one or be cut as a comment.
    for (const char* bad : {"a\nb", "a\rb", "x\n[Injected]\nk=v", "1;2", ";"}) {
        EXPECT_EQ(doc.SetItem("S", "k", bad), kQelZIniErrNotStorable) << bad;
        EXPECT_EQ(doc.SetItem("S", "new", bad), kQelZIniErrNotStorable) << bad;
    }
    // Keys that would read back as something else.
    for (const char* bad : {"a=b", "[T]", "  [T", "k\n", "k;", "   "})
        EXPECT_EQ(doc.SetItem("S", bad, "v"), kQelZIniErrNotStorable) << bad;
    // Section names that would end the head early or end the document area.
    QelZIniFileIOSection s;
    for (const char* bad : {"a]b", "a\nb", "a;b", "END_OF_INIFILE_AREA", "end_of_inifile_area"}) {
        EXPECT_EQ(s.SetSectionName(bad), kQelZIniErrNotStorable) << bad;
        EXPECT_EQ(doc.SetItem(bad, "k", "v"), kQelZIniErrNotStorable) << bad;
    }
    EXPECT_EQ(std::string(s.GetName()), "");
    EXPECT_EQ(WriteDoc(doc, 1), "[S]\nk=safe\n[END_OF_INIFILE_AREA]\n");

    // Everything else is stored and read back byte for byte, non-ASCII bytes included.
    const char* const fine[] = {"[x]", "a=b=c", "\"quoted\"", "\xE3\x81\x82\x81\x5C", "tab\there"};
    for (const char* v : fine) EXPECT_EQ(doc.SetItem("S", "k", v), 0) << v;
    ASSERT_EQ(doc.SetItem("[S \xE3\x81\x82", "k\xE3\x81\x82", "x\\y"), 0);
    QelZIniFileIO back;
    ASSERT_EQ(ReadDoc(back, WriteDoc(doc, 0)), 0);
    EXPECT_EQ(Dump(back), Dump(doc));
}

TEST(QelZIniFileIO, TypedNumbersRoundTrip) {
    QelZIniFileIO doc;
    const int32_t ints[] = {1, -2, 3, INT32_MIN, INT32_MAX};
    const uint32_t hex[] = {255, 0, 0x1a, 0xFFFFFFFFu};
    const double reals[] = {0.5, -1e-300, 3.141592653589793, 1e308, 0.1};
    EXPECT_EQ(doc.SetINT32S("N", "i", ints, 5), 0);
    EXPECT_EQ(doc.SetINT32U("N", "u", hex, 4), 0);
    EXPECT_EQ(doc.SetFLT64("N", "f", reals, 5), 0);
    EXPECT_EQ(doc.SetINT32U("N", "one", 255u), 0);
    EXPECT_EQ(doc.SetINT32S("N", "none", ints, 0), 0);
    EXPECT_EQ(Value(doc, "N", "i"), "1,-2,3,-2147483648,2147483647");
    EXPECT_EQ(Value(doc, "N", "u"), "ff,0,1a,ffffffff");
    EXPECT_EQ(Value(doc, "N", "f"), "0.5,-1e-300,3.14159265358979,1e+308,0.1");
    EXPECT_EQ(Value(doc, "N", "one"), "ff");
    EXPECT_EQ(Value(doc, "N", "none"), "");

    int32_t i[6] = {9, 9, 9, 9, 9, 9};
    EXPECT_EQ(doc.SearchINT32S("n", "i", i, 6), 5);  // section by identity
    EXPECT_EQ(std::vector<int32_t>(i, i + 6),
              (std::vector<int32_t>{1, -2, 3, INT32_MIN, INT32_MAX, 9}));
    uint32_t u[4] = {};
    EXPECT_EQ(doc.SearchINT32U("N", "u", u, 4), 4);
    EXPECT_EQ(u[3], 0xFFFFFFFFu);
    double f[5] = {};
    EXPECT_EQ(doc.SearchFLT64("N", "f", f, 5), 5);
    EXPECT_EQ(f[2], 3.14159265358979);
    EXPECT_EQ(f[1], -1e-300);
    EXPECT_EQ(doc.SearchINT32S("N", "missing", i, 6), 0);
    EXPECT_EQ(doc.SearchINT32S("Missing", "i", i, 6), 0);

    // Fields of text written by hand.
    doc.SetItem("N", "hex", "FF,0x1A");
    EXPECT_EQ(doc.SearchINT32U("N", "hex", u, 4), 2);
    EXPECT_EQ(u[0], 255u);
    EXPECT_EQ(u[1], 26u);
    doc.SetItem("N", "gaps", "1,,3");
    int32_t g[3] = {7, 7, 7};
    EXPECT_EQ(doc.SearchINT32S("N", "gaps", g, 3), 3);
    EXPECT_EQ(std::vector<int32_t>(g, g + 3), (std::vector<int32_t>{1, 0, 3}));
    int32_t e = 5;
    EXPECT_EQ(doc.SearchINT32S("N", "none", &e, 1), 1);
    EXPECT_EQ(e, 0);
}

TEST(QelZIniFileIO, NumbersIgnoreTheProcessLocale) {
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "de_DE.UTF-8 not installed";
    QelZIniFileIO doc;
    const double v[] = {0.5, 1234.25};
    EXPECT_EQ(doc.SetFLT64("S", "f", v, 2), 0);
    const _QELZVECTOR2 p = {0.25, -1.5};
    EXPECT_EQ(doc.SetVector("S", "p", &p, 1), 0);
    EXPECT_EQ(WriteDoc(doc, 0), "[S]\nf=0.5,1234.25\np=0.25,-1.5\n");
    double back[2] = {};
    EXPECT_EQ(doc.SearchFLT64("S", "f", back, 2), 2);
    EXPECT_EQ(back[0], 0.5);
    EXPECT_EQ(back[1], 1234.25);
    std::setlocale(LC_ALL, saved.c_str());
}

TEST(QelZIniFileIO, Vectors) {
    QelZIniFileIO doc;
    QelZVectorN n;
    EXPECT_EQ(doc.SetVector("V", "empty", n), 0);
    EXPECT_EQ(Value(doc, "V", "empty"), "0");
    n.SetDimension(3);
    n[0] = 0.5;
    n[1] = 1;
    n[2] = 2;
    EXPECT_EQ(doc.SetVector("V", "n", n), 0);
    EXPECT_EQ(Value(doc, "V", "n"), "3,0.5,1,2");

    QelZVectorN r;
    r.SetDimension(5);
    EXPECT_EQ(doc.SearchVector("V", "n", &r), 1);
    ASSERT_EQ(r.GetDimension(), 3);
    EXPECT_EQ(r[0], 0.5);
    EXPECT_EQ(r[2], 2.0);
    EXPECT_EQ(doc.SearchVector("V", "empty", &r), 1);
    EXPECT_EQ(r.GetDimension(), 0);

    // Too few numbers, a negative count, or a count the text cannot hold: failure, unchanged.
    r.SetDimension(2);
    for (const char* bad : {"3,1,2", "-1,5", "2147483647,1"}) {
        doc.SetItem("V", "bad", bad);
        EXPECT_EQ(doc.SearchVector("V", "bad", &r), 0) << bad;
        EXPECT_EQ(r.GetDimension(), 2) << bad;
    }

    const _QELZVECTOR3 v3[2] = {{1, 2, 3}, {4.5, 5, 6}};
    EXPECT_EQ(doc.SetVector("V", "v3", v3, 2), 0);
    EXPECT_EQ(Value(doc, "V", "v3"), "1,2,3,4.5,5,6");
    _QELZVECTOR3 o3[3] = {};
    EXPECT_EQ(doc.SearchVector("V", "v3", o3, 3), 2);
    EXPECT_EQ(o3[1].x, 4.5);
    doc.SetItem("V", "v3", "1,2,3,4,5");  // the partial second vector does not count
    EXPECT_EQ(doc.SearchVector("V", "v3", o3, 3), 1);

    const _QELZVECTOR2 v2[2] = {{1, 2}, {-3, 0.125}};
    EXPECT_EQ(doc.SetVector("V", "v2", v2, 2), 0);
    EXPECT_EQ(Value(doc, "V", "v2"), "1,2,-3,0.125");
    _QELZVECTOR2 o2[2] = {};
    EXPECT_EQ(doc.SearchVector("V", "v2", o2, 1), 1);  // limited by the room
    EXPECT_EQ(o2[0].y, 2.0);
    EXPECT_EQ(doc.SetVector("V", "none", v2, 0), 0);
    EXPECT_EQ(Value(doc, "V", "none"), "");
}

TEST(QelZIniFileIO, BooleansAndEnumerations) {
    QelZIniFileIO doc;
    const uint8_t b[] = {1, 0, 1};
    EXPECT_EQ(doc.SetBoolean("B", "b", b, 3), 0);
    EXPECT_EQ(Value(doc, "B", "b"), "TRUE,FALSE,TRUE");
    uint8_t out[4] = {9, 9, 9, 9};
    EXPECT_EQ(doc.SearchBoolean("B", "b", out, 4), 3);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(out[3], 9);

    // A value other than 0 and 1 stores nothing.
    const uint8_t two = 2;
    EXPECT_EQ(doc.SetBoolean("B", "b", &two, 1), -1);
    EXPECT_EQ(doc.SetBoolean("B", "b", b, 0), -1);
    EXPECT_EQ(Value(doc, "B", "b"), "TRUE,FALSE,TRUE");

    struct Case {
        const char* text;
        int32_t count;
    };
    const Case cases[] = {
        {"TRUE,FALSE", 2}, {"TRUE FALSE", 2}, {"TRUE, FALSE", 2}, {"TRUE ,FALSE", 1},
        {"true\tfalse", 2}, {"TRUE,", 1},     {"", 0},            {",TRUE", 0},
        {"YES", 0},         {"TRUE,maybe,TRUE", 1},
    };
    for (const Case& c : cases) {
        doc.SetItem("B", "w", c.text);
        EXPECT_EQ(doc.SearchBoolean("B", "w", nullptr, 10), c.count) << c.text;
    }
    doc.SetItem("B", "w", "TRUE,TRUE,TRUE");
    EXPECT_EQ(doc.SearchBoolean("B", "w", out, 2), 2);  // stops at the room
    EXPECT_EQ(doc.SearchBoolean("B", "w", out, 0), 0);

    enum Mode : int32_t { kOff = 0, kFast = 7, kSlow = -3 };
    const QelZInitFileIOTypeDefine::_ENUM_TABLE table[] = {
        {"Off", kOff}, {"Fast", kFast}, {"Slow", kSlow}, {nullptr, -1}};
    doc.SetItem("B", "mode", "slow, FAST off");
    Mode modes[3] = {};
    EXPECT_EQ(doc.SearchEnum("B", "mode", modes, table, 3), 3);
    EXPECT_EQ(modes[0], kSlow);
    EXPECT_EQ(modes[1], kFast);
    EXPECT_EQ(modes[2], kOff);
    EXPECT_EQ(doc.SearchEnum("B", "nothing", modes, table, 3), 0);
}

TEST(QelZIniFileIO, ImportMergesOrReplaces) {
    QelZIniFileIO defaults, user;
    ReadDoc(defaults, "[A]\na=1\nb=2\n[B]\nx=1\n");
    ReadDoc(user, "[A]\nb=20\nc=30\n[C]\nz=1\n");

    QelZIniFileIO merged(defaults);
    EXPECT_EQ(merged.Import(&user, 0, 1), 0);
    EXPECT_EQ(Dump(merged), "A: a=1, b=20, c=30 | B: x=1 | C: z=1");

    QelZIniFileIO noNew(defaults);
    EXPECT_EQ(noNew.Import(&user, 0, 0), 0);  // missing sections passed over, items still added
    EXPECT_EQ(Dump(noNew), "A: a=1, b=20, c=30 | B: x=1");

    QelZIniFileIO replaced(defaults);
    EXPECT_EQ(replaced.Import(&user, 1, 1), 0);
    EXPECT_EQ(Dump(replaced), "A: b=20, c=30 | B: x=1 | C: z=1");
    QelZIniFileIO replacedNoNew(defaults);
    EXPECT_EQ(replacedNoNew.Import(&user, 1, 0), 0);
    EXPECT_EQ(Dump(replacedNoNew), "A: b=20, c=30 | B: x=1");

    // Merging a source section without items into an existing one stops with -1.
    QelZIniFileIO emptySection;
    ReadDoc(emptySection, "[B]\n[A]\nnew=1\n");
    QelZIniFileIO stopped(defaults);
    EXPECT_EQ(stopped.Import(&emptySection, 0, 1), -1);
    EXPECT_EQ(Dump(stopped), Dump(defaults));

    QelZIniFileIO empty;
    EXPECT_EQ(merged.Import(&empty, 0, 1), -1);
    EXPECT_EQ(merged.Import(nullptr, 0, 1), -1);

    // Section-level import: existing keys in place, new keys only when allowed.
    QelZIniFileIOSection s(*defaults.GetSection(0));
    EXPECT_EQ(s.Import(user.GetSection(0), 0), 0);
    EXPECT_EQ(s.FindValue("b"), std::string("20"));
    EXPECT_EQ(s.FindValue("c"), nullptr);
    EXPECT_EQ(s.Import(nullptr, 1), -1);
}

TEST(QelZIniFileIO, DocumentSetterAppendsTheSection) {
    QelZIniFileIO doc;
    ReadDoc(doc, "[First]\nk=1\n");
    EXPECT_EQ(doc.SetINT32S("Second", "n", 5), 0);
    EXPECT_EQ(doc.SetINT32S("FIRST", "n", 6), 0);  // found by identity, not appended
    EXPECT_EQ(Dump(doc), "First: k=1, n=6 | Second: n=5");
    EXPECT_EQ(doc.SetINT32S(nullptr, "n", 1), -1);
    int32_t si = 9, ii = 9;
    QelZString v;
    EXPECT_EQ(doc.SearchItem("second", "n", &v, &si, &ii), 0);
    EXPECT_EQ(si, 1);
    EXPECT_EQ(ii, 0);
    EXPECT_EQ(doc.SearchItem("third", "n", &v, &si, &ii), -1);
    EXPECT_EQ(si, -1);
    EXPECT_EQ(ii, -1);
}

TEST(QelZIniFileIO, FilesAreReplacedWholeAndReadBack) {
    morvelin_test::TempDir dir;
    const std::string path = dir.file("develop.ini");
    QelZIniFileIO doc;
    doc.SetItem("Exposure", "Value", "0.5");
    doc.SetItem("Tone", "Curve", "0,0,255,255");
    {
        morvelin_test::ScopedCwd cwd(dir.path());
        // A file that does not exist yet, named in an existing folder.
        tOSXFileSpec spec;
        spec.InitializeWithUTF8String(dir.path().c_str());
        ASSERT_TRUE(spec.SetFileNameUTF8String("develop.ini"));
        EXPECT_EQ(doc.WriteFile(&spec), 0);
    }
    EXPECT_EQ(morvelin_test::ReadWholeFile(path), "[Exposure]\nValue=0.5\n[Tone]\nCurve=0,0,255,255\n");

    tOSXFileSpec existing(path.c_str());
    QelZIniFileIO back;
    EXPECT_EQ(back.ReadFile(&existing), 0);
    EXPECT_EQ(Dump(back), Dump(doc));

    // A document without sections fails and leaves the file as it was.
    QelZIniFileIO empty;
    EXPECT_EQ(empty.WriteFile(&existing), -1);
    EXPECT_EQ(back.ReadFile(&existing), 0);
    EXPECT_EQ(Dump(back), Dump(doc));

    // A link keeps leading to the file it names.
    const std::string link = dir.file("link.ini");
    ASSERT_EQ(symlink(path.c_str(), link.c_str()), 0);
    tOSXFileSpec viaLink;
    viaLink.InitializeWithUTF8String(dir.path().c_str());
    ASSERT_TRUE(viaLink.SetFileNameUTF8String("link.ini"));
    doc.SetItem("Exposure", "Value", "1");
    EXPECT_EQ(doc.WriteFile(&viaLink), 0);
    EXPECT_EQ(morvelin_test::ReadWholeFile(path).substr(0, 20), "[Exposure]\nValue=1\n[");

    EXPECT_EQ(doc.WriteFile(nullptr), -1);
    EXPECT_EQ(back.ReadFile(nullptr), -1);
    tOSXFileSpec missing;
    missing.InitializeWithUTF8String(dir.path().c_str());
    ASSERT_TRUE(missing.SetFileNameUTF8String("missing.ini"));
    EXPECT_NE(back.ReadFile(&missing), 0);
    tOSXFileSpec noFolder(dir.file("nofolder/x.ini").c_str());
    EXPECT_NE(doc.WriteFile(&noFolder), 0);
}

}  // namespace
