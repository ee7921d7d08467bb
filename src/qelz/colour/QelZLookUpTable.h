// QelZLookUpTable: a byte table that either owns its bytes or borrows another table's (or a
// caller's) bytes.
//
// The bytes live in a shared holder. An owning table allocates into its holder; a table that
// borrows another table holds that table's holder, so the bytes stay alive as long as any table
// refers to them, and a borrower follows its lender: when the lender reallocates (Init or Copy
// with another length) the borrower sees the new bytes and length, and when the lender lets its
// bytes go (DeleteTable, destruction, borrowing elsewhere) the borrower keeps the last ones. A
// borrowing table never allocates into or frees what it borrows; it gets a holder of its own
// when it allocates. Bytes borrowed from a caller (Handle(void*, n)) are the caller's to keep
// alive.
//
// Building a table (Init, Copy, Handle, DeleteTable) must not run while another thread reads the
// same holder; reading from several threads at once is safe, also while other tables take or drop
// references to the holder.
#pragma once

#include <cstdint>
#include <memory>

class QelZLookUpTable {
public:
    QelZLookUpTable() noexcept = default;
    // An owning copy of other's bytes.
    QelZLookUpTable(const QelZLookUpTable& other) { Copy(other); }
    QelZLookUpTable& operator=(const QelZLookUpTable& other) {
        if (this != &other) Copy(other);
        return *this;
    }
    virtual ~QelZLookUpTable() { DeleteTable(); }

    // n own bytes (contents unspecified); kept when the table owns exactly n already. False for
    // n = 0 or a failed allocation (the table then empty).
    bool Init(uint32_t n);
    // As Init, but always allocates anew. An owning table reallocates inside its holder, so its
    // borrowers follow.
    bool CreateTable(uint32_t n);
    // Borrows other's bytes (other's holder); false (table unchanged) when other has none.
    bool Handle(const QelZLookUpTable& other);
    // Borrows p; false for null p or n = 0.
    bool Handle(void* p, uint32_t n);
    // Lets the table's bytes go and empties the table. True.
    bool End() {
        DeleteTable();
        return true;
    }
    void DeleteTable() noexcept;
    // Own copy of other's bytes (an empty other empties this); the own buffer is reused when
    // its length agrees, so tables borrowing it see the new bytes. A borrowing table gets a
    // buffer of its own and never writes into the lender's.
    bool Copy(const QelZLookUpTable& other);
    // Both have bytes, of equal length and content. Two empty tables are not equal.
    bool Equal(const QelZLookUpTable& other) const noexcept;
    bool operator==(const QelZLookUpTable& other) const noexcept { return Equal(other); }
    bool operator!=(const QelZLookUpTable& other) const noexcept { return !Equal(other); }

    bool IsEmpty() const noexcept { return GetData() == nullptr || GetLength() == 0; }
    bool IsOwning() const noexcept { return m_bOwner && !IsEmpty(); }
    bool IsBorrowing() const noexcept { return !m_bOwner && !IsEmpty(); }
    // True when both tables read the same holder (one borrows the other, or both one lender).
    bool SharesWith(const QelZLookUpTable& other) const noexcept {
        return m_pHolder && m_pHolder == other.m_pHolder;
    }
    uint32_t GetLength() const noexcept { return m_pHolder ? m_pHolder->length : 0; }
    uint8_t* GetData() const noexcept { return m_pHolder ? m_pHolder->data : nullptr; }
    operator void*() const noexcept { return GetData(); }
    operator uint8_t*() const noexcept { return GetData(); }
    operator const uint8_t*() const noexcept { return GetData(); }

private:
    struct Holder {
        std::unique_ptr<uint8_t[]> own;  // bytes allocated by the owning table, or none
        uint8_t* data = nullptr;         // own.get(), or a caller's bytes
        uint32_t length = 0;
    };

    std::shared_ptr<Holder> m_pHolder;
    bool m_bOwner = false;  // this table allocated the holder and may reallocate inside it
};
