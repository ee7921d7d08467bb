// The Korvan reader's colour data on synthetic notes: the stored matrix layout and the fixed
// matrices, the matrix list, the factor matrices by body, filter effects, mode parameters and
// fine colour control, the tone tables in every form, and the colour profile that Read sets.
#include <gtest/gtest.h>

#include <vector>

#include "qelz/curve/QelZCnvPolyLine.h"
#include "qelz/makernote/KorvanDevelop.h"
#include "qelz/makernote/QelZTiffExifMamiya.h"
#include "qelz/makernote/ReaderTestSupport.h"

namespace {

using namespace korvan_test;
using exif_test::MemoryStream;

using Note = DevelopNote;

const TiffBytes kBE(true);

void ExpectMatrix(const _QELZMATRIX3& m, const double rows[3][3], double tolerance = 0) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(m.At(r, c), rows[r][c], tolerance) << r << "," << c;
}
void ExpectSame(const _QELZMATRIX3& a, const _QELZMATRIX3& b) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(a.At(r, c), b.At(r, c)) << r << "," << c;
}

Bytes Cut(Bytes b, size_t n) {
    b.resize(n);
    return b;
}

std::vector<int16_t> Iota9() { return {1, 2, 3, 4, 5, 6, 7, 8, 9}; }
const double kIotaRows[3][3] = {{9 / 8192.0, 6 / 8192.0, 3 / 8192.0},
                                {8 / 8192.0, 5 / 8192.0, 2 / 8192.0},
                                {7 / 8192.0, 4 / 8192.0, 1 / 8192.0}};

TEST(QelZTiffExifKorvanColor, StoredMatricesAndDefaults) {
    DevelopSeams seams;
    const double unit[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (const bool big : {true, false}) {
        const TiffBytes t(big);
        Note n(5, {SShortEntry(t, 515, Iota9()), SShortEntry(t, 516, {8192, 0, 0, 0, 8192, 0, 0, 0, 8192})}, big);
        _QELZMATRIX3 s, a;
        ASSERT_EQ(n.reader.GetColorMatrix(&s, &a), 0);
        ExpectMatrix(s, kIotaRows);
        ExpectMatrix(a, unit);
    }
    // The defaults: the sRGB matrix shared with the Mamiya reader, the Adobe one through the factor.
    const double defaults[3][3] = {{1.2976, -0.1125, -0.0202}, {-0.1976, 1.2135, -0.7581}, {-0.0999, -0.101, 1.7783}};
    ExpectSame(QelZTiffExifKorvan::GetDefaultSRGBMatrix(), QelZTiffExifMamiya::s_DefaultColorMatrix);
    EXPECT_EQ(&QelZTiffExifKorvan::GetDefaultSRGBMatrix(), &QelZTiffExifMamiya::s_DefaultColorMatrix);
    const double factor[3][3] = {{0.958984, 0, 0}, {0.0408936, 1, 0.284912}, {0, 0, 0.714966}};
    double adobe[3][3];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            adobe[r][c] = 0;
            for (int k = 0; k < 3; ++k) adobe[r][c] += defaults[r][k] * factor[k][c];
        }
    const struct {
        const char* name;
        std::vector<Entry> entries;
    } fallbacks[] = {
        {"eight values in 515", {SShortEntry(kBE, 515, {1, 2, 3, 4, 5, 6, 7, 8}), SShortEntry(kBE, 516, Iota9())}},
        {"516 missing", {SShortEntry(kBE, 515, Iota9())}},
        {"515 of type SHORT", {kBE.Short(515, {1, 2, 3, 4, 5, 6, 7, 8, 9}), SShortEntry(kBE, 516, Iota9())}},
        {"none", {}},
    };
    for (const auto& f : fallbacks) {
        SCOPED_TRACE(f.name);
        Note n(5, f.entries);
        _QELZMATRIX3 s, a;
        ASSERT_EQ(n.reader.GetColorMatrix(&s, &a), 0);
        ExpectMatrix(s, defaults);
        ExpectMatrix(a, adobe, 1e-12);
    }
}

TEST(QelZTiffExifKorvanColor, UserSelectedMatrix) {
    DevelopSeams seams;
    const std::vector<int16_t> twice = {2, 4, 6, 8, 10, 12, 14, 16, 18};
    const _QELZMATRIX3 marker = QelZMatrix3::m_unit;
    const struct {
        const char* name;
        std::vector<Entry> entries;
        bool ok;      // status 0
        int written;  // 0 untouched, 1 the 515 matrix, 2 the 516 matrix
    } cases[] = {
        {"sRGB", {kBE.Short(55, {0}), SShortEntry(kBE, 515, Iota9()), SShortEntry(kBE, 516, twice)}, true, 1},
        {"Adobe RGB", {kBE.Short(55, {1}), SShortEntry(kBE, 515, Iota9()), SShortEntry(kBE, 516, twice)}, true, 2},
        {"Adobe RGB without 515", {kBE.Short(55, {1}), SShortEntry(kBE, 516, twice)}, true, 2},
        {"space 2", {kBE.Short(55, {2}), SShortEntry(kBE, 515, Iota9())}, false, 0},
        {"no space tag", {SShortEntry(kBE, 515, Iota9())}, false, 0},
        {"selected tag missing", {kBE.Short(55, {1}), SShortEntry(kBE, 515, Iota9())}, false, 0},
        {"eight values: 0 and untouched", {kBE.Short(55, {0}), SShortEntry(kBE, 515, {1, 2, 3, 4, 5, 6, 7, 8})}, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Note n(5, c.entries);
        _QELZMATRIX3 m = marker;
        const int16_t st = n.reader.GetColorMatrixUserSelect(&m);
        EXPECT_EQ(st == 0, c.ok) << st;
        if (c.written == 0) ExpectSame(m, marker);
        if (c.written == 1) ExpectMatrix(m, kIotaRows);
        if (c.written == 2) {
            EXPECT_EQ(m.At(0, 0), 18 / 8192.0);
        }
    }
}

TEST(QelZTiffExifKorvanColor, MatrixListAndFactors) {
    DevelopSeams seams;
    auto list = [](uint32_t count, int held) {
        Bytes b;
        Be32(b, count);
        for (int i = 0; i < held; ++i)
            for (int k = 0; k < 9; ++k) Be16(b, k == 0 ? i + 1 : 0);  // word 0 is element (2,2)
        if (b.size() < 22) b.resize(22, 0);
        return b;
    };
    const struct {
        const char* name;
        Bytes tag;
        int16_t status;
        int32_t matrices;
    } cases[] = {
        {"two", list(2, 2), 0, 2},
        {"one of two held", list(1, 2), 0, 1},
        {"count beyond the tag", list(3, 2), -1, 0},
        {"huge count", list(0xFFFFFFFFu, 2), -1, 0},
        {"count 0", list(0, 1), 0, 0},
        {"21 bytes", Cut(list(1, 1), 21), -1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Note n(5, {TiffBytes::Undefined(539, c.tag)});
        uint32_t count = 77;
        QelZBuffer<QelZMatrix3> m;
        ASSERT_EQ(n.reader.GetColorMatrixList(&count, m), c.status);
        if (c.status != 0) {
            EXPECT_EQ(count, 77u);
            continue;
        }
        EXPECT_EQ(m.GetCount(), c.matrices);
        for (int i = 0; i < c.matrices; ++i) EXPECT_EQ(m[i].At(2, 2), (i + 1) / 8192.0);
    }
    // Factors: tag 540 for everyone; tag 541 for bodies 2 to 15, the fixed matrix otherwise.
    const double rows[3][3] = {{0.5, 0.25, 0}, {0, 1, 0}, {-0.125, 0, 2}};
    const Bytes stored = StoredMatrixBytes(rows);
    for (const int body : {1, 2, 15, 16, 0}) {
        SCOPED_TRACE(body);
        Note with(body, {TiffBytes::Undefined(540, stored), TiffBytes::Undefined(541, stored)});
        Note without(body, {TiffBytes::Undefined(540, Bytes(stored.begin(), stored.end() - 1))});
        QelZMatrix3 m;
        ASSERT_EQ(with.reader.GetS2AdobeFactor(&m), 0);
        ExpectMatrix(m, rows);
        EXPECT_EQ(without.reader.GetS2AdobeFactor(&m), -1);
        const bool later = body >= 2 && body <= 15;
        ASSERT_EQ(with.reader.GetCCD2SFactor(&m), 0);
        if (later) {
            ExpectMatrix(m, rows);
        } else {
            ExpectSame(m, QelZTiffExifKorvan::s_DefaultCCD2SMatrix);
        }
        EXPECT_EQ(without.reader.GetCCD2SFactor(&m), later ? -1 : 0);
    }
    EXPECT_EQ(QelZTiffExifKorvan::s_DefaultCCD2SMatrix.At(0, 1), -0.104423588313069);
    EXPECT_EQ(QelZTiffExifKorvan::s_DefaultCCD2SMatrix.At(2, 0), 0.003699955474433);
}

TEST(QelZTiffExifKorvanColor, FilterEffectMatrices) {
    QelZMatrix3 m;
    ASSERT_EQ(QelZTiffExifKorvan::GetFilterEffectMat(KVR_BODY_01, 0, &m), 0);
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(m.At(0, c), 0.11328125);
        EXPECT_EQ(m.At(1, c), 0.5859375);
        EXPECT_EQ(m.At(2, c), 0.30078125);
    }
    ASSERT_EQ(QelZTiffExifKorvan::GetFilterEffectMat(KVR_BODY_NONE, 8, &m), 0);
    EXPECT_EQ(m.At(0, 2), -0.70703125);
    EXPECT_EQ(m.At(2, 1), 0.77734375);
    for (const int code : {9, -1, 1000}) {
        m = QelZMatrix3::m_unit;
        ASSERT_EQ(QelZTiffExifKorvan::GetFilterEffectMat(KVR_BODY_01, code, &m), 0);
        ExpectSame(m, QelZMatrix3::m_zero);
    }
    EXPECT_EQ(QelZTiffExifKorvan::GetFilterEffectMat(KVR_BODY_01, 0, nullptr), -1);
}

// ---- Mode parameters ----

Bytes ModeTag(const std::vector<int>& kinds, const std::vector<std::vector<int>>& sets) {
    Bytes b;
    Be16(b, int32_t(kinds.size()));
    for (int k : kinds) Be16(b, k);
    Be16(b, int32_t(sets.size()));
    for (const auto& s : sets)
        for (int v : s) Be16(b, v);
    return b;
}

TEST(QelZTiffExifKorvanColor, ModeParameters) {
    DevelopSeams seams;
    Note n(12, {TiffBytes::Undefined(538, ModeTag({128, 5}, {{3, 1, 40}, {0, 0, 10}}))});
    QelZBuffer<QelZTiffExifKorvan::_KVR_MODEPRM_SET> sets;
    ASSERT_EQ(n.reader.GetModeParam(&sets), 0);
    ASSERT_EQ(sets.GetCount(), 2);
    auto expectSet = [](const QelZTiffExifKorvan::_KVR_MODEPRM_SET& s, int mode, int matrix, int prm5) {
        EXPECT_EQ(s.m_sModeNo, mode);
        EXPECT_EQ(s.m_sMatrixNo, matrix);
        EXPECT_EQ(s.m_sPrm5, prm5);
        EXPECT_EQ(s.m_sPrm1 | s.m_sPrm2 | s.m_sPrm3 | s.m_sPrm7 | s.m_sPrm8 | s.m_sPrm9 | s.m_sPrm10, 0);
        EXPECT_EQ(s.m_sPrm129, -1);
        EXPECT_EQ(s.m_sPrm4, -1);
        EXPECT_EQ(s.m_sPrm6, -1);
    };
    expectSet(sets[0], 3, 1, 40);
    expectSet(sets[1], 0, 0, 10);

    // Every kind, an unknown one skipped, a repeated one keeping its later value.
    Note all(12, {TiffBytes::Undefined(538, ModeTag({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 128, 129, 77, 1},
                                                     {{9, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 99, -5}}))});
    ASSERT_EQ(all.reader.GetModeParam(&sets), 0);
    const auto& s = sets[0];
    EXPECT_EQ(s.m_sModeNo, 9);
    EXPECT_EQ(s.m_sPrm1, -5);
    EXPECT_EQ(s.m_sPrm2 + s.m_sPrm3 + s.m_sPrm4 + s.m_sPrm5 + s.m_sPrm6, 12 + 13 + 14 + 15 + 16);
    EXPECT_EQ(s.m_sPrm7 + s.m_sPrm8 + s.m_sPrm9 + s.m_sPrm10, 17 + 18 + 19 + 20);
    EXPECT_EQ(s.m_sMatrixNo, 21);
    EXPECT_EQ(s.m_sPrm129, 22);

    // The matrix of a mode.
    QelZBuffer<QelZMatrix3> two(2), one(1);
    two[0] = QelZMatrix3::m_zero;
    two[1] = QelZMatrix3::m_unit;
    one[0] = QelZMatrix3::m_zero;
    n.reader.GetModeParam(&sets);
    QelZMatrix3 m;
    int32_t index = -9;
    ASSERT_EQ(QelZTiffExifKorvan::GetMatOfModePrmNo(sets, 3, two, &m, &index), 0);
    ExpectSame(m, QelZMatrix3::m_unit);
    EXPECT_EQ(index, 0);
    ASSERT_EQ(QelZTiffExifKorvan::GetMatOfModePrmNo(sets, 0, two, &m, &index), 0);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(QelZTiffExifKorvan::GetMatOfModePrmNo(sets, 7, two, &m, &index), -1);
    EXPECT_EQ(QelZTiffExifKorvan::GetMatOfModePrmNo(sets, 3, one, &m, &index), -1);  // index 1 out of range
    EXPECT_EQ(QelZTiffExifKorvan::GetMatOfModePrmNo(QelZBuffer<QelZTiffExifKorvan::_KVR_MODEPRM_SET>(), 3, two, &m, &index), -1);
    EXPECT_EQ(QelZTiffExifKorvan::GetMatOfModePrmNo(sets, 3, two, nullptr, &index), -1);
    // A mode passed over for its index, then found in a later set.
    Note later(12, {TiffBytes::Undefined(538, ModeTag({128}, {{4, 5}, {4, 1}}))});
    later.reader.GetModeParam(&sets);
    ASSERT_EQ(QelZTiffExifKorvan::GetMatOfModePrmNo(sets, 4, two, &m, &index), 0);
    EXPECT_EQ(index, 1);
    // Sets without kind 128 never win.
    Note noMatrix(12, {TiffBytes::Undefined(538, ModeTag({5}, {{4, 5}}))});
    noMatrix.reader.GetModeParam(&sets);
    EXPECT_EQ(QelZTiffExifKorvan::GetMatOfModePrmNo(sets, 4, two, &m, &index), -1);

    // Refusals: each length short of 2k + 4 + 2m(k + 1), counts of 0 or below.
    const Bytes full = ModeTag({128, 5}, {{3, 1, 40}, {0, 0, 10}});
    for (size_t len = 1; len < full.size(); ++len) {
        Note cut(12, {TiffBytes::Undefined(538, Bytes(full.begin(), full.begin() + int64_t(len)))});
        EXPECT_EQ(cut.reader.GetModeParam(&sets), -1) << len;
    }
    for (const Bytes& bad : {ModeTag({}, {{1}}), ModeTag({128}, {}), Bytes{0xFF, 0xFF, 0, 128, 0, 1, 0, 0, 0, 0}}) {
        Note cut(12, {TiffBytes::Undefined(538, bad)});
        EXPECT_EQ(cut.reader.GetModeParam(&sets), -1);
    }
    EXPECT_EQ(n.reader.GetModeParam(nullptr), -1);
}

Bytes FineTag(int d, const std::vector<std::vector<std::vector<int>>>& sets, size_t pad = 0) {
    Bytes b;
    Be16(b, d);
    for (const auto& s : sets) {
        Be16(b, int32_t(s.size()));
        for (const auto& e : s)
            for (int v : e) Be16(b, v);
    }
    b.resize(b.size() + pad, 0);
    return b;
}

TEST(QelZTiffExifKorvanColor, FineColorControl) {
    DevelopSeams seams;
    const std::vector<std::vector<std::vector<int>>> sets = {
        {{256, 512, 768, 0, 0, 0}},
        {{-256, 128, 64, 32, 16, 8}, {1, 2, 3, 4, 5, 6}},
    };
    Note n(12, {TiffBytes::Undefined(547, FineTag(2, sets))});
    QelZBuffer<_QELZVECTOR3> src, dst;
    ASSERT_EQ(n.reader.GetFineColorControl(0, &src, &dst), 0);
    ASSERT_EQ(src.GetCount(), 1);
    EXPECT_EQ(src[0].x, 2.0);
    EXPECT_EQ(src[0].y, 3.0);
    EXPECT_EQ(src[0].z, 1.0);
    EXPECT_EQ(dst[0].x + dst[0].y + dst[0].z, 0.0);
    ASSERT_EQ(n.reader.GetFineColorControl(1, &src, &dst), 0);
    ASSERT_EQ(src.GetCount(), 2);
    EXPECT_EQ(src[0].x, 0.5);
    EXPECT_EQ(src[0].y, 0.25);
    EXPECT_EQ(src[0].z, -1.0);
    EXPECT_EQ(dst[0].x, 16 / 256.0);
    EXPECT_EQ(dst[0].z, 32 / 256.0);
    EXPECT_EQ(dst[1].y, 6 / 256.0);

    const struct {
        const char* name;
        Bytes tag;
        int32_t index;
    } refused[] = {
        {"index equal to d", FineTag(2, sets), 2},
        {"negative index", FineTag(2, sets), -1},
        {"15 bytes", Cut(FineTag(2, sets), 15), 0},
        {"d = 0", FineTag(0, sets), 0},
        {"first count beyond the tag", [] {
             Bytes b = FineTag(1, {{{1, 2, 3, 4, 5, 6}}}, 4);
             b[3] = 2;  // two entries, one held
             return b;
         }(), 0},
        {"tag ends before the set", FineTag(3, sets), 2},
        {"second count beyond the tag", [] {
             Bytes b = FineTag(2, {{{1, 2, 3, 4, 5, 6}}, {{1, 2, 3, 4, 5, 6}}});
             b[17] = 3;
             return b;
         }(), 1},
        {"a stray byte where the next count stands", FineTag(2, {{{1, 2, 3, 4, 5, 6}}}, 1), 1},
        {"second count 0", FineTag(2, {{{1, 2, 3, 4, 5, 6}}, {}}, 12), 1},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        Note bad(12, {TiffBytes::Undefined(547, c.tag)});
        src.New(0);
        EXPECT_EQ(bad.reader.GetFineColorControl(c.index, &src, &dst), -1);
        EXPECT_EQ(src.GetCount(), 0);
    }
    EXPECT_EQ(n.reader.GetFineColorControl(0, nullptr, &dst), -1);
}

// ---- Tone tables ----

TEST(QelZTiffExifKorvanColor, PlainAndVividToneTables) {
    DevelopSeams seams;
    Bytes tone(5000);
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = uint8_t(i * 7);
    uint8_t table[4096] = {};
    Note n(12, {TiffBytes::Byte(1026, tone)});
    ASSERT_EQ(n.reader.GetToneTbl(table), 0);
    EXPECT_EQ(Bytes(table, table + 4096), Bytes(tone.begin(), tone.begin() + 4096));
    for (const Entry& bad : {TiffBytes::Byte(1026, Bytes(4095, 1)), TiffBytes::Undefined(1026, tone)}) {
        Note m(12, {bad});
        EXPECT_EQ(m.reader.GetToneTbl(table), -1);
    }

    auto vivid = [](uint32_t s, uint32_t t, size_t length) {
        Bytes b;
        Be32(b, s);
        Be32(b, t);
        for (size_t i = 8; i < length; ++i) b.push_back(uint8_t(i / 4096 + i));
        b.resize(length);
        return b;
    };
    const struct {
        const char* name;
        Bytes tag;
        int16_t status;
        uint32_t count;  // written
        int32_t tables;
    } cases[] = {
        {"two of 4096", vivid(4096, 2, 8200), 0, 2, 2},
        {"one byte over", vivid(4096, 2, 8201), -1, 2, -1},
        {"one byte short", vivid(4096, 2, 8199), -1, 2, -1},
        {"t = 0", vivid(4096, 0, 8200), 0, 0, -1},
        {"s = 0", vivid(0, 3, 8), 0, 3, -1},
        {"product past 32 bits", vivid(0x10000, 0x10000, 8), -1, 0x10000, -1},
        {"7 bytes", vivid(4096, 2, 7), -1, 77, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Note m(12, {TiffBytes::Undefined(1027, c.tag)});
        uint32_t count = 77;
        QelZBuffer<QelZBuffer<uint8_t>> tables(5);
        ASSERT_EQ(m.reader.GetToneTblVivid(&count, tables), c.status);
        EXPECT_EQ(count, c.count);
        if (c.tables < 0) {
            EXPECT_EQ(tables.GetCount(), 5);  // untouched
            continue;
        }
        ASSERT_EQ(tables.GetCount(), c.tables);
        for (int i = 0; i < c.tables; ++i)
            EXPECT_EQ(exif_test::ToBytes(tables[i]), Bytes(c.tag.begin() + 8 + 4096 * i, c.tag.begin() + 8 + 4096 * (i + 1)));
    }
}

// A record that is only the six bytes of an unknown form code.
Bytes UnknownForm(int16_t code) {
    Bytes b = {1, 2, 3, 4};
    Be16(b, code);
    return b;
}
// The container with records given as bytes and the sizes the header lists.
Bytes Container(const std::vector<Bytes>& records, int extraSize = 0) {
    Bytes b;
    Be16(b, int32_t(records.size()));
    for (size_t i = 0; i < records.size(); ++i) Be16(b, int32_t(records[i].size()) + (i == 0 ? extraSize : 0));
    for (const Bytes& r : records) TiffBytes::Append(b, r);
    return b;
}

TEST(QelZTiffExifKorvanColor, CompressedToneTables) {
    DevelopSeams seams;
    const Bytes ramp = RampTone();
    Bytes runs(4096);
    std::fill(runs.begin(), runs.begin() + 100, uint8_t(10));
    std::fill(runs.begin() + 100, runs.begin() + 4000, uint8_t(255));  // level -1
    std::fill(runs.begin() + 4000, runs.end(), uint8_t(300 & 0xFF));   // level 300 reduced to a byte
    const ScrambledRecord rl = RunLengthTone({{10, 100}, {-1, 3900}, {300, 96}});
    Bytes partial(4096, 0);
    std::fill(partial.begin(), partial.begin() + 50, uint8_t(7));
    struct Case {
        const char* name;
        Bytes tag;
        int16_t status;
        int32_t form;           // written (77: untouched)
        std::vector<Bytes> tables;  // expected contents where checked
    };
    const uint16_t T = 1028;
    ScrambledRecord tooLong = DirectTone(ramp);
    tooLong.words.push_back(0);
    ScrambledRecord shortDirect = DirectTone(ramp);
    shortDirect.words.pop_back();
    ScrambledRecord overRun = RunLengthTone({{1, 4000}, {2, 97}});
    ScrambledRecord shortRuns = RunLengthTone({{1, 1}});
    shortRuns.words.pop_back();
    const Case cases[] = {
        {"form 4096", ScrambledContainer(T, {DirectTone(ramp)}), 0, 4096, {ramp}},
        {"form 512", ScrambledContainer(T, {rl}), 0, 512, {runs}},
        {"runs summing to less than 4096", ScrambledContainer(T, {RunLengthTone({{7, 50}})}), 0, 512, {partial}},
        {"both forms", ScrambledContainer(T, {DirectTone(ramp), rl}), 0, 512, {ramp, runs}},
        {"unknown form, then 512", Container({UnknownForm(77), RecordBytes(T, rl)}), 0, 512, {{}, runs}},
        {"a record of form 0 ends the walk", Container({RecordBytes(T, DirectTone(ramp)), UnknownForm(0)}), -1, 4096, {}},
        {"run lengths past 4096", ScrambledContainer(T, {overRun}), -1, 77, {}},
        {"payload larger than the table", ScrambledContainer(T, {tooLong}), -1, 77, {}},
        {"form 4096 one word short", ScrambledContainer(T, {shortDirect}), -1, 77, {}},
        {"form 512 one word short", ScrambledContainer(T, {shortRuns}), -1, 77, {}},
        {"first decodes, last does not", ScrambledContainer(T, {rl, shortDirect}), -1, 512, {}},
        {"sizes past the tag", Container({RecordBytes(T, rl)}, 1), -1, 77, {}},
        {"n = 0", Bytes{0, 0, 0, 0, 0, 0}, -1, 77, {}},
        {"n at the tag's length", Bytes{0, 6, 0, 0, 0, 0}, -1, 77, {}},
        {"5 bytes", Bytes{0, 1, 0, 0, 0}, -1, 77, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Note n(12, {TiffBytes::Undefined(1028, c.tag)});
        int32_t form = 77;
        QelZBuffer<QelZBuffer<uint8_t>> tables;
        EXPECT_EQ(n.reader.GetCompressToneTbl(&form, tables), c.status);
        EXPECT_EQ(form, c.form);
        for (size_t i = 0; i < c.tables.size(); ++i) {
            if (c.tables[i].empty()) continue;
            ASSERT_GT(tables.GetCount(), int32_t(i));
            EXPECT_EQ(exif_test::ToBytes(tables[int32_t(i)]), c.tables[i]) << i;
        }
    }
    // Without an unscrambling routine the tables are missing.
    QelZTiffExifKorvan::SetToneUnscrambler(nullptr);
    Note n(12, {TiffBytes::Undefined(1028, ScrambledContainer(T, {DirectTone(ramp)}))});
    int32_t form = 77;
    QelZBuffer<QelZBuffer<uint8_t>> tables;
    EXPECT_EQ(n.reader.GetCompressToneTbl(&form, tables), -1);
    EXPECT_EQ(form, 77);
    EXPECT_EQ(tables.GetCount(), 0);
    EXPECT_EQ(n.reader.GetCompressToneTbl(nullptr, tables), -1);
}

TEST(QelZTiffExifKorvanColor, ShadowCorrectionFactorTables) {
    DevelopSeams seams;
    const uint16_t T = 1030;
    const struct {
        const char* name;
        Bytes tag;
        int16_t status;
        int32_t size;
        std::vector<Bytes> tables;
    } cases[] = {
        {"two tables", ScrambledContainer(T, {ScrambledRecord{8, {0x01020304, 0x05060708}}, ScrambledRecord{4, {0xA0B0C0D0}}}),
         0, 4, {{1, 2, 3, 4, 5, 6, 7, 8}, {0xA0, 0xB0, 0xC0, 0xD0}}},
        {"payload short of the size", ScrambledContainer(T, {ScrambledRecord{12, {0x01020304, 0x05060708}}}), -1, 77,
         {{1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0}}},
        {"payload larger than the table", ScrambledContainer(T, {ScrambledRecord{4, {1, 2}}}), -1, 77, {}},
        {"size 0", ScrambledContainer(T, {ScrambledRecord{0, {}}}), -1, 77, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Note n(12, {TiffBytes::Undefined(1030, c.tag)});
        int32_t size = 77;
        QelZBuffer<QelZBuffer<uint8_t>> tables;
        EXPECT_EQ(n.reader.GetShadowCorrectFactTbl(&size, tables), c.status);
        EXPECT_EQ(size, c.size);
        for (size_t i = 0; i < c.tables.size(); ++i) {
            ASSERT_GT(tables.GetCount(), int32_t(i));
            EXPECT_EQ(exif_test::ToBytes(tables[int32_t(i)]), c.tables[i]) << i;
        }
    }
}

// ---- The colour profile set by Read ----

TEST(QelZTiffExifKorvanColor, ReadSetsTheColourProfile) {
    DevelopSeams seams;
    Bytes tone(4096);
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = uint8_t(255 - i / 17);
    const double rows[3][3] = {{1.5, -0.25, -0.25}, {-0.125, 1.25, -0.125}, {0, -0.5, 1.5}};
    const double adobeRows[3][3] = {{1, 0, 0}, {0, 2, 0}, {0, 0, 0.5}};
    for (const bool big : {true, false}) {
        SCOPED_TRACE(big);
        const TiffBytes t(big);
        Note n(12, {TiffBytes::Byte(1026, tone), t.Short(55, {1}), SShortEntry(t, 515, StoredWords(rows)),
                    SShortEntry(t, 516, StoredWords(adobeRows))},
               big);
        ASSERT_EQ(n.status, 0);
        const QelZColorProfile* p = n.reader.GetProfile();
        const QelZCnvPolyLine* curve = p->GetCurve();
        ASSERT_NE(curve, nullptr);
        ASSERT_EQ(curve->GetPointNum(), 4096);
        for (int i = 0; i < 4096; ++i) {
            EXPECT_EQ(curve->GetPoints()[i].x, i / 4095.0);
            EXPECT_EQ(curve->GetPoints()[i].y, tone[size_t(i)] / 255.0);
        }
        EXPECT_EQ(p->GetGamma(), 1.0);
        ExpectMatrix(p->GetAfterMatrix(), adobeRows);
        const double front[3][3] = {{1, 0, 0}, {0, 0.5, 0}, {0, 0, 2}};
        ExpectMatrix(p->GetFrontMatrix(), front, 1e-15);
    }
    // Without the tone tag (or with a short one, or a singular matrix) Read still succeeds and
    // the profile keeps what the model's own read left there.
    const struct {
        const char* name;
        std::vector<Entry> entries;
    } partial[] = {
        {"no tone, no matrix", {}},
        {"short tone tag", {TiffBytes::Byte(1026, Bytes(4095, 9))}},
        {"singular matrix", {kBE.Short(55, {0}), SShortEntry(kBE, 515, {1, 1, 1, 1, 1, 1, 1, 1, 1})}},
        {"matrix of eight values", {kBE.Short(55, {0}), SShortEntry(kBE, 515, {1, 0, 0, 0, 1, 0, 0, 0})}},
    };
    for (const auto& c : partial) {
        SCOPED_TRACE(c.name);
        Note n(12, c.entries);
        ASSERT_EQ(n.status, 0);
        QelZTiffExif plain;
        MemoryStream s(n.file);
        ASSERT_EQ(plain.Read(&s), 0);
        const QelZColorProfile* p = n.reader.GetProfile();
        EXPECT_EQ(p->GetCurve(), nullptr);
        EXPECT_EQ(p->GetGamma(), plain.GetProfile()->GetGamma());
        ExpectSame(p->GetAfterMatrix(), plain.GetProfile()->GetAfterMatrix());
        ExpectSame(p->GetFrontMatrix(), plain.GetProfile()->GetFrontMatrix());
    }
    // A tone read before stays when the matrix alone is present.
    Note toneOnly(12, {TiffBytes::Byte(1026, tone), kBE.Short(55, {2})});
    ASSERT_EQ(toneOnly.status, 0);
    ASSERT_NE(toneOnly.reader.GetProfile()->GetCurve(), nullptr);
}

}  // namespace
