#include "host/HostTextIdentity.h"

namespace {
inline unsigned char FoldAscii(unsigned char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}
}  // namespace

int16_t HostIdenticalText(const void* a, const void* b, int32_t aLen, int32_t bLen) noexcept {
    if (a == nullptr || aLen < 0) aLen = 0;
    if (b == nullptr || bLen < 0) bLen = 0;
    if (aLen != bLen) return 1;
    const unsigned char* pa = static_cast<const unsigned char*>(a);
    const unsigned char* pb = static_cast<const unsigned char*>(b);
    for (int32_t i = 0; i < aLen; ++i) {
        if (FoldAscii(pa[i]) != FoldAscii(pb[i])) return 1;
    }
    return 0;
}
