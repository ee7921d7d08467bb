#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <numeric>
#include <vector>

#include "qely/QelYOneShotThread.h"

namespace {

// Empty job: measures one trigger-to-done pass (the job runs on whichever side takes it).
class EmptyJob : public QelYOneShotThread {
public:
    ~EmptyJob() override { KillOneShotThread(); }
    int16_t OneShotFunc() override {
        m_nRuns.fetch_add(1, std::memory_order_relaxed);
        return 0;
    }
    std::atomic<int64_t> m_nRuns{0};
};

void BM_OneShotTriggerToDone(benchmark::State& state) {
    EmptyJob job;
    job.CreateOneShotThread();
    for (auto _ : state) {
        job.TriggerOneShotThread();
        benchmark::DoNotOptimize(job.WaitOneShotThreadDone());
    }
    state.counters["jobs"] = static_cast<double>(job.m_nRuns.load());
}
BENCHMARK(BM_OneShotTriggerToDone)->UseRealTime();

// Trigger-to-done when the caller gives the worker time to take the trigger first, so the
// job runs on the worker and the caller sleeps on the done semaphore.
void BM_OneShotTriggerToDoneOnWorker(benchmark::State& state) {
    EmptyJob job;
    job.CreateOneShotThread();
    for (auto _ : state) {
        job.TriggerOneShotThread();
        for (int i = 0; i < 2000; ++i) benchmark::ClobberMemory();
        benchmark::DoNotOptimize(job.WaitOneShotThreadDone());
    }
}
BENCHMARK(BM_OneShotTriggerToDoneOnWorker)->UseRealTime();

// Two-stage hand-off: the worker produces the next block of lines while the caller consumes
// the previous one (double buffering, as a line-queue node and the stage reading it do).
class Producer : public QelYOneShotThread {
public:
    explicit Producer(size_t n) : m_Buffers{std::vector<uint32_t>(n), std::vector<uint32_t>(n)} {}
    ~Producer() override { KillOneShotThread(); }
    int16_t OneShotFunc() override {
        std::vector<uint32_t>& b = m_Buffers[m_nFill & 1];
        uint32_t seed = static_cast<uint32_t>(m_nFill) * 2654435761u;
        for (auto& v : b) v = (seed = seed * 1664525u + 1013904223u);
        return 0;
    }
    std::vector<uint32_t> m_Buffers[2];
    int64_t m_nFill = 0;  // set by the caller before each trigger
};

void BM_TwoStageHandOff(benchmark::State& state) {
    const size_t n = static_cast<size_t>(state.range(0));
    Producer producer(n);
    producer.CreateOneShotThread();
    producer.m_nFill = 0;
    producer.TriggerOneShotThread();
    producer.WaitOneShotThreadDone();
    uint64_t sum = 0;
    int64_t pass = 0;
    for (auto _ : state) {
        producer.m_nFill = pass + 1;
        producer.TriggerOneShotThread();
        const std::vector<uint32_t>& ready = producer.m_Buffers[pass & 1];
        sum += std::accumulate(ready.begin(), ready.end(), uint64_t(0));
        producer.WaitOneShotThreadDone();
        ++pass;
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
}
BENCHMARK(BM_TwoStageHandOff)->Arg(256)->Arg(4096)->Arg(65536)->UseRealTime();

}  // namespace
