// QelZPrefData: the in-memory copy of one preference file, shared by every handle (QelZPrefIO)
// open on that file through a process-wide registry. It is loaded when the first handle opens
// the file and deleted when the last one closes.
//
// The file: 8-bit text of bracketed sections and key=value lines, sections and entries kept in
// ascending case-insensitive order. Values may be quoted and hold escapes (\a \b \c \n \r \t \"
// \\); a line ending in a backslash continues on the next one. A file that holds a control
// character other than tab, CR and LF is not a preference text: it loads as empty and is
// replaced at the next write-back.
//
// Only the handle that holds the file's lock changes entries and writes the file back. The file
// is written to a new file in the same folder that is renamed over the old one; a failed
// write-back is reported and the block stays marked changed.
//
// A path identifies its block exactly: the registry key is the file's full path with symbolic
// links resolved, compared byte for byte.
//
// Threads: the registry lock is taken before a block's lock; a block's entries are read under a
// shared lock and changed under an exclusive one, so readers on other threads never see an entry
// half changed. Pointers handed out (section names, keys) stay valid until the block is reloaded
// or changed at that place.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

#include "qelz/io/QelZFile4html.h"
#include "qelz/io/QelZFileSpecify.h"
#include "qelz/io/QelZPrefSection.h"
#include "qelz/runtime/QelZCharSet.h"
#include "qelz/runtime/QelZList.h"
#include "qelz/runtime/QelZSemaphore.h"
#include "qelz/runtime/QelZString.h"

class QelZPrefData : public QelZListElement {
public:
    // Statuses shared with QelZPrefIO.
    static constexpr int16_t kNotLocked = 3;     // the file is held elsewhere or cannot be opened
    static constexpr int16_t kWriteFailed = 4;   // the file could not be written back
    static constexpr int16_t kReloadRefused = 5; // another handle holds the file
    static constexpr int16_t kNotStorable = 7;   // a name, key or value the file cannot hold

    // --- Registry ----------------------------------------------------------------------------
    // The block of the file (made, registered and loaded when there is none); its count of
    // handles goes up by one. cs is used when the block is made. Null without memory.
    static QelZPrefData* GetDataBlock(const QelZFileSpecify4html& spec, QelZCharSet cs);
    // One handle less; the last one removes the block from the registry and deletes it.
    static void Detach(QelZPrefData* block);
    // The number of blocks registered now.
    static int32_t GetInstanceCount();

    ~QelZPrefData() override;

    const QelZString& GetPath() const noexcept { return m_strPath; }
    QelZCharSet GetCharSet() const noexcept { return m_CharSet; }
    uint8_t IsChanged() const noexcept { return m_bChanged.load(); }
    void ClearChanged() noexcept { m_bChanged = 0; }
    uint8_t IsHeld() const noexcept;
    int32_t GetRefCount() const noexcept;

    // --- Reading entries -------------------------------------------------------------------------
    int32_t GetSectionCount() const;
    // Name of the section at index (ascending order), or null.
    const char* SectionName(int32_t index) const;
    // Entries of the section; 0 when it is missing.
    int32_t GetKeyCount(const char* section) const;
    // Up to capacity keys in order: the number of entries when all fit, -1 when not, 0 when the
    // section is missing.
    int32_t GetKey(const char* section, const char** keys, int32_t capacity) const;
    // A new array (delete[]) of the keys; null and count 0 when missing or empty.
    const char** GetKey(const char* section, int32_t& count) const;
    // The value, or the default (empty for null).
    QelZString GetProfileString(const char* section, const char* key, const char* def) const;
    // The value read as a number (QelZPrefItem::ParseNumber), or the default when missing.
    int32_t GetProfileInt(const char* section, const char* key, int32_t def) const;
    // True with the value when the entry exists.
    bool FindValue(const char* section, const char* key, QelZString* value) const;

    // --- Changing entries (by the holder) --------------------------------------------------------
    // section null: every section goes; key null: the section goes; value null or empty: the
    // entry goes; else the entry is added or takes the value. The block is marked changed when
    // something changed. 0, or kNotStorable (nothing changed) for a section name or key with a
    // control character, a key that is empty once its blanks are trimmed, holds "=" or begins
    // with ";" or "[", or a value with a control character other than those written as escapes
    // (7, 8, 9, 10, 13, 17).
    int16_t WriteProfileString(const char* section, const char* key, const char* value);
    int16_t WriteProfileInt(const char* section, const char* key, int32_t value);

    // --- The file ----------------------------------------------------------------------------------
    // With the file held: the holder re-reads it (0), anyone else gets kReloadRefused. Not held:
    // the file is read when it can be opened; 0.
    int16_t ReloadInfo(uint8_t holding);
    // Writes the block back when it is changed: 0 (changed flag cleared), or kWriteFailed
    // (flag kept, old file untouched).
    int16_t WriteToFile();
    // kNotLocked when the file is held or cannot be opened (for reading, or for reading and
    // writing); else holds it open, re-reads it and returns 0.
    int16_t LockData(uint8_t readOnly);
    // Closes the held file and clears the held flag.
    void Unlock();
    // Frees the file text, deletes every section and clears the changed flag.
    void RemoveAll();

    // --- Text helpers --------------------------------------------------------------------------------
    // The text test over the first length bytes of the file text (true for length <= 0).
    bool isCharData(int32_t length) const noexcept;
    // Skips blanks, tabs, CR and LF; null at the end of the text.
    static char* skipToLineTop(char* text) noexcept;
    // Terminates the text at its first CR or LF and returns that position; at the end of the
    // text clears *more and returns the terminator's position.
    static char* cutTheLine(char* text, uint8_t* more) noexcept;
    // The text of the whole block as it is written back.
    std::string MakeFileText() const;
    // A value in its written form (quoted and escaped when needed, always quoted with
    // forceQuote).
    static void InternalStrToFile(const char* value, QelZCharSet cs, std::string& out,
                                  bool forceQuote = false);
    // Replaces the content by the text of a preference file held in memory (as if read from the
    // file; the text is copied).
    void LoadText(const char* data, int32_t length);

    // A block outside the registry, on path (for parsing text held in memory).
    QelZPrefData(const QelZString& path, QelZCharSet cs);

private:

    static QelZList& Instances();
    static QelZSemaphore& ArrayLock();

    // Under the exclusive lock: reads the open file into the block.
    void readFromFile(QelZFile& file);
    // Under the exclusive lock: takes the text (length bytes and a terminator) as the file text.
    void readFromText(std::unique_ptr<char[]> text, int32_t length);
    // Parses the file text.
    void readFromDataBlock();
    // Decodes the value that starts at p in place; returns where the lines it used end (CR, LF
    // or the terminator) before it terminates the value.
    char* fileStrToInternal(char* p, char** valueEnd);
    void RemoveAllLocked();

    int32_t searchSection(const char* name) const;
    // Finds or creates the section; remembers it.
    QelZPrefSection* resumeSection(const char* name);
    // Index of the entry of key in section, or -1.
    int32_t SearchEntry(const QelZPrefSection* section, const char* key) const;

    QelZString m_strPath;
    QelZFileSpecify4html m_Spec;
    std::unique_ptr<char[]> m_pFileText;
    int32_t m_nFileLength;
    std::atomic<uint8_t> m_bChanged;
    uint8_t m_bHeld;
    QelZFile::EOpenPerm m_eHeldPerm;
    QelZFile4html m_File;
    mutable QelZSemaphore m_semBlock;
    int32_t m_nRefCount;
    int32_t m_nRememberIndex;
    QelZCharSet m_CharSet;
    std::vector<std::unique_ptr<QelZPrefSection> > m_Sections;
    mutable std::shared_mutex m_rwData;
};
