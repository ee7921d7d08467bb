// Feeds arbitrary bytes to the ini document reader. Whatever was read must write back and read
// again as the same document (the written form is canonical), and the stream must stand inside
// the input after reading.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "qelz/io/QelZIniFileIO.h"
#include "qelz/io/QelZStorageMemBrowse.h"
#include "qelz/io/QelZStorageMemoryWrite.h"
#include "qelz/runtime/QelZVectorN.h"

namespace {

std::string Written(const QelZIniFileIO& doc) {
    QelZStorageMemoryWrite out;
    doc.Write(&out, 1);
    return std::string(reinterpret_cast<const char*>(out.GetPointer()), size_t(out.GetLength()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QelZStorageMemBrowse in(data, uint32_t(size));
    QelZIniFileIO doc;
    const int16_t st = doc.Read(&in);
    const int32_t pos = in.GetMarker();
    if (pos < 0 || size_t(pos) > size) std::abort();
    if (st != 0) return 0;

    const std::string first = Written(doc);
    QelZStorageMemBrowse again(first.data(), uint32_t(first.size()));
    QelZIniFileIO back;
    if (back.Read(&again) != 0) std::abort();
    if (again.GetMarker() != int32_t(first.size())) std::abort();
    if (Written(back) != first) std::abort();

    // Typed getters over whatever values arrived.
    for (int32_t i = 0; i < doc.GetSectionNum(); ++i) {
        const QelZIniFileIOSection* s = doc.GetSection(i);
        for (int32_t j = 0; j < s->GetItemNum() && j < 8; ++j) {
            const char* key = s->GetItemPtr(j)->key;
            double d[4];
            _QELZVECTOR3 v3[2];
            uint8_t b[4];
            QelZVectorN n;
            s->SearchFLT64(key, d, 4);
            s->SearchVector(key, v3, 2);
            s->SearchVector(key, &n);
            s->SearchBoolean(key, b, 4);
        }
    }
    return 0;
}
