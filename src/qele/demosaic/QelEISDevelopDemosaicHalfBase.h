// QelEISDevelopDemosaicHalfBaseT: the base of demosaics that make their output at a reduced size
// straight from the mosaic (pyramid output): one output pixel for each block of f x f source
// pixels, f being the node's pyramid factor (2, 4, ... 16). To the reader the node is a node of
// the reduced image: rectangles, mapping and access region are divided by f. Underneath, the
// demosaic engine reads the source at full resolution over the request multiplied by f; each
// output row is computed from full-resolution row r x f, and the other f - 1 rows of the block
// are passed over without being computed.
//
// A method implements StartDemosaicHalf (its full-resolution margins), DemosaicLineHalf (one
// output row; it maps output column x to source column x x f itself and cuts the row by the
// access region, in reduced coordinates) and EndDemosaicHalf. Each row is one call on one
// thread: the methods keep the engine's single filter thread.
#pragma once

#include <cmath>

#include "qele/demosaic/QelEISDevelopDemosaicBase.h"
#include "qele/node/QelERegion.h"
#include "qelz/geometry/QelZPolygon2.h"

template <class In, QelEImageTypeDefine::_PIXEL_FORMAT InFmt, class Out, QelEImageTypeDefine::_PIXEL_FORMAT OutFmt>
class QelEISDevelopDemosaicHalfBaseT : public QelEISDevelopDemosaicBaseT<In, InFmt, Out, OutFmt> {
public:
    using Engine = QelEISDevelopDemosaicBaseT<In, InFmt, Out, OutFmt>;
    using _COLORADDRESS = typename Engine::_COLORADDRESS;

    // What a method learns about the row it computes.
    struct _LINEINFO {
        int32_t lLeft;       // left edge of the reduced read rectangle
        int32_t lLine;       // the reduced row being computed
        uint8_t bFirstLine;  // 1 on the first row of a read
    };

    // The factors a reduced node supports, ending with 0.
    static constexpr int32_t PyramidAblityArrary[9] = {2, 4, 6, 8, 10, 12, 14, 16, 0};

    QelEISDevelopDemosaicHalfBaseT() : m_HalfRect{0, 0, 0, 0}, m_FullRect{0, 0, 0, 0}, m_HalfLine(0) {}
    ~QelEISDevelopDemosaicHalfBaseT() override = default;

    int32_t GetNowPyramidResolutionFact() const override { return QelEImageServer::GetNowPyramidResolutionFact(); }
    // The source's rectangles with every edge divided by f (truncating); an empty one unchanged.
    _QELZRECT GetImageRect() const override { return Reduce(QelEImageServerFilter::GetImageRect()); }
    _QELZRECT GetImageValidRect() const override { return Reduce(QelEImageServerFilter::GetImageValidRect()); }
    // Opens a read of rect (reduced; null: the reduced valid rectangle): the engine reads the
    // rectangle multiplied by f. The engine's status.
    int16_t OpenSequentialRead(const _QELZRECT* rect, QelZProgress* progress) override {
        m_HalfRect = rect ? *rect : GetImageValidRect();
        m_HalfLine = m_HalfRect.top;
        const int64_t f = Factor();
        if (!QelZRect(m_HalfRect).IsEmpty()) {
            const int64_t l = m_HalfRect.left * f, t = m_HalfRect.top * f;
            const int64_t r = m_HalfRect.right * f, b = m_HalfRect.bottom * f;
            if (l < INT32_MIN || t < INT32_MIN || r > INT32_MAX || b > INT32_MAX) return -1;
            m_FullRect = _QELZRECT{int32_t(l), int32_t(t), int32_t(r), int32_t(b)};
        } else {
            m_FullRect = m_HalfRect;
        }
        return Engine::OpenSequentialRead(&m_FullRect, progress);
    }
    // The next reduced row: the engine computes it from the current full-resolution row and
    // then passes over the other f - 1 rows of the block.
    int16_t GetLine(void* dst) override {
        int16_t st = Engine::GetLine(dst);
        if (st != 0) return st;
        const int32_t f = Factor();
        for (int32_t i = 1; i < f; ++i) {
            st = Engine::GetLine(nullptr);
            if (st != 0) return st;
        }
        return 0;
    }
    const int32_t* GetPyramidAbility() const override { return PyramidAblityArrary; }
    // The source's mapping to the full resolution, scaled by f with offsets moved to the centre
    // of the block: scale f S, offsets f O - (f - 1) / 2. The identity when that scale is not
    // above 0.
    QelZMapping2 GetMappingToOrgResolution() const override {
        const QelZMapping2 src = QelEImageServerFilter::GetMappingToOrgResolution();
        const int32_t fi = GetNowPyramidResolutionFact();
        const double f = fi > 0 ? double(fi) : 1.0;
        const double shift = fi > 0 ? (f - 1.0) / 2.0 : 0.0;
        QelZMapping2 m;
        const double scale = f * src.GetFact();
        if (!(scale > 0)) return QelZMapping2();
        if (m.SetMapping(scale, QelZVector2(f * src.GetOffset().x - shift, f * src.GetOffset().y - shift)) != 0)
            return QelZMapping2();
        return m;
    }
    // The mapping always follows from the source and f: -1.
    int16_t SetMappingToOrgResolution(const QelZMapping2&) override { return -1; }
    int16_t ConvertSrc2Dst(_QELZVECTOR2* out, const _QELZVECTOR2& in, uint8_t chain) const override {
        _QELZVECTOR2 p = in;
        if (chain) {
            const int16_t st = QelEImageServerFilter::ConvertSrc2Dst(&p, in, chain);
            if (st != 0) return st;
        }
        const double inv = 1.0 / double(Factor());
        if (out) *out = _QELZVECTOR2{p.x * inv, p.y * inv};
        return 0;
    }
    int16_t ConvertDst2Src(_QELZVECTOR2* out, const _QELZVECTOR2& in, uint8_t chain) const override {
        const double f = double(Factor());
        const _QELZVECTOR2 p{in.x * f, in.y * f};
        if (chain) return QelEImageServerFilter::ConvertDst2Src(out, p, chain);
        if (out) *out = p;
        return 0;
    }
    // The access region (or the reduced image rectangle) multiplied by f and grown by the
    // window's margins goes to the source; no region when growing fails.
    int16_t SetAccessRegionToSrc(int32_t inflateX, int32_t inflateY) override {
        QelEImageServer* src = this->GetSrc();
        if (!src) return -1;
        QelZPolygon2 poly;
        if (this->HasValidAccessRegion()) {
            this->GetAccessRegion().Get(&poly);
        } else {
            const _QELZRECT r = GetImageRect();
            const double e = 0.99999999;
            poly.InsBottom(QelZVector2(r.left, r.top));
            poly.InsBottom(QelZVector2(r.right - e, r.top));
            poly.InsBottom(QelZVector2(r.right - e, r.bottom - e));
            poly.InsBottom(QelZVector2(r.left, r.bottom - e));
        }
        const double f = double(Factor());
        QelZPolygon2 scaled;
        for (int32_t i = 0; i < poly.GetNum(); ++i) {
            const _QELZVECTOR2 p = poly.Get(i);
            scaled.InsBottom(QelZVector2(p.x * f, p.y * f));
        }
        QelERegion region(scaled);
        if (region.GetNum() >= 3 && region.Inflate(&region, double(inflateX), double(inflateY)) == 0)
            return src->SetAccessRegion(&region);
        return src->SetAccessRegion(nullptr);
    }
    _QELZRECT GetFilteringRect() const override { return m_HalfRect; }
    bool IsProcessRegionByDemosaicBase() const override { return false; }

    int16_t StartDemosaic(int32_t* marginX, int32_t* marginY, int32_t width) override {
        return StartDemosaicHalf(marginX, marginY, m_HalfRect.right - m_HalfRect.left, width);
    }
    int16_t DemosaicLine(Out* dst, const In* const* src, int32_t width, _COLORADDRESS colorAddress,
                         _QELZPIXEL32* monitor, int32_t threadIndex, int32_t threadCount) override {
        _LINEINFO info{m_HalfRect.left, m_HalfLine, uint8_t(m_HalfLine == m_HalfRect.top ? 1 : 0)};
        const int16_t st = DemosaicLineHalf(dst, src, m_HalfRect.right - m_HalfRect.left, width, colorAddress, monitor,
                                            threadIndex, threadCount, info);
        if (st == 0) ++m_HalfLine;
        return st;
    }
    int16_t EndDemosaic() override { return EndDemosaicHalf(); }

    // The method.
    virtual int16_t StartDemosaicHalf(int32_t* marginX, int32_t* marginY, int32_t outWidth, int32_t srcWidth) = 0;
    virtual int16_t DemosaicLineHalf(Out* dst, const In* const* src, int32_t outWidth, int32_t srcWidth,
                                     _COLORADDRESS colorAddress, _QELZPIXEL32* monitor, int32_t threadIndex,
                                     int32_t threadCount, const _LINEINFO& info) = 0;
    virtual int16_t EndDemosaicHalf() = 0;

    const _QELZRECT& GetHalfRect() const noexcept { return m_HalfRect; }
    const _QELZRECT& GetFullRect() const noexcept { return m_FullRect; }

protected:
    // The current factor, at least 1.
    int32_t Factor() const {
        const int32_t f = GetNowPyramidResolutionFact();
        return f > 0 ? f : 1;
    }
    _QELZRECT Reduce(const _QELZRECT& r) const {
        if (QelZRect(r).IsEmpty()) return r;
        const int32_t f = Factor();
        return _QELZRECT{r.left / f, r.top / f, r.right / f, r.bottom / f};
    }

    _QELZRECT m_HalfRect;  // the read's output rectangle, reduced
    _QELZRECT m_FullRect;  // m_HalfRect x f: the rectangle the engine reads
    int32_t m_HalfLine;    // the reduced row of the next output line
};

// The Bayer to RGB48 instance.
using QelEISDevelopDemosaicHalfBayer48 =
    QelEISDevelopDemosaicHalfBaseT<uint16_t, QelEImageTypeDefine::PF_BAYER, _QELZPIXEL48, QelEImageTypeDefine::PF_BGR48>;
