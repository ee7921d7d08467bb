// The kernel-hosting filter: a test kernel that sums each source row with the one before it,
// against a reference; the description the kernel is opened over; pixel-depth refusals; failing
// kernel opens and the locks.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "qele/node/NodeTestSupport.h"
#include "qele/node/QelEImageServerFilterF.h"

namespace {

using nodetest::PatternNode;

// Output row y = source row y + source row y - 1 (the first row of a read doubled), per 16-bit
// component for 16-bit depths and per byte for 8-bit ones.
class SumKernel : public QelFBase {
public:
    int16_t Init(_QelFInfo* info) override {
        ++inits;
        if (info) *info = _QelFInfo{0, 0};
        return 0;
    }
    int16_t Scan(_QelFImageInfo*, QelFGetLineFunc, void*, void*, int32_t) override { return kErrNotSupported; }
    int16_t MakeDefaultParam(void*) override { return 0; }
    int16_t Open(_QelFImageInfo* in, _QelFImageInfo*, QelFGetLineFunc source, void* param) override {
        ++opens;
        if (openStatus) return openStatus;
        seen = *in;
        seenParam = param;
        m_Source = source;
        m_Bytes = size_t(in->width) * size_t(in->pixelBits / 8);
        m_Prev.assign(m_Bytes, 0);
        m_Cur.assign(m_Bytes, 0);
        m_First = true;
        return 0;
    }
    int16_t GetLine(void* context, void* line) override {
        const int16_t st = m_Source(context, m_Cur.data());
        if (st != 0) return st;
        if (m_First) m_Prev = m_Cur;
        m_First = false;
        auto* out = static_cast<uint8_t*>(line);
        if (seen.pixelBits == 48 || seen.pixelBits == 64 || seen.pixelBits == 16) {
            for (size_t i = 0; i + 1 < m_Bytes; i += 2) {
                const uint16_t v = uint16_t((m_Prev[i] | m_Prev[i + 1] << 8) + (m_Cur[i] | m_Cur[i + 1] << 8));
                out[i] = uint8_t(v);
                out[i + 1] = uint8_t(v >> 8);
            }
        } else {
            for (size_t i = 0; i < m_Bytes; ++i) out[i] = uint8_t(m_Prev[i] + m_Cur[i]);
        }
        m_Prev.swap(m_Cur);
        return 0;
    }
    int16_t Close() override {
        ++closes;
        return 0;
    }
    int16_t End() override {
        ++ends;
        return 0;
    }
    int16_t IsSupportedPixelBits(int32_t bits) override {
        ++asked;
        if (acceptAll) return 0;
        return bits == 8 || bits == 24 || bits == 32 || bits == 48 || bits == 64 ? 0 : kErrUnsupportedBits;
    }
    bool acceptAll = false;
    int16_t openStatus = 0;
    int32_t inits = 0, opens = 0, closes = 0, ends = 0, asked = 0;
    _QelFImageInfo seen{};
    void* seenParam = nullptr;

private:
    QelFGetLineFunc m_Source = nullptr;
    size_t m_Bytes = 0;
    std::vector<uint8_t> m_Prev, m_Cur;
    bool m_First = true;
};

TEST(QelEImageServerFilterF, SumKernelEqualsReference) {
    const _QELZRECT image{0, 0, 50, 30};
    const _QELZRECT r{7, 4, 41, 27};
    for (int32_t format : {32, 48, 64}) {
        SCOPED_TRACE(format);
        PatternNode src(format, image);
        SumKernel k;
        int param = 0;
        QelEImageServerFilterF f;
        EXPECT_EQ(f.GetObjectType(), 3060);
        ASSERT_EQ(f.SetSrc(&src), 0);
        ASSERT_EQ(f.SetFilter(&k, &param), 0);
        ASSERT_EQ(f.OpenSequentialRead(&r, nullptr), 0);
        // The kernel sees the read's size and the whole image's.
        EXPECT_EQ(k.seen.width, 34);
        EXPECT_EQ(k.seen.height, 23);
        EXPECT_EQ(k.seen.imageWidth, 50);
        EXPECT_EQ(k.seen.imageHeight, 30);
        EXPECT_EQ(k.seen.pixelBits, src.GetPixelBits());
        EXPECT_EQ(k.seen.x, 0);
        EXPECT_EQ(k.seen.y, 0);
        EXPECT_EQ(k.seen.alphaKind, 0);
        EXPECT_EQ(k.seenParam, &param);
        const int32_t bytes = src.GetPixelBytes();
        const bool wide = format != 32;
        std::vector<uint8_t> row(size_t(34) * bytes);
        for (int32_t y = r.top; y < r.bottom; ++y) {
            ASSERT_EQ(f.GetLine(row.data()), 0);
            const std::vector<uint8_t> a = nodetest::RowAt(r.left, r.right, y > r.top ? y - 1 : y, bytes);
            const std::vector<uint8_t> b = nodetest::RowAt(r.left, r.right, y, bytes);
            std::vector<uint8_t> want(a.size());
            for (size_t i = 0; i < a.size(); i += wide ? 2 : 1) {
                if (wide) {
                    const uint16_t v = uint16_t((a[i] | a[i + 1] << 8) + (b[i] | b[i + 1] << 8));
                    want[i] = uint8_t(v);
                    want[i + 1] = uint8_t(v >> 8);
                } else {
                    want[i] = uint8_t(a[i] + b[i]);
                }
            }
            ASSERT_EQ(row, want) << y;
        }
        EXPECT_EQ(f.CloseSequentialRead(), 0);
        EXPECT_EQ(k.inits, 1);
        EXPECT_EQ(k.closes, 1);
        EXPECT_EQ(k.ends, 1);
        EXPECT_EQ(src.m_Closes, 1);
    }
}

TEST(QelEImageServerFilterF, PixelDepthRefusalsPassThrough) {
    PatternNode bayer(16, {0, 0, 20, 10});
    PatternNode rgb(48, {0, 0, 20, 10});
    SumKernel any, area;
    any.acceptAll = true;
    QelEImageServerFilterF f;
    // Before a source is set a kernel is taken without asking it.
    ASSERT_EQ(f.SetFilter(&area, nullptr), 0);
    EXPECT_EQ(area.asked, 0);
    // A 16-bit source is refused by the kernel and not taken.
    EXPECT_EQ(f.SetSrc(&bayer), QelFBase::kErrUnsupportedBits);
    EXPECT_EQ(f.GetSrc(), nullptr);
    ASSERT_EQ(f.SetSrc(&rgb), 0);
    ASSERT_EQ(f.SetFilter(&any, nullptr), 0);
    ASSERT_EQ(f.SetSrc(&bayer), 0);
    // The refusing kernel does not replace the accepted one.
    EXPECT_EQ(f.SetFilter(&area, nullptr), QelFBase::kErrUnsupportedBits);
    ASSERT_EQ(f.OpenSequentialRead(nullptr, nullptr), 0);
    std::vector<uint8_t> row(40);
    EXPECT_EQ(f.GetLine(row.data()), 0);
    EXPECT_EQ(f.CloseSequentialRead(), 0);
    EXPECT_EQ(any.opens, 1);
    EXPECT_EQ(area.opens, 0);
}

TEST(QelEImageServerFilterF, FailuresReleaseEverything) {
    PatternNode src(48, {0, 0, 20, 10});
    QelEImageServerFilterF f;
    ASSERT_EQ(f.SetSrc(&src), 0);
    EXPECT_EQ(QelEImageServerFilterF::GetLineFunc(nullptr, nullptr), -1);
    // No kernel: every read fails.
    EXPECT_EQ(f.OpenSequentialRead(nullptr, nullptr), -1);
    EXPECT_EQ(f.GetLine(nullptr), -1);
    EXPECT_EQ(f.CloseSequentialRead(), -1);
    SumKernel k;
    k.openStatus = -9;
    ASSERT_EQ(f.SetFilter(&k, nullptr), 0);
    EXPECT_EQ(f.OpenSequentialRead(nullptr, nullptr), -9);
    EXPECT_EQ(k.closes, 1);
    EXPECT_EQ(k.ends, 1);
    EXPECT_EQ(src.m_Opens, 1);
    EXPECT_EQ(src.m_Closes, 1);
    k.openStatus = 0;
    // Both locks are free: another thread reads the node.
    std::thread([&] {
        ASSERT_EQ(f.OpenSequentialRead(nullptr, nullptr), 0);
        std::vector<uint8_t> row(120);
        for (int32_t y = 0; y < 10; ++y) ASSERT_EQ(f.GetLine(row.data()), 0);
        EXPECT_EQ(f.CloseSequentialRead(), 0);
    }).join();
    // A source error reaches the caller unchanged.
    src.m_FailRow = 3;
    src.m_FailStatus = -42;
    ASSERT_EQ(f.OpenSequentialRead(nullptr, nullptr), 0);
    std::vector<uint8_t> row(120);
    for (int32_t y = 0; y < 3; ++y) ASSERT_EQ(f.GetLine(row.data()), 0);
    EXPECT_EQ(f.GetLine(row.data()), -42);
    EXPECT_EQ(f.CloseSequentialRead(), 0);
}

}  // namespace
