// Owned byte blocks and an owning, growable list of them. Both are base classes: record and
// resource elements derive from QelZContainer and override Dup so that copying a holder keeps
// each element's own type.
#pragma once

#include <cstdint>

class QelZContainer {
public:
    // Empty: length 0, no block, not owning.
    QelZContainer() noexcept : m_nLength(0), m_pData(nullptr), m_bOwned(0) {}
    // Copies the other's length and bytes into a block of its own.
    QelZContainer(const QelZContainer& other);
    QelZContainer& operator=(const QelZContainer& other);

    // A new container of the same kind holding a copy of the data. Derived elements override it.
    virtual QelZContainer* Dup() const;
    virtual ~QelZContainer();
    virtual int32_t TotalLength() const { return m_nLength; }

    // Replaces the block with n + 1 zero bytes that the container owns; the length becomes n.
    // Allocation failure (or a negative n) throws and leaves the container as it was. Returns 0.
    int16_t allocBuf(int32_t n);
    // allocBuf(n), then copies n bytes from src (a null src leaves the zeros).
    void SetData(const void* src, int32_t n);
    // Frees an owned block and stops owning; the length is kept.
    void purgeBuf() noexcept;

    uint8_t* GetData() noexcept { return m_pData; }
    const uint8_t* GetData() const noexcept { return m_pData; }
    int32_t GetLength() const noexcept { return m_nLength; }
    bool IsOwned() const noexcept { return m_bOwned != 0; }

protected:
    int32_t m_nLength;
    uint8_t* m_pData;
    uint8_t m_bOwned;
};

class QelZContainerHolder {
public:
    QelZContainerHolder() noexcept : m_nCount(0), m_ppItems(nullptr), m_nCapacity(0) {}
    // Deep copy through each element's Dup.
    QelZContainerHolder(const QelZContainerHolder& other);
    // Replaces every element by a Dup of the other's elements, in order. When a copy throws,
    // this holder is left as it was and the exception passes on.
    QelZContainerHolder& operator=(const QelZContainerHolder& other);
    virtual ~QelZContainerHolder();

    int32_t GetSize() const noexcept { return m_nCount; }
    int32_t GetCapacity() const noexcept { return m_nCapacity; }
    // Appends c and owns it from then on; returns its index. The array grows by 10 slots. When
    // growing throws, c is not taken and the exception passes on.
    int32_t Add(QelZContainer* c);
    // The element at i, or null when i is outside 0 to count - 1.
    QelZContainer* GetAt(int32_t i) noexcept;
    const QelZContainer* GetAt(int32_t i) const noexcept;
    // Deletes element i and closes the gap; out-of-range indices are ignored.
    void RemoveAt(int32_t i) noexcept;
    // Deletes every element and the array.
    void RemoveAll() noexcept;

protected:
    int32_t m_nCount;
    QelZContainer** m_ppItems;
    int32_t m_nCapacity;
};
