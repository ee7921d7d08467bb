// Feeds arbitrary bytes to the Kodak compression 65000 decompressor: the first bytes choose the
// layout, the size, the byte order and the byte count; the rest is the strip. Lines are read
// until the first failure, which must stick; nothing may be written past a line.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "qelz/io/QelZStorageMemBrowse.h"
#include "qelz/rawcodec/QelZDecompressorKodak.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 8 || size > (1u << 24)) return 0;
    static const QelZDecompressorKodak::_PHOTOMETRICINTERPRETATION kinds[] = {
        QelZTiffExifTypeDefine::PHOTOMETRIC_CFA, QelZTiffExifTypeDefine::PHOTOMETRIC_YCBCR,
        QelZTiffExifTypeDefine::PHOTOMETRIC_RGB};
    const auto kind = kinds[data[0] % 3];
    const int32_t width = 1 + (data[1] | (data[2] & 3) << 8);
    const int32_t height = 1 + data[3] % 64;
    const int32_t count = int32_t(size) - 6 - (data[4] % 8);
    QelZStorageMemBrowse s(data + 6, uint32_t(size - 6));
    QelZDecompressorKodak dec;
    if (dec.Open(&s, count, kind, QelZSize(width, height), data[5] & 1) != 0) return 0;
    if (data[5] & 2) {
        std::vector<uint16_t> table(4096);
        for (size_t i = 0; i < table.size(); ++i) table[i] = uint16_t(4095 - i);
        dec.SetLinearizationTable(table.data(), 4096);
    }
    const size_t row = size_t(width) * (kind == QelZTiffExifTypeDefine::PHOTOMETRIC_CFA ? 1 : 3);
    std::vector<uint16_t> line(row + 1, 0xABCD);
    for (int32_t y = 0; y < height; ++y) {
        const int16_t st = dec.Read(line.data(), y);
        if (line[row] != 0xABCD) __builtin_trap();
        if (st != 0) {
            if (dec.Read(line.data(), y) != st) __builtin_trap();
            return 0;
        }
    }
    if (dec.Read(line.data(), height) != -1) __builtin_trap();
    return 0;
}
