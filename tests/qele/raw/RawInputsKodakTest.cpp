// The Kodak DCR and KDC inputs on synthetic files: recognition (the DCR full check answers with
// the data's length), valid rectangles by camera, brightness levels, sequential decoding of
// compressed data, linearisation, the YCbCr conversion, sub-images and the KDC's format rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "qele/raw/QelEISInputBayerDCR.h"
#include "qele/raw/QelEISInputBayerKDC.h"
#include "qele/raw/RawInputsTestFiles.h"
#include "qele/raw/RawInputsTestSupport.h"
#include "qelz/io/QelZStorageMemBrowse.h"

using namespace rawin_test;

namespace {

struct Dcr {
    DcrSpec spec;
    raw_enc::KodakImage image;
    Bytes file;
};

Dcr CompressedDcr(int32_t w, int32_t h, const std::string& model = "DCS Pro 14N") {
    Dcr d;
    d.spec.width = w, d.spec.height = h, d.spec.model = model;
    d.image = raw_enc::EncodeKodakCFA(w, h, 5);
    d.spec.strip = d.image.data;
    d.file = MakeDcr(d.spec);
    return d;
}

bool Claims(QelZFileFormatChecker& checker, const Bytes& file, uint64_t* value = nullptr) {
    if (file.size() < size_t(checker.ZizuvoroGetPreCheckBytes()) || !checker.ZizuvoroPreCheck(file.data())) return false;
    QelZStorageMemBrowse s(file.data(), uint32_t(file.size()));
    if (!checker.ZizuvoroCheck(s)) return false;
    if (value) *value = checker.GetCheckedValue();
    return true;
}

// The record's brightness level after the open: the raw base lowers a level above 1.001 with the
// white levels.
double OpenedLevel(double level) {
    return level > 1.001 ? level * std::max((1.0 / level + 2.0) / 3.0, 0.85) : level;
}

bool Same(const _QELZRECT& a, const _QELZRECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

}  // namespace

TEST(RawInputsKodak, DcrIsRecognisedWithItsLengthAndCutShortIsNot) {
    const Dcr d = CompressedDcr(4008, 12);
    QelEISInputBayerDCR checker;
    uint64_t length = 0;
    ASSERT_TRUE(Claims(checker, d.file, &length));
    EXPECT_EQ(length, d.file.size());
    auto o = Open<QelEISInputBayerDCR>(d.file);
    ASSERT_EQ(o->status, 0);
    int16_t st = -1;
    EXPECT_EQ(o->Read(nullptr, &st), d.image.lines);
    EXPECT_EQ(st, 0);
    Bytes cut(d.file.begin(), d.file.end() - 1);
    QelEISInputBayerDCR again;
    EXPECT_FALSE(Claims(again, cut));
    // Another maker's name in the head, or the other byte order, fails the pre-check.
    Bytes canon = d.file;
    std::copy_n("Canon", 5, canon.begin() + 200);
    EXPECT_FALSE(QelEISInputBayerDCR().ZizuvoroPreCheck(canon.data()));
    Bytes mm = d.file;
    mm[0] = mm[1] = 'M';
    EXPECT_FALSE(QelEISInputBayerDCR().ZizuvoroPreCheck(mm.data()));
}

TEST(RawInputsKodak, DcrValidRectanglesAndLevelsByCamera) {
    struct Case {
        const char* model;
        int32_t width;
        std::vector<uint32_t> tags;  // left, top, width, height
        int16_t status;
        _QELZRECT valid;
        double level;
    } cases[] = {
        {"DCS Pro 14N", 4000, {}, -1, {0, 0, 0, 0}, 0},
        {"DCS Pro 14N", 4001, {}, 0, {8, 8, 4001 - 8, 24 - 8}, 1.93},
        {"DCS Pro SLR/c", 4016, {10, 2, 4000, 20}, 0, {10, 2, 4010, 22}, 1.93},
        {"Camerz ZDS 14", 4016, {10, 2, 4000, 20}, 0, {10, 2, 4010, 22}, 1.0},
        {"DCS Pro 14nx", 4016, {4000, 20, 100, 10}, 0, {4000, 20, 4016, 24}, 1.93},  // partly outside: clipped
        {"DCS Pro 14N", 4016, {5000, 30, 100, 10}, 0, {0, 0, 0, 0}, 1.93},         // wholly outside
        {"DCS 760C", 64, {10, 2, 4000, 20}, 0, {8, 8, 64 - 8, 24 - 8}, 1.0},         // unlisted: the default
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.model) + " " + std::to_string(c.width));
        DcrSpec s;
        s.width = c.width, s.height = 24, s.model = c.model, s.validTags = c.tags;
        s.strip = raw_enc::EncodeKodakCFA(c.width, 24, 9).data;
        auto o = Open<QelEISInputBayerDCR>(MakeDcr(s));
        ASSERT_EQ(o->status, c.status);
        if (c.status != 0) continue;
        EXPECT_TRUE(Same(o->node->GetImageValidRect(), c.valid));
        EXPECT_EQ(o->node->GetObjectType(), 2090);
        EXPECT_EQ(o->node->GetColorAddress(), 1);  // the pattern G R / B G
        const QelERawInfo* raw = o->Raw();
        ASSERT_TRUE(raw);
        EXPECT_DOUBLE_EQ(raw->m_dBrightnessGain, OpenedLevel(c.level));
        EXPECT_TRUE(raw->m_WBCamera.m_bValid);
        EXPECT_EQ(raw->m_WBCamera.m_dGainR, 1.0);
        EXPECT_TRUE(raw->m_bValidVirticalTMC);
    }
}

TEST(RawInputsKodak, CompressedRowsAreDecodedFromTheTopAndLinearised) {
    const Dcr d = CompressedDcr(4008, 20);
    auto o = Open<QelEISInputBayerDCR>(d.file);
    ASSERT_EQ(o->status, 0);
    EXPECT_TRUE(o->node->IsOverheadPartialGet());
    // A read from row 10 decodes rows 0 to 9 first; a second read from row 5 starts again.
    for (int32_t top : {10, 5, 0}) {
        const _QELZRECT r{100, top, 131, 20};
        int16_t st = -1;
        const std::vector<uint16_t> got = o->Read(&r, &st);
        ASSERT_EQ(st, 0);
        for (int32_t y = top; y < 20; ++y)
            for (int32_t x = 100; x < 131; ++x)
                ASSERT_EQ(got[size_t(y - top) * 31 + size_t(x - 100)], d.image.lines[size_t(y) * 4008 + size_t(x)]);
    }
    // A linearisation tag of 100 values: entries 100 to 4095 repeat the last.
    Dcr lin = d;
    for (int i = 0; i < 100; ++i) lin.spec.linearization.push_back(uint16_t(7 * i + 3));
    lin.file = MakeDcr(lin.spec);
    auto l = Open<QelEISInputBayerDCR>(lin.file);
    ASSERT_EQ(l->status, 0);
    int16_t st = -1;
    const std::vector<uint16_t> got = l->Read(nullptr, &st);
    ASSERT_EQ(st, 0);
    for (size_t i = 0; i < got.size(); ++i) {
        const uint16_t s = d.image.lines[i];
        ASSERT_EQ(got[i], s < 100 ? 7 * s + 3 : 7 * 99 + 3) << i;
    }
}

TEST(RawInputsKodak, YCbCrConversion) {
    // Without a table: Y + 1.772 C1, Y - 0.34414 C1 - 0.71414 C2, Y + 1.402 C2, clamped and truncated.
    EXPECT_EQ(QelEISInputBayerDCR::ClampYCC(-3.2), 0);
    EXPECT_EQ(QelEISInputBayerDCR::ClampYCC(70000.4), 65535);
    EXPECT_EQ(QelEISInputBayerDCR::ClampYCC(1234.9), 1234);
    struct Case {
        int16_t y, c1, c2;
        uint16_t out[3];
    } plain[] = {
        {1000, 0, 0, {1000, 1000, 1000}},
        {1000, 100, -50, {1177, 1001, 929}},  // 1177.2, 1001.293, 929.9
        {10, -10, 20, {0, 0, 38}},            // -7.72 and -0.84 give 0
        {32767, 32767, 32767, {65535, 0, 65535}},
    };
    for (const Case& c : plain) {
        uint16_t out[3];
        QelEISInputBayerDCR::ConvertYCC(out, c.y, c.c1, c.c2, nullptr);
        EXPECT_EQ(out[0], c.out[0]);
        EXPECT_EQ(out[1], c.out[1]);
        EXPECT_EQ(out[2], c.out[2]);
    }
    // With a table (identity): the fixed-point matrix on T[Y + C1], T[Y], T[Y + C2], indices clamped.
    std::vector<uint16_t> t(4096);
    for (int i = 0; i < 4096; ++i) t[size_t(i)] = uint16_t(i);
    uint16_t out[3];
    QelEISInputBayerDCR::ConvertYCC(out, 1000, 100, -50, t.data());
    const int32_t a = 1100, b = 1000, c = 950;
    for (int i = 0; i < 3; ++i) {
        const int32_t s = a * QelEISInputBayerDCR::nXferMatrix[i][0] + b * QelEISInputBayerDCR::nXferMatrix[i][1] +
                          c * QelEISInputBayerDCR::nXferMatrix[i][2];
        EXPECT_EQ(out[i], s <= 0 ? 0 : std::min(65535, s >> 14));
    }
    QelEISInputBayerDCR::ConvertYCC(out, 5, -100, 5000, t.data());  // Y + C1 below 0 uses entry 0
    EXPECT_EQ(out[0], uint16_t(std::max(0, (0 * 11447 + 5 * 8429 + 4095 * -3492) >> 14)));
}

TEST(RawInputsKodak, DcrIntermediateSubImages) {
    const Dcr d = CompressedDcr(4008, 8);
    QelEISInputBayerDCR node;
    EXPECT_EQ(node.SetIntermediateSubImageNo(3), -1);
    EXPECT_EQ(node.SetIntermediateSubImageNo(-1), -1);
    EXPECT_EQ(node.GetIntermediateSubImageNo(0x10000), 1);
    EXPECT_EQ(node.GetIntermediateSubImageNo(0x100000), 2);
    EXPECT_EQ(node.GetIntermediateSubImageNo(0x1), -1);
    // Intermediate sub-image 1 is the file's sub-image 0: 2 x 2 16-bit RGB, delivered blue first.
    auto o = OpenWith<QelEISInputBayerDCR>(d.file, -2, [](QelEISInputBayerDCR& n) { n.SetIntermediateSubImageNo(1); });
    ASSERT_EQ(o->status, 0);
    EXPECT_EQ(o->node->GetPixelFormat(), 48);
    EXPECT_EQ(o->node->GetImageRect().right, 2);
    int16_t st = -1;
    const std::vector<uint16_t> got = o->Read(nullptr, &st);
    ASSERT_EQ(st, 0);
    EXPECT_EQ(got, std::vector<uint16_t>(12, 0x1111));
    // The raw image in format 48 is refused for a colour-filter sub-image.
    EXPECT_EQ(Open<QelEISInputBayerDCR>(d.file, 48)->status, -1);
}

TEST(RawInputsKodak, KdcOpensItsTwoModelsOnly) {
    struct Case {
        const char* model;
        int32_t w, h;
        int16_t status;
        _QELZRECT valid;
    } cases[] = {
        {"KODAK P850 ZOOM DIGITAL CAMERA", 2616, 8, 0, {8, 2, 2600, 8}},
        {"kodak p880 zoom digital camera", 3280, 2452, 0, {8, 2, 3272, 2450}},
        {"KODAK P850 ZOOM DIGITAL CAMERA", 2400, 1800, 0, {8, 2, 2400, 1800}},
        {"KODAK P712 ZOOM DIGITAL CAMERA", 64, 8, -1, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        const std::vector<uint16_t> v = Samples(c.w, c.h, 12);
        const KdcFile f = MakeKdc(c.w, c.h, v, c.model);
        QelEISInputBayerKDC checker;
        EXPECT_TRUE(Claims(checker, f.bytes));
        auto o = Open<QelEISInputBayerKDC>(f.bytes);
        ASSERT_EQ(o->status, c.status);
        if (c.status != 0) continue;
        EXPECT_TRUE(Same(o->node->GetImageValidRect(), c.valid));
        EXPECT_EQ(o->node->GetColorAddress(), 3);
        EXPECT_EQ(o->node->GetObjectType(), 2090);
        EXPECT_DOUBLE_EQ(o->Raw()->m_dBrightnessGain, OpenedLevel(1.1));
        const _QELZRECT r{3, c.h - 2, 40, c.h};
        int16_t st = -1;
        const std::vector<uint16_t> got = o->Read(&r, &st);
        ASSERT_EQ(st, 0);
        for (int32_t y = r.top; y < r.bottom; ++y)
            for (int32_t x = r.left; x < r.right; ++x)
                ASSERT_EQ(got[size_t(y - r.top) * 37 + size_t(x - 3)], v[size_t(y) * size_t(c.w) + size_t(x)]);
    }
}

TEST(RawInputsKodak, KdcFormatAndLayoutEdges) {
    const int32_t w = 2616, h = 8;
    const KdcFile f = MakeKdc(w, h, Samples(w, h, 12));
    // Format 48 opens; its lines fail.
    auto o48 = Open<QelEISInputBayerKDC>(f.bytes, 48);
    ASSERT_EQ(o48->status, 0);
    int16_t st = 0;
    o48->Read(nullptr, &st);
    EXPECT_EQ(st, -1);
    // Twelve values in the raw-data tag: no strip offset, every line fails.
    auto few = Open<QelEISInputBayerKDC>(MakeKdc(w, h, Samples(w, h, 12), "KODAK P850 ZOOM DIGITAL CAMERA", 12).bytes);
    ASSERT_EQ(few->status, 0);
    few->Read(nullptr, &st);
    EXPECT_EQ(st, -1);
    // Raw data cut short: refused at open.
    Bytes cut(f.bytes.begin(), f.bytes.begin() + f.rawAt + w * h * 3 / 2 - 1);
    EXPECT_EQ(Open<QelEISInputBayerKDC>(cut)->status, -1);
    // No intermediate sub-images; the screen-nail without a thumbnail gives none.
    EXPECT_EQ(o48->node->SetIntermediateSubImageNo(1), -1);
    EXPECT_EQ(o48->node->SetIntermediateSubImageNo(0), 0);
    EXPECT_EQ(o48->node->GetIntermediateSubImageNo(0x10000), -1);
    EXPECT_EQ(o48->node->CreateSubImageIS(0x1, 0).Get(), nullptr);
    // The maker text must start at 490 at the latest.
    for (int at : {490, 491}) {
        Bytes head = mnote_test::Head(false, {{at, "EASTMAN KODAK COMPANY"}});
        EXPECT_EQ(QelEISInputBayerKDC().ZizuvoroPreCheck(head.data()), at == 490) << at;
    }
}
