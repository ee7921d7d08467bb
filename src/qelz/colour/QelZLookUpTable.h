// QelZLookUpTable: a byte table that either owns its bytes or borrows another table's (or a
// caller's) bytes. A borrowing table never frees what it points at, so the lender must outlive
// it; freeing always goes through the owned buffer only.
#pragma once

#include <cstdint>

class QelZLookUpTable {
public:
    QelZLookUpTable() noexcept = default;
    QelZLookUpTable(const QelZLookUpTable& other) { Copy(other); }
    QelZLookUpTable& operator=(const QelZLookUpTable& other) {
        if (this != &other) Copy(other);
        return *this;
    }
    virtual ~QelZLookUpTable() { DeleteTable(); }

    // n own bytes (contents unspecified); kept when the table owns exactly n already. False for
    // n = 0 or a failed allocation.
    bool Init(uint32_t n);
    // As Init, but always allocates anew.
    bool CreateTable(uint32_t n);
    // Borrows other's bytes; false (table unchanged) when other has none.
    bool Handle(const QelZLookUpTable& other);
    // Borrows p; false for null p or n = 0.
    bool Handle(void* p, uint32_t n);
    // Frees own bytes and empties the table.
    bool End() {
        DeleteTable();
        return true;
    }
    void DeleteTable() noexcept;
    // Own copy of other's bytes (an empty other empties this); the own buffer is reused when
    // its length agrees, so tables borrowing it stay valid.
    bool Copy(const QelZLookUpTable& other);
    // Both have bytes, of equal length and content.
    bool Equal(const QelZLookUpTable& other) const noexcept;
    bool operator==(const QelZLookUpTable& other) const noexcept { return Equal(other); }
    bool operator!=(const QelZLookUpTable& other) const noexcept { return !Equal(other); }

    bool IsEmpty() const noexcept { return !m_pData || m_nLength == 0; }
    bool IsBorrowing() const noexcept { return m_pData && m_pData != m_pOwn; }
    uint32_t GetLength() const noexcept { return m_nLength; }
    uint8_t* GetData() const noexcept { return m_pData; }
    operator void*() const noexcept { return m_pData; }
    operator uint8_t*() const noexcept { return m_pData; }
    operator const uint8_t*() const noexcept { return m_pData; }

private:
    uint8_t* m_pOwn = nullptr;
    uint8_t* m_pData = nullptr;
    uint32_t m_nLength = 0;
};
