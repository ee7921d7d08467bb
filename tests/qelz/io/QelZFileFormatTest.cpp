#include "qelz/io/QelZFileFormat.h"

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qelz/io/QelZFile.h"
#include "qelz/io/QelZFileSpecify.h"
#include "support/TestSupport.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes ReadBytes(const std::string& path) {
    const std::string s = morvelin_test::ReadWholeFile(path);
    return Bytes(s.begin(), s.end());
}

void WriteBytes(const std::string& path, const Bytes& b) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

void PutWord(Bytes& b, uint32_t v, bool big) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(big ? v >> (24 - 8 * i) : v >> (8 * i)));
}

// A container file built by hand: the 76-byte header in the given order, then sessions.
struct HandMade {
    bool big;
    Bytes bytes;
    explicit HandMade(bool bigEndian, uint32_t version = 1, uint32_t first = 76)
        : big(bigEndian) {
        const char sig[] = "QEL Multi purpose file format.";
        bytes.assign(sig, sig + 30);
        bytes.push_back(0x1A);
        bytes.push_back(0x00);
        bytes.resize(64, 0);
        PutWord(bytes, big ? 0xFFFFFFFFu : 0u, big);
        PutWord(bytes, version, big);
        PutWord(bytes, first, big);
    }
    // A session whose size field says size (default: header plus payload).
    HandMade& Session(uint32_t type, uint32_t parameter, const Bytes& payload,
                      int64_t size = -1) {
        PutWord(bytes, size < 0 ? uint32_t(20 + payload.size()) : uint32_t(size), big);
        PutWord(bytes, 1, big);
        PutWord(bytes, type, big);
        PutWord(bytes, parameter, big);
        PutWord(bytes, 20, big);
        bytes.insert(bytes.end(), payload.begin(), payload.end());
        return *this;
    }
};

Bytes Payload(size_t n, uint8_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(seed + i * 3);
    return b;
}

class QelZFileFormatTest : public ::testing::Test {
protected:
    std::string Path(const char* name) const { return dir.file(name); }
    QelZFileSpecify Spec(const char* name) const { return QelZFileSpecify(Path(name).c_str()); }

    morvelin_test::TempDir dir;
};

TEST_F(QelZFileFormatTest, NewContainerIsExactlyTheHeader) {
    const QelZFileSpecify spec = Spec("new.zok");
    {
        QelZFileFormat ff;
        ASSERT_EQ(ff.Create(&spec), 0);
        EXPECT_EQ(ff.Close(), 0);
    }
    EXPECT_EQ(ReadBytes(Path("new.zok")), HandMade(false).bytes);

    _QELZFILEFORMAT_HEADER h;
    QelZFileFormat::InitFileHeader(&h);
    EXPECT_EQ(std::memcmp(h.m_Signature, "QEL Multi purpose file format.\x1A", 32), 0);
    EXPECT_EQ(h.m_nByteOrder, 0u);
    EXPECT_EQ(h.m_nVersion, 1u);
    EXPECT_EQ(h.m_nFirstSession, 76u);
}

TEST_F(QelZFileFormatTest, OneSessionIsExactlyTheSpecifiedBytes) {
    const QelZFileSpecify spec = Spec("one.zok");
    const Bytes payload = Payload(36, 7);
    {
        QelZFileFormat ff;
        ASSERT_EQ(ff.Create(&spec), 0);
        ASSERT_EQ(ff.BeginSession(13, 0), 0);
        ASSERT_EQ(ff.Write(payload.data(), 20), 0);
        ASSERT_EQ(ff.Write(payload.data() + 20, 16), 0);
        ASSERT_EQ(ff.EndSession(), 0);
        ASSERT_EQ(ff.Close(), 0);
    }
    const Bytes expected = HandMade(false).Session(13, 0, payload).bytes;
    ASSERT_EQ(expected.size(), 76u + 56u);
    EXPECT_EQ(ReadBytes(Path("one.zok")), expected);

    QelZFileFormat ff;
    ASSERT_EQ(ff.OpenForRead(&spec), 0);
    EXPECT_EQ(ff.IsNeedLBConv(), 0);
    EXPECT_EQ(ff.GetFileSize(), 132);
    uint32_t type = 99, parameter = 99, size = 99;
    ASSERT_EQ(ff.ReadSessionHeader(&type, &parameter, &size), 0);
    EXPECT_EQ(type, 13u);
    EXPECT_EQ(parameter, 0u);
    EXPECT_EQ(size, 36u);
    Bytes got(36);
    ASSERT_EQ(ff.Read(got.data(), 36), 0);
    EXPECT_EQ(got, payload);
    EXPECT_EQ(ff.ReadSessionHeader(nullptr, nullptr, nullptr), kQelZFileErrEndOfFile);
    EXPECT_EQ(ff.Close(), 0);
}

TEST_F(QelZFileFormatTest, UndoReadsTheSameSessionAgainOnce) {
    const QelZFileSpecify spec = Spec("two.zok");
    WriteBytes(Path("two.zok"),
               HandMade(false).Session(256, 5, Payload(3, 1)).Session(10, 6, Payload(9, 2)).bytes);
    QelZFileFormat ff;
    ASSERT_EQ(ff.OpenForRead(&spec), 0);
    uint32_t type = 0, size = 0;
    EXPECT_EQ(ff.UndoReadSessionHeader(), QelZFileFormat::kErrUndo);
    ASSERT_EQ(ff.ReadSessionHeader(&type, nullptr, &size), 0);
    EXPECT_EQ(type, 256u);
    EXPECT_EQ(ff.UndoReadSessionHeader(), 0);
    EXPECT_EQ(ff.UndoReadSessionHeader(), QelZFileFormat::kErrUndo);
    ASSERT_EQ(ff.ReadSessionHeader(&type, nullptr, &size), 0);
    EXPECT_EQ(type, 256u);
    ASSERT_EQ(ff.ReadSessionHeader(&type, nullptr, &size), 0);
    EXPECT_EQ(type, 10u);
    EXPECT_EQ(size, 9u);
    Bytes got(9);
    ASSERT_EQ(ff.Read(got.data(), 9), 0);
    EXPECT_EQ(got, Payload(9, 2));
    EXPECT_NE(ff.ReadSessionHeader(&type, nullptr, &size), 0);
}

TEST_F(QelZFileFormatTest, ReadsAHandMadeBigEndianContainer) {
    const QelZFileSpecify spec = Spec("big.zok");
    WriteBytes(Path("big.zok"), HandMade(true)
                                    .Session(0x01020304, 0xA0B0C0D0, Payload(5, 9))
                                    .Session(35, 1, Payload(0, 0))
                                    .bytes);
    QelZFileFormat ff;
    ASSERT_EQ(ff.OpenForRead(&spec), 0);
    EXPECT_EQ(ff.IsNeedLBConv(), 1);
    EXPECT_EQ(ff.GetHeader().m_nVersion, 1u);
    EXPECT_EQ(ff.GetHeader().m_nFirstSession, 76u);
    uint32_t type = 0, parameter = 0, size = 0;
    ASSERT_EQ(ff.ReadSessionHeader(&type, &parameter, &size), 0);
    EXPECT_EQ(type, 0x01020304u);
    EXPECT_EQ(parameter, 0xA0B0C0D0u);
    EXPECT_EQ(size, 5u);
    ASSERT_EQ(ff.ReadSessionHeader(&type, &parameter, &size), 0);
    EXPECT_EQ(type, 35u);
    EXPECT_EQ(size, 0u);
    EXPECT_NE(ff.ReadSessionHeader(&type, &parameter, &size), 0);
}

TEST_F(QelZFileFormatTest, RefusesTruncatedAndLoopingChains) {
    struct Case {
        const char* name;
        Bytes bytes;
        int good;  // sessions readable before the refusal
    };
    const Bytes p = Payload(8, 3);
    Bytes truncatedHeader = HandMade(false).Session(1, 0, p).bytes;
    truncatedHeader.resize(76 + 28 + 10);
    Bytes truncatedPayload = HandMade(false).Session(1, 0, p).bytes;
    truncatedPayload.resize(truncatedPayload.size() - 1);
    const std::vector<Case> cases = {
        {"unfinished session (size 0)", HandMade(false).Session(1, 0, p).Session(2, 0, p, 0).bytes, 1},
        {"size below the header", HandMade(false).Session(1, 0, p, 19).bytes, 0},
        {"size past the end", HandMade(false).Session(1, 0, p, 29).bytes, 0},
        {"size near 4 GiB", HandMade(false).Session(1, 0, p, 0xFFFFFFF0u).bytes, 0},
        {"truncated session header", truncatedHeader, 1},
        {"truncated payload", truncatedPayload, 0},
        {"first session at 0", HandMade(false, 1, 0).Session(1, 0, p).bytes, 0},
        {"first session inside the header", HandMade(false, 1, 56).bytes, 0},
        {"first session beyond the file", HandMade(false, 1, 100000).bytes, 0},
        {"big-endian size 0", HandMade(true).Session(1, 0, p, 0).bytes, 0},
        {"header only", HandMade(false).bytes, 0},
    };
    for (const auto& c : cases) {
        WriteBytes(Path("bad.zok"), c.bytes);
        const QelZFileSpecify spec = Spec("bad.zok");
        QelZFileFormat ff;
        ASSERT_EQ(ff.OpenForRead(&spec), 0) << c.name;
        int good = 0;
        uint32_t size = 0;
        int16_t st;
        while ((st = ff.ReadSessionHeader(nullptr, nullptr, &size)) == 0 && good < 100) {
            EXPECT_LE(size, c.bytes.size()) << c.name;
            ++good;
        }
        EXPECT_EQ(good, c.good) << c.name;
        EXPECT_NE(st, 0) << c.name;
        // Asking again keeps refusing instead of stepping anywhere.
        EXPECT_NE(ff.ReadSessionHeader(nullptr, nullptr, nullptr), 0) << c.name;
    }
}

TEST_F(QelZFileFormatTest, RefusesOtherVersionsAndShortHeaders) {
    const QelZFileSpecify spec = Spec("v.zok");
    QelZFileFormat ff;
    WriteBytes(Path("v.zok"), HandMade(false, 2).bytes);
    EXPECT_EQ(ff.OpenForRead(&spec), QelZFileFormat::kErrVersion);
    EXPECT_FALSE(ff.IsOpen());
    WriteBytes(Path("v.zok"), HandMade(true, 2).bytes);
    EXPECT_EQ(ff.OpenForRead(&spec), QelZFileFormat::kErrVersion);
    Bytes shortHeader = HandMade(false).bytes;
    shortHeader.resize(70);
    WriteBytes(Path("v.zok"), shortHeader);
    EXPECT_EQ(ff.OpenForRead(&spec), kQelZFileErrEndOfFile);
    EXPECT_FALSE(ff.IsOpen());
    // The failed opens left nothing attached: a good file opens on the same object.
    WriteBytes(Path("v.zok"), HandMade(false).bytes);
    EXPECT_EQ(ff.OpenForRead(&spec), 0);
    const QelZFileSpecify missing = Spec("missing.zok");
    QelZFileFormat other;
    EXPECT_EQ(other.OpenForRead(&missing), kQelZFileErrNotFound);
}

TEST_F(QelZFileFormatTest, StatusesOfMisuse) {
    const QelZFileSpecify spec = Spec("m.zok");
    QelZFileFormat ff;
    char b[4] = {};
    EXPECT_EQ(ff.Close(), QelZFileFormat::kErrClose);
    EXPECT_EQ(ff.ReadSessionHeader(nullptr, nullptr, nullptr), QelZFileFormat::kErrReadSession);
    EXPECT_EQ(ff.Read(b, 1), QelZFileFormat::kErrRead);
    EXPECT_EQ(ff.BeginSession(1, 0), QelZFileFormat::kErrBeginSession);
    EXPECT_EQ(ff.EndSession(), QelZFileFormat::kErrEndSession);
    EXPECT_EQ(ff.WriteFile(b, 1), QelZFileFormat::kErrWrite);
    EXPECT_EQ(ff.ReadFile(b, 1), QelZFileFormat::kErrRead);
    EXPECT_EQ(ff.CloseFile(), QelZFileFormat::kErrClose);
    uint32_t pos;
    EXPECT_EQ(ff.GetFilePointer(&pos), QelZFileFormat::kErrGetPointer);
    EXPECT_EQ(ff.SetFilePointer(0), QelZFileFormat::kErrSetPointer);
    EXPECT_EQ(ff.GetFileSize(), QelZFileFormat::kErrRead);

    ASSERT_EQ(ff.Create(&spec), 0);
    EXPECT_EQ(ff.Create(&spec), QelZFileFormat::kErrCreate);
    EXPECT_EQ(ff.OpenForRead(&spec), QelZFileFormat::kErrOpen);
    EXPECT_EQ(ff.OpenForWrite(&spec), QelZFileFormat::kErrOpen);
    EXPECT_EQ(ff.CreateFile(&spec), QelZFileFormat::kErrCreate);
    EXPECT_EQ(ff.OpenFileForRead(&spec), QelZFileFormat::kErrOpen);
    EXPECT_EQ(ff.Write(b, 4), QelZFileFormat::kErrWrite);
    EXPECT_EQ(ff.EndSession(), QelZFileFormat::kErrEndSession);
    ASSERT_EQ(ff.BeginSession(1, 2), 0);
    EXPECT_EQ(ff.BeginSession(1, 2), QelZFileFormat::kErrBeginSession);
    EXPECT_EQ(ff.Write(b, 4), 0);
    EXPECT_EQ(ff.EndSession(), 0);
    EXPECT_EQ(ff.Close(), 0);

    // Create on an existing file fails and leaves the object free for OpenForWrite.
    QelZFileFormat again;
    EXPECT_EQ(again.Create(&spec), kQelZFileErrExists);
    EXPECT_FALSE(again.IsOpen());
    EXPECT_EQ(again.OpenForWrite(&spec), 0);
    EXPECT_EQ(again.Close(), 0);
    EXPECT_EQ(ReadBytes(Path("m.zok")).size(), 76u);
}

TEST_F(QelZFileFormatTest, UnfinishedSessionEndsTheReadablePart) {
    const QelZFileSpecify spec = Spec("u.zok");
    {
        QelZFileFormat ff;
        ASSERT_EQ(ff.Create(&spec), 0);
        ASSERT_EQ(ff.BeginSession(1, 0), 0);
        ASSERT_EQ(ff.Write("abcd", 4), 0);
        ASSERT_EQ(ff.EndSession(), 0);
        ASSERT_EQ(ff.BeginSession(2, 0), 0);
        ASSERT_EQ(ff.Write("efgh", 4), 0);
        ASSERT_EQ(ff.Close(), 0);  // the second session is not finished
    }
    QelZFileFormat ff;
    ASSERT_EQ(ff.OpenForRead(&spec), 0);
    uint32_t type = 0;
    EXPECT_EQ(ff.ReadSessionHeader(&type, nullptr, nullptr), 0);
    EXPECT_EQ(type, 1u);
    EXPECT_EQ(ff.ReadSessionHeader(&type, nullptr, nullptr), kQelZFileErrEndOfFile);
}

TEST_F(QelZFileFormatTest, CopiesSessionsBetweenContainers) {
    const QelZFileSpecify srcSpec = Spec("src.zok");
    const QelZFileSpecify dstSpec = Spec("dst.zok");
    const Bytes big = Payload(1048576 + 1000, 4);  // more than one copy block
    WriteBytes(Path("src.zok"),
               HandMade(false).Session(13, 77, Payload(36, 1)).Session(256, 3, big).bytes);
    QelZFileFormat src;
    ASSERT_EQ(src.OpenForRead(&srcSpec), 0);
    QelZFileFormat dst;
    ASSERT_EQ(dst.Create(&dstSpec), 0);
    EXPECT_EQ(dst.CopyTheSession(src), QelZFileFormat::kErrReadSession);

    ASSERT_EQ(src.ReadSessionHeader(nullptr, nullptr, nullptr), 0);
    Bytes part(10);
    ASSERT_EQ(src.Read(part.data(), 10), 0);
    ASSERT_EQ(dst.CopyTheSession(src), 0);
    // The source stays where it was.
    ASSERT_EQ(src.Read(part.data(), 10), 0);
    const Bytes first = Payload(36, 1);
    EXPECT_EQ(part, Bytes(first.begin() + 10, first.begin() + 20));
    ASSERT_EQ(src.ReadSessionHeader(nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(dst.CopyTheSession(src), 0);
    ASSERT_EQ(dst.BeginSession(1, 0), 0);
    EXPECT_EQ(dst.CopyTheSession(src), QelZFileFormat::kErrBeginSession);
    ASSERT_EQ(dst.EndSession(), 0);
    ASSERT_EQ(dst.Close(), 0);

    const Bytes expected = HandMade(false)
                               .Session(13, 77, Payload(36, 1))
                               .Session(256, 3, big)
                               .Session(1, 0, {})
                               .bytes;
    EXPECT_EQ(ReadBytes(Path("dst.zok")), expected);
}

TEST_F(QelZFileFormatTest, DeleteAndRename) {
    const QelZFileSpecify a = Spec("a.zok");
    const QelZFileSpecify b = Spec("b.zok");
    QelZFileFormat ff;
    ASSERT_EQ(ff.Create(&a), 0);
    ASSERT_EQ(ff.Close(), 0);
    EXPECT_EQ(ff.Rename(&a, &b), 0);
    EXPECT_FALSE(QelZFile(&a).IsExist());
    EXPECT_TRUE(QelZFile(&b).IsExist());
    EXPECT_EQ(ff.Delete(&b), 0);
    EXPECT_FALSE(QelZFile(&b).IsExist());
    EXPECT_EQ(ff.Delete(&b), kQelZFileErrNotFound);
}

}  // namespace
