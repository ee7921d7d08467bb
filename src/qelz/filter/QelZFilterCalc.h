// QelZFilterCalc: the arithmetic that builds integer convolution kernels: Gaussian kernels with
// an automatic length or an automatic sigma, the product of two one-dimensional kernels, the
// full convolution of two kernels, weighted sums, and least-squares inverse (deconvolution)
// kernels through the pseudo-inverse of a convolution matrix. Every kernel built from real
// weights is stored with SetWithNormalize (divisor a power of two from 32768 down to 256).
//
// Every operation returns -1 for a refused argument and leaves its output unchanged; the output
// may be one of the inputs.
#pragma once

#include <cstdint>

class QelZFilterObject1D;
class QelZFilterObject2D;

class QelZFilterCalc {
public:
    // The base the Gaussian filters pass: e.
    static constexpr double kBaseE = 2.718281828459045;
    // The longest Gaussian the length search makes; a longer one is refused.
    static constexpr int32_t kMaxGaussianSize = 65535;
    // The largest square Gaussian side.
    static constexpr int32_t kMaxGaussian2DSize = 4095;

    // The odd length of a Gaussian of sigma: taps are added pairwise from offset 1 (measured at
    // offset - 0.5 with halfShift) while the pair's weight base^(-d^2 / (2 sigma^2)) is at least
    // threshold times the sum of the weights taken (the centre counting 1). -1 for a threshold
    // not above 0, a base not above 1, a sigma that is not finite or a length beyond
    // kMaxGaussianSize.
    static int32_t CalcGaussianFilterSize(double sigma, double threshold, double base, uint8_t halfShift);
    // The largest sigma in [0.1, 100] (to the precision of 32 bisection steps) whose Gaussian
    // length is size; -1 for an even size, a size of 2 or less, a size outside the lengths of
    // sigma 0.1 and 100, arguments the length search refuses, or no sigma of exactly that length.
    static double CalcGaussianSigma(int32_t size, double threshold, double base, uint8_t halfShift);
    // A Gaussian kernel: a sigma of 0 or less is derived from size (whole tap offsets), a size
    // of 0 or less from sigma; tap i lies at offset i - size / 2, with halfShift at |offset| -
    // 0.5 off the centre; centre size / 2.
    static int16_t CalcGaussian(QelZFilterObject1D* out, double sigma, int32_t size, double threshold, double base,
                                uint8_t halfShift);
    // The square Gaussian of side size (at most kMaxGaussian2DSize), centre (size / 2, size / 2).
    static int16_t CalcGaussian(QelZFilterObject2D* out, double sigma, int32_t size, double threshold, double base,
                                uint8_t halfShift);
    // The product kernel: column j, row i weighs horizontal[j] x vertical[i]; centre (horizontal
    // centre, vertical centre). -1 when either has no taps.
    static int16_t CalcMul(QelZFilterObject2D* out, const QelZFilterObject1D& horizontal,
                           const QelZFilterObject1D& vertical);
    // The full convolution of a and b, (wa + wb - 1) x (ha + hb - 1), centre the sum of the
    // centres. -1 when either is empty.
    static int16_t CalcMul(QelZFilterObject2D* out, const QelZFilterObject2D& a, const QelZFilterObject2D& b);
    // weightA x a / sum a + weightB x b / sum b, the two laid over each other at their centres,
    // over the union of their rectangles. -1 when either is empty or has a sum of 0.
    static int16_t CalcAdd(QelZFilterObject2D* out, const QelZFilterObject2D& a, const QelZFilterObject2D& b,
                           double weightA, double weightB);
    // impulse at the centre plus weight x a / sum a, on a's size and centre (impulse 1 + k and
    // weight -k: an unsharp mask). -1 when a is empty or has a sum of 0.
    static int16_t CalcAdd(QelZFilterObject2D* out, double impulse, const QelZFilterObject2D& a, double weight);
    // The least-squares inverse of in (odd length above 2): with extra >= 0 the kernel of n + 2
    // extra taps whose convolution with in comes closest to a unit impulse; with extra < 0 the
    // candidate of extra 0, 1, ..., 2n whose own inverse is closest to in (Compare), the search
    // ending at the first candidate within tolerance. -1 for refused arguments, else the status
    // of the pseudo-inverse or of storing the kernel.
    static int16_t CalcInverse(QelZFilterObject1D* out, const QelZFilterObject1D& in, int32_t extra,
                               double tolerance);
    // The least-squares inverse of a square-centred kernel: width and height odd and above 2,
    // centre (width / 2, width / 2). The last two arguments are not used.
    static int16_t CalcInverse(QelZFilterObject2D* out, const QelZFilterObject2D& in, int32_t extra,
                               double tolerance);
};
