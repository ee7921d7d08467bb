// The colour-management transform: the 16-bit run path with its dither, the conversions of
// tiled images (with a recording stand-in for the run conversions), and the Little CMS 2
// transform against cmsDoTransform, transicc and eight threads at once.
#include <lcms2.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "qelz/cms/IccTestSupport.h"
#include "qelz/cms/QelXcmsTransform.h"
#include "qelz/cms/QelZcmsProfile.h"
#include "qelz/exif/PeerTools.h"
#include "qelz/layer/QelZDIB.h"
#include "qelz/runtime/QelZProgress.h"
#include "qelz/tccb/TccbTestSupport.h"
#include "support/LcmsProfiles.h"

namespace {

// Records the 48-bit runs it is given; the 8-bit runs invert the colour. It can fail a run.
class RecordingTransform : public QelZcmsTransform {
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
        if (++runs == failAt) return false;
        for (uint32_t i = 0; i < count; ++i)
            out[i] = _QELZPIXEL32{uint8_t(255 - in[i].b), uint8_t(255 - in[i].g), uint8_t(255 - in[i].r), in[i].a};
        return true;
    }
    bool Translate(_QELZPIXEL48* in, _QELZPIXEL32* out, uint32_t count) const override {
        if (++runs == failAt) return false;
        seen.assign(in, in + count);
        for (uint32_t i = 0; i < count; ++i) out[i] = _QELZPIXEL32{uint8_t(in[i].b >> 8), uint8_t(in[i].g >> 8),
                                                                   uint8_t(in[i].r >> 8), 0x55};
        return true;
    }
    bool Translate(_QELZPIXEL48*, _QELZPIXEL48*, uint32_t) const override { return false; }

    mutable std::vector<_QELZPIXEL48> seen;
    mutable int runs = 0;
    int failAt = -1;
};

TEST(QelZcmsTransform, Via48WidensWithTheDither) {
    RecordingTransform t;
    _QELZPIXEL32 in[4] = {{0x12, 0x34, 0x56, 0x9A}, {255, 255, 255, 1}, {0, 0, 0, 2}, {1, 2, 3, 4}};
    _QELZPIXEL32 out[4] = {};
    ASSERT_TRUE(t.TranslateVia48(in, out, 4, QelZcmsTransform::kNoPosition, QelZcmsTransform::kNoPosition));
    EXPECT_EQ(t.seen[0].b, 0x1200);
    EXPECT_EQ(t.seen[0].g, 0x3400);
    EXPECT_EQ(t.seen[0].r, 0x5600);
    EXPECT_EQ(out[0].a, 0x9A);  // the fourth byte is the input's, not the conversion's
    EXPECT_EQ(out[3].a, 4);

    ASSERT_TRUE(t.TranslateVia48(in, out, 4, 1, 2));
    EXPECT_EQ(t.seen[0].b, 0x12B0);
    EXPECT_EQ(t.seen[0].g, 0x34B0);
    EXPECT_EQ(t.seen[0].r, 0x56B0);
    // Every pixel takes D[y mod 4][(x + i) mod 4]; 255 widens to at most 65520.
    for (int32_t y : {-5, -1, 0, 3, 6})
        for (int32_t x : {-2, -1, 0, 1, 7}) {
            ASSERT_TRUE(t.TranslateVia48(in, out, 4, x, y));
            for (uint32_t i = 0; i < 4; ++i) {
                const uint16_t d = QelZcmsTransform::kDither[y & 3][(x + int32_t(i)) & 3];
                ASSERT_EQ(t.seen[i].r, uint16_t((in[i].r << 8) + d)) << x << "," << y << "," << i;
            }
            EXPECT_LE(t.seen[1].b, 65520);
        }
    ASSERT_TRUE(t.TranslateVia48(in, out, 4, -2, -1));
    EXPECT_EQ(t.seen[3].b, (1 << 8) + 112);  // pixel 3 at x = -2, y = -1 takes D[3][1]

    const int before = t.runs;
    EXPECT_FALSE(t.TranslateVia48(in, out, 0, 0, 0));
    EXPECT_EQ(t.runs, before);
    t.failAt = t.runs + 1;
    out[0].a = 0x77;
    EXPECT_FALSE(t.TranslateVia48(in, out, 4, 0, 0));
    EXPECT_EQ(out[0].a, 0x77);  // a failed conversion copies no fourth byte
}

class QelZcmsTransformImage : public tccbtest::StoreFixture {};

TEST_F(QelZcmsTransformImage, RowsStatusesAndPartialConversion) {
    RecordingTransform t;
    QelZTccb* src = NewImage();
    QelZTccb* dst = NewImage();
    const QelZRect r(3, 2, 203, 150);
    tccbtest::Fill(src, r, 7);
    tccbtest::Fill(dst, r, 9);
    const std::vector<unsigned char> s = tccbtest::Read(src, r);
    const std::vector<unsigned char> before = tccbtest::Read(dst, r);

    ASSERT_EQ(t.Translate(dst, src, nullptr, nullptr), 0);  // the source's valid rectangle
    std::vector<unsigned char> d = tccbtest::Read(dst, r);
    for (size_t i = 0; i < d.size(); ++i) ASSERT_EQ(d[i], (i % 4 == 3) ? s[i] : 255 - s[i]) << i;

    // A failed run at the fourth row: three rows converted, the rest as they were.
    tccbtest::Fill(dst, r, 9);
    t.runs = 0;
    t.failAt = 4;
    EXPECT_EQ(t.Translate(dst, src, &r, nullptr), -1);
    d = tccbtest::Read(dst, r);
    const size_t row = size_t(r.Width()) * 4;
    for (size_t i = 0; i < d.size(); ++i) {
        const unsigned char expect = i < 3 * row ? ((i % 4 == 3) ? s[i] : 255 - s[i]) : before[i];
        ASSERT_EQ(d[i], expect) << i;
    }
    t.failAt = -1;

    struct Cancelled : QelZProgress {
        Cancelled() { SetCancel(); }
    } cancelled;
    tccbtest::Fill(dst, r, 9);
    t.runs = 0;
    EXPECT_EQ(t.Translate(dst, src, &r, &cancelled), 1);
    EXPECT_EQ(t.runs, 0);
    EXPECT_EQ(tccbtest::Read(dst, r), before);

    const QelZRect flat(0, 0, 0, 5);
    EXPECT_EQ(t.Translate(dst, src, &flat, nullptr), -1);
    QelZTccb* six = NewImage(6);
    EXPECT_EQ(t.Translate(six, src, &r, nullptr), -1);
    EXPECT_EQ(t.Translate(dst, six, &r, nullptr), -1);
    EXPECT_EQ(t.Translate(nullptr, src, &r, nullptr), -1);
    EXPECT_EQ(t.Translate(static_cast<QelZTccb*>(nullptr), &r, nullptr), -1);
    EXPECT_EQ(t.runs, 0);
    QelZDIB dib;
    EXPECT_EQ(t.Translate(dib), 0);
}

TEST_F(QelZcmsTransformImage, InPlaceAndDitherAnchoredToTheImage) {
    RecordingTransform t;
    QelZTccb* image = NewImage();
    const QelZRect r(5, 1, 69, 40);
    tccbtest::Fill(image, r, 3);
    const std::vector<unsigned char> s = tccbtest::Read(image, r);
    ASSERT_EQ(t.Translate(image, &r, nullptr), 0);
    std::vector<unsigned char> d = tccbtest::Read(image, r);
    for (size_t i = 0; i < d.size(); ++i) ASSERT_EQ(d[i], (i % 4 == 3) ? s[i] : 255 - s[i]) << i;
    EXPECT_EQ(section->GetTccbNum(), 1);  // the duplicate is gone

    // The 16-bit path: the recorded last row is the bottom row, dithered at (left + i, row).
    tccbtest::Fill(image, r, 3);
    ASSERT_EQ(t.TranslateVia48(image, &r, nullptr), 0);
    ASSERT_EQ(t.seen.size(), size_t(r.Width()));
    const size_t lastRow = size_t(r.Height() - 1) * size_t(r.Width()) * 4;
    for (int32_t i = 0; i < r.Width(); ++i) {
        const uint16_t dth = QelZcmsTransform::kDither[(r.bottom - 1) & 3][(r.left + i) & 3];
        ASSERT_EQ(t.seen[size_t(i)].r, uint16_t((s[lastRow + 4 * size_t(i) + 2] << 8) + dth)) << i;
    }
    d = tccbtest::Read(image, r);
    for (size_t i = 0; i < d.size(); ++i) ASSERT_EQ(d[i], s[i]) << i;  // high bytes back, alpha copied
}

TEST_F(QelZcmsTransformImage, NoDuplicateLeavesTheImageUnchanged) {
    RecordingTransform t;
    tccbtest::RefusingSection refusing(store());
    QelZTccb* image = refusing.CreateTccb(4, nullptr, 0, -1, 0, nullptr, -1);
    ASSERT_NE(image, nullptr);
    const QelZRect r(0, 0, 40, 30);
    tccbtest::Fill(image, r, 5);
    const std::vector<unsigned char> before = tccbtest::Read(image, r);
    refusing.refuse = true;
    EXPECT_EQ(t.Translate(image, &r, nullptr), -1);
    EXPECT_EQ(t.TranslateVia48(image, &r, nullptr), -1);
    EXPECT_EQ(t.runs, 0);
    EXPECT_EQ(tccbtest::Read(image, r), before);
}

// --- Little CMS 2 --------------------------------------------------------------------------------

// In-memory profiles made by the library, as bytes.
using morvelin_test::AdobeLikeProfile;
using morvelin_test::SaveProfile;

struct Profiles {
    std::vector<uint8_t> srgb = SaveProfile(cmsCreate_sRGBProfile());
    std::vector<uint8_t> adobe = AdobeLikeProfile();
    QelZcmsProfile src{QelZcmsProfileData(srgb.data(), int32_t(srgb.size()))};
    QelZcmsProfile dst{QelZcmsProfileData(adobe.data(), int32_t(adobe.size()))};
    cmsHTRANSFORM Direct(cmsUInt32Number in, cmsUInt32Number out, cmsUInt32Number intent, cmsUInt32Number flags) {
        cmsHPROFILE a = cmsOpenProfileFromMem(srgb.data(), cmsUInt32Number(srgb.size()));
        cmsHPROFILE b = cmsOpenProfileFromMem(adobe.data(), cmsUInt32Number(adobe.size()));
        cmsHTRANSFORM t = cmsCreateTransform(a, in, b, out, intent, flags);
        cmsCloseProfile(a);
        cmsCloseProfile(b);
        return t;
    }
};

TEST(QelXcmsTransform, RunsEqualCmsDoTransform) {
    Profiles p;
    std::mt19937 rng(41);
    for (auto mode : {QelZcmsTransform::XFER_PERCEPTUAL, QelZcmsTransform::XFER_RELATIVE_COLORIMETRIC,
                      QelZcmsTransform::XFER_SATURATION, QelZcmsTransform::XFER_ABSOLUTE_COLORIMETRIC}) {
        SCOPED_TRACE(int(mode));
        QelXcmsTransform t;
        ASSERT_TRUE(t.Create(&p.src, &p.dst, mode, 0, nullptr, 4));
        ASSERT_TRUE(t.IsValid());
        const cmsUInt32Number intent = QelXcmsTransform::IntentOf(uint32_t(mode));
        cmsHTRANSFORM d32 = p.Direct(TYPE_BGRA_8, TYPE_BGRA_8, intent, cmsFLAGS_COPY_ALPHA);
        cmsHTRANSFORM d48 = p.Direct(TYPE_BGR_16, TYPE_BGR_16, intent, 0);
        cmsHTRANSFORM d4832 = p.Direct(TYPE_BGR_16, TYPE_BGRA_8, intent, 0);
        for (uint32_t n : {1u, 7u, 333u, 4096u}) {
            std::vector<_QELZPIXEL32> in(n), out(n), expect(n);
            for (auto& px : in) px = _QELZPIXEL32{uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), uint8_t(rng())};
            ASSERT_TRUE(t.Translate(in.data(), out.data(), n));
            cmsDoTransform(d32, in.data(), expect.data(), n);
            ASSERT_EQ(0, std::memcmp(out.data(), expect.data(), 4 * size_t(n)));
            for (uint32_t i = 0; i < n; ++i) ASSERT_EQ(out[i].a, in[i].a);

            std::vector<_QELZPIXEL48> w(n), wo(n), we(n);
            for (auto& px : w) px = _QELZPIXEL48{uint16_t(rng()), uint16_t(rng()), uint16_t(rng())};
            ASSERT_TRUE(t.Translate(w.data(), wo.data(), n));
            cmsDoTransform(d48, w.data(), we.data(), n);
            ASSERT_EQ(0, std::memcmp(wo.data(), we.data(), 6 * size_t(n)));
            std::vector<_QELZPIXEL32> o8(n), e8(n);
            ASSERT_TRUE(t.Translate(w.data(), o8.data(), n));
            cmsDoTransform(d4832, w.data(), e8.data(), n);
            for (uint32_t i = 0; i < n; ++i) {
                ASSERT_EQ(o8[i].b, e8[i].b);
                ASSERT_EQ(o8[i].r, e8[i].r);
            }
            // In place gives the same as out of place.
            std::vector<_QELZPIXEL32> inplace = in;
            ASSERT_TRUE(t.Translate(inplace.data(), inplace.data(), n));
            ASSERT_EQ(0, std::memcmp(inplace.data(), expect.data(), 4 * size_t(n)));
        }
        QelZcmsPixelBridge c{1000, 30000, 60000}, o{0, 0, 0};
        ASSERT_TRUE(t.TranslateColor(&o, &c));
        _QELZPIXEL48 ci{1000, 30000, 60000}, co{};
        cmsDoTransform(d48, &ci, &co, 1);
        EXPECT_EQ(o.r, co.r);
        cmsDeleteTransform(d32);
        cmsDeleteTransform(d48);
        cmsDeleteTransform(d4832);
    }
}

TEST(QelXcmsTransform, EmptyAndRefusedTransforms) {
    Profiles p;
    QelXcmsTransform t;
    _QELZPIXEL32 px[2] = {{1, 2, 3, 4}, {5, 6, 7, 8}};
    EXPECT_FALSE(t.IsValid());
    EXPECT_FALSE(t.Translate(px, px, 2));
    EXPECT_EQ(px[1].r, 7);
    EXPECT_FALSE(t.CreateMulti(nullptr, 2, nullptr, 0));

    // A grey profile cannot take RGB pixels; bytes the library cannot read; a path asked for.
    cmsToneCurve* g = cmsBuildGamma(nullptr, 2.2);
    std::vector<uint8_t> grey = SaveProfile(cmsCreateGrayProfile(cmsD50_xyY(), g));
    cmsFreeToneCurve(g);
    QelZcmsProfile greyProfile(QelZcmsProfileData(grey.data(), int32_t(grey.size())));
    EXPECT_FALSE(t.Create(&p.src, &greyProfile, QelZcmsTransform::XFER_PERCEPTUAL, 0, nullptr, 0));
    std::vector<uint8_t> junk(200, 0);
    QelZEndianBig::Set(junk.data(), uint32_t(junk.size()));
    QelZcmsProfile junkProfile(QelZcmsProfileData(junk.data(), int32_t(junk.size())));
    EXPECT_FALSE(t.Create(&p.src, &junkProfile, QelZcmsTransform::XFER_PERCEPTUAL, 0, nullptr, 0));
    EXPECT_FALSE(t.IsValid());
    EXPECT_FALSE(t.Create(&p.src, &p.dst, QelZcmsTransform::XFER_PERCEPTUAL, 1,
                          reinterpret_cast<const QelYPathSpecA*>(&p), 0));

    // Without a second profile the source is sRGB. A chain of display profiles alternates
    // between device and connection space, so sRGB -> Adobe -> Adobe -> sRGB comes back to RGB;
    // three of them would end in the connection space and are refused.
    ASSERT_TRUE(t.Create(&p.dst, nullptr, QelZcmsTransform::XFER_PERCEPTUAL, 0, nullptr, 0));
    const QelZcmsProfile* chain[4] = {&p.src, &p.dst, &p.dst, &p.src};
    const uint32_t modes[1] = {QelZcmsTransform::XFER_RELATIVE_COLORIMETRIC};
    EXPECT_FALSE(t.CreateMulti(chain, 3, modes, 0));
    ASSERT_TRUE(t.CreateMulti(chain, 4, modes, 0));
    ASSERT_TRUE(t.Translate(px, px, 2));
    EXPECT_NEAR(px[1].r, 7, 2);  // there and back
    EXPECT_TRUE(t.DeleteObject());
    EXPECT_FALSE(t.IsValid());
    EXPECT_EQ(QelXcmsTransform::IntentOf(99), uint32_t(INTENT_PERCEPTUAL));
}

TEST(QelXcmsTransform, EightThreadsThroughOneTransform) {
    Profiles p;
    QelXcmsTransform t;
    ASSERT_TRUE(t.Create(&p.src, &p.dst, QelZcmsTransform::XFER_PERCEPTUAL, 0, nullptr, 0));
    constexpr uint32_t kRow = 2048;
    std::vector<std::vector<_QELZPIXEL32>> rows(8, std::vector<_QELZPIXEL32>(kRow));
    std::vector<std::vector<_QELZPIXEL32>> expect(8, std::vector<_QELZPIXEL32>(kRow));
    std::mt19937 rng(8);
    for (int k = 0; k < 8; ++k) {
        for (auto& px : rows[size_t(k)]) px = _QELZPIXEL32{uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), 9};
        ASSERT_TRUE(t.Translate(rows[size_t(k)].data(), expect[size_t(k)].data(), kRow));
    }
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int k = 0; k < 8; ++k)
        threads.emplace_back([&, k] {
            std::vector<_QELZPIXEL32> out(kRow);
            std::vector<_QELZPIXEL48> wide(kRow), wideOut(kRow);
            for (int rep = 0; rep < 20; ++rep) {
                // Each thread takes the rows in its own order, so they meet on every row.
                const size_t r = size_t((k + rep) % 8);
                if (!t.Translate(rows[r].data(), out.data(), kRow) ||
                    std::memcmp(out.data(), expect[r].data(), 4 * size_t(kRow)) != 0)
                    ++mismatches;
                if (!t.TranslateVia48(rows[r].data(), out.data(), kRow, 0, int32_t(rep))) ++mismatches;
                for (uint32_t i = 0; i < kRow; ++i)
                    wide[i] = _QELZPIXEL48{uint16_t(rows[r][i].b * 257), uint16_t(rows[r][i].g * 257),
                                           uint16_t(rows[r][i].r * 257)};
                if (!t.Translate(wide.data(), wideOut.data(), kRow)) ++mismatches;
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(mismatches.load(), 0);
}

// A 9 x 9 x 9 grid of colours in a tiled image converted in place, against transicc (floating
// point) on the same colours: the 8-bit conversion lies within one code of it.
TEST_F(QelZcmsTransformImage, InPlaceGridMatchesTransicc) {
    MORVELIN_REQUIRE_SAMPLES();
    MORVELIN_REQUIRE_TOOL("transicc");
    std::vector<std::string> files;
    icctest::FindProfiles(morvelin_test::SamplesDir(), files);
    std::vector<std::string> rgb;  // RGB display profiles in XYZ that the library can use
    for (const std::string& f : files) {
        const std::string b = icctest::ReadFile(f);
        if (b.compare(12, 12, "mntrRGB XYZ ") == 0) rgb.push_back(f);
    }
    ASSERT_GE(rgb.size(), 2u);
    int pairs = 0;
    for (size_t a = 0; a + 1 < rgb.size() && pairs < 4; ++a, ++pairs) {
        const std::string& inPath = rgb[a];
        const std::string& outPath = rgb[a + 1];
        SCOPED_TRACE(inPath + " -> " + outPath);
        const std::string ib = icctest::ReadFile(inPath), ob = icctest::ReadFile(outPath);
        QelZcmsProfile in(QelZcmsProfileData(ib.data(), int32_t(ib.size())));
        QelZcmsProfile out(QelZcmsProfileData(ob.data(), int32_t(ob.size())));
        QelXcmsTransform t;
        ASSERT_TRUE(t.Create(&in, &out, QelZcmsTransform::XFER_PERCEPTUAL, 0, nullptr, 0));

        QelZTccb* image = NewImage();
        std::vector<_QELZPIXEL32> grid;
        std::string input;
        for (int r = 0; r < 9; ++r)
            for (int g = 0; g < 9; ++g)
                for (int b = 0; b < 9; ++b) {
                    const auto v = [](int k) { return uint8_t(k * 255 / 8); };
                    grid.push_back(_QELZPIXEL32{v(b), v(g), v(r), uint8_t(r + g + b)});
                    input += std::to_string(v(r)) + " " + std::to_string(v(g)) + " " + std::to_string(v(b)) + "\n";
                }
        const QelZRect rect(10, 20, 10 + 81, 20 + 9);
        ASSERT_EQ(image->SetPixel(rect, QelZRect(0, 0, 81, 9), grid.data(), QelZPoint(81, 9)), 0);
        ASSERT_EQ(t.Translate(image, &rect, nullptr), 0);
        std::vector<_QELZPIXEL32> conv(grid.size());
        ASSERT_EQ(image->GetPixel(rect, QelZRect(0, 0, 81, 9), conv.data(), QelZPoint(81, 9)), 0);

        morvelin_test::TempDir dir;
        {
            std::ofstream f(dir.file("in.txt"));
            f << input;
        }
        std::string text;
        ASSERT_EQ(morvelin_peer::Run("transicc -t 0 -n -i " + morvelin_peer::ShellQuote(inPath) + " -o " +
                                         morvelin_peer::ShellQuote(outPath) + " < " +
                                         morvelin_peer::ShellQuote(dir.file("in.txt")),
                                     &text),
                  0);
        std::istringstream s(text);
        int maxDiff = 0, equal = 0;
        for (size_t i = 0; i < grid.size(); ++i) {
            double r, g, b;
            ASSERT_TRUE(bool(s >> r >> g >> b)) << i;
            const int dr = std::abs(conv[i].r - int(std::lround(r)));
            const int dg = std::abs(conv[i].g - int(std::lround(g)));
            const int db = std::abs(conv[i].b - int(std::lround(b)));
            maxDiff = std::max({maxDiff, dr, dg, db});
            equal += (dr | dg | db) == 0;
            ASSERT_EQ(conv[i].a, grid[i].a);
        }
        EXPECT_LE(maxDiff, 1);
        std::printf("    %zu of %zu colours equal to transicc's rounded values, largest difference %d\n",
                    size_t(equal), grid.size(), maxDiff);
    }
}

}  // namespace
