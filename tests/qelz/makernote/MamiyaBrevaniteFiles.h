// Small files of the Mamiya MEF and Brevanite RAW layouts, built with the test-side TIFF
// builder. Each spec starts from a complete file; tests replace, add or drop tags by number.
#pragma once

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "qelz/exif/TiffBytes.h"

namespace mnote_test {

using morvelin_tiff::Bytes;
using morvelin_tiff::Entry;
using morvelin_tiff::TiffBytes;

// Replaces entries of the same tag number, adds new ones, drops the listed numbers; sorted.
inline std::vector<Entry> Merge(std::vector<Entry> base, const std::vector<Entry>& with,
                                const std::set<uint16_t>& drop) {
    for (const Entry& e : with) {
        auto it = std::find_if(base.begin(), base.end(), [&](const Entry& b) { return b.tag == e.tag; });
        if (it != base.end())
            *it = e;
        else
            base.push_back(e);
    }
    base.erase(std::remove_if(base.begin(), base.end(), [&](const Entry& b) { return drop.count(b.tag) != 0; }),
               base.end());
    std::stable_sort(base.begin(), base.end(), [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
    return base;
}

inline Bytes Be16s(const std::vector<uint16_t>& v) {
    Bytes b;
    for (uint16_t x : v) {
        b.push_back(uint8_t(x >> 8));
        b.push_back(uint8_t(x));
    }
    return b;
}

// --- Mamiya MEF -------------------------------------------------------------------------------
struct MefSpec {
    bool big = true;
    // Camera tags go into a second directory chained behind the ICC directory; with chained
    // false they share the first directory (whose next offset is then 0).
    bool chained = true;
    std::vector<Entry> note;          // added to / replacing the default camera tags
    std::set<uint16_t> dropNote;
    uint16_t width = 120, height = 80;  // sub-image 0
    int32_t orientation = -1;           // tag 274 of sub-image 0 when >= 0
    int32_t colorSpace = 1;             // Exif 40961 when >= 0
    uint16_t noteType = 7;              // field type of the MakerNote tag
};

inline std::vector<Entry> MefCameraTags(const TiffBytes& t) {
    return {t.Short(144, {3}),         t.Short(145, {1}),          t.Short(149, {400}),
            t.Short(152, {1}),         t.Short(156, {65535}),      t.Short(162, {55}),
            t.Short(163, {6}),         TiffBytes::Ascii(171, "SN-0042"),
            TiffBytes::Undefined(175, {2, 3, 4, 5})};
}

inline Bytes MakeMef(const MefSpec& spec = MefSpec()) {
    TiffBytes t(spec.big);
    t.Header(0);
    t.PadTo(8);
    const std::vector<Entry> icc = {TiffBytes::Ascii(129, "Mamiya profile"), TiffBytes::Ascii(137, "(c) nobody")};
    const std::vector<Entry> cam = Merge(MefCameraTags(t), spec.note, spec.dropNote);
    const uint32_t noteAt = t.Size();
    if (spec.chained) {
        t.Directory(icc, 0, false);
        const uint32_t second = t.Directory(cam);
        t.SetNext(noteAt, second);
    } else {
        t.Directory(Merge(icc, cam, {}), 0, false);
    }
    const uint32_t noteBytes = t.Size() - noteAt;
    std::vector<Entry> exif = {TiffBytes::At(37500, spec.noteType, noteBytes, noteAt)};
    if (spec.colorSpace >= 0) exif.push_back(t.Short(40961, {uint16_t(spec.colorSpace)}));
    const uint32_t exifAt = t.Directory(exif);
    std::vector<Entry> sub = {t.Short(256, {spec.width}), t.Short(257, {spec.height})};
    if (spec.orientation >= 0) sub.push_back(t.Short(274, {uint16_t(spec.orientation)}));
    const uint32_t subAt = t.Directory(sub);
    const uint32_t d0 = t.Directory({TiffBytes::Ascii(271, "Mamiya"), TiffBytes::Ascii(272, "ZD"),
                                     t.Long(330, {subAt}), t.Long(34665, {exifAt})});
    t.SetIFD0(d0);
    return t.Data();
}

// --- Brevanite RAW ----------------------------------------------------------------------------
struct BrevaniteSpec {
    bool big = false;
    uint16_t magic = 0x55;
    std::string make = "Brevanite";
    std::string model = "BRV-T1";
    // The note's first bytes ("Brevanite" or "LEICA" and zeros); empty: no MakerNote tag.
    Bytes noteHeader = Bytes{'B', 'r', 'e', 'v', 'a', 'n', 'i', 't', 'e', 0, 0, 0};
    std::vector<Entry> ifd0;  // added to / replacing the default directory 0 tags
    std::set<uint16_t> drop;
    std::vector<Entry> exif;  // more Exif tags
    uint16_t width = 56, height = 4;
};

inline Bytes MakeBrevanite(const BrevaniteSpec& spec = BrevaniteSpec()) {
    TiffBytes t(spec.big);
    t.Header(8, spec.magic);
    const Bytes raw(size_t(spec.width) * spec.height * 2, 0x5A);
    std::vector<Entry> d0 = {
        TiffBytes::Undefined(1, {'0', '1', '0', '0'}),
        t.Short(2, {spec.width}), t.Short(3, {spec.height}),
        t.Short(4, {1}), t.Short(5, {2}), t.Short(6, {3}), t.Short(7, {50}),
        t.Short(9, {2}), t.Short(17, {512}), t.Short(18, {384}), t.Short(23, {200}),
        t.Short(28, {15}), t.Short(29, {16}), t.Short(30, {17}),
        TiffBytes::Undefined(46, TiffBytes::SmallJpeg()),
        TiffBytes::Ascii(271, spec.make), TiffBytes::Ascii(272, spec.model),
        t.Long(273, {0}), t.Long(279, {uint32_t(raw.size())}), t.Long(34665, {0}),
    };
    const std::vector<Entry> ifd0 = Merge(d0, spec.ifd0, spec.drop);
    const uint32_t at0 = t.Directory(ifd0);
    std::vector<Entry> exif = spec.exif;
    if (!spec.noteHeader.empty()) {
        const Bytes header = spec.noteHeader;
        const bool big = spec.big;
        exif.push_back(t.PlaceNote([&](uint32_t at) {
            TiffBytes n(big);
            return TiffBytes::MakerNote(header, big, {n.Short(1, {2}), n.Short(3, {1}), TiffBytes::Ascii(2, "1.02")},
                                        at);
        }));
    }
    exif.push_back(t.Short(40961, {1}));
    const uint32_t exifAt = t.Directory(Merge(exif, {}, {}));
    const uint32_t rawAt = t.Strips({raw})[0];
    if (t.EntryAt(at0, 273) >= 0) t.PatchLong(at0, 273, rawAt);
    if (t.EntryAt(at0, 34665) >= 0) t.PatchLong(at0, 34665, exifAt);
    return t.Data();
}

}  // namespace mnote_test
