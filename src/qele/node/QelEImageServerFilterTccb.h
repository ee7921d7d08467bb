// QelEImageServerFilterTccb: the filter node for transformations that need a whole area of their
// source at once (turning, mirroring, scaling). For every request it reads the source area the
// request needs into a tiled image (the source's tiled read), lets the subclass transform that
// image into a new one in this node's coordinates (ExecFilter), and serves the request from the
// new image: row by row through the pull protocol, or whole through its own tiled read.
//
// A subclass supplies ExecFilter, the two rectangle mappings between its coordinates and its
// source's, its object type and its cache key. Rows of a 48-bit node are held as 8-byte pixels
// in the filtered image and narrowed to 6 bytes when served; a filtered image that already holds
// 6-byte pixels is served as it is.
#pragma once

#include <cstdint>

#include "qele/node/QelEImageServerFilter.h"
#include "qelz/geometry/QelZRect.h"
#include "qelz/runtime/QelZSemaphore.h"

class QelZTccbSequential;

class QelEImageServerFilterTccb : public QelEImageServerFilter {
public:
    QelEImageServerFilterTccb();
    // Ends the row access and disposes the filtered image.
    ~QelEImageServerFilterTccb() override;

    // The source's rectangles mapped into this node's coordinates (unchanged when empty).
    _QELZRECT GetImageRect() const override;
    _QELZRECT GetImageValidRect() const override;

    // Filters rect (null: the valid rectangle) and opens a row access on the result; 0 with the
    // read lock held. The source's status, or -1 without a source, when the transformation
    // fails or no row access can be made.
    int16_t OpenSequentialRead(const _QELZRECT* rect, QelZProgress* progress) override;
    // The next row (null: skipped). -1 without an open read or when the row cannot be had.
    int16_t GetLine(void* buffer) override;
    // Ends the access, disposes the filtered image and releases the read lock: 0; -1 (releasing
    // nothing) when no sequential read is open.
    int16_t CloseSequentialRead() override;

    // Filters rect (null: the valid rectangle) into the filtered image; filled, when given,
    // receives the part the image really covers. The source's status, or -1.
    int16_t OpenTccbRead(const _QELZRECT* rect, QelZProgress* progress, _QELZRECT* filled) override;
    // The filtered image; the node keeps it.
    QelZTccb* GetTccb() override { return m_pTccb; }
    // Ends a row access and disposes the filtered image. 0.
    int16_t CloseTccbRead() override;

    // Points through the two rectangle mappings at whole-pixel precision.
    _QELZVECTOR2 CnvSrc2Dst(const _QELZVECTOR2& p) const override;
    _QELZVECTOR2 CnvDst2Src(const _QELZVECTOR2& p) const override;

    // The transformation: source holds the source's pixels of the needed area (it stays the
    // source's); the result is a new image of the same pixel size holding rect at its own
    // coordinates, owned by this node from then on. Null on failure.
    virtual QelZTccb* ExecFilter(QelZTccb* source, const _QELZRECT& rect, const QelZRect& srcImageRect,
                                 const QelZRect& srcValidRect) = 0;
    // The rectangle of this node that the source's rect becomes; rect unchanged here.
    virtual QelZRect CalcFilteringDstRect(const QelZRect& rect, const QelZRect& srcImageRect,
                                          const QelZRect& srcValidRect) const;
    // The source rectangle needed for this node's rect; rect unchanged here.
    virtual QelZRect CalcFilteringSrcRect(const QelZRect& rect, const QelZRect& srcImageRect,
                                          const QelZRect& srcValidRect) const;

    // The filtering step of both opens; rect is a rectangle of this node.
    int16_t OpenTccbReadAndFiltering(const _QELZRECT& rect, QelZProgress* progress, _QELZRECT* filled);
    // Ends the row access and disposes the filtered image.
    void DisposeTccb();
    // Ends the row access; the filtered image stays.
    void DiposeSequentialAccessObject();

protected:
    QelZTccb* m_pTccb;
    QelZTccbSequential* m_pSequential;
    QelZBlockSemaphore m_TccbReadLock;

private:
    int32_t m_nSeqWidth;     // pixels of a row of the open sequential read
    uint8_t m_bSeqOpen;      // a sequential read is open (the read lock is held)
};
