// Reusable worker thread that runs one job each time it is triggered. The thread is created once
// and sleeps on a trigger semaphore between jobs; the controlling thread triggers a job and
// later collects it. When the worker has not yet taken the job at collection time, the
// controlling thread takes it back and runs the job itself, so a pass never waits for the
// scheduler to start the worker: whoever claims the triggered job first (one compare-exchange)
// runs it, exactly once. An end request wakes the worker through the same semaphore but is
// never taken for a job; a job the worker leaves behind when it ends is run by the collector.
//
// Create, trigger, wait, die and kill are called by one controlling thread. A class that
// supplies OneShotFunc collects its last job (or kills the worker) before its own members go
// away; the destructor here ends an idle worker.
#pragma once

#include <atomic>
#include <cstdint>

#include "host/HostSemaphore.h"
#include "qely/QelYThreadBase.h"

class QelYOneShotThread : public QelYThreadBase {
public:
    QelYOneShotThread();
    // Ends a live worker and waits for it to exit.
    ~QelYOneShotThread() override;

    // Starts the worker with empty semaphores and returns once it has entered its loop (after
    // BeforeRun), so that destroying the object never races with the worker's start-up.
    // -1 while a worker is alive; otherwise 0 or the status of the thread start
    // (kErrCreateTask).
    int16_t CreateOneShotThread();
    // Requests one job. -1 when no worker is alive or a job is triggered and not yet collected.
    int16_t TriggerOneShotThread();
    // Collects the triggered job and returns its result; without a pending trigger returns the
    // last result at once. An exception from a job run here passes to the caller (the pass is
    // collected all the same).
    int16_t WaitOneShotThreadDone();
    // Asks the worker to end at its next wake-up without waiting. -1 when none is alive.
    int16_t RequestOneShotThreadDie();
    // Asks the worker to end and waits for its exit. -1 when none is alive.
    int16_t KillOneShotThread();

    // The job. Runs on the worker or on the thread that collects it.
    virtual int16_t OneShotFunc() = 0;

    bool IsOneShotThreadAlive() const {
        const int32_t s = GetState();
        return s == STATE_CREATED || s == STATE_RUNNING;
    }

protected:
    void Run() override;

    // Ideal processor wanted for the worker (-1: no request); set before the worker starts.
    std::atomic<int32_t> m_nRequestedProcessor;

private:
    enum : uint8_t { JOB_NONE = 0, JOB_PENDING = 1, JOB_CLAIMED = 2 };

    bool m_bTriggered;                  // controlling thread only
    std::atomic<uint8_t> m_nJob;        // the triggered job: pending, or claimed by the worker
    int32_t m_nCurrentProcessor;        // worker only
    HostSemaphore m_TriggerSem;         // maximum 1
    HostSemaphore m_DoneSem;            // maximum 1
    HostSemaphore m_StartedSem;         // the worker has entered its loop
    std::atomic<int16_t> m_nResult;
    std::atomic<bool> m_bEndRequest;
};
