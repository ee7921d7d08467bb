// The scaled YCbCr decoder's parts: layout and mode selection, the bit reader reading straight
// from memory, the block decoders, the reduced transforms, the converters' arithmetic, output
// sizes, refusals through Decompress2, restart damage and truncation.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FastPathTestSupport.h"
#include "qelbh/jpeg/QelBHJColor.h"
#include "qelbh/jpeg/QelBHJYCbCr422Decoder.h"
#include "qelz/tccb/TccbTestSupport.h"
#include "support/TestSupport.h"

namespace {

using dcttest::Picture;

QELBHJPEGINFO Frame(int colourSpace, int n, int h1, int v1, int blocksPerMcu) {
    QELBHJPEGINFO info{};
    info.image.colourSpace = colourSpace;
    info.image.componentCount = n;
    for (int i = 0; i < 4; ++i) info.image.components[i].hRatio = info.image.components[i].vRatio = 1;
    info.image.components[1].hRatio = info.image.components[2].hRatio = h1;
    info.image.components[1].vRatio = info.image.components[2].vRatio = v1;
    info.mcuInfo.blocksPerMcu = blocksPerMcu;
    return info;
}

TEST(YCbCr422Decoder, LayoutSelection) {
    struct Case {
        int colourSpace, n, h1, v1, blocks;
        bool any;
        int layout;
    } cases[] = {
        {kQelBHColourGrey, 1, 1, 1, 1, false, 10},
        {kQelBHColourUnknown, 1, 1, 1, 1, false, -1},  // grey must be identified
        {kQelBHColourYCbCr, 3, 2, 1, 4, false, 0},
        {kQelBHColourYCbCr, 3, 1, 2, 4, false, 1},
        {kQelBHColourYCbCr, 3, 2, 2, 6, false, 2},
        {kQelBHColourYCbCr, 3, 1, 1, 3, false, 3},
        {kQelBHColourYCbCr, 3, 2, 1, 6, false, -1},  // 4:2:2 with other than four blocks
        {kQelBHColourRGB, 3, 1, 1, 3, false, -1},    // RGB refused ...
        {kQelBHColourRGB, 3, 1, 1, 3, true, 3},      // ... unless any colour space is taken
        {kQelBHColourCMYK, 4, 1, 1, 4, true, -1},
        {kQelBHColourYCbCr, 3, 4, 1, 6, false, -1},
    };
    for (const Case& c : cases) {
        const QELBHJPEGINFO info = Frame(c.colourSpace, c.n, c.h1, c.v1, c.blocks);
        EXPECT_EQ(QelBHJYCbCr422Decoder::SelectLayout(&info, c.any), c.layout)
            << c.colourSpace << " " << c.h1 << "x" << c.v1 << " blocks " << c.blocks;
    }
    // Mixed ratios (2,1) and (1,2) for the two chroma components.
    QELBHJPEGINFO mixed = Frame(kQelBHColourYCbCr, 3, 2, 1, 4);
    mixed.image.components[2].hRatio = 1;
    mixed.image.components[2].vRatio = 2;
    EXPECT_EQ(QelBHJYCbCr422Decoder::SelectLayout(&mixed, false), -1);
}

TEST(YCbCr422Decoder, ModeAndScaleSelection) {
    struct Case {
        int scale, mode;
        bool ok;
        int scaleOut, modeOut;
        bool idct;
    } cases[] = {
        {1, 8, true, 1, 8, true}, {2, 6, true, 2, 6, true}, {4, 4, true, 4, 4, true}, {2, 2, true, 2, 2, true},
        {1, 0, true, 8, 0, false}, {8, 8, true, 8, 0, false}, {1, 3, false, 1, 3, false}, {3, 8, false, 3, 8, false},
    };
    for (const Case& c : cases) {
        QelBHJYCbCr422Decoder d;
        int32_t scale = c.scale, mode = c.mode;
        EXPECT_EQ(d.SelectDecoder(&scale, &mode), c.ok) << c.scale << "/" << c.mode;
        if (!c.ok) continue;
        EXPECT_EQ(scale, c.scaleOut);
        EXPECT_EQ(mode, c.modeOut);
        EXPECT_EQ(d.m_IDCT != nullptr, c.idct);
    }
}

// ---- bit reading and block decoding over a hand-made table pair ----

// DC: one code '0' for category 0. AC: 2-bit codes 00 end of block, 01 a run of sixteen zeros,
// 10 run 2 size 1, 11 run 0 size 1.
struct Tables {
    QelBHJHuffDTable dc, ac;
    Tables() {
        QELBHJHUFFMANTABLE t{};
        t.bits[0] = 1;
        t.huffval[0] = 0;
        EXPECT_TRUE(dc.Expand(t));
        QELBHJHUFFMANTABLE a{};
        a.bits[1] = 4;
        a.huffval[0] = 0x00;
        a.huffval[1] = 0xF0;
        a.huffval[2] = 0x21;
        a.huffval[3] = 0x01;
        EXPECT_TRUE(ac.Expand(a));
    }
};

// Bits ('0'/'1') packed MSB first, padded with ones, with a zero stuffed after every 0xFF.
std::vector<uint8_t> Pack(const std::string& bits) {
    std::vector<uint8_t> out;
    uint32_t acc = 0;
    int n = 0;
    auto put = [&](uint8_t b) {
        out.push_back(b);
        if (b == 0xFF) out.push_back(0);
    };
    for (char c : bits) {
        acc = (acc << 1) | (c == '1');
        if (++n == 8) {
            put(uint8_t(acc));
            acc = 0;
            n = 0;
        }
    }
    if (n) put(uint8_t((acc << (8 - n)) | ((1u << (8 - n)) - 1)));
    return out;
}

struct Reader : QelBHJYCbCr422Decoder {
    void Over(const std::vector<uint8_t>& bytes, const Tables& t) {
        m_bFast = true;
        m_pFastPos = bytes.data();
        m_pFastEnd = bytes.data() + bytes.size();
        m_pDCTable[0] = &t.dc;
        m_pACTable[0] = &t.ac;
        m_LastDC[0] = 0;
    }
};

TEST(YCbCr422Decoder, BlockDecodersStoreTheirAreaAndSkipTheRest) {
    Tables t;
    // DC 0; three runs of sixteen (position 49); run 2 size 1 value 1 at zigzag 51 = (5,5); EOB.
    const std::vector<uint8_t> data = Pack("0" "01" "01" "01" "10" "1" "00");
    {
        Reader r;
        r.Over(data, t);
        QELBHJCOEFBLOCK b;
        std::memset(&b, 0x55, sizeof(b));
        r.Decode6(b, 0);
        EXPECT_EQ(b.coef[5 * 8 + 5], 1);
        EXPECT_EQ(b.coef[0], 0);
        for (int i = 1; i < 45; ++i) EXPECT_EQ(b.coef[i], 0) << i;
        EXPECT_EQ(b.coef[46], 0x5555) << "beyond the 6 x 6 area nothing is cleared";
    }
    {
        Reader r;
        r.Over(data, t);
        QELBHJCOEFBLOCK b;
        std::memset(&b, 0x55, sizeof(b));
        r.Decode2(b, 0);
        EXPECT_EQ(b.coef[1], 0);
        EXPECT_EQ(b.coef[8], 0);
        EXPECT_EQ(b.coef[9], 0);
        EXPECT_EQ(b.coef[2], 0x5555) << "Decode2 clears only 1, 8 and 9";
        EXPECT_EQ(b.coef[45], 0x5555) << "skipped, not stored";
    }
    // Four runs of sixteen carry the position past 63: an error while storing, the end of the
    // block while skipping.
    const std::vector<uint8_t> runs = Pack("0" "01" "01" "01" "01" "00");
    {
        Reader r;
        r.Over(runs, t);
        QELBHJCOEFBLOCK b{};
        try {
            r.Decode8(b, 0);
            ADD_FAILURE() << "no error";
        } catch (const QelBHError& e) {
            EXPECT_EQ(e.m_Kind, QelBHError::kProblem);
            EXPECT_EQ(e.m_Code, QelBHError::kBadHuffmanCode);
        }
    }
    {
        Reader r;
        r.Over(runs, t);
        QELBHJCOEFBLOCK b{};
        EXPECT_NO_THROW(r.Decode2(b, 0));
    }
}

TEST(YCbCr422Decoder, DirectReadingOfStuffedBytesAndMarkers) {
    // 0xFF 0x00 is the data byte 0xFF; 0xFF 0xD0 stops the fill with the bytes before it kept.
    const uint8_t bytes[] = {0x12, 0xFF, 0x00, 0x34, 0xFF, 0xD0, 0x99};
    Reader r;
    r.m_bFast = true;
    r.m_pFastPos = bytes;
    r.m_pFastEnd = bytes + sizeof(bytes);
    r.FillBuffer();
    EXPECT_EQ(r.m_Marker, 0xD0);
    EXPECT_EQ(r.m_BitCount, 24);
    EXPECT_EQ(uint32_t(r.m_BitBuffer >> 40), 0x12FF34u);
    EXPECT_EQ(r.m_pFastPos, bytes + 6);
    // A restart marker met while bits are needed is raised with its code.
    try {
        r.m_BitBuffer <<= 24;
        r.m_BitCount = 0;
        Tables t;
        r.m_pDCTable[0] = &t.dc;
        r.m_pACTable[0] = &t.ac;
        r.m_LastDC[0] = 0;
        QELBHJCOEFBLOCK b{};
        // Zero bits beyond the marker read as DC 0 and a run of ... until bits must be taken:
        // the AC code 00 ends the block, so force bits with the value-carrying code instead.
        r.m_BitBuffer = uint64_t(0x3) << 61;  // '0' DC, '11' run 0 size 1, then 1 bit needed
        r.m_BitCount = 3;
        r.Decode8(b, 0);
        ADD_FAILURE() << "no error";
    } catch (const QelBHError& e) {
        EXPECT_EQ(e.m_Kind, QelBHError::kMarker);
        EXPECT_EQ(e.m_Code, 0xD0);
    }
}

// The 4-bit flow graph written out in scalar 32-bit arithmetic (wrapping), form n: the vector
// transforms must give exactly its samples.
static void ReferencePass(int n, const uint32_t* x, uint32_t* o) {
    auto sh = [](uint32_t v) { return uint32_t(int32_t(v) >> 4); };
    const uint32_t tmp10 = x[0] + x[4], tmp11 = x[0] - x[4], tmp13 = x[2] + x[6];
    const uint32_t tmp12 = (n == 4 || n == 6) ? sh(x[2]) * 6u : sh(x[2] - x[6]) * 22u - tmp13;
    const uint32_t t0 = tmp10 + tmp13, t3 = tmp10 - tmp13, t1 = tmp11 + tmp12, t2 = tmp11 - tmp12;
    const uint32_t z13 = x[5] + x[3], z10 = x[5] - x[3], z11 = x[1] + x[7], z12 = x[1] - x[7];
    const uint32_t t7 = z11 + z13, o11 = sh(z11 - z13) * 22u, z5 = sh(z10 + z12) * 29u;
    const uint32_t o10 = sh(z12) * 17u - z5, o12 = z5 - sh(z10) * 41u;
    const uint32_t t6 = o12 - t7, t5 = o11 - t6, t4 = o10 + t5;
    const uint32_t r[8] = {t0 + t7, t1 + t6, t2 + t5, t3 - t4, t3 + t4, t2 - t5, t1 - t6, t0 - t7};
    for (int i = 0; i < 8; ++i) o[i] = r[i];
}

static void ReferenceIdct(int n, const int32_t* mult, const int16_t* coef, int16_t* samples) {
    uint32_t work[8][8] = {};
    for (int c = 0; c < n; ++c) {
        uint32_t x[8] = {}, o[8];
        for (int r = 0; r < n; ++r) x[r] = uint32_t(int32_t(coef[r * 8 + c])) * uint32_t(mult[r * 8 + c]);
        ReferencePass(n, x, o);
        for (int r = 0; r < 8; ++r) work[r][c] = o[r];
    }
    for (int r = 0; r < 8; ++r) {
        uint32_t x[8] = {}, o[8];
        for (int c = 0; c < n; ++c) x[c] = work[r][c];
        ReferencePass(n, x, o);
        for (int i = 0; i < 8; ++i) samples[r * 8 + i] = int16_t(int32_t(o[i]) >> 8);
    }
}

TEST(YCbCr422Decoder, VectorTransformsEqualTheScalarGraph) {
    uint32_t seed = 99;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    for (int trial = 0; trial < 20000; ++trial) {
        QELBHJQUANTIZETABLE q;
        // Ordinary tables, and tables whose multipliers pass 16 bits.
        const uint32_t top = trial % 3 == 0 ? 255u : trial % 3 == 1 ? 60u : 4000u;
        for (int i = 0; i < 64; ++i) q.value[i] = int16_t(1 + next() % top);
        QelBHJIDCT idct;
        idct.Init(q);
        QELBHJCOEFBLOCK b{};
        // Blocks of every density: DC alone, top rows only, narrow columns, full.
        const int shape = trial % 5;
        const int32_t range = trial % 4 == 0 ? 32767 : trial % 4 == 1 ? 1023 : 63;
        for (int i = 0; i < 64; ++i) {
            const int r = i / 8, c = i % 8;
            const bool in = shape == 0 ? i == 0 : shape == 1 ? r < 4 : shape == 2 ? c < 4 : shape == 3 ? (r < 4 && c < 4) : true;
            if (in && next() % 3 != 0) b.coef[i] = int16_t(int32_t(next() % uint32_t(2 * range + 1)) - range);
        }
        int16_t ours[64], ref[64];
        QelBHJYCbCr422Decoder::IDCT8(idct.m_Multiplier, b.coef, ours);
        ReferenceIdct(8, idct.m_Multiplier, b.coef, ref);
        ASSERT_EQ(0, std::memcmp(ours, ref, sizeof(ours))) << "IDCT8, trial " << trial;
        QelBHJYCbCr422Decoder::IDCT6(idct.m_Multiplier, b.coef, ours);
        ReferenceIdct(6, idct.m_Multiplier, b.coef, ref);
        ASSERT_EQ(0, std::memcmp(ours, ref, sizeof(ours))) << "IDCT6, trial " << trial;
    }
}

TEST(YCbCr422Decoder, ReducedTransforms) {
    int32_t mult[64];
    QELBHJQUANTIZETABLE q;
    for (int i = 0; i < 64; ++i) q.value[i] = int16_t(1 + (i * 7) % 23);
    QelBHJIDCT idct;
    idct.Init(q);
    std::memcpy(mult, idct.m_Multiplier, sizeof(mult));
    uint32_t seed = 7;
    auto next = [&](int range) {
        seed = seed * 1103515245u + 12345u;
        return int((seed >> 16) % uint32_t(2 * range + 1)) - range;
    };
    for (int trial = 0; trial < 200; ++trial) {
        // Coefficients in the top-left 2 x 2 only: IDCT2 equals IDCT8.
        QELBHJCOEFBLOCK b{};
        b.coef[0] = int16_t(next(200));
        b.coef[1] = int16_t(next(60));
        b.coef[8] = int16_t(next(60));
        b.coef[9] = int16_t(next(30));
        int16_t s2[64], s8[64];
        QelBHJYCbCr422Decoder::IDCT2(mult, b.coef, s2);
        QelBHJYCbCr422Decoder::IDCT8(mult, b.coef, s8);
        EXPECT_EQ(0, std::memcmp(s2, s8, sizeof(s2))) << trial;
        // IDCT8 against the exact transform: within the 4-bit multipliers' error.
        QELBHJCOEFBLOCK f{};
        for (int i = 0; i < 64; ++i) f.coef[i] = int16_t(i < 20 ? next(40 - i * 2) : 0);
        int16_t s[64];
        QelBHJYCbCr422Decoder::IDCT8(mult, f.coef, s);
        int32_t ref[64];
        idct.IDCT(f, ref, 8);
        // (The 4-bit constants are off by up to 3 %, which these strong blocks compound to
        // about 6 % of the block's largest sample.)
        int32_t peak = 0;
        for (int i = 0; i < 64; ++i) peak = std::max(peak, std::abs(ref[i]));
        for (int i = 0; i < 64; ++i) EXPECT_NEAR(s[i], ref[i], 8 + peak / 16) << trial << " " << i;
    }
    // A DC alone gives 64 equal samples (d m) >> 8.
    QELBHJCOEFBLOCK dc{};
    dc.coef[0] = -37;
    for (auto* f : {&QelBHJYCbCr422Decoder::IDCT2, &QelBHJYCbCr422Decoder::IDCT4, &QelBHJYCbCr422Decoder::IDCT6,
                    &QelBHJYCbCr422Decoder::IDCT8}) {
        int16_t s[64];
        f(mult, dc.coef, s);
        for (int i = 0; i < 64; ++i) EXPECT_EQ(s[i], int16_t((-37 * mult[0]) >> 8));
    }
}

// ---- converters ----

struct Conv : QelBHJYCbCr422Decoder {
    QelZDIB dib;
    QELBHJPEGINFO info{};
    explicit Conv(int w, int h) {
        QelBHJCompToRGB::CreateYCCtoRGBTable();
        EXPECT_TRUE(dib.Create(w, -h, 24));
        m_pDIB = &dib;
        m_LineStep = dib.GetLineBytes();
        m_OutWidth = w;
        m_OutHeight = h;
        info.mcuInfo.mcusPerRow = 1;
        info.mcuInfo.mcuRows = 1;
        m_pInfo = &info;
        m_DCQuant[0] = m_DCQuant[1] = m_DCQuant[2] = 1;
        for (int b = 0; b < 6; ++b) m_DCLine[b].New(1);
    }
    const uint8_t* Px(int x, int y) const { return dib.GetPixelPointer() + y * dib.GetLineBytes() + 3 * x; }
};

TEST(YCbCr422Decoder, ConverterArithmetic) {
    {
        // v = 0 in all three blocks of a 4:4:4 MCU gives mid grey.
        Conv c(8, 8);
        c.m_McuWidth = c.m_McuHeight = 8;
        std::memset(c.m_Sample, 0, sizeof(c.m_Sample));
        c.YCbCr2BGRDib444(0, 0);
        EXPECT_EQ(c.Px(3, 5)[0], 128);
        EXPECT_EQ(c.Px(3, 5)[1], 128);
        EXPECT_EQ(c.Px(3, 5)[2], 128);
        EXPECT_EQ(c.m_UpdateRect.right, 8);
        EXPECT_EQ(c.m_UpdateRect.bottom, 8);
    }
    {
        // Grey -3: 128 at full scale (toward zero), 127 at half scale (toward minus infinity).
        Conv full(8, 8), half(4, 4);
        full.m_McuWidth = full.m_McuHeight = 8;
        half.m_McuWidth = half.m_McuHeight = 4;
        for (int i = 0; i < 64; ++i) full.m_Sample[0][i] = half.m_Sample[0][i] = -3;
        full.YCbCr2BGRDibMono(0, 0);
        half.YCbCr2BGRDibMono_H(0, 0);
        EXPECT_EQ(full.Px(0, 0)[0], 128);
        EXPECT_EQ(half.Px(0, 0)[0], 127);
    }
    {
        // The lower two rows of each 4 x 4 cell do not count at quarter scale.
        Conv a(2, 2), b(2, 2);
        a.m_McuWidth = a.m_McuHeight = b.m_McuWidth = b.m_McuHeight = 2;
        for (int i = 0; i < 64; ++i) {
            a.m_Sample[0][i] = int16_t(i * 5 - 100);
            b.m_Sample[0][i] = ((i / 8) % 4) >= 2 ? int16_t(300) : a.m_Sample[0][i];
        }
        a.YCbCr2BGRDibMono_Q(0, 0);
        b.YCbCr2BGRDibMono_Q(0, 0);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x) EXPECT_EQ(a.Px(x, y)[0], b.Px(x, y)[0]);
    }
    {
        // DC values at the limits of the grey range at eighth scale.
        const struct {
            int d;
            int grey;
        } dcs[] = {{-512, 0}, {511, 255}, {-513, 0}, {512, 255}, {0, 128}};
        for (const auto& t : dcs) {
            Conv c(1, 1);
            c.m_McuWidth = c.m_McuHeight = 1;
            c.m_Coef[0].coef[0] = int16_t(2 * t.d);  // d = (coefficient x step) >> 1
            c.YCbCr2BGRDibMono_DC(0, 0);
            EXPECT_EQ(c.Px(0, 0)[0], t.grey) << t.d;
        }
    }
}

TEST(YCbCr422Decoder, ChannelLimits) {
    // A channel sum of 2^24 is 255, -1 is 0: through the table's luma for extreme samples.
    Conv c(8, 8);
    c.m_McuWidth = c.m_McuHeight = 8;
    std::memset(c.m_Sample, 0, sizeof(c.m_Sample));
    c.m_Sample[0][0] = 2047;   // far above white
    c.m_Sample[0][1] = -2048;  // far below black
    c.YCbCr2BGRDib444(0, 0);
    EXPECT_EQ(c.Px(0, 0)[0], 255);
    EXPECT_EQ(c.Px(1, 0)[0], 0);
}

// ---- whole streams ----

class FastPath : public tccbtest::StoreFixture {
protected:
    void SetUp() override {
        Start(256);
        if (!morvelin_jpeg_test::HaveTool("cjpeg")) {
            if (morvelin_test::UnderCI()) FAIL() << "cjpeg missing under CI";
            GTEST_SKIP() << "cjpeg not installed";
        }
    }
    static Picture Gradient(int w, int h) {
        Picture p;
        p.width = w;
        p.height = h;
        p.channels = 3;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                p.pixels.push_back(uint8_t((x * 7 + y) & 255));
                p.pixels.push_back(uint8_t((y * 5) & 255));
                p.pixels.push_back(uint8_t((x ^ y) & 255));
            }
        return p;
    }
    std::vector<uint8_t> Make(int w, int h, const std::string& options) {
        return decodertest::Cjpeg(Gradient(w, h), options, dir.file("g"));
    }
};

TEST_F(FastPath, OutputSizes) {
    const struct {
        int w, h;
        const char* options;
        int scale, ow, oh;
    } cases[] = {
        {1001, 601, "-sample 2x2", 2, 500, 300}, {1001, 601, "-sample 2x2", 8, 126, 76},
        {101, 61, "-sample 2x2", 2, 50, 30},     {101, 61, "-sample 2x2", 4, 25, 15},
        {101, 61, "-sample 2x2", 8, 14, 8},      {101, 61, "-sample 1x1", 8, 13, 8},
        {101, 61, "-sample 1x2", 8, 13, 8},      {101, 61, "-grayscale", 4, 25, 15},
    };
    for (const auto& c : cases) {
        const std::vector<uint8_t> jpeg = Make(c.w, c.h, c.options);
        Picture p;
        std::vector<uint8_t> rows;
        QELBHJIMAGEINFO info{};
        QelZRect update;
        ASSERT_TRUE(fastpathtest::DecodeDib(jpeg, c.scale, 6, &p, &rows, &info, &update)) << c.options;
        EXPECT_EQ(info.outputWidth, c.ow) << c.w << "x" << c.h << " " << c.options << " 1/" << c.scale;
        EXPECT_EQ(info.outputHeight, c.oh) << c.w << "x" << c.h << " " << c.options << " 1/" << c.scale;
        // The update rectangle covers the whole output, the last row at 1/8 included.
        EXPECT_EQ(update.left, 0);
        EXPECT_EQ(update.top, 0);
        EXPECT_EQ(update.right, c.ow);
        EXPECT_EQ(update.bottom, c.oh);
        // Line reading at the scale gives the same rows and one line per output row.
        std::vector<uint8_t> lines;
        int n = 0;
        EXPECT_TRUE(fastpathtest::DecodeLines(jpeg, c.scale, &lines, &n));
        EXPECT_EQ(n, c.oh);
        EXPECT_TRUE(lines == rows);
        // LRead(null) passes over a line: the lines after it are the same.
        QelZStorageMemory storage(const_cast<uint8_t*>(jpeg.data()), int32_t(jpeg.size()));
        QelBHJpegReadStorage reader;
        ASSERT_TRUE(reader.Open(&storage, c.scale));
        std::vector<uint8_t> line(size_t(c.ow) * 3);
        for (int y = 0; y < c.oh; ++y) {
            const bool skip = y % 3 == 1;
            ASSERT_TRUE(reader.LRead(skip ? nullptr : line.data())) << y;
            if (!skip) {
                EXPECT_EQ(0, std::memcmp(line.data(), rows.data() + size_t(y) * c.ow * 3, line.size())) << y;
            }
        }
        EXPECT_FALSE(reader.LRead(line.data()));
    }
}

TEST_F(FastPath, BitmapIsPaddedToWholeMcus) {
    // A 17-pixel 4:2:0 frame: the bitmap is 32 pixels wide, the update rectangle ends at 17,
    // and the padding counts tell the extra columns.
    const std::vector<uint8_t> jpeg = Make(17, 16, "-sample 2x2");
    QelZStorageMemory storage(const_cast<uint8_t*>(jpeg.data()), int32_t(jpeg.size()));
    QelBHJpegReadStorage reader;
    ASSERT_TRUE(reader.Open(&storage, 1));
    QelZDIB dib;
    ASSERT_TRUE(reader.Decompress2(8, &dib, nullptr, 1, false));
    EXPECT_EQ(dib.GetWidth(), 32);
    EXPECT_EQ(dib.GetHeight(), -16);
    EXPECT_EQ(dib.m_lMargin[2], 15);
    EXPECT_EQ(reader.GetUpdateRect().right, 17);
    EXPECT_EQ(reader.GetUpdateRect().bottom, 16);
}

TEST_F(FastPath, RefusedFramesLeaveTheStateOpen) {
    const struct {
        const char* options;
        bool any;
    } cases[] = {
        {"-progressive -sample 2x2", false},
        {"-rgb -sample 1x1", false},
        {"-sample 2x2 -scans @", false},
    };
    const std::string scans = dir.file("scans.txt");
    ASSERT_TRUE(morvelin_jpeg_test::WriteBytes(scans, std::vector<uint8_t>{'0', ';', '1', ';', '2', ';', '\n'}));
    for (const auto& c : cases) {
        std::string options = c.options;
        const size_t at = options.find('@');
        if (at != std::string::npos) options.replace(at, 1, dcttest::Quote(scans));
        const std::vector<uint8_t> jpeg = Make(40, 24, options);
        ASSERT_FALSE(jpeg.empty()) << options;
        QelZStorageMemory storage(const_cast<uint8_t*>(jpeg.data()), int32_t(jpeg.size()));
        QelBHJpegReadStorage reader;
        ASSERT_TRUE(reader.Open(&storage, 1));
        QelZDIB dib;
        EXPECT_FALSE(reader.Decompress2(8, &dib, nullptr, 1, c.any)) << options;
        EXPECT_EQ(reader.m_State, 1) << options;
        // Opening at a reduction fails for them too.
        QelZStorageMemory again(const_cast<uint8_t*>(jpeg.data()), int32_t(jpeg.size()));
        QelBHJpegReadStorage reduced;
        EXPECT_FALSE(reduced.Open(&again, 2)) << options;
    }
    // An RGB frame is decoded as YCbCr when any colour space is taken.
    const std::vector<uint8_t> rgb = Make(40, 24, "-rgb -sample 1x1");
    QelZStorageMemory storage(const_cast<uint8_t*>(rgb.data()), int32_t(rgb.size()));
    QelBHJpegReadStorage reader;
    ASSERT_TRUE(reader.Open(&storage, 1));
    QelZDIB dib;
    EXPECT_TRUE(reader.Decompress2(8, &dib, nullptr, 1, true));
}

// Offsets of the restart markers in a stream.
std::vector<size_t> Restarts(const std::vector<uint8_t>& b) {
    std::vector<size_t> at;
    for (size_t i = 0; i + 1 < b.size(); ++i)
        if (b[i] == 0xFF && b[i + 1] >= 0xD0 && b[i + 1] <= 0xD7) at.push_back(i);
    return at;
}

TEST_F(FastPath, RestartDamage) {
    // Restart every 4 MCUs of a 4:4:4 frame of 16 x 6 MCUs.
    const std::vector<uint8_t> clean = Make(128, 48, "-sample 1x1 -restart 4B");
    const std::vector<size_t> rst = Restarts(clean);
    ASSERT_GE(rst.size(), 20u);
    Picture ref;
    std::vector<uint8_t> refRows;
    ASSERT_TRUE(fastpathtest::DecodeDib(clean, 1, 8, &ref, &refRows));
    const int w = 128;
    auto sameRows = [&](const std::vector<uint8_t>& rows, int from, int to) {
        return std::equal(rows.begin() + size_t(from) * w * 3, rows.begin() + size_t(to) * w * 3,
                          refRows.begin() + size_t(from) * w * 3);
    };
    {
        // A wrong marker number is taken without resetting the predictors: no failure reported.
        std::vector<uint8_t> b = clean;
        b[rst[5] + 1] = uint8_t(0xD0 + ((b[rst[5] + 1] - 0xD0 + 3) & 7));
        Picture p;
        std::vector<uint8_t> rows;
        EXPECT_TRUE(fastpathtest::DecodeDib(b, 1, 8, &p, &rows));
        EXPECT_TRUE(sameRows(rows, 0, 8)) << "rows before the marker";
    }
    // Garbage over the first or the last quarter of an interval's data (and over a whole
    // interval): the MCU rows before and after the damaged interval decode as before.
    for (int where : {0, 1, 2}) {
        std::vector<uint8_t> b = clean;
        const size_t start = rst[9] + 2, end = rst[10];
        const size_t len = end - start;
        const size_t from = where == 0 ? start : where == 1 ? start + len * 3 / 4 : start;
        const size_t to = where == 2 ? end : where == 0 ? start + len / 4 + 1 : end;
        for (size_t i = from; i < to; ++i) b[i] = uint8_t(0x5A + i * 37);
        Picture p;
        std::vector<uint8_t> rows;
        QelZStorageMemory storage(b.data(), int32_t(b.size()));
        QelBHJpegReadStorage reader;
        ASSERT_TRUE(reader.Open(&storage, 1));
        QelZDIB dib;
        // (Garbage may decode as valid codes that end where the interval ends: the status is
        // then true; what matters is where the following MCUs land.)
        reader.Decompress2(8, &dib, nullptr, 1, false);
        // MCU 40 .. 43 are row 2 (MCUs 32 .. 47): rows 24 onwards are intact.
        ASSERT_TRUE(dib.GetPixelPointer());
        for (int y = 0; y < 16; ++y)
            EXPECT_EQ(0, std::memcmp(dib.GetPixelPointer() + y * dib.GetLineBytes(), refRows.data() + y * w * 3, w * 3))
                << where << " row " << y;
        for (int y = 24; y < 48; ++y)
            EXPECT_EQ(0, std::memcmp(dib.GetPixelPointer() + y * dib.GetLineBytes(), refRows.data() + y * w * 3, w * 3))
                << where << " row " << y;
    }
    {
        // Every interval filled with garbage, every scale: a status, never a crash.
        std::vector<uint8_t> b = clean;
        for (size_t k = 0; k + 1 < rst.size(); ++k)
            for (size_t i = rst[k] + 2; i < rst[k + 1]; ++i) b[i] = uint8_t(i * 151 + 3);
        for (int scale : {1, 2, 4, 8}) {
            Picture p;
            EXPECT_FALSE(fastpathtest::DecodeDib(b, scale, 8, &p)) << scale;
            std::vector<uint8_t> lines;
            int n = 0;
            if (scale > 1) fastpathtest::DecodeLines(b, scale, &lines, &n);
            if (scale > 1) fastpathtest::DecodeLines(b, scale, &lines, &n, nullptr, true);
            EXPECT_FALSE(fastpathtest::DecodeDib(b, scale, 8, &p, nullptr, nullptr, nullptr, true)) << scale;
        }
    }
}

TEST_F(FastPath, EveryTruncationGivesAStatus) {
    for (const char* options : {"-sample 2x2 -restart 1", "-sample 2x1", "-grayscale"}) {
        const std::vector<uint8_t> full = Make(40, 24, options);
        for (size_t n = 0; n < full.size(); ++n) {
            const std::vector<uint8_t> cut(full.begin(), full.begin() + n);
            for (int scale : {1, 2, 4, 8}) {
                Picture p;
                fastpathtest::DecodeDib(cut, scale, 8, &p);
                fastpathtest::DecodeDib(cut, scale, 8, &p, nullptr, nullptr, nullptr, true);
                fastpathtest::DecodeTccb(cut, scale, 8, section, &p);
                if (scale > 1) {
                    std::vector<uint8_t> lines;
                    int got = 0;
                    fastpathtest::DecodeLines(cut, scale, &lines, &got);
                }
            }
        }
    }
}

}  // namespace

// The reduced converters of the colour layouts against the table conversion of the reductions as
// written out here (2 x 2 means at 1/2, the top 4 x 2 of each cell at 1/4, the chroma rules of
// each layout), on blocks of arbitrary 16-bit samples.
TEST(YCbCr422Decoder, ReducedConvertersEqualTheTableConversion) {
    struct Case {
        int layout, scale;
        QelBHJYCbCr422Decoder::ConvertFunc f;
    };
    using D = QelBHJYCbCr422Decoder;
    const Case cases[] = {
        {0, 2, &D::YCbCr2BGRDib422H_H}, {1, 2, &D::YCbCr2BGRDib422V_H}, {2, 2, &D::YCbCr2BGRDib411_H},
        {3, 2, &D::YCbCr2BGRDib444_H},  {0, 4, &D::YCbCr2BGRDib422H_Q}, {1, 4, &D::YCbCr2BGRDib422V_Q},
        {2, 4, &D::YCbCr2BGRDib411_Q},  {3, 4, &D::YCbCr2BGRDib444_Q},
    };
    uint32_t seed = 5;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    const auto& T = QelBHJCompToRGB::m_yccrgbtable;
    auto channel = [](int32_t c) { return c < 0 ? 0 : c >= (1 << 24) ? 255 : c >> 16; };
    for (const Case& c : cases) {
        const int H = (c.layout == 0 || c.layout == 2) ? 2 : 1, V = (c.layout == 1 || c.layout == 2) ? 2 : 1;
        const int bw = 8 / c.scale, mw = bw * H, mh = bw * V;
        for (int round = 0; round < 20; ++round) {
            Conv conv(mw, mh);
            for (auto& block : conv.m_Sample)
                for (int16_t& v : block) v = int16_t(round % 2 ? int32_t(next()) : int32_t(next() % 2048) - 1024);
            (conv.*c.f)(0, 0);
            const int cbi = c.layout == 2 ? 4 : c.layout == 3 ? 1 : 2;
            for (int py = 0; py < mh; ++py)
                for (int px = 0; px < mw; ++px) {
                    const int16_t* ys = conv.m_Sample[(py / bw) * H + px / bw];
                    const int ox = px % bw, oy = py % bw;
                    int32_t y;
                    if (c.scale == 2) {
                        const int16_t* p = ys + 16 * oy + 2 * ox;
                        y = (p[0] + p[1] + p[8] + p[9]) >> 2;
                    } else {
                        const int16_t* p = ys + 32 * oy + 4 * ox;
                        y = (p[0] + p[1] + p[2] + p[3] + p[8] + p[9] + p[10] + p[11]) >> 3;
                    }
                    int32_t ch[2];
                    for (int k = 0; k < 2; ++k) {
                        const int16_t* s = conv.m_Sample[cbi + k];
                        if (c.layout == 3) {
                            const int16_t* p = s + (c.scale == 2 ? 16 * py + 2 * px : 32 * py + 4 * px);
                            ch[k] = c.scale == 2 ? (p[0] + p[1] + p[8] + p[9]) >> 2
                                                 : (p[0] + p[1] + p[2] + p[3] + p[8] + p[9] + p[10] + p[11]) >> 3;
                        } else if (c.layout == 0) {
                            ch[k] = c.scale == 2 ? (s[16 * py + px] + s[16 * py + 8 + px]) >> 1
                                                 : (s[32 * py + 2 * px] + s[32 * py + 2 * px + 1] +
                                                    s[32 * py + 8 + 2 * px] + s[32 * py + 9 + 2 * px]) >> 2;
                        } else if (c.layout == 1) {
                            ch[k] = c.scale == 2 ? (s[8 * py + 2 * px] + s[8 * py + 2 * px + 1]) >> 1
                                                 : (s[16 * py + 4 * px] + s[16 * py + 4 * px + 1] +
                                                    s[16 * py + 4 * px + 2] + s[16 * py + 4 * px + 3]) >> 2;
                        } else {
                            ch[k] = c.scale == 2 ? s[8 * py + px]
                                                 : (s[16 * py + 2 * px] + s[16 * py + 2 * px + 1] +
                                                    s[16 * py + 8 + 2 * px] + s[16 * py + 9 + 2 * px]) >> 2;
                        }
                    }
                    const int32_t l = T[0][y & 0xFFF], cb = ch[0] & 0xFFF, cr = ch[1] & 0xFFF;
                    const uint8_t* d = conv.Px(px, py);
                    ASSERT_EQ(d[0], channel(l + T[4][cb])) << c.layout << " 1/" << c.scale << " " << px << "," << py;
                    ASSERT_EQ(d[1], channel(l + T[1][cb] + T[2][cr])) << c.layout << " 1/" << c.scale;
                    ASSERT_EQ(d[2], channel(l + T[3][cr])) << c.layout << " 1/" << c.scale;
                }
        }
    }
}
