// Recognising raw files of the Kodak, Epson and Sony kinds as the format checkers do: the first
// 512 bytes read with pread, the four quick checks, and the full check of each kind whose quick
// check matched, on a cached file stream. Files: the synthetic files of the tests written to a
// private folder, and every KDC, DCR, ERF, SR2 and TIFF of the samples folder. Reported in files
// per second beside reading the same first 512 bytes with pread alone, and their ratio.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "qelz/io/QelZFileSpecify.h"
#include "qelz/io/QelZStorageCache.h"
#include "qelz/io/QelZStorageFile.h"
#include "qelz/makernote/MakerNoteFiles.h"
#include "qelz/makernote/QelZTiffExifEpson.h"
#include "qelz/makernote/QelZTiffExifKodak.h"
#include "qelz/makernote/QelZTiffExifKodakKDC.h"
#include "qelz/makernote/QelZTiffExifSony.h"
#include "support/BenchSupport.h"

namespace {

std::string SamplesDir() {
    if (const char* env = std::getenv("MORVELIN_SAMPLES"); env && *env) return env;
    std::filesystem::path p(__FILE__);
    return (p.parent_path().parent_path().parent_path() / ".." / "shared" / "samples").string();
}

struct Files {
    benchsupport::BenchFolder dir{"mnote-bench"};
    std::vector<std::string> paths;
    int synthetic = 0;

    Files() {
        using namespace mnote_test;
        mnote_test::ErfSpec little;
        little.big = false;
        const std::vector<std::pair<std::string, Bytes>> made = {
            {"a.dcr", MakeDcr()}, {"b.kdc", MakeKdc()}, {"c.erf", MakeErf()},
            {"d.erf", MakeErf(little)}, {"e.sr2", MakeSr2()}};
        if (dir.ok())
            for (const auto& m : made) {
                const std::string p = dir.file(m.first);
                std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(m.second.data()),
                                                         std::streamsize(m.second.size()));
                paths.push_back(p);
                ++synthetic;
            }
        std::error_code ec;
        std::vector<std::string> samples;
        for (std::filesystem::recursive_directory_iterator it(SamplesDir(), ec), end; !ec && it != end;
             it.increment(ec)) {
            if (!it->is_regular_file()) continue;
            std::string ext = it->path().extension().string();
            std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
            if (ext == ".kdc" || ext == ".dcr" || ext == ".erf" || ext == ".sr2" || ext == ".tif" || ext == ".tiff")
                samples.push_back(it->path().string());
        }
        std::sort(samples.begin(), samples.end());
        paths.insert(paths.end(), samples.begin(), samples.end());
    }
};

const Files& TheFiles() {
    static const Files files;
    return files;
}

bool ReadHead(const std::string& path, QelZBuffer<uint8_t>* head) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    head->New(512);
    const ssize_t n = pread(fd, head->GetData(), 512, 0);
    close(fd);
    if (n < 0) return false;
    if (n < 512) {
        QelZBuffer<uint8_t> shorter{int32_t(n)};
        std::copy(head->GetData(), head->GetData() + n, shorter.GetData());
        *head = shorter;
    }
    return true;
}

template <typename Reader, typename Check>
int16_t FullCheck(const std::string& path, Check check) {
    QelZFileSpecify4html spec(path.c_str());
    QelZStorageFile* file = new QelZStorageFile(&spec);
    if (file->Open(QelZFile::PERM_READ) != 0) {
        delete file;
        return -1;
    }
    QelZStorageCache cache(file, 64, 1);
    Reader r;
    int32_t length = -1;
    return (r.*check)(&cache, &length);
}

// One file: 1 when some kind's full check accepts it.
int Recognise(const std::string& path) {
    QelZBuffer<uint8_t> head;
    if (!ReadHead(path, &head)) return 0;
    if (QelZTiffExifKodak::PreCheckDCR(head) == 0 &&
        FullCheck<QelZTiffExifKodak>(path, &QelZTiffExifKodak::IsValidDCR) == 0)
        return 1;
    if (QelZTiffExifKodakKDC::PreCheckKDC(head) == 0 &&
        FullCheck<QelZTiffExifKodakKDC>(path, &QelZTiffExifKodakKDC::IsValidKDC) == 0)
        return 1;
    if (QelZTiffExifEpson::PreCheckERF(head) == 0 &&
        FullCheck<QelZTiffExifEpson>(path, &QelZTiffExifEpson::IsValidERF) == 0)
        return 1;
    if (QelZTiffExifSony::PreCheckSR2(head) == 0 &&
        FullCheck<QelZTiffExifSony>(path, &QelZTiffExifSony::IsValidSR2) == 0)
        return 1;
    return 0;
}

int PreadOnly(const std::string& path) {
    QelZBuffer<uint8_t> head;
    return ReadHead(path, &head) ? 1 : 0;
}

// Both passes over all files in every iteration, timed apart, so the ratio compares like with
// like under the same load.
void BM_MakerNoteRecognitionVsPread(benchmark::State& state) {
    const Files& f = TheFiles();
    if (f.paths.empty()) {
        state.SkipWithError("no files");
        return;
    }
    using Clock = std::chrono::steady_clock;
    double recognise = 0, pread = 0;
    int64_t recognised = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (const std::string& p : f.paths) recognised += Recognise(p);
        const auto t1 = Clock::now();
        int64_t ok = 0;
        for (const std::string& p : f.paths) ok += PreadOnly(p);
        const auto t2 = Clock::now();
        benchmark::DoNotOptimize(ok);
        recognise += std::chrono::duration<double>(t1 - t0).count();
        pread += std::chrono::duration<double>(t2 - t1).count();
    }
    const double files = double(state.iterations()) * double(f.paths.size());
    state.counters["recognise_files_per_s"] = files / recognise;
    state.counters["pread512_files_per_s"] = files / pread;
    state.counters["ratio_recognise_to_pread"] = pread / recognise;
    state.counters["files"] = double(f.paths.size());
    state.counters["synthetic"] = f.synthetic;
    state.counters["recognised_per_pass"] = double(recognised) / double(state.iterations());
}
BENCHMARK(BM_MakerNoteRecognitionVsPread)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
