#include "qelz/cms/QelZcmsValue.h"

#include <cmath>
#include <ctime>

double QelZcmsValueS15Fixed16::ToFLT64(uint32_t word) noexcept {
    return double(int32_t(word)) / 65536.0;
}

uint32_t QelZcmsValueS15Fixed16::FromFLT64(double x) noexcept {
    if (std::isnan(x)) return 0x80000000u;
    const double r = std::floor(x * 65536.0 + 0.5);
    if (r < -2147483648.0) return 0x80000000u;
    if (r > 2147483647.0) return 0x7FFFFFFFu;
    return uint32_t(int32_t(r));
}

double QelZcmsValueU16Fixed16::ToFLT64(uint32_t word) noexcept {
    return double(word >> 16) + double(word & 0xFFFFu) / 65536.0;
}

namespace {
// floor(v) limited to 0 ... 4294967295 (NaN gives 0).
uint64_t FloorLimited32(double v) noexcept {
    if (!(v > 0.0)) return 0;
    const double f = std::floor(v);
    return f >= 4294967295.0 ? 4294967295u : uint64_t(f);
}
}  // namespace

uint32_t QelZcmsValueU16Fixed16::FromFLT64(double x) noexcept {
    const uint64_t i = FloorLimited32(x);
    const uint64_t f = FloorLimited32((x - double(i)) * 65536.0);
    return uint32_t(i << 16) | uint32_t(f);
}

double QelZcmsValueU8Fixed8::ToFLT64(uint16_t word) noexcept {
    return double(word >> 8) + double(word & 0xFFu) / 256.0;
}

uint16_t QelZcmsValueU8Fixed8::FromFLT64(double x) noexcept {
    if (x > 255.99609375) return 0xFFFF;
    if (!(x >= 0.0)) return 0;
    const double hi = std::floor(x);
    const double lo = std::floor((x - hi) * 256.0);
    return uint16_t((uint32_t(hi) & 0xFFu) << 8 | (uint32_t(lo) & 0xFFu));
}

void QelZcmsValueDateTime::MakeCurrentLocalTime() noexcept {
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    if (!localtime_r(&now, &t)) return;
    Year(uint16_t(t.tm_year + 1900));
    Month(uint16_t(t.tm_mon + 1));
    Day(uint16_t(t.tm_mday));
    Hours(uint16_t(t.tm_hour));
    Minutes(uint16_t(t.tm_min));
    Seconds(uint16_t(t.tm_sec));
}

bool QelZcmsValueTag::IsValidTag(uint32_t totalSize, uint32_t minOffset) const noexcept {
    const uint32_t off = Offset();
    if (off < minOffset || off >= totalSize) return false;
    return uint64_t(off) + uint64_t(Size()) <= uint64_t(totalSize);
}
