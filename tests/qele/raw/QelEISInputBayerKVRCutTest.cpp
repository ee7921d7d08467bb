// Every synthetic KVR file (each sample layout, with every develop tag of the note) cut at every
// length: the input opens and reads what it can and fails the rest with a status, never reading
// outside the bytes it was given (run under AddressSanitizer and UndefinedBehaviorSanitizer).
// With MORVELIN_FUZZ_CORPUS set, the uncut files are left there as seeds of fuzz_KvrInput.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "qele/raw/KvrTestFile.h"
#include "qelz/makernote/KorvanDevelop.h"
#include "qelz/pixelcopy/PixelCopyTestSupport.h"

namespace {

// Opens the first size bytes, reads every line whole and from an odd column, and asks for the
// embedded JPEGs; statuses only.
void CutAndRead(const std::vector<uint8_t>& bytes, size_t size, bool applicationMode) {
    QelE::SetImageInfoPrototype(nullptr);
    QelZStorageMemBrowse storage(bytes.data(), uint32_t(size));
    std::unique_ptr<QelEISInputBayerKVR> node(new QelEISInputBayerKVR());
    node->m_bEditionMode = applicationMode ? 1 : 0;
    if (node->Open(&storage, -2) != 0) return;
    const _QELZRECT img = node->GetImageRect();
    std::vector<uint16_t> line(size_t(img.right) + 8);
    for (const _QELZRECT& r : {img, _QELZRECT{img.right / 3 | 1, 0, img.right, img.bottom}}) {
        if (r.left >= r.right || node->OpenSequentialRead(&r, nullptr) != 0) continue;
        for (int32_t y = r.top; y < r.bottom; ++y)
            if (node->GetLine(line.data()) != 0) break;
        node->CloseSequentialRead();
    }
    QelZBuffer<uint8_t> jpeg;
    node->GetExtractedSubImage(&jpeg, 0x1101);
    node->Close();
}

}  // namespace

TEST(QelEISInputBayerKVRCut, EverySyntheticFileCutAtEveryLength) {
    korvan_test::DevelopSeams seams;
    morvelin_tiff::TiffBytes t(true);
    for (uint16_t compression : {uint16_t(1), uint16_t(32773), uint16_t(65000)}) {
        kvrtest::KvrLayout s;
        s.compression = compression;
        s.bits = compression == 1 ? 14 : 12;
        s.width = 13;
        s.height = 6;
        s.whiteLevel = 4000;
        s.extraNote = korvan_test::DevelopEntries(t);
        const std::vector<uint8_t> bytes = kvrtest::Build(s);
        SCOPED_TRACE(compression);
        // Seeds of fuzz_KvrInput: a flag byte, then the file.
        std::vector<uint8_t> seed(1, uint8_t(compression & 3));
        seed.insert(seed.end(), bytes.begin(), bytes.end());
        pixelcopytest::WriteCorpus("KvrInput", "kvr" + std::to_string(compression), seed.data(), seed.size());
        for (size_t size = 0; size <= bytes.size(); ++size) CutAndRead(bytes, size, (size & 1) != 0);
    }
}
