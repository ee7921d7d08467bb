// The JPEG encoder: the exact layout of small streams, refusals before anything is written,
// cancelling, and every combination of scan script, stream form, subsampling, restarts, tables
// and sizes decoded by djpeg and checked by jpeginfo; tables, scan headers and quality against
// cjpeg.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "SourceTestSupport.h"
#include "qelbh/jpeg/QelBHJDIBReader.h"
#include "qelbh/jpeg/QelBHJPEGEncoder.h"
#include "qelz/exif/QelZJpegAppContainer.h"
#include "qelz/exif/QelZTiffExif.h"

using namespace sourcetest;

namespace {

// A smooth picture with gentle texture, which JPEG codes well.
Picture Smooth(int w, int h, int seed) {
    Picture p;
    p.width = w;
    p.height = h;
    p.channels = 3;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            p.pixels.push_back(uint8_t(40 + (x * 150) / std::max(w, 1) + (seed % 7)));
            p.pixels.push_back(uint8_t(60 + (y * 120) / std::max(h, 1) + int(10 * std::sin((x + y + seed) * 0.3))));
            p.pixels.push_back(uint8_t(200 - ((x + y) * 100) / std::max(w + h, 1)));
        }
    return p;
}

// An encoder whose stream is kept in memory and whose progress reports can refuse.
class MemoryEncoder : public QelBHJPEGEncoder {
public:
    using QelBHJPEGEncoder::QelBHJPEGEncoder;
    void WriteNBytes(const uint8_t* data, int32_t count) override { bytes.insert(bytes.end(), data, data + count); }
    bool ReportProgression(int32_t) override { return ++reports != refuseAt; }
    std::vector<uint8_t> bytes;
    int32_t reports = 0;
    int32_t refuseAt = -1;
};

struct Segment {
    int32_t marker;
    std::vector<uint8_t> payload;  // without the length field
};

// The markers of a stream in order with their payloads; entropy-coded data is skipped and
// restart markers inside it are listed.
std::vector<Segment> Segments(const std::vector<uint8_t>& b) {
    std::vector<Segment> out;
    size_t i = 0;
    while (i + 1 < b.size()) {
        if (b[i] != 0xFF) {
            ++i;
            continue;
        }
        const int32_t m = b[i + 1];
        if (m == 0x00 || m == 0xFF) {
            ++i;
            continue;
        }
        i += 2;
        if (m == 0xD8 || m == 0xD9 || (m >= 0xD0 && m <= 0xD7)) {
            out.push_back({m, {}});
            continue;
        }
        if (i + 2 > b.size()) break;
        const size_t len = size_t(b[i]) << 8 | b[i + 1];
        if (len < 2 || i + len > b.size()) break;
        out.push_back({m, std::vector<uint8_t>(b.begin() + std::ptrdiff_t(i + 2), b.begin() + std::ptrdiff_t(i + len))});
        i += len;
    }
    return out;
}

std::vector<int32_t> Markers(const std::vector<Segment>& s) {
    std::vector<int32_t> m;
    for (const Segment& x : s) m.push_back(x.marker);
    return m;
}

QelBHJpegQuality Quality(int32_t q) {
    QelBHJpegQuality quality;
    quality.kind = QELBHJQUALITY::kKindQuality;
    quality.quality = q;
    return quality;
}

// A bitmap source over a picture, kept with its bitmap.
struct Source {
    explicit Source(const Picture& p) {
        EXPECT_TRUE(MakeDib(p, 24, false, &dib));
        reader = std::make_unique<QelBHJDIBReader>(Info(dib), dib.GetPixelPointer());
    }
    QelZDIB dib;
    std::unique_ptr<QelBHJDIBReader> reader;
};

std::string TempFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    static morvelin_test::TempDir dir;
    const std::string path = dir.file(name);
    morvelin_jpeg_test::WriteBytes(path, bytes);
    return path;
}

// PSNR of two pictures of equal size over all samples.
double Psnr(const Picture& a, const Picture& b) {
    if (a.pixels.size() != b.pixels.size() || a.pixels.empty()) return 0;
    double se = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i) {
        const double d = double(a.pixels[i]) - double(b.pixels[i]);
        se += d * d;
    }
    const double mse = se / double(a.pixels.size());
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

bool Djpeg(const std::string& path, Picture* pic, const std::string& options = "-dct int -nosmooth") {
    std::string out;
    if (morvelin_jpeg_test::RunCommand("djpeg " + options + " -pnm " + dcttest::Quote(path) + " 2>&1", &out) != 0)
        return false;
    return dcttest::ParsePnm(out, pic);
}

}  // namespace

// 16 x 16, 4:2:2, quality 75, standard tables: the JFIF stream marker by marker.
TEST(QelBHJPEGEncoder, SmallJfifStreamLayout) {
    Source src(Synthetic(16, 16));
    MemoryEncoder enc(*src.reader);
    ASSERT_TRUE(enc.Compress2(Quality(75), 1, true, 0, QelBHJPEGEncoder::FORMAT_422, nullptr, nullptr, true, true));
    const std::vector<Segment> s = Segments(enc.bytes);
    EXPECT_EQ(Markers(s), (std::vector<int32_t>{0xD8, 0xE0, 0xFE, 0xDB, 0xDB, 0xC0, 0xC4, 0xC4, 0xC4, 0xC4, 0xDA, 0xD9}));
    ASSERT_EQ(s.size(), 12u);
    QELBHJIMAGEINFO info;
    src.reader->GetImageInfo(&info);
    const uint8_t dx = uint8_t(info.xDensity), dy = uint8_t(info.yDensity);
    EXPECT_EQ(s[1].payload, (std::vector<uint8_t>{'J', 'F', 'I', 'F', 0, 1, 1, 1, 0, dx, 0, dy, 0, 0}));
    EXPECT_EQ(std::string(s[2].payload.begin(), s[2].payload.end()), "QEL JpegLibrary");
    EXPECT_EQ(s[3].payload.size(), 65u);
    EXPECT_EQ(s[3].payload[0], 0);
    EXPECT_EQ(s[3].payload[1], 8);  // 16 at scale 50
    EXPECT_EQ(s[4].payload[0], 1);
    EXPECT_EQ(s[5].payload, (std::vector<uint8_t>{8, 0, 16, 0, 16, 3, 1, 0x21, 0, 2, 0x11, 1, 3, 0x11, 1}));
    EXPECT_EQ(s[6].payload[0], 0x00);
    EXPECT_EQ(s[7].payload[0], 0x10);
    EXPECT_EQ(s[8].payload[0], 0x01);
    EXPECT_EQ(s[9].payload[0], 0x11);
    EXPECT_EQ(s[10].payload, (std::vector<uint8_t>{3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0}));
    EXPECT_EQ(enc.m_Info.mcuInfo.mcusPerRow, 1);
    EXPECT_EQ(enc.m_Info.mcuInfo.mcuRows, 2);
}

// The bare and Exif forms: one DQT, one DHT with every table of the first scan, then SOF.
TEST(QelBHJPEGEncoder, BareAndExifOrder) {
    Source src(Synthetic(40, 24));
    {
        // A restart interval asked for in bare form, which has no DRI segment, is dropped.
        MemoryEncoder enc(*src.reader);
        ASSERT_TRUE(enc.Compress2(Quality(80), 1, true, 1, QelBHJPEGEncoder::FORMAT_BARE_422, nullptr, nullptr, true, true));
        const std::vector<Segment> s = Segments(enc.bytes);
        EXPECT_EQ(Markers(s), (std::vector<int32_t>{0xD8, 0xDB, 0xC4, 0xC0, 0xDA, 0xD9}));
        EXPECT_EQ(s[1].payload.size(), 130u);
        EXPECT_EQ(s[2].payload.size(), 2u * 34 + 12 + 162 + 12 + 162);
    }
    {
        MemoryEncoder enc(*src.reader);
        ASSERT_TRUE(enc.Compress2(Quality(80), 4, true, 0, QelBHJPEGEncoder::FORMAT_EXIF_420, nullptr, nullptr, true, false));
        const std::vector<int32_t> m = Markers(Segments(enc.bytes));
        ASSERT_GE(m.size(), 6u);
        EXPECT_EQ((std::vector<int32_t>(m.begin(), m.begin() + 6)), (std::vector<int32_t>{0xD8, 0xE1, 0xDB, 0xC4, 0xC2, 0xDA}));
        EXPECT_EQ(std::count(m.begin(), m.end(), 0xFE), 0);
        EXPECT_EQ(std::count(m.begin(), m.end(), 0xDA), 10);
        // The DC refinement (seventh scan) needs no table: no DHT right before its SOS.
        int sos = 0;
        for (size_t i = 0; i < m.size(); ++i)
            if (m[i] == 0xDA && ++sos == 7) {
                EXPECT_NE(m[i - 1], 0xC4);
            }
    }
}

TEST(QelBHJPEGEncoder, RestartsThumbnailsAndFrameTypes) {
    Source src(Synthetic(16, 16));
    {
        // One row per interval over two rows: RST0 once.
        MemoryEncoder enc(*src.reader);
        ASSERT_TRUE(enc.Compress2(Quality(75), 1, true, 1, QelBHJPEGEncoder::FORMAT_422, nullptr, nullptr, true, true));
        const std::vector<int32_t> m = Markers(Segments(enc.bytes));
        EXPECT_EQ(std::count(m.begin(), m.end(), 0xD0), 1);
        EXPECT_EQ(std::count(m.begin(), m.end(), 0xD1), 0);
        EXPECT_EQ(std::count(m.begin(), m.end(), 0xDD), 1);
    }
    {
        QelZBuffer<uint8_t> thumb(64001);
        MemoryEncoder enc(*src.reader);
        EXPECT_FALSE(enc.Compress2(Quality(75), 1, true, 0, QelBHJPEGEncoder::FORMAT_420, nullptr, &thumb, true, true));
        EXPECT_EQ(enc.m_Status, -1000);
        EXPECT_TRUE(enc.bytes.empty());
        QelZBuffer<uint8_t> fits(64000);
        std::memset(fits.GetData(), 0x11, 64000);
        ASSERT_TRUE(enc.Compress2(Quality(75), 1, true, 0, QelBHJPEGEncoder::FORMAT_420, nullptr, &fits, true, true));
        const std::vector<Segment> s = Segments(enc.bytes);
        ASSERT_GE(s.size(), 3u);
        EXPECT_EQ(s[2].marker, 0xE0);
        EXPECT_EQ(s[2].payload.size() + 2, 64008u);
        EXPECT_EQ(std::string(s[2].payload.begin(), s[2].payload.begin() + 4), "JFXX");
    }
    {
        // A 16-bit table in JFIF form: a 131-byte DQT and SOF1; in Exif form refused.
        QelBHJpegQuality q;
        q.kind = QELBHJQUALITY::kKindTables;
        q.tableCount = 2;
        q.colourSpace = kQelBHColourYCbCr;
        q.precision = 8;
        q.componentCount = 3;
        q.componentTable[0] = 0;
        q.componentTable[1] = 1;
        q.componentTable[2] = 1;
        for (int t = 0; t < 2; ++t)
            for (int e = 0; e < 64; ++e) q.tables[t].value[e] = int16_t(e == 5 ? 0 : 10);
        MemoryEncoder enc(*src.reader);
        ASSERT_TRUE(enc.Compress2(q, 1, true, 0, QelBHJPEGEncoder::FORMAT_420, nullptr, nullptr, true, true));
        EXPECT_EQ(enc.m_Info.quantizeTables[0].value[5], 1) << "0 becomes 1";
        EXPECT_EQ(Markers(Segments(enc.bytes))[5], 0xC0);
        q.precision = 12;
        q.tables[1].value[3] = 256;
        enc.bytes.clear();
        ASSERT_TRUE(enc.Compress2(q, 1, true, 0, QelBHJPEGEncoder::FORMAT_420, nullptr, nullptr, true, true));
        const std::vector<Segment> s = Segments(enc.bytes);
        EXPECT_EQ(s[4].payload.size(), 129u);
        EXPECT_EQ(s[4].payload[0], 0x11);
        EXPECT_EQ(s[5].marker, 0xC1);
        enc.bytes.clear();
        EXPECT_FALSE(enc.Compress2(q, 1, true, 0, QelBHJPEGEncoder::FORMAT_EXIF_420, nullptr, nullptr, true, true));
        EXPECT_EQ(enc.m_Status, -1001);
        EXPECT_TRUE(enc.bytes.empty());
    }
}

// Refusals before anything is written, each with its status.
TEST(QelBHJPEGEncoder, RefusalsSetTheStatusAndWriteNothing) {
    Source src(Synthetic(20, 20));
    QelBHJpegQuality unset;
    struct Case {
        const char* what;
        const QELBHJQUALITY* quality;
        int32_t scanType;
        int32_t format;
        int16_t status;
    } cases[] = {
        {"unset quality", &unset, 1, QelBHJPEGEncoder::FORMAT_420, -1001},
        {"format 3", nullptr, 1, 3, -2},
        {"format 64", nullptr, 1, 64, -2},
        {"format -2", nullptr, 1, -2, -2},
        {"scan type 3", nullptr, 3, QelBHJPEGEncoder::FORMAT_420, -2},
    };
    const QelBHJpegQuality q75 = Quality(75);
    for (const Case& c : cases) {
        MemoryEncoder enc(*src.reader);
        EXPECT_FALSE(enc.Compress2(c.quality ? *c.quality : q75, c.scanType, true, 0,
                                   QelBHJPEGEncoder::JPEG_FORMAT(c.format), nullptr, nullptr, true, true))
            << c.what;
        EXPECT_EQ(enc.m_Status, c.status) << c.what;
        EXPECT_TRUE(enc.bytes.empty()) << c.what;
        EXPECT_FALSE(enc.WriteJPEGImage()) << c.what;
    }
}

// A refusal at any progress report, in the store's filling or in scan writing, gives false
// and status 1.
TEST(QelBHJPEGEncoder, RefusedProgressCancels) {
    Source src(Synthetic(120, 90));
    MemoryEncoder probe(*src.reader);
    ASSERT_TRUE(probe.Compress2(Quality(75), 4, true, 0, QelBHJPEGEncoder::FORMAT_420, nullptr, nullptr, true, false));
    ASSERT_GT(probe.reports, 20);
    for (int32_t at = 1; at <= probe.reports; ++at) {
        MemoryEncoder enc(*src.reader);
        enc.refuseAt = at;
        EXPECT_FALSE(enc.Compress2(Quality(75), 4, true, 0, QelBHJPEGEncoder::FORMAT_420, nullptr, nullptr, true, false))
            << at;
        EXPECT_EQ(enc.m_Status, 1) << at;
        EXPECT_EQ(enc.reports, at) << "no report after the refusal";
    }
}

// Coefficient stores of several megabytes are kept for later encodes of the process and
// handed out without clearing: encodes of two pictures in turn, in 4:2:0 and 4:4:4 (stores of
// different sizes), sequentially and from four threads at once, give every time the bytes the
// first encode of that picture and form gave.
TEST(QelBHJPEGEncoder, KeptStoresGiveTheSameStreams) {
    const Source sources[2] = {Source(Smooth(1703, 1301, 3)), Source(Synthetic(1700, 1307, 9))};
    const QelBHJPEGEncoder::JPEG_FORMAT formats[2] = {QelBHJPEGEncoder::FORMAT_420, QelBHJPEGEncoder::FORMAT_444};
    const auto encode = [&](int32_t picture, int32_t format) {
        MemoryEncoder enc(*sources[picture].reader);
        const bool ok = enc.Compress2(Quality(90), 1, true, 1, formats[format], nullptr, nullptr, true, true);
        return ok ? enc.bytes : std::vector<uint8_t>();
    };
    std::vector<uint8_t> first[2][2];
    for (int32_t k = 0; k < 4; ++k) {
        first[k / 2][k % 2] = encode(k / 2, k % 2);
        ASSERT_GT(first[k / 2][k % 2].size(), 1000u);
    }
    for (int32_t k = 0; k < 8; ++k)
        EXPECT_TRUE(encode((k + 1) % 2, k / 2 % 2) == first[(k + 1) % 2][k / 2 % 2]) << "encode " << k;
    std::vector<int32_t> wrong(4, 0);
    std::vector<std::thread> threads;
    for (int32_t t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int32_t k = 0; k < 3; ++k) {
                const int32_t picture = (t + k) % 2, format = (t / 2 + k) % 2;
                if (encode(picture, format) != first[picture][format]) ++wrong[size_t(t)];
            }
        });
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(wrong, std::vector<int32_t>(4, 0));
}

// Every stream decodes in djpeg and passes jpeginfo -c without a warning: every scan script,
// form, subsampling and table choice at every size, with the restart intervals and chroma
// positions taken in turn.
TEST(QelBHJPEGEncoder, EveryCombinationDecodesInThePeers) {
    DCTTEST_REQUIRE_TOOL("djpeg");
    DCTTEST_REQUIRE_TOOL("jpeginfo");
    const int32_t scans[] = {1, 2, 4};
    const QelBHJPEGEncoder::JPEG_FORMAT forms[][3] = {
        {QelBHJPEGEncoder::FORMAT_420, QelBHJPEGEncoder::FORMAT_422, QelBHJPEGEncoder::FORMAT_444},
        {QelBHJPEGEncoder::FORMAT_EXIF_420, QelBHJPEGEncoder::FORMAT_EXIF_422, QelBHJPEGEncoder::FORMAT_EXIF_444},
        {QelBHJPEGEncoder::FORMAT_BARE_422, QelBHJPEGEncoder::FORMAT_BARE_422, QelBHJPEGEncoder::FORMAT_BARE_422}};
    const int32_t sizes[][2] = {{1, 1}, {8, 8}, {17, 17}, {101, 61}};
    int32_t n = 0;
    for (int32_t scan : scans)
        for (int32_t form = 0; form < 3; ++form)
            for (int32_t sub = 0; sub < (form == 2 ? 1 : 3); ++sub)
                for (bool standard : {true, false})
                    for (const auto& size : sizes) {
                        ++n;
                        const int32_t restart = n % 3 == 0 ? 0 : n % 3 == 1 ? 1 : 3;
                        const bool centred = n % 2 == 0;
                        const Picture p = Smooth(size[0], size[1], n);
                        Source src(p);
                        MemoryEncoder enc(*src.reader);
                        const std::string what = "scan " + std::to_string(scan) + " form " + std::to_string(forms[form][sub]) +
                                                 (standard ? " standard" : " optimal") + " " + std::to_string(size[0]) + "x" +
                                                 std::to_string(size[1]) + " restart " + std::to_string(restart);
                        ASSERT_TRUE(enc.Compress2(Quality(85), scan, true, restart, forms[form][sub], nullptr, nullptr,
                                                  centred, standard))
                            << what << " status " << enc.m_Status;
                        const std::string path = TempFile("c.jpg", enc.bytes);
                        Picture out;
                        std::string text;
                        ASSERT_EQ(morvelin_jpeg_test::RunCommand("djpeg -pnm " + path + " 2>&1 >/dev/null", &text), 0) << what;
                        EXPECT_EQ(text, "") << what;
                        ASSERT_TRUE(Djpeg(path, &out)) << what;
                        EXPECT_EQ(out.width, size[0]) << what;
                        EXPECT_EQ(out.height, size[1]) << what;
                        EXPECT_GT(Psnr(out, p), 27.0) << what;
                        ASSERT_EQ(morvelin_jpeg_test::RunCommand("jpeginfo -c " + path, &text), 0) << what << ": " << text;
                        EXPECT_NE(text.find(" OK"), std::string::npos) << what << ": " << text;
                        EXPECT_EQ(text.find("WARNING"), std::string::npos) << what << ": " << text;
                    }
}

// Every sample camera JPEG, decoded at full size by djpeg, re-encoded in the engine's form
// (Exif, 4:2:2, one sequential scan, optimal tables): djpeg and jpeginfo read it cleanly.
TEST(QelBHJPEGEncoder, SampleCameraPicturesInTheEnginesForm) {
    MORVELIN_REQUIRE_SAMPLES();
    DCTTEST_REQUIRE_TOOL("djpeg");
    DCTTEST_REQUIRE_TOOL("jpeginfo");
    int32_t done = 0;
    for (const std::string& file : morvelin_jpeg_test::SampleJpegFiles()) {
        Picture p;
        if (!DecodeSample(file, "1/1", &p)) continue;  // streams djpeg cannot read
        Source src(p);
        MemoryEncoder enc(*src.reader);
        ASSERT_TRUE(enc.Compress2(Quality(90), 1, true, 2, QelBHJPEGEncoder::FORMAT_EXIF_422, nullptr, nullptr, true, false))
            << file << " status " << enc.m_Status;
        const std::string path = TempFile("camera.jpg", enc.bytes);
        Picture out;
        ASSERT_TRUE(Djpeg(path, &out)) << file;
        EXPECT_EQ(out.width, p.width) << file;
        EXPECT_EQ(out.height, p.height) << file;
        EXPECT_GT(Psnr(out, p), 30.0) << file;
        std::string text;
        ASSERT_EQ(morvelin_jpeg_test::RunCommand("jpeginfo -c " + path, &text), 0) << file << ": " << text;
        EXPECT_EQ(text.find("WARNING"), std::string::npos) << file << ": " << text;
        ++done;
    }
    EXPECT_GT(done, 0);
}

namespace {

// A source whose Cr component uses its own third set of tables.
class ThirdTableSource : public QelBHJImageReader {
public:
    explicit ThirdTableSource(QelBHJImageReader& inner) : m_Inner(inner) {}
    void GetImage(int32_t x, int32_t y, int32_t w, int32_t h, int32_t c, int32_t* out) override {
        m_Inner.GetImage(x, y, w, h, c, out);
    }
    void GetImageInfo(QELBHJIMAGEINFO* info) override {
        m_Inner.GetImageInfo(info);
        info->components[2].dcTable = info->components[2].acTable = 2;
    }
    QelBHJImageReader* Dup4Reference() const override { return nullptr; }

private:
    QelBHJImageReader& m_Inner;
};

}  // namespace

// A third DC table makes the frame extended sequential (SOF1), with either table choice, and
// the stream stays readable; an Exif model given to Compress becomes the stream's APP1.
TEST(QelBHJPEGEncoder, ThirdTableAndExifModel) {
    DCTTEST_REQUIRE_TOOL("djpeg");
    const Picture p = Smooth(30, 20, 3);
    Source src(p);
    ThirdTableSource third(*src.reader);
    for (bool standard : {true, false}) {
        MemoryEncoder enc(third);
        ASSERT_TRUE(enc.Compress2(Quality(80), 1, true, 0, QelBHJPEGEncoder::FORMAT_420, nullptr, nullptr, true, standard));
        EXPECT_EQ(enc.m_Info.dcTableCount, 3);
        const std::vector<int32_t> m = Markers(Segments(enc.bytes));
        EXPECT_NE(std::find(m.begin(), m.end(), 0xC1), m.end()) << standard;
        EXPECT_EQ(std::count(m.begin(), m.end(), 0xC4), 6) << standard;
        Picture out;
        ASSERT_TRUE(Djpeg(TempFile("third.jpg", enc.bytes), &out)) << standard;
        EXPECT_GT(Psnr(out, p), 27.0) << standard;
    }
    QelZTiffExif empty;
    std::unique_ptr<QelZTiffExif> exif(empty.DupForJPEG(30, 20, 300, 300, -1, -1, nullptr, 0, 1,
                                                         QelZTiffExifTypeDefine::COLORSPACE_sRGB,
                                                         QelZTiffExifTypeDefine::YCBCRPOSITIONING_CENTERED, 544, nullptr));
    ASSERT_NE(exif, nullptr);
    MemoryEncoder enc(*src.reader);
    ASSERT_TRUE(enc.Compress(Quality(80), 1, true, 0, QelBHJPEGEncoder::FORMAT_EXIF_420, exif.get(), nullptr, true, true));
    const std::vector<Segment> s = Segments(enc.bytes);
    ASSERT_GE(s.size(), 2u);
    EXPECT_EQ(s[1].marker, 0xE1);
    EXPECT_EQ(std::string(s[1].payload.begin(), s[1].payload.begin() + 4), "Exif");
    EXPECT_EQ(enc.m_pAppContainer, nullptr) << "the temporary container is not kept";
}
