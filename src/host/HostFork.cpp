#include "host/HostFork.h"
#include "host/HostWriteFault.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "host/HostFileStatus.h"

namespace {

constexpr int64_t kMax32 = INT32_MAX;

int16_t LastError() { return HostFileStatusFromErrno(errno); }

int16_t CurrentPosition(int fd, int64_t* position) {
    const off_t pos = lseek(fd, 0, SEEK_CUR);
    if (pos < 0) return LastError();
    *position = pos;
    return 0;
}

int16_t EndOfFile(int fd, int64_t* length) {
    struct stat st;
    if (fstat(fd, &st) != 0) return LastError();
    *length = st.st_size;
    return 0;
}

}  // namespace

int16_t HostForkRead(int16_t refNum, int32_t* count, void* buffer) noexcept {
    if (count == nullptr) return kHostFileErrParam;
    const int32_t want = *count;
    *count = 0;
    if (want < 0 || (want > 0 && buffer == nullptr)) return kHostFileErrParam;
    int64_t pos = 0;
    if (int16_t st = CurrentPosition(refNum, &pos)) return st;
    if (pos > kMax32) return kHostFileErrBounds;
    // Never move the position beyond 2^31 - 1.
    const int64_t room = kMax32 - pos;
    const bool limited = want > room;
    const int64_t take = limited ? room : want;

    char* p = static_cast<char*>(buffer);
    int64_t done = 0;
    int16_t status = 0;
    while (done < take) {
        const ssize_t n = read(refNum, p + done, static_cast<size_t>(take - done));
        if (n < 0) {
            if (errno == EINTR) continue;
            status = LastError();
            break;
        }
        if (n == 0) {
            status = kHostFileErrEndOfFile;
            break;
        }
        done += n;
    }
    *count = static_cast<int32_t>(done);
    if (status == 0 && limited) status = kHostFileErrBounds;
    return status;
}

int16_t HostForkWrite(int16_t refNum, int32_t* count, const void* buffer) noexcept {
    if (count == nullptr) return kHostFileErrParam;
    const int32_t want = *count;
    *count = 0;
    if (want < 0 || (want > 0 && buffer == nullptr)) return kHostFileErrParam;
    int64_t pos = 0;
    if (int16_t st = CurrentPosition(refNum, &pos)) return st;
    if (pos + want > kMax32) return kHostFileErrBounds;

    const char* p = static_cast<const char*>(buffer);
    int64_t done = 0;
    int16_t status = 0;
    while (done < want) {
        const ssize_t n = HostSysWrite(refNum, p + done, static_cast<size_t>(want - done));
        if (n < 0) {
            if (errno == EINTR) continue;
            status = LastError();
            break;
        }
        if (n == 0) {
            status = kHostFileErrDiskFull;
            break;
        }
        done += n;
    }
    *count = static_cast<int32_t>(done);
    return status;
}

int16_t HostForkSetPosition(int16_t refNum, int16_t mode, int32_t offset) noexcept {
    int64_t base = 0;
    int64_t eof = 0;
    if (int16_t st = EndOfFile(refNum, &eof)) return st;
    switch (mode) {
        case kHostForkFromStart: base = 0; break;
        case kHostForkFromEOF: base = eof; break;
        case kHostForkFromMark:
            if (int16_t st = CurrentPosition(refNum, &base)) return st;
            break;
        default:  // at the mark
            if (int16_t st = CurrentPosition(refNum, &base)) return st;
            offset = 0;
            break;
    }
    int64_t target = base + offset;
    if (target < 0) return kHostFileErrPosition;
    int16_t status = 0;
    if (target > eof) {
        target = eof;
        status = kHostFileErrEndOfFile;
    }
    if (target > kMax32) return kHostFileErrBounds;
    if (lseek(refNum, static_cast<off_t>(target), SEEK_SET) < 0) return LastError();
    return status;
}

int16_t HostForkGetPosition(int16_t refNum, int32_t* position) noexcept {
    if (position == nullptr) return kHostFileErrParam;
    int64_t pos = 0;
    if (int16_t st = CurrentPosition(refNum, &pos)) return st;
    if (pos > kMax32) return kHostFileErrBounds;
    *position = static_cast<int32_t>(pos);
    return 0;
}

int16_t HostForkSetEOF(int16_t refNum, int32_t length) noexcept {
    if (length < 0) return kHostFileErrParam;
    int64_t pos = 0;
    if (int16_t st = CurrentPosition(refNum, &pos)) return st;
    while (ftruncate(refNum, static_cast<off_t>(length)) != 0) {
        if (errno != EINTR) return LastError();
    }
    if (pos > length && lseek(refNum, static_cast<off_t>(length), SEEK_SET) < 0)
        return LastError();
    return 0;
}

int16_t HostForkGetEOF(int16_t refNum, int32_t* length) noexcept {
    if (length == nullptr) return kHostFileErrParam;
    int64_t eof = 0;
    if (int16_t st = EndOfFile(refNum, &eof)) return st;
    if (eof > kMax32) return kHostFileErrBounds;
    *length = static_cast<int32_t>(eof);
    return 0;
}

int16_t HostForkFlush(int16_t refNum) noexcept {
    while (HostSysSync(refNum) != 0) {
        if (errno == EINTR) continue;
        // Files on file systems that cannot sync (pipes, some special files) have nothing to do.
        if (errno == EINVAL || errno == EROFS) return 0;
        return LastError();
    }
    return 0;
}

int16_t HostForkClose(int16_t refNum) noexcept {
    // On Linux the descriptor is released even when close reports an error, so it is never
    // retried (a retry could close a descriptor another thread has just been given).
    if (close(refNum) != 0 && errno != EINTR) return LastError();
    return 0;
}
