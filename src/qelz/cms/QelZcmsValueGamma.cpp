#include "qelz/cms/QelZcmsValueGamma.h"

#include <cmath>
#include <cstring>
#include <new>

QelZcmsValueGamma::QelZcmsValueGamma(const QelZcmsValueGamma& other) : QelZcmsValueGamma() {
    *this = other;
}

QelZcmsValueGamma& QelZcmsValueGamma::operator=(const QelZcmsValueGamma& other) {
    if (this == &other) return *this;
    PurgeGammaTbl();
    if (other.m_nCount && AllocGammaTbl(other.m_nCount))
        std::memcpy(m_pTable, other.m_pTable, sizeof(uint16_t) * m_nCount);
    return *this;
}

QelZcmsValueGamma::~QelZcmsValueGamma() { PurgeGammaTbl(); }

bool QelZcmsValueGamma::AllocGammaTbl(uint32_t n) {
    PurgeGammaTbl();
    if (n == 0) return false;
    m_pTable = new (std::nothrow) uint16_t[n]();
    if (!m_pTable) return false;
    m_nCount = n;
    return true;
}

void QelZcmsValueGamma::PurgeGammaTbl() noexcept {
    delete[] m_pTable;
    m_pTable = nullptr;
    m_nCount = 0;
}

void QelZcmsValueGamma::ClearGammaTbl() noexcept {
    if (m_pTable) std::memset(m_pTable, 0, sizeof(uint16_t) * m_nCount);
}

bool QelZcmsValueGamma::SetValue(uint32_t i, uint16_t v) noexcept {
    if (i >= m_nCount) return false;
    m_pTable[i] = v;
    return true;
}

bool QelZcmsValueGamma::BuildSimpleGamma() {
    if (!AllocGammaTbl(2)) return false;
    m_pTable[0] = 0;
    m_pTable[1] = 65535;
    return true;
}

bool QelZcmsValueGamma::BuildGamma(uint32_t n, double power) {
    if (!AllocGammaTbl(n)) return false;
    if (power == 0.0 || n == 1) return true;
    for (uint32_t j = 0; j < n; ++j) {
        const double v = std::floor(std::pow(double(j) / double(n - 1), power) * 65535.0);
        m_pTable[j] = v >= 65535.0 ? 65535 : (v > 0.0 ? uint16_t(v) : 0);
    }
    m_pTable[n - 1] = 65535;
    return true;
}

uint16_t QelZcmsValueGamma::LinearInterpLUT16(uint16_t v) const noexcept {
    if (m_nCount == 0) return 0;
    if (v == 65535 || m_nCount == 1) return m_pTable[m_nCount - 1];
    const double x = double(v) / 65535.0 * double(m_nCount - 1);
    uint32_t i = uint32_t(std::floor(x));
    if (i >= m_nCount - 1) i = m_nCount - 2;  // rounding guard; x < count - 1 for v < 65535
    const double y = std::floor((x - double(i)) * (double(m_pTable[i + 1]) - double(m_pTable[i])) +
                                double(m_pTable[i]) + 0.5);
    return uint16_t(int32_t(y));
}

uint16_t QelZcmsValueGamma::ReverseLinearInterpLUT16(uint16_t v) const noexcept {
    int32_t lo = 0, hi = 65535, mid = 0;
    while (lo <= hi) {
        mid = (lo + hi) / 2;
        const uint16_t y = LinearInterpLUT16(uint16_t(mid));
        if (y == v) return uint16_t(mid);
        if (v > y)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return uint16_t(mid);
}

bool QelZcmsValueGamma::Join(const QelZcmsValueGamma& a, const QelZcmsValueGamma& b) {
    if (&a == this || &b == this) {  // the new table replaces this one's: join copies
        const QelZcmsValueGamma ca(a), cb(b);
        return Join(ca, cb);
    }
    if (!AllocGammaTbl(256)) return false;
    for (uint32_t j = 0; j < 256; ++j) {
        const uint16_t y = a.LinearInterpLUT16(uint16_t(j * 257));
        m_pTable[j] = b.ReverseLinearInterpLUT16(y);
    }
    return true;
}
