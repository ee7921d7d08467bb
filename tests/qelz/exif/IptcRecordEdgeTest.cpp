// Byte forms of IPTC datasets and Photoshop resource blocks at their limits, and damaged input.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qelz/exif/QelZIptcRecord.h"
#include "qelz/exif/QelZPSImageResource.h"
#include "qelz/io/QelZStorageMemBrowse.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Written(const QelZIptcRecord& r) {
    QelZBuffer<uint8_t> b;
    EXPECT_EQ(r.WriteTo(b), 0);
    return Bytes(b.GetData(), b.GetData() + b.GetCount());
}

Bytes Data(size_t n, uint8_t seed) {
    Bytes d(n);
    for (size_t i = 0; i < n; ++i) d[i] = uint8_t(seed + i * 7);
    return d;
}

void Append(Bytes& a, const Bytes& b) { a.insert(a.end(), b.begin(), b.end()); }

TEST(IptcElem, LengthFormsAtTheirLimits) {
    struct Case {
        size_t n;
        int32_t k;
        Bytes field;  // bytes 3.. up to the data
    } cases[] = {
        {0, 0, {0x00, 0x00}},
        {1, 0, {0x00, 0x01}},
        {32767, 0, {0x7F, 0xFF}},
        {32768, 2, {0x80, 0x02, 0x80, 0x00}},
        {65535, 2, {0x80, 0x02, 0xFF, 0xFF}},
        {65536, 3, {0x80, 0x03, 0x01, 0x00, 0x00}},
        {16777216, 4, {0x80, 0x04, 0x01, 0x00, 0x00, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        const Bytes data = Data(c.n, uint8_t(c.n));
        QelZIptcRecord r;
        ASSERT_EQ(r.AddDataSet(2, 120, data.data(), int32_t(c.n)), 0);
        EXPECT_EQ(r.NthTag(0)->BytesOfSize(), c.k);
        EXPECT_EQ(r.NthTag(0)->TotalLength(), int32_t(5 + c.k + c.n));
        EXPECT_EQ(r.TotalLength(), int64_t(5 + c.k + c.n));
        const Bytes out = Written(r);
        ASSERT_EQ(out.size(), 5 + c.k + c.n);
        EXPECT_EQ(Bytes(out.begin(), out.begin() + 3), (Bytes{0x1C, 2, 120}));
        EXPECT_EQ(Bytes(out.begin() + 3, out.begin() + 3 + c.field.size()), c.field);
        EXPECT_TRUE(std::equal(data.begin(), data.end(), out.begin() + 5 + c.k));

        // Read back, also as 32-bit words padded with zero bytes.
        QelZIptcRecord back;
        ASSERT_EQ(back.ReadFromMemory(out.data(), int32_t(out.size())), 0);
        ASSERT_EQ(back.GetIPTCCount(), 1);
        EXPECT_EQ(Bytes(back.NthTag(0)->GetData(), back.NthTag(0)->GetData() + c.n), data);
        QelZBuffer<uint32_t> words;
        ASSERT_EQ(r.WriteTo(words), 0);
        EXPECT_EQ(words.GetCount(), int32_t((out.size() + 3) / 4));
        QelZIptcRecord fromWords;
        ASSERT_EQ(fromWords.ReadFrom(words), 0);
        EXPECT_EQ(Written(fromWords), out);
    }
}

TEST(IptcRecord, RoundTripKeepsOrderNumbersAndRepeats) {
    QelZIptcRecord r;
    QelZIptcElem caption;
    caption.m_nRecord = 2;
    caption.m_nDataSet = 120;
    caption.SetString("a caption");
    r.Add(caption.Dup());
    QelZIptcElem version;
    version.m_nRecord = 1;
    version.m_nDataSet = 0;
    version.SetWord(0x0104);
    r.Add(version.Dup());
    const Bytes big = Data(40000, 3);
    ASSERT_EQ(r.AddDataSet(2, 25, "one", 3), 0);
    ASSERT_EQ(r.AddDataSet(2, 202, big.data(), int32_t(big.size())), 0);
    ASSERT_EQ(r.AddDataSet(2, 25, "two", 3), 0);
    QelZIptcElem empty;
    empty.SetString("");
    EXPECT_EQ(empty.TotalLength(), 5);

    const Bytes out = Written(r);
    QelZIptcRecord back;
    ASSERT_EQ(back.ReadFromMemory(out.data(), int32_t(out.size())), 0);
    ASSERT_EQ(back.GetIPTCCount(), r.GetIPTCCount());
    for (int32_t i = 0; i < r.GetIPTCCount(); ++i) {
        const QelZIptcElem* a = r.NthTag(i);
        const QelZIptcElem* b = back.NthTag(i);
        EXPECT_EQ(a->m_nRecord, b->m_nRecord);
        EXPECT_EQ(a->m_nDataSet, b->m_nDataSet);
        ASSERT_EQ(a->GetLength(), b->GetLength());
        EXPECT_EQ(0, std::memcmp(a->GetData(), b->GetData(), size_t(a->GetLength())));
    }
    EXPECT_EQ(back.NthTag(1)->GetData()[0], 0x01);
    EXPECT_EQ(back.NthTag(1)->GetData()[1], 0x04);
    EXPECT_EQ(back.NthTag(-1), nullptr);
    EXPECT_EQ(back.NthTag(back.GetIPTCCount()), nullptr);

    // Walk the repeated keywords; positions below -1 start from the beginning.
    std::vector<int32_t> walk;
    for (int32_t p = back.SearchPos(2, 25, -7); p >= 0; p = back.SearchPos(2, 25, p)) walk.push_back(p);
    EXPECT_EQ(walk, (std::vector<int32_t>{2, 4}));
    EXPECT_EQ(back.SearchPos(2, 99, -1), -1);
    ASSERT_NE(back.Search(2, 25), nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(back.Search(2, 25)->GetData())), "one");
    EXPECT_EQ(back.Search(9, 9), nullptr);

    // Copies are deep.
    QelZIptcRecord copy;
    copy = back;
    std::unique_ptr<QelZIptcRecord> dup(back.Dup());
    back.RemoveAll();
    EXPECT_EQ(Written(copy), out);
    EXPECT_EQ(Written(*dup), out);
}

TEST(IptcRecord, DamagedAndPaddedBlocks) {
    const Bytes a = {0x1C, 2, 5, 0, 2, 'h', 'i'};
    const Bytes b = {0x1C, 2, 25, 0, 1, 'k'};
    struct Case {
        const char* what;
        Bytes block;
        int16_t status;
        int32_t count;
    };
    Bytes two = a;
    Append(two, b);
    Bytes padded = two;
    Append(padded, {0, 0, 0});
    Bytes cutData = two;
    Append(cutData, {0x1C, 2, 25, 0, 9, 'x'});
    Bytes cutField = two;
    Append(cutField, {0x1C, 2, 25, 0x80});
    Bytes bigK = two;
    Append(bigK, {0x1C, 2, 25, 0x80, 0x05, 0, 0, 0, 0, 1, 'x'});
    Bytes extPastEnd = two;
    Append(extPastEnd, {0x1C, 2, 25, 0x80, 0x04, 0xFF, 0xFF, 0xFF, 0xF0, 'x'});
    Bytes extCutOctets = two;
    Append(extCutOctets, {0x1C, 2, 25, 0x80, 0x03, 0x01});
    Bytes zeroK = {0x1C, 2, 7, 0x80, 0x00};
    const Case cases[] = {
        {"empty", {}, 0, 0},
        {"two datasets", two, 0, 2},
        {"zero padding", padded, 0, 2},
        {"no marker", {0x1D, 2, 5, 0, 0}, -1, 0},
        {"marker alone", {0x1C}, -1, 0},
        {"data past the end", cutData, 0, 2},
        {"length field cut", cutField, 0, 2},
        {"k above 4", bigK, 0, 2},
        {"extended length past the end", extPastEnd, 0, 2},
        {"extended octets cut", extCutOctets, 0, 2},
        {"first dataset past the end", {0x1C, 2, 5, 0, 50, 'a'}, -1, 0},
        {"extended form with k = 0", zeroK, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QelZIptcRecord r;
        ASSERT_EQ(r.AddDataSet(9, 9, "old", 3), 0);
        EXPECT_EQ(r.ReadFromMemory(c.block.empty() ? nullptr : c.block.data(),
                                   int32_t(c.block.size())),
                  c.status);
        EXPECT_EQ(r.GetIPTCCount(), c.count);
        if (c.count >= 2) {
            EXPECT_EQ(r.NthTag(1)->GetData()[0], 'k');
        }
    }
    QelZIptcRecord r;
    EXPECT_EQ(r.ReadFromMemory(a.data(), 0), 0);
    EXPECT_EQ(r.GetIPTCCount(), 0);
}

TEST(IptcRecord, WriteToMemoryNeverPassesItsSize) {
    QelZIptcRecord r;
    ASSERT_EQ(r.AddDataSet(2, 5, "first", 5), 0);   // 10 bytes
    ASSERT_EQ(r.AddDataSet(2, 25, "second", 6), 0);  // 11 bytes
    const int32_t total = int32_t(r.TotalLength());
    ASSERT_EQ(total, 21);
    struct Case {
        int32_t size;
        int16_t status;
        int32_t written;
    } cases[] = {{total, 0, 21}, {total - 1, -1, 10}, {10, -1, 10}, {9, -1, 0}, {0, 0, 21}, {-5, 0, 21}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        Bytes out(40, 0xEE);
        EXPECT_EQ(r.WriteToMemory(out.data(), c.size), c.status);
        for (int32_t i = c.written; i < 40; ++i) ASSERT_EQ(out[size_t(i)], 0xEE) << i;
        if (c.written > 0) {
            EXPECT_EQ(out[0], 0x1C);
        }
    }
    QelZIptcElem e;
    e.SetString("abc");
    Bytes out(8, 0xEE);
    EXPECT_EQ(e.WriteToMemory(out.data(), 7), -1);
    EXPECT_EQ(out[0], 0xEE);
    EXPECT_EQ(e.WriteToMemory(out.data(), 0), 8);
}

// --- Photoshop resource blocks -------------------------------------------------------------------

Bytes Block(uint16_t id, const std::string& name, const Bytes& data, bool pad = true) {
    Bytes b = {'8', 'B', 'I', 'M', uint8_t(id >> 8), uint8_t(id), uint8_t(name.size())};
    for (char ch : name) b.push_back(uint8_t(ch));
    if ((name.size() + 1) & 1) b.push_back(0);
    const uint32_t d = uint32_t(data.size());
    Append(b, {uint8_t(d >> 24), uint8_t(d >> 16), uint8_t(d >> 8), uint8_t(d)});
    Append(b, data);
    if (pad && (d & 1)) b.push_back(0);
    return b;
}

TEST(PSImageResourceElem, SizesOfNamesAndPads) {
    struct Case {
        std::string name;
        size_t data;
        int32_t header, total;
    } cases[] = {
        {"", 4, 12, 16}, {"a", 4, 12, 16}, {"ab", 4, 14, 18}, {"abc", 0, 14, 14},
        {"", 5, 12, 18}, {std::string(255, 'n'), 1, 266, 268},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.size() * 100 + c.data);
        const Bytes data = Data(c.data, 1);
        const Bytes block = Block(0x0404, c.name, data);
        QelZPSImageResourceElem e;
        ASSERT_EQ(e.ReadFromMemory(block.data(), int32_t(block.size())), c.total);
        EXPECT_EQ(e.HeaderLength(), c.header);
        EXPECT_EQ(e.TotalLength(), c.total);
        EXPECT_EQ(e.lengthOfString(), QelZPSImageResourceElem::lengthOfString(c.name.c_str()));
        EXPECT_EQ(std::string(static_cast<const char*>(e.GetName())), c.name);
        EXPECT_EQ(e.m_nID, 0x0404);
        ASSERT_EQ(e.GetLength(), int32_t(c.data));
        Bytes out(size_t(c.total), 0xEE);
        EXPECT_EQ(e.WriteToMemory(out.data(), c.total - 1), -1);
        EXPECT_EQ(out[0], 0xEE);
        ASSERT_EQ(e.WriteToMemory(out.data(), c.total), 0);
        EXPECT_EQ(out, block);
    }
    // The 16-byte block spelled out.
    QelZPSImageResourceElem e;
    e.m_nID = 0x03ED;
    e.SetData("\x01\x02\x03\x04", 4);
    Bytes out(16);
    ASSERT_EQ(e.WriteToMemory(out.data(), 16), 0);
    EXPECT_EQ(out, (Bytes{'8', 'B', 'I', 'M', 0x03, 0xED, 0, 0, 0, 0, 0, 4, 1, 2, 3, 4}));

    // A last block without its pad byte still reads; it reports the padded size.
    const Bytes unpadded = Block(7, "", Data(5, 2), false);
    QelZPSImageResourceElem u;
    EXPECT_EQ(u.ReadFromMemory(unpadded.data(), int32_t(unpadded.size())),
              int64_t(unpadded.size()) + 1);
}

TEST(PSImageResourceElem, NameWithAZeroIsMeasuredByItsLength) {
    Bytes block = Block(9, std::string("ab\0cd", 5), {7, 7});
    QelZPSImageResourceElem e;
    ASSERT_EQ(e.ReadFromMemory(block.data(), int32_t(block.size())), int64_t(block.size()));
    EXPECT_EQ(std::string(static_cast<const char*>(e.GetName())), "ab");
    EXPECT_EQ(e.TotalLength(), int32_t(block.size()));
    Bytes out(block.size());
    ASSERT_EQ(e.WriteToMemory(out.data(), int32_t(out.size())), 0);
    // Written back at the same size; the characters after the zero become zero.
    EXPECT_EQ(out.size(), block.size());
    EXPECT_EQ(out[6], 5);
    EXPECT_EQ(out[9], 0);
    EXPECT_EQ(Bytes(out.end() - 2, out.end()), (Bytes{7, 7}));
}

TEST(PSImageResource, SequencesDamageAndIptc) {
    const Bytes iptc = {0x1C, 2, 120, 0, 3, 'c', 'a', 'p'};
    Bytes seq = Block(0x03ED, "", {1, 2, 3});
    Append(seq, Block(0x0404, "x", iptc));
    Bytes third = Block(0x0422, "", Data(20, 4));
    third[1] = 'X';  // damaged signature
    Bytes damaged = seq;
    Append(damaged, third);
    Bytes cut = seq;
    Append(cut, Block(0x0422, "", Data(20, 4)));
    cut.resize(cut.size() - 3);
    Bytes hugeSize = seq;
    Append(hugeSize, {'8', 'B', 'I', 'M', 0, 1, 0, 0, 0xFF, 0xFF, 0xFF, 0xF0, 1, 2});
    Bytes nameTooLong = seq;
    Append(nameTooLong, {'8', 'B', 'I', 'M', 0, 1, 200, 'a'});
    struct Case {
        const char* what;
        Bytes bytes;
        int16_t status;
        int32_t count;
    } cases[] = {
        {"two blocks", seq, 0, 2},
        {"third block damaged", damaged, 0, 2},
        {"third block cut", cut, 0, 2},
        {"third block size near 2^32", hugeSize, 0, 2},
        {"third block name past the end", nameTooLong, 0, 2},
        {"first block not 8BIM", Bytes{'8', 'B', 'I', 'X', 0, 0, 0, 0, 0, 0, 0, 0}, -1, 0},
        {"six bytes", Bytes{'8', 'B', 'I', 'M', 0, 0}, -1, 0},
        {"empty", Bytes{}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QelZPSImageResource r;
        EXPECT_EQ(r.ReadFromMemory(c.bytes.empty() ? nullptr : c.bytes.data(),
                                   int32_t(c.bytes.size())),
                  c.status);
        EXPECT_EQ(r.GetSize(), c.count);
    }

    QelZPSImageResource r;
    ASSERT_EQ(r.ReadFromMemory(seq.data(), int32_t(seq.size())), 0);
    EXPECT_EQ(r.TotalLength(), int64_t(seq.size()));
    EXPECT_EQ(r.SearchPos(0x0404, -1), 1);
    EXPECT_EQ(r.SearchPos(0x0404, 1), -1);
    EXPECT_EQ(r.SearchPos(0x03ED, -9), 0);
    EXPECT_EQ(r.Search(0x0404), r.NthResource(1));
    EXPECT_EQ(r.NthResource(2), nullptr);
    std::unique_ptr<QelZIptcRecord> rec(r.GetIptcRecord());
    ASSERT_TRUE(rec);
    EXPECT_EQ(Written(*rec), iptc);
    QelZBuffer<uint8_t> out;
    ASSERT_EQ(r.WriteToMemory(&out), 0);
    EXPECT_EQ(Bytes(out.GetData(), out.GetData() + out.GetCount()), seq);

    // Copies keep id, name and data.
    QelZPSImageResource copy(r);
    EXPECT_EQ(std::string(static_cast<const char*>(copy.NthResource(1)->GetName())), "x");
    ASSERT_EQ(copy.WriteToMemory(&out), 0);
    EXPECT_EQ(Bytes(out.GetData(), out.GetData() + out.GetCount()), seq);
}

TEST(PSImageResource, SetIptcRecordAndTheJpegForm) {
    QelZIptcRecord rec;
    ASSERT_EQ(rec.AddDataSet(2, 5, "T", 1), 0);
    ASSERT_EQ(rec.AddDataSet(1, 90, "", 0), 0);  // an empty dataset
    // Two IPTC blocks: only the first is replaced; the new one goes to the end.
    Bytes seq = Block(0x0404, "", {0x1C, 2, 5, 0, 1, 'A'});
    Append(seq, Block(0x03ED, "", {1, 2}));
    Append(seq, Block(0x0404, "", {0x1C, 2, 5, 0, 1, 'B'}));
    QelZPSImageResource r;
    ASSERT_EQ(r.ReadFromMemory(seq.data(), int32_t(seq.size())), 0);
    ASSERT_EQ(r.SetIptcRecord(&rec), 0);
    ASSERT_EQ(r.GetSize(), 3);
    EXPECT_EQ(r.NthResource(0)->m_nID, 0x03ED);
    EXPECT_EQ(r.NthResource(1)->GetData()[5], 'B');
    EXPECT_EQ(r.NthResource(2)->m_nID, 0x0404);
    EXPECT_EQ(r.NthResource(2)->GetLength(), int32_t(rec.TotalLength()));
    std::unique_ptr<QelZIptcRecord> first(r.GetIptcRecord());
    ASSERT_TRUE(first);
    EXPECT_EQ(first->NthTag(0)->GetData()[0], 'B');
    ASSERT_EQ(r.SetIptcRecord(nullptr), 0);
    EXPECT_EQ(r.GetSize(), 2);
    EXPECT_EQ(r.SearchPos(0x0404, -1), 1);

    // The JPEG form of one IPTC block of 7 data bytes: 14 + 12 + 8 bytes.
    QelZIptcRecord seven;
    ASSERT_EQ(seven.AddDataSet(2, 25, "ab", 2), 0);
    ASSERT_EQ(seven.TotalLength(), 7);
    QelZPSImageResource j;
    ASSERT_EQ(j.SetIptcRecord(&seven), 0);
    QelZBuffer<uint8_t> out;
    ASSERT_EQ(j.WriteToMemoryJpeg(&out), 0);
    ASSERT_EQ(out.GetCount(), 34);
    EXPECT_EQ(0, std::memcmp(out.GetData(), "Photoshop 3.0\0008BIM\x04\x04\0\0\0\0\0\x07", 26));
    EXPECT_EQ(out[33], 0);

    QelZPSImageResource none;
    EXPECT_EQ(none.WriteToMemory(&out), -1);
    EXPECT_EQ(none.WriteToMemoryJpeg(&out), -1);
    EXPECT_EQ(none.GetIptcRecord(), nullptr);
}

TEST(PSImageResource, ReadFromAStream) {
    Bytes seq = Block(0x0404, "", {0x1C, 2, 5, 0, 1, 'A'});
    Append(seq, {9, 9});  // trailing bytes of the stream
    struct Case {
        int32_t size;
        int16_t status;
        int32_t count;
    } cases[] = {
        {0, 0, 0},
        {int32_t(seq.size()) - 2, 0, 1},
        {int32_t(seq.size()), 0, 1},
        {int32_t(seq.size()) + 1, -1, 0},  // more than the stream holds
        {0x7FFFFFF0, -1, 0},
        {-4, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        QelZStorageMemBrowse s(seq.data(), uint32_t(seq.size()));
        QelZPSImageResource r;
        EXPECT_EQ(r.Read(&s, c.size), c.status);
        EXPECT_EQ(r.GetSize(), c.count);
    }
}

}  // namespace
