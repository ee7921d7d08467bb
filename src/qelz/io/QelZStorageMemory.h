// QelZStorageMemory: a read-write stream over a memory block. It starts on a caller's block
// (not owned) and never grows by writing; SetLength moves it to a zero-filled block of its own,
// which it frees.
#pragma once

#include <cstdint>

#include "qelz/io/QelZStorageMemBrowse.h"

class QelZStorageMemory : public QelZStorageMemBrowse {
public:
    QelZStorageMemory(void* data = nullptr, int32_t length = 0);
    ~QelZStorageMemory() override;

    int32_t GetType() const override { return TYPE_MEMORY; }
    uint32_t GetAttribute() const override { return ATTR_ALL; }
    // At or beyond the end: count 0 and kErrEndOfData; else the count is cut to the bytes left,
    // they are copied and the position advances; 0.
    int16_t Write(const void* data, int32_t& count) override;
    // A new zero-filled block of length bytes holding the old bytes that fit, owned by the
    // stream (0: no block). kErrSetLength for a negative length or no memory, nothing changed.
    int16_t SetLength(int32_t length) override;

    // Takes the caller's block (not owned), freeing an owned one first.
    void SetBuffer(const void* data, int32_t length) override;

    // Frees an owned block and empties the stream.
    void purgeBuffer();

private:
    uint8_t m_bOwnBuffer;
};
