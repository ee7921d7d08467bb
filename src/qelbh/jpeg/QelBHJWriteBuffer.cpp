#include "qelbh/jpeg/QelBHJWriteBuffer.h"

#include <new>

#include "qelbh/jpeg/QelBHError.h"

QelBHJWriteBuffer::~QelBHJWriteBuffer() = default;

void QelBHJWriteBuffer::Flush() {}

void QelBHJWriteBuffer::WriteNBytes(const uint8_t* data, int32_t count) {
    for (int32_t i = 0; i < count; ++i) WriteByte(data[i]);
}

QelBHJWriteSimpleBuffer::QelBHJWriteSimpleBuffer()
    : m_Cur(nullptr), m_End(nullptr), m_Start(nullptr), m_Output(nullptr) {
    m_Start = new (std::nothrow) uint8_t[kBlockSize];
    if (!m_Start) QelBHError::Throw(QelBHJXERR(QelBHError::kNoMemory));
    m_Cur = m_Start;
    m_End = m_Start + kBlockSize;
}

QelBHJWriteSimpleBuffer::~QelBHJWriteSimpleBuffer() {
    delete[] m_Start;
}

void QelBHJWriteSimpleBuffer::Flush() {
    if (m_Cur == m_Start) return;
    const int32_t n = int32_t(m_Cur - m_Start);
    m_Cur = m_Start;  // emptied first, so that a refused write does not stage the bytes twice
    if (!m_Output) QelBHError::Throw(QelBHJXPROBLEM(QelBHError::kWriteRefused));
    m_Output->WriteNBytes(m_Start, n);
}

const uint8_t QelBHJWriteBitBuffer::uPadData[8] = {0x00, 0x7F, 0x3F, 0x1F, 0x0F, 0x07, 0x03, 0x01};

QelBHJWriteBitBuffer::~QelBHJWriteBitBuffer() = default;

int32_t QelBHJWriteBitBuffer::WriteBits(uint32_t value, uint32_t count) {
    if (count == 0) return m_BitCount;
    if (count > 24) {
        // More than fits beside 7 pending bits: the high part first.
        WriteBits(value >> 16, count - 16);
        value &= 0xFFFF;
        count = 16;
    } else {
        value &= (1u << count) - 1;
    }
    const int32_t n = m_BitCount + int32_t(count);
    m_Bits |= value << (32 - n);
    PutBytes(n);
    return m_BitCount;
}

void QelBHJWriteBitBuffer::Flush() {
    if (m_BitCount > 0) {
        const uint32_t b = (m_Bits >> 24) | uPadData[m_BitCount];
        m_Output->WriteByte(b);
        if (b == 0xFF) m_Output->WriteByte(0);
    }
    m_Bits = 0;
    m_BitCount = 0;
}
