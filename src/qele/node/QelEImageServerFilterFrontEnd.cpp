#include "qele/node/QelEImageServerFilterFrontEnd.h"

#include <cstring>
#include <new>

#include "qele/node/QelEImageInfo.h"
#include "qelz/colour/QelZColorProfile.h"

namespace {

bool Empty(const _QELZRECT& r) { return r.right <= r.left || r.bottom <= r.top; }

}  // namespace

QelEImageServerFilterFrontEnd::QelEImageServerFilterFrontEnd()
    : m_OpenRect{0, 0, 0, 0},
      m_pProfile(nullptr),
      m_PixelFormat(QelEImageTypeDefine::PF_BGR48),
      m_PixelMaxValue{65535, 65535, 65535, 65535},
      m_bAutoProfileBySrc(1),
      m_ColorLimitLuminanceFact(-1),
      m_ColorLimitHueFact(-1),
      m_PixelMaxValueSrc{0, 0, 0, 0},
      m_bPixelMaxValueSrc(0) {}

QelEImageServerFilterFrontEnd::~QelEImageServerFilterFrontEnd() {
    delete m_pProfile;
    m_LineBuffer.DeleteFunc();
}

int32_t QelEImageServerFilterFrontEnd::GetPixelBits() const { return PixelFormat2PixelBytes(m_PixelFormat) * 8; }
int32_t QelEImageServerFilterFrontEnd::GetPixelBytes() const { return PixelFormat2PixelBytes(m_PixelFormat); }

// ---- Settings ----

int16_t QelEImageServerFilterFrontEnd::SetPixelFormat(_PIXEL_FORMAT format) {
    if (format != QelEImageTypeDefine::PF_BGR48 && format != QelEImageTypeDefine::PF_BGRA64) return -1;
    m_PixelFormat = format;
    return 0;
}

int16_t QelEImageServerFilterFrontEnd::SetPixelMaxValue(const _QELZPIXEL64& max) {
    if (max.b != max.g || max.g != max.r) return -1;
    m_PixelMaxValue = max;
    return 0;
}

int16_t QelEImageServerFilterFrontEnd::SetProfile(const QelZColorProfile* profile) {
    delete m_pProfile;
    m_pProfile = nullptr;
    m_bAutoProfileBySrc = 0;
    if (!profile) return 0;
    m_pProfile = new (std::nothrow) QelZColorProfile(*profile);
    if (!m_pProfile) return -1;
    m_pProfile->m_lLuminanceFact = m_ColorLimitLuminanceFact;
    m_pProfile->m_lHueFact = m_ColorLimitHueFact;
    return 0;
}

int16_t QelEImageServerFilterFrontEnd::SetAutoProfileBySrc(uint8_t on) {
    m_bAutoProfileBySrc = on ? 1 : 0;
    return 0;
}

int16_t QelEImageServerFilterFrontEnd::SetSrc(QelEImageServer* src) {
    QelEImageServerFilter::SetSrc(src);
    if (!m_bAutoProfileBySrc || !src) return 0;
    const QelEImageInfo* info = src->GetImageInfoPtr();
    const QelZColorProfile* profile = info ? info->GetProfile() : nullptr;
    if (!profile) return 0;
    const int16_t st = SetProfile(profile);
    SetAutoProfileBySrc(1);
    return st;
}

int16_t QelEImageServerFilterFrontEnd::SetPixelMaxValueSrc(const _QELZPIXEL64* max) {
    if (max) m_PixelMaxValueSrc = *max;
    m_bPixelMaxValueSrc = max ? 1 : 0;
    return 0;
}

_QELZPIXEL64 QelEImageServerFilterFrontEnd::GetPixelMaxValueSrc() const {
    if (m_bPixelMaxValueSrc) return m_PixelMaxValueSrc;
    return m_pSrc ? m_pSrc->GetPixelMaxValue() : _QELZPIXEL64{0, 0, 0, 0};
}

int16_t QelEImageServerFilterFrontEnd::SetColorLimit(int32_t luminanceFact, int32_t hueFact) {
    m_ColorLimitLuminanceFact = luminanceFact;
    m_ColorLimitHueFact = hueFact;
    return 0;
}

int16_t QelEImageServerFilterFrontEnd::SetHueSaveColorLimit(uint8_t on) {
    m_ColorLimitLuminanceFact = on ? 0 : -1;
    m_ColorLimitHueFact = 128;
    return 0;
}

// ---- Reading ----

int16_t QelEImageServerFilterFrontEnd::OpenLineRead(const _QELZRECT* rect, QelZProgress* progress,
                                                    QelZBlockSemaphore& lock) {
    m_OpenRect = CalcDefaultRect(rect, 0);
    const int32_t width = m_OpenRect.right - m_OpenRect.left;
    const int32_t bytes = m_pSrc ? m_pSrc->GetPixelBytes() : 0;
    if (width <= 0 || bytes <= 0 || int64_t(width) * bytes > INT32_MAX ||
        !m_LineBuffer.New(width * bytes)) {
        m_OpenRect = _QELZRECT{0, 0, 0, 0};
        lock.Unlock();
        return -1;
    }
    // Columns outside the source are never written by the read (nor converted): they stay at
    // the out-of-area 0.
    std::memset(m_LineBuffer.GetData(), 0, size_t(width) * size_t(bytes));
    const int16_t st = QelEImageServerFilter::OpenSequentialRead(&m_OpenRect, progress);
    if (st != 0) {
        m_LineBuffer.DeleteFunc();
        m_OpenRect = _QELZRECT{0, 0, 0, 0};
        lock.Unlock();
    }
    return st;
}

int16_t QelEImageServerFilterFrontEnd::OpenSequentialRead(const _QELZRECT* rect, QelZProgress* progress) {
    m_FrontLock.Lock();
    const int16_t st = OpenLineRead(rect, progress, m_FrontLock);
    if (st != 0) return st;
    if (m_pProfile) m_pProfile->SetPointxMax(double(m_PixelMaxValue.b));
    return 0;
}

int16_t QelEImageServerFilterFrontEnd::GetLine(void* buffer) {
    if (Empty(m_OpenRect) || !m_LineBuffer.GetData()) return -1;
    const int32_t y = GetLineAddress();
    const _QELZRECT& rr = GetReadRect();
    const bool covered = !Empty(rr) && rr.top <= y && y < rr.bottom;
    int16_t st = QelEImageServerFilter::GetLine(m_LineBuffer.GetData());
    if (st != 0) return st;
    if (!buffer) return 0;
    if (!m_pSrc) return -1;
    const _QELZPIXEL64 srcMax = GetPixelMaxValueSrc();
    const _QELZPIXEL64 outMax = GetPixelMaxValue();
    const int32_t width = m_OpenRect.right - m_OpenRect.left;
    // A row outside the source: the line buffer holds nothing of it.
    if (!covered) return FillOutOfAreaColor(buffer, m_PixelFormat, width);
    const void* line = m_LineBuffer.GetData();
    const bool out64 = m_PixelFormat == QelEImageTypeDefine::PF_BGRA64;
    _QELZPIXEL48* d48 = static_cast<_QELZPIXEL48*>(buffer);
    _QELZPIXEL64* d64 = static_cast<_QELZPIXEL64*>(buffer);
    switch (m_pSrc->GetPixelFormat()) {
        case QelEImageTypeDefine::PF_BGR24:
            st = out64 ? ConvertPixelFormat(static_cast<const _QELZPIXEL24*>(line), d64, width, srcMax, outMax)
                       : ConvertPixelFormat(static_cast<const _QELZPIXEL24*>(line), d48, width, srcMax, outMax);
            break;
        case QelEImageTypeDefine::PF_BGRA32:
            st = out64 ? ConvertPixelFormat(static_cast<const _QELZPIXEL32*>(line), d64, width, srcMax, outMax)
                       : ConvertPixelFormat(static_cast<const _QELZPIXEL32*>(line), d48, width, srcMax, outMax);
            break;
        case QelEImageTypeDefine::PF_BGRA64:
            st = out64 ? ConvertPixelFormat(static_cast<const _QELZPIXEL64*>(line), d64, width, srcMax, outMax)
                       : ConvertPixelFormat(static_cast<const _QELZPIXEL64*>(line), d48, width, srcMax, outMax);
            break;
        default:
            return -1;
    }
    if (st != 0) return st;
    if (!m_pProfile) return 0;
    // The scaling conversions limit every value to the output maximum, the profile's x maximum,
    // which is what the conversion without limit requires.
    const uint8_t matrix = m_pProfile->m_bFrontMatrix ? 1 : 0;
    const uint8_t nonLinear = m_pProfile->m_bNonLinear ? 1 : 0;
    if (out64) return m_pProfile->ConvertFrontWithoutLimitInternal(d64, width, uint16_t(0), matrix, nonLinear);
    return m_pProfile->ConvertFrontWithoutLimitInternal(d48, width, uint16_t(0), matrix, nonLinear);
}

int16_t QelEImageServerFilterFrontEnd::CloseSequentialRead() {
    m_LineBuffer.DeleteFunc();
    m_OpenRect = _QELZRECT{0, 0, 0, 0};
    const int16_t st = m_pSrc ? QelEImageServerFilter::CloseSequentialRead() : int16_t(-1);
    m_FrontLock.Unlock();
    return st;
}

// ---- Cache key ----

void QelEImageServerFilterFrontEnd::MixOutputSettings(QelZCacheManKey* key) const {
    key->Append32(uint32_t(m_PixelFormat));
    for (uint16_t v : {m_PixelMaxValue.b, m_PixelMaxValue.g, m_PixelMaxValue.r, m_PixelMaxValue.a}) key->Append16(v);
    key->SetBoolean(m_bPixelMaxValueSrc);
    if (m_bPixelMaxValueSrc)
        for (uint16_t v : {m_PixelMaxValueSrc.b, m_PixelMaxValueSrc.g, m_PixelMaxValueSrc.r, m_PixelMaxValueSrc.a})
            key->Append16(v);
}

int16_t QelEImageServerFilterFrontEnd::GetCacheManKey(QelZCacheManKey* key, QelZCacheManKey* rectKey,
                                                      QelZRect* rect) const {
    const int16_t st = GetCacheManKeyFromSrc(key, rectKey, rect);
    if (st != 0 || !key) return st;
    QelZCacheManKey k;
    k.Append32(uint32_t(GetObjectType()));
    if (m_pProfile) k += m_pProfile->GetCacheManKey(0);
    // Settings that change the pixels beyond the type and profile, after the specified values.
    MixOutputSettings(&k);
    *key += k;
    if (rectKey && (rectKey->m_KeyA.m_nValue != 0 || rectKey->m_KeyB.m_nValue != 0) && rect &&
        rect->right - rect->left > 0 && rect->bottom - rect->top > 0)
        *rectKey += k;
    return st;
}
