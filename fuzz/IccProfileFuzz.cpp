// Feeds arbitrary bytes to the ICC tag elements and the profile reader. The first byte chooses:
// below 0x80 the rest is a whole profile, opened and walked through every element; otherwise
// byte & 0x1F picks a tag type whose signature is put in front of the rest, which Attach makes
// into an element whose every accessor is then called.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "../tests/qelz/cms/IccTestSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 22)) return 0;
    if (data[0] < 0x80) {
        icctest::WalkProfile(data + 1, size - 1);
        return 0;
    }
    static const char* const kTypes[] = {"curv", "XYZ ", "text", "mluc", "desc", "dtim", "meas", "view",
                                         "sig ", "mft1", "mft2", "ncl2", "pseq", "scrn", "sf32", "uf32",
                                         "ui08", "ui16", "ui32", "bfd ", "crdi", "para", "chrm"};
    const size_t pick = data[0] & 0x1F;
    std::vector<uint8_t> tag;
    if (pick < sizeof kTypes / sizeof kTypes[0]) tag.insert(tag.end(), kTypes[pick], kTypes[pick] + 4);
    tag.insert(tag.end(), data + 1, data + size);
    auto e = icctest::AttachCopy(tag);
    if (e) icctest::ExerciseElement(*e);
    return 0;
}
