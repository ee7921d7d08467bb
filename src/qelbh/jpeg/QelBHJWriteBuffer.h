// The write side of the JPEG codec's byte and bit layers: the abstract byte writer with its
// marker operations, a 1024-byte staging writer in front of another writer, and the bit writer
// of entropy-coded data, which stuffs a zero after every 0xFF byte and pads with one bits.
#pragma once

#include <cstdint>

class QelBHJWriteBuffer {
public:
    QelBHJWriteBuffer() = default;
    virtual ~QelBHJWriteBuffer();
    QelBHJWriteBuffer(const QelBHJWriteBuffer&) = delete;
    QelBHJWriteBuffer& operator=(const QelBHJWriteBuffer&) = delete;

    // Hands staged bytes on; nothing here.
    virtual void Flush();
    // Writes the low 8 bits of b.
    virtual void WriteByte(uint32_t b) = 0;
    // Writes count bytes; by default one WriteByte each.
    virtual void WriteNBytes(const uint8_t* data, int32_t count);

    // Big-endian 16-bit value.
    void Write2Bytes(uint32_t value) {
        WriteByte(value >> 8);
        WriteByte(value);
    }
    // 0xFF, then the marker code.
    void WriteMarker(int32_t code) {
        WriteByte(0xFF);
        WriteByte(uint32_t(code));
    }
};

// Stages bytes in a 1024-byte block and hands each full block to its output in one WriteNBytes.
// The destructor does not flush.
class QelBHJWriteSimpleBuffer : public QelBHJWriteBuffer {
public:
    enum : int32_t { kBlockSize = 1024 };

    // Allocates the block; no memory raises 4101.
    QelBHJWriteSimpleBuffer();
    ~QelBHJWriteSimpleBuffer() override;

    void SetOutput(QelBHJWriteBuffer* output) noexcept { m_Output = output; }

    // Hands the staged bytes to the output (8198 when there is none) and empties the block.
    void Flush() override;
    void WriteByte(uint32_t b) override {
        *m_Cur++ = uint8_t(b);
        if (m_Cur == m_End) Flush();
    }

    uint8_t* m_Cur;
    uint8_t* m_End;
    uint8_t* m_Start;             // the block (owned)
    QelBHJWriteBuffer* m_Output;  // receives the bytes (not owned)
};

// Writes entropy-coded data: bits most significant first, a 0x00 after every 0xFF byte, the last
// byte padded with one bits.
class QelBHJWriteBitBuffer {
public:
    explicit QelBHJWriteBitBuffer(QelBHJWriteBuffer* output) noexcept
        : m_Output(output), m_Bits(0), m_BitCount(0) {}
    virtual ~QelBHJWriteBitBuffer();
    QelBHJWriteBitBuffer(const QelBHJWriteBitBuffer&) = delete;
    QelBHJWriteBitBuffer& operator=(const QelBHJWriteBitBuffer&) = delete;

    // Completes the last byte with one bits and writes it; nothing when no bit is pending.
    virtual void Flush();
    // Appends the low count bits of value (count up to 32), most significant first. Answers the
    // bits still pending, 0 to 7.
    virtual int32_t WriteBits(uint32_t value, uint32_t count);

    // Entry n: the low 8 - n bits set, which pad n pending bits to a byte.
    static const uint8_t uPadData[8];

    QelBHJWriteBuffer* m_Output;
    uint32_t m_Bits;     // pending bits, left-aligned from bit 31
    int32_t m_BitCount;  // pending bits, 0 to 7 between calls

protected:
    void PutBytes(int32_t n) {
        while (n >= 8) {
            const uint32_t b = m_Bits >> 24;
            m_Output->WriteByte(b);
            if (b == 0xFF) m_Output->WriteByte(0);
            m_Bits <<= 8;
            n -= 8;
        }
        m_BitCount = n;
    }
};
