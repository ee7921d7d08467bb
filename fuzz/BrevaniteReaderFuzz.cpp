// Feeds arbitrary bytes to the Brevanite RAW reader: the quick check, the full check, every
// getter (with a camera table naming ids that reach each per-camera rule), the defect list, the
// correction records, the dump and the byte map, and the reader attached to the stream's own note.
#include <cstddef>
#include <cstdint>

#include "qelz/geometry/QelZMapAnalize.h"
#include "qelz/io/QelZStorageMemBrowse.h"
#include "qelz/makernote/QelZTiffExifBrevanite.h"
#include "qelz/rawcodec/QelZPixelDefects.h"

namespace {

void Sink(const char*, void*) {}

const QelZTiffExifBrevanite::_CAMERA_TABLE_ENTRY kRows[] = {
    {"B0", 0}, {"B1", 1}, {"B2", 2}, {"B6", 6}, {"B11", 11}, {"B15", 15}, {"B16", 16}, {"B17", 17}, {"B22", 22},
};
const QelZTiffExifBrevanite::_CAMERA_TABLE kTable = {kRows, int32_t(sizeof kRows / sizeof kRows[0])};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x7FFFFFF) return 0;
    QelZTiffExifBrevanite::SetCameraTable(&kTable);
    QelZBuffer<uint8_t> head(int32_t(size < 8 ? size : 8));
    if (head.GetCount() > 0) __builtin_memcpy(head.GetData(), data, size_t(head.GetCount()));
    QelZTiffExifBrevanite::PreCheckRAW(head);

    QelZStorageMemBrowse s(data, uint32_t(size));
    QelZTiffExifBrevanite r;
    int32_t length = 0;
    if (r.IsValidRAW(&s, &length) == 0 && length > int32_t(size)) __builtin_trap();
    r.SetMakerNoteTagDumpStringTbl(nullptr);
    QelZRect rect;
    QelZVector2 sensor;
    QelZPixelDefects defects;
    QelZTiffExifBrevanite::_CORRECTION_INFO c;
    QelZTiffExifBrevanite::_ABERRATION_INFO a;
    QelZBuffer<uint16_t> ob;
    QelZBuffer<uint32_t> offsets;
    QelZMV2TypeDefine::_COLORADDRESS address;
    double red, blue;
    r.GetRawValidImageRect(&rect);
    r.GetActiveRect(&rect);
    r.GetSensorSize(&sensor);
    r.GetPixelDefects(&defects);
    r.GetCorrectionInfo(&c);
    r.GetAbberationInfo(&a);
    r.GetOpticalBlack(&ob, &s);
    r.GetStripOffsets2(&offsets);
    r.GetColorAddress(&address);
    r.GetWhiteBalance(&red, &blue);
    r.GetRawImageOffset();
    r.GetRawImageSize();
    r.GetScreennailJpegOffset();
    r.GetVersion();
    r.GetColorSpace4Develop();
    r.Dump(Sink, nullptr);
    QelZMapAnalize map;
    r.MakeDumpMapping(&map);

    QelZStorageMemBrowse again(data, uint32_t(size));
    QelZTiffExif plain;
    plain.EnableReadMakerNote(0);
    if (plain.Read(&again) == 0) {
        QelZBuffer<uint8_t> note;
        int32_t valueOffset = 0;
        if (plain.GetExifMakerNote(&note, &valueOffset) == 0 && note.GetCount() > 0) {
            QelZTiffExifBrevanite attached;
            QelZTiffExifWithMakerNote::PrepareMakerNoteReader(&attached, &again, note.GetData(), note.GetCount(),
                                                              plain.GetTiffHeaderOffset(), valueOffset);
            attached.Dump(Sink, nullptr);
        }
    }
    return 0;
}
