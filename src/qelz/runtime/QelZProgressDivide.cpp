#include "qelz/runtime/QelZProgressDivide.h"

#include <cmath>
#include <limits>

#include "host/HostThread.h"

// ---------------------------------------------------------------------------------------------
// Slave

QelZProgressDivideSlave::QelZProgressDivideSlave() noexcept : m_pDivide(nullptr) {}

QelZProgressDivideSlave::~QelZProgressDivideSlave() { m_pDivide = nullptr; }

uint8_t QelZProgressDivideSlave::IsCancel() { return m_pDivide ? m_pDivide->IsCancel2() : 0; }

void QelZProgressDivideSlave::SetPos(int32_t pos) {
    if (m_pDivide) m_pDivide->SetPos2(pos);
}

uint8_t QelZProgressDivideSlave::IsMultiThreadSafety() const {
    return m_pDivide ? m_pDivide->IsMultiThreadSafety() : 0;
}

// ---------------------------------------------------------------------------------------------
// Divider

QelZProgressDivide::QelZProgressDivide() noexcept
    : m_pParent(nullptr),
      m_nTotal2(0),
      m_nCount2(0),
      m_nPos(0),
      m_nPos2(0),
      m_nParentPos(0),
      m_nLastPollMs(0),
      m_bRunning2(0),
      m_bMultiThread(0),
      m_bMultiThreadRequested(0),
      m_dFact2(0.5) {
    m_Slave.m_pDivide = this;
}

QelZProgressDivide::~QelZProgressDivide() = default;

uint32_t QelZProgressDivide::GetMilliseconds() {
    const double ms = static_cast<double>(HostTickCount()) * 16.666666666666668;
    return static_cast<uint32_t>(static_cast<uint64_t>(ms));  // modulo 2^32
}

void QelZProgressDivide::PollParentCancel(QelZProgress* parent) {
    if (parent && !IsCancelFlag() && parent->IsCancel()) SetCancel();
}

uint8_t QelZProgressDivide::IsCancel() {
    if (IsMultiThreadMode() || IsCancelFlag()) return IsCancelFlag();
    PollParentCancel(GetParent());
    return IsCancelFlag();
}

uint8_t QelZProgressDivide::IsCancel2() {
    PollParentCancel(GetParent());
    return IsCancelFlag();
}

uint8_t QelZProgressDivide::IsMultiThreadSafety() const {
    if (IsMultiThreadMode()) return 1;
    QelZProgress* parent = GetParent();
    return parent ? parent->IsMultiThreadSafety() : 0;
}

void QelZProgressDivide::SetPos(int32_t pos) {
    if (!GetParent()) return;
    m_nPos.store(pos, std::memory_order_relaxed);
    // In multi-thread mode the position reaches the parent with the next SetPos2.
    if (!IsMultiThreadMode()) SetPos2(m_nPos2);
}

int32_t QelZProgressDivide::SetPos2(int32_t pos) {
    QelZProgress* parent = GetParent();
    if (!parent) return pos;
    const double blend = (1.0 - m_dFact2) * m_nPos.load(std::memory_order_relaxed) +
                         m_dFact2 * pos + 0.5;
    const double f = std::floor(blend);
    int32_t c;
    if (f >= static_cast<double>(std::numeric_limits<int32_t>::max()))
        c = std::numeric_limits<int32_t>::max();
    else if (f <= static_cast<double>(std::numeric_limits<int32_t>::min()))
        c = std::numeric_limits<int32_t>::min();
    else
        c = static_cast<int32_t>(f);

    if (c != m_nParentPos && parent->GetMask() < 1) parent->SetPos(c);
    if (IsMultiThreadMode()) {
        const uint32_t now = GetMilliseconds();
        if (now - m_nLastPollMs > 10u || c != m_nParentPos) {
            PollParentCancel(parent);
            m_nLastPollMs = now;
        }
    }
    m_nParentPos = c;
    m_nPos2 = pos;
    return pos;
}

void QelZProgressDivide::Idle2() { SetPos2(m_nPos2); }

void QelZProgressDivide::UpdateMultiThreadMode() {
    QelZProgress* parent = GetParent();
    const bool on = m_bMultiThreadRequested && parent && !parent->IsMultiThreadSafety();
    m_bMultiThread.store(on ? 1 : 0, std::memory_order_relaxed);
}

int32_t QelZProgressDivide::SetMultiThreadMode(uint8_t on) {
    m_bMultiThreadRequested = on;
    UpdateMultiThreadMode();
    return 0;
}

int32_t QelZProgressDivide::SetProgressFact2(double f) {
    if (!(f > 0.0))  // also NaN
        f = 0.0;
    else if (f > 1.0)
        f = 1.0;
    m_dFact2 = f;
    return 0;
}

int32_t QelZProgressDivide::StartProgress2(QelZProgress* parent, int32_t total) {
    if (m_bRunning2) {
        if (!IsCancelFlag()) SetPos2(100);
        m_pParent.store(nullptr, std::memory_order_release);
        m_bRunning2 = 0;
    }
    m_pParent.store(parent, std::memory_order_release);
    m_bRunning2 = 1;
    m_nCount2 = 0;
    m_nParentPos = 0;
    m_nPos2 = 0;
    m_nPos.store(0, std::memory_order_relaxed);
    m_nLastPollMs = 0;
    m_nTotal2 = total;
    SetPos2(0);
    PollParentCancel(parent);
    UpdateMultiThreadMode();
    return 0;
}

int32_t QelZProgressDivide::Progress2(int32_t value, uint8_t bAdd) {
    if (!m_bRunning2) return -1;
    int64_t count = value;
    if (bAdd) {
        if (value == 0) return 0;
        count = static_cast<int64_t>(m_nCount2) + value;
        if (count > std::numeric_limits<int32_t>::max()) count = std::numeric_limits<int32_t>::max();
        if (count < std::numeric_limits<int32_t>::min()) count = std::numeric_limits<int32_t>::min();
    }
    if (count == m_nCount2) {
        if (IsMultiThreadMode()) SetPos2(m_nPos2);
        return 0;
    }
    m_nCount2 = static_cast<int32_t>(count);
    // A total of 0 gives 0 % (no division) until a total is set.
    const int32_t p = CalcPercent(count, m_nTotal2);
    if (p != m_nPos2 || IsMultiThreadMode()) SetPos2(p);
    return 0;
}

int32_t QelZProgressDivide::EndProgress2() {
    if (!m_bRunning2) return -1;
    if (!IsCancelFlag()) SetPos2(100);
    m_pParent.store(nullptr, std::memory_order_release);
    m_bRunning2 = 0;
    return 0;
}
