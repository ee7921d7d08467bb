// QelZStorageMemBrowse: a read-only stream over a caller's block (not owned), used to read
// sub-images and embedded thumbnails through the stream interface.
#pragma once

#include <cstdint>

#include "qelz/io/QelZStorage.h"
#include "qelz/runtime/QelZCacheManKey.h"

class QelZStorageMemBrowse : public QelZStorage {
public:
    // Position 0; a null block with a non-zero length, or a length beyond what a stream can
    // address, gives length 0.
    QelZStorageMemBrowse(const void* data = nullptr, uint32_t length = 0);

    int32_t GetType() const override { return TYPE_MEMORY_BROWSE; }
    uint32_t GetAttribute() const override { return ATTR_READ | ATTR_POSITION | ATTR_LENGTH; }
    // At or beyond the end: count 0 and kErrEndOfData; else the count is cut to the bytes left
    // and they are copied; 0.
    int16_t Read(void* data, int32_t& count) override;
    // A browsed block cannot change size: kErrSetLength.
    int16_t SetLength(int32_t length) override;

    // Takes a new block with the constructor's rules; the position stays, pulled back to the new
    // length.
    virtual void SetBuffer(const void* data, int32_t length);
    virtual const void* GetBuffer() const { return m_pBuffer; }

    // Copies m_CacheKey when either of its words is set; otherwise the base's trace and -1.
    int16_t GetCacheManKey(QelZCacheManKey* key) override;

    // Both words 0 at construction; an owner that knows where the bytes came from copies that
    // stream's key here.
    QelZCacheManKey m_CacheKey;

protected:
    const void* m_pBuffer;
};
