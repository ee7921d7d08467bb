#include "qelz/runtime/QelZContainer.h"

#include <cstring>
#include <memory>
#include <new>
#include <string>

#include <gtest/gtest.h>

namespace {

// A derived element as record readers make them: Dup must keep the kind and the extra field.
class TaggedContainer : public QelZContainer {
public:
    explicit TaggedContainer(int tag) : m_tag(tag) {}
    QelZContainer* Dup() const override { return new TaggedContainer(*this); }
    ~TaggedContainer() override { ++s_destroyed; }
    int m_tag;
    static int s_destroyed;
};
int TaggedContainer::s_destroyed = 0;

std::string Bytes(const QelZContainer& c) {
    return std::string(reinterpret_cast<const char*>(c.GetData()), size_t(c.GetLength()));
}

}  // namespace

TEST(QelZContainer, SetDataOwnsAZeroTerminatedCopy) {
    QelZContainer c;
    EXPECT_EQ(c.TotalLength(), 0);
    EXPECT_EQ(c.GetData(), nullptr);
    EXPECT_FALSE(c.IsOwned());

    const char src[] = "abcdefgh";
    c.SetData(src, 5);
    EXPECT_EQ(c.TotalLength(), 5);
    EXPECT_TRUE(c.IsOwned());
    EXPECT_NE(c.GetData(), reinterpret_cast<const uint8_t*>(src));
    EXPECT_EQ(Bytes(c), "abcde");
    EXPECT_EQ(c.GetData()[5], 0);

    c.SetData(src, 0);
    EXPECT_EQ(c.TotalLength(), 0);
    ASSERT_NE(c.GetData(), nullptr);
    EXPECT_EQ(c.GetData()[0], 0);
    EXPECT_TRUE(c.IsOwned());

    EXPECT_EQ(c.allocBuf(3), 0);
    EXPECT_EQ(c.TotalLength(), 3);
    for (int i = 0; i <= 3; ++i) EXPECT_EQ(c.GetData()[i], 0);
}

TEST(QelZContainer, PurgeKeepsLengthAndCopiesOfAPurgedContainerAreSafe) {
    QelZContainer c;
    c.SetData("xyz", 3);
    c.purgeBuf();
    EXPECT_EQ(c.GetData(), nullptr);
    EXPECT_FALSE(c.IsOwned());
    EXPECT_EQ(c.TotalLength(), 3);
    QelZContainer copy(c);  // no block to read from: the copy gets zero bytes
    EXPECT_EQ(copy.TotalLength(), 3);
    EXPECT_EQ(copy.GetData()[0], 0);
}

TEST(QelZContainer, CopiesAreIndependentAndSelfAssignmentKeepsData) {
    QelZContainer a;
    a.SetData("hello", 5);
    QelZContainer b(a);
    QelZContainer c;
    c = a;
    a.GetData()[0] = 'J';
    EXPECT_EQ(Bytes(b), "hello");
    EXPECT_EQ(Bytes(c), "hello");
    const uint8_t* before = c.GetData();
    c = *&c;
    EXPECT_EQ(c.GetData(), before);
    EXPECT_EQ(Bytes(c), "hello");

    std::unique_ptr<QelZContainer> d(a.Dup());
    EXPECT_EQ(Bytes(*d), "Jello");
}

TEST(QelZContainer, FailedAllocationThrowsAndKeepsTheOldBlock) {
    QelZContainer c;
    c.SetData("keep", 4);
    EXPECT_THROW(c.allocBuf(-1), std::bad_alloc);
    EXPECT_THROW(c.SetData("x", INT32_MAX), std::bad_alloc);
    EXPECT_EQ(Bytes(c), "keep");
}

TEST(QelZContainerHolder, GrowsByTenAndIndexesSafely) {
    QelZContainerHolder h;
    EXPECT_EQ(h.GetSize(), 0);
    EXPECT_EQ(h.GetCapacity(), 0);
    for (int i = 0; i < 11; ++i) {
        auto* c = new QelZContainer;
        c->SetData(&i, sizeof i);
        EXPECT_EQ(h.Add(c), i);
        EXPECT_EQ(h.GetCapacity(), i < 10 ? 10 : 20) << i;
    }
    EXPECT_EQ(h.GetSize(), 11);
    EXPECT_EQ(h.GetAt(-1), nullptr);
    EXPECT_EQ(h.GetAt(11), nullptr);

    h.RemoveAt(-1);
    h.RemoveAt(11);
    EXPECT_EQ(h.GetSize(), 11);

    h.RemoveAt(0);  // the gap closes: element 1 moves to slot 0
    ASSERT_EQ(h.GetSize(), 10);
    for (int i = 0; i < 10; ++i) {
        int v;
        std::memcpy(&v, h.GetAt(i)->GetData(), sizeof v);
        EXPECT_EQ(v, i + 1);
    }
    EXPECT_EQ(h.GetCapacity(), 20);
    h.RemoveAll();
    EXPECT_EQ(h.GetSize(), 0);
    EXPECT_EQ(h.GetCapacity(), 0);
}

TEST(QelZContainerHolder, DeepCopyKeepsDerivedTypesAndOrder) {
    TaggedContainer::s_destroyed = 0;
    {
        QelZContainerHolder src;
        for (int i = 0; i < 3; ++i) {
            auto* t = new TaggedContainer(100 + i);
            t->SetData("abc" + i, 1);
            src.Add(t);
        }
        QelZContainerHolder dst;
        dst.Add(new TaggedContainer(7));  // replaced (and deleted) by the assignment
        dst = src;
        EXPECT_EQ(TaggedContainer::s_destroyed, 1);
        QelZContainerHolder copied(src);
        for (const QelZContainerHolder* h : {&dst, &copied}) {
            ASSERT_EQ(h->GetSize(), 3);
            EXPECT_EQ(h->GetCapacity(), 10);
            for (int i = 0; i < 3; ++i) {
                auto* t = dynamic_cast<const TaggedContainer*>(h->GetAt(i));
                ASSERT_NE(t, nullptr) << "element " << i << " lost its type";
                EXPECT_NE(t, src.GetAt(i));
                EXPECT_EQ(t->m_tag, 100 + i);
                EXPECT_EQ(t->GetData()[0], uint8_t('a' + i));
            }
        }
        dst = dst;
        EXPECT_EQ(dst.GetSize(), 3);
        EXPECT_EQ(TaggedContainer::s_destroyed, 1);
    }
    EXPECT_EQ(TaggedContainer::s_destroyed, 1 + 3 * 3);  // every element deleted exactly once
}
