// Feeds arbitrary bytes to the metadata reader as TIFF data, and writes and re-reads what it
// accepted.
#include <cstddef>
#include <cstdint>

#include "qelz/exif/QelZTiffExif.h"
#include "qelz/io/QelZStorageMemBrowse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x7FFFFFFF) return 0;
    QelZStorageMemBrowse s(data, uint32_t(size));
    QelZTiffExif model;
    model.EnableReadMakerNote(0);
    // The first byte chooses whether thumbnails are loaded as well.
    if (size > 0 && (data[0] & 1)) model.SetCustomize(1);
    if (model.Read(&s) != 0) return 0;
    const int32_t expected = model.CalcWriteBytes();
    QelZBuffer<uint8_t> out;
    if (model.Write(&out) == 0) {
        if (out.GetCount() != expected) __builtin_trap();
        QelZStorageMemBrowse again(out.GetData(), uint32_t(out.GetCount()));
        QelZTiffExif copy;
        copy.EnableReadMakerNote(0);
        copy.Read(&again);
    }
    return 0;
}
