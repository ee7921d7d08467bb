// The Leaf MOS reader on synthetic files: records by byte order, parameters and value lists, the
// model-name table, the XMP merge with its date rewrite, the Make and Model fill, hostile record
// sizes and nesting, and the dump.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qelz/exif/MakerNoteTestSupport.h"
#include "qelz/makernote/LeafBytes.h"
#include "qelz/makernote/QelZTiffExifLeaf.h"

namespace {

using namespace leaf_test;
using exif_test::MemoryStream;

struct ReadResult {
    int16_t status;
    QelZTiffExifLeaf reader;
};

void ReadMos(const MosSpec& spec, QelZTiffExifLeaf* r, int16_t* st) {
    Bytes file = Mos(spec);
    MemoryStream s(file);
    *st = r->Read(&s);
}

std::string ModelOf(const QelZTiffExif& m) {
    QelZString t;
    return m.GetModel(&t, 0) == 0 ? std::string(static_cast<const char*>(t)) : "<none>";
}

TEST(QelZTiffExifLeafTest, RecordsAreKnownByTheFilesByteOrder) {
    for (bool big : {true, false}) {
        SCOPED_TRACE(big ? "big-endian" : "little-endian");
        MosSpec spec;
        spec.big = big;
        spec.privateData = Cat({Record("ShootObj_back_type", Text("12"), big),
                                Record("JPEG_preview_data", Bytes(20, 0xFF), big),
                                Record("icc_camera_profile", Bytes(8, 1), big),
                                Record("CameraObj", Cat({Record("CameraObj_camera_type", Text("XYZ"), big),
                                                         Record("CaptProf_raw_data_rotation", Text("90"), big)}),
                                       big),
                                Record("ImgProf_rotation_angle", Text("270"), big)});
        QelZTiffExifLeaf r;
        int16_t st = -9;
        ReadMos(spec, &r, &st);
        ASSERT_EQ(st, 0);
        EXPECT_EQ(r.GetObjectType(), 160);
        EXPECT_EQ(r.GetCameraID(), 12);
        EXPECT_STREQ(r.GetCameraType(), "XYZ");
        EXPECT_EQ(r.m_lSensorRotation, 90);
        EXPECT_EQ(r.m_lImageRotationAngle, 270);
        EXPECT_EQ(r.GetJpegImageSize(), 20);
        EXPECT_GT(r.GetJpegImageOffset(), 0);
        EXPECT_EQ(r.GetICCProfileSize(), 8);
        EXPECT_EQ(ModelOf(r), "Leaf Aptus 22/XYZ");
        QelZString make;
        ASSERT_EQ(r.GetMake(&make, 0), 0);
        EXPECT_STREQ(make, "Leaf");
        EXPECT_EQ(r.GetRawImageWidth(), 4);
        EXPECT_EQ(r.GetRawImageHeight(), 2);
        EXPECT_EQ(r.GetRawImageByteCounts(), 8);
        EXPECT_GT(r.GetRawImageOffset(), 0);
        const _QELZRECT rect = r.GetRawValidRect();
        EXPECT_EQ(rect.right, 4);
        EXPECT_EQ(rect.bottom, 2);

        // The other byte order's signature is not recognised.
        MosSpec other = spec;
        other.privateData = Record("ShootObj_back_type", Text("12"), big, kDataSize, true);
        QelZTiffExifLeaf o;
        ReadMos(other, &o, &st);
        ASSERT_EQ(st, 0);
        EXPECT_EQ(o.GetCameraID(), -1);
        EXPECT_EQ(ModelOf(o), "");
    }
}

TEST(QelZTiffExifLeafTest, ParametersAndValueLists) {
    struct Case {
        const char* name;
        Bytes data;
        int32_t cameraId;
        int32_t rotation;
    } const cases[] = {
        {"ShootObj_back_type", Text("7"), 7, 0},
        {"ShootObj_back_type", Text("7\n"), -1, 0},  // two values
        {"ShootObj_back_type", Text("21"), -1, 0},
        {"ShootObj_back_type", {'7'}, -1, 0},  // not zero-terminated
        {"CaptProf_raw_data_rotation", Text("180"), -1, 180},
        {"CaptProf_raw_data_rotation", Text("1\n2"), -1, 0},
        {"ShootObj_back_typeX", Text("7"), -1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MosSpec spec;
        spec.privateData = Record(c.name, c.data, true);
        QelZTiffExifLeaf r;
        int16_t st = -9;
        ReadMos(spec, &r, &st);
        ASSERT_EQ(st, 0);
        EXPECT_EQ(r.GetCameraID(), c.cameraId);
        EXPECT_EQ(r.m_lSensorRotation, c.rotation);
    }
    MosSpec rects;
    rects.privateData = Cat({Record("CaptProf_CCD_rect", Text("0\n0\n4000\n3000"), true),
                             Record("CaptProf_CCD_valid_rect", Text("10\n20\n3990\n2980"), true)});
    QelZTiffExifLeaf r;
    int16_t st = -9;
    ReadMos(rects, &r, &st);
    EXPECT_EQ(r.GetCCDRect()[2], 4000);
    EXPECT_EQ(r.GetCCDValidRect()[1], 20);
    EXPECT_EQ(r.GetRawValidRect().left, 0);  // always the whole raw image

    QelZListTemplate<int32_t> list;
    const Bytes lf = Text("5\n-6\n");
    EXPECT_EQ(QelZTiffExifLeaf::Str2INT32SList(lf.data(), int32_t(lf.size()), &list), 3);
    EXPECT_EQ(*list.Get(1), -6);
    EXPECT_EQ(*list.Get(2), 0);
    EXPECT_EQ(QelZTiffExifLeaf::Str2INT32SList(lf.data(), 0, nullptr), 0);
}

TEST(QelZTiffExifLeafTest, ModelNames) {
    const struct {
        int32_t id;
        const char* name;
    } rows[] = {{0, ""},  {1, "Leaf DCB2"}, {5, "Leaf Valeo 6"}, {7, "Leaf Valeo 22"}, {10, ""},
                {12, "Leaf Aptus 22"}, {17, "Leaf Aptus 75S"}, {18, ""}, {-1, ""}};
    for (const auto& r : rows) EXPECT_STREQ(QelZTiffExifLeaf::GetModelName(r.id), r.name) << r.id;

    // A Model in the file is kept; without camera id the filled Model is empty.
    MosSpec kept;
    kept.model = "Own Model";
    kept.make = "Someone";
    kept.privateData = Record("ShootObj_back_type", Text("12"), true);
    QelZTiffExifLeaf r;
    int16_t st = -9;
    ReadMos(kept, &r, &st);
    EXPECT_EQ(ModelOf(r), "Own Model");
    QelZString make;
    r.GetMake(&make, 0);
    EXPECT_STREQ(make, "Someone");
    MosSpec none;
    QelZTiffExifLeaf n;
    ReadMos(none, &n, &st);
    EXPECT_EQ(ModelOf(n), "");
}

TEST(QelZTiffExifLeafTest, XmpMergeRewritesTheDate) {
    const struct {
        const char* in;
        const char* out;
    } dates[] = {{"2007-06-12T13:05:22+02:00", "2007:06:12 13:05:22"}, {"2007-06-12T13:05:22", "2007-06-12T13:05:22"}};
    for (const auto& d : dates) {
        MosSpec spec;
        spec.xmp = Xmp(d.in);
        spec.software = "Kept";
        QelZTiffExifLeaf r;
        int16_t st = -9;
        ReadMos(spec, &r, &st);
        ASSERT_EQ(st, 0);
        QelZTiffExifTag t;
        ASSERT_EQ(r.SearchExifTag(&t, 0, 36867), 0) << d.in;
        QelZString text;
        ASSERT_EQ(t.GetASCII(&text), 0);
        EXPECT_STREQ(text, d.out);
        ASSERT_EQ(r.SearchTag(&t, 0, 274), 0);  // Orientation came from the packet
        ASSERT_EQ(r.SearchTag(&t, 0, 305), 0);
        ASSERT_EQ(t.GetASCII(&text), 0);
        EXPECT_STREQ(text, "Kept");  // the file's own tag wins
    }
}

TEST(QelZTiffExifLeafTest, HostileSizesAndNesting) {
    // A negative or zero size ends the walk: the parameter behind it is not reached.
    for (int32_t size : {-52, -1, 0}) {
        MosSpec spec;
        spec.privateData =
            Cat({Record("Bad", Bytes(8, 0), true, size), Record("ShootObj_back_type", Text("3"), true)});
        QelZTiffExifLeaf r;
        int16_t st = -9;
        ReadMos(spec, &r, &st);
        EXPECT_EQ(st, 0);
        EXPECT_EQ(r.GetCameraID(), -1) << size;
    }
    // A size running past the data ends the walk without reading outside it.
    MosSpec past;
    past.privateData = Cat({Record("ShootObj_back_type", Text("3"), true, 200)});
    QelZTiffExifLeaf p;
    int16_t st = -9;
    ReadMos(past, &p, &st);
    EXPECT_EQ(p.GetCameraID(), -1);

    // Nesting: the parameter is taken at depth 16 and refused at depth 17.
    for (int depth : {16, 17}) {
        Bytes inner = Record("ShootObj_back_type", Text("2"), true);
        for (int d = 0; d < depth; ++d) inner = Record("Block", inner, true);
        MosSpec spec;
        spec.privateData = inner;
        QelZTiffExifLeaf r;
        ReadMos(spec, &r, &st);
        EXPECT_EQ(st, 0);
        EXPECT_EQ(r.GetCameraID(), depth == 16 ? 2 : -1) << depth;
        std::string dump;
        r.Dump([](const char* t, void* c) { *static_cast<std::string*>(c) += t; }, &dump);
        // The dump follows the same depth.
        const bool shown = dump.find(" " + std::string(16, '>') + " ShootObj_back_type") != std::string::npos;
        EXPECT_EQ(shown, depth == 16);
        EXPECT_NE(dump.find(" " + std::string(15, '>') + " Block"), std::string::npos);
    }
    // Tag data of 52 bytes is not walked.
    MosSpec tiny;
    tiny.privateData = Record("ShootObj_back_type", {}, true);
    QelZTiffExifLeaf t;
    ReadMos(tiny, &t, &st);
    EXPECT_EQ(st, 0);
}

TEST(QelZTiffExifLeafTest, DumpListsRecords) {
    MosSpec spec;
    spec.privateData = Cat({Record("ShootObj_back_type", Text("12"), true),
                            Record("Multi", Text("1\n2"), true),
                            Record("Binary", Bytes{1, 2, 3, 0}, true),
                            Record("CameraObj", Record("CameraObj_camera_type", Text("XYZ"), true), true)});
    spec.xmp = Xmp("2007-06-12T13:05:22");
    QelZTiffExifLeaf r;
    int16_t st = -9;
    ReadMos(spec, &r, &st);
    ASSERT_EQ(st, 0);
    std::string dump;
    ASSERT_EQ(r.Dump([](const char* t, void* c) { *static_cast<std::string*>(c) += t; }, &dump), 0);
    EXPECT_NE(dump.find("<<< MakerNote["), std::string::npos);
    EXPECT_NE(dump.find(" ShootObj_back_type["), std::string::npos);
    EXPECT_NE(dump.find("][3byte] = \"12\"\n"), std::string::npos);
    EXPECT_NE(dump.find(" = \"1,2\"\n"), std::string::npos);
    EXPECT_NE(dump.find(" Binary["), std::string::npos);
    EXPECT_NE(dump.find(" > CameraObj_camera_type[0x"), std::string::npos);
    EXPECT_NE(dump.find("\n<<< QelZTiffExifXMP >>> ---------------------\n"), std::string::npos);
    EXPECT_EQ(r.GetColorSpace4Develop(), -1);
    double red = 0, blue = 0;
    EXPECT_EQ(r.GetWhiteBalance(&red, &blue), 0);
    EXPECT_EQ(red, 1.0);
    std::unique_ptr<QelZTiffExif> dup(r.Dup());
    ASSERT_NE(dynamic_cast<QelZTiffExifLeaf*>(dup.get()), nullptr);
    EXPECT_EQ(dynamic_cast<QelZTiffExifLeaf*>(dup.get())->GetCameraID(), 12);
}

}  // namespace
