#include <iconv.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qelz/exif/ExifModelBuilder.h"

namespace {

using namespace exif_test;
using M = QelZTiffExif;
using Mode = TD::_FT_MARUME_MODE;

const Mode kModes[] = {TD::FT_MARUME_DEFAULT, TD::FT_MARUME_ROUND, TD::FT_MARUME_CUT, TD::FT_MARUME_UP};

// The Shift-JIS text as UTF-8, through the platform's converter (so the tables' bytes are
// checked against an independent decoder); "<bad>" when the bytes are no Shift-JIS text.
std::string Utf8(const std::string& sjis) {
    iconv_t cd = iconv_open("UTF-8", "SHIFT_JIS");
    if (cd == iconv_t(-1)) return "<no converter>";
    std::vector<char> in(sjis.begin(), sjis.end()), out(sjis.size() * 4 + 4);
    char* ip = in.data();
    char* op = out.data();
    size_t il = in.size(), ol = out.size();
    const size_t r = iconv(cd, &ip, &il, &op, &ol);
    iconv_close(cd);
    if (r == size_t(-1)) return "<bad>";
    return std::string(out.data(), size_t(op - out.data()));
}

TEST(QelZTiffExifDisplayText, NumberTexts) {
    const struct {
        double t;
        const char* text;
    } times[] = {{1.0 / 250, "1/250  "}, {0.5, "1/2.0  "},   {0.999, "1.0 sec"}, {15, "15  sec"},
                 {0.333, "1/3    "},   {1.0 / 8000, "1/8000 "}, {0.334, "1/3.0  "}, {9.99, "10  sec"},
                 {1.5, "1.5 sec"},     {120, "120 sec"}};
    const struct {
        double f;
        int32_t style;
        const char* text;
    } fnumbers[] = {{5.6, 0, "F5.6 "}, {5.6, 1, "F5.6"},  {0.95, 1, "F0.95"}, {0.95, 0, "F0.95"},
                    {16, 0, "F16  "},  {16, 1, "F16"},    {1.0, 0, "F1.0 "},  {5.6, 2, ""},
                    {5.6, -1, ""},     {22, 0, "F22  "}};
    const struct {
        double ev;
        const char* text;
    } biases[] = {{0, " 0.0EV"},   {-0.33, "-0.3EV"}, {1.7, "+1.7EV"}, {0.04, "+0.0EV"},
                  {-0.0, " 0.0EV"}, {-2.0 / 3, "-0.7EV"}, {12, "+12.0EV"}};
    for (Mode mode : kModes) {
        for (const auto& c : times) EXPECT_EQ(Str(M::Cnv_ExposureTime2String(c.t, mode)), c.text) << c.t;
        for (const auto& c : fnumbers)
            EXPECT_EQ(Str(M::Cnv_FNumber2String(c.f, mode, c.style)), c.text) << c.f << "/" << c.style;
        for (const auto& c : biases) EXPECT_EQ(Str(M::Cnv_ExposureBiasValue2String(c.ev, mode)), c.text) << c.ev;
    }
}

TEST(QelZTiffExifDisplayText, ValueTexts) {
    TestModel m;
    // Without values every text is empty.
    EXPECT_EQ(Str(m.GetStringExifExposureTime(TD::FT_MARUME_DEFAULT)), "");
    EXPECT_EQ(Str(m.GetStringExif_ExposureTime(TD::FT_MARUME_DEFAULT)), "");
    EXPECT_EQ(Str(m.GetStringExifShutterSpeedValue(TD::FT_MARUME_DEFAULT)), "");
    EXPECT_EQ(Str(m.GetStringExifFNumber(TD::FT_MARUME_DEFAULT, 0)), "");
    EXPECT_EQ(Str(m.GetStringExif_FNumber(TD::FT_MARUME_DEFAULT, 0)), "");
    EXPECT_EQ(Str(m.GetStringExifApertureValue(TD::FT_MARUME_DEFAULT, 0)), "");
    EXPECT_EQ(Str(m.GetStringExifExposureBiasValue(TD::FT_MARUME_DEFAULT)), "");
    EXPECT_EQ(Str(m.GetStringExifFocalLength()), "");
    EXPECT_EQ(Str(m.GetStringExifSubjectDistance()), "");
    EXPECT_EQ(Str(m.GetStringExifISOSpeedRatings()), "");
    EXPECT_EQ(Str(m.GetStringExifFlash(1)), "");
    EXPECT_EQ(Str(m.GetStringExifMeteringMode(1)), "");
    EXPECT_EQ(Str(m.GetStringExifExposureProgram(0)), "");
    EXPECT_EQ(Str(m.GetStringGPSLatitude(1)), "");
    EXPECT_EQ(Str(m.GetStringGPSLongitude(0)), "");
    EXPECT_EQ(Str(m.GetStringGPSAltitude(1)), "");
    EXPECT_EQ(Str(m.GetStringGPSVersionID()), "");

    PutExif(m, Srational(37377, 8, 1));
    PutExif(m, Rational(37378, {{5, 1}}));
    EXPECT_EQ(Str(m.GetStringExifExposureTime(TD::FT_MARUME_DEFAULT)), "");
    EXPECT_EQ(Str(m.GetStringExif_ExposureTime(TD::FT_MARUME_DEFAULT)), "1/256  ");
    EXPECT_EQ(Str(m.GetStringExifShutterSpeedValue(TD::FT_MARUME_DEFAULT)), "1/256  ");
    EXPECT_EQ(Str(m.GetStringExifFNumber(TD::FT_MARUME_DEFAULT, 0)), "");
    EXPECT_EQ(Str(m.GetStringExif_FNumber(TD::FT_MARUME_DEFAULT, 1)), "F5.6");
    EXPECT_EQ(Str(m.GetStringExifApertureValue(TD::FT_MARUME_DEFAULT, 0)), "F5.6 ");

    PutExif(m, Rational(33434, {{1, 250}}));
    PutExif(m, Rational(33437, {{28, 10}}));
    PutExif(m, Srational(37377, -2, 1));
    PutExif(m, Srational(37380, -2, 3));
    PutExif(m, Short(34855, {100}));
    EXPECT_EQ(Str(m.GetStringExifExposureTime(TD::FT_MARUME_CUT)), "1/250  ");
    EXPECT_EQ(Str(m.GetStringExif_ExposureTime(TD::FT_MARUME_UP)), "1/250  ");
    EXPECT_EQ(Str(m.GetStringExifShutterSpeedValue(TD::FT_MARUME_DEFAULT)), "4.0 sec");
    EXPECT_EQ(Str(m.GetStringExifFNumber(TD::FT_MARUME_DEFAULT, 0)), "F2.8 ");
    EXPECT_EQ(Str(m.GetStringExifFNumber(TD::FT_MARUME_DEFAULT, 3)), "");
    EXPECT_EQ(Str(m.GetStringExif_FNumber(TD::FT_MARUME_DEFAULT, 1)), "F2.8");
    EXPECT_EQ(Str(m.GetStringExifExposureBiasValue(TD::FT_MARUME_DEFAULT)), "-0.7EV");
    EXPECT_EQ(Str(m.GetStringExifISOSpeedRatings()), "ISO100 ");
    PutExif(m, Short(34855, {12800}));
    EXPECT_EQ(Str(m.GetStringExifISOSpeedRatings()), "ISO12800");
    PutExif(m, Short(34855, {0}));
    EXPECT_EQ(Str(m.GetStringExifISOSpeedRatings()), "");
    PutExif(m, Rational(33434, {{0, 1}}));
    EXPECT_EQ(Str(m.GetStringExifExposureTime(TD::FT_MARUME_DEFAULT)), "");

    const struct {
        uint32_t num, den;
        const char* focal;
        const char* distance;
    } lengths[] = {{95, 10, "9.50mm", "9.50m"},  {50, 1, "50.0mm", "50.0m"}, {200, 1, "200 mm", "200.0m"},
                   {0, 1, "", "0.00m"},         {1, 2, "0.50mm", "0.50m"}, {123, 10, "12.3mm", "12.3m"}};
    for (const auto& c : lengths) {
        PutExif(m, Rational(37386, {{c.num, c.den}}));
        PutExif(m, Rational(37382, {{c.num, c.den}}));
        EXPECT_EQ(Str(m.GetStringExifFocalLength()), c.focal) << c.num;
        EXPECT_EQ(Str(m.GetStringExifSubjectDistance()), c.distance) << c.num;
        EXPECT_EQ(Str(m.GetStringExifAP_FL()), c.focal) << c.num;
    }
}

TEST(QelZTiffExifDisplayText, EnumeratedTexts) {
    const struct {
        uint16_t value;
        const char* english;
        const char* japanese;
    } flash[] = {{0, "Not fire", "非発光"},
                 {1, "Fire", "発光"},
                 {5, "Fire/No return", "発光(リターンなし)"},
                 {7, "Fire/Retern", "発光(リターンあり)"},
                 {0x0F, "Fire/Retern", "発光(リターンあり)"},
                 {0x10, "Not fire", "非発光"},
                 {3, "Unknown", "不明"},
                 {0x5E, "Unknown", "不明"}},
      metering[] = {{0, "Unknown", "不明"},
                    {1, "Average", "平均測光"},
                    {2, "Center weighted average", "中央重点平均測光"},
                    {3, "Spot", "スポット測光"},
                    {4, "Multi spot", "マルチスポット測光"},
                    {5, "Pattern", "パターン測光"},
                    {6, "Partial", "部分測光"},
                    {7, "Unknown", "不明"},
                    {255, "Other", "特殊測光"},
                    {256, "Unknown", "不明"}},
      program[] = {{0, "Unknown", "不明"},
                   {1, "Manual", "マニュアル"},
                   {2, "Normal program", "ノーマルプログラム"},
                   {3, "Aperture program", "絞り優先"},
                   {4, "Shutter priority", "シャッター速度優先"},
                   {5, "Creative program", "被写界深度優先プログラム"},
                   {6, "Action program", "高速シャッター優先プログラム"},
                   {7, "Portrait mode", "ポートレイトモード"},
                   {8, "Landscape mode", "風景写真モード"},
                   {9, "Unknown", "不明"}};
    TestModel m;
    for (const auto& c : flash) {
        PutExif(m, Short(37385, {c.value}));
        EXPECT_EQ(Str(m.GetStringExifFlash(1)), c.english) << c.value;
        EXPECT_EQ(Utf8(Str(m.GetStringExifFlash(0))), c.japanese) << c.value;
    }
    for (const auto& c : metering) {
        PutExif(m, Short(37383, {c.value}));
        EXPECT_EQ(Str(m.GetStringExifMeteringMode(2)), c.english) << c.value;
        EXPECT_EQ(Utf8(Str(m.GetStringExifMeteringMode(0))), c.japanese) << c.value;
    }
    for (const auto& c : program) {
        PutExif(m, Short(34850, {c.value}));
        EXPECT_EQ(Str(m.GetStringExifExposureProgram(1)), c.english) << c.value;
        EXPECT_EQ(Utf8(Str(m.GetStringExifExposureProgram(0))), c.japanese) << c.value;
    }
}

TEST(QelZTiffExifDisplayText, GPSTexts) {
    TestModel m;
    Put(m, M::IFD_TYPE_GPS, Bytes(0, {2, 2, 0, 0}));
    Put(m, M::IFD_TYPE_GPS, Ascii(1, "N"));
    Put(m, M::IFD_TYPE_GPS, Rational(2, {{35, 1}, {5, 1}, {1234, 100}}));
    Put(m, M::IFD_TYPE_GPS, Ascii(3, "W"));
    Put(m, M::IFD_TYPE_GPS, Rational(4, {{139, 1}, {45, 1}, {5, 1}}));
    Put(m, M::IFD_TYPE_GPS, Bytes(5, {0}));
    Put(m, M::IFD_TYPE_GPS, Rational(6, {{12345, 10}}));

    EXPECT_EQ(Str(m.GetStringGPSVersionID()), "2.2.0.0");
    EXPECT_EQ(Utf8(Str(m.GetStringGPSLatitude(1))), "N.L. 35°05′12.34″");
    EXPECT_EQ(Utf8(Str(m.GetStringGPSLatitude(0))), "北緯 35°05′12.34″");
    EXPECT_EQ(Utf8(Str(m.GetStringGPSLongitude(1))), "W.L. 139°45′05.00″");
    EXPECT_EQ(Utf8(Str(m.GetStringGPSLongitude(0))), "西経 139°45′05.00″");
    EXPECT_EQ(Str(m.GetStringGPSAltitude(1)), " 1234.50m above sea level");
    EXPECT_EQ(Utf8(Str(m.GetStringGPSAltitude(0))), "海抜  1234.50m");
    Put(m, M::IFD_TYPE_GPS, Ascii(1, "s"));
    Put(m, M::IFD_TYPE_GPS, Ascii(3, "E"));
    EXPECT_EQ(Utf8(Str(m.GetStringGPSLatitude(0))), "南緯 35°05′12.34″");
    EXPECT_EQ(Utf8(Str(m.GetStringGPSLongitude(0))), "東経 139°45′05.00″");
    EXPECT_EQ(Utf8(Str(m.GetStringGPSLongitude(1))), "E.L. 139°45′05.00″");

    // Below sea level has no text; neither has an unknown reference or a short position.
    Put(m, M::IFD_TYPE_GPS, Bytes(5, {1}));
    EXPECT_EQ(Str(m.GetStringGPSAltitude(1)), "");
    Put(m, M::IFD_TYPE_GPS, Ascii(1, "X"));
    EXPECT_EQ(Str(m.GetStringGPSLatitude(1)), "");
    Put(m, M::IFD_TYPE_GPS, Rational(4, {{139, 1}, {45, 1}}));
    EXPECT_EQ(Str(m.GetStringGPSLongitude(1)), "");
}

TEST(QelZTiffExifDisplayText, UserComment) {
    const struct {
        const char* name;
        std::string bytes;
        int32_t code;
        const char* text;
    } cases[] = {
        {"prefix alone", std::string("ASCII\0\0\0", 8), 1, ""},
        {"ascii", std::string("ASCII\0\0\0hello", 13), 1, "hello"},
        {"ascii to first zero", std::string("ASCII\0\0\0ab\0cd", 13), 1, "ab"},
        {"jis", std::string("JIS\0\0\0\0\0\x1B$B", 11), 2, "\x1B$B"},
        {"unicode", std::string("UNICODE\0h\0i\0", 12), 3, "h"},
        {"undefined", std::string(8, '\0') + "abc", 0, "abc"},
        {"unknown prefix", std::string("ASCII\0\0Xhello", 13), -1, "unchanged"},
        {"too short", std::string("ASCII\0\0", 7), -1, "unchanged"},
    };
    for (const auto& c : cases) {
        TestModel m;
        PutExif(m, Undefined(37510, c.bytes));
        QelZString text("unchanged");
        EXPECT_EQ(m.GetStringExifUserComment(&text), c.code) << c.name;
        EXPECT_EQ(Str(text), c.text) << c.name;
    }
    TestModel m;
    QelZString text("unchanged");
    EXPECT_EQ(m.GetStringExifUserComment(&text), -1);
    PutExif(m, Ascii(37510, "ASCII hello"));
    EXPECT_EQ(m.GetStringExifUserComment(&text), -1);
    EXPECT_EQ(Str(text), "unchanged");
    // Written and read back.
    ASSERT_EQ(m.InsertOrReplaceStringExifUserComment(TD::CCODE_ASCII, "a comment"), 0);
    EXPECT_EQ(m.GetStringExifUserComment(&text), TD::CCODE_ASCII);
    EXPECT_EQ(Str(text), "a comment");
}

TEST(QelZTiffExifDisplayText, RenamePatternFields) {
    {
        TestModel m;
        EXPECT_EQ(Str(m.GetStringExifAP_AS(TD::FT_MARUME_DEFAULT)), std::string(13, ' '));
        EXPECT_EQ(Str(m.GetStringExifAP_EP(TD::FT_MARUME_DEFAULT)), std::string(10, ' '));
        EXPECT_EQ(Str(m.GetStringExifAP_FS(1)), "      ");
        EXPECT_EQ(Str(m.GetStringExifAP_FS(0)), "      ");
        EXPECT_EQ(Str(m.GetStringExifAP_FS_ValueableString()), "      ");
        EXPECT_EQ(Str(m.GetStringExifAP_CN()), "");
        EXPECT_EQ(Str(m.GetStringExifAP_DT()), "");
        EXPECT_EQ(Str(m.GetStringExifAP_FL()), "");
        PutExif(m, Rational(33437, {{56, 10}}));
        PutExif(m, Rational(33434, {{1, 250}}));
        PutExif(m, Ascii(36867, "2008:05:01 10:00:00"));
        EXPECT_EQ(Str(m.GetStringExifAP_AS(TD::FT_MARUME_DEFAULT)), "F5.6  1/250   ");
        EXPECT_EQ(Str(m.GetStringExifAP_DT()), "2008/05/01 10:00:00");
        m.SearchAndDeleteExifTag(0, 33437);
        EXPECT_EQ(Str(m.GetStringExifAP_AS(TD::FT_MARUME_DEFAULT)), "      1/250   ");
    }
    const struct {
        int32_t program;  // -1: no tag
        double bias;      // kNoValue: no tag
        const char* text;
    } ep[] = {
        {1, 1.0, "Manual    "},      {3, 0, "Av        "},        {3, 12, "Av        "},
        {3, -0.33, "Av -0.3EV"},     {2, 9.9, "P  +9.9EV"},       {2, -9.9, "P  -9.9EV"},
        {4, 10.0, "Tv        "},     {5, 1, "Cre+1.0EV"},         {6, 1, "Act+1.0EV"},
        {7, 1, "Por+1.0EV"},         {8, 1, "Lan+1.0EV"},         {0, 1, "   +1.0EV"},
        {9, 1, "   +1.0EV"},         {-1, 1, "   +1.0EV"},        {3, kNoValue, "Av        "},
    };
    for (const auto& c : ep) {
        TestModel m;
        if (c.program >= 0) PutExif(m, Short(34850, {uint16_t(c.program)}));
        if (c.bias != kNoValue) PutExif(m, Srational(37380, int32_t(c.bias * 100), 100));
        EXPECT_EQ(Str(m.GetStringExifAP_EP(TD::FT_MARUME_DEFAULT)), c.text) << c.program << " " << c.bias;
    }
    const struct {
        const char* make;  // null: no tag
        const char* model;
        const char* name;
    } cn[] = {
        {"Canon", "Canon EOS 5D", "Canon EOS 5D"},
        {"NIKON CORPORATION", "NIKON D200", "NIKON CORPORATION NIKON D200"},
        {"canon", "Canon EOS", "Canon EOS"},
        {"Canon", "Canon", "Canon Canon"},
        {"SONY", "DSLR-A700", "SONY DSLR-A700"},
        {nullptr, "Model", "Model"},
        {"Make", nullptr, "Make"},
        {"", "Model", "Model"},
    };
    for (const auto& c : cn) {
        TestModel m;
        m.InsertIFD(QelZTiffExifIFD(), -1);
        if (c.make) m.InsertOrReplaceMake(c.make, 0);
        if (c.model) m.InsertOrReplaceModel(c.model, 0);
        EXPECT_EQ(Str(m.GetStringExifAP_CN()), c.name) << c.name;
    }
    const struct {
        uint16_t flash;
        const char* english;
        const char* japanese;
        const char* key;
    } fs[] = {
        {0, "Not fire", "非発光", "<@QMS_QELZ_EXIF_FLASH_OFF@>"},
        {1, "Fire", "発光  ", "<@QMS_QELZ_EXIF_FLASH_ON@>"},
        {5, "Fire/No return", "発光NG", "<@QMS_QELZ_EXIF_FLASH_ON_NODETECT@>"},
        {0x0F, "Fire/Return", "発光OK", "<@QMS_QELZ_EXIF_FLASH_ON_DETECT@>"},
        {2, "Unknown", "不明  ", "<@QMS_QELZ_EXIF_FLASH_UNKNOWN@>"},
    };
    for (const auto& c : fs) {
        TestModel m;
        PutExif(m, Short(37385, {c.flash}));
        EXPECT_EQ(Str(m.GetStringExifAP_FS(1)), c.english) << c.flash;
        const std::string japanese = Str(m.GetStringExifAP_FS(0));
        EXPECT_EQ(japanese.size(), 6u) << c.flash;
        EXPECT_EQ(Utf8(japanese), c.japanese) << c.flash;
        EXPECT_EQ(Str(m.GetStringExifAP_FS_ValueableString()), c.key) << c.flash;
    }
}

}  // namespace
