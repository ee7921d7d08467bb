#include "qelz/runtime/QelZThreadService.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

int16_t Sum(int32_t a, int32_t b) { return int16_t(a + b); }

TEST(QelZThreadService, NoServiceIsRegistered) {
    EXPECT_TRUE(QelZThreadService::m_sptheQelZThreadService.IsEmpty());
}

TEST(QelZThreadServiceJob, QueuedFlagAndIdleSemaphore) {
    QelZObjContainer<QelZThreadServiceJob> job(new QelZThreadServiceJob(Sum, 40, 2));
    EXPECT_EQ(job->RunInternal(), 42);
    EXPECT_EQ(job->WaitSubThreadExit(-1), -1);  // not queued: at once
    EXPECT_EQ(job->InsertJobList(), 0);
    EXPECT_TRUE(job->IsQueued());
    EXPECT_EQ(job->InsertJobList(), QelZThreadServiceJob::kErrBusy);
    EXPECT_EQ(job->WaitSubThreadExit(0), QelZThreadServiceJob::kErrTimeout);
    EXPECT_EQ(job->WaitSubThreadExit(2), QelZThreadServiceJob::kErrTimeout);

    // A run ending on another thread releases a waiter without limit.
    std::thread runner([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        job->DeleteJobList();
    });
    EXPECT_EQ(job->WaitSubThreadExit(-1), -1);  // the job ended meanwhile
    runner.join();
    EXPECT_FALSE(job->IsQueued());
    EXPECT_EQ(job->InsertJobList(), 0);  // the semaphore was given back
    job->DeleteJobList();
    EXPECT_EQ(QelZThreadServiceJob().RunInternal(), 0);  // no callback
}

}  // namespace
