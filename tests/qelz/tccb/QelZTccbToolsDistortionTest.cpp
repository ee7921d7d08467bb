#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qelz/curve/QelZDistortion.h"
#include "qelz/runtime/QelZMath.h"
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

TEST(QelZDistortion, Models) {
    const QelZDistortion base;
    EXPECT_EQ(base.m_Center.x, 0.0);
    EXPECT_EQ(base.m_Center.y, 0.0);
    EXPECT_EQ(base.DistortionFunc(7.5), 7.5);
    const QelZDistortion2 identity;
    EXPECT_EQ(identity.DistortionFunc(1234.0), 1.0);
    const QelZDistortion2 model(0.25, 3.0);
    const QelZDistortion& asBase = model;
    EXPECT_EQ(asBase.DistortionFunc(4.0), 4.0);
}

TEST(QelZDistortion, SetMappingFitsBothRatios) {
    QelZDistortion2 m;
    const _QELZVECTOR2 c{10, 20};
    // Radius 5 maps to radius 10 (ratio 2), radius 10 to radius 5 (ratio 0.5).
    const _QELZVECTOR2 a[2] = {{13, 24}, {16, 28}};
    const _QELZVECTOR2 b[2] = {{10, 30}, {10, 25}};
    ASSERT_EQ(m.SetMapping(c, a, b), 0);
    EXPECT_NEAR(m.GetSlope(), -0.02, 1e-15);
    EXPECT_NEAR(m.GetOffset(), 2.5, 1e-14);
    EXPECT_NEAR(m.DistortionFunc(25), 2.0, 1e-14);
    EXPECT_NEAR(m.DistortionFunc(100), 0.5, 1e-14);
    EXPECT_EQ(m.m_Center.x, 10.0);
    EXPECT_EQ(m.m_Center.y, 20.0);
}

TEST(QelZDistortion, SetMappingRefusesDegeneratePairs) {
    const _QELZVECTOR2 c{10, 20};
    const _QELZVECTOR2 onCentre[2] = {{10, 20}, {12, 20}};
    const _QELZVECTOR2 nearCentre[2] = {{10 + 1e-11, 20}, {12, 20}};
    const _QELZVECTOR2 r5[2] = {{13, 24}, {16, 28}};
    const _QELZVECTOR2 r5b[2] = {{15, 20}, {17, 20}};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const _QELZVECTOR2 notANumber[2] = {{nan, 20}, {12, 20}};
    struct Case {
        const char* name;
        const _QELZVECTOR2* a;
        const _QELZVECTOR2* b;
    };
    const Case cases[] = {
        {"first point of A on the centre", onCentre, r5},
        {"first point of B on the centre", r5, onCentre},
        {"within the tolerance of the centre", nearCentre, r5},
        {"equal radii", r5, r5b},
        {"not a number", notANumber, r5},
        {"missing pair", nullptr, r5},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        QelZDistortion2 m(3.0, 4.0);
        m.m_Center = {1, 2};
        EXPECT_EQ(m.SetMapping(c, k.a, k.b), -1);
        EXPECT_EQ(m.GetSlope(), 3.0);
        EXPECT_EQ(m.GetOffset(), 4.0);
        EXPECT_EQ(m.m_Center.x, 1.0);
        EXPECT_EQ(m.m_Center.y, 2.0);
    }
}

class Distortion : public tccbtest::StoreFixture {
protected:
    void SetUp() override { Start(2048, 1024); }
};

TEST_F(Distortion, ModelSamplesAlongTheRayAndBoundsIncludeEdgeMiddles) {
    QelZTccb* src = NewImage();
    Fill(src, QelZRect(0, 0, 101, 101), 1, false);
    QelZDistortion2 model(1e-4, 1.0);
    model.m_Center = {50, 50};
    for (int32_t q : kQualities) {
        SCOPED_TRACE(q);
        QelZTccb* dst = NewImage();
        ASSERT_EQ(T::DistortionTransform(model, src, nullptr, dst, nullptr, q), 0);
        // The corners land at 50 -+ 50 / 1.5, the edge middles farther out at 50 -+ 40.
        const QelZRect area(10, 10, 91, 91);
        ASSERT_EQ(QelZRect(dst->GetValidRect()), area);
        const auto got = Read(dst, area);
        size_t i = 0;
        for (int32_t y = area.top; y < area.bottom; ++y)
            for (int32_t x = area.left; x < area.right; ++x, ++i) {
                const double dx = x - 50.0, dy = y - 50.0;
                const double s = 1e-4 * (dx * dx + dy * dy) + 1.0;
                ASSERT_EQ(got[i], Expected(src, {50 + s * dx, 50 + s * dy}, q)) << x << "," << y;
            }
    }
}

TEST_F(Distortion, AmountZeroReproducesTheSource) {
    QelZTccb* src = NewImage();
    const QelZRect rect(-7, 4, 33, 29);
    Fill(src, rect, 2);
    const auto want = Read(src, rect);
    for (int32_t q : kQualities) {
        for (uint8_t keep : {1, 0}) {
            SCOPED_TRACE(std::to_string(q) + (keep ? " keeping the area" : " computing the area"));
            QelZTccb* dst = NewImage();
            ASSERT_EQ(T::DistortionTransform(0.0, keep, src, dst, q), 0);
            EXPECT_EQ(QelZRect(dst->GetValidRect()), rect);
            EXPECT_EQ(Read(dst, rect), want);
        }
    }
}

// The single amount moves the middle of the edge nearer the centre (amount > 0) or the corner
// (amount <= 0) and keeps the other point; the same on an image away from the origin.
TEST_F(Distortion, SingleAmountMovesTheEdgeMiddleOrTheCorner) {
    struct Case {
        const char* name;
        int32_t w, h;
        double amount;
    };
    const Case cases[] = {
        {"tall, barrel", 40, 60, 5.0},
        {"wide, barrel", 60, 40, 5.0},
        {"tall, pincushion", 40, 60, -6.0},
        {"wide, pincushion", 60, 40, -6.0},
    };
    for (const Case& c : cases) {
        for (QelZPoint at : {QelZPoint(0, 0), QelZPoint(1000, -500)}) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(at.x));
            const QelZRect rect(at.x, at.y, at.x + c.w, at.y + c.h);
            QelZTccb* src = NewImage();
            Fill(src, rect, 3, false);
            QelZTccb* dst = NewImage();
            ASSERT_EQ(T::DistortionTransform(c.amount, 1, src, dst, 0), 0);
            ASSERT_EQ(QelZRect(dst->GetValidRect()), rect);
            const bool tall = c.w < c.h;
            const int32_t cx = at.x + c.w / 2, cy = at.y + c.h / 2;
            const QelZPoint edge = tall ? QelZPoint(at.x, cy) : QelZPoint(cx, at.y);
            if (c.amount > 0) {
                EXPECT_EQ(PixelOf(dst, at.x, at.y), PixelOf(src, at.x, at.y));
                const int32_t step = int32_t(c.amount);
                EXPECT_EQ(PixelOf(dst, edge.x, edge.y),
                          tall ? PixelOf(src, edge.x + step, edge.y) : PixelOf(src, edge.x, edge.y + step));
            } else {
                EXPECT_EQ(PixelOf(dst, edge.x, edge.y), PixelOf(src, edge.x, edge.y));
                const double L = (tall ? c.h : c.w) / 2.0;
                const double k = (c.amount + L) / L;
                const double px = cx + (at.x - cx) * k, py = cy + (at.y - cy) * k;
                EXPECT_EQ(PixelOf(dst, at.x, at.y), Expected(src, {px, py}, 0));
            }
        }
    }
}

TEST_F(Distortion, StatusesAndRefusals) {
    QelZTccb* src = NewImage();
    Fill(src, QelZRect(0, 0, 20, 30), 4);
    QelZTccb* dst = NewImage();
    QelZTccb* blank = NewImage();
    QelZTccb* wide = NewImage(8);
    wide->UpdateValidRect(0, 0, 4, 4);
    const QelZDistortion2 identity;
    const QelZRect inside(2, 2, 8, 8), outside(40, 40, 50, 50);

    EXPECT_EQ(T::DistortionTransform(identity, nullptr, nullptr, dst, nullptr, 0), -1);
    EXPECT_EQ(T::DistortionTransform(identity, src, &inside, dst, nullptr, 0), -1);
    EXPECT_EQ(T::DistortionTransform(identity, src, &outside, dst, nullptr, 0), 0);
    EXPECT_EQ(T::DistortionTransform(identity, blank, nullptr, dst, nullptr, 0), 0);
    EXPECT_EQ(T::DistortionTransform(identity, wide, nullptr, dst, nullptr, 0), kQelZTccbErrPixelSize);
    // The single-amount form needs a valid rectangle to fit its model.
    EXPECT_EQ(T::DistortionTransform(3.0, 1, blank, dst, 0), -1);
    EXPECT_EQ(T::DistortionTransform(3.0, 1, nullptr, dst, 0), -1);
    EXPECT_EQ(T::DistortionTransform(std::nan(""), 1, src, dst, 0), -1);
    EXPECT_TRUE(QelZRect(dst->GetValidRect()).IsEmpty()) << "nothing may be written";
}

TEST_F(Distortion, InPlaceMatchesASeparateDestinationAndStopsAtTheCallback) {
    const QelZRect rect(0, 0, 50, 100);
    QelZTccb* image = NewImage();
    Fill(image, rect, 5, false);
    QelZTccb* separate = NewImage();
    ASSERT_EQ(T::DistortionTransform(8.0, 1, image, separate, 2), 0);
    const int32_t images = section->GetTccbNum();
    ASSERT_EQ(T::DistortionTransform(8.0, 1, image, nullptr, 2), 0);
    EXPECT_EQ(section->GetTccbNum(), images);
    EXPECT_EQ(Read(image, rect), Read(separate, rect));

    QelZTccb* dst = NewImage();
    BandLog log;
    log.dst = dst;
    log.stopAt = 0;
    log.stopStatus = -5;
    ASSERT_EQ(T::DistortionTransform(-4.0, 1, separate, dst, 0, &log, &BandLog::Callback), -5);
    ASSERT_EQ(log.calls.size(), 1u);
    EXPECT_EQ(log.calls[0].band, QelZRect(0, 0, 50, 32));
    EXPECT_EQ(log.calls[0].area, rect);
    EXPECT_EQ(QelZRect(dst->GetValidRect()), QelZRect(0, 0, 50, 66));
}

}  // namespace
