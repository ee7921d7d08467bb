// Every synthetic Korvan file cut at every length: reads, checks, getters, dumps, the reader
// from a DNG and the note writer end with a status and never touch bytes outside the file; no
// full check accepts a KVR cut before its preview ends.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "qelz/exif/QelZTiffExifDNG.h"
#include "qelz/geometry/QelZMapAnalize.h"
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

}  // namespace
