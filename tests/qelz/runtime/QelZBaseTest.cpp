#include "qelz/runtime/QelZBase.h"

#include <atomic>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "qelz/colour/QelZColor.h"
#include "qelz/colour/QelZColorCIE.h"
#include "qelz/colour/QelZColorSpectralBasics.h"
#include "qelz/runtime/QelZListTemplate.h"
#include "qelz/runtime/QelZSemaphore.h"
#include "qelz/runtime/QelZSpeed.h"

namespace {

constexpr int32_t kUnset = 0x5A5A5A5A;

// Restores the whole process locale on destruction.
class ScopedLocale {
public:
    ScopedLocale() : m_saved(std::setlocale(LC_ALL, nullptr)) {}
    ~ScopedLocale() { std::setlocale(LC_ALL, m_saved.c_str()); }

private:
    std::string m_saved;
};

// Sets an environment variable for the life of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : m_name(name) {
        const char* old = std::getenv(name);
        m_had = old != nullptr;
        if (old) m_old = old;
        setenv(name, value, 1);
    }
    ~ScopedEnv() {
        if (m_had)
            setenv(m_name.c_str(), m_old.c_str(), 1);
        else
            unsetenv(m_name.c_str());
    }

private:
    std::string m_name, m_old;
    bool m_had = false;
};

const char* const kDecimalCommaLocale = "de_DE.UTF-8";

// --- Text to numbers ----------------------------------------------------------------------------

struct IntCase {
    const char* text;
    int32_t max;
    int32_t count;
    std::vector<int32_t> values;
};

TEST(QelZBaseParse, SignedIntegerArrays) {
    const IntCase cases[] = {
        {"10,-2,x7", 5, 3, {10, -2, 0}},
        {"1,2,3", 2, 2, {1, 2}},
        {"1,2,3,4,5,6,7", 5, 5, {1, 2, 3, 4, 5}},  // a longer list stops at the room given
        {"", 5, 1, {0}},
        {nullptr, 5, 1, {0}},
        {" 42 ,\t7", 5, 2, {42, 7}},
        {"+5,-0,-", 5, 3, {5, 0, 0}},
        {",,", 5, 3, {0, 0, 0}},
        {"1,2,", 5, 3, {1, 2, 0}},
        {"12abc,3", 5, 2, {12, 3}},
        {"1.9,-1.9", 5, 2, {1, -1}},
        {"2147483647,-2147483648", 5, 2, {INT32_MAX, INT32_MIN}},
        {"2147483648,-2147483649", 5, 2, {INT32_MAX, INT32_MIN}},  // saturated
        {"99999999999999999999999999,-99999999999999999999999999", 5, 2, {INT32_MAX, INT32_MIN}},
        {"7", 0, 0, {}},
        {"7", -3, 0, {}},
    };
    for (const IntCase& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(null)");
        std::vector<int32_t> out(8, kUnset);
        ASSERT_EQ(QelZBase::Str2INT32SArray(c.text, out.data(), c.max), c.count);
        std::vector<int32_t> expected = c.values;
        expected.resize(8, kUnset);  // nothing written beyond the values stored
        EXPECT_EQ(out, expected);
    }
    EXPECT_EQ(QelZBase::Str2INT32SArray("1,2", nullptr, 4), 0);
}

TEST(QelZBaseParse, IntArraysReturnANonPositiveMaximumItself) {
    int out[3] = {kUnset, kUnset, kUnset};
    EXPECT_EQ(QelZBase::Str2IntArray("1,2", out, 0), 0);
    EXPECT_EQ(QelZBase::Str2IntArray("1,2", out, -1), -1);
    EXPECT_EQ(out[0], kUnset);
    EXPECT_EQ(QelZBase::Str2IntArray("7,-8,9", out, 2), 2);
    EXPECT_EQ(out[0], 7);
    EXPECT_EQ(out[1], -8);
    EXPECT_EQ(out[2], kUnset);
    EXPECT_EQ(QelZBase::Str2IntArray("", out, 3), 1);
    EXPECT_EQ(out[0], 0);
}

struct HexCase {
    const char* text;
    int32_t count;
    std::vector<uint32_t> values;
};

TEST(QelZBaseParse, HexadecimalArrays) {
    const HexCase cases[] = {
        {"ff,10", 2, {255, 16}},
        {"", 0, {}},  // an empty text stores nothing
        {nullptr, 0, {}},
        {"FFFFFFFF,0", 2, {0xFFFFFFFFu, 0}},
        {"100000000,123456789abcdef", 2, {0xFFFFFFFFu, 0xFFFFFFFFu}},  // saturated
        {"-1,-2,+a", 3, {0xFFFFFFFFu, 0xFFFFFFFEu, 10}},
        {"0x1A,zz,5", 1, {0x1A}},  // stops at a field without digits
        {" a,\tB", 2, {10, 11}},
        {"1,,2", 1, {1}},
        {"0xg", 1, {0}},
        {"1,2,3,4,5,6", 4, {1, 2, 3, 4}},
    };
    for (const HexCase& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(null)");
        std::vector<uint32_t> out(6, 0xDEADBEEFu);
        ASSERT_EQ(QelZBase::Str2INT32UArray(c.text, out.data(), 4), c.count);
        std::vector<uint32_t> expected = c.values;
        expected.resize(6, 0xDEADBEEFu);
        EXPECT_EQ(out, expected);
    }
}

struct RealCase {
    const char* text;
    int32_t count;
    std::vector<double> values;
};

TEST(QelZBaseParse, RealArrays) {
    const RealCase cases[] = {
        {"0.5,1.25", 2, {0.5, 1.25}},
        {"1e3, -2.5e-1,.5", 3, {1000.0, -0.25, 0.5}},
        {"abc,2", 2, {0.0, 2.0}},
        {"0,5", 2, {0.0, 5.0}},  // the comma always separates fields
        {"", 1, {0.0}},
        {nullptr, 1, {0.0}},
        {"1e999,-1e999", 2, {DBL_MAX, -DBL_MAX}},  // overflow: the largest finite value
        {"nan,inf,-infinity", 3, {0.0, 0.0, 0.0}},  // not numbers of a settings text
        {"1e-400", 1, {0.0}},
        {"1,2,3,4,5", 4, {1, 2, 3, 4}},
    };
    for (const RealCase& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(null)");
        std::vector<double> out(5, -7.0);
        ASSERT_EQ(QelZBase::Str2FLT64Array(c.text, out.data(), 4), c.count);
        std::vector<double> expected = c.values;
        expected.resize(5, -7.0);
        EXPECT_EQ(out, expected);
    }
}

// Numbers read the same under a decimal-comma locale.
TEST(QelZBaseParse, RealNumbersIgnoreTheProcessLocale) {
    ScopedLocale keep;
    if (!std::setlocale(LC_NUMERIC, kDecimalCommaLocale))
        GTEST_SKIP() << kDecimalCommaLocale << " is not installed";
    ASSERT_EQ(std::strtod("0,5", nullptr), 0.5);  // the locale is really in force
    double v[3] = {};
    ASSERT_EQ(QelZBase::Str2FLT64Array("0.5,1.25,-3.75e1", v, 3), 3);
    EXPECT_EQ(v[0], 0.5);
    EXPECT_EQ(v[1], 1.25);
    EXPECT_EQ(v[2], -37.5);
    EXPECT_EQ(QelZBase::StrToFLT64("0.5"), 0.5);
    EXPECT_EQ(QelZBase::StrToFLT64("2,5"), 2.0);
}

TEST(QelZBaseParse, SignedIntegerLists) {
    QelZListTemplate<int32_t> list;
    EXPECT_EQ(QelZBase::Str2INT32SList("4,-5,x,99999999999", &list), 4);
    EXPECT_EQ(QelZBase::Str2INT32SList("", &list), 1);  // always at least one value
    EXPECT_EQ(QelZBase::Str2INT32SList(nullptr, &list), 1);
    const std::vector<int32_t> expected = {4, -5, 0, INT32_MAX, 0, 0};
    ASSERT_EQ(list.GetNum(), int32_t(expected.size()));
    for (int32_t i = 0; i < list.GetNum(); ++i) EXPECT_EQ(*list.Get(i), expected[size_t(i)]);
    EXPECT_EQ(QelZBase::Str2INT32SList("1,2", nullptr), 0);
}

TEST(QelZBaseParse, RectanglesAndPoints) {
    const _QELZRECT fallback{-1, -2, -3, -4};
    const struct {
        const char* text;
        bool withFallback;
        _QELZRECT expected;
    } rects[] = {
        {"1,2,3,4", true, {1, 2, 3, 4}},
        {"10, 20 ,-30,40", false, {10, 20, -30, 40}},
        {"1,2,3", true, fallback},  // three numbers
        {"1,2,3", false, {0, 0, 0, 0}},
        {"", true, fallback},
        {nullptr, true, fallback},
        {"1,2,3,4,5", true, {1, 2, 3, 4}},
        {"a,b,c,d", true, {0, 0, 0, 0}},  // four fields, none a number
        {"99999999999,0,0,0", true, {INT32_MAX, 0, 0, 0}},
    };
    for (const auto& c : rects) {
        SCOPED_TRACE(c.text ? c.text : "(null)");
        EXPECT_TRUE(QelZBase::Str2Rect(c.text, c.withFallback ? &fallback : nullptr) == c.expected);
    }

    const _QELZPOINT pf{7, 8};
    _QELZPOINT p = QelZBase::Str2Point("5,-6", &pf);
    EXPECT_EQ(p.x, 5);
    EXPECT_EQ(p.y, -6);
    p = QelZBase::Str2Point("5", &pf);
    EXPECT_EQ(p.x, 7);
    EXPECT_EQ(p.y, 8);
    p = QelZBase::Str2Point("5", nullptr);
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.y, 0);
}

TEST(QelZBaseParse, HexadecimalWordOfGivenLength) {
    const struct {
        const char* text;
        int32_t length;
        int16_t status;
        uint32_t value;  // kept 0xCAFEF00D when the status is -1
    } cases[] = {
        {"1aG", 3, -1, 0xCAFEF00Du},
        {"123456789", 9, 0, 0x12345678u},  // a length above 8 reads 8 digits
        {"123456789", -1, 0, 0x12345678u},
        {"FFFFFFFF", 8, 0, 0xFFFFFFFFu},
        {"ff", 8, 0, 0xFFu},  // the terminator ends the text early
        {"abcdef", 2, 0, 0xABu},
        {"zz", 0, 0, 0u},  // length 0 stores 0
        {" 1", 2, -1, 0xCAFEF00Du},
        {"-1", 2, -1, 0xCAFEF00Du},
        {nullptr, 3, -1, 0xCAFEF00Du},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(null)");
        uint32_t v = 0xCAFEF00Du;
        EXPECT_EQ(QelZBase::StrHex2INT32U(&v, c.text, c.length), c.status);
        EXPECT_EQ(v, c.value);
    }
    EXPECT_EQ(QelZBase::StrHex2INT32U(nullptr, "12", 2), -1);
}

// --- Arithmetic, random numbers, clock ------------------------------------------------------------

TEST(QelZBase, DivUpper) {
    const struct {
        int32_t a, b, expected;
    } cases[] = {
        {7, 2, 4},  {-7, 2, -3}, {0, 5, 0},
        {8, 2, 4},  {1, 3, 1},   {INT32_MAX, 1, INT32_MAX},
        {INT32_MAX, 2, 1073741824}, {INT32_MIN, 1, INT32_MIN}, {INT32_MIN, -1, INT32_MAX},
        {5, 0, 0},  {-5, 0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QelZBase::DivUpper(c.a, c.b), c.expected) << c.a << " / " << c.b;
}

TEST(QelZBase, RandomNumbersStayWithinTheirRange) {
    EXPECT_EQ(QelZBase::GetRandINT32S(5, 5), 5);
    EXPECT_EQ(QelZBase::GetRandINT32S(9, 3), 9);
    EXPECT_EQ(QelZBase::GetRandFLT64(3.0, 1.0), 3.0);
    EXPECT_EQ(QelZBase::GetRandFLT64(2.0, 2.0), 2.0);
    EXPECT_EQ(QelZBase::GetRandFLT64(1.0, std::nan("")), 1.0);
    EXPECT_EQ(QelZBase::GetRandFLT64(0.0, HUGE_VAL), 0.0);
    std::srand(12345);
    bool sawLow = false, sawHigh = false;
    for (int i = 0; i < 20000; ++i) {
        const int32_t r = QelZBase::GetRandINT32S(-3, 3);
        ASSERT_GE(r, -3);
        ASSERT_LE(r, 3);
        sawLow |= r == -3;
        sawHigh |= r == 3;
        const int32_t w = QelZBase::GetRandINT32S(INT32_MIN, INT32_MAX);
        (void)w;  // any value is in range; the full span must not overflow
        const double d = QelZBase::GetRandFLT64(-1.5, 2.5);
        ASSERT_GE(d, -1.5);
        ASSERT_LE(d, 2.5);
    }
    EXPECT_TRUE(sawLow);
    EXPECT_TRUE(sawHigh);
}

TEST(QelZBase, TimeCountSteps) {
    const struct {
        uint64_t count;
        uint32_t prev, now;
        uint64_t expected;
    } cases[] = {
        {0, 0, 0, 0},                           // the same millisecond
        {0, 0, 123456, 123456},                 // the first reading: the uptime
        {1000, 500, 500, 1000},
        {1000, 500, 750, 1250},
        {1000, 0xFFFFFFF0u, 5, 1001},           // wrapped: one more
        {UINT64_C(1) << 40, 10, 4000000000u, (UINT64_C(1) << 40) + 3999999990u},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QelZBase::NextTimeCount(c.count, c.prev, c.now), c.expected);
}

TEST(QelZBase, TimeCountNeverRunsBackwardsAcrossThreads) {
    std::vector<std::thread> threads;
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &failures] {
            uint64_t last = QelZBase::GetTimeCount();
            for (int i = 0; i < 20000; ++i) {
                const uint64_t now = QelZBase::GetTimeCount();
                if (now < last) ++failures[size_t(t)];
                last = now;
            }
        });
    }
    for (auto& th : threads) th.join();
    for (int f : failures) EXPECT_EQ(f, 0);
    const uint64_t a = QelZBase::GetTimeCount();
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    const uint64_t b = QelZBase::GetTimeCount();
    EXPECT_GE(b - a, 30u);
    EXPECT_LE(b - a, 5000u);
}

TEST(QelZBase, SleepStaticReturnsZero) {
    EXPECT_EQ(QelZBase::QelZThreadBase_SleepStatic(0), 0);
    EXPECT_EQ(QelZBase::QelZThreadBase_SleepStatic(1), 0);
}

// --- Start-up and locale ---------------------------------------------------------------------------

void ExpectStartUpComplete() {
    EXPECT_EQ(QelZColor::m_bTblCreated.load(), 1);
    EXPECT_EQ(QelZSpeed::m_bTblCreated.load(), 1);
    EXPECT_TRUE(QelZColorCIE::IsInit());
    EXPECT_TRUE(QelZColorSpectreBasicFunctions::IsInit());
    EXPECT_EQ(QelZSemaphoreX::m_bInit, 1);
    // The tables are complete, not merely flagged.
    EXPECT_EQ(QelZSpeed::m_Div255Tbl[256], 2);
    EXPECT_EQ(QelZSpeed::m_MulTbl[255 * 256 + 255], 65025);
    EXPECT_EQ(QelZColor::m_Div10Tbl[2550], 255);
    EXPECT_EQ(QelZColor::m_GammaTbl[255], 255);
    EXPECT_NEAR(QelZColorSpectreBasicFunctions::GetXYZLightD65().y, 26.0923, 1e-4);
    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
}

TEST(QelZBase, InitRunsOnceAndAnswersTheSameResult) {
    ScopedLocale keep;
    const int16_t first = QelZBase::Init();
    EXPECT_EQ(first, 0);
    ExpectStartUpComplete();
    // A later call changes nothing: not even a locale set since then.
    std::setlocale(LC_MONETARY, kDecimalCommaLocale);
    const std::string before = std::setlocale(LC_ALL, nullptr);
    EXPECT_EQ(QelZBase::Init(), first);
    EXPECT_EQ(before, std::setlocale(LC_ALL, nullptr));
}

TEST(QelZBase, InitFromSeveralThreadsAtOnce) {
    ScopedLocale keep;
    constexpr int kThreads = 8;
    std::vector<int16_t> results(kThreads, 99);
    std::vector<uint32_t> sums(kThreads, 0);
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            while (!go.load()) std::this_thread::yield();
            results[size_t(t)] = QelZBase::Init();
            // Every caller finds the tables complete when Init returns.
            uint32_t s = 0;
            for (int32_t n = 0; n < QelZSpeed::kDiv255TblSize; n += 97) s += QelZSpeed::m_Div255Tbl[n];
            for (int k = 0; k < 2560; k += 7) s += QelZColor::m_Div10Tbl[k];
            s += uint32_t(QelZColorCIE::GetCrossingPoints() != nullptr);
            sums[size_t(t)] = s;
        });
    }
    go = true;
    for (auto& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(results[size_t(t)], results[0]);
        EXPECT_EQ(sums[size_t(t)], sums[0]);
    }
    EXPECT_EQ(results[0], 0);
    ExpectStartUpComplete();
}

TEST(QelZBase, InitLocaleTakesTheUsersLocaleButKeepsNumbersInC) {
    ScopedLocale keep;
    if (!std::setlocale(LC_CTYPE, kDecimalCommaLocale))
        GTEST_SKIP() << kDecimalCommaLocale << " is not installed";
    ScopedEnv lcAll("LC_ALL", kDecimalCommaLocale);
    EXPECT_EQ(QelZBase::InitLocale(), 0);
    EXPECT_STREQ(std::setlocale(LC_CTYPE, nullptr), kDecimalCommaLocale);
    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", 0.5);
    EXPECT_STREQ(text, "0.50");
    EXPECT_EQ(std::strtod("0.5", nullptr), 0.5);
    double v = 0;
    EXPECT_EQ(QelZBase::Str2FLT64Array("0.5", &v, 1), 1);
    EXPECT_EQ(v, 0.5);
}

}  // namespace
