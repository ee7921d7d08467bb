// Reads arbitrary bytes as the payload of a container session holding geometry records: mapping,
// polygon and area records (with and without header) in an order chosen by the first byte,
// until a read fails. Every successful read must move the position forward.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "qelz/geometry/QelZArea.h"
#include "qelz/geometry/QelZMapping2.h"
#include "qelz/geometry/QelZPolygon2.h"
#include "qelz/geometry/QelZRectW.h"
#include "qelz/io/QelZFileFormat.h"
#include "qelz/io/QelZFileSpecify.h"

#include "FuzzTempFile.h"

namespace {

using fuzzsupport::MakeTempPath;

struct Path {
    std::string path = MakeTempPath("geom");
    ~Path() { unlink(path.c_str()); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static Path file;
    std::remove(file.path.c_str());
    const QelZFileSpecify spec(file.path.c_str());
    {
        QelZFileFormat out;
        if (out.Create(&spec) != 0 || out.BeginSession(1, 0) != 0) std::abort();
        if (size > 1 && out.Write(data + 1, uint32_t(size - 1)) != 0) std::abort();
        if (out.EndSession() != 0 || out.Close() != 0) std::abort();
    }
    QelZFileFormat in;
    if (in.OpenForRead(&spec) != 0 || in.ReadSessionHeader(nullptr, nullptr, nullptr) != 0) std::abort();

    const uint8_t order = data[0];
    QelZMapping2 mapping;
    QelZPolygon2 polygon;
    QelZArea area;
    QelZRectW rect;
    uint32_t before = 0, after = 0;
    for (int step = 0; step < 100000; ++step) {
        in.GetFilePointer(&before);
        int16_t st;
        switch ((order >> (2 * (step % 4))) & 3) {
            case 0: st = mapping.ReadFrom(&in); break;
            case 1: st = polygon.ReadFrom(&in); break;
            case 2: st = area.ReadFrom(&in, 1); break;
            default: st = (step & 1) ? area.ReadFrom(&in, 0) : rect.ReadFrom(&in); break;
        }
        if (st != 0) break;
        in.GetFilePointer(&after);
        if (after <= before) __builtin_trap();
        (void)area.GetValidRect();
        (void)polygon.GetInsideRect();
    }
    in.Close();
    return 0;
}
