// The Sigma X3F reader on synthetic containers: quick and full checks, the directory scan, section
// roles, format-30 planes, properties, the model filled from properties, the calibration record
// and its getters, and the dump and byte map.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "qelz/exif/MakerNoteTestSupport.h"
#include "qelz/exif/TiffBytes.h"
#include "qelz/geometry/QelZMapAnalize.h"
#include "qelz/makernote/QelZTiffExifSigma.h"
#include "qelz/makernote/ReaderTestSupport.h"
#include "qelz/makernote/X3FBytes.h"
#include "support/TestSupport.h"

namespace {

using namespace x3f_test;
using exif_test::MemoryStream;
using morvelin_tiff::TiffBytes;

// Installs the toy descrambler for one test.
struct ToyCamfile {
    ToyCamfile() { QelZTiffExifSigma::SetCamfileDescrambler(&ToyDescrambler); }
    ~ToyCamfile() { QelZTiffExifSigma::SetCamfileDescrambler(nullptr); }
};

Bytes PropsSection() {
    return Properties(AsciiProps({{"CAMMANUF", "SIGMA"},
                                  {"CAMMODEL", "SIGMA RO1"},
                                  {"WB_DESC", "daylight"},
                                  {"CAMSERIAL", "02001234"},
                                  {"ISO", "100"}}));
}

Bytes PreviewJpeg(const char* make, const char* model) {
    TiffBytes t(true);
    t.Header(8);
    t.Directory({TiffBytes::Ascii(271, make), TiffBytes::Ascii(272, model)});
    return TiffBytes::JpegWithExif(t.Data());
}

std::string DumpOf(const QelZTiffExif& r) {
    std::string out;
    r.Dump([](const char* t, void* c) { *static_cast<std::string*>(c) += t; }, &out);
    return out;
}

TEST(QelZTiffExifSigmaTest, PreCheck) {
    struct Case {
        const char* name;
        Bytes head;
        int16_t status;
    };
    HeaderSpec v3, v4, r45, noRows;
    v3.version = 3, v4.version = 4, r45.rotation = 45, noRows.rows = 0;
    Bytes notFOVb = Header();
    notFOVb[3] = 'c';
    const Bytes full = Header();
    const Bytes short231(full.begin(), full.begin() + 231);
    const Case cases[] = {
        {"plain", Header(), 0},
        {"version 3", Header(v3), 0},
        {"231 bytes", short231, -1},
        {"not FOVb", notFOVb, -2},
        {"version 4", Header(v4), -3},
        {"rotation 45", Header(r45), -3},
        {"no rows", Header(noRows), -3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(QelZTiffExifSigma::PreCheckX3F(mnote_test::Buf(c.head)), c.status);
    }
}

TEST(QelZTiffExifSigmaTest, HeaderRecordTakesSlotsInOrder) {
    HeaderSpec h;
    h.slots = {{0, 9.0f}, {7, 1.0f}, {11, 5.0f}, {8, 0.85f}, {7, 2.0f}, {9, 0.89f}, {3, -0.1f}};
    const QelZTiffExifSigmaFOVb r(mnote_test::Buf(Header(h)));
    EXPECT_EQ(r.lImageColumn, 2268);
    EXPECT_EQ(r.lImageRows, 1512);
    EXPECT_EQ(r.lRotation, 90);
    EXPECT_STREQ(r.szWhiteBalance, "Sunlight");
    EXPECT_EQ(r.fColorAdjustRed, 2.0f);  // the later slot of type 7 wins
    EXPECT_EQ(r.fColorAdjustGreen, 0.85f);
    EXPECT_EQ(r.fColorAdjustBlue, 0.89f);
    EXPECT_EQ(r.fShadowAdjust, -0.1f);
    EXPECT_EQ(r.fExposureAdjust, 0.0f);  // types 0 and 11 are skipped
    HeaderSpec bad;
    bad.version = 5;
    const QelZTiffExifSigmaFOVb z(mnote_test::Buf(Header(bad)));
    EXPECT_EQ(z.lImageColumn, 0);
    EXPECT_EQ(z.fExposureAdjust, 0.0f);
}

TEST(QelZTiffExifSigmaTest, ReadsWithoutPreviewFromProperties) {
    Bytes file = Container(Header(), {{"IMAG", Image(2, 3, 8, 6, Bytes(48, 1))},
                                      {"PROP", PropsSection()},
                                      {"IMA2", Image(3, 5, 640, 480, Bytes(100, 2))}});
    QelZTiffExifSigma r;
    MemoryStream s(file);
    ASSERT_EQ(r.Read(&s), 0);
    EXPECT_EQ(r.GetObjectType(), 150);
    EXPECT_EQ(r.GetFileKind(), 360);
    QelZString make, model;
    ASSERT_EQ(r.GetMake(&make, 0), 0);
    ASSERT_EQ(r.GetModel(&model, 0), 0);
    EXPECT_STREQ(make, "SIGMA");
    EXPECT_STREQ(model, "SIGMA RO1");
    EXPECT_EQ(r.m_lModelID, 4);
    EXPECT_EQ(r.m_lWBType, 1);  // "daylight" in small letters
    EXPECT_STREQ(r.GetCameraSerial(), "02001234");
    EXPECT_EQ(r.GetEntryCount(), 3);
    EXPECT_EQ(r.GetPropertyCount(), 5);
    EXPECT_EQ(r.GetThumbnailOffset(), r.GetEntry(0)->lOffset + 28);
    EXPECT_EQ(r.GetRawOffset(), r.GetEntry(2)->lOffset + 28);
    EXPECT_EQ(r.GetRawLength(), 100);
    EXPECT_EQ(r.GetRawImageWidth(), 640);
    EXPECT_EQ(r.GetRawImageHeight(), 480);
    EXPECT_EQ(r.GetRawDataFormat(), 5);
    EXPECT_EQ(r.GetJpegOffset(), -1);
    EXPECT_EQ(r.GetValidRawWidth(), 2268);
    uint16_t iv = 0;
    EXPECT_EQ(r.GetInitialValue(&iv, &iv, &iv), -1);  // not format 30

    // A second read starts from empty lists.
    MemoryStream again(file);
    ASSERT_EQ(r.Read(&again), 0);
    EXPECT_EQ(r.GetEntryCount(), 3);
    EXPECT_EQ(r.GetPropertyCount(), 5);

    // Copies keep the container's findings.
    std::unique_ptr<QelZTiffExif> dup(r.Dup());
    auto* copy = dynamic_cast<QelZTiffExifSigma*>(dup.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetRawOffset(), r.GetRawOffset());
    EXPECT_EQ(copy->m_lWBType, 1);
    EXPECT_EQ(copy->GetFOVbHeader()->fX3FillLightAdjust, -1.7f);
    EXPECT_EQ(DumpOf(*copy), DumpOf(r));
}

TEST(QelZTiffExifSigmaTest, WhiteBalanceAndModelTables) {
    const struct {
        const char* wb;
        int32_t id;
    } wbs[] = {{"Auto", 0},         {"SUNLIGHT", 1},    {"Daylight", 1}, {"Overcast", 2}, {"shade", 3},
               {"Incandescent", 4}, {"Fluorescent", 5}, {"Flash", 6},    {"Custom", 7},   {"Moonlight", -1}};
    for (const auto& w : wbs) {
        Bytes file = Container(Header(), {{"PROP", Properties(AsciiProps({{"wb_desc", w.wb}}))}});
        QelZTiffExifSigma r;
        MemoryStream s(file);
        ASSERT_EQ(r.Read(&s), 0);
        EXPECT_EQ(r.m_lWBType, w.id) << w.wb;
    }
    const struct {
        const char* model;
        int32_t id;
    } models[] = {{"SIGMA RA10", 1}, {"SIGMA VA14", 2}, {"x530", 3},       {"SIGMA RO1", 4},
                  {"SIGMA VU2", 5},  {"sigma zo1z", 7}, {"sigma ro1", -1}, {"SIGMA SD10", -1}};
    for (const auto& m : models) {
        Bytes file = Container(Header(), {{"PROP", Properties(AsciiProps({{"CAMMODEL", m.model}}))}});
        QelZTiffExifSigma r;
        MemoryStream s(file);
        ASSERT_EQ(r.Read(&s), 0);
        EXPECT_EQ(r.m_lModelID, m.id) << m.model;
    }
}

TEST(QelZTiffExifSigmaTest, PropertyTextsAreCutAndConverted) {
    std::u16string longValue(300, u'x');
    Bytes file = Container(Header(), {{"PROP", Properties({{u"LONG", longValue},
                                                          {u"UNI", u"\u00e9t\u00e9 \u65e5\U0001F600"},
                                                          {u"LAST", u"tail"}})}});
    // Cut the section inside the last value: the text ends at the section's end.
    QelZTiffExifSigma r;
    MemoryStream s(file);
    ASSERT_EQ(r.Read(&s), 0);
    ASSERT_EQ(r.GetPropertyCount(), 3);
    EXPECT_EQ(std::string(r.GetProperty(0)->strValue), std::string(255, 'x'));
    EXPECT_EQ(std::string(r.GetProperty(1)->strValue), "\xc3\xa9t\xc3\xa9 \xe6\x97\xa5\xf0\x9f\x98\x80");

    // A property section whose last value runs past its end.
    Bytes props = Properties({{u"NAME", u"abcdef"}});
    props.resize(props.size() - 6);  // "abcd" is left of the value, without its terminator
    Bytes cut = Container(Header(), {{"PROP", props}});
    QelZTiffExifSigma c;
    MemoryStream cs(cut);
    ASSERT_EQ(c.Read(&cs), 0);
    ASSERT_EQ(c.GetPropertyCount(), 1);
    EXPECT_STREQ(c.GetProperty(0)->strValue, "abcd");
}

TEST(QelZTiffExifSigmaTest, ZeroEntriesGiveEmptyMakeAndModel) {
    Bytes file = Container(Header(), {});
    QelZTiffExifSigma r;
    MemoryStream s(file);
    ASSERT_EQ(r.Read(&s), 0);
    EXPECT_EQ(r.GetEntryCount(), 0);
    QelZString make("x"), model("x");
    EXPECT_EQ(r.GetMake(&make, 0), 0);
    EXPECT_EQ(r.GetModel(&model, 0), 0);
    EXPECT_STREQ(make, "");
    EXPECT_STREQ(model, "");
}

TEST(QelZTiffExifSigmaTest, PreviewRolesAndExif) {
    const Bytes big = PreviewJpeg("SIGMA", "SIGMA DP2"), small = PreviewJpeg("SIGMA", "SIGMA SMALL");
    struct Case {
        const char* name;
        std::vector<Section> sections;
        int jpeg, thumbnail;  // entry indices
        const char* model;
    } cases[] = {
        {"one preview", {{"IMA2", Image(2, 18, 8, 8, big)}}, 0, -1, "SIGMA DP2"},
        {"second at least the first's section length",
         {{"IMA2", Image(2, 18, 8, 8, small)}, {"IMA2", Image(2, 18, 8, 8, big, int64_t(small.size()) + 28)}},
         1, 0, "SIGMA DP2"},
        {"second smaller",
         {{"IMA2", Image(2, 18, 8, 8, big)}, {"IMA2", Image(2, 18, 8, 8, small, 10)}},
         0, 1, "SIGMA DP2"},
        {"uncompressed thumbnail", {{"IMA2", Image(2, 3, 8, 8, Bytes(192, 0))}, {"IMA2", Image(2, 18, 8, 8, big)}},
         1, 0, "SIGMA DP2"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file = Container(Header(), c.sections);
        QelZTiffExifSigma r;
        MemoryStream s(file);
        ASSERT_EQ(r.Read(&s), 0);
        EXPECT_EQ(r.GetJpegOffset(), r.GetEntry(c.jpeg)->lDataOffset);
        EXPECT_EQ(r.GetThumbnailOffset(), c.thumbnail < 0 ? -1 : r.GetEntry(c.thumbnail)->lDataOffset);
        QelZString model;
        ASSERT_EQ(r.GetModel(&model, 0), 0);
        EXPECT_STREQ(model, c.model);
    }
}

TEST(QelZTiffExifSigmaTest, Format30Planes) {
    const uint16_t initial[4] = {11, 22, 33, 44};
    const uint32_t sizes[3] = {100, 33, 7};
    Bytes file = Container(Header(), {{"IMA2", Raw30(2640, 1760, initial, sizes)}});
    QelZTiffExifSigma r;
    MemoryStream s(file);
    ASSERT_EQ(r.Read(&s), 0);
    const int32_t d = r.GetRawOffset();
    EXPECT_EQ(d, r.GetEntry(0)->lOffset + 76);
    int32_t ro = 0, go = 0, bo = 0, rl = 0, gl = 0, bl = 0;
    uint16_t a = 0, b = 0, c = 0;
    ASSERT_EQ(r.GetRGBOffset(&ro, &go, &bo), 0);
    EXPECT_EQ(ro, d);
    EXPECT_EQ(go, d + 112);
    EXPECT_EQ(bo, d + 160);
    ASSERT_EQ(r.GetRGBDataLength(&rl, &gl, &bl), 0);
    EXPECT_EQ(rl, 100);
    EXPECT_EQ(gl, 33);
    EXPECT_EQ(bl, 7);
    ASSERT_EQ(r.GetInitialValue(&a, &b, &c), 0);
    EXPECT_EQ(a, 11);
    EXPECT_EQ(b, 22);
    EXPECT_EQ(c, 33);
    EXPECT_EQ(file[size_t(go)], 0xA1);
    EXPECT_EQ(file[size_t(bo)], 0xA2);
}

TEST(QelZTiffExifSigmaTest, DirectoryScan) {
    const Bytes props = PropsSection();
    // The directory begins 4 bytes before the point where the scan's first window slides on.
    const size_t slide = size_t(QelZTiffExifSigma::kScanWindow - QelZTiffExifSigma::kScanKeep);
    const size_t straddle = slide - 4 - (props.size() + 3) / 4 * 4;
    struct Case {
        const char* name;
        size_t pad;
        int32_t bias;
        int16_t status;
    } const cases[] = {
        {"directory behind the header", 0, 0, 0},
        {"several windows further", 3 * 1024 * 1024 + 6, 0, 0},
        {"straddling the window's slide point", straddle, 0, 0},
        {"back-pointer wrong", 0, 4, -1},
        {"beyond 20 MiB", 20 * 1024 * 1024, 0, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file = Container(Header(), {{"PROP", props}}, c.bias, c.pad);
        int32_t length = -1;
        const int16_t st = mnote_test::FullCheck<QelZTiffExifSigma>(file, &QelZTiffExifSigma::IsValidX3F, &length);
        EXPECT_EQ(st, c.status);
        if (c.status == 0) {
            EXPECT_EQ(length, int32_t(file.size()));
        }
    }
    // The container may follow other bytes: its offsets count from its own start.
    Bytes file = Container(Header(), {{"PROP", props}});
    Bytes shifted(100, 0xEE);
    Append(shifted, file);
    Append(shifted, Bytes(50, 0));
    QelZTiffExifSigma r;
    MemoryStream s(shifted);
    ASSERT_EQ(s.SetMarker(100, QelZStorage::FROM_BEGIN), 0);
    int32_t length = -1;
    ASSERT_EQ(r.IsValidX3F(&s, &length), 0);
    EXPECT_EQ(length, int32_t(file.size()));
    EXPECT_EQ(r.GetPropertyCount(), 5);
}

TEST(QelZTiffExifSigmaTest, ReadFailures) {
    Bytes good = Container(Header(), {{"PROP", PropsSection()}, {"IMA2", Image(3, 5, 64, 48, Bytes(10, 0))}});
    struct Case {
        const char* name;
        Bytes file;
        int16_t status;
    };
    Bytes wrongMagic = good;
    wrongMagic[0] = 'X';
    Bytes badLength = good;
    Set32(badLength, badLength.size() - 4, uint32_t(badLength.size() - 4 - 13));
    Bytes notSECd = good;
    const size_t dir = good.size() - 4 - 36;
    notSECd[dir] = 'X';
    Bytes count = good;
    Set32(count, dir + 8, 7);
    Bytes lastSection = good;  // the last section lies beyond the file
    Set32(lastSection, dir + 24, 0x7fff0000);
    std::vector<Case> cases = {
        {"not FOVb", wrongMagic, -2},
        {"directory length", badLength, -5},
        {"no SECd", notSECd, -4},
        {"count", count, -3},
        {"short", Bytes(good.begin(), good.begin() + 233), -5},
        {"last section unreadable", lastSection, -1},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        QelZTiffExifSigma r;
        MemoryStream s(c.file);
        EXPECT_EQ(r.Read(&s), c.status);
        EXPECT_EQ(r.GetPropertyCount(), 0);  // released on failure
        DumpOf(r);
    }
    // The sections before the unreadable one were read.
    QelZTiffExifSigma r;
    MemoryStream s(lastSection);
    r.Read(&s);
    EXPECT_EQ(r.GetEntryCount(), 2);
    EXPECT_EQ(r.GetEntry(0)->lDataSize > 0, true);
}

// ---- Calibration ----

struct CalCase {
    const char* name;
    Bytes block;
};

QelZTiffExifSigma::CamFileData Parse(const Bytes& b, int16_t* st) {
    QelZTiffExifSigma::CamFileData d;
    *st = d.Init(b.data(), int32_t(b.size()));
    return d;
}

TEST(QelZTiffExifSigmaTest, CalibrationParse) {
    int16_t st = 0;
    const std::vector<float> gain = {1.5f, 1.0f, 2.25f};
    const std::vector<float> m9 = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    std::vector<float> planes(10 * 20 * 3);
    for (size_t i = 0; i < planes.size(); ++i) planes[i] = float(i);
    const Bytes chain = Chain({
        CMbT("Info", "camera calibration"),
        CMbP("Params", {{"ISO", "100"}, {"Mode", "HI"}}),
        CMbM("RO1_SpatialGain", 3, {10, 20, 3}, Floats(planes)),
        CMbM("SpatialGainX", 3, {1, 1, 3}, Floats({9, 9, 9})),
        CMbM("spatialgain_shade", 3, {1, 2, 3}, Floats({1, 2, 3, 4, 5, 6})),
        CMbM("SunlightWBGain", 3, {3}, Floats(gain)),
        CMbM("CamToXYZ_Flash_Original", 3, {3, 3}, Floats(m9)),
        CMbM("CamToXYZ_Flash", 3, {3, 3}, Floats({9, 8, 7, 6, 5, 4, 3, 2, 1})),
        CMbM("SaturationLevel", 6, {3}, Words16({4000, 4010, 4020})),
        CMbM("RawSaturationLevel", 3, {3}, Words16({1, 2, 3, 4, 5, 6})),
        CMbM("KeepImageArea", 1, {4}, Words32({10, 20, 99, 199})),
        CMbM("CalTemperature", 3, {1}, Floats({21.5f})),
        CMbM("Unknown", 7, {2}, Words32({1, 2})),
    });
    const auto d = Parse(chain, &st);
    EXPECT_EQ(st, 0);
    EXPECT_TRUE(d.bParsed);
    ASSERT_EQ(d.SpatialGain[0].GetRowCount(), 10);
    ASSERT_EQ(d.SpatialGain[2].GetColumnCount(), 20);
    EXPECT_EQ(d.SpatialGain[1].At(3, 7), double((3 * 20 + 7) * 3 + 1));
    EXPECT_EQ(d.SpatialGain_Shade[2].At(0, 1), 6.0);
    EXPECT_EQ(d.dSunlightWBGain[2], 2.25);
    EXPECT_EQ(d.dCamToXYZ_Flash_Original[0][1], 4.0);  // column by column
    EXPECT_EQ(d.dCamToXYZ_Flash_Original[2][0], 3.0);
    EXPECT_EQ(d.dCamToXYZ_Flash[0][0], 9.0);
    EXPECT_EQ(d.lSaturationLevel[2], 4020);
    EXPECT_EQ(d.lRawSaturationLevel[0], -1);  // type 3 is not a level
    EXPECT_EQ(d.lKeepImageArea[2], 100);
    EXPECT_EQ(d.lKeepImageArea[3], 200);
    EXPECT_EQ(d.dCalTemperature, 21.5);
    EXPECT_EQ(d.dSensorTemperature, -1024.0);

    struct Fail {
        const char* name;
        Bytes bytes;
        int16_t status;
    };
    Bytes zeroLength = Chain({CMbT("A", "x"), CMbT("B", "y")});
    Set32(zeroLength, 8, 0);
    Bytes pastEnd = Chain({CMbT("A", "x")});
    Set32(pastEnd, 8, 4000);
    Bytes valuesOutside = Chain({CMbM("SunlightWBGain", 3, {3}, Floats({1, 2, 3}))});
    valuesOutside.resize(valuesOutside.size() - 12 - 8);
    Set32(valuesOutside, 8, uint32_t(valuesOutside.size()));
    valuesOutside.insert(valuesOutside.end(), 12, 0);
    const std::vector<Fail> fails = {
        {"17 dimensions", Chain({CMbM("X", 3, std::vector<uint32_t>(17, 1), Floats({1}))}), -1},
        {"text of 1023 characters", Chain({CMbT("T", std::string(1023, 'a'))}), -1},
        {"not CMb", Bytes(40, 'z'), 1},
        {"12 bytes", Bytes(12, 0), -1},
        {"zero block length", zeroLength, -1},
        {"block past the end", pastEnd, -1},
        {"values outside the block", valuesOutside, -1},
    };
    for (const auto& f : fails) {
        SCOPED_TRACE(f.name);
        const auto r = Parse(f.bytes, &st);
        EXPECT_EQ(st, f.status);
        EXPECT_TRUE(r.bParsed);
    }
    Bytes second = Chain({CMbT("A", "x"), CMbT("B", "y")});
    second[second.size() - 12 - 1] = 0;
    const size_t b2 = CMbT("A", "x").size();
    second[b2] = 'X';  // the second block does not begin "CMb"
    Parse(second, &st);
    EXPECT_EQ(st, 1);
}

Bytes CalibratedFile(const Bytes& block, uint32_t width = 640, uint32_t height = 480) {
    return Container(Header(), {{"IMA2", Image(3, 5, width, height, Bytes(16, 0))},
                                {"CAMF", Camf2(block)},
                                {"PROP", PropsSection()}});
}

TEST(QelZTiffExifSigmaTest, CalibrationGettersParseOnce) {
    ToyCamfile toy;
    const Bytes block = Chain({CMbM("SensorTemperature", 3, {1}, Floats({33.0f})),
                               CMbM("SaturationLevel", 0, {3}, Words16({4000, 4010, 4020})),
                               CMbM("BadPixels", 2, {5},
                                    Words32({(0u << 20) | (5u << 8), (7u << 20) | (0u << 8), (0u << 20) | (0u << 8),
                                             (479u << 20) | (639u << 8), (480u << 20) | (3u << 8)}))});
    Bytes file = CalibratedFile(block);
    QelZTiffExifSigma r;
    MemoryStream s(file);
    ASSERT_EQ(r.Read(&s), 0);
    ASSERT_EQ(r.GetCamFileBytes().GetCount(), int32_t(block.size()));
    double t = 0;
    EXPECT_EQ(r.GetSensorTemp(&t), 0);
    EXPECT_EQ(t, 33.0);
    EXPECT_EQ(r.GetCalTemp(&t), -1);  // parsed already, no value
    int32_t a = 0, b = 0, c = 0;
    ASSERT_EQ(r.GetSaturationLevel(&a, &b, &c), 0);
    EXPECT_EQ(a, 4000);
    EXPECT_EQ(b, 4010);
    EXPECT_EQ(c, 4020);
    EXPECT_EQ(r.GetRawSaturationLevel(&a, nullptr, nullptr), -1);
    QelZMatrixN planes[3];
    EXPECT_EQ(r.GetSpatialGain(planes), -1);  // parsed, empty

    QelZPixelDefects defects;
    ASSERT_EQ(r.GetBadPixels(&defects), 0);
    // Row 0, column 0 and the corner are registered; the entry beyond the last row is not.
    EXPECT_EQ(defects.GetCount(), 4);
    EXPECT_EQ(defects.IsDefectPixel(5, 0), 1);
    EXPECT_EQ(defects.IsDefectPixel(0, 7), 1);
    EXPECT_EQ(defects.IsDefectPixel(0, 0), 1);
    EXPECT_EQ(defects.IsDefectPixel(639, 479), 1);
    EXPECT_EQ(defects.IsDefectPixel(3, 100), 0);

    // The first spatial-gain call of a fresh reader parses and answers 0 with empty planes.
    QelZTiffExifSigma fresh;
    MemoryStream s2(file);
    ASSERT_EQ(fresh.Read(&s2), 0);
    EXPECT_EQ(fresh.GetSpatialGain_Sunlight(planes), 0);
    EXPECT_EQ(planes[0].GetRowCount(), 0);
    EXPECT_EQ(fresh.GetSpatialGain_Sunlight(planes), -1);

    // Not "CMb": the first temperature getter answers 1, later ones -1.
    QelZTiffExifSigma notCMb;
    Bytes junk = CalibratedFile(Bytes(40, 'q'));
    MemoryStream s3(junk);
    ASSERT_EQ(notCMb.Read(&s3), 0);
    EXPECT_EQ(notCMb.GetCalTemp(&t), 1);
    EXPECT_EQ(notCMb.GetSensorTemp(&t), -1);

    // A matrix of 17 dimensions: the parse answers -1, and every temperature getter after it.
    QelZTiffExifSigma deep;
    Bytes d17 = CalibratedFile(Chain({CMbM("X", 3, std::vector<uint32_t>(17, 1), Floats({1}))}));
    MemoryStream s4(d17);
    ASSERT_EQ(deep.Read(&s4), 0);
    EXPECT_EQ(deep.GetSensorTemp(&t), -1);
    EXPECT_EQ(deep.GetCalTemp(&t), -1);
}

TEST(QelZTiffExifSigmaTest, CalibrationWithoutDescramblerIsEmpty) {
    Bytes file = CalibratedFile(Chain({CMbM("CalTemperature", 3, {1}, Floats({20.0f}))}));
    QelZTiffExifSigma r;
    MemoryStream s(file);
    ASSERT_EQ(r.Read(&s), 0);
    EXPECT_EQ(r.GetCamFileBytes().GetCount(), 0);
    double t = 0;
    EXPECT_EQ(r.GetCalTemp(&t), -1);
    EXPECT_EQ(r.GetBadPixels(nullptr), -1);
    int32_t a = 0;
    EXPECT_EQ(r.GetSaturationLevel(&a, nullptr, nullptr), -1);
    QelZBuffer<uint8_t> out;
    MemoryStream s2(file);
    EXPECT_EQ(r.DecodeCamfileData(&out, &s2), -1);

    // Kind 4 is left to the raw input.
    Bytes k4 = Container(Header(), {{"CAMF", Camf4(10, 20, Bytes(30, 7))}});
    QelZTiffExifSigma r4;
    MemoryStream s4(k4);
    ASSERT_EQ(r4.Read(&s4), 0);
    MemoryStream s5(k4);
    EXPECT_EQ(r4.DecodeCamfileData(&out, &s5), -2);
    ASSERT_NE(r4.GetCamFileEntry(), nullptr);
    EXPECT_EQ(r4.GetCamFileEntry()->lColumns, 10);
    EXPECT_EQ(r4.GetCamFileEntry()->lDataSize, 30);
    EXPECT_EQ(r4.m_usCamFileInitialValue, 0x1FF);
    EXPECT_EQ(r4.m_lCamFileLength, 999);
}

TEST(QelZTiffExifSigmaTest, CamfileParamAndMatrixLookups) {
    const Bytes chain = Chain({CMbP("Params", {{"ISO", "100"}, {"Mode", "HI"}}),
                               CMbM("Gains", 3, {2, 2}, Floats({1, 2, 3, 4})),
                               CMbM("Ints", 1, {2}, Words32({1, 2}))});
    const QelZBuffer<uint8_t> bytes = mnote_test::Buf(chain);
    EXPECT_STREQ(QelZTiffExifSigma::GetCamfileParam(bytes, "Params", "Mode"), "HI");
    EXPECT_EQ(QelZTiffExifSigma::GetCamfileParam(bytes, "params", "Mode"), nullptr);
    EXPECT_EQ(QelZTiffExifSigma::GetCamfileParam(bytes, "Params", "Nope"), nullptr);
    QelZListTemplate<uint32_t> values;
    QelZListTemplate<int32_t> dims;
    ASSERT_EQ(QelZTiffExifSigma::GetCamfileMatrix(bytes, "Gains", &values, &dims), 0);
    EXPECT_EQ(values.GetNum(), 4);
    EXPECT_EQ(dims.GetNum(), 2);
    float f;
    std::memcpy(&f, values.Get(3), 4);
    EXPECT_EQ(f, 4.0f);
    EXPECT_EQ(QelZTiffExifSigma::GetCamfileMatrix(bytes, "Ints", &values, nullptr), -1);
    EXPECT_EQ(QelZTiffExifSigma::GetCamfileMatrix(bytes, "None", &values, nullptr), 0);
}

// ---- Dump ----

TEST(QelZTiffExifSigmaTest, DumpMatchesCommittedText) {
    ToyCamfile toy;
    const uint16_t initial[4] = {1, 2, 3, 4};
    const uint32_t sizes[3] = {100, 33, 7};
    const Bytes block = Chain({CMbT("Info", "calibration"), CMbP("Params", {{"ISO", "100"}}),
                               CMbM("CamToXYZ_Flash", 3, {3, 3}, Floats({1, 2, 3, 4, 5, 6, 7, 8, 9})),
                               CMbM("Words", 0, {2}, Words16({0x1234, 0xBEEF})),
                               CMbM("Bytes", 5, {3}, {1, 2, 3}), CMbM("Odd", 9, {2}, Words16({7, 8})),
                               BlockEnd(BlockStart('Z', "Mystery"))});
    Bytes file = Container(Header(), {{"IMA2", Raw30(64, 48, initial, sizes)},
                                      {"CAMF", Camf2(block)},
                                      {"PROP", Properties(AsciiProps({{"CAMMODEL", "SIGMA DP2"}, {"ISO", "100"}}))}});
    QelZTiffExifSigma r;
    MemoryStream s(file);
    ASSERT_EQ(r.Read(&s), 0);
    const std::string dump = DumpOf(r);
    const size_t from = dump.find("\n<<< HOVb Header");
    ASSERT_NE(from, std::string::npos);
    const std::string path = std::string(MORVELIN_TESTS_SOURCE_DIR) + "/qelz/makernote/data/x3f_dump.txt";
    EXPECT_EQ(dump.substr(from), morvelin_test::ReadWholeFile(path));

    QelZMapAnalize map;
    ASSERT_EQ(r.MakeDumpMapping(&map), 0);
    const auto labelAt = [&](int32_t offset, int32_t length, const std::string& label) {
        for (int32_t i = 0; i < map.GetNum(); ++i) {
            const auto* e = map.Get(i);
            if (e->GetOffset() == offset && e->GetLength() == length && std::string(e->GetLabel()) == label)
                return true;
        }
        return false;
    };
    const int32_t s0 = r.GetEntry(0)->lOffset, d = r.GetDirOffset();
    EXPECT_TRUE(labelAt(0, 4, "[FOVb Header]: FileTypeID=\"HOVb\"\n"));
    EXPECT_TRUE(labelAt(28, 4, " ImageColumn:INT16U[1]=2268\n"));
    EXPECT_TRUE(labelAt(40, 32, " WhiteBalanceLabelString:INT8U[32]=53,75,6e,6c,69,67,68,74,00,00,00,00,00,00,00,00,"
                                "00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00\n"));
    EXPECT_TRUE(labelAt(d, 4, "[DirectorySection]: SectionID=\"SECd\"\n"));
    EXPECT_TRUE(labelAt(d + 12, 4, " [Entry-1] : Offset:INT32U[1]=000000e8\n"));
    EXPECT_TRUE(labelAt(int32_t(file.size()) - 4, 4, " OffsetOfDirectorySection=" + [&] {
        char b[16];
        std::snprintf(b, sizeof b, "%08x\n", unsigned(d));
        return std::string(b);
    }()));
    EXPECT_TRUE(labelAt(s0, 4, "[IMA2] Section : SectionID:INT8U[4]=\"SECi\"\n"));
    EXPECT_TRUE(labelAt(s0 + 36, 28, " Haffman Table:INT16U[14]=0100,0101,0102,0103,0104,0105,0106,0107,0108,0109,"
                                     "010a,010b,010c,010d\n"));
    EXPECT_TRUE(labelAt(s0 + 76 + 112, 33, " Main Raw image data[G]:INT8U[0x00000021]\n"));
    EXPECT_TRUE(labelAt(r.GetEntry(1)->lOffset + 16, 408, " Camfile data:INT8U[408]\n"));
    EXPECT_TRUE(labelAt(r.GetEntry(2)->lOffset + 8, 4, " Number of entries:INT16U[1]=2\n"));

    // A calibration buffer of 12 bytes prints only its section line.
    QelZTiffExifSigma twelve;
    Bytes f12 = CalibratedFile(Bytes(12, 'C'));
    MemoryStream s12(f12);
    ASSERT_EQ(twelve.Read(&s12), 0);
    const std::string d12 = DumpOf(twelve);
    const size_t cam = d12.find("<<< Camfile section");
    ASSERT_NE(cam, std::string::npos);
    EXPECT_EQ(d12.find('\n', cam) + 1, d12.size());

    // A reader that failed before the directory dumps its header part only.
    Bytes broken = file;
    Set32(broken, broken.size() - 4, 1);
    QelZTiffExifSigma failed;
    MemoryStream sb(broken);
    EXPECT_NE(failed.Read(&sb), 0);
    const std::string df = DumpOf(failed);
    EXPECT_NE(df.find("<<< HOVb Header[0bytes]"), std::string::npos);
    EXPECT_EQ(df.find("Directory Entry"), std::string::npos);
}

}  // namespace
