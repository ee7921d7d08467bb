#include "qele/geometry/QelEImageServerFilterRotateMirror.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "qele/node/QelEImageInfo.h"
#include "qelz/exif/QelZTiffExif.h"
#include "qelz/tccb/QelZTccb.h"
#include "qelz/tccb/QelZTccbPixelsIO.h"

namespace {

int32_t Sat(int64_t v) noexcept { return int32_t(std::min<int64_t>(INT32_MAX, std::max<int64_t>(INT32_MIN, v))); }

QelZRect Ordered(int64_t l, int64_t t, int64_t r, int64_t b) {
    if (l > r) std::swap(l, r);
    if (t > b) std::swap(t, b);
    return QelZRect(Sat(l), Sat(t), Sat(r), Sat(b));
}

}  // namespace

QelEImageServerFilterRotateMirror::QelEImageServerFilterRotateMirror()
    : m_bRotateInValidRect(0),
      m_nAngle(0),
      m_bMirrorLR(0),
      m_bMirrorUD(0),
      m_nEffectiveAngle(0),
      m_bEffectiveMirror(0),
      m_bAuto(1),
      m_pInfoCopy(nullptr) {}

QelEImageServerFilterRotateMirror::~QelEImageServerFilterRotateMirror() {
    delete m_pInfoCopy;
    m_pInfoCopy = nullptr;
}

// ---- Settings ----

int32_t QelEImageServerFilterRotateMirror::Effective(int32_t angle, uint8_t mirrorUD) noexcept {
    int64_t a = (int64_t(angle) + (mirrorUD ? 180 : 0)) % 360;
    if (a < 0) a += 360;
    return (a % 90 == 0) ? int32_t(a) : -1;
}

int16_t QelEImageServerFilterRotateMirror::SetRotateAng(int32_t angle) {
    const int32_t a = Effective(angle, m_bMirrorUD);
    if (a < 0) return -1;
    m_nAngle = angle;
    m_nEffectiveAngle = a;
    m_bEffectiveMirror = uint8_t(m_bMirrorLR ^ m_bMirrorUD);
    m_bAuto = 0;
    return 0;
}

int16_t QelEImageServerFilterRotateMirror::SetMirrorLR(uint8_t mirror) {
    const int32_t a = Effective(m_nAngle, m_bMirrorUD);
    if (a < 0) return -1;
    m_bMirrorLR = mirror ? 1 : 0;
    m_nEffectiveAngle = a;
    m_bEffectiveMirror = uint8_t(m_bMirrorLR ^ m_bMirrorUD);
    m_bAuto = 0;
    return 0;
}

int16_t QelEImageServerFilterRotateMirror::SetMirrorUD(uint8_t mirror) {
    const uint8_t flag = mirror ? 1 : 0;
    const int32_t a = Effective(m_nAngle, flag);
    if (a < 0) return -1;
    m_bMirrorUD = flag;
    m_nEffectiveAngle = a;
    m_bEffectiveMirror = uint8_t(m_bMirrorLR ^ m_bMirrorUD);
    m_bAuto = 0;
    return 0;
}

int16_t QelEImageServerFilterRotateMirror::SetAutoRotateMirrorBySrc(uint8_t on) {
    m_bAuto = on ? 1 : 0;
    return 0;
}

QelEImageServerFilterRotateMirror::_ORIENTATION QelEImageServerFilterRotateMirror::GetOrientation() const {
    if (m_bMirrorUD) return _ORIENTATION(-1);
    return QelZTiffExif::CalcOrientation(m_nAngle, m_bMirrorLR);
}

int16_t QelEImageServerFilterRotateMirror::SetOrientation(_ORIENTATION o) {
    int32_t angle = 0;
    uint8_t mirror = 0;
    if (o < 1 || o > 8 || QelZTiffExif::CalcOrientation(o, &angle, &mirror) != 0) return -1;
    SetRotateAng(angle);
    SetMirrorLR(mirror);
    SetMirrorUD(0);
    return 0;
}

int16_t QelEImageServerFilterRotateMirror::SetSrc(QelEImageServer* src) {
    const int16_t st = QelEImageServerFilterTccb::SetSrc(src);
    if (st != 0) return st;
    if (src && m_bAuto) {
        if (const QelEImageInfo* info = static_cast<const QelEImageServer*>(src)->GetImageInfoPtr()) {
            const _ORIENTATION own = GetOrientation();
            const _ORIENTATION s = info->GetOrientation();
            if (own >= 1 && own <= 8 && s >= 1 && s <= 8) {
                int32_t angle = 0;
                uint8_t mirror = 0;
                if (QelZTiffExif::CalcOrientation(QelZTiffExif::AddOrientation(s, own), &angle, &mirror) == 0) {
                    SetRotateAng(angle);
                    SetMirrorLR(mirror);
                    SetMirrorUD(0);
                    SetAutoRotateMirrorBySrc(1);
                }
            }
        }
    }
    return 0;
}

QelEImageServerFilterRotateMirror::_ORIENTATION QelEImageServerFilterRotateMirror::WriteOrientation() const noexcept {
    switch (m_nEffectiveAngle) {
        case 90: return _ORIENTATION(m_bEffectiveMirror ? 7 : 6);
        case 180: return _ORIENTATION(m_bEffectiveMirror ? 4 : 3);
        case 270: return _ORIENTATION(m_bEffectiveMirror ? 5 : 8);
        default: return _ORIENTATION(m_bEffectiveMirror ? 2 : 1);
    }
}

// ---- Description ----

QelEImageInfo* QelEImageServerFilterRotateMirror::GetImageInfoPtr() {
    return const_cast<QelEImageInfo*>(static_cast<const QelEImageServerFilterRotateMirror*>(this)->GetImageInfoPtr());
}

const QelEImageInfo* QelEImageServerFilterRotateMirror::GetImageInfoPtr() const {
    const QelEImageInfo* src = QelEImageServerFilterTccb::GetImageInfoPtr();
    delete m_pInfoCopy;
    m_pInfoCopy = nullptr;
    if (!src) return nullptr;
    m_pInfoCopy = src->Dup();
    if (m_pInfoCopy) m_pInfoCopy->SetFilteredRotate(QelZTiffExif::CalcOrientation(m_nEffectiveAngle, m_bEffectiveMirror));
    return m_pInfoCopy;
}

int16_t QelEImageServerFilterRotateMirror::GetCacheManKey(QelZCacheManKey* key, QelZCacheManKey* rectKey,
                                                          QelZRect* rect) const {
    const int16_t st = GetCacheManKeyFromSrc(key, rectKey, rect);
    if (st != 0 || !key) return st;
    QelZCacheManKey own;
    own.Append32(uint32_t(GetObjectType()));
    own.Append32(uint32_t(m_nAngle));
    own.SetBoolean(m_bMirrorLR);
    own.SetBoolean(m_bMirrorUD);
    own.SetBoolean(m_bAuto);
    own.SetFLT64(1.0);  // the horizontal and vertical zoom factors, which this filter keeps at 1
    own.SetFLT64(1.0);
    own.SetBoolean(m_bRotateInValidRect);
    *key += own;
    if (rectKey && (rectKey->m_KeyA.m_nValue || rectKey->m_KeyB.m_nValue) && rect &&
        rect->left < rect->right && rect->top < rect->bottom) {
        *rectKey += own;
        if (const QelEImageServer* src = GetSrc())
            *rect = CalcFilteringDstRect(*rect, src->GetImageRect(), src->GetImageValidRect());
    }
    return 0;
}

// ---- Geometry ----

QelZRect QelEImageServerFilterRotateMirror::Frame(const QelZRect& image, const QelZRect& valid) const {
    return m_bRotateInValidRect ? valid : image;
}

void QelEImageServerFilterRotateMirror::SourceFrame(QelZRect* frame) const {
    const QelEImageServer* src = GetSrc();
    *frame = src ? Frame(QelZRect(src->GetImageRect()), QelZRect(src->GetImageValidRect())) : QelZRect();
}

_QELZVECTOR2 QelEImageServerFilterRotateMirror::CnvSrc2Dst(const _QELZVECTOR2& p) const {
    QelZRect f;
    SourceFrame(&f);
    const double FL = f.left, FT = f.top, FR = f.right, FB = f.bottom;
    double x = p.x, y = p.y;
    if (m_bEffectiveMirror) x = FL + FR - 1 - x;
    switch (m_nEffectiveAngle) {
        case 90: return _QELZVECTOR2{FB + FL - 1 - y, x + FT - FL};
        case 180: return _QELZVECTOR2{FR - 1 - (x - FL), FB - 1 - (y - FT)};
        case 270: return _QELZVECTOR2{y + FL - FT, FT + FR - 1 - x};
        default: return _QELZVECTOR2{x, y};
    }
}

_QELZVECTOR2 QelEImageServerFilterRotateMirror::CnvDst2Src(const _QELZVECTOR2& p) const {
    QelZRect f;
    SourceFrame(&f);
    const double FL = f.left, FT = f.top, FR = f.right, FB = f.bottom;
    double x = p.x, y = p.y;
    switch (m_nEffectiveAngle) {
        case 90: {
            const double nx = y + FL - FT, ny = FB - 1 - (x - FL);
            x = nx;
            y = ny;
            break;
        }
        case 180:
            x = FR - 1 - (x - FL);
            y = FB - 1 - (y - FT);
            break;
        case 270: {
            const double nx = FR - 1 - (y - FT), ny = x + FT - FL;
            x = nx;
            y = ny;
            break;
        }
        default: break;
    }
    if (m_bEffectiveMirror) x = FR + FL - 1 - x;
    return _QELZVECTOR2{x, y};
}

QelZRect QelEImageServerFilterRotateMirror::CalcFilteringDstRect(const QelZRect& rect, const QelZRect& srcImageRect,
                                                                 const QelZRect& srcValidRect) const {
    if (IsIdentity()) return rect;
    const QelZRect f = Frame(srcImageRect, srcValidRect);
    const int64_t FL = f.left, FT = f.top, FR = f.right, FB = f.bottom;
    int64_t L = rect.left, T = rect.top, R = rect.right, B = rect.bottom;
    if (m_bEffectiveMirror) {
        const int64_t l = FL + FR - R, r = FL + FR - L;
        L = std::min(l, r);
        R = std::max(l, r);
    }
    switch (m_nEffectiveAngle) {
        case 90: return Ordered(FL + FB - B, FT + L - FL, FL + FB - T, FT + R - FL);
        case 180: return Ordered(FL + FR - R, FT + FB - B, FL + FR - L, FT + FB - T);
        case 270: return Ordered(FL + T - FT, FT + FR - R, FL + B - FT, FT + FR - L);
        default: return Ordered(L, T, R, B);
    }
}

QelZRect QelEImageServerFilterRotateMirror::CalcFilteringSrcRect(const QelZRect& rect, const QelZRect& srcImageRect,
                                                                 const QelZRect& srcValidRect) const {
    if (IsIdentity()) return rect;
    const QelZRect f = Frame(srcImageRect, srcValidRect);
    const QelZRect d = CalcFilteringDstRect(f, srcImageRect, srcValidRect);
    const int64_t DL = d.left, DT = d.top, DR = d.right, DB = d.bottom;
    const int64_t L = rect.left, T = rect.top, R = rect.right, B = rect.bottom;
    int64_t l, t, r, b;
    switch (m_nEffectiveAngle) {
        case 90: l = DL + T - DT, t = DT + DR - R, r = DL + B - DT, b = DT + DR - L; break;
        case 180: l = DL + DR - R, t = DT + DB - B, r = DL + DR - L, b = DT + DB - T; break;
        case 270: l = DL + DB - B, t = DT + L - DL, r = DL + DB - T, b = DT + R - DL; break;
        default: l = L, t = T, r = R, b = B; break;
    }
    if (m_bEffectiveMirror) {
        // The mirror about the frame's own middle: x becomes FL + FR - 1 - x.
        const int64_t twice = 2 * DL + (int64_t(f.right) - f.left);
        const int64_t nl = twice - r, nr = twice - l;
        l = nl;
        r = nr;
    }
    return Ordered(l, t, r, b);
}

// ---- Filtering ----

QelZTccb* QelEImageServerFilterRotateMirror::ExecFilter(QelZTccb* source, const _QELZRECT& rect,
                                                        const QelZRect& srcImageRect, const QelZRect& srcValidRect) {
    if (!source) return nullptr;
    const QelZRect s = CalcFilteringSrcRect(QelZRect(rect), srcImageRect, srcValidRect);
    QelZTccb* current = source->DupTccb(-1, 0, nullptr);
    if (!current) return nullptr;
    if (IsIdentity()) return current;
    const int32_t bytes = current->GetPixelSize();
    const int64_t w = int64_t(s.right) - s.left, h = int64_t(s.bottom) - s.top;
    if (w <= 0 || h <= 0 || w > INT32_MAX / (bytes > 0 ? bytes : 1)) return current;
    QelZTccb* turned = QelEImageBasicFunctions::CreateTccb(bytes);
    if (!turned) return current;
    if (turned->GetPixelSize() != bytes) {
        if (turned->DisposeMySelf() != 0) delete turned;
        return current;
    }
    std::vector<uint8_t> line;
    int16_t st = 0;
    try {
        line.resize(size_t(w) * size_t(bytes));
    } catch (...) {
        st = -1;
    }
    QelZTccbPixelsIO reader, writer;
    if (st == 0) st = reader.BeginAccess(current, _ORIENTATION(1), 0, &s, 1);
    if (st == 0) st = writer.BeginAccess(turned, WriteOrientation(), 1, &rect, 1);
    if (st == 0 && writer.GetLineLength() != w) st = -1;
    for (int64_t y = 0; st == 0 && y < h; ++y) {
        st = reader.GetPixels(line.data());
        if (st == 0) st = writer.SetPixels(line.data());
    }
    reader.EndAccess(nullptr);
    writer.EndAccess(nullptr);
    if (st != 0) {
        if (turned->DisposeMySelf() != 0) delete turned;
        if (current->DisposeMySelf() != 0) delete current;
        return nullptr;
    }
    if (current->DisposeMySelf() != 0) delete current;
    return turned;
}
