// Feeds arbitrary bytes to the Korvan maker-note reader. The first byte chooses how: as a whole
// file (read, full KVR check, the DNG model and the reader built from it), or as the bytes of a
// maker note placed in a small big- or little-endian TIFF (so that the note's directory, its
// records and the writer are reached). Every getter, the dump and the note writer run on what
// the read left.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "../tests/qelz/makernote/KorvanExercise.h"
#include "qelz/exif/QelZTiffExifDNG.h"
#include "qelz/geometry/QelZMapAnalize.h"
#include "qelz/io/QelZStorageMemBrowse.h"
#include "qelz/makernote/QelZTiffExifKorvan.h"

namespace {

void Put16(std::vector<uint8_t>& b, uint16_t v, bool big) {
    if (big) {
        b.push_back(uint8_t(v >> 8));
        b.push_back(uint8_t(v));
    } else {
        b.push_back(uint8_t(v));
        b.push_back(uint8_t(v >> 8));
    }
}
void Put32(std::vector<uint8_t>& b, uint32_t v, bool big) {
    Put16(b, uint16_t(big ? v >> 16 : v), big);
    Put16(b, uint16_t(big ? v : v >> 16), big);
}

// Header, IFD 0 (width, height, Make "KORVAN", Exif pointer), the Exif directory with the
// MakerNote, then the note's bytes.
std::vector<uint8_t> WrapNote(const uint8_t* note, size_t n, bool big) {
    std::vector<uint8_t> b = {uint8_t(big ? 'M' : 'I'), uint8_t(big ? 'M' : 'I')};
    Put16(b, 42, big);
    Put32(b, 8, big);
    const uint32_t ifd0 = 8, exif = ifd0 + 2 + 4 * 12 + 4, make = exif + 2 + 12 + 4, at = make + 8;
    Put16(b, 4, big);
    auto entry = [&](uint16_t tag, uint16_t type, uint32_t count, uint32_t value, bool shortValue) {
        Put16(b, tag, big);
        Put16(b, type, big);
        Put32(b, count, big);
        if (shortValue) {
            Put16(b, uint16_t(value), big);
            Put16(b, 0, big);
        } else {
            Put32(b, value, big);
        }
    };
    entry(256, 3, 1, 64, true);
    entry(257, 3, 1, 48, true);
    entry(271, 2, 7, make, false);
    entry(34665, 4, 1, exif, false);
    Put32(b, 0, big);
    Put16(b, 1, big);
    entry(37500, 7, uint32_t(n), at, false);
    Put32(b, 0, big);
    const char text[8] = {'K', 'O', 'R', 'V', 'A', 'N', 0, 0};
    b.insert(b.end(), text, text + 8);
    b.insert(b.end(), note, note + n);
    return b;
}

void ReadAll(const std::vector<uint8_t>& file) {
    {
        QelZTiffExifKorvan r;
        QelZStorageMemBrowse s(file.data(), uint32_t(file.size()));
        r.Read(&s);
        korvan_test::ExerciseKorvan(r, true);
        QelZMapAnalize map;
        r.MakeDumpMapping(&map);
        QelZBuffer<uint8_t> jpeg(16);
        for (int i = 0; i < 16; ++i) jpeg[i] = uint8_t(i);
        const _QELZRECT valid{1, 1, 9, 7};
        r.SetScreennailJPEGImage(&jpeg, 10, 8, &valid);
        QelZBuffer<uint8_t> out;
        r.Write(&out);
    }
    {
        QelZTiffExifKorvan r;
        QelZStorageMemBrowse s(file.data(), uint32_t(file.size()));
        int32_t length = -1;
        r.IsValidKVR(&s, &length);
    }
    {
        QelZTiffExifDNG dng;
        QelZStorageMemBrowse s(file.data(), uint32_t(file.size()));
        if (dng.Read(&s) == 0) {
            std::unique_ptr<QelZTiffExifKorvan> r(QelZTiffExifKorvan::Dup(dng));
            if (r) korvan_test::ExerciseKorvan(*r, true);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    const uint8_t mode = data[0] % 3;
    ++data;
    --size;
    uint8_t big = 0;
    QelZTiffExifKorvan::JudgeMakerNoteHeaderStatic(data, int32_t(size), &big);
    QelZBuffer<uint8_t> head(int32_t(size < 512 ? size : 512));
    for (int32_t i = 0; i < head.GetCount(); ++i) head[i] = data[i];
    QelZTiffExifKorvan::PreCheckKVR(head);
    if (mode == 0)
        ReadAll(std::vector<uint8_t>(data, data + size));
    else
        ReadAll(WrapNote(data, size, mode == 1));
    return 0;
}
