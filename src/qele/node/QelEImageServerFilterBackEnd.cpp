#include "qele/node/QelEImageServerFilterBackEnd.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "qelz/colour/QelZColorNonlinear.h"
#include "qelz/colour/QelZColorProfile.h"
#include "qely/QelYPerformanceProfiler.h"

namespace {

bool Empty(const _QELZRECT& r) { return r.right <= r.left || r.bottom <= r.top; }

QelYPerformanceProfiler& Scope(int which) {
    static QelYPerformanceProfiler s2("QelEImageServerFilterBackEnd::GetLine() : 2");
    static QelYPerformanceProfiler s3("QelEImageServerFilterBackEnd::GetLine() : 3");
    static QelYPerformanceProfiler s48("QelEImageServerFilterBackEnd::GetLine() : ConvertAfter(48)");
    static QelYPerformanceProfiler s64("QelEImageServerFilterBackEnd::GetLine() : ConvertAfter(64)");
    return which == 2 ? s2 : which == 3 ? s3 : which == 48 ? s48 : s64;
}

// Limits blue, green and red of count pixels to max (for the conversions without limit).
void LimitTo(_QELZPIXEL48* p, int32_t count, const _QELZPIXEL64& max) {
    for (int32_t i = 0; i < count; ++i) {
        p[i].b = std::min(p[i].b, max.b);
        p[i].g = std::min(p[i].g, max.g);
        p[i].r = std::min(p[i].r, max.r);
    }
}

}  // namespace

QelEImageServerFilterBackEnd::QelEImageServerFilterBackEnd() : m_OverSamplingRate(1), m_bFinalDitherEnable(0) {
    m_PixelFormat = QelEImageTypeDefine::PF_BGRA32;
    m_PixelMaxValue = _QELZPIXEL64{255, 255, 255, 255};
}

QelEImageServerFilterBackEnd::~QelEImageServerFilterBackEnd() = default;

int16_t QelEImageServerFilterBackEnd::SetPixelFormat(_PIXEL_FORMAT format) {
    if (format != QelEImageTypeDefine::PF_BGRA32 && format != QelEImageTypeDefine::PF_BGR48 &&
        format != QelEImageTypeDefine::PF_BGRA64)
        return -1;
    m_PixelFormat = format;
    return 0;
}

int16_t QelEImageServerFilterBackEnd::SetOverSamplingRate(int32_t rate) {
    if (rate != 1 && rate != 16) return -1;
    m_OverSamplingRate = rate;
    return 0;
}

int16_t QelEImageServerFilterBackEnd::SetFinalDitherEnable(uint8_t on) {
    m_bFinalDitherEnable = on ? 1 : 0;
    return 0;
}

int16_t QelEImageServerFilterBackEnd::SetAdditionalConvert(const double& gammaFactor,
                                                           const QelZColorNonlinear* const* curves, int32_t count) {
    if (!m_pProfile) {
        m_pProfile = new (std::nothrow) QelZColorProfile();
        if (!m_pProfile) return -1;
    }
    m_pProfile->SetGamma(m_pProfile->GetGamma() * gammaFactor);
    if (!curves || count <= 0) {
        m_pProfile->ResetAfterNonLinear1();
        return 0;
    }
    // Starting from the last curve, each earlier one is applied before the composite.
    QelZColorNonlinear composite;
    bool any = false;
    for (int32_t i = count - 1; i >= 0; --i) {
        if (!curves[i]) continue;
        composite = any ? composite * *curves[i] : *curves[i];
        any = true;
    }
    if (any)
        m_pProfile->SetAfterNonLinear1(&composite);
    else
        m_pProfile->ResetAfterNonLinear1();
    return 0;
}

void QelEImageServerFilterBackEnd::MixOutputSettings(QelZCacheManKey* key) const {
    QelEImageServerFilterFrontEnd::MixOutputSettings(key);
    key->Append32(uint32_t(m_OverSamplingRate));
    key->SetBoolean(m_bFinalDitherEnable);
}

// ---- Reading ----

int16_t QelEImageServerFilterBackEnd::OpenSequentialRead(const _QELZRECT* rect, QelZProgress* progress) {
    m_BackLock.Lock();
    const _PIXEL_FORMAT srcFormat = m_pSrc ? m_pSrc->GetPixelFormat() : 0;
    if (srcFormat != QelEImageTypeDefine::PF_BGR48 && srcFormat != QelEImageTypeDefine::PF_BGRA64) {
        m_BackLock.Unlock();
        return -1;
    }
    const int16_t st = OpenLineRead(rect, progress, m_BackLock);
    if (st != 0) return st;
    if (!m_pProfile) return 0;
    m_pProfile->SetPointxMax(double(GetPixelMaxValueSrc().b));
    const int32_t pixelMax = m_OverSamplingRate == 16 ? int32_t(GetPixelMaxValue().b) : -1;
    // Any of the three changes the tables: the cache is rebuilt for the new settings.
    if (m_pProfile->m_lOverSamplingRate != m_OverSamplingRate || m_pProfile->m_lPixelMaxValue != pixelMax ||
        m_pProfile->m_bFinalDitherEnable != (m_bFinalDitherEnable != 0))
        m_pProfile->DisposeCache();
    m_pProfile->m_lOverSamplingRate = m_OverSamplingRate;
    m_pProfile->m_lPixelMaxValue = pixelMax;
    m_pProfile->m_bFinalDitherEnable = m_bFinalDitherEnable != 0;
    return 0;
}

int16_t QelEImageServerFilterBackEnd::GetLine(void* buffer) {
    if (Empty(m_OpenRect) || !m_LineBuffer.GetData()) return -1;
    const int32_t y = GetLineAddress();
    const int32_t x0 = m_OpenRect.left;
    const int32_t width = m_OpenRect.right - m_OpenRect.left;
    const _PIXEL_FORMAT srcFormat = m_pSrc ? m_pSrc->GetPixelFormat() : 0;
    const _PIXEL_FORMAT outFormat = GetPixelFormat();
    // The part of the row the source covers: only it is converted.
    const _QELZRECT& rr = GetReadRect();
    const bool covered = !Empty(rr) && rr.top <= y && y < rr.bottom;
    const int32_t skip = covered ? rr.left - x0 : width;
    const int32_t count = covered ? rr.right - rr.left : 0;
    const uint8_t matrix = m_pProfile && m_pProfile->m_bAfterMatrix ? 1 : 0;

    if (!buffer) return QelEImageServerFilter::GetLine(nullptr);

    if (m_pProfile && m_OverSamplingRate == 16 && srcFormat == QelEImageTypeDefine::PF_BGR48 &&
        outFormat == QelEImageTypeDefine::PF_BGR48) {
        int16_t st = QelEImageServerFilter::GetLine(buffer);
        if (st != 0) return st;
        st = m_pProfile->MakeUpConvertCacheInternal(m_pReadProgress);
        if (st != 0) return st;
        _QELZPIXEL48* row = static_cast<_QELZPIXEL48*>(buffer);
        FillOutOfAreaColor(row, QelEImageTypeDefine::PF_BGR48, skip);
        FillOutOfAreaColor(row + skip + count, QelEImageTypeDefine::PF_BGR48, width - skip - count);
        if (count <= 0) return 0;
        QelYPerformanceProfilerSession session(Scope(48));
        return m_pProfile->ConvertAfterInternal(row + skip, count, uint16_t(0), matrix, y, rr.left);
    }

    int16_t st = QelEImageServerFilter::GetLine(m_LineBuffer.GetData());
    if (st != 0) return st;
    // A row outside the source: the line buffer holds nothing of it.
    if (!covered) {
        if (srcFormat == QelEImageTypeDefine::PF_BGRA64 && outFormat == QelEImageTypeDefine::PF_BGR48) return -1;
        return FillOutOfAreaColor(buffer, outFormat, width);
    }
    QelYPerformanceProfilerSession session2(Scope(2));
    const _QELZPIXEL64 outMax = GetPixelMaxValue();
    _QELZPIXEL64 convMax = GetPixelMaxValueSrc();
    if (m_pProfile) {
        QelYPerformanceProfilerSession session3(Scope(3));
        st = m_pProfile->MakeUpConvertCacheInternal(m_pReadProgress);
        if (st != 0) return st;
        if (m_OverSamplingRate == 16) convMax = outMax;
        if (count > 0) {
            if (srcFormat == QelEImageTypeDefine::PF_BGR48) {
                QelYPerformanceProfilerSession session(Scope(48));
                st = m_pProfile->ConvertAfterInternal(reinterpret_cast<_QELZPIXEL48*>(m_LineBuffer.GetData()) + skip,
                                                      count, uint16_t(0), matrix, y, rr.left);
            } else {
                QelYPerformanceProfilerSession session(Scope(64));
                st = m_pProfile->ConvertAfterInternal(reinterpret_cast<_QELZPIXEL64*>(m_LineBuffer.GetData()) + skip,
                                                      count, uint16_t(0), matrix, y, rr.left);
            }
            if (st != 0) return st;
        }
    }
    const void* line = m_LineBuffer.GetData();
    if (srcFormat == QelEImageTypeDefine::PF_BGR48) {
        const _QELZPIXEL48* s = static_cast<const _QELZPIXEL48*>(line);
        switch (outFormat) {
            case QelEImageTypeDefine::PF_BGR48:
                return ConvertPixelFormat(s, static_cast<_QELZPIXEL48*>(buffer), width, convMax, outMax);
            case QelEImageTypeDefine::PF_BGRA64:
                return ConvertPixelFormat(s, static_cast<_QELZPIXEL64*>(buffer), width, convMax, outMax);
            case QelEImageTypeDefine::PF_BGRA32:
                // The conversion without limit needs every value within the conversion maximum
                // (an after part may rise above it, and a source may exceed its stated maximum).
                if (convMax.b < 65535 || convMax.g < 65535 || convMax.r < 65535)
                    LimitTo(reinterpret_cast<_QELZPIXEL48*>(m_LineBuffer.GetData()), width, convMax);
                return ConvertPixelFormatWithoutLimit(s, static_cast<_QELZPIXEL32*>(buffer), width, convMax, outMax,
                                                      &m_LUT48_32);
            default:
                return -1;
        }
    }
    const _QELZPIXEL64* s = static_cast<const _QELZPIXEL64*>(line);
    switch (outFormat) {
        case QelEImageTypeDefine::PF_BGRA64:
            return ConvertPixelFormat(s, static_cast<_QELZPIXEL64*>(buffer), width, convMax, outMax);
        case QelEImageTypeDefine::PF_BGRA32:
            return ConvertPixelFormat(s, static_cast<_QELZPIXEL32*>(buffer), width, convMax, outMax);
        default:
            return -1;
    }
}

int16_t QelEImageServerFilterBackEnd::CloseSequentialRead() {
    // A closed node delivers no rows; the line buffer is kept for the next read.
    m_OpenRect = _QELZRECT{0, 0, 0, 0};
    const int16_t st = m_pSrc ? QelEImageServerFilter::CloseSequentialRead() : int16_t(-1);
    m_BackLock.Unlock();
    return st;
}

_QELZPIXEL64 QelEImageServerFilterBackEnd::GetPixelMaxValueSrcConverted() const {
    if (!m_pProfile) return _QELZPIXEL64{65535, 65535, 65535, 65535};
    const _QELZPIXEL64 src = m_pSrc ? m_pSrc->GetPixelMaxValue() : _QELZPIXEL64{0, 0, 0, 0};
    const double xMax = m_pProfile->GetMaxValue();
    const double scale = m_pProfile->m_lPixelMaxValue >= 1 ? m_pProfile->m_lPixelMaxValue / xMax : 1.0;
    const double s[3] = {double(src.b), double(src.g), double(src.r)};
    const _QELZMATRIX3 a = m_pProfile->GetAfterMatrix();
    _QELZVECTOR3 w;
    w.x = s[0] * a.At(0, 0) + s[1] * a.At(1, 0) + s[2] * a.At(2, 0);
    w.y = s[0] * a.At(0, 1) + s[1] * a.At(1, 1) + s[2] * a.At(2, 1);
    w.z = s[0] * a.At(0, 2) + s[1] * a.At(1, 2) + s[2] * a.At(2, 2);
    const _QELZVECTOR3 v = m_pProfile->ConvertAfterGammaToneNonLinear1(w);
    auto r16 = [scale](double x) -> uint16_t {
        const double r = std::floor(scale * x + 0.5);
        return !(r > 0.0) ? 0 : r >= 65535.0 ? 65535 : uint16_t(r);
    };
    const _QELZPIXEL64 pixel{r16(v.x), r16(v.y), r16(v.z), src.a};
    const _QELZPIXEL64 from = m_pProfile->m_lOverSamplingRate > 1 ? GetPixelMaxValue() : GetPixelMaxValueSrc();
    _QELZPIXEL64 out = pixel;
    if (ConvertPixelFormat(&pixel, &out, 1, from, GetPixelMaxValue()) != 0) out = pixel;
    return out;
}
