// The byte and bit layers: readers across every refill boundary, markers, segments, stuffing,
// padding and staging.
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "JpegTestSupport.h"
#include "qelbh/jpeg/QelBHError.h"
#include "qelbh/jpeg/QelBHJReadBuffer.h"
#include "qelbh/jpeg/QelBHJWriteBuffer.h"

using morvelin_jpeg_test::ChunkReader;
using morvelin_jpeg_test::VectorSink;

namespace {

// Runs f and answers the code of the QelBHError it raised (kind * 100000 + code), or -1.
int32_t ErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const QelBHError& e) {
        return e.m_Kind * 100000 + e.m_Code;
    }
    return -1;
}
constexpr int32_t Problem(int32_t code) { return 100000 + code; }
constexpr int32_t Marker(int32_t code) { return 200000 + code; }
constexpr int32_t Err(int32_t code) { return code; }

std::vector<uint8_t> Repeat(uint8_t b, size_t n, std::vector<uint8_t> tail) {
    std::vector<uint8_t> v(n, b);
    v.insert(v.end(), tail.begin(), tail.end());
    return v;
}

struct ReadCase {
    const char* name;
    std::vector<uint8_t> bytes;
    std::function<void(QelBHJReadBuffer& reader)> check;
};

const std::vector<ReadCase>& ReadCases() {
    static const std::vector<ReadCase> cases = {
        {"stuffed zero inside data, marker after",
         {0x12, 0xFF, 0x00, 0x34, 0xFF, 0xD9},
         [](QelBHJReadBuffer& r) {
             QelBHJReadBitBuffer bits(&r);
             EXPECT_EQ(bits.CheckBits(24), 24);
             EXPECT_EQ(bits.m_Bits >> 8, 0x12FF34u);
             EXPECT_EQ(bits.m_Marker, 0xD9);
             EXPECT_EQ(r.m_PendingMarker, 0xD9);
             // EOI does not end entropy data for good: it is passed over, and the data end.
             EXPECT_EQ(ErrorOf([&] { bits.CheckBits(25); }), Problem(8197));
             EXPECT_EQ(r.ReadMarker(), 0xD9u);
         }},
        {"fill bytes before a marker",
         {0xFF, 0xFF, 0xFF, 0xD8, 0x55},
         [](QelBHJReadBuffer& r) {
             EXPECT_EQ(r.ReadMarker(), 0xD8u);
             EXPECT_EQ(r.ReadByteP(), 0x55);
         }},
        {"fill bytes inside entropy data",
         {0x12, 0xFF, 0xFF, 0xD9},
         [](QelBHJReadBuffer& r) {
             QelBHJReadBitBuffer bits(&r);
             bits.FillBuffer();
             EXPECT_EQ(bits.m_BitCount, 8);
             EXPECT_EQ(bits.m_Bits, 0x12000000u);
             EXPECT_EQ(bits.m_Marker, 0xD9);
             EXPECT_EQ(r.ReadMarker(), 0xD9u);
         }},
        {"important marker stops the bits",
         {0xAB, 0xFF, 0xD3, 0x00},
         [](QelBHJReadBuffer& r) {
             QelBHJReadBitBuffer bits(&r);
             EXPECT_EQ(bits.CheckBits(8), 8);
             EXPECT_EQ(ErrorOf([&] { bits.CheckBits(9); }), Marker(0xD3));
             EXPECT_EQ(r.ReadMarker(), 0xD3u);
         }},
        {"unimportant marker is passed over",
         {0xAB, 0xFF, 0xE1, 0xCD, 0xEF},
         [](QelBHJReadBuffer& r) {
             QelBHJReadBitBuffer bits(&r);
             EXPECT_EQ(bits.CheckBits(8), 8);
             EXPECT_EQ(bits.m_Marker, 0xE1);
             EXPECT_EQ(bits.CheckBits(24), 24);
             EXPECT_EQ(bits.m_Bits >> 8, 0xABCDEFu);
         }},
        {"end of data inside entropy data",
         {0xAB},
         [](QelBHJReadBuffer& r) {
             QelBHJReadBitBuffer bits(&r);
             EXPECT_EQ(ErrorOf([&] { bits.CheckBits(8); }), Problem(8197));
         }},
        {"100 bytes before a marker",
         Repeat(0x11, 100, {0xFF, 0xD8}),
         [](QelBHJReadBuffer& r) { EXPECT_EQ(r.ReadMarker(), 0xD8u); }},
        {"101 bytes before a marker",
         Repeat(0x11, 101, {0xFF, 0xD8}),
         [](QelBHJReadBuffer& r) { EXPECT_EQ(ErrorOf([&] { r.ReadMarker(); }), Problem(8199)); }},
        {"stuffed pairs count as passed bytes",
         Repeat(0x11, 99, {0xFF, 0x00, 0xFF, 0xD8}),
         [](QelBHJReadBuffer& r) { EXPECT_EQ(ErrorOf([&] { r.ReadMarker(); }), Problem(8199)); }},
        {"marker scan at the end of the data",
         {0x11, 0xFF},
         [](QelBHJReadBuffer& r) { EXPECT_EQ(ErrorOf([&] { r.ReadMarker(); }), Problem(8197)); }},
        {"segment length 2",
         {0x00, 0x02, 0x00, 0x02},
         [](QelBHJReadBuffer& r) {
             EXPECT_EQ(ErrorOf([&] { QelBHJReadMarker m(&r); }), Err(4098));
             EXPECT_FALSE(QelBHJReadMarker::SkipMarker(&r));
         }},
        {"segment payload and its end",
         {0x00, 0x06, 0x01, 0x02, 0x03, 0x04, 0x77},
         [](QelBHJReadBuffer& r) {
             QelBHJReadMarker m(&r);
             EXPECT_EQ(m.Remaining(), 4);
             uint8_t got[3] = {};
             EXPECT_EQ(m.ReadNBytes(got, 3), 3);
             EXPECT_EQ(got[2], 0x03);
             EXPECT_EQ(ErrorOf([&] { m.ReadNBytes(got, 2); }), Err(4098));
             EXPECT_EQ(ErrorOf([&] { m.SkipNBytes(2); }), Err(4098));
             EXPECT_EQ(ErrorOf([&] { m.Read2Bytes(); }), Err(4098));
             EXPECT_EQ(m.ReadByte(), 0x04);
             EXPECT_EQ(ErrorOf([&] { m.ReadByte(); }), Err(4098));
             EXPECT_EQ(r.ReadByteP(), 0x77);
         }},
        {"truncated segment gives a shorter payload",
         {0x00, 0x0A, 0x01, 0x02, 0x03},
         [](QelBHJReadBuffer& r) {
             QelBHJReadMarker m(&r);
             EXPECT_EQ(m.Remaining(), 3);
             EXPECT_EQ(ErrorOf([&] { r.ReadByteP(); }), Problem(8197));
         }},
        {"skipping segments",
         {0x00, 0x04, 0xAA, 0xBB, 0x00, 0x05, 0xCC},
         [](QelBHJReadBuffer& r) {
             EXPECT_TRUE(QelBHJReadMarker::SkipMarker(&r));
             EXPECT_FALSE(QelBHJReadMarker::SkipMarker(&r)) << "payload cut short";
         }},
        {"two-byte reads across refills and the end",
         {0x01, 0xAB, 0xCD, 0xEF, 0x12, 0x34},
         [](QelBHJReadBuffer& r) {
             EXPECT_EQ(r.ReadByteP(), 0x01);
             EXPECT_EQ(r.Read2ByteP(), 0xABCD);
             EXPECT_EQ(r.Read2ByteP(), 0xEF12);
             EXPECT_EQ(r.ReadByteP(), 0x34);
             EXPECT_EQ(ErrorOf([&] { r.Read2ByteP(); }), Problem(8197));
             EXPECT_EQ(ErrorOf([&] { r.ReadByteP(); }), Problem(8197));
         }},
        {"bulk reads are short only at the end",
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
         [](QelBHJReadBuffer& r) {
             uint8_t got[16] = {};
             EXPECT_EQ(r.ReadNBytes(got, 0), 0);
             EXPECT_EQ(r.ReadNBytes(got, -3), 0);
             EXPECT_EQ(r.ReadNBytes(nullptr, 2), 2);
             EXPECT_EQ(r.ReadNBytes(got, 16), 8);
             EXPECT_EQ(got[0], 3);
             EXPECT_EQ(got[7], 10);
             EXPECT_EQ(r.ReadNBytes(got, 1), 0);
         }},
        {"restart marker after damaged data ends the interval there",
         {0xAB, 0xFF, 0xD0, 0xCD, 0xEF},
         [](QelBHJReadBuffer& r) {
             QelBHJReadBitBuffer bits(&r);
             bits.FillBuffer();
             ASSERT_EQ(bits.m_BitCount, 8);
             // A decoder took 12 bits where 8 were: 4 of them were zeros read at the marker.
             bits.m_Bits <<= 12;
             bits.m_BitCount -= 12;
             bits.FillBuffer();
             bits.Flush();
             EXPECT_EQ(bits.m_BitCount, 0);
             EXPECT_EQ(r.ReadMarker(), 0xD0u);
             EXPECT_EQ(r.ReadByteP(), 0xCD) << "nothing after the marker was read";
         }},
    };
    return cases;
}

TEST(QelBHJReadBuffer, EdgeCasesAcrossEveryRefillBoundary) {
    for (const int32_t chunk : {1, 2, 3, 8192}) {
        for (const ReadCase& c : ReadCases()) {
            SCOPED_TRACE(std::string(c.name) + ", blocks of " + std::to_string(chunk));
            ChunkReader reader(c.bytes, chunk);
            c.check(*reader.child);
        }
    }
}

TEST(QelBHJReadBuffer, SharedAndSimpleReadersNeverRefill) {
    const uint8_t bytes[] = {0x10, 0x20, 0x30};
    QelBHJReadBuffer root;
    root.ShareBlock(bytes, 3);
    QelBHJReadBuffer shared(&root, true);
    EXPECT_TRUE(shared.m_bShared);
    EXPECT_EQ(shared.Read2ByteP(), 0x1020);
    EXPECT_EQ(shared.ReadByteP(), 0x30);
    EXPECT_EQ(ErrorOf([&] { shared.ReadByteP(); }), Problem(8197));
    EXPECT_EQ(root.Available(), 3) << "the root keeps its own cursor";

    uint8_t* block = new uint8_t[3]{0x40, 0x50, 0x60};
    QelBHJReadSimpleBuffer simple(block, 3);
    EXPECT_EQ(simple.ReadByteP(), 0x40);
    EXPECT_EQ(simple.Read2ByteP(), 0x5060);
    EXPECT_EQ(ErrorOf([&] { simple.Read2ByteP(); }), Problem(8197));
}

TEST(QelBHJReadBuffer, LargeReadsArriveWholeAcrossBlocks) {
    std::vector<uint8_t> bytes(3 * 8192 + 17);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7 + (i >> 9));
    for (const int32_t chunk : {1, 3, 8192, 100000}) {
        ChunkReader reader(bytes, chunk);
        std::vector<uint8_t> got(bytes.size() + 5);
        EXPECT_EQ(reader.child->ReadByteP(), bytes[0]);
        EXPECT_EQ(reader.child->ReadNBytes(got.data(), int32_t(got.size())), int32_t(bytes.size() - 1));
        EXPECT_TRUE(std::equal(bytes.begin() + 1, bytes.end(), got.begin())) << chunk;
    }
}

// ---------------------------------------------------------------------------------------------
// Writing

TEST(QelBHJWriteBitBuffer, StuffingAndPadding) {
    struct Case {
        std::vector<std::pair<uint32_t, uint32_t>> writes;  // value, count
        std::vector<uint8_t> expected;
    } cases[] = {
        {{{0x1, 1}}, {0xFF, 0x00}},                 // 1 padded with seven ones is 0xFF: stuffed
        {{{0xFF, 8}}, {0xFF, 0x00}},
        {{{0xFE, 8}}, {0xFE}},
        {{{0x0, 1}}, {0x7F}},
        {{{0x5, 3}, {0x0, 0}}, {0xBF}},             // 101 then 11111; a 0-bit write adds nothing
        {{{0xABCDEF, 24}, {0x3, 2}}, {0xAB, 0xCD, 0xEF, 0xFF, 0x00}},
        {{{0x7, 3}, {0xFFFFFFFF, 32}}, {0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        VectorSink sink;
        QelBHJWriteBitBuffer bits(&sink);
        for (const auto& w : c.writes) bits.WriteBits(w.first, w.second);
        bits.Flush();
        EXPECT_EQ(sink.bytes, c.expected);
        EXPECT_EQ(bits.m_BitCount, 0);
    }
}

TEST(QelBHJWriteSimpleBuffer, StagesBlocksOf1024Bytes) {
    VectorSink sink;
    QelBHJWriteSimpleBuffer staging;
    staging.SetOutput(&sink);
    staging.Write2Bytes(0xFFD8);
    staging.WriteMarker(0xDB);
    EXPECT_TRUE(sink.bytes.empty());
    for (int i = 0; i < 1020; ++i) staging.WriteByte(uint32_t(i));
    EXPECT_EQ(sink.blockWrites, 1);
    EXPECT_EQ(sink.bytes.size(), 1024u);
    staging.WriteByte(0x1AB);  // the low 8 bits
    staging.Flush();
    staging.Flush();
    EXPECT_EQ(sink.blockWrites, 2);
    ASSERT_EQ(sink.bytes.size(), 1025u);
    EXPECT_EQ(sink.bytes[0], 0xFF);
    EXPECT_EQ(sink.bytes[1], 0xD8);
    EXPECT_EQ(sink.bytes[2], 0xFF);
    EXPECT_EQ(sink.bytes[3], 0xDB);
    EXPECT_EQ(sink.bytes[1024], 0xAB);

    QelBHJWriteSimpleBuffer orphan;
    orphan.WriteByte(1);
    EXPECT_EQ(ErrorOf([&] { orphan.Flush(); }), Problem(8198));
}

// Random bit fields written through the staging and bit writers come back from the bit reader,
// read across every refill boundary, followed by the marker written after them.
TEST(QelBHJWriteBitBuffer, RandomFieldsComeBackThroughTheBitReader) {
    std::mt19937 rng(7);
    std::vector<std::pair<uint32_t, uint32_t>> fields;
    for (int i = 0; i < 20000; ++i) {
        const uint32_t count = 1 + rng() % 16;
        // Plenty of ones, so that 0xFF bytes (and their stuffing) are frequent.
        const uint32_t value = (rng() % 3 ? 0xFFFFu : rng()) & ((1u << count) - 1);
        fields.emplace_back(value, count);
    }
    VectorSink sink;
    {
        QelBHJWriteSimpleBuffer staging;
        staging.SetOutput(&sink);
        QelBHJWriteBitBuffer bits(&staging);
        for (const auto& f : fields) bits.WriteBits(f.first, f.second);
        bits.Flush();
        staging.WriteMarker(0xD9);
        staging.Flush();
    }
    for (const int32_t chunk : {1, 2, 3, 8192}) {
        ChunkReader reader(sink.bytes, chunk);
        QelBHJReadBitBuffer bits(reader.child);
        for (size_t i = 0; i < fields.size(); ++i) {
            const uint32_t count = fields[i].second;
            if (bits.m_BitCount < int32_t(count)) bits.CheckBits(int32_t(count));
            const uint32_t got = bits.m_Bits >> (32 - count);
            bits.m_Bits <<= count;
            bits.m_BitCount -= int32_t(count);
            ASSERT_EQ(got, fields[i].first) << "field " << i << ", blocks of " << chunk;
        }
        // What is left is padding: ones.
        if (bits.m_BitCount > 0) {
            EXPECT_EQ(bits.m_Bits >> (32 - bits.m_BitCount), (1u << bits.m_BitCount) - 1);
        }
        bits.Flush();
        EXPECT_EQ(reader.child->ReadMarker(), 0xD9u);
    }
}

}  // namespace
