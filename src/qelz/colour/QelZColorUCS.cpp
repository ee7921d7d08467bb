#include "qelz/colour/QelZColorUCS.h"

#include <cmath>

#include "qelz/colour/QelZColorCIE.h"
#include "qelz/colour/QelZColorPrimaryMatrices.h"
#include "qelz/runtime/QelZMath.h"

namespace {

template <class T>
T Limit(double v, double lo, double hi) {
    const double r = std::floor(v + 0.5);
    return T(r < lo ? lo : r > hi ? hi : r);
}

int64_t Clamp(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : v > hi ? hi : v; }

}  // namespace

QelZColorUCS::QelZColorUCS()
    : m_WhitexyY{0, 0, 0},
      m_WhiteXYZ{0, 0, 0},
      m_WhiteuvY{0, 0, 0},
      m_WhiteuINT(0),
      m_WhitevINT(0),
      m_LUTMax(-1),
      m_RLUTMax(-1) {
    _QELZVECTOR2 primaries[3];
    _QELZVECTOR2 white;
    QelZColorCIE::GetsRGB(primaries, &white);
    m_WhitexyY.x = white.x;
    m_WhitexyY.y = white.y;
}

QelZColorUCS::QelZColorUCS(const QelZColorUCS& src)
    : QelZObjContents(src),
      m_RGB2XYZ(src.m_RGB2XYZ),
      m_WhitexyY(src.m_WhitexyY),
      m_XYZ2RGB(src.m_XYZ2RGB),
      m_WhiteXYZ(src.m_WhiteXYZ),
      m_WhiteuvY(src.m_WhiteuvY),
      m_WhiteuINT(src.m_WhiteuINT),
      m_WhitevINT(src.m_WhitevINT),
      m_LUTMax(src.m_LUTMax),
      m_LUTL(src.m_LUTL),
      m_RLUTMax(src.m_RLUTMax),
      m_RLUTY(src.m_RLUTY),
      m_RGB2XYZINT(src.m_RGB2XYZINT),
      m_HSMatrixINT(src.m_HSMatrixINT),
      m_XYZ2RGBINT(src.m_XYZ2RGBINT) {
    // A table that could not be copied makes the next Set rebuild both.
    if (m_LUTL.GetCount() != m_LUTMax + 1 || m_RLUTY.GetCount() != m_RLUTMax + 1) {
        m_LUTMax = -1;
        m_RLUTMax = -1;
    }
}

QelZColorUCS::~QelZColorUCS() = default;

int16_t QelZColorUCS::Set(const _QELZVECTOR2* primaries, int32_t whiteLevel) {
    if (whiteLevel < 1) return -1;  // empty tables would be read by the conversions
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

int16_t QelZColorUCS::Set(const _QELZMATRIX3& matrix, int32_t whiteLevel) {
    _QELZVECTOR2 primaries[3];
    const int16_t st = QelZColorCIE::sRGB2vRGB(primaries, matrix);
    if (st != 0) return st;
    return Set(primaries, whiteLevel);
}

int16_t QelZColorUCS::MakeUpIntegerMatrix() {
    m_RGB2XYZINT = m_RGB2XYZ;
    m_XYZ2RGBINT = m_XYZ2RGB;
    // Row i (input i): D = X + 15Y + 3Z, 4X and 9Y.
    QelZMatrix3 h;
    for (int i = 0; i < 3; ++i) {
        const double x = m_RGB2XYZ.At(i, 0), y = m_RGB2XYZ.At(i, 1), z = m_RGB2XYZ.At(i, 2);
        h.At(i, 0) = x + 15.0 * y + 3.0 * z;
        h.At(i, 1) = 4.0 * x;
        h.At(i, 2) = 9.0 * y;
    }
    m_HSMatrixINT = h;
    return 0;
}

void QelZColorUCS::MakeUpWhite() {
    QelZColorCIE::xyY2XYZ(&m_WhiteXYZ, m_WhitexyY);
    QelZColorCIE::XYZ2uvY1976(&m_WhiteuvY, m_WhiteXYZ);
    m_WhiteuINT = QelZMath::CnvINT32S(m_WhiteuvY.x * 65536.0);
    m_WhitevINT = QelZMath::CnvINT32S(m_WhiteuvY.y * 65536.0);
}

int16_t QelZColorUCS::MakeUpLUT() {
    const int32_t n = QelZMath::CeilINT32S(8.0 * m_WhitexyY.z);
    if (n < 1 || !m_LUTL.New(n)) {
        m_LUTMax = -1;
        return -1;
    }
    m_LUTMax = n - 1;
    MakeUpWhite();
    const double s = 1.0 / (4.0 * m_WhiteXYZ.y);
    for (int32_t i = 0; i < n; ++i) {
        const double t = i * s;
        const double l = t > 0.008856 ? (116.0 * std::pow(t, 0.3333333333333333) - 16.0) * 256.0
                                      : t * 231243.8516513477;
        m_LUTL[i] = Limit<uint16_t>(l, 0.0, 65535.0);
    }
    return MakeUpRLUT();
}

int16_t QelZColorUCS::MakeUpRLUT() {
    const int32_t n = QelZColorLAB::kRLUTCount;
    if (!m_RLUTY.New(n)) {
        m_RLUTMax = -1;
        return -1;
    }
    m_RLUTMax = n - 1;
    MakeUpWhite();
    for (int32_t i = 0; i < n; ++i) {
        const double l = i * 0.00390625;
        const double lum =
            l > 7.9995919930638095 ? std::pow((l + 16.0) / 116.0, 3.0) : l / 903.296295513077;
        m_RLUTY[i] = Limit<uint16_t>(m_WhiteXYZ.y * lum, 0.0, 65535.0);
    }
    return 0;
}

int16_t QelZColorUCS::ConvertHS(const _QELZPIXEL48* src, _QELZPIXEL48UCS* dst,
                                int32_t count) const {
    const int32_t* H = m_HSMatrixINT.m;
    for (int32_t p = 0; p < count; ++p) {
        const int64_t r = src[p].r, g = src[p].g, b = src[p].b;
        const int64_t d = r * H[0] + g * H[1] + b * H[2];
        const int64_t n1 = r * H[3] + g * H[4] + b * H[5];
        const int64_t n2 = r * H[6] + g * H[7] + b * H[8];
        _QELZPIXEL48UCS out;
        out.L = m_LUTL[int32_t(Clamp((n2 + 73728) / 147456, 0, m_LUTMax))];
        out.du = out.dv = 0;
        if (d > 0) {
            const int64_t w[2] = {m_WhiteuINT, m_WhitevINT};
            const int64_t n[2] = {n1, n2};
            int16_t* o[2] = {&out.du, &out.dv};
            for (int c = 0; c < 2; ++c) {
                int64_t u;
                if (n[c] <= 0) {
                    u = 0;
                } else if (n[c] >= d) {
                    u = 65535;
                } else if (d <= 2147483646) {
                    u = n[c] * 65536 / d;
                } else {
                    u = n[c] / (d / 65536);
                }
                *o[c] = int16_t(Clamp(u - w[c], -32768, 32767));
            }
        }
        dst[p] = out;
    }
    return 0;
}

int16_t QelZColorUCS::ConvertHS_ASM(const _QELZPIXEL48* src, _QELZPIXEL48UCS* dst,
                                    int32_t count) const {
    return ConvertHS(src, dst, count);
}

void QelZColorUCS::ToRGB(int64_t X, int64_t Y, int64_t Z, _QELZPIXEL48* dst) const {
    const int32_t* N = m_XYZ2RGBINT.m;
    int64_t v[3];
    for (int k = 0; k < 3; ++k)
        v[k] = Clamp((X * N[3 * k] + Y * N[3 * k + 1] + Z * N[3 * k + 2] + 32768) >> 16, 0, 65535);
    dst->r = uint16_t(v[0]);
    dst->g = uint16_t(v[1]);
    dst->b = uint16_t(v[2]);
}

int16_t QelZColorUCS::RconvertHS(const _QELZPIXEL48UCS* src, _QELZPIXEL48* dst,
                                 int32_t count) const {
    for (int32_t p = 0; p < count; ++p) {
        const _QELZPIXEL48UCS in = src[p];
        const int64_t u = Clamp(int64_t(in.du) + m_WhiteuINT, 128, 65535);
        const int64_t v = Clamp(int64_t(in.dv) + m_WhitevINT, 1024, 65535);
        const int64_t Y = m_RLUTY[in.L > m_RLUTMax ? m_RLUTMax : in.L];
        if (Y == 0) {
            dst[p] = _QELZPIXEL48{0, 0, 0};
            continue;
        }
        const int64_t X = 9 * Y * u / (4 * v);
        const int64_t Z = Y * (786432 - 20 * v - 3 * u) / (4 * v);
        ToRGB(X, Y, Z, &dst[p]);
    }
    return 0;
}

int16_t QelZColorUCS::Convert(const _QELZPIXEL48* src, _QELZPIXEL48UCS* dst, int32_t count) const {
    const int32_t* M = m_RGB2XYZINT.m;
    for (int32_t p = 0; p < count; ++p) {
        const int64_t r = src[p].r, g = src[p].g, b = src[p].b;
        int64_t s[3];
        for (int k = 0; k < 3; ++k)
            s[k] = Clamp(r * M[3 * k] + g * M[3 * k + 1] + b * M[3 * k + 2], INT32_MIN, INT32_MAX);
        int32_t index;
        if (s[1] > 2147475454) {
            index = m_LUTMax;
        } else {
            index = int32_t(Clamp((s[1] + 8192) >> 14, 0, m_LUTMax));  // floor division
        }
        _QELZPIXEL48UCS out;
        out.L = m_LUTL[index];
        out.du = out.dv = 0;
        const int64_t X = Clamp(s[0], 0, 536870911), Y = Clamp(s[1], 0, 536870911),
                      Z = Clamp(s[2], 0, 536870911);
        const int64_t sum = X + Y + Z;
        if (sum != 0) {
            const int64_t x = X * 65536 / sum, y = Y * 65536 / sum;
            const int64_t e = 12 * y - 2 * x + 196608;
            const int64_t u = 4 * x * 65536 / e, v = 9 * y * 65536 / e;
            out.du = int16_t(Clamp(u - m_WhiteuINT, -32768, 32767));
            out.dv = int16_t(Clamp(v - m_WhitevINT, -32768, 32767));
        }
        dst[p] = out;
    }
    return 0;
}

int16_t QelZColorUCS::Rconvert(const _QELZPIXEL48UCS* src, _QELZPIXEL48* dst, int32_t count) const {
    for (int32_t p = 0; p < count; ++p) {
        const _QELZPIXEL48UCS in = src[p];
        const int64_t u = Clamp(int64_t(in.du) + m_WhiteuINT, 128, 65535);
        const int64_t v = Clamp(int64_t(in.dv) + m_WhitevINT, 1024, 65535);
        const int64_t e = 3 * u - 8 * v + 393216;
        int64_t x = 21845, y = 21845;
        if (e != 0) {
            x = Clamp(9 * u * 65536 / (2 * e), INT32_MIN, INT32_MAX);
            y = Clamp(2 * v * 65536 / e, INT32_MIN, INT32_MAX);
        }
        const int64_t Y = m_RLUTY[in.L > m_RLUTMax ? m_RLUTMax : in.L];
        int64_t X = 0, Yo = 0, Z = 0;
        if (Y != 0 && y != 0) {
            X = x * Y / y;
            Yo = Y;
            Z = (65536 - x - y) * Y / y;
        }
        ToRGB(X, Yo, Z, &dst[p]);
    }
    return 0;
}

QelZCacheMan<QelZColorUCS> QelZColorUCSServer::m_CacheMan;

int16_t QelZColorUCSServer::GetUCSConv(QelZObjContainer<QelZColorUCS>* holder,
                                       const _QELZMATRIX3& matrix, int32_t whiteLevel) {
    QelZCacheManKey key;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) key.SetFLT64(matrix.At(r, c));
    key.Append16(uint16_t(uint32_t(whiteLevel) & 0xFFFFu));
    key.Append16(uint16_t(uint32_t(whiteLevel) >> 16));

    QelZObjContainer<QelZColorUCS> local;
    if (m_CacheMan.Get(key, &local, 1, nullptr) != 0) {
        m_CacheMan.Get(&local, 0, nullptr, nullptr);
        QelZColorUCS* conv = local.Get() ? new QelZColorUCS(*local.Get()) : new QelZColorUCS;
        local = conv;
        const int16_t st = conv->Set(matrix, whiteLevel);
        if (st != 0) return st;
        m_CacheMan.Set(key, local);
        m_CacheMan.SetCacheMax(8);
    }
    if (holder) *holder = local;
    return 0;
}
