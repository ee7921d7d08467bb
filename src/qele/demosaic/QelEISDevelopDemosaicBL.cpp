#include "qele/demosaic/QelEISDevelopDemosaicBL.h"

#include <cmath>

namespace {

struct Rows {
    const uint16_t* U;
    const uint16_t* S;
    const uint16_t* D;
};

// Thresholds in the order blue, green, red.
enum { kB = 0, kG = 1, kR = 2 };

// One pixel of colour code C at column x.
template <int C, bool Sat>
inline void Pixel(_QELZPIXEL48* dst, const Rows& r, int32_t x, const uint16_t* lim, const _QELZPIXEL48& color) {
    const uint16_t* U = r.U;
    const uint16_t* S = r.S;
    const uint16_t* D = r.D;
    if (Sat) {
        bool sat;
        if (C == 0 || C == 3) {
            const uint16_t own = C == 0 ? lim[kR] : lim[kB];
            const uint16_t diag = C == 0 ? lim[kB] : lim[kR];
            sat = S[x] >= own || U[x] >= lim[kG] || D[x] >= lim[kG] || S[x - 1] >= lim[kG] || S[x + 1] >= lim[kG] ||
                  U[x - 1] >= diag || U[x + 1] >= diag || D[x - 1] >= diag || D[x + 1] >= diag;
        } else {
            const uint16_t side = C == 1 ? lim[kR] : lim[kB];
            const uint16_t vert = C == 1 ? lim[kB] : lim[kR];
            sat = S[x] >= lim[kG] || S[x - 1] >= side || S[x + 1] >= side || U[x] >= vert || D[x] >= vert;
        }
        if (sat) {
            dst[x] = color;
            return;
        }
    }
    QelEISDevelopDemosaicBL::Bilinear<C>(dst[x], U, S, D, x);
}

template <int C0, int C1, bool Sat>
void Run(_QELZPIXEL48* dst, const Rows& r, int32_t width, const uint16_t* lim, const _QELZPIXEL48& color) {
    int32_t x = 0;
    for (; x + 1 < width; x += 2) {
        Pixel<C0, Sat>(dst, r, x, lim, color);
        Pixel<C1, Sat>(dst, r, x + 1, lim, color);
    }
    if (x < width) Pixel<C0, Sat>(dst, r, x, lim, color);
}

template <bool Sat>
void Line(_QELZPIXEL48* dst, const Rows& r, int32_t width, int32_t address, const uint16_t* lim,
          const _QELZPIXEL48& color) {
    switch (address) {
        case 0: Run<0, 1, Sat>(dst, r, width, lim, color); break;
        case 1: Run<1, 0, Sat>(dst, r, width, lim, color); break;
        case 2: Run<2, 3, Sat>(dst, r, width, lim, color); break;
        case 3: Run<3, 2, Sat>(dst, r, width, lim, color); break;
        default:
            // Four-colour codes and no code are not interpolated: such pixels are written
            // black, so that no pixel of the read is left as the caller's buffer held it.
            for (int32_t x = 0; x < width; ++x) dst[x] = _QELZPIXEL48{0, 0, 0};
            break;
    }
}

}  // namespace

QelEISDevelopDemosaicBL::QelEISDevelopDemosaicBL()
    : m_bSaturateDetect(0), m_SaturateColor{0, 0, 0}, m_SaturateRatio(1.0), m_SaturateLimit{0, 0, 0},
      m_bDetectThisRead(0) {}

int16_t QelEISDevelopDemosaicBL::SetSaturateDetect(const _QELZPIXEL48* color, double ratio) {
    if (color) {
        m_bSaturateDetect = 1;
        m_SaturateColor = *color;
        m_SaturateRatio = ratio;
    } else {
        m_bSaturateDetect = 0;
    }
    return 0;
}

int16_t QelEISDevelopDemosaicBL::StartDemosaic(int32_t* marginX, int32_t* marginY, int32_t) {
    *marginX = 1;
    *marginY = 1;
    m_bDetectThisRead = m_bSaturateDetect;
    if (m_bSaturateDetect) {
        const _QELZPIXEL64 max = GetPixelMaxValue();
        const uint16_t channel[3] = {max.b, max.g, max.r};
        for (int i = 0; i < 3; ++i) {
            // floor(maximum x ratio + 1e-10), within 0 to 65535 (NaN counts as 0).
            const double v = std::floor(double(channel[i]) * m_SaturateRatio + 1e-10);
            m_SaturateLimit[i] = !(v > 0.0) ? 0 : (v > 65535.0 ? 65535 : uint16_t(v));
        }
    }
    return 0;
}

int16_t QelEISDevelopDemosaicBL::DemosaicLine(_QELZPIXEL48* dst, const uint16_t* const* src, int32_t width,
                                              _COLORADDRESS colorAddress, _QELZPIXEL32*, int32_t, int32_t) {
    if (width <= 0) return 0;
    const Rows r{src[-1], src[0], src[1]};
    if (m_bDetectThisRead)
        Line<true>(dst, r, width, colorAddress, m_SaturateLimit, m_SaturateColor);
    else
        Line<false>(dst, r, width, colorAddress, m_SaturateLimit, m_SaturateColor);
    return 0;
}
