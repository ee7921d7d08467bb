#include "qele/filter/QelEISFilterGaussianPreprocess.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "qelz/filter/QelZFilterCalc.h"
#include "qelz/geometry/QelZRect.h"
#include "qelz/runtime/QelZCacheManKey.h"

namespace {

using Format = QelEImageTypeDefine::_PIXEL_FORMAT;

int32_t Sat32(int64_t v) {
    return int32_t(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}
uint16_t Clip16(int64_t v) { return uint16_t(std::clamp<int64_t>(v, 0, 65535)); }
inline int64_t Abs64(int64_t v) { return v < 0 ? -v : v; }

// The filtered channels of the RGB sources.
struct From48 {
    using Src = _QELZPIXEL48;
    static int64_t C(const Src& p, int k) { return k == 0 ? p.b : k == 1 ? p.g : p.r; }
    static void Copy(const Src& p, _QELEGAUSSIANPIXEL* o) { o->b = p.b, o->g = p.g, o->r = p.r, o->reserved = 0; }
};
struct From4030 {
    using Src = _QELEGAUSSIANPIXEL;
    static int64_t C(const Src& p, int k) { return k == 0 ? p.fb : k == 1 ? p.fg : p.fr; }
    static void Copy(const Src& p, _QELEGAUSSIANPIXEL* o) { o->b = p.b, o->g = p.g, o->r = p.r, o->reserved = 0; }
};
// The L*u*v* sources: the filtered value L and the u, v of the contrast.
struct From560 {
    using Src = _QELZPIXEL48UCS;
    static int64_t L(const Src& p) { return p.L; }
    static int64_t U(const Src& p) { return p.du; }
    static int64_t V(const Src& p) { return p.dv; }
    static void Copy(const Src& p, _QELEUCS48GAUSSIANPIXEL* o) { o->L = p.L, o->u = p.du, o->v = p.dv; }
};
struct From4031 {
    using Src = _QELEUCS48GAUSSIANPIXEL;
    static int64_t L(const Src& p) { return p.fL; }
    static int64_t U(const Src& p) { return p.u; }
    static int64_t V(const Src& p) { return p.v; }
    static void Copy(const Src& p, _QELEUCS48GAUSSIANPIXEL* o) { o->L = p.L, o->u = p.u, o->v = p.v; }
};

// The neighbour at offset k of pixel x: along the line or across the lines.
template <class Src, bool Vertical>
inline const Src& At(const void* const* src, int32_t x, int32_t k) {
    if (Vertical) return static_cast<const Src*>(src[k])[x];
    return static_cast<const Src*>(src[0])[x + k];
}

struct Kernel {
    const int32_t* coef;
    int32_t n, c, div;
    bool adaptive;
    int64_t a2, r2;  // 2 x threshold, 2 x range
};

// The attenuation of the adaptive walk after a pair of neighbours with contrast d; false when
// the walk stops.
inline bool Attenuate(const Kernel& k, int64_t d, int64_t* f) {
    if (d > k.a2) {
        const int64_t t = k.a2 + k.r2 - d;
        if (t <= 0) return false;
        *f = *f * t / k.r2;
    }
    return true;
}

template <class R, bool Vertical>
void FilterRGB(_QELEGAUSSIANPIXEL* out, const void* const* src, int32_t width, const Kernel& k) {
    using Src = typename R::Src;
    for (int32_t x = 0; x < width; ++x) {
        const Src& p = At<Src, Vertical>(src, x, 0);
        _QELEGAUSSIANPIXEL& o = out[x];
        R::Copy(p, &o);
        int64_t s[3] = {0, 0, 0};
        int64_t w = k.div;
        if (!k.adaptive) {
            for (int32_t i = 0; i < k.n; ++i) {
                const Src& q = At<Src, Vertical>(src, x, i - k.c);
                const int64_t cf = k.coef[i];
                s[0] += cf * R::C(q, 0);
                s[1] += cf * R::C(q, 1);
                s[2] += cf * R::C(q, 2);
            }
        } else {
            const int64_t pc[3] = {R::C(p, 0), R::C(p, 1), R::C(p, 2)};
            w = k.coef[k.c];
            for (int ch = 0; ch < 3; ++ch) s[ch] = w * pc[ch];
            int64_t f = 32768;
            for (int32_t j = 1; j < k.c; ++j) {
                const Src& l = At<Src, Vertical>(src, x, -j);
                const Src& q = At<Src, Vertical>(src, x, j);
                int64_t dl = 0, dq = 0;
                for (int ch = 0; ch < 3; ++ch) {
                    dl = std::max(dl, Abs64(R::C(l, ch) - pc[ch]));
                    dq = std::max(dq, Abs64(R::C(q, ch) - pc[ch]));
                }
                if (!Attenuate(k, dl + dq, &f)) break;
                const int64_t tw = f * k.coef[k.c - j] / 32768;
                if (tw == 0) break;
                w += 2 * tw;
                for (int ch = 0; ch < 3; ++ch) s[ch] += tw * (R::C(l, ch) + R::C(q, ch));
            }
            if (w == 0) w = 1;
        }
        o.fb = Sat32(s[0] / w);
        o.fg = Sat32(s[1] / w);
        o.fr = Sat32(s[2] / w);
    }
}

template <class R, bool Vertical>
void FilterUCS(_QELEUCS48GAUSSIANPIXEL* out, const void* const* src, int32_t width, const Kernel& k) {
    using Src = typename R::Src;
    for (int32_t x = 0; x < width; ++x) {
        const Src& p = At<Src, Vertical>(src, x, 0);
        _QELEUCS48GAUSSIANPIXEL& o = out[x];
        R::Copy(p, &o);
        int64_t s = 0, w = k.div;
        if (!k.adaptive) {
            for (int32_t i = 0; i < k.n; ++i) s += int64_t(k.coef[i]) * R::L(At<Src, Vertical>(src, x, i - k.c));
        } else {
            const int64_t pl = R::L(p), pu = R::U(p), pv = R::V(p);
            w = k.coef[k.c];
            s = w * pl;
            int64_t f = 32768;
            auto contrast = [&](const Src& q) {
                return std::max({Abs64(R::L(q) - pl), Abs64(R::U(q) - pu) / 256, Abs64(R::V(q) - pv) / 256});
            };
            for (int32_t j = 1; j < k.c; ++j) {
                const Src& l = At<Src, Vertical>(src, x, -j);
                const Src& q = At<Src, Vertical>(src, x, j);
                if (!Attenuate(k, contrast(l) + contrast(q), &f)) break;
                const int64_t tw = f * k.coef[k.c - j] / 32768;
                if (tw == 0) break;
                w += 2 * tw;
                s += tw * (R::L(l) + R::L(q));
            }
            if (w == 0) w = 1;
        }
        o.fL = Clip16(s / w);
    }
}

template <bool Vertical>
int16_t RunPass(Format f, void* dst, const void* const* src, int32_t width, const Kernel& k) {
    switch (f) {
        case QelEImageTypeDefine::PF_BGR48:
            FilterRGB<From48, Vertical>(static_cast<_QELEGAUSSIANPIXEL*>(dst), src, width, k);
            return 0;
        case QelEImageTypeDefine::PF_GAUSSIAN:
            FilterRGB<From4030, Vertical>(static_cast<_QELEGAUSSIANPIXEL*>(dst), src, width, k);
            return 0;
        case QelEImageTypeDefine::PF_UCS48:
            FilterUCS<From560, Vertical>(static_cast<_QELEUCS48GAUSSIANPIXEL*>(dst), src, width, k);
            return 0;
        case QelEImageTypeDefine::PF_UCS48GAUSSIAN:
            FilterUCS<From4031, Vertical>(static_cast<_QELEUCS48GAUSSIANPIXEL*>(dst), src, width, k);
            return 0;
        default:
            return -1;
    }
}

bool IsRGBFormat(Format f) { return f == QelEImageTypeDefine::PF_BGR48 || f == QelEImageTypeDefine::PF_GAUSSIAN; }
bool IsUCSFormat(Format f) { return f == QelEImageTypeDefine::PF_UCS48 || f == QelEImageTypeDefine::PF_UCS48GAUSSIAN; }

}  // namespace

QelEISFilterGaussianPreprocess::QelEISFilterGaussianPreprocess()
    : m_AdoptiveThreshold(-1), m_AdoptiveRange(0), m_bVertical(0) {}

QelEISFilterGaussianPreprocess::~QelEISFilterGaussianPreprocess() = default;

QelEImageTypeDefine::_PIXEL_FORMAT QelEISFilterGaussianPreprocess::GetPixelFormat() const {
    const Format f = QelEISFilterNxNPML::GetPixelFormat();
    if (IsRGBFormat(f)) return QelEImageTypeDefine::PF_GAUSSIAN;
    if (IsUCSFormat(f)) return QelEImageTypeDefine::PF_UCS48GAUSSIAN;
    return QelEImageTypeDefine::PF_NONE;
}

int32_t QelEISFilterGaussianPreprocess::GetPixelBits() const { return GetPixelBytes() * 8; }

int32_t QelEISFilterGaussianPreprocess::GetPixelBytes() const {
    const Format f = GetPixelFormat();
    return f == QelEImageTypeDefine::PF_GAUSSIAN ? 20 : f == QelEImageTypeDefine::PF_UCS48GAUSSIAN ? 8 : 0;
}

int16_t QelEISFilterGaussianPreprocess::SetSrc(QelEImageServer* src) {
    if (src) {
        const Format f = src->GetPixelFormat();
        if (!IsRGBFormat(f) && !IsUCSFormat(f)) return -1;
    }
    return QelEISFilterNxNPML::SetSrc(src);
}

int16_t QelEISFilterGaussianPreprocess::GetCacheManKey(QelZCacheManKey* key, QelZCacheManKey* rectKey,
                                                       QelZRect* rect) const {
    const int16_t st = GetCacheManKeyFromSrc(key, rectKey, rect);
    if (st != 0 || !key) return st;
    QelZCacheManKey local;
    local.Append32(uint32_t(kObjectType));
    local.SetFilterObject1D(m_Filter);
    local.Append32(uint32_t(m_AdoptiveThreshold));
    local.Append32(uint32_t(m_AdoptiveRange));
    local.SetBoolean(m_bVertical);
    *key += local;
    if (rectKey && (rectKey->m_KeyA.m_nValue || rectKey->m_KeyB.m_nValue) && rect && !rect->IsEmpty()) {
        *rectKey += local;
        const int64_t n = m_Filter.GetCount();
        auto grow = [](int32_t v, int64_t d) { return Sat32(int64_t(v) + d); };
        if (m_bVertical) {
            rect->top = grow(rect->top, -n);
            rect->bottom = grow(rect->bottom, n);
        } else {
            rect->left = grow(rect->left, -n);
            rect->right = grow(rect->right, n);
        }
    }
    return st;
}

int16_t QelEISFilterGaussianPreprocess::StartFiltering(int32_t* marginX, int32_t* marginY, int32_t) {
    const int32_t n = m_Filter.GetCount();
    *marginX = m_bVertical ? 0 : n;
    *marginY = m_bVertical ? n : 0;
    return 0;
}

int16_t QelEISFilterGaussianPreprocess::FilteringLine(void* dst, const void* const* src, int32_t width, _QELZPIXEL32*,
                                                      int32_t, int32_t, const _LINEINFO&) {
    if (!dst) return 0;
    const Format f = QelEISFilterNxNPML::GetPixelFormat();
    if (!IsRGBFormat(f) && !IsUCSFormat(f)) return -1;
    Kernel k;
    k.coef = m_Filter.GetCoefficients();
    k.n = m_Filter.GetCount();
    k.c = m_Filter.GetCenter();
    k.div = m_Filter.GetDiv();
    if (!k.coef || k.n <= 1 || k.div <= 0 || k.c < 0 || k.c >= k.n) return -1;
    k.adaptive = m_AdoptiveThreshold >= 0 && m_AdoptiveRange > 0;
    k.a2 = 2 * int64_t(m_AdoptiveThreshold);
    k.r2 = 2 * int64_t(m_AdoptiveRange);
    return m_bVertical ? RunPass<true>(f, dst, src, width, k) : RunPass<false>(f, dst, src, width, k);
}

int16_t QelEISFilterGaussianPreprocess::Set(double sigma, uint8_t vertical, int32_t size, double threshold, double base,
                                            uint8_t inverse) {
    if (QelZFilterCalc::CalcGaussian(&m_Filter, sigma, size, threshold, base, 0) != 0 || m_Filter.GetCount() < 2)
        return -1;
    int16_t st = 0;
    if (inverse) {
        QelZFilterObject1D inv;
        st = QelZFilterCalc::CalcInverse(&inv, m_Filter, -1, 0.01);
        if (st == 0) st = m_Filter.Set(inv.GetCoefficients(), inv.GetCount(), inv.GetCenter());
    }
    m_bVertical = vertical;
    return st;
}

int16_t QelEISFilterGaussianPreprocess::SetForPSCompatible(double radius, uint8_t vertical, double threshold) {
    if (QelZFilterCalc::CalcGaussian(&m_Filter, radius, -1, threshold, QelZFilterCalc::kBaseE, 1) != 0 ||
        m_Filter.GetCount() < 2)
        return -1;
    m_bVertical = vertical;
    return 0;
}

int16_t QelEISFilterGaussianPreprocess::SetAdoptive(int32_t threshold, int32_t range) {
    m_AdoptiveThreshold = threshold;
    m_AdoptiveRange = range;
    return 0;
}

int16_t QelEISFilterGaussianPreprocess::GetFilter(QelZFilterObject1D* filter, uint8_t* vertical) const {
    if (!filter) return -1;
    if (filter != &m_Filter) {
        const int32_t n = m_Filter.GetCount();
        if (filter->Set(m_Filter.GetCoefficients(), n, n > 0 ? m_Filter.GetCenter() : -1) != 0) return -1;
    }
    if (vertical) *vertical = m_bVertical;
    return 0;
}

QelEISFilterGaussianPreprocess* QelEISFilterGaussianPreprocess::Cast(QelEImageServer* node) {
    return node && node->GetObjectType() == kObjectType ? static_cast<QelEISFilterGaussianPreprocess*>(node) : nullptr;
}

const QelEISFilterGaussianPreprocess* QelEISFilterGaussianPreprocess::Cast(const QelEImageServer* node) {
    return node && node->GetObjectType() == kObjectType ? static_cast<const QelEISFilterGaussianPreprocess*>(node)
                                                        : nullptr;
}
