// QelZStringList: an ordered list of strings addressed by index. Each element owns one QelZString;
// the list is the cursor-indexed list of QelZList.h, so visiting the elements in increasing order
// costs one link step each.
//
// Concurrency: the list's own lock guards only its position cache during lookups; linking and
// unlinking take no lock. One thread changes a list at a time, and the owner keeps readers on
// other threads away while it does. The strings handed out by Get and operator[] are the
// elements' own strings: every operation on them takes that string's lock, but the element (and
// its string) dies with a later Del.
#pragma once

#include <cstdint>

#include "qelz/runtime/QelZList.h"
#include "qelz/runtime/QelZString.h"

class QelZStringList;

// One element of a string list: the links and the element's text.
class QelZStringListElement : private QelZListElement {
public:
    // A detached element holding a copy of the string's text (taken under the string's lock).
    explicit QelZStringListElement(const QelZString& text) : m_String(text) {}
    ~QelZStringListElement() override = default;

    QelZStringListElement(const QelZStringListElement&) = delete;
    QelZStringListElement& operator=(const QelZStringListElement&) = delete;

    QelZString& GetString() noexcept { return m_String; }
    const QelZString& GetString() const noexcept { return m_String; }

private:
    friend class QelZStringList;

    QelZString m_String;
};

class QelZStringList : private QelZList {
public:
    QelZStringList() noexcept = default;
    // Copies of the other list's texts in the same order. The other list's position cache moves
    // as its elements are looked up. When a copy cannot be allocated, std::bad_alloc passes up
    // and nothing is leaked.
    QelZStringList(const QelZStringList& other);
    QelZStringList& operator=(const QelZStringList&) = delete;
    // Deletes every element, last first.
    ~QelZStringList() override;

    // A new, unlinked element holding a copy of the string's text. Every insertion obtains its
    // element here, so a derived list can hand out elements of its own class.
    virtual QelZStringListElement* newElement(const QelZString& text);

    int32_t GetNum() const noexcept { return QelZList::GetNum(); }
    // The position of the lookup cache, -1 when there is none (for diagnostics and tests).
    int32_t GetCursorIndex() const noexcept { return QelZList::GetCursorIndex(); }

    // Inserts a copy of the text (null counts as empty) as the first or last element. Return 1.
    int32_t InsTop(const char* text);
    int32_t InsBottom(const char* text);
    // Inserts a copy at position pos (0: first; otherwise right after the element at pos-1).
    // Returns 0, or kQelZErrNoInsertPosition (-10202) when there is no element at pos-1; the
    // list is then unchanged.
    int16_t Ins(const QelZString& text, int32_t pos);
    int16_t Ins(const char* text, int32_t pos);

    // The element at i takes a copy of the text; false when there is no element at i.
    // Assigning an element's own string to it leaves it unchanged.
    bool Set(int32_t i, const QelZString& text);
    bool Set(int32_t i, const char* text);

    // The element's own string, or null when there is no element at i.
    QelZString* Get(int32_t i) noexcept;
    const QelZString* Get(int32_t i) const noexcept;
    // The element's own string. An index with no element throws std::out_of_range.
    QelZString& operator[](int32_t i);
    // A copy of the element's string (taken under its lock); empty when there is no element.
    QelZString operator[](int32_t i) const;
    // The element itself, or null when there is none at i.
    QelZStringListElement* get(int32_t i) noexcept;
    const QelZStringListElement* get(int32_t i) const noexcept;

    // Each returns 1, or 0 (nothing changed) when there is no such element.
    int32_t Del(int32_t i) noexcept;
    int32_t DelTop() noexcept;
    int32_t DelBottom() noexcept;
    // Deletes every element, last first.
    void DelAll() noexcept;

private:
    static QelZListElement* AsLink(QelZStringListElement* e) noexcept { return e; }
    static QelZStringListElement* FromLink(QelZListElement* e) noexcept {
        return static_cast<QelZStringListElement*>(e);
    }
    static void Destroy(QelZListElement* e) noexcept { delete FromLink(e); }
};
