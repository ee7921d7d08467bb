// The inverse transform of QelBHJIDCT with SSE2, four columns (then four rows) at a time in
// 32-bit lanes: the same integer arithmetic as the scalar transform (products rounded half away
// from zero at 12 bits, formed in 64 bits; the result rounded at 8 bits), so the results are
// identical. It takes blocks whose dequantised coefficients stay within [-2^19, 2^19) (every
// 8-bit stream's do), which keeps every intermediate value inside 32 bits; other blocks (damaged
// data, odd tables) and builds without SSE2 take the scalar path. Where the processor has AVX2
// and the multipliers lie in 0..32767, a row of eight goes through one register, each rounded
// product formed from two 16 x 16-bit multiply-adds (the same values again).
#pragma once

#include <cstdint>

// False, nothing written, when the block is not taken (see above).
bool QelBHJIDCTFast(const int16_t* coef, const int32_t* multiplier, int32_t* out, int32_t stride) noexcept;

// For a table's 64 multipliers: -1 without AVX2 or when a multiplier lies outside 0..32767, else
// the largest coefficient magnitude whose product with every multiplier stays inside
// [-2^19, 2^19).
int32_t QelBHJIDCTNarrowLimit(const int32_t* multiplier) noexcept;
// The AVX2 form of QelBHJIDCTFast for multipliers whose QelBHJIDCTNarrowLimit is limit (0 or
// above), found once per table rather than per block; only to be called with such a limit.
bool QelBHJIDCTFastNarrow(const int16_t* coef, const int32_t* multiplier, int32_t limit, int32_t* out,
                          int32_t stride) noexcept;
