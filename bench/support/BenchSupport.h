// Helpers of the benchmarks: a private folder for the files a benchmark writes, and a tiled-image
// section whose pool holds every block the benchmark uses, so that nothing is paged out.
#pragma once

#include <cstdint>
#include <string>

#include "qelz/tccb/QelZTccbManager.h"

class QelZTccb;
class QelZTccbSection;

namespace benchsupport {

constexpr int32_t kBlockBytes = 65536;

// A fresh folder "<prefix>-XXXXXX" inside the private temporary-items folder, removed with
// everything in it at the end.
class BenchFolder {
public:
    explicit BenchFolder(const char* prefix);
    ~BenchFolder();
    BenchFolder(const BenchFolder&) = delete;
    BenchFolder& operator=(const BenchFolder&) = delete;

    bool ok() const { return !m_path.empty(); }
    std::string file(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// A manager over a pool of poolBlocks blocks of kBlockBytes with one section "bench" of as many
// blocks to start with, growing up to limitBytes, its files in a BenchFolder named by prefix.
// section stays null when any step fails.
struct ResidentSection {
    ResidentSection(const char* prefix, int32_t poolBlocks, uint64_t limitBytes);

    // A new empty image of pixelSize-byte pixels at the end of the list; null on failure.
    QelZTccb* NewImage(int32_t pixelSize) const;

    BenchFolder dir;  // declared first, so removed last: after the manager has deleted its files
    QelZTccbManager mgr;
    QelZTccbSection* section = nullptr;
};

}  // namespace benchsupport
