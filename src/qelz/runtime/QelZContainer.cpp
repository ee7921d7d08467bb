#include "qelz/runtime/QelZContainer.h"

#include <cstring>
#include <limits>
#include <new>

QelZContainer::QelZContainer(const QelZContainer& other) : QelZContainer() {
    SetData(other.m_pData, other.m_nLength);
}

QelZContainer& QelZContainer::operator=(const QelZContainer& other) {
    if (this != &other) SetData(other.m_pData, other.m_nLength);
    return *this;
}

QelZContainer* QelZContainer::Dup() const { return new QelZContainer(*this); }

QelZContainer::~QelZContainer() { purgeBuf(); }

int16_t QelZContainer::allocBuf(int32_t n) {
    SetData(nullptr, n);
    return 0;
}

void QelZContainer::SetData(const void* src, int32_t n) {
    // The new block is filled before the old one goes, so src may point into the old block and a
    // failed allocation leaves the container as it was.
    if (n < 0 || n == std::numeric_limits<int32_t>::max()) throw std::bad_array_new_length();
    uint8_t* p = new uint8_t[size_t(n) + 1]();
    if (src && n > 0) std::memcpy(p, src, size_t(n));
    purgeBuf();
    m_pData = p;
    m_nLength = n;
    m_bOwned = 1;
}

void QelZContainer::purgeBuf() noexcept {
    if (m_bOwned) {
        delete[] m_pData;
        m_pData = nullptr;
        m_bOwned = 0;
    }
}

// ---------------------------------------------------------------------------------------------

namespace {

// Capacity that count appends to an empty holder give: whole steps of 10 slots.
int32_t CapacityFor(int32_t count) {
    return count == 0 ? 0 : int32_t((int64_t(count) + 9) / 10 * 10);
}

}  // namespace

QelZContainerHolder::QelZContainerHolder(const QelZContainerHolder& other) : QelZContainerHolder() {
    *this = other;
}

QelZContainerHolder& QelZContainerHolder::operator=(const QelZContainerHolder& other) {
    if (this == &other) return *this;
    const int32_t n = other.m_nCount;
    const int32_t cap = CapacityFor(n);
    QelZContainer** items = nullptr;
    int32_t built = 0;
    if (cap > 0) {
        items = new QelZContainer*[size_t(cap)]();
        try {
            for (; built < n; ++built) {
                const QelZContainer* src = other.m_ppItems[built];
                items[built] = src ? src->Dup() : nullptr;
            }
        } catch (...) {
            for (int32_t i = 0; i < built; ++i) delete items[i];
            delete[] items;
            throw;
        }
    }
    RemoveAll();
    m_ppItems = items;
    m_nCount = n;
    m_nCapacity = cap;
    return *this;
}

QelZContainerHolder::~QelZContainerHolder() { RemoveAll(); }

int32_t QelZContainerHolder::Add(QelZContainer* c) {
    if (m_nCount >= m_nCapacity) {
        if (m_nCount > std::numeric_limits<int32_t>::max() - 10) throw std::bad_array_new_length();
        const int32_t cap = m_nCount + 10;
        QelZContainer** items = new QelZContainer*[size_t(cap)]();
        for (int32_t i = 0; i < m_nCount; ++i) items[i] = m_ppItems[i];
        delete[] m_ppItems;
        m_ppItems = items;
        m_nCapacity = cap;
    }
    m_ppItems[m_nCount] = c;
    return m_nCount++;
}

QelZContainer* QelZContainerHolder::GetAt(int32_t i) noexcept {
    return (i >= 0 && i < m_nCount) ? m_ppItems[i] : nullptr;
}

const QelZContainer* QelZContainerHolder::GetAt(int32_t i) const noexcept {
    return (i >= 0 && i < m_nCount) ? m_ppItems[i] : nullptr;
}

void QelZContainerHolder::RemoveAt(int32_t i) noexcept {
    if (i < 0 || i >= m_nCount) return;
    delete m_ppItems[i];
    for (int32_t k = i + 1; k < m_nCount; ++k) m_ppItems[k - 1] = m_ppItems[k];
    --m_nCount;
    m_ppItems[m_nCount] = nullptr;
}

void QelZContainerHolder::RemoveAll() noexcept {
    for (int32_t i = 0; i < m_nCount; ++i) delete m_ppItems[i];
    delete[] m_ppItems;
    m_ppItems = nullptr;
    m_nCount = 0;
    m_nCapacity = 0;
}
