// The coefficient writers on small frames: upsampling (replication and the within-block
// smoothing), the eighth-size DC image, the MCU-row buffer's flushes, partial and keyed flushes of
// the whole-image buffer, the slot order, and refusals of frames they cannot hold.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "qelbh/jpeg/QelBHError.h"
#include "qelbh/jpeg/QelBHJCoefWriter.h"
#include "qelbh/jpeg/QelBHXferTable.h"

namespace {

// Records every call with a copy of the planes it received.
class Recorder : public QelBHJImageWriter {
public:
    struct Call {
        int32_t kind;  // 0 PutImage, 1 PutImageUnit, 2 PutImageUnit422
        int32_t x, y, w, h;
        std::vector<std::vector<int32_t>> planes;
    };
    explicit Recorder(int32_t components) : m_Components(components) {}
    void PutImage(int32_t x, int32_t y, int32_t w, int32_t h, const int32_t* const* planes) override {
        Add(0, x, y, w, h, planes);
    }
    void PutImageUnit(int32_t x, int32_t y, int32_t w, int32_t h, const int32_t* const* planes) override {
        Add(1, x, y, w, h, planes);
    }
    void PutImageUnit422(int32_t x, int32_t y, const QELBHJIMAGEDBLOCK* blocks) override {
        Call c{2, x, y, 8, 8, {}};
        for (int32_t i = 0; i < 4; ++i) c.planes.emplace_back(blocks[i].sample, blocks[i].sample + 64);
        calls.push_back(c);
    }
    void Add(int32_t kind, int32_t x, int32_t y, int32_t w, int32_t h, const int32_t* const* planes) {
        Call c{kind, x, y, w, h, {}};
        for (int32_t i = 0; i < m_Components; ++i) c.planes.emplace_back(planes[i], planes[i] + w * h);
        calls.push_back(c);
    }
    int32_t m_Components;
    std::vector<Call> calls;
};

// A frame of the given size with components of sampling factors (h, v); ratios from the largest.
QELBHJPEGINFO Frame(int32_t width, int32_t height, std::vector<std::pair<int32_t, int32_t>> factors) {
    QELBHJPEGINFO info{};
    info.image.width = width;
    info.image.height = height;
    info.image.componentCount = int32_t(factors.size());
    QELBHJPEGINFO::MCUINFO& m = info.mcuInfo;
    for (const auto& f : factors) m.maxH = std::max(m.maxH, f.first), m.maxV = std::max(m.maxV, f.second);
    for (size_t i = 0; i < factors.size(); ++i) {
        m.h[i] = factors[i].first;
        m.v[i] = factors[i].second;
        m.blocks[i] = m.h[i] * m.v[i];
        m.blocksPerMcu += m.blocks[i];
        info.image.components[i] = {int32_t(i + 1), 0, 0, 0, m.maxH / m.h[i], m.maxV / m.v[i]};
    }
    m.mcusPerRow = (width - 1) / (8 * m.maxH) + 1;
    m.mcuRows = (height - 1) / (8 * m.maxV) + 1;
    return info;
}

QELBHJQUANTIZETABLE Flat(int16_t step) {
    QELBHJQUANTIZETABLE t;
    for (auto& v : t.value) v = step;
    return t;
}

int32_t Code(const std::function<void()>& f) {
    try {
        f();
    } catch (const QelBHError& e) {
        return e.GetCode();
    }
    return 0;
}

// Rows of a destination area (16 wide) as vectors.
std::vector<int32_t> Row(const std::vector<int32_t>& area, int32_t stride, int32_t r, int32_t n) {
    return std::vector<int32_t>(area.begin() + r * stride, area.begin() + r * stride + n);
}

TEST(QelBHJCoefWriter, SmoothUpsamplingInterpolatesWithinTheBlock) {
    QELBHJPEGINFO info = Frame(16, 16, {{2, 2}, {1, 1}, {1, 1}});
    Recorder rec(3);
    QelBHJCoefWriter writer(&info, &rec);
    writer.m_bSmoothUpsample = true;
    std::vector<int32_t> out(16 * 16);
    QELBHJIMAGEDBLOCK b;

    // (2, 1) of the row 0, 4, 0, 4, ...: first and last samples copied.
    for (int32_t i = 0; i < 64; ++i) b.sample[i] = (i % 2) * 4;
    writer.Upsample(&b, out.data(), 2, 1, 16);
    EXPECT_EQ(Row(out, 16, 0, 16), (std::vector<int32_t>{0, 1, 3, 3, 1, 1, 3, 3, 1, 1, 3, 3, 1, 1, 3, 4}));

    // (1, 2) of the same pattern turned: columns interpolate downwards.
    for (int32_t i = 0; i < 64; ++i) b.sample[i] = ((i / 8) % 2) * 4;
    writer.Upsample(&b, out.data(), 1, 2, 16);
    const int32_t down[16] = {0, 1, 3, 3, 1, 1, 3, 3, 1, 1, 3, 3, 1, 1, 3, 4};
    for (int32_t r = 0; r < 16; ++r) EXPECT_EQ(Row(out, 16, r, 8), std::vector<int32_t>(8, down[r])) << r;

    // (2, 2) of rows holding 16 r: 0, then 16k + 4 and 16k + 12, and 112.
    for (int32_t i = 0; i < 64; ++i) b.sample[i] = 16 * (i / 8);
    writer.Upsample(&b, out.data(), 2, 2, 16);
    EXPECT_EQ(Row(out, 16, 0, 16), std::vector<int32_t>(16, 0));
    for (int32_t k = 0; k < 7; ++k) {
        EXPECT_EQ(Row(out, 16, 2 * k + 1, 16), std::vector<int32_t>(16, 16 * k + 4)) << k;
        EXPECT_EQ(Row(out, 16, 2 * k + 2, 16), std::vector<int32_t>(16, 16 * k + 12)) << k;
    }
    EXPECT_EQ(Row(out, 16, 15, 16), std::vector<int32_t>(16, 112));

    // (2, 2) of rows 1, 3, 1, 3, ...: row 0 is 1 throughout, row 1 alternates 2, 1 (the last
    // output has no rounding addend).
    for (int32_t i = 0; i < 64; ++i) b.sample[i] = (i / 8) % 2 ? 3 : 1;
    writer.Upsample(&b, out.data(), 2, 2, 16);
    EXPECT_EQ(Row(out, 16, 0, 16), std::vector<int32_t>(16, 1));
    EXPECT_EQ(Row(out, 16, 1, 16), (std::vector<int32_t>{2, 1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1}));
}

TEST(QelBHJCoefWriter, ReplicationFillsCellsOfTheRatio) {
    struct Case {
        int32_t hr, vr;
        bool smooth;
    };
    for (const Case k : {Case{2, 2, false}, Case{2, 1, false}, Case{1, 2, false}, Case{4, 1, true}, Case{1, 4, true},
                         Case{4, 2, true}}) {
        SCOPED_TRACE(::testing::Message() << k.hr << "x" << k.vr << (k.smooth ? " smooth" : ""));
        QELBHJPEGINFO info = Frame(32, 16, {{4, 2}, {1, 1}});
        Recorder rec(2);
        QelBHJCoefWriter writer(&info, &rec);
        writer.m_bSmoothUpsample = k.smooth;
        QELBHJIMAGEDBLOCK b;
        for (int32_t i = 0; i < 64; ++i) b.sample[i] = i * 3 - 50;
        const int32_t stride = 40;
        std::vector<int32_t> out(size_t(stride * 40), -9999);
        writer.Upsample(&b, out.data(), k.hr, k.vr, stride);
        for (int32_t y = 0; y < 40; ++y)
            for (int32_t x = 0; x < stride; ++x) {
                const bool inside = x < 8 * k.hr && y < 8 * k.vr;
                const int32_t want = inside ? b.sample[(y / k.vr) * 8 + x / k.hr] : -9999;
                ASSERT_EQ(out[size_t(y * stride + x)], want) << x << "," << y;
            }
    }
}

TEST(QelBHJCoefWriteShrinkBuffer, OnePixelPerBlockFromTheDcAlone) {
    // 4:2:0, 32 x 16: two MCUs, four luminance blocks and one chroma block each.
    QELBHJPEGINFO info = Frame(32, 16, {{2, 2}, {1, 1}, {1, 1}});
    Recorder rec(3);
    QelBHJCoefWriteShrinkBuffer writer(&info, &rec);
    writer.SetQuantizeTable(0, Flat(5));
    writer.SetQuantizeTable(1, Flat(2));
    writer.SetQuantizeTable(2, Flat(7));
    QELBHJCOEFBLOCK* slots[6];
    for (int32_t m = 0; m < 2; ++m) {
        writer.PrepareMCU(&info.mcuInfo, m, slots);
        EXPECT_EQ(reinterpret_cast<int16_t*>(slots[1]) - reinterpret_cast<int16_t*>(slots[0]), 1);
        for (int32_t s = 0; s < 4; ++s) slots[s]->coef[0] = int16_t(m == 0 ? -3 : s + 1);
        slots[4]->coef[0] = int16_t(m == 0 ? 10 : -10);
        slots[5]->coef[0] = int16_t(m == 0 ? 3 : -3);
    }
    writer.Flush(nullptr);
    ASSERT_EQ(rec.calls.size(), 1u);
    const Recorder::Call& c = rec.calls[0];
    EXPECT_EQ(c.kind, 0);
    EXPECT_EQ(c.w, 4);
    EXPECT_EQ(c.h, 2);
    // Luminance: (5 x -3) / 2 = -7 (toward zero, not -8), and (5 d) / 2 for 1 to 4.
    EXPECT_EQ(c.planes[0], (std::vector<int32_t>{-7, -7, 2, 5, -7, -7, 7, 10}));
    // Chroma replicated over 2 x 2: 10 and -10 at step 2; 3 x 7 / 2 = 10, -21 / 2 = -10.
    EXPECT_EQ(c.planes[1], (std::vector<int32_t>{10, 10, -10, -10, 10, 10, -10, -10}));
    EXPECT_EQ(c.planes[2], (std::vector<int32_t>{10, 10, -10, -10, 10, 10, -10, -10}));
}

// Ten MCUs per row: the flush at the start of row 2 outputs the row held, MCUs 10 to 19.
TEST(QelBHJCoefWriteLineBuffer, EachFlushOutputsTheRowHeldAndClearsIt) {
    QELBHJPEGINFO info = Frame(160, 40, {{2, 1}, {1, 1}, {1, 1}});
    ASSERT_EQ(info.mcuInfo.mcusPerRow, 10);
    Recorder rec(3);
    QelBHJCoefWriteLineBuffer writer(&info, &rec);
    EXPECT_TRUE(writer.IsEveryLine());
    EXPECT_FALSE(writer.UseLRead());
    for (int32_t i = 0; i < 3; ++i) writer.SetQuantizeTable(i, Flat(1));
    QELBHJCOEFBLOCK* slots[4];
    for (int32_t row = 0; row < 2; ++row) {
        for (int32_t k = 0; k < 10; ++k) {
            const int32_t m = row * 10 + k;
            writer.PrepareMCU(&info.mcuInfo, m, slots);
            slots[0]->coef[0] = int16_t(2 * m);  // a flat block of m in the output scale (d q / 2)
        }
        if (row == 1) {
            rec.calls.clear();
            writer.Flush(nullptr);
        } else {
            writer.Flush(nullptr);
        }
    }
    ASSERT_EQ(rec.calls.size(), 10u);
    for (int32_t k = 0; k < 10; ++k) {
        const Recorder::Call& c = rec.calls[size_t(k)];
        EXPECT_EQ(c.kind, 1);
        EXPECT_EQ(c.x, 16 * k);
        EXPECT_EQ(c.y, 8);
        EXPECT_EQ(c.w, 16);
        EXPECT_EQ(c.h, 8);
        EXPECT_EQ(c.planes[0][0], 10 + k) << "MCU " << 10 + k;
        EXPECT_EQ(c.planes[0][8], 0) << "right luminance block left empty";
    }
    EXPECT_EQ(writer.m_nMCUBase, 20);
    // The row was cleared: a flush without new data gives flat zeros.
    rec.calls.clear();
    writer.Flush(nullptr);
    EXPECT_EQ(rec.calls[0].planes[0][0], 0);
    EXPECT_EQ(rec.calls[0].y, 16);
}

TEST(QelBHJCoefWriteLineBuffer, StoreMCU422HandsFourUnitsToTheWriter) {
    QELBHJPEGINFO info = Frame(160, 8, {{2, 1}, {1, 1}, {1, 1}});
    Recorder rec(3);
    QelBHJCoefWriteLineBuffer writer(&info, &rec);
    for (int32_t i = 0; i < 3; ++i) writer.SetQuantizeTable(i, Flat(1));
    QELBHJCOEFBLOCK blocks[4] = {};
    QELBHJCOEFBLOCK* slots[4] = {&blocks[0], &blocks[1], &blocks[2], &blocks[3]};
    for (int32_t i = 0; i < 4; ++i) blocks[i].coef[0] = int16_t(2 * (i + 1));
    writer.StoreMCU422(&info.mcuInfo, 3, slots);
    ASSERT_EQ(rec.calls.size(), 1u);
    EXPECT_EQ(rec.calls[0].kind, 2);
    EXPECT_EQ(rec.calls[0].x, 48);
    EXPECT_EQ(rec.calls[0].y, 0);
    for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(rec.calls[0].planes[size_t(i)], std::vector<int32_t>(64, i + 1));
}

TEST(QelBHJCoefWriteBuffer, PartialFlushesAndUnreachedBlocks) {
    QELBHJPEGINFO info = Frame(40, 24, {{1, 1}, {1, 1}, {1, 1}});  // 5 x 3 MCUs of 8 x 8
    Recorder rec(3);
    QelBHJCoefWriteBuffer writer(&info, &rec);
    EXPECT_FALSE(writer.IsEveryLine());
    for (int32_t i = 0; i < 3; ++i) writer.SetQuantizeTable(i, Flat(2));
    QELBHJCOEFBLOCK* slots[3];
    writer.PrepareMCU(&info.mcuInfo, 7, slots);
    slots[0]->coef[0] = 10;  // one block reached: 2 x 10 / 2 = 10 in the output scale

    EXPECT_EQ(writer.FlushPartial(nullptr, 4, 4), 1);
    EXPECT_TRUE(rec.calls.empty());
    EXPECT_EQ(writer.FlushPartial(nullptr, 6, 8), 1);
    ASSERT_EQ(rec.calls.size(), 2u);
    EXPECT_EQ(rec.calls[0].x, 8);
    EXPECT_EQ(rec.calls[0].y, 8);
    EXPECT_EQ(rec.calls[1].x, 16);
    EXPECT_EQ(rec.calls[1].planes[0], std::vector<int32_t>(64, 10));

    // The whole image: every block never reached is all zero, mid-grey luminance and neutral
    // chroma; the per-MCU writer path is PutImage.
    rec.calls.clear();
    writer.Flush(nullptr);
    ASSERT_EQ(rec.calls.size(), 15u);
    for (size_t m = 0; m < 15; ++m) {
        EXPECT_EQ(rec.calls[m].kind, 0);
        EXPECT_EQ(rec.calls[m].planes[0], std::vector<int32_t>(64, m == 7 ? 10 : 0)) << m;
        EXPECT_EQ(rec.calls[m].planes[1], std::vector<int32_t>(64, 0)) << m;
    }
}

// A keyed flush turns every block back by the key's patterns and puts MCU m at the key's
// position for m.
TEST(QelBHJCoefWriteBuffer, KeyedFlushPlacesMcusByTheKeysTable) {
    QELBHJPEGINFO info = Frame(48, 32, {{1, 1}});  // 6 x 4 MCUs
    Recorder rec(1);
    QelBHJCoefWriteBuffer writer(&info, &rec);
    writer.SetQuantizeTable(0, Flat(1));
    QELBHJCOEFBLOCK* slot[1];
    for (int32_t m = 0; m < 24; ++m) {
        writer.PrepareMCU(&info.mcuInfo, m, slot);
        slot[0]->coef[0] = int16_t(8 * m);
        slot[0]->coef[1] = 80;  // a horizontal ramp, which a turn changes
    }
    QelBHXferTable table;
    ASSERT_EQ(table.Initialize("orchid", 24), 1);
    QELBHJCOEFBLOCK expected[24];
    for (int32_t m = 0; m < 24; ++m) {
        writer.PrepareMCU(&info.mcuInfo, m, slot);
        expected[m] = *slot[0];
        QelBHXferTable::XferBlockData(&expected[m], table.GetRandBlockPatternR());
    }
    writer.Flush("orchid");
    ASSERT_EQ(rec.calls.size(), 24u);
    std::set<std::pair<int32_t, int32_t>> places;
    QelBHJIDCT idct;
    idct.Init(Flat(1));
    for (int32_t m = 0; m < 24; ++m) {
        const Recorder::Call& c = rec.calls[size_t(m)];
        EXPECT_EQ(c.x, 8 * (table.m_pItems[m] % 6)) << m;
        EXPECT_EQ(c.y, 8 * (table.m_pItems[m] / 6)) << m;
        places.insert({c.x, c.y});
        std::vector<int32_t> want(64);
        idct.IDCT(expected[m], want.data(), 8);
        EXPECT_EQ(c.planes[0], want) << m;
        // The flush turned the held block in place.
        writer.PrepareMCU(&info.mcuInfo, m, slot);
        EXPECT_EQ(std::memcmp(slot[0], &expected[m], sizeof(QELBHJCOEFBLOCK)), 0) << m;
    }
    EXPECT_EQ(places.size(), 24u);
}

TEST(QelBHJCoefWriteBuffer, SlotsFollowComponentThenRowOrderAndRotate) {
    QELBHJPEGINFO info = Frame(32, 32, {{2, 2}, {1, 1}, {1, 1}});  // 2 x 2 MCUs
    Recorder rec(3);
    QelBHJCoefWriteBuffer writer(&info, &rec);
    QELBHJCOEFBLOCK* slots[6];
    writer.PrepareMCU(&info.mcuInfo, 3, slots);  // column 1, row 1
    const QELBHJCOEFBLOCK* y = writer.m_pPlanes[0];
    EXPECT_EQ(slots[0], y + 2 * 4 + 2);
    EXPECT_EQ(slots[1], y + 2 * 4 + 3);
    EXPECT_EQ(slots[2], y + 3 * 4 + 2);
    EXPECT_EQ(slots[3], y + 3 * 4 + 3);
    EXPECT_EQ(slots[4], writer.m_pPlanes[1] + 3);
    EXPECT_EQ(slots[5], writer.m_pPlanes[2] + 3);

    // A non-interleaved scan of the chroma: one-block MCUs over its own 2 x 2 grid.
    QELBHJPEGINFO::MCUINFO single{};
    single.blocksPerMcu = 1, single.maxH = single.maxV = 1, single.blocks[1] = 1, single.h[1] = single.v[1] = 1;
    single.mcusPerRow = 2, single.mcuRows = 2;
    writer.PrepareMCU(&single, 2, slots);
    EXPECT_EQ(slots[0], writer.m_pPlanes[1] + 2);

    // Rotation of the slot order: a = b = 0 turns the four luminance slots by three and the two
    // chroma slots by one.
    QELBHJCOEFBLOCK b[6];
    QELBHJCOEFBLOCK* order[6] = {&b[0], &b[1], &b[2], &b[3], &b[4], &b[5]};
    writer.XchgMCUBlock(&info.mcuInfo, order, 0, 0);
    EXPECT_EQ(std::vector<QELBHJCOEFBLOCK*>(order, order + 6),
              (std::vector<QELBHJCOEFBLOCK*>{&b[3], &b[0], &b[1], &b[2], &b[5], &b[4]}));
}

TEST(QelBHJCoefWriters, RefuseFramesTheyCannotHold) {
    Recorder rec(3);
    QELBHJPEGINFO huge = Frame(8, 8, {{2, 2}, {1, 1}, {1, 1}});
    huge.mcuInfo.mcusPerRow = 40000;
    huge.mcuInfo.mcuRows = 40000;  // 6.4e9 blocks
    EXPECT_EQ(Code([&] { QelBHJCoefWriteBuffer w(&huge, &rec); }), QelBHError::kNoMemory);
    EXPECT_EQ(Code([&] { QelBHJCoefWriteShrinkBuffer w(&huge, &rec); }), QelBHError::kNoMemory);
    huge.mcuInfo.mcusPerRow = 1 << 30;
    EXPECT_EQ(Code([&] { QelBHJCoefWriteLineBuffer w(&huge, &rec); }), QelBHError::kNoMemory);

    QELBHJPEGINFO bad = Frame(8, 8, {{2, 2}, {1, 1}, {1, 1}});
    bad.image.components[1].hRatio = 3;  // chroma wider than the MCU
    EXPECT_EQ(Code([&] { QelBHJCoefWriteBuffer w(&bad, &rec); }), QelBHError::kUnsupported);
    QELBHJPEGINFO none = Frame(8, 8, {{1, 1}});
    none.image.componentCount = 0;
    EXPECT_EQ(Code([&] { QelBHJCoefWriter w(&none, &rec); }), QelBHError::kUnsupported);
    QELBHJPEGINFO fine = Frame(8, 8, {{1, 1}});
    EXPECT_EQ(Code([&] { QelBHJCoefWriter w(&fine, nullptr); }), QelBHError::kBadTableClass);
}

}  // namespace
