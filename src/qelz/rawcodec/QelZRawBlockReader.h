// QelZRawBlockReader: the bounded, buffered byte source of the sample decompressors.
//
// It reads a window of a stream (from a start position, at most a given number of bytes and never
// past the stream's length) in large blocks, so that the bit readers above it take bytes from
// memory and make one stream call per block. Each reader remembers its own stream position and
// positions the stream before every block it reads, so two readers (the Canon low-bit data and
// the Canon coded data) can share one stream.
//
// The end of the window is not an error by itself: the bit readers pad with zero bits and fail
// only when a value would take bits from the padding.
#pragma once

#include <cstdint>
#include <vector>

class QelZStorage;

// Statuses of the decompressors (besides a stream's own failing status, passed through).
namespace QelZRawCodecStatus {
constexpr int16_t kBadRequest = -1;     // not open, a wrong argument, a read after the last line
constexpr int16_t kEndOfData = -10605;  // the coded data ended before the line was filled
constexpr int16_t kCorrupt = -10701;    // a code that matches no symbol, a value out of range
}  // namespace QelZRawCodecStatus

class QelZRawBlockReader {
public:
    static constexpr int32_t kBlockBytes = 65536;

    QelZRawBlockReader() = default;
    QelZRawBlockReader(const QelZRawBlockReader&) = delete;
    QelZRawBlockReader& operator=(const QelZRawBlockReader&) = delete;

    // Window from stream position start, at most limit bytes (negative: to the stream's end),
    // cut at the stream's length. 0, or -1 without a stream or with a start outside the stream.
    int16_t Open(QelZStorage* stream, int64_t start, int64_t limit, int32_t blockBytes = kBlockBytes);
    void Close();

    // Bytes of the window not yet handed out (buffered or not).
    int64_t Remaining() const { return (m_nEnd - m_nNext) + (m_pEnd - m_pCur); }
    int64_t WindowBytes() const { return m_nEnd - m_nStart; }
    // The status of a failed stream call, 0 while none failed.
    int16_t StreamStatus() const { return m_nStatus; }

    // The next byte; false at the end of the window or when the stream failed.
    bool Next(uint8_t* byte) {
        if (m_pCur == m_pEnd && !Fill()) return false;
        *byte = *m_pCur++;
        return true;
    }
    // Direct access to the buffered bytes: [Cur(), End()). Advance(n) hands n of them out.
    const uint8_t* Cur() const { return m_pCur; }
    const uint8_t* End() const { return m_pEnd; }
    void Advance(int32_t n) { m_pCur += n; }
    // Reads the next block when the buffer is used up; false at the end or on a stream failure.
    bool Fill();
    // Copies exactly n bytes; false (nothing defined about *out) when the window ends first.
    bool ReadBytes(uint8_t* out, int32_t n);
    // Moves to window offset (0 = start); only forward moves are cheap. False outside the window.
    bool SeekWindow(int64_t offset);
    // Window offset of the next byte to be handed out.
    int64_t Tell() const { return m_nNext - (m_pEnd - m_pCur) - m_nStart; }

private:
    QelZStorage* m_pStream = nullptr;
    int64_t m_nStart = 0;  // stream position of the window's first byte
    int64_t m_nEnd = 0;    // stream position just past the window
    int64_t m_nNext = 0;   // stream position of the next block
    int32_t m_nBlock = kBlockBytes;
    int16_t m_nStatus = 0;
    std::vector<uint8_t> m_Buffer;
    const uint8_t* m_pCur = nullptr;
    const uint8_t* m_pEnd = nullptr;
};
