// Quality values turned into quantisation tables (against cjpeg's DQT segments), the standard
// tables, and the two setters of the quality record.
#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DctTestSupport.h"
#include "qelbh/jpeg/QelBHJImageReader.h"
#include "qelbh/jpeg/QelBHJpegQuality.h"

namespace {

QELBHJQUANTIZETABLE Scaled(int table, int quality, int precision = 8) {
    QELBHJQUANTIZETABLE t;
    QelBHJpegQuality::ScaleTable(*QelBHJImageReader::GetStandardQtable(table), quality, precision, &t);
    return t;
}

// The 8-bit tables of a JPEG stream's DQT segments by table number, in zigzag order as stored.
std::map<int, std::vector<int>> DqtTables(const std::string& jpeg) {
    std::map<int, std::vector<int>> tables;
    size_t pos = 2;
    while (pos + 4 <= jpeg.size() && uint8_t(jpeg[pos]) == 0xFF) {
        const int marker = uint8_t(jpeg[pos + 1]);
        const size_t length = size_t(uint8_t(jpeg[pos + 2])) << 8 | uint8_t(jpeg[pos + 3]);
        if (marker == 0xDA) break;
        if (marker == 0xDB) {
            size_t p = pos + 4;
            while (p + 65 <= pos + 2 + length) {
                const int pq = uint8_t(jpeg[p]) >> 4, tq = uint8_t(jpeg[p]) & 15;
                EXPECT_EQ(pq, 0) << "cjpeg -baseline writes 8-bit tables";
                std::vector<int>& t = tables[tq];
                for (int k = 0; k < 64; ++k) t.push_back(uint8_t(jpeg[p + 1 + size_t(k)]));
                p += 65;
            }
        }
        pos += 2 + length;
    }
    return tables;
}

TEST(QelBHJpegQuality, TablesEqualCjpegsForEveryQuality) {
    DCTTEST_REQUIRE_TOOL("cjpeg");
    morvelin_test::TempDir dir;
    const std::string ppm = dir.file("small.ppm");
    {
        std::ofstream out(ppm, std::ios::binary);
        out << "P6\n16 16\n255\n";
        for (int i = 0; i < 16 * 16 * 3; ++i) out.put(char(i * 7));
    }
    for (int quality = 1; quality <= 100; ++quality) {
        std::string jpeg;
        ASSERT_EQ(morvelin_jpeg_test::RunCommand("cjpeg -baseline -quality " + std::to_string(quality) + " " +
                                          dcttest::Quote(ppm) + " 2>/dev/null", &jpeg), 0);
        const std::map<int, std::vector<int>> dqt = DqtTables(jpeg);
        ASSERT_EQ(dqt.size(), 2u) << "quality " << quality;
        for (int table = 0; table < 2; ++table) {
            const std::vector<int>& theirs = dqt.at(table);
            const QELBHJQUANTIZETABLE ours = Scaled(table, quality);
            for (int k = 0; k < 64; ++k) {
                // The DC step is limited to 64, which cjpeg exceeds below quality 14.
                const int expected = k == 0 ? std::min(theirs[0], 64) : theirs[size_t(k)];
                EXPECT_EQ(ours.value[QELBHJPEGINFO::zigzagtable[k]], expected)
                    << "quality " << quality << " table " << table << " zigzag position " << k;
            }
        }
        if (HasFailure()) return;
    }
}

TEST(QelBHJpegQuality, ScalingRuleAtItsEdges) {
    const QELBHJQUANTIZETABLE& k1 = *QelBHJImageReader::GetStandardQtable(0);
    const QELBHJQUANTIZETABLE& k2 = *QelBHJImageReader::GetStandardQtable(1);
    struct Case {
        const char* what;
        int table;
        int quality;
        int precision;
        int index;
        int expected;
    } const cases[] = {
        {"quality 50 keeps the luminance DC", 0, 50, 8, 0, 16},
        {"quality 50 keeps the chrominance DC", 1, 50, 8, 0, 17},
        {"quality 75 halves", 0, 75, 8, 0, 8},
        {"quality 10 limits the DC to 64", 0, 10, 8, 0, 64},
        {"quality 10 scales AC five times", 0, 10, 8, 1, 55},
        {"quality 0 scales fifty times, DC limited", 0, 0, 8, 0, 64},
        {"quality 0 limits AC to 255 at 8 bits", 0, 0, 8, 63, 255},
        {"negative quality is quality 0", 1, -40, 8, 63, 255},
        {"wider samples limit at 32767", 0, 0, 12, 63, 4950},
        {"wider samples still limit the DC", 0, 0, 12, 0, 64},
        {"quality 99 rounds 16 x 2 / 100 to 1", 0, 99, 8, 0, 1},
        {"quality 100 gives 1", 0, 100, 8, 40, 1},
        {"quality 101 gives 1 (scale 0, then 0 becomes 1)", 1, 101, 8, 40, 1},
        {"a huge quality gives 1", 1, 1 << 30, 8, 0, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Scaled(c.table, c.quality, c.precision).value[c.index], c.expected) << c.what;
    }
    const QELBHJQUANTIZETABLE at50[2] = {Scaled(0, 50), Scaled(1, 50)};
    EXPECT_EQ(std::memcmp(&at50[0], &k1, sizeof k1), 0) << "quality 50 is Table K.1 itself";
    EXPECT_EQ(std::memcmp(&at50[1], &k2, sizeof k2), 0) << "quality 50 is Table K.2 itself";

    // Base entries out of the 8-bit range (a kind of table an image source could offer): a
    // negative product counts as too large, so no step below 1 is ever made.
    QELBHJQUANTIZETABLE odd;
    std::fill(std::begin(odd.value), std::end(odd.value), int16_t(-5));
    odd.value[1] = 0;
    odd.value[2] = 32767;
    QELBHJQUANTIZETABLE out;
    QelBHJpegQuality::ScaleTable(odd, 25, 8, &out);
    EXPECT_EQ(out.value[0], 64);
    EXPECT_EQ(out.value[1], 1);
    EXPECT_EQ(out.value[2], 255);
    EXPECT_EQ(out.value[3], 255);
    QelBHJpegQuality::ScaleTable(odd, 0, 16, &out);
    EXPECT_EQ(out.value[2], 32767);
    EXPECT_EQ(out.value[3], 32767);
}

TEST(QelBHJpegQuality, StandardTablesByIndex) {
    const QELBHJQUANTIZETABLE* k1 = QelBHJImageReader::GetStandardQtable(0);
    const QELBHJQUANTIZETABLE* k2 = QelBHJImageReader::GetStandardQtable(1);
    ASSERT_NE(k1, nullptr);
    ASSERT_NE(k2, nullptr);
    // Corners and a row start of each table as printed in T.81 Annex K.
    EXPECT_EQ(k1->value[0], 16);
    EXPECT_EQ(k1->value[7], 61);
    EXPECT_EQ(k1->value[8], 12);
    EXPECT_EQ(k1->value[56], 72);
    EXPECT_EQ(k1->value[63], 99);
    EXPECT_EQ(k2->value[0], 17);
    EXPECT_EQ(k2->value[3], 47);
    EXPECT_EQ(k2->value[24], 47);
    EXPECT_EQ(k2->value[63], 99);
    for (int32_t index : {2, -1, 1000, INT32_MIN}) EXPECT_EQ(QelBHJImageReader::GetStandardQtable(index), nullptr) << index;
}

TEST(QelBHJpegQuality, SetQualityValueRefusesARecordHoldingAnOutOfRangeValue) {
    QelBHJpegQuality q;
    EXPECT_EQ(q.kind, QELBHJQUALITY::kKindUnset);
    ASSERT_TRUE(q.SetQualityValue(85));
    EXPECT_EQ(q.kind, QELBHJQUALITY::kKindQuality);
    EXPECT_EQ(q.quality, 85);
    // The argument is taken as it is, and it is the record's current value that is tested.
    ASSERT_TRUE(q.SetQualityValue(150));
    EXPECT_EQ(q.quality, 150);
    EXPECT_FALSE(q.SetQualityValue(50));
    EXPECT_EQ(q.quality, 150);

    QelBHJpegQuality zero;
    EXPECT_TRUE(zero.SetQualityValue(-3));
    EXPECT_EQ(zero.quality, -3);
    EXPECT_FALSE(zero.SetQualityValue(40)) << "-3 read as unsigned is above 100";

    QelBHJpegQuality edge;
    ASSERT_TRUE(edge.SetQualityValue(100));
    EXPECT_TRUE(edge.SetQualityValue(0));
}

QELBHJIMAGEINFO ThreeComponentImage() {
    QELBHJIMAGEINFO info{};
    info.precision = 8;
    info.componentCount = 3;
    info.colourSpace = kQelBHColourYCbCr;
    const int tables[3] = {0, 1, 1};
    for (int i = 0; i < 3; ++i) {
        info.components[i].id = i + 1;
        info.components[i].quantTable = tables[i];
    }
    for (int t = 0; t < 4; ++t)
        for (int i = 0; i < 64; ++i) info.quantTables[t][i] = int16_t(100 * t + i + 1);
    return info;
}

TEST(QelBHJpegQuality, SetQuantizetableTakesTheImagesTablesOrRefuses) {
    QelBHJpegQuality q;
    const QELBHJIMAGEINFO image = ThreeComponentImage();
    ASSERT_TRUE(q.SetQuantizetable(image));
    EXPECT_EQ(q.kind, QELBHJQUALITY::kKindTables);
    EXPECT_EQ(q.quality, -1);
    EXPECT_EQ(q.tableCount, 2);
    EXPECT_EQ(q.colourSpace, kQelBHColourYCbCr);
    EXPECT_EQ(q.precision, 8);
    EXPECT_EQ(q.componentCount, 3);
    EXPECT_EQ(q.componentTable[0], 0);
    EXPECT_EQ(q.componentTable[1], 1);
    EXPECT_EQ(q.componentTable[2], 1);
    EXPECT_EQ(std::memcmp(q.tables[0].value, image.quantTables[0], 128), 0);
    EXPECT_EQ(std::memcmp(q.tables[1].value, image.quantTables[1], 128), 0);
    EXPECT_FALSE(q.SetQualityValue(90)) << "a record of explicit tables keeps them";
    EXPECT_EQ(q.kind, QELBHJQUALITY::kKindTables);

    struct Refusal {
        const char* what;
        int count;
        int table;  // given to the last component
    } const refusals[] = {
        {"no component", 0, 0},
        {"negative count", -1, 0},
        {"more than four components", 5, 0},
        {"table 4", 3, 4},
        {"negative table", 3, -1},
    };
    for (const Refusal& r : refusals) {
        QELBHJIMAGEINFO bad = ThreeComponentImage();
        bad.componentCount = r.count;
        if (r.count > 0 && r.count <= 4) bad.components[r.count - 1].quantTable = r.table;
        QelBHJpegQuality before;
        ASSERT_TRUE(before.SetQualityValue(70));
        QelBHJpegQuality after = before;
        EXPECT_FALSE(after.SetQuantizetable(bad)) << r.what;
        EXPECT_EQ(std::memcmp(static_cast<QELBHJQUALITY*>(&after), static_cast<QELBHJQUALITY*>(&before),
                              sizeof(QELBHJQUALITY)), 0)
            << r.what << ": the record is unchanged";
    }

    // A fourth table is copied when a component names it.
    QELBHJIMAGEINFO four = ThreeComponentImage();
    four.components[2].quantTable = 3;
    ASSERT_TRUE(q.SetQuantizetable(four));
    EXPECT_EQ(q.tableCount, 4);
    EXPECT_EQ(q.tables[3].value[63], 364);
}

}  // namespace
