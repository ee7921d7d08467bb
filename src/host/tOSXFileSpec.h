// tOSXFileSpec: names a file or folder on the file system, whether or not it exists yet, as the
// absolute path of its parent folder plus a name in UTF-8. Three kinds:
//   empty  - no parent folder (every failed initialisation leaves this; the name, if any, is
//            kept but names nothing on disk);
//   folder - the parent path is the folder itself and the name is empty;
//   named  - a file or folder (or something not created yet) of that name in the parent folder.
// References made from an existing object are normalised (symbolic links and "." and ".." in
// the path resolved, a folder held as a folder), so two references to one existing object have
// the same form.
//
// Names taken one component at a time (SetFileNameUTF8String, RenameFileUTF8String,
// EnterDirectoryUTF8String, CreateDirectoryWithUTF8String, SetName) are refused when they
// contain "/" or a zero byte, are "." or "..", or are longer than 255 UTF-16 code units, so a
// name built from camera or user text can never leave its folder.
//
// Operations return the statuses of host/HostFileStatus.h: 0 for success, kHostFileErrNotFound
// (-43) for an object or parent that does not exist, kHostFileNotApplicable (1) for a folder
// where a file is needed or the reverse. Nothing throws except std::bad_alloc.
#pragma once

#include <cstdint>
#include <string>

#include "host/DateTimeRec.h"
#include "host/HFSUniStr255.h"

class tOSXFileSpec {
public:
    tOSXFileSpec() = default;
    // InitializeWithUTF8String(path).
    explicit tOSXFileSpec(const char* path);
    tOSXFileSpec(const tOSXFileSpec&) = default;
    tOSXFileSpec(tOSXFileSpec&&) noexcept = default;
    tOSXFileSpec& operator=(const tOSXFileSpec&) = default;
    tOSXFileSpec& operator=(tOSXFileSpec&&) noexcept = default;
    ~tOSXFileSpec() = default;

    // Names the existing file or folder at the UTF-8 path (absolute, or relative to the current
    // folder). A path that does not lead to an existing object gives an empty reference and
    // false.
    bool InitializeWithUTF8String(const char* path);

    // --- Kinds and parts ---------------------------------------------------------------------
    void Clear();      // empty, no name
    void ClearName();  // name empty: a named reference becomes its folder
    // The name converted from UTF-16; false (and an empty reference) when it cannot be
    // converted or is refused.
    bool SetName(const HFSUniStr255& name);
    bool IsEmpty() const { return m_strParent.empty(); }
    bool IsDirectory() const { return !m_strParent.empty() && m_strName.empty(); }
    // The parent folder's absolute path ("/" for the root, otherwise without a final "/");
    // empty for an empty reference.
    const std::string& GetParentPathUTF8String() const { return m_strParent; }

    // False when either side is empty; otherwise the same parent path and the same name bytes.
    bool operator==(const tOSXFileSpec& other) const;
    bool operator!=(const tOSXFileSpec& other) const { return !(*this == other); }

    // --- Existence -------------------------------------------------------------------------
    // The parent folder exists.
    bool IsExistParent() const;
    // A folder reference: the folder exists. A named reference: an object of that name exists
    // in the parent (a symbolic link counts, even when it leads nowhere).
    bool IsExistFileOrDirectory() const;
    // False when the object does not exist or may not be written by this process (read-only
    // file system or permissions); other failures of the question count as writable.
    bool IsWritable() const;

    // --- Names and paths in UTF-8 ------------------------------------------------------------
    // The name becomes name (the parent is kept): an empty text makes the reference its folder.
    // A null or refused name makes the reference empty and returns false.
    bool SetFileNameUTF8String(const char* name);
    // The name; for a folder reference the folder's own name ("" for the root).
    std::string GetFileNameUTF8String() const;
    // The name up to its last "."; the whole name when it has none or it is the first byte.
    std::string GetFileNameWithoutExtensionUTF8String() const;
    // The text after the last "."; empty when there is none, it is the first byte or the last.
    std::string GetFileExtensionUTF8String() const;
    // Parent path, "/", then the name: a folder's path ends with "/". Empty when empty.
    std::string GetFullPathUTF8String() const;
    // For a folder reference only: when an object of that name exists in the folder, the
    // reference becomes it (a folder as a folder, anything else, symbolic links included, as a
    // named reference) and the result is true; otherwise false, reference unchanged.
    bool EnterDirectoryUTF8String(const char* name);

    // True when name is acceptable as one component (see above). The empty text is not.
    static bool IsSafeNameUTF8String(const char* name);

    // --- File-system operations ----------------------------------------------------------------
    // 0 when the object already exists; -43 when empty or the parent is gone; 1 for a folder
    // reference; otherwise creates an empty file (mode 0666 less the umask) and returns 0 or the
    // failure.
    int16_t CreateFile() const;
    // -43 when the object does not exist; 1 for a folder reference; kHostFileErrBusy when the
    // file is open for writing through OpenFork; otherwise removes the file (a symbolic link
    // itself, never what it leads to) or the empty folder of that name.
    int16_t DeleteFile() const;
    // -43 when the object does not exist; 1 when not a folder reference. Otherwise deletes
    // everything inside the folder, depth first, and keeps the folder. Symbolic links inside are
    // removed as links and never followed, and no folder of another file system (a mount point)
    // is entered (kHostFileErrBusy). The first failure stops the walk and is returned. The flag
    // changes nothing.
    int16_t DeleteDirectory(bool clear) const;
    // 1 when not a folder reference; kHostFileErrBadName for a refused name; otherwise creates
    // the subfolder (mode 0777 less the umask) and returns 0 or the failure (-48 when it
    // exists). When out is given it becomes a copy of this reference that then enters name.
    int16_t CreateDirectoryWithUTF8String(const char* name, tOSXFileSpec* out) const;
    // -43 when the object does not exist; kHostFileErrBadName for a refused name. Renames the
    // object (a folder reference renames the folder itself) within its folder; an existing
    // object of the new name is never replaced (-48). On success the reference names the
    // object under its new name.
    int16_t RenameFileUTF8String(const char* name);
    // -43 for a folder reference or an object that does not exist; kHostFileErrNotAFile when it
    // is not a regular file. Opens it with permission 0 (read and write when allowed, else read
    // only), 1 (read), 2 (write), 3 (read and write) or 4 (read and shared write); other values
    // give kHostFileErrParam. Only one opening with 2, 3 or 0-with-write may exist for a file at
    // a time: a second one gives kHostFileErrOpenForWriting (permission 0 falls back to read
    // only). refNum receives the reference number for host/HostFork.h; kHostFileErrTooManyOpen
    // when it would not fit 16 bits.
    int16_t OpenFork(int8_t permission, int16_t& refNum) const;
    // -43 when the object does not exist; otherwise the size of the file (0 for a folder) and
    // 0, or the failure.
    int16_t GetLogicalFileLength(uint64_t& length) const;
    // -43 when the object does not exist; otherwise its creation time (the modification time
    // where the file system keeps none) and modification time, stored through the non-null
    // pointers as local date records or as local seconds since 1904 (limited to 32 bits).
    int16_t GetCreateAndModifyDateTime(DateTimeRec* created, DateTimeRec* modified) const;
    int16_t GetCreateAndModifySeconds(uint32_t* created, uint32_t* modified) const;

private:
    // The path of what the reference names: the folder itself, or parent/name.
    std::string ItemPath() const;
    // Sets name from n bytes after the checks of SetFileNameUTF8String.
    bool SetNameBytes(const char* name, size_t n);
    int16_t GetTimes(int64_t* created, int64_t* modified) const;

    std::string m_strParent;
    std::string m_strName;
};
