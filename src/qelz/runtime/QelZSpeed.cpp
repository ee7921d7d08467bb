#include "qelz/runtime/QelZSpeed.h"

#include <algorithm>
#include <cmath>
#include <mutex>

std::atomic<uint8_t> QelZSpeed::m_bTblCreated{0};
alignas(64) uint8_t QelZSpeed::m_SqrtTbl[kSqrtTblSize];
alignas(64) uint16_t QelZSpeed::m_MulTbl[kMulTblSize];
alignas(64) uint8_t QelZSpeed::m_Div255Tbl[kDiv255TblSize];

namespace {
std::once_flag g_speedOnce;

// The largest r with r * r <= x, for x >= 0.
int32_t IntegerSqrt(int32_t x) noexcept {
    if (x <= 0) return 0;
    int64_t r = int64_t(std::sqrt(double(x)));
    while (r * r > x) --r;
    while ((r + 1) * (r + 1) <= x) ++r;
    return int32_t(r);
}
}  // namespace

void QelZSpeed::Init() {
    std::call_once(g_speedOnce, [] {
        // Integer square roots: floor(sqrt(i) + 1e-10) equals the exact integer root for every
        // integer up to 65025.
        int32_t r = 0;
        for (int32_t i = 0; i < kSqrtTblSize; ++i) {
            while ((r + 1) * (r + 1) <= i) ++r;
            m_SqrtTbl[i] = uint8_t(r);
        }
        for (int32_t a = 0; a < 256; ++a)
            for (int32_t b = 0; b < 256; ++b) m_MulTbl[a * 256 + b] = uint16_t(a * b);
        for (int32_t n = 0; n < kDiv255TblSize; ++n) m_Div255Tbl[n] = uint8_t((n + 254) / 255);
        m_bTblCreated.store(1, std::memory_order_release);
    });
}

int32_t QelZSpeed::SqrtBig(int32_t x) noexcept {
    if (x <= 0) return 0;
    return int32_t(std::sqrt(double(x)));
}

int32_t QelZSpeed::Mul2Bunkai(int32_t x, int32_t* pairs, int32_t capacity) {
    if (x <= 0) return 0;
    int32_t root;
    if (x < kSqrtTblSize) {
        Init();
        root = m_SqrtTbl[x];
    } else {
        root = IntegerSqrt(x);
    }
    const int32_t maxPairs = (pairs && capacity > 0) ? capacity / 2 : 0;
    int32_t count = 0;
    for (int32_t j = 1; j <= root; ++j) {
        if (x % j != 0) continue;
        if (count >= maxPairs) return kQelZErrBufferTooSmall;
        pairs[2 * count] = j;
        pairs[2 * count + 1] = x / j;
        ++count;
    }
    return count;
}

void QelZSpeed::DivPlane(int32_t w, int32_t h, int32_t n, int32_t* cols, int32_t* rows) {
    if (!cols || !rows) return;
    if (w > h) {
        DivPlane(h, w, n, rows, cols);
        return;
    }
    *cols = 1;
    *rows = n;
    int32_t best = 0;
    constexpr int32_t kMaxPairs = 512;
    int32_t pairs[2 * kMaxPairs];
    // Tile counts from n to 2n - 1, computed without overflow.
    const int64_t last = 2 * int64_t(n) - 1;
    for (int64_t m = n; m <= last && m <= INT32_MAX; ++m) {
        const int32_t count = Mul2Bunkai(int32_t(m), pairs, 2 * kMaxPairs);
        for (int32_t k = 0; k < count; ++k) {
            const int32_t p = pairs[2 * k], q = pairs[2 * k + 1];
            const int32_t side = std::min(w / p, h / q);
            if (side > best) {
                *cols = p;
                *rows = q;
                best = side;
            }
        }
    }
}
