#include "qelz/io/QelZFileFormat.h"

#include <cstring>
#include <limits>

#include "qelz/io/QelZEndian.h"
#include "qelz/io/QelZFile.h"
#include "qelz/runtime/QelZBuffer.h"

namespace {

constexpr uint8_t kMachineBigEndian = __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__ ? 1 : 0;
constexpr char kSignature[32] = "QEL Multi purpose file format.\x1A";  // + the terminator 0x00
constexpr int16_t kErrNoMemory = -10003;

}  // namespace

QelZFileFormat::QelZFileFormat()
    : m_bOpen(0),
      m_bInSession(0),
      m_bFileBigEndian(kMachineBigEndian),
      m_Header(),
      m_SessionHeader(),
      m_nSessionStart(0),
      m_pFile(nullptr) {
    InitFileHeader();
}

QelZFileFormat::~QelZFileFormat() {
    if (m_bOpen && m_pFile) {
        if (QelZFileFormat::CloseFile() != 0) {
            // The file could not be closed: it is still let go with the object.
            delete m_pFile;
        }
    } else {
        delete m_pFile;  // only a file that failed to detach can be left here
    }
    m_pFile = nullptr;
}

// --- Raw file operations -----------------------------------------------------------------------

int16_t QelZFileFormat::CreateFile(const QelZFileSpecify* spec) {
    if (m_pFile) return kErrCreate;
    m_pFile = new QelZFile(spec);
    const int16_t st = m_pFile->Create(QelZFile::PERM_WRITE_NEW);
    if (st != 0) {
        delete m_pFile;
        m_pFile = nullptr;
    }
    return st;
}

int16_t QelZFileFormat::OpenFileForRead(const QelZFileSpecify* spec) {
    if (m_pFile) return kErrOpen;
    m_pFile = new QelZFile(spec);
    const int16_t st = m_pFile->Open(QelZFile::PERM_READ);
    if (st != 0) {
        delete m_pFile;
        m_pFile = nullptr;
    }
    return st;
}

int16_t QelZFileFormat::OpenFileForWrite(const QelZFileSpecify* spec) {
    if (m_pFile) return kErrOpen;
    m_pFile = new QelZFile(spec);
    const int16_t st = m_pFile->Open(QelZFile::PERM_WRITE_NEW);
    if (st != 0) {
        delete m_pFile;
        m_pFile = nullptr;
    }
    return st;
}

int16_t QelZFileFormat::CloseFile() {
    if (!m_pFile) return kErrClose;
    const int16_t st = m_pFile->Close();
    // A failing close that still leaves the file closed detaches it too, so that the container
    // can be opened again.
    if (st != 0 && m_pFile->IsOpen()) return st;
    delete m_pFile;
    m_pFile = nullptr;
    return st;
}

int16_t QelZFileFormat::WriteFile(const void* data, uint32_t n) {
    if (!m_pFile) return kErrWrite;
    if (n > uint32_t(std::numeric_limits<int32_t>::max())) return kQelZFileErrGeneral;
    int32_t done = 0;
    const int16_t st = m_pFile->Write(data, int32_t(n), &done);
    if (st != 0) return st;
    return done == int32_t(n) ? 0 : kQelZFileErrGeneral;
}

int16_t QelZFileFormat::ReadFile(void* data, uint32_t n) {
    if (!m_pFile) return kErrRead;
    if (n > uint32_t(std::numeric_limits<int32_t>::max())) return kQelZFileErrEndOfFile;
    int32_t done = 0;
    const int16_t st = m_pFile->Read(data, int32_t(n), &done);
    if (st != 0) return st;
    return done == int32_t(n) ? 0 : kQelZFileErrEndOfFile;
}

int16_t QelZFileFormat::DeleteFile(const QelZFileSpecify* spec) {
    QelZFile file(spec);
    return file.Delete();
}

int16_t QelZFileFormat::RenameFile(const QelZFileSpecify* from, const QelZFileSpecify* to) {
    QelZFile source(from);
    QelZFile target(to);
    return source.Rename(&target);
}

int16_t QelZFileFormat::GetFilePointer(uint32_t* position) {
    if (!m_pFile) return kErrGetPointer;
    return m_pFile->GetPosition(position);
}

int16_t QelZFileFormat::SetFilePointer(uint32_t position) {
    if (!m_pFile) return kErrSetPointer;
    if (position > uint32_t(std::numeric_limits<int32_t>::max())) return kQelZFileErrEndOfFile;
    return m_pFile->SetPosition(int32_t(position), QelZFile::FILE_FROM_BEGIN);
}

// --- Headers -----------------------------------------------------------------------------------

void QelZFileFormat::InitFileHeader(_QELZFILEFORMAT_HEADER* header) {
    if (!header) return;
    std::memcpy(header->m_Signature, kSignature, sizeof header->m_Signature);
    std::memset(header->m_Reserved, 0, sizeof header->m_Reserved);
    header->m_nByteOrder = kMachineBigEndian ? 0xFFFFFFFFu : 0u;
    header->m_nVersion = kVersion;
    header->m_nFirstSession = kFileHeaderBytes;
}

int16_t QelZFileFormat::WriteHeader() {
    uint8_t raw[kFileHeaderBytes];
    const QelZEndian order(m_bFileBigEndian);
    std::memcpy(raw, m_Header.m_Signature, 32);
    std::memcpy(raw + 32, m_Header.m_Reserved, 32);
    order.Set(raw + 64, m_Header.m_nByteOrder);
    order.Set(raw + 68, m_Header.m_nVersion);
    order.Set(raw + 72, m_Header.m_nFirstSession);
    return WriteFile(raw, kFileHeaderBytes);
}

int16_t QelZFileFormat::WriteSessionHeader(const _QELZFILEFORMAT_SESSION_HEADER& h) {
    uint8_t raw[kSessionHeaderBytes];
    const QelZEndian order(m_bFileBigEndian);
    order.Set(raw + 0, h.m_nSize);
    order.Set(raw + 4, h.m_nOne);
    order.Set(raw + 8, h.m_nType);
    order.Set(raw + 12, h.m_nParameter);
    order.Set(raw + 16, h.m_nHeaderSize);
    return WriteFile(raw, kSessionHeaderBytes);
}

// --- Opening and closing -----------------------------------------------------------------------

int16_t QelZFileFormat::OpenNew(int16_t (QelZFileFormat::*open)(const QelZFileSpecify*),
                                const QelZFileSpecify* spec, int16_t busy) {
    if (m_bOpen) return busy;
    int16_t st = (this->*open)(spec);
    if (st != 0) return st;
    m_bFileBigEndian = kMachineBigEndian;
    InitFileHeader();
    st = WriteHeader();
    if (st != 0) {
        CloseFile();
        // A file this call made is not left behind half-written.
        if (open == &QelZFileFormat::CreateFile) DeleteFile(spec);
        return st;
    }
    m_bOpen = 1;
    m_bInSession = 0;
    m_nSessionStart = 0;
    m_SessionHeader = _QELZFILEFORMAT_SESSION_HEADER();
    return 0;
}

int16_t QelZFileFormat::Create(const QelZFileSpecify* spec) {
    return OpenNew(&QelZFileFormat::CreateFile, spec, kErrCreate);
}

int16_t QelZFileFormat::OpenForWrite(const QelZFileSpecify* spec) {
    return OpenNew(&QelZFileFormat::OpenFileForWrite, spec, kErrOpen);
}

int16_t QelZFileFormat::OpenForRead(const QelZFileSpecify* spec) {
    if (m_bOpen) return kErrOpen;
    int16_t st = OpenFileForRead(spec);
    if (st != 0) return st;
    uint8_t raw[kFileHeaderBytes];
    st = ReadFile(raw, kFileHeaderBytes);
    if (st == 0) {
        const uint8_t big = QelZEndianLittle::GetDWORD(raw + 64) != 0 ? 1 : 0;
        const QelZEndian order(big);
        _QELZFILEFORMAT_HEADER h;
        std::memcpy(h.m_Signature, raw, 32);
        std::memcpy(h.m_Reserved, raw + 32, 32);
        h.m_nByteOrder = order.GetDWORD(raw + 64);
        h.m_nVersion = order.GetDWORD(raw + 68);
        h.m_nFirstSession = order.GetDWORD(raw + 72);
        if (h.m_nVersion != kVersion) {
            st = kErrVersion;
        } else {
            m_Header = h;
            m_bFileBigEndian = big;
        }
    }
    if (st != 0) {
        CloseFile();
        return st;
    }
    m_bOpen = 1;
    m_bInSession = 0;
    m_nSessionStart = 0;
    m_SessionHeader = _QELZFILEFORMAT_SESSION_HEADER();
    return 0;
}

int16_t QelZFileFormat::Close() {
    if (!m_bOpen) return kErrClose;
    const int16_t st = CloseFile();
    if (st != 0) return st;
    m_bOpen = 0;
    m_bInSession = 0;
    return 0;
}

int16_t QelZFileFormat::Flush() {
    if (!m_bOpen || !m_pFile) return kErrWrite;
    return m_pFile->Flush();
}

// --- Sessions ----------------------------------------------------------------------------------

int16_t QelZFileFormat::BeginSession(uint32_t type, uint32_t parameter) {
    if (!m_bOpen || m_bInSession) return kErrBeginSession;
    const _QELZFILEFORMAT_SESSION_HEADER h = {0, 1, type, parameter, kSessionHeaderBytes};
    uint32_t start = 0;
    int16_t st = GetFilePointer(&start);
    if (st != 0) return st;
    st = WriteSessionHeader(h);
    if (st != 0) return st;
    m_SessionHeader = h;
    m_nSessionStart = start;
    m_bInSession = 1;
    return 0;
}

int16_t QelZFileFormat::EndSession() {
    if (!m_bOpen || !m_bInSession) return kErrEndSession;
    uint32_t end = 0;
    int16_t st = GetFilePointer(&end);
    if (st != 0) return st;
    if (end < m_nSessionStart) return kErrEndSession;
    _QELZFILEFORMAT_SESSION_HEADER h = m_SessionHeader;
    h.m_nSize = end - m_nSessionStart;
    st = SetFilePointer(m_nSessionStart);
    if (st != 0) return st;
    st = WriteSessionHeader(h);
    if (st != 0) return st;
    st = SetFilePointer(end);
    if (st != 0) return st;
    m_SessionHeader = h;
    m_bInSession = 0;
    return 0;
}

int16_t QelZFileFormat::Write(const void* data, uint32_t n) {
    if (!m_bOpen || !m_bInSession) return kErrWrite;
    return WriteFile(data, n);
}

int16_t QelZFileFormat::Read(void* data, uint32_t n) {
    if (!m_bOpen) return kErrRead;
    return ReadFile(data, n);
}

int16_t QelZFileFormat::ReadSessionHeader(uint32_t* type, uint32_t* parameter,
                                          uint32_t* payloadSize) {
    if (!m_bOpen) return kErrReadSession;
    const uint64_t next = m_nSessionStart == 0
                              ? uint64_t(m_Header.m_nFirstSession)
                              : uint64_t(m_nSessionStart) + m_SessionHeader.m_nSize;
    // A first session inside the file header would make the walk start over at 0.
    if (next < kFileHeaderBytes || next + kSessionHeaderBytes > 0xFFFFFFFFull)
        return kErrEndOfFile;
    int16_t st = SetFilePointer(uint32_t(next));
    if (st != 0) return st;
    uint8_t raw[kSessionHeaderBytes];
    st = ReadFile(raw, kSessionHeaderBytes);
    if (st != 0) return st;
    const QelZEndian order(m_bFileBigEndian);
    _QELZFILEFORMAT_SESSION_HEADER h;
    h.m_nSize = order.GetDWORD(raw + 0);
    h.m_nOne = order.GetDWORD(raw + 4);
    h.m_nType = order.GetDWORD(raw + 8);
    h.m_nParameter = order.GetDWORD(raw + 12);
    h.m_nHeaderSize = order.GetDWORD(raw + 16);
    // The readable part of the file ends at a session that would not advance the walk (an
    // unfinished one stores 0) or that reaches past the end of the file.
    if (h.m_nSize < kSessionHeaderBytes || next + h.m_nSize > 0xFFFFFFFFull) return kErrEndOfFile;
    const int64_t fileSize = GetFileSize();
    if (fileSize >= 0 && next + h.m_nSize > uint64_t(fileSize)) return kErrEndOfFile;

    m_SessionHeader = h;
    m_nSessionStart = uint32_t(next);
    if (type) *type = h.m_nType;
    if (parameter) *parameter = h.m_nParameter;
    if (payloadSize) *payloadSize = h.m_nSize - kSessionHeaderBytes;
    return 0;
}

int16_t QelZFileFormat::UndoReadSessionHeader() {
    if (m_SessionHeader.m_nSize == 0) return kErrUndo;
    m_SessionHeader.m_nSize = 0;
    return 0;
}

int16_t QelZFileFormat::CopyTheSession(QelZFileFormat& source) {
    if (source.m_nSessionStart == 0 || source.m_SessionHeader.m_nSize < kSessionHeaderBytes)
        return kErrReadSession;
    uint32_t sourcePos = 0;
    int16_t st = source.GetFilePointer(&sourcePos);
    if (st != 0) return st;
    st = source.SetFilePointer(source.m_nSessionStart + kSessionHeaderBytes);
    if (st == 0) st = BeginSession(source.m_SessionHeader.m_nType, source.m_SessionHeader.m_nParameter);
    if (st == 0) {
        uint32_t left = source.m_SessionHeader.m_nSize - kSessionHeaderBytes;
        const uint32_t blockSize = left < kCopyBlockBytes ? left : kCopyBlockBytes;
        QelZBuffer<uint8_t> block;
        if (blockSize > 0 && !block.New(int32_t(blockSize))) st = kErrNoMemory;
        while (st == 0 && left > 0) {
            const uint32_t n = left < blockSize ? left : blockSize;
            st = source.Read(block.GetData(), n);
            if (st == 0) st = Write(block.GetData(), n);
            left -= n;
        }
        if (st == 0) st = EndSession();
    }
    const int16_t restore = source.SetFilePointer(sourcePos);
    return st != 0 ? st : restore;
}

uint8_t QelZFileFormat::IsNeedLBConv() const {
    return m_bFileBigEndian != kMachineBigEndian ? 1 : 0;
}

int64_t QelZFileFormat::GetFileSize() {
    if (!m_pFile) return kErrRead;
    uint32_t length = 0;
    if (m_pFile->GetLength(&length) != 0) return kErrRead;
    return length;
}
