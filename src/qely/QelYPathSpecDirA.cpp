#include "qely/QelYPathSpecDirA.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "qelz/io/QelZStorageFile.h"

#include "qely/QelYPathSpecA.h"
#include "qely/QelYPathSpecDirR.h"
#include "qely/QelYPathSpecFolder.h"
#include "qely/QelYPathSpecR.h"

QelYPathSpecDirA::QelYPathSpecDirA(const QelYPathSpecDirA& other)
    : QelYPathSpecString(other), m_strAccess(), m_strFullPath(), m_Spec(other.m_Spec) {}

QelYPathSpecDirA& QelYPathSpecDirA::operator=(const QelYPathSpecDirA& other) {
    if (this != &other) {
        ClearCaches();
        QelYPathSpecString::operator=(other);
        m_Spec = other.m_Spec;
    }
    return *this;
}

void QelYPathSpecDirA::ClearCaches() const {
    m_strAccess.Empty();
    m_strFullPath.Empty();
}

bool QelYPathSpecDirA::SetResolved(const char* text) {
    ClearCaches();
    if (text == nullptr) {
        Reset();
        return false;
    }
    tOSXFileSpec found;
    if (found.InitializeWithUTF8String(text)) {
        Set(found);
        return true;
    }
    // text may lie in the own buffer: converting into it keeps the source readable.
    SetStringWithSlush(text);
    ClearCaches();
    return false;
}

int16_t QelYPathSpecDirA::Set(const char* text) {
    SetResolved(text);
    return 0;
}

int16_t QelYPathSpecDirA::Set(const tOSXFileSpec& ref) {
    ClearCaches();
    m_Spec = ref;
    MakeUpSlushPathString(&m_String, ref.GetFullPathUTF8String().c_str());
    return 0;
}

void QelYPathSpecDirA::Reset() {
    m_String.Empty();
    ClearCaches();
}

int16_t QelYPathSpecDirA::Read(const char* record) {
    Reset();
    if (record == nullptr || *record == '\0') return -1;
    const int32_t n = static_cast<int32_t>(std::strlen(record));
    char tag = 0;
    int32_t length = 0;
    const int16_t status = ParseSerializeRecord(record, n, &tag, &length);
    if (status == kRecordBadTag) return -1;
    if (status != 0 || tag != '0') return 0;
    return Set(QelZString(record + 4, length));
}

int16_t QelYPathSpecDirA::Write(QelZString* out) const {
    if (out) *out = CreateSerializeString('0', m_String);
    return 0;
}

bool QelYPathSpecDirA::IsValid() const { return !m_String.IsEmpty() || !m_Spec.IsEmpty(); }

QelZString QelYPathSpecDirA::GetDisplayString(int32_t width) const {
    if (width < 0) return m_String;
    if (width < 3) return QelZString();
    const char* text = m_String;
    if (CountCharacters(text) <= width) return m_String;
    return QelZString("...") + LastCharacters(text, width - 3);
}

bool QelYPathSpecDirA::operator==(const QelYPathSpecDirA& other) const {
    const bool valid = IsValid(), otherValid = other.IsValid();
    if (!valid && !otherValid) return true;
    if (!m_String.IsEmpty()) return m_String == other.m_String;
    if (m_Spec.IsEmpty()) return false;
    return !other.m_Spec.IsEmpty() && m_Spec == other.m_Spec;
}

bool QelYPathSpecDirA::operator==(const QelYPathSpecString& other) const {
    if (IsValid() || other.IsValid()) return QelYPathSpecString::operator==(other);
    return true;
}

const tOSXFileSpec& QelYPathSpecDirA::GetOSXFSObject() const {
    ClearCaches();
    m_Spec.InitializeWithUTF8String(m_String);
    return m_Spec;
}

bool QelYPathSpecDirA::Validate() {
    const QelZString text(m_String);
    return SetResolved(text);
}

QelZString QelYPathSpecDirA::GetFileAccessObject() const {
    if (m_strAccess.IsEmpty()) MakeUpBackSlushPathString(&m_strAccess, m_String);
    return m_strAccess;
}

QelZString QelYPathSpecDirA::GetFileAccessObjectSlash() const {
    if (m_strFullPath.IsEmpty()) m_strFullPath = m_Spec.GetFullPathUTF8String().c_str();
    return m_strFullPath;
}

QelYPathSpecDirA QelYPathSpecDirA::operator+(const QelYPathSpecDirR& rel) const {
    QelYPathSpecDirA r;
    r.Set(m_String + rel.GetString());
    return r;
}

QelYPathSpecA QelYPathSpecDirA::operator+(const QelYPathSpecFile& file) const {
    return QelYPathSpecA(*this, file);
}

QelYPathSpecA QelYPathSpecDirA::operator+(const QelYPathSpecR& rel) const {
    return QelYPathSpecA(*this, rel);
}

QelYPathSpecDirA::operator QelYPathSpecFolder() const {
    // The last component of the slash text, taken as it is (a "\" inside a name on disk stays
    // part of the name).
    QelYPathSpecFolder folder;
    const char* text = m_String;
    int32_t end = static_cast<int32_t>(std::strlen(text));
    if (end > 0 && text[end - 1] == '/') --end;
    int32_t start = end;
    while (start > 0 && text[start - 1] != '/') --start;
    folder.SetBaseName(QelZString(text + start, end - start));
    return folder;
}

int16_t QelYPathSpecDirA::CreateDirectoryRecursive() {
    const QelZString text(m_String);
    const char* p = text;
    // Only an absolute path says where the folder is; a relative text would otherwise be read
    // from the root.
    if (*p != '/') return 0;
    std::string running;
    running.reserve(std::strlen(p));
    while (*p != '\0') {
        while (*p == '/') ++p;
        if (*p == '\0') break;
        const char* end = std::strchr(p, '/');
        const size_t n = end ? static_cast<size_t>(end - p) : std::strlen(p);
        running += '/';
        running.append(p, n);
        p += n;
        struct stat st;
        if (stat(running.c_str(), &st) != 0) {
            if (errno != ENOENT) return 0;
            if (mkdir(running.c_str(), 0777) != 0 && errno != EEXIST) return 0;
            if (stat(running.c_str(), &st) != 0) return 0;
        }
        // stat follows symbolic links: a link to a folder is entered, anything else fails.
        if (!S_ISDIR(st.st_mode)) return 0;
    }
    SetResolved(text);
    return 1;
}

int16_t QelYPathSpecDirA::IsWritable() const {
    QelYPathSpecA first(*this, QelYPathSpecFile("$$$QEL_WrChk00.$$$"));
    QelYPathSpecA second(first);
    second.SetBaseName("$$$QEL_WrChk01");
    const tOSXFileSpec& a = first.GetOSXFSObject();
    const tOSXFileSpec& b = second.GetOSXFSObject();
    // What an interrupted check left behind.
    a.DeleteFile();
    b.DeleteFile();
    const bool blocked = a.IsExistFileOrDirectory();  // could not be removed: not ours

    std::unique_ptr<QelZStorageFile> stream(first.CreateStorageFile());
    if (!stream) return kWrChkNoStream;
    if (stream->Create(QelZFile::PERM_READ_WRITE) != 0) {
        // Made but not opened: remove what this check made.
        stream.reset();
        if (!blocked && a.IsExistFileOrDirectory()) a.DeleteFile();
        return kWrChkCreate;
    }

    // From here on the probe is ours: every failure removes it under either name.
    auto fail = [&](int16_t code) {
        stream.reset();
        if (a.IsExistFileOrDirectory()) a.DeleteFile();
        if (b.IsExistFileOrDirectory()) b.DeleteFile();
        return code;
    };
    static const char kBytes[10] = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J'};
    int32_t count = static_cast<int32_t>(sizeof kBytes);
    if (stream->Write(kBytes, count) != 0 || count != static_cast<int32_t>(sizeof kBytes))
        return fail(kWrChkWrite);
    if (stream->Close() != 0) return fail(kWrChkWrite);
    stream.reset();

    if (!a.IsExistFileOrDirectory()) return fail(kWrChkMissing);
    uint64_t length = 0;
    if (a.GetLogicalFileLength(length) != 0 || length != sizeof kBytes) return fail(kWrChkLength);
    if (first.Rename(second) != 0) return fail(kWrChkRename);
    if (!b.IsExistFileOrDirectory()) return fail(kWrChkMissingNew);
    if (a.IsExistFileOrDirectory()) return fail(kWrChkOldRemains);
    if (b.DeleteFile() != 0) return fail(kWrChkDelete);
    return kWritable;
}

int16_t QelYPathSpecDirA::RemoveDirectory() {
    IsEmptyDirA();
    return 0;
}
