#include "qelbh/jpeg/QelBHJReadBuffer.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

[[noreturn]] void ThrowEndOfData() {
    QelBHError::Throw(QelBHJXPROBLEM(QelBHError::kEndOfData));
}

[[noreturn]] void ThrowBadSegment() {
    QelBHError::Throw(QelBHJXERR(QelBHError::kBadSegment));
}

// A recorded marker that the decoder took bits past is held at this floor, so that decoding
// damaged data block after block cannot run the count away.
constexpr int32_t kBitCountFloor = -(1 << 20);

}  // namespace

// ---------------------------------------------------------------------------------------------
// QelBHJReadBuffer

QelBHJReadBuffer::QelBHJReadBuffer(QelBHJReadBuffer* parent, bool share)
    : m_End(nullptr),
      m_Cur(nullptr),
      m_PendingMarker(0),
      m_Buffer(nullptr),
      m_Parent(parent),
      m_Capacity(0),
      m_bShared(false) {
    if (share && parent) {
        m_Buffer = parent->m_Buffer;
        m_Capacity = parent->m_Capacity;
        m_End = parent->m_End;
        m_Cur = parent->m_Cur;
        m_bShared = true;
        return;
    }
    const int32_t size = parent ? int32_t(kChildBlockSize) : 1;
    m_Buffer = new (std::nothrow) uint8_t[size_t(size)];
    if (!m_Buffer) QelBHError::Throw(QelBHJXERR(QelBHError::kNoMemory));
    m_Capacity = size;
    m_Cur = m_End = m_Buffer;
}

QelBHJReadBuffer::QelBHJReadBuffer(uint8_t* block, int32_t length, bool owned) noexcept
    : m_End(block + (block && length > 0 ? length : 0)),
      m_Cur(block),
      m_PendingMarker(0),
      m_Buffer(block),
      m_Parent(nullptr),
      m_Capacity(block && length > 0 ? length : 0),
      m_bShared(!owned) {}

QelBHJReadBuffer::~QelBHJReadBuffer() {
    if (!m_bShared) delete[] m_Buffer;
}

void QelBHJReadBuffer::ShareBlock(const uint8_t* data, int32_t length) {
    if (!m_bShared) delete[] m_Buffer;
    if (!data || length < 0) length = 0;
    // A shared block is never written: it is neither refilled nor freed.
    m_Buffer = const_cast<uint8_t*>(data);
    m_Capacity = length;
    m_Cur = data;
    m_End = data + length;
    m_bShared = true;
}

bool QelBHJReadBuffer::Refill() {
    if (m_bShared || !m_Parent || !m_Buffer) return false;
    int32_t n = m_Parent->ReadNBytes(m_Buffer, m_Capacity);
    if (n <= 0) return false;
    n = std::min(n, m_Capacity);
    m_Cur = m_Buffer;
    m_End = m_Buffer + n;
    return true;
}

int32_t QelBHJReadBuffer::ReadByteP() {
    if (m_Cur == m_End && !Refill()) ThrowEndOfData();
    return *m_Cur++;
}

int32_t QelBHJReadBuffer::Read2ByteP() {
    if (m_End - m_Cur >= 2) {
        const int32_t v = (m_Cur[0] << 8) | m_Cur[1];
        m_Cur += 2;
        return v;
    }
    const int32_t hi = ReadByteP();
    return (hi << 8) | ReadByteP();
}

int32_t QelBHJReadBuffer::ReadNBytes(uint8_t* dst, int32_t count) {
    int32_t done = 0;
    while (done < count) {
        if (m_Cur == m_End) {
            // A large read with an empty block goes straight to the parent.
            if (!m_bShared && m_Parent && count - done >= m_Capacity) {
                const int32_t n = m_Parent->ReadNBytes(dst ? dst + done : nullptr, count - done);
                if (n <= 0) break;
                done += std::min(n, count - done);
                continue;
            }
            if (!Refill()) break;
        }
        const int32_t n = std::min(count - done, int32_t(m_End - m_Cur));
        if (dst) std::memcpy(dst + done, m_Cur, size_t(n));
        m_Cur += n;
        done += n;
    }
    return done;
}

QelBHJReadBuffer* QelBHJReadBuffer::CreateChildReadBuffer() {
    return new QelBHJReadBuffer(this, false);
}

uint32_t QelBHJReadBuffer::ReadMarker() {
    if (m_PendingMarker) {
        const uint32_t m = m_PendingMarker;
        m_PendingMarker = 0;
        return m;
    }
    int32_t passed = 0;
    for (;;) {
        if (ReadByteP() != 0xFF) {
            if (++passed > 100) QelBHError::Throw(QelBHJXPROBLEM(QelBHError::kNoMarker));
            continue;
        }
        for (;;) {
            const int32_t m = ReadByteP();
            if (m == 0xFF) continue;  // a fill byte: the next byte may still be the code
            if (m != 0) return uint32_t(m);
            // 0xFF 0x00 is a data byte with its stuffed zero: both were passed over.
            passed += 2;
            if (passed > 100) QelBHError::Throw(QelBHJXPROBLEM(QelBHError::kNoMarker));
            break;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// QelBHJReadSimpleBuffer

QelBHJReadSimpleBuffer::QelBHJReadSimpleBuffer(uint8_t* block, int32_t length) noexcept
    : QelBHJReadBuffer(block, length, true) {}

int32_t QelBHJReadSimpleBuffer::ReadByteP() {
    if (m_Cur >= m_End) ThrowEndOfData();
    return *m_Cur++;
}

int32_t QelBHJReadSimpleBuffer::Read2ByteP() {
    if (m_End - m_Cur < 2) ThrowEndOfData();
    const int32_t v = (m_Cur[0] << 8) | m_Cur[1];
    m_Cur += 2;
    return v;
}

// ---------------------------------------------------------------------------------------------
// QelBHJReadMarker

QelBHJReadMarker::QelBHJReadMarker(QelBHJReadBuffer* source)
    : m_Source(source), m_Data(nullptr), m_End(nullptr), m_Cur(nullptr) {
    const int32_t length = source->Read2ByteP() - 2;
    if (length <= 0) ThrowBadSegment();
    m_Data = new (std::nothrow) uint8_t[size_t(length)];
    if (!m_Data) {
        // No room for the payload: it reads as empty, and the stream stays in step.
        source->ReadNBytes(nullptr, length);
        return;
    }
    const int32_t n = source->ReadNBytes(m_Data, length);
    m_Cur = m_Data;
    m_End = m_Data + (n > 0 ? n : 0);
}

QelBHJReadMarker::~QelBHJReadMarker() {
    delete[] m_Data;
}

int32_t QelBHJReadMarker::ReadNBytes(uint8_t* dst, int32_t count) {
    if (count < 0 || m_End - m_Cur < count) ThrowBadSegment();
    if (count > 0 && dst) std::memcpy(dst, m_Cur, size_t(count));
    m_Cur += count;
    return count;
}

void QelBHJReadMarker::SkipNBytes(int32_t count) {
    if (count < 0 || m_End - m_Cur < count) ThrowBadSegment();
    m_Cur += count;
}

bool QelBHJReadMarker::SkipMarker(QelBHJReadBuffer* source) {
    const int32_t length = source->Read2ByteP() - 2;
    if (length <= 0) return false;
    return source->ReadNBytes(nullptr, length) == length;
}

// ---------------------------------------------------------------------------------------------
// QelBHJReadBitBuffer

// Rows of 16 marker codes; 1 at DHT (0xC4), RST0 to RST7 (0xD0 to 0xD7), SOS (0xDA), DQT (0xDB)
// and DHP (0xDE).
const uint8_t QelBHJReadBitBuffer::m_ImportantMarkerTable[256] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0x00
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0x10
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0x20
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0x30
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0x40
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0x50
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0x60
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0x70
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0x80
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0x90
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0xA0
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0xB0
    0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0xC0
    1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 1, 1, 0, 0, 1, 0,  // 0xD0
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0xE0
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0xF0
};

QelBHJReadBitBuffer::~QelBHJReadBitBuffer() = default;

void QelBHJReadBitBuffer::FillBufferSlow() {
    if (m_Marker) {
        if (m_BitCount < kBitCountFloor) m_BitCount = kBitCountFloor;
        return;
    }
    int32_t n = m_BitCount;
    if (n > 24) return;  // no whole byte fits
    int32_t bytes = n > 16 ? 1 : 2;
    QelBHJReadBuffer* const source = m_Source;
    while (bytes-- > 0) {
        int32_t b = source->ReadByteP();
        if (b == 0xFF) {
            int32_t m;
            while ((m = source->ReadByteP()) == 0xFF) {
                // fill bytes: the last 0xFF is the one that counts
            }
            if (m != 0) {
                m_Marker = uint8_t(m);
                source->m_PendingMarker = uint8_t(m);
                break;
            }
            // 0xFF 0x00: a stuffed zero, the 0xFF is data
        }
        // Bits a decoder has already taken past the valid ones (n < 0) are the first bits of
        // this byte: they are dropped.
        if (n <= -8) {
            n += 8;
            continue;
        }
        m_Bits |= uint32_t(b) << (24 - n);
        n += 8;
    }
    m_BitCount = n;
}

int32_t QelBHJReadBitBuffer::CheckBits(int32_t count) {
    if (m_Marker) {
        if (m_ImportantMarkerTable[m_Marker]) QelBHError::Throw(QelBHJXMARKER(m_Marker));
        m_Marker = 0;  // passed over: reading goes on after it
    }
    do {
        FillBuffer();
    } while (m_BitCount < count && !m_Marker && m_BitCount <= 24);
    if (m_BitCount >= count) return count;
    QelBHError::Throw(QelBHJXMARKER(m_Marker));
}

void QelBHJReadBitBuffer::Flush() {
    // Bits taken past the valid ones were zeros read at a marker, in damaged data. The marker
    // ends this stretch of data: nothing after it is read here. Without a marker the missing
    // bits are still ahead in the source and are read and dropped.
    if (m_BitCount < 0 && !m_Marker) CheckBits(0);
    m_Bits = 0;
    m_BitCount = 0;
    m_Marker = 0;
}
