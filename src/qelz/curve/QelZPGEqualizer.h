// QelZPGEqualizer: a colour equaliser on 8-bit pixels. It moves hue, saturation and value of each
// pixel through 8-bit curves chosen by where the pixel lies in HSV space (the integer HSV of
// QelZColor: hue 0..255 around the circle, saturation 0..255, value the largest of B, G, R):
//   hue grid        16 x 16, row = saturation / 16, column = value / 16, each entry maps a hue;
//   saturation grid 32 x 16, row = hue / 8, column = value / 16, each entry maps a saturation;
//   value grid      32 x 16, row = hue / 8, column = saturation / 16, each entry maps a value.
// Between grid points the curve results are blended bilinearly. Each curve is a QelZTblConvert,
// a 256-entry table built from two exponents and a pivot level.
//
// Configurations are merged into the grids line by line (first and last row, gamma-1 and gamma-2
// bases at columns 0 and 15, levels at columns 0 and 15, strength 0..255), from the caller's
// lines or from a configuration file:
//   text lines of at most 511 characters (longer ones are read in pieces of 511, each a line);
//   lines starting with ";" or empty are skipped; outside a section "[HTBL]", "[STBL]" or
//   "[VTBL]" (any letter case) opens the hue, saturation or value section and everything else is
//   ignored; inside one "[END]" closes it and every other line holds eight numbers,
//   "first last g1a g1b g2a g2b levela levelb", read in the "C" locale.
// Merging keeps the stronger of two corrections in one direction, and the lower level, so
// configurations only add corrections.
//
// The conversions only read the grids and may run on several threads at once; configuring must
// not overlap them.
#pragma once

#include <cstdint>
#include <memory>

#include "qelz/runtime/QelZPixel.h"

class QelZTblConvert {
public:
    QelZTblConvert() = default;
    QelZTblConvert(const QelZTblConvert& other);
    QelZTblConvert& operator=(const QelZTblConvert& other);

    // Builds the table from the exponent g1 of the whole range and the exponent g2 of the
    // contrast around level n (every stored value truncated and kept as its low 8 bits; table[0]
    // = 0, table[255] = 255), or frees it when both exponents are 1 within 1e-10 or the table
    // comes out as the identity. The exponents and level are stored.
    void SetGammaConvert(double g1, double g2, uint8_t level);

    // The curve applied to x (x itself without a table).
    uint8_t Apply(uint8_t x) const noexcept { return m_pTable ? m_pTable[x] : x; }
    const uint8_t* GetTable() const noexcept { return m_pTable.get(); }
    double GetGamma1() const noexcept { return m_dGamma1; }
    double GetGamma2() const noexcept { return m_dGamma2; }
    uint8_t GetLevel() const noexcept { return m_nLevel; }
    bool IsIdentity() const noexcept { return m_bIdentity; }

private:
    friend class QelZPGEqualizer;

    std::unique_ptr<uint8_t[]> m_pTable;  // 256 bytes, or none for the identity
    double m_dGamma1 = 1.0;
    double m_dGamma2 = 1.0;
    uint8_t m_nLevel = 127;
    bool m_bIdentity = true;
};

class QelZPGEqualizer {
public:
    static constexpr int32_t kHueRows = 16;
    static constexpr int32_t kSatRows = 32;
    static constexpr int32_t kValRows = 32;
    static constexpr int32_t kColumns = 16;
    static constexpr int16_t kErrOpen = -10004;       // the configuration file cannot be opened
    static constexpr int16_t kErrMalformed = -10005;  // a data line did not hold eight numbers
    static constexpr int16_t kErrRows = -1;           // rows beyond the grid

    // Every entry the identity.
    QelZPGEqualizer();

    // Merge one configuration line (rows r1..r2 inclusive, none when r2 < r1) into the hue,
    // saturation or value grid with strength k (0 changes nothing). 0; kErrRows (nothing
    // changes) when a row lies outside the grid.
    int16_t SetHconfiguration(int32_t r1, int32_t r2, double g1a, double g1b, double g2a, double g2b, int32_t la,
                              int32_t lb, uint16_t k);
    int16_t SetSconfiguration(int32_t r1, int32_t r2, double g1a, double g1b, double g2a, double g2b, int32_t la,
                              int32_t lb, uint16_t k);
    int16_t SetVconfiguration(int32_t r1, int32_t r2, double g1a, double g1b, double g2a, double g2b, int32_t la,
                              int32_t lb, uint16_t k);
    // Merges a configuration file with strength k. 0 (also for k = 0, which reads nothing);
    // kErrOpen when the file cannot be opened (nothing changes); kErrMalformed when a data line
    // did not hold eight numbers or named rows outside its grid (the other lines are merged).
    int16_t ReadConfiguration(const char* path, uint16_t k);

    // Applies the grids to count pixels in place (the fourth byte stays); a mask pixel whose
    // first byte is 0 keeps its pixel. Always 0.
    int16_t Convert(_QELZPIXEL32* pixels, int32_t count, const _QELZPIXEL32* mask) const;
    // The saturation and value grids only; without a mask every pixel goes through HSV and
    // back. Always 0.
    int16_t ConvertSV(_QELZPIXEL32* pixels, int32_t count, const _QELZPIXEL32* mask) const;

    const QelZTblConvert& Hue(int32_t row, int32_t col) const { return m_Hue[row][col]; }
    const QelZTblConvert& Sat(int32_t row, int32_t col) const { return m_Sat[row][col]; }
    const QelZTblConvert& Val(int32_t row, int32_t col) const { return m_Val[row][col]; }
    bool IsHueIdentity() const noexcept { return m_bHueIdentity; }
    bool IsSatIdentity() const noexcept { return m_bSatIdentity; }
    bool IsValIdentity() const noexcept { return m_bValIdentity; }

private:
    static int16_t Merge(QelZTblConvert (*grid)[kColumns], int32_t rows, bool* identity, int32_t r1, int32_t r2,
                         double g1a, double g1b, double g2a, double g2b, int32_t la, int32_t lb, uint16_t k);
    // One pixel's new H, S, V from the grids not the identity (the others keep their component).
    void NewHSV(uint8_t H, uint8_t S, uint8_t V, bool hue, bool sat, bool val, uint8_t* h, uint8_t* s,
                uint8_t* v) const noexcept;

    QelZTblConvert m_Hue[kHueRows][kColumns];
    QelZTblConvert m_Sat[kSatRows][kColumns];
    QelZTblConvert m_Val[kValRows][kColumns];
    bool m_bHueIdentity = true;
    bool m_bSatIdentity = true;
    bool m_bValIdentity = true;
};
