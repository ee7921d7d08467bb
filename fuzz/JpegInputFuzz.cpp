// Feeds arbitrary bytes to the JPEG file input: the open (Exif record, header, automatic
// pyramid), line reads of the whole image and of a rectangle at factors 1, 2 and 8, the
// whole-image mode, and the sub-image lookup (thumbnails and previews decoded into memory or
// read from the stream, with a rotation in front). Outputs are limited to a few megapixels so
// that a hostile frame header cannot make the run slow.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "qelbh/jpeg/QelBHJPEGDecoder.h"
#include "qele/input/QelEImageServerInputJpeg.h"
#include "qelz/exif/QelZTiffExif.h"
#include "qelz/io/QelZStorageMemBrowse.h"
#include "qelz/tccb/QelE.h"
#include "qelz/tccb/QelZTccbSection.h"

#include "FuzzStore.h"

namespace {

struct Store : fuzzsupport::FuzzStore {
    Store() : FuzzStore("jinput") {}
};

QelZTccbSection* Section() {
    static Store store;
    return store.section;
}

// Tiled images of the engine come from the run's section; nodes carry plain records.
void SetUpEngine() {
    static bool done = false;
    if (done) return;
    done = true;
    Section();
    QelEInvokeFunctions f = QelE::ms_invokeFunctions;
    f.m_pfnCreateTccb = [](int32_t size, const void* pattern, int32_t length) -> QelZTccb* {
        QelZTccbSection* s = Section();
        return s ? s->CreateTccb(size, pattern, length, -1, 0, nullptr, -1) : nullptr;
    };
    QelE::SetInvokeFunctions(f);
    QelE::SetImageInfoPrototype(nullptr);
    QelZTiffExif plain;
    QelE::SetTiffExifPrototype(&plain);
}

class WholeInput : public QelEImageServerInputJpeg {
public:
    WholeInput() { m_bWholeImageCache = 1; }
};

constexpr int64_t kMaxPixels = 4 << 20;

void ReadLines(QelEImageServer& node, const _QELZRECT* rect) {
    const _QELZRECT r = node.GetImageRect();
    const int64_t w = int64_t(r.right) - r.left, h = int64_t(r.bottom) - r.top;
    if (w <= 0 || h <= 0 || w * h > kMaxPixels || node.GetPixelBytes() <= 0) return;
    std::vector<uint8_t> row(size_t(w) * size_t(node.GetPixelBytes()));
    if (node.OpenSequentialRead(rect, nullptr) != 0) return;
    for (int64_t y = 0; y < h; ++y)
        if (node.GetLine(row.data()) != 0) break;
    node.CloseSequentialRead();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 22)) return 0;
    SetUpEngine();
    QelBHJPEGDecoder::SetWholeImageLimit(kMaxPixels);
    for (int32_t factor : {1, 2, 8}) {
        QelZStorageMemBrowse storage(data, uint32_t(size));
        QelEImageServerInputJpeg in;
        in.SetPyramid(factor);
        in.SetIgnoreColorSpace(factor == 2);
        if (in.Open(&storage, -2) != 0) continue;
        ReadLines(in, nullptr);
        const _QELZRECT part{3, 5, 40, 29};
        ReadLines(in, &part);
        if (factor == 8) {
            for (uint32_t kind : {0x1u, 0xF0u, 0x700u, 0x1000u}) {
                QelZObjContainer<QelEImageServer> sub = in.CreateSubImageIS(kind, 64);
                if (!sub.Get()) continue;
                QelZObjContainer<QelEImageServer> shown;
                if (in.InsertRotateIS(&shown, sub, 1, QelZTiffExifTypeDefine::_ORIENTATION(1)) == 0 && shown.Get())
                    ReadLines(*shown.Get(), nullptr);
            }
        }
    }
    {
        QelZStorageMemBrowse storage(data, uint32_t(size));
        WholeInput whole;
        whole.SetPyramid(8);
        if (whole.Open(&storage, -2) == 0) ReadLines(whole, nullptr);
    }
    return 0;
}
