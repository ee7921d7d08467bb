// Feeds arbitrary bytes to the APP segment rewriter: the Exif segment replaced by a container's
// APP1, and all application segments stripped.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "qelbh/jpeg/QelBHJpegAppReplace.h"
#include "qelz/exif/QelZJpegAppContainer.h"
#include "qelz/io/QelZStorageMemory.h"
#include "qelz/io/QelZStorageMemoryWrite.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 22)) return 0;
    std::vector<uint8_t> bytes(data, data + size);
    QelZJpegAppContainer apps;
    static const char exif[] = "Exif\0\0MM\0*\0\0\0\x08\0\0";
    apps.SetAppData(1, exif, int32_t(sizeof exif - 1));
    {
        QelZStorageMemory source(bytes.data(), int32_t(bytes.size()));
        QelZStorageMemoryWrite target;
        QelBHJpegAppReplace replace;
        replace.ReplaceApp1(source, target, apps);
    }
    {
        QelZStorageMemory source(bytes.data(), int32_t(bytes.size()));
        QelZStorageMemoryWrite target;
        QelBHJpegAppReplace replace;
        replace.StripAppData(source, target);
    }
    return 0;
}
