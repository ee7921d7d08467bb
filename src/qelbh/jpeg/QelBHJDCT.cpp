#include "qelbh/jpeg/QelBHJDCT.h"

#include <cstdlib>
#include <cstring>


const double kQelBHAanScale[8] = {
    1.0,
    1.3870398998260498,
    1.3065630197525024,
    1.1758755445480347,
    1.0,
    0.78569495677948,
    0.5411961078643799,
    0.27589938044548035,
};

std::atomic<int32_t> QelBHJFDCT::ms_DefaultProcessQuality{0};

namespace {

// x k / 4096 rounded to nearest, halves away from zero (k in units of 2^-12), without a branch
// on the data: a negative product takes one less before the flooring shift, which turns the
// halves toward minus infinity into halves away from zero.
inline int64_t Mult(int64_t x, int64_t k) noexcept {
    const int64_t p = x * k;
    return (p + 2048 + (p >> 63)) >> 12;
}

// The constants, truncated to units of 2^-12.
constexpr int64_t kF0707 = 2896;   // 0.707106781
constexpr int64_t kF0382 = 1567;   // 0.382683433
constexpr int64_t kF0541 = 2216;   // 0.541196100
constexpr int64_t kF1306 = 5351;   // 1.306562965
constexpr int64_t kI1414 = 5792;   // 1.414213562
constexpr int64_t kI1847 = 7568;   // 1.847759065
constexpr int64_t kI1082 = 4433;   // 1.082392200
constexpr int64_t kI2613 = -10703; // -2.613125930

// One forward 8-point pass: in[k * inStep] to out[k * outStep]; no descaling.
inline void ForwardPass(const int32_t* in, int inStep, int32_t* out, int outStep) noexcept {
    const int32_t x0 = in[0], x1 = in[inStep], x2 = in[2 * inStep], x3 = in[3 * inStep];
    const int32_t x4 = in[4 * inStep], x5 = in[5 * inStep], x6 = in[6 * inStep], x7 = in[7 * inStep];
    const int32_t t0 = x0 + x7, t7 = x0 - x7, t1 = x1 + x6, t6 = x1 - x6;
    const int32_t t2 = x2 + x5, t5 = x2 - x5, t3 = x3 + x4, t4 = x3 - x4;

    const int32_t a = t0 + t3, b = t0 - t3, c = t1 + t2, d = t1 - t2;
    out[0] = a + c;
    out[4 * outStep] = a - c;
    const int32_t z1 = int32_t(Mult(d + b, kF0707));
    out[2 * outStep] = b + z1;
    out[6 * outStep] = b - z1;

    const int32_t p = t4 + t5, q = t5 + t6, r = t6 + t7;
    const int32_t z5 = int32_t(Mult(p - r, kF0382));
    const int32_t z2 = int32_t(Mult(p, kF0541)) + z5;
    const int32_t z4 = int32_t(Mult(r, kF1306)) + z5;
    const int32_t z3 = int32_t(Mult(q, kF0707));
    const int32_t z11 = t7 + z3, z13 = t7 - z3;
    out[5 * outStep] = z13 + z2;
    out[3 * outStep] = z13 - z2;
    out[1 * outStep] = z11 + z4;
    out[7 * outStep] = z11 - z4;
}

// One inverse 8-point pass on x[0..7] into y[0..7].
inline void InversePass(const int64_t* x, int64_t* y) noexcept {
    const int64_t a = x[0] + x[4], b = x[0] - x[4];
    const int64_t s = x[2] + x[6];
    const int64_t d = Mult(x[2] - x[6], kI1414) - s;
    const int64_t e0 = a + s, e3 = a - s, e1 = b + d, e2 = b - d;

    const int64_t z13 = x[5] + x[3], z10 = x[5] - x[3];
    const int64_t z11 = x[1] + x[7], z12 = x[1] - x[7];
    const int64_t o7 = z11 + z13;
    const int64_t o11 = Mult(z11 - z13, kI1414);
    const int64_t z5 = Mult(z10 + z12, kI1847);
    const int64_t o10 = Mult(z12, kI1082) - z5;
    const int64_t o12 = Mult(z10, kI2613) + z5;
    const int64_t o6 = o12 - o7;
    const int64_t o5 = o11 - o6;
    const int64_t o4 = o10 + o5;

    y[0] = e0 + o7;
    y[1] = e1 + o6;
    y[2] = e2 + o5;
    y[3] = e3 - o4;
    y[4] = e3 + o4;
    y[5] = e2 - o5;
    y[6] = e1 - o6;
    y[7] = e0 - o7;
}

// v / 256 rounded to nearest, halves away from zero (as Mult).
inline int64_t Descale(int64_t v) noexcept { return (v + 128 + (v >> 63)) >> 8; }

inline double PairScale(int i) noexcept { return kQelBHAanScale[i >> 3] * kQelBHAanScale[i & 7]; }

}  // namespace

// ---- QelBHJFDCT -------------------------------------------------------------------------------

QelBHJFDCT::QelBHJFDCT() noexcept : m_ProcessQuality(ms_DefaultProcessQuality.load()) {
    std::memset(m_Reciprocal, 0, sizeof m_Reciprocal);
    std::memset(m_Divisor, 0, sizeof m_Divisor);
    for (double& f : m_Factor) f = 0.0;
    for (float& f : m_FactorF) f = 0.0f;
}

QelBHJFDCT::~QelBHJFDCT() = default;

bool QelBHJFDCT::SetDefaultProcessQuality(int32_t quality) noexcept {
    if (quality < 0 || quality > 2) return false;
    ms_DefaultProcessQuality.store(quality);
    return true;
}

void QelBHJFDCT::Init(const QELBHJQUANTIZETABLE& table) noexcept {
    for (int i = 0; i < 64; ++i) {
        const int32_t q = table.value[i] < 1 ? 1 : table.value[i];
        const double scaled = PairScale(i) * q;
        switch (m_ProcessQuality) {
        case 0:
            m_Reciprocal[i] = int32_t(1.0 / (scaled * 8.0) * 16384.0);
            break;
        case 1:
            m_Divisor[i] = int32_t(scaled * 16384.0 + 0.5);
            break;
        case 2:
            m_Factor[i] = 1.0 / (scaled * 2048.0);
            break;
        default:
            break;
        }
    }
    InitFloat();
}

void QelBHJFDCT::FDCT(int32_t* data) noexcept {
    int32_t ws[64];
    for (int row = 0; row < 8; ++row) ForwardPass(data + 8 * row, 1, ws + 8 * row, 1);
    for (int col = 0; col < 8; ++col) ForwardPass(ws + col, 8, data + col, 8);
}

void QelBHJFDCT::Quantize(const int32_t* data, QELBHJCOEFBLOCK* block) const noexcept {
    switch (m_ProcessQuality) {
    case 1:
        QuantizeQualityInt(data, block);
        break;
    case 2:
        QuantizeFloat(data, block);
        break;
    default:
        QuantizeReciprocal(data, block);
        break;
    }
}

void QelBHJFDCT::QuantizeReciprocal(const int32_t* data, QELBHJCOEFBLOCK* block) const noexcept {
    for (int i = 0; i < 64; ++i) {
        const int64_t u = data[i] / 128;
        block->coef[i] = int16_t((u * m_Reciprocal[i]) / 32768);
    }
}

void QelBHJFDCT::QuantizeQualityInt(const int32_t* data, QELBHJCOEFBLOCK* block) const noexcept {
    for (int i = 0; i < 64; ++i) {
        // The transform output of 8- and 12-bit samples keeps n well inside 32 bits.
        const int32_t t = data[i];
        const uint32_t divisor = uint32_t(m_Divisor[i]);
        const uint32_t n = 8u * (t < 0 ? 0u - uint32_t(t) : uint32_t(t)) + divisor / 2;
        const int32_t r = divisor > n || divisor == 0 ? 0 : int32_t(n / divisor);
        block->coef[i] = int16_t(t < 0 ? -r : r);
    }
}

void QelBHJFDCT::QuantizeFloat(const int32_t* data, QELBHJCOEFBLOCK* block) const noexcept {
    for (int i = 0; i < 64; ++i)
        block->coef[i] = int16_t(int32_t(double(data[i]) * m_Factor[i] + 16384.5) - 16384);
}

// ---- QelBHJIDCT -------------------------------------------------------------------------------

QelBHJIDCT::QelBHJIDCT() noexcept : m_NarrowLimit(-1) { std::memset(m_Multiplier, 0, sizeof m_Multiplier); }

QelBHJIDCT::~QelBHJIDCT() = default;

void QelBHJIDCT::Init(const QELBHJQUANTIZETABLE& table) noexcept {
    for (int i = 0; i < 64; ++i)
        m_Multiplier[i] = int32_t(((PairScale(i) * table.value[i]) * 256.0) * 0.5 + 16384.5) - 16384;
    m_NarrowLimit = QelBHJIDCTNarrowLimit(m_Multiplier);
}

void QelBHJIDCT::IDCTOther(const QELBHJCOEFBLOCK& block, int32_t* out, int32_t stride) const noexcept {
    const int16_t* coef = block.coef;
    // A narrow table's blocks that the AVX2 form refused lie beyond the vector forms' range.
    if (m_NarrowLimit < 0 && QelBHJIDCTFast(coef, m_Multiplier, out, stride)) return;
    // A block of its DC coefficient alone (flat areas) comes out flat: both passes would carry
    // the one product through unchanged.
    int ac = 0;
    for (int i = 1; i < 64; ++i) ac |= coef[i];
    if (ac == 0) {
        const int32_t flat = int32_t(Descale(int64_t(coef[0]) * m_Multiplier[0]));
        for (int r = 0; r < 8; ++r) {
            int32_t* o = out + int64_t(r) * stride;
            for (int c = 0; c < 8; ++c) o[c] = flat;
        }
        return;
    }
    int64_t ws[64];
    for (int c = 0; c < 8; ++c) {
        if ((coef[8 + c] | coef[16 + c] | coef[24 + c] | coef[32 + c] | coef[40 + c] | coef[48 + c] |
             coef[56 + c]) == 0) {
            const int64_t dc = int64_t(coef[c]) * m_Multiplier[c];
            for (int r = 0; r < 8; ++r) ws[8 * r + c] = dc;
            continue;
        }
        int64_t x[8], y[8];
        for (int k = 0; k < 8; ++k) x[k] = int64_t(coef[8 * k + c]) * m_Multiplier[8 * k + c];
        InversePass(x, y);
        for (int r = 0; r < 8; ++r) ws[8 * r + c] = y[r];
    }
    for (int r = 0; r < 8; ++r) {
        int64_t y[8];
        InversePass(ws + 8 * r, y);
        int32_t* o = out + int64_t(r) * stride;
        for (int c = 0; c < 8; ++c) o[c] = int32_t(Descale(y[c]));
    }
}
