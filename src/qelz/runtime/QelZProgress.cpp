#include "qelz/runtime/QelZProgress.h"

#include <limits>

namespace {
int32_t Saturate(int64_t v) noexcept {
    if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}
}  // namespace

QelZProgress::QelZProgress() noexcept
    : m_nTotal(0), m_nCount(0), m_nPercent(0), m_bRunning(0), m_nMask(0), m_bCancel(0) {}

QelZProgress::~QelZProgress() {
    if (m_bRunning.load(std::memory_order_relaxed) && m_nMask.load(std::memory_order_relaxed) <= 0) {
        if (!m_bCancel.load(std::memory_order_relaxed))
            m_nPercent.store(100, std::memory_order_relaxed);
        m_bRunning.store(0, std::memory_order_relaxed);
    }
}

int32_t QelZProgress::CalcPercent(int64_t count, int64_t total) noexcept {
    if (total == 0) return 0;
    int64_t p = count * 100 / total;  // both fit in 32 bits: no overflow in 64
    if (p < 1) return 1;
    if (p > 99) return 99;
    return static_cast<int32_t>(p);
}

void QelZProgress::ReportPercent(int32_t percent) {
    if (m_nPercent.exchange(percent, std::memory_order_relaxed) != percent) SetPos(percent);
}

int32_t QelZProgress::StartProgress(int32_t total) {
    if (m_nMask.load(std::memory_order_relaxed) > 0) return 0;
    if (m_bRunning.load(std::memory_order_relaxed)) {
        if (!m_bCancel.load(std::memory_order_acquire)) {
            m_nPercent.store(100, std::memory_order_relaxed);
            SetPos(100);
        }
        m_bRunning.store(0, std::memory_order_relaxed);
    }
    m_bRunning.store(1, std::memory_order_relaxed);
    m_nCount.store(0, std::memory_order_relaxed);
    m_nPercent.store(0, std::memory_order_relaxed);
    m_nTotal.store(total, std::memory_order_relaxed);
    SetPos(0);
    return 0;
}

int32_t QelZProgress::Progress(int32_t value, uint8_t bAdd) {
    if (m_nMask.load(std::memory_order_relaxed) > 0) return 0;
    if (!m_bRunning.load(std::memory_order_relaxed)) return -1;
    int32_t count;
    if (bAdd) {
        if (value == 0) return 0;
        // One atomic add, so that steps counted by several threads are all kept; the sum is
        // held at the 32-bit limits instead of wrapping.
        int32_t old = m_nCount.load(std::memory_order_relaxed);
        do {
            count = Saturate(int64_t(old) + value);
        } while (!m_nCount.compare_exchange_weak(old, count, std::memory_order_relaxed));
    } else {
        if (m_nCount.exchange(value, std::memory_order_relaxed) == value) return 0;
        count = value;
    }
    ReportPercent(CalcPercent(count, m_nTotal.load(std::memory_order_relaxed)));
    return 0;
}

int32_t QelZProgress::ModifyProgress(int32_t value, uint8_t bAdd) {
    if (m_nMask.load(std::memory_order_relaxed) > 0) return 0;
    if (!m_bRunning.load(std::memory_order_relaxed)) return -1;
    int32_t total;
    if (bAdd) {
        if (value == 0) return 0;
        int32_t old = m_nTotal.load(std::memory_order_relaxed);
        do {
            total = Saturate(int64_t(old) + value);
        } while (!m_nTotal.compare_exchange_weak(old, total, std::memory_order_relaxed));
    } else {
        total = value;
        m_nTotal.store(total, std::memory_order_relaxed);
    }
    ReportPercent(CalcPercent(m_nCount.load(std::memory_order_relaxed), total));
    return 0;
}

int32_t QelZProgress::EndProgress() {
    if (m_nMask.load(std::memory_order_relaxed) > 0) return 0;
    if (!m_bRunning.load(std::memory_order_relaxed)) return -1;
    if (!m_bCancel.load(std::memory_order_acquire)) {
        m_nPercent.store(100, std::memory_order_relaxed);
        SetPos(100);
    }
    m_bRunning.store(0, std::memory_order_relaxed);
    return 0;
}

int32_t QelZProgress::Mask() { return m_nMask.fetch_add(1, std::memory_order_relaxed); }

int32_t QelZProgress::Unmask() { return m_nMask.fetch_sub(1, std::memory_order_relaxed) - 1; }
