// TIFF directories whose pixels are a JPEG stream: JPEGInterchangeFormat (whatever the other
// tags say) and old-style compression 6 strips are decoded by the JPEG input base, the same as
// the stream read directly; compression 7 is taken by the base class only.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qele/input/QelEImageServerInputJpegBase.h"
#include "qele/input/TiffInputTestSupport.h"
#include "qele/node/NodeTestSupport.h"
#include "qelz/exif/PeerTools.h"
#include "qelz/exif/QelZTiffExif.h"
#include "support/TestSupport.h"

namespace {

using tifftest::Bytes;
using tifftest::StripTiff;

// A baseline YCbCr JPEG of the samples folder (the smallest), or empty.
Bytes SampleJpeg() {
    std::string best;
    for (const std::string& f : morvelin_peer::SampleFiles({"jpg", "jpeg"})) {
        const std::string s = morvelin_test::ReadWholeFile(f);
        if (f.find("STRIPPED_") != std::string::npos || f.find("testorig") == std::string::npos) continue;
        if (best.empty() || s.size() < best.size()) best = s;
    }
    return Bytes(best.begin(), best.end());
}

Bytes ReadJpegDirectly(const Bytes& jpeg, _QELZRECT* rect) {
    QelZStorageMemBrowse s(jpeg.data(), uint32_t(jpeg.size()));
    QelEImageServerInputJpegBase node;
    if (node.Open(&s, -2) != 0) return {};
    *rect = node.GetImageRect();
    int16_t st;
    Bytes out = tifftest::ReadAll(node, nullptr, &st);
    node.Close();
    return st == 0 ? out : Bytes();
}

class TiffJpeg : public nodetest::NodeFixture {};

TEST_F(TiffJpeg, JpegStreamsAreDecodedByTheJpegBase) {
    MORVELIN_REQUIRE_SAMPLES();
    const Bytes jpeg = SampleJpeg();
    if (jpeg.empty()) GTEST_SKIP() << "no baseline JPEG sample";
    _QELZRECT rect{};
    const Bytes want = ReadJpegDirectly(jpeg, &rect);
    ASSERT_FALSE(want.empty());

    // JPEGInterchangeFormat: the stream at the header's position plus the offset, whatever the
    // strips say (here: 16-bit grey, which the input would refuse).
    StripTiff t;
    t.width = 4, t.height = 2, t.bits = 16, t.spp = 1, t.photometric = 1;
    t.rows = {Bytes(8, 1), Bytes(8, 2)};
    // The stream goes behind the file's end; the tag's value is inline, so the size of the
    // file does not depend on it.
    t.jpegInterchangeFormat = 0;
    t.jpegInterchangeFormat = int64_t(t.Build().size());
    Bytes withTag = t.Build();
    withTag.insert(withTag.end(), jpeg.begin(), jpeg.end());
    auto o = tifftest::Open(withTag);
    ASSERT_EQ(o->status, 0);
    EXPECT_EQ(o->node->GetJpegOffset(), int32_t(withTag.size() - jpeg.size()));
    EXPECT_EQ(o->node->GetImageRect().right, rect.right);
    EXPECT_EQ(o->node->GetImageRect().bottom, rect.bottom);
    EXPECT_EQ(o->node->GetPyramidAbility()[3], 8);
    int16_t st;
    EXPECT_TRUE(tifftest::ReadAll(*o->node, nullptr, &st) == want);
    EXPECT_EQ(st, 0);

    // Old-style compression 6: the first strip is the stream.
    StripTiff old;
    old.width = uint32_t(rect.right), old.height = uint32_t(rect.bottom), old.compression = 6, old.photometric = 6;
    old.strips = {jpeg};
    auto o6 = tifftest::Open(old.Build());
    ASSERT_EQ(o6->status, 0);
    EXPECT_TRUE(tifftest::ReadAll(*o6->node, nullptr, &st) == want);
    EXPECT_EQ(st, 0);

    // Compression 7 with 8-bit YCbCr: the TIFF base takes the strip as a stream; the file input
    // refuses it (its strips need the tables of JPEGTables).
    StripTiff c7 = old;
    c7.compression = 7;
    const Bytes f7 = c7.Build();
    EXPECT_NE(tifftest::Open(f7)->status, 0);
    QelZTiffExif exif;
    QelZStorageMemBrowse s(f7.data(), uint32_t(f7.size()));
    ASSERT_EQ(exif.Read(&s), 0);
    QelEImageServerInputTiffBase base;
    ASSERT_EQ(base.SetTiffInfo(exif.GetConstIFDPtr(nullptr, 0), 0, exif.IsIndeanBig()), 0);
    ASSERT_EQ(s.SetMarker(0, QelZStorage::FROM_BEGIN), 0);
    ASSERT_EQ(base.Open(&s, -2), 0);
    EXPECT_TRUE(tifftest::ReadAll(base, nullptr, &st) == want);
    EXPECT_EQ(st, 0);
    base.Close();
}

}  // namespace
