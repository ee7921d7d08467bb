#include "qelz/colour/QelZColorConvert.h"

#include <new>

#include "qelz/colour/QelZGammaScaleConvert.h"

namespace {

constexpr int16_t kErrNoMemory = -10003;

QelZGammaScaleConvert* Clone(const QelZGammaScaleConvert* p) {
    return p ? new (std::nothrow) QelZGammaScaleConvert(*p) : nullptr;
}

// A converter of the identity mapping of 16-bit values, ready to be set.
QelZGammaScaleConvert* NewIdentity() {
    QelZGammaScaleConvert* p = new (std::nothrow) QelZGammaScaleConvert;
    if (p) p->SetGammaScale(1.0, 0.0, 65535.0, 0.0, 65535.0, 65536);
    return p;
}

uint8_t ToByte(double v) noexcept {
    if (!(v > 0.0)) return 0;  // below 0, or not a number
    if (v > 255.0) return 255;
    return uint8_t(v);
}

}  // namespace

QelZColorConvert::QelZColorConvert() noexcept
    : m_bFront(false),
      m_bFrontCommon(true),
      m_pFront{nullptr, nullptr, nullptr},
      m_bBack(false),
      m_bBackCommon(true),
      m_pBack{nullptr, nullptr, nullptr},
      m_bAlpha(false),
      m_pAlpha(nullptr),
      m_bMatrix(false),
      m_Matrix{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}} {}

QelZColorConvert::QelZColorConvert(const QelZColorConvert& src) : QelZColorConvert() { *this = src; }

QelZColorConvert& QelZColorConvert::operator=(const QelZColorConvert& src) {
    if (this == &src) return *this;
    FreeAll();
    for (int i = 0; i < 3; ++i) {
        m_pFront[i] = Clone(src.m_pFront[i]);
        m_pBack[i] = Clone(src.m_pBack[i]);
    }
    m_pAlpha = Clone(src.m_pAlpha);
    m_bFrontCommon = src.m_bFrontCommon;
    m_bBackCommon = src.m_bBackCommon;
    // A stage whose converters could not be copied is switched off rather than left to read
    // through a null converter.
    auto complete = [](QelZGammaScaleConvert* const* conv, bool common) {
        return conv[0] && (common || (conv[1] && conv[2]));
    };
    m_bFront = src.m_bFront && complete(m_pFront, m_bFrontCommon);
    m_bBack = src.m_bBack && complete(m_pBack, m_bBackCommon);
    m_bAlpha = src.m_bAlpha && m_pAlpha;
    m_bMatrix = src.m_bMatrix;
    m_Matrix = src.m_Matrix;
    return *this;
}

QelZColorConvert::~QelZColorConvert() { FreeAll(); }

void QelZColorConvert::FreeAll() noexcept {
    for (int i = 0; i < 3; ++i) {
        delete m_pFront[i];
        delete m_pBack[i];
        m_pFront[i] = m_pBack[i] = nullptr;
    }
    delete m_pAlpha;
    m_pAlpha = nullptr;
}

QelZColorConvert* QelZColorConvert::Dup() const { return new (std::nothrow) QelZColorConvert(*this); }

int16_t QelZColorConvert::SetFrontGammaScale(double power, double a, double b, double c, double d) {
    if (!m_pFront[0] && !(m_pFront[0] = NewIdentity())) return kErrNoMemory;
    m_bFront = true;
    m_bFrontCommon = true;
    return m_pFront[0]->SetGammaScale(power, a, b, c, d, 65536);
}

int16_t QelZColorConvert::SetScaleA(double a, double b, double c, double d) {
    if (!m_pAlpha && !(m_pAlpha = NewIdentity())) return kErrNoMemory;
    m_bAlpha = true;
    return m_pAlpha->SetGammaScale(1.0, a, b, c, d, 65536);
}

void QelZColorConvert::ApplyStage(double* c, QelZGammaScaleConvert* const* conv, bool common) noexcept {
    // A missing converter (fields filled by hand) passes its channel through.
    for (int i = 0; i < 3; ++i) {
        const QelZGammaScaleConvert* cv = conv[common ? 0 : i];
        if (cv) c[i] = cv->Convert(c[i]);
    }
}

_QELZPIXEL256F QelZColorConvert::ConvertTo256F(const _QELZPIXEL256F& p) const noexcept {
    double c[3] = {p.b, p.g, p.r};
    double a = p.a;
    if (m_bFront) ApplyStage(c, m_pFront, m_bFrontCommon);
    if (m_bMatrix) {
        // Row vector times matrix: output channel j is the sum over i of c_i x M(i, j).
        double o[3];
        for (int j = 0; j < 3; ++j)
            o[j] = c[0] * m_Matrix.At(0, j) + c[1] * m_Matrix.At(1, j) + c[2] * m_Matrix.At(2, j);
        c[0] = o[0];
        c[1] = o[1];
        c[2] = o[2];
    }
    if (m_bBack) ApplyStage(c, m_pBack, m_bBackCommon);
    if (m_bAlpha && m_pAlpha) a = m_pAlpha->Convert(a);
    return _QELZPIXEL256F{c[0], c[1], c[2], a};
}

_QELZPIXEL32 QelZColorConvert::ConvertTo32(const _QELZPIXEL256F& p) const noexcept {
    const _QELZPIXEL256F q = ConvertTo256F(p);
    return _QELZPIXEL32{ToByte(q.b), ToByte(q.g), ToByte(q.r), ToByte(q.a)};
}

int16_t QelZColorConvert::ConvertTo32(_QELZPIXEL32* out, const _QELZPIXEL64* in, int32_t count) const noexcept {
    for (int32_t i = 0; i < count; ++i) out[i] = ConvertTo32(in[i]);
    return 0;
}
