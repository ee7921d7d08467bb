// QelZColorMatrix: finds the 3 x 3 colour matrix that maps measured colours onto their targets
// best under a chosen colour-difference measure, by an evolutionary search. Colours are row
// vectors (B, G, R) multiplied from the left: out[j] = sum over i of in[i] * M[i][j] (At(i, j));
// the sum of column j is the output of the neutral colour.
//
// The search: the first population is the exact matrix through every triple of pairs; each
// generation keeps the m_Alive best, mutates the worse half of the survivors by small relative
// random steps and breeds one child from every pair of survivors by averaging; every candidate
// is normalised by columns (m_CalcMethod). Each search draws from its own deterministic
// generator seeded with 0, so a search gives the same matrix on every machine and thread.
//
// The result is cached: GetColorMatrix runs the search only when the pairs, a setting, the white
// or the to-XYZ matrix changed since the last search. The cache is guarded by the object's lock,
// so concurrent GetColorMatrix calls on one object are safe; setters must not run concurrently.
#pragma once

#include <cstdint>
#include <mutex>

#include "qelz/runtime/QelZBuffer.h"
#include "qelz/runtime/QelZMatrix3.h"
#include "qelz/runtime/QelZVector.h"

// One colour pair: a measured colour, its target and the pair's weight.
struct _QELZCOLORMATRIX_COLORS {
    _QELZVECTOR3 src;
    _QELZVECTOR3 dst;
    double weight;
};

// One candidate: a matrix and its weighted mean squared difference (lower is better).
struct _QELZCOLORMATRIX_CELL {
    _QELZMATRIX3 matrix;
    double value;
};

// The search's generator: a deterministic sequence of integers in 0 .. 2^31 - 1, independent of
// the process-wide generator.
class QelZColorMatrixRandom {
public:
    static constexpr int32_t kMax = 2147483647;
    explicit QelZColorMatrixRandom(uint64_t seed = 0) noexcept : m_State(seed) {}
    int32_t Next() noexcept {
        // splitmix64, its top 31 bits.
        ++m_Draws;
        uint64_t z = (m_State += UINT64_C(0x9E3779B97F4A7C15));
        z = (z ^ (z >> 30)) * UINT64_C(0xBF58476D1CE4E5B9);
        z = (z ^ (z >> 27)) * UINT64_C(0x94D049BB133111EB);
        z ^= z >> 31;
        return int32_t(z >> 33);
    }
    // How many numbers were drawn.
    uint64_t Draws() const noexcept { return m_Draws; }

private:
    uint64_t m_State;
    uint64_t m_Draws = 0;
};

class QelZColorMatrix {
public:
    enum _ESTIMATE_METHOD : int32_t {
        RGB = 0,
        HUEDIFF = 1,
        EQUAL_ENERGY = 2,
        CIE_UV = 3,
        CIE_LUV = 4,
        CIE_LUV_LCH = 5,
        CIE_LAB = 6,
        CIE_LAB_LCH = 7,
    };
    enum _CALC_METHOD : int32_t {
        FREE = 0,
        EQUAL_SUM = 1,
        MEAN_SUM_ONE = 2,
        SUM_ONE = 3,
    };

    QelZColorMatrix();
    QelZColorMatrix(const QelZColorMatrix& other);
    virtual QelZColorMatrix& operator=(const QelZColorMatrix& other);
    // A heap copy owned by the caller.
    virtual QelZColorMatrix* Dup() const;
    virtual ~QelZColorMatrix();

    // Replaces the pairs by a copy; -1 for count <= 0 or no memory (the old pairs are gone).
    // Any call invalidates the cached result.
    int16_t SetColorMatching(const _QELZCOLORMATRIX_COLORS* pairs, int32_t count);
    int16_t GetColorMatching(_QELZCOLORMATRIX_COLORS* out) const;
    int32_t GetColorMatchingCount() const { return m_Colors.GetCount(); }

    // A different method is stored; the weights replace the stored ones when they differ beyond
    // the tolerance; null weights mean (1, 1, 1). Returns 0.
    int16_t SetEstimateMethod(_ESTIMATE_METHOD method, const double* weights);
    _ESTIMATE_METHOD GetEstimateMethod(double* weights) const;
    int16_t SetCalcMethod(_CALC_METHOD method);
    _CALC_METHOD GetCalcMethod() const { return m_CalcMethod; }
    // -1 (unchanged) for a level not above 0.
    int16_t SetClippingLevel(double level);
    double GetClippingLevel() const { return m_ClippingLevel; }
    int16_t SetIdenCnt(int32_t count);
    int32_t GetIdenCnt() const { return m_IdenCnt; }
    int16_t SetFactTH(double fact);
    double GetFactTH() const { return m_FactTH; }
    int16_t SetAlive(int32_t alive);
    int32_t GetAlive() const { return m_Alive; }

    // The best matrix (searching when needed), optionally converted to the linear RGB of the
    // given xy primaries (sRGB's when null) when a to-XYZ matrix is given; the residual is the
    // square root of the best weighted mean squared difference. The white is an XYZ with Y on
    // 0 .. 100. A failed search's status leaves the outputs untouched.
    int16_t GetColorMatrix(_QELZMATRIX3* out, double* residual, const _QELZVECTOR3* white,
                           const _QELZMATRIX3* toXYZ, const _QELZVECTOR2* primaries) const;
    // Runs the search and stores its best candidate; -1 for fewer than three pairs, m_Alive
    // below 1, too many pairs for the first population, no memory or no invertible triple.
    int16_t CalcMatrix(const _QELZVECTOR3* white, const _QELZMATRIX3* toXYZ);
    // The best candidate of the last search.
    const _QELZCOLORMATRIX_CELL& GetResult() const { return m_Result; }
    // How many random numbers the last search drew.
    uint64_t GetLastSearchDraws() const { return m_LastDraws; }

    // The weighted mean squared difference of matrix over the pairs (mapped colours clipped to
    // 0 .. the clipping level); NaN for count < 1.
    double EstimateMatrix(const _QELZMATRIX3& matrix, const _QELZCOLORMATRIX_COLORS* pairs, int32_t count,
                          const _QELZVECTOR3* white, const _QELZMATRIX3* toXYZ) const;
    // The difference of the RGB and HUEDIFF measures (0 for the others).
    double CalcColorDiff(const _QELZVECTOR3& a, const _QELZVECTOR3& b) const;
    // The squared difference of a mapped colour a and a target b under every measure.
    virtual double CalcColorDiff2(const _QELZVECTOR3& a, const _QELZVECTOR3& b, const _QELZVECTOR3* white,
                                  const _QELZMATRIX3* toXYZ) const;
    // The exact matrix through three pairs, normalised; -10101 (out untouched) for a singular
    // source triple, or the normalisation's status.
    int16_t CalcOneMatrix(_QELZMATRIX3* out, const _QELZCOLORMATRIX_COLORS& p, const _QELZCOLORMATRIX_COLORS& q,
                          const _QELZCOLORMATRIX_COLORS& r) const;
    // One mutation: every element moves by at most m_FactTH times its column sum, then the
    // matrix is normalised (its status; the unnormalised values stay on failure).
    int16_t TotsuzenHeniMatrix(_QELZMATRIX3* matrix, QelZColorMatrixRandom* rng) const;
    // The normalised mean of two matrices (out untouched on failure).
    int16_t CombineMatrix(_QELZMATRIX3* out, const _QELZMATRIX3& a, const _QELZMATRIX3& b) const;
    // Column normalisation; -1 (out untouched) when a column sum is not above 0 for the methods
    // that divide by it. In and out may be the same.
    static int16_t NormalizeMatrix(_QELZMATRIX3* out, const _QELZMATRIX3& in, _CALC_METHOD method);

    // The most candidates the first population may hold.
    static constexpr int64_t kMaxFirstPopulation = int64_t(1) << 22;

private:
    int16_t Search(_QELZCOLORMATRIX_CELL* result, const _QELZVECTOR3* white, const _QELZMATRIX3* toXYZ,
                   uint64_t* draws) const;
    void Invalidate() { m_ResultValid = false; }
    bool SameArguments(const _QELZVECTOR3* white, const _QELZMATRIX3* toXYZ) const;

    _ESTIMATE_METHOD m_EstimateMethod;
    double m_Weight[3];
    QelZBuffer<_QELZCOLORMATRIX_COLORS> m_Colors;
    _CALC_METHOD m_CalcMethod;
    double m_ClippingLevel;
    double m_FactTH;
    int32_t m_IdenCnt;
    int32_t m_Alive;
    mutable _QELZCOLORMATRIX_CELL m_Result;
    mutable bool m_ResultValid;
    // The white and to-XYZ matrix the cached result was searched with.
    mutable bool m_bKeyWhite = false;
    mutable _QELZVECTOR3 m_KeyWhite = {0, 0, 0};
    mutable bool m_bKeyToXYZ = false;
    mutable _QELZMATRIX3 m_KeyToXYZ = {};
    mutable uint64_t m_LastDraws = 0;
    mutable std::mutex m_Lock;
};

// The 1/1024 fixed-point form of M: row j of out (out[3j .. 3j+2]) holds column j of M, rounded
// so that the three integers add up to the rounded column sum times 1024.
void MakeUpIntegerMatrix(int32_t* out, const QelZMatrix3& M);
