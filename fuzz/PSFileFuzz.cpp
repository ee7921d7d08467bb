// Feeds arbitrary bytes to the Photoshop file reader and reads every row it then offers (rows of
// large files are sampled so that one input stays fast).
#include <cstddef>
#include <cstdint>
#include <memory>

#include "qelz/exif/QelZIptcRecord.h"
#include "qelz/io/QelZStorageMemBrowse.h"
#include "qelz/layer/QelZPSFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x7FFFFFF0) return 0;
    QelZStorageMemBrowse s(data, uint32_t(size));
    QelZPSFile f;
    if (f.Read(&s) != 0) return 0;
    std::unique_ptr<QelZIptcRecord> rec(f.GetIptcRecord());
    const int32_t channels = f.NumberOfChannel();
    const int32_t rows = f.ImageHeight();
    const int64_t all = int64_t(channels) * rows;
    const int32_t step = all > 4096 ? int32_t(all / 4096) : 1;
    for (int64_t i = 0; i < all; i += step) {
        uint8_t* row = nullptr;
        if (f.ReadLine(&s, int32_t(i / rows), int32_t(i % rows), row) == 0) delete[] row;
    }
    uint8_t* row = nullptr;
    f.ReadLine(&s, channels, 0, row);
    f.ReadLine(&s, 0, rows, row);
    return 0;
}
