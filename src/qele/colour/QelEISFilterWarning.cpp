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

// The levels and switches as plain values, so that the per-pixel test works on locals (stores
// into the line could otherwise alias the filter's members) and without branches.
struct QelEISFilterWarning::Levels {
    explicit Levels(const QelEISFilterWarning& w) noexcept
        : s0(w.m_ShadowLevel[0]), s1(w.m_ShadowLevel[1]), s2(w.m_ShadowLevel[2]),
          h0(w.m_HighlightLevel[0]), h1(w.m_HighlightLevel[1]), h2(w.m_HighlightLevel[2]),
          c0(w.m_ColorLevel[0]), c1(w.m_ColorLevel[1]), c2(w.m_ColorLevel[2]),
          shadow(IsOn(w.m_ShadowLimit)), highlight(IsOn(w.m_HighlightLimit)), colour(IsOn(w.m_ColorLimit)) {}
    uint8_t operator()(int32_t b, int32_t g, int32_t r) const noexcept {
        const uint32_t sh = shadow & (b <= s0) & (g <= s1) & (r <= s2);
        const uint32_t hb = highlight & (b >= h0), hg = highlight & (g >= h1), hr = highlight & (r >= h2);
        const uint32_t cb = b >= c0, cg = g >= c1, cr = r >= c2;
        const uint32_t xb = colour & (b == 0) & (cg | cr);
        const uint32_t xg = colour & (g == 0) & (cb | cr);
        const uint32_t xr = colour & (r == 0) & (cb | cg);
        return uint8_t(1u | sh << 7 | hb << 6 | hg << 5 | hr << 4 | xb << 3 | xg << 2 | xr << 1);
    }
    int32_t s0, s1, s2, h0, h1, h2, c0, c1, c2;
    uint32_t shadow, highlight, colour;
};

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
    return Levels(*this)(b, g, r);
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
        const Levels flags(*this);
        for (int32_t i = 0; i < width; ++i) {
            const _QELZPIXEL32 p = px[i];
            const uint8_t f = flags(p.b, p.g, p.r);
            px[i].a = p.a != 0 ? f : uint8_t(0);
        }
        return 0;
    }
    if (m_ReadFormat == PF::PF_BGR48) {
        const _QELZPIXEL48* in = m_Line48.GetData();
        if (!in) return -1;
        const int16_t st = QelEImageServerFilter::GetLine(m_Line48.GetData());
        if (st != 0) return st;
        _QELEWARNINGPIXEL48* out = static_cast<_QELEWARNINGPIXEL48*>(line);
        const Levels flags(*this);
        for (int32_t i = 0; i < width; ++i) {
            const _QELZPIXEL48 p = in[i];
            out[i].b = p.b;
            out[i].g = p.g;
            out[i].r = p.r;
            out[i].flags = flags(p.b, p.g, p.r);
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
