// The NEF sample decompressor on synthetic files: random 12- and 14-bit mosaics coded with every
// selector (with and without a split row, lossy ones with a value curve), wrapped in minimal NEF
// files; the decode data come from the Nikon maker-note reader, and every line equals LibRaw's
// unprocessed_raw and dcraw -D -4. Then the built-in table without decode data, truncations,
// damaged bytes and refusals.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qelz/io/QelZStorageMemBrowse.h"
#include "qelz/makernote/QelZTiffExifNikon.h"
#include "qelz/rawcodec/QelZDecompressorNikon.h"
#include "qelz/rawcodec/RawPeer.h"
#include "qelz/rawcodec/RawStreamEncoders.h"
#include "support/TestSupport.h"

namespace {

struct NikonCase {
    const char* what;
    int selector;
    int32_t split;
};

const NikonCase kCases[] = {
    {"12-bit lossy", 0, 0},      {"12-bit lossy, split at row 37", 0, 37},
    {"12-bit lossless", 1, 0},   {"14-bit lossy", 2, 0},
    {"14-bit lossy, split at row 21", 2, 21}, {"14-bit lossless", 3, 0},
};

int Bits(int selector) { return selector >= 2 ? 14 : 12; }
bool Lossy(int selector) { return selector == 0 || selector == 2; }

// Strictly rising curve points whose gaps are multiples of the interpolation step.
std::vector<uint16_t> CurvePoints(int bits) {
    std::vector<uint16_t> pts;
    for (int k = 0; k <= 256; ++k) pts.push_back(uint16_t((bits == 12 ? 16 : 64) * (k + k * k / 512)));
    return pts;
}

struct Synthetic {
    raw_enc::NefFile file;
    raw_enc::NikonStream stream;
    int32_t width = 0, height = 0;
};

Synthetic MakeCase(const NikonCase& c, int32_t width, int32_t height, uint32_t seed) {
    Synthetic s;
    s.width = width;
    s.height = height;
    const int bits = Bits(c.selector);
    std::mt19937 rng(seed);
    uint16_t pred[4];
    for (uint16_t& p : pred) p = uint16_t(rng() % (1u << bits));
    const std::vector<uint16_t> points = Lossy(c.selector) ? CurvePoints(bits) : std::vector<uint16_t>{};
    s.stream = raw_enc::EncodeNikon(width, height, c.selector, pred, c.split, 1 << bits, seed);
    s.file = raw_enc::MakeNef(width, height, bits, Lossy(c.selector),
                              raw_enc::NikonDecodeTag(Lossy(c.selector), pred, points, uint16_t(c.split)),
                              s.stream.data);
    return s;
}

// The decode data and selector as the NEF input gets them from the maker-note reader.
bool ReaderDecodeData(const raw_enc::Bytes& file, QelZTiffExifNikonDecodeData* data, int32_t* selector) {
    QelZStorageMemBrowse s(file.data(), uint32_t(file.size()));
    QelZTiffExifNikon r;
    if (r.Read(&s) != 0) return false;
    const int32_t format = r.GetRawFormat(data);
    switch (format) {
        case 2: *selector = 0; return true;
        case 3: *selector = 1; return true;
        case 5: *selector = 2; return true;
        case 6: *selector = 3; return true;
        default: return false;
    }
}

// Decodes every row; the first failing status in *status.
std::vector<uint16_t> DecodeRows(const raw_enc::Bytes& file, uint32_t offset, QelZTiffExifNikonDecodeData* data,
                                 int32_t selector, int32_t width, int32_t height, int16_t* status,
                                 uint32_t length = 0) {
    QelZStorageMemBrowse s(file.data(), length ? length : uint32_t(file.size()));
    s.SetMarker(int32_t(std::min<uint32_t>(offset, length ? length : uint32_t(file.size()))), QelZStorage::FROM_BEGIN);
    QelZDecompressorNikon dec;
    std::vector<uint16_t> out(size_t(width) * size_t(height) + 8, 0xBEEF);
    *status = dec.Open(&s, data, selector);
    if (*status) return out;
    for (int32_t y = 0; y < height; ++y) {
        *status = dec.Read(out.data() + size_t(y) * size_t(width), width);
        if (*status) return out;
    }
    return out;
}

}  // namespace

TEST(NikonDecompressor, EverySelectorEqualsThePeers) {
    MORVELIN_REQUIRE_TOOL("unprocessed_raw");
    MORVELIN_REQUIRE_TOOL("dcraw");
    morvelin_test::TempDir dir;
    uint32_t seed = 11;
    for (const NikonCase& c : kCases) {
        SCOPED_TRACE(c.what);
        const int32_t w = 256, h = 64;
        const Synthetic s = MakeCase(c, w, h, ++seed);
        const std::string path = dir.file("s" + std::to_string(seed) + ".nef");
        raw_peer::WriteFile(path, s.file.bytes);

        QelZTiffExifNikonDecodeData data;
        int32_t selector = -1;
        ASSERT_TRUE(ReaderDecodeData(s.file.bytes, &data, &selector));
        ASSERT_EQ(selector, c.selector);
        EXPECT_EQ(data.split, c.split);
        int16_t st = 0;
        const std::vector<uint16_t> ours = DecodeRows(s.file.bytes, s.file.dataOffset, &data, selector, w, h, &st);
        ASSERT_EQ(st, 0);
        // The values before the curve are the encoder's.
        for (size_t i = 0; i < s.stream.indices.size(); ++i) {
            const uint16_t want = data.curve.GetCount() ? data.curve[s.stream.indices[i]] : s.stream.indices[i];
            ASSERT_EQ(ours[i], want) << "sample " << i;
        }

        raw_peer::Image full;
        ASSERT_TRUE(raw_peer::UnprocessedRaw(path, &full, "nef")) << full.said;
        ASSERT_EQ(full.width, w);
        ASSERT_EQ(full.height, h);
        size_t diffs = 0;
        for (size_t i = 0; i < full.samples.size(); ++i) diffs += full.samples[i] != ours[i];
        EXPECT_EQ(diffs, 0u) << "against unprocessed_raw";

        raw_peer::Image crop;
        ASSERT_TRUE(raw_peer::DcrawDocument(path, &crop));
        ASSERT_GE(full.left, 0);
        ASSERT_LE(full.left + crop.width, w);
        ASSERT_LE(full.top + crop.height, h);
        size_t cropDiffs = 0;
        for (int32_t y = 0; y < crop.height; ++y)
            for (int32_t x = 0; x < crop.width; ++x)
                cropDiffs += crop.at(x, y) != ours[size_t(y + full.top) * size_t(w) + size_t(x + full.left)];
        EXPECT_EQ(cropDiffs, 0u) << "against dcraw -D -4";
    }
}

TEST(NikonDecompressor, NoDecodeDataUsesTheBuiltInTable) {
    const uint16_t zero[4] = {0, 0, 0, 0};
    const raw_enc::NikonStream st = raw_enc::EncodeNikon(96, 20, 0, zero, 0, 4096, 5);
    QelZStorageMemBrowse s(st.data.data(), uint32_t(st.data.size()));
    QelZDecompressorNikon dec;
    ASSERT_EQ(dec.Open(&s, nullptr, 0), 0);
    std::vector<uint16_t> line(96);
    for (int32_t y = 0; y < 20; ++y) {
        ASSERT_EQ(dec.Read(line.data(), 96), 0);
        for (int32_t x = 0; x < 96; ++x) ASSERT_EQ(line[size_t(x)], st.indices[size_t(y) * 96 + size_t(x)]);
    }
    // Without decode data only table 0 is known.
    for (int sel : {1, 2, 3}) EXPECT_EQ(dec.Open(&s, nullptr, sel), -1) << sel;
}

TEST(NikonDecompressor, TruncatedDamagedAndRefused) {
    const NikonCase cases[] = {{"12-bit lossy split", 0, 9}, {"14-bit lossless", 3, 0}};
    for (const NikonCase& c : cases) {
        SCOPED_TRACE(c.what);
        const int32_t w = 128, h = 24;
        const Synthetic s = MakeCase(c, w, h, 99);
        QelZTiffExifNikonDecodeData data;
        int32_t selector = -1;
        ASSERT_TRUE(ReaderDecodeData(s.file.bytes, &data, &selector));
        const uint32_t start = s.file.dataOffset;
        const uint32_t codedEnd = start + uint32_t(s.stream.data.size()) - 8;  // the encoder pads 8 bytes
        // Cut at a spread of lengths inside the coded data: a status, never a full image.
        for (uint32_t cut : {start, start + 1, start + 17, (start + codedEnd) / 2, codedEnd - 9, codedEnd - 2}) {
            SCOPED_TRACE(cut);
            int16_t st = 0;
            const std::vector<uint16_t> out = DecodeRows(s.file.bytes, start, &data, selector, w, h, &st, cut);
            EXPECT_NE(st, 0);
            EXPECT_NE(st, -1);
        }
        // Damaged bytes: a run of ones is a code no table has (or a value out of range).
        raw_enc::Bytes bad = s.file.bytes;
        for (uint32_t i = 0; i < 6; ++i) bad[start + (codedEnd - start) / 3 + i] = 0xFF;
        int16_t st = 0;
        DecodeRows(bad, start, &data, selector, w, h, &st);
        EXPECT_NE(st, 0);
    }
    // A curve shorter than the values: indexed only inside its length.
    {
        const NikonCase c{"curve too short", 1, 0};
        const Synthetic s = MakeCase(c, 64, 8, 3);
        QelZTiffExifNikonDecodeData data;
        int32_t selector = -1;
        ASSERT_TRUE(ReaderDecodeData(s.file.bytes, &data, &selector));
        data.curve.New(16);
        for (int32_t i = 0; i < 16; ++i) data.curve[i] = uint16_t(i);
        int16_t st = 0;
        DecodeRows(s.file.bytes, s.file.dataOffset, &data, selector, 64, 8, &st);
        EXPECT_NE(st, 0);
    }
    // Refusals.
    raw_enc::Bytes zeros(64, 0);
    QelZStorageMemBrowse s(zeros.data(), uint32_t(zeros.size()));
    QelZDecompressorNikon dec;
    QelZTiffExifNikonDecodeData data;
    EXPECT_EQ(dec.Open(nullptr, &data, 0), -1);
    EXPECT_EQ(dec.Open(&s, &data, 4), -1);
    EXPECT_EQ(dec.Open(&s, &data, -1), -1);
    std::vector<uint16_t> line(1 << 17);
    EXPECT_EQ(dec.Read(line.data(), 8), -1) << "not open";
    ASSERT_EQ(dec.Open(&s, &data, 1), 0);
    EXPECT_EQ(dec.Read(line.data(), 0), -1);
    EXPECT_EQ(dec.Read(line.data(), QelZDecompressorNikon::kMaxWidth + 1), -1);
    EXPECT_NE(dec.Read(line.data(), 4096), 0) << "a row 64 bytes cannot hold";
    EXPECT_EQ(dec.Close(), 0);
    EXPECT_EQ(dec.Read(line.data(), 8), -1) << "closed";
}
