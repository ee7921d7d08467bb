// The least a byte stream must offer for a string to read and write itself on it
// (QelZString::Realize and QelZString::Serialize). The byte streams of the file layer implement
// it; anything that moves exact byte counts can.
#pragma once

#include <cstdint>

// Statuses of the stream area used by the string's stream form (0 is success).
constexpr int16_t kQelZStreamErrWrite = -10601;      // a write failed
constexpr int16_t kQelZStreamErrRead = -10602;       // a read failed
constexpr int16_t kQelZStreamErrEndOfData = -10605;  // the data ends before what was asked for

class QelZStringStream {
public:
    virtual ~QelZStringStream() = default;

    // Reads exactly n bytes (n >= 0) into p from the current position and advances past them.
    // Returns 0 on success, or a non-zero (negative) status when the n bytes could not all be
    // read; the contents of p and the position are then unspecified.
    virtual int16_t ReadBlock(void* p, int32_t n) = 0;

    // Writes exactly n bytes (n >= 0) from p at the current position and advances past them.
    // Returns 0 on success, or a non-zero (negative) status when they could not all be written.
    virtual int16_t WriteBlock(const void* p, int32_t n) = 0;

    // The number of bytes that can still be read from the current position, or -1 when the
    // stream cannot tell. Readers use it to refuse lengths that the stream cannot hold before
    // they allocate for them.
    virtual int32_t GetRemaining() = 0;

protected:
    QelZStringStream() = default;
    QelZStringStream(const QelZStringStream&) = default;
    QelZStringStream& operator=(const QelZStringStream&) = default;
};
