// The NEF input on synthetic files: the camera table of valid and active rectangles, white levels
// and scan factors, partial reads of every line format equal to the whole row, compressed rows
// from any start, the white-balance hook and its fallback to the maker note, the E8700 tone curve,
// the unreadable line format and the shot key.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "qele/raw/QelEISInputBayerNEF.h"
#include "qele/raw/RawInputsTestFiles.h"
#include "qele/raw/RawInputsTestSupport.h"
#include "qelz/runtime/QelZCacheManKey.h"

using namespace rawin_test;

namespace {

bool Same(const _QELZRECT& a, const _QELZRECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// A hook that answers as told and counts its calls.
class FakeWB : public QelEISInputBayerNEFGetWB {
public:
    int16_t status = 0;
    double r = 2.5, b = 1.25, level = 1.0;
    int calls = 0;
    int16_t GetWB(int32_t, QelZStorage* storage, double* gR, double* gB, double* l) override {
        ++calls;
        if (!storage || status != 0) return status;
        *gR = r, *gB = b, *l = level;
        return 0;
    }
};

// Installs the hook for a scope; the hook outlives every node opened in it.
struct HookScope {
    explicit HookScope(QelEISInputBayerNEFGetWB* h) { QelEISInputBayerNEF::m_pClassGetWB = h; }
    ~HookScope() { QelEISInputBayerNEF::m_pClassGetWB = nullptr; }
};

class KeyedNEF : public QelEISInputBayerNEF {
public:
    using QelEISInputBayerNEF::GetUniqKomaInfo;
};

NefSpec Uncompressed12(int32_t w, int32_t h, const std::string& model, const std::vector<uint16_t>& v) {
    NefSpec s;
    s.width = w, s.height = h, s.model = model;
    s.strip = PackRows(v, w, h, PackPairs12);
    return s;
}

}  // namespace

TEST(RawInputsNikon, CameraTableRectangles) {
    const _QELZRECT none{0, 0, 0, 0};
    struct Case {
        const char* model;
        int32_t w, h;
        _QELZRECT valid, active;
    } cases[] = {
        {"NIKON D3", 4288, 2848, {15, 6, 4271, 2838}, {2, 0, 4286, 2848}},
        {"NIKON D3", 4000, 3000, {8, 8, 3992, 2992}, none},
        {"NIKON D3S", 2816, 1880, {15, 10, 2799, 1858}, {0, 0, 2816, 1868}},
        {"NIKON D2X", 3000, 2000, {9, 9, 3000, 2000}, none},  // clamped to the image
        {"NIKON D2X", 8, 8, {0, 0, 0, 0}, none},             // nothing left
        {"NIKON D300", 4352, 2868, {15, 10, 4303, 2858}, {0, 0, 4319, 2868}},
        {"NIKON D700", 4288, 2848, {15, 6, 4271, 2838}, {4, 0, 4284, 2848}},
        {"NIKON D1X", 4028, 1324, {6, 7, 4022, 1315}, none},
        {"COOLPIX P6000", 4352, 3264, {9, 3, 4233, 3171}, none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.model) + " " + std::to_string(c.w));
        NefSpec s;
        s.width = c.w, s.height = c.h, s.model = c.model;
        s.strip = Bytes(64, 0);  // the open reads no samples
        auto o = Open<QelEISInputBayerNEF>(MakeNef(s));
        ASSERT_EQ(o->status, 0);
        EXPECT_TRUE(Same(o->node->GetImageValidRect(), c.valid));
        const _QELZRECT active = c.active.right > 0 ? c.active : _QELZRECT{0, 0, c.w, c.h};
        EXPECT_TRUE(Same(o->node->GetImageActiveRect(), active));
        EXPECT_EQ(o->node->GetObjectType(), 2060);
        EXPECT_EQ(o->node->GetAspectType(), std::string(c.model) == "NIKON D1X" ? 1 : 0);
        double factor = 0;
        EXPECT_EQ(o->node->GetPixelMaxValueStatus(&factor), 2);
        const std::string m = c.model;
        EXPECT_EQ(factor, m == "NIKON D3" || m == "NIKON D300" || m == "NIKON D700" || m == "NIKON D3S" ? 0.9 : 1.0);
    }
    // A body outside the table is refused.
    NefSpec s;
    s.model = "NIKON D7100";
    s.strip = Bytes(64, 0);
    EXPECT_EQ(Open<QelEISInputBayerNEF>(MakeNef(s))->status, -1);
}

TEST(RawInputsNikon, PartialReadsOfEveryLineFormatEqualTheWholeRow) {
    const int32_t w = 104, h = 24;
    const std::vector<uint16_t> v12 = Samples(w, h, 12, 21), v14 = Samples(w, h, 14, 22);
    const uint16_t pred[4] = {1000, 1100, 1200, 1300};
    struct Form {
        const char* name;
        NefSpec spec;
        std::vector<uint16_t> want;
        uint16_t white;
    };
    std::vector<Form> forms;
    forms.push_back({"12-bit pairs", Uncompressed12(w, h, "NIKON D200", v12), v12, 4095});
    {
        NefSpec s = Uncompressed12(w, h, "COOLPIX P6000", v12);
        s.strip = PackRows(v12, w, h, PackWordReversed12);
        forms.push_back({"P6000", s, v12, 4095});
    }
    {
        NefSpec s;
        s.width = w, s.height = h, s.bits = 14;
        s.strip = PackRows(v14, w, h, [](const uint16_t* p, int32_t n) { return Pack16(p, n, true); });
        forms.push_back({"14-bit words", s, v14, 16383});
        s.big = false;
        s.strip = PackRows(v14, w, h, [](const uint16_t* p, int32_t n) { return Pack16(p, n, false); });
        forms.push_back({"14-bit words, little-endian", s, v14, 16383});
    }
    {
        NefSpec s;
        s.width = w, s.height = h, s.compression = 34713, s.rawFormatType = 1, s.model = "NIKON D100 ";
        s.strip = PackRows(v12, w, h, PackTenIn16);
        forms.push_back({"ten in sixteen", s, v12, 4095});
    }
    {
        const raw_enc::NikonStream stream = raw_enc::EncodeNikon(w, h, 3, pred, 0, 1 << 14, 5);
        NefSpec s;
        s.width = w, s.height = h, s.bits = 14, s.compression = 34713, s.rawFormatType = 3;
        s.decodeTag = raw_enc::NikonDecodeTag(false, pred, {}, 0);
        s.strip = stream.data;
        forms.push_back({"lossless 14", s, stream.indices, 16383});
    }
    {
        // Coolpix two fields: even rows first.
        NefSpec s = Uncompressed12(w, h, "E8700", v12);
        s.strip.clear();
        for (int field = 0; field < 2; ++field)
            for (int32_t y = field; y < h; y += 2) {
                const Bytes r = PackPairs12(v12.data() + size_t(y) * size_t(w), w);
                s.strip.insert(s.strip.end(), r.begin(), r.end());
            }
        forms.push_back({"two fields", s, v12, 4095});
    }
    const _QELZRECT rects[] = {{0, 0, w, h}, {1, 0, 2, h}, {3, 5, 26, 11}, {9, 7, 10 + 30, 8}, {w - 1, 0, w, h},
                               {10, 2, 20, 3}, {11, 20, w, h}};
    for (const Form& f : forms) {
        SCOPED_TRACE(f.name);
        auto o = Open<QelEISInputBayerNEF>(MakeNef(f.spec));
        ASSERT_EQ(o->status, 0);
        EXPECT_EQ(o->node->GetPixelMaxValue().r, f.white);
        for (const _QELZRECT& r : rects) {
            int16_t st = -1;
            const std::vector<uint16_t> got = o->Read(&r, &st);
            ASSERT_EQ(st, 0);
            const int32_t rw = r.right - r.left;
            for (int32_t y = r.top; y < r.bottom; ++y)
                for (int32_t x = r.left; x < r.right; ++x)
                    ASSERT_EQ(got[size_t(y - r.top) * size_t(rw) + size_t(x - r.left)], f.want[size_t(y) * w + size_t(x)])
                        << x << "," << y;
        }
    }
}

TEST(RawInputsNikon, WhiteBalanceHookAndMakerNoteFallback) {
    const int32_t w = 64, h = 8;
    const std::vector<uint16_t> v = Samples(w, h, 12);
    NefSpec noteWB = Uncompressed12(w, h, "NIKON D200", v);
    noteWB.noteExtra.push_back(TiffBytes(true).Rational(0x0C, {{2, 1}, {3, 2}}));
    NefSpec noWB = Uncompressed12(w, h, "NIKON D200", v);
    noWB.version = "0100";
    FakeWB hook;
    struct Case {
        const char* name;
        bool installed;
        int16_t hookStatus;
        const NefSpec* spec;
        bool valid;
        double r, b;
    } cases[] = {
        {"hook answers", true, 0, &noteWB, true, 2.5, 1.25},
        {"hook fails, note answers", true, -1, &noteWB, true, 2.0, 1.5},
        {"no hook, note answers", false, 0, &noteWB, true, 2.0, 1.5},
        {"hook fails, note has none", true, -1, &noWB, false, 1.0, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hook.status = c.hookStatus;
        hook.calls = 0;
        HookScope scope(c.installed ? &hook : nullptr);
        auto o = Open<QelEISInputBayerNEF>(MakeNef(*c.spec));
        ASSERT_EQ(o->status, 0);
        EXPECT_EQ(hook.calls, c.installed ? 1 : 0);
        const QelERawInfo* raw = o->Raw();
        ASSERT_TRUE(raw);
        EXPECT_EQ(raw->m_WBCamera.m_bValid, c.valid);
        if (c.valid) {
            EXPECT_DOUBLE_EQ(raw->m_WBCamera.m_dGainR, c.r);
            EXPECT_DOUBLE_EQ(raw->m_WBCamera.m_dGainB, c.b);
        }
        EXPECT_TRUE(raw->m_bValidBrightnessGain);
        EXPECT_DOUBLE_EQ(raw->m_dBrightnessGain, 1.0);
        EXPECT_TRUE(raw->m_bValidOBLevel);
    }
}

TEST(RawInputsNikon, ToneCurveUnreadableFormatAndShotKey) {
    const int32_t w = 64, h = 8;
    const std::vector<uint16_t> v = Samples(w, h, 12);
    {
        auto o = Open<QelEISInputBayerNEF>(MakeNef(Uncompressed12(w, h, "E8700", v)));
        ASSERT_EQ(o->status, 0);
        const QelERawInfo* raw = o->Raw();
        ASSERT_TRUE(raw->m_bValidToneCurve);
        ASSERT_EQ(raw->m_ToneCurve.GetPointNum(), 256);
        EXPECT_DOUBLE_EQ(raw->m_ToneCurve.GetPoints()[1].y, 5 / 255.0);
        EXPECT_DOUBLE_EQ(raw->m_ToneCurve.GetPoints()[255].x, 1.0);
        EXPECT_FALSE(o->node->IsOverheadPartialGet());
    }
    {
        // Compressed D300 data with the maker-note tag 3585: opens, cannot be read.
        NefSpec s;
        s.width = w, s.height = h, s.compression = 34713, s.model = "NIKON D300";
        s.noteExtra.push_back(TiffBytes::Undefined(0x0E01, Bytes(8, 1)));
        s.strip = Bytes(256, 0);
        auto o = Open<QelEISInputBayerNEF>(MakeNef(s));
        ASSERT_EQ(o->status, 0);
        EXPECT_EQ(o->node->GetLineFormat(), -1);
        const _QELZRECT r{0, 0, w, h};
        EXPECT_EQ(o->node->OpenSequentialRead(&r, nullptr), -1);
    }
    {
        // No serial number or shot count: the key gets the camera's part, the flag stays 0.
        const Bytes file = MakeNef(Uncompressed12(w, h, "NIKON D200", v));
        auto o = Open<QelEISInputBayerNEF>(file);
        ASSERT_EQ(o->status, 0);
        KeyedNEF keyed;
        QelZCacheManKey a, b;
        uint8_t flag = 9;
        const QelZTiffExif* exif = o->node->GetImageInfoPtr()->GetConstTiffExif();
        EXPECT_EQ(keyed.GetUniqKomaInfo(&a, &flag, exif, 0), 0);
        EXPECT_EQ(flag, 0);
        EXPECT_EQ(keyed.GetUniqKomaInfo(&b, &flag, exif, 1), 0);
        EXPECT_FALSE(a == b);
        EXPECT_EQ(keyed.GetUniqKomaInfo(&a, &flag, nullptr, 0), -1);
    }
}

TEST(RawInputsNikon, CompressedStripThatEndsEarlyFailsItsRow) {
    const int32_t w = 64, h = 16;
    const uint16_t pred[4] = {1000, 1100, 1200, 1300};
    const raw_enc::NikonStream stream = raw_enc::EncodeNikon(w, h, 1, pred, 0, 1 << 12, 5);
    NefSpec s;
    s.width = w, s.height = h, s.compression = 34713, s.rawFormatType = 3, s.model = "NIKON D300";
    s.decodeTag = raw_enc::NikonDecodeTag(false, pred, {}, 0);
    s.strip = Bytes(stream.data.begin(), stream.data.begin() + long(stream.data.size() / 2));
    // The bytes behind the strip are not coded data: the strip's byte count bounds the reader.
    Bytes file = MakeNef(s);
    file.insert(file.end(), stream.data.begin() + long(stream.data.size() / 2), stream.data.end());
    auto o = Open<QelEISInputBayerNEF>(file);
    ASSERT_EQ(o->status, 0);
    EXPECT_TRUE(o->node->IsOverheadPartialGet());
    int16_t st = 0;
    const std::vector<uint16_t> got = o->Read(nullptr, &st);
    EXPECT_NE(st, 0);
    EXPECT_LT(got.size(), size_t(w) * h);
}
