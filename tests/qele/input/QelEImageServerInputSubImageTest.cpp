// Sub-image nodes: IFD 1 thumbnails, maker-note previews and further pictures of every sample
// file against exiftool's extraction decoded by djpeg; orientations of the samples and of
// JPEGs rewritten with every orientation; an uncompressed RGB thumbnail built byte by byte; the
// rotation in front; the stream path's shared stream; kinds and records that give nothing.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/tOSXFileSpec.h"
#include "qele/input/JpegInputTestSupport.h"
#include "qele/input/TiffInputTestSupport.h"
#include "qele/node/NodeTestSupport.h"
#include "qele/node/QelEImageInfo.h"
#include "qelz/exif/PeerTools.h"
#include "qelz/exif/QelZTiffExif.h"
#include "qelz/exif/TiffBytes.h"
#include "qelz/io/QelZStorageMemBrowse.h"

namespace {

using jpeginputtest::FromBgra;
using jpeginputtest::ReadRows;
using Holder = QelZObjContainer<QelEImageServer>;
using _ORIENTATION = QelZTiffExifTypeDefine::_ORIENTATION;

// Nodes carry a plain TIFF/Exif record, as the engine's prototype gives them.
class QelEImageServerInputSubImageTest : public nodetest::NodeFixture {
protected:
    void SetUp() override {
        nodetest::NodeFixture::SetUp();
        QelZTiffExif plain;
        QelE::SetTiffExifPrototype(&plain);
    }
    void TearDown() override {
        QelE::SetTiffExifPrototype(nullptr);
        nodetest::NodeFixture::TearDown();
    }
};

bool IsJpeg(const std::vector<uint8_t>& b) { return b.size() > 3 && b[0] == 0xFF && b[1] == 0xD8; }

// The picture a node delivers (4-byte pixels), as RGB.
bool NodePicture(QelEImageServer& node, dcttest::Picture* p) {
    std::vector<uint8_t> rows;
    if (node.GetPixelBytes() != 4 || !ReadRows(node, nullptr, &rows)) return false;
    const _QELZRECT r = node.GetImageRect();
    *p = FromBgra(rows, r.right - r.left, r.bottom - r.top);
    return true;
}

// A picture turned as an Exif orientation shows it.
dcttest::Picture Turn(const dcttest::Picture& p, int32_t o) {
    dcttest::Picture t;
    const bool swap = o >= 5;
    t.width = swap ? p.height : p.width;
    t.height = swap ? p.width : p.height;
    t.channels = p.channels;
    const int32_t w = p.width, h = p.height;
    for (int32_t y = 0; y < t.height; ++y)
        for (int32_t x = 0; x < t.width; ++x) {
            int32_t sx = x, sy = y;
            switch (o) {
                case 2: sx = w - 1 - x; break;
                case 3: sx = w - 1 - x, sy = h - 1 - y; break;
                case 4: sy = h - 1 - y; break;
                case 5: sx = y, sy = x; break;
                case 6: sx = y, sy = h - 1 - x; break;
                case 7: sx = w - 1 - y, sy = h - 1 - x; break;
                case 8: sx = w - 1 - y, sy = x; break;
                default: break;
            }
            const auto* s = &p.pixels[(size_t(sy) * size_t(w) + size_t(sx)) * size_t(p.channels)];
            t.pixels.insert(t.pixels.end(), s, s + p.channels);
        }
    return t;
}

bool IsTiffOrJpeg(const std::string& head) {
    if (head.size() < 4) return false;
    const auto* b = reinterpret_cast<const uint8_t*>(head.data());
    return (b[0] == 0xFF && b[1] == 0xD8) || (b[0] == 'I' && b[1] == 'I' && b[2] == 42 && b[3] == 0) ||
           (b[0] == 'M' && b[1] == 'M' && b[2] == 0 && b[3] == 42);
}

TEST_F(QelEImageServerInputSubImageTest, EmbeddedPicturesOfEverySampleMatchExiftool) {
    MORVELIN_REQUIRE_SAMPLES();
    MORVELIN_REQUIRE_TOOL("exiftool");
    MORVELIN_REQUIRE_TOOL("djpeg");
    // The exiftool tags of the pictures the lookup serves, with the kind that asks for each.
    const struct {
        const char* tag;
        uint32_t kind;
    } kinds[] = {{"IFD1.ThumbnailImage", 0x1},      {"Olympus.ThumbnailImage", 0xF0},
                 {"PreviewIFD.PreviewImage", 0x700}, {"Minolta.PreviewImage", 0x700},
                 {"Epson.PreviewImage", 0x700}};
    const std::vector<std::string> files = morvelin_peer::SampleFilesByContent(4, IsTiffOrJpeg);
    ASSERT_FALSE(files.empty());
    // One exiftool run extracts every picture as <name>.<group>.<tag>.jpg.
    std::string tags;
    for (const auto& k : kinds) {
        std::string t = k.tag;
        t[t.find('.')] = ':';
        tags += " -" + t;
    }
    std::string command = "exiftool -q -q -a -b -W " + dcttest::Quote(dir.file("%f.%e.%g1.%t.%s")) + tags;
    for (const std::string& f : files) command += " " + dcttest::Quote(f);
    morvelin_jpeg_test::RunCommand(command + " 2>/dev/null", nullptr);

    int32_t compared = 0;
    for (const std::string& file : files) {
        const std::string name = file.substr(file.find_last_of('/') + 1);
        for (const auto& k : kinds) {
            const std::vector<uint8_t> stream =
                morvelin_jpeg_test::ReadBytes(dir.file(name + "." + k.tag + ".jpg"));
            if (!IsJpeg(stream)) continue;
            SCOPED_TRACE(file + " " + k.tag);
            dcttest::Picture peer;
            if (!decodertest::Djpeg(stream, "-dct int -nosmooth", dir.file("peer.jpg"), &peer) || peer.channels != 3)
                continue;
            QelEImageServerInputJpeg probe;
            const tOSXFileSpec ref(file.c_str());
            Holder h = probe.CreateSubImageIS(static_cast<const void*>(&ref), k.kind, -1);
            ASSERT_NE(h.Get(), nullptr);
            EXPECT_EQ(h->GetObjectType(), 120);
            dcttest::Picture ours;
            ASSERT_TRUE(NodePicture(*h.Get(), &ours));
            EXPECT_EQ(ours.width, peer.width);
            EXPECT_EQ(ours.height, peer.height);
            EXPECT_GE(decodertest::Compare(ours, peer).psnr, 48);
            ++compared;
        }
    }
    EXPECT_GT(compared, 20);
}

TEST_F(QelEImageServerInputSubImageTest, SamplePreviewsComeOutTurnedAsTheirOrientationSays) {
    MORVELIN_REQUIRE_SAMPLES();
    int32_t turned = 0;
    for (const std::string& file : morvelin_jpeg_test::SampleJpegFiles()) {
        QelEImageServerInputJpeg in;
        const tOSXFileSpec ref(file.c_str());
        if (in.OpenFile(&ref, -2, 0) != 0) continue;
        const QelZTiffExif* exif = in.GetImageInfoPtr()->GetConstTiffExif();
        const int32_t o = QelZTiffExif::ConvOrientation(exif ? exif->GetOrientation(0) : -1, 1);
        Holder thumb = in.CreateSubImageIS(0x1, -1);
        if (!thumb.Get()) continue;
        SCOPED_TRACE(file);
        EXPECT_EQ(thumb->GetImageInfoPtr()->GetOrientation(), o);
        Holder out;
        ASSERT_EQ(in.InsertRotateIS(&out, thumb, 1, _ORIENTATION(1)), 0);
        EXPECT_EQ(out->GetObjectType(), o == 1 ? 120 : 3520);
        dcttest::Picture plain, shown;
        ASSERT_TRUE(NodePicture(*thumb.Get(), &plain));
        ASSERT_TRUE(NodePicture(*out.Get(), &shown));
        const dcttest::Picture want = Turn(plain, o);
        EXPECT_EQ(shown.width, want.width);
        EXPECT_EQ(shown.pixels, want.pixels);
        turned += o != 1;
    }
    if (turned == 0) GTEST_SKIP() << "no sample with a turned orientation";
}

TEST_F(QelEImageServerInputSubImageTest, JpegsRewrittenWithEveryOrientationComeOutTurned) {
    MORVELIN_REQUIRE_SAMPLES();
    MORVELIN_REQUIRE_TOOL("exiftool");
    const std::string source = morvelin_test::SamplesDir() + "/jpeg/digicam_Canon_PowerShot_G2_IMG_0308.JPG";
    dcttest::Picture upright;
    for (int32_t n = 1; n <= 8; ++n) {
        SCOPED_TRACE(n);
        const std::string file = dir.file("o" + std::to_string(n) + ".jpg");
        ASSERT_EQ(morvelin_jpeg_test::RunCommand("exiftool -q -o " + dcttest::Quote(file) + " -Orientation#=" +
                                                     std::to_string(n) + " " + dcttest::Quote(source),
                                                 nullptr),
                  0);
        // The main image through the file input with its own orientation in front.
        Holder in(new QelEImageServerInputJpeg);
        const tOSXFileSpec ref(file.c_str());
        ASSERT_EQ(static_cast<QelEImageServerInputJpeg*>(in.Get())->OpenFile(&ref, -2, 0), 0);
        EXPECT_EQ(in->GetImageInfoPtr()->GetOrientation(), n);
        dcttest::Picture stored, shown;
        ASSERT_TRUE(NodePicture(*in.Get(), &stored));
        if (n == 1) upright = stored;
        EXPECT_EQ(stored.pixels, upright.pixels);
        Holder out;
        ASSERT_EQ(static_cast<QelEImageServerInputJpeg*>(in.Get())->InsertRotateIS(&out, in, 1, _ORIENTATION(1)), 0);
        ASSERT_TRUE(NodePicture(*out.Get(), &shown));
        const dcttest::Picture want = Turn(upright, n);
        EXPECT_EQ(shown.width, want.width);
        EXPECT_EQ(shown.height, want.height);
        EXPECT_EQ(shown.pixels, want.pixels);
        // ImageMagick's auto-orient of the same file agrees.
        std::string pnm;
        if (morvelin_peer::HaveTool("/usr/bin/convert") &&
            morvelin_jpeg_test::RunCommand("/usr/bin/convert " + dcttest::Quote(file) + " -auto-orient ppm:- 2>/dev/null",
                                           &pnm) == 0) {
            dcttest::Picture peer;
            if (dcttest::ParsePnm(pnm, &peer)) {
                EXPECT_EQ(peer.width, shown.width);
                EXPECT_GE(decodertest::Compare(shown, peer).psnr, 30);
            }
        }
        // The IFD 1 thumbnail turns the same way.
        Holder thumb;
        ASSERT_EQ(static_cast<QelEImageServerInputJpeg*>(in.Get())
                      ->CreateSubImageISWithRotateFromFile(&thumb, static_cast<const void*>(&ref), 0x1, -1, 1,
                                                           _ORIENTATION(1)),
                  0);
        EXPECT_EQ(thumb->GetObjectType(), n == 1 ? 120 : 3520);
        const _QELZRECT tr = thumb->GetImageRect();
        EXPECT_EQ((tr.right - tr.left) > (tr.bottom - tr.top), n < 5);
    }
}

// A JPEG whose Exif has IFD 0 with an orientation and IFD 1 an uncompressed RGB thumbnail.
std::vector<uint8_t> JpegWithRgbThumbnail(int32_t w, int32_t h, uint16_t orientation, bool big) {
    morvelin_tiff::TiffBytes t(big);
    t.Header(8);
    const uint32_t ifd0 = t.Directory({t.Short(274, {orientation})});
    morvelin_tiff::Bytes rgb;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            for (int32_t k = 0; k < 3; ++k) rgb.push_back(uint8_t(x * 3 + y * 5 + k * 70));
    const std::vector<uint32_t> strip = t.Strips({rgb});
    const uint32_t ifd1 = t.Directory({t.Short(256, {uint16_t(w)}), t.Short(257, {uint16_t(h)}),
                                       t.Short(258, {8, 8, 8}), t.Short(259, {1}), t.Short(262, {2}),
                                       t.Long(273, {strip[0]}), t.Short(277, {3}), t.Short(278, {uint16_t(h)}),
                                       t.Long(279, {uint32_t(rgb.size())})});
    t.SetNext(ifd0, ifd1);
    return morvelin_tiff::TiffBytes::JpegWithExif(t.Data());
}

TEST_F(QelEImageServerInputSubImageTest, UncompressedRgbThumbnailReadsExactly) {
    for (bool big : {false, true}) {
        SCOPED_TRACE(big);
        const std::vector<uint8_t> bytes = JpegWithRgbThumbnail(160, 120, 6, big);
        QelZStorageMemBrowse s(bytes.data(), uint32_t(bytes.size()));
        s.m_CacheKey.Append16(1234);
        QelEImageServerInputJpeg in;
        in.SetIgnoreColorSpace(1);  // the builder's main image is grey
        ASSERT_EQ(in.Open(&s, -2), 0);
        Holder h = in.CreateSubImageIS(0x1, -1);
        ASSERT_NE(h.Get(), nullptr);
        EXPECT_EQ(h->GetPixelFormat(), 32);
        EXPECT_EQ(QelZRect(h->GetImageRect()), QelZRect(0, 0, 160, 120));
        EXPECT_EQ(h->GetPixelMaxValue().r, 255);
        EXPECT_EQ(h->GetPixelMinValue().r, 0);
        EXPECT_EQ(h->GetImageInfoPtr()->GetOrientation(), 6);
        QelZCacheManKey key;
        EXPECT_EQ(h->GetCacheManKey(&key, nullptr, nullptr), 0);
        EXPECT_EQ(key, s.m_CacheKey);
        std::vector<uint8_t> rows;
        ASSERT_TRUE(ReadRows(*h.Get(), nullptr, &rows));
        bool exact = rows.size() == size_t(160 * 120 * 4);
        for (int32_t y = 0; exact && y < 120; ++y)
            for (int32_t x = 0; exact && x < 160; ++x) {
                const uint8_t* p = &rows[(size_t(y) * 160 + size_t(x)) * 4];
                exact = p[2] == uint8_t(x * 3 + y * 5) && p[1] == uint8_t(x * 3 + y * 5 + 70) &&
                        p[0] == uint8_t(x * 3 + y * 5 + 140) && p[3] == 255;
            }
        EXPECT_TRUE(exact);
        // The rotation in front: a filter with the node's orientation; the node itself for 1.
        Holder turned, same;
        ASSERT_EQ(in.InsertRotateIS(&turned, h, 1, _ORIENTATION(1)), 0);
        EXPECT_EQ(turned->GetObjectType(), 3520);
        EXPECT_EQ(QelZRect(turned->GetImageRect()), QelZRect(0, 0, 120, 160));
        ASSERT_EQ(in.InsertRotateIS(&same, h, 0, _ORIENTATION(1)), 0);
        EXPECT_EQ(same.Get(), h.Get());
        ASSERT_EQ(in.InsertRotateIS(&turned, h, 0, _ORIENTATION(6)), 0);
        EXPECT_EQ(turned->GetObjectType(), 3520);
        EXPECT_EQ(in.InsertRotateIS(&turned, Holder(), 0, _ORIENTATION(1)), -1);
    }
}

TEST_F(QelEImageServerInputSubImageTest, KindsAndRecordsThatGiveNothing) {
    // Orientation values outside 1 to 8 count as 1.
    for (uint16_t o : {uint16_t(0), uint16_t(9)}) {
        const std::vector<uint8_t> bytes = JpegWithRgbThumbnail(16, 8, o, false);
        QelZStorageMemBrowse s(bytes.data(), uint32_t(bytes.size()));
        QelEImageServerInputJpeg in;
        in.SetIgnoreColorSpace(1);
        ASSERT_EQ(in.Open(&s, -2), 0);
        Holder h = in.CreateSubImageIS(0x1, -1);
        ASSERT_NE(h.Get(), nullptr);
        EXPECT_EQ(h->GetImageInfoPtr()->GetOrientation(), 1);
        // The DCF file kind, a kind the file lacks, no kind: nothing.
        for (uint32_t kind : {0x40000000u, 0x1000u, 0x700u, 0xF0u, 0u})
            EXPECT_EQ(in.CreateSubImageIS(kind, -1).Get(), nullptr) << kind;
        // A stream whose record cannot be read: nothing, and the node's own record stays.
        const std::string junk(300, 'x');
        QelZStorageMemBrowse j(junk.data(), uint32_t(junk.size()));
        const QelZTiffExif* before = in.GetTiffExifPtr();
        EXPECT_EQ(in.CreateSubImageIS(static_cast<QelZStorage*>(&j), 0x1, -1).Get(), nullptr);
        EXPECT_EQ(in.GetTiffExifPtr(), before);
    }
    // A closed node and a missing file: nothing.
    QelEImageServerInputJpeg closed;
    EXPECT_EQ(closed.CreateSubImageIS(0x1, -1).Get(), nullptr);
    const tOSXFileSpec missing(dir.file("none.jpg").c_str());
    EXPECT_EQ(closed.CreateSubImageIS(static_cast<const void*>(&missing), 0x1, -1).Get(), nullptr);
}

TEST_F(QelEImageServerInputSubImageTest, StreamPathNodesKeepTheirStream) {
    MORVELIN_REQUIRE_SAMPLES();
    // The Nikon preview directory is read from the file's stream.
    const std::string file = morvelin_test::SamplesDir() + "/jpeg/digicam_Nikon_D90_DSC_0003.JPG";
    Holder preview;
    dcttest::Picture before, after;
    {
        QelEImageServerInputJpeg in;
        const tOSXFileSpec ref(file.c_str());
        ASSERT_EQ(in.OpenFile(&ref, -2, 0), 0);
        preview = in.CreateSubImageIS(0x700, -1);
        ASSERT_NE(preview.Get(), nullptr);
        EXPECT_EQ(preview->GetObjectType(), 1200);
        ASSERT_TRUE(NodePicture(*preview.Get(), &before));
        EXPECT_EQ(in.CloseFile(), 0);
    }
    // The input and its file are gone; the preview still reads its stream.
    ASSERT_TRUE(NodePicture(*preview.Get(), &after));
    EXPECT_EQ(before.pixels, after.pixels);
    EXPECT_GT(before.width, 0);
}

TEST_F(QelEImageServerInputSubImageTest, DirectoriesOfOtherDataOpenAsTiffInputs) {
    // An uncompressed RGB directory and an LZW grey one, in both byte orders: the directory
    // factory gives a TIFF input whose lines equal the TIFF file input's on the same file, with
    // the orientation it was given; a directory without pixels gives nothing.
    for (bool big : {false, true}) {
        for (int32_t spp : {3, 1}) {
            SCOPED_TRACE(testing::Message() << big << " " << spp);
            tifftest::StripTiff t;
            t.big = big;
            t.width = 13;
            t.height = 7;
            t.spp = spp;
            t.photometric = spp == 3 ? 2 : 1;
            t.rowsPerStrip = 3;
            for (uint32_t y = 0; y < t.height; ++y) {
                tifftest::Bytes row;
                for (uint32_t i = 0; i < t.width * uint32_t(spp); ++i) row.push_back(uint8_t(i * 7 + y * 31));
                t.rows.push_back(row);
            }
            const tifftest::Bytes bytes = t.Build();
            QelZStorageMemBrowse s(bytes.data(), uint32_t(bytes.size()));
            QelZTiffExif model;
            ASSERT_EQ(model.Read(&s), 0);
            int32_t base = -1;
            const QelZTiffExifIFD* ifd = model.GetConstIFDPtr(&base, 0);
            ASSERT_NE(ifd, nullptr);
            Holder h;
            if (QelEImageServer* node = QelEImageServerInputStorage::CreateSubImageISFromIFD(
                    &s, _ORIENTATION(8), ifd, base, big ? 1 : 0, -1, -2))
                h = node;  // the holder takes the factory's reference
            ASSERT_NE(h.Get(), nullptr);
            EXPECT_EQ(h->GetObjectType(), 1100);
            EXPECT_EQ(h->GetImageInfoPtr()->GetOrientation(), 8);
            auto whole = tifftest::Open(bytes);
            ASSERT_EQ(whole->status, 0);
            int16_t a = -1, b = -1;
            const tifftest::Bytes mine = tifftest::ReadAll(*h.Get(), nullptr, &a);
            const tifftest::Bytes theirs = tifftest::ReadAll(*whole->node, nullptr, &b);
            EXPECT_EQ(a, 0);
            EXPECT_EQ(b, 0);
            EXPECT_FALSE(mine.empty());
            EXPECT_EQ(mine, theirs);
        }
    }
    tifftest::StripTiff none;
    none.strips = {tifftest::Bytes(96, 0)};
    none.compression = 34712;  // a compression the TIFF input does not read
    const tifftest::Bytes bytes = none.Build();
    QelZStorageMemBrowse s(bytes.data(), uint32_t(bytes.size()));
    QelZTiffExif model;
    ASSERT_EQ(model.Read(&s), 0);
    int32_t base = -1;
    const QelZTiffExifIFD* ifd = model.GetConstIFDPtr(&base, 0);
    ASSERT_NE(ifd, nullptr);
    EXPECT_EQ(QelEImageServerInputStorage::CreateSubImageISFromIFD(&s, _ORIENTATION(1), ifd, base, 0, -1, -2),
              nullptr);
}

}  // namespace
