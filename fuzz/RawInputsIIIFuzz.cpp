// Feeds arbitrary bytes to the Kodak DCR and KDC, Nikon NEF, Epson ERF, Sony SR2 and Minolta MRW
// raw inputs: the first byte picks the input and the requested format, then the pre-check and
// full check, the open, and lines of the image (sampled for large images) in full and as a
// rectangle from an odd column, also from a later first row (compressed data skip the rows
// above). Every offset, count and size comes from the file, so AddressSanitizer sees any read
// outside the stream's bytes or the node's buffers.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "qele/raw/QelEISInputBayerDCR.h"
#include "qele/raw/QelEISInputBayerERF.h"
#include "qele/raw/QelEISInputBayerKDC.h"
#include "qele/raw/QelEISInputBayerMRW.h"
#include "qele/raw/QelEISInputBayerNEF.h"
#include "qele/raw/QelEISInputBayerSR2.h"
#include "qelz/io/QelZStorageMemBrowse.h"
#include "qelz/tccb/QelE.h"

namespace {

QelEISInputBayerBase* NewInput(int which) {
    switch (which) {
        case 0: return new QelEISInputBayerKDC();
        case 1: return new QelEISInputBayerDCR();
        case 2: return new QelEISInputBayerNEF();
        case 3: return new QelEISInputBayerERF();
        case 4: return new QelEISInputBayerSR2();
        default: return new QelEISInputBayerMRW();
    }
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
    const int which = (data[0] & 7) % 6;
    const int32_t request = kRequests[(data[0] >> 3) & 3];
    const bool subImage = (data[0] & 0x20) != 0;
    const uint8_t* body = data + 1;
    const uint32_t length = uint32_t(size - 1);
    {
        std::unique_ptr<QelEISInputBayerBase> checker(NewInput(which));
        if (length >= uint32_t(checker->ZizuvoroGetPreCheckBytes()) && checker->ZizuvoroPreCheck(body)) {
            QelZStorageMemBrowse s(body, length);
            checker->ZizuvoroCheck(s);
        }
    }
    QelZStorageMemBrowse s(body, length);
    std::unique_ptr<QelEISInputBayerBase> node(NewInput(which));
    if (subImage) node->SetIntermediateSubImageNo(1);
    if (node->Open(&s, request) != 0) return 0;
    const _QELZRECT img = node->GetImageRect();
    const int64_t w = int64_t(img.right) - img.left, h = int64_t(img.bottom) - img.top;
    if (w <= 0 || h <= 0 || w > (1 << 20)) return 0;
    std::vector<uint8_t> line(size_t(w) * 8 + 16);
    // Whole-image reads of compressed data decode from the top: a few rows, then samples.
    const int64_t step = h > 16 ? h / 16 : 1;
    for (int64_t y = 0; y < h; y += step) {
        const _QELZRECT full{img.left, img.top + int32_t(y), img.right, img.top + int32_t(std::min<int64_t>(y + 2, h))};
        if (node->OpenSequentialRead(&full, nullptr) == 0) {
            for (int32_t r = full.top; r < full.bottom; ++r)
                if (node->GetLine(line.data()) != 0) break;
            node->CloseSequentialRead();
        }
        const _QELZRECT part{img.left + int32_t(w / 3) | 1, full.top, img.right - int32_t(w / 4), full.top + 1};
        if (part.left < part.right && node->OpenSequentialRead(&part, nullptr) == 0) {
            node->GetLine(line.data());
            node->CloseSequentialRead();
        }
    }
    node->Close();
    return 0;
}
