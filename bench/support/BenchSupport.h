// Helpers of the benchmarks: a private folder for the files a benchmark writes, a tiled-image
// section whose pool holds every block the benchmark uses, so that nothing is paged out, and
// repeatable noise pixels.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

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

// Fills pixels with repeatable noise from seed: every byte for 4-byte pixels, otherwise 16-bit
// samples from 0 to max.
inline void FillNoise(std::vector<uint8_t>& pixels, int32_t bytes, uint16_t max, uint32_t seed) {
    uint32_t s = seed;
    if (bytes == 4) {
        for (uint8_t& b : pixels) b = uint8_t((s = s * 1103515245u + 12345u) >> 16);
    } else {
        for (size_t i = 0; i + 1 < pixels.size(); i += 2) {
            s = s * 1103515245u + 12345u;
            const uint16_t v = uint16_t((s >> 8) % (uint32_t(max) + 1));
            std::memcpy(&pixels[i], &v, 2);
        }
    }
}

}  // namespace benchsupport
