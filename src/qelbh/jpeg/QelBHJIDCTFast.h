// The inverse transform of QelBHJIDCT with SSE2, four columns (then four rows) at a time in
// 32-bit lanes: the same integer arithmetic as the scalar transform (products rounded half away
// from zero at 12 bits, formed in 64 bits; the result rounded at 8 bits), so the results are
// identical. It takes blocks whose dequantised coefficients stay within [-2^19, 2^19) (every
// 8-bit stream's do), which keeps every intermediate value inside 32 bits; other blocks (damaged
// data, odd tables) and builds without SSE2 take the scalar path. Where the processor has AVX2
// and the multipliers fit 16 bits, a row of eight goes through one register, the rounded
// products split into parts that fit 32 bits (the same values again).
#pragma once

#include <cstdint>

// False, nothing written, when the block is not taken (see above).
bool QelBHJIDCTFast(const int16_t* coef, const int32_t* multiplier, int32_t* out, int32_t stride) noexcept;
