// The Epson ERF reader: quick and full checks, camera numbers, colour space, the note's values
// (output size, valid area, optical black, white balance, preview) and its hexadecimal dump.
#include "qelz/makernote/QelZTiffExifEpson.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "qelz/makernote/MakerNoteFiles.h"
#include "qelz/makernote/ReaderTestSupport.h"

namespace {

using namespace mnote_test;
using exif_test::MemoryStream;

void Collect(const char* text, void* context) { *static_cast<std::string*>(context) += text; }

TEST(QelZTiffExifEpson, PreCheckNeedsBothTexts) {
    const std::string corp = "SEIKO EPSON CORP", pic = "EPSON DSC Picture";
    struct Case {
        const char* name;
        Bytes head;
        int16_t status;
    };
    const Case cases[] = {
        {"both texts", Head(true, {{10, corp}, {300, pic}}), 0},
        {"picture first", Head(true, {{20, pic}, {200, corp}}), 0},
        {"only the firm", Head(true, {{10, corp}}), -1},
        {"only the picture text", Head(true, {{300, pic}}), -1},
        {"picture text ending at byte 510", Head(true, {{10, corp}, {494, pic}}), 0},
        {"picture text starting at 495", Head(true, {{10, corp}, {495, pic}}), -1},
        {"little-endian", Head(false, {{10, corp}, {300, pic}}), -1},
        {"short buffer", Head(true, {{10, corp}, {300, pic}}, 400), -1},
        {"synthetic ERF", MakeErf(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(QelZTiffExifEpson::PreCheckERF(HeadOf(c.head)), c.status);
    }
}

TEST(QelZTiffExifEpson, ReadsTheNoteOfAnErf) {
    for (const bool big : {true, false}) {
        SCOPED_TRACE(big ? "MM" : "II");
        ErfSpec spec;
        spec.big = big;
        Bytes file = MakeErf(spec);
        QelZTiffExifEpson r;
        MemoryStream s(file);
        ASSERT_EQ(r.Read(&s), 0);
        EXPECT_EQ(r.GetObjectType(), 90);
        EXPECT_EQ(r.GetMakerNoteTagCount(), 9);
        EXPECT_EQ(r.GetOutputImageWidth(), 3008);
        EXPECT_EQ(r.GetOutputImageHeight(), 2000);

        QelZRect area;
        ASSERT_EQ(r.GetValidRect(area), 0);
        EXPECT_EQ(area.left, 23);
        EXPECT_EQ(area.top, 15);
        EXPECT_EQ(area.right, 223);
        EXPECT_EQ(area.bottom, 115);

        uint16_t ob[4] = {};
        ASSERT_EQ(r.GetOBCorrect(ob), 0);
        EXPECT_EQ(ob[0], 64);
        EXPECT_EQ(ob[3], 0x2345);

        double g1 = 0, g2 = 0, g3 = 0;
        ASSERT_EQ(r.GetWhiteBalance(&g1, &g2, &g3), 0);
        EXPECT_DOUBLE_EQ(g1, 2.1484375);
        EXPECT_DOUBLE_EQ(g2, 3.265625);
        EXPECT_DOUBLE_EQ(g3, 1.0);
        EXPECT_EQ(r.GetWhiteBalance(&g1, &g2, nullptr), 0);

        // The preview gets its JPEG marker in the copy; the note keeps the camera's bytes.
        QelZBuffer<uint8_t> jpeg;
        ASSERT_EQ(r.GetScreennailJpegImage(&jpeg), 0);
        EXPECT_EQ(exif_test::ToBytes(jpeg), TiffBytes::SmallJpeg());
        EXPECT_EQ(exif_test::NoteValue(r, 0x0280), EpsonStoredPreview());
        ASSERT_EQ(r.GetScreennailJpegImage(&jpeg), 0);
        EXPECT_EQ(exif_test::ToBytes(jpeg), TiffBytes::SmallJpeg());

        int32_t length = -1;
        EXPECT_EQ(FullCheck<QelZTiffExifEpson>(file, &QelZTiffExifEpson::IsValidERF, &length), 0);
        EXPECT_EQ(length, int32_t(file.size()));
    }
}

// Getters refuse values of the wrong type or size and leave their outputs alone.
TEST(QelZTiffExifEpson, GettersRefuseWrongTags) {
    auto reader = [](const QelZTiffExifTag& tag) {
        QelZTiffExifEpson r;
        r.InsertOrReplaceMakerNoteTag(tag, 0);
        return r;
    };
    QelZTiffExifTag t;
    QelZRect area(1, 2, 3, 4);
    t.SetUNDEFINED(0x0400, "\1\2\3\4\5\6\7", 7);
    EXPECT_EQ(reader(t).GetValidRect(area), -1);
    t.SetBYTE(0x0400, reinterpret_cast<const uint8_t*>("\1\2\3\4\5\6\7\10"), 8);
    EXPECT_EQ(reader(t).GetValidRect(area), -1);
    EXPECT_EQ(area.right, 3);

    uint16_t ob[4] = {9, 9, 9, 9};
    const uint32_t three[] = {1, 2, 3};
    t.SetLONG(0x0401, three, 3);
    EXPECT_EQ(reader(t).GetOBCorrect(ob), -1);
    const uint16_t shorts[] = {1, 2, 3, 4};
    t.SetSHORT(0x0401, shorts, 4);
    EXPECT_EQ(reader(t).GetOBCorrect(ob), -1);
    EXPECT_EQ(ob[0], 9);

    double g1 = 5, g2 = 6;
    const Bytes diag = EpsonDiagInfo();
    t.SetUNDEFINED(0x0E80, diag.data(), 51);
    EXPECT_EQ(reader(t).GetWhiteBalance(&g1, &g2, nullptr), -1);
    t.SetBYTE(0x0E80, diag.data(), 52);
    EXPECT_EQ(reader(t).GetWhiteBalance(&g1, &g2, nullptr), -1);
    EXPECT_EQ(g1, 5);

    QelZBuffer<uint8_t> jpeg;
    EXPECT_EQ(QelZTiffExifEpson().GetScreennailJpegImage(&jpeg), -1);
    t.SetUNDEFINED(0x0280, diag.data(), 10);
    EXPECT_EQ(reader(t).GetScreennailJpegImage(&jpeg), -1);
    EXPECT_EQ(QelZTiffExifEpson().GetOutputImageWidth(), -1);
}

TEST(QelZTiffExifEpson, CameraNumberAndColourSpace) {
    struct Case {
        const char* model;
        uint16_t colorSpace;  // 0: no ColorSpace tag
        int32_t id, space;
    };
    const Case cases[] = {
        {"R-D1", 0xFFFF, 0, 1}, {"R-D1s", 0xFFFF, 1, 2}, {"R-D1x", 1, 2, 1},
        {"R-D1 ", 0xFFFF, -2, 2}, {"r-d1", 1, -2, 1},     {nullptr, 0, -2, -1},
        {"R-D1s", 3, 1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model ? c.model : "(none)");
        QelZTiffExifEpson r;
        QelZTiffExifIFD ifd0, exif;
        if (c.model) ifd0.InsertOrReplaceTag(exif_test::AsciiTag(272, c.model));
        if (c.colorSpace) exif.InsertOrReplaceTag(exif_test::ShortTag(0xA001, c.colorSpace));
        r.InsertIFD(ifd0, -1);
        r.InsertExifIFD(exif, -1);
        EXPECT_EQ(r.GetCameraID(), c.id);
        EXPECT_EQ(r.GetColorSpace4Develop(), c.space);
        std::unique_ptr<QelZTiffExif> d(r.Dup());
        EXPECT_EQ(static_cast<QelZTiffExifEpson*>(d.get())->GetCameraID(), c.id);
    }
}

TEST(QelZTiffExifEpson, IsValidERF) {
    ErfSpec s;
    s.rowsPerStrip = false;
    int32_t length = -1;
    EXPECT_EQ(FullCheck<QelZTiffExifEpson>(MakeErf(s), &QelZTiffExifEpson::IsValidERF, &length), -1);
    EXPECT_EQ(length, -1);
    const Bytes good = MakeErf();
    EXPECT_NE(FullCheck<QelZTiffExifEpson>(Bytes(good.begin(), good.end() - 1), &QelZTiffExifEpson::IsValidERF,
                                           &length),
              0);
    EXPECT_EQ(length, -1);
}

// The two hexadecimal sections: 16 bytes a line, then the rest of the line (an empty line
// after a multiple of 16).
TEST(QelZTiffExifEpson, DumpsDevelopParameterAndDiagInfo) {
    struct Case {
        size_t develop, diag;
    };
    for (const Case c : {Case{16, 52}, Case{17, 0}, Case{0, 60}}) {
        SCOPED_TRACE(testing::Message() << c.develop << " " << c.diag);
        QelZTiffExifEpson r;
        QelZTiffExifTag t;
        const Bytes dev = Pattern(c.develop, 0xF0), diag = Pattern(c.diag, 0);
        if (c.develop) r.InsertOrReplaceMakerNoteTag(exif_test::UndefinedTag(0x0480, dev), 0);
        if (c.diag) r.InsertOrReplaceMakerNoteTag(exif_test::UndefinedTag(0x0E80, diag), 0);
        std::string text;
        ASSERT_EQ(r.Dump(Collect, &text), 0);
        auto hex = [](const Bytes& b) {
            std::string out;
            char h[8];
            for (size_t i = 0; i < b.size(); ++i) {
                std::snprintf(h, sizeof h, "%02x ", b[i]);
                out += h;
                if (i % 16 == 15) out += "\n";
            }
            return out + "\n";
        };
        std::string expected;
        if (c.develop) expected += "DEVELOP PARAMETER DUMP\n" + hex(dev);
        if (c.diag) expected += "DIAG INFO DUMP\n" + hex(diag);
        ASSERT_GE(text.size(), expected.size());
        EXPECT_EQ(text.substr(text.size() - expected.size()), expected);
        EXPECT_NE(text.find("MakerNote IFD [Epson] (Tag Count = "), std::string::npos);
        if (c.develop == 16) {
            EXPECT_NE(text.find("f0 f7 fe 05 0c 13 1a 21 28 2f 36 3d 44 4b 52 59 \n\n"), std::string::npos);
        }
    }
}

}  // namespace
