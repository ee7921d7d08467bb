// QelZStorageMemoryWrite: a growable memory stream for building files in memory. Writes always
// store the whole count, growing the block in units of 153,600 bytes (the first block has the
// estimated size when that is enough); Shrink trims the slack before the block is handed on.
#pragma once

#include <cstdint>

#include "qelz/io/QelZStorage.h"

class QelZStorageMemoryWrite : public QelZStorage {
public:
    static constexpr int32_t kUnitBytes = 153600;

    QelZStorageMemoryWrite() noexcept;
    ~QelZStorageMemoryWrite() override;

    int32_t GetType() const override { return TYPE_MEMORY_WRITE; }
    // Writes the whole count at the position; bytes between the length and a position beyond it
    // read as zero. kErrNoMemory (nothing written, count 0) when the block cannot grow, kErrWrite
    // when the end would lie beyond what a stream can address; else 0.
    int16_t Write(const void* data, int32_t& count) override;
    // At or beyond the length: count 0 and kErrEndOfData; else min(count, length - position)
    // bytes; 0.
    int16_t Read(void* data, int32_t& count) override;
    // offset, position + offset or length + offset (from the end), clamped to [0, length]:
    // kErrGeneral when it had to be clamped; any other from changes nothing; 0.
    int16_t SetMarker(int32_t offset, EStorageFrom from) override;
    int32_t GetMarker() override { return m_nWriteMarker; }
    // A longer length zero-fills the new bytes (growing the block when needed); a shorter one
    // cuts the content without moving the position. kErrSetLength for a negative length,
    // kErrNoMemory when the block cannot grow.
    int16_t SetLength(int32_t length) override;
    int32_t GetLength() override { return m_nDataLength; }
    // Pointer to the byte at the position; *remaining = length - position (0 at or past the end).
    void* GetDataPtr(int32_t* remaining) override;

    // Reallocates an owned block to exactly the length (freeing it when the length is 0).
    void Shrink();
    // Capacity of the first allocation (when it holds the first write).
    void SetEstimateSize(int32_t bytes) { m_nEstimateSize = bytes; }
    uint8_t* GetPointer() { return m_pBlock; }
    // Bytes allocated.
    int64_t GetCapacity() const { return m_nCapacity; }

private:
    // Makes the capacity at least need bytes (keeping the content). 0 or kErrNoMemory.
    int16_t Reserve(int64_t need, bool first);

    uint8_t* m_pBlock;
    int64_t m_nCapacity;
    int32_t m_nDataLength;
    int32_t m_nWriteMarker;
    int32_t m_nBlocks;
    int32_t m_nEstimateSize;
};
