// The read-ahead file storage and its asynchronous read requests, checked against pread.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/TestSupport.h"
#include "host/HostFileStatus.h"
#include "qely/MacAsyncFileIO.h"
#include "qely/QelYStorageFile.h"
#include "qely/QelYStorageFileAsyncRead.h"

namespace {

std::vector<unsigned char> MakeBytes(size_t n, uint32_t seed) {
    std::vector<unsigned char> v(n);
    std::mt19937 rng(seed);
    for (auto& b : v) b = static_cast<unsigned char>(rng());
    return v;
}

void WriteFile(const std::string& path, const std::vector<unsigned char>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A storage that records every platform read and checks that none of them covers bytes that a
// held request already covers.
class RecordingStorage : public QelYStorageFile {
public:
    using QelYStorageFile::QelYStorageFile;
    using QelYStorageFile::CreatePreReadAsyncReader;

    std::vector<std::pair<int32_t, int32_t>> m_Reads;
    int m_nOverlaps = 0;

protected:
    int16_t StartAsyncRead(QelZObjContainer<QelYStorageFileAsyncRead>* slot, int32_t count,
                           int32_t position, uint8_t background) override {
        const int32_t p = position < 0 ? GetMarker() : position;
        for (ESlot s : {SLOT_CURRENT, SLOT_PREREAD, SLOT_PREVIOUS, SLOT_HEAD}) {
            int32_t hp = 0, hn = 0;
            if (!GetSlotRange(s, &hp, &hn)) continue;
            if (int64_t(hp) < int64_t(p) + count && p < int64_t(hp) + hn) ++m_nOverlaps;
        }
        const int16_t st = QelYStorageFile::StartAsyncRead(slot, count, position, background);
        if (st == 0) m_Reads.emplace_back(p, count);
        return st;
    }
};

class QelYStorageFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_Path = m_Dir.file("data.bin");
        m_Bytes = MakeBytes(300000, 7);
        WriteFile(m_Path, m_Bytes);
        m_Spec = QelZFileSpecify4html(m_Path.c_str());
    }

    // Reads count bytes at pos and checks them against the file.
    void ExpectRead(QelYStorageFile& s, int32_t pos, int32_t count, int16_t status,
                    int32_t expectCount) {
        ASSERT_EQ(s.SetMarker(pos, QelZStorage::FROM_BEGIN), 0);
        std::vector<unsigned char> buf(size_t(count > 0 ? count : 1));
        int32_t n = count;
        EXPECT_EQ(s.Read(buf.data(), n), status);
        ASSERT_EQ(n, expectCount);
        EXPECT_EQ(std::memcmp(buf.data(), m_Bytes.data() + pos, size_t(n)), 0);
        if (n > 0) {
            EXPECT_EQ(s.GetMarker(), pos + n);
        }
    }

    morvelin_test::TempDir m_Dir;
    std::string m_Path;
    std::vector<unsigned char> m_Bytes;
    QelZFileSpecify4html m_Spec;
};

TEST_F(QelYStorageFileTest, RequestResultRanges) {
    MacAsyncFileIO file;
    ASSERT_EQ(file.Open(m_Spec.GetMacFileSpec(), 1), 0);
    EXPECT_EQ(file.GetLength(), 300000);
    unsigned char* buffer = nullptr;
    QelZObjContainer<QelYStorageFileAsyncRead> r(
        new QelYStorageFileAsyncRead(1000, 500, &buffer, file.GetParamBlock()));
    ASSERT_NE(buffer, nullptr);
    int32_t got = -7;
    uint8_t flag = 9;
    EXPECT_EQ(r->GetResult(999, 10, &got, &flag), nullptr);  // starts before
    EXPECT_EQ(flag, 0);
    unsigned char* p = r->GetResult(1400, 200, &got, nullptr);  // ends beyond
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(got, 100);
    EXPECT_EQ(std::memcmp(p, m_Bytes.data() + 1400, 100), 0);
    EXPECT_EQ(r->GetResult(1400, 200, nullptr, nullptr), nullptr);
    got = -7;
    EXPECT_EQ(r->GetResult(1500, 10, &got, nullptr), nullptr);  // at the end
    EXPECT_EQ(got, 0);
    p = r->GetResult(1200, 0, &got, nullptr);
    EXPECT_NE(p, nullptr);
    EXPECT_EQ(got, 0);
    p = r->GetResult(-1, -1, nullptr, nullptr);  // the whole request
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::memcmp(p, m_Bytes.data() + 1000, 500), 0);
    file.Close();
    // The request keeps the file open while it lives; it still serves its data.
    EXPECT_NE(r->GetResult(1000, 500, nullptr, nullptr), nullptr);
}

TEST_F(QelYStorageFileTest, BackgroundAndImmediateReadsAgree) {
    MacAsyncFileIO file;
    ASSERT_EQ(file.Open(m_Spec.GetMacFileSpec(), 1), 0);
    std::mt19937 rng(3);
    for (int i = 0; i < 200; ++i) {
        const int32_t pos = int32_t(rng() % 290000), n = int32_t(1 + rng() % 10000);
        const int32_t count = pos + n > 300000 ? 300000 - pos : n;
        unsigned char* b1 = nullptr;
        unsigned char* b2 = nullptr;
        QelZObjContainer<QelYStorageFileAsyncRead> a(
            new QelYStorageFileAsyncRead(pos, count, &b1, file.GetParamBlock(), 1));
        QelZObjContainer<QelYStorageFileAsyncRead> b(
            new QelYStorageFileAsyncRead(pos, count, &b2, file.GetParamBlock(), 0));
        const unsigned char* pa = a->GetResult(pos, count, nullptr, nullptr);
        const unsigned char* pb = b->GetResult(pos, count, nullptr, nullptr);
        ASSERT_NE(pa, nullptr);
        ASSERT_NE(pb, nullptr);
        EXPECT_EQ(a->GetState(), QelYStorageFileAsyncRead::STATE_COMPLETE);
        ASSERT_EQ(std::memcmp(pa, pb, size_t(count)), 0);
        ASSERT_EQ(std::memcmp(pa, m_Bytes.data() + pos, size_t(count)), 0);
    }
}

TEST_F(QelYStorageFileTest, ShortOrFailedReadsServeNoData) {
    MacAsyncFileIO file;
    ASSERT_EQ(file.Open(m_Spec.GetMacFileSpec(), 1), 0);
    for (uint8_t background : {uint8_t(0), uint8_t(1)}) {
        unsigned char* b = nullptr;
        // Reaches 10 bytes past the end: comes back short.
        QelZObjContainer<QelYStorageFileAsyncRead> r(
            new QelYStorageFileAsyncRead(299990, 20, &b, file.GetParamBlock(), background));
        int32_t got = 0;
        EXPECT_EQ(r->GetResult(299990, 5, &got, nullptr), nullptr);
        EXPECT_EQ(r->GetState(), QelYStorageFileAsyncRead::STATE_FAILED);
    }
    unsigned char* b = nullptr;
    QelZObjContainer<QelYStorageFileAsyncRead> none(
        new QelYStorageFileAsyncRead(0, 10, &b, nullptr, 0));  // no file
    EXPECT_EQ(none->GetState(), QelYStorageFileAsyncRead::STATE_FAILED);
    QelZObjContainer<QelYStorageFileAsyncRead> empty(
        new QelYStorageFileAsyncRead(0, 0, &b, file.GetParamBlock(), 0));
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(empty->GetState(), QelYStorageFileAsyncRead::STATE_FAILED);

    MacAsyncFileIO other;
    EXPECT_EQ(other.Open(tOSXFileSpec(), 1), 1);
    EXPECT_FALSE(other.IsOpen());
    EXPECT_EQ(other.Open(tOSXFileSpec(m_Dir.path().c_str()), 1), 1);  // a folder
    EXPECT_FALSE(other.IsOpen());
    EXPECT_EQ(other.Open(m_Spec.GetMacFileSpec(), 3), kHostFileErrParam);
    EXPECT_FALSE(other.IsOpen());
    EXPECT_EQ(other.GetLength(), -1);
}

TEST_F(QelYStorageFileTest, DroppingAPendingRequestWaitsForIt) {
    MacAsyncFileIO file;
    ASSERT_EQ(file.Open(m_Spec.GetMacFileSpec(), 1), 0);
    QelYStorageFileAsyncRead::SuspendBackgroundReads(true);
    unsigned char* b = nullptr;
    auto* holder = new QelZObjContainer<QelYStorageFileAsyncRead>(
        new QelYStorageFileAsyncRead(0, 4096, &b, file.GetParamBlock(), 1));
    EXPECT_EQ((*holder)->GetState(), QelYStorageFileAsyncRead::STATE_PENDING);
    std::atomic<bool> dropped{false};
    std::thread t([&] {
        delete holder;
        dropped = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(dropped.load());
    QelYStorageFileAsyncRead::SuspendBackgroundReads(false);
    t.join();
    EXPECT_TRUE(dropped.load());
}

TEST_F(QelYStorageFileTest, OpenCloseAndPositions) {
    QelYStorageFile s(&m_Spec);
    EXPECT_EQ(s.GetType(), 20);
    EXPECT_EQ(s.GetMarker(), -1);
    EXPECT_EQ(s.GetLength(), -1);
    EXPECT_EQ(s.SetMarker(0, QelZStorage::FROM_BEGIN), QelZStorage::kErrSetMarker);
    EXPECT_EQ(s.Close(), -1);
    EXPECT_TRUE(s.IsExist());
    EXPECT_EQ(s.Open(QelZFile::PERM_READ_WRITE), -1);
    const int32_t before = QelYStorageFile::GetOpenCount();
    ASSERT_EQ(s.Open(QelZFile::PERM_READ), 0);
    EXPECT_EQ(QelYStorageFile::GetOpenCount(), before + 1);
    EXPECT_EQ(s.Open(QelZFile::PERM_READ), -1);
    EXPECT_TRUE(s.IsOpen());
    EXPECT_EQ(s.GetLength(), 300000);
    EXPECT_EQ(s.SetMarker(300000, QelZStorage::FROM_BEGIN), 0);
    EXPECT_EQ(s.SetMarker(300001, QelZStorage::FROM_BEGIN), QelZStorage::kErrSetMarker);
    EXPECT_EQ(s.SetMarker(-1, QelZStorage::FROM_BEGIN), QelZStorage::kErrSetMarker);
    EXPECT_EQ(s.SetMarker(-10, QelZStorage::FROM_END), 0);
    EXPECT_EQ(s.GetMarker(), 299990);
    EXPECT_EQ(s.SetMarker(5, QelZStorage::FROM_CURRENT), 0);
    EXPECT_EQ(s.GetMarker(), 299995);
    EXPECT_EQ(s.SetPosition(7, QelZFile::FILE_FROM_BEGIN), 0);
    uint32_t pos = 0;
    EXPECT_EQ(s.GetPosition(&pos), 0);
    EXPECT_EQ(pos, 7u);
    EXPECT_EQ(s.SetPosition(0, QelZFile::ESeekFrom(9)), -1);
    EXPECT_EQ(s.SetLength(10), QelZStorage::kErrSetLength);
    int32_t n = 4;
    EXPECT_NE(s.Write("abcd", n), 0);  // read only
    EXPECT_EQ(s.Delete(), -1);
    EXPECT_EQ(s.Refresh(), -1);
    QelZFileSpecify4html where;
    EXPECT_EQ(s.GetItsFileLocation(&where), 0);
    EXPECT_STREQ(where.GetName(), "data.bin");
    EXPECT_EQ(s.Close(), 0);
    EXPECT_EQ(QelYStorageFile::GetOpenCount(), before);
    EXPECT_FALSE(s.IsOpen());

    QelZFileSpecify4html missing(m_Dir.file("missing.bin").c_str());
    QelYStorageFile m(&missing);
    EXPECT_FALSE(m.IsExist());
    EXPECT_EQ(m.Open(QelZFile::PERM_READ), -1);
    QelYStorageFile nothing(nullptr);
    EXPECT_EQ(nothing.Open(QelZFile::PERM_READ), -1);
}

TEST_F(QelYStorageFileTest, ReadsWithoutSpans) {
    RecordingStorage s(&m_Spec);
    ASSERT_EQ(s.Open(QelZFile::PERM_READ), 0);
    ExpectRead(s, 1000, 100, 0, 100);
    ASSERT_EQ(s.m_Reads.size(), 1u);
    EXPECT_EQ(s.m_Reads[0], std::make_pair(1000, 100));
    ExpectRead(s, 1000, 100, 0, 100);  // served from memory
    ExpectRead(s, 1050, 10, 0, 10);
    EXPECT_EQ(s.m_Reads.size(), 1u);
    // Starts inside the held request and ends beyond it: the rest is read.
    ExpectRead(s, 1050, 100, 0, 100);
    ASSERT_EQ(s.m_Reads.size(), 2u);
    EXPECT_EQ(s.m_Reads[1], std::make_pair(1100, 50));
    // The end of the file.
    ExpectRead(s, 300000 - 50, 100, QelZStorage::kErrEndOfData, 50);
    ExpectRead(s, 300000, 100, QelZStorage::kErrRead, 0);
    const size_t reads = s.m_Reads.size();
    int32_t n = 0;
    unsigned char b[4];
    EXPECT_EQ(s.Read(b, n), 0);
    n = -5;
    EXPECT_EQ(s.Read(b, n), -1);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(s.m_Reads.size(), reads);
    int32_t first = 0, last = 0, third = 0, fourth = 0;
    s.GetAnalizeReadLocation(&first, &last, &third, &fourth);
    EXPECT_EQ(first, 1000);
    EXPECT_EQ(last, 299999);
    EXPECT_EQ(third, -1);
    EXPECT_EQ(fourth, -1);
    s.ResetAnalizeReadLocation();
    s.GetAnalizeReadLocation(&first, &last, nullptr, nullptr);
    EXPECT_EQ(first, -1);
    EXPECT_EQ(s.m_nOverlaps, 0);
}

TEST_F(QelYStorageFileTest, HeadSlotKeepsEarlyRequests) {
    for (int32_t start : {65536, 65537}) {
        SCOPED_TRACE(start);
        RecordingStorage s(&m_Spec);
        ASSERT_EQ(s.Open(QelZFile::PERM_READ), 0);
        ExpectRead(s, start, 10, 0, 10);    // current
        ExpectRead(s, 200000, 10, 0, 10);   // the first becomes previous
        ExpectRead(s, 250000, 10, 0, 10);   // the first leaves previous
        int32_t p = 0;
        if (start == 65536) {
            ASSERT_TRUE(s.GetSlotRange(QelYStorageFile::SLOT_HEAD, &p, nullptr));
            EXPECT_EQ(p, 65536);
            EXPECT_FALSE(s.GetSlotRange(QelYStorageFile::SLOT_PREREAD, nullptr, nullptr));
        } else {
            EXPECT_FALSE(s.GetSlotRange(QelYStorageFile::SLOT_HEAD, nullptr, nullptr));
            ASSERT_TRUE(s.GetSlotRange(QelYStorageFile::SLOT_PREREAD, &p, nullptr));
            EXPECT_EQ(p, 65537);
        }
        ASSERT_TRUE(s.GetSlotRange(QelYStorageFile::SLOT_PREVIOUS, &p, nullptr));
        EXPECT_EQ(p, 200000);
        // Every held request still serves without a platform read.
        const size_t reads = s.m_Reads.size();
        ExpectRead(s, start, 10, 0, 10);
        EXPECT_EQ(s.m_Reads.size(), reads);
    }
}

TEST_F(QelYStorageFileTest, WindowsAndExclusion) {
    RecordingStorage s(&m_Spec);
    ASSERT_EQ(s.Open(QelZFile::PERM_READ), 0);
    s.SetFileReadPattern(100, 1000, 0);
    ExpectRead(s, 40, 20, 0, 20);  // window [0, 1060)
    ASSERT_EQ(s.m_Reads.size(), 1u);
    EXPECT_EQ(s.m_Reads[0], std::make_pair(0, 1060));

    int32_t start = 0, size = 100;
    s.ExcludeRange(&start, &size);  // fully held
    EXPECT_EQ(start, 0);
    EXPECT_EQ(size, 0);
    start = 1000;
    size = 100;
    s.ExcludeRange(&start, &size);  // the front is held
    EXPECT_EQ(start, 1060);
    EXPECT_EQ(size, 40);
    ExpectRead(s, 5000, 10, 0, 10);  // window [4900, 6010)
    start = 0;
    size = 7000;
    s.ExcludeRange(&start, &size);  // held pieces at both ends and inside: only the ends shrink
    EXPECT_EQ(start, 1060);
    EXPECT_EQ(size, 7000 - 1060);
    start = 10;
    size = -5;
    s.ExcludeRange(&start, &size);
    EXPECT_EQ(size, 0);

    // A miss next to held bytes reads only the uncovered bytes around its position, even when
    // a held request lies inside the window.
    s.m_Reads.clear();
    s.SetFileReadPattern(3000, 3000, 0);
    ExpectRead(s, 3000, 10, 0, 10);
    ASSERT_EQ(s.m_Reads.size(), 1u);
    EXPECT_EQ(s.m_Reads[0], std::make_pair(1060, 4900 - 1060));
    EXPECT_EQ(s.m_nOverlaps, 0);

    s.SetFileAccessPattern(QelYStorageFile::ACCESS_PATTERN_RANDOM);
    s.CalcDefaultReaderSpanBytes();  // the pattern set above wins
    EXPECT_EQ(s.GetBackSpan(), 3000);
    QelYStorageFile d(&m_Spec);
    struct Spans { uint32_t pattern; int32_t back, fwd, pre; };
    for (const Spans& c : {Spans{0, 0, 131072, 131072}, Spans{2, 0, 65536, 65536},
                           Spans{1, 32768, 32768, 65536}, Spans{3, 32768, 32768, 32768}}) {
        d.SetFileAccessPattern(QelYStorageFile::_ACCESS_PATTERN(c.pattern));
        d.CalcDefaultReaderSpanBytes();
        EXPECT_EQ(d.GetBackSpan(), c.back);
        EXPECT_EQ(d.GetForwardSpan(), c.fwd);
        EXPECT_EQ(d.GetPreReadSpan(), c.pre);
    }
}

TEST_F(QelYStorageFileTest, ReadAheadServesSequentialReadsAndGivesUpWhenUseless) {
    {
        RecordingStorage s(&m_Spec);
        ASSERT_EQ(s.Open(QelZFile::PERM_READ), 0);
        s.SetPreRead(1);
        s.SetFileReadPattern(0, 0, 8192);
        for (int32_t pos = 0; pos < 100000; pos += 1000) ExpectRead(s, pos, 1000, 0, 1000);
        EXPECT_GT(s.GetPreReadHitCount(), 5);
        EXPECT_EQ(s.m_nOverlaps, 0);
    }
    {
        RecordingStorage s(&m_Spec);
        ASSERT_EQ(s.Open(QelZFile::PERM_READ), 0);
        s.SetPreRead(1);
        s.SetFileReadPattern(0, 0, 100);
        // Reads far apart: the read-ahead never serves.
        for (int32_t pos : {0, 50000, 100000, 150000, 200000, 250000})
            ExpectRead(s, pos, 10, 0, 10);
        EXPECT_EQ(s.GetPreReadHitCount(), 0);
        EXPECT_EQ(s.GetPreReadCount(), 65535);  // given up after four reads made while one was held
        EXPECT_EQ(s.GetPreReadSpan(), 0);
    }
}

TEST_F(QelYStorageFileTest, ShortReadAfterTruncationFails) {
    RecordingStorage s(&m_Spec);
    ASSERT_EQ(s.Open(QelZFile::PERM_READ), 0);
    ExpectRead(s, 0, 100, 0, 100);
    ASSERT_EQ(truncate(m_Path.c_str(), 1000), 0);
    // The storage still takes the file to be 300000 bytes long; the platform brings fewer.
    for (int32_t pos : {950, 5000}) {
        ASSERT_EQ(s.SetMarker(pos, QelZStorage::FROM_BEGIN), 0);
        std::vector<unsigned char> buf(100, 0xEE);
        int32_t n = 100;
        EXPECT_EQ(s.Read(buf.data(), n), QelZStorage::kErrRead);
        EXPECT_EQ(n, 0);
    }
    ExpectRead(s, 0, 100, 0, 100);  // held bytes still serve
}

TEST_F(QelYStorageFileTest, ReopenedStorageRereadsTheFile) {
    QelYStorageFile s(&m_Spec);
    ASSERT_EQ(s.Open(QelZFile::PERM_READ), 0);
    s.SetFileReadPattern(0, 65536, 0);
    ExpectRead(s, 0, 100, 0, 100);
    ExpectRead(s, 200000, 100, 0, 100);  // the first request moves to previous, then head
    ASSERT_EQ(s.Close(), 0);
    EXPECT_FALSE(s.GetSlotRange(QelYStorageFile::SLOT_HEAD, nullptr, nullptr));
    EXPECT_FALSE(s.GetSlotRange(QelYStorageFile::SLOT_PREVIOUS, nullptr, nullptr));
    m_Bytes = MakeBytes(300000, 99);
    WriteFile(m_Path, m_Bytes);
    ASSERT_EQ(s.Open(QelZFile::PERM_READ), 0);
    ExpectRead(s, 0, 100, 0, 100);
    ExpectRead(s, 200000, 100, 0, 100);
}

// Random reads compared with pread byte for byte, with read-ahead off and on.
TEST_F(QelYStorageFileTest, RandomReadsEqualPread) {
    const int fd = open(m_Path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    struct Setup { uint8_t preRead; int32_t back, fwd, pre; };
    for (const Setup& setup : {Setup{0, 0, 0, 0}, Setup{0, 4096, 16384, 0},
                               Setup{1, 0, 8192, 16384}, Setup{1, 2048, 4096, 65536}}) {
        SCOPED_TRACE(int(setup.preRead) * 1000000 + setup.pre);
        RecordingStorage s(&m_Spec);
        ASSERT_EQ(s.Open(QelZFile::PERM_READ), 0);
        s.SetPreRead(setup.preRead);
        s.SetFileReadPattern(setup.back, setup.fwd, setup.pre);
        std::mt19937 rng(11);
        std::vector<unsigned char> got(80000), want(80000);
        int32_t pos = 0;
        for (int i = 0; i < 10000; ++i) {
            // Runs of sequential reads mixed with jumps, small and large, some past the end.
            if (rng() % 4 == 0) pos = int32_t(rng() % 300100);
            if (pos > 300000) pos = 300000;
            const int32_t count = int32_t(rng() % 8 == 0 ? rng() % 70000 : rng() % 600);
            ASSERT_EQ(s.SetMarker(pos, QelZStorage::FROM_BEGIN), 0);
            int32_t n = count;
            const int16_t st = s.Read(got.data(), n);
            const ssize_t ref = pread(fd, want.data(), size_t(count), pos);
            ASSERT_GE(ref, 0);
            if (count == 0) {
                EXPECT_EQ(st, 0);
            } else if (ref == 0) {
                EXPECT_EQ(st, QelZStorage::kErrRead);
            } else {
                EXPECT_EQ(st, ref < count ? QelZStorage::kErrEndOfData : 0);
            }
            ASSERT_EQ(n, int32_t(ref)) << "read " << i << " at " << pos;
            ASSERT_EQ(std::memcmp(got.data(), want.data(), size_t(n)), 0) << "read " << i;
            pos += n;
        }
        EXPECT_EQ(s.m_nOverlaps, 0);
    }
    close(fd);
}

}  // namespace
