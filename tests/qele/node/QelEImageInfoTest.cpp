// The image information record: defaults, quality range, copy against assignment, Reset,
// guarded texts, the distortion curve, the shared raw-info holder, the facade's prototype and
// the model prepared for writing.
#include <cstring>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "qele/node/QelEImageInfo.h"
#include "qelz/exif/QelZTiffExif.h"
#include "qelz/exif/QelZTiffExifIFD.h"
#include "qelz/runtime/QelZString.h"
#include "qelz/tccb/QelE.h"

namespace {

using TD = QelZTiffExifTypeDefine;

// Sets the engine's software name for a test and puts the old one back.
struct SoftwareName {
    std::string old;
    bool had;
    explicit SoftwareName(const char* name) {
        const char* o = QelE::GetSoftwareName();
        had = o != nullptr;
        if (o) old = o;
        QelE::SetSoftwareName(name);
    }
    ~SoftwareName() { QelE::SetSoftwareName(had ? old.c_str() : nullptr); }
};

QelZCnvPolyLine Curve(double y) {
    const _QELZVECTOR2 p[] = {{0, y}, {0.5, y / 2}, {1, 0}};
    QelZCnvPolyLine c;
    EXPECT_EQ(c.SetPoint(p, 3, 0), 0);
    return c;
}

QelZBuffer<uint8_t> Icc(uint8_t fill, int32_t n) {
    QelZBuffer<uint8_t> b(n, 1);
    std::memset(b.GetData(), fill, size_t(n));
    return b;
}

TEST(QelEImageInfo, NewRecordDefaults) {
    SoftwareName s("MORVELIN test 1.0");
    const QelEImageInfo r;
    EXPECT_EQ(r.GetObjectType(), 0);
    EXPECT_EQ(r.GetPixelFormatII(), -2);
    EXPECT_EQ(r.GetJpegQualityType(), 1);
    EXPECT_EQ(r.GetJpegQualityValue(), 95);
    EXPECT_EQ(r.GetOrientation(), 1);
    EXPECT_EQ(r.GetThumbnailOrientation(), 1);
    EXPECT_EQ(r.GetRawOrientation(), 1);
    EXPECT_EQ(r.GetOrientationForWrite(), 1);
    EXPECT_EQ(r.GetFilteredRotate(), 1);
    double a = 0, b = 0;
    EXPECT_EQ(r.GetDevelopWB(&a, &b), 0);
    EXPECT_EQ(a, 1.0);
    EXPECT_EQ(b, 1.0);
    EXPECT_EQ(r.GetDevelopWB(nullptr, nullptr), 0);
    EXPECT_EQ(r.GetDevelopGain(), 1.0);
    EXPECT_EQ(r.GetSensorSize(), 21.6);
    EXPECT_EQ(r.GetFocalLength(), 35.0);
    EXPECT_EQ(r.GetFocalLength35(), 35.0);
    EXPECT_EQ(r.GetColorSpace(), -1);
    EXPECT_EQ(r.GetOutputDpi(), -1);
    EXPECT_EQ(r.IsFilteredShading(), 0);
    EXPECT_EQ(r.IsFilteredDistortion(), 0);
    EXPECT_EQ(r.IsFilteredNoiseCut(), 0);
    EXPECT_EQ(r.GetDateTimeOriginal(), nullptr);
    ASSERT_NE(r.GetSoftwareName(), nullptr);
    EXPECT_STREQ(r.GetSoftwareName(), "MORVELIN test 1.0");
    EXPECT_EQ(r.GetICCProfile(), nullptr);
    EXPECT_EQ(r.GetRawInfo(), nullptr);
    EXPECT_EQ(r.GetConstTiffExif(), nullptr);
    EXPECT_EQ(r.GetDistortion(-1)->GetPointNum(), 0);
    EXPECT_EQ(r.GetShadingB()->GetPointNum() + r.GetShadingG()->GetPointNum() + r.GetShadingR()->GetPointNum(), 0);
    EXPECT_DOUBLE_EQ(r.GetProfile()->GetGamma(), 2.2);
    QelE::SetSoftwareName(nullptr);
    EXPECT_EQ(QelEImageInfo().GetSoftwareName(), nullptr);
}

TEST(QelEImageInfo, JpegQualityRange) {
    QelEImageInfo r;
    struct Case {
        int32_t value;
        int16_t status;
        int32_t expect;
    } cases[] = {{101, -1, 95}, {-1, -1, 95}, {0, 0, 0}, {100, 0, 100}, {50, 0, 50}, {1000, -1, 50}};
    for (const Case& c : cases) {
        EXPECT_EQ(r.SetJpegQualityValue(c.value), c.status) << c.value;
        EXPECT_EQ(r.GetJpegQualityValue(), c.expect) << c.value;
        EXPECT_EQ(r.GetJpegQualityType(), 1);
    }
    QELBHJQUALITY q{};
    q.kind = 2;
    q.quality = -1;
    q.tableCount = 2;
    EXPECT_EQ(r.SetJpegQuality(q), 0);
    EXPECT_EQ(r.GetJpegQualityType(), 2);
    EXPECT_EQ(r.GetJpegQuality().tableCount, 2);
}

// A record with every kind of field set away from its default.
void Fill(QelEImageInfo& r) {
    r.SetPixelFormatII(29);
    r.SetJpegQualityValue(40);
    r.SetOrientation(TD::_ORIENTATION(6));
    r.SetThumbnailOrientation(TD::_ORIENTATION(3));
    r.SetRawOrientation(TD::_ORIENTATION(8));
    r.SetOrientationForWrite(TD::_ORIENTATION(5));
    r.SetFilteredRotate(TD::_ORIENTATION(2));
    r.SetDevelopWB(1.5, 2.5);
    r.SetDevelopGain(3.0);
    const QelZCnvPolyLine d = Curve(0.3), b = Curve(0.1);
    r.SetDistortion(&d);
    r.SetShading(&b, &d, &b);
    r.SetShadingCos4(17.3, 50.0, 100.0);
    r.SetColorSpace(1);
    r.SetOutputDpi(300);
    const QelZBuffer<uint8_t> icc = Icc(7, 130);
    r.SetICCProfile(&icc);
    r.SetFilteredShading(1);
    r.SetFilteredDistortion(1);
    r.SetFilteredNoiseCut(1);
    r.SetSoftwareName("soft");
    r.SetDateTimeOriginal("2024:05:06 07:08:09");
    r.SetRawInfo(std::make_shared<int>(42));
    std::unique_ptr<QelZTiffExif> exif(new QelZTiffExif());
    exif->InsertIFD(QelZTiffExifIFD(), 0);
    exif->InsertOrReplaceOrientation(TD::_ORIENTATION(6), 0);
    r.SetTiffExif(exif.get());
}

void ExpectSame(const QelEImageInfo& a, const QelEImageInfo& r) {
    EXPECT_EQ(a.GetPixelFormatII(), 29);
    EXPECT_EQ(a.GetJpegQualityValue(), 40);
    EXPECT_EQ(a.GetOrientation(), 6);
    EXPECT_EQ(a.GetThumbnailOrientation(), 3);
    EXPECT_EQ(a.GetRawOrientation(), 8);
    EXPECT_EQ(a.GetOrientationForWrite(), 5);
    EXPECT_EQ(a.GetFilteredRotate(), 2);
    double w0 = 0, w1 = 0;
    a.GetDevelopWB(&w0, &w1);
    EXPECT_EQ(w0, 1.5);
    EXPECT_EQ(w1, 2.5);
    EXPECT_EQ(a.GetDevelopGain(), 3.0);
    EXPECT_TRUE(*a.GetDistortion(-1) == *r.GetDistortion(-1));
    EXPECT_TRUE(*a.GetShadingG() == *r.GetShadingG());
    EXPECT_EQ(a.GetShadingB()->GetPointNum(), 3);
    EXPECT_EQ(a.GetSensorSize(), 17.3);
    EXPECT_EQ(a.GetFocalLength35(), 100.0);
    EXPECT_EQ(a.GetColorSpace(), 1);
    EXPECT_EQ(a.GetOutputDpi(), 300);
    ASSERT_NE(a.GetICCProfile(), nullptr);
    EXPECT_NE(a.GetICCProfile(), r.GetICCProfile());  // own bytes
    EXPECT_EQ(a.GetICCProfile()->GetCount(), 130);
    EXPECT_EQ(a.GetICCProfile()->GetData()[129], 7);
    EXPECT_EQ(a.IsFilteredShading() + a.IsFilteredDistortion() + a.IsFilteredNoiseCut(), 3);
    EXPECT_STREQ(a.GetSoftwareName(), "soft");
    EXPECT_NE(a.GetSoftwareName(), r.GetSoftwareName());  // own texts
    EXPECT_STREQ(a.GetDateTimeOriginal(), "2024:05:06 07:08:09");
    EXPECT_EQ(a.GetRawInfo(), r.GetRawInfo());  // shared
    ASSERT_NE(a.GetConstTiffExif(), nullptr);
    EXPECT_NE(a.GetConstTiffExif(), r.GetConstTiffExif());  // own model
    EXPECT_EQ(a.GetConstTiffExif()->GetOrientation(0), 6);
}

TEST(QelEImageInfo, CopyAndAssignment) {
    QelEImageInfo r;
    Fill(r);
    const QelEImageInfo copy(r);
    ExpectSame(copy, r);
    std::unique_ptr<QelEImageInfo> dup(r.Dup());
    ExpectSame(*dup, r);
    QelEImageInfo assigned;
    assigned.SetSoftwareName("old");
    assigned = r;
    ExpectSame(assigned, r);
    // Assigned to itself, the record keeps its model and values.
    const QelZTiffExif* model = assigned.GetConstTiffExif();
    QelEImageInfo& self = assigned;
    assigned = self;
    EXPECT_EQ(assigned.GetConstTiffExif(), model);
    ExpectSame(assigned, r);
    // Setting a raw-info record on the copy leaves the source's.
    const void* shared = r.GetRawInfo();
    dup->SetRawInfo(std::make_shared<int>(7));
    EXPECT_NE(dup->GetRawInfo(), shared);
    EXPECT_EQ(r.GetRawInfo(), shared);
    EXPECT_EQ(copy.GetRawInfo(), shared);
    dup->SetRawInfo(nullptr);
    EXPECT_EQ(dup->GetRawInfo(), nullptr);
    // Handing the record its own model and bytes keeps them.
    EXPECT_EQ(r.SetTiffExif(r.GetTiffExif()), 0);
    ASSERT_NE(r.GetConstTiffExif(), nullptr);
    EXPECT_EQ(r.GetConstTiffExif()->GetOrientation(0), 6);
    EXPECT_EQ(r.SetICCProfile(r.GetICCProfile()), 0);
    ASSERT_NE(r.GetICCProfile(), nullptr);
    EXPECT_EQ(r.GetICCProfile()->GetCount(), 130);
    r.SetICCProfile(nullptr);
    EXPECT_EQ(r.GetICCProfile(), nullptr);
}

TEST(QelEImageInfo, ResetKeepsEverythingButModelFormQualityAndSoftware) {
    SoftwareName s("engine");
    QelEImageInfo r;
    Fill(r);
    const void* raw = r.GetRawInfo();
    EXPECT_EQ(r.Reset(), 0);
    EXPECT_EQ(r.GetConstTiffExif(), nullptr);
    EXPECT_EQ(r.GetPixelFormatII(), -2);
    EXPECT_EQ(r.GetJpegQualityValue(), 95);
    EXPECT_STREQ(r.GetSoftwareName(), "engine");
    EXPECT_EQ(r.GetOrientation(), 6);
    EXPECT_EQ(r.GetThumbnailOrientation(), 3);
    EXPECT_EQ(r.GetRawOrientation(), 8);
    EXPECT_EQ(r.GetDistortion(-1)->GetPointNum(), 3);
    EXPECT_EQ(r.GetShadingR()->GetPointNum(), 3);
    ASSERT_NE(r.GetICCProfile(), nullptr);
    EXPECT_EQ(r.GetRawInfo(), raw);
    EXPECT_STREQ(r.GetDateTimeOriginal(), "2024:05:06 07:08:09");
    EXPECT_EQ(r.GetColorSpace(), 1);
}

TEST(QelEImageInfo, GuardedTextPointerSurvivesOneChange) {
    QelEImageInfo r;
    r.SetSoftwareName("first");
    const char* p = r.GetSoftwareName();
    r.SetSoftwareName("second");
    EXPECT_STREQ(p, "first");  // still readable after one change
    EXPECT_STREQ(r.GetSoftwareName(), "second");
    r.SetSoftwareName(nullptr);
    EXPECT_EQ(r.GetSoftwareName(), nullptr);
    r.SetDateTimeOriginal("");
    EXPECT_EQ(r.GetDateTimeOriginal(), nullptr);
}

TEST(QelEImageInfo, DistortionCurveOfAFactor) {
    QelEImageInfo r;
    const QelZCnvPolyLine* half = r.GetDistortion(0.5);
    ASSERT_EQ(half->GetPointNum(), 10);
    for (int i = 0; i < 10; ++i) {
        EXPECT_NEAR(half->GetPoints()[i].x, (i + 1) / 10.0, 1e-12);
        EXPECT_EQ(half->GetPoints()[i].y, 0.0);
    }
    const QelZCnvPolyLine* one = r.GetDistortion(1.0);
    ASSERT_EQ(one->GetPointNum(), 10);
    EXPECT_NEAR(one->GetPoints()[9].y, 0.2, 1e-12);
    EXPECT_NEAR(one->GetPoints()[4].y, 0.05, 1e-12);
    EXPECT_EQ(r.GetDistortion(-1.0)->GetPointNum(), 0);  // the stored curve is untouched
}

TEST(QelEImageInfo, MakeUpFromTheModel) {
    struct Case {
        int32_t exifOrientation;
        int32_t expect;
    } cases[] = {{6, 6}, {0, 1}, {9, 1}, {8, 8}};
    for (const Case& c : cases) {
        QelZTiffExif exif;
        exif.InsertIFD(QelZTiffExifIFD(), 0);
        exif.InsertOrReplaceOrientation(TD::_ORIENTATION(c.exifOrientation), 0);
        QelEImageInfo r;
        r.SetTiffExif(&exif);
        EXPECT_EQ(r.MakeUpImageInfo(), 0);
        EXPECT_EQ(r.GetOrientation(), c.expect) << c.exifOrientation;
        EXPECT_EQ(r.GetThumbnailOrientation(), c.expect) << c.exifOrientation;
    }
    // A colour space already set stays.
    QelZTiffExif exif;
    exif.InsertIFD(QelZTiffExifIFD(), 0);
    QelEImageInfo r;
    r.SetColorSpace(0);
    r.SetTiffExif(&exif);
    EXPECT_EQ(r.MakeUpImageInfo(), 0);
    EXPECT_EQ(r.GetColorSpace(), 0);
    QelEImageInfo none;
    EXPECT_EQ(none.MakeUpImageInfo(), 0);
    EXPECT_EQ(none.GetOrientation(), 1);
}

TEST(QelEImageInfo, ModifyAndCreateModelForWrite) {
    QelEImageInfo r;
    EXPECT_EQ(r.ModifyTiffExifForWrite(nullptr), -1);
    QelZObjContainer<QelZTiffExif> out;
    EXPECT_EQ(r.CreateTiffExifForWrite(&out), -1);
    EXPECT_EQ(out.Get(), nullptr);
    // A model without directories gets one; no software name removes the tag; an empty
    // date-time gives the current time; no ICC bytes remove the model's profile.
    QelZTiffExif exif;
    const QelZBuffer<uint8_t> icc = Icc(3, 200);
    exif.SetICCProfile(&icc);
    r.SetSoftwareName(nullptr);
    r.SetOrientationForWrite(TD::_ORIENTATION(8));
    EXPECT_EQ(r.ModifyTiffExifForWrite(&exif), 0);
    EXPECT_EQ(exif.GetIFDCount(), 1);
    EXPECT_EQ(std::string(exif.GetSoftware(0)), "");
    EXPECT_EQ(std::string(exif.GetDateTime(0)).size(), 19u);
    EXPECT_EQ(exif.GetOrientation(0), 8);
    EXPECT_EQ(exif.GetICCProfile(), nullptr);
    r.SetSoftwareName("writer 2");
    r.SetDateTimeOriginal("2020:01:02 03:04:05");
    r.SetTiffExif(&exif);
    ASSERT_EQ(r.CreateTiffExifForWrite(&out), 0);
    ASSERT_NE(out.Get(), nullptr);
    EXPECT_NE(out.Get(), r.GetConstTiffExif());
    EXPECT_EQ(std::string(out->GetSoftware(0)), "writer 2");
    EXPECT_EQ(std::string(out->GetDateTime(0)), "2020:01:02 03:04:05");
    // The record's own model is not changed.
    EXPECT_EQ(std::string(r.GetConstTiffExif()->GetSoftware(0)), "");
}

TEST(QelEFacade, PrototypesAndSoftwareName) {
    SoftwareName s("proto");
    QelEImageInfo r;
    r.SetOrientation(TD::_ORIENTATION(3));
    QelE::SetImageInfoPrototype(&r);
    std::unique_ptr<QelEImageInfo> a(QelE::CreateImageInfo());
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->GetOrientation(), 3);
    QelE::SetImageInfoPrototype(nullptr);
    std::unique_ptr<QelEImageInfo> b(QelE::CreateImageInfo());
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->GetOrientation(), 1);
    EXPECT_STREQ(b->GetSoftwareName(), "proto");
    QelE::SetTiffExifPrototype(nullptr);
    EXPECT_EQ(QelE::CreateTiffExif(), nullptr);
    QelZTiffExif exif;
    exif.InsertIFD(QelZTiffExifIFD(), 0);
    QelE::SetTiffExifPrototype(&exif);
    std::unique_ptr<QelZTiffExif> e(QelE::CreateTiffExif());
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->GetIFDCount(), 1);
    QelE::SetTiffExifPrototype(nullptr);
    QelE::SetSoftwareName("");
    EXPECT_EQ(QelE::GetSoftwareName(), nullptr);
}

}  // namespace

namespace {

TEST(QelEFacade, BuiltInIccProfiles) {
    const uint8_t bytes[] = {1, 2, 3, 4, 5};
    for (int32_t kind : {-1, 3}) {
        EXPECT_EQ(QelE::SetICCProfile(kind, bytes, 5), -1);
        EXPECT_EQ(QelE::GetICCProfile(kind), nullptr);
    }
    EXPECT_EQ(QelE::SetICCProfile(1, bytes, 5), 0);
    const QelZBuffer<uint8_t>* p = QelE::GetICCProfile(1);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->GetCount(), 5);
    EXPECT_EQ(std::memcmp(p->GetData(), bytes, 5), 0);
    EXPECT_EQ(QelE::GetICCProfile(0), nullptr);
    EXPECT_EQ(QelE::SetICCProfile(1, nullptr, 0), 0);
    EXPECT_EQ(QelE::GetICCProfile(1), nullptr);
}

}  // namespace
