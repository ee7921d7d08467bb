// Object types: the class-name table, the family ranges of the casts and the chain-trace lines.
#include <cstdio>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "qele/node/QelEChainTrace.h"
#include "qele/node/QelEImageBasicFunctions.h"
#include "qelz/runtime/QelZString.h"

namespace {

using F = QelEImageBasicFunctions;
using T = QelEImageTypeDefine;

TEST(QelEObjectType, ClassNameTable) {
    struct Case {
        int32_t type;
        const char* name;
    } cases[] = {{110, "QelEImageServerDIB"},
                 {120, "QelEImageServerTccb"},
                 {1010, "QelEImageServerInputStorage"},
                 {2300, "QelEISInputBayerDNG"},
                 {2401, "QelEISInputBayerMORVELINRAW"},
                 {3010, "QelEImageServerFilterFrontEnd"},
                 {3531, "QelEISFilter2xH"},
                 {3615, "QelEISFilterNop"},
                 {3891, "QelEISFilterSumV"},
                 {4290, "QelEISDevelopDemosaicMV16"},
                 {6040, "QelEISGenerateColorCircle"},
                 {1400, "QelEImageServerInputZOS\t(\x96\xA2\x8E\xC0\x91\x95:Qel image Server File)"},
                 {1910, "QelEImageServerInputKyoceraRaw (\x96\xA2\x8E\xC0\x91\x95)"},
                 {3617, nullptr}, {3665, nullptr}, {3740, nullptr}, {3745, nullptr}, {4085, nullptr},
                 {4086, nullptr}, {4800, nullptr}, {0, nullptr}, {-1, nullptr}, {9999, nullptr}};
    for (const Case& c : cases) {
        const char* n = F::GetClassNameString(c.type);
        if (c.name) {
            ASSERT_NE(n, nullptr) << c.type;
            EXPECT_STREQ(n, c.name) << c.type;
        } else {
            EXPECT_EQ(n, nullptr) << c.type;
        }
    }
    // 176 entries, strictly increasing, every name distinct and in one of the families.
    ASSERT_EQ(F::GetClassNameCount(), 176);
    std::set<std::string> names;
    int32_t last = 0;
    for (int32_t i = 0; i < F::GetClassNameCount(); ++i) {
        const char* name = nullptr;
        const int32_t type = F::GetClassNameEntry(i, &name);
        EXPECT_GT(type, last);
        last = type;
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(std::string(name).rfind("QelE", 0), 0u) << name;
        names.insert(name);
        EXPECT_STREQ(F::GetClassNameString(type), name);
        EXPECT_TRUE(T::IsInMemoryType(type) || T::IsInputType(type) || T::IsFilterType(type) ||
                    T::IsGeneratorType(type))
            << type;
    }
    EXPECT_EQ(names.size(), 176u);
    const char* none = "x";
    EXPECT_EQ(F::GetClassNameEntry(176, &none), 0);
    EXPECT_EQ(none, nullptr);
}

struct FakeNode {
    int32_t type;
    int32_t GetObjectType() const { return type; }
};

TEST(QelEObjectType, FamilyRangesOfTheCasts) {
    struct Case {
        int32_t type;
        bool memory, input, bayer, filter, develop, scan, generator;
    } cases[] = {
        {99, false, false, false, false, false, false, false},  {100, true, false, false, false, false, false, false},
        {999, true, false, false, false, false, false, false},  {1000, false, true, false, false, false, false, false},
        {1999, false, true, false, false, false, false, false}, {2000, false, true, true, false, false, false, false},
        {2999, false, true, true, false, false, false, false},  {3000, false, false, false, true, false, false, false},
        {4000, false, false, false, true, true, false, false},  {4999, false, false, false, true, true, false, false},
        {5000, false, false, false, true, false, true, false},  {5999, false, false, false, true, false, true, false},
        {6000, false, false, false, false, false, false, true}, {6999, false, false, false, false, false, false, true},
        {7000, false, false, false, false, false, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(T::IsInMemoryType(c.type), c.memory) << c.type;
        EXPECT_EQ(T::IsInputType(c.type), c.input) << c.type;
        EXPECT_EQ(T::IsBayerInputType(c.type), c.bayer) << c.type;
        EXPECT_EQ(T::IsFilterType(c.type), c.filter) << c.type;
        EXPECT_EQ(T::IsDevelopType(c.type), c.develop) << c.type;
        EXPECT_EQ(T::IsScanType(c.type), c.scan) << c.type;
        EXPECT_EQ(T::IsGeneratorType(c.type), c.generator) << c.type;
    }
    FakeNode lo{2999}, a{3000}, b{5999}, hi{6000};
    EXPECT_EQ((T::CastRange<FakeNode>(&lo, 3000, 5999)), nullptr);
    EXPECT_EQ((T::CastRange<FakeNode>(&a, 3000, 5999)), &a);
    EXPECT_EQ((T::CastRange<FakeNode>(&b, 3000, 5999)), &b);
    EXPECT_EQ((T::CastRange<FakeNode>(&hi, 3000, 5999)), nullptr);
    EXPECT_EQ((T::CastRange<FakeNode, FakeNode>(nullptr, 3000, 5999)), nullptr);
    const FakeNode c{120};
    EXPECT_EQ((T::CastRange<const FakeNode>(&c, 120, 120)), &c);
}

std::string Ptr(const void* p) {
    char b[32];
    std::snprintf(b, sizeof(b), "%p", p);
    return b;
}

TEST(QelEObjectType, ChainTraceLines) {
    int n1 = 0, n2 = 0, n3 = 0;
    QelZString text;
    QelEChainTrace::TraceNode(9999, &n1, &text);
    EXPECT_EQ(std::string(text), "ClassName:Unknown ClassID:9999 this=" + Ptr(&n1) + "\n");
    // A chain of an input and two filters, listed from the first source down.
    QelZString chain;
    QelEChainTrace::TraceNode(2300, &n1, &chain);
    QelEChainTrace::TraceNode(3010, &n2, &chain);
    QelEChainTrace::TraceNode(3020, &n3, &chain);
    EXPECT_EQ(std::string(chain), "ClassName:QelEISInputBayerDNG ClassID:2300 this=" + Ptr(&n1) +
                                      "\nClassName:QelEImageServerFilterFrontEnd ClassID:3010 this=" + Ptr(&n2) +
                                      "\nClassName:QelEImageServerFilterBackEnd ClassID:3020 this=" + Ptr(&n3) + "\n");
    // The log form carries the note in UTF-8.
    EXPECT_EQ(QelEChainTrace::FormatLine(1920, nullptr, true).rfind(
                  "ClassName:QelEImageServerInputCheezRaw (\xE6\x9C\xAA\xE5\xAE\x9F\xE8\xA3\x85) ClassID:1920", 0),
              0u);
    // Without a text nothing is appended (the line goes to the in-memory trace).
    QelEChainTrace::TraceNode(3020, &n3, nullptr);
}

}  // namespace
