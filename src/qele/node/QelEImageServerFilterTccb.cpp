#include "qele/node/QelEImageServerFilterTccb.h"

#include <cmath>
#include <cstring>

#include "qelz/tccb/QelZTccb.h"
#include "qelz/tccb/QelZTccbSequential.h"

namespace {

bool IsEmptyRect(const _QELZRECT& r) {
    return int64_t(r.right) - r.left < 1 || int64_t(r.bottom) - r.top < 1;
}

int32_t RoundHalfUp(double v) {
    const double f = std::floor(v + 0.5);
    if (!(f == f)) return 0;
    if (f <= -2147483648.0) return INT32_MIN;
    if (f >= 2147483647.0) return INT32_MAX;
    return int32_t(f);
}

}  // namespace

QelEImageServerFilterTccb::QelEImageServerFilterTccb()
    : m_pTccb(nullptr), m_pSequential(nullptr), m_nSeqWidth(0), m_bSeqOpen(0) {}

QelEImageServerFilterTccb::~QelEImageServerFilterTccb() { DisposeTccb(); }

QelZRect QelEImageServerFilterTccb::CalcFilteringDstRect(const QelZRect& rect, const QelZRect&,
                                                         const QelZRect&) const {
    return rect;
}

QelZRect QelEImageServerFilterTccb::CalcFilteringSrcRect(const QelZRect& rect, const QelZRect&,
                                                         const QelZRect&) const {
    return rect;
}

void QelEImageServerFilterTccb::DiposeSequentialAccessObject() {
    if (m_pSequential && m_pTccb) m_pSequential = QelZTccb::EndSequentialAccess(m_pSequential);
}

void QelEImageServerFilterTccb::DisposeTccb() {
    if (m_pSequential) m_pSequential = QelZTccb::EndSequentialAccess(m_pSequential);
    QelEImageServer::DisposeTccb(m_pTccb);
}

// ---- Geometry ----

_QELZRECT QelEImageServerFilterTccb::GetImageRect() const {
    const _QELZRECT s = QelEImageServerFilter::GetImageRect();
    if (IsEmptyRect(s)) return s;
    return CalcFilteringDstRect(s, s, QelEImageServerFilter::GetImageValidRect());
}

_QELZRECT QelEImageServerFilterTccb::GetImageValidRect() const {
    const _QELZRECT v = QelEImageServerFilter::GetImageValidRect();
    if (IsEmptyRect(v)) return v;
    return CalcFilteringDstRect(v, QelEImageServerFilter::GetImageRect(), v);
}

_QELZVECTOR2 QelEImageServerFilterTccb::CnvSrc2Dst(const _QELZVECTOR2& p) const {
    const int32_t x = RoundHalfUp(p.x), y = RoundHalfUp(p.y);
    const QelZRect sq(int32_t(std::max<int64_t>(int64_t(x) - 1, INT32_MIN)),
                      int32_t(std::max<int64_t>(int64_t(y) - 1, INT32_MIN)),
                      int32_t(std::min<int64_t>(int64_t(x) + 1, INT32_MAX)),
                      int32_t(std::min<int64_t>(int64_t(y) + 1, INT32_MAX)));
    const QelZRect m = CalcFilteringDstRect(sq, QelEImageServerFilter::GetImageRect(),
                                            QelEImageServerFilter::GetImageValidRect());
    return _QELZVECTOR2{double(int64_t(m.left) + m.right) * 0.5, double(int64_t(m.top) + m.bottom) * 0.5};
}

_QELZVECTOR2 QelEImageServerFilterTccb::CnvDst2Src(const _QELZVECTOR2& p) const {
    const int32_t x = RoundHalfUp(p.x), y = RoundHalfUp(p.y);
    const QelZRect sq(int32_t(std::max<int64_t>(int64_t(x) - 1, INT32_MIN)),
                      int32_t(std::max<int64_t>(int64_t(y) - 1, INT32_MIN)),
                      int32_t(std::min<int64_t>(int64_t(x) + 1, INT32_MAX)),
                      int32_t(std::min<int64_t>(int64_t(y) + 1, INT32_MAX)));
    const QelZRect m = CalcFilteringSrcRect(sq, QelEImageServerFilter::GetImageRect(),
                                            QelEImageServerFilter::GetImageValidRect());
    return _QELZVECTOR2{double(int64_t(m.left) + m.right) * 0.5, double(int64_t(m.top) + m.bottom) * 0.5};
}

// ---- Filtering ----

int16_t QelEImageServerFilterTccb::OpenTccbReadAndFiltering(const _QELZRECT& rect, QelZProgress* progress,
                                                            _QELZRECT* filled) {
    QelEImageServer* src = GetSrc();
    if (!src) return -1;
    const QelZRect image = src->GetImageRect();
    const QelZRect valid = src->GetImageValidRect();
    const QelZRect need = CalcFilteringSrcRect(QelZRect(rect), image, valid);
    _QELZRECT got{0, 0, 0, 0};
    int16_t st = src->OpenTccbRead(&need, progress, filled ? &got : nullptr);
    if (st != 0) return st;
    QelZTccb* t = src->GetTccb();
    if (!t) {
        st = -1;
    } else {
        DisposeTccb();
        if (filled) {
            const QelZRect d = CalcFilteringDstRect(QelZRect(got), image, valid);
            *filled = d;
            m_pTccb = ExecFilter(t, d, image, valid);
        } else {
            m_pTccb = ExecFilter(t, rect, image, valid);
        }
        st = m_pTccb ? 0 : -1;
    }
    src->CloseTccbRead();
    return st;
}

int16_t QelEImageServerFilterTccb::OpenTccbRead(const _QELZRECT* rect, QelZProgress* progress, _QELZRECT* filled) {
    const _QELZRECT r = CalcDefaultRect(rect, 0);
    return OpenTccbReadAndFiltering(r, progress, filled);
}

int16_t QelEImageServerFilterTccb::CloseTccbRead() {
    DisposeTccb();
    return 0;
}

// ---- Sequential read ----

int16_t QelEImageServerFilterTccb::OpenSequentialRead(const _QELZRECT* rect, QelZProgress* progress) {
    m_TccbReadLock.Lock();
    if (m_bSeqOpen) {
        // One filtered image serves one read: a nested open of the same node is refused.
        m_TccbReadLock.Unlock();
        return -1;
    }
    const _QELZRECT r = CalcDefaultRect(rect, 0);
    int16_t st = OpenTccbReadAndFiltering(r, progress, nullptr);
    if (st != 0) {
        m_TccbReadLock.Unlock();
        return st;
    }
    if (!IsEmptyRect(r) && m_pTccb)
        m_pSequential = m_pTccb->BeginSequentialAccess(r, 0, 0, 0, 17, nullptr, nullptr);
    if (!m_pSequential) {
        m_TccbReadLock.Unlock();
        return -1;
    }
    m_nSeqWidth = r.right - r.left;
    m_bSeqOpen = 1;
    return 0;
}

int16_t QelEImageServerFilterTccb::GetLine(void* buffer) {
    if (!m_pSequential || !m_pTccb) return -1;
    const void* p = m_pSequential->GetLine();
    if (!p) return -1;
    if (!buffer) return 0;
    const int32_t have = m_pTccb->GetPixelSize();
    const int32_t want = QelEImageServerFilter::GetPixelBytes();
    const size_t w = size_t(m_nSeqWidth);
    if (GetPixelBits() == 48 && have == 8) {
        const auto* in = static_cast<const unsigned char*>(p);
        auto* out = static_cast<unsigned char*>(buffer);
        for (size_t x = 0; x < w; ++x) std::memcpy(out + x * 6, in + x * 8, 6);
        return 0;
    }
    // Rows are copied as they are held; a pixel size that does not match the node's would not
    // fit the caller's row.
    if (have != want) return -1;
    std::memcpy(buffer, p, w * size_t(have));
    return 0;
}

int16_t QelEImageServerFilterTccb::CloseSequentialRead() {
    if (!m_bSeqOpen) return -1;
    const int16_t st = m_pSequential ? 0 : -1;
    if (m_pSequential) DisposeTccb();
    CloseTccbRead();
    m_bSeqOpen = 0;
    m_nSeqWidth = 0;
    m_TccbReadLock.Unlock();
    return st;
}
