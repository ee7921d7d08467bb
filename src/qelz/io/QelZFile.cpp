#include "qelz/io/QelZFile.h"

#include <cstring>
#include <string>

#include "host/HostFileStatus.h"
#include "host/HostFork.h"
#include "host/HostTextIdentity.h"
#include "qelz/runtime/QelZCacheManKey.h"

const char* const QELZ_QEL_EXT[11] = {"xua", "zok", "zot", "zob", "zoi", "xuc",
                                      "xul", "xuh", "zoh", "zom", "xug"};

namespace {
constexpr uint32_t kUnknown = 0xFFFFFFFFu;
}  // namespace

QelZFile::QelZFile(const QelZFileSpecify& spec)
    : m_nRefNum(-1), m_Specify(spec), m_nOpenPermission(PERM_NONE), m_bReopening(false) {}

QelZFile::QelZFile(const QelZFileSpecify* spec)
    : m_nRefNum(-1),
      m_Specify(spec != nullptr ? *spec : QelZFileSpecify()),
      m_nOpenPermission(PERM_NONE),
      m_bReopening(false) {}

QelZFile::~QelZFile() {
    if (IsOpen()) HostForkClose(m_nRefNum);
}

int16_t QelZFile::ConvertPlatformStatus(int16_t status) {
    switch (status) {
        case kHostFileNoErr: return 0;
        case kHostFileErrDuplicate: return kQelZFileErrExists;
        case kHostFileErrNotFound: return kQelZFileErrNotFound;
        case kHostFileErrBadName: return kQelZFileErrBadName;
        case kHostFileErrNoSuchVolume: return kQelZFileErrNoVolume;
        case kHostFileErrOpenForWriting: return kQelZFileErrOpenForWriting;
        case kHostFileErrTooManyOpen: return kQelZFileErrTooManyOpen;
        case kHostFileErrNotOpen: return kQelZFileErrPlatformNotOpen;
        case kHostFileErrEndOfFile: return kQelZFileErrEndOfFile;
        case kHostFileErrDiskFull: return kQelZFileErrDiskFull;
        case kHostFileErrLocked:
        case kHostFileErrAccessDenied: return kQelZFileErrLocked;
        case kHostFileErrVolumeLocked: return kQelZFileErrWriteProtected;
        default: return kQelZFileErrGeneral;
    }
}

QelZFileSpecify QelZFile::GetFileSpecify() const { return m_Specify; }

QelZFile::EOpenPerm QelZFile::GetOpenPermission() const { return m_nOpenPermission; }

bool QelZFile::IsOpen() const { return m_nOpenPermission != PERM_NONE; }

bool QelZFile::IsExist() const { return m_Specify.GetMacFileSpec().IsExistFileOrDirectory(); }

int16_t QelZFile::Create(EOpenPerm perm) {
    if (IsExist()) return kQelZFileErrExists;
    if (int16_t status = m_Specify.GetMacFileSpec().CreateFile())
        return ConvertPlatformStatus(status);
    return Open(perm);
}

int16_t QelZFile::Delete() {
    if (IsOpen()) return kQelZFileErrAlreadyOpen;
    return ConvertPlatformStatus(m_Specify.GetMacFileSpec().DeleteFile());
}

int16_t QelZFile::Open(EOpenPerm perm) {
    if (IsOpen()) return kQelZFileErrAlreadyOpen;
    if (perm == PERM_NONE) return 0;
    const tOSXFileSpec& spec = m_Specify.GetMacFileSpec();
    const bool recreate = perm == PERM_WRITE_NEW && !m_bReopening;
    if (recreate) {
        spec.DeleteFile();
        spec.CreateFile();
    }
    int8_t platformPermission = 0;  // read and write when allowed, else read
    switch (perm) {
        case PERM_READ: platformPermission = 1; break;
        case PERM_READ_WRITE: platformPermission = 3; break;
        case PERM_WRITE_NEW: platformPermission = 2; break;
        default: break;
    }
    int16_t refNum = -1;
    if (int16_t status = spec.OpenFork(platformPermission, refNum))
        return ConvertPlatformStatus(status);
    if (recreate) {
        // When the old file could not be deleted it is emptied here, so nothing of it survives
        // behind a shorter new content.
        if (int16_t status = HostForkSetEOF(refNum, 0)) {
            HostForkClose(refNum);
            return ConvertPlatformStatus(status);
        }
    }
    m_nRefNum = refNum;
    m_nOpenPermission = perm;
    return 0;
}

int16_t QelZFile::CreateOpen(EOpenPerm perm) {
    if (Create(perm) == 0) return 0;
    return Open(perm);
}

int16_t QelZFile::Close() {
    if (!IsOpen()) return kQelZFileErrNotOpen;
    const int16_t status = HostForkClose(m_nRefNum);
    m_nRefNum = -1;
    m_nOpenPermission = PERM_NONE;
    return ConvertPlatformStatus(status);
}

int16_t QelZFile::Flush() {
    if (!IsOpen()) return kQelZFileErrNotOpen;
    return ConvertPlatformStatus(HostForkFlush(m_nRefNum));
}

int16_t QelZFile::Write(const void* data, int32_t count, int32_t* done) {
    if (done != nullptr) *done = 0;
    if (!IsOpen()) return kQelZFileErrNotOpen;
    int32_t n = count;
    const int16_t status = HostForkWrite(m_nRefNum, &n, data);
    if (done != nullptr) *done = n;
    return ConvertPlatformStatus(status);
}

int16_t QelZFile::Read(void* data, int32_t count, int32_t* done) {
    if (done != nullptr) *done = 0;
    if (!IsOpen()) return kQelZFileErrNotOpen;
    int32_t n = count;
    const int16_t status = HostForkRead(m_nRefNum, &n, data);
    if (done != nullptr) *done = n;
    return ConvertPlatformStatus(status);
}

int16_t QelZFile::SetPosition(int32_t offset, ESeekFrom from) {
    if (!IsOpen()) return kQelZFileErrNotOpen;
    int16_t mode = kHostForkAtMark;
    switch (from) {
        case FILE_FROM_BEGIN: mode = kHostForkFromStart; break;
        case FILE_FROM_END: mode = kHostForkFromEOF; break;
        case FILE_FROM_CURRENT: mode = kHostForkFromMark; break;
        default: break;
    }
    return ConvertPlatformStatus(HostForkSetPosition(m_nRefNum, mode, offset));
}

int16_t QelZFile::GetPosition(uint32_t* position) {
    if (position != nullptr) *position = kUnknown;
    if (!IsOpen()) return kQelZFileErrNotOpen;
    int32_t value = 0;
    const int16_t status = HostForkGetPosition(m_nRefNum, &value);
    if (status == 0 && position != nullptr) *position = static_cast<uint32_t>(value);
    return ConvertPlatformStatus(status);
}

int16_t QelZFile::SetLength(uint32_t length) {
    if (!IsOpen()) return kQelZFileErrNotOpen;
    if (length > static_cast<uint32_t>(INT32_MAX)) return kQelZFileErrGeneral;
    return ConvertPlatformStatus(HostForkSetEOF(m_nRefNum, static_cast<int32_t>(length)));
}

int16_t QelZFile::GetLength(uint32_t* length) {
    if (length != nullptr) *length = kUnknown;
    if (!IsExist()) return kQelZFileErrNotFound;
    int32_t value = 0;
    if (IsOpen()) {
        if (int16_t status = HostForkGetEOF(m_nRefNum, &value))
            return ConvertPlatformStatus(status);
    } else {
        uint64_t size = 0;
        if (int16_t status = m_Specify.GetMacFileSpec().GetLogicalFileLength(size))
            return ConvertPlatformStatus(status);
        if (size > static_cast<uint64_t>(INT32_MAX)) return kQelZFileErrGeneral;
        value = static_cast<int32_t>(size);
    }
    if (length != nullptr) *length = static_cast<uint32_t>(value);
    return 0;
}

int16_t QelZFile::Rename(QelZFile* other) {
    if (other == nullptr) return kQelZFileErrGeneral;
    const QelZString name = other->GetFileSpecify().GetName();
    tOSXFileSpec spec = m_Specify.GetMacFileSpec();
    return ConvertPlatformStatus(spec.RenameFileUTF8String(name));
}

int16_t QelZFile::Refresh() {
    if (!IsOpen()) return kQelZFileErrNotOpen;
    const EOpenPerm perm = m_nOpenPermission;
    uint32_t position = 0;
    if (int16_t status = GetPosition(&position)) return status;
    if (int16_t status = Close()) return status;
    m_bReopening = true;
    const int16_t status = Open(perm);
    m_bReopening = false;
    if (status != 0) return status;
    return SetPosition(static_cast<int32_t>(position), FILE_FROM_BEGIN);
}

int16_t QelZFile::CreateCacheManKey(QelZCacheManKey* key) const {
    if (key == nullptr) return -1;
    const tOSXFileSpec& spec = m_Specify.GetMacFileSpec();
    const std::string path =
        spec.IsEmpty() ? std::string(static_cast<const char*>(m_Specify.GetFullPathName()))
                       : spec.GetFullPathUTF8String();
    for (const char c : path) {
        const int16_t extended = static_cast<signed char>(c);
        key->Append16(static_cast<uint16_t>(extended));
    }
    return 0;
}

uint8_t QelZFile::IsQELImageExt(const char* extension) {
    if (extension == nullptr) return 0;
    if (extension[0] == '.') ++extension;
    const int32_t length = static_cast<int32_t>(std::strlen(extension));
    for (const char* ext : QELZ_QEL_EXT) {
        if (HostIdenticalText(extension, ext, length, static_cast<int32_t>(std::strlen(ext))) == 0)
            return 1;
    }
    return 0;
}

const char* const* QelZFile::GetQELImageExt(int32_t& count) {
    count = 11;
    return QELZ_QEL_EXT;
}

