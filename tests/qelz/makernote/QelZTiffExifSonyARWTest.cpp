// The Sony ARW reader on synthetic files: the quick and full checks, the standard layout's
// private directories (sub-maker-note, SubImageCtrl and sub-images, the enciphered directory
// through a toy keystream, the MRI block), the "DSLR-A100" layout with its preview probe, camera
// ids, raw types, white balance, tone table, lens names and dumps.
#include "qelz/makernote/QelZTiffExifSonyARW.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "qelz/geometry/QelZMapAnalize.h"
#include "qelz/makernote/ReaderTestSupport.h"
#include "qelz/makernote/SonyMinoltaFiles.h"
#include "qelz/runtime/QelZString.h"

namespace {

using namespace mnote_test;
using exif_test::MemoryStream;

// Installs the toy keystream for the test's lifetime.
struct ToyCipher {
    ToyCipher() { QelZTiffExifSonyARW::SetCipherKeystreamProvider(&ToyKeystream); }
    ~ToyCipher() { QelZTiffExifSonyARW::SetCipherKeystreamProvider(nullptr); }
};

int16_t ReadInto(QelZTiffExifSonyARW* r, Bytes& file) {
    MemoryStream s(file);
    return r->Read(&s);
}

std::string DumpOf(const QelZTiffExif& m) {
    std::string out;
    m.Dump([](const char* t, void* c) { *static_cast<std::string*>(c) += t; }, &out);
    return out;
}

TEST(QelZTiffExifSonyARW, PreCheck) {
    struct Case {
        const char* name;
        Bytes head;
        int16_t status;
    };
    const Case cases[] = {
        {"SONY and DSLR-A", Head(false, {{100, "SONY"}, {200, "DSLR-A700"}}), 0},
        {"model first", Head(false, {{30, "DSLR-A100"}, {300, "SONY"}}), 0},
        {"SONY only", Head(false, {{100, "SONY"}}), -1},
        {"DSLR-A only", Head(false, {{100, "DSLR-A700"}}), -1},
        {"an SLT body", Head(false, {{100, "SONY"}, {200, "SLT-A55V"}}), -1},
        {"model ending at byte 511", Head(false, {{100, "SONY"}, {505, "DSLR-A"}}), 0},
        {"model starting at 506", Head(false, {{100, "SONY"}, {506, "DSLR-A"}}), -1},
        {"big-endian", Head(true, {{100, "SONY"}, {200, "DSLR-A700"}}), -1},
        {"511 bytes", Head(false, {{100, "SONY"}, {200, "DSLR-A700"}}, 511), -1},
        {"synthetic A100", MakeA100(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(QelZTiffExifSonyARW::PreCheckARW(HeadOf(c.head)), c.status);
    }
}

TEST(QelZTiffExifSonyARW, StandardLayoutPrivateDirectories) {
    ToyCipher cipher;
    ArwSpec spec;
    spec.mri = true;
    spec.mriSubs = {{"PRD", PrdData(20, 24)}, {"WBG", WbgData({0, 1, 1, 0}, {512, 256, 256, 1024})}};
    Bytes file = MakeArw(spec);
    QelZTiffExifSonyARW r;
    ASSERT_EQ(ReadInto(&r, file), 0);
    EXPECT_EQ(r.GetObjectType(), 121);
    EXPECT_FALSE(r.IsMinoltaLayout());
    // The raw sub-IFD rebuilt by the reader itself.
    ASSERT_EQ(r.GetSubIFDCount(), 1);
    EXPECT_EQ(r.GetSubImageWidth(0), 16);
    EXPECT_GT(r.GetSubMakerNoteTagCount(), 0);
    int32_t v = 0;
    EXPECT_EQ(r.SearchSubMakerNoteSingleValue(&v, 1, 0x7201), -1);
    EXPECT_EQ(r.SearchSubMakerNoteSingleValue(&v, 0, 0x7221), 0);
    // SubImageCtrl and both sub-images, each read at its own position.
    EXPECT_EQ(r.GetSubImageCtrlIFD().GetTagCount(), 1);
    ASSERT_EQ(r.GetSubImageCount(), 2);
    int32_t width = 0;
    EXPECT_EQ(r.GetSubImageIFD(0)->SearchSingleValue(&width, 256), 0);
    EXPECT_EQ(width, 160);
    EXPECT_EQ(r.GetSubImageIFD(1)->SearchSingleValue(&width, 256), 0);
    EXPECT_EQ(width, 640);
    // The enciphered directory, deciphered by the installed keystream; out-of-line values come
    // from file positions inside the block.
    EXPECT_EQ(r.GetCipherKey(), 0x12345678u);
    EXPECT_EQ(r.GetSonyCipheredTagCount(), 3);
    QelZTiffExifTag preset;
    ASSERT_EQ(r.SearchSonyCipheredIFDTag(&preset, 0x7820), 0);
    QelZBuffer<int16_t> levels;
    ASSERT_EQ(preset.GetSSHORT(&levels), 0);
    ASSERT_EQ(levels.GetCount(), 4);
    EXPECT_EQ(levels[3], 400);
    // The MRI block: PRD gives the raw size, WBG the white balance (before tag 0x7313).
    EXPECT_EQ(r.GetRawImageWidth(), 24);
    EXPECT_EQ(r.GetRawImageHeight(), 20);
    double red = 0, blue = 0;
    ASSERT_EQ(r.GetWhiteBalance(&red, &blue), 0);
    EXPECT_DOUBLE_EQ(red, 4.0);
    EXPECT_DOUBLE_EQ(blue, 8.0);
    EXPECT_GT(r.GetMinoltaBlockOffset(), 0);
    EXPECT_EQ(r.GetRIFBlock().GetCount(), 0);

    const std::string dump = DumpOf(r);
    EXPECT_NE(dump.find("SubMakerNote IFD [Sony ARW]"), std::string::npos);
    EXPECT_NE(dump.find("SonyCiphered IFD [Sony ARW] (Tag Count = 3)"), std::string::npos);
    EXPECT_NE(dump.find("WB Fine(5500K)"), std::string::npos);
    QelZMapAnalize map;
    EXPECT_EQ(r.MakeDumpMapping(&map), 0);

    // Copies carry every member.
    QelZTiffExifSonyARW copy(r);
    std::unique_ptr<QelZTiffExif> dup(r.Dup());
    QelZTiffExifSonyARW assigned;
    assigned = r;
    const QelZTiffExifSonyARW* copies[] = {&copy, static_cast<const QelZTiffExifSonyARW*>(dup.get()), &assigned};
    for (const QelZTiffExifSonyARW* c : copies) {
        EXPECT_EQ(c->GetSubImageCount(), 2);
        EXPECT_EQ(c->GetSonyCipheredTagCount(), 3);
        EXPECT_EQ(c->GetRawImageWidth(), 24);
        EXPECT_EQ(DumpOf(*c), dump);
    }
}

TEST(QelZTiffExifSonyARW, CipheredDirectoryNeedsAKeystreamAndASoundBlock) {
    struct Case {
        const char* name;
        bool toy;
        int64_t length;
        int64_t offset;
        uint16_t tags;
    };
    const Case cases[] = {
        {"toy keystream", true, -1, -1, 3},
        {"built-in keystream: not available", false, -1, -1, 0},
        {"length not a multiple of 4", true, 30, -1, 0},
        {"length 0", true, 0, -1, 0},
        {"offset 0", true, -1, 0, 0},
        {"length past the stream", true, 0x7FFFFFF0, -1, 0},
        {"offset past the stream", true, -1, 0x7FFFFFF0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.toy) QelZTiffExifSonyARW::SetCipherKeystreamProvider(&ToyKeystream);
        ArwSpec spec;
        spec.cipherLength = c.length;
        spec.cipherOffset = c.offset;
        Bytes file = MakeArw(spec);
        QelZTiffExifSonyARW r;
        EXPECT_EQ(ReadInto(&r, file), 0);
        EXPECT_EQ(r.GetSonyCipheredTagCount(), c.tags);
        double red = -1, blue = -1;
        // Model id 258 is camera id 1: colour address 0, red w0 / w1, blue w3 / w2.
        EXPECT_EQ(r.GetWhiteBalance(&red, &blue), c.tags ? 0 : -1);
        EXPECT_EQ(red, c.tags ? 0.5 : -1.0);
        EXPECT_EQ(blue, c.tags ? 2.0 : -1.0);
        QelZTiffExifSonyARW::SetCipherKeystreamProvider(nullptr);
    }
}

TEST(QelZTiffExifSonyARW, WhiteBalanceFromTag7313) {
    ToyCipher cipher;
    struct Case {
        const char* name;
        uint16_t modelId;
        std::vector<int16_t> values;
        int16_t status;
        double red, blue;
    };
    const Case cases[] = {
        {"camera id 0: colour address 1", 256, {2, 4, 8, 16}, 0, 2.0, 0.5},
        {"camera id 5: colour address 0", 257, {2, 4, 8, 16}, 0, 0.5, 2.0},
        {"three values", 256, {2, 4, 8}, -1, -1, -1},
        {"zero divisor", 257, {2, 0, 8, 16}, -1, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ArwSpec spec;
        spec.modelId = c.modelId;
        spec.whiteBalance = c.values;
        Bytes file = MakeArw(spec);
        QelZTiffExifSonyARW r;
        ASSERT_EQ(ReadInto(&r, file), 0);
        double red = -1, blue = -1;
        EXPECT_EQ(r.GetWhiteBalance(&red, &blue), c.status);
        EXPECT_EQ(red, c.red);
        EXPECT_EQ(blue, c.blue);
    }
}

TEST(QelZTiffExifSonyARW, MriBlockWalk) {
    struct Case {
        const char* name;
        std::vector<MriSub> subs;
        const char* signature;
        bool prd, wbg, rif;
    };
    const Case cases[] = {
        {"all three", {{"PRD", PrdData(2, 3)}, {"WBG", WbgData({0, 0, 0, 0}, {1, 1, 1, 1})}, {"RIF", Bytes(5, 1)}}, "MRI", true, true, true},
        {"MRM signature ignored", {{"PRD", PrdData(2, 3)}}, "MRM", false, false, false},
        {"unknown tag ends the walk", {{"PRD", PrdData(2, 3)}, {"PAD", Bytes(4, 0)}, {"WBG", Bytes(12, 1)}}, "MRI", true, false, false},
        {"length past the body", {{"PRD", PrdData(2, 3)}, {"WBG", Bytes(12, 1), 0x7FFFFFFF}}, "MRI", true, false, false},
        {"empty body", {}, "MRI", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ArwSpec spec;
        spec.mri = true;
        spec.mriSubs = c.subs;
        spec.mriSignature = c.signature;
        Bytes file = MakeArw(spec);
        QelZTiffExifSonyARW r;
        ASSERT_EQ(ReadInto(&r, file), 0);
        EXPECT_EQ(r.GetPRDBlock().GetCount() > 0, c.prd);
        EXPECT_EQ(r.GetWBGBlock().GetCount() > 0, c.wbg);
        EXPECT_EQ(r.GetRIFBlock().GetCount() > 0, c.rif);
        if (c.prd) {
            // The length word as stored, then the data.
            EXPECT_EQ(r.GetPRDBlock().GetCount(), 28);
            EXPECT_EQ(r.GetPRDBlock()[0], 24);
            EXPECT_EQ(r.GetRawImageWidth(), 3);
        }
        EXPECT_EQ(r.GetMinoltaBlockOffset() > 0, std::string(c.signature) == "MRI");
    }
}

TEST(QelZTiffExifSonyARW, MinoltaLayoutPreviewProbe) {
    struct Case {
        const char* name;
        int step;
    };
    for (const Case& c : {Case{"at the offset", 0}, Case{"one step on", 1}, Case{"two steps on", 2},
                         Case{"taken unprobed", 3}, Case{"not found", 4}}) {
        SCOPED_TRACE(c.name);
        A100Spec spec;
        spec.jpegStep = c.step;
        uint32_t previewAt = 0;
        Bytes file = MakeA100(spec, &previewAt);
        QelZTiffExifSonyARW r;
        ASSERT_EQ(ReadInto(&r, file), 0);
        EXPECT_TRUE(r.IsMinoltaLayout());
        const uint32_t o = previewAt - uint32_t(c.step) * 65536;
        // Probes at o, o + 64 KiB and o + 128 KiB; none: o + 192 KiB, unprobed.
        EXPECT_EQ(uint32_t(r.GetThumbnailJpegOffset()), c.step <= 3 ? previewAt : o + 3 * 65536);
        // The MRI block is looked for right after the preview's position.
        EXPECT_EQ(r.GetPRDBlock().GetCount() > 0, c.step <= 3);
        // No sub-IFD rebuild: SubIFDs holds the raw offset.
        EXPECT_EQ(r.GetSubIFDCount(), 0);
        EXPECT_EQ(r.GetRawLength(), 1000);
        EXPECT_EQ(r.GetCameraID(), 0);
        EXPECT_EQ(r.GetRawType(), 0);
        int32_t address = -1;
        EXPECT_EQ(r.GetColorAddress(&address), 0);
        EXPECT_EQ(address, 0);
        if (c.step < 3) {
            EXPECT_EQ(r.GetRawImageWidth(), 3880);
            EXPECT_EQ(r.GetRawImageHeight(), 2624);
            double red = 0, blue = 0;
            EXPECT_EQ(r.GetWhiteBalance(&red, &blue), 0);
            EXPECT_DOUBLE_EQ(red, 4.0);
            int32_t length = -1;
            EXPECT_EQ(FullCheck<QelZTiffExifSonyARW>(file, &QelZTiffExifSonyARW::IsValidARW, &length), 0);
            EXPECT_EQ(uint32_t(length), uint32_t(r.GetRawOffset()) + 1000);
            EXPECT_EQ(size_t(length), file.size());
        }
    }
    // Version byte 1: the standard layout (no 0xC634 here, so nothing private), sub-IFDs rebuilt.
    A100Spec one;
    one.version = {1, 0, 0, 0};
    Bytes file = MakeA100(one);
    QelZTiffExifSonyARW r;
    EXPECT_EQ(ReadInto(&r, file), -1);  // SubIFDs holds a raw offset, not a directory
    EXPECT_FALSE(r.IsMinoltaLayout());
    // A version tag that is not four BYTEs.
    A100Spec bad;
    bad.version = {2, 0, 0};
    Bytes badFile = MakeA100(bad);
    QelZTiffExifSonyARW b;
    EXPECT_EQ(ReadInto(&b, badFile), -1);
}

TEST(QelZTiffExifSonyARW, CameraIds) {
    const std::pair<uint16_t, int32_t> table[] = {{256, 0}, {257, 5}, {258, 1},  {259, 2},  {260, 4},
                                                  {261, 3}, {262, 6}, {263, 9},  {264, 8},  {265, 7},
                                                  {269, 10}, {270, 11}, {273, 13}, {274, 12}, {266, -2},
                                                  {255, -2}, {275, -2}};
    for (const auto& row : table) {
        SCOPED_TRACE(row.first);
        ArwSpec spec;
        spec.modelId = row.first;
        Bytes file = MakeArw(spec);
        QelZTiffExifSonyARW r;
        ASSERT_EQ(ReadInto(&r, file), 0);
        EXPECT_EQ(r.GetCameraID(), row.second);
        int32_t address = -1;
        EXPECT_EQ(r.GetColorAddress(&address), 0);
        EXPECT_EQ(address, row.second == 0 ? 1 : 0);
    }
    // Without tag 0xB001 the Model decides.
    for (const auto& m : std::vector<std::pair<std::string, int32_t>>{{"DSLR-A100", 0}, {"DSLR-A700", -2}}) {
        ArwSpec spec;
        spec.modelIdTag = false;
        spec.model = m.first;
        Bytes file = MakeArw(spec);
        QelZTiffExifSonyARW r;
        ASSERT_EQ(ReadInto(&r, file), 0);
        EXPECT_EQ(r.GetCameraID(), m.second) << m.first;
    }
    QelZTiffExifSonyARW empty;
    EXPECT_EQ(empty.GetColorAddress(nullptr), -1);
}

TEST(QelZTiffExifSonyARW, RawTypesAndToneTable) {
    const std::pair<int32_t, int32_t> types[] = {{0, 3}, {1, 1}, {2, 2}, {3, 0}, {7, -2}, {-1, -1}};
    for (const auto& t : types) {
        ArwSpec spec;
        spec.rawFormat = t.first;
        Bytes file = MakeArw(spec);
        QelZTiffExifSonyARW r;
        ASSERT_EQ(ReadInto(&r, file), 0);
        EXPECT_EQ(r.GetRawType(), t.second) << t.first;
    }

    struct Case {
        const char* name;
        std::vector<uint16_t> tone1, tone2;
        int16_t status;
        int32_t entries;
    };
    const Case cases[] = {
        {"four and four", {1, 2, 3, 4}, {5, 6, 7, 8}, 0, 8},
        {"five values", {1, 2, 3, 4, 5}, {5, 6, 7, 8}, 0, 1},
        {"second has three", {1, 2, 3, 4}, {5, 6, 7}, 0, 1},
        {"second missing", {1, 2, 3, 4}, {}, -1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ArwSpec spec;
        spec.tone1 = c.tone1;
        spec.tone2 = c.tone2;
        Bytes file = MakeArw(spec);
        QelZTiffExifSonyARW r;
        ASSERT_EQ(ReadInto(&r, file), 0);
        QelZBuffer<uint16_t> table(1);
        table[0] = 99;
        EXPECT_EQ(r.GetToneTable(&table), c.status);
        EXPECT_EQ(table.GetCount(), c.entries);
        if (c.entries == 8) {
            EXPECT_EQ(table[0], 1);
            EXPECT_EQ(table[7], 8);
        } else {
            EXPECT_EQ(table[0], 99);
        }
    }
}

TEST(QelZTiffExifSonyARW, GeometryOffsetsAndFullCheck) {
    uint32_t rawAt = 0;
    Bytes file = MakeArw(ArwSpec(), &rawAt);
    QelZTiffExifSonyARW r;
    ASSERT_EQ(ReadInto(&r, file), 0);
    EXPECT_EQ(r.GetRawImageWidth(), 16);
    EXPECT_EQ(r.GetRawImageHeight(), 8);
    EXPECT_EQ(uint32_t(r.GetRawOffset()), rawAt);
    EXPECT_EQ(r.GetRawLength(), 16 * 8 * 3 / 2);
    EXPECT_EQ(r.GetRowsPerStrip(0), -1);
    int32_t mode = 0;
    EXPECT_EQ(r.GetQualityMode(&mode), 0);
    EXPECT_EQ(mode, 2);
    EXPECT_EQ(r.GetQualityMode(nullptr), -1);
    EXPECT_EQ(r.GetScreennailJpegOffset(), int32_t(0x80000000));

    int32_t length = -1;
    EXPECT_EQ(FullCheck<QelZTiffExifSonyARW>(file, &QelZTiffExifSonyARW::IsValidARW, &length), 0);
    EXPECT_EQ(size_t(length), file.size());
    Bytes cut(file.begin(), file.end() - 1);
    EXPECT_NE(FullCheck<QelZTiffExifSonyARW>(cut, &QelZTiffExifSonyARW::IsValidARW, &length), 0);

    QelZTiffExifSonyARW empty;
    EXPECT_EQ(empty.GetRawImageWidth(), int32_t(0x80000000));
    EXPECT_EQ(empty.GetRawOffset(), -1);
    EXPECT_EQ(empty.GetRawLength(), -1);
}

TEST(QelZTiffExifSonyARW, NoteHeaderHooks) {
    for (bool header : {false, true}) {
        ArwSpec spec;
        spec.noteHeader = header;
        Bytes file = MakeArw(spec);
        QelZTiffExifSonyARW r;
        ASSERT_EQ(ReadInto(&r, file), 0);
        EXPECT_EQ(r.GetMakerNoteHeaderBytes(), header ? 12 : 0);
        EXPECT_EQ(r.GetMakerNoteTagCount(), 6u);
        uint8_t out[12] = {};
        EXPECT_EQ(r.MakeMakerNoteHeader(out), 0);
        if (header) {
            EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 12), std::string("SONY DSC \0\0\0", 12));
        }
    }
    QelZTiffExifSonyARW r;
    EXPECT_EQ(r.JudgeMakerNoteHeader("SONY DSC \0\0\0", 12), 0);  // the model's note decides, not the bytes
    EXPECT_EQ(QelZTiffExifSonyARW::JudgeMakerNoteHeaderStatic("SONY DSC \0\0\0", 12, nullptr), 12);
    EXPECT_EQ(QelZTiffExifSonyARW::JudgeMakerNoteHeaderStatic("SONY DSC", 7, nullptr), 0);
    EXPECT_EQ(QelZTiffExifSonyARW::JudgeMakerNoteHeaderStatic("SONY CAM", 8, nullptr), 0);
    EXPECT_EQ(r.SetMakerNoteTagDumpStringTbl(nullptr), 0);
    EXPECT_EQ(r.GetMakerNoteTagDumpStringTbl(), QelZTiffExifSonyARW::GetTagStringTbl());
}

TEST(QelZTiffExifSonyARW, LensNames) {
    struct Case {
        int32_t id;
        int16_t status;
        const char* name;
    };
    const Case cases[] = {
        {25501, 0, "50mm F1.7"}, {25509, 0, "50mm F1.7"}, {25511, 0, "35-70mm F4"}, {256, -1, ""},
        {4, -1, ""},            {-1, -2, ""},           {0, 0, "28-85mm F3.5-4.5"}, {51, 0, "DT 16-105mm F3.5-5.6"},
        {26429, 0, "24mm F2.8"}, {255, -1, ""},
    };
    for (const Case& c : cases) {
        QelZString text("unchanged");
        EXPECT_EQ(QelZTiffExifSonyARW::GetLensName(c.id, &text), c.status) << c.id;
        EXPECT_STREQ(text, c.status == 0 ? c.name : "unchanged") << c.id;
    }

    struct Spec {
        Bytes bytes;
        const char* text;
    };
    const Spec specs[] = {
        {{0x00, 0x00, 0x18, 0x00, 0x70, 0x35, 0x56, 0x00}, "18-70mm F3.5-5.6"},
        {{0x01, 0x00, 0x18, 0x00, 0x70, 0x35, 0x56, 0x01}, "DT 18-70mm F3.5-5.6 SSM"},
        {{0x00, 0x00, 0x50, 0x00, 0x00, 0x14, 0x20, 0x00}, "50mm F1.4"},
        {{0x00, 0x01, 0x35, 0x00, 0x00, 0x20, 0x00, 0x00}, "135mm F2"},
        {{0x00, 0x00, 0x70, 0x03, 0x00, 0x40, 0x50, 0x00}, "70-300mm F4-5"},
    };
    for (const Spec& s : specs) {
        ArwSpec spec;
        spec.lensId = 4;  // not in the table
        spec.lensSpec = s.bytes;
        Bytes file = MakeArw(spec);
        QelZTiffExifSonyARW r;
        ASSERT_EQ(ReadInto(&r, file), 0);
        QelZString text;
        EXPECT_EQ(r.GetLensName(&text, 0), 0);
        EXPECT_STREQ(text, s.text);
        EXPECT_EQ(r.GetLensName(&text, 1), 0);
        EXPECT_STREQ(text, "<SONY>LensID=4");
    }
    ArwSpec zero;
    zero.lensId = 4;
    zero.lensSpec = {0, 0, 0, 0, 0x70, 0x35, 0x56, 0};
    Bytes file = MakeArw(zero);
    QelZTiffExifSonyARW r;
    ASSERT_EQ(ReadInto(&r, file), 0);
    QelZString text("unchanged");
    EXPECT_EQ(r.GetLensName(&text, 0), -1);
    ArwSpec table;
    Bytes tableFile = MakeArw(table);
    QelZTiffExifSonyARW t;
    ASSERT_EQ(ReadInto(&t, tableFile), 0);
    EXPECT_EQ(t.GetLensName(&text, 0), 0);
    EXPECT_STREQ(text, "50mm F1.7");
    QelZTiffExifSonyARW empty;
    EXPECT_NE(empty.GetLensName(&text, 1), 0);
}

}  // namespace
