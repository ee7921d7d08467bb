#include "qele/colour/QelEISFilterLABTransform.h"

#include <cmath>
#include <new>
#include <vector>

#include "qely/QelYPerformanceProfiler.h"
#include "qelz/curve/QelZCnvPolarPolyLine.h"

namespace {

using PF = QelEImageTypeDefine;
using LUT = QelEISFilterLABTransformLUT;

constexpr int32_t kAxisMin = -32000;
constexpr int32_t kAxisMax = 32000;
constexpr int32_t kAxisRange = kAxisMax - kAxisMin;

// floor(v + 0.5) limited to lo..hi; a NaN takes fallback, limited the same way (no value that is
// not finite is ever converted to an integer).
int16_t RoundLimit(double v, int32_t lo, int32_t hi, double fallback) noexcept {
    if (std::isnan(v)) v = fallback;
    const double r = std::floor(v + 0.5);
    if (r <= double(lo)) return int16_t(lo);
    if (r >= double(hi)) return int16_t(hi);
    return int16_t(r);
}

bool Finite(const QelZVector3& v) noexcept { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

QelYPerformanceProfiler& MakeProfiler() {
    static QelYPerformanceProfiler p("QelEISFilterLABTransform::MakeLUT()");
    return p;
}

}  // namespace

QelEISFilterLABTransform::QelEISFilterLABTransform() : m_ReadRect{0, 0, 0, 0} {}

QelEISFilterLABTransform::~QelEISFilterLABTransform() { m_LUT.Release(); }

int16_t QelEISFilterLABTransform::SetSrc(QelEImageServer* src) {
    if (src) {
        const _PIXEL_FORMAT f = src->GetPixelFormat();
        if (f != PF::PF_LAB48 && f != PF::PF_UCS48) return -1;
    }
    return QelEImageServerFilter::SetSrc(src);
}

int16_t QelEISFilterLABTransform::SetLUT(QelZObjContainer<QelEISFilterLABTransformLUT> lut) {
    m_LUT = lut;
    return 0;
}

int16_t QelEISFilterLABTransform::Set(const _QELZVECTOR3* src, const _QELZVECTOR3* dst, int32_t n) {
    QelZObjContainer<QelEISFilterLABTransformLUT> holder;
    const int16_t st = MakeLUT(src, dst, n, &holder);
    if (st != 0) return st;
    return SetLUT(holder);
}

int16_t QelEISFilterLABTransform::MakeLUT(const _QELZVECTOR3* src, const _QELZVECTOR3* dst, int32_t n,
                                          QelZObjContainer<QelEISFilterLABTransformLUT>* lut) {
    if (!lut) return -1;
    if (!src || !dst || n <= 0) {
        if (n != 0) return -1;
        lut->Release();
        return 0;
    }
    QelYPerformanceProfilerSession session(MakeProfiler());

    // The pairs in pixel units; those the curves cannot take are left out of them.
    std::vector<QelZVector3> S, D, curveS, curveD;
    try {
        S.resize(size_t(n));
        D.resize(size_t(n));
        curveS.reserve(size_t(n));
        curveD.reserve(size_t(n));
    } catch (const std::bad_alloc&) {
        return -1;
    }
    for (int32_t i = 0; i < n; ++i) {
        S[size_t(i)] = QelZVector3(src[i].x * 256.0, src[i].y * 128.0, src[i].z * 128.0);
        D[size_t(i)] = QelZVector3(dst[i].x * 256.0, dst[i].y * 128.0, dst[i].z * 128.0);
        const QelZVector3& s = S[size_t(i)];
        if (!Finite(s) || !Finite(D[size_t(i)]) || (s.x == 0.0 && s.y == 0.0) || s.z == 0.0) continue;
        curveS.push_back(s);
        curveD.push_back(D[size_t(i)]);
    }

    QelZCnvPolarPolyLine25D curves;
    const QelZVector2 centre(0.0, 0.0);
    const int16_t st = curves.Set(centre, curveS.data(), curveD.data(), int32_t(curveS.size()));
    if (st != 0) return st;

    LUT* table = new (std::nothrow) LUT;
    if (!table) return -1;
    QelZObjContainer<LUT> made(table);
    for (int32_t i = 0; i < LUT::kRows; ++i) {
        const double y = double(i) * kAxisRange / 127.0 + kAxisMin;
        for (int32_t j = 0; j < LUT::kColumns; ++j) {
            const double x = double(j) * kAxisRange / 127.0 + kAxisMin;
            QelZVector3 out;
            curves.Convert(QelZVector3(x, y, 1.0), &out);
            LUT::Node& node = table->At(i, j);
            // A node whose warp is not a number (a target too far for doubles) keeps its place.
            node.c1 = RoundLimit(out.x, kAxisMin, kAxisMax, x);
            node.c2 = RoundLimit(out.y, kAxisMin, kAxisMax, y);
            node.gain = RoundLimit(out.z * 16384.0, -32767, 32767, 16384.0);
        }
    }
    table->m_Min1 = table->m_Min2 = kAxisMin;
    table->m_Max1 = table->m_Max2 = kAxisMax;
    table->m_Range1 = table->m_Range2 = kAxisRange;
    for (const QelZVector3& s : S) {
        table->m_Key.SetFLT64(s.x);
        table->m_Key.SetFLT64(s.y);
        table->m_Key.SetFLT64(s.z);
    }
    for (const QelZVector3& d : D) {
        table->m_Key.SetFLT64(d.x);
        table->m_Key.SetFLT64(d.y);
        table->m_Key.SetFLT64(d.z);
    }
    *lut = made;
    return 0;
}

int16_t QelEISFilterLABTransform::OpenSequentialRead(const _QELZRECT* rect, QelZProgress* progress) {
    m_Lock.Lock();
    const _PIXEL_FORMAT f = m_pSrc ? m_pSrc->GetPixelFormat() : 0;
    if (f != PF::PF_LAB48 && f != PF::PF_UCS48) {
        m_Lock.Unlock();
        return -1;
    }
    m_ReadRect = CalcDefaultRect(rect, 0);
    const int16_t st = QelEImageServerFilter::OpenSequentialRead(&m_ReadRect, progress);
    if (st != 0) m_Lock.Unlock();
    return st;
}

int16_t QelEISFilterLABTransform::GetLine(void* dst) {
    const int16_t st = QelEImageServerFilter::GetLine(dst);
    if (st != 0 || !dst) return st;
    const QelEISFilterLABTransformLUT* table = m_LUT.Get();
    const int64_t width = int64_t(m_ReadRect.right) - m_ReadRect.left;
    if (table && width > 0 && width <= INT32_MAX) table->Transform(dst, int32_t(width));
    return 0;
}

int16_t QelEISFilterLABTransform::CloseSequentialRead() {
    const int16_t st = QelEImageServerFilter::CloseSequentialRead();
    m_Lock.Unlock();
    return st;
}

int16_t QelEISFilterLABTransform::GetCacheManKey(QelZCacheManKey* key, QelZCacheManKey* key2, QelZRect* rect) const {
    const int16_t st = GetCacheManKeyFromSrc(key, key2, rect);
    if (st != 0 || !key) return st;
    QelZCacheManKey k;
    k.Append32(uint32_t(GetObjectType()));
    const QelEISFilterLABTransformLUT* table = m_LUT.Get();
    if (table) k += table->m_Key;
    *key += k;
    if (key2 && (key2->m_KeyA.m_nValue != 0 || key2->m_KeyB.m_nValue != 0) && rect && rect->Width() > 0 &&
        rect->Height() > 0)
        *key2 += k;
    return 0;
}
