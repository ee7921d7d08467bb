// Synthetic ARWs of the four sample layouts under bodies LibRaw knows read equal to LibRaw's
// unprocessed raw values inside the valid area, after the 12-bit scaling of each layout: raw
// types 0 and 1 are 12-bit in both; LibRaw keeps types 2 and 3 at 14 bits, two more than ours.
// LibRaw's type-2 curve is not clipped at 14 bits; this input clips at 4095. LibRaw reads no
// type-1 plane of an odd width (it takes it for type 0) and no image below 22 rows.
// (LibRaw reads the type-3 words in the file's own little-endian order, as this input does.)
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "qele/raw/ArwTestFile.h"
#include "qele/raw/QelEISInputBayerARW.h"
#include "qele/raw/RawInputTestSupport.h"

using namespace arwtest;

namespace {

Bytes Synthetic(int32_t type, int32_t width, int32_t height, const std::string& model, uint16_t id, uint32_t seed) {
    ArwLayout s;
    s.model = model;
    s.modelId = id;
    s.width = width;
    s.height = height;
    s.rawType = type;
    std::vector<uint16_t> v;
    if (type == 0) {
        s.data = EncodePlane(Samples(width, height, 12, seed), width, height);
    } else if (type == 1) {
        s.data = Pack12(Samples(width, height, 12, seed), width, height);
    } else if (type == 2) {
        s.data = EncodeBlocks(width, height, seed, &v);
    } else {
        s.bits = 14;
        for (uint16_t x : Samples(width, height, 14, seed)) s.data.push_back(uint8_t(x)), s.data.push_back(uint8_t(x >> 8));
    }
    return Build(s);
}

}  // namespace

TEST(QelEISInputBayerARWPeer, SyntheticLayoutsReadLikeLibRaw) {
    MORVELIN_REQUIRE_TOOL("unprocessed_raw");
    struct Case {
        int32_t type, width, height;
        const char* model;
        uint16_t id;
    } cases[] = {
        // Type-0 heights of 8 modulo 16: LibRaw decodes height + 8 rows, this input the height
        // rounded up to 16, the same rows then.
        {0, 64, 24, "DSLR-A500", 274}, {0, 96, 40, "DSLR-A550", 273},
        {1, 64, 24, "DSLR-A500", 274}, {1, 98, 26, "DSLR-A550", 273},
        {2, 64, 24, "DSLR-A500", 274}, {2, 128, 22, "DSLR-A550", 273},
        {3, 64, 24, "DSLR-A500", 274}, {3, 91, 31, "DSLR-A550", 273},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type) + " " + std::to_string(c.width) + "x" + std::to_string(c.height));
        const Bytes file = Synthetic(c.type, c.width, c.height, c.model, c.id, uint32_t(c.width * 31 + c.type));
        int32_t w = 0, h = 0;
        std::vector<uint16_t> peer;
        ASSERT_TRUE(rawtest::UnprocessedRaw(file, "synthetic.arw", &w, &h, &peer));
        auto o = rawtest::Open<QelEISInputBayerARW>(file);
        ASSERT_EQ(o->status, 0);
        const _QELZRECT valid = o->node->GetImageValidRect();
        ASSERT_LE(valid.right, w);
        ASSERT_LE(valid.bottom, h);
        int16_t st = -1;
        const std::vector<uint16_t> got = rawtest::ReadLines(*o->node, &valid, &st);
        ASSERT_EQ(st, 0);
        const int shift = c.type >= 2 ? 2 : 0;
        int32_t bad = 0;
        const int32_t vw = valid.right - valid.left;
        for (int32_t y = valid.top; y < valid.bottom; ++y)
            for (int32_t x = valid.left; x < valid.right; ++x) {
                // The tone curve of type 2 reaches past 14 bits in LibRaw; this input clips at 4095.
                const uint16_t want = uint16_t(std::min(peer[size_t(y) * w + x] >> shift, 4095));
                const uint16_t have = got[size_t(y - valid.top) * vw + (x - valid.left)];
                if (have != want && bad++ < 3) ADD_FAILURE() << "(" << x << ", " << y << "): " << have << " != " << want;
            }
        EXPECT_EQ(bad, 0);
    }
}
