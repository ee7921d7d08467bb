// Feeds arbitrary bytes to the KVR raw input: the open (in application mode or not, by the first
// byte), then every line of the image (sampled for tall images) in full and from an odd column,
// which for Huffman data decodes the strip from its top, and the embedded JPEGs. Strips, code
// tables, white levels and the note's records all come from the file, so AddressSanitizer sees
// any read outside the stream's bytes or the node's buffers. The seed corpus: the synthetic files
// of the KVR input tests (kvrtest::Build), written by the test builders.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "qele/raw/QelEISInputBayerKVR.h"
#include "qelz/io/QelZStorageMemBrowse.h"
#include "qelz/makernote/KorvanDevelop.h"
#include "qelz/tccb/QelE.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool prepared = [] {
        QelE::SetImageInfoPrototype(nullptr);
        static korvan_test::DevelopSeams seams;  // body table, colour-temperature key, unscrambler
        return true;
    }();
    (void)prepared;
    if (size < 1 || size > 0x7FFFFFF0) return 0;
    QelZStorageMemBrowse s(data + 1, uint32_t(size - 1));
    QelEISInputBayerKVR node;
    node.m_bEditionMode = data[0] & 1;
    if (node.Open(&s, (data[0] & 2) ? 16 : -2) != 0) return 0;
    const _QELZRECT img = node.GetImageRect();
    const int64_t w = int64_t(img.right) - img.left, h = int64_t(img.bottom) - img.top;
    if (w <= 0 || h <= 0 || w > (1 << 20)) return 0;
    std::vector<uint16_t> line(size_t(w) + 16);
    const int64_t step = h > 64 ? h / 64 : 1;
    for (const _QELZRECT& r : {img, _QELZRECT{img.left + int32_t(w / 3) | 1, img.top, img.right, img.bottom}}) {
        if (r.left >= r.right || node.OpenSequentialRead(&r, nullptr) != 0) continue;
        for (int64_t y = 0; y < h; y += step)
            if (node.GetLine(line.data()) != 0) break;
        node.CloseSequentialRead();
    }
    QelZBuffer<uint8_t> jpeg;
    node.GetExtractedSubImage(&jpeg, 0x1101);
    node.Close();
    return 0;
}
