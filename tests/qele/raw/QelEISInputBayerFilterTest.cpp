// The raw input wrapping another node: what it takes from the source and what it adds (maximum,
// raw-info record for chart generators and for other sources, the TIFF/Exif model), refusals
// without source or for another format, the holder exchange, and threads swapping sources while
// others read.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "qele/generate/QelEISGenerate.h"
#include "qele/node/NodeTestSupport.h"
#include "qele/node/QelEImageInfo.h"
#include "qele/raw/DngInputTestSupport.h"
#include "qele/raw/QelEISInputBayerFilter.h"
#include "qele/raw/QelERawInfo.h"
#include "qelz/colour/QelZColorCIE.h"
#include "qelz/exif/QelZTiffExif.h"
#include "qelz/runtime/QelZString.h"

namespace {

using Holder = QelZObjContainer<QelEImageServer>;

// A colour-bar-like generator (object type 6030): every pixel of row y is (y, 2y, 3y) in XYZ.
class BarChart : public QelEISGenerateXYZ {
public:
    _OBJECT_TYPE GetObjectType() const override { return 6030; }
    _QELZRECT GetImageRect() const override { return {0, 0, 6, 4}; }
    int16_t GenerateLine(void* line, int32_t, int32_t y, int32_t count) override {
        auto* px = static_cast<_QELZPIXEL48*>(line);
        for (int32_t i = 0; i < count; ++i) px[i] = XYZ2Pixel({0.01 * y, 0.02 * y, 0.03 * y});
        return 0;
    }
};

Holder BayerSource(uint32_t seed = 0) {
    auto* node = new nodetest::PatternNode(QelEImageTypeDefine::PF_BAYER, {0, 0, 10, 6});
    node->m_Type = 1000;
    node->m_Seed = seed;
    node->m_Max = _QELZPIXEL64{1000, 1001, 1002, 1003};
    Holder h;
    h = node;
    return h;
}

const QelERawInfo* Raw(QelEISInputBayerFilter& w) { return QelEISInputBayerBase::GetRawInfo(w.GetImageInfoPtr()); }

TEST(QelEISInputBayerFilter, WithoutSourceEverythingFails) {
    dngtest::UseDefaultImageInfo();
    QelEISInputBayerFilter w;
    EXPECT_EQ(w.GetObjectType(), 2500);
    EXPECT_EQ(w.Open(nullptr, -2), -1);
    EXPECT_EQ(w.OpenSequentialRead(nullptr, nullptr), -1);
    EXPECT_EQ(w.CloseSequentialRead(), -1);
    QelZCacheManKey key, rectKey;
    QelZRect rect;
    EXPECT_EQ(w.GetCacheManKey(&key, &rectKey, &rect), -1);
    Holder out;
    EXPECT_EQ(w.GetSrcISContainer(&out), -1);
    EXPECT_EQ(w.GetSrcISContainer(nullptr), -1);
    EXPECT_TRUE(w.IsOverheadPartialGet());
    EXPECT_EQ(w.GetColorAddress(), 0);
    EXPECT_EQ(w.GetImageValidRect().right, 0);
}

TEST(QelEISInputBayerFilter, PresentsAnOrdinarySource) {
    dngtest::UseDefaultImageInfo();
    QelEISInputBayerFilter w;
    Holder src = BayerSource(7);
    ASSERT_EQ(w.SetSrcISContainer(src), 0);
    ASSERT_EQ(w.Open(nullptr, -2), 0);
    EXPECT_EQ(w.GetPixelFormat(), QelEImageTypeDefine::PF_BAYER);
    EXPECT_EQ(w.GetImageRect().right, 10);
    // The constructor's maximum (0, 0, 0, 65535) is reported as it is: not all four are 0.
    EXPECT_EQ(w.GetPixelMaxValue().b, 0);
    EXPECT_EQ(w.GetPixelMaxValue().a, 65535);

    const QelERawInfo* raw = Raw(w);
    ASSERT_NE(raw, nullptr);
    EXPECT_TRUE(raw->m_bValidVirticalTMC);
    EXPECT_TRUE(raw->m_bValidOBLevel);
    EXPECT_EQ(raw->m_nOBLevel[1], 0);
    EXPECT_DOUBLE_EQ(raw->m_dBrightnessGain, 1.0);
    EXPECT_TRUE(raw->m_CM[0].m_bValid);
    EXPECT_TRUE(raw->m_CM[10].m_bValid);
    EXPECT_DOUBLE_EQ(raw->m_CM[10].m_Matrix[1][1], 1.0);
    EXPECT_TRUE(raw->m_WBCalib1.m_bValid);
    EXPECT_DOUBLE_EQ(raw->m_WBCalib1.m_dKelvin, 5200.0);
    EXPECT_DOUBLE_EQ(raw->m_WBCalib1.m_dDeltaUV, 0.003);
    EXPECT_TRUE(raw->m_CMCalib2.m_bValid);
    EXPECT_TRUE(raw->m_WBCalib2.m_bValid);
    EXPECT_DOUBLE_EQ(raw->m_WBCalib2.m_dGainR, 0.5);
    EXPECT_DOUBLE_EQ(raw->m_WBCalib2.m_dGainB, 2.0);
    EXPECT_DOUBLE_EQ(raw->m_WBCalib2.m_dKelvin, 3000.0);
    EXPECT_TRUE(raw->m_WBCamera.m_bValid);
    EXPECT_DOUBLE_EQ(raw->m_WBCamera.m_dGainR, 1.0);
    EXPECT_TRUE(raw->m_WBAsShotNeutral.m_bValid);

    QelZString model;
    ASSERT_EQ(w.GetImageInfoPtr()->GetConstTiffExif()->GetModel(&model, 0), 0);
    EXPECT_STREQ(static_cast<const char*>(model), "ISGenerator");

    // Lines are the source's, over the whole image and an odd rectangle.
    const _QELZRECT rects[] = {{0, 0, 10, 6}, {3, 1, 8, 4}};
    for (const _QELZRECT& r : rects) {
        int16_t st = -1;
        const std::vector<uint16_t> got = dngtest::ReadWords(w, &r, &st);
        ASSERT_EQ(st, 0);
        size_t k = 0;
        for (int32_t y = r.top; y < r.bottom; ++y) {
            const std::vector<uint8_t> want = nodetest::RowAt(r.left, r.right, y, 2, 7);
            for (int32_t x = 0; x < r.right - r.left; ++x, ++k)
                ASSERT_EQ(got[k], uint16_t(want[size_t(x) * 2] | want[size_t(x) * 2 + 1] << 8)) << x << "," << y;
        }
    }
    w.Close();

    // With the maximum set to null the source's maximum is reported.
    w.SetPixelMaxValue(nullptr);
    ASSERT_EQ(w.Open(nullptr, -2), 0);
    EXPECT_EQ(w.GetPixelMaxValue().g, 1001);
    w.Close();
    // A format other than the source's is refused.
    EXPECT_EQ(w.Open(nullptr, 48), -1);
    EXPECT_EQ(w.Open(nullptr, QelEImageTypeDefine::PF_BAYER), 0);
}

TEST(QelEISInputBayerFilter, ChartGeneratorGetsTheXYZToSRGBRecord) {
    dngtest::UseDefaultImageInfo();
    ASSERT_EQ(QelZColorCIE::Init(), 0);  // the colour-temperature tables
    auto* chart = new BarChart();
    const _QELZPIXEL64 chartMax{2047, 2047, 2047, 4095};
    chart->SetPixelMaxValue(&chartMax);
    Holder src;
    src = chart;
    QelEISInputBayerFilter w;
    const _QELZPIXEL64 max{4095, 4095, 4095, 4095};
    w.SetPixelMaxValue(&max);
    w.SetSrcISContainer(src);
    ASSERT_EQ(w.Open(nullptr, -2), 0);
    EXPECT_EQ(w.GetPixelFormat(), 48);
    EXPECT_EQ(w.GetPixelMaxValue().r, 4095);

    // The generator now writes XYZ itself.
    const _QELZMATRIX3& m = chart->GetXYZ2TargetMatrix();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_DOUBLE_EQ(m.At(i, j), i == j ? 1.0 : 0.0);

    const QelERawInfo* raw = Raw(w);
    ASSERT_NE(raw, nullptr);
    EXPECT_NEAR(raw->m_WBCamera.m_dGainR, 0.329 / 0.3127, 1e-9);
    EXPECT_NEAR(raw->m_WBCamera.m_dGainR, 1.0521, 1e-4);
    EXPECT_NEAR(raw->m_WBCamera.m_dGainB, 0.9182, 1e-4);
    EXPECT_NEAR(raw->m_WBAsShotNeutral.m_dGainB, 0.9182, 1e-4);
    EXPECT_NEAR(raw->m_WBCalib1.m_dKelvin, 6504, 10);
    // The second calibration stays as the copied record had it.
    EXPECT_FALSE(raw->m_CMCalib2.m_bValid);
    EXPECT_FALSE(raw->m_WBCalib2.m_bValid);
    // Entry 10 takes XYZ relative to the white (what the camera gains make of the chart's
    // samples) to linear sRGB, for row vectors (the convention of the colour library's
    // matrices): the white, (1, 1, 1), gives equal components.
    ASSERT_TRUE(raw->m_CM[10].m_bValid);
    const double white[3] = {1.0, 1.0, 1.0};
    double out[3];
    for (int r = 0; r < 3; ++r) {
        out[r] = 0;
        for (int c = 0; c < 3; ++c) out[r] += white[c] * raw->m_CM[10].m_Matrix[c][r];
    }
    EXPECT_NEAR(out[0], out[1], 1e-6);
    EXPECT_NEAR(out[2], out[1], 1e-6);

    // Rows are the chart's XYZ at the chart's maximum: (Z, Y, X) in memory order.
    const _QELZRECT row2{0, 2, 6, 3};
    int16_t st = -1;
    const std::vector<uint16_t> got = dngtest::ReadWords(w, &row2, &st);
    ASSERT_EQ(st, 0);
    EXPECT_EQ(got[0], uint16_t(std::floor(0.06 * 2047 + 0.5)));
    EXPECT_EQ(got[1], uint16_t(std::floor(0.04 * 2047 + 0.5)));
    EXPECT_EQ(got[2], uint16_t(std::floor(0.02 * 2047 + 0.5)));
}

// A wrapper that shows its own holder, to ask for the source into it.
class OwnHolderWrapper : public QelEISInputBayerFilter {
public:
    Holder* Own() { return &m_SrcISContainer; }
};

TEST(QelEISInputBayerFilter, HolderExchange) {
    dngtest::UseDefaultImageInfo();
    OwnHolderWrapper a;
    QelEISInputBayerFilter b;
    Holder s1 = BayerSource(1), s2 = BayerSource(2);
    a.SetSrcISContainer(s1);
    b.SetSrcISContainer(s2);
    Holder got;
    ASSERT_EQ(a.GetSrcISContainer(&got), 0);
    EXPECT_EQ(got.Get(), s1.Get());
    // Asking into the wrapper's own holder keeps the source in place.
    EXPECT_EQ(a.GetSrcISContainer(a.Own()), 0);
    ASSERT_EQ(a.GetSrcISContainer(&got), 0);
    EXPECT_EQ(got.Get(), s1.Get());
    // An empty holder clears the source.
    a.SetSrcISContainer(Holder());
    EXPECT_EQ(a.GetSrcISContainer(&got), -1);
}

TEST(QelEISInputBayerFilter, ThreadsSwapSourcesWhileOthersRead) {
    dngtest::UseDefaultImageInfo();
    QelEISInputBayerFilter a, b;
    Holder s1 = BayerSource(1), s2 = BayerSource(2);
    a.SetSrcISContainer(s1);
    b.SetSrcISContainer(s2);
    std::atomic<bool> stop{false};
    // Two threads exchange the wrappers' sources through each other's holders.
    auto swapper = [&](QelEISInputBayerFilter* from, QelEISInputBayerFilter* to) {
        while (!stop.load()) {
            Holder h;
            if (from->GetSrcISContainer(&h) == 0) to->SetSrcISContainer(h);
        }
    };
    std::thread t1(swapper, &a, &b), t2(swapper, &b, &a);
    // Meanwhile a reader opens and reads a wrapper of its own over whatever source a holds.
    int reads = 0;
    for (int i = 0; i < 200; ++i) {
        Holder h;
        if (a.GetSrcISContainer(&h) != 0) continue;
        QelEISInputBayerFilter reader;
        reader.SetSrcISContainer(h);
        if (reader.Open(nullptr, -2) != 0) continue;
        int16_t st = -1;
        const std::vector<uint16_t> words = dngtest::ReadWords(reader, nullptr, &st);
        EXPECT_EQ(st, 0);
        EXPECT_EQ(words.size(), size_t(60));
        reader.Close();
        ++reads;
    }
    stop = true;
    t1.join();
    t2.join();
    EXPECT_EQ(reads, 200);
}

}  // namespace
