// The test-side file builder checked against the peer tools and the model: the JPEG wrapper
// decodes and carries its Exif data, a maker note placed with any origin reads back, and the
// small DNG files (colour filter array and linear) are recognised as DNG raw images.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "qelz/exif/MakerNoteTestSupport.h"
#include "qelz/exif/PeerTools.h"
#include "qelz/exif/QelZTiffExif.h"
#include "qelz/exif/TiffBytes.h"
#include "support/TestSupport.h"

namespace {

using morvelin_tiff::Bytes;
using morvelin_tiff::TiffBytes;

std::string WriteTemp(const morvelin_test::TempDir& dir, const std::string& name, const Bytes& b) {
    const std::string path = dir.file(name);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    return path;
}

Bytes SmallTiff(bool big) {
    TiffBytes t(big);
    t.Header(8);
    const uint32_t d0 = t.Directory({TiffBytes::Ascii(271, "MORVELIN"), t.Long(34665, {0})});
    const uint32_t ex = t.Directory({t.Short(40961, {1})});
    t.PatchLong(d0, 34665, ex);
    return t.Data();
}

TEST(TiffBytesBuilder, JpegWrapperDecodesAndCarriesTheExifData) {
    MORVELIN_REQUIRE_TOOL("djpeg");
    MORVELIN_REQUIRE_TOOL("exiftool");
    morvelin_test::TempDir dir;
    for (const bool big : {false, true}) {
        SCOPED_TRACE(big ? "MM" : "II");
        Bytes jpeg = TiffBytes::JpegWithExif(SmallTiff(big));
        const std::string path = WriteTemp(dir, "w.jpg", jpeg);
        std::string out, err;
        EXPECT_EQ(morvelin_peer::Run("djpeg -pnm " + morvelin_peer::ShellQuote(path), &out, &err), 0) << err;
        EXPECT_EQ(out.compare(0, 2, "P5"), 0);
        std::vector<morvelin_peer::ExiftoolTag> tags;
        std::string error;
        ASSERT_TRUE(morvelin_peer::RunExiftool(path, &tags, &error)) << error;
        bool make = false;
        for (const auto& t : tags) make = make || (t.group == "IFD0" && t.id == 271 && t.value.text == "MORVELIN");
        EXPECT_TRUE(make);

        QelZTiffExif m;
        m.EnableReadMakerNote(0);
        exif_test::MemoryStream s(jpeg);
        ASSERT_EQ(m.Read(&s), 0);
        EXPECT_EQ(m.GetTiffHeaderOffset(), 12u);
        EXPECT_EQ(m.GetExifColorSpace(), 1);
    }
}

// A note whose offsets count from its own first byte, from the TIFF header or from a point
// inside the note: the values lie where the offsets say.
TEST(TiffBytesBuilder, MakerNoteOffsetsCountFromTheOriginGiven) {
    for (const bool big : {false, true}) {
        for (const int64_t fromOrigin : {int64_t(0), int64_t(300), int64_t(-10)}) {
            TiffBytes t(big);
            const Bytes note = TiffBytes::MakerNote({'H', 'D', 'R'}, big, {TiffBytes::Ascii(1, "value text")}, fromOrigin);
            TiffBytes n(big);
            n.Data() = note;
            ASSERT_EQ(n.Get16(3), 1u);
            const uint32_t offset = n.Get32(3 + 2 + 8);
            EXPECT_EQ(int64_t(offset) - fromOrigin, 3 + 2 + 12 + 4);
            EXPECT_EQ(std::string(note.begin() + 21, note.begin() + 31), "value text");
        }
    }
}

TEST(TiffBytesBuilder, DngFilesAreRecognisedByThePeers) {
    MORVELIN_REQUIRE_TOOL("dcraw");
    MORVELIN_REQUIRE_TOOL("tiffdump");
    morvelin_test::TempDir dir;
    for (const bool big : {false, true}) {
        for (const bool cfa : {true, false}) {
            SCOPED_TRACE(testing::Message() << (big ? "MM" : "II") << (cfa ? " CFA" : " linear"));
            // dcraw refuses images below 22 pixels a side.
            const Bytes dng = TiffBytes::Dng(big, cfa, 32, 24, 12);
            const std::string path = WriteTemp(dir, "t.dng", dng);
            std::string out;
            EXPECT_EQ(morvelin_peer::Run("dcraw -i -v " + morvelin_peer::ShellQuote(path), &out), 0) << out;
            const size_t size = out.find("Image size:");
            ASSERT_NE(size, std::string::npos) << out;
            EXPECT_EQ(out.find("32 x 24", size), out.find_first_not_of(' ', size + 11)) << out;
            if (cfa) {
                EXPECT_NE(out.find("Filter pattern: RG/GB"), std::string::npos) << out;
            }
            morvelin_peer::TiffdumpFile td;
            std::string error;
            ASSERT_TRUE(morvelin_peer::RunTiffdump(path, -1, &td, &error)) << error;
            EXPECT_EQ(td.bigEndian, big);

            QelZTiffExif m;
            Bytes image = dng;
            exif_test::MemoryStream s(image);
            ASSERT_EQ(m.Read(&s), 0);
            ASSERT_EQ(m.GetSubIFDCount(), 1);
            EXPECT_EQ(m.GetSubImageWidth(0), 32);
            EXPECT_EQ(m.GetSubPhotometricInterpretation(0), cfa ? 32803 : 34892);
            int32_t end = 0;
            ASSERT_EQ(m.GetValidDataLangth(&end), 0);
            EXPECT_EQ(end, int32_t(dng.size()));
        }
    }
}

}  // namespace
