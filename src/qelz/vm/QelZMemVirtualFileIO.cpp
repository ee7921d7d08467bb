#include "qelz/vm/QelZMemVirtualFileIO.h"

#include <memory>
#include <new>

#include "qelz/io/QelZFile.h"

QelZMemVirtualFileIO::QelZMemVirtualFileIO() noexcept : m_pFile(nullptr), m_nSize(0) {}

QelZMemVirtualFileIO::~QelZMemVirtualFileIO() { ReleaseFile(); }

void QelZMemVirtualFileIO::ReleaseFile() {
    if (!m_pFile) return;
    m_pFile->Close();
    delete m_pFile;
    m_pFile = nullptr;
}

int16_t QelZMemVirtualFileIO::Create(const QelZFileSpecify* file, uint64_t size) {
    if (m_pFile) return kQelZVMErrFileOpen;
    if (!file) return kQelZVMErrGeneral;
    if (size >= kCreateLimit) return kQelZVMErrFileTooLarge;
    std::unique_ptr<QelZFile> f(new (std::nothrow) QelZFile(*file));
    if (!f) return kQelZVMErrNoMemory;
    if (f->IsExist()) return kQelZVMErrFileExists;
    if (int16_t st = f->Create(QelZFile::PERM_READ_WRITE)) return st;
    m_pFile = f.release();
    m_nSize = 0;
    m_Spec = *file;
    if (int16_t st = Expand(size)) {
        ReleaseFile();
        return st;
    }
    return 0;
}

int16_t QelZMemVirtualFileIO::Open(const QelZFileSpecify* file, uint64_t expectedSize) {
    if (m_pFile) return kQelZVMErrFileOpen;
    if (!file) return kQelZVMErrGeneral;
    std::unique_ptr<QelZFile> f(new (std::nothrow) QelZFile(*file));
    if (!f) return kQelZVMErrNoMemory;
    if (!f->IsExist()) return kQelZVMErrFileMissing;
    if (int16_t st = f->Open(QelZFile::PERM_READ_WRITE)) return st;
    uint32_t length = 0;
    int16_t st = f->GetLength(&length);
    if (st == 0 && expectedSize != kAnySize && uint64_t(length) != expectedSize)
        st = kQelZVMErrFileSize;
    if (st != 0) {
        f->Close();
        return st;
    }
    m_pFile = f.release();
    m_nSize = length;
    m_Spec = *file;
    return 0;
}

int16_t QelZMemVirtualFileIO::Delete(const QelZFileSpecify* file) {
    if (!file) return kQelZVMErrGeneral;
    QelZFile f(*file);
    return f.Delete();
}

int16_t QelZMemVirtualFileIO::Close() {
    if (!m_pFile) return kQelZVMErrFileNotOpen;
    ReleaseFile();
    return 0;
}

int16_t QelZMemVirtualFileIO::Read(void* buffer, int32_t length, uint64_t offset) {
    if (!m_pFile) return kQelZVMErrNoFile;
    if (offset != kCurrentPosition) {
        if (offset > kMaxFileSize || (length > 0 && offset + uint64_t(length) > kMaxFileSize))
            return kQelZVMErrFileTooLarge;
        if (int16_t st = m_pFile->SetPosition(int32_t(offset), QelZFile::FILE_FROM_BEGIN))
            return st;
    }
    int32_t done = 0;
    return m_pFile->Read(buffer, length, &done);
}

int16_t QelZMemVirtualFileIO::Write(const void* buffer, int32_t length, uint64_t offset) {
    if (!m_pFile) return kQelZVMErrNoFile;
    if (offset != kCurrentPosition) {
        if (offset > kMaxFileSize || (length > 0 && offset + uint64_t(length) > kMaxFileSize))
            return kQelZVMErrFileTooLarge;
        if (int16_t st = m_pFile->SetPosition(int32_t(offset), QelZFile::FILE_FROM_BEGIN))
            return st;
    }
    int32_t done = 0;
    return m_pFile->Write(buffer, length, &done);
}

int16_t QelZMemVirtualFileIO::Flush() {
    if (!m_pFile) return kQelZVMErrNoFile;
    return m_pFile->Flush();
}

int16_t QelZMemVirtualFileIO::Expand(uint64_t size) {
    if (!m_pFile) return kQelZVMErrNoFile;
    if (size == m_nSize) return 0;
    if (size < m_nSize) return kQelZVMErrShrink;
    if (size > kMaxFileSize) return kQelZVMErrFileTooLarge;
    if (int16_t st = m_pFile->SetLength(uint32_t(size))) return st;
    m_nSize = size;
    return 0;
}

int16_t QelZMemVirtualFileIO::Refresh() {
    if (int16_t st = Close()) return st;
    const QelZFileSpecify spec = m_Spec;
    return Open(&spec, kAnySize);
}

uint64_t QelZMemVirtualFileIO::GetFileSize() const { return m_nSize; }

int16_t QelZMemVirtualFileIO::CopyToFile(const QelZFileSpecify* file) {
    if (!m_pFile) return kQelZVMErrNoFile;
    if (!file) return kQelZVMErrGeneral;
    // Deleting the target first would destroy the source itself.
    if (file->GetFullPathName() == m_Spec.GetFullPathName()) return kQelZVMErrFileExists;
    std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[kCopyBufferBytes]);
    if (!buffer) return kQelZVMErrNoMemory;
    QelZMemVirtualFileIO target;
    target.Delete(file);
    if (int16_t st = target.Create(file, m_nSize)) return st;
    for (uint64_t offset = 0; offset < m_nSize;) {
        const uint64_t rest = m_nSize - offset;
        const int32_t n = rest < uint64_t(kCopyBufferBytes) ? int32_t(rest) : kCopyBufferBytes;
        int16_t st = Read(buffer.get(), n, offset);
        if (st == 0) st = target.Write(buffer.get(), n, offset);
        if (st != 0) {
            target.Close();
            target.Delete(file);
            return st;
        }
        offset += uint64_t(n);
    }
    target.Close();
    return 0;
}
