// Test-only control of the write-failure switch of host/HostWriteFault.h. These functions exist
// only in builds configured with MORVELIN_WRITE_FAULTS; code that uses them must be compiled
// only there.
#pragma once

#include <cstdint>

enum class HostWriteFaultOp : int { kWrite = 0, kSync = 1, kRename = 2 };

struct HostWriteFaultCounts {
    uint64_t writes = 0;
    uint64_t syncs = 0;
    uint64_t renames = 0;  // renames and links
    uint64_t injected = 0; // failures made so far
};

// From now on the nth call (1 = the next one) of op fails with error err. With partial (writes
// only) that write first writes half of its bytes (at least one) and returns the short count;
// the write after it then fails with err, as on a disk that has just filled. Resets the counts.
void HostWriteFaultFailNth(HostWriteFaultOp op, uint64_t nth, int err, bool partial = false);
// From now on every call of op fails with error err with the chance percent / 100, drawn from a
// generator started at seed. Resets the counts.
void HostWriteFaultFailRandomly(HostWriteFaultOp op, double percent, uint64_t seed, int err);
// Nothing fails any more; resets the counts.
void HostWriteFaultClear();
// The calls seen and the failures made since the last reset.
HostWriteFaultCounts HostWriteFaultGetCounts();
