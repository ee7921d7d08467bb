// The DNG model and the DNG write info.
#include "qelz/exif/QelZTiffExifDNG.h"

#include <array>
#include <cmath>
#include <cstdint>

#include <gtest/gtest.h>

#include "qelz/colour/QelZColorCIE.h"
#include "qelz/exif/MakerNoteTestSupport.h"
#include "qelz/exif/QelZTiffExifDNGWriteInfo.h"
#include "qelz/geometry/QelZRect.h"

namespace {

using namespace exif_test;
using TD = QelZTiffExifTypeDefine;
using Info = QelZTiffExifDNGWriteInfo;

// A camera-to-sRGB matrix (row-vector form) that keeps white: its columns sum to 1.
QelZMatrix3 CameraMatrix() {
    const double m[3][3] = {{1.6, -0.3, 0.0}, {-0.5, 1.5, -0.4}, {-0.1, -0.2, 1.4}};
    QelZMatrix3 r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r.At(i, j) = m[i][j];
    return r;
}

// Row vector times matrix.
std::array<double, 3> Times(const double v[3], const _QELZMATRIX3& m) {
    std::array<double, 3> r{};
    for (int c = 0; c < 3; ++c) r[size_t(c)] = v[0] * m.At(0, c) + v[1] * m.At(1, c) + v[2] * m.At(2, c);
    return r;
}

struct SetToArgs {
    TD::_EXIF_LIGHTSOURCE lights[2] = {TD::LIGHTSOURCE_STANDARD_A, TD::LIGHTSOURCE_D65};
    _QELZMATRIX3 matrices[2] = {CameraMatrix(), CameraMatrix()};
    _QELZVECTOR2 gains[2] = {{1.4, 2.5}, {2.0, 1.5}};
    _QELZVECTOR2 neutral = {0.5, 0.4};
    double baselineGain = 1.0;
    _QELZRECT crop = {10, 20, 110, 220};
    TD::_TOPLEFTCOLOR topLeft = TD::TOPLEFTCOLOR_R;

    int16_t Call(Info* info, const _QELZRECT* cropRect, const _QELZVECTOR2* white = nullptr) const {
        return info->SetTo(&neutral, white, baselineGain, lights, matrices, gains, 11, 12, 13, 14, cropRect,
                           topLeft, TD::PHOTOMETRIC_CFA, TD::DNG_CFALAYOUT_RECTANGULAR);
    }
};

std::vector<uint16_t> BlackLevels(const Info& info) {
    return std::vector<uint16_t>(info.m_BlackLevel.GetData(), info.m_BlackLevel.GetData() + info.m_BlackLevel.GetCount());
}

}  // namespace

TEST(QelZTiffExifDNGWriteInfo, Defaults) {
    Info info;
    EXPECT_EQ(info.m_Photometric, TD::PHOTOMETRIC_LINEARRAW);
    EXPECT_EQ(info.m_TopLeftColor, TD::TOPLEFTCOLOR_R);
    EXPECT_EQ(info.m_CFALayout, TD::DNG_CFALAYOUT_RECTANGULAR);
    EXPECT_TRUE(info.m_ColorMatrix1.IsSameAllowance(QelZMatrix3::m_unit));
    EXPECT_TRUE(info.m_ColorMatrix2.IsSameAllowance(QelZMatrix3::m_unit));
    EXPECT_EQ(info.m_CalibrationIlluminant1, TD::LIGHTSOURCE_STANDARD_A);
    EXPECT_EQ(info.m_CalibrationIlluminant2, TD::LIGHTSOURCE_D65);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(info.m_AnalogBalance[k], 1.0);
        EXPECT_EQ(info.m_AsShotNeutral[k], 1.0);
    }
    EXPECT_EQ(info.m_bAsShotNeutral, 0);
    EXPECT_DOUBLE_EQ(info.m_AsShotWhiteXY.x, 0.3127);
    EXPECT_DOUBLE_EQ(info.m_AsShotWhiteXY.y, 0.329);
    EXPECT_EQ(info.m_dBaselineExposure, 0.0);
    EXPECT_EQ(info.m_bBlackLevelRepeatDim, 0);
    EXPECT_EQ(info.m_nBlackLevelRepeatRows, 1);
    EXPECT_EQ(info.m_nBlackLevelRepeatCols, 1);
    EXPECT_EQ(info.m_bBlackLevel, 0);
    EXPECT_EQ(BlackLevels(info), (std::vector<uint16_t>{0, 0}));
    EXPECT_EQ(info.m_nCropOriginX + info.m_nCropOriginY + info.m_nCropWidth + info.m_nCropHeight, 0);
    Info copy(info);
    EXPECT_EQ(BlackLevels(copy), (std::vector<uint16_t>{0, 0}));
}

// The colour matrix of each calibration takes the XYZ of its light's white (Y = 1) to the raw
// camera neutral of that light, (1 / red gain, 1, 1 / blue gain), for a camera matrix that keeps
// white; every light source is calibrated with its own white point.
TEST(QelZTiffExifDNGWriteInfo, ColourMatricesMapEachLightToItsNeutral) {
    const struct {
        TD::_EXIF_LIGHTSOURCE light;
        double x, y;
    } lights[] = {
        {TD::LIGHTSOURCE_STANDARD_A, 0.4476, 0.4074}, {TD::LIGHTSOURCE_TUNGSTEN, 0.4476, 0.4074},
        {TD::LIGHTSOURCE_D65, 0.3127, 0.329},         {TD::LIGHTSOURCE_DAYLIGHT, 0.3127, 0.329},
        {TD::LIGHTSOURCE_FLASH, 0.3127, 0.329},       {TD::LIGHTSOURCE_STANDARD_B, 0.3484, 0.3516},
        {TD::LIGHTSOURCE_STANDARD_C, 0.3101, 0.3163}, {TD::LIGHTSOURCE_D55, 0.3324, 0.3474},
        {TD::LIGHTSOURCE_D75, 0.299, 0.3149},         {TD::LIGHTSOURCE_D50, 0.345703, 0.358538},
        // ISO studio tungsten: the black body at 3200 K.
        {TD::LIGHTSOURCE_ISO_STUDIO_TUNGSTEN, 0.42318, 0.39908},
    };
    for (const auto& l : lights) {
        SCOPED_TRACE(int(l.light));
        SetToArgs a;
        a.lights[1] = l.light;
        Info info;
        ASSERT_EQ(a.Call(&info, nullptr), 0);
        EXPECT_EQ(info.m_CalibrationIlluminant1, TD::LIGHTSOURCE_STANDARD_A);
        EXPECT_EQ(info.m_CalibrationIlluminant2, l.light);
        const double white[3] = {l.x / l.y, 1.0, (1 - l.x - l.y) / l.y};
        const auto n = Times(white, info.m_ColorMatrix2);
        EXPECT_NEAR(n[0], 1 / 2.0, 1e-9);
        EXPECT_NEAR(n[1], 1.0, 1e-9);
        EXPECT_NEAR(n[2], 1 / 1.5, 1e-9);
        const double whiteA[3] = {0.4476 / 0.4074, 1.0, (1 - 0.4476 - 0.4074) / 0.4074};
        const auto nA = Times(whiteA, info.m_ColorMatrix1);
        EXPECT_NEAR(nA[0], 1 / 1.4, 1e-9);
        EXPECT_NEAR(nA[2], 1 / 2.5, 1e-9);
    }
}

TEST(QelZTiffExifDNGWriteInfo, SetToStoresTheAsShotValuesAndLayout) {
    SetToArgs a;
    a.baselineGain = 2.0;
    Info info;
    ASSERT_EQ(a.Call(&info, &a.crop), 0);
    EXPECT_EQ(info.m_Photometric, TD::PHOTOMETRIC_CFA);
    EXPECT_EQ(info.m_AsShotNeutral[0], 0.5);
    EXPECT_EQ(info.m_AsShotNeutral[1], 1.0);
    EXPECT_EQ(info.m_AsShotNeutral[2], 0.4);
    EXPECT_EQ(info.m_bAsShotNeutral, 1);
    EXPECT_DOUBLE_EQ(info.m_AsShotWhiteXY.x, 0.3127);
    EXPECT_DOUBLE_EQ(info.m_dBaselineExposure, 1.0);
    EXPECT_EQ(info.m_nBlackLevelRepeatRows, 2);
    EXPECT_EQ(info.m_nBlackLevelRepeatCols, 2);
    EXPECT_EQ(info.m_bBlackLevelRepeatDim, 1);
    EXPECT_EQ(info.m_bBlackLevel, 1);
    EXPECT_EQ(info.m_nCropOriginX, 10);
    EXPECT_EQ(info.m_nCropOriginY, 20);
    EXPECT_EQ(info.m_nCropWidth, 100);
    EXPECT_EQ(info.m_nCropHeight, 200);

    const _QELZVECTOR2 white{0.34, 0.35};
    Info noNeutral;
    ASSERT_EQ(noNeutral.SetTo(nullptr, &white, 1.0, a.lights, a.matrices, a.gains, 0, 0, 0, 0, nullptr,
                              TD::TOPLEFTCOLOR_B, TD::PHOTOMETRIC_CFA, TD::DNG_CFALAYOUT_RECTANGULAR),
              0);
    EXPECT_EQ(noNeutral.m_bAsShotNeutral, 0);
    EXPECT_EQ(noNeutral.m_AsShotNeutral[0], 1.0);
    EXPECT_EQ(noNeutral.m_AsShotWhiteXY.x, 0.34);
}

// Black levels are stored in the order of the 2 x 2 cell that begins with the top-left colour
// (red 11, green on the red row 12, green on the blue row 13, blue 14).
TEST(QelZTiffExifDNGWriteInfo, BlackLevelsFollowTheCell) {
    const struct {
        TD::_TOPLEFTCOLOR topLeft;
        std::vector<uint16_t> cell;
    } cases[] = {
        {TD::TOPLEFTCOLOR_R, {11, 12, 13, 14}},
        {TD::TOPLEFTCOLOR_G_R, {12, 11, 14, 13}},
        {TD::TOPLEFTCOLOR_G_B, {13, 14, 11, 12}},
        {TD::TOPLEFTCOLOR_B, {14, 13, 12, 11}},
    };
    for (const auto& c : cases) {
        SetToArgs a;
        a.topLeft = c.topLeft;
        Info info;
        ASSERT_EQ(a.Call(&info, nullptr), 0);
        EXPECT_EQ(BlackLevels(info), c.cell);
        EXPECT_EQ(info.m_TopLeftColor, c.topLeft);
    }
}

TEST(QelZTiffExifDNGWriteInfo, SetToFailures) {
    {
        SCOPED_TRACE("a four-colour cell: matrices set, no black levels, no crop");
        SetToArgs a;
        a.topLeft = TD::TOPLEFTCOLOR_CMYG_5;
        Info info;
        EXPECT_EQ(a.Call(&info, &a.crop), -1);
        EXPECT_FALSE(info.m_ColorMatrix1.IsSameAllowance(QelZMatrix3::m_unit));
        EXPECT_EQ(info.m_TopLeftColor, TD::TOPLEFTCOLOR_CMYG_5);
        EXPECT_EQ(info.m_bBlackLevel, 0);
        EXPECT_EQ(info.m_nCropWidth, 0);
    }
    {
        SCOPED_TRACE("a zero gain never divides a column");
        SetToArgs a;
        a.gains[1].y = 0;
        Info info;
        EXPECT_EQ(a.Call(&info, nullptr), -1);
        EXPECT_TRUE(info.m_ColorMatrix1.IsSameAllowance(QelZMatrix3::m_unit));
        a.gains[1].y = -2;
        EXPECT_EQ(a.Call(&info, nullptr), -1);
    }
    {
        SCOPED_TRACE("a singular camera matrix");
        SetToArgs a;
        a.matrices[0] = QelZMatrix3::m_zero;
        Info info;
        EXPECT_EQ(a.Call(&info, nullptr), -10101);
        EXPECT_EQ(info.m_CalibrationIlluminant2, TD::LIGHTSOURCE_D65);
        EXPECT_TRUE(info.m_ColorMatrix2.IsSameAllowance(QelZMatrix3::m_unit));
    }
    {
        SCOPED_TRACE("a gain of zero for the baseline exposure");
        SetToArgs a;
        a.baselineGain = 0;
        Info info;
        EXPECT_EQ(a.Call(&info, nullptr), -1);
        EXPECT_EQ(info.m_dBaselineExposure, 0.0);
        EXPECT_EQ(info.m_bAsShotNeutral, 1);
        EXPECT_EQ(info.m_bBlackLevel, 0);
    }
    {
        SCOPED_TRACE("crop with a negative left keeps the origin and sets the size");
        SetToArgs a;
        Info info;
        ASSERT_EQ(a.Call(&info, &a.crop), 0);
        const _QELZRECT crop{-1, 5, 99, 55};
        EXPECT_EQ(a.Call(&info, &crop), 0);
        EXPECT_EQ(info.m_nCropOriginX, 10);
        EXPECT_EQ(info.m_nCropOriginY, 20);
        EXPECT_EQ(info.m_nCropWidth, 100);
        EXPECT_EQ(info.m_nCropHeight, 50);
        const _QELZRECT negative{0, 0, -5, 10};
        EXPECT_EQ(a.Call(&info, &negative), -1);
        EXPECT_EQ(info.m_nCropWidth, 100);
        const _QELZRECT tooWide{0, 0, 70000, 10};
        EXPECT_EQ(a.Call(&info, &tooWide), -1);
        EXPECT_EQ(info.m_nCropWidth, 100);
    }
}

// The analog balance maps the given white onto the sRGB white in linear sRGB.
TEST(QelZTiffExifDNGWriteInfo, LinearsRGB) {
    Info info;
    info.m_AnalogBalance[0] = 7;
    ASSERT_EQ(info.SetToLinearsRGB(TD::TOPLEFTCOLOR_G_B, nullptr), 0);
    EXPECT_EQ(info.m_AnalogBalance[0], 7.0);
    EXPECT_EQ(info.m_Photometric, TD::PHOTOMETRIC_LINEARRAW);
    EXPECT_EQ(info.m_TopLeftColor, TD::TOPLEFTCOLOR_G_B);
    EXPECT_EQ(info.m_bAsShotNeutral, 1);
    const double d65[3] = {0.3127 / 0.329, 1, (1 - 0.3127 - 0.329) / 0.329};
    const auto one = Times(d65, info.m_ColorMatrix1);
    for (double v : one) EXPECT_NEAR(v, 1.0, 1e-9);

    const _QELZVECTOR2 d50{0.345703, 0.358538};
    ASSERT_EQ(info.SetToLinearsRGB(TD::TOPLEFTCOLOR_R, &d50), 0);
    EXPECT_EQ(info.m_AsShotWhiteXY.x, 0.345703);
    const double white[3] = {d50.x / d50.y, 1, (1 - d50.x - d50.y) / d50.y};
    const auto rgb = Times(white, info.m_ColorMatrix2);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(rgb[size_t(k)] * info.m_AnalogBalance[k], 1.0, 1e-9);

    const _QELZVECTOR2 unusable{0.3, 0.0};
    EXPECT_EQ(info.SetToLinearsRGB(TD::TOPLEFTCOLOR_R, &unusable), -1);
    EXPECT_EQ(info.m_AsShotWhiteXY.x, 0.345703);
}

TEST(QelZTiffExifDNGWriteInfo, FourColourMatrixAndRationals) {
    EXPECT_EQ(Info::GetColorMatrix4x3(nullptr), -1);
    QelZBuffer<QelZTiffExifSrational> m;
    ASSERT_EQ(Info::GetColorMatrix4x3(&m), 0);
    ASSERT_EQ(m.GetCount(), 12);
    bool anyNonZero = false;
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(m[i].m_nDenominator, 65536);
        anyNonZero |= m[i].m_nNumerator != 0;
    }
    EXPECT_TRUE(anyNonZero);

    EXPECT_EQ(Info::ToSrational65536(-0.5).m_nNumerator, -32768);
    EXPECT_EQ(Info::ToSrational65536(1e12).m_nNumerator, INT32_MAX);
    EXPECT_EQ(Info::ToSrational65536(-1e12).m_nNumerator, INT32_MIN);
    EXPECT_EQ(Info::ToSrational65536(std::nan("")).m_nNumerator, 0);
    QelZTiffExifRational r{};
    EXPECT_TRUE(Info::ToRational65536(0.3127, &r));
    EXPECT_EQ(r.m_nNumerator, 20493u);
    EXPECT_TRUE(Info::ToRational65536(1e12, &r));
    EXPECT_EQ(r.m_nNumerator, 4294967295u);
    EXPECT_FALSE(Info::ToRational65536(-0.01, &r));
    EXPECT_FALSE(Info::ToRational65536(std::nan(""), &r));
}

TEST(QelZTiffExifDNG, IdentityAndPreCheck) {
    QelZTiffExifDNG dng;
    EXPECT_EQ(dng.GetObjectType(), 130);
    EXPECT_STREQ(dng.GetObjectTypeString(), "DNG");
    EXPECT_EQ(dng.GetFileKind(), QelZPathSpecTypeDefine::FILEKIND_DNG);
    EXPECT_EQ(dng.IsReadMakerNote(), 1);
    QelZTiffExif plain;
    plain.SetFileKind(QelZPathSpecTypeDefine::FILEKIND_TIFF);
    plain.EnableReadMakerNote(0);
    QelZTiffExifDNG fromPlain(plain);
    EXPECT_EQ(fromPlain.GetFileKind(), QelZPathSpecTypeDefine::FILEKIND_DNG);
    EXPECT_EQ(fromPlain.IsReadMakerNote(), 1);
    QelZTiffExif* dup = fromPlain.Dup();
    ASSERT_NE(dup, nullptr);
    EXPECT_EQ(dup->GetObjectType(), 130);
    EXPECT_EQ(dup->GetFileKind(), QelZPathSpecTypeDefine::FILEKIND_DNG);
    delete dup;

    const struct {
        Bytes head;
        int16_t expect;
    } cases[] = {
        {{'M', 'M', 0, 0x2A, 0, 0, 0}, -1},
        {{'M', 'M', 0, 0x2A, 0, 0, 0, 8}, 0},
        {{'I', 'I', 0x2A, 0, 8, 0, 0, 0}, 0},
        {{'I', 'I', 0, 0x2A, 8, 0, 0, 0}, -1},
        {{'M', 'I', 0, 0x2A, 0, 0, 0, 8}, -1},
    };
    for (const auto& c : cases) {
        QelZBuffer<uint8_t> head(int32_t(c.head.size()));
        std::memcpy(head.GetData(), c.head.data(), c.head.size());
        EXPECT_EQ(QelZTiffExifDNG::PreCheckDNG(head), c.expect);
    }
}

TEST(QelZTiffExifDNG, DateTimeOriginalMovesToTheExifDirectory) {
    QelZTiffExifDNG dng;
    dng.InsertIFD(QelZTiffExifIFD(), -1);
    dng.InsertOrReplaceTag(AsciiTag(36867, "2020:01:02 03:04:05"), 0);
    EXPECT_EQ(dng.ValidateTiffExif(), -1);  // no Exif directory to take it
    EXPECT_EQ(dng.SearchTag(nullptr, 0, 36867), 0);

    dng.InsertExifIFD(QelZTiffExifIFD(), -1);
    EXPECT_EQ(dng.ValidateTiffExif(), 0);
    EXPECT_NE(dng.SearchTag(nullptr, 0, 36867), 0);
    QelZTiffExifTag t;
    ASSERT_EQ(dng.SearchExifTag(&t, 0, 36867), 0);
    EXPECT_EQ(ToBytes(t).size(), 20u);

    // An Exif value already there is kept.
    dng.InsertOrReplaceTag(AsciiTag(36867, "1999:09:09 09:09:09"), 0);
    EXPECT_EQ(dng.ValidateTiffExif(), 0);
    ASSERT_EQ(dng.SearchExifTag(&t, 0, 36867), 0);
    EXPECT_EQ(ToBytes(t)[0], '2');
    EXPECT_EQ(dng.ValidateTiffExif(), 0);
}

// DNGPrivateData: the signatures name the application file kind and build the Korvan reader,
// which reads the (empty) directory behind a header it recognises; the misspelt "ZANDRAL" form
// names the kind but is no header of that reader, so no maker note is attached.
TEST(QelZTiffExifDNG, PrivateDataSignatures) {
    const struct {
        const char* name;
        Bytes data;
        int32_t appKind;
        bool note;
    } cases[] = {
        {"ZANDREL MM", {'Z', 'A', 'N', 'D', 'R', 'E', 'L', 0, 'M', 'M', 0, 0}, 383, true},
        {"ZANDREL II", {'Z', 'A', 'N', 'D', 'R', 'E', 'L', 0, 'I', 'I', 0, 0}, 383, true},
        {"ZANDRAL II", {'Z', 'A', 'N', 'D', 'R', 'A', 'L', 0, 'I', 'I', 0, 0}, 383, false},
        {"KORVAN MM", {'K', 'O', 'R', 'V', 'A', 'N', ' ', 0, 'M', 'M', 0, 0}, 243, true},
        {"ZANDRAL MM is not one", {'Z', 'A', 'N', 'D', 'R', 'A', 'L', 0, 'M', 'M', 0, 0}, -1, false},
        {"nine bytes", {'Z', 'A', 'N', 'D', 'R', 'E', 'L', 0, 'M'}, -1, false},
    };
    Bytes image(64, 0);
    MemoryStream s(image);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QelZTiffExifDNG dng;
        dng.InsertIFD(QelZTiffExifIFD(), -1);
        QelZTiffExifTag t;
        t.SetBYTE(50740, c.data.data(), int32_t(c.data.size()));
        dng.InsertOrReplaceTag(t, 0);
        EXPECT_EQ(dng.ReadMakerNote(&s), 0);
        EXPECT_EQ(dng.GetAppFileKind(), c.appKind);
        EXPECT_EQ(!dng.GetTiffExifMakerNote().IsEmpty(), c.note);
        if (c.note) {
            EXPECT_EQ(dng.GetTiffExifMakerNote()->GetObjectType(), 30);
        }
    }
    QelZTiffExifDNG none;
    none.InsertIFD(QelZTiffExifIFD(), -1);
    EXPECT_NE(none.ReadMakerNote(&s), 0);
    QelZTiffExifTag wrongType = ShortTag(50740, 3);
    none.InsertOrReplaceTag(wrongType, 0);
    EXPECT_NE(none.ReadMakerNote(&s), 0);
}

TEST(QelZTiffExifDNG, ColourSpaceFromTheExifTag) {
    QelZTiffExifDNG dng;
    EXPECT_EQ(dng.GetColorSpace4Develop(), -1);
    dng.InsertExifIFD(QelZTiffExifIFD(), -1);
    const struct {
        uint16_t tag;
        int32_t expect;
    } cases[] = {{1, 1}, {0xFFFF, 2}, {2, -1}};
    for (const auto& c : cases) {
        dng.InsertOrReplaceExifTag(ShortTag(40961, c.tag), 0);
        EXPECT_EQ(dng.GetColorSpace4Develop(), c.expect);
    }
}
