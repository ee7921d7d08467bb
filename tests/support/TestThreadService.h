// A thread service for tests and benchmarks (the system registers none): a fixed number of
// worker threads run the queued jobs first in, first out; a job still queued may be withdrawn.
// With spinMicros, an idle worker first watches the queue that long before it sleeps (a
// benchmark's service, for short jobs). Header-only, so that benchmarks can use it too.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "qelz/runtime/QelZObjContainer.h"
#include "qelz/runtime/QelZThreadService.h"

namespace morvelin_test {

class TestThreadService : public QelZThreadService {
public:
    explicit TestThreadService(int32_t workers = 1, int32_t spinMicros = 0) : m_nSpinMicros(spinMicros) {
        for (int32_t i = 0; i < (workers < 1 ? 1 : workers); ++i) m_Workers.emplace_back([this] { Loop(); });
    }
    ~TestThreadService() override { Stop(); }

    int16_t SubmitJob(QelZObjContainer<QelZThreadServiceJob>* job, int32_t, int32_t, int32_t, int32_t) override {
        if (!job || !job->Get()) return -1;
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            if (m_bStop) return -1;
            (*job)->InsertJobList();
            m_Queue.push_back(*job);
            m_nQueued.fetch_add(1);
            m_nSubmitted.fetch_add(1);
        }
        m_Cond.notify_one();
        return 0;
    }
    int16_t WithdrawJob(QelZObjContainer<QelZThreadServiceJob>* job) override {
        if (!job || !job->Get()) return -1;
        QelZObjContainer<QelZThreadServiceJob> found;
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            for (auto it = m_Queue.begin(); it != m_Queue.end(); ++it) {
                if (it->Get() == job->Get()) {
                    found = *it;
                    m_Queue.erase(it);
                    m_nQueued.fetch_sub(1);
                    break;
                }
            }
        }
        if (!found.Get()) return -1;
        found->DeleteJobList();
        m_nWithdrawn.fetch_add(1);
        return 0;
    }
    // Runs what is still queued, then ends the workers; later submits fail. Safe to call twice.
    void Stop() {
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_bStop = true;
            m_bStopFlag.store(true);
        }
        m_Cond.notify_all();
        for (std::thread& t : m_Workers)
            if (t.joinable()) t.join();
        m_Workers.clear();
    }
    std::atomic<int32_t> m_nSubmitted{0}, m_nRan{0}, m_nWithdrawn{0};

private:
    void Loop() {
        for (;;) {
            if (m_nSpinMicros > 0) {
                const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(m_nSpinMicros);
                while (m_nQueued.load() == 0 && !m_bStopFlag.load() && std::chrono::steady_clock::now() < until)
                    std::this_thread::yield();
            }
            QelZObjContainer<QelZThreadServiceJob> job;
            {
                std::unique_lock<std::mutex> lock(m_Mutex);
                m_Cond.wait(lock, [this] { return m_bStop || !m_Queue.empty(); });
                if (m_Queue.empty()) return;
                job = m_Queue.front();
                m_Queue.pop_front();
                m_nQueued.fetch_sub(1);
            }
            job->RunInternal();
            job->DeleteJobList();
            m_nRan.fetch_add(1);
        }
    }
    std::mutex m_Mutex;
    std::condition_variable m_Cond;
    std::deque<QelZObjContainer<QelZThreadServiceJob>> m_Queue;
    bool m_bStop = false;
    const int32_t m_nSpinMicros;
    std::atomic<int32_t> m_nQueued{0};
    std::atomic<bool> m_bStopFlag{false};
    std::vector<std::thread> m_Workers;
};

// Registers a service as the process-wide one for the life of the object; on leaving, the
// queued jobs are run and the workers ended before the service is released.
class ScopedThreadService {
public:
    explicit ScopedThreadService(int32_t workers = 1, int32_t spinMicros = 0)
        : m_pService(new TestThreadService(workers, spinMicros)) {
        QelZThreadService::m_sptheQelZThreadService = m_pService;
    }
    ~ScopedThreadService() {
        m_pService->Stop();
        QelZThreadService::m_sptheQelZThreadService.Release();
    }
    ScopedThreadService(const ScopedThreadService&) = delete;
    ScopedThreadService& operator=(const ScopedThreadService&) = delete;
    TestThreadService* Get() const { return m_pService; }

private:
    TestThreadService* m_pService;
};

}  // namespace morvelin_test
