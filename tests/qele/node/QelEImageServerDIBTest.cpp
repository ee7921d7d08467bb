// The bitmap node: 24- and 32-bit bitmaps stored bottom-up and top-down, owned copies and the
// caller's memory, rows in picture order, reads clipped to the bitmap, and the tiled read.
#include <chrono>
#include <cstring>
#include <future>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "qele/node/NodeTestSupport.h"
#include "qele/node/QelEImageServerDIB.h"
#include "qelz/layer/QelZDIB.h"

namespace {

using nodetest::NodeFixture;

int32_t Pitch(int32_t width, int32_t bits) { return (width * bits + 31) / 32 * 4; }

// Bitmap memory of a picture of width x |height| computed pixels: bottom row first for a
// positive height, top row first for a negative one; padding bytes 0xEE.
std::vector<uint8_t> Memory(int32_t width, int32_t height, int32_t bits) {
    const int32_t rows = height < 0 ? -height : height, bytes = bits / 8, pitch = Pitch(width, bits);
    std::vector<uint8_t> mem(size_t(pitch) * size_t(rows), 0xEE);
    for (int32_t y = 0; y < rows; ++y) {
        const int32_t m = height > 0 ? rows - 1 - y : y;
        const std::vector<uint8_t> row = nodetest::RowAt(0, width, y, bytes);
        std::memcpy(mem.data() + size_t(m) * size_t(pitch), row.data(), row.size());
    }
    return mem;
}

// The picture's pixels of rect as a node delivers them: parts outside the picture stay 0x77.
std::vector<uint8_t> Reference(const _QELZRECT& rect, int32_t width, int32_t rows, int32_t bytes) {
    std::vector<uint8_t> out;
    for (int32_t y = rect.top; y < rect.bottom; ++y)
        for (int32_t x = rect.left; x < rect.right; ++x)
            for (int32_t k = 0; k < bytes; ++k)
                out.push_back(x >= 0 && x < width && y >= 0 && y < rows ? nodetest::ByteAt(x, y, k) : 0x77);
    return out;
}

std::vector<uint8_t> ReadRect(QelEImageServerDIB& node, const _QELZRECT* rect, int16_t* openStatus = nullptr) {
    const _QELZRECT r = rect ? *rect : node.GetImageRect();
    const int16_t st = node.OpenSequentialRead(rect, nullptr);
    if (openStatus) *openStatus = st;
    if (st != 0) return {};
    std::vector<uint8_t> out, row(size_t(r.right - r.left) * size_t(node.GetPixelBytes()));
    for (int32_t y = r.top; y < r.bottom; ++y) {
        std::fill(row.begin(), row.end(), 0x77);
        EXPECT_EQ(node.GetLine(row.data()), 0);
        out.insert(out.end(), row.begin(), row.end());
    }
    EXPECT_EQ(node.GetLine(row.data()), -1);  // past the bottom
    EXPECT_EQ(node.CloseSequentialRead(), 0);
    return out;
}

TEST(QelEImageServerDIB, FreshNodeDoesNotHoldItsLock) {
    QelEImageServerDIB node;
    EXPECT_EQ(node.GetObjectType(), 110);
    EXPECT_EQ(node.GetPixelFormat(), -1);
    EXPECT_EQ(node.GetPixelBytes(), 0);
    EXPECT_EQ(node.GetDIB(), nullptr);
    EXPECT_EQ(node.GetPixelPointer(), nullptr);
    EXPECT_EQ(node.OpenSequentialRead(nullptr, nullptr), -1);
    auto other = std::async(std::launch::async, [&] { return node.OpenSequentialRead(nullptr, nullptr); });
    ASSERT_EQ(other.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(other.get(), -1);
    EXPECT_EQ(QelEImageServerDIB::Cast(static_cast<QelEImageServer*>(&node)), &node);
    EXPECT_EQ(node.SetIS(&node, nullptr, 1, nullptr, 0, QelZTiffExifTypeDefine::_ORIENTATION(1), 0), -1);
}

TEST(QelEImageServerDIB, FormatsAndRanges) {
    QelZDIB d24(7, 5, 24), d32(7, 5, 32), d8(7, 5, 8);
    QelEImageServerDIB node;
    ASSERT_EQ(node.SetDIB(&d24, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(node.GetPixelFormat(), 24);
    EXPECT_EQ(node.GetPixelBytes(), 3);
    EXPECT_EQ(node.GetPixelBits(), 24);
    EXPECT_EQ(node.GetPixelMaxValue().r, 255);
    EXPECT_EQ(node.GetPixelMaxValue().a, 0);
    EXPECT_EQ(node.GetPixelMinValue().b, 0);
    EXPECT_EQ(QelZRect(node.GetImageRect()), QelZRect(0, 0, 7, 5));
    ASSERT_EQ(node.SetDIB(&d32, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(node.GetPixelFormat(), 32);
    EXPECT_EQ(node.GetPixelMaxValue().a, 255);
    const _QELZPIXEL64 mn{1, 2, 3, 4}, mx{10, 20, 30, 40};
    const QelEImageServer::_COLORADDRESS ca = 3;
    ASSERT_EQ(node.SetDIB(&d32, &mn, &mx, &ca), 0);
    EXPECT_EQ(node.GetPixelMinValue().a, 4);
    EXPECT_EQ(node.GetPixelMaxValue().g, 20);
    EXPECT_EQ(node.GetColorAddress(), 3);
    const _QELZPIXEL64 other{9, 9, 9, 9};
    EXPECT_EQ(node.SetDIB(&d8, &other, &other, &ca), QelEImageServerDIB::kErrBitCount);
    EXPECT_EQ(node.GetPixelFormat(), 0);
    EXPECT_EQ(node.GetPixelMaxValue().g, 20);  // not applied
    EXPECT_EQ(node.SetDIB(d8.GetPixelPointer(), 7, 5, 8, nullptr, nullptr, nullptr), QelEImageServerDIB::kErrBitCount);
    EXPECT_EQ(node.GetDIB(), nullptr);
    EXPECT_EQ(node.OpenSequentialRead(nullptr, nullptr), -1);
}

TEST(QelEImageServerDIB, EveryLayoutEqualsTheReference) {
    const int32_t width = 13, rows = 9;
    const std::vector<_QELZRECT> rects = {{0, 0, width, rows}, {2, 5, 6, 8}, {-3, -2, 5, 4}, {10, 7, 20, 15},
                                          {20, 20, 30, 25}, {0, 8, 13, 9}};
    for (int32_t bits : {24, 32})
        for (int32_t height : {rows, -rows})
            for (bool owned : {true, false}) {
                std::vector<uint8_t> mem = Memory(width, height, bits);
                QelZDIB dib(width, height, bits);
                ASSERT_TRUE(dib.IsAlive());
                ASSERT_EQ(dib.GetLineBytes(), Pitch(width, bits));
                std::memcpy(dib.GetPixelPointer(), mem.data(), mem.size());
                QelEImageServerDIB node;
                if (owned) {
                    ASSERT_EQ(node.SetDIB(&dib, nullptr, nullptr, nullptr), 0);
                    std::memset(dib.GetPixelPointer(), 0, mem.size());  // the node holds its own copy
                } else {
                    ASSERT_EQ(node.SetDIB(mem.data(), width, height, bits, nullptr, nullptr, nullptr), 0);
                    EXPECT_EQ(node.GetPixelPointer(), mem.data());
                }
                EXPECT_EQ(QelZRect(node.GetImageRect()), QelZRect(0, 0, width, rows));
                for (const _QELZRECT& r : rects) {
                    EXPECT_EQ(ReadRect(node, &r), Reference(r, width, rows, bits / 8))
                        << bits << " bits, height " << height << (owned ? " owned" : " borrowed") << ", rect "
                        << r.left << "," << r.top << "," << r.right << "," << r.bottom;
                }
            }
}

TEST(QelEImageServerDIB, NullLinesAndTheCallersMemory) {
    std::vector<uint8_t> mem = Memory(10, 4, 32);
    QelEImageServerDIB node;
    ASSERT_EQ(node.SetDIB(mem.data(), 10, 4, 32, nullptr, nullptr, nullptr), 0);
    std::vector<uint8_t> row(40);
    ASSERT_EQ(node.OpenSequentialRead(nullptr, nullptr), 0);
    // The first row delivered is the last row of the buffer, the top of the picture.
    ASSERT_EQ(node.GetLine(row.data()), 0);
    EXPECT_TRUE(std::equal(row.begin(), row.end(), mem.begin() + 3 * 40));
    ASSERT_EQ(node.GetLine(nullptr), 0);
    ASSERT_EQ(node.GetLine(row.data()), 0);
    EXPECT_TRUE(std::equal(row.begin(), row.end(), mem.begin() + 1 * 40));
    ASSERT_EQ(node.CloseSequentialRead(), 0);
    // A change to the caller's memory shows in the next read.
    mem[0] = uint8_t(mem[0] + 1);
    const _QELZRECT last{0, 3, 1, 4};
    EXPECT_EQ(ReadRect(node, &last)[0], mem[0]);
}

class QelEImageServerDIBTiled : public NodeFixture {};

TEST_F(QelEImageServerDIBTiled, TiledReadEqualsTheBitmap) {
    std::vector<uint8_t> mem = Memory(150, 140, 32);
    QelEImageServerDIB node;
    ASSERT_EQ(node.SetDIB(mem.data(), 150, 140, 32, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(node.OpenTccbRead(nullptr, nullptr, nullptr), 0);
    ASSERT_NE(node.GetTccb(), nullptr);
    EXPECT_EQ(node.GetTccb()->GetPixelSize(), 4);
    EXPECT_EQ(Pixels(node.GetTccb(), {0, 0, 150, 140}), Expected({0, 0, 150, 140}, 4));
}

}  // namespace
