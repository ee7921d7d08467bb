// Pipeline stage thread: lines per second read through a stage (FIFO of 4 and of 256 lines) from
// a trivial source that only fills its rows, against reading the same source directly. The
// ratio shows what the hand-off through the FIFO costs per line.
#include <cstdint>
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include "qele/node/QelEImageServer.h"
#include "qele/thread/QelEISThread.h"

namespace {

constexpr int32_t kWidth = 1024;
constexpr int32_t kHeight = 4096;
constexpr int32_t kBytes = 3;

// A source that fills each row with one byte value.
class FillNode : public QelEImageServer {
public:
    _OBJECT_TYPE GetObjectType() const override { return 6010; }
    _QELZRECT GetImageRect() const override { return {0, 0, kWidth, kHeight}; }
    _PIXEL_FORMAT GetPixelFormat() const override { return QelEImageTypeDefine::PF_BGR24; }
    int32_t GetPixelBits() const override { return kBytes * 8; }
    int32_t GetPixelBytes() const override { return kBytes; }
    _QELZPIXEL64 GetPixelMinValue() const override { return {0, 0, 0, 0}; }
    _QELZPIXEL64 GetPixelMaxValue() const override { return {255, 255, 255, 255}; }
    int16_t OpenSequentialRead(const _QELZRECT* rect, QelZProgress*) override {
        m_Read = CalcDefaultRect(rect, 0);
        m_Y = m_Read.top;
        return 0;
    }
    int16_t GetLine(void* buffer) override {
        if (buffer) std::memset(buffer, m_Y & 0xff, size_t(m_Read.right - m_Read.left) * kBytes);
        ++m_Y;
        return 0;
    }
    int16_t CloseSequentialRead() override { return 0; }
    _QELZRECT m_Read{0, 0, 0, 0};
    int32_t m_Y = 0;
};

void ReadLines(benchmark::State& state, QelEImageServer& node) {
    std::vector<uint8_t> row(size_t(kWidth) * kBytes);
    const _QELZRECT rect{0, 0, kWidth, kHeight};
    for (auto _ : state) {
        if (node.OpenSequentialRead(&rect, nullptr) != 0) state.SkipWithError("open failed");
        for (int32_t y = 0; y < kHeight; ++y) node.GetLine(row.data());
        node.CloseSequentialRead();
        benchmark::DoNotOptimize(row.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kHeight);
}

void BM_DirectRead(benchmark::State& state) {
    FillNode src;
    ReadLines(state, src);
}
BENCHMARK(BM_DirectRead)->UseRealTime();

void BM_StageRead(benchmark::State& state) {
    FillNode src;
    QelEISThread stage;
    stage.SetFIFOSize(int32_t(state.range(0)));
    stage.SetSrc(&src);
    ReadLines(state, stage);
}
BENCHMARK(BM_StageRead)->Arg(4)->Arg(256)->ArgName("fifo")->UseRealTime();

}  // namespace
