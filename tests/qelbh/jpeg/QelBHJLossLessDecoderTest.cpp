// The lossless JPEG decoder: streams of a test-side writer (every predictor, 2-16 bits, 1-4
// components, point transforms, restarts, sampling factors), streams of the product's lossless
// encoder, DNG files decoded by dcraw and LibRaw, the decode types' layouts, line reading,
// whole-image decoding in slices, shared streams, the end of the stream, and damaged input.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DctTestSupport.h"
#include "JpegTestSupport.h"
#include "LossLessTestEncoder.h"
#include "qelbh/jpeg/QelBHJLossLessDecoder.h"
#include "qelbh/jpeg/QelBHJpegTools.h"
#include "qelz/exif/TiffBytes.h"
#include "qelz/io/QelZStorageMemory.h"
#include "qelz/io/QelZStorageMemoryWrite.h"
#include "qelz/runtime/QelZProgress.h"
#include "qelz/tccb/QelZTccbSequential.h"
#include "qelz/tccb/TccbTestSupport.h"
#include "support/TestSupport.h"

namespace {

using Type = QelBHJLossLessDecoder::DECODE_TYPE;

struct Decoded {
    bool ok = false;
    int32_t width = 0, height = 0;
    std::vector<uint16_t> v;
};

// Opens the bytes at offset and reads every line.
Decoded DecodeAll(const std::vector<uint8_t>& bytes, Type type = QelBHJLossLessDecoder::DECODE_TYPE_0,
                  bool dng10 = false, int32_t offset = 0) {
    Decoded d;
    QelZStorageMemory s(const_cast<uint8_t*>(bytes.data()), int32_t(bytes.size()));
    s.SetMarker(offset, QelZStorage::FROM_BEGIN);
    QelBHJLossLessDecoder dec;
    dec.SetDNGVer1(dng10);
    if (!dec.Open(&s, type, 1)) return d;
    dec.GetImageSize(&d.width, &d.height);
    std::vector<uint16_t> line(size_t(d.width));
    for (int32_t y = 0; y < d.height; ++y) {
        if (!dec.ReadLine(line.data(), 0, d.width)) return d;
        d.v.insert(d.v.end(), line.begin(), line.end());
    }
    // Nothing after the last line.
    std::vector<uint16_t> extra(size_t(d.width) + 1);
    if (dec.ReadLine(extra.data(), 0, d.width)) return d;
    d.ok = true;
    return d;
}

// The interleaved samples a flat stream codes, after the point transform.
std::vector<uint16_t> Expected(const std::vector<uint16_t>& src, int32_t pt) {
    std::vector<uint16_t> e(src);
    for (uint16_t& x : e) x = uint16_t((x >> pt) << pt);
    return e;
}

struct Stream {
    lltest::Params p;
    std::vector<uint16_t> samples;  // interleaved
    std::vector<uint8_t> bytes;
};

Stream MakeStream(int32_t w, int32_t h, int32_t n, int32_t bits, int32_t predictor, int32_t kind, int32_t restartRows = 0,
                  int32_t pt = 0, bool dng10 = false, int32_t tables = 0, uint32_t seed = 0) {
    Stream s;
    s.p.mcusPerRow = w;
    s.p.mcuRows = h;
    s.p.components = n;
    s.p.precision = bits;
    s.p.predictor = predictor;
    s.p.pointTransform = pt;
    s.p.restartRows = restartRows;
    s.p.tables = tables ? tables : n > 1 ? 2 : 1;
    s.p.dng10 = dng10;
    s.samples = lltest::Make(kind, size_t(w) * size_t(h) * size_t(n), w * n, bits, uint32_t(w * 31 + h * 7 + n + bits + predictor) + seed * 7919u);
    s.bytes = lltest::Writer().Encode(s.p, lltest::Split(s.samples, w, h, n));
    return s;
}

std::string What(int32_t n, int32_t bits, int32_t predictor, int32_t kind, int32_t restart, int32_t pt = 0) {
    return "n " + std::to_string(n) + " bits " + std::to_string(bits) + " predictor " + std::to_string(predictor) +
           " kind " + std::to_string(kind) + " restart " + std::to_string(restart) + " pt " + std::to_string(pt);
}

bool HavePeers() {
    return morvelin_jpeg_test::HaveTool("dcraw") && morvelin_jpeg_test::HaveTool("unprocessed_raw");
}

// A 16-bit PGM as dcraw and unprocessed_raw write it.
bool ParsePgm(const std::string& data, int32_t* w, int32_t* h, std::vector<uint16_t>* v) {
    size_t pos = 0;
    auto token = [&]() {
        while (pos < data.size() && (isspace(uint8_t(data[pos])) || data[pos] == '#')) {
            if (data[pos] == '#')
                while (pos < data.size() && data[pos] != '\n') ++pos;
            else
                ++pos;
        }
        std::string t;
        while (pos < data.size() && !isspace(uint8_t(data[pos]))) t += data[pos++];
        return t;
    };
    if (token() != "P5") return false;
    *w = std::stoi(token());
    *h = std::stoi(token());
    if (std::stoi(token()) <= 255) return false;
    ++pos;
    const size_t n = size_t(*w) * size_t(*h);
    if (data.size() < pos + 2 * n) return false;
    v->resize(n);
    for (size_t i = 0; i < n; ++i) (*v)[i] = uint16_t(uint8_t(data[pos + 2 * i]) << 8 | uint8_t(data[pos + 2 * i + 1]));
    return true;
}

// The DNG's version bytes 1.4 (as the builder writes them) turned into 1.0.
void MakeDng10(std::vector<uint8_t>* dng) {
    static const uint8_t kEntry[] = {0x12, 0xC6, 0x01, 0x00, 0x04, 0x00, 0x00, 0x00, 0x01, 0x04, 0x00, 0x00};
    auto it = std::search(dng->begin(), dng->end(), std::begin(kEntry), std::end(kEntry));
    ASSERT_NE(it, dng->end());
    it[9] = 0;
}

}  // namespace

// Every predictor at every precision with 1 to 4 components, with and without restart
// intervals, decodes to the very samples written (after the point transform).
TEST(LossLessDecoder, TestWriterStreamsDecodeExactly) {
    for (int32_t predictor = 1; predictor <= 7; ++predictor)
        for (int32_t bits : {2, 8, 10, 12, 14, 16})
            for (int32_t n = 1; n <= 4; ++n)
                for (int32_t restart : {0, 2}) {
                    const int32_t kind = (predictor + bits + n) % 4;
                    const int32_t pt = predictor == 3 && bits > 8 ? 2 : 0;
                    const Stream s = MakeStream(9 + n, 7, n, bits, predictor, kind, restart, pt);
                    const Decoded d = DecodeAll(s.bytes);
                    ASSERT_TRUE(d.ok) << What(n, bits, predictor, kind, restart, pt);
                    EXPECT_EQ(d.width, (9 + n) * n);
                    EXPECT_EQ(d.height, 7);
                    EXPECT_EQ(d.v, Expected(s.samples, pt)) << What(n, bits, predictor, kind, restart, pt);
                }
}

// Category 16 (a difference of 32768): no further bits, unless the stream is read as one of a
// DNG 1.0 file, where 16 bits follow.
TEST(LossLessDecoder, CategorySixteenInBothForms) {
    for (bool dng10 : {false, true}) {
        const Stream s = MakeStream(24, 6, 2, 16, 1, 2, 0, 0, dng10);
        const Decoded d = DecodeAll(s.bytes, QelBHJLossLessDecoder::DECODE_TYPE_1, dng10);
        ASSERT_TRUE(d.ok) << dng10;
        EXPECT_EQ(d.v, s.samples) << dng10;
        // Read the other way, the stream does not give the samples.
        const Decoded wrong = DecodeAll(s.bytes, QelBHJLossLessDecoder::DECODE_TYPE_1, !dng10);
        EXPECT_FALSE(wrong.ok && wrong.v == s.samples) << dng10;
    }
}

// Streams of the product's own encoder (through StoreLossLessJpeg: type 1 pairs for 2-byte
// pixels, type 0 components for 6-byte pixels) decode to the source samples.
class LossLessDecoderEncoded : public tccbtest::StoreFixture {
protected:
    void SetUp() override { Start(256); }
};

TEST_F(LossLessDecoderEncoded, ProductEncoderStreamsDecodeToTheSource) {
    struct Case {
        int32_t kind, w, h, n, bits;
    };
    const Case cases[] = {{1, 64, 40, 1, 16}, {0, 64, 40, 1, 16}, {3, 50, 33, 1, 12}, {2, 41, 23, 1, 14},
                          {0, 1, 1, 1, 16},   {1, 7, 9, 1, 16},   {0, 31, 7, 3, 16},  {2, 16, 16, 3, 16},
                          {3, 9, 5, 3, 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + " " + std::to_string(c.w) + "x" + std::to_string(c.h) + " n" +
                     std::to_string(c.n));
        const std::vector<uint16_t> src = lltest::Make(c.kind, size_t(c.w) * size_t(c.h) * size_t(c.n), c.w * c.n, c.bits, 5);
        QelZTccb* image = NewImage(c.n == 1 ? 2 : 6);
        ASSERT_NE(image, nullptr);
        for (int32_t y = 0; y < c.h; ++y)
            for (int32_t x = 0; x < c.w; ++x)
                ASSERT_EQ(image->SetPixel(x, y, &src[(size_t(y) * size_t(c.w) + size_t(x)) * size_t(c.n)]), 0);
        QelZStorageMemoryWrite out;
        ASSERT_EQ(QelBHJpegTools::StoreLossLessJpeg(image, out, nullptr), 0);
        const std::vector<uint8_t> bytes(out.GetPointer(), out.GetPointer() + out.GetLength());
        const Decoded d = DecodeAll(bytes);
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(int64_t(d.width) * d.height, int64_t(c.w) * c.h * c.n);
        EXPECT_EQ(d.v, src);
    }
}

// Wrapped in DNG files (versions 1.0 and 1.4), the test writer's streams decode in dcraw and
// LibRaw to the samples that this decoder gives, which are the samples written. Both peers take
// table c for component c whatever the scan says, and after a restart marker they predict the
// first line with the chosen predictor rather than from the left: the streams here keep one
// table per component and use restart intervals with predictor 1, where the two readings agree.
TEST(LossLessDecoder, DngStreamsEqualDcrawAndLibRaw) {
    if (!HavePeers()) {
        if (morvelin_test::UnderCI()) FAIL() << "dcraw or unprocessed_raw missing under CI";
        GTEST_SKIP() << "dcraw or unprocessed_raw not installed";
    }
    struct Case {
        int32_t n, bits, predictor, kind, restart;
        bool dng10;
    };
    // Image width 48: frame widths 48, 24, 16 and 12 for 1 to 4 components.
    const Case cases[] = {
        {1, 16, 1, 0, 0, false}, {2, 14, 1, 1, 0, false}, {2, 16, 1, 2, 0, false}, {2, 16, 1, 2, 0, true},
        {1, 16, 6, 2, 0, true},  {3, 12, 2, 0, 0, false}, {4, 10, 3, 1, 0, true},  {4, 8, 4, 0, 0, false},
        {2, 12, 5, 3, 0, false}, {1, 14, 1, 0, 3, false}, {2, 16, 7, 0, 0, false}, {4, 16, 7, 2, 0, false},
        {3, 14, 1, 0, 4, true},  {4, 12, 1, 3, 8, false}, {2, 10, 6, 1, 0, false},
    };
    morvelin_test::TempDir dir;
    const int32_t width = 48, height = 30;
    for (const Case& c : cases) {
        const std::string what = What(c.n, c.bits, c.predictor, c.kind, c.restart) + (c.dng10 ? " DNG 1.0" : " DNG 1.4");
        SCOPED_TRACE(what);
        const Stream s = MakeStream(width / c.n, height, c.n, c.bits, c.predictor, c.kind, c.restart, 0, c.dng10, c.n);
        std::vector<uint8_t> dng =
            morvelin_tiff::TiffBytes::Dng(false, true, uint16_t(width), uint16_t(height), uint16_t(c.bits), &s.bytes, 7);
        if (c.dng10) MakeDng10(&dng);
        const Decoded d = DecodeAll(s.bytes, QelBHJLossLessDecoder::DECODE_TYPE_1, c.dng10);
        ASSERT_TRUE(d.ok);
        ASSERT_EQ(d.v, s.samples);

        const std::string path = dir.file("t.dng");
        ASSERT_TRUE(morvelin_jpeg_test::WriteBytes(path, dng));
        std::string out;
        ASSERT_EQ(morvelin_jpeg_test::RunCommand("dcraw -D -4 -c " + dcttest::Quote(path) + " 2>/dev/null", &out), 0);
        int32_t w = 0, h = 0;
        std::vector<uint16_t> v;
        ASSERT_TRUE(ParsePgm(out, &w, &h, &v)) << out.substr(0, 40);
        EXPECT_EQ(w, width);
        EXPECT_EQ(h, height);
        EXPECT_EQ(v, d.v) << "dcraw";

        std::filesystem::remove(path + ".pgm");
        ASSERT_EQ(morvelin_jpeg_test::RunCommand("unprocessed_raw " + dcttest::Quote(path) + " 2>&1", &out), 0) << out;
        ASSERT_TRUE(ParsePgm(morvelin_test::ReadWholeFile(path + ".pgm"), &w, &h, &v)) << out;
        EXPECT_EQ(v, d.v) << "unprocessed_raw";
    }
}

// Which component counts each decode type takes; a type that does not exist fails.
TEST(LossLessDecoder, DecodeTypesAcceptTheirComponentCounts) {
    std::vector<std::vector<uint8_t>> streams;
    for (int32_t n = 1; n <= 4; ++n) streams.push_back(MakeStream(6, 4, n, 12, 1, 0).bytes);
    struct Row {
        int32_t type;
        bool accepts[4];
    };
    const Row table[] = {
        {0, {true, true, true, true}},   {1, {true, true, true, true}},     {2, {false, true, false, false}},
        {3, {true, true, true, true}},   {4, {false, true, false, true}},
        {9, {false, true, false, true}}, {7, {false, false, true, false}},  {11, {false, false, true, false}},
        {12, {false, false, true, false}}, {5, {false, false, false, false}}, {8, {false, false, false, false}},
        {13, {false, false, false, false}}, {-1, {false, false, false, false}},
    };
    for (const Row& r : table)
        for (int32_t n = 1; n <= 4; ++n) {
            QelZStorageMemory s(streams[size_t(n - 1)].data(), int32_t(streams[size_t(n - 1)].size()));
            QelBHJLossLessDecoder dec;
            EXPECT_EQ(dec.Open(&s, Type(r.type), 1), r.accepts[n - 1]) << "type " << r.type << " n " << n;
        }
}

// Type 6 takes the scan's selectors relative to the first one, and lines of frame width x
// components samples; plain types look the selectors up as they are.
TEST(LossLessDecoder, TypeSixRelativeSelectors) {
    for (int32_t n : {2, 4}) {
        Stream s;
        s.p.mcusPerRow = 10;
        s.p.mcuRows = 6;
        s.p.components = n;
        s.p.precision = 14;
        s.p.tables = 2;
        for (int32_t c = 0; c < 4; ++c) {
            s.p.frameIds[c] = c;
            s.p.scanIds[c] = 40 + c;
        }
        s.samples = lltest::Make(0, size_t(10 * 6 * n), 10 * n, 14, 3);
        s.bytes = lltest::Writer().Encode(s.p, lltest::Split(s.samples, 10, 6, n));
        const Decoded d = DecodeAll(s.bytes, QelBHJLossLessDecoder::DECODE_TYPE_6);
        ASSERT_TRUE(d.ok) << n;
        EXPECT_EQ(d.width, 10 * n);
        EXPECT_EQ(d.v, s.samples);
        EXPECT_FALSE(DecodeAll(s.bytes, QelBHJLossLessDecoder::DECODE_TYPE_4).ok) << n;
    }
    // One or three components are not for type 6.
    for (int32_t n : {1, 3}) {
        lltest::Params p;
        p.mcusPerRow = 4;
        p.mcuRows = 2;
        p.components = n;
        for (int32_t c = 0; c < 4; ++c) p.frameIds[c] = p.scanIds[c] = c;
        const std::vector<uint8_t> bytes =
            lltest::Writer().Encode(p, lltest::Split(lltest::Make(0, size_t(8 * n), 4 * n, 16, 1), 4, 2, n));
        EXPECT_TRUE(DecodeAll(bytes, QelBHJLossLessDecoder::DECODE_TYPE_0).ok) << n;
        EXPECT_FALSE(DecodeAll(bytes, QelBHJLossLessDecoder::DECODE_TYPE_6).ok) << n;
    }
}

// sRAW types: three samples per pixel, the first component sampled 2x1 or 2x2 per MCU and the
// others repeated over the pixels of their MCU; any predictor, restarts included.
TEST(LossLessDecoder, SRawTypesRepeatChroma) {
    for (int32_t v0 : {1, 2})
        for (int32_t predictor : {1, 4, 7})
            for (int32_t restart : {0, 2}) {
                SCOPED_TRACE("v " + std::to_string(v0) + " predictor " + std::to_string(predictor) + " restart " +
                             std::to_string(restart));
                lltest::Params p;
                p.mcusPerRow = 7;
                p.mcuRows = 6;
                p.components = 3;
                p.precision = 15;
                p.predictor = predictor;
                p.restartRows = restart;
                p.h[0] = 2;
                p.v[0] = v0;
                p.tables = 3;
                std::vector<lltest::Plane> planes;
                for (int32_t c = 0; c < 3; ++c) {
                    const int32_t cw = 7 * p.h[c], ch = 6 * p.v[c];
                    planes.push_back(lltest::Make(c == 0 ? 1 : 0, size_t(cw) * size_t(ch), cw, 15, uint32_t(c + 1)));
                }
                const std::vector<uint8_t> bytes = lltest::Writer().Encode(p, planes);
                for (Type type : {QelBHJLossLessDecoder::DECODE_TYPE_7, QelBHJLossLessDecoder::DECODE_TYPE_11,
                                  QelBHJLossLessDecoder::DECODE_TYPE_12}) {
                    const Decoded d = DecodeAll(bytes, type);
                    ASSERT_TRUE(d.ok);
                    ASSERT_EQ(d.width, 7 * 2 * 3);
                    ASSERT_EQ(d.height, 6 * v0);
                    for (int32_t y = 0; y < d.height; ++y)
                        for (int32_t x = 0; x < 14; ++x) {
                            const uint16_t* px = &d.v[size_t(y) * 42 + size_t(x) * 3];
                            ASSERT_EQ(px[0], planes[0][size_t(y) * 14 + size_t(x)]) << x << "," << y;
                            ASSERT_EQ(px[1], planes[1][size_t(y / v0) * 7 + size_t(x / 2)]) << x << "," << y;
                            ASSERT_EQ(px[2], planes[2][size_t(y / v0) * 7 + size_t(x / 2)]) << x << "," << y;
                        }
                }
                // Sampling factors are for the sRAW types only.
                EXPECT_FALSE(DecodeAll(bytes, QelBHJLossLessDecoder::DECODE_TYPE_0).ok);
            }
}

// ReadLine: skipped lines, partial ranges, ranges outside the line, the end of the image.
TEST(LossLessDecoder, ReadLineSkipsAndCopiesRanges) {
    const Stream s = MakeStream(20, 9, 2, 12, 4, 0, 3);
    QelZStorageMemory st(const_cast<uint8_t*>(s.bytes.data()), int32_t(s.bytes.size()));
    QelBHJLossLessDecoder dec;
    ASSERT_TRUE(dec.Open(&st, QelBHJLossLessDecoder::DECODE_TYPE_1, 1));
    EXPECT_FALSE(dec.Open(&st, QelBHJLossLessDecoder::DECODE_TYPE_1, 1));  // already open
    int32_t w, h;
    dec.GetImageSize(&w, &h);
    ASSERT_EQ(w, 40);
    ASSERT_EQ(h, 9);
    std::vector<uint16_t> buf(64, 0xABCD);
    struct Step {
        bool skip;
        int32_t start, count;
        bool ok;
    };
    // Line by line: a range refused does not use up the line.
    const Step steps[] = {{true, 0, -1, true},   {false, 5, 10, true}, {false, 39, 1, true}, {false, 0, 41, false},
                          {false, -1, 3, false}, {false, 40, 1, false}, {false, 0, 40, true}, {true, 0, -1, true},
                          {false, 17, -1, true}, {false, 0, 0, true},   {false, 40, 0, true}, {false, 1, 2, true}};
    int32_t line = 0;
    for (const Step& st2 : steps) {
        std::fill(buf.begin(), buf.end(), 0xABCD);
        const bool ok = dec.ReadLine(st2.skip ? nullptr : buf.data(), st2.start, st2.count);
        ASSERT_EQ(ok, st2.ok) << "line " << line << " start " << st2.start;
        if (!ok) continue;
        if (!st2.skip) {
            const int32_t count = st2.count < 0 ? 40 - st2.start : st2.count;
            for (int32_t i = 0; i < count; ++i)
                ASSERT_EQ(buf[size_t(i)], s.samples[size_t(line) * 40 + size_t(st2.start + i)]) << line << " " << i;
            EXPECT_EQ(buf[size_t(count)], 0xABCD);
        }
        ++line;
    }
    ASSERT_EQ(line, 9);
    EXPECT_FALSE(dec.ReadLine(buf.data(), 0, 40));
    EXPECT_FALSE(dec.ReadLine(nullptr, 0, -1));
    EXPECT_TRUE(dec.Close());
    EXPECT_FALSE(dec.Close());
    EXPECT_FALSE(dec.ReadLine(nullptr, 0, -1));
    dec.GetImageSize(&w, &h);
    EXPECT_EQ(w, 0);
}

// Two decoders on one stream, each with its own saved position, read their lines in turn.
TEST(LossLessDecoder, TwoDecodersShareOneStream) {
    // Streams large enough that reading ahead matters.
    const Stream a = MakeStream(300, 40, 2, 16, 1, 0);
    const Stream b = MakeStream(200, 40, 1, 14, 6, 1, 8);
    std::vector<uint8_t> bytes(a.bytes);
    const int32_t bStart = int32_t(bytes.size()) + 3;
    bytes.insert(bytes.end(), {1, 2, 3});
    bytes.insert(bytes.end(), b.bytes.begin(), b.bytes.end());
    QelZStorageMemory st(bytes.data(), int32_t(bytes.size()));
    QelBHJLossLessDecoder da, db;
    ASSERT_TRUE(da.Open(&st, QelBHJLossLessDecoder::DECODE_TYPE_1, 1));
    int32_t posA = st.GetMarker();
    st.SetMarker(bStart, QelZStorage::FROM_BEGIN);
    ASSERT_TRUE(db.Open(&st, QelBHJLossLessDecoder::DECODE_TYPE_0, 1));
    int32_t posB = st.GetMarker();
    std::vector<uint16_t> la(600), lb(200);
    for (int32_t y = 0; y < 40; ++y) {
        st.SetMarker(posA, QelZStorage::FROM_BEGIN);
        ASSERT_TRUE(da.ReadLine(la.data(), 0, 600)) << y;
        posA = st.GetMarker();
        st.SetMarker(posB, QelZStorage::FROM_BEGIN);
        ASSERT_TRUE(db.ReadLine(lb.data(), 0, 200)) << y;
        posB = st.GetMarker();
        ASSERT_TRUE(std::equal(la.begin(), la.end(), a.samples.begin() + y * 600)) << y;
        ASSERT_TRUE(std::equal(lb.begin(), lb.end(), b.samples.begin() + y * 200)) << y;
    }
}

// After the last line: skipping to the end of the image finds the EOI, and the stream's
// position minus what the decoder holds is the stream's end, whatever follows it.
TEST(LossLessDecoder, EndOfStreamAfterDecoding) {
    for (int32_t w : {5, 300, 2000}) {
        const Stream s = MakeStream(w, 12, 1, 16, 1, 0);
        std::vector<uint8_t> bytes(17, 0x55);  // something before
        bytes.insert(bytes.end(), s.bytes.begin(), s.bytes.end());
        const int32_t end = int32_t(bytes.size());
        bytes.insert(bytes.end(), 9000, 0xFF);  // and after
        QelZStorageMemory st(bytes.data(), int32_t(bytes.size()));
        st.SetMarker(17, QelZStorage::FROM_BEGIN);
        QelBHJLossLessDecoder dec;
        ASSERT_TRUE(dec.Open(&st, QelBHJLossLessDecoder::DECODE_TYPE_0, 1));
        for (int32_t y = 0; y < 12; ++y) ASSERT_TRUE(dec.ReadLine(nullptr, 0, -1));
        const uint32_t skipped = uint32_t(dec.SkipHaffmanDataUntilEOI(10));
        EXPECT_LE(skipped, 2u) << w;
        EXPECT_EQ(st.GetMarker() - dec.GetBufferRemainBytes(true), end) << w;
    }
}

// ReadImage: the decoded run of samples fills slices side by side from the left, each from the
// top, as CR2 files lay their raw image out; layouts that do not tile the line are refused.
class LossLessDecoderImage : public tccbtest::StoreFixture {
protected:
    void SetUp() override { Start(256); }

    // The image the slices make from the run of samples (width x height), as dcraw places a
    // CR2's samples: sample i of the run goes to slice i / (height x slice width).
    static std::vector<uint16_t> Sliced(const std::vector<uint16_t>& run, int32_t width, int32_t height, int32_t count,
                                        int32_t sliceWidth) {
        std::vector<uint16_t> out(run.size());
        const int32_t last = width - sliceWidth * (count - 1);
        for (size_t i = 0; i < run.size(); ++i) {
            int64_t s = int64_t(i) / (int64_t(height) * sliceWidth);
            if (s > count - 1) s = count - 1;
            const int64_t in = int64_t(i) - s * height * sliceWidth;
            const int32_t w = s == count - 1 ? last : sliceWidth;
            out[size_t(in / w * width + s * sliceWidth + in % w)] = run[i];
        }
        return out;
    }

    std::vector<uint16_t> ReadBack(QelZTccb* image, int32_t width, int32_t height, int32_t samples) {
        std::vector<uint16_t> v(size_t(width) * size_t(height) * size_t(samples));
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x)
                EXPECT_EQ(image->GetPixel(x, y, &v[(size_t(y) * size_t(width) + size_t(x)) * size_t(samples)]), 0);
        return v;
    }
};

TEST_F(LossLessDecoderImage, SlicesFillFromTheLeft) {
    const Stream s = MakeStream(30, 17, 2, 14, 1, 0, 0);  // lines of 60 samples
    struct Case {
        int32_t count, width;
        bool ok;
    };
    const Case cases[] = {{0, 0, true},   {1, 0, true},   {2, 30, true},   {3, 22, true}, {3, 25, true},
                          {4, 13, true},  {3, 8, true},   {61, 1, false}, {60, 1, true},  {2, 60, false}, {3, 30, false},
                          {2, 0, false},  {2, -5, false}, {59, 1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.count) + " x " + std::to_string(c.width));
        QelZStorageMemory st(const_cast<uint8_t*>(s.bytes.data()), int32_t(s.bytes.size()));
        QelBHJLossLessDecoder dec;
        ASSERT_TRUE(dec.Open(&st, QelBHJLossLessDecoder::DECODE_TYPE_1, 1));
        dec.m_nSliceCount = c.count;
        dec.m_nSliceWidth = c.width;
        QelZTccb* image = NewImage(2);
        ASSERT_EQ(dec.ReadImage(image, nullptr, nullptr), c.ok);
        if (!c.ok) continue;
        const int32_t count = c.count < 1 ? 1 : c.count;
        const std::vector<uint16_t> expect = Sliced(s.samples, 60, 17, count, count == 1 ? 60 : c.width);
        EXPECT_EQ(ReadBack(image, 60, 17, 1), expect);
    }
}

TEST_F(LossLessDecoderImage, RefusalsAndCancel) {
    const Stream s = MakeStream(30, 17, 2, 14, 1, 0, 0);
    QelZStorageMemory st(const_cast<uint8_t*>(s.bytes.data()), int32_t(s.bytes.size()));
    {
        QelBHJLossLessDecoder dec;
        ASSERT_TRUE(dec.Open(&st, QelBHJLossLessDecoder::DECODE_TYPE_1, 1));
        EXPECT_FALSE(dec.ReadImage(NewImage(4), nullptr, nullptr));  // pixel size
        EXPECT_FALSE(dec.ReadImage(nullptr, nullptr, nullptr));
        ASSERT_TRUE(dec.ReadLine(nullptr, 0, -1));
        EXPECT_FALSE(dec.ReadImage(NewImage(2), nullptr, nullptr));  // not from the first line
    }
    // A progress that cancels at once.
    class Cancelling : public QelZProgress {
    public:
        void SetPos(int32_t percent) override {
            if (percent > 0) SetCancel();
        }
    } progress;
    st.SetMarker(0, QelZStorage::FROM_BEGIN);
    QelBHJLossLessDecoder dec;
    ASSERT_TRUE(dec.Open(&st, QelBHJLossLessDecoder::DECODE_TYPE_1, 1));
    EXPECT_FALSE(dec.ReadImage(NewImage(2), &progress, nullptr));
    // An sRAW image: 6-byte pixels.
    lltest::Params p;
    p.mcusPerRow = 5;
    p.mcuRows = 4;
    p.components = 3;
    p.h[0] = 2;
    std::vector<lltest::Plane> planes = {lltest::Make(0, 40, 10, 16, 1), lltest::Make(0, 20, 5, 16, 2),
                                         lltest::Make(0, 20, 5, 16, 3)};
    const std::vector<uint8_t> bytes = lltest::Writer().Encode(p, planes);
    QelZStorageMemory st2(const_cast<uint8_t*>(bytes.data()), int32_t(bytes.size()));
    QelBHJLossLessDecoder dec2;
    ASSERT_TRUE(dec2.Open(&st2, QelBHJLossLessDecoder::DECODE_TYPE_12, 1));
    QelZTccb* image = NewImage(6);
    ASSERT_TRUE(dec2.ReadImage(image, nullptr, nullptr));
    const std::vector<uint16_t> got = ReadBack(image, 10, 4, 3);
    const Decoded lines = DecodeAll(bytes, QelBHJLossLessDecoder::DECODE_TYPE_12);
    ASSERT_TRUE(lines.ok);
    EXPECT_EQ(got, lines.v);
}

// Damaged streams fail cleanly: every truncation, broken tables and headers, restart markers
// missing or out of order, frames larger than the stream can hold.
TEST(LossLessDecoder, TruncationsFailOrDecodeExactly) {
    const Stream s = MakeStream(11, 6, 2, 12, 5, 0, 2);
    for (size_t len = 0; len < s.bytes.size(); ++len) {
        const std::vector<uint8_t> cut(s.bytes.begin(), s.bytes.begin() + std::ptrdiff_t(len));
        const Decoded d = DecodeAll(cut, QelBHJLossLessDecoder::DECODE_TYPE_1);
        // Only the EOI may be missing from a stream that still decodes.
        if (d.ok) {
            EXPECT_GE(len, s.bytes.size() - 2) << len;
            EXPECT_EQ(d.v, s.samples) << len;
        }
    }
}

namespace {

// The offset of the first segment with the marker.
size_t Find(const std::vector<uint8_t>& b, uint8_t marker) {
    for (size_t i = 0; i + 1 < b.size(); ++i)
        if (b[i] == 0xFF && b[i + 1] == marker) return i;
    return b.size();
}

}  // namespace

TEST(LossLessDecoder, DamagedHeadersAndDataFail) {
    const Stream s = MakeStream(16, 8, 2, 12, 1, 0, 2);
    const size_t sof = Find(s.bytes, 0xC3), dht = Find(s.bytes, 0xC4), sos = Find(s.bytes, 0xDA),
                 rst = Find(s.bytes, 0xD0), dri = Find(s.bytes, 0xDD);
    ASSERT_LT(rst, s.bytes.size());
    struct Edit {
        const char* what;
        size_t at;
        int32_t value;  // -1: the segment's marker is removed (bytes 0xFF 0xFF stay valid fill)
    };
    const Edit edits[] = {
        {"precision 1", sof + 4, 1},
        {"precision 17", sof + 4, 17},
        {"height 0", sof + 6, 0},
        {"width 0", sof + 8, 0},
        {"five components", sof + 9, 5},
        {"sampling 0", sof + 11, 0x01},
        {"sampling 2x1 for a plain type", sof + 11, 0x21},
        {"table counts past 256", dht + 5, 0xFF},
        {"too many codes of one length", dht + 6, 9},
        {"table number 5", dht + 4, 5},
        {"scan of one component", sos + 4, 1},
        {"unknown selector", sos + 5, 9},
        {"undefined table", sos + 6, 0x30},
        {"predictor 0", sos + 9, 0},
        {"predictor 8", sos + 9, 8},
        {"point transform 12", sos + 11, 12},
        {"SOF0 frame", sof + 1, 0xC0},
        {"arithmetic frame", sof + 1, 0xCB},
        {"restart marker out of order", rst + 1, 0xD3},
        {"restart marker missing", rst + 1, 0x00},
        {"restart interval not whole rows", dri + 5, 17},
        {"no SOI", 1, 0xD9},
    };
    for (const Edit& e : edits) {
        std::vector<uint8_t> b(s.bytes);
        b[e.at] = uint8_t(e.value);
        EXPECT_FALSE(DecodeAll(b, QelBHJLossLessDecoder::DECODE_TYPE_1).ok) << e.what;
    }
    // Without a table segment at all.
    std::vector<uint8_t> noTable(s.bytes.begin(), s.bytes.begin() + std::ptrdiff_t(dht));
    const size_t dhtLen = size_t(s.bytes[dht + 2]) << 8 | s.bytes[dht + 3];
    noTable.insert(noTable.end(), s.bytes.begin() + std::ptrdiff_t(dht + 2 + dhtLen), s.bytes.end());
    EXPECT_FALSE(DecodeAll(noTable, QelBHJLossLessDecoder::DECODE_TYPE_1).ok);
    // Entropy-coded data replaced by a pattern no code reaches (the all-ones pattern).
    std::vector<uint8_t> ones(s.bytes);
    const size_t data = sos + 2 + (size_t(s.bytes[sos + 2]) << 8 | s.bytes[sos + 3]);
    for (size_t i = data; i < data + 6; i += 2) {
        ones[i] = 0xFF;
        ones[i + 1] = 0x00;
    }
    EXPECT_FALSE(DecodeAll(ones, QelBHJLossLessDecoder::DECODE_TYPE_1).ok);
}

// A header that claims a frame far larger than its data: lines fail when the data run out, and
// a whole-image decode is refused before its memory is asked for.
class LossLessDecoderLarge : public tccbtest::StoreFixture {
protected:
    void SetUp() override { Start(64); }
};

TEST_F(LossLessDecoderLarge, FrameLargerThanTheStreamIsRefused) {
    Stream s = MakeStream(8, 8, 2, 12, 1, 0);
    const size_t sof = Find(s.bytes, 0xC3);
    s.bytes[sof + 5] = s.bytes[sof + 6] = 0xFF;  // height 65535
    s.bytes[sof + 7] = s.bytes[sof + 8] = 0xFF;  // width 65535
    QelZStorageMemory st(s.bytes.data(), int32_t(s.bytes.size()));
    QelBHJLossLessDecoder dec;
    ASSERT_TRUE(dec.Open(&st, QelBHJLossLessDecoder::DECODE_TYPE_1, 1));
    EXPECT_FALSE(dec.ReadImage(NewImage(2), nullptr, nullptr));
    EXPECT_FALSE(DecodeAll(s.bytes, QelBHJLossLessDecoder::DECODE_TYPE_1).ok);
}

// Lossless-JPEG streams inside the sample DNG and CR2 files (every SOI whose header holds SOF3)
// open and decode to the end, or fail cleanly where the file is cut short.
TEST(LossLessDecoder, SampleFilesStreams) {
    MORVELIN_REQUIRE_SAMPLES();
    int32_t streams = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(morvelin_test::SamplesDir())) {
        if (!entry.is_regular_file()) continue;
        std::string ext = entry.path().extension().string();
        for (char& ch : ext) ch = char(tolower(uint8_t(ch)));
        if (ext != ".dng" && ext != ".cr2") continue;
        const std::string data = morvelin_test::ReadWholeFile(entry.path().string());
        const std::vector<uint8_t> bytes(data.begin(), data.end());
        for (size_t i = 0; i + 4 < bytes.size(); ++i) {
            if (bytes[i] != 0xFF || bytes[i + 1] != 0xD8 || bytes[i + 2] != 0xFF) continue;
            // A lossless frame within the first segments.
            bool lossless = false;
            size_t j = i + 2;
            for (int32_t k = 0; k < 8 && j + 4 < bytes.size() && bytes[j] == 0xFF; ++k) {
                if (bytes[j + 1] == 0xC3) lossless = true;
                if (bytes[j + 1] == 0xDA || (bytes[j + 1] >= 0xC0 && bytes[j + 1] <= 0xCF && bytes[j + 1] != 0xC4)) break;
                j += 2 + (size_t(bytes[j + 2]) << 8 | bytes[j + 3]);
            }
            if (!lossless) continue;
            ++streams;
            const Decoded d = DecodeAll(bytes, QelBHJLossLessDecoder::DECODE_TYPE_0, false, int32_t(i));
            SCOPED_TRACE(entry.path().string() + " at " + std::to_string(i));
            if (d.ok) {
                EXPECT_GT(int64_t(d.width) * d.height, 0);
            }
        }
    }
    std::printf("lossless streams found in the samples: %d\n", streams);
}

namespace {

// A CR2-like file: "II*\0" with "CR" at 8, IFD 0 naming the maker, IFD 1 with one lossless-JPEG
// strip (compression 6) and the slice table (tag 50752: slices of the first width, their width,
// the last slice's width).
std::vector<uint8_t> MakeCr2(const std::vector<uint8_t>& stream, uint16_t slices, uint16_t width, uint16_t last) {
    using morvelin_tiff::TiffBytes;
    TiffBytes t(false);
    t.Header(16);
    t.PadTo(16);
    t.Data()[8] = 'C';
    t.Data()[9] = 'R';
    const uint32_t d0 = t.Directory({TiffBytes::Ascii(271, "Canon"), TiffBytes::Ascii(272, "Canon EOS Test")});
    const uint32_t d1 = t.Directory({t.Short(259, {6}), t.Long(273, {0}), t.Long(279, {uint32_t(stream.size())}),
                                     t.Short(50752, {slices, width, last})});
    t.SetNext(d0, d1);
    t.PatchLong(d1, 273, t.Strips({stream})[0]);
    return t.Data();
}

}  // namespace

// A CR2-like file with a slice table, decoded by dcraw, equals ReadImage with that layout.
TEST_F(LossLessDecoderImage, Cr2SlicesEqualDcraw) {
    if (!morvelin_jpeg_test::HaveTool("dcraw")) {
        if (morvelin_test::UnderCI()) FAIL() << "dcraw missing under CI";
        GTEST_SKIP() << "dcraw not installed";
    }
    morvelin_test::TempDir dir;
    struct Case {
        int32_t n, frameWidth, height;
        uint16_t slices, width;  // slices of width, then the rest
    };
    const Case cases[] = {{2, 48, 40, 1, 40}, {4, 24, 30, 2, 28}, {2, 50, 36, 3, 24}, {4, 30, 44, 1, 64}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.n) + " " + std::to_string(c.slices) + " x " + std::to_string(c.width));
        const int32_t line = c.frameWidth * c.n;
        const Stream s = MakeStream(c.frameWidth, c.height, c.n, 12, 1, 1, 0, 0, false, c.n);
        const uint16_t last = uint16_t(line - c.slices * c.width);
        const std::string path = dir.file("t.cr2");
        ASSERT_TRUE(morvelin_jpeg_test::WriteBytes(path, MakeCr2(s.bytes, c.slices, c.width, last)));
        std::string out;
        ASSERT_EQ(morvelin_jpeg_test::RunCommand("dcraw -D -4 -c " + dcttest::Quote(path) + " 2>/dev/null", &out), 0);
        int32_t w = 0, h = 0;
        std::vector<uint16_t> v;
        ASSERT_TRUE(ParsePgm(out, &w, &h, &v)) << out.substr(0, 40);
        ASSERT_EQ(w, line);
        ASSERT_EQ(h, c.height);

        QelZStorageMemory st(const_cast<uint8_t*>(s.bytes.data()), int32_t(s.bytes.size()));
        QelBHJLossLessDecoder dec;
        ASSERT_TRUE(dec.Open(&st, QelBHJLossLessDecoder::DECODE_TYPE_1, 1));
        dec.m_nSliceCount = c.slices + 1;
        dec.m_nSliceWidth = c.width;
        QelZTccb* image = NewImage(2);
        ASSERT_TRUE(dec.ReadImage(image, nullptr, nullptr));
        EXPECT_EQ(ReadBack(image, line, c.height, 1), v);
    }
}

namespace {

// A colour-filter DNG whose raw image is cut into tiles, each its own lossless-JPEG stream.
std::vector<uint8_t> MakeTiledDng(uint16_t width, uint16_t height, uint16_t bits, uint16_t tileWidth, uint16_t tileLength,
                                  const std::vector<std::vector<uint8_t>>& tiles, bool dng10) {
    using morvelin_tiff::TiffBytes;
    TiffBytes t(false);
    t.Header(8);
    std::vector<uint32_t> counts;
    for (const auto& tile : tiles) counts.push_back(uint32_t(tile.size()));
    const uint32_t mask = bits >= 16 ? 0xFFFF : (1u << bits) - 1;
    std::vector<morvelin_tiff::Entry> e = {
        t.Long(254, {0}),  t.Long(256, {width}),  t.Long(257, {height}), t.Short(258, {bits}), t.Short(259, {7}),
        t.Short(262, {32803}), TiffBytes::Ascii(271, "MORVELIN"), TiffBytes::Ascii(272, "Tiled DNG"),
        t.Short(277, {1}), t.Short(284, {1}), t.Short(322, {tileWidth}), t.Short(323, {tileLength}),
        t.Long(324, std::vector<uint32_t>(tiles.size(), 0)), t.Long(325, counts), t.Short(33421, {2, 2}),
        TiffBytes::Byte(33422, {0, 1, 1, 2}), TiffBytes::Byte(50706, {1, uint8_t(dng10 ? 0 : 4), 0, 0}),
        TiffBytes::Ascii(50708, "MORVELIN Tiled DNG"), TiffBytes::Byte(50710, {0, 1, 2}), t.Short(50711, {1}),
        t.Long(50717, {mask}),
        t.SRational(50721, {{1, 1}, {0, 1}, {0, 1}, {0, 1}, {1, 1}, {0, 1}, {0, 1}, {0, 1}, {1, 1}}),
        t.Rational(50728, {{1, 2}, {1, 1}, {2, 3}}), t.Short(50778, {21}),
    };
    const uint32_t d0 = t.Directory(e);
    t.PatchLongs(d0, 324, t.Strips(tiles));
    return t.Data();
}

}  // namespace

// Tiled DNGs (versions 1.0 and 1.4, edge tiles reaching past the image): every tile decoded on
// its own and put in place equals dcraw and LibRaw.
TEST(LossLessDecoder, TiledDngsEqualDcrawAndLibRaw) {
    if (!HavePeers()) {
        if (morvelin_test::UnderCI()) FAIL() << "dcraw or unprocessed_raw missing under CI";
        GTEST_SKIP() << "dcraw or unprocessed_raw not installed";
    }
    morvelin_test::TempDir dir;
    struct Case {
        int32_t n, bits, predictor, kind;
        bool dng10;
    };
    const Case cases[] = {{2, 16, 1, 2, true}, {2, 16, 1, 2, false}, {1, 14, 6, 0, false}, {4, 12, 7, 1, true}};
    const int32_t width = 56, height = 44, tw = 32, tl = 16;
    for (const Case& c : cases) {
        SCOPED_TRACE(What(c.n, c.bits, c.predictor, c.kind, 0) + (c.dng10 ? " DNG 1.0" : " DNG 1.4"));
        std::vector<std::vector<uint8_t>> tiles;
        std::vector<uint16_t> expect(size_t(width) * height);
        for (int32_t ty = 0; ty < (height + tl - 1) / tl; ++ty)
            for (int32_t tx = 0; tx < (width + tw - 1) / tw; ++tx) {
                const Stream s = MakeStream(tw / c.n, tl, c.n, c.bits, c.predictor, c.kind, 0, 0, c.dng10, c.n,
                                            uint32_t(tiles.size() + 1));
                const Decoded d = DecodeAll(s.bytes, QelBHJLossLessDecoder::DECODE_TYPE_1, c.dng10);
                ASSERT_TRUE(d.ok);
                ASSERT_EQ(d.v, s.samples);
                for (int32_t y = 0; y < tl && ty * tl + y < height; ++y)
                    for (int32_t x = 0; x < tw && tx * tw + x < width; ++x)
                        expect[size_t(ty * tl + y) * width + size_t(tx * tw + x)] = d.v[size_t(y) * tw + size_t(x)];
                tiles.push_back(s.bytes);
            }
        const std::string path = dir.file("tiled.dng");
        ASSERT_TRUE(morvelin_jpeg_test::WriteBytes(
            path, MakeTiledDng(uint16_t(width), uint16_t(height), uint16_t(c.bits), uint16_t(tw), uint16_t(tl), tiles, c.dng10)));
        std::string out;
        ASSERT_EQ(morvelin_jpeg_test::RunCommand("dcraw -D -4 -c " + dcttest::Quote(path) + " 2>/dev/null", &out), 0);
        int32_t w = 0, h = 0;
        std::vector<uint16_t> v;
        ASSERT_TRUE(ParsePgm(out, &w, &h, &v)) << out.substr(0, 40);
        EXPECT_EQ(v, expect) << "dcraw";
        std::filesystem::remove(path + ".pgm");
        ASSERT_EQ(morvelin_jpeg_test::RunCommand("unprocessed_raw " + dcttest::Quote(path) + " 2>&1", &out), 0) << out;
        ASSERT_TRUE(ParsePgm(morvelin_test::ReadWholeFile(path + ".pgm"), &w, &h, &v)) << out;
        EXPECT_EQ(v, expect) << "unprocessed_raw";
    }
}

// sRAW slices count stream samples (an MCU's samples make its block of pixels); the blocks, in
// stream order, fill the slices from the top, as dcraw places a CR2's sRAW data.
TEST_F(LossLessDecoderImage, SRawSlicesPlaceWholeMcus) {
    for (int32_t v0 : {1, 2}) {
        lltest::Params p;
        p.mcusPerRow = 9;
        p.mcuRows = 5;
        p.components = 3;
        p.h[0] = 2;
        p.v[0] = v0;
        p.tables = 2;
        std::vector<lltest::Plane> planes;
        for (int32_t c = 0; c < 3; ++c) {
            const int32_t cw = 9 * p.h[c], ch = 5 * p.v[c];
            planes.push_back(lltest::Make(0, size_t(cw) * size_t(ch), cw, 16, uint32_t(c + 7)));
        }
        const std::vector<uint8_t> bytes = lltest::Writer().Encode(p, planes);
        const Decoded lines = DecodeAll(bytes, QelBHJLossLessDecoder::DECODE_TYPE_11);
        ASSERT_TRUE(lines.ok);
        const int32_t width = 18, height = 5 * v0, mcuSamples = 2 * v0 + 2;
        struct Case {
            int32_t count, mcus;  // slices, MCUs per slice but the last
            bool ok;
        };
        for (const Case& c : {Case{1, 0, true}, Case{2, 4, true}, Case{3, 2, true}, Case{3, 4, true}, Case{2, 9, false}}) {
            SCOPED_TRACE("v " + std::to_string(v0) + " slices " + std::to_string(c.count) + " x " + std::to_string(c.mcus));
            QelZStorageMemory st(const_cast<uint8_t*>(bytes.data()), int32_t(bytes.size()));
            QelBHJLossLessDecoder dec;
            ASSERT_TRUE(dec.Open(&st, QelBHJLossLessDecoder::DECODE_TYPE_11, 1));
            dec.m_nSliceCount = c.count;
            dec.m_nSliceWidth = c.mcus * mcuSamples;
            QelZTccb* image = NewImage(6);
            ASSERT_EQ(dec.ReadImage(image, nullptr, nullptr), c.ok);
            if (!c.ok) continue;
            // MCU (x, y) of the stream is pixel block (x * 2, y * v0) of the line image.
            std::vector<uint16_t> expect(lines.v.size());
            const int32_t sliceW = c.count == 1 ? 9 : c.mcus, lastW = 9 - sliceW * (c.count - 1);
            for (int32_t i = 0; i < 45; ++i) {
                const int32_t s = std::min(i / (5 * sliceW), c.count - 1);
                const int32_t in = i - s * 5 * sliceW, w = s == c.count - 1 ? lastW : sliceW;
                const int32_t dx = s * sliceW * 2 + (in % w) * 2, dy = (in / w) * v0;
                const int32_t sx = (i % 9) * 2, sy = (i / 9) * v0;
                for (int32_t ly = 0; ly < v0; ++ly)
                    for (int32_t lx = 0; lx < 2; ++lx)
                        for (int32_t k = 0; k < 3; ++k)
                            expect[(size_t(dy + ly) * width + size_t(dx + lx)) * 3 + size_t(k)] =
                                lines.v[(size_t(sy + ly) * width + size_t(sx + lx)) * 3 + size_t(k)];
            }
            EXPECT_EQ(ReadBack(image, width, height, 3), expect);
        }
    }
}
