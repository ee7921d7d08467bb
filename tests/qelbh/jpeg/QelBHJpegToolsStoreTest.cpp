// The facade's store operations: refusals that write nothing, the densities of the JFIF
// segment, a storage refusing any one of its writes, and the written streams checked by djpeg,
// jpeginfo and exiftool (synthetic pictures and every camera JPEG of the samples folder).
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "SourceTestSupport.h"
#include "qelbh/jpeg/QelBHJpegTools.h"
#include "qelz/exif/QelZTiffExif.h"
#include "qelz/io/QelZStorageMemory.h"
#include "qelz/io/QelZStorageMemoryWrite.h"
#include "qelz/tccb/TccbTestSupport.h"

using namespace sourcetest;
using JF = QelBHJPEGEncoder::JPEG_FORMAT;

namespace {

// A memory stream that refuses its k-th write (counting from 1; 0 never) with its own status.
class RefusingStorage : public QelZStorageMemoryWrite {
public:
    static constexpr int16_t kRefused = -12345;
    explicit RefusingStorage(int32_t k) : m_Refuse(k) {}
    int16_t Write(const void* data, int32_t& count) override {
        if (++m_Writes == m_Refuse) {
            count = 0;
            return kRefused;
        }
        return QelZStorageMemoryWrite::Write(data, count);
    }
    std::vector<uint8_t> Bytes() { return std::vector<uint8_t>(GetPointer(), GetPointer() + GetLength()); }
    int32_t m_Refuse;
    int32_t m_Writes = 0;
};

QelBHJpegQuality Quality(int32_t q) {
    QelBHJpegQuality quality;
    quality.SetQualityValue(q);
    return quality;
}

// A picture with smooth areas, edges and fine detail, as photographs have.
Picture Scene(int w, int h) {
    Picture p;
    p.width = w;
    p.height = h;
    p.channels = 3;
    p.pixels.resize(size_t(w) * size_t(h) * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* d = p.pixels.data() + (size_t(y) * size_t(w) + size_t(x)) * 3;
            d[0] = uint8_t(128 + 100 * std::sin(x * 0.05) * std::cos(y * 0.04));
            d[1] = uint8_t(x * 255 / std::max(1, w - 1));
            d[2] = uint8_t((x / 16 + y / 16) % 2 ? 200 : 40);
        }
    return p;
}

// djpeg's decoding of the stream and jpeginfo -c's verdict; the test fails where either
// complains.
void CheckWithPeers(const std::vector<uint8_t>& bytes, const Picture& source, double minPsnr, const std::string& what) {
    morvelin_test::TempDir dir;
    const std::string path = dir.file("s.jpg");
    ASSERT_TRUE(morvelin_jpeg_test::WriteBytes(path, bytes));
    std::string out;
    ASSERT_EQ(morvelin_jpeg_test::RunCommand("djpeg -dct int -nosmooth -pnm " + dcttest::Quote(path) + " 2>&1", &out), 0)
        << what;
    Picture d;
    ASSERT_TRUE(dcttest::ParsePnm(out, &d)) << what << ": " << out.substr(0, 200);
    ASSERT_EQ(d.width, source.width) << what;
    ASSERT_EQ(d.height, source.height) << what;
    EXPECT_GE(sourcetest::PicturePsnr(d, source), minPsnr) << what;
    ASSERT_EQ(morvelin_jpeg_test::RunCommand("jpeginfo -c " + dcttest::Quote(path) + " 2>&1", &out), 0) << what << out;
    EXPECT_NE(out.find(" OK"), std::string::npos) << what << ": " << out;
    EXPECT_EQ(out.find("WARNING"), std::string::npos) << what << ": " << out;
}

// The payload of the first APP1 Exif segment of a JPEG (the TIFF header onwards), or empty.
std::vector<uint8_t> ExifPayload(const std::vector<uint8_t>& b) {
    size_t i = 2;
    while (i + 4 <= b.size() && b[i] == 0xFF) {
        const int32_t m = b[i + 1];
        if (m == 0xDA || m == 0xD9) break;
        const size_t len = size_t(b[i + 2]) << 8 | b[i + 3];
        if (m == 0xE1 && len > 8 && i + 2 + len <= b.size() && std::memcmp(&b[i + 4], "Exif\0\0", 6) == 0)
            return std::vector<uint8_t>(b.begin() + std::ptrdiff_t(i + 10), b.begin() + std::ptrdiff_t(i + 2 + len));
        i += 2 + len;
    }
    return {};
}

class JpegToolsStore : public tccbtest::StoreFixture {
protected:
    void SetUp() override { Start(512); }

    QelZTccb* Image(const Picture& p) {
        QelZTccb* image = NewImage(4);
        EXPECT_NE(image, nullptr);
        if (image) {
            EXPECT_EQ(PutIntoTccb(p, image, 0, 0), 0);
        }
        return image;
    }
};

}  // namespace

// Bad arguments and sources that cannot be read give their status and write nothing.
TEST_F(JpegToolsStore, RefusalsWriteNothing) {
    QelZTccb* image = Image(Scene(40, 30));
    QelZTccb* empty = NewImage(4);
    QelZTccb* twoByte = NewImage(2);
    const uint16_t sample = 7;
    ASSERT_EQ(twoByte->SetPixel(3, 3, &sample), 0);
    QelZDIB grey, rle, none, rgb;
    ASSERT_TRUE(grey.Create(16, 16, 8));
    ASSERT_TRUE(rle.Create(16, 16, 8));
    rle.GetHeader()->biCompression = QelZDIB::kCompressionRLE8;
    ASSERT_TRUE(MakeDib(Scene(16, 16), 24, false, &rgb));
    const QelBHJpegQuality q = Quality(80);
    const QelBHJpegQuality unset;

    struct Case {
        const char* what;
        int16_t expect;
        std::function<int16_t(QelZStorage&)> call;
    };
    const auto tccb = [&](QelZTccb* im, JF f, int32_t scan, int32_t restart) {
        return [=, &q](QelZStorage& s) {
            return QelBHJpegTools::StoreJpeg2(im, s, q, f, nullptr, nullptr, scan, restart, true, true, 72);
        };
    };
    const auto dib = [&](const QelZDIB* d, JF f) {
        return [=, &q](QelZStorage& s) {
            return QelBHJpegTools::StoreJpeg2(*d, s, q, f, nullptr, nullptr, 1, 0, true, true, 72);
        };
    };
    const Case cases[] = {
        {"bare form", -2, tccb(image, QelBHJPEGEncoder::FORMAT_BARE_422, 1, 0)},
        {"format as source", -2, tccb(image, QelBHJPEGEncoder::FORMAT_AS_SOURCE, 1, 0)},
        {"scan type 3", -2, tccb(image, QelBHJPEGEncoder::FORMAT_420, 3, 0)},
        {"scan type 0", -2, tccb(image, QelBHJPEGEncoder::FORMAT_420, 0, 0)},
        {"restart rows -1", -2, tccb(image, QelBHJPEGEncoder::FORMAT_420, 1, -1)},
        {"no image", -2, tccb(nullptr, QelBHJPEGEncoder::FORMAT_420, 1, 0)},
        {"empty image", -2, tccb(empty, QelBHJPEGEncoder::FORMAT_420, 1, 0)},
        {"2-byte image", -2, tccb(twoByte, QelBHJPEGEncoder::FORMAT_420, 1, 0)},
        {"8-bit bitmap", -2, dib(&grey, QelBHJPEGEncoder::FORMAT_420)},
        {"RLE bitmap", -2, dib(&rle, QelBHJPEGEncoder::FORMAT_420)},
        {"empty bitmap", -2, dib(&none, QelBHJPEGEncoder::FORMAT_420)},
        {"bitmap, bare form", -2, dib(&rgb, QelBHJPEGEncoder::FORMAT_BARE_422)},
        {"quality 101", -1,
         [&](QelZStorage& s) {
             return QelBHJpegTools::StoreJpeg(image, s, 101, QelBHJPEGEncoder::FORMAT_420, nullptr, nullptr, 1, 0,
                                              true, true);
         }},
        {"quality -5", -1,
         [&](QelZStorage& s) {
             return QelBHJpegTools::StoreJpeg(image, s, -5, QelBHJPEGEncoder::FORMAT_420, nullptr, nullptr, 1, 0,
                                              true, true);
         }},
        {"record form, bare", -2,
         [&](QelZStorage& s) {
             return QelBHJpegTools::StoreJpeg(image, s, q, QelBHJPEGEncoder::FORMAT_BARE_422, nullptr, nullptr, 1, 0,
                                              true, true);
         }},
        {"unset quality record", -1001,
         [&](QelZStorage& s) {
             return QelBHJpegTools::StoreJpeg2(image, s, unset, QelBHJPEGEncoder::FORMAT_420, nullptr, nullptr, 1, 0,
                                               true, true, 72);
         }},
        {"thumbnail, no image", -2,
         [&](QelZStorage& s) { return QelBHJpegTools::WriteJpegData2Storage(nullptr, s, 90, true, true, 72, 72); }},
        {"lossless, no image", -2,
         [&](QelZStorage& s) { return QelBHJpegTools::StoreLossLessJpeg(nullptr, s, nullptr); }},
    };
    for (const Case& c : cases) {
        QelZStorageMemoryWrite out;
        EXPECT_EQ(c.call(out), c.expect) << c.what;
        EXPECT_EQ(out.GetLength(), 0) << c.what;
    }
}

// The JFIF segment carries the densities given: 72 both ways (units dots per inch) for a
// 32-bit tiled image stored in 4:2:2, and any other value as given.
TEST_F(JpegToolsStore, JfifDensitiesAreTheDpiGiven) {
    QelZTccb* image = Image(Scene(33, 17));
    for (int32_t dpi : {72, 300}) {
        QelZStorageMemoryWrite out;
        ASSERT_EQ(QelBHJpegTools::StoreJpeg2(image, out, Quality(90), QelBHJPEGEncoder::FORMAT_422, nullptr, nullptr,
                                             1, 0, true, true, dpi),
                  0);
        const uint8_t* b = out.GetPointer();
        ASSERT_GT(out.GetLength(), 20);
        ASSERT_EQ(std::memcmp(b + 2, "\xFF\xE0\x00\x10JFIF\0", 9), 0);
        EXPECT_EQ(b[13], 1) << "units";
        EXPECT_EQ(b[14] << 8 | b[15], dpi);
        EXPECT_EQ(b[16] << 8 | b[17], dpi);
    }
}

// A storage refusing its k-th write, for every k: the store gives that storage's status; one
// more write than needed and the stream is complete.
TEST_F(JpegToolsStore, RefusedWriteGivesTheStoragesStatusForEveryK) {
    QelZTccb* image = Image(Scene(150, 90));
    QelZTccb* raw = NewImage(2);
    for (int32_t y = 0; y < 40; ++y)
        for (int32_t x = 0; x < 300; ++x) {
            const uint16_t v = uint16_t((x * 131 + y * 7919) & 0x3FFF);
            ASSERT_EQ(raw->SetPixel(x, y, &v), 0);
        }
    QelZDIB dib;
    ASSERT_TRUE(MakeDib(Scene(150, 90), 32, true, &dib));
    QelZTiffExif empty;
    std::unique_ptr<QelZTiffExif> exif(empty.DupForJPEG(150, 90, 72, 72, 1, 1, nullptr, 1, 1,
                                                        QelZTiffExifTypeDefine::COLORSPACE_sRGB,
                                                        QelZTiffExifTypeDefine::YCBCRPOSITIONING_CENTERED, 544,
                                                        nullptr));
    ASSERT_NE(exif, nullptr);
    const QelBHJpegQuality q = Quality(85);
    struct Case {
        const char* what;
        std::function<int16_t(QelZStorage&)> call;
    } cases[] = {
        {"tiled, progressive",
         [&](QelZStorage& s) {
             return QelBHJpegTools::StoreJpeg2(image, s, q, QelBHJPEGEncoder::FORMAT_420, nullptr, nullptr, 4, 1, true,
                                               false, 72);
         }},
        {"bitmap", [&](QelZStorage& s) {
             return QelBHJpegTools::StoreJpeg2(dib, s, q, QelBHJPEGEncoder::FORMAT_444, nullptr, nullptr, 1, 0, true,
                                               true, 72);
         }},
        {"Exif", [&](QelZStorage& s) {
             return QelBHJpegTools::StoreJpeg(image, s, 85, QelBHJPEGEncoder::FORMAT_EXIF_422, exif.get(), nullptr, 2,
                                              0, true, true);
         }},
        {"thumbnail data", [&](QelZStorage& s) { return QelBHJpegTools::WriteJpegData2Storage(image, s, 95, true, true, 72, 72); }},
        {"lossless", [&](QelZStorage& s) { return QelBHJpegTools::StoreLossLessJpeg(raw, s, nullptr); }},
    };
    for (const Case& c : cases) {
        RefusingStorage whole(0);
        ASSERT_EQ(c.call(whole), 0) << c.what;
        const int32_t writes = whole.m_Writes;
        ASSERT_GT(writes, 1) << c.what;
        for (int32_t k = 1; k <= writes + 1; ++k) {
            RefusingStorage s(k);
            EXPECT_EQ(c.call(s), k <= writes ? RefusingStorage::kRefused : 0) << c.what << " k " << k;
            if (k > writes) {
                EXPECT_EQ(s.Bytes(), whole.Bytes()) << c.what;
            }
        }
    }
}

// Every form of the facade, every format, scan type and restart choice: djpeg decodes the
// stream to the picture and jpeginfo -c finds nothing wrong.
TEST_F(JpegToolsStore, StreamsPassDjpegAndJpeginfo) {
    DCTTEST_REQUIRE_TOOL("djpeg");
    DCTTEST_REQUIRE_TOOL("jpeginfo");
    for (auto size : {std::pair<int, int>{101, 61}, {17, 17}, {1, 1}}) {
        const Picture p = Scene(size.first, size.second);
        QelZTccb* image = Image(p);
        QelZDIB dib24, dib32;
        ASSERT_TRUE(MakeDib(p, 24, false, &dib24));
        ASSERT_TRUE(MakeDib(p, 32, true, &dib32));
        for (JF f : {QelBHJPEGEncoder::FORMAT_420, QelBHJPEGEncoder::FORMAT_422, QelBHJPEGEncoder::FORMAT_444,
                     QelBHJPEGEncoder::FORMAT_EXIF_420, QelBHJPEGEncoder::FORMAT_EXIF_422,
                     QelBHJPEGEncoder::FORMAT_EXIF_444})
            for (int32_t scan : {1, 2, 4})
                for (int32_t restart : {0, 1}) {
                    const std::string what = std::to_string(p.width) + "x" + std::to_string(p.height) + " format " +
                                             std::to_string(int(f)) + " scan " + std::to_string(scan) + " restart " +
                                             std::to_string(restart);
                    QelZStorageMemoryWrite a, b, c, d;
                    ASSERT_EQ(QelBHJpegTools::StoreJpeg2(image, a, Quality(92), f, nullptr, nullptr, scan, restart,
                                                         true, restart == 0, 72),
                              0)
                        << what;
                    ASSERT_EQ(QelBHJpegTools::StoreJpeg2(scan == 1 ? dib24 : dib32, b, Quality(92), f, nullptr,
                                                         nullptr, scan, restart, false, true, 96),
                              0)
                        << what;
                    ASSERT_EQ(QelBHJpegTools::StoreJpeg(image, c, 92, f, nullptr, nullptr, scan, restart, true, false),
                              0)
                        << what;
                    const double floor = p.width > 1 ? 30 : 20;
                    for (QelZStorageMemoryWrite* s : {&a, &b, &c})
                        CheckWithPeers(std::vector<uint8_t>(s->GetPointer(), s->GetPointer() + s->GetLength()), p,
                                       floor, what);
                    if (f == QelBHJPEGEncoder::FORMAT_420 && scan == 1 && restart == 0) {
                        ASSERT_EQ(QelBHJpegTools::WriteJpegData2Storage(image, d, 90, true, true, 72, 72), 0);
                        CheckWithPeers(std::vector<uint8_t>(d.GetPointer(), d.GetPointer() + d.GetLength()), p, floor,
                                       what + " thumbnail data");
                    }
                }
    }
}

// Every camera JPEG of the samples folder, reduced by djpeg: stored through the facade in
// the JFIF and the Exif form with that file's own Exif model (rebuilt for the new size), the
// stream passes djpeg and jpeginfo, and exiftool reads the camera's make, model and date and
// the new size back. (Eighth-size pictures are all fine detail: 4:2:0 at quality 90 keeps
// them at 24 dB and more; a wrong picture would be far below the floor.)
TEST_F(JpegToolsStore, SampleCameraJpegsWithTheirExif) {
    MORVELIN_REQUIRE_SAMPLES();
    DCTTEST_REQUIRE_TOOL("djpeg");
    DCTTEST_REQUIRE_TOOL("jpeginfo");
    DCTTEST_REQUIRE_TOOL("exiftool");
    const std::vector<std::string> files = morvelin_jpeg_test::SampleJpegFiles();
    ASSERT_FALSE(files.empty());
    int32_t withExif = 0;
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        Picture p;
        if (!DecodeSample(file, "1/8", &p)) continue;  // not a JPEG djpeg reads
        QelZTccb* image = Image(p);
        QelZStorageMemoryWrite jfif;
        ASSERT_EQ(QelBHJpegTools::StoreJpeg2(image, jfif, Quality(90), QelBHJPEGEncoder::FORMAT_420, nullptr, nullptr,
                                             1, 0, true, true, 72),
                  0);
        CheckWithPeers(std::vector<uint8_t>(jfif.GetPointer(), jfif.GetPointer() + jfif.GetLength()), p, 22, "JFIF");

        std::vector<uint8_t> tiff = ExifPayload(morvelin_jpeg_test::ReadBytes(file));
        if (tiff.empty()) continue;
        QelZStorageMemory in(tiff.data(), int32_t(tiff.size()));
        QelZTiffExif model;
        if (model.Read(&in) != 0) continue;
        std::unique_ptr<QelZTiffExif> exif(model.DupForJPEG(
            p.width, p.height, 72, 72, 1, 1, nullptr, 1, 1, QelZTiffExifTypeDefine::COLORSPACE_sRGB,
            QelZTiffExifTypeDefine::YCBCRPOSITIONING_CENTERED, 544, nullptr));
        ASSERT_NE(exif, nullptr);
        QelZStorageMemoryWrite out;
        ASSERT_EQ(QelBHJpegTools::StoreJpeg(image, out, 90, QelBHJPEGEncoder::FORMAT_EXIF_422, exif.get(), nullptr, 1,
                                            0, true, true),
                  0);
        const std::vector<uint8_t> bytes(out.GetPointer(), out.GetPointer() + out.GetLength());
        CheckWithPeers(bytes, p, 22, "Exif");
        ++withExif;

        morvelin_test::TempDir dir;
        const std::string ours = dir.file("o.jpg");
        ASSERT_TRUE(morvelin_jpeg_test::WriteBytes(ours, bytes));
        const std::string tags = "exiftool -s -s -s -n -Make -Model -DateTimeOriginal ";
        std::string expect, got;
        ASSERT_EQ(morvelin_jpeg_test::RunCommand(tags + dcttest::Quote(file), &expect), 0);
        ASSERT_EQ(morvelin_jpeg_test::RunCommand(tags + dcttest::Quote(ours), &got), 0);
        EXPECT_FALSE(expect.empty());
        EXPECT_EQ(got, expect);
        ASSERT_EQ(morvelin_jpeg_test::RunCommand("exiftool -s -s -s -n -ExifImageWidth -ExifImageHeight " +
                                                     dcttest::Quote(ours),
                                                 &got),
                  0);
        EXPECT_EQ(got, std::to_string(p.width) + "\n" + std::to_string(p.height) + "\n");
    }
    EXPECT_GT(withExif, 0);
}
