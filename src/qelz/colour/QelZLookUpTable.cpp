#include "qelz/colour/QelZLookUpTable.h"

#include <cstring>
#include <new>

bool QelZLookUpTable::Init(uint32_t n) {
    if (n == 0) return false;
    if (IsOwning() && GetLength() == n) return true;
    return CreateTable(n);
}

bool QelZLookUpTable::CreateTable(uint32_t n) {
    if (n == 0) return false;
    std::unique_ptr<uint8_t[]> p(new (std::nothrow) uint8_t[n]);
    if (!p) {
        DeleteTable();
        return false;
    }
    if (!m_bOwner || !m_pHolder) {
        // A table of its own: whatever it borrowed stays with its lender.
        std::shared_ptr<Holder> h(new (std::nothrow) Holder);
        if (!h) {
            DeleteTable();
            return false;
        }
        m_pHolder = std::move(h);
        m_bOwner = true;
    }
    // Reallocating inside the holder: tables borrowing this one follow to the new bytes.
    m_pHolder->data = p.get();
    m_pHolder->length = n;
    m_pHolder->own = std::move(p);
    return true;
}

bool QelZLookUpTable::Handle(const QelZLookUpTable& other) {
    if (&other == this) return !IsEmpty();
    if (other.IsEmpty()) return false;
    std::shared_ptr<Holder> h = other.m_pHolder;  // taken first: other may hold it through this
    m_pHolder = std::move(h);
    m_bOwner = false;
    return true;
}

bool QelZLookUpTable::Handle(void* p, uint32_t n) {
    if (!p || n == 0) return false;
    std::shared_ptr<Holder> h(new (std::nothrow) Holder);
    if (!h) return false;
    h->data = static_cast<uint8_t*>(p);
    h->length = n;
    m_pHolder = std::move(h);
    m_bOwner = false;
    return true;
}

void QelZLookUpTable::DeleteTable() noexcept {
    // Borrowers keep the holder, and with it the bytes, alive.
    m_pHolder.reset();
    m_bOwner = false;
}

bool QelZLookUpTable::Copy(const QelZLookUpTable& other) {
    if (&other == this) return true;
    if (other.IsEmpty()) {
        DeleteTable();
        return true;
    }
    const uint32_t n = other.GetLength();
    if (IsOwning() && GetLength() == n) {
        if (GetData() != other.GetData()) std::memmove(GetData(), other.GetData(), n);
        return true;
    }
    // The new bytes are filled before they replace the old ones: other may read this table's
    // holder.
    std::unique_ptr<uint8_t[]> p(new (std::nothrow) uint8_t[n]);
    if (!p) {
        DeleteTable();
        return false;
    }
    std::memcpy(p.get(), other.GetData(), n);
    if (!m_bOwner || !m_pHolder) {
        std::shared_ptr<Holder> h(new (std::nothrow) Holder);
        if (!h) {
            DeleteTable();
            return false;
        }
        m_pHolder = std::move(h);
        m_bOwner = true;
    }
    m_pHolder->data = p.get();
    m_pHolder->length = n;
    m_pHolder->own = std::move(p);
    return true;
}

bool QelZLookUpTable::Equal(const QelZLookUpTable& other) const noexcept {
    if (IsEmpty() || other.IsEmpty() || GetLength() != other.GetLength()) return false;
    return GetData() == other.GetData() || std::memcmp(GetData(), other.GetData(), GetLength()) == 0;
}
