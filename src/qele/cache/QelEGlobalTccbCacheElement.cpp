#include "qele/cache/QelEGlobalTccbCacheElement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "host/HostWriteFault.h"
#include "qely/QelYPathSpecA.h"
#include "qelz/io/QelZCRC32.h"
#include "qelz/io/QelZFileFormat.h"
#include "qelz/runtime/QelZCacheManKey.h"
#include "qelz/tccb/QelE.h"
#include "qelz/tccb/QelZTccbPixelsIO.h"

#ifndef MORVELIN_BUILD_IDENTITY
#define MORVELIN_BUILD_IDENTITY "unknown"
#endif

namespace {

constexpr int64_t kCoordinateLimit = int64_t(1) << 30;
constexpr uint32_t kInfoChunkBytes = 36;
constexpr uint32_t kPixelChunkHead = 40;

bool IsBigEndian() noexcept {
    const uint16_t probe = 1;
    uint8_t first;
    std::memcpy(&first, &probe, 1);
    return first == 0;
}

std::string PathText(const QelYPathSpecA& path) {
    const QelZString text = path.GetDirA().GetString() + path.GetFileName();
    return std::string(static_cast<const char*>(text));
}

// A file written in order through a buffer, with the CRC-32 of everything written so far.
class Writer {
public:
    explicit Writer(int fd) : m_fd(fd) { m_Buffer.reserve(kBuffer); }
    bool Put(const void* data, size_t n) {
        const auto* p = static_cast<const uint8_t*>(data);
        m_Crc = QelZCRC32::UpdateCRC32(m_Crc, p, n);
        while (n > 0) {
            const size_t take = std::min(n, kBuffer - m_Buffer.size());
            m_Buffer.insert(m_Buffer.end(), p, p + take);
            p += take;
            n -= take;
            if (m_Buffer.size() == kBuffer && !Flush()) return false;
        }
        return true;
    }
    bool Put32(uint32_t v) { return Put(&v, 4); }
    bool Flush() {
        size_t done = 0;
        while (done < m_Buffer.size()) {
            const ssize_t w = HostSysWrite(m_fd, m_Buffer.data() + done, m_Buffer.size() - done);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return false;
            done += size_t(w);
        }
        m_Buffer.clear();
        return true;
    }
    uint32_t Crc() const noexcept { return m_Crc; }

private:
    static constexpr size_t kBuffer = 1 << 20;
    int m_fd;
    std::vector<uint8_t> m_Buffer;
    uint32_t m_Crc = 0;
};

// A file read in order, bounded by its length, with the CRC-32 of everything read so far.
class Reader {
public:
    Reader(int fd, uint32_t length) : m_fd(fd), m_Length(length) {}
    bool Get(void* data, uint32_t n) {
        if (n > m_Length - m_Pos) return false;
        auto* p = static_cast<uint8_t*>(data);
        uint32_t done = 0;
        while (done < n) {
            const ssize_t r = read(m_fd, p + done, n - done);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) return false;
            done += uint32_t(r);
        }
        m_Crc = QelZCRC32::UpdateCRC32(m_Crc, p, n);
        m_Pos += n;
        return true;
    }
    bool Get32(uint32_t* v) { return Get(v, 4); }
    bool Skip(uint32_t n) {
        uint8_t scratch[65536];
        while (n > 0) {
            const uint32_t take = n < sizeof scratch ? n : uint32_t(sizeof scratch);
            if (!Get(scratch, take)) return false;
            n -= take;
        }
        return true;
    }
    uint32_t Pos() const noexcept { return m_Pos; }
    uint32_t Left() const noexcept { return m_Length - m_Pos; }
    uint32_t Crc() const noexcept { return m_Crc; }

private:
    int m_fd;
    uint32_t m_Length;
    uint32_t m_Pos = 0;
    uint32_t m_Crc = 0;
};

void IdentityBytes(uint8_t (&out)[QelEGlobalTccbCacheElement::kBuildIdentityBytes]) {
    std::memset(out, 0, sizeof out);
    const char* id = QelEGlobalTccbCacheElement::GetBuildIdentity();
    std::memcpy(out, id, std::min(std::strlen(id), sizeof out - 1));
}

struct FdCloser {
    int fd;
    ~FdCloser() {
        if (fd >= 0) close(fd);
    }
};

}  // namespace

QelEGlobalTccbCacheElement::~QelEGlobalTccbCacheElement() { m_Tccb.Release(); }

const char* QelEGlobalTccbCacheElement::GetBuildIdentity() noexcept { return MORVELIN_BUILD_IDENTITY; }

int16_t QelEGlobalTccbCacheElement::Write(const QelYPathSpecA& path, const QelEGlobalTccbCacheElement* element,
                                          const QelZCacheManKey* key) {
    if (!element || element->m_Tccb.IsEmpty()) return -1;
    return WriteFile(PathText(path).c_str(), element, key);
}

int16_t QelEGlobalTccbCacheElement::Read(const QelYPathSpecA& path, QelZObjContainer<QelEGlobalTccbCacheElement>* holder,
                                         const QelZCacheManKey* key) {
    return ReadFile(PathText(path).c_str(), holder, key);
}

int16_t QelEGlobalTccbCacheElement::WriteFile(const char* path, const QelEGlobalTccbCacheElement* element,
                                              const QelZCacheManKey* key) {
    if (!element || !path || !*path) return -1;
    QelZTccb* image = element->m_Tccb.Get();
    if (!image) return -1;
    QelZRectList rects;
    QelZRectList::Unite(&rects, element->m_ValidRectList);
    const int32_t n = rects.GetNum();
    const int64_t bytes = image->GetPixelSize();
    int64_t total = int64_t(QelZFileFormat::kFileHeaderBytes) + kInfoChunkBytes + kIntegrityChunkBytes;
    for (int32_t i = 0; i < n; ++i) {
        total += kPixelChunkHead + rects.Get(i).Area() * bytes;
        if (total > INT32_MAX) return -1;  // stream lengths are signed 32-bit
    }

    std::string temp = std::string(path) + ".tmpXXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0) return -1;
    FdCloser closer{fd};
    Writer w(fd);
    _QELZFILEFORMAT_HEADER header;
    QelZFileFormat::InitFileHeader(&header);
    bool ok = w.Put(&header, QelZFileFormat::kFileHeaderBytes);
    const uint32_t info[5] = {kInfoChunkBytes, 1, kChunkInfo, 0, 20};
    ok = ok && w.Put(info, sizeof info) && w.Put32(uint32_t(n)) && w.Put32(uint32_t(bytes)) &&
         w.Put(&element->m_PixelMaxValue, 8);
    std::vector<uint8_t> line;
    for (int32_t i = 0; i < n && ok; ++i) {
        const QelZRect r = rects.Get(i);
        const uint32_t head[5] = {uint32_t(kPixelChunkHead + r.Area() * bytes), 1, kChunkPixels, 0, 20};
        const int32_t record[5] = {r.left, r.top, r.right, r.bottom, 0};
        ok = w.Put(head, sizeof head) && w.Put(record, sizeof record);
        QelZTccbPixelsIO io;
        ok = ok && io.BeginAccess(image, QelZTccbPixelsIO::_ORIENTATION(1), 0, &r, 0) == 0;
        if (ok && line.size() < size_t(r.Width() * bytes)) line.resize(size_t(r.Width() * bytes));
        for (int32_t y = r.top; y < r.bottom && ok; ++y)
            ok = io.GetPixels(line.data()) == 0 && w.Put(line.data(), size_t(r.Width() * bytes));
        io.EndAccess(nullptr);
    }
    if (ok) {
        const uint32_t head[5] = {kIntegrityChunkBytes, 1, kChunkIntegrity, 0, 20};
        const uint32_t words[2] = {key ? key->m_KeyA.m_nValue : 0u, key ? key->m_KeyB.m_nValue : 0u};
        uint8_t id[kBuildIdentityBytes];
        IdentityBytes(id);
        ok = w.Put(head, sizeof head) && w.Put(words, sizeof words) && w.Put(id, sizeof id) &&
             w.Put32(uint32_t(total));
        ok = ok && w.Put32(w.Crc()) && w.Flush() && HostSysSync(fd) == 0;
    }
    closer.fd = -1;
    ok = close(fd) == 0 && ok;
    ok = ok && HostSysRename(temp.c_str(), path) == 0;
    if (!ok) {
        unlink(temp.c_str());
        return -1;
    }
    return 0;
}

int16_t QelEGlobalTccbCacheElement::ReadFile(const char* path, QelZObjContainer<QelEGlobalTccbCacheElement>* holder,
                                             const QelZCacheManKey* key) {
    if (!path || !*path) return -1;
    if (!holder) {
        struct stat st;
        return stat(path, &st) == 0 && S_ISREG(st.st_mode) ? 0 : -1;
    }
    const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return -1;
    FdCloser closer{fd};
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    if (st.st_size > INT32_MAX ||
        st.st_size < int64_t(QelZFileFormat::kFileHeaderBytes) + kInfoChunkBytes + kIntegrityChunkBytes)
        return -1;
    const uint32_t length = uint32_t(st.st_size);
    Reader r(fd, length);

    _QELZFILEFORMAT_HEADER header;
    if (!r.Get(&header, QelZFileFormat::kFileHeaderBytes)) return -1;
    if (std::memcmp(header.m_Signature, "QEL ", 4) != 0) return -1;
    // A file of the other byte order is a miss: its pixel words would be read swapped.
    if ((header.m_nByteOrder != 0) != IsBigEndian()) return -1;
    if (header.m_nVersion != QelZFileFormat::kVersion) return -1;
    if (header.m_nFirstSession < QelZFileFormat::kFileHeaderBytes || header.m_nFirstSession > length) return -1;
    if (!r.Skip(header.m_nFirstSession - QelZFileFormat::kFileHeaderBytes)) return -1;

    int32_t n = 0, bytes = 0, read = 0;
    _QELZPIXEL64 maximum{0, 0, 0, 65535};
    QelZObjContainer<QelZTccb> image;
    QelZRectList rects;
    std::vector<uint8_t> line;
    enum { kInfo, kPixels, kIntegrity } phase = kInfo;
    while (r.Left() > 0) {
        const uint32_t start = r.Pos();
        uint32_t head[5];
        if (!r.Get(head, sizeof head)) return -1;
        const uint32_t size = head[0];
        if (size < 20 || size > length - start) return -1;
        const bool ours = head[1] == 1 && head[3] == 0;
        if (ours && phase == kInfo && head[2] == kChunkInfo) {
            if (size < kInfoChunkBytes) return -1;
            uint32_t nb[2];
            if (!r.Get(nb, sizeof nb) || !r.Get(&maximum, 8)) return -1;
            n = int32_t(nb[0]);
            bytes = int32_t(nb[1]);
            if (bytes < 1 || bytes > 32) return -1;
            // Every pixel chunk takes at least its head and one pixel.
            if (n < 1 || int64_t(n) * (kPixelChunkHead + bytes) > int64_t(length - start)) return -1;
            image = QelE::CreateTccb(bytes, nullptr, 0);
            if (image.IsEmpty() || image->GetPixelSize() != bytes) return -1;
            if (!r.Skip(size - kInfoChunkBytes)) return -1;
            phase = kPixels;
        } else if (ours && phase == kPixels && head[2] == kChunkPixels) {
            if (size < kPixelChunkHead) return -1;
            int32_t record[5];
            if (!r.Get(record, sizeof record)) return -1;
            const QelZRect rect(record[0], record[1], record[2], record[3]);
            if (record[4] != 0 || rect.IsEmpty()) return -1;
            for (int k = 0; k < 4; ++k)
                if (record[k] < -kCoordinateLimit || record[k] > kCoordinateLimit) return -1;
            const int64_t rowBytes = rect.Width() * bytes;
            if (int64_t(size) != kPixelChunkHead + rect.Height() * rowBytes) return -1;
            line.resize(size_t(rowBytes));
            QelZTccbPixelsIO io;
            if (io.BeginAccess(image.Get(), QelZTccbPixelsIO::_ORIENTATION(1), 1, &rect, 1) != 0) return -1;
            bool ok = true;
            for (int32_t y = rect.top; y < rect.bottom && ok; ++y)
                ok = r.Get(line.data(), uint32_t(rowBytes)) && io.SetPixels(line.data()) == 0;
            io.EndAccess(nullptr);
            if (!ok) return -1;
            rects.InsBottom(rect);
            if (++read == n) phase = kIntegrity;
        } else if (ours && phase == kIntegrity && head[2] == kChunkIntegrity) {
            if (size != kIntegrityChunkBytes || start + size != length) return -1;
            uint32_t words[2], fileLength, crc;
            uint8_t id[kBuildIdentityBytes], mine[kBuildIdentityBytes];
            if (!r.Get(words, sizeof words) || !r.Get(id, sizeof id) || !r.Get32(&fileLength)) return -1;
            const uint32_t computed = r.Crc();
            if (!r.Get32(&crc)) return -1;
            IdentityBytes(mine);
            if (crc != computed || fileLength != length || std::memcmp(id, mine, sizeof id) != 0) return -1;
            if (key && (words[0] != key->m_KeyA.m_nValue || words[1] != key->m_KeyB.m_nValue)) return -1;
            auto* element = new QelEGlobalTccbCacheElement;
            QelZObjContainer<QelEGlobalTccbCacheElement> made(element);
            element->m_ValidRectList = rects;
            element->m_Tccb = image;
            element->m_PixelMaxValue = maximum;
            *holder = made;
            return 0;
        } else {
            if (!r.Skip(size - 20)) return -1;
        }
    }
    return -1;  // ended before the last pixel chunk or without its integrity chunk
}
