#include "qele/filter/QelEISFilterNop.h"

#include <cstring>

QelEISFilterNop::QelEISFilterNop() = default;
QelEISFilterNop::~QelEISFilterNop() = default;

int16_t QelEISFilterNop::GetCacheManKey(QelZCacheManKey* key, QelZCacheManKey* rectKey, QelZRect* rect) const {
    return GetCacheManKeyFromSrc(key, rectKey, rect);
}

int16_t QelEISFilterNop::StartFiltering(int32_t* marginX, int32_t* marginY, int32_t) {
    if (marginX) *marginX = 0;
    if (marginY) *marginY = 1;
    return 0;
}

int16_t QelEISFilterNop::FilteringLine(void* dst, const void* const* src, int32_t width, _QELZPIXEL32*,
                                       int32_t index, int32_t count, const _LINEINFO&) {
    if (!dst || !src || width <= 0) return 0;
    const int32_t bytes = GetPixelBytes();
    if (bytes <= 0) return 0;
    auto* out = static_cast<unsigned char*>(dst);
    const auto* in = static_cast<const unsigned char*>(src[0]);
    if (count <= 1) {
        std::memcpy(out, in, size_t(width) * size_t(bytes));
        return 0;
    }
    // Several threads share the line: each copies the pixels of its share. The division may
    // give a pixel to both threads at the meeting point, so the bytes are stored as relaxed
    // atomics (both store the same values).
    ForEachPixel(index, [&](int32_t x) {
        const size_t at = size_t(x) * size_t(bytes);
        for (int32_t k = 0; k < bytes; ++k) __atomic_store_n(out + at + size_t(k), in[at + size_t(k)], __ATOMIC_RELAXED);
    });
    return 0;
}
