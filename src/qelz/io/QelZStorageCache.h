// QelZStorageCache: a stream that reads and writes another stream through a memory block. A
// block of 0 bytes makes it pass every call through. The wrapped stream is borrowed or, with
// the auto-delete flag, owned and destroyed with the cache.
//
// Bytes written are kept in the block (marked dirty) and written back when the cache moves to
// another part of the wrapped stream, on Flush, Detach and destruction. Writing past the end of
// the wrapped stream's data continues in a fresh block there, which extends the wrapped stream
// when it is written back.
#pragma once

#include <cstdint>

#include "qelz/io/QelZStorage.h"

class QelZStorageCache : public QelZStorage {
public:
    // The block holds sizeInKiB KiB; -1 means the current length of stream, 0 (or any other
    // negative size) no caching. Then attaches the stream.
    QelZStorageCache(QelZStorage* stream, int32_t sizeInKiB, uint8_t autoDelete);
    ~QelZStorageCache() override;

    int32_t GetType() const override { return TYPE_CACHE; }
    // Without a wrapped stream: SetMarker kErrSetMarker, Read kErrRead, Write, Flush and
    // SetLength kErrNoStream.
    int16_t SetMarker(int32_t offset, EStorageFrom from) override;
    int32_t GetMarker() override;
    int16_t SetLength(int32_t length) override;
    // The wrapped stream's length, or the end of the cached bytes when they reach beyond it.
    int32_t GetLength() override;
    // kErrEndOfData when nothing could be read; else 0 with the bytes delivered.
    int16_t Read(void* data, int32_t& count) override;
    // kErrWrite (count = the bytes taken) when the block could not be written back.
    int16_t Write(const void* data, int32_t& count) override;
    int16_t Flush() override;
    uint32_t GetAttribute() const override;

    // Flushes and lets go of the wrapped stream (positioned at the cache's position), wraps
    // stream with the flag and loads the block at its position. Returns the previous stream.
    QelZStorage* Attach(QelZStorage* stream, uint8_t autoDelete);
    // Writes back, positions the wrapped stream at the cache's position, flushes it and lets it
    // go (the auto-delete flag becomes 1). Returns it.
    QelZStorage* Detach();
    // The next byte (0-255), or -1 at the end of the data.
    int32_t GetC();

    // 1 when there was nothing to write back or the dirty block was written back; 0 on failure
    // or without a wrapped stream.
    uint8_t SaveToStorage();
    // Loads the block at the wrapped stream's position (after writing back a dirty block).
    // 1 when bytes were loaded (or when not caching), 0 otherwise.
    uint8_t LoadFromStorage();
    // A new block by the constructor's size rule (a dirty block is written back first); the
    // block is reloaded at the current position.
    void reserveCacheBuf(int32_t sizeInKiB);
    // Writes back and drops the block: the cache passes every call through from now on.
    void purgeCacheBuf();
    bool HasCache() const { return m_pCache && m_nCacheSize > 0; }
    uint8_t GetAutoDelete() const { return m_bAutoDelete; }
    void SetAutoDelete(uint8_t autoDelete) { m_bAutoDelete = autoDelete; }

protected:
    // Writes back a dirty block and loads the block at stream position pos: 1 when bytes were
    // loaded, 0 when pos is at the end of the data (the block is then empty there), -1 when the
    // write-back, the positioning or the read failed.
    int LoadAt(int32_t pos);
    // Allocates the block for sizeInKiB (no block for 0 or when memory is short).
    void AllocateBlock(int32_t sizeInKiB, QelZStorage* stream);
    void FreeBlock();

    QelZStorage* m_pStorage;
    uint8_t m_bAutoDelete;
    uint8_t m_bDirty;
    uint8_t* m_pCache;
    int32_t m_nCacheSize;
    int32_t m_nCacheStart;
    int32_t m_nCachePos;
    int32_t m_nCacheValid;
};
