// QelZStorageReader: a buffered forward reader over a stream for the text parsers. It keeps its
// own position and reads the stream through a window of m_nBufferingBytes bytes (4096 by
// default), so that many small line reads cost one stream read per window. The stream itself is
// only moved when a window is filled.
#pragma once

#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#include "qelz/io/QelZStorage.h"
#include "qelz/runtime/QelZBuffer.h"

class QelZStorageReader {
public:
    static constexpr int32_t m_DefaultBufferingBytes = 4096;

    // Reads storage (not owned; null makes every operation fail) from position start.
    QelZStorageReader(QelZStorage* storage, int32_t start) noexcept
        : m_pStorage(storage),
          m_nPosition(start),
          m_nBufferStart(0),
          m_nBufferEnd(0),
          m_nBufferingBytes(m_DefaultBufferingBytes) {}
    QelZStorageReader(const QelZStorageReader&) = delete;
    QelZStorageReader& operator=(const QelZStorageReader&) = delete;

    // Fills the window at the reader's position. 0, or -1 without a stream, at or beyond the
    // stream's end, without memory; or the status of a failing seek or read.
    int16_t ReadToBuffer();
    // Moves the reader (not the stream): to offset, position + offset, or length - offset (from
    // the end). A target inside the window is taken at once, any other must lie in [0, length].
    // 0 or -1.
    int16_t Seek(int32_t offset, QelZStorage::EStorageFrom from);

    // Reads one line at the reader's position into *target. CR, LF, CR LF and LF CR each end a
    // line (CR CR and LF LF end two lines, the second empty); a line may be empty; a line that
    // runs to the end of the stream is returned without a line end. 0 when a line was produced,
    // -1 at the end of the stream or on failure (the target is then unchanged).
    //
    // S is a string type with GetBufferSetLength(int n) (a writable buffer of n + 1 bytes) and
    // ReleaseBuffer(int n).
    template <class S>
    int16_t ReadString(S* target);

    int32_t GetPosition() const noexcept { return m_nPosition; }

private:
    bool InWindow() const noexcept {
        return m_nPosition >= m_nBufferStart && m_nPosition < m_nBufferEnd;
    }
    const uint8_t* WindowAt(int32_t pos) const noexcept {
        return m_Buffer.GetData() + (pos - m_nBufferStart);
    }
    template <class S>
    int16_t ReadLine(S* target);
    template <class S>
    static void Store(S* target, const char* p, size_t n);

    QelZStorage* m_pStorage;
    int32_t m_nPosition;
    QelZBuffer<unsigned char> m_Buffer;
    int32_t m_nBufferStart;
    int32_t m_nBufferEnd;
    int32_t m_nBufferingBytes;
};

template <class S>
void QelZStorageReader::Store(S* target, const char* p, size_t n) {
    char* buf = target->GetBufferSetLength(int(n));
    if (n) std::memcpy(buf, p, n);
    buf[n] = '\0';
    target->ReleaseBuffer(int(n));
}

template <class S>
int16_t QelZStorageReader::ReadString(S* target) {
    if (!target) return -1;
    if (!InWindow() && ReadToBuffer() != 0) return -1;

    // Bytes of a line that runs past the window are collected here; a line inside one window is
    // stored straight from it. The loop (rather than a call per window) keeps the stack flat for
    // lines of any length.
    try {
        return ReadLine(target);
    } catch (const std::bad_alloc&) {
        return -1;
    }
}

template <class S>
int16_t QelZStorageReader::ReadLine(S* target) {
    std::string carry;
    for (;;) {
        const uint8_t* w = WindowAt(m_nPosition);
        const int32_t avail = m_nBufferEnd - m_nPosition;
        int32_t i = 0;
        while (i < avail && w[i] != 13 && w[i] != 10) ++i;
        if (i < avail) {
            const uint8_t end = w[i];
            if (carry.empty()) {
                Store(target, reinterpret_cast<const char*>(w), size_t(i));
            } else {
                carry.append(reinterpret_cast<const char*>(w), size_t(i));
                Store(target, carry.data(), carry.size());
            }
            m_nPosition += i + 1;
            if (m_nPosition >= m_nBufferEnd && ReadToBuffer() != 0) return 0;
            const uint8_t other = end == 13 ? 10 : 13;
            if (*WindowAt(m_nPosition) == other) ++m_nPosition;
            return 0;
        }
        carry.append(reinterpret_cast<const char*>(w), size_t(avail));
        m_nPosition = m_nBufferEnd;
        if (ReadToBuffer() != 0) {
            Store(target, carry.data(), carry.size());
            return 0;
        }
    }
}
