#include "qely/QelYMem.h"

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

// The text of /proc/meminfo (cut at the buffer's size); false when it cannot be read.
bool ReadMemInfo(char* buffer, size_t size) {
    std::FILE* f = std::fopen("/proc/meminfo", "r");
    if (!f) return false;
    const size_t n = std::fread(buffer, 1, size - 1, f);
    std::fclose(f);
    buffer[n] = '\0';
    return n > 0;
}

bool MemInfoBytes(const char* key, uint64_t* bytes) {
    char text[8192];
    return ReadMemInfo(text, sizeof(text)) && QelYMem::ParseMemInfo(text, key, bytes);
}

}  // namespace

bool QelYMem::ParseMemInfo(const char* text, const char* key, uint64_t* bytes) noexcept {
    if (!text || !key || !*key) return false;
    const size_t keyLength = std::strlen(key);
    for (const char* line = text; *line;) {
        if (std::strncmp(line, key, keyLength) == 0 && line[keyLength] == ':') {
            const char* p = line + keyLength + 1;
            while (*p == ' ' || *p == '\t') ++p;
            if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
            uint64_t v = 0;
            for (; std::isdigit(static_cast<unsigned char>(*p)); ++p) {
                if (v > (UINT64_MAX - 9) / 10) return false;
                v = v * 10 + uint64_t(*p - '0');
            }
            while (*p == ' ' || *p == '\t') ++p;
            // Values are given in kB (1024 bytes); a value without a unit counts as bytes.
            if (std::strncmp(p, "kB", 2) == 0) {
                if (v > UINT64_MAX / 1024) return false;
                v *= 1024;
            }
            *bytes = v;
            return true;
        }
        const char* next = std::strchr(line, '\n');
        if (!next) break;
        line = next + 1;
    }
    return false;
}

uint64_t QelYMem::GetPhysicalMemoryBytesEx() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages > 0 && pageSize > 0) return uint64_t(pages) * uint64_t(pageSize);
    uint64_t bytes = 0;
    return MemInfoBytes("MemTotal", &bytes) ? bytes : 0;
}

int32_t QelYMem::GetPhysicalMemoryBytes() { return ClampBytes(GetPhysicalMemoryBytesEx()); }

int32_t QelYMem::GetFreePhysicalMemoryBytes() {
    uint64_t bytes = 0;
    if (MemInfoBytes("MemAvailable", &bytes)) return ClampBytes(bytes);
    const uint64_t physical = GetPhysicalMemoryBytesEx();
    return ClampBytes(physical >= uint64_t(kReserveBytes) ? physical - uint64_t(kReserveBytes)
                                                           : uint64_t(kReserveBytes));
}

int32_t QelYMem::GetAvailablePhysicalMemoryBytes() { return GetFreePhysicalMemoryBytes(); }

int32_t QelYMem::GetMemoryLoad() {
    char text[8192];
    uint64_t total = 0, available = 0;
    if (!ReadMemInfo(text, sizeof(text)) || !ParseMemInfo(text, "MemTotal", &total) ||
        !ParseMemInfo(text, "MemAvailable", &available) || total == 0 || available > total)
        return 50;
    return int32_t((total - available) * 100 / total);
}

int16_t QelYMem::GetWorkingSetMinBytes() { return -21001; }

int16_t QelYMem::SetWorkingSetBytes(int32_t, int32_t) { return -21000; }
