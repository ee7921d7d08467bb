// The read-ahead file stream with read analysis: reads recorded into the stream's own analyser
// and merged into the attached shared one at close, the windows the history proposes, and every
// file of the samples folder reading the same bytes with analysis and read-ahead as without.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "qelz/io/QelZFileReadAnalizer.h"
#include "qelz/io/QelZFileSpecify.h"
#include "qely/QelYStorageFile.h"
#include "support/TestSupport.h"

namespace {

std::vector<unsigned char> Pattern(size_t n) {
    std::vector<unsigned char> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<unsigned char>(i * 131 + (i >> 9));
    return v;
}

void Write(const std::string& path, const std::vector<unsigned char>& bytes) {
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

std::vector<unsigned char> ReadAt(QelYStorageFile& s, int32_t pos, int32_t count) {
    std::vector<unsigned char> out(static_cast<size_t>(count));
    s.SetMarker(pos, QelZStorage::FROM_BEGIN);
    int32_t n = count;
    s.Read(out.data(), n);
    out.resize(size_t(n));
    return out;
}

TEST(QelYStorageFileAnalyse, RecordsMergesAndProposes) {
    morvelin_test::TempDir dir;
    const std::string path = dir.file("f.bin");
    const std::vector<unsigned char> bytes = Pattern(6 * 65536);
    Write(path, bytes);
    const QelZFileSpecify4html spec(path.c_str());
    QelZObjContainer<QelZFileReadAnalizer> shared;
    shared = new QelZFileReadAnalizer(65536);

    // Three opens each read 100 bytes in block 1, then 100 bytes in block 4.
    for (int i = 0; i < 3; ++i) {
        QelYStorageFile s(&spec);
        s.SetFileReadAnalizer(shared);
        s.SetFileReadAnalize(1);
        ASSERT_EQ(s.Open(QelZFile::PERM_READ), 0);
        EXPECT_EQ(ReadAt(s, 65536 + 500, 100), std::vector<unsigned char>(bytes.begin() + 65536 + 500,
                                                                         bytes.begin() + 65536 + 600));
        EXPECT_EQ(ReadAt(s, 4 * 65536 + 10, 100), std::vector<unsigned char>(bytes.begin() + 4 * 65536 + 10,
                                                                            bytes.begin() + 4 * 65536 + 110));
        EXPECT_TRUE(s.GetRecordingAnalizer().IsStarted());
        EXPECT_EQ(s.Close(), 0);
        EXPECT_FALSE(s.GetRecordingAnalizer().IsStarted());
    }
    ASSERT_TRUE(shared->IsRead(1));
    EXPECT_EQ(shared->GetBlock(1).m_nFirst, 500);
    EXPECT_EQ(shared->GetBlock(1).m_nLast, 599);
    EXPECT_EQ(shared->GetBlock(1).m_Next[0].m_nBlock, 4);
    EXPECT_EQ(shared->GetBlock(1).m_Next[0].m_nCount, 3);

    // The history's window for the block-1 read, and its read-ahead into block 4.
    int64_t rs = 0, rb = 0, ps = 0, pb = 0;
    shared->CalcReadOptimize(65536 + 500, 100, &rs, &rb, &ps, &pb, 4096, 1 << 20);
    EXPECT_EQ(rs, 65536 + 500);
    EXPECT_EQ(rb, 4096);
    EXPECT_EQ(ps, 4 * 65536 + 10);

    // A stream with read-ahead and analysis reads the same bytes; its first miss reads the
    // proposed window rather than the fixed spans.
    QelYStorageFile s(&spec);
    s.SetFileReadPattern(0, 0x80000, 0x80000);
    s.SetPreRead(1);
    s.SetFileReadAnalizer(shared);
    s.SetFileReadAnalize(1);
    ASSERT_EQ(s.Open(QelZFile::PERM_READ), 0);
    EXPECT_EQ(ReadAt(s, 65536 + 500, 100), std::vector<unsigned char>(bytes.begin() + 65536 + 500,
                                                                     bytes.begin() + 65536 + 600));
    int32_t p = 0, n = 0;
    ASSERT_TRUE(s.GetSlotRange(QelYStorageFile::SLOT_CURRENT, &p, &n));
    EXPECT_EQ(p, 65536 + 500);
    EXPECT_EQ(n, 4096);
    EXPECT_EQ(ReadAt(s, 4 * 65536 + 10, 100), std::vector<unsigned char>(bytes.begin() + 4 * 65536 + 10,
                                                                        bytes.begin() + 4 * 65536 + 110));
    s.Close();
}

TEST(QelYStorageFileAnalyse, SampleFilesReadTheSameWithAnalysis) {
    MORVELIN_REQUIRE_SAMPLES();
    std::mt19937 rng(5);
    int files = 0;
    for (const std::string& path : morvelin_test::FilesBelow(morvelin_test::SamplesDir())) {
        const std::string whole = morvelin_test::ReadWholeFile(path);
        if (whole.empty() || whole.size() > (64u << 20)) continue;
        const QelZFileSpecify4html spec(path.c_str());
        QelYStorageFile s(&spec);
        s.SetFileReadPattern(0, 0x40000, 0x40000);
        s.SetPreRead(1);
        ASSERT_EQ(QelZFileReadAnalizer::AttachAnalizer4RAWFile(&s, "SampleReads", 65536), 0);
        ASSERT_EQ(s.Open(QelZFile::PERM_READ), 0) << path;
        const int32_t len = int32_t(whole.size());
        // Sequential pieces, then random reads: the bytes always equal the file's.
        for (int32_t pos = 0; pos < len; pos += 7777) {
            const int32_t n = std::min(7777, len - pos);
            const std::vector<unsigned char> got = ReadAt(s, pos, n);
            ASSERT_EQ(got.size(), size_t(n)) << path << " at " << pos;
            ASSERT_EQ(std::memcmp(got.data(), whole.data() + pos, size_t(n)), 0) << path << " at " << pos;
        }
        for (int i = 0; i < 200; ++i) {
            const int32_t pos = int32_t(rng() % uint32_t(len));
            const int32_t n = std::min<int32_t>(int32_t(rng() % 5000) + 1, len - pos);
            const std::vector<unsigned char> got = ReadAt(s, pos, n);
            ASSERT_EQ(got.size(), size_t(n)) << path << " at " << pos;
            ASSERT_EQ(std::memcmp(got.data(), whole.data() + pos, size_t(n)), 0) << path << " at " << pos;
        }
        s.Close();
        ++files;
    }
    EXPECT_GT(files, 0);
}

}  // namespace
