// Progress and cancel reporting. A long operation counts steps against a total through a
// QelZProgress; the object turns them into a percentage that reaches the hook SetPos only when it
// changes (0 at the start, 1 to 99 while running, 100 at the end) and carries the cancel request
// back down. Dialogs, progress bars and workers derive from it, implement SetPos and set the
// cancel flag.
//
// The counters are atomics: a progress that answers IsMultiThreadSafety() with true (such as a
// divider in multi-thread mode) is reported into from several threads without a lock. Counts
// added from several threads are never lost; the percentage is last-writer-wins.
#pragma once

#include <atomic>
#include <cstdint>

class QelZProgress {
public:
    // Kinds returned by GetObjectType().
    enum : int32_t { OBJECT_PROGRESS = 1, OBJECT_PROGRESS_DIVIDE = 2, OBJECT_PROGRESS_DIVIDE_SLAVE = 3 };

    QelZProgress() noexcept;
    // A running, unmasked progress is ended (100 % unless cancelled) without calling the hook.
    virtual ~QelZProgress();
    QelZProgress(const QelZProgress&) = delete;
    QelZProgress& operator=(const QelZProgress&) = delete;

    virtual int32_t GetObjectType() const { return OBJECT_PROGRESS; }
    virtual uint8_t IsCancel() { return m_bCancel.load(std::memory_order_acquire); }
    // The report hook: receives each new percentage. The base does nothing.
    virtual void SetPos(int32_t /*percent*/) {}
    // True when the object may be called from several threads at once.
    virtual uint8_t IsMultiThreadSafety() const { return 0; }

    // Starts a run of total steps and reports 0 (a run in progress is ended first). 0.
    int32_t StartProgress(int32_t total);
    // Sets the count to value, or adds value when bAdd is set. 0, or -1 without a run.
    int32_t Progress(int32_t value, uint8_t bAdd);
    // Sets the total to value, or adds value when bAdd is set. 0, or -1 without a run.
    int32_t ModifyProgress(int32_t value, uint8_t bAdd);
    // Ends the run and reports 100 unless cancelled. 0, or -1 without a run.
    int32_t EndProgress();
    // While the mask depth is above 0 the four reporting operations return 0 and do nothing.
    int32_t Mask();    // returns the previous depth
    int32_t Unmask();  // returns the new depth

    int32_t GetTotalCount() const { return m_nTotal.load(std::memory_order_relaxed); }
    int32_t GetCount() const { return m_nCount.load(std::memory_order_relaxed); }
    int32_t GetPercent() const { return m_nPercent.load(std::memory_order_relaxed); }
    int32_t GetMask() const { return m_nMask.load(std::memory_order_relaxed); }
    uint8_t IsRunning() const { return m_bRunning.load(std::memory_order_relaxed); }
    // The cancel flag itself, without asking anybody else.
    uint8_t IsCancelFlag() const { return m_bCancel.load(std::memory_order_acquire); }

    // The percentage of count steps of total: 0 for a total of 0, otherwise
    // 100 * count / total truncated and limited to 1 to 99.
    static int32_t CalcPercent(int64_t count, int64_t total) noexcept;

protected:
    // Sets the cancel flag (subclasses do, for example from a cancel button). Never cleared by
    // the reporting operations.
    void SetCancel(uint8_t bCancel = 1) { m_bCancel.store(bCancel, std::memory_order_release); }

private:
    void ReportPercent(int32_t percent);

    std::atomic<int32_t> m_nTotal;
    std::atomic<int32_t> m_nCount;
    std::atomic<int32_t> m_nPercent;
    std::atomic<uint8_t> m_bRunning;
    std::atomic<int32_t> m_nMask;
    std::atomic<uint8_t> m_bCancel;
};
