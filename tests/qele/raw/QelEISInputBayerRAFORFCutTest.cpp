// Every synthetic RAF and ORF file of the input tests cut at every length: the inputs open and
// read what they can and fail the rest with a status, never reading outside the bytes they were
// given (run under AddressSanitizer and UndefinedBehaviorSanitizer), and never hand out a line
// that differs from the whole file's.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "qele/raw/OrfTestFile.h"
#include "qele/raw/QelEISInputBayerORF.h"
#include "qele/raw/QelEISInputBayerRAF.h"
#include "qele/raw/RafTestFile.h"
#include "qele/raw/RawInputTestSupport.h"

namespace {

// Reads every line of the node opened on the first size bytes; each line read must equal the
// whole file's line.
template <typename Node>
void CutAndRead(const std::vector<uint8_t>& bytes, size_t size, const std::vector<uint16_t>& whole) {
    auto o = rawtest::Open<Node>(bytes, -2, size);
    if (o->status != 0) return;
    QelEImageServer& node = *o->node;
    const _QELZRECT img = node.GetImageRect();
    const size_t words = size_t(img.right - img.left) * size_t(node.GetPixelBytes()) / 2;
    std::vector<uint16_t> line(words + 8);
    if (node.OpenSequentialRead(&img, nullptr) != 0) return;
    for (int32_t y = img.top; y < img.bottom; ++y) {
        if (node.GetLine(line.data()) != 0) break;
        if (whole.size() >= (size_t(y) + 1) * words) {
            ASSERT_TRUE(std::equal(line.begin(), line.begin() + long(words), whole.begin() + long(size_t(y) * words)))
                << "cut at " << size << ", line " << y;
        }
    }
    node.CloseSequentialRead();
}

// With MORVELIN_FUZZ_CORPUS set, the file is left in its folder "RafOrfInput" as a seed of the
// fuzz target of that name (whose first byte chooses the input: 4 for ORF, 0 for RAF).
void LeaveSeed(const std::vector<uint8_t>& bytes, bool orf, size_t index) {
    const char* root = std::getenv("MORVELIN_FUZZ_CORPUS");
    if (!root || !*root) return;
    const std::string dir = std::string(root) + "/RafOrfInput";
    mkdir(root, 0700);
    mkdir(dir.c_str(), 0700);
    const std::string path = dir + (orf ? "/orf" : "/raf") + std::to_string(index);
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        const uint8_t selector = orf ? 4 : 0;
        std::fwrite(&selector, 1, 1, f);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
}

template <typename Node>
void EveryLength(const std::vector<uint8_t>& bytes) {
    auto o = rawtest::Open<Node>(bytes);
    ASSERT_EQ(o->status, 0);
    int16_t st = -1;
    const std::vector<uint16_t> whole = rawtest::ReadWords(*o->node, nullptr, &st);
    ASSERT_EQ(st, 0);
    for (size_t size = 0; size < bytes.size(); ++size) CutAndRead<Node>(bytes, size, whole);
}

}  // namespace

TEST(QelEISInputBayerRAFORFCut, EverySyntheticOrfAtEveryLength) {
    using orftest::Body;
    struct Case {
        Body body;
        const char* type;
        int32_t fields;
        uint16_t width;
    } cases[] = {{Body::k16, "SX558", 0, 20},          {Body::k12, "SX558", 0, 19},
                 {Body::kPacked10, "D4041", 0, 13},    {Body::k12, "SX558", 2, 20},
                 {Body::kCompressed, "TYPE#1_E410", 0, 20}};
    for (const Case& c : cases) {
        orftest::OrfLayout s;
        s.body = c.body;
        s.type = c.type;
        s.fields = c.fields;
        s.width = c.width;
        s.height = 6;
        SCOPED_TRACE(int(c.body));
        const std::vector<uint8_t> file = orftest::Build(s);
        LeaveSeed(file, true, size_t(&c - cases));
        EveryLength<QelEISInputBayerORF>(file);
    }
}

TEST(QelEISInputBayerRAFORFCut, EverySyntheticRafAtEveryLength) {
    using raftest::Storage;
    std::vector<raftest::RafLayout> layouts(6);
    layouts[0].code = "FF383501", layouts[0].name = "FinePix S5Pro  ", layouts[0].big = true;
    layouts[1].storage = Storage::kBz2, layouts[1].width = 48, layouts[1].height = 16;
    layouts[2].code = "FF535901", layouts[2].name = "FinePix HS10 HS11", layouts[2].storage = Storage::kPairs,
    layouts[2].layoutBytes = {0, 0, 0, 0};
    layouts[3].code = "FF000201", layouts[3].name = "FinePix X100", layouts[3].storage = Storage::kPairs,
    layouts[3].littlePairs = layouts[3].reverseGroups = true, layouts[3].layoutBytes = {0, 0, 0, 0};
    layouts[4] = layouts[3];
    layouts[4].code = "FF000306", layouts[4].name = "FinePix HS20EXR", layouts[4].second = true;
    layouts[4].black = {100, 100, 100, 100};
    layouts[5].second = true;  // a plain family with a second plane (format 47)
    for (size_t i = 0; i < layouts.size(); ++i) {
        SCOPED_TRACE(i);
        const std::vector<uint8_t> file = raftest::Build(layouts[i]);
        LeaveSeed(file, false, i);
        EveryLength<QelEISInputBayerRAF>(file);
    }
}
