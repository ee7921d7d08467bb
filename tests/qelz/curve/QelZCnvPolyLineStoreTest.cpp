// The ini and text forms of conversion curves.
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/tOSXFileSpec.h"
#include "qelz/curve/QelZCnvPolyLine.h"
#include "qelz/curve/CurveTestSupport.h"
#include "qelz/io/QelZIniFileIO.h"
#include "qelz/io/QelZStorageMemoryWrite.h"
#include "support/TestSupport.h"

namespace {

using curve_test::Curve;
using curve_test::Of;
using curve_test::Points;

std::string Bytes(QelZStorageMemoryWrite& s) {
    return std::string(reinterpret_cast<const char*>(s.GetPointer()), size_t(s.GetLength()));
}

std::string TextOf(const QelZCnvPolyLine& c, const char* key) {
    QelZStorageMemoryWrite s;
    EXPECT_EQ(c.WriteToTextFile(&s, key), 0);
    return Bytes(s);
}

// Reads a curve from text; *rest receives what the reader left in the stream.
int16_t ReadText(QelZCnvPolyLine* c, const std::string& text, const char* key, std::string* rest = nullptr) {
    QelZStorageMemoryWrite s;
    int32_t n = int32_t(text.size());
    EXPECT_EQ(s.Write(text.data(), n), 0);
    s.SetMarker(0, QelZStorage::FROM_BEGIN);
    const int16_t st = c->ReadFromTextFile(&s, key);
    if (rest) *rest = Bytes(s).substr(size_t(s.GetMarker()));
    return st;
}

Points RandomPoints(std::mt19937& rng, int n) {
    std::uniform_real_distribution<double> u(-1000.0, 1000.0);
    Points p;
    double x = u(rng);
    for (int i = 0; i < n; ++i) {
        x += std::fabs(u(rng)) / 100.0 + 1e-3;
        p.push_back({x, u(rng) * (i % 3 ? 1e-3 : 1.0)});
    }
    return p;
}

double Six(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%.6f", v);  // under the "C" numeric locale of the test
    return std::strtod(text, nullptr);
}

// Runs body under a German locale (decimal comma) when one exists.
template <class F>
bool UnderGermanLocale(F body) {
    const std::string old = std::setlocale(LC_ALL, nullptr);
    const char* set = nullptr;
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE"})
        if ((set = std::setlocale(LC_ALL, name)) != nullptr) break;
    if (set) body();
    std::setlocale(LC_ALL, old.c_str());
    return set != nullptr;
}

TEST(QelZCnvPolyLineStore, TextFormBytes) {
    const QelZCnvPolyLine c = Curve({{0, 0}, {1, 1}});
    EXPECT_EQ(TextOf(c, nullptr), "QelZCnvPolyLine=2\r\n0.000000, 0.000000\n1.000000, 1.000000\n");
    EXPECT_EQ(TextOf(Curve({{-0.5, 0.1234567}, {2.25, 1e7}}), "NonLinearR="),
              "NonLinearR=2\r\n-0.500000, 0.123457\n2.250000, 10000000.000000\n");
    EXPECT_EQ(TextOf(QelZCnvPolyLine(), nullptr), "QelZCnvPolyLine=0\r\n");
    EXPECT_EQ(c.WriteToTextFile(static_cast<QelZStorage*>(nullptr), nullptr), -1);
}

TEST(QelZCnvPolyLineStore, TextReaderCases) {
    const QelZCnvPolyLine start = Curve({{0, 0.5}, {1, 0.5}});
    struct Case {
        const char* text;
        const char* key;
        int16_t status;
        Points points;  // expected afterwards
    } const cases[] = {
        {"qelzcnvpolyline=2\r\n0.5\t0.25\n1, 1\n", nullptr, 0, {{0.5, 0.25}, {1, 1}}},
        {"K=2\r\n0.5 0.25\n0.75,,1\n", "k=", 0, {{0.5, 0.25}, {0.75, 1}}},
        {"QelZCnvPolyLine=2\r\n0.5, 0.25 trailing words\n\n\r\n1.0 1.0\n", nullptr, 0, {{0.5, 0.25}, {1, 1}}},
        {"QelZCnvPolyLine=  3\n\n3, 0.3\n1, 0.1\n2, 0.2\n", nullptr, 0, {{1, 0.1}, {2, 0.2}, {3, 0.3}}},
        {"QelZCnvPolyLine=1\r\nnot a point\n", nullptr, 0, {}},  // empties, reads no point line
        {"QelZCnvPolyLine=0\r\n", nullptr, 0, {}},
        {"QelZCnvPolyLine=-4\r\n", nullptr, 0, {}},
        {"QelZCnvPolyLine=32768\r\n", nullptr, -1, {{0, 0.5}, {1, 0.5}}},
        {"QelZCnvPolyLine=99999999999999\r\n", nullptr, -1, {{0, 0.5}, {1, 0.5}}},
        {"QelZCnvPolyLine=2\r\n0.5;0.25\n1, 1\n", nullptr, -1, {{0, 0.5}, {1, 0.5}}},
        {"QelZCnvPolyLine=2\r\n0.5, 0.25\n", nullptr, -1, {{0, 0.5}, {1, 0.5}}},  // a line short
        {"QelZCnvPolyLine=x\r\n", nullptr, -1, {{0, 0.5}, {1, 0.5}}},
        {"QelZCnvPolyLin", nullptr, -1, {{0, 0.5}, {1, 0.5}}},
        {"Other=2\r\n0, 0\n1, 1\n", nullptr, -1, {{0, 0.5}, {1, 0.5}}},
        {"", nullptr, -1, {{0, 0.5}, {1, 0.5}}},
    };
    for (const Case& c : cases) {
        QelZCnvPolyLine curve = start;
        EXPECT_EQ(ReadText(&curve, c.text, c.key), c.status) << c.text;
        const Points got = Of(curve);
        ASSERT_EQ(got.size(), c.points.size()) << c.text;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].x, c.points[i].x) << c.text;
            EXPECT_EQ(got[i].y, c.points[i].y) << c.text;
        }
    }
    QelZCnvPolyLine curve;
    EXPECT_EQ(curve.ReadFromTextFile(nullptr, nullptr), -1);
}

// The reader stops right after the last point line: several blocks follow one another.
TEST(QelZCnvPolyLineStore, TextBlocksInSequence) {
    const QelZCnvPolyLine r = Curve({{0, 0}, {0.5, 0.6}, {1, 1}});
    const QelZCnvPolyLine g = Curve({{0, 0.1}, {1, 0.9}});
    const std::string text = TextOf(r, "NonLinearR=") + TextOf(g, "NonLinearG=") + "END\r\n";
    QelZStorageMemoryWrite s;
    int32_t n = int32_t(text.size());
    ASSERT_EQ(s.Write(text.data(), n), 0);
    s.SetMarker(0, QelZStorage::FROM_BEGIN);
    QelZCnvPolyLine a, b;
    ASSERT_EQ(a.ReadFromTextFile(&s, "NonLinearR="), 0);
    ASSERT_EQ(b.ReadFromTextFile(&s, "NonLinearG="), 0);
    EXPECT_TRUE(a == r);
    EXPECT_TRUE(b == g);
    EXPECT_EQ(Bytes(s).substr(size_t(s.GetMarker())), "END\r\n");
}

TEST(QelZCnvPolyLineStore, RoundTripsOfRandomCurvesInAnyLocale) {
    std::mt19937 rng(21);
    std::vector<Points> curves;
    for (int i = 0; i < 50; ++i) curves.push_back(RandomPoints(rng, 2 + int(rng() % 60)));

    std::vector<std::string> texts;
    std::vector<Points> fromText, fromIni;
    QelZIniFileIO ini;
    for (size_t i = 0; i < curves.size(); ++i) {
        const QelZCnvPolyLine c = Curve(curves[i]);
        texts.push_back(TextOf(c, "Curve="));
        ASSERT_EQ(c.Write(&ini, ("Section" + std::to_string(i)).c_str(), "Num", "Points"), 0);
        QelZCnvPolyLine t, k;
        ASSERT_EQ(ReadText(&t, texts.back(), "Curve="), 0);
        ASSERT_EQ(k.Read(&ini, ("Section" + std::to_string(i)).c_str(), "Num", "Points"), 0);
        ASSERT_EQ(t.GetPointNum(), c.GetPointNum());
        ASSERT_EQ(k.GetPointNum(), c.GetPointNum());
        for (int j = 0; j < c.GetPointNum(); ++j) {
            const _QELZVECTOR2& o = curves[i][size_t(j)];
            EXPECT_EQ(t.GetPoints()[j].x, Six(o.x));
            EXPECT_EQ(t.GetPoints()[j].y, Six(o.y));
            EXPECT_NEAR(k.GetPoints()[j].x, o.x, 1e-14 * std::fabs(o.x));
            EXPECT_NEAR(k.GetPoints()[j].y, o.y, 1e-14 * std::fabs(o.y));
        }
        fromText.push_back(Of(t));
        fromIni.push_back(Of(k));
    }

    // Under a locale that writes decimal commas nothing changes: the same bytes, the same curves.
    const bool ran = UnderGermanLocale([&] {
        char probe[32];
        std::snprintf(probe, sizeof probe, "%.1f", 0.5);
        EXPECT_STREQ(probe, "0,5");  // the locale really is in force
        for (size_t i = 0; i < curves.size(); ++i) {
            const QelZCnvPolyLine c = Curve(curves[i]);
            EXPECT_EQ(TextOf(c, "Curve="), texts[i]) << i;
            QelZCnvPolyLine t, k;
            ASSERT_EQ(ReadText(&t, texts[i], "Curve="), 0);
            ASSERT_EQ(k.Read(&ini, ("Section" + std::to_string(i)).c_str(), "Num", "Points"), 0);
            QelZIniFileIO again;
            ASSERT_EQ(c.Write(&again, "S", "Num", "Points"), 0);
            QelZCnvPolyLine k2;
            ASSERT_EQ(k2.Read(&again, "S", "Num", "Points"), 0);
            for (int j = 0; j < c.GetPointNum(); ++j) {
                EXPECT_EQ(t.GetPoints()[j].x, fromText[i][size_t(j)].x);
                EXPECT_EQ(t.GetPoints()[j].y, fromText[i][size_t(j)].y);
                EXPECT_EQ(k.GetPoints()[j].x, fromIni[i][size_t(j)].x);
                EXPECT_EQ(k2.GetPoints()[j].y, fromIni[i][size_t(j)].y);
            }
        }
    });
    if (!ran) GTEST_SKIP() << "no German locale installed";
}

TEST(QelZCnvPolyLineStore, IniCases) {
    QelZIniFileIO ini;
    // An empty curve writes the count 0 and no points key; reading it back fails and keeps the
    // curve.
    ASSERT_EQ(QelZCnvPolyLine().Write(&ini, "Empty", "RNum", "RPoints"), 0);
    QelZString value;
    EXPECT_EQ(ini.SearchItem("Empty", "RNum", &value), 0);
    EXPECT_STREQ(value, "0");
    EXPECT_EQ(ini.SearchItem("Empty", "RPoints"), -1);

    ASSERT_EQ(Curve({{0, 0}, {1, 1}}).Write(&ini, "Two", "RNum", "RPoints"), 0);
    ASSERT_EQ(ini.SearchItem("Two", "RPoints", &value), 0);
    EXPECT_STREQ(value, "0,0,1,1");

    struct Case {
        const char* count;
        const char* points;
    } const bad[] = {
        {"1", "0,0"},           // one point
        {"3", "0,0,1,1"},       // fewer values than the count needs
        {"2000000000", "0,1"},  // a count the key cannot hold: refused before allocating
        {"1073741824", "1,2,3"},
        {"-2", "0,0,1,1"},
        {"2,3", "0,0,1,1"},     // not exactly one count
        {"", "0,0,1,1"},
    };
    const QelZCnvPolyLine start = Curve({{0, 0.5}, {1, 0.5}});
    for (const Case& c : bad) {
        ASSERT_EQ(ini.SetItem("Bad", "N", c.count), 0);
        ASSERT_EQ(ini.SetItem("Bad", "P", c.points), 0);
        QelZCnvPolyLine curve = start;
        EXPECT_EQ(curve.Read(&ini, "Bad", "N", "P"), -1) << c.count << " " << c.points;
        EXPECT_TRUE(curve == start);
    }
    QelZCnvPolyLine curve = start;
    EXPECT_EQ(curve.Read(&ini, "Empty", "RNum", "RPoints"), -1);
    EXPECT_EQ(curve.Read(&ini, "Missing", "RNum", "RPoints"), -1);
    EXPECT_EQ(curve.Read(&ini, "Two", "Other", "RPoints"), -1);
    EXPECT_EQ(curve.Read(nullptr, "Two", "RNum", "RPoints"), -1);
    EXPECT_EQ(curve.Read(&ini, "Two", nullptr, "RPoints"), -1);
    EXPECT_TRUE(curve == start);
    EXPECT_EQ(start.Write(nullptr, "S", "N", "P"), -1);
    EXPECT_EQ(start.Write(&ini, "S", "N", nullptr), -1);
    // Points out of order are sorted; more values than needed are ignored; section names are
    // found whatever their case.
    ASSERT_EQ(ini.SetItem("Mixed", "N", "3"), 0);
    ASSERT_EQ(ini.SetItem("Mixed", "P", "1,1,0,0,0.5,0.7,9,9"), 0);
    ASSERT_EQ(curve.Read(&ini, "mixed", "N", "P"), 0);
    EXPECT_TRUE(curve == Curve({{0, 0}, {0.5, 0.7}, {1, 1}}));
}

TEST(QelZCnvPolyLineStore, TextFile) {
    morvelin_test::TempDir dir;
    const std::string path = dir.file("curve.txt");
    FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("old content that is longer than the new one, to be replaced as a whole\n", f);
    std::fclose(f);
    tOSXFileSpec spec;
    ASSERT_TRUE(spec.InitializeWithUTF8String(path.c_str()));
    const QelZCnvPolyLine c = Curve({{0, 0}, {0.5, 0.25}, {1, 1}});
    ASSERT_EQ(c.WriteToTextFile(&spec, "Tone="), 0);
    EXPECT_EQ(morvelin_test::ReadWholeFile(path), "Tone=3\r\n0.000000, 0.000000\n0.500000, 0.250000\n1.000000, 1.000000\n");
    EXPECT_EQ(c.WriteToTextFile(static_cast<const tOSXFileSpec*>(nullptr), nullptr), -1);
}

}  // namespace
