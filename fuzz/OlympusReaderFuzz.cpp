// Feeds arbitrary bytes to the Olympus reader: the quick and full ORF checks, the read of the
// model, the note in either form and its four sub-directories (tone curve and matrix into the
// colour profile), the note attached to a plain model's note, every getter, the dumps and the
// note writer.
#include <cstddef>
#include <cstdint>

#include "qelz/curve/QelZCnvPolyLine.h"
#include "qelz/geometry/QelZMapAnalize.h"
#include "qelz/io/QelZStorageMemBrowse.h"
#include "qelz/makernote/QelZTiffExifOlympus.h"
#include "qelz/runtime/QelZMatrix3.h"
#include "qelz/runtime/QelZString.h"
#include "qelz/runtime/QelZVector.h"

namespace {

void Sink(const char*, void*) {}

void Exercise(QelZTiffExifOlympus* o) {
    double red = 0, blue = 0, gain = 1;
    QelZCnvPolyLine curve;
    QelZMatrix3 m;
    uint16_t ob[4];
    QelZBuffer<float> coef;
    QelZBuffer<int16_t> ch;
    QelZBuffer<uint8_t> thumb;
    QelZString text;
    _QELZVECTOR2 p1[3], p2[3];
    int32_t n1 = 0, n2 = 0;
    o->GetWhiteBalance(&red, &blue), o->GetDigitalGain(&gain), o->GetDistortion(&curve), o->GetColorMatrix(&m);
    o->GetDistortion(p1, &n1, p2, &n2), o->GetOBCorrect(ob), o->GetDistortionInfo(&coef), o->GetCharacteristics(&ch);
    o->GetThumbnail(&thumb), o->GetCameraTYPE(&text), o->GetCameraID(&text), o->GetLensName(&text, 1);
    o->GetOutputImageWidth(), o->GetOutputImageHeight(), o->GetOutputImageOffsetX(), o->GetValidBitsPerPixel();
    o->Get3000KGain(&red, &blue), o->Get7300KGain(&red, &blue), o->GetScreennailJpegOffset(), o->GetNumOfField();
    o->GetColorSpace4Develop();
    QelZMapAnalize map;
    o->MakeDumpMapping(&map);
    o->Dump(Sink, nullptr);
    QelZTiffExifTag tag;
    o->MakeMakerNoteTag(&tag, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x7FFFFFFF) return 0;
    QelZBuffer<uint8_t> head(int32_t(size > 512 ? 512 : size));
    for (int32_t i = 0; i < head.GetCount(); ++i) head[i] = data[i];
    QelZTiffExifOlympus::PreCheckORF(head);
    uint8_t version = 0;
    QelZTiffExifOlympus::JudgeMakerNoteHeaderStatic(data, int32_t(size), &version);

    QelZStorageMemBrowse s(data, uint32_t(size));
    QelZTiffExifOlympus r;
    int32_t length = 0;
    if (r.IsValidORF(&s, &length) == 0 && length > int32_t(size)) __builtin_trap();
    QelZTiffExifOlympus m;
    s.SetMarker(0, QelZStorage::FROM_BEGIN);
    if (m.Read(&s) == 0) Exercise(&m);

    // The note of a plain model, attached as the maker-note factory does.
    QelZTiffExif plain;
    plain.EnableReadMakerNote(0);
    s.SetMarker(0, QelZStorage::FROM_BEGIN);
    if (plain.Read(&s) == 0) {
        QelZBuffer<uint8_t> note;
        int32_t at = 0;
        if (plain.GetExifMakerNote(&note, &at) == 0 && note.GetCount() > 0) {
            QelZTiffExifOlympus o(plain);
            if (QelZTiffExifWithMakerNote::PrepareMakerNoteReader(&o, &s, note.GetData(), note.GetCount(),
                                                                  plain.GetTiffHeaderOffset(), at) == 0)
                Exercise(&o);
        }
    }
    return 0;
}
