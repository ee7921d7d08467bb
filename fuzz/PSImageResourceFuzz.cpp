// Feeds arbitrary bytes to the Photoshop image-resource reader (as a section and as an APP13
// payload), takes the IPTC record out and writes the blocks back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "qelz/exif/QelZIptcRecord.h"
#include "qelz/exif/QelZPSImageResource.h"
#include "qelz/io/QelZStorageMemBrowse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x7FFFFFF0) return 0;
    QelZPSImageResource r;
    r.ReadFromMemory(data, int32_t(size));
    std::unique_ptr<QelZIptcRecord> rec(r.GetIptcRecord());
    QelZBuffer<uint8_t> out;
    if (r.WriteToMemoryJpeg(&out) == 0) {
        QelZPSImageResource back;
        if (back.ReadFromMemory(out.GetData() + 14, out.GetCount() - 14) != 0) abort();
        if (back.GetSize() != r.GetSize()) abort();
    }
    if (rec) r.SetIptcRecord(rec.get());

    // The same bytes from a stream, with the size field taken from the first four bytes.
    if (size >= 4) {
        const int32_t n = int32_t((uint32_t(data[0]) << 24) | (uint32_t(data[1]) << 16) |
                                  (uint32_t(data[2]) << 8) | data[3]);
        QelZStorageMemBrowse s(data + 4, uint32_t(size - 4));
        QelZPSImageResource fromStream;
        fromStream.Read(&s, n);
    }
    return 0;
}
