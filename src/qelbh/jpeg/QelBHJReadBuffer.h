// The read side of the JPEG codec's byte and bit layers.
//
// QelBHJReadBuffer is a refilling byte reader: a block of bytes with a cursor, refilled from a
// parent reader when it runs dry. The root of a chain (the decoder, the read storage) overrides
// ReadNBytes to read its storage; readers made over it (CreateChildReadBuffer) hold 8192-byte
// blocks. A shared reader reads a block it does not own (its parent's, or a whole stream held in
// memory) and never refills. QelBHJReadSimpleBuffer reads one block held in memory.
//
// QelBHJReadMarker holds the payload of one marker segment. QelBHJReadBitBuffer reads
// entropy-coded data: it removes the zero stuffed after 0xFF data bytes and the 0xFF fill bytes
// before markers, and stops at a marker, which it pushes back into its source.
//
// End of input raises QelBHJXPROBLEM 8197 from the single-byte reads and from ReadMarker;
// ReadNBytes answers a short count instead.
#pragma once

#include <cstdint>

#include "qelbh/jpeg/QelBHError.h"
#include "qelz/runtime/QelZObjContents.h"

class QelBHJReadBuffer : public QelZObjContents {
public:
    enum : int32_t { kChildBlockSize = 8192 };

    // share with a parent: the reader takes over the parent's block, capacity, end and cursor
    // and becomes a shared reader. Otherwise it allocates its own block, 8192 bytes when a
    // parent is given, 1 byte when none is, and starts empty. No memory raises 4101.
    explicit QelBHJReadBuffer(QelBHJReadBuffer* parent = nullptr, bool share = false);
    ~QelBHJReadBuffer() override;
    QelBHJReadBuffer(const QelBHJReadBuffer&) = delete;
    QelBHJReadBuffer& operator=(const QelBHJReadBuffer&) = delete;

    // The next byte, 0 to 255.
    virtual int32_t ReadByteP();
    // The next two bytes as a big-endian value, also across a refill.
    virtual int32_t Read2ByteP();
    // Copies up to count bytes into dst (skips them when dst is null). Answers the bytes read,
    // short only when the input ended; 0 for count <= 0. Never raises for the end of input.
    virtual int32_t ReadNBytes(uint8_t* dst, int32_t count);
    // A new reader over this one (8192-byte block, not shared); the caller owns it.
    virtual QelBHJReadBuffer* CreateChildReadBuffer();

    // The code of the next marker (never 0x00 or 0xFF): a marker pushed back by the bit reader
    // first, else the next in the bytes. More than 100 bytes passed over raise 8199.
    uint32_t ReadMarker();

    // Makes the reader a shared reader over bytes it does not own (a stream held in memory);
    // its own block is freed. The bytes must outlive the reader.
    void ShareBlock(const uint8_t* data, int32_t length);

    // Bytes left in the block.
    int32_t Available() const noexcept { return int32_t(m_End - m_Cur); }

    const uint8_t* m_End;      // end of the valid bytes
    const uint8_t* m_Cur;      // next byte
    uint8_t m_PendingMarker;   // marker code pushed back by the bit reader; 0 = none
    uint8_t* m_Buffer;         // the block
    QelBHJReadBuffer* m_Parent;// the reader this one refills from, or none
    int32_t m_Capacity;        // size of the block
    bool m_bShared;            // the block is not this reader's own: no refill, no free

protected:
    // A reader over a block that it owns (owned) or borrows, holding length valid bytes.
    QelBHJReadBuffer(uint8_t* block, int32_t length, bool owned) noexcept;

    // Refills an empty block from the parent. False when the input has ended (or the reader
    // cannot refill).
    bool Refill();
};

// Reads one block held in memory; never refills. The block is handed over (allocated with new[]).
class QelBHJReadSimpleBuffer : public QelBHJReadBuffer {
public:
    QelBHJReadSimpleBuffer(uint8_t* block, int32_t length) noexcept;
    int32_t ReadByteP() override;
    int32_t Read2ByteP() override;
};

// The payload of one marker segment.
class QelBHJReadMarker {
public:
    // Reads the segment length (raises 4098 when it leaves no payload) and up to that many
    // bytes; a truncated segment gives a shorter payload.
    explicit QelBHJReadMarker(QelBHJReadBuffer* source);
    ~QelBHJReadMarker();
    QelBHJReadMarker(const QelBHJReadMarker&) = delete;
    QelBHJReadMarker& operator=(const QelBHJReadMarker&) = delete;

    // Copies count bytes and advances; raises 4098 when fewer remain.
    int32_t ReadNBytes(uint8_t* dst, int32_t count);
    // Advances; raises 4098 when fewer remain.
    void SkipNBytes(int32_t count);
    // Reads a segment length and skips its payload. True only when the payload is longer than
    // 0 and all of it could be skipped.
    static bool SkipMarker(QelBHJReadBuffer* source);

    // Field readers for segment parsers; each raises 4098 past the end of the payload.
    uint8_t ReadByte() {
        if (m_Cur >= m_End) QelBHError::Throw(QelBHJXERR(QelBHError::kBadSegment));
        return *m_Cur++;
    }
    uint16_t Read2Bytes() {
        if (m_End - m_Cur < 2) QelBHError::Throw(QelBHJXERR(QelBHError::kBadSegment));
        const uint16_t v = uint16_t((m_Cur[0] << 8) | m_Cur[1]);
        m_Cur += 2;
        return v;
    }
    // Unread bytes of the payload.
    int32_t Remaining() const noexcept { return int32_t(m_End - m_Cur); }

    QelBHJReadBuffer* m_Source;
    uint8_t* m_Data;       // the payload (owned)
    const uint8_t* m_End;  // end of the bytes actually read
    const uint8_t* m_Cur;  // cursor
};

// Reads entropy-coded data bit by bit. The Huffman decoders use m_Bits and m_BitCount directly:
// they peek the top bits, consume by shifting m_Bits left and lowering m_BitCount, call
// FillBuffer when fewer bits are held than their longest code and CheckBits before taking bits
// that must be there.
class QelBHJReadBitBuffer {
public:
    explicit QelBHJReadBitBuffer(QelBHJReadBuffer* source) noexcept
        : m_Source(source), m_Bits(0), m_BitCount(0), m_Marker(0) {}
    virtual ~QelBHJReadBitBuffer();

    // Adds 16 bits (8 when more than 16 are held) from the source; at a marker it adds the
    // whole data bytes before it, records the marker and pushes it back into the source.
    // Does nothing while a marker is recorded.
    void FillBuffer() {
        const int32_t n = m_BitCount;
        QelBHJReadBuffer* s = m_Source;
        if (!m_Marker && uint32_t(n) <= 16 && s->m_End - s->m_Cur >= 2 && s->m_Cur[0] != 0xFF &&
            s->m_Cur[1] != 0xFF) {
            m_Bits |= ((uint32_t(s->m_Cur[0]) << 8) | s->m_Cur[1]) << (16 - n);
            s->m_Cur += 2;
            m_BitCount = n + 16;
            return;
        }
        FillBufferSlow();
    }
    // Makes sure count bits are valid: a recorded marker marked important raises
    // QelBHJXMARKER with its code, any other is passed over; if the data do not reach count
    // bits, raises QelBHJXMARKER with the marker met (0 when none). Answers count.
    int32_t CheckBits(int32_t count);
    // Ends one stretch of entropy-coded data (at a restart marker or the end of a scan): drops
    // the buffered bits and the recorded marker. The marker pushed back into the source stays
    // there for the next ReadMarker.
    void Flush();

    // 1 for the markers that end entropy-coded data for good: DHT, RST0 to RST7, SOS, DQT, DHP.
    static const uint8_t m_ImportantMarkerTable[256];

    QelBHJReadBuffer* m_Source;
    uint32_t m_Bits;     // unread bits, left-aligned: the next bit is bit 31
    int32_t m_BitCount;  // valid bits in m_Bits; below zero when a decoder took bits past a marker
    uint8_t m_Marker;    // marker met by the last fill; 0 = none

private:
    void FillBufferSlow();
};
