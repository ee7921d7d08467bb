// The Korvan note written back: the replacement preview and its records, JPEG, TIFF and DNG
// output read back by the reader and by exiftool and tiffinfo, the reader built from a DNG, the
// DNG model attaching the reader, and the dump against its committed text.
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "qelz/exif/PeerTools.h"
#include "qelz/exif/QelZTiffExifDNG.h"
#include "qelz/makernote/KorvanFiles.h"
#include "qelz/makernote/QelZTiffExifKorvan.h"
#include "qelz/makernote/ReaderTestSupport.h"
#include "qelz/runtime/QelZPixel.h"
#include "support/TestSupport.h"

namespace {

using namespace korvan_test;
using exif_test::MemoryStream;
using exif_test::ToBytes;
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

QelZBuffer<uint8_t> Buf(const Bytes& b) { return mnote_test::Buf(b); }

// A reader of the synthetic KVR file, note tags 2, 3, 4 and 62 included (the camera's preview).
std::unique_ptr<QelZTiffExifKorvan> CameraReader(bool big = true, int directories = 3) {
    KvrSpec spec;
    spec.big = big;
    spec.directories = directories;
    const TiffBytes t(big);
    spec.extraNote = {t.Short(2, {160, 120}), t.Long(3, {999}), t.Long(4, {12345}), t.Short(62, {1, 1, 1, 1}),
                      t.Short(55, {0}), t.Short(8, {2})};
    Bytes file = MakeKvr(spec);
    auto r = std::make_unique<QelZTiffExifKorvan>();
    MemoryStream s(file);
    EXPECT_EQ(r->Read(&s), 0);
    return r;
}

// The preview tags of a reader, and the preview's bytes found through tag 4 in the file, whose
// offsets count from the TIFF header at tiffAt.
void ExpectPreview(const QelZTiffExifKorvan& r, const Bytes& file, size_t tiffAt, const Bytes& preview) {
    QelZTiffExifTag t;
    ASSERT_EQ(r.SearchMakerNoteTag(&t, 2), 0);
    QelZBuffer<uint16_t> size;
    ASSERT_EQ(t.GetSHORT(&size), 0);
    ASSERT_EQ(size.GetCount(), 2);
    EXPECT_EQ(size[0], 100);
    EXPECT_EQ(size[1], 80);
    QelZBuffer<uint8_t> pad;
    ASSERT_EQ(r.GetEmbeddingImagePadding(&pad), 0);
    EXPECT_EQ(ToBytes(pad), (Bytes{3, 3, 2, 2}));
    EXPECT_EQ(r.GetScreennailJPEGCodeSize(), int32_t(preview.size()));
    const int64_t at = int64_t(tiffAt) + r.GetScreennailJPEGOffset();
    ASSERT_GE(r.GetScreennailJPEGOffset(), 0);
    ASSERT_LE(at + int64_t(preview.size()), int64_t(file.size()));
    EXPECT_EQ(Bytes(file.begin() + at, file.begin() + at + int64_t(preview.size())), preview);
}

void ExpectExiftoolClean(const std::string& path) {
    std::vector<morvelin_peer::ExiftoolTag> tags;
    std::string error;
    ASSERT_TRUE(morvelin_peer::RunExiftool(path, &tags, &error)) << error;
    for (const auto& t : tags) {
        EXPECT_NE(t.name, "Warning") << path << ": " << t.value.text;
        EXPECT_NE(t.name, "Error") << path << ": " << t.value.text;
    }
}

TEST(QelZTiffExifKorvanWrite, NoteWithAndWithoutPreview) {
    auto r = CameraReader();
    const Bytes jpeg = GreyJpeg(100, 80);
    const QelZBuffer<uint8_t> jb = Buf(jpeg);
    const _QELZRECT valid{2, 3, 98, 77};
    EXPECT_EQ(r->SetScreennailJPEGImage(&jb, 100, 80, &valid), 0);

    QelZBuffer<uint8_t> a, b;
    ASSERT_EQ(r->MakeMakerNote(&a, 0), 0);
    ASSERT_EQ(r->MakeMakerNote(&b, -40), 0);
    const Bytes na = ToBytes(a), nb = ToBytes(b);
    ASSERT_EQ(na.size(), nb.size());
    EXPECT_EQ(Bytes(na.begin(), na.begin() + 6), (Bytes{'K', 'R', 'V', 0, 'M', 'M'}));
    EXPECT_EQ(Bytes(na.end() - int64_t(jpeg.size()), na.end()), jpeg);
    // Tag 4 counts from the origin: moving the origin 40 bytes before the note adds 40.
    EXPECT_EQ(r->GetScreennailJPEGOffset(), int32_t(na.size() - jpeg.size()) + 40);

    // Cleared: a note without any preview tag, even though the camera's note had them.
    EXPECT_EQ(r->SetScreennailJPEGImage(nullptr, 0, 0, nullptr), 0);
    EXPECT_EQ(r->GetReplacementPreview().GetCount(), 0);
    QelZBuffer<uint8_t> c;
    ASSERT_EQ(r->MakeMakerNote(&c, 0), 0);
    for (uint16_t id : {2, 3, 4, 62}) {
        QelZTiffExifTag t;
        EXPECT_NE(r->SearchMakerNoteTag(&t, id), 0) << id;
    }
    QelZBuffer<uint8_t> empty;
    r->SetScreennailJPEGImage(&jb, 100, 80, nullptr);
    r->SetScreennailJPEGImage(&empty, 100, 80, nullptr);
    EXPECT_EQ(r->GetReplacementPreview().GetCount(), 0);
}

TEST(QelZTiffExifKorvanWrite, JpegOutput) {
    const Bytes preview = GreyJpeg(100, 80);
    for (const bool big : {true, false}) {
        for (const auto space : {TD::COLORSPACE_sRGB, TD::COLORSPACE_AdobeRGB}) {
            SCOPED_TRACE(std::string(big ? "MM " : "II ") + (space == TD::COLORSPACE_sRGB ? "sRGB" : "Adobe RGB"));
            auto camera = CameraReader(big);
            Model m(camera->DupForJPEG(200, 160, 72, 72, 0, 0, nullptr, 0, 1, space, TD::YCBCRPOSITIONING_CENTERED,
                                       0x230, nullptr));
            ASSERT_TRUE(m);
            ASSERT_EQ(m->GetObjectType(), 30);
            auto* k = static_cast<QelZTiffExifKorvan*>(m.get());
            EXPECT_EQ(k->GetColorSpaceUserSelect(), space == TD::COLORSPACE_AdobeRGB ? 1 : 0);
            const QelZBuffer<uint8_t> jb = Buf(preview);
            const _QELZRECT valid{2, 3, 98, 77};
            k->SetScreennailJPEGImage(&jb, 100, 80, &valid);
            const Bytes file = TiffBytes::JpegWithExif(Written(m.get()), GreyJpeg(200, 160));

            QelZTiffExifKorvan back;
            {
                Bytes copy = file;
                MemoryStream s(copy);
                ASSERT_EQ(back.Read(&s), 0);
            }
            ExpectPreview(back, file, 12, preview);
            EXPECT_EQ(back.JudgeColorSpace(), space == TD::COLORSPACE_AdobeRGB ? 2 : 1);
            _KVR_IMAGE_QUALITY q = 0;
            back.GetImageQuality(&q);
            EXPECT_EQ(q, 2);

            if (!morvelin_peer::HaveTool("exiftool")) {
                MORVELIN_REQUIRE_TOOL("exiftool");
            }
            morvelin_test::TempDir dir;
            const std::string path = dir.file("korvan.jpg");
            Save(path, file);
            ExpectExiftoolClean(path);
        }
    }
}

TEST(QelZTiffExifKorvanWrite, TiffOutputStripsBehindTheMetadata) {
    const Bytes preview = GreyJpeg(100, 80);
    const struct {
        int32_t width, height, bits, samples;
        size_t stripBytes;
    } cases[] = {{10, 4, 16, 3, 60}, {33, 5, 8, 3, 99}, {7, 3, 1, 1, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.bits));
        // The camera's single directory: its preview directories are no part of the output.
        // Without tag 55 the copy's note grows when the colour space is set: the strips must
        // still start right behind the metadata written.
        auto camera = CameraReader(false, 1);
        ASSERT_EQ(camera->SearchAndDeleteMakerNoteTag(0, 55), 0);
        const QelZBuffer<uint8_t> jb = Buf(preview);
        const _QELZRECT valid{2, 3, 98, 77};
        camera->SetScreennailJPEGImage(&jb, 100, 80, &valid);
        Model m(camera->DupForTIFF(c.width, c.height, c.bits, c.samples, nullptr, nullptr, 300, 300, 0, 0, nullptr, 0,
                                   1, TD::COLORSPACE_AdobeRGB, 0x230, 1, nullptr));
        ASSERT_TRUE(m);
        ASSERT_EQ(m->GetObjectType(), 30);
        EXPECT_EQ(static_cast<QelZTiffExifKorvan*>(m.get())->GetColorSpaceUserSelect(), 1);
        Bytes file = Written(m.get());
        QelZBuffer<uint32_t> offsets;
        ASSERT_EQ(m->GetStripOffsets(&offsets, 0), 0);
        ASSERT_EQ(offsets.GetCount(), c.height);
        EXPECT_EQ(offsets[0], file.size());
        for (int32_t i = 1; i < c.height; ++i) EXPECT_EQ(offsets[i] - offsets[i - 1], c.stripBytes);
        const Bytes rows = mnote_test::Pattern(c.stripBytes * size_t(c.height), 3);
        file.insert(file.end(), rows.begin(), rows.end());

        QelZTiffExifKorvan back;
        {
            Bytes copy = file;
            MemoryStream s(copy);
            ASSERT_EQ(back.Read(&s), 0);
        }
        ExpectPreview(back, file, 0, preview);

        if (!morvelin_peer::HaveTool("exiftool") || !morvelin_peer::HaveTool("tiffinfo")) {
            MORVELIN_REQUIRE_TOOL("exiftool");
            MORVELIN_REQUIRE_TOOL("tiffinfo");
        }
        morvelin_test::TempDir dir;
        const std::string path = dir.file("korvan.tif");
        Save(path, file);
        ExpectExiftoolClean(path);
        std::string err;
        EXPECT_EQ(morvelin_peer::RunTiffinfo(path, &err), 0) << err;
        EXPECT_EQ(err.find("rror"), std::string::npos) << err;
    }
}

TEST(QelZTiffExifKorvanWrite, DngOutputReadsBackThroughDup) {
    const Bytes preview = GreyJpeg(100, 80);
    auto camera = CameraReader(true);
    const QelZBuffer<uint8_t> jb = Buf(preview);
    const _QELZRECT valid{2, 3, 98, 77};
    camera->SetScreennailJPEGImage(&jb, 100, 80, &valid);
    const Bytes thumb = mnote_test::Pattern(16 * 12 * 3, 5);
    QelZBuffer<uint8_t> thumbnail = Buf(thumb);
    const _QELZPIXEL64 black{64, 64, 64, 0}, white{4095, 4095, 4095, 0};
    Model m(camera->DupForDNG(32, 24, 16, 1, &black, &white, 72, 72, 16, 12, &thumbnail, 0, 1, 0x230, nullptr,
                              nullptr));
    ASSERT_TRUE(m);
    Bytes file = Written(m.get());
    QelZBuffer<uint32_t> offsets;
    if (m->GetSubStripOffsets(&offsets, 0) == 0 && offsets.GetCount() > 0 && offsets[0] >= file.size())
        file.resize(offsets[0] + size_t(32) * 24 * 2, 0);

    QelZTiffExifDNG dng;
    {
        Bytes copy = file;
        MemoryStream s(copy);
        ASSERT_EQ(dng.Read(&s), 0);
    }
    std::unique_ptr<QelZTiffExifKorvan> r(QelZTiffExifKorvan::Dup(dng));
    ASSERT_TRUE(r);
    ExpectPreview(*r, file, 0, preview);
    EXPECT_EQ(r->IsMakerNoteIndeanBig(), 1);

    if (!morvelin_peer::HaveTool("exiftool")) {
        MORVELIN_REQUIRE_TOOL("exiftool");
    }
    morvelin_test::TempDir dir;
    const std::string path = dir.file("korvan.dng");
    Save(path, file);
    ExpectExiftoolClean(path);
}

TEST(QelZTiffExifKorvanWrite, DupFromDngPrivateData) {
    for (const bool fileBig : {true, false})
        for (const bool noteBig : {true, false}) {
            SCOPED_TRACE(std::string(fileBig ? "file MM" : "file II") + (noteBig ? " note MM" : " note II"));
            const TiffBytes t(noteBig);
            Bytes file = MakeKorvanDng(fileBig, noteBig,
                                       {t.Long(5, {1010}), t.Short(56, {4, 2}), t.Short(57, {300, 200}),
                                        TiffBytes::Undefined(544, CompTable(1, 13)), t.Long(61, {4096})});
            QelZTiffExifDNG dng;
            {
                MemoryStream s(file);
                ASSERT_EQ(dng.Read(&s), 0);
            }
            std::unique_ptr<QelZTiffExifKorvan> r(QelZTiffExifKorvan::Dup(dng));
            ASSERT_TRUE(r);
            EXPECT_EQ(r->IsMakerNoteIndeanBig(), noteBig ? 1 : 0);
            int32_t w = 0, h = 0;
            ASSERT_EQ(r->GetRawValidImageXYSize(&w, &h), 0);
            EXPECT_EQ(std::make_pair(w, h), std::make_pair(300, 200));
            _KVR_RAW_COMPTABLE table;
            EXPECT_EQ(r->GetRAWCompTable(&table), 0);  // an out-of-line value found from the private data
            EXPECT_DOUBLE_EQ(r->GetDevelopGain(), 0.5);
            QelZString make;
            EXPECT_EQ(r->GetMake(&make, 0), 0);

            // The plain DNG model attaches the reader itself for the "KORVAN " form marked "MM",
            // reading the note in the file's order.
            if (fileBig && noteBig) {
                const auto& note = dng.GetTiffExifMakerNote();
                ASSERT_FALSE(note.IsEmpty());
                ASSERT_EQ(note->GetObjectType(), 30);
                auto* k = static_cast<QelZTiffExifKorvan*>(note.Get());
                ASSERT_EQ(k->GetRawValidImageXYSize(&w, &h), 0);
                EXPECT_EQ(std::make_pair(w, h), std::make_pair(300, 200));
                EXPECT_EQ(k->GetRAWCompTable(&table), 0);
            }
        }
    // Private data that is too short or not the firm's.
    const struct {
        const char* name;
        Bytes data;
    } refused[] = {
        {"six bytes", {'K', 'O', 'R', 'V', 'A', 'N'}},
        {"other maker", {'N', 'I', 'K', 'O', 'N', ' ', 0, 'M', 'M', 0, 0, 0}},
        {"directory past the end", {'K', 'O', 'R', 'V', 'A', 'N', ' ', 0, 'M', 'M', 0, 9}},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        QelZTiffExifDNG dng;
        dng.InsertIFD(QelZTiffExifIFD(), -1);
        QelZTiffExifTag t;
        t.SetBYTE(50740, c.data.data(), int32_t(c.data.size()));
        dng.InsertOrReplaceTag(t, 0);
        std::unique_ptr<QelZTiffExifKorvan> r(QelZTiffExifKorvan::Dup(dng));
        EXPECT_FALSE(r);
    }
    QelZTiffExifDNG none;
    EXPECT_FALSE(std::unique_ptr<QelZTiffExifKorvan>(QelZTiffExifKorvan::Dup(none)));
}

}  // namespace
