#include "qele/cache/QelEGlobalTccbCacheElement.h"

#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qele/node/NodeTestSupport.h"
#include "qelz/io/QelZCRC32.h"
#include "qelz/io/QelZFileFormat.h"
#include "qelz/pixelcopy/PixelCopyTestSupport.h"
#include "qelz/runtime/QelZCacheManKey.h"
#include "qelz/tccb/QelE.h"
#include "qelz/tccb/TccbTestSupport.h"
#include "support/TestSupport.h"

namespace {

using Element = QelEGlobalTccbCacheElement;
using Holder = QelZObjContainer<Element>;

std::vector<uint8_t> Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void Save(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

uint32_t Word(const std::vector<uint8_t>& b, size_t at) {
    uint32_t v;
    std::memcpy(&v, &b[at], 4);
    return v;
}

void PutWord(std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); }

// Makes the integrity chunk at the end agree with the bytes again (length and CRC), as a writer
// of the same build would: only the field a test changed then differs from a good file.
void Reseal(std::vector<uint8_t>& b) {
    const size_t crcAt = b.size() - 4;
    PutWord(b, crcAt - 4, uint32_t(b.size()));
    PutWord(b, crcAt, QelZCRC32::CalcCRC32(b.data(), crcAt));
}

QelZCacheManKey KeyOf(uint32_t v) {
    QelZCacheManKey k;
    k.Append32(v);
    return k;
}

class CacheElementFile : public nodetest::NodeFixture {
protected:
    // An element over an image of pixelSize bytes with the pattern of seed in every rectangle.
    Holder Make(int32_t pixelSize, const std::vector<QelZRect>& rects, uint32_t seed = 1) {
        Holder h(new Element);
        h->m_Tccb = QelE::CreateTccb(pixelSize, nullptr, 0);
        for (const QelZRect& r : rects) {
            tccbtest::Fill(h->m_Tccb.Get(), r, seed);
            h->m_ValidRectList.InsBottom(r);
        }
        h->m_PixelMaxValue = _QELZPIXEL64{1000, 2000, 3000, 4000};
        return h;
    }
    morvelin_test::TempDir dir;
};

TEST_F(CacheElementFile, OneRectangleHasTheSpecifiedLayoutAndReadsBack) {
    const QelZRect r(0, 0, 256, 128);
    Holder h = Make(8, {r});
    const std::string path = dir.file("e.zoc");
    const QelZCacheManKey key = KeyOf(77);
    ASSERT_EQ(Element::WriteFile(path.c_str(), h.Get(), &key), 0);
    const std::vector<uint8_t> b = Bytes(path);
    ASSERT_EQ(b.size(), 262296u + Element::kIntegrityChunkBytes);
    _QELZFILEFORMAT_HEADER header;
    QelZFileFormat::InitFileHeader(&header);
    EXPECT_EQ(std::memcmp(b.data(), &header, 76), 0);
    const std::vector<uint32_t> info = {36, 1, 310, 0, 20, 1, 8};
    for (size_t i = 0; i < info.size(); ++i) EXPECT_EQ(Word(b, 76 + 4 * i), info[i]) << i;
    const uint16_t maximum[4] = {1000, 2000, 3000, 4000};
    EXPECT_EQ(std::memcmp(&b[104], maximum, 8), 0);
    const std::vector<uint32_t> pixels = {262184, 1, 311, 0, 20, 0, 0, 256, 128, 0};
    for (size_t i = 0; i < pixels.size(); ++i) EXPECT_EQ(Word(b, 112 + 4 * i), pixels[i]) << i;
    const std::vector<unsigned char> want = tccbtest::Pattern(0, 0, 256, 128, 1, 8);
    EXPECT_EQ(std::memcmp(&b[152], want.data(), want.size()), 0);
    const std::vector<uint32_t> integrity = {100, 1, 312, 0, 20, key.m_KeyA.m_nValue, key.m_KeyB.m_nValue};
    for (size_t i = 0; i < integrity.size(); ++i) EXPECT_EQ(Word(b, 262296 + 4 * i), integrity[i]) << i;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[262296 + 28])), Element::GetBuildIdentity());
    EXPECT_EQ(Word(b, b.size() - 8), uint32_t(b.size()));
    EXPECT_EQ(Word(b, b.size() - 4), QelZCRC32::CalcCRC32(b.data(), b.size() - 4));
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    Holder back;
    ASSERT_EQ(Element::ReadFile(path.c_str(), &back, &key), 0);
    ASSERT_EQ(back->m_ValidRectList.GetNum(), 1);
    EXPECT_EQ(back->m_ValidRectList.Get(0), r);
    EXPECT_EQ(back->m_PixelMaxValue.b, 1000);
    EXPECT_EQ(back->m_PixelMaxValue.a, 4000);
    EXPECT_EQ(back->m_Tccb->GetPixelSize(), 8);
    EXPECT_EQ(tccbtest::Read(back->m_Tccb.Get(), r), want);
    EXPECT_EQ(Element::ReadFile(path.c_str(), nullptr, nullptr), 0);
    const QelZCacheManKey other = KeyOf(78);
    EXPECT_EQ(Element::ReadFile(path.c_str(), &back, &other), -1);  // another key's file
    EXPECT_EQ(Element::ReadFile(dir.file("none.zoc").c_str(), nullptr, nullptr), -1);
}

TEST_F(CacheElementFile, OverlappingRectanglesAreWrittenUnited) {
    Holder h = Make(6, {QelZRect(0, 0, 100, 60), QelZRect(50, 30, 150, 90)});
    const std::string path = dir.file("u.zoc");
    ASSERT_EQ(Element::WriteFile(path.c_str(), h.Get(), nullptr), 0);
    Holder back;
    ASSERT_EQ(Element::ReadFile(path.c_str(), &back, nullptr), 0);
    int64_t area = 0;
    for (int32_t i = 0; i < back->m_ValidRectList.GetNum(); ++i) {
        const QelZRect r = back->m_ValidRectList.Get(i);
        area += r.Area();
        EXPECT_EQ(tccbtest::Read(back->m_Tccb.Get(), r), tccbtest::Read(h->m_Tccb.Get(), r));
    }
    EXPECT_EQ(area, 100 * 60 + 100 * 60 - 50 * 30);
}

TEST_F(CacheElementFile, RefusedFiles) {
    const std::string path = dir.file("r.zoc");
    // No image: nothing written.
    Holder bare(new Element);
    EXPECT_EQ(Element::WriteFile(path.c_str(), bare.Get(), nullptr), -1);
    EXPECT_EQ(Element::ReadFile(path.c_str(), nullptr, nullptr), -1);
    // N = 0: written, refused on reading.
    Holder empty = Make(8, {});
    ASSERT_EQ(Element::WriteFile(path.c_str(), empty.Get(), nullptr), 0);
    Holder back;
    EXPECT_EQ(Element::ReadFile(path.c_str(), &back, nullptr), -1);
    EXPECT_TRUE(back.IsEmpty());

    Holder h = Make(8, {QelZRect(0, 0, 40, 20), QelZRect(100, 100, 130, 110)});
    ASSERT_EQ(Element::WriteFile(path.c_str(), h.Get(), nullptr), 0);
    const std::vector<uint8_t> good = Bytes(path);
    pixelcopytest::WriteCorpus("GlobalTccbCacheElementRead", "two-rectangles.zoc", good.data(), good.size());
    ASSERT_EQ(Element::ReadFile(path.c_str(), &back, nullptr), 0);
    const size_t firstPixel = 112, secondPixel = 112 + 40 + 40 * 20 * 8;
    const size_t integrity = good.size() - Element::kIntegrityChunkBytes;
    struct Damage {
        const char* name;
        size_t at;
        bool reseal;  // the integrity chunk made to agree, so the field itself must be refused
    };
    const std::vector<Damage> damages = {
        {"header text", 1, true},           {"header reserved byte", 40, false}, {"version word", 68, true},
        {"information chunk kind", 84, true}, {"count", 96, true},                {"bytes per pixel", 100, true},
        {"maximum", 106, false},            {"chunk size", firstPixel, true},    {"rectangle record", firstPixel + 28, true},
        {"reserved word", firstPixel + 36, true}, {"pixel bytes", firstPixel + 500, false},
        {"second rectangle", secondPixel + 20, true}, {"integrity key", integrity + 20, false},
        {"build identity", integrity + 30, true}, {"length word", good.size() - 8, false},
        {"CRC", good.size() - 2, false},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.name);
        std::vector<uint8_t> b = good;
        b[d.at] ^= 0x21;
        if (d.reseal && d.at < b.size() - 8) Reseal(b);
        Save(path, b);
        Holder got;
        EXPECT_EQ(Element::ReadFile(path.c_str(), &got, nullptr), -1);
        EXPECT_TRUE(got.IsEmpty());
    }
    {
        SCOPED_TRACE("the other byte order");
        std::vector<uint8_t> b = good;
        PutWord(b, 64, 1);
        Reseal(b);
        Save(path, b);
        EXPECT_EQ(Element::ReadFile(path.c_str(), &back, nullptr), -1);
    }
    for (const size_t cut : {size_t(0), size_t(3), size_t(75), size_t(90), size_t(111), size_t(130), firstPixel + 41,
                             secondPixel + 3, integrity + 10, good.size() - 1}) {
        SCOPED_TRACE(cut);
        std::vector<uint8_t> b(good.begin(), good.begin() + long(cut));
        Save(path, b);
        EXPECT_EQ(Element::ReadFile(path.c_str(), &back, nullptr), -1);
    }
    {
        SCOPED_TRACE("an extra chunk before the first pixel chunk is skipped");
        std::vector<uint8_t> b(good.begin(), good.begin() + long(firstPixel));
        const uint32_t extra[6] = {24, 1, 999, 0, 20, 0xDEADBEEF};
        b.insert(b.end(), reinterpret_cast<const uint8_t*>(extra), reinterpret_cast<const uint8_t*>(extra) + 24);
        b.insert(b.end(), good.begin() + long(firstPixel), good.end());
        Reseal(b);
        Save(path, b);
        Holder got;
        ASSERT_EQ(Element::ReadFile(path.c_str(), &got, nullptr), 0);
        EXPECT_EQ(got->m_ValidRectList.GetNum(), 2);
    }
}

TEST_F(CacheElementFile, FailedWriteLeavesTheOldFileAndNoTemporary) {
    Holder h = Make(8, {QelZRect(0, 0, 64, 64)}, 1);
    const std::string path = dir.file("w.zoc");
    ASSERT_EQ(Element::WriteFile(path.c_str(), h.Get(), nullptr), 0);
    const std::vector<uint8_t> before = Bytes(path);
    const std::string missing = dir.file("no/such/folder/w.zoc");
    EXPECT_NE(Element::WriteFile(missing.c_str(), h.Get(), nullptr), 0);
    ASSERT_EQ(chmod(dir.path().c_str(), 0500), 0);
    Holder other = Make(8, {QelZRect(0, 0, 64, 64)}, 2);
    const int16_t st = Element::WriteFile(path.c_str(), other.Get(), nullptr);
    chmod(dir.path().c_str(), 0700);
    if (geteuid() != 0) {
        EXPECT_NE(st, 0);
        EXPECT_EQ(Bytes(path), before);
    }
    EXPECT_EQ(morvelin_test::FilesBelow(dir.path()).size(), 1u);
}

}  // namespace
