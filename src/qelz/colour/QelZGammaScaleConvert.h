// QelZGammaScaleConvert: maps one channel value from an input range [a, b] onto an output range
// [c, d], linearly or through a power curve held in a 16-bit table. A converter whose ranges are
// equal and whose curve is linear is inactive: it only limits values to the output range.
//
// Copies are deep (the table is duplicated). Converting only reads, so one configured converter
// may serve several threads; configuring must not overlap converting.
#pragma once

#include <cstddef>
#include <cstdint>

class QelZGammaScaleConvert {
public:
    // Inactive, identity ranges [0, 65535] -> [0, 65535], no table.
    QelZGammaScaleConvert() noexcept = default;
    // Deep copy; a table that cannot be copied leaves the copy on its linear form.
    QelZGammaScaleConvert(const QelZGammaScaleConvert& src);
    QelZGammaScaleConvert& operator=(const QelZGammaScaleConvert& src);
    ~QelZGammaScaleConvert();

    // Maps [a, b] onto [c, d] with exponent power; a power other than exactly 1 builds a table
    // of count entries (entry i = 65535 x (i / (count - 1))^power). 0, or -10003 when the table
    // cannot be allocated: the converter then keeps its previous ranges, index scale and table
    // and converts exactly as before. A count below 2 is raised to 2, so the table has a first
    // and a last entry.
    int16_t SetGammaScale(double power, double a, double b, double c, double d, int32_t count);

    // Where SetGammaScale takes its tables from (null: no memory); replaceable so that the
    // failure path can be exercised.
    using TableAllocator = uint16_t* (*)(size_t count);
    static TableAllocator s_TableAlloc;
    static uint16_t* AllocTable(size_t count);

    // One value through the mapping (not-a-number gives the output minimum).
    double Convert(double x) const noexcept {
        if (!m_bActive) return x < m_OutMin ? m_OutMin : (x < m_OutMax ? x : m_OutMax);
        const double t = x - m_InMin;
        if (!(t > 0)) return m_OutMin;
        if (t >= m_InRange) return m_OutMax;
        if (m_pTable) return m_OutMin + double(m_pTable[int32_t(t * m_IndexScale)]) * m_Step;
        return m_OutMin + t * m_Slope;
    }

    bool IsActive() const noexcept { return m_bActive; }
    int32_t GetTableCount() const noexcept { return m_Count; }
    const uint16_t* GetTable() const noexcept { return m_pTable; }
    double GetPower() const noexcept { return m_Power; }

private:
    void FreeTable() noexcept;

    bool m_bActive = false;
    int32_t m_Count = 0;
    uint16_t* m_pTable = nullptr;
    bool m_bTableOwned = false;
    double m_Power = 1.0;
    double m_InMin = 0.0, m_InMax = 65535.0;
    double m_OutMin = 0.0, m_OutMax = 65535.0;
    double m_InRange = 65535.0;
    double m_OutRange = 65535.0;
    double m_IndexScale = 0.0;
    double m_Step = 0.0;
    double m_Slope = 1.0;
};
