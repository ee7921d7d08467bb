#include "qelz/tccb/QelZTccbSaveTbl.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "qelz/vm/QelZMemVirtual.h"
#include "qelz/vm/QelZMemVirtualManager.h"
#include "support/TestSupport.h"

namespace {

// Stand-ins for layer image elements: the table only keeps their addresses.
QelZTccbElement* FakeElement(uintptr_t n) { return reinterpret_cast<QelZTccbElement*>(n * 16); }

}  // namespace

TEST(QelZTccbSaveTblTest, EmptyTablesFindNothingAndLeaveOutputs) {
    QelZTccbSaveTbl t;
    int32_t v = 77;
    QelZTccbElement* e = FakeElement(3);
    EXPECT_EQ(t.ScanLocation(1, &v), -1);
    EXPECT_EQ(t.ScanHandle(1, &v), -1);
    EXPECT_EQ(v, 77);
    EXPECT_EQ(t.ModifyHandle(1, 2), -1);
    EXPECT_EQ(t.ScanTccbElement(0, &e), -1);
    EXPECT_EQ(e, FakeElement(3));
    EXPECT_EQ(t.ModifyTccbElement(e, nullptr), -1);
    EXPECT_EQ(t.GetBlockNum(), 0);
    EXPECT_EQ(t.GetBlockCapacity(), 0);
}

TEST(QelZTccbSaveTblTest, BlockEntriesGrowByStepsAndKeepTheirOrder) {
    QelZTccbSaveTbl t;
    for (int32_t i = 0; i < 1024; ++i) ASSERT_EQ(t.SetElement(i, 100000 + 8 * i), 0);
    EXPECT_EQ(t.GetBlockCapacity(), 1024);
    ASSERT_EQ(t.SetElement(5000, 42), 0);
    EXPECT_EQ(t.GetBlockCapacity(), 2048);
    EXPECT_EQ(t.GetBlockNum(), 1025);
    int32_t location = -1, handle = -1;
    EXPECT_EQ(t.ScanLocation(5000, &location), 0);
    EXPECT_EQ(location, 42);
    EXPECT_EQ(t.ScanHandle(100000 + 8 * 1023, &handle), 0);
    EXPECT_EQ(handle, 1023);
    // The entries moved intact when the array grew.
    for (int32_t i = 0; i < 1024; ++i) ASSERT_EQ(t.GetBlocks()[i].location, 100000 + 8 * i);
}

TEST(QelZTccbSaveTblTest, DuplicatesResolveToTheEarliestEntry) {
    QelZTccbSaveTbl t;
    ASSERT_EQ(t.SetElement(7, 10), 0);
    ASSERT_EQ(t.SetElement(8, 20), 0);
    ASSERT_EQ(t.SetElement(7, 30), 0);
    ASSERT_EQ(t.SetElement(9, 20), 0);
    int32_t v = 0;
    EXPECT_EQ(t.ScanLocation(7, &v), 0);
    EXPECT_EQ(v, 10);
    EXPECT_EQ(t.ScanHandle(20, &v), 0);
    EXPECT_EQ(v, 8);
    // Renaming touches the first entry only.
    EXPECT_EQ(t.ModifyHandle(7, 11), 0);
    EXPECT_EQ(t.ScanLocation(7, &v), 0);
    EXPECT_EQ(v, 30);
    EXPECT_EQ(t.ScanLocation(11, &v), 0);
    EXPECT_EQ(v, 10);
}

TEST(QelZTccbSaveTblTest, ElementEntries) {
    QelZTccbSaveTbl t;
    for (uintptr_t i = 1; i <= 129; ++i) ASSERT_EQ(t.SetElement(FakeElement(i), int32_t(i * 100)), 0);
    EXPECT_EQ(t.GetElementCapacity(), 256);
    EXPECT_EQ(t.GetElementNum(), 129);
    ASSERT_EQ(t.SetElement(FakeElement(500), 200), 0);  // a second entry at position 200
    QelZTccbElement* e = nullptr;
    EXPECT_EQ(t.ScanTccbElement(200, &e), 0);
    EXPECT_EQ(e, FakeElement(2));
    EXPECT_EQ(t.ScanTccbElement(12900, &e), 0);
    EXPECT_EQ(e, FakeElement(129));
    EXPECT_EQ(t.ModifyTccbElement(FakeElement(2), FakeElement(900)), 0);
    EXPECT_EQ(t.ScanTccbElement(200, &e), 0);
    EXPECT_EQ(e, FakeElement(900));
    // Block entries are a table of their own.
    EXPECT_EQ(t.GetBlockNum(), 0);
}

// The store renames a merged block in the table, so a later block with the same bytes finds the
// position at which the survivor's bytes were first written.
TEST(QelZTccbSaveTblTest, StoreMergeRenamesTheLoser) {
    morvelin_test::TempDir dir;
    QelZMemVirtualManager mgr;
    ASSERT_EQ(mgr.Init(4096, 8, nullptr), 0);
    const QelZFileSpecify spec(dir.file("s.sec").c_str());
    QelZMemVirtual* s = mgr.Create(8, &spec, nullptr, 0, 0);
    ASSERT_NE(s, nullptr);
    auto newBlock = [&](uint8_t fill) {
        int32_t b = s->Alloc();
        void* p = s->LockForModify(b, 1);
        std::memset(p, fill, 4096);
        EXPECT_EQ(s->UnlockForModify(&b, p, 1), 0);
        return b;
    };
    const int32_t a = newBlock(0x11), other = newBlock(0x22), b = newBlock(0x11);
    ASSERT_EQ(s->Dup(b), b);  // b has more owners: it survives

    QelZTccbSaveTbl t;
    ASSERT_EQ(t.SetElement(other, 100), 0);
    ASSERT_EQ(t.SetElement(a, 200), 0);
    EXPECT_EQ(s->Optimize(a, b, 1, &t), b);
    int32_t location = 0;
    EXPECT_EQ(t.ScanLocation(b, &location), 0);
    EXPECT_EQ(location, 200);
    EXPECT_EQ(t.ScanLocation(a, &location), -1);
    EXPECT_EQ(mgr.End(), 0);
}
