// Written files: maker notes moved between byte orders, the own note carried by a JPEG, and the
// TIFF, JPEG and DNG metadata of developed files as peer tools read them.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qelz/exif/MakerNoteTestSupport.h"
#include "qelz/exif/PeerTools.h"
#include "qelz/exif/QelZTiffExifDNG.h"
#include "qelz/exif/QelZTiffExifDNGWriteInfo.h"
#include "qelz/geometry/QelZRect.h"
#include "qelz/io/QelZStorageMemoryWrite.h"
#include "qelz/runtime/QelZPixel.h"
#include "qelz/runtime/QelZString.h"
#include "support/TestSupport.h"

namespace {

using namespace exif_test;
using TD = QelZTiffExifTypeDefine;
using Model = std::unique_ptr<QelZTiffExif>;

Bytes Written(QelZTiffExif* m) {
    QelZBuffer<uint8_t> b;
    EXPECT_EQ(m->Write(&b), 0);
    return b.GetData() ? ToBytes(b) : Bytes();
}

void Save(const std::string& path, const Bytes& b) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

Bytes Load(const std::string& path) {
    const std::string s = morvelin_test::ReadWholeFile(path);
    return Bytes(s.begin(), s.end());
}

// The value of an exiftool tag of a group, or null.
const morvelin_peer::JsonValue* Peer(const std::vector<morvelin_peer::ExiftoolTag>& tags,
                                     const std::string& group, const std::string& name) {
    for (const auto& t : tags)
        if (t.group == group && t.name == name) return &t.value;
    return nullptr;
}

std::string PeerText(const std::vector<morvelin_peer::ExiftoolTag>& tags, const std::string& group,
                     const std::string& name) {
    const morvelin_peer::JsonValue* v = Peer(tags, group, name);
    return v ? v->text : "(missing)";
}

std::vector<morvelin_peer::ExiftoolTag> Exiftool(const std::string& path) {
    std::vector<morvelin_peer::ExiftoolTag> tags;
    std::string error;
    EXPECT_TRUE(morvelin_peer::RunExiftool(path, &tags, &error)) << error;
    return tags;
}

void ExpectTiffinfoAccepts(const std::string& path) {
    std::string err;
    EXPECT_EQ(morvelin_peer::RunTiffinfo(path, &err), 0) << err;
    EXPECT_EQ(err.find("rror"), std::string::npos) << err;
}

// A camera file's model: identity in IFD0, a few Exif values.
void FillCamera(QelZTiffExif* m, bool big) {
    m->SetIndeanBig(big);
    QelZTiffExifIFD ifd0;
    ifd0.InsertOrReplaceTag(AsciiTag(271, "Morvelin"));
    ifd0.InsertOrReplaceTag(AsciiTag(272, "Test Camera  "));
    ifd0.InsertOrReplaceTag(ShortTag(274, 6));
    ifd0.InsertOrReplaceTag(AsciiTag(306, "2022:03:04 05:06:07"));
    ASSERT_EQ(m->InsertIFD(ifd0, -1), 0);
    QelZTiffExifIFD exif;
    exif.InsertOrReplaceTag(AsciiTag(36867, "2022:03:04 05:06:07"));
    QelZTiffExifTag t;
    t.SetRATIONAL(33434, 1, 250);
    exif.InsertOrReplaceTag(t);
    exif.InsertOrReplaceTag(ShortTag(34855, 200));
    ASSERT_EQ(m->InsertExifIFD(exif, -1), 0);
}

Bytes Pattern(size_t n, uint8_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(seed + i * 13);
    return b;
}

// Width and height of a JPEG stream's frame header.
bool JpegSize(const Bytes& j, int32_t* w, int32_t* h) {
    for (size_t i = 2; i + 9 < j.size() && j[i] == 0xFF;) {
        const uint8_t m = j[i + 1];
        const size_t len = size_t(j[i + 2]) << 8 | j[i + 3];
        if (m == 0xC0 || m == 0xC1 || m == 0xC2) {
            *h = j[i + 5] << 8 | j[i + 6];
            *w = j[i + 7] << 8 | j[i + 8];
            return true;
        }
        i += 2 + len;
    }
    return false;
}

// The JPEG with the TIFF data as its Exif APP1 segment right behind SOI (an Exif segment it had
// is dropped).
Bytes SpliceExif(const Bytes& jpeg, const Bytes& tiff) {
    Bytes out = {0xFF, 0xD8, 0xFF, 0xE1};
    const size_t len = 2 + 6 + tiff.size();
    out.push_back(uint8_t(len >> 8));
    out.push_back(uint8_t(len));
    const char exif[6] = {'E', 'x', 'i', 'f', 0, 0};
    out.insert(out.end(), exif, exif + 6);
    out.insert(out.end(), tiff.begin(), tiff.end());
    size_t i = 2;
    while (i + 4 <= jpeg.size() && jpeg[i] == 0xFF && jpeg[i + 1] == 0xE1) {
        const size_t l = size_t(jpeg[i + 2]) << 8 | jpeg[i + 3];
        i += 2 + l;
    }
    out.insert(out.end(), jpeg.begin() + long(i), jpeg.end());
    return out;
}

std::string RawIdentify(const std::string& path) {
    std::string out;
    EXPECT_EQ(morvelin_peer::Run("raw-identify -v " + morvelin_peer::ShellQuote(path), &out), 0);
    return out;
}

// The line of raw-identify's output that begins with key, without the key.
std::string RawValue(const std::string& text, const std::string& key) {
    const size_t at = text.find("\n" + key);
    if (at == std::string::npos) return "(missing)";
    const size_t from = at + 1 + key.size();
    const size_t end = text.find('\n', from);
    std::string v = text.substr(from, end - from);
    const size_t first = v.find_first_not_of(' ');
    return first == std::string::npos ? "" : v.substr(first);
}

}  // namespace

// A maker note stored in one byte order inside a file of the other is read; written into files
// of either byte order it is re-encoded in the file's order, re-based on its new place, and
// reads back equal. The own note names its byte order and counts from itself; the test note
// takes the file's byte order and counts from the TIFF header.
TEST(QelZTiffExifOutputFile, ForeignOrderMakerNoteMovesBetweenByteOrders) {
    const Bytes blob = Pattern(5000, 3);
    auto fill = [&](QelZTiffExifWithMakerNote* n) {
        n->InsertOrReplaceMakerNoteTag(UndefinedTag(1, Bytes{'0', '0', '0', '2'}), 0);
        n->InsertOrReplaceMakerNoteTag(UndefinedTag(256, blob), 0);
        n->InsertOrReplaceMakerNoteTag(AsciiTag(9, "a text behind the directory"), 0);
        n->InsertOrReplaceMakerNoteTag(ShortTag(10, 0xBEEF), 0);
    };
    auto expectFilled = [&](const QelZTiffExifWithMakerNote& n) {
        EXPECT_EQ(n.GetMakerNoteTagCount(), 4);
        EXPECT_EQ(NoteValue(n, 1), (Bytes{'0', '0', '0', '2'}));
        EXPECT_EQ(NoteValue(n, 256), blob);
        const char text[] = "a text behind the directory";
        EXPECT_EQ(NoteValue(n, 9), Bytes(text, text + sizeof text));
        int32_t v = 0;
        EXPECT_EQ(n.SearchMakerNoteSingleValue(&v, 0, 10), 0);
        EXPECT_EQ(v, 0xBEEF);
    };
    auto make = [](bool own) -> Model {
        return Model(own ? static_cast<QelZTiffExif*>(new OwnNote) : new TestNote);
    };

    for (const bool own : {true, false}) {
        SCOPED_TRACE(own ? "own note" : "note counting from the TIFF header");
        // A little-endian file with the note.
        Model first = make(own);
        FillCamera(first.get(), false);
        fill(static_cast<QelZTiffExifWithMakerNote*>(first.get()));
        Bytes image = Written(first.get());
        ASSERT_EQ(image[0], 'I');
        if (own) {
            // Carried unchanged into a big-endian file by a model that does not rewrite it.
            QelZTiffExif plain;
            MemoryStream s(image);
            ASSERT_EQ(plain.Read(&s), 0);
            ASSERT_FALSE(plain.GetTiffExifMakerNote().IsEmpty());
            plain.SetIndeanBig(1);
            image = Written(&plain);
            ASSERT_EQ(image[0], 'M');
        }

        Model reader = make(own);
        auto* r = static_cast<QelZTiffExifWithMakerNote*>(reader.get());
        {
            MemoryStream s(image);
            ASSERT_EQ(reader->Read(&s), 0);
        }
        EXPECT_EQ(r->IsMakerNoteIndeanBig(), 0);
        expectFilled(*r);

        for (const bool big : {true, false}) {
            SCOPED_TRACE(big ? "into a big-endian file" : "into a little-endian file");
            reader->SetIndeanBig(big);
            // Behind other data, as the TIFF data of a JPEG file lies.
            QelZStorageMemoryWrite out;
            const Bytes junk(20, 0x55);
            int32_t n = int32_t(junk.size());
            ASSERT_EQ(out.Write(junk.data(), n), 0);
            ASSERT_EQ(reader->Write(&out), 0);
            Bytes again(out.GetPointer(), out.GetPointer() + out.GetLength());
            EXPECT_EQ(again[20], big ? 'M' : 'I');

            Model back = make(own);
            MemoryStream s(again);
            ASSERT_EQ(s.SetMarker(20, QelZStorage::FROM_BEGIN), 0);
            ASSERT_EQ(back->Read(&s), 0);
            auto* b = static_cast<QelZTiffExifWithMakerNote*>(back.get());
            EXPECT_EQ(b->IsMakerNoteIndeanBig(), big ? 1 : 0);
            expectFilled(*b);
            // The note's data lies inside the TIFF data the model reports.
            int32_t length = 0;
            ASSERT_EQ(b->GetValidDataLangth(&length), 0);
            EXPECT_LE(int64_t(length) + 20, int64_t(again.size()));
            EXPECT_GE(int64_t(length) + 20 + 1, int64_t(again.size()));
        }
    }
}

// The own note with the largest parameter set travels in the Exif segment of a JPEG built from a
// real JPEG file, and a plain model reading that file finds it.
TEST(QelZTiffExifOutputFile, OwnNoteRoundTripsThroughAJpeg) {
    MORVELIN_REQUIRE_SAMPLES();
    const Bytes sample = Load(morvelin_test::SamplesDir() + "/jpeg/libjpegturbo_testorig.jpg");
    int32_t w = 0, h = 0;
    ASSERT_TRUE(JpegSize(sample, &w, &h));
    QelZTiffExif camera;
    FillCamera(&camera, true);
    const Model exif(camera.DupForJPEG(w, h, 72, 72, 0, 0, nullptr, 0, 1, TD::COLORSPACE_sRGB,
                                       TD::YCBCRPOSITIONING_CENTERED, 0x230, nullptr));
    ASSERT_TRUE(exif);
    QelZTiffExifQEL own(*exif);
    const Bytes blob = Pattern(QelZTiffExifQEL::kMaxDevelopedParamBytes, 9);
    ASSERT_EQ(own.SetMakerNoteVersion(1), 0);
    ASSERT_EQ(own.SetDevelopedParamMVD(blob.data(), int32_t(blob.size())), 0);
    Bytes jpeg = SpliceExif(sample, Written(&own));

    QelZTiffExif plain;
    {
        MemoryStream s(jpeg);
        ASSERT_EQ(plain.Read(&s), 0);
    }
    EXPECT_EQ(plain.IsTIFF(), 0);
    auto* found = static_cast<QelZTiffExifQEL*>(plain.GetTiffExifMakerNote().Get());
    ASSERT_NE(found, nullptr);
    ASSERT_EQ(found->GetObjectType(), 300);
    EXPECT_EQ(found->GetMakerNoteVersion(), 1);
    QelZBuffer<uint8_t> out;
    ASSERT_EQ(found->GetDevelopedParamMVD(&out), 0);
    EXPECT_EQ(ToBytes(out), blob);
    QelZTiffExifQEL direct;
    {
        MemoryStream s(jpeg);
        ASSERT_EQ(direct.Read(&s), 0);
    }
    ASSERT_EQ(direct.GetDevelopedParamMVD(&out), 0);
    EXPECT_EQ(ToBytes(out), blob);

    MORVELIN_REQUIRE_TOOL("exiftool");
    morvelin_test::TempDir dir;
    const std::string path = dir.file("developed.jpg");
    Save(path, jpeg);
    const auto tags = Exiftool(path);
    EXPECT_EQ(PeerText(tags, "ExifIFD", "ColorSpace"), "1");
    EXPECT_EQ(PeerText(tags, "InteropIFD", "InteropIndex"), "R98");
    EXPECT_EQ(PeerText(tags, "ExifIFD", "ExifImageWidth"), std::to_string(w));
    EXPECT_EQ(PeerText(tags, "ExifIFD", "ExifImageHeight"), std::to_string(h));
    EXPECT_EQ(PeerText(tags, "File", "ImageWidth"), std::to_string(w));
    EXPECT_EQ(PeerText(tags, "IFD0", "Orientation"), "6");
    EXPECT_EQ(PeerText(tags, "ExifIFD", "ExifVersion"), "0230");
    for (const auto& t : tags)
        EXPECT_TRUE(t.group != "ExifTool" || t.name != "Warning") << t.value.text;
    if (morvelin_peer::HaveTool("djpeg")) {
        std::string decoded;
        EXPECT_EQ(morvelin_peer::Run("djpeg " + morvelin_peer::ShellQuote(path), &decoded), 0);
    }
}

// Adobe RGB in Exif 2.3: the colour space is uncalibrated and the interoperability index "R03".
TEST(QelZTiffExifOutputFile, JpegInAdobeRGB) {
    MORVELIN_REQUIRE_SAMPLES();
    MORVELIN_REQUIRE_TOOL("exiftool");
    const Bytes sample = Load(morvelin_test::SamplesDir() + "/jpeg/libjpegturbo_testorig.jpg");
    int32_t w = 0, h = 0;
    ASSERT_TRUE(JpegSize(sample, &w, &h));
    QelZTiffExif camera;
    FillCamera(&camera, false);
    const Model exif(camera.DupForJPEG(w, h, 72, 72, 0, 0, nullptr, 0, 1, TD::COLORSPACE_AdobeRGB,
                                       TD::YCBCRPOSITIONING_CENTERED, 0x230, nullptr));
    ASSERT_TRUE(exif);
    morvelin_test::TempDir dir;
    const std::string path = dir.file("adobe.jpg");
    Save(path, SpliceExif(sample, Written(exif.get())));
    const auto tags = Exiftool(path);
    EXPECT_EQ(PeerText(tags, "ExifIFD", "ColorSpace"), "65535");
    EXPECT_EQ(PeerText(tags, "InteropIFD", "InteropIndex"), "R03");
    EXPECT_EQ(PeerText(tags, "ExifIFD", "Gamma"), "2.2");
    EXPECT_EQ(PeerText(tags, "IFD0", "WhitePoint"), "0.313 0.329");
}

// A developed TIFF: metadata, thumbnail and the rows behind them, as tiffinfo and exiftool read
// them; the first strip starts right behind the metadata.
TEST(QelZTiffExifOutputFile, TiffForPeerTools) {
    QelZTiffExif camera;
    FillCamera(&camera, true);
    const Bytes thumb = Pattern(8 * 6 * 3, 1);
    QelZBuffer<uint8_t> thumbnail(int32_t(thumb.size()));
    std::memcpy(thumbnail.GetData(), thumb.data(), thumb.size());
    const _QELZPIXEL64 lo{30, 20, 10, 0}, hi{62000, 61000, 60000, 0};
    for (const bool sixteen : {false, true}) {
        SCOPED_TRACE(sixteen ? "16-bit" : "8-bit");
        const int32_t bits = sixteen ? 16 : 8;
        const Model d(camera.DupForTIFF(32, 24, bits, 3, sixteen ? &lo : nullptr, sixteen ? &hi : nullptr, 300, 300,
                                        8, 6, &thumbnail, 0, 1, TD::COLORSPACE_sRGB, 0x230, 1, nullptr));
        ASSERT_TRUE(d);
        Bytes file = Written(d.get());
        QelZBuffer<uint32_t> offsets;
        ASSERT_EQ(d->GetStripOffsets(&offsets, 0), 0);
        ASSERT_EQ(offsets.GetCount(), 24);
        EXPECT_EQ(offsets[0], file.size());
        const Bytes rows = Pattern(size_t(32) * 24 * 3 * (bits / 8), 7);
        file.insert(file.end(), rows.begin(), rows.end());

        QelZTiffExif back;
        {
            MemoryStream s(file);
            ASSERT_EQ(back.Read(&s), 0);
        }
        EXPECT_EQ(back.GetImageWidth(0), 32);
        EXPECT_EQ(back.GetBitsPerSample(0), bits);
        int32_t valid = 0;
        ASSERT_EQ(back.GetValidDataLangth(&valid), 0);
        EXPECT_EQ(size_t(valid), file.size());

        if (!morvelin_peer::HaveTool("tiffinfo") || !morvelin_peer::HaveTool("exiftool")) {
            MORVELIN_REQUIRE_TOOL("tiffinfo");
            MORVELIN_REQUIRE_TOOL("exiftool");
        }
        morvelin_test::TempDir dir;
        const std::string path = dir.file("developed.tif");
        Save(path, file);
        ExpectTiffinfoAccepts(path);
        const auto tags = Exiftool(path);
        EXPECT_EQ(PeerText(tags, "IFD0", "ImageWidth"), "32");
        EXPECT_EQ(PeerText(tags, "IFD0", "ImageHeight"), "24");
        EXPECT_EQ(PeerText(tags, "IFD0", "BitsPerSample"), sixteen ? "16 16 16" : "8 8 8");
        EXPECT_EQ(PeerText(tags, "IFD0", "Orientation"), "6");
        EXPECT_EQ(PeerText(tags, "IFD1", "ImageWidth"), "8");
        EXPECT_EQ(PeerText(tags, "ExifIFD", "ColorSpace"), "1");
        EXPECT_EQ(PeerText(tags, "ExifIFD", "ExifVersion"), "0230");
        EXPECT_EQ(PeerText(tags, "IFD0", "ReferenceBlackWhite"),
                  sixteen ? "10 60000 20 61000 30 62000" : "(missing)");
        EXPECT_EQ(PeerText(tags, "IFD0", "Make"), "Morvelin");
        EXPECT_EQ(Peer(tags, "InteropIFD", "InteropIndex"), nullptr);
        for (const auto& t : tags)
            EXPECT_TRUE(t.group != "ExifTool" || t.name != "Warning") << t.value.text;
    }
}

// A developed DNG with each red-green-blue layout: libraw finds the written size and colour
// filter pattern, exiftool the DNG tags, and the DNG model the data length.
TEST(QelZTiffExifOutputFile, DngForPeerTools) {
    QelZTiffExif camera;
    FillCamera(&camera, true);
    const Bytes thumb = Pattern(16 * 12 * 3, 5);
    QelZBuffer<uint8_t> thumbnail(int32_t(thumb.size()));
    std::memcpy(thumbnail.GetData(), thumb.data(), thumb.size());
    const struct {
        TD::_TOPLEFTCOLOR topLeft;
        const char* pattern;
        const char* exifPattern;
    } layouts[] = {
        {TD::TOPLEFTCOLOR_R, "RGGB", "0 1 1 2"},
        {TD::TOPLEFTCOLOR_G_R, "GRBG", "1 0 2 1"},
        {TD::TOPLEFTCOLOR_G_B, "GBRG", "1 2 0 1"},
        {TD::TOPLEFTCOLOR_B, "BGGR", "2 1 1 0"},
    };
    const _QELZPIXEL64 black{64, 64, 64, 0}, white{4095, 4095, 4095, 0};
    for (const auto& l : layouts) {
        SCOPED_TRACE(l.pattern);
        QelZTiffExifDNGWriteInfo info;
        const TD::_EXIF_LIGHTSOURCE lights[2] = {TD::LIGHTSOURCE_STANDARD_A, TD::LIGHTSOURCE_D65};
        QelZMatrix3 camMatrix;
        camMatrix.SetUnit();
        const _QELZMATRIX3 matrices[2] = {camMatrix, camMatrix};
        const _QELZVECTOR2 gains[2] = {{1.3, 2.6}, {2.0, 1.5}};
        const _QELZVECTOR2 neutral{0.5, 0.66};
        const _QELZRECT crop{2, 2, 62, 46};
        ASSERT_EQ(info.SetTo(&neutral, nullptr, 1.0, lights, matrices, gains, 64, 64, 64, 64, &crop, l.topLeft,
                             TD::PHOTOMETRIC_CFA, TD::DNG_CFALAYOUT_RECTANGULAR),
                  0);
        const Model d(camera.DupForDNG(64, 48, 16, 1, &black, &white, 72, 72, 16, 12, &thumbnail, 0, 1, 0x230,
                                       &info, nullptr));
        ASSERT_TRUE(d);
        Bytes file = Written(d.get());
        QelZTiffExifTag offsets;
        ASSERT_EQ(d->SearchSubTag(&offsets, 0, 273), 0);
        int32_t first = 0;
        ASSERT_EQ(offsets.GetSingleValue(&first, 0), 0);
        EXPECT_EQ(size_t(first), file.size());
        // 12-bit samples in 16-bit words, in the file's byte order.
        for (int32_t i = 0; i < 64 * 48; ++i) {
            const uint16_t v = uint16_t(64 + (i * 37) % 4000);
            file.push_back(uint8_t(v >> 8));
            file.push_back(uint8_t(v));
        }

        QelZTiffExifDNG dng;
        int32_t length = 0;
        {
            MemoryStream s(file);
            ASSERT_EQ(dng.IsValidDNG(&s, &length), 0);
        }
        EXPECT_EQ(size_t(length), file.size());
        {
            Bytes cut(file.begin(), file.end() - 1);
            MemoryStream s(cut);
            QelZTiffExifDNG again;
            EXPECT_NE(again.IsValidDNG(&s, &length), 0);
        }

        if (!morvelin_peer::HaveTool("raw-identify") || !morvelin_peer::HaveTool("exiftool") ||
            !morvelin_peer::HaveTool("tiffinfo")) {
            MORVELIN_REQUIRE_TOOL("raw-identify");
            MORVELIN_REQUIRE_TOOL("exiftool");
            MORVELIN_REQUIRE_TOOL("tiffinfo");
        }
        morvelin_test::TempDir dir;
        const std::string path = dir.file("developed.dng");
        Save(path, file);
        ExpectTiffinfoAccepts(path);
        const std::string raw = RawIdentify(path);
        EXPECT_EQ(RawValue(raw, "Full size:"), "64 x 48") << raw;
        EXPECT_EQ(RawValue(raw, "Filter pattern:").substr(0, 4), l.pattern) << raw;
        EXPECT_EQ(RawValue(raw, " DNG Version:"), "1.1.0.0") << raw;
        EXPECT_EQ(RawValue(raw, "UniqueCameraModel:").rfind("=Test Camera=", 0), 0u) << raw;
        const auto tags = Exiftool(path);
        EXPECT_EQ(PeerText(tags, "IFD0", "DNGVersion"), "1 1 0 0");
        EXPECT_EQ(PeerText(tags, "IFD0", "UniqueCameraModel"), "Test Camera");
        EXPECT_EQ(PeerText(tags, "IFD0", "Make"), "Morvelin");
        EXPECT_EQ(PeerText(tags, "IFD0", "Orientation"), "6");
        EXPECT_EQ(PeerText(tags, "IFD0", "ImageWidth"), "16");
        EXPECT_EQ(PeerText(tags, "SubIFD", "ImageWidth"), "64");
        EXPECT_EQ(PeerText(tags, "SubIFD", "ImageHeight"), "48");
        EXPECT_EQ(PeerText(tags, "SubIFD", "CFAPattern2"), l.exifPattern);
        EXPECT_EQ(PeerText(tags, "SubIFD", "DefaultCropOrigin"), "2 2");
        EXPECT_EQ(PeerText(tags, "SubIFD", "DefaultCropSize"), "60 44");
        EXPECT_EQ(PeerText(tags, "SubIFD", "WhiteLevel"), "4095");
        EXPECT_EQ(PeerText(tags, "IFD0", "AsShotNeutral"), "0.5 1 0.6600036621");
        EXPECT_EQ(PeerText(tags, "IFD0", "BaselineExposure"), "-0.5");
        for (const auto& t : tags)
            EXPECT_TRUE(t.group != "ExifTool" || t.name != "Warning") << t.value.text;
    }
}
