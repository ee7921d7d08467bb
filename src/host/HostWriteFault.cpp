#include "host/HostWriteFault.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>

#ifdef MORVELIN_WRITE_FAULTS
#include <algorithm>
#include <atomic>
#include <mutex>

#include "host/HostWriteFaultControl.h"
#endif

namespace {

ssize_t RealWrite(int fd, const void* data, size_t size) { return ::write(fd, data, size); }
int RealSync(int fd) { return ::fsync(fd); }
int RealRename(const char* from, const char* to) { return ::rename(from, to); }
int RealRenameNoReplace(const char* from, const char* to) {
    return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}
int RealLink(const char* from, const char* to) { return ::link(from, to); }

}  // namespace

#ifndef MORVELIN_WRITE_FAULTS

ssize_t HostSysWrite(int fd, const void* data, size_t size) noexcept { return RealWrite(fd, data, size); }
int HostSysSync(int fd) noexcept { return RealSync(fd); }
int HostSysRename(const char* from, const char* to) noexcept { return RealRename(from, to); }
int HostSysRenameNoReplace(const char* from, const char* to) noexcept { return RealRenameNoReplace(from, to); }
int HostSysLink(const char* from, const char* to) noexcept { return RealLink(from, to); }

#else

namespace {

enum class Mode { kOff, kNth, kRandom };

struct FaultState {
    std::mutex lock;
    Mode mode = Mode::kOff;
    HostWriteFaultOp op = HostWriteFaultOp::kWrite;
    uint64_t nth = 0;
    int err = 0;
    bool partial = false;
    bool failNextWrite = false;  // after a partial write
    double percent = 0;
    uint64_t rng = 0;
    HostWriteFaultCounts counts;
};

FaultState& State() {
    static FaultState state;
    return state;
}

// Nothing armed: the common case takes no lock.
std::atomic<bool> g_armed{false};

uint64_t NextRandom(uint64_t* s) {  // splitmix64
    uint64_t z = (*s += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

enum class Verdict { kPass, kFail, kPartial };

// Counts the call and decides its fate; *err is the error of a failure.
Verdict Decide(HostWriteFaultOp op, int* err) {
    FaultState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    uint64_t& count = op == HostWriteFaultOp::kWrite  ? s.counts.writes
                      : op == HostWriteFaultOp::kSync ? s.counts.syncs
                                                      : s.counts.renames;
    ++count;
    *err = s.err;
    if (op == HostWriteFaultOp::kWrite && s.failNextWrite) {
        s.failNextWrite = false;
        ++s.counts.injected;
        return Verdict::kFail;
    }
    if (s.mode == Mode::kOff || op != s.op) return Verdict::kPass;
    if (s.mode == Mode::kNth) {
        if (count != s.nth) return Verdict::kPass;
        if (s.partial && op == HostWriteFaultOp::kWrite) {
            s.failNextWrite = true;
            return Verdict::kPartial;
        }
        ++s.counts.injected;
        return Verdict::kFail;
    }
    const double draw = double(NextRandom(&s.rng) >> 11) * (1.0 / 9007199254740992.0);
    if (draw * 100.0 >= s.percent) return Verdict::kPass;
    ++s.counts.injected;
    return Verdict::kFail;
}

void Reset(FaultState& s) {
    s.mode = Mode::kOff;
    s.failNextWrite = false;
    s.counts = HostWriteFaultCounts();
}

}  // namespace

ssize_t HostSysWrite(int fd, const void* data, size_t size) noexcept {
    if (g_armed.load(std::memory_order_acquire)) {
        int err = 0;
        switch (Decide(HostWriteFaultOp::kWrite, &err)) {
            case Verdict::kFail: errno = err; return -1;
            case Verdict::kPartial:
                if (size > 1) return RealWrite(fd, data, size / 2);
                errno = err;
                return -1;
            case Verdict::kPass: break;
        }
    }
    return RealWrite(fd, data, size);
}

int HostSysSync(int fd) noexcept {
    if (g_armed.load(std::memory_order_acquire)) {
        int err = 0;
        if (Decide(HostWriteFaultOp::kSync, &err) != Verdict::kPass) {
            errno = err;
            return -1;
        }
    }
    return RealSync(fd);
}

namespace {
bool RenameFails() {
    if (!g_armed.load(std::memory_order_acquire)) return false;
    int err = 0;
    if (Decide(HostWriteFaultOp::kRename, &err) == Verdict::kPass) return false;
    errno = err;
    return true;
}
}  // namespace

int HostSysRename(const char* from, const char* to) noexcept {
    return RenameFails() ? -1 : RealRename(from, to);
}
int HostSysRenameNoReplace(const char* from, const char* to) noexcept {
    return RenameFails() ? -1 : RealRenameNoReplace(from, to);
}
int HostSysLink(const char* from, const char* to) noexcept { return RenameFails() ? -1 : RealLink(from, to); }

void HostWriteFaultFailNth(HostWriteFaultOp op, uint64_t nth, int err, bool partial) {
    FaultState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    Reset(s);
    s.mode = Mode::kNth;
    s.op = op;
    s.nth = nth;
    s.err = err;
    s.partial = partial;
    g_armed.store(true, std::memory_order_release);
}

void HostWriteFaultFailRandomly(HostWriteFaultOp op, double percent, uint64_t seed, int err) {
    FaultState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    Reset(s);
    s.mode = Mode::kRandom;
    s.op = op;
    s.err = err;
    s.percent = std::clamp(percent, 0.0, 100.0);
    s.rng = seed;
    g_armed.store(true, std::memory_order_release);
}

void HostWriteFaultClear() {
    FaultState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    Reset(s);
    // Still counting: tests count the calls of a writer before choosing where it fails.
    g_armed.store(true, std::memory_order_release);
}

HostWriteFaultCounts HostWriteFaultGetCounts() {
    FaultState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.counts;
}

#endif
