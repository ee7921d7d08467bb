// Feeds arbitrary bytes to every maker-note reader of the Kodak, Epson and Sony files: the quick
// checks on the first bytes, the full checks and reads on the stream, every getter, the dump and
// the byte map; a reader attached to the stream's own maker note; and the container file read
// from the stream at an offset.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "qelz/exif/QelZTiffExif.h"
#include "qelz/geometry/QelZMapAnalize.h"
#include "qelz/io/QelZStorageMemBrowse.h"
#include "qelz/io/QelZStorageMemoryWrite.h"
#include "qelz/io/QelZStorageTools.h"
#include "qelz/makernote/QelZFileFormat_Storage.h"
#include "qelz/makernote/QelZTiffExifEpson.h"
#include "qelz/makernote/QelZTiffExifKodak.h"
#include "qelz/makernote/QelZTiffExifKodakKDC.h"
#include "qelz/makernote/QelZTiffExifSony.h"

namespace {

void Sink(const char*, void*) {}

void Exercise(QelZTiffExifWithMakerNote* r) {
    QelZMapAnalize map;
    r->MakeDumpMapping(&map);
    r->Dump(Sink, nullptr);
    int32_t length = 0;
    r->GetValidDataLangth(&length);
    r->JudgeColorSpace();
    r->GetColorSpace4Develop();
    if (auto* k = dynamic_cast<QelZTiffExifKodak*>(r)) {
        k->GetCameraID();
        k->GetOutputImageWidth();
        k->ConvertDCR2TiffExif();
    }
    if (auto* k = dynamic_cast<QelZTiffExifKodakKDC*>(r)) {
        QelZBuffer<uint32_t> offsets;
        k->GetSubStripOffsetsKDC(&offsets);
        k->GetScreennailJpegOffset();
    }
    if (auto* e = dynamic_cast<QelZTiffExifEpson*>(r)) {
        QelZRect area;
        uint16_t ob[4];
        double g1, g2, g3;
        QelZBuffer<uint8_t> jpeg;
        e->GetValidRect(area);
        e->GetOBCorrect(ob);
        e->GetWhiteBalance(&g1, &g2, &g3);
        e->GetScreennailJpegImage(&jpeg);
        e->GetCameraID();
        e->GetOutputImageHeight();
    }
    if (auto* s = dynamic_cast<QelZTiffExifSony*>(r)) {
        double red, blue;
        s->GetRawImageWidth();
        s->GetRowsPerStrip(0);
        s->GetWhiteBalance(&red, &blue);
        s->GetThumbnailJpegOffset();
    }
    // Writing the note back must fill exactly what the byte count promised.
    const int32_t expected = r->CalcWriteBytes();
    QelZStorageMemoryWrite out;
    if (r->Write(&out) == 0 && out.GetLength() != expected) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x7FFFFFF) return 0;
    QelZBuffer<uint8_t> head(int32_t(size < 512 ? size : 512));
    if (head.GetCount() > 0) __builtin_memcpy(head.GetData(), data, size_t(head.GetCount()));
    QelZTiffExifKodak::PreCheckDCR(head);
    QelZTiffExifKodakKDC::PreCheckKDC(head);
    QelZTiffExifEpson::PreCheckERF(head);
    QelZTiffExifSony::PreCheckSR2(head);

    int32_t length = 0;
    {
        QelZStorageMemBrowse s(data, uint32_t(size));
        QelZTiffExifKodak r;
        if (r.IsValidDCR(&s, &length) == 0 && length > int32_t(size)) __builtin_trap();
        Exercise(&r);
    }
    {
        QelZStorageMemBrowse s(data, uint32_t(size));
        QelZTiffExifKodakKDC r;
        if (r.IsValidKDC(&s, &length) == 0 && length > int32_t(size)) __builtin_trap();
        Exercise(&r);
    }
    {
        QelZStorageMemBrowse s(data, uint32_t(size));
        QelZTiffExifEpson r;
        if (r.IsValidERF(&s, &length) == 0 && length > int32_t(size)) __builtin_trap();
        Exercise(&r);
    }
    {
        QelZStorageMemBrowse s(data, uint32_t(size));
        QelZTiffExifSony r;
        if (r.IsValidSR2(&s, &length) == 0 && length > int32_t(size)) __builtin_trap();
        Exercise(&r);
    }
    {
        // The note of a plain read, given to each reader as the maker-note factory would.
        QelZStorageMemBrowse s(data, uint32_t(size));
        QelZTiffExif plain;
        plain.EnableReadMakerNote(0);
        if (plain.Read(&s) == 0) {
            QelZBuffer<uint8_t> note;
            int32_t valueOffset = 0;
            if (plain.GetExifMakerNote(&note, &valueOffset) == 0 && note.GetCount() > 0) {
                std::unique_ptr<QelZTiffExifWithMakerNote> readers[] = {
                    std::make_unique<QelZTiffExifEpson>(plain), std::make_unique<QelZTiffExifKodak>(plain),
                    std::make_unique<QelZTiffExifSony>(plain)};
                for (auto& r : readers) {
                    QelZTiffExifWithMakerNote::PrepareMakerNoteReader(r.get(), &s, note.GetData(), note.GetCount(),
                                                                      plain.GetTiffHeaderOffset(), valueOffset);
                    Exercise(r.get());
                }
            }
        }
    }
    {
        // A container inside the stream, from the position the first byte names.
        QelZStorageMemBrowse s(data, uint32_t(size));
        const int32_t at = size > 0 ? int32_t(data[0] % 32) : 0;
        QelZStorageTools::SeekStorage(&s, at, QelZStorage::FROM_BEGIN);
        QelZFileFormat_Storage c(&s);
        uint32_t payload = 0;
        uint8_t buf[64];
        for (int i = 0; i < 64 && c.ReadSessionHeader(nullptr, nullptr, &payload) == 0; ++i)
            c.Read(buf, payload < sizeof buf ? payload : uint32_t(sizeof buf));
        c.Close();
    }
    return 0;
}
