// Feeds arbitrary bytes to the row decoders of saved tiled images. The input is handed over in an
// exact-size buffer, so any read past its end is caught; a stream that decodes is coded again
// and must decode to the same pixels.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "qelz/tccb/QelZDMH.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    // First byte: which decoder; next two: the pixel count (1 to 4096).
    const bool alphaOnly = (data[0] & 1) != 0;
    const int32_t n = int32_t((data[1] | (data[2] << 8)) % 4096) + 1;
    data += 3;
    size -= 3;
    const int32_t length = int32_t(size);
    std::unique_ptr<uint8_t[]> in(new uint8_t[size ? size : 1]);
    if (size) std::memcpy(in.get(), data, size);

    std::vector<_QELZPIXEL32> px(size_t(n), _QELZPIXEL32{0, 0, 0, 0});
    const int32_t used = alphaOnly ? QelZDMH::DecodeAlpha(px.data(), in.get(), n, length)
                                   : QelZDMH::Decode(px.data(), in.get(), n, length);
    if (used < 0 || used > length + 1) abort();
    if (used > length) return 0;  // damaged

    std::vector<uint8_t> coded(size_t(n) * 4 + 1);
    const int32_t codedSize = alphaOnly ? QelZDMH::EncodeAlpha(px.data(), coded.data(), n)
                                        : QelZDMH::Encode(px.data(), coded.data(), n);
    std::vector<_QELZPIXEL32> back(size_t(n), _QELZPIXEL32{0, 0, 0, 0});
    const int32_t again = alphaOnly ? QelZDMH::DecodeAlpha(back.data(), coded.data(), n, codedSize)
                                    : QelZDMH::Decode(back.data(), coded.data(), n, codedSize);
    if (again != codedSize || std::memcmp(back.data(), px.data(), size_t(n) * 4) != 0) abort();
    return 0;
}
