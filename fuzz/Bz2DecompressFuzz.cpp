// Feeds arbitrary bytes to both forms of the bzip2 stream decompressor.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "qelz/io/QelZBz2Decompress.h"
#include "qelz/io/QelZStorageMemBrowse.h"
#include "qelz/io/QelZStorageMemoryWrite.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    // The first two bytes choose the expected output size of the buffer form (up to 64 KiB).
    const int32_t outLength = int32_t(data[0] | (data[1] << 8));
    data += 2;
    size -= 2;

    QelZBz2Decompress bz;
    QelZStorageMemBrowse from(data, uint32_t(size));
    std::vector<uint8_t> out(size_t(outLength) + 1);
    bz.Decompress(from, int32_t(size), out.data(), outLength);

    from.SetMarker(0, QelZStorage::FROM_BEGIN);
    QelZStorageMemoryWrite to;
    bz.Decompress(from, to, 0);
    return 0;
}
