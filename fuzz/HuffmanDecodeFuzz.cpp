// Feeds arbitrary bytes to the adaptive Huffman decoder, raw and as container sessions, and
// checks that coding the same bytes decodes back to them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "qelz/io/QelZHuffman.h"
#include "qelz/io/QelZStorageMemBrowse.h"
#include "qelz/io/QelZStorageMemoryWrite.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    // The first byte chooses a rebuild interval, small ones included so that rebuilds happen.
    const int32_t intervals[] = {32767, 1, 2, 5, 64, 1000, -1, 0x7FFFFFFF};
    const uint8_t mode = data[0];
    const int32_t interval = intervals[mode % 8];
    ++data;
    --size;

    {
        QelZStorageMemBrowse src(data, uint32_t(size));
        QelZStorageMemoryWrite dst;
        QelZHuffman h;
        h.Decode(&src, &dst, interval);
        if (src.GetMarker() < 0 || src.GetMarker() > int32_t(size)) std::abort();
    }
    for (uint8_t header = 0; header < 2; ++header) {
        QelZStorageMemBrowse src(data, uint32_t(size));
        QelZStorageMemoryWrite dst;
        uint8_t order = 0;
        uint32_t param = 0;
        const int16_t st = QelZHuffman::UncompressHuffman(&src, &dst, 300,
                                                          QelZHuffman::kMatchAnyParameter, &order,
                                                          &param, header);
        if (st != 0 && src.GetMarker() != 0) std::abort();
    }
    {
        QelZStorageMemBrowse src(data, uint32_t(size));
        QelZStorageMemoryWrite coded;
        if (QelZHuffman::CompressAdaptiveHuffman(&src, &coded, mode & 8, interval == 0 ? 1 : interval,
                                                 300, 7, mode & 16) != 0)
            std::abort();
        coded.SetMarker(0, QelZStorage::FROM_BEGIN);
        QelZStorageMemoryWrite back;
        uint8_t order = 0;
        if (QelZHuffman::UncompressHuffman(&coded, &back, 300, 7, &order, nullptr, mode & 16) != 0)
            std::abort();
        if (back.GetLength() != int32_t(size) ||
            (size && std::memcmp(back.GetPointer(), data, size) != 0))
            std::abort();
    }
    return 0;
}
