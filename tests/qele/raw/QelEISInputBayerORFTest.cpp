// The ORF input on synthetic files of every body layout (16-bit words, 12-bit pairs, ten samples
// to 16 bytes, interlaced fields, the Olympus compressed stream): exact samples over the whole
// image and partial rectangles, the camera-type crop table, the record's gain, presets, black
// levels and distortion curve, and the failures of odd, damaged and cut-short streams.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "qelbh/jpeg/QelBHJLossLessDecoder.h"
#include "qele/raw/OrfTestFile.h"
#include "qele/raw/QelEISInputBayerORF.h"
#include "qele/raw/RawInputTestSupport.h"
#include "qelz/runtime/QelZGlobalFlags.h"

using orftest::Body;
using orftest::OrfLayout;

namespace {

using OpenedOrf = rawtest::Opened<QelEISInputBayerORF>;

std::unique_ptr<OpenedOrf> OpenOrf(const OrfLayout& s, int32_t request = -2) {
    return rawtest::Open<QelEISInputBayerORF>(orftest::Build(s), request);
}

struct FlagGuard {
    bool old = QelZGlobalFlags::m_bORFWBCorrection;
    explicit FlagGuard(bool on) { QelZGlobalFlags::m_bORFWBCorrection = on; }
    ~FlagGuard() { QelZGlobalFlags::m_bORFWBCorrection = old; }
};

}  // namespace

TEST(QelEISInputBayerORF, EveryBodyReadsExactly) {
    struct Case {
        const char* name;
        Body body;
        bool big;
        uint16_t width, height;
        uint32_t rowsPerStrip;
        int32_t fields;
        const char* type;
    } cases[] = {
        {"16-bit II", Body::k16, false, 40, 12, 0, 0, "SX558"},
        {"16-bit MM, strips of 5", Body::k16, true, 40, 12, 5, 0, "SX558"},
        {"12-bit pairs", Body::k12, false, 40, 12, 0, 0, "SX558"},
        {"12-bit pairs, odd width, strips of 4", Body::k12, true, 37, 12, 4, 0, "SX558"},
        {"packed-10", Body::kPacked10, false, 40, 12, 0, 0, "D4041"},
        {"packed-10, width 23", Body::kPacked10, false, 23, 12, 0, 0, "S0003"},
        {"packed-10, width 3", Body::kPacked10, false, 3, 12, 0, 0, "S0004"},
        {"two fields, 12-bit", Body::k12, false, 40, 12, 3, 2, "SX558"},
        {"two fields, 16-bit, odd height", Body::k16, false, 40, 13, 0, 2, "SX558"},
        {"compressed", Body::kCompressed, false, 40, 12, 0, 0, "TYPE#1_E410"},
        {"compressed, odd width", Body::kCompressed, true, 33, 16, 0, 0, "TYPE#1_EP1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OrfLayout s;
        s.body = c.body;
        s.big = c.big;
        s.width = c.width;
        s.height = c.height;
        s.rowsPerStrip = c.rowsPerStrip;
        s.fields = c.fields;
        s.type = c.type;
        const std::vector<uint16_t> want = orftest::Samples(s);
        auto o = OpenOrf(s);
        ASSERT_EQ(o->status, 0);
        EXPECT_EQ(o->node->GetObjectType(), 2020);
        EXPECT_EQ(o->node->GetPixelFormat(), 17);
        EXPECT_EQ(o->node->IsPacked10(), c.body == Body::kPacked10);
        EXPECT_EQ(o->node->IsCompressed(), c.body == Body::kCompressed);
        EXPECT_EQ(o->node->IsOverheadPartialGet(), c.body == Body::kCompressed);
        int16_t st = -1;
        EXPECT_EQ(rawtest::ReadWords(*o->node, nullptr, &st), want);
        EXPECT_EQ(st, 0);
        // A rectangle from an odd column that starts below the top.
        const _QELZRECT r{1, 3, c.width - 1, c.height - 1};
        EXPECT_EQ(rawtest::ReadWords(*o->node, &r, &st), rawtest::Crop(want, c.width, r));
        EXPECT_EQ(st, 0);
        // And the top left sample alone.
        const _QELZRECT one{0, 0, 1, 1};
        EXPECT_EQ(rawtest::ReadWords(*o->node, &one, &st), rawtest::Crop(want, c.width, one));
    }
}

TEST(QelEISInputBayerORF, RequestsFormatsAndRecogniser) {
    OrfLayout s;
    for (int32_t request : {-2, 16, 17}) {
        auto o = OpenOrf(s, request);
        EXPECT_EQ(o->status, 0) << request;
        EXPECT_EQ(o->node->GetPixelFormat(), request == -2 ? 17 : request);
    }
    EXPECT_EQ(OpenOrf(s, 48)->status, -1);
    EXPECT_EQ(OpenOrf(s, 47)->status, -1);

    const morvelin_tiff::Bytes file = orftest::Build(s);
    QelEISInputBayerORF node;
    QelZFileFormatChecker& checker = node;
    EXPECT_EQ(std::string(static_cast<const char*>(checker.ZizuvoroGetFileExt())), "ORF");
    EXPECT_EQ(checker.ZizuvoroGetPreCheckBytes(), 512);
    std::vector<uint8_t> head(file.begin(), file.begin() + 512);
    EXPECT_TRUE(checker.ZizuvoroPreCheck(head.data()));
    head[2] = 'X';
    EXPECT_FALSE(checker.ZizuvoroPreCheck(head.data()));
    QelZStorageMemBrowse storage(file.data(), uint32_t(file.size()));
    EXPECT_TRUE(checker.ZizuvoroCheck(storage));
    EXPECT_EQ(checker.GetCheckedValue(), file.size());
    // Strips past the end of the file: the full check refuses.
    QelZStorageMemBrowse cut(file.data(), uint32_t(file.size() - 10));
    EXPECT_FALSE(checker.ZizuvoroCheck(cut));
}

TEST(QelEISInputBayerORF, CropTableAndClipping) {
    struct Case {
        const char* name;
        const char* type;
        uint16_t width, height;
        int32_t outWidth, outHeight;
        int32_t offX, offY;  // ImageProcessor output offsets, -2: none
        _QELZRECT want;
    } cases[] = {
        {"SX558 in any case", "sx558", 80, 60, 60, 40, -2, -2, {4, 10, 64, 50}},
        {"SX756", "SX756", 80, 60, 60, 40, -2, -2, {3, 9, 63, 49}},
        {"SX855 fixed", "SX855", 80, 60, 60, 40, -2, -2, {8, 2, 68, 42}},
        {"D4374 fixed", "D4374", 80, 60, 60, 40, -2, -2, {10, 2, 70, 42}},
        {"unknown type: centred", "XYZ", 80, 60, 60, 40, -2, -2, {10, 10, 70, 50}},
        {"default output size", "XYZ", 80, 60, -1, -1, -2, -2, {8, 8, 72, 52}},
        {"D4041 without offsets", "D4041", 120, 100, 60, 40, -2, -2, {37, 40, 97, 80}},
        {"D4041 with offsets", "D4041", 120, 100, 60, 40, 10, 20, {12, 22, 72, 62}},
        {"S0009 with offsets", "S0009", 120, 100, 60, 40, 10, 20, {14, 24, 74, 64}},
        {"clipped at the right", "D4040", 80, 60, 60, 40, -2, -2, {36, 18, 80, 58}},
        {"entirely outside", "SX855", 8, 4, 2, 2, 40, 40, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OrfLayout s;
        s.type = c.type;
        s.width = c.width;
        s.height = c.height;
        s.outWidth = c.outWidth;
        s.outHeight = c.outHeight;
        if (c.offX != -2)
            s.image = [&](const morvelin_tiff::TiffBytes& n) {
                return std::vector<morvelin_tiff::Entry>{n.Short(0x0612, {uint16_t(c.offX)}),
                                                         n.Short(0x0613, {uint16_t(c.offY)})};
            };
        auto o = OpenOrf(s);
        ASSERT_EQ(o->status, 0);
        const _QELZRECT v = o->node->GetImageValidRect();
        EXPECT_EQ(v.left, c.want.left);
        EXPECT_EQ(v.top, c.want.top);
        EXPECT_EQ(v.right, c.want.right);
        EXPECT_EQ(v.bottom, c.want.bottom);
    }
}

TEST(QelEISInputBayerORF, RecordGainPresetsBlackAndDistortion) {
    {
        FlagGuard on(true);
        OrfLayout s;
        s.noteExtra = [](const morvelin_tiff::TiffBytes& n) {
            // Ten valid bits: the blacks 64 become 256 on the 12-bit scale.
            return std::vector<morvelin_tiff::Entry>{n.Short(0x102C, {10})};
        };
        s.image = [](const morvelin_tiff::TiffBytes& n) {
            return std::vector<morvelin_tiff::Entry>{n.Short(0x0610, {512}), n.Short(0x010A, {400, 300}),
                                                     n.Short(0x010B, {500, 200}), n.Short(0x010D, {600, 150}),
                                                     n.Short(0x0102, {256, 640})};
        };
        auto o = OpenOrf(s);
        ASSERT_EQ(o->status, 0);
        const QelERawInfo* raw = o->Raw();
        ASSERT_TRUE(raw);
        EXPECT_TRUE(raw->m_bValidVirticalTMC);
        EXPECT_TRUE(raw->m_bValidBrightnessGain);
        // The digital gain 2, lowered by the base's range adjustment (factor 0.85).
        EXPECT_DOUBLE_EQ(raw->m_dBrightnessGain, 2.0 * 0.85);
        EXPECT_EQ(o->node->GetPixelMaxValue().g, 3481);
        EXPECT_TRUE(raw->m_WBCamera.m_bValid);
        EXPECT_DOUBLE_EQ(raw->m_WBCamera.m_dGainR, 2.0);
        EXPECT_DOUBLE_EQ(raw->m_WBCamera.m_dGainB, 1.5);
        EXPECT_TRUE(raw->m_bValidOBLevel);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(raw->m_nOBLevel[i], 256);
        EXPECT_TRUE(raw->m_CM[0].m_bValid);
        EXPECT_TRUE(raw->m_CM[7].m_bValid);
        struct Want {
            int slot;
            double r, b, kelvin, delta;
        } const wants[] = {{0, 400 / 256.0, 300 / 256.0, 5300, 0.003}, {1, 500 / 256.0, 200 / 256.0, 6000, 0.003},
                           {2, 600 / 256.0, 150 / 256.0, 7300, 0}, {6, 1.0, 2.5, 3000, 0}};
        for (const Want& w : wants) {
            const QelERawInfoWB& wb = raw->m_WBPreset[w.slot].m_WB;
            EXPECT_TRUE(wb.m_bValid) << w.slot;
            EXPECT_DOUBLE_EQ(wb.m_dGainR, w.r) << w.slot;
            EXPECT_DOUBLE_EQ(wb.m_dGainB, w.b) << w.slot;
            EXPECT_DOUBLE_EQ(wb.m_dKelvin, w.kelvin) << w.slot;
            EXPECT_DOUBLE_EQ(wb.m_dDeltaUV, w.delta) << w.slot;
        }
    }
    {
        FlagGuard off(false);
        OrfLayout s;
        auto o = OpenOrf(s);
        ASSERT_EQ(o->status, 0);
        for (int slot = 0; slot < QelERawInfo::kWBPresetSlots; ++slot) EXPECT_FALSE(o->Raw()->m_WBPreset[slot].m_WB.m_bValid);
    }
}

TEST(QelEISInputBayerORF, ScaledMaximumAndGuardedGain) {
    OrfLayout s;
    s.body = Body::kCompressed;
    s.type = "TYPE#1_E510";
    auto o = OpenOrf(s);
    ASSERT_EQ(o->status, 0);
    const _QELZPIXEL64 max = o->node->GetPixelMaxValue();
    EXPECT_EQ(max.b, 3276);
    EXPECT_EQ(max.g, 3276);
    EXPECT_EQ(max.r, 3276);
    EXPECT_EQ(max.a, 4095);
    EXPECT_DOUBLE_EQ(o->Raw()->m_dBrightnessGain, 0.8);
    double factor = 0;
    EXPECT_EQ(o->node->GetPixelMaxValueStatus(&factor), 1);
    EXPECT_DOUBLE_EQ(factor, 0.95);
    EXPECT_TRUE(o->node->IsNeedScanMax(&factor));

    // EP1: the gain from the camera's characteristics; a zero divisor keeps the digital gain.
    for (int16_t c1 : {int16_t(1000), int16_t(0)}) {
        OrfLayout e;
        e.body = Body::kCompressed;
        e.type = "TYPE#1_EP1";
        e.image = [c1](const morvelin_tiff::TiffBytes& n) {
            return std::vector<morvelin_tiff::Entry>{
                n.Short(0x0610, {384}), n.Short(0x0600, {100, 100, 100, 100}),
                morvelin_tiff::Entry{0x0805, 8, 2, [&] {
                    morvelin_tiff::Bytes b = n.U16(3600);
                    morvelin_tiff::TiffBytes::Append(b, n.U16(uint16_t(c1)));
                    return b;
                }()}};
        };
        auto p = OpenOrf(e);
        ASSERT_EQ(p->status, 0);
        // The base lowers the white and the gain of a gain above 1 (here 1.5 by 8/9).
        // The black is the note's (64 in every channel), ahead of the ImageProcessor's.
        const double want = c1 ? (3600 - 64) * 0.18 * 0.8 / 1000 : 1.5 * 8 / 9;
        EXPECT_NEAR(p->Raw()->m_dBrightnessGain, want, 1e-12) << c1;
        EXPECT_EQ(p->node->GetPixelMaxValue().g, c1 ? 3600 : 3200);
    }
}

TEST(QelEISInputBayerORF, DistortionCurveEndsWhereRadiusStopsGrowing) {
    // r(t) = t + a0 t^3 with a strongly negative a0 stops growing early.
    auto curveOf = [](float a0, float a3) {
        OrfLayout s;
        s.outWidth = 24;
        s.outHeight = 8;
        s.image = [=](const morvelin_tiff::TiffBytes& n) {
            morvelin_tiff::Bytes f;
            for (float v : {a0, 0.0f, 0.0f, a3}) {
                uint32_t u;
                std::memcpy(&u, &v, 4);
                morvelin_tiff::TiffBytes::Append(f, n.U32(u));
            }
            return std::vector<morvelin_tiff::Entry>{n.Short(0x1502, {3}), morvelin_tiff::Entry{0x150A, 11, 4, f}};
        };
        auto o = OpenOrf(s);
        EXPECT_EQ(o->status, 0);
        return std::make_pair(o->Raw()->m_LensDistortionCurve.GetPointNum(), o->Raw()->m_dLensDistortionLength);
    };
    const auto full = curveOf(0.0f, 1.5f);
    EXPECT_EQ(full.first, 101);
    EXPECT_NEAR(full.second, std::sqrt(24.0 * 24 + 8.0 * 8), 1e-9);
    // r = t - 200 t^3 at t = 0.02, 0.04, 0.06: 0.0184, 0.0272, 0.0168: the third point is dropped.
    EXPECT_EQ(curveOf(-200.0f, 1.0f).first, 3);
    EXPECT_EQ(curveOf(-100.0f, 1.0f).first, 4);
}

TEST(QelEISInputBayerORF, CompressedStreamFailuresAreStatuses) {
    OrfLayout s;
    s.body = Body::kCompressed;
    s.type = "TYPE#1_E420";
    s.height = 13;  // odd: the stream codes lines in pairs
    auto o = OpenOrf(s);
    ASSERT_EQ(o->status, 0);
    EXPECT_EQ(o->node->OpenSequentialRead(nullptr, nullptr), -1);
    // The failure is latched for this open: no second attempt on the file.
    EXPECT_EQ(o->node->OpenSequentialRead(nullptr, nullptr), -4);
    // A new open tries again.
    EXPECT_EQ(o->node->Close(), 0);
    o->storage->SetMarker(0, QelZStorage::FROM_BEGIN);
    EXPECT_EQ(o->node->Open(o->storage.get(), -2), 0);
    EXPECT_EQ(o->node->OpenSequentialRead(nullptr, nullptr), -1);

    // A stream cut short: the lines before the cut decode, then a line fails with a status.
    OrfLayout c;
    c.body = Body::kCompressed;
    c.type = "TYPE#1_E420";
    c.tail = 0;
    c.height = 16;
    morvelin_tiff::Bytes file = orftest::Build(c);
    const std::vector<uint16_t> want = orftest::Samples(c);
    auto t = rawtest::Open<QelEISInputBayerORF>(file, -2, file.size() - 60);
    ASSERT_EQ(t->status, 0);
    ASSERT_EQ(t->node->OpenSequentialRead(nullptr, nullptr), 0);
    std::vector<uint16_t> line(c.width);
    int16_t st = 0;
    int32_t y = 0;
    for (; y < c.height && (st = t->node->GetLine(line.data())) == 0; ++y)
        EXPECT_EQ(0, std::memcmp(line.data(), want.data() + size_t(y) * c.width, size_t(c.width) * 2));
    EXPECT_LT(y, c.height);
    EXPECT_EQ(st, -2);
    t->node->CloseSequentialRead();

    // Damaged data: a first sample of 4 x 1024 + 3, outside 12 bits, fails the line.
    orftest::BitWriter bits;
    bits.Put(3, 3);      // sign 0, low part 3
    bits.Put(0, 12);     // escape
    bits.Put(128, 12);   // high part 64
    bits.Put(0, 4);      // plain bits
    morvelin_tiff::Bytes bad = bits.Finish();
    bad.insert(bad.end(), 64, 0);
    QelZStorageMemBrowse storage(bad.data(), uint32_t(bad.size()));
    QelBHJLossLessDecoder d;
    ASSERT_TRUE(d.Open4Olympus(&storage, QelZSize(4, 2)));
    std::vector<uint16_t> row(4);
    EXPECT_FALSE(d.ReadLine(row.data(), 0, 4));
    EXPECT_FALSE(d.ReadLine(row.data(), 0, 4));  // the failure stays
}

TEST(QelEISInputBayerORF, DecoderOlympusFormDirectly) {
    const uint32_t w = 30, h = 10;
    const std::vector<uint16_t> v = orftest::Pattern(w, h, 7);
    morvelin_tiff::Bytes stream = orftest::EncodeOlympus(v, w, h);
    stream.insert(stream.end(), 8, 0);
    QelZStorageMemBrowse s(stream.data(), uint32_t(stream.size()));
    QelBHJLossLessDecoder d;
    EXPECT_FALSE(d.Open4Olympus(&s, QelZSize(int32_t(w), int32_t(h - 1))));  // odd height
    EXPECT_FALSE(d.Open4Olympus(&s, QelZSize(0, int32_t(h))));
    ASSERT_TRUE(d.Open4Olympus(&s, QelZSize(int32_t(w), int32_t(h))));
    EXPECT_FALSE(d.Open4Olympus(&s, QelZSize(int32_t(w), int32_t(h))));  // already open
    int32_t gw = 0, gh = 0;
    d.GetImageSize(&gw, &gh);
    EXPECT_EQ(gw, int32_t(w));
    EXPECT_EQ(gh, int32_t(h));
    std::vector<uint16_t> line(w);
    EXPECT_TRUE(d.ReadLine(nullptr, 0, -1));  // line 0 skipped
    for (uint32_t y = 1; y < h; ++y) {
        ASSERT_TRUE(d.ReadLine(line.data(), 3, int32_t(w) - 5));
        EXPECT_EQ(0, std::memcmp(line.data(), v.data() + size_t(y) * w + 3, size_t(w - 5) * 2));
    }
    EXPECT_FALSE(d.ReadLine(line.data(), 0, int32_t(w)));  // past the end
    EXPECT_TRUE(d.Close());
    // An empty stream cannot be opened.
    QelZStorageMemBrowse empty(stream.data(), 0);
    EXPECT_FALSE(d.Open4Olympus(&empty, QelZSize(int32_t(w), int32_t(h))));
}

TEST(QelEISInputBayerORF, SyntheticFilesReadLikeLibRaw) {
    MORVELIN_REQUIRE_TOOL("unprocessed_raw");
    struct Case {
        const char* name;
        Body body;
        bool big;
    } cases[] = {
        // (LibRaw reads synthetic uncompressed bodies of these models with other loaders.)
        {"compressed II", Body::kCompressed, false},
        {"compressed MM", Body::kCompressed, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OrfLayout s;
        s.body = c.body;
        s.big = c.big;
        s.width = 96;
        s.height = 64;
        s.type = c.body == Body::kCompressed ? "TYPE#1_E410" : "SX558";
        const morvelin_tiff::Bytes file = orftest::Build(s);
        int32_t w = 0, h = 0;
        std::vector<uint16_t> peer;
        std::string log;
        ASSERT_TRUE(rawtest::UnprocessedRaw(file, "synthetic.orf", &w, &h, &peer, &log)) << log;
        ASSERT_EQ(w, s.width);
        ASSERT_EQ(h, s.height);
        auto o = rawtest::Open<QelEISInputBayerORF>(file);
        ASSERT_EQ(o->status, 0);
        int16_t st = -1;
        const std::vector<uint16_t> got = rawtest::ReadWords(*o->node, nullptr, &st);
        ASSERT_EQ(st, 0);
        int32_t bad = 0;
        for (size_t i = 0; i < got.size(); ++i)
            if (got[i] != peer[i] && bad++ < 3) ADD_FAILURE() << "sample " << i << ": " << got[i] << " != " << peer[i];
        EXPECT_EQ(bad, 0);
    }
}
