#include "qele/node/QelEImageServerFilterF.h"

QelEImageServerFilterF::QelEImageServerFilterF() : m_pFilter(nullptr), m_pFilterParam(nullptr), m_bOpen(0) {}

QelEImageServerFilterF::~QelEImageServerFilterF() = default;

int16_t QelEImageServerFilterF::SetFilter(QelFBase* kernel, void* param) {
    const QelEImageServer* src = GetSrc();
    if (kernel && src) {
        const int32_t bits = src->GetPixelBits();
        if (bits > 0) {
            const int16_t st = kernel->IsSupportedPixelBits(bits);
            if (st != 0) return st;
        }
    }
    m_pFilter = kernel;
    m_pFilterParam = param;
    return 0;
}

int16_t QelEImageServerFilterF::SetSrc(QelEImageServer* src) {
    if (src && m_pFilter) {
        const int16_t st = m_pFilter->IsSupportedPixelBits(src->GetPixelBits());
        if (st != 0) return st;
    }
    return QelEImageServerFilter::SetSrc(src);
}

int16_t QelEImageServerFilterF::GetLineFunc(void* node, void* buffer) {
    if (!node) return -1;
    return static_cast<QelEImageServerFilterF*>(node)->QelEImageServerFilter::GetLine(buffer);
}

int16_t QelEImageServerFilterF::OpenSequentialRead(const _QELZRECT* rect, QelZProgress* progress) {
    m_FilterLock.Lock();
    if (!m_pFilter || m_bOpen) {
        // No kernel; or a nested open of the same node, which one kernel cannot serve.
        m_FilterLock.Unlock();
        return -1;
    }
    const _QELZRECT image = GetImageRect();
    const _QELZRECT r = CalcDefaultRect(rect, 0);
    int16_t st = QelEImageServerFilter::OpenSequentialRead(&r, progress);
    if (st != 0) {
        m_FilterLock.Unlock();
        return st;
    }
    _QelFImageInfo info;
    QelFBase::QelFImageInfoInit(&info);
    // The fields are filled by their meaning: x takes the image's left, y its top.
    info.x = image.left;
    info.y = image.top;
    info.width = int32_t(int64_t(r.right) - r.left);
    info.height = int32_t(int64_t(r.bottom) - r.top);
    info.reservedA = 0;
    info.reservedB = 0;
    info.pixelBits = GetPixelBits();
    info.imageWidth = int32_t(int64_t(image.right) - image.left);
    info.imageHeight = int32_t(int64_t(image.bottom) - image.top);
    st = m_pFilter->Init(nullptr);
    if (st == 0) st = m_pFilter->Open(&info, nullptr, &QelEImageServerFilterF::GetLineFunc, m_pFilterParam);
    if (st == 0) {
        m_bOpen = 1;
        return 0;
    }
    m_pFilter->Close();
    m_pFilter->End();
    QelEImageServerFilter::CloseSequentialRead();
    m_FilterLock.Unlock();
    return st;
}

int16_t QelEImageServerFilterF::GetLine(void* buffer) {
    if (!m_pFilter || !m_bOpen) return -1;
    return m_pFilter->GetLine(this, buffer);
}

int16_t QelEImageServerFilterF::CloseSequentialRead() {
    if (!m_bOpen) return -1;
    const int16_t st = GetSrc() ? QelEImageServerFilter::CloseSequentialRead() : -1;
    if (m_pFilter) {
        m_pFilter->Close();
        m_pFilter->End();
    }
    m_bOpen = 0;
    m_FilterLock.Unlock();
    return st;
}
