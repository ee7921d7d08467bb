// Feeds arbitrary bytes to the conversion curve's text and ini readers, then evaluates, inverts,
// composes and simplifies whatever curve came out and writes it back.
#include <cstddef>
#include <cstdint>

#include "qelz/curve/QelZCnvPolyLine.h"
#include "qelz/io/QelZIniFileIO.h"
#include "qelz/io/QelZStorageMemBrowse.h"
#include "qelz/io/QelZStorageMemoryWrite.h"

namespace {

void Exercise(const QelZCnvPolyLine& c) {
    const int32_t n = c.GetPointNum();
    for (int32_t i = 0; i < n && i < 8; ++i) {
        const double x = c.GetPoints()[i].x;
        c.Convert(x, 0);
        c.Convert(x, 1);
        c.ConvertSpline(x, 0.0, 0);
        c.ConvertSpline(x + 0.001, 0.0, 1);
    }
    c.ConvertSpline(-1e9, 0.0, 0);
    c.ConvertSpline(1e9, 0.0, 1);
    QelZCnvPolyLine inverse;
    inverse.SetReverse(c);
    const QelZCnvPolyLine composed = c * inverse;
    composed.Convert(0.5, 0);
    QelZCnvPolyLine simple(c);
    simple.Optimize(0.01);
    c.IsLinearPoints();
    c.IsEqualConvert(inverse, 1);
    QelZStorageMemoryWrite out;
    c.WriteToTextFile(&out, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    {
        QelZStorageMemBrowse in(data, uint32_t(size));
        QelZCnvPolyLine c;
        // Blocks one after the other, as profile files hold them.
        for (int block = 0; block < 4; ++block) {
            if (c.ReadFromTextFile(&in, block % 2 ? "NonLinearR=" : nullptr) != 0) break;
            Exercise(c);
        }
    }
    {
        QelZStorageMemBrowse in(data, uint32_t(size));
        QelZIniFileIO ini;
        if (ini.Read(&in) == 0) {
            for (int32_t i = 0; i < ini.GetSectionNum() && i < 4; ++i) {
                QelZCnvPolyLine c;
                if (c.Read(&ini, ini.GetSection(i)->GetName(), "RNum", "RPoints") == 0) Exercise(c);
            }
        }
    }
    return 0;
}
