// L*a*b* and UCS conversion of 24-megapixel 48-bit images, line by line, beside lcms2 converting
// the same pixels 16-bit RGB -> Lab from a linear-RGB profile and beside memcpy of the same bytes;
// and the display conversion of the same image as 64-bit pixels to 32-bit ones.
#include <benchmark/benchmark.h>

#include <lcms2.h>

#include <cstring>
#include <vector>

#include "qelz/colour/QelZColorConvert.h"
#include "qelz/colour/QelZColorLAB.h"
#include "qelz/colour/QelZColorUCS.h"

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;
constexpr int32_t kWhite = 16383;

std::vector<_QELZPIXEL48>& Image() {
    static std::vector<_QELZPIXEL48> img = [] {
        std::vector<_QELZPIXEL48> v(size_t(kWidth) * kHeight);
        uint32_t s = 12345;
        for (auto& p : v) {
            s = s * 1103515245u + 12345u;
            p.b = uint16_t((s >> 8) % (2 * kWhite));
            p.g = uint16_t((s >> 12) % (2 * kWhite));
            p.r = uint16_t((s >> 4) % (2 * kWhite));
        }
        return v;
    }();
    return img;
}

_QELZMATRIX3 Unit() {
    QelZMatrix3 m;
    m.SetUnit();
    return m;
}

void Done(benchmark::State& state) {
    state.SetItemsProcessed(int64_t(state.iterations()) * kWidth * kHeight);
    state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight * 6);
}

void BM_LabForward(benchmark::State& state) {
    QelZColorLAB c;
    c.Set(Unit(), kWhite);
    const auto& img = Image();
    std::vector<_QELZPIXEL48LAB> out(img.size());
    for (auto _ : state) {
        for (int y = 0; y < kHeight; ++y)
            c.Convert(&img[size_t(y) * kWidth], &out[size_t(y) * kWidth], kWidth);
        benchmark::DoNotOptimize(out.data());
    }
    Done(state);
}

void BM_LabReverse(benchmark::State& state) {
    QelZColorLAB c;
    c.Set(Unit(), kWhite);
    const auto& img = Image();
    std::vector<_QELZPIXEL48LAB> lab(img.size());
    c.Convert(img.data(), lab.data(), int32_t(img.size()));
    std::vector<_QELZPIXEL48> out(img.size());
    for (auto _ : state) {
        for (int y = 0; y < kHeight; ++y)
            c.Rconvert(&lab[size_t(y) * kWidth], &out[size_t(y) * kWidth], kWidth);
        benchmark::DoNotOptimize(out.data());
    }
    Done(state);
}

void BM_UcsForwardHS(benchmark::State& state) {
    QelZColorUCS c;
    c.Set(Unit(), kWhite);
    const auto& img = Image();
    std::vector<_QELZPIXEL48UCS> out(img.size());
    for (auto _ : state) {
        for (int y = 0; y < kHeight; ++y)
            c.ConvertHS_ASM(&img[size_t(y) * kWidth], &out[size_t(y) * kWidth], kWidth);
        benchmark::DoNotOptimize(out.data());
    }
    Done(state);
}

void BM_UcsReverseHS(benchmark::State& state) {
    QelZColorUCS c;
    c.Set(Unit(), kWhite);
    const auto& img = Image();
    std::vector<_QELZPIXEL48UCS> ucs(img.size());
    c.ConvertHS(img.data(), ucs.data(), int32_t(img.size()));
    std::vector<_QELZPIXEL48> out(img.size());
    for (auto _ : state) {
        for (int y = 0; y < kHeight; ++y)
            c.RconvertHS(&ucs[size_t(y) * kWidth], &out[size_t(y) * kWidth], kWidth);
        benchmark::DoNotOptimize(out.data());
    }
    Done(state);
}

void BM_Lcms2RgbToLab16(benchmark::State& state) {
    cmsCIExyY d65 = {0.3127, 0.3290, 1.0};
    cmsCIExyYTRIPLE prim = {{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve* lin = cmsBuildGamma(nullptr, 1.0);
    cmsToneCurve* curves[3] = {lin, lin, lin};
    cmsHPROFILE rgb = cmsCreateRGBProfile(&d65, &prim, curves);
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM t = cmsCreateTransform(rgb, TYPE_RGB_16, lab, TYPE_Lab_16, INTENT_RELATIVE_COLORIMETRIC, 0);
    const auto& img = Image();
    std::vector<uint16_t> out(img.size() * 3);
    for (auto _ : state) {
        for (int y = 0; y < kHeight; ++y)
            cmsDoTransform(t, &img[size_t(y) * kWidth], &out[size_t(y) * kWidth * 3], kWidth);
        benchmark::DoNotOptimize(out.data());
    }
    cmsDeleteTransform(t);
    cmsCloseProfile(rgb);
    cmsCloseProfile(lab);
    cmsFreeToneCurve(lin);
    Done(state);
}

void BM_Memcpy(benchmark::State& state) {
    const auto& img = Image();
    std::vector<_QELZPIXEL48> out(img.size());
    for (auto _ : state) {
        for (int y = 0; y < kHeight; ++y)
            std::memcpy(&out[size_t(y) * kWidth], &img[size_t(y) * kWidth], kWidth * 6);
        benchmark::DoNotOptimize(out.data());
    }
    Done(state);
}

// The same pixels as 64-bit (four 16-bit channels) converted to 32-bit for display through a
// gamma front stage, a colour matrix and a linear alpha stage, line by line.
void BM_Convert64To32(benchmark::State& state) {
    const auto& img = Image();
    std::vector<_QELZPIXEL64> in(img.size());
    for (size_t i = 0; i < img.size(); ++i)
        in[i] = _QELZPIXEL64{img[i].b, img[i].g, img[i].r, uint16_t(img[i].g ^ img[i].b)};
    QelZColorConvert c;
    if (c.SetFrontGammaScale(1.0 / 2.2, 0.0, 2.0 * kWhite, 0.0, 255.0) != 0 ||
        c.SetScaleA(0.0, 65535.0, 0.0, 255.0) != 0) {
        state.SkipWithError("converter set-up failed");
        return;
    }
    QelZMatrix3 m;
    m.SetUnit();
    c.m_Matrix = m;
    c.m_bMatrix = true;
    std::vector<_QELZPIXEL32> out(img.size());
    for (auto _ : state) {
        for (int y = 0; y < kHeight; ++y)
            c.ConvertTo32(&out[size_t(y) * kWidth], &in[size_t(y) * kWidth], kWidth);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kWidth * kHeight);
    state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight * 8);
}

// memcpy of the 64-bit image's bytes, the floor for the conversion above.
void BM_Memcpy64(benchmark::State& state) {
    std::vector<_QELZPIXEL64> in(size_t(kWidth) * kHeight), out(in.size());
    for (auto _ : state) {
        for (int y = 0; y < kHeight; ++y)
            std::memcpy(&out[size_t(y) * kWidth], &in[size_t(y) * kWidth], kWidth * 8);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kWidth * kHeight);
    state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight * 8);
}

void BM_LabTableBuild(benchmark::State& state) {
    int32_t level = 1000;
    for (auto _ : state) {
        QelZColorLAB c;
        benchmark::DoNotOptimize(c.Set(Unit(), int32_t(state.range(0)) + (level++ & 1)));
    }
}

BENCHMARK(BM_LabForward)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LabReverse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UcsForwardHS)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UcsReverseHS)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lcms2RgbToLab16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Convert64To32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memcpy64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LabTableBuild)->Arg(4095)->Arg(16383)->Unit(benchmark::kMillisecond);

}  // namespace
