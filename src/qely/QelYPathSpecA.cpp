#include "qely/QelYPathSpecA.h"

#include <cstring>

#include "host/DateTimeRec.h"
#include "qelz/io/QelZStorageFile.h"
#include "qelz/io/QelZStorageTools.h"
#include "qelz/runtime/QelZObjContainer.h"
#include "qely/QelYPathSpecDirR.h"
#include "qely/QelYPathSpecR.h"

namespace {

// Orders two texts ignoring ASCII letter case (bytes above 0x7F, which in UTF-8 are never
// letters, compare as they are); texts equal that way are ordered by their bytes.
int32_t CompareFoldedThenExact(const char* a, const char* b) {
    auto fold = [](unsigned char c) {
        return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 'a' + 'A') : c;
    };
    for (size_t i = 0;; ++i) {
        const unsigned char ca = fold(static_cast<unsigned char>(a[i]));
        const unsigned char cb = fold(static_cast<unsigned char>(b[i]));
        if (ca != cb) return ca < cb ? -1 : 1;
        if (ca == 0) break;
    }
    const int c = std::strcmp(a, b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace

QelYPathSpecA::QelYPathSpecA(const QelYPathSpecA& other)
    : QelYPathSpecBase(other),
      m_nFileSize(other.m_nFileSize),
      m_DirA(other.m_DirA),
      m_File(other.m_File),
      m_Spec(other.m_Spec) {}

QelYPathSpecA::QelYPathSpecA(const QelYPathSpecDirA& folder, const QelYPathSpecFile& name)
    : m_DirA(folder), m_File(name) {
    SyncMacFileSpecObject();
}

QelYPathSpecA::QelYPathSpecA(const QelYPathSpecDirA& folder, const QelYPathSpecR& rel)
    : m_DirA(folder + rel.GetDirR()), m_File(rel.GetFile()) {
    SyncMacFileSpecObject();
}

QelYPathSpecA& QelYPathSpecA::operator=(const QelYPathSpecA& other) {
    if (this != &other) {
        m_DirA = other.m_DirA;
        m_File = other.m_File;
        m_Spec = other.m_Spec;
        m_nFileSize = other.m_nFileSize;
    }
    return *this;
}

int16_t QelYPathSpecA::Set(const char* path) {
    if (path == nullptr) {
        Reset();
        return 0;
    }
    tOSXFileSpec found;
    if (found.InitializeWithUTF8String(path)) return Set(found);
    Reset();
    const int32_t slash = FindLastDirectory(path);
    if (slash < 0) return -1;
    const int16_t status = m_File.SetFileName(path + slash + 1);
    if (status != 0) return status;
    return m_DirA.Set(QelZString(path, slash + 1));
}

int16_t QelYPathSpecA::Set(const tOSXFileSpec& ref) {
    m_Spec = ref;
    if (ref.IsEmpty()) return 1;
    tOSXFileSpec folder(ref);
    folder.ClearName();
    m_DirA.Set(folder);
    return m_File.SetFileName(ref.GetFileNameUTF8String().c_str());
}

void QelYPathSpecA::Reset() {
    m_DirA.Reset();
    m_File.Reset();
    m_Spec.Clear();
}

int16_t QelYPathSpecA::SetFileName(const char* name) {
    const int16_t status = m_File.SetFileName(name);
    SyncMacFileSpecObject();
    return status;
}

int16_t QelYPathSpecA::SetBaseName(const char* base) {
    const int16_t status = m_File.SetBaseName(base);
    SyncMacFileSpecObject();
    return status;
}

int16_t QelYPathSpecA::SetKind(const QelYPathSpecFileKind& kind) {
    const int16_t status = m_File.SetKind(kind);
    SyncMacFileSpecObject();
    return status;
}

QelZString QelYPathSpecA::GetBaseName(uint8_t withFolder) const {
    if (withFolder == 0 || !m_DirA.IsValid()) return m_File.GetBaseName();
    return m_DirA.GetFileAccessObject() + "\\" + m_File.GetBaseName();
}

bool QelYPathSpecA::IsValid() const { return m_File.IsValid() && m_DirA.IsValid(); }

bool QelYPathSpecA::operator==(const QelYPathSpecA& other) const {
    if (!IsValid() && !other.IsValid()) return true;
    return m_DirA == other.m_DirA && m_File == other.m_File;
}

int32_t QelYPathSpecA::CompareBaseName(const QelYPathSpecA& other) const {
    const QelZString a = GetBaseName(1);
    const QelZString b = other.GetBaseName(1);
    return CompareFoldedThenExact(a, b);
}

QelZString QelYPathSpecA::GetDisplayString(int32_t width) const {
    if (width < 0) return m_DirA.GetDisplayString(-1) + "\\" + m_File.GetFileName();
    QelZString f = m_File.GetDisplayString(width);
    const int32_t rest = width - CountCharacters(f);
    if (rest < 2) return f;
    return m_DirA.GetDisplayString(rest - 1) + "\\" + f;
}

int16_t QelYPathSpecA::Read(const char* text, uint8_t serialised) {
    if (serialised == 0) return Set(text);
    Reset();
    if (text == nullptr) return 0;
    int32_t remaining = static_cast<int32_t>(std::strlen(text));
    int16_t status = 0;
    while (status == 0 && remaining > 0) {
        char tag = 0;
        int32_t length = 0;
        const int16_t parsed = ParseSerializeRecord(text, remaining, &tag, &length);
        if (parsed == kRecordBadTag) return -1;
        if (parsed != 0) break;  // cut short: what was read stays
        status = tag == '0' ? Set(QelZString(text + 4, length)) : kReadStopRecord;
        text += length + 4;
        remaining -= length + 4;
    }
    return status;
}

int16_t QelYPathSpecA::Write(QelZString* out, uint8_t serialised) const {
    if (out == nullptr) return 0;
    const QelZString text = m_DirA.GetString() + m_File.GetFileName();
    *out = serialised ? CreateSerializeString('0', text) : text;
    return 0;
}

const tOSXFileSpec& QelYPathSpecA::GetOSXFSObject() const {
    if (!m_Spec.IsExistParent()) {
        // Only a folder can hold the file: a folder text that names a file gives nothing.
        tOSXFileSpec rebuilt;
        if (rebuilt.InitializeWithUTF8String(m_DirA.GetString()) && rebuilt.IsDirectory() &&
            rebuilt.SetFileNameUTF8String(GetFileName()))
            m_Spec = rebuilt;
    }
    return m_Spec;
}

QelZStorageFile* QelYPathSpecA::CreateStorageFile() const {
    QelZStorage* stream = QelZStorageTools::CreateStorageFile(&GetFileAccessObject());
    QelZStorageFile* file = dynamic_cast<QelZStorageFile*>(stream);
    if (file == nullptr) delete stream;
    return file;
}

int16_t QelYPathSpecA::CreateStorageFile(QelZObjContainer<QelZStorageFile>* holder) const {
    if (holder == nullptr) return -1;
    QelZStorageFile* file = CreateStorageFile();
    if (file == nullptr) return -1;
    *holder = file;
    return 0;
}

int16_t QelYPathSpecA::Rename(const QelYPathSpecA& to) const {
    if (!m_Spec.IsExistFileOrDirectory()) return 1;
    tOSXFileSpec spec(m_Spec);
    return spec.RenameFileUTF8String(to.GetFileName()) == 0 ? 0 : 1;
}

QelZDateTime QelYPathSpecA::GetUpdateDateTime() const {
    if (!IsValid() || !m_Spec.IsExistFileOrDirectory()) return QelZDateTime();
    const tOSXFileSpec& spec = GetOSXFSObject();
    if (!spec.IsExistFileOrDirectory()) return QelZDateTime();
    return GetModifyDateTime(spec);
}

QelZDateTime QelYPathSpecA::GetModifyDateTime(const tOSXFileSpec& ref) {
    QelZDateTime t;
    DateTimeRec modified;
    if (ref.GetCreateAndModifyDateTime(nullptr, &modified) != 0) return t;
    t.SetTime(modified.year, modified.month, modified.day, modified.hour, modified.minute,
              modified.second, QelZDateTime::ISDST_PLATFORM);
    return t;
}

void QelYPathSpecA::SyncMacFileSpecObject() {
    // Only an existing folder can hold the file (a folder text may name a file).
    const tOSXFileSpec& folder = m_DirA.GetOSXFSObject();
    if (!folder.IsDirectory()) return;
    tOSXFileSpec spec(folder);
    // A name refused by the reference (too long for the file system) leaves it empty.
    spec.SetFileNameUTF8String(GetFileName());
    m_Spec = spec;
}
