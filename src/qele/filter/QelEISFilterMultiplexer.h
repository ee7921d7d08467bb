// QelEISFilterMultiplexer: lets several readers share one costly source. The master caches what
// its source delivers (it is a caching filter node); children made by GetMultiplexedIS read
// through the master's cache. Every read, the master's own or a child's, holds the master's
// cache lock only while the requested rectangle is brought into the master's cache and a
// copy-on-write duplicate of the cached image is taken; the lines then come from that private
// duplicate, so readers of different children on different threads do not wait for each other,
// and a reader keeps the pixels of its own duplicate whatever the master's cache does meanwhile.
#pragma once

#include <cstdint>

#include "qele/cache/QelEImageServerFilterCache.h"

class QelEISFilterMultiplexer : public QelEImageServerFilterCache {
public:
    static constexpr _OBJECT_TYPE kObjectType = 3810;

    QelEISFilterMultiplexer();
    // Ends the line reader, then lets go of the private image and of the master.
    ~QelEISFilterMultiplexer() override;

    // The node when its object type is 3810; null otherwise (also for null).
    static QelEISFilterMultiplexer* Cast(QelEImageServer* node) noexcept;
    static const QelEISFilterMultiplexer* Cast(const QelEImageServer* node) noexcept;

    _OBJECT_TYPE GetObjectType() const override { return kObjectType; }
    // Brings rect (null: the valid rectangle) into the master's cache and opens a line reader on
    // a private duplicate of it. 0 with the node lock held, or a status.
    int16_t OpenSequentialRead(const _QELZRECT* rect, QelZProgress* progress) override;
    // The next line of the private duplicate; then the progress (1 when cancelled). -1 outside
    // a read.
    int16_t GetLine(void* dst) override;
    // Ends the read; -1 when none was open.
    int16_t CloseSequentialRead() override;

    // A new child reading through this node's master (this node when it is the master). -1 for
    // a null out or when no child can be made; otherwise the status of giving it its source.
    int16_t GetMultiplexedIS(QelZObjContainer<QelEISFilterMultiplexer>* out);
    // Under the master's cache lock: fills the master's cache for rect and hands image a
    // duplicate of the cached image. The fill's failure, -1 without an image or when the
    // duplicate cannot be made, else 0.
    int16_t ReadAndGetCache(const _QELZRECT& rect, QelZProgress* progress, QelZObjContainer<QelZTccb>* image);

    // The master a child reads through; empty in the master itself.
    const QelZObjContainer<QelEISFilterMultiplexer>& GetMaster() const noexcept { return m_Master; }

private:
    QelZObjContainer<QelEISFilterMultiplexer> m_Master;
    QelZBlockSemaphore m_CacheLock;
    QelZObjContainer<QelZTccb> m_PrivateTccb;
    QelZTccbPixelsIO m_LineReader;
    int32_t m_LineCount;
    QelZBlockSemaphore m_NodeLock;
};
