#include "qelz/runtime/QelZStringList.h"

#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

std::vector<std::string> Texts(const QelZStringList& list) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < list.GetNum(); ++i) {
        const QelZString* s = list.Get(i);
        out.push_back(s ? std::string(static_cast<const char*>(*s)) : std::string("<null>"));
    }
    return out;
}

QelZStringList Make(std::initializer_list<const char*> texts) {
    QelZStringList list;
    for (const char* t : texts) list.InsBottom(t);
    return list;
}

using V = std::vector<std::string>;

TEST(QelZStringList, InsertionAtTopBottomAndPositions) {
    QelZStringList list;
    EXPECT_EQ(list.GetNum(), 0);
    EXPECT_EQ(list.Ins("b", 0), 0);  // position 0 on an empty list
    EXPECT_EQ(list.InsBottom("d"), 1);
    EXPECT_EQ(list.InsTop("a"), 1);
    EXPECT_EQ(list.Ins(QelZString("c"), 2), 0);
    EXPECT_EQ(list.Ins("e", 4), 0);  // right after the last element: appends
    EXPECT_EQ(Texts(list), (V{"a", "b", "c", "d", "e"}));
    EXPECT_EQ(list.InsBottom(nullptr), 1);  // null text: an empty string
    EXPECT_EQ(Texts(list).back(), "");
}

TEST(QelZStringList, InsertionWithoutPredecessorFailsAndChangesNothing) {
    QelZStringList list = Make({"x", "y"});
    for (int32_t pos : {3, 5, -1, INT32_MIN}) {
        EXPECT_EQ(list.Ins("z", pos), kQelZErrNoInsertPosition) << pos;
        EXPECT_EQ(list.Ins(QelZString("z"), pos), kQelZErrNoInsertPosition) << pos;
    }
    EXPECT_EQ(Texts(list), (V{"x", "y"}));
}

TEST(QelZStringList, LookupsOutsideTheListAnswerNothing) {
    QelZStringList list = Make({"one", "two"});
    const QelZStringList& clist = list;
    for (int32_t i : {2, 3, -1, INT32_MAX, INT32_MIN}) {
        EXPECT_EQ(list.Get(i), nullptr) << i;
        EXPECT_EQ(clist.Get(i), nullptr) << i;
        EXPECT_EQ(list.get(i), nullptr) << i;
        EXPECT_FALSE(list.Set(i, "new")) << i;
        EXPECT_FALSE(list.Set(i, QelZString("new"))) << i;
        EXPECT_EQ(list.Del(i), 0) << i;
        EXPECT_TRUE(clist[i].IsEmpty()) << i;
        EXPECT_THROW(list[i], std::out_of_range) << i;
    }
    EXPECT_EQ(Texts(list), (V{"one", "two"}));
}

TEST(QelZStringList, GetAnswersTheElementsOwnString) {
    QelZStringList list = Make({"alpha", "beta"});
    QelZString* s = list.Get(1);
    ASSERT_NE(s, nullptr);
    *s += "!";
    EXPECT_EQ(Texts(list), (V{"alpha", "beta!"}));
    list[0] = "gamma";
    EXPECT_EQ(Texts(list), (V{"gamma", "beta!"}));
    ASSERT_NE(list.get(1), nullptr);
    EXPECT_EQ(&list.get(1)->GetString(), s);

    // The const subscript answers a copy: changing it leaves the element alone.
    const QelZStringList& clist = list;
    QelZString copy = clist[0];
    copy = "changed";
    EXPECT_EQ(Texts(list), (V{"gamma", "beta!"}));
}

TEST(QelZStringList, SetCopiesTextIncludingFromTheListItself) {
    QelZStringList list = Make({"first", "second", "third"});
    EXPECT_TRUE(list.Set(0, QelZString("replaced")));
    EXPECT_TRUE(list.Set(2, *list.Get(1)));      // another element's string
    EXPECT_TRUE(list.Set(1, *list.Get(1)));      // its own string: unchanged
    EXPECT_TRUE(list.Set(1, static_cast<const char*>(*list.Get(1)) + 3));  // its own text
    EXPECT_EQ(Texts(list), (V{"replaced", "ond", "second"}));
}

TEST(QelZStringList, DeletionAndItsStatuses) {
    QelZStringList list = Make({"a", "b", "c", "d", "e"});
    EXPECT_EQ(list.Del(2), 1);
    EXPECT_EQ(Texts(list), (V{"a", "b", "d", "e"}));
    EXPECT_EQ(list.DelTop(), 1);
    EXPECT_EQ(list.DelBottom(), 1);
    EXPECT_EQ(Texts(list), (V{"b", "d"}));
    list.DelAll();
    EXPECT_EQ(list.GetNum(), 0);
    EXPECT_EQ(list.DelTop(), 0);
    EXPECT_EQ(list.DelBottom(), 0);
    EXPECT_EQ(list.Del(0), 0);
    list.InsBottom("again");
    EXPECT_EQ(Texts(list), (V{"again"}));
}

// The position cache follows sequential reads and the deletions keep it on the right element.
TEST(QelZStringList, PositionCacheFollowsReadsAndDeletions) {
    QelZStringList list = Make({"0", "1", "2", "3", "4"});
    for (int32_t i = 0; i <= 2; ++i) ASSERT_NE(list.Get(i), nullptr);
    EXPECT_EQ(list.GetCursorIndex(), 2);
    EXPECT_EQ(list.Del(2), 1);
    EXPECT_EQ(list.GetCursorIndex(), 1);
    EXPECT_EQ(std::string(*list.Get(1)), "1");
    EXPECT_EQ(std::string(*list.Get(2)), "3");  // the next one after the cache
    EXPECT_EQ(list.Del(0), 1);                  // below the cache: the cache index falls
    EXPECT_EQ(list.GetCursorIndex(), 1);
    EXPECT_EQ(std::string(*list.Get(1)), "3");
    EXPECT_EQ(list.InsTop("top"), 1);  // the cache index rises with its element
    EXPECT_EQ(list.GetCursorIndex(), 2);
    EXPECT_EQ(std::string(*list.Get(2)), "3");
    EXPECT_EQ(list.Ins("mid", 1), 0);
    EXPECT_EQ(std::string(*list.Get(3)), "3");
    EXPECT_EQ(Texts(list), (V{"top", "mid", "1", "3", "4"}));
    // Every cached position still names its element after a mixed sequence.
    for (int32_t i = list.GetNum() - 1; i >= 0; --i) {
        list.Get(i);
        EXPECT_EQ(list.Del(i), 1);
        for (int32_t j = 0; j < list.GetNum(); ++j) ASSERT_NE(list.Get(j), nullptr);
    }
    EXPECT_EQ(list.GetNum(), 0);
}

TEST(QelZStringList, CopyIsEqualAndIndependent) {
    QelZStringList source = Make({"red", "green", "blue"});
    QelZStringList copy(source);
    EXPECT_EQ(Texts(copy), Texts(source));
    EXPECT_NE(copy.Get(0), source.Get(0));
    copy.Set(0, "cyan");
    copy.DelBottom();
    source.InsBottom("white");
    EXPECT_EQ(Texts(source), (V{"red", "green", "blue", "white"}));
    EXPECT_EQ(Texts(copy), (V{"cyan", "green"}));
    QelZStringList empty;
    QelZStringList emptyCopy(empty);
    EXPECT_EQ(emptyCopy.GetNum(), 0);
}

// A derived list hands out its own elements; the list deletes them last first.
std::vector<std::string>* g_destroyed = nullptr;

class LoggedElement : public QelZStringListElement {
public:
    using QelZStringListElement::QelZStringListElement;
    ~LoggedElement() override {
        if (g_destroyed) g_destroyed->push_back(static_cast<const char*>(GetString()));
    }
};

class LoggedList : public QelZStringList {
public:
    QelZStringListElement* newElement(const QelZString& text) override {
        ++made;
        if (failNext) throw std::bad_alloc();
        return new LoggedElement(text);
    }
    int made = 0;
    bool failNext = false;
};

TEST(QelZStringList, InsertionsUseTheVirtualElementFactory) {
    std::vector<std::string> destroyed;
    g_destroyed = &destroyed;
    {
        LoggedList list;
        list.InsBottom("b");
        list.InsTop("a");
        list.Ins("c", 2);
        EXPECT_EQ(list.Ins("never", 9), kQelZErrNoInsertPosition);  // made, then deleted
        EXPECT_EQ(list.made, 4);
        EXPECT_EQ(destroyed, (V{"never"}));
        destroyed.clear();

        list.failNext = true;
        EXPECT_THROW(list.InsBottom("x"), std::bad_alloc);
        EXPECT_THROW(list.Ins("x", 0), std::bad_alloc);
        EXPECT_EQ(Texts(list), (V{"a", "b", "c"}));
    }
    EXPECT_EQ(destroyed, (V{"c", "b", "a"}));  // destruction: last first
    g_destroyed = nullptr;
}

}  // namespace
