// QelZStorage: the random-access byte stream through which every reader and writer works. A
// stream has a current position (the marker) and a length, both signed 32-bit, reads and writes
// blocks with an in-out byte count and answers a few questions about itself. The concrete forms
// (file, memory, growable memory, cache, text lines, filter) derive from it.
//
// Streams are shared objects: they are normally held through a QelZObjContainer holder. A stream
// belongs to one thread at a time and takes no locks.
//
// Typed reads and writes put integers on the stream least significant byte first whatever the
// machine, and real numbers in the stream's own 8-byte form (see Write_FLT64).
//
// Every stream is also a QelZStringStream, so a QelZString can read and write itself on it.
#pragma once

#include <cstdint>

#include "qelz/io/QelZFileReadAnalizer.h"
#include "qelz/runtime/QelZObjContainer.h"
#include "qelz/runtime/QelZObjContents.h"
#include "qelz/runtime/QelZStringStream.h"

class QelZCacheManKey;
class QelZFileSpecify4html;
class QelZPoint;
class QelZString;

class QelZStorage : public QelZObjContents, public QelZStringStream {
public:
    // Where a new position is counted from.
    enum EStorageFrom : int32_t {
        FROM_BEGIN = 1,    // the offset is the new position
        FROM_END = 2,      // the offset is counted from the length
        FROM_CURRENT = 3,  // the offset is added to the current position
    };

    // Attribute bits (GetAttribute).
    static constexpr uint32_t ATTR_READ = 0x01;      // the stream can be read
    static constexpr uint32_t ATTR_WRITE = 0x02;     // the stream can be written
    static constexpr uint32_t ATTR_POSITION = 0x20;  // the position can be set
    static constexpr uint32_t ATTR_RESIZE = 0x40;    // the length can be set
    static constexpr uint32_t ATTR_LENGTH = 0x80;    // the length is known
    static constexpr uint32_t ATTR_ALL = 0xE3;

    // Kinds (GetType).
    static constexpr int32_t TYPE_PLAIN = 0;
    static constexpr int32_t TYPE_CACHE = 1;
    static constexpr int32_t TYPE_FILE = 3;
    static constexpr int32_t TYPE_FILTER = 5;
    static constexpr int32_t TYPE_MEMORY_BROWSE = 6;
    static constexpr int32_t TYPE_MEMORY = 7;
    static constexpr int32_t TYPE_MEMORY_WRITE = 8;

    // Statuses (0 is success).
    static constexpr int16_t kErrGeneral = -10001;       // general failure
    static constexpr int16_t kErrNoMemory = -10003;      // memory could not be had
    static constexpr int16_t kErrNoStream = -10004;      // a filter or cache wraps no stream
    static constexpr int16_t kErrNotSupported = -10006;  // not supported by this form
    static constexpr int16_t kErrWrite = kQelZStreamErrWrite;          // -10601 a write failed
    static constexpr int16_t kErrRead = kQelZStreamErrRead;            // -10602 a read failed
    static constexpr int16_t kErrSetLength = -10603;                   // the length cannot be set
    static constexpr int16_t kErrSetMarker = -10604;                   // the position cannot be set
    static constexpr int16_t kErrEndOfData = kQelZStreamErrEndOfData;  // -10605 end of data

    QelZStorage() noexcept : m_nMarker(0), m_nLength(0) {}
    ~QelZStorage() override;
    QelZStorage(const QelZStorage&) = delete;
    QelZStorage& operator=(const QelZStorage&) = delete;

    // --- Virtual operations ----------------------------------------------------------------
    virtual int32_t GetType() const;
    // Base: the target (offset; length - offset from the end; marker + offset from the current
    // position; any other from keeps the position) clamped to [0, GetLength()]; always 0.
    virtual int16_t SetMarker(int32_t offset, EStorageFrom from);
    virtual int32_t GetMarker();
    // Base: stores the length; a shorter length pulls the position back to it; 0.
    virtual int16_t SetLength(int32_t length);
    virtual int32_t GetLength();
    // Write/Read up to count bytes at the position, advance it and set count to the bytes moved.
    // A negative count moves nothing. Base: kErrNotSupported (Read also sets count to 0). A read
    // that meets the end of the data returns kErrEndOfData when nothing could be read; a partial
    // read reports 0 (memory forms) or kErrEndOfData (file form) with the smaller count.
    virtual int16_t Write(const void* data, int32_t& count);
    virtual int16_t Read(void* data, int32_t& count);
    virtual int16_t Flush();
    // Replaces this stream's whole content by the source's; see the .cpp for the statuses
    // (1 when either stream lacks the abilities needed or memory is short).
    virtual int16_t CopyFrom(QelZStorage& source, int32_t chunk);
    virtual uint32_t GetAttribute() const;
    // A file-backed form fills where with its file's specification; base -1.
    virtual int16_t GetItsFileLocation(QelZFileSpecify4html* where);
    // Pointer to the bytes at the position and, in *remaining, their number up to the end; only
    // the growable memory stream has one. Base: *remaining = 0, null.
    virtual void* GetDataPtr(int32_t* remaining);
    // Copies the key that identifies the stream's content; base: a trace and -1.
    virtual int16_t GetCacheManKey(QelZCacheManKey* key);
    // Read-ahead hooks of the platform's asynchronous file stream; every form here returns -1
    // (no read-ahead help available).
    virtual int16_t SetFileReadPattern(int32_t a, int32_t b, int32_t c);
    virtual int16_t ResetAnalizeReadLocation();
    virtual int16_t GetAnalizeReadLocation(int32_t* a, int32_t* b, int32_t* c, int32_t* d);
    virtual int16_t SetFileReadAnalizer(QelZObjContainer<QelZFileReadAnalizer> analizer);
    virtual int16_t SetFileReadAnalize(uint8_t on);

    // --- Typed writes (little-endian); the first failing status is returned ------------------
    int16_t Write_INT32S(int32_t v);
    int16_t Write_INT32U(uint32_t v);
    int16_t Write_INT16S(int16_t v);
    int16_t Write_INT16U(uint16_t v);
    int16_t Write_INT8S(int8_t v);
    int16_t Write_INT8U(uint8_t v);
    int16_t Write_Boolean(uint8_t v);
    // 8 bytes: binary exponent E (signed 16-bit), then a 48-bit word whose bit 47 is the sign and
    // bits 0-46 the decimal mantissa M = round(|m| * 10^14) of frexp's m (0.5 <= |m| < 1). The
    // value read back is +-(M / 10^14) * 2^E, about 14 significant digits. Infinities are kept
    // as the largest mantissa with exponent 32767 (read back as infinities); NaN is written as 0.
    int16_t Write_FLT64(double v);
    // A 32-bit length, then the bytes without terminator. Null writes an empty text.
    int16_t Write_CString(const char* text);
    int16_t Write_Point(const QelZPoint& p);

    // --- Typed reads: the target is assigned only when its bytes were all read ---------------
    int16_t Read_INT32S(int32_t& v);
    int16_t Read_INT32U(uint32_t& v);
    int16_t Read_INT16S(int16_t& v);
    int16_t Read_INT16U(uint16_t& v);
    int16_t Read_INT8S(int8_t& v);
    int16_t Read_INT8U(uint8_t& v);
    int16_t Read_Boolean(uint8_t& v);
    int16_t Read_FLT64(double& v);
    // A negative length gives kErrRead, a length beyond the known remaining bytes (or bytes that
    // do not arrive) kErrEndOfData, exhausted memory kErrNoMemory; the string is then unchanged.
    int16_t Read_CString(QelZString& s);
    // x and y are each assigned after their own read.
    int16_t Read_Point(QelZPoint& p);

    // 1 when the source can be read, positioned and has a known length; else 0.
    static uint8_t canCopy(const QelZStorage& source);
    // Appends count bytes (0: everything after the source's position) of the source at this
    // stream's position, in blocks of chunk bytes (0 or more than the amount: one block). -1
    // when the source does not hold count bytes after its position or count is negative;
    // kErrNoMemory without memory; kErrEndOfData or kErrWrite when a transfer comes up short
    // without a failing status; else the last status.
    int16_t WriteFrom(QelZStorage& source, int32_t count, int32_t chunk);

    // --- QelZStringStream ------------------------------------------------------------------
    int16_t ReadBlock(void* p, int32_t n) override;
    int16_t WriteBlock(const void* p, int32_t n) override;
    // Length minus position (never negative) when the length is known, else -1.
    int32_t GetRemaining() override;

protected:
    int16_t WriteExact(const void* p, int32_t n) { return WriteBlock(p, n); }
    int16_t ReadExact(void* p, int32_t n) { return ReadBlock(p, n); }

    int32_t m_nMarker;  // current position, for forms that keep it here
    int32_t m_nLength;  // current length, for forms that keep it here
};
