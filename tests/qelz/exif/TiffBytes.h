// Builds small TIFF byte streams for tests: a header, directories placed where the test wants
// them, values behind each directory, in either byte order; maker notes with any header, byte
// order and offset origin; strips; Exif, Interoperability and sub-IFD links patched in after
// the linked directory is placed; a JPEG wrapper; small DNG files. Written from the TIFF 6.0,
// Exif and DNG layouts, independent of the system's writer.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace morvelin_tiff {

using Bytes = std::vector<uint8_t>;

struct Entry {
    uint16_t tag = 0;
    uint16_t type = 0;
    uint32_t count = 0;
    Bytes value;             // in file order; placed inline when it has at most 4 bytes
    int64_t forcedOffset = -1;  // >= 0: write this offset instead of placing the value
};

// Settings of a DNG's raw image other than the defaults of TiffBytes::Dng.
struct DngRawOptions {
    Bytes cfaPattern{0, 1, 1, 2};  // CFAPattern of the 2 x 2 repeat (0 red, 1 green, 2 blue)
    uint32_t whiteLevel = 0;       // 0: the bit depth's maximum
    std::vector<std::pair<uint32_t, uint32_t>> asShotNeutral{{1, 2}, {1, 1}, {2, 3}};
};

class TiffBytes {
public:
    explicit TiffBytes(bool big) : m_bBig(big) {}

    bool Big() const { return m_bBig; }
    Bytes& Data() { return m_Data; }
    const Bytes& Data() const { return m_Data; }
    uint32_t Size() const { return uint32_t(m_Data.size()); }

    Bytes U16(uint16_t v) const {
        return m_bBig ? Bytes{uint8_t(v >> 8), uint8_t(v)} : Bytes{uint8_t(v), uint8_t(v >> 8)};
    }
    Bytes U32(uint32_t v) const {
        return m_bBig ? Bytes{uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}
                      : Bytes{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    }

    // Typed entries.
    Entry Short(uint16_t tag, std::vector<uint16_t> v) const {
        Entry e{tag, 3, uint32_t(v.size()), {}};
        for (uint16_t x : v) Append(e.value, U16(x));
        return e;
    }
    Entry Long(uint16_t tag, std::vector<uint32_t> v) const {
        Entry e{tag, 4, uint32_t(v.size()), {}};
        for (uint32_t x : v) Append(e.value, U32(x));
        return e;
    }
    Entry Rational(uint16_t tag, std::vector<std::pair<uint32_t, uint32_t>> v) const {
        Entry e{tag, 5, uint32_t(v.size()), {}};
        for (auto x : v) {
            Append(e.value, U32(x.first));
            Append(e.value, U32(x.second));
        }
        return e;
    }
    static Entry Ascii(uint16_t tag, const std::string& s) {
        Entry e{tag, 2, uint32_t(s.size() + 1), Bytes(s.begin(), s.end())};
        e.value.push_back(0);
        return e;
    }
    static Entry Raw(uint16_t tag, uint16_t type, const Bytes& b) {
        return Entry{tag, type, uint32_t(b.size()), b};
    }
    static Entry Byte(uint16_t tag, const Bytes& b) { return Raw(tag, 1, b); }
    static Entry Undefined(uint16_t tag, const Bytes& b) { return Raw(tag, 7, b); }
    Entry SRational(uint16_t tag, std::vector<std::pair<int32_t, int32_t>> v) const {
        Entry e{tag, 10, uint32_t(v.size()), {}};
        for (auto x : v) {
            Append(e.value, U32(uint32_t(x.first)));
            Append(e.value, U32(uint32_t(x.second)));
        }
        return e;
    }
    // An entry whose value lies elsewhere (placed by the test): the offset is written as given.
    static Entry At(uint16_t tag, uint16_t type, uint32_t count, uint32_t offset) {
        Entry e{tag, type, count, {}};
        e.forcedOffset = offset;
        return e;
    }

    // The 8-byte header with the given magic number and IFD0 offset.
    void Header(uint32_t ifd0, uint16_t magic = 42) {
        m_Data.clear();
        m_Data.push_back(m_bBig ? 'M' : 'I');
        m_Data.push_back(m_bBig ? 'M' : 'I');
        Append(m_Data, U16(magic));
        Append(m_Data, U32(ifd0));
    }
    // Pads the stream to the offset (zeros).
    void PadTo(uint32_t offset) {
        if (m_Data.size() < offset) m_Data.resize(offset, 0);
    }
    // Places a directory at the end of the stream (made even), its values behind it, and returns
    // its offset. The next-directory offset can be patched later with SetNext.
    // With align false the directory starts right at the end of the stream (a maker note's
    // directory behind an odd-length header). Value offsets are written as their position in
    // the stream plus the offset bias (see SetOffsetBias).
    uint32_t Directory(const std::vector<Entry>& entries, uint32_t next = 0, bool align = true) {
        if (align && (m_Data.size() & 1)) m_Data.push_back(0);
        const uint32_t at = Size();
        uint32_t values = at + 2 + 12 * uint32_t(entries.size()) + 4;
        Append(m_Data, U16(uint16_t(entries.size())));
        Bytes area;
        for (const Entry& e : entries) {
            Append(m_Data, U16(e.tag));
            Append(m_Data, U16(e.type));
            Append(m_Data, U32(e.count));
            if (e.forcedOffset >= 0) {
                Append(m_Data, U32(uint32_t(e.forcedOffset)));
            } else if (e.value.size() <= 4) {
                Bytes v = e.value;
                v.resize(4, 0);
                Append(m_Data, v);
            } else {
                Append(m_Data, U32(uint32_t(int64_t(values) + int64_t(area.size()) + m_nBias)));
                Append(area, e.value);
                if (area.size() & 1) area.push_back(0);
            }
        }
        Append(m_Data, U32(next));
        Append(m_Data, area);
        return at;
    }
    // Sets the next-directory offset of the directory at 'at'.
    void SetNext(uint32_t at, uint32_t next) {
        const uint32_t n = m_bBig ? uint32_t((m_Data[at] << 8) | m_Data[at + 1])
                                  : uint32_t(m_Data[at] | (m_Data[at + 1] << 8));
        const Bytes b = U32(next);
        std::copy(b.begin(), b.end(), m_Data.begin() + at + 2 + 12 * n);
    }
    // Sets the IFD0 offset of the header.
    void SetIFD0(uint32_t offset) {
        const Bytes b = U32(offset);
        std::copy(b.begin(), b.end(), m_Data.begin() + 4);
    }
    // Appends raw bytes, returning their offset.
    uint32_t Blob(const Bytes& b) {
        const uint32_t at = Size();
        Append(m_Data, b);
        return at;
    }

    static void Append(Bytes& to, const Bytes& from) { to.insert(to.end(), from.begin(), from.end()); }

    // Value offsets written by Directory are the values' stream positions plus this bias: a
    // maker note built on its own gets the position of its first byte relative to the point its
    // offsets count from.
    void SetOffsetBias(int64_t bias) { m_nBias = bias; }

    uint16_t Get16(uint32_t at) const {
        return m_bBig ? uint16_t((m_Data[at] << 8) | m_Data[at + 1]) : uint16_t(m_Data[at] | (m_Data[at + 1] << 8));
    }
    uint32_t Get32(uint32_t at) const {
        return m_bBig ? uint32_t(Get16(at)) << 16 | Get16(at + 2) : uint32_t(Get16(at + 2)) << 16 | Get16(at);
    }
    // The position of the entry of tag in the directory at dirAt; -1 when there is none.
    int64_t EntryAt(uint32_t dirAt, uint16_t tag) const {
        const uint32_t n = Get16(dirAt);
        for (uint32_t i = 0; i < n; ++i)
            if (Get16(dirAt + 2 + 12 * i) == tag) return dirAt + 2 + 12 * int64_t(i);
        return -1;
    }
    // Overwrites the LONG values of the entry of tag (count unchanged): in the entry when they
    // fit, else where its offset points (minus the bias). False when the entry is missing.
    bool PatchLongs(uint32_t dirAt, uint16_t tag, const std::vector<uint32_t>& v) {
        const int64_t e = EntryAt(dirAt, tag);
        if (e < 0) return false;
        int64_t at = e + 8;
        if (v.size() * 4 > 4) at = int64_t(Get32(uint32_t(e + 8))) - m_nBias;
        if (at < 0 || at + 4 * int64_t(v.size()) > int64_t(m_Data.size())) return false;
        for (size_t i = 0; i < v.size(); ++i) {
            const Bytes b = U32(v[i]);
            std::copy(b.begin(), b.end(), m_Data.begin() + at + 4 * int64_t(i));
        }
        return true;
    }
    bool PatchLong(uint32_t dirAt, uint16_t tag, uint32_t v) { return PatchLongs(dirAt, tag, {v}); }
    // Places each strip's bytes (made even), returning their offsets.
    std::vector<uint32_t> Strips(const std::vector<Bytes>& strips) {
        std::vector<uint32_t> at;
        for (const Bytes& b : strips) {
            if (m_Data.size() & 1) m_Data.push_back(0);
            at.push_back(Blob(b));
        }
        return at;
    }

    // A maker note on its own: the header bytes, then (right behind them) a directory in the
    // given byte order with its out-of-line values after it. noteFromOrigin is the position of
    // the note's first byte relative to the point its value offsets count from (the TIFF header
    // for most makers, the file's start for some, the note itself for others).
    static Bytes MakerNote(const Bytes& header, bool big, const std::vector<Entry>& entries,
                           int64_t noteFromOrigin, uint32_t next = 0) {
        TiffBytes t(big);
        t.Data() = header;
        t.SetOffsetBias(noteFromOrigin);
        t.Directory(entries, next, false);
        return t.Data();
    }

    // Places a maker note (built by the function, which is given the note's stream position)
    // and returns the Exif entry that points at it.
    template <typename BuildNote>
    Entry PlaceNote(BuildNote build) {
        if (m_Data.size() & 1) m_Data.push_back(0);
        const uint32_t at = Size();
        const Bytes note = build(at);
        Blob(note);
        return At(37500, 7, uint32_t(note.size()), uint32_t(at));
    }

    // --- JPEG ---------------------------------------------------------------------------------

    // An 8 x 8 grey baseline JPEG: one component, all-ones quantisation, one-code Huffman
    // tables, one block with DC difference 0 and end of block.
    static Bytes SmallJpeg() {
        Bytes j = {0xFF, 0xD8};
        Bytes dqt = {0xFF, 0xDB, 0x00, 0x43, 0x00};
        dqt.resize(dqt.size() + 64, 1);
        Append(j, dqt);
        Append(j, {0xFF, 0xC0, 0x00, 0x0B, 0x08, 0x00, 0x08, 0x00, 0x08, 0x01, 0x01, 0x11, 0x00});
        // DC table 0 and AC table 0: one code of length 1 for symbol 0.
        for (uint8_t cls : {uint8_t(0x00), uint8_t(0x10)}) {
            Bytes dht = {0xFF, 0xC4, 0x00, 0x14, cls, 1};
            dht.resize(dht.size() + 15, 0);
            dht.push_back(0);
            Append(j, dht);
        }
        Append(j, {0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00});
        Append(j, {0x3F, 0xFF, 0xD9});
        return j;
    }
    // A JPEG stream carrying the TIFF bytes as its Exif segment (APP1 "Exif\0\0") in front of
    // the image's own segments; the TIFF header lies 12 bytes into the stream.
    static Bytes JpegWithExif(const Bytes& tiff, const Bytes& jpeg = SmallJpeg()) {
        Bytes j = {0xFF, 0xD8, 0xFF, 0xE1};
        const size_t len = tiff.size() + 8;
        j.push_back(uint8_t(len >> 8));
        j.push_back(uint8_t(len));
        Append(j, {'E', 'x', 'i', 'f', 0, 0});
        Append(j, tiff);
        j.insert(j.end(), jpeg.begin() + 2, jpeg.end());
        return j;
    }

    // --- DNG ----------------------------------------------------------------------------------

    // A small DNG 1.4: IFD 0 a 4 x 2 RGB preview with the colour tags (identity ColorMatrix1),
    // sub-IFD 0 the raw image (uncompressed, 16-bit containers of 'bits'-bit samples, one
    // strip): a 2 x 2 colour filter array (RGGB unless options say otherwise), or LinearRaw with
    // three samples per pixel. Samples are (i * 37) masked to the bit depth. Given a strip and a
    // compression code (7 for lossless JPEG), the raw image holds that strip instead.
    static Bytes Dng(bool big, bool cfa, uint16_t width, uint16_t height, uint16_t bits = 12,
                     const Bytes* strip = nullptr, uint16_t compression = 1,
                     const DngRawOptions& options = DngRawOptions()) {
        TiffBytes t(big);
        t.Header(8);
        const uint16_t spp = cfa ? 1 : 3;
        std::vector<Entry> ifd0 = {
            t.Long(254, {1}),        t.Long(256, {4}),         t.Long(257, {2}),
            t.Short(258, {8, 8, 8}), t.Short(259, {1}),        t.Short(262, {2}),
            Ascii(271, "MORVELIN"),  Ascii(272, "Test DNG"),   t.Long(273, {0}),
            t.Short(277, {3}),       t.Long(278, {2}),         t.Long(279, {24}),
            t.Long(330, {0}),        Byte(50706, {1, 4, 0, 0}), Ascii(50708, "MORVELIN Test DNG"),
            t.SRational(50721, {{1, 1}, {0, 1}, {0, 1}, {0, 1}, {1, 1}, {0, 1}, {0, 1}, {0, 1}, {1, 1}}),
            t.Rational(50728, options.asShotNeutral),
            t.Short(50778, {21}),
        };
        const uint32_t d0 = t.Directory(ifd0);
        Bytes preview(24);
        for (size_t i = 0; i < preview.size(); ++i) preview[i] = uint8_t(i * 10);
        t.PatchLong(d0, 273, t.Strips({preview})[0]);

        const uint32_t mask = bits >= 16 ? 0xFFFF : (1u << bits) - 1;
        std::vector<Entry> raw = {
            t.Long(254, {0}),       t.Long(256, {width}),       t.Long(257, {height}),
            spp == 1 ? t.Short(258, {bits}) : t.Short(258, {bits, bits, bits}),
            t.Short(259, {compression}), t.Short(262, {uint16_t(cfa ? 32803 : 34892)}),
            t.Long(273, {0}),       t.Short(277, {spp}),         t.Long(278, {height}),
            t.Long(279, {strip ? uint32_t(strip->size()) : uint32_t(width) * height * spp * 2}),  t.Short(284, {1}),
            t.Long(50717, {options.whiteLevel ? options.whiteLevel : mask}),
        };
        if (cfa) {
            raw.push_back(t.Short(33421, {2, 2}));
            raw.push_back(Byte(33422, options.cfaPattern));
            raw.push_back(Byte(50710, {0, 1, 2}));
            raw.push_back(t.Short(50711, {1}));
        }
        std::sort(raw.begin(), raw.end(), [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
        const uint32_t d1 = t.Directory(raw);
        Bytes samples;
        if (strip)
            samples = *strip;
        else
            for (uint32_t i = 0; i < uint32_t(width) * height * spp; ++i) Append(samples, t.U16(uint16_t((i * 37) & mask)));
        t.PatchLong(d1, 273, t.Strips({samples})[0]);
        t.PatchLong(d0, 330, d1);
        return t.Data();
    }

private:
    bool m_bBig;
    Bytes m_Data;
    int64_t m_nBias = 0;
};

}  // namespace morvelin_tiff
