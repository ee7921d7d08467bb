#include "qelz/vm/QelZMemVirtual.h"
#include "qelz/vm/QelZMemVirtualHandleMap.h"
#include "qelz/vm/QelZMemVirtualManager.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "qelz/runtime/QelZGlobalFlags.h"
#include "qelz/runtime/QelZMem.h"
#include "qelz/runtime/QelZMemAlloc.h"
#include "support/TestSupport.h"
#include "VMTestSupport.h"

namespace {

using Handle = QelZMemVirtualHandle;
using vmtest::Fill;
using vmtest::Holds;

constexpr uint32_t kBlock = 4096;

bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

int64_t FileLength(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? int64_t(st.st_size) : -1;
}

std::string ReadAt(const std::string& path, int64_t offset, size_t n) {
    const std::string all = morvelin_test::ReadWholeFile(path);
    if (offset < 0 || size_t(offset) + n > all.size()) return std::string();
    return all.substr(size_t(offset), n);
}

void WriteWholeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

class BlockStore : public ::testing::Test {
protected:
    void Start(uint32_t poolBlocks, QelZMemAlloc* alloc = nullptr) {
        ASSERT_EQ(mgr.Init(kBlock, poolBlocks, alloc), 0);
    }
    QelZFileSpecify Spec(const std::string& name = "store") const {
        return QelZFileSpecify(dir.file(name + ".sec").c_str());
    }
    std::string DataPath(const std::string& name = "store") const { return dir.file(name + ".vm0"); }
    std::string StatePath(const std::string& name = "store") const { return dir.file(name + ".vm1"); }

    QelZMemVirtual* NewStore(uint32_t blocks, QelZMemVirtualFileIO* io = nullptr, int32_t growth = 0,
                             int32_t maximum = 0, const std::string& name = "store") {
        const QelZFileSpecify spec = Spec(name);
        return mgr.Create(blocks, &spec, io, growth, maximum);
    }
    // Allocates a number and gives it contents: the block is dirty at the head of the list.
    static int32_t NewDirty(QelZMemVirtual* s, uint32_t seed) {
        int32_t b = s->Alloc();
        if (b < 0) return b;
        void* p = s->LockForModify(b, 1);
        if (!p) return -1;
        Fill(p, kBlock, seed);
        if (s->UnlockForModify(&b, p, 1) != 0) return -1;
        return b;
    }
    // Whether block b of the data file holds seed's pattern.
    bool FileHolds(int32_t b, uint32_t seed, const std::string& name = "store") const {
        const std::string bytes = ReadAt(DataPath(name), int64_t(b) * kBlock, kBlock);
        return bytes.size() == kBlock && Holds(bytes.data(), kBlock, seed);
    }
    static bool Resident(QelZMemVirtual* s, int32_t b) { return s->GetHandle(b)->GetAddress() != nullptr; }
    static uint8_t State(QelZMemVirtual* s, int32_t b) { return s->GetHandle(b)->GetState(); }

    morvelin_test::TempDir dir;
    QelZMemVirtualManager mgr;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Manager and store life

TEST_F(BlockStore, ManagerLifecycle) {
    const QelZFileSpecify spec = Spec();
    EXPECT_EQ(mgr.Create(1, &spec, nullptr, 0, 0), nullptr);
    EXPECT_EQ(mgr.ModifyRealMem(4), kQelZVMErrNotInit);
    EXPECT_EQ(mgr.End(), kQelZVMErrNotInit);
    EXPECT_EQ(mgr.AllocRealMem(1), nullptr);

    Start(4);
    EXPECT_EQ(mgr.Init(kBlock, 4, nullptr), kQelZVMErrAlreadyInit);
    EXPECT_EQ(mgr.GetBlockSize(), kBlock);
    void* p = mgr.AllocRealMem(0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % kBlock, 0u);  // aligned to the block size
    mgr.FreeRealMem(p);
    EXPECT_EQ(mgr.GetPoolUseNum(), 0);

    QelZMemVirtual* kept = NewStore(2, nullptr, 0, 0, "kept");
    QelZMemVirtual* gone = NewStore(2, nullptr, 0, 0, "gone");
    QelZMemVirtual* left = NewStore(2, nullptr, 0, 0, "left");
    ASSERT_TRUE(kept && gone && left);
    EXPECT_EQ(mgr.GetStoreNum(), 3);
    // A store with the same files cannot be made twice.
    EXPECT_EQ(NewStore(2, nullptr, 0, 0, "kept"), nullptr);
    EXPECT_TRUE(Exists(DataPath("kept")));
    // Nor one in a folder that does not exist.
    const QelZFileSpecify nowhere(dir.file("missing/store.sec").c_str());
    QelZMemVirtual direct(&mgr);
    EXPECT_LT(direct.Create(2, &nowhere, nullptr, 0, 0), 0);
    EXPECT_FALSE(direct.IsLive());
    EXPECT_EQ(direct.Create(2, nullptr, nullptr, 0, 0), kQelZVMErrGeneral);

    QelZMemVirtual foreign(&mgr);
    EXPECT_EQ(mgr.Close(&foreign), kQelZVMErrNotMember);
    EXPECT_EQ(mgr.Close(kept), 0);
    EXPECT_TRUE(Exists(DataPath("kept")));
    EXPECT_TRUE(Exists(StatePath("kept")));
    EXPECT_EQ(mgr.Dispose(gone), 0);
    EXPECT_FALSE(Exists(DataPath("gone")));
    EXPECT_EQ(mgr.GetStoreNum(), 1);
    // End disposes what is left.
    EXPECT_EQ(mgr.End(), 0);
    EXPECT_FALSE(Exists(DataPath("left")));
    EXPECT_EQ(mgr.End(), kQelZVMErrNotInit);
}

TEST_F(BlockStore, AllocGrowsTheDataFileUpToTheMaximum) {
    Start(4);
    QelZMemVirtual* s = NewStore(0, nullptr, 1, 3);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(FileLength(DataPath()), 0);
    EXPECT_EQ(s->Alloc(), 0);
    EXPECT_EQ(FileLength(DataPath()), int64_t(kBlock));
    EXPECT_EQ(s->Alloc(), 1);
    EXPECT_EQ(s->Alloc(), 2);
    EXPECT_EQ(s->GetBlockNum(), 3);
    EXPECT_EQ(s->Alloc(), kQelZVMErrFull);  // the maximum is reached
    EXPECT_EQ(s->GetAllocNum(), 3);
    // A freed number is found again from the hint.
    EXPECT_EQ(s->Free(1), 0);
    EXPECT_EQ(s->Alloc(), 1);

    QelZMemVirtual* fixed = NewStore(2, nullptr, 0, 10, "fixed");
    ASSERT_NE(fixed, nullptr);
    EXPECT_EQ(fixed->Alloc(), 0);
    EXPECT_EQ(fixed->Alloc(), 1);
    EXPECT_EQ(fixed->Alloc(), kQelZVMErrFull);  // no growth step
}

namespace {
int g_handlerCalls = 0;
int16_t RetryOnceThenGiveUp() { return ++g_handlerCalls == 1 ? 0 : -5; }
int16_t AnswerPositive() { return 3; }
}  // namespace

TEST_F(BlockStore, ExpansionFailureHandlerRetriesOrEnds) {
    Start(4);
    vmtest::FailingIO io;
    QelZMemVirtual* s = NewStore(1, &io, 2, 8);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->Alloc(), 0);
    io.failExpand = true;
    io.expands = 0;
    EXPECT_EQ(s->Alloc(), kQelZVMErrFull);  // no handler
    EXPECT_EQ(io.expands.load(), 1);

    g_handlerCalls = 0;
    io.expands = 0;
    s->SetExpandFailureHandler(RetryOnceThenGiveUp);
    EXPECT_EQ(s->Alloc(), -5);
    EXPECT_EQ(io.expands.load(), 2);
    EXPECT_EQ(g_handlerCalls, 2);
    EXPECT_EQ(s->GetBlockNum(), 1);
    EXPECT_EQ(FileLength(DataPath()), int64_t(kBlock));

    // A positive answer is not taken for a block number.
    s->SetExpandFailureHandler(AnswerPositive);
    EXPECT_EQ(s->Alloc(), kQelZVMErrFull);

    io.failExpand = false;
    EXPECT_EQ(s->Alloc(), 1);
    EXPECT_EQ(s->GetBlockNum(), 3);
    EXPECT_EQ(mgr.Dispose(s), 0);
}

TEST_F(BlockStore, ReferenceCountsAndLockKinds) {
    Start(4);
    QelZMemVirtual* s = NewStore(4);
    ASSERT_NE(s, nullptr);
    const int32_t b = NewDirty(s, 1);
    ASSERT_EQ(b, 0);
    EXPECT_EQ(s->Dup(b), b);
    EXPECT_EQ(s->GetHandle(b)->GetRefCount(), 2);
    EXPECT_EQ(s->Dup(3), kQelZVMErrBadHandle);   // free
    EXPECT_EQ(s->Dup(4), kQelZVMErrBadHandle);   // beyond the count
    EXPECT_EQ(s->Dup(-1), kQelZVMErrBadHandle);
    EXPECT_EQ(s->Free(3), kQelZVMErrBadHandle);

    ASSERT_NE(s->LockForReference(b), nullptr);
    ASSERT_NE(s->LockForReference(b), nullptr);
    EXPECT_EQ(s->UnlockForReference(b), 0);
    EXPECT_EQ(s->GetHandle(b)->GetLockKind(), Handle::LOCK_REFERENCE);
    EXPECT_EQ(s->UnlockForReference(b), 0);
    EXPECT_EQ(s->GetHandle(b)->GetLockKind(), Handle::LOCK_NONE);
    EXPECT_EQ(s->UnlockForReference(b), kQelZVMErrBadHandle);
    EXPECT_EQ(s->LockForReference(3), nullptr);

    // A reference lock does not allow a modification unlock.
    ASSERT_NE(s->LockForReference(b), nullptr);
    int32_t nb = b;
    EXPECT_EQ(s->UnlockForModify(&nb, s->GetHandle(b)->GetAddress(), 1), kQelZVMErrBadHandle);
    EXPECT_EQ(s->ReadBlock(b), kQelZVMErrLocked);
    EXPECT_EQ(s->WriteBlock(b), kQelZVMErrLocked);
    EXPECT_EQ(s->UnlockForReference(b), 0);

    EXPECT_EQ(s->WriteBlock(b), 0);
    EXPECT_EQ(s->WriteBlock(b), kQelZVMErrNotDirty);
    EXPECT_EQ(s->ReadBlock(b), 0);
    EXPECT_TRUE(Holds(s->GetHandle(b)->GetAddress(), kBlock, 1));

    // The last owner releases the pool block.
    EXPECT_EQ(mgr.GetPoolUseNum(), 1);
    EXPECT_EQ(s->Free(b), 0);
    EXPECT_TRUE(Resident(s, b));
    EXPECT_EQ(s->Free(b), 0);
    EXPECT_FALSE(Resident(s, b));
    EXPECT_EQ(s->GetHandle(b)->GetRefCount(), 0);
    EXPECT_EQ(mgr.GetPoolUseNum(), 0);
    EXPECT_EQ(s->GetAllocNum(), 0);
    EXPECT_EQ(s->ReadBlock(b), kQelZVMErrBadHandle);
}

TEST_F(BlockStore, NeverWrittenBlocksReadAsZeros) {
    Start(2);
    QelZMemVirtual* s = NewStore(4);
    ASSERT_NE(s, nullptr);
    // The pool block last held other contents.
    const int32_t a = NewDirty(s, 9);
    ASSERT_EQ(s->Free(a), 0);
    const int32_t b = s->Alloc();
    void* p = s->LockForReference(b);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(vmtest::IsZero(p, kBlock));
    EXPECT_EQ(State(s, b), Handle::STATE_EMPTY);
    EXPECT_EQ(s->UnlockForReference(b), 0);
    // An empty block has nothing to write.
    EXPECT_EQ(s->WriteBlock(b), kQelZVMErrNotDirty);
}

// ---------------------------------------------------------------------------------------------
// Copy on write

TEST_F(BlockStore, SharedBlockModifiedGetsANewNumber) {
    Start(4);
    QelZMemVirtual* s = NewStore(4);
    ASSERT_NE(s, nullptr);
    int32_t b = NewDirty(s, 1);
    ASSERT_EQ(s->Dup(b), b);
    void* own = s->GetHandle(b)->GetAddress();
    void* copy = s->LockForModify(b, 0);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, own);
    EXPECT_TRUE(Holds(copy, kBlock, 1));  // a true copy
    EXPECT_EQ(mgr.GetPoolUseNum(), 2);
    Fill(copy, kBlock, 2);

    const int32_t old = b;
    ASSERT_EQ(s->UnlockForModify(&b, copy, 1), 0);
    EXPECT_NE(b, old);
    EXPECT_EQ(s->GetHandle(b)->GetAddress(), copy);
    EXPECT_EQ(State(s, b), Handle::STATE_DIRTY);
    EXPECT_EQ(s->GetHandle(b)->GetRefCount(), 1);
    EXPECT_EQ(s->GetHandle(old)->GetRefCount(), 1);
    EXPECT_EQ(s->GetHandle(old)->GetLockKind(), Handle::LOCK_NONE);
    EXPECT_TRUE(Holds(s->GetHandle(old)->GetAddress(), kBlock, 1));
    EXPECT_EQ(s->GetDirtyNum(), 2);
    EXPECT_EQ(s->GetAllocNum(), 2);
}

TEST_F(BlockStore, SharedBlockNotModifiedKeepsItsNumber) {
    Start(4);
    QelZMemVirtual* s = NewStore(4);
    ASSERT_NE(s, nullptr);
    int32_t b = NewDirty(s, 1);
    ASSERT_EQ(s->Dup(b), b);
    void* copy = s->LockForModify(b, 1);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(mgr.GetPoolUseNum(), 2);
    const int32_t old = b;
    ASSERT_EQ(s->UnlockForModify(&b, copy, 0), 0);
    EXPECT_EQ(b, old);
    EXPECT_EQ(mgr.GetPoolUseNum(), 1);
    EXPECT_EQ(s->GetHandle(b)->GetRefCount(), 2);
    EXPECT_EQ(s->GetHandle(b)->GetLockCount(), 0);
    EXPECT_EQ(s->GetAllocNum(), 1);
    // An address that is no pool block is not taken for a copy.
    int dummy = 0;
    ASSERT_NE(s->LockForModify(b, 1), nullptr);
    EXPECT_EQ(s->UnlockForModify(&b, &dummy, 1), kQelZVMErrBadHandle);
}

TEST_F(BlockStore, ModifiedInPlaceTurnsDirtyAndFreshNumbersFailSoftly) {
    Start(4);
    QelZMemVirtual* s = NewStore(2);
    ASSERT_NE(s, nullptr);
    int32_t b = NewDirty(s, 1);
    ASSERT_EQ(s->WriteBlock(b), 0);
    ASSERT_NE(s->GetCheckCode(b, 1, 0), 0u);
    s->GetHandle(b)->SetImageStatus(2);
    void* p = s->LockForModify(b, 0);
    ASSERT_EQ(p, s->GetHandle(b)->GetAddress());  // sole owner: in place
    Fill(p, kBlock, 5);
    const int32_t old = b;
    ASSERT_EQ(s->UnlockForModify(&b, p, 1), 0);
    EXPECT_EQ(b, old);
    EXPECT_EQ(State(s, b), Handle::STATE_DIRTY);
    EXPECT_EQ(s->GetHandle(b)->GetStoredCheckCode(), 0u);
    EXPECT_EQ(s->GetHandle(b)->GetImageStatus(), 0);

    // A shared block modified when no number is left: the status comes back and the lock and
    // the copy stay until the caller gives them back unmodified.
    ASSERT_EQ(s->Alloc(), 1);
    ASSERT_EQ(s->Dup(b), b);
    void* copy = s->LockForModify(b, 1);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(s->UnlockForModify(&b, copy, 1), kQelZVMErrFull);
    EXPECT_EQ(b, old);
    EXPECT_EQ(s->GetHandle(b)->GetLockKind(), Handle::LOCK_MODIFY);
    EXPECT_EQ(mgr.GetPoolUseNum(), 2);
    EXPECT_EQ(s->UnlockForModify(&b, copy, 0), 0);
    EXPECT_EQ(mgr.GetPoolUseNum(), 1);
    EXPECT_EQ(s->GetHandle(b)->GetLockKind(), Handle::LOCK_NONE);
}

TEST_F(BlockStore, CopyOfABlockWhoseOtherOwnerLeftReleasesTheOld) {
    Start(4);
    QelZMemVirtual* s = NewStore(4);
    ASSERT_NE(s, nullptr);
    int32_t b = NewDirty(s, 1);
    ASSERT_EQ(s->Dup(b), b);
    void* copy = s->LockForModify(b, 0);
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(s->Free(b), 0);  // the other owner goes
    const int32_t old = b;
    ASSERT_EQ(s->UnlockForModify(&b, copy, 1), 0);
    EXPECT_NE(b, old);
    EXPECT_EQ(s->GetHandle(old)->GetRefCount(), 0);
    EXPECT_FALSE(Resident(s, old));
    EXPECT_EQ(s->GetAllocNum(), 1);
    EXPECT_EQ(s->GetDirtyNum(), 1);
    EXPECT_EQ(mgr.GetPoolUseNum(), 1);
    EXPECT_TRUE(Holds(s->GetHandle(b)->GetAddress(), kBlock, 1));
}

TEST_F(BlockStore, NoPoolBlockForTheCopyUndoesTheLock) {
    Start(2);
    QelZMemVirtual* s = NewStore(4);
    ASSERT_NE(s, nullptr);
    int32_t a = NewDirty(s, 1);
    int32_t b = NewDirty(s, 2);
    ASSERT_EQ(s->Dup(b), b);
    ASSERT_NE(s->LockForReference(a), nullptr);
    ASSERT_NE(s->LockForReference(b), nullptr);
    // Every pool block is locked: no copy can be had.
    EXPECT_EQ(s->LockForModify(b, 0), nullptr);
    EXPECT_EQ(s->GetHandle(b)->GetLockCount(), 1);
    EXPECT_EQ(s->GetHandle(b)->GetLockKind(), Handle::LOCK_REFERENCE);
    // Nor a block to make another resident: it stays as it was.
    const int32_t c = NewDirty(s, 3);
    EXPECT_EQ(c, -1);
}

// ---------------------------------------------------------------------------------------------
// Eviction

TEST_F(BlockStore, EvictionTakesTheUnlockedBlockNearestTheTail) {
    Start(4);
    QelZMemVirtual* s = NewStore(8);
    ASSERT_NE(s, nullptr);
    const int32_t b0 = NewDirty(s, 10);
    const int32_t b1 = NewDirty(s, 11);
    const int32_t b2 = NewDirty(s, 12);
    ASSERT_EQ(s->WriteBlock(b2), 0);  // clean
    const int32_t b3 = s->Alloc();    // resident but empty
    ASSERT_NE(s->LockForReference(b3), nullptr);
    ASSERT_EQ(s->UnlockForReference(b3), 0);
    // List from the head: b3 b2 b1 b0; b0 moves to the head and stays locked.
    ASSERT_NE(s->LockForReference(b0), nullptr);
    EXPECT_EQ(mgr.GetPoolUseNum(), 4);

    // The tail is b1, dirty: written back, then taken.
    const int32_t b4 = s->Alloc();
    ASSERT_NE(s->LockForReference(b4), nullptr);
    EXPECT_FALSE(Resident(s, b1));
    EXPECT_EQ(State(s, b1), Handle::STATE_CLEAN);
    EXPECT_TRUE(FileHolds(b1, 11));
    ASSERT_EQ(s->UnlockForReference(b4), 0);

    // Next the clean b2.
    const int32_t b5 = s->Alloc();
    ASSERT_NE(s->LockForReference(b5), nullptr);
    EXPECT_FALSE(Resident(s, b2));
    ASSERT_EQ(s->UnlockForReference(b5), 0);

    // Left: b5 b4 (empty) b0 (locked) b3 (empty): nothing can be taken, and the block asked
    // for stays as it was.
    const int32_t b6 = s->Alloc();
    EXPECT_EQ(s->LockForReference(b6), nullptr);
    EXPECT_FALSE(Resident(s, b6));
    EXPECT_EQ(s->GetHandle(b6)->GetLockCount(), 0);
    EXPECT_TRUE(Resident(s, b0) && Resident(s, b3) && Resident(s, b4) && Resident(s, b5));

    // An evicted block comes back from the data file.
    ASSERT_EQ(s->UnlockForReference(b0), 0);
    void* p = s->LockForReference(b1);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(Holds(p, kBlock, 11));
    EXPECT_FALSE(Resident(s, b0));  // the only unlocked written block
}

namespace {

// Seven resident blocks, b0 at the tail to b6 at the head, with the states
// b0 dirty, b1 clean, b2 dirty, b3 clean, b4..b6 dirty.
class CleanFirst : public BlockStore {
protected:
    void SetUp() override {
        Start(7);
        s = NewStore(16);
        ASSERT_NE(s, nullptr);
        for (uint32_t i = 0; i < 7; ++i) {
            b[i] = NewDirty(s, 100 + i);
            ASSERT_EQ(b[i], int32_t(i));
        }
        ASSERT_EQ(s->WriteBlock(b[1]), 0);
        ASSERT_EQ(s->WriteBlock(b[3]), 0);
        ASSERT_EQ(mgr.GetPoolUseNum(), 7);
    }
    // Makes a new empty block resident (it goes to the head, unlocked).
    int32_t TouchNew() {
        const int32_t n = s->Alloc();
        if (!s->LockForReference(n)) return -1;
        s->UnlockForReference(n);
        return n;
    }
    QelZMemVirtual* s = nullptr;
    int32_t b[7] = {};
};

}  // namespace

TEST_F(CleanFirst, OffWritesTheTailBack) {
    ASSERT_GE(TouchNew(), 0);
    EXPECT_FALSE(Resident(s, b[0]));
    EXPECT_TRUE(FileHolds(b[0], 100));
    EXPECT_TRUE(Resident(s, b[1]));
    EXPECT_EQ(s->GetDirtyNum(), 4);
}

TEST_F(CleanFirst, OnPrefersCleanBlocksAtOrBelowTheCursor) {
    mgr.SetCleanFirst(true);
    // The cursor starts at the tail: the nearest clean block is b1 at index 5.
    ASSERT_GE(TouchNew(), 0);
    EXPECT_FALSE(Resident(s, b[1]));
    EXPECT_TRUE(Resident(s, b[0]));
    EXPECT_EQ(State(s, b[0]), Handle::STATE_DIRTY);
    EXPECT_EQ(mgr.GetEvictCursor(), 5);
    EXPECT_EQ(s->GetDirtyNum(), 5);  // nothing written

    // Cursor 5 of 7 (at or above two thirds), the tail b0 dirty: the search starts at the
    // cursor (b2, dirty) and takes b3, clean, at index 4.
    ASSERT_GE(TouchNew(), 0);
    EXPECT_FALSE(Resident(s, b[3]));
    EXPECT_EQ(mgr.GetEvictCursor(), 4);
    EXPECT_EQ(s->GetDirtyNum(), 5);

    // Cursor 4 (still two thirds of 7): from b4 toward the head only dirty and empty blocks;
    // no clean block is left, so the second pass writes back the tail, b0.
    ASSERT_GE(TouchNew(), 0);
    EXPECT_FALSE(Resident(s, b[0]));
    EXPECT_TRUE(FileHolds(b[0], 100));
    EXPECT_EQ(s->GetDirtyNum(), 4);
}

TEST_F(CleanFirst, CursorBelowTwoThirdsActsAsOff) {
    mgr.SetCleanFirst(true);
    ASSERT_GE(TouchNew(), 0);  // takes b1: cursor 5
    ASSERT_GE(TouchNew(), 0);  // takes b3: cursor 4
    // From the head: n2 n1 b6 b5 b4 b2 b0. With b6 clean the search from the cursor finds it at
    // index 2.
    ASSERT_EQ(s->WriteBlock(b[6]), 0);
    ASSERT_GE(TouchNew(), 0);
    EXPECT_FALSE(Resident(s, b[6]));
    ASSERT_EQ(mgr.GetEvictCursor(), 2);
    // Cursor 2 is below two thirds of 7: the search starts at the tail with dirty blocks allowed,
    // so the dirty tail b0 is written back and taken although b4 is clean.
    ASSERT_EQ(s->WriteBlock(b[4]), 0);
    ASSERT_GE(TouchNew(), 0);
    EXPECT_FALSE(Resident(s, b[0]));
    EXPECT_TRUE(FileHolds(b[0], 100));
    EXPECT_TRUE(Resident(s, b[4]));
}

TEST_F(CleanFirst, ResetDirtyMakesTheNextVictim) {
    s->ResetDirtyFlg(b[5]);
    EXPECT_EQ(State(s, b[5]), Handle::STATE_CLEAN);
    EXPECT_EQ(s->GetDirtyNum(), 4);
    ASSERT_GE(TouchNew(), 0);
    EXPECT_FALSE(Resident(s, b[5]));
    EXPECT_TRUE(Resident(s, b[0]));
    // Never written: the data file still holds zeros there.
    const std::string bytes = ReadAt(DataPath(), int64_t(b[5]) * kBlock, kBlock);
    ASSERT_EQ(bytes.size(), kBlock);
    EXPECT_TRUE(vmtest::IsZero(bytes.data(), kBlock));
}

// ---------------------------------------------------------------------------------------------
// Merging identical blocks

namespace {

// The save table's part: pairs of (block, element).
class RecordingTable : public QelZMemVirtualHandleMap {
public:
    int16_t ModifyHandle(int32_t oldBlock, int32_t newBlock) override {
        for (auto& e : entries)
            if (e.first == oldBlock) {
                e.first = newBlock;
                return 0;
            }
        return -1;
    }
    std::vector<std::pair<int32_t, int>> entries;
};

}  // namespace

TEST_F(BlockStore, OptimizeMergesIdenticalBlocks) {
    Start(8);
    QelZMemVirtual* s = NewStore(8);
    ASSERT_NE(s, nullptr);
    const int32_t a = NewDirty(s, 7);
    const int32_t b = NewDirty(s, 7);
    const int32_t c = NewDirty(s, 8);
    RecordingTable table;
    table.entries = {{c, 0}, {a, 1}, {a, 2}};

    EXPECT_EQ(s->Optimize(a, c, 1, &table), kQelZVMErrDiffer);
    EXPECT_EQ(s->Optimize(a, a, 1, &table), a);
    EXPECT_EQ(s->Optimize(a, 99, 1, &table), kQelZVMErrBadHandle);

    // Equal owners: the first goes into the second.
    EXPECT_EQ(s->Optimize(a, b, 1, &table), b);
    EXPECT_EQ(s->GetHandle(b)->GetRefCount(), 2);
    EXPECT_EQ(s->GetHandle(a)->GetRefCount(), 0);
    EXPECT_FALSE(Resident(s, a));
    const std::vector<std::pair<int32_t, int>> want = {{c, 0}, {b, 1}, {a, 2}};
    EXPECT_EQ(table.entries, want);

    // Fewer owners go into more; without a table nothing else is touched.
    const int32_t d = NewDirty(s, 7);
    EXPECT_EQ(s->Optimize(b, d, 1, nullptr), b);
    EXPECT_EQ(s->GetHandle(b)->GetRefCount(), 3);
    EXPECT_EQ(s->GetHandle(d)->GetRefCount(), 0);
    EXPECT_EQ(s->GetAllocNum(), 2);
}

TEST_F(BlockStore, OptimizeWithoutLoadingNeedsResidentBlocks) {
    Start(2);
    QelZMemVirtual* s = NewStore(4);
    ASSERT_NE(s, nullptr);
    const int32_t a = NewDirty(s, 7);
    const int32_t b = NewDirty(s, 7);
    const int32_t c = NewDirty(s, 8);  // pushes a out of memory
    ASSERT_FALSE(Resident(s, a));
    EXPECT_EQ(s->GetCheckCode(a, 1, 0), 0u);  // not resident, not loaded
    EXPECT_EQ(s->Optimize(a, b, 0, nullptr), kQelZVMErrDiffer);
    EXPECT_EQ(s->GetHandle(a)->GetRefCount(), 1);
    // Loading brings it in.
    EXPECT_EQ(s->Optimize(a, b, 1, nullptr), b);
    EXPECT_EQ(s->GetHandle(b)->GetRefCount(), 2);
    (void)c;
    // An empty block is never merged.
    const int32_t e1 = s->Alloc();
    const int32_t e2 = s->Alloc();
    EXPECT_EQ(s->Optimize(e1, e2, 1, nullptr), kQelZVMErrBadHandle);
}

TEST_F(BlockStore, CheckCodeOfAZeroXorBlockIsOne) {
    Start(2);
    QelZMemVirtual* s = NewStore(2);
    ASSERT_NE(s, nullptr);
    int32_t b = s->Alloc();
    auto* p = static_cast<uint32_t*>(s->LockForModify(b, 1));
    ASSERT_NE(p, nullptr);
    std::memset(p, 0, kBlock);
    p[0] = p[1] = 0x12345678;  // words XOR to 0
    ASSERT_EQ(s->UnlockForModify(&b, p, 1), 0);
    EXPECT_EQ(s->GetCheckCode(b, 0, 0), 0u);  // not computed yet
    EXPECT_EQ(s->GetCheckCode(b, 1, 0), 1u);
    EXPECT_EQ(s->GetHandle(b)->GetStoredCheckCode(), 1u);
}

// ---------------------------------------------------------------------------------------------
// Files

TEST_F(BlockStore, FourTimesThePoolSurvivesCloseAndOpen) {
    Start(8);
    QelZMemVirtual* s = NewStore(4, nullptr, 4, 64);
    ASSERT_NE(s, nullptr);
    std::vector<int32_t> blocks;
    for (uint32_t i = 0; i < 32; ++i) {
        const int32_t b = NewDirty(s, 1000 + i);
        ASSERT_EQ(b, int32_t(i));
        blocks.push_back(b);
    }
    ASSERT_EQ(s->Dup(3), 3);
    ASSERT_EQ(s->Dup(3), 3);
    ASSERT_EQ(s->Free(5), 0);
    const int32_t empty = s->Alloc();  // allocated, never written
    ASSERT_EQ(empty, 5);
    ASSERT_EQ(mgr.Close(s), 0);
    EXPECT_EQ(FileLength(DataPath()), int64_t(32) * kBlock);
    EXPECT_EQ(FileLength(StatePath()), 8 + 8 * 32);

    const QelZFileSpecify spec = Spec();
    s = mgr.Open(&spec, nullptr, 4, 64);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->GetBlockNum(), 32);
    EXPECT_EQ(s->GetAllocNum(), 32);
    EXPECT_EQ(mgr.GetResidentNum(), 0);
    EXPECT_EQ(s->GetHandle(3)->GetRefCount(), 3);
    EXPECT_EQ(State(s, empty), Handle::STATE_EMPTY);
    for (int32_t b : blocks) {
        if (b == empty) continue;
        EXPECT_EQ(State(s, b), Handle::STATE_CLEAN) << b;
        const void* p = s->LockForReference(b);
        ASSERT_NE(p, nullptr) << b;
        EXPECT_TRUE(Holds(p, kBlock, 1000 + uint32_t(b))) << b;
        ASSERT_EQ(s->UnlockForReference(b), 0);
    }
    // The store grows again by its step.
    EXPECT_EQ(s->Alloc(), 32);
    EXPECT_EQ(s->GetBlockNum(), 36);
}

TEST_F(BlockStore, StateFileLayout) {
    Start(4);
    QelZMemVirtual* s = NewStore(3);
    ASSERT_NE(s, nullptr);
    const int32_t a = NewDirty(s, 1);
    const int32_t b = s->Alloc();
    ASSERT_EQ(s->Dup(b), b);
    ASSERT_EQ(a, 0);
    ASSERT_EQ(s->FlushAll(), 0);
    EXPECT_EQ(State(s, a), Handle::STATE_CLEAN);
    const std::string bytes = morvelin_test::ReadWholeFile(StatePath());
    const std::string want("\x01\x00\x00\x00\x03\x00\x00\x00"
                           "\x01\x00\x00\x00\x01\x00\x00\x00"
                           "\x00\x00\x00\x00\x02\x00\x00\x00"
                           "\x00\x00\x00\x00\x00\x00\x00\x00",
                           32);
    EXPECT_EQ(bytes, want);
    EXPECT_FALSE(Exists(StatePath() + ".tmp"));
    // Writing it elsewhere.
    const QelZFileSpecify other(dir.file("copy.vm1").c_str());
    ASSERT_EQ(s->WriteVMSFile(&other), 0);
    EXPECT_EQ(morvelin_test::ReadWholeFile(dir.file("copy.vm1")), want);
    EXPECT_EQ(s->CopyToFile(&other), kQelZVMErrNotSupported);
    EXPECT_EQ(s->MaintenanceVMFile(), 1);
}

TEST_F(BlockStore, OpenRefusesBadFiles) {
    Start(4);
    QelZMemVirtual* s = NewStore(2);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(NewDirty(s, 1), 0);
    ASSERT_EQ(mgr.Close(s), 0);
    const std::string goodState = morvelin_test::ReadWholeFile(StatePath());
    const std::string goodData = morvelin_test::ReadWholeFile(DataPath());
    ASSERT_EQ(goodState.size(), 24u);

    auto withByte = [&](size_t at, char v) {
        std::string t = goodState;
        t[at] = v;
        return t;
    };
    struct Case {
        const char* what;
        std::string state;
        std::string data;
        bool removeData;
        int16_t status;
    };
    const std::vector<Case> cases = {
        {"version 2", withByte(0, 2), goodData, false, kQelZVMErrVersion},
        {"count above the records", withByte(4, 3), goodData, false, kQelZVMErrStateFile},
        {"count below the records", withByte(4, 1), goodData, false, kQelZVMErrStateFile},
        {"negative count", withByte(7, char(0x80)), goodData, false, kQelZVMErrStateFile},
        {"huge count", withByte(7, 0x7F), goodData, false, kQelZVMErrStateFile},
        {"truncated record", goodState.substr(0, 20), goodData, false, kQelZVMErrStateFile},
        {"unknown state", withByte(8, 3), goodData, false, kQelZVMErrStateFile},
        {"negative reference count", withByte(15, char(0xFF)), goodData, false, kQelZVMErrStateFile},
        {"short header", goodState.substr(0, 6), goodData, false, kQelZFileErrEndOfFile},
        {"short data file", goodState, goodData.substr(0, kBlock), false, kQelZVMErrFileSize},
        {"missing data file", goodState, goodData, true, kQelZVMErrFileMissing},
    };
    for (const Case& c : cases) {
        WriteWholeFile(StatePath(), c.state);
        if (c.removeData)
            std::remove(DataPath().c_str());
        else
            WriteWholeFile(DataPath(), c.data);
        QelZMemVirtual store(&mgr);
        const QelZFileSpecify spec = Spec();
        EXPECT_EQ(store.Open(&spec, nullptr, 0, 0), c.status) << c.what;
        EXPECT_FALSE(store.IsLive()) << c.what;
        EXPECT_EQ(store.LockForReference(0), nullptr);
        // A failed open deletes nothing.
        EXPECT_TRUE(Exists(StatePath())) << c.what;
    }
    std::remove(StatePath().c_str());
    QelZMemVirtual store(&mgr);
    const QelZFileSpecify spec = Spec();
    EXPECT_EQ(store.Open(&spec, nullptr, 0, 0), kQelZVMErrFileMissing);

    // Put right again, it opens.
    WriteWholeFile(StatePath(), goodState);
    WriteWholeFile(DataPath(), goodData);
    ASSERT_EQ(store.Open(&spec, nullptr, 0, 0), 0);
    const void* p = store.LockForReference(0);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(Holds(p, kBlock, 1));
    EXPECT_EQ(store.UnlockForReference(0), 0);
    EXPECT_EQ(store.Close(), 0);
}

// ---------------------------------------------------------------------------------------------
// Failing transfers

TEST_F(BlockStore, FailedWriteMakesCloseFail) {
    Start(4);
    vmtest::FailingIO io;
    QelZMemVirtual* s = NewStore(8, &io);
    ASSERT_NE(s, nullptr);
    for (uint32_t i = 0; i < 3; ++i) ASSERT_EQ(NewDirty(s, 50 + i), int32_t(i));
    io.failWrites = true;
    EXPECT_EQ(s->WriteBlock(1), kQelZFileErrDiskFull);
    EXPECT_EQ(State(s, 1), Handle::STATE_DIRTY);
    EXPECT_EQ(s->FlushDirtyBlock(-1), 3);  // tried all three
    EXPECT_EQ(s->GetDirtyNum(), 3);
    EXPECT_EQ(s->FlushAll(), kQelZFileErrDiskFull);
    EXPECT_EQ(mgr.Close(s), kQelZFileErrDiskFull);
    EXPECT_FALSE(io.IsOpen());
}

TEST_F(BlockStore, FailedWriteDuringEvictionKeepsTheBlock) {
    Start(2);
    vmtest::FailingIO io;
    QelZMemVirtual* s = NewStore(8, &io);
    ASSERT_NE(s, nullptr);
    const int32_t a = NewDirty(s, 1);
    const int32_t b = NewDirty(s, 2);
    io.failWrites = true;
    // Both resident blocks are dirty and cannot be written: no pool block for a third.
    const int32_t c = s->Alloc();
    EXPECT_EQ(s->LockForReference(c), nullptr);
    EXPECT_TRUE(Resident(s, a) && Resident(s, b));
    EXPECT_EQ(s->GetDirtyNum(), 2);
    io.failWrites = false;
    ASSERT_NE(s->LockForReference(c), nullptr);
    EXPECT_FALSE(Resident(s, a));
    EXPECT_TRUE(FileHolds(a, 1));
    ASSERT_EQ(s->UnlockForReference(c), 0);
    EXPECT_EQ(mgr.Close(s), 0);
}

TEST_F(BlockStore, CloseWithALockedDirtyBlockFails) {
    Start(4);
    QelZMemVirtual* s = NewStore(4);
    ASSERT_NE(s, nullptr);
    int32_t b = NewDirty(s, 1);
    ASSERT_NE(s->LockForModify(b, 0), nullptr);
    EXPECT_EQ(s->FlushDirtyBlock(-1), 1);  // counted, not written
    EXPECT_EQ(State(s, b), Handle::STATE_DIRTY);
    EXPECT_EQ(mgr.Close(s), kQelZVMErrLocked);
    EXPECT_EQ(mgr.GetPoolUseNum(), 0);
}

TEST_F(BlockStore, FailedReadIsNeverHandedOut) {
    Start(2);
    vmtest::FailingIO io;
    QelZMemVirtual* s = NewStore(4, &io);
    ASSERT_NE(s, nullptr);
    const int32_t a = NewDirty(s, 1);
    const int32_t b = NewDirty(s, 2);
    const int32_t c = NewDirty(s, 3);  // a goes to the file
    ASSERT_FALSE(Resident(s, a));
    io.failReads = true;
    EXPECT_EQ(s->LockForReference(a), nullptr);
    EXPECT_EQ(s->LockForModify(a, 0), nullptr);
    EXPECT_FALSE(Resident(s, a));
    EXPECT_EQ(s->GetHandle(a)->GetLockCount(), 0);
    // The pool block taken for it (from b, written back) went back to the pool.
    EXPECT_EQ(mgr.GetPoolUseNum(), 1);
    EXPECT_EQ(State(s, b), Handle::STATE_CLEAN);
    EXPECT_EQ(s->SwapInBlock(-1), 0);
    // A resident block whose reread fails leaves memory; the data file stands for it.
    ASSERT_EQ(s->WriteBlock(c), 0);
    EXPECT_EQ(s->ReadBlock(c), kQelZFileErrGeneral);
    EXPECT_FALSE(Resident(s, c));
    EXPECT_EQ(State(s, c), Handle::STATE_CLEAN);
    EXPECT_EQ(mgr.GetPoolUseNum(), 0);

    io.failReads = false;
    const void* p = s->LockForReference(a);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(Holds(p, kBlock, 1));
    ASSERT_EQ(s->UnlockForReference(a), 0);
    p = s->LockForReference(c);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(Holds(p, kBlock, 3));
    ASSERT_EQ(s->UnlockForReference(c), 0);
    EXPECT_EQ(mgr.Close(s), 0);
}

// ---------------------------------------------------------------------------------------------
// Read-ahead and write-back

TEST_F(BlockStore, SwapInReadsCleanBlocksAheadAtTheTail) {
    Start(4);
    QelZMemVirtual* s = NewStore(6);
    ASSERT_NE(s, nullptr);
    for (uint32_t i = 0; i < 6; ++i) ASSERT_EQ(NewDirty(s, 20 + i), int32_t(i));
    EXPECT_EQ(s->SwapInBlock(-1), 0);  // the pool is full
    EXPECT_EQ(s->SwapInBlock(0), 0);
    ASSERT_EQ(mgr.Close(s), 0);

    const QelZFileSpecify spec = Spec();
    s = mgr.Open(&spec, nullptr, 0, 0);
    ASSERT_NE(s, nullptr);
    ASSERT_NE(s->LockForReference(5), nullptr);  // one in use: three pool blocks free
    EXPECT_EQ(s->SwapInBlock(-1), 3);
    EXPECT_EQ(mgr.GetPoolUseNum(), 4);
    for (int32_t b = 0; b < 3; ++b) {
        ASSERT_TRUE(Resident(s, b));
        EXPECT_TRUE(Holds(s->GetHandle(b)->GetAddress(), kBlock, 20 + uint32_t(b)));
    }
    // Each block read ahead goes to the tail: the next victim is the last one read.
    ASSERT_EQ(s->Free(4), 0);
    const int32_t n = s->Alloc();
    ASSERT_EQ(n, 4);
    ASSERT_NE(s->LockForReference(n), nullptr);
    EXPECT_FALSE(Resident(s, 2));
    EXPECT_TRUE(Resident(s, 0) && Resident(s, 1));
}

TEST_F(BlockStore, FlushDirtyBlockSpreadsFromItsCursor) {
    Start(8);
    QelZMemVirtual* s = NewStore(8);
    ASSERT_NE(s, nullptr);
    for (uint32_t i = 0; i < 6; ++i) ASSERT_EQ(NewDirty(s, 30 + i), int32_t(i));
    EXPECT_EQ(s->FlushDirtyBlock(2), 2);
    EXPECT_EQ(State(s, 0), Handle::STATE_CLEAN);
    EXPECT_EQ(State(s, 1), Handle::STATE_CLEAN);
    EXPECT_EQ(State(s, 2), Handle::STATE_DIRTY);
    EXPECT_EQ(s->FlushDirtyBlock(2), 2);
    EXPECT_EQ(State(s, 3), Handle::STATE_CLEAN);
    EXPECT_EQ(s->FlushDirtyBlock(0), 0);
    EXPECT_EQ(s->FlushDirtyBlock(-1), 2);
    EXPECT_EQ(s->GetDirtyNum(), 0);
    for (int32_t b = 0; b < 6; ++b) EXPECT_TRUE(FileHolds(b, 30 + uint32_t(b))) << b;
}

// ---------------------------------------------------------------------------------------------
// Resizing the pool

TEST_F(BlockStore, ShrinkingThePoolWritesBackWhatLiesBeyond) {
    Start(8);
    QelZMemVirtual* s = NewStore(8);
    ASSERT_NE(s, nullptr);
    for (uint32_t i = 0; i < 8; ++i) ASSERT_EQ(NewDirty(s, 40 + i), int32_t(i));
    ASSERT_NE(s->LockForReference(2), nullptr);
    EXPECT_EQ(mgr.ModifyRealMem(4), kQelZVMErrPoolBusy);
    EXPECT_EQ(mgr.GetPoolBlockNum(), 8);
    EXPECT_EQ(mgr.GetResidentNum(), 8);
    ASSERT_EQ(s->UnlockForReference(2), 0);

    // A block outside the resident list (a caller's) keeps a movable pool from moving.
    void* held = mgr.AllocRealMem(1);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(mgr.ModifyRealMem(4), kQelZVMErrPoolBusy);
    mgr.FreeRealMem(held);

    const int16_t st = mgr.ModifyRealMem(4);
    ASSERT_GE(st, 0);
    EXPECT_EQ(mgr.GetPoolBlockNum(), 4);
    EXPECT_LE(mgr.GetResidentNum(), 4);
    for (int32_t b = 0; b < 8; ++b) {
        if (Resident(s, b)) {
            EXPECT_TRUE(mgr.IsPoolBlock(s->GetHandle(b)->GetAddress()));
            EXPECT_TRUE(Holds(s->GetHandle(b)->GetAddress(), kBlock, 40 + uint32_t(b))) << b;
        } else {
            EXPECT_EQ(State(s, b), Handle::STATE_CLEAN);
            EXPECT_TRUE(FileHolds(b, 40 + uint32_t(b))) << b;
        }
    }
    for (int32_t b = 0; b < 8; ++b) {
        const void* p = s->LockForReference(b);
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(Holds(p, kBlock, 40 + uint32_t(b))) << b;
        ASSERT_EQ(s->UnlockForReference(b), 0);
    }
}

TEST_F(BlockStore, GrowingAMovingPoolAdjustsResidentAddresses) {
    Start(4);
    QelZMemVirtual* s = NewStore(4);
    ASSERT_NE(s, nullptr);
    for (uint32_t i = 0; i < 4; ++i) ASSERT_EQ(NewDirty(s, 60 + i), int32_t(i));
    // Large enough that the resize is unlikely to stay in place; either way every resident
    // handle must name its own contents afterwards.
    const int16_t st = mgr.ModifyRealMem(4096);
    ASSERT_GE(st, 0);
    EXPECT_EQ(mgr.GetPoolBlockNum(), 4096);
    for (int32_t b = 0; b < 4; ++b) {
        void* p = s->GetHandle(b)->GetAddress();
        ASSERT_TRUE(mgr.IsPoolBlock(p));
        EXPECT_TRUE(Holds(p, kBlock, 60 + uint32_t(b))) << b;
    }
    // The other way round while a block is locked: refused.
    ASSERT_NE(s->LockForReference(0), nullptr);
    EXPECT_EQ(mgr.ModifyRealMem(8192), kQelZVMErrPoolBusy);
    EXPECT_EQ(s->UnlockForReference(0), 0);
}

namespace {

// An allocator over a fixed arena that resizes its one block in place and reports how much the
// machine can spare.
class ReportingAlloc : public QelZMemAlloc {
public:
    ~ReportingAlloc() override { AutomaticAllFree(); }
    void* AllocInternal(uint32_t size) override { return size <= sizeof m_Arena ? m_Arena : nullptr; }
    void* ReallocInternal(void* block, uint32_t newSize, uint32_t) override {
        return newSize <= sizeof m_Arena ? block : nullptr;
    }
    void FreeInternal(void*, uint32_t) override {}
    bool IsAddressChangeIfModify() override { return false; }
    int64_t GetMaxAllocSpace() override { return maxSpace; }
    int64_t GetAvailablePhysicalMemoryBytes() override { return available; }
    int64_t maxSpace = 0;
    int64_t available = -1;

private:
    alignas(64) unsigned char m_Arena[64 * kBlock];
};

// Sets the expansion limiter for the life of the object.
class ScopedLimiter {
public:
    explicit ScopedLimiter(bool on) : m_old(QelZGlobalFlags::m_bRealMemExpansionLimiter.load()) {
        QelZGlobalFlags::m_bRealMemExpansionLimiter = on;
    }
    ~ScopedLimiter() { QelZGlobalFlags::m_bRealMemExpansionLimiter = m_old; }

private:
    bool m_old;
};

}  // namespace

TEST_F(BlockStore, PoolGrowsOnlyWithAStepAndACap) {
    ReportingAlloc alloc;
    Start(4, &alloc);
    ScopedLimiter limiter(false);
    QelZMemVirtual* s = NewStore(16);
    ASSERT_NE(s, nullptr);
    for (uint32_t i = 0; i < 4; ++i) ASSERT_EQ(NewDirty(s, i), int32_t(i));
    EXPECT_EQ(mgr.GetGrowthStep(), 0);
    EXPECT_EQ(mgr.GetGrowthCap(), 0);

    // A step without a cap: eviction instead of growth.
    mgr.SetGrowthStep(2);
    ASSERT_EQ(NewDirty(s, 4), 4);
    EXPECT_EQ(mgr.GetPoolBlockNum(), 4);

    // With a cap the pool grows by the step.
    mgr.SetGrowthCap(100);
    ASSERT_EQ(NewDirty(s, 5), 5);
    EXPECT_EQ(mgr.GetPoolBlockNum(), 6);

    // The allocator's largest block lowers the cap (less one block for the alignment).
    alloc.maxSpace = int64_t(kBlock) * 8;
    ASSERT_EQ(NewDirty(s, 6), 6);  // the pool had one block free
    EXPECT_EQ(mgr.GetGrowthCap(), 100);
    ASSERT_EQ(NewDirty(s, 7), 7);
    EXPECT_EQ(mgr.GetGrowthCap(), 7);
    EXPECT_EQ(mgr.GetPoolBlockNum(), 7);
    ASSERT_EQ(NewDirty(s, 8), 8);
    EXPECT_EQ(mgr.GetPoolBlockNum(), 7);

    // While the limiter is on, the machine's free memory decides.
    ScopedLimiter on(true);
    mgr.SetGrowthCap(100);
    alloc.maxSpace = 0;
    alloc.available = QelZMemFix::kKeepFreeBytes + kBlock;  // one block to spare, not two
    ASSERT_EQ(NewDirty(s, 9), 9);
    EXPECT_EQ(mgr.GetPoolBlockNum(), 7);
    alloc.available = QelZMemFix::kKeepFreeBytes + 2 * kBlock;
    ASSERT_EQ(NewDirty(s, 10), 10);
    EXPECT_EQ(mgr.GetPoolBlockNum(), 9);

    for (int32_t b = 0; b <= 10; ++b) {
        const void* p = s->LockForReference(b);
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(Holds(p, kBlock, uint32_t(b))) << b;
        ASSERT_EQ(s->UnlockForReference(b), 0);
    }
    EXPECT_EQ(mgr.End(), 0);
}

TEST_F(BlockStore, FileOperationsWithoutTheStoreLock) {
    Start(2);
    QelZMemVirtual* s = NewStore(2);
    ASSERT_NE(s, nullptr);
    std::vector<unsigned char> block(kBlock), back(kBlock);
    Fill(block.data(), kBlock, 77);
    ASSERT_EQ(s->WriteMemory(block.data(), kBlock), 0);
    ASSERT_EQ(s->FlushFileBuffers(), 0);
    ASSERT_EQ(s->RefreshFile(), 0);
    ASSERT_EQ(s->ReadMemory(back.data(), kBlock), 0);
    EXPECT_EQ(back, block);
    EXPECT_TRUE(FileHolds(1, 77));
    QelZMemVirtual idle(&mgr);
    EXPECT_EQ(idle.ReadMemory(back.data(), 0), kQelZVMErrNoFile);
    EXPECT_EQ(idle.Alloc(), kQelZVMErrFileNotOpen);
    EXPECT_EQ(idle.Close(), kQelZVMErrFileNotOpen);
    EXPECT_EQ(idle.Dispose(), 0);
}
