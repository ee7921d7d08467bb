// The Korvan reader on synthetic files: header forms, quick and full KVR checks, the body model
// and its gates, the camera-setting getters with their fallbacks, colour space, digital-filter
// history, defect lists, compression tables and the Zandrel block.
#include "qelz/makernote/QelZTiffExifKorvan.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <tuple>
#include <string>
#include <utility>

#include "qelz/makernote/KorvanDevelop.h"
#include "qelz/makernote/KorvanFiles.h"
#include "qelz/makernote/ReaderTestSupport.h"
#include "qelz/io/QelZStorageTools.h"
#include "qelz/rawcodec/QelZPixelDefects.h"

namespace {

using namespace korvan_test;
using exif_test::MemoryStream;
using mnote_test::HeadOf;

// Installs the test's body-model table for the scope of a test.
struct ModelTable {
    ModelTable() {
        const std::vector<int32_t> ids = TestModelTable();
        QelZTiffExifKorvan::SetKBModelTable(ids.data(), int32_t(ids.size()));
    }
    ~ModelTable() { QelZTiffExifKorvan::SetKBModelTable(nullptr, 0); }
};

Bytes Str(const std::string& s) { return Bytes(s.begin(), s.end()); }
Bytes Cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A reader holding the note of a KVR file with the given extra note entries.
struct ReadKvr {
    explicit ReadKvr(const KvrSpec& spec) : file(MakeKvr(spec)) {
        MemoryStream s(file);
        status = reader.Read(&s);
    }
    Bytes file;
    QelZTiffExifKorvan reader;
    int16_t status = -1;
};

ReadKvr WithNote(std::vector<Entry> (*entries)(const TiffBytes&), bool big = true) {
    KvrSpec spec;
    spec.big = big;
    spec.extraNote = entries(TiffBytes(big));
    return ReadKvr(spec);
}

TEST(QelZTiffExifKorvan, HeaderJudgement) {
    const Bytes zII = Cat(Str(std::string("ZANDREL\0II*\0", 12)), Bytes{1, 2, 3, 4});
    const Bytes zMM = Cat(Str(std::string("ZANDREL\0MM\0*", 12)), Bytes{1, 2, 3, 4});
    const Bytes zaII = Cat(Str(std::string("ZANAREL\0II*\0", 12)), Bytes{1, 2, 3, 4});
    const struct {
        const char* name;
        Bytes bytes;
        int32_t offset;
        int big;  // -1: not written
    } cases[] = {
        {"KRV MM", Str(std::string("KRV\0MM", 6)), 6, 1},
        {"KRV II", Str(std::string("KRV\0II\0\0", 8)), 6, 0},
        {"KRV XY", Str(std::string("KRV\0XY", 6)), -1, -1},
        {"KRV five bytes", Str(std::string("KRV\0M", 5)), -1, -1},
        {"KORVAN II", Str(std::string("KORVAN \0II", 10)), 10, 0},
        {"KORVAN nine bytes", Str(std::string("KORVAN \0I", 9)), -1, -1},
        {"KORVAN without blank", Str(std::string("KORVAN\0\0II", 10)), -1, -1},
        {"ZANDREL II 0010", Cat(zII, Str("0010")), 20, 0},
        {"ZANDREL II 0100", Cat(zII, Str("0100")), 10, 0},
        {"ZANDREL MM 0100", Cat(zMM, Str("0100")), 20, 1},
        {"ZANDREL MM 0010", Cat(zMM, Str("0010")), 10, 1},
        {"ZANAREL II 0010", Cat(zaII, Str("0010")), 20, 0},
        {"ZANDREL II short of the version", zII, 10, 0},
        {"ZANDREL bad mark", Str(std::string("ZANDREL\0XX\0\0", 12)), -1, -1},
        {"zandrel lower case", Str(std::string("zandrel\0II\0\0", 12)), -1, -1},
        {"other maker", Str("Nikon\0\x02\x10\0\0"), -1, -1},
        {"empty", Bytes{}, -1, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        uint8_t big = 7;
        EXPECT_EQ(QelZTiffExifKorvan::JudgeMakerNoteHeaderStatic(c.bytes.data(), int32_t(c.bytes.size()), &big),
                  c.offset);
        if (c.big >= 0) { EXPECT_EQ(big, c.big); }
        QelZTiffExifKorvan r;
        EXPECT_EQ(r.JudgeMakerNoteHeader(c.bytes.data(), int32_t(c.bytes.size())), c.offset);
    }
    EXPECT_EQ(QelZTiffExifKorvan::JudgeMakerNoteHeaderStatic(nullptr, 10, nullptr), -1);
}

TEST(QelZTiffExifKorvan, QuickCheck) {
    using mnote_test::Head;
    const struct {
        const char* name;
        Bytes head;
        size_t copy;
        int16_t status;
    } cases[] = {
        {"KORVAN at 2", Head(true, {{2, "KORVAN"}}), 512, 0},
        {"firm name", Head(true, {{100, "KORVAN Corporation"}}), 512, 0},
        {"Zandrel name", Head(true, {{100, "ZANDREL TRELVOS"}}), 512, 0},
        {"KORVAN at 493", Head(true, {{493, "KORVAN"}}), 512, 0},
        {"KORVAN at 494", Head(true, {{494, "KORVAN"}}), 512, -1},
        {"511 bytes", Head(true, {{100, "KORVAN"}}, 511), 512, -1},
        {"little-endian", Head(false, {{100, "KORVAN"}}), 512, -1},
        {"no maker text", Head(true, {{100, "KORVA"}}), 512, -1},
        {"synthetic KVR", MakeKvr(), 512, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(QelZTiffExifKorvan::PreCheckKVR(HeadOf(c.head, c.copy)), c.status);
    }
}

TEST(QelZTiffExifKorvan, FullCheck) {
    const Bytes whole = MakeKvr();
    const struct {
        const char* name;
        KvrSpec spec;
        int16_t status;
        bool lengthIsFile;
    } cases[] = {
        {"complete", KvrSpec(), 0, true},
        {"little-endian", [] { KvrSpec s; s.big = false; return s; }(), 0, true},
        {"Zandrel make", [] { KvrSpec s; s.make = "Zandrel Trelvos"; return s; }(), 0, true},
        {"no tag 56", [] { KvrSpec s; s.topLeft = false; return s; }(), -1, false},
        {"no tag 57", [] { KvrSpec s; s.xySize = false; return s; }(), -1, false},
        {"other make", [] { KvrSpec s; s.make = "NIKON"; return s; }(), -1, false},
        {"two directories", [] { KvrSpec s; s.directories = 2; return s; }(), -1, false},
        {"preview without SOI", [] { KvrSpec s; s.jpegSoi = false; return s; }(), -1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes file = MakeKvr(c.spec);
        int32_t length = -1;
        EXPECT_EQ(mnote_test::FullCheck<QelZTiffExifKorvan>(file, &QelZTiffExifKorvan::IsValidKVR, &length), c.status);
        if (c.lengthIsFile) { EXPECT_EQ(length, int32_t(file.size())); }
    }
    // Without a preview JPEG the check succeeds with the length of the structures read, never -1.
    KvrSpec noJpeg;
    noJpeg.previewJpeg = false;
    const Bytes file = MakeKvr(noJpeg);
    int32_t length = -1;
    EXPECT_EQ(mnote_test::FullCheck<QelZTiffExifKorvan>(file, &QelZTiffExifKorvan::IsValidKVR, &length), 0);
    EXPECT_GT(length, 0);
    EXPECT_LE(length, int32_t(file.size()));
    // Cut inside the preview: the structures reach past the stream, so no whole file is there.
    const Bytes cut(whole.begin(), whole.end() - 20);
    length = -1;
    EXPECT_NE(mnote_test::FullCheck<QelZTiffExifKorvan>(cut, &QelZTiffExifKorvan::IsValidKVR, &length), 0);
    EXPECT_EQ(length, -1);
    // A file placed after other data: the preview's offset counts from the file's start.
    Bytes shifted(100, 0xAA);
    shifted.insert(shifted.end(), whole.begin(), whole.end());
    MemoryStream s(shifted);
    ASSERT_EQ(QelZStorageTools::SeekStorage(&s, 100, QelZStorage::FROM_BEGIN), 0);
    QelZTiffExifKorvan r;
    length = -1;
    EXPECT_EQ(r.IsValidKVR(&s, &length), 0);
    EXPECT_EQ(length, int32_t(whole.size()));
}

TEST(QelZTiffExifKorvan, BodyModelAndGates) {
    ModelTable table;
    const struct {
        const char* name;
        bool tag;
        uint32_t id;
        int32_t body;
    } cases[] = {
        {"first id", true, 1000, 1},  {"last digit 9", true, 1009, 1}, {"second id plus 5", true, 1015, 2},
        {"body 15", true, 1140, 15},  {"body 19", true, 1189, 19},     {"unknown id", true, 5000, 0},
        {"below the table", true, 990, 0}, {"no tag", false, 0, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QelZTiffExifKorvan r;
        if (c.tag) {
            QelZTiffExifTag t;
            t.SetLONG(5, c.id);
            ASSERT_EQ(r.InsertOrReplaceMakerNoteTag(t, 0), 0);
        }
        _KVR_KB_MODEL_NUMBER m = KVR_BODY_UNKNOWN;
        EXPECT_EQ(r.GetKBModelNumber(&m), 0);
        EXPECT_EQ(int32_t(m), c.body);
    }
    // A SHORT tag 5 is not a model id.
    QelZTiffExifKorvan r;
    QelZTiffExifTag t;
    t.SetSHORT(5, 1000);
    r.InsertOrReplaceMakerNoteTag(t, 0);
    int32_t id = 7;
    EXPECT_EQ(r.GetKBModelNumberReal(&id), -1);
    EXPECT_EQ(id, 7);

    using Gate = bool (*)(_KVR_KB_MODEL_NUMBER);
    const struct {
        const char* name;
        Gate gate;
        int first, last;
    } gates[] = {
        {"IsTargetModel", QelZTiffExifKorvan::IsTargetModel, 1, 15},
        {"BeforeBody05", QelZTiffExifKorvan::IsTargetModelBeforeBody05, 1, 5},
        {"BeforeBody10", QelZTiffExifKorvan::IsTargetModelBeforeBody10, 1, 10},
        {"AfterBody01", QelZTiffExifKorvan::IsTargetModelAfterBody01, 1, 15},
        {"AfterBody08", QelZTiffExifKorvan::IsTargetModelAfterBody08, 8, 15},
        {"AfterBody10", QelZTiffExifKorvan::IsTargetModelAfterBody10, 10, 15},
        {"AfterBody11", QelZTiffExifKorvan::IsTargetModelAfterBody11, 11, 15},
    };
    for (const auto& g : gates)
        for (int b = -1; b <= 19; ++b) {
            SCOPED_TRACE(std::string(g.name) + " body " + std::to_string(b));
            EXPECT_EQ(g.gate(_KVR_KB_MODEL_NUMBER(b)), b >= g.first && b <= g.last);
        }
}

TEST(QelZTiffExifKorvan, BuiltInModelTableIsEmpty) {
    ReadKvr k{KvrSpec()};
    ASSERT_EQ(k.status, 0);
    _KVR_KB_MODEL_NUMBER m = KVR_BODY_NONE;
    EXPECT_EQ(k.reader.GetKBModelNumber(&m), 0);
    EXPECT_EQ(m, KVR_BODY_UNKNOWN);
    EXPECT_FALSE(QelZTiffExifKorvan::IsTargetModel(m));
}

Entry SShort(const TiffBytes& t, uint16_t tag, std::vector<int16_t> v) {
    Entry e{tag, 8, uint32_t(v.size()), {}};
    for (int16_t x : v) TiffBytes::Append(e.value, t.U16(uint16_t(x)));
    return e;
}

std::vector<Entry> SettingEntries(const TiffBytes& t) {
    const uint16_t code5000 = ColorTempCode(5000);
    return {
        TiffBytes::Byte(0, {1, 2, 3, 4}),
        t.Short(8, {3}),
        t.Short(9, {4}),
        t.Short(12, {5}),
        t.Short(13, {6}),
        t.Short(14, {7}),
        t.Short(19, {56}),
        t.Short(20, {24}),
        SShort(t, 22, {-3}),
        t.Short(23, {2}),
        t.Short(24, {3, 0x0205}),
        t.Short(25, {9}),
        t.Short(31, {5}),
        t.Short(32, {6}),
        t.Short(33, {65535}),
        TiffBytes::Byte(51, {1, 2, 3}),
        TiffBytes::Byte(52, {4, 5, 6, 7}),
        t.Short(53, {4000, 3000}),
        t.Short(55, {1}),
        t.Long(61, {16384}),
        t.Short(62, {300, 2, 0, 1}),
        t.Short(79, {2}),
        t.Short(80, {code5000}),
        t.Short(81, {100}),
        TiffBytes::Undefined(82, {0xFF, 0xFF, 0xFF, 0x9C}),
        TiffBytes::Undefined(91, {1, 2}),
        TiffBytes::Byte(92, {9, 8, 7, 6}),
        t.Short(103, {4}),
        TiffBytes::Undefined(105, {2}),
        TiffBytes::Undefined(107, {1, 99, 3, 4}),
        SShort(t, 108, {-2, 3}),
        SShort(t, 109, {1, -1}),
        SShort(t, 110, {5, 6}),
        TiffBytes::Byte(111, {8}),
        TiffBytes::Byte(112, {1, 2}),
        TiffBytes::Byte(113, {3, 4}),
        t.Short(115, {2}),
        t.Short(116, {3}),
        TiffBytes::Byte(121, {1}),
        TiffBytes::Byte(123, {2}),
        t.Long(126, {4095}),
        t.Short(127, {5, 6}),
        t.Short(512, {128, 129, 130, 131}),
        TiffBytes::Ascii(558, "Artist of the movie"),
    };
}

TEST(QelZTiffExifKorvan, SettingGettersReadTheirTags) {
    DevelopSeams seams;
    for (const bool big : {true, false}) {
        SCOPED_TRACE(big ? "MM" : "II");
        ReadKvr k = WithNote(SettingEntries, big);
        ASSERT_EQ(k.status, 0);
        const QelZTiffExifKorvan& r = k.reader;
        ASSERT_EQ(r.GetMakerNoteTagCount(), 47);
        int32_t a = -9, b = -9, c = -9, d = -9;
        _KVR_MAKERNOTE_VER ver{};
        EXPECT_EQ(r.GetMakerNoteVersion(&ver), 0);
        EXPECT_EQ(ver.v[3], 4);
        EXPECT_EQ(r.GetImageQuality(&a), 0);
        EXPECT_EQ(a, 3);
        EXPECT_EQ(r.GetImageResolution(&a, &b), 0);
        EXPECT_EQ(a, 4);
        EXPECT_EQ(b, -1);
        EXPECT_EQ(r.GetStrobeSetting(&a), 0);
        EXPECT_EQ(a, 5);
        EXPECT_EQ(r.GetAutoFocusSetting(&a), 0);
        EXPECT_EQ(a, 6);
        EXPECT_EQ(r.GetAutoFocusArea(&a), 0);
        EXPECT_EQ(a, 7);
        EXPECT_EQ(r.GetFNumber(&a), 0);
        EXPECT_EQ(a, 56);
        EXPECT_EQ(r.GetISOSpeedRatings(&a), 0);
        EXPECT_EQ(a, 6400);
        int16_t bias = 0;
        EXPECT_EQ(r.GetExposureBiasValue(&bias), 0);
        EXPECT_EQ(bias, -3);
        EXPECT_EQ(r.GetMeteringMode(&a), 0);
        EXPECT_EQ(a, 2);
        // Body 1 (model id 1000) has no extended bracketing.
        a = b = c = d = -9;
        EXPECT_EQ(r.GetBracket(&a, &b, &c, &d), -1);
        EXPECT_EQ(a, 3);
        EXPECT_EQ(b, 0);
        EXPECT_EQ(c, -9);
        EXPECT_EQ(r.GetUserSetLight(&a), 0);
        EXPECT_EQ(a, 9);
        EXPECT_EQ(r.GetSaturation(&a), 0);
        EXPECT_EQ(a, 5);
        EXPECT_EQ(r.GetContrast(&a), 0);
        EXPECT_EQ(a, 6);
        EXPECT_EQ(r.GetSharpness(&a), 0);
        EXPECT_EQ(a, 65535);
        EXPECT_EQ(r.GetExposureSetting(&a, &b, &c), 0);
        EXPECT_EQ(std::make_tuple(a, b, c), std::make_tuple(1, 2, 3));
        EXPECT_EQ(r.GetDriveSetting(&a, &b, &c, &d), 0);
        EXPECT_EQ(std::make_tuple(a, b, c, d), std::make_tuple(4, 5, 6, 7));
        EXPECT_EQ(r.GetSensorSize(&a, &b), 0);
        EXPECT_EQ(std::make_pair(a, b), std::make_pair(4000, 3000));
        EXPECT_EQ(r.GetRawValidImageTopLeft(&a, &b), 0);
        EXPECT_EQ(std::make_pair(a, b), std::make_pair(2, 1));
        EXPECT_EQ(r.GetRawValidImageXYSize(&a, &b), 0);
        EXPECT_EQ(std::make_pair(a, b), std::make_pair(12, 6));
        EXPECT_EQ(r.GetColorSpaceUserSelect(), 1);
        EXPECT_EQ(r.JudgeColorSpace(), 2);
        EXPECT_DOUBLE_EQ(r.GetDevelopGain(), 2.0);
        QelZBuffer<uint8_t> pad;
        ASSERT_EQ(r.GetEmbeddingImagePadding(&pad), 0);
        EXPECT_EQ(exif_test::ToBytes(pad), (Bytes{44, 2, 0, 1}));
        // Body 1 completes portraits with 0 whatever the tag says, unless any model is asked.
        EXPECT_EQ(r.GetCompletionPortrait(&a, 0), 0);
        EXPECT_EQ(a, 0);
        EXPECT_EQ(r.GetCompletionPortrait(&a, 1), 0);
        EXPECT_EQ(a, 2);
        EXPECT_EQ(r.GetSettingColorTemp(&a), 0);
        EXPECT_EQ(a, 5000);
        double shift = 9;
        EXPECT_EQ(r.GetWBShift(&shift), 0);
        EXPECT_DOUBLE_EQ(shift, 0.0);
        EXPECT_EQ(r.GetCCShift(&shift), 0);
        EXPECT_DOUBLE_EQ(shift, -0.01);
        EXPECT_EQ(r.GetSoftwareImageQuality(&a), 0);
        EXPECT_EQ(a, 258);
        QelZBuffer<uint8_t> vib;
        EXPECT_EQ(r.GetVibrationInfo(&vib), 0);
        EXPECT_EQ(exif_test::ToBytes(vib), (Bytes{9, 8, 7, 6}));
        EXPECT_EQ(r.GetCameraHue(&a), 0);
        EXPECT_EQ(a, 4);
        EXPECT_EQ(r.GetDRangeExpansion(&a), 0);
        EXPECT_EQ(a, 2);
        EXPECT_EQ(r.GetWorldTimeInfo(&a, &b, &c), 0);
        EXPECT_EQ(std::make_tuple(a, b, c), std::make_tuple(1, 3, 4));
        EXPECT_EQ(r.GetKey(&a, &b), 0);
        EXPECT_EQ(std::make_pair(a, b), std::make_pair(-2, 3));
        EXPECT_EQ(r.GetContHilight(&a, &b), 0);
        EXPECT_EQ(std::make_pair(a, b), std::make_pair(1, -1));
        EXPECT_EQ(r.GetContShadow(&a, &b), 0);
        EXPECT_EQ(std::make_pair(a, b), std::make_pair(5, 6));
        EXPECT_EQ(r.GetContEnhance(&a), 0);
        EXPECT_EQ(a, 8);
        EXPECT_EQ(r.GetSuperSharpness(&a, &b), 0);
        EXPECT_EQ(std::make_pair(a, b), std::make_pair(1, 2));
        EXPECT_EQ(r.GetHighSensNR(&a, &b), 0);
        EXPECT_EQ(std::make_pair(a, b), std::make_pair(3, 4));
        EXPECT_EQ(r.GetFilterEffect(&a), 0);
        EXPECT_EQ(a, 2);
        EXPECT_EQ(r.GetTuneColor(&a), 0);
        EXPECT_EQ(a, 3);
        EXPECT_EQ(r.GetShadowCorrect(&a, &b), 0);
        EXPECT_EQ(std::make_pair(a, b), std::make_pair(1, -1));
        EXPECT_EQ(r.GetCrossProcess(&a), 0);
        EXPECT_EQ(a, 2);
        EXPECT_EQ(r.GetTuneColorSilverLeaving(&a, &b), 0);
        EXPECT_EQ(std::make_pair(a, b), std::make_pair(5, 6));
        uint16_t ob[4] = {};
        EXPECT_EQ(r.GetOBCorrect(ob), 0);
        EXPECT_EQ(ob[3], 131);
        EXPECT_EQ(r.GetWhiteLevel(&a), 0);
        EXPECT_EQ(a, 4095);
        EXPECT_STREQ(static_cast<const char*>(r.GetArtistMovie()), "Artist of the movie");
        EXPECT_STREQ(static_cast<const char*>(r.GetCopyrightMovie()), "");
    }
}

TEST(QelZTiffExifKorvan, GetterFallbacksOnAnEmptyNote) {
    QelZTiffExifKorvan r;  // no note tags at all
    int32_t a = -9, b = -9, c = -9, d = -9;
    // Getters whose status is always 0 write their fallback.
    const struct {
        const char* name;
        int16_t (QelZTiffExifKorvan::*get)(int32_t*) const;
    } alwaysZero[] = {
        {"ImageQuality", &QelZTiffExifKorvan::GetImageQuality},   {"StrobeSetting", &QelZTiffExifKorvan::GetStrobeSetting},
        {"AF setting", &QelZTiffExifKorvan::GetAutoFocusSetting}, {"ISO index", &QelZTiffExifKorvan::GetISOSpeedRatingsValue},
        {"UserSetLight", &QelZTiffExifKorvan::GetUserSetLight},   {"Saturation", &QelZTiffExifKorvan::GetSaturation},
        {"Contrast", &QelZTiffExifKorvan::GetContrast},           {"Sharpness", &QelZTiffExifKorvan::GetSharpness},
    };
    for (const auto& g : alwaysZero) {
        SCOPED_TRACE(g.name);
        a = -9;
        EXPECT_EQ((r.*g.get)(&a), 0);
        EXPECT_EQ(a, -1);
    }
    // Getters that fail and leave their output untouched.
    const struct {
        const char* name;
        int16_t (QelZTiffExifKorvan::*get)(int32_t*) const;
    } untouched[] = {
        {"FNumber", &QelZTiffExifKorvan::GetFNumber},       {"MeteringMode", &QelZTiffExifKorvan::GetMeteringMode},
        {"ISO speed", &QelZTiffExifKorvan::GetISOSpeedRatings}, {"ColorTemp", &QelZTiffExifKorvan::GetSettingColorTemp},
        {"SoftwareQuality", &QelZTiffExifKorvan::GetSoftwareImageQuality}, {"CameraHue", &QelZTiffExifKorvan::GetCameraHue},
        {"DRange", &QelZTiffExifKorvan::GetDRangeExpansion}, {"ContEnhance", &QelZTiffExifKorvan::GetContEnhance},
        {"FilterEffect", &QelZTiffExifKorvan::GetFilterEffect}, {"TuneColor", &QelZTiffExifKorvan::GetTuneColor},
        {"WhiteLevel", &QelZTiffExifKorvan::GetWhiteLevel},
    };
    for (const auto& g : untouched) {
        SCOPED_TRACE(g.name);
        a = -9;
        EXPECT_EQ((r.*g.get)(&a), -1);
        EXPECT_EQ(a, -9);
    }
    a = b = c = d = -9;
    EXPECT_EQ(r.GetExposureSetting(&a, &b, &c), 0);
    EXPECT_EQ(std::make_tuple(a, b, c), std::make_tuple(-1, -1, -1));
    EXPECT_EQ(r.GetDriveSetting(&a, &b, &c, &d), 0);
    EXPECT_EQ(d, -1);
    EXPECT_EQ(r.GetAutoFocusArea(&a), -1);
    EXPECT_EQ(a, 0);
    a = 5;
    EXPECT_EQ(r.GetKey(&a, &b), -1);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(r.GetWorldTimeInfo(&a, &b, &c), -1);
    EXPECT_EQ(a, -1);
    EXPECT_EQ(r.GetShadowCorrect(&a, &b), -1);
    EXPECT_EQ(std::make_pair(a, b), std::make_pair(-1, -1));
    a = 9;
    EXPECT_EQ(r.GetCrossProcess(&a), -1);
    EXPECT_EQ(a, -1);
    EXPECT_EQ(r.GetTuneColorSilverLeaving(&a, &b), -1);
    EXPECT_EQ(std::make_pair(a, b), std::make_pair(-1, 0));
    uint16_t ob[4] = {1, 1, 1, 1}, noise[4] = {1, 1, 1, 1};
    EXPECT_EQ(r.GetOBCorrect(ob), 0);
    EXPECT_EQ(r.GetNoiseLevel(noise), 0);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(ob[i] + noise[i], 0);
    EXPECT_EQ(r.GetColorSpaceUserSelect(), -1);
    EXPECT_DOUBLE_EQ(r.GetDevelopGain(), 1.0);
    EXPECT_EQ(r.GetScreennailJPEGOffset(), -1);
    EXPECT_EQ(r.GetScreennailJPEGCodeSize(), -1);
    EXPECT_EQ(r.GetMakerNoteVersion(nullptr), -1);
    // Without a model, portrait completion is not read for target bodies only.
    EXPECT_EQ(r.GetCompletionPortrait(&a, 0), -1);
    a = 4;
    EXPECT_EQ(r.GetCompletionPortrait(&a, 1), -1);
    EXPECT_EQ(a, -1);
}

TEST(QelZTiffExifKorvan, TypedGettersRefuseOtherTypes) {
    QelZTiffExifKorvan r;
    QelZTiffExifTag t;
    t.SetLONG(8, 3);  // quality stored as LONG is unusable
    r.InsertOrReplaceMakerNoteTag(t, 0);
    t.SetSHORT(20, 25);
    r.InsertOrReplaceMakerNoteTag(t, 0);
    t.SetSHORT(9, nullptr, 0);  // SHORT without values
    r.InsertOrReplaceMakerNoteTag(t, 0);
    t.SetSHORT(22, 65533);
    r.InsertOrReplaceMakerNoteTag(t, 0);
    int32_t a = 0, b = 0;
    EXPECT_EQ(r.GetImageQuality(&a), 0);
    EXPECT_EQ(a, -1);
    EXPECT_EQ(r.GetISOSpeedRatings(&a), -1);
    EXPECT_EQ(r.GetImageResolution(&a, &b), -1);
    int16_t bias = 0;
    EXPECT_EQ(r.GetExposureBiasValue(&bias), 0);
    EXPECT_EQ(bias, -3);
}

TEST(QelZTiffExifKorvan, ColourSpaceFromTag55) {
    const struct {
        int value;  // -1: no tag
        int32_t expect;
    } cases[] = {{0, 1}, {1, 2}, {7, -1}, {-1, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        QelZTiffExifKorvan r;  // no Exif data: the model cannot decide
        if (c.value >= 0) {
            QelZTiffExifTag t;
            t.SetSHORT(55, uint16_t(c.value));
            r.InsertOrReplaceMakerNoteTag(t, 0);
        }
        EXPECT_EQ(r.JudgeColorSpace(), c.expect);
        EXPECT_EQ(r.GetColorSpace4Develop(), c.expect);
    }
}

TEST(QelZTiffExifKorvan, BracketAndPortraitFollowTheBody) {
    ModelTable table;
    const struct {
        int body;
        bool portraitTag;
        int16_t bracketStatus;
        int32_t extended;
        int16_t portraitStatus;
        int32_t portrait;
    } cases[] = {
        {3, true, -1, 0, 0, 4}, {8, true, 0, 1, 0, 4}, {12, false, 0, 1, 0, 0},
        {11, false, 0, 1, -1, -1}, {16, true, 0, 1, -1, 77},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        QelZTiffExifKorvan r;
        QelZTiffExifTag t;
        t.SetLONG(5, ModelIdOfBody(c.body) + 3);
        r.InsertOrReplaceMakerNoteTag(t, 0);
        const uint16_t bracket[2] = {2, 0x0304};
        t.SetSHORT(24, bracket, 2);
        r.InsertOrReplaceMakerNoteTag(t, 0);
        if (c.portraitTag) {
            t.SetSHORT(79, 4);
            r.InsertOrReplaceMakerNoteTag(t, 0);
        }
        int32_t step = -9, ext = -9, type = -9, value = -9;
        EXPECT_EQ(r.GetBracket(&step, &ext, &type, &value), c.bracketStatus);
        EXPECT_EQ(step, 2);
        EXPECT_EQ(ext, c.extended);
        if (c.extended) { EXPECT_EQ(std::make_pair(type, value), std::make_pair(3, 4)); }
        int32_t portrait = 77;
        EXPECT_EQ(r.GetCompletionPortrait(&portrait, 0), c.portraitStatus);
        EXPECT_EQ(portrait, c.portrait);
    }
}

TEST(QelZTiffExifKorvan, DigitalFilterHistory) {
    auto entry = [](uint8_t kind, uint8_t seed) {
        Bytes e = {kind};
        for (int i = 0; i < 16; ++i) e.push_back(uint8_t(seed + i));
        return e;
    };
    auto tag = [](int16_t first, const std::vector<Bytes>& entries) {
        Bytes b = {uint8_t(uint16_t(first) >> 8), uint8_t(first), 0x01, 0x02, 0x09};
        for (const Bytes& e : entries) b.insert(b.end(), e.begin(), e.end());
        return b;
    };
    Bytes shortTag = tag(1, {entry(0, 50)});
    shortTag.pop_back();
    std::vector<Bytes> many;
    for (int i = 0; i < 25; ++i) many.push_back(entry(uint8_t(i + 1), uint8_t(i)));
    const struct {
        const char* name;
        Bytes bytes;
        int16_t status;
        int16_t count;
    } cases[] = {
        {"one kind-0 entry", tag(1, {entry(0, 50)}), 0, 1},
        {"two entries", tag(3, {entry(7, 50), entry(255, 60)}), 0, 2},
        {"21 bytes", shortTag, -1, 0},
        {"first value 0", tag(0, {entry(1, 50)}), -1, 0},
        {"first value negative", tag(-2, {entry(1, 50)}), -1, 0},
        {"25 entries keep 20", tag(1, many), 0, 20},
        {"no entries", tag(1, {}), 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QelZTiffExifKorvan r;
        QelZTiffExifTag t;
        t.SetUNDEFINED(554, c.bytes.data(), int32_t(c.bytes.size()));
        r.InsertOrReplaceMakerNoteTag(t, 0);
        struct {
            _KVR_DIGITALFILTER_HIST h;
            uint8_t guard[64];
        } rec;
        std::memset(&rec, 0xEE, sizeof rec);
        EXPECT_EQ(r.GetDigitalFilterHist(&rec.h), c.status);
        for (uint8_t g : rec.guard) ASSERT_EQ(g, 0xEE);
        EXPECT_EQ(rec.h.second, c.status == 0 ? 0x0102 : 0);
        if (c.status != 0) continue;
        EXPECT_EQ(rec.h.count, c.count);
        EXPECT_EQ(rec.h.third, 9);
        if (std::string(c.name) == "one kind-0 entry") {
            EXPECT_EQ(rec.h.entries[0].kind, 0);
            EXPECT_EQ(rec.h.entries[0].params[0], 0xEE);  // parameters of kind 0 are not copied
        }
        if (std::string(c.name) == "two entries") {
            EXPECT_EQ(rec.h.entries[0].params[15], 50 + 15);
            EXPECT_EQ(rec.h.entries[1].params[0], 0xEE);
        }
        if (c.count == 20) { EXPECT_EQ(rec.h.entries[19].kind, 20); }
    }
    QelZTiffExifKorvan r;
    EXPECT_EQ(r.GetDigitalFilterHist(nullptr), -1);
}

// --- Defects ------------------------------------------------------------------------------------

std::set<std::pair<int, int>> Pixels(const QelZPixelDefects& map, int width, int height) {
    std::set<std::pair<int, int>> s;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (map.IsDefectPixel(x, y)) s.insert({x, y});
    return s;
}

// A KVR reader of a 200 x 20 image whose defect tags hold the lists.
QelZTiffExifKorvan DefectReader(bool big, const Bytes& white, const Bytes& black) {
    QelZTiffExifKorvan r;
    QelZTiffExifTag t;
    r.SetIndeanBig(big);
    r.InsertIFD(QelZTiffExifIFD(), -1);
    t.SetLONG(256, 200);
    r.InsertOrReplaceTag(t, 0);
    t.SetLONG(257, 20);
    r.InsertOrReplaceTag(t, 0);
    t.SetUNDEFINED(1024, white.data(), int32_t(white.size()));
    r.InsertOrReplaceMakerNoteTag(t, 0);
    t.SetUNDEFINED(1025, black.data(), int32_t(black.size()));
    r.InsertOrReplaceMakerNoteTag(t, 0);
    return r;
}

TEST(QelZTiffExifKorvan, DefectShapesInBothByteOrders) {
    using P = std::set<std::pair<int, int>>;
    const struct {
        const char* name;
        uint32_t word;
        P pixels;
    } cases[] = {
        {"shape 0", DefectWord(100, 5, 1, 0), {{100, 5}}},
        {"shape 0 length 0", DefectWord(100, 5, 0, 0), {}},
        {"shape 1 row run", DefectWord(100, 5, 3, 1), {{100, 5}, {101, 5}, {102, 5}}},
        {"shape 2 column run", DefectWord(100, 5, 3, 2), {{100, 5}, {100, 6}, {100, 7}}},
        {"shape 3 every other column", DefectWord(100, 5, 3, 3), {{100, 5}, {102, 5}, {104, 5}}},
        {"shape 4 every other row", DefectWord(100, 5, 3, 4), {{100, 5}, {100, 7}, {100, 9}}},
        {"shape 6", DefectWord(100, 5, 3, 6), {}},
        {"x at the width", DefectWord(200, 5, 1, 0), {}},
        {"y at the height", DefectWord(10, 20, 1, 0), {}},
        {"row run cut at the edge", DefectWord(198, 0, 4, 1), {{198, 0}, {199, 0}}},
    };
    for (const bool big : {true, false}) {
        const TiffBytes t(big);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (big ? " MM" : " II"));
            QelZTiffExifKorvan r = DefectReader(big, DefectList(t, 1, {c.word}), DefectList(t, 0, {}));
            QelZPixelDefects map;
            const int16_t st = r.Get_PixelDefects(&map);
            // A run past the edge registers what lies inside and then reports the refusal.
            if (std::string(c.name) != "row run cut at the edge") {
                EXPECT_EQ(st, 0);
            } else {
                EXPECT_NE(st, 0);
            }
            EXPECT_EQ(Pixels(map, 200, 20), c.pixels);
        }
    }
}

TEST(QelZTiffExifKorvan, DefectListsAndLimits) {
    const TiffBytes t(true);
    // A count of 10 in a 24-byte list reads the 5 words there are.
    std::vector<uint32_t> five;
    for (uint32_t i = 0; i < 5; ++i) five.push_back(DefectWord(10 * i, 1, 1, 0));
    QelZTiffExifKorvan r = DefectReader(true, DefectList(t, 10, five), DefectList(t, 1, {DefectWord(3, 3, 1, 0)}));
    QelZPixelDefects map;
    EXPECT_EQ(r.Get_PixelDefects(&map), 0);
    EXPECT_EQ(Pixels(map, 200, 20).size(), 6u);

    // Only one list: nothing at all.
    QelZTiffExifKorvan one = DefectReader(true, DefectList(t, 1, five), {});
    one.SearchAndDeleteMakerNoteTag(0, 1025);
    QelZPixelDefects none;
    EXPECT_EQ(one.Get_PixelDefects(&none), -1);
    EXPECT_EQ(none.GetCount(), 0);
    EXPECT_EQ(one.Get_PixelDefects(nullptr), -1);

    // Read in the file's byte order, not the note's: a little-endian list read as big-endian
    // names other pixels.
    const TiffBytes le(false);
    QelZTiffExifKorvan wrong = DefectReader(true, DefectList(le, 1, {DefectWord(100, 5, 1, 0)}), DefectList(le, 0, {}));
    QelZPixelDefects other;
    wrong.Get_PixelDefects(&other);
    EXPECT_FALSE(other.IsDefectPixel(100, 5));

    // More than 65,536 defects stop at the cap with a failure; those registered stay.
    std::vector<uint32_t> words;
    for (uint32_t y = 0; y < 20; ++y)
        for (uint32_t x = 0; x < 200; x += 1) words.push_back(DefectWord(x, y, 1, 0));
    std::vector<uint32_t> all;
    for (int rep = 0; rep < 17; ++rep) all.insert(all.end(), words.begin(), words.end());
    QelZTiffExifKorvan full = DefectReader(true, DefectList(t, uint32_t(all.size()), all), DefectList(t, 0, {}));
    QelZPixelDefects capped;
    EXPECT_NE(full.Get_PixelDefects(&capped), 0);
    EXPECT_LE(capped.GetCount(), QelZTiffExifKorvan::kMaxDefects);
    EXPECT_TRUE(capped.IsDefectPixel(0, 0));
}

TEST(QelZTiffExifKorvan, CompressionTable) {
    const struct {
        const char* name;
        Bytes bytes;
        int16_t status;
        int codes;
    } cases[] = {
        {"type 1, 53 bytes", CompTable(1, 13), 0, 13},
        {"type 3, 59 bytes", CompTable(3, 15), 0, 15},
        {"type 3, 53 bytes", CompTable(3, 15, 53), -1, 0},
        {"type 2", CompTable(2, 13), -1, 0},
        {"52 bytes", CompTable(1, 13, 52), -1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QelZTiffExifKorvan r;
        QelZTiffExifTag t;
        t.SetUNDEFINED(544, c.bytes.data(), int32_t(c.bytes.size()));
        r.InsertOrReplaceMakerNoteTag(t, 0);
        _KVR_RAW_COMPTABLE table;
        std::memset(&table, 0xEE, sizeof table);
        EXPECT_EQ(r.GetRAWCompTable(&table), c.status);
        if (c.status != 0) continue;
        EXPECT_EQ(table.m_usValue1, 0x1234);
        EXPECT_EQ(table.m_usValue2, 0x5678);
        EXPECT_EQ(table.m_usValue3[3], 4);
        for (int k = 0; k < c.codes; ++k) {
            const int bits = k % 12 + 2;
            EXPECT_EQ(table.m_ucCodeLength[k], bits);
            EXPECT_EQ(table.m_usCode[k] >> (16 - bits), (k + 1) & ((1 << bits) - 1));
        }
    }
    QelZTiffExifKorvan r;
    QelZTiffExifTag t;
    const Bytes b = CompTable(1, 13);
    t.SetBYTE(544, b.data(), int32_t(b.size()));  // BYTE, not UNDEFINED
    r.InsertOrReplaceMakerNoteTag(t, 0);
    _KVR_RAW_COMPTABLE table;
    EXPECT_EQ(r.GetRAWCompTable(&table), -1);
    EXPECT_EQ(r.GetRAWCompTable(nullptr), -1);
}

// --- Zandrel block ------------------------------------------------------------------------------

QelZTiffExifTag ZandrelTag(const Bytes& b, uint16_t type = 7) {
    QelZTiffExifTag t;
    if (type == 7)
        t.SetUNDEFINED(1023, b.data(), int32_t(b.size()));
    else
        t.SetBYTE(1023, b.data(), int32_t(b.size()));
    return t;
}

TEST(QelZTiffExifKorvan, ZandrelBlockIsChecked) {
    const struct {
        const char* name;
        ZandrelSpec spec;
        uint16_t type;
    } refused[] = {
        {"7791 bytes", [] { ZandrelSpec z; z.length = 7791; return z; }(), 7},
        {"7793 bytes", [] { ZandrelSpec z; z.length = 7793; return z; }(), 7},
        {"lower-case signature", [] { ZandrelSpec z; z.signature = "zandrel"; return z; }(), 7},
        {"BYTE tag", ZandrelSpec(), 1},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        _ZANDREL_MAKERNOTE z;
        z.m_iColSpace = 77;
        EXPECT_EQ(QelZTiffExifKorvan::GetZandrelMakerNote(ZandrelTag(ZandrelBlock(c.spec), c.type), &z), -1);
        EXPECT_EQ(z.m_iColSpace, 77);
    }
}

TEST(QelZTiffExifKorvan, ZandrelBlockValues) {
    ZandrelSpec spec;
    spec.toneIn[1] = 4095;
    spec.toneOut[1] = 255;
    _ZANDREL_MAKERNOTE z;
    ASSERT_EQ(QelZTiffExifKorvan::GetZandrelMakerNote(ZandrelTag(ZandrelBlock(spec)), &z), 0);
    EXPECT_STREQ(static_cast<const char*>(z.m_strVersion), "1000");
    EXPECT_EQ(z.m_ariNumInfo[_ZANDREL_MAKERNOTE::DNG_COLORSPACE_SET_NUM], 14);
    EXPECT_EQ(z.m_iColSpace, 2);
    EXPECT_DOUBLE_EQ(z.m_ariTone[1].x, 1.0);
    EXPECT_DOUBLE_EQ(z.m_ariTone[1].y, 1.0);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            EXPECT_DOUBLE_EQ(z.m_CMsRGB.At(r, c), r == c ? 1.0 : 0.0);
            EXPECT_DOUBLE_EQ(z.m_CMadobeRGB.At(r, c), r == c ? 1.0 : 0.0);
        }
    EXPECT_EQ(z.m_ariCapGain[3], 1003);
    EXPECT_EQ(z.m_ariCTtable[4][3], 2000 + 100 * 19);

    // Keys shift the stored numbers; the matrix numbers run from the last column and row.
    ZandrelSpec keyed;
    keyed.keys[0] = 10;
    for (int j = 0; j < 9; ++j) keyed.srgb[j] = 0;
    keyed.srgb[8] = 256;
    ASSERT_EQ(QelZTiffExifKorvan::GetZandrelMakerNote(ZandrelTag(ZandrelBlock(keyed)), &z), 0);
    EXPECT_DOUBLE_EQ(z.m_ariTone[0].x, 10.0 / 4095.0);
    EXPECT_DOUBLE_EQ(z.m_ariTone[0].y, -10.0 / 255.0);
    EXPECT_DOUBLE_EQ(z.m_CMsRGB.At(0, 0), 1.0);
    EXPECT_DOUBLE_EQ(z.m_CMsRGB.At(2, 2), 10.0 / 256.0);  // number 0 plus key 0
    EXPECT_DOUBLE_EQ(z.m_CMadobeRGB.At(2, 2), (256.0 - 10.0) / 256.0);
}

}  // namespace

namespace {

// Each header form leads the base's read to the note's directory, read in the file's order.
TEST(QelZTiffExifKorvan, ReadsEveryHeaderForm) {
    const struct {
        const char* name;
        bool big;
        std::string header;
    } cases[] = {
        {"KRV MM", true, std::string("KRV\0MM", 6)},
        {"KRV II", false, std::string("KRV\0II", 6)},
        {"KORVAN MM", true, std::string("KORVAN \0MM", 10)},
        {"KORVAN II", false, std::string("KORVAN \0II", 10)},
        {"ZANDREL long II", false, std::string("ZANDREL\0II*\0\0\0\0\0" "0010", 20)},
        {"ZANAREL long MM", true, std::string("ZANAREL\0MM\0*\0\0\0\0" "0100", 20)},
        {"ZANDREL short MM", true, std::string("ZANDREL\0MM", 10)},
        // The mark is tested, not used: a note marked "II" in a big-endian file reads big-endian.
        {"KRV II in MM file", true, std::string("KRV\0II", 6)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KvrSpec spec;
        spec.big = c.big;
        spec.noteHeader = Bytes(c.header.begin(), c.header.end());
        ReadKvr k(spec);
        ASSERT_EQ(k.status, 0);
        int32_t w = 0, h = 0;
        EXPECT_EQ(k.reader.GetRawValidImageXYSize(&w, &h), 0);
        EXPECT_EQ(std::make_pair(w, h), std::make_pair(12, 6));
    }
    KvrSpec other;
    other.noteHeader = Str(std::string("KRX\0MM", 6));
    ReadKvr k(other);
    EXPECT_EQ(k.status, 0);
    EXPECT_EQ(k.reader.GetMakerNoteTagCount(), 0);
}

}  // namespace
