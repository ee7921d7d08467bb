// QelEISThread: a filter that changes no pixel but splits a chain into two pipeline stages.
// While a rectangle is read through it, a worker thread of its own pulls the source's lines, in
// order, into a FIFO of lines, and the consumer's GetLine takes them out. Everything upstream
// runs on the stage's thread while the consumer works on earlier lines on its own thread.
//
// The worker is made at the first open and kept for later reads (unless kill-on-close is set);
// the producer job starts with the consumer's first GetLine. Sources are opened and closed on the
// consumer's thread and read on the worker. A source failure, a cancel or an early close ends the
// FIFO (status -19000), which every look of either side sees; each side yields once and then
// waits at most 1 ms at a time, so no wait outlives an end.
//
// One consumer thread calls open, GetLine and close; the node lock is held from a successful open
// to the close. A node must not be destroyed while a read is open.
#pragma once

#include <cstdint>

#include "qele/node/QelEImageServerFilter.h"
#include "qele/thread/QelZFIFOPixelLine.h"
#include "qely/QelYOneShotThread.h"

class QelEISThread : public QelEImageServerFilter, public QelYOneShotThread {
public:
    static constexpr _OBJECT_TYPE kObjectType = 3600;
    static constexpr int32_t kDefaultFIFOSize = 256;
    static constexpr int32_t kMinFIFOSize = 4;
    static constexpr int32_t kProcessors = 32;

    // Statistics, gathered while m_bHist is set; never reset. Times in microseconds. A line
    // counts as waited for when the first look found nothing and the side had to yield or wait.
    struct _THREAD_HISTDATA {
        int32_t nReadLines;      // lines the consumer took
        int32_t nReadWaitLines;  // of these, lines the consumer waited for
        int64_t nReadWaits;      // the consumer's timed waits
        int64_t nReadWaitTime;   // the consumer's waiting time
        int32_t nWriteLines;     // lines the producer took a free line for
        int32_t nWriteWaitLines; // of these, lines the producer waited for a free line for
        int64_t nWriteWaits;     // the producer's timed waits
        int64_t nWriteWaitTime;  // the producer's waiting time
        int32_t nLinesOnProcessor[kProcessors];  // lines produced per processor number
        int64_t nJobTime;        // duration of the last producer job
    };

    QelEISThread();
    // Ends the worker and waits for it, then empties the FIFO.
    ~QelEISThread() override;

    _OBJECT_TYPE GetObjectType() const override { return kObjectType; }
    // Opens the source over the rectangle (null: the valid image rectangle), makes the FIFO's
    // lines and makes sure the worker exists. 0 keeps the node lock until the close; -1 when a
    // line cannot be allocated; else the status of the progress start, the source's open or the
    // worker's creation.
    int16_t OpenSequentialRead(const _QELZRECT* rect, QelZProgress* progress) override;
    // Takes the next line (the first call starts the producer) and copies the part the source
    // covers into buffer; with null the line is dropped. -1 past the rectangle or without an
    // open read; 1 when the consumer's progress was cancelled; -19000 once the FIFO has ended
    // (the lines produced before a source failure are handed out first).
    int16_t GetLine(void* buffer) override;
    // Stops the producer (when lines are left) or waits for it, empties the FIFO and closes the
    // source. The source's close status, else that of the progress end; -1 without an open read.
    int16_t CloseSequentialRead() override;
    // The source's keys: the stage is invisible to caching.
    int16_t GetCacheManKey(QelZCacheManKey* key, QelZCacheManKey* rectKey, QelZRect* rect) const override;

    // The producer job, on the worker thread (or on the closing thread when the worker never
    // picked it up, in which case it stops at once on the ended FIFO).
    int16_t OneShotFunc() override;
    // -1 below kMinFIFOSize (the size is kept); else 0 and the next open uses it.
    virtual int16_t SetFIFOSize(int32_t lines);
    // End the worker at every close instead of keeping it. 0.
    virtual int16_t SetThreadKillOnClose(uint8_t kill);

    int32_t GetFIFOSize() const { return m_nFIFOSize; }
    const _THREAD_HISTDATA& GetHistData() const { return m_HistData; }

    // Statistics on: set by the develop-time report around a develop, while no read runs.
    static uint8_t m_bHist;

protected:
    _QELZRECT m_rcRequest;
    QelZFIFOPixelLine<unsigned char> m_Lines;
    int32_t m_nFIFOSize;
    int32_t m_nLine;
    uint8_t m_bStartPending;
    uint8_t m_bKillOnClose;
    _THREAD_HISTDATA m_HistData;
    QelZBlockSemaphore m_Lock;

private:
    static int64_t Now();
    // One timed wait of the FIFO on sem; with counting set, adds it to waits and its duration to
    // time.
    static void WaitLine(HostSemaphore& sem, bool counting, int64_t& waits, int64_t& time);
    // Ends a failed open after the source was opened: closes it, ends the progress, unlocks.
    void UndoOpen();

    uint8_t m_bOpen;            // a read is open (consumer only)
    uint8_t m_bReadAborted;     // the consumer ended the FIFO itself (consumer only)
    int32_t m_nCopyOffset;      // bytes from a FIFO line's start to the part the source covers
    int32_t m_nCopyBytes;       // bytes of that part
};
