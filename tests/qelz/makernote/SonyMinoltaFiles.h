// Small Sony ARW and Minolta MRW files built with the test-side TIFF builder: complete files the
// readers recognise, with options that change or break one part at a time, and the toy
// keystream the tests install in place of the camera's cipher.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qelz/exif/TiffBytes.h"
#include "qelz/makernote/MakerNoteFiles.h"

namespace mnote_test {

// The toy keystream: any generator proves the plumbing, as long as the builder enciphers with
// the same one.
inline uint32_t ToyKeyWord(uint32_t key, int32_t i) { return key ^ (0x9E3779B9u * uint32_t(i + 1)); }

inline int16_t ToyKeystream(uint32_t key, uint32_t* words, int32_t count) {
    for (int32_t i = 0; i < count; ++i) words[i] = ToyKeyWord(key, i);
    return 0;
}

inline void PutLE32(Bytes* b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b->push_back(uint8_t(v >> (8 * i)));
}
inline void PutBE32(Bytes* b, uint32_t v) {
    for (int i = 3; i >= 0; --i) b->push_back(uint8_t(v >> (8 * i)));
}

// One sub-block of the little-endian MRI block: tag, length, data.
struct MriSub {
    std::string tag;  // three letters
    Bytes data;
    int64_t statedLength = -1;  // >= 0: written instead of the data's length
};

// The MRI block: signature, body length (or the one given), sub-blocks.
inline Bytes MriBlock(const std::vector<MriSub>& subs, const char* signature = "MRI", int64_t bodyLength = -1) {
    Bytes body;
    for (const MriSub& s : subs) {
        body.push_back(0);
        body.insert(body.end(), s.tag.begin(), s.tag.end());
        PutLE32(&body, s.statedLength >= 0 ? uint32_t(s.statedLength) : uint32_t(s.data.size()));
        body.insert(body.end(), s.data.begin(), s.data.end());
    }
    Bytes out = {0, uint8_t(signature[0]), uint8_t(signature[1]), uint8_t(signature[2])};
    PutLE32(&out, bodyLength >= 0 ? uint32_t(bodyLength) : uint32_t(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// PRD data with the sensor height and width at data offsets 8 and 10 (little-endian).
inline Bytes PrdData(uint16_t height, uint16_t width) {
    Bytes d(24, 0);
    d[8] = uint8_t(height), d[9] = uint8_t(height >> 8);
    d[10] = uint8_t(width), d[11] = uint8_t(width >> 8);
    return d;
}

// WBG data: four scale bytes, four signed 16-bit levels (little-endian).
inline Bytes WbgData(std::vector<uint8_t> scales, std::vector<int16_t> levels) {
    Bytes d = scales;
    for (int16_t l : levels) d.push_back(uint8_t(l)), d.push_back(uint8_t(uint16_t(l) >> 8));
    return d;
}

struct ArwSpec {
    std::string model = "DSLR-A700";
    bool modelIdTag = true;
    uint16_t modelId = 258;
    std::vector<uint8_t> version = {1, 0, 0, 0};  // note tag 0xB000 (empty: none)
    bool noteHeader = false;                      // "SONY DSC " in front of the note
    bool subMakerNote = true;
    bool subImages = true;
    bool cipher = true;
    uint32_t key = 0x12345678;
    int64_t cipherLength = -1;  // >= 0: written as tag 0x7201 instead of the block's length
    int64_t cipherOffset = -1;  // >= 0: written as tag 0x7200 instead of the block's offset
    std::vector<int16_t> whiteBalance = {2, 4, 8, 16};  // enciphered tag 0x7313
    bool mri = false;
    std::vector<MriSub> mriSubs;
    const char* mriSignature = "MRI";
    int32_t rawFormat = 1;  // sub-IFD 0 tag 0x7000, -1: none
    std::vector<uint16_t> tone1 = {8000, 10400, 12900, 14100};
    std::vector<uint16_t> tone2 = {4000, 7200, 10050, 12075};
    int32_t lensId = 25501;
    Bytes lensSpec = {0, 0x00, 0x18, 0x00, 0x70, 0x35, 0x56, 0};
};

// The standard layout: IFD 0 with 0xC634, the raw sub-IFD, the Exif directory and the maker
// note, the sub-maker-note directory with the SubImageCtrl directory and two sub-images, the
// enciphered directory, an optional MRI block, then the raw strip.
inline Bytes MakeArw(const ArwSpec& spec = ArwSpec(), uint32_t* rawAtOut = nullptr) {
    TiffBytes t(false);
    t.Header(0);
    t.PadTo(8);
    const uint16_t w = 16, h = 8;
    std::vector<Entry> raw = {t.Long(256, {w}), t.Long(257, {h}), t.Short(258, {12}), t.Short(259, {32767}),
                              t.Long(273, {0}), t.Long(279, {uint32_t(w * h * 3 / 2)})};
    if (spec.rawFormat >= 0) raw.push_back(t.Short(0x7000, {uint16_t(spec.rawFormat)}));
    if (!spec.tone1.empty()) raw.push_back(t.Short(0x7010, spec.tone1));
    if (!spec.tone2.empty()) raw.push_back(t.Short(0x7011, spec.tone2));
    const uint32_t dRaw = t.Directory(Sorted(raw));

    std::vector<Entry> note = {t.Long(0x0102, {2}), t.Long(0xB020, {1}), t.Long(0xB027, {uint32_t(spec.lensId)})};
    if (!spec.lensSpec.empty()) note.push_back(TiffBytes::Byte(0xB02A, spec.lensSpec));
    if (spec.modelIdTag) note.push_back(t.Short(0xB001, {spec.modelId}));
    if (!spec.version.empty()) note.push_back(TiffBytes::Byte(0xB000, spec.version));
    const Bytes header = spec.noteHeader ? Bytes{'S', 'O', 'N', 'Y', ' ', 'D', 'S', 'C', ' ', 0, 0, 0} : Bytes{};
    const Entry noteEntry = t.PlaceNote([&](uint32_t at) { return TiffBytes::MakerNote(header, false, Sorted(note), at); });
    const uint32_t dExif = t.Directory({t.Short(34855, {100}), noteEntry});

    uint32_t dSub = 0;
    if (spec.subMakerNote) {
        std::vector<Entry> sub = {t.Long(0x0040, {0})};
        if (spec.cipher) {
            sub.push_back(t.Long(0x7200, {0}));
            sub.push_back(t.Long(0x7201, {0}));
            sub.push_back(TiffBytes::Undefined(0x7221, {uint8_t(spec.key), uint8_t(spec.key >> 8),
                                                        uint8_t(spec.key >> 16), uint8_t(spec.key >> 24)}));
        }
        if (spec.subImages) sub.push_back(t.Long(0x7241, {0}));
        if (spec.mri) sub.push_back(TiffBytes::At(0x7250, 7, 8, 0));
        dSub = t.Directory(Sorted(sub));
    }
    if (spec.subImages && spec.subMakerNote) {
        // The offsets of tag 0xD001 count from the SubImageCtrl directory itself.
        t.PadTo((t.Size() + 1) / 2 * 2);
        t.SetOffsetBias(-int64_t(t.Size()));
        const uint32_t v = t.Directory({t.Long(0xD001, {0, 0})});
        const uint32_t i0 = t.Directory({t.Long(256, {160}), t.Long(257, {120})});
        const uint32_t i1 = t.Directory({t.Long(256, {640}), t.Long(257, {480})});
        t.PatchLongs(v, 0xD001, {i0 - v, i1 - v});
        t.SetOffsetBias(0);
        t.PatchLong(dSub, 0x7241, v);
    }
    if (spec.cipher && spec.subMakerNote) {
        t.PadTo((t.Size() + 3) / 4 * 4);
        const uint32_t at = t.Size();
        TiffBytes blk(false);
        blk.SetOffsetBias(at);
        std::vector<Entry> e = {blk.Long(0x7303, {5500})};
        if (!spec.whiteBalance.empty()) {
            Entry wb{0x7313, 8, uint32_t(spec.whiteBalance.size()), {}};
            for (int16_t x : spec.whiteBalance) TiffBytes::Append(wb.value, blk.U16(uint16_t(x)));
            e.push_back(wb);
        }
        Entry preset{0x7820, 8, 4, {}};
        for (int16_t x : {512, 256, 256, 400}) TiffBytes::Append(preset.value, blk.U16(uint16_t(x)));
        e.push_back(preset);
        blk.Directory(e, 0, false);
        Bytes b = blk.Data();
        b.resize((b.size() + 3) / 4 * 4, 0);
        for (size_t i = 0; i < b.size() / 4; ++i) {
            const uint32_t k = ToyKeyWord(spec.key, int32_t(i));
            for (int j = 0; j < 4; ++j) b[4 * i + j] ^= uint8_t(k >> (8 * j));
        }
        t.Blob(b);
        t.PatchLong(dSub, 0x7200, spec.cipherOffset >= 0 ? uint32_t(spec.cipherOffset) : at);
        t.PatchLong(dSub, 0x7201, spec.cipherLength >= 0 ? uint32_t(spec.cipherLength) : uint32_t(b.size()));
    }
    if (spec.mri && spec.subMakerNote) {
        const uint32_t at = t.Blob(MriBlock(spec.mriSubs, spec.mriSignature));
        t.PatchLong(dSub, 0x7250, at);
    }

    std::vector<Entry> ifd0 = {TiffBytes::Ascii(271, "SONY"), TiffBytes::Ascii(272, spec.model), t.Long(330, {dRaw}),
                               t.Long(34665, {dExif})};
    if (spec.subMakerNote)
        ifd0.push_back(TiffBytes::Byte(0xC634, {uint8_t(dSub), uint8_t(dSub >> 8), uint8_t(dSub >> 16), uint8_t(dSub >> 24)}));
    const uint32_t d0 = t.Directory(Sorted(ifd0));
    t.SetIFD0(d0);
    const uint32_t rawAt = t.Strips({Pattern(w * h * 3 / 2, 3)})[0];
    t.PatchLong(dRaw, 273, rawAt);
    if (rawAtOut) *rawAtOut = rawAt;
    return t.Data();
}

struct A100Spec {
    std::vector<uint8_t> version = {2, 0, 0, 0};
    int jpegStep = 1;  // the preview's 64 KiB step past IFD 1's offset (beyond 2 the probe misses it)
    std::vector<MriSub> mriSubs = {{"PRD", PrdData(2624, 3880)}, {"WBG", WbgData({0, 1, 1, 0}, {512, 256, 256, 1024})},
                                   {"RIF", Bytes(60, 7)}};
    const char* mriSignature = "MRI";
    uint32_t rawLength = 1000;
};

// The "DSLR-A100" Minolta layout: IFD 0's SubIFDs holds the raw offset, the note names the
// sub-maker-note directory in tag 0xB028, IFD 1 names a preview found some 64 KiB steps later,
// and the MRI block follows the preview.
inline Bytes MakeA100(const A100Spec& spec = A100Spec(), uint32_t* previewAt = nullptr) {
    TiffBytes t(false);
    t.Header(0);
    t.PadTo(8);
    const uint32_t dSub = t.Directory({t.Long(0x0040, {spec.rawLength})});
    std::vector<Entry> note = {TiffBytes::Byte(0xB000, spec.version), t.Long(0xB020, {1}), t.Long(0xB028, {dSub})};
    const Entry noteEntry = t.PlaceNote([&](uint32_t at) { return TiffBytes::MakerNote({}, false, note, at); });
    const uint32_t dExif = t.Directory({noteEntry});
    const Bytes jpeg = TiffBytes::SmallJpeg();
    const uint32_t d1 = t.Directory({t.Long(513, {0}), t.Long(514, {uint32_t(jpeg.size())})});
    const uint32_t d0 = t.Directory(Sorted({TiffBytes::Ascii(271, "SONY"), TiffBytes::Ascii(272, "DSLR-A100"),
                                            t.Long(330, {0}), t.Long(34665, {dExif})}),
                                    d1);
    t.SetIFD0(d0);
    t.PadTo((t.Size() + 15) / 16 * 16);
    const uint32_t o = t.Size();
    t.PatchLong(d1, 513, o);
    Bytes filler(size_t(spec.jpegStep) * 65536, 0x11);
    t.Blob(filler);
    const uint32_t at = t.Blob(jpeg);
    if (previewAt) *previewAt = at;
    t.Blob(MriBlock(spec.mriSubs, spec.mriSignature));
    const uint32_t rawAt = t.Blob(Pattern(spec.rawLength, 5));
    t.PatchLong(d0, 330, rawAt);
    return t.Data();
}

// --- MRW ---------------------------------------------------------------------------------------

struct MrwBlock {
    std::string tag;  // three letters
    Bytes payload;
    int64_t statedLength = -1;
};

inline MrwBlock MrwPrd(uint16_t rawH, uint16_t rawW, uint16_t validH, uint16_t validW) {
    Bytes p = {'2', '7', '2', '0', '0', '0', '0', '1'};
    for (uint16_t v : {rawH, rawW, validH, validW}) p.push_back(uint8_t(v >> 8)), p.push_back(uint8_t(v));
    p.insert(p.end(), {12, 12, 0x59, 0, 0, 0, 0, 1});
    return {"PRD", p};
}

inline MrwBlock MrwWbg(Bytes shifts, std::vector<uint16_t> gains) {
    Bytes p = shifts;
    for (uint16_t g : gains) p.push_back(uint8_t(g >> 8)), p.push_back(uint8_t(g));
    return {"WBG", p};
}

struct MinoltaNoteSpec {
    bool big = true;
    std::string make = "Minolta Co., Ltd.";
    std::string model = "DiMAGE A2";
    bool cameraSettings = true;
    int32_t settingsId = 4;  // camera-settings value 37
    int64_t rawBytesTag = -1;  // note tag 64
    bool screennail129 = false;
    bool screennail136 = false;
};

// A TIFF (offsets from its own header) with IFD 0, the Exif directory and a Minolta note.
inline Bytes MinoltaTiff(const MinoltaNoteSpec& spec = MinoltaNoteSpec(), const Bytes& extra = {}) {
    TiffBytes t(spec.big);
    t.Header(0);
    t.PadTo(8);
    std::vector<Entry> note = {TiffBytes::Undefined(0, {'M', 'L', 'T', '0'}), t.Long(257, {0x13, 2}),
                               t.Long(258, {3}), t.SRational(260, {{-1, 3}}), t.Long(268, {25}),
                               t.Long(266, {1}), t.Long(275, {7})};
    Entry cc{273, 9, 1, t.U32(uint32_t(-2))};
    note.push_back(cc);
    if (spec.cameraSettings) {
        Bytes cs;
        for (int i = 0; i < 50; ++i) PutBE32(&cs, i == 37 ? uint32_t(spec.settingsId) : uint32_t(i));
        note.push_back(TiffBytes::Undefined(3, cs));
    }
    if (spec.rawBytesTag >= 0) note.push_back(t.Long(64, {uint32_t(spec.rawBytesTag)}));
    if (spec.screennail129) {
        Bytes j = TiffBytes::SmallJpeg();
        j[0] = 0;
        note.push_back(TiffBytes::Undefined(129, j));
    }
    if (spec.screennail136) {
        note.push_back(t.Long(136, {0}));
        note.push_back(t.Long(137, {0}));
    }
    const Entry noteEntry = t.PlaceNote([&](uint32_t at) { return TiffBytes::MakerNote({}, spec.big, Sorted(note), at); });
    const uint32_t dExif = t.Directory({t.Short(40961, {1}), noteEntry});
    const uint32_t d0 = t.Directory(Sorted({TiffBytes::Ascii(271, spec.make), TiffBytes::Ascii(272, spec.model),
                                            t.Long(34665, {dExif})}));
    t.SetIFD0(d0);
    if (spec.screennail136) {
        const uint32_t j = t.Blob(TiffBytes::SmallJpeg());
        // The note's directory: find the entries through the Exif directory's note entry.
        const uint32_t noteAt = t.Get32(uint32_t(t.EntryAt(dExif, 37500) + 8));
        t.PatchLong(noteAt, 136, j);
        t.PatchLong(noteAt, 137, uint32_t(TiffBytes::SmallJpeg().size()));
    }
    TiffBytes::Append(t.Data(), extra);
    return t.Data();
}

// MRM header, the blocks (TTW holds the TIFF), then raw bytes.
inline Bytes MakeMrw(const std::vector<MrwBlock>& blocks, size_t rawBytes, int64_t mrmLength = -1) {
    Bytes body;
    for (const MrwBlock& b : blocks) {
        body.push_back(0);
        body.insert(body.end(), b.tag.begin(), b.tag.end());
        PutBE32(&body, b.statedLength >= 0 ? uint32_t(b.statedLength) : uint32_t(b.payload.size()));
        body.insert(body.end(), b.payload.begin(), b.payload.end());
    }
    Bytes out = {0, 'M', 'R', 'M'};
    PutBE32(&out, mrmLength >= 0 ? uint32_t(mrmLength) : uint32_t(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    const Bytes raw = Pattern(rawBytes, 1);
    out.insert(out.end(), raw.begin(), raw.end());
    return out;
}

inline MrwBlock MrwRif() {
    Bytes p(60, 0);
    p[0] = 1, p[1] = uint8_t(-2), p[2] = 3, p[3] = uint8_t(-1), p[4] = 0x5A, p[5] = 7, p[6] = 43, p[7] = 0x13;
    for (int i = 0; i < 12; ++i) p[8 + 2 * i] = uint8_t(i), p[9 + 2 * i] = uint8_t(100 + i);
    for (int i = 0; i < 12; ++i) p[32 + 2 * i] = 1, p[33 + 2 * i] = uint8_t(i);
    p[56] = uint8_t(-3), p[57] = 2;
    return {"RIF", p};
}

// The usual layout: PRD, TTW, WBG, RIF, PAD, raw data of the PRD size.
inline Bytes MakeStandardMrw(const MinoltaNoteSpec& note = MinoltaNoteSpec(), uint16_t h = 3, uint16_t w = 10) {
    const size_t raw = size_t(w) * ((size_t(h) * 12 + 7) / 8);
    return MakeMrw({MrwPrd(h, w, h, w), {"TTW", MinoltaTiff(note)}, MrwWbg({2, 2, 2, 2}, {438, 256, 256, 509}),
                    MrwRif(), {"PAD", Bytes(16, 0)}},
                   raw);
}

}  // namespace mnote_test
