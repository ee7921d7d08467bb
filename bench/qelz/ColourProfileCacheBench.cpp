// The colour profile's pixel conversions over a 6000 x 4000 image of 48-bit pixels, line by line:
// the front conversion and the after conversion for x maxima 4095 and 65535, oversampling rate 1
// and 16, matrix and colour limit on and off, beside memcpy of the same lines; the gamma-2.2
// matrix path (front then after) beside lcms2's 16-bit RGB -> RGB transform between two
// matrix-shaper profiles with the same curves and matrix; and the cache build at rate 16 with
// N = 65535, which bounds the latency of a slider change.
#include <benchmark/benchmark.h>

#include <lcms2.h>

#include <cstring>
#include <vector>

#include "qelz/colour/QelZColorProfile.h"

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

// Pixels in 0 .. max, the same for every benchmark of one maximum: smooth gradients of the
// three channels with noise of about 1/64 of the range, as a photograph's rows are (random
// pixels would measure cache misses in the large tables rather than the conversion).
const std::vector<_QELZPIXEL48>& Image(int32_t max) {
    static std::vector<_QELZPIXEL48> img4095;
    static std::vector<_QELZPIXEL48> img65535;
    std::vector<_QELZPIXEL48>& v = max == 4095 ? img4095 : img65535;
    if (v.empty()) {
        v.resize(size_t(kWidth) * kHeight);
        uint32_t s = 12345;
        const int32_t noise = max / 64 + 1;
        auto at = [&](int64_t base) {
            s = s * 1103515245u + 12345u;
            const int64_t w = base + int64_t((s >> 8) % uint32_t(2 * noise)) - noise;
            return uint16_t(w < 0 ? 0 : w > max ? max : w);
        };
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                _QELZPIXEL48& p = v[size_t(y) * kWidth + size_t(x)];
                p.b = at(int64_t(x) * max / kWidth);
                p.g = at(int64_t(y) * max / kHeight);
                p.r = at(int64_t(x + y) * max / (kWidth + kHeight));
            }
    }
    return v;
}

_QELZMATRIX3 Matrix(const double (&r)[3][3]) {
    _QELZMATRIX3 m;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m.At(i, j) = r[i][j];
    return m;
}

// Linear sRGB to linear Adobe RGB, rows and columns blue, green, red.
const double kSrgbToAdobe[3][3] = {{0.9588, 0.0, 0.0}, {0.0412, 1.0, 0.2848}, {0.0, 0.0, 0.7152}};
// A camera-like matrix that pushes saturated colours out of range (for the colour limit).
const double kCamera[3][3] = {{1.30, -0.20, -0.10}, {-0.25, 1.45, -0.20}, {-0.05, -0.35, 1.40}};

void Done(benchmark::State& state) {
    state.SetItemsProcessed(int64_t(state.iterations()) * kWidth * kHeight);
    state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight * 6);
}

// Each line is copied from the image into a work line and converted there, so every iteration
// sees the same pixels; memcpy of the same lines is the reference.
void BM_Memcpy(benchmark::State& state) {
    const auto& img = Image(65535);
    std::vector<_QELZPIXEL48> line(kWidth);
    for (auto _ : state) {
        for (int y = 0; y < kHeight; ++y) std::memcpy(line.data(), &img[size_t(y) * kWidth], kWidth * 6);
        benchmark::DoNotOptimize(line.data());
    }
    Done(state);
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);

// Args: x maximum, matrix.
void BM_Front(benchmark::State& state) {
    const int32_t max = int32_t(state.range(0));
    const bool matrix = state.range(1) != 0;
    QelZColorProfile p;
    p.SetEnvironment(2.2, max, nullptr, 100, 1, 1, 1);
    const _QELZMATRIX3 m = Matrix(kCamera);
    p.SetFrontMatrix(&m);
    p.MakeUpConvertCacheInternal(nullptr);
    const auto& img = Image(max);
    std::vector<_QELZPIXEL48> line(kWidth);
    for (auto _ : state) {
        for (int y = 0; y < kHeight; ++y) {
            std::memcpy(line.data(), &img[size_t(y) * kWidth], kWidth * 6);
            p.ConvertFrontWithoutLimitInternal(line.data(), kWidth, uint16_t(0), matrix, 0);
        }
        benchmark::DoNotOptimize(line.data());
    }
    Done(state);
}
BENCHMARK(BM_Front)->ArgsProduct({{4095, 65535}, {0, 1}})->Unit(benchmark::kMillisecond);

// Args: x maximum, rate, matrix, limit. Rate 16 converts to 8-bit output with final dither.
void BM_After(benchmark::State& state) {
    const int32_t max = int32_t(state.range(0));
    const int32_t rate = int32_t(state.range(1));
    const bool matrix = state.range(2) != 0;
    QelZColorProfile p;
    p.SetEnvironment(2.2, max, nullptr, 100, 1, 1, 1);
    const _QELZMATRIX3 m = Matrix(kCamera);
    p.SetAfterMatrix(&m);
    p.m_lOverSamplingRate = rate;
    p.m_lPixelMaxValue = rate == 16 ? 255 : -1;
    p.m_bFinalDitherEnable = rate == 16;
    p.m_lLuminanceFact = state.range(3) ? 0 : -1;
    p.m_lHueFact = 128;
    p.MakeUpConvertCacheInternal(nullptr);
    const auto& img = Image(max);
    std::vector<_QELZPIXEL48> line(kWidth);
    for (auto _ : state) {
        for (int y = 0; y < kHeight; ++y) {
            std::memcpy(line.data(), &img[size_t(y) * kWidth], kWidth * 6);
            p.ConvertAfterInternal(line.data(), kWidth, uint16_t(0), matrix, y, 0);
        }
        benchmark::DoNotOptimize(line.data());
    }
    Done(state);
}
BENCHMARK(BM_After)->ArgsProduct({{4095, 65535}, {1, 16}, {0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);

// sRGB-primaries gamma-2.2 data to Adobe-RGB-primaries gamma-2.2 data: decode, matrix, encode.
void BM_Gamma22MatrixPath(benchmark::State& state) {
    QelZColorProfile p;
    p.SetEnvironment(2.2, 65535, nullptr, 100, 1, 1, 1);
    const _QELZMATRIX3 m = Matrix(kSrgbToAdobe);
    p.SetFrontMatrix(&m);
    p.MakeUpConvertCacheInternal(nullptr);
    const auto& img = Image(65535);
    std::vector<_QELZPIXEL48> line(kWidth);
    for (auto _ : state) {
        for (int y = 0; y < kHeight; ++y) {
            std::memcpy(line.data(), &img[size_t(y) * kWidth], kWidth * 6);
            p.ConvertFrontWithoutLimitInternal(line.data(), kWidth, uint16_t(0), 1, 0);
            p.ConvertAfterInternal(line.data(), kWidth, uint16_t(0), 0, y, 0);
        }
        benchmark::DoNotOptimize(line.data());
    }
    Done(state);
}
BENCHMARK(BM_Gamma22MatrixPath)->Unit(benchmark::kMillisecond);

void BM_Gamma22MatrixPathLcms(benchmark::State& state) {
    const cmsCIExyY d65 = {0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE srgb = {{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
    const cmsCIExyYTRIPLE adobe = {{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve* g = cmsBuildGamma(nullptr, 2.2);
    cmsToneCurve* curves[3] = {g, g, g};
    cmsHPROFILE in = cmsCreateRGBProfile(&d65, &srgb, curves);
    cmsHPROFILE out = cmsCreateRGBProfile(&d65, &adobe, curves);
    cmsHTRANSFORM t = cmsCreateTransform(in, TYPE_BGR_16, out, TYPE_BGR_16, INTENT_RELATIVE_COLORIMETRIC, 0);
    const auto& img = Image(65535);
    std::vector<_QELZPIXEL48> line(kWidth);
    for (auto _ : state) {
        for (int y = 0; y < kHeight; ++y) cmsDoTransform(t, &img[size_t(y) * kWidth], line.data(), kWidth);
        benchmark::DoNotOptimize(line.data());
    }
    Done(state);
    cmsDeleteTransform(t);
    cmsCloseProfile(in);
    cmsCloseProfile(out);
    cmsFreeToneCurve(g);
}
BENCHMARK(BM_Gamma22MatrixPathLcms)->Unit(benchmark::kMillisecond);

// The whole build at N = 65535, rate 16, 8-bit output with dither, a tone curve and gamma.
void BM_CacheBuildRate16(benchmark::State& state) {
    QelZCnvPolyLine srgb;
    srgb.MakesRGBCurve(1024, 1.0);
    QelZColorProfile p;
    p.SetEnvironment(1.0, 65535, &srgb, 100, 1, 1, 1);
    p.m_lOverSamplingRate = 16;
    p.m_lPixelMaxValue = 255;
    p.m_bFinalDitherEnable = true;
    for (auto _ : state) {
        p.DisposeCache();
        benchmark::DoNotOptimize(p.MakeUpConvertCacheInternal(nullptr));
    }
}
BENCHMARK(BM_CacheBuildRate16)->Unit(benchmark::kMillisecond);

}  // namespace
