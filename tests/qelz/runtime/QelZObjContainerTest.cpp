#include "qelz/runtime/QelZObjContainer.h"

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "qelz/runtime/QelZObjContents.h"
#include "qelz/runtime/QelZObject.h"

namespace {

std::atomic<int> g_constructed{0};
std::atomic<int> g_destroyed{0};
std::atomic<int> g_finalised{0};

// A shared object that counts its constructions, finalisations and destructions; its finaliser
// answers `deleteOnFinalise`.
struct TestObj : QelZObjContents {
    explicit TestObj(uint8_t deleteOnFinalise = 1) : m_bDelete(deleteOnFinalise) { ++g_constructed; }
    TestObj(const TestObj& other) : QelZObjContents(other), m_bDelete(other.m_bDelete) {
        std::memcpy(m_Payload, other.m_Payload, sizeof(m_Payload));
        ++g_constructed;
    }
    ~TestObj() override { ++g_destroyed; }
    uint8_t QelZObjContentsAutomaticFinalize() override {
        ++g_finalised;
        const uint8_t base = QelZObjContents::QelZObjContentsAutomaticFinalize();
        return m_bDelete ? base : 0;
    }
    uint8_t m_bDelete;
    int32_t m_Payload[12] = {};
};

// T whose contents base is not its first base, so conversions must adjust the address.
struct OtherBase {
    virtual ~OtherBase() = default;
    int64_t m_Other = 5;
};
struct TwoBases : OtherBase, TestObj {};

QelZObjTallyValues Tally() { return QelZObjContainerBase::m_AllocatedMemoryBytes.Get(); }

class QelZObjContainerTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_base = Tally();
        m_constructed0 = g_constructed;
        m_destroyed0 = g_destroyed;
        m_finalised0 = g_finalised;
    }
    int64_t Bytes() const { return Tally().m_nBytes - m_base.m_nBytes; }
    int64_t Objects() const { return Tally().m_nObjects - m_base.m_nObjects; }
    int Constructed() const { return g_constructed - m_constructed0; }
    int Destroyed() const { return g_destroyed - m_destroyed0; }
    int Finalised() const { return g_finalised - m_finalised0; }

    QelZObjTallyValues m_base{};
    int m_constructed0 = 0, m_destroyed0 = 0, m_finalised0 = 0;
};

// Holds a lock on another task until destroyed.
class OtherTask {
public:
    OtherTask(std::function<void()> take, std::function<void()> give)
        : m_thread([this, take, give] {
              take();
              m_taken = true;
              while (!m_release) HostYield();
              give();
          }) {
        while (!m_taken) HostYield();
    }
    ~OtherTask() {
        m_release = true;
        m_thread.join();
    }

private:
    std::atomic<bool> m_taken{false};
    std::atomic<bool> m_release{false};
    std::thread m_thread;
};

}  // namespace

// ---- Reference counting and the tally --------------------------------------------------------

TEST_F(QelZObjContainerTest, AdoptionCountsTheObjectAndTheLastHolderDeletesIt) {
    TestObj* o = new TestObj;
    {
        QelZObjContainer<TestObj> h(o);
        EXPECT_EQ(h.Get(), o);
        EXPECT_EQ(o->GetRefCount(), 1);
        EXPECT_EQ(h.GetRefCount(), 1);
        EXPECT_EQ(o->m_bOwned, 1);
        EXPECT_EQ(o->m_nSize, sizeof(TestObj));
        EXPECT_EQ(Bytes(), int64_t(sizeof(TestObj)));
        EXPECT_EQ(Objects(), 1);
        {
            QelZObjContainer<TestObj> copy(h);
            EXPECT_EQ(copy.Get(), o);
            EXPECT_EQ(o->GetRefCount(), 2);
            EXPECT_EQ(Objects(), 1);  // sharing adds no size
            EXPECT_EQ(Bytes(), int64_t(sizeof(TestObj)));
        }
        EXPECT_EQ(o->GetRefCount(), 1);
        EXPECT_EQ(Destroyed(), 0);
    }
    EXPECT_EQ(Finalised(), 1);
    EXPECT_EQ(Destroyed(), 1);
    EXPECT_EQ(Bytes(), 0);
    EXPECT_EQ(Objects(), 0);
    const QelZObjTallyValues t = Tally();
    EXPECT_GE(t.m_nPeakBytes, m_base.m_nBytes + int64_t(sizeof(TestObj)));
    EXPECT_GE(t.m_nPeakObjects, m_base.m_nObjects + 1);
}

TEST_F(QelZObjContainerTest, CopyOutlivingTheOriginalKeepsTheObject) {
    QelZObjContainer<TestObj> outer;
    EXPECT_TRUE(outer.IsEmpty());
    EXPECT_EQ(outer.GetRefCount(), 0);
    {
        QelZObjContainer<TestObj> h(new TestObj);
        outer = h;
        EXPECT_EQ(h.GetRefCount(), 2);
    }
    ASSERT_FALSE(outer.IsEmpty());
    EXPECT_EQ(outer.GetRefCount(), 1);
    EXPECT_EQ(Destroyed(), 0);
    outer.Release();
    EXPECT_EQ(Destroyed(), 1);
    EXPECT_EQ(Objects(), 0);
}

TEST_F(QelZObjContainerTest, AssigningAHolderOrItsOwnObjectToItselfChangesNothing) {
    QelZObjContainer<TestObj> h(new TestObj);
    TestObj* o = h;
    QelZObjContainer<TestObj>& alias = h;
    h = alias;
    EXPECT_EQ(h.Get(), o);
    EXPECT_EQ(o->GetRefCount(), 1);
    EXPECT_EQ(h = o, o);
    EXPECT_EQ(o->GetRefCount(), 1);
    h.ReleaseAndSet(static_cast<const QelZObjContainerBase&>(alias));
    EXPECT_EQ(o->GetRefCount(), 1);
    EXPECT_EQ(Destroyed(), 0);
    EXPECT_EQ(Objects(), 1);
    EXPECT_EQ(Bytes(), int64_t(sizeof(TestObj)));
    EXPECT_FALSE(h.GetLock().IsLocked());
}

TEST_F(QelZObjContainerTest, ReplacingTheObjectLetsGoOfThePreviousOne) {
    QelZObjContainer<TestObj> h(new TestObj);
    TestObj* second = new TestObj;
    h = second;
    EXPECT_EQ(Destroyed(), 1);
    EXPECT_EQ(h.Get(), second);
    EXPECT_EQ(Objects(), 1);
    h = static_cast<TestObj*>(nullptr);
    EXPECT_TRUE(h.IsEmpty());
    EXPECT_EQ(Destroyed(), 2);
    EXPECT_EQ(Objects(), 0);
    EXPECT_EQ(Bytes(), 0);
}

TEST_F(QelZObjContainerTest, FinaliserAnsweringFalseKeepsTheObjectButTakesItOutOfTheTally) {
    TestObj* o = new TestObj(0);
    { QelZObjContainer<TestObj> h(o); }
    EXPECT_EQ(Finalised(), 1);
    EXPECT_EQ(Destroyed(), 0);
    EXPECT_EQ(o->GetRefCount(), 0);
    EXPECT_FALSE(o->m_Lock.IsLocked());
    EXPECT_EQ(Objects(), 0);
    EXPECT_EQ(Bytes(), 0);

    // The same through a modify guard replacing it: the guard's lock level on it is given back.
    QelZObjContainer<TestObj> h(o);
    {
        auto g = h.LockForModify(0);
        g = new TestObj;
    }
    EXPECT_EQ(Finalised(), 2);
    EXPECT_EQ(Destroyed(), 0);
    EXPECT_FALSE(o->m_Lock.IsLocked());
    EXPECT_EQ(Objects(), 1);
    delete o;
    h.Release();
    EXPECT_EQ(Destroyed(), 2);
    EXPECT_EQ(Objects(), 0);
    EXPECT_EQ(Bytes(), 0);
}

// Objects adopted without a size are not counted, whatever happens to them afterwards: neither
// count of the tally ever drops below what was added.
TEST_F(QelZObjContainerTest, AdoptionWithoutASizeNeverDrivesTheTallyNegative) {
    struct Scenario {
        const char* name;
        std::function<void(TestObj*, const std::function<void()>&)> run;
    };
    const std::vector<Scenario> scenarios = {
        {"adopted and let go without a size",
         [](TestObj* o, const std::function<void()>& check) {
             QelZObjContainerBase h;
             h.ReleaseAndSet(o, 0);
             EXPECT_EQ(o->m_bOwned, 1);
             check();
             h.Release();
         }},
        {"kept out of its last holder, then adopted again without a size",
         [](TestObj* o, const std::function<void()>& check) {
             QelZObjContainer<TestObj> h(o);
             EXPECT_EQ(h.ReleaseKeepLast(), o);
             check();
             QelZObjContainerBase h2;
             h2.ReleaseAndSet(o, 0);
             check();
             h2.Release();
         }},
        {"a later holder's size is ignored while the object is referenced",
         [](TestObj* o, const std::function<void()>& check) {
             QelZObjContainerBase h, h2;
             h.ReleaseAndSet(o, 0);
             h2.ReleaseAndSet(o, 100);
             EXPECT_EQ(o->GetRefCount(), 2);
             check();
             h.Release();
             check();
             h2.Release();
         }},
        {"disowned while shared, then adopted again without a size",
         [](TestObj* o, const std::function<void()>& check) {
             QelZObjContainer<TestObj> h(o);
             QelZObjContainerBase h2(h);
             EXPECT_EQ(h2.ReleaseDisown(), o);
             check();
             h.Release();
             EXPECT_EQ(o->GetRefCount(), 0);
             check();
             QelZObjContainerBase h3;
             h3.ReleaseAndSet(o, 0);
             check();
             h3.Release();
         }},
        {"installed through a modify guard without a size",
         [](TestObj* o, const std::function<void()>& check) {
             QelZObjContainerBase h;
             {
                 auto g = h.LockForModify(0);
                 EXPECT_EQ(g.SetContents(o, 0), 0);
             }
             check();
             h.Release();
         }},
    };
    for (const Scenario& s : scenarios) {
        SCOPED_TRACE(s.name);
        SetUp();
        auto check = [this] {
            EXPECT_GE(Objects(), 0);
            EXPECT_GE(Bytes(), 0);
        };
        s.run(new TestObj, check);
        EXPECT_EQ(Destroyed(), 1);
        EXPECT_EQ(Objects(), 0);
        EXPECT_EQ(Bytes(), 0);
    }
}

// Every case of the core exchange's release of the previous object.
TEST_F(QelZObjContainerTest, CoreExchangeReleaseCases) {
    enum class State { Last, Shared, Unowned, Unreferenced };
    struct Row {
        const char* name;
        State state;
        uint8_t bKeepLast, bDisown, bReport;
        bool returnsPrevious;
        bool deleted;
        int32_t countAfter;
        uint8_t ownedAfter;
        int wasLast;  // 7: not written
        int64_t objectsDelta;
    };
    const Row rows[] = {
        {"last, plain", State::Last, 0, 0, 1, false, true, 0, 0, 7, -1},
        {"last, keep, reported", State::Last, 1, 0, 1, true, false, 0, 1, 1, -1},
        {"last, keep, unreported", State::Last, 1, 0, 0, true, false, 0, 1, 7, -1},
        {"last, disown", State::Last, 0, 1, 1, true, false, 0, 1, 1, -1},
        {"shared, plain", State::Shared, 0, 0, 1, true, false, 1, 1, 7, 0},
        {"shared, keep, reported", State::Shared, 1, 0, 1, true, false, 1, 1, 0, 0},
        {"shared, keep, unreported", State::Shared, 1, 0, 0, false, false, 1, 1, 7, 0},
        {"shared, disown", State::Shared, 0, 1, 1, true, false, 1, 0, 7, -1},
        {"unowned, plain", State::Unowned, 0, 0, 1, true, false, 0, 0, 7, 0},
        {"unowned, keep", State::Unowned, 1, 0, 1, false, false, 0, 0, 7, 0},
        {"unowned, disown", State::Unowned, 0, 1, 1, false, false, 0, 0, 7, 0},
        {"unreferenced, plain", State::Unreferenced, 0, 0, 1, true, false, 0, 1, 7, 0},
        {"unreferenced, keep", State::Unreferenced, 1, 0, 1, false, false, 0, 1, 7, 0},
        {"unreferenced, disown", State::Unreferenced, 0, 1, 1, false, false, 0, 1, 7, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        SetUp();
        TestObj* o = new TestObj;
        QelZObjContainerBase a, b;
        switch (r.state) {
        case State::Last: a.ReleaseAndSet(o, sizeof(TestObj)); break;
        case State::Shared:
            a.ReleaseAndSet(o, sizeof(TestObj));
            b = a;
            break;
        case State::Unowned:
            a.ReleaseAndSet(o, sizeof(TestObj));
            b = a;
            b.ReleaseDisown();
            break;
        case State::Unreferenced:
            a.ReleaseAndSet(o, 0);
            o->m_nRefCount = 0;
            break;
        }
        const int64_t objects0 = Objects();
        uint8_t wasLast = 7;
        a.GetLock().Lock();
        QelZObjContents* result =
            a._ReleaseAndSet(nullptr, 0, r.bKeepLast, r.bReport ? &wasLast : nullptr, r.bDisown, 1);
        a.GetLock().Unlock();
        EXPECT_TRUE(a.IsEmpty());
        EXPECT_EQ(result, r.returnsPrevious ? o : nullptr);
        EXPECT_EQ(wasLast, r.wasLast);
        EXPECT_EQ(Objects() - objects0, r.objectsDelta);
        EXPECT_EQ(Destroyed(), r.deleted ? 1 : 0);
        if (!r.deleted) {
            EXPECT_EQ(o->GetRefCount(), r.countAfter);
            EXPECT_EQ(o->m_bOwned, r.ownedAfter);
            EXPECT_FALSE(o->m_Lock.IsLocked());
        }
        b.Release();
        if (Destroyed() == 0) {
            EXPECT_EQ(o->GetRefCount(), 0);
            delete o;
        }
        EXPECT_EQ(Objects(), 0);
        EXPECT_EQ(Bytes(), 0);
    }
}

TEST_F(QelZObjContainerTest, DisownedObjectIsNotDeletedByItsLastHolder) {
    TestObj* o = new TestObj;
    QelZObjContainer<TestObj> h(o);
    QelZObjContainer<TestObj> other(h);
    EXPECT_EQ(other.ReleaseDisown(), o);
    EXPECT_EQ(o->m_bOwned, 0);
    EXPECT_EQ(o->GetRefCount(), 1);
    EXPECT_EQ(Objects(), 0);
    EXPECT_EQ(Bytes(), 0);
    h.Release();
    EXPECT_EQ(o->GetRefCount(), 0);
    EXPECT_EQ(Finalised(), 0);
    EXPECT_EQ(Destroyed(), 0);
    delete o;
}

TEST_F(QelZObjContainerTest, KeepLastHandsBackOnlyTheLastReference) {
    QelZObjContainer<TestObj> h(new TestObj);
    TestObj* o = h;
    QelZObjContainer<TestObj> copy(h);
    uint8_t wasLast = 9;
    EXPECT_EQ(copy.ReleaseKeepLast(&wasLast), o);
    EXPECT_EQ(wasLast, 0);
    EXPECT_EQ(o->GetRefCount(), 1);
    EXPECT_EQ(Objects(), 1);
    EXPECT_EQ(h.ReleaseKeepLast(&wasLast), o);
    EXPECT_EQ(wasLast, 1);
    EXPECT_EQ(o->GetRefCount(), 0);
    EXPECT_EQ(Finalised(), 0);
    EXPECT_EQ(Destroyed(), 0);
    EXPECT_EQ(Objects(), 0);
    // The caller owns it now; a new holder can adopt it again and count it again.
    h = o;
    EXPECT_EQ(Objects(), 1);
    EXPECT_EQ(Bytes(), int64_t(sizeof(TestObj)));
    h.Release();
    EXPECT_EQ(Destroyed(), 1);
    EXPECT_EQ(Objects(), 0);
}

TEST_F(QelZObjContainerTest, TypedHolderAdjustsPointersOfASecondBase) {
    TwoBases* t = new TwoBases;
    QelZObjContainer<TwoBases> h(t);
    EXPECT_EQ(h.Get(), t);
    EXPECT_EQ(h.GetContents(), static_cast<QelZObjContents*>(t));
    EXPECT_NE(static_cast<void*>(h.GetContents()), static_cast<void*>(t));
    EXPECT_EQ(h->m_Other, 5);
    EXPECT_EQ(t->m_nSize, sizeof(TwoBases));
    {
        auto g = h.LockForModify(0);
        EXPECT_EQ(g.Get(), t);
        auto r = h.LockForReference(0);  // recursive for this task
        EXPECT_EQ(r.Get(), t);
    }
    QelZObjContainer<TwoBases> empty;
    EXPECT_EQ(empty.Get(), nullptr);
    EXPECT_EQ(empty = static_cast<TwoBases*>(nullptr), nullptr);
    EXPECT_EQ(empty.LockForModify(0).Get(), nullptr);
    h.Release();
    EXPECT_EQ(Destroyed(), 1);
    EXPECT_EQ(Bytes(), 0);
}

// ---- Guards ------------------------------------------------------------------------------------

TEST_F(QelZObjContainerTest, NoWaitLockFailsAndLeavesEveryLockAsItWas) {
    struct Case {
        const char* name;
        bool emptyHolder;
        bool lockHolderElsewhere;
    };
    const Case cases[] = {
        {"holder locked by another task", false, true},
        {"object locked by another task", false, false},
        {"holder without an object", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QelZObjContainer<TestObj> h;
        if (!c.emptyHolder) h = new TestObj;
        TestObj* o = h;
        {
            std::unique_ptr<OtherTask> other;
            if (!c.emptyHolder) {
                QelZBlockSemaphore& lock = c.lockHolderElsewhere ? h.GetLock() : o->m_Lock;
                other.reset(new OtherTask([&lock] { lock.Lock(); }, [&lock] { lock.Unlock(); }));
            }
            auto g = h.LockForModify(1);
            EXPECT_TRUE(g.IsEmpty());
            EXPECT_EQ(g.Get(), nullptr);
            auto r = h.LockForReference(1);
            EXPECT_TRUE(r.IsEmpty());
            QelZObjContainer<TestObj> spare(new TestObj);
            QelZObjContainerReferenceBase otherGuard;
            auto m = spare.MultiLockForReference(h, &otherGuard, 1);
            EXPECT_TRUE(m.IsEmpty());
            EXPECT_TRUE(otherGuard.IsEmpty());
            EXPECT_FALSE(spare.GetLock().IsLocked());
            EXPECT_FALSE(spare->m_Lock.IsLocked());
            // The lock the other task does not hold is free; the one it holds is still its own.
            if (c.emptyHolder) {
                EXPECT_FALSE(h.GetLock().IsLocked());
            } else if (c.lockHolderElsewhere) {
                EXPECT_FALSE(o->m_Lock.IsLocked());
                EXPECT_NE(h.GetLock().GetOwner(), HostCurrentTaskID());
                EXPECT_EQ(h.GetLock().GetCount(), 1);
            } else {
                EXPECT_FALSE(h.GetLock().IsLocked());
                EXPECT_NE(o->m_Lock.GetOwner(), HostCurrentTaskID());
                EXPECT_EQ(o->m_Lock.GetCount(), 1);
            }
        }
        EXPECT_FALSE(h.GetLock().IsLocked());
        if (o) {
            EXPECT_FALSE(o->m_Lock.IsLocked());
            // Once free, the same attempt succeeds and holds one level of each lock.
            auto g = h.LockForModify(1);
            EXPECT_FALSE(g.IsEmpty());
            EXPECT_EQ(g.Get(), o);
            EXPECT_EQ(h.GetLock().GetCount(), 1);
            EXPECT_EQ(o->m_Lock.GetCount(), 1);
        }
        EXPECT_FALSE(h.GetLock().IsLocked());
    }
}

TEST_F(QelZObjContainerTest, WaitingModifyGuardOnAnEmptyHolderInstallsAnObject) {
    QelZObjContainer<TestObj> h;
    TestObj* o = new TestObj;
    {
        auto g = h.LockForModify(0);
        EXPECT_FALSE(g.IsEmpty());
        EXPECT_EQ(g.Get(), nullptr);
        EXPECT_EQ(h.GetLock().GetCount(), 1);
        EXPECT_EQ(g = o, o);
        EXPECT_EQ(h.Get(), o);
        EXPECT_EQ(g.Get(), o);
        EXPECT_EQ(o->GetRefCount(), 1);
        EXPECT_EQ(o->m_Lock.GetCount(), 1);  // held by the guard
        EXPECT_EQ(Objects(), 1);
    }
    EXPECT_FALSE(h.GetLock().IsLocked());
    EXPECT_FALSE(o->m_Lock.IsLocked());
    EXPECT_EQ(h.Get(), o);

    // An unbound guard refuses an object and leaves it untouched.
    TestObj* loose = new TestObj;
    QelZObjContainerModifyBase unbound;
    EXPECT_EQ(unbound.SetContents(loose, sizeof(TestObj)), -1);
    EXPECT_EQ(unbound.Set(loose, sizeof(TestObj)), nullptr);
    EXPECT_EQ(unbound.SetContents(nullptr, 0), 0);
    EXPECT_EQ(loose->GetRefCount(), 0);
    EXPECT_EQ(loose->m_bOwned, 0);
    EXPECT_FALSE(loose->m_Lock.IsLocked());
    delete loose;
    h.Release();
    EXPECT_EQ(Destroyed(), 2);
    EXPECT_EQ(Objects(), 0);
}

TEST_F(QelZObjContainerTest, ModifyGuardInstallsAPrivateCopyOfASharedObject) {
    QelZObjContainer<TestObj> mine(new TestObj);
    QelZObjContainer<TestObj> theirs(mine);
    TestObj* shared = mine;
    shared->m_Payload[0] = 11;
    {
        auto g = mine.LockForModify(0);
        ASSERT_EQ(g->GetRefCount(), 2);
        TestObj* copy = new TestObj(*g);
        EXPECT_EQ(copy->GetRefCount(), 0);  // a copy is a fresh, unshared object
        g = copy;
        g->m_Payload[0] = 12;
        EXPECT_EQ(shared->GetRefCount(), 1);
        EXPECT_FALSE(shared->m_Lock.IsLocked());
        EXPECT_EQ(copy->m_Lock.GetCount(), 1);
        EXPECT_EQ(Objects(), 2);
    }
    EXPECT_EQ(theirs->m_Payload[0], 11);
    EXPECT_EQ(mine->m_Payload[0], 12);
    EXPECT_EQ(Destroyed(), 0);
    mine.Release();
    theirs.Release();
    EXPECT_EQ(Destroyed(), 2);
    EXPECT_EQ(Objects(), 0);
    EXPECT_EQ(Bytes(), 0);
}

TEST_F(QelZObjContainerTest, CopyingAModifyGuardMovesItsLocks) {
    QelZObjContainer<TestObj> h(new TestObj);
    TestObj* o = h;
    {
        auto g1 = h.LockForModify(0);
        QelZObjContainerModify<TestObj> g2(g1);
        EXPECT_TRUE(g1.IsEmpty());
        EXPECT_EQ(g1.Get(), nullptr);
        EXPECT_EQ(g1.IsContainerLocked(), 0);
        EXPECT_EQ(g1.IsContentsLocked(), 0);
        EXPECT_EQ(g2.Get(), o);
        QelZObjContainerModifyBase g3;
        g3 = g2;
        EXPECT_TRUE(g2.IsEmpty());
        EXPECT_EQ(g3.GetContents(), o);
        QelZObjContainerModifyBase g4(g3);
        EXPECT_TRUE(g3.IsEmpty());
        EXPECT_EQ(h.GetLock().GetCount(), 1);
        EXPECT_EQ(o->m_Lock.GetCount(), 1);
    }
    EXPECT_FALSE(h.GetLock().IsLocked());
    EXPECT_FALSE(o->m_Lock.IsLocked());
    bool otherTaskLocked = false;
    std::thread([&] { otherTaskLocked = !h.LockForModify(1).IsEmpty(); }).join();
    EXPECT_TRUE(otherTaskLocked);
}

TEST_F(QelZObjContainerTest, ReferenceGuardBindsReleasesAndRebinds) {
    QelZObjContainer<TestObj> a(new TestObj), b(new TestObj);
    QelZObjContainerReferenceBase g = a.LockForReference(0, 1, 1);
    EXPECT_EQ(g.GetContainer(), &a);
    EXPECT_EQ(a.GetLock().GetCount(), 1);
    EXPECT_EQ(a->m_Lock.GetCount(), 1);
    EXPECT_EQ(g.SetContainer(&a, 0, 1, 1), 0);  // already bound: nothing changes
    EXPECT_EQ(a.GetLock().GetCount(), 1);
    EXPECT_EQ(g.SetContainer(&b, 0, 1, 1), 0);
    EXPECT_FALSE(a.GetLock().IsLocked());
    EXPECT_FALSE(a->m_Lock.IsLocked());
    EXPECT_EQ(b.GetLock().GetCount(), 1);
    EXPECT_EQ(b->m_Lock.GetCount(), 1);
    // The object alone: the holder is free again once the object is locked.
    EXPECT_EQ(g.SetContainer(&a, 0, 0, 1), 0);
    EXPECT_FALSE(b.GetLock().IsLocked());
    EXPECT_FALSE(b->m_Lock.IsLocked());
    EXPECT_FALSE(a.GetLock().IsLocked());
    EXPECT_EQ(a->m_Lock.GetCount(), 1);
    // The task holding the guard may still use the holder and the object.
    {
        QelZObjContainer<TestObj> copy(a);
        EXPECT_EQ(a.GetRefCount(), 2);
    }
    g.Release();
    EXPECT_TRUE(g.IsEmpty());
    EXPECT_FALSE(a->m_Lock.IsLocked());
    EXPECT_EQ(g.SetContainer(nullptr, 0, 1, 1), 0);
}

TEST_F(QelZObjContainerTest, MultiLockTakesBothHoldersOnceEach) {
    QelZObjContainer<TestObj> a(new TestObj), b(new TestObj);
    QelZObjContainer<TestObj> sharing(a);
    {
        QelZObjContainerReferenceBase og;
        auto g = a.MultiLockForReference(b, &og, 0);
        ASSERT_FALSE(g.IsEmpty());
        EXPECT_EQ(og.GetContainer(), &b);
        EXPECT_EQ(og.GetContents(), b.GetContents());
        EXPECT_EQ(a.GetLock().GetCount(), 1);
        EXPECT_EQ(b.GetLock().GetCount(), 1);
        EXPECT_EQ(a->m_Lock.GetCount(), 1);
        EXPECT_EQ(b->m_Lock.GetCount(), 1);
    }
    {
        // The same holder: the second guard takes no lock.
        QelZObjContainerReferenceBase og;
        auto g = a.MultiLockForModifyReference(a, &og, 1);
        ASSERT_FALSE(g.IsEmpty());
        EXPECT_EQ(og.GetContainer(), &a);
        EXPECT_EQ(og.IsContainerLocked(), 0);
        EXPECT_EQ(og.IsContentsLocked(), 0);
        EXPECT_EQ(a.GetLock().GetCount(), 1);
        EXPECT_EQ(a->m_Lock.GetCount(), 1);
    }
    {
        // Two holders of one object: the object is locked once.
        QelZObjContainerReferenceBase og;
        auto g = a.MultiLockForReference(sharing, &og, 1);
        ASSERT_FALSE(g.IsEmpty());
        EXPECT_EQ(og.IsContainerLocked(), 1);
        EXPECT_EQ(og.IsContentsLocked(), 0);
        EXPECT_EQ(sharing.GetLock().GetCount(), 1);
        EXPECT_EQ(a->m_Lock.GetCount(), 1);
    }
    // A holder without an object ends the attempt, waiting or not, with nothing locked.
    QelZObjContainer<TestObj> empty;
    for (uint8_t bNoWait : {uint8_t(0), uint8_t(1)}) {
        QelZObjContainerReferenceBase og;
        EXPECT_TRUE(a.MultiLockForReference(empty, &og, bNoWait).IsEmpty());
        EXPECT_TRUE(empty.MultiLockForReference(a, &og, bNoWait).IsEmpty());
        EXPECT_TRUE(og.IsEmpty());
    }
    EXPECT_FALSE(a.GetLock().IsLocked());
    EXPECT_FALSE(a->m_Lock.IsLocked());
    EXPECT_FALSE(empty.GetLock().IsLocked());
    EXPECT_FALSE(b.GetLock().IsLocked());
    EXPECT_FALSE(sharing.GetLock().IsLocked());
}

TEST_F(QelZObjContainerTest, WaitingMultiLockGetsBothOnceTheOtherTaskLetsGo) {
    QelZObjContainer<TestObj> a(new TestObj), b(new TestObj);
    std::atomic<bool> taken{false}, release{false};
    std::thread other([&] {
        auto g = b.LockForModify(0);
        taken = true;
        while (!release) HostYield();
    });
    while (!taken) HostYield();
    QelZObjContainerReferenceBase og;
    EXPECT_TRUE(a.MultiLockForReference(b, &og, 1).IsEmpty());
    EXPECT_FALSE(a.GetLock().IsLocked());
    std::thread releaser([&] {
        for (int i = 0; i < 50; ++i) HostYield();
        release = true;
    });
    auto g = a.MultiLockForReference(b, &og, 0);
    EXPECT_FALSE(g.IsEmpty());
    EXPECT_EQ(og.GetContainer(), &b);
    EXPECT_EQ(b.GetLock().GetOwner(), HostCurrentTaskID());
    releaser.join();
    other.join();
}

// ---- Holders assigned to each other from two tasks ---------------------------------------------

TEST_F(QelZObjContainerTest, HoldersAssignedToEachOtherFromTwoTasksNeverDeadlock) {
    {
        QelZObjContainer<TestObj> a(new TestObj), b(new TestObj);
        // Every task starts only when all three are running, so that they really overlap.
        std::atomic<int> ready{0};
        auto start = [&ready] {
            ++ready;
            while (ready < 3) HostYield();
        };
        constexpr int kIterations = 100000;
        auto assign = [&](QelZObjContainer<TestObj>& to, QelZObjContainer<TestObj>& from) {
            start();
            for (int i = 0; i < kIterations; ++i) {
                if (i % 64 == 0) {
                    to = new TestObj;
                } else if (i % 16 == 0) {
                    auto r = to.LockForReference(0);
                    if (r.Get()) {
                        EXPECT_GE(r->m_Payload[0], 0);
                    }
                } else {
                    to = from;
                }
            }
        };
        auto modify = [&] {
            start();
            for (int i = 0; i < kIterations / 4; ++i) {
                QelZObjContainerReferenceBase og;
                auto g = a.MultiLockForModifyReference(b, &og, uint8_t(i & 1));
                if (!g.IsEmpty()) {
                    TestObj* o = static_cast<TestObj*>(g.GetContents());
                    ++o->m_Payload[0];
                } else {
                    HostYield();
                }
            }
        };
        std::thread t1(assign, std::ref(a), std::ref(b));
        std::thread t2(assign, std::ref(b), std::ref(a));
        std::thread t3(modify);
        t1.join();
        t2.join();
        t3.join();
        EXPECT_GE(a.GetRefCount(), 1);
        EXPECT_GE(b.GetRefCount(), 1);
        EXPECT_FALSE(a.GetLock().IsLocked());
        EXPECT_FALSE(b.GetLock().IsLocked());
    }
    EXPECT_EQ(Destroyed(), Constructed());
    EXPECT_EQ(Objects(), 0);
    EXPECT_EQ(Bytes(), 0);
}

// ---- Root class with a creator hook ------------------------------------------------------------

namespace {
struct Plain : QelZObject {
    uint32_t ClassID() const override { return 0x504C4E20; }
};
struct Creator : QelZObject {
    uint32_t ClassID() const override { return 0x43524541; }
    QelZObject* CreateFromData(uint32_t kind) override {
        m_lastKind = kind;
        return kind == 7 ? &m_made : nullptr;
    }
    Plain m_made;
    uint32_t m_lastKind = 0;
};
}  // namespace

TEST(QelZObject, CreatorHookAndKind) {
    QelZObject* before = QelZObject::SetCreator(nullptr);
    EXPECT_EQ(QelZObject::CreateObject(7), nullptr);
    Plain plain;
    EXPECT_EQ(plain.Kind(), 0x5A4F424Au);
    EXPECT_EQ(plain.CreateFromData(7), nullptr);
    Creator creator;
    EXPECT_EQ(QelZObject::SetCreator(&creator), nullptr);
    EXPECT_EQ(QelZObject::CreateObject(7), &creator.m_made);
    EXPECT_EQ(QelZObject::CreateObject(3), nullptr);
    EXPECT_EQ(creator.m_lastKind, 3u);
    EXPECT_EQ(QelZObject::SetCreator(&plain), &creator);
    EXPECT_EQ(QelZObject::CreateObject(7), nullptr);  // the base creates nothing
    EXPECT_EQ(QelZObject::SetCreator(before), &plain);
}
