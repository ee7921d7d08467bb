// Synthetic files of the Kodak DCR and KDC, Nikon NEF, Epson ERF, Sony SR2 and Minolta MRW
// layouts for the raw-input tests, in sizes and sample forms the tests choose, with the packers
// that store 12-bit samples in each of the formats' ways (written from the layouts, independent
// of the inputs' unpackers). Camera names are those of the models the peer tools know.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "qelz/exif/TiffBytes.h"
#include "qelz/makernote/SonyMinoltaFiles.h"
#include "qelz/rawcodec/RawStreamEncoders.h"

namespace rawin_test {

using morvelin_tiff::Bytes;
using morvelin_tiff::Entry;
using morvelin_tiff::TiffBytes;

inline std::vector<Entry> Sorted(std::vector<Entry> e) {
    std::stable_sort(e.begin(), e.end(), [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
    return e;
}

// Samples below 2^bits, row after row, different in every row and column.
inline std::vector<uint16_t> Samples(int32_t w, int32_t h, int bits, uint32_t seed = 1) {
    std::vector<uint16_t> v(size_t(w) * size_t(h));
    uint32_t x = seed * 2654435761u + 12345u;
    for (auto& s : v) {
        x = x * 1664525u + 1013904223u;
        s = uint16_t((x >> 9) & ((1u << bits) - 1));
    }
    return v;
}

// --- Packers (one stored row each) ---------------------------------------------------------------

// Two samples in three bytes, big-endian; an odd last sample takes two bytes.
inline Bytes PackPairs12(const uint16_t* s, int32_t w) {
    Bytes b;
    for (int32_t i = 0; i < w; i += 2) {
        const uint16_t a = s[i], c = i + 1 < w ? s[i + 1] : 0;
        b.push_back(uint8_t(a >> 4));
        b.push_back(uint8_t((a & 15) << 4 | c >> 8));
        if (i + 1 < w) b.push_back(uint8_t(c));
    }
    return b;
}

// The pairs in 32-bit words stored in reverse byte order (the row padded to whole words).
inline Bytes PackWordReversed12(const uint16_t* s, int32_t w) {
    Bytes p = PackPairs12(s, w);
    p.resize((p.size() + 3) & ~size_t(3), 0);
    for (size_t i = 0; i < p.size(); i += 4) std::reverse(p.begin() + long(i), p.begin() + long(i) + 4);
    return p;
}

// Ten samples in each 16 bytes: five big-endian pairs and a pad byte.
inline Bytes PackTenIn16(const uint16_t* s, int32_t w) {
    Bytes b;
    for (int32_t g = 0; g < w; g += 10) {
        uint16_t v[10] = {};
        for (int k = 0; k < 10 && g + k < w; ++k) v[k] = s[g + k];
        Bytes p = PackPairs12(v, 10);
        p.push_back(0);
        b.insert(b.end(), p.begin(), p.end());
    }
    return b;
}

inline Bytes Pack16(const uint16_t* s, int32_t w, bool big) {
    Bytes b;
    for (int32_t i = 0; i < w; ++i) {
        if (big) b.push_back(uint8_t(s[i] >> 8));
        b.push_back(uint8_t(s[i]));
        if (!big) b.push_back(uint8_t(s[i] >> 8));
    }
    return b;
}

template <typename Packer>
Bytes PackRows(const std::vector<uint16_t>& v, int32_t w, int32_t h, Packer pack) {
    Bytes out;
    for (int32_t y = 0; y < h; ++y) {
        const Bytes r = pack(v.data() + size_t(y) * size_t(w), w);
        out.insert(out.end(), r.begin(), r.end());
    }
    return out;
}

// --- Kodak KDC (P850, P880) ----------------------------------------------------------------------

struct KdcFile {
    Bytes bytes;
    uint32_t rawAt = 0;
};

// IFD 0 (Make, Model, Exif pointer, SubIFDs, the preview pair), the Exif directory with the pixel
// dimensions, sub-IFD 0 with the private tags (0xFD04 names the raw strip: value 4 + value 12),
// the packed 12-bit strip, and the JPEG preview, which ends the file.
inline KdcFile MakeKdc(int32_t w, int32_t h, const std::vector<uint16_t>& samples,
                       const std::string& model = "KODAK P850 ZOOM DIGITAL CAMERA", uint32_t rawInfoValues = 16) {
    TiffBytes t(false);
    t.Header(8);
    const uint32_t d0 = t.Directory(Sorted({TiffBytes::Ascii(271, "EASTMAN KODAK COMPANY"), TiffBytes::Ascii(272, model),
                                            t.Long(330, {0}), t.Long(513, {0}), t.Long(514, {0}),
                                            t.Long(34665, {0}), t.Short(274, {1})}));
    const uint32_t ex = t.Directory(Sorted({t.Short(40961, {1}), t.Long(40962, {uint32_t(w)}),
                                            t.Long(40963, {uint32_t(h)})}));
    std::vector<uint32_t> info(rawInfoValues, 0);
    std::vector<Entry> sub = {t.Long(0xFD00, {1}), t.Long(0xFD01, {2})};
    if (!info.empty()) sub.push_back(t.Long(0xFD04, info));
    const uint32_t s0 = t.Directory(sub);
    t.PadTo(1024);
    const Bytes raw = PackRows(samples, w, h, PackPairs12);
    KdcFile f;
    f.rawAt = t.Strips({raw})[0];
    const Bytes jpeg = TiffBytes::SmallJpeg();
    const uint32_t j = t.Strips({jpeg})[0];
    if (info.size() > 12) {
        info[4] = 100;
        info[12] = f.rawAt - 100;
        t.PatchLongs(s0, 0xFD04, info);
    }
    t.PatchLong(d0, 330, s0);
    t.PatchLong(d0, 513, j);
    t.PatchLong(d0, 514, uint32_t(jpeg.size()));
    t.PatchLong(d0, 34665, ex);
    f.bytes = t.Data();
    return f;
}

// --- Kodak DCR ------------------------------------------------------------------------------------

struct DcrSpec {
    int32_t width = 4080, height = 32;
    std::string model = "DCS Pro 14N";
    uint16_t photometric = 32803;  // 2 RGB, 6 YCbCr
    uint16_t compression = 65000;
    uint16_t bits = 12;
    uint16_t samples = 1;
    Bytes strip;                       // the raw sub-image's data
    std::vector<uint32_t> validTags;   // 1003..1006 when four values are given
    std::vector<uint16_t> linearization;  // note tag 2317
    bool big = false;
};

// Header, the private directory at 12 (the maker note), IFD 0 with make and model and the links
// to sub-IFD 0 (a small RGB image) and sub-IFD 1 (the raw image, whose strip ends the file).
inline Bytes MakeDcr(const DcrSpec& s) {
    TiffBytes t(s.big);
    t.Header(0);
    t.PadTo(12);
    std::vector<Entry> note = {TiffBytes::Ascii(0x03E9, "DCR0001.RAW")};
    if (s.validTags.size() == 4)
        for (int i = 0; i < 4; ++i) note.push_back(t.Long(uint16_t(1003 + i), {s.validTags[size_t(i)]}));
    if (!s.linearization.empty()) note.push_back(t.Short(2317, s.linearization));
    t.Directory(Sorted(note));
    // The camera's exposure tags in IFD 0 (the reader copies them into the Exif directory).
    const uint32_t d0 = t.Directory(Sorted({
        TiffBytes::Ascii(271, "Kodak"), TiffBytes::Ascii(272, s.model), t.Long(330, {0, 0}),
        TiffBytes::Ascii(36867, "2004:05:06 07:08:09"), t.Rational(37397, {{4000, 10}}),
        t.Rational(33434, {{1, 125}}), t.Rational(33437, {{28, 10}}), t.Short(34850, {2}),
        t.SRational(37380, {{-2, 0}}), t.Rational(37381, {{3, 1}}), t.Short(37383, {5}), t.Short(37384, {1}),
        t.Short(37385, {16}), t.Rational(37386, {{50, 1}})}));
    t.SetIFD0(d0);
    const Bytes rgb(2 * 2 * 6, 0x11);
    const uint32_t s0 = t.Directory(Sorted({t.Long(256, {2}), t.Long(257, {2}), t.Short(258, {16, 16, 16}),
                                            t.Short(259, {1}), t.Short(262, {2}), t.Long(273, {0}),
                                            t.Short(277, {3}), t.Long(278, {2}), t.Long(279, {uint32_t(rgb.size())})}));
    t.PatchLong(s0, 273, t.Strips({rgb})[0]);
    std::vector<Entry> sub1 = {t.Long(254, {0}), t.Long(256, {uint32_t(s.width)}), t.Long(257, {uint32_t(s.height)}),
                               t.Short(258, {s.bits}), t.Short(259, {s.compression}), t.Short(262, {s.photometric}),
                               t.Short(277, {s.samples}), t.Long(278, {uint32_t(s.height)}),
                               t.Long(279, {uint32_t(s.strip.size())}), t.Long(273, {0})};
    if (s.photometric == 32803) {
        sub1.push_back(t.Short(33421, {2, 2}));
        sub1.push_back(TiffBytes::Byte(33422, {1, 0, 2, 1}));
    }
    const uint32_t s1 = t.Directory(Sorted(sub1));
    t.PatchLong(s1, 273, t.Strips({s.strip})[0]);
    t.PatchLongs(d0, 330, {s0, s1});
    return t.Data();
}

// --- Nikon NEF ------------------------------------------------------------------------------------

struct NefSpec {
    int32_t width = 64, height = 8;
    std::string model = "NIKON D200";
    uint16_t bits = 12;
    uint16_t compression = 1;      // 34713 coded or packed
    uint16_t rawFormatType = 0;    // note tag 0x93 when not 0
    std::string version = "0210";  // note tag 0x1
    Bytes strip;
    Bytes decodeTag;               // note tag 0x96 when not empty
    std::vector<Entry> noteExtra;  // for the TiffBytes of the file's byte order
    bool big = true;
    uint16_t cfaTopLeft = 0;       // CFAPattern's first colour (0 red, 1 green, 2 blue)
};

// IFD 0 (make, model, the Exif and sub-IFD links), the Exif IFD with a Nikon note ("Nikon" and
// its own TIFF header), and one raw sub-IFD with the data as its one strip.
inline Bytes MakeNef(const NefSpec& s) {
    TiffBytes t(s.big);
    t.Header(8);
    const uint32_t d0 = t.Directory(Sorted({TiffBytes::Ascii(271, "NIKON CORPORATION"), TiffBytes::Ascii(272, s.model),
                                            t.Long(330, {0}), t.Long(34665, {0}), t.Short(274, {1})}));
    const Entry note = t.PlaceNote([&](uint32_t) {
        Bytes header = {'N', 'i', 'k', 'o', 'n', 0, 2, 0x10, 0, 0};
        TiffBytes h(s.big);
        h.Header(8);
        TiffBytes::Append(header, h.Data());
        TiffBytes n(s.big);
        std::vector<Entry> e = {TiffBytes::Undefined(0x1, Bytes(s.version.begin(), s.version.end())), TiffBytes::Ascii(0x4, "RAW    ")};
        if (s.rawFormatType) e.push_back(n.Short(0x93, {s.rawFormatType}));
        if (!s.decodeTag.empty()) e.push_back(TiffBytes::Undefined(0x96, s.decodeTag));
        for (const Entry& x : s.noteExtra) e.push_back(x);
        return TiffBytes::MakerNote(header, s.big, Sorted(e), -10);
    });
    const uint32_t exif = t.Directory({note});
    t.PatchLong(d0, 34665, exif);
    const uint8_t c0 = uint8_t(s.cfaTopLeft);
    const Bytes cfa = c0 == 0 ? Bytes{0, 1, 1, 2} : c0 == 2 ? Bytes{2, 1, 1, 0} : Bytes{1, 0, 2, 1};
    const uint32_t sub = t.Directory(Sorted({
        t.Long(254, {0}), t.Long(256, {uint32_t(s.width)}), t.Long(257, {uint32_t(s.height)}),
        t.Short(258, {s.bits}), t.Short(259, {s.compression}), t.Short(262, {32803}), t.Long(273, {0}),
        t.Short(277, {1}), t.Long(278, {uint32_t(s.height)}), t.Long(279, {uint32_t(s.strip.size())}),
        t.Short(284, {1}), t.Short(33421, {2, 2}), TiffBytes::Byte(33422, cfa),
    }));
    t.PatchLong(d0, 330, sub);
    t.PatchLong(sub, 273, t.Strips({s.strip})[0]);
    return t.Data();
}

// --- Epson ERF ------------------------------------------------------------------------------------

// IFD 0 (texts, Exif pointer, SubIFDs), the Exif directory with the "EPSON" note (output size,
// optical black, the white-balance bytes) and sub-IFD 0 with the strip of ten-in-sixteen rows.
inline Bytes MakeErf(int32_t w, int32_t h, const Bytes& strip, const std::string& model = "R-D1",
                     uint32_t outW = 0, uint32_t outH = 0, uint16_t compression = 32769, bool whiteBalance = true) {
    TiffBytes t(true);
    t.Header(8);
    const uint32_t d0 = t.Directory(Sorted({TiffBytes::Ascii(270, "EPSON DSC Picture"),
                                            TiffBytes::Ascii(271, "SEIKO EPSON CORP."), TiffBytes::Ascii(272, model),
                                            t.Long(330, {0}), t.Long(34665, {0})}));
    const Entry note = t.PlaceNote([&](uint32_t at) {
        Bytes diag(60, 0);
        diag[48] = 0x80, diag[49] = 0x00, diag[50] = 0xC0, diag[51] = 0x00;
        std::vector<Entry> e = {t.Long(0x020B, {outW ? outW : uint32_t(w - 40)}),
                                t.Long(0x020C, {outH ? outH : uint32_t(h - 20)}), t.Long(0x0401, {64, 65, 66, 67}),
                                TiffBytes::Undefined(0x0E80, diag)};
        if (!whiteBalance) e.pop_back();
        return TiffBytes::MakerNote({'E', 'P', 'S', 'O', 'N', 0, 1, 0}, true, Sorted(e), at);
    });
    const uint32_t ex = t.Directory(Sorted({t.Short(40961, {1}), note}));
    const uint32_t s0 = t.Directory(Sorted({t.Long(254, {0}), t.Long(256, {uint32_t(w)}), t.Long(257, {uint32_t(h)}),
                                            t.Short(258, {12}), t.Short(259, {compression}), t.Short(262, {32803}),
                                            t.Long(273, {0}), t.Short(277, {1}), t.Long(278, {uint32_t(h)}),
                                            t.Long(279, {uint32_t(strip.size())}), t.Short(33421, {2, 2}),
                                            TiffBytes::Byte(33422, {0, 1, 1, 2})}));
    t.PatchLong(s0, 273, t.Strips({strip})[0]);
    t.PatchLong(d0, 330, s0);
    t.PatchLong(d0, 34665, ex);
    return t.Data();
}

// --- Sony SR2 -------------------------------------------------------------------------------------

// IFD 0 (make, model, SubIFDs, Exif pointer), the Exif directory with a bare note, and sub-IFD 0
// with the one strip of big-endian 16-bit samples.
inline Bytes MakeSr2(int32_t w, int32_t h, const Bytes& strip, uint32_t strips = 1) {
    TiffBytes t(false);
    t.Header(8);
    const uint32_t d0 = t.Directory(Sorted({TiffBytes::Ascii(271, "SONY"), TiffBytes::Ascii(272, "DSC-R1"),
                                            t.Long(330, {0}), t.Long(34665, {0})}));
    const Entry note = t.PlaceNote([&](uint32_t at) {
        return TiffBytes::MakerNote({}, false, Sorted({t.Short(0x0102, {2}), TiffBytes::Ascii(0xB020, "Standard")}), at);
    });
    const uint32_t ex = t.Directory(Sorted({t.Short(40961, {1}), note}));
    std::vector<uint32_t> offsets(strips, 0), counts(strips, uint32_t(strip.size() / strips));
    const uint32_t s0 = t.Directory(Sorted({t.Long(254, {0}), t.Long(256, {uint32_t(w)}), t.Long(257, {uint32_t(h)}),
                                            t.Short(258, {14}), t.Short(259, {1}), t.Short(262, {32803}),
                                            t.Long(273, offsets), t.Short(277, {1}), t.Long(278, {uint32_t(h)}),
                                            t.Long(279, counts), t.Short(0x828D, {2, 2}),
                                            TiffBytes::Byte(0x828E, {1, 0, 2, 1})}));
    const uint32_t at = t.Strips({strip})[0];
    for (uint32_t i = 0; i < strips; ++i) offsets[i] = at + i * counts[i];
    t.PatchLongs(s0, 273, offsets);
    t.PatchLong(d0, 330, s0);
    t.PatchLong(d0, 34665, ex);
    return t.Data();
}

// --- Minolta MRW ----------------------------------------------------------------------------------

// The MRM container: PRD (sizes and the sample form: 12 packed or 16), TTW (the TIFF with the
// note), WBG, RIF, then the raw rows. Packed rows hold (12 w + 7) / 8 bytes.
inline Bytes MakeMrw(int32_t w, int32_t h, const Bytes& raw, bool packed, const std::string& model = "DiMAGE A2",
                     bool settings = true, int32_t settingsWord37 = 4, uint16_t validH = 0) {
    mnote_test::MrwBlock prd =
        mnote_test::MrwPrd(uint16_t(h), uint16_t(w), validH ? validH : uint16_t(h), uint16_t(w));
    prd.payload[16] = packed ? 12 : 16;
    prd.payload[17] = 12;
    prd.payload[18] = packed ? 0x59 : 0x52;
    mnote_test::MinoltaNoteSpec note;
    note.model = model;
    note.cameraSettings = settings;
    note.settingsId = settingsWord37;
    if (!packed) note.rawBytesTag = int64_t(raw.size());
    Bytes out = mnote_test::MakeMrw({prd, {"TTW", mnote_test::MinoltaTiff(note)},
                                     mnote_test::MrwWbg({2, 2, 2, 2}, {438, 256, 256, 509}), mnote_test::MrwRif(),
                                     {"PAD", Bytes(16, 0)}},
                                    0);
    out.insert(out.end(), raw.begin(), raw.end());
    return out;
}

}  // namespace rawin_test
