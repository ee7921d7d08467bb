// Feeds arbitrary bytes to the preference-file parser, in both text encodings. What was read must
// write back in a form that reads again as the same entries (the written text is canonical).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "qelz/io/QelZPrefData.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    for (QelZCharSet cs : {kQelZCharSetUTF8, kQelZCharSetShiftJIS}) {
        QelZPrefData block(QelZString("/nonexistent/fuzz.txt"), cs);
        block.LoadText(reinterpret_cast<const char*>(data), int32_t(size));
        const std::string first = block.MakeFileText();
        for (int32_t i = 0; i < block.GetSectionCount(); ++i) {
            const char* name = block.SectionName(i);
            int32_t count = 0;
            const char** keys = block.GetKey(name, count);
            for (int32_t k = 0; k < count; ++k) block.GetProfileInt(name, keys[k], 0);
            delete[] keys;
        }
        QelZPrefData again(QelZString("/nonexistent/fuzz2.txt"), cs);
        again.LoadText(first.data(), int32_t(first.size()));
        if (again.MakeFileText() != first) std::abort();
    }
    return 0;
}
