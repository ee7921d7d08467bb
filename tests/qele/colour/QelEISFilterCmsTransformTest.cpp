// The colour-management transform filter: every conversion path against cmsDoTransform on the
// sample folder's RGB profiles, the 16-bit path, the plain conversions without a transform,
// refusals, the read lock, skipped lines, cache keys and four filters sharing one transform on
// four threads.
#include <lcms2.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "qele/node/NodeTestSupport.h"
#include "qele/colour/QelEISFilterCmsTransform.h"
#include "qelz/cms/IccTestSupport.h"
#include "qelz/cms/QelXcmsTransform.h"
#include "qelz/cms/QelZcmsProfile.h"
#include "qelz/runtime/QelZGlobalFlags.h"
#include "support/LcmsProfiles.h"
#include "support/TestSupport.h"

namespace {

using PF = QelEImageTypeDefine;
using morvelin_test::AdobeLikeProfile;
using morvelin_test::SaveProfile;
using nodetest::DataNode;

// A profile's bytes with its transform made from them.
struct Bytes {
    std::vector<uint8_t> b;
    QelZcmsProfile Profile() const { return QelZcmsProfile(QelZcmsProfileData(b.data(), int32_t(b.size()))); }
};

QelZObjContainer<QelZcmsTransform> MakeTransform(const std::vector<uint8_t>& from, const std::vector<uint8_t>& to,
                                                 QelZcmsTransform::COLOR_XFER_MODE mode) {
    QelZcmsProfile a(QelZcmsProfileData(from.data(), int32_t(from.size())));
    QelZcmsProfile b(QelZcmsProfileData(to.data(), int32_t(to.size())));
    QelXcmsTransform* t = new QelXcmsTransform;
    QelZObjContainer<QelZcmsTransform> h(t);
    if (!t->Create(&a, &b, mode, 0, nullptr, 0)) h.Release();
    return h;
}

// The library's transform of the same pair.
cmsHTRANSFORM Direct(const std::vector<uint8_t>& from, const std::vector<uint8_t>& to, cmsUInt32Number in,
                     cmsUInt32Number out, cmsUInt32Number flags) {
    cmsHPROFILE a = cmsOpenProfileFromMem(from.data(), cmsUInt32Number(from.size()));
    cmsHPROFILE b = cmsOpenProfileFromMem(to.data(), cmsUInt32Number(to.size()));
    cmsHTRANSFORM t = a && b ? cmsCreateTransform(a, in, b, out, INTENT_PERCEPTUAL, flags) : nullptr;
    if (a) cmsCloseProfile(a);
    if (b) cmsCloseProfile(b);
    return t;
}

// Every profile of the samples folder (by extension .icc or .icm) that lcms2 reads as RGB.
std::vector<std::vector<uint8_t>> SampleRGBProfiles() {
    std::vector<std::string> paths;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(morvelin_test::SamplesDir(), ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (!it->is_regular_file()) continue;
        std::string ext = it->path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        if (ext == ".icc" || ext == ".icm") paths.push_back(it->path().string());
    }
    std::sort(paths.begin(), paths.end());
    std::vector<std::vector<uint8_t>> out;
    for (const std::string& p : paths) {
        const std::string s = icctest::ReadFile(p);
        std::vector<uint8_t> b(s.begin(), s.end());
        cmsHPROFILE h = cmsOpenProfileFromMem(b.data(), cmsUInt32Number(b.size()));
        if (!h) continue;
        const bool rgb = cmsGetColorSpace(h) == cmsSigRgbData;
        cmsCloseProfile(h);
        if (rgb) out.push_back(std::move(b));
    }
    return out;
}

// Reads rect of a node into one vector of its output pixels.
std::vector<uint8_t> ReadAll(QelEImageServer& node, const _QELZRECT& rect, int16_t* lastStatus = nullptr) {
    const size_t row = size_t(rect.right - rect.left) * size_t(node.GetPixelBytes());
    std::vector<uint8_t> out(row * size_t(rect.bottom - rect.top), 0xEE);
    EXPECT_EQ(node.OpenSequentialRead(&rect, nullptr), 0);
    int16_t st = 0;
    for (int32_t y = 0; y < rect.bottom - rect.top; ++y) {
        const int16_t s = node.GetLine(out.data() + size_t(y) * row);
        if (s != 0) st = s;
    }
    EXPECT_EQ(node.CloseSequentialRead(), 0);
    if (lastStatus) *lastStatus = st;
    return out;
}

template <class T>
std::vector<uint8_t> AsBytes(const std::vector<T>& v) {
    std::vector<uint8_t> b(v.size() * sizeof(T));
    std::memcpy(b.data(), v.data(), b.size());
    return b;
}

constexpr int32_t kW = 64, kH = 64;  // 4096 pixels

// A 16 x 16 x 16 grid of 8-bit colours with varied alpha.
std::vector<_QELZPIXEL32> Grid32() {
    std::vector<_QELZPIXEL32> px;
    for (int r = 0; r < 16; ++r)
        for (int g = 0; g < 16; ++g)
            for (int b = 0; b < 16; ++b)
                px.push_back(_QELZPIXEL32{uint8_t(b * 17), uint8_t(g * 17), uint8_t(r * 17), uint8_t(r * 16 + b)});
    return px;
}

// Half the grid widened to 16 bits, half random 16-bit values.
std::vector<_QELZPIXEL48> Mixed48(uint32_t seed) {
    std::vector<_QELZPIXEL48> px;
    std::mt19937 rng(seed);
    const std::vector<_QELZPIXEL32> g = Grid32();
    for (size_t i = 0; i < g.size(); ++i) {
        if (i % 2 == 0)
            px.push_back(_QELZPIXEL48{uint16_t(g[i].b * 257), uint16_t(g[i].g * 257), uint16_t(g[i].r * 257)});
        else
            px.push_back(_QELZPIXEL48{uint16_t(rng()), uint16_t(rng()), uint16_t(rng())});
    }
    return px;
}

// A transform that fails every run, mapping nothing; its reference colour is a fixed one.
class FailingTransform : public QelZcmsTransform {
public:
    using QelZcmsTransform::Translate;
    bool Create(const QelZcmsProfile*, const QelZcmsProfile*, COLOR_XFER_MODE, uint8_t, const QelYPathSpecA*,
                uint32_t) override {
        return true;
    }
    bool IsValid() const override { return true; }
    bool DeleteObject() override { return true; }
    bool TranslateColor(QelZcmsPixelBridge*, const QelZcmsPixelBridge*) override { return false; }
    bool Translate(_QELZPIXEL32* in, _QELZPIXEL32* out, uint32_t count) const override {
        if (fail32) return false;
        for (uint32_t i = 0; i < count; ++i) out[i] = _QELZPIXEL32{uint8_t(in[i].b / 2), in[i].g, in[i].r, in[i].a};
        return true;
    }
    bool Translate(_QELZPIXEL48*, _QELZPIXEL32*, uint32_t) const override { return false; }
    bool Translate(_QELZPIXEL48*, _QELZPIXEL48*, uint32_t) const override { return false; }
    bool fail32 = false;
};

class QelEISFilterCmsTransformTest : public ::testing::Test {
protected:
    std::vector<uint8_t> srgb = SaveProfile(cmsCreate_sRGBProfile());
};

// Reads every path through the filter and compares with the library on the same pixels.
void CheckPaths(const QelZObjContainer<QelZcmsTransform>& transform, const std::vector<uint8_t>& from,
                const std::vector<uint8_t>& to) {
    const _QELZRECT rect{0, 0, kW, kH};
    const size_t n = size_t(kW) * kH;

    {  // 32 -> 32, alpha copied
        const std::vector<_QELZPIXEL32> src = Grid32();
        DataNode node(PF::PF_BGRA32, rect, AsBytes(src));
        QelEISFilterCmsTransform f;
        f.SetCmsTransform(transform);
        ASSERT_EQ(f.SetSrc(&node), 0);
        const std::vector<uint8_t> got = ReadAll(f, rect);
        std::vector<_QELZPIXEL32> expect(n);
        cmsHTRANSFORM d = Direct(from, to, TYPE_BGRA_8, TYPE_BGRA_8, cmsFLAGS_COPY_ALPHA | cmsFLAGS_NOCACHE);
        ASSERT_NE(d, nullptr);
        cmsDoTransform(d, src.data(), expect.data(), cmsUInt32Number(n));
        cmsDeleteTransform(d);
        ASSERT_EQ(got, AsBytes(expect));
        for (size_t i = 0; i < n; ++i) ASSERT_EQ(got[4 * i + 3], src[i].a);
    }
    cmsHTRANSFORM d4832 = Direct(from, to, TYPE_BGR_16, TYPE_BGRA_8, cmsFLAGS_NOCACHE);
    cmsHTRANSFORM d48 = Direct(from, to, TYPE_BGR_16, TYPE_BGR_16, cmsFLAGS_NOCACHE);
    ASSERT_NE(d4832, nullptr);
    ASSERT_NE(d48, nullptr);
    const std::vector<_QELZPIXEL48> wide = Mixed48(7);
    std::vector<_QELZPIXEL32> expect32(n);
    cmsDoTransform(d4832, wide.data(), expect32.data(), cmsUInt32Number(n));
    std::vector<_QELZPIXEL48> expect48(n);
    cmsDoTransform(d48, wide.data(), expect48.data(), cmsUInt32Number(n));
    cmsDeleteTransform(d4832);
    cmsDeleteTransform(d48);

    {  // 48 -> 32, alpha 255
        DataNode node(PF::PF_BGR48, rect, AsBytes(wide));
        QelEISFilterCmsTransform f;
        f.SetCmsTransform(transform);
        ASSERT_EQ(f.SetSrc(&node), 0);
        const std::vector<uint8_t> got = ReadAll(f, rect);
        for (size_t i = 0; i < n; ++i) {
            ASSERT_EQ(got[4 * i], expect32[i].b) << i;
            ASSERT_EQ(got[4 * i + 1], expect32[i].g) << i;
            ASSERT_EQ(got[4 * i + 2], expect32[i].r) << i;
            ASSERT_EQ(got[4 * i + 3], 255) << i;
        }
    }
    {  // 4040 -> 32, alpha from the flags
        std::vector<_QELEWARNINGPIXEL48> warn(n);
        for (size_t i = 0; i < n; ++i)
            warn[i] = _QELEWARNINGPIXEL48{wide[i].b, wide[i].g, wide[i].r, uint8_t(i % 3 == 0 ? 0 : 0x81), 0x5A};
        DataNode node(PF::PF_WARNING48, rect, AsBytes(warn));
        QelEISFilterCmsTransform f;
        f.SetCmsTransform(transform);
        ASSERT_EQ(f.SetSrc(&node), 0);
        const std::vector<uint8_t> got = ReadAll(f, rect);
        for (size_t i = 0; i < n; ++i) {
            ASSERT_EQ(got[4 * i], expect32[i].b) << i;
            ASSERT_EQ(got[4 * i + 1], expect32[i].g) << i;
            ASSERT_EQ(got[4 * i + 2], expect32[i].r) << i;
            ASSERT_EQ(got[4 * i + 3], warn[i].flags) << i;
        }
    }
    {  // 64 -> 64, alpha words kept
        std::vector<_QELZPIXEL64> px(n);
        for (size_t i = 0; i < n; ++i) px[i] = _QELZPIXEL64{wide[i].b, wide[i].g, wide[i].r, uint16_t(i * 13)};
        DataNode node(PF::PF_BGRA64, rect, AsBytes(px));
        QelEISFilterCmsTransform f;
        f.SetCmsTransform(transform);
        ASSERT_EQ(f.SetPixelFormat(PF::PF_BGRA64), 0);
        ASSERT_EQ(f.SetSrc(&node), 0);
        EXPECT_EQ(f.GetPixelBytes(), 8);
        const std::vector<uint8_t> got = ReadAll(f, rect);
        std::vector<_QELZPIXEL64> expect(n);
        for (size_t i = 0; i < n; ++i)
            expect[i] = _QELZPIXEL64{expect48[i].b, expect48[i].g, expect48[i].r, uint16_t(i * 13)};
        ASSERT_EQ(got, AsBytes(expect));
    }
}

TEST_F(QelEISFilterCmsTransformTest, EveryPathEqualsLcmsOnTheSampleProfiles) {
    MORVELIN_REQUIRE_SAMPLES();
    const std::vector<std::vector<uint8_t>> profiles = SampleRGBProfiles();
    ASSERT_FALSE(profiles.empty());
    int pairs = 0;
    for (size_t k = 0; k < profiles.size(); ++k) {
        SCOPED_TRACE(k);
        for (int dir = 0; dir < 2; ++dir) {
            const std::vector<uint8_t>& from = dir == 0 ? srgb : profiles[k];
            const std::vector<uint8_t>& to = dir == 0 ? profiles[k] : srgb;
            QelZObjContainer<QelZcmsTransform> t = MakeTransform(from, to, QelZcmsTransform::XFER_PERCEPTUAL);
            // Only pairs the library accepts in every form (an input-only profile, for one,
            // cannot be a destination).
            if (t.IsEmpty()) continue;
            ++pairs;
            CheckPaths(t, from, to);
        }
    }
    std::printf("    %d profile pairs of %zu RGB profiles checked\n", pairs, profiles.size());
    EXPECT_GE(pairs, int(profiles.size()));
}

TEST_F(QelEISFilterCmsTransformTest, SixteenBitPathKeepsAlphaAndMatchesTheWidenedConversion) {
    const std::vector<uint8_t> adobe = AdobeLikeProfile(2.19921875);
    QelZObjContainer<QelZcmsTransform> t = MakeTransform(srgb, adobe, QelZcmsTransform::XFER_PERCEPTUAL);
    ASSERT_FALSE(t.IsEmpty());
    const _QELZRECT rect{0, 0, kW, kH};
    std::vector<_QELZPIXEL32> src = Grid32();
    for (auto& p : src) p.a = 17;
    DataNode node(PF::PF_BGRA32, rect, AsBytes(src));
    QelZCacheManKey nodeKey;
    nodeKey.Append32(5);
    node.SetCacheManKey(&nodeKey);
    QelEISFilterCmsTransform f;
    f.SetCmsTransform(t);
    ASSERT_EQ(f.SetSrc(&node), 0);
    QelZCacheManKey off, on;
    ASSERT_EQ(f.GetCacheManKey(&off, nullptr, nullptr), 0);
    QelZGlobalFlags::m_bUse16BitICM = true;
    const std::vector<uint8_t> got = ReadAll(f, rect);
    ASSERT_EQ(f.GetCacheManKey(&on, nullptr, nullptr), 0);
    QelZGlobalFlags::m_bUse16BitICM = false;
    EXPECT_NE(off, on);  // the 16-bit path rounds differently: its results are keyed apart

    std::vector<_QELZPIXEL48> wide(src.size());
    for (size_t i = 0; i < src.size(); ++i)
        wide[i] = _QELZPIXEL48{uint16_t(src[i].b << 8), uint16_t(src[i].g << 8), uint16_t(src[i].r << 8)};
    std::vector<_QELZPIXEL32> expect(src.size());
    cmsHTRANSFORM d = Direct(srgb, adobe, TYPE_BGR_16, TYPE_BGRA_8, cmsFLAGS_NOCACHE);
    cmsDoTransform(d, wide.data(), expect.data(), cmsUInt32Number(src.size()));
    cmsDeleteTransform(d);
    for (size_t i = 0; i < src.size(); ++i) {
        ASSERT_EQ(got[4 * i], expect[i].b);
        ASSERT_EQ(got[4 * i + 2], expect[i].r);
        ASSERT_EQ(got[4 * i + 3], 17);
    }
}

TEST_F(QelEISFilterCmsTransformTest, FailingTranslationsStillWriteAlpha) {
    const _QELZRECT rect{0, 0, 8, 2};
    FailingTransform* failing = new FailingTransform;
    QelZObjContainer<QelZcmsTransform> t(failing);
    std::vector<_QELZPIXEL48> px(16, _QELZPIXEL48{1000, 2000, 3000});
    DataNode node(PF::PF_BGR48, rect, AsBytes(px));
    QelEISFilterCmsTransform f;
    f.SetCmsTransform(t);
    ASSERT_EQ(f.SetSrc(&node), 0);
    int16_t st = 0;
    const std::vector<uint8_t> got = ReadAll(f, rect, &st);
    EXPECT_EQ(st, -1);
    for (size_t i = 0; i < 16; ++i) EXPECT_EQ(got[4 * i + 3], 255);

    std::vector<_QELEWARNINGPIXEL48> warn(16, _QELEWARNINGPIXEL48{1, 2, 3, 0x81, 0});
    warn[3].flags = 0;
    DataNode wnode(PF::PF_WARNING48, rect, AsBytes(warn));
    QelEISFilterCmsTransform fw;
    fw.SetCmsTransform(t);
    ASSERT_EQ(fw.SetSrc(&wnode), 0);
    const std::vector<uint8_t> wgot = ReadAll(fw, rect, &st);
    EXPECT_EQ(st, -1);
    for (size_t i = 0; i < 16; ++i) EXPECT_EQ(wgot[4 * i + 3], i == 3 ? 0 : 0x81);

    // The 64-bit path keeps the source's pixels when the translation fails.
    std::vector<_QELZPIXEL64> wide(16, _QELZPIXEL64{1, 2, 3, 4});
    DataNode node64(PF::PF_BGRA64, rect, AsBytes(wide));
    QelEISFilterCmsTransform f64;
    f64.SetCmsTransform(t);
    f64.SetPixelFormat(PF::PF_BGRA64);
    ASSERT_EQ(f64.SetSrc(&node64), 0);
    EXPECT_EQ(ReadAll(f64, rect, &st), AsBytes(wide));
    EXPECT_EQ(st, -1);
}

TEST_F(QelEISFilterCmsTransformTest, RefusalsFormatsAndEmptyOpens) {
    const _QELZRECT rect{0, 0, 4, 4};
    nodetest::PatternNode bayer(PF::PF_BAYER, rect), wide(PF::PF_BGR48, rect), deep(PF::PF_BGRA64, rect);
    QelEISFilterCmsTransform f;
    EXPECT_EQ(f.GetPixelFormat(), PF::PF_BGRA32);  // unset reads as 32
    EXPECT_EQ(f.GetPixelMaxValue().r, 255);
    EXPECT_EQ(f.SetSrc(nullptr), 0);
    EXPECT_EQ(f.SetSrc(&bayer), -1);
    EXPECT_EQ(f.GetSrc(), nullptr);
    EXPECT_EQ(f.SetPixelFormat(48), -1);
    EXPECT_EQ(f.SetPixelFormat(PF::PF_BGRA64), 0);
    EXPECT_EQ(f.SetSrc(&wide), -1);  // 48 needs 32-bit output
    EXPECT_EQ(f.GetSrc(), nullptr);
    EXPECT_EQ(f.SetSrc(&deep), 0);
    EXPECT_EQ(f.GetPixelMaxValue().a, 65535);
    EXPECT_EQ(f.GetPixelBits(), 64);

    // A 64-bit source with the output unset: the open fails, the lock stays free.
    QelEISFilterCmsTransform unset;
    ASSERT_EQ(unset.SetSrc(&deep), 0);
    EXPECT_EQ(unset.GetPixelFormat(), PF::PF_BGRA32);
    EXPECT_EQ(unset.OpenSequentialRead(&rect, nullptr), -1);

    // An empty rectangle fails the open and leaves the lock free for another thread.
    QelEISFilterCmsTransform g;
    ASSERT_EQ(g.SetSrc(&wide), 0);
    const _QELZRECT empty{2, 2, 2, 4};
    EXPECT_EQ(g.OpenSequentialRead(&empty, nullptr), -1);
    std::future<int16_t> other = std::async(std::launch::async, [&] {
        const int16_t st = g.OpenSequentialRead(&rect, nullptr);
        if (st == 0) g.CloseSequentialRead();
        return st;
    });
    ASSERT_EQ(other.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(other.get(), 0);
    // No open read: no buffer for the plain conversion.
    std::vector<uint8_t> line(16);
    EXPECT_EQ(g.GetLine(line.data()), -1);
}

TEST_F(QelEISFilterCmsTransformTest, WithoutTransformPassesOrNarrowsPlainly) {
    const _QELZRECT rect{0, 0, 5, 3};
    std::vector<_QELZPIXEL48> px;
    const uint16_t values[] = {0, 1, 128, 129, 257, 32767, 32896, 65279, 65535, 40000};
    for (int i = 0; i < 15; ++i) px.push_back(_QELZPIXEL48{values[i % 10], values[(i + 3) % 10], values[(i + 7) % 10]});
    DataNode node48(PF::PF_BGR48, rect, AsBytes(px));
    QelEISFilterCmsTransform f;
    ASSERT_EQ(f.SetSrc(&node48), 0);
    std::vector<uint8_t> got = ReadAll(f, rect);
    for (size_t i = 0; i < px.size(); ++i) {
        EXPECT_EQ(got[4 * i], uint8_t((px[i].b * 255 + 32767) / 65535));
        EXPECT_EQ(got[4 * i + 2], uint8_t((px[i].r * 255 + 32767) / 65535));
        EXPECT_EQ(got[4 * i + 3], 255);
    }
    EXPECT_EQ(QelEISFilterCmsTransform::Narrow16(128), 0);
    EXPECT_EQ(QelEISFilterCmsTransform::Narrow16(129), 1);
    EXPECT_EQ(QelEISFilterCmsTransform::Narrow16(65535), 255);

    std::vector<_QELEWARNINGPIXEL48> warn;
    for (size_t i = 0; i < px.size(); ++i) warn.push_back({px[i].b, px[i].g, px[i].r, uint8_t(i * 17), 0});
    DataNode nodeW(PF::PF_WARNING48, rect, AsBytes(warn));
    QelEISFilterCmsTransform fw;
    ASSERT_EQ(fw.SetSrc(&nodeW), 0);
    got = ReadAll(fw, rect);
    for (size_t i = 0; i < px.size(); ++i) {
        EXPECT_EQ(got[4 * i + 1], QelEISFilterCmsTransform::Narrow16(px[i].g));
        EXPECT_EQ(got[4 * i + 3], uint8_t(i * 17));
    }

    // 32 -> 32 and 64 -> 64 pass through; a read reaching past the source keeps the caller's
    // bytes there and never writes beyond the line.
    const std::vector<uint8_t> bytes32 = nodetest::RowAt(0, 15, 0, 4);
    DataNode node32(PF::PF_BGRA32, rect, bytes32);
    QelEISFilterCmsTransform f32;
    ASSERT_EQ(f32.SetSrc(&node32), 0);
    EXPECT_EQ(ReadAll(f32, rect), bytes32);
    const _QELZRECT wider{-2, 0, 7, 3};
    got = ReadAll(f32, wider);
    EXPECT_EQ(got.size(), size_t(9 * 3 * 4));
    EXPECT_EQ(got[0], 0xEE);
    EXPECT_EQ(std::memcmp(got.data() + 8, bytes32.data(), 20), 0);
    // Plain narrowing over a wider read: the source's part lands at its offset.
    got = ReadAll(f, wider);
    EXPECT_EQ(got[8 + 3], 255);
    EXPECT_EQ(got[8], uint8_t((px[0].b * 255 + 32767) / 65535));

    const std::vector<uint8_t> bytes64 = nodetest::RowAt(0, 15, 0, 8);
    DataNode node64(PF::PF_BGRA64, rect, bytes64);
    QelEISFilterCmsTransform f64;
    f64.SetPixelFormat(PF::PF_BGRA64);
    ASSERT_EQ(f64.SetSrc(&node64), 0);
    EXPECT_EQ(ReadAll(f64, rect), bytes64);
}

TEST_F(QelEISFilterCmsTransformTest, NullLineSkipsOneSourceLine) {
    const _QELZRECT rect{0, 0, 3, 4};
    const std::vector<uint8_t> bytes = nodetest::RowAt(0, 12, 0, 4);
    DataNode node(PF::PF_BGRA32, rect, bytes);
    QelEISFilterCmsTransform f;
    QelZObjContainer<QelZcmsTransform> t(new FailingTransform);  // its 32-bit runs halve blue
    f.SetCmsTransform(t);
    ASSERT_EQ(f.SetSrc(&node), 0);
    ASSERT_EQ(f.OpenSequentialRead(&rect, nullptr), 0);
    std::vector<uint8_t> line(12);
    EXPECT_EQ(f.GetLine(nullptr), 0);
    EXPECT_EQ(f.GetLine(line.data()), 0);
    EXPECT_EQ(line[0], bytes[12] / 2);  // the second source line
    EXPECT_EQ(line[1], bytes[13]);
    EXPECT_EQ(f.CloseSequentialRead(), 0);
}

TEST_F(QelEISFilterCmsTransformTest, CacheKeysFollowTheTransformsDefinition) {
    const _QELZRECT rect{0, 0, 4, 4};
    nodetest::PatternNode node(PF::PF_BGRA32, rect);
    node.SetCacheManKey(nullptr);
    QelZCacheManKey nodeKey;
    nodeKey.Append32(77);
    node.SetCacheManKey(&nodeKey);

    auto keyOf = [&](const QelZObjContainer<QelZcmsTransform>& t) {
        QelEISFilterCmsTransform f;
        f.SetCmsTransform(t);
        EXPECT_EQ(f.SetSrc(&node), 0);
        QelZCacheManKey k;
        EXPECT_EQ(f.GetCacheManKey(&k, nullptr, nullptr), 0);
        return k;
    };
    // Two profiles that map the reference colour (blue 192, green 118, red 118) to the same bytes
    // but other colours differently.
    const std::vector<uint8_t> a = AdobeLikeProfile(2.2), b = AdobeLikeProfile(2.203125);
    QelZObjContainer<QelZcmsTransform> ta = MakeTransform(srgb, a, QelZcmsTransform::XFER_PERCEPTUAL);
    QelZObjContainer<QelZcmsTransform> tb = MakeTransform(srgb, b, QelZcmsTransform::XFER_PERCEPTUAL);
    ASSERT_FALSE(ta.IsEmpty());
    ASSERT_FALSE(tb.IsEmpty());
    _QELZPIXEL32 ref{192, 118, 118, 255}, ra{}, rb{};
    ASSERT_TRUE(ta->Translate(&ref, &ra, 1));
    ASSERT_TRUE(tb->Translate(&ref, &rb, 1));
    ASSERT_EQ(std::memcmp(&ra, &rb, 3), 0) << "the two profiles no longer agree on the reference colour";
    std::vector<_QELZPIXEL32> grid = Grid32(), ga(grid.size()), gb(grid.size());
    ta->Translate(grid.data(), ga.data(), uint32_t(grid.size()));
    tb->Translate(grid.data(), gb.data(), uint32_t(grid.size()));
    ASSERT_NE(AsBytes(ga), AsBytes(gb));
    EXPECT_NE(keyOf(ta), keyOf(tb));
    EXPECT_EQ(keyOf(ta), keyOf(MakeTransform(srgb, a, QelZcmsTransform::XFER_PERCEPTUAL)));
    EXPECT_NE(keyOf(ta), keyOf(MakeTransform(srgb, a, QelZcmsTransform::XFER_SATURATION)));
    EXPECT_NE(keyOf(ta), keyOf(QelZObjContainer<QelZcmsTransform>()));

    // Transforms without a definition are keyed by the reference colour alone: equal images of
    // it give equal keys; a failing one counts as zero bytes.
    FailingTransform* f1 = new FailingTransform;
    FailingTransform* f2 = new FailingTransform;
    QelZObjContainer<QelZcmsTransform> t1(f1), t2(f2);
    EXPECT_EQ(keyOf(t1), keyOf(t2));
    f2->fail32 = true;
    const QelZCacheManKey failed = keyOf(t2);
    EXPECT_NE(keyOf(t1), failed);
    QelZCacheManKey byHand = nodeKey, local;
    local.Append32(3160);
    local.Append32(0);
    byHand += local;
    EXPECT_EQ(failed, byHand);

    // The rectangle key only for a non-empty key and a positive rectangle.
    QelEISFilterCmsTransform f;
    f.SetCmsTransform(t1);
    ASSERT_EQ(f.SetSrc(&node), 0);
    QelZCacheManKey k, rk;
    QelZRect r(0, 0, 2, 2);
    ASSERT_EQ(f.GetCacheManKey(&k, &rk, &r), 0);
    EXPECT_EQ(rk, QelZCacheManKey());
    QelEISFilterCmsTransform none;
    EXPECT_EQ(none.GetCacheManKey(&k, nullptr, nullptr), -1);
}

TEST_F(QelEISFilterCmsTransformTest, DefinitionKeyOfTheLcmsTransform) {
    const std::vector<uint8_t> a = AdobeLikeProfile(2.2);
    QelZcmsProfile pa(QelZcmsProfileData(a.data(), int32_t(a.size())));
    QelZcmsProfile ps(QelZcmsProfileData(srgb.data(), int32_t(srgb.size())));
    QelXcmsTransform t;
    QelZCacheManKey k;
    EXPECT_EQ(t.GetDefinitionKey(&k), -1);
    ASSERT_TRUE(t.Create(&ps, &pa, QelZcmsTransform::XFER_PERCEPTUAL, 0, nullptr, 0));
    EXPECT_EQ(t.GetDefinitionKey(nullptr), -1);
    ASSERT_EQ(t.GetDefinitionKey(&k), 0);
    QelZCacheManKey flags;
    ASSERT_TRUE(t.Create(&ps, &pa, QelZcmsTransform::XFER_PERCEPTUAL, 0, nullptr, 1));
    ASSERT_EQ(t.GetDefinitionKey(&flags), 0);
    EXPECT_NE(k, flags);
    QelZCacheManKey reversed;
    ASSERT_TRUE(t.Create(&pa, &ps, QelZcmsTransform::XFER_PERCEPTUAL, 0, nullptr, 0));
    ASSERT_EQ(t.GetDefinitionKey(&reversed), 0);
    EXPECT_NE(k, reversed);
    // The library's sRGB as the source differs from the same bytes given as a profile.
    QelZCacheManKey builtIn;
    ASSERT_TRUE(t.Create(&pa, nullptr, QelZcmsTransform::XFER_PERCEPTUAL, 0, nullptr, 0));
    ASSERT_EQ(t.GetDefinitionKey(&builtIn), 0);
    EXPECT_NE(k, builtIn);
    t.DeleteObject();
    QelZCacheManKey after;
    EXPECT_EQ(t.GetDefinitionKey(&after), -1);
    EXPECT_EQ(after, QelZCacheManKey());
    // A failed create leaves no definition.
    EXPECT_FALSE(t.Create(&ps, &pa, QelZcmsTransform::XFER_PERCEPTUAL, 1, reinterpret_cast<const QelYPathSpecA*>(&t), 0));
    EXPECT_EQ(t.GetDefinitionKey(&after), -1);
}

// Four filters sharing one transform, each read on its own thread: every line equals the
// single-threaded result.
TEST_F(QelEISFilterCmsTransformTest, FourFiltersOnFourThreadsShareOneTransform) {
    const std::vector<uint8_t> adobe = AdobeLikeProfile(2.19921875);
    QelZObjContainer<QelZcmsTransform> t = MakeTransform(srgb, adobe, QelZcmsTransform::XFER_PERCEPTUAL);
    ASSERT_FALSE(t.IsEmpty());
    const _QELZRECT rect{0, 0, kW, kH};
    const std::vector<_QELZPIXEL48> wide = Mixed48(3);
    std::vector<std::unique_ptr<DataNode>> nodes;
    std::vector<std::unique_ptr<QelEISFilterCmsTransform>> filters;
    for (int k = 0; k < 4; ++k) {
        nodes.push_back(std::make_unique<DataNode>(PF::PF_BGR48, rect, AsBytes(wide)));
        filters.push_back(std::make_unique<QelEISFilterCmsTransform>());
        filters.back()->SetCmsTransform(t);
        ASSERT_EQ(filters.back()->SetSrc(nodes.back().get()), 0);
    }
    const std::vector<uint8_t> expect = ReadAll(*filters[0], rect);
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int k = 0; k < 4; ++k)
        threads.emplace_back([&, k] {
            for (int rep = 0; rep < 5; ++rep)
                if (ReadAll(*filters[size_t(k)], rect) != expect) ++mismatches;
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
