#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qelz/io/QelZMemoryStorage.h"
#include "qelz/io/QelZStorageCache.h"
#include "qelz/io/QelZStorageFilter.h"
#include "qelz/io/QelZStorageMemBrowse.h"
#include "qelz/io/QelZStorageMemory.h"
#include "qelz/io/QelZStorageMemoryWrite.h"
#include "qelz/io/QelZStorageStrIO.h"
#include "qelz/runtime/QelZString.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Content(QelZStorageMemoryWrite& s) {
    return Bytes(s.GetPointer(), s.GetPointer() + s.GetLength());
}

Bytes Pattern(size_t n, unsigned seed = 1) {
    Bytes b(n);
    std::mt19937 rng(seed);
    for (auto& x : b) x = uint8_t(rng());
    return b;
}

// --- Memory-buffer stream -----------------------------------------------------------------------

TEST(QelZMemoryStorage, MovesWhatFitsAndReportsTheRest) {
    uint8_t buf[10] = {};
    QelZMemoryStorage s(buf, 10);
    const uint8_t eight[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    int32_t n = 8;
    EXPECT_EQ(s.Write(eight, n), 0);
    EXPECT_EQ(n, 8);
    n = 8;
    EXPECT_EQ(s.Write(eight, n), QelZStorage::kErrWrite);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(buf[9], 2);
    EXPECT_EQ(s.GetMarker(), 10);

    s.SetMarker(6, QelZStorage::FROM_BEGIN);
    uint8_t out[8] = {};
    n = 8;
    EXPECT_EQ(s.Read(out, n), QelZStorage::kErrRead);
    EXPECT_EQ(n, 4);
    EXPECT_EQ(out[0], 7);

    n = -5;  // a negative count moves nothing
    s.SetMarker(0, QelZStorage::FROM_BEGIN);
    EXPECT_EQ(s.Read(out, n), 0);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(s.GetMarker(), 0);

    // The length never reaches past the caller's buffer.
    EXPECT_EQ(s.SetLength(11), QelZStorage::kErrSetLength);
    EXPECT_EQ(s.SetLength(4), 0);
    s.SetMarker(0, QelZStorage::FROM_END);
    EXPECT_EQ(s.GetMarker(), 4);

    s.SetBuffer(buf, 3);
    EXPECT_EQ(s.GetMarker(), 3);
    EXPECT_EQ(s.GetBuffer(), buf);

    QelZMemoryStorage empty;
    n = 4;
    EXPECT_EQ(empty.Read(out, n), QelZStorage::kErrRead);
    EXPECT_EQ(n, 0);
}

// --- Read-only and owned memory streams -----------------------------------------------------------

TEST(QelZStorageMemBrowse, ReadsAndRefusesToChange) {
    QelZStorageMemBrowse nullBlock(nullptr, 8);
    EXPECT_EQ(nullBlock.GetLength(), 0);
    uint8_t out[4];
    int32_t n = 4;
    EXPECT_EQ(nullBlock.Read(out, n), QelZStorage::kErrEndOfData);
    EXPECT_EQ(n, 0);

    const uint8_t data[6] = {1, 2, 3, 4, 5, 6};
    QelZStorageMemBrowse s(data, 6);
    EXPECT_EQ(s.GetType(), 6);
    EXPECT_EQ(s.GetAttribute(), 161u);
    s.SetMarker(4, QelZStorage::FROM_BEGIN);
    n = 4;
    EXPECT_EQ(s.Read(out, n), 0);  // partial read: 0 with the smaller count
    EXPECT_EQ(n, 2);
    EXPECT_EQ(out[1], 6);
    n = 1;
    EXPECT_EQ(s.Read(out, n), QelZStorage::kErrEndOfData);
    EXPECT_EQ(s.SetLength(2), QelZStorage::kErrSetLength);
    n = 1;
    EXPECT_EQ(s.Write(out, n), QelZStorage::kErrNotSupported);
    s.SetBuffer(data, 3);
    EXPECT_EQ(s.GetMarker(), 3);

    QelZStorageMemBrowse tooLong(data, 0x80000000u);
    EXPECT_EQ(tooLong.GetLength(), 0);
}

TEST(QelZStorageMemory, SetLengthMovesToAnOwnedZeroFilledBlock) {
    uint8_t caller[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    {
        QelZStorageMemory s(caller, 8);
        s.SetMarker(6, QelZStorage::FROM_BEGIN);
        int32_t n = 4;
        const uint8_t w[4] = {9, 9, 9, 9};
        EXPECT_EQ(s.Write(w, n), 0);  // never grows by writing
        EXPECT_EQ(n, 2);
        n = 1;
        EXPECT_EQ(s.Write(w, n), QelZStorage::kErrEndOfData);
        EXPECT_EQ(n, 0);

        EXPECT_EQ(s.SetLength(16), 0);
        EXPECT_EQ(s.GetLength(), 16);
        EXPECT_NE(s.GetBuffer(), caller);
        const uint8_t* own = static_cast<const uint8_t*>(s.GetBuffer());
        const uint8_t expect[16] = {1, 2, 3, 4, 5, 6, 9, 9, 0, 0, 0, 0, 0, 0, 0, 0};
        EXPECT_EQ(std::memcmp(own, expect, 16), 0);
        EXPECT_EQ(s.SetLength(-1), QelZStorage::kErrSetLength);
        EXPECT_EQ(s.SetLength(4), 0);
        EXPECT_EQ(s.GetMarker(), 4);
        EXPECT_EQ(s.SetLength(0), 0);
        EXPECT_EQ(s.GetBuffer(), nullptr);
        EXPECT_EQ(s.SetLength(3), 0);
        s.SetBuffer(caller, 8);  // frees the owned block, the caller's is not owned
    }
    EXPECT_EQ(caller[7], 9);  // the caller's block is still there and untouched since
}

// --- Growable memory stream ------------------------------------------------------------------------

TEST(QelZStorageMemoryWrite, GrowsInUnitsFromTheEstimate) {
    struct Case {
        const char* name;
        int32_t estimate;  // -1: default
        int32_t position;
        int32_t count;
        int64_t capacity;
    };
    const Case cases[] = {
        {"default estimate, 10 bytes", -1, 0, 10, 153600},
        {"estimate 0, 200000 bytes", 0, 0, 200000, 307200},
        {"64 KiB estimate, 10 bytes", 65536, 0, 10, 65536},
        {"default estimate, too big for it", -1, 0, 200000, 307200},
        {"64 KiB estimate, too big for it", 65536, 0, 70000, 153600},
        {"153600 bytes at position 100", -1, 100, 153600, 307200},
    };
    for (const auto& c : cases) {
        QelZStorageMemoryWrite s;
        if (c.estimate >= 0) s.SetEstimateSize(c.estimate);
        Bytes data = Pattern(size_t(c.count + c.position));
        int32_t n = c.position;
        if (n) {
            ASSERT_EQ(s.Write(data.data(), n), 0);
        }
        n = c.count;
        ASSERT_EQ(s.Write(data.data() + c.position, n), 0) << c.name;
        EXPECT_EQ(n, c.count) << c.name;
        EXPECT_EQ(s.GetCapacity(), c.capacity) << c.name;
        EXPECT_EQ(Content(s), data) << c.name;
    }
}

TEST(QelZStorageMemoryWrite, PositionsLengthsAndDirectAccess) {
    QelZStorageMemoryWrite s;
    EXPECT_EQ(s.GetType(), 8);
    const char text[] = "abcdef";
    int32_t n = 6;
    ASSERT_EQ(s.Write(text, n), 0);
    EXPECT_EQ(s.SetMarker(-1, QelZStorage::FROM_BEGIN), QelZStorage::kErrGeneral);
    EXPECT_EQ(s.GetMarker(), 0);
    EXPECT_EQ(s.SetMarker(5, QelZStorage::FROM_END), QelZStorage::kErrGeneral);
    EXPECT_EQ(s.GetMarker(), 6);
    int32_t remaining = -1;
    EXPECT_NE(s.GetDataPtr(&remaining), nullptr);
    EXPECT_EQ(remaining, 0);
    EXPECT_EQ(s.SetMarker(-2, QelZStorage::FROM_END), 0);
    EXPECT_EQ(std::memcmp(s.GetDataPtr(&remaining), "ef", 2), 0);
    EXPECT_EQ(remaining, 2);

    char out[8];
    n = 8;
    EXPECT_EQ(s.Read(out, n), 0);
    EXPECT_EQ(n, 2);
    n = 8;
    EXPECT_EQ(s.Read(out, n), QelZStorage::kErrEndOfData);
    EXPECT_EQ(n, 0);

    // A shorter length leaves the position; writing there fills the gap with zeros.
    ASSERT_EQ(s.SetLength(2), 0);
    EXPECT_EQ(s.GetMarker(), 6);
    n = 1;
    ASSERT_EQ(s.Write("Z", n), 0);
    EXPECT_EQ(Content(s), (Bytes{'a', 'b', 0, 0, 0, 0, 'Z'}));

    // A longer length is zero-filled, also within the existing block.
    ASSERT_EQ(s.SetLength(400000), 0);
    EXPECT_EQ(s.GetLength(), 400000);
    EXPECT_GE(s.GetCapacity(), 400000);
    EXPECT_EQ(s.GetPointer()[399999], 0);
    EXPECT_EQ(s.SetLength(-1), QelZStorage::kErrSetLength);

    s.SetLength(7);
    s.Shrink();
    EXPECT_EQ(s.GetCapacity(), 7);
    EXPECT_EQ(Content(s), (Bytes{'a', 'b', 0, 0, 0, 0, 'Z'}));

    // A write whose end lies beyond 2 GiB - 1 is refused without wrapping.
    s.SetMarker(0, QelZStorage::FROM_END);
    n = INT32_MAX;
    EXPECT_EQ(s.Write(text, n), QelZStorage::kErrWrite);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(s.GetLength(), 7);
}

// --- Cache ---------------------------------------------------------------------------------------

TEST(QelZStorageCache, ReadsSmallStreams) {
    const uint8_t three[3] = {10, 20, 30};
    QelZStorageMemBrowse src(three, 3);
    {
        QelZStorageCache c(&src, 10, 0);
        EXPECT_EQ(c.GetType(), 1);
        EXPECT_EQ(c.GetAttribute(), src.GetAttribute());
        EXPECT_EQ(c.GetC(), 10);
        EXPECT_EQ(c.GetC(), 20);
        EXPECT_EQ(c.GetC(), 30);
        EXPECT_EQ(c.GetC(), -1);
        EXPECT_EQ(c.GetMarker(), 3);
    }
    src.SetMarker(0, QelZStorage::FROM_BEGIN);
    QelZStorageCache c(&src, 10, 0);
    uint8_t out[8];
    int32_t n = 3;
    EXPECT_EQ(c.Read(out, n), 0);
    EXPECT_EQ(n, 3);
    n = 1;
    EXPECT_EQ(c.Read(out, n), QelZStorage::kErrEndOfData);
    EXPECT_EQ(n, 0);
}

TEST(QelZStorageCache, RandomAccessMatchesTheWrappedStream) {
    const Bytes data = Pattern(50000, 7);
    for (int32_t kib : {0, 1, 4, -1}) {
        QelZStorageMemBrowse src(data.data(), uint32_t(data.size()));
        QelZStorageCache c(&src, kib, 0);
        EXPECT_EQ(c.HasCache(), kib != 0) << kib;
        std::mt19937 rng(3);
        for (int i = 0; i < 300; ++i) {
            const int32_t pos = int32_t(rng() % 50001);
            const int32_t want = int32_t(rng() % 3000);
            ASSERT_EQ(c.SetMarker(pos, QelZStorage::FROM_BEGIN), 0) << kib;
            ASSERT_EQ(c.GetMarker(), pos);
            Bytes out(size_t(want) + 1);
            int32_t n = want;
            c.Read(out.data(), n);
            const int32_t expect = std::min<int32_t>(want, 50000 - pos);
            ASSERT_EQ(n, expect) << kib << " at " << pos;
            ASSERT_EQ(std::memcmp(out.data(), data.data() + pos, size_t(n)), 0);
            ASSERT_EQ(c.GetMarker(), pos + n);
        }
        // Seeking to the end of a stream that spans several blocks succeeds.
        EXPECT_EQ(c.SetMarker(0, QelZStorage::FROM_END), 0) << kib;
        EXPECT_EQ(c.GetMarker(), 50000);
        EXPECT_EQ(c.GetC(), -1);
    }
}

TEST(QelZStorageCache, WritesGoBackToTheWrappedStream) {
    QelZStorageMemoryWrite target;
    const Bytes data = Pattern(5000, 9);
    {
        QelZStorageCache c(&target, 1, 0);
        int32_t n = int32_t(data.size());
        // Writing beyond the end of the wrapped data goes on in fresh blocks.
        EXPECT_EQ(c.Write(data.data(), n), 0);
        EXPECT_EQ(n, 5000);
        EXPECT_EQ(c.GetLength(), 5000);
        EXPECT_EQ(c.GetMarker(), 5000);
        // Overwrite a few bytes inside an earlier block, then read them back through the cache.
        ASSERT_EQ(c.SetMarker(100, QelZStorage::FROM_BEGIN), 0);
        n = 3;
        EXPECT_EQ(c.Write("XYZ", n), 0);
        ASSERT_EQ(c.SetMarker(99, QelZStorage::FROM_BEGIN), 0);
        uint8_t out[5];
        n = 5;
        EXPECT_EQ(c.Read(out, n), 0);
        EXPECT_EQ(std::memcmp(out + 1, "XYZ", 3), 0);
        EXPECT_EQ(out[0], data[99]);
        EXPECT_EQ(out[4], data[103]);
    }  // destruction writes back the dirty block and leaves the stream at the cache's position
    Bytes expect = data;
    std::memcpy(expect.data() + 100, "XYZ", 3);
    EXPECT_EQ(Content(target), expect);
    EXPECT_EQ(target.GetMarker(), 104);
}

TEST(QelZStorageCache, OwnedStreamsAndMissingStreams) {
    auto* owned = new QelZStorageMemoryWrite;
    {
        QelZStorageCache c(owned, 2, 1);
        EXPECT_EQ(c.GetAutoDelete(), 1);
        int32_t n = 4;
        EXPECT_EQ(c.Write("abcd", n), 0);
        EXPECT_EQ(c.Flush(), 0);
        EXPECT_EQ(Content(*owned), (Bytes{'a', 'b', 'c', 'd'}));
        QelZStorage* back = c.Detach();
        EXPECT_EQ(back, owned);
        EXPECT_EQ(back->GetMarker(), 4);
        EXPECT_EQ(c.GetAutoDelete(), 1);
        c.Attach(owned, 1);  // the cache deletes it (checked by the leak sanitizer)
    }

    QelZStorageCache none(nullptr, 10, 0);
    uint8_t b[2];
    int32_t n = 2;
    EXPECT_EQ(none.Read(b, n), QelZStorage::kErrRead);
    n = 2;
    EXPECT_EQ(none.Write(b, n), QelZStorage::kErrNoStream);
    EXPECT_EQ(none.SetMarker(0, QelZStorage::FROM_BEGIN), QelZStorage::kErrSetMarker);
    EXPECT_EQ(none.Flush(), QelZStorage::kErrNoStream);
    EXPECT_EQ(none.SetLength(1), QelZStorage::kErrNoStream);
    EXPECT_EQ(none.GetLength(), 0);
    EXPECT_EQ(none.GetAttribute(), 0u);
    EXPECT_EQ(none.GetC(), -1);
    EXPECT_EQ(none.SaveToStorage(), 0);
    EXPECT_EQ(none.LoadFromStorage(), 0);
}

TEST(QelZStorageCache, ResizingAndDroppingTheBlockKeepWrittenBytes) {
    QelZStorageMemoryWrite target;
    QelZStorageCache c(&target, 4, 0);
    int32_t n = 6;
    ASSERT_EQ(c.Write("abcdef", n), 0);
    c.reserveCacheBuf(1);
    EXPECT_EQ(c.GetMarker(), 6);
    EXPECT_EQ(Content(target), (Bytes{'a', 'b', 'c', 'd', 'e', 'f'}));
    n = 2;
    ASSERT_EQ(c.Write("gh", n), 0);
    c.purgeCacheBuf();
    EXPECT_FALSE(c.HasCache());
    EXPECT_EQ(c.GetMarker(), 8);
    n = 1;
    ASSERT_EQ(c.Write("i", n), 0);  // passes straight through now
    EXPECT_EQ(Content(target), (Bytes{'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i'}));
    c.reserveCacheBuf(1);
    ASSERT_EQ(c.SetLength(3), 0);
    EXPECT_EQ(c.GetLength(), 3);
    EXPECT_EQ(c.GetMarker(), 3);
}

// --- Text-line reader ------------------------------------------------------------------------------

std::vector<std::string> StrIOLines(const std::string& text, int32_t kib) {
    QelZStorageMemBrowse s(text.data(), uint32_t(text.size()));
    QelZStorageStrIO io(&s, kib, 0);
    std::vector<std::string> lines;
    QelZString line;
    while (io.GetString(line)) lines.emplace_back(static_cast<const char*>(line));
    return lines;
}

TEST(QelZStorageStrIO, SkipsBlankLinesAndSplitsEveryLineEnd) {
    struct Case {
        std::string text;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"\r\n\r\nab\r\nc", {"ab", "c"}},
        {"", {}},
        {"\n\n\r\r", {}},
        {"a\rb\nc\r\nd\n\re", {"a", "b", "c", "d", "e"}},
        {std::string("x\0y", 3), {"x", "y"}},
        {"last\n", {"last"}},
    };
    for (int32_t kib : {10, 0}) {
        for (const auto& c : cases) EXPECT_EQ(StrIOLines(c.text, kib), c.lines) << kib;
    }
    // Lines longer than the block.
    std::string a(3000, 'a'), b(5000, 'b');
    EXPECT_EQ(StrIOLines(a + "\r\n" + b, 1), (std::vector<std::string>{a, b}));
}

TEST(QelZStorageStrIO, LeavesABorrowedStreamAfterTheLastByteConsumed) {
    const std::string text = "one\r\ntwo\nthree";
    QelZStorageMemBrowse s(text.data(), uint32_t(text.size()));
    {
        QelZStorageStrIO io(&s, 10, 0);
        QelZString line;
        ASSERT_EQ(io.GetString(line), 1);
        ASSERT_EQ(io.GetString(line), 1);
        EXPECT_STREQ(line, "two");
    }
    EXPECT_EQ(s.GetMarker(), 9);
}

// --- Filter ----------------------------------------------------------------------------------------

TEST(QelZStorageFilter, PassesThrough) {
    QelZStorageMemoryWrite inner;
    int32_t n = 3;
    inner.Write("abc", n);
    QelZStorageFilter f(&inner);
    EXPECT_EQ(f.GetType(), 5);
    EXPECT_EQ(f.GetMarker(), 3);
    n = 2;
    EXPECT_EQ(f.Write("de", n), 0);
    EXPECT_EQ(f.GetLength(), 5);
    EXPECT_EQ(f.SetMarker(1, QelZStorage::FROM_BEGIN), 0);
    char out[4] = {};
    n = 3;
    EXPECT_EQ(f.Read(out, n), 0);
    EXPECT_STREQ(out, "bcd");
    EXPECT_EQ(f.GetAttribute(), inner.GetAttribute());

    QelZStorageFilter none(nullptr);
    EXPECT_EQ(none.GetMarker(), QelZStorage::kErrNoStream);
    EXPECT_EQ(none.GetLength(), 0);
    EXPECT_EQ(none.GetAttribute(), 0u);
    n = 1;
    EXPECT_EQ(none.Read(out, n), QelZStorage::kErrNoStream);
    EXPECT_EQ(none.SetMarker(0, QelZStorage::FROM_BEGIN), QelZStorage::kErrNoStream);
    EXPECT_EQ(none.Flush(), QelZStorage::kErrNoStream);
}

}  // namespace
