#include "qele/colour/QelEISFilterLAB.h"

#include "qele/colour/QelEColourStageCommon.h"

namespace {

using PF = QelEImageTypeDefine;

QelYPerformanceProfiler& MetricsProfiler() {
    static QelYPerformanceProfiler p("QelEISFilterLAB::SetRGBMertics()");
    return p;
}

}  // namespace

QelEISFilterLAB::QelEISFilterLAB()
    : m_PixelMaxValue{0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF},
      m_bPixelMaxValue(0),
      m_PixelMaxValueSrc{0, 0, 0, 0},
      m_bPixelMaxValueSrc(0),
      m_ReadRect{0, 0, 0, 0},
      m_RGBMetrics{},
      m_MetricsMaxValue(0) {}

QelEISFilterLAB::~QelEISFilterLAB() {
    m_LABConv.Release();
    m_LineBuffer.DeleteFunc();
}

QelEImageServer::_PIXEL_FORMAT QelEISFilterLAB::FormatFor(_PIXEL_FORMAT colourSpace) const {
    const _PIXEL_FORMAT src = m_pSrc ? m_pSrc->GetPixelFormat() : 0;
    if (src == PF::PF_BGR48) return colourSpace;
    if (src == colourSpace) return PF::PF_BGR48;
    return 0;
}

QelEImageServer::_PIXEL_FORMAT QelEISFilterLAB::GetPixelFormat() const { return FormatFor(PF::PF_LAB48); }
int32_t QelEISFilterLAB::GetPixelBytes() const { return PixelFormat2PixelBytes(GetPixelFormat()); }
int32_t QelEISFilterLAB::GetPixelBits() const { return 8 * GetPixelBytes(); }
_QELZPIXEL64 QelEISFilterLAB::GetPixelMinValue() const { return _QELZPIXEL64{0, 0, 0, 0}; }

_QELZPIXEL64 QelEISFilterLAB::GetPixelMaxValue() const {
    if (m_bPixelMaxValue || !m_pSrc || m_pSrc->GetPixelFormat() != PF::PF_BGR48) return m_PixelMaxValue;
    const QelZColorLAB* conv = m_LABConv.Get();
    if (!conv) return m_PixelMaxValue;
    return qele_colour::LightnessMax(*conv, GetPixelMaxValueSrc());
}

int16_t QelEISFilterLAB::SetSrc(QelEImageServer* src) {
    if (!src) return 0;
    const _PIXEL_FORMAT f = src->GetPixelFormat();
    if (f != PF::PF_BGR48 && f != PF::PF_LAB48) return -1;
    return QelEImageServerFilter::SetSrc(src);
}

int16_t QelEISFilterLAB::SetPixelMaxValue(const _QELZPIXEL64& max) {
    if (max.b != max.g || max.g != max.r) return -1;
    m_PixelMaxValue = max;
    m_bPixelMaxValue = 1;
    return 0;
}

int16_t QelEISFilterLAB::SetPixelMaxValueSrc(const _QELZPIXEL64* max) {
    if (!max) {
        m_bPixelMaxValueSrc = 0;
        return 0;
    }
    m_PixelMaxValueSrc = *max;
    m_bPixelMaxValueSrc = 1;
    return 0;
}

_QELZPIXEL64 QelEISFilterLAB::GetPixelMaxValueSrc() const {
    return m_bPixelMaxValueSrc ? m_PixelMaxValueSrc : QelEImageServerFilter::GetPixelMaxValue();
}

int32_t QelEISFilterLAB::MetricsWhiteLevel(_PIXEL_FORMAT colourSpace) const {
    const _QELZPIXEL64 m =
        m_pSrc && m_pSrc->GetPixelFormat() == colourSpace ? GetPixelMaxValue() : GetPixelMaxValueSrc();
    uint16_t h = m.b;
    if (m.g > h) h = m.g;
    if (m.r > h) h = m.r;
    return h;
}

int16_t QelEISFilterLAB::SetRGBMetrics(const _QELZMATRIX3& m) {
    if (!m_pSrc) return 0;
    return qele_colour::SetMetrics(m, MetricsWhiteLevel(PF::PF_LAB48), m_RGBMetrics, m_MetricsMaxValue, m_LABConv,
                                   &QelZColorLABServer::GetLABConv, MetricsProfiler());
}

int16_t QelEISFilterLAB::SetBGRMetrics(const _QELZMATRIX3& m) {
    _QELZMATRIX3 r;
    for (int k = 0; k < 9; ++k) r.At(k / 3, k % 3) = m.At((8 - k) / 3, (8 - k) % 3);
    return SetRGBMetrics(r);
}

int16_t QelEISFilterLAB::OpenSequentialRead(const _QELZRECT* rect, QelZProgress* progress) {
    return qele_colour::OpenLineRead(*this, m_pSrc, m_Lock, m_LABConv, PF::PF_LAB48, m_ReadRect, m_LineBuffer, rect,
                                     progress);
}

int16_t QelEISFilterLAB::GetLine(void* dst) {
    if (!dst) return QelEImageServerFilter::GetLine(nullptr);
    const QelZColorLAB* conv = m_LABConv.Get();
    _QELZPIXEL48* buf = m_LineBuffer.GetData();
    if (!conv || !buf) return -1;
    const int16_t st = QelEImageServerFilter::GetLine(buf);
    if (st != 0) return st;
    const int32_t width = m_LineBuffer.GetCount();
    if (m_pSrc->GetPixelFormat() == PF::PF_BGR48)
        return conv->Convert(buf, static_cast<_QELZPIXEL48LAB*>(dst), width);
    return conv->Rconvert(reinterpret_cast<const _QELZPIXEL48LAB*>(buf), static_cast<_QELZPIXEL48*>(dst), width);
}

int16_t QelEISFilterLAB::CloseSequentialRead() { return qele_colour::CloseLineRead(*this, m_Lock, m_LineBuffer); }

void QelEISFilterLAB::AppendMaxValues(QelZCacheManKey& k) const {
    if (m_bPixelMaxValue) {
        k.Append32(m_PixelMaxValue.b);
        k.Append32(m_PixelMaxValue.g);
        k.Append32(m_PixelMaxValue.r);
    }
    if (m_bPixelMaxValueSrc) {
        k.Append32(m_PixelMaxValueSrc.b);
        k.Append32(m_PixelMaxValueSrc.g);
        k.Append32(m_PixelMaxValueSrc.r);
    }
}

int16_t QelEISFilterLAB::GetCacheManKey(QelZCacheManKey* key, QelZCacheManKey* key2, QelZRect* rect) const {
    const int16_t st = GetCacheManKeyFromSrc(key, key2, rect);
    if (st != 0 || !key) return st;
    QelZCacheManKey k;
    k.Append32(uint32_t(GetObjectType()));
    AppendMaxValues(k);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) k.SetFLT64(m_RGBMetrics.At(r, c));
    *key += k;
    if (key2 && (key2->m_KeyA.m_nValue != 0 || key2->m_KeyB.m_nValue != 0) && rect && rect->Width() > 0 &&
        rect->Height() > 0)
        *key2 += k;
    return st;
}
