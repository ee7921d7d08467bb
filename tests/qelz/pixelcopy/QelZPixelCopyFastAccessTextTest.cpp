// The text form of fast-access tables: the writer's lines, the reader's line ends, malformed
// lines, texts that end early or cross the reader's window, and round trips of random tables.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>

#include "qelz/io/QelZStorageMemory.h"
#include "qelz/io/QelZStorageMemoryWrite.h"
#include "qelz/pixelcopy/QelZPixelCopyFastAccess.h"
#include "qelz/runtime/QelZProgress.h"

#include "PixelCopyTestSupport.h"

using namespace pixelcopytest;

namespace {

std::string ExportText(const Table& t, int16_t* status = nullptr) {
    QelZStorageMemoryWrite out;
    const int16_t st = t.Export(&out, static_cast<QelZProgress*>(nullptr));
    if (status) *status = st;
    return std::string(reinterpret_cast<const char*>(out.GetPointer()), size_t(out.GetLength()));
}

struct Parsed {
    int16_t status;
    uint8_t valid;
    uint8_t delta;
    QelZPixelCopyElmList list;
};

std::unique_ptr<Parsed> Parse(const std::string& text) {
    auto p = std::make_unique<Parsed>();
    QelZStorageMemory in(const_cast<char*>(text.data()), int32_t(text.size()));
    p->status = Table::Import(&in, p->list, p->valid, p->delta);
    return p;
}

std::unique_ptr<Table> FromList(std::initializer_list<QelZPixelCopyElm> elements, uint8_t delta = 0) {
    QelZPixelCopyElmList list;
    for (const auto& e : elements) list.InsBottom(e);
    auto t = std::make_unique<Table>();
    EXPECT_EQ(t->Import(list, 1, nullptr, delta), 0);
    return t;
}

}  // namespace

TEST(PixelCopyText, WriterExamples) {
    auto one = FromList({Elm(100, 200, {{10, 20, 4096}})});
    EXPECT_EQ(ExportText(*one), "1\n1\n0100,0200,01 0010,0020,4096\n");
    auto mixed = FromList({Elm(1, 2, {{3, 4, 5}, {6, 7, 8}}), Elm(3, 2, {{12345, 9, 10}}), Elm(100, 0)});
    EXPECT_EQ(ExportText(*mixed), "2\n2\n0001,0002,02 0003,0004,0005 0006,0007,0008\n0003,0002,01 12345,0009,0010\n1,2,0\n");

    // A delta that only removes the block at column 3, row 2.
    auto base = FromList({Elm(3 * 48, 2 * 85, {{1, 1, 1}})});
    // The new state (an empty whole table) has no block there.
    Table nothing;
    std::unique_ptr<Table> removal(nothing.CreateDeltaFastAccess(base.get()));
    ASSERT_NE(removal, nullptr);
    EXPECT_EQ(ExportText(*removal), "1,1\n1,3,2\n");

    Table emptyDelta;
    emptyDelta.m_bDelta = 1;
    EXPECT_EQ(ExportText(emptyDelta), "0,1\n");
    int16_t st = 0;
    Table emptyWhole;
    EXPECT_EQ(ExportText(emptyWhole, &st), "");
    EXPECT_EQ(st, -1);
    EXPECT_EQ(emptyWhole.Export(static_cast<QelZStorage*>(nullptr), static_cast<QelZProgress*>(nullptr)), -1);
}

TEST(PixelCopyText, ReaderLineEndsAndExamples) {
    for (const char* text : {"1\n1\n0100,0200,01 0010,0020,4096\n", "1\r\n1\r\n0100,0200,01 0010,0020,4096\r\n",
                             "1\r1\r0100,0200,01 0010,0020,4096\r", "1\n\n\n1\n0100,0200,01 0010,0020,4096\n\x1a"}) {
        auto p = Parse(text);
        EXPECT_EQ(p->status, 0);
        EXPECT_EQ(p->valid, 1);
        ASSERT_EQ(p->list.GetNum(), 1);
        const QelZPixelCopyElm* e = p->list.Get(0);
        EXPECT_EQ(e->x, 100);
        EXPECT_EQ(e->y, 200);
        Source s;
        ASSERT_TRUE(e->sources.GetAt(0, &s));
        EXPECT_EQ(s.x, 10);
        EXPECT_EQ(s.y, 20);
        EXPECT_EQ(s.weight, 4096);
    }
    auto removal = Parse("1,1\n1,3,2\n");
    EXPECT_EQ(removal->status, 0);
    EXPECT_EQ(removal->delta, 1);
    ASSERT_EQ(removal->list.GetNum(), 1);
    EXPECT_EQ(removal->list.Get(0)->x, 144);
    EXPECT_EQ(removal->list.Get(0)->y, 170);
    EXPECT_EQ(removal->list.Get(0)->GetSrcCount(), 0);

    // A text that stops early is read without error.
    auto early = Parse("1\n3\n0001,0001,01 0001,0001,0001\n0002,0001,01 0001,0001,0001\n");
    EXPECT_EQ(early->status, 0);
    EXPECT_EQ(early->valid, 1);
    EXPECT_EQ(early->list.GetNum(), 2);
}

TEST(PixelCopyText, MalformedTexts) {
    const char* cases[] = {
        "1\n1\n0010,0020,02 0001,0002,0003\n",   // two sources announced, one given
        "2\n1,0,0\n1,1,0\n1,2,0\n",              // a third block where two were announced
        "1,2,3\n",                               // a header of three numbers
        "1\n1,2\n",                              // a block line of two numbers
        "1\n1\n0001,0001\n",                     // an element line of two numbers
        "1\n1\n0001,0001,01 0001,0001,0001",     // a last line without a line end
        "1\n1\n99999999999,0,00\n",              // a number beyond 32 bits
        "1\n1\n40000,0,00\n",                    // a coordinate beyond 32767
        "1\n1\n0001,0001,01 0001,0001,40000\n",  // a weight beyond 16 bits
        "1\n1\n00#1,0001,00\n",                  // a non-digit byte making a coordinate negative
        "1\n1,683,0\n",                          // an empty block outside the coordinate range
        "0\n1,0,0\n",                            // a block beyond the announced count
    };
    for (const char* text : cases) {
        auto p = Parse(text);
        EXPECT_EQ(p->status, -1) << text;
        EXPECT_EQ(p->valid, 0) << text;
    }
    // The table stays as it was when its text fails.
    auto t = FromList({Elm(5, 5, {{1, 1, 1}})});
    const QelZCacheManKey key = t->m_Key;
    std::string bad = "1\n1\n0010,0020,02 0001,0002,0003\n";
    QelZStorageMemory in(bad.data(), int32_t(bad.size()));
    EXPECT_EQ(t->Import(&in, 1, nullptr), -1);
    EXPECT_EQ(t->m_Key, key);
    EXPECT_EQ(t->Import(static_cast<QelZStorage*>(nullptr), 1, nullptr), -1);
}

TEST(PixelCopyText, TextsAcrossTheWindow) {
    // Exactly 1024 bytes, and 1024 + 300: every line is read, also those left in the window when
    // the storage has nothing more to give.
    for (size_t target : {size_t(1024), size_t(1324)}) {
        const std::string line = "0001,0000,01 0001,0002,0003\n";  // 28 bytes
        const int32_t n = int32_t((target - 16) / line.size());
        std::string text = "1\n" + std::to_string(n) + "\n";
        for (int32_t i = 0; i + 1 < n; ++i) text += line;
        // The last line's x takes leading zeros so that the text ends exactly at the target.
        const size_t rest = target - text.size();
        std::string last = ",0000,01 0001,0002,0003\n";
        last = std::string(rest - last.size() - 1, '0') + "7" + last;
        text += last;
        ASSERT_EQ(text.size(), target);
        auto p = Parse(text);
        EXPECT_EQ(p->status, 0);
        ASSERT_EQ(p->list.GetNum(), n) << target;
        EXPECT_EQ(p->list.Get(n - 1)->x, 7);
    }
    // A line longer than half the window (40 sources) is read whole.
    std::string longLine = "1\n1\n0001,0001,40";
    for (int i = 0; i < 40; ++i) longLine += " 0001,0002,0003";
    longLine += "\n";
    auto p = Parse(longLine);
    EXPECT_EQ(p->status, 0);
    ASSERT_EQ(p->list.GetNum(), 1);
    EXPECT_EQ(p->list.Get(0)->GetSrcCount(), 40);
}

TEST(PixelCopyText, RoundTripOfRandomTables) {
    std::mt19937 rng(1997);
    for (int32_t count : {1, 2, 100, 5000, 100000}) {
        for (uint8_t delta : {uint8_t(0), uint8_t(1)}) {
            QelZPixelCopyElmList list;
            RandomList(list, rng, count);
            if (count > 2) list.InsBottom(Elm(11999, 8999));  // an empty last block
            Table t;
            ASSERT_EQ(t.Import(list, 1, nullptr, delta), 0);
            const std::string text = ExportText(t);
            QelZStorageMemory in(const_cast<char*>(text.data()), int32_t(text.size()));
            Table back;
            ASSERT_EQ(back.Import(&in, 1, nullptr), 0);
            EXPECT_TRUE(SameTable(t, back)) << count;
            if (count <= 5000)
                WriteCorpus("PixelCopyText", "roundtrip_" + std::to_string(count) + "_" + std::to_string(delta),
                            text.data(), text.size());
        }
    }
}

TEST(PixelCopyText, RemovalMarkersReadBackAsEmptyBlocksWithTheSameKey) {
    auto base = FromList({Elm(48, 0, {{1, 1, 1}}), Elm(200, 0, {{1, 1, 1}})});
    auto now = FromList({Elm(200, 0, {{1, 1, 2}})});
    std::unique_ptr<Table> delta(now->CreateDeltaFastAccess(base.get()));
    ASSERT_NE(delta, nullptr);
    const std::string text = ExportText(*delta);
    QelZStorageMemory in(const_cast<char*>(text.data()), int32_t(text.size()));
    Table back;
    ASSERT_EQ(back.Import(&in, 1, nullptr), 0);
    EXPECT_EQ(back.Compare(*delta), 0);
    EXPECT_EQ(back.m_nElementCount, delta->m_nElementCount - 1);  // the marker counts 0 now

    // Applied to the base, the text's delta removes the block like the delta it came from.
    std::unique_ptr<Table> a(base->CreateAnotherInstance()), b(base->CreateAnotherInstance());
    ASSERT_EQ(a->Update(delta.get()), 0);
    ASSERT_EQ(b->Update(&back), 0);
    EXPECT_TRUE(SameTable(*a, *b));
    EXPECT_EQ(a->Compare(*now), 0);
}
