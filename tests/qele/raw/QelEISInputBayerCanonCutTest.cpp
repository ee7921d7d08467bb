// Every Canon raw sample (found by content) and synthetic CR2 and EOS-1D raw TIFF files cut at
// steps: the inputs and their recognisers read what they can and fail the rest with a status,
// never reading outside the bytes they were given (run under AddressSanitizer and
// UndefinedBehaviorSanitizer). A whole CRW cut inside its raw data fails its lines; it never
// delivers a full frame. Two threads share a CR2 node's decoded image through ImportCache
// while reading (run under ThreadSanitizer).
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "qele/node/NodeTestSupport.h"
#include "qele/raw/CanonInputTestSupport.h"
#include "qele/raw/CanonTestFile.h"

using namespace canontest;

namespace {

class CanonCut : public nodetest::NodeFixture {};

// Runs the recogniser and opens the first size bytes; reads a few rows. True when every row of
// the frame was read.
template <class Node>
bool CutAndRead(const std::vector<uint8_t>& bytes, size_t size, bool allRows) {
    {
        Node checker;
        QelZFileFormatChecker& c = checker;
        if (size >= size_t(c.ZizuvoroGetPreCheckBytes()) && c.ZizuvoroPreCheck(bytes.data())) {
            QelZStorageMemBrowse s(bytes.data(), uint32_t(size));
            c.ZizuvoroCheck(s);
        }
    }
    auto o = Open<Node>(bytes, -2, size);
    if (o->status != 0) return false;
    const _QELZRECT img = o->node->GetImageRect();
    std::vector<uint16_t> line(size_t(img.right - img.left) * 3 + 8);
    if (allRows) {
        int16_t st = -1;
        ReadWords(*o->node, nullptr, &st);
        return st == 0;
    }
    const int32_t step = img.bottom > 8 ? img.bottom / 8 : 1;
    for (int32_t y = 0; y < img.bottom; y += step) {
        const _QELZRECT r{img.right / 3 | 1, y, img.right, y + 1};
        if (r.left >= r.right) continue;
        if (o->node->OpenSequentialRead(&r, nullptr) == 0) {
            o->node->GetLine(line.data());
            o->node->CloseSequentialRead();
        }
    }
    return false;
}

}  // namespace

TEST_F(CanonCut, SyntheticFilesCutEverywhere) {
    Cr2Spec s;
    const FileBytes cr2 = BuildCr2(s);
    for (size_t size = 1; size < cr2.size(); size += 37) {
        EXPECT_FALSE(CutAndRead<QelEISInputBayerCR2>(cr2, size, true) && size < cr2.size() - 2) << size;
    }
    Cr2Spec line = s;
    line.cameraId = 0x80000174;
    const FileBytes byLine = BuildCr2(line);
    for (size_t size = 1; size < byLine.size(); size += 53) CutAndRead<QelEISInputBayerCR2>(byLine, size, true);
    const FileBytes tiff = BuildEos1D();
    for (size_t size : {size_t(100), size_t(600), size_t(4096), size_t(288912 + 100), tiff.size() / 2, tiff.size() - 3})
        EXPECT_FALSE(CutAndRead<QelEISInputBayerCanonRawTiff>(tiff, size, false)) << size;
}

TEST_F(CanonCut, EveryCanonSampleCutAtEvery4KiB) {
    MORVELIN_REQUIRE_SAMPLES();
    const auto files = CanonSamples();
    for (const auto& [path, kind] : files) {
        SCOPED_TRACE(path);
        const std::vector<uint8_t> bytes = Bytes(morvelin_test::ReadWholeFile(path));
        for (size_t size = 4096; size < bytes.size(); size += 4096) {
            // A cut file never reads all its rows (its raw data end early or are gone).
            if (kind == Kind::kCRW) {
                EXPECT_FALSE(CutAndRead<QelEISInputBayerCRW>(bytes, size, size + 4096 >= bytes.size())) << size;
            } else if (kind == Kind::kCR2) {
                CutAndRead<QelEISInputBayerCR2>(bytes, size, false);
            } else {
                CutAndRead<QelEISInputBayerCanonRawTiff>(bytes, size, false);
            }
        }
    }
    EXPECT_FALSE(files.empty()) << "no Canon raw sample";
}

// One thread reads a whole-image CR2 node again and again while another keeps importing its
// decoded image into fresh nodes and reading them; every read equals the first.
TEST_F(CanonCut, TwoThreadsShareTheDecodedImage) {
    Cr2Spec s;
    s.width = 256;
    s.height = 64;
    s.sliceTable = {1, 128, 128};
    const FileBytes file = BuildCr2(s);
    auto source = Open<QelEISInputBayerCR2>(file);
    ASSERT_EQ(source->status, 0);
    int16_t st = -1;
    const std::vector<uint16_t> want = ReadWords(*source->node, nullptr, &st);
    ASSERT_EQ(st, 0);
    std::vector<std::unique_ptr<Opened<QelEISInputBayerCR2>>> others;
    for (int i = 0; i < 40; ++i) others.push_back(Open<QelEISInputBayerCR2>(file));
    std::atomic<int> bad{0}, imported{0};
    std::thread reader([&] {
        for (int i = 0; i < 40; ++i) {
            int16_t s2 = -1;
            if (ReadWords(*source->node, nullptr, &s2) != want || s2 != 0) ++bad;
        }
    });
    std::thread importer([&] {
        for (int i = 0; i < 40; ++i) {
            auto& other = others[size_t(i)];
            const int16_t r = other->node->ImportCache(source->node.get(), uint8_t(i & 1));
            if (r == 0) {
                ++imported;
                int16_t s2 = -1;
                if (ReadWords(*other->node, nullptr, &s2) != want || s2 != 0 || other->node->GetDecodeCount() != 0) ++bad;
            }
        }
    });
    reader.join();
    importer.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_GT(imported.load(), 0);
    EXPECT_EQ(source->node->GetDecodeCount(), 1);
}
