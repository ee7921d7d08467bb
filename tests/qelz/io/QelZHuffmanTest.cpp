#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "qelz/io/QelZFileFormat.h"
#include "qelz/io/QelZHuffman.h"
#include "qelz/io/QelZStorageMemBrowse.h"
#include "qelz/io/QelZStorageMemoryWrite.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Content(QelZStorageMemoryWrite& s) {
    const uint8_t* p = s.GetPointer();
    return p ? Bytes(p, p + s.GetLength()) : Bytes();
}

Bytes EncodeRaw(const Bytes& in, int32_t interval) {
    QelZStorageMemBrowse src(in.data(), uint32_t(in.size()));
    QelZStorageMemoryWrite dst;
    QelZHuffman h;
    EXPECT_EQ(h.Encode(&src, &dst, interval), 0);
    EXPECT_EQ(src.GetMarker(), int32_t(in.size()));
    return Content(dst);
}

Bytes Compress(const Bytes& in, uint8_t force, uint8_t fileHeader, uint32_t type = 300,
               uint32_t parameter = 2, int32_t interval = 32767) {
    QelZStorageMemBrowse src(in.data(), uint32_t(in.size()));
    QelZStorageMemoryWrite dst;
    EXPECT_EQ(QelZHuffman::CompressAdaptiveHuffman(&src, &dst, force, interval, type, parameter,
                                                   fileHeader),
              0);
    return Content(dst);
}

uint32_t Word(const Bytes& b, size_t at) {
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

// Decodes a stream; the status goes to *status and the source's final position to *pos.
Bytes Uncompress(const Bytes& in, uint8_t fileHeader, int16_t* status, uint32_t type = 300,
                 uint32_t parameter = QelZHuffman::kMatchAnyParameter,
                 uint32_t* outParameter = nullptr, int32_t* pos = nullptr, int32_t start = 0) {
    QelZStorageMemBrowse src(in.data(), uint32_t(in.size()));
    src.SetMarker(start, QelZStorage::FROM_BEGIN);
    QelZStorageMemoryWrite dst;
    uint8_t order = 0;
    *status = QelZHuffman::UncompressHuffman(&src, &dst, type, parameter, &order, outParameter,
                                             fileHeader);
    if (pos) *pos = src.GetMarker();
    return Content(dst);
}

Bytes Text(const char* s) { return Bytes(s, s + std::strlen(s)); }

// The sibling property and the links of the tree.
void ExpectSoundTree(const QelZHuffman& h) {
    const int32_t n = h.GetNextFreeNode();
    for (int32_t i = 1; i < n; ++i) {
        ASSERT_GE(h.GetNode(i - 1).weight, h.GetNode(i).weight) << i;
        const QelZHuffman::_NODE& node = h.GetNode(i);
        ASSERT_GE(node.parent, 0);
        const QelZHuffman::_NODE& parent = h.GetNode(node.parent);
        ASSERT_FALSE(parent.childIsLeaf);
        ASSERT_TRUE(parent.child == i || parent.child + 1 == i);
        if (node.childIsLeaf) {
            ASSERT_EQ(h.GetLeaf(node.child), i);
        } else {
            ASSERT_EQ(h.GetNode(node.child).weight + h.GetNode(node.child + 1).weight,
                      node.weight);
        }
    }
}

TEST(QelZHuffman, KnownCodes) {
    // abc: escape 1 + 0x61, escape 00 + 0x62, escape 00 + 0x63, end of stream 01, one fill bit.
    EXPECT_EQ(EncodeRaw(Text("abc"), 32767), (Bytes{0xB0, 0x8C, 0x43, 0x1A}));
    // An empty source: the end-of-stream code 0 of the initial tree.
    EXPECT_EQ(EncodeRaw(Bytes(), 32767), (Bytes{0x00}));
    // A repeated byte uses its own leaf after its first occurrence.
    const Bytes aaaa = EncodeRaw(Text("aaaa"), 32767);
    EXPECT_LT(aaaa.size(), 4u);
    EXPECT_EQ(aaaa[0], 0xB0);  // 1, then 0110 0001

    QelZHuffman h;
    QelZStorageMemBrowse src(nullptr, 0);
    QelZStorageMemoryWrite dst;
    EXPECT_EQ(h.Encode(&src, &dst, 0), -1);  // interval 0 needs a frequency table
    EXPECT_EQ(h.Decode(&src, &dst, 0), -1);
}

TEST(QelZHuffman, SessionsOfEmptySources) {
    const Bytes forced = Compress(Bytes(), 1, 0, 300, 3);
    ASSERT_EQ(forced.size(), 26u);
    EXPECT_EQ(Word(forced, 0), 26u);
    EXPECT_EQ(Word(forced, 4), 1u);
    EXPECT_EQ(Word(forced, 8), 300u);
    EXPECT_EQ(Word(forced, 12), 3u);
    EXPECT_EQ(Word(forced, 16), 20u);
    EXPECT_EQ(forced[20], 1);
    EXPECT_EQ(Word(forced, 21), 32767u);
    EXPECT_EQ(forced[25], 0x00);

    const Bytes stored = Compress(Bytes(), 0, 0, 300, 3);
    ASSERT_EQ(stored.size(), 21u);
    EXPECT_EQ(Word(stored, 0), 21u);
    EXPECT_EQ(stored[20], 0);

    for (const Bytes& s : {forced, stored}) {
        int16_t st = 1;
        int32_t pos = -1;
        EXPECT_EQ(Uncompress(s, 0, &st, 300, 3, nullptr, &pos), Bytes());
        EXPECT_EQ(st, 0);
        EXPECT_EQ(pos, int32_t(s.size()));
    }
}

TEST(QelZHuffman, FileHeaderAndStoredData) {
    // Random bytes do not code smaller: they are stored.
    std::mt19937 rng(7);
    Bytes noise(3000);
    for (auto& b : noise) b = uint8_t(rng());
    const Bytes s = Compress(noise, 0, 1);
    ASSERT_EQ(s.size(), 76u + 21u + noise.size());
    EXPECT_EQ(std::memcmp(s.data(), "QEL Multi purpose file format.", 30), 0);
    EXPECT_EQ(Word(s, 68), 1u);
    EXPECT_EQ(Word(s, 72), 76u);
    EXPECT_EQ(s[76 + 20], 0);
    int16_t st = 1;
    int32_t pos = 0;
    EXPECT_EQ(Uncompress(s, 1, &st, 300, 2, nullptr, &pos), noise);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(pos, int32_t(s.size()));
}

TEST(QelZHuffman, RoundTripsOfManySizesAndKinds) {
    std::mt19937 rng(12345);
    const size_t sizes[] = {0, 1, 2, 3, 255, 256, 4095, 4096, 4097, 32767, 32768, 32769, 65536,
                            100003, 200000};
    int kind = 0;
    for (size_t n : sizes) {
        for (int variant = 0; variant < 3; ++variant, ++kind) {
            Bytes in(n);
            for (size_t i = 0; i < n; ++i) {
                switch (kind % 4) {
                    case 0: in[i] = uint8_t(rng()); break;                              // noise
                    case 1: in[i] = uint8_t("0123456789.,=\n abcdefKEY"[rng() % 24]); break;  // text
                    case 2: in[i] = uint8_t(rng() % 3 == 0 ? rng() : 'x'); break;       // skewed
                    default: in[i] = uint8_t(i / 1000); break;                          // drifting
                }
            }
            const int32_t interval = variant == 2 ? 97 : 32767;
            const Bytes s = Compress(in, 1, variant == 1, 300, 1, interval);
            int16_t st = 1;
            EXPECT_EQ(Uncompress(s, variant == 1, &st, 300, 1), in) << n << " " << kind;
            EXPECT_EQ(st, 0) << n << " " << kind;
        }
    }
}

TEST(QelZHuffman, TreeStaysSoundThroughUpdatesAndRebuilds) {
    std::mt19937 rng(99);
    QelZHuffman h;
    h.InitializeTree();
    for (int i = 0; i < 20000; ++i) {
        const int32_t s = int32_t(rng() % 7 == 0 ? rng() % 256 : rng() % 16);
        if (h.GetLeaf(s) == -1) {
            ASSERT_EQ(h.AddNewNode(s), 0);
        }
        if (i % 1000 == 999) h.RebuildTree();
        h.UpdateTree(s);
        if (i % 250 == 0) ExpectSoundTree(h);
    }
    ExpectSoundTree(h);
    EXPECT_EQ(h.AddNewNode(h.GetNode(h.GetLeaf(3)).child), -1);  // already has a leaf
    for (int32_t s = 0; s < 256; ++s) {
        if (h.GetLeaf(s) == -1) {
            ASSERT_EQ(h.AddNewNode(s), 0);
        }
    }
    EXPECT_EQ(h.GetNextFreeNode(), QelZHuffman::kNodeCount);
    ExpectSoundTree(h);
}

TEST(QelZHuffman, SessionsAreFoundByTypeAndParameter) {
    QelZStorageMemoryWrite file;
    const Bytes a = Text("first session"), b = Text("second"), c = Text("third, type 303");
    for (auto [data, type, param] : {std::make_tuple(&a, 300u, 1u), std::make_tuple(&b, 300u, 2u),
                                     std::make_tuple(&c, 303u, 0u)}) {
        QelZStorageMemBrowse src(data->data(), uint32_t(data->size()));
        ASSERT_EQ(QelZHuffman::CompressAdaptiveHuffman(&src, &file, 1, 32767, type, param,
                                                       type == 300 && param == 1),
                  0);
    }
    const Bytes all = Content(file);
    int16_t st = 1;
    uint32_t param = 0;
    EXPECT_EQ(Uncompress(all, 1, &st, 300, 2, &param), b);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(param, 2u);
    EXPECT_EQ(Uncompress(all, 1, &st, 300, QelZHuffman::kMatchAnyParameter, &param), a);
    EXPECT_EQ(param, 1u);
    int32_t pos = 0;
    EXPECT_EQ(Uncompress(all, 1, &st, 303, QelZHuffman::kMatchAnyParameter, &param, &pos), c);
    EXPECT_EQ(pos, int32_t(all.size()));
    // No such session: the search runs into the end and the source goes back.
    EXPECT_EQ(Uncompress(all, 1, &st, 300, 9, nullptr, &pos), Bytes());
    EXPECT_NE(st, 0);
    EXPECT_EQ(pos, 0);
    // Without a file header the caller gives the byte order; none given is refused.
    QelZStorageMemBrowse src(all.data(), uint32_t(all.size()));
    src.SetMarker(76, QelZStorage::FROM_BEGIN);
    QelZStorageMemoryWrite dst;
    EXPECT_EQ(QelZHuffman::UncompressHuffman(&src, &dst, 300, 2, nullptr, nullptr, 0), -1);
    EXPECT_EQ(src.GetMarker(), 76);
    EXPECT_EQ(Uncompress(all, 0, &st, 303, 0, nullptr, nullptr, 76), c);
    EXPECT_EQ(st, 0);
}

TEST(QelZHuffman, BigEndianStreamsAreRead) {
    const Bytes in = Text("parameter text in a big-endian file, parameter text again");
    Bytes s = Compress(in, 1, 1, 300, 0x01020304);
    // What a big-endian writer makes of the same content.
    auto reverse = [&s](size_t at) { std::reverse(s.begin() + long(at), s.begin() + long(at) + 4); };
    const uint32_t ones = 0xFFFFFFFFu;
    std::memcpy(s.data() + 64, &ones, 4);
    for (size_t at : {68, 72, 76, 80, 84, 88, 92, 97}) reverse(at);
    int16_t st = 1;
    uint32_t param = 0;
    QelZStorageMemBrowse src(s.data(), uint32_t(s.size()));
    QelZStorageMemoryWrite dst;
    uint8_t order = 0;
    st = QelZHuffman::UncompressHuffman(&src, &dst, 300, 0x01020304, &order, &param, 1);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(order, 0xFF);
    EXPECT_EQ(param, 0x01020304u);
    EXPECT_EQ(Content(dst), in);
}

TEST(QelZHuffman, BadHeadersAreRefusedAndTheSourceGoesBack) {
    const Bytes good = Compress(Text("hello hello hello"), 1, 1);
    Bytes notQel = good;
    notQel[3] = 'X';
    Bytes version2 = good;
    version2[68] = 2;
    Bytes shortSkip = Compress(Text("x"), 1, 1, 301);
    std::memset(shortSkip.data() + 76, 0, 4);  // a session of length 0 that does not match
    Bytes method7 = good;
    method7[76 + 20] = 7;
    for (const Bytes* b : {&notQel, &version2, &shortSkip, &method7}) {
        int16_t st = 0;
        int32_t pos = -1;
        Bytes with = Text("lead");
        with.insert(with.end(), b->begin(), b->end());
        EXPECT_EQ(Uncompress(with, 1, &st, 300, QelZHuffman::kMatchAnyParameter, nullptr, &pos, 4),
                  Bytes());
        EXPECT_EQ(st, -1);
        EXPECT_EQ(pos, 4);
    }
}

TEST(QelZHuffman, DamagedCodedDataFails) {
    const Bytes in = Text("a stream that will be cut short before its end-of-stream code");
    const Bytes s = Compress(in, 1, 0);
    // Cut inside the coded bits: the bytes decoded so far arrive, the result is -1.
    for (size_t cut : {s.size() - 1, s.size() - 5, size_t(26)}) {
        Bytes t(s.begin(), s.begin() + long(cut));
        uint32_t len = uint32_t(cut);
        std::memcpy(t.data(), &len, 4);
        int16_t st = 0;
        int32_t pos = -1;
        uint8_t order = 0;
        QelZStorageMemBrowse src(t.data(), uint32_t(t.size()));
        QelZStorageMemoryWrite dst;
        st = QelZHuffman::UncompressHuffman(&src, &dst, 300, 2, &order, nullptr, 0);
        pos = src.GetMarker();
        EXPECT_EQ(st, -1) << cut;
        EXPECT_EQ(pos, 0) << cut;
        const Bytes got = Content(dst);
        EXPECT_LE(got.size(), in.size());
        EXPECT_TRUE(std::equal(got.begin(), got.end(), in.begin())) << cut;
    }
    // A session that claims fewer bytes than its code: decoding stops at the session's end.
    Bytes shorter = s;
    const uint32_t len = uint32_t(s.size() - 3);
    std::memcpy(shorter.data(), &len, 4);
    int16_t st = 0;
    Uncompress(shorter, 0, &st, 300, 2);
    EXPECT_EQ(st, -1);

    // An escape announcing a value the tree already holds: 1 0x61 (a), then escape 00 0x61.
    const Bytes twice = {0xB0, 0x8C, 0x20};
    QelZStorageMemBrowse src(twice.data(), uint32_t(twice.size()));
    QelZStorageMemoryWrite dst;
    QelZHuffman h;
    EXPECT_EQ(h.Decode(&src, &dst, 32767), -1);
    EXPECT_EQ(Content(dst), Text("a"));
}

TEST(QelZHuffman, FrequencyTable) {
    const Bytes in = Text("abracadabra");
    int32_t table[256];
    QelZStorageMemBrowse browse(in.data(), uint32_t(in.size()));
    browse.SetMarker(3, QelZStorage::FROM_BEGIN);
    ASSERT_EQ(QelZHuffman::MakeFrequencyTable(&browse, table), 0);
    EXPECT_EQ(table['a'], 4);  // read from the position: "acadabra"
    QelZStorageMemoryWrite mem;
    int32_t n = int32_t(in.size());
    mem.Write(in.data(), n);
    ASSERT_EQ(QelZHuffman::MakeFrequencyTable(&mem, table), 0);
    EXPECT_EQ(table['a'], 5);  // over the whole memory
    EXPECT_EQ(table['b'], 2);
    EXPECT_EQ(table['z'], 0);
}

}  // namespace
