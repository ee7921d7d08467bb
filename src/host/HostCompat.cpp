#include "host/HostCompat.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "host/HostThread.h"

namespace {
std::atomic<HostMessageBoxProc> g_messageBoxProc{nullptr};
}  // namespace

bool HostPerformanceCounter(int64_t* counter) {
    using Clock = std::chrono::steady_clock;
    // The start is taken on the first call (thread-safe static initialisation).
    static const Clock::time_point start = Clock::now();
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    if (counter) *counter = int64_t(uint32_t(uint64_t(ms)));
    return true;
}

void HostCompatSleep(uint32_t ms) {
    const uint32_t ticks = ms / 16;
    if (ticks == 0) return;
    const uint32_t start = HostTickCount();
    while (uint32_t(HostTickCount() - start) < ticks)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

HostMessageBoxProc HostSetMessageBoxProc(HostMessageBoxProc proc) {
    return g_messageBoxProc.exchange(proc);
}

int HostMessageBox(const char* text, unsigned int type, unsigned int help, bool (*filter)(void*),
                   void* data) {
    HostMessageBoxProc proc = g_messageBoxProc.load();
    return proc ? proc(text, type, help, filter, data) : 2;
}
