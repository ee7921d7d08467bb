// The colour-space stages over 6000 x 4000 lines (a source cycling through 64 rows held in
// memory): the colour-management transform filter 48 -> 32 and 64 -> 64 beside cmsDoTransform
// called directly on the same rows, on one thread and as four filters sharing one transform on
// four threads; the forward uniform-colour-space stage, the Lab transform and the inverse stage
// beside lcms2 converting the same pixels RGB16 -> Lab16 -> RGB16; the warning filter beside
// memcpy of the same rows.
#include <lcms2.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "qele/colour/QelEISFilterCmsTransform.h"
#include "qele/colour/QelEISFilterLABTransform.h"
#include "qele/colour/QelEISFilterUCS.h"
#include "qele/colour/QelEISFilterWarning.h"
#include "qelz/cms/QelXcmsTransform.h"
#include "qelz/cms/QelZcmsProfile.h"
#include "support/BenchSupport.h"
#include "support/LcmsProfiles.h"

namespace {

constexpr int32_t kWidth = 6000, kHeight = 4000, kRows = 64;

// A node serving its kRows rows over and over (row y is row y mod kRows).
class CycleNode : public QelEImageServer {
public:
    CycleNode(_PIXEL_FORMAT format, int32_t bytes, uint16_t max, uint32_t seed)
        : m_Format(format), m_Bytes(bytes), m_Max(max) {
        m_Pixels.resize(size_t(kWidth) * kRows * size_t(bytes));
        benchsupport::FillNoise(m_Pixels, bytes, max, seed);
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
        if (buffer) std::memcpy(buffer, Row(m_Y), size_t(m_Read.right - m_Read.left) * size_t(m_Bytes));
        ++m_Y;
        return 0;
    }
    int16_t CloseSequentialRead() override { return 0; }
    const uint8_t* Row(int32_t y) const { return &m_Pixels[size_t(y % kRows) * kWidth * size_t(m_Bytes)]; }

private:
    _PIXEL_FORMAT m_Format;
    int32_t m_Bytes;
    uint16_t m_Max;
    std::vector<uint8_t> m_Pixels;
    _QELZRECT m_Read{0, 0, 0, 0};
    int32_t m_Y = 0;
};

using morvelin_test::RGBProfile;
using morvelin_test::SaveProfile;

// sRGB to an Adobe-like space: the pair both sides use.
struct Pair {
    std::vector<uint8_t> from = SaveProfile(cmsCreate_sRGBProfile());
    std::vector<uint8_t> to = RGBProfile({{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}}, 2.19921875);
    QelZObjContainer<QelZcmsTransform> Ours() const {
        QelZcmsProfile a(QelZcmsProfileData(from.data(), int32_t(from.size())));
        QelZcmsProfile b(QelZcmsProfileData(to.data(), int32_t(to.size())));
        QelXcmsTransform* t = new QelXcmsTransform;
        QelZObjContainer<QelZcmsTransform> h(t);
        t->Create(&a, &b, QelZcmsTransform::XFER_PERCEPTUAL, 0, nullptr, 0);
        return h;
    }
    // The library's transform made as ours is (no one-pixel cache).
    cmsHTRANSFORM Direct(cmsUInt32Number in, cmsUInt32Number out) const {
        cmsHPROFILE a = cmsOpenProfileFromMem(from.data(), cmsUInt32Number(from.size()));
        cmsHPROFILE b = cmsOpenProfileFromMem(to.data(), cmsUInt32Number(to.size()));
        cmsHTRANSFORM t = cmsCreateTransform(a, in, b, out, INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE);
        cmsCloseProfile(a);
        cmsCloseProfile(b);
        return t;
    }
};

void Done(benchmark::State& state) { state.SetItemsProcessed(int64_t(state.iterations()) * kWidth * kHeight); }

// Pulls rows top .. bottom of the whole width from a node.
void Pull(QelEImageServer& node, int32_t top, int32_t bottom, std::vector<uint8_t>& row) {
    const _QELZRECT r{0, top, kWidth, bottom};
    node.OpenSequentialRead(&r, nullptr);
    for (int32_t y = top; y < bottom; ++y) node.GetLine(row.data());
    node.CloseSequentialRead();
}

// ---- Colour-management transform ----

template <int Format>
void BM_CmsFilter(benchmark::State& state) {
    const Pair p;
    const bool deep = Format == 64;
    CycleNode node(Format, deep ? 8 : 6, 65535, 1);
    QelEISFilterCmsTransform f;
    f.SetCmsTransform(p.Ours());
    if (deep) f.SetPixelFormat(64);
    f.SetSrc(&node);
    std::vector<uint8_t> row(size_t(kWidth) * (deep ? 8 : 4));
    for (auto _ : state) {
        Pull(f, 0, kHeight, row);
        benchmark::DoNotOptimize(row.data());
    }
    Done(state);
}

template <int Format>
void BM_CmsDirect(benchmark::State& state) {
    const Pair p;
    const bool deep = Format == 64;
    CycleNode node(Format, deep ? 8 : 6, 65535, 1);
    cmsHTRANSFORM t = deep ? p.Direct(TYPE_BGRA_16, TYPE_BGRA_16) : p.Direct(TYPE_BGR_16, TYPE_BGRA_8);
    std::vector<uint8_t> row(size_t(kWidth) * (deep ? 8 : 4));
    for (auto _ : state) {
        for (int32_t y = 0; y < kHeight; ++y) cmsDoTransform(t, node.Row(y), row.data(), kWidth);
        benchmark::DoNotOptimize(row.data());
    }
    cmsDeleteTransform(t);
    Done(state);
}

// Four filters sharing one transform, each pulling a quarter of the rows on its own thread.
void BM_CmsFilter48To32FourThreads(benchmark::State& state) {
    const Pair p;
    QelZObjContainer<QelZcmsTransform> t = p.Ours();
    std::vector<std::unique_ptr<CycleNode>> nodes;
    std::vector<std::unique_ptr<QelEISFilterCmsTransform>> filters;
    for (int k = 0; k < 4; ++k) {
        nodes.push_back(std::make_unique<CycleNode>(48, 6, 65535, 1));
        filters.push_back(std::make_unique<QelEISFilterCmsTransform>());
        filters.back()->SetCmsTransform(t);
        filters.back()->SetSrc(nodes.back().get());
    }
    for (auto _ : state) {
        std::vector<std::thread> threads;
        for (int k = 0; k < 4; ++k)
            threads.emplace_back([&, k] {
                std::vector<uint8_t> row(size_t(kWidth) * 4);
                Pull(*filters[size_t(k)], k * kHeight / 4, (k + 1) * kHeight / 4, row);
            });
        for (auto& th : threads) th.join();
    }
    Done(state);
}

void BM_CmsDirect48To32FourThreads(benchmark::State& state) {
    const Pair p;
    cmsHTRANSFORM t = p.Direct(TYPE_BGR_16, TYPE_BGRA_8);
    CycleNode node(48, 6, 65535, 1);
    for (auto _ : state) {
        std::vector<std::thread> threads;
        for (int k = 0; k < 4; ++k)
            threads.emplace_back([&, k] {
                std::vector<uint8_t> row(size_t(kWidth) * 4);
                for (int32_t y = k * kHeight / 4; y < (k + 1) * kHeight / 4; ++y)
                    cmsDoTransform(t, node.Row(y), row.data(), kWidth);
            });
        for (auto& th : threads) th.join();
    }
    cmsDeleteTransform(t);
    Done(state);
}

// ---- Uniform colour space, Lab transform and back ----

void BM_UcsLabTransformSandwich(benchmark::State& state) {
    CycleNode node(48, 6, 65535, 2);
    _QELZMATRIX3 unit{};
    for (int i = 0; i < 3; ++i) unit.At(i, i) = 1.0;
    QelEISFilterUCS fwd, inv;
    QelEISFilterLABTransform lt;
    fwd.SetSrc(&node);
    fwd.SetRGBMetrics(unit);
    lt.SetSrc(&fwd);
    // Six hues, one of them turned and stretched.
    _QELZVECTOR3 src[6], dst[6];
    for (int k = 0; k < 6; ++k) {
        const double a = k * 1.0471975511965976;
        src[k] = {40 * std::cos(a), 80 * std::sin(a), 150};
        dst[k] = src[k];
    }
    dst[2] = {dst[2].x * 1.2, dst[2].y * 1.1, 160};
    lt.Set(src, dst, 6);
    inv.SetSrc(&lt);
    inv.SetPixelMaxValue(_QELZPIXEL64{65535, 65535, 65535, 65535});
    inv.SetRGBMetrics(unit);
    std::vector<uint8_t> row(size_t(kWidth) * 6);
    for (auto _ : state) {
        Pull(inv, 0, kHeight, row);
        benchmark::DoNotOptimize(row.data());
    }
    Done(state);
}

void BM_LcmsRgbLabRgb(benchmark::State& state) {
    CycleNode node(48, 6, 65535, 2);
    const std::vector<uint8_t> linear = RGBProfile({{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}}, 1.0);
    cmsHPROFILE rgb = cmsOpenProfileFromMem(linear.data(), cmsUInt32Number(linear.size()));
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM to = cmsCreateTransform(rgb, TYPE_BGR_16, lab, TYPE_Lab_16, INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE);
    cmsHTRANSFORM back = cmsCreateTransform(lab, TYPE_Lab_16, rgb, TYPE_BGR_16, INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE);
    cmsCloseProfile(rgb);
    cmsCloseProfile(lab);
    std::vector<uint8_t> mid(size_t(kWidth) * 6), row(size_t(kWidth) * 6);
    for (auto _ : state) {
        for (int32_t y = 0; y < kHeight; ++y) {
            cmsDoTransform(to, node.Row(y), mid.data(), kWidth);
            cmsDoTransform(back, mid.data(), row.data(), kWidth);
        }
        benchmark::DoNotOptimize(row.data());
    }
    cmsDeleteTransform(to);
    cmsDeleteTransform(back);
    Done(state);
}

// ---- Warning filter ----

void BM_WarningFilter32(benchmark::State& state) {
    CycleNode node(32, 4, 255, 3);
    QelEISFilterWarning w;
    w.SetWarning(0.02, 0.98, 0.33);
    w.SetSrc(&node);
    std::vector<uint8_t> row(size_t(kWidth) * 4);
    for (auto _ : state) {
        Pull(w, 0, kHeight, row);
        benchmark::DoNotOptimize(row.data());
    }
    Done(state);
}

void BM_WarningFilter48(benchmark::State& state) {
    CycleNode node(48, 6, 65535, 3);
    QelEISFilterWarning w;
    w.SetWarning(0.02, 0.98, 0.33);
    w.SetSrc(&node);
    std::vector<uint8_t> row(size_t(kWidth) * 8);
    for (auto _ : state) {
        Pull(w, 0, kHeight, row);
        benchmark::DoNotOptimize(row.data());
    }
    Done(state);
}

void BM_MemcpyRows32(benchmark::State& state) {
    CycleNode node(32, 4, 255, 3);
    std::vector<uint8_t> row(size_t(kWidth) * 4);
    for (auto _ : state) {
        for (int32_t y = 0; y < kHeight; ++y) std::memcpy(row.data(), node.Row(y), row.size());
        benchmark::DoNotOptimize(row.data());
    }
    Done(state);
}

}  // namespace

BENCHMARK_TEMPLATE(BM_CmsFilter, 48)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_TEMPLATE(BM_CmsDirect, 48)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_TEMPLATE(BM_CmsFilter, 64)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_TEMPLATE(BM_CmsDirect, 64)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CmsFilter48To32FourThreads)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CmsDirect48To32FourThreads)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UcsLabTransformSandwich)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LcmsRgbLabRgb)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WarningFilter32)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WarningFilter48)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MemcpyRows32)->Unit(benchmark::kMillisecond)->UseRealTime();
