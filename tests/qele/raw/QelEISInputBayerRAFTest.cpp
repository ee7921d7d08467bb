// The RAF input on synthetic files of every family: exact rows in each storage form (plain
// 16-bit in both byte orders, a bzip2 plane, 12-bit pairs in both orders with and without the
// group reversal, two planes with their blacks subtracted), the table of layout kind, colour-
// filter layout, aspect and maximum status, the rectangles, levels, white balance and presets,
// dynamic range and dual-pixel fields of the record, and the failures of planes that do not fit.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "qele/raw/QelEISInputBayerRAF.h"
#include "qele/raw/RafTestFile.h"
#include "qele/raw/RawInputTestSupport.h"
#include "qelz/runtime/QelZGlobalFlags.h"

using raftest::RafLayout;
using raftest::Storage;

namespace {

using OpenedRaf = rawtest::Opened<QelEISInputBayerRAF>;

std::unique_ptr<OpenedRaf> OpenRaf(const RafLayout& s, int32_t request = -2) {
    return rawtest::Open<QelEISInputBayerRAF>(raftest::Build(s), request);
}

struct FlagGuard {
    bool old = QelZGlobalFlags::m_bRAFWBCorrection;
    explicit FlagGuard(bool on) { QelZGlobalFlags::m_bRAFWBCorrection = on; }
    ~FlagGuard() { QelZGlobalFlags::m_bRAFWBCorrection = old; }
};

RafLayout Family(const std::string& which) {
    RafLayout s;
    if (which == "383500") {
        s.code = "FF383501";
        s.name = "FinePix S5Pro  ";
        s.big = true;
    } else if (which == "392000") {
        s.code = "FF392001";
    } else if (which == "bzip2") {
        s.code = "FF392201";
        s.layoutBytes = {0, 1, 2, 1};
        s.storage = Storage::kBz2;
        s.width = 64;
        s.height = 32;
    } else if (which == "535901") {
        s.code = "FF535901";
        s.name = "FinePix HS10 HS11";
        s.storage = Storage::kPairs;
        s.layoutBytes = {0, 0, 0, 0};
    } else if (which == "000200") {
        s.code = "FF000201";
        s.name = "FinePix X100";
        s.storage = Storage::kPairs;
        s.littlePairs = true;
        s.reverseGroups = true;
        s.layoutBytes = {0, 0, 0, 0};
        s.width = 27;  // an odd width: a cut-short pair and a row not a multiple of 4 bytes
    } else if (which == "000306") {
        s.code = "FF000306";
        s.name = "FinePix HS20EXR";
        s.storage = Storage::kPairs;
        s.littlePairs = true;
        s.reverseGroups = true;
        s.layoutBytes = {0, 0, 0, 0};
        s.second = true;
        s.black = {2000, 2000, 2000, 2000};
        s.secondBlack = {1500, 1500, 1500, 1500};
    } else if (which == "000305") {
        s = Family("000306");
        s.code = "FF000305";
    } else if (which == "000101") {
        s.code = "FF000101";
        s.name = "FinePix F550EXR";
        s.storage = Storage::kPairs;
        s.littlePairs = true;
        s.layoutBytes = {0, 0, 0, 0};
    }
    return s;
}

}  // namespace

TEST(QelEISInputBayerRAF, EveryFamilyReadsExactly) {
    struct Case {
        const char* family;
        int32_t kind, cfa, aspect, maxStatus, format;
        bool rotated;
        uint16_t white;
    } cases[] = {
        {"383500", 0, 3, 10, 2, 17, true, 3723},  {"392000", 1, 5, 10, 2, 17, false, 15553},
        {"bzip2", 0, 3, 10, 2, 17, false, 15553}, {"535901", 2, 1, 0, 2, 17, false, 4095},
        {"000200", 2, 1, 0, 2, 17, false, 4095},  {"000306", 3, 1, 0, 2, 47, false, 4095},
        {"000305", 4, 1, 0, 2, 47, false, 4095},  {"000101", 2, 1, 0, 2, 17, false, 4095},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.family);
        const RafLayout s = Family(c.family);
        auto o = OpenRaf(s);
        ASSERT_EQ(o->status, 0);
        QelEISInputBayerRAF& node = *o->node;
        EXPECT_EQ(node.GetObjectType(), 2070);
        EXPECT_EQ(node.GetLayoutKind(), c.kind);
        EXPECT_EQ(node.GetCFALayout(), c.cfa);
        EXPECT_EQ(node.GetAspectType(), c.aspect);
        EXPECT_EQ(node.GetPixelMaxValueStatus(nullptr), c.maxStatus);
        EXPECT_EQ(node.GetPixelFormat(), c.format);
        EXPECT_EQ(node.IsRotated(), c.rotated);
        if (c.rotated) {
            EXPECT_EQ(int(node.GetImageInfoPtr()->GetOrientation()), 6);
            EXPECT_EQ(int(node.GetImageInfoPtr()->GetRawOrientation()), 6);
        } else {
            EXPECT_NE(int(node.GetImageInfoPtr()->GetOrientation()), 6);
        }
        // Packed families are marked -1; the two-plane families keep the header's type.
        EXPECT_EQ(node.GetCompressType(), s.storage == Storage::kBz2 ? 1 : c.kind == 2 && c.format == 17 &&
                                                                                  s.code.substr(2, 4) != "0001"
                                                                              ? -1
                                                                              : 0);
        if (c.maxStatus == 2 && !(o->Raw()->m_dBrightnessGain > 1.001)) {
            EXPECT_EQ(node.GetPixelMaxValue().g, c.white);
        }
        const std::vector<uint16_t> main = raftest::MainPlane(s);
        int16_t st = -1;
        const std::vector<uint16_t> got = rawtest::ReadWords(node, nullptr, &st);
        ASSERT_EQ(st, 0);
        if (c.format == 17) {
            EXPECT_EQ(got, main);
            const _QELZRECT r{3, 1, s.width - 2, s.height};
            EXPECT_EQ(rawtest::ReadWords(node, &r, &st), rawtest::Crop(main, s.width, r));
            EXPECT_EQ(st, 0);
        } else {
            const std::vector<uint16_t> second = raftest::SecondPlane(s);
            ASSERT_EQ(got.size(), main.size() * 3);
            int32_t clamped = 0;
            for (size_t i = 0; i < main.size(); ++i) {
                const int32_t a = std::max(0, int32_t(main[i]) - 2000), b = std::max(0, int32_t(second[i]) - 1500);
                clamped += a == 0;
                ASSERT_EQ(got[3 * i], a) << i;
                ASSERT_EQ(got[3 * i + 1], b) << i;
                ASSERT_EQ(got[3 * i + 2], 0) << i;  // the third sample is left as it was
            }
            EXPECT_GT(clamped, 0);
            EXPECT_EQ(node.GetMainBlack(), 2000);
            EXPECT_EQ(node.GetSecondBlack(), 1500);
            // Format 17 of a two-plane code: only the one-plane codes read that way.
            auto p = OpenRaf(s, 17);
            ASSERT_EQ(p->status, 0);
            rawtest::ReadWords(*p->node, nullptr, &st);
            EXPECT_EQ(st, -1);
        }
    }
}

TEST(QelEISInputBayerRAF, FormatsAndRefusals) {
    RafLayout plain = Family("392000");
    EXPECT_EQ(OpenRaf(plain, 48)->status, -1);
    EXPECT_EQ(OpenRaf(plain, 47)->status, -1);
    EXPECT_EQ(OpenRaf(plain, 16)->node->GetPixelFormat(), 16);
    // A plain family with a second plane opens as 47 when asked for its natural format.
    plain.second = true;
    auto o = OpenRaf(plain);
    ASSERT_EQ(o->status, 0);
    EXPECT_EQ(o->node->GetPixelFormat(), 47);
    int16_t st = -1;
    const std::vector<uint16_t> got = rawtest::ReadWords(*o->node, nullptr, &st);
    ASSERT_EQ(st, 0);
    const std::vector<uint16_t> a = raftest::MainPlane(plain), b = raftest::SecondPlane(plain);
    for (size_t i = 0; i < a.size(); ++i) {
        ASSERT_EQ(got[3 * i], a[i]);
        ASSERT_EQ(got[3 * i + 1], b[i]);
    }
    // No layout kind: a family without a rule whose layout bytes match neither pattern.
    RafLayout odd = Family("392000");
    odd.layoutBytes = {1, 2, 3, 4};
    EXPECT_EQ(OpenRaf(odd)->status, -1);
    // Family 0x535900 with another code opens but reads no row.
    RafLayout hs = Family("535901");
    hs.code = "FF535902";
    auto h = OpenRaf(hs);
    ASSERT_EQ(h->status, 0);
    rawtest::ReadWords(*h->node, nullptr, &st);
    EXPECT_EQ(st, -1);
    // A node that is not open answers the 45-degree defaults.
    QelEISInputBayerRAF fresh;
    EXPECT_EQ(fresh.GetCFALayout(), 5);
    EXPECT_EQ(fresh.GetAspectType(), 10);
    EXPECT_EQ(fresh.GetLayoutKind(), -1);
}

TEST(QelEISInputBayerRAF, RectanglesLevelsAndWhiteBalance) {
    FlagGuard on(true);
    {
        RafLayout s = Family("392000");
        s.width = 100;
        s.height = 20;
        auto o = OpenRaf(s);
        ASSERT_EQ(o->status, 0);
        const _QELZRECT v = o->node->GetImageValidRect();
        EXPECT_EQ(v.left, 4);
        EXPECT_EQ(v.top, 3);
        EXPECT_EQ(v.right, 20);
        EXPECT_EQ(v.bottom, 9);
        const _QELZRECT a = o->node->GetImageActiveRect();
        EXPECT_EQ(a.left, 36);
        EXPECT_EQ(a.top, 4);
        EXPECT_EQ(a.right, 64);
        EXPECT_EQ(a.bottom, 16);
        const QelERawInfo* raw = o->Raw();
        EXPECT_TRUE(raw->m_WBCamera.m_bValid);
        EXPECT_DOUBLE_EQ(raw->m_WBCamera.m_dGainR, 630.0 / 300);
        EXPECT_DOUBLE_EQ(raw->m_WBCamera.m_dGainB, 465.0 / 310);
        struct Want {
            int slot;
            double r, b, kelvin, delta;
        } const wants[] = {{8, 2.0, 1.5, 0, -10.0},
                           {0, 1.9, 1.4, 5000, 0.003},
                           {1, 1.8, 1.6, 6000, -10.0},  // the cloudy levels in the cloudy slot
                           {6, 1.3, 2.4, 3200, 0.0}};
        for (const Want& w : wants) {
            const QelERawInfoWB& wb = raw->m_WBPreset[w.slot].m_WB;
            EXPECT_TRUE(wb.m_bValid) << w.slot;
            EXPECT_DOUBLE_EQ(wb.m_dGainR, w.r) << w.slot;
            EXPECT_DOUBLE_EQ(wb.m_dGainB, w.b) << w.slot;
            EXPECT_DOUBLE_EQ(wb.m_dKelvin, w.kelvin) << w.slot;
            EXPECT_DOUBLE_EQ(wb.m_dDeltaUV, w.delta) << w.slot;
        }
        EXPECT_FALSE(raw->m_WBPreset[2].m_WB.m_bValid);
        EXPECT_TRUE(raw->m_bValidOBLevel);
        EXPECT_EQ(raw->m_nOBLevel[0], 0);
    }
    {
        FlagGuard off(false);
        auto o = OpenRaf(Family("392000"));
        ASSERT_EQ(o->status, 0);
        EXPECT_TRUE(o->Raw()->m_WBCamera.m_bValid);
        for (int slot : {8, 0, 1, 2, 6}) EXPECT_FALSE(o->Raw()->m_WBPreset[slot].m_WB.m_bValid) << slot;
    }
    {
        // Family 0x383500: the left edge 2 cropTop - 3 below 0 is clipped.
        RafLayout s = Family("383500");
        s.width = 100;
        s.height = 80;
        s.cropTop = 1;
        s.cropLeft = 20;
        s.cropHeight = 30;
        s.cropWidth = 40;
        auto o = OpenRaf(s);
        ASSERT_EQ(o->status, 0);
        const _QELZRECT v = o->node->GetImageValidRect();
        EXPECT_EQ(v.left, 0);
        EXPECT_EQ(v.top, 16);
        EXPECT_EQ(v.right, 59);
        EXPECT_EQ(v.bottom, 36);
        const _QELZRECT a = o->node->GetImageActiveRect();
        EXPECT_EQ(a.left, 36);
        EXPECT_EQ(a.top, 28);
        EXPECT_EQ(a.right, 66);
        EXPECT_EQ(a.bottom, 55);
        const QelERawInfo* raw = o->Raw();
        EXPECT_DOUBLE_EQ(raw->m_WBCamera.m_dGainR, 0.91 * 630 / 300);
        EXPECT_DOUBLE_EQ(raw->m_WBCamera.m_dGainB, 0.92 * 465 / 310);
        EXPECT_EQ(raw->m_nOBLevel[3], 127);
        EXPECT_EQ(o->node->GetPixelMaxValue().r, 3723);
    }
}

TEST(QelEISInputBayerRAF, DynamicRangeSecondPlaneAndDualPixel) {
    {
        // Wide 230 % on a one-plane S5Pro file: factor 2.3, gain 4 (then lowered by the base).
        RafLayout s = Family("383500");
        s.dynamicRange = {0x0200};
        auto o = OpenRaf(s);
        ASSERT_EQ(o->status, 0);
        EXPECT_TRUE(o->Raw()->m_bValidDRangeFactor);
        EXPECT_DOUBLE_EQ(o->Raw()->m_dDRangeFactor, 2.3);
        EXPECT_DOUBLE_EQ(o->Raw()->m_dBrightnessGain, 4.0 * 0.85);
        EXPECT_EQ(o->node->GetPixelMaxValue().g, 3165);  // 3723 x 0.85, rounded up
        // With a second plane the gain stays 1, and the second plane's gains fill slot 11.
        s.second = true;
        auto p = OpenRaf(s);
        ASSERT_EQ(p->status, 0);
        EXPECT_DOUBLE_EQ(p->Raw()->m_dBrightnessGain, 1.0);
        const QelERawInfoWB& wb = p->Raw()->m_WBPreset[11].m_WB;
        EXPECT_TRUE(wb.m_bValid);
        EXPECT_DOUBLE_EQ(wb.m_dGainR, (500.0 / 300) / (570.0 / 300));
        EXPECT_DOUBLE_EQ(wb.m_dGainB, (400.0 / 300) / (420.0 / 300));
    }
    {
        // One-plane dual-pixel code with exposure gain 1: maximum status 1, white 3200.
        RafLayout s = Family("000101");
        s.extraRecords = {{0x9650, mnote_test::BE16s({0, 1})}};
        auto o = OpenRaf(s);
        ASSERT_EQ(o->status, 0);
        EXPECT_EQ(o->node->GetPixelMaxValueStatus(nullptr), 1);
        EXPECT_EQ(o->node->GetPixelMaxValue().g, 3200);
        EXPECT_TRUE(o->Raw()->m_bDualPixelSensor);
        EXPECT_DOUBLE_EQ(o->Raw()->m_dBrightnessGain, 3200.0 / 4095);
        const _QELZRECT v = o->node->GetImageValidRect();
        EXPECT_EQ(v.top, 3);  // cropTop + 1
    }
    {
        RafLayout s = Family("000306");
        auto o = OpenRaf(s);
        ASSERT_EQ(o->status, 0);
        EXPECT_TRUE(o->Raw()->m_bDualPixelSensor);
        EXPECT_DOUBLE_EQ(o->Raw()->m_dDualPixelScale, 0.70915);
        EXPECT_TRUE(o->Raw()->m_WBPreset[11].m_bValidBrightnessGain);
        EXPECT_FALSE(o->Raw()->m_bValidOBLevel);
    }
}

TEST(QelEISInputBayerRAF, Bz2PlaneMustFitExactly) {
    const RafLayout s = Family("bzip2");
    auto o = OpenRaf(s);
    ASSERT_EQ(o->status, 0);
    int16_t st = -1;
    EXPECT_EQ(rawtest::ReadWords(*o->node, nullptr, &st), raftest::MainPlane(s));
    EXPECT_EQ(st, 0);
    // Read again from the top (the plane is kept), then closed and opened again.
    const _QELZRECT r{1, 4, 7, 6};
    EXPECT_EQ(rawtest::ReadWords(*o->node, &r, &st), rawtest::Crop(raftest::MainPlane(s), s.width, r));
    EXPECT_EQ(o->node->Close(), 0);
    o->storage->SetMarker(0, QelZStorage::FROM_BEGIN);
    ASSERT_EQ(o->node->Open(o->storage.get(), -2), 0);
    EXPECT_EQ(rawtest::ReadWords(*o->node, &r, &st), rawtest::Crop(raftest::MainPlane(s), s.width, r));

    struct Case {
        const char* name;
        uint16_t width, height;
    } cases[] = {
        {"one row more than the stream holds", s.width, uint16_t(s.height + 1)},
        {"a plane beyond 2 GiB", 60000, 60000},
        {"a plane far beyond what its bytes can code", 4000, 4000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RafLayout claim = s;
        claim.extraRecords = {{0x0100, mnote_test::BE16s({c.height, c.width})}};
        auto p = OpenRaf(claim);
        ASSERT_EQ(p->status, 0);
        EXPECT_EQ(p->node->GetCompressType(), 1);
        const _QELZRECT row{0, 0, c.width, 1};
        const std::vector<uint16_t> got = rawtest::ReadWords(*p->node, &row, &st);
        EXPECT_EQ(st, -1);
        EXPECT_TRUE(got.empty());
        // Every row tries again and fails again.
        rawtest::ReadWords(*p->node, &row, &st);
        EXPECT_EQ(st, -1);
    }
}
