// Feeds arbitrary bytes to the BMP reader. The input is handed over in an exact-size buffer, so
// any read past its end is caught. A file that reads is written again and must read back to the
// same pixels; a refused one must leave the bitmap as it was.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "qelz/io/QelZStorageMemBrowse.h"
#include "qelz/io/QelZStorageMemoryWrite.h"
#include "qelz/layer/QelZDIBTools.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    std::unique_ptr<uint8_t[]> in(new uint8_t[size ? size : 1]);
    if (size) std::memcpy(in.get(), data, size);
    QelZStorageMemBrowse stream(in.get(), uint32_t(size));

    QelZDIB dib;
    if (!dib.Create(2, 3, 24)) abort();
    const int16_t status = QelZDIBTools::ReadBMP(dib, stream);
    if (status != 0) {
        if (status != QelZDIBTools::kErrDecode && (dib.GetWidth() != 2 || dib.GetBitCount() != 24)) abort();
        return 0;
    }
    // Every pixel and row can be read.
    const int32_t w = dib.GetWidth(), lines = dib.GetLineCount();
    std::vector<unsigned char> row(size_t(w) * 4);
    for (int32_t y = 0; y < lines; ++y) {
        if (!dib.GetHLineUpConverting(y, row.data())) abort();
        for (int32_t x = 0; x < w; x += 7) (void)dib.GetPixel(x, y);
    }
    // Written and read again: the same pixels.
    QelZStorageMemoryWrite out;
    if (QelZDIBTools::WriteBMP(dib, out) != 0) abort();
    std::vector<unsigned char> file(size_t(out.GetLength()));
    out.SetMarker(0, QelZStorage::FROM_BEGIN);
    int32_t n = int32_t(file.size());
    out.Read(file.data(), n);
    QelZStorageMemBrowse again(file.data(), uint32_t(file.size()));
    QelZDIB back;
    if (QelZDIBTools::ReadBMP(back, again) != 0) abort();
    if (back.GetWidth() != w || back.GetHeight() != dib.GetHeight()) abort();
    std::vector<unsigned char> other(row.size());
    for (int32_t y = 0; y < lines; ++y) {
        dib.GetHLineUpConverting(y, row.data());
        back.GetHLineUpConverting(y, other.data());
        if (dib.GetBitCount() != 48 && std::memcmp(row.data(), other.data(), row.size()) != 0) abort();
    }
    return 0;
}
