#include "qelz/filter/QelZFilterObject1D.h"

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
