// The Kodak DCR and KDC readers: quick and full checks, the exposure conversion of DCR files,
// camera numbers, the KDC preview and raw-strip positions.
#include "qelz/makernote/QelZTiffExifKodak.h"
#include "qelz/makernote/QelZTiffExifKodakKDC.h"

#include <gtest/gtest.h>

#include "qelz/makernote/MakerNoteFiles.h"
#include "qelz/makernote/ReaderTestSupport.h"
#include "qelz/runtime/QelZString.h"

#include <memory>

namespace {

using namespace mnote_test;
using exif_test::MemoryStream;
using TD = QelZTiffExifTypeDefine;

TEST(QelZTiffExifKodak, PreChecksLookAtTheFirst512Bytes) {
    struct Case {
        const char* name;
        Bytes head;
        int16_t dcr, kdc;
    };
    const std::string eastman = "EASTMAN KODAK COMPANY";
    const Case cases[] = {
        {"plain little-endian TIFF", Head(false, {}), 0, -1},
        {"Nikon at 300", Head(false, {{300, "Nikon"}}), -1, -1},
        {"mixed-case Kodak at 300", Head(false, {{300, "Kodak"}}), 0, -1},
        {"upper-case KODAK at 2", Head(false, {{2, "KODAK"}}), -1, -1},
        {"Sigma ending at byte 505", Head(false, {{501, "Sigma"}}), -1, -1},
        {"Sigma starting at 502 is not seen", Head(false, {{502, "Sigma"}}), 0, -1},
        {"big-endian TIFF", Head(true, {}), -1, -1},
        {"511 bytes", Head(false, {}, 511), -1, -1},
        {"EASTMAN KODAK COMPANY at 490", Head(false, {{490, eastman}}), -1, 0},
        {"EASTMAN KODAK COMPANY at 491", Head(false, {{491, eastman}}), -1, -1},
        {"EASTMAN KODAK COMPANY at 4", Head(false, {{4, eastman}}), -1, 0},
        {"eastman kodak company in lower case", Head(false, {{40, "eastman kodak company"}}), 0, -1},
        {"big-endian with the maker text", Head(true, {{40, eastman}}), -1, -1},
        {"synthetic DCR", MakeDcr(), 0, -1},
        {"synthetic KDC", MakeKdc(), -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(QelZTiffExifKodak::PreCheckDCR(HeadOf(c.head)), c.dcr);
        EXPECT_EQ(QelZTiffExifKodakKDC::PreCheckKDC(HeadOf(c.head)), c.kdc);
    }
    EXPECT_EQ(QelZTiffExifKodak::PreCheckDCR(QelZBuffer<uint8_t>()), -1);
}

TEST(QelZTiffExifKodak, ReadsDcrWithItsPrivateDirectoryAndConvertedExposure) {
    Bytes file = MakeDcr();
    QelZTiffExifKodak r;
    MemoryStream s(file);
    ASSERT_EQ(r.Read(&s), 0);
    EXPECT_EQ(r.GetObjectType(), 100);
    EXPECT_STREQ(r.GetObjectTypeString(), "Kodak");
    // The private directory at 12 is the maker note, its offsets file positions.
    EXPECT_EQ(r.GetMakerNoteTagCount(), 6);
    int32_t v = 0;
    EXPECT_EQ(r.SearchMakerNoteSingleValue(&v, 0, 0x03ED), 0);
    EXPECT_EQ(v, 48);
    const char name[] = "DCR0001.RAW";
    EXPECT_EQ(exif_test::NoteValue(r, 0x03E9), Bytes(name, name + sizeof name));
    EXPECT_EQ(r.GetSubIFDCount(), 2);
    EXPECT_EQ(r.GetOutputImageWidth(), 16);
    EXPECT_EQ(r.GetOutputImageHeight(), 8);
    EXPECT_EQ(r.GetCameraID(), 0);

    QelZTiffExifTag t;
    ASSERT_EQ(r.SearchExifTag(&t, 0, 34855, nullptr), 0);
    EXPECT_EQ(t.m_FieldType, TD::TYPE_SHORT);
    EXPECT_EQ(r.GetExifISOSpeedRatings(), 400);
    ASSERT_EQ(r.SearchExifTag(&t, 0, 37380, nullptr), 0);
    QelZBuffer<QelZTiffExifSrational> bias;
    ASSERT_EQ(t.GetSRATIONAL(&bias), 0);
    EXPECT_EQ(bias[0].m_nNumerator, -2);
    EXPECT_EQ(bias[0].m_nDenominator, 1);
    for (uint16_t id : {33434, 33437, 34850, 37381, 37383, 37384, 37385, 37386, 36867, 36868})
        EXPECT_EQ(r.SearchExifTag(nullptr, 0, id, nullptr), 0) << id;
    QelZString date;
    ASSERT_EQ(r.SearchTag(&t, 0, 306, nullptr), 0);
    ASSERT_EQ(t.GetASCII(&date), 0);
    EXPECT_EQ(date, "2004:05:06 07:08:09");
}

// The conversion rule of each exposure tag, one deviation from a complete IFD 0 at a time.
TEST(QelZTiffExifKodak, ConversionRulesPerTag) {
    auto base = [] {
        std::vector<QelZTiffExifTag> tags;
        QelZTiffExifTag t;
        t.SetRATIONAL(33434, 1, 60), tags.push_back(t);
        t.SetRATIONAL(33437, 56, 10), tags.push_back(t);
        t.SetASCII(36867, "2001:02:03 04:05:06"), tags.push_back(t);
        return tags;
    };
    auto with = [](std::vector<QelZTiffExifTag> tags, const QelZTiffExifTag& t) {
        for (auto& x : tags)
            if (x.m_nTagID == t.m_nTagID) return x = t, tags;
        tags.push_back(t);
        return tags;
    };
    auto without = [](std::vector<QelZTiffExifTag> tags, uint16_t id) {
        std::vector<QelZTiffExifTag> out;
        for (auto& x : tags)
            if (x.m_nTagID != id) out.push_back(x);
        return out;
    };
    QelZTiffExifTag t;
    struct Case {
        const char* name;
        std::vector<QelZTiffExifTag> ifd0;
        int16_t status;
        uint16_t probe;    // Exif tag looked at afterwards
        bool present;      // whether it is there
        int32_t value;     // its first value as an integer, when present
    };
    std::vector<Case> cases;
    t.SetRATIONAL(37397, 4000, 10);
    cases.push_back({"ExposureIndex 4000/10 gives ISO 400", with(base(), t), 0, 34855, true, 400});
    t.SetRATIONAL(37397, 4000, 0);
    cases.push_back({"ExposureIndex of denominator 0 is skipped", with(base(), t), 0, 34855, false, 0});
    t.SetRATIONAL(37397, 70000 * 2, 1);
    cases.push_back({"ISO is cut to 16 bits", with(base(), t), 0, 34855, true, 140000 & 0xFFFF});
    t.SetSHORT(37386, 50);
    cases.push_back({"FocalLength as SHORT is skipped", with(base(), t), 0, 37386, false, 0});
    t.SetSHORT(33437, 4);
    cases.push_back({"FNumber as SHORT ends the conversion", with(base(), t), -1, 36867, false, 0});
    cases.push_back({"no ExposureTime ends it", without(base(), 33434), -1, 36867, false, 0});
    t.SetSHORT(33434, 4);
    cases.push_back({"ExposureTime as SHORT ends it", with(base(), t), -1, 36867, false, 0});
    cases.push_back({"no DateTimeOriginal fails after the rest", without(base(), 36867), -1, 33437, true, 5});
    t.SetSHORT(36867, 4);
    cases.push_back({"DateTimeOriginal not ASCII", with(base(), t), -1, 36868, false, 0});
    t.SetLONG(37383, 0x10005);
    cases.push_back({"MeteringMode as LONG is cut to SHORT", with(base(), t), 0, 37383, true, 5});
    t.SetRATIONAL(34850, 7, 2);
    cases.push_back({"ExposureProgram as a rational is its quotient", with(base(), t), 0, 34850, true, 3});
    t.SetSRATIONAL(37380, -2, 0);
    cases.push_back({"ExposureBias -2/0 becomes -2/1", with(base(), t), 0, 37380, true, -2});
    t.SetRATIONAL(37380, 2, 1);
    cases.push_back({"ExposureBias as RATIONAL ends it", with(base(), t), -1, 36867, false, 0});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QelZTiffExifKodak r;
        QelZTiffExifIFD ifd0;
        for (const auto& x : c.ifd0) ifd0.InsertOrReplaceTag(x);
        ASSERT_EQ(r.InsertIFD(ifd0, -1), 0);
        EXPECT_EQ(r.ConvertDCR2TiffExif(), c.status);
        ASSERT_EQ(r.GetExifIFDCount(), 1);
        QelZTiffExifTag got;
        const bool present = r.SearchExifTag(&got, 0, c.probe, nullptr) == 0;
        EXPECT_EQ(present, c.present);
        int32_t v = 0;
        if (present && c.present) {
            EXPECT_EQ(got.GetSingleValue(&v, 0), 0);
            EXPECT_EQ(v, c.value);
        }
        // The source tags stay in IFD 0.
        EXPECT_EQ(r.GetTagCount(0), int32_t(c.ifd0.size()) + (c.status == 0 ? 1 : 0));
    }
    QelZTiffExifKodak empty;
    EXPECT_EQ(empty.ConvertDCR2TiffExif(), -1);
}

TEST(QelZTiffExifKodak, CameraNumbers) {
    struct Case {
        const char* model;  // null: no Model tag
        int32_t id;
    };
    const Case cases[] = {
        {"DCS Pro 14N", 0},     {"dcs pro 14n", -2},   {"DCS Pro SLR/n", 1},
        {"DCS PRO 14NX", 2},    {"dcs pro 14nx", 2},   {"Kodak P850 Zoom Digital Camera", 3},
        {"KODAK P880 ZOOM DIGITAL CAMERA", 4},          {"DCS Pro SLR/c", 5},
        {"ProBack", 7},         {"Camerz ZDS 14", 8},  {"DCS Pro 14N ", -2},
        {"", -2},               {nullptr, -3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model ? c.model : "(none)");
        QelZTiffExifKodak r;
        QelZTiffExifIFD ifd0;
        if (c.model) ifd0.InsertOrReplaceTag(exif_test::AsciiTag(272, c.model));
        r.InsertIFD(ifd0, -1);
        EXPECT_EQ(r.GetCameraID(), c.id);
        // Determined once: a later change of the Model does not count, copies keep it.
        r.InsertOrReplaceModel("ProBack", 0);
        EXPECT_EQ(r.GetCameraID(), c.id);
        QelZTiffExifKodak copy(r);
        EXPECT_EQ(copy.GetCameraID(), c.id);
        QelZTiffExifKodakKDC kdc;
        kdc.InsertIFD(ifd0, -1);
        EXPECT_EQ(kdc.GetCameraID(), c.id);
    }
}

// The DCR full check looks at the raw image of sub-IFD 1 as the DCR input opens it.
TEST(QelZTiffExifKodak, IsValidDCRAcceptsWhatTheInputOpens) {
    const Bytes good = MakeDcr();
    struct Case {
        const char* name;
        DcrSpec spec;
        int16_t status;  // 1: some nonzero status
    };
    std::vector<Case> cases;
    cases.push_back({"valid DCR", DcrSpec(), 0});
    DcrSpec s;
    s.rowsPerStrip = false;
    cases.push_back({"no RowsPerStrip", s, -1});
    s = DcrSpec(), s.bits = 14;
    cases.push_back({"14 bits", s, -1});
    s = DcrSpec(), s.bits = 16;
    cases.push_back({"16 bits", s, 0});
    s = DcrSpec(), s.samples = 3;
    cases.push_back({"three samples", s, -1});
    s = DcrSpec(), s.compression = 1, s.photometric = 2;
    cases.push_back({"uncompressed RGB", s, 0});
    s = DcrSpec(), s.compression = 65000, s.photometric = 6;
    cases.push_back({"Kodak YCbCr", s, 0});
    s = DcrSpec(), s.compression = 1, s.photometric = 32803;
    cases.push_back({"uncompressed CFA", s, -1});
    s = DcrSpec(), s.compression = 7, s.photometric = 2;
    cases.push_back({"JPEG-compressed RGB", s, -1});
    s = DcrSpec(), s.stripOffsets = false;
    cases.push_back({"no StripOffsets", s, -1});
    s = DcrSpec(), s.dateTimeOriginal = false;
    cases.push_back({"the read fails without DateTimeOriginal", s, -1});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes file = MakeDcr(c.spec);
        int32_t length = -1;
        EXPECT_EQ(FullCheck<QelZTiffExifKodak>(file, &QelZTiffExifKodak::IsValidDCR, &length), c.status);
        EXPECT_EQ(length, c.status == 0 ? int32_t(file.size()) : -1);
    }
    // Cut anywhere inside the raw strip: a status, no length.
    for (size_t cut : {good.size() - 1, good.size() - 150}) {
        int32_t length = -1;
        EXPECT_NE(FullCheck<QelZTiffExifKodak>(Bytes(good.begin(), good.begin() + cut), &QelZTiffExifKodak::IsValidDCR,
                                               &length),
                  0);
        EXPECT_EQ(length, -1);
    }
    // A big-endian DCR reads, but the quick check refuses it.
    DcrSpec big;
    big.big = true;
    const Bytes mm = MakeDcr(big);
    EXPECT_EQ(QelZTiffExifKodak::PreCheckDCR(HeadOf(mm)), -1);
}

TEST(QelZTiffExifKodak, KdcReadsWithoutNoteOrInteroperability) {
    Bytes file = MakeKdc();
    // A Kodak note in the Exif data is still not read.
    QelZTiffExifKodakKDC r;
    MemoryStream s(file);
    ASSERT_EQ(r.Read(&s), 0);
    EXPECT_EQ(r.GetObjectType(), 101);
    EXPECT_STREQ(r.GetObjectTypeString(), "UNKNOWN");
    EXPECT_EQ(r.GetMakerNoteTagCount(), 0);
    EXPECT_EQ(r.GetIOIFDCount(), 0);
    EXPECT_EQ(r.GetSubIFDCount(), 1);
    EXPECT_EQ(r.GetScreennailJpegLength(), int32_t(TiffBytes::SmallJpeg().size()));
    EXPECT_EQ(r.GetScreennailJpegOffset() + r.GetScreennailJpegLength(), int32_t(file.size()));
    EXPECT_EQ(r.GetColorSpace4Develop(), 1);

    QelZTiffExifKodakKDC copy(r);
    EXPECT_EQ(copy.GetIOIFDCount(), 0);
    QelZTiffExifKodak dcrReader;
    MemoryStream again(file);
    ASSERT_EQ(dcrReader.QelZTiffExifWithMakerNote::Read(&again), 0);
    EXPECT_EQ(dcrReader.GetIOIFDCount(), 1);  // the plain read follows the link
}

TEST(QelZTiffExifKodak, KdcColourSpaceAndRawStrip) {
    for (auto c : std::vector<std::pair<uint16_t, int32_t>>{{1, 1}, {0xFFFF, 2}, {2, -1}, {0, -1}}) {
        KdcSpec spec;
        spec.colorSpace = c.first;
        Bytes file = MakeKdc(spec);
        QelZTiffExifKodakKDC r;
        MemoryStream s(file);
        ASSERT_EQ(r.Read(&s), 0);
        EXPECT_EQ(r.GetColorSpace4Develop(), c.second) << c.first;
    }
    struct Case {
        uint32_t values;
        int16_t status;
        int32_t count;    // of the output afterwards (it starts with 2 values)
        uint32_t first;
    };
    const Case cases[] = {{16, 0, 1, 1200 + 400}, {13, 0, 1, 1600}, {12, 0, 2, 7}, {0, -1, 2, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.values);
        KdcSpec spec;
        spec.rawInfoValues = c.values;
        Bytes file = MakeKdc(spec);
        QelZTiffExifKodakKDC r;
        MemoryStream s(file);
        ASSERT_EQ(r.Read(&s), 0);
        QelZBuffer<uint32_t> offsets(2);
        offsets[0] = 7, offsets[1] = 8;
        EXPECT_EQ(r.GetSubStripOffsetsKDC(&offsets), c.status);
        EXPECT_EQ(offsets.GetCount(), c.count);
        EXPECT_EQ(offsets[0], c.first);
    }
}

TEST(QelZTiffExifKodak, IsValidKDC) {
    struct Case {
        const char* name;
        KdcSpec spec;
        int16_t status;
    };
    std::vector<Case> cases;
    cases.push_back({"valid", KdcSpec(), 0});
    KdcSpec s;
    s.previewEndMarker = false;
    // Its data still ends where the preview does: a success, which reports that length.
    cases.push_back({"preview without end marker", s, 0});
    s = KdcSpec(), s.make = "Eastman Kodak Company, Rochester";
    cases.push_back({"Make in other case with more text", s, 0});
    s = KdcSpec(), s.make = "KODAK";
    cases.push_back({"another Make", s, -1});
    s = KdcSpec(), s.pixelY = 0;
    cases.push_back({"no Exif height", s, -1});
    s = KdcSpec(), s.trailing = true;
    cases.push_back({"data beyond the preview", s, -1});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes file = MakeKdc(c.spec);
        int32_t length = -1;
        EXPECT_EQ(FullCheck<QelZTiffExifKodakKDC>(file, &QelZTiffExifKodakKDC::IsValidKDC, &length), c.status);
        EXPECT_EQ(length, c.status == 0 ? int32_t(file.size()) : -1);
    }
}

TEST(QelZTiffExifKodak, HeaderHooks) {
    QelZTiffExifKodak dcr;
    QelZTiffExifKodakKDC kdc;
    const uint8_t kodak[] = {'k', 'O', 'd', 'A', 'k', 0, 0, 0};
    EXPECT_EQ(dcr.JudgeMakerNoteHeader(kodak, 8), 8);
    EXPECT_EQ(dcr.JudgeMakerNoteHeader(kodak, 7), -1);
    EXPECT_EQ(dcr.JudgeMakerNoteHeader("Kodek\0\0\0", 8), -1);
    EXPECT_EQ(kdc.JudgeMakerNoteHeader(kodak, 8), 0x7fffffff);
    for (QelZTiffExifKodak* r : {&dcr, static_cast<QelZTiffExifKodak*>(&kdc)}) {
        uint8_t out[8];
        std::memset(out, 0xEE, 8);
        EXPECT_EQ(r->GetMakerNoteHeaderBytes(), 8);
        EXPECT_EQ(r->MakeMakerNoteHeader(out), 0);
        EXPECT_EQ(Bytes(out, out + 8), (Bytes{'K', 'o', 'd', 'a', 'k', 0, 0, 0}));
    }
    EXPECT_EQ(dcr.GetMakerNoteTagDumpStringTbl(), QelZTiffExifKodak::GetOwnTagDumpStringTbl());
    EXPECT_EQ(kdc.GetMakerNoteTagDumpStringTbl(), QelZTiffExifKodakKDC::GetOwnTagDumpStringTbl());
    kdc.SetMakerNoteTagDumpStringTbl(nullptr);
    EXPECT_EQ(kdc.GetMakerNoteTagDumpStringTbl(), QelZTiffExifKodakKDC::GetOwnTagDumpStringTbl());
    std::unique_ptr<QelZTiffExif> d(kdc.Dup());
    EXPECT_EQ(d->GetObjectType(), 101);
}

}  // namespace
