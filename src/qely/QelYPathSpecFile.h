// QelYPathSpecFile: one file name held as a base name (the inherited text) and a file kind (the
// extension with its dot and the application file-kind id). The file name is base name followed
// by extension; only the last "." splits (a.b.cr2 has the base name a.b, .profile has an empty
// base name).
//
// A file name is one component of a path: setters refuse a name that contains "/" or is "." or
// "..", so a name built from user or camera text cannot lead out of its folder. A refused name
// leaves the file name empty and returns kErrUnsafeName.
#pragma once

#include <cstdint>

#include "qely/QelYPathSpecFileKind.h"
#include "qely/QelYPathSpecString.h"

class QelYPathSpecFile : public QelYPathSpecString {
public:
    static constexpr int16_t kErrUnsafeName = -1;

    QelYPathSpecFile() = default;
    // SetFileName(name).
    explicit QelYPathSpecFile(const char* name);
    QelYPathSpecFile(const QelYPathSpecFile&) = default;
    QelYPathSpecFile& operator=(const QelYPathSpecFile& other) {
        QelYPathSpecString::operator=(other);
        m_Kind = other.m_Kind;
        return *this;
    }
    ~QelYPathSpecFile() override = default;

    // Splits the name at its last "." (none: the whole name is the base name and the kind is
    // reset; otherwise the extension from the dot on with id -1, and the base name before it).
    // Returns 0, or kErrUnsafeName.
    int16_t SetFileName(const char* name);
    // Base name followed by the extension.
    QelZString GetFileName() const { return m_String + m_Kind.GetKindText(); }
    // Base name = base unchanged (null: empty); kind unchanged. Returns 0, or kErrUnsafeName.
    int16_t SetBaseName(const char* base);
    QelZString GetBaseName() const { return m_String; }
    // Kind = a copy of kind, id included. Returns 0, or kErrUnsafeName.
    int16_t SetKind(const QelYPathSpecFileKind& kind);
    const QelYPathSpecFileKind& GetKind() const { return m_Kind; }
    int16_t SetAppFileKindID(_APPFILEKIND_ID id) { return m_Kind.SetAppFileKindID(id); }
    _APPFILEKIND_ID GetAppFileKindID() const { return m_Kind.GetAppFileKindID(); }
    // Empty base name and kind (id -1).
    void Reset();
    void ResetKind() { m_Kind.Reset(); }
    // ASCII case of the extension; the id is kept.
    void MakeUpperKind() { m_Kind.MakeUpper(); }
    void MakeLowerKind() { m_Kind.MakeLower(); }

    // SetFileName(name).
    int16_t Read(const char* name) override;
    // out = GetFileName(); returns 0.
    int16_t Write(QelZString* out) const override;
    // With e the extension: base name and e when width is 0 or less or exceeds the characters
    // of e; e alone otherwise.
    QelZString GetDisplayString(int32_t width) const override;

    // The file names (base name and extension) are the same bytes: one name on disk. (Kinds
    // alone compare without regard to case, QelYPathSpecFileKind::operator==.)
    bool operator==(const QelYPathSpecFile& other) const;
    bool operator!=(const QelYPathSpecFile& other) const { return !(*this == other); }

    // True when name may be one component of a path: no "/", and neither "." nor "..". The empty
    // name is accepted (it names nothing).
    static bool IsSafeComponent(const char* name);

private:
    // Empties the name and returns kErrUnsafeName when base name and extension together do not
    // make a safe component; 0 otherwise.
    int16_t CheckSafe();

    QelYPathSpecFileKind m_Kind;
};
