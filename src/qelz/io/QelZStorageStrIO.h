// QelZStorageStrIO: reads text line by line through a cache over another stream (the system
// passes 10 KiB blocks and a borrowed stream). Destroying the reader leaves a borrowed stream
// positioned just after the last byte consumed.
#pragma once

#include <cstdint>

#include "qelz/io/QelZStorageCache.h"

class QelZString;

class QelZStorageStrIO : public QelZStorageCache {
public:
    // Initial size of a line's buffer, in characters.
    static constexpr int32_t ms_nBufAllocLength = 32;

    QelZStorageStrIO(QelZStorage* stream, int32_t sizeInKiB, uint8_t autoDelete)
        : QelZStorageCache(stream, sizeInKiB, autoDelete) {}

    // Skips bytes 0, CR and LF (so blank lines are skipped and CR, LF, CR LF and LF CR all end a
    // line), then takes the bytes up to the next 0, CR, LF or the end of the data; the byte that
    // ended the line is consumed. 1 when a line was read, 0 at the end of the data (line
    // unchanged).
    int32_t GetString(QelZString& line);
};
