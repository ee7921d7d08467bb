#include "qelz/colour/QelZColorNonlinear.h"

#include <new>
#include <vector>

const char* const QelZColorNonlinear::kKeyR = "NonLinearR=";
const char* const QelZColorNonlinear::kKeyG = "NonLinearG=";
const char* const QelZColorNonlinear::kKeyB = "NonLinearB=";

_QELZVECTOR2* QelZColorNonlinear::Normalize(_QELZVECTOR2* dst, const _QELZVECTOR2* src, double xMax,
                                            int32_t count, double scale) {
    if (count <= 0 || !dst || !src) return nullptr;
    int32_t top = 0;
    for (int32_t i = 1; i < count; ++i)
        if (src[i].x > src[top].x) top = i;
    const double xm = src[top].x;
    const double ym = src[top].y;
    // The source may be the destination: the top point is read before anything is written.
    for (int32_t i = 0; i < count; ++i) {
        const _QELZVECTOR2 p = src[i];
        dst[i] = {scale * p.x / xMax, scale * (p.y / ym * xm) / xMax};
    }
    return dst + count;
}

int16_t QelZColorNonlinear::SetPoint(const _QELZVECTOR2* pointsB, int32_t countB,
                                     const _QELZVECTOR2* pointsG, int32_t countG,
                                     const _QELZVECTOR2* pointsR, int32_t countR) {
    if (countB < 1 || countG < 1 || countR < 1 || !pointsB || !pointsG || !pointsR) return -1;
    std::vector<_QELZVECTOR2> b, g, r;
    try {
        b.resize(size_t(countB));
        g.resize(size_t(countG));
        r.resize(size_t(countR));
    } catch (const std::bad_alloc&) {
        return -1;
    }
    const double base = 100.0 / m_dLevel;
    Normalize(b.data(), pointsB, m_dPointxMax, countB, base / m_dGainB / m_dGain);
    Normalize(g.data(), pointsG, m_dPointxMax, countG, base / m_dGain);
    Normalize(r.data(), pointsR, m_dPointxMax, countR, base / m_dGainR / m_dGain);
    int16_t st = m_CnvB.SetPoint(b.data(), countB, 1);
    if (st != 0) return st;
    st = m_CnvG.SetPoint(g.data(), countG, 1);
    if (st != 0) return st;
    return m_CnvR.SetPoint(r.data(), countR, 1);
}

_QELZVECTOR3 QelZColorNonlinear::Convert(const _QELZVECTOR3& v) const {
    const double base = m_dLevel / 100.0 * m_dGain * m_dPointxMax;
    const double sB = base * m_dGainB;
    const double sG = base;
    const double sR = base * m_dGainR;
    _QELZVECTOR3 out;
    out.x = sB * m_CnvB.Convert(v.x / sB, 0);
    out.y = sG * m_CnvG.Convert(v.y / sG, 0);
    out.z = sR * m_CnvR.Convert(v.z / sR, 0);
    return out;
}

namespace {
// this(other(x)); an empty operand contributes nothing.
QelZCnvPolyLine Compose(const QelZCnvPolyLine& outer, const QelZCnvPolyLine& inner) {
    if (outer.GetPointNum() < 2) return inner;
    if (inner.GetPointNum() < 2) return outer;
    return outer * inner;
}
}  // namespace

QelZColorNonlinear QelZColorNonlinear::operator*(const QelZColorNonlinear& other) const {
    QelZColorNonlinear result;
    result.m_dLevel = m_dLevel;
    result.m_dPointxMax = m_dPointxMax;
    result.m_dGainR = m_dGainR;
    result.m_dGainB = m_dGainB;
    result.m_dGain = m_dGain;
    result.m_CnvB = Compose(m_CnvB, other.m_CnvB);
    result.m_CnvG = Compose(m_CnvG, other.m_CnvG);
    result.m_CnvR = Compose(m_CnvR, other.m_CnvR);
    return result;
}

int16_t QelZColorNonlinear::WriteToTextFile(QelZStorage* stream) const {
    int16_t st = m_CnvR.WriteToTextFile(stream, kKeyR);
    if (st != 0) return st;
    st = m_CnvG.WriteToTextFile(stream, kKeyG);
    if (st != 0) return st;
    return m_CnvB.WriteToTextFile(stream, kKeyB);
}

int16_t QelZColorNonlinear::ReadFromTextFile(QelZStorage* stream) {
    int16_t st = m_CnvR.ReadFromTextFile(stream, kKeyR);
    if (st != 0) return st;
    st = m_CnvG.ReadFromTextFile(stream, kKeyG);
    if (st != 0) return st;
    return m_CnvB.ReadFromTextFile(stream, kKeyB);
}
