// A thread service for tests and benchmarks (the system registers none): a fixed number of
// worker threads run the queued jobs in order; a job still queued may be withdrawn. Header-only,
// so that benchmarks can use it too.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "qelz/runtime/QelZThreadService.h"

namespace morvelin_test {

class TestThreadService : public QelZThreadService {
public:
    explicit TestThreadService(int workers = 1) {
        for (int i = 0; i < (workers < 1 ? 1 : workers); ++i) m_Workers.emplace_back([this] { Loop(); });
    }
    ~TestThreadService() override {
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_bStop = true;
        }
        m_Cond.notify_all();
        for (std::thread& t : m_Workers) t.join();
    }
    int16_t SubmitJob(QelZObjContainer<QelZThreadServiceJob>* job, int32_t, int32_t, int32_t, int32_t) override {
        (*job)->InsertJobList();
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Queue.push_back(*job);
        }
        m_Cond.notify_one();
        return 0;
    }
    int16_t WithdrawJob(QelZObjContainer<QelZThreadServiceJob>* job) override {
        QelZObjContainer<QelZThreadServiceJob> found;
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            for (auto it = m_Queue.begin(); it != m_Queue.end(); ++it) {
                if (it->Get() == job->Get()) {
                    found = *it;
                    m_Queue.erase(it);
                    break;
                }
            }
        }
        if (!found.Get()) return -1;
        found->DeleteJobList();
        m_nWithdrawn++;
        return 0;
    }
    std::atomic<int> m_nRan{0}, m_nWithdrawn{0};

private:
    void Loop() {
        for (;;) {
            QelZObjContainer<QelZThreadServiceJob> job;
            {
                std::unique_lock<std::mutex> lock(m_Mutex);
                m_Cond.wait(lock, [&] { return m_bStop || !m_Queue.empty(); });
                if (m_Queue.empty()) return;
                job = m_Queue.front();
                m_Queue.pop_front();
            }
            job->RunInternal();
            job->DeleteJobList();
            m_nRan++;
        }
    }
    std::mutex m_Mutex;
    std::condition_variable m_Cond;
    std::deque<QelZObjContainer<QelZThreadServiceJob>> m_Queue;
    bool m_bStop = false;
    std::vector<std::thread> m_Workers;
};

// Registers a service for the life of the object.
class ScopedThreadService {
public:
    explicit ScopedThreadService(int workers = 1) : m_pService(new TestThreadService(workers)) {
        QelZThreadService::m_sptheQelZThreadService = m_pService;
    }
    ~ScopedThreadService() { QelZThreadService::m_sptheQelZThreadService.Release(); }
    ScopedThreadService(const ScopedThreadService&) = delete;
    ScopedThreadService& operator=(const ScopedThreadService&) = delete;
    TestThreadService* get() const { return m_pService; }

private:
    TestThreadService* m_pService;
};

}  // namespace morvelin_test
