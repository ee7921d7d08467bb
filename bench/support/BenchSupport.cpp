#include "support/BenchSupport.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include "host/HostTempFolder.h"
#include "qelz/io/QelZFileSpecify.h"
#include "qelz/tccb/QelZTccbSection.h"

namespace benchsupport {

BenchFolder::BenchFolder(const char* prefix) {
    std::string base;
    if (HostTemporaryItemsFolder(&base) != 0) return;
    const std::string pattern = base + "/" + prefix + "-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data())) m_path = buf.data();
}

BenchFolder::~BenchFolder() {
    std::error_code ec;
    if (!m_path.empty()) std::filesystem::remove_all(m_path, ec);
}

ResidentSection::ResidentSection(const char* prefix, int32_t poolBlocks, uint64_t limitBytes) : dir(prefix) {
    if (!dir.ok() || mgr.Init(poolBlocks * kBlockBytes, nullptr, 0, kBlockBytes) != 0) return;
    const QelZFileSpecify spec(dir.file("bench").c_str());
    section = mgr.Create(uint64_t(poolBlocks) * kBlockBytes, "bench", &spec, nullptr, limitBytes);
}

QelZTccb* ResidentSection::NewImage(int32_t pixelSize) const {
    return section ? section->CreateTccb(pixelSize, nullptr, 0, -1, 0, nullptr, -1) : nullptr;
}

}  // namespace benchsupport
