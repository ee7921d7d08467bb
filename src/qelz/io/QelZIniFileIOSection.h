// QelZIniFileIOSection: one named section of an ini document: an ordered list of key/value
// items whose values are text. The section reads itself from a line reader, writes its head line
// and item lines, and turns numbers, booleans, enumerations and vectors into value text and back.
//
// Text form of a section:
//   [name]
//   key=value
// Names, keys and values are bytes; nothing is converted between character sets. Numbers are
// written and read as in the "C" locale whatever the process locale is.
//
// Every text put into a section must read back as itself: a value holding a carriage return, a
// line feed or ";" (which would start a comment), a key that also holds "=" or begins with "[",
// and a section name that holds "]" or is the end-marker name are refused with
// kQelZIniErrNotStorable and change nothing.
//
// A section takes no lock of its own; its users serialise access.
#pragma once

#include <cstdint>

#include "qelz/io/QelZInitFileIOTypeDefine.h"
#include "qelz/runtime/QelZListTemplate.h"
#include "qelz/runtime/QelZObjContents.h"
#include "qelz/runtime/QelZString.h"
#include "qelz/runtime/QelZVector.h"

class QelZStorage;
class QelZStorageReader;
class QelZVectorN;

// A name, key or value that cannot be stored as one line of the text (see above).
constexpr int16_t kQelZIniErrNotStorable = -10205;

class QelZIniFileIOSection : public QelZObjContents, public QelZInitFileIOTypeDefine {
public:
    struct _ITEM {
        QelZString key;
        uint8_t keyHash = 0;
        QelZString value;
    };

    // Empty name (hash 0), no items.
    QelZIniFileIOSection();
    // Deep copies of name, hash and items in order.
    QelZIniFileIOSection(const QelZIniFileIOSection& other);
    QelZIniFileIOSection& operator=(const QelZIniFileIOSection& other);
    ~QelZIniFileIOSection() override;
    // A new heap copy.
    QelZIniFileIOSection* Dup() const;

    // XOR of the bytes of the name, a..z taken as their capitals; 0 for null or empty.
    static uint8_t CalcHashValue(const char* name) noexcept;

    // --- Name ----------------------------------------------------------------------------------
    // Copies the name; -1 for a null out text.
    int16_t GetSectionName(QelZString* out) const;
    const QelZString& GetName() const noexcept { return m_strName; }
    uint8_t GetNameHash() const noexcept { return m_nNameHash; }
    // Sets name and hash (null sets the empty name); 0, or kQelZIniErrNotStorable for a name
    // that holds CR, LF, ";" or "]", or equals the end-marker name ignoring case.
    int16_t SetSectionName(const char* name);
    // 1 when the name matches text: both flags 0, exact bytes; identity 1, text identity;
    // leading 1, the name begins with text (ignoring ASCII case when identity is also 1).
    // 0 otherwise and for null.
    uint8_t CompareSectionName(const char* text, uint8_t leading, uint8_t identity) const;

    // --- Items ---------------------------------------------------------------------------------
    int32_t GetItemNum() const noexcept { return m_Items.GetNum(); }
    // Copies key and value (either out may be null); -1 when the index does not exist.
    int16_t GetItem(QelZString* key, QelZString* value, int32_t index) const;
    // The item at index, or null.
    const _ITEM* GetItemPtr(int32_t index) const noexcept { return m_Items.Get(index); }
    // The out value is emptied and the out index set to -1 first; then the first item whose key
    // equals key byte for byte gives its value and index: 0, else -1.
    int16_t SearchItem(const char* key, QelZString* value = nullptr, int32_t* index = nullptr) const;
    // The value text of key, or null when missing (valid until the item changes).
    const char* FindValue(const char* key) const;
    // Null or empty key: -1. An existing item of that key takes the value in place (position
    // ignored). A missing one is inserted at position (-1 end, 0 front, else behind item
    // position-1; kQelZErrNoInsertPosition when that item does not exist) unless allowNew is 0
    // (then 0 and no change). Unstorable key or value: kQelZIniErrNotStorable.
    int16_t SetItem(const char* key, const char* value, int32_t position = -1,
                    uint8_t allowNew = 1);
    // kQelZErrNoElement when the index does not exist.
    int16_t DeleteItem(int32_t index);
    int16_t DeleteItemAll();

    // For each source item in order: SetItem(key, value, -1, allowNew). The first non-zero
    // status stops and is returned. Null source or one without items: -1.
    int16_t Import(const QelZIniFileIOSection* source, uint8_t allowNew);

    // Reads one section from the reader (see the .cpp). 0 when a section was read; -1 at the end
    // of the stream before any head, or at the end marker; an item's failing status.
    int16_t Read(QelZStorageReader* reader);
    // Writes the head line and the item lines; the first failing write's status, else 0.
    int16_t Write(QelZStorage* stream) const;

    // --- Typed getters: the number of values delivered (0 when the key is missing) ----------------
    // Comma-separated decimal integers (an empty value delivers one 0).
    int32_t SearchINT32S(const char* key, int32_t* out, int32_t max) const;
    // Comma-separated hexadecimal numbers (an optional "0x" prefix accepted).
    int32_t SearchINT32U(const char* key, uint32_t* out, int32_t max) const;
    // Comma-separated real numbers.
    int32_t SearchFLT64(const char* key, double* out, int32_t max) const;
    // The count n, then n numbers: 1 and the vector resized to n, or 0 with it unchanged.
    int32_t SearchVector(const char* key, QelZVectorN* out) const;
    // Up to 3*max (2*max) numbers; the number of whole vectors read.
    int32_t SearchVector(const char* key, _QELZVECTOR3* out, int32_t max) const;
    int32_t SearchVector(const char* key, _QELZVECTOR2* out, int32_t max) const;
    // Words separated by blanks, tabs or commas matched against s_EnumTableBoolean (out may be
    // null to count only).
    int32_t SearchBoolean(const char* key, uint8_t* out, int32_t max) const;
    // Words matched against the caller's table; each delivers its row's value.
    template <class T>
    int32_t SearchEnum(const char* key, T* out, const _ENUM_TABLE* table, int32_t max) const {
        static_assert(sizeof(T) == 4, "enumerations are stored as 32-bit values");
        const char* text = FindValue(key);
        if (!text) return 0;
        return TokenizeWords(text, table, max, [out](int32_t i, int32_t v) {
            if (out) out[i] = static_cast<T>(v);
        });
    }

    // --- Typed setters: SetItem(key, text, position, 1) ----------------------------------------
    // A count of 0 or less stores the empty value (SetBoolean: -1 and nothing stored).
    int16_t SetINT32S(const char* key, const int32_t* v, int32_t count, int32_t position = -1);
    int16_t SetINT32S(const char* key, int32_t v, int32_t position = -1);
    int16_t SetINT32U(const char* key, const uint32_t* v, int32_t count, int32_t position = -1);
    int16_t SetINT32U(const char* key, uint32_t v, int32_t position = -1);
    int16_t SetFLT64(const char* key, const double* v, int32_t count, int32_t position = -1);
    int16_t SetFLT64(const char* key, double v, int32_t position = -1);
    int16_t SetVector(const char* key, const QelZVectorN& v, int32_t position = -1);
    int16_t SetVector(const char* key, const _QELZVECTOR3* v, int32_t count, int32_t position = -1);
    int16_t SetVector(const char* key, const _QELZVECTOR2* v, int32_t count, int32_t position = -1);
    // Values other than 0 and 1 store nothing and give -1.
    int16_t SetBoolean(const char* key, const uint8_t* v, int32_t count, int32_t position = -1);
    int16_t SetBoolean(const char* key, uint8_t v, int32_t position = -1);

    // The word tokeniser of SearchBoolean and SearchEnum over a value text: calls store(i, value)
    // for every word found and returns the count.
    template <class F>
    static int32_t TokenizeWords(const char* text, const _ENUM_TABLE* table, int32_t max, F store);

private:
    friend class QelZIniFileIO;

    // Index of the item of that key (hash checked first), or -1.
    int32_t FindItem(const char* key, uint8_t hash) const;
    // Row value of the first table word identical to n bytes of word; false when none.
    static bool MatchWord(const _ENUM_TABLE* table, const char* word, int32_t n, int32_t* value);
    // Takes the other's name and items, leaving it empty.
    void TakeFrom(QelZIniFileIOSection& other) noexcept;

    QelZString m_strName;
    uint8_t m_nNameHash;
    QelZListTemplate<_ITEM> m_Items;
};

template <class F>
int32_t QelZIniFileIOSection::TokenizeWords(const char* text, const _ENUM_TABLE* table,
                                            int32_t max, F store) {
    int32_t count = 0;
    if (!text || !table) return 0;
    const char* rest = text;
    while (count < max) {
        const char* sep = rest;
        while (*sep && *sep != ' ' && *sep != '\t' && *sep != ',') ++sep;
        if (*sep && sep == rest) break;  // a separator in the first position ends the list
        const char* word = rest;
        const int32_t n = int32_t(sep - rest);
        if (*sep) {
            rest = sep + 1;
            while (*rest == ' ' || *rest == '\t') ++rest;
        } else {
            rest = sep;
        }
        int32_t value = 0;
        if (!MatchWord(table, word, n, &value)) break;
        store(count, value);
        ++count;
    }
    return count;
}
