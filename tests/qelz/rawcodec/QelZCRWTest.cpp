// The CIFF reader on small built containers: both byte orders, nested heaps, the record getters'
// size rules, hostile tables (records outside their heap, loops, deep nesting, repeated types),
// the full check's statuses, copies and the dump.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qelz/io/QelZStorageMemBrowse.h"
#include "qelz/rawcodec/CiffTestSupport.h"
#include "qelz/rawcodec/QelZCRW.h"
#include "qelz/runtime/QelZObjContainer.h"

using ciff_test::Builder;
using ciff_test::Rec;

namespace {

int16_t ReadInto(QelZCRW* crw, const std::string& bytes) {
    QelZStorageMemBrowse s(bytes.data(), uint32_t(bytes.size()));
    return crw->Read(&s);
}

// A complete small camera file: the records the full check needs and a few more, spread over
// nested heaps as cameras write them.
std::vector<Rec> CameraRecords(const Builder& b) {
    const std::vector<uint8_t> jpeg = {0xFF, 0xD8, 1, 2, 3, 0xFF, 0xD9};
    std::vector<uint16_t> exposure(1 + 40);  // element 0 and 40 values
    for (size_t i = 0; i < exposure.size(); ++i) exposure[i] = uint16_t(100 + i);
    std::vector<uint16_t> shot(1 + 10);
    for (size_t i = 0; i < shot.size(); ++i) shot[i] = uint16_t(200 + i);
    std::vector<uint16_t> sensor(17);
    for (size_t i = 0; i < sensor.size(); ++i) sensor[i] = uint16_t(i);
    sensor[1] = 2376;
    sensor[2] = 1728;
    std::vector<uint16_t> wb(1 + 4 * 3 + 2);  // three entries and two surplus words
    for (size_t i = 0; i < wb.size(); ++i) wb[i] = uint16_t(1000 + i);

    return {
        Builder::Data(QelZCRW::kRawData, {1, 2, 3, 4}),
        Builder::Data(QelZCRW::kScreennailJpeg, jpeg),
        Builder::Heap(0x300a,
                      {Builder::Data(QelZCRW::kImageSpec,
                                     b.Longs({2272, 1704, 0x3f800000u, 90, 8, 24, 257})),
                       Builder::Data(QelZCRW::kDateTime, b.Longs({1616793292u, 0, 0})),
                       Builder::Heap(0x2807, {Builder::Text(QelZCRW::kMakeModel,
                                                            std::string("Canon\0Canon PowerShot S40\0", 26))}),
                       Builder::Heap(0x300b,
                                     {Builder::Data(QelZCRW::kFocalInfo, b.Words({2, 227, 286, 215})),
                                      Builder::Data(QelZCRW::kExposureInfo, b.Words(exposure)),
                                      Builder::Data(QelZCRW::kShotInfo, b.Words(shot)),
                                      Builder::Data(QelZCRW::kCameraInfo, b.Longs({0x1110000u, 7})),
                                      Builder::Data(QelZCRW::kCensorInfo, b.Words(sensor)),
                                      Builder::Data(QelZCRW::kWBParam, b.Words(wb)),
                                      Builder::Data(QelZCRW::kDecoderTable, b.Longs({1, 0, 514, 99})),
                                      Builder::Data(QelZCRW::kColorSpace, b.Words({2}))})}),
    };
}

}  // namespace

TEST(QelZCRW, ReadsEveryGetterInBothByteOrders) {
    for (bool big : {false, true}) {
        SCOPED_TRACE(big ? "MM" : "II");
        const Builder b(big);
        const std::string file = b.File(CameraRecords(b));
        QelZCRW crw;
        ASSERT_EQ(ReadInto(&crw, file), 0);
        EXPECT_EQ(crw.IsBigEndian(), big);
        EXPECT_EQ(crw.GetBadRecordCount(), 0);
        EXPECT_STREQ(crw.GetMake(), "Canon");
        EXPECT_STREQ(crw.GetModel(), "Canon PowerShot S40");

        _QELCIFF_CAMERA_INFO cam{};
        ASSERT_EQ(crw.GetCameraInfo(&cam), 0);
        EXPECT_EQ(cam.id, 0x1110000u);  // the words in the container's byte order
        EXPECT_EQ(cam.second, 7u);

        _QELCIFF_IMAGE_SPEC spec{};
        ASSERT_EQ(crw.GetImageSpec(&spec), 0);
        EXPECT_EQ(spec.width, 2272u);
        EXPECT_EQ(spec.height, 1704u);
        EXPECT_FLOAT_EQ(spec.pixelAspect, 1.0f);
        EXPECT_EQ(spec.rotation, 90);
        EXPECT_EQ(spec.colorBW, 257u);

        uint32_t t = 0;
        ASSERT_EQ(crw.GetDateTime(&t), 0);
        EXPECT_EQ(t, 1616793292u);

        _QELCIFF_EXPOSURE_INFO ex;
        ASSERT_EQ(crw.GetExposureInfo(&ex), 0);
        EXPECT_EQ(ex.value[0], 101);   // element 1
        EXPECT_EQ(ex.value[31], 132);  // element 32; the record's further values are not taken

        _QELCIFF_SHOT_INFO shot;
        std::memset(&shot, 0xAB, sizeof shot);
        ASSERT_EQ(crw.GetShotInfo(&shot), 0);
        EXPECT_EQ(shot.value[0], 201);
        EXPECT_EQ(shot.value[9], 210);
        for (int k = 10; k < 46; ++k) EXPECT_EQ(shot.value[k], 0) << k;  // zeroed beyond the record

        _QELCIFF_FOCAL_INFO focal{};
        ASSERT_EQ(crw.GetFocalInfo(&focal), 0);
        EXPECT_EQ(focal.value[0], 2);
        EXPECT_EQ(focal.value[1], 227);

        _QELCIFF_CENSOR_INFO sensor{};
        ASSERT_EQ(crw.GetCensorInfo(&sensor), 0);
        EXPECT_EQ(sensor.value[0], 2376);
        EXPECT_EQ(sensor.value[15], 16);
        EXPECT_EQ(crw.GetRawImageWidth(), 2376);
        EXPECT_EQ(crw.GetRawImageHeight(), 1728);
        QelZSize size;
        ASSERT_EQ(crw.GetImageSize(&size), 0);
        EXPECT_EQ(size, QelZSize(2376, 1728));

        QelZBuffer<_QELCIFF_WB_PARAM> wb;
        ASSERT_EQ(crw.GetWBParam(&wb), 0);
        ASSERT_EQ(wb.GetCount(), 3);
        EXPECT_EQ(wb[0].value[0], 1001);
        EXPECT_EQ(wb[2].value[3], 1012);

        uint16_t space = 0;
        ASSERT_EQ(crw.GetColorSpace(&space), 0);
        EXPECT_EQ(space, 2);

        QelZBuffer<uint8_t> table;
        ASSERT_EQ(crw.GetDecorderTable(&table), 0);
        ASSERT_EQ(table.GetCount(), 16);
        EXPECT_EQ(table[big ? 11 : 8], 0x02);  // 514 = 0x202, bytes as stored

        EXPECT_EQ(crw.GetRawImageOffset(), 26);
        EXPECT_EQ(crw.GetScreennailJpegOffset(), 30);
        EXPECT_EQ(crw.GetThumbnailJpegOffset(), -1);

        int32_t valid = -1;
        QelZStorageMemBrowse s(file.data(), uint32_t(file.size()));
        QelZCRW check;
        EXPECT_EQ(check.IsValidCRW(&s, &valid), 0);
        EXPECT_EQ(valid, int32_t(file.size()));
    }
}

TEST(QelZCRW, MissingAndShortRecordsFailAndLeaveOutputs) {
    const Builder b;
    const std::string file = b.File({
        Builder::Data(QelZCRW::kCameraInfo & 0x3FFF, b.Longs({1, 2, 3})),  // 12 bytes, not 8
        Builder::Data(QelZCRW::kShotInfo, b.Words({8, 1, 2, 3})),            // 8 bytes: too short
        Builder::Data(QelZCRW::kExposureInfo, b.Words({4})),                 // element 0 only
        Builder::Data(QelZCRW::kImageSpec, b.Longs({1, 2, 3, 4, 5, 6})),     // 24 bytes
        Builder::Data(QelZCRW::kCensorInfo, b.Words(std::vector<uint16_t>(16, 9))),  // 16 words
        Builder::Data(QelZCRW::kWBParam, b.Words({1, 2, 3, 4})),             // no whole entry
        Builder::Data(QelZCRW::kMakeModel, {'C', 'a', 'n'}),                 // no terminator
    });
    QelZCRW crw;
    ASSERT_EQ(ReadInto(&crw, file), 0);
    _QELCIFF_CAMERA_INFO cam{5, 6};
    EXPECT_EQ(crw.GetCameraInfo(&cam), -1);
    EXPECT_EQ(cam.id, 5u);
    _QELCIFF_SHOT_INFO shot;
    std::memset(&shot, 0x11, sizeof shot);
    EXPECT_EQ(crw.GetShotInfo(&shot), -1);
    EXPECT_EQ(shot.value[0], 0x1111);
    _QELCIFF_EXPOSURE_INFO ex;
    EXPECT_EQ(crw.GetExposureInfo(&ex), -1);
    _QELCIFF_IMAGE_SPEC spec;
    EXPECT_EQ(crw.GetImageSpec(&spec), -1);
    _QELCIFF_CENSOR_INFO sensor;
    EXPECT_EQ(crw.GetCensorInfo(&sensor), -1);
    EXPECT_EQ(crw.GetRawImageWidth(), 9);  // the width and height words are there
    QelZBuffer<_QELCIFF_WB_PARAM> wb;
    EXPECT_EQ(crw.GetWBParam(&wb), -1);
    EXPECT_EQ(wb.GetCount(), 0);
    EXPECT_STREQ(crw.GetMake(), "Can");
    EXPECT_STREQ(crw.GetModel(), "");

    // Absent records.
    uint32_t t = 77;
    EXPECT_EQ(crw.GetDateTime(&t), -1);
    EXPECT_EQ(t, 77u);
    _QELCIFF_FOCAL_INFO focal;
    EXPECT_EQ(crw.GetFocalInfo(&focal), -1);
    _QELCIFF_D30_WB_TABLE d30;
    EXPECT_EQ(crw.GetD30WBTable(&d30), -1);
    _QELCIFF_CENSOR_INFO2 sensor2;
    EXPECT_EQ(crw.GetCensorInfo2(&sensor2), -1);
    QelZBuffer<uint8_t> table;
    EXPECT_EQ(crw.GetDecorderTable(&table), -1);
    EXPECT_EQ(crw.GetRawImageOffset(), -1);
    EXPECT_EQ(crw.GetScreennailJpegOffset(), -1);
    // Missing outputs.
    EXPECT_EQ(crw.GetDateTime(nullptr), -1);
    EXPECT_EQ(crw.GetImageSize(nullptr), -1);
}

TEST(QelZCRW, GainBaseFallsBackOnlyForItsCamera) {
    const Builder b;
    struct Case {
        uint32_t camera;
        bool record;
        int16_t status;
        int16_t base;
    } cases[] = {
        {QelZCRW::kCameraGainBase1024, false, 0, 1024},
        {0x1140000, false, -1, 5},
        {0x1140000, true, 0, 4096},
        {QelZCRW::kCameraGainBase1024, true, 0, 4096},
    };
    for (const Case& c : cases) {
        std::vector<Rec> recs = {Builder::Data(QelZCRW::kCameraInfo, b.Longs({c.camera, 0}))};
        if (c.record) recs.push_back(Builder::Data(QelZCRW::kGainBase, b.Words({4096})));
        QelZCRW crw;
        ASSERT_EQ(ReadInto(&crw, b.File(recs)), 0);
        int16_t base = 5;
        EXPECT_EQ(crw.GetGainBase(&base), c.status) << std::hex << c.camera << " " << c.record;
        EXPECT_EQ(base, c.base);
    }
}

TEST(QelZCRW, WhiteBalanceTablesOfTheEarlyBodies) {
    const Builder b;
    std::vector<uint16_t> d30(40 + 10);
    for (size_t i = 0; i < d30.size(); ++i) d30[i] = uint16_t(i * 3);
    std::vector<uint16_t> second(1 + 4 * 9);
    for (size_t i = 0; i < second.size(); ++i) second[i] = uint16_t(500 + i);
    QelZCRW crw;
    ASSERT_EQ(ReadInto(&crw, b.File({Builder::Data(QelZCRW::kD30WBTable, b.Words(d30)),
                                     Builder::Data(QelZCRW::kD30WBTable2, b.Words(second))})),
              0);
    _QELCIFF_D30_WB_TABLE t;
    ASSERT_EQ(crw.GetD30WBTable(&t), 0);
    EXPECT_EQ(t.value[0], 0);
    EXPECT_EQ(t.value[39], 117);
    QelZBuffer<_QELCIFF_WB_PARAM> list;
    ASSERT_EQ(crw.GetD30WBTable2(&list), 0);
    ASSERT_EQ(list.GetCount(), 9);
    EXPECT_EQ(list[8].value[3], 536);

    // 79 bytes of the first table are not enough.
    std::vector<uint8_t> shortTable = b.Words(std::vector<uint16_t>(40, 1));
    shortTable.pop_back();
    QelZCRW crw2;
    ASSERT_EQ(ReadInto(&crw2, b.File({Builder::Data(QelZCRW::kD30WBTable, shortTable)})), 0);
    EXPECT_EQ(crw2.GetD30WBTable(&t), -1);
}

TEST(QelZCRW, HostileTablesAreReadSafely) {
    const Builder b;
    // A record that reaches past its heap is dropped and counted; the rest is read.
    {
        Rec bad = Builder::Data(QelZCRW::kRawData, {1, 2, 3, 4});
        bad.forced = true;
        bad.forcedLength = 0xFFFFFFF0u;
        bad.forcedOffset = 0x20;
        QelZCRW crw;
        ASSERT_EQ(ReadInto(&crw, b.File({bad, Builder::Data(QelZCRW::kColorSpace, b.Words({1}))})), 0);
        EXPECT_EQ(crw.GetBadRecordCount(), 1);
        EXPECT_EQ(crw.GetRawImageOffset(), -1);
        uint16_t space = 0;
        EXPECT_EQ(crw.GetColorSpace(&space), 0);
    }
    // A nested heap that points at its parent's start is entered once (the loop is cut), and
    // records nested beyond the depth limit are not entered.
    {
        std::vector<Rec> inner = {Builder::Data(QelZCRW::kColorSpace, b.Words({1}))};
        for (int d = 0; d < QelZCRW::kMaxDepth + 2; ++d) inner = {Builder::Heap(0x300a, inner)};
        QelZCRW crw;
        ASSERT_EQ(ReadInto(&crw, b.File(inner)), 0);
        uint16_t space = 0;
        EXPECT_EQ(crw.GetColorSpace(&space), -1);
        EXPECT_GE(crw.GetBadRecordCount(), 1);
    }
    {
        // The root heap lists itself as a nested heap: offset 0, the whole heap's length.
        Rec self = Builder::Heap(0x300a, {});
        self.forced = true;
        self.forcedOffset = 0;
        const Rec cs = Builder::Data(QelZCRW::kColorSpace, b.Words({1}));
        self.forcedLength = uint32_t(b.File({self, cs}).size() - 26);
        QelZCRW crw;
        ASSERT_EQ(ReadInto(&crw, b.File({self, cs})), 0);
        EXPECT_EQ(crw.GetRecordCount(), 1);
        EXPECT_EQ(crw.GetBadRecordCount(), 1);
        uint16_t space = 0;
        EXPECT_EQ(crw.GetColorSpace(&space), 0);
    }
    // A type listed twice answers from the first record.
    {
        QelZCRW crw;
        ASSERT_EQ(ReadInto(&crw, b.File({Builder::Data(QelZCRW::kColorSpace, b.Words({1})),
                                         Builder::Data(QelZCRW::kColorSpace, b.Words({2}))})),
                  0);
        uint16_t space = 0;
        ASSERT_EQ(crw.GetColorSpace(&space), 0);
        EXPECT_EQ(space, 1);
        EXPECT_EQ(crw.GetRecordCount(), 2);
    }
}

TEST(QelZCRW, ReadRefusesWhatIsNoContainer) {
    const Builder b;
    const std::string good = b.File({Builder::Data(QelZCRW::kColorSpace, b.Words({1}))});
    struct Case {
        const char* what;
        std::string bytes;
    };
    std::string badOrder = good;
    badOrder[0] = 'X';
    std::string badSig = good;
    badSig[9] = 'X';
    std::string badHeaderLength = good;
    badHeaderLength[2] = char(0xFF);
    badHeaderLength[3] = char(0xFF);
    std::string badTable = good;
    badTable[badTable.size() - 1] = 0x7F;  // the table offset points far outside
    const Case cases[] = {
        {"empty", ""},
        {"header only", good.substr(0, 14)},
        {"byte order", badOrder},
        {"signature", badSig},
        {"header length", badHeaderLength},
        {"table offset", badTable},
        {"cut table", good.substr(0, good.size() - 3)},
    };
    for (const Case& c : cases) {
        QelZCRW crw;
        EXPECT_NE(ReadInto(&crw, c.bytes), 0) << c.what;
        EXPECT_EQ(crw.GetRecordCount(), 0) << c.what;
    }
    QelZCRW crw;
    EXPECT_EQ(crw.Read(nullptr), -1);
}

TEST(QelZCRW, FullCheckStatuses) {
    const Builder b;
    const std::vector<Rec> all = CameraRecords(b);
    auto without = [&](uint16_t type) {
        std::vector<Rec> recs = all;
        std::function<void(std::vector<Rec>&)> strip = [&](std::vector<Rec>& v) {
            for (size_t i = 0; i < v.size(); ++i) {
                if (!v[i].heap && v[i].type == type) {
                    v.erase(v.begin() + long(i));
                    return;
                }
                strip(v[i].children);
            }
        };
        strip(recs);
        return recs;
    };
    auto withJpeg = [&](std::vector<uint8_t> jpeg) {
        std::vector<Rec> recs = all;
        recs[1].data = std::move(jpeg);
        return recs;
    };
    auto withMake = [&](const std::string& makeModel) {
        std::vector<Rec> recs = all;
        recs[2].children[2].children[0] = Builder::Text(QelZCRW::kMakeModel, makeModel);
        return recs;
    };
    struct Case {
        const char* what;
        std::vector<Rec> recs;
        bool valid;
    };
    const Case cases[] = {
        {"complete", all, true},
        {"make in capitals", withMake(std::string("CANON INC.\0X\0", 13)), true},
        {"JPEG with one trailing byte", withJpeg({0xFF, 0xD8, 0, 0xFF, 0xD9, 0}), true},
        {"other make", withMake(std::string("Nikon\0X\0", 8)), false},
        {"short make", withMake(std::string("Can\0X\0", 6)), false},
        {"no focal record", without(QelZCRW::kFocalInfo), false},
        {"no exposure record", without(QelZCRW::kExposureInfo), false},
        {"no camera record", without(QelZCRW::kCameraInfo), false},
        {"no JPEG", without(QelZCRW::kScreennailJpeg), false},
        {"JPEG without start", withJpeg({0xFF, 0xD9, 0, 0xFF, 0xD9}), false},
        {"JPEG without end", withJpeg({0xFF, 0xD8, 0, 0xFF, 0xD9, 0, 0}), false},
    };
    for (const Case& c : cases) {
        const std::string file = b.File(c.recs);
        QelZStorageMemBrowse s(file.data(), uint32_t(file.size()));
        QelZCRW crw;
        int32_t valid = -1;
        const int16_t st = crw.IsValidCRW(&s, &valid);
        if (c.valid) {
            EXPECT_EQ(st, 0) << c.what;
            EXPECT_EQ(valid, int32_t(file.size())) << c.what;
        } else {
            EXPECT_LT(st, 0) << c.what;
            EXPECT_EQ(valid, -1) << c.what;
        }
    }
    // A record outside its heap fails the full check though the read succeeds.
    std::vector<Rec> recs = all;
    Rec bad = Builder::Data(0x0001, {1});
    bad.forced = true;
    bad.forcedLength = 1;
    bad.forcedOffset = 0x7FFFFFF0u;
    recs.push_back(bad);
    const std::string file = b.File(recs);
    QelZStorageMemBrowse s(file.data(), uint32_t(file.size()));
    QelZCRW crw;
    int32_t valid = -1;
    EXPECT_LT(crw.IsValidCRW(&s, &valid), 0);
    EXPECT_EQ(valid, -1);
}

TEST(QelZCRW, DupAndHoldersAndDump) {
    const Builder b;
    QelZObjContainer<QelZCRW> holder(new QelZCRW);
    ASSERT_EQ(ReadInto(holder.Get(), b.File(CameraRecords(b))), 0);
    QelZObjContainer<QelZCRW> copy(holder->Dup());
    ASSERT_NE(copy.Get(), nullptr);
    holder = static_cast<QelZCRW*>(nullptr);  // the copy stands on its own
    EXPECT_STREQ(copy->GetModel(), "Canon PowerShot S40");
    EXPECT_EQ(copy->GetRawImageWidth(), 2376);

    std::string text;
    ASSERT_EQ(copy->Dump([](const char* t, void* c) { *static_cast<std::string*>(c) += t; }, &text), 0);
    EXPECT_NE(text.find("byte order II"), std::string::npos) << text;
    EXPECT_NE(text.find("record 0x5834 (camera information): 8 bytes"), std::string::npos) << text;
    EXPECT_NE(text.find("camera id 0x01110000"), std::string::npos) << text;
    EXPECT_NE(text.find("raw 2376 x 1728 at 26"), std::string::npos) << text;
    EXPECT_EQ(copy->Dump(nullptr, nullptr), -1);
}

// A container that starts inside a larger stream: offsets are stream positions, the valid length
// counts from the container's first byte.
TEST(QelZCRW, ContainerAfterOtherBytes) {
    const Builder b;
    const std::string file = std::string(100, 'x') + b.File(CameraRecords(b));
    QelZStorageMemBrowse s(file.data(), uint32_t(file.size()));
    ASSERT_EQ(s.SetMarker(100, QelZStorage::FROM_BEGIN), 0);
    QelZCRW crw;
    ASSERT_EQ(crw.Read(&s), 0);
    EXPECT_EQ(crw.GetRawImageOffset(), 126);
    EXPECT_EQ(crw.GetScreennailJpegOffset(), 130);
    ASSERT_EQ(s.SetMarker(100, QelZStorage::FROM_BEGIN), 0);
    int32_t valid = -1;
    QelZCRW check;
    ASSERT_EQ(check.IsValidCRW(&s, &valid), 0);
    EXPECT_EQ(valid, int32_t(file.size()) - 100);
}
