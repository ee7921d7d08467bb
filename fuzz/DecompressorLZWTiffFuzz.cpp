// Feeds arbitrary bytes to the TIFF LZW decoder: the first bytes choose the geometry (width,
// length, rows per strip, depth, samples, predictor, byte order) and the strip index; the rest
// is the strip. A decode must never write past the strip's rows x bytes per row (the buffer is
// sized exactly, so AddressSanitizer sees any overrun), must answer 0 or -1, and must leave the
// strip number set only on success. The same bytes are then encoded and must decode back.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "qelz/rawcodec/LZWTiffTestSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 6 || size > (1u << 20)) return 0;
    lzw_test::Geometry g;
    g.width = 1 + (data[0] | (data[1] & 7) << 8);
    g.length = 1 + data[2] % 64;
    g.rowsPerStrip = data[3] % 8 == 0 ? -1 : data[3] % 8;
    g.bits = (data[4] & 1) ? 16 : 8;
    g.spp = 1 + (data[4] >> 1) % 4;
    g.predictor = (data[4] & 0x10) ? 2 : 1;
    const bool big = (data[4] & 0x20) != 0;
    const int32_t strip = data[5] % 8;
    const uint8_t* body = data + 6;
    const int32_t count = int32_t(size - 6);

    QelZDecompressorLZWTiff dec;
    dec.InitData(lzw_test::MakeIfd(g), big);
    const int16_t st = dec.DecodeLzwBuffer(body, count, strip);
    if (st != 0 && st != -1) __builtin_trap();
    if (st == 0) {
        if (dec.GetStripeNo() != strip) __builtin_trap();
        const int64_t expect = int64_t(dec.StripRows(strip)) * dec.TIFFScanlineSize();
        if (dec.GetDecodeBufferSize() != expect) __builtin_trap();
    } else if (dec.GetStripeNo() != -1) {
        __builtin_trap();
    }

    // Round trip of the body as one row.
    const lzw_test::Bytes in(body, body + count);
    const lzw_test::Bytes code = lzw_test::Encode(in);
    if (code.empty()) __builtin_trap();
    int16_t rst = -1;
    const lzw_test::Bytes back = lzw_test::DecodeRow(code, count, &rst);
    if (count > 0 && (rst != 0 || back != in)) __builtin_trap();
    return 0;
}
