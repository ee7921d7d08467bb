#include "qele/filter/QelEISFilterNop.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "qele/filter/FilterTestSupport.h"

namespace {

using filtertest::Hash;
using filtertest::ReadAll;
using filtertest::VectorNode;

// The pass-through with the row split over two threads allowed, as a chain may give it.
class TwoThreadNop : public QelEISFilterNop {
public:
    int32_t GetMaxThreadAbility() const override { return 2; }
};

class FilterNop : public nodetest::NodeFixture {};

TEST_F(FilterNop, OutputEqualsInputByteForByteOnEveryFormatAndThreadSplit) {
    struct Format {
        QelEImageServer::_PIXEL_FORMAT code;
        int32_t bytes;
    };
    using MTDA = QelEThread::_MULTI_THREAD_DIV_ALGOLITHM;
    for (const Format f : {Format{16, 2}, Format{17, 2}, Format{48, 6}, Format{64, 8}}) {
        VectorNode src(f.code, f.bytes, 157, 61);
        for (size_t i = 0; i < src.m_Pixels.size(); ++i) src.m_Pixels[i] = uint8_t(Hash(uint32_t(i), f.bytes, 7));
        for (const int32_t threads : {1, 2})
            for (const MTDA a : {QelEThread::ODD_EVEN, QelEThread::LEFT_RIGHT, QelEThread::MTDA_SIMPLE}) {
                SCOPED_TRACE(testing::Message() << "format " << f.code << " threads " << threads << " algorithm " << a);
                TwoThreadNop nop;
                ASSERT_EQ(nop.SetSrc(&src), 0);
                ASSERT_EQ(nop.SetThreadDivAlgolithm(a), 0);
                int32_t taken = 0;
                ASSERT_EQ(nop.SetUseThreadNum(threads, &taken), 0);
                EXPECT_EQ(taken, threads);
                EXPECT_EQ(ReadAll(nop), src.m_Pixels);
                const _QELZRECT part{5, 3, 150, 40};
                std::vector<uint8_t> want;
                for (int32_t y = part.top; y < part.bottom; ++y)
                    want.insert(want.end(), src.Row(y) + size_t(part.left) * size_t(f.bytes),
                                src.Row(y) + size_t(part.right) * size_t(f.bytes));
                EXPECT_EQ(ReadAll(nop, &part), want);
            }
    }
}

TEST_F(FilterNop, KeyIsTheSourcesAndMarginsAreOneLine) {
    VectorNode src(48, 6, 20, 10);
    src.m_KeySeed = 77;
    QelEISFilterNop nop;
    EXPECT_EQ(nop.GetObjectType(), 3615);
    QelZCacheManKey none;
    EXPECT_EQ(nop.GetCacheManKey(&none, nullptr, nullptr), -1);  // no source
    nop.SetSrc(&src);
    QelZCacheManKey mine, theirs, area, areaSrc;
    QelZRect r(1, 2, 3, 4), rSrc(1, 2, 3, 4);
    EXPECT_EQ(nop.GetCacheManKey(&mine, &area, &r), src.GetCacheManKey(&theirs, &areaSrc, &rSrc));
    EXPECT_EQ(mine, theirs);
    EXPECT_EQ(area, areaSrc);
    EXPECT_EQ(r, rSrc);
    int32_t mx = -1, my = -1;
    EXPECT_EQ(nop.StartFiltering(&mx, &my, 20), 0);
    EXPECT_EQ(mx, 0);
    EXPECT_EQ(my, 1);
}

}  // namespace
