#include "qelz/io/QelZBz2Decompress.h"

#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qelz/io/QelZStorageMemBrowse.h"
#include "qelz/io/QelZStorageMemoryWrite.h"
#include "support/TestSupport.h"

namespace {

using Bytes = std::vector<uint8_t>;

void WriteFile(const std::string& path, const Bytes& b) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

Bytes ReadFile(const std::string& path) {
    const std::string s = morvelin_test::ReadWholeFile(path);
    return Bytes(s.begin(), s.end());
}

// Compresses the bytes with the bzip2 command and returns the compressed file's bytes.
Bytes Bzip2(const morvelin_test::TempDir& dir, const std::string& name, const Bytes& plain) {
    const std::string path = dir.file(name);
    WriteFile(path, plain);
    const std::string cmd = "bzip2 -k -f '" + path + "'";
    if (std::system(cmd.c_str()) != 0) return {};
    return ReadFile(path + ".bz2");
}

// Text-like data with some noise, which bzip2 compresses to a few times smaller.
Bytes SampleData(size_t n) {
    Bytes b(n);
    std::mt19937 rng(5);
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t('a' + (rng() % 8) + (i % 64 == 0 ? 10 : 0));
    return b;
}

class QelZBz2DecompressTest : public ::testing::Test {
protected:
    void SetUp() override {
        plain = SampleData(300000);
        packed = Bzip2(dir, "sample", plain);
        ASSERT_FALSE(packed.empty()) << "the bzip2 command failed";
        ASSERT_LT(packed.size() * 2, plain.size());
    }
    morvelin_test::TempDir dir;
    Bytes plain;
    Bytes packed;
    QelZBz2Decompress bz;
};

TEST_F(QelZBz2DecompressTest, DecompressesTheBzip2CommandsOutput) {
    // Compressed data embedded after a 5-byte prefix, read from the stream's position.
    Bytes withPrefix = {1, 2, 3, 4, 5};
    withPrefix.insert(withPrefix.end(), packed.begin(), packed.end());
    QelZStorageMemBrowse from(withPrefix.data(), uint32_t(withPrefix.size()));
    from.SetMarker(5, QelZStorage::FROM_BEGIN);
    Bytes out(plain.size());
    EXPECT_EQ(bz.Decompress(from, int32_t(packed.size()), out.data(), int32_t(out.size())), 0);
    EXPECT_EQ(out, plain);

    from.SetMarker(5, QelZStorage::FROM_BEGIN);
    QelZStorageMemoryWrite to;
    EXPECT_EQ(bz.Decompress(from, to, 0), 0);
    ASSERT_EQ(to.GetLength(), int32_t(plain.size()));
    EXPECT_EQ(Bytes(to.GetPointer(), to.GetPointer() + to.GetLength()), plain);
}

TEST_F(QelZBz2DecompressTest, RefusesWrongSizesAndLengths) {
    QelZStorageMemBrowse from(packed.data(), uint32_t(packed.size()));
    const int32_t n = int32_t(packed.size());
    Bytes out(plain.size() + 1);
    for (int32_t outLength : {int32_t(plain.size()) - 1, int32_t(plain.size()) + 1}) {
        from.SetMarker(0, QelZStorage::FROM_BEGIN);
        EXPECT_EQ(bz.Decompress(from, n, out.data(), outLength), -1) << outLength;
    }
    from.SetMarker(0, QelZStorage::FROM_BEGIN);
    EXPECT_EQ(bz.Decompress(from, n + 1, out.data(), int32_t(plain.size())), -1);
    EXPECT_EQ(bz.Decompress(from, -1, out.data(), int32_t(plain.size())), -1);
    EXPECT_EQ(bz.Decompress(from, 0x7FFFFFFF, out.data(), int32_t(plain.size())), -1);
    QelZStorageMemoryWrite to;
    EXPECT_EQ(bz.Decompress(from, to, 0x7FFFFFFF), -1);
    EXPECT_EQ(to.GetLength(), 0);
}

TEST_F(QelZBz2DecompressTest, DamagedDataFailsCleanly) {
    struct Case {
        const char* name;
        Bytes data;
    };
    Bytes flipped = packed;
    for (size_t i = flipped.size() / 2; i < flipped.size() / 2 + 16; ++i) flipped[i] ^= 0x5A;
    Bytes badHeader = packed;
    badHeader[0] = 'X';
    const std::vector<Case> cases = {
        {"flipped", flipped},
        {"truncated", Bytes(packed.begin(), packed.begin() + packed.size() / 2)},
        {"bad header", badHeader},
        {"header only", Bytes(packed.begin(), packed.begin() + 4)},
        {"not bzip2", SampleData(1000)},
    };
    for (const auto& c : cases) {
        QelZStorageMemBrowse from(c.data.data(), uint32_t(c.data.size()));
        Bytes out(plain.size());
        EXPECT_EQ(bz.Decompress(from, int32_t(c.data.size()), out.data(), int32_t(out.size())), -1)
            << c.name;
        from.SetMarker(0, QelZStorage::FROM_BEGIN);
        QelZStorageMemoryWrite to;
        EXPECT_EQ(bz.Decompress(from, to, 0), -1) << c.name;
        EXPECT_EQ(to.GetLength(), 0) << c.name;
    }
}

TEST_F(QelZBz2DecompressTest, StreamFormRefusesMoreThanTenfoldExpansion) {
    const Bytes zeros(200000, 0);
    const Bytes packedZeros = Bzip2(dir, "zeros", zeros);
    ASSERT_FALSE(packedZeros.empty());
    ASSERT_LT(packedZeros.size() * 11, zeros.size());
    QelZStorageMemBrowse from(packedZeros.data(), uint32_t(packedZeros.size()));
    QelZStorageMemoryWrite to;
    EXPECT_EQ(bz.Decompress(from, to, 0), -1);
    EXPECT_EQ(to.GetLength(), 0);
    // The buffer form has no such limit: the caller gives the size.
    from.SetMarker(0, QelZStorage::FROM_BEGIN);
    Bytes out(zeros.size());
    EXPECT_EQ(bz.Decompress(from, int32_t(packedZeros.size()), out.data(), int32_t(out.size())),
              0);
    EXPECT_EQ(out, zeros);
}

}  // namespace
