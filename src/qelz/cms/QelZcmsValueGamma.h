// A one-dimensional tone table of unsigned 16-bit entries over the input range 0 to 65535, made
// from an ICC curve: the two-entry identity, a table computed from one gamma exponent, or a copy
// of the curve's own entries. Evaluated by linear interpolation, inverted by a binary search
// over the 16-bit inputs; two tables join into the 256-entry table through the first and back
// through the inverse of the second.
#pragma once

#include <cstdint>

class QelZcmsValueGamma {
public:
    QelZcmsValueGamma() noexcept : m_nCount(0), m_pTable(nullptr) {}
    // An own copy of the other's entries (empty when the other is empty or memory runs out).
    QelZcmsValueGamma(const QelZcmsValueGamma& other);
    QelZcmsValueGamma& operator=(const QelZcmsValueGamma& other);
    virtual ~QelZcmsValueGamma();

    // n entries of 0; false for n = 0 or no memory (the value is then empty).
    bool AllocGammaTbl(uint32_t n);
    void PurgeGammaTbl() noexcept;
    void ClearGammaTbl() noexcept;
    // Stores v at entry i when i < count.
    bool SetValue(uint32_t i, uint16_t v) noexcept;
    // The identity: two entries, 0 and 65535.
    bool BuildSimpleGamma();
    // n entries floor((j / (n - 1))^power x 65535), the last 65535; all 0 for power 0.0.
    bool BuildGamma(uint32_t n, double power);

    // The table's value at the 16-bit input v (the last entry at 65535; 0 when empty).
    uint16_t LinearInterpLUT16(uint16_t v) const noexcept;
    // The 16-bit input at which the table reaches v: a binary search of at most 17 probes that
    // ends at the last probe when no probe meets v.
    uint16_t ReverseLinearInterpLUT16(uint16_t v) const noexcept;
    // 256 entries: through a, and back through the inverse of b.
    bool Join(const QelZcmsValueGamma& a, const QelZcmsValueGamma& b);

    uint32_t GetCount() const noexcept { return m_nCount; }
    const uint16_t* GetTable() const noexcept { return m_pTable; }

private:
    uint32_t m_nCount;
    uint16_t* m_pTable;
};
