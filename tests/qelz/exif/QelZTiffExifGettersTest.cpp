#include <climits>
#include <cmath>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "qelz/exif/ExifModelBuilder.h"
#include "qelz/exif/QelZTiffExifWithMakerNote.h"

namespace {

using namespace exif_test;
using M = QelZTiffExif;

TEST(QelZTiffExifGetters, EmptyModelGivesTheMarkers) {
    const TestModel m;
    const struct {
        const char* name;
        std::function<double()> get;
        double missing;
    } values[] = {
        {"ExposureTime", [&] { return m.GetExifExposureTime(); }, kNoValue},
        {"FNumber", [&] { return m.GetExifFNumber(); }, kNoValue},
        {"ExposureProgram", [&] { return m.GetExifExposureProgram(); }, -1},
        {"PixelX", [&] { return m.GetExifPixelXDimension(); }, INT32_MIN},
        {"PixelY", [&] { return m.GetExifPixelYDimension(); }, INT32_MIN},
        {"ISO", [&] { return m.GetExifISOSpeedRatings(); }, INT32_MIN},
        {"Tv", [&] { return m.GetExifShutterSpeedValue(); }, kNoValue},
        {"Av", [&] { return m.GetExifApertureValue(); }, kNoValue},
        {"Bias", [&] { return m.GetExifExposureBiasValue(); }, kNoValue},
        {"Distance", [&] { return m.GetExifSubjectDistance(); }, kNoValue},
        {"Metering", [&] { return m.GetExifMeteringMode(); }, -1},
        {"Flash", [&] { return m.GetExifFlash(nullptr, nullptr, nullptr); }, -1},
        {"ColorSpace", [&] { return m.GetExifColorSpace(); }, -1},
        {"FocalLength", [&] { return m.GetExifFocalLength(); }, kNoValue},
        {"ExposureMode", [&] { return m.GetExifExposureMode(); }, -1},
        {"FocalPlaneX", [&] { return m.GetExifFocalPlaneXResolution(); }, kNoValue},
        {"FocalPlaneY", [&] { return m.GetExifFocalPlaneYResolution(); }, kNoValue},
        {"FocalPlaneUnit", [&] { return m.GetExifFocalPlaneResolutionUnit(); }, -1},
        {"_ExposureTime", [&] { return m.GetExif_ExposureTime(); }, kNoValue},
        {"_FNumber", [&] { return m.GetExif_FNumber(); }, kNoValue},
        {"WhiteBalance", [&] { return m.GetExifWhiteBalance(0); }, -1},
        {"ExifIFDOffset", [&] { return m.GetExifIFDOffset(0); }, INT32_MIN},
        {"IOWidth", [&] { return m.GetIORelatedImageWidth(); }, -1},
        {"IOLength", [&] { return m.GetIORelatedImageLength(); }, -1},
        {"SubNewSubFileType", [&] { return m.GetSubNewSubFileType(0); }, -1},
        {"SubWidth", [&] { return m.GetSubImageWidth(0); }, INT32_MIN},
        {"SubLength", [&] { return m.GetSubImageLength(0); }, INT32_MIN},
        {"SubBits", [&] { return m.GetSubBitsPerSample(0); }, INT32_MIN},
        {"SubCompression", [&] { return m.GetSubCompression(0); }, -1},
        {"SubPhotometric", [&] { return m.GetSubPhotometricInterpretation(0); }, -1},
        {"SubSamples", [&] { return m.GetSubSamplesPerPixel(0); }, INT32_MIN},
        {"SubRows", [&] { return m.GetSubRowsPerStrip(0); }, INT32_MIN},
        {"SubJpeg", [&] { return m.GetSubJpegInterchangeFormat(0); }, INT32_MIN},
        {"SubJpegLength", [&] { return m.GetSubJpegInterchangeFormatLength(0); }, INT32_MIN},
        {"SubTopLeft", [&] { return m.GetSubCFATopLeftColor(0); }, -1},
        {"ExifTopLeft", [&] { return m.GetExifCFATopLeftColor(); }, -1},
        {"LatRef", [&] { return m.GetGPSLatitudeRef(); }, -1},
        {"LonRef", [&] { return m.GetGPSLongitudeRef(); }, -1},
        {"AltRef", [&] { return m.GetGPSAltitudeRef(); }, -1},
        {"Altitude", [&] { return m.GetGPSAltitude(); }, kNoValue},
        {"ColourSpace", [&] { return m.JudgeColorSpace(); }, -1},
        {"ColourSpace4Develop", [&] { return m.GetColorSpace4Develop(); }, -1},
    };
    for (const auto& v : values) EXPECT_EQ(v.get(), v.missing) << v.name;

    EXPECT_TRUE(m.GetExifVersion().IsEmpty());
    EXPECT_TRUE(m.GetExifDateTimeOriginal().IsEmpty());
    EXPECT_TRUE(m.GetExifDateTimeDigitized().IsEmpty());
    EXPECT_TRUE(m.GetExifSubSecTimeOriginal().IsEmpty());
    EXPECT_TRUE(m.GetExifSubSecTimeDigitized().IsEmpty());
    EXPECT_TRUE(m.GetExifImageUniqueID().IsEmpty());
    EXPECT_TRUE(m.GetIOIndex().IsEmpty());
    EXPECT_TRUE(m.GetIOVersion().IsEmpty());

    // Record getters fail and leave the caller's data alone.
    QelZTiffExifRational r{7, 9};
    EXPECT_EQ(m.GetExifExposureTime(&r), -1);
    EXPECT_EQ(m.GetExifFocalPlaneXResolution(&r), -1);
    EXPECT_EQ(m.GetExifFocalPlaneYResolution(&r), -1);
    EXPECT_EQ(r.m_nNumerator, 7u);
    QelZTiffExifSrational s{3, 4};
    EXPECT_EQ(m.GetExifShutterSpeedValue(&s), -1);
    EXPECT_EQ(s.m_nNumerator, 3);
    QelZBuffer<uint8_t> bytes;
    QelZBuffer<uint32_t> longs;
    QelZBuffer<QelZTiffExifRational> rationals;
    int32_t a = 11, b = 12;
    EXPECT_EQ(m.GetExifUserComment(&bytes), -1);
    EXPECT_EQ(m.GetExifMakerNote(&bytes, &a), -1);
    EXPECT_EQ(m.GetExifCFAPattern(&a, &b, &bytes), -1);
    EXPECT_EQ(m.GetSubCFARepeatPatternDim(&a, &b, 0), -1);
    EXPECT_EQ(m.GetSubCFAPattern(&bytes, 0), -1);
    EXPECT_EQ(m.GetSubStripOffsets(&longs, 0), -1);
    EXPECT_EQ(m.GetSubStripByteCounts(&longs, 0), -1);
    EXPECT_EQ(m.GetGPSLatitude(&rationals), -1);
    double degrees = 5;
    EXPECT_EQ(m.GetGPSLongitude(&degrees, nullptr, nullptr), -1);
    EXPECT_EQ(degrees, 5);
    EXPECT_EQ(a, 11);
    EXPECT_EQ(b, 12);
    uint8_t version[4] = {9, 9, 9, 9};
    EXPECT_EQ(m.GetGPSVerisonID(version), -1);
    EXPECT_EQ(version[0], 9);
    double av = 1, tv = 1, sv = 1, bv = 1, ev = 1;
    m.GetExif_AvTvSvBvEv(&av, &tv, &sv, &bv, &ev);
    EXPECT_EQ(av, kNoValue);
    EXPECT_EQ(tv, kNoValue);
    EXPECT_EQ(sv, kNoValue);
    EXPECT_EQ(bv, kNoValue);
    EXPECT_EQ(ev, kNoValue);
    m.GetExif_AvTvSvBvEv(nullptr, nullptr, nullptr, nullptr, nullptr);
}

TEST(QelZTiffExifGetters, SingleExifValues) {
    TestModel m;
    PutExif(m, Rational(33434, {{1, 250}}));
    PutExif(m, Rational(33437, {{28, 10}}));
    PutExif(m, Short(34850, {3}));
    PutExif(m, Short(34855, {400, 800}));
    PutExif(m, Srational(37377, 8, 1));
    PutExif(m, Rational(37378, {{3, 1}}));
    PutExif(m, Srational(37380, -2, 3));
    PutExif(m, Rational(37382, {{35, 10}}));
    PutExif(m, Short(37383, {5}));
    PutExif(m, Rational(37386, {{50, 1}}));
    PutExif(m, Short(40961, {65535}));
    PutExif(m, Long(40962, {6000}));
    PutExif(m, Short(40963, {4000}));
    PutExif(m, Short(41488, {3}));
    PutExif(m, Short(41987, {1}));
    PutExif(m, Rational(41486, {{1000, 3}}));
    PutExif(m, Rational(41487, {{7, 0}}));
    Put(m, M::IFD_TYPE_IFD, Long(34665, {2048}));

    EXPECT_DOUBLE_EQ(m.GetExifExposureTime(), 1.0 / 250);
    EXPECT_DOUBLE_EQ(m.GetExifFNumber(), 2.8);
    EXPECT_EQ(m.GetExifExposureProgram(), 3);
    EXPECT_EQ(m.GetExifISOSpeedRatings(), 400);
    EXPECT_DOUBLE_EQ(m.GetExifShutterSpeedValue(), 8.0);
    EXPECT_DOUBLE_EQ(m.GetExifApertureValue(), 3.0);
    EXPECT_DOUBLE_EQ(m.GetExifExposureBiasValue(), -2.0 / 3);
    EXPECT_DOUBLE_EQ(m.GetExifSubjectDistance(), 3.5);
    EXPECT_EQ(m.GetExifMeteringMode(), 5);
    EXPECT_DOUBLE_EQ(m.GetExifFocalLength(), 50.0);
    EXPECT_EQ(m.GetExifColorSpace(), 65535);
    EXPECT_EQ(m.GetExifPixelXDimension(), 6000);
    EXPECT_EQ(m.GetExifPixelYDimension(), 4000);
    EXPECT_EQ(m.GetExifFocalPlaneResolutionUnit(), 3);
    EXPECT_EQ(m.GetExifWhiteBalance(0), 1);
    EXPECT_EQ(m.GetExifWhiteBalance(1), -1);
    EXPECT_EQ(m.GetExifIFDOffset(0), 2048);
    EXPECT_DOUBLE_EQ(m.GetExifFocalPlaneXResolution(), 1000.0 / 3);
    EXPECT_EQ(m.GetExifFocalPlaneYResolution(), 0.0);  // zero denominator

    QelZTiffExifRational r;
    ASSERT_EQ(m.GetExifExposureTime(&r), 0);
    EXPECT_EQ(r.m_nNumerator, 1u);
    EXPECT_EQ(r.m_nDenominator, 250u);
    ASSERT_EQ(m.GetExifFocalPlaneYResolution(&r), 0);
    EXPECT_EQ(r.m_nNumerator, 7u);
    EXPECT_EQ(r.m_nDenominator, 0u);
    QelZTiffExifSrational s;
    ASSERT_EQ(m.GetExifShutterSpeedValue(&s), 0);
    EXPECT_EQ(s.m_nNumerator, 8);
    // The record forms want their own type.
    PutExif(m, Srational(33434, 1, 60));
    EXPECT_EQ(m.GetExifExposureTime(&r), -1);
    EXPECT_DOUBLE_EQ(m.GetExifExposureTime(), 1.0 / 60);
    PutExif(m, Rational(37377, {{8, 1}}));
    EXPECT_EQ(m.GetExifShutterSpeedValue(&s), -1);
}

TEST(QelZTiffExifGetters, HostileNumbersGiveMarkersNotFaults) {
    TestModel m;
    PutExif(m, Rational(33434, {{1, 0}}));             // exposure time 1/0
    PutExif(m, Srational(37380, INT32_MIN, -1));       // bias INT_MIN / -1
    PutExif(m, Srational(34855, INT32_MIN, -1));       // ISO of a signed rational
    PutExif(m, Rational(37383, {{5, 0}}));             // metering mode 5/0
    PutExif(m, Rational(41986, {{1, 1}}));             // exposure mode must be SHORT
    PutExif(m, Srational(40962, INT32_MIN, 1));
    EXPECT_EQ(m.GetExifExposureTime(), kNoValue);
    EXPECT_EQ(m.GetExifExposureBiasValue(), 1000000000.0);
    EXPECT_EQ(m.GetExifISOSpeedRatings(), INT32_MAX);
    EXPECT_EQ(m.GetExifMeteringMode(), -1);
    EXPECT_EQ(m.GetExifExposureMode(), -1);
    EXPECT_EQ(m.GetExifPixelXDimension(), INT32_MIN);

    // A tag without values has none to give.
    QelZTiffExifTag empty;
    empty.m_nTagID = 37386;
    empty.m_FieldType = TD::TYPE_RATIONAL;
    PutExif(m, empty);
    EXPECT_EQ(m.GetExifFocalLength(), kNoValue);
}

TEST(QelZTiffExifGetters, FlashAndExposureMode) {
    TestModel m;
    PutExif(m, Short(37385, {0x59}));
    M::_EXIF_FLASH_STORBEMODE mode = M::EXIF_FLASH_STORBEMODE_UNKNOWN;
    M::_EXIF_FLASH_STORBEEXIST exist = M::EXIF_FLASH_STORBE_NOT_EXIST;
    M::_EXIF_FLASH_REDEYE red = M::EXIF_FLASH_REDEYE_NONE;
    EXPECT_EQ(m.GetExifFlash(&mode, &exist, &red), 1);
    EXPECT_EQ(mode, 3);
    EXPECT_EQ(exist, 0);
    EXPECT_EQ(red, 1);
    EXPECT_EQ(m.GetExifFlash(nullptr, nullptr, nullptr), 1);
    PutExif(m, Short(37385, {0x2F}));  // no flash function, fired, return detected
    EXPECT_EQ(m.GetExifFlash(&mode, &exist, &red), 7);
    EXPECT_EQ(mode, 1);
    EXPECT_EQ(exist, 1);
    EXPECT_EQ(red, 0);

    const struct {
        uint16_t stored;
        int32_t mode;
    } modes[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {5, 3}, {65535, 3}};
    for (const auto& c : modes) {
        PutExif(m, Short(41986, {c.stored}));
        EXPECT_EQ(m.GetExifExposureMode(), c.mode) << c.stored;
    }
}

TEST(QelZTiffExifGetters, ExposureTimeAndFNumberFallBack) {
    const struct {
        const char* name;
        std::vector<QelZTiffExifTag> tags;
        double time, fnumber;
    } cases[] = {
        {"both tags", {Rational(33434, {{1, 60}}), Srational(37377, 8, 1)}, 1.0 / 60, kNoValue},
        {"time 0, Tv 8", {Rational(33434, {{0, 1}}), Srational(37377, 8, 1)}, 1.0 / 256, kNoValue},
        {"time 1/0, Tv 1", {Rational(33434, {{1, 0}}), Srational(37377, 1, 1)}, 0.5, kNoValue},
        {"Tv only, too short", {Srational(37377, 20, 1)}, kNoValue, kNoValue},
        {"too long", {Rational(33434, {{20000, 1}})}, kNoValue, kNoValue},
        {"FNumber 200, Av 5", {Rational(33437, {{200, 1}}), Rational(37378, {{5, 1}})}, kNoValue, 5.6},
        {"FNumber 2.8", {Rational(33437, {{28, 10}}), Rational(37378, {{5, 1}})}, kNoValue, 2.8},
        {"FNumber 0.05 only", {Rational(33437, {{5, 100}})}, kNoValue, kNoValue},
        {"Av 20", {Rational(37378, {{20, 1}})}, kNoValue, kNoValue},
        {"Av 3.2", {Rational(37378, {{16, 5}})}, kNoValue, std::pow(2.0, 1.6)},
        {"Av 3.5", {Rational(37378, {{7, 2}})}, kNoValue, 3.5},
    };
    for (const auto& c : cases) {
        TestModel m;
        for (const auto& t : c.tags) PutExif(m, t);
        EXPECT_DOUBLE_EQ(m.GetExif_ExposureTime(), c.time) << c.name;
        EXPECT_DOUBLE_EQ(m.GetExif_FNumber(), c.fnumber) << c.name;
    }
}

TEST(QelZTiffExifGetters, ApexValues) {
    {
        TestModel m;
        PutExif(m, Rational(37378, {{4, 1}}));
        PutExif(m, Srational(37377, 7, 1));
        PutExif(m, Short(34855, {100}));
        double av, tv, sv, bv, ev;
        m.GetExif_AvTvSvBvEv(&av, &tv, &sv, &bv, &ev);
        EXPECT_DOUBLE_EQ(av, 4);
        EXPECT_DOUBLE_EQ(tv, 7);
        EXPECT_DOUBLE_EQ(sv, 5);
        EXPECT_DOUBLE_EQ(ev, 11);
        EXPECT_DOUBLE_EQ(bv, 6);
        // Without the ISO speed, Bv and Ev have no value; Av and Tv are still there.
        m.SearchAndDeleteExifTag(0, 34855);
        m.GetExif_AvTvSvBvEv(&av, &tv, &sv, &bv, &ev);
        EXPECT_DOUBLE_EQ(av, 4);
        EXPECT_DOUBLE_EQ(tv, 7);
        EXPECT_EQ(sv, kNoValue);
        EXPECT_EQ(bv, kNoValue);
        EXPECT_EQ(ev, kNoValue);
        // ISO 0 has no speed value either.
        PutExif(m, Short(34855, {0}));
        m.GetExif_AvTvSvBvEv(nullptr, nullptr, &sv, nullptr, &ev);
        EXPECT_EQ(sv, kNoValue);
        EXPECT_EQ(ev, kNoValue);
    }
    {
        // F-number and exposure time stand in for the APEX tags.
        TestModel m;
        PutExif(m, Rational(33437, {{4, 1}}));
        PutExif(m, Rational(33434, {{1, 128}}));
        PutExif(m, Short(34855, {200}));
        double av, tv, sv, bv, ev;
        m.GetExif_AvTvSvBvEv(&av, &tv, &sv, &bv, &ev);
        EXPECT_DOUBLE_EQ(av, 4);
        EXPECT_DOUBLE_EQ(tv, 7);
        EXPECT_DOUBLE_EQ(sv, 6);
        EXPECT_DOUBLE_EQ(ev, 11);
        EXPECT_DOUBLE_EQ(bv, 5);
    }
}

TEST(QelZTiffExifGetters, ExifCFAPattern) {
    const struct {
        const char* name;
        bool big;
        std::string value;
        int16_t status;
        int32_t cols, rows;
        std::string pattern;
        int32_t topLeft;
    } cases[] = {
        {"big 2x2 RGGB", true, std::string("\0\2\0\2\0\1\1\2", 8), 0, 2, 2, std::string("\0\1\1\2", 4), 0},
        {"little 2x2 BGGR", false, std::string("\2\0\2\0\2\1\1\0", 8), 0, 2, 2, std::string("\2\1\1\0", 4), 3},
        {"little, dimensions big-endian", false, std::string("\0\2\0\2\1\0\2\1", 8), 0, 2, 2,
         std::string("\1\0\2\1", 4), 1},
        {"big, dimensions 512 are no fix", true, std::string("\2\0\2\0\1\0\2\1", 8), -1, 0, 0, "", -1},
        {"little 512 with extra byte", false, std::string("\0\2\0\2\1\0\2\1\0", 9), -1, 0, 0, "", -1},
        {"too short", true, std::string("\0\2\0\2\0\1\1", 7), -1, 0, 0, "", -1},
        {"dimensions only", true, std::string("\0\2", 2), -1, 0, 0, "", -1},
        {"3x2", true, std::string("\0\3\0\2" "abcdef", 10), 0, 3, 2, "abcdef", -1},
        {"2x2 CMYG", true, std::string("\0\2\0\2\3\4\5\1", 8), 0, 2, 2, std::string("\3\4\5\1", 4), -1},
        {"2x2 GBRG", true, std::string("\0\2\0\2\1\2\0\1", 8), 0, 2, 2, std::string("\1\2\0\1", 4), 2},
        {"0x0", true, std::string("\0\0\0\0", 4), 0, 0, 0, "", -1},
        {"huge dimensions", true, std::string("\xFF\xFF\xFF\xFF" "abcd", 8), -1, 0, 0, "", -1},
    };
    for (const auto& c : cases) {
        TestModel m;
        m.m_bIndeanBig = c.big;
        PutExif(m, Undefined(41730, c.value));
        int32_t cols = -5, rows = -5;
        QelZBuffer<uint8_t> pattern;
        EXPECT_EQ(m.GetExifCFAPattern(&cols, &rows, &pattern), c.status) << c.name;
        EXPECT_EQ(m.GetExifCFATopLeftColor(), c.topLeft) << c.name;
        if (c.status != 0) {
            EXPECT_EQ(cols, -5) << c.name;
            continue;
        }
        EXPECT_EQ(cols, c.cols) << c.name;
        EXPECT_EQ(rows, c.rows) << c.name;
        const std::string got = pattern.GetCount() > 0 ? std::string(reinterpret_cast<const char*>(pattern.GetData()),
                                                                      size_t(pattern.GetCount()))
                                                          : std::string();
        EXPECT_EQ(got, c.pattern) << c.name;
        EXPECT_EQ(m.GetExifCFAPattern(nullptr, nullptr, nullptr), 0) << c.name;
    }
    // Another type than UNDEFINED is no pattern.
    TestModel m;
    Put(m, M::IFD_TYPE_EXIF, Bytes(41730, {0, 2, 0, 2, 0, 1, 1, 2}));
    EXPECT_EQ(m.GetExifCFAPattern(nullptr, nullptr, nullptr), -1);
}

TEST(QelZTiffExifGetters, SubImageValues) {
    TestModel m;
    Put(m, M::IFD_TYPE_SUB, Long(254, {3}));
    Put(m, M::IFD_TYPE_SUB, Long(256, {4000}));
    Put(m, M::IFD_TYPE_SUB, Short(257, {3000}));
    Put(m, M::IFD_TYPE_SUB, Short(258, {12, 12, 12}));
    Put(m, M::IFD_TYPE_SUB, Short(259, {7}));
    Put(m, M::IFD_TYPE_SUB, Short(262, {32803}));
    Put(m, M::IFD_TYPE_SUB, Short(273, {8, 16}));
    Put(m, M::IFD_TYPE_SUB, Short(277, {1}));
    Put(m, M::IFD_TYPE_SUB, Long(278, {16}));
    Put(m, M::IFD_TYPE_SUB, Long(279, {100, 200}));
    Put(m, M::IFD_TYPE_SUB, Long(513, {1234}));
    Put(m, M::IFD_TYPE_SUB, Long(514, {5678}));
    Put(m, M::IFD_TYPE_SUB, Short(33421, {2, 3}));
    Put(m, M::IFD_TYPE_SUB, Bytes(33422, {1, 2, 0, 1, 0, 1}));

    EXPECT_EQ(m.GetSubNewSubFileType(0), 1);
    EXPECT_EQ(m.GetSubImageWidth(0), 4000);
    EXPECT_EQ(m.GetSubImageLength(0), 3000);
    EXPECT_EQ(m.GetSubBitsPerSample(0), 12);
    EXPECT_EQ(m.GetSubCompression(0), 7);
    EXPECT_EQ(m.GetSubPhotometricInterpretation(0), 32803);
    EXPECT_EQ(m.GetSubSamplesPerPixel(0), 1);
    EXPECT_EQ(m.GetSubRowsPerStrip(0), 16);
    EXPECT_EQ(m.GetSubJpegInterchangeFormat(0), 1234);
    EXPECT_EQ(m.GetSubJpegInterchangeFormatLength(0), 5678);
    EXPECT_EQ(m.GetSubImageWidth(1), INT32_MIN);

    QelZBuffer<uint32_t> longs;
    EXPECT_EQ(m.GetSubStripOffsets(&longs, 0), -1);  // SHORT offsets are not read here
    ASSERT_EQ(m.GetSubStripByteCounts(&longs, 0), 0);
    ASSERT_EQ(longs.GetCount(), 2);
    EXPECT_EQ(longs[1], 200u);

    // The repeat dimension is stored rows first.
    int32_t cols = 0, rows = 0;
    ASSERT_EQ(m.GetSubCFARepeatPatternDim(&cols, &rows, 0), 0);
    EXPECT_EQ(rows, 2);
    EXPECT_EQ(cols, 3);
    EXPECT_EQ(m.GetSubCFATopLeftColor(0), -1);  // not 2 x 2
    Put(m, M::IFD_TYPE_SUB, Short(33421, {2, 2}));
    EXPECT_EQ(m.GetSubCFATopLeftColor(0), 2);  // G B / R G
    Put(m, M::IFD_TYPE_SUB, Short(33421, {2, 2, 2}));
    EXPECT_EQ(m.GetSubCFARepeatPatternDim(&cols, &rows, 0), -1);
    EXPECT_EQ(m.GetSubCFATopLeftColor(0), -1);
    Put(m, M::IFD_TYPE_SUB, Short(33421, {2, 2}));
    Put(m, M::IFD_TYPE_SUB, Undefined(33422, std::string("\1\2\0\1", 4)));
    QelZBuffer<uint8_t> pattern;
    EXPECT_EQ(m.GetSubCFAPattern(&pattern, 0), -1);  // BYTE required
    EXPECT_EQ(m.GetSubCFATopLeftColor(0), -1);
}

TEST(QelZTiffExifGetters, TextsAndBlocks) {
    TestModel m;
    PutExif(m, Undefined(36864, "0230"));
    PutExif(m, Ascii(36867, "2008:05:01 10:20:30"));
    PutExif(m, Ascii(36868, "2008:05:01 10:20:31"));
    PutExif(m, Ascii(37521, "25"));
    PutExif(m, Ascii(37522, "50"));
    PutExif(m, Ascii(42016, "ABCDEF"));
    PutExif(m, Undefined(37510, std::string("ASCII\0\0\0hello", 13)));
    QelZTiffExifTag note = Undefined(37500, "Nikon\0note");
    note.m_nValueOffset = 1234;
    PutExif(m, note);
    Put(m, M::IFD_TYPE_IO, Ascii(1, "R98"));
    Put(m, M::IFD_TYPE_IO, Undefined(2, "0100"));
    Put(m, M::IFD_TYPE_IO, Short(4097, {640}));
    Put(m, M::IFD_TYPE_IO, Long(4098, {480}));

    EXPECT_EQ(Str(m.GetExifVersion()), "0230");
    EXPECT_EQ(Str(m.GetExifDateTimeOriginal()), "2008:05:01 10:20:30");
    EXPECT_EQ(Str(m.GetExifDateTimeDigitized()), "2008:05:01 10:20:31");
    EXPECT_EQ(Str(m.GetExifSubSecTimeOriginal()), "25");
    EXPECT_EQ(Str(m.GetExifSubSecTimeDigitized()), "50");
    EXPECT_EQ(Str(m.GetExifImageUniqueID()), "ABCDEF");
    EXPECT_EQ(Str(m.GetIOIndex()), "R98");
    EXPECT_EQ(Str(m.GetIOVersion()), "0100");
    EXPECT_EQ(m.GetIORelatedImageWidth(), 640);
    EXPECT_EQ(m.GetIORelatedImageLength(), 480);

    QelZBuffer<uint8_t> bytes;
    ASSERT_EQ(m.GetExifUserComment(&bytes), 0);
    EXPECT_EQ(bytes.GetCount(), 13);
    EXPECT_EQ(bytes[8], 'h');
    int32_t position = -1;
    ASSERT_EQ(m.GetExifMakerNote(&bytes, &position), 0);
    EXPECT_EQ(bytes.GetCount(), 5);  // "Nikon": the literal stops at its NUL
    EXPECT_EQ(position, 1234);
    EXPECT_EQ(m.GetExifMakerNote(&bytes, nullptr), 0);

    // Texts want ASCII, versions UNDEFINED.
    PutExif(m, Undefined(36867, "2008:05:01 10:20:30"));
    PutExif(m, Ascii(36864, "0230"));
    Put(m, M::IFD_TYPE_IO, Undefined(1, "R03"));
    EXPECT_TRUE(m.GetExifDateTimeOriginal().IsEmpty());
    EXPECT_TRUE(m.GetExifVersion().IsEmpty());
    EXPECT_TRUE(m.GetIOIndex().IsEmpty());
    PutExif(m, Ascii(37510, "ASCII"));
    PutExif(m, Ascii(37500, "note"));
    position = -1;
    EXPECT_EQ(m.GetExifUserComment(&bytes), -1);
    EXPECT_EQ(m.GetExifMakerNote(&bytes, &position), -1);
    EXPECT_EQ(position, -1);
}

TEST(QelZTiffExifGetters, GPSValues) {
    TestModel m;
    Put(m, M::IFD_TYPE_GPS, Bytes(0, {2, 3, 0, 0}));
    Put(m, M::IFD_TYPE_GPS, Ascii(1, "S"));
    Put(m, M::IFD_TYPE_GPS, Rational(2, {{35, 1}, {30, 1}, {1234, 100}}));
    Put(m, M::IFD_TYPE_GPS, Ascii(3, "e"));
    Put(m, M::IFD_TYPE_GPS, Rational(4, {{139, 1}, {5, 0}, {0, 0}}));
    Put(m, M::IFD_TYPE_GPS, Bytes(5, {1}));
    Put(m, M::IFD_TYPE_GPS, Rational(6, {{12345, 10}}));

    uint8_t v[4] = {};
    ASSERT_EQ(m.GetGPSVerisonID(v), 0);
    EXPECT_EQ(v[0], 2);
    EXPECT_EQ(v[1], 3);
    EXPECT_EQ(m.GetGPSLatitudeRef(), 1);
    EXPECT_EQ(m.GetGPSLongitudeRef(), 0);
    QelZString ref;
    ASSERT_EQ(m.GetGPSLatitudeRef(&ref), 0);
    EXPECT_EQ(Str(ref), "S");
    double d = 0, mi = 0, s = 0;
    ASSERT_EQ(m.GetGPSLatitude(&d, &mi, &s), 0);
    EXPECT_DOUBLE_EQ(d, 35);
    EXPECT_DOUBLE_EQ(mi, 30);
    EXPECT_DOUBLE_EQ(s, 12.34);
    ASSERT_EQ(m.GetGPSLongitude(&d, &mi, nullptr), 0);
    EXPECT_DOUBLE_EQ(d, 139);
    EXPECT_EQ(mi, 0.0);  // zero denominator
    EXPECT_EQ(m.GetGPSLongitude(nullptr, nullptr, nullptr), 0);
    // Below sea level is reported as such.
    EXPECT_EQ(m.GetGPSAltitudeRef(), 1);
    EXPECT_DOUBLE_EQ(m.GetGPSAltitude(), 1234.5);

    const struct {
        const char* text;
        int32_t lat, lon;
    } refs[] = {{"N", 0, -1}, {"n", 0, -1}, {"s", 1, -1}, {"E", -1, 0}, {"W", -1, 1},
                {"w", -1, 1}, {"", -1, -1}, {"X", -1, -1}, {"North", 0, -1}};
    for (const auto& r : refs) {
        Put(m, M::IFD_TYPE_GPS, Ascii(1, r.text));
        Put(m, M::IFD_TYPE_GPS, Ascii(3, r.text));
        EXPECT_EQ(m.GetGPSLatitudeRef(), r.lat) << r.text;
        EXPECT_EQ(m.GetGPSLongitudeRef(), r.lon) << r.text;
    }
    for (uint8_t stored : {0, 1, 2, 255}) {
        Put(m, M::IFD_TYPE_GPS, Bytes(5, {stored}));
        EXPECT_EQ(m.GetGPSAltitudeRef(), stored == 0 ? 0 : stored == 1 ? 1 : -1) << int(stored);
    }
    Put(m, M::IFD_TYPE_GPS, Short(5, {0}));
    EXPECT_EQ(m.GetGPSAltitudeRef(), -1);  // BYTE required
    Put(m, M::IFD_TYPE_GPS, Rational(6, {{5, 0}}));
    EXPECT_EQ(m.GetGPSAltitude(), 0.0);
    Put(m, M::IFD_TYPE_GPS, Short(6, {100}));
    EXPECT_EQ(m.GetGPSAltitude(), kNoValue);

    // Fewer than three rationals, a too short version and a wrong type.
    Put(m, M::IFD_TYPE_GPS, Rational(2, {{35, 1}, {30, 1}}));
    Put(m, M::IFD_TYPE_GPS, Bytes(0, {2, 3, 0}));
    Put(m, M::IFD_TYPE_GPS, Short(4, {139, 5, 0}));
    QelZBuffer<QelZTiffExifRational> r;
    d = -7;
    EXPECT_EQ(m.GetGPSLatitude(&r), -1);
    EXPECT_EQ(m.GetGPSLatitude(&d, nullptr, nullptr), -1);
    EXPECT_EQ(m.GetGPSLongitude(&d, nullptr, nullptr), -1);
    EXPECT_EQ(d, -7);
    EXPECT_EQ(m.GetGPSVerisonID(v), -1);
}

TEST(QelZTiffExifGetters, ColourSpaceJudgement) {
    const double adobeWhite[2] = {0.3127, 0.3290};
    const double adobePrim[6] = {0.64, 0.33, 0.21, 0.71, 0.15, 0.06};
    auto chromaticities = [](TestModel& m, const double* w, const double* p) {
        QelZBuffer<QelZTiffExifRational> wb(2), pb(6);
        for (int i = 0; i < 2; ++i) wb[i] = {uint32_t(std::lround(w[i] * 1e6)), 1000000};
        for (int i = 0; i < 6; ++i) pb[i] = {uint32_t(std::lround(p[i] * 1e6)), 1000000};
        QelZTiffExifTag a, b;
        a.SetRATIONAL(318, wb);
        b.SetRATIONAL(319, pb);
        Put(m, M::IFD_TYPE_IFD, a);
        Put(m, M::IFD_TYPE_IFD, b);
    };
    {
        TestModel m;  // a JPEG file's interoperability index comes first
        m.m_bTIFF = false;
        Put(m, M::IFD_TYPE_IO, Ascii(1, "R03"));
        PutExif(m, Short(40961, {1}));
        EXPECT_EQ(m.JudgeColorSpace(), 2);
        EXPECT_EQ(m.GetColorSpace4Develop(), 2);
        Put(m, M::IFD_TYPE_IO, Ascii(1, "R98"));
        PutExif(m, Short(40961, {65535}));
        EXPECT_EQ(m.JudgeColorSpace(), 1);
        Put(m, M::IFD_TYPE_IO, Ascii(1, "THM"));
        EXPECT_EQ(m.JudgeColorSpace(), -1);
        chromaticities(m, adobeWhite, adobePrim);
        EXPECT_EQ(m.JudgeColorSpace(), 2);
    }
    {
        TestModel m;  // a TIFF file ignores the index
        Put(m, M::IFD_TYPE_IO, Ascii(1, "R03"));
        PutExif(m, Short(40961, {1}));
        EXPECT_EQ(m.JudgeColorSpace(), 1);
        PutExif(m, Short(40961, {65535}));
        EXPECT_EQ(m.JudgeColorSpace(), -1);
        chromaticities(m, adobeWhite, adobePrim);
        EXPECT_EQ(m.JudgeColorSpace(), 2);
        // Each bound is inclusive; one step beyond any of them is not Adobe RGB.
        const double lo[8] = {0.309573, 0.32571, 0.6336, 0.3267, 0.2079, 0.7029, 0.1485, 0.0594};
        const double hi[8] = {0.315827, 0.33229, 0.6464, 0.3333, 0.2121, 0.7171, 0.1515, 0.0606};
        for (int k = 0; k < 8; ++k) {
            for (int side = 0; side < 2; ++side) {
                double w[2] = {adobeWhite[0], adobeWhite[1]};
                double p[6] = {adobePrim[0], adobePrim[1], adobePrim[2], adobePrim[3], adobePrim[4], adobePrim[5]};
                double* slot = k < 2 ? &w[k] : &p[k - 2];
                *slot = side ? hi[k] : lo[k];
                chromaticities(m, w, p);
                EXPECT_EQ(m.JudgeColorSpace(), 2) << k << " " << side;
                *slot = side ? hi[k] + 2e-6 : lo[k] - 2e-6;
                chromaticities(m, w, p);
                EXPECT_EQ(m.JudgeColorSpace(), -1) << k << " " << side;
            }
        }
        // sRGB primaries are not Adobe RGB; too few values decide nothing.
        const double srgbPrim[6] = {0.64, 0.33, 0.30, 0.60, 0.15, 0.06};
        chromaticities(m, adobeWhite, srgbPrim);
        EXPECT_EQ(m.JudgeColorSpace(), -1);
        Put(m, M::IFD_TYPE_IFD, Rational(319, {{64, 100}, {33, 100}, {21, 100}, {71, 100}, {15, 100}}));
        EXPECT_EQ(m.JudgeColorSpace(), -1);
    }
}

// A maker-note reader that knows its lens: it keeps the lens data of its note and composes the
// name through the model's own rule, or gives up.
class LensReader : public QelZTiffExifWithMakerNote {
public:
    int16_t result = 0;
    int32_t JudgeMakerNoteHeader(const void*, int32_t) override { return 0; }
    int32_t GetMakerNoteHeaderBytes() const override { return 0; }
    int16_t MakeMakerNoteHeader(void*) const override { return 0; }
    int16_t GetLensName(QelZString* name, uint8_t option) const override {
        if (result != 0) return result;
        SetLensInfoInternal(100 + option, 400, 4.5, 5.6);
        return QelZTiffExif::GetLensName(name, option);
    }
};

TEST(QelZTiffExifGetters, LensNames) {
    TestModel m;
    QelZString name("unchanged");
    EXPECT_EQ(m.GetLensName(&name, 0), -1);  // no lens data, no reader
    EXPECT_EQ(Str(name), "unchanged");

    m.SetLensInfo(18, 55, 3.5, 5.6);
    ASSERT_EQ(m.GetLensName(&name, 0), 0);
    EXPECT_EQ(Str(name), "18-55mm F/3.5-5.6");
    m.SetLensInfo(50, 0, 1.4, -1);  // a maximum that is not positive takes the minimum
    EXPECT_EQ(m.m_dLensFocalLengthMax, 50);
    EXPECT_EQ(m.m_dLensFNumberMax, 1.4);
    ASSERT_EQ(m.GetLensName(&name, 0), 0);
    EXPECT_EQ(Str(name), "50mm F/1.4");
    const TestModel& cm = m;
    cm.SetLensInfoInternal(24, 70, 2.8, 0);
    ASSERT_EQ(m.GetLensName(&name, 0), 0);
    EXPECT_EQ(Str(name), "24-70mm F/2.8");

    // A copy starts without lens data; an assigned model keeps its own.
    EXPECT_EQ(QelZTiffExif(m).GetLensName(&name, 0), -1);
    TestModel assigned;
    assigned.SetLensInfo(10, 20, 0, 0);
    static_cast<QelZTiffExif&>(assigned) = m;
    ASSERT_EQ(assigned.GetLensName(&name, 0), 0);
    EXPECT_EQ(Str(name), "10.0-20mm");

    // An attached reader answers first; when it cannot, the model's own data is used.
    auto* reader = new LensReader;
    QelZObjContainer<QelZTiffExifWithMakerNote> holder(reader);
    ASSERT_EQ(m.SetTiffExifMakerNote(holder), 0);
    ASSERT_EQ(m.GetLensName(&name, 3), 0);
    EXPECT_EQ(Str(name), "103-400mm F/4.5-5.6");
    reader->result = -1;
    ASSERT_EQ(m.GetLensName(&name, 3), 0);
    EXPECT_EQ(Str(name), "24-70mm F/2.8");
}

TEST(QelZTiffExifGetters, LensNameFromXMP) {
    const char* aux = "http://ns.adobe.com/exif/1.0/aux/";
    const std::string head = std::string("<?xpacket begin='\xEF\xBB\xBF' id='W5M0MpCehiHzreSzNTczkc9d'?>\n"
                                         "<x:xmpmeta xmlns:x='adobe:ns:meta/'>\n"
                                         "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>\n");
    const std::string tail = "</rdf:RDF>\n</x:xmpmeta>\n" + std::string(64, ' ') + "<?xpacket end='w'?>";
    const struct {
        const char* name;
        std::string body;
        int16_t status;
        const char* lens;
    } cases[] = {
        {"attribute", std::string("<rdf:Description rdf:about='' xmlns:aux='") + aux +
                          "' aux:Lens='EF24-70mm f/2.8L USM'/>\n",
         0, "EF24-70mm f/2.8L USM"},
        {"element, other prefix", std::string("<rdf:Description rdf:about=''><a:Lens xmlns:a=\"") + aux +
                                      "\">18.0-55.0 mm f/3.5-5.6 &amp; more &#x41;&#66;</a:Lens></rdf:Description>\n",
         0, "18.0-55.0 mm f/3.5-5.6 & more AB"},
        {"default namespace", std::string("<rdf:Description rdf:about=''><Lens xmlns='") + aux +
                                  "'>24mm</Lens></rdf:Description>\n",
         0, "24mm"},
        {"CDATA and comment", std::string("<rdf:Description xmlns:aux='") + aux +
                                  "'><!-- a <comment> --><aux:Lens><![CDATA[<50mm>]]></aux:Lens></rdf:Description>\n",
         0, "<50mm>"},
        {"empty value", std::string("<rdf:Description xmlns:aux='") + aux + "' aux:Lens=''/>\n", 0, nullptr},
        {"other namespace", "<rdf:Description xmlns:aux='http://example.com/aux/' aux:Lens='x'/>\n", -1, nullptr},
        {"other property", std::string("<rdf:Description xmlns:aux='") + aux + "' aux:LensID='5'/>\n", -1, nullptr},
        {"namespace out of scope", std::string("<rdf:Description xmlns:aux='") + aux +
                                       "'/><rdf:Description aux:Lens='x'/>\n",
         -1, nullptr},
        {"structured value", std::string("<rdf:Description xmlns:aux='") + aux +
                                 "'><aux:Lens><rdf:Alt><rdf:li>x</rdf:li></rdf:Alt></aux:Lens></rdf:Description>\n",
         -1, nullptr},
        {"unterminated tag", std::string("<rdf:Description xmlns:aux='") + aux + "' aux:Lens='x", -1, nullptr},
        {"mismatched end", "<rdf:Description></rdf:Descr>\n", -1, nullptr},
    };
    for (const auto& c : cases) {
        TestModel m;
        m.hasXmp = true;
        m.xmp = head + c.body + tail;
        QelZString name("unchanged");
        EXPECT_EQ(m.GetLensNameFromXMP(&name), c.status) << c.name;
        EXPECT_EQ(Str(name), c.lens ? c.lens : "unchanged") << c.name;
    }
    // Without a packet the packet getter's status is passed on.
    TestModel m;
    QelZString name("unchanged");
    EXPECT_EQ(m.GetLensNameFromXMP(&name), -1);
    m.hasXmp = true;
    EXPECT_EQ(m.GetLensNameFromXMP(&name), -1);  // empty packet
    m.xmp = "not xml at all";
    EXPECT_EQ(m.GetLensNameFromXMP(&name), -1);
    m.xmp = std::string("<a xmlns:aux='") + aux + "' aux:Lens='z'/>" + std::string(1, '\0') + "<garbage";
    EXPECT_EQ(m.GetLensNameFromXMP(&name), 0);
    EXPECT_EQ(Str(name), "z");
}

}  // namespace
