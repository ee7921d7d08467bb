// Feeds arbitrary maker notes to the maker-note factory under every Make it knows (the first
// byte chooses the Make and the byte order), and the whole input as a file to the plain model,
// which calls the factory at the end of its read.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "../tests/qelz/exif/MakerNoteTestSupport.h"
#include "qelz/exif/QelZTiffExif.h"
#include "qelz/exif/QelZTiffExifTools.h"
#include "qelz/io/QelZStorageMemBrowse.h"
#include "qelz/io/QelZStorageMemoryWrite.h"

namespace {

void Sink(const char*, void*) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > 1 << 20) return 0;
    static const char* kMakes[] = {"Canon",          "NIKON CORPORATION", "KORVAN", "ZANDREL", "OLYMPUS IMAGING CORP.",
                                   "Minolta Co., Ltd.", "KONICA MINOLTA",  "SONY",   "Morvelin"};
    const uint8_t sel = data[0];
    const char* make = kMakes[(sel & 0x7F) % (sizeof(kMakes) / sizeof(kMakes[0]))];
    const bool big = (sel & 0x80) != 0;
    // The note sits at position 16 of a stream that holds the whole input behind it, so value
    // offsets may point into or past the note.
    std::vector<uint8_t> image(16, 0);
    image.insert(image.end(), data + 1, data + size);
    exif_test::Plain model;
    model.SetIndeanBig(big ? 1 : 0);
    model.m_nTiffHeaderOffset = 0;
    model.InsertIFD(QelZTiffExifIFD(), -1);
    model.InsertOrReplaceMake(make, 0);
    QelZTiffExifIFD exif;
    QelZTiffExifTag tag;
    tag.SetUNDEFINED(37500, data + 1, int32_t(size - 1));
    tag.m_nValueOffset = 16;
    exif.InsertOrReplaceTag(tag);
    model.InsertExifIFD(exif, -1);
    model.SetFileKind(QelZPathSpecTypeDefine::FILEKIND_JPEG);
    {
        QelZStorageMemBrowse s(image.data(), uint32_t(image.size()));
        QelZObjContainer<QelZTiffExifWithMakerNote> holder;
        const int16_t st = QelZTiffExifTools::CreateTiffExifMakerNote(&model, &s, &holder);
        if ((st == 0) == holder.IsEmpty()) __builtin_trap();
        if (st == 0) {
            QelZTiffExifWithMakerNote* r = holder.Get();
            r->Dump(Sink, nullptr);
            for (int32_t i = 0; i < r->GetMakerNoteTagCount(); ++i) {
                QelZTiffExifTag t;
                if (r->GetMakerNoteTag(&t, i) != 0) __builtin_trap();
            }
            QelZBuffer<uint8_t> note;
            r->MakeMakerNote(&note, 16);
        }
    }
    {
        QelZTiffExif plain;
        QelZStorageMemBrowse s(data + 1, uint32_t(size - 1));
        if (plain.Read(&s) == 0) plain.Dump(Sink, nullptr);
    }
    return 0;
}
