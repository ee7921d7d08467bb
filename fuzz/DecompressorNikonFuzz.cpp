// Feeds arbitrary bytes to the NEF sample decompressor: the first bytes choose the selector, the
// width, the predictors, a split row and a curve length (or no decode data); the rest is the
// coded data. Rows are read until the first failure, which must stick.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "qelz/io/QelZStorageMemBrowse.h"
#include "qelz/rawcodec/QelZDecompressorNikon.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 12 || size > (1u << 24)) return 0;
    const int32_t selector = data[0] & 3;
    const bool noData = (data[0] & 4) != 0;
    const int32_t width = 1 + (data[1] | (data[2] & 7) << 8);
    QelZTiffExifNikonDecodeData d;
    for (int i = 0; i < 4; ++i) d.initialPredictor[i] = uint32_t(data[3 + i]) << (data[0] >> 4);
    d.split = data[7] % 16;
    const int32_t curve = (data[8] | data[9] << 8) % 20000;
    if (curve > 0) {
        d.curve.New(curve);
        for (int32_t i = 0; i < curve; ++i) d.curve[i] = uint16_t(i * 3);
    }
    d.valid = 1;
    QelZStorageMemBrowse s(data + 10, uint32_t(size - 10));
    QelZDecompressorNikon dec;
    if (dec.Open(&s, noData ? nullptr : &d, noData ? 0 : selector) != 0) return 0;
    std::vector<uint16_t> line(size_t(width) + 1, 0xABCD);
    for (int y = 0; y < 64; ++y) {
        const int16_t st = dec.Read(line.data(), width);
        if (line[size_t(width)] != 0xABCD) __builtin_trap();
        if (st != 0) {
            if (dec.Read(line.data(), width) != st) __builtin_trap();
            break;
        }
    }
    return 0;
}
