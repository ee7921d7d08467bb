// The Olympus reader on synthetic files: both note forms and their origins, the sub-directories,
// the tone curve and matrix in the colour profile, the quick and full checks (with the two-field
// length estimates), camera types, white balance and gains, digital gain, distortion, lens name,
// dumps and the note written back in the short form.
#include "qelz/makernote/QelZTiffExifOlympus.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "qelz/colour/QelZColorProfile.h"
#include "qelz/curve/QelZCnvPolyLine.h"
#include "qelz/geometry/QelZMapAnalize.h"
#include "qelz/io/QelZStorageMemoryWrite.h"
#include "qelz/makernote/FujiOlympusFiles.h"
#include "qelz/makernote/ReaderTestSupport.h"
#include "qelz/runtime/QelZMatrix3.h"
#include "qelz/runtime/QelZString.h"
#include "qelz/runtime/QelZVector.h"

namespace {

using namespace mnote_test;
using exif_test::MemoryStream;

int16_t ReadInto(QelZTiffExifOlympus* r, Bytes& file) {
    MemoryStream s(file);
    return r->Read(&s);
}

// A note with the tags the getters read, in either form.
OlympusSpec FullSpec(int form, bool big) {
    OlympusSpec spec;
    spec.form = form;
    spec.big = big;
    spec.version = form == 0 ? 2 : 3;
    spec.main = [](const TiffBytes& t) {
        std::vector<Entry> e = {
            t.Long(0x0200, {1, 2, 3}),
            t.Short(0x0202, {0}),
            t.Rational(0x0205, {{35, 10}}),
            t.Short(0x100B, {2}),
            t.Short(0x1011, {512, uint16_t(-128), uint16_t(-128), uint16_t(-64), 384, uint16_t(-64), 0, uint16_t(-256), 512}),
            t.Short(0x1017, {512, 64}),
            t.Short(0x1018, {384, 64}),
            t.Short(0x1029, {0}),
            t.Short(0x102E, {3200}),
            t.Short(0x102F, {2400}),
            t.Short(0x103F, {1}),
            TiffBytes::Undefined(0x0209, {'O', 'L', 'Y', 'C', 'A', 'M', 0, 'x'}),
        };
        Entry dist{0x0206, 8, 6, {}};
        for (int16_t v : {100, -200, 300, 0, 0, 0}) TiffBytes::Append(dist.value, t.U16(uint16_t(v)));
        e.push_back(dist);
        return e;
    };
    spec.hardware = [](const TiffBytes& t) {
        return std::vector<Entry>{t.Short(0x0205, {768}), t.Short(0x0206, {1280}), t.Short(0x0207, {14}),
                                  t.Short(0x0208, {42})};
    };
    spec.camera = [](const TiffBytes& t) { return std::vector<Entry>{t.Long(0x0101, {4096})}; };
    spec.application = [](const TiffBytes& t) { return std::vector<Entry>{t.Short(0x0100, {7})}; };
    spec.image = [](const TiffBytes& t) {
        Entry characteristics{0x0805, 8, 2, {}};
        for (int16_t v : {-5, 7}) TiffBytes::Append(characteristics.value, t.U16(uint16_t(v)));
        Entry coef{0x150A, 11, 4, {}};
        for (float f : {0.5f, -0.25f, 0.125f, 1.0f}) {
            uint32_t w;
            std::memcpy(&w, &f, 4);
            TiffBytes::Append(coef.value, t.U32(w));
        }
        return std::vector<Entry>{t.Short(0x0100, {470, 390}), t.Short(0x0102, {300, 700}), t.Short(0x010A, {480, 300}),
                                  t.Short(0x010B, {500, 280}),  t.Short(0x010D, {520, 260}), t.Short(0x0600, {64, 65, 66, 67}),
                                  t.Short(0x0610, {384}),      t.Short(0x0611, {12}),       t.Short(0x0612, {8}),
                                  t.Short(0x0613, {6}),        t.Short(0x0614, {4032}),     t.Short(0x0615, {3024}),
                                  t.Short(0x0804, {1, 192}),   characteristics,             t.Short(0x1502, {11}),
                                  coef};
    };
    return spec;
}

TEST(QelZTiffExifOlympus, HeaderForms) {
    struct Case {
        const char* name;
        Bytes bytes;
        int32_t result;
        uint8_t version;
        int32_t form;
    };
    const Case cases[] = {
        {"short form", {'O', 'L', 'Y', 'M', 'P', 0, 2, 0, 0, 0}, 8, 2, 0},
        {"long form", {'O', 'L', 'Y', 'M', 'P', 'U', 'S', 0, 'I', 'I', 3, 0, 0, 0}, 12, 3, 1},
        {"long form of 11 bytes", {'O', 'L', 'Y', 'M', 'P', 'U', 'S', 0, 'I', 'I', 3}, 12, 3, 1},
        {"long form of 10 bytes: no version byte", {'O', 'L', 'Y', 'M', 'P', 'U', 'S', 0, 'I', 'I'}, -1, 0, -1},
        {"long form of 8 bytes", {'O', 'L', 'Y', 'M', 'P', 'U', 'S', 0}, -1, 0, -1},
        {"OLYMPUS and a blank", {'O', 'L', 'Y', 'M', 'P', 'U', 'S', ' ', 'I', 'I', 3, 0}, -1, 0, -1},
        {"seven bytes", {'O', 'L', 'Y', 'M', 'P', 0, 2}, -1, 0, -1},
        {"other maker", {'N', 'i', 'k', 'o', 'n', 0, 2, 0, 0, 0}, -1, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QelZTiffExifOlympus r;
        EXPECT_EQ(r.JudgeMakerNoteHeader(c.bytes.data(), int32_t(c.bytes.size())), c.result);
        EXPECT_EQ(r.GetMakerNoteForm(), c.form);
        EXPECT_EQ(r.GetMakerNoteVersion(), c.version);
        uint8_t v = 0;
        EXPECT_EQ(QelZTiffExifOlympus::JudgeMakerNoteHeaderStatic(c.bytes.data(), int32_t(c.bytes.size()), &v), c.result);
        EXPECT_EQ(v, c.version);
        // Origins: the note's first byte in the long form, the TIFF header otherwise.
        EXPECT_EQ(r.GetMakerNoteDefineOrigin(12, 500), c.form == 1 ? 512 : 12);
    }
    // The header written is always the short form.
    QelZTiffExifOlympus r;
    const uint8_t longForm[] = {'O', 'L', 'Y', 'M', 'P', 'U', 'S', 0, 'I', 'I', 3, 0};
    r.JudgeMakerNoteHeader(longForm, 12);
    uint8_t out[8];
    ASSERT_EQ(r.GetMakerNoteHeaderBytes(), 8);
    ASSERT_EQ(r.MakeMakerNoteHeader(out), 0);
    EXPECT_EQ(Bytes(out, out + 8), (Bytes{'O', 'L', 'Y', 'M', 'P', 0, 3, 0}));
}

TEST(QelZTiffExifOlympus, PreCheck) {
    auto head = [](const char* magic, size_t n, int textAt) {
        Bytes b(n, 0);
        std::memcpy(b.data(), magic, 4);
        if (textAt >= 0) std::memcpy(b.data() + textAt, "OLYMPUS DIGITAL CAMERA", 22);
        return Buf(b);
    };
    struct Case {
        const char* name;
        QelZBuffer<uint8_t> bytes;
        int16_t status;
    };
    const Case cases[] = {
        {"IIRO of 511 bytes", head("IIRO", 511, -1), -1}, {"IIRO of 512 bytes", head("IIRO", 512, -1), 0},
        {"MMOR", head("MMOR", 512, -1), 0},               {"IIRS with the text at 4", head("IIRS", 512, 4), 0},
        {"IIRS with the text at 489", head("IIRS", 512, 489), 0}, {"IIRS with the text at 490", head("IIRS", 600, 490), -1},
        {"IIRS without the text", head("IIRS", 512, -1), -1},   {"plain TIFF", head("II*\0", 512, 2), -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(QelZTiffExifOlympus::PreCheckORF(c.bytes), c.status);
    }
}

TEST(QelZTiffExifOlympus, ReadsBothFormsAndTheirSubDirectories) {
    for (int form : {0, 1}) {
        for (bool big : {false, true}) {
            SCOPED_TRACE(std::string(form ? "long form" : "short form") + (big ? ", big-endian" : ", little-endian"));
            Bytes file = OlympusTiff(FullSpec(form, big));
            QelZTiffExifOlympus r;
            ASSERT_EQ(ReadInto(&r, file), 0);
            EXPECT_EQ(r.GetObjectType(), 20);
            EXPECT_EQ(r.GetMakerNoteForm(), form);
            EXPECT_EQ(r.GetMakerNoteVersion(), form == 0 ? 2 : 3);
            EXPECT_EQ(r.GetMakerNoteTagCount(), 13 + 4);
            EXPECT_EQ(r.GetHardwareIFD().GetTagCount(), 4);
            EXPECT_EQ(r.GetCameraModeIFD().GetTagCount(), 1);
            EXPECT_EQ(r.GetApplicationModeIFD().GetTagCount(), 1);
            EXPECT_EQ(r.GetImageProcessorIFD().GetTagCount(), 16);
            EXPECT_EQ(r.GetScreennailJpegOffset(), 4096);
            EXPECT_EQ(r.GetOutputImageOffsetX(), 8);
            EXPECT_EQ(r.GetOutputImageOffsetY(), 6);
            // The image size comes from the main directory in the short form, from the
            // ImageProcessor directory in the long form.
            EXPECT_EQ(r.GetOutputImageWidth(), form == 0 ? 3200 : 4032);
            EXPECT_EQ(r.GetOutputImageHeight(), form == 0 ? 2400 : 3024);
            EXPECT_EQ(r.GetValidBitsPerPixel(), 12);
            EXPECT_EQ(r.GetNumOfField(), 1);
            QelZBuffer<int16_t> characteristics;
            ASSERT_EQ(r.GetCharacteristics(&characteristics), 0);
            EXPECT_EQ(characteristics[0], -5);
            EXPECT_EQ(characteristics[1], 7);
            QelZBuffer<float> coefficients;
            ASSERT_EQ(r.GetDistortionInfo(&coefficients), 0);
            ASSERT_EQ(coefficients.GetCount(), 4);
            EXPECT_EQ(coefficients[1], -0.25f);
            uint16_t ob[4] = {};
            EXPECT_EQ(r.GetOBCorrect(ob), 0);
            EXPECT_EQ(ob[3], 67);
            QelZString id;
            ASSERT_EQ(r.GetCameraID(&id), 0);
            EXPECT_STREQ(static_cast<const char*>(id), "OLYCAM");
            uint32_t a = 0, c = 0;
            EXPECT_EQ(r.GetSpecialFunction(&a, nullptr, &c), 0);
            EXPECT_EQ(a, 1u);
            EXPECT_EQ(c, 3u);
            uint32_t num = 0, den = 0;
            EXPECT_EQ(r.GetAngleOfView(&num, &den), 0);
            EXPECT_EQ(num, 35u);
            EXPECT_EQ(den, 10u);
            uint16_t focus = 0;
            EXPECT_EQ(r.GetFocus_Mode(&focus), 0);
            EXPECT_EQ(focus, 2);
            QelZString lens;
            ASSERT_EQ(r.GetLensName(&lens, 1), 0);
            EXPECT_EQ(std::string(static_cast<const char*>(lens)).rfind("<OLYMPUS>", 0), 0u);

            // The tone curve of mode 0 and the camera's matrix are in the colour profile.
            const QelZColorProfile* profile = r.GetProfile();
            ASSERT_NE(profile, nullptr);
            QelZMatrix3 matrix;
            ASSERT_EQ(r.GetColorMatrix(&matrix), 0);
            EXPECT_DOUBLE_EQ(matrix.At(0, 0), 2.0);   // value 8
            EXPECT_DOUBLE_EQ(matrix.At(0, 1), -0.25);  // value 5: -64 / 256
            EXPECT_DOUBLE_EQ(matrix.At(1, 0), -1.0);   // value 7: -256 / 256
            EXPECT_DOUBLE_EQ(matrix.At(2, 2), 2.0);   // value 0
            EXPECT_DOUBLE_EQ(matrix.At(1, 1), 1.5);   // value 4
            const _QELZMATRIX3 after = profile->GetAfterMatrix();
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j) EXPECT_DOUBLE_EQ(after.At(i, j), matrix.At(i, j));
        }
    }
    // A file without an Olympus note reads its directories but fails.
    OlympusSpec none;
    none.note = false;
    Bytes file = OlympusTiff(none);
    QelZTiffExifOlympus r;
    EXPECT_EQ(ReadInto(&r, file), -1);
    QelZString make;
    EXPECT_EQ(r.GetMake(&make, 0), 0);
}

TEST(QelZTiffExifOlympus, ToneTable) {
    struct Anchor {
        int index;
        uint16_t value[3];
    };
    const Anchor anchors[] = {{0, {0, 0, 0}},           {16, {94, 200, 713}},        {64, {1983, 3131, 5115}},
                              {128, {8419, 9633, 11658}}, {256, {23829, 23504, 23504}}, {512, {45025, 43654, 41862}},
                              {768, {57352, 56306, 55270}}, {896, {62190, 61460, 61097}}};
    const int full[3] = {995, 1002, 1004};
    for (int c = 0; c < 3; ++c) {
        SCOPED_TRACE(c);
        int32_t count = 0, maximum = 0;
        const uint16_t* t = QelZTiffExifOlympus::GetToneTbl(&count, &maximum, c);
        ASSERT_EQ(count, 1024);
        ASSERT_EQ(maximum, 65535);
        for (const Anchor& a : anchors) EXPECT_EQ(t[a.index], a.value[c]) << a.index;
        for (int i = 1; i < 1024; ++i) ASSERT_LE(t[i - 1], t[i]) << i;
        EXPECT_LT(t[full[c] - 1], 65535);
        EXPECT_EQ(t[full[c]], 65535);
        EXPECT_EQ(t[1023], 65535);
    }
    // Indexes of 3 and beyond (and negative ones, taken as unsigned) give curve 1.
    const uint16_t* one = QelZTiffExifOlympus::GetToneTbl(nullptr, nullptr, 1);
    EXPECT_EQ(QelZTiffExifOlympus::GetToneTbl(nullptr, nullptr, 7), one);
    EXPECT_EQ(QelZTiffExifOlympus::GetToneTbl(nullptr, nullptr, -1), one);

    // The internal read takes curve 2 for a tone mode of 7, curve 1 without the tag.
    for (auto mc : {std::pair<int, int>{7, 2}, {0, 0}, {-1, 1}}) {
        OlympusSpec spec = FullSpec(0, false);
        spec.main = [mc](const TiffBytes& t) {
            std::vector<Entry> e = {t.Short(0x0201, {1})};
            if (mc.first >= 0) e.push_back(t.Short(0x1029, {uint16_t(mc.first)}));
            return e;
        };
        Bytes file = OlympusTiff(spec);
        QelZTiffExifOlympus r;
        ASSERT_EQ(ReadInto(&r, file), 0);
        const uint16_t* expected = QelZTiffExifOlympus::GetToneTbl(nullptr, nullptr, mc.second);
        // The profile's tone curve is the chosen curve's entries.
        const QelZColorProfile* profile = r.GetProfile();
        const QelZCnvPolyLine* tone = profile->GetCurve();
        ASSERT_NE(tone, nullptr);
        ASSERT_EQ(tone->GetPointNum(), 1024);
        for (int i : {16, 64, 512, 896, 1023}) {
            EXPECT_DOUBLE_EQ(tone->GetPoints()[i].x, double(i) / 1023);
            EXPECT_DOUBLE_EQ(tone->GetPoints()[i].y, expected[i] / 65535.0) << mc.first << " " << i;
        }
        // Without tag 0x1011 the matrix is the identity in both places.
        const _QELZMATRIX3 front = profile->GetFrontMatrix();
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) EXPECT_DOUBLE_EQ(front.At(i, j), i == j ? 1.0 : 0.0);
    }
}

TEST(QelZTiffExifOlympus, FullCheck) {
    struct Case {
        const char* name;
        OlympusSpec spec;
        int16_t status;
        int32_t length;  // -2: the file's own strip end
    };
    auto fields = [](std::vector<uint32_t> offsets, std::vector<uint32_t> counts, uint16_t bits, uint16_t fieldCount,
                     size_t length) {
        OlympusSpec s;
        s.main = [fieldCount](const TiffBytes& t) { return std::vector<Entry>{t.Short(0x103F, {fieldCount})}; };
        s.hardware = nullptr;
        s.stripOffsets = offsets;
        s.stripCounts = counts;
        s.bits = bits;
        s.fileLength = length;
        s.model = "E-510           ";
        return s;
    };
    OlympusSpec withType = fields({1000, 5000}, {4000, 3000}, 12, 2, 9000);
    withType.main = [](const TiffBytes& t) {
        return std::vector<Entry>{t.Short(0x103F, {2}), TiffBytes::Ascii(0x0207, "SX123")};
    };
    OlympusSpec longForm = fields({1000, 5000}, {4000, 3000}, 12, 2, 9000);
    longForm.form = 1;
    OlympusSpec longUnknown = longForm;
    longUnknown.model = "E-999";
    OlympusSpec lowerMake = longForm;
    lowerMake.make = "olympu";
    OlympusSpec fiveLetters = longForm;
    fiveLetters.make = "OLYMP";
    OlympusSpec description = longForm;
    description.description = "OLYMPUS DIGITAL CAMER";
    OlympusSpec unequal = fields({1000, 5000}, {4000}, 12, 2, 9000);
    unequal.form = 1;
    OlympusSpec odd = fields({1000, 3000, 5000}, {2000, 2000, 3000}, 12, 2, 9192);
    odd.form = 1;
    OlympusSpec oddShort = odd;
    oddShort.fileLength = 9191;
    OlympusSpec oneField = fields({1000, 5000}, {4000, 3000}, 12, 1, 8000);
    oneField.form = 1;
    OlympusSpec eightBits = fields({1000, 5000}, {4000, 3000}, 8, 2, 8000);
    eightBits.form = 1;
    OlympusSpec shortNoType = fields({1000, 5000}, {4000, 3000}, 12, 2, 9000);
    const Case cases[] = {
        {"short form with a camera type: two fields, even count", withType, 0, 9000},
        {"short form without a camera type", shortNoType, -1, 0},
        {"long form, E-510", longForm, 0, 9000},
        {"long form, model outside the table", longUnknown, 0, 9000},
        {"Make of six letters in any case", lowerMake, 0, 9000},
        {"Make of five letters", fiveLetters, -1, 0},
        {"description one letter short", description, -1, 0},
        {"strip tables of unequal length", unequal, -1, 0},
        {"two fields, odd count", odd, 0, 9192},
        {"odd-count estimate past the file", oddShort, -1, 0},
        {"one field", oneField, 0, 8000},
        {"8-bit samples", eightBits, 0, 8000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file = OlympusTiff(c.spec);
        int32_t length = -1;
        const int16_t st = FullCheck<QelZTiffExifOlympus>(file, &QelZTiffExifOlympus::IsValidORF, &length);
        EXPECT_EQ(st == 0, c.status == 0) << st;
        if (c.status == 0) {
            EXPECT_EQ(length, c.length);
        }
        if (std::string(c.name) == "strip tables of unequal length") {
            EXPECT_EQ(length, 0);
        }
    }
}

TEST(QelZTiffExifOlympus, CameraType) {
    struct Case {
        const char* name;
        int form;
        std::string model;
        const char* tag0207;
        int16_t status;
        const char* text;
    };
    const Case cases[] = {
        {"tag 0x0207", 0, "C-3000", "SX751", 0, "SX751"},
        {"short form without the tag", 0, "E-410           ", nullptr, -1, "unchanged"},
        {"E-410 padded", 1, "E-410           ", nullptr, 0, "TYPE#1_E410"},
        {"E-P1 padded", 1, "E-P1            ", nullptr, 0, "TYPE#1_EP1"},
        {"E-410 unpadded", 1, "E-410", nullptr, -2, "unchanged"},
        {"E-410 with one blank more", 1, "E-410            ", nullptr, -2, "unchanged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OlympusSpec spec;
        spec.form = c.form;
        spec.model = c.model;
        const char* tag = c.tag0207;
        spec.main = [tag](const TiffBytes& t) {
            std::vector<Entry> e = {t.Short(0x0201, {1})};
            if (tag) e.push_back(TiffBytes::Ascii(0x0207, tag));
            return e;
        };
        Bytes file = OlympusTiff(spec);
        QelZTiffExifOlympus r;
        ASSERT_EQ(ReadInto(&r, file), 0);
        QelZString text("unchanged");
        EXPECT_EQ(r.GetCameraTYPE(&text), c.status);
        EXPECT_STREQ(static_cast<const char*>(text), c.text);
    }
}

TEST(QelZTiffExifOlympus, WhiteBalanceAndGains) {
    struct Case {
        const char* name;
        int form;
        NoteTags main, image;
        int16_t status;
        double red, blue;
    };
    const NoteTags wb = [](const TiffBytes& t) {
        return std::vector<Entry>{t.Short(0x1017, {512, 64}), t.Short(0x1018, {384, 64})};
    };
    const Case cases[] = {
        {"short form", 0, wb, nullptr, 0, 2.0, 1.5},
        {"short form, WBR {512, 128}",
         0,
         [](const TiffBytes& t) { return std::vector<Entry>{t.Short(0x1017, {512, 128}), t.Short(0x1018, {384, 64})}; },
         nullptr,
         0,
         4.0,
         1.5},
        {"short form without WBB",
         0,
         [](const TiffBytes& t) { return std::vector<Entry>{t.Short(0x1017, {512, 64})}; },
         nullptr,
         -1,
         1.0,
         1.0},
        {"long form: the camera gains",
         1,
         wb,
         [](const TiffBytes& t) { return std::vector<Entry>{t.Short(0x0100, {480, 300})}; },
         0,
         1.875,
         1.171875},
        {"long form without them", 1, wb, [](const TiffBytes& t) { return std::vector<Entry>{t.Short(0x0101, {1})}; },
         -1, 1.0, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OlympusSpec spec;
        spec.form = c.form;
        spec.main = c.main;
        spec.image = c.image;
        Bytes file = OlympusTiff(spec);
        QelZTiffExifOlympus r;
        ASSERT_EQ(ReadInto(&r, file), 0);
        double red = -5, blue = -5;
        EXPECT_EQ(r.GetWhiteBalance(&red, &blue), c.status);
        EXPECT_DOUBLE_EQ(red, c.red);
        EXPECT_DOUBLE_EQ(blue, c.blue);
    }
    // The colour-temperature gains.
    Bytes file = OlympusTiff(FullSpec(1, false));
    QelZTiffExifOlympus r;
    ASSERT_EQ(ReadInto(&r, file), 0);
    double red = 0, blue = 0;
    ASSERT_EQ(r.Get5300KGain(&red, &blue), 0);
    EXPECT_DOUBLE_EQ(red, 1.875);
    EXPECT_DOUBLE_EQ(blue, 1.171875);
    ASSERT_EQ(r.Get3000KGain(&red, &blue), 0);
    EXPECT_DOUBLE_EQ(blue, 700 / 256.0);
    ASSERT_EQ(r.Get6000KGain(&red, &blue), 0);
    EXPECT_DOUBLE_EQ(red, 500 / 256.0);
    ASSERT_EQ(r.Get7300KGain(&red, &blue), 0);
    EXPECT_DOUBLE_EQ(blue, 260 / 256.0);
    OlympusSpec one;
    one.form = 1;
    one.image = [](const TiffBytes& t) { return std::vector<Entry>{t.Short(0x010A, {480})}; };
    Bytes f1 = OlympusTiff(one);
    QelZTiffExifOlympus r1;
    ASSERT_EQ(ReadInto(&r1, f1), 0);
    red = blue = -3;
    EXPECT_EQ(r1.Get5300KGain(&red, &blue), -1);
    EXPECT_EQ(red, -3);
    EXPECT_EQ(blue, -3);
}

TEST(QelZTiffExifOlympus, DigitalGain) {
    struct Case {
        const char* name;
        int form;
        int32_t exifGainControl;
        std::vector<uint16_t> gainControl;
        bool gainBase;
        int16_t status;
        double gain;
    };
    const Case cases[] = {
        {"long form, both controls on", 1, 1, {1, 192}, true, 0, 2.25},
        {"long form, note control off", 1, 1, {0, 192}, true, 0, 1.5},
        {"long form, Exif control 0", 1, 0, {1, 192}, true, 0, 1.5},
        {"long form, three control values", 1, 1, {1, 192, 0}, true, 0, 1.5},
        {"short form", 0, 1, {1, 192}, true, 0, 1.5},
        {"long form without GainBase: the preset scaled", 1, 1, {1, 192}, false, -1, 3.0},
        {"short form without GainBase", 0, 1, {1, 192}, false, -1, 2.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OlympusSpec spec;
        spec.form = c.form;
        spec.exifGainControl = c.exifGainControl;
        const Case* cp = &c;
        spec.image = [cp](const TiffBytes& t) {
            std::vector<Entry> e = {t.Short(0x0804, cp->gainControl)};
            if (cp->gainBase) e.push_back(t.Short(0x0610, {384}));
            return e;
        };
        Bytes file = OlympusTiff(spec);
        QelZTiffExifOlympus r;
        ASSERT_EQ(ReadInto(&r, file), 0);
        double gain = 2.0;
        EXPECT_EQ(r.GetDigitalGain(&gain), c.status);
        EXPECT_DOUBLE_EQ(gain, c.gain);
    }
}

TEST(QelZTiffExifOlympus, Distortion) {
    for (uint16_t macro : {uint16_t(0), uint16_t(1), uint16_t(9)}) {
        SCOPED_TRACE(macro);
        OlympusSpec spec = FullSpec(0, true);
        const NoteTags full = spec.main;
        spec.main = [full, macro](const TiffBytes& t) {
            std::vector<Entry> e = full(t);
            for (Entry& x : e)
                if (x.tag == 0x0202) x = t.Short(0x0202, {macro});
            return e;
        };
        Bytes file = OlympusTiff(spec);
        QelZTiffExifOlympus r;
        ASSERT_EQ(ReadInto(&r, file), 0);
        _QELZVECTOR2 p1[3], p2[3];
        int32_t n1 = -1, n2 = -1;
        ASSERT_EQ(r.GetDistortion(p1, &n1, p2, &n2), 0);
        ASSERT_EQ(n1, 3);
        ASSERT_EQ(n2, 3);
        EXPECT_DOUBLE_EQ(p1[0].x, 0.6);
        EXPECT_DOUBLE_EQ(p1[0].y, 0.01);
        EXPECT_DOUBLE_EQ(p1[1].y, -0.02);
        EXPECT_DOUBLE_EQ(p1[2].y, 0.03);
        EXPECT_DOUBLE_EQ(p2[2].y, 0.0);
        QelZCnvPolyLine curve;
        ASSERT_EQ(r.GetDistortion(&curve), 0);
        ASSERT_EQ(curve.GetPointNum(), 3);
        EXPECT_DOUBLE_EQ(curve.GetPoints()[1].y, macro ? -0.02 : 0.0);
    }
    // Without six SSHORT values: counts 0, the curve emptied.
    OlympusSpec none;
    none.main = [](const TiffBytes& t) { return std::vector<Entry>{t.Short(0x0206, {1, 2, 3, 4, 5, 6})}; };
    Bytes file = OlympusTiff(none);
    QelZTiffExifOlympus r;
    ASSERT_EQ(ReadInto(&r, file), 0);
    int32_t n1 = -1, n2 = -1;
    EXPECT_EQ(r.GetDistortion(nullptr, &n1, nullptr, &n2), 0);
    EXPECT_EQ(n1, 0);
    EXPECT_EQ(n2, 0);
    QelZCnvPolyLine curve;
    const _QELZVECTOR2 two[2] = {{0, 0}, {1, 1}};
    curve.SetPoint(two, 2, 1);
    EXPECT_EQ(r.GetDistortion(&curve), 0);
    EXPECT_EQ(curve.GetPointNum(), 0);
}

TEST(QelZTiffExifOlympus, LensName) {
    struct Case {
        const char* name;
        std::vector<std::pair<uint16_t, uint16_t>> tags;
        int16_t status;
        double wide, tele, fWide, fTele;
    };
    const Case cases[] = {
        {"zoom with apertures", {{0x0207, 14}, {0x0208, 42}, {0x0205, 768}, {0x0206, 1280}}, 0, 14, 42, 2.8, 5.6},
        {"defaults of 2.8", {{0x0207, 14}, {0x0208, 42}}, 0, 14, 42, 2.8, 2.8},
        {"tele beyond 100 times wide", {{0x0207, 14}, {0x0208, 1500}}, 0, 14, 14, 2.8, 2.8},
        {"no tele", {{0x0207, 14}}, -1, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OlympusSpec spec;
        spec.form = 1;
        spec.hardware = [c](const TiffBytes& t) {
            std::vector<Entry> e;
            for (auto x : c.tags) e.push_back(t.Short(x.first, {x.second}));
            return e;
        };
        Bytes file = OlympusTiff(spec);
        QelZTiffExifOlympus r;
        ASSERT_EQ(ReadInto(&r, file), 0);
        QelZString text("unchanged"), plain("unchanged");
        EXPECT_EQ(r.GetLensName(&text, 1), c.status);
        EXPECT_EQ(r.GetLensName(&plain, 0), c.status);
        if (c.status != 0) {
            EXPECT_STREQ(static_cast<const char*>(text), "unchanged");
            continue;
        }
        QelZString expected;
        ASSERT_EQ(QelZTiffExif::GetLensName(&expected, c.wide, c.tele, QelZTiffExif::Cnv_APEX2FNumber(c.fWide == 2.8 && c.tags.size() < 4 ? 0 : 3),
                                            QelZTiffExif::Cnv_APEX2FNumber(5)),
                  0);
        EXPECT_EQ(std::string(static_cast<const char*>(text)), "<OLYMPUS>" + std::string(static_cast<const char*>(plain)));
        if (c.tags.size() == 4) {
            EXPECT_STREQ(static_cast<const char*>(plain), static_cast<const char*>(expected));
        } else {
            QelZString defaults;
            QelZTiffExif::GetLensName(&defaults, c.wide, c.tele, 2.8, 2.8);
            EXPECT_STREQ(static_cast<const char*>(plain), static_cast<const char*>(defaults));
        }
    }
}

TEST(QelZTiffExifOlympus, ColourSpaceAndSmallGetters) {
    for (auto c : {std::pair<uint16_t, int32_t>{1, 1}, {0xFFFF, 2}, {2, -1}}) {
        OlympusSpec spec;
        spec.colorSpace = c.first;
        Bytes file = OlympusTiff(spec);
        QelZTiffExifOlympus r;
        ASSERT_EQ(ReadInto(&r, file), 0);
        EXPECT_EQ(r.GetColorSpace4Develop(), c.second) << c.first;
        // An almost empty note: the getters report absence.
        EXPECT_EQ(r.GetOutputImageOffsetX(), -1);
        EXPECT_EQ(r.GetScreennailJpegOffset(), -1);
        EXPECT_EQ(r.GetNumOfField(), -1);
        EXPECT_EQ(r.GetValidBitsPerPixel(), -1);
        uint16_t ob[4] = {9, 9, 9, 9};
        EXPECT_EQ(r.GetOBCorrect(ob), 0);
        EXPECT_EQ(ob[0], 0);
        int32_t mode = 0;
        EXPECT_EQ(r.GetToneMode(&mode), 0);
        EXPECT_EQ(mode, 1);
        QelZBuffer<uint8_t> thumb;
        EXPECT_NE(r.GetThumbnail(&thumb), 0);
        QelZString lens("x");
        EXPECT_EQ(r.GetLensName(&lens, 0), -1);
    }
    // A CameraID of eight bytes without a zero byte is all of them; the main OB table wins.
    OlympusSpec spec;
    spec.main = [](const TiffBytes& t) {
        return std::vector<Entry>{TiffBytes::Undefined(0x0209, {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'}),
                                  t.Short(0x1012, {1, 2, 3, 4, 5}), TiffBytes::Undefined(0x0100, {1, 2, 3})};
    };
    spec.image = [](const TiffBytes& t) { return std::vector<Entry>{t.Short(0x0600, {64, 65, 66, 67})}; };
    Bytes file = OlympusTiff(spec);
    QelZTiffExifOlympus r;
    ASSERT_EQ(ReadInto(&r, file), 0);
    QelZString id;
    ASSERT_EQ(r.GetCameraID(&id), 0);
    EXPECT_STREQ(static_cast<const char*>(id), "ABCDEFGH");
    uint16_t ob[4] = {};
    r.GetOBCorrect(ob);
    EXPECT_EQ(ob[3], 4);
    QelZBuffer<uint8_t> thumb;
    ASSERT_EQ(r.GetThumbnail(&thumb), 0);
    EXPECT_EQ(exif_test::ToBytes(thumb), (Bytes{1, 2, 3}));
}

TEST(QelZTiffExifOlympus, DumpsAndCopies) {
    Bytes file = OlympusTiff(FullSpec(1, false));
    QelZTiffExifOlympus r;
    ASSERT_EQ(ReadInto(&r, file), 0);
    std::string dump;
    ASSERT_EQ(r.Dump([](const char* t, void* c) { *static_cast<std::string*>(c) += t; }, &dump), 0);
    EXPECT_NE(dump.find("MakerNote IFD [Olympus]"), std::string::npos);
    EXPECT_NE(dump.find("AppricationMode IFD (Tag Count = 1)\n"), std::string::npos);
    EXPECT_NE(dump.find("CameraMode IFD (Tag Count = 1)\n"), std::string::npos);
    EXPECT_NE(dump.find("Hardware IFD (Tag Count = 4)\n"), std::string::npos);
    EXPECT_NE(dump.find("ImageProcessor IFD (Tag Count = 16)\n"), std::string::npos);
    EXPECT_NE(dump.find("Cameramode IFD"), std::string::npos);
    EXPECT_NE(dump.find("WB 5300K"), std::string::npos);
    EXPECT_NE(dump.find("LensWideFocalLength"), std::string::npos);
    EXPECT_LT(dump.find("AppricationMode IFD"), dump.find("CameraMode IFD ("));
    EXPECT_LT(dump.find("Hardware IFD ("), dump.find("ImageProcessor IFD ("));
    QelZMapAnalize map;
    ASSERT_EQ(r.MakeDumpMapping(&map), 0);
    std::string labels;
    for (int32_t i = 0; i < map.GetNum(); ++i) labels += static_cast<const char*>(map.Get(i)->GetLabel());
    EXPECT_NE(labels.find("ApplicationMode IFD"), std::string::npos);
    EXPECT_NE(labels.find("ImageProcessor IFD"), std::string::npos);

    std::unique_ptr<QelZTiffExifOlympus> copy(static_cast<QelZTiffExifOlympus*>(r.Dup()));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetMakerNoteForm(), 1);
    EXPECT_EQ(copy->GetMakerNoteVersion(), 3);
    EXPECT_EQ(copy->GetImageProcessorIFD().GetTagCount(), 16);
    QelZTiffExifOlympus assigned;
    assigned = r;
    double gain = 0;
    EXPECT_EQ(assigned.GetDigitalGain(&gain), 0);
    EXPECT_EQ(assigned.SetMakerNoteTagDumpStringTbl(nullptr), 0);
    EXPECT_EQ(assigned.GetMakerNoteTagDumpStringTbl(), QelZTiffExifOlympus::GetTagStringTbl());
}

// A note attached to a plain model (as the maker-note factory does) in either form, written
// through the two-pass Write into the other byte order: the short form comes out, with offsets
// counting from the TIFF header, and reads back with the same tags.
TEST(QelZTiffExifOlympus, AttachedNoteWrittenInTheOtherByteOrder) {
    for (int form : {0, 1}) {
        for (bool big : {false, true}) {
            SCOPED_TRACE(std::string(form ? "long form" : "short form") + (big ? ", big-endian" : ", little-endian"));
            OlympusSpec spec = FullSpec(form, big);
            spec.orf = false;
            Bytes jpeg = TiffBytes::JpegWithExif(OlympusTiff(spec));
            QelZTiffExif plain;
            plain.EnableReadMakerNote(0);
            MemoryStream s(jpeg);
            ASSERT_EQ(plain.Read(&s), 0);
            QelZBuffer<uint8_t> note;
            int32_t at = 0;
            QelZTiffExifOlympus r(plain);
            ASSERT_EQ(AttachToPlainNote(&r, plain, &s, &note, &at), 0);
            EXPECT_EQ(r.GetMakerNoteForm(), form);
            EXPECT_EQ(r.GetImageProcessorIFD().GetTagCount(), 16);  // the pre-read reads them too
            double red = 0, blue = 0;
            EXPECT_EQ(r.GetWhiteBalance(&red, &blue), 0);
            EXPECT_DOUBLE_EQ(red, form == 0 ? 2.0 : 470 / 256.0);

            // Into a TIFF of the other byte order.
            TiffBytes t(!big);
            t.Header(8);
            const uint32_t d0 = t.Directory({TiffBytes::Ascii(271, "OLYMPUS"), t.Long(34665, {0})});
            t.PatchLong(d0, 34665, t.Directory({t.Short(40961, {1})}));
            Bytes shell = t.Data();
            MemoryStream shellStream(shell);
            QelZTiffExif blank;
            ASSERT_EQ(blank.Read(&shellStream), 0);
            QelZTiffExifOlympus writer(blank);
            writer.JudgeMakerNoteHeader(note.GetData(), note.GetCount());  // the form and version read
            for (int32_t i = 0; i < r.GetMakerNoteTagCount(); ++i) {
                QelZTiffExifTag tag;
                ASSERT_EQ(r.GetMakerNoteTag(&tag, i), 0);
                ASSERT_EQ(writer.InsertOrReplaceMakerNoteTag(tag, 0), 0);
            }
            QelZStorageMemoryWrite written;
            ASSERT_EQ(writer.Write(&written), 0);
            EXPECT_EQ(writer.GetMakerNoteForm(), form);
            Bytes bytes(size_t(written.GetLength()), 0);
            int32_t count = int32_t(bytes.size());
            written.SetMarker(0, QelZStorage::FROM_BEGIN);
            ASSERT_EQ(written.Read(bytes.data(), count), 0);
            QelZTiffExif again;
            again.EnableReadMakerNote(0);
            MemoryStream back(bytes);
            ASSERT_EQ(again.Read(&back), 0);
            ASSERT_EQ(again.GetExifMakerNote(&note, &at), 0);
            ASSERT_GE(note.GetCount(), 8);
            EXPECT_EQ(Bytes(note.GetData(), note.GetData() + 8), (Bytes{'O', 'L', 'Y', 'M', 'P', 0, uint8_t(form ? 3 : 2), 0}));
            QelZTiffExifOlympus reread(again);
            ASSERT_EQ(AttachToPlainNote(&reread, again, &back, &note, &at), 0);
            EXPECT_EQ(reread.GetMakerNoteForm(), 0);
            ASSERT_EQ(reread.GetMakerNoteTagCount(), r.GetMakerNoteTagCount());
            for (int32_t i = 0; i < r.GetMakerNoteTagCount(); ++i) {
                QelZTiffExifTag a, b;
                r.GetMakerNoteTag(&a, i);
                ASSERT_EQ(reread.SearchMakerNoteTag(&b, a.m_nTagID), 0) << a.m_nTagID;
                EXPECT_EQ(b.m_FieldType, a.m_FieldType) << a.m_nTagID;
                EXPECT_EQ(exif_test::ToBytes(a), exif_test::ToBytes(b)) << a.m_nTagID;
            }
        }
    }
}

}  // namespace
