// The Fuji RAF reader on synthetic files: the quick and full checks, the header in its two forms,
// the camera table and its compatible-code rewrite, the parameter blocks, the raw directories and
// their getters (lens curves included), the note's hooks and write-back, copies and dumps.
#include "qelz/makernote/QelZTiffExifFuji.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "qelz/curve/QelZCnvPolyLine.h"
#include "qelz/geometry/QelZMapAnalize.h"
#include "qelz/io/QelZStorageMemoryWrite.h"
#include "qelz/makernote/FujiOlympusFiles.h"
#include "qelz/makernote/ReaderTestSupport.h"
#include "qelz/runtime/QelZString.h"
#include "qelz/runtime/QelZVector.h"

namespace {

using namespace mnote_test;
using exif_test::MemoryStream;
using TD = QelZTiffExifTypeDefine;

int16_t ReadInto(QelZTiffExifFuji* r, Bytes& file) {
    MemoryStream s(file);
    return r->Read(&s);
}

// The raw directory of the later cameras, with every tag the getters read.
std::vector<Entry> FullRawTags(const TiffBytes& t) {
    return {t.Long(0xF001, {4032}),
            t.Long(0xF002, {3024}),
            t.Long(0xF003, {12}),
            t.Long(0xF004, {16}),
            t.Long(0xF005, {252}),
            t.Long(0xF006, {1}),
            t.Long(0xF007, {2048}),
            t.Long(0xF008, {18289152}),
            t.Long(0xF009, {2}),
            t.Long(0xF00A, {256, 257, 258, 259, 260}),
            t.SRational(0xF00B, {{5, 3}, {0, 1}, {50, 100}, {100, 100}, {0, 1}, {-150, 1}, {-300, 1}}),
            t.Long(0xF00C, {512, 1024, 768, 0x11, 400, 600, 1000, 0x15}),
            t.Long(0xF00D, {256, 512, 384}),
            t.Long(0xF00E, {256, 300}),
            t.SRational(0xF00F, {{0, 2}, {0, 1}, {1, 1}, {1, 1000}, {2, 1000}, {-1, 1000}, {-3, 1000}}),
            t.SRational(0xF010, {{7, 4}, {0, 1}, {1, 3}, {2, 3}, {1, 1}, {100, 1}, {90, 1}, {75, 1}, {60, 1}})};
}

TEST(QelZTiffExifFuji, PreCheckAndMarker) {
    const Bytes file = MakeRaf();
    EXPECT_EQ(QelZTiffExifFuji::PreCheckRAF(HeadOf(file, 16)), 0);
    EXPECT_EQ(QelZTiffExifFuji::PreCheckRAF(HeadOf(file, 15)), -1);
    // Any byte but the blank at 15 fails the quick check, but not the marker test of Read.
    Bytes other = file;
    other[15] = 'X';
    EXPECT_EQ(QelZTiffExifFuji::PreCheckRAF(HeadOf(other, 16)), -1);
    QelZTiffExifFuji r;
    EXPECT_EQ(ReadInto(&r, other), 0);
    Bytes wrong = file;
    wrong[14] = 'X';
    QelZTiffExifFuji w;
    EXPECT_EQ(ReadInto(&w, wrong), -1);
    EXPECT_FALSE(w.IsHeaderRead());
    EXPECT_EQ(w.GetRawImageOffset(), -1);
}

TEST(QelZTiffExifFuji, ExtendedHeaderAndPlaybackRecords) {
    RafLayout l;
    Bytes file = MakeRaf(RafSpec(), &l);
    QelZTiffExifFuji r;
    ASSERT_EQ(ReadInto(&r, file), 0);
    EXPECT_EQ(r.GetObjectType(), 70);
    EXPECT_TRUE(r.IsExtendedHeader());
    EXPECT_EQ(r.GetCameraID(), 3);
    EXPECT_EQ(r.GetCompatibleCodeID(), int32_t(0xFF392201u));
    EXPECT_EQ(r.GetScreennailJpegOffset(), int32_t(l.jpeg));
    EXPECT_EQ(r.GetRawImageOffset(), int32_t(l.raw));
    EXPECT_EQ(r.GetRawImageLength(), int32_t(l.rawLength));
    EXPECT_EQ(r.GetCompressType(), 7);
    EXPECT_EQ(r.GetExtRawImageOffset(), int32_t(l.raw2));
    EXPECT_EQ(r.GetExtRawImageLength(), int32_t(l.raw2Length));
    const _QELZTIFFEXIFFUJI_PLAYBACK_PARAM* p = r.GetPlaybackParam();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->rawHeight, 1444);
    EXPECT_EQ(p->rawWidth, 4352);
    EXPECT_EQ(p->areaTop, 10);
    EXPECT_EQ(p->areaLeft, 48);
    EXPECT_EQ(p->areaHeight, 1424);
    EXPECT_EQ(p->areaWidth, 4256);
    EXPECT_EQ(std::memcmp(p->layoutCode, "\x01\x02\x01\x00", 4), 0);
    EXPECT_EQ(p->wb2000[1], 601);
    EXPECT_EQ(p->wb2FF0[3], 516);
    EXPECT_EQ(p->wb2400[3], 832);
    EXPECT_EQ(p->wb2100[0], 0);  // absent record
    EXPECT_DOUBLE_EQ(p->exposureGain, 2.0);
    const _QELZTIFFEXIFFUJI_PLAYBACK_PARAM* e = r.GetExtPlaybackParam();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->wb2000[1], 685);
    EXPECT_EQ(e->areaWidth, 0);
    // The JPEG's Exif data and the note.
    QelZString make;
    ASSERT_EQ(r.GetMake(&make, 0), 0);
    EXPECT_STREQ(static_cast<const char*>(make), "FUJIFILM");
    EXPECT_EQ(r.GetMakerNoteTagCount(), 5);
    EXPECT_EQ(r.GetMakerNoteHeaderBytes(), 12);
    EXPECT_EQ(r.GetDynamicRangeSettingValue(), 200);
    EXPECT_EQ(r.GetColorSpace4Develop(), 1);
    EXPECT_FALSE(r.IsRawIFDRead());
}

TEST(QelZTiffExifFuji, BasicHeader) {
    RafSpec spec;
    spec.version = "0200";
    Bytes file = MakeRaf(spec);
    QelZTiffExifFuji r;
    ASSERT_EQ(ReadInto(&r, file), 0);
    EXPECT_FALSE(r.IsExtendedHeader());
    // Bytes 108-147 are not read: the compress type reads 0, the second raw -1.
    EXPECT_EQ(r.GetCompressType(), 0);
    EXPECT_EQ(r.GetExtRawImageOffset(), -1);
    EXPECT_EQ(r.GetExtRawImageLength(), -1);
    EXPECT_EQ(r.GetExtPlaybackParam(), nullptr);
    EXPECT_NE(r.GetPlaybackParam(), nullptr);
}

TEST(QelZTiffExifFuji, CameraTable) {
    struct Case {
        std::string name;
        int32_t id;
        uint32_t code;
    };
    const Case cases[] = {
        {"FinePix S3Pro  ", 0, 0xFF392201},     {"FinePix S3Pro  whatever", 0, 0xFF392201},
        {"FinePix S5Pro  ", 3, 0xFF392201},     {"FinePixS2Pro", 1, 0xFF392201},
        {"FinePix F700", 2, 0xFF392201},        {"FinePix S20Pro ", 8, 0xFF392201},
        {"FinePix S5000  ", 8, 0xFF392201},     {"FinePix S100FS ", 12, 0xFF392201},
        {"FinePix HS10 HS11", 13, 0xFF392201},  {"FinePix F550EXR", 15, 0xFF000101},
        {"FinePix X100", 16, 0xFF000201},       {"FinePix HS20EXR", 17, 0xFF000301},
        {"FinePix S3Pr0", -1, 0xFF392201},      {"X-T1", -1, 0xFF392201},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RafSpec spec;
        spec.name = c.name;
        spec.rawBlock = c.id == 13 || c.id >= 15;
        spec.rawTags = FullRawTags;
        spec.secondRawBlock = spec.rawBlock;
        spec.secondTags = FullRawTags;
        Bytes file = MakeRaf(spec);
        QelZTiffExifFuji r;
        ASSERT_EQ(ReadInto(&r, file), 0);
        EXPECT_EQ(r.GetCameraID(), c.id);
        EXPECT_EQ(uint32_t(r.GetCompatibleCodeID()), c.code);
        // Characters 0, 1, 6 and 7 stay as read.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.GetHeaderBytes()) + 20, 2), "FF");
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.GetHeaderBytes()) + 26, 2), "01");
        EXPECT_EQ(r.IsRawIFDRead(), spec.rawBlock);
    }
    RafSpec bad;
    bad.code = "FF39G201";
    Bytes file = MakeRaf(bad);
    QelZTiffExifFuji r;
    ASSERT_EQ(ReadInto(&r, file), 0);
    EXPECT_EQ(r.GetCompatibleCodeID(), -1);
}

TEST(QelZTiffExifFuji, ParameterBlocks) {
    struct Case {
        const char* name;
        Bytes block;
        int16_t status;
    };
    const Bytes wb = BE16s({1, 2, 3, 4});
    Bytes exact = ParamBlock({{0x0100, BE16s({5, 6})}, {0x2000, wb}});
    Bytes oneMore = ParamBlock({{0x0100, BE16s({5, 6})}, {0x2000, wb, 9}});
    const Case cases[] = {
        {"count 0", ParamBlock({}), 0},
        {"count 0 with records after it", ParamBlock({{0x0100, BE16s({5, 6})}}, 0), 0},
        {"shorter than its count", Bytes{0, 0}, -1},
        {"empty", Bytes{}, -1},
        {"count 1 in eight bytes", Bytes{0, 0, 0, 1, 0x01, 0x00, 0, 0}, -1},
        {"data ending at the block's end", exact, 0},
        {"data one byte past the end", oneMore, -1},
        {"bytes after the last counted record", ParamBlock({{0x0100, BE16s({5, 6})}, {0x2000, wb}}, 1), 0},
        {"more records counted than there are", ParamBlock({{0x0100, BE16s({5, 6})}}, 0x7FFFFFFF), -1},
        {"record shorter than its tag's values", ParamBlock({{0x2000, BE16s({1, 2})}, {0x0100, BE16s({5, 6})}}), -1},
        {"exposure with a zero divisor", ParamBlock({{0x9650, BE16s({3, 0})}}), 0},
        {"unknown tag of any size", ParamBlock({{0x0121, Bytes(3, 1)}, {0x0100, BE16s({5, 6})}}), 0},
        {"header at the block's end", Bytes{0, 0, 0, 2, 0x01, 0x21, 0, 1, 9, 0x01, 0x21, 0, 0}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        _QELZTIFFEXIFFUJI_PLAYBACK_PARAM p;
        std::memset(&p, 0x55, sizeof p);
        EXPECT_EQ(QelZTiffExifFuji::ReadPlayBackParam(&p, c.block.data(), int32_t(c.block.size())), c.status);
        if (std::string(c.name) == "count 0") {
            const _QELZTIFFEXIFFUJI_PLAYBACK_PARAM zero{};
            EXPECT_EQ(std::memcmp(&p, &zero, sizeof p), 0);
        }
    }
    _QELZTIFFEXIFFUJI_PLAYBACK_PARAM p;
    ASSERT_EQ(QelZTiffExifFuji::ReadPlayBackParam(&p, exact.data(), int32_t(exact.size())), 0);
    EXPECT_EQ(p.rawHeight, 5);
    EXPECT_EQ(p.rawWidth, 6);
    EXPECT_EQ(p.wb2000[3], 4);
    EXPECT_EQ(QelZTiffExifFuji::ReadPlayBackParam(nullptr, exact.data(), int32_t(exact.size())), -1);
    const Bytes zeroDivisor = ParamBlock({{0x9650, BE16s({3, 0})}});
    ASSERT_EQ(QelZTiffExifFuji::ReadPlayBackParam(&p, zeroDivisor.data(), int32_t(zeroDivisor.size())), 0);
    EXPECT_EQ(p.exposureGain, 0.0);
}

TEST(QelZTiffExifFuji, BlockFailuresInRead) {
    // A malformed first block fails the read, unless a second block parses after it; a block
    // said to run past the stream fails before it is read.
    struct Case {
        const char* name;
        int64_t count;
        bool ext;
        uint32_t paramLength;  // 0: as built
        int16_t status;
    };
    const Case cases[] = {
        {"malformed block", 0x7FFF, false, 0, -1},
        {"malformed block, good second block", 0x7FFF, true, 0, 0},
        {"block length past the stream", -1, false, 0x7FFFFFF0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RafSpec spec;
        spec.paramCount = c.count;
        spec.extParams = c.ext;
        Bytes file = MakeRaf(spec);
        if (c.paramLength) SetBE32(&file, 96, c.paramLength);
        QelZTiffExifFuji r;
        EXPECT_EQ(ReadInto(&r, file), c.status);
        if (c.status != 0) {
            // A failed read answers "not read".
            EXPECT_EQ(r.GetRawImageOffset(), -1);
            EXPECT_EQ(r.GetScreennailJpegOffset(), -1);
            EXPECT_EQ(r.GetCompatibleCodeID(), -1);
        }
    }
}

TEST(QelZTiffExifFuji, RawDirectories) {
    RafSpec spec;
    spec.name = "FinePix HS20EXR";
    spec.rawBlock = true;
    spec.rawTags = FullRawTags;
    spec.secondRawBlock = true;
    spec.secondBig = true;
    spec.secondTags = [](const TiffBytes& t) {
        return std::vector<Entry>{t.Long(0xF007, {4096}), t.Long(0xF008, {1000}), t.Long(0xF00A, {1, 2, 3, 4})};
    };
    RafLayout l;
    Bytes file = MakeRaf(spec, &l);
    QelZTiffExifFuji r;
    ASSERT_EQ(ReadInto(&r, file), 0);
    ASSERT_TRUE(r.IsRawIFDRead());
    EXPECT_EQ(r.GetHS10HS11PixelsPerLine(), 4032);
    EXPECT_EQ(r.GetHS10HS11LinesPerFrame(), 3024);
    EXPECT_EQ(r.GetHS10HS11BitsPerPixel(), 12);
    EXPECT_EQ(r.GetHS10HS11BytesPerPack(), 16);
    EXPECT_EQ(r.GetHS10HS11PacksPerLine(), 252);
    EXPECT_EQ(r.GetHS10HS11PackByteOrder(), 1);
    EXPECT_EQ(r.GetHS10HS11RawDataOffset(), int32_t(l.raw + 2048));
    EXPECT_EQ(r.GetHS10HS11RawDataBytes(), 18289152);
    EXPECT_EQ(r.GetHS10HS11ExtRawDataOffset(), int32_t(l.raw2 + 4096));
    EXPECT_EQ(r.GetHS10HS11ExtRawDataBytes(), 1000);
    EXPECT_EQ(r.GetHS10HS11Long(0xF0AA), 0);  // missing
    EXPECT_EQ(r.GetHS10HS11Long(0xF00B), 0);  // not LONG
    TD::_TOPLEFTCOLOR colour = TD::TOPLEFTCOLOR_UNKNOWN;
    EXPECT_EQ(r.GetHS10HS11ColorID(&colour), 0);
    EXPECT_EQ(colour, TD::TOPLEFTCOLOR_G_B);
    EXPECT_EQ(r.GetHS10HS11ColorID(nullptr), -1);
    QelZBuffer<uint32_t> black;
    ASSERT_EQ(r.GetHS10HS11OpticalBlack(&black), 0);
    ASSERT_EQ(black.GetCount(), 5);
    EXPECT_EQ(black[4], 260u);
    ASSERT_EQ(r.GetHS10HS11ExtOpticalBlack(&black), 0);
    ASSERT_EQ(black.GetCount(), 4);
    EXPECT_EQ(black[3], 4u);

    double a1 = -1, a2 = -1, b1 = -1, b2 = -1;
    ASSERT_EQ(r.GetHS10HS11IndividualColorGain(&a1, &a2, &b1, &b2), 0);
    EXPECT_DOUBLE_EQ(a1, 2.0);
    EXPECT_DOUBLE_EQ(a2, 1.5);
    EXPECT_DOUBLE_EQ(b1, 1.5);
    EXPECT_DOUBLE_EQ(b2, 2.5);
    double g1 = -1, g2 = -1;
    ASSERT_EQ(r.GetHS10HS11AutoColorGain(&g1, &g2), 0);
    EXPECT_DOUBLE_EQ(g1, 2.0);
    EXPECT_DOUBLE_EQ(g2, 1.5);
    g1 = g2 = -7;
    EXPECT_EQ(r.GetHS10HS11CustomColorGain(&g1, &g2), 0);  // exactly two values
    EXPECT_EQ(g1, -7);
    EXPECT_EQ(g2, -7);

    // Lens curves: value 0 holds a number and the point count.
    QelZBuffer<_QELZVECTOR2> points;
    int32_t first = 0;
    ASSERT_EQ(r.GetHS10HS11LensDistortionRatio(&points, &first), 0);
    EXPECT_EQ(first, 5);
    ASSERT_EQ(points.GetCount(), 3);
    EXPECT_DOUBLE_EQ(points[1].x, 0.5);
    EXPECT_DOUBLE_EQ(points[2].y, -3.0);
    QelZCnvPolyLine illumination;
    ASSERT_EQ(r.GetHS10HS11LensRelativeIllumination(&illumination), 0);
    ASSERT_EQ(illumination.GetPointNum(), 4);
    EXPECT_DOUBLE_EQ(illumination.GetPoints()[1].x, 1.0 / 3);
    EXPECT_DOUBLE_EQ(illumination.GetPoints()[3].y, 0.6);
    QelZCnvPolyLine ca1, ca2;
    ASSERT_EQ(r.GetHS10HS11ChromaticAberrationRatio(&ca1, &ca2), 0);
    ASSERT_EQ(ca1.GetPointNum(), 2);
    EXPECT_DOUBLE_EQ(ca1.GetPoints()[1].y, 0.002);
    EXPECT_DOUBLE_EQ(ca2.GetPoints()[1].y, -0.003);
    EXPECT_EQ(r.GetHS10HS11ChromaticAberrationRatio(&ca1, nullptr), -1);

    // A Dup keeps the directories and its own copies of the records.
    std::unique_ptr<QelZTiffExifFuji> copy(static_cast<QelZTiffExifFuji*>(r.Dup()));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetHS10HS11PixelsPerLine(), 4032);
    ASSERT_NE(copy->GetPlaybackParam(), nullptr);
    EXPECT_NE(copy->GetPlaybackParam(), r.GetPlaybackParam());
    EXPECT_EQ(std::memcmp(copy->GetPlaybackParam(), r.GetPlaybackParam(), sizeof(_QELZTIFFEXIFFUJI_PLAYBACK_PARAM)), 0);
    QelZTiffExifFuji assigned;
    assigned = r;
    EXPECT_EQ(assigned.GetHS10HS11ExtRawDataBytes(), 1000);
    EXPECT_EQ(assigned.GetCameraID(), 17);
}

// The raw-directory getters on one directory built from the given tags.
QelZTiffExifFuji RawReader(const RawTags& tags) {
    RafSpec spec;
    spec.name = "FinePix HS10 HS11";
    spec.rawBlock = true;
    spec.rawTags = tags;
    Bytes file = MakeRaf(spec);
    QelZTiffExifFuji r;
    MemoryStream s(file);
    EXPECT_EQ(r.Read(&s), 0);
    return r;
}

TEST(QelZTiffExifFuji, RawDirectoryEdges) {
    // Without 0xF007 and 0xF009: the raw image's offset itself and colour 0.
    QelZTiffExifFuji bare = RawReader([](const TiffBytes& t) { return std::vector<Entry>{t.Long(0xF001, {8})}; });
    EXPECT_EQ(bare.GetHS10HS11RawDataOffset(), bare.GetRawImageOffset());
    TD::_TOPLEFTCOLOR colour = TD::TOPLEFTCOLOR_B;
    EXPECT_EQ(bare.GetHS10HS11ColorID(&colour), 0);
    EXPECT_EQ(colour, TD::TOPLEFTCOLOR_R);
    QelZBuffer<uint32_t> black;
    EXPECT_EQ(bare.GetHS10HS11OpticalBlack(&black), -1);

    QelZTiffExifFuji odd = RawReader([](const TiffBytes& t) {
        return std::vector<Entry>{t.Long(0xF007, {0xFFFFFFFF}), t.Long(0xF009, {4}), t.Long(0xF00A, {1, 2, 3}),
                                  t.Long(0xF00C, {512, 1024, 768, 0x11, 512, 256, 512, 0x11}), t.Long(0xF00D, {256})};
    });
    EXPECT_EQ(odd.GetHS10HS11RawDataOffset(), -1);
    colour = TD::TOPLEFTCOLOR_B;
    EXPECT_EQ(odd.GetHS10HS11ColorID(&colour), -1);
    EXPECT_EQ(colour, TD::TOPLEFTCOLOR_B);
    EXPECT_EQ(odd.GetHS10HS11OpticalBlack(&black), -1);
    double a1 = 0, a2 = 0, b1 = 9, b2 = 9;
    ASSERT_EQ(odd.GetHS10HS11IndividualColorGain(&a1, &a2, &b1, &b2), 0);
    EXPECT_DOUBLE_EQ(a1, 0.5);  // the second record of kind 0x11 wins
    EXPECT_DOUBLE_EQ(a2, 1.0);
    EXPECT_EQ(b1, 9);
    double g1 = 0, g2 = 0;
    EXPECT_EQ(odd.GetHS10HS11AutoColorGain(&g1, &g2), -1);

    // Zero levels give no gains rather than infinities.
    QelZTiffExifFuji zero = RawReader([](const TiffBytes& t) {
        return std::vector<Entry>{t.Long(0xF00C, {0, 1024, 768, 0x11, 512, 256, 512, 0x15}), t.Long(0xF00D, {0, 5, 6})};
    });
    a1 = a2 = b1 = b2 = 9;
    ASSERT_EQ(zero.GetHS10HS11IndividualColorGain(&a1, &a2, &b1, &b2), 0);
    EXPECT_EQ(a1, 9);
    EXPECT_DOUBLE_EQ(b1, 0.5);
    g1 = g2 = 9;
    EXPECT_EQ(zero.GetHS10HS11AutoColorGain(&g1, &g2), -1);
    EXPECT_EQ(g1, 9);

    // The SRATIONAL lens curves: the point count in value 0's denominator.
    struct Curve {
        const char* name;
        std::vector<std::pair<int32_t, int32_t>> values;
        int16_t distortion, illumination;
        int32_t first;  // what the distortion getter leaves in first (starting at -99)
    };
    const Curve curves[] = {
        {"7/4 with 9 values: four points", {{7, 4}, {0, 1}, {1, 1}, {2, 1}, {3, 1}, {100, 1}, {90, 1}, {80, 1}, {70, 1}}, 0, 0, 7},
        {"5/3 with 6 values", {{5, 3}, {0, 1}, {1, 1}, {2, 1}, {9, 1}, {9, 1}}, -1, -1, 5},
        {"no points (denominator 0)", {{5, 0}, {0, 1}}, -1, -1, 5},
        {"negative count", {{5, -2}, {0, 1}, {1, 1}, {2, 1}, {3, 1}}, -1, -1, 5},
        {"count beyond 32-bit arithmetic", {{5, 0x7FFFFFFF}, {0, 1}}, -1, -1, 5},
        {"a point with a zero denominator", {{5, 2}, {0, 1}, {1, 1}, {50, 0}, {60, 1}}, -1, -1, 5},
        {"one point: no curve", {{5, 1}, {0, 1}, {50, 1}}, 0, -1, 5},
    };
    for (const Curve& c : curves) {
        SCOPED_TRACE(c.name);
        QelZTiffExifFuji r = RawReader([&](const TiffBytes& t) {
            return std::vector<Entry>{t.SRational(0xF00B, c.values), t.SRational(0xF010, c.values)};
        });
        QelZBuffer<_QELZVECTOR2> points;
        int32_t first = -99;
        EXPECT_EQ(r.GetHS10HS11LensDistortionRatio(&points, &first), c.distortion);
        EXPECT_EQ(first, c.first);
        QelZCnvPolyLine curve;
        EXPECT_EQ(r.GetHS10HS11LensRelativeIllumination(&curve), c.illumination);
        if (c.illumination == 0) {
            ASSERT_EQ(curve.GetPointNum(), 4);
            EXPECT_DOUBLE_EQ(curve.GetPoints()[0].y, 1.0);
            EXPECT_DOUBLE_EQ(curve.GetPoints()[3].y, 0.7);
        }
        for (int32_t i = 0; i < points.GetCount(); ++i) {
            EXPECT_TRUE(std::isfinite(points[i].x) && std::isfinite(points[i].y));
        }
    }
    // A reader without a raw directory answers 0 and -1.
    RafSpec plain;
    Bytes file = MakeRaf(plain);
    QelZTiffExifFuji r;
    ASSERT_EQ(ReadInto(&r, file), 0);
    EXPECT_EQ(r.GetHS10HS11PixelsPerLine(), 0);
    QelZCnvPolyLine curve;
    EXPECT_EQ(r.GetHS10HS11LensRelativeIllumination(&curve), -1);
}

TEST(QelZTiffExifFuji, RawDirectoryFailures) {
    struct Case {
        const char* name;
        bool withF000;
        const char* rawHeader;  // overwrites bytes 0-1 of the raw block
        int16_t status;
    };
    const Case cases[] = {
        {"no tag 0xF000", false, nullptr, -1},
        {"no byte-order mark", true, "XX", -1},
        {"big-endian block", true, nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RafSpec spec;
        spec.name = "FinePix HS10 HS11";
        spec.rawBlock = true;
        spec.rawBig = c.rawHeader == nullptr && c.withF000;
        spec.withF000 = c.withF000;
        spec.rawTags = FullRawTags;
        RafLayout l;
        Bytes file = MakeRaf(spec, &l);
        if (c.rawHeader) std::memcpy(file.data() + l.raw, c.rawHeader, 2);
        QelZTiffExifFuji r;
        EXPECT_EQ(ReadInto(&r, file), c.status);
        EXPECT_EQ(r.IsRawIFDRead(), c.status == 0);
        if (c.status == 0) {
            EXPECT_EQ(r.GetHS10HS11PixelsPerLine(), 4032);
        }
    }
}

TEST(QelZTiffExifFuji, DynamicRange) {
    struct Case {
        const char* name;
        std::string camera;
        std::vector<uint16_t> setting;
        int32_t expected;
    };
    const Case cases[] = {
        {"0x0000", "FinePix S3Pro  ", {0x0000}, 0}, {"0x0200", "FinePix S5Pro  ", {0x0200}, 1},
        {"0x0201", "FinePix S5Pro  ", {0x0201}, 2}, {"0x8100 masked", "FinePix S5Pro  ", {0x8100}, 3},
        {"0x0001", "FinePix S100FS ", {0x0001}, 4}, {"0x0301", "FinePix S5Pro  ", {0x0301}, -1},
        {"two values", "FinePix S5Pro  ", {0x0200, 0}, -1}, {"missing", "FinePix S5Pro  ", {}, -1},
        {"camera 13", "FinePix HS10 HS11", {0x0200}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RafSpec spec;
        spec.name = c.camera;
        spec.dynamicRange = c.setting;
        spec.rawBlock = c.camera == "FinePix HS10 HS11";
        spec.rawTags = FullRawTags;
        Bytes file = MakeRaf(spec);
        QelZTiffExifFuji r;
        ASSERT_EQ(ReadInto(&r, file), 0);
        EXPECT_EQ(r.GetDynamicRangeSetting(), c.expected);
        EXPECT_EQ(r.GetDynamicRangeSettingValue(), 200);
    }
    RafSpec none;
    none.dynamicRangeValue = {200, 400};
    Bytes file = MakeRaf(none);
    QelZTiffExifFuji r;
    ASSERT_EQ(ReadInto(&r, file), 0);
    EXPECT_EQ(r.GetDynamicRangeSettingValue(), -1);
}

TEST(QelZTiffExifFuji, FullCheck) {
    struct Case {
        const char* name;
        RafSpec spec;
        int cut;  // bytes removed from the end
        int16_t status;
    };
    RafSpec inside;
    inside.secondRawAt = 0;  // patched below: inside the first raw image
    RafSpec lowerMake;
    lowerMake.make = "FujiFilm Corp";
    RafSpec otherMake;
    otherMake.make = "FUJI";
    RafSpec basic;
    basic.version = "0200";
    basic.secondRaw = false;
    const Case cases[] = {
        {"standard", RafSpec(), 0, 0},
        {"second raw starting inside the first", inside, 0, 0},
        {"make in another case", lowerMake, 0, 0},
        {"another make", otherMake, 0, -1},
        {"basic header", basic, 0, 0},
        {"last byte missing", RafSpec(), 1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RafLayout l;
        Bytes file = MakeRaf(c.spec, &l);
        int64_t expected = int64_t(l.raw2) + l.raw2Length;
        if (std::string(c.name) == "second raw starting inside the first") {
            SetBE32(&file, 128, l.raw + 4);
            expected = int64_t(l.raw) + l.rawLength + l.raw2Length;
        }
        if (!c.spec.secondRaw) expected = int64_t(l.raw) + l.rawLength;
        file.resize(file.size() - size_t(c.cut));
        int32_t length = -1;
        const int16_t st = FullCheck<QelZTiffExifFuji>(file, &QelZTiffExifFuji::IsValidRAF, &length);
        EXPECT_EQ(st == 0, c.status == 0) << st;
        if (c.status == 0) {
            EXPECT_EQ(length, expected);
        }
    }
}

TEST(QelZTiffExifFuji, NoteHooks) {
    QelZTiffExifFuji r;
    const uint8_t note[] = {'F', 'U', 'J', 'I', 'F', 'I', 'L', 'M', 12, 0, 0, 0, 0, 0};
    EXPECT_EQ(r.JudgeMakerNoteHeader(note, 11), -1);
    EXPECT_EQ(r.JudgeMakerNoteHeader(note, 14), 12);
    const uint8_t other[] = {'F', 'U', 'J', 'I', 'F', 'I', 'L', 'X', 12, 0, 0, 0};
    EXPECT_EQ(r.JudgeMakerNoteHeader(other, 12), -1);
    const uint8_t big[] = {'F', 'U', 'J', 'I', 'F', 'I', 'L', 'M', 0, 1, 0, 0};
    EXPECT_EQ(r.JudgeMakerNoteHeader(big, 12), 256);
    EXPECT_EQ(r.GetMakerNoteHeaderBytes(), 256);
    EXPECT_EQ(r.GetMakerNoteDefineOrigin(12, 300), 312);
    EXPECT_EQ(r.IsMakerNoteIndeanBig(), 0);

    // A note judged with a short (here: 8-byte) header is written with the full 12-byte header,
    // and the header writer stays inside the buffer.
    QelZTiffExifFuji w;
    const uint8_t shortHeader[] = {'F', 'U', 'J', 'I', 'F', 'I', 'L', 'M', 8, 0, 0, 0};
    EXPECT_EQ(w.JudgeMakerNoteHeader(shortHeader, 12), 8);
    EXPECT_EQ(w.GetMakerNoteHeaderBytes(), 12);
    QelZTiffExifFuji fresh;
    EXPECT_EQ(fresh.GetMakerNoteHeaderBytes(), 12);
    QelZTiffExifTag tag;
    ASSERT_EQ(tag.SetSHORT(0x1001, 3), 0);
    ASSERT_EQ(w.InsertOrReplaceMakerNoteTag(tag, 0), 0);
    QelZBuffer<uint8_t> out;
    ASSERT_EQ(w.MakeMakerNote(&out, 0), 0);
    ASSERT_GE(out.GetCount(), 12 + 2 + 12 + 4);
    EXPECT_EQ(std::memcmp(out.GetData(), "FUJIFILM\x0c\0\0\0", 12), 0);
    EXPECT_EQ(out[12], 1);  // one entry, little-endian
    EXPECT_EQ(out[13], 0);

    QelZString text;
    QelZMapAnalize map;
    Bytes file = MakeRaf();
    QelZTiffExifFuji d;
    ASSERT_EQ(ReadInto(&d, file), 0);
    std::string dump;
    ASSERT_EQ(d.Dump([](const char* t, void* c) { *static_cast<std::string*>(c) += t; }, &dump), 0);
    EXPECT_NE(dump.find("MakerNote IFD [Fuji] (Tag Count = 5)"), std::string::npos);
    ASSERT_EQ(d.MakeDumpMapping(&map), 0);
    std::string labels;
    for (int32_t i = 0; i < map.GetNum(); ++i) labels += static_cast<const char*>(map.Get(i)->GetLabel());
    EXPECT_NE(labels.find("RAFHEADER Version : 0201\n"), std::string::npos);
    EXPECT_NE(labels.find("RAFHEADER CameraName : FinePix S5Pro  "), std::string::npos);
    EXPECT_NE(labels.find("RAFHEADER RawR_Length : 0x"), std::string::npos);
    RafSpec basic;
    basic.version = "0200";
    Bytes b = MakeRaf(basic);
    QelZTiffExifFuji e;
    ASSERT_EQ(ReadInto(&e, b), 0);
    QelZMapAnalize map2;
    ASSERT_EQ(e.MakeDumpMapping(&map2), 0);
    labels.clear();
    for (int32_t i = 0; i < map2.GetNum(); ++i) labels += static_cast<const char*>(map2.Get(i)->GetLabel());
    EXPECT_NE(labels.find("RAFHEADER RawLength : 0x"), std::string::npos);
    EXPECT_EQ(labels.find("RAFHEADER CompressType"), std::string::npos);
}

// The note written through the two-pass Write into a TIFF of either byte order stays
// little-endian with its 12-byte header, and reads back with the same tags.
TEST(QelZTiffExifFuji, NoteWrittenInEitherByteOrder) {
    for (bool big : {false, true}) {
        SCOPED_TRACE(big ? "big-endian file" : "little-endian file");
        RafSpec spec;
        Bytes tiff = FujiTiff(spec, big);
        QelZTiffExif plain;
        plain.EnableReadMakerNote(0);
        MemoryStream s(tiff);
        ASSERT_EQ(plain.Read(&s), 0);
        QelZBuffer<uint8_t> note;
        int32_t at = 0;
        QelZTiffExifFuji r(plain);
        ASSERT_EQ(AttachToPlainNote(&r, plain, &s, &note, &at), 0);
        ASSERT_EQ(r.GetMakerNoteTagCount(), 5);
        QelZStorageMemoryWrite written;
        ASSERT_EQ(r.Write(&written), 0);
        Bytes bytes(size_t(written.GetLength()), 0);
        int32_t count = int32_t(bytes.size());
        written.SetMarker(0, QelZStorage::FROM_BEGIN);
        ASSERT_EQ(written.Read(bytes.data(), count), 0);
        QelZTiffExif again;
        again.EnableReadMakerNote(0);
        MemoryStream back(bytes);
        ASSERT_EQ(again.Read(&back), 0);
        ASSERT_EQ(again.GetExifMakerNote(&note, &at), 0);
        ASSERT_GE(note.GetCount(), 14);
        EXPECT_EQ(std::memcmp(note.GetData(), "FUJIFILM\x0c\0\0\0", 12), 0);
        EXPECT_EQ(note[12], 5);  // the entry count, little-endian
        QelZTiffExifFuji re(again);
        ASSERT_EQ(AttachToPlainNote(&re, again, &back, &note, &at), 0);
        ASSERT_EQ(re.GetMakerNoteTagCount(), 5);
        for (int32_t i = 0; i < 5; ++i) {
            QelZTiffExifTag a, b;
            r.GetMakerNoteTag(&a, i);
            ASSERT_EQ(re.SearchMakerNoteTag(&b, a.m_nTagID), 0);
            EXPECT_EQ(exif_test::ToBytes(a), exif_test::ToBytes(b)) << a.m_nTagID;
        }
        EXPECT_EQ(re.GetDynamicRangeSettingValue(), 200);
    }
}

TEST(QelZTiffExifFuji, ColourSpace) {
    for (auto c : {std::pair<uint16_t, int32_t>{1, 1}, {0xFFFF, 2}, {2, -1}}) {
        RafSpec spec;
        spec.colorSpace = c.first;
        Bytes file = MakeRaf(spec);
        QelZTiffExifFuji r;
        ASSERT_EQ(ReadInto(&r, file), 0);
        EXPECT_EQ(r.GetColorSpace4Develop(), c.second) << c.first;
    }
}

}  // namespace
