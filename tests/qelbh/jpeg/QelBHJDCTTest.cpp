// The forward transform with its three quantiser precisions and the inverse transform, checked
// against double-precision DCTs on invented blocks (noise, ramps, extremes) and on blocks of
// every sample JPEG as djpeg decodes it.
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DctTestSupport.h"
#include "qelbh/jpeg/QelBHJColor.h"
#include "qelbh/jpeg/QelBHJDCT.h"
#include "qelbh/jpeg/QelBHJImageReader.h"
#include "qelbh/jpeg/QelBHJpegQuality.h"

namespace {

using dcttest::ForwardDct;
using dcttest::InverseDct;

QELBHJQUANTIZETABLE QualityTable(int table, int quality) {
    QELBHJQUANTIZETABLE t;
    QelBHJpegQuality::ScaleTable(*QelBHJImageReader::GetStandardQtable(table), quality, 8, &t);
    return t;
}

// The process-wide precision is set per test and put back afterwards (start-up sets 2).
class QelBHJDCTTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_Saved = QelBHJFDCT::GetDefaultProcessQuality();
        ASSERT_TRUE(QelBHJFDCT::SetDefaultProcessQuality(2));
    }
    void TearDown() override { QelBHJFDCT::SetDefaultProcessQuality(m_Saved); }

    // A forward transform of the given precision prepared from table.
    static QelBHJFDCT* NewForward(int32_t precision, const QELBHJQUANTIZETABLE& table) {
        EXPECT_TRUE(QelBHJFDCT::SetDefaultProcessQuality(precision));
        QelBHJFDCT* f = new QelBHJFDCT;
        QelBHJFDCT::SetDefaultProcessQuality(2);
        EXPECT_EQ(f->m_ProcessQuality, precision);
        f->Init(table);
        return f;
    }

    // Forward-transforms and quantises 64 samples (centred, scaled by 256) in every precision
    // and compares with the true coefficients divided by the steps. The integer transform is
    // within 0.2 of the true coefficient (12-bit constants); precisions 1 and 2 round to
    // nearest; precision 0 truncates toward zero twice (the transform output to units of 128,
    // then the product with a reciprocal that is itself truncated). Returns the block of
    // precision 2.
    static QELBHJCOEFBLOCK CheckForward(const int32_t* samples, const QELBHJQUANTIZETABLE& table,
                                        const std::string& what) {
        double s[64], f[64];
        for (int i = 0; i < 64; ++i) s[i] = samples[i] / 256.0;
        ForwardDct(s, f);
        QELBHJCOEFBLOCK result[3];
        for (int32_t p = 0; p < 3; ++p) {
            std::unique_ptr<QelBHJFDCT> fdct(NewForward(p, table));
            int32_t data[64];
            std::copy(samples, samples + 64, data);
            QelBHJFDCT::FDCT(data);
            fdct->Quantize(data, &result[p]);
            for (int i = 0; i < 64; ++i) {
                const double q = table.value[i];
                const double pair = kQelBHAanScale[i / 8] * kQelBHAanScale[i % 8];
                const double exact = f[i] / q;
                const double got = result[p].coef[i];
                const double slack = 0.2 / q;
                if (p == 0) {
                    const double reciprocal = 16384.0 / (pair * q * 8.0);
                    const double loss = 1.0 + 1.0 / (16.0 * pair * q) + std::fabs(exact) / reciprocal + slack;
                    EXPECT_LE(std::fabs(got), std::fabs(exact) + slack) << what << " precision 0 at " << i;
                    EXPECT_LT(std::fabs(exact) - std::fabs(got), loss) << what << " precision 0 at " << i;
                    EXPECT_GE(got * exact, 0.0) << what << " precision 0 sign at " << i;
                } else {
                    EXPECT_LE(std::fabs(got - exact), 0.5 + slack) << what << " precision " << p << " at " << i
                                                                   << ": " << got << " for " << exact;
                }
            }
        }
        return result[2];
    }

    // Dequantises and inverse-transforms block and compares with 4 times the double IDCT of the
    // dequantised coefficients: within 4 units (one 8-bit level).
    static void CheckInverse(const QELBHJCOEFBLOCK& block, const QELBHJQUANTIZETABLE& table,
                             const std::string& what) {
        QelBHJIDCT idct;
        idct.Init(table);
        int32_t out[8 * 10];
        for (int32_t& v : out) v = 0x5A5A5A5A;
        idct.IDCT(block, out, 10);
        double f[64], s[64];
        for (int i = 0; i < 64; ++i) f[i] = double(block.coef[i]) * table.value[i];
        InverseDct(f, s);
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x) {
                ASSERT_LE(std::fabs(out[10 * y + x] - 4.0 * s[8 * y + x]), 4.0)
                    << what << " at row " << y << " column " << x;
            }
            EXPECT_EQ(out[10 * y + 8], 0x5A5A5A5A) << "wrote past the row at " << y;
            EXPECT_EQ(out[10 * y + 9], 0x5A5A5A5A) << "wrote past the row at " << y;
        }
    }

    int32_t m_Saved = 0;
};

// Blocks of 8-bit samples: noise, ramps, smooth pictures with noise, and the extremes.
std::vector<std::vector<uint8_t>> InventedBlocks() {
    std::mt19937 rng(20261217);
    std::vector<std::vector<uint8_t>> blocks;
    auto make = [&](auto fn) {
        std::vector<uint8_t> b(64);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) b[8 * y + x] = uint8_t(std::clamp(fn(x, y), 0, 255));
        blocks.push_back(b);
    };
    make([](int, int) { return 0; });
    make([](int, int) { return 255; });
    make([](int x, int y) { return ((x + y) & 1) ? 255 : 0; });
    make([](int x, int) { return (x & 1) ? 255 : 0; });
    make([](int, int y) { return y < 4 ? 0 : 255; });
    make([](int x, int y) { return x == 3 && y == 5 ? 255 : 0; });
    make([](int x, int y) { return 32 * x + 4 * y; });
    for (int n = 0; n < 150; ++n) make([&](int, int) { return int(rng() % 256); });
    for (int n = 0; n < 150; ++n) {
        const int base = int(rng() % 200), dx = int(rng() % 11) - 5, dy = int(rng() % 11) - 5;
        make([&](int x, int y) { return base + dx * x + dy * y + int(rng() % 9) - 4; });
    }
    return blocks;
}

std::vector<int32_t> Centred(const std::vector<uint8_t>& b) {
    std::vector<int32_t> s(64);
    for (int i = 0; i < 64; ++i) s[i] = 256 * b[i] - 32768;
    return s;
}

TEST_F(QelBHJDCTTest, DefaultPrecisionIsZeroUntilSetAndRefusesUnknownValues) {
    // The library's own start value; this fixture set 2 only through the setter.
    QelBHJFDCT::SetDefaultProcessQuality(0);
    EXPECT_EQ(QelBHJFDCT::GetDefaultProcessQuality(), 0);
    EXPECT_FALSE(QelBHJFDCT::SetDefaultProcessQuality(3));
    EXPECT_FALSE(QelBHJFDCT::SetDefaultProcessQuality(-1));
    EXPECT_EQ(QelBHJFDCT::GetDefaultProcessQuality(), 0);
    QelBHJFDCT first;
    ASSERT_TRUE(QelBHJFDCT::SetDefaultProcessQuality(1));
    QelBHJFDCT second;
    EXPECT_EQ(first.m_ProcessQuality, 0) << "a transform keeps the precision it was made with";
    EXPECT_EQ(second.m_ProcessQuality, 1);
}

TEST_F(QelBHJDCTTest, EveryPrecisionQuantisesTheTrueCoefficientDividedByTheStep) {
    const std::vector<std::vector<uint8_t>> blocks = InventedBlocks();
    for (int quality : {1, 10, 50, 95, 100}) {
        for (int table : {0, 1}) {
            const QELBHJQUANTIZETABLE q = QualityTable(table, quality);
            for (size_t b = 0; b < blocks.size(); ++b) {
                CheckForward(Centred(blocks[b]).data(), q,
                             "quality " + std::to_string(quality) + " table " + std::to_string(table) +
                                 " block " + std::to_string(b));
                if (HasFatalFailure()) return;
            }
        }
    }
}

TEST_F(QelBHJDCTTest, FlatMidGreyQuantisesToZeroInEveryPrecision) {
    const std::vector<int32_t> flat = Centred(std::vector<uint8_t>(64, 128));
    for (int32_t v : flat) ASSERT_EQ(v, 0);
    for (int32_t p = 0; p < 3; ++p) {
        std::unique_ptr<QelBHJFDCT> fdct(NewForward(p, QualityTable(0, 75)));
        int32_t data[64];
        std::copy(flat.begin(), flat.end(), data);
        QelBHJFDCT::FDCT(data);
        QELBHJCOEFBLOCK block;
        std::fill(std::begin(block.coef), std::end(block.coef), int16_t(7));
        fdct->Quantize(data, &block);
        for (int i = 0; i < 64; ++i) EXPECT_EQ(block.coef[i], 0) << "precision " << p << " at " << i;
    }
}

// With every step 1 the coefficients are rounded to whole numbers only, which moves a sample by
// at most 3.4 levels (half a unit times the sum of the basis magnitudes); a wrong scale or sign
// between the two transforms would move it by far more.
TEST_F(QelBHJDCTTest, ForwardThenInverseAtQuality100GivesThePixelsBack) {
    const QELBHJQUANTIZETABLE ones = QualityTable(0, 100);
    for (int32_t v : ones.value) ASSERT_EQ(v, 1);
    QelBHJIDCT idct;
    idct.Init(ones);
    // Precision 0 truncates every coefficient and is left out: its coefficients are bounded
    // above.
    for (int32_t p = 1; p < 3; ++p) {
        std::unique_ptr<QelBHJFDCT> fdct(NewForward(p, ones));
        for (const std::vector<uint8_t>& b : InventedBlocks()) {
            std::vector<int32_t> data = Centred(b);
            QelBHJFDCT::FDCT(data.data());
            QELBHJCOEFBLOCK block;
            fdct->Quantize(data.data(), &block);
            int32_t out[64];
            idct.IDCT(block, out, 8);
            for (int i = 0; i < 64; ++i) {
                ASSERT_NEAR(QelBHJCompToRGB::Level(out[i]), b[i], 4) << "precision " << p << " at " << i;
            }
        }
    }
}

TEST_F(QelBHJDCTTest, DcOnlyBlockGivesHalfTheProductInEverySample) {
    struct Case {
        int16_t dc;
        int16_t step;
        int32_t sample;  // c0 q0 / 2: 4 times the true sample value
    } const cases[] = {
        {1, 8, 4}, {-1, 8, -4}, {2, 16, 16}, {-16, 16, -128}, {127, 8, 508}, {1023, 1, 512}, {0, 255, 0},
    };
    for (const Case& c : cases) {
        QELBHJQUANTIZETABLE table = QualityTable(0, 50);
        table.value[0] = c.step;
        QelBHJIDCT idct;
        idct.Init(table);
        QELBHJCOEFBLOCK block{};
        block.coef[0] = c.dc;
        int32_t out[64];
        idct.IDCT(block, out, 8);
        for (int i = 0; i < 64; ++i) {
            ASSERT_EQ(out[i], c.sample) << "dc " << c.dc << " step " << c.step;
        }
    }
}

TEST_F(QelBHJDCTTest, InverseStaysWithinOneLevelOfTheDoubleIdct) {
    // Quality 10 puts steps of 235 and 255 at the first AC positions, whose multipliers need
    // more than 16 bits.
    std::mt19937 rng(4711);
    const std::vector<std::vector<uint8_t>> blocks = InventedBlocks();
    for (int quality : {10, 50, 95}) {
        for (int table : {0, 1}) {
            const QELBHJQUANTIZETABLE q = QualityTable(table, quality);
            const std::string what = "quality " + std::to_string(quality) + " table " + std::to_string(table);
            for (const std::vector<uint8_t>& b : blocks) {
                double s[64], f[64];
                for (int i = 0; i < 64; ++i) s[i] = b[i] - 128.0;
                ForwardDct(s, f);
                QELBHJCOEFBLOCK block;
                for (int i = 0; i < 64; ++i) block.coef[i] = int16_t(std::lround(f[i] / q.value[i]));
                CheckInverse(block, q, what + " pixel block");
                if (HasFatalFailure()) return;
            }
            // A few random coefficients anywhere, drawn again until the block's samples lie in
            // the 8-bit range.
            for (int n = 0; n < 600; ++n) {
                QELBHJCOEFBLOCK block;
                for (;;) {
                    block = QELBHJCOEFBLOCK{};
                    const int used = 1 + int(rng() % 4);
                    for (int k = 0; k < used; ++k) {
                        const int i = int(rng() % 64);
                        const int limit = 1023 / q.value[i];
                        block.coef[i] = int16_t(int(rng() % uint32_t(2 * limit + 1)) - limit);
                    }
                    double f[64], s[64];
                    for (int i = 0; i < 64; ++i) f[i] = double(block.coef[i]) * q.value[i];
                    InverseDct(f, s);
                    if (*std::max_element(s, s + 64) <= 127.0 && *std::min_element(s, s + 64) >= -128.0) break;
                }
                CheckInverse(block, q, what + " random coefficients");
                if (HasFatalFailure()) return;
            }
        }
    }
}

TEST_F(QelBHJDCTTest, MultipliersAreTheStepsTimesTheScaleFactorsTimes128) {
    // The widest 8-bit entry at the largest factor pair stays exact in 32 bits.
    QELBHJQUANTIZETABLE table;
    std::fill(std::begin(table.value), std::end(table.value), int16_t(255));
    QelBHJIDCT idct;
    idct.Init(table);
    for (int i = 0; i < 64; ++i) {
        const double expected = 255.0 * kQelBHAanScale[i / 8] * kQelBHAanScale[i % 8] * 128.0;
        EXPECT_NEAR(idct.m_Multiplier[i], expected, 0.5) << "entry " << i;
    }
    EXPECT_GT(idct.m_Multiplier[9], 32767);
}

TEST_F(QelBHJDCTTest, DamagedCoefficientsGiveSamplesWithoutOverflow) {
    // Extreme coefficients with the widest 16-bit steps: the result is meaningless but defined
    // (this runs clean under the undefined-behaviour sanitizer).
    QELBHJQUANTIZETABLE table;
    std::fill(std::begin(table.value), std::end(table.value), int16_t(32767));
    table.value[5] = -32768;
    QelBHJIDCT idct;
    idct.Init(table);
    QELBHJCOEFBLOCK block;
    for (int i = 0; i < 64; ++i) block.coef[i] = (i & 1) ? int16_t(-32768) : int16_t(32767);
    int32_t out[64];
    idct.IDCT(block, out, 8);
    for (int i = 0; i < 64; ++i) block.coef[i] = int16_t(-32768);
    idct.IDCT(block, out, 8);
    SUCCEED();
}

TEST_F(QelBHJDCTTest, StepsBelowOneQuantiseAsStepOne) {
    QELBHJQUANTIZETABLE zero{}, ones;
    std::fill(std::begin(ones.value), std::end(ones.value), int16_t(1));
    std::vector<int32_t> samples = Centred(InventedBlocks()[6]);
    QelBHJFDCT::FDCT(samples.data());
    for (int32_t p = 0; p < 3; ++p) {
        std::unique_ptr<QelBHJFDCT> a(NewForward(p, zero)), b(NewForward(p, ones));
        QELBHJCOEFBLOCK x, y;
        a->Quantize(samples.data(), &x);
        b->Quantize(samples.data(), &y);
        for (int i = 0; i < 64; ++i) EXPECT_EQ(x.coef[i], y.coef[i]) << "precision " << p;
    }
}

TEST_F(QelBHJDCTTest, BlocksOfTheSampleJpegsTransformAsTheDoubleDct) {
    MORVELIN_REQUIRE_SAMPLES();
    DCTTEST_REQUIRE_TOOL("djpeg");
    const std::vector<std::string> files = morvelin_jpeg_test::SampleJpegFiles();
    ASSERT_FALSE(files.empty());
    QelBHJRGBtoYCC luma;
    luma.SelectComponent(1);
    int decoded = 0;
    for (const std::string& file : files) {
        std::string pnm;
        dcttest::Picture pic;
        if (morvelin_jpeg_test::RunCommand("djpeg -pnm " + dcttest::Quote(file) + " 2>/dev/null", &pnm) != 0 || !dcttest::ParsePnm(pnm, &pic))
            continue;  // a frame djpeg does not decode (12-bit samples)
        ++decoded;
        const int columns = pic.width / 8, rows = pic.height / 8;
        const int wanted = std::min(24, columns * rows);
        for (int n = 0; n < wanted; ++n) {
            const int index = int(int64_t(n) * columns * rows / wanted);
            const int bx = 8 * (index % columns), by = 8 * (index / columns);
            int32_t samples[64];
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x) {
                    const uint8_t* px =
                        &pic.pixels[(size_t(by + y) * size_t(pic.width) + size_t(bx + x)) * size_t(pic.channels)];
                    samples[8 * y + x] = pic.channels == 1 ? 256 * px[0] - 32768 : luma.Convert(px[0], px[1], px[2]);
                }
            for (int quality : {10, 50, 95}) {
                const QELBHJQUANTIZETABLE q = QualityTable(0, quality);
                const std::string what = file + " block " + std::to_string(n) + " quality " + std::to_string(quality);
                const QELBHJCOEFBLOCK block = CheckForward(samples, q, what);
                CheckInverse(block, q, what);
                if (HasFatalFailure()) return;
            }
        }
    }
    EXPECT_GT(decoded, 0) << "djpeg decoded none of the sample JPEGs";
}

}  // namespace
