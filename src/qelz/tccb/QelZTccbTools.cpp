#include "qelz/tccb/QelZTccbTools.h"

#include <algorithm>
#include <cstring>

bool QelZTccbTools::ClipBlt(QelZPoint srcSize, const QelZRect& srcRect, QelZPoint dstSize,
                            QelZPoint dstPos, QelZPoint* srcFrom, QelZPoint* dstTo,
                            QelZPoint* size) noexcept {
    int64_t l = srcRect.left, t = srcRect.top;
    int64_t x = dstPos.x, y = dstPos.y;
    // A source corner outside the source array moves the destination along.
    if (l < 0) {
        x -= l;
        l = 0;
    }
    if (t < 0) {
        y -= t;
        t = 0;
    }
    const int64_t r = std::min<int64_t>(srcRect.right, srcSize.x);
    const int64_t b = std::min<int64_t>(srcRect.bottom, srcSize.y);
    // A destination position outside the destination array moves the source along.
    if (x < 0) {
        l -= x;
        x = 0;
    }
    if (y < 0) {
        t -= y;
        y = 0;
    }
    const int64_t w = std::min<int64_t>(r - l, int64_t(dstSize.x) - x);
    const int64_t h = std::min<int64_t>(b - t, int64_t(dstSize.y) - y);
    if (w <= 0 || h <= 0) return false;
    *srcFrom = QelZPoint(int32_t(l), int32_t(t));
    *dstTo = QelZPoint(int32_t(x), int32_t(y));
    *size = QelZPoint(int32_t(w), int32_t(h));
    return true;
}

void QelZTccbTools::BlockBitBltN(int32_t pixelSize, const void* src, QelZPoint srcSize,
                                 QelZRect srcRect, void* dst, QelZPoint dstSize, QelZPoint dstPos) {
    QelZPoint from, to, size;
    if (pixelSize < 1 || !src || !dst || !ClipBlt(srcSize, srcRect, dstSize, dstPos, &from, &to, &size))
        return;
    const size_t ps = size_t(pixelSize);
    const size_t srcStride = size_t(srcSize.x) * ps;
    const size_t dstStride = size_t(dstSize.x) * ps;
    const size_t rowBytes = size_t(size.x) * ps;
    const auto* s = static_cast<const unsigned char*>(src) + size_t(from.y) * srcStride + size_t(from.x) * ps;
    auto* d = static_cast<unsigned char*>(dst) + size_t(to.y) * dstStride + size_t(to.x) * ps;
    if (rowBytes == srcStride && rowBytes == dstStride) {
        // Whole rows on both sides: one run.
        std::memcpy(d, s, rowBytes * size_t(size.y));
        return;
    }
    for (int32_t row = 0; row < size.y; ++row, s += srcStride, d += dstStride) std::memcpy(d, s, rowBytes);
}

void QelZTccbTools::BlockBitBlt(const void* src, QelZPoint srcSize, QelZRect srcRect, void* dst,
                                QelZPoint dstSize, QelZPoint dstPos) {
    BlockBitBltN(4, src, srcSize, srcRect, dst, dstSize, dstPos);
}

void QelZTccbTools::BlockBitBlt64(const void* src, QelZPoint srcSize, QelZRect srcRect, void* dst,
                                  QelZPoint dstSize, QelZPoint dstPos) {
    BlockBitBltN(8, src, srcSize, srcRect, dst, dstSize, dstPos);
}

int16_t QelZTccbTools::BlockBitBltEx(const void* src, QelZPoint srcSize, QelZRect srcRect, void* dst,
                                     QelZPoint dstSize, QelZPoint dstPos, BlendFunc) {
    QelZPoint from, to, size;
    if (!src || !dst || !ClipBlt(srcSize, srcRect, dstSize, dstPos, &from, &to, &size)) return 0;
    const size_t srcStride = size_t(srcSize.x) * 4;
    const size_t dstStride = size_t(dstSize.x) * 4;
    const auto* s = static_cast<const unsigned char*>(src) + size_t(from.y) * srcStride + size_t(from.x) * 4;
    auto* d = static_cast<unsigned char*>(dst) + size_t(to.y) * dstStride + size_t(to.x) * 4;
    for (int32_t row = 0; row < size.y; ++row, s += srcStride, d += dstStride) {
        for (int32_t i = 0; i < size.x; ++i) {
            const unsigned char* sp = s + size_t(i) * 4;
            unsigned char* dp = d + size_t(i) * 4;
            const uint32_t a = sp[3];
            for (int c = 0; c < 3; ++c) dp[c] = uint8_t((sp[c] * a + dp[c] * (255 - a)) / 255);
        }
    }
    return 0;
}
