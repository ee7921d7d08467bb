// The filter threads of a stage that computes its output row by row: each row (or span) is
// divided between the thread that pulls it through the stage (thread 0) and one worker thread
// that the object owns (thread 1). Per row the stage calls TriggerFilteringThread(width),
// computes thread 0's share with its own kernel (index 0) and calls WaitFilteringThreadDone;
// meanwhile the worker runs FilteringThread(1). When the worker has not picked the row up by the
// time of the wait, the calling thread takes the share back and computes it itself.
//
// Which pixels belong to which thread is the division algorithm's: interleaved (ODD_EVEN), two
// cursors racing from the ends (LEFT_RIGHT) or contiguous blocks (MTDA_SIMPLE, MTDA_PML). The
// trigger prepares the boundaries and cursors; kernels follow them through ForEachPixel.
//
// With a thread count of 1 there is no worker and thread 0 computes the whole row. Without a
// process-wide thread service (and the system registers none) a row is never split over more
// than two threads; with one, threads 2 and up are jobs handed to the service (up to
// kMaxThreads in all, never for LEFT_RIGHT). The object is driven by one calling thread at a
// time.
#pragma once

#include <atomic>
#include <cstdint>

#include "qelz/runtime/QelZThreadService.h"
#include "qely/QelYOneShotThread.h"

class QelEThread : public QelYOneShotThread {
public:
    enum _MULTI_THREAD_DIV_ALGOLITHM : int32_t {
        ODD_EVEN = 0,
        LEFT_RIGHT = 1,
        MTDA_SIMPLE = 2,
        MTDA_PML = 10,
    };

    // Timing totals in microseconds, gathered while m_bHist is set; never reset.
    struct _THREAD_HISTDATA {
        int64_t nMainTime;  // calling thread's own work: start of the wait - trigger
        int64_t nSubTime;   // thread 1's share: its end - its start
        int64_t nSyncGap;   // delay before thread 1's share started: its start - trigger
        int64_t nSyncWait;  // calling thread's waiting: end of the wait - start of the wait
        int32_t nSamples;   // waits counted
    };

    // The gap thread 1 keeps from thread 0's cursor under LEFT_RIGHT.
    static constexpr int32_t kLeftRightGap = 32;
    // The most threads of a row: two of the object's own, more only with a thread service.
    static constexpr int32_t kMaxOwnThreads = 2;
    static constexpr int32_t kMaxThreads = 8;

    QelEThread();
    // Ends the worker and waits for it. A stage ends its rows (and its reads) before it is
    // destroyed: a row still in flight would run FilteringThread on a destroyed stage.
    ~QelEThread() override;
    QelEThread(const QelEThread&) = delete;
    QelEThread& operator=(const QelEThread&) = delete;

    // Thread 1's share of the current row, on the worker (or on the calling thread when it takes
    // the share back). An exception leaving the share gives -1.
    int16_t OneShotFunc() override;

    // 1 with one thread; otherwise makes the worker: 0, or 1 when that failed (the stage then
    // runs on one thread for good, until SetUseThreadNum raises the count again).
    virtual int16_t CreateFilteringThread();
    // The stage computes thread index's share of the current row.
    virtual int16_t FilteringThread(int32_t index) = 0;
    // 1 with fewer than two threads; makes the worker when there is none (returning a non-zero
    // result of CreateFilteringThread), and the service jobs of threads 2 and up; else 0.
    virtual int16_t OpenFilteringThread();
    // 1 with fewer than two threads; with kill-on-close the result of KillFilteringThread;
    // else 0 and the worker stays for the next read.
    virtual int16_t CloseFilteringThread();
    // Prepares the division of width pixels and starts thread 1's share (and hands the shares
    // of threads 2 and up to the service): 1 with one thread, 0 when the worker was triggered,
    // -1 when there is no worker or a row is already in flight. The boundaries and cursors are
    // set whatever the result.
    virtual int16_t TriggerFilteringThread(int32_t width);
    // Waits for thread 1's share and the service's shares (a share the service has not started
    // is taken back and computed here): 1 with one thread, else the first non-zero status of
    // the shares 1, 2, ..., or 0.
    virtual int16_t WaitFilteringThreadDone();
    // 1 with fewer than two threads; asks the worker to end after its current job: 0, or -1
    // without a worker.
    virtual int16_t RequestFilteringThreadDie();
    // 1 with fewer than two threads; ends the worker and waits for it: 0, or -1 without one.
    virtual int16_t KillFilteringThread();
    virtual int16_t SetThreadKillOnClose(uint8_t kill);
    // The most threads the stage's kernel can use; stages that follow the division protocol
    // override it.
    virtual int32_t GetMaxThreadAbility() const;
    // 1 for a request of 0 or less, else the smallest of the request, GetMaxThreadAbility() and
    // 2 (kMaxThreads while a thread service is registered and the algorithm is not
    // LEFT_RIGHT); also written to *taken when given. Creates and ends no thread. 0.
    virtual int16_t SetUseThreadNum(int32_t requested, int32_t* taken);
    virtual int32_t GetUseThreadNum() const;
    // Stores the algorithm; LEFT_RIGHT lowers a thread count above 2 to 2. 0.
    virtual int16_t SetThreadDivAlgolithm(_MULTI_THREAD_DIV_ALGOLITHM algorithm);
    virtual _MULTI_THREAD_DIV_ALGOLITHM GetThreadDivAlgolithm() const;

    // The enumerator's name, or null for any other value.
    static const char* GetMTDAString(_MULTI_THREAD_DIV_ALGOLITHM algorithm);

    const _THREAD_HISTDATA& GetHistData() const { return m_HistData; }

    // Timing statistics on: set by the develop-time report around a develop, while no row is in
    // flight.
    static uint8_t m_bHist;

protected:
    // The division protocol: calls pixel(x) for every pixel x of thread index's share of the
    // current row, in the order the algorithm gives. Under LEFT_RIGHT thread 1 claims each
    // pixel (moves its cursor past it) before computing it and stops kLeftRightGap pixels short
    // of thread 0's cursor; thread 0 computes up to thread 1's cursor.
    template <class Pixel>
    void ForEachPixel(int32_t index, Pixel&& pixel);

    int32_t m_nUseThreadNum;
    _MULTI_THREAD_DIV_ALGOLITHM m_DivAlgolithm;
    int32_t m_nDivWidth;
    int32_t m_DivBoundary[kMaxThreads + 1];
    uint8_t m_bKillOnClose;
    _THREAD_HISTDATA m_HistData;
    // Time stamps of the current row in microseconds of the monotonic clock.
    int64_t m_tvTrigger;
    int64_t m_tvSubStart;
    int64_t m_tvWaitStart;
    int64_t m_tvSubEnd;

    // The LEFT_RIGHT cursors, each written by its own thread and read by the other while the row
    // runs; each lies at least 512 bytes from every other member.
    char m_PadBeforeLeft[512];
    std::atomic<int32_t> m_nLeftPos;   // next pixel thread 0 will compute
    char m_PadBetween[512];
    std::atomic<int32_t> m_nRightPos;  // next pixel thread 1 will compute
    char m_PadAfterRight[512];

private:
    class Job;
    static int64_t Now();
    // The service's shares: makes the missing jobs, submits them, collects them.
    void MakeServiceJobs();
    void SubmitServiceJobs(int32_t count);
    int16_t CollectServiceJobs(int32_t count);
    void DropServiceJobs();

    // The jobs of threads 2 and up (while a service is registered), and whether each was
    // accepted by the service for the current row.
    QelZObjContainer<QelZThreadServiceJob> m_Jobs[kMaxThreads - kMaxOwnThreads];
    uint8_t m_bJobSubmitted[kMaxThreads - kMaxOwnThreads];
    int32_t m_nRowThreads;  // threads of the row in flight
};

template <class Pixel>
void QelEThread::ForEachPixel(int32_t index, Pixel&& pixel) {
    const int32_t width = m_nDivWidth;
    const int32_t count = m_nUseThreadNum < 1 ? 1 : m_nUseThreadNum;
    switch (m_DivAlgolithm) {
        case ODD_EVEN:
            for (int32_t x = index; x < width; x += count) pixel(x);
            break;
        case LEFT_RIGHT:
            if (index == 0) {
                int32_t p = m_nLeftPos.load(std::memory_order_relaxed);
                while (p <= m_nRightPos.load(std::memory_order_seq_cst)) {
                    pixel(p);
                    ++p;
                    m_nLeftPos.store(p, std::memory_order_seq_cst);
                }
            } else if (index == 1) {
                int32_t p = m_nRightPos.load(std::memory_order_relaxed);
                while (p >= m_nLeftPos.load(std::memory_order_seq_cst) + kLeftRightGap) {
                    m_nRightPos.store(p - 1, std::memory_order_seq_cst);
                    pixel(p);
                    --p;
                }
            }
            break;
        default:
            if (index >= 0 && index < count && index < kMaxThreads) {
                for (int32_t x = m_DivBoundary[index]; x < m_DivBoundary[index + 1]; ++x) pixel(x);
            }
            break;
    }
}
