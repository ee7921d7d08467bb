// The Korvan reader's white-balance records on synthetic notes: the one colour-temperature
// decoding and its "not available" answer, multipliers, preset targets by body, analog gains,
// the preset lists, the colour-temperature gain table and the adjustment record; and the
// white-balance calculator set up from them.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "qelz/colour/QelZColorCIE.h"
#include "qelz/colour/QelZWBCalc.h"
#include "qelz/makernote/KorvanDevelop.h"
#include "qelz/makernote/ReaderTestSupport.h"

namespace {

using namespace korvan_test;
using exif_test::MemoryStream;

using Note = DevelopNote;

const TiffBytes kBE(true);

Bytes Target(uint16_t code, int16_t tint) {
    Bytes b;
    Be16(b, code);
    Be16(b, tint);
    return b;
}

TEST(QelZTiffExifKorvanWB, OneColourTemperatureDecoding) {
    DevelopSeams seams;
    // Code -> temperature, signed and not wrapped; tag 80 and a target tag decode alike.
    const struct {
        uint16_t code;
        int32_t kelvin;
    } cases[] = {
        {ColorTempCode(5000), 5000},
        {ColorTempCode(2000), 2000},
        {uint16_t(~uint16_t(kTestColorTempKey)), 0},
        {0xFFFF, -kTestColorTempKey},          // complement 0
        {uint16_t(~uint16_t(100)), 100 - kTestColorTempKey},
        {0x0000 + 1, 0xFFFE - kTestColorTempKey},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        int32_t k = -9;
        ASSERT_EQ(QelZTiffExifKorvan::DecodeColorTemp(c.code, &k), 0);
        EXPECT_EQ(k, c.kelvin);
        Note n(5, {kBE.Short(80, {c.code}), TiffBytes::Undefined(84, Target(c.code, -40))});
        ASSERT_EQ(n.status, 0);
        int32_t setting = -9;
        double kelvin = -9, tint = -9;
        EXPECT_EQ(n.reader.GetSettingColorTemp(&setting), 0);
        EXPECT_EQ(setting, c.kelvin);
        EXPECT_EQ(n.reader.GetWBTargetShady(&kelvin, &tint), 0);
        EXPECT_EQ(kelvin, c.kelvin);
        EXPECT_DOUBLE_EQ(tint, -0.004);
    }
}

TEST(QelZTiffExifKorvanWB, WithoutTheKeyNoTemperatureIsReturned) {
    DevelopSeams seams;
    QelZTiffExifKorvan::SetColorTempKey(QelZTiffExifKorvan::kNoColorTempKey);
    int32_t k = -9;
    EXPECT_EQ(QelZTiffExifKorvan::DecodeColorTemp(ColorTempCode(5000), &k), -1);
    EXPECT_EQ(k, -9);
    Bytes table;
    Be16(table, 3);
    TiffBytes::Append(table, WBPoint(5000, 0, 1, 1));
    TiffBytes::Append(table, WBPoint(4000, 0, 1, 1));
    TiffBytes::Append(table, WBPoint(6000, 0, 1, 1));
    table.resize(53, 0);
    Bytes targets(46, 0);
    targets[0] = 9;
    Note n(5, {kBE.Short(80, {ColorTempCode(5000)}),
               TiffBytes::Undefined(84, Target(ColorTempCode(6000), 0)), TiffBytes::Undefined(545, table),
               TiffBytes::Undefined(556, targets)});
    const QelZTiffExifKorvan& r = n.reader;
    double kelvin = -9, tint = -9, g = 0;
    EXPECT_EQ(r.GetSettingColorTemp(&k), -1);
    EXPECT_EQ(k, -9);
    EXPECT_EQ(r.GetWBTargetShady(&kelvin, &tint), -1);
    EXPECT_EQ(r.GetWBPresetShady(&g, &g, &g, &kelvin, &tint), -1);
    EXPECT_EQ(kelvin, -9);
    QelZBuffer<QelZTiffExifKorvan::_KVR_WBPRESET_TARGET> list;
    EXPECT_EQ(r.GetWBPresetTargetList(&list), -1);
    _KVR_COLORTEMP_GAINTABLE t;
    EXPECT_EQ(r.GetColortempGainTable(&t), -1);
    // A code of 0 records no temperature and needs no key.
    Note zero(5, {kBE.Short(80, {0})});
    EXPECT_EQ(zero.reader.GetSettingColorTemp(&k), 0);
    EXPECT_EQ(k, 0);
    // A key outside 16 bits is no key either.
    QelZTiffExifKorvan::SetColorTempKey(0x10000);
    EXPECT_EQ(QelZTiffExifKorvan::DecodeColorTemp(ColorTempCode(5000), &k), -1);
}

TEST(QelZTiffExifKorvanWB, Multipliers) {
    DevelopSeams seams;
    const struct {
        const char* name;
        Entry tag;
        double r, b, g;
    } cases[] = {
        {"as listed", kBE.Short(513, {4000, 8192, 8192, 6000}), 0.48828125, 0.732421875, 1.0},
        {"three values", kBE.Short(513, {4000, 8192, 8192}), 1, 1, 1},
        {"signed type", SShortEntry(kBE, 513, {4000, 8192, 8192, 6000}), 1, 1, 1},
        {"words of 0x8000 and above are positive", kBE.Short(513, {0x9000, 4096, 4096, 0x8000}), 9.0, 8.0, 0.5},
        {"green 0 has no ratio", kBE.Short(513, {4000, 0, 0, 6000}), 1, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool big : {true, false}) {
            Entry e = c.tag;
            if (!big) {
                for (size_t i = 0; i + 1 < e.value.size(); i += 2) std::swap(e.value[i], e.value[i + 1]);
            }
            Note n(5, {e}, big);
            double r = 0, b = 0, g = 0;
            EXPECT_EQ(n.reader.GetWhiteBalance(&r, &b, &g), 0);
            EXPECT_NEAR(r, c.r, 1e-9);
            EXPECT_NEAR(b, c.b, 1e-9);
            EXPECT_NEAR(g, c.g, 1e-9);
        }
    }
    // Every per-light getter reads its own tag.
    std::vector<Entry> lights;
    for (uint16_t i = 0; i < 8; ++i) lights.push_back(kBE.Short(uint16_t(525 + i), {uint16_t(1000 * (i + 1)), 4096, 4096, 8192}));
    Note n(5, lights);
    typedef int16_t (QelZTiffExifKorvan::*Get)(double*, double*, double*) const;
    const Get getters[8] = {&QelZTiffExifKorvan::GetWhiteBalanceFine,       &QelZTiffExifKorvan::GetWhiteBalanceShady,
                            &QelZTiffExifKorvan::GetWhiteBalanceCloudy,     &QelZTiffExifKorvan::GetWhiteBalanceTungsten,
                            &QelZTiffExifKorvan::GetWhiteBalanceFLDaylight, &QelZTiffExifKorvan::GetWhiteBalanceFLDaytimeWhite,
                            &QelZTiffExifKorvan::GetWhiteBalanceFLWhite,    &QelZTiffExifKorvan::GetWhiteBalanceFlash};
    for (int i = 0; i < 8; ++i) {
        double r = 0, b = 0, g = 0;
        EXPECT_EQ((n.reader.*getters[i])(&r, &b, &g), 0);
        EXPECT_NEAR(r, 1000.0 * (i + 1) / 4096, 1e-9) << i;
        EXPECT_NEAR(b, 2.0, 1e-9) << i;
        EXPECT_NEAR(g, 0.5, 1e-9) << i;
    }
}

TEST(QelZTiffExifKorvanWB, PresetTargetsByBody) {
    DevelopSeams seams;
    const std::vector<Entry> withShadyTarget = {kBE.Short(526, {4000, 8192, 8192, 6000}),
                                                TiffBytes::Undefined(84, Target(ColorTempCode(8100), 25))};
    const std::vector<Entry> withoutShadyTarget = {kBE.Short(526, {4000, 8192, 8192, 6000})};
    const struct {
        const char* name;
        int body;
        const std::vector<Entry>* entries;
        int16_t status;
        double kelvin, tint;  // -9: untouched
    } cases[] = {
        {"body 1 takes the default whatever the tag", 1, &withShadyTarget, 0, 7593, -0.0040},
        {"body 5 reads the tag", 5, &withShadyTarget, 0, 8100, 0.0025},
        {"body 5 without the tag", 5, &withoutShadyTarget, -1, -9, -9},
        {"body 15 reads the tag", 15, &withShadyTarget, 0, 8100, 0.0025},
        {"body 16 is no target model", 16, &withShadyTarget, 0, 7593, -0.0040},
        {"no model id", 0, &withoutShadyTarget, 0, 7593, -0.0040},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Note n(c.body, *c.entries);
        double r = 0, b = 0, g = 0, kelvin = -9, tint = -9;
        EXPECT_EQ(n.reader.GetWBPresetShady(&r, &b, &g, &kelvin, &tint), c.status);
        EXPECT_NEAR(r, 0.48828125, 1e-12);  // the multipliers are written all the same
        EXPECT_NEAR(kelvin, c.kelvin, 1e-9);
        EXPECT_NEAR(tint, c.tint, 1e-12);
        // A null tint asks for the multipliers only.
        r = 0;
        kelvin = -9;
        EXPECT_EQ(n.reader.GetWBPresetShady(&r, &b, &g, &kelvin, nullptr), 0);
        EXPECT_NEAR(r, 0.48828125, 1e-12);
        EXPECT_EQ(kelvin, -9);
    }
    // The default targets of all eight lights (body 1).
    Note n(1, {});
    typedef int16_t (QelZTiffExifKorvan::*Get)(double*, double*, double*, double*, double*) const;
    const struct {
        Get get;
        double kelvin, tint;
    } defaults[] = {
        {&QelZTiffExifKorvan::GetWBPresetFine, 5295, -0.0023},       {&QelZTiffExifKorvan::GetWBPresetShady, 7593, -0.0040},
        {&QelZTiffExifKorvan::GetWBPresetCloudy, 6188, -0.0034},     {&QelZTiffExifKorvan::GetWBPresetTungsten, 2785, 0.0047},
        {&QelZTiffExifKorvan::GetWBPresetFLDaylight, 5988, 0.0568},  {&QelZTiffExifKorvan::GetWBPresetFLDaytimeWhite, 4913, 0.0097},
        {&QelZTiffExifKorvan::GetWBPresetFLWhite, 4201, 0.0105},     {&QelZTiffExifKorvan::GetWBPresetFlash, 5402, 0.0},
    };
    for (const auto& d : defaults) {
        double r = 0, b = 0, g = 0, kelvin = 0, tint = 1;
        EXPECT_EQ((n.reader.*d.get)(&r, &b, &g, &kelvin, &tint), 0);
        EXPECT_EQ(kelvin, d.kelvin);
        EXPECT_DOUBLE_EQ(tint, d.tint);
        EXPECT_EQ(r + b + g, 3.0);  // no multiplier tags: neutral
    }
}

TEST(QelZTiffExifKorvanWB, AnalogGainsOnlyForLaterBodies) {
    DevelopSeams seams;
    Bytes analog;
    for (int v : {16384, 8192, 8192, 12288}) Be16(analog, v);
    const struct {
        int body;
        Bytes tag;
        double r, b;
    } cases[] = {
        {8, analog, 2.0, 1.5}, {1, analog, 1, 1}, {16, analog, 1, 1}, {8, Bytes(analog.begin(), analog.begin() + 7), 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        Note n(c.body, {TiffBytes::Undefined(542, c.tag)});
        double r = 0, b = 0, g = 0;
        EXPECT_EQ(n.reader.GetWBAnalog(&r, &b, &g), 0);
        EXPECT_EQ(r, c.r);
        EXPECT_EQ(b, c.b);
        EXPECT_EQ(g, 1.0);
    }
}

TEST(QelZTiffExifKorvanWB, PresetLists) {
    DevelopSeams seams;
    // Targets: the entries the tag holds, at most the count byte's.
    auto targets = [](int count, int held, size_t length) {
        Bytes b = {uint8_t(count)};
        for (int i = 0; i < held; ++i) {
            b.push_back(uint8_t(7 - i % 8));
            Be16(b, ColorTempCode(3000 + 250 * i));
            Be16(b, -15 * i);
        }
        b.resize(length, 0);
        return b;
    };
    const struct {
        const char* name;
        Bytes tag;
        int16_t status;
        int32_t entries;
    } targetCases[] = {
        {"nine entries", targets(9, 9, 46), 0, 9},
        {"count below the tag's entries", targets(3, 9, 46), 0, 3},
        {"count beyond the tag reads what it holds", targets(40, 9, 46), 0, 9},
        {"count beyond a longer tag", targets(200, 12, 61), 0, 12},
        {"count 0", targets(0, 9, 46), -1, 0},
        {"45 bytes", targets(9, 9, 45), -1, 0},
    };
    for (const auto& c : targetCases) {
        SCOPED_TRACE(c.name);
        Note n(12, {TiffBytes::Undefined(556, c.tag)});
        QelZBuffer<QelZTiffExifKorvan::_KVR_WBPRESET_TARGET> list;
        ASSERT_EQ(n.reader.GetWBPresetTargetList(&list), c.status);
        if (c.status != 0) continue;
        ASSERT_EQ(list.GetCount(), c.entries);
        for (int i = 0; i < c.entries; ++i) {
            EXPECT_EQ(list[i].m_iPresetNo, 7 - i % 8);
            EXPECT_EQ(list[i].m_dKelvin, 3000 + 250 * i);
            EXPECT_NEAR(list[i].m_dTint, -0.0015 * i, 1e-12);
        }
    }
    EXPECT_EQ(Note(12, {}).reader.GetWBPresetTargetList(nullptr), -1);

    // Gains: signed words, where the multiplier tags read the same words unsigned.
    auto gains = [](int count, int held, size_t length) {
        Bytes b = {uint8_t(count)};
        for (int i = 0; i < held; ++i) {
            b.push_back(uint8_t(i));
            for (int v : {0x9000, 4096, 4096, 8192 + i}) Be16(b, v);
        }
        b.resize(length, 0);
        return b;
    };
    const struct {
        const char* name;
        Bytes tag;
        int16_t status;
    } gainCases[] = {
        {"nine entries", gains(9, 9, 82), 0},
        {"81 bytes", gains(9, 9, 81), -1},  // 1 + 9 * 9 = 82 needed
        {"80 bytes", gains(8, 8, 80), -1},
        {"count beyond the tag", gains(10, 9, 82), -1},
        {"count 0", gains(0, 9, 82), -1},
    };
    for (const auto& c : gainCases) {
        SCOPED_TRACE(c.name);
        Note n(12, {TiffBytes::Undefined(557, c.tag), kBE.Short(513, {0x9000, 4096, 4096, 8192})});
        QelZBuffer<QelZTiffExifKorvan::_KVR_WBPRESET_GAIN> list;
        ASSERT_EQ(n.reader.GetWBPresetGainList(&list), c.status);
        if (c.status != 0) continue;
        ASSERT_EQ(list.GetCount(), 9);
        for (int i = 0; i < 9; ++i) {
            EXPECT_EQ(list[i].m_iPresetNo, i);
            EXPECT_NEAR(list[i].m_dGainR, -28672.0 / 4096, 1e-12);
            EXPECT_NEAR(list[i].m_dGainB, (8192.0 + i) / 4096, 1e-12);
            EXPECT_NEAR(list[i].m_dGainG, 0.5, 1e-12);
        }
        double r = 0, b = 0, g = 0;
        n.reader.GetWhiteBalance(&r, &b, &g);
        EXPECT_NEAR(r, 36864.0 / 4096, 1e-12);
    }
}

// A gain table: count, reference point, then entries.
Bytes GainTable(int16_t n, const Bytes& reference, const std::vector<Bytes>& entries, size_t length = 0) {
    Bytes b;
    Be16(b, n);
    TiffBytes::Append(b, reference);
    for (const Bytes& e : entries) TiffBytes::Append(b, e);
    if (length) b.resize(length, 0);
    return b;
}

TEST(QelZTiffExifKorvanWB, ColourTemperatureGainTable) {
    DevelopSeams seams;
    std::vector<Bytes> entries;
    const int32_t k[6] = {2500, 3200, 5600, 6500, 7500, 9000};
    for (int i = 0; i < 6; ++i) entries.push_back(WBPoint(k[i], 0.001 * (i - 2), 1.0 + 0.25 * i, 2.5 - 0.25 * i));
    const Bytes ref = WBPoint(4500, -0.003, 1.375, 1.625);
    {
        // The reference between the second and third entries: 1, 2, reference, 3, ...
        Note n(12, {TiffBytes::Undefined(545, GainTable(7, ref, entries))});
        _KVR_COLORTEMP_GAINTABLE t;
        ASSERT_EQ(n.reader.GetColortempGainTable(&t), 0);
        ASSERT_EQ(t.m_sNum, 7);
        EXPECT_EQ(t.m_dKelvin, 4500);
        EXPECT_NEAR(t.m_dTint, -0.003, 1e-12);
        EXPECT_EQ(t.m_dGainR, 1.375);
        EXPECT_EQ(t.m_dGainB, 1.625);
        const double kelvins[7] = {2500, 3200, 4500, 5600, 6500, 7500, 9000};
        const int source[7] = {0, 1, -1, 2, 3, 4, 5};
        for (int i = 0; i < 7; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(t.m_arKelvin[i], kelvins[i]);
            const int s = source[i];
            EXPECT_NEAR(t.m_arTint[i], s < 0 ? -0.003 : 0.001 * (s - 2), 1e-12);
            EXPECT_EQ(t.m_arGain[i].x, s < 0 ? 1.375 : 1.0 + 0.25 * s);
            EXPECT_EQ(t.m_arGain[i].y, s < 0 ? 1.625 : 2.5 - 0.25 * s);
        }
    }
    // Refusals.
    const struct {
        const char* name;
        Bytes tag;
    } refused[] = {
        {"52 bytes", GainTable(7, ref, entries, 52)},
        {"n = 1", GainTable(1, ref, entries)},
        {"n = 0", GainTable(0, ref, entries)},
        {"n negative", GainTable(-7, ref, entries)},
        {"entries beyond the tag", GainTable(8, ref, entries)},
        {"reference below every entry", GainTable(7, WBPoint(2000, 0, 1, 1), entries)},
        {"reference above every entry", GainTable(7, WBPoint(9500, 0, 1, 1), entries)},
        {"reference equal to an entry", GainTable(7, WBPoint(3200, 0, 1, 1), entries)},
        {"n = 2 leaves no place between entries", GainTable(2, ref, entries, 53)},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        Note n(12, {TiffBytes::Undefined(545, c.tag)});
        _KVR_COLORTEMP_GAINTABLE t;
        EXPECT_EQ(n.reader.GetColortempGainTable(&t), -1);
    }
    // Entries out of order: the reference is inserted once and the table keeps n points.
    std::vector<Bytes> shuffled = {WBPoint(3000, 0, 1, 1), WBPoint(6000, 0, 1, 1), WBPoint(4000, 0, 1, 1),
                                   WBPoint(7000, 0, 1, 1), WBPoint(4200, 0, 1, 1), WBPoint(8000, 0, 1, 1)};
    Note n(12, {TiffBytes::Undefined(545, GainTable(7, WBPoint(5000, 0, 2, 2), shuffled))});
    _KVR_COLORTEMP_GAINTABLE t;
    ASSERT_EQ(n.reader.GetColortempGainTable(&t), 0);
    const double order[7] = {3000, 5000, 6000, 4000, 7000, 4200, 8000};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(t.m_arKelvin[i], order[i]) << i;
    EXPECT_EQ(n.reader.GetColortempGainTable(nullptr), -1);
}

TEST(QelZTiffExifKorvanWB, Adjustment) {
    DevelopSeams seams;
    Bytes tag;
    for (int v : {8192, 4096, -8192, 16384, 0, 1, -1, 8000}) Be16(tag, v);
    tag.push_back(0xAB);
    tag.push_back(0xCD);
    Note n(5, {TiffBytes::Undefined(546, tag)});
    _KVR_WB_ADJUSTMENT a;
    QelZBuffer<uint8_t> raw;
    ASSERT_EQ(n.reader.GetWBAdjustment(&a, &raw), 0);
    const double expect[8] = {1, 0.5, -1, 2, 0, 1.0 / 8192, -1.0 / 8192, 8000.0 / 8192};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(a.m_dAdjust[i], expect[i]) << i;
    EXPECT_EQ(a.m_bAdjust16, 0xAB);
    EXPECT_EQ(a.m_bAdjust17, 0xCD);
    EXPECT_EQ(exif_test::ToBytes(raw), tag);
    // Short: the defaults, raw as it was.
    Note shortTag(5, {TiffBytes::Undefined(546, Bytes(tag.begin(), tag.begin() + 17))});
    ASSERT_EQ(shortTag.reader.GetWBAdjustment(&a, &raw), 0);
    const double defaults[8] = {1.016, 0.981, 0.984, 1.019, 1.04, 1.03, 0.975, 0.97};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(a.m_dAdjust[i], defaults[i]) << i;
    EXPECT_EQ(a.m_bAdjust16 + a.m_bAdjust17, 0);
    EXPECT_EQ(exif_test::ToBytes(raw), tag);
    EXPECT_EQ(shortTag.reader.GetWBAdjustment(nullptr, &raw), -1);
}

// ---- The calculator ----

class QelZTiffExifKorvanWBCalc : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(QelZColorCIE::Init(), 0); }
    DevelopSeams seams;

    // Physically consistent gains for a temperature: a plain calculator on the sensor matrix's
    // primaries and the default reference point.
    static void Gains(const _QELZMATRIX3& sensor, double kelvin, double tint, double* r, double* b) {
        _QELZVECTOR2 p[3];
        ASSERT_EQ(QelZColorCIE::sRGB2vRGB(p, sensor), 0);
        QelZWBCalc plain;
        ASSERT_EQ(plain.Init(_QELZVECTOR2{1.432129, 1.044434}, 5200, 0.003, p, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr, 0, nullptr, nullptr, nullptr),
                  0);
        ASSERT_EQ(plain.Kelvin2WBInternal(r, b, kelvin, tint), 0);
    }
    // A multiplier tag whose red and blue ratios are the gains (green 8192 each).
    static Entry LightTag(uint16_t tag, double r, double b) {
        return kBE.Short(tag, {uint16_t(std::lround(r * 8192)), 8192, 8192, uint16_t(std::lround(b * 8192))});
    }
    // Each (kelvin, tint) converts back to the getter's gains.
    static void ExpectPresets(const QelZWBCalc& calc, const std::vector<double>& kelvins, const std::vector<double>& tints,
                              const std::vector<_QELZVECTOR2>& gains) {
        for (size_t i = 0; i < kelvins.size(); ++i) {
            SCOPED_TRACE(kelvins[i]);
            double r = 0, b = 0;
            ASSERT_EQ(calc.Kelvin2WB(&r, &b, kelvins[i], tints[i]), 0);
            EXPECT_NEAR(r, gains[i].x, 1e-9);
            EXPECT_NEAR(b, gains[i].y, 1e-9);
        }
    }
};

TEST_F(QelZTiffExifKorvanWBCalc, Body1PresetsWithDefaultTargets) {
    const _QELZMATRIX3 sensor = QelZTiffExifKorvan::s_DefaultCCD2SMatrix;
    // Tags 525 to 528 with gains that fit the default targets; tag 541 and analog gains are
    // ignored for body 1.
    const double kelvin[4] = {5295, 7593, 6188, 2785}, tint[4] = {-0.0023, -0.0040, -0.0034, 0.0047};
    std::vector<Entry> e = {TiffBytes::Undefined(541, Bytes(18, 0)), TiffBytes::Undefined(542, Bytes(8, 0x40))};
    for (int i = 0; i < 4; ++i) {
        double r = 0, b = 0;
        Gains(sensor, kelvin[i], tint[i], &r, &b);
        e.push_back(LightTag(uint16_t(525 + i), r, b));
    }
    Note n(1, e);
    QelZWBCalc calc;
    ASSERT_EQ(n.reader.GetWBCalc(&calc), 0);
    EXPECT_EQ(calc.m_RefGain.x, 1.432129);
    EXPECT_EQ(calc.m_RefGain.y, 1.044434);
    EXPECT_EQ(calc.m_RefKelvin, 5200);
    EXPECT_EQ(calc.m_RefDelta, 0.003);
    EXPECT_EQ(calc.m_TableCount, 4 + 2);
    // The list in ascending temperature: tungsten, fine, cloudy, shade.
    std::vector<_QELZVECTOR2> gains(4);
    n.reader.GetWhiteBalanceTungsten(&gains[0].x, &gains[0].y, nullptr);
    n.reader.GetWhiteBalanceFine(&gains[1].x, &gains[1].y, nullptr);
    n.reader.GetWhiteBalanceCloudy(&gains[2].x, &gains[2].y, nullptr);
    n.reader.GetWhiteBalanceShady(&gains[3].x, &gains[3].y, nullptr);
    ExpectPresets(calc, {2785, 5295, 6188, 7593}, {0.0047, -0.0023, -0.0034, -0.0040}, gains);
    _QELZVECTOR2 primaries[3];
    ASSERT_EQ(QelZColorCIE::sRGB2vRGB(primaries, sensor), 0);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(calc.m_CameraPrimaries[i].x, primaries[i].x);
        EXPECT_EQ(calc.m_CameraPrimaries[i].y, primaries[i].y);
    }
}

TEST_F(QelZTiffExifKorvanWBCalc, Body8PresetsSortedByTheirTargets) {
    const double rows[3][3] = {{1.375, -0.125, 0}, {-0.375, 1.25, -0.25}, {0, -0.125, 1.25}};
    const Bytes matrixBytes = StoredMatrixBytes(rows);
    _QELZMATRIX3 sensor;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) sensor.At(r, c) = rows[r][c];
    // Targets in tag order fine, shade, cloudy, tungsten and the three fluorescents; flash too,
    // which is never used.
    const double kelvin[8] = {5300, 7500, 6200, 2800, 6000, 4900, 4200, 3300};
    const double tint[8] = {-0.002, -0.004, -0.003, 0.004, 0.005, 0.001, 0.002, 0};
    Bytes analog;
    for (int v : {16384, 8192, 8192, 12288}) Be16(analog, v);  // 2.0 and 1.5
    std::vector<Entry> e = {TiffBytes::Undefined(541, matrixBytes), TiffBytes::Undefined(542, analog)};
    std::vector<_QELZVECTOR2> physical(8);
    for (int i = 0; i < 8; ++i) {
        Gains(sensor, kelvin[i], tint[i], &physical[size_t(i)].x, &physical[size_t(i)].y);
        // Stored before the analog gains, which the set-up multiplies in.
        e.push_back(LightTag(uint16_t(525 + i), physical[size_t(i)].x / 2.0, physical[size_t(i)].y / 1.5));
        e.push_back(TiffBytes::Undefined(uint16_t(83 + i), Target(ColorTempCode(int32_t(kelvin[i])), int16_t(std::lround(tint[i] * 10000)))));
    }
    Note n(8, e);
    QelZWBCalc calc;
    ASSERT_EQ(n.reader.GetWBCalc(&calc), 0);
    EXPECT_EQ(calc.m_TableCount, 7 + 2);
    // Reference: the fine-weather entry, scaled by the analog gains.
    double fr = 0, fb = 0;
    n.reader.GetWhiteBalanceFine(&fr, &fb, nullptr);
    EXPECT_EQ(calc.m_RefGain.x, fr * 2.0);
    EXPECT_EQ(calc.m_RefGain.y, fb * 1.5);
    EXPECT_EQ(calc.m_RefKelvin, 5300);
    EXPECT_EQ(calc.m_RefDelta, -0.002);
    typedef int16_t (QelZTiffExifKorvan::*Get)(double*, double*, double*) const;
    const Get lights[7] = {&QelZTiffExifKorvan::GetWhiteBalanceFine,       &QelZTiffExifKorvan::GetWhiteBalanceShady,
                           &QelZTiffExifKorvan::GetWhiteBalanceCloudy,     &QelZTiffExifKorvan::GetWhiteBalanceTungsten,
                           &QelZTiffExifKorvan::GetWhiteBalanceFLDaylight, &QelZTiffExifKorvan::GetWhiteBalanceFLDaytimeWhite,
                           &QelZTiffExifKorvan::GetWhiteBalanceFLWhite};
    std::vector<double> ks, ts;
    std::vector<_QELZVECTOR2> gains;
    for (int i = 0; i < 7; ++i) {
        double r = 0, b = 0;
        (n.reader.*lights[i])(&r, &b, nullptr);
        ks.push_back(kelvin[i]);
        ts.push_back(tint[i]);
        gains.push_back(_QELZVECTOR2{r * 2.0, b * 1.5});
    }
    ExpectPresets(calc, ks, ts, gains);

    // A preset whose target tag is missing is left out; the list stays ascending.
    std::vector<Entry> withoutCloudy;
    for (const Entry& x : e)
        if (x.tag != 85) withoutCloudy.push_back(x);
    Note m(8, withoutCloudy);
    QelZWBCalc partial;
    ASSERT_EQ(m.reader.GetWBCalc(&partial), 0);
    EXPECT_EQ(partial.m_TableCount, 6 + 2);
    ks.erase(ks.begin() + 2);
    ts.erase(ts.begin() + 2);
    gains.erase(gains.begin() + 2);
    ExpectPresets(partial, ks, ts, gains);

    // Without the sensor matrix: -1 and the calculator untouched.
    std::vector<Entry> withoutMatrix(e.begin() + 1, e.end());
    Note none(8, withoutMatrix);
    QelZWBCalc untouched;
    const double before = untouched.m_RefKelvin;
    EXPECT_EQ(none.reader.GetWBCalc(&untouched), -1);
    EXPECT_EQ(untouched.m_RefKelvin, before);
    EXPECT_EQ(n.reader.GetWBCalc(nullptr), -1);
}

TEST_F(QelZTiffExifKorvanWBCalc, Body12GainTableScaledByAnalogGains) {
    const _QELZMATRIX3 sensor = QelZTiffExifKorvan::s_DefaultCCD2SMatrix;
    const double rows[3][3] = {{sensor.At(0, 0), sensor.At(0, 1), sensor.At(0, 2)},
                               {sensor.At(1, 0), sensor.At(1, 1), sensor.At(1, 2)},
                               {sensor.At(2, 0), sensor.At(2, 1), sensor.At(2, 2)}};
    Bytes analog;
    for (int v : {16384, 8192, 8192, 12288}) Be16(analog, v);
    const double kelvin[5] = {2600, 3800, 5000, 6600, 9000}, tint[5] = {0.003, 0.001, 0, -0.001, -0.002};
    std::vector<Bytes> entries;
    Bytes reference;
    for (int i = 0; i < 5; ++i) {
        double r = 0, b = 0;
        Gains(sensor, kelvin[i], tint[i], &r, &b);
        const Bytes p = WBPoint(int32_t(kelvin[i]), tint[i], r / 2.0, b / 1.5);
        if (i == 2) reference = p;
        else entries.push_back(p);
    }
    Note n(12, {TiffBytes::Undefined(541, StoredMatrixBytes(rows)), TiffBytes::Undefined(542, analog),
                TiffBytes::Undefined(545, GainTable(5, reference, entries, 53))});
    _KVR_COLORTEMP_GAINTABLE t;
    ASSERT_EQ(n.reader.GetColortempGainTable(&t), 0);
    QelZWBCalc calc;
    ASSERT_EQ(n.reader.GetWBCalc(&calc), 0);
    EXPECT_EQ(calc.m_RefGain.x, t.m_dGainR * 2.0);
    EXPECT_EQ(calc.m_RefGain.y, t.m_dGainB * 1.5);
    EXPECT_EQ(calc.m_RefKelvin, 5000);
    EXPECT_EQ(calc.m_TableCount, 5 + 2);
    std::vector<double> ks, ts;
    std::vector<_QELZVECTOR2> gains;
    for (int i = 0; i < 5; ++i) {
        ks.push_back(t.m_arKelvin[i]);
        ts.push_back(t.m_arTint[i]);
        gains.push_back(_QELZVECTOR2{t.m_arGain[i].x * 2.0, t.m_arGain[i].y * 1.5});
    }
    ExpectPresets(calc, ks, ts, gains);
}

}  // namespace
