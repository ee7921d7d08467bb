#include <clocale>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qelz/curve/QelZColor3DTransForm.h"
#include "support/TestSupport.h"

namespace {

using V = QelZVector3;
using Points = std::vector<V>;
using morvelin_test::ReadWholeFile;
using morvelin_test::TempDir;

const Points kFour = {V(0, 0, 0), V(8, 0, 0), V(0, 8, 0), V(0, 0, 8)};

// The four-point example as the writer stores it (destinations equal to the sources).
const char* const kFourText =
    "[SRC_PT]\nSRC_CNT=4\nSRC0=0,0,0\nSRC1=8,0,0\nSRC2=0,8,0\nSRC3=0,0,8\n"
    "[DST_PT]\nDST_CNT=4\nDST0=0,0,0\nDST1=8,0,0\nDST2=0,8,0\nDST3=0,0,8\n"
    "[OBJ_PT]\nOBJ_CNT=1\nOBJ0=0,1,2,3\n"
    "[BOR_PT]\nBOR_CNT=4\nBOR0=0,1,2\nBOR1=1,2,3\nBOR2=2,3,0\nBOR3=3,0,1\n"
    "[WEIGHT]\nWEIGHT_IN=2,2,2\nWEIGHT_OUT=2,2,2\n";

void WriteText(const std::string& path, const std::string& text) {
    std::ofstream f(path, std::ios::binary);
    f << text;
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

Points Cloud(uint32_t seed, int n) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> g(0, 1);
    Points p;
    for (int i = 0; i < n; ++i) {
        const double x = g(rng), y = g(rng), z = g(rng);
        const double l = std::sqrt(x * x + y * y + z * z);
        const double r = i % 4 == 3 ? 40 : 100;
        p.emplace_back(128 + r * x / l, 128 + r * y / l, 128 + r * z / l);
    }
    return p;
}

TEST(QelZColor3DTransFormDataTest, FourPointFileText) {
    QelZColor3DTransForm t;
    ASSERT_EQ(t.SetTransForm(kFour, kFour), 0);
    ASSERT_EQ(t.CalcTransForm(0), 0);
    TempDir dir;
    const std::string path = dir.file("four.ini");
    ASSERT_EQ(t.Save3DTransFormData(path.c_str()), 0);
    EXPECT_EQ(ReadWholeFile(path), kFourText);

    // Saving again replaces the file; a transform saved before its mesh has OBJ_CNT 0.
    QelZColor3DTransForm prepared;
    const Points dst = {V(0.1, -3.5, 1e-05), V(2, 0.125, 1e20), V(1.0 / 3, 0, 0), V(0, 0, 0)};
    ASSERT_EQ(prepared.SetTransForm(kFour, dst), 0);
    ASSERT_EQ(prepared.Save3DTransFormData(path.c_str()), 0);
    const std::string text = ReadWholeFile(path);
    EXPECT_NE(text.find("\nDST0=0.1,-3.5,1e-05\nDST1=2,0.125,1e+20\nDST2=0.333333333333333,0,0\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("[OBJ_PT]\nOBJ_CNT=0\n[BOR_PT]\n"), std::string::npos) << text;
    EXPECT_NE(text.find("WEIGHT_OUT=0,0,0\n"), std::string::npos) << text;
}

TEST(QelZColor3DTransFormDataTest, RoundTrip) {
    const Points src = Cloud(4, 20);
    Points dst;
    std::mt19937 rng(8);
    std::uniform_real_distribution<double> u(0, 255);
    for (size_t i = 0; i < src.size(); ++i) dst.emplace_back(u(rng), u(rng), u(rng));
    QelZColor3DTransForm a;
    ASSERT_EQ(a.SetTransForm(src, dst), 0);
    ASSERT_EQ(a.CalcTransForm(0), 0);
    TempDir dir;
    const std::string path = dir.file("t.ini");
    ASSERT_EQ(a.Save3DTransFormData(path.c_str()), 0);

    QelZColor3DTransForm b;
    ASSERT_EQ(b.Read3DTransFormData(path.c_str()), 0);
    ASSERT_TRUE(b.IsUsable());
    ASSERT_EQ(b.GetSourcePoints().size(), src.size());
    for (size_t i = 0; i < src.size(); ++i) {
        EXPECT_EQ(b.GetSourcePoints()[i].x, a.GetSourcePoints()[i].x);
        EXPECT_EQ(b.GetSourcePoints()[i].z, a.GetSourcePoints()[i].z);
        EXPECT_NEAR(b.GetDestinationPoints()[i].y, a.GetDestinationPoints()[i].y, 1e-12);
    }
    EXPECT_EQ(b.GetWeightPtIn().x, a.GetWeightPtIn().x);
    EXPECT_NEAR(b.GetWeightPtOut().x, a.GetWeightPtOut().x, 1e-12);
    ASSERT_EQ(b.GetMesh().size(), a.GetMesh().size());
    for (size_t i = 0; i < a.GetMesh().size(); ++i) {
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(b.GetMesh()[i].indices[k], a.GetMesh()[i].indices[k]);
            EXPECT_EQ(b.GetMesh()[i].vertices[k].y, a.GetMesh()[i].vertices[k].y);
        }
    }
    ASSERT_EQ(b.GetBorder().size(), a.GetBorder().size());
    for (size_t i = 0; i < a.GetBorder().size(); ++i)
        for (int k = 0; k < 3; ++k) EXPECT_EQ(b.GetBorder()[i].indices[k], a.GetBorder()[i].indices[k]);
    std::uniform_real_distribution<double> c(-100, 350);
    for (int k = 0; k < 300; ++k) {
        const V col(c(rng), c(rng), c(rng));
        V oa, ob;
        const int16_t ra = a.TransForm(col, &oa);
        ASSERT_EQ(b.TransForm(col, &ob), ra);
        EXPECT_NEAR(oa.x, ob.x, 1e-9 * (1 + std::fabs(oa.x)));
        EXPECT_NEAR(oa.z, ob.z, 1e-9 * (1 + std::fabs(oa.z)));
    }
    // The same file read again is the same document again.
    ASSERT_EQ(b.Save3DTransFormData(dir.file("u.ini").c_str()), 0);
    EXPECT_EQ(ReadWholeFile(dir.file("u.ini")), ReadWholeFile(path));
}

TEST(QelZColor3DTransFormDataTest, FilesOfTwoToFourSectionsAreRebuilt) {
    const Points src = {V(0, 0, 0),  V(64, 0, 0), V(0, 64, 0),  V(0, 0, 64),
                        V(64, 64, 64), V(40, 8, 20), V(30, 30, 30)};
    Points dst;
    for (const V& p : src) dst.emplace_back(p.z, p.x * 0.5, p.y + 1);
    QelZColor3DTransForm direct;
    ASSERT_EQ(direct.SetTransForm(src, dst), 0);
    ASSERT_EQ(direct.CalcTransForm(1), 0);
    TempDir dir;
    const std::string full = dir.file("full.ini");
    ASSERT_EQ(direct.Save3DTransFormData(full.c_str()), 0);
    const std::string text = ReadWholeFile(full);
    const size_t obj = text.find("[OBJ_PT]"), bor = text.find("[BOR_PT]"), wgt = text.find("[WEIGHT]");
    // The later sections' content is not looked at: a mangled one changes nothing.
    const std::string variants[] = {text.substr(0, obj), text.substr(0, bor),
                                    text.substr(0, wgt) , text.substr(0, obj) + "[OBJ_PT]\nOBJ_CNT=9\n"};
    for (const std::string& v : variants) {
        WriteText(dir.file("part.ini"), v);
        QelZColor3DTransForm t;
        ASSERT_EQ(t.Read3DTransFormData(dir.file("part.ini").c_str()), 0) << v;
        ASSERT_EQ(t.GetMesh().size(), direct.GetMesh().size());
        for (size_t i = 0; i < t.GetMesh().size(); ++i)
            for (int k = 0; k < 4; ++k) EXPECT_EQ(t.GetMesh()[i].indices[k], direct.GetMesh()[i].indices[k]);
        EXPECT_EQ(t.GetWeightPtOut().y, direct.GetWeightPtOut().y);
        V o1, o2;
        EXPECT_EQ(t.TransForm(V(20, 10, 5), &o1), direct.TransForm(V(20, 10, 5), &o2));
        EXPECT_EQ(o1.x, o2.x);
    }
    // No pairs: the rebuild fails at the hull.
    WriteText(dir.file("empty.ini"), "[SRC_PT]\nSRC_CNT=0\n[DST_PT]\nDST_CNT=0\n");
    QelZColor3DTransForm t;
    EXPECT_EQ(t.Read3DTransFormData(dir.file("empty.ini").c_str()), QelZColor3DTransForm::kErrNoBorder);
}

TEST(QelZColor3DTransFormDataTest, MalformedFiles) {
    const std::string base = kFourText;
    const std::string noDstSection = Replace(base, "[DST_PT]\nDST_CNT=4\nDST0=0,0,0\nDST1=8,0,0\nDST2=0,8,0\nDST3=0,0,8\n", "");
    struct Case {
        std::string text;
        int16_t status;
        const char* what;
    } cases[] = {
        {"[SRC_PT]\nSRC_CNT=0\n", -11004, "one section"},
        {Replace(base, "[SRC_PT]", "[src_pt]"), -11006, "name in lower case"},
        {"[DST_PT]\nDST_CNT=0\n[SRC_PT]\nSRC_CNT=0\n", -11006, "pairs in the other order"},
        {Replace(base, "SRC_CNT=4\n", ""), -11007, "no source count"},
        {Replace(base, "SRC_CNT=4", "SRC_CNT=5"), -11007, "count beyond the items"},
        {Replace(base, "SRC1=8,0,0", "SRC1=8,0"), -11007, "two values of three"},
        {Replace(base, "SRC1=8,0,0", "SRC1="), -11007, "empty value"},
        {Replace(base, "SRC1=8,0,0", "SRC7=8,0,0"), -11007, "gap in the positions"},
        {Replace(base, "DST_CNT=4", "DST_CNT=3"), -11002, "fewer destinations than sources"},
        {Replace(base, "OBJ_CNT=1\n", ""), -11007, "no tetrahedron count"},
        {Replace(base, "OBJ0=0,1,2,3", "OBJ0=0,1,2"), -11007, "three indices of four"},
        {Replace(base, "OBJ0=0,1,2,3", "OBJ0=0,1,2,4"), -11007, "index past the points"},
        {Replace(base, "OBJ0=0,1,2,3", "OBJ0=0,-1,2,3"), -11007, "negative index"},
        {Replace(base, "BOR3=3,0,1", "BOR3=3,0,99999999999"), -11007, "index beyond 32 bits"},
        {Replace(base, "BOR_CNT=4", "BOR_CNT=5"), -11007, "missing face"},
        {Replace(base, "[OBJ_PT]", "[OBJ_PX]"), -11006, "third section misnamed"},
        {Replace(base, "[BOR_PT]", "[BOR_PTS]"), -11006, "fourth section misnamed"},
        {Replace(base, "[WEIGHT]", "[Weight]"), -11006, "fifth section in mixed case"},
        {Replace(base, "WEIGHT_IN=2,2,2\n", ""), -11007, "no inner weight point"},
        {Replace(base, "WEIGHT_OUT=2,2,2", "WEIGHT_OUT=2,2"), -11007, "short outer weight point"},
        {Replace(base, "[SRC_PT]\n", ""), -11006, "source items outside any section"},
        {noDstSection, -11006, "destination section missing"},
    };
    TempDir dir;
    const std::string path = dir.file("bad.ini");
    for (const Case& c : cases) {
        WriteText(path, c.text);
        QelZColor3DTransForm t;
        ASSERT_EQ(t.SetTransForm(kFour, kFour), 0);
        ASSERT_EQ(t.CalcTransForm(0), 0);
        EXPECT_EQ(t.Read3DTransFormData(path.c_str()), c.status) << c.what;
        EXPECT_FALSE(t.IsUsable()) << c.what;
        V out(7, 7, 7);
        EXPECT_EQ(t.TransForm(V(1, 1, 1), &out), QelZColor3DTransForm::kErrNotMapped) << c.what;
        EXPECT_EQ(out.x, 7) << c.what;
    }
    QelZColor3DTransForm t;
    EXPECT_NE(t.Read3DTransFormData(dir.file("missing.ini").c_str()), 0);
    EXPECT_NE(t.Read3DTransFormData(nullptr), 0);
    WriteText(path, "");
    EXPECT_NE(t.Read3DTransFormData(path.c_str()), 0);
}

TEST(QelZColor3DTransFormDataTest, LenientValues) {
    const std::string base = kFourText;
    struct Case {
        std::string text;
        size_t points;
        V second;
        const char* what;
    } cases[] = {
        {Replace(base, "SRC1=8,0,0", "SRC1=8,x,0"), 4, V(8, 0, 0), "a piece that is no number reads 0"},
        {Replace(base, "SRC1=8,0,0", "SRC1=8,1,0,99"), 4, V(8, 1, 0), "values beyond three ignored"},
        {Replace(base, "SRC1=8,0,0", "SRC1 = 8, 0.5 ,0 ; comment"), 4, V(8, 0.5, 0), "blanks and comment"},
        {Replace(Replace(base, "SRC_CNT=4", "SRC_CNT=2"), "DST_CNT=4", "DST_CNT=2"), 0, V(8, 0, 0),
         "items past the count ignored (then the indices of the mesh name no point)"},
        {Replace(base, "BOR_CNT=4", "BOR_CNT=x"), 4, V(8, 0, 0), "count that is no number reads 0"},
        {Replace(base, "SRC_CNT=4\nSRC0=0,0,0", "SRC0=0,0,0\nSRC_CNT=4"), 4, V(8, 0, 0), "any order"},
        {Replace(base, "\n", "\r\n"), 4, V(8, 0, 0), "CR LF line ends"},
    };
    TempDir dir;
    const std::string path = dir.file("ok.ini");
    for (const Case& c : cases) {
        WriteText(path, c.text);
        QelZColor3DTransForm t;
        const int16_t st = t.Read3DTransFormData(path.c_str());
        if (c.points == 0) {
            EXPECT_EQ(st, QelZColor3DTransForm::kErrItem) << c.what;
            EXPECT_EQ(t.GetSourcePoints().size(), 2u) << c.what;
            continue;
        }
        ASSERT_EQ(st, 0) << c.what;
        ASSERT_EQ(t.GetSourcePoints().size(), c.points) << c.what;
        EXPECT_EQ(t.GetSourcePoints()[1].x, c.second.x) << c.what;
        EXPECT_EQ(t.GetSourcePoints()[1].y, c.second.y) << c.what;
        EXPECT_EQ(t.GetSourcePoints()[1].z, c.second.z) << c.what;
    }
    // A negative count reads no entries; with no mesh and no faces nothing maps.
    WriteText(path, "[SRC_PT]\nSRC_CNT=-1\nSRC0=1,2,3\n[DST_PT]\nDST_CNT=-1\n[OBJ_PT]\nOBJ_CNT=0\n"
                    "[BOR_PT]\nBOR_CNT=0\n[WEIGHT]\nWEIGHT_IN=0,0,0\nWEIGHT_OUT=0,0,0\n");
    QelZColor3DTransForm t;
    ASSERT_EQ(t.Read3DTransFormData(path.c_str()), 0);
    EXPECT_TRUE(t.GetSourcePoints().empty());
    V out;
    EXPECT_EQ(t.TransForm(V(1, 2, 3), &out), QelZColor3DTransForm::kErrNotMapped);
}

TEST(QelZColor3DTransFormDataTest, FileWithoutMeshMapsThroughTheFacesOnly) {
    QelZColor3DTransForm prepared;
    ASSERT_EQ(prepared.SetTransForm(kFour, kFour), 0);
    TempDir dir;
    const std::string path = dir.file("p.ini");
    ASSERT_EQ(prepared.Save3DTransFormData(path.c_str()), 0);
    QelZColor3DTransForm t;
    ASSERT_EQ(t.Read3DTransFormData(path.c_str()), 0);
    EXPECT_TRUE(t.GetMesh().empty());
    EXPECT_EQ(t.GetBorder().size(), 4u);
    V out;
    EXPECT_EQ(t.TransForm(V(2, 2, 1), &out), QelZColor3DTransForm::kErrNotMapped);
    EXPECT_EQ(t.TransForm(V(9, 9, 9), &out), 1);
}

TEST(QelZColor3DTransFormDataTest, NumbersIgnoreTheProcessLocale) {
    const std::string old = std::setlocale(LC_ALL, nullptr);
    if (!std::setlocale(LC_ALL, "de_DE.utf8")) GTEST_SKIP() << "no German locale installed";
    const Points dst = {V(0.5, 1.25, -3.5), V(8, 0, 0), V(0, 8, 0), V(0, 0, 8)};
    QelZColor3DTransForm t;
    ASSERT_EQ(t.SetTransForm(kFour, dst), 0);
    ASSERT_EQ(t.CalcTransForm(0), 0);
    TempDir dir;
    const std::string path = dir.file("de.ini");
    const int16_t saved = t.Save3DTransFormData(path.c_str());
    QelZColor3DTransForm back;
    const int16_t read = back.Read3DTransFormData(path.c_str());
    std::setlocale(LC_ALL, old.c_str());
    ASSERT_EQ(saved, 0);
    ASSERT_EQ(read, 0);
    EXPECT_NE(ReadWholeFile(path).find("DST0=0.5,1.25,-3.5\n"), std::string::npos);
    EXPECT_EQ(back.GetDestinationPoints()[0].y, 1.25);
}

TEST(QelZColor3DTransFormDataTest, WriteFailures) {
    QelZColor3DTransForm t;
    ASSERT_EQ(t.SetTransForm(kFour, kFour), 0);
    TempDir dir;
    EXPECT_NE(t.Save3DTransFormData(dir.file("no/such/folder/x.ini").c_str()), 0);
    EXPECT_NE(t.Save3DTransFormData(nullptr), 0);
    EXPECT_NE(t.Save3DTransFormData(dir.path().c_str()), 0);  // a folder
}

}  // namespace
