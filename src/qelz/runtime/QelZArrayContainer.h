// QelZArrayContainer<T, N>: a fixed array of N records of type T whose storage is a
// reference-counted shared object. Copying a container shares the storage; the first change
// after a copy gives the changing container a private copy of all N records (copy on write); a
// container that has never been written creates default records on first access.
//
// A container is empty (no contents), shared (contents referenced by other containers too) or
// private. Reading goes through PrepareReference (creates default records when empty, never
// copies); writing goes through PrepareModify (creates or copies so that the contents are this
// container's own). The container checks no index: owners check every index against N first.
//
// Concurrency: only PrepareModify locks (the holder's recursive lock, held while the contents are
// tested and replaced). Reading records takes no lock, so an owner must not modify a container
// while another thread reads the same container object. Containers that merely share contents
// may be read and modified from different threads: a modification always works on a private
// copy and shared contents are never written.
//
// Allocation failures and exceptions from record constructors pass up; the holder keeps its
// previous contents and a partly built array destroys the records already built.
#pragma once

#include <cstdint>

#include "qelz/runtime/QelZObjContainerBase.h"
#include "qelz/runtime/QelZObjContents.h"

template <class T, int32_t N>
class QelZArrayContainer {
    static_assert(N > 0, "a record array holds at least one record");

public:
    static constexpr int32_t kCount = N;

    // The shared contents: N records in index order. Default construction builds the records in
    // index order (class records get their defaults, numbers are zero-filled); copy construction
    // copies each record from the one with the same index; destruction destroys the records from
    // index N-1 down to 0.
    template <class U>
    class Array : public QelZObjContents {
    public:
        Array() : m_Records() {}
        Array(const Array& other) = default;
        Array& operator=(const Array&) = delete;
        ~Array() override = default;

        U* GetRecords() noexcept { return m_Records; }
        const U* GetRecords() const noexcept { return m_Records; }

    private:
        U m_Records[N];
    };
    using Contents = Array<T>;

    // An empty container.
    QelZArrayContainer() noexcept = default;
    // Shares the other container's contents (an empty source gives an empty container).
    QelZArrayContainer(const QelZArrayContainer& other) : m_Holder(other.m_Holder) {}
    QelZArrayContainer& operator=(const QelZArrayContainer& other) {
        m_Holder.ReleaseAndSet(other.m_Holder);
        return *this;
    }
    // Drops this container's reference; the last one deletes the contents and their records.
    ~QelZArrayContainer() = default;

    // Makes sure contents exist: an empty container gets default records; shared contents are
    // left shared.
    void PrepareReference() const {
        if (m_Holder.IsEmpty()) PrepareModify();
    }
    // Makes sure this container holds contents of its own: default records when it has none, a
    // copy of all N records when the contents are shared, nothing when they are already private.
    void PrepareModify() const;

    // The records for reading (PrepareReference first).
    const T* GetRecords() const {
        PrepareReference();
        return Current()->GetRecords();
    }
    operator const T*() const { return GetRecords(); }
    // The records for writing (PrepareModify first). Valid until the container is assigned,
    // destroyed or copied from and modified again.
    T* GetRecordsModify() {
        PrepareModify();
        return Current()->GetRecords();
    }
    // Record i (0 to N-1) for reading and for writing.
    const T& Ref(int32_t i) const { return GetRecords()[i]; }
    T& Modify(int32_t i) { return GetRecordsModify()[i]; }

    // True when both containers hold the same contents (or both none): their records are equal
    // without being read.
    bool IsSameContents(const QelZArrayContainer& other) const noexcept {
        return m_Holder.GetContents() == other.m_Holder.GetContents();
    }
    bool IsEmpty() const noexcept { return m_Holder.IsEmpty(); }
    // The current contents (null while empty) and the number of containers sharing them.
    const QelZObjContents* GetContents() const noexcept { return m_Holder.GetContents(); }
    int32_t GetRefCount() const { return m_Holder.GetRefCount(); }

private:
    static constexpr uint32_t kContentsBytes = uint32_t(sizeof(Contents));
    static_assert(sizeof(Contents) <= UINT32_MAX, "record array too large for the byte tally");

    Contents* Current() const noexcept { return static_cast<Contents*>(m_Holder.GetContents()); }

    mutable QelZObjContainerBase m_Holder;
};

template <class T, int32_t N>
void QelZArrayContainer<T, N>::PrepareModify() const {
    // The guard holds the holder's lock (and the contents' lock) until it goes out of scope, also
    // when a record constructor throws.
    QelZObjContainerModifyBase guard = m_Holder.LockForModify(0);
    Contents* current = static_cast<Contents*>(guard.GetContents());
    if (current && current->GetRefCount() <= 1) return;  // already private
    Contents* fresh = current ? new Contents(*current) : new Contents();
    guard.SetContents(fresh, kContentsBytes);
}
