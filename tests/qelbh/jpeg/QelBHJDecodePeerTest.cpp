// The sample JPEGs' coefficients (read by the codec's entropy decoders) dequantised and
// inverse-transformed by the codec's IDCT and turned into pixels by its colour conversions,
// against djpeg's float-IDCT output of the same files: luminance through the grey mapping within
// one level, and full colour with box-replicated chroma (djpeg -nosmooth) within three.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DctTestSupport.h"
#include "JpegCoefficients.h"
#include "qelbh/jpeg/QelBHJColor.h"
#include "qelbh/jpeg/QelBHJDCT.h"

namespace {

using morvelin_jpeg_test::JpegCoefficients;
using morvelin_jpeg_test::JpegComponent;

// The 8-bit tables of the DQT segments by table number, natural order; false for 16-bit ones.
bool QuantTables(const JpegCoefficients& c, QELBHJQUANTIZETABLE tables[4]) {
    for (const std::vector<uint8_t>& seg : c.dqtSegments) {
        size_t p = 0;
        while (p + 65 <= seg.size()) {
            if (seg[p] >> 4) return false;
            QELBHJQUANTIZETABLE& t = tables[seg[p] & 3];
            for (int k = 0; k < 64; ++k) t.value[QELBHJPEGINFO::zigzagtable[k]] = seg[p + 1 + size_t(k)];
            p += 65;
        }
    }
    return true;
}

// One component's samples (decoder scale) over its allocated blocks, row-major.
struct Plane {
    int32_t width = 0, height = 0;
    std::vector<int32_t> samples;
    int32_t At(int32_t x, int32_t y) const { return samples[size_t(y) * size_t(width) + size_t(x)]; }
};

Plane Inverse(const JpegComponent& comp, const QELBHJQUANTIZETABLE& table) {
    QelBHJIDCT idct;
    idct.Init(table);
    Plane p;
    p.width = 8 * comp.blocksWide;
    p.height = 8 * comp.blocksHigh;
    p.samples.assign(size_t(p.width) * size_t(p.height), 0);
    for (int32_t by = 0; by < comp.blocksHigh; ++by)
        for (int32_t bx = 0; bx < comp.blocksWide; ++bx)
            idct.IDCT(comp.blocks[size_t(by * comp.blocksWide + bx)],
                      &p.samples[size_t(8 * by) * size_t(p.width) + size_t(8 * bx)], p.width);
    return p;
}

struct Difference {
    int worst = 0;
    int64_t sum = 0;
    int64_t count = 0;
    void Add(int a, int b) {
        const int d = std::abs(a - b);
        worst = std::max(worst, d);
        sum += d;
        ++count;
    }
    double Mean() const { return count ? double(sum) / double(count) : 0.0; }
};

TEST(QelBHJDecodePeer, SampleJpegsDecodeAsDjpegWithTheFloatIdct) {
    MORVELIN_REQUIRE_SAMPLES();
    DCTTEST_REQUIRE_TOOL("djpeg");
    int grey = 0, colour = 0;
    for (const std::string& file : morvelin_jpeg_test::SampleJpegFiles()) {
        JpegCoefficients c;
        std::string why;
        if (!morvelin_jpeg_test::ReadJpegCoefficients(morvelin_jpeg_test::ReadBytes(file), 65536, c, &why)) continue;
        QELBHJQUANTIZETABLE tables[4] = {};
        const size_t n = c.components.size();
        if (!QuantTables(c, tables) || (n != 1 && n != 3)) continue;
        const JpegComponent& y = c.components[0];
        if (y.h != c.maxH || y.v != c.maxV) continue;  // luminance at full resolution only
        QELBHJIMAGEINFO info{};
        info.componentCount = int32_t(n);
        for (size_t i = 0; i < n; ++i) info.components[i].id = c.components[i].id;
        QelBHJCompToRGB converter(&info);
        if (info.colourSpace != kQelBHColourGrey && info.colourSpace != kQelBHColourYCbCr) continue;

        std::vector<Plane> planes;
        for (const JpegComponent& comp : c.components) planes.push_back(Inverse(comp, tables[comp.tq & 3]));

        // Luminance (or the one grey component) against djpeg's grey output.
        std::string pnm;
        dcttest::Picture theirs;
        ASSERT_EQ(morvelin_jpeg_test::RunCommand("djpeg -grayscale -dct float -pnm " + dcttest::Quote(file) +
                                                     " 2>/dev/null", &pnm), 0) << file;
        ASSERT_TRUE(dcttest::ParsePnm(pnm, &theirs)) << file;
        ASSERT_EQ(theirs.width, c.width) << file;
        ASSERT_EQ(theirs.height, c.height) << file;
        ASSERT_EQ(theirs.channels, 1) << file;
        QELBHJIMAGEINFO greyInfo{};
        greyInfo.componentCount = 1;
        QelBHJCompToRGB greyConverter(&greyInfo);
        Difference luma;
        for (int32_t py = 0; py < c.height; ++py)
            for (int32_t px = 0; px < c.width; ++px) {
                const int32_t sample = planes[0].At(px, py);
                const int32_t* p[1] = {&sample};
                greyConverter.Convert(p);
                luma.Add(greyConverter.m_Out[0], theirs.pixels[size_t(py) * size_t(c.width) + size_t(px)]);
            }
        EXPECT_LE(luma.worst, 1) << file;
        EXPECT_LT(luma.Mean(), 0.2) << file;
        ++grey;
        if (n != 3) continue;

        // Full colour, chroma replicated over its box, against djpeg without smoothing.
        ASSERT_EQ(morvelin_jpeg_test::RunCommand("djpeg -dct float -nosmooth -pnm " + dcttest::Quote(file) +
                                                     " 2>/dev/null", &pnm), 0) << file;
        ASSERT_TRUE(dcttest::ParsePnm(pnm, &theirs)) << file;
        ASSERT_EQ(theirs.channels, 3) << file;
        Difference rgb;
        for (int32_t py = 0; py < c.height; ++py)
            for (int32_t px = 0; px < c.width; ++px) {
                int32_t s[3];
                for (size_t i = 0; i < 3; ++i) {
                    const JpegComponent& comp = c.components[i];
                    s[i] = planes[i].At(px * comp.h / c.maxH, py * comp.v / c.maxV);
                }
                // djpeg limits each component to 8 bits before converting; the codec converts the
                // samples as they are (its tables take any 12-bit value). Compare where the two
                // agree on the input.
                if (std::any_of(s, s + 3, [](int32_t v) { return v < -512 || v > 508; })) continue;
                const int32_t* p[3] = {&s[0], &s[1], &s[2]};
                converter.Convert(p);
                const uint8_t* t = &theirs.pixels[(size_t(py) * size_t(c.width) + size_t(px)) * 3];
                rgb.Add(converter.m_Out[0], t[0]);
                rgb.Add(converter.m_Out[2], t[1]);
                rgb.Add(converter.m_Out[1], t[2]);
            }
        EXPECT_LE(rgb.worst, 3) << file;
        EXPECT_LT(rgb.Mean(), 0.6) << file;
        ++colour;
    }
    EXPECT_GT(grey, 0) << "no sample JPEG could be compared";
    EXPECT_GT(colour, 0) << "no colour sample JPEG could be compared";
}

}  // namespace
