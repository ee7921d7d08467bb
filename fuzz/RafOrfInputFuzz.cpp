// Feeds arbitrary bytes to the RAF and ORF raw inputs: the first byte chooses the input and the
// request; then the open and lines of the image (sampled for large images) in full and as a
// rectangle from an odd column. The RAF's plain, bzip2, packed and two-plane rows and the ORF's
// uncompressed and compressed bodies all take their sizes and positions from the file, so
// AddressSanitizer sees any read outside the stream's bytes or the nodes' buffers. Seeds: the
// synthetic files of the RAF and ORF cut tests, which leave them in $MORVELIN_FUZZ_CORPUS/RafOrfInput.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "qele/raw/QelEISInputBayerORF.h"
#include "qele/raw/QelEISInputBayerRAF.h"
#include "qelz/io/QelZStorageMemBrowse.h"
#include "qelz/tccb/QelE.h"

namespace {

void Exercise(QelEISInputBayerBase& node, QelZStorage& s, int32_t request) {
    if (node.Open(&s, request) != 0) return;
    const _QELZRECT img = node.GetImageRect();
    const int64_t w = int64_t(img.right) - img.left, h = int64_t(img.bottom) - img.top;
    if (w <= 0 || h <= 0 || w > (1 << 20)) return;
    std::vector<uint8_t> line(size_t(w) * 8 + 16);
    const int64_t step = h > 64 ? h / 64 : 1;
    // One read over sampled rows (in order, as the compressed stream needs), then partial rows.
    for (int64_t y = 0; y < h; y += step) {
        const _QELZRECT full{img.left, img.top + int32_t(y), img.right, img.top + int32_t(y) + 1};
        if (node.OpenSequentialRead(&full, nullptr) == 0) {
            node.GetLine(line.data());
            node.CloseSequentialRead();
        }
        const _QELZRECT part{img.left + int32_t(w / 3) | 1, full.top, img.right - int32_t(w / 4), full.bottom};
        if (part.left < part.right && node.OpenSequentialRead(&part, nullptr) == 0) {
            node.GetLine(line.data());
            node.CloseSequentialRead();
        }
    }
    node.Close();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool prepared = [] {
        QelE::SetImageInfoPrototype(nullptr);  // nodes carry a default description record
        return true;
    }();
    (void)prepared;
    if (size < 1 || size > 0x7FFFFFF0) return 0;
    static const int32_t kRequests[4] = {-2, 17, 16, 48};
    const int32_t request = kRequests[data[0] & 3];
    QelZStorageMemBrowse s(data + 1, uint32_t(size - 1));
    if (data[0] & 4) {
        QelEISInputBayerORF node;
        Exercise(node, s, request);
    } else {
        QelEISInputBayerRAF node;
        Exercise(node, s, request);
    }
    return 0;
}
