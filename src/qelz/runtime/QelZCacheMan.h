// Least-recently-used cache of shared objects keyed by QelZCacheManKey. Each entry holds one
// reference to its object, so an object handed out stays valid for its holders after the cache
// drops the entry. Entries stand most recently used first; DelAutomatic trims the oldest.
// Every operation but WriteCachedObject runs under the cache's recursive lock, which is released
// also when an exception (a failed allocation) passes; holder locks are taken after it, never
// before, and only tried where the caller asks for it.
#pragma once

#include <cstdint>

#include "qelz/runtime/QelZBase.h"
#include "qelz/runtime/QelZCacheManKey.h"
#include "qelz/runtime/QelZDebug.h"
#include "qelz/runtime/QelZList.h"
#include "qelz/runtime/QelZObjContainer.h"
#include "qelz/runtime/QelZObjContents.h"
#include "qelz/runtime/QelZSemaphore.h"

template <class T>
class QelZCacheMan : public QelZObjContents {
public:
    class QelZCacheManElement : public QelZListElement {
    public:
        QelZCacheManElement() noexcept : m_LastUsed(-1) {}
        ~QelZCacheManElement() override {
            m_LastUsed = -1;
            m_Holder.Release();
        }
        QelZCacheManKey m_Key;
        QelZObjContainer<T> m_Holder;
        int64_t m_LastUsed;
    };

    QelZCacheMan() : m_CacheMax(2147483647) {}
    ~QelZCacheMan() override {
        QelZStBlock<QelZBlockSemaphore> lock(&m_CacheLock);
        while (m_ElementList.GetNum() > 0) delete Elem(m_ElementList.Del(0));
    }
    QelZCacheMan(const QelZCacheMan&) = delete;
    QelZCacheMan& operator=(const QelZCacheMan&) = delete;

    // Finds the entry with key; touch moves it to the front. holder shares its object, index
    // receives its position. 0, or -1 when no entry has the key.
    virtual int16_t Get(const QelZCacheManKey& key, QelZObjContainer<T>* holder, uint8_t touch,
                        int32_t* index) {
        QelZStBlock<QelZBlockSemaphore> lock(&m_CacheLock);
        int32_t i = Find(key);
        if (i < 0) return -1;
        if (touch) i = Touch(i);
        if (holder) *holder = Elem(m_ElementList.Get(i))->m_Holder;
        if (index) *index = i;
        return 0;
    }

    // Reads the entry at index without touching it; -1 outside 0 to count - 1.
    virtual int16_t Get(QelZObjContainer<T>* holder, int32_t index, QelZCacheManKey* key,
                        int64_t* time) const {
        QelZStBlock<QelZBlockSemaphore> lock(&m_CacheLock);
        if (index < 0 || index >= m_ElementList.GetNum()) return -1;
        const QelZCacheManElement* e = Elem(m_ElementList.Get(index));
        if (holder) *holder = e->m_Holder;
        if (key) *key = e->m_Key;
        if (time) *time = e->m_LastUsed;
        return 0;
    }

    // Finds the entry holding the very object that modify holds; 0 or -1.
    virtual int16_t Get(const QelZObjContainerModify<T>& modify, int32_t* index,
                        QelZCacheManKey* key, uint8_t touch) {
        QelZStBlock<QelZBlockSemaphore> lock(&m_CacheLock);
        T* target = modify.Get();
        if (!target) return -1;
        const int32_t n = m_ElementList.GetNum();
        for (int32_t i = 0; i < n; ++i) {
            QelZCacheManElement* e = Elem(m_ElementList.Get(i));
            if (e->m_Holder.Get() != target) continue;
            if (key) *key = e->m_Key;
            if (touch) i = Touch(i);
            if (index) *index = i;
            return 0;
        }
        return -1;
    }

    // As the first Get, but hands the object out only together with a modification lock. 0
    // when the key was found, also when the lock could not be had (modify is then empty).
    virtual int16_t Get(const QelZCacheManKey& key, QelZObjContainer<T>* holder,
                        QelZObjContainerModify<T>* modify, uint8_t tryLock, uint8_t touch,
                        int32_t* index) {
        QelZStBlock<QelZBlockSemaphore> lock(&m_CacheLock);
        int32_t i = Find(key);
        if (i < 0) return -1;
        if (touch) i = Touch(i);
        if (index) *index = i;
        QelZCacheManElement* e = Elem(m_ElementList.Get(i));
        if (holder) {
            QelZObjContainerModify<T> probe = e->m_Holder.LockForModify(tryLock);
            if (probe.IsEmpty()) {
                if (modify) *modify = QelZObjContainerModify<T>();
                return 0;
            }
            probe.Release();
            *holder = e->m_Holder;
            if (modify) *modify = holder->LockForModify(tryLock);
        } else if (modify) {
            *modify = e->m_Holder.LockForModify(tryLock);
        }
        return 0;
    }

    // Stores holder's object under key as the most recently used entry, replacing an entry with
    // the same key, then trims the cache. Always 0; a failed allocation throws, changing nothing.
    virtual int16_t Set(const QelZCacheManKey& key, QelZObjContainer<T> holder) {
        QelZStBlock<QelZBlockSemaphore> lock(&m_CacheLock);
        QelZObjContainer<T> local(holder);
        QelZCacheManElement* e = NewElement();
        e->m_Key = key;
        e->m_Holder = local;
        local.Release();
        Del(key, 0);
        e->m_LastUsed = int64_t(QelZBase::GetTimeCount());
        m_ElementList.InsTop(e);
        DelAutomatic(0);
        return 0;
    }

    // Hook for caches that write their objects elsewhere; nothing to do here.
    virtual int16_t WriteCachedObject(const QelZObjContainerModify<T>&) { return 0; }

    // Trims to m_CacheMax entries, oldest first. With tryLock an entry whose object another
    // thread holds locked stays (the attempt is spent, and the cache may stay above its limit).
    void DelAutomatic(uint8_t tryLock) {
        QelZStBlock<QelZBlockSemaphore> lock(&m_CacheLock);
        const int32_t excess = m_ElementList.GetNum() - m_CacheMax;
        for (int32_t k = 0; k < excess; ++k) {
            const int32_t last = m_ElementList.GetNum() - 1;
            if (last < 0) break;
            QelZCacheManElement* e = Elem(m_ElementList.Get(last));
            if (tryLock) {
                QelZObjContainerModify<T> probe = e->m_Holder.LockForModify(1);
                if (probe.IsEmpty()) continue;
                probe.Release();
            }
            QelZListElement* gone = m_ElementList.Del(last);
            QELZ_ASSERT(gone == e, "cache entry unlinked is the one locked");
            delete Elem(gone);
        }
    }

    // Refuses a maximum of 0 or less with -1; otherwise stores it and trims.
    int16_t SetCacheMax(int32_t max) {
        QelZStBlock<QelZBlockSemaphore> lock(&m_CacheLock);
        if (max <= 0) return -1;
        m_CacheMax = max;
        DelAutomatic(0);
        return 0;
    }

    // Deletes the entry with key: 0, or -1 when none has it. The byte has no effect.
    int16_t Del(const QelZCacheManKey& key, uint8_t /*unused*/) {
        QelZStBlock<QelZBlockSemaphore> lock(&m_CacheLock);
        const int32_t i = Find(key);
        if (i < 0) return -1;
        delete Elem(m_ElementList.Del(i));
        return 0;
    }

    // Deletes every entry, the most recently used first; the limit stays. 0.
    int16_t DelAll() {
        QelZStBlock<QelZBlockSemaphore> lock(&m_CacheLock);
        for (int32_t n = m_ElementList.GetNum(); n > 0; --n) delete Elem(m_ElementList.Del(0));
        return 0;
    }

    // Set, unless an entry has the key already: 0 when stored, 1 when the key was present (the
    // cache is unchanged). Nodes that file a new entry after a miss use it, so that two of them
    // never replace each other's entry.
    int16_t SetIfAbsent(const QelZCacheManKey& key, QelZObjContainer<T> holder) {
        QelZStBlock<QelZBlockSemaphore> lock(&m_CacheLock);
        if (Find(key) >= 0) return 1;
        return Set(key, holder);
    }

    // Gives the first entry stored under from the key to (entries keep their places). 0, or -1
    // when no entry has the key from.
    int16_t Rename(const QelZCacheManKey& from, const QelZCacheManKey& to) {
        QelZStBlock<QelZBlockSemaphore> lock(&m_CacheLock);
        const int32_t i = Find(from);
        if (i < 0) return -1;
        Elem(m_ElementList.Get(i))->m_Key = to;
        return 0;
    }

    int32_t GetCount() const {
        QelZStBlock<QelZBlockSemaphore> lock(&m_CacheLock);
        return m_ElementList.GetNum();
    }
    int32_t GetCacheMax() const { return m_CacheMax; }

protected:
    // A new, empty entry for Set (the one allocation Set makes).
    virtual QelZCacheManElement* NewElement() { return new QelZCacheManElement; }

    int32_t m_CacheMax;
    QelZList m_ElementList;
    mutable QelZBlockSemaphore m_CacheLock;

private:
    static QelZCacheManElement* Elem(QelZListElement* p) noexcept {
        return static_cast<QelZCacheManElement*>(p);
    }
    static const QelZCacheManElement* Elem(const QelZListElement* p) noexcept {
        return static_cast<const QelZCacheManElement*>(p);
    }
    int32_t Find(const QelZCacheManKey& key) const {
        const int32_t n = m_ElementList.GetNum();
        for (int32_t i = 0; i < n; ++i)
            if (Elem(m_ElementList.Get(i))->m_Key == key) return i;
        return -1;
    }
    // Stamps the entry at i and moves it to the front; returns its new index, 0.
    int32_t Touch(int32_t i) {
        QelZCacheManElement* e = Elem(m_ElementList.Get(i));
        e->m_LastUsed = int64_t(QelZBase::GetTimeCount());
        if (i != 0) {
            m_ElementList.Del(i);
            m_ElementList.InsTop(e);
        }
        return 0;
    }
};
