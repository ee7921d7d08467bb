// Huffman tables and entropy coding: symbol rules, optimal tables, table expansion and round
// trips of every scan kind.
#include <algorithm>
#include <functional>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "JpegTestSupport.h"
#include "qelbh/jpeg/QelBHJHuffman.h"

using morvelin_jpeg_test::ChunkReader;
using morvelin_jpeg_test::VectorSink;
using SCANINFO = QELBHJPEGINFO::SCANINFO;

namespace {

int32_t ProblemOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const QelBHError& e) {
        return e.m_Code;
    }
    return -1;
}

QELBHJCOEFBLOCK Zero() {
    QELBHJCOEFBLOCK b{};
    return b;
}

// A table in DHT form from code lengths per symbol.
QELBHJHUFFMANTABLE TableFromLengths(const std::vector<std::pair<int, int>>& symbolLengths) {
    QELBHJHUFFMANTABLE t{};
    std::vector<std::pair<int, int>> sorted = symbolLengths;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return a.second < b.second; });
    int k = 0;
    for (const auto& sl : sorted) {
        ++t.bits[sl.second - 1];
        t.huffval[k++] = uint8_t(sl.first);
    }
    return t;
}

// A table that gives every symbol 0..n-1 a code.
QELBHJHUFFMANTABLE TableOfAll(int n) {
    uint32_t freq[257] = {};
    for (int i = 0; i < n; ++i) freq[i] = 1 + uint32_t(i % 5);
    QELBHJHUFFMANTABLE t{};
    EXPECT_TRUE(QelBHJHuffmanCollector::CreateEachTable(freq, t));
    return t;
}

int Kraft16(const QELBHJHUFFMANTABLE& t) {  // code space used in units of 2^-16
    int space = 0;
    for (int l = 1; l <= 16; ++l) space += t.bits[l - 1] << (16 - l);
    return space;
}

// ---------------------------------------------------------------------------------------------
// Coding a scan and reading it back

struct Coded {
    std::vector<uint8_t> bytes;
};

// Encodes the blocks of one component in one scan; a restart every `restart` blocks (0: none).
std::vector<uint8_t> EncodeScan(const std::vector<QELBHJCOEFBLOCK>& blocks, const SCANINFO& scan,
                                const QelBHJHuffCTable& table, int restart) {
    VectorSink sink;
    QelBHJWriteSimpleBuffer staging;
    staging.SetOutput(&sink);
    QelBHJWriteBitBuffer bits(&staging);
    QelBHJHuffmanEncoder enc;
    enc.Configure(&bits, scan, &table);
    for (size_t i = 0; i < blocks.size(); ++i) {
        if (restart && i && i % size_t(restart) == 0) {
            enc.FlushEOBRUN();
            enc.m_LastDC = 0;
            bits.Flush();
            staging.WriteMarker(0xD0 + int32_t((i / size_t(restart) - 1) % 8));
        }
        enc.Encode(blocks[i]);
    }
    enc.FlushEOBRUN();
    bits.Flush();
    staging.WriteMarker(0xD9);
    staging.Flush();
    return sink.bytes;
}

// Optimal tables for the blocks of one scan, as the encoder's statistics pass makes them.
void OptimalTables(const std::vector<QELBHJCOEFBLOCK>& blocks, const SCANINFO& scan, int restart,
                   QELBHJHUFFMANTABLE& dc, QELBHJHUFFMANTABLE& ac) {
    QelBHJHuffmanCollector collector;
    collector.Configure(scan);
    QelBHJHuffmanCollector::QelBHWork work{};
    for (size_t i = 0; i < blocks.size(); ++i) {
        if (restart && i && i % size_t(restart) == 0) {
            collector.FlushEOBRUN(work);
            work.m_LastDC = 0;
        }
        collector.Count(blocks[i], work);
    }
    collector.FlushEOBRUN(work);
    ASSERT_TRUE(collector.CreateTable(dc, ac));
}

void DecodeScan(const std::vector<uint8_t>& bytes, int32_t chunk, const SCANINFO& scan,
                const QelBHJHuffDTable& dc, const QelBHJHuffDTable& ac, bool dcOnly, int restart,
                std::vector<QELBHJCOEFBLOCK>& blocks) {
    ChunkReader reader(bytes, chunk);
    QelBHJReadBitBuffer bits(reader.child);
    QelBHJHuffmanDecoder dec;
    dec.Configure(&bits, scan, &dc, &ac, dcOnly);
    for (size_t i = 0; i < blocks.size(); ++i) {
        if (restart && i && i % size_t(restart) == 0) {
            bits.Flush();
            ASSERT_EQ(reader.child->ReadMarker(), 0xD0u + uint32_t((i / size_t(restart) - 1) % 8));
            dec.Restart();
        }
        dec.Decode(blocks[i]);
    }
    bits.Flush();
    ASSERT_EQ(reader.child->ReadMarker(), 0xD9u);
}

// One scan coded with its optimal tables and decoded back into `into`, across refill sizes.
void RoundTripScan(const std::vector<QELBHJCOEFBLOCK>& source, const SCANINFO& scan, int restart,
                   std::vector<std::vector<QELBHJCOEFBLOCK>>& into) {
    QELBHJHUFFMANTABLE dc{}, ac{};
    OptimalTables(source, scan, restart, dc, ac);
    QelBHJHuffCTable ctable;
    ASSERT_TRUE(ctable.Expand(dc, ac));
    std::vector<uint8_t> bytes;
    ASSERT_EQ(ProblemOf([&] { bytes = EncodeScan(source, scan, ctable, restart); }), -1)
        << "a symbol was written that the statistics did not count";
    QelBHJHuffDTable ddc, dac;
    ASSERT_TRUE(ddc.Expand(dc));
    ASSERT_TRUE(dac.Expand(ac));
    const int32_t chunks[] = {1, 3, 8192};
    for (size_t c = 0; c < into.size(); ++c)
        DecodeScan(bytes, chunks[c % 3], scan, ddc, dac, false, restart, into[c]);
}

// Random blocks: mostly sparse and small as real images give them, some with extreme values
// (15 magnitude bits), some dense, some empty.
std::vector<QELBHJCOEFBLOCK> RandomBlocks(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<QELBHJCOEFBLOCK> blocks(n);
    int32_t prevDC = 0;
    for (QELBHJCOEFBLOCK& b : blocks) {
        b = Zero();
        const int kind = int(rng() % 10);
        if (kind < 6) {  // typical: values fall off with frequency
            b.coef[0] = int16_t(int(rng() % 2001) - 1000);
            for (int k = 1; k < 64; ++k) {
                if (rng() % 64 < uint32_t(64 - k) / 3) {
                    const int mag = 1 + int(rng() % uint32_t(1 + 200 / k));
                    b.coef[QELBHJPEGINFO::zigzagtable[k]] = int16_t(rng() % 2 ? mag : -mag);
                }
            }
        } else if (kind < 8) {  // extremes
            const int16_t ext[] = {32767, -32767, 1, -1, 16384, -16385, 2, -3};
            b.coef[0] = ext[rng() % 8];
            for (int k = 1; k < 64; ++k)
                if (rng() % 4 == 0) b.coef[QELBHJPEGINFO::zigzagtable[k]] = ext[rng() % 8];
            if (rng() % 2) b.coef[63] = int16_t(rng() % 2 ? 32767 : -32767);
        } else if (kind == 8) {  // dense
            for (int k = 0; k < 64; ++k) b.coef[k] = int16_t(int(rng() % 4001) - 2000);
        }  // else: all zero
        // A DC difference of -32768 is category 16, which DCT scans cannot carry.
        if (int16_t(b.coef[0] - prevDC) == -32768) b.coef[0] = int16_t(b.coef[0] + 1);
        prevDC = b.coef[0];
    }
    return blocks;
}

bool SameBlocks(const std::vector<QELBHJCOEFBLOCK>& a, const std::vector<QELBHJCOEFBLOCK>& b,
                std::string* where) {
    for (size_t i = 0; i < a.size(); ++i)
        for (int k = 0; k < 64; ++k)
            if (a[i].coef[k] != b[i].coef[k]) {
                *where = "block " + std::to_string(i) + " coefficient " + std::to_string(k) + ": " +
                         std::to_string(a[i].coef[k]) + " vs " + std::to_string(b[i].coef[k]);
                return false;
            }
    return true;
}

// ---------------------------------------------------------------------------------------------

TEST(QelBHJHuffman, CategoriesAndAdditionalBitsSequentialAgainstLossless) {
    struct Case {
        int32_t v;
        int32_t category;
        uint32_t bits;  // sequential additional bits
    } cases[] = {
        {0, 0, 0},          {1, 1, 1},          {-1, 1, 0},       {2, 2, 2},
        {-2, 2, 1},         {-3, 2, 0},         {255, 8, 255},    {-255, 8, 0},
        {256, 9, 256},      {-256, 9, 255},     {2047, 11, 2047}, {-2048, 12, 2047},
        {32767, 15, 32767}, {-32767, 15, 0},    {-32768, 16, 0x7FFF},
    };
    const QELBHJHUFFMANTABLE dc = TableOfAll(17);
    QelBHJHuffCTable ctable;
    ASSERT_TRUE(ctable.Expand(dc, TableOfAll(1)));
    QelBHJHuffDTable ddc, dac;
    ASSERT_TRUE(ddc.Expand(dc));
    ASSERT_TRUE(dac.Expand(TableOfAll(1)));
    const SCANINFO seq{0, 63, 0, 0, 0};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.v);
        EXPECT_EQ(QelBHJCategory(c.v), c.category);
        const QelBHJHuffCTable::Entry code = ctable.DC()[c.category];
        ASSERT_GT(code.m_Length, 0);

        // Sequential: the DC symbol, then `category` additional bits (16 for -32768).
        QELBHJCOEFBLOCK block = Zero();
        block.coef[0] = int16_t(c.v);
        const std::vector<uint8_t> seqBytes = EncodeScan({block}, seq, ctable, 0);
        ChunkReader seqReader(seqBytes, 8192);
        QelBHJReadBitBuffer bits(seqReader.child);
        bits.CheckBits(code.m_Length + c.category);
        EXPECT_EQ(bits.m_Bits >> (32 - code.m_Length), uint32_t(code.m_Code));
        if (c.category) {
            EXPECT_EQ((bits.m_Bits << code.m_Length) >> (32 - c.category), c.bits);
        }
        // The decoders take categories up to 15; 16 is damage in a DCT scan.
        std::vector<QELBHJCOEFBLOCK> back(1, Zero());
        const int32_t error =
            ProblemOf([&] { DecodeScan(seqBytes, 1, seq, ddc, dac, false, 0, back); });
        if (c.category <= 15) {
            EXPECT_EQ(error, -1);
            EXPECT_EQ(back[0].coef[0], c.v);
        } else {
            EXPECT_EQ(error, 8192);
        }

        // Lossless: -32768 is category 16 with no additional bits; all decode back.
        VectorSink sink;
        QelBHJWriteBitBuffer lbits(&sink);
        QelBHJHuffmanEncoder enc;
        enc.Configure(&lbits, SCANINFO{1, 0, 0, 0, 0}, &ctable);
        enc.EncodeLossless(int16_t(c.v));
        const int32_t pending = lbits.m_BitCount;
        const size_t written = sink.bytes.size();
        lbits.Flush();
        const int32_t expectedBits = code.m_Length + (c.category == 16 ? 0 : c.category);
        // Stuffed zeros are not bits of the stream.
        size_t stuffed = 0;
        for (size_t i = 0; i + 1 < written + (pending ? 1 : 0) && i + 1 < sink.bytes.size(); ++i)
            if (sink.bytes[i] == 0xFF && sink.bytes[i + 1] == 0x00) ++stuffed, ++i;
        EXPECT_EQ(int32_t(written - stuffed) * 8 + pending, expectedBits);
        sink.bytes.push_back(0xFF);
        sink.bytes.push_back(0xD9);
        ChunkReader lreader(sink.bytes, 2);
        QelBHJReadBitBuffer lread(lreader.child);
        QelBHJHuffmanDecoder ldec;
        ldec.Configure(&lread, SCANINFO{1, 0, 0, 0, 0}, &ddc, &dac, false);
        EXPECT_EQ(ldec.DecodeLossless(), int16_t(c.v));
    }
}

TEST(QelBHJHuffman, StatisticsCountTheSymbolsOfEdgeBlocks) {
    // A sequential block of zeros: its DC symbol and one end of block, no run of 16.
    {
        QelBHJHuffmanCollector collector;
        const SCANINFO seq{0, 63, 0, 0, 0};
        collector.Configure(seq);
        QelBHJHuffmanCollector::QelBHWork work{};
        collector.Count(Zero(), work);
        EXPECT_EQ(collector.m_DCFreq[0], 1u);
        EXPECT_EQ(std::accumulate(collector.m_DCFreq, collector.m_DCFreq + 257, 0u), 1u);
        EXPECT_EQ(collector.m_ACFreq[0x00], 1u);
        EXPECT_EQ(std::accumulate(collector.m_ACFreq, collector.m_ACFreq + 257, 0u), 1u);
    }
    // AC first scan, Al 2: an empty block (run 1), then a block whose only coefficient (3) drops
    // to zero under the point transform after 20 zeros: the run is flushed and one 0xF0 sent
    // before the transform is applied; the block ends in a new run.
    {
        QelBHJHuffmanCollector collector;
        const SCANINFO acFirst{1, 63, 0, 2, 0};
        collector.Configure(acFirst);
        QelBHJHuffmanCollector::QelBHWork work{};
        QELBHJCOEFBLOCK b = Zero();
        b.coef[QELBHJPEGINFO::zigzagtable[21]] = 3;
        collector.Count(Zero(), work);
        collector.Count(b, work);
        EXPECT_EQ(work.m_EOBRUN, 1);
        collector.FlushEOBRUN(work);
        EXPECT_EQ(collector.m_ACFreq[0x00], 2u);
        EXPECT_EQ(collector.m_ACFreq[0xF0], 1u);
        EXPECT_EQ(std::accumulate(collector.m_ACFreq, collector.m_ACFreq + 257, 0u), 3u);
    }
}

TEST(QelBHJHuffman, EndOfBandRunLimits) {
    // 32767 empty blocks make one run, flushed at once as 0xE0 with 14 bits; one more block
    // starts a new run.
    {
        const SCANINFO acFirst{1, 63, 0, 0, 0};
        std::vector<QELBHJCOEFBLOCK> blocks(32768, Zero());
        QelBHJHuffmanCollector collector;
        collector.Configure(acFirst);
        QelBHJHuffmanCollector::QelBHWork work{};
        for (int i = 0; i < 32767; ++i) collector.Count(blocks[size_t(i)], work);
        EXPECT_EQ(work.m_EOBRUN, 0);
        EXPECT_EQ(collector.m_ACFreq[0xE0], 1u);
        collector.Count(blocks.back(), work);
        collector.FlushEOBRUN(work);
        EXPECT_EQ(collector.m_ACFreq[0x00], 1u);

        std::vector<std::vector<QELBHJCOEFBLOCK>> back(3, blocks);
        for (auto& v : back) v.assign(blocks.size(), Zero());
        RoundTripScan(blocks, acFirst, 0, back);
        std::string where;
        for (const auto& v : back) EXPECT_TRUE(SameBlocks(blocks, v, &where)) << where;
    }
    // A refinement run is flushed as soon as more than 937 correction bits wait: blocks of ten
    // correction bits each flush after 94 blocks (a run of 94: symbol 0x60).
    {
        std::vector<QELBHJCOEFBLOCK> blocks(200, Zero());
        for (size_t i = 0; i < blocks.size(); ++i)
            for (int k = 1; k <= 10; ++k)
                blocks[i].coef[QELBHJPEGINFO::zigzagtable[k * 5]] = int16_t((i + size_t(k)) % 2 ? 3 : -2);
        const SCANINFO refine{1, 63, 1, 0, 0};
        QelBHJHuffmanCollector collector;
        collector.Configure(refine);
        QelBHJHuffmanCollector::QelBHWork work{};
        for (const auto& b : blocks) collector.Count(b, work);
        collector.FlushEOBRUN(work);
        EXPECT_EQ(collector.m_ACFreq[0x60], 2u);  // runs of 94 at blocks 94 and 188
        EXPECT_EQ(collector.m_ACFreq[0x30], 1u);  // the last 12
        EXPECT_EQ(std::accumulate(collector.m_ACFreq, collector.m_ACFreq + 257, 0u), 3u);

        // First scan at Al 1, then the refinement; together they give the blocks back.
        std::vector<std::vector<QELBHJCOEFBLOCK>> back(3, std::vector<QELBHJCOEFBLOCK>(200, Zero()));
        RoundTripScan(blocks, SCANINFO{1, 63, 0, 1, 0}, 0, back);
        RoundTripScan(blocks, refine, 0, back);
        std::string where;
        for (const auto& v : back) EXPECT_TRUE(SameBlocks(blocks, v, &where)) << where;
    }
}

TEST(QelBHJHuffman, OptimalTableRules) {
    // Equal frequencies: the later index is merged first.
    {
        uint32_t freq[257] = {1, 1, 1, 1};
        QELBHJHUFFMANTABLE t{};
        ASSERT_TRUE(QelBHJHuffmanCollector::CreateEachTable(freq, t));
        const int32_t bits[16] = {0, 3, 1};
        EXPECT_TRUE(std::equal(bits, bits + 16, t.bits));
        EXPECT_EQ(std::vector<int>(t.huffval, t.huffval + 4), (std::vector<int>{0, 1, 2, 3}));
    }
    // No symbol: no code. One symbol: one code of length 1.
    {
        uint32_t freq[257] = {};
        QELBHJHUFFMANTABLE t{};
        ASSERT_TRUE(QelBHJHuffmanCollector::CreateEachTable(freq, t));
        EXPECT_EQ(std::accumulate(t.bits, t.bits + 16, 0), 0);
        uint32_t one[257] = {};
        one[0x37] = 1000;
        ASSERT_TRUE(QelBHJHuffmanCollector::CreateEachTable(one, t));
        EXPECT_EQ(t.bits[0], 1);
        EXPECT_EQ(std::accumulate(t.bits, t.bits + 16, 0), 1);
        EXPECT_EQ(t.huffval[0], 0x37);
        QelBHJHuffDTable d;
        ASSERT_TRUE(d.Expand(t));
        EXPECT_EQ(d.m_MaxLength, 1);
        EXPECT_EQ(d.m_LookupBuffer.GetCount(), 2);
        EXPECT_EQ(d.m_pLookup[0], (1 << 8) | 0x37);
        EXPECT_EQ(d.m_pLookup[1], 0) << "the one-bit pattern 1 is reached by no code";
    }
    // Fibonacci frequencies make a 30-deep tree: limited to 16 bits, every symbol keeps a code,
    // more frequent symbols never get longer codes, and the code space keeps a point free.
    {
        uint32_t freq[257] = {};
        uint32_t a = 1, b = 2;
        for (int i = 0; i < 30; ++i) {
            freq[i * 7] = a;
            const uint32_t next = a + b;
            a = b;
            b = next;
        }
        uint32_t counts[257];
        std::copy(freq, freq + 257, counts);
        QELBHJHUFFMANTABLE t{};
        ASSERT_TRUE(QelBHJHuffmanCollector::CreateEachTable(freq, t));
        EXPECT_EQ(std::accumulate(t.bits, t.bits + 16, 0), 30);
        EXPECT_LT(Kraft16(t), 1 << 16);
        EXPECT_GT(t.bits[15], 0);
        QelBHJHuffCTable c;
        ASSERT_TRUE(c.Expand(t, t));
        for (int i = 0; i < 30; ++i)
            for (int j = 0; j < 30; ++j)
                if (counts[i * 7] > counts[j * 7]) {
                    EXPECT_LE(c.DC()[i * 7].m_Length, c.DC()[j * 7].m_Length) << i << " " << j;
                }
    }
    // A tree deeper than 32: the build fails and leaves the table as it was.
    {
        uint32_t freq[257] = {};
        uint32_t a = 1, b = 2;
        for (int i = 0; i < 40; ++i) {
            freq[i] = a;
            const uint32_t next = a + b;
            a = b;
            b = next;
        }
        QELBHJHUFFMANTABLE t{};
        t.bits[3] = 7;
        EXPECT_FALSE(QelBHJHuffmanCollector::CreateEachTable(freq, t));
        EXPECT_EQ(t.bits[3], 7);
    }
}

TEST(QelBHJHuffman, DamagedTablesAndDataAreRefused) {
    // Tables: more codes than the code space, more than 256 symbols, a negative count.
    QELBHJHUFFMANTABLE overfull{};
    overfull.bits[0] = 3;
    QELBHJHUFFMANTABLE tooMany{};
    tooMany.bits[15] = 200;
    tooMany.bits[14] = 57;
    QELBHJHUFFMANTABLE negative{};
    negative.bits[2] = -1;
    negative.bits[3] = 2;
    const QELBHJHUFFMANTABLE& good = *QelBHJStandardHuffmanTable(0, 0);
    for (const QELBHJHUFFMANTABLE* bad : {&overfull, &tooMany, &negative}) {
        QelBHJHuffCTable c;
        EXPECT_FALSE(c.Expand(*bad, good));
        EXPECT_FALSE(c.Expand(good, *bad));
        QelBHJHuffDTable d;
        ASSERT_TRUE(d.Expand(good));
        EXPECT_FALSE(d.Expand(*bad));
        EXPECT_EQ(d.m_MaxLength, 9) << "a refused table leaves the old one in place";
    }
    // A complete code (Kraft sum 1) is accepted.
    QELBHJHUFFMANTABLE full{};
    full.bits[0] = 2;
    QelBHJHuffDTable d;
    EXPECT_TRUE(d.Expand(full));

    // Data: bit patterns no code reaches; DC categories above 15 (16 lossless); a run past 63.
    const QELBHJHUFFMANTABLE withBigDC = TableFromLengths({{0, 2}, {16, 2}, {17, 2}});
    const QELBHJHUFFMANTABLE acZrl = TableFromLengths({{0x00, 1}, {0xF0, 2}});
    QelBHJHuffDTable stdDC, bigDC, zrl;
    ASSERT_TRUE(stdDC.Expand(good));
    ASSERT_TRUE(bigDC.Expand(withBigDC));
    ASSERT_TRUE(zrl.Expand(acZrl));
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const QelBHJHuffDTable* dc;
        const QelBHJHuffDTable* ac;
        SCANINFO scan;
        bool lossless;
        int32_t expected;
    } cases[] = {
        {"all-ones pattern", {0xFF, 0x00, 0xFF, 0x00}, &stdDC, &zrl, {0, 63, 0, 0, 0}, false, 8192},
        {"DC category 16", {0x40}, &bigDC, &zrl, {0, 63, 0, 0, 0}, false, 8192},
        {"DC first category 16", {0x40}, &bigDC, &zrl, {0, 0, 0, 0, 0}, false, 8192},
        {"lossless category 16", {0x40}, &bigDC, &zrl, {1, 0, 0, 0, 0}, true, -1},
        {"lossless category 17", {0x80}, &bigDC, &zrl, {1, 0, 0, 0, 0}, true, 8192},
        // DC 0, then four runs of 16: the fourth passes coefficient 63.
        {"run past 63", {0x2A, 0xA0}, &bigDC, &zrl, {0, 63, 0, 0, 0}, false, 8192},
        {"three runs of 16 then the end", {0x2A, 0x00}, &bigDC, &zrl, {0, 63, 0, 0, 0}, false, -1},
        {"never expanded", {0x00}, &stdDC, nullptr, {1, 63, 0, 0, 0}, false, 8192},
    };
    QelBHJHuffDTable empty;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = c.bytes;
        bytes.push_back(0xFF);
        bytes.push_back(0xD9);
        ChunkReader reader(bytes, 1);
        QelBHJReadBitBuffer bits(reader.child);
        QelBHJHuffmanDecoder dec;
        dec.Configure(&bits, c.scan, c.dc, c.ac ? c.ac : &empty, false);
        QELBHJCOEFBLOCK b = Zero();
        EXPECT_EQ(ProblemOf([&] {
                      if (c.lossless)
                          dec.DecodeLossless();
                      else
                          dec.Decode(b);
                  }),
                  c.expected);
    }
}

// A short stream whose last data byte is followed by the end marker: the reader stops filling
// there with a few bits held, fewer than a short code and its additional bits take together.
TEST(QelBHJHuffman, CodesAndBitsNearTheEndOfTheData) {
    QELBHJCOEFBLOCK block = Zero();
    for (int n : {1, 2, 8, 9, 16}) block.coef[n] = -24;
    block.coef[0] = 15;
    const std::vector<QELBHJCOEFBLOCK> blocks(1, block);
    for (const SCANINFO& scan : {SCANINFO{0, 63, 0, 0, 0}, SCANINFO{1, 63, 0, 0, 0}}) {
        QELBHJHUFFMANTABLE dc{}, ac{};
        OptimalTables(blocks, scan, 0, dc, ac);
        QelBHJHuffCTable c;
        ASSERT_TRUE(c.Expand(dc, ac));
        const std::vector<uint8_t> bytes = EncodeScan(blocks, scan, c, 0);
        QelBHJHuffDTable ddc, dac;
        ASSERT_TRUE(ddc.Expand(dc));
        ASSERT_TRUE(dac.Expand(ac));
        for (const int32_t chunk : {1, 2, 3, 8192}) {
            std::vector<QELBHJCOEFBLOCK> back(1, Zero());
            DecodeScan(bytes, chunk, scan, ddc, dac, false, 0, back);
            for (int k = scan.spectralStart; k < 64; ++k)
                EXPECT_EQ(back[0].coef[k], block.coef[k]) << "coefficient " << k << ", blocks of " << chunk;
        }
    }
}

TEST(QelBHJHuffman, ScansOutsideTheBlockAreRefused) {
    // Bands past coefficient 63 or a negative start, and point transforms beyond 15 bits, would
    // take the coders outside the block or shift past the coefficient's width.
    const SCANINFO bad[] = {{0, 64, 0, 0, 0}, {-1, 5, 0, 0, 0}, {64, 64, 0, 0, 0},
                            {1, 63, 0, 16, 0}, {1, 63, 16, 0, 0}, {0, 0, 0, -1, 0}};
    QelBHJHuffCTable c;
    ASSERT_TRUE(c.Expand(*QelBHJStandardHuffmanTable(0, 0), *QelBHJStandardHuffmanTable(1, 0)));
    QelBHJHuffDTable d;
    VectorSink sink;
    QelBHJWriteBitBuffer wbits(&sink);
    ChunkReader reader({0x00}, 1);
    QelBHJReadBitBuffer rbits(reader.child);
    for (const SCANINFO& s : bad) {
        QelBHJHuffmanCollector collector;
        QelBHJHuffmanEncoder enc;
        QelBHJHuffmanDecoder dec;
        EXPECT_EQ(ProblemOf([&] { collector.Configure(s); }), 8194);
        EXPECT_EQ(ProblemOf([&] { enc.Configure(&wbits, s, &c); }), 8194);
        EXPECT_EQ(ProblemOf([&] { dec.Configure(&rbits, s, &d, &d, false); }), 8194);
    }
}

TEST(QelBHJHuffman, BothExpandFormsDecodeAlike) {
    // The code-word form: symbol i's word holds its code left-aligned and its length.
    for (const QELBHJHUFFMANTABLE* t : {QelBHJStandardHuffmanTable(0, 0), QelBHJStandardHuffmanTable(0, 1)}) {
        QelBHJHuffCTable c;
        ASSERT_TRUE(c.Expand(*t));
        QelZBuffer<uint16_t> words(17);
        for (int i = 0; i < 17; ++i) {
            const QelBHJHuffCTable::Entry& e = c.DC()[i];
            words[i] = e.m_Length ? uint16_t((e.m_Code << (16 - e.m_Length)) | e.m_Length) : 0;
        }
        QelBHJHuffDTable fromDHT, fromWords;
        ASSERT_TRUE(fromDHT.Expand(*t));
        ASSERT_TRUE(fromWords.Expand(words));
        ASSERT_EQ(fromDHT.m_MaxLength, fromWords.m_MaxLength);
        EXPECT_TRUE(std::equal(fromDHT.m_pLookup, fromDHT.m_pLookup + (1 << fromDHT.m_MaxLength),
                               fromWords.m_pLookup));
        EXPECT_TRUE(std::equal(fromDHT.m_CodeLength, fromDHT.m_CodeLength + 256, fromWords.m_CodeLength));
        EXPECT_TRUE(std::equal(fromDHT.m_DCMask, fromDHT.m_DCMask + 17, fromWords.m_DCMask));

        // Lossless differences coded with the table decode the same through both.
        std::mt19937 rng(3);
        std::vector<int16_t> diffs;
        for (int i = 0; i < 3000; ++i) diffs.push_back(int16_t(int(rng() % 4095) - 2047));
        VectorSink sink;
        QelBHJWriteBitBuffer bits(&sink);
        QelBHJHuffmanEncoder enc;
        enc.Configure(&bits, SCANINFO{1, 0, 0, 0, 0}, &c);
        for (int16_t d : diffs) enc.EncodeLossless(d);
        bits.Flush();
        sink.bytes.push_back(0xFF);
        sink.bytes.push_back(0xD9);
        for (const QelBHJHuffDTable* d : {&fromDHT, &fromWords}) {
            ChunkReader reader(sink.bytes, 3);
            QelBHJReadBitBuffer rb(reader.child);
            QelBHJHuffmanDecoder dec;
            dec.Configure(&rb, SCANINFO{1, 0, 0, 0, 0}, d, d, false);
            for (size_t i = 0; i < diffs.size(); ++i) ASSERT_EQ(dec.DecodeLossless(), diffs[i]) << i;
        }
    }
    // Words with stray low code bits and overlapping codes stay inside the lookup.
    QelZBuffer<uint16_t> words(256);
    for (int i = 0; i < 256; ++i) words[i] = uint16_t(0xFFF0 | (1 + i % 15));
    QelBHJHuffDTable d;
    ASSERT_TRUE(d.Expand(words));
    EXPECT_EQ(d.m_MaxLength, 15);
}

// Random blocks, extremes included, coded and decoded back exactly for every scan kind: the
// sequential scan (with restarts), the sequential scan read for its DC only, and a progressive
// script of DC and AC first and refinement scans for Al 0, 1 and 2.
TEST(QelBHJHuffman, RandomBlocksRoundTripEveryScanKind) {
    const std::vector<QELBHJCOEFBLOCK> blocks = RandomBlocks(3000, 11);
    std::string where;
    {
        std::vector<std::vector<QELBHJCOEFBLOCK>> back(3, std::vector<QELBHJCOEFBLOCK>(blocks.size(), Zero()));
        RoundTripScan(blocks, SCANINFO{0, 63, 0, 0, 0}, 7, back);
        for (const auto& v : back) EXPECT_TRUE(SameBlocks(blocks, v, &where)) << where;
    }
    {
        // DC only: the AC codes are skipped and every DC still comes out right.
        const SCANINFO seq{0, 63, 0, 0, 0};
        QELBHJHUFFMANTABLE dc{}, ac{};
        OptimalTables(blocks, seq, 0, dc, ac);
        QelBHJHuffCTable c;
        ASSERT_TRUE(c.Expand(dc, ac));
        QelBHJHuffDTable ddc, dac;
        ASSERT_TRUE(ddc.Expand(dc));
        ASSERT_TRUE(dac.Expand(ac));
        std::vector<QELBHJCOEFBLOCK> back(blocks.size(), Zero());
        DecodeScan(EncodeScan(blocks, seq, c, 0), 2, seq, ddc, dac, true, 0, back);
        for (size_t i = 0; i < blocks.size(); ++i) {
            ASSERT_EQ(back[i].coef[0], blocks[i].coef[0]) << i;
            ASSERT_TRUE(std::all_of(back[i].coef + 1, back[i].coef + 64, [](int16_t v) { return v == 0; }));
        }
    }
    for (int32_t al = 0; al <= 2; ++al) {
        SCOPED_TRACE("Al " + std::to_string(al));
        std::vector<SCANINFO> script = {{0, 0, 0, al, 0}, {1, 5, 0, al, 0}, {6, 63, 0, al, 0}};
        for (int32_t a = al; a > 0; --a) {
            script.push_back({0, 0, a, a - 1, 0});
            script.push_back({1, 63, a, a - 1, 0});
        }
        std::vector<std::vector<QELBHJCOEFBLOCK>> back(3, std::vector<QELBHJCOEFBLOCK>(blocks.size(), Zero()));
        for (const SCANINFO& s : script) RoundTripScan(blocks, s, al == 1 ? 5 : 0, back);
        for (const auto& v : back) EXPECT_TRUE(SameBlocks(blocks, v, &where)) << where;
    }
}

TEST(QelBHJHuffman, StandardTablesHoldTheirCodes) {
    for (int cls = 0; cls < 2; ++cls)
        for (int n = 0; n < 2; ++n) {
            const QELBHJHUFFMANTABLE* t = QelBHJStandardHuffmanTable(cls, n);
            ASSERT_NE(t, nullptr);
            EXPECT_EQ(std::accumulate(t->bits, t->bits + 16, 0), cls ? 162 : 12);
            EXPECT_LT(Kraft16(*t), 1 << 16);
        }
    EXPECT_EQ(QelBHJStandardHuffmanTable(2, 0), nullptr);
    EXPECT_EQ(QelBHJStandardHuffmanTable(0, 2), nullptr);
}

}  // namespace

namespace {

// Where the reader stands after a group of blocks, as decoding goes on from it: the next 48 bits
// it gives (the bits it holds, then the stream's from its position, stuffed zeros removed, zeros
// from a marker on), the bits taken past a marker, the predictor and the problem raised. (How
// many bytes the reader has taken in ahead is its own affair.)
struct ReaderState {
    uint64_t upcoming;
    int32_t pastMarker;
    int16_t lastDC;
    int32_t problem;
    bool operator==(const ReaderState& o) const {
        return upcoming == o.upcoming && pastMarker == o.pastMarker && lastDC == o.lastDC && problem == o.problem;
    }
};

ReaderState StateOf(const QelBHJReadBitBuffer& bits, const ChunkReader& reader, const std::vector<uint8_t>& stream,
                    int16_t lastDC, int32_t problem) {
    uint64_t v = 0;
    int32_t n = 0;
    if (bits.m_BitCount > 0) {
        n = std::min(bits.m_BitCount, 32);
        v = uint64_t(bits.m_Bits) >> (32 - n);
    }
    size_t at = size_t(reader.root.m_Pos) - size_t(reader.child->Available());
    bool stop = bits.m_Marker != 0 || reader.child->m_PendingMarker != 0;
    while (!stop && n < 48 && at < stream.size()) {
        const uint8_t b = stream[at++];
        if (b == 0xFF) {
            if (at < stream.size() && stream[at] == 0) {
                ++at;
            } else {
                break;
            }
        }
        v = (v << 8) | b;
        n += 8;
    }
    const uint64_t top = n >= 48 ? v >> (n - 48) : v << (48 - n);
    return ReaderState{top & ((uint64_t(1) << 48) - 1), bits.m_BitCount < 0 ? bits.m_BitCount : 0, lastDC, problem};
}

// Blocks of a sequential scan decoded an MCU at a time (DecodeSequentialBlocks) leave the
// blocks, the bit reader and the predictor as block-by-block decoding does after every MCU, and
// at the point where damaged or truncated data raise, across refill sizes.
TEST(QelBHJHuffman, BlocksOfAnMcuDecodeAsBlockByBlock) {
    const std::vector<QELBHJCOEFBLOCK> blocks = RandomBlocks(600, 23);
    const SCANINFO scan{0, 63, 0, 0, 0};
    QELBHJHUFFMANTABLE dc{}, ac{};
    OptimalTables(blocks, scan, 0, dc, ac);
    QelBHJHuffCTable ctable;
    ASSERT_TRUE(ctable.Expand(dc, ac));
    const std::vector<uint8_t> good = EncodeScan(blocks, scan, ctable, 0);
    QelBHJHuffDTable ddc, dac;
    ASSERT_TRUE(ddc.Expand(dc));
    ASSERT_TRUE(dac.Expand(ac));
    std::vector<uint8_t> truncated(good.begin(), good.begin() + std::ptrdiff_t(good.size() / 2));
    truncated.push_back(0xFF);
    truncated.push_back(0xD9);
    std::vector<uint8_t> damaged = good;
    for (size_t i = good.size() / 3; i < good.size() / 3 + 40; ++i) damaged[i] = 0xFE;  // long runs of ones
    for (const std::vector<uint8_t>* bytes : std::vector<const std::vector<uint8_t>*>{&good, &truncated, &damaged})
        for (const int32_t chunk : {1, 3, 8192})
            for (const int32_t group : {1, 3, 6, 10}) {
                std::vector<ReaderState> states[2];
                std::vector<QELBHJCOEFBLOCK> back[2];
                for (int form = 0; form < 2; ++form) {
                    ChunkReader reader(*bytes, chunk);
                    QelBHJReadBitBuffer bits(reader.child);
                    QelBHJHuffmanDecoder dec;
                    dec.Configure(&bits, scan, &ddc, &dac, false);
                    back[form].assign(blocks.size(), Zero());
                    QelBHJHuffmanDecoder* decoders[10];
                    QELBHJCOEFBLOCK* slots[10];
                    for (size_t i = 0; i + size_t(group) <= blocks.size(); i += size_t(group)) {
                        for (int32_t k = 0; k < group; ++k) {
                            decoders[k] = &dec;
                            slots[k] = &back[form][i + size_t(k)];
                        }
                        const int32_t problem = ProblemOf([&] {
                            if (form == 0) {
                                for (int32_t k = 0; k < group; ++k) dec.Decode(*slots[k]);
                            } else {
                                ASSERT_TRUE(QelBHJHuffmanDecoder::DecodeSequentialBlocks(decoders, slots, group));
                            }
                        });
                        states[form].push_back(StateOf(bits, reader, *bytes, dec.m_LastDC, problem));
                        if (problem != -1) break;
                    }
                }
                std::string where;
                EXPECT_TRUE(SameBlocks(back[0], back[1], &where)) << where << ", chunk " << chunk << ", group " << group;
                ASSERT_EQ(states[0].size(), states[1].size()) << "chunk " << chunk << ", group " << group;
                for (size_t g = 0; g < states[0].size(); ++g)
                    ASSERT_TRUE(states[0][g] == states[1][g]) << "MCU " << g << ", chunk " << chunk << ", group " << group;
            }
    // Decoders set for other scans are left to Decode.
    QelBHJReadBuffer none;
    QelBHJReadBitBuffer bits(&none);
    QelBHJHuffmanDecoder dcOnly;
    dcOnly.Configure(&bits, scan, &ddc, &dac, true);
    QelBHJHuffmanDecoder* decoders[1] = {&dcOnly};
    QELBHJCOEFBLOCK block = Zero();
    QELBHJCOEFBLOCK* slots[1] = {&block};
    EXPECT_FALSE(QelBHJHuffmanDecoder::DecodeSequentialBlocks(decoders, slots, 1));
}

}  // namespace
