// Standard illuminants, the sRGB space and the matrices between RGB spaces and XYZ.
#include <cmath>

#include "qelz/colour/QelZColorCIE.h"
#include "qelz/runtime/QelZMath.h"
#include "qelz/runtime/QelZMatrix3.h"

const double QelZColorCIE::m_StandardIlluminantTbl[7][2] = {
    {0.4476, 0.4074},      // A
    {0.3484, 0.3516},      // B
    {0.3101, 0.3163},      // C
    {0.345703, 0.358538},  // D50
    {0.3324, 0.3474},      // D55
    {0.3127, 0.329},       // D65
    {0.299, 0.3149},       // D75
};

const _QELZVECTOR2 QelZColorCIE::m_V3sRGB[3] = {{0.64, 0.33}, {0.3, 0.6}, {0.15, 0.06}};
const _QELZVECTOR2 QelZColorCIE::m_WPsRGB = {0.3127, 0.329};

int16_t QelZColorCIE::GetxyStandardIlluminant(_QELZVECTOR2* xy, _STANDARD_ILLUMINANT which) noexcept {
    if (which < 0 || which > 6) return -1;
    if (xy) *xy = _QELZVECTOR2{m_StandardIlluminantTbl[which][0], m_StandardIlluminantTbl[which][1]};
    return 0;
}

int16_t QelZColorCIE::GetsRGB(_QELZVECTOR2* primaries, _QELZVECTOR2* white) noexcept {
    if (primaries)
        for (int i = 0; i < 3; ++i) primaries[i] = m_V3sRGB[i];
    if (white) *white = m_WPsRGB;
    return 0;
}

int16_t QelZColorCIE::CalcvRGB2XYZMatrix(_QELZMATRIX3* M, const _QELZVECTOR2* primaries,
                                         const _QELZVECTOR2& white, uint8_t normalize) noexcept {
    // P: row i is the xyz chromaticity of primary i.
    QelZMatrix3 P;
    for (int i = 0; i < 3; ++i) {
        P.At(i, 0) = primaries[i].x;
        P.At(i, 1) = primaries[i].y;
        P.At(i, 2) = 1.0 - primaries[i].x - primaries[i].y;
    }
    QelZMatrix3 N;
    const int16_t st = P.Rev(&N);
    if (st != 0) return st;
    const double w[3] = {white.x, white.y, 1.0 - white.x - white.y};
    QelZMatrix3 R;
    for (int i = 0; i < 3; ++i) {
        const double s = 3.0 * (w[0] * N.At(0, i) + w[1] * N.At(1, i) + w[2] * N.At(2, i));
        for (int c = 0; c < 3; ++c) R.At(i, c) = s * P.At(i, c);
    }
    if (normalize) {
        const double Y = R.At(0, 1) + R.At(1, 1) + R.At(2, 1);
        for (int i = 0; i < 3; ++i)
            for (int c = 0; c < 3; ++c) R.At(i, c) /= Y;
    }
    if (M) *M = R;
    return 0;
}

int16_t QelZColorCIE::CalcXYZ2vRGBMatrix(_QELZMATRIX3* M, const _QELZVECTOR2* primaries,
                                         const _QELZVECTOR2& white, uint8_t normalize) noexcept {
    QelZMatrix3 forward;
    const int16_t st = CalcvRGB2XYZMatrix(&forward, primaries, white, normalize);
    if (st != 0) return st;
    return forward.Rev(M);
}

int16_t QelZColorCIE::xyY2XYZ(_QELZVECTOR3* XYZ, const _QELZVECTOR3& xyY) noexcept {
    const double x = xyY.x, y = xyY.y, Y = xyY.z;
    if (std::fabs(y) <= QelZMath::m_allowance) {
        if (std::fabs(Y) > QelZMath::m_allowance) return -1;
        if (XYZ) *XYZ = _QELZVECTOR3{0, 0, 0};
        return 0;
    }
    if (XYZ) *XYZ = _QELZVECTOR3{x * Y / y, Y, (1.0 - x - y) * Y / y};
    return 0;
}
