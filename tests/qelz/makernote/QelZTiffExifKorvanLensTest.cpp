// The Korvan reader's lens data on synthetic notes: identification and names (with and without
// the name table), the lens system of each body, the lens-data block, correction settings, the
// optical axis and the aberration record; and the correction curves: the distortion and
// chromatic-aberration polynomials, the optical centre, and both sources of GetCameraLensInfo
// (the aberration record and the packed block with its sign-extended fields).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "qelz/curve/QelZCnvPolyLine.h"
#include "qelz/makernote/KorvanDevelop.h"
#include "qelz/makernote/ReaderTestSupport.h"

namespace {

using namespace korvan_test;
using exif_test::MemoryStream;

using Note = DevelopNote;

const TiffBytes kBE(true);

TEST(QelZTiffExifKorvanLens, IdentificationAndNames) {
    DevelopSeams seams;
    const struct {
        const char* name;
        std::vector<Entry> entries;
        int32_t kind;
        uint16_t id;
        int32_t rear;
        const char* lens;  // null: no name (-2)
    } cases[] = {
        {"three bytes", {TiffBytes::Byte(63, {4, 1, 2})}, 4, 513, -1, "KV 18-55mm F3.5-5.6"},
        {"two bytes", {TiffBytes::Byte(63, {4, 7})}, 4, 7, -1, "KV 100mm F2.8 Macro"},
        {"four bytes", {TiffBytes::Byte(63, {4, 1, 0, 9})}, 4, 1, 9, nullptr},
        {"kind 1", {TiffBytes::Byte(63, {1, 0})}, 1, 0, -1, "KV Body Cap"},
        {"kind 13", {TiffBytes::Byte(63, {13, 19, 0})}, 13, 19, -1, "KV 300mm F4"},
        {"kind 2 has no names", {TiffBytes::Byte(63, {2, 25})}, 2, 25, -1, nullptr},
        {"kind 9 is not in the table", {TiffBytes::Byte(63, {9, 25})}, 9, 25, -1, nullptr},
        {"kind 14 is not in the table", {TiffBytes::Byte(63, {14, 25})}, 14, 25, -1, nullptr},
        {"one byte", {TiffBytes::Byte(63, {4})}, 0, 0, -1, nullptr},
        {"UNDEFINED type", {TiffBytes::Undefined(63, {4, 1, 2})}, 0, 0, -1, nullptr},
        {"no tag", {}, 0, 0, -1, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Note n(12, c.entries);
        int32_t kind = -9, rear = -9;
        uint16_t id = 999;
        EXPECT_EQ(n.reader.Get35mmLensInfo(&kind, &id, &rear), 0);
        EXPECT_EQ(kind, c.kind);
        EXPECT_EQ(id, c.id);
        EXPECT_EQ(rear, c.rear);
        QelZString name("before");
        const int16_t st = n.reader.GetLensName(&name, 0);
        if (c.lens) {
            EXPECT_EQ(st, 0);
            EXPECT_STREQ(static_cast<const char*>(name), c.lens);
        } else {
            EXPECT_EQ(st, -2);
            EXPECT_STREQ(static_cast<const char*>(name), "before");
        }
        ASSERT_EQ(n.reader.GetLensName(&name, 1), 0);
        EXPECT_EQ(std::string(static_cast<const char*>(name)),
                  "<KORVAN>LensID=" + std::to_string(c.kind) + ", " + std::to_string(c.id));
    }
    // Without the name table: no names, the ids still read.
    QelZTiffExifKorvan::SetLensNameTable(nullptr, 0);
    Note n(12, {TiffBytes::Byte(63, {4, 1, 2})});
    QelZString name("before");
    EXPECT_EQ(n.reader.GetLensName(&name, 0), -2);
    EXPECT_STREQ(static_cast<const char*>(name), "before");
    EXPECT_EQ(QelZTiffExifKorvan::GetLensName(&name, 1, 0), -2);
    ASSERT_EQ(n.reader.GetLensName(&name, 1), 0);
    EXPECT_STREQ(static_cast<const char*>(name), "<KORVAN>LensID=4, 513");
}

// A lens-data block of the length of the lens system type, feature bit 0x20 set unless told.
Bytes LensBlock(int type, bool corrections = true) {
    const int length[3] = {90, 67, 91};
    Bytes b(size_t(length[type]), 0);
    if (corrections) b[type == 1 ? 1 : 2] = 0x20;
    return b;
}

TEST(QelZTiffExifKorvanLens, LensRecords) {
    DevelopSeams seams;
    const struct {
        int body;
        int32_t type;
    } systems[] = {{11, 1}, {12, 1}, {13, 0}, {14, 2}, {15, 2}, {10, -1}, {16, -1}, {0, -1}};
    for (const auto& s : systems) {
        Note n(s.body, {});
        int32_t type = 77;
        EXPECT_EQ(n.reader.GetLensSystemType(&type), s.type < 0 ? -1 : 0) << s.body;
        EXPECT_EQ(type, s.type) << s.body;
    }
    for (const size_t length : {66, 67, 68, 89, 90, 91, 92}) {
        Note n(5, {TiffBytes::Undefined(519, Bytes(length, 3))});
        QelZBuffer<uint8_t> data;
        const bool ok = length == 67 || length == 90 || length == 91;
        EXPECT_EQ(n.reader.GetLensData(&data), ok ? 0 : -1) << length;
        EXPECT_EQ(data.GetCount(), ok ? int32_t(length) : 0);
    }
    for (const size_t length : {7, 8, 9}) {
        Note n(5, {TiffBytes::Undefined(555, Bytes(length, 3))});
        QelZBuffer<uint8_t> data;
        EXPECT_EQ(n.reader.GetOpticalAxisCenterPos(&data), length == 8 ? 0 : -1) << length;
    }
    {
        int32_t d = 9, c = 9, s = 9;
        EXPECT_EQ(Note(5, {TiffBytes::Byte(125, {1, 2, 3})}).reader.GetLensCorrectSetting(&d, &c, &s), 0);
        EXPECT_EQ(d * 100 + c * 10 + s, 123);
        EXPECT_EQ(Note(5, {TiffBytes::Byte(125, {1, 2})}).reader.GetLensCorrectSetting(&d, &c, &s), -1);
        EXPECT_EQ(d + c + s, -3);
    }
    // The settings for a user interface.
    const struct {
        const char* name;
        int body;
        std::vector<Entry> entries;
        int16_t status;
        int available;
        int32_t distortion, ca;  // 9: untouched
    } ui[] = {
        {"body 13, 90 bytes with bit 0x20", 13, {TiffBytes::Undefined(519, LensBlock(0)), TiffBytes::Byte(125, {1, 2, 3})}, 0, 1, 1, 2},
        {"body 12, 90 bytes", 12, {TiffBytes::Undefined(519, LensBlock(0)), TiffBytes::Byte(125, {1, 2, 3})}, -1, 0, 9, 9},
        {"body 12, 67 bytes", 12, {TiffBytes::Undefined(519, LensBlock(1)), TiffBytes::Byte(125, {1, 2, 3})}, 0, 1, 1, 2},
        {"body 14, bit clear", 14, {TiffBytes::Undefined(519, LensBlock(2, false)), TiffBytes::Byte(125, {1, 2, 3})}, -1, 0, 9, 9},
        {"body 12 without settings", 12, {TiffBytes::Undefined(519, LensBlock(1))}, -1, 0, 0, 0},
        {"body 13 without settings", 13, {TiffBytes::Undefined(519, LensBlock(0))}, -1, 0, -1, -1},
        {"body 5", 5, {TiffBytes::Undefined(519, LensBlock(0)), TiffBytes::Byte(125, {1, 2, 3})}, -1, 0, 9, 9},
    };
    for (const auto& c : ui) {
        SCOPED_TRACE(c.name);
        Note n(c.body, c.entries);
        uint8_t da = 7, ca = 7;
        int32_t d = 9, a = 9;
        EXPECT_EQ(n.reader.GetLensCorrectSetting4UI(&da, &d, &ca, &a), c.status);
        EXPECT_EQ(da, c.available);
        EXPECT_EQ(ca, c.available);
        EXPECT_EQ(d, c.distortion);
        EXPECT_EQ(a, c.ca);
    }
}

TEST(QelZTiffExifKorvanLens, AberrationRecordInTheNotesByteOrder) {
    DevelopSeams seams;
    Aberration a;
    a.types = 0x23;
    a.radius1 = 1500;
    a.radius2 = 65535;
    a.centerX = -512;
    a.centerY = 128;
    a.centerAngle = 256 * 90;
    a.dist[0] = -16384;
    a.distFactor = 255;
    a.ca1[1] = 32767;
    a.ca2[2] = -32768;
    a.matrix[4] = -8192;
    for (const bool big : {true, false}) {
        SCOPED_TRACE(big);
        Note n(5, {TiffBytes::Undefined(566, AberrationBytes(a, big))}, big);
        _KVR_LENS_ABERRATION_INFO info{};
        ASSERT_EQ(n.reader.GetLensAberrationInfo(&info), 0);
        EXPECT_EQ(info.m_iDistType, 2);
        EXPECT_EQ(info.m_iCAType, 3);
        EXPECT_EQ(info.m_dRadius1, 1.5);
        EXPECT_EQ(info.m_dRadius2, 65.535);
        EXPECT_EQ(info.m_dRadius3, 3.0);
        EXPECT_EQ(info.m_dCenterX, -2.0);
        EXPECT_EQ(info.m_dCenterY, 0.5);
        EXPECT_EQ(info.m_dCenterAngle, 90.0);
        EXPECT_EQ(info.m_dDist[0], -1.0);
        EXPECT_EQ(info.m_dDistFactor, 25.5);
        EXPECT_EQ(info.m_dCA1[1], 32767 / 65536.0);
        EXPECT_EQ(info.m_dCA2[2], -0.5);
        EXPECT_EQ(info.m_dCA1Factor, 1.0);
        EXPECT_EQ(info.m_dCAMatrix[0], 1.0);
        EXPECT_EQ(info.m_dCAMatrix[4], -1.0);
    }
    Bytes shortRecord = AberrationBytes(a);
    shortRecord.pop_back();
    Note n(5, {TiffBytes::Undefined(566, shortRecord)});
    _KVR_LENS_ABERRATION_INFO info{};
    info.m_iDistType = 77;
    EXPECT_EQ(n.reader.GetLensAberrationInfo(&info), -1);
    EXPECT_EQ(info.m_iDistType, 77);
}

void ExpectCurve(const QelZCnvPolyLine& c, double (*y)(double), double tolerance = 1e-12) {
    ASSERT_EQ(c.GetPointNum(), 11);
    for (int i = 0; i < 11; ++i) {
        EXPECT_EQ(c.GetPoints()[i].x, i / 10.0);
        EXPECT_NEAR(c.GetPoints()[i].y, y(i / 10.0), tolerance) << i;
    }
}

TEST(QelZTiffExifKorvanLens, CurvesFromCoefficients) {
    QelZCnvPolyLine d, c1, c2;
    ASSERT_EQ(QelZTiffExifKorvan::GetDistFromCoeff(&d, 0, 0, 1, 1), 0);
    ExpectCurve(d, [](double x) { return x * x * x; });
    EXPECT_NEAR(d.GetPoints()[1].y, 0.001, 1e-15);
    EXPECT_EQ(d.GetPoints()[5].y, 0.125);
    ASSERT_EQ(QelZTiffExifKorvan::GetDistFromCoeff(&d, 1, -1, 0, 2), 0);
    ExpectCurve(d, [](double x) { return std::pow(2 * x, 7) - std::pow(2 * x, 5); }, 1e-9);
    ASSERT_EQ(QelZTiffExifKorvan::GetDistFromCoeff(&d, 0, 0, 0, 5), 0);
    ExpectCurve(d, [](double) { return 0.0; });
    // Values that are not finite leave the curve as it was.
    EXPECT_EQ(QelZTiffExifKorvan::GetDistFromCoeff(&d, 1, 0, 0, INFINITY), -1);
    ExpectCurve(d, [](double) { return 0.0; });
    EXPECT_EQ(QelZTiffExifKorvan::GetDistFromCoeff(nullptr, 0, 0, 1, 1), -1);

    const QelZMatrix3 unit = QelZMatrix3::m_unit;
    ASSERT_EQ(QelZTiffExifKorvan::GetCAFromCoeff(&c1, &c2, 0, 0, 0, 0, 0, 0, 3, unit), 0);
    ExpectCurve(c1, [](double) { return 0.0; });
    ExpectCurve(c2, [](double) { return 0.0; });
    // With the unit matrix the curves are F - 1 and G - 1.
    ASSERT_EQ(QelZTiffExifKorvan::GetCAFromCoeff(&c1, &c2, 0.5, 0.25, 0.125, -1, 0, 0.5, 2, unit), 0);
    ExpectCurve(c1, [](double x) { const double r = 2 * x; return 0.125 * r + 0.25 * r * r + 0.5 * r * r * r; });
    ExpectCurve(c2, [](double x) { const double r = 2 * x; return 0.5 * r - r * r * r; });
    // Through a matrix: v = (F, 1, G) x M.
    QelZMatrix3 m;
    m.At(0, 0) = 2;
    m.At(1, 1) = 4;
    m.At(2, 2) = 1;
    m.At(1, 0) = 1;  // channel 0 also takes the middle input
    ASSERT_EQ(QelZTiffExifKorvan::GetCAFromCoeff(&c1, &c2, 0, 0, 1, 0, 0, 1, 1, m), 0);
    ExpectCurve(c1, [](double x) { return (2 * (1 + x) + 1) / 4 - 1; });
    ExpectCurve(c2, [](double x) { return (1 + x) / 4 - 1; });
    // A middle channel of 0 has no ratio.
    EXPECT_EQ(QelZTiffExifKorvan::GetCAFromCoeff(&c1, &c2, 0, 0, 0, 0, 0, 0, 1, QelZMatrix3::m_zero), -1);
    ExpectCurve(c2, [](double x) { return (1 + x) / 4 - 1; });
    EXPECT_EQ(QelZTiffExifKorvan::GetCAFromCoeff(&c1, nullptr, 0, 0, 0, 0, 0, 0, 1, unit), -1);
}

TEST(QelZTiffExifKorvanLens, OpticalCentre) {
    const QelZRect rect(0, 0, 4000, 3000);
    double cx = 9, cy = 9;
    ASSERT_EQ(QelZTiffExifKorvan::CalcLensCenterFact(&cx, &cy, 0, 0, 33, 10, rect), 0);
    EXPECT_EQ(cx, 0.5);
    EXPECT_EQ(cy, 0.5);
    ASSERT_EQ(QelZTiffExifKorvan::CalcLensCenterFact(&cx, &cy, 10, 0, 0, 10, rect), 0);
    EXPECT_NEAR(cx, -0.125, 1e-12);
    EXPECT_NEAR(cy, 0.5, 1e-12);
    ASSERT_EQ(QelZTiffExifKorvan::CalcLensCenterFact(&cx, &cy, 10, 0, 90, 10, QelZRect(100, 50, 4100, 3050)), 0);
    EXPECT_NEAR(cx, 0.5, 1e-12);
    EXPECT_NEAR(cy, (1500.0 - 2500) / 3000, 1e-12);
    ASSERT_EQ(QelZTiffExifKorvan::CalcLensCenterFact(&cx, &cy, 0, -5, 0, 10, rect), 0);
    EXPECT_NEAR(cx, 0.5, 1e-12);
    EXPECT_NEAR(cy, (1500.0 + 1250) / 3000, 1e-12);
    cx = cy = 9;
    EXPECT_EQ(QelZTiffExifKorvan::CalcLensCenterFact(&cx, &cy, 1, 1, 0, 0, rect), -1);
    EXPECT_EQ(QelZTiffExifKorvan::CalcLensCenterFact(&cx, &cy, 1, 1, 0, 10, QelZRect(0, 0, 0, 3000)), -1);
    EXPECT_EQ(QelZTiffExifKorvan::CalcLensCenterFact(&cx, nullptr, 1, 1, 0, 10, rect), -1);
    EXPECT_EQ(cx + cy, 18);
}

TEST(QelZTiffExifKorvanLens, CameraLensInfoFromTheAberrationRecord) {
    DevelopSeams seams;
    const QelZRect rect(0, 0, 4000, 3000);
    Aberration a;
    a.types = 0x12;  // distortion type 1: curve left alone; CA type 2
    a.radius1 = 1000;
    a.radius2 = 2000;
    a.ca1[2] = 6554;  // d3 = factor x 6554 / 65536
    a.ca2[0] = -655;
    a.centerX = 256 * 2;
    Note n(16, {TiffBytes::Undefined(566, AberrationBytes(a))});
    QelZCnvPolyLine d, c1, c2;
    double cx = 0.5, cy = 0.5;
    ASSERT_EQ(n.reader.GetCameraLensInfo(rect, &d, &c1, &c2, &cx, &cy), 0);
    EXPECT_EQ(d.GetPointNum(), 0);
    QelZCnvPolyLine e1, e2;
    ASSERT_EQ(QelZTiffExifKorvan::GetCAFromCoeff(&e1, &e2, 0, 0, 6554 / 65536.0, -655 / 65536.0, 0, 0, 2,
                                                 QelZMatrix3::m_unit),
              0);
    for (int i = 0; i < 11; ++i) {
        EXPECT_NEAR(c1.GetPoints()[i].y, e1.GetPoints()[i].y, 1e-15) << i;
        EXPECT_NEAR(c2.GetPoints()[i].y, e2.GetPoints()[i].y, 1e-15) << i;
    }
    // Centre: offset 2 of radius 2, so the whole half-diagonal (2500 px) to the left.
    EXPECT_NEAR(cx, (2000.0 - 2500) / 4000, 1e-12);
    EXPECT_NEAR(cy, 0.5, 1e-12);

    // Distortion type 3 with the factor; CA type 1 left alone.
    a.types = 0x31;
    a.dist[2] = 8192;  // 0.5
    a.distFactor = 20;
    Note m(16, {TiffBytes::Undefined(566, AberrationBytes(a))});
    QelZCnvPolyLine d2, f1, f2;
    ASSERT_EQ(m.reader.GetCameraLensInfo(rect, &d2, &f1, &f2, &cx, &cy), 0);
    ExpectCurve(d2, [](double x) { return std::pow(2 * x, 3); });
    EXPECT_EQ(f1.GetPointNum() + f2.GetPointNum(), 0);

    // A body 16 file without the record has no lens data.
    Note none(16, {TiffBytes::Undefined(519, LensBlock(2))});
    EXPECT_EQ(none.reader.GetCameraLensInfo(rect, &d, &c1, &c2, &cx, &cy), -1);
    EXPECT_EQ(n.reader.GetCameraLensInfo(rect, nullptr, &c1, &c2, &cx, &cy), -1);
}

// The packed block of lens system type 0 (body 13) with the unit sRGB matrix, so that the
// chromatic-aberration matrix is the unit matrix and the curves are F - 1 and G - 1.
struct Packed {
    Bytes block = LensBlock(0);
    uint8_t* B() { return block.data() + 65; }
    std::vector<Entry> Entries(bool unitMatrix = true) const {
        std::vector<Entry> e = {TiffBytes::Undefined(519, block)};
        if (unitMatrix) {
            const std::vector<int16_t> unit = {8192, 0, 0, 0, 8192, 0, 0, 0, 8192};
            e.push_back(SShortEntry(kBE, 515, unit));
            e.push_back(SShortEntry(kBE, 516, unit));
        }
        return e;
    }
};

TEST(QelZTiffExifKorvanLens, CameraLensInfoFromThePackedBlock) {
    DevelopSeams seams;
    const QelZRect rect(0, 0, 4000, 3000);
    const double Y = 27.226 / 34.85;
    auto read = [&](const Packed& p, QelZCnvPolyLine* d, QelZCnvPolyLine* c1, QelZCnvPolyLine* c2, double* cx,
                    double* cy, const std::vector<Entry>& more = {}) {
        std::vector<Entry> e = p.Entries();
        e.insert(e.end(), more.begin(), more.end());
        Note n(13, e);
        return n.reader.GetCameraLensInfo(rect, d, c1, c2, cx, cy);
    };
    {
        // A1 = 0x800 - 4096 = -2048; C1 from the low half of B4 and the top of B5: -1.
        Packed p;
        p.B()[0] = 0x80;
        p.B()[4] = 0x0F;
        p.B()[5] = 0xF8;
        QelZCnvPolyLine d, c1, c2;
        double cx = 9, cy = 9;
        ASSERT_EQ(read(p, &d, &c1, &c2, &cx, &cy), 0);
        ASSERT_EQ(d.GetPointNum(), 11);
        for (int i = 0; i < 11; ++i) {
            const double r = Y * i / 10;
            EXPECT_NEAR(d.GetPoints()[i].y, -2048 * std::ldexp(1, -14) * std::pow(r, 7), 1e-12) << i;
            EXPECT_NEAR(c1.GetPoints()[i].y, -1 * std::ldexp(1, -16) * r * r * r, 1e-15) << i;
            EXPECT_NEAR(c2.GetPoints()[i].y, 0, 1e-15) << i;
        }
        EXPECT_EQ(cx, 0.5);  // no optical-axis tag
        EXPECT_EQ(cy, 0.5);
    }
    {
        // Every field at once: A2 = -1 (0xFFF), A3 = 2047, C2..C6, exponents, extra bytes and
        // flags, code 1 (index 4: T1 0.211, T2 0.9922), magnification 2^(16/16).
        Packed p;
        uint8_t* B = p.B();
        B[1] = 0x0F;
        B[2] = 0xFF;  // A2 = 0xFFF -> -1
        B[3] = 0x7F;
        B[4] = 0xF0;  // A3 = 0x7FF = 2047, C1 = 0
        B[5] = 0x07;
        B[6] = 0xFC;  // C2 = 0x1FF -> -1
        B[7] = 0x01;
        B[8] = 0x00;  // C3 = 0, C4 = 256 -> -256
        B[9] = 0x7F;
        B[10] = 0x80;  // C5 = 0xFF = 255, C6 high bits 0
        B[11] = 0x40 | 0x10 | 0x08 | 0x03;  // C6 = 1; E1 = 1, E2 = 2, E3 = 3
        p.block[15] = 0xF9;  // code 1 (lower three bits)
        p.block[30] = 0x20;  // marker 4
        p.block[31] = 0x20;  // bits 5..1 = 16
        p.block[78] = 0xFE;  // e1 = -2
        p.block[79] = 5;     // e2
        p.block[80] = 0x80;  // e3 = -128
        p.block[81] = 0x80 | 0x40 | 0x10 | 0x04;  // doubled e1 and e2, T2 on distortion and on V, W, N
        const double t1 = 0.211, t2 = 0.9922, y = 27.226 / (34.85 * 2);
        const double pd = 0 * t2, qd = -1 * std::ldexp(1, -14 + 1) * t2;
        const double rd = (2047 * std::ldexp(1, -13) + -2 * std::ldexp(1, -13) * t1) * t2;
        const double su = 0, u = -1 * std::ldexp(1, -14), lc = 0 + 5 * std::ldexp(1, -15) * t1;
        const double v = -256 * std::ldexp(1, -13) * t2, wc = 255 * std::ldexp(1, -13) * t2;
        const double nn = (1 * std::ldexp(1, -13) + -128 * std::ldexp(1, -16) * t1) * t2;
        QelZCnvPolyLine d, c1, c2, ed, e1, e2;
        double cx = 9, cy = 9;
        ASSERT_EQ(read(p, &d, &c1, &c2, &cx, &cy, {TiffBytes::Undefined(555, {0, 0, 0, 0, 0, 16, 0, 0})}), 0);
        ASSERT_EQ(QelZTiffExifKorvan::GetDistFromCoeff(&ed, pd, qd, rd, y), 0);
        ASSERT_EQ(QelZTiffExifKorvan::GetCAFromCoeff(&e1, &e2, su, u, lc, v, wc, nn, y, QelZMatrix3::m_unit), 0);
        for (int i = 0; i < 11; ++i) {
            EXPECT_NEAR(d.GetPoints()[i].y, ed.GetPoints()[i].y, 1e-12) << i;
            EXPECT_NEAR(c1.GetPoints()[i].y, e1.GetPoints()[i].y, 1e-12) << i;
            EXPECT_NEAR(c2.GetPoints()[i].y, e2.GetPoints()[i].y, 1e-12) << i;
        }
        // Optical axis: 16/16 = 1 unit to the right of a half-diagonal of 27.226 units.
        EXPECT_NEAR(cx, (2000 - 2500 / 27.226) / 4000, 1e-12);
        EXPECT_NEAR(cy, 0.5, 1e-12);
    }
    {
        // Types 1 and 2: feature bit 0x10 picks the smaller lens radius; magnification bits 4..0.
        for (const int body : {12, 14}) {
            SCOPED_TRACE(body);
            const int type = body == 12 ? 1 : 2;
            Bytes block = LensBlock(type);
            const int feature = type == 1 ? 1 : 2, marker = type == 1 ? 21 : 30, packed = type == 1 ? 51 : 65;
            block[size_t(feature)] = 0x30;
            block[size_t(marker)] = 0x20;
            block[size_t(marker + 1)] = 0x08;  // bits 4..0 = 8: 2^(1/2)
            block[size_t(packed)] = 0x01;      // A1 = 16
            const std::vector<int16_t> unit = {8192, 0, 0, 0, 8192, 0, 0, 0, 8192};
            Note n(body, {TiffBytes::Undefined(519, block), SShortEntry(kBE, 515, unit), SShortEntry(kBE, 516, unit)});
            QelZCnvPolyLine d, c1, c2;
            double cx = 0, cy = 0;
            ASSERT_EQ(n.reader.GetCameraLensInfo(rect, &d, &c1, &c2, &cx, &cy), 0);
            const double y = 14.131 / (14.24 * std::sqrt(2.0));
            EXPECT_NEAR(d.GetPoints()[10].y, 16 * std::ldexp(1, -14) * std::pow(y, 7), 1e-12);
        }
    }
    {
        // Refusals: bit 0x20 clear, a block of another type's length, a singular sRGB matrix.
        QelZCnvPolyLine d, c1, c2;
        double cx = 9, cy = 9;
        Packed clear;
        clear.block[2] = 0;
        EXPECT_EQ(read(clear, &d, &c1, &c2, &cx, &cy), -1);
        Note wrong(13, {TiffBytes::Undefined(519, LensBlock(2))});
        EXPECT_EQ(wrong.reader.GetCameraLensInfo(rect, &d, &c1, &c2, &cx, &cy), -1);
        Packed singular;
        singular.B()[0] = 0x10;
        std::vector<Entry> e = singular.Entries(false);
        e.push_back(SShortEntry(kBE, 515, {1, 1, 1, 1, 1, 1, 1, 1, 1}));
        e.push_back(SShortEntry(kBE, 516, {1, 1, 1, 1, 1, 1, 1, 1, 1}));
        Note n(13, e);
        EXPECT_EQ(n.reader.GetCameraLensInfo(rect, &d, &c1, &c2, &cx, &cy), -10101);
        EXPECT_EQ(d.GetPointNum() + c1.GetPointNum() + c2.GetPointNum(), 0);
        EXPECT_EQ(cx + cy, 18);
        // The default sRGB matrix is invertible: the same block without tags 515/516 reads.
        Note defaults(13, singular.Entries(false));
        EXPECT_EQ(defaults.reader.GetCameraLensInfo(rect, &d, &c1, &c2, &cx, &cy), 0);
    }
}

}  // namespace
