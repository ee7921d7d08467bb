#include "qelz/filter/QelZFilterObject2D.h"

QelZFilterObject2D::~QelZFilterObject2D() = default;

uint8_t QelZFilterObject2D::QelZObjContentsAutomaticFinalize() {
    return QelZObjContents::QelZObjContentsAutomaticFinalize();
}

int16_t QelZFilterObject2D::Set(const int32_t* coefficients, int32_t width, int32_t height, int32_t centreX,
                                int32_t centreY) {
    if (!(centreX < width && centreY < height)) return -1;
    m_nDiv = 0;
    m_nCenterX = 0;
    m_nCenterY = 0;
    m_nWidth = 0;
    m_nHeight = 0;
    if (width < 1 || height < 1) {
        m_Coef.New(0);
        return 0;
    }
    const int64_t count = int64_t(width) * height;
    int32_t* p = count <= INT32_MAX ? m_Coef.New(int32_t(count)) : nullptr;
    if (!p) {
        m_Coef.New(0);
        return -1;
    }
    m_nWidth = width;
    m_nHeight = height;
    m_nCenterX = centreX < 0 ? width / 2 : centreX;
    m_nCenterY = centreY < 0 ? height / 2 : centreY;
    uint32_t sum = 0;
    for (int64_t i = 0; i < count; ++i) {
        p[i] = coefficients ? coefficients[i] : 0;
        sum += uint32_t(p[i]);
    }
    m_nDiv = int32_t(sum);
    return 0;
}

QelZStringEx2 QelZFilterObject2D::FormatString(uint8_t asFractions, uint8_t tabSeparated) const {
    QelZStringEx2 text;
    const int32_t* c = m_Coef.GetData();
    if (!c || m_nWidth <= 0 || m_nHeight <= 0) return text;
    const char sep = tabSeparated ? '\t' : '|';
    text.AppendFormat("Size\t%d\t%d\n", int(m_nWidth), int(m_nHeight));
    text.AppendFormat("nDiv\t%d\n", int(m_nDiv));
    text.AppendFormat("Center\t%d\t%d\n", int(m_nCenterX), int(m_nCenterY));
    text.AppendFormat("   %c", sep);
    for (int32_t x = 0; x < m_nWidth; ++x) text.AppendFormat(" %3d %c", int(x), sep);
    text += "\n";
    for (int32_t y = 0; y < m_nHeight; ++y) {
        text.AppendFormat("%2d %c", int(y), sep);
        for (int32_t x = 0; x < m_nWidth; ++x) {
            const int32_t v = At(x, y);
            if (asFractions)
                text.AppendFormat("%8f%c", m_nDiv ? double(v) / double(m_nDiv) : 0.0, sep);
            else
                text.AppendFormat("%5d%c", int(v), sep);
        }
        text += "\n";
    }
    return text;
}
