// QelYProgressCancel: a cancel poller over a progress object. Loops that run for a long time ask
// it whether the user cancelled; it asks the progress object at most once per polling interval
// (every call when no interval is set) and latches a yes, so later calls answer true without
// asking again.
#pragma once

#include <cstdint>

class QelZProgress;

class QelYProgressCancel {
public:
    // Polls progress (null: never cancelled) on every call.
    explicit QelYProgressCancel(QelZProgress* progress = nullptr) noexcept;

    // True when the user cancelled (now or on an earlier call). With an interval, only every
    // interval-th call asks the progress object; the calls in between answer the latched flag.
    bool CheckCancel();

    // Calls between two questions to the progress object; 1 or less asks on every call.
    void SetInterval(int32_t interval) noexcept { m_nInterval = interval; }
    int32_t GetInterval() const noexcept { return m_nInterval; }
    void SetProgress(QelZProgress* progress) noexcept { m_pProgress = progress; }
    QelZProgress* GetProgress() const noexcept { return m_pProgress; }
    bool IsCancelled() const noexcept { return m_bCancelled; }

private:
    QelZProgress* m_pProgress;
    bool m_bCancelled;
    int32_t m_nInterval;
    int32_t m_nCount;
};
