// The camera data of the Korvan notes: presets by body group into the slots of their meaning,
// the early firmware's analog-gain presets, lens curves and centre, shading tables (all of 4096
// bytes or none), the key and reversal-film tables with their curves (built once, also under
// eight threads at once), and the camera's own matrices and tone curve for JPEG and TIFF files.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "qele/raw/KvrTestFile.h"
#include "qelz/curve/QelZCnvPolyLine.h"
#include "qelz/makernote/KorvanDevelop.h"
#include "qelz/runtime/QelZMatrix3.h"

namespace {

using kvrtest::KvrLayout;
using kvrtest::ReadNote;
using morvelin_tiff::Bytes;
using morvelin_tiff::Entry;
using morvelin_tiff::TiffBytes;
namespace kt = korvan_test;

KvrLayout NoteOf(int body, std::vector<Entry> entries) {
    KvrLayout s;
    s.body = body;
    s.extraNote = std::move(entries);
    return s;
}

Bytes TargetList(const std::vector<std::pair<int, int>>& kindKelvin) {
    Bytes b = {uint8_t(kindKelvin.size())};
    for (const auto& k : kindKelvin) {
        b.push_back(uint8_t(k.first));
        kt::Be16(b, kt::ColorTempCode(k.second));
        kt::Be16(b, 10 * k.first - 40);
    }
    return b;
}
Bytes GainList(const std::vector<int>& kinds) {
    Bytes b = {uint8_t(kinds.size())};
    for (int k : kinds) {
        b.push_back(uint8_t(k));
        for (int v : {6000 + 100 * k, 4096, 4096, 9000 - 100 * k}) kt::Be16(b, v);
    }
    return b;
}

}  // namespace

TEST(QelEISInputBayerKVRCamera, PresetsByBodyGroupGoToTheSlotsOfTheirMeaning) {
    kt::DevelopSeams seams;
    TiffBytes t(true);
    QelEISInputBayerKVR::BodyTables tables;
    tables.newestGroupFrom = 12;
    tables.earlyFirmwareText = "KV-5 Ver1.00";
    QelEISInputBayerKVR::SetBodyTables(&tables);

    // Newest group: targets matched with the first gain record of their kind; kind 3 (tungsten)
    // has no gain record and stays absent, kind 8 is out of range.
    {
        ReadNote n(NoteOf(12, {TiffBytes::Undefined(556, TargetList({{0, 5200}, {1, 7400}, {2, 6100}, {3, 2900},
                                                                       {4, 5900}, {5, 5000}, {6, 4100}, {7, 5500},
                                                                       {8, 3000}})),
                               TiffBytes::Undefined(557, GainList({0, 1, 2, 4, 5, 6, 7, 8, 5})),
                               t.Short(513, {4000, 8192, 8192, 6000})}));
        ASSERT_EQ(n.status, 0);
        QelZBuffer<QelZTiffExifKorvan::_KVR_WBPRESET_GAIN> gains;
        QelZBuffer<QelZTiffExifKorvan::_KVR_WBPRESET_TARGET> targets;
        ASSERT_EQ(n.note.GetWBPresetGainList(&gains), 0);
        ASSERT_EQ(n.note.GetWBPresetTargetList(&targets), 0);
        QelERawInfo raw;
        ASSERT_EQ(QelEISInputBayerKVR::SetWBPresetKVR2RawInfo(&raw, &n.note), 0);
        EXPECT_TRUE(raw.m_WBCamera.m_bValid);
        const int slotOfKind[8] = {0, 2, 1, 6, 3, 4, 5, 7};
        for (int kind = 0; kind < 8; ++kind) {
            SCOPED_TRACE(kind);
            const QelERawInfoWB& wb = raw.m_WBPreset[slotOfKind[kind]].m_WB;
            if (kind == 3) {
                EXPECT_FALSE(wb.m_bValid);
                continue;
            }
            ASSERT_TRUE(wb.m_bValid);
            int g = 0;
            while (gains.GetData()[g].m_iPresetNo != kind) ++g;
            EXPECT_DOUBLE_EQ(wb.m_dGainR, gains.GetData()[g].m_dGainR);
            EXPECT_DOUBLE_EQ(wb.m_dGainB, gains.GetData()[g].m_dGainB);
            EXPECT_DOUBLE_EQ(wb.m_dKelvin, targets.GetData()[kind].m_dKelvin);
            EXPECT_DOUBLE_EQ(wb.m_dDeltaUV, targets.GetData()[kind].m_dTint);
        }
        // Daytime-white fluorescent (kind 5) in slot 4, white fluorescent (kind 6) in slot 5.
        EXPECT_STREQ(QelERawInfo::GetWBPresetMethodName(4), "WB_C_FLUORESCENT_DAYTIMEWHITE");
        EXPECT_DOUBLE_EQ(raw.m_WBPreset[4].m_WB.m_dKelvin, targets.GetData()[5].m_dKelvin);
        EXPECT_DOUBLE_EQ(raw.m_WBPreset[5].m_WB.m_dKelvin, targets.GetData()[6].m_dKelvin);
    }
    // The first body: the per-light multipliers, four of them with fixed targets.
    {
        std::vector<Entry> e;
        for (int i = 0; i < 8; ++i)
            e.push_back(t.Short(uint16_t(525 + i), {uint16_t(7000 + 400 * i), 8192, 8192, uint16_t(9000 - 300 * i)}));
        ReadNote n(NoteOf(1, e));
        QelERawInfo raw;
        ASSERT_EQ(QelEISInputBayerKVR::SetWBPresetKVR2RawInfo(&raw, &n.note), 0);
        double r = 0, b = 0, g = 0;
        n.note.GetWhiteBalanceFLDaytimeWhite(&r, &b, &g);
        EXPECT_DOUBLE_EQ(raw.m_WBPreset[QelERawInfo::WB_SLOT_FLUORESCENT_DAYTIMEWHITE].m_WB.m_dGainR, r);
        n.note.GetWhiteBalanceTungsten(&r, &b, &g);
        EXPECT_DOUBLE_EQ(raw.m_WBPreset[QelERawInfo::WB_SLOT_TUNGSTEN].m_WB.m_dGainB, b);
        const struct {
            int slot;
            double kelvin, dev;
        } fixed[] = {{0, 5295, -0.0023}, {1, 6188, -0.0034}, {2, 7593, -0.004}, {6, 2785, 0.0047}};
        for (const auto& f : fixed) {
            EXPECT_EQ(raw.m_WBPreset[f.slot].m_WB.m_dKelvin, f.kelvin);
            EXPECT_EQ(raw.m_WBPreset[f.slot].m_WB.m_dDeltaUV, f.dev);
        }
        EXPECT_EQ(raw.m_WBPreset[QelERawInfo::WB_SLOT_FLASH].m_WB.m_dKelvin, 0.0);
        EXPECT_TRUE(raw.m_WBPreset[QelERawInfo::WB_SLOT_FLASH].m_WB.m_bValid);
    }
    // The early firmware: the fixed constants over the analog gains (2.0 red, 1.5 blue).
    {
        KvrLayout s = NoteOf(5, {TiffBytes::Undefined(542, [] {
                                     Bytes a;
                                     for (int v : {16384, 8192, 8192, 12288}) kt::Be16(a, v);
                                     return a;
                                 }())});
        s.software = "KV-5 Ver1.00";
        ReadNote n(s);
        double ar = 0, ab = 0, ag = 0;
        n.note.GetWBAnalog(&ar, &ab, &ag);
        ASSERT_GT(ar, 0);
        QelERawInfo raw;
        ASSERT_EQ(QelEISInputBayerKVR::SetWBPresetKVR2RawInfo(&raw, &n.note), 0);
        const struct {
            int slot;
            double r, b, kelvin, dev;
        } rows[] = {{0, 2.481617188, 1.619254818, 5705, 0.0043},
                    {1, 2.618106927, 1.501531484, 6500, 0.0037},
                    {2, 2.878675938, 1.245098706, 8000, 0.0026},
                    {6, 1.4820316, 3.238511224, 3357, 0.005}};
        for (const auto& row : rows) {
            EXPECT_DOUBLE_EQ(raw.m_WBPreset[row.slot].m_WB.m_dGainR, row.r / ar);
            EXPECT_DOUBLE_EQ(raw.m_WBPreset[row.slot].m_WB.m_dGainB, row.b / ab);
            EXPECT_EQ(raw.m_WBPreset[row.slot].m_WB.m_dKelvin, row.kelvin);
            EXPECT_EQ(raw.m_WBPreset[row.slot].m_WB.m_dDeltaUV, row.dev);
        }
        EXPECT_FALSE(raw.m_WBPreset[QelERawInfo::WB_SLOT_FLASH].m_WB.m_bValid);
        // Another Software text: the per-light presets of the note.
        s.software = "KV-5 Ver1.01";
        ReadNote other(NoteOf(5, kt::DevelopEntries(t)));
        QelERawInfo raw2;
        ASSERT_EQ(QelEISInputBayerKVR::SetWBPresetKVR2RawInfo(&raw2, &other.note), 0);
        double r = 0, b = 0, g = 0, k = 0, d = 0;
        ASSERT_EQ(other.note.GetWBPresetFLWhite(&r, &b, &g, &k, &d), 0);
        EXPECT_DOUBLE_EQ(raw2.m_WBPreset[QelERawInfo::WB_SLOT_FLUORESCENT_WHITE].m_WB.m_dGainR, r);
        EXPECT_DOUBLE_EQ(raw2.m_WBPreset[QelERawInfo::WB_SLOT_FLUORESCENT_WHITE].m_WB.m_dKelvin, k);
    }
    QelEISInputBayerKVR::SetBodyTables(nullptr);
    // Failures: null arguments and an unreadable body model.
    ReadNote n(NoteOf(5, {}));
    QelERawInfo raw;
    EXPECT_EQ(QelEISInputBayerKVR::SetWBPresetKVR2RawInfo(nullptr, &n.note), -1);
    EXPECT_EQ(QelEISInputBayerKVR::SetWBPresetKVR2RawInfo(&raw, nullptr), -1);
    KvrLayout noModel = NoteOf(5, {TiffBytes::Ascii(5, "x")});
    ReadNote bad(noModel);
    EXPECT_EQ(QelEISInputBayerKVR::SetWBPresetKVR2RawInfo(&raw, &bad.note), -1);
}

TEST(QelEISInputBayerKVRCamera, LensCurvesAndCentre) {
    kt::DevelopSeams seams;
    TiffBytes t(true);
    auto noteWith = [&](int16_t cx, int16_t cy) {
        kt::Aberration ab;
        ab.radius2 = 2500;
        ab.dist[2] = 1000;
        ab.ca1[0] = 300;
        ab.ca2[2] = -200;
        ab.centerX = cx;
        ab.centerY = cy;
        return NoteOf(9, {TiffBytes::Undefined(566, kt::AberrationBytes(ab))});
    };
    const _QELZRECT rect{0, 0, 6, 8};
    {
        // Offsets (-0.75, 1) in units of 1/256 put the centre at (0.75, 0.25) of a 6 x 8 rectangle.
        ReadNote n(noteWith(-192, 256));
        QelERawInfo raw;
        ASSERT_EQ(QelEISInputBayerKVR::SetLensInfoRawInfo(&raw, &n.note, rect), 0);
        EXPECT_TRUE(raw.m_bValidLensDistortion);
        EXPECT_GT(raw.m_LensDistortionCurve.GetPointNum(), 1);
        EXPECT_DOUBLE_EQ(raw.m_dLensDistortionLength, 10.0);
        EXPECT_TRUE(raw.m_bLensDistortionFlag1 && raw.m_bLensDistortionFlag2);
        EXPECT_TRUE(raw.m_RBLens.m_bValid);
        EXPECT_FALSE(raw.m_RBCamera.m_bValid);
        EXPECT_GT(raw.m_RBLens.m_CurveR.GetPointNum(), 1);
        ASSERT_TRUE(raw.m_bValidOpticalCenter);
        EXPECT_NEAR(raw.m_dOpticalCenterX, 0.75, 1e-12);
        EXPECT_NEAR(raw.m_dOpticalCenterY, 0.25, 1e-12);
        // A rectangle of no size clears the distortion that was there.
        ASSERT_EQ(QelEISInputBayerKVR::SetLensInfoRawInfo(&raw, &n.note, _QELZRECT{0, 0, 0, 0}), 0);
        EXPECT_FALSE(raw.m_bValidLensDistortion);
        EXPECT_EQ(raw.m_LensDistortionCurve.GetPointNum(), 0);
        EXPECT_EQ(raw.m_dLensDistortionLength, 0.0);
    }
    {
        // A centre at 1.25 of the width is not stored.
        ReadNote n(noteWith(-576, 0));
        QelERawInfo raw;
        ASSERT_EQ(QelEISInputBayerKVR::SetLensInfoRawInfo(&raw, &n.note, rect), 0);
        EXPECT_FALSE(raw.m_bValidOpticalCenter);
        EXPECT_TRUE(raw.m_bValidLensDistortion);
    }
    // No lens data: nothing stored, 0; null arguments -1.
    ReadNote none(NoteOf(9, {}));
    QelERawInfo raw;
    EXPECT_EQ(QelEISInputBayerKVR::SetLensInfoRawInfo(&raw, &none.note, rect), 0);
    EXPECT_FALSE(raw.m_bValidLensDistortion || raw.m_RBLens.m_bValid || raw.m_bValidOpticalCenter);
    EXPECT_EQ(QelEISInputBayerKVR::SetLensInfoRawInfo(nullptr, &none.note, rect), -1);
    EXPECT_EQ(QelEISInputBayerKVR::SetLensInfoRawInfo(&raw, nullptr, rect), -1);
}

TEST(QelEISInputBayerKVRCamera, ShadingTablesAllOf4096BytesOrNone) {
    kt::DevelopSeams seams;
    auto table = [](int size, uint8_t seed) {
        kt::ScrambledRecord r{int16_t(size), {}};
        for (int i = 0; i < size / 4; ++i) r.words.push_back(uint32_t(seed) * 0x01010101u + uint32_t(i));
        return r;
    };
    struct Case {
        const char* name;
        std::vector<int> sizes;
        bool stored;
    } cases[] = {{"two full tables", {4096, 4096}, true},
                 {"one of 4092 bytes", {4096, 4092}, false},
                 {"one short table alone", {4092}, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<kt::ScrambledRecord> records;
        for (size_t i = 0; i < c.sizes.size(); ++i) records.push_back(table(c.sizes[i], uint8_t(i + 1)));
        ReadNote n(NoteOf(9, {TiffBytes::Undefined(1030, kt::ScrambledContainer(1030, records))}));
        int32_t size = 0;
        QelZBuffer<QelZBuffer<uint8_t>> tables;
        ASSERT_EQ(n.note.GetShadowCorrectFactTbl(&size, tables), 0);
        QelERawInfo raw;
        ASSERT_EQ(QelEISInputBayerKVR::SetShadowCorrect2RawInfo(&raw, &n.note), 0);
        EXPECT_EQ(raw.m_bValidShadowCorrectTbl, c.stored);
        EXPECT_EQ(raw.m_ShadowCorrectTbl.GetCount(), c.stored ? int32_t(c.sizes.size()) : 0);
        if (c.stored) {
            for (int32_t i = 0; i < tables.GetCount(); ++i)
                EXPECT_EQ(0, std::memcmp(raw.m_ShadowCorrectTbl.GetData()[i].GetData(), tables.GetData()[i].GetData(), 4096));
        }
    }
    ReadNote none(NoteOf(9, {}));
    QelERawInfo raw;
    EXPECT_EQ(QelEISInputBayerKVR::SetShadowCorrect2RawInfo(&raw, &none.note), 0);
    EXPECT_FALSE(raw.m_bValidShadowCorrectTbl);
    EXPECT_EQ(QelEISInputBayerKVR::SetShadowCorrect2RawInfo(nullptr, &none.note), -1);
}

TEST(QelEISInputBayerKVRCamera, KeyAndReversalFilmTablesKeepTheirRowsAndShapes) {
    const int rows[][3] = {{0, 0, 0},         {512, 1024, 256},   {1024, 1897, 512},  {1536, 2561, 793},
                           {2048, 3079, 1129}, {2560, 3477, 1535}, {3072, 3771, 2040}, {3584, 3974, 2728},
                           {4086, 4093, 4046}, {4095, 4095, 4095}};
    const uint16_t* P = QelEISInputBayerKVR::m_KeyTblP;
    const uint16_t* M = QelEISInputBayerKVR::m_KeyTblM;
    for (const auto& r : rows) {
        EXPECT_EQ(P[r[0]], r[1]) << r[0];
        EXPECT_EQ(M[r[0]], r[2]) << r[0];
    }
    for (int i = 0; i < 4096; ++i) {
        if (i <= 513) {
            EXPECT_EQ(P[i], 2 * i);
        }
        if (i <= 1026) {
            EXPECT_EQ(M[i], i / 2);
        }
        if (i > 0) {
            EXPECT_GE(P[i], P[i - 1]);
            EXPECT_GE(M[i], M[i - 1]);
        }
        if (i < 4095) {
            EXPECT_LT(P[i], 4095);
        }
        EXPECT_LE(std::abs(int(M[P[i]]) - i), 4) << i;
    }
    const struct {
        const uint8_t* t;
        int firstNonZero, firstFull;
        int rows[11][2];
    } films[] = {
        {QelEISInputBayerKVR::m_ToneTbl4Reversalfilm100, 10, 4072,
         {{0, 0}, {5, 0}, {16, 1}, {64, 9}, {128, 24}, {256, 57}, {512, 118}, {1024, 179}, {1536, 208}, {2048, 226}, {3072, 246}}},
        {QelEISInputBayerKVR::m_ToneTbl4Reversalfilm200, 5, 4011,
         {{0, 0}, {10, 2}, {16, 4}, {64, 24}, {128, 57}, {256, 118}, {512, 179}, {1024, 223}, {1536, 239}, {2048, 246}, {3072, 252}}},
    };
    for (const auto& f : films) {
        for (const auto& r : f.rows) EXPECT_EQ(f.t[r[0]], r[1]) << r[0];
        EXPECT_EQ(f.t[f.firstNonZero - 1], 0);
        EXPECT_EQ(f.t[f.firstNonZero], 1);
        EXPECT_EQ(f.t[f.firstFull - 1], 254);
        EXPECT_EQ(f.t[f.firstFull], 255);
        EXPECT_EQ(f.t[4095], 255);
        for (int i = 1; i < 4096; ++i) EXPECT_GE(f.t[i], f.t[i - 1]);
    }
}

TEST(QelEISInputBayerKVRCamera, KeyCurvesAreBuiltOnceEvenUnderEightThreads) {
    // Counts outside 2 to 4087 build nothing.
    EXPECT_EQ(QelEISInputBayerKVR::InitKeyTbl(1), -1);
    EXPECT_EQ(QelEISInputBayerKVR::InitKeyTbl(4088), -1);
    EXPECT_FALSE(QelEISInputBayerKVR::IsValidKeyTbl());
    std::vector<std::thread> threads;
    std::vector<int16_t> status(8, -9);
    for (int i = 0; i < 8; ++i) threads.emplace_back([&status, i] { status[size_t(i)] = QelEISInputBayerKVR::InitKeyTbl(4087); });
    for (auto& th : threads) th.join();
    for (int16_t st : status) EXPECT_EQ(st, 0);
    ASSERT_TRUE(QelEISInputBayerKVR::IsValidKeyTbl());
    const QelZCnvPolyLine& m = QelEISInputBayerKVR::GetKeyTblMCnvPolyLine();
    const QelZCnvPolyLine& p = QelEISInputBayerKVR::GetKeyTblPCnvPolyLine();
    ASSERT_EQ(m.GetPointNum(), 4087);
    ASSERT_EQ(p.GetPointNum(), 4087);
    EXPECT_DOUBLE_EQ(m.GetPoints()[4086].x, 1.0);
    EXPECT_DOUBLE_EQ(m.GetPoints()[4086].y, 4046.0 / 4086.0);
    EXPECT_DOUBLE_EQ(p.GetPoints()[4086].y, 4093.0 / 4086.0);
    EXPECT_DOUBLE_EQ(p.GetPoints()[512].y, 1024.0 / 4086.0);
    // A later call with another count leaves the curves as built.
    EXPECT_EQ(QelEISInputBayerKVR::InitKeyTbl(100), 0);
    EXPECT_EQ(m.GetPointNum(), 4087);

    QelZCnvPolyLine low, high;
    EXPECT_EQ(QelEISInputBayerKVR::GetKeyTblMP(nullptr, &high), -1);
    EXPECT_EQ(high.GetPointNum(), 0);
    ASSERT_EQ(QelEISInputBayerKVR::GetKeyTblMP(&low, &high), 0);
    EXPECT_EQ(low.GetPointNum(), 4087);
    EXPECT_DOUBLE_EQ(high.GetPoints()[1024].y, 1897.0 / 4086.0);

    const struct {
        int level;
        double factor;
    } contrast[] = {{-5, 1.0}, {-4, 0.3}, {-3, 0.4}, {-2, 0.5}, {-1, 0.6}, {0, 0.7}, {1, 0.8}, {2, 0.9},
                    {3, 1.0},  {4, 1.125}, {5, 1.25}, {6, 1.5}, {7, 1.7}, {8, 1.9}, {9, 2.1}, {10, 1.0}};
    for (const auto& c : contrast) EXPECT_EQ(QelEISInputBayerKVR::GetContrastFact(c.level), c.factor) << c.level;
}

TEST(QelEISInputBayerKVRCamera, BuiltInModeMatricesHaveColumnsSummingTo256) {
    int32_t n = 0;
    const QelEISInputBayerKVR::ModeMatrixRow* rows = QelEISInputBayerKVR::GetModeMatrixTable(&n);
    ASSERT_EQ(n, 33);
    for (int32_t i = 0; i < n; ++i)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(rows[i].m[c] + rows[i].m[3 + c] + rows[i].m[6 + c], 256) << rows[i].mode << "/" << rows[i].firstBody;
}

namespace {

const double kCamS[3][3] = {{1.25, -0.25, 0}, {-0.125, 1.25, -0.125}, {0, -0.5, 1.5}};
const double kCamA[3][3] = {{1.5, -0.5, 0}, {-0.25, 1.5, -0.25}, {0, -0.25, 1.25}};
const double kList[2][3][3] = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{1.125, -0.125, 0}, {0, 1.25, -0.25}, {0, -0.25, 1.25}}};
const double kF[3][3] = {{0.875, 0, 0}, {0.125, 1, 0.25}, {0, 0, 0.75}};

QelZMatrix3 Mat(const double m[3][3]) {
    QelZMatrix3 r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r.At(i, j) = m[i][j];
    return r;
}
QelZMatrix3 Mul(const QelZMatrix3& a, const QelZMatrix3& b) {
    QelZMatrix3 r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r.At(i, j) = a.At(i, 0) * b.At(0, j) + a.At(i, 1) * b.At(1, j) + a.At(i, 2) * b.At(2, j);
    return r;
}
QelZMatrix3 Row(int mode, int body) {
    int32_t n = 0;
    const QelEISInputBayerKVR::ModeMatrixRow* rows = QelEISInputBayerKVR::GetModeMatrixTable(&n);
    for (int32_t i = 0; i < n; ++i)
        if (rows[i].mode == mode && body >= rows[i].firstBody && body <= rows[i].lastBody) {
            QelZMatrix3 r;
            for (int k = 0; k < 9; ++k) r.At(k / 3, k % 3) = rows[i].m[k] / 256.0;
            return r;
        }
    return QelZMatrix3();
}
QelZMatrix3 F0() {
    const double f[3][3] = {{0.958984, 0, 0}, {0.0408936, 1, 0.284912}, {0, 0, 0.714966}};
    return Mat(f);
}

Bytes ModeParams(const std::vector<std::array<int, 3>>& sets) {
    Bytes b;
    kt::Be16(b, 2);
    kt::Be16(b, 128);
    kt::Be16(b, 129);
    kt::Be16(b, int32_t(sets.size()));
    for (const auto& s : sets)
        for (int v : s) kt::Be16(b, v);
    return b;
}
Bytes MatrixList() {
    Bytes b;
    kt::Be32(b, 2);
    for (const auto& m : kList) TiffBytes::Append(b, kt::StoredMatrixBytes(m));
    return b;
}
// Vivid tables: n entries each; table k is entry i -> 10 * k + i.
Bytes Vivid(int entries, int tables) {
    Bytes b;
    kt::Be32(b, uint32_t(entries));
    kt::Be32(b, uint32_t(tables));
    for (int k = 0; k < tables; ++k)
        for (int i = 0; i < entries; ++i) b.push_back(uint8_t(10 * k + i));
    return b;
}
Bytes Flat(uint8_t v) { return Bytes(4096, v); }

enum Tone { STANDARD_SRGB, STANDARD_ADOBE, COMPRESSED0, COMPRESSED1, STRAIGHT, FILM100, FILM200, VIVID0, VIVID1 };
enum Pair { CAMERA, LIST1_F, LIST1_F0, ROW_F, ROW_F0, CAMERA_A_F, UNTOUCHED };

struct MatrixCase {
    const char* name;
    int body;
    int portrait;  // -1: tag absent
    int program;
    std::vector<std::array<int, 3>> sets;  // mode, matrix index, tone index
    int version;                            // major maker-note version; 0: tag absent
    bool compressed, list, vivid, factor, adobe, expansion;
    int vividEntries;
    Pair pair;
    int rowMode;
    Tone tone;
};

QelZCnvPolyLine ToneOf(Tone tone) {
    QelZCnvPolyLine c;
    std::vector<_QELZVECTOR2> pts;
    auto table = [&](const uint8_t* t, int n) {
        for (int i = 0; i < n; ++i) pts.push_back({double(i) / (n - 1), t[i] / 255.0});
    };
    switch (tone) {
    case STANDARD_SRGB: c.MakeMORVELIN3Tone4sRGB(1.15, 1.5, 0.461); return c;
    case STANDARD_ADOBE: c.MakeMORVELIN3Tone4adobeRGB(1.15, 1.5, 0.461); return c;
    case COMPRESSED0: {
        const Bytes r = kt::RampTone();
        table(r.data(), 4096);
        break;
    }
    case COMPRESSED1: {
        const Bytes f = Flat(77);
        table(f.data(), 4096);
        break;
    }
    case STRAIGHT:
        for (int i = 0; i < 4096; ++i) pts.push_back({i / 4095.0, i / 4095.0});
        break;
    case FILM100: table(QelEISInputBayerKVR::m_ToneTbl4Reversalfilm100, 4096); break;
    case FILM200: table(QelEISInputBayerKVR::m_ToneTbl4Reversalfilm200, 4096); break;
    case VIVID0:
    case VIVID1: {
        const int k = tone == VIVID1 ? 1 : 0;
        uint8_t t[16];
        for (int i = 0; i < 16; ++i) t[i] = uint8_t(10 * k + i);
        table(t, 16);
        break;
    }
    }
    c.SetPoint(pts.data(), int32_t(pts.size()), 0);
    return c;
}

}  // namespace

TEST(QelEISInputBayerKVRCamera, MatrixAndToneOfCameraJpegAndTiffFiles) {
    kt::DevelopSeams seams;
    const MatrixCase cases[] = {
        // name, body, portrait, program, sets, version, compressed, list, vivid, factor, adobe, expansion, vividEntries, pair, rowMode, tone
        {"body 1: camera pair, standard curve", 1, -1, 0, {}, 0, false, true, true, true, false, false, 16, CAMERA, 0, STANDARD_SRGB},
        {"body 1, version 3: compressed table 0", 1, -1, 0, {}, 3, true, true, true, true, false, false, 16, CAMERA, 0, COMPRESSED0},
        {"body 1, Adobe RGB chosen", 1, -1, 0, {}, 0, false, false, false, false, true, false, 16, CAMERA, 0, STANDARD_ADOBE},
        {"matching record: list matrix, its vivid table", 5, 3, 0, {{17, 1, 1}}, 0, false, true, true, true, false, false, 16, LIST1_F, 0, VIVID1},
        {"matching record without matrix: camera pair", 5, 3, 0, {{17, -1, 0}}, 0, false, true, true, true, false, false, 16, CAMERA, 0, VIVID0},
        {"matching record, matrix index past the list", 5, 3, 0, {{17, 2, 0}}, 0, false, true, true, true, false, false, 16, CAMERA, 0, VIVID0},
        {"mode 18 without record: table row, first record's tone", 5, 4, 0, {{2, 0, 1}}, 0, false, true, true, true, false, false, 16, ROW_F, 18, VIVID1},
        {"mode 17 body 8 without record: camera pair", 8, 3, 0, {{2, 0, 1}}, 0, false, true, true, true, false, false, 16, CAMERA, 0, STANDARD_SRGB},
        {"mode 20 body 11 without row: camera A, B recomputed", 11, 6, 0, {{2, 0, 1}}, 0, false, true, true, true, false, false, 16, CAMERA_A_F, 0, VIVID1},
        {"mode 24 body 13: table row", 13, 8, 0, {{2, 0, 0}}, 0, false, true, true, true, false, false, 16, ROW_F, 24, VIVID0},
        {"mode 23, version 6: compressed table 1", 11, 7, 0, {{2, 0, 0}}, 6, true, true, true, true, false, false, 16, ROW_F, 23, COMPRESSED1},
        {"mode 23, version 5: reversal film 100", 11, 7, 0, {{2, 0, 0}}, 5, true, true, true, true, false, false, 16, ROW_F, 23, FILM100},
        {"mode 23, body 13, version 7, expansion: film 200", 13, 7, 0, {{2, 0, 0}}, 7, true, true, true, true, false, true, 16, CAMERA_A_F, 0, FILM200},
        {"mode 23 without compressed versions: film", 11, 7, 0, {{2, 0, 0}}, 0, false, true, true, true, false, false, 16, ROW_F, 23, FILM100},
        {"version 4 without compressed tables: standard, also mode 23", 11, 7, 0, {{2, 0, 0}}, 4, false, true, true, true, false, false, 16, ROW_F, 23, STANDARD_SRGB},
        {"compressed index out of range: straight line", 5, 9, 0, {{0, 0, 5}}, 3, true, true, true, true, false, false, 16, CAMERA, 0, STRAIGHT},
        {"zero record, index out of range: standard over the matching record", 5, 2, 0, {{0, 0, 5}, {2, -1, 1}}, 0, false, true, true, true, false, false, 16, CAMERA, 0, STANDARD_SRGB},
        {"zero record and portrait 0: it matches, list matrix", 5, 0, 0, {{0, 1, 1}}, 0, false, true, true, true, false, false, 16, LIST1_F, 0, VIVID1},
        {"zero record and portrait 0, version 3: compressed 0", 5, 0, 0, {{0, 1, 5}}, 3, true, true, true, true, false, false, 16, LIST1_F, 0, COMPRESSED0},
        {"vivid table of one entry: standard", 5, 3, 0, {{17, 1, 0}}, 0, false, true, true, true, false, false, 1, LIST1_F, 0, STANDARD_SRGB},
        {"list missing: F0, table rows of bodies 1-6", 3, 4, 0, {{2, 0, 1}}, 0, false, false, true, true, false, false, 16, ROW_F0, 18, STANDARD_SRGB},
        {"program 7 gives mode 4: camera pair", 5, 9, 7, {}, 0, false, true, true, true, false, false, 16, CAMERA, 0, STANDARD_SRGB},
        {"body 16 refused", 16, 3, 0, {}, 0, false, true, true, true, false, false, 16, UNTOUCHED, 0, STANDARD_SRGB},
        {"unknown body refused", 0, 3, 0, {}, 0, false, true, true, true, false, false, 16, UNTOUCHED, 0, STANDARD_SRGB},
        {"no finishing mode recorded refused", 5, -1, 0, {}, 0, false, true, true, true, false, false, 16, UNTOUCHED, 0, STANDARD_SRGB},
    };
    TiffBytes t(true);
    for (const MatrixCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Entry> e = {kt::SShortEntry(t, 515, kt::StoredWords(kCamS)),
                                kt::SShortEntry(t, 516, kt::StoredWords(kCamA)),
                                TiffBytes::Byte(51, {0, uint8_t(c.program), 0})};
        if (c.portrait >= 0) e.push_back(t.Short(79, {uint16_t(c.portrait)}));
        if (!c.sets.empty()) e.push_back(TiffBytes::Undefined(538, ModeParams(c.sets)));
        if (c.list) e.push_back(TiffBytes::Undefined(539, MatrixList()));
        if (c.factor) e.push_back(TiffBytes::Undefined(540, kt::StoredMatrixBytes(kF)));
        if (c.vivid) e.push_back(TiffBytes::Undefined(1027, Vivid(c.vividEntries, 2)));
        if (c.version) e.push_back(TiffBytes::Byte(0, {uint8_t(c.version), 0, 0, 0}));
        if (c.compressed)
            e.push_back(TiffBytes::Undefined(1028, kt::ScrambledContainer(1028, {kt::DirectTone(kt::RampTone()),
                                                                                  kt::DirectTone(Flat(77))})));
        if (c.adobe) e.push_back(t.Short(55, {1}));
        if (c.expansion) e.push_back(TiffBytes::Undefined(105, {1}));
        ReadNote n(NoteOf(c.body, e));
        ASSERT_EQ(n.status, 0);
        QelZMatrix3 s, a;
        s.At(0, 0) = a.At(0, 0) = 42;
        QelZCnvPolyLine curve;
        const int16_t st = QelEISInputBayerKVR::GetMatrixAndTone4JPEGTIFF(&n.note, &s, &a, &curve);
        if (c.pair == UNTOUCHED) {
            EXPECT_EQ(st, -1);
            EXPECT_EQ(s.At(0, 0), 42);
            EXPECT_EQ(curve.GetPointNum(), 0);
            continue;
        }
        ASSERT_EQ(st, 0);
        // The camera pair as the reader gives it.
        _QELZMATRIX3 cs{}, ca{};
        n.note.GetColorMatrix(&cs, &ca);
        QelZMatrix3 wantS(cs), wantA(ca);
        const QelZMatrix3 F = c.body >= 2 && c.factor && c.list && !c.sets.empty() ? Mat(kF) : F0();
        QelZMatrix3 list1;
        {
            uint32_t count = 0;
            QelZBuffer<QelZMatrix3> l;
            if (n.note.GetColorMatrixList(&count, l) == 0 && l.GetCount() > 1) list1 = l.GetData()[1];
        }
        switch (c.pair) {
        case LIST1_F: wantS = list1; wantA = Mul(list1, F); break;
        case LIST1_F0: wantS = list1; wantA = Mul(list1, F0()); break;
        case ROW_F: wantS = Row(c.rowMode, c.body); wantA = Mul(wantS, F); break;
        case ROW_F0: wantS = Row(c.rowMode, c.body); wantA = Mul(wantS, F0()); break;
        case CAMERA_A_F: wantA = Mul(wantS, F); break;
        default: break;
        }
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                EXPECT_NEAR(s.At(i, j), wantS.At(i, j), 1e-12) << i << j;
                EXPECT_NEAR(a.At(i, j), wantA.At(i, j), 1e-12) << i << j;
            }
        const QelZCnvPolyLine want = ToneOf(c.tone);
        ASSERT_EQ(curve.GetPointNum(), want.GetPointNum());
        for (int32_t i = 0; i < want.GetPointNum(); ++i) {
            ASSERT_DOUBLE_EQ(curve.GetPoints()[i].x, want.GetPoints()[i].x) << i;
            ASSERT_DOUBLE_EQ(curve.GetPoints()[i].y, want.GetPoints()[i].y) << i;
        }
    }
    // Null arguments leave the outputs alone.
    ReadNote n(NoteOf(5, {}));
    QelZMatrix3 s, a;
    QelZCnvPolyLine curve;
    EXPECT_EQ(QelEISInputBayerKVR::GetMatrixAndTone4JPEGTIFF(nullptr, &s, &a, &curve), -1);
    EXPECT_EQ(QelEISInputBayerKVR::GetMatrixAndTone4JPEGTIFF(&n.note, &s, nullptr, &curve), -1);
}
