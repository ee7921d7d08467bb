// Feeds arbitrary bytes to the lossless rotation: the first byte chooses the angle (0, 90, 180,
// 270 or another), force and the use of the Exif orientation; the rest is the source stream.
// Whole-image stores are limited to a few megapixels so that a hostile frame header cannot make
// the run slow.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "qelbh/jpeg/QelBHJPEGDecoder.h"
#include "qelbh/jpeg/QelBHJpegTools.h"
#include "qelz/io/QelZStorageMemory.h"
#include "qelz/io/QelZStorageMemoryWrite.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 22)) return 0;
    QelBHJPEGDecoder::SetWholeImageLimit(4 << 20);
    static const int32_t angles[] = {90, 180, 270, 0, 45};
    const int32_t angle = angles[(data[0] & 7) % 5];
    const bool force = (data[0] & 8) != 0;
    const bool exifOrientation = (data[0] & 16) != 0;
    std::vector<uint8_t> bytes(data + 1, data + size);
    QelZStorageMemory source(bytes.data(), int32_t(bytes.size()));
    QelZStorageMemoryWrite target;
    QelZSize s, t;
    QelBHJpegTools::Rotate(source, target, angle, nullptr, force, &s, &t, exifOrientation, false, 1);
    return 0;
}
