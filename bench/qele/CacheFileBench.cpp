// The cache file of a tiled-image cache entry: Write and Read of a 24-megapixel element of
// 8-byte pixels against writing and reading the same bytes with plain write/read in the same
// run, and a memory hit and a file hit of the disk-backed cache's Get.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "qele/cache/QelECacheMan.h"
#include "qele/cache/QelEGlobalTccbCacheElement.h"
#include "qelz/tccb/QelE.h"
#include "qelz/tccb/QelZTccbSection.h"
#include "support/BenchSupport.h"

namespace {

constexpr int32_t kWidth = 6000, kHeight = 4000, kBytes = 8;
constexpr size_t kRow = size_t(kWidth) * kBytes;
using Element = QelEGlobalTccbCacheElement;

QelZTccbSection* g_section = nullptr;
QelZTccb* CreateInSection(int32_t size, const void* pattern, int32_t length) {
    return g_section ? g_section->CreateTccb(size, pattern, length, -1, 0, nullptr, -1) : nullptr;
}

struct Setup {
    static constexpr int64_t kBlocks = int64_t(kWidth) * kHeight * kBytes / benchsupport::kBlockBytes;
    Setup() : res("cachefile", int32_t(kBlocks * 3 + 1024), uint64_t(kBlocks * 4) * benchsupport::kBlockBytes) {
        g_section = res.section;
        saved = QelE::ms_invokeFunctions;
        QelEInvokeFunctions hooks = saved;
        hooks.m_pfnCreateTccb = CreateInSection;
        QelE::SetInvokeFunctions(hooks);
        if (!res.section) return;
        element = new Element;
        element->m_Tccb = QelE::CreateTccb(kBytes, nullptr, 0);
        std::vector<uint8_t> row(kRow);
        for (int32_t y = 0; y < kHeight; ++y) {
            benchsupport::FillNoise(row, 2, 65535, uint32_t(y));
            element->m_Tccb->SetPixel(QelZRect(0, y, kWidth, y + 1), QelZRect(0, 0, kWidth, 1), row.data(),
                                      QelZPoint(kWidth, 1));
        }
        element->m_ValidRectList.InsBottom(QelZRect(0, 0, kWidth, kHeight));
    }
    ~Setup() {
        element.Release();
        QelE::SetInvokeFunctions(saved);
        g_section = nullptr;
    }
    benchsupport::ResidentSection res;
    QelEInvokeFunctions saved;
    QelZObjContainer<Element> element;
};

void BM_CacheFile_Write_24MP_8byte(benchmark::State& state) {
    Setup s;
    if (!s.res.section) return state.SkipWithError("no section");
    const std::string path = s.res.dir.file("e.zoc");
    for (auto _ : state)
        if (Element::WriteFile(path.c_str(), s.element.Get(), nullptr) != 0) return state.SkipWithError("write");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kRow) * kHeight);
}

void BM_CacheFile_Read_24MP_8byte(benchmark::State& state) {
    Setup s;
    if (!s.res.section) return state.SkipWithError("no section");
    const std::string path = s.res.dir.file("e.zoc");
    Element::WriteFile(path.c_str(), s.element.Get(), nullptr);
    for (auto _ : state) {
        QelZObjContainer<Element> back;
        if (Element::ReadFile(path.c_str(), &back, nullptr) != 0) return state.SkipWithError("read");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kRow) * kHeight);
}

// The same bytes with plain write (to a new file, synced and renamed, as the cache writes) and
// read, from and into one buffer.
void BM_PlainWrite_24MP_8byte(benchmark::State& state) {
    benchsupport::BenchFolder dir("plainfile");
    std::vector<uint8_t> data(kRow * kHeight, 1);
    const std::string path = dir.file("plain"), temp = dir.file("plain.tmp");
    for (auto _ : state) {
        const int fd = open(temp.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
        size_t done = 0;
        while (done < data.size()) {
            const ssize_t w = write(fd, data.data() + done, std::min<size_t>(data.size() - done, 1 << 20));
            if (w <= 0) break;
            done += size_t(w);
        }
        fsync(fd);
        close(fd);
        rename(temp.c_str(), path.c_str());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}

void BM_PlainRead_24MP_8byte(benchmark::State& state) {
    benchsupport::BenchFolder dir("plainfile");
    std::vector<uint8_t> data(kRow * kHeight, 1);
    const std::string path = dir.file("plain");
    {
        const int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
        size_t done = 0;
        while (done < data.size()) done += size_t(write(fd, data.data() + done, data.size() - done));
        close(fd);
    }
    for (auto _ : state) {
        const int fd = open(path.c_str(), O_RDONLY);
        size_t done = 0;
        while (done < data.size()) {
            const ssize_t r = read(fd, data.data() + done, std::min<size_t>(data.size() - done, 1 << 20));
            if (r <= 0) break;
            done += size_t(r);
        }
        close(fd);
        benchmark::DoNotOptimize(data.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}

// Get of a key held in memory, and of a key only on disk (memory emptied before each).
void CacheGet(benchmark::State& state, bool fromFile) {
    Setup s;
    if (!s.res.section) return state.SkipWithError("no section");
    benchsupport::BenchFolder dir("diskcache");
    std::string folder = dir.file("");
    folder.pop_back();
    QelECacheMan<Element> cache;
    if (cache.SetDiskCache(folder.c_str(), "AD4") != 0) return state.SkipWithError("folder");
    QelZCacheManKey key;
    key.Append32(5);
    cache.Set(key, s.element);
    {
        QelZObjContainerModify<Element> m = s.element.LockForModify(0);
        if (cache.WriteCachedObject(m) != 0) return state.SkipWithError("write");
    }
    for (auto _ : state) {
        if (fromFile) {
            state.PauseTiming();
            cache.DelAll();
            state.ResumeTiming();
        }
        QelZObjContainer<Element> h;
        if (cache.Get(key, &h, 1, nullptr) != 0) return state.SkipWithError("get");
        if (fromFile) {
            state.PauseTiming();
            h.Release();
            state.ResumeTiming();
        }
    }
}
void BM_DiskCache_Get_MemoryHit(benchmark::State& state) { CacheGet(state, false); }
void BM_DiskCache_Get_FileHit_24MP_8byte(benchmark::State& state) { CacheGet(state, true); }

BENCHMARK(BM_CacheFile_Write_24MP_8byte)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainWrite_24MP_8byte)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CacheFile_Read_24MP_8byte)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainRead_24MP_8byte)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DiskCache_Get_MemoryHit)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DiskCache_Get_FileHit_24MP_8byte)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
