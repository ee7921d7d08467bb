#include "qelz/tccb/QelZTccbSequential.h"

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "qelz/colour/QelZColorBlend.h"
#include "qelz/tccb/QelZTccb.h"
#include "qelz/tccb/QelZTccbSection.h"
#include "qelz/vm/QelZMemVirtualStatus.h"
#include "TccbTestSupport.h"

namespace {

using S = QelZTccbSequential;
using tccbtest::Blocks;
using tccbtest::Pattern;
using tccbtest::PixelAt;
using tccbtest::Read;  // the image's rectangle access, independent of the line access

struct Px {
    uint8_t b, g, r, a;
};

uint8_t Transfer(Px* dst, const Px* src, int32_t n, uint32_t mode, const Px* fill = nullptr,
                 const QelZColorBlend* blender = nullptr) {
    return QelZTccb::TransferPixelBlock(dst, src, n, mode, 4, fill, blender);
}

bool Eq(const Px& a, const Px& b) { return a.b == b.b && a.g == b.g && a.r == b.r && a.a == b.a; }

class Sequential : public tccbtest::StoreFixture {
protected:
    // Writes rect of image with the pattern of seed through a writer, line by line.
    void WritePattern(QelZTccb* image, const QelZRect& rect, uint32_t seed, uint8_t compare = 0,
                      uint8_t optimize = 1) {
        const int32_t ps = image->GetPixelSize();
        const auto buf = Pattern(rect.left, rect.top, int32_t(rect.Width()), int32_t(rect.Height()), seed, ps);
        S* w = image->BeginSequentialAccess(rect, 1, optimize, compare, S::kModeCopy, nullptr, nullptr);
        ASSERT_NE(w, nullptr);
        const size_t lineBytes = size_t(rect.Width()) * size_t(ps);
        for (int64_t y = 0; y < rect.Height(); ++y) ASSERT_EQ(w->SetLine(buf.data() + size_t(y) * lineBytes), 0);
        int16_t st = -999;
        QelZTccb::EndSequentialAccess(w, &st);
        ASSERT_EQ(st, 0);
    }
    // Reads rect through a reader.
    std::vector<unsigned char> ReadLines(QelZTccb* image, const QelZRect& rect) {
        const int32_t ps = image->GetPixelSize();
        const size_t lineBytes = size_t(rect.Width()) * size_t(ps);
        std::vector<unsigned char> out(lineBytes * size_t(rect.Height()));
        S* r = image->BeginSequentialAccess(rect, 0, 0, 0, S::kModeCopy, nullptr, nullptr);
        EXPECT_NE(r, nullptr);
        if (!r) return out;
        for (int64_t y = 0; y < rect.Height(); ++y) {
            const void* line = r->GetLine();
            EXPECT_NE(line, nullptr);
            if (!line) break;
            std::memcpy(out.data() + size_t(y) * lineBytes, line, lineBytes);
        }
        QelZTccb::EndSequentialAccess(r);
        return out;
    }
};

}  // namespace

// ---- Transfer modes ----

TEST(QelZTccbTransfer, ModesOnFourBytePixels) {
    const Px src[2] = {{10, 20, 30, 128}, {200, 100, 50, 255}};
    const Px fill = {1, 2, 3, 4};
    struct Case {
        uint32_t mode;
        Px expect0, expect1;
        uint8_t result;
    };
    const Px d0 = {100, 100, 100, 100}, d1 = {50, 60, 70, 200};
    const Case cases[] = {
        {S::kModeCopyColor, {10, 20, 30, 100}, {200, 100, 50, 200}, 1},
        // floor((d x (255 - sa) + s x sa) / 255)
        {S::kModeMixColor, {54, 59, 64, 100}, {200, 100, 50, 200}, 1},
        {S::kModeFillColor, {1, 2, 3, 100}, {1, 2, 3, 200}, 1},
        {S::kModeCopyAlpha, {100, 100, 100, 128}, {50, 60, 70, 255}, 1},
        {S::kModeCopy, {10, 20, 30, 128}, {200, 100, 50, 255}, 1},
        {12345, {10, 20, 30, 128}, {200, 100, 50, 255}, 1},  // unknown modes copy
        {S::kModeFillAlpha, {100, 100, 100, 4}, {50, 60, 70, 4}, 1},
        {S::kModeFill, {1, 2, 3, 4}, {1, 2, 3, 4}, 1},
        // Alpha 100 x 128 / 255 = 50; a source alpha of 255 keeps the destination.
        {S::kModeMulAlpha, {100, 100, 100, 50}, {50, 60, 70, 200}, 1},
    };
    for (const Case& c : cases) {
        Px d[2] = {d0, d1};
        EXPECT_EQ(Transfer(d, src, 2, c.mode, &fill), c.result) << c.mode;
        EXPECT_TRUE(Eq(d[0], c.expect0)) << c.mode;
        EXPECT_TRUE(Eq(d[1], c.expect1)) << c.mode;
    }
}

TEST(QelZTccbTransfer, CompositeOver) {
    // sa = 128 over da = 128: alpha floor((255 x 128 + 255 x 128 - 128 x 128) / 255) = 191.
    Px d[4] = {{10, 20, 30, 128}, {10, 20, 30, 255}, {10, 20, 30, 0}, {10, 20, 30, 77}};
    const Px s[4] = {{200, 100, 50, 128}, {200, 100, 50, 128}, {200, 100, 50, 128}, {1, 2, 3, 0}};
    EXPECT_EQ(Transfer(d, s, 4, S::kModeOver), 1);
    EXPECT_EQ(d[0].a, 191);
    // Colour: (s sa 255 + d da (255 - sa)) through the divisor of D = 48896.
    EXPECT_TRUE(Eq(d[0], Px{136, 73, 43, 191}));
    EXPECT_TRUE(Eq(d[1], Px{(10 * 127 + 200 * 128) / 255, (20 * 127 + 100 * 128) / 255, (30 * 127 + 50 * 128) / 255, 255}));
    EXPECT_TRUE(Eq(d[2], Px{200, 100, 50, 128}));  // an empty destination takes the source
    EXPECT_TRUE(Eq(d[3], Px{10, 20, 30, 77}));     // a transparent source changes nothing
}

TEST(QelZTccbTransfer, ComparedFirstAndEdgeCounts) {
    Px d[3] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 9, 9, 9}};
    const Px same[3] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 9, 9, 9}};
    const Px otherAlpha[3] = {{1, 2, 3, 0}, {5, 6, 7, 0}, {9, 9, 9, 0}};
    EXPECT_EQ(Transfer(d, same, 3, S::kModeCopy), 0);
    EXPECT_EQ(Transfer(d, otherAlpha, 3, S::kModeCopyColor), 0);  // colours equal: nothing
    EXPECT_EQ(Transfer(d, same, 3, S::kModeCopyAlpha), 0);
    const Px opaque[3] = {{0, 0, 0, 255}, {0, 0, 0, 255}, {0, 0, 0, 255}};
    EXPECT_EQ(Transfer(d, opaque, 3, S::kModeMulAlpha), 0);
    EXPECT_TRUE(Eq(d[2], Px{9, 9, 9, 9}));
    // No pixels: compared modes and the alpha product report no change, the others a change.
    EXPECT_EQ(Transfer(d, same, 0, S::kModeCopy), 0);
    EXPECT_EQ(Transfer(d, same, 0, S::kModeMulAlpha), 0);
    EXPECT_EQ(Transfer(d, same, 0, S::kModeFill), 1);
    // Byte-wise copy of other pixel sizes; 4-byte modes refuse them.
    unsigned char a[6] = {1, 2, 3, 4, 5, 6}, b[6] = {1, 2, 3, 4, 5, 7};
    EXPECT_EQ(QelZTccb::TransferPixelBlock(a, b, 2, S::kModeCopy, 3, nullptr, nullptr), 1);
    EXPECT_EQ(a[5], 7);
    uint64_t p8[1] = {0x1122334455667788ull}, f8[1] = {0};
    EXPECT_EQ(QelZTccb::TransferPixelBlock(p8, f8, 1, S::kModeFillColor, 8, f8, nullptr), 0);
    EXPECT_EQ(p8[0], 0x1122334455667788ull);
}

TEST(QelZTccbTransfer, BlenderMode) {
    QelZColorBlend blend;
    ASSERT_TRUE(blend.Init(0x1001));
    Px d[2] = {{10, 20, 30, 128}, {9, 9, 9, 9}};
    const Px s[2] = {{200, 100, 50, 128}, {255, 128, 1, 0}};
    EXPECT_EQ(Transfer(d, s, 2, S::kModeBlender, nullptr, &blend), 1);
    EXPECT_TRUE(Eq(d[0], Px{136, 73, 43, 192}));
    EXPECT_TRUE(Eq(d[1], Px{9, 9, 9, 9}));
    // Without a blender nothing happens.
    EXPECT_EQ(Transfer(d, s, 2, S::kModeBlender), 0);
    EXPECT_TRUE(Eq(d[0], Px{136, 73, 43, 192}));
}

// ---- Readers and writers ----

TEST_F(Sequential, WriteThenReadOddRectanglesPixelExact) {
    const QelZRect rects[] = {
        {-37, -5, 300, 211},  // crosses block edges on every side, negative coordinates
        {100, 120, 101, 500},  // one column
        {0, 0, 128, 128},      // exactly one block (4-byte pixels)
        {129, 255, 700, 257},  // two lines across a block-row edge
        {-300, 60, -1, 190},
    };
    for (int32_t ps : {4, 8}) {
        for (size_t i = 0; i < sizeof(rects) / sizeof(rects[0]); ++i) {
            QelZTccb* image = NewImage(ps);
            ASSERT_NE(image, nullptr);
            // Old content around the rectangle must survive in partial blocks.
            WritePattern(image, QelZRect(-400, -100, 800, 600), 99);
            const QelZRect& r = rects[i];
            WritePattern(image, r, uint32_t(i + 1), uint8_t(i % 2));
            const auto want = Pattern(r.left, r.top, int32_t(r.Width()), int32_t(r.Height()), uint32_t(i + 1), ps);
            EXPECT_EQ(ReadLines(image, r), want) << "pixel size " << ps << " rect " << i;
            EXPECT_EQ(Read(image, r), want) << "pixel size " << ps << " rect " << i;
            // A ring one pixel outside the rectangle still holds the old pattern.
            const QelZRect ring(r.left - 1, r.top - 1, r.right + 1, r.bottom + 1);
            const auto got = Read(image, ring);
            const auto old = Pattern(ring.left, ring.top, int32_t(ring.Width()), int32_t(ring.Height()), 99, ps);
            const size_t w = size_t(ring.Width()), h = size_t(ring.Height());
            for (size_t y = 0; y < h; ++y) {
                for (size_t x = 0; x < w; ++x) {
                    if (y != 0 && y != h - 1 && x != 0 && x != w - 1) continue;
                    ASSERT_EQ(std::memcmp(&got[(y * w + x) * size_t(ps)], &old[(y * w + x) * size_t(ps)], size_t(ps)), 0)
                        << x << "," << y;
                }
            }
            EXPECT_EQ(image->GetValidRect().left, -400);
            EXPECT_EQ(image->GetValidRect().bottom, 600);
            ASSERT_EQ(section->DisposeTccb(image), 0);
        }
    }
}

TEST_F(Sequential, ReaderBufferAndRowChanges) {
    QelZTccb* image = NewImage(4);
    ASSERT_EQ(image->GetBlockWidth(), 128);
    ASSERT_EQ(image->GetBlockHeight(), 128);
    S* r = image->BeginSequentialAccess(QelZRect(10, 10, 20, 20), 0, 0, 0, S::kModeCopy, nullptr, nullptr);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->GetBufferWidth(), 128);
    const auto* line = static_cast<const unsigned char*>(r->GetLine());
    EXPECT_EQ(line, static_cast<const unsigned char*>(r->GetBuffer()) + (10 * 128 + 10) * 4);
    EXPECT_EQ(r->SetLine(nullptr), kQelZTccbErrWriteToReader);
    QelZTccb::EndSequentialAccess(r);

    S* r2 = image->BeginSequentialAccess(QelZRect(0, 120, 5, 140), 0, 0, 0, S::kModeCopy, nullptr, nullptr);
    for (int i = 0; i < 8; ++i) ASSERT_NE(r2->GetLine(), nullptr);
    EXPECT_EQ(r2->GetBufferTop(), 0);
    ASSERT_NE(r2->GetLine(), nullptr);  // the ninth line is row 128
    EXPECT_EQ(r2->GetBufferTop(), 128);
    EXPECT_EQ(r2->SkipLine(100), 11);  // only 11 lines are left
    QelZTccb::EndSequentialAccess(r2);

    S* w = image->BeginSequentialAccess(QelZRect(0, 0, 5, 5), 1, 1, 0, S::kModeCopy, nullptr, nullptr);
    EXPECT_EQ(w->GetLine(), nullptr);
    QelZTccb::EndSequentialAccess(w);
    EXPECT_EQ(image->BeginSequentialAccess(QelZRect(5, 5, 5, 9), 0, 0, 0, S::kModeCopy, nullptr, nullptr), nullptr);
    EXPECT_EQ(QelZTccb::EndSequentialAccess(nullptr), nullptr);
}

TEST_F(Sequential, FillModeWithNullLines) {
    QelZTccb* image = NewImage(4);
    WritePattern(image, QelZRect(0, 0, 300, 300), 5);
    const unsigned char fill[4] = {9, 8, 7, 6};
    const QelZRect rect(50, 70, 260, 200);
    S* w = image->BeginSequentialAccess(rect, 1, 1, 0, S::kModeFill, fill, nullptr);
    ASSERT_NE(w, nullptr);
    for (int64_t y = 0; y < rect.Height(); ++y) ASSERT_EQ(w->SetLine(nullptr), 0);
    int16_t st = -1;
    QelZTccb::EndSequentialAccess(w, &st);
    EXPECT_EQ(st, 0);
    const auto all = Read(image, QelZRect(0, 0, 300, 300));
    const auto old = Pattern(0, 0, 300, 300, 5, 4);
    for (int32_t y = 0; y < 300; ++y) {
        for (int32_t x = 0; x < 300; ++x) {
            const size_t at = (size_t(y) * 300 + size_t(x)) * 4;
            const bool inside = x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom;
            ASSERT_EQ(std::memcmp(&all[at], inside ? fill : &old[at], 4), 0) << x << "," << y;
        }
    }
}

TEST_F(Sequential, ComparedWritesKeepUnchangedBlocksShared) {
    QelZTccb* a = NewImage(4);
    WritePattern(a, QelZRect(0, 0, 384, 256), 3);
    QelZTccb* b = section->DupTccb(a, -1, 0, nullptr);
    ASSERT_NE(b, nullptr);
    const auto before = Blocks(a, 0, 0, 3, 2);
    for (int32_t h : before) EXPECT_EQ(Ref(h), 2);

    // Rewriting equal pixels with compare on: whole and partial blocks stay shared.
    WritePattern(b, QelZRect(0, 0, 384, 256), 3, /*compare*/ 1, /*optimize*/ 0);
    WritePattern(b, QelZRect(10, 20, 300, 250), 3, 1, 0);
    EXPECT_EQ(Blocks(b, 0, 0, 3, 2), before);
    for (int32_t h : before) EXPECT_EQ(Ref(h), 2);

    // Without compare, whole blocks are replaced without being read: they part.
    WritePattern(b, QelZRect(0, 0, 128, 128), 3, 0, 0);
    EXPECT_NE(b->GetBlock(0, 0), a->GetBlock(0, 0));
    EXPECT_EQ(Ref(a->GetBlock(0, 0)), 1);
    // Sharing them again with the other image merges the equal block back.
    EXPECT_EQ(section->Optimize(b, a, nullptr, 0, 0, nullptr, nullptr), 0);
    EXPECT_EQ(b->GetBlock(0, 0), a->GetBlock(0, 0));
    EXPECT_EQ(Ref(a->GetBlock(0, 0)), 2);
}

TEST_F(Sequential, UniformBlocksEndAsOneStoredBlock) {
    // One writer over 10 x 10 blocks: each row merges, the end merges the rows.
    QelZTccb* image = NewImage(4);
    const unsigned char fill[4] = {1, 2, 3, 255};
    S* w = image->BeginSequentialAccess(QelZRect(0, 0, 1280, 1280), 1, 1, 0, S::kModeFill, fill, nullptr);
    for (int i = 0; i < 1280; ++i) ASSERT_EQ(w->SetLine(nullptr), 0);
    QelZTccb::EndSequentialAccess(w);
    const auto cells = Blocks(image, 0, 0, 10, 10);
    for (int32_t h : cells) ASSERT_EQ(h, cells[0]);
    EXPECT_EQ(Ref(cells[0]), 100);
    const int32_t allocated = store()->GetAllocNum();

    // 100 separate writes without merging, then one merge of the image (the hashed pass), and a
    // 5 x 5 image (pairs compared directly).
    for (int32_t side : {10, 5}) {
        QelZTccb* other = NewImage(4);
        for (int32_t by = 0; by < side; ++by)
            for (int32_t bx = 0; bx < side; ++bx) {
                S* one = other->BeginSequentialAccess(QelZRect(bx * 128, by * 128, bx * 128 + 128, by * 128 + 128), 1, 0,
                                                      0, S::kModeFill, fill, nullptr);
                for (int i = 0; i < 128; ++i) ASSERT_EQ(one->SetLine(nullptr), 0);
                QelZTccb::EndSequentialAccess(one);
            }
        const auto separate = Blocks(other, 0, 0, side, side);
        EXPECT_NE(separate[0], separate[1]);
        // Blocks paged out to the swap file take part too.
        EXPECT_EQ(section->Optimize(other, nullptr, nullptr, 1, 1, nullptr, nullptr), 0);
        const auto merged = Blocks(other, 0, 0, side, side);
        for (int32_t h : merged) ASSERT_EQ(h, merged[0]);
        EXPECT_EQ(Ref(merged[0]), side * side);
        EXPECT_EQ(store()->GetAllocNum(), allocated + 2) << side;  // one stored block + the default block
        ASSERT_EQ(section->DisposeTccb(other), 0);
    }
}

TEST_F(Sequential, PartialLastRowIsWrittenAtTheEnd) {
    QelZTccb* image = NewImage(4);
    const auto lines = Pattern(0, 0, 40, 5, 8, 4);
    S* w = image->BeginSequentialAccess(QelZRect(0, 0, 40, 128), 1, 1, 0, S::kModeCopy, nullptr, nullptr);
    for (int y = 0; y < 5; ++y) ASSERT_EQ(w->SetLine(lines.data() + y * 160), 0);
    EXPECT_EQ(image->GetBlock(0, 0), -1);  // nothing reached the image yet
    QelZTccb::EndSequentialAccess(w);
    EXPECT_EQ(Read(image, QelZRect(0, 0, 40, 5)), lines);
    EXPECT_EQ(Read(image, QelZRect(0, 5, 40, 6)), std::vector<unsigned char>(160, 0));
    EXPECT_EQ(image->GetValidRect().bottom, 5);
}

TEST_F(Sequential, SkippedLinesOfAWriterAreNotWritten) {
    QelZTccb* image = NewImage(4);
    WritePattern(image, QelZRect(0, 0, 64, 400), 1);
    const auto mine = Pattern(0, 0, 64, 400, 2, 4);
    S* w = image->BeginSequentialAccess(QelZRect(0, 0, 64, 400), 1, 1, 0, S::kModeCopy, nullptr, nullptr);
    for (int y = 0; y < 10; ++y) ASSERT_EQ(w->SetLine(mine.data() + y * 256), 0);
    EXPECT_EQ(w->SkipLine(200), 200);  // past a whole row of blocks
    for (int y = 210; y < 400; ++y) ASSERT_EQ(w->SetLine(mine.data() + y * 256), 0);
    EXPECT_EQ(w->SetLine(mine.data()), kQelZTccbErrSequential);  // the rectangle is complete
    QelZTccb::EndSequentialAccess(w);
    const auto got = Read(image, QelZRect(0, 0, 64, 400));
    const auto old = Pattern(0, 0, 64, 400, 1, 4);
    for (int y = 0; y < 400; ++y) {
        const bool written = y < 10 || y >= 210;
        ASSERT_EQ(std::memcmp(&got[size_t(y) * 256], written ? &mine[size_t(y) * 256] : &old[size_t(y) * 256], 256), 0) << y;
    }
}

TEST_F(Sequential, FailedLastRowIsReported) {
    // A store of 4 blocks: the default block and three more; the fourth new block fails.
    QelZTccbSection* small = NewSection("small", 4ull * tccbtest::kBlockBytes, 4ull * tccbtest::kBlockBytes);
    ASSERT_NE(small, nullptr);
    QelZTccb* image = small->CreateTccb(4, nullptr, 0, -1, 0, nullptr, -1);
    ASSERT_NE(image, nullptr);
    const unsigned char fill[4] = {1, 1, 1, 1};
    S* w = image->BeginSequentialAccess(QelZRect(0, 0, 512, 10), 1, 0, 0, S::kModeFill, fill, nullptr);
    for (int i = 0; i < 10; ++i) ASSERT_EQ(w->SetLine(nullptr), 0);
    int16_t st = 0;
    QelZTccb::EndSequentialAccess(w, &st);
    EXPECT_EQ(st, kQelZVMErrFull);
    EXPECT_EQ(mgr.Dispose(small), 0);
}
