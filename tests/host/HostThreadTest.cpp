#include "host/HostThread.h"

#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

TEST(HostThread, TaskIdsAreStablePerThreadAndDistinctAcrossThreads) {
    HostTaskID mine = HostCurrentTaskID();
    EXPECT_NE(mine, nullptr);
    EXPECT_EQ(mine, HostCurrentTaskID());

    std::vector<HostTaskID> ids(8);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&ids, i] { ids[i] = HostCurrentTaskID(); });
    for (auto& t : threads) t.join();
    std::set<HostTaskID> unique(ids.begin(), ids.end());
    unique.insert(mine);
    EXPECT_EQ(unique.size(), 9u);
}

TEST(HostThread, DebuggerHookReturnsWithoutDebugger) {
    if (HostDebuggerAttached()) GTEST_SKIP() << "running under a debugger";
    HostDebugger();  // must simply return
    SUCCEED();
}

TEST(HostThread, TickCountIsMonotonic) {
    uint32_t a = HostTickCount();
    uint32_t b = HostTickCount();
    EXPECT_LE(a, b);
}
