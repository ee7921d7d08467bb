// QelZSpeed: lookup tables for fast pixel arithmetic (square roots, 8-bit products, division by
// 255) and two grid functions. Everything is class-wide.
//
// The tables are filled once by Init, before any reader uses them; they are read-only afterwards
// and identical in every process (they are built from integers only). Pixel code reads them
// directly: m_MulTbl[a * 256 + b] is a * b, m_Div255Tbl[n] is the ceiling of n / 255 and
// m_SqrtTbl[i] the integer square root of i, for every product of two bytes.
#pragma once

#include <atomic>
#include <cstdint>

// Status of Mul2Bunkai when the pair buffer is too small.
constexpr int32_t kQelZErrBufferTooSmall = -10204;

class QelZSpeed {
public:
    QelZSpeed() noexcept {}
    ~QelZSpeed() {}

    // Fills the tables on the first call; later calls (from any thread) return once the tables
    // are complete.
    static void Init();

    // The square root of x truncated to an integer; 0 for x <= 0.
    static int32_t SqrtBig(int32_t x) noexcept;
    // The factor pairs (j, x / j) of x for j = 1 up to the integer square root of x, written in
    // that order to pairs[0], pairs[1], pairs[2] ... Returns the number of pairs, or
    // kQelZErrBufferTooSmall when they do not fit in capacity / 2 pairs. x <= 0 has no pairs.
    static int32_t Mul2Bunkai(int32_t x, int32_t* pairs, int32_t capacity);
    // Chooses a grid of about n tiles (n to 2n-1 tiles) for a w x h plane that makes the smaller
    // tile side as large as possible; earlier tile counts and pairs win ties. Without a better
    // grid (n <= 1, or a plane too small) the result is 1 column and n rows. Null outputs make
    // the call do nothing.
    static void DivPlane(int32_t w, int32_t h, int32_t n, int32_t* cols, int32_t* rows);

    static constexpr int32_t kSqrtTblSize = 65026;    // 0 .. 255 * 255
    static constexpr int32_t kMulTblSize = 256 * 256;
    static constexpr int32_t kDiv255TblSize = 65026;  // 0 .. 255 * 255

    // Set (release) once the tables are complete.
    static std::atomic<uint8_t> m_bTblCreated;
    // floor(sqrt(i) + 1e-10).
    alignas(64) static uint8_t m_SqrtTbl[kSqrtTblSize];
    // Row-major 256 x 256: entry a * 256 + b = a * b.
    alignas(64) static uint16_t m_MulTbl[kMulTblSize];
    // Entry n = (n + 254) / 255, the ceiling of n / 255.
    alignas(64) static uint8_t m_Div255Tbl[kDiv255TblSize];
};
