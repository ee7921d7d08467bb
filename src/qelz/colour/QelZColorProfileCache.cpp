// The colour profile's conversion cache: its build, key and discard, and the pixel conversions
// that read it. The conversions are member templates instantiated here for the pixel types the
// engine uses, so that the profile's header stays light.
#include "qelz/colour/QelZColorProfileCache.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <new>

#include "qelz/colour/QelZColorLimit.h"
#include "qelz/colour/QelZColorMatrix.h"
#include "qelz/colour/QelZColorProfile.h"
#include "qelz/runtime/QelZMath.h"
#include "qelz/runtime/QelZProgress.h"

using Cache = QelZColorProfileCache;

const int32_t QelZColorProfile::m_DitherTbl44[3][16] = {
    {0, 8, 2, 10, 12, 4, 14, 6, 3, 11, 1, 9, 15, 7, 13, 5},
    {0, 8, 2, 10, 12, 4, 14, 6, 3, 11, 1, 9, 15, 7, 13, 5},
    {0, 8, 2, 10, 12, 4, 14, 6, 3, 11, 1, 9, 15, 7, 13, 5},
};

namespace {

// Entries between two questions to the progress's cancel.
constexpr int32_t kCancelPeriod = 2048;

uint16_t R16(double v) {
    if (!(v >= 0.0)) return 0;  // negative or not a number
    const double r = std::floor(v + 0.5);
    return r >= 65535.0 ? uint16_t(65535) : uint16_t(r);
}

int32_t R32(double v) {
    if (v != v) return 0;
    const double r = std::floor(v + 0.5);
    if (r <= -2147483648.0) return INT32_MIN;
    if (r >= 2147483647.0) return INT32_MAX;
    return int32_t(r);
}

double Channel(const _QELZVECTOR3& v, int c) { return c == 0 ? v.x : c == 1 ? v.y : v.z; }

// Division by 2^shift truncating toward zero, as the 1/1024 fixed point asks.
inline int64_t DivTrunc(int64_t v, int shift) { return (v + ((v >> 63) & ((int64_t(1) << shift) - 1))) >> shift; }

inline int32_t Clamp(int64_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : int32_t(v); }
inline int32_t Sat32(int64_t v) { return Clamp(v, INT32_MIN, INT32_MAX); }

bool Cancelled(QelZProgress* progress, int32_t i) {
    return progress && i % kCancelPeriod == 0 && progress->IsCancel();
}

// The limit on three values, skipped where it would change nothing (no value outside 0 .. L).
template <bool kHS>
inline void Limit(int32_t* o, int32_t L, int32_t lum, int32_t hue) {
    if (uint32_t(o[0]) <= uint32_t(L) && uint32_t(o[1]) <= uint32_t(L) && uint32_t(o[2]) <= uint32_t(L)) return;
    if (kHS)
        QelZColorLimit::LimitForHueSaveEx_HS(&o[0], &o[1], &o[2], L, lum, hue);
    else
        QelZColorLimit::LimitForHueSaveEx(&o[0], &o[1], &o[2], L, lum, hue);
}

// Matrix products in 64 bits: 3 x 65535 x a coefficient passes 2^31 for coefficients above 10.
template <class P>
inline void Products(const P& p, const int32_t* I, int64_t* s) {
    for (int c = 0; c < 3; ++c)
        s[c] = int64_t(p.b) * I[3 * c] + int64_t(p.g) * I[3 * c + 1] + int64_t(p.r) * I[3 * c + 2];
}

template <class P>
inline void Store(P& p, int32_t b, int32_t g, int32_t r) {
    p.b = static_cast<decltype(p.b)>(b);
    p.g = static_cast<decltype(p.g)>(g);
    p.r = static_cast<decltype(p.r)>(r);
}

// --- Front rows --------------------------------------------------------------------------------

template <bool kClampIn, class P>
void FrontRow(const Cache& c, P* px, int32_t n, bool matrix, bool nonLinear) {
    const uint16_t* F = c.m_FrontTbl.GetData();
    const int32_t N = c.m_N;
    const int32_t* I = c.m_FrontMatrixINT;
    const uint16_t* NL[3] = {c.m_NonLinearTbl[0].GetData(), c.m_NonLinearTbl[1].GetData(),
                             c.m_NonLinearTbl[2].GetData()};
    for (int32_t i = 0; i < n; ++i) {
        P& p = px[i];
        QelZPixel48 a;
        if (kClampIn) {
            a.b = F[std::min<int32_t>(N, p.b)];
            a.g = F[std::min<int32_t>(N, p.g)];
            a.r = F[std::min<int32_t>(N, p.r)];
        } else {
            a.b = F[p.b];
            a.g = F[p.g];
            a.r = F[p.r];
        }
        int32_t o[3] = {a.b, a.g, a.r};
        if (matrix) {
            int64_t s[3];
            Products(a, I, s);
            for (int k = 0; k < 3; ++k) o[k] = Clamp(DivTrunc(s[k], 10), 0, N);
        }
        if (nonLinear)
            Store(p, NL[0][o[0]], NL[1][o[1]], NL[2][o[2]]);
        else
            Store(p, o[0], o[1], o[2]);
    }
}

void FrontRowSigned(const Cache& c, _QELZPIXEL48S* px, int32_t n, bool matrix, bool nonLinear) {
    const uint16_t* F = c.m_FrontTbl.GetData();
    const int32_t N = c.m_N;
    const int32_t* I = c.m_FrontMatrixINT;
    const uint16_t* NL[3] = {c.m_NonLinearTbl[0].GetData(), c.m_NonLinearTbl[1].GetData(),
                             c.m_NonLinearTbl[2].GetData()};
    auto front = [&](int32_t v) { return v < 0 ? -int32_t(F[std::min(N, -v)]) : int32_t(F[std::min(N, v)]); };
    for (int32_t i = 0; i < n; ++i) {
        _QELZPIXEL48S& p = px[i];
        const int32_t a[3] = {front(p.b), front(p.g), front(p.r)};
        int32_t o[3];
        if (matrix) {
            for (int k = 0; k < 3; ++k) {
                const int64_t s = int64_t(a[0]) * I[3 * k] + int64_t(a[1]) * I[3 * k + 1] + int64_t(a[2]) * I[3 * k + 2];
                o[k] = Clamp(DivTrunc(s, 10), 0, N);
            }
        } else {
            for (int k = 0; k < 3; ++k) o[k] = Clamp(a[k], 0, N);
        }
        if (nonLinear)
            for (int k = 0; k < 3; ++k) o[k] = NL[k][o[k]];
        // A signed channel holds at most 32767.
        Store(p, std::min(o[0], 32767), std::min(o[1], 32767), std::min(o[2], 32767));
    }
}

// --- After rows --------------------------------------------------------------------------------

// Rate 1. kClampIn: without the matrix and the limit, input values are read as at most N.
template <bool kMatrix, bool kLimit, bool kClampIn, class P>
void AfterRow1(const Cache& c, P* px, int32_t n) {
    const int32_t N = c.m_N;
    const int32_t L = std::min(c.m_lLimitMax, N);
    const int32_t lum = c.m_lLuminanceFact;
    const int32_t hue = c.m_lHueFact;
    const int32_t* I = c.m_AfterMatrixINT;
    const uint16_t* A[3] = {c.m_AfterTbl[0].GetData(), c.m_AfterTbl[1].GetData(), c.m_AfterTbl[2].GetData()};
    for (int32_t i = 0; i < n; ++i) {
        P& p = px[i];
        int32_t o[3];
        if (kMatrix) {
            int64_t s[3];
            Products(p, I, s);
            for (int k = 0; k < 3; ++k) o[k] = kLimit ? Sat32(DivTrunc(s[k], 10)) : Clamp(DivTrunc(s[k], 10), 0, N);
        } else if (kLimit || !kClampIn) {
            o[0] = p.b, o[1] = p.g, o[2] = p.r;
        } else {
            o[0] = std::min<int32_t>(N, p.b), o[1] = std::min<int32_t>(N, p.g), o[2] = std::min<int32_t>(N, p.r);
        }
        if (kLimit) Limit<false>(o, L, lum, hue);
        Store(p, A[0][o[0]], A[1][o[1]], A[2][o[2]]);
    }
}

// Rate 16: the index into the oversampled tables is sixteen times the level plus the dither
// value of the pixel's position; with requantisation the table value plus the channel's offset
// indexes the requantisation table.
template <bool kMatrix, bool kLimit, bool kClampIn, bool kRequant, bool kHS, class P>
void AfterRow16(const Cache& c, P* px, int32_t n, int32_t y, int32_t x) {
    const int32_t N = c.m_N;
    const int32_t S = c.OSLast();
    const int32_t step = c.m_lOSStep;
    const int32_t mul = c.m_lOSIndexMul;
    const int32_t L = std::min(c.m_lLimitMax, N) * step;
    const int32_t lum = c.m_lLuminanceFact;
    const int32_t hue = c.m_lHueFact;
    // 1024 / step as a shift: step is 1, 2, 4, 8 or 16.
    const int shift = 10 - (step >= 16 ? 4 : step >= 8 ? 3 : step >= 4 ? 2 : step >= 2 ? 1 : 0);
    const int32_t* I = c.m_AfterMatrixINT;
    const uint16_t* O[3] = {c.m_AfterOSTbl[0].GetData(), c.m_AfterOSTbl[1].GetData(), c.m_AfterOSTbl[2].GetData()};
    const uint16_t* Rq = c.m_RequantTbl.GetData();
    const int32_t row = (y & 3) * 4;
    const int32_t* bayer = QelZColorProfile::m_DitherTbl44[0] + row;
    const int32_t* D[3] = {c.m_lDitherOffset[0] + row, c.m_lDitherOffset[1] + row, c.m_lDitherOffset[2] + row};
    for (int32_t i = 0; i < n; ++i) {
        P& p = px[i];
        const int32_t col = (x + i) & 3;
        const int32_t d = bayer[col];
        int32_t j[3];
        if (kMatrix) {
            int64_t s[3];
            Products(p, I, s);
            if (kLimit) {
                int32_t o[3] = {Sat32(DivTrunc(s[0], shift)), Sat32(DivTrunc(s[1], shift)), Sat32(DivTrunc(s[2], shift))};
                Limit<kHS>(o, L, lum, hue);
                for (int k = 0; k < 3; ++k) j[k] = mul * o[k] + d;
            } else {
                for (int k = 0; k < 3; ++k) j[k] = Clamp(DivTrunc(s[k], 6) + d, 0, S);
            }
        } else if (kLimit) {
            int32_t o[3] = {step * p.b, step * p.g, step * p.r};
            Limit<kHS>(o, L, lum, hue);
            for (int k = 0; k < 3; ++k) j[k] = mul * o[k] + d;
        } else if (kClampIn) {
            j[0] = std::min(S, 16 * int32_t(p.b) + d);
            j[1] = std::min(S, 16 * int32_t(p.g) + d);
            j[2] = std::min(S, 16 * int32_t(p.r) + d);
        } else {
            j[0] = 16 * int32_t(p.b) + d;
            j[1] = 16 * int32_t(p.g) + d;
            j[2] = 16 * int32_t(p.r) + d;
        }
        const int32_t v0 = O[0][j[0]];
        const int32_t v1 = O[1][j[1]];
        const int32_t v2 = O[2][j[2]];
        if (kRequant)
            Store(p, Rq[v0 + D[0][col]], Rq[v1 + D[1][col]], Rq[v2 + D[2][col]]);
        else
            Store(p, v0, v1, v2);
    }
}

template <bool kMatrix, bool kLimit, bool kClampIn, bool kHS, class P>
void AfterRow16Dispatch(const Cache& c, P* px, int32_t n, int32_t y, int32_t x) {
    if (c.m_RequantTbl.GetCount() > 0)
        AfterRow16<kMatrix, kLimit, kClampIn, true, kHS>(c, px, n, y, x);
    else
        AfterRow16<kMatrix, kLimit, kClampIn, false, kHS>(c, px, n, y, x);
}

// The after conversion's row, by rate, matrix and limit. withLimit false: the conversion
// without limit (and without input clamping where the matrix is off).
template <class P>
void AfterRow(const Cache& c, P* px, int32_t n, bool matrix, int32_t y, int32_t x, bool withLimit) {
    const bool limit = withLimit && c.m_lLuminanceFact >= 0;
    if (c.m_lOverSamplingRate == 1) {
        if (matrix) {
            if (limit) AfterRow1<true, true, true>(c, px, n);
            else AfterRow1<true, false, true>(c, px, n);
        } else if (limit) {
            AfterRow1<false, true, true>(c, px, n);
        } else if (withLimit) {
            AfterRow1<false, false, true>(c, px, n);
        } else {
            AfterRow1<false, false, false>(c, px, n);
        }
        return;
    }
    if (matrix) {
        if (limit && QelZHS2009Flag::ms_bHS2009.load(std::memory_order_relaxed))
            AfterRow16Dispatch<true, true, true, true>(c, px, n, y, x);
        else if (limit)
            AfterRow16Dispatch<true, true, true, false>(c, px, n, y, x);
        else
            AfterRow16Dispatch<true, false, true, false>(c, px, n, y, x);
    } else if (limit) {
        AfterRow16Dispatch<false, true, true, false>(c, px, n, y, x);
    } else if (withLimit) {
        AfterRow16Dispatch<false, false, true, false>(c, px, n, y, x);
    } else {
        AfterRow16Dispatch<false, false, false, false>(c, px, n, y, x);
    }
}

}  // namespace

// --- Cache -------------------------------------------------------------------------------------

namespace {

bool BuiltFor(const Cache& c, const QelZColorProfile& p) {
    return c.m_lOverSamplingRate == p.m_lOverSamplingRate && c.m_lPixelMaxValue == p.m_lPixelMaxValue &&
           c.m_bFinalDitherEnable == p.m_bFinalDitherEnable && c.m_lLuminanceFact == p.m_lLuminanceFact &&
           c.m_lHueFact == p.m_lHueFact && c.m_lLimitMax == p.m_lLimitMax &&
           c.m_bGammaSlopeLimit == p.m_bGammaSlopeLimit;
}

void MixStageParameters(QelZCacheManKey* k, const QelZColorNonlinear& nl) {
    k->SetFLT64(nl.m_dLevel);
    k->SetFLT64(nl.m_dPointxMax);
    k->SetFLT64(nl.m_dGainR);
    k->SetFLT64(nl.m_dGainB);
    k->SetFLT64(nl.m_dGain);
}

QelZCacheManKey MakeKey(const QelZColorProfile& p) {
    QelZCacheManKey k;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) k.SetFLT64(p.m_LinearMatrix.At(r, c));
    for (int c = 0; c < 3; ++c) k.SetFLT64(p.m_dBalance[c]);
    if (p.m_bNonLinear) k.SetNonLinear(p.m_NonLinear);
    if (p.m_bAfterNonLinear0) k.SetNonLinear(p.m_AfterNonLinear0);
    if (p.m_bAfterTone) k.SetNonLinear(p.m_AfterTone);
    if (p.m_bAfterGamma) k.SetFLT64(p.m_dAfterGamma);
    if (p.m_bAfterNonLinear1) k.SetNonLinear(p.m_AfterNonLinear1);
    k.SetFLT64(p.m_dPointxMax);
    k.SetFLT64(p.m_dGamma);
    k.Append32(uint32_t(p.m_lLuminanceFact));
    k.Append32(uint32_t(p.m_lLimitMax));
    const int32_t n = p.m_Tone.GetPointNum();
    const _QELZVECTOR2* pts = p.m_Tone.GetPoints();
    for (int32_t i = 0; i < n && pts; ++i) {
        k.SetFLT64(pts[i].x);
        k.SetFLT64(pts[i].y);
    }
    if (p.m_bFrontMatrix)
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) k.SetFLT64(p.m_FrontMatrix.At(r, c));
    if (p.m_bAfterMatrix)
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) k.SetFLT64(p.m_AfterMatrix.At(r, c));
    // Further settings that change the pixels: the hue factor of the limit, and the level and
    // gains that the active nonlinear stages' curves are scaled by.
    k.Append32(uint32_t(p.m_lHueFact));
    if (p.m_bNonLinear) MixStageParameters(&k, p.m_NonLinear);
    if (p.m_bAfterNonLinear0) MixStageParameters(&k, p.m_AfterNonLinear0);
    if (p.m_bAfterNonLinear1) MixStageParameters(&k, p.m_AfterNonLinear1);
    return k;
}

bool NewTable(QelZBuffer<uint16_t>* t, int32_t count) { return t->New(count) != nullptr; }

// The build proper, under the lock. On success *out holds the new cache.
int16_t Build(const QelZColorProfile& p, QelZProgress* progress, std::shared_ptr<Cache>* out) {
    const int32_t rate = p.m_lOverSamplingRate;
    if (rate != 1 && rate != 16) return -1;
    std::shared_ptr<Cache> cp;
    try {
        cp = std::make_shared<Cache>();
    } catch (const std::bad_alloc&) {
        return -1;
    }
    Cache& c = *cp;
    const double xMax = p.m_dPointxMax;
    const double ceiled = std::ceil(xMax - QelZMath::m_allowance);
    const int32_t N = !(ceiled > 0.0) ? 0 : ceiled >= 65535.0 ? 65535 : int32_t(ceiled);
    c.m_N = N;
    c.m_lOverSamplingRate = rate;
    c.m_lPixelMaxValue = p.m_lPixelMaxValue;
    c.m_bFinalDitherEnable = p.m_bFinalDitherEnable;
    c.m_lLuminanceFact = p.m_lLuminanceFact;
    c.m_lHueFact = p.m_lHueFact;
    c.m_lLimitMax = p.m_lLimitMax;
    c.m_bGammaSlopeLimit = p.m_bGammaSlopeLimit;

    bool ok = NewTable(&c.m_FrontTbl, N + 1);
    for (int k = 0; k < 3; ++k) ok = ok && NewTable(&c.m_NonLinearTbl[k], N + 1);
    for (int k = 0; k < 3; ++k) ok = ok && NewTable(&c.m_AfterNonLinear0Tbl[k], N + 1);
    for (int k = 0; k < 3; ++k) ok = ok && NewTable(&c.m_AfterTbl[k], N + 1);
    if (!ok) return -1;

    for (int32_t i = 0; i <= N; ++i) {
        const double v = i;
        const _QELZVECTOR3 g = {v, v, v};
        // Front values index the NonLinear tables: never above N, whatever the stages give.
        c.m_FrontTbl.GetData()[i] = std::min<uint16_t>(R16(p.ConvertFrontGammaTone(g).x), uint16_t(N));
        const _QELZVECTOR3 nl = p.m_bNonLinear ? p.m_NonLinear.Convert(g) : g;
        const _QELZVECTOR3 nl0 = p.m_bAfterNonLinear0 ? p.m_AfterNonLinear0.Convert(g) : g;
        const _QELZVECTOR3 after = p.ConvertAfterGammaToneNonLinear1(g);
        for (int k = 0; k < 3; ++k) {
            c.m_NonLinearTbl[k].GetData()[i] = R16(Channel(nl, k));
            c.m_AfterNonLinear0Tbl[k].GetData()[i] = R16(Channel(nl0, k));
            c.m_AfterTbl[k].GetData()[i] = R16(Channel(after, k));
        }
        if (Cancelled(progress, i)) return 1;
    }

    MakeUpIntegerMatrix(c.m_FrontMatrixINT, QelZMatrix3(p.m_FrontMatrix));
    MakeUpIntegerMatrix(c.m_AfterMatrixINT, QelZMatrix3(p.m_AfterMatrix));
    MakeUpIntegerMatrix(c.m_ConvertMatrixINT, QelZMatrix3(p.m_ConvertMatrix));

    if (rate == 16) {
        const int32_t M = 16 * (N + 2);
        for (int k = 0; k < 3; ++k)
            if (!NewTable(&c.m_AfterOSTbl[k], M)) return -1;
        const int32_t P = p.m_lPixelMaxValue;
        double r = 1.0;
        double q = 0.0;
        bool requant = false;
        if (P >= 1) {
            q = double(P) / xMax;
            if (q >= 1.0 || q != q || !p.m_bFinalDitherEnable)
                r = q;
            else
                requant = true;
        }
        uint16_t top = 0;
        for (int32_t j = 0; j < M; ++j) {
            const double h = double(j) * double(N) / double(M - 1);
            const _QELZVECTOR3 out = p.ConvertAfterGammaToneNonLinear1({h, h, h});
            for (int k = 0; k < 3; ++k) {
                const uint16_t v = R16(r * Channel(out, k));
                c.m_AfterOSTbl[k].GetData()[j] = v;
                top = std::max(top, v);
            }
            if (Cancelled(progress, j)) return 1;
        }
        if (requant) {
            int32_t dmax = 0;
            for (int k = 0; k < 3; ++k)
                for (int pos = 0; pos < 16; ++pos) {
                    const int32_t d = R32(QelZColorProfile::m_DitherTbl44[k][pos] / (16.0 * q));
                    c.m_lDitherOffset[k][pos] = d;
                    dmax = std::max(dmax, d);
                }
            // Sized by the largest entry of any oversampled table, so that an after part that
            // falls somewhere cannot index past the end.
            const int32_t size = dmax + int32_t(top) + 1;
            if (!NewTable(&c.m_RequantTbl, size)) return -1;
            uint16_t* t = c.m_RequantTbl.GetData();
            for (int32_t i = 0; i < size; ++i) {
                const double v = std::floor(double(i) * q + 1e-10);
                t[i] = v <= 0.0 ? 0 : v >= 65535.0 ? 65535 : uint16_t(v);
            }
        }
        c.m_lOSStep = N < 1024 ? 16 : N < 2048 ? 8 : N < 4096 ? 4 : N < 8192 ? 2 : 1;
        c.m_lOSIndexMul = 16 / c.m_lOSStep;
    }
    c.m_CacheManKey = MakeKey(p);
    *out = std::move(cp);
    return 0;
}

}  // namespace

int16_t QelZColorProfile::MakeUpConvertCacheInternal(QelZProgress* progress) const {
    int16_t st = 0;
    GetConvertCache(progress, &st);
    return st;
}

std::shared_ptr<const QelZColorProfileCache> QelZColorProfile::GetConvertCache(QelZProgress* progress,
                                                                              int16_t* status) const {
    if (status) *status = 0;
    std::shared_ptr<const Cache> c = m_ConvertCache.Load();
    if (c && BuiltFor(*c, *this)) return c;
    QelZStBlock<QelZSemaphore> lock(&m_ConvertCache.m_Semaphore);
    c = m_ConvertCache.Load();
    if (c && BuiltFor(*c, *this)) return c;
    std::shared_ptr<Cache> built;
    const int16_t st = Build(*this, progress, &built);
    if (st != 0) {
        if (status) *status = st;
        return nullptr;
    }
    m_ConvertCache.Store(built);
    return built;
}

void QelZColorProfile::DisposeCache() const {
    QelZStBlock<QelZSemaphore> lock(&m_ConvertCache.m_Semaphore);
    m_ConvertCache.Store(nullptr);
}

bool QelZColorProfile::IsConvertCacheBuilt() const { return m_ConvertCache.Load() != nullptr; }

QelZCacheManKey QelZColorProfile::GetCacheManKey(uint8_t full) const {
    const std::shared_ptr<const Cache> c = GetConvertCache();
    QelZCacheManKey k = c ? c->m_CacheManKey : MakeKey(*this);
    if (full) {
        k.SetBoolean(m_bGammaSlopeLimit);
        k.Append32(uint32_t(m_lOverSamplingRate));
        k.Append32(uint32_t(m_lPixelMaxValue));
        k.SetBoolean(m_bFinalDitherEnable);
    }
    return k;
}

// --- Pixel conversions -------------------------------------------------------------------------

template <class P, class T>
int16_t QelZColorProfile::ConvertFrontInternal(P* pixels, int32_t count, T, uint8_t applyMatrix,
                                               uint8_t applyNonLinear) const {
    int16_t st = 0;
    const std::shared_ptr<const Cache> c = GetConvertCache(nullptr, &st);
    if (!c) return st;
    if (pixels && count > 0) FrontRow<true>(*c, pixels, count, applyMatrix != 0, applyNonLinear != 0);
    return 0;
}

template <class P, class T>
int16_t QelZColorProfile::ConvertFrontWithoutLimitInternal(P* pixels, int32_t count, T, uint8_t applyMatrix,
                                                           uint8_t applyNonLinear) const {
    int16_t st = 0;
    const std::shared_ptr<const Cache> c = GetConvertCache(nullptr, &st);
    if (!c) return st;
    if (pixels && count > 0) FrontRow<false>(*c, pixels, count, applyMatrix != 0, applyNonLinear != 0);
    return 0;
}

template <class P, class T>
int16_t QelZColorProfile::ConvertFrontSignedInternal(P* pixels, int32_t count, T, uint8_t applyMatrix,
                                                     uint8_t applyNonLinear) const {
    int16_t st = 0;
    const std::shared_ptr<const Cache> c = GetConvertCache(nullptr, &st);
    if (!c) return st;
    if (pixels && count > 0) FrontRowSigned(*c, pixels, count, applyMatrix != 0, applyNonLinear != 0);
    return 0;
}

template <class P, class T>
int16_t QelZColorProfile::ConvertAfterInternal(P* pixels, int32_t count, T, uint8_t applyMatrix, int32_t y,
                                               int32_t x) const {
    int16_t st = 0;
    const std::shared_ptr<const Cache> c = GetConvertCache(nullptr, &st);
    if (!c) return st;
    if (pixels && count > 0) AfterRow(*c, pixels, count, applyMatrix != 0, y, x, true);
    return 0;
}

template <class P, class T>
int16_t QelZColorProfile::ConvertAfterWithoutLimitInternal(P* pixels, int32_t count, T, uint8_t applyMatrix,
                                                           int32_t y, int32_t x) const {
    int16_t st = 0;
    const std::shared_ptr<const Cache> c = GetConvertCache(nullptr, &st);
    if (!c) return st;
    if (pixels && count > 0) AfterRow(*c, pixels, count, applyMatrix != 0, y, x, false);
    return 0;
}

template <class P, class T>
int16_t QelZColorProfile::ConvertAfterMT_OS_HS_Sub(P* pixels, int32_t count, T, int32_t y, int32_t x) const {
    int16_t st = 0;
    const std::shared_ptr<const Cache> c = GetConvertCache(nullptr, &st);
    if (!c) return st;
    if (c->m_lOverSamplingRate != 16 || c->m_lLuminanceFact < 0) return -1;
    if (pixels && count > 0) AfterRow16Dispatch<true, true, true, true>(*c, pixels, count, y, x);
    return 0;
}

#define QELZ_FRONT(P)                                                                                       \
    template int16_t QelZColorProfile::ConvertFrontWithoutLimitInternal<P, uint16_t>(P*, int32_t, uint16_t, \
                                                                                  uint8_t, uint8_t) const; \
    template int16_t QelZColorProfile::ConvertAfterInternal<P, uint16_t>(P*, int32_t, uint16_t, uint8_t,   \
                                                                       int32_t, int32_t) const;            \
    template int16_t QelZColorProfile::ConvertAfterMT_OS_HS_Sub<P, uint16_t>(P*, int32_t, uint16_t, int32_t, \
                                                                           int32_t) const;
QELZ_FRONT(QelZPixel48)
QELZ_FRONT(_QELZPIXEL48)
QELZ_FRONT(_QELZPIXEL64)
#undef QELZ_FRONT
template int16_t QelZColorProfile::ConvertFrontInternal<QelZPixel48, uint16_t>(QelZPixel48*, int32_t, uint16_t,
                                                                               uint8_t, uint8_t) const;
template int16_t QelZColorProfile::ConvertFrontInternal<_QELZPIXEL48, uint16_t>(_QELZPIXEL48*, int32_t, uint16_t,
                                                                                uint8_t, uint8_t) const;
template int16_t QelZColorProfile::ConvertFrontSignedInternal<_QELZPIXEL48S, int16_t>(_QELZPIXEL48S*, int32_t,
                                                                                      int16_t, uint8_t,
                                                                                      uint8_t) const;
template int16_t QelZColorProfile::ConvertAfterWithoutLimitInternal<_QELZPIXEL48, uint16_t>(
    _QELZPIXEL48*, int32_t, uint16_t, uint8_t, int32_t, int32_t) const;
