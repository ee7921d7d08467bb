// Synthetic ARWs of every layout, synthetic Phase One files and every ARW and Phase One sample
// (by content), cut at every length (real files above 64 KiB: every length of the first 64 KiB,
// then every 997 bytes): the inputs open and read what they can and fail the rest with a
// status, never reading outside the bytes they were given (run under AddressSanitizer and
// UndefinedBehaviorSanitizer).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "qele/raw/ArwTestFile.h"
#include "qele/raw/PhaseOneTestFile.h"
#include "qele/raw/QelEISInputBayerARW.h"
#include "qele/raw/QelEISInputBayerPhaseOne.h"
#include "qelz/io/QelZStorageMemBrowse.h"
#include "qelz/makernote/QelZTiffExifPhaseOne.h"
#include "qelz/makernote/QelZTiffExifSonyARW.h"
#include "qelz/tccb/QelE.h"
#include "support/TestSupport.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Opens the first size bytes (a copy, so that a read past them is seen) and reads a few rows.
template <class Node>
void CutAndRead(const Bytes& bytes, size_t size) {
    const Bytes cut(bytes.begin(), bytes.begin() + long(size));
    QelE::SetImageInfoPrototype(nullptr);
    QelZStorageMemBrowse storage(cut.data(), uint32_t(cut.size()));
    std::unique_ptr<Node> node(new Node());
    if (node->Open(&storage, -2) != 0) return;
    const _QELZRECT img = node->GetImageRect();
    if (img.right > 70000) return;
    std::vector<uint16_t> line(size_t(img.right) + 8);
    const int32_t step = img.bottom > 8 ? img.bottom / 8 : 1;
    for (int32_t y = 0; y < img.bottom; y += step) {
        const _QELZRECT r{img.right / 3 | 1, y, img.right, y + 1};
        if (r.left >= r.right) continue;
        if (node->OpenSequentialRead(&r, nullptr) == 0) {
            node->GetLine(line.data());
            node->CloseSequentialRead();
        }
    }
}

template <class Node>
void EveryLength(const Bytes& bytes, size_t dense) {
    for (size_t size = 1; size < bytes.size(); size += size < dense ? 1 : 997) CutAndRead<Node>(bytes, size);
}

bool IsTiff(const Bytes& b) {
    return b.size() >= 8 && ((b[0] == 'I' && b[1] == 'I' && b[2] == 42) || (b[0] == 'M' && b[1] == 'M' && b[3] == 42));
}

}  // namespace

TEST(QelEISInputBayerARWPhaseOneCut, SyntheticFilesCutEverywhere) {
    for (int32_t type = 0; type < 4; ++type) {
        arwtest::ArwLayout s;
        s.rawType = type;
        s.width = 40;
        s.height = 10;
        std::vector<uint16_t> codes;
        if (type == 0) s.data = arwtest::EncodePlane(arwtest::Samples(40, 10, 12, 1), 40, 10);
        if (type == 1) s.data = arwtest::Pack12(arwtest::Samples(40, 10, 12, 1), 40, 10);
        if (type == 2) s.data = arwtest::EncodeBlocks(40, 10, 1, &codes);
        if (type == 3) s.data.assign(800, 0x5A);
        s.cipher = type == 1;
        EveryLength<QelEISInputBayerARW>(arwtest::Build(s), SIZE_MAX);
    }
    for (bool big : {false, true}) {
        p1test::PhaseOneLayout s;
        s.big = big;
        EveryLength<QelEISInputBayerPhaseOne>(p1test::Build(s), SIZE_MAX);
    }
}

TEST(QelEISInputBayerARWPhaseOneCut, EverySampleOfTheseFormatsCut) {
    MORVELIN_REQUIRE_SAMPLES();
    int32_t seen = 0;
    for (const std::string& path : morvelin_test::FilesBelow(morvelin_test::SamplesDir())) {
        const std::string data = morvelin_test::ReadWholeFile(path);
        const Bytes bytes(data.begin(), data.end());
        if (!IsTiff(bytes)) continue;
        QelZStorageMemBrowse s(bytes.data(), uint32_t(bytes.size()));
        QelZTiffExifSonyARW sony;
        if (sony.Read(&s) == 0 && sony.SearchMakerNoteTag(nullptr, 0xB020) == 0) {
            ++seen;
            EveryLength<QelEISInputBayerARW>(bytes, 65536);
        }
        s.SetMarker(0, QelZStorage::FROM_BEGIN);
        QelZTiffExifPhaseOne p1;
        if (p1.Read(&s) == 0 && p1.HasBlock()) {
            ++seen;
            EveryLength<QelEISInputBayerPhaseOne>(bytes, 65536);
        }
    }
    if (seen == 0) GTEST_SKIP() << "no ARW or Phase One sample";
}
