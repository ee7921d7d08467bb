#include "qele/node/QelEImageServerDIB.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "qelz/layer/QelZDIB.h"

namespace {

bool IsEmpty(const _QELZRECT& r) { return r.left >= r.right || r.top >= r.bottom; }

}  // namespace

QelEImageServerDIB::QelEImageServerDIB()
    : m_bOwnDIB(0),
      m_pDIB(nullptr),
      m_PixelFormat(-1),
      m_ColorAddress(0),
      m_PixelMinValue{0, 0, 0, 0},
      m_PixelMaxValue{0, 0, 0, 0},
      m_ImageRect{0, 0, 0, 0},
      m_pDIBHeader(nullptr),
      m_ReadRect{0, 0, 0, 0},
      m_ClippedRect{0, 0, 0, 0},
      m_LineAddress(0) {}

QelEImageServerDIB::~QelEImageServerDIB() { ReleaseBitmap(); }

QelEImageServerDIB* QelEImageServerDIB::Cast(QelEImageServer* node) noexcept {
    return QelEImageTypeDefine::CastRange<QelEImageServerDIB>(node, QelEImageTypeDefine::OT_DIB,
                                                              QelEImageTypeDefine::OT_DIB);
}

const QelEImageServerDIB* QelEImageServerDIB::Cast(const QelEImageServer* node) noexcept {
    return QelEImageTypeDefine::CastRange<const QelEImageServerDIB>(node, QelEImageTypeDefine::OT_DIB,
                                                                    QelEImageTypeDefine::OT_DIB);
}

void QelEImageServerDIB::ReleaseBitmap() {
    if (m_bOwnDIB) delete m_pDIB;
    m_pDIB = nullptr;
    m_bOwnDIB = 0;
    if (m_pDIBHeader) QelZDIB::DeleteDIB(m_pDIBHeader);
    m_pDIBHeader = nullptr;
}

void* QelEImageServerDIB::GetPixelPointer() { return m_pDIB ? m_pDIB->GetPixelPointer() : nullptr; }

int16_t QelEImageServerDIB::SetParameter(const _QELZPIXEL64* minValue, const _QELZPIXEL64* maxValue,
                                         const _COLORADDRESS* colorAddress) {
    m_PixelMinValue = minValue ? *minValue : _QELZPIXEL64{0, 0, 0, 0};
    if (maxValue)
        m_PixelMaxValue = *maxValue;
    else if (m_PixelFormat == 24)
        m_PixelMaxValue = _QELZPIXEL64{255, 255, 255, 0};
    else if (m_PixelFormat == 32)
        m_PixelMaxValue = _QELZPIXEL64{255, 255, 255, 255};
    else
        m_PixelMaxValue = _QELZPIXEL64{0, 0, 0, 0};
    m_ColorAddress = colorAddress ? *colorAddress : 0;
    return 0;
}

int16_t QelEImageServerDIB::SetDIB(QelZDIB* bitmap, const _QELZPIXEL64* minValue, const _QELZPIXEL64* maxValue,
                                   const _COLORADDRESS* colorAddress) {
    ReleaseBitmap();
    m_pDIB = new (std::nothrow) QelZDIB();
    if (!m_pDIB) return -1;
    m_bOwnDIB = 1;
    if (!bitmap || !m_pDIB->Create(*bitmap)) {
        m_ImageRect = _QELZRECT{0, 0, 0, 0};
        return -1;
    }
    m_ImageRect = _QELZRECT{0, 0, m_pDIB->GetWidth(), m_pDIB->GetLineCount()};
    const int32_t bits = m_pDIB->GetBitCount();
    if (bits != 24 && bits != 32) {
        m_PixelFormat = 0;
        return kErrBitCount;
    }
    m_PixelFormat = bits;
    return SetParameter(minValue, maxValue, colorAddress);
}

int16_t QelEImageServerDIB::SetDIB(void* pixels, int32_t width, int32_t height, int32_t bitCount,
                                   const _QELZPIXEL64* minValue, const _QELZPIXEL64* maxValue,
                                   const _COLORADDRESS* colorAddress) {
    ReleaseBitmap();
    const int32_t rows = height < 0 ? (height == INT32_MIN ? 0 : -height) : height;
    m_ImageRect = _QELZRECT{0, 0, width, rows};
    if (bitCount != 24 && bitCount != 32) {
        m_PixelFormat = 0;
        return kErrBitCount;
    }
    m_PixelFormat = bitCount;
    const int16_t st = SetParameter(minValue, maxValue, colorAddress);
    if (st != 0) return st;
    if (!pixels) return -1;
    m_pDIB = new (std::nothrow) QelZDIB();
    if (!m_pDIB) return -1;
    m_bOwnDIB = 1;
    m_pDIBHeader = QelZDIB::CreateDIB(width, height, bitCount, QelZDIB::kKindHeader, 0, nullptr, 0);
    if (!m_pDIBHeader || !m_pDIB->Handle(m_pDIBHeader)) {
        ReleaseBitmap();
        return -1;
    }
    m_pDIB->SetPixelPointer(pixels);
    return 0;
}

int16_t QelEImageServerDIB::SetIS(QelEImageServer*, const _QELZRECT*, uint8_t, QelZProgress*, uint8_t,
                                  QelZTiffExifTypeDefine::_ORIENTATION, uint8_t) {
    return -1;
}

int16_t QelEImageServerDIB::OpenSequentialRead(const _QELZRECT* rect, QelZProgress*) {
    m_ReadLock.Lock();
    if (!m_pDIB || !m_pDIB->IsAlive()) {
        m_ReadLock.Unlock();
        return -1;
    }
    m_ReadRect = rect ? *rect : GetImageRect();
    const int32_t width = m_pDIB->GetWidth(), rows = m_pDIB->GetLineCount();
    _QELZRECT c{std::max(m_ReadRect.left, 0), std::max(m_ReadRect.top, 0), std::min(m_ReadRect.right, width),
                std::min(m_ReadRect.bottom, rows)};
    if (IsEmpty(c)) c = _QELZRECT{0, 0, 0, 0};
    m_ClippedRect = c;
    if (!IsEmpty(c) && !m_pDIB->SeqReadInit(c.top, c.bottom)) {
        m_ReadLock.Unlock();
        return -1;
    }
    m_LineAddress = m_ReadRect.top;
    return 0;
}

int16_t QelEImageServerDIB::GetLine(void* buffer) {
    if (!m_pDIB || m_LineAddress >= m_ReadRect.bottom) return -1;
    const _QELZRECT& c = m_ClippedRect;
    if (c.top <= m_LineAddress && m_LineAddress < c.bottom) {
        const int32_t bytes = GetPixelBytes();
        if (buffer && bytes > 0) {
            std::memcpy(static_cast<unsigned char*>(buffer) + (int64_t(c.left) - m_ReadRect.left) * bytes,
                        m_pDIB->m_pSeqAddress + int64_t(c.left) * bytes, size_t(c.right - c.left) * size_t(bytes));
        }
        // The address never leaves the bitmap's rows: it stops at the last row read.
        if (m_LineAddress + 1 < c.bottom) m_pDIB->m_pSeqAddress += m_pDIB->m_lSeqStep;
    }
    ++m_LineAddress;
    return 0;
}

int16_t QelEImageServerDIB::CloseSequentialRead() {
    m_ReadLock.Unlock();
    return 0;
}
