#include "qelz/tccb/QelZTccbPixelsIO.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qelz/tccb/QelZTccb.h"
#include "qelz/tccb/QelZTccbSection.h"
#include "TccbTestSupport.h"

namespace {

using IO = QelZTccbPixelsIO;
using tccbtest::Read;
using O = QelZTiffExifTypeDefine::_ORIENTATION;

O Orient(int32_t v) { return static_cast<O>(v); }

// Where the pixel (x, y) of a stored W x H image lands in the image as an Exif orientation
// shows it (first an optional left-right mirror, then a clockwise turn).
QelZPoint Lands(int32_t o, int32_t x, int32_t y, int32_t W, int32_t H) {
    switch (o) {
    case 1: return {x, y};
    case 2: return {W - 1 - x, y};
    case 3: return {W - 1 - x, H - 1 - y};
    case 4: return {x, H - 1 - y};
    case 5: return {y, x};
    case 6: return {H - 1 - y, x};
    case 7: return {H - 1 - y, W - 1 - x};
    default: return {y, W - 1 - x};
    }
}

class PixelsIO : public tccbtest::StoreFixture {
protected:
    // An image whose rect holds one letter per pixel, row by row ("abc", "def").
    QelZTccb* Letters(const QelZRect& at, const char* text) {
        QelZTccb* image = NewImage(4);
        const int32_t w = int32_t(at.Width());
        for (int32_t i = 0; text[i]; ++i) {
            const unsigned char px[4] = {uint8_t(text[i]), 0, 0, 255};
            EXPECT_EQ(image->SetPixel(at.left + i % w, at.top + i / w, px), 0);
        }
        return image;
    }
    // The lines of a rectangle read in an orientation, as letters separated by spaces.
    std::string ReadLetters(QelZTccb* image, int32_t o, const QelZRect& rect) {
        IO io;
        EXPECT_EQ(io.BeginAccess(image, Orient(o), 0, &rect, 1), 0);
        const int32_t lines = o <= 4 ? int32_t(rect.Height()) : int32_t(rect.Width());
        std::string out;
        std::vector<unsigned char> line(size_t(io.GetLineLength()) * 4);
        for (int32_t k = 0; k < lines; ++k) {
            EXPECT_EQ(io.GetPixels(line.data()), 0);
            if (k) out += ' ';
            for (int32_t i = 0; i < io.GetLineLength(); ++i) out += char(line[size_t(i) * 4]);
        }
        io.EndAccess(nullptr);
        return out;
    }
    void WriteRect(QelZTccb* image, const QelZRect& rect, const std::vector<unsigned char>& px) {
        const QelZRect at(0, 0, int32_t(rect.Width()), int32_t(rect.Height()));
        ASSERT_EQ(image->SetPixel(rect, at, px.data(), QelZPoint(at.right, at.bottom)), 0);
    }
};

}  // namespace

TEST(QelZTccbPixelsIOTest, ConvertRect) {
    const QelZRect r(10, 20, 110, 70);
    const QelZRect a = IO::ConvertRect(r, Orient(6), IO::CONVERT_KEEP_POSITION);
    EXPECT_TRUE(a.left == 10 && a.top == 20 && a.right == 60 && a.bottom == 120);
    const QelZRect b = IO::ConvertRect(r, Orient(6), IO::CONVERT_TO_ORIGIN);
    EXPECT_TRUE(b.left == 0 && b.top == 0 && b.right == 50 && b.bottom == 100);
    const QelZRect c = IO::ConvertRect(r, Orient(3), IO::CONVERT_TO_ORIGIN);
    EXPECT_TRUE(c.left == 0 && c.top == 0 && c.right == 100 && c.bottom == 50);
}

TEST_F(PixelsIO, RunsAcrossBlocks) {
    QelZTccb* image = NewImage(4);  // 128 x 128 blocks
    IO io;
    ASSERT_EQ(io.BeginAccess(image, 100, 0, 200, Orient(1), 0, 1), 0);
    EXPECT_EQ(io.GetBlockCount(), 3);
    EXPECT_EQ(io.GetFirstRun(), 28);
    EXPECT_EQ(io.GetMiddleRun(), 128);
    EXPECT_EQ(io.GetLastRun(), 44);
    ASSERT_EQ(io.BeginAccess(image, 100, 0, 20, Orient(1), 0, 1), 0);
    EXPECT_EQ(io.GetBlockCount(), 1);
    EXPECT_EQ(io.GetFirstRun(), 20);
    EXPECT_EQ(io.GetMiddleRun(), 0);
    EXPECT_EQ(io.GetLastRun(), 0);
    // Up a column from y = 5 for 300 pixels: 6 in block row 0, 128 in rows -1 and -2, 38 in -3.
    ASSERT_EQ(io.BeginAccess(image, 7, 5, 300, Orient(7), 0, 1), 0);
    EXPECT_EQ(io.GetBlockCount(), 4);
    EXPECT_EQ(io.GetFirstRun(), 6);
    EXPECT_EQ(io.GetMiddleRun(), 128);
    EXPECT_EQ(io.GetLastRun(), 38);
    io.EndAccess(nullptr);
}

TEST_F(PixelsIO, ThreeByTwoInEveryOrientation) {
    const QelZRect at(-1, 126, 2, 128);  // straddles block column and block row edges
    QelZTccb* image = Letters(at, "abcdef");
    // The lines each orientation reads.
    EXPECT_EQ(ReadLetters(image, 1, at), "abc def");
    EXPECT_EQ(ReadLetters(image, 2, at), "cba fed");
    EXPECT_EQ(ReadLetters(image, 3, at), "fed cba");
    EXPECT_EQ(ReadLetters(image, 4, at), "def abc");
    EXPECT_EQ(ReadLetters(image, 5, at), "ad be cf");
    EXPECT_EQ(ReadLetters(image, 6, at), "cf be ad");
    EXPECT_EQ(ReadLetters(image, 7, at), "fc eb da");
    EXPECT_EQ(ReadLetters(image, 8, at), "da eb fc");

    // Writing the rows in orientation o shows the image as orientation o turns it.
    const char* text = "abcdef";
    for (int32_t o = 1; o <= 8; ++o) {
        QelZTccb* out = NewImage(4);
        ASSERT_EQ(IO::TransferImage(out, image, Orient(o), &at, IO::CONVERT_TO_ORIGIN, 0), 0);
        const QelZRect shown = IO::ConvertRect(at, Orient(o), IO::CONVERT_TO_ORIGIN);
        EXPECT_TRUE(out->GetValidRect().left == 0 && out->GetValidRect().top == 0 &&
                    out->GetValidRect().right == shown.right && out->GetValidRect().bottom == shown.bottom) << o;
        for (int32_t y = 0; y < 2; ++y)
            for (int32_t x = 0; x < 3; ++x) {
                const QelZPoint p = Lands(o, x, y, 3, 2);
                unsigned char px[4] = {0, 0, 0, 0};
                ASSERT_EQ(out->GetPixel(p.x, p.y, px), 0);
                EXPECT_EQ(char(px[0]), text[y * 3 + x]) << "orientation " << o << " pixel " << x << "," << y;
            }
        ASSERT_EQ(section->DisposeTccb(out), 0);
    }
}

TEST_F(PixelsIO, TransferImageTurnsLargeImagesBothWays) {
    // 8-byte pixels have 128 x 64 blocks; the rectangle crosses several of them.
    struct Case {
        int32_t pixelSize;
        QelZRect rect;
    };
    const Case cases[] = {{4, QelZRect(0, 0, 100, 50)}, {8, QelZRect(-70, 100, 230, 290)}, {4, QelZRect(5, -131, 301, 140)}};
    for (const Case& c : cases) {
        const int32_t ps = c.pixelSize;
        const int32_t W = int32_t(c.rect.Width()), H = int32_t(c.rect.Height());
        QelZTccb* src = NewImage(ps);
        const auto pixels = tccbtest::Pattern(c.rect.left, c.rect.top, W, H, 17, ps);
        WriteRect(src, c.rect, pixels);
        for (int32_t o = 1; o <= 8; ++o) {
            QelZTccb* turned = NewImage(ps);
            ASSERT_EQ(IO::TransferImage(turned, src, Orient(o), &c.rect, IO::CONVERT_TO_ORIGIN, 0), 0);
            const QelZRect shown = IO::ConvertRect(c.rect, Orient(o), IO::CONVERT_TO_ORIGIN);
            const auto got = Read(turned, shown);
            const size_t sw = size_t(shown.Width());
            for (int32_t y = 0; y < H; ++y)
                for (int32_t x = 0; x < W; ++x) {
                    const QelZPoint p = Lands(o, x, y, W, H);
                    ASSERT_EQ(std::memcmp(&got[(size_t(p.y) * sw + size_t(p.x)) * size_t(ps)],
                                          &pixels[(size_t(y) * size_t(W) + size_t(x)) * size_t(ps)], size_t(ps)), 0)
                        << "orientation " << o << " pixel " << x << "," << y;
                }
            // Reading in the orientation and writing rows turns it back.
            QelZTccb* back = NewImage(ps);
            ASSERT_EQ(IO::TransferImage(back, turned, Orient(o), &shown, IO::CONVERT_TO_ORIGIN, 1), 0);
            EXPECT_EQ(Read(back, QelZRect(0, 0, W, H)), pixels) << "orientation " << o;
            ASSERT_EQ(section->DisposeTccb(back), 0);
            ASSERT_EQ(section->DisposeTccb(turned), 0);
        }
        // Keeping the position: orientation 6 of the rectangle at its own corner.
        QelZTccb* kept = NewImage(ps);
        ASSERT_EQ(IO::TransferImage(kept, src, Orient(6), nullptr, IO::CONVERT_KEEP_POSITION, 0), 0);
        const QelZRect v = kept->GetValidRect();
        EXPECT_TRUE(v.left == c.rect.left && v.top == c.rect.top && v.Width() == H && v.Height() == W);
        ASSERT_EQ(section->DisposeTccb(kept), 0);
        ASSERT_EQ(section->DisposeTccb(src), 0);
    }
}

TEST_F(PixelsIO, WrongDirectionsAndBadArguments) {
    QelZTccb* image = NewImage(4);
    IO io;
    unsigned char line[400] = {};
    ASSERT_EQ(io.BeginAccess(image, 0, 0, 100, Orient(1), 1, 1), 0);
    EXPECT_EQ(io.GetPixels(line), -1);
    ASSERT_EQ(io.BeginAccess(image, 0, 0, 100, Orient(1), 0, 1), 0);
    EXPECT_EQ(io.SetPixels(line), -1);
    io.EndAccess(nullptr);

    const QelZRect r(0, 0, 10, 10);
    EXPECT_EQ(io.BeginAccess(image, Orient(9), 0, &r, 1), -1);
    EXPECT_EQ(io.GetImage(), nullptr);
    EXPECT_EQ(io.BeginAccess(image, 0, 0, 10, Orient(9), 0, 1), -1);
    EXPECT_EQ(io.GetImage(), nullptr);
    EXPECT_EQ(io.BeginAccess(image, 0, 0, 0, Orient(1), 0, 1), -1);
    EXPECT_EQ(io.BeginAccess(nullptr, 0, 0, 10, Orient(1), 0, 1), -1);
    const QelZRect empty(5, 5, 5, 10);
    EXPECT_EQ(io.BeginAccess(image, Orient(1), 0, &empty, 1), -1);
    EXPECT_EQ(io.BeginAccess(image, INT32_MAX - 5, 0, 10, Orient(1), 0, 1), -1);  // leaves the plane
    EXPECT_EQ(io.GetPixels(line), -1);  // idle
    EXPECT_EQ(io.UnlockPixelBlocks(), -1);
    EXPECT_EQ(IO::TransferImage(nullptr, image, Orient(1), &r, IO::CONVERT_TO_ORIGIN, 0), -1);
    QelZTccb* eight = NewImage(8);
    EXPECT_EQ(IO::TransferImage(eight, image, Orient(1), &r, IO::CONVERT_TO_ORIGIN, 0), -1);
}

TEST_F(PixelsIO, EndAccessReportsTheWrittenRectangle) {
    QelZTccb* image = NewImage(4);
    std::vector<unsigned char> row(400, 0x33);
    IO io;
    ASSERT_EQ(io.BeginAccess(image, 0, 0, 100, Orient(1), 1, 0), 0);
    ASSERT_EQ(io.SetPixels(row.data()), 0);
    ASSERT_EQ(io.SetPixels(row.data()), 0);
    _QELZRECT written = {9, 9, 9, 9};
    EXPECT_EQ(io.EndAccess(&written), 0);
    EXPECT_TRUE(written.left == 0 && written.top == 0 && written.right == 100 && written.bottom == 2);
    EXPECT_TRUE(image->GetValidRect().right == 100 && image->GetValidRect().bottom == 2);
    unsigned char px[4];
    ASSERT_EQ(image->GetPixel(99, 1, px), 0);
    EXPECT_EQ(px[0], 0x33);

    ASSERT_EQ(io.BeginAccess(image, 0, 0, 100, Orient(1), 0, 1), 0);
    ASSERT_EQ(io.GetPixels(row.data()), 0);
    EXPECT_EQ(io.EndAccess(&written), 0);
    EXPECT_TRUE(written.left == 0 && written.top == 0 && written.right == 0 && written.bottom == 0);
}

TEST_F(PixelsIO, LocksStayWhileLinesShareBlocksAndUnlockOnRequest) {
    QelZTccb* image = NewImage(4);
    const QelZRect r(0, 0, 200, 300);
    IO io;
    ASSERT_EQ(io.BeginAccess(image, Orient(1), 1, &r, 1), 0);
    std::vector<unsigned char> row(800, 7);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(io.SetPixels(row.data()), 0);
    // The blocks of the first block row are held by the writer: the table gets them only when
    // they are unlocked.
    EXPECT_EQ(image->GetBlock(0, 0), -1);
    EXPECT_EQ(io.UnlockPixelBlocks(), 0);
    EXPECT_NE(image->GetBlock(0, 0), -1);
    EXPECT_EQ(io.UnlockPixelBlocks(), -1);
    // The next line locks anew and goes on where it was.
    ASSERT_EQ(io.SetPixels(row.data()), 0);
    io.EndAccess(nullptr);
    unsigned char px[4];
    ASSERT_EQ(image->GetPixel(150, 3, px), 0);
    EXPECT_EQ(px[0], 7);
}
