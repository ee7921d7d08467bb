// Feeds arbitrary bytes to the Leaf MOS reader: the TIFF read, the walk of the tag-34310 record
// tree (the input also becomes that tag's data in a small big-endian and little-endian TIFF, so
// the tree is reached directly), the XMP merge, every getter and the dump.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "qelz/io/QelZStorageMemBrowse.h"
#include "qelz/makernote/QelZTiffExifLeaf.h"

namespace {

void Sink(const char*, void*) {}

void Run(const uint8_t* data, size_t size) {
    QelZStorageMemBrowse s(data, uint32_t(size));
    QelZTiffExifLeaf r;
    r.Read(&s);
    r.GetRawImageOffset(), r.GetRawImageByteCounts(), r.GetColorSpace4Develop(), r.GetRawValidRect();
    r.Dump(Sink, nullptr);
}

// A TIFF whose IFD 0 holds only tag 34310 (UNDEFINED) with the given data.
std::vector<uint8_t> Wrap(const uint8_t* data, size_t size, bool big) {
    std::vector<uint8_t> t;
    const auto u16 = [&](uint16_t v) {
        if (big) t.push_back(uint8_t(v >> 8)), t.push_back(uint8_t(v));
        else t.push_back(uint8_t(v)), t.push_back(uint8_t(v >> 8));
    };
    const auto u32 = [&](uint32_t v) {
        if (big) u16(uint16_t(v >> 16)), u16(uint16_t(v));
        else u16(uint16_t(v)), u16(uint16_t(v >> 16));
    };
    t.push_back(big ? 'M' : 'I'), t.push_back(big ? 'M' : 'I');
    u16(42), u32(8), u16(1);
    u16(34310), u16(7), u32(uint32_t(size)), u32(size <= 4 ? 0 : 26);
    if (size <= 4) {
        for (size_t i = 0; i < 4; ++i) t[22 + i - 4] = i < size ? data[i] : 0;
    }
    u32(0);
    if (size > 4) t.insert(t.end(), data, data + size);
    return t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x10000000) return 0;
    Run(data, size);
    for (bool big : {true, false}) {
        const std::vector<uint8_t> tiff = Wrap(data, size, big);
        Run(tiff.data(), tiff.size());
    }
    return 0;
}
