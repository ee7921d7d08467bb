#include <cstring>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "qelz/layer/QelZImageFileIOLayerInfo.h"
#include "qelz/layer/QelZImageFileIORead.h"

namespace {

using Info = QelZImageFileIOLayerInfo;

TEST(QelZImageFileIOLayerInfo, NewRecordStatuses) {
    Info r;
    int32_t w = 7, h = 7;
    EXPECT_EQ(r.GetImageSizeCount(), 0);
    EXPECT_EQ(r.GetImageSize(&w, &h, 0), -10001);
    EXPECT_EQ(r.GetImageSize(&w, &h, -1), 0);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    Info::CTrpLayerInfo2 trp;
    Info::CPsdLayerInfo psd;
    EXPECT_EQ(r.GetTrpInfo(&trp), -10005);
    EXPECT_EQ(r.GetPsdInfo(&psd), -10005);
    unsigned char buf[8];
    EXPECT_EQ(r.GetMiscInfo(2, buf), -10002);
    EXPECT_EQ(r.GetPCDRotate90(), 0);
    int32_t x = 5, y = 5;
    EXPECT_EQ(r.GetLayerOffset(&x, &y), 0);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(r.GetLayerOffset(nullptr, nullptr), 0);
}

TEST(QelZImageFileIOLayerInfo, SizesByIndex) {
    Info r;
    ASSERT_EQ(r.SetImageSizeCount(3), 0);
    int32_t w = 7, h = 7;
    EXPECT_EQ(r.GetImageSize(&w, &h, 2), 0);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    struct Case {
        int32_t index, status;
    };
    for (const Case& c : {Case{-1, 0}, {0, 0}, {2, 0}, {3, -10001}, {-2, -10001}, {INT32_MAX, -10001}}) {
        const int32_t k = c.index % 100;
        EXPECT_EQ(r.SetImageSize(100 + k, 200 + k, c.index), c.status) << c.index;
        w = h = -9;
        EXPECT_EQ(r.GetImageSize(&w, &h, c.index), c.status) << c.index;
        if (c.status == 0) {
            EXPECT_EQ(w, 100 + k);
            EXPECT_EQ(h, 200 + k);
        } else {
            EXPECT_EQ(w, -9);  // untouched
        }
    }
    EXPECT_EQ(r.GetImageSize(nullptr, &h, 0), 0);
    // A new count brings fresh zeroed arrays; a negative one leaves none.
    ASSERT_EQ(r.SetImageSizeCount(1), 0);
    EXPECT_EQ(r.GetImageSize(&w, &h, 0), 0);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(r.SetImageSizeCount(-1), -10001);
    EXPECT_EQ(r.GetImageSizeCount(), 0);
    EXPECT_EQ(r.GetImageSize(&w, &h, 0), -10001);
}

TEST(QelZImageFileIOLayerInfo, MiscSlots) {
    Info r;
    const uint32_t value = 0xA1B2C3D4;
    EXPECT_EQ(r.SetMiscInfo(19, &value, 4), 0);
    EXPECT_EQ(r.SetMiscInfo(20, &value, 4), -10002);
    EXPECT_EQ(r.SetMiscInfo(-1, &value, 4), -10002);
    EXPECT_EQ(r.GetMiscInfoBufSize(19), 4);
    EXPECT_EQ(r.GetMiscInfoBufSize(20), 0);
    EXPECT_EQ(r.GetMiscInfoBufSize(-1), 0);
    uint32_t out = 0;
    EXPECT_EQ(r.GetMiscInfo(19, &out), 0);
    EXPECT_EQ(out, value);
    EXPECT_EQ(r.GetMiscInfo(19, nullptr), -10001);
    EXPECT_EQ(r.GetMiscInfo(20, &out), -10002);
    // A size without bytes.
    EXPECT_EQ(r.SetMiscInfo(5, nullptr, 8), 0);
    EXPECT_EQ(r.GetMiscInfoBufSize(5), 8);
    EXPECT_EQ(r.GetMiscInfo(5, &out), -10002);
    // Replacing and emptying a slot.
    const char text[] = "encoder";
    EXPECT_EQ(r.SetMiscInfo(19, text, int32_t(sizeof text)), 0);
    char back[sizeof text] = {};
    EXPECT_EQ(r.GetMiscInfo(19, back), 0);
    EXPECT_STREQ(back, text);
    EXPECT_EQ(r.SetMiscInfo(19, text, -4), -10001);
    EXPECT_EQ(r.GetMiscInfoBufSize(19), 0);
    EXPECT_EQ(r.GetMiscInfo(19, back), -10002);
}

Info Filled() {
    Info r;
    r.SetLayerOffset(3, -4);
    r.SetImageSizeCount(2);
    r.SetImageSize(640, 480, 0);
    r.SetImageSize(160, 120, 1);
    r.SetImageSize(4000, 3000, -1);
    const uint32_t enc = 75;
    r.SetMiscInfo(Info::kMiscSlotEncoding, &enc, 4);
    r.SetMiscInfo(7, nullptr, 12);
    Info::CTrpLayerInfo2 trp{};
    trp.m_ulWords[14] = 99;
    r.SetTrpInfo(trp);
    Info::CPsdLayerInfo psd{};
    psd.m_ulWords[0] = 42;
    r.SetPsdInfo(psd);
    r.SetPCDRotate90(3);
    return r;
}

// Assignment copies offsets, sizes and misc slots only; Dup copies everything.
TEST(QelZImageFileIOLayerInfo, AssignmentAndDup) {
    const Info src = Filled();
    Info dst;
    dst.SetImageSize(1, 2, -1);
    dst.SetPCDRotate90(1);
    const uint32_t keep = 5;
    dst.SetMiscInfo(9, &keep, 4);
    dst = src;
    int32_t x = 0, y = 0, w = 0, h = 0;
    dst.GetLayerOffset(&x, &y);
    EXPECT_EQ(x, 3);
    EXPECT_EQ(y, -4);
    ASSERT_EQ(dst.GetImageSizeCount(), 2);
    dst.GetImageSize(&w, &h, 1);
    EXPECT_EQ(w, 160);
    dst.GetImageSize(&w, &h, -1);
    EXPECT_EQ(w, 1);  // kept
    EXPECT_EQ(dst.GetPCDRotate90(), 1);
    Info::CTrpLayerInfo2 trp;
    EXPECT_EQ(dst.GetTrpInfo(&trp), -10005);
    uint32_t v = 0;
    EXPECT_EQ(dst.GetMiscInfo(2, &v), 0);
    EXPECT_EQ(v, 75u);
    EXPECT_EQ(dst.GetMiscInfo(9, &v), 0);  // a slot the source lacks stays
    EXPECT_EQ(v, 5u);
    EXPECT_EQ(dst.GetMiscInfoBufSize(7), 0);  // a size without bytes is not copied
    const Info& self = dst;
    dst = self;  // itself: unchanged
    EXPECT_EQ(dst.GetImageSizeCount(), 2);

    std::unique_ptr<Info> dup(src.Dup());
    ASSERT_NE(dup, nullptr);
    dup->GetImageSize(&w, &h, -1);
    EXPECT_EQ(w, 4000);
    EXPECT_EQ(h, 3000);
    dup->GetImageSize(&w, &h, 0);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(dup->GetPCDRotate90(), 3);
    ASSERT_EQ(dup->GetTrpInfo(&trp), 0);
    EXPECT_EQ(trp.m_ulWords[14], 99u);
    Info::CPsdLayerInfo psd;
    ASSERT_EQ(dup->GetPsdInfo(&psd), 0);
    EXPECT_EQ(psd.m_ulWords[0], 42u);
    EXPECT_EQ(dup->GetMiscInfoBufSize(7), 12);
    EXPECT_EQ(dup->GetMiscInfo(2, &v), 0);
    EXPECT_EQ(v, 75u);
}

TEST(QelZImageFileIOLayerInfo, InitKeepsOnlyThePhotoshopRecord) {
    Info r = Filled();
    r.Init();
    EXPECT_EQ(r.GetImageSizeCount(), 0);
    EXPECT_EQ(r.GetMiscInfoBufSize(2), 0);
    EXPECT_EQ(r.GetPCDRotate90(), 0);
    Info::CTrpLayerInfo2 trp;
    EXPECT_EQ(r.GetTrpInfo(&trp), -10005);
    Info::CPsdLayerInfo psd;
    EXPECT_EQ(r.GetPsdInfo(&psd), 0);
}

// A reader double that records its calls.
class FakeReader : public QelZImageFileIORead {
public:
    int16_t openStatus = 0, readStatus = 0;
    bool makeRecord = true;
    int32_t sizes = 2;
    std::string calls;

    QelZImageFileIOLayerInfo* CreateLayerInfo() override {
        calls += "create ";
        return makeRecord ? new Info : nullptr;
    }
    void DeleteLayerInfo(QelZImageFileIOLayerInfo* info) override {
        calls += "delete ";
        delete info;
    }
    int16_t Open(const char*) override {
        calls += "open ";
        return openStatus;
    }
    int16_t Close() override {
        calls += "close";
        return 0;
    }
    int16_t ReadLayerInfo(QelZImageFileIOLayerInfo* info, int32_t index) override {
        calls += "read" + std::to_string(index) + " ";
        info->SetImageSizeCount(sizes);
        if (sizes > 0) info->SetImageSize(300, 200, 0);
        if (sizes > 1) info->SetImageSize(30, 20, 1);
        return readStatus;
    }
};

TEST(QelZImageFileIORead, GetImageSize) {
    struct Case {
        const char* what;
        int16_t openStatus, readStatus;
        bool makeRecord;
        int32_t sizes;
        int16_t status;
        int32_t w;
        const char* calls;
    };
    const Case cases[] = {
        {"two sizes: the first", 0, 0, true, 2, 0, 300, "open create read0 delete close"},
        {"no sizes: outputs unwritten", 0, 0, true, 0, 0, -1, "open create read0 delete close"},
        {"cannot open", -43, 0, true, 2, -43, -1, "open "},
        {"no record", 0, 0, false, 2, -1, -1, "open create close"},
        {"read fails", 0, -39, true, 2, -39, -1, "open create read0 delete close"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeReader r;
        r.openStatus = c.openStatus;
        r.readStatus = c.readStatus;
        r.makeRecord = c.makeRecord;
        r.sizes = c.sizes;
        int32_t w = -1, h = -1;
        EXPECT_EQ(r.GetImageSize("/nowhere", &w, &h), c.status);
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(r.calls, c.calls);
    }
}

}  // namespace
