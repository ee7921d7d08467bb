#include "qelz/runtime/QelZMath.h"

#include <cmath>
#include <new>

#include "qelz/runtime/QelZBuffer.h"

namespace {

int32_t Saturate(double v) noexcept {
    if (std::isnan(v)) return 0;
    if (v < -2147483648.0) return INT32_MIN;
    if (v > 2147483647.0) return INT32_MAX;
    return int32_t(v);
}

// One segment of a power table: the point (x, y) and the slope to the next point.
struct PowSegment {
    double x, y, slope;
};

// The table of one exponent: kPowPoints points, kPowPoints - 1 segments. Built once, then only
// read. Its contents depend on the exponent alone.
struct PowTable {
    int32_t m_nPoints = 0;
    QelZBuffer<PowSegment> m_Segments;
    double m_Gamma = 0;

    bool Build(double power) {
        constexpr int32_t n = QelZMath::kPowPoints;
        m_nPoints = 0;
        PowSegment* s = m_Segments.New(n - 1);
        if (!s) return false;
        double x0 = 0.0, y0 = std::pow(0.0, power);
        for (int32_t k = 0; k < n - 1; ++k) {
            const double x1 = double(k + 1) / double(n - 1);
            const double y1 = std::pow(x1, power);
            s[k].x = x0;
            s[k].y = y0;
            s[k].slope = (x1 != x0) ? (y1 - y0) / (x1 - x0) : 0.0;
            x0 = x1;
            y0 = y1;
        }
        m_Gamma = power;
        m_nPoints = n;
        return true;
    }

    // The segment k with x(k) <= base < x(k + 1); below the first x gives 0, at or above the
    // last segment's x gives the last segment. The estimate from base * 511 is corrected by at
    // most a step, so the answer is that of a search over the table.
    double Interpolate(double base) const {
        const PowSegment* s = m_Segments.GetData();
        const int32_t last = m_nPoints - 2;
        int32_t k = int32_t(base * double(m_nPoints - 1));
        if (k < 0) k = 0;
        if (k > last) k = last;
        while (k > 0 && base < s[k].x) --k;
        while (k < last && base >= s[k + 1].x) ++k;
        return s[k].y + (base - s[k].x) * s[k].slope;
    }
};

// What a table of the exponent gives for base, computed without the table (used when a table
// cannot be had, so that the result still does not depend on memory).
double PowChord(double base, double power) {
    constexpr int32_t last = QelZMath::kPowPoints - 2;
    const auto X = [](int32_t k) { return double(k) / double(QelZMath::kPowPoints - 1); };
    int32_t k = int32_t(base * double(QelZMath::kPowPoints - 1));
    if (k < 0) k = 0;
    if (k > last) k = last;
    while (k > 0 && base < X(k)) --k;
    while (k < last && base >= X(k + 1)) ++k;
    const double x0 = X(k), x1 = X(k + 1);
    const double y0 = std::pow(x0, power), y1 = std::pow(x1, power);
    const double slope = (x1 != x0) ? (y1 - y0) / (x1 - x0) : 0.0;
    return y0 + (base - x0) * slope;
}

struct PowCache {
    PowTable m_Tables[QelZMath::kPowSlots];
    int32_t m_indexLRU = 0;
};

// Per-thread cache: no thread ever waits for or sees another thread's tables. The plain pointer
// is read on every call without the guard that a thread-local object with a destructor costs;
// the owner, made on first use, frees the cache when the thread ends.
thread_local PowCache* t_pPowCache = nullptr;

struct PowCacheOwner {
    PowCache* m_pCache = new (std::nothrow) PowCache;
    ~PowCacheOwner() {
        t_pPowCache = nullptr;
        delete m_pCache;
        m_pCache = nullptr;  // a call during the rest of the thread's exit computes without tables
    }
};

// Null only when the cache cannot be had.
PowCache* ThreadPowCache() {
    if (PowCache* c = t_pPowCache) return c;
    thread_local PowCacheOwner owner;
    t_pPowCache = owner.m_pCache;
    return t_pPowCache;
}

}  // namespace

int32_t QelZMath::CnvINT32S(double x) noexcept { return Saturate(std::floor(x + 0.5)); }

int32_t QelZMath::CeilINT32S(double x) noexcept { return Saturate(std::ceil(x - m_allowance)); }

bool QelZMath::IntersectOval(double* halfWidth, double a, double b, double c) noexcept {
    if (a < 0 || b < 0) return false;
    c = std::fabs(c);
    if (b < c) return false;
    // A flat ellipse (b = 0) is met only by the line through its centre, over its whole width.
    const double w = (b == 0) ? a : a * std::sqrt(1.0 - (c / b) * (c / b));
    if (halfWidth) *halfWidth = w;
    return true;
}

double QelZMath::PowHS(const double& base, const double& power) {
    if (power >= 1.0 - m_allowance && power <= 1.0 + m_allowance) return base;
    if (!(base >= 0.0 && base <= 1.0) || !std::isfinite(power)) return std::pow(base, power);

    PowCache* pCache = ThreadPowCache();
    if (!pCache) return PowChord(base, power);
    PowCache& cache = *pCache;
    int32_t slot = -1;
    for (int32_t i = 0; i < kPowSlots; ++i) {
        const int32_t k = (cache.m_indexLRU + i) % kPowSlots;
        // Only the exact exponent matches: a near one would make the result depend on history.
        if (cache.m_Tables[k].m_nPoints > 1 && cache.m_Tables[k].m_Gamma == power) {
            slot = k;
            break;
        }
    }
    if (slot < 0) {
        slot = (cache.m_indexLRU + kPowSlots - 1) % kPowSlots;
        if (!cache.m_Tables[slot].Build(power)) return PowChord(base, power);
    }
    cache.m_indexLRU = slot;
    return cache.m_Tables[slot].Interpolate(base);
}

bool QelZMath::PowHSTableExponent(int32_t slot, double* power) noexcept {
    if (slot < 0 || slot >= kPowSlots) return false;
    const PowCache* cache = ThreadPowCache();
    if (!cache) return false;
    const PowTable& t = cache->m_Tables[slot];
    if (t.m_nPoints <= 1) return false;
    if (power) *power = t.m_Gamma;
    return true;
}
