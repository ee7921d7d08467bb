#include <benchmark/benchmark.h>

#include <vector>

#include "qelz/runtime/QelZMemFix.h"

namespace {

// One block handed out and given back: the common path of the block virtual memory.
void BM_MemFixAllocFree(benchmark::State& state) {
    QelZMemFix pool;
    if (pool.Init(65536, uint32_t(state.range(0)), nullptr, 1) != 0) {
        state.SkipWithError("pool set-up failed");
        return;
    }
    // Half the pool in use, spread out, so that the search has bits to skip.
    std::vector<void*> held;
    for (int64_t i = 0; i < state.range(0); ++i) held.push_back(pool.Alloc());
    for (size_t i = 0; i < held.size(); i += 2) pool.Free(held[i]);
    for (auto _ : state) {
        void* p = pool.Alloc();
        benchmark::DoNotOptimize(p);
        pool.Free(p);
    }
}
BENCHMARK(BM_MemFixAllocFree)->Arg(64)->Arg(4096);

// Filling a whole pool and emptying it again: the bitmap scan from the hint.
void BM_MemFixFillAndEmpty(benchmark::State& state) {
    const int32_t n = int32_t(state.range(0));
    QelZMemFix pool;
    if (pool.Init(256, uint32_t(n)) != 0) {
        state.SkipWithError("pool set-up failed");
        return;
    }
    std::vector<void*> blocks(size_t(n), nullptr);
    for (auto _ : state) {
        for (int32_t i = 0; i < n; ++i) blocks[size_t(i)] = pool.Alloc();
        for (int32_t i = n - 1; i >= 0; --i) pool.Free(blocks[size_t(i)]);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * n);
}
BENCHMARK(BM_MemFixFillAndEmpty)->Arg(4096);

// Several threads sharing one pool under its lock.
QelZMemFix g_shared;
void BM_MemFixShared(benchmark::State& state) {
    if (state.thread_index() == 0) g_shared.Init(4096, 1024);
    for (auto _ : state) {
        void* p = g_shared.Alloc();
        benchmark::DoNotOptimize(p);
        g_shared.Free(p);
    }
    if (state.thread_index() == 0) g_shared.End();
}
BENCHMARK(BM_MemFixShared)->Threads(1)->Threads(4)->UseRealTime();

}  // namespace
