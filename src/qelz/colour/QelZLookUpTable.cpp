#include "qelz/colour/QelZLookUpTable.h"

#include <cstring>
#include <new>

bool QelZLookUpTable::Init(uint32_t n) {
    if (n == 0) return false;
    if (m_pOwn && m_pData == m_pOwn && m_nLength == n) return true;
    return CreateTable(n);
}

bool QelZLookUpTable::CreateTable(uint32_t n) {
    if (n == 0) return false;
    uint8_t* p = new (std::nothrow) uint8_t[n];
    if (!p) return false;
    DeleteTable();
    m_pOwn = m_pData = p;
    m_nLength = n;
    return true;
}

bool QelZLookUpTable::Handle(const QelZLookUpTable& other) {
    if (&other == this) return !IsEmpty();
    if (other.IsEmpty()) return false;
    uint8_t* data = other.m_pData;
    const uint32_t n = other.m_nLength;
    DeleteTable();
    m_pData = data;
    m_nLength = n;
    return true;
}

bool QelZLookUpTable::Handle(void* p, uint32_t n) {
    if (!p || n == 0) return false;
    DeleteTable();
    m_pData = static_cast<uint8_t*>(p);
    m_nLength = n;
    return true;
}

void QelZLookUpTable::DeleteTable() noexcept {
    delete[] m_pOwn;
    m_pOwn = m_pData = nullptr;
    m_nLength = 0;
}

bool QelZLookUpTable::Copy(const QelZLookUpTable& other) {
    if (&other == this) return true;
    if (other.IsEmpty()) {
        DeleteTable();
        return true;
    }
    if (!(m_pOwn && m_pData == m_pOwn && m_nLength == other.m_nLength)) {
        if (!CreateTable(other.m_nLength)) return false;
    }
    std::memcpy(m_pData, other.m_pData, m_nLength);
    return true;
}

bool QelZLookUpTable::Equal(const QelZLookUpTable& other) const noexcept {
    if (IsEmpty() || other.IsEmpty() || m_nLength != other.m_nLength) return false;
    return m_pData == other.m_pData || std::memcmp(m_pData, other.m_pData, m_nLength) == 0;
}
