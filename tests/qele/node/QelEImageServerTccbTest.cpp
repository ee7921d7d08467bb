// The tiled-image node: defaults by pixel size, rows from memory, SetIS with orientations and
// the move to the origin, and a chain of pass-through filters over it read into a tiled image.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "qele/node/NodeTestSupport.h"
#include "qele/node/QelEImageInfo.h"
#include "qele/node/QelEImageServerFilter.h"
#include "qele/node/QelEImageServerTccb.h"

namespace {

using nodetest::NodeFixture;
using nodetest::PatternNode;

class Pass : public QelEImageServerFilter {
public:
    _OBJECT_TYPE GetObjectType() const override { return 3615; }
};

class QelEImageServerTccbTest : public NodeFixture {
protected:
    // A tiled image of pixel size bytes holding the computed pixels of rect.
    QelZTccb* Filled(int32_t bytes, const QelZRect& rect, uint32_t seed = 0) {
        QelZTccb* t = NewImage(bytes);
        EXPECT_NE(t, nullptr);
        for (int32_t y = rect.top; y < rect.bottom; ++y) {
            const std::vector<uint8_t> row = nodetest::RowAt(rect.left, rect.right, y, bytes, seed);
            for (int32_t x = rect.left; x < rect.right; ++x)
                t->SetPixel(x, y, row.data() + size_t(x - rect.left) * size_t(bytes));
        }
        return t;
    }
    // Every row of rect read from a node.
    static std::vector<uint8_t> ReadAll(QelEImageServer& node, const _QELZRECT* rect) {
        const _QELZRECT r = node.CalcDefaultRect(rect, 0);
        std::vector<uint8_t> out, row(size_t(r.right - r.left) * size_t(node.GetPixelBytes()));
        EXPECT_EQ(node.OpenSequentialRead(rect, nullptr), 0);
        for (int32_t y = r.top; y < r.bottom; ++y) {
            EXPECT_EQ(node.GetLine(row.data()), 0);
            out.insert(out.end(), row.begin(), row.end());
        }
        EXPECT_EQ(node.CloseSequentialRead(), 0);
        return out;
    }
};

TEST_F(QelEImageServerTccbTest, FreshNodeAndDefaultsByPixelSize) {
    QelEImageServerTccb node;
    EXPECT_EQ(node.GetObjectType(), 120);
    EXPECT_EQ(node.GetPixelFormat(), -1);
    EXPECT_EQ(node.GetPixelBytes(), 0);
    EXPECT_EQ(QelZRect(node.GetImageRect()), QelZRect(0, 0, 0, 0));
    EXPECT_EQ(node.OpenSequentialRead(nullptr, nullptr), -1);
    EXPECT_EQ(QelEImageServerTccb::Cast(static_cast<QelEImageServer*>(&node)), &node);
    PatternNode other(32, {0, 0, 1, 1});
    EXPECT_EQ(QelEImageServerTccb::Cast(static_cast<QelEImageServer*>(&other)), nullptr);
    struct Case {
        int32_t bytes, format;
        uint16_t max;
    };
    for (const Case& c : {Case{4, 32, 255}, Case{8, 64, 65535}, Case{6, 48, 65535}, Case{2, 16, 65535}, Case{3, 0, 0}}) {
        QelZTccb* t = Filled(c.bytes, QelZRect(2, 3, 20, 9));
        ASSERT_EQ(node.SetTccb(t, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
        EXPECT_EQ(node.GetPixelFormat(), c.format) << c.bytes;
        EXPECT_EQ(node.GetPixelMaxValue().r, c.max) << c.bytes;
        EXPECT_EQ(node.GetPixelMaxValue().a, c.max) << c.bytes;
        EXPECT_EQ(node.GetPixelMinValue().g, 0);
        EXPECT_EQ(node.GetColorAddress(), 0);
        EXPECT_EQ(QelZRect(node.GetImageRect()), QelZRect(2, 3, 20, 9)) << c.bytes;
        t->DisposeMySelf();
    }
    // Explicit values, and a rectangle smaller than the image.
    QelZTccb* t = Filled(4, QelZRect(0, 0, 30, 30));
    const _QELZRECT part{5, 6, 15, 16};
    const _QELZPIXEL64 mn{1, 2, 3, 4}, mx{200, 201, 202, 203};
    const QelEImageTypeDefine::_PIXEL_FORMAT f = 24;
    const QelEImageServer::_COLORADDRESS a = 2;
    node.SetTccb(t, &part, &mn, &mx, &f, &a);
    EXPECT_EQ(QelZRect(node.GetImageRect()), QelZRect(part));
    EXPECT_EQ(node.GetPixelMinValue().a, 4);
    EXPECT_EQ(node.GetPixelMaxValue().b, 200);
    EXPECT_EQ(node.GetPixelFormat(), 24);
    EXPECT_EQ(node.GetColorAddress(), 2);
    t->DisposeMySelf();
    // The held image handed back in keeps a valid image.
    ASSERT_EQ(node.SetTccb(node.GetTccb(), nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    ASSERT_NE(node.GetTccb(), nullptr);
    EXPECT_EQ(QelZRect(node.GetImageRect()), QelZRect(part));
    EXPECT_EQ(node.GetPixelFormat(), 32);
}

TEST_F(QelEImageServerTccbTest, RowsSkipsCancelAndTiledRead) {
    QelEImageServerTccb node;
    QelZTccb* t = Filled(4, QelZRect(0, 0, 40, 30));
    node.SetTccb(t, nullptr, nullptr, nullptr, nullptr, nullptr);
    t->DisposeMySelf();
    std::vector<uint8_t> row(40 * 4);
    ASSERT_EQ(node.OpenSequentialRead(nullptr, nullptr), 0);
    ASSERT_EQ(node.GetLine(nullptr), 0);
    ASSERT_EQ(node.GetLine(row.data()), 0);
    EXPECT_EQ(row, nodetest::RowAt(0, 40, 1, 4));
    ASSERT_EQ(node.CloseSequentialRead(), 0);

    nodetest::FlagProgress progress;
    ASSERT_EQ(node.OpenSequentialRead(nullptr, &progress), 0);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(node.GetLine(row.data()), 0);
    progress.cancel = true;
    EXPECT_EQ(node.GetLine(row.data()), 1);  // the row is copied all the same
    EXPECT_EQ(row, nodetest::RowAt(0, 40, 3, 4));
    ASSERT_EQ(node.CloseSequentialRead(), 0);

    QelZTccb* served = node.GetTccb();
    EXPECT_EQ(node.OpenTccbRead(nullptr, nullptr, nullptr), 0);
    _QELZRECT filled{};
    const _QELZRECT r{1, 2, 3, 4};
    EXPECT_EQ(node.OpenTccbRead(&r, nullptr, &filled), 0);
    EXPECT_EQ(QelZRect(filled), QelZRect(r));
    EXPECT_EQ(node.OpenTccbRead(nullptr, nullptr, &filled), 0);
    EXPECT_EQ(QelZRect(filled), QelZRect(0, 0, 40, 30));
    EXPECT_EQ(node.CloseTccbRead(), 0);
    EXPECT_EQ(node.GetTccb(), served);
}

TEST_F(QelEImageServerTccbTest, ChainOfTwoPassFiltersReadsTheSourceBackExactly) {
    const QelZRect image(-7, 3, 301, 203);
    struct Case {
        int32_t bytes;
        QelEImageTypeDefine::_PIXEL_FORMAT format;
    };
    const std::vector<_QELZRECT> rects = {image, {100, 50, 260, 150}, {-20, 60, 140, 220}, {250, 0, 320, 129}};
    for (const Case& c : {Case{4, 32}, Case{6, 48}, Case{8, 64}}) {
        QelZTccb* t = Filled(c.bytes, image, 3);
        QelEImageServerTccb node;
        node.SetTccb(t, nullptr, nullptr, nullptr, &c.format, nullptr);
        t->DisposeMySelf();
        Pass f1, f2;
        f1.SetSrc(&node);
        f2.SetSrc(&f1);
        for (const _QELZRECT& r : rects) {
            _QELZRECT filled{};
            ASSERT_EQ(f2.OpenTccbRead(&r, nullptr, &filled), 0);
            QelZTccb* got = f2.GetTccb();
            ASSERT_NE(got, nullptr);
            EXPECT_EQ(got->GetPixelSize(), c.bytes == 6 ? 8 : c.bytes);
            // Inside the source: the source's bytes (48-bit widened with the maximum's fourth
            // component); outside it the filters leave the line buffer as it was.
            const QelZRect inside(std::max(r.left, image.left), std::max(r.top, image.top),
                                  std::min(r.right, image.right), std::min(r.bottom, image.bottom));
            std::vector<uint8_t> want = Expected(inside, c.bytes, 3);
            if (c.bytes == 6) {
                want = nodetest::Widen48To64(want);
            }
            EXPECT_EQ(Pixels(got, inside), want) << c.format << " rect " << r.left << "," << r.top;
            f2.CloseTccbRead();
        }
    }
}

// The pixel of the stored w x h image shown at (x, y) under an Exif orientation.
QelZPoint StoredOf(int32_t o, int32_t x, int32_t y, int32_t w, int32_t h) {
    switch (o) {
        case 1: return {x, y};
        case 2: return {w - 1 - x, y};
        case 3: return {w - 1 - x, h - 1 - y};
        case 4: return {x, h - 1 - y};
        case 5: return {y, x};
        case 6: return {y, h - 1 - x};
        case 7: return {w - 1 - y, h - 1 - x};
        default: return {w - 1 - y, x};
    }
}

TEST_F(QelEImageServerTccbTest, SetISTurnsAndMovesLikeTheReference) {
    const QelZRect area(100, 50, 157, 93);  // 57 x 43, crossing block edges when turned
    PatternNode src(32, {0, 0, 300, 250});
    src.m_Seed = 9;
    QelZCacheManKey key;
    key.Append32(1234);
    src.SetCacheManKey(&key);
    for (int32_t o = 1; o <= 8; ++o)
        for (uint8_t toOrigin : {0, 1}) {
            QelEImageServerTccb node;
            ASSERT_EQ(node.SetIS(&src, &area, 1, nullptr, 0, QelZTiffExifTypeDefine::_ORIENTATION(o), toOrigin), 0);
            const bool swap = o >= 5;
            const int32_t w = area.Width(), h = area.Height();
            const QelZRect want = toOrigin ? QelZRect(0, 0, swap ? h : w, swap ? w : h)
                                           : QelZRect(area.left, area.top, area.left + (swap ? h : w),
                                                      area.top + (swap ? w : h));
            ASSERT_EQ(QelZRect(node.GetImageRect()), want) << o << " " << int(toOrigin);
            const std::vector<uint8_t> got = ReadAll(node, nullptr);
            std::vector<uint8_t> ref;
            for (int32_t y = 0; y < want.Height(); ++y)
                for (int32_t x = 0; x < want.Width(); ++x) {
                    const QelZPoint s = StoredOf(o, x, y, w, h);
                    for (int32_t k = 0; k < 4; ++k) ref.push_back(nodetest::ByteAt(area.left + s.x, area.top + s.y, k, 9));
                }
            EXPECT_EQ(got, ref) << "orientation " << o << " toOrigin " << int(toOrigin);
            QelZCacheManKey got2;
            EXPECT_EQ(node.GetCacheManKey(&got2, nullptr, nullptr), 0);
            EXPECT_EQ(got2, key);
            ASSERT_NE(node.GetImageInfoPtr(), nullptr);
            EXPECT_EQ(node.GetImageInfoPtr()->GetOrientation(), 1);
        }
}

TEST_F(QelEImageServerTccbTest, SetISRectanglesAndBlankGeometry) {
    PatternNode src(32, {0, 0, 400, 300});
    const _QELZRECT r{100, 50, 300, 250};
    QelEImageServerTccb node;
    ASSERT_EQ(node.SetIS(&src, &r, 1, nullptr, 0, QelZTiffExifTypeDefine::_ORIENTATION(1), 1), 0);
    EXPECT_EQ(QelZRect(node.GetImageRect()), QelZRect(0, 0, 200, 200));
    ASSERT_EQ(node.SetIS(&src, &r, 1, nullptr, 0, QelZTiffExifTypeDefine::_ORIENTATION(6), 1), 0);
    EXPECT_EQ(QelZRect(node.GetImageRect()), QelZRect(0, 0, 200, 200));
    const _QELZRECT wide{0, 0, 300, 200};
    ASSERT_EQ(node.SetIS(&src, &wide, 1, nullptr, 0, QelZTiffExifTypeDefine::_ORIENTATION(6), 1), 0);
    EXPECT_EQ(QelZRect(node.GetImageRect()), QelZRect(0, 0, 200, 300));
    // Plain copy of a rectangle: its own position, the source's pixels.
    ASSERT_EQ(node.SetIS(&src, &r, 1, nullptr, 0, QelZTiffExifTypeDefine::_ORIENTATION(1), 0), 0);
    EXPECT_EQ(QelZRect(node.GetImageRect()), QelZRect(r));
    EXPECT_EQ(ReadAll(node, nullptr), Expected(r, 4));

    // Geometry only: the source's rectangle, no row read.
    const int32_t lines = src.m_Lines;
    ASSERT_EQ(node.SetIS(&src, nullptr, 0, nullptr, 0, QelZTiffExifTypeDefine::_ORIENTATION(8), 1), 0);
    EXPECT_EQ(QelZRect(node.GetImageRect()), QelZRect(0, 0, 300, 400));
    EXPECT_EQ(src.m_Lines, lines);
    EXPECT_EQ(node.GetPixelFormat(), 32);

    // Adding the record's orientation: 6 on the record, then 8 asked, gives 1 in total.
    QelEImageInfo info;
    info.SetOrientation(QelZTiffExifTypeDefine::_ORIENTATION(6));
    src.SetImageInfo(&info);
    ASSERT_EQ(node.SetIS(&src, &r, 1, nullptr, 1, QelZTiffExifTypeDefine::_ORIENTATION(8), 0), 0);
    EXPECT_EQ(QelZRect(node.GetImageRect()), QelZRect(r));

    // An empty source rectangle serves an empty rectangle.
    PatternNode empty(32, {5, 5, 5, 9});
    ASSERT_EQ(node.SetIS(&empty, nullptr, 1, nullptr, 0, QelZTiffExifTypeDefine::_ORIENTATION(1), 0), 0);
    EXPECT_EQ(QelZRect(node.GetImageRect()), QelZRect(5, 5, 5, 9));

    // Failures: no source, a turned source of pixel size 0, a failing source.
    EXPECT_EQ(node.SetIS(nullptr, nullptr, 1, nullptr, 0, QelZTiffExifTypeDefine::_ORIENTATION(1), 0), -1);
    PatternNode none(0, {0, 0, 10, 10});
    EXPECT_EQ(node.SetIS(&none, nullptr, 1, nullptr, 0, QelZTiffExifTypeDefine::_ORIENTATION(3), 0), -1);
    PatternNode failing(32, {0, 0, 10, 20});
    failing.m_FailRow = 10;
    failing.m_FailStatus = -6;
    EXPECT_EQ(node.SetIS(&failing, nullptr, 1, nullptr, 0, QelZTiffExifTypeDefine::_ORIENTATION(3), 0), -6);
    EXPECT_EQ(failing.m_Closes, 1);
}

TEST_F(QelEImageServerTccbTest, SetISFromATiledImageNodeSharesBlocks) {
    QelZTccb* t = Filled(4, QelZRect(0, 0, 256, 256));
    QelEImageServerTccb first;
    first.SetTccb(t, nullptr, nullptr, nullptr, nullptr, nullptr);
    t->DisposeMySelf();
    QelZMapping2 m;
    m.SetMapping(2.0, 0, 0);
    first.SetMappingToOrgResolution(m);
    QelEImageServerTccb second;
    ASSERT_EQ(second.SetIS(&first, nullptr, 1, nullptr, 0, QelZTiffExifTypeDefine::_ORIENTATION(1), 0), 0);
    ASSERT_NE(second.GetTccb(), nullptr);
    EXPECT_EQ(second.GetTccb()->GetBlock(1, 1), first.GetTccb()->GetBlock(1, 1));  // no row pulled
    EXPECT_EQ(second.GetMappingToOrgResolution().GetFact(), 2.0);
    QelZCacheManKey key;
    EXPECT_EQ(second.GetCacheManKey(&key, nullptr, nullptr), -1);  // the source had none
}

TEST_F(QelEImageServerTccbTest, OutOfAreaColourOfSixteenBits) {
    QelEImageServerTccb node;
    uint8_t buf[8];
    std::memset(buf, 0xCD, sizeof(buf));
    EXPECT_EQ(node.FillOutOfAreaColor(buf, 16, 3), 0);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(buf[i], 0);
    EXPECT_EQ(buf[6], 0xCD);
}

}  // namespace
