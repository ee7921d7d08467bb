// The file read analyser: recording reads into blocks and transitions, the slot replacement,
// merging, the read and pre-read windows with and without history, the narrowing by the largest
// span, the text form, and the shared database.
#include <gtest/gtest.h>

#include <string>

#include "qelz/io/QelZFileReadAnalizer.h"
#include "qelz/io/QelZStorageMemBrowse.h"

namespace {

using A = QelZFileReadAnalizer;

TEST(QelZFileReadAnalizer, RecordingBlocksAndTransitions) {
    A a(65536);
    EXPECT_EQ(a.Log(0, 10), 1) << "not started";
    ASSERT_EQ(a.Start(0), 0);
    EXPECT_EQ(a.Start(0), 1);
    // 10 bytes at 65530 touch blocks 0 and 1.
    ASSERT_EQ(a.Log(65530, 10), 0);
    ASSERT_EQ(a.GetBlockCount(), 2);
    EXPECT_EQ(a.GetBlock(0).m_nFirst, 65530);
    EXPECT_EQ(a.GetBlock(0).m_nLast, 65535);
    EXPECT_EQ(a.GetBlock(1).m_nFirst, 0);
    EXPECT_EQ(a.GetBlock(1).m_nLast, 3);
    EXPECT_EQ(a.GetBlock(0).m_Next[0].m_nBlock, 1);
    EXPECT_EQ(a.GetBlock(0).m_Next[0].m_nCount, 1);
    EXPECT_EQ(a.Log(100, 0), 0) << "an empty read records nothing";
    EXPECT_EQ(a.GetLastBlock(), 1);

    // Blocks 0, 1, 0, 1 and a close.
    A b(65536);
    ASSERT_EQ(b.Start(200000), 0);
    EXPECT_EQ(b.GetBlockCount(), 4);
    for (int64_t pos : {10, 65546, 20, 65556}) ASSERT_EQ(b.Log(pos, 4), 0);
    ASSERT_EQ(b.End(true), 0);
    EXPECT_EQ(b.End(true), 1);
    EXPECT_EQ(b.GetBlock(0).m_Next[0].m_nBlock, 1);
    EXPECT_EQ(b.GetBlock(0).m_Next[0].m_nCount, 2);
    EXPECT_EQ(b.GetBlock(1).m_Next[0].m_nBlock, 0);
    EXPECT_EQ(b.GetBlock(1).m_Next[0].m_nCount, 1);
    EXPECT_EQ(b.GetBlock(1).m_Next[1].m_nBlock, A::kClosed);
    EXPECT_EQ(b.GetBlock(1).m_Next[1].m_nCount, 1);
    EXPECT_EQ(b.GetBlock(1).m_nFirst, 10);
    EXPECT_EQ(b.GetBlock(1).m_nLast, 23);
}

TEST(QelZFileReadAnalizer, FifthNextBlockReplacesTheSmallestCount) {
    A a(1024);
    a.Start(100 * 1024);
    a.UpdateBlock4Next(0, 10, 3);
    a.UpdateBlock4Next(0, 11, 1);
    a.UpdateBlock4Next(0, 12, 1);
    a.UpdateBlock4Next(0, 13, 2);
    a.UpdateBlock4Next(0, 14, 5);
    const A::_BLOCK& b = a.GetBlock(0);
    EXPECT_EQ(b.m_Next[1].m_nBlock, 14);
    EXPECT_EQ(b.m_Next[1].m_nCount, 5);
    EXPECT_EQ(b.m_Next[2].m_nBlock, 12);
    a.UpdateBlock4Next(0, 13, 4);
    EXPECT_EQ(b.m_Next[3].m_nCount, 6);
}

TEST(QelZFileReadAnalizer, Merging) {
    A a(65536), b(65536), other(1024);
    a.Start(0);
    a.Log(100, 50);
    a.End(false);
    b.Start(0);
    b.Log(40, 10);
    b.Log(200000, 10);
    b.End(true);
    EXPECT_EQ(a.Append(&other), -1) << "another block size";
    EXPECT_EQ(a.Append(nullptr), -1);
    ASSERT_EQ(a.Append(&b), 0);
    ASSERT_EQ(a.GetBlockCount(), 4);
    EXPECT_EQ(a.GetBlock(0).m_nFirst, 40);
    EXPECT_EQ(a.GetBlock(0).m_nLast, 149);
    EXPECT_EQ(a.GetBlock(0).m_nMaxSpan, 10);
    EXPECT_EQ(a.GetBlock(0).m_Next[0].m_nBlock, 3);
    EXPECT_FALSE(a.IsRead(1));
    EXPECT_EQ(a.GetBlock(3).m_Next[0].m_nBlock, A::kClosed);
}

TEST(QelZFileReadAnalizer, WindowsWithoutHistory) {
    const A a(65536);
    int64_t rs = 0, rb = 0, ps = 0, pb = 0;
    ASSERT_EQ(a.CalcReadOptimize(100, 10, &rs, &rb, &ps, &pb, 4096, 1048576), 0);
    EXPECT_EQ(rs, 0);
    EXPECT_EQ(rb, 327680);
    EXPECT_EQ(ps, -1);
    EXPECT_EQ(pb, 0);
    ASSERT_EQ(a.CalcReadOptimize(100, 10, &rs, &rb, &ps, &pb, 4096, 65536), 0);
    EXPECT_EQ(rs, 100);
    EXPECT_EQ(rb, 65536);
    EXPECT_EQ(ps, 100 + 65536);
    EXPECT_EQ(pb, 65536);
    // Null outputs are allowed.
    EXPECT_EQ(a.CalcReadOptimize(100, 10, nullptr, nullptr, nullptr, nullptr, 4096, 65536), 0);
}

TEST(QelZFileReadAnalizer, WindowsFollowTheHistory) {
    // A history of reads in block 2 alone, then block 5: the window stays in block 2's range,
    // and block 5 is the pre-read.
    A shared(65536), rec(65536);
    for (int i = 0; i < 3; ++i) {
        rec.Start(10 * 65536);
        rec.Log(2 * 65536 + 1000, 3000);
        rec.Log(5 * 65536 + 50, 100);
        rec.End(true);
        ASSERT_EQ(shared.Append(&rec), 0);
        rec.Reset(65536);
    }
    int64_t rs = 0, rb = 0, ps = 0, pb = 0;
    ASSERT_EQ(shared.CalcReadOptimize(2 * 65536 + 1000, 3000, &rs, &rb, &ps, &pb, 1024, 1 << 20), 0);
    EXPECT_EQ(rs, 2 * 65536 + 1000);
    EXPECT_EQ(rb, 3000);
    EXPECT_EQ(ps, 5 * 65536 + 50);
    EXPECT_EQ(pb, 1024) << "raised to the minimum";

    // The narrowing by the largest span: two files read 200 bytes each at different places of
    // block 0 (range 1000 ... 5199, largest span 200), then block 5. A request inside the range
    // is narrowed to P - 200 ... P + 199.
    A narrow(65536);
    for (int64_t at : {1000, 5000}) {
        A one(65536);
        one.Start(0);
        one.Log(at, 200);
        one.Log(5 * 65536, 1);
        one.End(false);
        ASSERT_EQ(narrow.Append(&one), 0);
    }
    EXPECT_EQ(narrow.GetBlock(0).m_nMaxSpan, 200);
    EXPECT_EQ(narrow.CalcReadOptimizeStartPos(3000, 0.4), 1000);
    EXPECT_EQ(narrow.CalcReadOptimizeEndPos(3049, 0.4), 5199) << "block 0 is followed by block 5, not 1";
    ASSERT_EQ(narrow.CalcReadOptimize(3000, 50, &rs, &rb, nullptr, nullptr, 1, 1 << 20), 0);
    EXPECT_EQ(rs, 2800);
    EXPECT_EQ(rb, 400);
    // A request longer than the span is not narrowed.
    ASSERT_EQ(narrow.CalcReadOptimize(3000, 300, &rs, &rb, nullptr, nullptr, 1, 1 << 20), 0);
    EXPECT_EQ(rs, 1000);
    EXPECT_EQ(rb, 4200);
}

TEST(QelZFileReadAnalizer, TextForm) {
    A a(65536);
    std::string text = "x";
    EXPECT_EQ(a.DumpText(nullptr), -1);
    EXPECT_EQ(a.DumpText(&text), 1);
    EXPECT_TRUE(text.empty());
    a.Start(4 * 65536);
    a.Log(3 * 65536 + 16, 32);
    a.End(true);
    ASSERT_EQ(a.DumpText(&text), 0);
    const std::string want =
        "BlockSize=65536\n"
        "Idx: StartPos- EndPos|  Start-  End| Bytes    Max NXT Reading Block(s).\n"
        "   :    absolute     |   relative  |\n"
        "  0:         -       |       -     |              NXT=   [   ]    [   ]    [   ]    [   ] \n"
        "...\n"
        "  3:0x0030010-003002f|0x00010-0002f|    32      0 NXT=CLS[  1]    [   ]    [   ]    [   ] \n";
    EXPECT_EQ(text, want);

    A b(1024);
    b.Start(0);
    b.Log(0, 2048);
    b.Log(5000, 10);
    b.End(false);
    ASSERT_EQ(b.DumpText(&text), 0);
    EXPECT_NE(text.find("  0:0x0000000-00003ff|0x00000-003ff|  1024      0 NXT=  1(  1)    [   ]"), std::string::npos)
        << text;
    EXPECT_NE(text.find("  1:0x0000400-00007ff|0x00000-003ff|  1024      0 NXT=  4[  1] "), std::string::npos) << text;
    EXPECT_NE(text.find("...\n  4:"), std::string::npos) << text;
}

TEST(QelZFileReadAnalizer, SharedDataBase) {
    uint8_t bytes[16] = {};
    QelZStorageMemBrowse s(bytes, sizeof bytes);
    EXPECT_EQ(A::AttachAnalizer4RAWFile(nullptr, "x", 65536), -1);
    ASSERT_EQ(A::AttachAnalizer4RAWFile(&s, nullptr, 65536), 0);
    QelZObjContainer<A> d1 = A::GetShared(nullptr, 1024), d2 = A::GetShared("Default", 4096);
    EXPECT_EQ(d1.Get(), d2.Get());
    EXPECT_EQ(d1->GetBlockSize(), 65536) << "the first use fixes the block size";

    QelZObjContainer<A> r = A::GetShared("ReadImg-TestReader-TestCamera", 524288);
    A rec(524288);
    rec.Start(0);
    rec.Log(10, 10);
    rec.End(true);
    ASSERT_EQ(r->Append(&rec), 0);
    std::string all;
    EXPECT_EQ(A::WriteAnalizer4RAWFile(nullptr), -1);
    EXPECT_GE(A::WriteAnalizer4RAWFile(&all), 1);
    EXPECT_NE(all.find("CameraName=ReadImg-TestReader-TestCamera\nBlockSize=524288\n"), std::string::npos);
}

}  // namespace
