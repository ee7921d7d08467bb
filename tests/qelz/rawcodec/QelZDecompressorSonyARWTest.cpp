// The Sony ARW plane decompressor: the shared table against its construction rules at every
// range boundary and against the code itself, a column-order plane from the test encoder decoded
// exactly (padding rows, the last padded row, the running sum across columns), data that end
// early, a cancel in the middle of the decode, and eight decoders at once sharing one table.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "qele/raw/ArwTestFile.h"
#include "qelz/io/QelZStorageMemBrowse.h"
#include "qelz/rawcodec/QelZDecompressorSonyARW.h"
#include "qelz/runtime/QelZProgress.h"

using arwtest::BitWriter;
using arwtest::Bytes;

namespace {

// Cancels from the given call of IsCancel on.
class CancelAfter : public QelZProgress {
public:
    explicit CancelAfter(int32_t n) : m_n(n) {}
    uint8_t IsCancel() override { return ++m_calls > m_n ? 1 : 0; }
    int32_t m_calls = 0;

private:
    int32_t m_n;
};

}  // namespace

TEST(QelZDecompressorSonyARW, TableAtEveryRangeBoundary) {
    const int16_t* t = QelZDecompressorSonyARW::GetHuffmanTable();
    ASSERT_NE(t, nullptr);
    struct Row {
        int32_t index;
        int32_t entry;
    } rows[] = {
        {0, -32768}, {1, -32768},                      // fifteen zero bits
        {2, 16}, {3, 16}, {4, 15}, {7, 15}, {8, 14},   // categories 16 .. 9: the category only
        {255, 10}, {256, 9}, {511, 9},
        {512, -255 * 32 + 8}, {513, -255 * 32 + 8},    // category 8: runs of 2
        {1022, 255 * 32 + 8}, {1023, 255 * 32 + 8},
        {1024, -127 * 32 + 7}, {1031, -127 * 32 + 7}, {1032, -126 * 32 + 7}, {2047, 127 * 32 + 7},
        {2048, -63 * 32 + 6}, {4095, 63 * 32 + 6},
        {4096, -31 * 32 + 5}, {8191, 31 * 32 + 5},
        {8192, -15 * 32 + 4}, {8192 + 511, -15 * 32 + 4}, {8192 + 512, -14 * 32 + 4}, {16383, 15 * 32 + 4},
        {0x4000, -7 * 32 + 3}, {0x43FF, -7 * 32 + 3}, {0x4C00, -4 * 32 + 3}, {0x5000, 4 * 32 + 3}, {0x5FFF, 7 * 32 + 3},
        {0x6000, 0}, {0x7FFF, 0},
        {0x8000, -3 * 32 + 2}, {0x8FFF, -3 * 32 + 2}, {0x9000, -2 * 32 + 2}, {0xA000, 2 * 32 + 2}, {0xBFFF, 3 * 32 + 2},
        {0xC000, -1 * 32 + 1}, {0xDFFF, -1 * 32 + 1}, {0xE000, 1 * 32 + 1}, {0xFFFF, 1 * 32 + 1},
    };
    for (const Row& r : rows) EXPECT_EQ(t[r.index], r.entry) << "index " << r.index;
    // The same pointer on every call: built once.
    EXPECT_EQ(QelZDecompressorSonyARW::GetHuffmanTable(), t);
    EXPECT_EQ(QelZDecompressorSonyARW::GetHuffmanTableBuildCount(), 1);
}

TEST(QelZDecompressorSonyARW, TableDecodesEveryShortCode) {
    // Every difference of categories 0 to 8, written by the test encoder and followed by any
    // bits, is found by one look-up with its length.
    const int16_t* t = QelZDecompressorSonyARW::GetHuffmanTable();
    for (int32_t d = -255; d <= 255; ++d) {
        for (uint32_t tail : {0u, 0xFFFFu, 0x5A5Au}) {
            BitWriter w;
            arwtest::PutDifference(&w, d);
            const int used = int(w.out.size()) * 8 + w.bits;
            w.Put(tail, 16);
            const Bytes b = w.Finish();
            const uint32_t top = uint32_t(b[0]) << 8 | b[1];
            const int32_t e = t[top];
            const int32_t c = e & 31;
            ASSERT_LE(c, 8) << d;
            EXPECT_EQ(e >> 5, d);
            EXPECT_EQ(QelZDecompressorSonyARW::nSkipBit[c], used) << d;
        }
    }
}

TEST(QelZDecompressorSonyARW, PlaneDecodesExactly) {
    for (int32_t height : {16, 21, 24, 1}) {
        SCOPED_TRACE(height);
        const int32_t width = 37;
        std::vector<uint16_t> v = arwtest::Samples(width, height, 12, uint32_t(height));
        // Large jumps too: categories 9 to 12 take the long path.
        v[3] = 4095, v[4] = 0, v[size_t(width) * (height - 1)] = 4000;
        Bytes data = {1, 2, 3};  // the plane starts at an offset
        const Bytes plane = arwtest::EncodePlane(v, width, height);
        data.insert(data.end(), plane.begin(), plane.end());
        QelZStorageMemBrowse s(data.data(), uint32_t(data.size()));
        QelZDecompressorSonyARW d;
        ASSERT_EQ(d.Open(&s, QelZSize(width, height), 3, nullptr), 0);
        EXPECT_EQ(d.Open(&s, QelZSize(width, height), 3, nullptr), -1);
        const int32_t padded = (height + 15) / 16 * 16;
        EXPECT_EQ(d.GetPaddedHeight(), padded);
        EXPECT_EQ(d.GetLineDatePtr(-1), nullptr);
        EXPECT_EQ(d.GetLineDatePtr(padded), nullptr);
        for (int32_t row = 0; row < padded; ++row) {
            const uint16_t* line = d.GetLineDatePtr(row);
            ASSERT_NE(line, nullptr) << row;
            for (int32_t x = 0; x < width; ++x) {
                // Padding rows repeat the last row in the encoder; every row is stored, the last
                // padded one too (with a height of 16 it is the image's last row).
                const uint16_t want = v[size_t(std::min(row, height - 1)) * width + x];
                ASSERT_EQ(line[x], want) << "(" << x << ", " << row << ")";
            }
        }
        EXPECT_EQ(d.Close(), 0);
        EXPECT_EQ(d.Close(), -1);
        EXPECT_EQ(d.GetLineDatePtr(0), nullptr);
    }
}

TEST(QelZDecompressorSonyARW, DataEndingEarlyOrTooShortFailEveryLine) {
    const int32_t width = 40, height = 16;
    const std::vector<uint16_t> v = arwtest::Samples(width, height, 12, 3);
    const Bytes plane = arwtest::EncodePlane(v, width, height);
    // Cut inside the plane: the decode runs out of bits.
    for (size_t cut : {plane.size() - 1, plane.size() / 2}) {
        QelZStorageMemBrowse s(plane.data(), uint32_t(cut));
        QelZDecompressorSonyARW d;
        const int16_t st = d.Open(&s, QelZSize(width, height), 0, nullptr);
        if (st != 0) continue;  // refused up front: fewer than three bits a sample
        EXPECT_EQ(d.GetLineDatePtr(0), nullptr) << cut;
        EXPECT_EQ(d.GetLineDatePtr(5), nullptr) << cut;
        EXPECT_TRUE(d.IsFailed());
    }
    // A plane the bytes cannot hold is refused at open, before anything is allocated.
    QelZStorageMemBrowse s(plane.data(), uint32_t(plane.size()));
    QelZDecompressorSonyARW d;
    EXPECT_EQ(d.Open(&s, QelZSize(60000, 60000), 0, nullptr), -1);
    EXPECT_EQ(d.Open(&s, QelZSize(0, 10), 0, nullptr), -1);
    EXPECT_EQ(d.Open(nullptr, QelZSize(10, 10), 0, nullptr), -1);
    EXPECT_EQ(d.Open(&s, QelZSize(width, height), int32_t(plane.size()) + 1, nullptr), -1);
    // Fifteen zero bits are no code of a valid stream.
    Bytes zeros(plane.size(), 0);
    QelZStorageMemBrowse z(zeros.data(), uint32_t(zeros.size()));
    QelZDecompressorSonyARW dz;
    ASSERT_EQ(dz.Open(&z, QelZSize(width, height), 0, nullptr), 0);
    EXPECT_EQ(dz.GetLineDatePtr(0), nullptr);
}

TEST(QelZDecompressorSonyARW, CancelMidDecodeFailsEveryLaterLine) {
    const int32_t width = 50, height = 16;
    const std::vector<uint16_t> v = arwtest::Samples(width, height, 12, 5);
    const Bytes plane = arwtest::EncodePlane(v, width, height);
    QelZStorageMemBrowse s(plane.data(), uint32_t(plane.size()));
    CancelAfter cancel(20);
    QelZDecompressorSonyARW d;
    ASSERT_EQ(d.Open(&s, QelZSize(width, height), 0, &cancel), 0);
    EXPECT_EQ(d.GetLineDatePtr(0), nullptr);
    EXPECT_EQ(cancel.m_calls, 21);
    for (int32_t row = 0; row < height; ++row) EXPECT_EQ(d.GetLineDatePtr(row), nullptr);
    EXPECT_EQ(cancel.m_calls, 21);  // never decoded again
    // A new open starts afresh.
    ASSERT_EQ(d.Close(), 0);
    ASSERT_EQ(d.Open(&s, QelZSize(width, height), 0, nullptr), 0);
    ASSERT_NE(d.GetLineDatePtr(3), nullptr);
    EXPECT_EQ(d.GetLineDatePtr(3)[7], v[size_t(3) * width + 7]);
}

TEST(QelZDecompressorSonyARW, EightDecodersAtOnceShareOneTable) {
    const int32_t width = 64, height = 32;
    const std::vector<uint16_t> v = arwtest::Samples(width, height, 12, 11);
    const Bytes plane = arwtest::EncodePlane(v, width, height);
    std::atomic<int32_t> bad{0};
    std::vector<const int16_t*> tables(8, nullptr);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] {
            QelZStorageMemBrowse s(plane.data(), uint32_t(plane.size()));
            QelZDecompressorSonyARW d;
            if (d.Open(&s, QelZSize(width, height), 0, nullptr) != 0) {
                ++bad;
                return;
            }
            tables[size_t(i)] = QelZDecompressorSonyARW::GetHuffmanTable();
            for (int32_t row = height - 1; row >= 0; --row) {
                const uint16_t* line = d.GetLineDatePtr(row);
                if (!line || line[row % width] != v[size_t(row) * width + row % width]) ++bad;
            }
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(bad.load(), 0);
    for (const int16_t* t : tables) EXPECT_EQ(t, tables[0]);
    EXPECT_EQ(QelZDecompressorSonyARW::GetHuffmanTableBuildCount(), 1);
}
