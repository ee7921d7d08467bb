// Helpers of the caching node tests: a caching node whose hooks count and can fail, reads of a
// rectangle into bytes, and the pixels a pattern source gives for a rectangle with zeros where
// the source has none.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "qele/cache/QelEImageServerFilterCache.h"
#include "qele/node/NodeTestSupport.h"
#include "qelz/tccb/QelZTccb.h"

namespace cachetest {

using nodetest::PatternNode;

// A caching node with counting hooks: the filtering hook XORs every byte with 0x5A (or fails),
// the touch hook can widen each rectangle to a grid.
class ProbeCache : public QelEImageServerFilterCache {
public:
    bool IsFilteringCache() const override { return filtering; }
    int16_t ExecFilteringCache(QelZTccb* cache, const QelZRect& rect, QelZProgress*) const override {
        ++execs;
        if (failExec) return failExec;
        const int32_t ps = cache->GetPixelSize();
        std::vector<unsigned char> px(static_cast<size_t>(ps));
        for (int32_t y = rect.top; y < rect.bottom; ++y)
            for (int32_t x = rect.left; x < rect.right; ++x) {
                cache->GetPixel(x, y, px.data());
                for (auto& b : px) b ^= 0x5A;
                cache->SetPixel(x, y, px.data());
            }
        return 0;
    }
    int16_t TouchReadInRect(QelZRect* rect) const override {
        ++touches;
        if (shrinkBy) rect->bottom = std::max(rect->top, rect->bottom - shrinkBy);
        return 0;
    }
    // The valid rectangles as the node holds them.
    std::vector<QelZRect> Valid() const {
        std::vector<QelZRect> out;
        for (int32_t i = 0; i < m_ValidRectList.GetNum(); ++i) out.push_back(m_ValidRectList.Get(i));
        return out;
    }
    bool filtering = false;
    int16_t failExec = 0;
    int32_t shrinkBy = 0;
    mutable std::atomic<int> execs{0};
    mutable std::atomic<int> touches{0};
};

// The area of the union of rectangles that never overlap.
inline int64_t Area(const std::vector<QelZRect>& rects) {
    int64_t a = 0;
    for (const QelZRect& r : rects) a += r.Area();
    return a;
}

// The pixels of rect as a pattern source of image with seed gives them, zeros outside image.
inline std::vector<uint8_t> Want(const _QELZRECT& rect, const _QELZRECT& image, int32_t bytes, uint32_t seed = 0) {
    std::vector<uint8_t> out;
    for (int32_t y = rect.top; y < rect.bottom; ++y)
        for (int32_t x = rect.left; x < rect.right; ++x)
            for (int32_t k = 0; k < bytes; ++k) {
                const bool in = x >= image.left && x < image.right && y >= image.top && y < image.bottom;
                out.push_back(in ? nodetest::ByteAt(x, y, k, seed) : 0);
            }
    return out;
}

// Reads rect of node into bytes (lines start as fill); the open status goes to *openStatus.
// Stops after maxLines lines when given.
inline std::vector<uint8_t> Read(QelEImageServer& node, const _QELZRECT& r, int16_t* openStatus = nullptr,
                                 uint8_t fill = 0xA5, int32_t maxLines = -1, QelZProgress* progress = nullptr) {
    const size_t line = size_t(r.right - r.left) * size_t(node.GetPixelBytes());
    std::vector<uint8_t> out(line * size_t(std::max(0, r.bottom - r.top)), fill);
    const int16_t st = node.OpenSequentialRead(&r, progress);
    if (openStatus) *openStatus = st;
    if (st != 0) return {};
    const int32_t lines = maxLines >= 0 ? std::min(maxLines, r.bottom - r.top) : r.bottom - r.top;
    for (int32_t y = 0; y < lines; ++y) {
        const int16_t ls = node.GetLine(out.data() + size_t(y) * line);
        EXPECT_EQ(ls, 0) << y;
        if (ls != 0) break;
    }
    EXPECT_EQ(node.CloseSequentialRead(), 0);
    if (maxLines >= 0) out.resize(line * size_t(lines));
    return out;
}

}  // namespace cachetest
