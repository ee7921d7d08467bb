#include "qele/demosaic/QelEISDevelopDemosaic43A.h"

#include <cstdlib>
#include <cstring>

QelEISDevelopDemosaic43A::_COLORADDRESS QelEISDevelopDemosaic43A::MapColorAddress(_COLORADDRESS source) noexcept {
    if (source >= 4 && source <= 7) return (source - 4) ^ 1;
    if (source >= 8 && source <= 11) return (source - 8) ^ 2;
    return -1;
}

QelEISDevelopDemosaic43A::_COLORADDRESS QelEISDevelopDemosaic43A::GetColorAddress() const {
    const QelEImageServer* src = GetSrc();
    return MapColorAddress(src ? src->GetColorAddress() : -1);
}

int16_t QelEISDevelopDemosaic43A::StartDemosaic(int32_t* marginX, int32_t* marginY, int32_t) {
    const QelEImageServer* src = GetSrc();
    const _COLORADDRESS a = src ? src->GetColorAddress() : -1;
    if (a < 4 || a > 11) return -1;
    m_SourceAddress = a;
    *marginX = 2;
    *marginY = 2;
    return 0;
}

uint16_t QelEISDevelopDemosaic43A::WeightedGreen(int32_t c, int32_t ul, int32_t ur, int32_t dl, int32_t dr,
                                                 int32_t pul, int32_t pur, int32_t pdl, int32_t pdr) noexcept {
    const int32_t g1 = std::abs(ul - dr);
    const int32_t g2 = std::abs(ur - dl);
    const int32_t wul = 512 / (std::abs(pul - c) + g1 + 1) + 1;
    const int32_t wur = 512 / (std::abs(pur - c) + g2 + 1) + 1;
    const int32_t wdl = 512 / (std::abs(pdl - c) + g2 + 1) + 1;
    const int32_t wdr = 512 / (std::abs(pdr - c) + g1 + 1) + 1;
    // Each weight is 1 to 513, so the sum of products stays below 2^31.
    return uint16_t((wul * ul + wur * ur + wdl * dl + wdr * dr) / (wul + wur + wdl + wdr));
}

void QelEISDevelopDemosaic43A::ConvertLine(uint16_t* dst, const uint16_t* const* src, int32_t width,
                                           _COLORADDRESS sourceAddress) noexcept {
    if (width <= 0) return;
    const uint16_t* s = src[0];
    if (dst != s) std::memmove(dst, s, size_t(width) * sizeof(uint16_t));
    // The extra-filter places of the line: code 4 or 8, at the columns whose parity makes the
    // line's code group + 0.
    int32_t first;
    if (sourceAddress == 4 || sourceAddress == 8)
        first = 0;
    else if (sourceAddress == 5 || sourceAddress == 9)
        first = 1;
    else
        return;  // a line without extra-filter places (or no four-colour address): a copy
    const uint16_t* u2 = src[-2];
    const uint16_t* u1 = src[-1];
    const uint16_t* d1 = src[1];
    const uint16_t* d2 = src[2];
    for (int32_t x = first; x < width; x += 2)
        dst[x] = WeightedGreen(s[x], u1[x - 1], u1[x + 1], d1[x - 1], d1[x + 1], u2[x - 2], u2[x + 2], d2[x - 2],
                               d2[x + 2]);
}

int16_t QelEISDevelopDemosaic43A::DemosaicLine(uint16_t* dst, const uint16_t* const* src, int32_t width,
                                               _COLORADDRESS colorAddress, _QELZPIXEL32*, int32_t, int32_t) {
    // The engine gives the line's phase in the reported (Bayer) addresses; the same phase shift
    // applied to the source's address gives the line's four-colour address.
    const _COLORADDRESS reported = MapColorAddress(m_SourceAddress);
    _COLORADDRESS line = -1;
    if (reported >= 0 && colorAddress >= 0 && colorAddress <= 3)
        line = QelEShiftColorAddress(m_SourceAddress, colorAddress ^ reported);
    ConvertLine(dst, src, width, line);
    return 0;
}
