// Feeds arbitrary bytes to the three Canon raw inputs (CRW, EOS-1D raw TIFF, CR2; the first byte
// chooses the input and the requested format): the recogniser, the open, then lines of the image
// (sampled for large images) in full and as a rectangle from an odd column. Every offset, size,
// table and slice layout comes from the file, so AddressSanitizer sees any read outside the
// stream's bytes or the node's buffers. Seeds: the Canon samples and the test-side builders' CR2
// and raw TIFF files, copied to a corpus folder of their own.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "qele/raw/QelEISInputBayerCR2.h"
#include "qele/raw/QelEISInputBayerCRW.h"
#include "qele/raw/QelEISInputBayerCanonRawTiff.h"
#include "qelz/io/QelZStorageMemBrowse.h"
#include "qelz/tccb/QelE.h"
#include "FuzzStore.h"

namespace {

struct Store : fuzzsupport::FuzzStore {
    Store() : FuzzStore("canoninput") {}
};

QelZTccbSection* Section() {
    static Store store;
    return store.section;
}

template <class Node>
void Exercise(const uint8_t* data, size_t size, int32_t request) {
    {
        Node checker;
        QelZFileFormatChecker& c = checker;
        if (size >= size_t(c.ZizuvoroGetPreCheckBytes()) && c.ZizuvoroPreCheck(data)) {
            QelZStorageMemBrowse s(data, uint32_t(size));
            c.ZizuvoroCheck(s);
        }
    }
    QelZStorageMemBrowse s(data, uint32_t(size));
    Node node;
    if (node.Open(&s, request) != 0) return;
    const _QELZRECT img = node.GetImageRect();
    const int64_t w = int64_t(img.right) - img.left, h = int64_t(img.bottom) - img.top;
    if (w <= 0 || h <= 0 || w > (1 << 16)) return;
    std::vector<uint8_t> line(size_t(w) * 8 + 16);
    const int64_t step = h > 32 ? h / 32 : 1;
    for (int64_t y = 0; y < h; y += step) {
        const _QELZRECT full{img.left, img.top + int32_t(y), img.right, img.top + int32_t(y) + 1};
        if (node.OpenSequentialRead(&full, nullptr) == 0) {
            node.GetLine(line.data());
            node.CloseSequentialRead();
        }
        const _QELZRECT part{(img.left + int32_t(w / 3)) | 1, full.top, img.right - int32_t(w / 4), full.bottom};
        if (part.left < part.right && node.OpenSequentialRead(&part, nullptr) == 0) {
            node.GetLine(line.data());
            node.CloseSequentialRead();
        }
    }
    node.Close();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Whole-image CR2 decodes go into tiled images of the run's section; nodes carry plain
    // description records.
    static const bool prepared = [] {
        Section();
        QelEInvokeFunctions f = QelE::ms_invokeFunctions;
        f.m_pfnCreateTccb = [](int32_t size, const void* pattern, int32_t length) -> QelZTccb* {
            QelZTccbSection* s = Section();
            return s ? s->CreateTccb(size, pattern, length, -1, 0, nullptr, -1) : nullptr;
        };
        QelE::SetInvokeFunctions(f);
        QelE::SetImageInfoPrototype(nullptr);
        return true;
    }();
    (void)prepared;
    if (size < 1 || size > 0x7FFFFFF0) return 0;
    static const int32_t kRequests[4] = {-2, 17, 16, 48};
    const int32_t request = kRequests[(data[0] >> 2) & 3];
    switch (data[0] & 3) {
        case 0: Exercise<QelEISInputBayerCRW>(data + 1, size - 1, request); break;
        case 1: Exercise<QelEISInputBayerCanonRawTiff>(data + 1, size - 1, request); break;
        default: Exercise<QelEISInputBayerCR2>(data + 1, size - 1, request); break;
    }
    return 0;
}
