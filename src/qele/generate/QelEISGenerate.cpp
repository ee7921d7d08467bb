#include "qele/generate/QelEISGenerate.h"

#include <cmath>

#include "qelz/colour/QelZColorCIE.h"

QelEISGenerate::QelEISGenerate()
    : m_PixelMaxValue{4095, 4095, 4095, 4095}, m_ReadRect{0, 0, 0, 0}, m_nCurrentLine(0) {}

QelEISGenerate::~QelEISGenerate() = default;

int16_t QelEISGenerate::SetPixelMaxValue(const _QELZPIXEL64* max) {
    m_PixelMaxValue = max ? *max : _QELZPIXEL64{4095, 4095, 4095, 4095};
    return 0;
}

int16_t QelEISGenerate::OpenSequentialRead(const _QELZRECT* rect, QelZProgress*) {
    m_ReadLock.Lock();
    const _QELZRECT r = CalcDefaultRect(rect, 0);
    int16_t st = -1;
    if (r.right > r.left && r.bottom > r.top) st = StartGenerate();
    if (st != 0) {
        m_ReadLock.Unlock();
        return st;
    }
    m_ReadRect = r;
    m_nCurrentLine = r.top;
    return 0;
}

int16_t QelEISGenerate::GetLine(void* line) {
    if (line) {
        const int16_t st = GenerateLine(line, m_ReadRect.left, m_nCurrentLine, m_ReadRect.right - m_ReadRect.left);
        if (st != 0) return st;
    }
    ++m_nCurrentLine;
    return 0;
}

int16_t QelEISGenerate::CloseSequentialRead() {
    const int16_t st = EndGenerate();
    m_ReadLock.Unlock();
    return st;
}

QelEISGenerateXYZ::QelEISGenerateXYZ() {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m_XYZ2Target.At(i, j) = i == j ? 1.0 : 0.0;
    m_White = _QELZVECTOR3{0, 0, 0};
    SetXYZ2TargetMatrix();
}

QelEISGenerateXYZ::~QelEISGenerateXYZ() = default;

int16_t QelEISGenerateXYZ::SetXYZ2TargetMatrix(const _QELZMATRIX3* matrix, const _QELZVECTOR3* white) {
    if (matrix && white) {
        m_XYZ2Target = *matrix;
        m_White = *white;
        return 0;
    }
    _QELZVECTOR2 primaries[3], wp{0, 0};
    int16_t st = QelZColorCIE::GetsRGB(primaries, &wp);
    if (st != 0) return st;
    if (white) {
        m_White = *white;
    } else {
        _QELZVECTOR3 xyz{0, 0, 0};
        if (QelZColorCIE::xyY2XYZ(&xyz, _QELZVECTOR3{wp.x, wp.y, 1.0}) == 0) m_White = xyz;
    }
    if (matrix) {
        m_XYZ2Target = *matrix;
        return 0;
    }
    _QELZMATRIX3 m;
    st = QelZColorCIE::CalcXYZ2vRGBMatrix(&m, primaries, wp, 0);
    if (st == 0) m_XYZ2Target = m;
    return st;
}

_QELZPIXEL48 QelEISGenerateXYZ::XYZ2Pixel(const _QELZVECTOR3& c) const {
    auto component = [&](int j, uint16_t max) -> uint16_t {
        const double t = c.x * m_XYZ2Target.At(0, j) + c.y * m_XYZ2Target.At(1, j) + c.z * m_XYZ2Target.At(2, j);
        const double v = std::floor(t * max + 0.5);
        if (!(v > 0)) return 0;
        return v > 65535 ? 65535 : uint16_t(v);
    };
    _QELZPIXEL48 p;
    p.r = component(0, uint16_t(m_PixelMaxValue.r));
    p.g = component(1, uint16_t(m_PixelMaxValue.g));
    p.b = component(2, uint16_t(m_PixelMaxValue.b));
    return p;
}

QelEISGenerateXYZ* QelEISGenerateXYZ::Cast(QelEImageServer* node) {
    if (!node) return nullptr;
    const _OBJECT_TYPE t = node->GetObjectType();
    if (t != 6020 && t != 6030 && t != 6040) return nullptr;
    return dynamic_cast<QelEISGenerateXYZ*>(node);
}
