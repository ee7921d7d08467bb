#include "qele/node/QelEImageServerFilter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "qele/node/QelEImageInfo.h"
#include "qele/node/QelERegion.h"
#include "qelz/runtime/QelZDebug.h"
#include "qelz/runtime/QelZProgress.h"

namespace {

bool IsEmpty(const _QELZRECT& r) { return r.left >= r.right || r.top >= r.bottom; }

_QELZRECT Intersect(const _QELZRECT& a, const _QELZRECT& b) {
    _QELZRECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                std::min(a.bottom, b.bottom)};
    if (IsEmpty(r)) r = _QELZRECT{0, 0, 0, 0};
    return r;
}

}  // namespace

QelEImageServerFilter::QelEImageServerFilter()
    : m_FilteringRect{0, 0, 0, 0},
      m_ReadRect{0, 0, 0, 0},
      m_LineAddress(0),
      m_AccessRegionInflateX(0),
      m_AccessRegionInflateY(0),
      m_pReadProgress(nullptr),
      m_pSrc(nullptr) {}

QelEImageServerFilter::~QelEImageServerFilter() { m_SrcContainer.Release(); }

QelEImageServerFilter* QelEImageServerFilter::Cast(QelEImageServer* node) noexcept {
    return QelEImageTypeDefine::CastRange<QelEImageServerFilter>(node, 3000, 5999);
}

const QelEImageServerFilter* QelEImageServerFilter::Cast(const QelEImageServer* node) noexcept {
    return QelEImageTypeDefine::CastRange<const QelEImageServerFilter>(node, 3000, 5999);
}

// ---- Description through the source ----

void QelEImageServerFilter::DebugTraceISChain(QelZString* text) const {
    if (m_pSrc) m_pSrc->DebugTraceISChain(text);
    QelEImageServer::DebugTraceISChain(text);
}

_QELZRECT QelEImageServerFilter::GetImageRect() const { return m_pSrc ? m_pSrc->GetImageRect() : _QELZRECT{0, 0, 0, 0}; }
_QELZRECT QelEImageServerFilter::GetImageValidRect() const {
    return m_pSrc ? m_pSrc->GetImageValidRect() : _QELZRECT{0, 0, 0, 0};
}
QelEImageServer::_PIXEL_FORMAT QelEImageServerFilter::GetPixelFormat() const { return m_pSrc ? m_pSrc->GetPixelFormat() : 0; }
int32_t QelEImageServerFilter::GetPixelBits() const { return m_pSrc ? m_pSrc->GetPixelBits() : -1; }
int32_t QelEImageServerFilter::GetPixelBytes() const { return m_pSrc ? m_pSrc->GetPixelBytes() : -1; }
_QELZPIXEL64 QelEImageServerFilter::GetPixelMinValue() const {
    return m_pSrc ? m_pSrc->GetPixelMinValue() : _QELZPIXEL64{0, 0, 0, 0};
}
_QELZPIXEL64 QelEImageServerFilter::GetPixelMaxValue() const {
    return m_pSrc ? m_pSrc->GetPixelMaxValue() : _QELZPIXEL64{0, 0, 0, 0};
}
QelEImageServer::_COLORADDRESS QelEImageServerFilter::GetColorAddress() const {
    return m_pSrc ? m_pSrc->GetColorAddress() : 0;
}
int32_t QelEImageServerFilter::GetCFALayout() const { return m_pSrc ? m_pSrc->GetCFALayout() : 1; }
int32_t QelEImageServerFilter::GetAspectType() const { return m_pSrc ? m_pSrc->GetAspectType() : 0; }
int16_t QelEImageServerFilter::SetImageInfo(const QelEImageInfo*) { return -1; }
QelEImageInfo* QelEImageServerFilter::GetImageInfoPtr() { return m_pSrc ? m_pSrc->GetImageInfoPtr() : nullptr; }
const QelEImageInfo* QelEImageServerFilter::GetImageInfoPtr() const {
    return m_pSrc ? static_cast<const QelEImageServer*>(m_pSrc)->GetImageInfoPtr() : nullptr;
}
bool QelEImageServerFilter::IsOverheadPartialGet() const { return m_pSrc ? m_pSrc->IsOverheadPartialGet() : false; }

// ---- Pull protocol ----

int16_t QelEImageServerFilter::OpenSequentialRead(const _QELZRECT* rect, QelZProgress* progress) {
    if (!m_pSrc) return -1;
    m_ReadLock.Lock();
    m_pReadProgress = progress;
    SetAccessRegionToSrc(m_AccessRegionInflateX, m_AccessRegionInflateY);
    m_FilteringRect = CalcDefaultRect(rect, 0);
    m_ReadRect = Intersect(m_FilteringRect, m_pSrc->GetImageRect());
    if (m_pSrc->HasValidAccessRegion()) {
        const QelZRect around = m_pSrc->GetAccessRegion().GetPolygon().GetIncludeRect();
        m_ReadRect = Intersect(m_ReadRect, around);
    }
    if (!IsEmpty(m_ReadRect)) {
        const int16_t st = m_pSrc->OpenSequentialRead(&m_ReadRect, progress);
        if (st != 0) {
            m_pReadProgress = nullptr;
            m_ReadRect = _QELZRECT{0, 0, 0, 0};
            m_ReadLock.Unlock();
            return st;
        }
    }
    m_LineAddress = m_FilteringRect.top;
    return 0;
}

int16_t QelEImageServerFilter::GetLine(void* buffer) {
    if (!m_pSrc) return -1;
    if (m_ReadRect.top <= m_LineAddress && m_LineAddress < m_ReadRect.bottom) {
        void* at = nullptr;
        if (buffer)
            at = static_cast<unsigned char*>(buffer) +
                 (int64_t(m_ReadRect.left) - m_FilteringRect.left) * int64_t(m_pSrc->GetPixelBytes());
        const int16_t st = m_pSrc->GetLine(at);
        if (st != 0) return st;
    }
    ++m_LineAddress;
    return 0;
}

int16_t QelEImageServerFilter::CloseSequentialRead() {
    if (!m_pSrc) return -1;
    const int16_t st = IsEmpty(m_ReadRect) ? 0 : m_pSrc->CloseSequentialRead();
    m_pReadProgress = nullptr;
    m_ReadLock.Unlock();
    return st;
}

bool QelEImageServerFilter::IsProgressCancel() const { return m_pReadProgress && m_pReadProgress->IsCancel(); }

// ---- Access region ----

int16_t QelEImageServerFilter::SetAccessRegion(const QelERegion* region) {
    QelZStBlock<QelZBlockSemaphore> lock(&m_ReadLock);
    return QelEImageServer::SetAccessRegion(region);
}

int16_t QelEImageServerFilter::SetAccessRegionInflate(int32_t x, int32_t y) {
    m_AccessRegionInflateX = x > 0 ? x : 0;
    m_AccessRegionInflateY = y > 0 ? y : 0;
    return 0;
}

int16_t QelEImageServerFilter::SetAccessRegionToSrc(int32_t dx, int32_t dy) {
    if (!m_pSrc) return -1;
    if (HasValidAccessRegion()) {
        QelERegion grown = GetAccessRegion();
        if (grown.Inflate(&grown, double(dx), double(dy)) == 0) return m_pSrc->SetAccessRegion(&grown);
    }
    return m_pSrc->SetAccessRegion(nullptr);
}

// ---- Source ----

int16_t QelEImageServerFilter::SetSrc(QelEImageServer* src) {
    m_pSrc = src;
    return 0;
}

int16_t QelEImageServerFilter::SetSrcISContainer(QelZObjContainer<QelEImageServer> holder) {
    const int16_t st = SetSrc(holder.Get());
    if (st == 0) m_SrcContainer = holder;
    return st;
}

int16_t QelEImageServerFilter::GetSrcISContainer(QelZObjContainer<QelEImageServer>* out) {
    if (!out || m_SrcContainer.IsEmpty()) return -1;
    *out = m_SrcContainer;
    return 0;
}

// ---- Geometry through the chain ----

QelZMapping2 QelEImageServerFilter::GetMappingToOrgResolution() const {
    if (m_bMappingToOrgResolution || !m_pSrc) return QelEImageServer::GetMappingToOrgResolution();
    return m_pSrc->GetMappingToOrgResolution();
}

int16_t QelEImageServerFilter::ConvertSrc2Dst(_QELZVECTOR2* out, const _QELZVECTOR2& in, uint8_t wholeChain) const {
    _QELZVECTOR2 t = in;
    if (wholeChain) {
        if (!m_pSrc) return -1;
        const int16_t st = m_pSrc->ConvertSrc2Dst(&t, in, wholeChain);
        if (st != 0) return st;
    }
    if (out) *out = CnvSrc2Dst(t);
    return 0;
}

int16_t QelEImageServerFilter::ConvertDst2Src(_QELZVECTOR2* out, const _QELZVECTOR2& in, uint8_t wholeChain) const {
    const _QELZVECTOR2 t = CnvDst2Src(in);
    if (wholeChain) {
        if (!m_pSrc) return -1;
        return m_pSrc->ConvertDst2Src(out, t, wholeChain);
    }
    if (out) *out = t;
    return 0;
}

// ---- Cache key ----

int16_t QelEImageServerFilter::GetCacheManKey(QelZCacheManKey* key, QelZCacheManKey* rectKey, QelZRect* rect) const {
    QelEImageServer::GetCacheManKey(key, rectKey, rect);
    if (m_pSrc) m_pSrc->GetCacheManKey(key, rectKey, rect);
    return -1;
}

int16_t QelEImageServerFilter::GetCacheManKeyFromSrc(QelZCacheManKey* key, QelZCacheManKey* rectKey,
                                                     QelZRect* rect) const {
    if (!m_pSrc) return -1;
    return m_pSrc->GetCacheManKey(key, rectKey, rect);
}

// ---- Pixel trace ----

namespace {

uint16_t U16(const unsigned char* p, int32_t at) {
    uint16_t v;
    std::memcpy(&v, p + at, 2);
    return v;
}
int16_t S16(const unsigned char* p, int32_t at) {
    int16_t v;
    std::memcpy(&v, p + at, 2);
    return v;
}

const char* ColourName(int32_t address, int32_t x, int32_t y) {
    const int32_t p = ((y & 1) << 1) | (x & 1);
    int32_t index;
    if (address < 0 || address >= 12)
        return "UNKNOWN";
    else if (address < 4)
        index = address ^ p;
    else if (address < 8)
        index = ((address - 4) ^ p) + 4;
    else
        index = ((address - 8) ^ p) + 8;
    static const char* const kNames[4] = {"R", "GinR", "GinB", "B"};
    return index < 4 ? kNames[index] : "UNKNOWN";
}

}  // namespace

void QelEImageServerFilter::DebugTracePixel(const void* line, int32_t x, int32_t y, uint8_t fromSrc) {
    const QelEImageServer* node = fromSrc ? m_pSrc : this;
    if (!node || !line || y != m_LineAddress) return;
    const int64_t i = int64_t(x) - m_FilteringRect.left;
    if (i < 0 || i >= int64_t(m_FilteringRect.right) - m_FilteringRect.left) return;
    const char* name = node->GetClassNameString();
    QelZDebug::TraceR("ClassName=%s Pos=(%d,%d) ", name ? name : "(null)", int(x), int(y));
    const _PIXEL_FORMAT format = node->GetPixelFormat();
    const int32_t size = PixelFormat2PixelBytes(format) > 0 ? PixelFormat2PixelBytes(format)
                                                             : QelEImageTypeDefine::PixelBytesOfLayout(format);
    const unsigned char* p = static_cast<const unsigned char*>(line) + i * size;
    const char* colour = ColourName(node->GetColorAddress(), x, y);
    switch (format) {
        case 17: QelZDebug::TraceR("PF_BAYER=%d (%s)\n", U16(p, 0), colour); break;
        case 47:
            QelZDebug::TraceR("QELEPIXEL_BAYER_SR=%d,%d,%d (%sRF)\n", U16(p, 0), U16(p, 2), U16(p, 4), colour);
            break;
        case 32: QelZDebug::TraceR("QELZPIXEL32=%d,%d,%d,%d (BGRA)\n", p[0], p[1], p[2], p[3]); break;
        case 48: QelZDebug::TraceR("QELZPIXEL48=%d,%d,%d (BGR)\n", U16(p, 0), U16(p, 2), U16(p, 4)); break;
        case 560: QelZDebug::TraceR("QELZPIXEL48UCS=%d,%d,%d (L#u#v#)\n", U16(p, 0), S16(p, 2), S16(p, 4)); break;
        case 4002:
            QelZDebug::TraceR("QELEMV16PPIXEL=%d,%d,%d,%d,%d (%sNCVS)\n", U16(p, 6), p[8], p[9], p[10], p[11], colour);
            break;
        case 4003:
            QelZDebug::TraceR("QELEMV16PPIXEL=%d,%d,%d,%d,%d,%d,%d (%sNCVSVF)\n", U16(p, 6), p[8], p[9], p[10], p[11],
                              U16(p, 12), U16(p, 14), colour);
            break;
        case 4010:
            QelZDebug::TraceR("QELEMV1xPIXEL=%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d (BGRNCVSHVUD)\n", U16(p, 0), U16(p, 2),
                              U16(p, 4), p[6], p[7], p[8], p[9], p[10], p[11], p[12], p[13]);
            break;
        case 4011:
            QelZDebug::TraceR("QELEMV1xSRPIXEL=%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d (BGRNCVSHVUDVF)\n", U16(p, 0),
                              U16(p, 2), U16(p, 4), p[6], p[7], p[8], p[9], p[10], p[11], p[12], p[13], U16(p, 14),
                              U16(p, 16));
            break;
        case 4020:
            QelZDebug::TraceR("QELESS2PIXEL=%d,%d,%d,%d,%d,%d (BGRBGR)\n", U16(p, 0), U16(p, 2), U16(p, 4), S16(p, 6),
                              S16(p, 8), S16(p, 10));
            break;
        case 4021:
            QelZDebug::TraceR("QELECROMANRPIXEL=%d,%d,%d,%d,%d,%d,%d (BGRBGRC)\n", U16(p, 0), U16(p, 2), U16(p, 4),
                              U16(p, 6), U16(p, 8), U16(p, 10), U16(p, 12));
            break;
        case 4022:
            QelZDebug::TraceR("QELECROMANRHPIXEL=%d,%d,%d,%d (BGRC)\n", U16(p, 0), U16(p, 2), U16(p, 4), U16(p, 6));
            break;
        case 4024:
        case 4025:
            // The format holds four conversions: only the first four values are printed.
            QelZDebug::TraceR(format == 4024 ? "QELESS3FPIXEL=%d,%d,%d,%d (BGRDDD)\n" : "QELESS3SPIXEL=%d,%d,%d,%d (BGRDDD)\n",
                              U16(p, 0), U16(p, 2), U16(p, 4), S16(p, 6));
            break;
        case 4027:
            QelZDebug::TraceR("QELECROMANRMV1xSRPIXEL=%d,%d,%d,%d,%d,%d,%d (BGRBGRC)\n", U16(p, 0), U16(p, 2),
                              U16(p, 4), U16(p, 18), U16(p, 20), U16(p, 22), U16(p, 24));
            break;
        case 4029:
            QelZDebug::TraceR("QELECROMANRHMV1xSRPIXEL=%d,%d,%d,%d (BGRC)\n", U16(p, 0), U16(p, 2), U16(p, 4),
                              U16(p, 18));
            break;
        default: QelZDebug::TraceR("Unknown pixel format (%d)\n", int(format)); break;
    }
}
