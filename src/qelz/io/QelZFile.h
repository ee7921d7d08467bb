// QelZFile: one file opened, created, read, written, positioned, truncated, renamed and deleted
// through its specification, with file-area statuses. Positions and lengths are signed 32-bit:
// a file or position that does not fit gives a failure status, never a wrapped value.
//
// A file is closed (reference number -1, permission PERM_NONE) or open with a permission. It is
// used by one thread at a time and closes itself on destruction.
#pragma once

#include <cstdint>

#include "qelz/io/QelZFileSpecify.h"

class QelZCacheManKey;

// File-area statuses (0 is success).
constexpr int16_t kQelZFileErrGeneral = -10001;         // any other failure
constexpr int16_t kQelZFileErrExists = -10501;          // a file or folder of that name exists
constexpr int16_t kQelZFileErrAlreadyOpen = -10502;     // open already (Open, Delete)
constexpr int16_t kQelZFileErrNotOpen = -10503;         // the file is not open
constexpr int16_t kQelZFileErrNotFound = -10504;        // file (or its folder) not found
constexpr int16_t kQelZFileErrBadName = -10505;         // bad or too long a name
constexpr int16_t kQelZFileErrNoVolume = -10506;        // no such volume
constexpr int16_t kQelZFileErrOpenForWriting = -10507;  // already open for writing elsewhere
constexpr int16_t kQelZFileErrTooManyOpen = -10508;     // too many files open
constexpr int16_t kQelZFileErrPlatformNotOpen = -10509; // the platform reports it not open
constexpr int16_t kQelZFileErrEndOfFile = -10510;       // short read; position beyond the end
constexpr int16_t kQelZFileErrDiskFull = -10511;        // disk full
constexpr int16_t kQelZFileErrLocked = -10512;          // file locked or access denied
constexpr int16_t kQelZFileErrWriteProtected = -10513;  // read-only volume

// The extensions of the program's own image files, without dots.
extern const char* const QELZ_QEL_EXT[11];

class QelZFile {
public:
    enum EOpenPerm : int32_t {
        PERM_NONE = 0,        // not open; Open(PERM_NONE) succeeds and opens nothing
        PERM_READ = 1,        // read only
        PERM_READ_WRITE = 2,  // read and write, content kept
        PERM_WRITE_NEW = 3,   // deleted (when present), created empty, opened for writing only
        // Any other value opens for reading and writing when allowed, else for reading only.
    };
    enum ESeekFrom : int32_t {
        FILE_FROM_BEGIN = 0,
        FILE_FROM_END = 1,      // the end of the file plus the offset
        FILE_FROM_CURRENT = 2,  // any other value: the position stays
    };

    explicit QelZFile(const QelZFileSpecify& spec);
    // A null specification gives a file that names nothing.
    explicit QelZFile(const QelZFileSpecify* spec);
    QelZFile(const QelZFile&) = delete;
    QelZFile& operator=(const QelZFile&) = delete;
    virtual ~QelZFile();

    // A copy of the specification.
    virtual QelZFileSpecify GetFileSpecify() const;
    virtual EOpenPerm GetOpenPermission() const;
    // kQelZFileErrExists when a file or folder of that name exists; otherwise creates the file
    // (kQelZFileErrNotFound when its folder is missing) and returns the status of Open(perm).
    virtual int16_t Create(EOpenPerm perm);
    // kQelZFileErrAlreadyOpen when open; deletes the file (kQelZFileErrNotFound when missing).
    virtual int16_t Delete();
    // kQelZFileErrAlreadyOpen when open; PERM_NONE returns 0. PERM_WRITE_NEW first deletes and
    // re-creates the file (failures there are left to the opening) and always leaves it empty.
    // A missing file gives kQelZFileErrNotFound; a second writer kQelZFileErrOpenForWriting.
    virtual int16_t Open(EOpenPerm perm);
    // kQelZFileErrNotOpen when not open; otherwise closes (the file is closed afterwards even
    // when the system reports a failure, which is returned).
    virtual int16_t Close();
    // Writes the file's data through to the disk.
    virtual int16_t Flush();
    // Create(perm); when that fails, Open(perm).
    virtual int16_t CreateOpen(EOpenPerm perm);
    // The bytes transferred go to *done (when done is given), also on failure (0 when not
    // open). A read that reaches the end first gives kQelZFileErrEndOfFile. A negative count, a
    // null buffer, or a transfer beyond 2^31 - 1 bytes gives kQelZFileErrGeneral.
    virtual int16_t Write(const void* data, int32_t count, int32_t* done);
    virtual int16_t Read(void* data, int32_t count, int32_t* done);
    // Before the start: kQelZFileErrGeneral, position unchanged. Beyond the end: the position
    // becomes the end and the status is kQelZFileErrEndOfFile.
    virtual int16_t SetPosition(int32_t offset, ESeekFrom from);
    // *position is set to 0xFFFFFFFF first, then to the position.
    virtual int16_t GetPosition(uint32_t* position);
    // A length above 2^31 - 1 gives kQelZFileErrGeneral. A position beyond the new end moves
    // to it.
    virtual int16_t SetLength(uint32_t length);
    // *length is set to 0xFFFFFFFF first; kQelZFileErrNotFound when the file does not exist;
    // then the length of the open file or of the file on disk; a file of 2^31 bytes or more
    // gives kQelZFileErrGeneral.
    virtual int16_t GetLength(uint32_t* length);
    // A file or folder of that name exists.
    virtual bool IsExist() const;
    // Renames this file within its folder to the file name of other's specification, never
    // replacing an existing file (kQelZFileErrExists). This file's specification is unchanged.
    virtual int16_t Rename(QelZFile* other);
    // Closes and opens again with the same permission and position (a PERM_WRITE_NEW file
    // keeps its content). The first failure is returned; a failed reopening leaves it closed.
    virtual int16_t Refresh();
    virtual bool IsOpen() const;

    // Mixes every byte of the file's full UTF-8 path, sign-extended to 16 bits, into the key
    // (QelZCacheManKey::Append16). The path is the normalised one of the platform reference, so
    // one file gets one key however it was named (relative paths, symbolic links); the path
    // text is used when there is no reference. 0, or -1 for a null key.
    int16_t CreateCacheManKey(QelZCacheManKey* key) const;

    // 1 when the extension, with one leading dot removed, is one of QELZ_QEL_EXT under the
    // platform's text identity (ASCII letter case ignored); 0 otherwise and for null.
    static uint8_t IsQELImageExt(const char* extension);
    // The table; count = 11.
    static const char* const* GetQELImageExt(int32_t& count);
    // The file-area status for a platform file status (0 stays 0; unlisted ones give
    // kQelZFileErrGeneral).
    static int16_t ConvertPlatformStatus(int16_t status);

protected:
    int16_t m_nRefNum;
    QelZFileSpecify m_Specify;
    EOpenPerm m_nOpenPermission;

private:
    bool m_bReopening;  // Refresh is opening again: PERM_WRITE_NEW keeps the content
};
