// QelZSmooth: an adaptive moving average of a live series of integer pairs (mouse positions
// during a drag, stylus pressure). The caller passes every new sample to Smoothing with the
// current time in milliseconds and calls Progress each time it has acted on a smoothed value;
// the window grows (one sample per step, up to 256) while many actions fit into a short time
// and shrinks when they become slow (never below 2 through adaptation).
//
// The samples live in a ring of 256 pairs. Averages truncate toward zero. The sums are kept in
// 64 bits so that a full window of large values cannot overflow. No lock: one thread per object.
#pragma once

#include <cstdint>

class QelZSmooth {
public:
    static constexpr int32_t kMaxWindow = 256;

    // A smoother with the given window length (clamped to 1 ... 256). Its first call must be a
    // restart.
    explicit QelZSmooth(int32_t windowLength) noexcept;

    // restart set: fills the window with the pair and leaves it unchanged. Otherwise replaces
    // the pair by the moving average that includes it. time: milliseconds, wrapping.
    void Smoothing(int32_t* x, int32_t* y, uint32_t time, uint8_t restart) noexcept;
    // The caller has acted on a smoothed value.
    void Progress() noexcept {
        ++m_nProgress;
        m_bProgress = true;
    }

    int32_t GetWindowLength() const noexcept { return m_nLength; }

private:
    void Advance(int32_t& slot) const noexcept { slot = (slot + 1) % kMaxWindow; }

    int32_t m_nRate = 50;
    int32_t m_nLength;
    int64_t m_nSumX = 0;
    int64_t m_nSumY = 0;
    int32_t m_nHead = 0;
    int32_t m_nTail = 0;
    int32_t m_nProgress = 0;
    uint32_t m_nLastTime = 0;
    uint32_t m_nElapsed = 0;
    uint32_t m_nCommittedElapsed = 0;
    int32_t m_nMaxLength = kMaxWindow;
    int32_t m_Ring[kMaxWindow][2] = {};
    bool m_bProgress = false;
};
