// The coefficient writers and image writers driven by the real coefficients of every sample
// JPEG (read by the codec's entropy decoders), against djpeg -dct int -nosmooth of the same
// file: the whole-image buffer into a bitmap, the MCU-row buffer through the band and LRead, the
// MCU-row buffer into a tiled image, the per-MCU writer, and the eighth-size DC image against
// djpeg -scale 1/8.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DctTestSupport.h"
#include "JpegCoefficients.h"
#include "qelbh/jpeg/QelBHError.h"
#include "qelbh/jpeg/QelBHJCoefWriter.h"
#include "qelz/layer/QelZDIB.h"
#include "qelz/tccb/TccbTestSupport.h"

namespace {

using morvelin_jpeg_test::JpegCoefficients;
using morvelin_jpeg_test::JpegComponent;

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

// The frame of a stream as the decoder would describe it; false for what the writers do not
// take (other than one or three components, or sampling factors that do not divide).
bool MakeFrame(const JpegCoefficients& c, QELBHJPEGINFO* info) {
    *info = QELBHJPEGINFO{};
    const int32_t n = int32_t(c.components.size());
    if (n != 1 && n != 3) return false;
    QELBHJIMAGEINFO& image = info->image;
    image.width = c.width;
    image.height = c.height;
    image.componentCount = n;
    QELBHJPEGINFO::MCUINFO& m = info->mcuInfo;
    m.maxH = n == 1 ? 1 : c.maxH;
    m.maxV = n == 1 ? 1 : c.maxV;
    for (int32_t i = 0; i < n; ++i) {
        const JpegComponent& comp = c.components[size_t(i)];
        m.h[i] = n == 1 ? 1 : comp.h;
        m.v[i] = n == 1 ? 1 : comp.v;
        if (m.maxH % m.h[i] || m.maxV % m.v[i]) return false;
        m.blocks[i] = m.h[i] * m.v[i];
        m.blocksPerMcu += m.blocks[i];
        image.components[i] = {comp.id, 0, 0, comp.tq, m.maxH / m.h[i], m.maxV / m.v[i]};
    }
    m.mcusPerRow = (c.width - 1) / (8 * m.maxH) + 1;
    m.mcuRows = (c.height - 1) / (8 * m.maxV) + 1;
    return true;
}

// Copies MCU m's blocks into the slots a writer's PrepareMCU gave.
void Fill(const JpegCoefficients& c, const QELBHJPEGINFO& info, int32_t m, QELBHJCOEFBLOCK** slots) {
    const QELBHJPEGINFO::MCUINFO& f = info.mcuInfo;
    const int32_t col = m % f.mcusPerRow, row = m / f.mcusPerRow;
    int32_t s = 0;
    for (int32_t i = 0; i < info.image.componentCount; ++i) {
        const JpegComponent& comp = c.components[size_t(i)];
        for (int32_t j = 0; j < f.v[i]; ++j)
            for (int32_t k = 0; k < f.h[i]; ++k) {
                const int32_t bx = col * f.h[i] + k, by = row * f.v[i] + j;
                QELBHJCOEFBLOCK* d = slots[s++];
                if (bx < comp.blocksWide && by < comp.blocksHigh)
                    *d = comp.blocks[size_t(by) * size_t(comp.blocksWide) + size_t(bx)];
                else
                    std::memset(d, 0, sizeof(*d));
            }
    }
}

void SetTables(QelBHJCoefWriterBase& w, const QELBHJPEGINFO& info, const QELBHJQUANTIZETABLE tables[4]) {
    for (int32_t i = 0; i < info.image.componentCount; ++i) w.SetQuantizeTable(i, tables[info.image.components[i].quantTable & 3]);
}

struct Score {
    double psnr = 99;
    int worst = 0;
    double offBy3 = 0;  // share of samples off by more than 3
};

// Ours: blue, green, red rows of width x 3 (pixel stride given); theirs: PPM (red, green, blue)
// or PGM.
Score Compare(const uint8_t* ours, int64_t ourStride, int32_t ourPixel, const dcttest::Picture& theirs) {
    double se = 0;
    int64_t count = 0, off = 0;
    Score s;
    for (int32_t y = 0; y < theirs.height; ++y)
        for (int32_t x = 0; x < theirs.width; ++x) {
            const uint8_t* o = ours + y * ourStride + int64_t(x) * ourPixel;
            const uint8_t* t = &theirs.pixels[(size_t(y) * size_t(theirs.width) + size_t(x)) * size_t(theirs.channels)];
            for (int ch = 0; ch < theirs.channels; ++ch) {
                const int d = std::abs(int(o[theirs.channels == 1 ? 0 : 2 - ch]) - int(t[ch]));
                se += double(d) * d;
                s.worst = std::max(s.worst, d);
                off += d > 3;
                ++count;
            }
        }
    const double mse = se / double(std::max<int64_t>(count, 1));
    s.psnr = mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99;
    s.offBy3 = double(off) / double(std::max<int64_t>(count, 1));
    return s;
}

#define EXPECT_FLOOR(score, what)                                         \
    do {                                                                  \
        EXPECT_GE((score).psnr, 48.0) << file << " " << (what);           \
        EXPECT_LE((score).worst, 40) << file << " " << (what);            \
        EXPECT_LE((score).offBy3, 0.002) << file << " " << (what);        \
    } while (0)

// Keeps the first plane of one PutImage.
class LumaCapture : public QelBHJImageWriter {
public:
    void PutImage(int32_t, int32_t, int32_t w, int32_t h, const int32_t* const* planes) override {
        width = w;
        height = h;
        luma.assign(planes[0], planes[0] + int64_t(w) * h);
    }
    int32_t width = 0, height = 0;
    std::vector<int32_t> luma;
};

class QelBHJWriterPeer : public tccbtest::StoreFixture {
protected:
    void SetUp() override { Start(2048); }

    // Runs every writer path on one stream and compares with djpeg; *compared is set when the
    // stream is one the writers take.
    void CheckStream(const std::string& file, bool* compared) {
        *compared = false;
    JpegCoefficients c;
    std::string why;
    if (!morvelin_jpeg_test::ReadJpegCoefficients(morvelin_jpeg_test::ReadBytes(file), 65536, c, &why)) return;
    QELBHJQUANTIZETABLE tables[4] = {};
    QELBHJPEGINFO info;
    if (!QuantTables(c, tables) || !MakeFrame(c, &info)) return;
    const QELBHJPEGINFO::MCUINFO& f = info.mcuInfo;
    const int32_t mcus = f.mcusPerRow * f.mcuRows;

    std::string pnm;
    dcttest::Picture theirs;
    ASSERT_EQ(morvelin_jpeg_test::RunCommand("djpeg -dct int -nosmooth -pnm " + dcttest::Quote(file) + " 2>/dev/null",
                                             &pnm), 0) << file;
    ASSERT_TRUE(dcttest::ParsePnm(pnm, &theirs)) << file;
    ASSERT_EQ(theirs.width, c.width) << file;
    ASSERT_EQ(theirs.height, c.height) << file;
    QELBHJCOEFBLOCK* slots[40];

    // Whole-image buffer into a bitmap.
    {
        QELBHJPEGINFO frame = info;
        QelZDIB dib;
        QelBHJDIBWriter writer(&frame.image, &dib);
        ASSERT_TRUE(writer.CreateDIB()) << file;
        QelBHJCoefWriteBuffer buffer(&frame, &writer);
        SetTables(buffer, frame, tables);
        for (int32_t m = 0; m < mcus; ++m) {
            buffer.PrepareMCU(&frame.mcuInfo, m, slots);
            Fill(c, frame, m, slots);
        }
        buffer.Flush(nullptr);
        EXPECT_FLOOR(Compare(dib.GetPixelPointer(), dib.GetLineBytes(), 3, theirs), "whole image");
    }
    // MCU-row buffer through the band, lines pulled with LRead after every row.
    std::vector<uint8_t> lines;
    {
        QELBHJPEGINFO frame = info;
        QelBHJDIBWriter writer(&frame.image, nullptr);
        QelBHJCoefWriteLineBuffer buffer(&frame, &writer);
        ASSERT_TRUE(buffer.UseLRead());
        SetTables(buffer, frame, tables);
        std::vector<uint8_t> line(size_t(3 * c.width));
        for (int32_t row = 0; row < f.mcuRows; ++row) {
            for (int32_t k = 0; k < f.mcusPerRow; ++k) {
                const int32_t m = row * f.mcusPerRow + k;
                buffer.PrepareMCU(&frame.mcuInfo, m, slots);
                Fill(c, frame, m, slots);
            }
            buffer.Flush(nullptr);
            while (writer.IsNextLineReady()) {
                ASSERT_EQ(writer.LRead(line.data()), 1);
                lines.insert(lines.end(), line.begin(), line.end());
            }
        }
        ASSERT_EQ(lines.size(), size_t(3) * size_t(c.width) * size_t(c.height)) << file;
        EXPECT_FLOOR(Compare(lines.data(), 3 * int64_t(c.width), 3, theirs), "MCU rows and LRead");
    }
    // MCU-row buffer into a tiled image, written unit by unit into its blocks.
    {
        QELBHJPEGINFO frame = info;
        QelZTccb* image = NewImage();
        ASSERT_NE(image, nullptr);
        {
            QelBHJTccbWriter writer(&frame.image, image, nullptr, nullptr);
            writer.SetMCUInfo(f.mcusPerRow, f.mcuRows, f.maxH, f.maxV);
            QelBHJCoefWriteLineBuffer buffer(&frame, &writer);
            EXPECT_FALSE(buffer.UseLRead());
            SetTables(buffer, frame, tables);
            for (int32_t m = 0; m < mcus; ++m) {
                if (m && m % f.mcusPerRow == 0) buffer.Flush(nullptr);
                buffer.PrepareMCU(&frame.mcuInfo, m, slots);
                Fill(c, frame, m, slots);
            }
            buffer.Flush(nullptr);
            EXPECT_EQ(writer.End(), QelZRect(0, 0, c.width, c.height)) << file;
        }
        EXPECT_EQ(image->GetValidRect(), QelZRect(0, 0, c.width, c.height)) << file;
        std::vector<uint8_t> pixels(size_t(4) * size_t(c.width) * size_t(c.height));
        const QelZRect all(0, 0, c.width, c.height);
        ASSERT_EQ(image->GetPixel(all, all, pixels.data(), QelZPoint(c.width, c.height)), 0) << file;
        EXPECT_FLOOR(Compare(pixels.data(), 4 * int64_t(c.width), 4, theirs), "tiled image");
        bool opaque = true;
        for (size_t i = 3; i < pixels.size() && opaque; i += 4) opaque = pixels[i] == 255;
        EXPECT_TRUE(opaque) << file;
        image->DisposeMySelf();
    }
    // Per-MCU writer, the caller's own blocks, equal to the band's lines.
    {
        QELBHJPEGINFO frame = info;
        QelZDIB dib;
        QelBHJDIBWriter writer(&frame.image, &dib);
        ASSERT_TRUE(writer.CreateDIB());
        QelBHJCoefWriter direct(&frame, &writer);
        SetTables(direct, frame, tables);
        QELBHJCOEFBLOCK own[40];
        for (int32_t i = 0; i < 40; ++i) slots[i] = &own[i];
        for (int32_t m = 0; m < mcus; ++m) {
            direct.PrepareMCU(&frame.mcuInfo, m, slots);
            Fill(c, frame, m, slots);
            direct.StoreMCU(&frame.mcuInfo, m, slots);
        }
        bool same = true;
        for (int32_t y = 0; y < c.height && same; ++y)
            same = std::memcmp(dib.GetPixelPointer() + y * dib.GetLineBytes(), &lines[size_t(y) * 3 * size_t(c.width)],
                               size_t(3 * c.width)) == 0;
        EXPECT_TRUE(same) << file << ": the per-MCU writer differs from the MCU-row buffer";
    }
    // Eighth size from the DC values alone: luminance against djpeg's 1/8 scale (its chroma
    // at that scale takes a two-point transform in place of replication, so only luminance
    // is comparable).
    {
        ASSERT_EQ(morvelin_jpeg_test::RunCommand("djpeg -dct int -grayscale -scale 1/8 -pnm " +
                                                     dcttest::Quote(file) + " 2>/dev/null", &pnm), 0) << file;
        dcttest::Picture small;
        ASSERT_TRUE(dcttest::ParsePnm(pnm, &small)) << file;
        QELBHJPEGINFO frame = info;
        const int32_t w = f.mcusPerRow * f.maxH, h = f.mcuRows * f.maxV;
        ASSERT_LE(small.width, w);
        ASSERT_LE(small.height, h);
        LumaCapture capture;
        QelBHJCoefWriteShrinkBuffer buffer(&frame, &capture);
        SetTables(buffer, frame, tables);
        QELBHJCOEFBLOCK all[40];
        QELBHJCOEFBLOCK* full[40];
        for (int32_t i = 0; i < 40; ++i) full[i] = &all[i];
        for (int32_t m = 0; m < mcus; ++m) {
            buffer.PrepareMCU(&frame.mcuInfo, m, slots);
            Fill(c, frame, m, full);
            for (int32_t s = 0; s < f.blocksPerMcu; ++s) slots[s]->coef[0] = all[s].coef[0];
        }
        buffer.Flush(nullptr);
        ASSERT_EQ(capture.width, w);
        ASSERT_EQ(capture.height, h);
        int worst = 0;
        for (int32_t y = 0; y < small.height; ++y)
            for (int32_t x = 0; x < small.width; ++x)
                worst = std::max(worst, std::abs(QelBHJCompToRGB::Level(capture.luma[size_t(y * w + x)]) -
                                                 int(small.pixels[size_t(y * small.width + x)])));
        // The block mean is rounded once here and once by djpeg's 1 x 1 transform.
        EXPECT_LE(worst, 1) << file << " eighth size";
    }
        *compared = true;
    }
};

TEST_F(QelBHJWriterPeer, SampleJpegsThroughEveryWriterMatchDjpeg) {
    MORVELIN_REQUIRE_SAMPLES();
    DCTTEST_REQUIRE_TOOL("djpeg");
    int compared = 0;
    for (const std::string& file : morvelin_jpeg_test::SampleJpegFiles()) {
        bool done = false;
        CheckStream(file, &done);
        if (HasFatalFailure()) return;
        compared += done;
    }
    EXPECT_GT(compared, 0) << "no sample JPEG could be compared";
}

// The sample streams are all colour with halved chroma; cjpeg makes the other layouts (grey,
// 4:4:4, vertically halved, 4:2:0 progressive, odd sizes) from the reference picture.
TEST_F(QelBHJWriterPeer, OtherLayoutsMadeByCjpegMatchDjpeg) {
    MORVELIN_REQUIRE_SAMPLES();
    DCTTEST_REQUIRE_TOOL("djpeg");
    DCTTEST_REQUIRE_TOOL("cjpeg");
    const std::string ppm = morvelin_test::SamplesDir() + "/jpeg/libjpegturbo_testorig.ppm";
    if (!std::ifstream(ppm).good()) GTEST_SKIP() << "no reference picture";
    const char* options[] = {"-grayscale", "-sample 1x1", "-sample 1x2", "-sample 2x2 -progressive",
                             "-sample 1x1 -progressive -restart 1", "-grayscale -progressive"};
    for (const char* o : options) {
        const std::string jpeg = dir.file("made.jpg");
        ASSERT_EQ(morvelin_jpeg_test::RunCommand(std::string("cjpeg -quality 90 ") + o + " -outfile " +
                                                     dcttest::Quote(jpeg) + " " + dcttest::Quote(ppm), nullptr), 0) << o;
        bool done = false;
        CheckStream(jpeg, &done);
        if (HasFatalFailure()) return;
        EXPECT_TRUE(done) << o;
    }
}

}  // namespace
