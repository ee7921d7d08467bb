// Feeds arbitrary bytes to the Mamiya MEF reader: the read with its two chained note
// directories, every getter (colour, tone and white-balance blocks, the defect map over the
// sub-image's area), the dump, the byte map and a write of the note back.
#include <cstddef>
#include <cstdint>

#include "qelz/geometry/QelZMapAnalize.h"
#include "qelz/io/QelZStorageMemBrowse.h"
#include "qelz/io/QelZStorageMemoryWrite.h"
#include "qelz/makernote/QelZTiffExifMamiya.h"
#include "qelz/rawcodec/QelZPixelDefects.h"
#include "qelz/runtime/QelZString.h"

namespace {
void Sink(const char*, void*) {}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x7FFFFFF) return 0;
    QelZStorageMemBrowse s(data, uint32_t(size));
    QelZTiffExifMamiya r;
    r.SetMakerNoteTagDumpStringTbl(nullptr);
    if (r.Read(&s) != 0) return 0;
    int32_t e;
    uint16_t w, h, levels[4];
    QelZString text;
    QelZBuffer<uint8_t> bytes;
    uint8_t flag;
    r.GetExposureMode(&e);
    r.GetQualityImage(&e);
    r.GetISOSpeed(&w);
    r.GetCromaNRLevel(&w);
    r.GetIndexNumber(&text);
    r.GetSerialNumber(&text);
    r.GetLensData(&bytes);
    r.GetOmissionPixel(&bytes);
    r.GetRTCheckTag(&flag);
    r.GetRawValidImageXYSize(&w, &h);
    r.GetOBCorrect(levels);
    int32_t v;
    r.SearchMakerNoteICCSingleValue(&v, 0, 129);

    _QELZMATRIX3 m[3];
    for (int32_t q = 0; q < 4; ++q) r.GetColorSpaceMatrix(&m[0], &m[1], q);
    r.GetExtColorMatrix(&m[0], &m[1], &m[2]);
    QelZBuffer<uint16_t> t[9];
    r.GetExtTone(&t[0], &t[1], &t[2], &t[3], &t[4], &t[5], &t[6], &t[7], &t[8]);
    QelZBuffer<QelZTiffExifMamiya::_MEF_WBCALC_DATA> table;
    QelZTiffExifMamiya::_MEF_WBSET set = -1;
    int16_t fine = 0;
    if (r.GetWBCalcData(&table) == 0 && r.GetWBSet(&set) == 0 && r.GetWBFine(&fine) == 0) {
        double a, b, g;
        QelZTiffExifMamiya::GetWBFromCalcData(table, set, fine, &a, &b, &g);
    }
    QelZPixelDefects defects;
    r.Get_PixelDefects(&defects);

    r.Dump(Sink, nullptr);
    QelZMapAnalize map;
    r.MakeDumpMapping(&map);
    const int32_t expected = r.CalcWriteBytes();
    QelZStorageMemoryWrite out;
    if (r.Write(&out) == 0 && out.GetLength() != expected) __builtin_trap();
    return 0;
}
