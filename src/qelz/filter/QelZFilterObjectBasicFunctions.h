// QelZFilterObjectBasicFunctions: turns real kernel weights into integer coefficients whose sum
// is exactly a power of two, the divisor of the integer convolution kernels. Static functions
// only; the kernels derive from it.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

class QelZFilterObjectBasicFunctions {
public:
    // The largest divisor and the smallest one Normalize picks.
    static constexpr int32_t kMaxDiv = 32768;
    static constexpr int32_t kMinDiv = 256;

    // Scales count weights to integers that sum exactly to target: the scale is searched (at
    // most 32 halvings between 0.8 and 1.2 times target / sum) for the integer sum closest to
    // target, each weight is rounded to the nearest integer (saturated to 32 bits) and what is
    // left over goes to out[centreIndex]. The caller makes sure the weights are finite and their
    // sum is not 0.
    template <class T>
    static void NormalizeInternal(int32_t* out, const T* in, int32_t count, int32_t centreIndex, int32_t target) {
        double sum = 0.0;
        for (int32_t i = 0; i < count; ++i) sum += double(in[i]);
        double s = double(target) / sum;
        double best = s, lo = 0.8 * s, hi = 1.2 * s;
        int64_t bestErr = std::numeric_limits<int32_t>::max();
        for (int32_t pass = 0; pass < 32; ++pass) {
            int64_t total = 0;
            for (int32_t i = 0; i < count; ++i) total += Round(s * double(in[i]));
            const int64_t err = std::llabs(total - target);
            if (err < bestErr) {
                best = s;
                if (err == 0) break;
                bestErr = err;
            }
            if (total > target && s < hi) {
                hi = s;
                s = (lo + s) / 2;
            } else if (total <= target && s > lo) {
                lo = s;
                s = (hi + s) / 2;
            }
        }
        int64_t total = 0;
        for (int32_t i = 0; i < count; ++i) {
            out[i] = Round(best * double(in[i]));
            total += out[i];
        }
        if (total != target && centreIndex >= 0 && centreIndex < count)
            out[centreIndex] = Saturate(double(out[centreIndex]) + double(int64_t(target) - total));
    }

    // Normalises count weights to the divisor 32768 or, when the absolute values of the result
    // add up to more than 32768 (negative weights), to the largest of 16384, 8192, ..., 256 that
    // keeps their absolute sum within about 32768. -1 when even 256 is too large, when a weight
    // is not finite or when the weights sum to 0 (nothing to scale to a divisor); else 0.
    template <class T>
    static int16_t Normalize(int32_t* out, const T* in, int32_t count, int32_t centreIndex) {
        if (count <= 0) return 0;
        double sum = 0.0;
        for (int32_t i = 0; i < count; ++i) {
            if (!std::isfinite(double(in[i]))) return -1;
            sum += double(in[i]);
        }
        if (!std::isfinite(sum) || std::fabs(sum) <= 1e-300) return -1;
        NormalizeInternal(out, in, count, centreIndex, kMaxDiv);
        int64_t abs = 0;
        for (int32_t i = 0; i < count; ++i) abs += std::llabs(int64_t(out[i]));
        if (abs <= kMaxDiv) return 0;
        for (int32_t k = 1; k <= 7; ++k) {
            if (abs <= (int64_t(kMaxDiv) << k)) {
                NormalizeInternal(out, in, count, centreIndex, kMaxDiv >> k);
                return 0;
            }
        }
        return -1;
    }

    // floor(x + 0.5) saturated to the signed 32-bit range (NaN gives 0).
    static int32_t Round(double x) noexcept { return Saturate(std::floor(x + 0.5)); }
    static int32_t Saturate(double x) noexcept {
        if (!(x == x)) return 0;
        if (x >= 2147483647.0) return std::numeric_limits<int32_t>::max();
        if (x <= -2147483648.0) return std::numeric_limits<int32_t>::min();
        return int32_t(x);
    }
};
