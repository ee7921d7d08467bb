#include "qele/demosaic/QelEISDevelopDemosaicHalfBL.h"

#include <algorithm>
#include <cstring>

#include "qele/demosaic/QelEISDevelopDemosaicBL.h"

template class QelEISDevelopDemosaicHalfBaseT<uint16_t, QelEImageTypeDefine::PF_BAYER, _QELZPIXEL48,
                                              QelEImageTypeDefine::PF_BGR48>;

namespace {

template <int C>
void Columns(_QELZPIXEL48* dst, const uint16_t* const* src, int32_t x0, int32_t x1, int32_t factor) {
    const uint16_t* U = src[-1];
    const uint16_t* S = src[0];
    const uint16_t* D = src[1];
    for (int32_t X = x0; X <= x1; ++X) QelEISDevelopDemosaicBL::Bilinear<C>(dst[X], U, S, D, X * factor);
}

}  // namespace

QelEISDevelopDemosaicHalfBL::QelEISDevelopDemosaicHalfBL() { SetPyramid(2); }

void QelEISDevelopDemosaicHalfBL::CalcLine(_QELZPIXEL48* dst, const uint16_t* const* src, int32_t x0, int32_t x1,
                                           _COLORADDRESS colorAddress, int32_t factor) {
    if (x1 < x0 || factor < 1) return;
    // Every factor is even, so every output pixel has the line's own colour code; an odd
    // factor would alternate the code, which the column parity gives.
    if (factor & 1) {
        for (int32_t X = x0; X <= x1; ++X) {
            if (colorAddress < 0 || colorAddress > 3) return;
            const int32_t code = colorAddress ^ ((X * factor) & 1);
            switch (code) {
                case 0: Columns<0>(dst, src, X, X, factor); break;
                case 1: Columns<1>(dst, src, X, X, factor); break;
                case 2: Columns<2>(dst, src, X, X, factor); break;
                default: Columns<3>(dst, src, X, X, factor); break;
            }
        }
        return;
    }
    switch (colorAddress) {
        case 0: Columns<0>(dst, src, x0, x1, factor); break;
        case 1: Columns<1>(dst, src, x0, x1, factor); break;
        case 2: Columns<2>(dst, src, x0, x1, factor); break;
        case 3: Columns<3>(dst, src, x0, x1, factor); break;
        default: break;  // no Bayer code: nothing written
    }
}

int16_t QelEISDevelopDemosaicHalfBL::StartDemosaicHalf(int32_t* marginX, int32_t* marginY, int32_t, int32_t) {
    *marginX = 1;
    *marginY = 1;
    return 0;
}

int16_t QelEISDevelopDemosaicHalfBL::DemosaicLineHalf(_QELZPIXEL48* dst, const uint16_t* const* src,
                                                      int32_t outputWidth, int32_t, _COLORADDRESS colorAddress,
                                                      _QELZPIXEL32*, int32_t, int32_t, const _LINEINFO& info) {
    const int32_t f = GetNowPyramidResolutionFact();
    const bool bayer = colorAddress >= 0 && colorAddress <= 3;
    const bool region = HasValidAccessRegion();
    // Pixels this row does not compute are zero, never what the buffer held before.
    if (outputWidth > 0 && (!bayer || region)) std::memset(static_cast<void*>(dst), 0, size_t(outputWidth) * sizeof(*dst));
    if (!region) {
        CalcLine(dst, src, 0, outputWidth - 1, colorAddress, f);
        return 0;
    }
    const _QELZRECT rect = GetFilteringRect();
    int32_t spans[32];
    const int32_t count = CalcAccessRegionCrossPoint(info.lLine, spans, 32, &rect);
    if (count <= 0) return 0;
    if (outputWidth <= 0) return -1;
    for (int32_t i = 0; i + 1 < count; i += 2) {
        const int64_t start = int64_t(spans[i]) - rect.left;
        const int64_t end = int64_t(spans[i + 1]) - rect.left;
        if (start < 0 || end >= outputWidth) return -1;
        CalcLine(dst, src, int32_t(start), int32_t(end), colorAddress, f);
    }
    return 0;
}

int16_t QelEISDevelopDemosaicHalfBL::GetCacheManKey(QelZCacheManKey* key, QelZCacheManKey* regionKey,
                                                    QelZRect* region) const {
    const int16_t st = GetCacheManKeyFromSrc(key, regionKey, region);
    if (st != 0 || !key) return st;
    const int32_t f = GetNowPyramidResolutionFact();
    QelZCacheManKey local;
    local.Append32(uint32_t(kObjectType));
    local.Append32(uint32_t(f));
    *key += local;
    if (regionKey && (regionKey->m_KeyA.m_nValue || regionKey->m_KeyB.m_nValue) && region && !region->IsEmpty()) {
        *regionKey += local;
        const int64_t d = f > 0 ? f : 1;
        const int64_t l = std::max<int64_t>(int64_t(region->left) - 1, INT32_MIN);
        const int64_t t = std::max<int64_t>(int64_t(region->top) - 1, INT32_MIN);
        const int64_t r = std::min<int64_t>(int64_t(region->right) + 1, INT32_MAX);
        const int64_t b = std::min<int64_t>(int64_t(region->bottom) + 1, INT32_MAX);
        *region = QelZRect(int32_t(l / d), int32_t(t / d), int32_t(r / d), int32_t(b / d));
    }
    return st;
}
