// Rectangle copies between tiled images: block-wise, line-wise with alpha-blend methods and
// row-wise through oriented access.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "qelz/runtime/QelZProgress.h"
#include "qelz/tccb/QelZTccb.h"
#include "qelz/tccb/QelZTccbSection.h"
#include "qelz/tccb/QelZTccbTools.h"
#include "TccbTestSupport.h"

namespace {

using T = QelZTccbTools;
using tccbtest::Fill;
using tccbtest::Read;

// A progress reporter that asks to cancel once it has been advanced cancelAt times.
class CancelAt : public QelZProgress {
public:
    explicit CancelAt(int32_t at) : m_nAt(at) {}
    uint8_t IsCancel() override { return (m_nAt > 0 && GetCount() >= m_nAt) ? 1 : 0; }

private:
    int32_t m_nAt;
};

class TccbTransfer : public tccbtest::StoreFixture {
protected:
    void SetUp() override { Start(256); }

    // What area of dst holds after srcRect of the source picture srcPic (covering srcArea) is
    // copied to dstPos over the destination picture dstPic (covering area), pixel by pixel.
    static std::vector<unsigned char> Expect(std::vector<unsigned char> dstPic, const QelZRect& area,
                                             const std::vector<unsigned char>& srcPic, const QelZRect& srcArea,
                                             const QelZRect& srcRect, const QelZPoint& dstPos, size_t ps) {
        for (int32_t y = srcRect.top; y < srcRect.bottom; ++y)
            for (int32_t x = srcRect.left; x < srcRect.right; ++x) {
                const int32_t dx = dstPos.x + (x - srcRect.left), dy = dstPos.y + (y - srcRect.top);
                if (dx < area.left || dx >= area.right || dy < area.top || dy >= area.bottom) continue;
                const size_t from = (size_t(y - srcArea.top) * size_t(srcArea.Width()) + size_t(x - srcArea.left)) * ps;
                const size_t to = (size_t(dy - area.top) * size_t(area.Width()) + size_t(dx - area.left)) * ps;
                std::memcpy(&dstPic[to], &srcPic[from], ps);
            }
        return dstPic;
    }
};

// ---------------------------------------------------------------------------------------------
// Block-wise copy

// Copies between images of different block geometry (128 x 128 here, 64 x 48 in a second store)
// straddle the block boundaries of both and leave everything outside the rectangle alone.
TEST_F(TccbTransfer, BlockTransferAcrossBlockGeometriesMatchesPixelCopy) {
    QelZTccbManager mgr2;
    ASSERT_EQ(mgr2.Init(512 * 12288, nullptr, 0, 12288), 0);
    const QelZFileSpecify spec(dir.file("small.dat").c_str());
    QelZTccbSection* small = mgr2.Create(64ull * 12288, "small", &spec, nullptr, 1ull << 30);
    ASSERT_NE(small, nullptr);

    struct Case {
        int32_t pixelSize;
        bool bigToSmall;
        QelZRect srcRect;
        QelZPoint dstPos;
    };
    const Case cases[] = {
        {4, true, QelZRect(5, 7, 300, 290), QelZPoint(-20, 11)},
        {4, false, QelZRect(-70, -50, 200, 100), QelZPoint(33, 130)},
        {4, true, QelZRect(127, 127, 129, 129), QelZPoint(63, 47)},  // four pixels, four blocks each side
        {4, false, QelZRect(0, 0, 64, 48), QelZPoint(128, 256)},     // whole blocks onto whole blocks
        {8, true, QelZRect(10, 3, 150, 140), QelZPoint(-1, -1)},
        {8, false, QelZRect(-3, 60, 130, 61), QelZPoint(200, -90)},  // one row
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "pixel size " << c.pixelSize << " big to small " << c.bigToSmall
                                        << " src (" << c.srcRect.left << "," << c.srcRect.top << ")");
        QelZTccb* big = section->CreateTccb(c.pixelSize, nullptr, 0, -1, 0, nullptr, -1);
        QelZTccb* little = small->CreateTccb(c.pixelSize, nullptr, 0, -1, 0, nullptr, -1);
        ASSERT_NE(big, nullptr);
        ASSERT_NE(little, nullptr);
        ASSERT_NE(big->GetBlockWidth(), little->GetBlockWidth());
        ASSERT_NE(big->GetBlockHeight(), little->GetBlockHeight());
        QelZTccb* src = c.bigToSmall ? big : little;
        QelZTccb* dst = c.bigToSmall ? little : big;
        const QelZRect srcArea(c.srcRect.left - 2, c.srcRect.top - 2, c.srcRect.right + 2, c.srcRect.bottom + 2);
        const QelZRect area(c.dstPos.x - 130, c.dstPos.y - 100, c.dstPos.x + int32_t(c.srcRect.Width()) + 130,
                            c.dstPos.y + int32_t(c.srcRect.Height()) + 100);
        Fill(src, srcArea, 1);
        Fill(dst, area, 2);
        const QelZRect validBefore = dst->GetValidRect();
        const auto srcPic = Read(src, srcArea);
        const auto before = Read(dst, area);

        ASSERT_EQ(T::BlockTransfer(src, c.srcRect, dst, c.dstPos, nullptr), 0);

        const size_t ps = size_t(c.pixelSize);
        EXPECT_TRUE(Read(dst, area) == Expect(before, area, srcPic, srcArea, c.srcRect, c.dstPos, ps));
        EXPECT_TRUE(Read(src, srcArea) == srcPic);
        const QelZRect& v = dst->GetValidRect();
        EXPECT_EQ(v.left, std::min(validBefore.left, c.dstPos.x));
        EXPECT_EQ(v.bottom, std::max<int32_t>(validBefore.bottom, c.dstPos.y + int32_t(c.srcRect.Height())));
        EXPECT_EQ(section->DisposeTccb(big), 0);
        EXPECT_EQ(small->DisposeTccb(little), 0);
    }
    mgr2.Dispose(small);
}

TEST_F(TccbTransfer, BlockTransferStatuses) {
    QelZTccb* a = NewImage(4);
    QelZTccb* wide = NewImage(8);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(wide, nullptr);
    const QelZRect r(0, 0, 10, 10);
    EXPECT_EQ(T::BlockTransfer(a, r, wide, QelZPoint(0, 0), nullptr), kQelZTccbErrPixelSize);
    EXPECT_EQ(T::BlockTransfer(nullptr, r, a, QelZPoint(0, 0), nullptr), kQelZTccbErrRefused);
    EXPECT_EQ(T::BlockTransfer(a, r, nullptr, QelZPoint(0, 0), nullptr), kQelZTccbErrRefused);
    // A destination past the end of the plane.
    EXPECT_EQ(T::BlockTransfer(a, r, wide, QelZPoint(INT32_MAX - 5, 0), nullptr), kQelZTccbErrRefused);
    // An empty rectangle copies nothing and leaves the valid rectangle alone.
    const QelZRect valid = a->GetValidRect();
    EXPECT_EQ(T::BlockTransfer(wide, QelZRect(5, 5, 5, 20), a, QelZPoint(100, 100), nullptr), 0);
    EXPECT_EQ(a->GetValidRect(), valid);
}

// Progress advances once per source piece and a cancel stops the walk after the advance that
// saw it; the valid rectangle still covers the whole destination rectangle.
TEST_F(TccbTransfer, BlockTransferProgressAndCancel) {
    QelZTccb* src = NewImage();
    QelZTccb* dst = NewImage();
    ASSERT_NE(src, nullptr);
    ASSERT_NE(dst, nullptr);
    const QelZRect area(0, 0, 384, 256);
    Fill(src, area, 1);
    const auto srcPic = Read(src, area);
    // Source (10, 0, 300, 256): 3 block columns; destination rows cut at 128 - 5 and 256 - 5:
    // bands of 123, 5, 123 and 5 rows, so 12 pieces.
    const QelZRect rect(10, 0, 300, 256);
    const QelZPoint at(20, 5);
    {
        QelZProgress whole;
        ASSERT_EQ(T::BlockTransfer(src, rect, dst, at, &whole), 0);
        EXPECT_EQ(whole.GetTotalCount(), 12);
        EXPECT_EQ(whole.GetCount(), 12);
        EXPECT_FALSE(whole.IsRunning());
        EXPECT_EQ(whole.GetPercent(), 100);
    }
    QelZTccb* dst2 = NewImage();
    ASSERT_NE(dst2, nullptr);
    CancelAt first(1);
    EXPECT_EQ(T::BlockTransfer(src, rect, dst2, at, &first), kQelZTccbCancelled);
    EXPECT_EQ(first.GetCount(), 1);
    EXPECT_FALSE(first.IsRunning());
    EXPECT_EQ(dst2->GetValidRect(), QelZRect(20, 5, 310, 261));
    const std::vector<unsigned char> zeros(size_t(290) * 256 * 4, 0);
    EXPECT_TRUE(Read(dst2, QelZRect(20, 5, 310, 261)) == zeros);

    // A cancel on the second advance keeps the first piece: source columns 10 .. 127 of the
    // first band (rows 0 .. 122).
    QelZTccb* dst3 = NewImage();
    ASSERT_NE(dst3, nullptr);
    CancelAt second(2);
    EXPECT_EQ(T::BlockTransfer(src, rect, dst3, at, &second), kQelZTccbCancelled);
    for (int32_t y = 0; y < 130; y += 3)
        for (int32_t x = 10; x < 300; x += 7) {
            uint32_t got = 0, want = 0;
            dst3->GetPixel(at.x + x - 10, at.y + y, &got);
            if (x < 128 && y < 123) std::memcpy(&want, &srcPic[(size_t(y) * 384 + size_t(x)) * 4], 4);
            ASSERT_EQ(got, want) << x << "," << y;
        }
}

// ---------------------------------------------------------------------------------------------
// Copies of a rectangle onto itself shifted

enum class Op { Block, BlockEx, XFer };

TEST_F(TccbTransfer, SelfOverlappingCopiesEqualAReferenceShift) {
    struct Case {
        Op op;
        int32_t dx, dy;
    };
    const Case cases[] = {
        {Op::Block, 1, 0},  {Op::Block, -1, 0},   {Op::Block, 0, 1},   {Op::Block, 0, -1},
        {Op::Block, 3, -2}, {Op::Block, 270, 0},  // touching: the copy starts at the source's right edge
        {Op::BlockEx, 1, 0}, {Op::BlockEx, 0, 1}, {Op::BlockEx, -2, -1},
        {Op::XFer, 1, 0},   {Op::XFer, 0, 1},     {Op::XFer, -1, -3},
    };
    const QelZRect area(-150, -150, 450, 450);
    const QelZRect rect(-20, -10, 250, 260);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "op " << int(c.op) << " shift " << c.dx << "," << c.dy);
        QelZTccb* image = NewImage();
        ASSERT_NE(image, nullptr);
        Fill(image, area, 3);
        const auto before = Read(image, area);
        const QelZPoint at(rect.left + c.dx, rect.top + c.dy);
        int16_t st = -999;
        switch (c.op) {
            case Op::Block: st = T::BlockTransfer(image, rect, image, at, nullptr); break;
            case Op::BlockEx:
                st = T::BlockTransferEx(image, rect, image, at, T::ALPHABLEND_COPY, 0, nullptr);
                break;
            case Op::XFer: st = T::BlockXFer(image, rect, at, nullptr); break;
        }
        ASSERT_EQ(st, 0);
        EXPECT_TRUE(Read(image, area) == Expect(before, area, before, area, rect, at, 4));
        // The duplicate made for the copy is gone again.
        EXPECT_EQ(section->GetTccbNum(), 1);
        EXPECT_EQ(section->DisposeTccb(image), 0);
    }
}

// ---------------------------------------------------------------------------------------------
// Line-wise copy with alpha-blend methods

struct Px {
    uint8_t b, g, r, a;
};

TEST_F(TccbTransfer, BlockTransferExMethodFigures) {
    struct Case {
        int32_t method;
        Px src, dst, want;
    };
    const Case cases[] = {
        {0, {200, 10, 255, 128}, {100, 250, 0, 77}, {200, 10, 255, 128}},
        // Source alpha: colour mixed, destination alpha kept.
        {1, {200, 10, 255, 0}, {100, 250, 0, 77}, {100, 250, 0, 77}},
        {1, {200, 10, 255, 255}, {100, 250, 0, 77}, {200, 10, 255, 77}},
        {1, {200, 10, 255, 128}, {100, 250, 0, 77}, {150, 129, 128, 77}},
        // Composite.
        {2, {200, 10, 255, 0}, {100, 250, 0, 77}, {100, 250, 0, 77}},
        {2, {200, 10, 255, 255}, {100, 250, 0, 77}, {200, 10, 255, 255}},
        {2, {200, 10, 255, 9}, {100, 250, 0, 0}, {200, 10, 255, 9}},
        {2, {200, 10, 255, 128}, {100, 250, 0, 255}, {150, 129, 128, 255}},
        {2, {200, 10, 255, 128}, {100, 250, 0, 128}, {166, 89, 170, 191}},
        // Every other method composites too.
        {3, {200, 10, 255, 128}, {100, 250, 0, 128}, {166, 89, 170, 191}},
        {7, {200, 10, 255, 128}, {100, 250, 0, 128}, {166, 89, 170, 191}},
    };
    const QelZRect srcRect(120, 126, 135, 131);  // across block boundaries of both images
    const QelZPoint at(250, 253);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "method " << c.method << " sa " << int(c.src.a) << " da " << int(c.dst.a));
        QelZTccb* src = NewImage(4, &c.src, 4);
        QelZTccb* dst = NewImage(4, &c.dst, 4);
        ASSERT_NE(src, nullptr);
        ASSERT_NE(dst, nullptr);
        ASSERT_EQ(T::BlockTransferEx(src, srcRect, dst, at, T::_ALPHABLEND_METHOD(c.method), 2, nullptr), 0);
        const QelZRect dstRect(at.x, at.y, at.x + 15, at.y + 5);
        for (int32_t y = dstRect.top - 1; y <= dstRect.bottom; ++y)
            for (int32_t x = dstRect.left - 1; x <= dstRect.right; ++x) {
                Px got{};
                ASSERT_EQ(dst->GetPixel(x, y, &got), 0);
                const bool inside = x >= dstRect.left && x < dstRect.right && y >= dstRect.top && y < dstRect.bottom;
                const Px& want = inside ? c.want : c.dst;
                ASSERT_TRUE(std::memcmp(&got, &want, 4) == 0)
                    << x << "," << y << ": " << int(got.b) << " " << int(got.g) << " " << int(got.r) << " "
                    << int(got.a);
            }
        EXPECT_EQ(dst->GetValidRect(), dstRect);
        EXPECT_EQ(section->DisposeTccb(src), 0);
        EXPECT_EQ(section->DisposeTccb(dst), 0);
    }
}

TEST_F(TccbTransfer, BlockTransferExStatuses) {
    QelZTccb* a = NewImage(4);
    QelZTccb* wide = NewImage(8);
    QelZTccb* rgb = NewImage(3);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(wide, nullptr);
    ASSERT_NE(rgb, nullptr);
    const QelZPoint at(0, 0);
    // Nothing to do comes before the pixel size.
    EXPECT_EQ(T::BlockTransferEx(wide, QelZRect(0, 0, 0, 10), a, at, T::ALPHABLEND_COPY, 0, nullptr), 0);
    EXPECT_EQ(T::BlockTransferEx(a, QelZRect(0, 0, 10, 0), wide, at, T::ALPHABLEND_COMPOSITE, 0, nullptr), 0);
    const QelZRect r(0, 0, 10, 10);
    EXPECT_EQ(T::BlockTransferEx(wide, r, a, at, T::ALPHABLEND_COPY, 0, nullptr), kQelZTccbErrPixelSize);
    EXPECT_EQ(T::BlockTransferEx(a, r, wide, at, T::ALPHABLEND_SRCALPHA, 0, nullptr), kQelZTccbErrPixelSize);
    EXPECT_EQ(T::BlockTransferEx(rgb, r, rgb, QelZPoint(20, 0), T::ALPHABLEND_COPY, 0, nullptr), kQelZTccbErrPixelSize);
    EXPECT_EQ(T::BlockTransferEx(nullptr, r, a, at, T::ALPHABLEND_COPY, 0, nullptr), kQelZTccbErrRefused);
    // A rectangle too wide for a line buffer.
    EXPECT_EQ(T::BlockTransferEx(a, QelZRect(INT32_MIN, 0, INT32_MAX, 1), a, QelZPoint(INT32_MIN, 5),
                                 T::ALPHABLEND_COPY, 0, nullptr),
              kQelZTccbErrSequential);
}

// ---------------------------------------------------------------------------------------------
// Row-wise copy

TEST_F(TccbTransfer, BlockXFerCopiesAnyEqualPixelSize) {
    const QelZRect area(-10, -10, 300, 200);
    const QelZRect rect(-3, 5, 260, 140);
    for (int32_t ps : {1, 3, 4, 8}) {
        SCOPED_TRACE(ps);
        QelZTccb* src = NewImage(ps);
        QelZTccb* dst = NewImage(ps);
        ASSERT_NE(src, nullptr);
        ASSERT_NE(dst, nullptr);
        Fill(src, area, 4);
        const QelZRect dstArea(-200, -200, 200, 200);
        const auto srcPic = Read(src, area);
        const auto before = Read(dst, dstArea);
        const QelZPoint at(-130, -71);
        ASSERT_EQ(T::BlockXFer(src, rect, at, dst), 0);
        EXPECT_TRUE(Read(dst, dstArea) == Expect(before, dstArea, srcPic, area, rect, at, size_t(ps)));
        EXPECT_EQ(dst->GetValidRect(), QelZRect(-130, -71, -130 + 263, -71 + 135));
        EXPECT_EQ(section->DisposeTccb(src), 0);
        EXPECT_EQ(section->DisposeTccb(dst), 0);
    }
}

TEST_F(TccbTransfer, BlockXFerStatuses) {
    QelZTccb* rgb = NewImage(3);
    QelZTccb* rgba = NewImage(4);
    ASSERT_NE(rgb, nullptr);
    ASSERT_NE(rgba, nullptr);
    const _QELZRECT r = {0, 0, 10, 10};
    const _QELZPOINT at = {0, 0};
    EXPECT_EQ(T::BlockXFer(rgb, r, at, rgba), kQelZTccbErrRefused);
    EXPECT_EQ(T::BlockXFer(nullptr, r, at, rgba), kQelZTccbErrRefused);
    const _QELZRECT empty = {5, 5, 5, 9};
    EXPECT_EQ(T::BlockXFer(rgba, empty, at, rgba), kQelZTccbErrRefused);
}

}  // namespace
