#include "host/HostThread.h"

#include <sched.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
std::atomic<uintptr_t> g_nextTaskId{1};
thread_local uintptr_t t_taskId = 0;
}  // namespace

HostTaskID HostCurrentTaskID() {
    if (t_taskId == 0) t_taskId = g_nextTaskId.fetch_add(1, std::memory_order_relaxed);
    return reinterpret_cast<HostTaskID>(t_taskId);
}

void HostYield() { sched_yield(); }

uint32_t HostTickCount() {
    using namespace std::chrono;
    auto ms = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    return static_cast<uint32_t>(static_cast<uint64_t>(ms) * 60 / 1000);
}

bool HostDebuggerAttached() {
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return false;
    char line[256];
    bool attached = false;
    while (std::fgets(line, sizeof line, f)) {
        if (std::strncmp(line, "TracerPid:", 10) == 0) {
            attached = std::atoi(line + 10) != 0;
            break;
        }
    }
    std::fclose(f);
    return attached;
}

void HostDebugger() {
    if (HostDebuggerAttached()) raise(SIGTRAP);
}
