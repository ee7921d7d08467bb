#include "qele/thread/QelZFIFOPixelLine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "qelz/runtime/QelZPixel.h"

namespace {

using Fifo = QelZFIFOPixelLine<uint8_t>;

// Empties the three semaphores so that a test sees exactly the signals it causes.
void DrainSignals(Fifo& f) {
    f.m_semCommitted.TryWait();
    f.m_semReleased.TryWait();
    f.m_semTurn.TryWait();
}

struct Signals {
    bool committed, released, turn;
    bool operator==(const Signals& o) const {
        return committed == o.committed && released == o.released && turn == o.turn;
    }
};
Signals Taken(Fifo& f) {
    return {f.m_semCommitted.TryWait(), f.m_semReleased.TryWait(), f.m_semTurn.TryWait()};
}

// The lines of a list, top first.
std::vector<uint8_t*> Lines(Fifo::List& l) {
    std::vector<uint8_t*> v;
    for (int32_t i = 0; i < l.GetNum(); ++i) v.push_back(l.Get(i)->GetLine());
    return v;
}

uint8_t* Take(Fifo& f) {
    uint8_t* line = nullptr;
    EXPECT_EQ(f.BeginModify(&line), 0);
    return line;
}

TEST(QelZFIFOPixelLine, NewFifoRunsEmptyWithSignalledSemaphores) {
    Fifo f;
    EXPECT_EQ(f.GetStatus(), 0);
    EXPECT_EQ(f.m_nKeep, 0);
    EXPECT_EQ(f.CheckReady(), 1);
    EXPECT_EQ(f.GetReadyCount(), 0);
    EXPECT_EQ(f.Reference(), nullptr);
    uint8_t* line = reinterpret_cast<uint8_t*>(1);
    EXPECT_EQ(f.BeginModify(&line), 1);  // no line free
    EXPECT_EQ(line, nullptr);
    EXPECT_EQ(Taken(f), (Signals{true, true, true}));
    EXPECT_EQ(Taken(f), (Signals{false, false, false}));
}

TEST(QelZFIFOPixelLine, FreeListHandsOutTheLineFreedLast) {
    Fifo f;
    ASSERT_EQ(f.Open(3, 16), 0);
    uint8_t* a = Take(f);
    uint8_t* b = Take(f);
    ASSERT_EQ(f.EndModify(b), 0);
    ASSERT_EQ(f.EndModify(a), 0);  // commits wherever the line lies among the reservations
    EXPECT_EQ(Lines(f.m_Ready), (std::vector<uint8_t*>{b, a}));
    ASSERT_EQ(f.EndReference(2), 0);
    EXPECT_EQ(Take(f), a);  // a was released last
    EXPECT_EQ(Take(f), b);
}

TEST(QelZFIFOPixelLine, CommitsKeepTheReservationOrder) {
    Fifo f;
    ASSERT_EQ(f.Open(4, 8), 0);
    uint8_t* a = Take(f);
    uint8_t* b = Take(f);
    uint8_t* c = Take(f);
    EXPECT_EQ(Lines(f.m_Modify), (std::vector<uint8_t*>{c, b, a}));  // newest first
    DrainSignals(f);

    EXPECT_EQ(f.EndModifyEx(b, 0), 1);
    EXPECT_EQ(f.EndModifyEx(c, 0), 1);
    EXPECT_EQ(Taken(f), (Signals{false, false, false}));
    EXPECT_EQ(f.CheckReady(), 1);

    EXPECT_EQ(f.EndModifyEx(a, 0), 0);
    EXPECT_EQ(Taken(f), (Signals{true, false, true}));
    EXPECT_EQ(f.EndModifyEx(c, 0), 1);
    EXPECT_EQ(f.EndModifyEx(b, 0), 0);
    EXPECT_EQ(f.EndModifyEx(c, 0), 0);
    EXPECT_EQ(Lines(f.m_Ready), (std::vector<uint8_t*>{a, b, c}));
    EXPECT_EQ(f.GetReadyCount(), 3);
    EXPECT_EQ(f.Reference(), a);
    EXPECT_EQ(f.GetReadyLine(2), c);
    EXPECT_EQ(f.GetReadyLine(3), nullptr);
}

TEST(QelZFIFOPixelLine, FailedCommitsChangeNothingAndSignalNothing) {
    Fifo f;
    ASSERT_EQ(f.Open(3, 8), 0);
    uint8_t stranger[8];
    DrainSignals(f);
    EXPECT_EQ(f.EndModify(stranger), -1);      // nothing reserved
    EXPECT_EQ(f.EndModifyEx(stranger, 0), -1);
    EXPECT_EQ(f.EndModifyEx(nullptr, 0), -1);
    uint8_t* a = Take(f);
    EXPECT_EQ(f.EndModify(stranger), -1);      // not reserved
    EXPECT_EQ(f.EndModifyEx(stranger, 0), 1);  // not the oldest: not its turn
    EXPECT_EQ(Taken(f), (Signals{false, false, false}));
    EXPECT_EQ(Lines(f.m_Modify), (std::vector<uint8_t*>{a}));
    EXPECT_EQ(f.GetStatus(), 0);
}

TEST(QelZFIFOPixelLine, AbortingOneReservationEndsTheFifoButLetsOthersDrain) {
    Fifo f;
    ASSERT_EQ(f.Open(4, 8), 0);
    uint8_t* a = Take(f);
    uint8_t* b = Take(f);
    uint8_t* c = Take(f);
    DrainSignals(f);
    EXPECT_EQ(f.EndModifyEx(c, 1), 0);  // the newest, not the oldest
    EXPECT_EQ(Taken(f), (Signals{true, true, true}));
    EXPECT_EQ(f.GetStatus(), Fifo::kStatusAborted);
    EXPECT_EQ(f.m_Free.Get(0)->GetLine(), c);
    uint8_t* line = nullptr;
    EXPECT_EQ(f.BeginModify(&line), Fifo::kStatusAborted);
    EXPECT_EQ(f.m_Free.GetNum(), 2);  // refused reservations move nothing

    // Lines in progress still commit in order and the reader still sees them.
    EXPECT_EQ(f.EndModifyEx(b, 0), 1);
    EXPECT_EQ(f.EndModifyEx(a, 0), 0);
    EXPECT_EQ(f.EndModify(b), 0);
    EXPECT_EQ(Lines(f.m_Ready), (std::vector<uint8_t*>{a, b}));
    EXPECT_EQ(f.CheckReady(), Fifo::kStatusAborted);
    EXPECT_EQ(f.GetReadyCount(), Fifo::kStatusAborted);
    EXPECT_EQ(f.Reference(), a);

    // Aborting a line that is not reserved fails, and the FIFO has ended all the same.
    f.Reset();
    ASSERT_EQ(f.Open(2, 8), 0);
    uint8_t* d = Take(f);
    uint8_t stranger[8];
    DrainSignals(f);
    EXPECT_EQ(f.EndModifyEx(stranger, 1), -1);
    EXPECT_EQ(Taken(f), (Signals{false, false, false}));
    EXPECT_EQ(f.GetStatus(), Fifo::kStatusAborted);
    EXPECT_EQ(Lines(f.m_Modify), (std::vector<uint8_t*>{d}));
}

TEST(QelZFIFOPixelLine, NullEndModifyAbortsAndWakesEveryone) {
    struct Case {
        int reserved;
        int16_t result;
        int32_t freeAfter, modifyAfter;
    };
    const Case cases[] = {
        {0, -1, 3, 0},  // nothing reserved: the FIFO ends all the same
        {1, 0, 3, 0},   // the one reserved line returns to the free list
        {2, 0, 1, 2},   // two stay reserved until the owner empties the lists
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reserved);
        Fifo f;
        ASSERT_EQ(f.Open(3, 8), 0);
        for (int i = 0; i < c.reserved; ++i) Take(f);
        DrainSignals(f);
        EXPECT_EQ(f.EndModify(nullptr), c.result);
        EXPECT_EQ(f.GetStatus(), Fifo::kStatusAborted);
        EXPECT_EQ(Taken(f), (Signals{true, true, true}));
        EXPECT_EQ(f.m_Free.GetNum(), c.freeAfter);
        EXPECT_EQ(f.m_Modify.GetNum(), c.modifyAfter);
    }
}

TEST(QelZFIFOPixelLine, EndReferenceReleasesCountsAndSignals) {
    Fifo f;
    ASSERT_EQ(f.Open(4, 8), 0);
    uint8_t* a = Take(f);
    uint8_t* b = Take(f);
    ASSERT_EQ(f.EndModify(a), 0);
    ASSERT_EQ(f.EndModify(b), 0);
    DrainSignals(f);

    EXPECT_EQ(f.EndReference(3), -1);  // only two ready: nothing moves, no signal
    EXPECT_EQ(Taken(f), (Signals{false, false, false}));
    EXPECT_EQ(Lines(f.m_Ready), (std::vector<uint8_t*>{a, b}));

    EXPECT_EQ(f.EndReference(0), 0);  // only the wake-up
    EXPECT_EQ(Taken(f), (Signals{false, true, false}));
    EXPECT_EQ(f.m_Ready.GetNum(), 2);

    EXPECT_EQ(f.EndReference(1), 0);
    EXPECT_EQ(Taken(f), (Signals{false, true, false}));
    EXPECT_EQ(Lines(f.m_Ready), (std::vector<uint8_t*>{b}));
    EXPECT_EQ(f.m_Free.Get(0)->GetLine(), a);

    EXPECT_EQ(f.EndReference(-1), 0);  // ends the FIFO and wakes every waiter
    EXPECT_EQ(f.GetStatus(), Fifo::kStatusAborted);
    EXPECT_EQ(Taken(f), (Signals{true, true, true}));
    EXPECT_EQ(f.EndReference(1), 0);  // releases still work and still wake everyone
    EXPECT_EQ(Taken(f), (Signals{true, true, true}));
    EXPECT_EQ(f.m_Ready.GetNum(), 0);
}

TEST(QelZFIFOPixelLine, KeepCountHoldsTheLinesReleasedLast) {
    Fifo f;
    ASSERT_EQ(f.Open(6, 8, 2), 0);
    EXPECT_EQ(f.m_nKeep, 2);
    std::vector<uint8_t*> l;
    for (int i = 0; i < 4; ++i) {
        l.push_back(Take(f));
        ASSERT_EQ(f.EndModify(l.back()), 0);
    }
    EXPECT_EQ(f.EndReference(1), 0);
    EXPECT_EQ(f.EndReference(1), 0);
    EXPECT_EQ(Lines(f.m_Keep), (std::vector<uint8_t*>{l[0], l[1]}));
    EXPECT_EQ(f.EndReference(1), 0);  // the third release frees the oldest held line
    EXPECT_EQ(Lines(f.m_Keep), (std::vector<uint8_t*>{l[1], l[2]}));
    EXPECT_EQ(f.m_Free.Get(0)->GetLine(), l[0]);
    EXPECT_EQ(f.EndReference(1), 0);
    EXPECT_EQ(Lines(f.m_Keep), (std::vector<uint8_t*>{l[2], l[3]}));
    EXPECT_EQ(f.m_Free.GetNum(), 4);
    EXPECT_EQ(f.m_Free.Get(0)->GetLine(), l[1]);
    EXPECT_EQ(f.m_Free.Get(1)->GetLine(), l[0]);
}

TEST(QelZFIFOPixelLine, ResetAndCloseDeleteTheLinesOfEveryList) {
    const int64_t blocksBefore = g_QelZBufferAllocatedMemoryBytes.Get().blocks;
    {
        Fifo f;
        ASSERT_EQ(f.Open(8, 100, 1), 0);
        EXPECT_EQ(g_QelZBufferAllocatedMemoryBytes.Get().blocks, blocksBefore + 8);
        uint8_t* a = Take(f);
        uint8_t* b = Take(f);
        uint8_t* c = Take(f);
        Take(f);  // stays reserved
        ASSERT_EQ(f.EndModify(a), 0);
        ASSERT_EQ(f.EndModify(b), 0);
        ASSERT_EQ(f.EndModify(c), 0);
        ASSERT_EQ(f.EndReference(2), 0);  // one held back, one free
        EXPECT_EQ(f.m_Free.GetNum(), 5);
        EXPECT_EQ(f.m_Ready.GetNum(), 1);
        EXPECT_EQ(f.m_Modify.GetNum(), 1);
        EXPECT_EQ(f.m_Keep.GetNum(), 1);
        f.EndModify(nullptr);
        f.Reset();
        EXPECT_EQ(f.GetStatus(), 0);
        EXPECT_EQ(f.m_nKeep, 0);
        for (Fifo::List* l : {&f.m_Free, &f.m_Ready, &f.m_Modify, &f.m_Keep}) EXPECT_EQ(l->GetNum(), 0);
        EXPECT_EQ(g_QelZBufferAllocatedMemoryBytes.Get().blocks, blocksBefore);

        // The close of a read empties the lists and leaves the status alone.
        ASSERT_EQ(f.Open(3, 10), 0);
        Take(f);
        f.Abort();
        f.Empty();
        EXPECT_EQ(f.GetStatus(), Fifo::kStatusAborted);
        EXPECT_EQ(f.m_Free.GetNum() + f.m_Modify.GetNum(), 0);
        Fifo::Delete(&f.m_Free);  // an empty list: nothing happens
        ASSERT_EQ(f.Open(3, 10), 0);  // the next open runs again
        EXPECT_EQ(f.GetStatus(), 0);
    }
    EXPECT_EQ(g_QelZBufferAllocatedMemoryBytes.Get().blocks, blocksBefore);
}

TEST(QelZFIFOPixelLine, LineWithoutBufferIsRefusedAndStaysFree) {
    Fifo f;
    ASSERT_EQ(f.Open(2, 0), 0);
    uint8_t* line = reinterpret_cast<uint8_t*>(1);
    EXPECT_EQ(f.BeginModify(&line), -1);
    EXPECT_EQ(line, nullptr);
    EXPECT_EQ(f.m_Free.GetNum(), 2);
    EXPECT_EQ(f.m_Modify.GetNum(), 0);
    EXPECT_EQ(f.StartModify(&line), -1);
    EXPECT_EQ(f.m_Free.GetNum(), 2);
}

TEST(QelZFIFOPixelLine, LinesAreAlignedForEveryPixelType) {
    QelZFIFOPixelLine<_QELZPIXEL48> f48;
    ASSERT_EQ(f48.Open(5, 33), 0);
    QelZFIFOPixelLine<uint8_t> f8;
    ASSERT_EQ(f8.Open(5, 3), 0);
    for (int i = 0; i < 5; ++i) {
        _QELZPIXEL48* p = nullptr;
        ASSERT_EQ(f48.BeginModify(&p), 0);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 64, 0u);
        std::memset(p, 0xff, sizeof(_QELZPIXEL48) * 33);  // the whole line is writable
        uint8_t* q = nullptr;
        ASSERT_EQ(f8.BeginModify(&q), 0);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(q) % 64, 0u);
    }
}

TEST(QelZFIFOPixelLine, SemaphoreSignalledTwiceReleasesOneWait) {
    Fifo f;
    ASSERT_EQ(f.Open(2, 4), 0);
    DrainSignals(f);
    uint8_t* a = Take(f);
    uint8_t* b = Take(f);
    ASSERT_EQ(f.EndModify(a), 0);
    ASSERT_EQ(f.EndModify(b), 0);
    EXPECT_TRUE(f.m_semCommitted.Wait(Fifo::kWaitMs));
    EXPECT_FALSE(f.m_semCommitted.Wait(Fifo::kWaitMs));
}

// Several writers finishing in any order and one reader: every line arrives once, in the order
// in which it was reserved.
TEST(QelZFIFOPixelLine, FourWritersOneReaderKeepTheOrder) {
    constexpr int32_t kLines = 100000;
    constexpr int kWriters = 4;
    Fifo f;
    ASSERT_EQ(f.Open(16, sizeof(int32_t) * 4), 0);
    std::mutex reserve;  // pairs a reservation with its sequence number
    int32_t next = 0;
    std::atomic<int> failures{0};

    // Each side yields a few times before it waits: a signal wakes only one of several waiters,
    // and the others would each lose a whole time-out.
    const auto Pause = [](HostSemaphore& sem, int& spins) {
        if (++spins < 64)
            std::this_thread::yield();
        else
            sem.Wait(Fifo::kWaitMs);
    };
    auto writer = [&] {
        for (;;) {
            uint8_t* line = nullptr;
            int32_t seq;
            int spins = 0;
            for (;;) {
                std::unique_lock<std::mutex> lock(reserve);
                if (next >= kLines) return;
                const int16_t st = f.BeginModify(&line);
                if (st == 0) {
                    seq = next++;
                    break;
                }
                lock.unlock();
                if (st != 1) {
                    failures++;
                    return;
                }
                Pause(f.m_semReleased, spins);
            }
            for (int k = 0; k < 4; ++k) std::memcpy(line + 4 * k, &seq, 4);
            if (seq % 7 == 0) std::this_thread::yield();  // finish out of order now and then
            int16_t st;
            spins = 0;
            while ((st = f.EndModifyEx(line, 0)) == 1) Pause(f.m_semTurn, spins);
            if (st != 0) failures++;
        }
    };
    std::vector<std::thread> writers;
    for (int i = 0; i < kWriters; ++i) writers.emplace_back(writer);

    int32_t expected = 0;
    int spins = 0;
    while (expected < kLines) {
        const int16_t st = f.CheckReady();
        if (st == 1) {
            Pause(f.m_semCommitted, spins);
            continue;
        }
        spins = 0;
        ASSERT_EQ(st, 0);
        const uint8_t* line = f.Reference();
        int32_t seq[4];
        std::memcpy(seq, line, sizeof seq);
        if (seq[0] != expected || seq[3] != expected) {
            ADD_FAILURE() << "line " << seq[0] << " where " << expected << " was due";
            f.EndReference(-1);
            break;
        }
        ASSERT_EQ(f.EndReference(1), 0);
        ++expected;
    }
    for (std::thread& t : writers) t.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(expected, kLines);
    EXPECT_EQ(f.m_Free.GetNum(), 16);
}

}  // namespace
