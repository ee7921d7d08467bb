#include "host/HostCompat.h"

#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace {

using Clock = std::chrono::steady_clock;

TEST(HostCompat, PerformanceCounterCountsMillisecondsFromItsFirstCall) {
    int64_t a = -1, b = -1;
    ASSERT_TRUE(HostPerformanceCounter(&a));
    EXPECT_GE(a, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
    ASSERT_TRUE(HostPerformanceCounter(&b));
    EXPECT_GE(b - a, 20);
    EXPECT_LT(b - a, 5000);
    EXPECT_LE(b, int64_t(UINT32_MAX));  // the low 32 bits only
    EXPECT_TRUE(HostPerformanceCounter(nullptr));
}

TEST(HostCompat, SleepWaitsWholeTicks) {
    auto t0 = Clock::now();
    HostCompatSleep(0);
    HostCompatSleep(15);  // below one tick: returns at once
    EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(10));
    t0 = Clock::now();
    HostCompatSleep(50);  // three ticks
    EXPECT_GE(Clock::now() - t0, std::chrono::milliseconds(30));
}

std::string g_text;
int Proc(const char* text, unsigned int type, unsigned int help, bool (*)(void*), void* data) {
    g_text = text;
    return int(type + help) + (data ? 100 : 0);
}

TEST(HostCompat, MessageBoxGoesThroughTheInstalledProcedure) {
    HostMessageBoxProc old = HostSetMessageBoxProc(nullptr);
    EXPECT_EQ(HostMessageBox("nobody listens", 0, 0, nullptr, nullptr), 2);
    EXPECT_EQ(HostSetMessageBoxProc(Proc), nullptr);
    int token = 0;
    EXPECT_EQ(HostMessageBox("hello", 3, 4, nullptr, &token), 107);
    EXPECT_EQ(g_text, "hello");
    EXPECT_EQ(HostSetMessageBoxProc(old), &Proc);
}

}  // namespace
