// QelEImageServerFilterCache: a filter node that keeps its source's pixels in a tiled image of
// its own (the cache image) with the list of rectangles of it that hold valid source pixels, and
// reads from the source only what is missing. A read runs in one of two modes, chosen at open:
//
//   write-through  a large request over a cache that holds little of it: lines come straight
//                  from the source and are stored in the cache image as they pass; at the close
//                  the lines delivered become valid
//   cache-serve    the missing rectangles (merged into their bounding box when they are many or
//                  cover at least half of it) are filled first, then lines come from a duplicate
//                  of the cache image
//
// After every fill the node publishes a snapshot: a copy-on-write duplicate of the cache image
// and a copy of the valid list. The snapshot is what leaves the node (GetCache, ImportCache).
// Pixels of a request that lie outside the source are stored and delivered as zeros.
//
// Derived filters widen rectangles before they are read (TouchReadInRect), process the cache in
// place after each read (IsFilteringCache, ExecFilteringCache) and take private copies
// (GetCache). With a process-wide cache of tiled images (the develop manager's cache of the
// node's stage), a node that opens without the pixels it needs looks its cache key up there and
// takes over or files an element, writes newly read pixels back into it and has the cache write
// its file; all nodes with one key share one element.
//
// Readers are serialised by the open lock, which a successful open holds until its close and
// which the reading task may re-enter. InvalidateCache only tries it: when another task holds
// it, the call returns -1 and the invalidation is queued, to be applied when that read closes
// and by the next open, so a flush during a read is never lost.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "qele/node/QelEImageServerFilter.h"
#include "qelz/geometry/QelZRectList.h"
#include "qelz/runtime/QelZBuffer.h"
#include "qelz/runtime/QelZObjContainer.h"
#include "qelz/runtime/QelZPixel.h"
#include "qelz/runtime/QelZSemaphore.h"
#include "qelz/tccb/QelZTccbPixelsIO.h"

class QelEGlobalTccbCacheElement;
template <class T>
class QelZCacheMan;
class QelZTccb;

class QelEImageServerFilterCache : public QelEImageServerFilter {
public:
    static constexpr _OBJECT_TYPE kObjectType = 3800;
    using GlobalCache = QelZCacheMan<QelEGlobalTccbCacheElement>;

    QelEImageServerFilterCache();
    // Releases everything it holds; nothing is written back.
    ~QelEImageServerFilterCache() override;

    // The node when its object type is 3800, 3810, 3820 or 3830; null otherwise (also for null).
    static QelEImageServerFilterCache* Cast(QelEImageServer* node) noexcept;
    static const QelEImageServerFilterCache* Cast(const QelEImageServer* node) noexcept;

    _OBJECT_TYPE GetObjectType() const override { return kObjectType; }
    // The maximum recorded with pixels of the process-wide cache once set, else the source's.
    _QELZPIXEL64 GetPixelMaxValue() const override;

    // The sequential read. A null rect is the source's valid rectangle; a given one is used as
    // it stands (parts outside the source are zeros). 0 with the open lock held, or a status.
    int16_t OpenSequentialRead(const _QELZRECT* rect, QelZProgress* progress) override;
    // The next line into dst (null: the line is only passed). 0, 1 when cancelled, or a status.
    int16_t GetLine(void* dst) override;
    // Ends the read: in write-through mode the lines delivered become valid. Releases the lock.
    int16_t CloseSequentialRead() override;

    // Makes rect (null: the source's valid rectangle) available in the cache image and keeps the
    // node locked until CloseTccbRead; got receives the part available. 0, 1 when cancelled, or
    // a failure (the lock is then released).
    int16_t OpenTccbRead(const _QELZRECT* rect, QelZProgress* progress, _QELZRECT* got) override;
    // The cache image, or null.
    QelZTccb* GetTccb() override;
    // Releases the open lock once. 0.
    int16_t CloseTccbRead() override;

    // Partial reads of a caching node are never costly.
    bool IsOverheadPartialGet() const override { return false; }
    // Takes over another caching node's snapshot: 0; 1 for a node with a process-wide cache
    // (which does not import); -1 for a node of another kind, one without pixels, or a failed
    // duplication (the node is then empty).
    int16_t ImportCache(const QelEImageServer* other, uint8_t flag) override;
    // The source's keys unchanged.
    int16_t GetCacheManKey(QelZCacheManKey* key, QelZCacheManKey* rectKey, QelZRect* rect) const override;
    // The source gets no access region: the cache keeps whole rectangles.
    int16_t SetAccessRegionToSrc(int32_t dx, int32_t dy) override;

    // ---- Hooks for derived filters ----
    // True to have ExecFilteringCache run after every read into the cache.
    virtual bool IsFilteringCache() const { return false; }
    // Processes rect of the cache image in place; a non-zero status keeps rect out of the valid
    // list. -1 here.
    virtual int16_t ExecFilteringCache(QelZTccb* cache, const QelZRect& rect, QelZProgress* progress) const;
    // May widen the rectangle about to be read; a non-zero status stops that read. 0 here.
    virtual int16_t TouchReadInRect(QelZRect* rect) const;
    // Forgets the pixels of each rectangle of list (null: all). 0.
    virtual int16_t InvalidateCache(const QelZRectList* list);
    // Forgets the pixels of rect (null: all). 0; -1 when another task has a read open (the
    // invalidation is then applied when that read closes).
    virtual int16_t InvalidateCache(const _QELZRECT* rect);
    // Whether a read would find pixels here (in whole-image mode: the whole image).
    virtual bool HasCachedImage() const;

    // A private duplicate of the snapshot image, a copy of its rectangles and the pixel size.
    // 0, or -1 when there is no snapshot or the duplicate cannot be made.
    int16_t GetCache(QelZRectList* rects, QelZObjContainer<QelZTccb>* tccb, int32_t* pixelBytes) const;

    // Whole-image mode: every fill covers the whole image.
    void SetWholeImage(uint8_t on) noexcept { m_bWholeImage = on ? 1 : 0; }
    uint8_t IsWholeImage() const noexcept { return m_bWholeImage; }
    // The process-wide cache the node uses (not owned; null: none).
    void SetGlobalCacheMan(GlobalCache* cache) noexcept { m_GlobalCacheMan = cache; }
    GlobalCache* GetGlobalCacheMan() const noexcept { return m_GlobalCacheMan; }

protected:
    // Reads rect (after TouchReadInRect) from the source into the cache image of pixelBytes
    // pixels, then runs the filtering hook; outRect receives the rectangle read. 0 or a status.
    int16_t ReadIntoCache(const _QELZRECT& rect, int32_t pixelBytes, QelZProgress* progress, _QELZRECT* outRect);
    // Publishes the snapshot. 0, or -1 without pixels or when the duplicate cannot be made.
    int16_t DupCache();
    // Writes newly read pixels back into the process-wide cache's element (and, with writeFile,
    // has the cache write its file); nothing while the node holds no element for modification
    // or has no new rectangle.
    int16_t WriteBackGlobalCache(uint8_t writeFile);
    // Looks the node's key up in the process-wide cache at an open: takes over a hit (an element
    // under the area key is reused less the area), or files a new element holding the
    // snapshot; the element stays locked for modification until the fill ends. Waits for an
    // element another node fills in steps of 10 ms, 302 lookups at most, then reads without the
    // cache. 0, or 1 when cancelled.
    int16_t LookupGlobalCache(QelZProgress* progress);
    // Takes over the pixels of the element held for modification (an element of another pixel
    // size is emptied instead).
    void TakeOverGlobalElement(int32_t pixelBytes);
    // Files a new element under key holding the snapshot, locked for modification: 0; 1 when
    // another node filed one meanwhile (nothing is held); -1 when the cache refused it.
    int16_t FileGlobalElement(const QelZCacheManKey& key);
    // Drops the cache image, the valid list and the snapshot. 0.
    int16_t InvalidateCacheInternal();

    _QELZRECT m_OpenRect;
    QelZRectList m_ValidRectList;
    QelZObjContainer<QelZTccb> m_CacheTccb;
    int32_t m_CachePixelBytes;
    QelZRectList m_SnapshotRectList;
    QelZObjContainer<QelZTccb> m_SnapshotTccb;
    QelZBuffer<unsigned char> m_LineBuffer;
    QelZTccbPixelsIO m_PixelsIO;
    QelZObjContainer<QelZTccb> m_ServeTccb;
    int32_t m_LineCount;
    mutable QelZBlockSemaphore m_OpenLock;
    uint8_t m_bWholeImage;
    GlobalCache* m_GlobalCacheMan;
    QelZObjContainer<QelEGlobalTccbCacheElement> m_GlobalElement;
    QelZObjContainerModify<QelEGlobalTccbCacheElement> m_GlobalElementModify;
    _QELZPIXEL64 m_PixelMaxValue;

private:
    enum class OpenMode : uint8_t { None, WriteThrough, Serve };

    // Whole-image mode by the flag or the source's costly partial reads.
    bool IsWholeMode() const;
    // Zeros the parts of the current line of width pixels that the source does not cover.
    void ZeroOutsideSource(unsigned char* line, int32_t width) const;
    // Releases the element of the process-wide cache and its modify lock.
    void ReleaseGlobalElement();
    // The rectangle form of InvalidateCache with the open lock held.
    void InvalidateLocked(const _QELZRECT* rect);
    // Applies invalidations queued while another task held the open lock (the lock is held).
    void ApplyPendingInvalidation();
    // Releases one level of the open lock, applying queued invalidations first.
    void ReleaseOpenLock();

    OpenMode m_OpenMode;
    // Invalidations that found the open lock busy: rectangles, or everything.
    std::mutex m_PendingLock;
    QelZRectList m_PendingRects;
    bool m_bPendingAll;
    std::atomic<bool> m_bPending;
};
