// Saved tiled images in the container file: records of every encode method and pixel size read
// back exactly, blocks stored once through the save table, records of the other byte order,
// damaged records, compressed colour, progress and cancel, and single-image files.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "qelz/geometry/QelZMapping2.h"
#include "qelz/io/QelZFileFormat.h"
#include "qelz/runtime/QelZProgress.h"
#include "qelz/tccb/QelZFileFormatTccb.h"
#include "qelz/tccb/QelZTccbSaveTbl.h"
#include "qelz/vm/QelZMemVirtual.h"
#include "SavedImageTestSupport.h"
#include "TccbTestSupport.h"

namespace {

using savedtest::Container;
using savedtest::Fill;
using savedtest::kPayload;
using savedtest::Pixels;

int32_t WordAt(const std::string& b, size_t at) {
    int32_t v = 0;
    std::memcpy(&v, &b[at], 4);
    return v;
}
void SetWord(std::string& b, size_t at, int32_t v) { std::memcpy(&b[at], &v, 4); }

int64_t FloorDiv(int64_t a, int64_t d) { return a / d - (a % d < 0 ? 1 : 0); }

// The positions of every word of a record that a reader of the other byte order swaps (header,
// lengths, references), the number of reference words and the record's end, found by walking
// the record as its layout describes.
struct RecordWords {
    std::vector<size_t> words;
    int32_t references = 0;
    int32_t parts = 0;  // coded parts written in place
    size_t end = 0;
};

RecordWords Walk(const std::string& b, size_t start) {
    RecordWords r;
    for (size_t i = 0; i < 12; ++i) r.words.push_back(start + 4 * i);
    const int32_t ps = WordAt(b, start + 4), W = WordAt(b, start + 8), H = WordAt(b, start + 12);
    const int32_t form = WordAt(b, start + 16), hs = WordAt(b, start + 20);
    const int32_t left = WordAt(b, start + 24), top = WordAt(b, start + 28);
    const int32_t width = WordAt(b, start + 32), height = WordAt(b, start + 36);
    const int32_t method = WordAt(b, start + 40), dataOffset = WordAt(b, start + 44);
    size_t p = start + size_t(hs);
    auto part = [&]() {
        const int32_t v = WordAt(b, p);
        r.words.push_back(p);
        p += 4;
        if (v < 0) {
            ++r.references;
        } else {
            ++r.parts;
            p += size_t(v);
        }
    };
    if (form == 0) {
        p += size_t(W) * size_t(H) * size_t(ps);
    } else {
        part();
    }
    if (width > 0 && height > 0) {
        p = start + size_t(dataOffset);
        if (method == 0) {
            p += size_t(width) * size_t(ps) * size_t(height);
        } else if (method == 1) {
            for (int32_t i = 0; i < height; ++i) part();
        } else if (method == 2) {
            part();
            for (int32_t i = 0; i < height; ++i) {
                const int32_t v = WordAt(b, p);
                r.words.push_back(p);
                p += 4;
                if (v == 0) break;
                p += size_t(v);
            }
        } else {
            const int64_t blocks = (FloorDiv(int64_t(left) + width - 1, W) - FloorDiv(left, W) + 1) *
                                   (FloorDiv(int64_t(top) + height - 1, H) - FloorDiv(top, H) + 1);
            for (int64_t i = 0; i < blocks; ++i) part();
        }
    }
    r.end = p;
    return r;
}

// Writes bytes as the file and makes its one entry end with them.
void WriteEntryFile(const std::string& path, std::string bytes) {
    SetWord(bytes, QelZFileFormat::kFileHeaderBytes, int32_t(bytes.size() - QelZFileFormat::kFileHeaderBytes));
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

// A progress that turns cancelled when asked the nth time (never when 0).
class CancelAt : public QelZProgress {
public:
    explicit CancelAt(int32_t n) : m_nLeft(n) {}
    uint8_t IsCancel() override {
        if (m_nLeft > 0 && --m_nLeft == 0) SetCancel();
        return QelZProgress::IsCancel();
    }

private:
    int32_t m_nLeft;
};

class SavedImage : public tccbtest::StoreFixture {
protected:
    Container File(const char* name = "rec.qel") const { return Container(dir.file(name)); }
    int32_t Allocated() const { return store()->GetAllocNum(); }

    // An image whose default colour is a pixel of its own, with rect (when given) patterned.
    QelZTccb* MakeImage(int32_t ps, const QelZRect* rect, uint32_t seed) {
        std::vector<unsigned char> def(size_t(ps), 0);
        tccbtest::PixelAt(-1, -1, seed + 1000, ps, def.data());
        QelZTccb* t = section->CreateTccb(ps, def.data(), ps, -1, 0, nullptr, -1);
        if (t && rect) Fill(t, *rect, seed);
        return t;
    }
    int16_t Write(const Container& c, QelZTccb* image, uint32_t method, QelZTccbSaveTbl* table = nullptr,
                  QelZProgress* progress = nullptr) {
        return c.Write([&](QelZFileFormat& f) { return section->WriteTccb(image, &f, method, progress, nullptr, table); });
    }
    QelZTccb* ReadBack(const Container& c, QelZTccbSaveTbl* table = nullptr, QelZProgress* progress = nullptr) {
        QelZTccb* image = nullptr;
        c.Read([&](QelZFileFormat& f) { image = section->ReadTccb(&f, 0, -1, 0, nullptr, progress, table); });
        return image;
    }
    // The whole store block behind an image's default block.
    std::string DefaultBlockBytes(QelZTccb* image) {
        const int32_t h = image->GetDefaultBlock();
        const void* p = store()->LockForReference(h);
        if (!p) return {};
        std::string s(static_cast<const char*>(p), store()->GetBlockSize());
        store()->UnlockForReference(h);
        return s;
    }
    // Same pixel size, valid rectangle, default block bytes, pixels around the valid rectangle
    // and far away.
    void ExpectSameImage(QelZTccb* a, QelZTccb* b) {
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->GetPixelSize(), a->GetPixelSize());
        EXPECT_EQ(b->GetValidRect(), a->GetValidRect());
        EXPECT_EQ(DefaultBlockBytes(b), DefaultBlockBytes(a));
        QelZRect around = a->GetValidRect().IsEmpty() ? QelZRect(-20, -20, 20, 20) : a->GetValidRect();
        around = QelZRect(around.left - 9, around.top - 9, around.right + 9, around.bottom + 9);
        EXPECT_EQ(Pixels(b, around), Pixels(a, around));
        std::vector<unsigned char> pa(size_t(a->GetPixelSize())), pb(pa.size());
        ASSERT_EQ(a->GetPixel(-1000000, 777777, pa.data()), 0);
        ASSERT_EQ(b->GetPixel(-1000000, 777777, pb.data()), 0);
        EXPECT_EQ(pa, pb);
    }
};

TEST_F(SavedImage, EveryMethodAndPixelSizeReadsBackExactly) {
    struct Case {
        uint32_t method;      // asked for
        bool compressor;      // the section has a colour codec
        uint32_t stored;      // the method the record holds
    };
    const Case methods[] = {
        {0, false, 0},  {1, false, 1}, {2, true, 2},
        // Compressed colour without a compressor, or of other pixels: coded rows instead.
        {2, false, 1},  {3, false, 3},
        // Any other value means blocks.
        {7, false, 3},
    };
    const QelZRect rect(-37, 5, 300, 200);
    uint32_t seed = 1;
    for (const Case& m : methods) {
        for (int32_t ps : {1, 2, 3, 4, 6, 8, 12, 16}) {
            for (bool empty : {false, true}) {
                SCOPED_TRACE(testing::Message() << "method " << m.method << " compressor " << m.compressor
                                                << " pixel size " << ps << (empty ? " empty" : ""));
                section->SetCompressor(m.compressor ? savedtest::TestDecompressor : nullptr,
                                       m.compressor ? savedtest::TestCompressor : nullptr);
                QelZTccb* a = MakeImage(ps, empty ? nullptr : &rect, ++seed);
                ASSERT_NE(a, nullptr);
                const Container c = File();
                ASSERT_EQ(Write(c, a, m.method), 0);
                const int32_t count = section->GetTccbNum();
                QelZTccb* b = nullptr;
                c.Read([&](QelZFileFormat& f) {
                    uint32_t stored = 99;
                    QelZRect r;
                    ASSERT_EQ(QelZTccbSection::ReadTccbEncodeMethod(&f, &stored, &r), 0);
                    EXPECT_EQ(stored, (m.stored == 2 && ps != 4) ? 1u : m.stored);
                    EXPECT_EQ(r, empty ? QelZRect(0, 0, 0, 0) : rect);
                    // Optimise modes vary with the case; they never change pixels.
                    b = section->ReadTccb(&f, uint8_t(seed % 3), 0, 5, "back", nullptr, nullptr);
                });
                ExpectSameImage(a, b);
                if (!b) continue;
                EXPECT_EQ(section->GetTccbNum(), count + 1);
                EXPECT_EQ(section->GetTccb(0), b);
                EXPECT_EQ(b->GetCreationTag(), 5);
                EXPECT_STREQ(b->GetName(), "back");
                EXPECT_EQ(section->DisposeTccb(a), 0);
                EXPECT_EQ(section->DisposeTccb(b), 0);
            }
        }
    }
}

TEST_F(SavedImage, OneSaveTableStoresEveryBlockOnce) {
    QelZTccb* a = MakeImage(4, nullptr, 3);
    const QelZRect rect(-100, -20, 400, 300);
    Fill(a, rect, 3);
    // Block (2, 0) gets the bytes of block (0, 0).
    const QelZRect first(0, 0, 128, 128);
    const std::vector<unsigned char> same = Pixels(a, first);
    ASSERT_EQ(a->SetPixel(QelZRect(256, 0, 384, 128), QelZRect(0, 0, 128, 128), same.data(), QelZPoint(128, 128)), 0);
    // Equal bytes alone are two blocks; block sharing makes them one, stored once.
    ASSERT_NE(a->GetBlock(2, 0), a->GetBlock(0, 0));
    ASSERT_EQ(section->Optimize(a, nullptr, nullptr, 0, 0, nullptr, nullptr), 0);
    ASSERT_EQ(a->GetBlock(2, 0), a->GetBlock(0, 0));

    const Container c = File();
    QelZTccbSaveTbl written;
    uint32_t second = 0;
    ASSERT_EQ(c.Write([&](QelZFileFormat& f) {
        if (int16_t st = section->WriteTccb(a, &f, 3, nullptr, nullptr, &written)) return st;
        f.GetFilePointer(&second);
        return section->WriteTccb(a, &f, 3, nullptr, nullptr, &written);
    }),
              0);
    const std::string bytes = morvelin_test::ReadWholeFile(c.path());
    const RecordWords r1 = Walk(bytes, kPayload);
    const RecordWords r2 = Walk(bytes, second);
    const int32_t blocks = (3 - (-1) + 1) * (2 - (-1) + 1);  // columns -1 .. 3, rows -1 .. 2
    // The first record: the default part and every block in place except the repeated one.
    EXPECT_EQ(r1.end, second);
    EXPECT_EQ(r1.parts, blocks);
    EXPECT_EQ(r1.references, 1);
    // The second: the header and one reference word for the default part and for every block.
    EXPECT_EQ(r2.references, blocks + 1);
    EXPECT_EQ(r2.parts, 0);
    EXPECT_EQ(r2.end, second + 48 + 4 * size_t(blocks + 1));
    EXPECT_EQ(r2.end, bytes.size());

    // Read with one table, the second image shares every block of the first.
    QelZTccbSaveTbl read;
    QelZTccb* b1 = nullptr;
    QelZTccb* b2 = nullptr;
    int32_t afterFirst = 0;
    c.Read([&](QelZFileFormat& f) {
        b1 = section->ReadTccb(&f, 0, -1, 0, nullptr, nullptr, &read);
        afterFirst = Allocated();
        b2 = section->ReadTccb(&f, 0, -1, 0, nullptr, nullptr, &read);
    });
    ExpectSameImage(a, b1);
    ExpectSameImage(a, b2);
    ASSERT_TRUE(b1 && b2);
    EXPECT_EQ(Allocated(), afterFirst);
    EXPECT_EQ(b2->GetDefaultBlock(), b1->GetDefaultBlock());
    for (int32_t r = -1; r <= 2; ++r)
        for (int32_t col = -1; col <= 3; ++col) EXPECT_EQ(b2->GetBlock(col, r), b1->GetBlock(col, r)) << col << "," << r;
    EXPECT_EQ(b1->GetBlock(2, 0), b1->GetBlock(0, 0));
    EXPECT_EQ(Ref(b1->GetBlock(0, 0)), 4);

    // Read with a table of its own, the second record resolves its references in the file.
    QelZTccb* alone = nullptr;
    c.Read([&](QelZFileFormat& f) {
        ASSERT_EQ(f.SetFilePointer(second), 0);
        alone = section->ReadTccb(&f, 0, -1, 0, nullptr, nullptr, nullptr);
    });
    ExpectSameImage(a, alone);
}

TEST_F(SavedImage, RecordsOfTheOtherByteOrderRead) {
    struct Case {
        uint32_t method;
        int32_t ps;
    };
    for (const Case& k : {Case{0, 4}, Case{1, 8}, Case{1, 3}, Case{3, 4}, Case{3, 12}}) {
        SCOPED_TRACE(testing::Message() << "method " << k.method << " pixel size " << k.ps);
        const QelZRect rect(-70, -3, 180, 140);
        QelZTccb* a = MakeImage(k.ps, &rect, 40 + k.ps);
        const Container c = File();
        QelZTccbSaveTbl written;
        uint32_t second = 0;
        ASSERT_EQ(c.Write([&](QelZFileFormat& f) {
            if (int16_t st = section->WriteTccb(a, &f, k.method, nullptr, nullptr, &written)) return st;
            f.GetFilePointer(&second);
            return section->WriteTccb(a, &f, k.method, nullptr, nullptr, &written);
        }),
                  0);
        std::string bytes = morvelin_test::ReadWholeFile(c.path());
        // Every word of the file header, the entry header and the two records swapped; coded
        // bytes left as they are.
        std::vector<size_t> words = {68, 72};
        for (size_t i = 0; i < 5; ++i) words.push_back(QelZFileFormat::kFileHeaderBytes + 4 * i);
        for (size_t start : {kPayload, size_t(second)})
            for (size_t w : Walk(bytes, start).words) words.push_back(w);
        for (size_t w : words) SetWord(bytes, w, int32_t(__builtin_bswap32(uint32_t(WordAt(bytes, w)))));
        SetWord(bytes, 64, -1);  // a big-endian file
        {
            std::ofstream out(c.path(), std::ios::binary | std::ios::trunc);
            out.write(bytes.data(), std::streamsize(bytes.size()));
        }
        QelZTccbSaveTbl read;
        QelZTccb* b1 = nullptr;
        QelZTccb* b2 = nullptr;
        c.Read([&](QelZFileFormat& f) {
            ASSERT_EQ(f.IsNeedLBConv(), 1);
            uint32_t method = 99;
            QelZRect r;
            ASSERT_EQ(QelZTccbSection::ReadTccbEncodeMethod(&f, &method, &r), 0);
            EXPECT_EQ(method, k.method);
            EXPECT_EQ(r, rect);
            b1 = section->ReadTccb(&f, 0, -1, 0, nullptr, nullptr, &read);
            b2 = section->ReadTccb(&f, 0, -1, 0, nullptr, nullptr, &read);
        });
        ExpectSameImage(a, b1);
        ExpectSameImage(a, b2);
    }
}

TEST_F(SavedImage, DamagedRecordsFailAndLeaveTheSectionAsItWas) {
    // Two records of 4-byte pixels: coded rows of 40 x 20, then blocks of 2 x 2 (the second
    // record of blocks is written twice with one table, so that its copy is all references).
    QelZTccb* rows = MakeImage(4, nullptr, 7);
    Fill(rows, QelZRect(0, 0, 40, 20), 7);
    QelZTccb* blocks = MakeImage(4, nullptr, 8);
    Fill(blocks, QelZRect(-10, -10, 100, 100), 8);
    const Container rowFile = File("rows.qel");
    ASSERT_EQ(Write(rowFile, rows, 1), 0);
    const Container blockFile = File("blocks.qel");
    QelZTccbSaveTbl written;
    uint32_t copyAt = 0;
    ASSERT_EQ(blockFile.Write([&](QelZFileFormat& f) {
        if (int16_t st = section->WriteTccb(blocks, &f, 3, nullptr, nullptr, &written)) return st;
        f.GetFilePointer(&copyAt);
        return section->WriteTccb(blocks, &f, 3, nullptr, nullptr, &written);
    }),
              0);
    const std::string goodRows = morvelin_test::ReadWholeFile(rowFile.path());
    const std::string goodBlocks = morvelin_test::ReadWholeFile(blockFile.path());
    const RecordWords rowWords = Walk(goodRows, kPayload);
    const RecordWords blockWords = Walk(goodBlocks, kPayload);
    const size_t s = kPayload;
    const size_t firstRow = rowWords.words[13];         // after the header and the default part
    const size_t firstBlock = blockWords.words[13];
    const size_t lastBlock = blockWords.words.back();
    const int32_t blockRoom = int32_t(store()->GetBlockSize()) + 1;

    using Edit = std::function<void(std::string&)>;
    auto word = [](size_t at, int32_t v) -> Edit { return [=](std::string& b) { SetWord(b, at, v); }; };
    struct Case {
        const char* what;
        bool blockRecord;  // else the rows record
        Edit edit;
        size_t readAt = 0;  // 0: the first record
    };
    const std::vector<Case> cases = {
        {"version 2", false, word(s, 2)},
        {"pixel size 0", false, word(s + 4, 0)},
        {"pixel size beyond a block", false, word(s + 4, 65537)},
        {"block width 0", false, word(s + 8, 0)},
        {"block sides whose product overflows", false,
         [&](std::string& b) {
             SetWord(b, s + 8, INT32_MAX);
             SetWord(b, s + 12, INT32_MAX);
         }},
        {"header size inside the header", false, word(s + 20, 44)},
        {"negative width", false, word(s + 32, -40)},
        {"right edge beyond the coordinates", false, word(s + 24, INT32_MAX - 10)},
        {"unknown default form", false, word(s + 16, 2)},
        {"unknown encode method", false, word(s + 40, 4)},
        {"default length 0", false, word(s + 48, 0)},
        {"default length beyond the file", false, word(s + 48, 1 << 20)},
        {"default length above a block", false, word(s + 48, blockRoom + 1)},
        {"row length 0", false, word(firstRow, 0)},
        {"row length above the row", false, word(firstRow, 40 * 4 + 2)},
        {"row length beyond the file", false, word(firstRow, int32_t(goodRows.size()))},
        {"unknown row form", false, [&](std::string& b) { b[firstRow + 4] = 2; }},
        {"row that decodes short", false, [&](std::string& b) { SetWord(b, firstRow, WordAt(b, firstRow) - 1); }},
        {"rows of another pixel size", false, word(s + 4, 8)},
        {"blocks of another geometry", true, word(s + 8, 64)},
        {"block length above a block", true, word(firstBlock, blockRoom + 1)},
        {"block that decodes short", true, [&](std::string& b) { b[firstBlock + 4] = 7; }},
        {"reference forward", true, word(firstBlock, int32_t(0x80000000u | uint32_t(firstBlock - s + 8)))},
        {"reference to itself", true, word(firstBlock, int32_t(0x80000000u | uint32_t(firstBlock - s)))},
        {"reference into the header", true, word(firstBlock, int32_t(0x80000000u))},
        {"reference before the file", true, word(lastBlock, int32_t(0x80000000u | 0x40000000u))},
        {"copy's reference to a damaged part", true, word(firstBlock, 3), size_t(copyAt)},
    };

    QelZTccbSaveTbl table;
    ASSERT_EQ(table.SetElement(12345, 99999), 0);
    auto expectNothingRead = [&](const Container& c, size_t at, const char* what) {
        const int32_t count = section->GetTccbNum();
        const int32_t allocated = Allocated();
        QelZTccb* image = nullptr;
        c.Read([&](QelZFileFormat& f) {
            if (at) {
                ASSERT_EQ(f.SetFilePointer(uint32_t(at)), 0);
            }
            image = section->ReadTccb(&f, 1, -1, 0, nullptr, nullptr, &table);
        });
        EXPECT_EQ(image, nullptr) << what;
        EXPECT_EQ(section->GetTccbNum(), count) << what;
        EXPECT_EQ(Allocated(), allocated) << what;
        EXPECT_EQ(table.GetBlockNum(), 1) << what;
    };
    for (const Case& k : cases) {
        std::string bytes = k.blockRecord ? goodBlocks : goodRows;
        k.edit(bytes);
        const Container& c = k.blockRecord ? blockFile : rowFile;
        WriteEntryFile(c.path(), bytes);
        expectNothingRead(c, k.readAt, k.what);
    }
    // Cut anywhere after the first header, the record the cut falls in fails (in the blocks
    // file the copy, read from its own start, once the cut passes the first record).
    for (const bool blockRecord : {false, true}) {
        const std::string& good = blockRecord ? goodBlocks : goodRows;
        const Container& c = blockRecord ? blockFile : rowFile;
        // Around every word, and spread over the coded bytes.
        std::vector<size_t> cuts;
        for (size_t start : {kPayload, size_t(copyAt)}) {
            if (!blockRecord && start != kPayload) continue;
            for (size_t w : Walk(good, start).words)
                for (size_t at : {w + 1, w + 4, w + 5}) cuts.push_back(at);
        }
        for (size_t at = kPayload + 48; at < good.size(); at += good.size() / 40 + 1) cuts.push_back(at);
        for (size_t cut : cuts) {
            if (cut < kPayload + 48 || cut >= good.size()) continue;
            WriteEntryFile(c.path(), good.substr(0, cut));
            expectNothingRead(c, blockRecord && cut >= copyAt ? size_t(copyAt) : 0, "truncated");
        }
    }
    // The undamaged files still read.
    WriteEntryFile(rowFile.path(), goodRows);
    ExpectSameImage(rows, ReadBack(rowFile));
    WriteEntryFile(blockFile.path(), goodBlocks);
    ExpectSameImage(blocks, ReadBack(blockFile));
}

TEST_F(SavedImage, CompressedColourWithItsCodec) {
    const QelZRect rect(0, 0, 70, 30);
    QelZTccb* a = MakeImage(4, nullptr, 9);
    Fill(a, rect, 9);
    void* data = nullptr;
    uint32_t length = 0;
    ASSERT_EQ(savedtest::TestCompressor(a, &data, &length, nullptr), 0);
    const Container c = File();
    ASSERT_EQ(c.Write([&](QelZFileFormat& f) { return QelZTccbSection::WriteEncodedImage(&f, 2, data, length, 70, 30); }), 0);
    ::operator delete(data);

    // The record's alpha rows end at once: the colour is the codec's, the alpha what it left.
    section->SetCompressor(savedtest::TestDecompressor, savedtest::TestCompressor);
    QelZTccb* b = nullptr;
    c.Read([&](QelZFileFormat& f) {
        uint32_t before = 0, after = 1;
        ASSERT_EQ(f.GetFilePointer(&before), 0);
        uint32_t method = 0;
        QelZRect r;
        ASSERT_EQ(QelZTccbSection::ReadTccbEncodeMethod(&f, &method, &r), 0);
        ASSERT_EQ(f.GetFilePointer(&after), 0);
        EXPECT_EQ(after, before);
        EXPECT_EQ(method, 2u);
        EXPECT_EQ(r, rect);
        b = section->ReadTccb(&f, 0, -1, 0, nullptr, nullptr, nullptr);
    });
    ASSERT_NE(b, nullptr);
    std::vector<unsigned char> expected = Pixels(a, rect);
    for (size_t i = 3; i < expected.size(); i += 4) expected[i] = savedtest::kDecodedAlpha;
    EXPECT_EQ(Pixels(b, rect), expected);
    EXPECT_EQ(b->GetValidRect(), rect);

    // Without the codec, or when it fails, the image keeps its default colour.
    for (auto decompressor : {static_cast<QelZTccbSection::Decompressor>(nullptr),
                              +[](QelZTccb*, const void*, uint32_t, int32_t, int32_t, uint8_t) -> int16_t { return -3; }}) {
        section->SetCompressor(decompressor, nullptr);
        QelZTccb* plain = ReadBack(c);
        ASSERT_NE(plain, nullptr);
        EXPECT_EQ(Pixels(plain, rect), std::vector<unsigned char>(expected.size(), 0));
    }

    // Written by the section itself, colour and alpha come back.
    section->SetCompressor(savedtest::TestDecompressor, savedtest::TestCompressor);
    ASSERT_EQ(Write(c, a, 2), 0);
    ExpectSameImage(a, ReadBack(c));
}

TEST_F(SavedImage, ProgressCountsRowsAndCancelStops) {
    const QelZRect rect(0, 0, 64, 100);
    QelZTccb* a = MakeImage(4, &rect, 11);
    const Container c = File();
    // Rows report every 32 rows from the first: rows 0, 32, 64, 96.
    {
        QelZProgress progress;
        progress.StartProgress(1000);
        ASSERT_EQ(Write(c, a, 1, nullptr, &progress), 0);
        EXPECT_EQ(progress.GetCount(), 4 * 32);
    }
    for (uint32_t method : {1u, 3u}) {
        SCOPED_TRACE(method);
        CancelAt cancelWrite(2);
        cancelWrite.StartProgress(1000);
        if (method == 1) {
            EXPECT_EQ(Write(c, a, method, nullptr, &cancelWrite), 1);
        }
        ASSERT_EQ(Write(c, a, method), 0);
        const int32_t count = section->GetTccbNum();
        const int32_t allocated = Allocated();
        CancelAt cancelRead(1);
        cancelRead.StartProgress(1 << 20);
        EXPECT_EQ(ReadBack(c, nullptr, &cancelRead), nullptr);
        EXPECT_EQ(section->GetTccbNum(), count);
        EXPECT_EQ(Allocated(), allocated);
        // The read reports the position it reached in the file.
        QelZProgress progress;
        progress.StartProgress(1 << 20);
        ExpectSameImage(a, ReadBack(c, nullptr, &progress));
        EXPECT_GT(progress.GetCount(), 0);
        EXPECT_LE(progress.GetCount(), int32_t(morvelin_test::ReadWholeFile(c.path()).size()));
    }
}

TEST_F(SavedImage, SingleImageFiles) {
    const QelZRect rect(-50, 10, 650, 410);
    QelZTccb* a = MakeImage(4, &rect, 12);
    const QelZFileSpecify spec(dir.file("pic.zoi").c_str());
    ASSERT_EQ(section->WriteTccb(a, &spec, 3, nullptr, nullptr), 0);
    EXPECT_FALSE(tccbtest::Exists(dir.file("pic.zoi.tmp")));
    QelZRect valid;
    ASSERT_EQ(QelZTccbSection::ReadTccbValidRect(&valid, &spec), 0);
    EXPECT_EQ(valid, rect);
    ExpectSameImage(a, section->ReadTccb(&spec, 0, -1, 0, nullptr, nullptr));

    // The thumbnail entry comes first: the valid rectangle fitted into 200 x 200.
    {
        QelZFileFormat f;
        ASSERT_EQ(f.OpenForRead(&spec), 0);
        uint32_t type = 0;
        ASSERT_EQ(f.ReadSessionHeader(&type, nullptr, nullptr), 0);
        EXPECT_EQ(type, 256u);
        QelZTccb* thumb = section->ReadTccb(&f, 0, -1, 0, nullptr, nullptr, nullptr);
        ASSERT_NE(thumb, nullptr);
        const QelZRect t = thumb->GetValidRect();
        EXPECT_EQ(t.left, 0);
        EXPECT_EQ(t.right, 200);
        EXPECT_GE(t.top, 0);
        EXPECT_LE(t.bottom, 200);
        EXPECT_NEAR(double(t.Height()), 200.0 * 400 / 700, 2.0);
        // Its pixels are the image's nearest pixels at that scale.
        QelZMapping2 fit;
        ASSERT_EQ(fit.FittingInSide(rect, QelZRect(0, 0, 200, 200), 0.0, 1e10), 0);
        for (const QelZPoint p : {QelZPoint(0, t.top), QelZPoint(101, 77), QelZPoint(199, t.bottom - 1)}) {
            const QelZPoint from = fit.Rconvert(p);
            uint32_t want = 0, got = 1;
            ASSERT_EQ(a->GetPixel(from.x, from.y, &want), 0);
            ASSERT_EQ(thumb->GetPixel(p.x, p.y, &got), 0);
            EXPECT_EQ(got, want) << p.x << "," << p.y;
        }
        ASSERT_EQ(f.ReadSessionHeader(&type, nullptr, nullptr), 0);
        EXPECT_EQ(type, 1u);
    }

    // A smaller image saved over it leaves no byte of the larger one behind.
    const QelZRect small(0, 0, 20, 10);
    QelZTccb* b = MakeImage(4, &small, 13);
    const QelZFileSpecify fresh(dir.file("fresh.zoi").c_str());
    ASSERT_EQ(section->WriteTccb(b, &fresh, 1, nullptr, nullptr), 0);
    ASSERT_EQ(section->WriteTccb(b, &spec, 1, nullptr, nullptr), 0);
    EXPECT_EQ(morvelin_test::ReadWholeFile(dir.file("pic.zoi")), morvelin_test::ReadWholeFile(dir.file("fresh.zoi")));
    ExpectSameImage(b, section->ReadTccb(&spec, 0, -1, 0, nullptr, nullptr));

    // A save that fails (cancelled) leaves the earlier file as it was and nothing else.
    const std::string before = morvelin_test::ReadWholeFile(dir.file("pic.zoi"));
    CancelAt cancel(1);
    cancel.StartProgress(1000);
    EXPECT_EQ(section->WriteTccb(a, &spec, 1, &cancel, nullptr), 1);
    EXPECT_EQ(morvelin_test::ReadWholeFile(dir.file("pic.zoi")), before);
    EXPECT_FALSE(tccbtest::Exists(dir.file("pic.zoi.tmp")));

    // Files without an image entry, of another record version, or missing.
    const Container other = File("other.qel");
    ASSERT_EQ(Write(other, b, 1), 0);  // its entry has type 1
    std::string bytes = morvelin_test::ReadWholeFile(other.path());
    SetWord(bytes, kPayload, 2);
    WriteEntryFile(other.path(), bytes);
    EXPECT_EQ(QelZTccbSection::ReadTccbValidRect(&valid, &other.spec()), QelZFileFormat::kErrVersion);
    SetWord(bytes, QelZFileFormat::kFileHeaderBytes + 8, 256);
    WriteEntryFile(other.path(), bytes);
    EXPECT_EQ(QelZTccbSection::ReadTccbValidRect(&valid, &other.spec()), QelZFileFormat::kErrRead);
    EXPECT_EQ(section->ReadTccb(&other.spec(), 0, -1, 0, nullptr, nullptr), nullptr);
    const QelZFileSpecify missing(dir.file("missing.zoi").c_str());
    EXPECT_NE(QelZTccbSection::ReadTccbValidRect(&valid, &missing), 0);
    EXPECT_EQ(section->ReadTccb(&missing, 0, -1, 0, nullptr, nullptr), nullptr);
}

TEST_F(SavedImage, SavingWhileAnotherThreadReadsTheImage) {
    // Readers take the image's lock and then the section's; the save keeps the same order, so
    // neither can hold what the other waits for.
    const QelZRect rect(0, 0, 300, 200);
    QelZTccb* a = MakeImage(4, &rect, 14);
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        uint32_t px = 0;
        for (int32_t i = 0; !stop.load(); ++i) a->GetPixel(i % 300, (i / 300) % 200, &px);
    });
    const QelZFileSpecify spec(dir.file("busy.zoi").c_str());
    for (int i = 0; i < 10; ++i) ASSERT_EQ(section->WriteTccb(a, &spec, 3, nullptr, nullptr), 0);
    stop = true;
    reader.join();
    ExpectSameImage(a, section->ReadTccb(&spec, 0, -1, 0, nullptr, nullptr));
}

}  // namespace
