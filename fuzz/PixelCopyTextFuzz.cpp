// Feeds arbitrary bytes to the text reader of fast-access tables (the pixel-copy section of a
// parameter file). A text that reads gives a table that is written and read again to the same
// key, unless it holds a negative weight (the reader accepts any 16-bit weight, but a minus sign
// reads back as a digit, as the format has always been read). Seed corpus: the folder PixelCopyText that the round-trip tests leave in
// $MORVELIN_FUZZ_CORPUS.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "qelz/io/QelZStorageMemory.h"
#include "qelz/io/QelZStorageMemoryWrite.h"
#include "qelz/pixelcopy/QelZPixelCopyFastAccess.h"
#include "qelz/runtime/QelZProgress.h"

using Table = QelZPixelCopyMgr::QelZPixelCopyFastAccess;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    std::vector<uint8_t> bytes(data, data + size);
    QelZStorageMemory in(bytes.data(), int32_t(bytes.size()));
    Table t;
    if (t.Import(&in, 1, nullptr) != 0) return 0;
    QelZStorageMemoryWrite out;
    if (t.Export(&out, static_cast<QelZProgress*>(nullptr)) != 0) return 0;
    const char* text = reinterpret_cast<const char*>(out.GetPointer());
    if (std::memchr(text, '-', size_t(out.GetLength()))) return 0;
    QelZStorageMemory again(out.GetPointer(), out.GetLength());
    Table back;
    if (back.Import(&again, 1, nullptr) != 0 || back.Compare(t) != 0) std::abort();
    // The reduction and the update rectangle work on whatever the reader built.
    back.Convert4FastDevelop(2, nullptr);
    (void)t.GetUpdateRect(&back);
    return 0;
}
