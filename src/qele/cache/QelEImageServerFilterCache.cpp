#include "qele/cache/QelEImageServerFilterCache.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "qele/cache/QelEGlobalTccbCacheElement.h"
#include "qelz/runtime/QelZCacheMan.h"
#include "qelz/runtime/QelZDebug.h"
#include "qelz/runtime/QelZGlobalFlags.h"
#include "qelz/runtime/QelZThreadBase.h"
#include "qelz/runtime/QelZProgress.h"
#include "qelz/runtime/QelZProgressDivide.h"
#include "qelz/tccb/QelZTccb.h"

namespace {

constexpr int32_t kTile = 128;

bool IsCacheType(QelEImageTypeDefine::_OBJECT_TYPE t) noexcept {
    return t == 3800 || t == 3810 || t == 3820 || t == 3830;
}

int32_t FloorTo(int32_t v, int32_t step) noexcept {
    int64_t q = int64_t(v) / step;
    if (int64_t(v) % step < 0) --q;
    return int32_t(std::max<int64_t>(INT32_MIN, q * step));
}

int32_t CeilTo(int32_t v, int32_t step) noexcept {
    int64_t q = int64_t(v) / step;
    if (int64_t(v) % step > 0) ++q;
    return int32_t(std::min<int64_t>(INT32_MAX, q * step));
}

bool Contains(const QelZRect& outer, const QelZRect& inner) noexcept {
    return inner.IsEmpty() || (outer.left <= inner.left && outer.top <= inner.top && outer.right >= inner.right &&
                               outer.bottom >= inner.bottom);
}

// Whether any rectangle of list meets r.
bool Meets(const QelZRectList& list, const QelZRect& r) {
    const int32_t n = list.GetNum();
    for (int32_t i = 0; i < n; ++i)
        if (!(list.Get(i) & r).IsEmpty()) return true;
    return false;
}

}  // namespace

QelEImageServerFilterCache::QelEImageServerFilterCache()
    : m_OpenRect{0, 0, 0, 0},
      m_CachePixelBytes(0),
      m_LineCount(0),
      m_bWholeImage(0),
      m_GlobalCacheMan(nullptr),
      m_PixelMaxValue{0, 0, 0, 65535},
      m_OpenMode(OpenMode::None),
      m_bPendingAll(false),
      m_bPending(false) {}

QelEImageServerFilterCache::~QelEImageServerFilterCache() {
    ReleaseGlobalElement();
    m_PixelsIO.EndAccess(nullptr);
    m_ServeTccb.Release();
    m_SnapshotTccb.Release();
    m_CacheTccb.Release();
}

QelEImageServerFilterCache* QelEImageServerFilterCache::Cast(QelEImageServer* node) noexcept {
    return node && IsCacheType(node->GetObjectType()) ? static_cast<QelEImageServerFilterCache*>(node) : nullptr;
}

const QelEImageServerFilterCache* QelEImageServerFilterCache::Cast(const QelEImageServer* node) noexcept {
    return node && IsCacheType(node->GetObjectType()) ? static_cast<const QelEImageServerFilterCache*>(node)
                                                       : nullptr;
}

_QELZPIXEL64 QelEImageServerFilterCache::GetPixelMaxValue() const {
    if (m_PixelMaxValue.b != 0) return m_PixelMaxValue;
    return QelEImageServerFilter::GetPixelMaxValue();
}

int16_t QelEImageServerFilterCache::GetCacheManKey(QelZCacheManKey* key, QelZCacheManKey* rectKey,
                                                   QelZRect* rect) const {
    return GetCacheManKeyFromSrc(key, rectKey, rect);
}

int16_t QelEImageServerFilterCache::SetAccessRegionToSrc(int32_t, int32_t) {
    if (!m_pSrc) return -1;
    return m_pSrc->SetAccessRegion(nullptr);
}

int16_t QelEImageServerFilterCache::ExecFilteringCache(QelZTccb*, const QelZRect&, QelZProgress*) const { return -1; }

int16_t QelEImageServerFilterCache::TouchReadInRect(QelZRect*) const { return 0; }

bool QelEImageServerFilterCache::IsWholeMode() const {
    return m_bWholeImage || (m_pSrc && m_pSrc->IsOverheadPartialGet());
}

void QelEImageServerFilterCache::ZeroOutsideSource(unsigned char* line, int32_t width) const {
    if (!line || !m_pSrc || width <= 0) return;
    const size_t pb = size_t(m_pSrc->GetPixelBytes() > 0 ? m_pSrc->GetPixelBytes() : 0);
    const QelZRect read(m_ReadRect);
    if (read.IsEmpty() || m_LineAddress < read.top || m_LineAddress >= read.bottom) {
        std::memset(line, 0, size_t(width) * pb);
        return;
    }
    const int64_t left = std::clamp<int64_t>(int64_t(read.left) - m_FilteringRect.left, 0, width);
    const int64_t right = std::clamp<int64_t>(int64_t(read.right) - m_FilteringRect.left, left, width);
    if (left > 0) std::memset(line, 0, size_t(left) * pb);
    if (right < width) std::memset(line + size_t(right) * pb, 0, size_t(width - right) * pb);
}

void QelEImageServerFilterCache::ReleaseGlobalElement() {
    m_GlobalElementModify.SetContainer(nullptr, 0, 1, 1);
    m_GlobalElement.Release();
}

// ---- The process-wide cache ----

int16_t QelEImageServerFilterCache::LookupGlobalCache(QelZProgress* progress) {
    QelZCacheManKey key, areaKey;
    QelZRect areaRect(0, 0, 0, 0);
    if (GetCacheManKey(&key, &areaKey, &areaRect) != 0) {
        QelZDebug::Assert(0, "QelE/QELE_Libraries/QelEISFilterCache", 616,
                          "QelEImageServerFilterCache::OpenSequentialRead() : no cache key, so the global cache "
                          "cannot be used",
                          0);
        return 0;
    }
    const bool areaEmpty = areaKey.m_KeyA.m_nValue == 0 && areaKey.m_KeyB.m_nValue == 0;
    const int32_t pixelBytes = m_pSrc ? m_pSrc->GetPixelBytes() : -1;
    for (int32_t count = 0;; ++count) {
        bool found = m_GlobalCacheMan->Get(key, &m_GlobalElement, &m_GlobalElementModify, 1, 1, nullptr) == 0;
        if (!found && !areaEmpty &&
            m_GlobalCacheMan->Get(areaKey, &m_GlobalElement, &m_GlobalElementModify, 1, 1, nullptr) == 0) {
            found = true;
            if (QelEGlobalTccbCacheElement* element = m_GlobalElementModify.Get()) {
                // The element of the area key is reused for this key less the area.
                element->m_ValidRectList.ExcludeRect(areaRect);
                m_GlobalCacheMan->Rename(areaKey, key);
            }
        }
        if (found && !m_GlobalElement.IsEmpty() && m_GlobalElementModify.Get()) {
            TakeOverGlobalElement(pixelBytes);
            return 0;
        }
        if (!found) {
            const int16_t st = FileGlobalElement(key);
            if (st <= 0) return 0;
            // Another node filed an element under the key meanwhile: look again.
        }
        if (count == 301) {
            // Another node kept the element all along: read without the process-wide cache.
            m_GlobalElementModify.SetContainer(nullptr, 0, 1, 1);
            return 0;
        }
        if (progress && progress->IsCancel()) return 1;
        QelZThreadBase::SleepStatic(10);
    }
}

void QelEImageServerFilterCache::TakeOverGlobalElement(int32_t pixelBytes) {
    QelEGlobalTccbCacheElement* element = m_GlobalElementModify.Get();
    QelZTccb* image = element->m_Tccb.Get();
    if (!image) return;
    if (image->GetPixelSize() != pixelBytes) {
        // Pixels of another size cannot be this source's: the element starts again.
        element->m_Tccb.Release();
        element->m_ValidRectList.DelAll();
        return;
    }
    QelZTccb* cache = image->DupTccb(-1, 0, nullptr);
    QelZTccb* snapshot = image->DupTccb(-1, 0, nullptr);
    if (!cache || !snapshot) {
        QelZObjContainer<QelZTccb> a(cache), b(snapshot);
        return;
    }
    m_CacheTccb = cache;
    QelZStBlock<QelZBlockSemaphore> lock(&m_SnapshotTccb.GetLock());
    m_SnapshotTccb = snapshot;
    m_ValidRectList = element->m_ValidRectList;
    m_SnapshotRectList = element->m_ValidRectList;
    m_CachePixelBytes = image->GetPixelSize();
    m_PixelMaxValue = element->m_PixelMaxValue;
}

int16_t QelEImageServerFilterCache::FileGlobalElement(const QelZCacheManKey& key) {
    QelZObjContainer<QelEGlobalTccbCacheElement> made(new QelEGlobalTccbCacheElement);
    {
        QelZStBlock<QelZBlockSemaphore> lock(&m_SnapshotTccb.GetLock());
        if (!m_SnapshotTccb.IsEmpty()) {
            made->m_ValidRectList = m_SnapshotRectList;
            made->m_Tccb = m_SnapshotTccb->DupTccb(-1, 0, nullptr);
            made->m_PixelMaxValue = m_PixelMaxValue;
        }
    }
    m_GlobalElement = made;
    // Locked before it is filed, so no other node can take it in between.
    m_GlobalElementModify = m_GlobalElement.LockForModify(0);
    const int16_t st = m_GlobalCacheMan->SetIfAbsent(key, m_GlobalElement);
    if (st == 0) return 0;
    m_GlobalElementModify.SetContainer(nullptr, 0, 1, 1);
    m_GlobalElement.Release();
    if (st < 0) {
        QelZDebug::Assert(0, "QelE/QELE_Libraries/QelEISFilterCache", 599,
                          "QelEImageServerFilterCache::OpenSequentialRead() : setting into the global cache failed",
                          0);
        return -1;
    }
    return 1;
}

int16_t QelEImageServerFilterCache::WriteBackGlobalCache(uint8_t writeFile) {
    QelEGlobalTccbCacheElement* element = m_GlobalElementModify.Get();
    if (!element) return 0;
    QelZTccb* snapshot = nullptr;
    QelZRectList rects;
    {
        QelZStBlock<QelZBlockSemaphore> lock(&m_SnapshotTccb.GetLock());
        QelZRectList fresh(m_SnapshotRectList);
        fresh.ExcludeRect(element->m_ValidRectList);
        if (fresh.GetNum() == 0 || m_SnapshotTccb.IsEmpty()) return 0;
        snapshot = m_SnapshotTccb->DupTccb(-1, 0, nullptr);
        if (!snapshot) return -1;
        rects = m_SnapshotRectList;
    }
    element->m_ValidRectList = rects;
    element->m_Tccb = snapshot;
    if (m_pSrc) element->m_PixelMaxValue = m_pSrc->GetPixelMaxValue();
    if (writeFile && m_GlobalCacheMan) m_GlobalCacheMan->WriteCachedObject(m_GlobalElementModify);
    return 0;
}

// ---- Fills ----

int16_t QelEImageServerFilterCache::ReadIntoCache(const _QELZRECT& rect, int32_t pixelBytes, QelZProgress* progress,
                                                  _QELZRECT* outRect) {
    {
        QelZStBlock<QelZBlockSemaphore> lock(&m_CacheTccb.GetLock());
        if (m_CacheTccb.IsEmpty()) {
            QelZTccb* image = CreateTccb(pixelBytes);
            if (!image) return -1;
            m_CacheTccb = image;
        } else if (m_CacheTccb->GetPixelSize() != pixelBytes) {
            return -1;
        }
    }
    QelZProgressDivide divide;
    const bool divided = IsFilteringCache() && progress;
    if (divided) {
        divide.SetProgressFact2(0.2);
        divide.StartProgress2(progress, 100);
    }
    QelZProgress* readProgress = divided ? &divide : progress;

    QelZRect copy(rect);
    int16_t st = TouchReadInRect(&copy);
    if (st == 0) st = QelEImageServerFilter::OpenSequentialRead(&copy, readProgress);
    if (st != 0) {
        if (divided) divide.EndProgress2();
        return st;
    }
    // Blocks wholly inside the rectangle may be replaced without reading their old pixels only
    // when none of them is valid: a read that stops early must not lose pixels that were.
    const uint8_t wholeBlock = Meets(m_ValidRectList, copy) ? 0 : 1;
    QelZTccbPixelsIO io;
    st = io.BeginAccess(m_CacheTccb.Get(), QelZTccbPixelsIO::_ORIENTATION(1), 1, &copy, wholeBlock);
    bool stored = false;
    if (st == 0) {
        const int32_t width = int32_t(copy.Width());
        QelZBuffer<unsigned char> line;
        if (!line.NewFunc(int32_t(int64_t(width) * pixelBytes), 1)) {
            st = -1;
        } else {
            const bool inside = Contains(QelZRect(m_ReadRect), copy);
            if (!inside) std::memset(line.GetData(), 0, size_t(width) * size_t(pixelBytes));
            for (int32_t y = copy.top; y < copy.bottom && st == 0; ++y) {
                if (!inside) ZeroOutsideSource(line.GetData(), width);
                st = QelEImageServerFilter::GetLine(line.GetData());
                if (st == 0) st = io.SetPixels(line.GetData());
            }
            stored = st == 0;
        }
        io.EndAccess(nullptr);
    }
    QelEImageServerFilter::CloseSequentialRead();
    if (stored && IsFilteringCache())
        st = ExecFilteringCache(m_CacheTccb.Get(), copy, divided ? divide.GetSlave() : nullptr);
    if (st != 0 && IsFilteringCache()) {
        // The rectangle now holds unprocessed source pixels: none of it is valid any more.
        m_ValidRectList.ExcludeRect(copy);
    }
    if (st == 0 && outRect) *outRect = copy;
    if (divided) divide.EndProgress2();
    return st;
}

int16_t QelEImageServerFilterCache::DupCache() {
    QelZStBlock<QelZBlockSemaphore> lock(&m_SnapshotTccb.GetLock());
    if (m_CacheTccb.IsEmpty() || m_ValidRectList.GetNum() == 0) return -1;
    QelZTccb* dup = m_CacheTccb->DupTccb(-1, 0, nullptr);
    if (!dup) return -1;
    m_SnapshotTccb = dup;
    m_SnapshotRectList = m_ValidRectList;
    return 0;
}

int16_t QelEImageServerFilterCache::InvalidateCacheInternal() {
    m_ValidRectList.DelAll();
    m_CacheTccb.Release();
    QelZStBlock<QelZBlockSemaphore> lock(&m_SnapshotTccb.GetLock());
    m_SnapshotTccb.Release();
    m_SnapshotRectList.DelAll();
    return 0;
}

int16_t QelEImageServerFilterCache::OpenTccbRead(const _QELZRECT* rect, QelZProgress* progress, _QELZRECT* got) {
    m_OpenLock.Lock();
    ApplyPendingInvalidation();
    QelZRect r = CalcDefaultRect(rect, 0);
    const int32_t pixelBytes = m_pSrc ? m_pSrc->GetPixelBytes() : -1;
    if (pixelBytes != m_CachePixelBytes) InvalidateCacheInternal();
    const bool whole = IsWholeMode();
    if (whole) r = r | GetImageRect();

    QelZProgressDivide* divide =
        progress && progress->GetObjectType() == QelZProgress::OBJECT_PROGRESS_DIVIDE
            ? static_cast<QelZProgressDivide*>(progress)
            : nullptr;
    QelZRectList missing(r);
    missing.ExcludeRect(m_ValidRectList);

    int16_t st = 0;
    QelZRect checked = r;
    if (!m_pSrc) {
        st = -1;
    } else if (missing.GetNum() == 0) {
        if (divide) divide->SetProgressFact2(1.0);
        if (progress) {
            progress->StartProgress(100);
            progress->Progress(100, 0);
            const bool cancel = progress->IsCancel() != 0;
            progress->EndProgress();
            st = cancel ? 1 : 0;
        }
        if (st == 0 && got) *got = r;
    } else {
        if (divide) divide->SetProgressFact2(0.1);
        if (whole) {
            const QelZRect box = QelZRectList::CalcIncludeRect(missing);
            QelZRect read(0, 0, 0, 0);
            st = box.IsEmpty() ? int16_t(-1) : ReadIntoCache(box, pixelBytes, progress, &read);
            if (!read.IsEmpty()) {
                m_ValidRectList.ExcludeRect(read);
                m_ValidRectList.InsBottom(read);
            }
            QelZRectList::Unite(&m_ValidRectList, m_ValidRectList);
            m_CachePixelBytes = pixelBytes;
            DupCache();
            WriteBackGlobalCache(Contains(read, r) ? 1 : 0);
            checked = box;
        } else {
            QelZRectList::Unite(&missing, missing);
            const int32_t n = missing.GetNum();
            std::vector<QelZRect> reads;
            const QelZRect box = QelZRectList::CalcIncludeRect(missing);
            bool merge = n > 5;
            if (n >= 3 && n <= 5) {
                int64_t sum = 0;
                for (int32_t i = 0; i < n; ++i) sum += missing.Get(i).Area();
                merge = sum >= box.Area() / 2;
            }
            if (merge) {
                reads.push_back(box);
            } else {
                for (int32_t i = 0; i < n; ++i) reads.push_back(missing.Get(i));
            }
            bool early = false;
            for (const QelZRect& want : reads) {
                QelZRect read(0, 0, 0, 0);
                st = ReadIntoCache(want, pixelBytes, progress, &read);
                if (st != 0) break;
                m_ValidRectList.ExcludeRect(read);
                m_ValidRectList.InsBottom(read);
                if (!Contains(read, want)) {
                    early = true;
                    break;
                }
            }
            QelZRectList::Unite(&m_ValidRectList, m_ValidRectList);
            m_CachePixelBytes = pixelBytes;
            DupCache();
            WriteBackGlobalCache(early ? 0 : 1);
        }
        if (st == 0) {
            if (QelZRectList::IsInsideRect(m_ValidRectList, checked)) {
                if (got) *got = r;
            } else if (got) {
                QelZRect box(0, 0, 0, 0);
                bool any = false;
                const int32_t n = m_ValidRectList.GetNum();
                for (int32_t i = 0; i < n; ++i) {
                    const QelZRect part = m_ValidRectList.Get(i) & r;
                    if (part.IsEmpty()) continue;
                    box = any ? (box | part) : part;
                    any = true;
                }
                *got = box;
                st = any ? 0 : -1;
            } else {
                st = -1;
            }
        }
    }
    ReleaseGlobalElement();
    if (st != 0) ReleaseOpenLock();
    return st;
}

QelZTccb* QelEImageServerFilterCache::GetTccb() { return m_CacheTccb.Get(); }

int16_t QelEImageServerFilterCache::CloseTccbRead() {
    if (m_OpenLock.GetOwner() != HostCurrentTaskID()) return -1;
    ReleaseOpenLock();
    return 0;
}

// ---- Sequential read ----

int16_t QelEImageServerFilterCache::OpenSequentialRead(const _QELZRECT* rect, QelZProgress* progress) {
    if (!m_pSrc) return -1;
    m_OpenLock.Lock();
    ApplyPendingInvalidation();
    const QelZRect r = CalcDefaultRect(rect, 0);
    const int32_t pixelBytes = m_pSrc->GetPixelBytes();
    if (pixelBytes != m_CachePixelBytes) InvalidateCacheInternal();
    if (m_GlobalCacheMan) {
        QelZRectList missing(r);
        missing.ExcludeRect(m_ValidRectList);
        if (missing.GetNum() > 0 && LookupGlobalCache(progress) == 1) {
            ReleaseGlobalElement();
            ReleaseOpenLock();
            return 1;
        }
    }

    QelZRect r2 = r;
    bool serve = false;
    if (QelZGlobalFlags::m_bSupportTiledCache && (r.Width() < kTile || r.Height() < kTile)) {
        r2 = QelZRect(FloorTo(r.left, kTile), FloorTo(r.top, kTile), CeilTo(r.right, kTile), CeilTo(r.bottom, kTile));
        r2 &= GetImageRect();
        serve = true;
    } else if (m_bWholeImage || m_pSrc->IsOverheadPartialGet() || IsFilteringCache()) {
        serve = true;
    } else if (Meets(m_ValidRectList, r)) {
        const int64_t area = r.Area();
        int64_t sum = 0;
        const int32_t n = m_ValidRectList.GetNum();
        for (int32_t i = 0; i < n && !serve; ++i) {
            sum += (m_ValidRectList.Get(i) & r).Area();
            if (sum * 10 >= area) serve = true;
        }
    }

    int16_t st = 0;
    if (!serve) {
        st = QelEImageServerFilter::OpenSequentialRead(&r, progress);
        if (st == 0) {
            m_ServeTccb.Release();
            {
                QelZStBlock<QelZBlockSemaphore> lock(&m_CacheTccb.GetLock());
                if (m_CacheTccb.IsEmpty()) {
                    if (QelZTccb* image = CreateTccb(pixelBytes)) m_CacheTccb = image;
                }
            }
            if (m_CacheTccb.IsEmpty()) {
                st = -1;
            } else {
                const uint8_t wholeBlock = m_ValidRectList.GetNum() == 0 ? 1 : 0;
                st = m_PixelsIO.BeginAccess(m_CacheTccb.Get(), QelZTccbPixelsIO::_ORIENTATION(1), 1, &r, wholeBlock);
            }
            if (st == 0 && !m_LineBuffer.NewFunc(int32_t(r.Width() * pixelBytes), 1)) {
                m_PixelsIO.EndAccess(nullptr);
                st = -1;
            }
            if (st != 0) QelEImageServerFilter::CloseSequentialRead();
        }
        if (st == 0) {
            m_LineCount = 0;
            m_OpenMode = OpenMode::WriteThrough;
        }
    } else {
        ProgressStart2(progress, int32_t(r.Height()));
        QelZObjContainer<QelZProgressDivide> divide;
        GetProgressDivide(&divide);
        st = OpenTccbRead(&r2, divide.Get(), nullptr);
        if (st == 0) {
            if (QelZTccb* image = GetTccb()) m_ServeTccb = image->DupTccb(-1, 0, nullptr);
            CloseTccbRead();
            st = m_PixelsIO.BeginAccess(m_ServeTccb.Get(), QelZTccbPixelsIO::_ORIENTATION(1), 0, &r, 0);
            if (st != 0) m_ServeTccb.Release();
        }
        if (st != 0) {
            ProgressEnd2();
        } else {
            m_LineCount = 0;
            m_OpenMode = OpenMode::Serve;
        }
    }
    if (st != 0) {
        ReleaseGlobalElement();
        ReleaseOpenLock();
        return st;
    }
    m_OpenRect = r;
    return 0;
}

int16_t QelEImageServerFilterCache::GetLine(void* dst) {
    if (m_OpenMode == OpenMode::Serve) {
        const int16_t st = m_PixelsIO.GetPixels(dst);
        if (st != 0) return st;
        return Progress2(m_LineCount++);
    }
    if (m_OpenMode != OpenMode::WriteThrough) return -1;
    unsigned char* line = dst ? static_cast<unsigned char*>(dst) : m_LineBuffer.GetData();
    if (!line) return -1;
    ZeroOutsideSource(line, int32_t(QelZRect(m_FilteringRect).Width()));
    int16_t st = QelEImageServerFilter::GetLine(line);
    if (st == 0) st = m_PixelsIO.SetPixels(line);
    if (st == 0) ++m_LineCount;
    return st;
}

int16_t QelEImageServerFilterCache::CloseSequentialRead() {
    if (m_OpenMode == OpenMode::None) return -1;
    int16_t st = 0;
    _QELZRECT written{0, 0, 0, 0};
    const int16_t ended = m_PixelsIO.EndAccess(&written);
    if (m_OpenMode == OpenMode::Serve) {
        const int16_t pe = ProgressEnd2();
        st = ended != 0 ? ended : pe;
        m_ServeTccb.Release();
    } else if (ended != 0) {
        QelEImageServerFilter::CloseSequentialRead();
        st = ended;
    } else {
        if (m_LineCount > 0 && !QelZRect::IsEmpty(written)) {
            m_ValidRectList.ExcludeRect(written);
            m_ValidRectList.InsBottom(written);
            QelZRectList::Unite(&m_ValidRectList, m_ValidRectList);
            m_CachePixelBytes = m_pSrc ? m_pSrc->GetPixelBytes() : m_CachePixelBytes;
            DupCache();
            WriteBackGlobalCache(Contains(QelZRect(written), QelZRect(m_OpenRect)) ? 1 : 0);
        }
        st = QelEImageServerFilter::CloseSequentialRead();
    }
    m_OpenMode = OpenMode::None;
    m_OpenRect = _QELZRECT{0, 0, 0, 0};
    m_LineBuffer.DeleteFunc();
    ReleaseGlobalElement();
    ReleaseOpenLock();
    return st;
}

// ---- Invalidation ----

void QelEImageServerFilterCache::InvalidateLocked(const _QELZRECT* rect) {
    if (!rect) {
        InvalidateCacheInternal();
        return;
    }
    m_ValidRectList.ExcludeRect(*rect);
    bool empty;
    {
        QelZStBlock<QelZBlockSemaphore> lock(&m_SnapshotTccb.GetLock());
        m_SnapshotRectList.ExcludeRect(*rect);
        empty = m_SnapshotRectList.GetNum() == 0;
    }
    if (empty || m_ValidRectList.GetNum() == 0) InvalidateCacheInternal();
}

void QelEImageServerFilterCache::ApplyPendingInvalidation() {
    if (!m_bPending.load(std::memory_order_acquire)) return;
    QelZRectList rects;
    bool all;
    {
        std::lock_guard<std::mutex> guard(m_PendingLock);
        all = m_bPendingAll;
        rects.JoinFrom(&m_PendingRects);
        m_bPendingAll = false;
        m_bPending.store(false, std::memory_order_release);
    }
    if (all) {
        InvalidateLocked(nullptr);
        return;
    }
    const int32_t n = rects.GetNum();
    for (int32_t i = 0; i < n; ++i) {
        const QelZRect r = rects.Get(i);
        InvalidateLocked(&r);
    }
}

void QelEImageServerFilterCache::ReleaseOpenLock() {
    ApplyPendingInvalidation();
    m_OpenLock.Unlock();
}

int16_t QelEImageServerFilterCache::InvalidateCache(const _QELZRECT* rect) {
    if (!m_OpenLock.LockNoWait()) {
        {
            std::lock_guard<std::mutex> guard(m_PendingLock);
            if (!rect)
                m_bPendingAll = true;
            else if (!QelZRect::IsEmpty(*rect))
                m_PendingRects.InsBottom(*rect);
            m_bPending.store(true, std::memory_order_release);
        }
        // The reader may have closed meanwhile: apply at once when the lock is free now.
        if (m_OpenLock.LockNoWait()) ReleaseOpenLock();
        return -1;
    }
    InvalidateLocked(rect);
    ReleaseOpenLock();
    return 0;
}

int16_t QelEImageServerFilterCache::InvalidateCache(const QelZRectList* list) {
    if (!list) {
        InvalidateCache(static_cast<const _QELZRECT*>(nullptr));
        return 0;
    }
    const int32_t n = list->GetNum();
    for (int32_t i = 0; i < n; ++i) {
        const QelZRect r = list->Get(i);
        InvalidateCache(&r);
    }
    return 0;
}

// ---- Snapshot users ----

bool QelEImageServerFilterCache::HasCachedImage() const {
    {
        QelZStBlock<QelZBlockSemaphore> lock(&m_SnapshotTccb.GetLock());
        if (m_SnapshotRectList.GetNum() > 0 && !m_SnapshotTccb.IsEmpty()) {
            if (!IsWholeMode() || QelZRectList::IsInsideRect(m_SnapshotRectList, GetImageRect())) return true;
        }
    }
    if (!m_GlobalCacheMan || !m_OpenLock.LockNoWait()) return false;
    bool answer = false;
    QelZCacheManKey key;
    if (GetCacheManKey(&key, nullptr, nullptr) == 0) {
        QelZObjContainer<QelEGlobalTccbCacheElement> holder;
        QelZObjContainerModify<QelEGlobalTccbCacheElement> modify;
        if (m_GlobalCacheMan->Get(key, &holder, &modify, 1, 1, nullptr) == 0 && modify.Get() &&
            modify->m_ValidRectList.GetNum() > 0) {
            answer = !IsWholeMode() || QelZRectList::IsInsideRect(modify->m_ValidRectList, GetImageRect());
        }
    }
    m_OpenLock.Unlock();
    return answer;
}

int16_t QelEImageServerFilterCache::GetCache(QelZRectList* rects, QelZObjContainer<QelZTccb>* tccb,
                                             int32_t* pixelBytes) const {
    QelZStBlock<QelZBlockSemaphore> lock(&m_SnapshotTccb.GetLock());
    if (m_SnapshotTccb.IsEmpty()) return -1;
    QelZTccb* dup = m_SnapshotTccb->DupTccb(-1, 0, nullptr);
    if (!dup) return -1;
    if (tccb) {
        *tccb = dup;
    } else {
        QelZObjContainer<QelZTccb> drop(dup);
    }
    if (rects) *rects = m_SnapshotRectList;
    if (pixelBytes) *pixelBytes = m_CachePixelBytes;
    return 0;
}

int16_t QelEImageServerFilterCache::ImportCache(const QelEImageServer* other, uint8_t) {
    if (m_GlobalCacheMan) return 1;
    const QelEImageServerFilterCache* from = Cast(other);
    if (!from) return -1;
    if (from == this) return 0;
    if (!from->HasCachedImage()) return -1;
    QelZStBlock<QelZBlockSemaphore> mine(&m_OpenLock);
    QelZStBlock<QelZBlockSemaphore> theirs(&from->m_SnapshotTccb.GetLock());
    if (from->m_SnapshotTccb.IsEmpty()) return -1;
    QelZTccb* cache = from->m_SnapshotTccb->DupTccb(-1, 0, nullptr);
    if (!cache) {
        InvalidateCacheInternal();
        return -1;
    }
    m_CacheTccb = cache;
    QelZTccb* snapshot = cache->DupTccb(-1, 0, nullptr);
    {
        QelZStBlock<QelZBlockSemaphore> lock(&m_SnapshotTccb.GetLock());
        m_SnapshotTccb = snapshot;
        m_ValidRectList = from->m_SnapshotRectList;
        m_SnapshotRectList = from->m_SnapshotRectList;
    }
    m_CachePixelBytes = from->m_CachePixelBytes;
    return 0;
}
