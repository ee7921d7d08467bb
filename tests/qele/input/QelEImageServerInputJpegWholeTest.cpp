// The JPEG input's whole-image mode: one decode shared by the nodes of a file through the global
// cache (also from several threads, with a cancel while waiting), ImportCache without a pixel
// copy, and a change of pixel size discarding the held image.
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "qele/cache/QelEGlobalTccbCacheElement.h"
#include "qele/input/JpegInputTestSupport.h"
#include "qele/node/NodeTestSupport.h"
#include "qelz/io/QelZStorageMemBrowse.h"
#include "qelz/runtime/QelZCacheMan.h"
#include "qelz/tccb/QelZTccbPixelBlock.h"

namespace {

using jpeginputtest::ModeInput;
using jpeginputtest::ReadRows;
using Cache = QelZCacheMan<QelEGlobalTccbCacheElement>;

class QelEImageServerInputJpegWholeTest : public nodetest::NodeFixture {
protected:
    void SetUp() override {
        nodetest::NodeFixture::SetUp();
        // Large enough for a content key (64 KiB and more), small enough to decode fast.
        std::vector<uint8_t> bytes;
        dcttest::Picture p;
        p.width = 400;
        p.height = 300;
        p.channels = 3;
        for (int32_t y = 0; y < p.height; ++y)
            for (int32_t x = 0; x < p.width; ++x)
                for (int32_t k = 0; k < 3; ++k) p.pixels.push_back(uint8_t((x * 7 + y * 3 + k * 50) ^ (x * y)));
        m_Bytes = decodertest::Cjpeg(p, "-quality 95", dir.file("whole"));
    }

    // A whole-image node open on its own stream of the bytes.
    struct Node {
        explicit Node(const std::vector<uint8_t>& bytes, Cache* cache, bool ycc16 = false, int32_t factor = 1)
            : stream(bytes.data(), uint32_t(bytes.size())) {
            node.SetModes(ycc16, true);
            node.SetGlobalCache(cache);
            node.SetPyramid(factor);
            status = node.Open(&stream, -2);
        }
        QelZStorageMemBrowse stream;
        ModeInput node;
        int16_t status;
    };

    // The store handle of block (0, 0) of an image: equal handles are one shared block.
    static int32_t FirstBlock(QelZTccb* image) {
        QelZTccbPixelBlock lock;
        if (!image || image->LockPixelBlockForReference(&lock, 0, 0) != 0) return -1;
        const int32_t handle = lock.handle;
        image->UnlockPixelBlock(&lock, 0);
        return handle;
    }

    std::vector<uint8_t> m_Bytes;
};

// A progress that holds the reporting thread inside its first report until released.
class HoldingProgress : public QelZProgress {
public:
    void SetPos(int32_t percent) override {
        if (percent <= 0 || percent >= 100) return;
        entered = true;
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::atomic<bool> entered{false}, release{false};
};

TEST_F(QelEImageServerInputJpegWholeTest, NodesOfOneFileDecodeOnceThroughTheGlobalCache) {
    if (m_Bytes.empty()) GTEST_SKIP() << "cjpeg not available";
    ASSERT_GE(m_Bytes.size(), 65536u);
    Cache cache;
    Node a(m_Bytes, &cache), b(m_Bytes, &cache);
    ASSERT_EQ(a.status, 0);
    ASSERT_EQ(b.status, 0);
    EXPECT_FALSE(a.node.IsOverheadPartialGet());
    EXPECT_FALSE(a.node.CanFastResponsePartialGet());
    const int32_t before = QelEImageServerInputJpegBase::GetWholeImageDecodeCount();
    std::vector<uint8_t> ra, rb, part;
    ASSERT_TRUE(ReadRows(a.node, nullptr, &ra));
    EXPECT_EQ(QelEImageServerInputJpegBase::GetWholeImageDecodeCount(), before + 1);
    EXPECT_TRUE(a.node.CanFastResponsePartialGet());
    ASSERT_TRUE(ReadRows(b.node, nullptr, &rb));
    EXPECT_EQ(QelEImageServerInputJpegBase::GetWholeImageDecodeCount(), before + 1);
    EXPECT_EQ(ra, rb);
    EXPECT_EQ(cache.GetCount(), 1);
    // The same pixels as line decoding; any rectangle, in any order of reads.
    int32_t w = 0, h = 0;
    std::vector<uint8_t> codec;
    ASSERT_TRUE(jpeginputtest::CodecLines(m_Bytes, 1, false, &w, &h, &codec));
    EXPECT_EQ(ra, jpeginputtest::BgrToBgra(codec));
    const _QELZRECT r{33, 201, 390, 299};
    ASSERT_TRUE(ReadRows(b.node, &r, &part));
    EXPECT_EQ(part, jpeginputtest::Window(ra, 400, 4, r));
    // The images share their blocks: nothing was copied.
    EXPECT_EQ(FirstBlock(a.node.GetDecodedTccb()), FirstBlock(b.node.GetDecodedTccb()));

    // Another factor or pixel size is another image.
    Node c(m_Bytes, &cache, false, 2), d(m_Bytes, &cache, true);
    ASSERT_EQ(c.status, 0);
    ASSERT_EQ(d.status, 0);
    ASSERT_TRUE(ReadRows(c.node, nullptr, &part));
    ASSERT_TRUE(ReadRows(d.node, nullptr, &part));
    EXPECT_EQ(part.size(), size_t(400 * 300 * 6));
    EXPECT_EQ(QelEImageServerInputJpegBase::GetWholeImageDecodeCount(), before + 3);
    EXPECT_EQ(cache.GetCount(), 3);
}

TEST_F(QelEImageServerInputJpegWholeTest, ThreadsWaitForTheFillerAndACancelEndsTheWait) {
    if (m_Bytes.empty()) GTEST_SKIP() << "cjpeg not available";
    Cache cache;
    Node filler(m_Bytes, &cache), waiter(m_Bytes, &cache);
    ASSERT_EQ(filler.status, 0);
    ASSERT_EQ(waiter.status, 0);
    const int32_t before = QelEImageServerInputJpegBase::GetWholeImageDecodeCount();

    HoldingProgress hold;
    std::vector<uint8_t> rf;
    std::thread t([&] { EXPECT_TRUE(ReadRows(filler.node, nullptr, &rf, &hold)); });
    while (!hold.entered) std::this_thread::yield();
    // The filler holds the entry: a waiter whose progress reports a cancel gives up with 1.
    nodetest::FlagProgress cancel;
    cancel.cancel = true;
    EXPECT_EQ(waiter.node.OpenSequentialRead(nullptr, &cancel), 1);
    // Without a cancel it waits until the filler publishes, and takes the image.
    std::vector<uint8_t> rw;
    std::thread w([&] { EXPECT_TRUE(ReadRows(waiter.node, nullptr, &rw)); });
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    hold.release = true;
    t.join();
    w.join();
    EXPECT_EQ(rf, rw);
    EXPECT_EQ(QelEImageServerInputJpegBase::GetWholeImageDecodeCount(), before + 1);

    // Several nodes at once: still one decode for a new cache.
    Cache other;
    std::vector<std::unique_ptr<Node>> nodes;
    for (int i = 0; i < 4; ++i) nodes.emplace_back(new Node(m_Bytes, &other));
    std::vector<std::vector<uint8_t>> rows(4);
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&, i] { EXPECT_TRUE(ReadRows(nodes[size_t(i)]->node, nullptr, &rows[size_t(i)])); });
    for (std::thread& th : threads) th.join();
    for (int i = 1; i < 4; ++i) EXPECT_EQ(rows[size_t(i)], rows[0]);
    EXPECT_EQ(QelEImageServerInputJpegBase::GetWholeImageDecodeCount(), before + 2);
}

TEST_F(QelEImageServerInputJpegWholeTest, ImportCacheSharesTheDecodedImage) {
    if (m_Bytes.empty()) GTEST_SKIP() << "cjpeg not available";
    Node a(m_Bytes, nullptr), b(m_Bytes, nullptr);
    ASSERT_EQ(a.status, 0);
    ASSERT_EQ(b.status, 0);
    EXPECT_EQ(b.node.ImportCache(&a.node, 1), -1);  // a holds nothing yet
    std::vector<uint8_t> ra, rb;
    ASSERT_TRUE(ReadRows(a.node, nullptr, &ra));
    const int32_t before = QelEImageServerInputJpegBase::GetWholeImageDecodeCount();
    EXPECT_EQ(b.node.ImportCache(&b.node, 1), 0);
    EXPECT_EQ(b.node.ImportCache(&a.node, 1), 0);
    EXPECT_EQ(FirstBlock(b.node.GetDecodedTccb()), FirstBlock(a.node.GetPristineTccb()));
    ASSERT_TRUE(ReadRows(b.node, nullptr, &rb));
    EXPECT_EQ(ra, rb);
    EXPECT_EQ(QelEImageServerInputJpegBase::GetWholeImageDecodeCount(), before);
    // Holding an image already, or outside the whole-image mode: -1.
    EXPECT_EQ(b.node.ImportCache(&a.node, 1), -1);
    ModeInput plain;
    EXPECT_EQ(plain.ImportCache(&a.node, 1), -1);
    nodetest::PatternNode other(32, {0, 0, 4, 4});
    Node c(m_Bytes, nullptr);
    EXPECT_EQ(c.node.ImportCache(&other, 1), -1);

    // A change of pixel size discards the held image at the next read.
    b.node.SetModes(true, true);
    b.node.m_AskFormat = 50;
    ASSERT_TRUE(ReadRows(b.node, nullptr, &rb));
    EXPECT_EQ(rb.size(), size_t(400 * 300 * 6));
    EXPECT_EQ(QelEImageServerInputJpegBase::GetWholeImageDecodeCount(), before + 1);
}

}  // namespace
