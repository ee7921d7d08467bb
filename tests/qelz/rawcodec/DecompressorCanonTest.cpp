// The CRW sample decompressor on every CIFF file of the samples folder, against LibRaw's
// unprocessed_raw (full raw frame) and dcraw -D -4 (visible area); the files the peers cannot
// decode must fail with a status, never give zeros; and the decoder's own refusals.
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qelz/io/QelZStorageMemBrowse.h"
#include "qelz/rawcodec/CiffTestSupport.h"
#include "qelz/rawcodec/QelZCRW.h"
#include "qelz/rawcodec/QelZDecompressorCanon.h"
#include "qelz/rawcodec/RawPeer.h"
#include "qelz/rawcodec/RawStreamEncoders.h"
#include "support/TestSupport.h"

namespace {

struct Decoded {
    int16_t openStatus = -99;
    int16_t status = 0;      // first failing Read, 0 when every line was read
    int32_t failedLine = -1;
    int32_t width = 0, height = 0;
    std::vector<uint16_t> samples;
};

// Opens the decompressor the way the CRW input does: stream at the raw record, the decoder table,
// then the camera words; reads every line of the sensor size.
// overrideId: camera id given instead of the file's (-1: the file's).
Decoded DecodeCrw(const std::string& bytes, int64_t overrideId = -1) {
    Decoded out;
    QelZStorageMemBrowse s(bytes.data(), uint32_t(bytes.size()));
    QelZCRW crw;
    if (crw.Read(&s) != 0) return out;
    QelZBuffer<uint8_t> table;
    _QELCIFF_CAMERA_INFO cam{};
    out.width = crw.GetRawImageWidth();
    out.height = crw.GetRawImageHeight();
    const int32_t offset = crw.GetRawImageOffset();
    if (out.width <= 0 || out.height <= 0 || offset <= 0 || crw.GetDecorderTable(&table) != 0 ||
        crw.GetCameraInfo(&cam) != 0)
        return out;
    s.SetMarker(offset, QelZStorage::FROM_BEGIN);
    QelZDecompressorCanon dec;
    out.openStatus = dec.Open(&s, table.GetData(), table.GetCount(), nullptr);
    if (out.openStatus != 0) return out;
    if (overrideId >= 0) cam.id = uint32_t(overrideId);
    EXPECT_EQ(dec.SetCameraInfo(cam), 0);
    out.samples.assign(size_t(out.width) * size_t(out.height), 0);
    for (int32_t y = 0; y < out.height; ++y) {
        const int16_t st = dec.Read(out.samples.data() + size_t(y) * size_t(out.width), out.width, out.height);
        if (st != 0) {
            out.status = st;
            out.failedLine = y;
            return out;
        }
    }
    // Forward only: nothing after the last line.
    std::vector<uint16_t> extra(size_t(out.width));
    EXPECT_EQ(dec.Read(extra.data(), out.width, out.height), -1);
    return out;
}

class CanonDecompressorSamples : public ciff_test::CiffSamplesFixture {};

}  // namespace

TEST_F(CanonDecompressorSamples, EveryLineEqualsThePeers) {
    MORVELIN_REQUIRE_TOOL("unprocessed_raw");
    MORVELIN_REQUIRE_TOOL("dcraw");
    int decodedByPeer = 0;
    for (const std::string& path : files) {
        SCOPED_TRACE(path);
        const std::string bytes = morvelin_test::ReadWholeFile(path);
        const Decoded ours = DecodeCrw(bytes);
        raw_peer::Image full;
        const bool peerDecodes = raw_peer::UnprocessedRaw(path, &full, "crw");
        if (!peerDecodes) {
            // Cut short: no raw data, or a failure with a status at the open or at the first
            // line that cannot be filled; never lines of zeros.
            if (ours.openStatus == 0) {
                EXPECT_NE(ours.status, 0) << "decoded a file the peers call cut short";
            }
            continue;
        }
        ++decodedByPeer;
        ASSERT_EQ(ours.openStatus, 0);
        ASSERT_EQ(ours.status, 0) << "failed at line " << ours.failedLine;
        ASSERT_EQ(full.width, ours.width);
        ASSERT_EQ(full.height, ours.height);
        size_t diffs = 0, first = 0;
        for (size_t i = 0; i < ours.samples.size(); ++i)
            if (ours.samples[i] != full.samples[i] && diffs++ == 0) first = i;
        EXPECT_EQ(diffs, 0u) << "first difference at x=" << first % size_t(ours.width)
                             << " y=" << first / size_t(ours.width) << ": ours " << ours.samples[first]
                             << ", unprocessed_raw " << full.samples[first];

        // A body the decoder does not know by its id: the layout is told from the data, with
        // the same result.
        const Decoded unknown = DecodeCrw(bytes, 0x7654321);
        ASSERT_EQ(unknown.status, 0);
        EXPECT_TRUE(unknown.samples == ours.samples) << "unknown body id";

        raw_peer::Image crop;
        ASSERT_TRUE(raw_peer::DcrawDocument(path, &crop));
        ASSERT_GE(full.left, 0);
        ASSERT_GE(full.top, 0);
        ASSERT_LE(full.left + crop.width, ours.width);
        ASSERT_LE(full.top + crop.height, ours.height);
        size_t cropDiffs = 0;
        for (int32_t y = 0; y < crop.height; ++y)
            for (int32_t x = 0; x < crop.width; ++x)
                cropDiffs += crop.at(x, y) != ours.samples[size_t(y + full.top) * size_t(ours.width) + size_t(x + full.left)];
        EXPECT_EQ(cropDiffs, 0u);
    }
    RecordProperty("FilesComparedWithPeers", decodedByPeer);
    std::printf("CRW files compared with the peers: %d of %zu\n", decodedByPeer, files.size());
    if (decodedByPeer == 0 && morvelin_test::UnderCI()) FAIL() << "no full CRW in the samples";
}

TEST_F(CanonDecompressorSamples, TruncatedAndDamagedDataFailWithAStatus) {
    for (const std::string& path : files) {
        SCOPED_TRACE(path);
        const std::string bytes = morvelin_test::ReadWholeFile(path);
        QelZStorageMemBrowse whole(bytes.data(), uint32_t(bytes.size()));
        QelZCRW crw;
        ASSERT_EQ(crw.Read(&whole), 0);
        const int32_t offset = crw.GetRawImageOffset();
        const int32_t w = crw.GetRawImageWidth(), h = crw.GetRawImageHeight();
        QelZBuffer<uint8_t> table;
        _QELCIFF_CAMERA_INFO cam{};
        if (offset <= 0 || w <= 0 || h <= 0 || crw.GetDecorderTable(&table) != 0 || crw.GetCameraInfo(&cam) != 0)
            continue;
        if (DecodeCrw(bytes).status != 0) continue;  // a stripped file: covered above
        // The stream cut at a spread of lengths inside the raw data: every decode fails with a
        // status at some line; none reads past the cut.
        const int64_t end = int64_t(bytes.size());
        // (The raw record fills more than nine tenths of every CRW from its offset on.)
        for (const double frac : {0.0, 0.0001, 0.05, 0.3, 0.6, 0.85}) {
            const int32_t cut = int32_t(offset + (end - offset) * frac);
            SCOPED_TRACE(cut);
            QelZStorageMemBrowse s(bytes.data(), uint32_t(cut));
            s.SetMarker(offset < cut ? offset : cut, QelZStorage::FROM_BEGIN);
            QelZDecompressorCanon dec;
            ASSERT_EQ(dec.Open(&s, table.GetData(), table.GetCount(), nullptr), 0);
            dec.SetCameraInfo(cam);
            std::vector<uint16_t> line(size_t(w) + 16, 0xBEEF);
            int16_t st = 0;
            int32_t y = 0;
            for (; y < h && st == 0; ++y) st = dec.Read(line.data(), w, h);
            EXPECT_NE(st, 0);
            EXPECT_EQ(line[size_t(w)], 0xBEEF) << "wrote past the line";
            // A failure sticks.
            EXPECT_EQ(dec.Read(line.data(), w, h), st);
        }
        // Corrupted bytes: 0xFF runs and a marker byte in the coded data (which lies behind the
        // low-bit data of the bodies that store it).
        std::string bad = bytes;
        const size_t from = size_t(offset) + size_t(double(end - offset) * 0.5);
        for (size_t at = from; at + 8 < bad.size() && at < from + 100000; at += 997)
            std::memset(&bad[at], 0xFF, 3), bad[at + 3] = char(0xD9);
        const Decoded d = DecodeCrw(bad);
        EXPECT_NE(d.status, 0) << "damaged data decoded without a status";
    }
}

TEST(CanonDecompressor, RefusalsAndLineProtocol) {
    // A record of zero bytes behind a gap of 4 bytes: zero bits are valid codes of table 0
    // (negative differences), enough to check the protocol.
    std::vector<uint8_t> data(4096, 0x00);
    const unsigned char table[16] = {0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0};
    QelZStorageMemBrowse s(data.data(), uint32_t(data.size()));
    QelZDecompressorCanon dec;
    EXPECT_EQ(dec.Open(nullptr, table, 16, nullptr), -1);
    EXPECT_EQ(dec.Open(&s, table, 11, nullptr), -1);
    const unsigned char bad[12] = {3, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0};
    EXPECT_EQ(dec.Open(&s, bad, 12, nullptr), -1);
    std::vector<uint16_t> line(64);
    EXPECT_EQ(dec.Read(line.data(), 64, 8), -1) << "not open";
    const _QELCIFF_CAMERA_INFO g2{0x1100000, 0};
    EXPECT_EQ(dec.SetCameraInfo(g2), -1) << "not open";
    ASSERT_EQ(dec.Open(&s, table, 16, nullptr), 0);
    EXPECT_EQ(dec.SetCameraInfo(g2), 0);
    EXPECT_EQ(dec.Read(line.data(), 0, 8), -1);
    EXPECT_EQ(dec.Read(line.data(), 64, -1), -1);
    EXPECT_EQ(dec.Read(line.data(), 1 << 20, 1 << 20), -1) << "a size no file holds";
    // 60 bytes of data cannot fill a 64 x 64 image: a status at some line, not -1.
    QelZStorageMemBrowse tiny(data.data(), 64);
    QelZDecompressorCanon small;
    ASSERT_EQ(small.Open(&tiny, table, 16, nullptr), 0);
    small.SetCameraInfo(g2);
    int16_t st = 0;
    for (int y = 0; y < 64 && st == 0; ++y) st = small.Read(line.data(), 64, 64);
    EXPECT_NE(st, 0);
    EXPECT_NE(st, -1);
    // Big-endian decoder table words are understood.
    const unsigned char bigTable[12] = {0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 4};
    QelZDecompressorCanon be;
    EXPECT_EQ(be.Open(&s, bigTable, 12, nullptr), 0);
    EXPECT_EQ(be.Close(), 0);
    EXPECT_EQ(be.Read(line.data(), 64, 8), -1) << "closed";
}

namespace {

// Random 10-bit high parts (with low bits for 12-bit bodies): smooth stretches, which give
// blocks ending early and runs of zero differences, and jumps anywhere.
std::vector<uint16_t> CanonSamples(int32_t w, int32_t h, bool lowBits, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint16_t> v(size_t(w) * size_t(h));
    int32_t walk[2] = {300, 700};
    for (size_t i = 0; i < v.size(); ++i) {
        const uint32_t r = rng();
        int32_t& x = walk[i & 1];
        if ((i / 97) % 3 == 0) {
            // flat: the same value again
        } else if (r % 32 == 0) {
            x = int32_t(rng() % 1024);
        } else {
            const int32_t spread = 1 << (r % 8);
            x = std::clamp(x + int32_t(rng() % uint32_t(2 * spread + 1)) - spread, 0, 1023);
        }
        v[i] = uint16_t(lowBits ? (x << 2 | int32_t(rng() % 4)) : x);
    }
    return v;
}

// A CRW file around a data record: the record first (at byte 26, where the peers look), then the
// heap of properties with make and model, sensor size, decoder table and camera words.
std::string SyntheticCrw(const raw_enc::Bytes& record, int32_t w, int32_t h, int table, uint32_t cameraId,
                         const std::string& model) {
    using ciff_test::Builder;
    Builder b(false);
    std::string mm = std::string("Canon") + '\0' + model + '\0';
    const std::vector<uint16_t> sensor = {34, uint16_t(w), uint16_t(h), 1, 1, 0, 0, uint16_t(w - 1), uint16_t(h - 1),
                                          0, 0, 0, 0, 0, 0, 0, 0};
    const std::vector<ciff_test::Rec> props = {
        Builder::Data(0x080a, std::vector<uint8_t>(mm.begin(), mm.end())),
        Builder::Data(0x1031, b.Words(sensor)),
        Builder::Data(0x1835, b.Longs({uint32_t(table), 0, 514, uint32_t(record.size() - 514)})),
        Builder::Data(0x5834, b.Longs({cameraId, 0})),
    };
    // The peers judge the layout from the first 16 KiB of the file, which must exist: a
    // thumbnail record of zeros makes the file long enough.
    return b.File({Builder::Data(0x2005, record), Builder::Data(0x2008, std::vector<uint8_t>(16384, 0)),
                   Builder::Heap(0x300a, props)});
}

}  // namespace

TEST(CanonDecompressor, EveryTableAndLayoutOfSyntheticFilesEqualsThePeers) {
    const struct {
        const char* what;
        int table;
        bool lowBits;
        uint32_t id;
        const char* model;
        int32_t width;  // blocks of 64 samples run across rows unless the width is a multiple of 64
    } cases[] = {
        {"table 0, low bits (EOS D30)", 0, true, 0x1140000, "Canon EOS D30", 320},
        {"table 2, no low bits (PowerShot G2)", 2, false, 0x1100000, "Canon PowerShot G2", 296},
        {"table 1, low bits, body told from the data", 1, true, 0x1668000, "Canon EOS D60", 264},
        {"table 2, no low bits, body told from the data", 2, false, 0x1120000, "Canon PowerShot S30", 328},
        {"table 0, no low bits", 0, false, 0x1100000, "Canon PowerShot G2", 264},
        {"table 2, low bits", 2, true, 0x1140000, "Canon EOS D30", 296},
    };
    morvelin_test::TempDir dir;
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int32_t w = c.width, h = 64;
        const std::vector<uint16_t> samples = CanonSamples(w, h, c.lowBits, uint32_t(40 + n));
        const raw_enc::Bytes record = raw_enc::EncodeCanon(samples, w, h, QelZDecompressorCanon::HuffmanCounts(c.table, true),
                                                           QelZDecompressorCanon::HuffmanCounts(c.table, false), c.lowBits);
        const std::string file = SyntheticCrw(record, w, h, c.table, c.id, c.model);
        const Decoded ours = DecodeCrw(file);
        ASSERT_EQ(ours.openStatus, 0);
        ASSERT_EQ(ours.status, 0) << "line " << ours.failedLine;
        ASSERT_TRUE(ours.samples == samples) << "not the encoder's samples";
        if (!morvelin_peer::HaveTool("unprocessed_raw")) continue;
        const std::string path = dir.file("c" + std::to_string(n++) + ".crw");
        raw_peer::WriteFile(path, std::vector<uint8_t>(file.begin(), file.end()));
        raw_peer::Image full;
        ASSERT_TRUE(raw_peer::UnprocessedRaw(path, &full, "crw")) << full.said;
        ASSERT_EQ(full.width, w);
        ASSERT_EQ(full.height, h);
        size_t diffs = 0, first = 0;
        for (size_t i = 0; i < ours.samples.size(); ++i)
            if (ours.samples[i] != full.samples[i] && diffs++ == 0) first = i;
        EXPECT_EQ(diffs, 0u) << "against unprocessed_raw; first at " << first << ": ours " << ours.samples[first]
                             << ", peer " << full.samples[first];
    }
}
