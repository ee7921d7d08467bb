// QelYStorageFileAsyncRead: one read of a byte range of an open file (MacAsyncFileIO) into the
// request's own buffer, shared through QelZObjContainer holders. A request reads its range once,
// either at once on the caller's thread or, when started in the background, on the process's
// read worker thread; either way the result is the same. A read that fails or brings fewer bytes
// than its range marks the request failed: it then serves no data.
//
// Waiting for a read (GetResult, the destructor) does a background read that the worker has not
// started yet on the waiting thread, and otherwise blocks on a condition variable until the read
// has ended; it never spins. Dropping the last reference to a pending request therefore waits
// for its read.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "qelz/runtime/QelZBuffer.h"
#include "qelz/runtime/QelZObjContents.h"

struct MacDeviceParamBlock;

// What the end of a platform read reaches.
class MacAsyncFileCampletionCallback {
public:
    // Called once when the read has ended: status 0 when every byte of the range arrived,
    // otherwise the platform status of the failure or kHostFileErrEndOfFile for a short read.
    virtual void Complete(int16_t status) = 0;
    virtual ~MacAsyncFileCampletionCallback() = default;
};

class QelYStorageFileAsyncRead final : public QelZObjContents,
                                       public MacAsyncFileCampletionCallback {
public:
    enum : int32_t {
        STATE_COMPLETE = 0,  // every byte of the range is in the buffer
        STATE_PENDING = 1,   // the read has not ended yet
        STATE_FAILED = -1,   // the read was refused, failed or came back short: no data
    };

    // Allocates a buffer of count bytes, stores its address through outBuffer (null when it
    // could not be had; the request is then failed) and reads [position, position + count) of
    // file. background: the read runs on the read worker thread (at once on this thread when no
    // worker can be had); otherwise at once on this thread. A missing file, a negative position
    // or a count below 1 gives a failed request.
    QelYStorageFileAsyncRead(int32_t position, int32_t count, unsigned char** outBuffer,
                             const std::shared_ptr<MacDeviceParamBlock>& file,
                             uint8_t background = 0);
    // Takes a read still queued out of the queue unread, or waits for a running one; then frees
    // the buffer.
    ~QelYStorageFileAsyncRead() override;

    void Complete(int16_t status) override;
    int32_t GetState() const noexcept { return m_nState.load(std::memory_order_acquire); }
    int32_t GetPosition() const noexcept { return m_nPosition; }
    int32_t GetCount() const noexcept { return m_nCount; }

    // A pointer to the byte at position inside the request's data, or null.
    // A negative position means the request's first byte, a negative count its whole count.
    // With available: null for a position before the request or at/after its end (*available
    // 0 for the latter); otherwise *available is the bytes of [position, position + count) that
    // the request holds (fewer than count for a range reaching beyond its end). Without
    // available: null unless the whole range lies inside. Then waits for the read; null when it
    // failed. *flag (when given) is set to 0.
    unsigned char* GetResult(int32_t position, int32_t count, int32_t* available,
                             uint8_t* flag) const;
    // Blocks until the read has ended.
    void Wait() const;

    // While suspended, the worker starts no further background read (reads already running
    // end). Meant for tests that need a request to stay pending; resuming lets the worker go on.
    static void SuspendBackgroundReads(bool suspend);

private:
    friend class QelYAsyncReadWorker;
    // Reads the whole range and completes the request.
    void Execute() noexcept;

    std::shared_ptr<MacDeviceParamBlock> m_pFile;
    QelZBuffer<unsigned char> m_Buffer;
    std::atomic<int32_t> m_nState;
    int32_t m_nPosition;
    int32_t m_nCount;
    bool m_bQueued = false;  // handed to the worker's queue
};
