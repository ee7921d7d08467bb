#include "qelz/colour/QelZColorLimit.h"

std::atomic<bool> QelZHS2009Flag::ms_bHS2009{false};

namespace {

// (L * p + T * q) / D truncated toward zero and limited to 0 .. L (D > 0). Components and
// factors are 32-bit, so every value here is below 2^57 in magnitude; the products fit 64 bits
// when their factors are below 2^31 (every colour the pixel conversions pass) and are formed in
// 128 bits otherwise.
int64_t Solve(int64_t L, int64_t p, int64_t T, int64_t q, int64_t D) noexcept {
    constexpr int64_t k31 = int64_t(1) << 31;
    int64_t v;
    if (p < k31 && q < k31 && T < k31 && T > -k31) {
        v = (L * p + T * q) / D;
    } else {
        const __int128 n = __int128(L) * p + __int128(T) * q;
        const __int128 w = n / D;
        v = w < 0 ? -1 : w > L ? L : int64_t(w);
    }
    return v < 0 ? 0 : v > L ? L : v;
}

int32_t Limit(int32_t* pa0, int32_t* pa1, int32_t* pa2, int32_t max, int32_t lum, int32_t hue,
              bool hs) noexcept {
    const int64_t L = max < 0 ? 0 : max;
    int64_t a[3] = {*pa0, *pa1, *pa2};
    for (int64_t& v : a)
        if (v < 0) v = 0;
    auto store = [&] {
        *pa0 = int32_t(a[0]);
        *pa1 = int32_t(a[1]);
        *pa2 = int32_t(a[2]);
    };
    if (a[0] <= L && a[1] <= L && a[2] <= L) {
        store();
        return 0;
    }
    if (a[0] > L && a[1] > L && a[2] > L) {
        a[0] = a[1] = a[2] = L;
        store();
        return 0;
    }
    int64_t t = 0;
    for (int64_t& v : a) {
        if (v > L) {
            const int64_t e = v - L;
            t += (hs || lum > 0) ? L + int64_t(lum) * e / 256 : L;
            if (hue != 256) v = L + int64_t(hue) * e / 256;
        } else {
            t += v;
        }
    }
    const int64_t T = t - 2 * L;
    int im;
    int ix;
    int iy;
    if (a[2] >= a[1] && a[2] >= a[0]) {
        im = 2, ix = 0, iy = 1;
    } else if (a[1] >= a[0]) {
        im = 1, ix = 0, iy = 2;
    } else {
        im = 0, ix = 1, iy = 2;
    }
    const int64_t m = a[im];
    const int64_t x = a[ix];
    const int64_t y = a[iy];
    const int64_t D = 2 * m - x - y;
    if (D != 0) {
        // D > 0: m is the largest, so D = (m - x) + (m - y), 0 only when all three are equal.
        // For factors in 0 .. 256 the solved values are never negative; the limits to 0 .. L
        // keep the contract for any others.
        a[ix] = Solve(L, m - y, T, m - x, D);
        a[iy] = Solve(L, m - x, T, m - y, D);
        a[im] = L;
    } else {
        // All three equal; with a hue factor outside 0 .. 256 they may have left the range.
        for (int64_t& v : a) v = v < 0 ? 0 : v > L ? L : v;
    }
    store();
    return D != 0 ? 1 : 0;
}

}  // namespace

int32_t QelZColorLimit::LimitForHueSaveEx(int32_t* b, int32_t* g, int32_t* r, int32_t max, int32_t luminanceFact,
                                          int32_t hueFact) noexcept {
    if (!b || !g || !r) return 0;
    return Limit(b, g, r, max, luminanceFact, hueFact, false);
}

int32_t QelZColorLimit::LimitForHueSaveEx_HS(int32_t* b, int32_t* g, int32_t* r, int32_t max,
                                             int32_t luminanceFact, int32_t hueFact) noexcept {
    if (!b || !g || !r) return 0;
    const int32_t L = max < 0 ? 0 : max;
    if (*b >= 0 && *b <= L && *g >= 0 && *g <= L && *r >= 0 && *r <= L) return 0;
    return Limit(b, g, r, max, luminanceFact, hueFact, true);
}
