// The Korvan reader's dump: note tags named from its table, the Zandrel block listed when the
// note carries a valid one; compared with a committed text.
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "qelz/exif/QelZTiffExifTagStringTbl.h"
#include "qelz/makernote/KorvanFiles.h"
#include "qelz/makernote/QelZTiffExifKorvan.h"
#include "qelz/makernote/ReaderTestSupport.h"

namespace {

using namespace korvan_test;
using exif_test::MemoryStream;

void Collect(const char* text, void* context) { *static_cast<std::string*>(context) += text; }

std::string DumpOf(const KvrSpec& spec) {
    Bytes file = MakeKvr(spec);
    QelZTiffExifKorvan r;
    MemoryStream s(file);
    EXPECT_EQ(r.Read(&s), 0);
    std::string text;
    EXPECT_EQ(r.Dump(Collect, &text), 0);
    return text;
}

KvrSpec DumpSpec(size_t zandrelBytes) {
    KvrSpec spec;
    const TiffBytes t(true);
    ZandrelSpec z;
    z.length = zandrelBytes;
    z.keys[0] = 10;
    z.toneIn[10] = 4095;
    z.toneOut[10] = 255;
    spec.extraNote = {TiffBytes::Byte(0, {0, 1, 0, 0}), t.Short(8, {2}), t.Short(113, {1}), t.Short(9999, {7}),
                      TiffBytes::Undefined(1023, ZandrelBlock(z))};
    return spec;
}

TEST(QelZTiffExifKorvanDump, MatchesTheCommittedText) {
    const std::string text = DumpOf(DumpSpec(7792));
    const std::string path = std::string(MORVELIN_TESTS_SOURCE_DIR) + "/qelz/makernote/data/korvan_dump.txt";
    if (const char* update = std::getenv("MORVELIN_UPDATE_EXPECTED"); update && *update) {
        std::ofstream(path, std::ios::binary) << text;
    }
    std::ifstream f(path, std::ios::binary);
    ASSERT_TRUE(f) << path;
    std::stringstream expected;
    expected << f.rdbuf();
    EXPECT_EQ(text, expected.str());
    EXPECT_NE(text.find("MakerNote IFD [Korvan]"), std::string::npos);
    EXPECT_NE(text.find("MakerNoteVersion"), std::string::npos);
    EXPECT_NE(text.find("ImagQuality"), std::string::npos);
    EXPECT_NE(text.find("Highsens NR"), std::string::npos);
    EXPECT_NE(text.find("KB ModelNUmber"), std::string::npos);
    EXPECT_NE(text.find("Zandrel MakerNote Data:\n\tm_strVersion: 1000\n"), std::string::npos);
}

TEST(QelZTiffExifKorvanDump, ZandrelListingOnlyForAValidBlock) {
    // A short block is dumped as a plain tag; without the block the dump is the hook layer's.
    const std::string shortBlock = DumpOf(DumpSpec(7791));
    EXPECT_EQ(shortBlock.find("Zandrel MakerNote Data"), std::string::npos);
    EXPECT_NE(shortBlock.find("ZandrelPrivateData"), std::string::npos);

    Bytes file = MakeKvr();
    QelZTiffExifKorvan r;
    MemoryStream s(file);
    ASSERT_EQ(r.Read(&s), 0);
    std::string mine, layer;
    ASSERT_EQ(r.Dump(Collect, &mine), 0);
    ASSERT_EQ(r.QelZTiffExifWithMakerNote::Dump(Collect, &layer), 0);
    EXPECT_EQ(mine, layer);
}

TEST(QelZTiffExifKorvanDump, TagNameTable) {
    const auto* table = QelZTiffExifKorvan::GetOwnTagDumpStringTbl();
    int rows = 0;
    for (; table[rows].m_TagID != 0; ++rows) {
        if (rows > 0) {
            EXPECT_LT(table[rows - 1].m_TagID, table[rows].m_TagID);
        }
    }
    EXPECT_EQ(rows + 1, 95);
    EXPECT_STREQ(table[rows].m_pName, "MakerNoteVersion");
    QelZTiffExifKorvan r;
    EXPECT_EQ(r.GetMakerNoteTagDumpStringTbl(), table);
    const QelZTiffExifTypeDefine::_TAG_STRING_TBL other[] = {{1, "x"}, {0, ""}};
    EXPECT_EQ(r.SetMakerNoteTagDumpStringTbl(other), 0);
    EXPECT_EQ(r.GetMakerNoteTagDumpStringTbl(), other);
    QelZTiffExifKorvan copy(r);
    EXPECT_EQ(copy.GetMakerNoteTagDumpStringTbl(), other);
    EXPECT_EQ(r.SetMakerNoteTagDumpStringTbl(nullptr), 0);
    EXPECT_EQ(r.GetMakerNoteTagDumpStringTbl(), table);
}

}  // namespace
