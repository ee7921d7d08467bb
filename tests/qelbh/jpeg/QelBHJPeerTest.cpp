// The entropy layers against libjpeg-turbo's tools on real camera JPEGs: coefficients read by
// the codec's decoders from the peer's sequential and progressive re-encodings agree; the
// codec's optimal tables equal the peer's; streams the codec's encoders write decode in djpeg to
// the same pixels as the original.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "JpegCoefficients.h"
#include "JpegTestSupport.h"
#include "support/TestSupport.h"

using namespace morvelin_jpeg_test;

namespace {

#define MORVELIN_REQUIRE_TOOLS(...)                                                    \
    do {                                                                               \
        for (const char* tool : {__VA_ARGS__})                                         \
            if (!HaveTool(tool)) {                                                     \
                if (morvelin_test::UnderCI()) FAIL() << tool << " missing under CI";   \
                GTEST_SKIP() << tool << " not installed";                              \
            }                                                                          \
    } while (0)

std::string Q(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

bool EqualTables(const QELBHJHUFFMANTABLE& a, const QELBHJHUFFMANTABLE& b) {
    int total = 0;
    for (int l = 0; l < 16; ++l) {
        if (a.bits[l] != b.bits[l]) return false;
        total += a.bits[l];
    }
    return std::equal(a.huffval, a.huffval + total, b.huffval);
}

// The Annex K tables are what cjpeg writes without optimisation.
TEST(QelBHJHuffmanPeer, StandardTablesEqualTheDHTOfCjpegBaseline) {
    MORVELIN_REQUIRE_TOOLS("cjpeg");
    morvelin_test::TempDir dir;
    std::string ppm = "P6\n64 48\n255\n";
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) ppm += {char(x * 4), char(y * 5), char((x ^ y) * 3)};
    std::vector<uint8_t> in(ppm.begin(), ppm.end());
    ASSERT_TRUE(WriteBytes(dir.file("in.ppm"), in));
    std::string jpeg;
    ASSERT_EQ(RunCommand("cjpeg -baseline -quality 75 " + Q(dir.file("in.ppm")), &jpeg), 0);
    JpegCoefficients c;
    std::string why;
    ASSERT_TRUE(ReadJpegCoefficients(std::vector<uint8_t>(jpeg.begin(), jpeg.end()), 8192, c, &why)) << why;
    ASSERT_EQ(c.scans.size(), 1u);
    int compared = 0;
    for (int cls = 0; cls < 2; ++cls)
        for (int n = 0; n < 2; ++n) {
            EXPECT_TRUE(EqualTables(cls ? c.scans[0].ac[n] : c.scans[0].dc[n],
                                    *QelBHJStandardHuffmanTable(cls, n)))
                << "class " << cls << " table " << n;
            ++compared;
        }
    EXPECT_EQ(compared, 4);
}

struct PeerFile {
    std::string path;
    JpegCoefficients original;
};

TEST(QelBHJHuffmanPeer, RealJpegsAgreeWithJpegtranAndDjpeg) {
    MORVELIN_REQUIRE_SAMPLES();
    MORVELIN_REQUIRE_TOOLS("jpegtran", "djpeg");
    const std::vector<std::string> files = SampleJpegFiles();
    ASSERT_FALSE(files.empty());
    morvelin_test::TempDir dir;
    int checked = 0;
    for (const std::string& path : files) {
        SCOPED_TRACE(path);
        const std::vector<uint8_t> bytes = ReadBytes(path);
        JpegCoefficients original;
        std::string why;
        if (!ReadJpegCoefficients(bytes, 8192, original, &why)) {
            // Only what the codec's coders do not handle may be refused: arithmetic coding,
            // 12-bit samples, lossless frames.
            EXPECT_TRUE(why.rfind("frame type", 0) == 0 || why == "not 8-bit") << why;
            continue;
        }
        ++checked;
        std::string where;

        // The peer's optimised sequential re-encoding: same coefficients, and our tables.
        std::string out;
        ASSERT_EQ(RunCommand("jpegtran -copy none -optimize " + Q(path), &out), 0);
        JpegCoefficients optimized;
        // Small files are read in blocks of 3 bytes, to cross every kind of refill boundary.
        const int32_t chunk = out.size() < 100000 ? 3 : 8192;
        ASSERT_TRUE(ReadJpegCoefficients(std::vector<uint8_t>(out.begin(), out.end()), chunk, optimized, &why)) << why;
        EXPECT_TRUE(SameCoefficients(original, optimized, &where)) << "optimised: " << where;
        if (optimized.scans.size() == 1) {
            const JpegScanRecord& s = optimized.scans[0];
            QELBHJHUFFMANTABLE dc[4]{}, ac[4]{};
            bool used[4];
            OptimalScanTables(optimized, s, optimized.restartInterval, dc, ac, used);
            for (size_t i = 0; i < s.components.size(); ++i) {
                if (s.dcTable[i] != s.acTable[i]) continue;  // tables gathered per number
                EXPECT_TRUE(EqualTables(dc[s.dcTable[i]], s.dc[s.dcTable[i]])) << "DC table " << s.dcTable[i];
                EXPECT_TRUE(EqualTables(ac[s.acTable[i]], s.ac[s.acTable[i]])) << "AC table " << s.acTable[i];
            }
        }

        // The peer's progressive re-encoding (successive approximation, end-of-band runs).
        ASSERT_EQ(RunCommand("jpegtran -copy none -progressive " + Q(path), &out), 0);
        JpegCoefficients progressive;
        ASSERT_TRUE(ReadJpegCoefficients(std::vector<uint8_t>(out.begin(), out.end()), 8192, progressive, &why)) << why;
        EXPECT_GT(progressive.scans.size(), 1u);
        EXPECT_TRUE(SameCoefficients(original, progressive, &where)) << "progressive: " << where;

        // Our encoders with the peer's progressive script (table numbers per component), and
        // one interleaved sequential scan with restarts: djpeg gives the original's pixels.
        std::vector<JpegScanRecord> script = progressive.scans;
        for (JpegScanRecord& s : script)
            for (size_t i = 0; i < s.components.size(); ++i)
                s.dcTable[i] = s.acTable[i] = s.components[i] == 0 ? 0 : 1;
        JpegScanRecord sequential;
        for (size_t ci = 0; ci < original.components.size(); ++ci) {
            sequential.components.push_back(int32_t(ci));
            sequential.dcTable.push_back(ci == 0 ? 0 : 1);
            sequential.acTable.push_back(ci == 0 ? 0 : 1);
        }
        sequential.scan = QELBHJPEGINFO::SCANINFO{0, 63, 0, 0, 0};
        std::string reference;
        ASSERT_EQ(RunCommand("djpeg -pnm " + Q(path), &reference), 0);
        const struct {
            const char* name;
            int32_t sof;
            std::vector<JpegScanRecord> scans;
            int32_t restart;
        } ours[] = {
            {"progressive", 0xC2, script, 0},
            {"sequential", 0xC1, {sequential}, 5},
        };
        for (const auto& o : ours) {
            const std::vector<uint8_t> mine = WriteJpegCoefficients(original, o.sof, o.scans, o.restart);
            JpegCoefficients back;
            ASSERT_TRUE(ReadJpegCoefficients(mine, mine.size() < 100000 ? 1 : 8192, back, &why))
                << o.name << ": " << why;
            EXPECT_TRUE(SameCoefficients(original, back, &where)) << o.name << ": " << where;
            ASSERT_TRUE(WriteBytes(dir.file("mine.jpg"), mine));
            std::string pixels;
            EXPECT_EQ(RunCommand("djpeg -pnm " + Q(dir.file("mine.jpg")) + " 2>&1", &pixels), 0) << o.name;
            EXPECT_TRUE(pixels == reference) << o.name << ": djpeg gives other pixels";
        }
    }
    EXPECT_GT(checked, 20);
}

}  // namespace
