// Lossless rotation: against jpegtran -rotate N -trim on cjpeg streams of odd sizes and every
// sampling, with and without restarts, and on every baseline JPEG of the samples folder (same
// size, identical pixels under djpeg and under our decoder, identical optimised tables where the
// image is whole MCUs without restarts); the statuses of refusals and cuts; a target refusing
// each of its writes; the metadata of the result (exiftool); the keyed block transfer round
// trip.
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DecoderTestSupport.h"
#include "SourceTestSupport.h"
#include "qelbh/jpeg/QelBHJpegTools.h"
#include "qelbh/jpeg/QelBHJpegXfer.h"
#include "qelz/io/QelZStorageMemory.h"
#include "qelz/io/QelZStorageMemoryWrite.h"
#include "qelz/tccb/TccbTestSupport.h"

namespace {

using dcttest::Picture;
using morvelin_jpeg_test::RunCommand;

std::vector<uint8_t> Bytes(QelZStorageMemoryWrite& s) {
    return std::vector<uint8_t>(s.GetPointer(), s.GetPointer() + s.GetLength());
}

struct Turned {
    int16_t status = 0;
    QelZSize source{0, 0}, target{0, 0};
    std::vector<uint8_t> bytes;
};

Turned Ours(std::vector<uint8_t> src, int32_t angle, bool force, bool exifOrientation = false) {
    Turned t;
    QelZStorageMemory in(src.data(), int32_t(src.size()));
    QelZStorageMemoryWrite out;
    t.status = QelBHJpegTools::Rotate(in, out, angle, nullptr, force, &t.source, &t.target, exifOrientation, false, 1);
    t.bytes = Bytes(out);
    return t;
}

// A memory stream that refuses its k-th write (from 1).
class RefusingStorage : public QelZStorageMemoryWrite {
public:
    explicit RefusingStorage(int32_t k) : m_Refuse(k) {}
    int16_t Write(const void* data, int32_t& count) override {
        if (++m_Writes == m_Refuse) {
            count = 0;
            return -4321;
        }
        return QelZStorageMemoryWrite::Write(data, count);
    }
    int32_t m_Refuse;
    int32_t m_Writes = 0;
};

// The payloads of every DHT segment before the first scan, concatenated.
std::vector<uint8_t> HuffmanTables(const std::vector<uint8_t>& jpeg) {
    std::vector<uint8_t> out;
    size_t at = 2;
    while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF) {
        const uint8_t m = jpeg[at + 1];
        const size_t length = (size_t(jpeg[at + 2]) << 8) | jpeg[at + 3];
        if (m == 0xDA || at + 2 + length > jpeg.size()) break;
        if (m == 0xC4) out.insert(out.end(), jpeg.begin() + long(at + 4), jpeg.begin() + long(at + 2 + length));
        at += 2 + length;
    }
    return out;
}

class RotateTest : public tccbtest::StoreFixture {
protected:
    void SetUp() override {
        tccbtest::StoreFixture::SetUp();
        if (!morvelin_jpeg_test::HaveTool("jpegtran") || !morvelin_jpeg_test::HaveTool("djpeg"))
            GTEST_SKIP() << "jpegtran or djpeg missing";
    }
    std::vector<uint8_t> Jpegtran(const std::vector<uint8_t>& src, const std::string& options) {
        const std::string in = dir.file("jt_in.jpg"), out = dir.file("jt_out.jpg");
        morvelin_jpeg_test::WriteBytes(in, src);
        if (RunCommand("jpegtran " + options + " -outfile " + dcttest::Quote(out) + " " + dcttest::Quote(in) +
                           " 2>/dev/null",
                       nullptr) != 0)
            return {};
        return morvelin_jpeg_test::ReadBytes(out);
    }
    // Our turn against jpegtran's: sizes, pixels under djpeg and under our decoder; tables
    // too when asked.
    void AgainstPeer(const std::vector<uint8_t>& src, int32_t angle, bool compareTables, const std::string& what,
                     bool withImageMagick = true) {
        const Turned ours = Ours(src, angle, true);
        ASSERT_EQ(ours.status, 0) << what << " " << angle;
        const std::vector<uint8_t> peer = Jpegtran(src, "-rotate " + std::to_string(angle) + " -trim");
        ASSERT_FALSE(peer.empty()) << what;
        Picture a, b;
        ASSERT_TRUE(decodertest::Djpeg(ours.bytes, "-dct int -nosmooth", dir.file("a.jpg"), &a)) << what << " " << angle;
        ASSERT_TRUE(decodertest::Djpeg(peer, "-dct int -nosmooth", dir.file("b.jpg"), &b)) << what;
        EXPECT_EQ(ours.target, QelZSize(b.width, b.height)) << what << " " << angle;
        EXPECT_EQ(a.width, b.width) << what << " " << angle;
        EXPECT_EQ(a.height, b.height) << what << " " << angle;
        EXPECT_TRUE(a.pixels == b.pixels) << what << " " << angle << ": djpeg decodes differ";
        Picture c, d;
        ASSERT_TRUE(decodertest::Decode(ours.bytes, false, false, section, &c)) << what << " " << angle;
        ASSERT_TRUE(decodertest::Decode(peer, false, false, section, &d)) << what;
        EXPECT_TRUE(c.pixels == d.pixels) << what << " " << angle << ": our decodes differ";
        // Against the source decoded and then turned by ImageMagick, cut where the turn cut it
        // (the made streams of up to 4 megapixels, to keep the run short; the samples are
        // checked against jpegtran alone).
        if (withImageMagick && access("/usr/bin/convert", X_OK) == 0 && int64_t(a.width) * a.height <= 4000000) {
            Picture whole, turned;
            ASSERT_TRUE(decodertest::Djpeg(src, "-dct int -nosmooth", dir.file("s.jpg"), &whole));
            morvelin_jpeg_test::WriteBytes(dir.file("s.ppm"), decodertest::ToPnm(whole));
            std::string pnm;
            ASSERT_EQ(RunCommand("/usr/bin/convert " + dcttest::Quote(dir.file("s.ppm")) + " -rotate " +
                                     std::to_string(angle) + " ppm:-",
                                 &pnm),
                      0);
            ASSERT_TRUE(dcttest::ParsePnm(pnm, &turned));
            const int x0 = angle == 270 ? 0 : turned.width - a.width, y0 = angle == 90 ? 0 : turned.height - a.height;
            const Picture cut = decodertest::Crop(turned, x0, y0, a.width, a.height);
            EXPECT_LE(decodertest::Compare(a, cut).worst, 4) << what << " " << angle;
        }
        if (compareTables) {
            const std::vector<uint8_t> optimised =
                Jpegtran(src, "-optimize -rotate " + std::to_string(angle) + " -trim");
            EXPECT_EQ(HuffmanTables(ours.bytes), HuffmanTables(optimised)) << what << " " << angle;
        }
    }
    std::vector<uint8_t> Made(int w, int h, const std::string& options) {
        Picture p = sourcetest::Synthetic(w, h, uint32_t(w * 7 + h));
        // Smooth it a little so that the streams look like photographs.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint8_t* d = &p.pixels[(size_t(y) * size_t(w) + size_t(x)) * 3];
                d[0] = uint8_t((d[0] >> 3) + x * 200 / w);
                d[1] = uint8_t((d[1] >> 3) + y * 200 / h);
                d[2] = uint8_t((d[2] >> 2) + ((x / 9 + y / 7) % 3) * 60);
            }
        return decodertest::Cjpeg(p, options, dir.file("made"));
    }
};

TEST_F(RotateTest, CjpegStreamsOfOddSizesTurnAsJpegtranTurnsThem) {
    struct Source {
        int w, h;
        const char* options;
        bool wholeMcus;
    };
    const Source sources[] = {
        {101, 61, "-sample 2x2", false},     {101, 61, "-sample 2x1", false},
        {101, 61, "-sample 1x2", false},     {227, 149, "-sample 2x2 -restart 1", false},
        {227, 149, "-sample 2x1 -restart 3B", false}, {227, 149, "-sample 1x2", false},
        {227, 149, "-sample 1x1 -restart 2", false},  {96, 64, "-sample 2x2", true},
        {96, 64, "-sample 2x1", true},       {96, 64, "-sample 1x2", true},
        {3008, 1000, "-sample 2x2", false},  {3000, 2000, "-sample 2x1 -restart 4", false},
    };
    for (const Source& s : sources) {
        const std::vector<uint8_t> src = Made(s.w, s.h, s.options);
        ASSERT_FALSE(src.empty()) << s.options;
        const std::string what = std::to_string(s.w) + "x" + std::to_string(s.h) + " " + s.options;
        for (int32_t angle : {90, 180, 270}) AgainstPeer(src, angle, s.wholeMcus, what);
    }
}

TEST_F(RotateTest, EveryBaselineSampleTurnsAsJpegtranTurnsIt) {
    MORVELIN_REQUIRE_SAMPLES();
    int turned = 0;
    for (const std::string& file : morvelin_jpeg_test::SampleJpegFiles()) {
        const std::vector<uint8_t> src = morvelin_jpeg_test::ReadBytes(file);
        const Turned check = Ours(src, 90, false);
        if (check.status == -5) {
            // Refused: must be something other than a baseline YCbCr stream.
            std::string probe;
            RunCommand("djpeg -verbose -pnm " + dcttest::Quote(file) + " 2>&1 >/dev/null", &probe);
            const bool baseline = probe.find("SOF Marker 0xc0") != std::string::npos ||
                                  probe.find("Start Of Frame 0xc0") != std::string::npos;
            const bool colour = probe.find("components 3") != std::string::npos ||
                                probe.find("3 components") != std::string::npos;
            EXPECT_FALSE(baseline && colour && probe.find("Adobe") == std::string::npos) << file;
            continue;
        }
        for (int32_t angle : {90, 180, 270}) {
            const Turned probe = Ours(src, angle, false);
            if (probe.target.cx <= 0 || probe.target.cy <= 0) {
                // Smaller than one MCU across the cut edge: nothing would be left.
                EXPECT_EQ(probe.status, 1) << file;
                EXPECT_EQ(Ours(src, angle, true).status, -7) << file;
                continue;
            }
            AgainstPeer(src, angle, false, file, false);
        }
        ++turned;
    }
    std::printf("samples turned: %d\n", turned);
    EXPECT_GT(turned, 0);
}

TEST_F(RotateTest, CutsAreReportedWithoutForce) {
    struct Case {
        int w, h;
        const char* options;
        int32_t angle;
        int16_t status;
        QelZSize target;
    };
    const Case cases[] = {
        {3000, 2000, "-sample 2x1", 180, 1, {2992, 2000}}, {3008, 2000, "-sample 2x2", 90, 0, {2000, 3008}},
        {3008, 2000, "-sample 2x2", 270, 0, {2000, 3008}}, {3008, 2000, "-sample 2x2", 180, 0, {3008, 2000}},
        {3008, 1000, "-sample 2x2", 90, 1, {992, 3008}},   {3008, 1000, "-sample 2x2", 270, 0, {1000, 3008}},
        {3000, 2000, "-sample 2x2", 270, 1, {2000, 2992}}, {3000, 2000, "-sample 2x2", 90, 0, {2000, 3000}},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> src = Made(c.w, c.h, c.options);
        const Turned t = Ours(src, c.angle, false);
        EXPECT_EQ(t.status, c.status) << c.w << "x" << c.h << " " << c.options << " " << c.angle;
        EXPECT_EQ(t.source, QelZSize(c.w, c.h));
        EXPECT_EQ(t.target, c.target) << c.w << "x" << c.h << " " << c.options << " " << c.angle;
        if (c.status == 1) {
            EXPECT_TRUE(t.bytes.empty());
            const Turned forced = Ours(src, c.angle, true);
            EXPECT_EQ(forced.status, 0);
            EXPECT_EQ(forced.target, c.target);
            EXPECT_EQ(QelBHJpegTools::GetImageSize(*std::make_unique<QelZStorageMemory>(
                          const_cast<uint8_t*>(forced.bytes.data()), int32_t(forced.bytes.size()))),
                      c.target);
        }
    }
}

TEST_F(RotateTest, RefusalsGiveAStatusAndWriteNothing) {
    const std::vector<uint8_t> good = Made(64, 48, "-sample 2x2");
    struct Case {
        const char* what;
        std::vector<uint8_t> src;
        int32_t angle;
        int16_t unforced, forced;
    };
    std::vector<uint8_t> truncated(good.begin(), good.begin() + long(good.size() * 2 / 3));
    const Case cases[] = {
        {"angle 0", good, 0, 2, 2},
        {"angle 45", good, 45, -1, -1},
        {"progressive", Made(64, 48, "-progressive"), 90, -5, -7},
        {"arithmetic", Made(64, 48, "-arithmetic"), 90, -5, -7},
        {"grey", Made(64, 48, "-grayscale"), 90, -5, -7},
        {"RGB components", Made(64, 48, "-rgb"), 90, -5, -7},
        {"truncated", truncated, 90, 0, -7},
        {"no JPEG", std::vector<uint8_t>(2000, 0x55), 90, -5, -7},
    };
    for (const Case& c : cases) {
        if (c.src.empty()) continue;
        const Turned a = Ours(c.src, c.angle, false), b = Ours(c.src, c.angle, true);
        if (std::string(c.what) != "truncated") {
            EXPECT_EQ(a.status, c.unforced) << c.what;
            if (c.unforced != 0) {
                EXPECT_TRUE(a.bytes.empty()) << c.what;
            }
        }
        EXPECT_EQ(b.status, c.forced) << c.what;
    }
    // A target refusing its k-th write, for every k: never success.
    const Turned whole = Ours(good, 90, true);
    ASSERT_EQ(whole.status, 0);
    for (int32_t k = 1;; ++k) {
        std::vector<uint8_t> src = good;
        QelZStorageMemory in(src.data(), int32_t(src.size()));
        RefusingStorage out(k);
        const int16_t st = QelBHJpegTools::Rotate(in, out, 90, nullptr, true, nullptr, nullptr, false, false, 1);
        if (out.m_Writes < k) {
            EXPECT_EQ(st, 0);
            break;
        }
        EXPECT_EQ(st, -7) << "refused write " << k;
    }
}

TEST_F(RotateTest, MetadataFollowsTheTurn) {
    if (!morvelin_jpeg_test::HaveTool("exiftool")) GTEST_SKIP() << "exiftool missing";
    // JFIF densities in dots per centimetre become dots per inch.
    std::vector<uint8_t> jfif = Made(64, 48, "-sample 2x2");
    ASSERT_GE(jfif.size(), 20u);
    ASSERT_EQ(std::memcmp(&jfif[6], "JFIF", 4), 0);
    jfif[13] = 2;
    jfif[14] = 0;
    jfif[15] = 118;
    jfif[16] = 0;
    jfif[17] = 118;
    const Turned t = Ours(jfif, 90, true);
    ASSERT_EQ(t.status, 0);
    EXPECT_EQ(t.bytes[13], 1);
    EXPECT_EQ((t.bytes[14] << 8) | t.bytes[15], 300);
    EXPECT_EQ((t.bytes[16] << 8) | t.bytes[17], 300);

    // A camera-like Exif file with orientation 6: the result says 1 and the new size.
    const std::string path = dir.file("exif.jpg");
    morvelin_jpeg_test::WriteBytes(path, Made(128, 64, "-sample 2x2"));
    ASSERT_EQ(RunCommand("exiftool -q -overwrite_original -Orientation#=6 -ExifImageWidth=128 "
                         "-ExifImageHeight=64 -Comment=kept -XMP:Title=kept " + dcttest::Quote(path) + " 2>&1",
                         nullptr),
              0);
    const std::vector<uint8_t> exif = morvelin_jpeg_test::ReadBytes(path);
    // ICC chunks, a second Exif segment and COM segments are copied unchanged.
    {
        std::vector<uint8_t> src = exif;
        size_t at = 2;  // before the first DQT, after the Exif segment
        while (at + 4 < src.size() && src[at + 1] != 0xDB) at += 2 + ((size_t(src[at + 2]) << 8) | src[at + 3]);
        std::vector<std::vector<uint8_t>> extra;
        const std::string payloads[] = {std::string("ICC_PROFILE\0\1\1abcdef", 20), std::string("Exif\0\0second", 12),
                                        std::string("a comment", 9)};
        const uint8_t markers[] = {0xE2, 0xE1, 0xFE};
        std::vector<uint8_t> inserted;
        for (int i = 0; i < 3; ++i) {
            std::vector<uint8_t> seg(payloads[i].size() + 4);
            seg[0] = 0xFF;
            seg[1] = markers[i];
            seg[2] = uint8_t((payloads[i].size() + 2) >> 8);
            seg[3] = uint8_t(payloads[i].size() + 2);
            std::memcpy(seg.data() + 4, payloads[i].data(), payloads[i].size());
            extra.push_back(seg);
            inserted.insert(inserted.end(), seg.begin(), seg.end());
        }
        src.insert(src.begin() + long(at), inserted.begin(), inserted.end());
        const Turned r = Ours(src, 180, true);
        ASSERT_EQ(r.status, 0);
        for (const auto& seg : extra)
            EXPECT_NE(std::search(r.bytes.begin(), r.bytes.end(), seg.begin(), seg.end()), r.bytes.end())
                << int(seg[1]);
    }

    struct Case {
        int32_t angle;
        bool useOrientation;
        int16_t status;
        QelZSize size;
    };
    const Case cases[] = {
        {90, false, 0, {64, 128}}, {270, true, 2, {0, 0}}, {180, true, 0, {64, 128}}, {0, true, 0, {64, 128}},
    };
    for (const Case& c : cases) {
        const Turned r = Ours(exif, c.angle, true, c.useOrientation);
        ASSERT_EQ(r.status, c.status) << c.angle;
        if (c.status != 0) {
            EXPECT_TRUE(r.bytes.empty());
            continue;
        }
        EXPECT_EQ(r.target, c.size);
        const std::string out = dir.file("turned.jpg");
        morvelin_jpeg_test::WriteBytes(out, r.bytes);
        std::string text;
        RunCommand("exiftool -s -s -s -n -Orientation -ExifImageWidth -ExifImageHeight -Comment -XMP:Title " +
                       dcttest::Quote(out),
                   &text);
        EXPECT_EQ(text, "1\n" + std::to_string(c.size.cx) + "\n" + std::to_string(c.size.cy) + "\nkept\nkept\n")
            << c.angle;
        std::string info;
        if (morvelin_jpeg_test::HaveTool("jpeginfo")) {
            EXPECT_EQ(RunCommand("jpeginfo -c " + dcttest::Quote(out) + " 2>&1", &info), 0) << info;
        }
    }
}

TEST_F(RotateTest, KeyedTransferIsUndoneByItsKeyOnly) {
    const std::vector<uint8_t> src0 = Made(160, 96, "-sample 2x2 -restart 2");
    Picture plain;
    ASSERT_TRUE(decodertest::Decode(src0, false, false, section, &plain));
    std::vector<uint8_t> src = src0;
    QelZStorageMemory in(src.data(), int32_t(src.size()));
    QelZStorageMemoryWrite scrambled;
    {
        QelBHJpegXferStorage xfer;
        ASSERT_TRUE(xfer.Open(&in));
        QelBHJDummyWriter dummy;
        ASSERT_TRUE(xfer.Decompress(dummy, "secret", true, &scrambled, XFER_TABLE, nullptr, false));
    }
    const std::vector<uint8_t> mixed = Bytes(scrambled);
    Picture seen;
    ASSERT_TRUE(decodertest::Decode(mixed, false, false, section, &seen));
    EXPECT_FALSE(seen.pixels == plain.pixels);
    for (const char* key : {"secret", "other"}) {
        std::vector<uint8_t> m = mixed;
        QelZStorageMemory min(m.data(), int32_t(m.size()));
        QelBHJpegXferStorage xfer;
        ASSERT_TRUE(xfer.Open(&min));
        QELBHJIMAGEINFO info{};
        ASSERT_TRUE(xfer.GetImageInfo(&info, nullptr, XFER_TABLE));
        xfer.Rewind();
        QelZTccb* image = NewImage();
        {
            QelBHJTccbWriter writer(&info, image, nullptr, nullptr);
            ASSERT_TRUE(xfer.Decompress(writer, key, false, nullptr, XFER_TABLE, nullptr, false));
            writer.End();
        }
        Picture back;
        back.width = 160;
        back.height = 96;
        back.channels = 3;
        std::vector<uint8_t> bgrx(160 * 96 * 4);
        ASSERT_EQ(image->GetPixel(QelZRect(0, 0, 160, 96), QelZRect(0, 0, 160, 96), bgrx.data(), QelZPoint(160, 96)),
                  0);
        for (size_t i = 0; i < bgrx.size(); i += 4) {
            back.pixels.push_back(bgrx[i + 2]);
            back.pixels.push_back(bgrx[i + 1]);
            back.pixels.push_back(bgrx[i]);
        }
        EXPECT_EQ(back.pixels == plain.pixels, std::string(key) == "secret") << key;
        image->DisposeMySelf();
    }
}

}  // namespace
