#include "qele/colour/QelEISFilterUCS.h"

#include "qele/colour/QelEColourStageCommon.h"

namespace {

using PF = QelEImageTypeDefine;

QelYPerformanceProfiler& MetricsProfiler() {
    static QelYPerformanceProfiler p("QelEISFilterUCS::SetRGBMertics()");
    return p;
}

}  // namespace

QelEISFilterUCS::QelEISFilterUCS() : m_ReadRect{0, 0, 0, 0}, m_RGBMetrics{}, m_MetricsMaxValue(0) {}

QelEISFilterUCS::~QelEISFilterUCS() {
    m_UCSConv.Release();
    m_LineBuffer.DeleteFunc();
}

QelEImageServer::_PIXEL_FORMAT QelEISFilterUCS::GetPixelFormat() const { return FormatFor(PF::PF_UCS48); }
int32_t QelEISFilterUCS::GetPixelBytes() const { return PixelFormat2PixelBytes(GetPixelFormat()); }
int32_t QelEISFilterUCS::GetPixelBits() const { return 8 * GetPixelBytes(); }

_QELZPIXEL64 QelEISFilterUCS::GetPixelMaxValue() const {
    if (m_bPixelMaxValue || !m_pSrc || m_pSrc->GetPixelFormat() != PF::PF_BGR48) return m_PixelMaxValue;
    const QelZColorUCS* conv = m_UCSConv.Get();
    if (!conv) return m_PixelMaxValue;
    return qele_colour::LightnessMax(*conv, GetPixelMaxValueSrc());
}

int16_t QelEISFilterUCS::SetSrc(QelEImageServer* src) {
    if (!src) return 0;
    const _PIXEL_FORMAT f = src->GetPixelFormat();
    if (f != PF::PF_BGR48 && f != PF::PF_UCS48) return -1;
    return QelEImageServerFilter::SetSrc(src);
}

int16_t QelEISFilterUCS::SetRGBMetrics(const _QELZMATRIX3& m) {
    if (!m_pSrc) return 0;
    return qele_colour::SetMetrics(m, MetricsWhiteLevel(PF::PF_UCS48), m_RGBMetrics, m_MetricsMaxValue, m_UCSConv,
                                   &QelZColorUCSServer::GetUCSConv, MetricsProfiler());
}

int16_t QelEISFilterUCS::OpenSequentialRead(const _QELZRECT* rect, QelZProgress* progress) {
    return qele_colour::OpenLineRead(*this, m_pSrc, m_Lock, m_UCSConv, PF::PF_UCS48, m_ReadRect, m_LineBuffer, rect,
                                     progress);
}

int16_t QelEISFilterUCS::GetLine(void* dst) {
    if (!dst) return QelEImageServerFilter::GetLine(nullptr);
    const QelZColorUCS* conv = m_UCSConv.Get();
    _QELZPIXEL48* buf = m_LineBuffer.GetData();
    if (!conv || !buf) return -1;
    const int16_t st = QelEImageServerFilter::GetLine(buf);
    if (st != 0) return st;
    const int32_t width = m_LineBuffer.GetCount();
    if (m_pSrc->GetPixelFormat() == PF::PF_BGR48)
        return conv->ConvertHS_ASM(buf, static_cast<_QELZPIXEL48UCS*>(dst), width);
    return conv->RconvertHS(reinterpret_cast<const _QELZPIXEL48UCS*>(buf), static_cast<_QELZPIXEL48*>(dst), width);
}

int16_t QelEISFilterUCS::CloseSequentialRead() { return qele_colour::CloseLineRead(*this, m_Lock, m_LineBuffer); }

int16_t QelEISFilterUCS::GetCacheManKey(QelZCacheManKey* key, QelZCacheManKey* key2, QelZRect* rect) const {
    const int16_t st = GetCacheManKeyFromSrc(key, key2, rect);
    if (st != 0 || !key) return st;
    QelZCacheManKey k;
    // The Lab stage's part first: the source's key again, this stage's type and the Lab-side
    // (zero) metrics.
    QelEISFilterLAB::GetCacheManKey(&k, nullptr, nullptr);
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
