// Feeds arbitrary bytes to the 3-D table readers: the table file (the adaptive-Huffman
// container) and, from the same bytes, the plain table stream in the byte order the first byte
// names. A failed read leaves the table as it was; a table that reads writes a stream of 843660
// bytes that reads back identically, and maps pixels through both transforms.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "qelz/curve/QelZColor3DLut.h"
#include "qelz/curve/QelZColor3DMapping.h"
#include "qelz/io/QelZStorageMemBrowse.h"
#include "qelz/io/QelZStorageMemoryWrite.h"

namespace {

void Check(const QelZColor3DMapping& m) {
    const QelZColor3DLut& lut = *m.GetLut();
    QelZStorageMemoryWrite out;
    if (lut.WriteDlt(&out) != 0 || out.GetLength() != QelZColor3DLut::kStreamBytes) std::abort();
    out.SetMarker(0, QelZStorage::FROM_BEGIN);
    QelZColor3DLut back;
    if (back.ReadDlt(&out, 0) != 0) std::abort();
    if (std::memcmp(back.GetData(), lut.GetData(), sizeof(_QELZPIXEL48) * QelZColor3DLut::kEntries) != 0)
        std::abort();
    _QELZPIXEL48 px[4] = {{0, 0, 0}, {4095, 4095, 4095}, {65535, 17, 2000}, {1000, 3000, 50}};
    m.TransForm(px, px, 4, 0);
    m.TransFormByNormalDistribution(px, px, 4, QelZColor3DMapping::kSystemSigma);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    {
        QelZColor3DMapping m(4095);
        std::memset(m.GetLutForModify()->GetData(), 0x5A, sizeof(_QELZPIXEL48) * QelZColor3DLut::kEntries);
        QelZStorageMemBrowse in(data + 1, uint32_t(size - 1));
        if (m.ReadMappingData(&in) == 0) {
            Check(m);
        } else {
            const uint8_t* p = reinterpret_cast<const uint8_t*>(m.GetLut()->GetData());
            for (size_t i = 0; i < sizeof(_QELZPIXEL48) * QelZColor3DLut::kEntries; ++i)
                if (p[i] != 0x5A) std::abort();
        }
    }
    QelZColor3DMapping m(4095);
    QelZStorageMemBrowse in(data + 1, uint32_t(size - 1));
    if (m.GetLutForModify()->ReadDlt(&in, data[0] & 1) == 0) Check(m);
    return 0;
}
