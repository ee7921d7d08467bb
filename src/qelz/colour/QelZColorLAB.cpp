#include "qelz/colour/QelZColorLAB.h"

#include <cmath>

#include "qelz/colour/QelZColorCIE.h"
#include "qelz/colour/QelZColorPrimaryMatrices.h"
#include "qelz/runtime/QelZMath.h"

namespace {

// The L*a*b* constants: threshold 0.008856, its cube root, and the slope and offset of the
// linear segment derived from it.
constexpr double kThreshold = 0.008856;
constexpr double kThresholdCbrt = 0.2068930344229638;
constexpr double kSlope = 7.78703703028514;
constexpr double kOffset = 0.13793103448275862;
constexpr double kKappa = 903.296295513077;

double F(double t) { return t > kThreshold ? std::pow(t, 0.3333333333333333) : kSlope * t + kOffset; }
double G(double f) { return f > kThresholdCbrt ? f * f * f : (f - kOffset) / kSlope; }

template <class T>
T Limit(double v, double lo, double hi) {
    const double r = std::floor(v + 0.5);
    return T(r < lo ? lo : r > hi ? hi : r);
}

int32_t Clamp32(int64_t v, int32_t lo, int32_t hi) { return int32_t(v < lo ? lo : v > hi ? hi : v); }

}  // namespace

QelZMatrix3INT32S& QelZMatrix3INT32S::operator=(const QelZMatrix3& src) noexcept {
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 3; ++i) m[3 * k + i] = QelZMath::CnvINT32S(src.At(i, k) * 65536.0);
    return *this;
}

QelZColorLAB::QelZColorLAB()
    : m_WhitexyY{0, 0, 0}, m_WhiteXYZ{0, 0, 0}, m_LUTMax(-1), m_RLUTMax(-1) {
    _QELZVECTOR2 primaries[3];
    _QELZVECTOR2 white;
    QelZColorCIE::GetsRGB(primaries, &white);
    m_WhitexyY.x = white.x;
    m_WhitexyY.y = white.y;
}

QelZColorLAB::QelZColorLAB(const QelZColorLAB& src)
    : QelZObjContents(src),
      m_RGB2XYZ(src.m_RGB2XYZ),
      m_WhitexyY(src.m_WhitexyY),
      m_XYZ2RGB(src.m_XYZ2RGB),
      m_WhiteXYZ(src.m_WhiteXYZ),
      m_LUTMax(src.m_LUTMax),
      m_LUTL(src.m_LUTL),
      m_LUTfX(src.m_LUTfX),
      m_LUTfY(src.m_LUTfY),
      m_LUTfZ(src.m_LUTfZ),
      m_RLUTMax(src.m_RLUTMax),
      m_RLUTfy(src.m_RLUTfy),
      m_RLUTX(src.m_RLUTX),
      m_RLUTY(src.m_RLUTY),
      m_RLUTZ(src.m_RLUTZ),
      m_RGB2XYZINT(src.m_RGB2XYZINT),
      m_XYZ2RGBINT(src.m_XYZ2RGBINT) {
    // A table that could not be copied marks its set as missing, so that the next Set rebuilds
    // the tables instead of reading past them.
    const int32_t n = m_LUTMax + 1;
    if (m_LUTL.GetCount() != n || m_LUTfX.GetCount() != n || m_LUTfY.GetCount() != n ||
        m_LUTfZ.GetCount() != n || m_RLUTfy.GetCount() != m_RLUTMax + 1 ||
        m_RLUTX.GetCount() != m_RLUTMax + 1 || m_RLUTY.GetCount() != m_RLUTMax + 1 ||
        m_RLUTZ.GetCount() != m_RLUTMax + 1) {
        m_LUTMax = -1;
        m_RLUTMax = -1;
    }
}
QelZColorLAB::~QelZColorLAB() = default;

int16_t QelZColorLAB::Set(const _QELZVECTOR2* primaries, int32_t whiteLevel) {
    // A level below 1 would leave the tables empty, and Convert would index them.
    if (whiteLevel < 1) return -1;
    const double w = double(whiteLevel);
    if (std::fabs(m_WhitexyY.z - w) > std::fabs(w * QelZMath::m_allowance) || m_LUTMax < 0) {
        m_WhitexyY.z = w;
        const int16_t st = MakeUpLUT();
        if (st != 0) return st;
    }
    bool changed = false;
    const _QELZVECTOR2 white{m_WhitexyY.x, m_WhitexyY.y};
    const int16_t st = qelz_colour::CalcPrimaryMatrices(primaries, white, &m_RGB2XYZ, &m_XYZ2RGB, &changed);
    if (st != 0 || !changed) return st;
    return MakeUpIntegerMatrix();
}

int16_t QelZColorLAB::Set(const _QELZMATRIX3& matrix, int32_t whiteLevel) {
    _QELZVECTOR2 primaries[3];
    const int16_t st = QelZColorCIE::sRGB2vRGB(primaries, matrix);
    if (st != 0) return st;
    return Set(primaries, whiteLevel);
}

int16_t QelZColorLAB::MakeUpIntegerMatrix() {
    m_RGB2XYZINT = m_RGB2XYZ;
    m_XYZ2RGBINT = m_XYZ2RGB;
    return 0;
}

int16_t QelZColorLAB::MakeUpLUT() {
    const int32_t n = QelZMath::CeilINT32S(8.0 * m_WhitexyY.z);
    if (n < 1) return -1;
    if (!m_LUTL.New(n) || !m_LUTfX.New(n) || !m_LUTfY.New(n) || !m_LUTfZ.New(n)) {
        m_LUTMax = -1;
        return -1;
    }
    m_LUTMax = n - 1;
    QelZColorCIE::xyY2XYZ(&m_WhiteXYZ, m_WhitexyY);
    const double sx = 1.0 / (4.0 * m_WhiteXYZ.x);
    const double sy = 1.0 / (4.0 * m_WhiteXYZ.y);
    const double sz = 1.0 / (4.0 * m_WhiteXYZ.z);
    constexpr double lo = -2147483648.0, hi = 2147483647.0;
    for (int32_t i = 0; i < n; ++i) {
        const double tx = i * sx, ty = i * sy, tz = i * sz;
        m_LUTfX[i] = Limit<int32_t>(F(tx) * 64000.0, lo, hi);
        m_LUTfY[i] = Limit<int32_t>(F(ty) * 64000.0, lo, hi);
        m_LUTfZ[i] = Limit<int32_t>(F(tz) * 64000.0, lo, hi);
        const double l = ty > kThreshold ? (116.0 * std::pow(ty, 0.3333333333333333) - 16.0) * 256.0
                                         : ty * 231243.8516513477;
        m_LUTL[i] = Limit<uint16_t>(l, 0.0, 65535.0);
    }
    return MakeUpRLUT();
}

int16_t QelZColorLAB::MakeUpRLUT() {
    const int32_t n = kRLUTCount;
    if (!m_RLUTfy.New(n) || !m_RLUTX.New(n) || !m_RLUTY.New(n) || !m_RLUTZ.New(n)) {
        m_RLUTMax = -1;
        return -1;
    }
    m_RLUTMax = n - 1;
    QelZColorCIE::xyY2XYZ(&m_WhiteXYZ, m_WhitexyY);
    for (int32_t i = 0; i < n; ++i) {
        m_RLUTX[i] = Limit<uint16_t>(m_WhiteXYZ.x * G(i / 64000.0), 0.0, 65535.0);
        const double l = i * 0.00390625;
        double fy, lum;
        if (l > 7.9995919930638095) {
            fy = (l + 16.0) / 116.0;
            lum = fy * fy * fy;
        } else {
            fy = l * 0.008620689655172407 + kOffset;
            lum = l / kKappa;
        }
        m_RLUTfy[i] = Limit<uint32_t>(fy * 500.0 * 128.0, 0.0, 4294967295.0);
        m_RLUTY[i] = Limit<uint16_t>(m_WhiteXYZ.y * lum, 0.0, 65535.0);
        m_RLUTZ[i] = Limit<uint16_t>(m_WhiteXYZ.z * G(i / 25600.0), 0.0, 65535.0);
    }
    return 0;
}

int32_t QelZColorLAB::LUTIndex(int64_t row) const noexcept {
    const int64_t s = row < INT32_MIN ? INT32_MIN : row > INT32_MAX ? INT32_MAX : row;
    if (s > 2147475454) return m_LUTMax;
    if (s + 8192 < 0) return 0;
    const int64_t i = (s + 8192) >> 14;
    return i > m_LUTMax ? m_LUTMax : int32_t(i);
}

int16_t QelZColorLAB::Convert(const _QELZPIXEL48* src, _QELZPIXEL48LAB* dst, int32_t count) const {
    const int32_t* M = m_RGB2XYZINT.m;
    const uint16_t* lutL = m_LUTL.GetData();
    const int32_t* fX = m_LUTfX.GetData();
    const int32_t* fY = m_LUTfY.GetData();
    const int32_t* fZ = m_LUTfZ.GetData();
    for (int32_t p = 0; p < count; ++p) {
        const int64_t r = src[p].r, g = src[p].g, b = src[p].b;
        const int32_t ix = LUTIndex(r * M[0] + g * M[1] + b * M[2]);
        const int32_t iy = LUTIndex(r * M[3] + g * M[4] + b * M[5]);
        const int32_t iz = LUTIndex(r * M[6] + g * M[7] + b * M[8]);
        _QELZPIXEL48LAB out;
        out.L = lutL[iy];
        out.a = int16_t(Clamp32(int64_t(fX[ix]) - fY[iy], -32768, 32767));
        out.b = int16_t(Clamp32((int64_t(fY[iy]) - fZ[iz]) * 200 / 500, -32768, 32767));
        dst[p] = out;
    }
    return 0;
}

int16_t QelZColorLAB::Rconvert(const _QELZPIXEL48LAB* src, _QELZPIXEL48* dst, int32_t count) const {
    const int32_t* N = m_XYZ2RGBINT.m;
    const int32_t top = m_RLUTMax;
    for (int32_t p = 0; p < count; ++p) {
        const int32_t iL = src[p].L > top ? top : src[p].L;
        const int64_t f = m_RLUTfy[iL];
        const int64_t x = m_RLUTX[Clamp32(f + src[p].a, 0, top)];
        const int64_t z = m_RLUTZ[Clamp32(f * 200 / 500 - src[p].b, 0, top)];
        const int64_t y = m_RLUTY[iL];
        int32_t v[3];
        for (int k = 0; k < 3; ++k)
            v[k] = Clamp32((x * N[3 * k] + y * N[3 * k + 1] + z * N[3 * k + 2] + 32768) >> 16, 0,
                           65535);
        dst[p].r = uint16_t(v[0]);
        dst[p].g = uint16_t(v[1]);
        dst[p].b = uint16_t(v[2]);
    }
    return 0;
}

QelZCacheMan<QelZColorLAB> QelZColorLABServer::m_CacheMan;

int16_t QelZColorLABServer::GetLABConv(QelZObjContainer<QelZColorLAB>* holder,
                                       const _QELZMATRIX3& matrix, int32_t whiteLevel) {
    QelZCacheManKey key;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) key.SetFLT64(matrix.At(r, c));
    key.Append16(uint16_t(uint32_t(whiteLevel) & 0xFFFFu));
    key.Append16(uint16_t(uint32_t(whiteLevel) >> 16));

    QelZObjContainer<QelZColorLAB> local;
    if (m_CacheMan.Get(key, &local, 1, nullptr) != 0) {
        // Start from the most recently used converter: its tables are kept when the level is
        // unchanged. The new one is built outside the cache's lock, held by this thread only.
        m_CacheMan.Get(&local, 0, nullptr, nullptr);
        QelZColorLAB* conv = local.Get() ? new QelZColorLAB(*local.Get()) : new QelZColorLAB;
        local = conv;
        const int16_t st = conv->Set(matrix, whiteLevel);
        if (st != 0) return st;
        m_CacheMan.Set(key, local);
        m_CacheMan.SetCacheMax(8);
    }
    if (holder) *holder = local;
    return 0;
}
