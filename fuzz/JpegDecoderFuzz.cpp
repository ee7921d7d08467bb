// Feeds arbitrary bytes to the JPEG decoder: the header, whole decodes with and without DC-only
// into the band writer and a bitmap, and line reading. Whole-image stores are limited to a few
// megapixels so that a hostile frame header cannot make the run slow.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "qelbh/jpeg/QelBHJImageWriter.h"
#include "qelbh/jpeg/QelBHJpegReadStorage.h"
#include "qelz/io/QelZStorageMemory.h"
#include "qelz/layer/QelZDIB.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 24)) return 0;
    QelBHJPEGDecoder::SetWholeImageLimit(4 << 20);
    std::vector<uint8_t> bytes(data, data + size);
    QelZStorageMemory storage(bytes.data(), int32_t(bytes.size()));
    QELBHJIMAGEINFO info{};
    {
        QelBHJpegReadStorage reader;
        if (!reader.Open(&storage, 1)) return 0;
        QELBHFORMATTYPE format{};
        bool jfif = false, exif = false;
        if (!reader.GetImageInfo(&info, true, &format, &jfif, &exif)) return 0;
    }
    const bool small = int64_t(info.width) * info.height <= (1 << 20);
    for (int pass = 0; pass < 2; ++pass) {
        storage.SetMarker(0, QelZStorage::FROM_BEGIN);
        QelBHJpegReadStorage reader;
        reader.m_bSmoothUpsampling = pass == 1;
        reader.m_bKeepAPP = true;
        reader.Open(&storage, 1);
        QelZDIB dib;
        QelBHJDIBWriter writer(&info, small ? &dib : nullptr);
        if (small) writer.CreateDIB();
        reader.Decompress(writer, pass == 1, false, nullptr);
    }
    if (small) {
        storage.SetMarker(0, QelZStorage::FROM_BEGIN);
        QelBHJpegReadStorage reader;
        reader.Open(&storage, 1);
        QelBHJDIBWriter writer(&info, nullptr);
        reader.m_pWriter = &writer;
        std::vector<uint8_t> line(size_t(info.width > 0 ? info.width : 1) * 3);
        for (int32_t y = 0; y < info.height && y < 4096; ++y)
            if (!reader.LRead(y % 3 ? line.data() : nullptr)) break;
    }
    return 0;
}
