// The codec's benchmarks live beside this file; this one measures libjpeg-turbo's decoder on a
// small synthetic JPEG made with its own encoder, so the peer's figure is at hand for ratios.
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>
#include <turbojpeg.h>

namespace {

void BM_PeerTurboJpegDecode(benchmark::State& state) {
    const int w = 1024, h = 1024;
    std::vector<unsigned char> rgb(size_t(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                rgb[(size_t(y) * w + x) * 3 + c] = uint8_t((x * (c + 1) + y * (3 - c)) ^ (x * y >> 7));
    tjhandle enc = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    tjCompress2(enc, rgb.data(), w, 0, h, TJPF_BGR, &jpeg, &size, TJSAMP_420, 90, 0);
    tjDestroy(enc);
    tjhandle dec = tjInitDecompress();
    for (auto _ : state) {
        tjDecompress2(dec, jpeg, size, rgb.data(), w, 0, h, TJPF_BGR, 0);
        benchmark::ClobberMemory();
    }
    tjDestroy(dec);
    tjFree(jpeg);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}
BENCHMARK(BM_PeerTurboJpegDecode)->Unit(benchmark::kMillisecond);

}  // namespace
