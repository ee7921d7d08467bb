// The process-wide thread service and its jobs. The service itself is not part of this system:
// its holder m_sptheQelZThreadService starts empty and nothing here fills it. Engine stages test
// whether a service is registered and, when one is, hand it jobs for the threads beyond their own
// worker; without one, a row is never split over more than two threads.
//
// What callers rely on from a service: SubmitJob calls the job's InsertJobList when it queues
// the job, runs the job's RunInternal on one of its threads and calls DeleteJobList when the run
// ends, keeping its own reference to the job meanwhile. WithdrawJob answers 0 only for a job
// still waiting in its queue, which it then drops (calling DeleteJobList) and never runs.
#pragma once

#include <atomic>
#include <cstdint>

#include "host/HostSemaphore.h"
#include "qelz/runtime/QelZObjContainer.h"
#include "qelz/runtime/QelZObjContents.h"

class QelZThreadServiceJob : public QelZObjContents {
public:
    typedef int16_t (*Callback)(int32_t, int32_t);

    // The time-out status of WaitSubThreadExit.
    static constexpr int16_t kErrTimeout = -11011;
    // The status of InsertJobList when the job was already queued (its idle semaphore taken).
    static constexpr int16_t kErrBusy = -29296;

    explicit QelZThreadServiceJob(Callback callback = nullptr, int32_t arg1 = 0, int32_t arg2 = 0) noexcept;
    // Waits without limit until the job is no longer queued or running.
    ~QelZThreadServiceJob() override;
    QelZThreadServiceJob(const QelZThreadServiceJob&) = delete;
    QelZThreadServiceJob& operator=(const QelZThreadServiceJob&) = delete;

    // Called by the service when it queues the job: takes the idle semaphore without waiting and
    // sets the queued flag. 0, or kErrBusy when the semaphore was taken already.
    virtual int16_t InsertJobList();
    // Called by the service when the run ends or the job is withdrawn: clears the queued flag
    // and signals the idle semaphore. 0.
    virtual int16_t DeleteJobList();
    // The job's work: the callback's result for its two arguments (0 without a callback).
    virtual int16_t RunInternal();

    // -1 at once when the job is not queued. Otherwise waits for the idle semaphore (without
    // limit for -1, else up to timeoutMs; kErrTimeout when the time runs out), signals it again
    // and returns 0 when the job is still queued, -1 when it ended meanwhile.
    int16_t WaitSubThreadExit(int32_t timeoutMs);
    bool IsQueued() const noexcept { return m_bQueued.load(std::memory_order_acquire) != 0; }

protected:
    Callback m_pfnCallback;
    int32_t m_nArg1;
    int32_t m_nArg2;
    HostSemaphore m_semIdle;
    std::atomic<uint8_t> m_bQueued;
};

class QelZThreadService : public QelZObjContents {
public:
    ~QelZThreadService() override = default;

    // Queues a job (the further arguments are the service's own; the engine passes 0, 0, -1, -1).
    // 0 when the job was accepted.
    virtual int16_t SubmitJob(QelZObjContainer<QelZThreadServiceJob>* job, int32_t arg1, int32_t arg2,
                              int32_t arg3, int32_t arg4) = 0;
    // 0 only when the job was still waiting: the service drops it and will not run it.
    virtual int16_t WithdrawJob(QelZObjContainer<QelZThreadServiceJob>* job) = 0;

    // The registered service; empty unless one is registered (the system registers none).
    static QelZObjContainer<QelZThreadService> m_sptheQelZThreadService;
};
