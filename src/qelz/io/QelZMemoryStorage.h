// QelZMemoryStorage: a stream over a caller's memory buffer of fixed length. The buffer is not
// owned and never grows; reads and writes that run past its end move the bytes that fit and
// report it.
#pragma once

#include <cstdint>

#include "qelz/io/QelZStorage.h"

class QelZMemoryStorage : public QelZStorage {
public:
    QelZMemoryStorage() noexcept : m_pBuffer(nullptr), m_nBufferLength(0) {}
    // A negative length counts as 0; a null buffer as an empty one.
    QelZMemoryStorage(void* buffer, int32_t length);

    // Moves up to count bytes at the position (a negative count moves none) and advances it;
    // count becomes the bytes moved. kErrWrite / kErrRead when the buffer ended first.
    int16_t Write(const void* data, int32_t& count) override;
    int16_t Read(void* data, int32_t& count) override;

    // The length may be set only within the buffer: a length beyond it (or negative) gives
    // kErrSetLength, so that the stream never reaches past the caller's block.
    int16_t SetLength(int32_t length) override;

    // Takes a new buffer; the position is pulled back when it lies beyond the new length.
    virtual void SetBuffer(void* buffer, int32_t length);
    virtual void* GetBuffer() { return m_pBuffer; }

private:
    // Cuts count to what lies between the position and the end; true when it had to be cut.
    bool Fit(int32_t& count) const;

    void* m_pBuffer;
    int32_t m_nBufferLength;  // bytes of the caller's buffer
};
