// Block virtual memory: locking resident blocks, and paging a store four times the size of the
// pool compared with a plain sequential write and read of the same bytes.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "qelz/io/QelZFileSpecify.h"
#include "qelz/vm/QelZMemVirtual.h"
#include "qelz/vm/QelZMemVirtualManager.h"
#include "support/BenchSupport.h"

namespace {

constexpr uint32_t kBlock = 65536;

// Lock for reference and unlock of blocks that are all resident.
void BM_LockForReferenceResident(benchmark::State& state) {
    const int32_t n = int32_t(state.range(0));
    benchsupport::BenchFolder dir("vmbench");
    QelZMemVirtualManager mgr;
    if (!dir.ok() || mgr.Init(kBlock, uint32_t(n), nullptr) != 0) {
        state.SkipWithError("set-up failed");
        return;
    }
    const QelZFileSpecify spec(dir.file("lock.sec").c_str());
    QelZMemVirtual* s = mgr.Create(uint32_t(n), &spec, nullptr, 0, 0);
    for (int32_t i = 0; s && i < n; ++i) {
        int32_t b = s->Alloc();
        void* p = s->LockForModify(b, 1);
        std::memset(p, i, kBlock);
        s->UnlockForModify(&b, p, 1);
    }
    if (!s) {
        state.SkipWithError("store failed");
        return;
    }
    int32_t b = 0;
    for (auto _ : state) {
        void* p = s->LockForReference(b);
        benchmark::DoNotOptimize(p);
        s->UnlockForReference(b);
        if (++b == n) b = 0;
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    mgr.Dispose(s);
}
BENCHMARK(BM_LockForReferenceResident)->Arg(64)->Arg(1024);

// Writes every block of a store four times the pool, then reads every block: each pass pages the
// whole store through the pool.
void BM_PagingFourTimesThePool(benchmark::State& state) {
    const int32_t pool = int32_t(state.range(0));
    const int32_t n = pool * 4;
    benchsupport::BenchFolder dir("vmbench");
    QelZMemVirtualManager mgr;
    if (!dir.ok() || mgr.Init(kBlock, uint32_t(pool), nullptr) != 0) {
        state.SkipWithError("set-up failed");
        return;
    }
    const QelZFileSpecify spec(dir.file("paging.sec").c_str());
    QelZMemVirtual* s = mgr.Create(uint32_t(n), &spec, nullptr, 0, 0);
    if (!s) {
        state.SkipWithError("store failed");
        return;
    }
    for (int32_t i = 0; i < n; ++i) s->Alloc();
    uint32_t round = 0;
    for (auto _ : state) {
        ++round;
        for (int32_t i = 0; i < n; ++i) {
            int32_t b = i;
            void* p = s->LockForModify(b, 1);
            if (!p) {
                state.SkipWithError("lock failed");
                return;
            }
            std::memset(p, int(round + uint32_t(i)), kBlock);
            s->UnlockForModify(&b, p, 1);
        }
        for (int32_t i = 0; i < n; ++i) {
            const void* p = s->LockForReference(i);
            if (!p) {
                state.SkipWithError("lock failed");
                return;
            }
            benchmark::DoNotOptimize(static_cast<const unsigned char*>(p)[kBlock - 1]);
            s->UnlockForReference(i);
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 2 * n * kBlock);
    mgr.Dispose(s);
}
BENCHMARK(BM_PagingFourTimesThePool)->Arg(64)->Unit(benchmark::kMillisecond);

// The same bytes written and read back sequentially with plain file calls, block by block.
void BM_PlainSequentialWriteRead(benchmark::State& state) {
    const int32_t n = int32_t(state.range(0)) * 4;
    benchsupport::BenchFolder dir("vmbench");
    if (!dir.ok()) {
        state.SkipWithError("set-up failed");
        return;
    }
    const std::string path = dir.file("plain.bin");
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        state.SkipWithError("open failed");
        return;
    }
    std::vector<unsigned char> block(kBlock);
    uint32_t round = 0;
    for (auto _ : state) {
        ++round;
        for (int32_t i = 0; i < n; ++i) {
            std::memset(block.data(), int(round + uint32_t(i)), kBlock);
            if (pwrite(fd, block.data(), kBlock, off_t(i) * kBlock) != ssize_t(kBlock)) {
                state.SkipWithError("write failed");
                close(fd);
                return;
            }
        }
        for (int32_t i = 0; i < n; ++i) {
            if (pread(fd, block.data(), kBlock, off_t(i) * kBlock) != ssize_t(kBlock)) {
                state.SkipWithError("read failed");
                close(fd);
                return;
            }
            benchmark::DoNotOptimize(block[kBlock - 1]);
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 2 * n * kBlock);
    close(fd);
}
BENCHMARK(BM_PlainSequentialWriteRead)->Arg(64)->Unit(benchmark::kMillisecond);

}  // namespace
