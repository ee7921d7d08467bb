// The thread-safe FIFO of pixel lines shared by the engine's line window, pipeline stage threads,
// demosaic engines and develop inputs. A fixed pool of line buffers, made once by the owner,
// circulates between four lists:
//
//   m_Free    lines free for writing; the line freed last is handed out first (top end)
//   m_Modify  lines reserved for writing, newest first: the bottom is the oldest reservation
//   m_Ready   committed lines, oldest first: the top is the next line to read
//   m_Keep    lines already read but held back from reuse, oldest first
//
// Writers reserve a line (BeginModify), fill it and commit it: EndModify commits a line wherever
// it lies among the reservations, EndModifyEx only the oldest reservation, so that lines reach
// the reader in the order in which they were reserved whatever the order the writers finish in.
// The one reader looks at the oldest ready lines (CheckReady, GetReadyCount, Reference,
// GetReadyLine) and releases them (EndReference). An abort (EndModify(null), EndModifyEx(line, 1),
// EndReference(n < 0) or a store of kStatusAborted into m_nStatus) ends the FIFO: reservations
// are refused from then on with the status, while lines already in progress may still commit and
// the reader may still drain them. Only Reset starts the FIFO again.
//
// Locks: every operation runs under the FIFO lock (m_Sem, a spin lock held for a few list steps,
// never while waiting); each list takes its own lock inside it around one step at a time, never
// two lists together. The three semaphores hold at most one pending signal and are signalled
// after the FIFO lock is released; they are hints, so every waiter waits at most a short time
// and then looks at the lists again. An operation that fails with 1 or -1 signals nothing.
#pragma once

#include <atomic>
#include <cstdint>

#include "host/HostSemaphore.h"
#include "qelz/runtime/QelZBuffer.h"
#include "qelz/runtime/QelZListMT.h"
#include "qelz/runtime/QelZSemaphore.h"

// The line buffer of a FIFO element: an aligned buffer placed on a 128-byte boundary, so that
// lines of any pixel type start aligned (the process default alignment of 1 would only give the
// element type's natural alignment).
template <class T>
class QelZFIFOPixelLineBuffer : public QelZBufferAligned<T, 128> {
public:
    static constexpr uint32_t kLineAlignment = 128;
    QelZFIFOPixelLineBuffer() noexcept { this->m_nAlign = kLineAlignment; this->m_nAlignOffset = 0; }
    QelZFIFOPixelLineBuffer(const QelZFIFOPixelLineBuffer&) = delete;
    QelZFIFOPixelLineBuffer& operator=(const QelZFIFOPixelLineBuffer&) = delete;
};

// One line of a FIFO: a list element that owns the line's pixels. A width of 0 or less, or a
// failed allocation, gives an element without a line.
template <class T>
class QelZFIFOPixelLineElement : public QelZListElement {
public:
    explicit QelZFIFOPixelLineElement(int32_t width = 0) noexcept {
        if (width > 0) m_Line.New(width);
    }
    ~QelZFIFOPixelLineElement() override = default;

    T* GetLine() noexcept { return m_Line.GetData(); }
    // Pixels of the line; 0 without a line (the allocation failed or the width was 0).
    int32_t GetWidth() const noexcept { return m_Line.GetCount(); }

    QelZFIFOPixelLineBuffer<T> m_Line;
};

template <class T>
class QelZFIFOPixelLine {
public:
    typedef QelZFIFOPixelLineElement<T> Element;
    typedef QelZListPtrMT<Element> List;

    // The status of an ended FIFO.
    static constexpr int16_t kStatusAborted = -19000;
    // The waits of the users: at most this long before they look again.
    static constexpr int32_t kWaitMs = 1;

    // Four empty lists, the three semaphores (maximum 1, signalled), then Reset.
    QelZFIFOPixelLine() noexcept : m_nKeep(0), m_nStatus(0), m_semCommitted(1, 1), m_semReleased(1, 1), m_semTurn(1, 1) {
        Reset();
    }
    // Deletes every line of the four lists.
    ~QelZFIFOPixelLine() { Empty(); }
    QelZFIFOPixelLine(const QelZFIFOPixelLine&) = delete;
    QelZFIFOPixelLine& operator=(const QelZFIFOPixelLine&) = delete;

    // Starts the FIFO again: status 0, every line of the free, ready, in-work and hold lists
    // deleted (in that order), hold count 0.
    void Reset() noexcept {
        m_Sem.LockFast();
        m_nStatus.store(0, std::memory_order_relaxed);
        DeleteAll();
        m_nKeep = 0;
        m_Sem.Unlock();
    }
    // Deletes every line of the four lists; the status and the hold count stay.
    void Empty() noexcept {
        m_Sem.LockFast();
        DeleteAll();
        m_Sem.Unlock();
    }
    // The owner's open of a read: Reset, the hold count, then count lines of width pixels on
    // the free list. -1 when a line could not be allocated (the lines made so far stay on the
    // free list until the next Reset or Empty), else 0. A width of 0 makes lines without a
    // buffer, which BeginModify refuses with -1.
    int16_t Open(int32_t count, int32_t width, int32_t keep = 0) noexcept {
        Reset();
        m_Sem.LockFast();
        m_nKeep = keep;
        m_Sem.Unlock();
        for (int32_t i = 0; i < count; ++i) {
            Element* e = new (std::nothrow) Element(width);
            if (!e) return -1;
            const bool ok = width <= 0 || e->GetWidth() == width;
            AddFreeLine(e);
            if (!ok) return -1;
        }
        return 0;
    }
    // Puts an element made by the owner at the front of the free list; the FIFO deletes it.
    void AddFreeLine(Element* elem) noexcept {
        m_Sem.LockFast();
        m_Free.InsTop(elem);
        m_Sem.Unlock();
    }

    // Reserves the free line freed last for writing. 0 and the line; 1 when no line is free;
    // -1 when the free element has no line buffer (it stays on the free list); the status
    // once the FIFO has ended (nothing moves).
    int16_t BeginModify(T** line) noexcept {
        if (line) *line = nullptr;
        m_Sem.LockFast();
        const int16_t status = m_nStatus.load(std::memory_order_relaxed);
        if (status != 0) {
            m_Sem.Unlock();
            return status;
        }
        Element* e = m_Free.DelTop();
        if (!e) {
            m_Sem.Unlock();
            return 1;
        }
        if (!e->GetLine()) {
            m_Free.InsTop(e);
            m_Sem.Unlock();
            return -1;
        }
        m_Modify.InsTop(e);
        m_Sem.Unlock();
        if (line) *line = e->GetLine();
        return 0;
    }
    int16_t StartModify(T** line) noexcept { return BeginModify(line); }

    // Commits a reserved line wherever it lies among the reservations (searched from the
    // newest): it joins the ready list; the committed and turn semaphores are signalled. 0, or
    // -1 when the line is not reserved (nothing signalled). With a null line: aborts. The
    // status becomes kStatusAborted, a single reserved line returns to the free list (with more
    // than one, all stay reserved until the owner empties the lists) and all three semaphores
    // are signalled so that every waiter sees the end; 0, or -1 when nothing was reserved.
    int16_t EndModify(T* line) noexcept {
        int16_t result = -1;
        m_Sem.LockFast();
        if (!line) {
            m_nStatus.store(kStatusAborted, std::memory_order_relaxed);
            const int32_t n = m_Modify.GetNum();
            if (n == 1) {
                Element* e = m_Modify.DelTop();
                if (e) m_Free.InsTop(e);
            }
            m_Sem.Unlock();
            SignalAll();
            return n > 0 ? 0 : -1;
        }
        const int32_t n = m_Modify.GetNum();
        for (int32_t i = 0; i < n; ++i) {
            Element* e = m_Modify.Get(i);
            if (e && e->GetLine() == line) {
                m_Modify.Del(i);
                m_Ready.InsBottom(e);
                result = 0;
                break;
            }
        }
        m_Sem.Unlock();
        if (result == 0) {
            m_semCommitted.Signal();
            m_semTurn.Signal();
        }
        return result;
    }

    // Commits (abort 0) or aborts (abort set) a reserved line, in reservation order. A commit
    // succeeds only for the oldest reservation: it joins the ready list (0); for any other
    // line the result is 1 and nothing moves (wait for the turn semaphore and try again). An
    // abort sets the status to kStatusAborted first, then returns the line, wherever it lies
    // among the reservations, to the free list (0). -1 for a null line, nothing reserved, or an
    // aborted line that is not reserved. On 0 the committed and turn semaphores are signalled,
    // and for an abort the released one too.
    int16_t EndModifyEx(T* line, uint8_t abort) noexcept {
        int16_t result = -1;
        m_Sem.LockFast();
        if (abort) m_nStatus.store(kStatusAborted, std::memory_order_relaxed);
        const int32_t n = m_Modify.GetNum();
        if (line && n > 0) {
            Element* oldest = m_Modify.Get(n - 1);
            if (oldest && oldest->GetLine() == line) {
                m_Modify.Del(n - 1);
                if (abort)
                    m_Free.InsTop(oldest);
                else
                    m_Ready.InsBottom(oldest);
                result = 0;
            } else if (!abort) {
                result = 1;
            } else {
                for (int32_t i = n - 2; i >= 0; --i) {
                    Element* e = m_Modify.Get(i);
                    if (e && e->GetLine() == line) {
                        m_Modify.Del(i);
                        m_Free.InsTop(e);
                        result = 0;
                        break;
                    }
                }
            }
        }
        m_Sem.Unlock();
        if (result == 0) {
            m_semCommitted.Signal();
            m_semTurn.Signal();
            if (abort) m_semReleased.Signal();
        }
        return result;
    }

    // The reader's look: the status when the FIFO has ended, 1 when no line is ready, else 0.
    int16_t CheckReady() const noexcept {
        m_Sem.LockFast();
        int16_t result = m_nStatus.load(std::memory_order_relaxed);
        if (result == 0 && m_Ready.GetNum() == 0) result = 1;
        m_Sem.Unlock();
        return result;
    }
    // The status when the FIFO has ended, else the number of ready lines (at most 32767).
    int16_t GetReadyCount() const noexcept {
        m_Sem.LockFast();
        const int16_t status = m_nStatus.load(std::memory_order_relaxed);
        const int32_t n = m_Ready.GetNum();
        m_Sem.Unlock();
        if (status != 0) return status;
        return n > INT16_MAX ? INT16_MAX : int16_t(n);
    }
    // The line of the i-th ready line (0 = oldest), or null. Only the reader removes ready
    // lines, so the line stays valid until the reader releases it.
    T* GetReadyLine(int32_t index) const noexcept {
        m_Sem.LockFast();
        Element* e = m_Ready.Get(index);
        T* line = e ? e->GetLine() : nullptr;
        m_Sem.Unlock();
        return line;
    }
    T* Reference() const noexcept { return GetReadyLine(0); }

    // Releases the count oldest ready lines. With a hold count of 0 each goes to the free list;
    // otherwise to the end of the hold list, whose oldest lines go to the free list until it
    // holds no more than the hold count. A count of 0 only signals; a negative count ends the
    // FIFO. Afterwards the released semaphore is signalled, and once the FIFO has ended the
    // committed and turn semaphores too. -1 when fewer lines are ready than asked (nothing
    // moves, nothing is signalled).
    int16_t EndReference(int32_t count) noexcept {
        m_Sem.LockFast();
        if (count < 0) {
            m_nStatus.store(kStatusAborted, std::memory_order_relaxed);
        } else if (count > 0) {
            if (count > m_Ready.GetNum()) {
                m_Sem.Unlock();
                return -1;
            }
            for (int32_t i = 0; i < count; ++i) {
                Element* e = m_Ready.DelTop();
                if (!e) {
                    m_Sem.Unlock();
                    return -1;
                }
                if (m_nKeep <= 0) {
                    m_Free.InsTop(e);
                } else {
                    m_Keep.InsBottom(e);
                    while (m_Keep.GetNum() > m_nKeep) {
                        Element* old = m_Keep.DelTop();
                        if (!old) break;
                        m_Free.InsTop(old);
                    }
                }
            }
        }
        const bool ended = m_nStatus.load(std::memory_order_relaxed) != 0;
        m_Sem.Unlock();
        m_semReleased.Signal();
        if (ended) {
            m_semCommitted.Signal();
            m_semTurn.Signal();
        }
        return 0;
    }

    // Ends the FIFO from outside its operations (a cancel, an early close): reservations are
    // refused from now on. Wakes every waiter.
    void Abort() noexcept {
        m_nStatus.store(kStatusAborted, std::memory_order_relaxed);
        SignalAll();
    }
    int16_t GetStatus() const noexcept { return m_nStatus.load(std::memory_order_relaxed); }

    // Removes every element of one list and deletes it (outside the list's lock).
    static void Delete(List* list) noexcept {
        if (!list) return;
        const int32_t n = list->GetNum();
        for (int32_t i = 0; i < n; ++i) {
            Element* e = list->DelTop();
            if (!e) break;
            delete e;
        }
    }

    List m_Ready;
    List m_Free;
    List m_Modify;
    List m_Keep;
    int32_t m_nKeep;
    // 0 while the FIFO runs; kStatusAborted once it has ended. Users may store the abort status
    // directly from any thread.
    std::atomic<int16_t> m_nStatus;
    mutable QelZSemaphore m_Sem;
    HostSemaphore m_semCommitted;  // a line joined the ready list, or the FIFO ended
    HostSemaphore m_semReleased;   // lines were released or returned by an abort, or a wake-up
    HostSemaphore m_semTurn;       // a commit happened: writers waiting for their turn look again

private:
    void DeleteAll() noexcept {
        Delete(&m_Free);
        Delete(&m_Ready);
        Delete(&m_Modify);
        Delete(&m_Keep);
    }
    void SignalAll() noexcept {
        m_semCommitted.Signal();
        m_semTurn.Signal();
        m_semReleased.Signal();
    }
};
