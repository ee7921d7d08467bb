// The sections and entries of a preference file held in memory (see QelZPrefData.h).
//
// Entries read from the file are not copied: their key and value point into the block's file
// text. Entries made by writing keep their own strings.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "qelz/runtime/QelZCharSet.h"
#include "qelz/runtime/QelZString.h"

// The text rules of a preference file: how characters are walked, compared and upper-cased.
// Shift-JIS files compare and upper-case with the Shift-JIS functions (QelZKanji); UTF-8 files
// compare ASCII letters without case and every other byte as it is.
struct QelZPrefText {
    // Case-insensitive comparison of two names or keys in the file's encoding: negative, 0 or
    // positive. Bytes that differ take part as signed 8-bit values.
    static int Compare(const char* a, const char* b, QelZCharSet cs) noexcept;
    // Upper-cases the ASCII letters of a name in place (Shift-JIS double-byte characters stay).
    static void Upper(char* text, QelZCharSet cs) noexcept;
    // Bytes of the character at p, p[0] not the terminator: a Shift-JIS lead byte followed by a
    // trail byte, or a well-formed UTF-8 sequence; else 1.
    static int CharLength(const char* p, QelZCharSet cs) noexcept;
};

// One entry: a key and its value.
class QelZPrefItem {
public:
    // An entry read from the file: both texts point into the block's file text (value may be
    // null for an empty value).
    QelZPrefItem(const char* key, const char* value) noexcept : m_pKey(key), m_pValue(value) {}
    // An entry made by writing: copies of both texts.
    QelZPrefItem(const char* key, const char* value, bool /*copy*/)
        : m_pKey(nullptr), m_pValue(nullptr), m_strKey(key), m_strValue(value) {}

    const char* KeyString() const noexcept { return m_pKey ? m_pKey : static_cast<const char*>(m_strKey); }
    const char* StringValue() const noexcept {
        return m_pValue ? m_pValue : static_cast<const char*>(m_strValue);
    }
    // The value becomes a copy of text (the pointer into the file text is dropped).
    void SetValue(const char* text);
    // The value read as a number: the whole text as a decimal number (an optional sign; the
    // magnitude saturates at 32 bits), else as a hexadecimal number (an optional "0x"), else 0.
    uint32_t UINTvalue() const noexcept;
    static uint32_t ParseNumber(const char* text) noexcept;

private:
    const char* m_pKey;
    const char* m_pValue;
    QelZString m_strKey;
    QelZString m_strValue;
};

// One section: an upper-cased name and its entries in ascending key order (equal keys side by
// side, in the order they came).
class QelZPrefSection {
public:
    QelZPrefSection(const char* name, QelZCharSet cs);

    const char* GetName() const noexcept { return m_strName; }
    int32_t GetCount() const noexcept { return int32_t(m_Items.size()); }
    QelZPrefItem* Get(int32_t i) const noexcept { return m_Items[size_t(i)].get(); }

    // Position of an entry with that key, or -1 (see QelZPrefBitSearch).
    int32_t SearchKey(const char* key, QelZCharSet cs) const noexcept;
    // Inserts after every entry whose key sorts before it or equals it.
    void Add(std::unique_ptr<QelZPrefItem> item, QelZCharSet cs);
    void Delete(int32_t i) { m_Items.erase(m_Items.begin() + i); }
    // The section is written: at least two entries, or one whose key is not "*TIMESTAMP".
    bool HasEntry() const noexcept;

private:
    QelZString m_strName;
    std::vector<std::unique_ptr<QelZPrefItem> > m_Items;
};

// The binary search of sections and entries over a list in ascending order: starting at
// position 0, for each bit from 2^30 down to 1 and once more with no bit, the candidate is the
// position with that bit set; a candidate inside the list that sorts after the wanted name is
// passed over, an equal one is the result, one before it becomes the position. Without a match
// *insert (when given) is the position plus 1 when the last comparison found the candidate
// before the wanted name, else the position. Returns the match or -1.
template <class GetName>
int32_t QelZPrefBitSearch(int32_t count, const char* wanted, QelZCharSet cs, GetName name,
                          int32_t* insert) noexcept {
    int32_t pos = 0;
    bool lastLess = false;
    for (int32_t bit = int32_t(1) << 30;; bit >>= 1) {
        const int32_t cand = pos | bit;
        if (cand < count) {
            const int c = QelZPrefText::Compare(name(cand), wanted, cs);
            if (c == 0) return cand;
            lastLess = c < 0;
            if (c < 0) pos = cand;
        }
        if (bit == 0) break;
    }
    if (insert) *insert = lastLess ? pos + 1 : pos;
    return -1;
}
