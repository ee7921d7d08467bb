// QelYPathSpecDirA: one folder named by its absolute path. Beside the path text (slash form,
// ending with "/" when set from a text or a folder reference) it keeps the platform file
// reference of the folder and two cached texts (the access form and the reference's full path),
// built on first use and emptied by every change.
//
// Setting the folder from a text resolves the text against the file system: an existing folder
// takes the full path the system reports (relative parts and symbolic links resolved); a text
// that does not resolve is kept as given (in slash form, with a final "/") and the reference is
// left as it was until GetOSXFSObject or Validate resolves the text again.
//
// Text identity is exact: letter case matters.
#pragma once

#include <cstdint>

#include "host/tOSXFileSpec.h"
#include "qelz/runtime/QelZString.h"
#include "qely/QelYPathSpecString.h"

class QelYPathSpecA;
class QelYPathSpecDirR;
class QelYPathSpecFile;
class QelYPathSpecFolder;
class QelYPathSpecR;

class QelYPathSpecDirA : public QelYPathSpecString {
public:
    // Results of IsWritable.
    enum : int16_t {
        kWritable = 0,
        kWrChkNoStream = -1,     // no file stream could be made for the probe
        kWrChkCreate = -2,       // creating the probe and opening it for writing failed
        kWrChkWrite = -3,        // writing the probe failed
        kWrChkMissing = -4,      // the probe is missing after it was written and closed
        kWrChkLength = -5,       // the probe's length cannot be read or is not 10 bytes
        kWrChkRename = -6,       // renaming the probe failed
        kWrChkMissingNew = -7,   // the probe is missing under its second name
        kWrChkOldRemains = -8,   // the probe still exists under its first name
        kWrChkDelete = -9,       // deleting the probe under its second name failed
    };

    QelYPathSpecDirA() = default;
    // Copies text and reference; the caches start empty.
    QelYPathSpecDirA(const QelYPathSpecDirA& other);
    QelYPathSpecDirA& operator=(const QelYPathSpecDirA& other);
    ~QelYPathSpecDirA() override = default;

    // Null: Reset. Otherwise the slash form of text with a final "/"; when text (unchanged)
    // names something that exists, Set(reference) of it (an existing file gives the file's full
    // path without a final "/"). Returns 0.
    int16_t Set(const char* text);
    // Reference = ref; text = slash form of its full path. Returns 0.
    int16_t Set(const tOSXFileSpec& ref);
    // Empties the text and the caches; the reference stays.
    void Reset();

    // Reads one serialised path record: -1 for an empty text or a tag other than "0" or "1";
    // 0 without setting anything for a record cut short or of tag "1"; for tag "0" the result of
    // Set with the record's text. The folder is reset first in every case.
    int16_t Read(const char* record) override;
    // out = the serialised record of the text with tag "0" (empty for an empty text or one over
    // 4095 bytes). Returns 0.
    int16_t Write(QelZString* out) const override;
    // The text is not empty, or else the reference is not empty.
    bool IsValid() const override;
    // Width negative: the whole text. 0 to 2: empty. Otherwise the whole text when it has at
    // most width characters, else "..." and its last width - 3 characters.
    QelZString GetDisplayString(int32_t width) const override;

    // Neither valid: equal. A text: the texts compared. No text and no reference: not equal.
    // Otherwise the references compared.
    bool operator==(const QelYPathSpecDirA& other) const;
    bool operator!=(const QelYPathSpecDirA& other) const { return !(*this == other); }
    // When either side is valid the texts are compared; two invalid sides are equal.
    bool operator==(const QelYPathSpecString& other) const;
    bool operator!=(const QelYPathSpecString& other) const { return !(*this == other); }

    // Empties the caches and makes the reference again from the text (empty when nothing exists
    // there).
    const tOSXFileSpec& GetOSXFSObject() const;
    // Set with the own text; true when the text then names something that exists.
    bool Validate();
    // The access form of the text ("\" separators, no final separator), cached.
    QelZString GetFileAccessObject() const;
    // The reference's full path, cached (the text is not consulted).
    QelZString GetFileAccessObjectSlash() const;
    QelZString GetDisplayName() const { return GetFileAccessObject(); }

    // The folder set from this text followed by the relative text.
    QelYPathSpecDirA operator+(const QelYPathSpecDirR& rel) const;
    // The absolute file path of file in this folder.
    QelYPathSpecA operator+(const QelYPathSpecFile& file) const;
    // The absolute file path of a relative path below this folder.
    QelYPathSpecA operator+(const QelYPathSpecR& rel) const;
    // The folder's own name: the last component of the text (empty for an empty text and for
    // the root folder).
    operator QelYPathSpecFolder() const;

    // Makes sure the folder exists, creating every missing folder of its path from the root
    // down and following symbolic links to folders. 1 when the folder exists at the end (and
    // the folder is then set again from its text, so the reference names it), 0 otherwise: an
    // empty or relative text, a component that exists but is no folder (the last one included),
    // or a folder that cannot be made. Folders made before a failure stay.
    int16_t CreateDirectoryRecursive();
    // Proves that files can be created, written, renamed and deleted in the folder with a probe
    // file: kWritable or the code of the step that failed. No probe file is left behind.
    int16_t IsWritable() const;

    // There are no drive numbers here: -1.
    int32_t GetDriveNumber() const { return -1; }
    // Not measured here: all bits set.
    uint64_t GetAvailableBytes() const { return ~uint64_t(0); }
    // Always true; RemoveDirectory asks it and does nothing else (returns 0).
    bool IsEmptyDirA() const { return true; }
    int16_t RemoveDirectory();

private:
    // Set(text); true when text resolved to something that exists.
    bool SetResolved(const char* text);
    void ClearCaches() const;

    mutable QelZString m_strAccess;    // access form; empty: not built
    mutable QelZString m_strFullPath;  // reference's full path; empty: not built
    mutable tOSXFileSpec m_Spec;
};
