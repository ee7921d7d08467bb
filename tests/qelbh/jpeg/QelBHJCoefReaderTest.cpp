// The coefficient reader and the whole-image coefficient store: chroma reduction, block
// addressing through MCU layouts, refusals, the store's order and progress, and coefficients
// compared with those cjpeg writes for the same picture.
#include <algorithm>
#include <cstring>
#include <memory>

#include <gtest/gtest.h>

#include "JpegCoefficients.h"
#include "SourceTestSupport.h"
#include "qelbh/jpeg/QelBHJCoefReader.h"
#include "qelbh/jpeg/QelBHJDIBReader.h"

using namespace sourcetest;

namespace {

// A frame over a source's description with the given ratios for Cb and Cr and the standard
// tables; the interleaved MCU layout follows the ratios.
void MakeFrame(QelBHJImageReader& src, int32_t hr, int32_t vr, QELBHJPEGINFO* info) {
    std::memset(info, 0, sizeof(*info));
    src.GetImageInfo(&info->image);
    QELBHJIMAGEINFO& img = info->image;
    for (int i = 1; i < 3; ++i) {
        img.components[i].hRatio = hr;
        img.components[i].vRatio = vr;
    }
    for (int t = 0; t < 2; ++t) std::memcpy(info->quantizeTables[t].value, img.quantTables[t], 128);
    QELBHJPEGINFO::MCUINFO& m = info->mcuInfo;
    m.maxH = hr;
    m.maxV = vr;
    for (int i = 0; i < img.componentCount; ++i) {
        m.h[i] = hr / img.components[i].hRatio;
        m.v[i] = vr / img.components[i].vRatio;
        m.blocks[i] = m.h[i] * m.v[i];
        m.blocksPerMcu += m.blocks[i];
    }
    m.mcusPerRow = (img.width - 1) / (8 * m.maxH) + 1;
    m.mcuRows = (img.height - 1) / (8 * m.maxV) + 1;
}

// The layout of a scan of one component: one block per MCU over the blocks its samples cover.
QELBHJPEGINFO::MCUINFO SingleLayout(const QELBHJPEGINFO& info, int32_t comp) {
    QELBHJPEGINFO::MCUINFO m{};
    const int32_t hr = info.image.components[comp].hRatio, vr = info.image.components[comp].vRatio;
    m.maxH = m.maxV = 1;
    m.blocksPerMcu = 1;
    m.blocks[comp] = m.h[comp] = m.v[comp] = 1;
    m.mcusPerRow = ((info.image.width + hr - 1) / hr + 7) / 8;
    m.mcuRows = ((info.image.height + vr - 1) / vr + 7) / 8;
    return m;
}

// A source that counts its requests and hands them to another.
class CountingSource : public QelBHJImageReader {
public:
    explicit CountingSource(QelBHJImageReader& inner) : m_Inner(inner) {}
    void GetImage(int32_t x, int32_t y, int32_t w, int32_t h, int32_t c, int32_t* out) override {
        ++calls;
        m_Inner.GetImage(x, y, w, h, c, out);
    }
    void GetImageInfo(QELBHJIMAGEINFO* info) override { m_Inner.GetImageInfo(info); }
    QelBHJImageReader* Dup4Reference() const override { return nullptr; }
    int64_t calls = 0;

private:
    QelBHJImageReader& m_Inner;
};

class Progress : public QelBHJProgressCounter {
public:
    bool ReportProgression(int32_t step) override {
        steps.push_back(step);
        doneAtReport.push_back(m_nProgressDone);
        return int32_t(steps.size()) != stopAt;
    }
    int32_t stopAt = -1;
    std::vector<int32_t> steps;
    std::vector<int64_t> doneAtReport;
};

}  // namespace

TEST(QelBHJCoefReader, ChromaReductionTruncatesTowardZeroOrTakesTheTopLeftSample) {
    QelZDIB dib;
    ASSERT_TRUE(MakeDib(Synthetic(8, 8), 24, false, &dib));
    QelBHJDIBReader src(Info(dib), dib.GetPixelPointer());
    QELBHJPEGINFO info;
    MakeFrame(src, 2, 2, &info);
    // Areas whose every 2x2 (or 2x1, 1x2) group holds -1, -1, -1, -2 in reading order.
    struct Case {
        int32_t hr, vr, positioning, expect;
    } cases[] = {
        {2, 2, 1, -1}, {2, 2, 2, -1}, {2, 1, 1, -1}, {2, 1, 2, -1}, {1, 2, 1, -1}, {1, 2, 2, -1},
    };
    for (const Case& c : cases) {
        QelBHJCoefReader reader(&info, src, c.positioning);
        std::vector<int32_t> s(size_t(64 * c.hr * c.vr));
        const int32_t w = 8 * c.hr;
        for (int32_t y = 0; y < 8 * c.vr; ++y)
            for (int32_t x = 0; x < w; ++x) s[size_t(y * w + x)] = (x % c.hr == c.hr - 1 && y % c.vr == c.vr - 1) ? -2 : -1;
        std::vector<int32_t> d(64, 12345);
        reader.Subsample(s.data(), d.data(), c.hr, c.vr);
        EXPECT_EQ(d, std::vector<int32_t>(64, c.expect)) << c.hr << "x" << c.vr << " positioning " << c.positioning;
    }
    // Centred reduction averages; co-sited takes the first sample of each group.
    QelBHJCoefReader centred(&info, src, 1), cosited(&info, src, 2);
    std::vector<int32_t> s(256);
    for (int32_t i = 0; i < 256; ++i) s[size_t(i)] = (i % 16) * 100 + (i / 16) * 7 - 900;
    std::vector<int32_t> a(64), b(64);
    centred.Subsample(s.data(), a.data(), 2, 2);
    cosited.Subsample(s.data(), b.data(), 2, 2);
    for (int32_t r = 0; r < 8; ++r)
        for (int32_t c = 0; c < 8; ++c) {
            const int32_t* p = &s[size_t(32 * r + 2 * c)];
            EXPECT_EQ(a[size_t(8 * r + c)], (p[0] + p[1] + p[16] + p[17]) / 4);
            EXPECT_EQ(b[size_t(8 * r + c)], p[0]);
        }
    // Other ratios leave the output as it was.
    std::vector<int32_t> untouched(64, 5);
    centred.Subsample(s.data(), untouched.data(), 1, 1);
    EXPECT_EQ(untouched, std::vector<int32_t>(64, 5));
}

TEST(QelBHJCoefReader, RefusesRatiosWithoutAReductionAndBadTableNumbers) {
    QelZDIB dib;
    ASSERT_TRUE(MakeDib(Synthetic(16, 16), 24, false, &dib));
    QelBHJDIBReader src(Info(dib), dib.GetPixelPointer());
    struct Case {
        int32_t hr, vr, table, code;
    } cases[] = {{1, 1, 1, 0}, {2, 1, 1, 0}, {2, 2, 3, 0}, {3, 1, 1, QelBHError::kUnsupported},
                 {4, 2, 1, QelBHError::kUnsupported}, {0, 1, 1, QelBHError::kUnsupported},
                 {1, -2, 1, QelBHError::kUnsupported}, {2, 2, 4, QelBHError::kUnsupported},
                 {1, 1, -1, QelBHError::kUnsupported}};
    for (const Case& c : cases) {
        QELBHJPEGINFO info;
        MakeFrame(src, 2, 2, &info);
        info.image.components[2].hRatio = c.hr;
        info.image.components[2].vRatio = c.vr;
        info.image.components[2].quantTable = c.table;
        EXPECT_EQ(RaisedCode([&] { QelBHJCoefReader r(&info, src, 1); }), c.code) << c.hr << "x" << c.vr << " t" << c.table;
        EXPECT_EQ(RaisedCode([&] { QelBHJCoefReadBuffer r(&info, src, nullptr, 1, false); }), c.code);
    }
}

// The store holds what the on-demand reader computes, addressed through the interleaved
// layout and through one-component layouts, for every subsampling and edge size.
TEST(QelBHJCoefReader, StoreMatchesOnDemandBlocksThroughEveryLayout) {
    struct Case {
        int32_t w, h, hr, vr;
    } cases[] = {{1, 1, 2, 2}, {8, 8, 1, 1}, {17, 17, 2, 2}, {101, 61, 2, 1}, {101, 61, 1, 2}, {33, 9, 1, 1}};
    for (const Case& c : cases) {
        const Picture p = Synthetic(c.w, c.h, uint32_t(c.w * 31 + c.h));
        QelZDIB dib;
        ASSERT_TRUE(MakeDib(p, 24, true, &dib));
        QelBHJDIBReader src(Info(dib), dib.GetPixelPointer());
        QELBHJPEGINFO info;
        MakeFrame(src, c.hr, c.vr, &info);
        for (int32_t positioning : {1, 2}) {
            QelBHJCoefReader reader(&info, src, positioning);
            QelBHJCoefReadBuffer store(&info, src, nullptr, positioning, true);
            ASSERT_TRUE(store.m_bReady);
            const std::string what = std::to_string(c.w) + "x" + std::to_string(c.h) + " " + std::to_string(c.hr) +
                                     std::to_string(c.vr) + " positioning " + std::to_string(positioning);
            reader.m_pMCUInfo = store.m_pMCUInfo = &info.mcuInfo;
            const QELBHJPEGINFO::MCUINFO& m = info.mcuInfo;
            for (int32_t mcu = 0; mcu < m.mcusPerRow * m.mcuRows; ++mcu)
                for (int32_t comp = 0; comp < 3; ++comp)
                    for (int32_t b = 0; b < m.blocks[comp]; ++b) {
                        QELBHJCOEFBLOCK mine;
                        const QELBHJCOEFBLOCK* want = reader.GetCoef(&mine, comp, mcu, b);
                        const QELBHJCOEFBLOCK* got = store.GetCoef(nullptr, comp, mcu, b);
                        ASSERT_NE(got, nullptr) << what;
                        ASSERT_EQ(std::memcmp(want, got, sizeof(mine)), 0) << what << " mcu " << mcu << " comp " << comp;
                        EXPECT_EQ(store.GetCoef(nullptr, comp, mcu, b), got);
                    }
            // One-component layouts: MCU m is block (m mod mcusPerRow, m div mcusPerRow).
            for (int32_t comp = 0; comp < 3; ++comp) {
                const QELBHJPEGINFO::MCUINFO single = SingleLayout(info, comp);
                store.m_pMCUInfo = &single;
                for (int32_t mcu = 0; mcu < single.mcusPerRow * single.mcuRows; ++mcu)
                    ASSERT_EQ(store.GetCoef(nullptr, comp, mcu, 0),
                              store.GetMCULineBufferPtr(comp, mcu / single.mcusPerRow) + mcu % single.mcusPerRow)
                        << what;
                EXPECT_EQ(store.GetMCULineBufferPtr(comp, store.m_nBlockRows[comp]), nullptr);
                EXPECT_EQ(store.GetMCULineBufferPtr(comp, -1), nullptr);
                EXPECT_EQ(store.GetBlock(nullptr, store.m_nBlocksPerRow[comp], 0, comp), nullptr);
            }
            EXPECT_EQ(store.GetMCULineBufferPtr(3, 0), nullptr);
        }
    }
}

// A single pixel coded 4:2:0: four luminance blocks, the first flat (the pixel repeated), the
// other three wholly outside the picture and therefore mid-grey (all coefficients 0), and one
// flat block of each chroma component.
TEST(QelBHJCoefReader, SinglePixelFillsTheWholeMcu) {
    Picture p = Synthetic(1, 1);
    p.pixels = {20, 40, 250};
    QelZDIB dib;
    ASSERT_TRUE(MakeDib(p, 24, false, &dib));
    QelBHJDIBReader src(Info(dib), dib.GetPixelPointer());
    QELBHJPEGINFO info;
    MakeFrame(src, 2, 2, &info);
    QelBHJCoefReadBuffer store(&info, src, nullptr, 1, false);
    ASSERT_TRUE(store.m_bReady);
    store.m_pMCUInfo = &info.mcuInfo;
    EXPECT_EQ(store.m_nBlocksPerRow[0], 2);
    EXPECT_EQ(store.m_nBlockRows[0], 2);
    EXPECT_EQ(store.m_nBlocksPerRow[1], 1);
    for (int32_t comp = 0; comp < 3; ++comp)
        for (int32_t b = 0; b < info.mcuInfo.blocks[comp]; ++b) {
            const QELBHJCOEFBLOCK* blk = store.GetCoef(nullptr, comp, 0, b);
            ASSERT_NE(blk, nullptr);
            if (b == 0)
                EXPECT_NE(blk->coef[0], 0) << comp;
            else
                EXPECT_EQ(blk->coef[0], 0) << comp << " block " << b;
            for (int32_t k = 1; k < 64; ++k) EXPECT_EQ(blk->coef[k], 0) << comp << " block " << b << " coefficient " << k;
        }
}

// Reports come once per twentieth of the blocks; a stop ends production after the row it was
// asked in and leaves the store unready.
TEST(QelBHJCoefReader, ProgressReportsAndStops) {
    const Picture p = Synthetic(300, 170, 5);
    QelZDIB dib;
    ASSERT_TRUE(MakeDib(p, 24, false, &dib));
    QelBHJDIBReader inner(Info(dib), dib.GetPixelPointer());
    for (int32_t stopAt : {-1, 1, 7, 20}) {
        CountingSource src(inner);
        QELBHJPEGINFO info;
        MakeFrame(src, 2, 2, &info);
        Progress progress;
        progress.stopAt = stopAt;
        progress.ResetProgress();
        QelBHJCoefReadBuffer store(&info, src, &progress, 1, false);
        const int64_t total = int64_t(store.m_nBlocksPerRow[0]) * store.m_nBlockRows[0] +
                              2 * int64_t(store.m_nBlocksPerRow[1]) * store.m_nBlockRows[1];
        EXPECT_EQ(progress.m_nProgressTotal, total);
        EXPECT_EQ(progress.m_nProgressStep, total / 20);
        EXPECT_EQ(src.calls, progress.m_nProgressDone) << "every block produced is accounted";
        if (stopAt < 0) {
            EXPECT_TRUE(store.m_bReady);
            EXPECT_EQ(src.calls, total);
            std::vector<int32_t> expect;
            for (int32_t s = 1; s <= 20; ++s) expect.push_back(s);
            EXPECT_EQ(progress.steps, expect);
            continue;
        }
        EXPECT_FALSE(store.m_bReady) << stopAt;
        ASSERT_EQ(int32_t(progress.steps.size()), stopAt);
        // Production ended with the row during which the stop was asked.
        EXPECT_EQ(progress.doneAtReport.back(), src.calls) << stopAt;
    }
}

// The store's coefficients against those of cjpeg for the same picture and the same (standard)
// tables: cjpeg's fast transform and ours are both the AAN transform, with different constant
// precision, quantiser rounding and chroma rounding, so most coefficients agree (92 to 98 %
// measured) and none differs by more than one; a misplaced block, table or reduction would
// differ far more.
TEST(QelBHJCoefReader, CoefficientsAgreeWithTheFastTransformOfThePeer) {
    MORVELIN_REQUIRE_SAMPLES();
    DCTTEST_REQUIRE_TOOL("cjpeg");
    const std::string ppm = morvelin_test::SamplesDir() + "/jpeg/libjpegturbo_testorig.ppm";
    Picture p;
    ASSERT_TRUE(dcttest::ParsePnm(morvelin_test::ReadWholeFile(ppm), &p)) << ppm;
    QelZDIB dib;
    ASSERT_TRUE(MakeDib(p, 24, false, &dib));
    QelBHJDIBReader src(Info(dib), dib.GetPixelPointer());
    struct Case {
        int32_t hr, vr;
        const char* sample;
    } cases[] = {{2, 2, "2x2,1x1,1x1"}, {2, 1, "2x1,1x1,1x1"}, {1, 1, "1x1,1x1,1x1"}};
    for (const Case& c : cases) {
        std::string jpeg;
        const std::string cmd = "cjpeg -baseline -quality 50 -dct fast -sample " + std::string(c.sample) + " " +
                                dcttest::Quote(ppm);
        ASSERT_EQ(morvelin_jpeg_test::RunCommand(cmd, &jpeg), 0);
        morvelin_jpeg_test::JpegCoefficients peer;
        std::string why;
        ASSERT_TRUE(morvelin_jpeg_test::ReadJpegCoefficients(std::vector<uint8_t>(jpeg.begin(), jpeg.end()), 4096,
                                                              peer, &why))
            << why;
        QELBHJPEGINFO info;
        MakeFrame(src, c.hr, c.vr, &info);
        QelBHJCoefReadBuffer store(&info, src, nullptr, 1, false);
        ASSERT_TRUE(store.m_bReady);
        for (int32_t comp = 0; comp < 3; ++comp) {
            const morvelin_jpeg_test::JpegComponent& pc = peer.components[size_t(comp)];
            int64_t total = 0, equal = 0;
            int32_t worst = 0;
            for (int32_t by = 0; by < pc.realHigh; ++by)
                for (int32_t bx = 0; bx < pc.realWide; ++bx) {
                    const QELBHJCOEFBLOCK* mine = store.GetBlock(nullptr, bx, by, comp);
                    ASSERT_NE(mine, nullptr);
                    const QELBHJCOEFBLOCK& theirs = pc.blocks[size_t(by) * size_t(pc.blocksWide) + size_t(bx)];
                    for (int32_t k = 0; k < 64; ++k) {
                        const int32_t d = std::abs(mine->coef[k] - theirs.coef[k]);
                        worst = std::max(worst, d);
                        equal += d == 0;
                        ++total;
                    }
                }
            const double share = double(equal) / double(total);
            EXPECT_LE(worst, 1) << c.sample << " component " << comp;
            EXPECT_GE(share, 0.9) << c.sample << " component " << comp;
        }
    }
}
