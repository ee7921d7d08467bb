#include "qelz/runtime/QelZBuffer.h"
#include "qelz/runtime/QelZDebug.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Tally = QelZBufferTally::Values;

Tally Now() { return g_QelZBufferAllocatedMemoryBytes.Get(); }

// Change of the tally's current bytes and blocks since a snapshot.
::testing::AssertionResult Moved(const Tally& before, int64_t bytes, int64_t blocks) {
    const Tally now = Now();
    if (now.bytes - before.bytes == bytes && now.blocks - before.blocks == blocks)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "tally moved by " << now.bytes - before.bytes << " bytes, "
                                         << now.blocks - before.blocks << " blocks; expected " << bytes
                                         << ", " << blocks;
}

// An element class that counts constructions and destructions and can be told to fail.
struct Counted {
    Counted() {
        if (s_failAt >= 0 && s_built == s_failAt) throw std::runtime_error("element");
        ++s_built;
        ++s_alive;
    }
    Counted(const Counted&) = delete;
    Counted& operator=(const Counted& o) {
        v = o.v;
        return *this;
    }
    ~Counted() { --s_alive; }
    int v = 7;
    static int s_built, s_alive, s_failAt;
};
int Counted::s_built = 0, Counted::s_alive = 0, Counted::s_failAt = -1;

class QelZBufferTest : public ::testing::Test {
protected:
    void SetUp() override {
        Counted::s_built = Counted::s_alive = 0;
        Counted::s_failAt = -1;
        m_start = Now();
    }
    void TearDown() override {
        EXPECT_TRUE(Moved(m_start, 0, 0)) << "blocks leaked from the tally";
        EXPECT_EQ(Counted::s_alive, 0);
        const Tally t = Now();
        EXPECT_GE(t.peakBytes, t.bytes);
        EXPECT_GE(t.peakBlocks, t.blocks);
    }
    Tally m_start{};
};

}  // namespace

TEST_F(QelZBufferTest, NewCountsBytesBlocksAndPeaks) {
    {
        QelZBuffer<double> a(10);
        ASSERT_NE(a.GetData(), nullptr);
        EXPECT_EQ(a.GetCount(), 10);
        EXPECT_TRUE(Moved(m_start, 80, 1));
        QelZBuffer<uint16_t> b(5);
        EXPECT_TRUE(Moved(m_start, 90, 2));
        const Tally peak = Now();
        EXPECT_GE(peak.peakBytes, peak.bytes);
        EXPECT_GE(peak.peakBlocks, peak.blocks);

        EXPECT_EQ(a.NewFunc(0, 1), nullptr);  // frees the old block, leaves the buffer empty
        EXPECT_EQ(a.GetData(), nullptr);
        EXPECT_EQ(a.GetCount(), 0);
        EXPECT_TRUE(Moved(m_start, 10, 1));
        EXPECT_EQ(Now().peakBytes, peak.peakBytes);  // peaks stay
        EXPECT_EQ(a.DeleteFunc(), -1);
        EXPECT_EQ(a.NewFunc(-5, 0), nullptr);
        EXPECT_EQ(a.IsAutoDelete(), 0);
    }
    EXPECT_TRUE(Moved(m_start, 0, 0));
}

TEST_F(QelZBufferTest, ClassElementsAreBuiltAndDestroyedOncePerElement) {
    {
        QelZBuffer<Counted> b(4);
        EXPECT_EQ(Counted::s_alive, 4);
        EXPECT_EQ(b[3].v, 7);
        b.New(2);
        EXPECT_EQ(Counted::s_alive, 2);
        EXPECT_TRUE(Moved(m_start, int64_t(2 * sizeof(Counted)), 1));
    }
    EXPECT_EQ(Counted::s_alive, 0);
}

TEST_F(QelZBufferTest, ThrowingElementOrExhaustedMemoryLeavesItEmptyAndUncounted) {
    QelZBuffer<Counted> b(3);
    Counted::s_failAt = Counted::s_built + 2;  // the third element of the next block throws
    EXPECT_EQ(b.New(5), nullptr);
    EXPECT_EQ(b.GetData(), nullptr);
    EXPECT_EQ(b.GetCount(), 0);
    EXPECT_EQ(Counted::s_alive, 0);
    EXPECT_TRUE(Moved(m_start, 0, 0));
    Counted::s_failAt = -1;

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)  // sanitizers abort on such sizes
    struct Mebibyte {
        char bytes[1 << 20];
    };
    QelZBuffer<Mebibyte> huge(3);
    EXPECT_EQ(huge.New(INT32_MAX), nullptr);  // 2 PiB: fails without throwing
    EXPECT_EQ(huge.GetCount(), 0);
    EXPECT_TRUE(Moved(m_start, 0, 0));  // the old block went, the new one never counted
#endif

    QelZBufferAligned<uint64_t, 128> hugeAligned;
    EXPECT_EQ(hugeAligned.New(INT32_MAX / 2), nullptr);  // does not fit the aligned allocator
    EXPECT_EQ(hugeAligned.GetCount(), 0);
}

TEST_F(QelZBufferTest, NonOwningBufferForgetsItsBlockAndCopiesOwnTheirs) {
    QelZBuffer<int32_t> shown(3, 0);  // allocated but not owned: stays counted until released
    int32_t* block = shown.GetData();
    ASSERT_NE(block, nullptr);
    block[0] = 1, block[1] = 2, block[2] = 3;

    QelZBuffer<int32_t> copy(shown);
    EXPECT_EQ(copy.IsAutoDelete(), 1);
    EXPECT_NE(copy.GetData(), block);
    EXPECT_EQ(copy[2], 3);

    QelZBuffer<int32_t> target(1, 0);
    int32_t* targetOld = target.GetData();
    target = shown;  // keeps the target's flag: the new block is not owned either
    EXPECT_EQ(target.IsAutoDelete(), 0);
    EXPECT_EQ(target[1], 2);
    EXPECT_TRUE(Moved(m_start, 4 * (3 + 3 + 1 + 3), 4));

    shown.NewFunc(2, 1);  // a fresh block; the old one is not freed
    EXPECT_NE(shown.GetData(), nullptr);
    EXPECT_EQ(block[2], 3);
    EXPECT_TRUE(Moved(m_start, 4 * (3 + 3 + 1 + 3 + 2), 5));

    // Clean up the blocks nobody owns the way an owner would.
    delete[] block;
    g_QelZBufferAllocatedMemoryBytes.Uncount(12);
    delete[] targetOld;
    g_QelZBufferAllocatedMemoryBytes.Uncount(4);
    target.DeleteFunc();
}

TEST_F(QelZBufferTest, AssignmentToItselfChangesNothing) {
    QelZBuffer<std::string> s(2);
    s[0] = "a";
    s[1] = "b";
    const std::string* before = s.GetData();
    QelZBuffer<std::string>& alias = s;
    s = alias;
    EXPECT_EQ(s.GetData(), before);
    EXPECT_EQ(s[1], "b");
    QelZBuffer<std::string> t;
    t = s;
    EXPECT_EQ(t[0], "a");
    EXPECT_NE(t.GetData(), s.GetData());
}

TEST_F(QelZBufferTest, DetachHandsTheBlockOutOnce) {
    QelZBuffer<Counted> b(3);
    Counted* p = b.Detach();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(b.GetData(), p);  // still shown, no longer owned or counted
    EXPECT_EQ(b.GetCount(), 3);
    EXPECT_EQ(b.IsAutoDelete(), 0);
    EXPECT_TRUE(Moved(m_start, 0, 0));
    EXPECT_EQ(b.Detach(), nullptr);
    EXPECT_EQ(Counted::s_alive, 3);
    delete[] p;

    QelZBuffer<char> empty;
    EXPECT_EQ(empty.Detach(), nullptr);
    EXPECT_EQ(empty.IsAutoDelete(), 0);
}

TEST_F(QelZBufferTest, WatchLocationMirrorsTheDataPointer) {
    int32_t* watch = reinterpret_cast<int32_t*>(1);
    QelZBuffer<int32_t> b;
    b.New(4, 1, &watch);
    EXPECT_EQ(watch, b.GetData());
    b.New(6);
    EXPECT_EQ(watch, b.GetData());
    EXPECT_EQ(b.DeleteFunc(), 0);
    EXPECT_EQ(watch, nullptr);

    // The owner cleared its variable: the block is in other hands, neither freed nor uncounted.
    b.New(5);
    int32_t* taken = watch;
    watch = nullptr;
    EXPECT_EQ(b.DeleteFunc(), 0);
    EXPECT_EQ(b.GetData(), nullptr);
    EXPECT_EQ(b.GetCount(), 0);
    EXPECT_TRUE(Moved(m_start, 20, 1));
    delete[] taken;
    g_QelZBufferAllocatedMemoryBytes.Uncount(20);

    // A new watch variable takes over; the old one receives the pointer too.
    int32_t* second = nullptr;
    b.New(2, 1, &watch);
    b.New(3, 1, &second);
    EXPECT_EQ(second, b.GetData());
    EXPECT_EQ(watch, b.GetData());
    EXPECT_EQ(b.GetWatch(), &second);
}

TEST_F(QelZBufferTest, AlignedBufferUsesTheAlignedAllocatorAndNeverHandsItOut) {
    {
        QelZBufferAligned<uint16_t, 520> a(7);
        ASSERT_NE(a.GetData(), nullptr);
        EXPECT_EQ(a.GetAlignment(), 1u);
        EXPECT_EQ(a.GetAlignOffset(), 0u);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(a.GetData()) % alignof(uint16_t), 0u);
        EXPECT_TRUE(Moved(m_start, 14, 1));
        for (int i = 0; i < 7; ++i) a[i] = uint16_t(i * 3);

        EXPECT_EQ(a.Detach(), nullptr);  // an aligned block is never handed out
        EXPECT_EQ(a.IsAutoDelete(), 1);

        QelZBufferAligned<uint16_t, 520> copy(a);
        EXPECT_EQ(copy[6], 18);
        QelZBufferAligned<uint16_t, 520> assigned;
        assigned = a;  // goes through the aligned NewFunc
        EXPECT_EQ(assigned[5], 15);
        EXPECT_NE(assigned.GetData(), a.GetData());
        EXPECT_TRUE(Moved(m_start, 42, 3));

        QelZBuffer<uint16_t>& asBase = assigned;
        asBase.New(3);  // virtual: still an aligned block
        EXPECT_EQ(assigned.Detach(), nullptr);
        EXPECT_TRUE(Moved(m_start, 34, 3));
        EXPECT_EQ(a.NewFunc(0, 1), nullptr);
        EXPECT_TRUE(Moved(m_start, 20, 2));
    }
    EXPECT_TRUE(Moved(m_start, 0, 0));
}

TEST_F(QelZBufferTest, TallyStaysExactUnderManyThreads) {
    constexpr int kThreads = 4, kIter = 3000;
    std::vector<std::thread> ts;
    for (int t = 0; t < kThreads; ++t)
        ts.emplace_back([t] {
            for (int i = 0; i < kIter; ++i) {
                QelZBuffer<char> b(1 + (i + t) % 64);
                QelZBufferAligned<char, 128> a(1 + i % 32);
                b.New(1 + i % 5);
            }
        });
    for (auto& t : ts) t.join();
    const Tally now = Now();
    EXPECT_EQ(now.bytes, m_start.bytes);
    EXPECT_EQ(now.blocks, m_start.blocks);
    EXPECT_GE(now.peakBlocks, m_start.blocks + 2);
}

namespace {

// An aligned buffer made to show data that did not come from the aligned allocator.
class ForeignAligned : public QelZBufferAligned<char, 128> {
public:
    void Show(char* p, int32_t n) {
        m_pData = p;
        m_nCount = n;
    }
};

std::string g_traced;
void Capture(const char* text) {
    if (text) g_traced += text;
}

}  // namespace

TEST_F(QelZBufferTest, AlignedBufferReportsForeignDataAndLeavesItAlone) {
    QelZDebug::ResetForTest();
    QelZDebug::SetTraceFunc(&Capture);
    g_traced.clear();
    char outside[8] = "abcdefg";
    {
        ForeignAligned b;
        b.Show(outside, 8);
        EXPECT_EQ(b.DeleteFunc(), 0);  // reported, nothing released or uncounted
        EXPECT_EQ(b.GetData(), nullptr);
        EXPECT_EQ(b.GetCount(), 0);
        EXPECT_EQ(g_traced, "QelZ/QelZBuffer(903) : Assert Failed.\n");
        b.Show(outside, 8);
    }  // the destructor reports once more and still leaves the array alone
    EXPECT_EQ(g_traced, "QelZ/QelZBuffer(903) : Assert Failed.\nQelZ/QelZBuffer(903) : Assert Failed.\n");
    EXPECT_STREQ(outside, "abcdefg");
    QelZDebug::ResetForTest();
}
