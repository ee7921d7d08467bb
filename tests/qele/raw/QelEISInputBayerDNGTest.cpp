// The DNG input on synthetic files: every accepted layout reads back the stored samples through
// the documented scaling, refused layouts fail at open, and the tag rules (active area, levels,
// linearisation, crop, aspect, colour-filter checks, colour calibration) hold.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>

#include "qele/raw/DngInputTestSupport.h"
#include "qele/raw/DngTestFile.h"
#include "qelz/runtime/QelZMatrix3.h"

using namespace dngtest;

namespace {

// The node's value of stored sample s under white level wl (no linearisation table).
uint16_t Scaled(uint32_t s, uint32_t wl) { return uint16_t(std::min<uint32_t>(s * 4095u / wl, 65535u)); }

struct LayoutCase {
    const char* name;
    uint16_t spp, bits, photometric, compression;
    uint32_t rowsPerStrip, tileWidth, tileLength;
    int32_t format;
};

std::string CaseName(const LayoutCase& c, bool big) { return std::string(c.name) + (big ? " MM" : " II"); }

// Compares every delivered sample of rect with the samples the layout stored.
void ExpectRect(const DngLayout& s, OpenedDng& o, const _QELZRECT& r, const std::string& what) {
    int16_t st = -1;
    const std::vector<uint16_t> got = ReadWords(*o.node, &r, &st);
    ASSERT_EQ(st, 0) << what;
    const std::vector<uint16_t> v = Samples(s);
    const uint32_t wl = s.bits >= 16 ? 0xFFFF : (1u << s.bits) - 1;
    const int32_t w = r.right - r.left;
    const int32_t words = o.node->GetPixelBytes() / 2;
    for (int32_t y = r.top; y < r.bottom; ++y)
        for (int32_t x = r.left; x < r.right; ++x) {
            const size_t src = (size_t(y) * s.width + x) * s.spp;
            const uint16_t* px = &got[(size_t(y - r.top) * w + (x - r.left)) * words];
            if (s.spp == 1) {
                ASSERT_EQ(px[0], Scaled(v[src], wl)) << what << " at " << x << "," << y;
            } else if (s.spp == 2) {
                ASSERT_EQ(px[0], Scaled(v[src], wl)) << what << " at " << x << "," << y;
                ASSERT_EQ(px[1], Scaled(v[src + 1], wl)) << what << " at " << x << "," << y;
            } else {
                ASSERT_EQ(px[0], Scaled(v[src + 2], wl)) << what << " blue at " << x << "," << y;
                ASSERT_EQ(px[1], Scaled(v[src + 1], wl)) << what << " green at " << x << "," << y;
                ASSERT_EQ(px[2], Scaled(v[src], wl)) << what << " red at " << x << "," << y;
            }
        }
}

}  // namespace

TEST(QelEISInputBayerDNG, EveryAcceptedLayoutReadsItsSamples) {
    const LayoutCase cases[] = {
        {"cfa 8", 1, 8, 32803, 1, 4, 0, 0, 17},
        {"cfa 9", 1, 9, 32803, 1, 3, 0, 0, 17},
        {"cfa 10", 1, 10, 32803, 1, 0, 0, 0, 17},
        {"cfa 11", 1, 11, 32803, 1, 5, 0, 0, 17},
        {"cfa 12", 1, 12, 32803, 1, 2, 0, 0, 17},
        {"cfa 13", 1, 13, 32803, 1, 0, 0, 0, 17},
        {"cfa 14", 1, 14, 32803, 1, 4, 0, 0, 17},
        {"cfa 15", 1, 15, 32803, 1, 0, 0, 0, 17},
        {"cfa 16", 1, 16, 32803, 1, 3, 0, 0, 17},
        {"two-sample 16", 2, 16, 32803, 1, 4, 0, 0, 47},
        {"linear 8", 3, 8, 34892, 1, 3, 0, 0, 48},
        {"linear 16", 3, 16, 34892, 1, 0, 0, 0, 48},
        {"ljpeg strips 12", 1, 12, 32803, 7, 4, 0, 0, 17},
        {"ljpeg strips 14", 1, 14, 32803, 7, 5, 0, 0, 17},
        {"ljpeg strips 16", 1, 16, 32803, 7, 0, 0, 0, 17},
        {"ljpeg tiles 14", 1, 14, 32803, 7, 0, 8, 4, 17},
        {"ljpeg tiles 16", 1, 16, 32803, 7, 0, 4, 2, 17},
        {"ljpeg linear strips", 3, 16, 34892, 7, 3, 0, 0, 48},
        {"ljpeg linear tiles", 3, 16, 34892, 7, 0, 4, 4, 48},
    };
    for (bool big : {false, true})
        for (const LayoutCase& c : cases) {
            DngLayout s;
            s.big = big;
            s.width = 18;
            s.height = 11;
            s.spp = c.spp;
            s.bits = c.bits;
            s.photometric = c.photometric;
            s.compression = c.compression;
            s.rowsPerStrip = c.rowsPerStrip;
            s.tileWidth = c.tileWidth;
            s.tileLength = c.tileLength;
            auto o = OpenDng(Build(s));
            ASSERT_EQ(o->status, 0) << CaseName(c, big);
            EXPECT_EQ(o->node->GetPixelFormat(), c.format) << CaseName(c, big);
            EXPECT_EQ(o->node->GetObjectType(), 2300);
            EXPECT_EQ(o->node->IsOverheadPartialGet(), c.compression == 7);
            ExpectRect(s, *o, _QELZRECT{0, 0, 18, 11}, CaseName(c, big) + " whole");
            // Odd edges: from an odd column, one and two pixels wide, a band inside a tile.
            for (const _QELZRECT& r : {_QELZRECT{1, 1, 2, 10}, _QELZRECT{3, 2, 5, 7}, _QELZRECT{5, 3, 16, 11},
                                       _QELZRECT{9, 0, 18, 11}, _QELZRECT{0, 5, 7, 6}})
                ExpectRect(s, *o, r, CaseName(c, big) + " rect " + std::to_string(r.left) + "," +
                                         std::to_string(r.top) + "-" + std::to_string(r.right) + "," +
                                         std::to_string(r.bottom));
        }
}

TEST(QelEISInputBayerDNG, BigAndLittleEndianTwinsReadAlike) {
    for (uint16_t bits : {12, 16}) {
        DngLayout s;
        s.bits = bits;
        s.width = 10;
        s.height = 4;
        auto a = OpenDng(Build(s));
        s.big = true;
        auto b = OpenDng(Build(s));
        ASSERT_EQ(a->status, 0);
        ASSERT_EQ(b->status, 0);
        int16_t sa = -1, sb = -1;
        EXPECT_EQ(ReadWords(*a->node, nullptr, &sa), ReadWords(*b->node, nullptr, &sb));
        EXPECT_EQ(sa, 0);
        EXPECT_EQ(sb, 0);
    }
}

TEST(QelEISInputBayerDNG, DNG10CategorySixteenDecodes) {
    DngLayout s;
    s.compression = 7;
    s.bits = 16;
    s.version = {1, 0, 0, 0};
    s.samples.assign(size_t(s.width) * s.height, 0);
    for (size_t i = 0; i < s.samples.size(); ++i) s.samples[i] = (i & 1) ? 0xFFFF : 0;  // differences of 32768
    auto o = OpenDng(Build(s));
    ASSERT_EQ(o->status, 0);
    ExpectRect(s, *o, _QELZRECT{0, 0, s.width, s.height}, "dng 1.0");
}

TEST(QelEISInputBayerDNG, LayoutsOutsideTheTableAreRefusedAtOpen) {
    struct Refused {
        const char* name;
        DngLayout layout;
        int32_t request;
    };
    std::vector<Refused> cases;
    auto add = [&](const char* name, auto edit, int32_t request = -2) {
        DngLayout s;
        edit(s);
        cases.push_back({name, s, request});
    };
    add("two-sample 8", [](DngLayout& s) { s.spp = 2; s.bits = 8; });
    add("two-sample 12", [](DngLayout& s) { s.spp = 2; s.bits = 12; });
    add("linear 12", [](DngLayout& s) { s.spp = 3; s.bits = 12; s.photometric = 34892; });
    add("cfa 3 samples", [](DngLayout& s) { s.spp = 3; });
    add("cfa 7 bits", [](DngLayout& s) { s.bits = 7; });
    add("ljpeg cfa 10", [](DngLayout& s) { s.compression = 7; s.bits = 10; });
    add("ljpeg as format 16", [](DngLayout& s) { s.compression = 7; }, 16);
    add("ljpeg linear 12", [](DngLayout& s) { s.compression = 7; s.bits = 12; s.spp = 3; s.photometric = 34892; });
    add("compression 5", [](DngLayout& s) { s.rawExtra.push_back(TiffBytes(false).Short(259, {5})); });
    add("photometric RGB", [](DngLayout& s) { s.rawExtra.push_back(TiffBytes(false).Short(262, {2})); });
    add("cfa as format 48", [](DngLayout&) {}, 48);
    add("linear as format 17", [](DngLayout& s) { s.spp = 3; s.photometric = 34892; }, 17);
    add("format 24", [](DngLayout&) {}, 24);
    add("CFALayout 3", [](DngLayout& s) { s.rawExtra.push_back(TiffBytes(false).Short(50711, {3})); });
    add("CFAPlaneColor 0 2 1", [](DngLayout& s) { s.rawExtra.push_back(TiffBytes::Byte(50710, {0, 2, 1})); });
    add("CFAPlaneColor of four on RGB", [](DngLayout& s) { s.rawExtra.push_back(TiffBytes::Byte(50710, {1, 4, 3, 5})); });
    add("WhiteLevel 0", [](DngLayout& s) { s.rawExtra.push_back(TiffBytes(false).Long(50717, {0})); });
    add("DNGVersion of 3 bytes", [](DngLayout& s) { s.version = {1, 4, 0}; });
    add("no RowsPerStrip", [](DngLayout& s) { s.rawExtra.push_back(Entry{278, 4, 0, {}}); });
    add("RowsPerStrip 0", [](DngLayout& s) { s.rawExtra.push_back(TiffBytes(false).Long(278, {0})); });
    add("strip counts beyond the file", [](DngLayout& s) { s.rawExtra.push_back(TiffBytes(false).Long(279, {0x7FFF0000})); });
    add("too few strips", [](DngLayout& s) { s.rowsPerStrip = 2; s.rawExtra.push_back(TiffBytes(false).Long(278, {1})); });
    add("zero width", [](DngLayout& s) { s.rawExtra.push_back(TiffBytes(false).Long(256, {0})); });
    add("singular colour matrix", [](DngLayout& s) {
        s.mainExtra.push_back(TiffBytes(false).SRational(50721, {{0, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 1}}));
    });
    add("AnalogBalance of two values", [](DngLayout& s) {
        s.mainExtra.push_back(TiffBytes(false).Rational(50727, {{1, 1}, {1, 1}}));
    });
    {
        // The file ends inside the strip.
        DngLayout s;
        Bytes cut = Build(s);
        cut.resize(cut.size() - 3);
        auto o = OpenDng(cut);
        EXPECT_NE(o->status, 0) << "strip cut short";
    }
    for (const Refused& c : cases) {
        auto o = OpenDng(Build(c.layout), c.request);
        EXPECT_NE(o->status, 0) << c.name;
        EXPECT_FALSE(o->node->IsOpen()) << c.name;
    }
}

TEST(QelEISInputBayerDNG, StripCutShortFailsEveryLineOrTheOpenNeverGivesZeros) {
    DngLayout s;
    s.bits = 16;
    s.rowsPerStrip = 2;
    std::vector<uint8_t> bytes = Build(s);
    for (size_t cut = bytes.size() - 1; cut > bytes.size() - 200; cut -= 7) {
        auto o = OpenDng(std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(cut)));
        if (o->status != 0) continue;
        int16_t st = 0;
        ReadWords(*o->node, nullptr, &st);
        EXPECT_NE(st, 0) << cut;
    }
}

TEST(QelEISInputBayerDNG, TagRulesTable) {
    TiffBytes t(false);
    struct Rule {
        const char* name;
        std::function<void(DngLayout&)> edit;
        std::function<void(const OpenedDng&)> check;
    };
    const std::vector<Rule> rules = {
        {"ActiveArea (1,1) turns address 0 into 3",
         [&](DngLayout& s) { s.rawExtra.push_back(t.Long(50829, {1, 1, 6, 8})); },
         [](const OpenedDng& o) {
             EXPECT_EQ(o.node->GetColorAddress(), 3);
             const _QELZRECT a = o.node->GetImageActiveRect();
             EXPECT_EQ(a.left, 1);
             EXPECT_EQ(a.top, 1);
             EXPECT_EQ(a.right, 8);
             EXPECT_EQ(a.bottom, 6);
         }},
        {"ActiveArea (1,1) turns address 5 into 6",
         [&](DngLayout& s) {
             s.cfa = {4, 3, 1, 5};
             s.rawExtra.push_back(t.Long(50829, {1, 1, 6, 8}));
         },
         [](const OpenedDng& o) { EXPECT_EQ(o.node->GetColorAddress(), 6); }},
        {"ActiveArea (0,1) turns address 2 into 3",
         [&](DngLayout& s) {
             s.cfa = {1, 2, 0, 1};
             s.rawExtra.push_back(t.Long(50829, {0, 1, 6, 8}));
         },
         [](const OpenedDng& o) { EXPECT_EQ(o.node->GetColorAddress(), 3); }},
        {"black 256 under white 16383 gives 64",
         [&](DngLayout& s) {
             s.bits = 14;
             s.rawExtra.push_back(t.Long(50717, {16383}));
             s.rawExtra.push_back(t.Short(50714, {256}));
         },
         [](const OpenedDng& o) {
             ASSERT_TRUE(o.Raw());
             EXPECT_TRUE(o.Raw()->m_bValidOBLevel);
             for (int i = 0; i < 4; ++i) EXPECT_EQ(o.Raw()->m_nOBLevel[i], 64);
         }},
        {"black 256 under white 4095 stays 256",
         [&](DngLayout& s) {
             s.bits = 12;
             s.rawExtra.push_back(t.Short(50714, {256}));
         },
         [](const OpenedDng& o) {
             for (int i = 0; i < 4; ++i) EXPECT_EQ(o.Raw()->m_nOBLevel[i], 256);
         }},
        {"black 2x2 follows the colour address",
         [&](DngLayout& s) {
             s.bits = 12;
             s.cfa = {2, 1, 1, 0};
             s.rawExtra.push_back(t.Short(50713, {2, 2}));
             s.rawExtra.push_back(t.Short(50714, {10, 20, 30, 40}));
         },
         [](const OpenedDng& o) {
             const uint16_t* b = o.Raw()->m_nOBLevel;
             EXPECT_EQ(b[0], 40);
             EXPECT_EQ(b[1], 30);
             EXPECT_EQ(b[2], 20);
             EXPECT_EQ(b[3], 10);
         }},
        {"BlackLevelDeltaH and DeltaV by column and row parity",
         [&](DngLayout& s) {
             s.bits = 12;
             s.rawExtra.push_back(t.Short(50714, {100}));
             s.rawExtra.push_back(t.SRational(50715, {{2, 1}, {6, 1}, {2, 1}, {6, 1}, {2, 1}, {6, 1}, {2, 1}, {6, 1}}));
             s.rawExtra.push_back(t.SRational(50716, {{-1, 1}, {10, 1}, {-1, 1}, {10, 1}, {-1, 1}, {10, 1}}));
         },
         [](const OpenedDng& o) {
             const uint16_t* b = o.Raw()->m_nOBLevel;
             EXPECT_EQ(b[0], 100 + 2 - 1);   // red: even column, even row
             EXPECT_EQ(b[1], 100 + 6 - 1);   // green beside red
             EXPECT_EQ(b[2], 100 + 2 + 10);  // green below red
             EXPECT_EQ(b[3], 100 + 6 + 10);  // blue
         }},
        {"BlackLevelDeltaH of another count is ignored",
         [&](DngLayout& s) {
             s.bits = 12;
             s.rawExtra.push_back(t.Short(50714, {100}));
             s.rawExtra.push_back(t.SRational(50715, {{2, 1}, {6, 1}}));
         },
         [](const OpenedDng& o) {
             for (int i = 0; i < 4; ++i) EXPECT_EQ(o.Raw()->m_nOBLevel[i], 100);
         }},
        {"DefaultScale (1,2) gives aspect 1", [&](DngLayout& s) { s.rawExtra.push_back(t.Rational(50718, {{1, 1}, {2, 1}})); },
         [](const OpenedDng& o) { EXPECT_EQ(o.node->GetAspectType(), 1); }},
        {"DefaultScale (2,1) gives aspect 0", [&](DngLayout& s) { s.rawExtra.push_back(t.Rational(50718, {{2, 1}, {1, 1}})); },
         [](const OpenedDng& o) { EXPECT_EQ(o.node->GetAspectType(), 0); }},
        {"CFALayout 2 is accepted and reported", [&](DngLayout& s) { s.rawExtra.push_back(t.Short(50711, {2})); },
         [](const OpenedDng& o) { EXPECT_EQ(o.node->GetCFALayout(), 2); }},
        {"CFAPlaneColor 0 1 2 accepted", [&](DngLayout& s) { s.rawExtra.push_back(TiffBytes::Byte(50710, {0, 1, 2})); },
         [](const OpenedDng& o) { EXPECT_EQ(o.status, 0); }},
        {"crop inside the active area, clipped to the image",
         [&](DngLayout& s) {
             s.rawExtra.push_back(t.Long(50829, {1, 2, 6, 8}));
             s.rawExtra.push_back(t.Long(50719, {1, 1}));
             s.rawExtra.push_back(t.Long(50720, {10, 3}));
         },
         [](const OpenedDng& o) {
             const _QELZRECT v = o.node->GetImageValidRect();
             EXPECT_EQ(v.left, 3);
             EXPECT_EQ(v.top, 2);
             EXPECT_EQ(v.right, 8);
             EXPECT_EQ(v.bottom, 5);
         }},
        {"as-shot neutral gives gains", [&](DngLayout& s) { s.mainExtra.push_back(t.Rational(50728, {{1, 2}, {1, 1}, {2, 3}})); },
         [](const OpenedDng& o) {
             EXPECT_TRUE(o.Raw()->m_WBCamera.m_bValid);
             EXPECT_DOUBLE_EQ(o.Raw()->m_WBCamera.m_dGainR, 2.0);
             EXPECT_DOUBLE_EQ(o.Raw()->m_WBCamera.m_dGainB, 1.5);
             EXPECT_DOUBLE_EQ(o.Raw()->m_WBAsShotNeutral.m_dGainR, 2.0);
         }},
        {"baseline exposure gives the brightness gain",
         [&](DngLayout& s) { s.mainExtra.push_back(t.SRational(50730, {{1, 2}})); },
         [](const OpenedDng& o) {
             EXPECT_TRUE(o.Raw()->m_bValidBrightnessGain);
             // 2^(0.5 + 0.5) = 2, then the base moves part of it into the clip level.
             EXPECT_NEAR(o.Raw()->m_dBrightnessGain, 1.7, 1e-9);
             EXPECT_EQ(o.node->GetPixelMaxValue().g, 3481);
         }},
        {"four-colour filters get the identity calibrations",
         [&](DngLayout& s) {
             s.cfa = {3, 4, 5, 1};
             s.mainExtra.push_back(t.SRational(50721, {{2, 1}, {0, 1}, {0, 1}, {0, 1}, {1, 1}, {0, 1}, {0, 1}, {0, 1}, {1, 1}}));
         },
         [](const OpenedDng& o) {
             EXPECT_TRUE(o.Raw()->m_CM[10].m_bValid);
             EXPECT_DOUBLE_EQ(o.Raw()->m_CM[10].m_Matrix[0][0], 1.0);
             EXPECT_DOUBLE_EQ(o.Raw()->m_WBCalib1.m_dKelvin, 5200.0);
             EXPECT_DOUBLE_EQ(o.Raw()->m_WBCalib2.m_dGainB, 2.0);
         }},
        {"ColorMatrix1 alone fills only the first calibration",
         [&](DngLayout& s) {
             s.mainExtra.push_back(t.SRational(50721, {{1, 1}, {0, 1}, {0, 1}, {0, 1}, {1, 1}, {0, 1}, {0, 1}, {0, 1}, {1, 1}}));
             s.mainExtra.push_back(t.Short(50778, {21}));
         },
         [](const OpenedDng& o) {
             EXPECT_TRUE(o.Raw()->m_CM[10].m_bValid);
             EXPECT_TRUE(o.Raw()->m_WBCalib1.m_bValid);
             EXPECT_FALSE(o.Raw()->m_CMCalib2.m_bValid);
             EXPECT_FALSE(o.Raw()->m_WBCalib2.m_bValid);
         }},
    };
    for (const Rule& r : rules) {
        SCOPED_TRACE(r.name);
        DngLayout s;
        s.bits = 12;
        r.edit(s);
        auto o = OpenDng(Build(s));
        ASSERT_EQ(o->status, 0);
        r.check(*o);
    }
}

TEST(QelEISInputBayerDNG, LinearisationTables) {
    TiffBytes t(false);
    // A table shorter than the sample range: samples beyond it take its last entry.
    DngLayout s;
    s.bits = 12;
    s.width = 4;
    s.height = 2;
    s.samples = {0, 1, 2, 3, 4, 100, 4095, 2};
    s.rawExtra.push_back(t.Short(50712, {0, 1000, 2000, 3000, 4000}));
    s.rawExtra.push_back(t.Long(50717, {4000}));
    auto o = OpenDng(Build(s));
    ASSERT_EQ(o->status, 0);
    int16_t st = -1;
    const std::vector<uint16_t> got = ReadWords(*o->node, nullptr, &st);
    ASSERT_EQ(st, 0);
    const std::vector<uint16_t> want = {0, 1023, 2047, 3071, 4095, 4095, 4095, 2047};
    EXPECT_EQ(got, want);

    // WhiteLevel 16383 with 14-bit data maps 16383 to 4095; 12-bit 4095 is the identity.
    DngLayout f;
    f.bits = 14;
    f.width = 2;
    f.height = 1;
    f.samples = {16383, 8192};
    auto a = OpenDng(Build(f));
    ASSERT_EQ(a->status, 0);
    EXPECT_EQ(ReadWords(*a->node, nullptr, &st), (std::vector<uint16_t>{4095, 2047}));
    f.bits = 12;
    f.samples = {4095, 1234};
    auto b = OpenDng(Build(f));
    ASSERT_EQ(b->status, 0);
    EXPECT_EQ(ReadWords(*b->node, nullptr, &st), (std::vector<uint16_t>{4095, 1234}));

    // Linear data with three equal white levels reads like one with a single value.
    DngLayout l;
    l.spp = 3;
    l.photometric = 34892;
    l.width = 3;
    l.height = 2;
    l.rawExtra.push_back(t.Long(50717, {30000}));
    auto one = OpenDng(Build(l));
    l.rawExtra.back() = t.Long(50717, {30000, 30000, 30000});
    auto three = OpenDng(Build(l));
    ASSERT_EQ(one->status, 0);
    ASSERT_EQ(three->status, 0);
    int16_t s1 = -1, s3 = -1;
    EXPECT_EQ(ReadWords(*one->node, nullptr, &s1), ReadWords(*three->node, nullptr, &s3));
}

TEST(QelEISInputBayerDNG, MainAndRawDirectoryChoice) {
    // The raw image in IFD 0 with a preview in sub-IFD 0: colour tags come from the sub-IFD.
    TiffBytes t(false);
    t.Header(8);
    std::vector<Entry> sub = {
        t.Long(254, {1}), t.Long(256, {2}), t.Long(257, {1}), t.Short(258, {8, 8, 8}), t.Short(259, {1}),
        t.Short(262, {2}), t.Long(273, {0}), t.Short(277, {3}), t.Long(278, {1}), t.Long(279, {6}),
        t.Rational(50728, {{1, 4}, {1, 1}, {1, 2}}),
    };
    std::vector<uint16_t> raw16 = {100, 200, 300, 400};
    Bytes data;
    for (uint16_t v : raw16) TiffBytes::Append(data, t.U16(v));
    std::vector<Entry> ifd0 = {
        t.Long(254, {0}), t.Long(256, {2}), t.Long(257, {2}), t.Short(258, {16}), t.Short(259, {1}),
        t.Short(262, {32803}), t.Long(273, {0}), t.Short(277, {1}), t.Long(278, {2}), t.Long(279, {8}),
        t.Long(330, {0}), t.Short(33421, {2, 2}), TiffBytes::Byte(33422, {0, 1, 1, 2}),
        TiffBytes::Byte(50706, {1, 4, 0, 0}), TiffBytes::Ascii(50708, "X"), t.Long(50717, {400}),
    };
    const uint32_t d0 = t.Directory(ifd0);
    t.PatchLong(d0, 273, t.Strips({data})[0]);
    const uint32_t d1 = t.Directory(sub);
    t.PatchLong(d1, 273, t.Strips({Bytes(6, 1)})[0]);
    t.PatchLong(d0, 330, d1);
    auto o = OpenDng(t.Data());
    ASSERT_EQ(o->status, 0);
    EXPECT_DOUBLE_EQ(o->Raw()->m_WBCamera.m_dGainR, 4.0);
    int16_t st = -1;
    EXPECT_EQ(ReadWords(*o->node, nullptr, &st), (std::vector<uint16_t>{1023, 2047, 3071, 4095}));
}

TEST(QelEISInputBayerDNGCalibration, IdentityMatricesUnderStandardLights) {
    QelZMatrix3 unit;
    unit.SetUnit();
    struct Case {
        int32_t light;
        double r, b;
    } cases[] = {{21, 1.05213, 0.91822}, {17, 0.91019, 2.80966}, {3, 0.91019, 2.80966}, {0, 1.05213, 0.91822},
                 {23, 1.05213, 0.91822}};
    for (const Case& c : cases) {
        QelERawInfoCM cm;
        QelERawInfoWB wb;
        ASSERT_EQ(QelEISInputBayerDNG::CalcColorMatrix(&cm, &wb, unit, unit, unit,
                                                       QelZTiffExifTypeDefine::_EXIF_LIGHTSOURCE(c.light)),
                  0);
        EXPECT_NEAR(wb.m_dGainR, c.r, 5e-5) << c.light;
        EXPECT_NEAR(wb.m_dGainB, c.b, 5e-5) << c.light;
        EXPECT_TRUE(cm.m_bValid);
        // White-balanced camera white stays white (the colour library's matrices act on row
        // vectors: rgb x M).
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(cm.m_Matrix[0][c] + cm.m_Matrix[1][c] + cm.m_Matrix[2][c], 1.0, 1e-9);
    }
    QelZMatrix3 analog;
    analog.SetUnit();
    analog.At(0, 0) = 2.0;
    QelERawInfoCM cm;
    QelERawInfoWB one, two;
    QelEISInputBayerDNG::CalcColorMatrix(&cm, &one, unit, unit, unit, QelZTiffExifTypeDefine::_EXIF_LIGHTSOURCE(21));
    QelEISInputBayerDNG::CalcColorMatrix(&cm, &two, unit, unit, analog, QelZTiffExifTypeDefine::_EXIF_LIGHTSOURCE(21));
    EXPECT_NEAR(two.m_dGainR, one.m_dGainR / 2, 1e-12);
    QelZMatrix3 zero;
    QelERawInfoCM untouched;
    EXPECT_EQ(QelEISInputBayerDNG::CalcColorMatrix(&untouched, &one, zero, unit, unit,
                                                   QelZTiffExifTypeDefine::_EXIF_LIGHTSOURCE(21)),
              -1);
    EXPECT_FALSE(untouched.m_bValid);
}

TEST(QelEISInputBayerDNG, Recogniser) {
    QelEISInputBayerDNG node;
    EXPECT_EQ(std::string(static_cast<const char*>(node.ZizuvoroGetFileExt())), "DNG");
    EXPECT_EQ(node.ZizuvoroGetPreCheckBytes(), 8);
    const unsigned char ii[8] = {'I', 'I', 0x2A, 0, 8, 0, 0, 0};
    const unsigned char mm[8] = {'M', 'M', 0, 0x2A, 0, 0, 0, 8};
    const unsigned char no[8] = {'I', 'I', 0x2B, 0, 8, 0, 0, 0};
    EXPECT_TRUE(node.ZizuvoroPreCheck(ii));
    EXPECT_TRUE(node.ZizuvoroPreCheck(mm));
    EXPECT_FALSE(node.ZizuvoroPreCheck(no));
    std::unique_ptr<QelZFileFormatChecker> fresh(node.ZizuvoroNewInstance());
    ASSERT_TRUE(fresh);
    EXPECT_NE(dynamic_cast<QelEISInputBayerDNG*>(fresh.get()), nullptr);

    DngLayout s;
    const Bytes bytes = Build(s);
    QelZStorageMemBrowse storage(bytes.data(), uint32_t(bytes.size()));
    EXPECT_TRUE(node.ZizuvoroCheck(storage));
    EXPECT_GT(node.GetCheckedValue(), 0u);
}

TEST(QelEISInputBayerDNG, RowsAfterTheLastStripOrBeforeTheDecodedOneAreServedRight) {
    // A read pass whose rectangle starts low and a second pass from the top: the cached strip
    // must not serve rows of another strip.
    DngLayout s;
    s.compression = 7;
    s.rowsPerStrip = 3;
    s.width = 8;
    s.height = 9;
    auto o = OpenDng(Build(s));
    ASSERT_EQ(o->status, 0);
    ExpectRect(s, *o, _QELZRECT{0, 4, 8, 9}, "low band");
    ExpectRect(s, *o, _QELZRECT{0, 0, 8, 9}, "whole");
}
