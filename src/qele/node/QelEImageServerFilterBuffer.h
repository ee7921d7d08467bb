// QelEImageServerFilterBuffer: the filter node for filters whose output line depends on a
// neighbourhood of source lines. While a rectangle is read it keeps a sliding window of
// 2 × marginY + 1 source lines around the line being produced, each widened by marginX columns
// on either side, in a pixel-line FIFO. Whatever part of the window lies outside the source image
// is filled either with a fixed pixel value or by repeating the two outermost image pixels (lines)
// alternately, so that every filled pixel keeps the column (line) parity of the image pixel it
// copies: a Bayer mosaic stays in phase across the fill.
//
// Subclasses read the window through StartReference / ReferenceLine / EndReference after GetLine
// with a null destination, or take the window's middle line through GetLine with a destination.
//
// Requests reaching outside the image never make the window larger than the set margins ask:
// lines and columns beyond the image come from the edge fill, and the source is read only over
// the image part it covers (at least two lines and two columns, for the parity fill).
#pragma once

#include <cstdint>

#include "qele/node/QelEImageServerFilter.h"
#include "qele/thread/QelZFIFOPixelLine.h"
#include "qelz/runtime/QelZBuffer.h"
#include "qelz/runtime/QelZSemaphore.h"

class QelEImageServerFilterBuffer : public QelEImageServerFilter {
public:
    QelEImageServerFilterBuffer();
    // Frees the window; a read still open is not closed.
    ~QelEImageServerFilterBuffer() override;

    // Opens a read of rect (null = the valid image rectangle): 0 with the node lock held until
    // the close. -1 for an empty request, an image too small for the parity fill (narrower or
    // lower than 2 where the fill needs it) or a failed allocation; else the source's status.
    int16_t OpenSequentialRead(const _QELZRECT* rect, QelZProgress* progress) override;
    // Advances the window by one output line; with a destination, copies the middle line's
    // requested pixels into it. 1 on a cancel (checked every 16 lines) or when the window is
    // short of lines; -19000 once a source error has ended the read; else the source's status.
    int16_t GetLine(void* buffer) override;
    // Ends referencing, closes the source, empties the window, restores the set margins and
    // releases the node lock. The base filter's close status.
    int16_t CloseSequentialRead() override;

    // One source pixel (the source's pixel size) that fills everything outside the image; null,
    // no source or a failed allocation clears it (parity fill). 0.
    virtual int16_t SetOutOfPixelValue(const void* pixel);
    virtual const void* GetOutOfPixelValue() const;
    // Margin columns and lines (a 0 becoming 1) and the number of released lines the window
    // holds back for parallel multi-line jobs. -1 when a margin is negative (nothing changes).
    virtual int16_t SetBufferSize(int32_t marginX, int32_t marginY, int32_t holdLines);
    // Builds the window pointer array of the current line: two nulls, the 2 × marginY + 1
    // window lines top to bottom (each at the request's left column), two nulls. 0; 1 when the
    // window is short of lines; -1 without a window; -19000 after a source error.
    virtual int16_t StartReference();
    // The middle entry of the pointer array (line y + k at entry k); with dx > 0 the middle of
    // a copy whose lines are advanced by dx pixels. Null without referencing, for a negative
    // dx, or for a dx that would point past the line's end.
    virtual unsigned char** ReferenceLine(int32_t dx) const;
    // Ends referencing: 0; -1 without a window.
    virtual int16_t EndReference();
    // For parallel multi-line jobs: the pointer array of the current line as ReferenceLine(dx)
    // builds it, copied into its own slot of a ring of hold lines + 1 slots made at the open, so
    // that a job keeps its line's pointers while the window advances for later lines. The slot
    // stays valid until the window has advanced hold lines + 1 more lines (the released lines
    // the window holds back keep the pixels valid as long). Needs no StartReference. Null
    // without a window, without hold lines, for a negative dx or one past the line's end, or
    // when the window is short of lines.
    virtual unsigned char** ReferenceLine4PML(int32_t dx);
    // Called with every image line that enters the window, after its edge fill: the line at the
    // request's left column, the request's width and left, and the line's y. Non-zero fails the
    // fetch. Does nothing here.
    virtual int16_t FilteringAfterGetLineSrc(void* line, int32_t width, int32_t x, int32_t y);

    // Fetches window line m_nSrcLine into a window line buffer: from the source, from the edge
    // fill or from the out-of-pixel value. 0, or the source's or the hook's status.
    int16_t GetLineAndFill(unsigned char* buffer);

    int32_t GetMarginX() const noexcept { return m_nMarginX; }
    int32_t GetMarginY() const noexcept { return m_nMarginY; }
    int32_t GetHoldLines() const noexcept { return m_nHoldLines; }
    const _QELZRECT& GetRequestRect() const noexcept { return m_rcRequest; }
    const _QELZRECT& GetSourceRect() const noexcept { return m_rcSource; }
    bool IsFillOnly() const noexcept { return m_bFillOnly != 0; }

protected:
    // Releases what an open took when the open fails: the base read, the buffers, the lock.
    int16_t FailOpen(int16_t status, bool baseOpen);
    void FreeWindow() noexcept;
    int16_t FetchLine();
    int16_t PullImageRow(unsigned char* buffer, int32_t y);
    void FillValue(unsigned char* buffer) const noexcept;

    _QELZRECT m_rcRequest;
    _QELZRECT m_rcSource;
    // The image part the source is opened for: the image part of m_rcSource, widened to two
    // lines (columns) at the image's nearest edge where the parity fill needs them.
    _QELZRECT m_rcRead;
    int32_t m_nOutLine;
    int32_t m_nSrcLine;
    uint8_t m_bFirstLine;
    uint8_t m_bWindowOpen;
    QelZFIFOPixelLine<unsigned char> m_Lines;
    int32_t m_nMarginX;
    int32_t m_nMarginY;
    int32_t m_nHoldLines;
    QelZBuffer<unsigned char> m_OutOfPixelValue;
    uint8_t m_bReferencing;
    QelZBufferAligned<unsigned char*, 128> m_RefLines;
    mutable QelZBufferAligned<unsigned char*, 128> m_RefLinesShift;
    QelZBufferAligned<unsigned char*, 128> m_RefLinesPML;
    uint8_t m_bFillOnly;
    QelZBlockSemaphore m_Lock;

private:
    int32_t m_nSetMarginX;       // the margins as set, restored by every close
    int32_t m_nSetMarginY;
    int32_t m_nPixelBytes;       // the source's pixel size during a read
    int32_t m_nReadNext;         // the next source row to pull
    uint8_t m_bBaseOpen;         // the base filter was opened by this read
    uint8_t m_bReadOpen;         // a read is open (the node lock is held)
    uint8_t m_bStaged;           // the read columns do not lie inside the window line
    // The two image lines of each parity last read near an edge (whole window lines), for the
    // parity fill of lines above and below the image. Sources write whole pixels into them, so
    // they are aligned like the window's lines.
    QelZFIFOPixelLineBuffer<unsigned char> m_Parity[2];
    // A source row when its columns do not lie inside the window line (aligned the same way).
    QelZFIFOPixelLineBuffer<unsigned char> m_Stage;
};
