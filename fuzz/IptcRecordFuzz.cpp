// Feeds arbitrary bytes to the IPTC record reader, then writes what it read and reads it again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "qelz/exif/QelZIptcRecord.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x7FFFFFF0) return 0;
    QelZIptcRecord r;
    const int16_t st = r.ReadFromMemory(data, int32_t(size));
    if (st != 0 && r.GetIPTCCount() != 0) abort();
    for (int32_t p = r.SearchPos(2, 25, -1); p >= 0; p = r.SearchPos(2, 25, p)) {
    }
    QelZBuffer<uint8_t> bytes;
    if (r.WriteTo(bytes) != 0) return 0;
    QelZIptcRecord back;
    back.ReadFromMemory(bytes.GetData(), bytes.GetCount());
    if (back.GetIPTCCount() != r.GetIPTCCount()) abort();  // what was written reads back whole
    QelZBuffer<uint32_t> words;
    if (r.WriteTo(words) == 0) back.ReadFrom(words);
    return 0;
}
