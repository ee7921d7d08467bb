// Helpers of the tiled image store tests: a manager with one section in a private folder,
// reference counts of store blocks, patterned pixels written and read back.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qelz/runtime/QelZPixel.h"
#include "qelz/tccb/QelZTccb.h"
#include "qelz/tccb/QelZTccbManager.h"
#include "qelz/tccb/QelZTccbSection.h"
#include "qelz/vm/QelZMemVirtual.h"
#include "support/TestSupport.h"

namespace tccbtest {

constexpr int32_t kBlockBytes = 65536;

inline bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// The store's reference count of a block (0 for a free or invalid one).
inline int32_t RefCount(QelZMemVirtual* store, int32_t block) {
    QelZStBlock<QelZBlockSemaphore> lock(&store->GetLock());
    const QelZMemVirtualHandle* h = store->GetHandle(block);
    return h ? h->GetRefCount() : 0;
}

// A pixel value of its own for every position and seed, pixel size bytes.
inline void PixelAt(int32_t x, int32_t y, uint32_t seed, int32_t pixelSize, unsigned char* out) {
    uint32_t v = uint32_t(x) * 0x9E3779B1u ^ uint32_t(y) * 0x85EBCA77u ^ seed * 0xC2B2AE3Du;
    for (int32_t i = 0; i < pixelSize; ++i) {
        v ^= v >> 15;
        v *= 0x2C1B3C6Du;
        v ^= v >> 12;
        out[i] = uint8_t(v >> 3);
    }
}

// A buffer of w x h pixels of PixelAt starting at image position (x0, y0).
inline std::vector<unsigned char> Pattern(int32_t x0, int32_t y0, int32_t w, int32_t h, uint32_t seed,
                                          int32_t pixelSize) {
    std::vector<unsigned char> buf(size_t(w) * size_t(h) * size_t(pixelSize));
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            PixelAt(x0 + x, y0 + y, seed, pixelSize, buf.data() + (size_t(y) * size_t(w) + size_t(x)) * size_t(pixelSize));
    return buf;
}

// Writes the pattern of seed over rect of image: as one rectangle for 4- and 8-byte pixels,
// pixel by pixel for other sizes (which the rectangle access refuses).
inline void Fill(QelZTccb* image, const QelZRect& rect, uint32_t seed) {
    const int32_t ps = image->GetPixelSize();
    const int32_t w = int32_t(rect.Width()), h = int32_t(rect.Height());
    const std::vector<unsigned char> buf = Pattern(rect.left, rect.top, w, h, seed, ps);
    if (ps == 4 || ps == 8) {
        ASSERT_EQ(image->SetPixel(rect, QelZRect(0, 0, w, h), buf.data(), QelZPoint(w, h)), 0);
        return;
    }
    size_t i = 0;
    for (int32_t y = rect.top; y < rect.bottom; ++y)
        for (int32_t x = rect.left; x < rect.right; ++x, i += size_t(ps)) ASSERT_EQ(image->SetPixel(x, y, &buf[i]), 0);
}

// The pixels of rect of image, row by row: through the rectangle access for 4- and 8-byte
// pixels, pixel by pixel for other sizes.
inline std::vector<unsigned char> Read(QelZTccb* image, const QelZRect& rect) {
    const int32_t ps = image->GetPixelSize();
    const int32_t w = int32_t(rect.Width()), h = int32_t(rect.Height());
    std::vector<unsigned char> out(size_t(w) * size_t(h) * size_t(ps));
    if (ps == 4 || ps == 8) {
        EXPECT_EQ(image->GetPixel(rect, QelZRect(0, 0, w, h), out.data(), QelZPoint(w, h)), 0);
        return out;
    }
    size_t i = 0;
    for (int32_t y = rect.top; y < rect.bottom; ++y)
        for (int32_t x = rect.left; x < rect.right; ++x, i += size_t(ps)) EXPECT_EQ(image->GetPixel(x, y, &out[i]), 0);
    return out;
}

// The store blocks of the block cells [c0, c1) x [r0, r1) of image, row by row.
inline std::vector<int32_t> Blocks(QelZTccb* image, int32_t c0, int32_t r0, int32_t c1, int32_t r1) {
    std::vector<int32_t> v;
    for (int32_t r = r0; r < r1; ++r)
        for (int32_t c = c0; c < c1; ++c) v.push_back(image->GetBlock(c, r));
    return v;
}

// A manager over a pool of poolBlocks blocks with one section "sec" in a private folder. The
// folder outlives the manager, which deletes the files of the sections it still holds.
// One 32-bit pixel read back; {7, 7, 7, 7} when the read leaves it.
inline _QELZPIXEL32 At(QelZTccb* image, int32_t x, int32_t y) {
    _QELZPIXEL32 p{7, 7, 7, 7};
    image->GetPixel(x, y, &p);
    return p;
}

// A section that can be told to refuse making images.
class RefusingSection : public QelZTccbSection {
public:
    using QelZTccbSection::QelZTccbSection;
    QelZTccb* NewTccb(int32_t tag, const char* name) override {
        return refuse ? nullptr : QelZTccbSection::NewTccb(tag, name);
    }
    bool refuse = false;
};

class StoreFixture : public ::testing::Test {
protected:
    void SetUp() override { Start(64); }

    void Start(int32_t poolBlocks, int32_t blockBytes = kBlockBytes) {
        ASSERT_EQ(mgr.Init(poolBlocks * blockBytes, nullptr, 0, blockBytes), 0);
        section = NewSection("sec");
        ASSERT_NE(section, nullptr);
    }
    QelZTccbSection* NewSection(const char* name, uint64_t initialBytes = 16ull * kBlockBytes,
                                uint64_t limitBytes = 1ull << 30) {
        const QelZFileSpecify spec = Spec();
        return mgr.Create(initialBytes, name, &spec, nullptr, limitBytes);
    }
    QelZFileSpecify Spec() const { return QelZFileSpecify(dir.file("x.dat").c_str()); }
    QelZMemVirtual* store() const { return section->GetMemVirtual(); }
    int32_t Ref(int32_t block) const { return RefCount(store(), block); }
    // A 4-byte image with a zero default colour at the end of the list.
    QelZTccb* NewImage(int32_t pixelSize = 4, const void* pattern = nullptr, int32_t patternLength = 0) {
        return section->CreateTccb(pixelSize, pattern, patternLength, -1, 0, nullptr, -1);
    }

    morvelin_test::TempDir dir;
    QelZTccbManager mgr;
    QelZTccbSection* section = nullptr;
};

}  // namespace tccbtest
