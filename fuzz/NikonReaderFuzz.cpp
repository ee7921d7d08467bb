// Feeds arbitrary bytes to the Nikon reader: the quick check on the first bytes, Read with the
// note's sub-image directory and every getter (decode data at several bit depths), dump and byte
// map on what it left, the NEF full check, the reader attached to the stream's own maker note,
// and the note written back in both byte orders.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "../tests/qelz/makernote/CanonNikonExercise.h"
#include "qelz/exif/QelZTiffExif.h"
#include "qelz/io/QelZStorageMemBrowse.h"
#include "qelz/io/QelZStorageMemoryWrite.h"
#include "qelz/makernote/QelZTiffExifNikon.h"

namespace {

void WriteBoth(QelZTiffExifNikon* r) {
    for (int i = 0; i < 2; ++i) {
        r->SetIndeanBig(r->IsIndeanBig() ? 0 : 1);
        const int32_t expected = r->CalcWriteBytes();
        QelZStorageMemoryWrite out;
        if (r->Write(&out) == 0 && out.GetLength() != expected) __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x7FFFFFF) return 0;
    QelZBuffer<uint8_t> head(int32_t(size < 512 ? size : 512));
    if (head.GetCount() > 0) __builtin_memcpy(head.GetData(), data, size_t(head.GetCount()));
    QelZTiffExifNikon::PreCheckNEF(head);
    QelZTiffExifNikon::JudgeMakerNoteHeaderStatic(data, int32_t(size), 0);
    {
        QelZTiffExifNikon r;
        QelZStorageMemBrowse s(data, uint32_t(size));
        if (r.Read(&s) == 0) {
            canon_nikon_test::ExerciseNikon(r);
            WriteBoth(&r);
        }
    }
    {
        QelZTiffExifNikon r;
        QelZStorageMemBrowse s(data, uint32_t(size));
        int32_t length = 0;
        if (r.IsValidNEF(&s, &length) == 0 && (length < 0 || size_t(length) > size)) __builtin_trap();
    }
    {
        QelZTiffExif plain;
        plain.EnableReadMakerNote(0);
        QelZStorageMemBrowse s(data, uint32_t(size));
        QelZBuffer<uint8_t> note;
        int32_t valueOffset = 0;
        if (plain.Read(&s) == 0 && plain.GetExifMakerNote(&note, &valueOffset) == 0 && note.GetCount() > 0) {
            QelZTiffExifNikon r(plain);
            if (QelZTiffExifWithMakerNote::PrepareMakerNoteReader(&r, &s, note.GetData(), note.GetCount(),
                                                                  plain.GetTiffHeaderOffset(), valueOffset) == 0) {
                canon_nikon_test::ExerciseNikon(r);
                WriteBoth(&r);
            }
        }
    }
    return 0;
}
