#include "qele/filter/QelEISFilterGaussian.h"

#include <algorithm>
#include <cmath>

#include "qelz/geometry/QelZRect.h"
#include "qelz/runtime/QelZCacheManKey.h"

namespace {

using Format = QelEImageTypeDefine::_PIXEL_FORMAT;

// unfiltered + the cored weighted difference, clipped to 16 bits. The difference is formed in 64
// bits: inverse kernels and amounts above 100 percent leave the 32-bit range. The threshold is
// never below 0 here: a negative one would add its magnitude to every unchanged pixel.
inline uint16_t Final(int64_t filtered, int64_t unfiltered, int64_t weightQ15, int64_t threshold) {
    const int64_t d = (filtered - unfiltered) * weightQ15 / 32768;
    int64_t v;
    if ((d >= 0 && d - threshold < 0) || (d < 0 && d + threshold > 0))
        v = unfiltered;
    else
        v = unfiltered + (d >= 0 ? d - threshold : d + threshold);
    return uint16_t(std::clamp<int64_t>(v, 0, 65535));
}

}  // namespace

QelEISFilterGaussian::QelEISFilterGaussian() : m_Weight(1.0), m_Threshold(0), m_WeightQ15(0) {}

QelEISFilterGaussian::~QelEISFilterGaussian() = default;

int32_t QelEISFilterGaussian::WeightQ15(double weight) noexcept {
    const double v = std::floor(32768.0 * weight + 0.5);
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return int32_t(v);
}

QelEImageTypeDefine::_PIXEL_FORMAT QelEISFilterGaussian::GetPixelFormat() const {
    const Format f = QelEISFilterNxNPML::GetPixelFormat();
    return f == QelEImageTypeDefine::PF_GAUSSIAN ? QelEImageTypeDefine::PF_BGR48 : f == QelEImageTypeDefine::PF_UCS48GAUSSIAN ? QelEImageTypeDefine::PF_UCS48 : QelEImageTypeDefine::PF_NONE;
}

int32_t QelEISFilterGaussian::GetPixelBits() const { return GetPixelFormat() != QelEImageTypeDefine::PF_NONE ? 48 : 0; }

int32_t QelEISFilterGaussian::GetPixelBytes() const { return GetPixelFormat() != QelEImageTypeDefine::PF_NONE ? 6 : 0; }

int16_t QelEISFilterGaussian::SetSrc(QelEImageServer* src) {
    if (src) {
        const Format f = src->GetPixelFormat();
        if (f != QelEImageTypeDefine::PF_GAUSSIAN && f != QelEImageTypeDefine::PF_UCS48GAUSSIAN) return -1;
    }
    return QelEISFilterNxNPML::SetSrc(src);
}

int16_t QelEISFilterGaussian::GetCacheManKey(QelZCacheManKey* key, QelZCacheManKey* rectKey, QelZRect* rect) const {
    const int16_t st = GetCacheManKeyFromSrc(key, rectKey, rect);
    if (st != 0 || !key) return st;
    QelZCacheManKey local;
    local.Append32(uint32_t(kObjectType));
    local.SetFLT64(m_Weight);
    local.Append32(uint32_t(m_Threshold));
    // The weight as the lines use it: weights that the double's key rounds together may differ
    // here.
    local.Append32(uint32_t(WeightQ15(m_Weight)));
    *key += local;
    if (rectKey && (rectKey->m_KeyA.m_nValue || rectKey->m_KeyB.m_nValue) && rect && !rect->IsEmpty())
        *rectKey += local;
    return st;
}

int16_t QelEISFilterGaussian::StartFiltering(int32_t* marginX, int32_t* marginY, int32_t) {
    *marginX = 0;
    *marginY = 0;
    m_WeightQ15 = WeightQ15(m_Weight);
    return 0;
}

int16_t QelEISFilterGaussian::FilteringLine(void* dst, const void* const* src, int32_t width, _QELZPIXEL32*, int32_t,
                                            int32_t, const _LINEINFO&) {
    if (!dst) return 0;
    const int64_t wq = m_WeightQ15, t = std::max<int32_t>(m_Threshold, 0);
    switch (QelEISFilterNxNPML::GetPixelFormat()) {
        case QelEImageTypeDefine::PF_GAUSSIAN: {
            const auto* in = static_cast<const _QELEGAUSSIANPIXEL*>(src[0]);
            auto* out = static_cast<_QELZPIXEL48*>(dst);
            for (int32_t x = 0; x < width; ++x) {
                const _QELEGAUSSIANPIXEL& p = in[x];
                out[x].b = Final(p.fb, p.b, wq, t);
                out[x].g = Final(p.fg, p.g, wq, t);
                out[x].r = Final(p.fr, p.r, wq, t);
            }
            return 0;
        }
        case QelEImageTypeDefine::PF_UCS48GAUSSIAN: {
            const auto* in = static_cast<const _QELEUCS48GAUSSIANPIXEL*>(src[0]);
            auto* out = static_cast<_QELZPIXEL48UCS*>(dst);
            for (int32_t x = 0; x < width; ++x) {
                const _QELEUCS48GAUSSIANPIXEL& p = in[x];
                out[x].L = Final(p.fL, p.L, wq, t);
                out[x].du = p.u;
                out[x].dv = p.v;
            }
            return 0;
        }
        default:
            return -1;
    }
}

int16_t QelEISFilterGaussian::Set(double weight, int32_t threshold) {
    m_Weight = weight;
    m_Threshold = threshold;
    return 0;
}

int16_t QelEISFilterGaussian::SetForPSCompatible(int32_t amount, int32_t threshold) {
    m_Weight = double(amount) / -100.0;
    m_Threshold = threshold;
    return 0;
}
