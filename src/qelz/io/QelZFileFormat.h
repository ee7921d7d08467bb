// QelZFileFormat: the library's own multi-purpose container file. A 76-byte file header is
// followed by a chain of sessions, each a 20-byte session header and a payload written by one
// object; sessions follow one another without gaps and never nest. The multi-byte fields of both
// headers are in the byte order named by the file header (a zero byte-order word: little-endian;
// anything else: big-endian); the writer uses the machine's order.
//
// The ten raw file operations are virtual, so a subclass can keep the whole container inside
// another stream; everything else goes through them. A container belongs to one thread at a
// time.
//
// Reading walks the chain defensively: a session whose size is below 20 (an unfinished one
// stores 0) ends the readable part of the file, as does a session reaching past the end of the
// file or past 4 GiB, so every step advances and no chain can loop.
#pragma once

#include <cstdint>

class QelZFile;
class QelZFileSpecify;

// The 76-byte file header, fields in the machine's byte order.
struct _QELZFILEFORMAT_HEADER {
    char m_Signature[32];      // "QEL Multi purpose file format." 0x1A 0x00
    uint8_t m_Reserved[32];    // zero
    uint32_t m_nByteOrder;     // 0: little-endian file; otherwise big-endian
    uint32_t m_nVersion;       // 1
    uint32_t m_nFirstSession;  // offset of the first session, 76
};

// The 20-byte session header, fields in the machine's byte order.
struct _QELZFILEFORMAT_SESSION_HEADER {
    uint32_t m_nSize;        // whole session with its header; 0 while being written
    uint32_t m_nOne;         // 1
    uint32_t m_nType;        // chosen by the writer
    uint32_t m_nParameter;   // chosen by the writer
    uint32_t m_nHeaderSize;  // 20
};

class QelZFileFormat {
public:
    static constexpr uint32_t kFileHeaderBytes = 76;
    static constexpr uint32_t kSessionHeaderBytes = 20;
    static constexpr uint32_t kVersion = 1;
    static constexpr uint32_t kCopyBlockBytes = 1048576;

    // Statuses of the container (file-area statuses of QelZFile pass through as well).
    static constexpr int16_t kErrCreate = -10701;        // Create while open / a raw file attached
    static constexpr int16_t kErrOpen = -10702;          // Open* while open / a raw file attached
    static constexpr int16_t kErrClose = -10703;         // Close while closed / no raw file
    static constexpr int16_t kErrGetPointer = -10704;    // GetFilePointer without a raw file
    static constexpr int16_t kErrSetPointer = -10705;    // SetFilePointer without a raw file
    static constexpr int16_t kErrWrite = -10706;         // no raw file, or outside a session
    static constexpr int16_t kErrRead = -10707;          // no raw file or not open; no file size
    static constexpr int16_t kErrVersion = -10708;       // the header's version is not 1
    static constexpr int16_t kErrBeginSession = -10709;  // not open, or already in a session
    static constexpr int16_t kErrEndSession = -10710;    // not open, or not in a session
    static constexpr int16_t kErrReadSession = -10711;   // not open; a copy with no session read
    static constexpr int16_t kErrUndo = -10713;          // nothing to undo
    // The chain ends (past the last session, a session below 20 bytes or beyond the file).
    static constexpr int16_t kErrEndOfFile = -10510;

    QelZFileFormat();
    QelZFileFormat(const QelZFileFormat&) = delete;
    QelZFileFormat& operator=(const QelZFileFormat&) = delete;

    // --- Raw file operations (on a QelZFile of the object's own) ---------------------------------
    // Attaches a new file on spec and creates it (kQelZFileErrExists when it exists).
    virtual int16_t CreateFile(const QelZFileSpecify* spec);
    // Attach a new file on spec and open it for reading, or empty it and open it for writing.
    virtual int16_t OpenFileForRead(const QelZFileSpecify* spec);
    virtual int16_t OpenFileForWrite(const QelZFileSpecify* spec);
    // Closes and detaches the file (a failing close keeps it attached).
    virtual int16_t CloseFile();
    // Exactly n bytes, or the file's status (a read meeting the end: kQelZFileErrEndOfFile).
    virtual int16_t WriteFile(const void* data, uint32_t n);
    virtual int16_t ReadFile(void* data, uint32_t n);
    virtual int16_t DeleteFile(const QelZFileSpecify* spec);
    // Gives the file of from the file name of to.
    virtual int16_t RenameFile(const QelZFileSpecify* from, const QelZFileSpecify* to);
    virtual int16_t GetFilePointer(uint32_t* position);
    // From the beginning.
    virtual int16_t SetFilePointer(uint32_t position);
    // Closes the raw file when the container is open; a session being written is not finished.
    virtual ~QelZFileFormat();

    // --- Container -------------------------------------------------------------------------------
    // Fills a header with the signature, zero reserved bytes, the machine's byte-order word,
    // version 1 and the first session at 76.
    static void InitFileHeader(_QELZFILEFORMAT_HEADER* header);
    void InitFileHeader() { InitFileHeader(&m_Header); }

    // A new file (Create) or an existing one emptied (OpenForWrite) with a fresh file header.
    int16_t Create(const QelZFileSpecify* spec);
    int16_t OpenForWrite(const QelZFileSpecify* spec);
    // Reads and checks the file header (kErrVersion for another version). The signature text
    // is not compared.
    int16_t OpenForRead(const QelZFileSpecify* spec);
    int16_t Close();
    // Writes the open file's data through to the disk (before a temporary is renamed into place).
    int16_t Flush();

    // Writes a session header with size 0 at the current position and enters the session.
    int16_t BeginSession(uint32_t type, uint32_t parameter);
    // Patches the session's size and leaves the session.
    int16_t EndSession();
    int16_t Write(const void* data, uint32_t n);
    int16_t Read(void* data, uint32_t n);
    // Moves to the next session and reports its type, parameter and payload size (each pointer
    // optional); the file is then at the payload. kErrEndOfFile (or the file's status) when no
    // further valid session follows.
    int16_t ReadSessionHeader(uint32_t* type, uint32_t* parameter, uint32_t* payloadSize);
    // Makes the next ReadSessionHeader read the same session again. kErrUndo when there is
    // nothing to undo.
    int16_t UndoReadSessionHeader();
    // Copies the session last read from source into this container as a new session.
    int16_t CopyTheSession(QelZFileFormat& source);

    // 1 when the open file's byte order differs from the machine's.
    uint8_t IsNeedLBConv() const;
    // The length of the attached raw file, or kErrRead.
    virtual int64_t GetFileSize();
    int16_t Delete(const QelZFileSpecify* spec) { return DeleteFile(spec); }
    int16_t Rename(const QelZFileSpecify* from, const QelZFileSpecify* to) {
        return RenameFile(from, to);
    }

    uint8_t IsOpen() const { return m_bOpen; }
    uint8_t IsInSession() const { return m_bInSession; }
    const _QELZFILEFORMAT_HEADER& GetHeader() const { return m_Header; }

protected:
    // Writes the header with the machine's byte order.
    int16_t WriteHeader();
    int16_t WriteSessionHeader(const _QELZFILEFORMAT_SESSION_HEADER& h);
    // Opens with the given raw operation and writes a fresh header.
    int16_t OpenNew(int16_t (QelZFileFormat::*open)(const QelZFileSpecify*),
                    const QelZFileSpecify* spec, int16_t busy);

    uint8_t m_bOpen;
    uint8_t m_bInSession;
    uint8_t m_bFileBigEndian;  // the open file's byte order
    _QELZFILEFORMAT_HEADER m_Header;
    _QELZFILEFORMAT_SESSION_HEADER m_SessionHeader;
    uint32_t m_nSessionStart;
    QelZFile* m_pFile;
};
