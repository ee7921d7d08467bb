// Feeds arbitrary bytes to the JPEG decoder's fast path: Decompress2 at 1/1, 1/2, 1/4 and 1/8
// into a bitmap and into a tiled image, and line reading from a read storage opened at 1/2, 1/4
// and 1/8. Bitmaps are limited to a few megapixels so that a hostile frame header cannot make
// the run slow.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "qelbh/jpeg/QelBHJpegReadStorage.h"
#include "qelz/io/QelZFileSpecify.h"
#include "qelz/io/QelZStorageMemory.h"
#include "qelz/io/QelZStorageMemoryWrite.h"
#include "qelz/layer/QelZDIB.h"
#include "qelz/tccb/QelZTccb.h"
#include "qelz/tccb/QelZTccbManager.h"
#include "qelz/tccb/QelZTccbSection.h"

#include "FuzzStore.h"

namespace {

// One tiled-image section for the whole run, its swap files in a private folder.
struct Store : fuzzsupport::FuzzStore {
    Store() : FuzzStore("jfast") {}
};

QelZTccbSection* Section() {
    static Store store;
    return store.section;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 22)) return 0;
    QelBHJPEGDecoder::SetWholeImageLimit(4 << 20);
    std::vector<uint8_t> bytes(data, data + size);
    for (int scale : {1, 2, 4, 8}) {
        {
            QelZStorageMemory storage(bytes.data(), int32_t(bytes.size()));
            QelBHJpegReadStorage reader;
            if (!reader.Open(&storage, 1)) return 0;
            QelZDIB dib;
            reader.Decompress2(scale == 8 ? 0 : 8, &dib, nullptr, scale, scale == 2);
        }
        {
            // The bytes read in place.
            QelZStorageMemoryWrite storage;
            int32_t n = int32_t(bytes.size());
            if (n) storage.Write(bytes.data(), n);
            storage.SetMarker(0, QelZStorage::FROM_BEGIN);
            QelBHJpegReadStorage reader;
            if (reader.Open(&storage, 1)) {
                QelZDIB dib;
                reader.Decompress2(scale == 4 ? 2 : 8, &dib, nullptr, scale, false);
            }
            if (scale > 1) {
                storage.SetMarker(0, QelZStorage::FROM_BEGIN);
                QelBHJpegReadStorage lines;
                if (lines.Open(&storage, scale))
                    for (int32_t y = 0; y < lines.m_Info.image.outputHeight && y < 8192; ++y)
                        if (!lines.LRead(nullptr)) break;
            }
        }
        if (QelZTccbSection* section = Section()) {
            QelZStorageMemory storage(bytes.data(), int32_t(bytes.size()));
            QelBHJpegReadStorage reader;
            reader.Open(&storage, 1);
            QelZTccb* image = section->CreateTccb(4, nullptr, 0, -1, 0, nullptr, -1);
            if (image) {
                reader.Decompress2(scale == 4 ? 4 : 8, nullptr, image, scale, false);
                image->DisposeMySelf();
            }
        }
        if (scale > 1) {
            QelZStorageMemory storage(bytes.data(), int32_t(bytes.size()));
            QelBHJpegReadStorage reader;
            if (reader.Open(&storage, scale)) {
                std::vector<uint8_t> line(size_t(reader.m_Info.image.outputWidth > 0 ? reader.m_Info.image.outputWidth : 1) * 3 + 16);
                for (int32_t y = 0; y < reader.m_Info.image.outputHeight && y < 8192; ++y)
                    if (!reader.LRead(y % 3 ? line.data() : nullptr) && y % 2) break;
                reader.GetUpdateRect();
            }
        }
    }
    return 0;
}
