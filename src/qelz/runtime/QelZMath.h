// Static numeric helpers of the base runtime: saturating rounding to 32-bit integers, the
// half-width of an ellipse, and a fast power function for bases between 0 and 1.
#pragma once

#include <cstdint>

class QelZMath {
public:
    // Tolerance of every allowance test of the system.
    static constexpr double m_allowance = 1e-10;

    // floor(x + 0.5), saturated to the 32-bit range (halves round upward; NaN gives 0).
    static int32_t CnvINT32S(double x) noexcept;
    // ceil(x - m_allowance), saturated the same way.
    static int32_t CeilINT32S(double x) noexcept;

    // True when a horizontal line at height c meets the ellipse with semi-axes a (horizontal)
    // and b (vertical); *halfWidth receives the half-width of the chord.
    static bool IntersectOval(double* halfWidth, double a, double b, double c) noexcept;

    // base raised to power. For a base in [0, 1] the result is read, by linear interpolation,
    // from a 512-point table of x^power on [0, 1] (x = j / 511); otherwise it is pow(base, power),
    // and a power within 1 +- m_allowance returns base itself. The tables depend on the exponent
    // alone, so the result is a function of (base, power) only: it never depends on which thread
    // asks, on what was asked before, or on how many threads run. Each thread keeps the tables of
    // its 8 most recent exponents.
    static double PowHS(const double& base, const double& power);

    // Number of table points and cache slots of PowHS.
    static constexpr int32_t kPowPoints = 512;
    static constexpr int32_t kPowSlots = 8;
    // The exponent whose table the calling thread keeps in a slot; false for an empty slot.
    static bool PowHSTableExponent(int32_t slot, double* power) noexcept;
};
