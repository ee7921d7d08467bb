// Helpers of the resampling tests: images filled from a pattern, rectangles read back, and the
// expected pixel of a sampling position at each quality, computed straight from the sampler.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "qelz/geometry/QelZTccbZoom.h"
#include "qelz/runtime/QelZMath.h"
#include "qelz/tccb/QelZTccb.h"
#include "TccbTestSupport.h"

namespace resampletest {

// Writes rect of image with the pattern of seed; opaque forces every alpha to 255.
inline void Fill(QelZTccb* image, const QelZRect& rect, uint32_t seed, bool opaque = true) {
    const int32_t w = int32_t(rect.Width()), h = int32_t(rect.Height());
    auto buf = tccbtest::Pattern(rect.left, rect.top, w, h, seed, 4);
    if (opaque)
        for (size_t i = 3; i < buf.size(); i += 4) buf[i] = 255;
    ASSERT_EQ(image->SetPixel(rect, QelZRect(0, 0, w, h), buf.data(), QelZPoint(w, h)), 0);
}

// The 4-byte pixels of rect, row by row.
inline std::vector<uint32_t> Read(QelZTccb* image, const QelZRect& rect) {
    const int32_t w = int32_t(rect.Width()), h = int32_t(rect.Height());
    std::vector<uint32_t> out(size_t(w) * size_t(h));
    EXPECT_EQ(image->GetPixel(rect, QelZRect(0, 0, w, h), out.data(), QelZPoint(w, h)), 0);
    return out;
}

inline uint32_t PixelOf(QelZTccb* image, int32_t x, int32_t y) {
    uint32_t v = 0;
    EXPECT_EQ(image->GetPixel(x, y, &v), 0);
    return v;
}

// What a resampler must write for the sampling position p at a quality: the pixel at
// floor(p + tolerance) for 0 and 1, the bilinear sample for 2, the spline sample otherwise.
inline uint32_t Expected(QelZTccb* image, const _QELZVECTOR2& p, int32_t quality) {
    if (quality == 0 || quality == 1)
        return PixelOf(image, int32_t(std::floor(p.x + QelZMath::m_allowance)),
                       int32_t(std::floor(p.y + QelZMath::m_allowance)));
    uint32_t v = 0;
    EXPECT_EQ(QelZTccbZoom::GetPixel(p.x, p.y, &v, image,
                                     quality == 2 ? QelZTccbZoom::kFilterBilinear : QelZTccbZoom::kFilterSpline),
              0);
    return v;
}

// The qualities the transforms tell apart, with the out-of-range values that select the spline.
constexpr int32_t kQualities[] = {0, 1, 2, 3, -1, 7};

// A band callback that records its calls, how far the destination's valid rectangle had grown,
// whether the band's pixels were already in the destination, and returns a chosen status on a
// chosen call.
struct BandLog {
    struct Call {
        QelZRect band, area;
        int32_t validBottom;
        bool bandWritten;
    };
    QelZTccb* dst = nullptr;
    QelZTccb* reference = nullptr;  // the image whose pixels the band must hold, when set
    int32_t stopAt = -1;            // index of the call that returns stopStatus
    int16_t stopStatus = 0;
    std::vector<Call> calls;

    static int16_t Callback(void* user, const _QELZRECT& band, const _QELZRECT& area) {
        auto* log = static_cast<BandLog*>(user);
        Call c{band, area, log->dst->GetValidRect().bottom, true};
        if (log->reference) c.bandWritten = Read(log->dst, band) == Read(log->reference, band);
        log->calls.push_back(c);
        return int32_t(log->calls.size()) - 1 == log->stopAt ? log->stopStatus : 0;
    }
};

}  // namespace resampletest
