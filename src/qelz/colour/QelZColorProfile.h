// QelZColorProfile: every colour transformation between the working pixels of an input and the
// pixels it delivers, as one copyable value. Colours are (B, G, R) triples in x units (0 to the
// x maximum); matrices are row-major M[r][c] (At(r, c)) acting on row vectors from the left:
// out[c] = sum over r of v[r] * M[r][c]; row and column 0 are blue, 2 red.
//
// The chain in the develop direction:
//   1 front gamma and tone (ConvertFrontGammaTone)   2 front matrix   3 NonLinear stage
//   4 linear stage: v * diag(gains) * linear matrix  5 AfterNonLinear0 stage  6 after matrix
//   7 tone curve  8 AfterTone stage  9 after gamma  10 AfterNonLinear1 stage
//   (7 to 10: ConvertAfterGammaToneNonLinear1)
// A new profile is the identity on 0 .. x maximum.
//
// Invariants: the convert matrix is the linear matrix with row k times gain k and m_bLinear says
// whether it differs from the identity; a stage's flag is set exactly when one of its curves has
// two or more points (reading the text form leaves the NonLinear flag as it was); m_ToneReverse
// is the inverse of m_Tone; m_dAfterGammaRatio = after gamma / gamma; the parameters of the
// NonLinear, AfterNonLinear0 and AfterNonLinear1 stages follow the environment and x maximum,
// the AfterTone stage works on tone output in 0 .. 1 (parameters 100, 1, 1, 1, 1).
//
// Gamma, the x maximum and the green gain divide: zero (or non-finite) values are refused with
// -1 and nothing changed.
//
// Conversion cache: images are converted a line at a time through 16-bit tables of the curve
// stages sampled at every grey level 0 .. N (N = the x maximum rounded up, at most 65535), the
// matrices in 1/1024 fixed point, and, with oversampling rate 16, output tables sampled sixteen
// times per level with a 4 x 4 ordered dither (QelZColorProfileCache.h). The cache is built on
// first use by the constant pixel conversions (or by the nodes with their progress) and is valid
// for the settings it was built from: every setter that changes the stages discards it, and a
// cache built under other limiter or output settings (m_lLuminanceFact, m_lHueFact,
// m_lLimitMax, m_lOverSamplingRate, m_lPixelMaxValue, m_bFinalDitherEnable, which the nodes
// write directly) is rebuilt before it is used. Copies never share a cache.
//
// Threads: configured by one thread; afterwards any number of threads may call the constant
// conversions at once. The cache is built once under a spin lock whatever the number of threads
// asking, and published whole; a conversion keeps its own reference to the cache it reads, so
// DisposeCache (or a rebuild) never frees tables under a running conversion.
#pragma once

#include <cstdint>
#include <memory>

#include "qelz/colour/QelZColorNonlinear.h"
#include "qelz/curve/QelZCnvPolyLine.h"
#include "qelz/runtime/QelZCacheManKey.h"
#include "qelz/runtime/QelZMatrix3.h"
#include "qelz/runtime/QelZPixel.h"
#include "qelz/runtime/QelZSemaphore.h"
#include "qelz/runtime/QelZVector.h"

class QelZStorage;
class QelZProgress;
struct QelZColorProfileCache;

// The holder of a profile's conversion cache: the published cache (or none) and the lock of its
// build. Copying or assigning a holder gives an empty one, so copies of a profile never share a
// cache and assignment discards the target's.
class QelZColorProfileCacheSlot {
public:
    QelZColorProfileCacheSlot() noexcept = default;
    QelZColorProfileCacheSlot(const QelZColorProfileCacheSlot&) noexcept {}
    QelZColorProfileCacheSlot& operator=(const QelZColorProfileCacheSlot&) noexcept {
        Store(nullptr);
        return *this;
    }
    ~QelZColorProfileCacheSlot() = default;

    std::shared_ptr<const QelZColorProfileCache> Load() const noexcept {
        return std::atomic_load_explicit(&m_pCache, std::memory_order_acquire);
    }
    void Store(std::shared_ptr<const QelZColorProfileCache> c) noexcept {
        std::atomic_store_explicit(&m_pCache, std::move(c), std::memory_order_release);
    }

    QelZSemaphore m_Semaphore;  // held for the whole of a build and by DisposeCache

private:
    std::shared_ptr<const QelZColorProfileCache> m_pCache;
};

class QelZColorProfile {
public:
    QelZColorProfile() { Init(); }

    // Every stage the identity, x maximum 255, gamma 1, limiter off, oversampling 1, no pixel
    // maximum, no dither. The parameters of the nonlinear stages stay as they are.
    void Init();

    // --- Linear stage ----------------------------------------------------------------------------
    // Each argument may be null. A matrix replaces the linear matrix; a green gain g rescales the
    // red and blue gains by g / old green gain; red and blue ratios set gain = ratio * green gain.
    // -1 and nothing changed for a zero or non-finite green gain.
    int16_t SetLinear(const _QELZMATRIX3* matrix, const double* rRatio, const double* bRatio,
                      const double* gGain);
    // The linear matrix, red gain / green gain, blue gain / green gain and green gain.
    int16_t GetLinear(_QELZMATRIX3* matrix, double* rRatio, double* bRatio, double* gGain) const;
    void ResetLinear();
    int16_t SetLinearWhiteBalance(double rRatio, double bRatio);
    int16_t SetLinearExposureBias(double ev);
    int16_t SetLinearColorBalance(const double& r, const double& g, const double& b, double scale,
                                  uint8_t normalize);
    // Weights (B, G, R), (1, 6, 3) when null; -1 (unchanged) when they sum to about 0.
    int16_t SetLinearMono(const _QELZVECTOR3* weights);
    // Mono, then its columns tinted; tint (B, G, R), (56, 146, 230) when null. A tint summing to
    // about 0 gives -1 with the mono stage left set.
    int16_t SetLinearSepia(const _QELZVECTOR3* weights, const _QELZVECTOR3* tint);
    int16_t SetLinearSaturation(double s);
    // Turns colours about the grey axis by the angle.
    int16_t SetLinearHueRotate(double degrees);
    void CalcConvertMatrix();

    // --- Front and after matrices (null resets) --------------------------------------------------
    int16_t SetFrontMatrix(const _QELZMATRIX3* m);
    void ResetFrontMatrix() { SetFrontMatrix(nullptr); }
    int16_t SetAfterMatrix(const _QELZMATRIX3* m);
    void ResetAfterMatrix() { SetAfterMatrix(nullptr); }
    // A single given matrix makes the other its inverse; a singular one gives -10101 and changes
    // nothing.
    int16_t SetFrontAfterMatrix(const _QELZMATRIX3* front, const _QELZMATRIX3* after);
    _QELZMATRIX3 GetFrontMatrix() const { return m_FrontMatrix; }
    _QELZMATRIX3 GetAfterMatrix() const { return m_AfterMatrix; }

    // --- Nonlinear stages (null resets the curves; the parameters follow the invariants) ---------
    int16_t SetNonLinear(const QelZColorNonlinear* nl);
    void ResetNonLinear() { SetNonLinear(nullptr); }
    int16_t GetNonLinear(QelZColorNonlinear* out) const;
    int16_t SetAfterNonLinear0(const QelZColorNonlinear* nl);
    void ResetAfterNonLinear0() { SetAfterNonLinear0(nullptr); }
    int16_t GetAfterNonLinear0(QelZColorNonlinear* out) const;
    int16_t SetAfterTone(const QelZColorNonlinear* nl);
    void ResetAfterTone() { SetAfterTone(nullptr); }
    int16_t GetAfterTone(QelZColorNonlinear* out) const;
    int16_t SetAfterNonLinear1(const QelZColorNonlinear* nl);
    void ResetAfterNonLinear1() { SetAfterNonLinear1(nullptr); }
    int16_t GetAfterNonLinear1(QelZColorNonlinear* out) const;

    // --- Tone, gamma, environment ----------------------------------------------------------------
    // The tone curve takes the curve's points (null: none); its inverse is rebuilt.
    int16_t SetTone(const QelZCnvPolyLine* curve);
    void ResetTone() { SetTone(nullptr); }
    // -1 (unchanged) for a zero or non-finite gamma.
    int16_t SetGamma(double g);
    // -1 (unchanged) for a negative or NaN value; 1 within 1e-10 clears the stage. Neither this
    // nor ResetAfterGamma discards the conversion cache.
    int16_t SetAfterGamma(double g);
    void ResetAfterGamma();
    double GetAfterGamma() const { return m_bAfterGamma ? m_dAfterGamma : 1.0; }
    // -1 (unchanged) for a zero or non-finite x maximum.
    int16_t SetPointxMax(double x);
    // Gamma and x maximum of the working data, its tone curve (null: none), and the level and
    // gains that the NonLinear, AfterNonLinear0 and AfterNonLinear1 stages follow. -1
    // (unchanged) for a zero or non-finite gamma or x maximum.
    int16_t SetEnvironment(double gamma, double xMax, const QelZCnvPolyLine* tone, double level,
                           double gainR, double gainB, double gain);

    // Views kept for the metadata model's readers.
    double GetGamma() const noexcept { return m_dGamma; }
    double GetMaxValue() const noexcept { return m_dPointxMax; }
    // The tone curve, or null while it has no points.
    const QelZCnvPolyLine* GetCurve() const noexcept { return m_Tone.GetPointNum() >= 2 ? &m_Tone : nullptr; }
    // 0 level, 1 red gain, 2 blue gain, 3 common gain of the environment; 0 for another index.
    double GetEnvironment(int i) const noexcept;

    // --- Single colours --------------------------------------------------------------------------
    _QELZVECTOR3 ConvertFrontGammaTone(const _QELZVECTOR3& v) const;
    _QELZVECTOR3 ConvertAfterGammaToneNonLinear1(const _QELZVECTOR3& v) const;
    // The input of the after part that gives target, channel by channel by bisection (the
    // after part is taken to rise); a negative tolerance means the system tolerance.
    _QELZVECTOR3 RconvertAfterGammaToneNonLinear1(const _QELZVECTOR3& target, double tolerance) const;
    // The inverse of steps 6 to 10; -10101 (out untouched) for a singular after matrix.
    int16_t RconvertAfter(const _QELZVECTOR3& v, _QELZVECTOR3* out) const;

    // A copy of this profile whose linear stage is other's convert matrix followed by this one's.
    QelZColorProfile operator+(const QelZColorProfile& other) const;

    // --- Text form -------------------------------------------------------------------------------
    // Balance and linear matrix as "%12f" lines, then the NonLinear stage's three curves.
    int16_t WriteToTextFile(QelZStorage* stream) const;
    // -1 (unchanged) without all four keyed lines; a curve's status (unchanged) when one cannot
    // be read. Keys are matched without regard to case, in any order.
    int16_t ReadFromTextFile(QelZStorage* stream);

    // --- Conversion cache and pixel conversions ----------------------------------------------
    // Builds the cache unless one built for the current settings is published: 0 built (or
    // already built), 1 cancelled through the progress (asked every 2048 table entries), -1 no
    // memory or an oversampling rate other than 1 and 16. A failed or cancelled build leaves
    // the cache not built; the next use tries again.
    int16_t MakeUpConvertCacheInternal(QelZProgress* progress) const;
    // Discards the cache. Conversions in progress keep the tables they read until they end.
    void DisposeCache() const;
    // Whether a cache is published (it may have been built under other limiter or output
    // settings; the conversions then rebuild it).
    bool IsConvertCacheBuilt() const;
    // The published cache, built first when needed; null (with the build's status in *status
    // when given) when the build failed or was cancelled.
    std::shared_ptr<const QelZColorProfileCache> GetConvertCache(QelZProgress* progress = nullptr,
                                                                int16_t* status = nullptr) const;
    // The key of the conversion, building the cache first when needed. With full, the gamma
    // slope limit, oversampling rate, pixel maximum and dither switch are mixed in as well.
    QelZCacheManKey GetCacheManKey(uint8_t full) const;

    // Pixel conversions in place over count pixels, through the cache (built first when needed).
    // Each returns 0, or the status of a build that failed or was cancelled, having then read
    // and changed nothing. maxValue only selects the channel type. Only blue, green and red are
    // converted; the fourth channel of a 64-bit pixel is not touched.
    //   Front: front gamma and tone, front matrix (applyMatrix), NonLinear stage
    //   (applyNonLinear); input values above N are read as N.
    //   Front without limit: the caller guarantees every input value lies in 0 .. N.
    //   Front signed: a negative value v reads as -front[min(N, -v)]; results are limited to
    //   0 .. N before the NonLinear stage and to 0 .. 32767 when stored.
    //   After: after matrix (applyMatrix), colour limit (m_lLuminanceFact >= 0), after part, at
    //   oversampling rate 16 with the ordered dither of the pixel at image row y and column x + i.
    //   After without limit: no colour limit; without the matrix the caller guarantees every
    //   input value lies in 0 .. N.
    // Instances: front for QelZPixel48 and _QELZPIXEL48 (uint16_t); front without limit and
    // after for QelZPixel48, _QELZPIXEL48 and _QELZPIXEL64 (uint16_t); front signed for
    // _QELZPIXEL48S (int16_t); after without limit for _QELZPIXEL48 (uint16_t).
    template <class P, class T>
    int16_t ConvertFrontInternal(P* pixels, int32_t count, T maxValue, uint8_t applyMatrix,
                                 uint8_t applyNonLinear) const;
    template <class P, class T>
    int16_t ConvertFrontWithoutLimitInternal(P* pixels, int32_t count, T maxValue, uint8_t applyMatrix,
                                             uint8_t applyNonLinear) const;
    template <class P, class T>
    int16_t ConvertFrontSignedInternal(P* pixels, int32_t count, T maxValue, uint8_t applyMatrix,
                                       uint8_t applyNonLinear) const;
    template <class P, class T>
    int16_t ConvertAfterInternal(P* pixels, int32_t count, T maxValue, uint8_t applyMatrix, int32_t y,
                                 int32_t x) const;
    template <class P, class T>
    int16_t ConvertAfterWithoutLimitInternal(P* pixels, int32_t count, T maxValue, uint8_t applyMatrix,
                                             int32_t y, int32_t x) const;
    // The row with matrix, oversampling and the colour limit's HS form in one pass; the after
    // conversion uses it while QelZHS2009Flag::ms_bHS2009 is set. Same pixels as the plain row.
    template <class P, class T>
    int16_t ConvertAfterMT_OS_HS_Sub(P* pixels, int32_t count, T maxValue, int32_t y, int32_t x) const;

    // The 4 x 4 ordered-dither matrix, one copy per channel (B, G, R), entry row * 4 + column.
    static const int32_t m_DitherTbl44[3][16];

    // --- Fields ----------------------------------------------------------------------------------
    _QELZMATRIX3 m_LinearMatrix;
    double m_dBalance[3];  // B, G, R gains of the linear stage
    bool m_bLinear;
    _QELZMATRIX3 m_ConvertMatrix;
    bool m_bNonLinear;
    QelZColorNonlinear m_NonLinear;
    bool m_bAfterNonLinear0;
    QelZColorNonlinear m_AfterNonLinear0;
    bool m_bAfterTone;
    QelZColorNonlinear m_AfterTone;
    bool m_bAfterGamma;
    double m_dAfterGamma;
    bool m_bAfterNonLinear1;
    QelZColorNonlinear m_AfterNonLinear1;
    double m_dPointxMax;
    double m_dGamma;
    int32_t m_lLuminanceFact;
    int32_t m_lHueFact;
    int32_t m_lLimitMax;
    QelZCnvPolyLine m_Tone;
    QelZCnvPolyLine m_ToneReverse;
    bool m_bFrontMatrix;
    _QELZMATRIX3 m_FrontMatrix;
    bool m_bAfterMatrix;
    _QELZMATRIX3 m_AfterMatrix;
    double m_dEnvLevel;
    double m_dEnvGainR;
    double m_dEnvGainB;
    double m_dEnvGain;
    bool m_bGammaSlopeLimit;
    int32_t m_lOverSamplingRate;
    int32_t m_lPixelMaxValue;
    double m_dAfterGammaRatio;
    bool m_bFinalDitherEnable;
    mutable QelZColorProfileCacheSlot m_ConvertCache;

    // The slope-limited power of the gamma steps, x in 0 .. 1: above exponent 1 at least x / 16,
    // below it at most 16 x.
    static double PowSlopeLimited(double x, double e);
    // Whether every row of m lies within 1e-10 (relative) of the unit matrix's.
    static bool IsUnit(const _QELZMATRIX3& m);

private:
    void SetStageParameters(QelZColorNonlinear* nl) const;
    int16_t SetStage(QelZColorNonlinear* stage, bool* flag, const QelZColorNonlinear* nl, bool afterTone);
};
