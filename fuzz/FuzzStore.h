// A tiled-image section for a fuzz target's whole run: its swap files in a private folder
// "<TMPDIR>/morvelin-fuzz-<name>-XXXXXX", a pool of 64 blocks, and at most 1024 blocks, so that a
// hostile input cannot fill the disk. Any set-up failure aborts the run.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "qelz/io/QelZFileSpecify.h"
#include "qelz/tccb/QelZTccbManager.h"
#include "qelz/tccb/QelZTccbSection.h"

namespace fuzzsupport {

struct FuzzStore {
    static constexpr uint32_t kBlockBytes = 65536;

    std::string folder;
    QelZTccbManager manager;
    QelZTccbSection* section = nullptr;

    explicit FuzzStore(const char* name) {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/morvelin-fuzz-" + name + "-XXXXXX";
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        if (!mkdtemp(buf.data())) std::abort();
        folder = buf.data();
        if (manager.Init(int32_t(64 * kBlockBytes), nullptr, 0, int32_t(kBlockBytes)) != 0) std::abort();
        const QelZFileSpecify spec((folder + "/store").c_str());
        section = manager.Create(16ull * kBlockBytes, "fuzz", &spec, nullptr, 1024ull * kBlockBytes);
        if (!section) std::abort();
    }
    ~FuzzStore() {
        manager.End();
        rmdir(folder.c_str());
    }
    FuzzStore(const FuzzStore&) = delete;
    FuzzStore& operator=(const FuzzStore&) = delete;
};

}  // namespace fuzzsupport
