#include <benchmark/benchmark.h>

#include "qelz/runtime/QelZSemaphore.h"

static QelZSemaphore g_spin;
static QelZBlockSemaphore g_block;

static void BM_SpinLockUnlock(benchmark::State& state) {
    for (auto _ : state) {
        g_spin.Lock();
        g_spin.Unlock();
    }
}
BENCHMARK(BM_SpinLockUnlock);
BENCHMARK(BM_SpinLockUnlock)->Threads(2)->UseRealTime();

static void BM_BlockLockUnlock(benchmark::State& state) {
    for (auto _ : state) {
        g_block.Lock();
        g_block.Unlock();
    }
}
BENCHMARK(BM_BlockLockUnlock);
BENCHMARK(BM_BlockLockUnlock)->Threads(2)->UseRealTime();
