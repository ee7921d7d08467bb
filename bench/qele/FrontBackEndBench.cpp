// The chain's two ends over a 6000 x 4000 image of 48-bit working pixels held in memory: the
// back end delivering 8-bit output (rate 1, and rate 16 with final dither) through a gamma-2.2
// profile with an after matrix and the colour limit, and the front end bringing 32-bit pixels to
// 48-bit working pixels through the same profile's front part; beside memcpy of the same rows.
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include "qele/node/QelEImageServerFilterBackEnd.h"
#include "qele/node/QelEImageServerFilterFrontEnd.h"
#include "qelz/colour/QelZColorProfile.h"
#include "support/BenchSupport.h"

namespace {

constexpr int32_t kWidth = 6000, kHeight = 4000;

// A node serving rows of an image held in memory.
class MemoryNode : public QelEImageServer {
public:
    MemoryNode(_PIXEL_FORMAT format, int32_t bytes, uint16_t max) : m_Format(format), m_Bytes(bytes), m_Max(max) {
        m_Pixels.resize(size_t(kWidth) * kHeight * size_t(bytes));
        benchsupport::FillNoise(m_Pixels, bytes, max, 12345);
    }
    _OBJECT_TYPE GetObjectType() const override { return 6010; }
    _QELZRECT GetImageRect() const override { return {0, 0, kWidth, kHeight}; }
    _PIXEL_FORMAT GetPixelFormat() const override { return m_Format; }
    int32_t GetPixelBits() const override { return m_Bytes * 8; }
    int32_t GetPixelBytes() const override { return m_Bytes; }
    _QELZPIXEL64 GetPixelMinValue() const override { return {0, 0, 0, 0}; }
    _QELZPIXEL64 GetPixelMaxValue() const override { return {m_Max, m_Max, m_Max, m_Max}; }
    int16_t OpenSequentialRead(const _QELZRECT* rect, QelZProgress*) override {
        m_Read = CalcDefaultRect(rect, 0);
        m_Y = m_Read.top;
        return 0;
    }
    int16_t GetLine(void* buffer) override {
        if (buffer)
            std::memcpy(buffer, &m_Pixels[(size_t(m_Y) * kWidth + size_t(m_Read.left)) * size_t(m_Bytes)],
                        size_t(m_Read.right - m_Read.left) * size_t(m_Bytes));
        ++m_Y;
        return 0;
    }
    int16_t CloseSequentialRead() override { return 0; }

private:
    _PIXEL_FORMAT m_Format;
    int32_t m_Bytes;
    uint16_t m_Max;
    std::vector<uint8_t> m_Pixels;
    _QELZRECT m_Read{0, 0, 0, 0};
    int32_t m_Y = 0;
};

QelZColorProfile Profile() {
    const double cam[3][3] = {{1.30, -0.20, -0.10}, {-0.25, 1.45, -0.20}, {-0.05, -0.35, 1.40}};
    _QELZMATRIX3 m;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m.At(i, j) = cam[i][j];
    QelZColorProfile p;
    p.SetEnvironment(2.2, 4095, nullptr, 100, 1, 1, 1);
    p.SetFrontAfterMatrix(&m, nullptr);
    return p;
}

void Done(benchmark::State& state) { state.SetItemsProcessed(int64_t(state.iterations()) * kWidth * kHeight); }

template <class Out>
void Pull(benchmark::State& state, QelEImageServer* node) {
    std::vector<Out> row(kWidth);
    for (auto _ : state) {
        node->OpenSequentialRead(nullptr, nullptr);
        for (int32_t y = 0; y < kHeight; ++y) node->GetLine(row.data());
        node->CloseSequentialRead();
        benchmark::DoNotOptimize(row.data());
    }
    Done(state);
}

void BM_MemcpyRows48(benchmark::State& state) {
    MemoryNode src(QelEImageTypeDefine::PF_BGR48, 6, 4095);
    Pull<_QELZPIXEL48>(state, &src);
}
BENCHMARK(BM_MemcpyRows48)->Unit(benchmark::kMillisecond);

// Arg: oversampling rate.
void BM_BackEnd48To32(benchmark::State& state) {
    MemoryNode src(QelEImageTypeDefine::PF_BGR48, 6, 4095);
    QelEImageServerFilterBackEnd be;
    be.SetAutoProfileBySrc(0);
    be.SetSrc(&src);
    be.SetHueSaveColorLimit(1);
    const QelZColorProfile p = Profile();
    be.SetProfile(&p);
    be.SetOverSamplingRate(int32_t(state.range(0)));
    be.SetFinalDitherEnable(state.range(0) == 16);
    Pull<_QELZPIXEL32>(state, &be);
}
BENCHMARK(BM_BackEnd48To32)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond);

void BM_FrontEnd32To48(benchmark::State& state) {
    MemoryNode src(QelEImageTypeDefine::PF_BGRA32, 4, 255);
    QelEImageServerFilterFrontEnd fe;
    fe.SetAutoProfileBySrc(0);
    fe.SetSrc(&src);
    fe.SetPixelMaxValue({4095, 4095, 4095, 4095});
    const QelZColorProfile p = Profile();
    fe.SetProfile(&p);
    Pull<_QELZPIXEL48>(state, &fe);
}
BENCHMARK(BM_FrontEnd32To48)->Unit(benchmark::kMillisecond);

}  // namespace
