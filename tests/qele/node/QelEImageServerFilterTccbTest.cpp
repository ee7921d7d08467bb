// The tiled-image filter: an inverting (and optionally shifting) transformation served row by
// row and whole, against the computed source; the source area read, 48-bit narrowing and
// 6-byte tiled sources, partial reads, failures, point mapping and the read lock.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "qele/node/NodeTestSupport.h"
#include "qele/node/QelEImageServerFilterTccb.h"
#include "qelz/tccb/QelZTccb.h"

namespace {

using nodetest::FlagProgress;
using nodetest::NodeFixture;
using nodetest::PatternNode;

// A source whose tiled read can hold 6-byte pixels (as a tiled-image node filled with such an
// image does).
class SixByteTiledSource : public PatternNode {
public:
    SixByteTiledSource(const _QELZRECT& rect) : PatternNode(48, rect) {}
    int16_t OpenTccbRead(const _QELZRECT* rect, QelZProgress*, _QELZRECT* filled) override {
        const _QELZRECT r = CalcDefaultRect(rect, 0);
        m_Requests.push_back(r);
        DisposeTccb(m_pTccbRead);
        m_pTccbRead = QelEImageBasicFunctions::CreateTccb(6);
        if (!m_pTccbRead) return -1;
        for (int32_t y = r.top; y < r.bottom; ++y) {
            const std::vector<uint8_t> row = nodetest::RowAt(r.left, r.right, y, 6);
            for (int32_t x = r.left; x < r.right; ++x) m_pTccbRead->SetPixel(x, y, &row[size_t(x - r.left) * 6]);
        }
        if (filled) *filled = r;
        return 0;
    }
};

// Inverts every byte and moves the image by (dx, dy).
class InvertFilter : public QelEImageServerFilterTccb {
public:
    _OBJECT_TYPE GetObjectType() const override { return static_cast<_OBJECT_TYPE>(3998); }
    QelZRect CalcFilteringDstRect(const QelZRect& r, const QelZRect&, const QelZRect&) const override {
        return QelZRect(r.left + dx, r.top + dy, r.right + dx, r.bottom + dy);
    }
    QelZRect CalcFilteringSrcRect(const QelZRect& r, const QelZRect&, const QelZRect&) const override {
        return QelZRect(r.left - dx, r.top - dy, r.right - dx, r.bottom - dy);
    }
    QelZTccb* ExecFilter(QelZTccb* source, const _QELZRECT& rect, const QelZRect&, const QelZRect&) override {
        ++execs;
        if (fail) return nullptr;
        const int32_t ps = source->GetPixelSize();
        QelZTccb* out = QelEImageBasicFunctions::CreateTccb(ps);
        if (!out) return nullptr;
        std::vector<uint8_t> px(static_cast<size_t>(ps));
        for (int32_t y = rect.top; y < rect.bottom; ++y)
            for (int32_t x = rect.left; x < rect.right; ++x) {
                source->GetPixel(x - dx, y - dy, px.data());
                for (auto& b : px) b = uint8_t(~b);
                out->SetPixel(x, y, px.data());
            }
        return out;
    }
    int32_t dx = 0, dy = 0;
    bool fail = false;
    int32_t execs = 0;
};

class QelEImageServerFilterTccbTest : public NodeFixture {};

// The expected row y of rect: the source's pixels at (x - dx, y - dy), inverted.
std::vector<uint8_t> InvertedRow(const _QELZRECT& rect, int32_t y, int32_t bytes, int32_t dx, int32_t dy) {
    std::vector<uint8_t> row = nodetest::RowAt(rect.left - dx, rect.right - dx, y - dy, bytes);
    for (auto& b : row) b = uint8_t(~b);
    return row;
}

TEST_F(QelEImageServerFilterTccbTest, InvertingFilterEqualsReference) {
    const _QELZRECT image{0, 0, 150, 90};
    struct Case {
        int32_t format;
        int32_t dx, dy;
        _QELZRECT rect;
    };
    const Case cases[] = {{32, 0, 0, {10, 5, 140, 80}}, {48, 0, 0, {0, 0, 150, 90}},   {64, 0, 0, {3, 70, 129, 90}},
                          {32, 10, 5, {20, 10, 160, 95}}, {48, 10, 5, {15, 5, 40, 60}}, {64, -7, 3, {0, 3, 143, 93}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        PatternNode src(c.format, image);
        InvertFilter f;
        f.dx = c.dx;
        f.dy = c.dy;
        ASSERT_EQ(f.SetSrc(&src), 0);
        const _QELZRECT ir = f.GetImageRect();
        EXPECT_EQ(ir.left, image.left + c.dx);
        EXPECT_EQ(ir.bottom, image.bottom + c.dy);
        const int32_t bytes = src.GetPixelBytes();
        ASSERT_EQ(f.OpenSequentialRead(&c.rect, nullptr), 0);
        // Only the needed source area was read, once.
        ASSERT_EQ(src.m_Requests.size(), 1u);
        const _QELZRECT want{c.rect.left - c.dx, c.rect.top - c.dy, c.rect.right - c.dx, c.rect.bottom - c.dy};
        EXPECT_EQ(src.m_Requests[0].left, want.left);
        EXPECT_EQ(src.m_Requests[0].top, want.top);
        EXPECT_EQ(src.m_Requests[0].right, want.right);
        EXPECT_EQ(src.m_Requests[0].bottom, want.bottom);
        EXPECT_EQ(src.m_Lines, want.bottom - want.top);
        EXPECT_EQ(src.m_Closes, 1);
        std::vector<uint8_t> row(size_t(c.rect.right - c.rect.left) * bytes + 8, 0xCD);
        for (int32_t y = c.rect.top; y < c.rect.bottom; ++y) {
            if (y == c.rect.top + 1) {  // a null buffer consumes the row
                ASSERT_EQ(f.GetLine(nullptr), 0);
                continue;
            }
            ASSERT_EQ(f.GetLine(row.data()), 0);
            const std::vector<uint8_t> ref = InvertedRow(c.rect, y, bytes, c.dx, c.dy);
            ASSERT_EQ(0, std::memcmp(row.data(), ref.data(), ref.size())) << y;
            // Nothing past the row's end is written (6-byte rows from 8-byte pixels).
            ASSERT_EQ(row[ref.size()], 0xCD);
        }
        EXPECT_EQ(f.CloseSequentialRead(), 0);
        EXPECT_EQ(f.GetTccb(), nullptr);
        // The tiled read hands out the filtered image itself.
        _QELZRECT filled{};
        ASSERT_EQ(f.OpenTccbRead(&c.rect, nullptr, &filled), 0);
        EXPECT_EQ(filled.left, c.rect.left);
        EXPECT_EQ(filled.bottom, c.rect.bottom);
        ASSERT_NE(f.GetTccb(), nullptr);
        EXPECT_EQ(f.GetTccb()->GetPixelSize(), c.format == 32 ? 4 : 8);
        EXPECT_EQ(f.CloseTccbRead(), 0);
        EXPECT_EQ(f.GetTccb(), nullptr);
    }
}

TEST_F(QelEImageServerFilterTccbTest, SixByteTiledSourceIsServedAsItIs) {
    SixByteTiledSource src({0, 0, 40, 20});
    InvertFilter f;
    ASSERT_EQ(f.SetSrc(&src), 0);
    const _QELZRECT r{2, 3, 37, 19};
    ASSERT_EQ(f.OpenSequentialRead(&r, nullptr), 0);
    std::vector<uint8_t> row(size_t(35) * 6 + 4, 0xEE);
    for (int32_t y = r.top; y < r.bottom; ++y) {
        ASSERT_EQ(f.GetLine(row.data()), 0);
        const std::vector<uint8_t> ref = InvertedRow(r, y, 6, 0, 0);
        ASSERT_EQ(0, std::memcmp(row.data(), ref.data(), ref.size())) << y;
        ASSERT_EQ(row[ref.size()], 0xEE);
    }
    EXPECT_EQ(f.CloseSequentialRead(), 0);
}

TEST_F(QelEImageServerFilterTccbTest, PartialReadAndFailures) {
    PatternNode src(32, {0, 0, 60, 50});
    FlagProgress progress;
    src.m_pCancel = &progress;
    src.m_CancelAfter = 10;
    InvertFilter f;
    ASSERT_EQ(f.SetSrc(&src), 0);
    const _QELZRECT r{5, 4, 55, 44};
    _QELZRECT filled{};
    ASSERT_EQ(f.OpenTccbRead(&r, &progress, &filled), 0);
    EXPECT_EQ(filled.left, 5);
    EXPECT_EQ(filled.top, 4);
    EXPECT_EQ(filled.right, 55);
    EXPECT_EQ(filled.bottom, 14);
    QelZTccb* first = f.GetTccb();
    ASSERT_NE(first, nullptr);
    uint8_t px[4];
    ASSERT_EQ(first->GetPixel(6, 13, px), 0);
    EXPECT_EQ(px[0], uint8_t(~nodetest::ByteAt(6, 13, 0)));
    // A failed source open keeps the earlier filtered image.
    src.m_pCancel = nullptr;
    src.m_FailOpen = -5;
    EXPECT_EQ(f.OpenTccbRead(&r, nullptr, nullptr), -5);
    EXPECT_EQ(f.GetTccb(), first);
    // A failed transformation leaves none; the source's image was released.
    src.m_FailOpen = 0;
    f.fail = true;
    const int32_t closes = src.m_Closes;
    EXPECT_EQ(f.OpenTccbRead(&r, nullptr, nullptr), -1);
    EXPECT_EQ(f.GetTccb(), nullptr);
    EXPECT_EQ(src.m_Closes, closes + 1);
    EXPECT_EQ(src.GetTccb(), nullptr);
    // A failed sequential open releases the read lock: another task opens the node.
    EXPECT_EQ(f.OpenSequentialRead(&r, nullptr), -1);
    f.fail = false;
    const _QELZRECT empty{5, 5, 5, 9};
    EXPECT_NE(f.OpenSequentialRead(&empty, nullptr), 0);
    // Closing what is not open releases nothing.
    EXPECT_EQ(f.CloseSequentialRead(), -1);
    EXPECT_EQ(f.GetLine(nullptr), -1);
    std::thread([&] {
        EXPECT_EQ(f.OpenSequentialRead(&r, nullptr), 0);
        EXPECT_EQ(f.CloseSequentialRead(), 0);
    }).join();
}

TEST_F(QelEImageServerFilterTccbTest, GeometryAndPointMapping) {
    InvertFilter f;
    EXPECT_EQ(f.GetImageRect().right, 0);  // no source
    PatternNode empty(32, {5, 5, 5, 9});
    ASSERT_EQ(f.SetSrc(&empty), 0);
    f.dx = 100;
    EXPECT_EQ(f.GetImageRect().left, 5);  // an empty rectangle is returned unchanged
    f.dx = 0;
    PatternNode src(32, {0, 0, 60, 50});
    ASSERT_EQ(f.SetSrc(&src), 0);
    _QELZVECTOR2 p = f.CnvSrc2Dst(_QELZVECTOR2{10.4, 20.6});
    EXPECT_EQ(p.x, 10.0);
    EXPECT_EQ(p.y, 21.0);
    p = f.CnvSrc2Dst(_QELZVECTOR2{2.5, -3.5});
    EXPECT_EQ(p.x, 3.0);
    EXPECT_EQ(p.y, -3.0);
    f.dx = 10;
    f.dy = -4;
    p = f.CnvDst2Src(_QELZVECTOR2{10.4, 20.6});
    EXPECT_EQ(p.x, 0.0);
    EXPECT_EQ(p.y, 25.0);
    f.dx = f.dy = 0;
    p = f.CnvSrc2Dst(_QELZVECTOR2{1e12, -1e12});  // held to the 32-bit range
    EXPECT_GT(p.x, 2.0e9);
    EXPECT_LT(p.y, -2.0e9);
}

}  // namespace
