// The demosaic engine: the node template through which every demosaic method and every line
// stage on demosaic working pixels turns the lines of its source into output lines.
//
// QelEISDevelopBaseT fixes a line-window node's input and output pixel formats.
// QelEISDevelopDemosaicBaseT<In, InFmt, Out, OutFmt> owns what every method shares: the source
// check, the window of source lines, the pieces of a row inside the access region, the colour
// phase of each piece, the split of a piece over filter threads, monitoring and the open lock.
// A method implements StartDemosaic (its margins), DemosaicLine (one piece of one row) and
// EndDemosaic.
//
// Multi-line mode: with a process-wide thread service registered, the division algorithm
// MTDA_PML and a method whose GetMaxPMLThreadAbility is above 1, whole rows are made at the same
// time by chained jobs (PMLThreadJob) on the service's threads. The thread that has just advanced
// the source window starts the job of the next row (so the window advances strictly row by
// row), every job writes into a line of the engine's FIFO and commits it in row order, and the
// reading thread copies the finished lines out in order. m_TriggerToken is held while a chain of
// jobs runs; the reader restarts a chain that stopped (no free line) when it can take the token.
// The system registers no service, so by default every row is made on the reading thread and at
// most one filter thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "host/HostSemaphore.h"
#include "qele/node/QelEImageServerFilterBuffer.h"
#include "qele/node/QelEImageTypeDefine.h"
#include "qele/thread/QelEThread.h"
#include "qele/thread/QelZFIFOPixelLine.h"
#include "qelz/rawcodec/QelZMV2TypeDefine.h"
#include "qelz/runtime/QelZBuffer.h"
#include "qelz/runtime/QelZObjContainer.h"
#include "qelz/runtime/QelZPixel.h"
#include "qelz/runtime/QelZSemaphore.h"
#include "qelz/runtime/QelZThreadService.h"
#include "qelz/tccb/QelZTccbPixelsIO.h"

// A line-window node of fixed input and output formats; N is the output pixel's size in bytes.
template <class Base, QelEImageTypeDefine::_PIXEL_FORMAT InFmt, QelEImageTypeDefine::_PIXEL_FORMAT OutFmt,
          int32_t N>
class QelEISDevelopBaseT : public Base {
public:
    using _PIXEL_FORMAT = QelEImageTypeDefine::_PIXEL_FORMAT;
    ~QelEISDevelopBaseT() override = default;

    int16_t Progress2(int32_t count) const override { return QelEImageServer::Progress2(count); }
    _PIXEL_FORMAT GetPixelFormat() const override { return OutFmt; }
    int32_t GetPixelBits() const override { return 8 * N; }
    int32_t GetPixelBytes() const override { return N; }
    // Accepts only a source of the input format: -1 (the old source kept) for any other.
    int16_t SetSrc(QelEImageServer* src) override {
        if (!src || src->GetPixelFormat() != InFmt) return -1;
        return Base::SetSrc(src);
    }
};

// The colour-phase shift: code c moved by s (bit 0 one column, bit 1 one row) inside its group
// of four; -1 for a code outside 0 to 11.
inline QelZMV2TypeDefine::_COLORADDRESS QelEShiftColorAddress(QelZMV2TypeDefine::_COLORADDRESS c,
                                                              int32_t s) noexcept {
    if (c < 0 || c > 11) return -1;
    const int32_t group = c & ~3;
    return group + ((c - group) ^ (s & 3));
}

template <class In, QelEImageTypeDefine::_PIXEL_FORMAT InFmt, class Out, QelEImageTypeDefine::_PIXEL_FORMAT OutFmt>
class QelEISDevelopDemosaicBaseT
    : public QelEISDevelopBaseT<QelEImageServerFilterBuffer, InFmt, OutFmt, int32_t(sizeof(Out))>,
      public QelEThread {
public:
    using _COLORADDRESS = QelZMV2TypeDefine::_COLORADDRESS;
    using Window = QelEImageServerFilterBuffer;
    using Base = QelEISDevelopBaseT<QelEImageServerFilterBuffer, InFmt, OutFmt, int32_t(sizeof(Out))>;

    // The most pieces a row of the access region is cut into.
    static constexpr int32_t kMaxPieces = 16;
    // The most threads of a multi-line read (the reading thread and 127 jobs).
    static constexpr int32_t kMaxPMLThreads = 128;

    // One row of the multi-line mode, run by the thread service.
    class PMLThreadJob : public QelZThreadServiceJob {
    public:
        PMLThreadJob(QelEISDevelopDemosaicBaseT* engine, int32_t stealLimit) noexcept
            : m_pEngine(engine), m_nStealLimit(stealLimit), m_pLine(nullptr) {}
        ~PMLThreadJob() override = default;
        // Makes the row into the job's line and commits it; then, up to the steal limit, runs
        // the row it triggered itself when the service has not started that job yet.
        int16_t RunInternal() override;

        QelEISDevelopDemosaicBaseT* m_pEngine;  // not a reference: the engine outlives its jobs
        int32_t m_nStealLimit;
        std::atomic<Out*> m_pLine;
    };

    QelEISDevelopDemosaicBaseT();
    // Ends the filter thread and waits for every job; a read still open is not closed.
    ~QelEISDevelopDemosaicBaseT() override;

    int16_t ProgressEnd2() const override { return QelEImageServer::ProgressEnd2(); }
    int16_t ProgressIdle2() const override { return QelEImageServer::ProgressIdle2(); }
    int16_t Progress2(int32_t count) const override { return QelEImageServer::Progress2(count); }
    int32_t GetNowPyramidResolutionFact() const override { return QelEImageServer::GetNowPyramidResolutionFact(); }

    // Opens a read of rect (null: the source's valid rectangle): 0 with the open lock held until
    // the close; the method's StartDemosaic status; -1 for a source of another format or size
    // or a failed allocation; the window's status.
    int16_t OpenSequentialRead(const _QELZRECT* rect, QelZProgress* progress) override;
    // The next row into dst (null consumes it). 0; 1 on a cancel; a failure, after which every
    // further call fails too.
    int16_t GetLine(void* dst) override;
    // Drains the jobs, closes the window, ends the method. The window's close status.
    int16_t CloseSequentialRead() override;
    _QELZRECT GetFilteringRect() const override { return m_DemosaicRect; }

    // Slots of the thread base.
    int16_t FilteringThread(int32_t index) override;
    int16_t SetUseThreadNum(int32_t count, int32_t* taken) override;
    int32_t GetUseThreadNum() const override;
    int16_t SetThreadDivAlgolithm(_MULTI_THREAD_DIV_ALGOLITHM algorithm) override;

    // Whether the engine cuts rows by the access region (true) or the method does.
    virtual bool IsProcessRegionByDemosaicBase() const { return true; }
    // The method: its margins (both preset to 0) for a read of width pixels; non-zero refuses
    // the read.
    virtual int16_t StartDemosaic(int32_t* marginX, int32_t* marginY, int32_t width) = 0;
    // width output pixels into dst from the source line pointers src (src[k] the row k below,
    // each at the pixel under dst[0]); colorAddress the phase of that pixel; monitor null or one
    // 32-bit value per pixel; the share threadIndex of threadCount calls made at once.
    virtual int16_t DemosaicLine(Out* dst, const In* const* src, int32_t width, _COLORADDRESS colorAddress,
                                 _QELZPIXEL32* monitor, int32_t threadIndex, int32_t threadCount) = 0;
    virtual int16_t EndDemosaic() = 0;
    // Computes row m_CurrentLine into dst (null: only advances); job is the holder a multi-line
    // job passes, null otherwise.
    virtual int16_t GetLineSub(void* dst, QelZObjContainer<PMLThreadJob>* job);
    // How many multi-line threads the method can use; 1: the mode never engages.
    virtual int32_t GetMaxPMLThreadAbility() const { return 1; }

    // Multi-line mode.
    int16_t TriggerParallelMultiLineJob(Out* line, QelZObjContainer<PMLThreadJob>* next);
    int16_t CallDemosaicLinePML(Out* dst, const In* const* lines, int32_t width, _COLORADDRESS colorAddress,
                                uint8_t lastPiece, QelZObjContainer<PMLThreadJob>* next);
    int16_t GetLineJob(Out* line, QelZObjContainer<PMLThreadJob>* next);

    int32_t GetPMLJobNum() const noexcept { return m_PMLJobNum; }
    int32_t GetPMLThreadNum() const noexcept { return m_PMLThreadNum; }
    int32_t GetMarginX() const noexcept { return m_MarginX; }
    int32_t GetMarginY() const noexcept { return m_MarginY; }

protected:
    // Runs the kernel call of the call fields on every filter thread.
    int16_t CallDemosaicLine();
    int16_t GetLinePML(void* dst);
    // Copies a finished line of the FIFO into the reader's row: the pieces of the row inside
    // the access region (the whole row without one).
    void CopyOutPML(void* dst, const Out* line) const;
    void DrainPML();
    static bool HasThreadService() { return !QelZThreadService::m_sptheQelZThreadService.IsEmpty(); }

    _QELZRECT m_DemosaicRect;
    std::atomic<int32_t> m_CurrentLine;
    int32_t m_MarginX;
    int32_t m_MarginY;
    QelZBufferAligned<In, 128> m_LineBuffer;
    QelZFIFOPixelLine<Out> m_LineFIFO;
    int32_t m_PMLJobNum;
    int32_t m_PMLThreadNum;
    HostSemaphore m_TriggerToken;
    QelZSemaphore m_TriggerLock;
    QelZBuffer<QelZObjContainer<PMLThreadJob>> m_PMLJobs;
    int32_t m_NextJob;
    QelZTccbPixelsIO m_MonitorIO;
    QelZBuffer<_QELZPIXEL32> m_MonitorLine;
    Out* m_CallDst;
    const In* const* m_CallSrc;
    int32_t m_CallWidth;
    _COLORADDRESS m_CallColorAddress;
    _QELZPIXEL32* m_CallMonitor;
    QelZBlockSemaphore m_OpenLock;

private:
    const In* m_OneLine[1];   // the one-entry source array of a method without a window
    uint8_t m_bOpen;          // a read is open
    int16_t m_nFailed;        // the status that ended the read's rows; 0 while they go on
    int32_t m_nDelivered;     // rows delivered by the reader in the multi-line mode
};

extern template class QelEISDevelopDemosaicBaseT<uint16_t, QelEImageTypeDefine::PF_BAYER, _QELZPIXEL48,
                                                 QelEImageTypeDefine::PF_BGR48>;

// The Bayer to RGB48 instance of the simple demosaics.
using QelEISDevelopDemosaicBayer48 =
    QelEISDevelopDemosaicBaseT<uint16_t, QelEImageTypeDefine::PF_BAYER, _QELZPIXEL48, QelEImageTypeDefine::PF_BGR48>;
extern template class QelEISDevelopDemosaicBaseT<uint16_t, QelEImageTypeDefine::PF_BAYER, uint16_t,
                                                 QelEImageTypeDefine::PF_BAYER>;

// The Bayer to Bayer instance of the stages that rewrite a mosaic before the demosaic.
using QelEISDevelopDemosaicBayer16 =
    QelEISDevelopDemosaicBaseT<uint16_t, QelEImageTypeDefine::PF_BAYER, uint16_t, QelEImageTypeDefine::PF_BAYER>;
