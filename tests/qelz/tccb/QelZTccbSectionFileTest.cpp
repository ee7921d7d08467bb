// The section file: a section closed with its store and opened again holds the same images,
// also images read from saved records (blocks shared between images, pixel sizes that leave
// the end of a block unused, empty valid rectangles); a rewritten section file holds exactly the
// section's images.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qelz/io/QelZFileFormat.h"
#include "qelz/tccb/QelZTccbSaveTbl.h"
#include "qelz/vm/QelZMemVirtual.h"
#include "SavedImageTestSupport.h"
#include "TccbTestSupport.h"

namespace {

using savedtest::Container;
using savedtest::Fill;
using savedtest::Pixels;

// What the section file keeps of an image, and its pixels around the valid rectangle.
struct Kept {
    int32_t pixelSize, blockWidth, blockHeight, defaultBlock;
    QelZRect valid;
    std::vector<int32_t> table;
    std::vector<unsigned char> pixels;
    bool operator==(const Kept& o) const {
        return pixelSize == o.pixelSize && blockWidth == o.blockWidth && blockHeight == o.blockHeight &&
               defaultBlock == o.defaultBlock && valid == o.valid && table == o.table && pixels == o.pixels;
    }
};

Kept Describe(QelZTccb* t) {
    Kept k{t->GetPixelSize(), t->GetBlockWidth(), t->GetBlockHeight(), t->GetDefaultBlock(), t->GetValidRect(), {}, {}};
    k.table = {t->m_nFirstRow, t->m_nRowNum};
    for (int32_t r = 0; r < t->m_nRowNum; ++r) {
        const QelZTccbBlockLine& line = t->m_pLine[r];
        k.table.push_back(line.m_nFirstColumn);
        k.table.push_back(line.m_nNum);
        k.table.insert(k.table.end(), line.m_pHandle, line.m_pHandle + line.m_nNum);
    }
    const QelZRect v = t->GetValidRect().IsEmpty() ? QelZRect(0, 0, 1, 1) : t->GetValidRect();
    k.pixels = Pixels(t, QelZRect(v.left - 3, v.top - 3, v.right + 3, v.bottom + 3));
    return k;
}

class SectionFile : public tccbtest::StoreFixture {
protected:
    void Reopen() {
        ASSERT_EQ(mgr.Close(section), 0);
        const QelZFileSpecify spec = Spec();
        section = mgr.Open("sec", &spec, nullptr, 1ull << 30);
        ASSERT_NE(section, nullptr);
    }
    // The records of every image of the section, written with one save table.
    std::string Records() {
        const Container c(dir.file("all.qel"));
        QelZTccbSaveTbl table;
        EXPECT_EQ(c.Write([&](QelZFileFormat& f) {
            for (int32_t i = 0; i < section->GetTccbNum(); ++i)
                if (int16_t st = section->WriteTccb(section->GetTccb(i), &f, 3, nullptr, nullptr, &table)) return st;
            return int16_t(0);
        }),
                  0);
        return morvelin_test::ReadWholeFile(c.path());
    }
};

TEST_F(SectionFile, ImagesReadFromRecordsComeBackAfterCloseAndOpen) {
    // Images of 4 and 3 bytes, one with an empty valid rectangle, written as records with one
    // save table and read back with one, so that the copies share their blocks.
    const unsigned char rgb[3] = {9, 8, 7};
    QelZTccb* a = NewImage();
    Fill(a, QelZRect(-130, -40, 260, 200), 1);
    QelZTccb* b = NewImage(3, rgb, 3);
    Fill(b, QelZRect(5, 5, 300, 90), 2);
    QelZTccb* empty = NewImage(3, rgb, 3);
    ASSERT_TRUE(a && b && empty);
    const Container c(dir.file("in.qel"));
    QelZTccbSaveTbl written;
    ASSERT_EQ(c.Write([&](QelZFileFormat& f) {
        for (QelZTccb* t : {a, b, empty, a})
            if (int16_t st = section->WriteTccb(t, &f, 3, nullptr, nullptr, &written)) return st;
        return int16_t(0);
    }),
              0);
    for (QelZTccb* t : {a, b, empty}) ASSERT_EQ(section->DisposeTccb(t), 0);
    ASSERT_EQ(section->GetTccbNum(), 0);
    QelZTccbSaveTbl read;
    c.Read([&](QelZFileFormat& f) {
        for (int i = 0; i < 4; ++i) ASSERT_NE(section->ReadTccb(&f, 0, -1, 10 + i, nullptr, nullptr, &read), nullptr);
    });
    ASSERT_EQ(section->GetTccbNum(), 4);
    EXPECT_EQ(section->GetTccb(3)->GetBlock(0, 0), section->GetTccb(0)->GetBlock(0, 0));

    std::vector<Kept> before;
    for (int32_t i = 0; i < 4; ++i) before.push_back(Describe(section->GetTccb(i)));
    const std::string recordsBefore = Records();

    Reopen();
    ASSERT_EQ(section->GetTccbNum(), 4);
    for (int32_t i = 0; i < 4; ++i) EXPECT_TRUE(Describe(section->GetTccb(i)) == before[size_t(i)]) << "image " << i;
    EXPECT_TRUE(section->GetTccb(2)->GetValidRect() == QelZTccb::kEmptyValidRect);
    // The store counts both owners of the shared blocks, and the reopened images save to the
    // same bytes as before.
    EXPECT_EQ(Ref(section->GetTccb(0)->GetBlock(0, 0)), 2);
    EXPECT_EQ(Records(), recordsBefore);
}

TEST_F(SectionFile, RewrittenFileHoldsExactlyTheImagesLeft) {
    QelZTccb* big = NewImage();
    Fill(big, QelZRect(-300, -300, 600, 500), 3);
    QelZTccb* small = NewImage(2);
    Fill(small, QelZRect(0, 0, 10, 10), 4);
    ASSERT_EQ(section->FlushAll(), 0);
    const std::string tcs = dir.file("sec.tcs");
    const size_t full = morvelin_test::ReadWholeFile(tcs).size();

    ASSERT_EQ(section->DisposeTccb(big), 0);
    ASSERT_EQ(section->FlushAll(), 0);
    const std::string bytes = morvelin_test::ReadWholeFile(tcs);
    // Header, the ten words of the one image, and its one row of one block.
    std::vector<int32_t> expected = {1, 1, 2, small->GetBlockWidth(), small->GetBlockHeight(), small->GetDefaultBlock(),
                                     0, 0, 10, 10, 0, 1, 0, 1, small->GetBlock(0, 0)};
    ASSERT_EQ(bytes.size(), expected.size() * 4);
    EXPECT_LT(bytes.size(), full);
    EXPECT_EQ(std::memcmp(bytes.data(), expected.data(), bytes.size()), 0);
    EXPECT_FALSE(tccbtest::Exists(tcs + ".tmp"));

    const Kept kept = Describe(small);
    Reopen();
    ASSERT_EQ(section->GetTccbNum(), 1);
    EXPECT_TRUE(Describe(section->GetTccb(0)) == kept);
}

}  // namespace
