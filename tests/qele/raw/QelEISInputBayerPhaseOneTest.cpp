// The Phase One reader and input on synthetic files: the maker data block's values, the
// recognition flag, rows written by the test-side encoder decoded exactly with the left and
// right black split applied (both byte orders, widths that leave plain 16-bit columns, every
// length code), rectangles on either side of the split, and tables or rows the file cannot give.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qele/raw/PhaseOneTestFile.h"
#include "qele/raw/QelEISInputBayerPhaseOne.h"
#include "qele/raw/RawInputTestSupport.h"
#include "qelz/io/QelZStorageMemBrowse.h"
#include "qelz/makernote/QelZTiffExifPhaseOne.h"

using namespace p1test;

namespace {

std::vector<uint16_t> Crop(const std::vector<uint16_t>& v, int32_t width, const _QELZRECT& r) {
    std::vector<uint16_t> out;
    for (int32_t y = r.top; y < r.bottom; ++y)
        for (int32_t x = r.left; x < r.right; ++x) out.push_back(v[size_t(y) * width + x]);
    return out;
}

}  // namespace

TEST(QelZTiffExifPhaseOne, BlockValuesAndRecognition) {
    for (bool big : {false, true}) {
        PhaseOneLayout s;
        s.big = big;
        const Bytes file = Build(s);
        QelZStorageMemBrowse st(file.data(), uint32_t(file.size()));
        QelZTiffExifPhaseOne r;
        ASSERT_EQ(r.Read(&st), 0);
        EXPECT_EQ(r.GetObjectType(), 122);
        EXPECT_TRUE(r.HasBlock());
        EXPECT_TRUE(r.IsPhaseOne());
        EXPECT_EQ(r.IsBlockBigEndian(), big);
        EXPECT_EQ(r.GetBlockOffset(), 8);
        EXPECT_EQ(r.GetRawImageWidth(), 40);
        EXPECT_EQ(r.GetRawImageHeight(), 12);
        EXPECT_EQ(r.GetBlackValue(), 256);
        EXPECT_EQ(r.GetSplitColumn(), 20);
        _QELZRECT v{};
        ASSERT_EQ(r.GetRawValidImageRect(&v), 0);
        EXPECT_EQ(v.left, 4);
        EXPECT_EQ(v.top, 2);
        EXPECT_EQ(v.right, 36);
        EXPECT_EQ(v.bottom, 10);
        double red = 0, blue = 0;
        ASSERT_EQ(r.GetWhiteBalance(&red, &blue), 0);
        EXPECT_DOUBLE_EQ(red, 1.5);
        EXPECT_DOUBLE_EQ(blue, 2.25);
        EXPECT_GT(r.GetStripOffsetPosition(), 8);
        EXPECT_GT(r.GetBlackRowTablePosition(), r.GetStripOffsetPosition());
        std::unique_ptr<QelZTiffExif> dup(r.Dup());
        ASSERT_NE(dup, nullptr);
        EXPECT_EQ(static_cast<QelZTiffExifPhaseOne&>(*dup).GetSplitColumn(), 20);
    }
    // Another Make: the block is read, the file is not recognised as Phase One's.
    PhaseOneLayout s;
    s.make = "Leaf";
    Bytes file = Build(s);
    QelZStorageMemBrowse st(file.data(), uint32_t(file.size()));
    QelZTiffExifPhaseOne r;
    ASSERT_EQ(r.Read(&st), 0);
    EXPECT_TRUE(r.HasBlock());
    EXPECT_FALSE(r.IsPhaseOne());
    // No block: a plain TIFF, nothing recognised, every getter empty.
    s.make = "Phase One A/S";
    s.block = false;
    file = Build(s);
    QelZStorageMemBrowse plain(file.data(), uint32_t(file.size()));
    ASSERT_EQ(r.Read(&plain), 0);
    EXPECT_FALSE(r.HasBlock());
    EXPECT_FALSE(r.IsPhaseOne());
    EXPECT_EQ(r.GetRawImageWidth(), -1);
    _QELZRECT v{};
    EXPECT_EQ(r.GetRawValidImageRect(&v), -1);
}

TEST(QelEISInputBayerPhaseOne, RowsRoundTripWithTheBlackSplit) {
    struct Case {
        bool big;
        int32_t width, height, split;
    } cases[] = {{false, 40, 12, 20}, {true, 43, 9, 17}, {false, 7, 5, 3}, {true, 64, 30, 64}, {false, 61, 14, 0}};
    EncodeStats stats;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + (c.big ? " MM" : " II"));
        PhaseOneLayout s;
        s.big = c.big;
        s.width = c.width;
        s.height = c.height;
        s.split = c.split;
        s.left = 1, s.top = 1, s.visibleWidth = c.width - 2, s.visibleHeight = c.height - 2;
        auto o = rawtest::Open<QelEISInputBayerPhaseOne>(Build(s, &stats));
        ASSERT_EQ(o->status, 0);
        EXPECT_EQ(o->node->GetPixelMaxValue().r, 16383);
        EXPECT_EQ(o->node->GetImageValidRect().right, c.width - 1);
        const QelERawInfo* raw = o->Raw();
        ASSERT_NE(raw, nullptr);
        EXPECT_DOUBLE_EQ(raw->m_WBCamera.m_dGainR, 1.5);
        EXPECT_TRUE(raw->m_CM[0].m_bValid);
        const std::vector<uint16_t> want = Expected(s);
        int16_t st = -1;
        EXPECT_EQ(rawtest::ReadLines(*o->node, nullptr, &st), want);
        EXPECT_EQ(st, 0);
        // Rectangles: before the split (left black only), across it, after it, in any order.
        const _QELZRECT rects[] = {{0, c.height - 1, std::max(1, std::min(c.split, c.width)), c.height},
                                   {1, 2, c.width, 4}, {c.width - 1, 0, c.width, c.height}};
        for (const _QELZRECT& r : rects) {
            EXPECT_EQ(rawtest::ReadLines(*o->node, &r, &st), Crop(want, c.width, r));
            EXPECT_EQ(st, 0);
        }
    }
    for (int i = 0; i < 10; ++i) EXPECT_GT(stats.uses[i], 0) << "length " << kLength[i] << " never coded";
}

TEST(QelEISInputBayerPhaseOne, ValuesBelowTheBlackAreZero) {
    PhaseOneLayout s;
    s.width = 16;
    s.height = 2;
    s.left = s.top = 0, s.visibleWidth = 16, s.visibleHeight = 2;
    s.values.assign(32, 100);
    s.values[3] = 5000;
    s.leftBlack = {200, 50};
    s.rightBlack = {90, 120};
    s.split = 8;
    auto o = rawtest::Open<QelEISInputBayerPhaseOne>(Build(s));
    ASSERT_EQ(o->status, 0);
    int16_t st = -1;
    const std::vector<uint16_t> got = rawtest::ReadLines(*o->node, nullptr, &st);
    ASSERT_EQ(st, 0);
    EXPECT_EQ(got[0], 0);
    EXPECT_EQ(got[3], 4800);
    EXPECT_EQ(got[8], 10);
    EXPECT_EQ(got[16], 50);
    EXPECT_EQ(got[31], 0);
}

TEST(QelEISInputBayerPhaseOne, TablesAndRowsTheFileCannotGive) {
    const PhaseOneLayout good;
    const Bytes file = Build(good);
    struct Case {
        const char* what;
        PhaseOneLayout s;
    };
    std::vector<Case> cases;
    {
        PhaseOneLayout s;
        s.rowTableAt = int64_t(file.size());
        cases.push_back({"row table at the end", s});
        s = PhaseOneLayout();
        s.blackTableAt = int64_t(file.size()) - 8;
        cases.push_back({"black table cut", s});
        s = PhaseOneLayout();
        s.rowOffsets.assign(size_t(s.height), 0);
        s.rowOffsets[5] = 0x7FFFFF00u;
        cases.push_back({"row outside the file", s});
    }
    for (const Case& c : cases) {
        auto o = rawtest::Open<QelEISInputBayerPhaseOne>(Build(c.s));
        ASSERT_EQ(o->status, 0) << c.what;
        int16_t st = 0;
        rawtest::ReadLines(*o->node, nullptr, &st);
        EXPECT_NE(st, 0) << c.what;
    }
    // A row whose bits run out (it starts at the file's last four bytes) fails; the rows before
    // it are whole.
    {
        PhaseOneLayout s;
        QelZTiffExifPhaseOne r;
        QelZStorageMemBrowse st(file.data(), uint32_t(file.size()));
        ASSERT_EQ(r.Read(&st), 0);
        const uint32_t rawAt = uint32_t(r.GetRawImageOffset());
        // The true offsets, with the last row moved to the end of the file.
        for (int32_t k = 0; k < s.height; ++k) {
            const uint8_t* p = file.data() + r.GetStripOffsetPosition() + 4 * k;
            s.rowOffsets.push_back(uint32_t(p[0] | p[1] << 8 | p[2] << 16 | p[3] << 24));
        }
        s.rowOffsets.back() = uint32_t(file.size()) - 4 - rawAt;
        auto o = rawtest::Open<QelEISInputBayerPhaseOne>(Build(s));
        ASSERT_EQ(o->status, 0);
        int16_t status = 0;
        const std::vector<uint16_t> got = rawtest::ReadLines(*o->node, nullptr, &status);
        EXPECT_EQ(status, -6);
        const std::vector<uint16_t> want = Expected(s);
        EXPECT_EQ(got, std::vector<uint16_t>(want.begin(), want.end() - s.width));
    }
    // Opens that fail: no valid rectangle, a model of another reader, a Bayer-only request.
    PhaseOneLayout bad;
    bad.visibleWidth = 100;
    EXPECT_EQ(rawtest::Open<QelEISInputBayerPhaseOne>(Build(bad))->status, -1);
    bad = PhaseOneLayout();
    bad.block = false;
    EXPECT_EQ(rawtest::Open<QelEISInputBayerPhaseOne>(Build(bad))->status, -1);
    EXPECT_EQ(rawtest::Open<QelEISInputBayerPhaseOne>(file, 48)->status, -1);
    // Closing and opening another file reads that file's tables.
    auto o = rawtest::Open<QelEISInputBayerPhaseOne>(file);
    ASSERT_EQ(o->status, 0);
    int16_t st = -1;
    rawtest::ReadLines(*o->node, nullptr, &st);
    EXPECT_EQ(o->node->Close(), 0);
    PhaseOneLayout other;
    other.values.assign(size_t(other.width) * other.height, 3000);
    const Bytes second = Build(other);
    QelZStorageMemBrowse s2(second.data(), uint32_t(second.size()));
    ASSERT_EQ(o->node->Open(&s2, -2), 0);
    EXPECT_EQ(rawtest::ReadLines(*o->node, nullptr, &st), Expected(other));
    EXPECT_EQ(st, 0);
}

TEST(QelEISInputBayerPhaseOne, ReadBits) {
    const Bytes words = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};
    QelZStorageMemBrowse s(words.data(), uint32_t(words.size()));
    QelEISInputBayerPhaseOne node;  // little-endian until opened
    EXPECT_EQ(node.ReadBits(0, &s), 0);
    EXPECT_EQ(node.ReadBits(4, nullptr), -1);
    EXPECT_EQ(node.ReadBits(8, &s), 0x78);
    EXPECT_EQ(node.ReadBits(24, &s), 0x563412);
    EXPECT_EQ(node.ReadBits(4, &s), 0xF);
    EXPECT_EQ(node.ReadBits(28, &s), 0x0DEBC9A);
    EXPECT_EQ(node.ReadBits(1, &s), -1);  // no more words
}
