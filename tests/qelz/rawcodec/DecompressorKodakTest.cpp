// The Kodak compression 65000 decompressor on synthetic strips from the test-side encoder:
// colour-filter data (with plainly stored blocks, both byte orders) wrapped in minimal DCR files
// equal LibRaw's unprocessed_raw and dcraw -D -4; YCbCr and RGB data, which the peers convert
// further, decode to the encoder's input; the linearisation table; truncations, damage and
// refusals.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qelz/io/QelZStorageMemBrowse.h"
#include "qelz/rawcodec/QelZDecompressorKodak.h"
#include "qelz/rawcodec/RawPeer.h"
#include "qelz/rawcodec/RawStreamEncoders.h"
#include "support/TestSupport.h"

namespace {

using Photometric = QelZDecompressorKodak::_PHOTOMETRICINTERPRETATION;
constexpr Photometric kCFA = QelZTiffExifTypeDefine::PHOTOMETRIC_CFA;
constexpr Photometric kYCC = QelZTiffExifTypeDefine::PHOTOMETRIC_YCBCR;
constexpr Photometric kRGB = QelZTiffExifTypeDefine::PHOTOMETRIC_RGB;

int32_t PerPixel(Photometric p) { return p == kCFA ? 1 : 3; }

// Opens at the strip and reads every line; the first failing status in *status.
std::vector<uint16_t> DecodeStrip(const raw_enc::DcrFile& f, Photometric p, int32_t w, int32_t h, bool big,
                                  int16_t* status, uint32_t streamLength = 0, const std::vector<uint16_t>* table = nullptr) {
    const uint32_t length = streamLength ? streamLength : uint32_t(f.bytes.size());
    QelZStorageMemBrowse s(f.bytes.data(), length);
    s.SetMarker(int32_t(std::min(f.dataOffset, length)), QelZStorage::FROM_BEGIN);
    QelZDecompressorKodak dec;
    const size_t row = size_t(w) * size_t(PerPixel(p));
    std::vector<uint16_t> out(row * size_t(h) + 4, 0xBEEF);
    *status = dec.Open(&s, int32_t(f.dataBytes), p, QelZSize(w, h), big ? 1 : 0);
    if (*status) return out;
    if (table) {
        EXPECT_EQ(dec.SetLinearizationTable(table->data(), int32_t(table->size())), 0);
    }
    for (int32_t y = 0; y < h; ++y) {
        *status = dec.Read(out.data() + row * size_t(y), y);
        if (*status) return out;
    }
    EXPECT_EQ(dec.Read(out.data(), h), -1) << "a read after the last line";
    EXPECT_EQ(out[row * size_t(h)], 0xBEEF) << "wrote past the image";
    return out;
}

}  // namespace

TEST(KodakDecompressor, ColourFilterDataEqualsThePeers) {
    MORVELIN_REQUIRE_TOOL("unprocessed_raw");
    MORVELIN_REQUIRE_TOOL("dcraw");
    morvelin_test::TempDir dir;
    // Widths with a last block shorter than 256, of 4n + 2 values, and a whole number of blocks.
    const struct {
        int32_t w, h;
        bool big;
    } cases[] = {{600, 40, false}, {514, 32, true}, {512, 24, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + (c.big ? " big-endian" : " little-endian"));
        const raw_enc::KodakImage img = raw_enc::EncodeKodakCFA(c.w, c.h, uint32_t(c.w), c.big);
        const raw_enc::DcrFile f = raw_enc::MakeDcr(c.w, c.h, 32803, img.data, c.big);
        int16_t st = 0;
        const std::vector<uint16_t> ours = DecodeStrip(f, kCFA, c.w, c.h, c.big, &st);
        ASSERT_EQ(st, 0);
        for (size_t i = 0; i < img.lines.size(); ++i) ASSERT_EQ(ours[i], img.lines[i]) << "sample " << i;

        const std::string path = dir.file("k" + std::to_string(c.w) + ".dcr");
        raw_peer::WriteFile(path, f.bytes);
        raw_peer::Image full, crop;
        ASSERT_TRUE(raw_peer::UnprocessedRaw(path, &full, "dcr")) << full.said;
        ASSERT_EQ(full.width, c.w);
        ASSERT_EQ(full.height, c.h);
        size_t diffs = 0;
        for (size_t i = 0; i < full.samples.size(); ++i) diffs += full.samples[i] != ours[i];
        EXPECT_EQ(diffs, 0u) << "against unprocessed_raw";
        ASSERT_TRUE(raw_peer::DcrawDocument(path, &crop));
        ASSERT_LE(full.left + crop.width, c.w);
        ASSERT_LE(full.top + crop.height, c.h);
        size_t cropDiffs = 0;
        for (int32_t y = 0; y < crop.height; ++y)
            for (int32_t x = 0; x < crop.width; ++x)
                cropDiffs += crop.at(x, y) != ours[size_t(y + full.top) * size_t(c.w) + size_t(x + full.left)];
        EXPECT_EQ(cropDiffs, 0u) << "against dcraw -D -4";
    }
}

TEST(KodakDecompressor, YCbCrAndRGBGiveTheEncodersSamples) {
    const struct {
        const char* what;
        Photometric p;
        int32_t w, h;
    } cases[] = {
        {"YCbCr, last block of 44 columns", kYCC, 300, 40}, {"YCbCr, odd height", kYCC, 256, 7},
        {"RGB, last block of 44 pixels", kRGB, 300, 10},     {"RGB, one short block", kRGB, 6, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const raw_enc::KodakImage img = c.p == kYCC ? raw_enc::EncodeKodakYCbCr(c.w, c.h, 9) : raw_enc::EncodeKodakRGB(c.w, c.h, 9);
        const raw_enc::DcrFile f = raw_enc::MakeDcr(c.w, c.h, uint16_t(c.p), img.data);
        int16_t st = 0;
        const std::vector<uint16_t> ours = DecodeStrip(f, c.p, c.w, c.h, false, &st);
        ASSERT_EQ(st, 0);
        ASSERT_EQ(img.lines.size(), size_t(c.w) * size_t(c.h) * 3);
        for (size_t i = 0; i < img.lines.size(); ++i) ASSERT_EQ(ours[i], img.lines[i]) << "value " << i;
    }
    // The peers take the same data as Kodak YCbCr and RGB raws when the directory leaves out
    // the samples per pixel; dcraw -D -4 hands the RGB samples out unchanged (red, green, blue).
    if (morvelin_peer::HaveTool("dcraw")) {
        morvelin_test::TempDir dir;
        for (const Photometric p : {kYCC, kRGB}) {
            SCOPED_TRACE(int(p));
            const int32_t w = 300, h = 30;
            const raw_enc::KodakImage img = p == kYCC ? raw_enc::EncodeKodakYCbCr(w, h, 1) : raw_enc::EncodeKodakRGB(w, h, 1);
            const raw_enc::DcrFile f = raw_enc::MakeDcr(w, h, uint16_t(p), img.data, false, true);
            const std::string path = dir.file("f.dcr");
            raw_peer::WriteFile(path, f.bytes);
            std::string out;
            EXPECT_EQ(morvelin_peer::Run("dcraw -i " + morvelin_peer::ShellQuote(path), &out), 0);
            if (p != kRGB) continue;
            int16_t st = 0;
            const std::vector<uint16_t> ours = DecodeStrip(f, p, w, h, false, &st);
            ASSERT_EQ(st, 0);
            raw_peer::Image peer;
            ASSERT_TRUE(raw_peer::DcrawDocument(path, &peer));
            ASSERT_EQ(peer.channels, 3);
            ASSERT_EQ(peer.width, w);
            ASSERT_EQ(peer.height, h);
            size_t diffs = 0;
            for (size_t i = 0; i < size_t(w) * size_t(h); ++i)
                for (size_t c = 0; c < 3; ++c) diffs += peer.samples[3 * i + c] != ours[3 * i + 2 - c];
            EXPECT_EQ(diffs, 0u) << "RGB against dcraw -D -4";
        }
    }
}

TEST(KodakDecompressor, LinearisationTable) {
    const raw_enc::KodakImage img = raw_enc::EncodeKodakCFA(300, 4, 2);
    const raw_enc::DcrFile f = raw_enc::MakeDcr(300, 4, 32803, img.data);
    std::vector<uint16_t> table(4096);
    for (size_t i = 0; i < table.size(); ++i) table[i] = uint16_t(65535 - i * 7);
    int16_t st = 0;
    const std::vector<uint16_t> ours = DecodeStrip(f, kCFA, 300, 4, false, &st, 0, &table);
    ASSERT_EQ(st, 0);
    for (size_t i = 0; i < img.lines.size(); ++i) ASSERT_EQ(ours[i], table[img.lines[i]]);
    QelZDecompressorKodak dec;
    EXPECT_EQ(dec.SetLinearizationTable(table.data(), 4095), -1);
    EXPECT_EQ(dec.SetLinearizationTable(table.data(), 4097), -1);
    EXPECT_EQ(dec.SetLinearizationTable(nullptr, 4096), -1);
}

TEST(KodakDecompressor, TruncatedDamagedAndRefused) {
    for (const Photometric p : {kCFA, kYCC, kRGB}) {
        SCOPED_TRACE(int(p));
        const int32_t w = 300, h = 12;
        const raw_enc::KodakImage img = p == kCFA ? raw_enc::EncodeKodakCFA(w, h, 4)
                                        : p == kYCC ? raw_enc::EncodeKodakYCbCr(w, h, 4) : raw_enc::EncodeKodakRGB(w, h, 4);
        raw_enc::DcrFile f = raw_enc::MakeDcr(w, h, uint16_t(p), img.data);
        const uint32_t coded = f.dataBytes - 8;  // the encoder pads 8 bytes
        // The strip cut at a spread of lengths (through the byte count and through the stream).
        for (const double frac : {0.0, 0.01, 0.2, 0.5, 0.8, 0.97, 0.999}) {
            SCOPED_TRACE(frac);
            const uint32_t cut = uint32_t(coded * frac);
            raw_enc::DcrFile g = f;
            g.dataBytes = std::max<uint32_t>(cut, 1);
            int16_t st = 0;
            DecodeStrip(g, p, w, h, false, &st);
            EXPECT_NE(st, 0) << "byte count " << g.dataBytes;
            EXPECT_NE(st, -1);
            DecodeStrip(f, p, w, h, false, &st, f.dataOffset + cut);
            EXPECT_NE(st, 0) << "stream cut";
        }
        // Damage: a length nibble of 12 where a short value was, values leave their range.
        raw_enc::DcrFile bad = f;
        for (uint32_t i = 0; i < 24; ++i) bad.bytes[f.dataOffset + 1 + i] = 0xCC;
        int16_t st = 0;
        DecodeStrip(bad, p, w, h, false, &st);
        EXPECT_NE(st, 0);
    }
    // Refusals.
    std::vector<uint8_t> bytes(1000, 0);
    QelZStorageMemBrowse s(bytes.data(), uint32_t(bytes.size()));
    QelZDecompressorKodak dec;
    std::vector<uint16_t> line(300);
    EXPECT_EQ(dec.Read(line.data(), 0), -1) << "not open";
    EXPECT_EQ(dec.Open(nullptr, 100, kCFA, QelZSize(8, 8), 0), -1);
    EXPECT_EQ(dec.Open(&s, 100, QelZTiffExifTypeDefine::PHOTOMETRIC_MINISBLACK, QelZSize(8, 8), 0), -1);
    EXPECT_EQ(dec.Open(&s, 0, kCFA, QelZSize(8, 8), 0), -1);
    EXPECT_EQ(dec.Open(&s, 100, kCFA, QelZSize(0, 8), 0), -1);
    EXPECT_EQ(dec.Open(&s, 100, kYCC, QelZSize(7, 8), 0), -1) << "odd YCbCr width";
    EXPECT_EQ(dec.Open(&s, 100, kCFA, QelZSize(1 << 17, 8), 0), -1);
    EXPECT_NE(dec.Open(&s, 100, kCFA, QelZSize(300, 300), 0), 0) << "a strip too short for the image";
    ASSERT_EQ(dec.Open(&s, 1000, kCFA, QelZSize(8, 8), 0), 0);
    EXPECT_EQ(dec.Open(&s, 1000, kCFA, QelZSize(8, 8), 0), -1) << "already open";
    EXPECT_EQ(dec.Close(), 0);
    EXPECT_EQ(dec.Read(line.data(), 0), -1) << "closed";
}
