// The codec's 8x8 transforms: the forward DCT with its quantiser and the inverse DCT with its
// dequantiser, both the integer fast DCT of Arai, Agui and Nakajima (AAN) with 12-bit constants.
// The AAN scale factors are folded into the quantisation steps, so each 8-point pass needs only
// five multiplications.
//
// Sample scales: the forward transform takes samples centred on zero and scaled by 256 (an 8-bit
// luminance sample s enters as 256 s - 32768); the inverse transform returns samples centred on
// zero and scaled by 4 (two fraction bits), rounded but neither level-shifted nor clamped. With
// these scales every quantiser divides the true DCT coefficient by the table's step.
#pragma once

#include <atomic>
#include <cstdint>

#include "qelbh/jpeg/QelBHJIDCTFast.h"
#include "qelbh/jpeg/QelBHJpegInfo.h"

// The AAN scale factors f[0] = 1 and f[k] = sqrt(2) cos(k pi / 16), each the single-precision value
// used in double arithmetic. Table entry i pairs f[i / 8] (vertical) with f[i % 8] (horizontal).
extern const double kQelBHAanScale[8];

// Forward transform and quantiser of one component. The quantiser precision ("process
// quality") is taken from the process-wide default when the object is made:
//   0  reciprocal multipliers in units of 2^-14, truncating (the oldest and fastest form);
//   1  integer division, rounded to nearest with halves away from zero;
//   2  double multipliers, rounded to nearest with halves upward.
class QelBHJFDCT {
public:
    QelBHJFDCT() noexcept;
    virtual ~QelBHJFDCT();

    // The process-wide precision for transforms made from now on: 0 until start-up sets 2.
    // Values other than 0, 1 and 2 are refused (false, nothing changed).
    static bool SetDefaultProcessQuality(int32_t quality) noexcept;
    static int32_t GetDefaultProcessQuality() noexcept { return ms_DefaultProcessQuality.load(); }

    // Prepares the quantiser of this object's precision from a table (natural order). Steps
    // below 1 are taken as 1, so that no division by zero or infinite multiplier can arise.
    void Init(const QELBHJQUANTIZETABLE& table) noexcept;

    // Transforms 64 samples (row-major) in place into AAN-scaled coefficients: 8 times the true
    // coefficients multiplied by f[row] f[column].
    static void FDCT(int32_t* data) noexcept;

    // Quantises a transform output into block by this object's precision.
    void Quantize(const int32_t* data, QELBHJCOEFBLOCK* block) const noexcept;
    // The rules of precisions 1 and 2 (Quantize dispatches to them; each needs its own Init).
    void QuantizeQualityInt(const int32_t* data, QELBHJCOEFBLOCK* block) const noexcept;
    void QuantizeFloat(const int32_t* data, QELBHJCOEFBLOCK* block) const noexcept;
    // Precision 2 in one step: the forward transform of 64 samples (row-major, not changed) in
    // single precision with exact constants, quantised with m_Factor. More precise than FDCT
    // followed by QuantizeFloat, whose 12-bit constants and rounded products cost up to about
    // a decibel at high qualities; the encoder's coefficient reader uses it for precision 2.
    // bypassCache: the block is written around the caches (for stores filled long before they
    // are read), when it is 16-byte aligned; the caller then fences (QelBHJFDCT::StoreFence).
    void FDCTQuantizeFloat(const int32_t* samples, QELBHJCOEFBLOCK* block, bool bypassCache = false) const noexcept;
    // The same from 16-bit samples, rows stride samples apart, each first rounded to its whole
    // level (a multiple of 256, halves upward), as the encoder's coefficient reader takes them.
    void FDCTQuantizeFloat(const int16_t* samples, int32_t stride, QELBHJCOEFBLOCK* block,
                           bool bypassCache = false) const noexcept;
    // Orders the writes made around the caches before any later write.
    static void StoreFence() noexcept;

    int32_t m_Reciprocal[64];  // precision 0: 16384 / (f f q 8), truncated
    int32_t m_Divisor[64];     // precision 1: f f q 16384, rounded
    double m_Factor[64];       // precision 2: 1 / (f f q 2048)
    float m_FactorF[64];       // the same in single precision (FDCTQuantizeFloat)
    int32_t m_ProcessQuality;  // 0, 1 or 2, fixed at construction

    // Start-up sets 2 (float quantisation) before any encoder exists; an atomic, so that a
    // transform made on any thread reads a whole value.
    static std::atomic<int32_t> ms_DefaultProcessQuality;

private:
    void InitFloat() noexcept;
    void QuantizeReciprocal(const int32_t* data, QELBHJCOEFBLOCK* block) const noexcept;
};

// Dequantiser and inverse transform of one quantisation table.
class QelBHJIDCT {
public:
    QelBHJIDCT() noexcept;
    virtual ~QelBHJIDCT();

    // Fills m_Multiplier from a table (natural order).
    void Init(const QELBHJQUANTIZETABLE& table) noexcept;

    // Dequantises and inverse-transforms block into out[row * stride + column] (samples scaled
    // by 4, centred on zero). Arbitrary coefficients (damaged data) give arbitrary samples but
    // never overflow: the passes run in 64-bit arithmetic and each result is cut to 32 bits.
    void IDCT(const QELBHJCOEFBLOCK& block, int32_t* out, int32_t stride) const noexcept {
        if (m_NarrowLimit < 0 || !QelBHJIDCTFastNarrow(block.coef, m_Multiplier, m_NarrowLimit, out, stride))
            IDCTOther(block, out, stride);
    }
    // IDCT for the blocks (and tables) the AVX2 form for narrow multipliers does not take.
    void IDCTOther(const QELBHJCOEFBLOCK& block, int32_t* out, int32_t stride) const noexcept;

    // Dequantisation multipliers q f f 128 rounded, natural order. 32 bits wide: an 8-bit table
    // entry above 133 at the first AC positions gives a product above 32767.
    int32_t m_Multiplier[64];
    // QelBHJIDCTNarrowLimit of the multipliers (set by Init; -1 before). Whoever changes
    // m_Multiplier afterwards sets it again.
    int32_t m_NarrowLimit;
};
