// Typed lists: a QelZListTemplate<T> keeps copies of values of type T in elements that it
// allocates itself and owns. The value is copy-constructed into its element and destroyed with it;
// a pointer type T keeps only the pointer (the pointee is neither copied nor deleted).
#pragma once

#include <new>
#include <utility>

#include "qelz/runtime/QelZList.h"

// The typed face of an element; adds no data.
template <class T>
class QelZListElementTemplateBase : public QelZListElement {};

// An element holding one value of type T after the link fields.
template <class T>
class QelZListElementTemplate : public QelZListElementTemplateBase<T> {
public:
    explicit QelZListElementTemplate(const T& value) : m_Data(value) {}

    T& GetData() noexcept { return m_Data; }
    const T& GetData() const noexcept { return m_Data; }

private:
    T m_Data;
};

// The typed list over element class E (always QelZListElementTemplate<T>). The untyped operations
// are hidden; the list owns its elements and deletes them on Del, DelTop, DelAll and destruction.
// Copying a typed list copies its values into new elements.
template <class T, class E>
class QelZListTemplateBase : private QelZList {
public:
    QelZListTemplateBase() noexcept = default;
    ~QelZListTemplateBase() override { QelZList::DelAll(); }

    QelZListTemplateBase(const QelZListTemplateBase& other) : QelZList() { CopyFrom(other); }
    QelZListTemplateBase(QelZListTemplateBase&& other) noexcept : QelZList() {
        SpliceBottom(other);
    }
    // Strong guarantee: when a copy throws, this list is unchanged.
    QelZListTemplateBase& operator=(const QelZListTemplateBase& other) {
        if (this != &other) {
            QelZListTemplateBase tmp(other);
            QelZList::DelAll();
            SpliceBottom(tmp);
        }
        return *this;
    }
    QelZListTemplateBase& operator=(QelZListTemplateBase&& other) noexcept {
        if (this != &other) {
            QelZList::DelAll();
            SpliceBottom(other);
        }
        return *this;
    }

    using QelZList::GetCursorIndex;
    using QelZList::GetNum;

    // A detached element holding a copy of the value.
    static E* NewElement(const T& value) { return new E(value); }

    // Links a copy of the value at the bottom; returns the count. When the copy throws, the
    // element's storage is freed and nothing is linked.
    int32_t InsBottom(const T& value) { return QelZList::InsBottom(NewElement(value)); }
    // Links a copy of the value at the top (the cursor follows its element); returns the count.
    int32_t InsTop(const T& value) { return QelZList::InsTop(NewElement(value)); }
    // Links a copy of the value at position index (0 to count). Returns 0, or
    // kQelZErrNoInsertPosition when index is outside 0 to count (no copy is made then).
    int16_t Ins(int32_t index, const T& value) {
        if (index < 0 || index > QelZList::GetNum()) return kQelZErrNoInsertPosition;
        E* e = NewElement(value);
        const int16_t st = QelZList::Ins(index, e);
        if (st != 0) delete e;
        return st;
    }

    // The value at a position, or null outside 0 to count-1.
    T* Get(int32_t index) noexcept {
        E* e = static_cast<E*>(QelZList::Get(index));
        return e ? &e->GetData() : nullptr;
    }
    const T* Get(int32_t index) const noexcept {
        const E* e = static_cast<const E*>(QelZList::Get(index));
        return e ? &e->GetData() : nullptr;
    }

    // Deletes the element at a position. Returns 0, or kQelZErrNoElement when there is none.
    int16_t Del(int32_t index) noexcept {
        QelZListElement* e = QelZList::Del(index);
        if (!e) return kQelZErrNoElement;
        delete static_cast<E*>(e);
        return 0;
    }
    // Deletes the first element. Returns 0, or kQelZErrNoElement when the list is empty.
    int16_t DelTop() noexcept {
        QelZListElement* e = UnlinkTop();
        if (!e) return kQelZErrNoElement;
        delete static_cast<E*>(e);
        return 0;
    }
    // Deletes every element, top first.
    void DelAll() noexcept { QelZList::DelAll(); }

private:
    void CopyFrom(const QelZListTemplateBase& other) {
        const int32_t n = other.QelZList::GetNum();
        if (n <= 0) return;
        // Walk the links directly: copying does not move the source's cursor.
        const QelZListElement* src = other.FirstElement();
        try {
            for (int32_t i = 0; i < n; ++i, src = src->GetNext())
                QelZList::InsBottom(NewElement(static_cast<const E*>(src)->GetData()));
        } catch (...) {
            QelZList::DelAll();
            throw;
        }
    }
};

template <class T>
class QelZListTemplate : public QelZListTemplateBase<T, QelZListElementTemplate<T> > {
public:
    using QelZListTemplateBase<T, QelZListElementTemplate<T> >::QelZListTemplateBase;
};
