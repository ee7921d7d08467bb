// Feeds arbitrary bytes to the JPEG decoder's marker parser: the search for SOI, segment look-up
// with and without a signature, and the skip to EOI with the end of the data.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "qelbh/jpeg/QelBHJpegReadStorage.h"
#include "qelz/io/QelZStorageMemory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 24)) return 0;
    std::vector<uint8_t> bytes(data, data + size);
    QelZStorageMemory storage(bytes.data(), int32_t(bytes.size()));
    QelBHJpegReadStorage reader;
    if (!reader.Open(&storage, 1)) return 0;
    static const QELBHJPEGINFO::MARKER kMarkers[] = {QELBHJPEGINFO::APP0, QELBHJPEGINFO::APP1, QELBHJPEGINFO::APP2,
                                                     QELBHJPEGINFO::APP14, QELBHJPEGINFO::COM, QELBHJPEGINFO::DQT};
    for (QELBHJPEGINFO::MARKER m : kMarkers) {
        QelZBuffer<uint8_t> out;
        reader.Rewind();
        reader.GetMarker(m, out, nullptr);
        reader.Rewind();
        reader.GetMarker(m, out, m == QELBHJPEGINFO::APP1 ? "Exif" : "ICC_PROFILE");
    }
    reader.Rewind();
    QELBHJIMAGEINFO info{};
    reader.GetImageInfo(&info, true, nullptr, nullptr, nullptr);
    reader.SkipHaffmanDataUntilEOI(int32_t(size % 4096));
    reader.GetBufferRemainBytes(true);
    return 0;
}
