// A fresh empty file "<TMPDIR>/morvelin-fuzz-<tag>-XXXXXX" for a fuzz target to write and read
// through; the caller removes it. Failure to make it aborts the run.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace fuzzsupport {

inline std::string MakeTempPath(const char* tag) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/morvelin-fuzz-" + tag + "-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    const int fd = mkstemp(buf.data());
    if (fd < 0) std::abort();
    close(fd);
    return buf.data();
}

}  // namespace fuzzsupport
