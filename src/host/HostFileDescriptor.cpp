#include "host/HostFileDescriptor.h"
#include "host/HostWriteFault.h"

#include <unistd.h>

#include <cerrno>

bool HostWriteAll(int fd, const void* data, size_t size) noexcept {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t w = HostSysWrite(fd, p, size);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (w == 0) {
            errno = ENOSPC;
            return false;
        }
        p += w;
        size -= size_t(w);
    }
    return true;
}

int HostCopyFileData(int in, int out) noexcept {
    char buf[65536];
    for (;;) {
        const ssize_t n = read(in, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno != 0 ? errno : EIO;
        }
        if (n == 0) return 0;
        if (!HostWriteAll(out, buf, size_t(n))) return errno != 0 ? errno : EIO;
    }
}
