// Feeds arbitrary bytes to the reader of the tetrahedral colour transform's data file (through
// the ini document reader, as the file reader does). A transform that reads back must map
// colours without reading outside its lists, and must save and read back as itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "qelz/curve/QelZColor3DTransForm.h"
#include "qelz/io/QelZIniFileIO.h"
#include "qelz/io/QelZStorageMemBrowse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QelZStorageMemBrowse in(data, uint32_t(size));
    QelZIniFileIO doc;
    if (doc.Read(&in) != 0) return 0;
    // Files of two to four sections are rebuilt with the exhaustive mesh search, whose cost
    // grows steeply with the number of pairs; keep those small.
    if (doc.GetSectionNum() < 5) {
        const QelZIniFileIOSection* s = doc.GetSection(0);
        if (s && s->GetItemNum() > 9) return 0;
    }
    QelZColor3DTransForm t;
    const int16_t st = t.Read3DTransFormDocument(doc);
    const QelZVector3 probes[] = {QelZVector3(0, 0, 0), QelZVector3(128, 64, 32),
                                  QelZVector3(-1e6, 3, 1e6), QelZVector3(1, 2, 3)};
    for (const QelZVector3& p : probes) {
        QelZVector3 a, b;
        const int16_t ra = t.TransForm(p, &a);
        const int16_t rb = t.TransFormScan(p, &b);
        if (ra != rb) std::abort();
        if (st != 0 && ra != QelZColor3DTransForm::kErrNotMapped) std::abort();
    }
    if (st != 0) return 0;
    QelZIniFileIO saved;
    if (t.Save3DTransFormDocument(&saved) != 0) return 0;
    QelZColor3DTransForm back;
    if (back.Read3DTransFormDocument(saved) != 0) std::abort();
    if (back.GetMesh().size() != t.GetMesh().size() || back.GetBorder().size() != t.GetBorder().size())
        std::abort();
    return 0;
}
