#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "qelz/geometry/QelZAffin.h"
#include "qelz/geometry/QelZMapBase.h"
#include "qelz/tccb/QelZTccb.h"
#include "qelz/tccb/QelZTccbSection.h"
#include "qelz/tccb/QelZTccbTools.h"
#include "QelZTccbResampleTestSupport.h"
#include "TccbTestSupport.h"

namespace {

using resampletest::BandLog;
using resampletest::Expected;
using resampletest::Fill;
using resampletest::kQualities;
using resampletest::PixelOf;
using resampletest::Read;
using T = QelZTccbTools;

// The transform mapping each of four source points p to f(p).
QelZAffin Mapping(const std::function<QelZVector2(double, double)>& f) {
    const QelZVector2 src[4] = {{0, 0}, {100, 0}, {100, 100}, {0, 100}};
    QelZVector2 dst[4];
    for (int i = 0; i < 4; ++i) dst[i] = f(src[i].x, src[i].y);
    QelZAffin a;
    EXPECT_EQ(a.SetMapping(src, dst), 0);
    return a;
}

// Small blocks (16 x 16 pixels of 4 bytes), so that the test images span several of them.
class Transform : public tccbtest::StoreFixture {
protected:
    void SetUp() override { Start(1024, 1024); }
};

// Blocks of 128 x 128 pixels: a band of 32 rows lies inside a row of blocks still being written.
class TransformWideBlocks : public tccbtest::StoreFixture {};

TEST_F(Transform, IdentityReproducesTheSourceAtEachQuality) {
    QelZTccb* src = NewImage();
    const QelZRect rect(-5, 3, 35, 40);
    Fill(src, rect, 1);
    const auto want = Read(src, rect);
    for (int32_t q : kQualities) {
        SCOPED_TRACE(q);
        QelZTccb* dst = NewImage();
        ASSERT_EQ(T::AffinTransform(QelZAffin(), src, nullptr, dst, nullptr, q), 0);
        EXPECT_EQ(QelZRect(dst->GetValidRect()), rect);
        EXPECT_EQ(Read(dst, rect), want);
    }
}

TEST_F(Transform, WholePixelTranslationAndQuarterTurn) {
    QelZTccb* src = NewImage();
    const QelZRect rect(0, 0, 37, 21);
    Fill(src, rect, 2, false);
    struct Case {
        const char* name;
        std::function<QelZVector2(double, double)> f;
        QelZRect area;
        std::function<QelZPoint(int32_t, int32_t)> from;  // destination pixel to source pixel
    };
    const Case cases[] = {
        {"translation", [](double x, double y) { return QelZVector2(x + 7, y - 4); }, QelZRect(7, -4, 44, 17),
         [](int32_t x, int32_t y) { return QelZPoint(x - 7, y + 4); }},
        // (x, y) to (-y, x): the source's top row becomes the destination's right column.
        {"quarter turn", [](double x, double y) { return QelZVector2(-y, x); }, QelZRect(-20, 0, 1, 37),
         [](int32_t x, int32_t y) { return QelZPoint(y, -x); }},
    };
    for (const Case& c : cases) {
        for (int32_t q : {0, 1}) {
            SCOPED_TRACE(std::string(c.name) + " quality " + std::to_string(q));
            QelZTccb* dst = NewImage();
            ASSERT_EQ(T::AffinTransform(Mapping(c.f), src, nullptr, dst, nullptr, q), 0);
            ASSERT_EQ(QelZRect(dst->GetValidRect()), c.area);
            const auto got = Read(dst, c.area);
            size_t i = 0;
            for (int32_t y = c.area.top; y < c.area.bottom; ++y)
                for (int32_t x = c.area.left; x < c.area.right; ++x, ++i) {
                    const QelZPoint p = c.from(x, y);
                    ASSERT_EQ(got[i], PixelOf(src, p.x, p.y)) << x << "," << y;
                }
        }
    }
}

// A small rotation with a zoom: every destination pixel is the sampler's value at the inverse
// position, for each quality; the sample windows cross block edges all over the image.
TEST_F(Transform, RotationSamplesEachPixelAtItsInversePosition) {
    QelZTccb* src = NewImage();
    Fill(src, QelZRect(0, 0, 53, 41), 3, false);
    const double c = std::cos(0.2) * 1.1, s = std::sin(0.2) * 1.1;
    const QelZAffin affin = Mapping([&](double x, double y) { return QelZVector2(c * x - s * y + 3.25, s * x + c * y - 1.5); });
    for (int32_t q : kQualities) {
        SCOPED_TRACE(q);
        QelZTccb* dst = NewImage();
        ASSERT_EQ(T::AffinTransform(affin, src, nullptr, dst, nullptr, q), 0);
        const QelZRect area = dst->GetValidRect();
        ASSERT_FALSE(area.IsEmpty());
        const auto got = Read(dst, area);
        size_t i = 0;
        for (int32_t y = area.top; y < area.bottom; ++y)
            for (int32_t x = area.left; x < area.right; ++x, ++i)
                ASSERT_EQ(got[i], Expected(src, affin.Rconvert({double(x), double(y)}), q)) << x << "," << y;
    }
}

TEST_F(Transform, DestinationAreaBoundsTheMappedCornerPixels) {
    QelZTccb* src = NewImage();
    Fill(src, QelZRect(10, 20, 30, 25), 4);
    // Halving: corners (10, 20) and (29, 24) map to (5, 10) and (14.5, 12).
    QelZTccb* dst = NewImage();
    ASSERT_EQ(T::AffinTransform(Mapping([](double x, double y) { return QelZVector2(x / 2, y / 2); }), src, nullptr, dst,
                                nullptr, 0),
              0);
    EXPECT_EQ(QelZRect(dst->GetValidRect()), QelZRect(5, 10, 16, 13));
    // A given destination rectangle is written whole, also where no source pixel maps.
    QelZTccb* dst2 = NewImage();
    const QelZRect given(0, 0, 3, 2);
    ASSERT_EQ(T::AffinTransform(QelZAffin(), src, nullptr, dst2, &given, 0), 0);
    EXPECT_EQ(QelZRect(dst2->GetValidRect()), given);
}

TEST_F(Transform, StatusesAndRefusals) {
    QelZTccb* src = NewImage();
    Fill(src, QelZRect(0, 0, 20, 20), 5);
    QelZTccb* dst = NewImage();
    const QelZRect inside(2, 2, 8, 8), outside(40, 40, 50, 50), empty(5, 5, 5, 9);
    QelZTccb* wide = NewImage(8);
    wide->UpdateValidRect(0, 0, 4, 4);
    QelZTccb* blank = NewImage();

    EXPECT_EQ(T::AffinTransform(QelZAffin(), nullptr, nullptr, dst, nullptr, 0), -1);
    // A source rectangle is never resampled: refused when it meets the image, nothing to do
    // when it does not.
    EXPECT_EQ(T::AffinTransform(QelZAffin(), src, &inside, dst, nullptr, 0), -1);
    EXPECT_EQ(T::AffinTransform(QelZAffin(), src, &outside, dst, nullptr, 0), 0);
    EXPECT_EQ(T::AffinTransform(QelZAffin(), src, nullptr, dst, &empty, 0), 0);
    EXPECT_EQ(T::AffinTransform(QelZAffin(), blank, nullptr, dst, nullptr, 0), 0);
    EXPECT_TRUE(QelZRect(dst->GetValidRect()).IsEmpty()) << "nothing may be written";
    EXPECT_EQ(T::AffinTransform(QelZAffin(), wide, nullptr, dst, nullptr, 0), kQelZTccbErrPixelSize);
    EXPECT_EQ(T::AffinTransform(QelZAffin(), src, nullptr, wide, nullptr, 0), kQelZTccbErrPixelSize);
    // Positions beyond the filters' reach stop the transform with the sampler's status before
    // the first row is written; the nearest qualities read them as the default colour.
    const QelZAffin shrink = Mapping([](double x, double y) { return QelZVector2(x * 1e-9, y * 1e-9); });
    const QelZRect few(0, 0, 5, 3);
    EXPECT_EQ(T::AffinTransform(shrink, src, nullptr, dst, &few, 2), 1);
    EXPECT_TRUE(QelZRect(dst->GetValidRect()).IsEmpty());
    QelZTccb* dst2 = NewImage();
    ASSERT_EQ(T::AffinTransform(shrink, src, nullptr, dst2, &few, 0), 0);
    EXPECT_EQ(QelZRect(dst2->GetValidRect()), few);
    EXPECT_EQ(PixelOf(dst2, 0, 0), PixelOf(src, 0, 0));
    EXPECT_EQ(PixelOf(dst2, 4, 2), 0u);
    // A destination area too wide for a line buffer.
    const QelZRect huge(INT32_MIN, 0, INT32_MAX, 1);
    EXPECT_EQ(T::AffinTransform(QelZAffin(), src, nullptr, dst, &huge, 0), kQelZTccbErrSequential);
}

TEST_F(Transform, InPlaceSamplesAnUntouchedDuplicate) {
    // A quarter turn of a square about its middle: the rows written first are sampled again
    // later, so sampling the image being written would show.
    const QelZRect rect(0, 0, 30, 30);
    const QelZAffin turn = Mapping([](double x, double y) { return QelZVector2(29 - y, x); });
    for (bool viaNull : {false, true}) {
        SCOPED_TRACE(viaNull);
        QelZTccb* image = NewImage();
        Fill(image, rect, 6, false);
        QelZTccb* copy = NewImage();
        Fill(copy, rect, 6, false);
        const int32_t images = section->GetTccbNum();
        ASSERT_EQ(T::AffinTransform(turn, image, nullptr, viaNull ? nullptr : image, nullptr, 0), 0);
        EXPECT_EQ(section->GetTccbNum(), images) << "the duplicate is disposed";
        for (int32_t y = 0; y < 30; ++y)
            for (int32_t x = 0; x < 30; ++x) ASSERT_EQ(PixelOf(image, x, y), PixelOf(copy, y, 29 - x)) << x << "," << y;
    }
}

TEST_F(TransformWideBlocks, BandsAreReportedBehindTheRowsWrittenAndCanStop) {
    QelZTccb* src = NewImage();
    const QelZRect rect(3, 10, 23, 110);  // 100 rows
    Fill(src, rect, 7);
    {
        QelZTccb* dst = NewImage();
        BandLog log;
        log.dst = dst;
        log.reference = src;
        ASSERT_EQ(T::AffinTransform(QelZAffin(), src, nullptr, dst, nullptr, 0, &log, &BandLog::Callback), 0);
        ASSERT_EQ(log.calls.size(), 2u);
        EXPECT_EQ(log.calls[0].band, QelZRect(3, 10, 23, 42));
        EXPECT_EQ(log.calls[0].area, rect);
        EXPECT_EQ(log.calls[0].validBottom, 10 + 66) << "first report after row top + 65";
        EXPECT_EQ(log.calls[1].band, QelZRect(3, 42, 23, 74));
        EXPECT_EQ(log.calls[1].validBottom, 10 + 98);
        // The rows of a band share their row of blocks with the rows still being written.
        EXPECT_TRUE(log.calls[0].bandWritten);
        EXPECT_TRUE(log.calls[1].bandWritten);
    }
    {
        QelZTccb* dst = NewImage();
        BandLog log;
        log.dst = dst;
        log.stopAt = 0;
        log.stopStatus = 42;
        EXPECT_EQ(T::AffinTransform(QelZAffin(), src, nullptr, dst, nullptr, 2, &log, &BandLog::Callback), 42);
        EXPECT_EQ(log.calls.size(), 1u);
        // The rows written until then stay.
        const QelZRect done(3, 10, 23, 76);
        EXPECT_EQ(QelZRect(dst->GetValidRect()), done);
        EXPECT_EQ(Read(dst, done), Read(src, done));
        EXPECT_EQ(PixelOf(dst, 3, 76), 0u);
    }
}

// A mirror about x = 9.5 with a rejected column and a chosen bounds status.
class MirrorMap : public QelZMapBase {
public:
    double shift = 0.0;            // added to the source x
    int32_t rejectColumn = 1000;   // destination column without a source
    bool rejectAll = false;
    int16_t rectStatus = 0;
    uint8_t InverseMap(_QELZVECTOR2* src, const _QELZVECTOR2& dst) const override {
        if (rejectAll || dst.x == rejectColumn) return 1;
        *src = _QELZVECTOR2{19 - dst.x + shift, dst.y};
        return 0;
    }
    int16_t CalcMappedRect(QelZRect* dst, const QelZRect& src) const override {
        *dst = QelZRect(19 - (src.right - 1), src.top, 19 - src.left + 1, src.bottom);
        return rectStatus;
    }
};

TEST_F(Transform, MapTransformMirrorsAndLeavesUnmappedPixelsTransparent) {
    QelZTccb* src = NewImage();
    const QelZRect rect(0, 0, 20, 12);
    Fill(src, rect, 8);
    struct Case {
        double shift;
        int32_t quality;
    };
    // The nearest qualities round to the nearest pixel: a shift below a half stays on the pixel.
    for (const Case& c : {Case{0.0, 0}, Case{0.4, 1}, Case{-0.45, 0}, Case{0.0, 2}, Case{0.0, 5}}) {
        SCOPED_TRACE(c.shift);
        SCOPED_TRACE(c.quality);
        MirrorMap map;
        map.shift = c.shift;
        map.rejectColumn = 4;
        QelZTccb* dst = NewImage();
        ASSERT_EQ(T::MapTransform(&map, src, nullptr, dst, nullptr, c.quality), 0);
        ASSERT_EQ(QelZRect(dst->GetValidRect()), rect);
        for (int32_t y = 0; y < 12; ++y)
            for (int32_t x = 0; x < 20; ++x) {
                const uint32_t got = PixelOf(dst, x, y);
                if (x == 4)
                    ASSERT_EQ(got >> 24, 0u) << y;
                else
                    ASSERT_EQ(got, PixelOf(src, 19 - x, y)) << x << "," << y;
            }
    }
}

TEST_F(Transform, MapTransformStatuses) {
    QelZTccb* src = NewImage();
    Fill(src, QelZRect(0, 0, 20, 12), 9);
    MirrorMap map;
    map.rectStatus = -7;
    QelZTccb* dst = NewImage();
    EXPECT_EQ(T::MapTransform(&map, src, nullptr, dst, nullptr, 0), -7);
    EXPECT_EQ(T::MapTransform(nullptr, src, nullptr, dst, nullptr, 0), -1);
    EXPECT_EQ(T::MapTransform(&map, nullptr, nullptr, dst, nullptr, 0), -1);
    EXPECT_TRUE(QelZRect(dst->GetValidRect()).IsEmpty());
    // A source rectangle only cuts the area handed to the bounds.
    map.rectStatus = 0;
    const QelZRect part(0, 0, 5, 12);
    ASSERT_EQ(T::MapTransform(&map, src, &part, dst, nullptr, 0), 0);
    EXPECT_EQ(QelZRect(dst->GetValidRect()), QelZRect(15, 0, 20, 12));
    // Every position rejected: the whole area transparent black.
    map.rejectAll = true;
    QelZTccb* dst2 = NewImage();
    const QelZRect area(2, 3, 9, 7);
    BandLog log;
    log.dst = dst2;
    ASSERT_EQ(T::MapTransform(&map, src, nullptr, dst2, &area, 3, &log, &BandLog::Callback), 0);
    EXPECT_EQ(Read(dst2, area), std::vector<uint32_t>(size_t(area.Area()), 0u));
    EXPECT_TRUE(log.calls.empty());
}

TEST_F(Transform, Flips) {
    const QelZRect valid(-3, 5, 30, 44);  // across blocks of 16 x 16
    struct Case {
        const char* name;
        bool vertical;
        bool whole;
        QelZRect rect;
    };
    const Case cases[] = {
        {"horizontal, valid rectangle", false, true, valid},
        {"horizontal, part", false, false, QelZRect(2, 7, 21, 40)},
        {"horizontal, one column", false, false, QelZRect(4, 5, 5, 44)},
        {"vertical, valid rectangle", true, true, valid},
        {"vertical, part", true, false, QelZRect(2, 7, 21, 40)},
        {"vertical, three rows", true, false, QelZRect(0, 10, 30, 13)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QelZTccb* image = NewImage();
        Fill(image, valid, 10, false);
        const auto before = Read(image, valid);
        const QelZRect* arg = c.whole ? nullptr : &c.rect;
        ASSERT_EQ(c.vertical ? T::FlipVertical(image, arg) : T::FlipHorizontal(image, arg), 0);
        const auto after = Read(image, valid);
        const int32_t w = int32_t(valid.Width());
        const QelZRect& r = c.rect;
        for (int32_t y = valid.top; y < valid.bottom; ++y)
            for (int32_t x = valid.left; x < valid.right; ++x) {
                int32_t fx = x, fy = y;
                if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) {
                    if (c.vertical)
                        fy = r.top + r.bottom - 1 - y;
                    else
                        fx = r.left + r.right - 1 - x;
                }
                ASSERT_EQ(after[size_t(y - valid.top) * w + (x - valid.left)],
                          before[size_t(fy - valid.top) * w + (fx - valid.left)])
                    << x << "," << y;
            }
    }
}

TEST_F(Transform, FlipRefusals) {
    QelZTccb* blank = NewImage();
    const QelZRect empty(3, 3, 3, 8);
    for (auto flip : {&T::FlipHorizontal, &T::FlipVertical}) {
        EXPECT_EQ(flip(nullptr, nullptr), -1);
        EXPECT_EQ(flip(blank, nullptr), -1) << "an empty valid rectangle";
        EXPECT_EQ(flip(blank, &empty), -1);
    }
    // The vertical flip moves rows through the rectangle access, which takes 4- and 8-byte
    // pixels only; the horizontal flip reverses pixels of any size.
    QelZTccb* bytes = NewImage(1);
    const unsigned char row[3] = {1, 2, 3};
    ASSERT_EQ(bytes->SetPixel(0, 0, &row[0]), 0);
    ASSERT_EQ(bytes->SetPixel(1, 0, &row[1]), 0);
    ASSERT_EQ(bytes->SetPixel(2, 0, &row[2]), 0);
    ASSERT_EQ(bytes->SetPixel(0, 1, &row[0]), 0);
    EXPECT_EQ(T::FlipVertical(bytes, nullptr), -1);
    ASSERT_EQ(T::FlipHorizontal(bytes, nullptr), 0);
    unsigned char got[3];
    for (int32_t x = 0; x < 3; ++x) ASSERT_EQ(bytes->GetPixel(x, 0, &got[x]), 0);
    EXPECT_EQ(got[0], 3);
    EXPECT_EQ(got[1], 2);
    EXPECT_EQ(got[2], 1);
}

}  // namespace
