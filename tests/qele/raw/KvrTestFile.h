// Builds synthetic KVR raw files for the KVR input tests: a big-endian TIFF whose first directory
// holds the Bayer plane in strips (16-bit big-endian samples, packed 12-bit samples, or the
// firm's Huffman difference coding written by a canonical encoder of our own), whose Exif
// directory holds the CFA pattern and the Korvan note (model id, valid area, code table, white
// level and any further entries), and whose second and third directories carry JPEG images.
// Written from the TIFF layout and the KVR sample layouts, on the TIFF builder of the metadata
// tests and the Korvan note builders of the maker-note tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "qele/node/QelEImageInfo.h"
#include "qele/raw/QelEISInputBayerKVR.h"
#include "qele/raw/QelERawInfo.h"
#include "qelz/exif/TiffBytes.h"
#include "qelz/io/QelZStorageMemBrowse.h"
#include "qelz/makernote/KorvanFiles.h"
#include "qelz/tccb/QelE.h"

namespace kvrtest {

using morvelin_tiff::Bytes;
using morvelin_tiff::Entry;
using morvelin_tiff::TiffBytes;

// ---- The Huffman code table of the note (tag 544) ----
struct CodeTable {
    int16_t version = 1;                // 1: 13 symbols, 3: 15 symbols
    uint16_t initial = 2048;            // the first prediction of rows 0 and 1
    std::vector<uint8_t> lengths;       // one per symbol
    std::vector<uint16_t> codeValues;   // orders symbols of one length (smaller first)
};

// A usable table: lengths 2, 3, 3, 3, 3, 4, 5 ... with the four 3-bit symbols ordered backwards
// by their code values, so that the tie rule matters.
inline CodeTable TestCodeTable(int16_t version = 1, uint16_t initial = 2048) {
    CodeTable t;
    t.version = version;
    t.initial = initial;
    const int n = version == 1 ? 13 : 15;
    t.lengths = {2, 3, 3, 3, 3, 4, 5, 6, 7, 8, 9, 10, 10};
    if (n == 15) t.lengths = {2, 3, 3, 3, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 12};
    for (int k = 0; k < n; ++k) t.codeValues.push_back(uint16_t(k >= 1 && k <= 4 ? 100 - k : k));
    return t;
}

inline Bytes CodeTableBytes(const CodeTable& t) {
    Bytes b;
    auto be16 = [&](uint16_t v) { b.insert(b.end(), {uint8_t(v >> 8), uint8_t(v)}); };
    be16(uint16_t(t.version));
    be16(t.initial);
    be16(0x1234);
    for (int i = 0; i < 4; ++i) be16(uint16_t(i));
    for (uint16_t v : t.codeValues) be16(v);
    for (uint8_t l : t.lengths) b.push_back(l);
    return b;
}

// The canonical code of each symbol (T.81 Annex C: the size list in symbol order, then codes
// counted up length by length), symbols of a length taken by their code value.
struct Code {
    uint32_t bits = 0;
    int length = 0;
};
inline std::vector<Code> CanonicalCodes(const CodeTable& t) {
    const size_t n = t.lengths.size();
    std::vector<size_t> huffval(n);
    for (size_t i = 0; i < n; ++i) huffval[i] = i;
    std::stable_sort(huffval.begin(), huffval.end(), [&](size_t a, size_t b) {
        return t.lengths[a] != t.lengths[b] ? t.lengths[a] < t.lengths[b] : t.codeValues[a] < t.codeValues[b];
    });
    // Figure C.1 (HUFFSIZE) and C.2 (HUFFCODE).
    std::vector<int> huffsize;
    for (size_t v : huffval) huffsize.push_back(t.lengths[v]);
    std::vector<uint32_t> huffcode(n);
    uint32_t code = 0;
    int si = huffsize.empty() ? 0 : huffsize[0];
    for (size_t k = 0; k < n;) {
        while (k < n && huffsize[k] == si) huffcode[k++] = code++;
        code <<= 1;
        ++si;
    }
    std::vector<Code> out(n);
    for (size_t k = 0; k < n; ++k) out[huffval[k]] = Code{huffcode[k], huffsize[k]};
    return out;
}

// MSB-first bit writer with no stuffing.
struct BitWriter {
    Bytes bytes;
    uint64_t acc = 0;
    int have = 0;
    void Put(uint32_t v, int n) {
        for (int i = n - 1; i >= 0; --i) {
            acc = acc << 1 | ((v >> i) & 1);
            if (++have == 8) {
                bytes.push_back(uint8_t(acc));
                acc = 0;
                have = 0;
            }
        }
    }
    Bytes Finish() {
        if (have) bytes.push_back(uint8_t(acc << (8 - have)));
        have = 0;
        return bytes;
    }
};

// The samples (row-major) coded as the firm's difference strip.
inline Bytes HuffmanStrip(const std::vector<uint16_t>& v, int width, int height, const CodeTable& t) {
    const std::vector<Code> codes = CanonicalCodes(t);
    BitWriter w;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            int32_t pred;
            if (x >= 2) pred = v[size_t(y) * width + x - 2];
            else if (y < 2) pred = t.initial;
            else pred = v[size_t(y - 2) * width + x];
            int32_t diff = int32_t(v[size_t(y) * width + x]) - pred;
            int s = 0;
            for (int32_t a = diff < 0 ? -diff : diff; a; a >>= 1) ++s;
            w.Put(codes[size_t(s)].bits, codes[size_t(s)].length);
            if (s) w.Put(uint32_t(diff > 0 ? diff : diff + (1 << s) - 1), s);
        }
    return w.Finish();
}

// Two samples in three bytes, rows padded to whole bytes.
inline Bytes PackedRows(const std::vector<uint16_t>& v, int width, int y0, int y1) {
    Bytes out;
    for (int y = y0; y < y1; ++y) {
        BitWriter w;
        for (int x = 0; x < width; ++x) w.Put(v[size_t(y) * width + x], 12);
        const Bytes row = w.Finish();
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

// ---- The file ----
struct KvrLayout {
    uint16_t width = 16;
    uint16_t height = 10;
    uint16_t bits = 12;
    uint16_t compression = 1;      // 1, 32773, or Huffman (any other value)
    uint32_t rowsPerStrip = 0;     // 0: one strip
    int huffmanStrips = 1;         // Huffman data cut into this many strips
    std::vector<uint16_t> samples; // row-major; empty: a pattern of the bit depth
    CodeTable table = TestCodeTable();
    bool codeTable = true;         // note tag 544
    bool cfa = true;               // Exif CFAPattern
    std::vector<uint8_t> cfaCells = {0, 1, 1, 2};
    int32_t whiteLevel = -1;       // note tag 126; -1: none
    int body = 9;                  // body of the test model table (0: an unknown id)
    uint16_t validLeft = 2, validTop = 1, validWidth = 12, validHeight = 8;
    std::vector<Entry> extraNote;
    bool ifd2Jpeg = true;
    bool ifd1Jpeg = true;
    std::string software;          // IFD 0 Software; empty: none
};

inline uint16_t PatternSample(uint32_t i, uint16_t bits) {
    return uint16_t((i * 2654435761u >> 9) & ((1u << bits) - 1));
}

inline std::vector<uint16_t> Samples(const KvrLayout& s) {
    if (!s.samples.empty()) return s.samples;
    std::vector<uint16_t> v(size_t(s.width) * s.height);
    for (size_t i = 0; i < v.size(); ++i) v[i] = PatternSample(uint32_t(i), s.bits);
    return v;
}

// The JPEG of the third directory (ifd2) and of the second (ifd1): grey JPEGs of distinct sizes.
inline Bytes Ifd2Jpeg() { return korvan_test::GreyJpeg(16, 8); }
inline Bytes Ifd1Jpeg() { return korvan_test::GreyJpeg(8, 8); }

inline Bytes Build(const KvrLayout& s) {
    TiffBytes t(true);
    t.Header(8);
    const std::vector<uint16_t> v = Samples(s);
    std::vector<Bytes> strips;
    const bool huffman = s.compression != 1 && s.compression != 32773;
    const uint32_t rps = s.rowsPerStrip ? s.rowsPerStrip : s.height;
    if (huffman) {
        Bytes all = HuffmanStrip(v, s.width, s.height, s.table);
        const size_t n = size_t(std::max(1, s.huffmanStrips));
        const size_t piece = (all.size() + n - 1) / n;
        for (size_t i = 0; i < n; ++i)
            strips.push_back(Bytes(all.begin() + long(std::min(all.size(), i * piece)),
                                   all.begin() + long(std::min(all.size(), (i + 1) * piece))));
    } else {
        for (uint32_t y = 0; y < s.height; y += rps) {
            const uint32_t y1 = std::min<uint32_t>(s.height, y + rps);
            if (s.compression == 1) {
                Bytes b;
                for (size_t i = size_t(y) * s.width; i < size_t(y1) * s.width; ++i)
                    b.insert(b.end(), {uint8_t(v[i] >> 8), uint8_t(v[i])});
                strips.push_back(b);
            } else {
                strips.push_back(PackedRows(v, s.width, int(y), int(y1)));
            }
        }
    }
    std::vector<uint32_t> counts, zeros(strips.size(), 0);
    for (const Bytes& b : strips) counts.push_back(uint32_t(b.size()));
    std::vector<Entry> ifd0 = {t.Long(256, {s.width}), t.Long(257, {s.height}), t.Short(258, {s.bits}),
                               t.Short(259, {s.compression}), TiffBytes::Ascii(271, "KORVAN"),
                               TiffBytes::Ascii(272, "KV-9 Test Body"), t.Long(273, zeros), t.Short(277, {1}),
                               t.Long(278, {rps}), t.Long(279, counts), t.Long(34665, {0})};
    if (!s.software.empty()) ifd0.push_back(TiffBytes::Ascii(305, s.software));
    const uint32_t d0 = t.Directory(korvan_test::Sorted(ifd0));

    std::vector<Entry> note = {t.Long(5, {korvan_test::ModelIdOfBody(s.body > 0 ? s.body : 100)}),
                               t.Short(56, {s.validLeft, s.validTop}), t.Short(57, {s.validWidth, s.validHeight})};
    if (huffman && s.codeTable) note.push_back(TiffBytes::Undefined(544, CodeTableBytes(s.table)));
    if (s.whiteLevel >= 0) note.push_back(t.Long(126, {uint32_t(s.whiteLevel)}));
    for (const Entry& e : s.extraNote) {
        note.erase(std::remove_if(note.begin(), note.end(), [&](const Entry& x) { return x.tag == e.tag; }),
                   note.end());
        note.push_back(e);
    }
    const Entry noteEntry = t.PlaceNote([&](uint32_t at) {
        return TiffBytes::MakerNote(korvan_test::KvrNoteHeader(true), true, korvan_test::Sorted(note), at);
    });
    std::vector<Entry> exif = {noteEntry};
    if (s.cfa) {
        Bytes cfa = {0, 2, 0, 2};
        cfa.insert(cfa.end(), s.cfaCells.begin(), s.cfaCells.end());
        exif.push_back(TiffBytes::Undefined(41730, cfa));
    }
    const uint32_t ex = t.Directory(korvan_test::Sorted(exif));
    t.PatchLong(d0, 34665, ex);
    t.PatchLongs(d0, 273, t.Strips(strips));

    const Bytes j1 = Ifd1Jpeg(), j2 = Ifd2Jpeg();
    const uint32_t d1 = t.Directory({t.Long(256, {8}), t.Long(257, {8}), t.Long(513, {0}),
                                     t.Long(514, {s.ifd1Jpeg ? uint32_t(j1.size()) : 0u})});
    t.SetNext(d0, d1);
    if (s.ifd1Jpeg) t.PatchLong(d1, 513, t.Strips({j1})[0]);
    else t.PatchLong(d1, 513, 0xFFFFFFFFu);
    const uint32_t d2 = t.Directory({t.Long(256, {16}), t.Long(257, {8}), t.Long(513, {0}),
                                     t.Long(514, {s.ifd2Jpeg ? uint32_t(j2.size()) : 0u})});
    t.SetNext(d1, d2);
    if (s.ifd2Jpeg) t.PatchLong(d2, 513, t.Strips({j2})[0]);
    else t.PatchLong(d2, 513, 0xFFFFFFFFu);
    return t.Data();
}

// The file's note read by the firm's reader; status holds what Read answered.
struct ReadNote {
    explicit ReadNote(const KvrLayout& s) : bytes(Build(s)) {
        QelZStorageMemBrowse storage(bytes.data(), uint32_t(bytes.size()));
        status = note.Read(&storage);
    }
    std::vector<uint8_t> bytes;
    QelZTiffExifKorvan note;
    int16_t status = -1;
};

// ---- Opening ----
struct OpenedKvr {
    std::vector<uint8_t> bytes;
    std::unique_ptr<QelZStorageMemBrowse> storage;
    std::unique_ptr<QelEISInputBayerKVR> node;
    int16_t status = -1;
    const QelERawInfo* Raw() const { return QelEISInputBayerBase::GetRawInfo(node->GetImageInfoPtr()); }
};

inline std::unique_ptr<OpenedKvr> OpenKvr(const std::vector<uint8_t>& bytes, int32_t request = -2,
                                          bool applicationMode = false) {
    std::unique_ptr<OpenedKvr> o(new OpenedKvr);
    o->bytes = bytes;
    o->storage.reset(new QelZStorageMemBrowse(o->bytes.data(), uint32_t(o->bytes.size())));
    QelE::SetImageInfoPrototype(nullptr);
    o->node.reset(new QelEISInputBayerKVR());
    o->node->m_bEditionMode = applicationMode ? 1 : 0;
    o->status = o->node->Open(o->storage.get(), request);
    return o;
}

// The test body-model table installed for a scope (bodies 1 to 19 by ids 1000, 1010, ...).
struct ModelTableScope {
    ModelTableScope() {
        const std::vector<int32_t> ids = korvan_test::TestModelTable();
        QelZTiffExifKorvan::SetKBModelTable(ids.data(), int32_t(ids.size()));
    }
    ~ModelTableScope() { QelZTiffExifKorvan::SetKBModelTable(nullptr, 0); }
};

}  // namespace kvrtest
