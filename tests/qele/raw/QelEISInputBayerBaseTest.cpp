// The raw Bayer input base: the common open, the range adjustment for a brightness gain, the
// scan-max answer, the shared raw-info fields and the base recogniser.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "qele/raw/DngInputTestSupport.h"
#include "qele/raw/QelEISInputBayerBase.h"
#include "qele/raw/QelERawInfo.h"
#include "qelz/exif/QelZTiffExif.h"
#include "qelz/exif/QelZTiffExifIFD.h"
#include "qelz/exif/QelZTiffExifTag.h"
#include "qelz/io/QelZStorageMemBrowse.h"

namespace {

// A raw input of 4 x 2 pixels whose status and brightness gain the test chooses.
class FakeRaw : public QelEISInputBayerBase {
public:
    ~FakeRaw() override { Close(); }
    _OBJECT_TYPE GetObjectType() const override { return 2999; }
    QelEImageServerInput* NewMySelf() const override { return new FakeRaw; }
    int16_t GetPixelMaxValueStatus(double* factor) const override {
        if (factor) *factor = m_Factor;
        return m_Status;
    }
    int16_t CallOpenInternal(int32_t requested, _PIXEL_FORMAT* f, _QELZPIXEL64* mn, _QELZPIXEL64* mx, QelEImageInfo* info,
                             QelZStorage* s) {
        return QelEISInputBayerBase::OpenInternal(s, requested, f, nullptr, mn, mx, info);
    }
    int16_t m_Status = 2;
    double m_Factor = 1.0;
    double m_Gain = 0;  // 0: no gain in the record

protected:
    int16_t OpenInternal(QelZStorage* s, _PIXEL_FORMAT requested, _PIXEL_FORMAT* format, _QELZRECT* rect,
                         _QELZPIXEL64* min, _QELZPIXEL64* max, QelEImageInfo* info) override {
        const int16_t st = QelEISInputBayerBase::OpenInternal(s, requested, format, rect, min, max, info);
        if (st != 0) return st;
        *rect = _QELZRECT{0, 0, 4, 2};
        if (m_Gain > 0) {
            QelERawInfo raw(*GetRawInfo(info));
            raw.m_bValidBrightnessGain = true;
            raw.m_dBrightnessGain = m_Gain;
            return SetRawInfo(info, raw);
        }
        return 0;
    }
    int16_t GetLineInternal(QelZStorage*, void*, _PIXEL_FORMAT, const QelZRect&, const QelZRect&, const _QELZPIXEL64&,
                            const _QELZPIXEL64&, int32_t) override {
        return 0;
    }
    int16_t CloseInternal() override { return 0; }
};

struct Fixture {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(64, 0);
    QelZStorageMemBrowse storage{bytes.data(), uint32_t(bytes.size())};
    std::unique_ptr<FakeRaw> node;
    Fixture() {
        dngtest::UseDefaultImageInfo();
        node.reset(new FakeRaw);
    }
};

}  // namespace

TEST(QelEISInputBayerBase, OpenInternalFormats) {
    Fixture f;
    QelEImageInfo info;
    QelEImageTypeDefine::_PIXEL_FORMAT format = 99;
    _QELZPIXEL64 mn{7, 7, 7, 7}, mx{7, 7, 7, 7};
    EXPECT_EQ(f.node->CallOpenInternal(24, &format, &mn, &mx, &info, &f.storage), -1);
    EXPECT_EQ(format, 99);
    EXPECT_EQ(mx.g, 7);
    ASSERT_EQ(f.node->CallOpenInternal(-2, &format, &mn, &mx, &info, &f.storage), 0);
    EXPECT_EQ(format, 17);
    EXPECT_EQ(mn.r, 0);
    EXPECT_EQ(mx.b, 4095);
    EXPECT_EQ(mx.a, 4095);
    const QelERawInfo* raw = QelEISInputBayerBase::GetRawInfo(&info);
    ASSERT_TRUE(raw);
    EXPECT_TRUE(raw->m_bValidNoiseModel);
    EXPECT_EQ(raw->m_dISOFactor, 1.0);
    for (int32_t ok : {16, 17, 48}) EXPECT_EQ(f.node->CallOpenInternal(ok, &format, &mn, &mx, &info, &f.storage), 0);
}

TEST(QelEISInputBayerBase, RangeAdjustmentAndScanMax) {
    struct Case {
        int16_t status;
        double gain;
        uint16_t max;
        double recorded;
        bool scan;
    } cases[] = {
        {2, 1.5, 3640, 4.0 / 3.0, true},  {2, 2.0, 3481, 1.7, true}, {2, 1.0005, 4095, 1.0005, false},
        {2, 0, 4095, 1.0, false},         {0, 1.5, 4095, 1.5, false}, {1, 1.5, 4095, 1.5, true},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.node->m_Status = c.status;
        f.node->m_Gain = c.gain;
        f.node->m_Factor = 0.9;
        ASSERT_EQ(f.node->Open(&f.storage, -2), 0);
        EXPECT_EQ(f.node->GetPixelMaxValue().g, c.max) << c.status << " " << c.gain;
        const QelERawInfo* raw = QelEISInputBayerBase::GetRawInfo(f.node->GetImageInfoPtr());
        ASSERT_TRUE(raw);
        EXPECT_NEAR(raw->m_dBrightnessGain, c.recorded, 1e-4);
        double factor = 0;
        EXPECT_EQ(f.node->IsNeedScanMax(&factor), c.scan) << c.status << " " << c.gain;
        EXPECT_EQ(factor, c.scan ? 0.9 : 1.0);
    }
    FakeRaw never;
    double factor = 0;
    EXPECT_TRUE(never.IsNeedScanMax(&factor));
    EXPECT_EQ(factor, 1.0);
}

TEST(QelEISInputBayerBase, MakeUpRawInfo) {
    QelERawInfo raw;
    QelZTiffExif exif;
    EXPECT_EQ(QelEISInputBayerBase::MakeUpRawInfo(nullptr, &exif, 2300), -1);
    EXPECT_EQ(QelEISInputBayerBase::MakeUpRawInfo(&raw, nullptr, 2300), -1);
    ASSERT_EQ(QelEISInputBayerBase::MakeUpRawInfo(&raw, &exif, 2300), 0);
    EXPECT_EQ(raw.m_dNoiseModel1, 1.5);
    EXPECT_EQ(raw.m_dNoiseModel2, 1.2);
    EXPECT_EQ(raw.m_dISOFactor, 1.0);
    EXPECT_EQ(raw.m_nUserCommentState, -1);

    QelZTiffExifIFD exifIFD;
    QelZTiffExifTag iso;
    iso.SetSHORT(34855, 400);
    exifIFD.InsertOrReplaceTag(iso);
    QelZTiffExifTag space;
    space.SetSHORT(40961, 1);
    exifIFD.InsertOrReplaceTag(space);
    ASSERT_EQ(exif.InsertExifIFD(exifIFD, -1), 0);
    QelERawInfo withIso;
    ASSERT_EQ(QelEISInputBayerBase::MakeUpRawInfo(&withIso, &exif, 2300), 0);
    EXPECT_EQ(withIso.m_dISOFactor, 4.0);
}

TEST(QelEISInputBayerBase, BaseRecogniser) {
    FakeRaw node;
    EXPECT_EQ(std::string(static_cast<const char*>(node.ZizuvoroGetFileExt())), "");
    EXPECT_EQ(node.ZizuvoroGetPreCheckBytes(), 0);
    EXPECT_EQ(node.ZizuvoroNewInstance(), nullptr);
    const unsigned char bytes[8] = {};
    EXPECT_FALSE(node.ZizuvoroPreCheck(bytes));
    EXPECT_FALSE(node.IsOverheadPartialGet());
    EXPECT_EQ(node.GetAspectType(), 0);
}
