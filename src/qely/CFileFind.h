// CFileFind: a search of one folder for the items whose names match a wildcard pattern, with
// the Windows toolkit's names. The path is a UTF-8 POSIX path, relative to the current folder:
// the folder part up to its last "/" (the current folder when there is none) and the pattern
// after it. Names and pattern are compared with ASCII letters in lower case; "?" matches any one
// byte, "*" any run of bytes (none included), and "*.*" every name. Items are visited in the
// file-name order of the folder (letter case ignored), "." and ".." never.
//
// After FindFile the first match is not current yet: each FindNextFile makes the next match
// current and tells whether a further one exists.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qely/CObject.h"
#include "qely/CString.h"

class CFileFind : public CObject {
public:
    CFileFind() = default;
    ~CFileFind() override = default;

    // Starts a search; true when a match exists. A folder that is missing or cannot be read
    // gives false.
    bool FindFile(const char* path, uint32_t flags = 0);
    // Makes the next match current; true when a further match exists after it.
    bool FindNextFile();
    // The current match's full path, name and title (the name up to its last ".", the whole
    // name when it has none).
    virtual CString GetFilePath() const { return m_strPath; }
    virtual CString GetFileName() const { return m_strName; }
    virtual CString GetFileTitle() const { return m_strTitle; }
    virtual bool IsDirectory() const { return m_bCurrentIsFolder != 0; }
    virtual bool IsDots() const { return false; }
    // Whether name matches the pattern (the name's letter case is kept).
    bool IsMatch(const char* name) const;
    // Ends the search.
    void Close();

    // The matcher: pattern and name as given (no case folding).
    static bool MatchPattern(const char* pattern, const char* name);

private:
    struct Item {
        std::string name;
        bool folder;
    };
    // Advances to the next matching item; false at the end.
    bool SearchSpec();

    int32_t m_bFound = 0;
    int32_t m_nIndex = 0;  // 1-based index of the last item examined
    std::vector<Item> m_Items;
    std::string m_strFolder;  // the folder's full path, ending with "/"
    uint8_t m_bExaminedIsFolder = 0;
    uint8_t m_bCurrentIsFolder = 0;
    CString m_strPattern;
    CString m_strPath;
    CString m_strName;
    CString m_strTitle;
};
