#include "qelz/filter/QelZFilterObject1D.h"

#include <algorithm>

QelZFilterObject1D::~QelZFilterObject1D() = default;

uint8_t QelZFilterObject1D::QelZObjContentsAutomaticFinalize() {
    return QelZObjContents::QelZObjContentsAutomaticFinalize();
}

int16_t QelZFilterObject1D::Set(const int32_t* coefficients, int32_t count, int32_t centre) {
    if (centre >= count) return -1;
    m_nDiv = 0;
    m_nCenter = 0;
    if (count < 1) {
        m_Coef.New(0);
        return 0;
    }
    int32_t* p = m_Coef.New(count);
    if (!p) return -1;
    m_nCenter = centre < 0 ? count / 2 : centre;
    uint32_t sum = 0;
    for (int32_t i = 0; i < count; ++i) {
        p[i] = coefficients ? coefficients[i] : 0;
        sum += uint32_t(p[i]);
    }
    m_nDiv = int32_t(sum);
    return 0;
}

double QelZFilterObject1D::Compare(const QelZFilterObject1D& other) const {
    const int32_t n1 = GetCount(), n2 = other.GetCount();
    const int32_t c1 = n1 > 0 ? m_nCenter : 0, c2 = n2 > 0 ? other.m_nCenter : 0;
    const int64_t from = std::min<int64_t>(n1 > 0 ? -int64_t(c1) : 0, n2 > 0 ? -int64_t(c2) : 0);
    const int64_t to = std::max<int64_t>(int64_t(n1) - 1 - c1, int64_t(n2) - 1 - c2);
    auto value = [](const QelZFilterObject1D& k, int32_t n, int32_t c, int64_t o) -> double {
        const int64_t i = c + o;
        if (i < 0 || i >= n || k.m_nDiv == 0) return 0.0;
        return double(k.m_Coef.GetData()[i]) / double(k.m_nDiv);
    };
    double sum = 0.0;
    for (int64_t o = from; o <= to; ++o) {
        const double d = value(*this, n1, c1, o) - value(other, n2, c2, o);
        sum += d * d;
    }
    return sum;
}

QelZStringEx2 QelZFilterObject1D::FormatString() const {
    QelZStringEx2 text;
    const int32_t n = GetCount();
    if (n <= 0) return text;
    for (int32_t i = 0; i < n; ++i) text.AppendFormat(" %3d |", int(i));
    text += "\n";
    for (int32_t i = 0; i < n; ++i) text.AppendFormat("%5d|", int(m_Coef.GetData()[i]));
    text.AppendFormat("\nnDiv=%d nCenter=%d\n", int(m_nDiv), int(m_nCenter));
    return text;
}
