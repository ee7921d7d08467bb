#include "qele/colour/QelEISFilterWarning.h"

#include <cmath>

#include "qelz/runtime/QelZMath.h"

namespace {

using PF = QelEImageTypeDefine;

// A level as a signed 32-bit value, saturating; a NaN (from a NaN limit) takes the lowest value.
int32_t Saturate(double v) noexcept {
    if (std::isnan(v) || v <= -2147483648.0) return INT32_MIN;
    if (v >= 2147483647.0) return INT32_MAX;
    return int32_t(v);
}

bool IsOn(double limit) noexcept { return limit != -1.0; }

}  // namespace

QelEISFilterWarning::QelEISFilterWarning()
    : m_LineRect{0, 0, 0, 0},
      m_ShadowLevel{0, 0, 0},
      m_HighlightLevel{0, 0, 0},
      m_ColorLevel{0, 0, 0},
      m_ShadowLimit(0.0),
      m_HighlightLimit(1.0),
      m_ColorLimit(-1.0),
      m_ReadFormat(0) {}

QelEISFilterWarning::~QelEISFilterWarning() { m_Line48.DeleteFunc(); }

QelEImageServer::_PIXEL_FORMAT QelEISFilterWarning::GetPixelFormat() const {
    const _PIXEL_FORMAT src = m_pSrc ? m_pSrc->GetPixelFormat() : 0;
    return src == PF::PF_BGRA32 ? PF::PF_BGRA32 : src == PF::PF_BGR48 ? PF::PF_WARNING48 : 0;
}
int32_t QelEISFilterWarning::GetPixelBits() const { return 8 * GetPixelBytes(); }
int32_t QelEISFilterWarning::GetPixelBytes() const { return PixelFormat2PixelBytes(GetPixelFormat()); }

int16_t QelEISFilterWarning::SetSrc(QelEImageServer* src) {
    if (!src) return 0;
    const _PIXEL_FORMAT f = src->GetPixelFormat();
    if (f != PF::PF_BGRA32 && f != PF::PF_BGR48) return -1;
    return QelEImageServerFilter::SetSrc(src);
}

int16_t QelEISFilterWarning::SetWarning(double shadow, double highlight, double colour) {
    m_ShadowLimit = shadow;
    m_HighlightLimit = highlight;
    m_ColorLimit = colour;
    return 0;
}

int16_t QelEISFilterWarning::MakeUpWarningLevel() {
    const _QELZPIXEL64 max = QelEImageServerFilter::GetPixelMaxValue();
    const double m[3] = {double(max.b), double(max.g), double(max.r)};
    constexpr double tol = QelZMath::m_allowance;
    for (int c = 0; c < 3; ++c) {
        m_ShadowLevel[c] = Saturate(std::ceil(m[c] * m_ShadowLimit - tol));
        m_HighlightLevel[c] = Saturate(std::floor(m[c] * m_HighlightLimit + tol));
        m_ColorLevel[c] = Saturate(std::ceil(m[c] * m_ColorLimit - tol));
    }
    return 0;
}

uint8_t QelEISFilterWarning::Flags(int32_t b, int32_t g, int32_t r) const noexcept {
    uint8_t f = 0x01;
    if (IsOn(m_ShadowLimit) && b <= m_ShadowLevel[0] && g <= m_ShadowLevel[1] && r <= m_ShadowLevel[2]) f |= 0x80;
    if (IsOn(m_HighlightLimit)) {
        if (b >= m_HighlightLevel[0]) f |= 0x40;
        if (g >= m_HighlightLevel[1]) f |= 0x20;
        if (r >= m_HighlightLevel[2]) f |= 0x10;
    }
    if (IsOn(m_ColorLimit)) {
        const bool cb = b >= m_ColorLevel[0], cg = g >= m_ColorLevel[1], cr = r >= m_ColorLevel[2];
        if (b == 0 && (cg || cr)) f |= 0x08;
        if (g == 0 && (cb || cr)) f |= 0x04;
        if (r == 0 && (cb || cg)) f |= 0x02;
    }
    return f;
}

int16_t QelEISFilterWarning::OpenSequentialRead(const _QELZRECT* rect, QelZProgress* progress) {
    m_Lock.Lock();
    m_ReadFormat = m_pSrc ? m_pSrc->GetPixelFormat() : 0;
    m_LineRect = CalcDefaultRect(rect, 0);
    m_Line48.DeleteFunc();
    const int16_t st = QelEImageServerFilter::OpenSequentialRead(&m_LineRect, progress);
    if (st != 0) {
        m_Lock.Unlock();
        return st;
    }
    MakeUpWarningLevel();
    if (m_ReadFormat == PF::PF_BGR48) {
        const int64_t width = int64_t(m_LineRect.right) - m_LineRect.left;
        if (width <= 0 || width > INT32_MAX || !m_Line48.New(int32_t(width))) {
            QelEImageServerFilter::CloseSequentialRead();
            m_Lock.Unlock();
            return -1;
        }
        // The parts of a line outside the source are never written: they read as black.
        for (int32_t i = 0; i < int32_t(width); ++i) m_Line48[i] = _QELZPIXEL48{0, 0, 0};
    }
    return 0;
}

int16_t QelEISFilterWarning::GetLine(void* line) {
    if (!line) return QelEImageServerFilter::GetLine(nullptr);
    const int32_t width = int32_t(int64_t(m_LineRect.right) - m_LineRect.left);
    if (m_ReadFormat == PF::PF_BGRA32) {
        const int16_t st = QelEImageServerFilter::GetLine(line);
        if (st != 0) return st;
        _QELZPIXEL32* px = static_cast<_QELZPIXEL32*>(line);
        for (int32_t i = 0; i < width; ++i)
            if (px[i].a != 0) px[i].a = Flags(px[i].b, px[i].g, px[i].r);
        return 0;
    }
    if (m_ReadFormat == PF::PF_BGR48) {
        const _QELZPIXEL48* in = m_Line48.GetData();
        if (!in) return -1;
        const int16_t st = QelEImageServerFilter::GetLine(m_Line48.GetData());
        if (st != 0) return st;
        _QELEWARNINGPIXEL48* out = static_cast<_QELEWARNINGPIXEL48*>(line);
        for (int32_t i = 0; i < width; ++i) {
            out[i].b = in[i].b;
            out[i].g = in[i].g;
            out[i].r = in[i].r;
            out[i].flags = Flags(in[i].b, in[i].g, in[i].r);
        }
        return 0;
    }
    return -1;
}

int16_t QelEISFilterWarning::CloseSequentialRead() {
    const int16_t st = QelEImageServerFilter::CloseSequentialRead();
    m_Line48.DeleteFunc();
    m_Lock.Unlock();
    return st;
}

int16_t QelEISFilterWarning::GetCacheManKey(QelZCacheManKey* key, QelZCacheManKey* rectKey, QelZRect* rect) const {
    const int16_t st = GetCacheManKeyFromSrc(key, rectKey, rect);
    if (st != 0 || !key) return st;
    QelZCacheManKey local;
    local.Append32(uint32_t(GetObjectType()));
    local.SetFLT64(m_ShadowLimit);
    local.SetFLT64(m_HighlightLimit);
    local.SetFLT64(m_ColorLimit);
    *key += local;
    if (rectKey && (rectKey->m_KeyA.m_nValue != 0 || rectKey->m_KeyB.m_nValue != 0) && rect && rect->Width() > 0 &&
        rect->Height() > 0)
        *rectKey += local;
    return st;
}
