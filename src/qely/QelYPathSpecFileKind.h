// QelYPathSpecFileKind: the extension of a file name (with its dot, in the letter case it was
// given) and the application file-kind id that the engine settles for the file (-1 until then).
// A plain value type. Any change of the extension text resets the id to -1; a change of letter
// case only (MakeUpper, MakeLower) keeps it.
//
// Extensions are matched without regard to ASCII letter case: GetFileKindID folds case itself,
// and operator== uses the platform's text identity, so ".CR2" equals ".cr2".
#pragma once

#include <cstdint>

#include "qelz/runtime/QelZListTemplate.h"
#include "qelz/runtime/QelZString.h"
#include "qely/QelYPathSpecBasicFunctions.h"

class QelYPathSpecFileKind : public QelYPathSpecBasicFunctions {
public:
    QelYPathSpecFileKind() = default;
    // SetKindString(ext).
    explicit QelYPathSpecFileKind(const char* ext);

    // Text = ext (null: empty); id = -1. Returns 0.
    int16_t SetKindString(const char* ext);
    int16_t Read(const char* ext) { return SetKindString(ext); }
    // Empty text, id -1.
    void Reset() { SetKindString(nullptr); }
    QelZString GetKindString() const { return m_strKind; }
    // The text itself, valid until the kind is next changed.
    const char* GetKindText() const { return m_strKind; }
    // The text; the width is not used.
    QelZString GetDisplayString(int32_t width) const;
    // out = the text; returns 0.
    int16_t Write(QelZString* out) const;
    // ASCII letters of the text, in place; the id is kept.
    void MakeUpper() { m_strKind.MakeUpper(); }
    void MakeLower() { m_strKind.MakeLower(); }

    // The texts are identical without regard to ASCII letter case; the ids are not compared.
    bool operator==(const QelYPathSpecFileKind& other) const;
    bool operator!=(const QelYPathSpecFileKind& other) const { return !(*this == other); }

    int16_t SetAppFileKindID(_APPFILEKIND_ID id) {
        m_nAppFileKindID = id;
        return 0;
    }
    _APPFILEKIND_ID GetAppFileKindID() const { return m_nAppFileKindID; }

    // The file-kind id of the extension: 0 for the empty text, the id of the first extension of
    // the table that equals the text without regard to ASCII case (the dot is part of it), else
    // -1.
    _FILEKIND_ID GetFileKindID() const;
    static _FILEKIND_ID GetFileKindIDOf(const char* ext);

    // The file-kind id that groups an application id; -1 for ids that no group holds.
    static _FILEKIND_ID CnvToFileKindID(_APPFILEKIND_ID app);
    // Empties the list, then appends one kind (id -1) per extension of the id, in table order
    // (".tif", ".tiff" for TIFF; ".jpg", ".jpeg", ".jpe" for JPEG). Returns 0, or -1 for an id
    // without extensions (the system's companion files among them) or a null list; the list is
    // then empty.
    static int16_t CreateFileKindListFromID(QelZListTemplate<QelYPathSpecFileKind>* list,
                                            _FILEKIND_ID id);
    // The English description of an application id ("Tiff Image", "Canon Raw Image" ...);
    // "Unknown" for ids without one.
    static const char* GetFileKindDescription(_APPFILEKIND_ID app);
    static QelZString GetFileKindDescriptionString(_APPFILEKIND_ID app) {
        return QelZString(GetFileKindDescription(app));
    }

private:
    QelZString m_strKind;
    _APPFILEKIND_ID m_nAppFileKindID = APPFILEKIND_UNKNOWN;
};
