// The Photoshop file reader on made files: refused headers and sections, row tables, PackBits
// rows, and every truncation.
#include "qelz/layer/QelZPSFile.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qelz/exif/QelZIptcRecord.h"
#include "qelz/io/QelZStorageMemBrowse.h"
#include "qelz/layer/PsdBytes.h"

namespace {

using psdtest::Bytes;
using psdtest::Psd;
using psdtest::Put16;
using psdtest::Put32;

struct Opened {
    Bytes bytes;
    std::unique_ptr<QelZStorageMemBrowse> storage;
    QelZPSFile file;
    int16_t status = 0;
};

std::unique_ptr<Opened> Open(const Bytes& bytes) {
    std::unique_ptr<Opened> o(new Opened);
    o->bytes = bytes;
    o->storage.reset(new QelZStorageMemBrowse(o->bytes.data(), uint32_t(o->bytes.size())));
    o->status = o->file.Read(o->storage.get());
    return o;
}

Bytes Line(Opened& o, int32_t channel, int32_t row, int16_t* status = nullptr) {
    uint8_t* out = nullptr;
    const int16_t st = o.file.ReadLine(o.storage.get(), channel, row, out);
    if (status) *status = st;
    std::unique_ptr<uint8_t[]> hold(out);
    if (st != 0 || !out) return Bytes();
    return Bytes(out, out + size_t(o.file.ImageWidth()) * o.file.Depth() / 8);
}

TEST(QelZPSFile, RefusesBadHeadersAndSections) {
    struct Case {
        const char* what;
        void (*change)(Psd&);
        int16_t status;
    } cases[] = {
        {"valid raw", [](Psd&) {}, 0},
        {"signature", [](Psd& p) { p.signature = "8BPX"; }, -1},
        {"version 2", [](Psd& p) { p.version = 2; }, -1},
        {"version 0", [](Psd& p) { p.version = 0; }, -1},
        {"depth 1", [](Psd& p) { p.depth = 1; }, -1},
        {"depth 32", [](Psd& p) { p.depth = 32; }, -1},
        {"16-bit", [](Psd& p) { p.depth = 16; p.RawImage(); }, 0},
        {"compression 2", [](Psd& p) { p.compression = 2; }, -1},
        {"compression 3", [](Psd& p) { p.compression = 3; }, -1},
        {"no compression word", [](Psd& p) { p.stopAfterSections = true; }, -1},
        {"0 channels", [](Psd& p) { p.channels = 0; }, -1},
        {"57 channels", [](Psd& p) { p.channels = 57; p.RawImage(); }, -1},
        {"56 channels", [](Psd& p) { p.channels = 56; p.RawImage(); }, 0},
        {"width 0", [](Psd& p) { p.width = 0; }, -1},
        {"height 0", [](Psd& p) { p.height = 0; }, -1},
        {"width 30001", [](Psd& p) { p.width = 30001; p.RawImage(); }, -1},
        {"height 30001", [](Psd& p) { p.height = 30001; p.RawImage(); }, -1},
        {"negative height", [](Psd& p) { p.height = 0xFFFFFFFE; }, -1},
        {"56 channels x 30000 rows, raw, small file", [](Psd& p) { p.channels = 56; p.height = 30000; p.width = 1; }, -1},
        {"56 channels x 30000 rows, RLE, small file", [](Psd& p) { p.channels = 56; p.height = 30000; p.compression = 1; p.image.assign(64, 0); }, -1},
        {"raw data one byte short", [](Psd& p) { p.image.pop_back(); }, -1},
        {"colour-mode length past the end", [](Psd& p) { p.colourLength = 1000; }, -1},
        {"colour-mode length near 2^32", [](Psd& p) { p.colourLength = 0xFFFFFFF0; }, -1},
        {"resource length near 2^32", [](Psd& p) { p.resourceLength = 0xFFFFFFFF; }, -1},
        {"layer length near 2^32", [](Psd& p) { p.layerLength = 0xFFFFFFFC; }, -1},
        {"layer length 2^31", [](Psd& p) { p.layerLength = 0x80000000; }, -1},
        {"colour data passed over", [](Psd& p) { p.colour.assign(768, 0x55); }, 0},
        {"layer section passed over", [](Psd& p) { p.layers = {0, 0, 0, 4, 0, 1, 9, 9}; }, 0},
        {"layer info longer than its section", [](Psd& p) { p.layers = {0, 0, 0x10, 0, 0, 1}; }, 0},
        {"resource section not 8BIM", [](Psd& p) { p.resources = {'8', 'B', 'I', 'X', 0, 0, 0, 0, 0, 0, 0, 0}; }, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Psd p;
        p.RawImage();
        c.change(p);
        std::unique_ptr<Opened> o = Open(p.Build());
        EXPECT_EQ(o->status, c.status);
        if (c.status == 0) {
            int16_t st = -9;
            EXPECT_EQ(Line(*o, o->file.NumberOfChannel() - 1, o->file.ImageHeight() - 1, &st).size(),
                      size_t(o->file.ImageWidth()) * o->file.Depth() / 8);
            EXPECT_EQ(st, 0);
        } else {
            EXPECT_EQ(o->file.RowOffset(0, 0), nullptr);  // no tables after a refusal
        }
    }
    QelZPSFileHead head;
    EXPECT_TRUE(head.IsValid());
    head.SetVersion(2);
    EXPECT_FALSE(head.IsValid());
    QELZPHOTOSHOPFILEHEAD record;
    std::memcpy(&record, Psd().Build().data(), sizeof(record));
    record.m_Version[1] = 2;
    EXPECT_FALSE(QelZPSFileHead(record).IsValid());
    record.m_Version[1] = 1;
    const QelZPSFileHead fromRecord(record);
    EXPECT_TRUE(fromRecord.IsValid());
    EXPECT_EQ(fromRecord.ImageWidth(), 10);
    EXPECT_EQ(fromRecord.NumberOfChannel(), 3);
}

TEST(QelZPSFile, RawRowTables) {
    Psd p;
    p.RawImage();
    std::unique_ptr<Opened> o = Open(p.Build());
    ASSERT_EQ(o->status, 0);
    EXPECT_EQ(o->file.Compression(), 0);
    EXPECT_EQ(o->file.ColorMode(), 3);
    const int32_t afterWord = 26 + 12 + 2;
    const struct {
        int32_t channel, row, offset;
    } rows[] = {{0, 0, 0}, {0, 1, 10}, {1, 0, 20}, {1, 1, 30}, {2, 1, 50}};
    for (const auto& r : rows) {
        const QelZPSImageRowOffset* e = o->file.RowOffset(r.channel, r.row);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->TopOffset(), afterWord + r.offset);
        EXPECT_EQ(e->RowBytes(), 10);
        EXPECT_EQ(Line(*o, r.channel, r.row),
                  Bytes(p.image.begin() + r.offset, p.image.begin() + r.offset + 10));
    }
    // Rows in any order, any number of times.
    EXPECT_EQ(Line(*o, 0, 0), Bytes(p.image.begin(), p.image.begin() + 10));

    // 16-bit rows are twice as long, samples big-endian as stored.
    Psd w;
    w.depth = 16;
    w.channels = 1;
    w.RawImage();
    std::unique_ptr<Opened> o16 = Open(w.Build());
    ASSERT_EQ(o16->status, 0);
    EXPECT_EQ(o16->file.RowOffset(0, 1)->RowBytes(), 20);
    EXPECT_EQ(Line(*o16, 0, 1), Bytes(w.image.begin() + 20, w.image.end()));

    // Channels and rows outside the image.
    for (auto cr : {std::make_pair(-1, 0), std::make_pair(3, 0), std::make_pair(0, -1), std::make_pair(0, 2)}) {
        uint8_t sentinel = 0;
        uint8_t* out = &sentinel;
        EXPECT_EQ(o->file.ReadLine(o->storage.get(), cr.first, cr.second, out), -1);
    }
    QelZPSFile empty;
    uint8_t* out = nullptr;
    EXPECT_EQ(empty.ReadLine(o->storage.get(), 0, 0, out), -1);
}

TEST(QelZPSFile, PackBitsRows) {
    const uint8_t a = 'a', b = 'b', c = 'c', d = 'd';
    struct Case {
        const char* what;
        Bytes source;
        int32_t size;
        Bytes expected;  // the whole row
    } cases[] = {
        {"literal then run", {0x02, a, b, c, 0xFE, d}, 6, {a, b, c, d, d, d}},
        {"run of -128 limited by the row", {0x80, 7}, 100, Bytes(100, 7)},
        {"run of -128 within a longer row", {0x80, 7}, 131, [] { Bytes e(129, 7); e.resize(131, 0); return e; }()},
        {"row cut at its size", {0x05, 1, 2, 3, 4, 5, 6, 0xFD, 9}, 3, {1, 2, 3}},
        {"run cut at its size", {0x01, 1, 2, 0xF0, 9}, 4, {1, 2, 9, 9}},
        {"short literal leaves zeros", {0x04, 1, 2}, 5, {1, 2, 0, 0, 0}},
        {"lone last byte ignored", {0x00, 5, 0x03}, 3, {5, 0, 0}},
        {"run header without its byte", {0xFE}, 2, {0, 0}},
        {"no data", {}, 4, {0, 0, 0, 0}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Bytes row(size_t(k.size) + 8, 0);
        const int32_t got = QelZPSFile::UnpackBits(row.data(), k.size, k.source.data(), int32_t(k.source.size()));
        for (size_t i = size_t(k.size); i < row.size(); ++i) ASSERT_EQ(row[i], 0) << "wrote past the row";
        row.resize(size_t(k.size));
        EXPECT_EQ(row, k.expected);
        EXPECT_LE(got, k.size);

        // The same data as the only row of an RLE file.
        Psd p;
        p.channels = 1;
        p.height = 1;
        p.width = uint32_t(k.size);
        p.compression = 1;
        Put16(p.image, uint32_t(k.source.size()));
        p.image.insert(p.image.end(), k.source.begin(), k.source.end());
        std::unique_ptr<Opened> o = Open(p.Build());
        ASSERT_EQ(o->status, 0);
        EXPECT_EQ(Line(*o, 0, 0), k.expected);
    }
}

TEST(QelZPSFile, RleRowTables) {
    // Two channels of three rows; counts 3, 0, 2 / 1, 0x8001 (32769), 2 bytes.
    Psd p;
    p.channels = 2;
    p.height = 3;
    p.width = 30000;
    p.compression = 1;
    const uint32_t counts[6] = {3, 0, 2, 2, 0x8001, 2};
    for (uint32_t n : counts) Put16(p.image, n);
    const size_t tableEnd = 26 + 12 + 2 + 12;
    for (uint32_t n : counts) {
        Bytes row;
        while (row.size() + 2 <= n) {  // runs of 2 bytes (header, value)
            row.push_back(0x81);       // 128 copies
            row.push_back(uint8_t(row.size()));
        }
        if (row.size() < n) row.push_back(0x00);  // a lone header, ignored
        p.image.insert(p.image.end(), row.begin(), row.end());
    }
    std::unique_ptr<Opened> o = Open(p.Build());
    ASSERT_EQ(o->status, 0);
    EXPECT_EQ(o->file.Compression(), 1);
    size_t at = tableEnd;
    for (int32_t i = 0; i < 6; ++i) {
        const QelZPSImageRowOffset* e = o->file.RowOffset(i / 3, i % 3);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->TopOffset(), int32_t(at)) << i;
        EXPECT_EQ(e->RowBytes(), int32_t(counts[i])) << i;
        at += counts[i];
        EXPECT_EQ(Line(*o, i / 3, i % 3).size(), 30000u);
    }
    const Bytes big = Line(*o, 1, 1);
    EXPECT_EQ(big[0], 1);
    EXPECT_EQ(big[29999], uint8_t((29999 / 128) * 2 + 1));  // 16384 runs cover the whole row

    // The count table or the rows they announce run past the end of the file.
    Psd shortTable = p;
    shortTable.image.resize(7);
    EXPECT_EQ(Open(shortTable.Build())->status, -1);
    Psd shortRows = p;
    shortRows.image.pop_back();
    EXPECT_EQ(Open(shortRows.Build())->status, -1);
}

TEST(QelZPSFile, ImageResourcesAndIptc) {
    QelZIptcRecord rec;
    ASSERT_EQ(rec.AddDataSet(2, 25, "psd-keyword", 11), 0);
    QelZPSImageResource res;
    ASSERT_EQ(res.SetIptcRecord(&rec), 0);
    QelZBuffer<uint8_t> block;
    ASSERT_EQ(res.WriteToMemory(&block), 0);
    Psd p;
    p.RawImage();
    p.resources.assign(block.GetData(), block.GetData() + block.GetCount());
    std::unique_ptr<Opened> o = Open(p.Build());
    ASSERT_EQ(o->status, 0);
    EXPECT_EQ(o->file.ImageResource().GetSize(), 1);
    std::unique_ptr<QelZIptcRecord> back(o->file.GetIptcRecord());
    ASSERT_TRUE(back);
    ASSERT_EQ(back->GetIPTCCount(), 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(back->NthTag(0)->GetData())), "psd-keyword");

    // A second Read replaces everything; a failed one leaves no tables and no resources.
    Psd plain;
    plain.RawImage();
    const Bytes again = plain.Build();
    QelZStorageMemBrowse s(again.data(), uint32_t(again.size()));
    ASSERT_EQ(o->file.Read(&s), 0);
    EXPECT_EQ(o->file.ImageResource().GetSize(), 0);
    Psd bad;
    bad.version = 2;
    const Bytes badBytes = bad.Build();
    QelZStorageMemBrowse sb(badBytes.data(), uint32_t(badBytes.size()));
    EXPECT_EQ(o->file.Read(&sb), -1);
    EXPECT_EQ(o->file.RowOffset(0, 0), nullptr);
}

TEST(QelZPSFile, EveryTruncationGivesAStatus) {
    QelZIptcRecord rec;
    ASSERT_EQ(rec.AddDataSet(2, 120, "caption", 7), 0);
    QelZPSImageResource res;
    ASSERT_EQ(res.SetIptcRecord(&rec), 0);
    QelZBuffer<uint8_t> block;
    ASSERT_EQ(res.WriteToMemory(&block), 0);
    Psd raw;
    raw.resources.assign(block.GetData(), block.GetData() + block.GetCount());
    raw.colour.assign(6, 1);
    raw.layers = {0, 0, 0, 2, 0, 1, 0, 0};
    raw.RawImage();
    Psd rle = raw;
    rle.compression = 1;
    rle.image.clear();
    for (int i = 0; i < 6; ++i) Put16(rle.image, 4);
    for (int i = 0; i < 6; ++i) rle.image.insert(rle.image.end(), {0x02, 1, 2, 3});
    for (const Psd* p : {&raw, &rle}) {
        const Bytes whole = p->Build();
        ASSERT_EQ(Open(whole)->status, 0);
        for (size_t n = 0; n < whole.size(); ++n) {
            std::unique_ptr<Opened> o = Open(Bytes(whole.begin(), whole.begin() + long(n)));
            EXPECT_NE(o->status, 0) << n;
            uint8_t* out = nullptr;
            EXPECT_NE(o->file.ReadLine(o->storage.get(), 0, 0, out), 0);
            EXPECT_EQ(out, nullptr);
        }
    }
}

}  // namespace
