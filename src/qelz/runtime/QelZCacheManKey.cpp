#include "qelz/runtime/QelZCacheManKey.h"

#include <cmath>
#include <cstring>

#include "qelz/colour/QelZColorNonlinear.h"
#include "qelz/filter/QelZFilterObject1D.h"
#include "qelz/runtime/QelZMath.h"
#include "qelz/runtime/QelZMatrix3.h"
#include "qelz/runtime/QelZString.h"

// Fixed once for all builds: keys and disk-cache file names depend on every entry.
const uint8_t QelZCacheManKey32::m_LUT[256] = {
    0xF7, 0x8B, 0x24, 0xE3, 0xEC, 0x2F, 0xE2, 0x2B, 0xF4, 0x1E, 0x0E, 0x9C, 0x3C, 0xC9, 0x61, 0xAF,
    0x08, 0x95, 0xBF, 0xD2, 0x63, 0xDF, 0x84, 0x0D, 0xC0, 0x5D, 0x14, 0xCA, 0x9A, 0x7D, 0x06, 0xB2,
    0x58, 0x94, 0x74, 0x85, 0x0C, 0xA7, 0x3D, 0x88, 0x00, 0x9E, 0x1A, 0xBA, 0x35, 0x6E, 0x2D, 0x50,
    0x92, 0xFE, 0xB6, 0x6C, 0xC2, 0xC7, 0xC8, 0xDC, 0xD4, 0x67, 0x9F, 0x45, 0xEE, 0xE5, 0x46, 0x82,
    0x19, 0x18, 0x6B, 0xA5, 0x89, 0x17, 0x16, 0x7A, 0xFB, 0xB8, 0x86, 0xED, 0xF6, 0x57, 0xD5, 0x93,
    0x31, 0xE8, 0x32, 0x5F, 0x53, 0xB0, 0x1B, 0xFD, 0x66, 0x7C, 0x4B, 0xCE, 0xF1, 0x09, 0x98, 0x75,
    0x73, 0xE7, 0x38, 0x40, 0x78, 0x9B, 0x43, 0xA3, 0x2E, 0x91, 0x59, 0x02, 0x5A, 0xF2, 0x62, 0x39,
    0xA2, 0x96, 0xAE, 0x8E, 0xA1, 0xD0, 0xB5, 0xA9, 0x65, 0xC1, 0xE4, 0x3B, 0x4A, 0x4C, 0x03, 0xA0,
    0xBD, 0x71, 0xBB, 0xE9, 0x6F, 0x68, 0x70, 0x44, 0xE0, 0x1D, 0xD6, 0x29, 0xFF, 0x0F, 0xD7, 0xF8,
    0xD8, 0xAA, 0x42, 0xEF, 0x8D, 0x99, 0x15, 0x13, 0xE6, 0xAC, 0x80, 0xA8, 0xCC, 0xB3, 0x55, 0xDE,
    0x5C, 0x3E, 0x30, 0x04, 0x11, 0xF9, 0x07, 0x49, 0xF3, 0xCB, 0xD3, 0xE1, 0x20, 0xAD, 0xB7, 0x76,
    0x22, 0x97, 0x52, 0x1F, 0xEA, 0x47, 0xBE, 0x81, 0x69, 0x5E, 0x8A, 0x01, 0x0A, 0xA6, 0x5B, 0xFA,
    0x37, 0x2C, 0x34, 0x64, 0x23, 0x6A, 0xCF, 0xBC, 0xC3, 0x8F, 0xFC, 0x10, 0x4D, 0x8C, 0x51, 0xCD,
    0xB9, 0xA4, 0x28, 0x83, 0xC4, 0x4E, 0x25, 0x60, 0xC6, 0x27, 0x87, 0xB4, 0x7F, 0x7B, 0xAB, 0x4F,
    0x72, 0x0B, 0xDB, 0xD1, 0xB1, 0x6D, 0xD9, 0x56, 0x77, 0xC5, 0x3F, 0xEB, 0x3A, 0xF5, 0x12, 0x1C,
    0x36, 0x26, 0x33, 0x2A, 0xDD, 0xF0, 0x05, 0x7E, 0x21, 0x9D, 0x48, 0x90, 0x41, 0x79, 0xDA, 0x54
};

QelZCacheManKey32::~QelZCacheManKey32() = default;

QelZCacheManKey::~QelZCacheManKey() = default;

namespace {

const char kAlphabet[] = "23456789ABCDEFGHJKLMNPQRSTUVWXYZ";

// The exponent word of values that are not finite: no double has this exponent.
constexpr uint32_t kNotFiniteExponent = 0x7FFFFFFFu;

// floor(v) limited to the signed 32-bit range (v finite). Exact: an in-range value is
// truncated and stepped down when it was negative with a fraction.
int32_t FloorSaturate(double v) noexcept {
    if (v < -2147483648.0) return INT32_MIN;
    if (v >= 2147483647.0) return INT32_MAX;
    const int64_t t = int64_t(v);  // toward zero
    return int32_t(double(t) > v ? t - 1 : t);
}

// std::frexp for finite values, without the library call for normal numbers: x = m * 2^e with
// 0.5 <= |m| < 1 (m = 0 and e = 0 for zero).
double Frexp(double x, int* e) noexcept {
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    const int biased = int((bits >> 52) & 0x7FF);
    if (biased == 0) return std::frexp(x, e);  // zero and subnormal numbers
    *e = biased - 1022;
    bits = (bits & ~(uint64_t(0x7FF) << 52)) | (uint64_t(1022) << 52);
    double m;
    std::memcpy(&m, &bits, sizeof m);
    return m;
}

// The index of a character in the alphabet, or -1.
int AlphabetIndex(char c) noexcept {
    const char* p = c ? std::strchr(kAlphabet, c) : nullptr;
    return p ? int(p - kAlphabet) : -1;
}

void MixMatrix(QelZCacheManKey& key, const _QELZMATRIX3& m) noexcept {
    for (const _QELZVECTOR3& column : m.v) {
        key.SetFLT64(column.x);
        key.SetFLT64(column.y);
        key.SetFLT64(column.z);
    }
}

}  // namespace

void QelZCacheManKey::SetFLT64(double x) noexcept {
    if (!std::isfinite(x)) {
        const uint32_t mantissa = std::isnan(x) ? 0u : x > 0 ? 0x7FFFFFFFu : 0x80000000u;
        Append32(mantissa);
        Append32(kNotFiniteExponent);
        return;
    }
    const int32_t r = FloorSaturate(x + 0.5);
    const double tol = std::fabs(x * QelZMath::m_allowance);
    const double rd = double(r);
    if (x - tol <= rd && rd <= x + tol) {
        Append32(uint32_t(r));
        return;
    }
    int e = 0;
    const double m = Frexp(x, &e);
    // Two statements, so that no compiler fuses the product and the sum into one rounding:
    // keys must not depend on the machine's instructions.
    const double scaled = m * 1000000.0;
    Append32(uint32_t(FloorSaturate(scaled + 1e-10)));
    Append32(uint32_t(int32_t(e)));
}

QelZCacheManKey& QelZCacheManKey::operator+=(const QelZCacheManKey& other) noexcept {
    // Read both words first: other may be this key.
    const uint32_t a = other.m_KeyA.m_nValue;
    const uint32_t b = other.m_KeyB.m_nValue;
    Append32(a);
    Append32(b);
    return *this;
}

void QelZCacheManKey::Set(uint32_t a, double x, double y) noexcept {
    Append32(a);
    SetFLT64(x);
    SetFLT64(y);
}

void QelZCacheManKey::Set(uint32_t a, const _QELZMATRIX3& m, double x, uint32_t b,
                          uint32_t c) noexcept {
    Append32(a);
    MixMatrix(*this, m);
    SetFLT64(x);
    Append32(b);
    Append32(c);
}

void QelZCacheManKey::Set(uint32_t a, uint32_t b, const _QELZMATRIX3& m, double x, uint32_t c,
                          uint32_t d) noexcept {
    Append32(a);
    Append32(b);
    MixMatrix(*this, m);
    SetFLT64(x);
    Append32(c);
    Append32(d);
}

void QelZCacheManKey::Set(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e, uint32_t f,
                          uint32_t g) noexcept {
    for (uint32_t v : {a, b, c, d, e, f, g}) Append32(v);
}

void QelZCacheManKey::Set(uint32_t a, uint32_t b, double x, uint32_t c, uint32_t d, uint32_t e,
                          uint32_t f, uint32_t g, uint32_t h) noexcept {
    Append32(a);
    Append32(b);
    SetFLT64(x);
    for (uint32_t v : {c, d, e, f, g, h}) Append32(v);
}

uint8_t QelZCacheManKey::SetFilterObject1D(const QelZFilterObject1D& k) noexcept {
    const int32_t* coef = k.GetCoefficients();
    const int32_t count = k.GetCount();
    if (!coef || count <= 1 || k.GetDiv() <= 0) return 0;
    Append32(uint32_t(k.GetDiv()));
    Append32(uint32_t(k.GetCenter()));
    for (int32_t i = 0; i < count; ++i) Append32(uint32_t(coef[i]));
    return 1;
}

void QelZCacheManKey::SetNonLinear(const QelZColorNonlinear& n) noexcept {
    const QelZCnvPolyLine* curves[3] = {&n.m_CnvB, &n.m_CnvG, &n.m_CnvR};
    bool any = false;
    for (const QelZCnvPolyLine* c : curves) any = any || c->GetPointNum() > 1;
    if (!any) return;
    // A curve's points are always as SetPoint leaves them, and SetPoint of a curve's own points
    // changes nothing: the points are mixed as they are, without a copy.
    for (const QelZCnvPolyLine* c : curves) {
        const _QELZVECTOR2* p = c->GetPoints();
        const int32_t count = c->GetPointNum();
        for (int32_t i = 0; i < count; ++i) {
            SetFLT64(p[i].x);
            SetFLT64(p[i].y);
        }
    }
}

QelZString QelZCacheManKey::GetKeyNoString() const {
    uint64_t v = (uint64_t(m_KeyB.m_nValue) << 32) | uint64_t(m_KeyA.m_nValue);
    char text[kKeyTextLength + 1];
    for (int i = kKeyTextLength - 1; i >= 0; --i) {
        text[i] = kAlphabet[v & 31u];
        v >>= 5;
    }
    text[kKeyTextLength] = '\0';
    return QelZString(text);
}

int32_t QelZCacheManKey::SetKeyNoString(const char* text) noexcept {
    if (!text || strnlen(text, size_t(kKeyTextLength)) < size_t(kKeyTextLength)) return -1;
    uint64_t v = 0;
    for (int i = 0; i < kKeyTextLength; ++i) {
        const int index = AlphabetIndex(text[i]);
        if (index < 0) return -1;
        v = v * 32u + uint64_t(index);
    }
    m_KeyA.m_nValue = uint32_t(v);
    m_KeyB.m_nValue = uint32_t(v >> 32);
    return 0;
}
