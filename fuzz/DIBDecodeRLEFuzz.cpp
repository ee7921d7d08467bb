// Feeds arbitrary RLE8 and RLE4 streams to the decoder: the first bytes choose the image (depth,
// compression, width, height); the rest is the stream, in an exact-size buffer, decoded into a
// block of exactly the size the header asks for.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "qelz/layer/QelZDIB.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    tagQEL_WBITMAPINFOHEADER h{};
    h.biSize = 40;
    h.biBitCount = (data[0] & 1) ? 4 : 8;
    h.biCompression = (data[0] & 2) ? 2 : 1;
    h.biClrUsed = (data[0] >> 2) & 15;  // 0: the full palette
    h.biWidth = int32_t(data[1]) + 1;
    h.biHeight = int32_t(data[2] % 64) + 1;
    data += 3;
    size -= 3;
    const int32_t palette = QelZDIB::CheckPaletteNum(h.biBitCount, h.biClrUsed);
    std::vector<unsigned char> src(40 + 4 * size_t(palette), 0x5A);
    std::memcpy(src.data(), &h, 40);

    std::unique_ptr<uint8_t[]> stream(new uint8_t[size]);
    std::memcpy(stream.get(), data, size);
    const int64_t need = QelZDIB::CalcDecodeBufferSize(&h);
    if (need <= 0) abort();
    std::unique_ptr<unsigned char[]> dst(new unsigned char[size_t(need)]);
    const uint8_t ok = QelZDIB::DecodeRLE(reinterpret_cast<tagQEL_WBITMAPINFOHEADER*>(src.data()),
                                          reinterpret_cast<tagQEL_WBITMAPINFOHEADER*>(dst.get()), stream.get(),
                                          int64_t(size), need);
    // A block one byte short is always refused.
    if (QelZDIB::DecodeRLE(reinterpret_cast<tagQEL_WBITMAPINFOHEADER*>(src.data()),
                           reinterpret_cast<tagQEL_WBITMAPINFOHEADER*>(dst.get()), stream.get(), int64_t(size),
                           need - 1))
        abort();
    if (ok) {
        // The result is a plain bitmap whose every pixel reads.
        QelZDIB dib;
        if (!dib.Handle(reinterpret_cast<tagQEL_WBITMAPINFOHEADER*>(dst.get()))) abort();
        for (int32_t y = 0; y < dib.GetLineCount(); ++y)
            for (int32_t x = 0; x < dib.GetWidth(); ++x) (void)dib.GetPixel(x, y);
    }
    return 0;
}
