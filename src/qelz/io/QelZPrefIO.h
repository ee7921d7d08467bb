// QelZPrefIO: a handle for profile-style access to a small settings file of bracketed sections
// and key=value lines (GetProfileString, WriteProfileString and their kin). Every handle open on
// the same file shares one in-memory copy (QelZPrefData); reading needs only an open handle.
// Changing entries needs the file's lock (LockPref): the holder keeps the file open, re-reads it
// when it takes the lock, and writes the whole file back when it flushes, releases the lock or
// closes. Write-back goes through a new file in the same folder renamed over the old one.
//
// Section names and keys are compared without regard to ASCII letter case; section names are
// kept in upper case. The file's text is walked in the encoding given at Open (UTF-8, the
// system's encoding, by default; Shift-JIS for files known to be in it), so that the second byte
// of a double-byte character is never taken for a quote, a backslash or a semicolon.
//
// Statuses are small non-negative numbers (below). Every public operation takes the handle's own
// lock.
#pragma once

#include <cstdint>

#include "qelz/geometry/QelZRect.h"
#include "qelz/io/QelZFileSpecify.h"
#include "qelz/runtime/QelZCharSet.h"
#include "qelz/runtime/QelZSemaphore.h"
#include "qelz/runtime/QelZString.h"
#include "qelz/runtime/QelZVector.h"

class QelZPrefData;

class QelZPrefIO {
public:
    static constexpr int16_t kOK = 0;
    static constexpr int16_t kNotOpen = 1;        // the handle is not open
    static constexpr int16_t kOpenFailed = 2;     // the file could not be opened or created
    static constexpr int16_t kNotLocked = 3;      // not holding the lock, or it cannot be taken
    static constexpr int16_t kWriteFailed = 4;    // the file could not be written back
    static constexpr int16_t kReloadRefused = 5;  // another handle holds the file
    static constexpr int16_t kReadOnly = 6;       // the handle was opened read-only
    static constexpr int16_t kNotStorable = 7;    // a name, key or value the file cannot hold

    // A closed handle; opened at once when a path or specification is given.
    explicit QelZPrefIO(const char* path = nullptr, uint8_t readOnly = 0,
                        QelZCharSet cs = kQelZCharSetUTF8);
    explicit QelZPrefIO(const QelZFileSpecify4html* spec, uint8_t readOnly = 0,
                        QelZCharSet cs = kQelZCharSetUTF8);
    QelZPrefIO(const QelZPrefIO&) = delete;
    QelZPrefIO& operator=(const QelZPrefIO&) = delete;
    // Close.
    virtual ~QelZPrefIO();

    // Closes first. A read-only handle needs an existing readable file, a writable one a file
    // that can be opened for reading and writing or created: else kOpenFailed. Then attaches the
    // shared copy of the file (loading it when no other handle has it). cs is the encoding used
    // when the copy is made here.
    int16_t Open(const QelZFileSpecify4html* spec, uint8_t readOnly,
                 QelZCharSet cs = kQelZCharSetUTF8);
    int16_t Open(const char* path, uint8_t readOnly, QelZCharSet cs = kQelZCharSetUTF8);
    // Ends an enumeration; a writable holder writes back (when changed); a holder releases the
    // lock; detaches. The write-back's status (0 or kWriteFailed).
    int16_t Close();
    // As Close, but a holder first drops its unwritten changes (other handles keep seeing them
    // until the file is re-read).
    void Abort();

    // Takes the file's lock and re-reads the file: 0 (also when already held), kNotOpen,
    // kNotLocked.
    int16_t LockPref();
    // Writable: kNotOpen, kNotLocked when not holding; else writes back and releases (0 or
    // kWriteFailed, the lock released either way). Read-only: releases when holding; 0.
    int16_t UnlockPref();
    // Read-only: 0; kNotOpen; kNotLocked when not holding; else writes back when changed (0 or
    // kWriteFailed); the lock stays held.
    int16_t Flush();
    // kNotOpen; else re-reads the file: 0, or kReloadRefused when another handle holds it.
    // Unwritten changes are discarded.
    int16_t ReloadInfo();
    uint8_t IsOpen();
    uint8_t IsLock();

    // --- Reading ----------------------------------------------------------------------------------
    int32_t GetSectionCount();
    // The name of the section at index in ascending order (upper case); null when out of range
    // or closed.
    const char* SectionName(int32_t index);
    // -1 when closed, 0 when the section is missing.
    int32_t GetKeyCount(const char* section);
    // Up to capacity keys in order: the number of entries when all fit, -1 when not all fit, 0
    // when closed or missing.
    int32_t GetKey(const char* section, const char** keys, int32_t capacity);
    // A new array of the keys (the caller deletes it with delete[]); null and count 0 when
    // closed, missing or empty.
    const char** GetKey(const char* section, int32_t& count);
    // The value; the default (empty for null) when missing or closed.
    QelZString GetProfileString(const char* section, const char* key, const char* def);
    // The value read as a number (decimal, else hexadecimal, else 0); the default when missing
    // or closed.
    int32_t GetProfileInt(const char* section, const char* key, int32_t def);
    // The value (empty when missing) as four integers; the default when they are not there or
    // the handle is closed.
    _QELZRECT GetProfileRect(const char* section, const char* key, const _QELZRECT& def);
    _QELZPOINT GetProfilePoint(const char* section, const char* key, const _QELZPOINT& def);

    // --- Changing (holder only) --------------------------------------------------------------------
    // kReadOnly; kNotLocked when not holding (or closed); kNotStorable for text the file cannot
    // hold (see QelZPrefData::WriteProfileString); else 0. A null section empties the file, a
    // null key removes the section, a null or empty value removes the entry.
    int16_t WriteProfileString(const char* section, const char* key, const char* value);
    int16_t WriteProfileInt(const char* section, const char* key, int32_t value);

    // --- Enumeration of section names in descending order ---------------------------------------------
    // 0 when closed, already enumerating or the lock cannot be taken; else holds the lock and
    // returns 1.
    uint8_t BeginEnumSection();
    // The next name; after the first section the next call ends the enumeration: a writable
    // handle writes back, the lock is released and null returned. Null when not holding.
    const char* EnumSection();
    // Ends an enumeration early; a holder writes back (writable) and releases the lock.
    void EndEnumSection();

    // The same operations without the handle's own lock, for the handle itself.
    int16_t _Lock();
    int16_t _Unlock();
    int16_t _Flush();
    uint8_t _IsLock() const { return m_pData && m_bHolding; }
    void lockSem() { m_Sem.Lock(); }
    void unlockSem() { m_Sem.Unlock(); }

private:
    int16_t _Close();
    // Writes back (writable) and releases the lock; the write-back's status.
    int16_t ReleaseHolding();

    QelZSemaphore m_Sem;
    uint8_t m_bHolding;
    QelZPrefData* m_pData;
    int32_t m_nEnumCursor;
    uint8_t m_bEnumerating;
    uint8_t m_bReadOnly;
};
