// The record of every camera JPEG of the samples folder prepares a model that, written into a
// TIFF and into a JPEG, reads back in exiftool with the record's orientation, software, date
// and colour space.
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qele/node/QelEImageInfo.h"
#include "qelz/exif/PeerTools.h"
#include "qelz/exif/QelZTiffExif.h"
#include "qelz/io/QelZStorageMemory.h"
#include "qelz/makernote/QelZTiffExifOlympus.h"
#include "support/TestSupport.h"

namespace {

using TD = QelZTiffExifTypeDefine;
using Bytes = std::vector<uint8_t>;

Bytes Load(const std::string& path) {
    const std::string s = morvelin_test::ReadWholeFile(path);
    return Bytes(s.begin(), s.end());
}

void Save(const std::string& path, const Bytes& b) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

Bytes Written(QelZTiffExif* m) {
    QelZBuffer<uint8_t> b;
    EXPECT_EQ(m->Write(&b), 0);
    return b.GetData() ? Bytes(b.GetData(), b.GetData() + b.GetCount()) : Bytes();
}

// The JPEG with its Exif segments replaced by one holding the TIFF bytes; empty when the file's
// segments cannot be walked.
Bytes SpliceExif(const Bytes& jpeg, const Bytes& tiff) {
    if (jpeg.size() < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8 || tiff.size() + 8 > 65535) return {};
    Bytes out = {0xFF, 0xD8};
    const size_t length = tiff.size() + 8;
    const uint8_t head[] = {0xFF, 0xE1, uint8_t(length >> 8), uint8_t(length), 'E', 'x', 'i', 'f', 0, 0};
    out.insert(out.end(), head, head + sizeof(head));
    out.insert(out.end(), tiff.begin(), tiff.end());
    size_t at = 2;
    while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF && ((jpeg[at + 1] >= 0xE0 && jpeg[at + 1] <= 0xEF) || jpeg[at + 1] == 0xFE)) {
        const size_t n = (size_t(jpeg[at + 2]) << 8) | jpeg[at + 3];
        if (n < 2 || at + 2 + n > jpeg.size()) return {};
        const bool exif = jpeg[at + 1] == 0xE1 && n >= 8 && std::equal(jpeg.begin() + long(at) + 4, jpeg.begin() + long(at) + 8, "Exif");
        if (!exif) out.insert(out.end(), jpeg.begin() + long(at), jpeg.begin() + long(at + 2 + n));
        at += 2 + n;
    }
    out.insert(out.end(), jpeg.begin() + long(at), jpeg.end());
    return out;
}

std::string PeerText(const std::vector<morvelin_peer::ExiftoolTag>& tags, const std::string& group,
                     const std::string& name) {
    for (const auto& t : tags)
        if (t.group == group && t.name == name) return t.value.text;
    return "(missing)";
}

TEST(QelEImageInfoWrite, CameraJpegRecordsReadBackInExiftool) {
    MORVELIN_REQUIRE_SAMPLES();
    MORVELIN_REQUIRE_TOOL("exiftool");
    morvelin_test::TempDir dir;
    int checked = 0;
    for (const std::string& path : morvelin_peer::SampleFiles({"jpg", "jpeg"})) {
        SCOPED_TRACE(path);
        const Bytes file = Load(path);
        QelZTiffExif camera;
        {
            QelZStorageMemory s(const_cast<uint8_t*>(file.data()), int32_t(file.size()));
            if (camera.Read(&s) != 0 || camera.GetIFDCount() == 0) continue;  // no Exif: not a camera JPEG
        }
        QelEImageInfo info;
        info.SetTiffExif(&camera);
        ASSERT_EQ(info.MakeUpImageInfo(), 0);
        if (info.GetColorSpace() == -1) info.SetColorSpace(0);
        const int32_t orientation = (checked % 8) + 1;
        info.SetOrientationForWrite(TD::_ORIENTATION(orientation));
        info.SetSoftwareName("Morvelin record test");
        info.SetDateTimeOriginal("2021:02:03 04:05:06");
        const TD::_COLORSPACE cs = info.GetColorSpace() == 1 ? TD::COLORSPACE_AdobeRGB : TD::COLORSPACE_sRGB;
        const std::string csText = info.GetColorSpace() == 1 ? "65535" : "1";

        // JPEG: the prepared model spliced into the camera file.
        std::unique_ptr<QelZTiffExif> j(info.GetConstTiffExif()->DupForJPEG(
            64, 48, 72, 72, 0, 0, nullptr, 0, 1, cs, TD::YCBCRPOSITIONING_CENTERED, 0x230, nullptr));
        ASSERT_TRUE(j);
        ASSERT_EQ(info.ModifyTiffExifForWrite(j.get()), 0);
        const Bytes jpeg = SpliceExif(file, Written(j.get()));
        if (jpeg.empty()) continue;  // the segment walk did not reach the image data
        const std::string jp = dir.file("out.jpg");
        Save(jp, jpeg);
        // TIFF: the prepared model with 8-bit rows behind it.
        std::unique_ptr<QelZTiffExif> t(info.GetConstTiffExif()->DupForTIFF(
            8, 6, 8, 3, nullptr, nullptr, 72, 72, 0, 0, nullptr, 0, 1, cs, 0x230, 1, nullptr));
        ASSERT_TRUE(t);
        ASSERT_EQ(info.ModifyTiffExifForWrite(t.get()), 0);
        Bytes tiff = Written(t.get());
        tiff.resize(tiff.size() + 8 * 6 * 3, 0x80);
        const std::string tp = dir.file("out.tif");
        Save(tp, tiff);

        for (const std::string& out : {jp, tp}) {
            SCOPED_TRACE(out);
            std::vector<morvelin_peer::ExiftoolTag> tags;
            std::string error;
            ASSERT_TRUE(morvelin_peer::RunExiftool(out, &tags, &error)) << error;
            EXPECT_EQ(PeerText(tags, "IFD0", "Orientation"), std::to_string(orientation));
            EXPECT_EQ(PeerText(tags, "IFD0", "Software"), "Morvelin record test");
            EXPECT_EQ(PeerText(tags, "IFD0", "ModifyDate"), "2021:02:03 04:05:06");
            EXPECT_EQ(PeerText(tags, "ExifIFD", "ColorSpace"), csText);
        }
        ++checked;
    }
    if (checked == 0) GTEST_SKIP() << "no camera JPEG in the samples folder";
}

// Completing the record from an Olympus maker-note model takes its distortion curve; other
// models leave the curve empty.
TEST(QelEImageInfoWrite, OlympusDistortionIsTakenFromTheModel) {
    MORVELIN_REQUIRE_SAMPLES();
    for (const std::string& path : morvelin_peer::SampleFiles({"jpg", "jpeg", "orf", "tif", "tiff"})) {
        SCOPED_TRACE(path);
        const Bytes file = Load(path);
        QelZTiffExifOlympus olympus;
        QelZStorageMemory s(const_cast<uint8_t*>(file.data()), int32_t(file.size()));
        const bool isOlympus = olympus.Read(&s) == 0;
        QelEImageInfo info;
        info.SetTiffExif(&olympus);
        ASSERT_EQ(info.MakeUpImageInfo(), 0);
        QelZCnvPolyLine expect;
        if (isOlympus && olympus.GetDistortion(&expect) == 0) {
            EXPECT_TRUE(*info.GetDistortion(-1) == expect);
        } else {
            EXPECT_EQ(info.GetDistortion(-1)->GetPointNum(), 0);
        }
    }
}

}  // namespace
