// The Minolta reader on synthetic files: the MRW block walk, the quick and full checks, raw
// geometry and byte size, camera ids, the WBG and RIF getters, the note's tag getters, the
// screennail and the note writer, lens names and the colour space.
#include "qelz/makernote/QelZTiffExifMinolta.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "qelz/geometry/QelZMapAnalize.h"
#include "qelz/geometry/QelZRect.h"
#include "qelz/io/QelZStorageMemoryWrite.h"
#include "qelz/makernote/ReaderTestSupport.h"
#include "qelz/makernote/SonyMinoltaFiles.h"
#include "qelz/runtime/QelZString.h"

namespace {

using namespace mnote_test;
using exif_test::MemoryStream;

int16_t ReadInto(QelZTiffExifMinolta* r, Bytes& file) {
    MemoryStream s(file);
    return r->Read(&s);
}

TEST(QelZTiffExifMinolta, BlockWalk) {
    const MrwBlock prd = MrwPrd(3, 10, 2, 8);
    const MrwBlock ttw{"TTW", MinoltaTiff()};
    const MrwBlock wbg = MrwWbg({2, 2, 2, 2}, {438, 256, 256, 509});
    struct Case {
        const char* name;
        std::vector<MrwBlock> blocks;
        int16_t status;
        bool model, wbgRead, rifRead;
    };
    const Case cases[] = {
        {"PRD TTW WBG RIF then PAD", {prd, ttw, wbg, MrwRif(), {"PAD", Bytes(8, 0)}}, 0, true, true, true},
        {"RIF before TTW", {prd, MrwRif(), ttw, wbg}, 0, true, true, true},
        {"only PRD and TTW: raw bytes read as a tag", {prd, ttw}, -1, true, false, false},
        {"unknown block", {prd, {"XYZ", Bytes(4, 0)}, ttw, wbg}, -1, false, false, false},
        {"TTW length past the file", {prd, {"TTW", MinoltaTiff(), 0x7FFFFFF0}, wbg, MrwRif()}, -1, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file = MakeMrw(c.blocks, 50);
        QelZTiffExifMinolta r;
        EXPECT_EQ(ReadInto(&r, file), c.status);
        EXPECT_TRUE(r.HasMRMHeader());
        // The PRD values stay whatever comes after.
        EXPECT_EQ(r.GetRawImageWidth(), 10);
        EXPECT_EQ(r.GetRawImageHeight(), 3);
        EXPECT_EQ(r.GetRawValidImageWidth(), 8);
        EXPECT_EQ(r.GetRawValidImageHeight(), 2);
        QelZString model;
        EXPECT_EQ(r.GetModel(&model, 0) == 0, c.model);
        EXPECT_EQ(r.IsEnableWBG() != 0, c.wbgRead);
        EXPECT_EQ(r.IsEnableRIF() != 0, c.rifRead);
        if (c.model) {
            EXPECT_GT(r.GetMakerNoteTagCount(), 0);
        }
    }
}

TEST(QelZTiffExifMinolta, PreCheck) {
    Bytes standard = MakeStandardMrw();
    Bytes little = MakeMrw({MrwPrd(3, 10, 3, 10), {"TTW", MinoltaTiff([] {
                                MinoltaNoteSpec s;
                                s.big = false;
                                return s;
                            }())}},
                           300);
    // No MRM header: the passes start at byte 4.
    Bytes headless = {'X', 'X', 'X', 'X'};
    headless.insert(headless.end(), standard.begin() + 8, standard.end());
    struct Case {
        const char* name;
        Bytes head;
        int16_t status;
    };
    const Case cases[] = {
        {"MM at byte 48", standard, 0},
        {"II at byte 48", little, -1},
        {"without the MRM tag", headless, 0},
        {"255 bytes", Bytes(standard.begin(), standard.begin() + 255), -1},
        {"unknown block", MakeMrw({{"XYZ", Bytes(4, 0)}}, 300), -3},
        {"TIFF header past byte 251", MakeMrw({{"PAD", Bytes(0)}, {"WBG", Bytes(12, 0)}, {"WBG", Bytes(300, 0)}, {"TTW", MinoltaTiff()}}, 300), -3},
        {"four known blocks, no TTW", MakeMrw({MrwPrd(1, 1, 1, 1), MrwWbg({0, 0, 0, 0}, {1, 1, 1, 1}), MrwRif(), MrwRif()}, 300), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(QelZTiffExifMinolta::PreCheckMRW(HeadOf(c.head, 256)), c.status);
    }
    // A TTW block whose TIFF header would lie beyond byte 251, and one beyond the bytes.
    Bytes late = MakeMrw({MrwPrd(1, 1, 1, 1), {"RIF", Bytes(200, 0)}, {"TTW", MinoltaTiff()}}, 300);
    EXPECT_EQ(QelZTiffExifMinolta::PreCheckMRW(HeadOf(late, 256)), -2);
    Bytes past = MakeMrw({MrwPrd(1, 1, 1, 1), {"RIF", Bytes(250, 0)}, {"TTW", MinoltaTiff()}}, 300);
    EXPECT_EQ(QelZTiffExifMinolta::PreCheckMRW(HeadOf(past, 256)), -4);
}

TEST(QelZTiffExifMinolta, FullCheckAndRawBytes) {
    struct Case {
        const char* name;
        MinoltaNoteSpec note;
        int32_t bytes, bits;
    };
    std::vector<Case> cases;
    cases.push_back({"from the PRD size", MinoltaNoteSpec(), 50, 12});
    MinoltaNoteSpec n;
    n.rawBytesTag = 60;
    cases.push_back({"tag 64", n, 60, 16});
    n.settingsId = 7;
    cases.push_back({"camera id 7 ignores tag 64", n, 50, 12});
    n = MinoltaNoteSpec();
    n.rawBytesTag = 0;
    cases.push_back({"tag 64 holding 0", n, 50, 12});
    n = MinoltaNoteSpec();
    n.make = "KONICA MINOLTA";
    cases.push_back({"Konica Minolta", n, 50, 12});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file = MakeStandardMrw(c.note);
        QelZTiffExifMinolta r;
        ASSERT_EQ(ReadInto(&r, file), 0);
        int32_t bits = 0;
        EXPECT_EQ(r.GetRawImageBytes(&bits), c.bytes);
        EXPECT_EQ(bits, c.bits);
        int32_t length = -1;
        const int16_t st = FullCheck<QelZTiffExifMinolta>(file, &QelZTiffExifMinolta::IsValidMRW, &length);
        // Raw data of 50 bytes ends the file; 60 bytes would run past it.
        EXPECT_EQ(st, c.bytes == 50 ? 0 : -1);
        if (st == 0) {
            EXPECT_EQ(size_t(length), file.size());
        }
    }
    MinoltaNoteSpec other;
    other.make = "SONY";
    Bytes file = MakeStandardMrw(other);
    int32_t length = -1;
    EXPECT_EQ(FullCheck<QelZTiffExifMinolta>(file, &QelZTiffExifMinolta::IsValidMRW, &length), -1);

    // A plain TIFF: the MRW getters answer -1.
    Bytes tiff = MinoltaTiff();
    QelZTiffExifMinolta plain;
    ASSERT_EQ(ReadInto(&plain, tiff), 0);
    EXPECT_FALSE(plain.HasMRMHeader());
    EXPECT_EQ(plain.GetRawImageWidth(), -1);
    EXPECT_EQ(plain.GetRawImageOffset(), -1);
    EXPECT_GT(plain.GetMakerNoteTagCount(), 0);
    EXPECT_EQ(plain.GetRawImageBytes(nullptr), -1);
}

TEST(QelZTiffExifMinolta, CameraIds) {
    struct Case {
        bool settings;
        const char* model;
        int32_t id;
    };
    const Case cases[] = {
        {true, "DiMAGE A2", 4},        {false, "DiMAGE A200", 100}, {false, "ALPHA-7 DIGITAL", 101},
        {false, "MAXXUM 7D", 101},     {false, "DYNAX 7D", 101},    {false, "ALPHA SWEET DIGITAL", 102},
        {false, "MAXXUM 5D", 102},     {false, "DYNAX 5D", 102},    {false, "DYNAX 7D ", -2},
        {false, "dynax 7d", -2},       {false, "DiMAGE A2", -2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        MinoltaNoteSpec n;
        n.cameraSettings = c.settings;
        n.model = c.model;
        Bytes file = MinoltaTiff(n);
        QelZTiffExifMinolta r;
        ASSERT_EQ(ReadInto(&r, file), 0);
        EXPECT_EQ(r.GetCameraID(), c.id);
    }
    MinoltaNoteSpec n;
    Bytes file = MinoltaTiff(n);
    QelZTiffExifMinolta r;
    ASSERT_EQ(ReadInto(&r, file), 0);
    _QELZTIFFEXIFMINOLTA_CAMERA_SETTING s;
    ASSERT_EQ(r.GetCameraSetting(&s), 0);
    EXPECT_EQ(s.value[0], 0);
    EXPECT_EQ(s.value[36], 36);
    EXPECT_EQ(s.value[49], 49);
    // A camera-settings tag whose length is not a multiple of 4 gives a cleared record.
    QelZTiffExifTag odd;
    const uint8_t five[5] = {1, 2, 3, 4, 5};
    odd.SetUNDEFINED(3, five, 5);
    QelZTiffExifMinolta o(r);
    o.InsertOrReplaceMakerNoteTag(odd, 0);
    QelZTiffExifMinolta fresh;
    fresh = o;
    EXPECT_EQ(fresh.GetCameraSetting(&s), 0);
    EXPECT_EQ(s.value[37], 0);
}

TEST(QelZTiffExifMinolta, WbgAndRifGetters) {
    Bytes file = MakeStandardMrw();
    QelZTiffExifMinolta r;
    ASSERT_EQ(ReadInto(&r, file), 0);
    QelZBuffer<uint8_t> shifts;
    QelZBuffer<int16_t> gains;
    ASSERT_EQ(r.GetWBGValueShift(&shifts), 0);
    ASSERT_EQ(r.GetWBGValueGain(&gains), 0);
    EXPECT_EQ(shifts[0], 2);
    EXPECT_EQ(gains[0], 438);
    EXPECT_EQ(gains[3], 509);
    EXPECT_EQ(r.GetWBGValueGain(nullptr), -1);

    uint8_t version = 0;
    char sat = 0, con = 0, sharp = 0, iso = 0, filter = 0, mono = 0, adjust = 0;
    EXPECT_EQ(r.GetRIFVersion(&version), 0);
    EXPECT_EQ(r.GetRIFSaturation(&sat), 0);
    EXPECT_EQ(r.GetRIFContrast(&con), 0);
    EXPECT_EQ(r.GetRIFSharpNess(&sharp), 0);
    EXPECT_EQ(r.GetRIFISO(&iso), 0);
    EXPECT_EQ(r.GetRIFColorFilter(&filter), 0);
    EXPECT_EQ(r.GetRIFMonoFilter(&mono), 0);
    EXPECT_EQ(r.GetRIFMonoFilter(nullptr), 0);
    EXPECT_EQ(version, 1);
    EXPECT_EQ(sat, -2);
    EXPECT_EQ(con, 3);
    EXPECT_EQ(sharp, -1);
    EXPECT_EQ(iso, 43);
    EXPECT_EQ(filter, -3);
    EXPECT_EQ(mono, 2);
    QelZTiffExifMinolta::_MRW_RIF_WB_PRESET preset{};
    EXPECT_EQ(r.GetRIFWBPreSet(&preset, &adjust), 0);  // byte 0x5A
    EXPECT_EQ(int(preset), -1);
    EXPECT_EQ(adjust, -3);
    QelZTiffExifMinolta::_MRW_RIF_SCENE scene{};
    EXPECT_EQ(r.GetRIFScene(&scene), 0);  // byte 7
    EXPECT_EQ(int(scene), -1);
    QelZTiffExifMinolta::_MRW_RIF_COLOR_MODE mode{};
    uint8_t flag = 0;
    EXPECT_EQ(r.GetRIFColorMode(&mode, &flag), 0);  // byte 0x13
    EXPECT_EQ(int(mode), 3);
    EXPECT_EQ(flag, 1);
    QelZBuffer<uint16_t> wb, cb;
    ASSERT_EQ(r.GetRIFWBData(&wb), 0);
    ASSERT_EQ(r.GetRIFColorBalanceData(&cb), 0);
    ASSERT_EQ(wb.GetCount(), 12);
    EXPECT_EQ(wb[11], (11 << 8) | 111);
    EXPECT_EQ(cb[5], 256 + 5);
    EXPECT_EQ(r.GetRIFWBData(nullptr), -1);

    QelZTiffExifMinolta empty;
    EXPECT_EQ(empty.GetWBGValueShift(&shifts), -1);
    EXPECT_EQ(empty.GetRIFVersion(&version), -1);
    EXPECT_EQ(empty.GetRIFScene(nullptr), -1);
}

TEST(QelZTiffExifMinolta, NoteTagGetters) {
    Bytes file = MinoltaTiff();
    QelZTiffExifMinolta r;
    ASSERT_EQ(ReadInto(&r, file), 0);
    EXPECT_EQ(r.GetObjectType(), 60);
    QelZTiffExifMinolta::_MRW_COLOR_MODE mode{};
    uint8_t flag = 9;
    EXPECT_EQ(r.GetColorMode(&mode, &flag), 0);  // 0x13
    EXPECT_EQ(int(mode), 3);
    EXPECT_EQ(flag, 1);
    QelZBuffer<uint32_t> modes;
    EXPECT_EQ(r.GetColorMode(&modes), 0);
    EXPECT_EQ(modes.GetCount(), 2);
    QelZTiffExifMinolta::_MRW_QUALITY_MODE q{};
    EXPECT_EQ(r.GetQualityMode(&q), 0);
    EXPECT_EQ(int(q), 3);
    QelZTiffExifSrational flash;
    EXPECT_EQ(r.GetFlashCompensation(&flash), 0);
    EXPECT_EQ(flash.m_nNumerator, -1);
    EXPECT_EQ(flash.m_nDenominator, 3);
    int32_t v = 0;
    uint32_t u = 0;
    EXPECT_EQ(r.GetZoneSetting(&v), 0);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(r.GetLensCode(&v), 0);
    EXPECT_EQ(v, 25);
    EXPECT_EQ(r.GetCCCor(&v), 0);
    EXPECT_EQ(v, -2);
    EXPECT_EQ(r.GetBlurCor(&u), 0);
    EXPECT_EQ(u, 7u);
    EXPECT_EQ(r.GetColorTempSetting(&v), -1);
    QelZTiffExifMinolta::_MRW_SCEANSELECT_MODE scene{};
    EXPECT_EQ(r.GetSceanSelectMode(&scene), -1);
    EXPECT_EQ(r.GetZoneSetting(nullptr), -1);
    QelZBuffer<uint8_t> sig;
    EXPECT_EQ(r.GetSignature(&sig), 0);
    EXPECT_EQ(std::string(sig.GetData(), sig.GetData() + 4), "MLT0");

    // Colour mode values 31 and 256.
    for (const auto& row : std::vector<std::pair<uint32_t, std::pair<int, int>>>{{31, {15, 1}}, {256, {0, 0}}}) {
        QelZTiffExifTag t;
        t.SetLONG(257, row.first);
        r.InsertOrReplaceMakerNoteTag(t, 0);
        EXPECT_EQ(r.GetColorMode(&mode, &flag), 0);
        EXPECT_EQ(int(mode), row.second.first);
        EXPECT_EQ(flag, row.second.second);
    }

    QelZString lens;
    EXPECT_EQ(r.GetLensName(&lens, 1), 0);
    EXPECT_STREQ(lens, "<MONOLTA>LensID=25");
    EXPECT_EQ(r.GetLensName(&lens, 0), 0);
    EXPECT_STREQ(lens, "100-300mm F4.5-5.6");
    QelZTiffExifTag unknown;
    unknown.SetLONG(268, 4u);
    r.InsertOrReplaceMakerNoteTag(unknown, 0);
    EXPECT_EQ(r.GetLensName(&lens, 0), -1);
    QelZTiffExifMinolta empty;
    EXPECT_NE(empty.GetLensName(&lens, 1), 0);
}

TEST(QelZTiffExifMinolta, ColourSpace) {
    struct Case {
        const char* index;
        int32_t colorSpace;  // -1: no tag
        int32_t result;
    };
    const Case cases[] = {{"R03", 1, 2}, {"R98", 0xFFFF, 1}, {"", 1, 1}, {"", 0xFFFF, 2}, {"", 2, -1}, {"", -1, -1}};
    for (const Case& c : cases) {
        Bytes file = MinoltaTiff();
        QelZTiffExifMinolta r;
        ASSERT_EQ(ReadInto(&r, file), 0);
        if (c.colorSpace < 0) {
            r.SearchAndDeleteExifTag(0, 40961);
        } else {
            QelZTiffExifTag t;
            t.SetSHORT(40961, uint16_t(c.colorSpace));
            r.InsertOrReplaceExifTag(t, 0);
        }
        if (*c.index) {
            QelZTiffExifTag t;
            t.SetASCII(1, c.index);
            QelZTiffExifIFD io;
            io.InsertOrReplaceTag(t);
            ASSERT_EQ(r.InsertIOIFD(io, -1), 0);
        }
        EXPECT_EQ(r.GetColorSpace4Develop(), c.result) << c.index << " " << c.colorSpace;
    }
}

TEST(QelZTiffExifMinolta, Screennail) {
    // The camera's JPEG inside tag 129 with its first byte cleared.
    MinoltaNoteSpec n;
    n.screennail129 = true;
    Bytes file = MinoltaTiff(n);
    QelZTiffExifMinolta r;
    ASSERT_EQ(ReadInto(&r, file), 0);
    QelZBuffer<uint8_t> jpeg;
    ASSERT_EQ(r.GetScreennailJpegImage(&jpeg), 0);
    EXPECT_EQ(exif_test::ToBytes(jpeg), TiffBytes::SmallJpeg());
    ASSERT_EQ(r.ReadScreennailJpegImage(&jpeg, nullptr), 0);
    EXPECT_EQ(exif_test::ToBytes(jpeg), TiffBytes::SmallJpeg());

    // The camera's JPEG behind tags 136 and 137, read from the file.
    MinoltaNoteSpec m;
    m.screennail136 = true;
    Bytes withOffset = MinoltaTiff(m);
    QelZTiffExifMinolta o;
    ASSERT_EQ(ReadInto(&o, withOffset), 0);
    EXPECT_NE(o.GetScreennailJpegImage(&jpeg), 0);
    MemoryStream s(withOffset);
    ASSERT_EQ(o.ReadScreennailJpegImage(&jpeg, &s), 0);
    EXPECT_EQ(exif_test::ToBytes(jpeg), TiffBytes::SmallJpeg());
    EXPECT_EQ(o.GetScreennailJpegLength(), int32_t(TiffBytes::SmallJpeg().size()));
    // A length past the stream is refused before anything is allocated.
    QelZTiffExifTag huge;
    huge.SetLONG(137, 0x7FFFFFF0u);
    o.InsertOrReplaceMakerNoteTag(huge, 0);
    EXPECT_NE(o.ReadScreennailJpegImage(&jpeg, &s), 0);
}

// Writes the reader's note as the hook layer does and reads the result back.
struct WrittenNote {
    Bytes note;
    QelZTiffExifIFD ifd;
};

WrittenNote WriteNote(QelZTiffExifMinolta* r, int32_t base) {
    WrittenNote w;
    QelZBuffer<uint8_t> out;
    // The origin lies base bytes before the note's first byte.
    EXPECT_EQ(r->MakeMakerNote(&out, -base), 0);
    w.note = exif_test::ToBytes(out);
    // The directory with its offsets counted from the origin, base bytes before the note.
    Bytes image(size_t(std::max(0, base)), 0);
    image.insert(image.end(), w.note.begin(), w.note.end());
    QelZStorageMemBrowse s(image.data(), uint32_t(image.size()));
    s.SetMarker(std::max(0, base), QelZStorage::FROM_BEGIN);
    EXPECT_EQ(w.ifd.Read(&s, r->IsMakerNoteIndeanBig(), 0, 0, 0, 1, QelZTiffExifIFD::kNoSizeLimit), 0);
    return w;
}

TEST(QelZTiffExifMinolta, NoteWriter) {
    Bytes newJpeg = TiffBytes::SmallJpeg();
    newJpeg.push_back(0xAA);
    QelZBuffer<uint8_t> jpeg = Buf(newJpeg);
    const int32_t base = 40;  // the origin 40 bytes before the note

    // No tag 129 and no 136/137: both added, the screennail appended behind the directory.
    {
        Bytes file = MinoltaTiff();
        QelZTiffExifMinolta r;
        ASSERT_EQ(ReadInto(&r, file), 0);
        r.SetScreennailJPEGImage(&jpeg, 8, 8, nullptr, 1);
        const WrittenNote w = WriteNote(&r, base);
        int32_t at = 0, length = 0;
        ASSERT_EQ(w.ifd.SearchSingleValue(&at, 136), 0);
        ASSERT_EQ(w.ifd.SearchSingleValue(&length, 137), 0);
        EXPECT_EQ(length, int32_t(newJpeg.size()));
        const int32_t dirBytes = w.ifd.CalcWriteBytes();
        EXPECT_EQ(at, dirBytes + base);
        ASSERT_EQ(w.note.size(), size_t(dirBytes) + newJpeg.size());
        EXPECT_EQ(Bytes(w.note.begin() + (at - base), w.note.end()), newJpeg);
    }
    // Tag 129 present: replaced by the new JPEG, nothing appended.
    {
        MinoltaNoteSpec n;
        n.screennail129 = true;
        Bytes file = MinoltaTiff(n);
        QelZTiffExifMinolta r;
        ASSERT_EQ(ReadInto(&r, file), 0);
        r.SetScreennailJPEGImage(&jpeg, 8, 8, nullptr, 1);
        const WrittenNote w = WriteNote(&r, base);
        QelZTiffExifTag t;
        ASSERT_EQ(w.ifd.SearchTag(&t, 129), 0);
        EXPECT_EQ(exif_test::ToBytes(t), newJpeg);
        EXPECT_NE(w.ifd.SearchTag(nullptr, 136), 0);
        EXPECT_EQ(w.note.size(), size_t(w.ifd.CalcWriteBytes()));
    }
    // Embed flag clear: no tag 129, and no offsets to bytes nobody writes.
    {
        MinoltaNoteSpec n;
        n.screennail129 = true;
        n.screennail136 = true;
        Bytes file = MinoltaTiff(n);
        QelZTiffExifMinolta r;
        ASSERT_EQ(ReadInto(&r, file), 0);
        _QELZRECT rect{1, 2, 3, 4};
        r.SetScreennailJPEGImage(&jpeg, 8, 8, &rect, 0);
        const WrittenNote w = WriteNote(&r, base);
        for (uint16_t id : {129, 136, 137}) EXPECT_NE(w.ifd.SearchTag(nullptr, id), 0) << id;
        EXPECT_EQ(w.note.size(), size_t(w.ifd.CalcWriteBytes()));
        EXPECT_GT(w.ifd.GetTagCount(), 5);
    }
    // No screennail set: tags 2, 128, 129, 136 and 137 removed.
    {
        MinoltaNoteSpec n;
        n.screennail129 = true;
        n.screennail136 = true;
        Bytes file = MinoltaTiff(n);
        QelZTiffExifMinolta r;
        ASSERT_EQ(ReadInto(&r, file), 0);
        r.SetScreennailJPEGImage(nullptr, 0, 0, nullptr, 1);
        EXPECT_EQ(r.GetScreennailEmbed(), 0);
        const WrittenNote w = WriteNote(&r, 0);
        for (uint16_t id : {2, 128, 129, 136, 137}) EXPECT_NE(w.ifd.SearchTag(nullptr, id), 0) << id;
    }
}

// A whole file written with the appended screennail: the written note's tags 136 and 137 find the
// new JPEG in the output.
TEST(QelZTiffExifMinolta, WrittenFileCarriesTheScreennail) {
    for (bool big : {true, false}) {
        SCOPED_TRACE(big);
        MinoltaNoteSpec n;
        n.big = big;
        Bytes file = MinoltaTiff(n);
        QelZTiffExifMinolta r;
        ASSERT_EQ(ReadInto(&r, file), 0);
        Bytes newJpeg = TiffBytes::SmallJpeg();
        QelZBuffer<uint8_t> jpeg = Buf(newJpeg);
        r.SetScreennailJPEGImage(&jpeg, 8, 8, nullptr, 1);
        QelZStorageMemoryWrite out;
        ASSERT_EQ(r.Write(&out), 0);
        int32_t remaining = 0;
        out.SetMarker(0, QelZStorage::FROM_BEGIN);
        const int32_t size = out.GetLength();
        Bytes written(size_t(size), 0);
        int32_t count = size;
        ASSERT_EQ(out.Read(written.data(), count), 0);
        (void)remaining;
        QelZTiffExifMinolta back;
        ASSERT_EQ(ReadInto(&back, written), 0);
        MemoryStream s(written);
        QelZBuffer<uint8_t> got;
        ASSERT_EQ(back.ReadScreennailJpegImage(&got, &s), 0);
        EXPECT_EQ(exif_test::ToBytes(got), newJpeg);
        EXPECT_EQ(back.GetMakerNoteTagCount(), r.GetMakerNoteTagCount());
    }
}

TEST(QelZTiffExifMinolta, CopiesAndDumpMapping) {
    Bytes file = MakeStandardMrw();
    QelZTiffExifMinolta r;
    ASSERT_EQ(ReadInto(&r, file), 0);
    QelZBuffer<uint8_t> jpeg = Buf(TiffBytes::SmallJpeg());
    r.SetScreennailJPEGImage(&jpeg, 8, 8, nullptr, 0);
    std::unique_ptr<QelZTiffExif> dup(r.Dup());
    QelZTiffExifMinolta assigned;
    assigned = r;
    QelZTiffExifMinolta copied(r);
    const QelZTiffExifMinolta* copies[] = {static_cast<const QelZTiffExifMinolta*>(dup.get()), &assigned, &copied};
    for (const QelZTiffExifMinolta* c : copies) {
        EXPECT_EQ(c->GetRawImageWidth(), 10);
        EXPECT_EQ(c->IsEnableRIF(), 1);
        EXPECT_EQ(c->GetScreennailEmbed(), 0);
        EXPECT_EQ(c->GetCameraID(), 4);
        EXPECT_EQ(c->GetMakerNoteTagCount(), r.GetMakerNoteTagCount());
    }
    QelZMapAnalize map;
    EXPECT_EQ(r.MakeDumpMapping(&map), 0);
    std::string dump;
    EXPECT_EQ(r.Dump([](const char* t, void* c) { *static_cast<std::string*>(c) += t; }, &dump), 0);
    EXPECT_NE(dump.find("MakerNote IFD [Minolta]"), std::string::npos);
    EXPECT_NE(dump.find("LensCode"), std::string::npos);
    EXPECT_EQ(r.JudgeMakerNoteHeader("anything", 8), 0);
    EXPECT_EQ(r.GetMakerNoteDefineOrigin(48, 100), 48);
}

}  // namespace
