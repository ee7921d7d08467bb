// Every DNG-structured sample (recognised by its DNGVersion tag) and a synthetic tiled lossless-JPEG DNG cut at every 4 KiB step:
// the input opens and reads what it can and fails the rest with a status, never reading outside
// the bytes it was given (run under AddressSanitizer and UndefinedBehaviorSanitizer).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "qele/raw/DngInputTestSupport.h"
#include "qele/raw/DngTestFile.h"
#include "qelz/exif/QelZTiffExifDNG.h"
#include "qelz/exif/QelZTiffExifIFD.h"
#include "support/TestSupport.h"

using namespace dngtest;

namespace {

bool IsDngStructured(const std::string& data) {
    QelZStorageMemBrowse s(reinterpret_cast<const uint8_t*>(data.data()), uint32_t(data.size()));
    QelZTiffExifDNG model;
    if (model.Read(&s) != 0) return false;
    const QelZTiffExifIFD* ifd0 = model.GetConstIFDPtr(nullptr, 0);
    return ifd0 && ifd0->SearchConstTagPtr(QelZTiffExifDNG::kDNGVersionTagID);
}

// The DNG-structured files below dir, found by content.
std::vector<std::string> DngStructuredBelow(const std::string& dir) {
    std::vector<std::string> out;
    for (const std::string& path : morvelin_test::FilesBelow(dir)) {
        const std::string data = morvelin_test::ReadWholeFile(path);
        const std::string head = data.substr(0, 4);
        if ((head == std::string("II*\0", 4) || head == std::string("MM\0*", 4)) && IsDngStructured(data))
            out.push_back(path);
    }
    return out;
}

// Opens the first size bytes and reads a few rows; statuses only.
void CutAndRead(const std::vector<uint8_t>& bytes, size_t size) {
    // A view of the first size bytes: a read past them is an overrun that AddressSanitizer would
    // not see inside the larger vector, so the stream itself must stop there.
    UseDefaultImageInfo();
    QelZStorageMemBrowse storage(bytes.data(), uint32_t(size));
    struct {
        std::unique_ptr<QelEISInputBayerDNG> node{new QelEISInputBayerDNG()};
    } holder, *o = &holder;
    if (o->node->Open(&storage, -2) != 0) return;
    const _QELZRECT img = o->node->GetImageRect();
    std::vector<uint16_t> line(size_t(img.right) * 3 + 8);
    const int32_t step = img.bottom > 16 ? img.bottom / 16 : 1;
    for (int32_t y = 0; y < img.bottom; y += step) {
        const _QELZRECT r{img.right / 3 | 1, y, img.right, y + 1};
        if (r.left >= r.right) continue;
        if (o->node->OpenSequentialRead(&r, nullptr) == 0) {
            o->node->GetLine(line.data());
            o->node->CloseSequentialRead();
        }
    }
}

}  // namespace

TEST(QelEISInputBayerDNGCut, SyntheticTiledFileCutEverywhere) {
    DngLayout s;
    s.compression = 7;
    s.bits = 14;
    s.width = 64;
    s.height = 40;
    s.tileWidth = 32;
    s.tileLength = 16;
    const Bytes bytes = Build(s);
    for (size_t size = 1; size < bytes.size(); size += 97) CutAndRead(bytes, size);
}

TEST(QelEISInputBayerDNGCut, EveryDNGSampleCutAtEvery4KiB) {
    MORVELIN_REQUIRE_SAMPLES();
    const std::vector<std::string> files = DngStructuredBelow(morvelin_test::SamplesDir());
    for (const std::string& path : files) {
        const std::string data = morvelin_test::ReadWholeFile(path);
        const std::vector<uint8_t> bytes(data.begin(), data.end());
        for (size_t size = 4096; size < bytes.size(); size += 4096) CutAndRead(bytes, size);
    }
    EXPECT_FALSE(files.empty()) << "no DNG-structured sample";
}
