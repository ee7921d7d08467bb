// Standard illuminants, the sRGB space and the matrices between RGB spaces and XYZ.
#include <cmath>

#include "qelz/colour/QelZColorCIE.h"
#include "qelz/colour/QelZColorCIEMath.h"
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
const _QELZVECTOR2 QelZColorCIE::m_V3adobeRGB[3] = {{0.64, 0.33}, {0.21, 0.71}, {0.15, 0.06}};
const _QELZVECTOR2 QelZColorCIE::m_WPadobeRGB = {0.3127, 0.329};
const _QELZVECTOR2 QelZColorCIE::m_V3QELRGB[3] = {{0.71, 0.28}, {0.07, 0.92}, {0.12, 0.02}};
const _QELZVECTOR2 QelZColorCIE::m_WPQELRGB = {0.3127, 0.329};

using qelzcie::IsZero;
using qelzcie::RowMul;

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

int16_t QelZColorCIE::GetadobeRGB(_QELZVECTOR2* primaries, _QELZVECTOR2* white) noexcept {
    if (primaries)
        for (int i = 0; i < 3; ++i) primaries[i] = m_V3adobeRGB[i];
    if (white) *white = m_WPadobeRGB;
    return 0;
}

int16_t QelZColorCIE::GetQELRGB(_QELZVECTOR2* primaries, _QELZVECTOR2* white) noexcept {
    if (primaries)
        for (int i = 0; i < 3; ++i) primaries[i] = m_V3QELRGB[i];
    if (white) *white = m_WPQELRGB;
    return 0;
}

_QELZVECTOR3 QelZColorCIE::GetsRGBLuminanceFactor() noexcept { return {0.2126, 0.7152, 0.0722}; }
_QELZVECTOR3 QelZColorCIE::GetsBGRLuminanceFactor() noexcept { return {0.0722, 0.7152, 0.2126}; }

// ---- Chromaticity coordinates ----

int16_t QelZColorCIE::XYZ2xy(_QELZVECTOR2* xy, const _QELZVECTOR3& XYZ) noexcept {
    const double s = XYZ.x + XYZ.y + XYZ.z;
    *xy = IsZero(s) ? _QELZVECTOR2{1.0 / 3.0, 1.0 / 3.0} : _QELZVECTOR2{XYZ.x / s, XYZ.y / s};
    return 0;
}

int16_t QelZColorCIE::XYZ2xyY(_QELZVECTOR3* xyY, const _QELZVECTOR3& XYZ) noexcept {
    _QELZVECTOR2 xy;
    XYZ2xy(&xy, XYZ);
    *xyY = {xy.x, xy.y, XYZ.y};
    return 0;
}

int16_t QelZColorCIE::xy2uv(_QELZVECTOR2* uv, const _QELZVECTOR2& xy) noexcept {
    const double d = -2.0 * xy.x + 12.0 * xy.y + 3.0;
    if (IsZero(d)) return -1;
    *uv = {4.0 * xy.x / d, 6.0 * xy.y / d};
    return 0;
}

int16_t QelZColorCIE::uv2xy(_QELZVECTOR2* xy, const _QELZVECTOR2& uv) noexcept {
    const double e = uv.x - 4.0 * uv.y + 2.0;
    if (IsZero(e)) return -1;
    *xy = {1.5 * uv.x / e, uv.y / e};
    return 0;
}

int16_t QelZColorCIE::xy2uv1976(_QELZVECTOR2* uv, const _QELZVECTOR2& xy) noexcept {
    const double d = -2.0 * xy.x + 12.0 * xy.y + 3.0;
    if (IsZero(d)) return -1;
    *uv = {4.0 * xy.x / d, 9.0 * xy.y / d};
    return 0;
}

int16_t QelZColorCIE::uv2xy1976(_QELZVECTOR2* xy, const _QELZVECTOR2& uv) noexcept {
    const double e = 3.0 * uv.x - 8.0 * uv.y + 6.0;
    if (IsZero(e)) return -1;
    *xy = {4.5 * uv.x / e, 2.0 * uv.y / e};
    return 0;
}

int16_t QelZColorCIE::XYZ2uvY(_QELZVECTOR3* uvY, const _QELZVECTOR3& XYZ) noexcept {
    _QELZVECTOR2 xy, uv;
    XYZ2xy(&xy, XYZ);
    if (xy2uv(&uv, xy) != 0) return -1;
    *uvY = {uv.x, uv.y, XYZ.y};
    return 0;
}

int16_t QelZColorCIE::XYZ2uvY1976(_QELZVECTOR3* uvY, const _QELZVECTOR3& XYZ) noexcept {
    _QELZVECTOR2 xy, uv;
    XYZ2xy(&xy, XYZ);
    if (xy2uv1976(&uv, xy) != 0) return -1;
    *uvY = {uv.x, uv.y, XYZ.y};
    return 0;
}

int16_t QelZColorCIE::uvY2XYZ(_QELZVECTOR3* XYZ, const _QELZVECTOR3& uvY) noexcept {
    _QELZVECTOR2 xy;
    if (uv2xy(&xy, _QELZVECTOR2{uvY.x, uvY.y}) != 0) return -1;
    return xyY2XYZ(XYZ, _QELZVECTOR3{xy.x, xy.y, uvY.z});
}

int16_t QelZColorCIE::uvY2XYZ1976(_QELZVECTOR3* XYZ, const _QELZVECTOR3& uvY) noexcept {
    _QELZVECTOR2 xy;
    if (uv2xy1976(&xy, _QELZVECTOR2{uvY.x, uvY.y}) != 0) return -1;
    return xyY2XYZ(XYZ, _QELZVECTOR3{xy.x, xy.y, uvY.z});
}

// ---- Lightness, L*a*b* and L*u*v* ----

namespace {
constexpr double kKappa116 = 7.78703703028514;
constexpr double kLightnessOfEpsilon = 7.9995919930638095;
constexpr double kCubeRootEpsilon = 0.2068930344229638;

double LabF(double r) noexcept {
    return r > QelZColorCIE::kLabEpsilon ? std::cbrt(r) : kKappa116 * r + 16.0 / 116.0;
}
double LabFInverse(double f) noexcept { return f > kCubeRootEpsilon ? f * f * f : (f - 16.0 / 116.0) / kKappa116; }
bool HasZeroComponent(const _QELZVECTOR3& w) noexcept { return w.x == 0.0 || w.y == 0.0 || w.z == 0.0; }
}  // namespace

double QelZColorCIE::CalcL(double r) noexcept {
    return r > kLabEpsilon ? 116.0 * std::cbrt(r) - 16.0 : kLabKappa * r;
}

double QelZColorCIE::CalcY_Yn(double L) noexcept {
    if (L > kLightnessOfEpsilon) {
        const double f = (L + 16.0) / 116.0;
        return f * f * f;
    }
    return L / kLabKappa;
}

int16_t QelZColorCIE::XYZ2LAB(_QELZVECTOR3* Lab, const _QELZVECTOR3& XYZ, const _QELZVECTOR3& white) noexcept {
    if (HasZeroComponent(white)) return -1;
    const double fx = LabF(XYZ.x / white.x), fy = LabF(XYZ.y / white.y), fz = LabF(XYZ.z / white.z);
    *Lab = {CalcL(XYZ.y / white.y), 500.0 * (fx - fy), 200.0 * (fy - fz)};
    return 0;
}

int16_t QelZColorCIE::LAB2XYZ(_QELZVECTOR3* XYZ, const _QELZVECTOR3& Lab, const _QELZVECTOR3& white) noexcept {
    double fy, yr;
    if (Lab.x > kLightnessOfEpsilon) {
        fy = (Lab.x + 16.0) / 116.0;
        yr = fy * fy * fy;
    } else {
        fy = Lab.x / 116.0 + 16.0 / 116.0;
        yr = Lab.x / kLabKappa;
    }
    const double fx = fy + Lab.y / 500.0, fz = fy - Lab.z / 200.0;
    *XYZ = {LabFInverse(fx) * white.x, yr * white.y, LabFInverse(fz) * white.z};
    return 0;
}

int16_t QelZColorCIE::XYZ2LUV(_QELZVECTOR3* Luv, const _QELZVECTOR3& XYZ, const _QELZVECTOR3& white) noexcept {
    _QELZVECTOR3 c, w;
    if (XYZ2uvY1976(&c, XYZ) != 0 || XYZ2uvY1976(&w, white) != 0) return -1;
    if (white.y == 0.0) return -1;
    const double L = CalcL(XYZ.y / white.y);
    *Luv = {L, 13.0 * L * (c.x - w.x), 13.0 * L * (c.y - w.y)};
    return 0;
}

int16_t QelZColorCIE::LUV2XYZ(_QELZVECTOR3* XYZ, const _QELZVECTOR3& Luv, const _QELZVECTOR3& white) noexcept {
    if (IsZero(Luv.x) || Luv.x <= 0) {
        *XYZ = {0, 0, 0};
        return 0;
    }
    _QELZVECTOR3 w;
    if (XYZ2uvY1976(&w, white) != 0) return -1;
    const double Y = w.z * CalcY_Yn(Luv.x);
    const double u = Luv.y / (13.0 * Luv.x) + w.x, v = Luv.z / (13.0 * Luv.x) + w.y;
    return uvY2XYZ1976(XYZ, _QELZVECTOR3{u, v, Y});
}

// ---- sRGB transfer ----

double QelZColorCIE::ConvsRGBGamma(double v) noexcept {
    if (v > 0.0034 || std::isnan(v)) return 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
    return 12.92 * v;
}

double QelZColorCIE::RconvsRGBGamma(double v) noexcept {
    if (v > 12.92 * 0.0034 || std::isnan(v)) return std::pow((v + 0.055) / 1.055, 2.4);
    return v / 12.92;
}

_QELZVECTOR3 QelZColorCIE::ConvsRGBGammaV(const _QELZVECTOR3& v) noexcept {
    return {ConvsRGBGamma(v.x), ConvsRGBGamma(v.y), ConvsRGBGamma(v.z)};
}

_QELZVECTOR3 QelZColorCIE::RconvsRGBGammaV(const _QELZVECTOR3& v) noexcept {
    return {RconvsRGBGamma(v.x), RconvsRGBGamma(v.y), RconvsRGBGamma(v.z)};
}

// ---- Polar form about a centre ----

int16_t QelZColorCIE::uv2ch(_QELZVECTOR2* ch, const _QELZVECTOR2& uv, const _QELZVECTOR2& centre) noexcept {
    const double du = uv.x - centre.x, dv = uv.y - centre.y;
    const double c = std::sqrt(du * du + dv * dv);
    double h = 0.0;
    if (c != 0.0) {
        h = std::atan2(dv, du);
        if (h < 0) h += 2.0 * M_PI;
    }
    *ch = {c, h};
    return 0;
}

int16_t QelZColorCIE::ch2uv(_QELZVECTOR2* uv, const _QELZVECTOR2& ch, const _QELZVECTOR2& centre) noexcept {
    *uv = {centre.x + ch.x * std::sin(ch.y), centre.y + ch.x * std::cos(ch.y)};
    return 0;
}

// ---- Channel weights ----

namespace {
// P (rows: xyz of the primaries) and its inverse N.
int16_t PrimaryMatrices(QelZMatrix3* P, QelZMatrix3* N, const _QELZVECTOR2* primaries) noexcept {
    for (int i = 0; i < 3; ++i) {
        P->At(i, 0) = primaries[i].x;
        P->At(i, 1) = primaries[i].y;
        P->At(i, 2) = 1.0 - primaries[i].x - primaries[i].y;
    }
    return P->Rev(N);
}
_QELZVECTOR3 Xyz(const _QELZVECTOR2& xy) noexcept { return {xy.x, xy.y, 1.0 - xy.x - xy.y}; }
}  // namespace

int16_t QelZColorCIE::xy2rgb(_QELZVECTOR3* rgb, const _QELZVECTOR2& xy, const _QELZVECTOR2* primaries,
                             const _QELZVECTOR2& white) noexcept {
    QelZMatrix3 P, N;
    const int16_t st = PrimaryMatrices(&P, &N, primaries);
    if (st != 0) return st;
    const _QELZVECTOR3 q = RowMul(Xyz(xy), N), w = RowMul(Xyz(white), N);
    if (IsZero(w.x) || IsZero(w.y) || IsZero(w.z)) return -1;
    *rgb = {q.x / (3.0 * w.x), q.y / (3.0 * w.y), q.z / (3.0 * w.z)};
    return 0;
}

int16_t QelZColorCIE::rgb2xy(_QELZVECTOR2* xy, const _QELZVECTOR3& rgb, const _QELZVECTOR2* primaries,
                             const _QELZVECTOR2& white) noexcept {
    QelZMatrix3 P, N;
    const int16_t st = PrimaryMatrices(&P, &N, primaries);
    if (st != 0) return st;
    const _QELZVECTOR3 w = RowMul(Xyz(white), N);
    const _QELZVECTOR3 s{w.x * rgb.x, w.y * rgb.y, w.z * rgb.z};
    const _QELZVECTOR3 XYZ = RowMul(s, P);
    const double sum = XYZ.x + XYZ.y + XYZ.z;
    if (IsZero(sum)) return -1;
    *xy = {XYZ.x / sum, XYZ.y / sum};
    return 0;
}

int16_t QelZColorCIE::xy2sRGB(_QELZVECTOR3* rgb, const _QELZVECTOR2& xy) noexcept {
    return xy2rgb(rgb, xy, m_V3sRGB, m_WPsRGB);
}

int16_t QelZColorCIE::xy2adobeRGB(_QELZVECTOR3* rgb, const _QELZVECTOR2& xy) noexcept {
    return xy2rgb(rgb, xy, m_V3adobeRGB, m_WPadobeRGB);
}

int16_t QelZColorCIE::sRGB2xy(_QELZVECTOR2* xy, const _QELZVECTOR3& rgb) noexcept {
    return rgb2xy(xy, rgb, m_V3sRGB, m_WPsRGB);
}

int16_t QelZColorCIE::rgb2vRGB(_QELZVECTOR2* xy3, const _QELZMATRIX3& M, const _QELZVECTOR2* primaries,
                               const _QELZVECTOR2& white) noexcept {
    for (int r = 0; r < 3; ++r) {
        const int16_t st = rgb2xy(&xy3[r], _QELZVECTOR3{M.At(r, 0), M.At(r, 1), M.At(r, 2)}, primaries, white);
        if (st != 0) return st;
    }
    return 0;
}

int16_t QelZColorCIE::sRGB2vRGB(_QELZVECTOR2* xy3, const _QELZMATRIX3& M) noexcept {
    return rgb2vRGB(xy3, M, m_V3sRGB, m_WPsRGB);
}

// ---- Shared matrices ----
// Each variant is a function-local constant built by the first caller; other callers wait for
// the construction to finish, so no reader ever sees a matrix that is not yet filled.

namespace {
QelZMatrix3 SpaceToXYZ(const _QELZVECTOR2* p, const _QELZVECTOR2& w, uint8_t normalize) noexcept {
    QelZMatrix3 m;
    QelZColorCIE::CalcvRGB2XYZMatrix(&m, p, w, normalize);
    return m;
}
QelZMatrix3 XYZToSpace(const _QELZVECTOR2* p, const _QELZVECTOR2& w, uint8_t normalize) noexcept {
    QelZMatrix3 m;
    QelZColorCIE::CalcXYZ2vRGBMatrix(&m, p, w, normalize);
    return m;
}
QelZMatrix3 SpaceToSpace(const _QELZVECTOR2* sp, const _QELZVECTOR2& sw, const _QELZVECTOR2* dp,
                         const _QELZVECTOR2& dw) noexcept {
    QelZMatrix3 m;
    QelZColorCIE::CalcColorMatrix(&m, sp, sw, dp, dw);
    return m;
}

// One pair of constants per distinct Make (every lambda below is its own type).
template <class Make>
_QELZMATRIX3 SharedVariant(uint8_t normalize, Make make) {
    if (normalize) {
        static const QelZMatrix3 m = make(1);
        return m;
    }
    static const QelZMatrix3 m = make(0);
    return m;
}
}  // namespace

_QELZMATRIX3 QelZColorCIE::GetsRGB2XYZ(uint8_t n) {
    return SharedVariant(n, [](uint8_t f) { return SpaceToXYZ(m_V3sRGB, m_WPsRGB, f); });
}
_QELZMATRIX3 QelZColorCIE::GetadobeRGB2XYZ(uint8_t n) {
    return SharedVariant(n, [](uint8_t f) { return SpaceToXYZ(m_V3adobeRGB, m_WPadobeRGB, f); });
}
_QELZMATRIX3 QelZColorCIE::GetQELRGB2XYZ(uint8_t n) {
    return SharedVariant(n, [](uint8_t f) { return SpaceToXYZ(m_V3QELRGB, m_WPQELRGB, f); });
}
_QELZMATRIX3 QelZColorCIE::GetXYZ2sRGB(uint8_t n) {
    return SharedVariant(n, [](uint8_t f) { return XYZToSpace(m_V3sRGB, m_WPsRGB, f); });
}
_QELZMATRIX3 QelZColorCIE::GetXYZ2adobeRGB(uint8_t n) {
    return SharedVariant(n, [](uint8_t f) { return XYZToSpace(m_V3adobeRGB, m_WPadobeRGB, f); });
}
_QELZMATRIX3 QelZColorCIE::GetXYZ2QELRGB(uint8_t n) {
    return SharedVariant(n, [](uint8_t f) { return XYZToSpace(m_V3QELRGB, m_WPQELRGB, f); });
}

int16_t QelZColorCIE::CalcColorMatrix(_QELZMATRIX3* M, const _QELZVECTOR2* srcPrimaries, _QELZVECTOR2 srcWhite,
                                      const _QELZVECTOR2* dstPrimaries, _QELZVECTOR2 dstWhite) noexcept {
    QelZMatrix3 A, B, Bi;
    int16_t st = CalcvRGB2XYZMatrix(&A, srcPrimaries, srcWhite, 0);
    if (st == 0) st = CalcvRGB2XYZMatrix(&B, dstPrimaries, dstWhite, 0);
    if (st == 0) st = B.Rev(&Bi);
    if (st != 0) return st;
    *M = qelzcie::MatMul(A, Bi);
    return 0;
}

_QELZMATRIX3 QelZColorCIE::GetsRGB2QELRGB() {
    static const QelZMatrix3 m = SpaceToSpace(m_V3sRGB, m_WPsRGB, m_V3QELRGB, m_WPQELRGB);
    return m;
}
_QELZMATRIX3 QelZColorCIE::GetQELRGB2sRGB() {
    static const QelZMatrix3 m = SpaceToSpace(m_V3QELRGB, m_WPQELRGB, m_V3sRGB, m_WPsRGB);
    return m;
}
_QELZMATRIX3 QelZColorCIE::GetadobeRGB2QELRGB() {
    static const QelZMatrix3 m = SpaceToSpace(m_V3adobeRGB, m_WPadobeRGB, m_V3QELRGB, m_WPQELRGB);
    return m;
}
_QELZMATRIX3 QelZColorCIE::GetQELRGB2adobeRGB() {
    static const QelZMatrix3 m = SpaceToSpace(m_V3QELRGB, m_WPQELRGB, m_V3adobeRGB, m_WPadobeRGB);
    return m;
}

// ---- sRGB relative to a white ----

_QELZVECTOR3 QelZColorCIE::sRGB2XYZ(const _QELZVECTOR3& rgbIn, const _QELZVECTOR3& white, uint8_t linearise) {
    const _QELZMATRIX3 S = GetsRGB2XYZ(0);
    const _QELZVECTOR3 rgb = linearise ? RconvsRGBGammaV(rgbIn) : rgbIn;
    const _QELZVECTOR3 XYZ = RowMul(rgb, S);
    const _QELZVECTOR3 sum = RowMul(_QELZVECTOR3{1, 1, 1}, S);  // never zero for the fixed space
    return {XYZ.x * white.x / sum.x, XYZ.y * white.y / sum.y, XYZ.z * white.z / sum.z};
}

_QELZVECTOR3 QelZColorCIE::sRGB2XYZPixel(const _QELZPIXEL32& p, const _QELZVECTOR3& white) {
    return sRGB2XYZ(_QELZVECTOR3{p.r / 255.0, p.g / 255.0, p.b / 255.0}, white, 1);
}

_QELZVECTOR3 QelZColorCIE::XYZ2sRGB(const _QELZVECTOR3& XYZ, const _QELZVECTOR3& white, uint8_t encode) {
    const _QELZMATRIX3 T = GetXYZ2sRGB(0);
    const _QELZVECTOR3 c = RowMul(XYZ, T), w = RowMul(white, T);
    _QELZVECTOR3 rgb{w.x != 0 ? c.x / w.x : 0.0, w.y != 0 ? c.y / w.y : 0.0, w.z != 0 ? c.z / w.z : 0.0};
    return encode ? ConvsRGBGammaV(rgb) : rgb;
}

_QELZPIXEL32 QelZColorCIE::XYZ2sRGBPixel(const _QELZVECTOR3& XYZ, const _QELZVECTOR3& white) {
    const _QELZVECTOR3 rgb = XYZ2sRGB(XYZ, white, 1);
    auto byte = [](double v) -> uint8_t {
        const double f = std::floor(255.0 * v + 0.5);
        if (!(f > 0)) return 0;  // NaN too
        return f >= 255 ? 255 : uint8_t(f);
    };
    return _QELZPIXEL32{byte(rgb.z), byte(rgb.y), byte(rgb.x), 255};
}

bool QelZColorCIE::IsInsidesRGB(const _QELZVECTOR3& XYZ) {
    const _QELZVECTOR3 rgb = RowMul(XYZ, GetXYZ2sRGB(0));
    auto ok = [](double v) { return v > 0 || IsZero(v); };
    return ok(rgb.x) && ok(rgb.y) && ok(rgb.z);
}
