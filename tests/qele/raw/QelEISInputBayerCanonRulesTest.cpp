// The Canon white-balance and colour-matrix rules on synthetic records: the calculations, the
// 10D lists of 8, 9 and 10 entries, the D30 table with a zero word, the CR2 rule of model
// 0x80000218 at ISO 50 with and without highlight priority, the EOS-1D colour-temperature mode,
// the decode-type table with its firmware rule, and the CR2 saturation rules under both switch
// settings.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "qele/raw/CanonInputTestSupport.h"
#include "qele/raw/CanonTestFile.h"
#include "qele/raw/QelERawInfo.h"
#include "qelz/rawcodec/CiffTestSupport.h"
#include "qelz/runtime/QelZGlobalFlags.h"

using namespace canontest;

namespace {

// A CIFF file with the records the reader needs to open (make and model, exposure information
// with the white-balance mode, date, camera id) and extra records.
FileBytes MakeCrw(uint32_t id, int16_t wbMode, const std::vector<ciff_test::Rec>& extra) {
    using ciff_test::Builder;
    Builder b;
    std::vector<ciff_test::Rec> recs = extra;
    recs.push_back(Builder::Text(0x080a, std::string("Canon\0Canon Test\0", 17)));
    std::vector<uint16_t> exposure(33, 0);
    exposure[0] = 66;
    exposure[7] = uint16_t(wbMode);
    recs.push_back(Builder::Data(0x102a, b.Words(exposure)));
    recs.push_back(Builder::Data(0x180e, b.Longs({1000000000, 0, 0})));
    recs.push_back(Builder::Data(0x5834, b.Longs({id, 0})));
    const std::string f = b.File(recs);
    return FileBytes(f.begin(), f.end());
}

struct Reader {
    std::vector<uint8_t> bytes;
    std::unique_ptr<QelZStorageMemBrowse> storage;
    QelZTiffExifCanon canon;
    _QELCIFF_EXPOSURE_INFO exposure{};
};

std::unique_ptr<Reader> ReadCrw(const FileBytes& file) {
    std::unique_ptr<Reader> r(new Reader);
    r->bytes = file;
    r->storage.reset(new QelZStorageMemBrowse(r->bytes.data(), uint32_t(r->bytes.size())));
    EXPECT_EQ(r->canon.Read(r->storage.get()), 0);
    EXPECT_EQ(r->canon.GetExposureInfo(&r->exposure), 0);
    return r;
}

// The CIFF white-balance list record: element 0, then entries of four words.
ciff_test::Rec WBList(const std::vector<std::vector<uint16_t>>& entries, uint16_t type = 0x10a9) {
    std::vector<uint16_t> w = {uint16_t(2 + 8 * entries.size())};
    for (const auto& e : entries) w.insert(w.end(), e.begin(), e.end());
    return ciff_test::Builder::Data(type, ciff_test::Builder().Words(w));
}

std::vector<std::vector<uint16_t>> Entries(int n) {
    std::vector<std::vector<uint16_t>> v;
    for (int i = 0; i < n; ++i)
        v.push_back({uint16_t(2000 + 10 * i), uint16_t(1000 + i), uint16_t(1002 + i), uint16_t(1500 + 20 * i)});
    return v;
}

void ExpectPreset(const QelERawInfo& raw, int slot, double b, double r, double g) {
    SCOPED_TRACE("slot " + std::to_string(slot));
    const QelERawInfoWBPreset& p = raw.m_WBPreset[slot];
    EXPECT_TRUE(p.m_bValidBrightnessGain);
    EXPECT_TRUE(p.m_WB.m_bValid);
    EXPECT_NEAR(p.m_dBrightnessGain, b, 1e-12);
    EXPECT_NEAR(p.m_WB.m_dGainR, r, 1e-12);
    EXPECT_NEAR(p.m_WB.m_dGainB, g, 1e-12);
}

}  // namespace

TEST(CanonRules, Calc1DColorMatrixFillsColumnsAndWrapsAbove4095) {
    const uint16_t words[9] = {512, 4096, 4095, uint16_t(-512), 8191, 0, 256, 6144, 1024};
    double m[3][3];
    ASSERT_EQ(QelEISInputBayerCRW::Calc1DColorMatrix(words, m), 0);
    const double want[9] = {1.0, -4096 / 512.0, 4095 / 512.0, -1.0, -1 / 512.0, 0.0, 0.5, -4.0, 2.0};
    for (int k = 0; k < 9; ++k) EXPECT_DOUBLE_EQ(m[k % 3][k / 3], want[k]) << k;
}

TEST(CanonRules, CalculationsOfEachForm) {
    QelEISInputBayerCRW node;
    node.SetRuleState(0x1140000, false, 4096.0, false);
    double b = 7, r = 7, g = 7;
    const _QELCIFF_WB_PARAM e{{2000, 1000, 1048, 1500}};
    ASSERT_EQ(node.CalcWBParam(&e, &b, &r, &g, false), 0);
    EXPECT_DOUBLE_EQ(b, 4096.0 / 1024);
    EXPECT_DOUBLE_EQ(r, 2000.0 / 1024);
    EXPECT_DOUBLE_EQ(g, 1500.0 / 1024);
    ASSERT_EQ(node.CalcWBParam(&e, &b, &r, &g, true), 0);
    EXPECT_DOUBLE_EQ(b, 1.403);
    EXPECT_DOUBLE_EQ(r, 1024.0 / 2000);
    EXPECT_DOUBLE_EQ(g, 1024.0 / 1500);
    // A gain base below the green level is raised to 1.0; a zero word fails and writes nothing.
    node.SetRuleState(0x1140000, false, 512.0, false);
    ASSERT_EQ(node.CalcWBParam(&e, &b, &r, &g, false), 0);
    EXPECT_DOUBLE_EQ(b, 1.0);
    const _QELCIFF_WB_PARAM zero{{0, 1000, 1048, 1500}};
    b = r = g = 7;
    EXPECT_EQ(node.CalcWBParam(&zero, &b, &r, &g, false), -1);
    EXPECT_EQ(b + r + g, 21);

    _QELTIFFEXIFCANON_WB_PARAM one{};
    one.value[0] = 2048;
    one.value[1] = 1024;
    one.value[2] = uint16_t(-512);
    ASSERT_EQ(QelEISInputBayerCRW::Calc1DWBParam(&one, &b, &r, &g), 0);
    EXPECT_DOUBLE_EQ(b, 1.5);
    EXPECT_DOUBLE_EQ(r, 2.0);
    EXPECT_DOUBLE_EQ(g, -0.5);
    one.value[1] = 0;
    EXPECT_EQ(QelEISInputBayerCRW::Calc1DWBParam(&one, &b, &r, &g), -1);
}

TEST(CanonRules, CR2CalculationByModelIsoSRAWAndHighlightPriority) {
    const _QELTIFFEXIFCANON_WB_PARAM_CR2 rec{{2100, 1000, 1048, 1600, 5200}};
    const double D = 2048.0 / 2048, G = 1024;
    const struct {
        uint32_t id;
        bool sRAW, hp;
        int32_t iso;
        double b;
    } cases[] = {
        {0x80000218, false, false, 50, D / 1.4142}, {0x80000218, false, true, 50, 2 * D / 1.4142},
        {0x80000218, false, false, 100, D * 1.587}, {0x80000218, true, false, 99, 0.5},
        {0x80000218, true, false, 100, 1.0},        {0x80000250, true, true, 50, 2.0},
        {0x80000250, false, false, 99, D * 1.047},  {0x80000250, false, false, 100, D * 1.587},
    };
    for (const auto& c : cases) {
        QelEISInputBayerCRW node;
        node.SetRuleState(c.id, c.sRAW, 4096, c.hp);
        double b, r, g;
        ASSERT_EQ(node.CalcCR2WBParam(&rec, &b, &r, &g, c.iso), 0);
        EXPECT_NEAR(b, c.b, 1e-12) << std::hex << c.id << std::dec << " iso " << c.iso << " hp " << c.hp;
        EXPECT_DOUBLE_EQ(r, 2100 / G);
        EXPECT_DOUBLE_EQ(g, 1600 / G);
    }
    QelEISInputBayerCRW node;
    const _QELTIFFEXIFCANON_WB_PARAM_CR2 noGreen{{2100, 0, 1048, 1600, 5200}};
    double b, r, g;
    EXPECT_EQ(node.CalcCR2WBParam(&noGreen, &b, &r, &g, 100), -1);
}

TEST(CanonRules, DecodeTypeTableWithTheFirmwareRule) {
    const QelZString none;
    const struct {
        uint32_t id;
        bool sRAW, cr2;
        const char* firmware;
        int32_t type;
    } cases[] = {
        {0x80000176, false, true, "", 9},    {0x80000176, true, true, "", 7},   {0x80000176, false, false, "", -1},
        {0x80000169, false, false, "", 4},   {0x80000169, true, true, "", 7},   {0x80000213, false, true, "", 4},
        {0x80000174, false, true, "", 1},    {0x80000188, false, true, "", 2},  {0x80000218, false, true, "", 9},
        {0x80000218, true, true, "Firmware Version 1.0.7", 12},
        {0x80000218, true, true, "Firmware Version 1.0.6", 11},
        {0x80000218, true, true, "Firmware Version 4.9.9", 11},
        {0x80000218, true, true, "Firmware Version 2.0.0", 12},
        {0x80000218, true, true, "Firmware 1.0.7", 11},
        {0x80000261, true, true, "Firmware Version 1.0.6", 12},
        {0x80000261, true, true, "Firmware Version 1.0.5", 11},
        {0x80000270, true, true, "", 12},    {0x80000270, false, true, "", 9},  {0x80000270, false, false, "", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QelEISInputBayerCRW::GetDecodeType(c.id, c.sRAW, c.cr2, QelZString(c.firmware)), c.type)
            << std::hex << c.id << " " << c.firmware;
}

TEST(CanonRules, TenDListsOfEightNineAndTenEntries) {
    // Ten entries: nine presets, the camera white balance of the mode's entry, the black levels
    // of the last entry.
    {
        auto r = ReadCrw(MakeCrw(0x80000168, 1, {WBList(Entries(10))}));
        QelEISInputBayerCRW node;
        node.SetRuleState(0x80000168, false, 4096, false);
        QelERawInfo raw;
        ASSERT_EQ(node.Get10DTypeWBParam(&r->canon, r->exposure, &raw), 0);
        const int slots[9] = {8, 0, 2, 1, 6, 4, 7, 9, 10};
        const auto e = Entries(10);
        for (int i = 0; i < 9; ++i) {
            const double G = (e[i][1] + e[i][2]) / 2.0;
            ExpectPreset(raw, slots[i], 4096 / G, e[i][0] / G, e[i][3] / G);
        }
        EXPECT_FALSE(raw.m_WBPreset[3].m_WB.m_bValid);
        EXPECT_FALSE(raw.m_WBPreset[5].m_WB.m_bValid);
        EXPECT_FALSE(raw.m_WBPreset[11].m_WB.m_bValid);
        const int index = QelZTiffExifCanon::CnvWBIndex(1, 0x80000168);
        const double G = (e[index][1] + e[index][2]) / 2.0;
        EXPECT_NEAR(raw.m_WBCamera.m_dGainR, e[index][0] / G, 1e-12);
        EXPECT_NEAR(raw.m_dBrightnessGain, 4096 / G, 1e-12);
        ASSERT_TRUE(raw.m_bValidOBLevel);
        for (int k = 0; k < 4; ++k) EXPECT_EQ(raw.m_nOBLevel[k], e[9][k]);
    }
    // Ten entries and a mode without an entry: every preset filled, -3 so that the next rule runs.
    {
        auto r = ReadCrw(MakeCrw(0x80000168, 7, {WBList(Entries(10))}));
        QelEISInputBayerCRW node;
        QelERawInfo raw;
        EXPECT_EQ(node.Get10DTypeWBParam(&r->canon, r->exposure, &raw), -3);
        EXPECT_TRUE(raw.m_WBPreset[10].m_WB.m_bValid);
        EXPECT_FALSE(raw.m_WBCamera.m_bValid);
        EXPECT_FALSE(raw.m_bValidOBLevel);
    }
    // Eight entries: seven presets by the 300D map.
    {
        auto r = ReadCrw(MakeCrw(0x1668000, 2, {WBList(Entries(8))}));
        QelEISInputBayerCRW node;
        node.SetRuleState(0x1668000, false, 1024, false);
        QelERawInfo raw;
        ASSERT_EQ(node.Get10DTypeWBParam(&r->canon, r->exposure, &raw), 0);
        const int slots[7] = {8, 0, 1, 6, 4, 7, 9};
        const auto e = Entries(8);
        for (int i = 0; i < 7; ++i) {
            const double G = (e[i][1] + e[i][2]) / 2.0;
            ExpectPreset(raw, slots[i], std::max(1.0, 1024 / G), e[i][0] / G, e[i][3] / G);
        }
        EXPECT_FALSE(raw.m_WBPreset[2].m_WB.m_bValid);
        EXPECT_NEAR(raw.m_WBCamera.m_dGainB, e[2][3] / ((e[2][1] + e[2][2]) / 2.0), 1e-12);
    }
    // Nine entries: -3 and nothing filled.
    {
        auto r = ReadCrw(MakeCrw(0x80000168, 1, {WBList(Entries(9))}));
        QelEISInputBayerCRW node;
        QelERawInfo raw;
        EXPECT_EQ(node.Get10DTypeWBParam(&r->canon, r->exposure, &raw), -3);
        for (const auto& p : raw.m_WBPreset) EXPECT_FALSE(p.m_WB.m_bValid);
        EXPECT_FALSE(raw.m_WBCamera.m_bValid);
    }
}

TEST(CanonRules, D30ZeroWordRepeatsThePreviousTriple) {
    std::vector<uint16_t> table(40, 0);
    const uint16_t lights[5][4] = {{500, 1000, 1000, 800}, {0, 1000, 1000, 700}, {400, 1000, 1000, 900},
                                   {450, 1000, 1010, 0}, {600, 1020, 1000, 640}};
    for (int k = 0; k < 5; ++k)
        for (int c = 0; c < 4; ++c) table[size_t(2 + 4 * k + c)] = lights[k][c];
    const uint16_t custom[4] = {520, 1000, 1000, 760};
    for (int c = 0; c < 4; ++c) table[size_t(36 + c)] = custom[c];
    ciff_test::Builder b;
    for (int16_t mode : {int16_t(2), int16_t(6)}) {
        auto r = ReadCrw(MakeCrw(0x1140000, mode, {ciff_test::Builder::Data(0x0032, b.Words(table))}));
        QelEISInputBayerCRW node;
        node.SetRuleState(0x1140000, false, 4096, false);
        QelERawInfo raw;
        ASSERT_EQ(node.GetD30TypeWBParam(&r->canon, r->exposure, &raw), 0);
        ExpectPreset(raw, 0, 1.403, 1000.0 / 500, 1000.0 / 800);
        ExpectPreset(raw, 1, 1.403, 1000.0 / 500, 1000.0 / 800);  // red word 0: light 0 again
        ExpectPreset(raw, 6, 1.403, 1000.0 / 400, 1000.0 / 900);
        ExpectPreset(raw, 4, 1.403, 1000.0 / 400, 1000.0 / 900);  // blue word 0: tungsten again
        ExpectPreset(raw, 7, 1.403, 1010.0 / 600, 1010.0 / 640);
        ExpectPreset(raw, 9, 1.403, 1000.0 / 520, 1000.0 / 760);
        // Mode 6 is the custom entry; mode 2 the light of its index (tungsten, light 2).
        if (mode == 6) {
            EXPECT_NEAR(raw.m_WBCamera.m_dGainR, 1000.0 / 520, 1e-12);
        } else {
            EXPECT_NEAR(raw.m_WBCamera.m_dGainR, 1000.0 / 400, 1e-12);
        }
        EXPECT_NEAR(raw.m_dBrightnessGain, 1.403, 1e-12);
    }
}

TEST(CanonRules, CR2RuleOfModel218AtIso50WithAndWithoutHighlightPriority) {
    for (bool hp : {false, true}) {
        Cr2Spec s;
        s.cameraId = 0x80000218;
        s.iso = 50;
        s.custom.assign(40, 0);
        if (hp) s.custom[37] = 1;
        auto o = Open<QelEISInputBayerCR2>(BuildCr2(s));
        ASSERT_EQ(o->status, 0);
        const QelERawInfo* raw = o->Raw();
        ASSERT_TRUE(raw);
        // Record 0: red 1800, greens 1024 and 1024, blue 1500.
        const double D = 2048.0 / 2048;
        EXPECT_NEAR(raw->m_dBrightnessGain, (hp ? 2 : 1) * D / 1.4142, 1e-12) << hp;
        EXPECT_NEAR(raw->m_WBCamera.m_dGainR, 1800.0 / 1024, 1e-12);
        EXPECT_NEAR(raw->m_WBCamera.m_dGainB, 1500.0 / 1024, 1e-12);
        ASSERT_TRUE(raw->m_bValidOBLevel);
        EXPECT_EQ(raw->m_nOBLevel[0], 1024);
        // Daylight preset: the record of mode 1 with its temperature.
        const int k = QelZTiffExifCanon::CnvWBIndex(1, 0x80000218);
        EXPECT_DOUBLE_EQ(raw->m_WBPreset[0].m_WB.m_dKelvin, 5000 + 100 * k);
        EXPECT_DOUBLE_EQ(raw->m_WBPreset[0].m_WB.m_dDeltaUV, 0.003);
        EXPECT_DOUBLE_EQ(raw->m_WBPreset[4].m_WB.m_dGainR, (1800.0 + 13 * QelZTiffExifCanon::CnvWBIndex(4, 0x80000218)) /
                                                                (1024 + QelZTiffExifCanon::CnvWBIndex(4, 0x80000218)));
    }
}

TEST(CanonRules, OneDColourTemperatureModeAndMatrix) {
    // Mode 9 is the colour temperature set on the camera; without develop parameters 5200 K.
    auto o = Open<QelEISInputBayerCanonRawTiff>(BuildEos1D(9));
    ASSERT_EQ(o->status, 0);
    const QelERawInfo* raw = o->Raw();
    ASSERT_TRUE(raw);
    EXPECT_TRUE(raw->m_WBCamera.m_bValid);
    EXPECT_EQ(raw->m_WBCamera.m_dGainR, 0.0);
    EXPECT_EQ(raw->m_WBCamera.m_dGainB, 0.0);
    EXPECT_EQ(raw->m_WBCamera.m_dKelvin, 5200.0);
    EXPECT_EQ(raw->m_WBCamera.m_dDeltaUV, -10.0);
    EXPECT_FALSE(raw->m_bValidBrightnessGain);
    // Presets from records 0, 1, 8, 2, 3, 4, 5, 7, 9; the matrix of record 9.
    ExpectPreset(*raw, 8, 1.5, 1700 / 1024.0, 1400 / 1024.0);
    ExpectPreset(*raw, 2, 1.5, 1780 / 1024.0, 1320 / 1024.0);
    ExpectPreset(*raw, 10, 1.5, 1790 / 1024.0, 1310 / 1024.0);
    ASSERT_TRUE(raw->m_CM[0].m_bValid);
    EXPECT_DOUBLE_EQ(raw->m_CM[0].m_Matrix[0][0], 1.0);
    EXPECT_DOUBLE_EQ(raw->m_CM[0].m_Matrix[1][0], (8192 - 64 * (1 + 9) - 8192) / 512.0);
    EXPECT_EQ(o->node->GetColorAddress(), 1);

    // Mode 1 (daylight): the camera balance of record 1.
    auto day = Open<QelEISInputBayerCanonRawTiff>(BuildEos1D(1));
    ASSERT_EQ(day->status, 0);
    EXPECT_NEAR(day->Raw()->m_WBCamera.m_dGainR, 1710 / 1024.0, 1e-12);
    // 1.5, lowered with the white level by every raw open's brightness-gain adjustment.
    const double l = std::max((1 / 1.5 + 2) / 3, 0.85);
    EXPECT_NEAR(day->Raw()->m_dBrightnessGain, 1.5 * l, 1e-12);
}

TEST(CanonRules, CR2SaturationUnderBothSwitchSettings) {
    struct Case {
        bool on;
        uint32_t id;
        int32_t iso;
        uint16_t white;
        int16_t status;
        double factor;
    };
    const Case cases[] = {
        {false, 0x80000218, 99, 3150, 1, 1.0},  {false, 0x80000218, 100, 16383, 2, 1.0},
        {false, 0x80000169, 50, 16383, 2, 1.0}, {false, 0x80000215, 50, 16383, 2, 1.0},
        {false, 0x80000213, 50, 3150, 1, 1.0},  {true, 0x80000218, 50, 12160, 1, 0.95},
        {true, 0x80000213, 99, 3150, 1, 1.0},   {true, 0x80000213, 100, 4095, 2, 1.0},
        {true, 0x80000250, 800, 12000, 1, 12.0 / 13.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.on) + " " + std::to_string(c.id) + " iso " + std::to_string(c.iso));
        QelZGlobalFlags::m_bEnableNewSaturate4CR2 = c.on;
        Cr2Spec s;
        s.cameraId = c.id;
        s.iso = c.iso;
        auto o = Open<QelEISInputBayerCR2>(BuildCr2(s));
        QelZGlobalFlags::m_bEnableNewSaturate4CR2 = false;
        ASSERT_EQ(o->status, 0);
        // Status 2 leaves the white level to the brightness-gain adjustment of every raw open.
        if (c.status == 1) {
            EXPECT_EQ(o->node->GetPixelMaxValue().g, c.white);
            EXPECT_EQ(o->node->GetPixelMaxValue().b, c.white);
        }
        double f = 0;
        EXPECT_EQ(o->node->GetPixelMaxValueStatus(&f), c.status);
        EXPECT_DOUBLE_EQ(f, c.factor);
    }
    // With the switch on, a lowered white level scales the brightness gain and changes the key.
    Cr2Spec s;
    s.cameraId = 0x80000218;
    s.iso = 200;
    s.width = 512;  // a file long enough to be keyed by its content
    s.height = 96;
    s.sliceTable = {1, 256, 256};
    auto plain = Open<QelEISInputBayerCR2>(BuildCr2(s));
    QelZGlobalFlags::m_bEnableNewSaturate4CR2 = true;
    auto lowered = Open<QelEISInputBayerCR2>(BuildCr2(s));
    QelZGlobalFlags::m_bEnableNewSaturate4CR2 = false;
    ASSERT_EQ(plain->status, 0);
    ASSERT_EQ(lowered->status, 0);
    // Record 0's greens 1024 and 1024 at ISO 200: 1.587, scaled by the new green level.
    EXPECT_NEAR(lowered->Raw()->m_dBrightnessGain, 1.587 * 12160 / 16383, 1e-12);
    EXPECT_EQ(lowered->node->GetPixelMaxValue().g, 12160);
    QelZCacheManKey a, b;
    ASSERT_EQ(plain->node->GetCacheManKey(&a, nullptr, nullptr), 0);
    ASSERT_EQ(lowered->node->GetCacheManKey(&b, nullptr, nullptr), 0);
    EXPECT_FALSE(a.m_KeyA.m_nValue == b.m_KeyA.m_nValue && a.m_KeyB.m_nValue == b.m_KeyB.m_nValue);
}
