// Typed holder of a shared object and its typed lock guards. T derives from QelZObjContents (not
// necessarily as its first base); every typed adoption counts sizeof(T) bytes in the tally.
// T may be incomplete where a holder is only declared, copied or destroyed.
#pragma once

#include <cstdint>

#include "qelz/runtime/QelZObjContainerBase.h"
#include "qelz/runtime/QelZObjContents.h"

template <class T>
class QelZObjContainerModify;
template <class T>
class QelZObjContainerReference;

// Conversions between T and contents pointers adjust the address; null stays null both ways.
template <class T>
inline QelZObjContents* QelZObjToContents(T* t) noexcept {
    return static_cast<QelZObjContents*>(t);
}
template <class T>
inline T* QelZObjFromContents(QelZObjContents* c) noexcept {
    return static_cast<T*>(c);
}

template <class T>
class QelZObjContainer : public QelZObjContainerBase {
public:
    QelZObjContainer() noexcept = default;
    // Adopts t. Explicit, so that a bare pointer never turns into an owning holder unnoticed.
    explicit QelZObjContainer(T* t) { ReleaseAndSet(QelZObjToContents(t), sizeof(T)); }
    QelZObjContainer(const QelZObjContainer& other) : QelZObjContainerBase(other) {}
    QelZObjContainer& operator=(const QelZObjContainer& other) {
        ReleaseAndSet(other);
        return *this;
    }
    // Adopts t (letting go of the previous object); returns t.
    T* operator=(T* t) {
        ReleaseAndSet(QelZObjToContents(t), sizeof(T));
        return t;
    }

    T* Get() const noexcept { return QelZObjFromContents<T>(GetContents()); }
    operator T*() const noexcept { return Get(); }
    T* operator->() const noexcept { return Get(); }

    // Typed forms of the base's keep-last and disown releases.
    T* ReleaseKeepLast(uint8_t* pbWasLast = nullptr) {
        return QelZObjFromContents<T>(QelZObjContainerBase::ReleaseKeepLast(pbWasLast));
    }
    T* ReleaseDisown() { return QelZObjFromContents<T>(QelZObjContainerBase::ReleaseDisown()); }

    using QelZObjContainerBase::LockForReference;

    QelZObjContainerModify<T> LockForModify(uint8_t bNoWait) {
        return QelZObjContainerModify<T>(QelZObjContainerBase::LockForModify(bNoWait));
    }
    // Locks the holder and its object for reading.
    QelZObjContainerReference<T> LockForReference(uint8_t bNoWait) const {
        return QelZObjContainerReference<T>(QelZObjContainerBase::LockForReference(bNoWait, 1, 1));
    }
};

// Typed modify guard; copying moves, as for the base.
template <class T>
class QelZObjContainerModify : public QelZObjContainerModifyBase {
public:
    QelZObjContainerModify() noexcept = default;
    // Takes over a base guard (which is left empty).
    explicit QelZObjContainerModify(QelZObjContainerModifyBase& src) noexcept
        : QelZObjContainerModifyBase(src) {}
    explicit QelZObjContainerModify(QelZObjContainerModifyBase&& src) noexcept
        : QelZObjContainerModifyBase(src) {}
    QelZObjContainerModify(QelZObjContainerModify& src) noexcept : QelZObjContainerModifyBase(src) {}
    QelZObjContainerModify(QelZObjContainerModify&& src) noexcept : QelZObjContainerModifyBase(src) {}
    QelZObjContainerModify& operator=(QelZObjContainerModify& src) noexcept {
        QelZObjContainerModifyBase::operator=(src);
        return *this;
    }
    QelZObjContainerModify& operator=(QelZObjContainerModify&& src) noexcept {
        QelZObjContainerModifyBase::operator=(src);
        return *this;
    }

    // Installs t in the locked holder (see SetContents); returns t, or null when unbound.
    T* operator=(T* t) {
        return QelZObjFromContents<T>(Set(QelZObjToContents(t), sizeof(T)));
    }
    T* Get() const noexcept { return QelZObjFromContents<T>(GetContents()); }
    operator T*() const noexcept { return Get(); }
    T* operator->() const noexcept { return Get(); }
};

// Typed reference guard; movable, not copyable.
template <class T>
class QelZObjContainerReference : public QelZObjContainerReferenceBase {
public:
    QelZObjContainerReference() noexcept = default;
    explicit QelZObjContainerReference(QelZObjContainerReferenceBase&& src) noexcept
        : QelZObjContainerReferenceBase(static_cast<QelZObjContainerReferenceBase&&>(src)) {}
    QelZObjContainerReference(QelZObjContainerReference&&) noexcept = default;
    QelZObjContainerReference& operator=(QelZObjContainerReference&&) noexcept = default;

    T* Get() const noexcept { return QelZObjFromContents<T>(GetContents()); }
    operator T*() const noexcept { return Get(); }
    T* operator->() const noexcept { return Get(); }
};
