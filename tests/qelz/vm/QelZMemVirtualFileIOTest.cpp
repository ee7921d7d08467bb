#include "qelz/vm/QelZMemVirtualFileIO.h"

#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qelz/io/QelZFile.h"
#include "support/TestSupport.h"

namespace {

using IO = QelZMemVirtualFileIO;

int64_t FileLength(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? int64_t(st.st_size) : -1;
}

bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

class SwapFileIO : public ::testing::Test {
protected:
    QelZFileSpecify Spec(const std::string& name) const { return QelZFileSpecify(dir.file(name).c_str()); }
    morvelin_test::TempDir dir;
};

}  // namespace

TEST_F(SwapFileIO, CreateSizesTheFileAndRefusesWhatItMustNot) {
    IO io;
    const QelZFileSpecify a = Spec("a.vm0");
    ASSERT_EQ(io.Create(&a, 0), 0);
    EXPECT_TRUE(io.IsOpen());
    EXPECT_EQ(io.GetFileSize(), 0u);
    EXPECT_EQ(FileLength(dir.file("a.vm0")), 0);
    EXPECT_EQ(io.Create(&a, 10), kQelZVMErrFileOpen);
    EXPECT_EQ(io.Open(&a, IO::kAnySize), kQelZVMErrFileOpen);
    ASSERT_EQ(io.Close(), 0);
    EXPECT_EQ(io.Close(), kQelZVMErrFileNotOpen);

    EXPECT_EQ(io.Create(&a, 10), kQelZVMErrFileExists);
    EXPECT_EQ(io.Create(nullptr, 10), kQelZVMErrGeneral);
    const QelZFileSpecify b = Spec("b.vm0");
    EXPECT_EQ(io.Create(&b, uint64_t(1) << 32), kQelZVMErrFileTooLarge);
    EXPECT_FALSE(Exists(dir.file("b.vm0")));

    // A size the file layer cannot give: the file stays on disk, empty, and is not kept open,
    // so a second Create of it fails as existing.
    EXPECT_EQ(io.Create(&b, uint64_t(3) << 30), kQelZVMErrFileTooLarge);
    EXPECT_FALSE(io.IsOpen());
    EXPECT_EQ(FileLength(dir.file("b.vm0")), 0);
    EXPECT_EQ(io.Create(&b, 100), kQelZVMErrFileExists);

    const QelZFileSpecify c = Spec("c.vm0");
    ASSERT_EQ(io.Create(&c, 40000), 0);
    EXPECT_EQ(io.GetFileSize(), 40000u);
    EXPECT_EQ(FileLength(dir.file("c.vm0")), 40000);
}

TEST_F(SwapFileIO, OpenChecksExistenceAndSize) {
    const QelZFileSpecify a = Spec("a.vm0");
    {
        IO io;
        ASSERT_EQ(io.Create(&a, 12345), 0);
    }
    IO io;
    const QelZFileSpecify missing = Spec("missing.vm0");
    EXPECT_EQ(io.Open(&missing, IO::kAnySize), kQelZVMErrFileMissing);
    EXPECT_EQ(io.Open(&a, 12344), kQelZVMErrFileSize);
    EXPECT_FALSE(io.IsOpen());
    ASSERT_EQ(io.Open(&a, IO::kAnySize), 0);
    EXPECT_EQ(io.GetFileSize(), 12345u);
    ASSERT_EQ(io.Close(), 0);
    ASSERT_EQ(io.Open(&a, 12345), 0);
    EXPECT_EQ(io.GetFileSize(), 12345u);
}

TEST_F(SwapFileIO, ExpandGrowsOnly) {
    IO io;
    const QelZFileSpecify a = Spec("a.vm0");
    ASSERT_EQ(io.Create(&a, 100), 0);
    EXPECT_EQ(io.Expand(100), 0);
    EXPECT_EQ(io.Expand(99), kQelZVMErrShrink);
    EXPECT_EQ(io.GetFileSize(), 100u);
    ASSERT_EQ(io.Expand(5000), 0);
    EXPECT_EQ(io.GetFileSize(), 5000u);
    EXPECT_EQ(FileLength(dir.file("a.vm0")), 5000);
    // Beyond what the file layer can address: refused, never wrapped to a small length.
    EXPECT_EQ(io.Expand((uint64_t(1) << 32) + 100), kQelZVMErrFileTooLarge);
    EXPECT_EQ(io.Expand(uint64_t(1) << 31), kQelZVMErrFileTooLarge);
    EXPECT_EQ(FileLength(dir.file("a.vm0")), 5000);
}

TEST_F(SwapFileIO, TransfersAtOffsetsAndAtTheCurrentPosition) {
    IO io;
    const QelZFileSpecify a = Spec("a.vm0");
    ASSERT_EQ(io.Create(&a, 64), 0);
    const char first[] = "0123456789";
    const char second[] = "abcdef";
    ASSERT_EQ(io.Write(first, 10, 20), 0);
    ASSERT_EQ(io.Write(second, 6, IO::kCurrentPosition), 0);  // right after the first
    char back[16] = {};
    ASSERT_EQ(io.Read(back, 4, 26), 0);
    EXPECT_EQ(std::string(back, 4), "6789");
    ASSERT_EQ(io.Read(back, 6, IO::kCurrentPosition), 0);
    EXPECT_EQ(std::string(back, 6), "abcdef");
    // Reading past the end is a failure of the file layer, not a short success.
    EXPECT_EQ(io.Read(back, 16, 60), kQelZFileErrEndOfFile);
    // Offsets the file layer cannot address are refused, never wrapped.
    EXPECT_EQ(io.Read(back, 4, (uint64_t(1) << 32) + 20), kQelZVMErrFileTooLarge);
    EXPECT_EQ(io.Write(first, 4, (uint64_t(1) << 32) + 20), kQelZVMErrFileTooLarge);
    EXPECT_EQ(io.Write(first, 4, 0x7FFFFFFE), kQelZVMErrFileTooLarge);
    EXPECT_EQ(FileLength(dir.file("a.vm0")), 64);
}

TEST_F(SwapFileIO, OperationsWithoutAnOpenFile) {
    IO io;
    char buf[4] = {};
    const QelZFileSpecify a = Spec("a.vm0");
    EXPECT_EQ(io.Read(buf, 4, 0), kQelZVMErrNoFile);
    EXPECT_EQ(io.Write(buf, 4, 0), kQelZVMErrNoFile);
    EXPECT_EQ(io.Flush(), kQelZVMErrNoFile);
    EXPECT_EQ(io.Expand(10), kQelZVMErrNoFile);
    EXPECT_EQ(io.CopyToFile(&a), kQelZVMErrNoFile);
    EXPECT_EQ(io.Close(), kQelZVMErrFileNotOpen);
    EXPECT_EQ(io.Refresh(), kQelZVMErrFileNotOpen);
}

TEST_F(SwapFileIO, RefreshReopensKeepingContents) {
    IO io;
    const QelZFileSpecify a = Spec("a.vm0");
    ASSERT_EQ(io.Create(&a, 32), 0);
    ASSERT_EQ(io.Write("xyz", 3, 5), 0);
    ASSERT_EQ(io.Flush(), 0);
    ASSERT_EQ(io.Refresh(), 0);
    EXPECT_TRUE(io.IsOpen());
    EXPECT_EQ(io.GetFileSize(), 32u);
    char back[3] = {};
    ASSERT_EQ(io.Read(back, 3, 5), 0);
    EXPECT_EQ(std::string(back, 3), "xyz");
}

TEST_F(SwapFileIO, DeleteNamesAnyFile) {
    IO io;
    const QelZFileSpecify a = Spec("a.vm0");
    ASSERT_EQ(io.Create(&a, 8), 0);
    ASSERT_EQ(io.Close(), 0);
    IO other;
    EXPECT_EQ(other.Delete(&a), 0);
    EXPECT_FALSE(Exists(dir.file("a.vm0")));
    EXPECT_NE(other.Delete(&a), 0);
}

namespace {

// Records the pieces CopyToFile reads, and fails the read numbered failAt (1-based; 0: never).
class RecordingIO : public QelZMemVirtualFileIO {
public:
    int16_t Read(void* buffer, int32_t length, uint64_t offset) override {
        pieces.push_back({length, offset});
        if (failAt != 0 && int(pieces.size()) == failAt) return -10510;
        return QelZMemVirtualFileIO::Read(buffer, length, offset);
    }
    std::vector<std::pair<int32_t, uint64_t>> pieces;
    int failAt = 0;
};

}  // namespace

TEST_F(SwapFileIO, CopyToFileCopiesInPiecesAndRemovesAFailedTarget) {
    RecordingIO io;
    const QelZFileSpecify src = Spec("src.vm0");
    ASSERT_EQ(io.Create(&src, 40000), 0);
    std::vector<unsigned char> data(40000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7 + (i >> 9));
    ASSERT_EQ(io.Write(data.data(), 40000, 0), 0);

    // An old file in the target's place is replaced.
    const QelZFileSpecify dst = Spec("dst.vm0");
    {
        IO old;
        ASSERT_EQ(old.Create(&dst, 3), 0);
    }
    ASSERT_EQ(io.CopyToFile(&dst), 0);
    const std::vector<std::pair<int32_t, uint64_t>> want = {{16384, 0}, {16384, 16384}, {7232, 32768}};
    EXPECT_EQ(io.pieces, want);
    const std::string copied = morvelin_test::ReadWholeFile(dir.file("dst.vm0"));
    ASSERT_EQ(copied.size(), data.size());
    EXPECT_EQ(std::memcmp(copied.data(), data.data(), data.size()), 0);

    io.pieces.clear();
    io.failAt = 2;
    const QelZFileSpecify dst2 = Spec("dst2.vm0");
    EXPECT_EQ(io.CopyToFile(&dst2), -10510);
    EXPECT_FALSE(Exists(dir.file("dst2.vm0")));
    // Copying onto itself would delete the source first: refused.
    EXPECT_EQ(io.CopyToFile(&src), kQelZVMErrFileExists);
    EXPECT_EQ(FileLength(dir.file("src.vm0")), 40000);
}
