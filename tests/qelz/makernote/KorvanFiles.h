// Synthetic files carrying the Korvan maker note: KVR raw files (a big-endian TIFF with the
// note in the Exif data, a raw strip, a third directory holding a preview JPEG), DNG files with
// the note in their private data, and the note's own records (defect lists, compression tables,
// the Zandrel block).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qelz/makernote/MakerNoteFiles.h"

namespace korvan_test {

using morvelin_tiff::Bytes;
using morvelin_tiff::Entry;
using morvelin_tiff::TiffBytes;
using mnote_test::Pattern;
using mnote_test::Sorted;

// The body-model table the tests install: ids 1000, 1010, ... 1180 for bodies 1 to 19.
inline std::vector<int32_t> TestModelTable() {
    std::vector<int32_t> ids;
    for (int32_t i = 0; i < 19; ++i) ids.push_back(1000 + 10 * i);
    return ids;
}
inline uint32_t ModelIdOfBody(int body) { return uint32_t(1000 + 10 * (body - 1)); }

struct KvrSpec {
    bool big = true;
    std::string make = "KORVAN";
    bool topLeft = true;     // note tag 56
    bool xySize = true;      // note tag 57
    int directories = 3;     // main-chain directories
    bool previewJpeg = true; // the third directory's JPEG
    bool jpegSoi = true;     // the preview starts with 0xFF 0xD8
    uint32_t modelId = 1000;
    std::vector<Entry> extraNote;  // more note entries (built with the same byte order)
    Bytes noteHeader;              // empty: "KRV" 0 and the file's mark
};

inline Bytes KvrNoteHeader(bool big) { return {'K', 'R', 'V', 0, uint8_t(big ? 'M' : 'I'), uint8_t(big ? 'M' : 'I')}; }

// IFD 0 (16 x 8 raw of 16-bit samples, Make, Model, Exif pointer), the Exif directory with the
// note, IFD 1 (a stub), IFD 2 (the preview JPEG, which ends the file).
inline Bytes MakeKvr(const KvrSpec& spec = KvrSpec()) {
    TiffBytes t(spec.big);
    t.Header(8);
    const uint16_t w = 16, h = 8;
    const Bytes raw = Pattern(size_t(w) * h * 2, 3);
    const uint32_t d0 = t.Directory(Sorted({t.Long(256, {w}), t.Long(257, {h}), t.Short(258, {16}), t.Short(259, {1}),
                                            TiffBytes::Ascii(271, spec.make), TiffBytes::Ascii(272, "KV-1 Test Body"),
                                            t.Long(273, {0}), t.Long(278, {h}), t.Long(279, {uint32_t(raw.size())}),
                                            t.Long(34665, {0})}));
    std::vector<Entry> note = {t.Long(5, {spec.modelId})};
    if (spec.topLeft) note.push_back(t.Short(56, {2, 1}));
    if (spec.xySize) note.push_back(t.Short(57, {12, 6}));
    for (const Entry& e : spec.extraNote) note.push_back(e);
    const Entry noteEntry = t.PlaceNote([&](uint32_t at) {
        return TiffBytes::MakerNote(spec.noteHeader.empty() ? KvrNoteHeader(spec.big) : spec.noteHeader, spec.big,
                                    Sorted(note), at);
    });
    const uint32_t ex = t.Directory({noteEntry});
    t.PatchLong(d0, 34665, ex);
    t.PatchLong(d0, 273, t.Strips({raw})[0]);

    Bytes jpeg = TiffBytes::SmallJpeg();
    if (!spec.jpegSoi) jpeg[1] = 0xD7;
    uint32_t prev = d0;
    for (int i = 1; i < spec.directories; ++i) {
        std::vector<Entry> e = {t.Long(256, {8}), t.Long(257, {8})};
        if (i == 2) {
            e.push_back(t.Long(513, {spec.previewJpeg ? 1u : 0u}));
            e.push_back(t.Long(514, {spec.previewJpeg ? uint32_t(jpeg.size()) : 0u}));
        }
        const uint32_t d = t.Directory(e);
        t.SetNext(prev, d);
        prev = d;
        if (i == 2 && spec.previewJpeg) {
            if (t.Size() & 1) t.Data().push_back(0);
            t.PatchLong(d, 513, t.Blob(jpeg));
        }
    }
    return t.Data();
}

// A small DNG whose IFD 0 holds DNGPrivateData (BYTE): "KORVAN " 0, the mark, then the note's
// directory with offsets counted from the private data's first byte.
inline Bytes MakeKorvanDng(bool fileBig, bool noteBig, const std::vector<Entry>& noteEntries) {
    TiffBytes t(fileBig);
    t.Header(0);
    const Bytes header = {'K', 'O', 'R', 'V', 'A', 'N', ' ', 0, uint8_t(noteBig ? 'M' : 'I'),
                          uint8_t(noteBig ? 'M' : 'I')};
    const Bytes priv = TiffBytes::MakerNote(header, noteBig, Sorted(noteEntries), 0);
    if (t.Size() & 1) t.Data().push_back(0);
    const uint32_t at = t.Blob(priv);
    const uint32_t d0 = t.Directory(Sorted({t.Long(256, {4}), t.Long(257, {2}), TiffBytes::Ascii(271, "KORVAN"),
                                            TiffBytes::Ascii(272, "KV-D Test"), TiffBytes::Byte(50706, {1, 4, 0, 0}),
                                            TiffBytes::Ascii(50708, "KORVAN KV-D Test"),
                                            TiffBytes::At(50740, 1, uint32_t(priv.size()), at)}));
    t.SetIFD0(d0);
    return t.Data();
}

// A baseline grey JPEG of the given size, every block flat: one-code Huffman tables (as the
// builder's 8 x 8 JPEG), two zero bits per block, the scan padded with ones.
inline Bytes GreyJpeg(uint16_t width, uint16_t height) {
    Bytes j = TiffBytes::SmallJpeg();
    // SOF0 follows SOI (2) and DQT (69): its height and width at 5 and 7 of the segment.
    const size_t sof = 2 + 69;
    j[sof + 5] = uint8_t(height >> 8);
    j[sof + 6] = uint8_t(height);
    j[sof + 7] = uint8_t(width >> 8);
    j[sof + 8] = uint8_t(width);
    const size_t blocks = size_t((width + 7) / 8) * ((height + 7) / 8);
    const size_t bits = 2 * blocks;
    Bytes scan(bits / 8, 0);
    if (bits % 8) scan.push_back(uint8_t(0xFF >> (bits % 8)));
    j.resize(j.size() - 3);  // the 8 x 8 scan and EOI
    j.insert(j.end(), scan.begin(), scan.end());
    j.insert(j.end(), {0xFF, 0xD9});
    return j;
}

// A defect word: column, row, length, shape.
inline uint32_t DefectWord(uint32_t x, uint32_t y, uint32_t n, uint32_t shape) {
    return (x & 0xFFF) | (y & 0xFFF) << 12 | (n & 0xF) << 24 | (shape & 7) << 29;
}
inline Bytes DefectList(const TiffBytes& t, uint32_t count, const std::vector<uint32_t>& words) {
    Bytes b = t.U32(count);
    for (uint32_t w : words) TiffBytes::Append(b, t.U32(w));
    return b;
}

// A compression table of the type with n codes: code k is k + 1 left-aligned in (k % 12) + 2 bits.
inline Bytes CompTable(int16_t type, int codes, size_t length = 0) {
    Bytes b = {uint8_t(uint16_t(type) >> 8), uint8_t(type), 0x12, 0x34, 0x56, 0x78};
    for (int i = 0; i < 4; ++i) b.insert(b.end(), {0, uint8_t(i + 1)});
    for (int k = 0; k < codes; ++k) {
        const int bits = k % 12 + 2;
        const uint16_t word = uint16_t((k + 1) << (16 - bits));
        b.insert(b.end(), {uint8_t(word >> 8), uint8_t(word)});
    }
    for (int k = 0; k < codes; ++k) b.push_back(uint8_t(k % 12 + 2));
    if (length) b.resize(length, 0);
    return b;
}

// The Zandrel block: signature, version, counts, colour space, keys, tone curve, two matrices,
// gains and the colour-temperature table, all big-endian.
struct ZandrelSpec {
    std::string signature = "Zandrel";
    std::string version = std::string("10\0" "00", 5);
    int32_t keys[11] = {};
    int32_t toneIn[11] = {};
    int32_t toneOut[11] = {};
    int32_t srgb[9] = {256, 0, 0, 0, 256, 0, 0, 0, 256};
    int32_t adobe[9] = {256, 0, 0, 0, 256, 0, 0, 0, 256};
    size_t length = 7792;
};
inline void PutBE32(Bytes& b, size_t at, int32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(uint32_t(v) >> (24 - 8 * i));
}
inline Bytes ZandrelBlock(const ZandrelSpec& z = ZandrelSpec()) {
    Bytes b(std::max<size_t>(z.length, 7792), 0);
    for (size_t i = 0; i < 7424; ++i) b[i] = uint8_t(i * 13);
    std::copy(z.signature.begin(), z.signature.end(), b.begin() + 7424);
    std::copy(z.version.begin(), z.version.end(), b.begin() + 7432);
    for (int i = 0; i < 4; ++i) PutBE32(b, 7440 + 4 * size_t(i), 11 + i);
    PutBE32(b, 7488, 2);
    for (int i = 0; i < 11; ++i) {
        PutBE32(b, 7492 + 4 * size_t(i), z.keys[i]);
        PutBE32(b, 7536 + 4 * size_t(i), z.toneIn[i]);
        PutBE32(b, 7616 + 4 * size_t(i), z.toneOut[i]);
    }
    for (int j = 0; j < 9; ++j) {
        PutBE32(b, 7580 + 4 * size_t(j), z.srgb[j]);
        PutBE32(b, 7660 + 4 * size_t(j), z.adobe[j]);
    }
    for (int i = 0; i < 4; ++i) PutBE32(b, 7696 + 4 * size_t(i), 1000 + i);
    for (int i = 0; i < 20; ++i) PutBE32(b, 7712 + 4 * size_t(i), 2000 + 100 * i);
    b.resize(z.length);
    return b;
}

}  // namespace korvan_test
