// The cache key: two 32-bit hash words into which the producer of a cached result mixes
// everything that produced it (integers, booleans, doubles, matrices, kernels, colour curves and
// other keys) in a fixed order. Two results with equal keys are taken to be the same.
//
// Keys are stable across runs, builds and machines: their 13-character text form names files of
// the disk cache. Every value is mixed as 16-bit pieces; an integer is always a 32-bit value (low
// 16 bits first), whatever the width of the caller's integer types.
//
// Word A takes every 16-bit piece as it is; word B takes it through the fixed byte permutation
// QelZCacheManKey32::m_LUT. Before each piece a word takes one step of its generator (Step).
#pragma once

#include <cstdint>

class QelZString;
class QelZFilterObject1D;
class QelZColorNonlinear;
struct _QELZMATRIX3;

// One running hash word.
class QelZCacheManKey32 {
public:
    // The value a word that is 0 takes before its step.
    static constexpr uint32_t kStartValue = 0x2E33D850u;

    QelZCacheManKey32() noexcept : m_nValue(0) {}
    QelZCacheManKey32(const QelZCacheManKey32&) noexcept = default;
    QelZCacheManKey32& operator=(const QelZCacheManKey32&) noexcept = default;
    virtual ~QelZCacheManKey32();

    // The generator step applied to a word before every 16-bit piece.
    static uint32_t Step(uint32_t s) noexcept {
        if (s == 0) s = kStartValue;
        uint32_t t = ~Fold(s);
        t = Fold(t);
        uint32_t u = Fold(t);
        if (u == 0) u = 0xCCCCCCCCu;
        for (int i = 0; i < 2; ++i) {
            if ((u >> 16) != 0 && (u >> 16) != (s >> 16)) break;
            u = Fold(u);
        }
        return u;
    }

    // Mixes a piece as it is.
    void Append16(uint16_t v) noexcept { m_nValue = Step(m_nValue) ^ v; }
    // Mixes a piece through the byte permutation.
    void Append16LUT(uint16_t v) noexcept {
        m_nValue = Step(m_nValue) ^ ((uint32_t(m_LUT[v >> 8]) << 8) | uint32_t(m_LUT[v & 0xFF]));
    }

    bool operator==(const QelZCacheManKey32& o) const noexcept { return m_nValue == o.m_nValue; }
    bool operator!=(const QelZCacheManKey32& o) const noexcept { return m_nValue != o.m_nValue; }

    uint32_t m_nValue;

    // A fixed permutation of the byte values (each occurs once), the same in every build. Keys
    // and the disk cache's file names depend on it: it must never change.
    static const uint8_t m_LUT[256];

private:
    static uint32_t Fold(uint32_t x) noexcept { return ((x << 15) | (x >> 17)) ^ (x & 0x7FFFu); }
};

class QelZCacheManKey {
public:
    // Both words 0.
    QelZCacheManKey() noexcept = default;
    QelZCacheManKey(const QelZCacheManKey&) noexcept = default;
    QelZCacheManKey& operator=(const QelZCacheManKey&) noexcept = default;
    virtual ~QelZCacheManKey();

    // Mixes one 16-bit value.
    void Append16(uint16_t v) noexcept {
        m_KeyA.Append16(v);
        m_KeyB.Append16LUT(v);
    }
    // Mixes one 32-bit value: its low 16 bits, then its high 16 bits.
    void Append32(uint32_t v) noexcept {
        Append16(uint16_t(v & 0xFFFFu));
        Append16(uint16_t(v >> 16));
    }
    // Append16(1) when b is non-zero, Append16(0) otherwise.
    void SetBoolean(uint8_t b) noexcept { Append16(b ? 1 : 0); }

    // Mixes a double. A value within |x| * 1e-10 of its rounded integer r (floor(x + 0.5),
    // limited to the signed 32-bit range) mixes r as a 32-bit value, so 3.0 and 3 give the same
    // key. Any other finite value mixes floor(m * 1000000 + 1e-10) and then e, where x = m * 2^e
    // with 0.5 <= |m| < 1: values that agree in the first six decimal digits of the mantissa and
    // in the exponent give the same key. Values that are not finite mix fixed pairs that no
    // finite value gives (their exponent word, 0x7FFFFFFF, is no exponent of a double):
    // +infinity 0x7FFFFFFF then 0x7FFFFFFF; -infinity 0x80000000 then 0x7FFFFFFF; every NaN
    // 0x00000000 then 0x7FFFFFFF.
    void SetFLT64(double x) noexcept;

    // Mixes word A of other and then its word B, each as a 32-bit value; returns this key.
    QelZCacheManKey& operator+=(const QelZCacheManKey& other) noexcept;

    // Mix their arguments in order: integers as 32-bit values, reals by SetFLT64, a matrix as
    // its nine elements in storage order (first column x, y, z, then the second and third).
    void Set(uint32_t a, double x, double y) noexcept;
    void Set(uint32_t a, const _QELZMATRIX3& m, double x, uint32_t b, uint32_t c) noexcept;
    void Set(uint32_t a, uint32_t b, const _QELZMATRIX3& m, double x, uint32_t c,
             uint32_t d) noexcept;
    void Set(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e, uint32_t f,
             uint32_t g) noexcept;
    void Set(uint32_t a, uint32_t b, double x, uint32_t c, uint32_t d, uint32_t e, uint32_t f,
             uint32_t g, uint32_t h) noexcept;

    // A kernel with coefficients, more than one of them and a positive sum mixes its sum, its
    // centre index and every coefficient, as 32-bit values, and gives 1. Any other kernel leaves
    // the key unchanged and gives 0.
    uint8_t SetFilterObject1D(const QelZFilterObject1D& k) noexcept;
    // When any of the table's three curves has more than one point, mixes the x and then the y of
    // every point of each curve in order (blue, green, red) by SetFLT64; otherwise nothing.
    void SetNonLinear(const QelZColorNonlinear& n) noexcept;

    // The 13-character text form: the 64-bit value B * 2^32 + A in groups of 5 bits, the last
    // group last, each written with the alphabet "23456789ABCDEFGHJKLMNPQRSTUVWXYZ" (the first
    // character carries the top 4 bits only).
    QelZString GetKeyNoString() const;
    // Sets both words from a text form: 0, or -1 (key unchanged) when the text is null, shorter
    // than 13 characters or has a character outside the alphabet among its first 13 (the match
    // is case-sensitive). Characters after the thirteenth are ignored; a first character whose
    // index is 16 or more loses its top bit.
    int32_t SetKeyNoString(const char* text) noexcept;

    bool operator==(const QelZCacheManKey& o) const noexcept {
        return m_KeyA == o.m_KeyA && m_KeyB == o.m_KeyB;
    }
    bool operator!=(const QelZCacheManKey& o) const noexcept { return !(*this == o); }

    // Number of characters of the text form.
    static constexpr int32_t kKeyTextLength = 13;

    QelZCacheManKey32 m_KeyA;  // takes the values as they are
    QelZCacheManKey32 m_KeyB;  // takes them through m_LUT
};
