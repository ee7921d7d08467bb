// Small raw files of the Kodak, Epson and Sony layouts, built with the test-side TIFF builder:
// each a complete file the readers recognise, with options that break one rule at a time.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "qelz/exif/TiffBytes.h"

namespace mnote_test {

using morvelin_tiff::Bytes;
using morvelin_tiff::Entry;
using morvelin_tiff::TiffBytes;

inline std::vector<Entry> Sorted(std::vector<Entry> e) {
    std::stable_sort(e.begin(), e.end(), [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
    return e;
}

inline Bytes Pattern(size_t n, uint8_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(seed + i * 7);
    return b;
}

// --- Kodak DCR ---------------------------------------------------------------------------------
struct DcrSpec {
    bool big = false;
    std::string make = "Kodak";
    std::string model = "DCS Pro 14N";
    bool rowsPerStrip = true;
    uint16_t bits = 12;
    uint16_t samples = 1;
    uint16_t compression = 65000;
    uint16_t photometric = 32803;
    bool dateTimeOriginal = true;
    bool stripOffsets = true;
};

// Header, the private directory at 12, IFD 0 with the exposure tags, sub-IFD 0 (a small RGB
// image) and sub-IFD 1 (the raw strip, which ends the file).
inline Bytes MakeDcr(const DcrSpec& spec = DcrSpec()) {
    TiffBytes t(spec.big);
    t.Header(0);
    t.PadTo(12);
    t.Directory(Sorted({TiffBytes::Ascii(0x03E9, "DCR0001.RAW"), t.Long(0x03EB, {8}), t.Long(0x03EC, {8}),
                        t.Long(0x03ED, {48}), t.Long(0x03EE, {16}),
                        t.Short(0x090D, {0, 16, 64, 256, 1024, 4095})}));
    std::vector<Entry> ifd0 = {
        TiffBytes::Ascii(271, spec.make), TiffBytes::Ascii(272, spec.model), t.Long(330, {0, 0}),
        t.Rational(37397, {{4000, 10}}),  t.Rational(33434, {{1, 125}}),     t.Rational(33437, {{28, 10}}),
        t.Short(34850, {2}),              t.SRational(37380, {{-2, 0}}),     t.Rational(37381, {{3, 1}}),
        t.Short(37383, {5}),              t.Short(37384, {1}),                t.Short(37385, {16}),
        t.Rational(37386, {{50, 1}}),
    };
    if (spec.dateTimeOriginal) ifd0.push_back(TiffBytes::Ascii(36867, "2004:05:06 07:08:09"));
    const uint32_t d0 = t.Directory(Sorted(ifd0));
    t.SetIFD0(d0);

    const Bytes rgb = Pattern(2 * 2 * 3, 1);
    const uint32_t s0 = t.Directory(Sorted({t.Long(256, {2}), t.Long(257, {2}), t.Short(258, {8, 8, 8}),
                                            t.Short(259, {1}), t.Short(262, {2}), t.Long(273, {0}),
                                            t.Short(277, {3}), t.Long(278, {2}), t.Long(279, {12})}));
    t.PatchLong(s0, 273, t.Strips({rgb})[0]);

    const uint16_t w = 16, h = 8;
    const Bytes raw = Pattern(size_t(w) * h * 3 / 2, 9);
    std::vector<Entry> sub1 = {t.Long(256, {w}), t.Long(257, {h}), t.Short(258, {spec.bits}),
                               t.Short(259, {spec.compression}), t.Short(262, {spec.photometric}),
                               t.Short(277, {spec.samples}), t.Long(279, {uint32_t(raw.size())})};
    if (spec.rowsPerStrip) sub1.push_back(t.Long(278, {h}));
    if (spec.stripOffsets) sub1.push_back(t.Long(273, {0}));
    const uint32_t s1 = t.Directory(Sorted(sub1));
    const uint32_t rawAt = t.Strips({raw})[0];
    if (spec.stripOffsets) t.PatchLong(s1, 273, rawAt);
    t.PatchLongs(d0, 330, {s0, s1});
    return t.Data();
}

// --- Kodak KDC ---------------------------------------------------------------------------------
struct KdcSpec {
    std::string make = "EASTMAN KODAK COMPANY";
    uint32_t pixelX = 768, pixelY = 512;
    uint16_t colorSpace = 1;
    bool previewEndMarker = true;  // the preview ends with FF D9
    bool trailing = false;         // data referred to beyond the preview
    uint32_t rawInfoValues = 16;   // values of tag 0xFD04
};

// IFD 0 (Make, Model, Exif pointer, SubIFDs, the preview's JPEGInterchangeFormat pair), the
// Exif directory with an Interoperability link, sub-IFD 0 with the private tags, and the JPEG
// preview as the last bytes of the file.
inline Bytes MakeKdc(const KdcSpec& spec = KdcSpec()) {
    TiffBytes t(false);
    t.Header(8);
    const uint32_t d0 = t.Directory(Sorted({TiffBytes::Ascii(271, spec.make), TiffBytes::Ascii(272, "KODAK DC50 ZOOM"),
                                            t.Long(330, {0}), t.Long(513, {0}), t.Long(514, {0}),
                                            t.Long(34665, {0})}));
    const uint32_t io = t.Directory({TiffBytes::Ascii(1, "R98")});
    const uint32_t ex = t.Directory(Sorted({t.Short(40961, {spec.colorSpace}), t.Long(40962, {spec.pixelX}),
                                            t.Long(40963, {spec.pixelY}), t.Long(40965, {io})}));
    std::vector<uint32_t> info(spec.rawInfoValues);
    for (uint32_t i = 0; i < info.size(); ++i) info[i] = 100 * i;
    std::vector<Entry> sub = {t.Long(0xFD00, {1}), t.Long(0xFD01, {2})};
    if (!info.empty()) sub.push_back(t.Long(0xFD04, info));
    if (spec.trailing) sub.push_back(TiffBytes::At(0xFD05, 7, 64, 0x100000));
    const uint32_t s0 = t.Directory(sub);
    Bytes jpeg = TiffBytes::SmallJpeg();
    if (!spec.previewEndMarker) jpeg.back() = 0x00;
    t.PadTo(1024);  // the preview lies behind the first 512 bytes, as in the cameras' files
    const uint32_t j = t.Blob(jpeg);
    t.PatchLong(d0, 330, s0);
    t.PatchLong(d0, 513, j);
    t.PatchLong(d0, 514, uint32_t(jpeg.size()));
    t.PatchLong(d0, 34665, ex);
    return t.Data();
}

// --- Epson ERF ---------------------------------------------------------------------------------
struct ErfSpec {
    bool big = true;
    std::string model = "R-D1";
    std::string description = "EPSON DSC Picture";
    std::string make = "SEIKO EPSON CORP.";
    bool rowsPerStrip = true;
    uint16_t colorSpace = 0xFFFF;
};

inline Bytes EpsonDiagInfo() {
    Bytes diag = Pattern(60, 3);
    diag[48] = 0x01, diag[49] = 0x00, diag[50] = 0x02, diag[51] = 0x00;
    return diag;
}

// The preview as the camera stores it: a JPEG whose first byte is 0x00.
inline Bytes EpsonStoredPreview() {
    Bytes p = TiffBytes::SmallJpeg();
    p[0] = 0x00;
    return p;
}

// The Epson note's entries for a TiffBytes of the note's byte order.
inline std::vector<Entry> EpsonNoteEntries(const TiffBytes& t) {
    return {t.Short(0x0201, {1}),
            TiffBytes::Ascii(0x0209, "EPSON DIGITAL CAMERA"),
            t.Long(0x020B, {3008}),
            t.Long(0x020C, {2000}),
            TiffBytes::Byte(0x0280, EpsonStoredPreview()),
            TiffBytes::Undefined(0x0400, {23, 15, 200, 100, 9, 9, 9, 9}),
            t.Long(0x0401, {64, 65, 66, 0x12345}),
            TiffBytes::Undefined(0x0480, Pattern(16, 0x40)),
            TiffBytes::Undefined(0x0E80, EpsonDiagInfo())};
}

// IFD 0 (texts, Exif pointer, SubIFDs), the Exif directory with the "EPSON" note (offsets from
// the TIFF header) and sub-IFD 0 with the raw strip at the end.
inline Bytes MakeErf(const ErfSpec& spec = ErfSpec()) {
    TiffBytes t(spec.big);
    t.Header(8);
    const uint32_t d0 = t.Directory(Sorted({TiffBytes::Ascii(270, spec.description), TiffBytes::Ascii(271, spec.make),
                                            TiffBytes::Ascii(272, spec.model), t.Long(330, {0}), t.Long(34665, {0})}));
    const Entry note = t.PlaceNote([&](uint32_t at) {
        Bytes header = {'E', 'P', 'S', 'O', 'N', 0, 1, 0};
        return TiffBytes::MakerNote(header, spec.big, Sorted(EpsonNoteEntries(t)), at);
    });
    const uint32_t ex = t.Directory(Sorted({t.Short(40961, {spec.colorSpace}), note}));
    const uint16_t w = 16, h = 8;
    const Bytes raw = Pattern(size_t(w) * h * 2, 5);
    std::vector<Entry> sub = {t.Long(256, {w}), t.Long(257, {h}), t.Short(258, {12}), t.Short(259, {1}),
                              t.Long(273, {0}), t.Long(279, {uint32_t(raw.size())})};
    if (spec.rowsPerStrip) sub.push_back(t.Long(278, {h}));
    const uint32_t s0 = t.Directory(Sorted(sub));
    t.PatchLong(s0, 273, t.Strips({raw})[0]);
    t.PatchLong(d0, 330, s0);
    t.PatchLong(d0, 34665, ex);
    return t.Data();
}

// --- Sony SR2 ----------------------------------------------------------------------------------
struct Sr2Spec {
    uint16_t bits = 14;
    bool cfa = true;
    bool noteTagB020 = true;
    bool privateDirectory = true;
    std::string model = "DSC-R1";
};

// IFD 0 (Make, Model, SubIFDs, Exif pointer, the private directory's offset in tag 0xC634 as
// four little-endian bytes), the private directory, the Exif directory with a note that is a
// bare directory (offsets from the file's start), and sub-IFD 0 with the raw strip.
inline Bytes MakeSr2(const Sr2Spec& spec = Sr2Spec()) {
    TiffBytes t(false);
    t.Header(8);
    std::vector<Entry> ifd0 = {TiffBytes::Ascii(271, "SONY"), TiffBytes::Ascii(272, spec.model), t.Long(330, {0}),
                               t.Long(34665, {0})};
    if (spec.privateDirectory) ifd0.push_back(TiffBytes::Byte(0xC634, {0, 0, 0, 0}));
    const uint32_t d0 = t.Directory(Sorted(ifd0));
    const uint32_t pd = t.Directory({t.Long(0x7200, {1}), t.Long(0x7201, {2}), TiffBytes::Undefined(0x7221, Pattern(32, 1))});
    if (spec.privateDirectory) {
        const int64_t e = t.EntryAt(d0, 0xC634);
        t.Data()[size_t(e) + 8] = uint8_t(pd);
        t.Data()[size_t(e) + 9] = uint8_t(pd >> 8);
    }
    const Entry note = t.PlaceNote([&](uint32_t at) {
        std::vector<Entry> e = {t.Short(0x0102, {2}), TiffBytes::Ascii(0x0115, "a longer text than four")};
        if (spec.noteTagB020) e.push_back(TiffBytes::Ascii(0xB020, "Standard"));
        return TiffBytes::MakerNote({}, false, Sorted(e), at);
    });
    const uint32_t ex = t.Directory(Sorted({t.Short(40961, {1}), note}));
    const uint16_t w = 16, h = 8;
    const Bytes raw = Pattern(size_t(w) * h * 2, 11);
    std::vector<Entry> sub = {t.Long(256, {w}), t.Long(257, {h}), t.Short(258, {spec.bits}), t.Short(259, {1}),
                              t.Long(273, {0}), t.Long(278, {h}), t.Long(279, {uint32_t(raw.size())})};
    if (spec.cfa) {
        sub.push_back(t.Short(0x828D, {2, 2}));
        sub.push_back(TiffBytes::Byte(0x828E, {0, 1, 1, 2}));
    }
    const uint32_t s0 = t.Directory(Sorted(sub));
    t.PatchLong(s0, 273, t.Strips({raw})[0]);
    t.PatchLong(d0, 330, s0);
    t.PatchLong(d0, 34665, ex);
    return t.Data();
}

// A 512-byte head: the TIFF header of the byte order and texts placed at positions.
inline Bytes Head(bool big, std::vector<std::pair<int, std::string>> texts, size_t n = 512) {
    Bytes b(n, 0);
    const Bytes h = big ? Bytes{'M', 'M', 0, 42} : Bytes{'I', 'I', 42, 0};
    std::copy(h.begin(), h.end(), b.begin());
    for (const auto& t : texts)
        if (t.first + t.second.size() <= n) std::copy(t.second.begin(), t.second.end(), b.begin() + t.first);
    return b;
}

}  // namespace mnote_test
