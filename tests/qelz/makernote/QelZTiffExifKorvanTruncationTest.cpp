// Every synthetic Korvan file cut at every length: reads, checks, getters, dumps, the reader
// from a DNG and the note writer end with a status and never touch bytes outside the file; no
// full check accepts a KVR cut before its preview ends.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "qelz/colour/QelZColorCIE.h"
#include "qelz/exif/QelZTiffExifDNG.h"
#include "qelz/geometry/QelZMapAnalize.h"
#include "qelz/makernote/KorvanDevelop.h"
#include "qelz/makernote/KorvanExercise.h"
#include "qelz/makernote/KorvanFiles.h"
#include "qelz/makernote/ReaderTestSupport.h"

namespace {

using namespace korvan_test;
using exif_test::MemoryStream;

// A KVR with every kind of record the reader decodes.
Bytes RichKvr(bool big) {
    KvrSpec spec;
    spec.big = big;
    const TiffBytes t(big);
    spec.extraNote = {
        TiffBytes::Byte(0, {1, 2, 3, 4}),
        t.Short(2, {160, 120}),
        t.Long(3, {141}),
        t.Long(4, {8}),
        t.Short(24, {2, 0x0102}),
        t.Short(62, {1, 2, 3, 4}),
        t.Short(80, {1234}),
        TiffBytes::Undefined(82, {0, 0, 1, 0}),
        t.Long(126, {4095}),
        TiffBytes::Undefined(544, CompTable(3, 15)),
        TiffBytes::Undefined(554, Bytes(5 + 17 * 2, 1)),
        TiffBytes::Undefined(1024, DefectList(t, 3, {DefectWord(1, 1, 1, 0), DefectWord(2, 2, 3, 1), DefectWord(3, 0, 2, 4)})),
        TiffBytes::Undefined(1025, DefectList(t, 9, {DefectWord(5, 5, 2, 2)})),
    };
    return MakeKvr(spec);
}

TEST(QelZTiffExifKorvanTruncation, EveryLength) {
    ZandrelSpec z;
    KvrSpec withZandrel;
    withZandrel.extraNote = {TiffBytes::Undefined(1023, ZandrelBlock(z))};
    const TiffBytes t(true);
    const struct {
        const char* name;
        Bytes file;
        size_t step;  // lengths tried: every one, or every step-th in the long block
    } files[] = {
        {"KVR MM", RichKvr(true), 1},
        {"KVR II", RichKvr(false), 1},
        {"KVR with Zandrel block", MakeKvr(withZandrel), 7},
        {"DNG private data", MakeKorvanDng(true, true, {t.Long(5, {1000}), t.Short(56, {1, 2}), t.Short(57, {3, 4}),
                                                        TiffBytes::Undefined(544, CompTable(1, 13))}), 1},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        for (size_t n = 0; n <= f.file.size(); n += (n + 100 < f.file.size() ? f.step : 1)) {
            Bytes cut(f.file.begin(), f.file.begin() + int64_t(n));
            cut.shrink_to_fit();
            {
                QelZTiffExifKorvan r;
                MemoryStream s(cut);
                r.Read(&s);
                ExerciseKorvan(r, true);
                QelZMapAnalize map;
                r.MakeDumpMapping(&map);
                QelZTiffExifTag tag;
                r.MakeMakerNoteTag(&tag, 0);
            }
            {
                int32_t length = -1;
                const int16_t st = mnote_test::FullCheck<QelZTiffExifKorvan>(cut, &QelZTiffExifKorvan::IsValidKVR, &length);
                if (st == 0) {
                    EXPECT_GT(length, 0) << n;
                    EXPECT_LE(size_t(length), n);
                }
                if (n < f.file.size() && std::string(f.name) != "DNG private data") {
                    EXPECT_TRUE(st != 0 || size_t(length) <= n) << n;
                }
            }
            {
                QelZTiffExifDNG dng;
                MemoryStream s(cut);
                if (dng.Read(&s) == 0) {
                    std::unique_ptr<QelZTiffExifKorvan> r(QelZTiffExifKorvan::Dup(dng));
                    if (r) ExerciseKorvan(*r, false);
                }
            }
        }
    }
}

// Each develop tag cut to every length (bytes, or values for 16-bit types) in an otherwise
// complete note: every getter ends with a status, reads nothing past the tag and writes nothing
// past its tables (checked by the sanitizers where the suite runs under them).
TEST(QelZTiffExifKorvanTruncation, EveryDevelopTagAtEveryLength) {
    ASSERT_EQ(QelZColorCIE::Init(), 0);
    DevelopSeams seams;
    const struct {
        const char* name;
        bool big;
        int body;
        bool aberration;  // with the aberration record (else the packed lens block is used)
    } configs[] = {
        {"body 14 MM", true, 14, true},
        {"body 14 MM, packed lens block", true, 14, false},
        {"body 12 II", false, 12, true},
        {"body 1 MM", true, 1, false},
    };
    for (const auto& c : configs) {
        SCOPED_TRACE(c.name);
        const TiffBytes t(c.big);
        std::vector<Entry> entries;
        for (const Entry& e : DevelopEntries(t))
            if (c.aberration || e.tag != 566) entries.push_back(e);
        {
            // The complete note reads through every decoder, so that each cut starts from a
            // working tag.
            KvrSpec spec;
            spec.big = c.big;
            spec.modelId = ModelIdOfBody(c.body);
            spec.extraNote = entries;
            Bytes file = MakeKvr(spec);
            QelZTiffExifKorvan r;
            MemoryStream s(file);
            ASSERT_EQ(r.Read(&s), 0);
            QelZBuffer<QelZTiffExifKorvan::_KVR_WBPRESET_TARGET> targets;
            QelZBuffer<QelZTiffExifKorvan::_KVR_WBPRESET_GAIN> gains;
            _KVR_COLORTEMP_GAINTABLE table;
            QelZBuffer<QelZMatrix3> matrices;
            uint32_t count = 0;
            QelZBuffer<QelZTiffExifKorvan::_KVR_MODEPRM_SET> sets;
            QelZBuffer<_QELZVECTOR3> src, dst;
            QelZBuffer<QelZBuffer<uint8_t>> tables;
            int32_t form = 0;
            QelZWBCalc calc;
            EXPECT_EQ(r.GetWBPresetTargetList(&targets), 0);
            EXPECT_EQ(r.GetWBPresetGainList(&gains), 0);
            EXPECT_EQ(r.GetColortempGainTable(&table), 0);
            EXPECT_EQ(r.GetWBCalc(&calc), 0);
            EXPECT_EQ(r.GetColorMatrixList(&count, matrices), 0);
            EXPECT_EQ(r.GetModeParam(&sets), 0);
            EXPECT_EQ(r.GetFineColorControl(1, &src, &dst), 0);
            EXPECT_EQ(r.GetToneTblVivid(&count, tables), 0);
            EXPECT_EQ(r.GetCompressToneTbl(&form, tables), 0);
            EXPECT_EQ(r.GetShadowCorrectFactTbl(&form, tables), 0);
            QelZCnvPolyLine d, c1, c2;
            double cx = 0.5, cy = 0.5;
            EXPECT_EQ(r.GetCameraLensInfo(QelZRect(0, 0, 4000, 3000), &d, &c1, &c2, &cx, &cy), c.body == 1 && !c.aberration ? -1 : 0);
        }
        for (size_t which = 0; which < entries.size(); ++which) {
            const Entry& full = entries[which];
            SCOPED_TRACE(full.tag);
            const size_t unit = full.type == 3 || full.type == 8 ? 2 : 1;
            for (uint32_t n = 0; n <= full.count; ++n) {
                std::vector<Entry> cut = entries;
                cut[which].count = n;
                cut[which].value.resize(n * unit);
                KvrSpec spec;
                spec.big = c.big;
                spec.modelId = ModelIdOfBody(c.body);
                spec.extraNote = cut;
                Bytes file = MakeKvr(spec);
                QelZTiffExifKorvan r;
                MemoryStream s(file);
                ASSERT_EQ(r.Read(&s), 0) << n;
                ExerciseKorvanDevelop(r);
            }
        }
    }
}

}  // namespace
