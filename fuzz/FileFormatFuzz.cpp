// Reads arbitrary bytes as a container file: walks every session, reads each payload, steps
// back once with the undo, and copies every session into a second container.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "qelz/io/QelZFileFormat.h"
#include "qelz/io/QelZFileSpecify.h"

#include "FuzzTempFile.h"

namespace {

using fuzzsupport::MakeTempPath;

struct Paths {
    std::string in = MakeTempPath("in");
    std::string out = MakeTempPath("out");
    ~Paths() {
        unlink(in.c_str());
        unlink(out.c_str());
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Paths paths;
    FILE* f = std::fopen(paths.in.c_str(), "wb");
    if (!f) std::abort();
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);

    const QelZFileSpecify inSpec(paths.in.c_str());
    const QelZFileSpecify outSpec(paths.out.c_str());
    QelZFileFormat in;
    if (in.OpenForRead(&inSpec) != 0) return 0;
    QelZFileFormat out;
    if (out.OpenForWrite(&outSpec) != 0) std::abort();

    bool undone = false;
    uint32_t type = 0, parameter = 0, payload = 0;
    while (in.ReadSessionHeader(&type, &parameter, &payload) == 0) {
        // A payload never claims more than the file holds.
        if (payload > size) __builtin_trap();
        std::vector<uint8_t> buffer(payload);
        in.Read(buffer.data(), payload);
        out.CopyTheSession(in);
        if (!undone && (type & 1)) {
            undone = true;
            in.UndoReadSessionHeader();
        }
    }
    in.Close();
    out.Close();
    return 0;
}
