#include "qelz/io/QelZStorageFile.h"

#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/tOSXFileSpec.h"
#include "qelz/io/QelZBz2Decompress.h"
#include "qelz/io/QelZFileSpecify.h"
#include "qelz/io/QelZStorageCache.h"
#include "qelz/io/QelZStorageMemoryWrite.h"
#include "qelz/io/QelZStorageReader.h"
#include "qelz/io/QelZStorageStrIO.h"
#include "qelz/io/QelZStorageTools.h"
#include "qelz/runtime/QelZCacheManKey.h"
#include "qelz/runtime/QelZString.h"
#include "qelz/runtime/QelZVector.h"
#include "support/TestSupport.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes ReadBytes(const std::string& path) {
    const std::string s = morvelin_test::ReadWholeFile(path);
    return Bytes(s.begin(), s.end());
}

void WriteBytes(const std::string& path, const std::string& b) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(b.data(), std::streamsize(b.size()));
}

class QelZStorageFileTest : public ::testing::Test {
protected:
    // A closed file stream on a file of the temporary folder.
    std::unique_ptr<QelZStorageFile> Stream(const char* name) {
        const QelZFileSpecify4html spec(dir.file(name).c_str());
        return std::make_unique<QelZStorageFile>(&spec);
    }
    // A file stream open for reading on a file holding the text.
    std::unique_ptr<QelZStorageFile> ReadStream(const char* name, const std::string& content) {
        WriteBytes(dir.file(name), content);
        auto s = Stream(name);
        EXPECT_EQ(s->Open(QelZFile::PERM_READ), 0);
        return s;
    }

    morvelin_test::TempDir dir;
};

TEST_F(QelZStorageFileTest, TypedWritesReachTheFileLittleEndian) {
    auto s = Stream("typed.bin");
    EXPECT_EQ(s->GetType(), 3);
    ASSERT_EQ(s->CreateOpen(QelZFile::PERM_WRITE_NEW), 0);
    ASSERT_EQ(s->Write_INT32S(-2), 0);
    ASSERT_EQ(s->Write_INT16U(0x1234), 0);
    ASSERT_EQ(s->Write_INT32U(0xA1B2C3D4u), 0);
    ASSERT_EQ(s->Write_INT8S(-1), 0);
    ASSERT_EQ(s->Write_Boolean(1), 0);
    ASSERT_EQ(s->Write_FLT64(1.0), 0);
    ASSERT_EQ(s->Write_FLT64(-0.75), 0);
    ASSERT_EQ(s->Write_CString("ok"), 0);
    ASSERT_EQ(s->Write_Point(QelZPoint(3, -3)), 0);
    EXPECT_EQ(s->GetMarker(), 4 + 2 + 4 + 1 + 1 + 8 + 8 + 6 + 8);
    ASSERT_EQ(s->Close(), 0);

    const Bytes expected = {0xFE, 0xFF, 0xFF, 0xFF, 0x34, 0x12, 0xD4, 0xC3, 0xB2, 0xA1,
                            0xFF, 0x01,
                            0x01, 0x00, 0x00, 0x20, 0x3D, 0x88, 0x79, 0x2D,
                            0x00, 0x00, 0x00, 0xB0, 0x5B, 0x4C, 0x36, 0xC4,
                            0x02, 0x00, 0x00, 0x00, 'o',  'k',
                            0x03, 0x00, 0x00, 0x00, 0xFD, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(ReadBytes(dir.file("typed.bin")), expected);

    ASSERT_EQ(s->Open(QelZFile::PERM_READ), 0);
    int32_t i32 = 0;
    uint16_t u16 = 0;
    uint32_t u32 = 0;
    int8_t i8 = 0;
    uint8_t b = 0;
    double d1 = 0, d2 = 0;
    QelZString text;
    QelZPoint pt;
    EXPECT_EQ(s->Read_INT32S(i32), 0);
    EXPECT_EQ(s->Read_INT16U(u16), 0);
    EXPECT_EQ(s->Read_INT32U(u32), 0);
    EXPECT_EQ(s->Read_INT8S(i8), 0);
    EXPECT_EQ(s->Read_Boolean(b), 0);
    EXPECT_EQ(s->Read_FLT64(d1), 0);
    EXPECT_EQ(s->Read_FLT64(d2), 0);
    EXPECT_EQ(s->Read_CString(text), 0);
    EXPECT_EQ(s->Read_Point(pt), 0);
    EXPECT_EQ(i32, -2);
    EXPECT_EQ(u16, 0x1234);
    EXPECT_EQ(u32, 0xA1B2C3D4u);
    EXPECT_EQ(i8, -1);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(d1, 1.0);
    EXPECT_EQ(d2, -0.75);
    EXPECT_STREQ(text, "ok");
    EXPECT_EQ(pt.y, -3);
    EXPECT_EQ(s->Read_INT8U(b), QelZStorage::kErrEndOfData);
}

TEST_F(QelZStorageFileTest, ReadPastTheEndReportsWhatWasRead) {
    auto s = ReadStream("ten.bin", "0123456789");
    EXPECT_EQ(s->GetLength(), 10);
    ASSERT_EQ(s->SetMarker(6, QelZStorage::FROM_BEGIN), 0);
    char buf[16] = {};
    int32_t n = 10;
    EXPECT_EQ(s->Read(buf, n), QelZStorage::kErrEndOfData);
    EXPECT_EQ(n, 4);
    EXPECT_STREQ(buf, "6789");
    EXPECT_EQ(s->GetMarker(), 10);
    n = 10;
    EXPECT_EQ(s->Read(buf, n), QelZStorage::kErrEndOfData);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(s->GetMarker(), 10);

    ASSERT_EQ(s->SetMarker(6, QelZStorage::FROM_BEGIN), 0);
    EXPECT_EQ(QelZStorageTools::ReadStorage(s.get(), buf, 10), QelZStorage::kErrEndOfData);
}

TEST_F(QelZStorageFileTest, PositionsAndLengths) {
    auto s = Stream("pos.bin");
    char buf[4];
    int32_t n = 4;
    EXPECT_EQ(s->Read(buf, n), QelZStorage::kErrGeneral);  // not open
    EXPECT_EQ(n, 0);
    EXPECT_EQ(s->GetMarker(), -1);
    EXPECT_EQ(s->GetLength(), 0);  // missing file

    ASSERT_EQ(s->CreateOpen(QelZFile::PERM_READ_WRITE), 0);
    EXPECT_EQ(s->GetMarker(), 0);
    n = 6;
    ASSERT_EQ(s->Write("abcdef", n), 0);
    EXPECT_EQ(s->GetMarker(), 6);
    EXPECT_EQ(s->SetMarker(-2, QelZStorage::FROM_END), 0);
    EXPECT_EQ(s->GetMarker(), 4);
    EXPECT_EQ(s->SetMarker(-1, QelZStorage::FROM_CURRENT), 0);
    EXPECT_EQ(s->GetMarker(), 3);
    EXPECT_EQ(s->SetMarker(3, QelZStorage::FROM_BEGIN), 0);
    EXPECT_EQ(s->SetMarker(0, QelZStorage::FROM_CURRENT), 0);
    n = 1;
    ASSERT_EQ(s->Read(buf, n), 0);
    EXPECT_EQ(buf[0], 'd');
    // Beyond the end: the file stays at its end and says so.
    EXPECT_EQ(s->SetMarker(100, QelZStorage::FROM_BEGIN), QelZStorage::kErrEndOfData);
    EXPECT_EQ(s->GetMarker(), 6);
    EXPECT_NE(s->SetMarker(-1, QelZStorage::FROM_BEGIN), 0);
    EXPECT_EQ(s->GetMarker(), 6);

    EXPECT_EQ(s->SetLength(2), 0);
    EXPECT_EQ(s->GetLength(), 2);
    EXPECT_EQ(s->GetMarker(), 2);
    EXPECT_EQ(s->SetLength(-1), QelZStorage::kErrSetLength);

    QelZFileSpecify4html where;
    EXPECT_EQ(s->GetItsFileLocation(&where), 0);
    EXPECT_STREQ(where.GetFullPathName(), dir.file("pos.bin").c_str());
    EXPECT_EQ(s->GetItsFileLocation(nullptr), -1);

    // Reopening starts at the beginning again.
    ASSERT_EQ(s->Close(), 0);
    ASSERT_EQ(s->Open(QelZFile::PERM_READ), 0);
    EXPECT_EQ(s->GetMarker(), 0);
    n = 2;
    ASSERT_EQ(s->Read(buf, n), 0);
    EXPECT_EQ(std::string(buf, 2), "ab");

    EXPECT_EQ(QelZStorageFile::ConvertErrorNumber(0), 0);
    EXPECT_EQ(QelZStorageFile::ConvertErrorNumber(kQelZFileErrEndOfFile),
              QelZStorage::kErrEndOfData);
    EXPECT_EQ(QelZStorageFile::ConvertErrorNumber(kQelZFileErrNotFound), QelZStorage::kErrGeneral);
}

TEST_F(QelZStorageFileTest, LineReadersOnRealFiles) {
    const std::string text = "a\rb\nc\r\nd\n\re\n\nf";
    {
        auto s = ReadStream("lines.txt", text);
        QelZStorageReader r(s.get(), 0);
        std::vector<std::string> lines;
        QelZString line;
        while (r.ReadString(&line) == 0) lines.emplace_back(static_cast<const char*>(line));
        EXPECT_EQ(lines, (std::vector<std::string>{"a", "b", "c", "d", "e", "", "f"}));
    }
    {
        auto s = ReadStream("lines.txt", text);
        QelZStorageStrIO io(s.get(), 10, 0);
        std::vector<std::string> lines;
        QelZString line;
        while (io.GetString(line)) lines.emplace_back(static_cast<const char*>(line));
        EXPECT_EQ(lines, (std::vector<std::string>{"a", "b", "c", "d", "e", "f"}));
    }
}

TEST_F(QelZStorageFileTest, CacheWritesThroughToTheFile) {
    std::string content(30000, '\0');
    std::mt19937 rng(11);
    for (auto& c : content) c = char(rng());
    {
        auto s = Stream("cached.bin");
        ASSERT_EQ(s->CreateOpen(QelZFile::PERM_WRITE_NEW), 0);
        QelZStorageCache c(s.get(), 4, 0);
        int32_t n = int32_t(content.size());
        ASSERT_EQ(c.Write(content.data(), n), 0);
        EXPECT_EQ(n, 30000);
    }
    EXPECT_EQ(morvelin_test::ReadWholeFile(dir.file("cached.bin")), content);
}

TEST_F(QelZStorageFileTest, Bzip2FileDecompressesThroughTheStream) {
    // Text with random numbers: it shrinks well below ten times, so both forms accept it.
    std::string plain;
    std::mt19937 rng(2);
    for (int i = 0; i < 20000; ++i) plain += "line " + std::to_string(rng()) + "\n";
    WriteBytes(dir.file("data.txt"), plain);
    ASSERT_EQ(std::system(("bzip2 -k '" + dir.file("data.txt") + "'").c_str()), 0);
    const std::string packed = morvelin_test::ReadWholeFile(dir.file("data.txt.bz2"));

    auto s = Stream("data.txt.bz2");
    ASSERT_EQ(s->Open(QelZFile::PERM_READ), 0);
    QelZBz2Decompress bz;
    QelZStorageMemoryWrite out;
    ASSERT_EQ(bz.Decompress(*s, out, 0), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.GetPointer()), size_t(out.GetLength())),
              plain);

    ASSERT_EQ(s->SetMarker(0, QelZStorage::FROM_BEGIN), 0);
    std::string direct(plain.size(), '\0');
    EXPECT_EQ(bz.Decompress(*s, int32_t(packed.size()), direct.data(), int32_t(direct.size())), 0);
    EXPECT_EQ(direct, plain);

    // A damaged copy fails cleanly.
    std::string damaged = packed;
    for (size_t i = damaged.size() / 3; i < damaged.size() / 3 + 8; ++i) damaged[i] ^= 0x33;
    auto bad = ReadStream("damaged.bz2", damaged);
    QelZStorageMemoryWrite out2;
    EXPECT_EQ(bz.Decompress(*bad, out2, 0), -1);
    EXPECT_EQ(out2.GetLength(), 0);
}

TEST_F(QelZStorageFileTest, CacheKeyFollowsThePath) {
    auto a = Stream("caf\xC3\xA9.bin");
    auto b = Stream("caf\xC3\xA9.bin");
    auto c = Stream("other.bin");
    QelZCacheManKey ka, kb, kc, expected;
    ASSERT_EQ(a->GetCacheManKey(&ka), 0);
    ASSERT_EQ(b->GetCacheManKey(&kb), 0);
    ASSERT_EQ(c->GetCacheManKey(&kc), 0);
    EXPECT_EQ(ka, kb);
    EXPECT_NE(ka, kc);
    // Every byte of the path, sign-extended to 16 bits.
    for (unsigned char ch : dir.file("caf\xC3\xA9.bin"))
        expected.Append16(uint16_t(int16_t(static_cast<signed char>(ch))));
    EXPECT_EQ(ka, expected);
    EXPECT_EQ(a->GetCacheManKey(nullptr), -1);
}

TEST_F(QelZStorageFileTest, CreateStorageFileFromAPlatformReference) {
    WriteBytes(dir.file("ref.bin"), "xyz");
    const tOSXFileSpec ref(dir.file("ref.bin").c_str());
    std::unique_ptr<QelZStorage> s(QelZStorageTools::CreateStorageFile(&ref));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->GetType(), QelZStorage::TYPE_FILE);
    auto* file = dynamic_cast<QelZStorageFile*>(s.get());
    ASSERT_NE(file, nullptr);
    EXPECT_FALSE(file->IsOpen());
    ASSERT_EQ(file->Open(QelZFile::PERM_READ), 0);
    char buf[3];
    EXPECT_EQ(QelZStorageTools::ReadStorage(s.get(), buf, 3), 0);
    EXPECT_EQ(std::string(buf, 3), "xyz");
    EXPECT_EQ(QelZStorageTools::CreateStorageFile(nullptr), nullptr);
}

}  // namespace
