// The colour-management transform over a 24-megapixel 32-bit image (6000 x 4000, row by row)
// from sRGB to an Adobe RGB (1998) profile, against cmsDoTransform of Little CMS 2 called directly
// on the same buffer with the same formats and flags in the same run; and the parsing of every
// ICC profile of the samples folder.
#include <benchmark/benchmark.h>

#include <dirent.h>
#include <lcms2.h>
#include <sys/stat.h>
#include <time.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "qelz/cms/QelXcmsTransform.h"
#include "qelz/cms/QelZcmsElement.h"
#include "qelz/cms/QelZcmsProfile.h"
#include "support/CpuTime.h"
#include "support/LcmsProfiles.h"

namespace {

constexpr int32_t kWidth = 6000, kHeight = 4000;

using benchsupport::Seconds;
using morvelin_test::AdobeLikeProfile;
using morvelin_test::SaveProfile;

void BM_Translate24MP(benchmark::State& state) {
    const std::vector<uint8_t> srgb = SaveProfile(cmsCreate_sRGBProfile()), adobe = AdobeLikeProfile();
    QelZcmsProfile src(QelZcmsProfileData(srgb.data(), int32_t(srgb.size())));
    QelZcmsProfile dst(QelZcmsProfileData(adobe.data(), int32_t(adobe.size())));
    QelXcmsTransform t;
    if (!t.Create(&src, &dst, QelZcmsTransform::XFER_PERCEPTUAL, 0, nullptr, 0)) {
        state.SkipWithError("no transform");
        return;
    }
    cmsHPROFILE a = cmsOpenProfileFromMem(srgb.data(), cmsUInt32Number(srgb.size()));
    cmsHPROFILE b = cmsOpenProfileFromMem(adobe.data(), cmsUInt32Number(adobe.size()));
    cmsHTRANSFORM direct =
        cmsCreateTransform(a, TYPE_BGRA_8, b, TYPE_BGRA_8, INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE | cmsFLAGS_COPY_ALPHA);
    cmsCloseProfile(a);
    cmsCloseProfile(b);

    std::vector<_QELZPIXEL32> in(size_t(kWidth) * kHeight), out(in.size());
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = _QELZPIXEL32{uint8_t(i * 7), uint8_t(i >> 5), uint8_t((i * 13) >> 3), uint8_t(i)};
    double ours = 0, peer = 0;
    for (auto _ : state) {
        peer += Seconds([&] {
            for (int32_t y = 0; y < kHeight; ++y)
                cmsDoTransform(direct, &in[size_t(y) * kWidth], &out[size_t(y) * kWidth], kWidth);
            benchmark::DoNotOptimize(out.data());
        });
        ours += Seconds([&] {
            for (int32_t y = 0; y < kHeight; ++y) t.Translate(&in[size_t(y) * kWidth], &out[size_t(y) * kWidth], kWidth);
            benchmark::DoNotOptimize(out.data());
        });
    }
    cmsDeleteTransform(direct);
    const double mpix = double(kWidth) * kHeight * 1e-6 * double(state.iterations());
    state.counters["ours_Mpix_s"] = mpix / ours;
    state.counters["lcms_Mpix_s"] = mpix / peer;
    state.counters["ratio_to_lcms"] = peer / ours;
}
BENCHMARK(BM_Translate24MP)->Unit(benchmark::kMillisecond)->Iterations(5);

void FindProfiles(const std::string& dir, std::vector<std::string>& out) {
    DIR* d = opendir(dir.c_str());
    if (!d) return;
    while (dirent* e = readdir(d)) {
        const std::string n = e->d_name;
        if (n == "." || n == "..") continue;
        const std::string p = dir + "/" + n;
        struct stat st;
        if (stat(p.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            FindProfiles(p, out);
        } else {
            std::ifstream f(p, std::ios::binary);
            char head[40];
            if (f.read(head, 40) && std::memcmp(head + 36, "acsp", 4) == 0) out.push_back(p);
        }
    }
    closedir(d);
}

// Opening every sample profile and reading its header, every tag element and its description.
void BM_ParseSampleProfiles(benchmark::State& state) {
    const char* env = std::getenv("MORVELIN_SAMPLES");
    std::vector<std::string> paths;
    FindProfiles(env ? env : "../shared/samples", paths);
    if (paths.empty()) {
        state.SkipWithError("no ICC profiles (set MORVELIN_SAMPLES)");
        return;
    }
    std::vector<std::string> bytes;
    for (const std::string& p : paths) {
        std::ifstream f(p, std::ios::binary);
        bytes.emplace_back(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
    int64_t elements = 0;
    for (auto _ : state) {
        for (const std::string& b : bytes) {
            QelZcmsProfile p(QelZcmsProfileData(b.data(), int32_t(b.size())));
            if (p.Open(0) != 0) continue;
            benchmark::DoNotOptimize(p.GetHeader());
            for (uint32_t i = 0; i < p.CountElement(); ++i) {
                QelZcmsProfile::ElementHolder h;
                elements += p.GetNthElement(int32_t(i), h) == 0;
            }
            benchmark::DoNotOptimize(p.GetProfileDescription());
        }
    }
    state.counters["profiles_per_s"] =
        benchmark::Counter(double(bytes.size()) * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["profiles"] = double(bytes.size());
    benchmark::DoNotOptimize(elements);
}
BENCHMARK(BM_ParseSampleProfiles)->Unit(benchmark::kMicrosecond);

}  // namespace
