#include <cstring>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qelz/exif/QelZTiffExif.h"
#include "qelz/io/QelZCRC32.h"
#include "qelz/io/QelZScramble.h"
#include "qelz/io/QelZStorageMemBrowse.h"
#include "qelz/io/QelZStorageMemoryWrite.h"
#include "qelz/io/QelZStorageTools.h"
#include "support/TestSupport.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Content(QelZStorageMemoryWrite& s) {
    const uint8_t* p = s.GetPointer();
    return p ? Bytes(p, p + s.GetLength()) : Bytes();
}

Bytes Random(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& x : b) x = uint8_t(rng());
    return b;
}

// An Exif model that writes a fixed record (the model's own writer is not needed to check the
// scramble file format).
class FixedExif : public QelZTiffExif {
public:
    explicit FixedExif(std::string record) : m_Record(std::move(record)) {}
    int16_t Write(QelZStorage* s) override {
        return QelZStorageTools::WriteStorage(s, m_Record.data(), int32_t(m_Record.size()));
    }

private:
    std::string m_Record;
};

TEST(QelZCRC32, KnownValues) {
    EXPECT_EQ(QelZCRC32::CalcCRC32(static_cast<const char*>(nullptr)), 0u);
    EXPECT_EQ(QelZCRC32::CalcCRC32(""), 0u);
    EXPECT_EQ(QelZCRC32::CalcCRC32("123456789"), 0xCBF43926u);
    EXPECT_EQ(QelZCRC32::CalcCRC32("The quick brown fox jumps over the lazy dog"), 0x414FA339u);
}

TEST(QelZScramble, PasswordKeyAndCheckValue) {
    QelZScramble s;
    EXPECT_EQ(s.GetKey(), 0u);
    EXPECT_EQ(s.SetPassword(""), 0);
    EXPECT_EQ(s.GetKey(), 0u);
    EXPECT_EQ(s.CalcCRC16(), 0u);
    EXPECT_EQ(s.SetPassword(nullptr), 0);
    EXPECT_EQ(s.GetKey(), 0u);
    s.SetPassword("123456789");
    EXPECT_EQ(s.CalcCRC16(), 0x3926u);
    const uint64_t k = s.GetKey();
    EXPECT_NE(k, 0u);
    QelZScramble t;
    t.SetPassword("123456788");
    EXPECT_NE(t.GetKey(), k);
}

TEST(QelZScramble, BuffersRestoreExactlyForEveryLength) {
    QelZScramble s;
    s.SetPassword("secret");
    std::vector<size_t> lengths;
    for (size_t n = 0; n <= 1100; ++n) lengths.push_back(n);
    for (size_t n : {4095u, 4096u, 4097u, 65535u, 65536u, 65537u, 300001u}) lengths.push_back(n);
    for (size_t n : lengths) {
        const Bytes original = Random(n, uint32_t(n));
        Bytes b = original;
        ASSERT_EQ(s.Scramble(b.data(), int32_t(n), 1), 0);
        if (n >= 16) {
            ASSERT_NE(b, original) << n;
        }
        ASSERT_EQ(s.Scramble(b.data(), int32_t(n), 0), 0);
        ASSERT_EQ(b, original) << n;
    }
    // Fewer than 2 bytes stay as they are.
    uint8_t one = 0x5A;
    s.Scramble(&one, 1, 1);
    EXPECT_EQ(one, 0x5A);
    QelZScramble::Scramble(&one, 1, 12345, 1);
    EXPECT_EQ(one, 0x5A);
}

TEST(QelZScramble, TheTransformIsFixed) {
    // Scramble files are only readable with the transform they were written with: this pins
    // the key derivation, the steps and the block cutting down.
    QelZScramble s;
    s.SetPassword("pw");
    EXPECT_EQ(s.GetKey(), 0x00000001C00EE000ull);  // ('p' <<< 13 ^ 'w') <<< 13
    Bytes b = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
    s.Scramble(b.data(), 10, 1);
    EXPECT_EQ(b, (Bytes{0x38, 0x03, 0x33, 0x34, 0xCA, 0xC9, 0x05, 0x0F, 0x01, 0x39}));
    s.Scramble(b.data(), 10, 0);
    EXPECT_EQ(b, (Bytes{'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'}));
    QelZScramble::_SCRAMBLE_TBL step;
    for (int32_t count : {2, 3, 10, 1000}) {
        for (int32_t n = 0; n < count; ++n) {
            QelZScramble::MakeScramble(&step, count, s.GetKey(), n);
            ASSERT_GE(step.partner, 0);
            ASSERT_LT(step.partner, count);
            ASSERT_NE(step.partner, n);
            ASSERT_GE(step.operation, 0);
            ASSERT_LE(step.operation, 2);
        }
    }
}

TEST(QelZScramble, PermutationTables) {
    QelZScramble s;
    s.SetPassword("jpeg key text");
    for (int32_t n : {1, 2, 3, 64, 1000, 4096}) {
        std::vector<int32_t> t(size_t(n), -1);
        EXPECT_EQ(s.MakeUpScrambleTbl(t.data(), n), 0);
        const std::set<int32_t> seen(t.begin(), t.end());
        EXPECT_EQ(seen.size(), size_t(n));
        EXPECT_EQ(*seen.begin(), 0);
        EXPECT_EQ(*seen.rbegin(), n - 1);
        std::vector<int32_t> u(size_t(n), -1);
        s.MakeUpScrambleTbl(u.data(), n);
        EXPECT_EQ(t, u);
        if (n >= 64) {
            QelZScramble other;
            other.SetPassword("another key");
            other.MakeUpScrambleTbl(u.data(), n);
            EXPECT_NE(t, u);
        }
    }
    int32_t one = 7;
    s.MakeUpScrambleTbl(&one, 1);
    EXPECT_EQ(one, 0);
    EXPECT_EQ(s.MakeUpScrambleTbl(&one, 0), 0);
}

TEST(QelZScramble, ScrambleFilesOfStreams) {
    QelZScramble s;
    s.SetPassword("pass");
    const Bytes source = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
    QelZStorageMemBrowse from(source.data(), uint32_t(source.size()));
    QelZStorageMemoryWrite file;
    ASSERT_EQ(s.ScrambleStorage(&from, &file, 1, nullptr, nullptr, QelZScramble::FILEFORMAT_PLAIN),
              0);
    const Bytes scrambled = Content(file);
    ASSERT_EQ(scrambled.size(), 266u);
    EXPECT_EQ(std::memcmp(scrambled.data(), "QEL Scramble file format.\x1A\0\0", 28), 0);
    uint32_t w[6];
    std::memcpy(w, scrambled.data() + 64, sizeof w);
    EXPECT_EQ(w[0], 0u);
    EXPECT_EQ(w[1], 1u);
    EXPECT_EQ(w[2], 256u);
    EXPECT_EQ(w[3], QelZCRC32::CalcCRC32("pass"));
    EXPECT_EQ(w[4], 0u);
    EXPECT_EQ(w[5], 0u);
    EXPECT_NE(Bytes(scrambled.begin() + 256, scrambled.end()), source);

    QelZStorageMemBrowse in(scrambled.data(), uint32_t(scrambled.size()));
    _QELZSCRAMBLE_STORAGE_HEADER h;
    EXPECT_EQ(s.CanScrambleStorageDecode(&in, nullptr, &h, nullptr), 0);
    EXPECT_EQ(in.GetMarker(), 256);
    EXPECT_EQ(h.m_nHeaderSize, 256u);
    QelZStorageMemoryWrite out;
    EXPECT_EQ(s.ScrambleStorage(&in, &out, 0, nullptr, nullptr, QelZScramble::FILEFORMAT_PLAIN), 0);
    EXPECT_EQ(Content(out), source);

    // Nothing to scramble.
    QelZStorageMemBrowse empty(nullptr, 0);
    QelZStorageMemoryWrite none;
    EXPECT_EQ(s.ScrambleStorage(&empty, &none, 1, nullptr, nullptr, QelZScramble::FILEFORMAT_PLAIN),
              -1);
}

TEST(QelZScramble, WrongPasswordsAndDamagedHeadersAreRefused) {
    QelZScramble s;
    s.SetPassword("right");
    const Bytes source = Random(1000, 1);
    QelZStorageMemBrowse from(source.data(), uint32_t(source.size()));
    QelZStorageMemoryWrite file;
    ASSERT_EQ(s.ScrambleStorage(&from, &file, 1, nullptr, nullptr, QelZScramble::FILEFORMAT_PLAIN),
              0);
    const Bytes good = Content(file);

    QelZScramble wrong;
    wrong.SetPassword("wrong");
    Bytes notScrambled = good;
    notScrambled[68] = 0;
    Bytes hugeExtra = good;
    const uint32_t big = 0x7FFFFFF0u;
    std::memcpy(hugeExtra.data() + 80, &big, 4);
    const Bytes truncated(good.begin(), good.begin() + 200);
    struct Case {
        const QelZScramble* key;
        const Bytes* file;
    };
    for (const Case& c : {Case{&wrong, &good}, Case{&s, &notScrambled}, Case{&s, &hugeExtra},
                          Case{&s, &truncated}}) {
        QelZStorageMemBrowse in(c.file->data(), uint32_t(c.file->size()));
        QelZBuffer<unsigned char> extra;
        EXPECT_EQ(c.key->CanScrambleStorageDecode(&in, &extra, nullptr, nullptr), -1);
        QelZStorageMemoryWrite out;
        const uint8_t mark = 0xEE;
        int32_t one = 1;
        out.Write(&mark, one);
        EXPECT_EQ(c.key->ScrambleStorage(&in, &out, 0, nullptr, nullptr,
                                         QelZScramble::FILEFORMAT_PLAIN),
                  -1);
        EXPECT_EQ(Content(out), Bytes{0xEE});  // nothing written to the target
    }
}

TEST(QelZScramble, ExtraDataAndExifBlockTravelScrambled) {
    QelZScramble s;
    s.SetPassword("extra");
    const Bytes source = Random(200000, 3);  // several body chunks
    const Bytes extraBytes = Random(777, 4);
    QelZBuffer<unsigned char> extra(int32_t(extraBytes.size()));
    std::memcpy(extra.GetData(), extraBytes.data(), extraBytes.size());
    const std::string record = "II* a TIFF-structured Exif record stands here";
    FixedExif exif(record);

    QelZStorageMemBrowse from(source.data(), uint32_t(source.size()));
    QelZStorageMemoryWrite file;
    ASSERT_EQ(s.ScrambleStorage(&from, &file, 1, &extra, &exif, QelZScramble::FILEFORMAT_PLAIN), 0);
    EXPECT_EQ(Bytes(extra.GetData(), extra.GetData() + extra.GetCount()), extraBytes);
    const Bytes f = Content(file);
    ASSERT_EQ(f.size(), 256 + extraBytes.size() + record.size() + source.size());
    uint32_t lengths[2];
    std::memcpy(lengths, f.data() + 80, 8);
    EXPECT_EQ(lengths[0], extraBytes.size());
    EXPECT_EQ(lengths[1], record.size());

    // The Exif block is the model's record, scrambled as one buffer.
    Bytes block(f.begin() + 256 + long(extraBytes.size()),
                f.begin() + 256 + long(extraBytes.size() + record.size()));
    EXPECT_NE(std::string(block.begin(), block.end()), record);
    s.Scramble(block.data(), int32_t(block.size()), 0);
    EXPECT_EQ(std::string(block.begin(), block.end()), record);

    // Restoring hands the extra data back; the Exif block is skipped when not asked for.
    QelZStorageMemBrowse in(f.data(), uint32_t(f.size()));
    QelZBuffer<unsigned char> back;
    QelZStorageMemoryWrite out;
    ASSERT_EQ(s.ScrambleStorage(&in, &out, 0, &back, nullptr, QelZScramble::FILEFORMAT_PLAIN), 0);
    EXPECT_EQ(Bytes(back.GetData(), back.GetData() + back.GetCount()), extraBytes);
    EXPECT_EQ(Content(out), source);
}

TEST(QelZScramble, Files) {
    morvelin_test::TempDir dir;
    const std::string plain = dir.file("plain.bin");
    const std::string scrambled = dir.file("scrambled.qsf");
    const std::string restored = dir.file("restored.bin");
    const Bytes source = Random(70000, 9);
    {
        std::ofstream out(plain, std::ios::binary);
        out.write(reinterpret_cast<const char*>(source.data()), long(source.size()));
    }
    {
        std::ofstream stale(restored, std::ios::binary);
        stale << std::string(100000, 'x');  // emptied before the restored bytes arrive
    }
    QelZScramble s;
    s.SetPassword("file");
    ASSERT_EQ(s.ScrambleFileFile(plain.c_str(), scrambled.c_str(), 1, nullptr, nullptr,
                                 QelZScramble::FILEFORMAT_PLAIN),
              0);
    _QELZSCRAMBLE_STORAGE_HEADER h;
    EXPECT_EQ(s.CanScrambleFileDecode(scrambled.c_str(), nullptr, &h, nullptr), 0);
    ASSERT_EQ(s.ScrambleFileFile(scrambled.c_str(), restored.c_str(), 0, nullptr, nullptr,
                                 QelZScramble::FILEFORMAT_PLAIN),
              0);
    const std::string back = morvelin_test::ReadWholeFile(restored);
    EXPECT_EQ(Bytes(back.begin(), back.end()), source);

    QelZScramble wrong;
    wrong.SetPassword("nope");
    EXPECT_EQ(wrong.CanScrambleFileDecode(scrambled.c_str(), nullptr, nullptr, nullptr), -1);
    EXPECT_NE(s.CanScrambleFileDecode(dir.file("missing").c_str(), nullptr, nullptr, nullptr), 0);
}

TEST(QelZScramble, ExifReadFromTheSourceTravelsWithIt) {
    MORVELIN_REQUIRE_SAMPLES();
    const std::string jpeg = morvelin_test::ReadWholeFile(
        morvelin_test::SamplesDir() + "/jpeg/digicam_Canon_PowerShot_G2_IMG_0308.JPG");
    ASSERT_FALSE(jpeg.empty());
    QelZScramble s;
    s.SetPassword("exif");
    QelZStorageMemBrowse from(jpeg.data(), uint32_t(jpeg.size()));
    QelZStorageMemoryWrite file;
    ASSERT_EQ(s.ScrambleStorage(&from, &file, 1, nullptr, nullptr,
                                QelZScramble::FILEFORMAT_WITH_EXIF),
              0);
    const Bytes f = Content(file);
    uint32_t exifLength = 0;
    std::memcpy(&exifLength, f.data() + 84, 4);
    ASSERT_GT(exifLength, 0u);
    ASSERT_EQ(f.size(), 256 + exifLength + jpeg.size());

    // The model read back from the file writes the record the file holds.
    QelZStorageMemBrowse in(f.data(), uint32_t(f.size()));
    QelZTiffExif model;
    ASSERT_EQ(s.CanScrambleStorageDecode(&in, nullptr, nullptr, &model), 0);
    EXPECT_EQ(in.GetMarker(), int32_t(256 + exifLength));
    Bytes block(f.begin() + 256, f.begin() + 256 + long(exifLength));
    s.Scramble(block.data(), int32_t(block.size()), 0);
    QelZStorageMemoryWrite record;
    ASSERT_EQ(model.Write(&record), 0);
    EXPECT_EQ(Content(record), block);

    QelZStorageMemoryWrite out;
    ASSERT_EQ(s.ScrambleStorage(&in, &out, 0, nullptr, nullptr, QelZScramble::FILEFORMAT_PLAIN), 0);
    const Bytes restored = Content(out);
    EXPECT_TRUE(restored == Bytes(jpeg.begin(), jpeg.end()));
}

}  // namespace
