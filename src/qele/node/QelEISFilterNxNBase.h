// QelEISFilterNxNBase: the base of filters whose output pixel is computed from a neighbourhood
// of source pixels. A subclass reports the margins its kernel needs (StartFiltering), computes
// a span of one output row from the window's row pointers (FilteringLine) and cleans up after a
// read (EndFiltering). The base keeps the window of source rows (the line window it derives
// from), runs each span on one or two threads by the division protocol of its thread base, and,
// when the node has an access region and the subclass asks for it, computes only the region's
// spans of each row.
#pragma once

#include <cstdint>

#include "qele/node/QelEImageServerFilterBuffer.h"
#include "qele/thread/QelEThread.h"
#include "qelz/runtime/QelZBuffer.h"
#include "qelz/runtime/QelZPixel.h"
#include "qelz/runtime/QelZSemaphore.h"



class QelEISFilterNxNBase : public QelEImageServerFilterBuffer, public QelEThread {
public:
    // The row information given to the kernel.
    struct _LINEINFO {
        int32_t nX;          // x of the span's first pixel, in image coordinates
        int32_t nY;          // y of the row
        uint8_t bFirstLine;  // the row is the read's first
    };

    QelEISFilterNxNBase();
    // Ends the worker thread; a read still open is not closed.
    ~QelEISFilterNxNBase() override;

    // Asks the kernel's margins, sizes and opens the window, opens the worker; 0 with the
    // filter's read lock held. The status of StartFiltering, -1, or the window's status.
    int16_t OpenSequentialRead(const _QELZRECT* rect, QelZProgress* progress) override;
    // Computes the next row into dst (W pixels of the output format; null: the window advances
    // and the kernel gets a null destination). On 0 the row counter advances.
    int16_t GetLine(void* dst) override;
    // Closes the window, lets the subclass clean up, keeps the worker for the next read (unless
    // kill-on-close) and releases the lock. The window's close status; -1 when nothing is open.
    int16_t CloseSequentialRead() override;
    _QELZRECT GetFilteringRect() const override { return m_rcFiltering; }

    // One thread's share of the current span (the worker runs index 1).
    int16_t FilteringThread(int32_t index) override;
    // Under MTDA_PML the parallel multi-line count (always 1) is set and the row threads are
    // 1; under any other algorithm the row threads are set and the multi-line count is 1.
    int16_t SetUseThreadNum(int32_t requested, int32_t* taken) override;
    int32_t GetUseThreadNum() const override;
    // Stores the algorithm and re-applies the count the filter had under the old one.
    int16_t SetThreadDivAlgolithm(_MULTI_THREAD_DIV_ALGOLITHM algorithm) override;

    // Whether only the access region's spans of a row are computed; false here.
    virtual bool IsProcessRegionByNxNBase() const { return false; }
    // Called by every open with both margins 0 and the read's width: the subclass sets the margin
    // columns and rows its kernel needs and prepares its per-read state. 0, or a status that
    // fails the open.
    virtual int16_t StartFiltering(int32_t* marginX, int32_t* marginY, int32_t width) = 0;
    // Computes width output pixels into dst (null: writes nothing) from the row array src (entry
    // k is row y + k; each row readable from -marginX to width + marginX - 1 around the span's
    // first pixel). With count above 1 it runs once per index at the same time and computes only
    // its share by the division protocol.
    virtual int16_t FilteringLine(void* dst, const void* const* src, int32_t width, _QELZPIXEL32* side, int32_t index,
                                  int32_t count, const _LINEINFO& info) = 0;
    // Called by every close after the window is closed; the result is not used.
    virtual int16_t EndFiltering() = 0;
    virtual int32_t GetMaxPMLThreadAbility() const { return 1; }

    // The parallel multi-line count is always 1: writes 1 to taken. 0.
    int16_t SetUsePMLThreadNum(int32_t requested, int32_t* taken);
    int32_t GetLineY() const noexcept { return m_nLine; }

protected:
    // Runs the current span on the thread(s).
    int16_t CallFilteringLine();
    int16_t ComputeWholeRow(void* dst);
    int16_t ComputeRegionRow(unsigned char* dst);

    _QELZRECT m_rcFiltering;
    int32_t m_nLine;
    int32_t m_nFilteringMarginX;
    int32_t m_nFilteringMarginY;
    QelZBuffer<unsigned char> m_OneLine;
    int32_t m_nUsePMLThreadNum;
    void* m_pFilterDst;
    const void* const* m_ppFilterSrc;
    int32_t m_nFilterX;
    int32_t m_nFilterWidth;
    QelZBlockSemaphore m_FilteringLock;

private:
    const void* m_OneLineRow[1];  // the one-entry row array of a filter without margins
    uint8_t m_bFilteringOpen;
};
