// The Sony ARW input on synthetic files: the camera-id table, the raw-info record (gain by ISO
// speed, white balance, the four presets of the enciphered directory all or nothing), each
// sample layout against the samples the test encoders wrote (full lines and rectangles that
// start and end inside a byte triple or a block), the type-2 group rules, files it refuses and
// lines it fails, and the embedded previews.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "qele/input/JpegInputTestSupport.h"
#include "qele/raw/ArwTestFile.h"
#include "qele/raw/QelEISInputBayerARW.h"
#include "qele/raw/RawInputTestSupport.h"
#include "qelz/makernote/QelZTiffExifSonyARW.h"
#include "qelz/makernote/SonyMinoltaFiles.h"
#include "qelz/runtime/QelZProgress.h"

using namespace arwtest;

namespace {

using Opened = rawtest::Opened<QelEISInputBayerARW>;

std::unique_ptr<Opened> OpenArw(const ArwLayout& s) { return rawtest::Open<QelEISInputBayerARW>(Build(s)); }

// A layout of the given type with data from the samples (12-bit, or 14-bit for type 3); the
// samples the input should deliver go to *want.
ArwLayout Layout(int32_t type, int32_t width, int32_t height, std::vector<uint16_t>* want) {
    ArwLayout s;
    s.rawType = type;
    s.width = width;
    s.height = height;
    if (type == 0) {
        *want = Samples(width, height, 12, 17);
        s.data = EncodePlane(*want, width, height);
    } else if (type == 1) {
        *want = Samples(width, height, 12, 17);
        s.data = Pack12(*want, width, height);
    } else if (type == 2) {
        std::vector<uint16_t> codes;
        s.data = EncodeBlocks(width, height, 17, &codes);
        std::vector<uint16_t> tone(8), lookup(2048);
        for (int i = 0; i < 4; ++i) tone[size_t(i)] = s.tone1[size_t(i)], tone[size_t(4 + i)] = s.tone2[size_t(i)];
        QelEISInputBayerARW::MakeToneLookup(tone.data(), lookup.data());
        want->clear();
        for (uint16_t c : codes) want->push_back(lookup[c]);
    } else {
        s.bits = 14;
        std::vector<uint16_t> v = Samples(width, height, 14, 17);
        want->clear();
        for (uint16_t x : v) s.data.push_back(uint8_t(x)), s.data.push_back(uint8_t(x >> 8)), want->push_back(uint16_t(x >> 2));
    }
    return s;
}

std::vector<uint16_t> Crop(const std::vector<uint16_t>& v, int32_t width, const _QELZRECT& r) {
    std::vector<uint16_t> out;
    for (int32_t y = r.top; y < r.bottom; ++y)
        for (int32_t x = r.left; x < r.right; ++x) out.push_back(v[size_t(y) * width + x]);
    return out;
}

struct KeystreamScope {
    KeystreamScope() { QelZTiffExifSonyARW::SetCipherKeystreamProvider(&mnote_test::ToyKeystream); }
    ~KeystreamScope() { QelZTiffExifSonyARW::SetCipherKeystreamProvider(nullptr); }
};

}  // namespace

TEST(QelEISInputBayerARW, CameraIdTable) {
    struct Row {
        uint16_t modelId;
        int32_t id;
        _QELZRECT valid;
        double gainLowISO, gainHighISO;
        uint16_t ob;
        double sensorW;
        const char* name;
    } rows[] = {
        {256, 0, {4, 4, 3876, 2596}, 1.0, 1.0, 0, 0, nullptr},
        {258, 1, {4, 4, 4276, 2852}, 1.41421356, 2.24492401935756, 128, 0, nullptr},
        {259, 2, {4, 4, 3876, 2596}, 1.8, 1.8, 0, 0, nullptr},
        {261, 3, {4, 4, 3876, 2596}, 1.8, 1.8, 0, 0, "DSLR-A200"},
        {260, 4, {4, 4, 4596, 3060}, 1.8, 1.8, 0, 0, nullptr},
        {257, 5, {12, 8, 6060, 4040}, 1.41421356, 2.24492401935756, 128, 0, nullptr},
        {262, 6, {12, 8, 3996, 2664}, 1.41421356, 2.24492401935756, 128, 23.6, nullptr},
        {265, 7, {4, 4, 3876, 2596}, 1.8, 1.8, 0, 0, "DSLR-A330"},
        {264, 8, {4, 4, 3876, 2596}, 1.8, 1.8, 0, 0, nullptr},
        {263, 9, {4, 4, 4596, 3060}, 1.8, 1.8, 0, 0, nullptr},
        {269, 10, {12, 8, 6060, 4040}, 1.41421356, 2.24492401935756, 128, 0, "DSLR-A900"},
        {270, 11, {12, 8, 3996, 2664}, 1.41421356, 2.24492401935756, 128, 23.6, "DSLR-A900"},
        {274, 12, {0, 0, 0, 0}, 1.8, 1.8, 128, 0, nullptr},
        {273, 13, {0, 0, 0, 0}, 1.8, 1.8, 128, 0, nullptr},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.modelId);
        const QelEISInputBayerARW::CameraRow* c = QelEISInputBayerARW::GetCameraRow(r.id);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->left, r.valid.left);
        EXPECT_EQ(c->top, r.valid.top);
        EXPECT_EQ(c->right, r.valid.right);
        EXPECT_EQ(c->bottom, r.valid.bottom);
        for (uint16_t iso : {100, 199, 200, 1600}) {
            std::vector<uint16_t> want;
            ArwLayout s = Layout(3, 40, 30, &want);
            s.modelId = r.modelId;
            s.iso = iso;
            auto o = OpenArw(s);
            ASSERT_EQ(o->status, 0);
            const QelERawInfo* raw = o->Raw();
            ASSERT_NE(raw, nullptr);
            EXPECT_TRUE(raw->m_bValidBrightnessGain);
            // The Bayer base lowers a gain above 1.001 together with the maximum.
            const double g = iso < 200 ? r.gainLowISO : r.gainHighISO;
            EXPECT_DOUBLE_EQ(raw->m_dBrightnessGain, g > 1.001 ? g * std::max(0.85, (1 / g + 2) / 3) : g);
            EXPECT_EQ(raw->m_bValidOBLevel, r.ob != 0);
            if (r.ob) {
                EXPECT_EQ(raw->m_nOBLevel[3], r.ob);
            }
            EXPECT_EQ(raw->m_bValidSensorSize, r.sensorW > 0);
            if (r.sensorW > 0) {
                EXPECT_DOUBLE_EQ(raw->m_dSensorHeight, 15.8);
            }
            EXPECT_STREQ(static_cast<const char*>(raw->m_strCameraModel), r.name ? r.name : "");
            EXPECT_TRUE(raw->m_CM[0].m_bValid);
            EXPECT_DOUBLE_EQ(raw->m_CM[0].m_Matrix[1][1], 1.0);
            EXPECT_TRUE(raw->m_WBCamera.m_bValid);
            // The table's rectangle, kept inside the raw size of the file.
            const _QELZRECT v = o->node->GetImageValidRect();
            EXPECT_EQ(v.left, r.valid.left);
            EXPECT_EQ(v.right, r.valid.right ? std::min(r.valid.right, 40) : 40);
            EXPECT_EQ(v.bottom, r.valid.bottom ? std::min(r.valid.bottom, 30) : 30);
        }
    }
    EXPECT_EQ(QelEISInputBayerARW::GetCameraRow(14), nullptr);
    EXPECT_EQ(QelEISInputBayerARW::GetCameraRow(-2), nullptr);
    // A body outside the table does not open, even with readable data.
    std::vector<uint16_t> want;
    ArwLayout s = Layout(1, 40, 30, &want);
    s.modelId = 280;
    EXPECT_EQ(OpenArw(s)->status, -1);
}

TEST(QelEISInputBayerARW, PresetsFromTheEncipheredDirectoryAllOrNothing) {
    std::vector<uint16_t> want;
    ArwLayout s = Layout(1, 32, 24, &want);
    s.cipher = true;
    s.modelId = 258;  // gain by ISO
    s.iso = 400;
    {
        // The product's keystream is not available: no presets, every other field filled.
        auto o = OpenArw(s);
        ASSERT_EQ(o->status, 0);
        for (const QelERawInfoWBPreset& p : o->Raw()->m_WBPreset) EXPECT_FALSE(p.m_WB.m_bValid);
        EXPECT_TRUE(o->Raw()->m_bValidBrightnessGain);
        EXPECT_TRUE(o->Raw()->m_bValidOBLevel);
    }
    KeystreamScope keystream;
    {
        auto o = OpenArw(s);
        ASSERT_EQ(o->status, 0);
        const QelERawInfo* raw = o->Raw();
        struct {
            int32_t slot;
            double red, blue, kelvin;
        } want[] = {{0, 500.0 / 256, 400.0 / 256, 5500}, {1, 550.0 / 256, 350.0 / 256, 6000},
                    {2, 600.0 / 256, 300.0 / 256, 8000}, {6, 300.0 / 256, 800.0 / 256, 2500}};
        for (const auto& w : want) {
            const QelERawInfoWBPreset& p = raw->m_WBPreset[w.slot];
            EXPECT_TRUE(p.m_WB.m_bValid) << w.slot;
            EXPECT_DOUBLE_EQ(p.m_WB.m_dGainR, w.red);
            EXPECT_DOUBLE_EQ(p.m_WB.m_dGainB, w.blue);
            EXPECT_DOUBLE_EQ(p.m_WB.m_dKelvin, w.kelvin);
            EXPECT_DOUBLE_EQ(p.m_WB.m_dDeltaUV, 0.0);
            EXPECT_TRUE(p.m_bValidBrightnessGain);
            EXPECT_DOUBLE_EQ(p.m_dBrightnessGain, 2.24492401935756);
        }
        for (int32_t slot : {3, 4, 5, 7, 8}) EXPECT_FALSE(raw->m_WBPreset[slot].m_WB.m_bValid);
    }
    // One tag missing, or one with three values: no preset at all.
    for (int variant = 0; variant < 2; ++variant) {
        ArwLayout t = s;
        if (variant == 0) t.presets.pop_back();
        else t.presets[1].second.pop_back();
        auto o = OpenArw(t);
        ASSERT_EQ(o->status, 0);
        for (const QelERawInfoWBPreset& p : o->Raw()->m_WBPreset) EXPECT_FALSE(p.m_WB.m_bValid);
    }
}

TEST(QelEISInputBayerARW, EveryLayoutDeliversItsSamples) {
    struct Case {
        int32_t type, width, height;
    } cases[] = {{0, 45, 21}, {0, 16, 16}, {1, 45, 20}, {1, 64, 7}, {2, 64, 9}, {2, 70, 5}, {3, 33, 11}};
    for (const Case& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type) + " width " + std::to_string(c.width));
        std::vector<uint16_t> want;
        auto o = OpenArw(Layout(c.type, c.width, c.height, &want));
        ASSERT_EQ(o->status, 0);
        EXPECT_EQ(o->node->GetRawType(), c.type);
        EXPECT_EQ(o->node->CanFastResponsePartialGet(), c.type != 0);
        EXPECT_EQ(o->node->IsOverheadPartialGet(), c.type == 0);
        EXPECT_EQ(o->node->GetPixelMaxValue().g, 4095);
        int16_t st = -1;
        EXPECT_EQ(rawtest::ReadLines(*o->node, nullptr, &st), want);
        EXPECT_EQ(st, 0);
        // Rectangles whose edges fall inside byte triples and blocks, odd and even.
        const _QELZRECT rects[] = {{1, 1, c.width - 1, c.height}, {2, 0, 3, 2}, {31, 1, 34, 3},
                                   {5, 2, c.width, 4}, {c.width - 1, 0, c.width, c.height}};
        for (const _QELZRECT& r : rects) {
            if (r.right > c.width || r.left >= r.right) continue;
            SCOPED_TRACE(r.left);
            EXPECT_EQ(rawtest::ReadLines(*o->node, &r, &st), Crop(want, c.width, r));
            EXPECT_EQ(st, 0);
        }
    }
}

TEST(QelEISInputBayerARW, TypeTwoGroups) {
    // Max and min indexes equal: that pixel takes max, and the fifteen other codes run on into
    // the two bytes after the group.
    uint8_t g[18] = {};
    const uint32_t word = 1500u | 1000u << 11 | 5u << 22 | 5u << 26;
    for (int i = 0; i < 4; ++i) g[i] = uint8_t(word >> (8 * i));
    int bit = 30;
    for (int j = 0; j < 15; ++j, bit += 7)
        for (int q = 0; q < 7; ++q)
            if ((j + 100) >> q & 1) g[(bit + q) >> 3] |= uint8_t(1 << ((bit + q) & 7));
    uint16_t out[16];
    QelEISInputBayerARW::DecodeGroup(g, out);
    EXPECT_EQ(out[5], 1500);
    // max - min = 500: shift 2; codes 100 + j.
    int j = 0;
    for (int l = 0; l < 16; ++l)
        if (l != 5) {
            EXPECT_EQ(out[l], std::min(2047, ((100 + j++) << 2) + 1000)) << l;
        }
    // Shift: 0 while max - min < 128, then up to 4; values clamp at 2047.
    struct {
        uint16_t max, min;
        uint8_t k;
        uint16_t want;
    } shifts[] = {{127, 0, 1, 1}, {128, 0, 1, 2}, {255, 0, 1, 2}, {256, 0, 1, 4}, {2047, 0, 1, 16},
                  {2047, 0, 127, 2032}, {2047, 1000, 127, 2047}};
    for (const auto& sh : shifts) {
        Group gr;
        gr.max = sh.max, gr.min = sh.min, gr.imax = 0, gr.imin = 1;
        for (uint8_t& k : gr.k) k = sh.k;
        Bytes b = PackGroup(gr);
        b.resize(18, 0);
        QelEISInputBayerARW::DecodeGroup(b.data(), out);
        EXPECT_EQ(out[0], sh.max);
        EXPECT_EQ(out[1], sh.min);
        EXPECT_EQ(out[2], sh.want) << sh.max << " " << sh.min;
    }
    // The tone lookup: linear up to T0, then slopes 2, 4, 8, 16 from the offsets, 4095 beyond.
    const uint16_t tone[8] = {8000, 10400, 12900, 14100, 4000, 7200, 10050, 12075};
    std::vector<uint16_t> lookup(2048);
    QelEISInputBayerARW::MakeToneLookup(tone, lookup.data());
    EXPECT_EQ(lookup[0], 0);
    EXPECT_EQ(lookup[1000], 8000 / 16);
    EXPECT_EQ(lookup[1001], (8008 - 4000) / 2 / 4);
    EXPECT_EQ(lookup[1300], (10400 - 4000) / 2 / 4);
    EXPECT_EQ(lookup[1301], (10408 - 7200) / 4);
    EXPECT_EQ(lookup[1613], (12904 - 10050) * 2 / 4);
    EXPECT_EQ(lookup[1763], (14104 - 12075) * 4 / 4);
    EXPECT_EQ(lookup[2047], 4095);  // 4 x (16376 - 12075) is past 16383
}

TEST(QelEISInputBayerARW, RefusedFilesAndFailedLines) {
    std::vector<uint16_t> want;
    // Type 2 without its eight tone values opens, but its lines fail rather than come back
    // unwritten.
    ArwLayout s = Layout(2, 64, 6, &want);
    s.tone2.pop_back();
    auto o = OpenArw(s);
    ASSERT_EQ(o->status, 0);
    int16_t st = 0;
    rawtest::ReadLines(*o->node, nullptr, &st);
    EXPECT_NE(st, 0);
    // An unknown layout: lines fail.
    s = Layout(1, 32, 6, &want);
    s.rawTypeTag = false;
    o = OpenArw(s);
    ASSERT_EQ(o->status, 0);
    rawtest::ReadLines(*o->node, nullptr, &st);
    EXPECT_NE(st, 0);
    // Data cut short: the lines past the end fail; the rows before them are delivered.
    for (int32_t type = 0; type < 4; ++type) {
        s = Layout(type, 48, 20, &want);
        Bytes file = Build(s);
        file.resize(file.size() - s.data.size() / 2);
        auto cut = rawtest::Open<QelEISInputBayerARW>(file);
        ASSERT_EQ(cut->status, 0) << type;
        const std::vector<uint16_t> got = rawtest::ReadLines(*cut->node, nullptr, &st);
        EXPECT_NE(st, 0) << type;
        EXPECT_EQ(got, std::vector<uint16_t>(want.begin(), want.begin() + long(got.size()))) << type;
    }
    // Requests other than 16 and 17 Bayer lines.
    EXPECT_EQ(rawtest::Open<QelEISInputBayerARW>(Build(Layout(1, 32, 6, &want)), 48)->status, -1);
    // Before any open the node answers fast partial reads.
    QelEISInputBayerARW fresh;
    EXPECT_TRUE(fresh.CanFastResponsePartialGet());
    EXPECT_EQ(fresh.GetObjectType(), 2140);
}

TEST(QelEISInputBayerARW, CancelDuringTheTypeZeroDecodeFailsEveryLaterLine) {
    std::vector<uint16_t> want;
    auto o = OpenArw(Layout(0, 64, 30, &want));
    ASSERT_EQ(o->status, 0);
    struct Cancelling : QelZProgress {
        void Cancel() { SetCancel(1); }
    } progress;
    const _QELZRECT r = o->node->GetImageRect();
    ASSERT_EQ(o->node->OpenSequentialRead(&r, &progress), 0);
    progress.Cancel();
    std::vector<uint16_t> line(64);
    EXPECT_NE(o->node->GetLine(line.data()), 0);
    EXPECT_NE(o->node->GetLine(line.data()), 0);
    o->node->CloseSequentialRead();
    // The next read decodes afresh.
    int16_t st = -1;
    EXPECT_EQ(rawtest::ReadLines(*o->node, nullptr, &st), want);
    EXPECT_EQ(st, 0);
}

TEST(QelEISInputBayerARW, PreviewsAndRecogniser) {
    MORVELIN_REQUIRE_TOOL("cjpeg");
    morvelin_test::TempDir scratch;
    std::vector<uint16_t> want;
    ArwLayout layout = Layout(1, 32, 6, &want);
    layout.jpeg = jpeginputtest::UniformJpeg(8, 8, scratch.file("p"));
    const Bytes file = Build(layout);
    auto o = rawtest::Open<QelEISInputBayerARW>(file);
    ASSERT_EQ(o->status, 0);
    for (int32_t kind : {0x100, 0x10000, 0x1}) {
        QelZObjContainer<QelEImageServer> sub = o->node->CreateSubImageIS(kind, 0);
        ASSERT_NE(sub.Get(), nullptr) << kind;
        EXPECT_GT(sub->GetImageRect().right, 0);
    }
    QelEISInputBayerARW node;
    QelZFileFormatChecker& checker = node;
    EXPECT_STREQ(static_cast<const char*>(checker.ZizuvoroGetFileExt()), "ARW");
    EXPECT_EQ(checker.ZizuvoroGetPreCheckBytes(), 512);
    Bytes head(file.begin(), file.begin() + 512);
    EXPECT_FALSE(checker.ZizuvoroPreCheck(head.data()));  // "DSLR-A" lies past the first 512 bytes here
    QelZStorageMemBrowse s(file.data(), uint32_t(file.size()));
    EXPECT_TRUE(checker.ZizuvoroCheck(s));
    EXPECT_EQ(checker.GetCheckedValue(), file.size());
}
