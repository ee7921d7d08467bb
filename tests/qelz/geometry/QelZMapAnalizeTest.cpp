#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qelz/geometry/QelZMapAnalize.h"

namespace {

std::vector<std::string> Labels(const QelZMapAnalize& m) {
    std::vector<std::string> v;
    for (int32_t i = 0; i < m.GetNum(); ++i) v.emplace_back(static_cast<const char*>(m.Get(i)->GetLabel()));
    return v;
}

TEST(QelZMapAnalize, OrderedByOffsetThenInsertion) {
    QelZMapAnalize m;
    EXPECT_EQ(m.AddMap(100, 10, "A"), 0);
    EXPECT_EQ(m.AddMap(0, 8, "B"), 0);
    EXPECT_EQ(m.AddMap(100, 4, "C"), 0);
    EXPECT_EQ(Labels(m), (std::vector<std::string>{"B", "A", "C"}));
    EXPECT_EQ(m.AddMap(50, 60, nullptr), 0);
    EXPECT_EQ(m.AddMap(-4, 2, "neg"), 0);
    EXPECT_EQ(m.AddMap(100, 1, "D"), 0);
    EXPECT_EQ(m.AddMap(99, 1, "E"), 0);
    EXPECT_EQ(Labels(m), (std::vector<std::string>{"neg", "B", "", "E", "A", "C", "D"}));
    EXPECT_EQ(m.Get(2)->GetOffset(), 50);
    EXPECT_EQ(m.Get(2)->GetLength(), 60);
    EXPECT_EQ(m.Get(7), nullptr);
}

TEST(QelZMapAnalize, OverlapsKeptAndDeletion) {
    QelZMapAnalize m;
    m.AddMap(5, 10, "second");
    m.AddMap(0, 10, "first");
    EXPECT_EQ(Labels(m), (std::vector<std::string>{"first", "second"}));

    QelZMapAnalize d;
    d.AddMap(100, 10, "A");
    d.AddMap(0, 8, "B");
    d.AddMap(100, 4, "C");
    EXPECT_EQ(d.DelMap(100, -1), 0);
    EXPECT_EQ(Labels(d), (std::vector<std::string>{"B", "C"}));
    EXPECT_EQ(d.DelMap(100, 5), -1);
    EXPECT_EQ(d.DelMap(100, 4), 0);
    EXPECT_EQ(d.DelMap(50, -1), -1);
    EXPECT_EQ(Labels(d), (std::vector<std::string>{"B"}));
}

}  // namespace
