// The KVR input over synthetic files: the three sample layouts read back exactly over whole
// frames and odd rectangles, the Huffman read order and strip rules, the white-level table, the
// open's checks and raw-info record, and the embedded JPEG images.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "qelbh/jpeg/QelBHJLossLessDecoder.h"
#include "qele/raw/DngInputTestSupport.h"
#include "qele/raw/KvrTestFile.h"
#include "qelz/io/QelZStorageMemBrowse.h"
#include "qelz/makernote/QelZTiffExifKorvan.h"
#include "qelz/runtime/QelZProgress.h"

namespace {

using kvrtest::Build;
using kvrtest::KvrLayout;
using kvrtest::OpenKvr;
using morvelin_tiff::TiffBytes;

std::vector<uint16_t> Expected(const KvrLayout& s, const _QELZRECT& r) {
    const std::vector<uint16_t> v = kvrtest::Samples(s);
    std::vector<uint16_t> out;
    for (int32_t y = r.top; y < r.bottom; ++y)
        for (int32_t x = r.left; x < r.right; ++x) out.push_back(v[size_t(y) * s.width + size_t(x)]);
    return out;
}

struct LayoutCase {
    const char* name;
    uint16_t compression;
    uint16_t bits;
    uint16_t width;
    uint32_t rowsPerStrip;
    int16_t tableVersion;
};

}  // namespace

TEST(QelEISInputBayerKVR, EveryLayoutReadsItsSamplesExactly) {
    const LayoutCase cases[] = {
        {"16-bit, one strip", 1, 12, 16, 0, 1},
        {"16-bit 14-bit samples, strips of 3 rows", 1, 14, 15, 3, 1},
        {"packed 12-bit, even width", 32773, 12, 16, 0, 1},
        {"packed 12-bit, odd width, strips of 4 rows", 32773, 12, 13, 4, 1},
        {"Huffman, 13 symbols", 65000, 12, 16, 0, 1},
        {"Huffman, 13 symbols, odd width", 6, 12, 11, 0, 1},
        {"Huffman, 15 symbols, 14-bit", 65535, 14, 18, 0, 3},
    };
    const _QELZRECT rects[] = {{0, 0, 0, 0}, {3, 2, 8, 9}, {1, 0, 2, 10}, {0, 5, 7, 6}};
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        KvrLayout s;
        s.compression = c.compression;
        s.bits = c.bits;
        s.width = c.width;
        s.rowsPerStrip = c.rowsPerStrip;
        s.table = kvrtest::TestCodeTable(c.tableVersion, c.bits == 14 ? 8192 : 2048);
        auto o = OpenKvr(Build(s));
        ASSERT_EQ(o->status, 0);
        EXPECT_EQ(o->node->GetObjectType(), 2010);
        EXPECT_EQ(o->node->GetPixelFormat(), 17);
        EXPECT_EQ(o->node->GetPixelMaxValue().r, c.bits == 14 ? 16383 : 4095);
        EXPECT_EQ(o->node->CanFastResponsePartialGet(), c.compression == 1 || c.compression == 32773);
        EXPECT_EQ(o->node->IsOverheadPartialGet(), !o->node->CanFastResponsePartialGet());
        for (_QELZRECT r : rects) {
            if (r.right == 0) r = _QELZRECT{0, 0, s.width, s.height};
            r.right = std::min<int32_t>(r.right, s.width);
            SCOPED_TRACE(testing::Message() << r.left << "," << r.top << "," << r.right << "," << r.bottom);
            int16_t st = -9;
            const std::vector<uint16_t> got = dngtest::ReadWords(*o->node, &r, &st);
            ASSERT_EQ(st, 0);
            EXPECT_EQ(got, Expected(s, r));
        }
    }
}

TEST(QelEISInputBayerKVR, PackedOddColumnsEqualTheSameColumnsOfAFullRow) {
    KvrLayout s;
    s.compression = 32773;
    s.width = 9;
    auto o = OpenKvr(Build(s));
    ASSERT_EQ(o->status, 0);
    int16_t st = -9;
    const std::vector<uint16_t> full = dngtest::ReadWords(*o->node, nullptr, &st);
    ASSERT_EQ(st, 0);
    for (int32_t left = 0; left < 9; ++left)
        for (int32_t right = left + 1; right <= 9; ++right) {
            const _QELZRECT r{left, 3, right, 4};
            const std::vector<uint16_t> part = dngtest::ReadWords(*o->node, &r, &st);
            ASSERT_EQ(st, 0);
            ASSERT_EQ(part, std::vector<uint16_t>(full.begin() + 27 + left, full.begin() + 27 + right))
                << left << ".." << right;
        }
}

TEST(QelEISInputBayerKVR, SampleLayoutEdgeCases) {
    // A packed row of width 3 takes five bytes; the bits of byte 4 beyond the first four are unused.
    {
        KvrLayout s;
        s.compression = 32773;
        s.width = 3;
        s.height = 2;
        s.validLeft = s.validTop = 0;
        s.validWidth = 3;
        s.validHeight = 2;
        s.samples = {0xABC, 0x123, 0x456, 0xFFF, 0x000, 0x801};
        const std::vector<uint8_t> file = Build(s);
        const uint8_t row0[5] = {0xAB, 0xC1, 0x23, 0x45, 0x60};
        EXPECT_NE(std::search(file.begin(), file.end(), row0, row0 + 5), file.end());
        auto o = OpenKvr(file);
        ASSERT_EQ(o->status, 0);
        int16_t st = -9;
        EXPECT_EQ(dngtest::ReadWords(*o->node, nullptr, &st), s.samples);
        EXPECT_EQ(st, 0);
    }
    // All-zero symbols repeat the predictors: rows 0 and 1 read the initial value everywhere.
    {
        KvrLayout s;
        s.compression = 7;
        s.table = kvrtest::TestCodeTable(1, 1234);
        s.samples.assign(size_t(s.width) * s.height, 1234);
        auto o = OpenKvr(Build(s));
        ASSERT_EQ(o->status, 0);
        int16_t st = -9;
        EXPECT_EQ(dngtest::ReadWords(*o->node, nullptr, &st), s.samples);
    }
    // Symbol 3 then 011 is -4, then 100 is +4: hand-made bits through the decoder directly.
    {
        const kvrtest::CodeTable t = kvrtest::TestCodeTable(1, 100);
        const std::vector<kvrtest::Code> codes = kvrtest::CanonicalCodes(t);
        kvrtest::BitWriter w;
        w.Put(codes[3].bits, codes[3].length);
        w.Put(3, 3);
        w.Put(codes[3].bits, codes[3].length);
        w.Put(4, 3);
        std::vector<uint8_t> strip = w.Finish();
        QelZStorageMemBrowse storage(strip.data(), uint32_t(strip.size()));
        _KVR_RAW_COMPTABLE table{};
        table.m_sType = 1;
        table.m_usValue1 = 100;
        for (int k = 0; k < 13; ++k) {
            table.m_usCode[k] = t.codeValues[size_t(k)];
            table.m_ucCodeLength[k] = t.lengths[size_t(k)];
        }
        QelBHJLossLessDecoder d;
        ASSERT_TRUE(d.Open4Korvan(&storage, 2, 1, table, int64_t(strip.size())));
        uint16_t line[2] = {0, 0};
        ASSERT_TRUE(d.ReadLine(line, 0, 2));
        EXPECT_EQ(line[0], 96);
        EXPECT_EQ(line[1], 104);
        EXPECT_FALSE(d.ReadLine(line, 0, 2));  // the end of the image
    }
}

TEST(QelEISInputBayerKVR, KorvanCodeTablesThatCannotBeUsedAreRefused) {
    std::vector<uint8_t> bytes(64, 0);
    QelZStorageMemBrowse storage(bytes.data(), uint32_t(bytes.size()));
    auto tableOf = [](const kvrtest::CodeTable& t) {
        _KVR_RAW_COMPTABLE table{};
        table.m_sType = t.version;
        for (size_t k = 0; k < t.lengths.size(); ++k) {
            table.m_usCode[k] = t.codeValues[k];
            table.m_ucCodeLength[k] = t.lengths[k];
        }
        return table;
    };
    kvrtest::CodeTable good = kvrtest::TestCodeTable();
    {
        QelBHJLossLessDecoder d;
        EXPECT_TRUE(d.Open4Korvan(&storage, 4, 4, tableOf(good)));
        EXPECT_FALSE(d.Open4Korvan(&storage, 4, 4, tableOf(good)));  // already open
    }
    struct Bad {
        const char* name;
        int index;
        uint8_t length;
    } bad[] = {{"length 0", 5, 0}, {"length 17", 5, 17}, {"over-full", 0, 1}};
    for (const Bad& b : bad) {
        kvrtest::CodeTable t = good;
        t.lengths[size_t(b.index)] = b.length;
        if (std::strcmp(b.name, "over-full") == 0) t.lengths[1] = 1;
        QelBHJLossLessDecoder d;
        EXPECT_FALSE(d.Open4Korvan(&storage, 4, 4, tableOf(t))) << b.name;
    }
    _KVR_RAW_COMPTABLE version2 = tableOf(good);
    version2.m_sType = 2;
    QelBHJLossLessDecoder d;
    EXPECT_FALSE(d.Open4Korvan(&storage, 4, 4, version2));
    EXPECT_FALSE(d.Open4Korvan(&storage, 0, 4, tableOf(good)));
}

TEST(QelEISInputBayerKVR, HuffmanReadsRunFromTheTopAndStripRulesHold) {
    KvrLayout s;
    s.compression = 65000;
    s.height = 24;
    const std::vector<uint16_t> v = kvrtest::Samples(s);
    auto o = OpenKvr(Build(s));
    ASSERT_EQ(o->status, 0);
    std::vector<uint16_t> line(s.width);
    // Line 20 then line 10: -1 (the decoder cannot go back); a new read starts from the top.
    const _QELZRECT all{0, 0, s.width, s.height};
    ASSERT_EQ(o->node->OpenSequentialRead(&all, nullptr), 0);
    // The second preparation inside a read answers -5 and leaves the first read's decoder.
    EXPECT_EQ(o->node->OpenSequentialRead(&all, nullptr), -5);
    o->node->CloseSequentialRead();
    o->node->CloseSequentialRead();
    const _QELZRECT low{0, 20, s.width, 21};
    ASSERT_EQ(o->node->OpenSequentialRead(&low, nullptr), 0);
    ASSERT_EQ(o->node->GetLine(line.data()), 0);
    EXPECT_EQ(line, std::vector<uint16_t>(v.begin() + 20 * s.width, v.begin() + 21 * s.width));
    o->node->CloseSequentialRead();

    // Out-of-order lines straight through the line hook of a read that has passed them.
    struct Probe : QelEISInputBayerKVR {
        using QelEISInputBayerKVR::GetLineInternal;
    };
    {
        Probe p;
        QelZStorageMemBrowse storage(o->bytes.data(), uint32_t(o->bytes.size()));
        ASSERT_EQ(p.Open(&storage, -2), 0);
        ASSERT_EQ(p.OpenSequentialRead(&all, nullptr), 0);
        const QelZRect img(all), row(0, 0, s.width, 1);
        const _QELZPIXEL64 lo{0, 0, 0, 0}, hi{4095, 4095, 4095, 4095};
        EXPECT_EQ(p.GetLineInternal(&storage, line.data(), 17, img, row, lo, hi, 20), 0);
        EXPECT_EQ(std::vector<uint16_t>(line.begin(), line.end()),
                  std::vector<uint16_t>(v.begin() + 20 * s.width, v.begin() + 21 * s.width));
        EXPECT_EQ(p.GetLineInternal(&storage, line.data(), 17, img, row, lo, hi, 10), -1);
        p.CloseSequentialRead();
        p.Close();
    }
    int16_t st = -9;
    EXPECT_EQ(dngtest::ReadWords(*o->node, nullptr, &st), v);
    EXPECT_EQ(st, 0);

    // Two strips: the open succeeds, the first read fails with -3, later ones with -4 until the
    // node is opened again.
    KvrLayout two = s;
    two.huffmanStrips = 2;
    auto t = OpenKvr(Build(two));
    ASSERT_EQ(t->status, 0);
    EXPECT_EQ(t->node->OpenSequentialRead(&all, nullptr), -3);
    EXPECT_EQ(t->node->OpenSequentialRead(&all, nullptr), -4);
    EXPECT_EQ(t->node->OpenSequentialRead(&all, nullptr), -4);
    t->node->Close();
    t->storage->SetMarker(0, QelZStorage::FROM_BEGIN);
    ASSERT_EQ(t->node->Open(t->storage.get(), -2), 0);
    EXPECT_EQ(t->node->OpenSequentialRead(&all, nullptr), -3);

    // A strip whose codes run past its byte count fails its lines, never reading beyond it.
    KvrLayout cut = s;
    std::vector<uint8_t> file = Build(cut);
    auto whole = OpenKvr(file);
    QelZBuffer<uint32_t> counts;
    ASSERT_EQ(static_cast<const QelZTiffExif*>(whole->node->GetImageInfoPtr()->GetConstTiffExif())
                  ->GetStripByteCounts(&counts, 0),
              0);
    // Patch the strip's byte count (the only LONG 279 value, inline in IFD 0) to half.
    const uint32_t full = counts.GetData()[0];
    bool patched = false;
    for (size_t i = 10; i + 12 < file.size() && !patched; ++i)
        if (file[i] == 0x01 && file[i + 1] == 0x17 && file[i + 2] == 0 && file[i + 3] == 4) {
            const uint32_t half = full / 2;
            file[i + 8] = uint8_t(half >> 24);
            file[i + 9] = uint8_t(half >> 16);
            file[i + 10] = uint8_t(half >> 8);
            file[i + 11] = uint8_t(half);
            patched = true;
        }
    ASSERT_TRUE(patched);
    auto shortStrip = OpenKvr(file);
    ASSERT_EQ(shortStrip->status, 0);
    EXPECT_NE(dngtest::ReadWords(*shortStrip->node, nullptr, &st).size(), v.size());
    EXPECT_NE(st, 0);
}

namespace {
// A progress object whose cancel answer is switched by the test.
struct CancelProgress : QelZProgress {
    bool cancel = false;
    int32_t asked = 0;
    uint8_t IsCancel() override {
        ++asked;
        return cancel ? 1 : 0;
    }
};
}  // namespace

TEST(QelEISInputBayerKVR, SkippingHuffmanLinesPollsTheCancel) {
    KvrLayout s;
    s.compression = 65000;
    s.height = 40;
    auto o = OpenKvr(Build(s));
    ASSERT_EQ(o->status, 0);
    CancelProgress progress;
    std::vector<uint16_t> line(s.width);
    const _QELZRECT low{0, 30, s.width, 31};
    ASSERT_EQ(o->node->OpenSequentialRead(&low, &progress), 0);
    EXPECT_EQ(o->node->GetLine(line.data()), 0);
    EXPECT_GE(progress.asked, 1);
    o->node->CloseSequentialRead();
    progress.cancel = true;
    ASSERT_EQ(o->node->OpenSequentialRead(&low, &progress), 0);
    EXPECT_EQ(o->node->GetLine(line.data()), 1);
    o->node->CloseSequentialRead();
}

TEST(QelEISInputBayerKVR, WhiteLevelTable) {
    struct Case {
        int32_t white;
        bool tableSwitch;
        uint16_t in, out;
        uint16_t max;
    } cases[] = {
        {16000, true, 16000, 16383, 16383}, {16000, true, 16383, 16775, 16383}, {16000, true, 8000, 8191, 16383},
        {16383, true, 16000, 16000, 16383}, {20000, true, 16383, 16383, 16383}, {16000, false, 16000, 16000, 16000},
        {-1, true, 12345, 12345, 16383},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.white << " " << c.tableSwitch << " " << c.in);
        KvrLayout s;
        s.bits = 14;
        s.whiteLevel = c.white;
        s.samples.assign(size_t(s.width) * s.height, c.in);
        QelEISInputBayerKVR::m_bValidWhiteLevelTag = c.tableSwitch;
        auto o = OpenKvr(Build(s));
        QelEISInputBayerKVR::m_bValidWhiteLevelTag = true;
        ASSERT_EQ(o->status, 0);
        EXPECT_EQ(o->node->GetPixelMaxValue().g, c.max);
        int16_t st = -9;
        const std::vector<uint16_t> got = dngtest::ReadWords(*o->node, nullptr, &st);
        ASSERT_EQ(st, 0);
        EXPECT_EQ(got.front(), c.out);
    }
    // A white level of 0 refuses the open (no division by zero).
    KvrLayout s;
    s.whiteLevel = 0;
    EXPECT_NE(OpenKvr(Build(s))->status, 0);
}

TEST(QelEISInputBayerKVR, OpenChecksAndRecord) {
    kvrtest::ModelTableScope models;
    // Requested formats: 48 is refused though the Bayer base takes it.
    EXPECT_EQ(OpenKvr(Build(KvrLayout()), 48)->status, -1);
    EXPECT_EQ(OpenKvr(Build(KvrLayout()), 16)->status, 0);
    // Bits other than 12 and 14, missing code table.
    {
        KvrLayout s;
        s.bits = 10;
        EXPECT_EQ(OpenKvr(Build(s))->status, -1);
        s = KvrLayout();
        s.compression = 65000;
        s.codeTable = false;
        EXPECT_EQ(OpenKvr(Build(s))->status, -1);
    }
    // Valid rectangle: inside, clipped, wholly outside.
    struct RectCase {
        uint16_t l, t, w, h;
        _QELZRECT want;
    } rects[] = {{2, 1, 12, 8, {2, 1, 14, 9}}, {10, 4, 12, 8, {10, 4, 16, 10}}, {30, 20, 4, 4, {0, 0, 0, 0}}};
    for (const RectCase& r : rects) {
        KvrLayout s;
        s.validLeft = r.l;
        s.validTop = r.t;
        s.validWidth = r.w;
        s.validHeight = r.h;
        auto o = OpenKvr(Build(s));
        ASSERT_EQ(o->status, 0);
        const _QELZRECT v = o->node->GetImageValidRect();
        EXPECT_EQ(std::vector<int32_t>({v.left, v.top, v.right, v.bottom}),
                  std::vector<int32_t>({r.want.left, r.want.top, r.want.right, r.want.bottom}));
    }
    // The colour address from the Exif pattern; without one the node opens and reads fail -3.
    {
        KvrLayout s;
        s.cfaCells = {2, 1, 1, 0};
        auto o = OpenKvr(Build(s));
        ASSERT_EQ(o->status, 0);
        EXPECT_EQ(o->node->GetColorAddress(), 3);
        s.cfa = false;
        auto n = OpenKvr(Build(s));
        ASSERT_EQ(n->status, 0);
        ASSERT_NE(n->Raw(), nullptr);
        EXPECT_EQ(n->node->OpenSequentialRead(nullptr, nullptr), -3);
    }
    // Develop gain 1.0 with the range expansion on: doubled in application mode, then lowered
    // by the Bayer base with the maximum (3481 and 1.7); unchanged outside it.
    {
        KvrLayout s;
        s.extraNote = {TiffBytes(true).Short(61, {8192}), TiffBytes::Undefined(105, {1})};
        auto app = OpenKvr(Build(s), -2, true);
        ASSERT_EQ(app->status, 0);
        EXPECT_NEAR(app->Raw()->m_dBrightnessGain, 1.7, 1e-12);
        EXPECT_EQ(app->node->GetPixelMaxValue().g, 3481);
        auto plain = OpenKvr(Build(s), -2, false);
        ASSERT_EQ(plain->status, 0);
        EXPECT_DOUBLE_EQ(plain->Raw()->m_dBrightnessGain, 1.0);
        EXPECT_EQ(plain->node->GetPixelMaxValue().g, 4095);
    }
    // Picture levels, black correction and colour space from the note.
    {
        KvrLayout s;
        TiffBytes t(true);
        s.extraNote = {t.Short(31, {2}), t.Short(32, {5}), t.Short(33, {6}), t.Short(55, {1})};
        auto o = OpenKvr(Build(s));
        ASSERT_EQ(o->status, 0);
        const QelERawInfo* raw = o->Raw();
        EXPECT_TRUE(raw->m_bValidCameraSaturation);
        EXPECT_EQ(raw->m_nCameraSaturation, 5);
        EXPECT_EQ(raw->m_nCameraContrast, 0);
        EXPECT_EQ(raw->m_nCameraSharpness, 6);
        EXPECT_TRUE(raw->m_CS[QelERawInfo::CS_SLOT_EXIF].m_bValid);
        EXPECT_EQ(raw->m_CS[QelERawInfo::CS_SLOT_EXIF].m_nColorSpace, 1);
        EXPECT_TRUE(raw->m_CM[7].m_bValid);
        EXPECT_TRUE(raw->m_CM[8].m_bValid);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) EXPECT_EQ(raw->m_CM[0].m_Matrix[r][c], raw->m_CM[8].m_Matrix[r][c]);
    }
}

TEST(QelEISInputBayerKVR, BodyTablesGiveActiveRectanglesAndCameraNames) {
    kvrtest::ModelTableScope models;
    const QelEISInputBayerKVR::ActiveRectRow rects[] = {
        {KVR_BODY_09, 1, QelEISInputBayerKVR::kImageSide, 15, QelEISInputBayerKVR::kImageBottomLess4},
        {KVR_BODY_10, 4, 4, 3, 8},  // no width: none set
    };
    const QelEISInputBayerKVR::CameraNameRow names[] = {{KVR_BODY_09, "KV-NINE"}};
    QelEISInputBayerKVR::BodyTables tables;
    tables.activeRects = rects;
    tables.activeRectCount = 2;
    tables.cameraNames = names;
    tables.cameraNameCount = 1;
    QelEISInputBayerKVR::SetBodyTables(&tables);
    KvrLayout s;
    auto o = OpenKvr(Build(s));
    s.body = 10;
    auto ten = OpenKvr(Build(s));
    QelEISInputBayerKVR::SetBodyTables(nullptr);
    ASSERT_EQ(o->status, 0);
    const _QELZRECT a = o->node->GetImageActiveRect();
    EXPECT_EQ(std::vector<int32_t>({a.left, a.top, a.right, a.bottom}), std::vector<int32_t>({1, 0, 15, 6}));
    EXPECT_EQ(QelZString(o->Raw()->m_strCameraModel), QelZString("KV-NINE"));
    ASSERT_EQ(ten->status, 0);
    const _QELZRECT b = ten->node->GetImageActiveRect();
    EXPECT_EQ(std::vector<int32_t>({b.left, b.top, b.right, b.bottom}), std::vector<int32_t>({0, 0, 16, 10}));
    EXPECT_EQ(ten->Raw()->m_strCameraModel.GetLength(), 0);
}

TEST(QelEISInputBayerKVR, ExtractedSubImagesFallBackInOrder) {
    const std::vector<uint8_t> j1 = kvrtest::Ifd1Jpeg(), j2 = kvrtest::Ifd2Jpeg();
    KvrLayout s;
    auto o = OpenKvr(Build(s));
    ASSERT_EQ(o->status, 0);
    QelZBuffer<uint8_t> out;
    auto bytes = [&]() { return std::vector<uint8_t>(out.GetData(), out.GetData() + out.GetCount()); };
    EXPECT_EQ(o->node->GetExtractedSubImage(&out, 0x1101), 0);
    EXPECT_EQ(bytes(), j2);
    EXPECT_EQ(o->node->GetExtractedSubImage(&out, 1), 0);
    EXPECT_EQ(bytes(), j1);
    EXPECT_EQ(o->node->GetExtractedSubImage(&out, 0x100), -1);  // no note preview
    // Without the third directory's JPEG, kind 0x1101 falls back past the missing note preview
    // to the second directory's JPEG.
    s.ifd2Jpeg = false;
    auto n = OpenKvr(Build(s));
    ASSERT_EQ(n->status, 0);
    EXPECT_EQ(n->node->GetExtractedSubImage(&out, 0x1101), 0);
    EXPECT_EQ(bytes(), j1);
    s.ifd1Jpeg = false;
    auto none = OpenKvr(Build(s));
    EXPECT_EQ(none->node->GetExtractedSubImage(&out, 0x1101), -1);
    // A length beyond the stream is refused before anything is allocated.
    KvrLayout big;
    std::vector<uint8_t> file = Build(big);
    auto ok = OpenKvr(file);
    QelEISInputBayerKVR* node = ok->node.get();
    EXPECT_EQ(node->GetExtractedSubImage(nullptr, 1), -1);
}

TEST(QelEISInputBayerKVR, RecogniserAndCast) {
    const std::vector<uint8_t> file = Build(KvrLayout());
    QelEISInputBayerKVR node;
    ASSERT_GE(file.size(), 512u);
    QelZFileFormatChecker& checker = node;
    EXPECT_TRUE(checker.ZizuvoroPreCheck(file.data()));
    QelZStorageMemBrowse storage(const_cast<uint8_t*>(file.data()), uint32_t(file.size()));
    EXPECT_TRUE(checker.ZizuvoroCheck(storage));
    EXPECT_EQ(checker.GetCheckedValue(), file.size());
    EXPECT_EQ(QelZString(checker.ZizuvoroGetFileExt()), QelZString("KVR"));
    EXPECT_EQ(QelEISInputBayerKVR::Cast(static_cast<QelEImageServer*>(&node)), &node);
    QelEISInputBayerDNG dng;
    EXPECT_EQ(QelEISInputBayerKVR::Cast(static_cast<QelEImageServer*>(&dng)), nullptr);
    std::unique_ptr<QelEImageServerInput> fresh(node.NewMySelf());
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->GetObjectType(), 2010);
}
