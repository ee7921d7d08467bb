// Every unpacker of the packed sample layouts against the test's own packers: each start column
// 0 to 11 and each count in rows 1 to 25 samples wide, reading only the bytes its range names
// (copied into a buffer of exactly that size, so that a read past them shows under the address
// sanitizer).
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qele/raw/QelEISInputBayerBase.h"
#include "qele/raw/QelERawPacking.h"
#include "qele/raw/RawInputsTestFiles.h"

using namespace rawin_test;

namespace {

struct Unpacker {
    const char* name;
    std::function<Bytes(const uint16_t*, int32_t)> pack;
    std::function<void(int32_t, int32_t, int64_t*, int64_t*)> range;
    std::function<void(uint16_t*, const uint8_t*, int32_t, int32_t)> unpack;
};

}  // namespace

TEST(RawPacking, EveryStartAndWidthReadsTheRightSamplesFromItsRangeOnly) {
    namespace P = QelERawPacking;
    const Unpacker unpackers[] = {
        {"12-bit pairs", PackPairs12, P::Pairs12Range, P::Pairs12},
        {"word-reversed pairs", PackWordReversed12, P::WordReversed12Range, P::WordReversed12},
        {"ten in sixteen", PackTenIn16, P::TenIn16Range, P::TenIn16},
    };
    for (const Unpacker& u : unpackers)
        for (int32_t w = 1; w <= 25; ++w) {
            const std::vector<uint16_t> v = Samples(w, 1, 12, uint32_t(w));
            const Bytes row = u.pack(v.data(), w);
            for (int32_t x0 = 0; x0 <= 11 && x0 < w; ++x0)
                for (int32_t n = 1; x0 + n <= w; ++n) {
                    SCOPED_TRACE(std::string(u.name) + " w " + std::to_string(w) + " x0 " + std::to_string(x0) +
                                 " n " + std::to_string(n));
                    int64_t first = 0, end = 0;
                    u.range(x0, n, &first, &end);
                    ASSERT_GE(first, 0);
                    ASSERT_LE(end, int64_t(row.size()));
                    ASSERT_LT(first, end);
                    std::unique_ptr<uint8_t[]> span(new uint8_t[size_t(end - first)]);
                    std::copy(row.begin() + first, row.begin() + end, span.get());
                    std::vector<uint16_t> got(size_t(n), 0xFFFF);
                    u.unpack(got.data(), span.get(), x0, n);
                    for (int32_t i = 0; i < n; ++i) ASSERT_EQ(got[size_t(i)], v[size_t(x0 + i)]) << "sample " << i;
                }
        }
}

TEST(RawPacking, TenPixelsFromSixteenBytes) {
    const std::vector<uint16_t> v = Samples(10, 1, 12, 5);
    const Bytes block = PackTenIn16(v.data(), 10);
    ASSERT_EQ(block.size(), 16u);
    uint16_t out[10] = {};
    QelEISInputBayerBase::DecodePacking10PixelsFrom16Bytes(out, block.data());
    for (int i = 0; i < 10; ++i) EXPECT_EQ(out[i], v[size_t(i)]);
    // The sixteenth byte is not used.
    Bytes other = block;
    other[15] = 0xA5;
    uint16_t again[10] = {};
    QelEISInputBayerBase::DecodePacking10PixelsFrom16Bytes(again, other.data());
    EXPECT_TRUE(std::equal(out, out + 10, again));
}
