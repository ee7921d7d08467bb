// Feeds arbitrary bytes to the TIFF file input: the open with each request, then lines of the
// image (sampled for large images) in full and as a rectangle inside the width, at the factor
// the first byte chooses. Every strip index, offset and size comes from the file, so AddressSanitizer
// sees any read outside the stream's bytes or the node's buffers.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "qele/input/QelEImageServerInputTiffBase.h"
#include "qelz/io/QelZStorageMemBrowse.h"
#include "qelz/tccb/QelE.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool prepared = [] {
        QelE::SetImageInfoPrototype(nullptr);  // nodes carry a default description record
        return true;
    }();
    (void)prepared;
    if (size < 1 || size > 0x7FFFFFF0) return 0;
    const int32_t factor = 1 + data[0] % 4;
    const int32_t request = (data[0] & 0x40) ? 32 : -2;
    QelZStorageMemBrowse s(data + 1, uint32_t(size - 1));
    QelEImageServerInputTiff node;
    if (factor != 1) node.SetPyramid(factor);
    if (node.Open(&s, request) != 0) return 0;
    const _QELZRECT img = node.GetImageRect();
    const int64_t w = int64_t(img.right) - img.left, h = int64_t(img.bottom) - img.top;
    if (w <= 0 || h <= 0 || w > (1 << 20)) return 0;
    std::vector<uint8_t> line(size_t(w) * size_t(node.GetPixelBytes() > 0 ? node.GetPixelBytes() : 8));
    const int64_t step = h > 256 ? h / 256 : 1;
    for (int64_t y = 0; y < h; y += step) {
        const _QELZRECT full{img.left, img.top + int32_t(y), img.right, img.top + int32_t(y) + 1};
        if (node.OpenSequentialRead(&full, nullptr) == 0) {
            node.GetLine(line.data());
            node.CloseSequentialRead();
        }
        const _QELZRECT part{img.left + int32_t(w / 3), full.top, img.right - int32_t(w / 4), full.bottom};
        if (node.OpenSequentialRead(&part, nullptr) == 0) {
            node.GetLine(line.data());
            node.CloseSequentialRead();
        }
    }
    node.Close();
    return 0;
}
