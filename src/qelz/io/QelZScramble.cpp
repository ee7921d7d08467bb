#include "qelz/io/QelZScramble.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/HostFileStatus.h"
#include "host/HostWriteFault.h"
#include "qelz/exif/QelZTiffExif.h"
#include "qelz/io/QelZCRC32.h"
#include "qelz/io/QelZFileSpecify.h"
#include "qelz/io/QelZStorage.h"
#include "qelz/io/QelZStorageFile.h"
#include "qelz/io/QelZStorageMemBrowse.h"
#include "qelz/io/QelZStorageMemoryWrite.h"
#include "qelz/io/QelZStorageTools.h"

namespace {

constexpr char kSignature[28] = "QEL Scramble file format.\x1A\x00";

uint64_t Rotl64(uint64_t v, int n) { return (v << n) | (v >> (64 - n)); }

// The word whose two 32-bit halves both hold n.
uint64_t BothHalves(uint32_t n) { return (uint64_t(n) << 32) | n; }

void PutLE32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

uint32_t GetLE32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

void HeaderToBytes(const _QELZSCRAMBLE_STORAGE_HEADER& h, uint8_t* raw) {
    std::memset(raw, 0, QelZScramble::kHeaderBytes);
    std::memcpy(raw, h.m_Signature, 28);
    PutLE32(raw + 64, h.m_nZero);
    PutLE32(raw + 68, h.m_nScrambled);
    PutLE32(raw + 72, h.m_nHeaderSize);
    PutLE32(raw + 76, h.m_nPasswordCRC);
    PutLE32(raw + 80, h.m_nExtraLength);
    PutLE32(raw + 84, h.m_nExifLength);
}

void HeaderFromBytes(const uint8_t* raw, _QELZSCRAMBLE_STORAGE_HEADER& h) {
    std::memcpy(h.m_Signature, raw, 28);
    std::memcpy(h.m_Reserved1, raw + 28, 36);
    h.m_nZero = GetLE32(raw + 64);
    h.m_nScrambled = GetLE32(raw + 68);
    h.m_nHeaderSize = GetLE32(raw + 72);
    h.m_nPasswordCRC = GetLE32(raw + 76);
    h.m_nExtraLength = GetLE32(raw + 80);
    h.m_nExifLength = GetLE32(raw + 84);
    std::memcpy(h.m_Reserved2, raw + 88, 168);
}

// One step applied to the block: each operation undoes itself with the partner unchanged.
inline void ApplyStep(uint8_t* d, int32_t n, int32_t partner, int32_t operation) {
    const uint8_t a = d[n];
    const uint8_t b = d[partner];
    switch (operation) {
        case 0:
            d[n] = b;
            d[partner] = a;
            break;
        case 1:
            d[n] = uint8_t(~b);
            d[partner] = uint8_t(~a);
            break;
        default:
            d[n] = uint8_t(a ^ b);
            break;
    }
}

// Opens a file stream on a UTF-8 path; null when no stream can be made.
// Makes a new empty file beside path, named after it, with the permission bits of the file at
// path (a new file's otherwise): its name, or empty with errno set.
std::string MakeTemporaryBeside(const char* path) {
    struct stat st;
    const bool old = stat(path, &st) == 0 && S_ISREG(st.st_mode);
    for (uint32_t n = 0; n < 1000; ++n) {
        const std::string temp = std::string(path) + "." + std::to_string(uint32_t(getpid())) + "-" +
                                 std::to_string(n) + ".tmp";
        const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return std::string();
        }
        if (old) fchmod(fd, st.st_mode & 07777);
        close(fd);
        return temp;
    }
    errno = EEXIST;
    return std::string();
}

std::unique_ptr<QelZStorageFile> MakeFileStream(const char* path) {
    if (!path) return nullptr;
    const QelZFileSpecify4html spec(path);
    return std::make_unique<QelZStorageFile>(&spec);
}

}  // namespace

static_assert(sizeof(_QELZSCRAMBLE_STORAGE_HEADER) == QelZScramble::kHeaderBytes,
              "the scramble file header is 256 bytes");

int16_t QelZScramble::SetPassword(const char* password) {
    uint64_t k = 0;
    if (password) {
        for (const unsigned char* p = reinterpret_cast<const unsigned char*>(password); *p; ++p)
            k = Rotl64(k ^ *p, kKeyRotateBits);
    }
    m_nKeyLow = uint32_t(k);
    m_nKeyHigh = uint32_t(k >> 32);
    m_strPassword = password ? password : "";
    return 0;
}

uint16_t QelZScramble::CalcCRC16() const {
    const QelZString password(m_strPassword);  // read under the string's lock
    return uint16_t(QelZCRC32::CalcCRC32(static_cast<const char*>(password)) & 0xFFFFu);
}

void QelZScramble::MakeScramble(_SCRAMBLE_TBL* step, int32_t count, uint64_t key, int32_t index) {
    const uint64_t x = key ^ BothHalves(uint32_t(index));
    const int32_t j = int32_t(x % uint64_t(count - 1));
    step->partner = j < index ? j : j + 1;
    step->operation = int32_t(x % 3);
}

void QelZScramble::Scramble(void* data, int32_t count, uint64_t key, uint8_t forward) {
    if (!data || count < 2) return;
    uint8_t* d = static_cast<uint8_t*>(data);
    const uint64_t m = uint64_t(count - 1);
    auto step = [&](int32_t n) {
        const uint64_t x = key ^ BothHalves(uint32_t(n));
        const int32_t j = int32_t(x % m);
        ApplyStep(d, n, j < n ? j : j + 1, int32_t(x % 3));
    };
    if (forward) {
        for (int32_t n = 0; n < count; ++n) step(n);
    } else {
        for (int32_t n = count - 1; n >= 0; --n) step(n);
    }
}

int16_t QelZScramble::Scramble(void* data, int32_t length, uint8_t forward) const {
    if (!data || length < 2) return 0;
    const uint64_t k = GetKey();
    int32_t lower = kBlockMinBytes, upper = kBlockMaxBytes;
    if (length <= kSmallBufferBytes) {
        lower = (length + 1) / 2;
        upper = length;
    }
    const uint64_t range = uint64_t(upper - lower + 1);
    uint8_t* d = static_cast<uint8_t*>(data);
    int32_t done = 0;
    for (uint32_t i = 0; done < length; ++i) {
        const uint64_t x = k ^ BothHalves(uint32_t(length) + i);
        int32_t n = int32_t(x % range) + lower;
        if (n > length - done) n = length - done;
        Scramble(d + done, n, k + i, forward);
        done += n;
    }
    return 0;
}

int16_t QelZScramble::MakeUpScrambleTbl(int32_t* table, int32_t count) const {
    if (!table || count <= 0) return 0;
    for (int32_t i = 0; i < count; ++i) table[i] = i;
    if (count < 2) return 0;
    const uint64_t k = GetKey();
    for (int32_t i = 0; i < count; ++i) {
        _SCRAMBLE_TBL step;
        MakeScramble(&step, count, k, i);
        const int32_t t = table[i];
        table[i] = table[step.partner];
        table[step.partner] = t;
    }
    return 0;
}

// --- Scramble files ------------------------------------------------------------------------------

int16_t QelZScramble::ScrambleForward(QelZStorage* from, QelZStorage* to,
                                      const QelZBuffer<unsigned char>* extra, QelZTiffExif* exif,
                                      _FILEFORMAT kind) const {
    QelZBuffer<unsigned char> chunk(kChunkBytes);
    if (!chunk.GetData()) return -1;
    const int32_t sourceLength = from->GetLength();
    if (sourceLength <= 0) return -1;

    _QELZSCRAMBLE_STORAGE_HEADER h;
    std::memset(&h, 0, sizeof h);
    std::memcpy(h.m_Signature, kSignature, sizeof h.m_Signature);
    h.m_nScrambled = 1;
    h.m_nHeaderSize = kHeaderBytes;
    {
        const QelZString password(m_strPassword);
        h.m_nPasswordCRC = QelZCRC32::CalcCRC32(static_cast<const char*>(password));
    }
    const int32_t extraLength = extra && extra->GetData() ? extra->GetCount() : 0;
    h.m_nExtraLength = uint32_t(extraLength);

    // The Exif block: the caller's model, or one read from the start of the source.
    QelZStorageMemoryWrite exifBlock;
    exifBlock.SetEstimateSize(kExifEstimateBytes);
    std::unique_ptr<QelZTiffExif> readModel;
    QelZTiffExif* model = exif;
    if (!model && kind == FILEFORMAT_WITH_EXIF) {
        from->SetMarker(0, QelZStorage::FROM_BEGIN);
        readModel = std::make_unique<QelZTiffExif>();
        if (readModel->Read(from) == 0) model = readModel.get();  // else: no Exif
    }
    if (model) {
        const int16_t st = model->Write(&exifBlock);
        if (st != 0) return st;
        Scramble(exifBlock.GetPointer(), exifBlock.GetLength(), 1);
        h.m_nExifLength = uint32_t(exifBlock.GetLength());
    }

    int16_t st = from->SetMarker(0, QelZStorage::FROM_BEGIN);
    if (st == 0) st = to->SetMarker(0, QelZStorage::FROM_BEGIN);
    if (st != 0) return st;
    uint8_t raw[kHeaderBytes];
    HeaderToBytes(h, raw);
    st = QelZStorageTools::WriteStorage(to, raw, kHeaderBytes);
    if (st != 0) return st;
    if (extraLength > 0) {
        // The caller's buffer stays as it is: a copy is scrambled.
        std::vector<uint8_t> copy(extra->GetData(), extra->GetData() + extraLength);
        Scramble(copy.data(), extraLength, 1);
        st = QelZStorageTools::WriteStorage(to, copy.data(), extraLength);
        if (st != 0) return st;
    }
    if (h.m_nExifLength > 0) {
        st = QelZStorageTools::WriteStorage(to, exifBlock.GetPointer(), exifBlock.GetLength());
        if (st != 0) return st;
    }
    for (int32_t left = sourceLength; left > 0;) {
        const int32_t n = left < kChunkBytes ? left : kChunkBytes;
        st = QelZStorageTools::ReadStorage(from, chunk.GetData(), n);
        if (st != 0) return st;
        Scramble(chunk.GetData(), n, 1);
        st = QelZStorageTools::WriteStorage(to, chunk.GetData(), n);
        if (st != 0) return st;
        left -= n;
    }
    return 0;
}

int16_t QelZScramble::CanScrambleStorageDecode(QelZStorage* from, QelZBuffer<unsigned char>* extra,
                                               _QELZSCRAMBLE_STORAGE_HEADER* header,
                                               QelZTiffExif* exif) const {
    if (!from) return -1;
    int16_t st = from->SetMarker(0, QelZStorage::FROM_BEGIN);
    if (st != 0) return st;
    uint8_t raw[kHeaderBytes];
    int32_t got = kHeaderBytes;
    st = from->Read(raw, got);
    if (got < kHeaderBytes) return st != 0 && st != QelZStorage::kErrEndOfData ? st : -1;
    _QELZSCRAMBLE_STORAGE_HEADER h;
    HeaderFromBytes(raw, h);
    if (h.m_nScrambled != 1) return -1;
    if ((h.m_nPasswordCRC & 0xFFFFu) != CalcCRC16()) return -1;
    // The attached blocks must lie inside the stream.
    const int64_t length = from->GetLength();
    if (int64_t(kHeaderBytes) + h.m_nExtraLength + h.m_nExifLength > length) return -1;
    if (header) *header = h;

    const int32_t extraLength = int32_t(h.m_nExtraLength);
    if (extra) {
        if (extraLength > 0) {
            if (!extra->New(extraLength)) return -1;
            if (QelZStorageTools::ReadStorage(from, extra->GetData(), extraLength) != 0) return -1;
            Scramble(extra->GetData(), extraLength, 0);
        } else {
            extra->DeleteFunc();
        }
    } else if (extraLength > 0) {
        st = from->SetMarker(extraLength, QelZStorage::FROM_CURRENT);
        if (st != 0) return st;
    }

    const int32_t exifLength = int32_t(h.m_nExifLength);
    if (exif && exifLength > 0) {
        QelZBuffer<unsigned char> block(exifLength);
        if (!block.GetData()) return -1;
        if (QelZStorageTools::ReadStorage(from, block.GetData(), exifLength) != 0) return -1;
        Scramble(block.GetData(), exifLength, 0);
        QelZStorageMemBrowse view(block.GetData(), uint32_t(exifLength));
        QelZTiffExif model;
        st = model.Read(&view);
        if (st == 0) *exif = model;
        return st;
    }
    if (exifLength > 0) {
        st = from->SetMarker(exifLength, QelZStorage::FROM_CURRENT);
        if (st != 0) return st;
    }
    return 0;
}

int16_t QelZScramble::ScrambleStorage(QelZStorage* from, QelZStorage* to, uint8_t forward,
                                      QelZBuffer<unsigned char>* extra, QelZTiffExif* exif,
                                      _FILEFORMAT kind) const {
    if (!from || !to) return -1;
    if (forward) return ScrambleForward(from, to, extra, exif, kind);

    _QELZSCRAMBLE_STORAGE_HEADER h;
    int16_t st = CanScrambleStorageDecode(from, extra, &h, exif);
    if (st != 0) return st;
    // A failed Exif read has returned above; without a model the block was skipped.
    const int64_t bodyStart = int64_t(kHeaderBytes) + h.m_nExtraLength + h.m_nExifLength;
    st = from->SetMarker(int32_t(bodyStart), QelZStorage::FROM_BEGIN);
    if (st == 0) st = to->SetMarker(0, QelZStorage::FROM_BEGIN);
    if (st != 0) return st;
    QelZBuffer<unsigned char> chunk(kChunkBytes);
    if (!chunk.GetData()) return -1;
    for (int64_t left = from->GetLength() - bodyStart; left > 0;) {
        const int32_t n = left < kChunkBytes ? int32_t(left) : kChunkBytes;
        st = QelZStorageTools::ReadStorage(from, chunk.GetData(), n);
        if (st != 0) return st;
        Scramble(chunk.GetData(), n, 0);
        st = QelZStorageTools::WriteStorage(to, chunk.GetData(), n);
        if (st != 0) return st;
        left -= n;
    }
    return 0;
}

int16_t QelZScramble::CanScrambleFileDecode(const char* path, QelZBuffer<unsigned char>* extra,
                                            _QELZSCRAMBLE_STORAGE_HEADER* header,
                                            QelZTiffExif* exif) const {
    std::unique_ptr<QelZStorageFile> file = MakeFileStream(path);
    if (!file) return -1;
    int16_t st = file->Open(QelZFile::PERM_READ);
    if (st != 0) return st;
    st = CanScrambleStorageDecode(file.get(), extra, header, exif);
    file->Close();
    return st;
}

int16_t QelZScramble::ScrambleFileFile(const char* sourcePath, const char* targetPath,
                                       uint8_t forward, QelZBuffer<unsigned char>* extra,
                                       QelZTiffExif* exif, _FILEFORMAT kind) const {
    std::unique_ptr<QelZStorageFile> source = MakeFileStream(sourcePath);
    std::unique_ptr<QelZStorageFile> target = MakeFileStream(targetPath);
    if (!source || !target) return -1;
    int16_t st = source->Open(QelZFile::PERM_READ);
    if (st != 0) return st;
    // The result goes to a new file beside the target, is synced and then renamed over the
    // target, so a failed write never leaves the target emptied or half-written.
    const std::string temp = MakeTemporaryBeside(targetPath);
    if (temp.empty()) {
        source->Close();
        return QelZFile::ConvertPlatformStatus(HostFileStatusFromErrno(errno));
    }
    target = MakeFileStream(temp.c_str());
    st = target ? target->Open(QelZFile::PERM_READ_WRITE) : int16_t(-1);
    if (st == 0) st = ScrambleStorage(source.get(), target.get(), forward, extra, exif, kind);
    source->Close();
    if (st == 0) st = target->QelZFile::Flush();
    if (target && target->IsOpen()) {
        const int16_t closed = target->Close();
        if (st == 0) st = closed;
    }
    if (st == 0 && HostSysRename(temp.c_str(), targetPath) != 0)
        st = QelZFile::ConvertPlatformStatus(HostFileStatusFromErrno(errno));
    if (st != 0) unlink(temp.c_str());
    return st;
}
