// Feeds arbitrary bytes to the metadata reader as the segments of a JPEG file (behind SOI).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "qelz/exif/QelZTiffExif.h"
#include "qelz/io/QelZStorageMemBrowse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x7FFFFFF0) return 0;
    std::vector<uint8_t> jpeg(size + 2);
    jpeg[0] = 0xFF;
    jpeg[1] = 0xD8;
    for (size_t i = 0; i < size; ++i) jpeg[i + 2] = data[i];
    QelZStorageMemBrowse s(jpeg.data(), uint32_t(jpeg.size()));
    QelZTiffExif model;
    model.EnableReadMakerNote(0);
    model.SetCustomize(1);
    if (model.Read(&s) == 0) {
        QelZBuffer<uint8_t> out;
        model.Write(&out);
    }
    return 0;
}
