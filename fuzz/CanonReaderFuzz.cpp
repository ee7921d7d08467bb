// Feeds arbitrary bytes to the Canon reader: the quick checks on the first bytes, Read (CR2, CRW
// or TIFF by the header) and every getter, dump and byte map on what it left, the CR2 and CRW
// full checks, the reader attached to the stream's own maker note, and the note written back.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "../tests/qelz/makernote/CanonNikonExercise.h"
#include "qelz/exif/QelZTiffExif.h"
#include "qelz/io/QelZStorageMemBrowse.h"
#include "qelz/io/QelZStorageMemoryWrite.h"
#include "qelz/makernote/QelZTiffExifCanon.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x7FFFFFF) return 0;
    QelZBuffer<uint8_t> head(int32_t(size < 512 ? size : 512));
    if (head.GetCount() > 0) __builtin_memcpy(head.GetData(), data, size_t(head.GetCount()));
    QelZTiffExifCanon::PreCheckCR2(head);
    QelZTiffExifCanon::PreCheckCRW(head);
    QelZTiffExifCanon::PreCheckCanonRawTIFF(head);
    {
        QelZTiffExifCanon r;
        QelZStorageMemBrowse s(data, uint32_t(size));
        if (r.Read(&s) == 0) {
            canon_nikon_test::ExerciseCanon(r);
            QelZTiffExifCanon copy(r);
            canon_nikon_test::ExerciseCanon(copy, false);
            const int32_t expected = r.CalcWriteBytes();
            QelZStorageMemoryWrite out;
            if (r.Write(&out) == 0 && out.GetLength() != expected) __builtin_trap();
        }
    }
    int32_t length = 0;
    {
        QelZTiffExifCanon r;
        QelZStorageMemBrowse s(data, uint32_t(size));
        if (r.IsValidCR2(&s, &length) == 0 && (length < 0 || size_t(length) > size)) __builtin_trap();
    }
    {
        QelZTiffExifCanon r;
        QelZStorageMemBrowse s(data, uint32_t(size));
        r.IsValidCRW(&s, &length);
    }
    {
        QelZTiffExif plain;
        plain.EnableReadMakerNote(0);
        QelZStorageMemBrowse s(data, uint32_t(size));
        QelZBuffer<uint8_t> note;
        int32_t valueOffset = 0;
        if (plain.Read(&s) == 0 && plain.GetExifMakerNote(&note, &valueOffset) == 0 && note.GetCount() > 0) {
            QelZTiffExifCanon r(plain);
            if (QelZTiffExifWithMakerNote::PrepareMakerNoteReader(&r, &s, note.GetData(), note.GetCount(),
                                                                  plain.GetTiffHeaderOffset(), valueOffset) == 0)
                canon_nikon_test::ExerciseCanon(r);
        }
    }
    return 0;
}
