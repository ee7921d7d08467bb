// Feeds arbitrary bytes to the Sony ARW and Phase One raw inputs and to the Phase One reader:
// the first byte chooses the input (and, for the ARW, whether the stand-in keystream opens the
// enciphered directory); then the open, lines of the image (sampled for large images) in full
// and from an odd column, the embedded previews, and the recogniser's checks. Every offset,
// table, row and plane size comes from the file, so AddressSanitizer sees any read outside the
// stream's bytes or the nodes' buffers.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "qele/raw/QelEISInputBayerARW.h"
#include "qele/raw/QelEISInputBayerPhaseOne.h"
#include "qelz/io/QelZStorageMemBrowse.h"
#include "qelz/makernote/QelZTiffExifPhaseOne.h"
#include "qelz/makernote/QelZTiffExifSonyARW.h"
#include "qelz/tccb/QelE.h"

namespace {

int16_t Keystream(uint32_t key, uint32_t* words, int32_t count) {
    for (int32_t i = 0; i < count; ++i) words[i] = key ^ (0x9E3779B9u * uint32_t(i + 1));
    return 0;
}

void ReadSome(QelEISInputBayerBase& node) {
    const _QELZRECT img = node.GetImageRect();
    const int64_t w = int64_t(img.right) - img.left, h = int64_t(img.bottom) - img.top;
    if (w <= 0 || h <= 0 || w > (1 << 16)) return;
    std::vector<uint16_t> line(size_t(w) + 16);
    const int64_t step = h > 32 ? h / 32 : 1;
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
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool prepared = [] {
        QelE::SetImageInfoPrototype(nullptr);
        return true;
    }();
    (void)prepared;
    if (size < 1 || size > 0x7FFFFFF0) return 0;
    const uint8_t mode = data[0];
    QelZStorageMemBrowse s(data + 1, uint32_t(size - 1));
    if ((mode & 1) == 0) {
        QelZTiffExifSonyARW::SetCipherKeystreamProvider(mode & 2 ? &Keystream : nullptr);
        QelEISInputBayerARW node;
        if (node.Open(&s, -2) == 0) {
            ReadSome(node);
            node.CreateSubImageIS(0x1, 0);
            node.CreateSubImageIS(0x100, 0);
            node.Close();
        }
        QelEISInputBayerARW checker;
        QelZFileFormatChecker& c = checker;
        if (size - 1 >= 512) c.ZizuvoroPreCheck(data + 1);
        s.SetMarker(0, QelZStorage::FROM_BEGIN);
        c.ZizuvoroCheck(s);
    } else {
        QelZTiffExifPhaseOne reader;
        if (reader.Read(&s) == 0) {
            _QELZRECT r;
            double red, blue;
            reader.GetRawValidImageRect(&r);
            reader.GetWhiteBalance(&red, &blue);
        }
        s.SetMarker(0, QelZStorage::FROM_BEGIN);
        QelEISInputBayerPhaseOne node;
        if (node.Open(&s, -2) == 0) {
            ReadSome(node);
            node.Close();
        }
    }
    return 0;
}
