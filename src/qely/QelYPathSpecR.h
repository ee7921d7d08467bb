// QelYPathSpecR: a relative file path: a relative folder part and a file name. It never touches
// the file system; joined to an absolute folder it becomes an absolute file path.
#pragma once

#include <cstdint>

#include "qely/QelYPathSpecBase.h"
#include "qely/QelYPathSpecDirR.h"
#include "qely/QelYPathSpecFile.h"

class QelYPathSpecR : public QelYPathSpecBase {
public:
    QelYPathSpecR() = default;
    QelYPathSpecR(const QelYPathSpecDirR& folder, const QelYPathSpecFile& file)
        : m_DirR(folder), m_File(file) {}
    QelYPathSpecR(const QelYPathSpecR&) = default;
    QelYPathSpecR& operator=(const QelYPathSpecR& other) {
        m_DirR = other.m_DirR;
        m_File = other.m_File;
        return *this;
    }
    ~QelYPathSpecR() override = default;

    // Splits the slash form of text at its last "/": the file part from the text after it and,
    // when the file name was accepted, the folder part from the text up to it. Without a "/" only
    // the file part is set and the folder part is kept. Returns 0 or the file name's refusal.
    int16_t Set(const char* text);
    int16_t Read(const char* text) { return Set(text); }
    // out = folder text followed by the file name; returns 0.
    int16_t Write(QelZString* out) const;
    // The file part's base name is not empty.
    bool IsValid() const { return m_File.IsValid(); }
    // Width negative: folder text, "\", full file name. Otherwise f = the file part's display
    // text for width; f alone when fewer than 2 characters of width remain beside it, else
    // folder text, "\", f.
    QelZString GetDisplayString(int32_t width) const;

    // Folder texts and file names are the same bytes.
    bool operator==(const QelYPathSpecR& other) const {
        return m_DirR == other.m_DirR && m_File == other.m_File;
    }
    bool operator!=(const QelYPathSpecR& other) const { return !(*this == other); }

    operator QelYPathSpecFile() const { return m_File; }
    operator QelYPathSpecDirR() const { return m_DirR; }
    const QelYPathSpecDirR& GetDirR() const { return m_DirR; }
    const QelYPathSpecFile& GetFile() const { return m_File; }

private:
    QelYPathSpecDirR m_DirR;
    QelYPathSpecFile m_File;
};
