// Small root class with a kind code and a class-wide hook that creates objects from kind codes
// (used when stored objects are read back by kind).
#pragma once

#include <atomic>
#include <cstdint>

class QelZObject {
public:
    // 'ZOBJ' packed with the first character in the most significant byte.
    static constexpr uint32_t kKind = 0x5A4F424A;

    QelZObject() noexcept = default;
    QelZObject(const QelZObject&) noexcept = default;
    QelZObject& operator=(const QelZObject&) noexcept = default;
    virtual ~QelZObject();

    virtual uint32_t ClassID() const = 0;
    virtual uint32_t Kind() const;
    // Creates an object of the given kind; the base creates none and returns null.
    virtual QelZObject* CreateFromData(uint32_t kind);

    // Installs p as the creator used by CreateObject; returns the previous creator.
    static QelZObject* SetCreator(QelZObject* p) noexcept;
    // What the installed creator's CreateFromData(kind) returns, or null without a creator.
    static QelZObject* CreateObject(uint32_t kind);

    static std::atomic<QelZObject*> m_pCreator;
};
