// QelZStorageFilter: passes every operation through to another stream (not owned) and keeps its
// own copy of the position. It is the base for a stream that transforms bytes on the way.
// Without a wrapped stream the operations return kErrNoStream (GetMarker returns it as its
// value, GetLength and GetAttribute 0).
#pragma once

#include <cstdint>

#include "qelz/io/QelZStorage.h"

class QelZStorageFilter : public QelZStorage {
public:
    explicit QelZStorageFilter(QelZStorage* stream);

    int32_t GetType() const override { return TYPE_FILTER; }
    int16_t SetMarker(int32_t offset, EStorageFrom from) override;
    int32_t GetMarker() override;
    int16_t SetLength(int32_t length) override;
    int32_t GetLength() override;
    int16_t Write(const void* data, int32_t& count) override;
    int16_t Read(void* data, int32_t& count) override;
    int16_t Flush() override;
    uint32_t GetAttribute() const override;

protected:
    QelZStorage* m_pStorage;
};
