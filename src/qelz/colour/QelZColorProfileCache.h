// QelZColorProfileCache: the conversion cache of a colour profile, immutable once built. Readers
// (the pixel conversions, the colour-chart scan) hold it through a shared reference taken from
// QelZColorProfile::GetConvertCache, so a discard never frees it under them.
//
// Tables are 16-bit, one entry per grey level 0 .. N for the curve stages; the oversampled
// after tables hold M = 16 * (N + 2) entries, entry 16 v + k being the after part at the level a
// little below v + k / 16. Fixed-point matrices: row c holds column c of the real matrix times
// 1024 (MakeUpIntegerMatrix), so output c = (p_B I[c][0] + p_G I[c][1] + p_R I[c][2]) / 1024.
#pragma once

#include <cstdint>

#include "qelz/runtime/QelZBuffer.h"
#include "qelz/runtime/QelZCacheManKey.h"

struct QelZColorProfileCache {
    int32_t m_N = 0;                         // last index of the level tables
    QelZBuffer<uint16_t> m_FrontTbl;         // front gamma and tone (every entry within 0 .. N)
    QelZBuffer<uint16_t> m_NonLinearTbl[3];  // NonLinear stage per channel B, G, R
    int32_t m_FrontMatrixINT[9] = {};
    int32_t m_ConvertMatrixINT[9] = {};
    QelZBuffer<uint16_t> m_AfterNonLinear0Tbl[3];
    int32_t m_AfterMatrixINT[9] = {};
    QelZBuffer<uint16_t> m_AfterTbl[3];      // tone, AfterTone, after gamma, AfterNonLinear1
    QelZBuffer<uint16_t> m_AfterOSTbl[3];    // rate 16 only: M entries each
    int32_t m_lOSStep = 1;                   // factor on values before the colour limit
    int32_t m_lOSIndexMul = 1;               // 16 / m_lOSStep
    QelZBuffer<uint16_t> m_RequantTbl;       // dithered requantisation; empty when not used
    int32_t m_lDitherOffset[3][16] = {};     // per channel and position row * 4 + column
    QelZCacheManKey m_CacheManKey;

    // The settings the cache was built from: the conversions read these, never the profile's
    // fields, so the tables and the limit always agree with the key.
    int32_t m_lOverSamplingRate = 1;
    int32_t m_lPixelMaxValue = -1;
    bool m_bFinalDitherEnable = false;
    int32_t m_lLuminanceFact = -1;
    int32_t m_lHueFact = -1;
    int32_t m_lLimitMax = 0;
    bool m_bGammaSlopeLimit = true;

    // The last index of the oversampled tables (M - 1); 0 at rate 1.
    int32_t OSLast() const noexcept { return m_lOverSamplingRate == 16 ? 16 * (m_N + 2) - 1 : 0; }
};
