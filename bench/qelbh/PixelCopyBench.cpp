// Retouching data at the size of heavy retouching, 1,000,000 elements of 1 to 8 sources over a
// 12000 x 9000 image: building the fast-access table from a list, comparing two tables that
// differ in one block, the text form and the lossless codec's element block. Figures are elements
// per second; no other program does this work.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "qelbh/jpeg/QelBHJLossLessDecoder.h"
#include "qelbh/jpeg/QelBHJLossLessEncoder.h"
#include "qelz/io/QelZStorageMemory.h"
#include "qelz/io/QelZStorageMemoryWrite.h"
#include "qelz/pixelcopy/QelZPixelCopyFastAccess.h"
#include "qelz/runtime/QelZProgress.h"

namespace {

using Table = QelZPixelCopyMgr::QelZPixelCopyFastAccess;
constexpr int32_t kElements = 1000000;

const QelZPixelCopyElmList& List() {
    static QelZPixelCopyElmList* list = [] {
        auto* l = new QelZPixelCopyElmList();
        std::mt19937 rng(1);
        std::uniform_int_distribution<int32_t> dx(0, 11999), dy(0, 8999), dn(1, 8), dw(1, 4096);
        for (int32_t i = 0; i < kElements; ++i) {
            QelZPixelCopyElm e(QelZPoint(dx(rng), dy(rng)));
            const int32_t n = dn(rng);
            for (int32_t k = 0; k < n; ++k) e.AddSrcElm({dx(rng), dy(rng), int16_t(dw(rng))});
            l->InsBottom(e);
        }
        l->SortElm();
        return l;
    }();
    return *list;
}

const Table& Big() {
    static Table* t = [] {
        auto* table = new Table();
        table->Import(List(), 1, nullptr, 0);
        return table;
    }();
    return *t;
}

}  // namespace

static void BM_PixelCopyImport1M(benchmark::State& state) {
    const QelZPixelCopyElmList& list = List();
    for (auto _ : state) {
        Table t;
        if (t.Import(list, 1, nullptr, 0) != 0) state.SkipWithError("import failed");
        benchmark::DoNotOptimize(t.m_Key);
    }
    state.SetItemsProcessed(state.iterations() * kElements);
}
BENCHMARK(BM_PixelCopyImport1M)->Unit(benchmark::kMillisecond);

// Two 1,000,000-element tables that differ in one block.
static void BM_PixelCopyCompareAndUpdateRect(benchmark::State& state) {
    const Table& a = Big();
    const QelZPixelCopyElmList& list = List();
    Table b;
    {
        QelZPixelCopyElmList copy(list);
        QelZPixelCopyElm::_QELZPIXELCOPY_SOURCE* s = copy.Get(kElements / 2)->sources.Get(0);
        s->weight = int16_t(s->weight ^ 1);
        b.Import(copy, 1, nullptr, 0);
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(a.Compare(b));
        const QelZRect r = a.GetUpdateRect(&b);
        benchmark::DoNotOptimize(r);
    }
    state.SetItemsProcessed(state.iterations() * kElements);
}
BENCHMARK(BM_PixelCopyCompareAndUpdateRect)->Unit(benchmark::kMillisecond);

// Into a block large enough for the whole text (a growing memory stream would time its own
// reallocations).
static void BM_PixelCopyTextExport(benchmark::State& state) {
    const Table& t = Big();
    std::vector<uint8_t> block(size_t(128) << 20);
    for (auto _ : state) {
        QelZStorageMemory out(block.data(), int32_t(block.size()));
        if (t.Export(&out, static_cast<QelZProgress*>(nullptr)) != 0) state.SkipWithError("export failed");
        benchmark::DoNotOptimize(out.GetMarker());
    }
    state.SetItemsProcessed(state.iterations() * kElements);
}
BENCHMARK(BM_PixelCopyTextExport)->Unit(benchmark::kMillisecond);

static void BM_PixelCopyTextImport(benchmark::State& state) {
    QelZStorageMemoryWrite text;
    Big().Export(&text, static_cast<QelZProgress*>(nullptr));
    for (auto _ : state) {
        QelZStorageMemory in(text.GetPointer(), text.GetLength());
        Table t;
        if (t.Import(&in, 1, nullptr) != 0) state.SkipWithError("text import failed");
    }
    state.SetItemsProcessed(state.iterations() * kElements);
    state.counters["text_MB"] = double(text.GetLength()) / 1e6;
}
BENCHMARK(BM_PixelCopyTextImport)->Unit(benchmark::kMillisecond);

static void BM_PixelCopyBlockWrite(benchmark::State& state) {
    const Table& t = Big();
    int32_t bytes = 0;
    for (auto _ : state) {
        QelZStorageMemoryWrite out;
        if (!QelBHJLossLessEncoder::WritePixelCopyElm(t, &out)) state.SkipWithError("write failed");
        bytes = out.GetLength();
    }
    state.SetItemsProcessed(state.iterations() * kElements);
    state.counters["block_MB"] = double(bytes) / 1e6;
    state.counters["packed_MB"] = double(t.GetDataSize()) / 1e6;
}
BENCHMARK(BM_PixelCopyBlockWrite)->Unit(benchmark::kMillisecond);

static void BM_PixelCopyBlockRead(benchmark::State& state) {
    QelZStorageMemoryWrite block;
    QelBHJLossLessEncoder::WritePixelCopyElm(Big(), &block);
    for (auto _ : state) {
        QelZStorageMemory in(block.GetPointer(), block.GetLength());
        Table t;
        QelBHJLossLessDecoder dec;
        if (!dec.ReadPixelCopyElm(&in, &t)) state.SkipWithError("read failed");
    }
    state.SetItemsProcessed(state.iterations() * kElements);
}
BENCHMARK(BM_PixelCopyBlockRead)->Unit(benchmark::kMillisecond);
