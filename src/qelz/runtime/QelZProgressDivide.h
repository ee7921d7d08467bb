// Progress dividers: one operation reports into a share of another's progress. The divider is a
// progress itself (the callee's percentages arrive through its SetPos, the first channel) and
// has a second channel for the caller's own steps (StartProgress2 / Progress2 / EndProgress2, or
// its slave). It reports the weighted blend of both channels to a parent progress and polls the
// parent for cancellation. Dividers are shared objects, so image nodes can share one through
// holders.
//
// Multi-thread mode (requested with SetMultiThreadMode, in force while the attached parent is
// not itself safe for several threads): the divider answers IsMultiThreadSafety() with true, so
// threaded stages may report into its first channel at once. The first channel then only
// records positions, IsCancel answers from the divider's own flag, and the parent is polled for
// cancellation from SetPos2 at most once per 10 ms unless the reported position changes. The
// second channel and the parent are used by the controlling thread only.
#pragma once

#include <atomic>
#include <cstdint>

#include "qelz/runtime/QelZObjContents.h"
#include "qelz/runtime/QelZProgress.h"

class QelZProgressDivide;

// The second channel of a divider as a progress of its own: its percentages reach the
// divider's SetPos2.
class QelZProgressDivideSlave : public QelZProgress, public QelZObjContents {
public:
    QelZProgressDivideSlave() noexcept;
    ~QelZProgressDivideSlave() override;

    int32_t GetObjectType() const override { return OBJECT_PROGRESS_DIVIDE_SLAVE; }
    // False without a divider; otherwise the divider's flag after polling its parent.
    uint8_t IsCancel() override;
    // The divider's SetPos2(pos); nothing without a divider.
    void SetPos(int32_t pos) override;
    uint8_t IsMultiThreadSafety() const override;

    QelZProgressDivide* GetDivide() const { return m_pDivide; }

private:
    friend class QelZProgressDivide;
    QelZProgressDivide* m_pDivide;
};

class QelZProgressDivide : public QelZProgress, public QelZObjContents {
public:
    QelZProgressDivide() noexcept;
    ~QelZProgressDivide() override;

    int32_t GetObjectType() const override { return OBJECT_PROGRESS_DIVIDE; }
    // Multi-thread mode or flag set: the flag. Otherwise polls the parent first.
    uint8_t IsCancel() override;
    // The first channel: records the position and, outside multi-thread mode, reports the blend.
    void SetPos(int32_t pos) override;
    uint8_t IsMultiThreadSafety() const override;

    // Attaches the parent and starts the second channel with total steps (a running second
    // channel is ended first, reporting 100 to its parent unless cancelled). 0.
    int32_t StartProgress2(QelZProgress* parent, int32_t total);
    // Counts in the second channel: sets value, or adds it when bAdd is set. 0, or -1 when the
    // second channel is not running. A total of 0 gives 0 %.
    int32_t Progress2(int32_t value, uint8_t bAdd);
    // Ends the second channel (100 unless cancelled) and detaches the parent. 0, or -1.
    int32_t EndProgress2();
    // Reports the blend again (and polls the parent in multi-thread mode).
    void Idle2();
    // Sets the second channel's position and reports the blend to the parent. Returns pos.
    int32_t SetPos2(int32_t pos);
    // The second channel's weight, limited to 0 to 1 (NaN counts as 0). 0.
    int32_t SetProgressFact2(double f);
    // Requests multi-thread mode; it is in force while a parent that is not safe for several
    // threads is attached. 0.
    int32_t SetMultiThreadMode(uint8_t on);
    // The cancel flag, after polling the parent whatever the mode.
    uint8_t IsCancel2();

    QelZProgressDivideSlave* GetSlave() { return &m_Slave; }
    QelZProgress* GetParent() const { return m_pParent.load(std::memory_order_acquire); }
    double GetProgressFact2() const { return m_dFact2; }
    int32_t GetPos() const { return m_nPos.load(std::memory_order_relaxed); }
    int32_t GetPos2() const { return m_nPos2; }
    int32_t GetParentPos() const { return m_nParentPos; }
    uint8_t IsMultiThreadMode() const { return m_bMultiThread.load(std::memory_order_relaxed); }
    uint8_t IsRunning2() const { return m_bRunning2; }

    // The millisecond clock of the cancel poll: the tick count (1/60 s) in milliseconds,
    // modulo 2^32.
    static uint32_t GetMilliseconds();

private:
    void UpdateMultiThreadMode();
    void PollParentCancel(QelZProgress* parent);

    std::atomic<QelZProgress*> m_pParent;
    int32_t m_nTotal2;
    int32_t m_nCount2;
    std::atomic<int32_t> m_nPos;  // written by the reporting threads in multi-thread mode
    int32_t m_nPos2;
    int32_t m_nParentPos;
    uint32_t m_nLastPollMs;
    uint8_t m_bRunning2;
    std::atomic<uint8_t> m_bMultiThread;
    uint8_t m_bMultiThreadRequested;
    double m_dFact2;
    QelZProgressDivideSlave m_Slave;
};
