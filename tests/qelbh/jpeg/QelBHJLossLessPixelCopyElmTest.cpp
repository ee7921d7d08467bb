// The pixel-copy element block of the lossless codec: tables and element lists written and read
// back, and damaged or foreign streams refused without touching the target.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "qelbh/jpeg/QelBHJLossLessDecoder.h"
#include "qelbh/jpeg/QelBHJLossLessEncoder.h"
#include "qelz/io/QelZStorageMemory.h"
#include "qelz/io/QelZStorageMemoryWrite.h"

#include "qelz/pixelcopy/PixelCopyTestSupport.h"

using namespace pixelcopytest;

namespace {

std::vector<uint8_t> WriteTable(const Table& t) {
    QelZStorageMemoryWrite out;
    EXPECT_TRUE(QelBHJLossLessEncoder::WritePixelCopyElm(t, &out));
    return std::vector<uint8_t>(out.GetPointer(), out.GetPointer() + out.GetLength());
}

std::vector<uint8_t> WriteList(const QelZPixelCopyElmList& list) {
    QelZStorageMemoryWrite out;
    EXPECT_TRUE(QelBHJLossLessEncoder::WritePixelCopyElm(list, &out));
    return std::vector<uint8_t>(out.GetPointer(), out.GetPointer() + out.GetLength());
}

bool ReadTable(std::vector<uint8_t> bytes, Table* t) {
    QelZStorageMemory in(bytes.data(), int32_t(bytes.size()));
    QelBHJLossLessDecoder dec;
    return dec.ReadPixelCopyElm(&in, t);
}

bool ReadList(std::vector<uint8_t> bytes, QelZPixelCopyElmList* list) {
    QelZStorageMemory in(bytes.data(), int32_t(bytes.size()));
    QelBHJLossLessDecoder dec;
    return dec.ReadPixelCopyElm(&in, list);
}

void ExpectSameElements(const QelZPixelCopyElmList& a, const QelZPixelCopyElmList& b) {
    ASSERT_EQ(a.GetNum(), b.GetNum());
    for (int32_t i = 0; i < a.GetNum(); ++i) {
        const QelZPixelCopyElm *x = a.Get(i), *y = b.Get(i);
        ASSERT_EQ(x->x, y->x) << i;
        ASSERT_EQ(x->y, y->y) << i;
        ASSERT_EQ(x->GetSrcCount(), y->GetSrcCount()) << i;
        for (int32_t k = 0; k < x->GetSrcCount(); ++k) {
            Source s, t;
            x->sources.GetAt(k, &s);
            y->sources.GetAt(k, &t);
            ASSERT_EQ(s.x, t.x);
            ASSERT_EQ(s.y, t.y);
            ASSERT_EQ(s.weight, t.weight);
        }
    }
}

}  // namespace

TEST(PixelCopyElmBlock, TablesRoundTrip) {
    std::mt19937 rng(9);
    for (int32_t count : {0, 1, 2, 100, 5000, 100000}) {
        for (uint8_t delta : {uint8_t(0), uint8_t(1)}) {
            QelZPixelCopyElmList list;
            RandomList(list, rng, count);
            if (count > 1) list.InsBottom(Elm(11999, 8999));  // an empty last block
            Table t;
            ASSERT_EQ(t.Import(list, 1, nullptr, delta), 0);
            const std::vector<uint8_t> bytes = WriteTable(t);
            ASSERT_GE(bytes.size(), 4u);
            EXPECT_EQ(bytes[0], 0xFF);
            EXPECT_EQ(bytes[1], 0xD8);
            EXPECT_EQ(std::string(bytes.begin() + 6, bytes.begin() + 22), "QEL PixelCopyElm");
            Table back;
            back.m_UpdateRect = QelZRect(1, 1, 2, 2);
            ASSERT_TRUE(ReadTable(bytes, &back)) << count;
            EXPECT_TRUE(SameTable(t, back)) << count;
            EXPECT_EQ(back.m_UpdateRect.right, 0);
            if (count <= 5000)
                WriteCorpus("PixelCopyElmBlock", "table_" + std::to_string(count) + "_" + std::to_string(delta),
                            bytes.data(), bytes.size());
        }
    }
}

TEST(PixelCopyElmBlock, DeltaWithRemovalMarkersRoundTrips) {
    std::mt19937 rng(77);
    std::unique_ptr<Table> a(RandomTable(rng, 3000, 3000, 2000)), b(RandomTable(rng, 200, 3000, 2000));
    std::unique_ptr<Table> delta(b->CreateDeltaFastAccess(a.get()));
    ASSERT_NE(delta, nullptr);
    Table back;
    ASSERT_TRUE(ReadTable(WriteTable(*delta), &back));
    EXPECT_TRUE(SameTable(*delta, back));
    std::unique_ptr<Table> updated(a->CreateAnotherInstance());
    ASSERT_EQ(updated->Update(&back), 0);
    EXPECT_EQ(updated->Compare(*b), 0);
}

TEST(PixelCopyElmBlock, ListsRoundTrip) {
    std::mt19937 rng(5);
    QelZPixelCopyElmList list;
    RandomList(list, rng, 20000, 12000, 9000, 8);
    list.InsBottom(Elm(12000, 9000));  // without sources, also kept
    const std::vector<uint8_t> bytes = WriteList(list);
    QelZPixelCopyElmList back;
    back.InsBottom(Elm(1, 1));  // read elements are appended
    ASSERT_TRUE(ReadList(bytes, &back));
    ASSERT_EQ(back.GetNum(), list.GetNum() + 1);
    back.DelTop();
    ExpectSameElements(list, back);
    WriteCorpus("PixelCopyElmBlock", "list_20000", bytes.data(), bytes.size());

    // A list block read into a table equals the table imported from the list.
    Table fromList, fromBlock;
    ASSERT_EQ(fromList.Import(list, 1, nullptr, 0), 0);
    ASSERT_TRUE(ReadTable(bytes, &fromBlock));
    EXPECT_TRUE(SameTable(fromList, fromBlock));

    // A table block read into a list gives its records, and its empty blocks as elements at the
    // block's corner.
    QelZPixelCopyElmList small;
    small.InsBottom(Elm(5, 6, {{1, 2, 3}}));
    small.InsBottom(Elm(100, 0));
    Table t;
    ASSERT_EQ(t.Import(small, 1, nullptr, 0), 0);
    QelZPixelCopyElmList records;
    ASSERT_TRUE(ReadList(WriteTable(t), &records));
    QelZPixelCopyElmList expected;
    expected.InsBottom(Elm(5, 6, {{1, 2, 3}}));
    expected.InsBottom(Elm(96, 0));
    ExpectSameElements(expected, records);

    // Elements whose values do not fit the block's 16-bit fields are refused.
    QelZPixelCopyElmList wide;
    wide.InsBottom(Elm(40000, 0, {{1, 1, 1}}));
    QelZStorageMemoryWrite out;
    EXPECT_FALSE(QelBHJLossLessEncoder::WritePixelCopyElm(wide, &out));
    EXPECT_FALSE(QelBHJLossLessEncoder::WritePixelCopyElm(list, nullptr));
}

TEST(PixelCopyElmBlock, DamagedAndForeignStreamsLeaveTheTargetUnchanged) {
    std::mt19937 rng(123);
    std::unique_ptr<Table> source(RandomTable(rng, 400, 2000, 2000));
    const std::vector<uint8_t> good = WriteTable(*source);
    std::unique_ptr<Table> keep(RandomTable(rng, 10));

    auto expectRefused = [&](const std::vector<uint8_t>& bytes, const std::string& what) {
        Table target;
        ASSERT_EQ(target.Set(*keep, 1, nullptr, 1), 0);
        QelZPixelCopyElmList list;
        list.InsBottom(Elm(1, 1));
        if (!ReadTable(bytes, &target)) {
            EXPECT_TRUE(SameTable(target, *keep)) << what;
        }
        if (!ReadList(bytes, &list)) {
            EXPECT_EQ(list.GetNum(), 1) << what;
        }
    };
    // Every truncation is refused.
    for (size_t n = 0; n < good.size(); n += std::max<size_t>(1, good.size() / 300)) {
        Table target;
        EXPECT_FALSE(ReadTable(std::vector<uint8_t>(good.begin(), good.begin() + long(n)), &target)) << n;
        expectRefused(std::vector<uint8_t>(good.begin(), good.begin() + long(n)), "truncated");
    }
    // Header fields changed one at a time are refused (the counts no longer agree); only the
    // delta flag (offset 24) may take either value.
    for (size_t offset = 22; offset < 62; ++offset) {
        if (offset == 24) continue;
        std::vector<uint8_t> bad = good;
        bad[offset] ^= 0x01;
        Table target;
        EXPECT_FALSE(ReadTable(bad, &target)) << offset;
    }
    // Random damage never crashes and never leaves a partial result.
    for (int i = 0; i < 300; ++i) {
        std::vector<uint8_t> bad = good;
        std::uniform_int_distribution<size_t> at(62, bad.size() - 1);
        bad[at(rng)] = uint8_t(rng());
        expectRefused(bad, "damaged");
    }
    // A plain lossless JPEG is not a pixel-copy block.
    QelZPixelCopyElmList list;
    Table target;
    std::vector<uint8_t> foreign = good;
    foreign[6] = 'X';
    EXPECT_FALSE(ReadTable(foreign, &target));
    EXPECT_FALSE(ReadList(foreign, &list));
    QelBHJLossLessDecoder dec;
    EXPECT_FALSE(dec.ReadPixelCopyElm(nullptr, &target));
}
