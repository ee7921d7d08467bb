#include "qely/QelYStorageFileAsyncRead.h"

#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include "host/HostFileStatus.h"
#include "qely/MacAsyncFileIO.h"

namespace {

// Every end of a read is announced here; waiters test their own request's state.
struct CompletionSignal {
    std::mutex m_Mutex;
    std::condition_variable m_Cond;
};

// Never destroyed: the worker thread may still announce an end while static objects are being
// destroyed at exit.
CompletionSignal& Signal() {
    static CompletionSignal* s = new CompletionSignal;
    return *s;
}

}  // namespace

// The process's background reader: one thread serving requests first come, first served. It
// is started on the first background read and joined at process exit after the queue drains.
class QelYAsyncReadWorker {
public:
    static QelYAsyncReadWorker& Instance() {
        static QelYAsyncReadWorker w;
        return w;
    }

    // False when no worker thread can be had (the caller then reads at once).
    bool Submit(QelYStorageFileAsyncRead* r) {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (!m_bStarted) {
            if (m_bFailed) return false;
            try {
                m_Thread = std::thread([this] { Run(); });
                m_bStarted = true;
            } catch (const std::system_error&) {
                m_bFailed = true;
                return false;
            }
        }
        m_Queue.push_back(r);
        m_Cond.notify_one();
        return true;
    }

    // Takes a request that no worker has started yet back out of the queue, so that its waiter
    // can read it at once instead of waiting for the worker to be scheduled. False when the
    // worker already has it (or reads are suspended).
    bool Withdraw(QelYStorageFileAsyncRead* r) {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (m_bSuspended) return false;
        for (auto it = m_Queue.begin(); it != m_Queue.end(); ++it) {
            if (*it == r) {
                m_Queue.erase(it);
                return true;
            }
        }
        return false;
    }

    void Suspend(bool suspend) {
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_bSuspended = suspend;
        }
        m_Cond.notify_all();
    }

    ~QelYAsyncReadWorker() {
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_bStop = true;
            m_bSuspended = false;
        }
        m_Cond.notify_all();
        if (m_Thread.joinable()) m_Thread.join();
    }

private:
    QelYAsyncReadWorker() = default;

    void Run() {
        std::unique_lock<std::mutex> lock(m_Mutex);
        for (;;) {
            m_Cond.wait(lock, [this] { return m_bStop || (!m_bSuspended && !m_Queue.empty()); });
            if (m_Queue.empty()) return;  // stopping with nothing left
            QelYStorageFileAsyncRead* r = m_Queue.front();
            m_Queue.pop_front();
            lock.unlock();
            r->Execute();
            lock.lock();
        }
    }

    std::mutex m_Mutex;
    std::condition_variable m_Cond;
    std::deque<QelYStorageFileAsyncRead*> m_Queue;
    std::thread m_Thread;
    bool m_bStarted = false;
    bool m_bFailed = false;
    bool m_bStop = false;
    bool m_bSuspended = false;
};

QelYStorageFileAsyncRead::QelYStorageFileAsyncRead(
    int32_t position, int32_t count, unsigned char** outBuffer,
    const std::shared_ptr<MacDeviceParamBlock>& file, uint8_t background)
    : m_pFile(file), m_nState(STATE_PENDING), m_nPosition(position), m_nCount(count) {
    unsigned char* data = nullptr;
    if (count > 0) data = m_Buffer.NewFunc(count, 1);
    if (outBuffer) *outBuffer = data;
    if (!data || !m_pFile || position < 0 || int64_t(position) + count > INT32_MAX) {
        m_nState.store(STATE_FAILED, std::memory_order_release);
        return;
    }
    if (background) {
        m_bQueued = true;
        if (QelYAsyncReadWorker::Instance().Submit(this)) return;
        m_bQueued = false;
    }
    Execute();
}

QelYStorageFileAsyncRead::~QelYStorageFileAsyncRead() {
    // Nobody can ask for the data any more: a read still in the queue is simply taken out.
    if (GetState() == STATE_PENDING && m_bQueued &&
        QelYAsyncReadWorker::Instance().Withdraw(this)) {
        m_nState.store(STATE_FAILED, std::memory_order_release);
        return;
    }
    Wait();
}

void QelYStorageFileAsyncRead::Execute() noexcept {
    const int fd = m_pFile->ioRefNum;
    unsigned char* p = m_Buffer.GetData();
    int16_t status = 0;
    int64_t done = 0;
    while (done < m_nCount) {
        const ssize_t n = pread(fd, p + done, size_t(m_nCount - done), off_t(m_nPosition + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            status = HostFileStatusFromErrno(errno);
            break;
        }
        if (n == 0) {
            status = kHostFileErrEndOfFile;
            break;
        }
        done += n;
    }
    Complete(status);
}

void QelYStorageFileAsyncRead::Complete(int16_t status) {
    CompletionSignal& s = Signal();
    {
        std::lock_guard<std::mutex> lock(s.m_Mutex);
        m_nState.store(status == 0 ? STATE_COMPLETE : STATE_FAILED, std::memory_order_release);
    }
    s.m_Cond.notify_all();
}

void QelYStorageFileAsyncRead::Wait() const {
    if (GetState() != STATE_PENDING) return;
    // A read still waiting in the worker's queue is done here and now.
    if (m_bQueued && QelYAsyncReadWorker::Instance().Withdraw(
                         const_cast<QelYStorageFileAsyncRead*>(this))) {
        const_cast<QelYStorageFileAsyncRead*>(this)->Execute();
        return;
    }
    CompletionSignal& s = Signal();
    std::unique_lock<std::mutex> lock(s.m_Mutex);
    s.m_Cond.wait(lock, [this] { return GetState() != STATE_PENDING; });
}

unsigned char* QelYStorageFileAsyncRead::GetResult(int32_t position, int32_t count,
                                                   int32_t* available, uint8_t* flag) const {
    if (flag) *flag = 0;
    if (position < 0) position = m_nPosition;
    if (count < 0) count = m_nCount;
    const int64_t end = int64_t(m_nPosition) + m_nCount;
    const int64_t last = int64_t(position) + count;
    if (available) {
        if (position < m_nPosition) return nullptr;
        if (last > end) {
            if (position >= end) {
                *available = 0;
                return nullptr;
            }
            *available = int32_t(end - position);
        } else {
            *available = count;
        }
    } else if (position < m_nPosition || last > end) {
        return nullptr;
    }
    Wait();
    if (GetState() != STATE_COMPLETE || m_Buffer.GetCount() == 0) return nullptr;
    return const_cast<unsigned char*>(m_Buffer.GetData()) + (position - m_nPosition);
}

void QelYStorageFileAsyncRead::SuspendBackgroundReads(bool suspend) {
    QelYAsyncReadWorker::Instance().Suspend(suspend);
}
