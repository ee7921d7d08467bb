#include "qely/CFile.h"

#include "host/HostFileDescriptor.h"
#include "host/HostWriteFault.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "host/HostFileDescriptor.h"
#include "host/HostFileStatus.h"
#include "host/HostFork.h"
#include "qelz/io/QelZFileSpecify.h"
#include "qely/LException.h"

namespace {

void ThrowIf(int16_t status) {
    if (status != 0) throw LException(status);
}

// Copies the data of from into the new file to, which must not exist; false on any failure
// (a partial target is removed).
bool CopyToNewFile(const std::string& from, const std::string& to) {
    const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    struct stat st;
    if (fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(in);
        return false;
    }
    const int out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777);
    if (out < 0) {
        close(in);
        return false;
    }
    bool ok = HostCopyFileData(in, out) == 0;
    // The source is removed after this: the copy must be on the disk first.
    if (ok) ok = HostSysSync(out) == 0;
    if (close(out) != 0) ok = false;
    close(in);
    if (!ok) unlink(to.c_str());
    return ok;
}

}  // namespace

CFile::CFile() noexcept : m_nRefNum(-1), m_bOpen(0) {}

CFile::CFile(const char* path, unsigned flags) : CFile() { Open(path, flags); }

CFile::~CFile() { Close(); }

int32_t CFile::GetPosition() const {
    if (!m_bOpen) return -1;
    int32_t pos = -1;
    if (HostForkGetPosition(m_nRefNum, &pos) != 0) return -1;
    return pos;
}

bool CFile::Open(const char* path, unsigned flags, CFileException* /*error*/) {
    if (m_bOpen || !path || !*path) return false;
    const QelZFileSpecify spec(path);
    const tOSXFileSpec& ref = spec.GetMacFileSpec();
    if (ref.IsEmpty() || ref.IsDirectory()) return false;
    if ((flags & modeCreate) || !ref.IsExistFileOrDirectory()) {
        ref.DeleteFile();  // a failure shows in the creation below
        if (ref.CreateFile() != 0) return false;
    }
    static const int8_t kPermission[4] = {1, 2, 3, 0};
    int16_t refNum = -1;
    if (ref.OpenFork(kPermission[flags & 3], refNum) != 0) return false;
    m_nRefNum = refNum;
    m_bOpen = 1;
    return true;
}

int32_t CFile::Seek(int32_t offset, unsigned mode) {
    if (!m_bOpen) throw LException(kHostFileErrNotOpen);
    if (mode > kFromCurrent) throw LException(kHostFileErrParam);
    ThrowIf(HostForkSetPosition(m_nRefNum, int16_t(mode), offset));
    int32_t pos = 0;
    ThrowIf(HostForkGetPosition(m_nRefNum, &pos));
    return pos;
}

void CFile::SetLength(uint32_t length) {
    if (!m_bOpen) throw LException(kHostFileErrNotOpen);
    if (length > uint32_t(INT32_MAX)) throw LException(kHostFileErrBounds);
    ThrowIf(HostForkSetEOF(m_nRefNum, int32_t(length)));
}

uint32_t CFile::GetLength() const {
    if (!m_bOpen) throw LException(kHostFileErrNotOpen);
    int32_t length = 0;
    ThrowIf(HostForkGetEOF(m_nRefNum, &length));
    return uint32_t(length);
}

uint32_t CFile::Read(void* buffer, uint32_t count) {
    if (!m_bOpen || !buffer) return 0;
    int32_t n = count > uint32_t(INT32_MAX) ? INT32_MAX : int32_t(count);
    HostForkRead(m_nRefNum, &n, buffer);
    return n > 0 ? uint32_t(n) : 0;
}

void CFile::Write(const void* buffer, uint32_t count) {
    if (!m_bOpen) throw LException(kHostFileErrNotOpen);
    if (count > uint32_t(INT32_MAX)) throw LException(kHostFileErrBounds);
    int32_t n = int32_t(count);
    ThrowIf(HostForkWrite(m_nRefNum, &n, buffer));
    if (uint32_t(n) != count) throw LException(kHostFileErrIO);
}

void CFile::Close() noexcept {
    if (!m_bOpen) return;
    HostForkClose(m_nRefNum);
    m_nRefNum = -1;
    m_bOpen = 0;
}

void CFile::Rename(const char* oldPath, const char* newPath) {
    if (!oldPath || !*oldPath || !newPath || !*newPath) return;
    const tOSXFileSpec from(oldPath);
    if (from.IsEmpty() || from.IsDirectory()) return;
    std::string to = newPath;
    if (to[0] != '/') to = from.GetParentPathUTF8String() + "/" + to;
    const QelZFileSpecify target(to.c_str());
    const tOSXFileSpec& ref = target.GetMacFileSpec();
    if (ref.IsEmpty() || ref.IsDirectory() || ref.IsExistFileOrDirectory()) return;
    const std::string src = from.GetFullPathUTF8String();
    const std::string dst = ref.GetFullPathUTF8String();
    if (HostSysRenameNoReplace(src.c_str(), dst.c_str()) == 0) return;
    if (errno == EXDEV) {
        if (CopyToNewFile(src, dst)) unlink(src.c_str());
    } else if (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP) {
        // The file system does not know the flag: linking fails when the name exists.
        if (HostSysLink(src.c_str(), dst.c_str()) == 0) unlink(src.c_str());
    }
}
