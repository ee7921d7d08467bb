#include "qelz/curve/QelZColor3DLut.h"

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "qelz/io/QelZFileFormat.h"
#include "qelz/io/QelZStorageMemory.h"
#include "qelz/io/QelZStorageMemoryWrite.h"

namespace {

constexpr int32_t kT = QelZColor3DLut::kEntries;

void FillRandom(QelZColor3DLut* lut, uint32_t seed) {
    std::mt19937 rng(seed);
    for (int32_t i = 0; i < kT; ++i) {
        lut->GetData()[i] = {uint16_t(rng()), uint16_t(rng()), uint16_t(rng())};
    }
}

bool SameNodes(const QelZColor3DLut& a, const QelZColor3DLut& b) {
    return std::memcmp(a.GetData(), b.GetData(), sizeof(_QELZPIXEL48) * size_t(kT)) == 0;
}

std::vector<uint8_t> Bytes(QelZStorageMemoryWrite& m) {
    const uint8_t* p = m.GetPointer();
    return std::vector<uint8_t>(p, p + m.GetLength());
}

// The same stream with every integer's bytes reversed (the form a big-endian writer gives).
std::vector<uint8_t> ToBigEndian(const std::vector<uint8_t>& s) {
    std::vector<uint8_t> b(s);
    for (size_t i = 0; i < 12; i += 4) std::swap(b[i], b[i + 3]), std::swap(b[i + 1], b[i + 2]);
    for (size_t i = 12; i + 1 < b.size(); i += 2) std::swap(b[i], b[i + 1]);
    return b;
}

void Put32BE(std::vector<uint8_t>* v, size_t at, uint32_t x) {
    (*v)[at] = uint8_t(x >> 24);
    (*v)[at + 1] = uint8_t(x >> 16);
    (*v)[at + 2] = uint8_t(x >> 8);
    (*v)[at + 3] = uint8_t(x);
}

// A table file as a big-endian machine stores it, its block kept plain: the container header
// with the byte-order word set, a 20-byte block header and the method byte 0.
std::vector<uint8_t> BigEndianFile(const std::vector<uint8_t>& bigStream, uint32_t id) {
    std::vector<uint8_t> f(QelZFileFormat::kFileHeaderBytes, 0);
    std::memcpy(f.data(), "QEL ", 4);
    Put32BE(&f, 64, 0xFFFFFFFFu);
    Put32BE(&f, 68, QelZFileFormat::kVersion);
    Put32BE(&f, 72, QelZFileFormat::kFileHeaderBytes);
    const size_t at = f.size();
    f.resize(at + 20);
    Put32BE(&f, at, uint32_t(20 + 1 + bigStream.size()));
    Put32BE(&f, at + 4, 1);
    Put32BE(&f, at + 8, QelZColor3DLut::kBlockKind);
    Put32BE(&f, at + 12, id);
    Put32BE(&f, at + 16, 20);
    f.push_back(0);
    f.insert(f.end(), bigStream.begin(), bigStream.end());
    return f;
}

TEST(QelZColor3DLutTest, LayoutAndCheckedAccess) {
    QelZColor3DLut lut;
    EXPECT_EQ(lut.GetLutSize(), 140608);
    EXPECT_EQ(lut.GetDivisions(), 50);
    EXPECT_EQ(lut.GetID(), 0u);
    EXPECT_EQ(lut.SeekLUT(0, 0, 0), 0);
    EXPECT_EQ(lut.SeekLUT(0, 0, 1), 1);
    EXPECT_EQ(lut.SeekLUT(0, 1, 0), 52);
    EXPECT_EQ(lut.SeekLUT(1, 0, 0), 2704);
    EXPECT_EQ(lut.SeekLUT(51, 51, 51), 140607);
    const int32_t bad[][3] = {{-1, 0, 0}, {0, 52, 0}, {0, 0, 52}, {INT32_MIN, 0, 0}, {0, 0, INT32_MAX}};
    for (const auto& b : bad) {
        EXPECT_EQ(lut.SeekLUT(b[0], b[1], b[2]), -1);
        EXPECT_EQ(lut.GetpLutPt(b[0], b[1], b[2]), nullptr);
        EXPECT_EQ(lut.SetLutPt(b[0], b[1], b[2], {1, 2, 3}), -1);
    }
    ASSERT_EQ(lut.SetLutPt(3, 2, 1, {7, 8, 9}), 0);
    const _QELZPIXEL48* p = lut.GetpLutPt(3, 2, 1);
    ASSERT_EQ(p, lut.GetData() + 1 + 52 * (2 + 52 * 3));
    EXPECT_EQ(p->b, 7);
    EXPECT_EQ(p->g, 8);
    EXPECT_EQ(p->r, 9);
}

TEST(QelZColor3DLutTest, ValidIdentifiers) {
    const uint32_t valid[] = {0,    10,   20,   21,   30,   31,   32,   33,   34,   110,  120,  121,  130,
                              131,  132,  133,  134,  210,  220,  221,  230,  231,  232,  233,  234,  1000,
                              1001, 1010, 1011, 1020, 1021, 1030, 1031, 1100, 1101, 1110, 1111, 1120, 1121};
    int count = 0;
    for (uint32_t id = 0; id < 5000; ++id) count += QelZColor3DLut::IsValidID3D(id) ? 1 : 0;
    EXPECT_EQ(count, 39);
    for (uint32_t id : valid) EXPECT_TRUE(QelZColor3DLut::IsValidID3D(id)) << id;
    for (uint32_t id : {22u, 35u, 122u, 999u, 1002u, 0xFFFFFFFFu}) EXPECT_FALSE(QelZColor3DLut::IsValidID3D(id)) << id;
}

TEST(QelZColor3DLutTest, StreamOfAConstantTable) {
    QelZColor3DLut lut;
    for (int32_t i = 0; i < kT; ++i) lut.GetData()[i] = {400, 400, 400};
    QelZStorageMemoryWrite m;
    ASSERT_EQ(lut.WriteDlt(&m), 0);
    const std::vector<uint8_t> s = Bytes(m);
    ASSERT_EQ(s.size(), 843660u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(std::vector<uint8_t>(s.begin() + 4 * i, s.begin() + 4 * i + 4),
                                          (std::vector<uint8_t>{52, 0, 0, 0}));
    for (int ch = 0; ch < 3; ++ch) {
        const size_t at = 12 + size_t(ch) * 2 * kT;
        EXPECT_EQ(s[at], 400 & 0xFF);
        EXPECT_EQ(s[at + 1], 400 >> 8);
        size_t nonzero = 0;
        for (size_t i = at + 2; i < at + 2 * kT; ++i) nonzero += s[i] != 0;
        EXPECT_EQ(nonzero, 0u) << ch;
    }
}

TEST(QelZColor3DLutTest, RandomTableRoundTripsInBothByteOrders) {
    QelZColor3DLut lut;
    FillRandom(&lut, 11);
    QelZStorageMemoryWrite m;
    ASSERT_EQ(lut.WriteDlt(&m), 0);
    const std::vector<uint8_t> little = Bytes(m);
    ASSERT_EQ(little.size(), size_t(QelZColor3DLut::kStreamBytes));

    for (int big = 0; big < 2; ++big) {
        std::vector<uint8_t> s = big ? ToBigEndian(little) : little;
        s.push_back(0xAB);  // a byte after the stream stays unread
        QelZStorageMemory in(s.data(), int32_t(s.size()));
        QelZColor3DLut back;
        ASSERT_EQ(back.ReadDlt(&in, uint8_t(big)), 0) << big;
        EXPECT_TRUE(SameNodes(lut, back)) << big;
        EXPECT_EQ(in.GetMarker(), QelZColor3DLut::kStreamBytes);
    }
}

TEST(QelZColor3DLutTest, RefusedStreamsLeaveTheNodes) {
    QelZColor3DLut lut;
    FillRandom(&lut, 5);
    QelZStorageMemoryWrite m;
    ASSERT_EQ(lut.WriteDlt(&m), 0);
    const std::vector<uint8_t> good = Bytes(m);
    QelZColor3DLut target;
    FillRandom(&target, 99);
    QelZColor3DLut before;
    ASSERT_EQ(before.CopyFrom(target), 0);

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int32_t positionAfter;
    };
    std::vector<Case> cases;
    std::vector<uint8_t> c51 = good;
    c51[8] = 51;  // counts 52, 52, 51
    cases.push_back({"counts 52 52 51", c51, 12});
    std::vector<uint8_t> c53 = good;
    c53[0] = 53;
    cases.push_back({"count 53", c53, 12});
    const int32_t minimum = 2 * kT + 12;
    cases.push_back({"exactly 2t + 12 bytes", std::vector<uint8_t>(good.begin(), good.begin() + minimum), minimum});
    cases.push_back({"one byte short of 2t + 12",
                     std::vector<uint8_t>(good.begin(), good.begin() + minimum - 1), 0});
    cases.push_back({"one byte short of the whole stream", std::vector<uint8_t>(good.begin(), good.end() - 1),
                     QelZColor3DLut::kStreamBytes - 1});
    cases.push_back({"empty", {}, 0});
    for (Case& c : cases) {
        QelZStorageMemory in(c.bytes.empty() ? nullptr : c.bytes.data(), int32_t(c.bytes.size()));
        EXPECT_EQ(target.ReadDlt(&in, 0), -1) << c.name;
        EXPECT_TRUE(SameNodes(target, before)) << c.name;
        EXPECT_EQ(in.GetMarker(), c.positionAfter) << c.name;
    }
    EXPECT_EQ(target.ReadDlt(nullptr, 0), -1);
}

TEST(QelZColor3DLutTest, TableFileRoundTripsWithItsIdentifier) {
    QelZColor3DLut lut;
    FillRandom(&lut, 3);
    // A smooth table as well, which the coder compresses.
    QelZColor3DLut smooth;
    for (int32_t a = 0; a < 52; ++a)
        for (int32_t b = 0; b < 52; ++b)
            for (int32_t c = 0; c < 52; ++c)
                smooth.SetLutPt(a, b, c, {uint16_t(400 * c), uint16_t(400 * b), uint16_t(400 * a)});
    const uint32_t ids[] = {1121, 30};
    const QelZColor3DLut* tables[] = {&lut, &smooth};
    for (int t = 0; t < 2; ++t) {
        QelZColor3DLut& src = const_cast<QelZColor3DLut&>(*tables[t]);
        src.SetID(ids[t]);
        QelZStorageMemoryWrite file;
        ASSERT_EQ(src.SaveMappingData(&file), 0);
        if (t == 1) {
            EXPECT_LT(file.GetLength(), QelZColor3DLut::kStreamBytes / 4);
        }
        ASSERT_EQ(file.SetMarker(0, QelZStorage::FROM_BEGIN), 0);
        QelZColor3DLut back;
        ASSERT_EQ(back.ReadMappingData(&file), 0);
        EXPECT_EQ(back.GetID(), ids[t]);
        EXPECT_TRUE(SameNodes(src, back));
    }
}

TEST(QelZColor3DLutTest, BigEndianTableFile) {
    QelZColor3DLut lut;
    FillRandom(&lut, 21);
    QelZStorageMemoryWrite m;
    ASSERT_EQ(lut.WriteDlt(&m), 0);
    std::vector<uint8_t> f = BigEndianFile(ToBigEndian(Bytes(m)), 1010);
    QelZStorageMemory in(f.data(), int32_t(f.size()));
    QelZColor3DLut back;
    ASSERT_EQ(back.ReadMappingData(&in), 0);
    EXPECT_EQ(back.GetID(), 1010u);
    EXPECT_TRUE(SameNodes(lut, back));
}

TEST(QelZColor3DLutTest, DamagedTableFilesLeaveTableAndIdentifier) {
    QelZColor3DLut lut;
    FillRandom(&lut, 8);
    lut.SetID(20);
    QelZStorageMemoryWrite file;
    ASSERT_EQ(lut.SaveMappingData(&file), 0);
    std::vector<uint8_t> good = Bytes(file);

    QelZColor3DLut target;
    FillRandom(&target, 77);
    target.SetID(31);
    QelZColor3DLut before;
    ASSERT_EQ(before.CopyFrom(target), 0);
    std::vector<std::vector<uint8_t>> bad;
    bad.push_back(std::vector<uint8_t>(good.begin(), good.begin() + good.size() / 2));  // cut
    std::vector<uint8_t> sig = good;
    sig[0] = 'X';
    bad.push_back(sig);
    std::vector<uint8_t> kind = good;  // another block kind
    kind[QelZFileFormat::kFileHeaderBytes + 8] ^= 1;
    bad.push_back(kind);
    // A plain block whose stream has a wrong node count.
    QelZStorageMemoryWrite m;
    ASSERT_EQ(lut.WriteDlt(&m), 0);
    std::vector<uint8_t> bs = ToBigEndian(Bytes(m));
    bs[3] = 51;
    bad.push_back(BigEndianFile(bs, 10));
    for (size_t i = 0; i < bad.size(); ++i) {
        QelZStorageMemory in(bad[i].data(), int32_t(bad[i].size()));
        EXPECT_NE(target.ReadMappingData(&in), 0) << i;
        EXPECT_TRUE(SameNodes(target, before)) << i;
        EXPECT_EQ(target.GetID(), 31u) << i;
    }
}

}  // namespace
