// QelZBz2Decompress: inflates bzip2 data read from a stream. Every failure (memory, a read, data
// that is not valid bzip2, a size other than expected) gives -1.
#pragma once

#include <cstdint>

class QelZStorage;

class QelZBz2Decompress {
public:
    QelZBz2Decompress() = default;
    virtual ~QelZBz2Decompress() = default;

    // Reads length bytes at the position of from and decompresses them into exactly outLength
    // bytes at out. 0 or -1.
    int16_t Decompress(QelZStorage& from, int32_t length, void* out, int32_t outLength);
    // Reads length bytes (0: everything from the position to the end) at the position of from,
    // decompresses them and writes the result at the position of to. Output larger than ten
    // times the input is refused. 0 or -1.
    int16_t Decompress(QelZStorage& from, QelZStorage& to, int32_t length);
};
