#include "host/HostFileStatus.h"

#include <cerrno>

int16_t HostFileStatusFromErrno(int err) noexcept {
    switch (err) {
        case 0: return kHostFileNoErr;
        case ENOENT:
        case ENOTDIR:
        case ELOOP: return kHostFileErrNotFound;
        case EEXIST: return kHostFileErrDuplicate;
        case ENOSPC:
        case EDQUOT:
        case EFBIG: return kHostFileErrDiskFull;
        case ENAMETOOLONG:
        case EILSEQ: return kHostFileErrBadName;
        case EMFILE:
        case ENFILE: return kHostFileErrTooManyOpen;
        case EROFS: return kHostFileErrVolumeLocked;
        case EACCES:
        case EPERM: return kHostFileErrAccessDenied;
        case EBUSY:
        case ETXTBSY:
        case ENOTEMPTY: return kHostFileErrBusy;
        case EBADF: return kHostFileErrBadRefNum;
        case EINVAL: return kHostFileErrParam;
        case EISDIR: return kHostFileErrNotAFile;
        case ENOMEM: return kHostFileErrNoMemory;
        case ENODEV:
        case ENXIO: return kHostFileErrNoSuchVolume;
        case EOVERFLOW: return kHostFileErrBounds;
        default: return kHostFileErrIO;
    }
}
