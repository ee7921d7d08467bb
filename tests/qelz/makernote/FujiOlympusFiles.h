// Small Fuji RAF files and Olympus ORF, TIFF and JPEG files built with the test-side TIFF builder:
// complete files the readers recognise, with options that change or break one part at a time.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "qelz/exif/TiffBytes.h"
#include "qelz/makernote/MakerNoteFiles.h"

namespace mnote_test {

inline void PutBE16(Bytes* b, uint16_t v) { b->push_back(uint8_t(v >> 8)), b->push_back(uint8_t(v)); }
inline void SetBE32(Bytes* b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) (*b)[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
}

// --- Fuji RAF ----------------------------------------------------------------------------------

// One record of a parameter block: tag, data (its size is the data's length unless given).
struct RafRecord {
    uint16_t tag;
    Bytes data;
    int64_t statedSize = -1;
};

inline Bytes BE16s(std::vector<uint16_t> v) {
    Bytes b;
    for (uint16_t x : v) PutBE16(&b, x);
    return b;
}

// A parameter block: the count (or the one given), then the records back to back.
inline Bytes ParamBlock(const std::vector<RafRecord>& records, int64_t count = -1) {
    Bytes b;
    const uint32_t n = count >= 0 ? uint32_t(count) : uint32_t(records.size());
    for (int i = 3; i >= 0; --i) b.push_back(uint8_t(n >> (8 * i)));
    for (const RafRecord& r : records) {
        PutBE16(&b, r.tag);
        PutBE16(&b, r.statedSize >= 0 ? uint16_t(r.statedSize) : uint16_t(r.data.size()));
        b.insert(b.end(), r.data.begin(), r.data.end());
    }
    return b;
}

inline std::vector<RafRecord> StandardRecords() {
    return {{0x0100, BE16s({1444, 4352})},   {0x0110, BE16s({10, 48})},  {0x0111, BE16s({1424, 4256})},
            {0x0130, {1, 2, 1, 0}},          {0x0121, BE16s({7, 7})},    {0x2000, BE16s({384, 601, 384, 515})},
            {0x2FF0, BE16s({384, 602, 384, 516})}, {0x2400, BE16s({384, 384, 384, 832})},
            {0x9650, BE16s({uint16_t(-3), 3})}};
}

using RawTags = std::function<std::vector<Entry>(const TiffBytes&)>;

// The block at a raw image's start: a 16-byte header ("II" or "MM", the first directory's
// offset at byte 4), the directory with tag 0xF000, the raw directory, then the data.
inline Bytes RawBlock(bool big, const RawTags& tags, bool withF000, size_t dataBytes) {
    TiffBytes t(big);
    t.Data() = Bytes(16, 0);
    t.Data()[0] = t.Data()[1] = big ? 'M' : 'I';
    const uint32_t first = t.Directory({withF000 ? t.Long(0xF000, {0}) : t.Long(0xF0FF, {0})});
    const Bytes f = t.U32(first);
    std::copy(f.begin(), f.end(), t.Data().begin() + 4);
    const uint32_t raw = t.Directory(Sorted(tags(t)));
    if (withF000) t.PatchLong(first, 0xF000, raw);
    t.Blob(Pattern(dataBytes, 9));
    return t.Data();
}

struct RafSpec {
    std::string version = "0201";
    std::string name = "FinePix S5Pro  ";
    std::string code = "FF392201";
    std::vector<RafRecord> params = StandardRecords();
    int64_t paramCount = -1;
    bool extParams = true;
    std::vector<RafRecord> ext = {{0x0100, BE16s({1444, 4352})}, {0x2000, BE16s({384, 685, 384, 603})}};
    std::string make = "FUJIFILM";
    bool note = true;
    std::vector<uint16_t> dynamicRange = {};  // note tag 0x1402 (SHORT)
    std::vector<uint16_t> dynamicRangeValue = {200};  // note tag 0x1403
    uint16_t colorSpace = 1;
    // Raw data: a plain strip, or a raw block with the directories (cameras 13, 15, 16, 17).
    size_t rawBytes = 64;
    bool rawBlock = false;
    bool rawBig = false;
    bool withF000 = true;
    RawTags rawTags;
    bool secondRaw = true;          // a second raw image after the first
    int64_t secondRawAt = -1;       // >= 0: RawR_Offset written as given
    bool secondRawBlock = false;    // the second raw image has its own raw block
    bool secondBig = true;
    RawTags secondTags;
};

// The Exif data of the preview: IFD 0 with Make and Model, the Exif directory with ColorSpace and
// the Fuji note (little-endian, offsets from the note's first byte).
inline Bytes FujiTiff(const RafSpec& spec, bool big = false) {
    TiffBytes t(big);
    t.Header(0);
    t.PadTo(8);
    std::vector<Entry> exif = {t.Short(40961, {spec.colorSpace})};
    if (spec.note) {
        exif.push_back(t.PlaceNote([&](uint32_t) {
            TiffBytes n(false);
            std::vector<Entry> e = {TiffBytes::Undefined(0x0000, {'0', '1', '3', '0'}),
                                    TiffBytes::Ascii(0x1000, "NORMAL "), n.Short(0x1001, {1}),
                                    n.Rational(0x1011, {{10, 1}})};
            if (!spec.dynamicRange.empty()) e.push_back(n.Short(0x1402, spec.dynamicRange));
            if (!spec.dynamicRangeValue.empty()) e.push_back(n.Short(0x1403, spec.dynamicRangeValue));
            return TiffBytes::MakerNote({'F', 'U', 'J', 'I', 'F', 'I', 'L', 'M', 12, 0, 0, 0}, false, Sorted(e), 0);
        }));
    }
    const uint32_t dExif = t.Directory(Sorted(exif));
    const uint32_t d0 = t.Directory(Sorted({TiffBytes::Ascii(271, spec.make), TiffBytes::Ascii(272, spec.name),
                                            t.Long(34665, {dExif})}));
    t.SetIFD0(d0);
    return t.Data();
}

struct RafLayout {
    uint32_t jpeg = 0, param = 0, ext = 0, raw = 0, rawLength = 0, raw2 = 0, raw2Length = 0;
};

inline Bytes MakeRaf(const RafSpec& spec = RafSpec(), RafLayout* layout = nullptr) {
    Bytes f(148, 0);
    std::memcpy(f.data(), "FUJIFILMCCD-RAW ", 16);
    std::memcpy(f.data() + 16, spec.version.data(), std::min<size_t>(4, spec.version.size()));
    std::memcpy(f.data() + 20, spec.code.data(), std::min<size_t>(8, spec.code.size()));
    std::memset(f.data() + 28, ' ', 32);
    std::memcpy(f.data() + 28, spec.name.data(), std::min<size_t>(32, spec.name.size()));
    std::memcpy(f.data() + 60, "0106", 4);
    RafLayout l;
    l.jpeg = uint32_t(f.size());
    const Bytes jpeg = TiffBytes::JpegWithExif(FujiTiff(spec));
    f.insert(f.end(), jpeg.begin(), jpeg.end());
    l.param = uint32_t(f.size());
    const Bytes p = ParamBlock(spec.params, spec.paramCount);
    f.insert(f.end(), p.begin(), p.end());
    Bytes e;
    if (spec.extParams) {
        l.ext = uint32_t(f.size());
        e = ParamBlock(spec.ext);
        f.insert(f.end(), e.begin(), e.end());
    }
    while (f.size() % 16) f.push_back(0);
    l.raw = uint32_t(f.size());
    const Bytes raw = spec.rawBlock ? RawBlock(spec.rawBig, spec.rawTags, spec.withF000, spec.rawBytes)
                                    : Pattern(spec.rawBytes, 3);
    f.insert(f.end(), raw.begin(), raw.end());
    l.rawLength = uint32_t(raw.size());
    if (spec.secondRaw) {
        while (f.size() % 16) f.push_back(0);
        l.raw2 = spec.secondRawAt >= 0 ? uint32_t(spec.secondRawAt) : uint32_t(f.size());
        const Bytes r2 = spec.secondRawBlock ? RawBlock(spec.secondBig, spec.secondTags, true, spec.rawBytes)
                                             : Pattern(spec.rawBytes, 5);
        f.insert(f.end(), r2.begin(), r2.end());
        l.raw2Length = uint32_t(r2.size());
    }
    SetBE32(&f, 84, l.jpeg);
    SetBE32(&f, 88, uint32_t(jpeg.size()));
    SetBE32(&f, 92, l.param);
    SetBE32(&f, 96, uint32_t(p.size()));
    SetBE32(&f, 100, l.raw);
    SetBE32(&f, 104, l.rawLength);
    SetBE32(&f, 108, 7);  // compress type
    if (spec.extParams) {
        SetBE32(&f, 120, l.ext);
        SetBE32(&f, 124, uint32_t(e.size()));
    }
    SetBE32(&f, 128, l.raw2);
    SetBE32(&f, 132, l.raw2Length);
    if (layout) *layout = l;
    return f;
}

// --- Olympus -------------------------------------------------------------------------------------

using NoteTags = std::function<std::vector<Entry>(const TiffBytes&)>;

struct OlympusSpec {
    bool big = false;
    int form = 0;  // 0 short ("OLYMP"), 1 long ("OLYMPUS")
    uint8_t version = 1;
    bool orf = true;  // magic "RO" instead of 42
    std::string make = "OLYMPUS IMAGING CORP.  ";
    std::string model = "E-510           ";
    std::string description = "OLYMPUS DIGITAL CAMERA         ";
    NoteTags main;
    // Sub-directories behind tags 0x2010, 0x2020, 0x2030 and 0x2040 (none when empty).
    NoteTags hardware, camera, application, image;
    uint16_t bits = 12;
    std::vector<uint32_t> stripOffsets;  // empty: one strip of stripBytes after the directories
    std::vector<uint32_t> stripCounts;
    uint32_t stripBytes = 96;
    size_t fileLength = 0;  // padded up to at least this length
    int32_t exifGainControl = -1;
    uint16_t colorSpace = 1;
    bool note = true;
    bool noteHeaderOnly = false;  // a note of only its 8 header bytes
};

inline void PatchEntry(Bytes* b, bool big, uint32_t dirAt, uint16_t tag, uint16_t type, uint32_t count,
                       uint32_t offset) {
    TiffBytes t(big);
    t.Data() = *b;
    const int64_t e = t.EntryAt(dirAt, tag);
    if (e < 0) return;
    const Bytes ty = t.U16(type), c = t.U32(count), o = t.U32(offset);
    std::copy(ty.begin(), ty.end(), b->begin() + e + 2);
    std::copy(c.begin(), c.end(), b->begin() + e + 4);
    std::copy(o.begin(), o.end(), b->begin() + e + 8);
}

// The note on its own: header, main directory, the sub-directories behind it. noteFromOrigin is
// the note's position relative to the TIFF header (short form; the long form counts from the
// note itself).
inline Bytes OlympusNote(const OlympusSpec& spec, int64_t noteFromOrigin) {
    TiffBytes n(spec.big);
    if (spec.form == 0)
        n.Data() = {'O', 'L', 'Y', 'M', 'P', 0, spec.version, 0};
    else
        n.Data() = {'O', 'L', 'Y', 'M', 'P', 'U', 'S', 0, uint8_t(spec.big ? 'M' : 'I'), uint8_t(spec.big ? 'M' : 'I'),
                    spec.version, 0};
    if (spec.noteHeaderOnly) return n.Data();
    const int64_t bias = spec.form == 0 ? noteFromOrigin : 0;
    n.SetOffsetBias(bias);
    std::vector<Entry> main = spec.main ? spec.main(n) : std::vector<Entry>{};
    const std::pair<uint16_t, const NoteTags*> subs[] = {
        {0x2010, &spec.hardware}, {0x2020, &spec.camera}, {0x2030, &spec.application}, {0x2040, &spec.image}};
    for (const auto& s : subs)
        if (*s.second) main.push_back(TiffBytes::At(s.first, spec.form == 0 ? 7 : 13, 1, 0));
    if (main.empty()) main.push_back(n.Short(0x0201, {1}));
    const uint32_t dir = n.Directory(Sorted(main), 0, false);
    for (const auto& s : subs) {
        if (!*s.second) continue;
        const uint32_t at = n.Directory(Sorted((*s.second)(n)));
        const uint32_t size = n.Size() - at;
        if (spec.form == 0)
            PatchEntry(&n.Data(), spec.big, dir, s.first, 7, size, uint32_t(int64_t(at) + bias));
        else
            PatchEntry(&n.Data(), spec.big, dir, s.first, 13, 1, at);
    }
    return n.Data();
}

// A TIFF (an ORF with the "RO" magic) with IFD 0 (make, model, description, strips), the Exif
// directory with the note.
inline Bytes OlympusTiff(const OlympusSpec& spec = OlympusSpec()) {
    TiffBytes t(spec.big);
    t.Header(0, spec.orf ? 0x4F52 : 42);
    t.PadTo(8);
    std::vector<Entry> exif = {t.Short(40961, {spec.colorSpace})};
    if (spec.exifGainControl >= 0) exif.push_back(t.Short(0xA407, {uint16_t(spec.exifGainControl)}));
    if (spec.note) exif.push_back(t.PlaceNote([&](uint32_t at) { return OlympusNote(spec, at); }));
    const uint32_t dExif = t.Directory(Sorted(exif));
    const bool ownStrips = spec.stripOffsets.empty();
    const std::vector<uint32_t> offsets = ownStrips ? std::vector<uint32_t>{0} : spec.stripOffsets;
    const std::vector<uint32_t> counts = ownStrips ? std::vector<uint32_t>{spec.stripBytes} : spec.stripCounts;
    const uint32_t d0 = t.Directory(Sorted({TiffBytes::Ascii(271, spec.make), TiffBytes::Ascii(272, spec.model),
                                            TiffBytes::Ascii(270, spec.description), t.Short(258, {spec.bits}),
                                            t.Long(273, offsets), t.Long(279, counts), t.Long(34665, {dExif})}));
    t.SetIFD0(d0);
    if (ownStrips) t.PatchLong(d0, 273, t.Strips({Pattern(spec.stripBytes, 1)})[0]);
    t.PadTo(uint32_t(spec.fileLength));
    return t.Data();
}

}  // namespace mnote_test
