// Feeds arbitrary bytes to the PSD input: the open, then every line it offers in its own format
// (lines of large files are sampled so that one input stays fast), each in full and as a
// rectangle inside the width.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "qele/input/QelEImageServerInputPSD.h"
#include "qelz/io/QelZStorageMemBrowse.h"
#include "qelz/tccb/QelE.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool prepared = [] {
        QelE::SetImageInfoPrototype(nullptr);  // nodes carry a default description record
        return true;
    }();
    (void)prepared;
    if (size > 0x7FFFFFF0) return 0;
    QelZStorageMemBrowse s(data, uint32_t(size));
    QelEImageServerInputPSD node;
    if (node.Open(&s, -2) != 0) return 0;
    const _QELZRECT img = node.GetImageRect();
    const int32_t w = img.right - img.left, h = img.bottom - img.top;
    std::vector<uint8_t> line(size_t(w) * size_t(node.GetPixelBytes()));
    const int32_t step = h > 256 ? h / 256 : 1;
    for (int32_t y = 0; y < h; y += step) {
        const _QELZRECT full{img.left, y, img.right, y + 1};
        if (node.OpenSequentialRead(&full, nullptr) == 0) {
            node.GetLine(line.data());
            node.CloseSequentialRead();
        }
        const _QELZRECT part{img.left + w / 3, y, img.right - w / 4, y + 1};
        if (node.OpenSequentialRead(&part, nullptr) == 0) {
            node.GetLine(line.data());
            node.CloseSequentialRead();
        }
    }
    node.Close();
    return 0;
}
