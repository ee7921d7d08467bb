// The Mamiya MEF reader: the two chained note directories, the first-value, text and block
// getters, the fixed answers, the big-endian colour, tone and white-balance blocks, the defect
// lists as pixel sets, a note written back in the other byte order, and every cut of a file.
#include "qelz/makernote/QelZTiffExifMamiya.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <sstream>
#include <cstring>
#include <set>
#include <string>
#include <utility>

#include "qelz/exif/PeerTools.h"
#include "qelz/io/QelZStorageMemoryWrite.h"
#include "qelz/io/QelZStorageTools.h"
#include "qelz/makernote/MamiyaBrevaniteFiles.h"
#include "qelz/makernote/ReaderTestSupport.h"
#include "qelz/rawcodec/QelZPixelDefects.h"
#include "qelz/runtime/QelZString.h"
#include "support/TestSupport.h"

namespace {

using namespace mnote_test;
using exif_test::MemoryStream;
using exif_test::ToBytes;
using Mamiya = QelZTiffExifMamiya;

void ReadMef(Mamiya* r, const MefSpec& spec, int16_t expect = 0) {
    Bytes file = MakeMef(spec);
    MemoryStream s(file);
    ASSERT_EQ(r->Read(&s), expect);
}

TEST(QelZTiffExifMamiya, ReadsTheChainedDirectories) {
    for (const bool big : {true, false}) {
        for (const bool chained : {true, false}) {
            SCOPED_TRACE(std::string(big ? "MM" : "II") + (chained ? " chained" : " one directory"));
            MefSpec spec;
            spec.big = big;
            spec.chained = chained;
            Mamiya r;
            ReadMef(&r, spec);
            EXPECT_EQ(r.GetObjectType(), 40);
            // With a next offset of 0 the note directory is a copy of the first one.
            EXPECT_EQ(r.GetMakerNoteICCTagCount(), chained ? 2 : 11);
            EXPECT_EQ(r.GetMakerNoteTagCount(), chained ? 9 : 11);
            int32_t v = 0;
            QelZTiffExifTag tag;
            EXPECT_EQ(r.SearchMakerNoteICCTag(&tag, 129), 0);
            EXPECT_EQ(r.SearchMakerNoteICCSingleValue(&v, 0, 137), 0);
            EXPECT_EQ(r.SearchMakerNoteICCSingleValue(&v, 1, 129), -1);
            EXPECT_EQ(r.SearchMakerNoteTag(&tag, 129) == 0, !chained) << "ICC tags only in the first";
            uint16_t iso = 0;
            ASSERT_EQ(r.GetISOSpeed(&iso), 0);
            EXPECT_EQ(iso, 400);
            EXPECT_EQ(r.GetColorSpace4Develop(), 1);

            // A copy carries both directories.
            Mamiya copy(r), assigned;
            assigned = r;
            for (const Mamiya* m : {&copy, &assigned}) {
                EXPECT_EQ(m->GetMakerNoteICCTagCount(), r.GetMakerNoteICCTagCount());
                EXPECT_EQ(m->GetMakerNoteTagCount(), r.GetMakerNoteTagCount());
            }
        }
    }
}

TEST(QelZTiffExifMamiya, NotesThatCannotBeReadLeaveBothDirectoriesEmpty) {
    struct Case {
        const char* name;
        MefSpec spec;
        Bytes (*mutate)(Bytes);
    };
    auto noMutation = [](Bytes b) { return b; };
    std::vector<Case> cases;
    {
        MefSpec s;
        s.noteType = 2;  // ASCII, not UNDEFINED
        cases.push_back({"MakerNote of another type", s, noMutation});
    }
    {
        // The second directory's offset points past the file.
        cases.push_back({"chained offset outside", MefSpec(), [](Bytes b) {
                             // The first directory holds two entries: its next offset follows them.
                             const size_t at = 8 + 2 + 2 * 12;
                             b[at] = 0x7F;
                             return b;
                         }});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file = c.mutate(MakeMef(c.spec));
        Mamiya r;
        MemoryStream s(file);
        EXPECT_EQ(r.Read(&s), 0);
        EXPECT_EQ(r.GetMakerNoteICCTagCount(), 0);
        EXPECT_EQ(r.GetMakerNoteTagCount(), 0);
        uint16_t iso = 0;
        EXPECT_EQ(r.GetISOSpeed(&iso), -1);
        // The fixed answers do not depend on the note.
        double red = 0, blue = 0;
        EXPECT_EQ(r.GetWhiteBalance(&red, &blue), 0);
        EXPECT_EQ(red, 1.0);
        EXPECT_EQ(blue, 1.0);
    }
    // A TIFF part that does not read gives its status; a file without Exif reads with an empty note.
    Bytes junk = {'M', 'M', 0, 42, 0xFF, 0xFF, 0xFF, 0xF0};
    Mamiya bad;
    MemoryStream s(junk);
    EXPECT_NE(bad.Read(&s), 0);
}

TEST(QelZTiffExifMamiya, FirstValueGettersPassTheRawValue) {
    MefSpec spec;
    TiffBytes t(true);
    for (uint16_t id : {145, 146, 147, 148, 150, 155, 157, 158, 159, 160, 161, 164, 165, 167, 168, 180, 181})
        spec.note.push_back(t.Short(id, {uint16_t(id * 100 + 7), 1}));
    Mamiya r;
    ReadMef(&r, spec);
    struct Case {
        uint16_t id;
        int16_t (Mamiya::*get)(int32_t*) const;
    };
    const Case enums[] = {
        {144, &Mamiya::GetExposureMode}, {145, &Mamiya::GetReleaseMode},  {146, &Mamiya::GetFocusMode},
        {147, &Mamiya::GetBlacket},      {148, &Mamiya::GetMirrorUp},     {150, &Mamiya::GetCompress},
        {152, &Mamiya::GetQualityImage}, {157, &Mamiya::GetOptLowpass},   {158, &Mamiya::GetImageTrans},
        {159, &Mamiya::GetPowerClass},   {160, &Mamiya::GetContinuNumber}, {161, &Mamiya::GetNoiseReduction},
        {162, &Mamiya::GetWBSetInternal}, {164, &Mamiya::GetColor},       {165, &Mamiya::GetTone},
        {167, &Mamiya::GetSharpness},    {168, &Mamiya::GetThumbOrient},  {180, &Mamiya::GetLTimeExpInf},
    };
    const std::pair<uint16_t, int32_t> fixed[] = {{144, 3}, {152, 1}, {162, 55}};
    for (const Case& c : enums) {
        SCOPED_TRACE(c.id);
        int32_t v = -5;
        ASSERT_EQ((r.*c.get)(&v), 0);
        int32_t want = c.id * 100 + 7;
        for (auto f : fixed)
            if (f.first == c.id) want = f.second;
        EXPECT_EQ(v, want);
        EXPECT_EQ((r.*c.get)(nullptr), -1);
    }
    const std::pair<uint16_t, int16_t (Mamiya::*)(uint16_t*) const> words[] = {
        {149, &Mamiya::GetISOSpeed}, {155, &Mamiya::GetBKLevelLinear},
        {156, &Mamiya::GetWTLevelLinear}, {181, &Mamiya::GetCromaNRLevel}};
    const uint16_t wordValues[] = {400, 155 * 100 + 7, 65535, 181 * 100 + 7};
    for (size_t i = 0; i < 4; ++i) {
        uint16_t v = 0;
        ASSERT_EQ((r.*words[i].second)(&v), 0) << words[i].first;
        EXPECT_EQ(v, wordValues[i]);
    }
    // A tag of another type or with no values counts as missing.
    MefSpec wrong;
    wrong.note = {t.Long(149, {400}), TiffBytes::Raw(144, 3, {})};
    Mamiya w;
    ReadMef(&w, wrong);
    uint16_t iso = 7;
    int32_t mode = 7;
    EXPECT_EQ(w.GetISOSpeed(&iso), -1);
    EXPECT_EQ(iso, 7);
    EXPECT_EQ(w.GetExposureMode(&mode), -1);
    EXPECT_EQ(mode, 7);
}

TEST(QelZTiffExifMamiya, TextsAndBlocks) {
    TiffBytes t(true);
    Bytes reserve(1024, 0);
    reserve[0] = 0xFF;
    MefSpec spec;
    spec.note = {TiffBytes::Ascii(169, "IDX1"), t.Short(170, {5}), TiffBytes::Undefined(151, Bytes(20, 1)),
                 TiffBytes::Undefined(172, Bytes(3, 1)), TiffBytes::Undefined(173, Bytes(4, 2)),
                 TiffBytes::Undefined(174, reserve)};
    Mamiya r;
    ReadMef(&r, spec);
    QelZString text("unchanged");
    EXPECT_EQ(r.GetIndexNumber(&text), 0);
    EXPECT_STREQ(static_cast<const char*>(text), "IDX1");
    text = "unchanged";
    EXPECT_EQ(r.GetCCDNumber(&text), 0) << "found, though not ASCII";
    EXPECT_STREQ(static_cast<const char*>(text), "unchanged");
    EXPECT_EQ(r.GetSerialNumber(&text), 0);
    EXPECT_STREQ(static_cast<const char*>(text), "SN-0042");
    EXPECT_EQ(r.GetIndexNumber(nullptr), -1);

    struct Case {
        const char* name;
        int16_t (Mamiya::*get)(QelZBuffer<uint8_t>*) const;
        int16_t status;
        size_t bytes;
    };
    const Case cases[] = {
        {"lens data of 20", &Mamiya::GetLensData, 0, 20},
        {"omission of 4", &Mamiya::GetOmissionPixel, 0, 4},
        {"camera firmware of 3", &Mamiya::GetCameraFirmwareNumber, -1, 0},
        {"firmware of 4", &Mamiya::GetFirmwareNumber, 0, 4},
        {"reserve of 1024", &Mamiya::GetReserveTag, 0, 1024},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QelZBuffer<uint8_t> b;
        EXPECT_EQ((r.*c.get)(&b), c.status);
        EXPECT_EQ(size_t(b.GetCount()), c.bytes);
        EXPECT_EQ((r.*c.get)(nullptr), -1);
    }
    QelZBuffer<uint8_t> omission;
    ASSERT_EQ(r.GetOmissionPixel(&omission), 0);
    EXPECT_EQ(ToBytes(omission), (Bytes{2, 3, 4, 5}));
    uint8_t flag = 9;
    EXPECT_EQ(r.GetRTCheckTag(&flag), 0);
    EXPECT_EQ(flag, 1);

    // A reserve block one byte short fails the check flag too.
    MefSpec shortReserve;
    shortReserve.note = {TiffBytes::Undefined(174, Bytes(1023, 1))};
    Mamiya s;
    ReadMef(&s, shortReserve);
    flag = 9;
    EXPECT_EQ(s.GetRTCheckTag(&flag), -1);
    EXPECT_EQ(flag, 9);
}

TEST(QelZTiffExifMamiya, FixedAnswersAndImageSize) {
    MefSpec spec;
    spec.colorSpace = 65535;
    Mamiya r;
    ReadMef(&r, spec);
    _QELZMATRIX3 m;
    EXPECT_EQ(r.GetColorMatrix(&m), 0);
    EXPECT_DOUBLE_EQ(m.At(0, 0), 1.2976);
    EXPECT_DOUBLE_EQ(m.At(0, 1), -0.1125);
    EXPECT_DOUBLE_EQ(m.At(1, 2), -0.7581);
    EXPECT_DOUBLE_EQ(m.At(2, 1), -0.101);
    uint16_t ob[4] = {9, 9, 9, 9}, tone = 0;
    EXPECT_EQ(r.GetOBCorrect(ob), 0);
    EXPECT_EQ(ob[0] + ob[1] + ob[2] + ob[3], 0);
    EXPECT_EQ(r.GetToneMode(&tone), 0);
    EXPECT_EQ(tone, 1);
    uint16_t w = 0, h = 0;
    EXPECT_EQ(r.GetRawValidImageXYSize(&w, &h), 0);
    EXPECT_EQ(w, 120);
    EXPECT_EQ(h, 80);
    EXPECT_EQ(r.GetSubImageWidth(0), 120);
    EXPECT_EQ(r.GetSubImageLength(1), INT_MIN);
    EXPECT_EQ(r.GetColorSpace4Develop(), 2);

    spec.colorSpace = 2;
    Mamiya other;
    ReadMef(&other, spec);
    EXPECT_EQ(other.GetColorSpace4Develop(), -1);
}

TEST(QelZTiffExifMamiya, ByteDecoders) {
    struct Case {
        Bytes b;
        double fixed, gain;
    };
    const Case cases[] = {
        {{0x00, 0x01, 0x00, 0x00}, 1.0, 0.0},
        {{0xFF, 0xFF, 0x80, 0x00}, -0.5, 0.0},  // signed high byte: -256 + 255 + 0.5
        {{0x00, 0x00, 0x03, 0xFF}, 1023.0 / 65536.0, 3.99609375},
        {{0xFF, 0xFF, 0xFC, 0x00}, -1.0 + 0xFC00 / 65536.0, 0.0},
        {{0x01, 0x00, 0x01, 0x80}, 256.0 + 0x180 / 65536.0, 1.5},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(Mamiya::Cnv_s15Fixed16Number(c.b.data(), 4, 0), c.fixed);
        EXPECT_DOUBLE_EQ(Mamiya::Cnv4BytesFLT64(c.b.data(), 4, 0), c.gain);
    }
    const Bytes b = {0, 1, 0, 0, 0x80};
    EXPECT_EQ(Mamiya::Cnv_s15Fixed16Number(b.data(), 5, 2), 0.0) << "does not fit";
    EXPECT_EQ(Mamiya::Cnv4BytesFLT64(b.data(), 5, 2), 1.0) << "does not fit";
    EXPECT_EQ(Mamiya::CnvTblFLT64(b.data(), 5, 4), 1.0);
    EXPECT_EQ(Mamiya::CnvTblFLT64(b.data(), 5, 5), 1.0) << "beyond the end";
    EXPECT_EQ(Mamiya::CnvTblFLT64(b.data(), 5, 1), 1.0 / 128);
}

// Nine values of a matrix block: value k is k + 1 + block / 10 (an exact s15Fixed16 fraction is
// not needed: integers and tenths compare exactly enough through EXPECT_NEAR).
Bytes MatrixBlocks(int blocks) {
    Bytes out;
    for (int b = 0; b < blocks; ++b)
        for (int k = 0; k < 9; ++k) {
            const int32_t fixed = int32_t((k + 1 + b * 16) * 65536);
            out.push_back(uint8_t(fixed >> 24));
            out.push_back(uint8_t(fixed >> 16));
            out.push_back(uint8_t(fixed >> 8));
            out.push_back(uint8_t(fixed));
        }
    return out;
}
double BlockValue(int block, int k) { return k + 1 + block * 16; }

TEST(QelZTiffExifMamiya, ColourSpaceMatricesByQuality) {
    struct Case {
        int32_t quality;
        size_t bytes;
        int first, second;  // blocks; -1: zeros
    };
    const Case cases[] = {{0, 288, 0, 4}, {-3, 288, 0, 4}, {1, 288, 1, 5}, {2, 288, 2, 6},
                          {3, 288, 3, 7}, {7, 288, 3, 7},  {0, 72, 0, -1}, {1, 72, 1, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.quality) + " with " + std::to_string(c.bytes) + " bytes");
        MefSpec spec;
        Bytes tag = MatrixBlocks(8);
        tag.resize(c.bytes);
        spec.note = {TiffBytes::Undefined(153, tag)};
        Mamiya r;
        ReadMef(&r, spec);
        _QELZMATRIX3 first, second;
        ASSERT_EQ(r.GetColorSpaceMatrix(&first, &second, c.quality), 0);
        for (int k = 0; k < 9; ++k) {
            // Value k goes to [2 - k mod 3][2 - k div 3]: last column first, bottom row first.
            EXPECT_EQ(first.At(2 - k % 3, 2 - k / 3), BlockValue(c.first, k)) << k;
            EXPECT_EQ(second.At(2 - k % 3, 2 - k / 3), c.second < 0 ? 0.0 : BlockValue(c.second, k)) << k;
        }
    }
    // Without a usable tag both are the built-in matrix.
    for (const size_t bytes : {size_t(0), size_t(71)}) {
        MefSpec spec;
        if (bytes) spec.note = {TiffBytes::Undefined(153, Bytes(bytes, 1))};
        Mamiya r;
        ReadMef(&r, spec);
        _QELZMATRIX3 first, second;
        ASSERT_EQ(r.GetColorSpaceMatrix(&first, &second, 0), 0);
        EXPECT_EQ(first.At(2, 2), 1.7783);
        EXPECT_EQ(second.At(0, 0), 1.2976);
    }
}

TEST(QelZTiffExifMamiya, ExtendedMatricesAndTones) {
    MefSpec spec;
    Bytes tone;
    for (int block = 0; block < 9; ++block)
        for (int i = 0; i < 4096; ++i) {
            const uint16_t v = uint16_t(block * 4096 + i);
            tone.push_back(uint8_t(v >> 8));
            tone.push_back(uint8_t(v));
        }
    spec.note = {TiffBytes::Undefined(176, MatrixBlocks(3)), TiffBytes::Undefined(177, tone)};
    Mamiya r;
    ReadMef(&r, spec);
    _QELZMATRIX3 m[3];
    ASSERT_EQ(r.GetExtColorMatrix(&m[0], &m[1], &m[2]), 0);
    for (int j = 0; j < 3; ++j)
        for (int k = 0; k < 9; ++k) EXPECT_EQ(m[j].At(k % 3, k / 3), BlockValue(j, k)) << j << " " << k;

    QelZBuffer<uint16_t> t[9];
    ASSERT_EQ(r.GetExtTone(&t[0], &t[1], &t[2], &t[3], &t[4], &t[5], &t[6], &t[7], &t[8]), 0);
    // Stored order: t4 t5 t6, t1 t2 t3, t7 t8 t9.
    const int blockOf[9] = {3, 4, 5, 0, 1, 2, 6, 7, 8};
    for (int j = 0; j < 9; ++j) {
        ASSERT_EQ(t[j].GetCount(), 4096);
        EXPECT_EQ(t[j][0], blockOf[j] * 4096) << j;
        EXPECT_EQ(t[j][4095], blockOf[j] * 4096 + 4095) << j;
    }

    // One byte short: identities.
    tone.pop_back();
    spec.note = {TiffBytes::Undefined(176, Bytes(107, 1)), TiffBytes::Undefined(177, tone)};
    Mamiya s;
    ReadMef(&s, spec);
    ASSERT_EQ(s.GetExtColorMatrix(&m[0], &m[1], &m[2]), 0);
    EXPECT_EQ(m[2].At(0, 0), 1.0);
    EXPECT_EQ(m[2].At(0, 1), 0.0);
    ASSERT_EQ(s.GetExtTone(&t[0], &t[1], &t[2], &t[3], &t[4], &t[5], &t[6], &t[7], &t[8]), 0);
    for (int j = 0; j < 9; ++j) {
        ASSERT_EQ(t[j].GetCount(), 4096);
        EXPECT_EQ(t[j][1234], 1234);
    }
}

Bytes Gain(uint16_t tenBits) { return {0xFF, 0xFF, uint8_t(0xFC | (tenBits >> 8)), uint8_t(tenBits)}; }

TEST(QelZTiffExifMamiya, WhiteBalanceTable) {
    Bytes calc;
    for (int k = 0; k < 136; ++k)
        for (int i = 0; i < 4; ++i) TiffBytes::Append(calc, Gain(uint16_t(k + 100 * i)));
    Bytes fact;
    for (uint16_t f : {512, 256, 256, 128}) TiffBytes::Append(fact, Gain(f));
    for (const bool withFactors : {true, false}) {
        SCOPED_TRACE(withFactors ? "with factors" : "without factors");
        MefSpec spec;
        spec.note = {TiffBytes::Undefined(178, calc)};
        if (withFactors) spec.note.push_back(TiffBytes::Undefined(179, fact));
        Mamiya r;
        ReadMef(&r, spec);
        QelZBuffer<Mamiya::_MEF_WBCALC_DATA> table;
        ASSERT_EQ(r.GetWBCalcData(&table), 0);
        ASSERT_EQ(table.GetCount(), 136);
        const double f[4] = {withFactors ? 2.0 : 1.0, 1.0, 1.0, withFactors ? 0.5 : 1.0};
        for (int k : {0, 63, 135})
            for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(table[k].v[i], (k + 100 * i) / 256.0 * f[i]);
    }
    MefSpec shortCalc;
    shortCalc.note = {TiffBytes::Undefined(178, Bytes(2175, 0)), TiffBytes::Undefined(179, Bytes(15, 0))};
    Mamiya s;
    ReadMef(&s, shortCalc);
    QelZBuffer<Mamiya::_MEF_WBCALC_DATA> table;
    Mamiya::_MEF_WBCALC_DATA factors{{7, 7, 7, 7}};
    EXPECT_EQ(s.GetWBCalcData(&table), -1);
    EXPECT_EQ(s.GetWBCorrectFact(&factors), -1);
    EXPECT_EQ(factors.v[0], 7);
}

TEST(QelZTiffExifMamiya, WhiteBalanceSettingFineAndIndex) {
    TiffBytes t(true);
    struct SetCase {
        uint16_t stored;
        int32_t set;
    };
    for (const SetCase& c : {SetCase{28, 2800}, SetCase{100, 10000}, SetCase{27, 27}, SetCase{101, 101}, SetCase{3, 3}}) {
        MefSpec spec;
        spec.note = {t.Short(162, {c.stored})};
        Mamiya r;
        ReadMef(&r, spec);
        Mamiya::_MEF_WBSET set = -1;
        ASSERT_EQ(r.GetWBSet(&set), 0);
        EXPECT_EQ(set, c.set) << c.stored;
    }
    for (const std::pair<uint16_t, int16_t>& c : {std::pair<uint16_t, int16_t>{7, -3}, {3, 3}, {4, 0}, {0xFFF9, 1}, {0xFFFE, -2}, {2, 2}}) {
        MefSpec spec;
        spec.note = {t.Short(163, {c.first})};
        Mamiya r;
        ReadMef(&r, spec);
        int16_t fine = 99;
        ASSERT_EQ(r.GetWBFine(&fine), 0);
        EXPECT_EQ(fine, c.second) << c.first;
    }
    MefSpec none;
    none.dropNote = {162, 163};
    Mamiya r;
    ReadMef(&r, none);
    Mamiya::_MEF_WBSET set = -1;
    int16_t fine = 0;
    EXPECT_EQ(r.GetWBSet(&set), -1);
    EXPECT_EQ(r.GetWBFine(&fine), -1);

    // Entry k holds (k, 2k, 2k, 3k + 1): green 2k, first k / 2k, second (3k + 1) / 2k.
    QelZBuffer<Mamiya::_MEF_WBCALC_DATA> table;
    ASSERT_NE(table.New(136), nullptr);
    for (int k = 0; k < 136; ++k) table[k] = Mamiya::_MEF_WBCALC_DATA{{double(k), 2.0 * k, 2.0 * k, 3.0 * k + 1}};
    struct IndexCase {
        int32_t set;
        int16_t fine;
        int32_t entry;  // -1: failure
    };
    const IndexCase cases[] = {{2800, 0, 63},  {2850, 3, 63},   {10000, 0, 135}, {10001, 0, -1}, {-1, 0, -1},
                               {0, -3, -1 + 1}, {8, 3, 62},     {9, 0, 66},      {0, -4, -1},    {2799, 0, -1}};
    for (const IndexCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.set) + " fine " + std::to_string(c.fine));
        double first = -7, second = -7, green = -7;
        const int16_t st = Mamiya::GetWBFromCalcData(table, c.set, c.fine, &first, &second, &green);
        if (c.entry < 0) {
            EXPECT_EQ(st, -1);
            EXPECT_EQ(first, -7);
            continue;
        }
        if (c.entry == 0) {
            EXPECT_EQ(st, -1) << "entry 0 has a zero green reference";
            continue;
        }
        ASSERT_EQ(st, 0);
        EXPECT_DOUBLE_EQ(green, 2.0 * c.entry);
        EXPECT_DOUBLE_EQ(first, 0.5);
        EXPECT_DOUBLE_EQ(second, (3.0 * c.entry + 1) / (2.0 * c.entry));
    }
    double a, b;
    EXPECT_EQ(Mamiya::GetWBFromCalcData(table, 2800, 0, &a, &b, nullptr), -1);
}

// --- Defects -----------------------------------------------------------------------------------

std::set<std::pair<int, int>> Pixels(const QelZPixelDefects& d, int w, int h) {
    std::set<std::pair<int, int>> out;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (d.IsDefectPixel(x, y)) out.insert({x, y});
    return out;
}

std::set<std::pair<int, int>> Box(int l, int t, int r, int b) {
    std::set<std::pair<int, int>> out;
    for (int y = t; y < b; ++y)
        for (int x = l; x < r; ++x) out.insert({x, y});
    return out;
}

TEST(QelZTiffExifMamiya, DecodeDefectsByKind) {
    const int W = 10, H = 6;
    struct Case {
        const char* name;
        std::vector<uint16_t> words;
        bool point;
        std::set<std::pair<int, int>> pixels;
    };
    const std::vector<Case> cases = {
        {"points, one outside", {0, 3, 1, 2, 10, 0, 9, 5}, true, {{1, 2}, {9, 5}}},
        {"kind 1: column down to the bottom", {1, 1, 3, 2}, false, Box(3, 2, 4, 6)},
        {"kind 2: row up to x - 1", {2, 1, 4, 1}, false, Box(0, 1, 4, 2)},
        {"kind 2 at x = 0: nothing", {2, 1, 0, 1}, false, {}},
        {"kind 3: column from the top to y", {3, 1, 5, 2}, false, Box(5, 0, 6, 3)},
        {"kind 3 at y = 0: one pixel", {3, 1, 5, 0}, false, {{5, 0}}},
        {"kind 4: row from x to the right edge", {4, 1, 7, 4}, false, Box(7, 4, 10, 5)},
        {"kind 5: nothing", {5, 1, 1, 1}, false, {}},
        {"count beyond the words", {0, 100, 1, 1, 2, 2}, true, {{1, 1}, {2, 2}}},
        {"count 0", {0, 0, 1, 1}, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QelZPixelDefects d;
        ASSERT_EQ(d.BeginRegistration(W - 1, H - 1, 1000), 0);
        Mamiya::DecodeDefects(&d, c.words.data(), int32_t(c.words.size() * 2), W, H, 0, c.point ? 1 : 0);
        d.EndRegistration();
        d.MakeUpLineTbl();
        EXPECT_EQ(Pixels(d, W, H), c.pixels);
    }
    // Words given as big-endian bytes decode alike.
    const Bytes be = Be16s({0, 1, 2, 3});
    std::vector<uint16_t> raw(2);
    std::memcpy(raw.data(), be.data(), 4);
    raw.resize(4);
    std::memcpy(raw.data(), be.data(), 8);
    QelZPixelDefects d;
    ASSERT_EQ(d.BeginRegistration(W - 1, H - 1, 10), 0);
    Mamiya::DecodeDefects(&d, raw.data(), 8, W, H, 1, 1);
    d.EndRegistration();
    EXPECT_TRUE(d.IsDefectPixel(2, 3));
}

TEST(QelZTiffExifMamiya, DefectMapFromBothListsWithTheOrientationSwap) {
    // Simple list: points (2, 1) and (9, 3); column list: kind 1 at (4, 2).
    Bytes simple = Be16s({0, 2, 2, 1, 9, 3});
    simple.resize(16384, 0);
    Bytes column = Be16s({1, 1, 4, 2});
    column.resize(128, 0);
    struct Case {
        const char* name;
        int32_t orientation;
        int w, h;
    };
    const Case cases[] = {{"no orientation tag", -1, 12, 5}, {"orientation 6", 6, 12, 5}, {"orientation 1", 1, 5, 12}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MefSpec spec;
        spec.width = 12;
        spec.height = 5;
        spec.orientation = c.orientation;
        spec.note = {TiffBytes::Undefined(182, simple), TiffBytes::Undefined(183, column)};
        Mamiya r;
        ReadMef(&r, spec);
        QelZPixelDefects d;
        EXPECT_EQ(r.Get_PixelDefects(&d), 0);
        EXPECT_EQ(d.GetMaxColumn(), c.w - 1);
        EXPECT_EQ(d.GetMaxRow(), c.h - 1);
        std::set<std::pair<int, int>> want = Box(4, 2, 5, c.h);
        want.insert({2, 1});
        if (9 < c.w && 3 < c.h) want.insert({9, 3});
        EXPECT_EQ(Pixels(d, c.w, c.h), want);
    }
    // Either list short or missing: -1 before anything is registered.
    for (const std::pair<size_t, size_t>& sizes : {std::pair<size_t, size_t>{16383, 128}, {16384, 127}}) {
        MefSpec spec;
        Bytes s2 = simple, c2 = column;
        s2.resize(sizes.first);
        c2.resize(sizes.second);
        spec.note = {TiffBytes::Undefined(182, s2), TiffBytes::Undefined(183, c2)};
        Mamiya r;
        ReadMef(&r, spec);
        QelZPixelDefects d;
        EXPECT_EQ(r.Get_PixelDefects(&d), -1);
        EXPECT_EQ(d.GetCount(), 0);
    }
}

// --- Writing and cutting -----------------------------------------------------------------------

Bytes Written(QelZTiffExif* m, int16_t* status) {
    QelZStorageMemoryWrite ms;
    *status = m->Write(&ms);
    Bytes out(size_t(ms.GetLength()));
    QelZStorageTools::SeekStorage(&ms, 0, QelZStorage::FROM_BEGIN);
    if (!out.empty()) QelZStorageTools::ReadStorage(&ms, out.data(), int32_t(out.size()));
    return out;
}

TEST(QelZTiffExifMamiya, NoteWrittenInTheOtherByteOrderReadsBack) {
    for (const bool big : {true, false}) {
        SCOPED_TRACE(big ? "MM to II" : "II to MM");
        MefSpec spec;
        spec.big = big;
        spec.chained = false;
        spec.note = {TiffBytes::Undefined(153, MatrixBlocks(8))};
        Mamiya r;
        ReadMef(&r, spec);
        ASSERT_GT(r.GetMakerNoteTagCount(), 0);
        ASSERT_EQ(r.SetIndeanBig(big ? 0 : 1), 0);
        int16_t st = -1;
        Bytes out = Written(&r, &st);
        ASSERT_EQ(st, 0);
        ASSERT_EQ(out[0], big ? 'I' : 'M');
        Mamiya back;
        MemoryStream s(out);
        ASSERT_EQ(back.Read(&s), 0);
        ASSERT_EQ(back.GetMakerNoteTagCount(), r.GetMakerNoteTagCount());
        for (int32_t i = 0; i < r.GetMakerNoteTagCount(); ++i) {
            QelZTiffExifTag x, y;
            r.GetMakerNoteTag(&x, i);
            back.GetMakerNoteTag(&y, i);
            EXPECT_EQ(x.m_nTagID, y.m_nTagID);
            EXPECT_EQ(x.m_FieldType, y.m_FieldType);
            EXPECT_EQ(x.m_nCount, y.m_nCount);
            int32_t a = 0, b = 0;
            if (x.m_FieldType == 3) {
                x.GetSingleValue(&a, 0);
                y.GetSingleValue(&b, 0);
                EXPECT_EQ(a, b) << x.m_nTagID;
            } else {
                EXPECT_EQ(ToBytes(x), ToBytes(y)) << x.m_nTagID;
            }
        }
        _QELZMATRIX3 first, second;
        back.GetColorSpaceMatrix(&first, &second, 2);
        EXPECT_EQ(first.At(2, 2), BlockValue(2, 0));
    }
}

void TouchEverything(const Mamiya& r) {
    int32_t e;
    uint16_t w;
    QelZString text;
    QelZBuffer<uint8_t> b;
    QelZBuffer<uint16_t> t[9];
    _QELZMATRIX3 m[3];
    QelZBuffer<Mamiya::_MEF_WBCALC_DATA> table;
    QelZPixelDefects d;
    int16_t fine = 0;
    Mamiya::_MEF_WBSET set = -1;
    uint8_t flag;
    r.GetExposureMode(&e);
    r.GetISOSpeed(&w);
    r.GetSerialNumber(&text);
    r.GetLensData(&b);
    r.GetRTCheckTag(&flag);
    r.GetColorSpaceMatrix(&m[0], &m[1], 1);
    r.GetExtColorMatrix(&m[0], &m[1], &m[2]);
    r.GetExtTone(&t[0], &t[1], &t[2], &t[3], &t[4], &t[5], &t[6], &t[7], &t[8]);
    if (r.GetWBCalcData(&table) == 0 && r.GetWBSet(&set) == 0 && r.GetWBFine(&fine) == 0) {
        double x, y, z;
        Mamiya::GetWBFromCalcData(table, set, fine, &x, &y, &z);
    }
    r.Get_PixelDefects(&d);
    r.Dump([](const char*, void*) {}, nullptr);
}

TEST(QelZTiffExifMamiya, EveryCutOfAFileReads) {
    MefSpec spec;
    Bytes calc(2176, 1);
    spec.note = {TiffBytes::Undefined(153, MatrixBlocks(2)), TiffBytes::Undefined(178, calc),
                 TiffBytes::Undefined(183, Bytes(128, 1))};
    const Bytes whole = MakeMef(spec);
    for (size_t n = 0; n <= whole.size(); ++n) {
        Bytes cut(whole.begin(), whole.begin() + n);
        Mamiya r;
        r.SetMakerNoteTagDumpStringTbl(nullptr);
        MemoryStream s(cut);
        r.Read(&s);
        TouchEverything(r);
    }
}

TEST(QelZTiffExifMamiya, DumpListsBothDirectories) {
    Mamiya r;
    ReadMef(&r, MefSpec());
    std::string text;
    auto collect = [](const char* s, void* c) { *static_cast<std::string*>(c) += s; };
    ASSERT_EQ(r.Dump(collect, &text), 0);
    EXPECT_EQ(text.find("MakerNote ICC IFD"), std::string::npos) << "no table set";
    EXPECT_EQ(r.GetMakerNoteTagDumpStringTbl(), nullptr);
    r.SetMakerNoteTagDumpStringTbl(nullptr);
    EXPECT_EQ(r.GetMakerNoteTagDumpStringTbl(), Mamiya::GetOwnTagDumpStringTbl());
    text.clear();
    ASSERT_EQ(r.Dump(collect, &text), 0);
    EXPECT_NE(text.find("MakerNote IFD [Mamiya] (Tag Count = 9)\n"), std::string::npos);
    EXPECT_NE(text.find("MakerNote ICC IFD [Mamiya] (Tag Count = 2)\n"), std::string::npos);
    EXPECT_NE(text.find("ProfileDescription"), std::string::npos);
    EXPECT_NE(text.find("RereaseMode"), std::string::npos);
}

// --- Real files ----------------------------------------------------------------------------------

// Whether exiftool's value (-n -b) equals the tag: texts without trailing blanks, binary blocks
// byte for byte, numbers value by value.
bool SameAsExiftool(const morvelin_peer::JsonValue& v, const QelZTiffExifTag& t) {
    using morvelin_peer::JsonValue;
    const Bytes bytes(t.GetValuePtr(), t.GetValuePtr() + t.GetValueBytes());
    auto trim = [](std::string x) {
        while (!x.empty() && (x.back() == ' ' || x.back() == '\0')) x.pop_back();
        return x;
    };
    if (t.m_FieldType == 2) return trim(std::string(bytes.begin(), bytes.end())) == trim(v.text);
    if (v.kind == JsonValue::kString && v.text.compare(0, 7, "base64:") == 0) {
        const std::string b = morvelin_peer::BinaryValue(v);
        return Bytes(b.begin(), b.end()) == bytes;
    }
    std::vector<double> numbers;
    if (v.kind == JsonValue::kNumber) {
        numbers.push_back(v.number);
    } else {
        std::istringstream in(v.text);
        double d;
        while (in >> d) numbers.push_back(d);
    }
    if (numbers.size() != t.m_nCount) return false;
    for (uint32_t i = 0; i < t.m_nCount; ++i) {
        double ours = 0;
        if (t.GetSingleValue(&ours, i) != 0 || std::fabs(ours - numbers[i]) > 1e-6 * std::max(1.0, std::fabs(ours)))
            return false;
    }
    return true;
}

TEST(QelZTiffExifMamiya, EveryMefOfTheSamplesReadsLikeExiftool) {
    MORVELIN_REQUIRE_SAMPLES();
    const std::vector<std::string> files = morvelin_peer::SampleFiles({"mef"});
    if (files.empty()) GTEST_SKIP() << "no MEF file among the samples";
    MORVELIN_REQUIRE_TOOL("exiftool");
    for (const std::string& path : files) {
        SCOPED_TRACE(path);
        const std::string text = morvelin_test::ReadWholeFile(path);
        Bytes image(text.begin(), text.end());
        Mamiya r;
        MemoryStream s(image);
        ASSERT_EQ(r.Read(&s), 0);
        ASSERT_GT(r.GetMakerNoteTagCount(), 0);
        TouchEverything(r);
        std::vector<morvelin_peer::ExiftoolTag> tags;
        std::string error;
        ASSERT_TRUE(morvelin_peer::RunExiftool(path, &tags, &error, "-b -G0")) << error;
        int compared = 0;
        for (const auto& e : tags) {
            if (e.group != "MakerNotes" || e.id < 0) continue;
            QelZTiffExifTag t;
            if (r.SearchMakerNoteTag(&t, uint16_t(e.id)) != 0 && r.SearchMakerNoteICCTag(&t, uint16_t(e.id)) != 0) {
                ADD_FAILURE() << "note tag " << e.id << " (" << e.name << ") missing";
                continue;
            }
            ++compared;
            EXPECT_TRUE(SameAsExiftool(e.value, t)) << "note tag " << e.id << " (" << e.name << ")";
        }
        EXPECT_GT(compared, 0);
    }
}

}  // namespace
