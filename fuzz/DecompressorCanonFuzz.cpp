// Feeds arbitrary bytes to the CRW sample decompressor: the first bytes choose the table number,
// the gap, the image size and whether the body stores low-bit data; the rest is the record.
// Every line is read until the first failure; a failure must stick and nothing may be written
// past the line.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "qelz/io/QelZStorageMemBrowse.h"
#include "qelz/rawcodec/QelZDecompressorCanon.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 8 || size > (1u << 24)) return 0;
    const unsigned char table[12] = {uint8_t(data[0] % 4), 0, 0, 0, 0, 0, 0, 0, uint8_t(data[1] % 64), 0, 0, 0};
    const int32_t width = 1 + (data[2] | (data[3] & 3) << 8);
    const int32_t height = 1 + data[4];
    static const uint32_t ids[] = {0x1140000, 0x1100000, 0x12345};
    const _QELCIFF_CAMERA_INFO cam{ids[data[5] % 3], 0};
    QelZStorageMemBrowse s(data + 6, uint32_t(size - 6));
    QelZDecompressorCanon dec;
    if (dec.Open(&s, table, 12, nullptr) != 0) return 0;
    dec.SetCameraInfo(cam);
    std::vector<uint16_t> line(size_t(width) + 1, 0xABCD);
    for (int32_t y = 0; y < height; ++y) {
        const int16_t st = dec.Read(line.data(), width, height);
        if (line[size_t(width)] != 0xABCD) __builtin_trap();
        if (st != 0) {
            if (dec.Read(line.data(), width, height) != st) __builtin_trap();
            return 0;
        }
    }
    if (dec.Read(line.data(), width, height) != -1) __builtin_trap();
    return 0;
}
