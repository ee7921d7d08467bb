// The storage input: open on a stream, a file and a path; the sequential read with clipping,
// retries and the input lock; the content key; the input base's answers and the cast.
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "host/tOSXFileSpec.h"
#include "qele/input/InputTestSupport.h"
#include "qele/node/NodeTestSupport.h"
#include "qely/QelYPathSpecA.h"
#include "qelz/io/QelZStorageFile.h"
#include "qelz/io/QelZStorageMemBrowse.h"

namespace {

using inputtest::MakePatternFile;
using inputtest::PatternByte;
using inputtest::PatternInput;

class QelEImageServerInputStorageTest : public nodetest::NodeFixture {};

std::vector<uint8_t> ExpectedRow(int32_t left, int32_t right, int32_t y) {
    std::vector<uint8_t> row;
    for (int32_t x = left; x < right; ++x)
        for (int32_t k = 0; k < 4; ++k) row.push_back(PatternByte(x, y, k));
    return row;
}

TEST_F(QelEImageServerInputStorageTest, OpenCloseAndStateOfAClosedNode) {
    const std::string data = MakePatternFile(20, 10);
    QelZStorageMemBrowse s(data.data(), uint32_t(data.size()));
    PatternInput in;
    EXPECT_EQ(in.GetObjectType(), 1010);
    EXPECT_EQ(in.GetPixelFormat(), -1);
    EXPECT_EQ(in.Close(), -1);
    EXPECT_EQ(in.OpenSequentialRead(nullptr, nullptr), -1);
    EXPECT_EQ(in.GetLine(nullptr), -1);
    EXPECT_EQ(in.CloseSequentialRead(), -1);
    QelZCacheManKey key;
    EXPECT_EQ(in.GetCacheManKey(&key, nullptr, nullptr), -1);
    EXPECT_EQ(in.Open(nullptr, -2), -1);

    EXPECT_EQ(in.SetPyramid(1), 0);
    ASSERT_EQ(in.Open(&s, -2), 0);
    EXPECT_EQ(in.GetStorage(), &s);
    EXPECT_EQ(in.GetInputStoragePtr(), &s);
    EXPECT_EQ(in.GetPixelFormat(), 32);
    EXPECT_EQ(in.GetPixelBytes(), 4);
    EXPECT_EQ(in.GetPixelBits(), 32);
    EXPECT_EQ(QelZRect(in.GetImageRect()), QelZRect(0, 0, 20, 10));
    EXPECT_EQ(in.GetPixelMaxValue().r, 255);
    EXPECT_TRUE(in.IsOverheadPartialGet());
    // A second open and a pyramid change are refused while open.
    EXPECT_EQ(in.Open(&s, -2), -1);
    EXPECT_EQ(in.m_Opens, 1);
    EXPECT_EQ(in.SetPyramid(1), -1);
    // A short stream is keyed by the stream alone; the memory stream has none: -1.
    EXPECT_EQ(in.GetCacheManKey(&key, nullptr, nullptr), -1);

    in.m_CloseStatus = 7;
    EXPECT_EQ(in.Close(), 7);
    EXPECT_EQ(in.GetPixelFormat(), -1);
    EXPECT_EQ(in.GetStorage(), nullptr);
    EXPECT_EQ(QelZRect(in.GetImageRect()), QelZRect(0, 0, 0, 0));
    EXPECT_EQ(in.Close(), -1);
    EXPECT_EQ(in.m_Closes, 1);

    // A failing hook leaves the node closed and its status is returned.
    in.m_FailOpen = -42;
    EXPECT_EQ(in.Open(&s, -2), -42);
    EXPECT_FALSE(in.IsOpen());
}

TEST_F(QelEImageServerInputStorageTest, SequentialReadClipsRetriesAndFillsBelow) {
    const std::string data = MakePatternFile(30, 12);
    QelZStorageMemBrowse s(data.data(), uint32_t(data.size()));
    PatternInput in;
    ASSERT_EQ(in.Open(&s, -2), 0);

    struct Case {
        _QELZRECT request;
        QelZRect read;
    } cases[] = {
        {{0, 0, 30, 12}, {0, 0, 30, 12}},
        {{-5, -3, 8, 4}, {0, 0, 8, 4}},
        {{25, 10, 40, 20}, {25, 10, 30, 12}},
        {{31, 0, 40, 5}, {0, 0, 0, 0}},   // misses the image: nothing to read
        {{3, 5, 3, 9}, {0, 0, 0, 0}},     // no width
    };
    for (const Case& c : cases) {
        ASSERT_EQ(in.OpenSequentialRead(&c.request, nullptr), 0);
        std::vector<uint8_t> row(size_t(std::max(1, c.read.right - c.read.left)) * 4);
        for (int32_t y = c.read.top; y < c.read.bottom; ++y) {
            ASSERT_EQ(in.GetLine(row.data()), 0);
            EXPECT_EQ(std::vector<uint8_t>(row.begin(), row.begin() + (c.read.right - c.read.left) * 4),
                      ExpectedRow(c.read.left, c.read.right, y));
        }
        // Below the read: out-of-area colour (zeros), status of the fill.
        std::fill(row.begin(), row.end(), 0xEE);
        EXPECT_EQ(in.GetLine(row.data()), 0);
        if (c.read.right > c.read.left) {
            EXPECT_EQ(row[0], 0);
        }
        EXPECT_EQ(in.CloseSequentialRead(), 0);
    }

    // Without a rectangle the whole image; a failing row is retried, not skipped.
    in.m_FailRow = 2;
    ASSERT_EQ(in.OpenSequentialRead(nullptr, nullptr), 0);
    std::vector<uint8_t> row(30 * 4);
    EXPECT_EQ(in.GetLine(row.data()), 0);
    EXPECT_EQ(in.GetLine(row.data()), 0);
    EXPECT_EQ(in.GetLine(row.data()), -3);
    EXPECT_EQ(in.GetLine(row.data()), -3);
    in.m_FailRow = -1;
    EXPECT_EQ(in.GetLine(row.data()), 0);
    EXPECT_EQ(row, ExpectedRow(0, 30, 2));
    EXPECT_EQ(in.GetLine(nullptr), 0);  // a skipped row
    EXPECT_EQ(in.GetLine(row.data()), 0);
    EXPECT_EQ(row, ExpectedRow(0, 30, 4));
    EXPECT_EQ(in.CloseSequentialRead(), 0);

    // A cancelled progress stops the row without advancing.
    nodetest::FlagProgress progress;
    ASSERT_EQ(in.OpenSequentialRead(nullptr, &progress), 0);
    EXPECT_EQ(in.GetLine(row.data()), 0);
    progress.cancel = true;
    EXPECT_EQ(in.GetLine(row.data()), 1);
    progress.cancel = false;
    EXPECT_EQ(in.GetLine(row.data()), 0);
    EXPECT_EQ(row, ExpectedRow(0, 30, 1));
    EXPECT_EQ(in.CloseSequentialRead(), 0);
}

TEST_F(QelEImageServerInputStorageTest, CloseWaitsForAReadOnAnotherThread) {
    const std::string data = MakePatternFile(8, 8);
    QelZStorageMemBrowse s(data.data(), uint32_t(data.size()));
    PatternInput in;
    ASSERT_EQ(in.Open(&s, -2), 0);
    std::atomic<bool> reading{false}, release{false}, readerDone{false};
    std::thread reader([&] {
        ASSERT_EQ(in.OpenSequentialRead(nullptr, nullptr), 0);
        reading = true;
        std::vector<uint8_t> row(8 * 4);
        while (!release) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        for (int y = 0; y < 8; ++y) EXPECT_EQ(in.GetLine(row.data()), 0);
        readerDone = true;
        EXPECT_EQ(in.CloseSequentialRead(), 0);
    });
    while (!reading) std::this_thread::yield();
    // A close of the read from a task that did not open it changes nothing.
    std::thread stray([&] { EXPECT_EQ(in.CloseSequentialRead(), -1); });
    stray.join();
    std::atomic<bool> closed{false};
    std::thread closer([&] {
        EXPECT_EQ(in.Close(), 0);
        // The reader had finished all its rows before the teardown began.
        EXPECT_TRUE(readerDone.load());
        closed = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(closed.load());
    release = true;
    reader.join();
    closer.join();
    EXPECT_TRUE(closed.load());
    EXPECT_EQ(in.m_Lines, 8);
}

TEST_F(QelEImageServerInputStorageTest, ContentKeyFollowsLengthAndMiddleBytes) {
    // Exactly 65535 bytes: the stream's own key; 65536: the content.
    for (int32_t length : {65535, 65536}) {
        std::string data(size_t(length), 'x');
        QelZStorageMemBrowse s(data.data(), uint32_t(data.size()));
        s.m_CacheKey.Append16(77);
        const QelZCacheManKey key = QelEImageServerInputStorage::CalcFileKey(&s, nullptr);
        EXPECT_EQ(key == s.m_CacheKey, length == 65535) << length;
        EXPECT_FALSE(key == QelZCacheManKey());
        EXPECT_EQ(s.GetMarker(), 0);
    }

    // One changed byte within the middle 32 KiB changes the key; one outside does not.
    std::string base = MakePatternFile(300, 200);
    const int32_t length = int32_t(base.size());
    QelZStorageMemBrowse a(base.data(), uint32_t(base.size()));
    a.SetMarker(100, QelZStorage::FROM_BEGIN);
    const QelZCacheManKey ka = QelEImageServerInputStorage::CalcFileKey(&a, nullptr);
    EXPECT_EQ(a.GetMarker(), 100);
    struct Case {
        int32_t offset;
        bool changes;
    } cases[] = {{length / 2, true}, {length / 2 + 32767, true}, {length / 2 + 12345, true},
                 {length / 2 - 1, false}, {length / 2 + 32768, false}, {0, false}, {length - 1, false}};
    for (const Case& c : cases) {
        std::string copy = base;
        copy[size_t(c.offset)] = char(copy[size_t(c.offset)] ^ 0x5A);
        QelZStorageMemBrowse b(copy.data(), uint32_t(copy.size()));
        EXPECT_EQ(QelEImageServerInputStorage::CalcFileKey(&b, nullptr) != ka, c.changes) << c.offset;
    }
    // Another length with the same middle bytes differs.
    std::string longer = base + "tail";
    QelZStorageMemBrowse l(longer.data(), uint32_t(longer.size()));
    EXPECT_NE(QelEImageServerInputStorage::CalcFileKey(&l, nullptr), ka);
}

TEST_F(QelEImageServerInputStorageTest, FilesByReferenceAndPathAndTheirFailures) {
    const std::string a = dir.file("a.ptn"), b = dir.file("b.ptn"), c = dir.file("c.ptn");
    const std::string data = MakePatternFile(120, 150);
    inputtest::WriteFile(a, data);
    inputtest::WriteFile(b, data);
    std::string changed = data;
    changed[data.size() / 2 + 10] ^= 1;
    inputtest::WriteFile(c, changed);

    auto keyOf = [](const std::string& path) {
        PatternInput in;
        QelYPathSpecA spec;
        EXPECT_EQ(spec.Set(path.c_str()), 0);
        EXPECT_EQ(in.OpenPath(spec, -2), 0);
        QelZCacheManKey key, rectKey;
        rectKey.Append16(3);
        QelZRect rect(1, 2, 3, 4);
        EXPECT_EQ(in.GetCacheManKey(&key, &rectKey, &rect), 0);
        EXPECT_EQ(rectKey, QelZCacheManKey());
        EXPECT_EQ(rect, QelZRect(0, 0, 0, 0));
        QelYPathSpecA back;
        EXPECT_EQ(in.GetOpenPath(&back), 0);
        EXPECT_EQ(back, spec);
        EXPECT_EQ(in.CloseFile(), 0);
        return key;
    };
    // A byte-identical copy has the same key; one changed byte in the middle another.
    EXPECT_EQ(keyOf(a), keyOf(b));
    EXPECT_NE(keyOf(a), keyOf(c));

    // By reference: rows come from the file.
    PatternInput in;
    const tOSXFileSpec ref(a.c_str());
    ASSERT_EQ(in.OpenFile(&ref, -2, 0), 0);
    ASSERT_EQ(in.OpenSequentialRead(nullptr, nullptr), 0);
    std::vector<uint8_t> row(120 * 4);
    for (int32_t y = 0; y < 150; ++y) ASSERT_EQ(in.GetLine(row.data()), 0);
    EXPECT_EQ(row, ExpectedRow(0, 120, 149));
    EXPECT_EQ(in.CloseSequentialRead(), 0);
    // Opening again closes the first file.
    ASSERT_EQ(in.OpenFile(&ref, -2, 0), 0);
    EXPECT_EQ(in.m_Closes, 1);
    EXPECT_EQ(in.CloseFile(), 0);
    EXPECT_EQ(in.GetStorage(), nullptr);

    // A missing file, a folder (open but unreadable) and a wrong format fail with a status.
    const tOSXFileSpec missing(dir.file("none.ptn").c_str());
    EXPECT_NE(in.OpenFile(&missing, -2, 0), 0);
    const tOSXFileSpec folder(dir.path().c_str());
    EXPECT_NE(in.OpenFile(&folder, -2, 0), 0);
    EXPECT_NE(in.OpenFile(nullptr, -2, 0), 0);
    EXPECT_EQ(in.OpenFile(&ref, 48, 0), -1);
    EXPECT_FALSE(in.IsOpen());
    EXPECT_EQ(in.GetStorage(), nullptr);
}

TEST_F(QelEImageServerInputStorageTest, ExtraKeyIsMixedIn) {
    const std::string data = MakePatternFile(200, 200);
    QelZStorageMemBrowse s(data.data(), uint32_t(data.size()));
    PatternInput plain, extra;
    extra.m_SetExtraKey.Append16(5);
    ASSERT_EQ(plain.Open(&s, -2), 0);
    s.SetMarker(0, QelZStorage::FROM_BEGIN);
    ASSERT_EQ(extra.Open(&s, -2), 0);
    QelZCacheManKey kp, ke;
    ASSERT_EQ(plain.GetCacheManKey(&kp, nullptr, nullptr), 0);
    ASSERT_EQ(extra.GetCacheManKey(&ke, nullptr, nullptr), 0);
    QelZCacheManKey expected = kp;
    expected += extra.m_SetExtraKey;
    EXPECT_EQ(ke, expected);
    EXPECT_NE(ke, kp);
}

TEST_F(QelEImageServerInputStorageTest, InputBaseAnswersAndCast) {
    PatternInput in;
    double factor = 0;
    EXPECT_FALSE(in.IsNeedScanMax(&factor));
    EXPECT_EQ(factor, 1.0);
    EXPECT_EQ(in.SetImageInfo(nullptr), -1);
    EXPECT_EQ(in.SetIntermediateSubImageNo(0), 0);
    EXPECT_EQ(in.SetIntermediateSubImageNo(2), -1);
    EXPECT_EQ(in.GetIntermediateSubImageNo(0x10000), -1);
    EXPECT_EQ(in.GetExtractedSubImage(nullptr, 0x100), -1);
    EXPECT_EQ(in.GetLinearizationCurve(nullptr, nullptr), -1);
    EXPECT_EQ(in.ModifyIndivisualParam(nullptr), 0);
    EXPECT_EQ(in.SetGlobalCache(nullptr), 0);
    QelYPathSpecA out;
    EXPECT_EQ(in.GetOpenPath(&out), -1);

    // The active rectangle: taken when it has width and height, else the image rectangle.
    const std::string data = MakePatternFile(40, 30);
    QelZStorageMemBrowse s(data.data(), uint32_t(data.size()));
    ASSERT_EQ(in.Open(&s, -2), 0);
    const _QELZRECT active{2, 3, 20, 25}, flat{2, 3, 2, 25};
    EXPECT_EQ(in.SetImageActiveRect(&active), 0);
    EXPECT_EQ(QelZRect(in.GetImageActiveRect()), QelZRect(active));
    in.SetImageActiveRect(&flat);
    EXPECT_EQ(QelZRect(in.GetImageActiveRect()), QelZRect(0, 0, 40, 30));
    in.SetImageActiveRect(nullptr);
    EXPECT_EQ(QelZRect(in.GetImageActiveRect()), QelZRect(0, 0, 40, 30));

    struct Case {
        int32_t type;
        bool cast;
    } cases[] = {{1010, true}, {1100, true}, {1200, true}, {1210, true}, {1830, true}, {2170, true},
                 {2401, true}, {2400, true}, {2180, false}, {2300, false}, {2310, false}, {2320, false},
                 {2500, false}, {120, false}, {3520, false}};
    for (const Case& c : cases) {
        in.m_Type = c.type;
        EXPECT_EQ(QelEImageServerInputStorage::Cast(static_cast<QelEImageServer*>(&in)) != nullptr, c.cast) << c.type;
        EXPECT_EQ(QelEImageServerInputStorage::Cast(static_cast<const QelEImageServer*>(&in)) != nullptr, c.cast);
    }
    EXPECT_EQ(QelEImageServerInputStorage::Cast(static_cast<QelEImageServer*>(nullptr)), nullptr);
}

}  // namespace
