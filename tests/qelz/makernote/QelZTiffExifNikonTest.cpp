// The Nikon reader over small NEF and note files built for each rule: the note header's
// judgement, the ISO codes, the camera ids, the raw layout codes, the decode data and its value
// curve, white balance (with a toy deciphering scheme installed through the provider), lens
// names, the NEF full check and the note written into a file of the other byte order.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qelz/exif/MakerNoteTestSupport.h"
#include "qelz/makernote/MakerNoteFiles.h"
#include "qelz/makernote/QelZTiffExifNikon.h"
#include "qelz/makernote/ReaderTestSupport.h"

namespace {

using namespace mnote_test;
using exif_test::MemoryStream;

Bytes NikonHeader(bool big) {
    Bytes h = {'N', 'i', 'k', 'o', 'n', 0, 2, 0x10, 0, 0};
    TiffBytes t(big);
    t.Header(8);
    TiffBytes::Append(h, t.Data());
    return h;
}

struct NefSpec {
    bool big = false;
    std::string make = "NIKON CORPORATION";
    std::string model = "NIKON D300";
    bool header = true;   // "Nikon" header with its own TIFF header; else a bare directory
    std::vector<Entry> note;
    std::vector<Entry> exif;
    // Sub-IFDs; each raw one gets a strip of stripBytes bytes appended at the end of the file.
    std::vector<std::vector<Entry>> subs;
    std::vector<bool> subHasStrip;
    uint32_t stripBytes = 32;
    uint32_t stripCountDeclared = 0;  // 0: the real size
    bool withSubIFDs = true;
    std::vector<Entry> subImage;  // the note's sub-image directory (tag 0x11) when not empty
};

Bytes MakeNef(const NefSpec& s) {
    TiffBytes t(s.big);
    t.Header(8);
    std::vector<Entry> ifd0 = {TiffBytes::Ascii(271, s.make), TiffBytes::Ascii(272, s.model), t.Long(34665, {0})};
    if (s.withSubIFDs && !s.subs.empty()) ifd0.push_back(t.Long(330, std::vector<uint32_t>(s.subs.size(), 0)));
    const uint32_t d0 = t.Directory(Sorted(ifd0));
    std::vector<Entry> note = s.note;
    const int64_t headerLen = s.header ? 18 : 0;
    // A sub-image directory inside the note needs its offset; it is placed after the note's
    // directory as an out-of-line value, so the note is built twice: once to learn where it
    // ends.
    const Entry noteEntry = t.PlaceNote([&](uint32_t at) {
        const int64_t bias = s.header ? -10 : int64_t(at);
        std::vector<Entry> n = note;
        if (!s.subImage.empty()) n.push_back(t.Long(0x11, {0}));
        Bytes bytes = TiffBytes::MakerNote(s.header ? NikonHeader(s.big) : Bytes{}, s.big, Sorted(n), bias);
        if (!s.subImage.empty()) {
            const uint32_t subAt = uint32_t(bytes.size() + (bytes.size() & 1));
            TiffBytes inner(s.big);
            inner.Data() = bytes;
            inner.SetOffsetBias(bias);
            inner.Directory(Sorted(s.subImage));
            const uint32_t dirAt = uint32_t(headerLen);
            inner.PatchLong(dirAt, 0x11, uint32_t(int64_t(subAt) + bias));
            bytes = inner.Data();
        }
        return bytes;
    });
    std::vector<Entry> exif = s.exif;
    exif.push_back(noteEntry);
    const uint32_t e = t.Directory(Sorted(exif));
    t.PatchLong(d0, 34665, e);
    std::vector<uint32_t> subAt, stripEntry;
    for (size_t i = 0; i < s.subs.size(); ++i) {
        std::vector<Entry> sub = s.subs[i];
        const bool strip = i < s.subHasStrip.size() && s.subHasStrip[i];
        if (strip) {
            sub.push_back(t.Long(273, {0}));
            sub.push_back(t.Long(279, {s.stripCountDeclared ? s.stripCountDeclared : s.stripBytes}));
        }
        subAt.push_back(t.Directory(Sorted(sub)));
    }
    if (s.withSubIFDs && !s.subs.empty()) t.PatchLongs(d0, 330, subAt);
    for (size_t i = 0; i < s.subs.size(); ++i) {
        if (!(i < s.subHasStrip.size() && s.subHasStrip[i])) continue;
        const uint32_t at = t.Strips({Pattern(s.stripBytes, uint8_t(i))})[0];
        t.PatchLong(subAt[i], 273, at);
    }
    return t.Data();
}

int16_t ReadNikon(QelZTiffExifNikon* r, Bytes file) {
    MemoryStream s(file);
    return r->Read(&s);
}

Bytes Undef(std::initializer_list<int> v) {
    Bytes b;
    for (int x : v) b.push_back(uint8_t(x));
    return b;
}

// --- Header judgement --------------------------------------------------------------------------

TEST(NikonReader, HeaderJudgement) {
    const Bytes ii = NikonHeader(false), mm = NikonHeader(true);
    const struct {
        const char* what;
        Bytes bytes;
        uint8_t big;
        int32_t want;
    } cases[] = {
        {"little-endian note in a little-endian file", ii, 0, 18},
        {"big-endian note in a big-endian file", mm, 1, 18},
        {"big-endian note in a little-endian file", mm, 0, -1},
        {"little-endian note in a big-endian file", ii, 1, -1},
        {"bare directory", Undef({3, 0, 1, 0, 7, 0}), 0, 0},
        {"four bytes of Nikon", Undef({'N', 'i', 'k', 'o'}), 0, 0},
        {"lower case", [] { Bytes b = NikonHeader(false); b[0] = 'n'; return b; }(), 0, 18},
        {"no byte-order mark", [] { Bytes b = NikonHeader(false); b[10] = 'X'; return b; }(), 0, -1},
        {"cut inside the header", Bytes(ii.begin(), ii.begin() + 12), 0, -1},
        {"directory offset 100", [] { Bytes b = NikonHeader(false); b[14] = 100; return b; }(), 0, 110},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(QelZTiffExifNikon::JudgeMakerNoteHeaderStatic(c.bytes.data(), int32_t(c.bytes.size()), c.big), c.want)
            << c.what;
    }
    QelZTiffExifNikon fresh;
    EXPECT_EQ(fresh.GetJudgedHeaderLength(), -1);
    EXPECT_EQ(fresh.GetMakerNoteHeaderBytes(), 0);
    EXPECT_EQ(fresh.GetMakerNoteDefineOrigin(100, 50), 100);
}

TEST(NikonReader, NotesWithAndWithoutHeaderReadTheirValues) {
    for (bool big : {false, true}) {
        for (bool header : {true, false}) {
            SCOPED_TRACE(std::string(big ? "MM" : "II") + (header ? " header" : " bare"));
            NefSpec s;
            s.big = big;
            s.header = header;
            TiffBytes t(big);
            s.note = {TiffBytes::Undefined(0x1, Undef({'0', '2', '1', '0'})), t.Short(0x2, {0, 400}),
                      TiffBytes::Ascii(0x1d, "3004567"), t.Long(0xa7, {1234}), t.Long(0x93, {2})};
            s.subImage = {t.Short(256, {160}), t.Short(257, {120}), t.Long(513, {4096})};
            QelZTiffExifNikon r;
            ASSERT_EQ(ReadNikon(&r, MakeNef(s)), 0);
            EXPECT_EQ(r.GetJudgedHeaderLength(), header ? 18 : 0);
            EXPECT_EQ(r.GetMakerNoteVersion(), 210);
            EXPECT_EQ(r.GetSerialNumber(), 3004567);
            EXPECT_EQ(r.GetShotCount(), 1234);
            EXPECT_EQ(r.GetRawFormatType(), 2);
            // ISO filled in from the note's second value.
            EXPECT_EQ(r.GetExifISOSpeedRatings(), 400);
            int32_t origin = 0, v = 0;
            const QelZTiffExifIFD* sub = r.GetConstSubImageIFDPtr(&origin, 0);
            ASSERT_NE(sub, nullptr);
            EXPECT_EQ(r.GetConstSubImageIFDPtr(nullptr, 1), nullptr);
            ASSERT_EQ(r.SearchSubImageSingleValue(&v, 0, 513), 0);
            EXPECT_EQ(v, 4096);
            EXPECT_EQ(r.SearchSubImageSingleValue(&v, 1, 513), -1);
            QelZTiffExifTag tag;
            EXPECT_EQ(r.SearchSubImageTag(&tag, 0, 256, nullptr), 0);

            // The reader that the maker-note factory attaches to a plain model finds the
            // preview directory too.
            QelZTiffExif plain;
            Bytes file = MakeNef(s);
            MemoryStream ps(file);
            ASSERT_EQ(plain.Read(&ps), 0);
            const auto* attached = dynamic_cast<const QelZTiffExifNikon*>(plain.GetTiffExifMakerNote().Get());
            ASSERT_NE(attached, nullptr);
            ASSERT_NE(attached->GetConstSubImageIFDPtr(&origin, 0), nullptr);
            ASSERT_EQ(attached->SearchSubImageSingleValue(&v, 0, 513), 0);
            EXPECT_EQ(v, 4096);
        }
    }
}

// --- ISO ---------------------------------------------------------------------------------------

TEST(NikonReader, IsoCodesOfTheExtraIsoTag) {
    const struct {
        Bytes bytes;
        int32_t want;
    } cases[] = {
        {Undef({60, 1, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), 100},
        {Undef({64, 1, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), 125},
        {Undef({66, 1, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), 140},
        {Undef({30, 1, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), int32_t(0x80000000)},
        {Undef({32, 1, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), 20},
        {Undef({180, 1, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), 102400},
        {Undef({184, 1, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), int32_t(0x80000000)},
        {Undef({42, 1, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), 35},
        {Undef({174, 1, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), 72000},
        {Undef({186, 1, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), int32_t(0x80000000)},
        {Undef({18, 1, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), int32_t(0x80000000)},
        {Undef({61, 1, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), int32_t(0x80000000)},
        {Undef({60, 2, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), int32_t(0x80000000)},
        {Undef({60, 1, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), int32_t(0x80000000)},
        {Undef({60, 1, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), int32_t(0x80000000)},  // 13 bytes
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.bytes[0]));
        NefSpec s;
        s.note = {TiffBytes::Undefined(0x25, c.bytes)};
        QelZTiffExifNikon r;
        ASSERT_EQ(ReadNikon(&r, MakeNef(s)), 0);
        EXPECT_EQ(r.GetExISOSpeedRatings(), c.want);
        EXPECT_EQ(r.GetExifISOSpeedRatings(), c.want);
    }
    // The file's own ISO speed wins.
    NefSpec s;
    s.note = {TiffBytes::Undefined(0x25, Undef({60, 1, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}))};
    s.exif = {TiffBytes(false).Short(34855, {800})};
    QelZTiffExifNikon r;
    ASSERT_EQ(ReadNikon(&r, MakeNef(s)), 0);
    EXPECT_EQ(r.GetExifISOSpeedRatings(), 800);
}

// --- Camera ids ----------------------------------------------------------------------------------

TEST(NikonReader, CameraIdsByExactModel) {
    const struct {
        const char* model;
        int32_t id;
    } cases[] = {
        {"NIKON D1 ", 0},   {"NIKON D1X", 1},     {"NIKON D1H", 2},   {"NIKON D2X", 3},    {"NIKON D2H", 4},
        {"NIKON D100 ", 5}, {"NIKON D70", 6},     {"NIKON D2Hs", 7},  {"NIKON D50", 8},    {"NIKON D70s", 9},
        {"NIKON D200", 10}, {"NIKON D2Xs", 11},   {"NIKON D80", 12},  {"NIKON D40", 13},   {"NIKON D40X", 14},
        {"NIKON D3", 15},   {"NIKON D300", 16},   {"NIKON D60", 17},  {"NIKON D700", 18},  {"NIKON D90", 19},
        {"NIKON D3X", 20},  {"NIKON D5000", 21},  {"NIKON D300S", 22}, {"NIKON D3000", 23}, {"NIKON D3S", 24},
        {"E5000", 100},     {"E5700", 101},       {"E8700", 102},     {"E5400", 103},      {"E8400", 104},
        {"E8800", 105},     {"COOLPIX P6000", 106}, {"NIKON D1", -1},  {"NIKON D100", -1},  {"nikon d70", -1},
        {"NIKON D7100", -1}, {"", -1},
    };
    for (const auto& c : cases) {
        NefSpec s;
        s.model = c.model;
        QelZTiffExifNikon r;
        ASSERT_EQ(ReadNikon(&r, MakeNef(s)), 0);
        EXPECT_EQ(r.GetCameraID(), c.id) << "'" << c.model << "'";
    }
}

// --- Raw layout ----------------------------------------------------------------------------------

TEST(NikonReader, RawFormatCodes) {
    TiffBytes t(false);
    const struct {
        const char* what;
        std::string model;
        int32_t compression;  // -1: no tag
        uint16_t bits;
        int32_t formatType;   // tag 0x93, -1: absent
        bool nc4;
        const char* version;
        uint32_t width, height, stripBytes;
        int32_t want;
    } cases[] = {
        {"uncompressed 12", "NIKON D300", 1, 12, -1, false, "0210", 8, 2, 32, 0},
        {"uncompressed 14", "NIKON D300", 1, 14, -1, false, "0210", 8, 2, 32, 4},
        {"uncompressed 16", "NIKON D300", 1, 16, -1, false, "0210", 8, 2, 32, -1},
        {"no compression tag", "NIKON D300", -1, 12, -1, false, "0210", 8, 2, 32, 0},
        {"type 3, 12 bits", "NIKON D300", 34713, 12, 3, false, "0210", 8, 2, 32, 3},
        {"type 3, 14 bits", "NIKON D300", 34713, 14, 3, false, "0210", 8, 2, 32, 6},
        {"type 4, 12 bits", "NIKON D300", 34713, 12, 4, false, "0210", 8, 2, 32, 2},
        {"type 4, 14 bits", "NIKON D300", 34713, 14, 4, false, "0210", 8, 2, 32, 5},
        {"type 4, 10 bits", "NIKON D300", 34713, 10, 4, false, "0210", 8, 2, 32, -1},
        {"packed 12-bit size", "NIKON D300", 34713, 12, 1, false, "0210", 8, 2, 32, 1},
        {"compressed size", "NIKON D300", 34713, 12, 1, false, "0210", 8, 2, 30, 2},
        {"old version", "NIKON D300", 34713, 12, 1, false, "0199", 8, 2, 32, 2},
        {"type 2 on a D300 with NC4 data", "NIKON D300", 34713, 12, 2, true, "0210", 8, 2, 32, -2},
        {"type 2 on a D3 with NC4 data", "NIKON D3", 34713, 12, 2, true, "0210", 8, 2, 32, -2},
        {"type 2 on a D90 with NC4 data", "NIKON D90", 34713, 12, 2, true, "0210", 8, 2, 32, 1},
        {"type 2 on a D300 without NC4 data", "NIKON D300", 34713, 12, 2, false, "0210", 8, 2, 30, 2},
        {"other compression", "NIKON D300", 7, 12, -1, false, "0210", 8, 2, 32, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        NefSpec s;
        s.model = c.model;
        s.note = {TiffBytes::Undefined(0x1, Bytes(c.version, c.version + 4))};
        if (c.formatType >= 0) s.note.push_back(t.Long(0x93, {uint32_t(c.formatType)}));
        if (c.nc4) s.note.push_back(TiffBytes::Undefined(0xe01, Bytes(8, 1)));
        std::vector<Entry> raw = {t.Long(256, {c.width}), t.Long(257, {c.height}), t.Short(258, {c.bits})};
        if (c.compression >= 0) raw.push_back(t.Short(259, {uint16_t(c.compression)}));
        s.subs = {{t.Short(256, {160}), t.Short(259, {6})}, raw};
        s.subHasStrip = {false, true};
        s.stripBytes = c.stripBytes;
        QelZTiffExifNikon r;
        ASSERT_EQ(ReadNikon(&r, MakeNef(s)), 0);
        EXPECT_EQ(r.GetRawImageSubIFDNo(), c.compression == 1 || c.compression == 34713 ? 1 : 0);
        if (c.compression == 1 || c.compression == 34713) {
            EXPECT_EQ(r.GetRawFormat(nullptr), c.want);
        } else {
            // Without a raw sub-IFD the first is taken; its compression 6 is not supported.
            EXPECT_EQ(r.GetRawFormat(nullptr), -1);
        }
    }
    // Sub-IFD number: fewer than two sub-IFDs give 0; none raw gives 1 for the D70 only.
    for (const char* model : {"NIKON D70", "NIKON D50"}) {
        NefSpec s;
        s.model = model;
        s.subs = {{t.Short(259, {6})}, {t.Short(259, {7})}};
        QelZTiffExifNikon r;
        ASSERT_EQ(ReadNikon(&r, MakeNef(s)), 0);
        EXPECT_EQ(r.GetRawImageSubIFDNo(), std::string(model) == "NIKON D70" ? 1 : 0) << model;
    }
}

// --- Decode data ---------------------------------------------------------------------------------

// The bytes of tag 0x96: two marker bytes, predictors, point count, points, then padding.
Bytes DecodeTag(bool big, uint8_t m0, uint8_t m1, std::vector<uint16_t> predictors, std::vector<uint16_t> points,
                size_t pad = 0, uint16_t split = 0) {
    TiffBytes t(big);
    Bytes b = {m0, m1};
    for (uint16_t p : predictors) TiffBytes::Append(b, t.U16(p));
    TiffBytes::Append(b, t.U16(uint16_t(points.size())));
    for (uint16_t p : points) TiffBytes::Append(b, t.U16(p));
    b.resize(b.size() + pad, 0);
    if (b.size() >= 2 * points.size() + 50) {
        b[2 * points.size() + 48] = uint8_t(split >> 8);
        b[2 * points.size() + 49] = uint8_t(split);
    }
    return b;
}

QelZTiffExifNikonDecodeData Decode(const Bytes& tag, int32_t bits, int16_t* st, bool big = false,
                                   uint16_t id = 0x96) {
    NefSpec s;
    s.big = big;
    s.note = {TiffBytes::Undefined(id, tag)};
    QelZTiffExifNikon r;
    EXPECT_EQ(ReadNikon(&r, MakeNef(s)), 0);
    QelZTiffExifNikonDecodeData d;
    d.split = -5;
    *st = r.GetDecodeData(&d, bits);
    return d;
}

TEST(NikonReader, DecodeCurves) {
    int16_t st = 1;
    // Two points, 12 bits, marker 0x44 0x20: 4097 entries rising from point 0 to point 1.
    for (bool big : {false, true}) {
        const QelZTiffExifNikonDecodeData d = Decode(DecodeTag(big, 0x44, 0x20, {1, 2, 3, 4}, {0, 4096}), 12, &st, big);
        ASSERT_EQ(st, 0);
        EXPECT_TRUE(d.valid);
        EXPECT_EQ(d.initialPredictor[0], 1u);
        EXPECT_EQ(d.initialPredictor[3], 4u);
        ASSERT_EQ(d.curve.GetCount(), 4097);
        for (int32_t i = 0; i <= 4096; ++i) ASSERT_EQ(d.curve[i], i) << i;
        EXPECT_EQ(d.split, -5);  // not stored: unchanged
    }
    // Four points over 4096: step 1365, point k at entry 1365 k; the entries after the last
    // whole step keep the last point's value.
    {
        const QelZTiffExifNikonDecodeData d =
            Decode(DecodeTag(false, 0x44, 0x20, {0, 0, 0, 0}, {0, 100, 1000, 4000}), 12, &st);
        ASSERT_EQ(st, 0);
        ASSERT_EQ(d.curve.GetCount(), 4097);
        EXPECT_EQ(d.curve[0], 0);
        EXPECT_EQ(d.curve[1365], 100);
        EXPECT_EQ(d.curve[2730], 1000);
        EXPECT_EQ(d.curve[4095], 4000);
        EXPECT_EQ(d.curve[4096], 4000);
        for (int32_t i = 1; i < 4097; ++i) EXPECT_GE(d.curve[i], d.curve[i - 1]) << i;
    }
    // A point equal to the one before ends the walk: the rest take its value.
    {
        const QelZTiffExifNikonDecodeData d =
            Decode(DecodeTag(false, 0x44, 0x20, {0, 0, 0, 0}, {0, 2000, 2000, 4000}), 12, &st);
        ASSERT_EQ(d.curve.GetCount(), 4097);
        EXPECT_EQ(d.curve[1365], 2000);
        EXPECT_EQ(d.curve[4096], 2000);
    }
    // 14 bits: 16385 entries; the split value behind the points (big-endian).
    {
        const QelZTiffExifNikonDecodeData d =
            Decode(DecodeTag(false, 0x44, 0x20, {0, 0, 0, 0}, {0, 16383}, 60, 0x1234), 14, &st);
        ASSERT_EQ(st, 0);
        EXPECT_EQ(d.curve.GetCount(), 16385);
        EXPECT_EQ(d.split, 0x1234);
    }
    // Without the marker: the points themselves and a closing 4095.
    {
        const QelZTiffExifNikonDecodeData d = Decode(DecodeTag(false, 0x46, 0x30, {0, 0, 0, 0}, {0, 10, 20}), 12, &st);
        ASSERT_EQ(d.curve.GetCount(), 4);
        EXPECT_EQ(d.curve[2], 20);
        EXPECT_EQ(d.curve[3], 4095);
        const QelZTiffExifNikonDecodeData e = Decode(DecodeTag(false, 0x46, 0x30, {0, 0, 0, 0}, {0, 4095}), 12, &st);
        EXPECT_EQ(e.curve.GetCount(), 2);
    }
    // More points than the curve has steps (step 0) fall back to the point list.
    {
        std::vector<uint16_t> many(5000);
        for (size_t i = 0; i < many.size(); ++i) many[i] = uint16_t(i);
        const QelZTiffExifNikonDecodeData d = Decode(DecodeTag(false, 0x44, 0x20, {0, 0, 0, 0}, many), 12, &st);
        ASSERT_EQ(st, 0);
        EXPECT_EQ(d.curve.GetCount(), 5000);
    }
    // A point count that runs past the tag: predictors only.
    {
        Bytes tag = DecodeTag(false, 0x44, 0x20, {7, 0, 0, 0}, {0, 4096});
        tag[10] = 0xFF, tag[11] = 0x7F;
        const QelZTiffExifNikonDecodeData d = Decode(tag, 12, &st);
        EXPECT_EQ(st, 0);
        EXPECT_TRUE(d.valid);
        EXPECT_EQ(d.initialPredictor[0], 7u);
        EXPECT_EQ(d.curve.GetCount(), 0);
    }
    // A tag of 12 bytes or fewer leaves the record unchanged.
    {
        const QelZTiffExifNikonDecodeData d = Decode(Bytes(12, 1), 12, &st);
        EXPECT_EQ(st, 0);
        EXPECT_FALSE(d.valid);
    }
    // Tag 0x8c keeps its block 2112 bytes in.
    {
        Bytes tag(2112, 0);
        const Bytes block = DecodeTag(false, 0, 0, {9, 8, 7, 6}, {0, 4000});
        TiffBytes::Append(tag, Bytes(block.begin() + 2, block.end()));
        const QelZTiffExifNikonDecodeData d = Decode(tag, 12, &st, false, 0x8c);
        EXPECT_EQ(st, 0);
        EXPECT_EQ(d.initialPredictor[0], 9u);
        EXPECT_EQ(d.curve.GetCount(), 3);
    }
    // No decode tag: the search's status.
    {
        QelZTiffExifNikon r;
        NefSpec s;
        ASSERT_EQ(ReadNikon(&r, MakeNef(s)), 0);
        QelZTiffExifNikonDecodeData d;
        EXPECT_EQ(r.GetDecodeData(&d, 12), -1);
    }
}

// --- White balance -------------------------------------------------------------------------------

int16_t ToyD2X(uint32_t v1, uint32_t v2, int32_t serial, int32_t shots, uint32_t* r1, uint32_t* r2) {
    *r1 = v1 ^ uint32_t(serial & 0xFF);
    *r2 = v2 ^ uint32_t(shots & 0xFF);
    return 0;
}

TEST(NikonReader, WhiteBalanceByBody) {
    TiffBytes t(false);
    auto wbTable = [&](std::vector<std::pair<int, uint16_t>> at) {
        Bytes b(600, 0);
        for (const auto& kv : at) {
            const Bytes v = t.U16(kv.second);
            b[size_t(kv.first)] = v[0], b[size_t(kv.first) + 1] = v[1];
        }
        return TiffBytes::Undefined(0x97, b);
    };
    const Entry v100 = TiffBytes::Undefined(0x1, Undef({0, 1, 0, 0}));
    const Entry v210 = TiffBytes::Undefined(0x1, Undef({'0', '2', '1', '0'}));
    const struct {
        const char* what;
        std::string model;
        std::vector<Entry> note;
        int16_t status;
        double red, blue, green;  // NAN: unchanged
    } cases[] = {
        {"D70 note of version 100", "NIKON D70", {v100}, 1, 1, 1, 1},
        {"D1 note of version 100", "NIKON D1 ", {v100}, 0, 0.838, 1.095, 1},
        {"gain tag", "NIKON D70", {v210, t.Rational(0xc, {{2, 1}, {3, 2}})}, 0, 2, 1.5, 1},
        {"gain tag with a zero denominator", "NIKON D70", {v210, t.Rational(0xc, {{2, 0}, {3, 2}})}, 0, 0, 1.5, 1},
        {"no table", "NIKON D70", {v210}, 1, 1, 1, 1},
        {"D2H", "NIKON D2H", {v210, wbTable({{10, 300}, {12, 150}, {14, 100}, {16, 250}})}, 0, 2, 2.5, 1},
        {"D100", "NIKON D100 ", {v210, wbTable({{72, 512}, {74, 384}})}, 0, 2, 1.5, 1},
        {"D70 table", "NIKON D70", {v210, wbTable({{20, 300}, {22, 100}, {24, 50}, {26, 100}})}, 0, 3, 0.5, 1},
        {"D50", "NIKON D50", {v210, wbTable({})}, 0, 1, 1, 1},
        {"unknown body", "NIKON D7100", {v210, wbTable({})}, -1, NAN, NAN, NAN},
        {"D200", "NIKON D200", {v210, wbTable({})}, 0, NAN, NAN, NAN},
        {"D2X without a scheme", "NIKON D2X", {v210, wbTable({{534, 512}, {540, 384}})}, -2, NAN, NAN, NAN},
        {"D2X with NC4 data", "NIKON D2X", {v210, wbTable({}), TiffBytes::Undefined(0xe01, Bytes(8, 0))}, 1, 1, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        NefSpec s;
        s.model = c.model;
        s.note = c.note;
        QelZTiffExifNikon r;
        ASSERT_EQ(ReadNikon(&r, MakeNef(s)), 0);
        double red = -9, blue = -9, green = -9;
        EXPECT_EQ(r.GetWhiteBalance(&red, &blue, &green), c.status);
        EXPECT_DOUBLE_EQ(red, std::isnan(c.red) ? -9 : c.red);
        EXPECT_DOUBLE_EQ(blue, std::isnan(c.blue) ? -9 : c.blue);
        EXPECT_DOUBLE_EQ(green, std::isnan(c.green) ? -9 : c.green);
    }
    // A scheme installed through the provider is used for the D2X and D2Hs.
    const QelZTiffExifNikon::D2XWBProvider old = QelZTiffExifNikon::SetD2XWBProvider(&ToyD2X);
    for (const char* model : {"NIKON D2X", "NIKON D2Hs"}) {
        NefSpec s;
        s.model = model;
        s.note = {v210, wbTable({{534, 512 ^ 7}, {540, 384 ^ 9}}), TiffBytes::Ascii(0x1d, "7"), t.Long(0xa7, {9})};
        QelZTiffExifNikon r;
        ASSERT_EQ(ReadNikon(&r, MakeNef(s)), 0);
        double red = 0, blue = 0, green = 0;
        EXPECT_EQ(r.GetWhiteBalance(&red, &blue, &green), 0) << model;
        EXPECT_DOUBLE_EQ(red, 2.0);
        EXPECT_DOUBLE_EQ(blue, 1.5);
    }
    QelZTiffExifNikon::SetD2XWBProvider(old);
    uint32_t a = 0, b = 0;
    EXPECT_EQ(QelZTiffExifNikon().CalcD2XWB(1, 2, 3, 4, &a, &b), -2);
}

TEST(NikonReader, WBAdjustAndColourSpace) {
    TiffBytes t(false);
    const Bytes iso = Undef({60, 1, 12, 0, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0});
    const struct {
        std::string model;
        std::vector<Entry> note;
        double adjust;
        int32_t colourSpace;
    } cases[] = {
        {"NIKON D3", {}, 2.0, -1},
        {"NIKON D3000", {t.Short(0x1e, {1})}, std::pow(2.0, 0.5), 1},
        {"NIKON D3S", {t.Short(0x1e, {2})}, std::pow(2.0, 0.67), 2},
        {"NIKON D70", {TiffBytes::Ascii(0x8d, "MODE2")}, 1.0, 2},
        {"NIKON D70", {TiffBytes::Ascii(0x8d, "MODE1a")}, 1.0, -1},
        {"NIKON D300", {TiffBytes::Undefined(0x25, iso)}, 2.0 * 0.7071, -1},
        {"NIKON D70", {TiffBytes::Undefined(0x25, Undef({60, 1, 12, 0, 2, 4, 0, 0, 0, 0, 0, 0, 0, 0}))}, 0.5, -1},
        {"NIKON D70", {TiffBytes::Undefined(0x25, Undef({60, 1, 12, 0, 3, 4, 0, 0, 0, 0, 0, 0, 0, 0}))}, 1.0, -1},
    };
    for (const auto& c : cases) {
        NefSpec s;
        s.model = c.model;
        s.note = c.note;
        QelZTiffExifNikon r;
        ASSERT_EQ(ReadNikon(&r, MakeNef(s)), 0);
        EXPECT_DOUBLE_EQ(r.GetWBAdjust(), c.adjust) << c.model;
        EXPECT_EQ(r.GetColorSpace4Develop(), c.colourSpace) << c.model;
    }
}

// --- Lens names ----------------------------------------------------------------------------------

TEST(NikonReader, LensNames) {
    const struct {
        int32_t type;
        std::vector<std::pair<uint32_t, uint32_t>> lens;
        int16_t status;
        const char* name;
    } cases[] = {
        {6, {{18, 1}, {18, 1}, {35, 10}, {35, 10}}, 0, "18mm F/3.5 G"},
        {14, {{18, 1}, {18, 1}, {35, 10}, {56, 10}}, 0, "VR 18mm F/3.5-5.6 G"},
        {2, {{180, 10}, {2000, 10}, {28, 10}, {28, 10}}, 0, "18-200mm F/2.8 D"},
        {10, {{70, 1}, {300, 1}, {4, 1}, {56, 10}}, 0, "VR 70-300mm F/4.0-5.6 D"},
        {0, {{50, 1}, {50, 1}, {14, 10}, {14, 10}}, 0, "50mm F/1.4"},
        {6, {{18, 0}, {18, 1}, {35, 10}, {35, 10}}, -1, nullptr},
        {6, {{18, 1}, {18, 1}, {0, 10}, {35, 10}}, -1, nullptr},
    };
    for (const auto& c : cases) {
        QelZBuffer<QelZTiffExifRational> r(4);
        for (int i = 0; i < 4; ++i) r[i] = QelZTiffExifRational{c.lens[size_t(i)].first, c.lens[size_t(i)].second};
        QelZString name = "unchanged";
        EXPECT_EQ(QelZTiffExifNikon::GetLensName(&name, c.type, r), c.status);
        EXPECT_EQ(std::string(name), c.name ? c.name : "unchanged");
    }
    // Through the note; a note that makes no name says so.
    TiffBytes t(false);
    const struct {
        std::vector<Entry> note;
        int16_t status;
        const char* name;
    } notes[] = {
        {{t.Short(0x83, {6}), t.Rational(0x84, {{18, 1}, {55, 1}, {35, 10}, {56, 10}})}, 0, "<NIKON>18-55mm F/3.5-5.6 G"},
        {{t.Short(0x83, {6}), t.Rational(0x84, {{0, 1}, {55, 1}, {35, 10}, {56, 10}})}, -1, "unchanged"},
        {{t.Short(0x83, {6}), t.Rational(0x84, {{18, 1}, {55, 1}, {35, 10}})}, -1, "unchanged"},
        {{t.Rational(0x84, {{18, 1}, {55, 1}, {35, 10}, {56, 10}})}, -1, "unchanged"},
    };
    for (const auto& n : notes) {
        NefSpec s;
        s.note = n.note;
        QelZTiffExifNikon r;
        ASSERT_EQ(ReadNikon(&r, MakeNef(s)), 0);
        QelZString name = "unchanged";
        EXPECT_EQ(r.GetLensName(&name, 1), n.status);
        EXPECT_EQ(std::string(name), n.name);
    }
}

// --- Checks ----------------------------------------------------------------------------------------

TEST(NikonReader, QuickAndFullChecks) {
    TiffBytes t(false);
    NefSpec base;
    base.note = {TiffBytes::Ascii(0x4, "RAW    ")};
    base.subs = {{t.Short(256, {160})}, {t.Short(259, {34713}), t.Short(258, {12})}};
    base.subHasStrip = {false, true};
    const Bytes good = MakeNef(base);
    Bytes head = good;
    head.resize(std::max<size_t>(head.size(), 512), 0);
    EXPECT_EQ(QelZTiffExifNikon::PreCheckNEF(HeadOf(head)), 0);
    EXPECT_EQ(QelZTiffExifNikon::PreCheckNEF(HeadOf(head, 511)), -1);

    const struct {
        const char* what;
        std::function<void(NefSpec*)> change;
        int16_t status;
        bool truncate;
    } cases[] = {
        {"valid", [](NefSpec*) {}, 0, false},
        {"foreign make", [](NefSpec* s) { s->make = "Canon"; }, -1, false},
        {"make in lower case", [](NefSpec* s) { s->make = "nikon corporation"; }, 0, false},
        {"not raw", [](NefSpec* s) { s->note = {TiffBytes::Ascii(0x4, "FINE   ")}; }, -1, false},
        {"no quality tag", [](NefSpec* s) { s->note = {}; }, -1, false},
        {"no sub-IFDs", [](NefSpec* s) { s->withSubIFDs = false; }, -3, false},
        {"no strips", [](NefSpec* s) { s->subHasStrip = {false, false}; }, -2, false},
        {"strips past the end", [](NefSpec* s) { s->stripCountDeclared = 1000; }, -1, false},
        {"file cut inside the strip", [](NefSpec*) {}, -1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        NefSpec s = base;
        c.change(&s);
        Bytes file = MakeNef(s);
        if (c.truncate) file.resize(file.size() - 4);
        int32_t length = -1;
        const int16_t st = FullCheck<QelZTiffExifNikon>(file, &QelZTiffExifNikon::IsValidNEF, &length);
        if (c.status == 0) {
            EXPECT_EQ(st, 0);
            EXPECT_EQ(length, int32_t(file.size()));
        } else {
            EXPECT_NE(st, 0);
            if (c.status != -1) { EXPECT_EQ(st, c.status); }
            EXPECT_EQ(length, -1);
        }
    }
    // Unequal strip counts end the check with -1.
    NefSpec unequal = base;
    unequal.subs[1].push_back(t.Long(273, {8, 8}));
    unequal.subHasStrip = {false, false};
    unequal.subs[1].push_back(t.Long(279, {8}));
    int32_t length = -1;
    EXPECT_EQ(FullCheck<QelZTiffExifNikon>(MakeNef(unequal), &QelZTiffExifNikon::IsValidNEF, &length), -1);
}

// --- Writing the note back ----------------------------------------------------------------------------

TEST(NikonReader, NoteWrittenIntoTheOtherByteOrderReadsBack) {
    for (bool big : {false, true}) {
        for (bool header : {true, false}) {
            SCOPED_TRACE(std::string(big ? "MM" : "II") + (header ? " header" : " bare"));
            TiffBytes t(big);
            NefSpec s;
            s.big = big;
            s.header = header;
            s.note = {TiffBytes::Undefined(0x1, Undef({'0', '2', '1', '0'})), t.Short(0x2, {0, 400}),
                      TiffBytes::Ascii(0x1d, "3004567"), t.Rational(0x84, {{18, 1}, {55, 1}, {35, 10}, {56, 10}}),
                      t.Short(0x83, {6}), TiffBytes::Undefined(0x97, Pattern(300, 5))};
            QelZTiffExifNikon r;
            ASSERT_EQ(ReadNikon(&r, MakeNef(s)), 0);
            ASSERT_EQ(r.SetIndeanBig(big ? 0 : 1), 0);
            QelZBuffer<uint8_t> out;
            ASSERT_EQ(r.Write(&out), 0);
            Bytes written(out.GetData(), out.GetData() + out.GetCount());
            EXPECT_EQ(written[0], big ? 'I' : 'M');
            QelZTiffExifNikon back;
            ASSERT_EQ(ReadNikon(&back, written), 0);
            EXPECT_EQ(back.GetJudgedHeaderLength(), header ? 18 : 0);
            ASSERT_EQ(back.GetMakerNoteTagCount(), r.GetMakerNoteTagCount());
            for (int32_t i = 0; i < r.GetMakerNoteTagCount(); ++i) {
                QelZTiffExifTag a, b;
                ASSERT_EQ(r.GetMakerNoteTag(&a, i), 0);
                ASSERT_EQ(back.SearchMakerNoteTag(&b, a.m_nTagID), 0) << a.m_nTagID;
                EXPECT_EQ(a.m_FieldType, b.m_FieldType);
                EXPECT_EQ(a.m_nCount, b.m_nCount);
                EXPECT_EQ(exif_test::ToBytes(a), exif_test::ToBytes(b)) << a.m_nTagID;
            }
            QelZString lens;
            ASSERT_EQ(back.GetLensName(&lens, 0), 0);
            EXPECT_EQ(std::string(lens), "18-55mm F/3.5-5.6 G");
        }
    }
    // A note built from nothing is written without a header.
    QelZTiffExifNikon fresh;
    fresh.InsertIFD(QelZTiffExifIFD(), -1);
    fresh.InsertExifIFD(QelZTiffExifIFD(), -1);
    fresh.InsertOrReplaceMake("NIKON CORPORATION", 0);
    QelZTiffExifTag tag;
    tag.SetSHORT(0x83, 6);
    ASSERT_EQ(fresh.InsertOrReplaceMakerNoteTag(tag, 0), 0);
    QelZBuffer<uint8_t> bytes;
    ASSERT_EQ(fresh.MakeMakerNote(&bytes, 0), 0);
    ASSERT_GE(bytes.GetCount(), 2);
    EXPECT_EQ(bytes[0] << 8 | bytes[1], 1);  // the entry count first, in a fresh note's big-endian order
}

}  // namespace
