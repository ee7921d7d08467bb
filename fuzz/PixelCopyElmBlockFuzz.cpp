// Feeds arbitrary bytes to the pixel-copy element block reader of the lossless codec, into an
// element list and into a fast-access table. A block that reads into a table is written and read
// again to the same table. Seed corpus: the folder PixelCopyElmBlock that the round-trip tests
// leave in $MORVELIN_FUZZ_CORPUS.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "qelbh/jpeg/QelBHJLossLessDecoder.h"
#include "qelbh/jpeg/QelBHJLossLessEncoder.h"
#include "qelz/io/QelZStorageMemory.h"
#include "qelz/io/QelZStorageMemoryWrite.h"
#include "qelz/pixelcopy/QelZPixelCopyFastAccess.h"

using Table = QelZPixelCopyMgr::QelZPixelCopyFastAccess;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    std::vector<uint8_t> bytes(data, data + size);
    {
        QelZStorageMemory in(bytes.data(), int32_t(bytes.size()));
        QelZPixelCopyElmList list;
        QelBHJLossLessDecoder dec;
        dec.ReadPixelCopyElm(&in, &list);
    }
    QelZStorageMemory in(bytes.data(), int32_t(bytes.size()));
    Table t;
    QelBHJLossLessDecoder dec;
    if (!dec.ReadPixelCopyElm(&in, &t)) return 0;
    QelZStorageMemoryWrite out;
    if (!QelBHJLossLessEncoder::WritePixelCopyElm(t, &out)) std::abort();
    QelZStorageMemory again(out.GetPointer(), out.GetLength());
    Table back;
    QelBHJLossLessDecoder dec2;
    if (!dec2.ReadPixelCopyElm(&again, &back) || back.Compare(t) != 0 || back.GetDataSize() != t.GetDataSize())
        std::abort();
    back.Convert4FastDevelop(3, nullptr);
    return 0;
}
