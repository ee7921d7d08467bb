// The expression evaluator: the table of results, the postfix text, failures and the operator
// stack's growth.
#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "qelz/curve/QelZCalcExpression.h"

namespace {

struct Row {
    const char* text;
    bool ok;
    double result;
};

void ExpectRows(const Row* rows, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const Row& r = rows[i];
        SCOPED_TRACE(std::string("\"") + r.text + "\"");
        QelZCalcExpression e;
        double v = -99.0;
        EXPECT_EQ(e.Calc(QelZString(r.text), v), r.ok);
        if (r.ok) {
            EXPECT_DOUBLE_EQ(v, r.result);
        }
    }
}

TEST(QelZCalcExpression, TableOfResults) {
    const Row rows[] = {
        {"1+2*3", true, 7},       {"(1+2)*3", true, 9},     {"10-3-2", true, 5},
        {"2^3^2", true, 64},      {"-2^2", true, -4},       {"2*-3", true, -6},
        {"5-(-3)", true, 8},      {"-3", true, -3},         {"*3", true, 0},
        {"7%3", true, 1},         {"-7%3", true, -1},       {"7%0.5", false, 0},
        {"5/0", false, 0},        {"3<5", true, 1},         {"3=3", true, 1},
        {"5&3", true, 1},         {"5|3", true, 7},         {"!0", true, 1},
        {"~0", true, 4294967295.0}, {"~-5", true, 4294967295.0}, {"1 2", true, 12},
        {"2a3", false, 0},        {".5", true, 5},          {"1.2.3", true, 1.2},
        {"", false, 0},           {"(1", false, 0},         {")1(", true, 1},
        {"1\n2", true, 2},
    };
    ExpectRows(rows, sizeof rows / sizeof rows[0]);
}

TEST(QelZCalcExpression, FailuresAndTrappingCases) {
    const Row rows[] = {
        {"-2147483648%-1", false, 0},  // no 32-bit remainder: refused, never a trap
        {"5%0", false, 0},
        {"0/0", false, 0},
        {"/3", false, 0},    // infix-only operator in prefix position
        {"3+", false, 0},    // missing operand at the end
        {"1(2)", false, 0},  // two numbers in a row through a parenthesis
        {"   ", false, 0},   // nothing to evaluate
        {"99999999999%7", true, double(INT32_MIN % 7)},  // out of range truncates to INT32_MIN
        {"1.5+2.25", true, 3.75},
        {"3>5", true, 0},
        {"3<5=1", true, 1},
    };
    ExpectRows(rows, sizeof rows / sizeof rows[0]);

    // Evaluation failure writes 0.0; conversion failure leaves the result untouched.
    QelZCalcExpression e;
    double v = 42.0;
    EXPECT_FALSE(e.Calc(QelZString("5/0"), v));
    EXPECT_EQ(v, 0.0);
    v = 42.0;
    EXPECT_FALSE(e.Calc(QelZString("(("), v));
    EXPECT_EQ(v, 42.0);
}

TEST(QelZCalcExpression, PostfixTextAndLocale) {
    QelZCalcExpression e;
    ASSERT_TRUE(e.ConvertString(QelZString("-3+4*2")));
    EXPECT_STREQ(static_cast<const char*>(e.GetPostfixText()), "3 -_4 2 *+");

    // Numbers read the same whatever the locale's decimal mark.
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = old ? old : "C";
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") || std::setlocale(LC_NUMERIC, "fr_FR.UTF-8")) {
        double v = 0;
        EXPECT_TRUE(e.Calc(QelZString("0.5+1"), v));
        EXPECT_DOUBLE_EQ(v, 1.5);
    }
    std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(QelZCalcExpression, DeepNestingGrowsTheOperatorStack) {
    std::string text(1000, '(');
    text += "1+2";
    text += std::string(1000, ')');
    QelZCalcExpression e;
    double v = 0;
    EXPECT_TRUE(e.Calc(QelZString(text.c_str()), v));
    EXPECT_EQ(v, 3.0);

    QelZCnvPostfix p;
    p.InitStack();
    for (int32_t i = 1; i <= 450; ++i) ASSERT_EQ(p.PushStack(i % 19), i);
    int32_t row = -1;
    EXPECT_TRUE(p.SenseStack(&row));
    EXPECT_EQ(row, 450 % 19);
    for (int32_t i = 0; i < 450; ++i) ASSERT_TRUE(p.PopStack(nullptr));
    EXPECT_FALSE(p.PopStack(&row));
    EXPECT_EQ(QelZCnvPostfix::GetUnaryOperator('-'), 16);
    EXPECT_EQ(QelZCnvPostfix::GetUnaryOperator('/'), -1);
}

}  // namespace
