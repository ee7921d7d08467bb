// The encoder against libjpeg-turbo's tools: quantisation tables, standard Huffman tables and
// progressive scan headers byte for byte as cjpeg writes them; picture quality and size
// against cjpeg's on the reference picture and on every sample camera JPEG; the comment and the
// Exif block as rdjpgcom and exiftool read them.
#include <cmath>
#include <cstring>
#include <memory>

#include <gtest/gtest.h>

#include "SourceTestSupport.h"
#include "qelbh/jpeg/QelBHJDIBReader.h"
#include "qelbh/jpeg/QelBHJImageWriter.h"
#include "qelbh/jpeg/QelBHJPEGEncoder.h"
#include "qelz/exif/QelZJpegAppContainer.h"

using namespace sourcetest;

namespace {

class MemoryEncoder : public QelBHJPEGEncoder {
public:
    using QelBHJPEGEncoder::QelBHJPEGEncoder;
    void WriteNBytes(const uint8_t* data, int32_t count) override { bytes.insert(bytes.end(), data, data + count); }
    std::vector<uint8_t> bytes;
};

struct Seg {
    int32_t marker;
    std::vector<uint8_t> payload;
};

// The segments before the first entropy-coded data and every SOS, DHT after them.
std::vector<Seg> Headers(const std::vector<uint8_t>& b) {
    std::vector<Seg> out;
    size_t i = 2;
    while (i + 4 <= b.size()) {
        if (b[i] != 0xFF) {
            ++i;
            continue;
        }
        const int32_t m = b[i + 1];
        if (m == 0 || m == 0xFF || (m >= 0xD0 && m <= 0xD9)) {
            i += 2;
            continue;
        }
        const size_t len = size_t(b[i + 2]) << 8 | b[i + 3];
        if (i + 2 + len > b.size()) break;
        out.push_back({m, std::vector<uint8_t>(b.begin() + std::ptrdiff_t(i + 4), b.begin() + std::ptrdiff_t(i + 2 + len))});
        i += 2 + len;
    }
    return out;
}

std::vector<std::vector<uint8_t>> Payloads(const std::vector<Seg>& s, int32_t marker) {
    std::vector<std::vector<uint8_t>> v;
    for (const Seg& x : s)
        if (x.marker == marker) v.push_back(x.payload);
    return v;
}

QelBHJpegQuality Quality(int32_t q) {
    QelBHJpegQuality quality;
    quality.kind = QELBHJQUALITY::kKindQuality;
    quality.quality = q;
    return quality;
}

std::vector<uint8_t> Encode(const Picture& p, int32_t q, int32_t scan, QelBHJPEGEncoder::JPEG_FORMAT format,
                            bool standard, bool centred = true, QelZJpegAppContainer* apps = nullptr) {
    QelZDIB dib;
    EXPECT_TRUE(MakeDib(p, 24, false, &dib));
    QelBHJDIBReader src(Info(dib), dib.GetPixelPointer());
    MemoryEncoder enc(src);
    EXPECT_TRUE(enc.Compress2(Quality(q), scan, true, 0, format, apps, nullptr, centred, standard)) << enc.m_Status;
    return enc.bytes;
}

std::vector<uint8_t> RunPeer(const std::string& cmd) {
    std::string out;
    EXPECT_EQ(morvelin_jpeg_test::RunCommand(cmd, &out), 0) << cmd;
    return std::vector<uint8_t>(out.begin(), out.end());
}

std::string Save(const morvelin_test::TempDir& dir, const std::string& name, const std::vector<uint8_t>& b) {
    const std::string path = dir.file(name);
    morvelin_jpeg_test::WriteBytes(path, b);
    return path;
}

std::string SavePpm(const morvelin_test::TempDir& dir, const std::string& name, const Picture& p) {
    std::string head = "P6\n" + std::to_string(p.width) + " " + std::to_string(p.height) + "\n255\n";
    std::vector<uint8_t> b(head.begin(), head.end());
    b.insert(b.end(), p.pixels.begin(), p.pixels.end());
    return Save(dir, name, b);
}

Picture Decode(const std::string& path) {
    Picture p;
    std::string out;
    EXPECT_EQ(morvelin_jpeg_test::RunCommand("djpeg -dct int -nosmooth -pnm " + dcttest::Quote(path), &out), 0);
    EXPECT_TRUE(dcttest::ParsePnm(out, &p));
    return p;
}

Picture Reference() {
    Picture p;
    const std::string ppm = morvelin_test::SamplesDir() + "/jpeg/libjpegturbo_testorig.ppm";
    EXPECT_TRUE(dcttest::ParsePnm(morvelin_test::ReadWholeFile(ppm), &p)) << ppm;
    return p;
}

// The engine quantises with the rounding float quantiser, which its initialisation selects.
class FloatQuantiser {
public:
    FloatQuantiser() : m_Old(QelBHJFDCT::GetDefaultProcessQuality()) { QelBHJFDCT::SetDefaultProcessQuality(2); }
    ~FloatQuantiser() { QelBHJFDCT::SetDefaultProcessQuality(m_Old); }

private:
    int32_t m_Old;
};

}  // namespace

// DQT for every quality from 14 up (below it cjpeg caps nothing where we cap the DC term),
// the standard DHT segments, and the ten scan headers of the successive-approximation script.
TEST(QelBHJPEGEncoderPeer, TablesAndScanHeadersEqualCjpegs) {
    MORVELIN_REQUIRE_SAMPLES();
    DCTTEST_REQUIRE_TOOL("cjpeg");
    morvelin_test::TempDir dir;
    const Picture p = Reference();
    const std::string ppm = SavePpm(dir, "ref.ppm", p);
    for (int32_t q : {14, 25, 50, 75, 90, 95, 100}) {
        const std::vector<Seg> mine = Headers(Encode(p, q, 1, QelBHJPEGEncoder::FORMAT_420, true));
        const std::vector<Seg> theirs =
            Headers(RunPeer("cjpeg -baseline -quality " + std::to_string(q) + " " + dcttest::Quote(ppm)));
        EXPECT_EQ(Payloads(mine, 0xDB), Payloads(theirs, 0xDB)) << "quality " << q;
        EXPECT_EQ(Payloads(mine, 0xC0), Payloads(theirs, 0xC0)) << "quality " << q;
        std::vector<std::vector<uint8_t>> a = Payloads(mine, 0xC4), b = Payloads(theirs, 0xC4);
        std::vector<uint8_t> ja, jb;
        for (auto& x : a) ja.insert(ja.end(), x.begin(), x.end());
        for (auto& x : b) jb.insert(jb.end(), x.begin(), x.end());
        EXPECT_EQ(ja, jb) << "standard tables, quality " << q;
    }
    const std::vector<Seg> mine = Headers(Encode(p, 75, 4, QelBHJPEGEncoder::FORMAT_420, false));
    const std::vector<Seg> theirs = Headers(RunPeer("cjpeg -progressive -quality 75 " + dcttest::Quote(ppm)));
    std::vector<std::vector<uint8_t>> a = Payloads(mine, 0xDA), b = Payloads(theirs, 0xDA);
    ASSERT_EQ(a.size(), 10u);
    ASSERT_EQ(b.size(), 10u);
    // The DC refinement scan uses no table: its table bytes carry the DC table number here and
    // 0 in cjpeg's stream; decoders ignore them.
    for (auto* v : {&a[6], &b[6]})
        for (size_t k = 2; k < 7; k += 2) (*v)[k] &= 0x0F;
    EXPECT_EQ(a, b);
}

// Quality and size against cjpeg with optimal tables and the integer transform.
TEST(QelBHJPEGEncoderPeer, QualityAndSizeMatchCjpeg) {
    MORVELIN_REQUIRE_SAMPLES();
    DCTTEST_REQUIRE_TOOL("cjpeg");
    DCTTEST_REQUIRE_TOOL("djpeg");
    morvelin_test::TempDir dir;
    FloatQuantiser engine;
    std::vector<std::pair<std::string, Picture>> pictures{{"testorig", Reference()}};
    for (const std::string& file : morvelin_jpeg_test::SampleJpegFiles()) {
        Picture p;
        // Reduced so that neither side exceeds 1500 x 1000.
        for (const char* scale : {"1/1", "1/2", "1/4", "1/8"})
            if (DecodeSample(file, scale, &p) && p.width <= 1500 && p.height <= 1000) {
                pictures.push_back({file, p});
                break;
            }
    }
    struct Form {
        QelBHJPEGEncoder::JPEG_FORMAT format;
        const char* sample;
    } forms[] = {{QelBHJPEGEncoder::FORMAT_420, "2x2,1x1,1x1"},
                 {QelBHJPEGEncoder::FORMAT_422, "2x1,1x1,1x1"},
                 {QelBHJPEGEncoder::FORMAT_444, "1x1,1x1,1x1"}};
    for (const auto& [name, p] : pictures) {
        const std::string ppm = SavePpm(dir, "in.ppm", p);
        for (int32_t q : {75, 95})
            for (const Form& f : forms) {
                const std::string mine = Save(dir, "mine.jpg", Encode(p, q, 1, f.format, false));
                const std::string theirs = Save(dir, "theirs.jpg",
                                                RunPeer("cjpeg -baseline -optimize -dct int -quality " + std::to_string(q) +
                                                    " -sample " + f.sample + " " + dcttest::Quote(ppm)));
                const double pm = sourcetest::PicturePsnr(Decode(mine), p);
                const double pt = sourcetest::PicturePsnr(Decode(theirs), p);
                // Our stream carries a 19-byte COM segment that cjpeg's does not.
                const double sm = double(morvelin_jpeg_test::ReadBytes(mine).size()) - 19;
                const double st = double(morvelin_jpeg_test::ReadBytes(theirs).size());
                const std::string what = name + " Q" + std::to_string(q) + " " + f.sample;
                // Measured: at most 0.06 dB below cjpeg at either quality (these pictures were
                // JPEG streams before; samples rounded to whole levels find their grid again).
                EXPECT_GE(pm, pt - 0.2) << what << " PSNR " << pm << " vs " << pt;
                EXPECT_LE(std::abs(sm - st) / st, 0.05) << what << " size " << sm << " vs " << st;
            }
    }
}

// The JFIF comment, the Exif block the encoder builds, and a container's segments.
TEST(QelBHJPEGEncoderPeer, CommentExifAndContainerSegmentsAreRead) {
    DCTTEST_REQUIRE_TOOL("rdjpgcom");
    DCTTEST_REQUIRE_TOOL("exiftool");
    morvelin_test::TempDir dir;
    const Picture p = Synthetic(37, 21);
    const std::string jfif = Save(dir, "jfif.jpg", Encode(p, 80, 1, QelBHJPEGEncoder::FORMAT_420, true));
    std::string out;
    ASSERT_EQ(morvelin_jpeg_test::RunCommand("rdjpgcom " + jfif, &out), 0);
    EXPECT_NE(out.find("QEL JpegLibrary"), std::string::npos) << out;

    const std::string exif = Save(dir, "exif.jpg", Encode(p, 80, 1, QelBHJPEGEncoder::FORMAT_EXIF_422, true));
    ASSERT_EQ(morvelin_jpeg_test::RunCommand("exiftool -s -n -ExifImageWidth -ExifImageHeight -XResolution "
                                             "-YResolution -ExifVersion -ColorSpace -YCbCrPositioning -Comment " + exif,
                                             &out),
              0);
    for (const char* expect : {"ExifImageWidth                  : 37", "ExifImageHeight                 : 21",
                               "ExifVersion                     : 0220", "ColorSpace                      : 1",
                               "YCbCrPositioning                : 1", "XResolution                     : 96"})
        EXPECT_NE(out.find(expect), std::string::npos) << expect << "\n" << out;
    EXPECT_EQ(out.find("Comment"), std::string::npos) << out;

    QelZJpegAppContainer apps;
    const char xmp[] = "http://ns.adobe.com/xap/1.0/\0<x:xmpmeta xmlns:x='adobe:ns:meta/'/>";
    ASSERT_EQ(apps.SetAppData(1, xmp, int32_t(sizeof(xmp) - 1), nullptr), 0);
    ASSERT_EQ(apps.SetAppData(13, "Photoshop 3.0\0", 14, nullptr), 0);
    const std::string withApps =
        Save(dir, "apps.jpg", Encode(p, 80, 1, QelBHJPEGEncoder::FORMAT_EXIF_420, true, true, &apps));
    ASSERT_EQ(morvelin_jpeg_test::RunCommand("exiftool -v1 " + withApps, &out), 0);
    EXPECT_NE(out.find("APP1"), std::string::npos) << out;
    EXPECT_NE(out.find("APP13"), std::string::npos) << out;
}

// The read-back of the prepared coefficients matches djpeg's decoding of the written stream.
TEST(QelBHJPEGEncoderPeer, DecodedImageMatchesDjpeg) {
    MORVELIN_REQUIRE_SAMPLES();
    DCTTEST_REQUIRE_TOOL("djpeg");
    morvelin_test::TempDir dir;
    std::vector<std::pair<std::string, Picture>> pictures{{"testorig", Reference()}, {"odd", Synthetic(101, 61)}};
    for (const std::string& file : morvelin_jpeg_test::SampleJpegFiles()) {
        Picture p;
        if (DecodeSample(file, "1/4", &p)) pictures.push_back({file, p});
    }
    for (const auto& [name, p] : pictures)
        for (auto format : {QelBHJPEGEncoder::FORMAT_420, QelBHJPEGEncoder::FORMAT_422, QelBHJPEGEncoder::FORMAT_444})
            for (int32_t scan : {1, 4}) {
                const std::string what = name + " format " + std::to_string(format) + " scan " + std::to_string(scan);
                QelZDIB in;
                ASSERT_TRUE(MakeDib(p, 24, false, &in));
                QelBHJDIBReader src(Info(in), in.GetPixelPointer());
                MemoryEncoder enc(src);
                ASSERT_TRUE(enc.Compress2(Quality(90), scan, true, 0, format, nullptr, nullptr, true, false)) << what;
                QelZDIB out;
                QelBHJDIBWriter writer(&enc.m_Info.image, &out);
                ASSERT_TRUE(writer.CreateDIB()) << what;
                ASSERT_TRUE(enc.WriteDecodedImage(writer)) << what;
                const Picture peer = Decode(Save(dir, "rb.jpg", enc.bytes));
                ASSERT_EQ(peer.width, p.width) << what;
                Picture mine = peer;
                for (int y = 0; y < p.height; ++y)
                    for (int x = 0; x < p.width; ++x) {
                        const uint8_t* s = out.GetPixelPointer() + int64_t(y) * out.GetLineBytes() + 3 * x;
                        uint8_t* d = mine.pixels.data() + (size_t(y) * size_t(p.width) + size_t(x)) * 3;
                        d[0] = s[2];
                        d[1] = s[1];
                        d[2] = s[0];
                    }
                int worst = 0;
                size_t off = 0;
                for (size_t i = 0; i < mine.pixels.size(); ++i) {
                    const int d = std::abs(int(mine.pixels[i]) - int(peer.pixels[i]));
                    worst = std::max(worst, d);
                    off += d > 3;
                }
                EXPECT_GE(sourcetest::PicturePsnr(mine, peer), 48.0) << what;
                EXPECT_LE(worst, 40) << what;
                EXPECT_LE(double(off), 0.002 * double(mine.pixels.size())) << what;
            }
    // Without prepared coefficients there is nothing to read back.
    QelZDIB in;
    ASSERT_TRUE(MakeDib(Synthetic(8, 8), 24, false, &in));
    QelBHJDIBReader src(Info(in), in.GetPixelPointer());
    MemoryEncoder idle(src);
    QelZDIB out;
    QELBHJIMAGEINFO info;
    src.GetImageInfo(&info);
    QelBHJDIBWriter writer(&info, &out);
    EXPECT_FALSE(idle.WriteDecodedImage(writer));
}
