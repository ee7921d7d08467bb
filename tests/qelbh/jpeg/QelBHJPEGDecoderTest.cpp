// The JPEG decoder's behaviour: the facade's reading forms and line reading agree, cancelling at
// any point, refusals that leave the image alone, header fields against exiftool, the end of the
// JPEG data inside a larger file, and damaged data.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DecoderTestSupport.h"
#include "qelbh/jpeg/QelBHJpegTools.h"
#include "qelz/runtime/QelZProgress.h"
#include "qelz/tccb/TccbTestSupport.h"
#include "support/TestSupport.h"

namespace {

using decodertest::Picture;
using morvelin_jpeg_test::ReadBytes;
using morvelin_jpeg_test::RunCommand;

// A camera-like test picture: smooth gradients, an edge and some noise.
Picture Synthetic(int w, int h) {
    Picture p;
    p.width = w;
    p.height = h;
    p.channels = 3;
    uint32_t noise = 99;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            noise = noise * 1103515245u + 12345u;
            const int n = int((noise >> 16) & 15) - 8;
            const int edge = (x + y / 2) % 64 < 32 ? 40 : 0;
            p.pixels.push_back(uint8_t(std::clamp(30 + x * 180 / std::max(w, 1) + edge + n, 0, 255)));
            p.pixels.push_back(uint8_t(std::clamp(200 - y * 150 / std::max(h, 1) + n, 0, 255)));
            p.pixels.push_back(uint8_t(std::clamp(90 + ((x * y) % 97) + n / 2, 0, 255)));
        }
    return p;
}

// Offset of the first marker code (0xFF, code) at or after from, or npos.
size_t FindMarker(const std::vector<uint8_t>& b, uint8_t code, size_t from = 2) {
    for (size_t i = from; i + 1 < b.size(); ++i)
        if (b[i] == 0xFF && b[i + 1] == code) return i;
    return std::string::npos;
}

// A segment inserted right after SOI.
std::vector<uint8_t> WithSegment(std::vector<uint8_t> b, uint8_t code, const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> seg = {0xFF, code, uint8_t((payload.size() + 2) >> 8), uint8_t(payload.size() + 2)};
    seg.insert(seg.end(), payload.begin(), payload.end());
    b.insert(b.begin() + 2, seg.begin(), seg.end());
    return b;
}

// Answers cancel from its n-th question on.
class CancelAt : public QelZProgress {
public:
    explicit CancelAt(int n) : m_n(n) {}
    uint8_t IsCancel() override { return ++asked >= m_n; }
    int asked = 0;

private:
    int m_n;
};

class DecoderTest : public tccbtest::StoreFixture {
protected:
    void SetUp() override {
        Start(1024);
        if (!morvelin_jpeg_test::HaveTool("cjpeg")) {
            if (morvelin_test::UnderCI()) FAIL() << "cjpeg missing under CI";
            GTEST_SKIP() << "cjpeg not installed";
        }
    }
    std::vector<uint8_t> Make(const std::string& options, int w = 64, int h = 48) {
        return decodertest::Cjpeg(Synthetic(w, h), options, dir.file("m"));
    }
    // The facade's tiled form: status and the image's pixels (4 bytes each) over width x height.
    int16_t ReadTiled(std::vector<uint8_t> bytes, std::vector<uint8_t>* pixels, QelZProgress* progress = nullptr,
                      bool memoryForm = false, QelZRect* valid = nullptr) {
        QelZTccb* image = NewImage();
        int16_t status;
        if (memoryForm) {
            QelZBuffer<uint8_t> buffer(int32_t(bytes.size()));
            std::memcpy(buffer.GetData(), bytes.data(), bytes.size());
            status = QelBHJpegTools::ReadJpeg(&buffer, image, false, false, progress);
        } else {
            QelZStorageMemory storage(bytes.data(), int32_t(bytes.size()));
            status = QelBHJpegTools::ReadJpeg(storage, image, false, false, progress);
        }
        if (valid) *valid = image->GetValidRect();
        if (pixels) {
            const QelZRect r = image->GetValidRect();
            pixels->assign(size_t(std::max<int64_t>(r.Width() * r.Height(), 0)) * 4, 0);
            if (!pixels->empty())
                image->GetPixel(r, QelZRect(0, 0, r.Width(), r.Height()), pixels->data(),
                                QelZPoint(r.Width(), r.Height()));
        }
        image->DisposeMySelf();
        return status;
    }
};

// ---- facade forms agree -------------------------------------------------------------------

TEST_F(DecoderTest, BitmapStorageMemoryFormsAndLineReadingGiveIdenticalPixels) {
    std::vector<std::vector<uint8_t>> files;
    for (const char* options : {"-sample 2x2", "-sample 2x1 -restart 5B", "-sample 1x2", "-progressive -sample 2x2",
                                "-sample 1x1 -quality 95"})
        files.push_back(Make(options, 61, 53));
    if (morvelin_test::HaveSamples())
        for (const std::string& f : morvelin_jpeg_test::SampleJpegFiles()) files.push_back(ReadBytes(f));
    int compared = 0;
    for (std::vector<uint8_t>& bytes : files) {
        QelZStorageMemory probe(bytes.data(), int32_t(bytes.size()));
        const QelZSize size = QelBHJpegTools::GetImageSize(probe);
        if (size.cx < 0) continue;
        std::vector<uint8_t> tiled, memory;
        ASSERT_EQ(ReadTiled(bytes, &tiled), 0);
        ASSERT_EQ(ReadTiled(bytes, &memory, nullptr, true), 0);
        EXPECT_EQ(tiled, memory);
        QelZDIB dib;
        QelZStorageMemory storage(bytes.data(), int32_t(bytes.size()));
        ASSERT_EQ(QelBHJpegTools::ReadJpeg(storage, &dib, false, nullptr), 0);
        std::vector<uint8_t> lines;
        ASSERT_TRUE(decodertest::DecodeLines(bytes, false, &lines));
        bool same = true;
        for (int32_t y = 0; y < size.cy && same; ++y)
            for (int32_t x = 0; x < size.cx && same; ++x) {
                const uint8_t* t = &tiled[(size_t(y) * size_t(size.cx) + size_t(x)) * 4];
                const uint8_t* d = dib.GetPixelPointer() + int64_t(y) * dib.GetLineBytes() + 3 * x;
                const uint8_t* l = &lines[(size_t(y) * size_t(size.cx) + size_t(x)) * 3];
                same = std::memcmp(t, d, 3) == 0 && std::memcmp(t, l, 3) == 0 && t[3] == 255;
                EXPECT_TRUE(same) << "pixel " << x << "," << y;
            }
        ++compared;
    }
    EXPECT_GE(compared, 5);
}

TEST_F(DecoderTest, LineReadingDropsALineForNullAndStopsAtTheHeight) {
    const std::vector<uint8_t> bytes = Make("-sample 2x2", 40, 37);
    std::vector<uint8_t> all;
    ASSERT_TRUE(decodertest::DecodeLines(bytes, false, &all));
    QelZStorageMemory storage(const_cast<uint8_t*>(bytes.data()), int32_t(bytes.size()));
    QelBHJpegReadStorage reader;
    QELBHJIMAGEINFO info{};
    ASSERT_TRUE(reader.Open(&storage, 1));
    ASSERT_TRUE(reader.GetImageInfo(&info, false, nullptr, nullptr, nullptr));
    reader.Rewind();
    QelBHJDIBWriter writer(&info, nullptr);
    reader.m_pWriter = &writer;
    ASSERT_TRUE(reader.LRead(nullptr));
    std::vector<uint8_t> line(40 * 3);
    ASSERT_TRUE(reader.LRead(line.data()));
    EXPECT_EQ(0, std::memcmp(line.data(), &all[40 * 3], line.size())) << "the second line follows the dropped one";
    for (int y = 2; y < 37; ++y) ASSERT_TRUE(reader.LRead(line.data())) << y;
    EXPECT_FALSE(reader.LRead(line.data()));
    EXPECT_EQ(reader.m_LinesRead, 37);
}

// ---- cancel -------------------------------------------------------------------------------

TEST_F(DecoderTest, CancellingAtAnyQuestionGivesOneInEveryForm) {
    for (const char* options : {"-sample 2x2", "-progressive", "-sample 2x1 -restart 2"}) {
        std::vector<uint8_t> bytes = Make(options, 48, 40);
        // The tiled forms: the decoder asks before each marker and each MCU row.
        CancelAt counter(1 << 30);
        ASSERT_EQ(ReadTiled(bytes, nullptr, &counter), 0) << options;
        ASSERT_GT(counter.asked, 3);
        for (int k = 1; k <= counter.asked; ++k) {
            CancelAt cancel(k);
            EXPECT_EQ(ReadTiled(bytes, nullptr, &cancel, k % 2 == 0), 1) << options << " at question " << k;
        }
        // The bitmap form asks once per line.
        for (int k = 1; k <= 40; ++k) {
            CancelAt cancel(k);
            QelZDIB dib;
            QelZStorageMemory storage(bytes.data(), int32_t(bytes.size()));
            EXPECT_EQ(QelBHJpegTools::ReadJpeg(storage, &dib, false, &cancel), 1) << options << " at line " << k;
        }
    }
}

TEST_F(DecoderTest, ARefusingProgressCallbackEndsTheDecode) {
    std::vector<uint8_t> bytes = Make("-sample 2x2 -restart 1", 48, 64);
    for (int refuseAt = 1; refuseAt <= 4; ++refuseAt) {
        QelZStorageMemory storage(bytes.data(), int32_t(bytes.size()));
        QelBHJpegReadStorage reader;
        struct Count {
            int calls = 0;
            int refuseAt;
        } count{0, refuseAt};
        reader.SetProgressCallback(
            [](void* user, int32_t) {
                Count* c = static_cast<Count*>(user);
                return ++c->calls < c->refuseAt;
            },
            &count);
        ASSERT_TRUE(reader.Open(&storage, 1));
        QELBHJIMAGEINFO info{};
        ASSERT_TRUE(reader.GetImageInfo(&info, false, nullptr, nullptr, nullptr));
        reader.Rewind();
        QelBHJDummyWriter writer;
        EXPECT_FALSE(reader.Decompress(writer, false, false, nullptr)) << refuseAt;
        EXPECT_TRUE(reader.m_bCancelled) << refuseAt;
        EXPECT_EQ(count.calls, refuseAt);
    }
}

// ---- refusals -----------------------------------------------------------------------------

TEST_F(DecoderTest, StreamsThatAreNotYCbCrAreRefusedAndLeaveImageAndPositionAlone) {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> cases;
    cases.push_back({"grey", Make("-grayscale")});
    cases.push_back({"extended sequential (SOF1)", Make("-quality 10 -sample 2x2")});
    std::vector<uint8_t> sof3 = Make("-sample 2x2");
    sof3[FindMarker(sof3, 0xC0) + 1] = 0xC3;
    cases.push_back({"lossless frame (SOF3)", sof3});
    std::vector<uint8_t> adobe(12, 0);
    std::memcpy(adobe.data(), "Adobe", 5);
    cases.push_back({"RGB by its APP14 transform 0", WithSegment(Make("-sample 1x1"), 0xEE, adobe)});
    if (morvelin_jpeg_test::HaveTool("/usr/bin/convert")) {
        const std::string ppm = dir.file("cmyk.ppm"), jpg = dir.file("cmyk.jpg");
        morvelin_jpeg_test::WriteBytes(ppm, decodertest::ToPnm(Synthetic(32, 24)));
        if (RunCommand("/usr/bin/convert " + ppm + " -colorspace CMYK " + jpg + " 2>/dev/null", nullptr) == 0)
            cases.push_back({"CMYK (APP14)", ReadBytes(jpg)});
    }
    if (morvelin_test::HaveSamples())
        for (const std::string& f : morvelin_jpeg_test::SampleJpegFiles()) {
            std::string probe;
            RunCommand("djpeg -verbose -pnm " + dcttest::Quote(f) + " 2>&1 >/dev/null", &probe);
            if (probe.find("precision 12") != std::string::npos || probe.find("rith") != std::string::npos)
                cases.push_back({f, ReadBytes(f)});
        }
    for (auto& [name, bytes] : cases) {
        std::vector<uint8_t> withLead(5, 0x20);
        withLead.insert(withLead.end(), bytes.begin(), bytes.end());
        QelZStorageMemory storage(withLead.data(), int32_t(withLead.size()));
        storage.SetMarker(5, QelZStorage::FROM_BEGIN);
        const QelZSize size = QelBHJpegTools::GetImageSize(storage);
        EXPECT_EQ(size.cx, -1) << name;
        EXPECT_EQ(size.cy, -1) << name;
        EXPECT_EQ(storage.GetMarker(), 5) << name;
        QelZRect valid;
        EXPECT_EQ(ReadTiled(bytes, nullptr, nullptr, false, &valid), -1) << name;
        EXPECT_TRUE(valid.IsEmpty()) << name << ": the image was written";
        QelZDIB dib;
        QelZStorageMemory again(bytes.data(), int32_t(bytes.size()));
        EXPECT_EQ(QelBHJpegTools::ReadJpeg(again, &dib, false, nullptr), -1) << name;
        EXPECT_FALSE(dib.IsAlive()) << name;
    }
}

// Frames and tables beyond what the decoder takes are refused before anything is allocated.
TEST_F(DecoderTest, FramesAndTablesOutsideTheLimitsAreRefused) {
    const std::vector<uint8_t> base = Make("-sample 2x2");
    const size_t sof = FindMarker(base, 0xC0);
    ASSERT_NE(sof, std::string::npos);
    // SOF0 payload: precision at +4, height +5, width +7, count +9, components from +10.
    struct Case {
        const char* name;
        size_t at;
        uint8_t value;
    } cases[] = {
        {"precision 12", 4, 12},   {"zero height", 5, 0},       {"zero width", 7, 0},
        {"sampling factor 0", 11, 0x02}, {"sampling factor 5", 11, 0x52}, {"11 blocks per MCU", 11, 0x43},
        {"quantisation table 3", 12, 3},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = base;
        bytes[sof + c.at] = c.value;
        if (c.at == 5 || c.at == 7) bytes[sof + c.at + 1] = 0;
        QelZStorageMemory storage(bytes.data(), int32_t(bytes.size()));
        QelBHJpegReadStorage reader;
        ASSERT_TRUE(reader.Open(&storage, 1));
        QelBHJDummyWriter writer;
        EXPECT_FALSE(reader.Decompress(writer, false, false, nullptr)) << c.name;
        EXPECT_EQ(reader.m_State, 4) << c.name;
        EXPECT_EQ(reader.m_pCoefWriter, nullptr) << c.name;
    }
    // 16-bit quantisation entries above 255 in an 8-bit frame; a DHT listing 257 symbols.
    std::vector<uint8_t> wide = Make("-quality 10 -sample 2x2");
    const size_t sof1 = FindMarker(wide, 0xC1);
    ASSERT_NE(sof1, std::string::npos);
    wide[sof1 + 1] = 0xC0;  // presented as baseline
    std::vector<uint8_t> dht = base;
    const size_t d = FindMarker(dht, 0xC4);
    dht[d + 5] = 0xFF;  // the count of one-bit codes: 255 more symbols than the segment holds
    dht[d + 6] = 0xFF;
    for (auto* bytes : {&wide, &dht}) {
        QelZStorageMemory storage(bytes->data(), int32_t(bytes->size()));
        QelBHJpegReadStorage reader;
        ASSERT_TRUE(reader.Open(&storage, 1));
        QelBHJDummyWriter writer;
        EXPECT_FALSE(reader.Decompress(writer, false, false, nullptr));
    }
    // Whole-image stores above the limit.
    QelBHJPEGDecoder::SetWholeImageLimit(64 * 48 - 1);
    std::vector<uint8_t> progressive = Make("-progressive", 64, 48);
    QelZStorageMemory storage(progressive.data(), int32_t(progressive.size()));
    QelBHJpegReadStorage reader;
    ASSERT_TRUE(reader.Open(&storage, 1));
    QelBHJDummyWriter writer;
    EXPECT_FALSE(reader.Decompress(writer, false, false, nullptr));
    QelBHJPEGDecoder::SetWholeImageLimit(0);
    QelBHJpegReadStorage again;
    storage.SetMarker(0, QelZStorage::FROM_BEGIN);
    ASSERT_TRUE(again.Open(&storage, 1));
    EXPECT_TRUE(again.Decompress(writer, false, false, nullptr));
}

TEST_F(DecoderTest, MarkerRulesOfTheDecodingLoop) {
    const std::vector<uint8_t> base = Make("-sample 2x2");
    auto decode = [](std::vector<uint8_t> bytes, bool dcOnly, int32_t* state) {
        QelZStorageMemory storage(bytes.data(), int32_t(bytes.size()));
        QelBHJpegReadStorage reader;
        reader.Open(&storage, 1);
        QelBHJDummyWriter writer;
        const bool ok = reader.Decompress(writer, dcOnly, false, nullptr);
        *state = reader.m_State;
        return ok;
    };
    int32_t state = 0;
    // Up to 1022 bytes may precede SOI; 1023 may not.
    std::vector<uint8_t> lead(1022, 0x11);
    lead.insert(lead.end(), base.begin(), base.end());
    EXPECT_TRUE(decode(lead, false, &state));
    EXPECT_EQ(state, 2);
    lead.insert(lead.begin(), 0x11);
    EXPECT_FALSE(decode(lead, false, &state));
    EXPECT_EQ(state, 4);
    // A second frame header.
    std::vector<uint8_t> twice = base;
    const size_t sos = FindMarker(twice, 0xDA);
    const size_t sof = FindMarker(twice, 0xC0);
    const size_t sofLength = (size_t(twice[sof + 2]) << 8 | twice[sof + 3]) + 2;
    twice.insert(twice.begin() + std::ptrdiff_t(sos), base.begin() + std::ptrdiff_t(sof),
                 base.begin() + std::ptrdiff_t(sof + sofLength));
    EXPECT_FALSE(decode(twice, false, &state));
    // A DQT defining table 3 next to a frame using tables 0 and 1 is accepted.
    std::vector<uint8_t> table3(65, 1);
    table3[0] = 3;
    EXPECT_TRUE(decode(WithSegment(base, 0xDB, table3), false, &state));
    // A progressive stream whose first scan is an AC scan cannot be decoded DC-only.
    const std::string scans = dir.file("ac.txt");
    const std::string text = "0: 0 0 0 0; 0: 1 63 0 0; 1: 0 0 0 0; 2: 0 0 0 0; 1: 1 63 0 0; 2: 1 63 0 0;";
    morvelin_jpeg_test::WriteBytes(scans, std::vector<uint8_t>(text.begin(), text.end()));
    std::vector<uint8_t> progressive = Make("-progressive -scans " + scans);
    ASSERT_FALSE(progressive.empty());
    EXPECT_TRUE(decode(progressive, true, &state));
    const std::string acFirst = "0: 1 63 0 0; 0 1 2: 0 0 0 0; 1: 1 63 0 0; 2: 1 63 0 0;";
    morvelin_jpeg_test::WriteBytes(scans, std::vector<uint8_t>(acFirst.begin(), acFirst.end()));
    std::vector<uint8_t> ac = Make("-progressive -scans " + scans);
    if (!ac.empty()) {
        EXPECT_FALSE(decode(ac, true, &state));
        EXPECT_EQ(state, 4);
    }
}

// ---- headers ------------------------------------------------------------------------------

TEST_F(DecoderTest, JfifDensitiesInDotsPerCentimetreBecomeDotsPerInch) {
    std::vector<uint8_t> bytes = Make("-sample 2x2");
    ASSERT_EQ(FindMarker(bytes, 0xE0), 2u);
    bytes[13] = 2;  // units
    bytes[14] = 0;
    bytes[15] = 28;
    bytes[16] = 0;
    bytes[17] = 40;
    QelZStorageMemory storage(bytes.data(), int32_t(bytes.size()));
    QelBHJpegReadStorage reader;
    ASSERT_TRUE(reader.Open(&storage, 1));
    QELBHJIMAGEINFO info{};
    bool jfif = false, exif = true;
    QELBHFORMATTYPE format{};
    ASSERT_TRUE(reader.GetImageInfo(&info, false, &format, &jfif, &exif));
    EXPECT_EQ(info.xDensity, 71);
    EXPECT_EQ(info.yDensity, 102);
    EXPECT_TRUE(jfif);
    EXPECT_FALSE(exif);
    EXPECT_EQ(format.type, QELBHFORMATTYPE::kYCC22);
    // Reduced output size; a frame 101 wide at half scale is 50 wide.
    std::vector<uint8_t> odd = Make("-sample 2x1", 101, 33);
    QelZStorageMemory oddStorage(odd.data(), int32_t(odd.size()));
    QelBHJpegReadStorage half;
    half.m_Scale = 2;
    half.m_pStorage = &oddStorage;
    ASSERT_TRUE(half.GetImageInfo(&info, false, &format, nullptr, nullptr));
    EXPECT_EQ(info.outputWidth, 50);
    EXPECT_EQ(info.outputHeight, 16);
    EXPECT_EQ(format.type, QELBHFORMATTYPE::kYCC21);
    EXPECT_EQ(info.xDensity, 1) << "JFIF units 0: the aspect values as stored";
}

TEST_F(DecoderTest, SampleSizesDensitiesAndExifSegmentsMatchExiftool) {
    MORVELIN_REQUIRE_SAMPLES();
    if (!morvelin_jpeg_test::HaveTool("exiftool")) {
        if (morvelin_test::UnderCI()) FAIL() << "exiftool missing under CI";
        GTEST_SKIP() << "exiftool not installed";
    }
    int sizes = 0, densities = 0, segments = 0;
    for (const std::string& file : morvelin_jpeg_test::SampleJpegFiles()) {
        std::vector<uint8_t> bytes = ReadBytes(file);
        std::string text;
        RunCommand("exiftool -s3 -n -f -ImageWidth -ImageHeight -EXIF:XResolution -EXIF:YResolution " +
                       dcttest::Quote(file) + " 2>/dev/null",
                   &text);
        std::vector<std::string> v;
        size_t p = 0;
        while (p < text.size()) {
            const size_t e = text.find('\n', p);
            v.push_back(text.substr(p, e - p));
            p = e == std::string::npos ? text.size() : e + 1;
        }
        ASSERT_EQ(v.size(), 4u) << file;
        QelZStorageMemory storage(bytes.data(), int32_t(bytes.size()));
        const QelZSize size = QelBHJpegTools::GetImageSize(storage);
        QelBHJpegReadStorage reader;
        ASSERT_TRUE(reader.Open(&storage, 1));
        QELBHJIMAGEINFO info{};
        bool jfif = false, exif = false;
        if (!reader.GetImageInfo(&info, false, nullptr, &jfif, &exif)) {
            EXPECT_EQ(size.cx, -1) << file << ": a refused header, yet a size";
            continue;
        }
        if (info.colourSpace == kQelBHColourYCbCr) {
            EXPECT_EQ(std::to_string(size.cx), v[0]) << file;
            EXPECT_EQ(std::to_string(size.cy), v[1]) << file;
            ++sizes;
        }
        if (exif && v[2] != "-" && std::atof(v[2].c_str()) >= 1) {
            EXPECT_EQ(info.xDensity, int32_t(std::atof(v[2].c_str()))) << file;
            EXPECT_EQ(info.yDensity, int32_t(std::atof(v[3].c_str()))) << file;
            ++densities;
        }
        reader.Rewind();
        QelZBuffer<uint8_t> app1;
        const bool found = reader.GetMarker(QELBHJPEGINFO::APP1, app1, "Exif");
        std::string theirs;
        RunCommand("exiftool -b -EXIF " + dcttest::Quote(file) + " 2>/dev/null", &theirs);
        EXPECT_EQ(found, !theirs.empty()) << file;
        if (found && !theirs.empty() && app1.GetCount() < 65000) {
            ASSERT_GT(app1.GetCount(), 6);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(app1.GetData()) + 6, size_t(app1.GetCount() - 6)), theirs)
                << file;
            ++segments;
        }
    }
    EXPECT_GT(sizes, 0);
    EXPECT_GT(densities, 0);
    EXPECT_GT(segments, 0);
}

TEST_F(DecoderTest, KeptApplicationSegmentsEqualTheSegmentsInTheStream) {
    std::vector<uint8_t> payload(300);
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = uint8_t(i * 13);
    std::vector<uint8_t> bytes = WithSegment(WithSegment(Make("-sample 2x2"), 0xE5, payload), 0xE5, {1, 2, 3});
    QelZStorageMemory storage(bytes.data(), int32_t(bytes.size()));
    QelBHJpegReadStorage reader;
    reader.m_bKeepAPP = true;
    ASSERT_TRUE(reader.Open(&storage, 1));
    QelBHJDummyWriter writer;
    ASSERT_TRUE(reader.Decompress(writer, false, false, nullptr));
    ASSERT_NE(reader.m_AppContainer.Get(), nullptr);
    EXPECT_EQ(reader.m_AppContainer->GetAppDataCount(5), 2);
    EXPECT_EQ(reader.m_AppContainer->GetAppDataCount(0), 1) << "the JFIF segment";
    QelZBuffer<uint8_t> first, second;
    ASSERT_EQ(reader.m_AppContainer->GetAppData(5, &first, 0), 0);
    ASSERT_EQ(reader.m_AppContainer->GetAppData(5, &second, 1), 0);
    EXPECT_EQ(std::vector<uint8_t>(second.GetData(), second.GetData() + second.GetCount()), payload)
        << "segments are kept in stream order (the one inserted last comes first)";
    EXPECT_EQ(first.GetCount(), 3);
    // Not kept without the flag.
    QelBHJpegReadStorage plain;
    storage.SetMarker(0, QelZStorage::FROM_BEGIN);
    ASSERT_TRUE(plain.Open(&storage, 1));
    ASSERT_TRUE(plain.Decompress(writer, false, false, nullptr));
    EXPECT_EQ(plain.m_AppContainer.Get(), nullptr);
}

TEST(QelBHJpegToolsBorder, JudgeBorderCases) {
    struct Case {
        int32_t a, b, n;
        bool result;
        int32_t a2, b2;
    } cases[] = {{5, 5, 8, true, 5, 5}, {1, 3, 8, false, 1, 3}, {2, 5, 8, true, 2, 2}, {3, 4, 8, true, 3, 4},
                 {5, 2, 8, true, 2, 2}};
    for (const Case& c : cases) {
        int32_t a = c.a, b = c.b;
        EXPECT_EQ(QelBHJpegTools::JudgeBorder(a, b, c.n), c.result) << c.a << "," << c.b;
        EXPECT_EQ(a, c.a2);
        EXPECT_EQ(b, c.b2);
    }
}

// ---- the end of the JPEG data -------------------------------------------------------------

TEST_F(DecoderTest, SkippingToEoiFindsTheEndOfTheDataBeforeTrailingBytes) {
    std::vector<uint8_t> bytes = Make("-sample 2x2 -restart 1", 64, 300);
    const size_t length = bytes.size();
    for (size_t trailing : {size_t(0), size_t(7), size_t(20000)}) {
        std::vector<uint8_t> file = bytes;
        file.resize(length + trailing, 0xAB);
        QelZStorageMemory storage(file.data(), int32_t(file.size()));
        QelBHJpegReadStorage reader;
        ASSERT_TRUE(reader.Open(&storage, 1));
        QELBHJIMAGEINFO info{};
        // With the tables the header is read up to the first scan.
        ASSERT_TRUE(reader.GetImageInfo(&info, true, nullptr, nullptr, nullptr));
        const int32_t skipped = reader.SkipHaffmanDataUntilEOI(0);
        ASSERT_GT(skipped, 0) << trailing;
        const int32_t remain = reader.GetBufferRemainBytes(true);
        EXPECT_EQ(size_t(storage.GetMarker() - remain), length) << trailing;
        EXPECT_EQ(reader.GetDataLengthOnReadBuffer(), remain);
        EXPECT_EQ(reader.GetBufferRemainBytes(false), remain);
    }
    // The small cases: EOI right after the scan gives 2; a pending EOI 0; another marker -3;
    // data that ends first -1, or -2 past the limit.
    struct Case {
        std::vector<uint8_t> data;
        uint8_t pending;
        int32_t limit;
        int32_t expected;
    } cases[] = {
        {{0xFF, 0xD9}, 0, 0, 2},
        {{0x12, 0xFF, 0x00, 0xFF, 0xD3, 0xFF, 0xFF, 0xD9}, 0, 0, 8},
        {{}, 0xD9, 0, 0},
        {{0xFF, 0xD9}, 0xC4, 0, -3},
        {{0xFF, 0xC4}, 0, 0, -3},
        {{0x01, 0x02}, 0, 0, -1},
        {{0x01, 0x02, 0x03}, 0, 2, -2},
        {{0x01, 0x02, 0x03, 0xD9}, 0, 2, 4},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> data = {0xFF, 0xD8};
        data.insert(data.end(), c.data.begin(), c.data.end());
        QelZStorageMemory storage(data.data(), int32_t(data.size()));
        QelBHJpegReadStorage reader;
        ASSERT_TRUE(reader.Open(&storage, 1));
        storage.SetMarker(2, QelZStorage::FROM_BEGIN);
        reader.m_pReadBuffer = new QelBHJReadBuffer(&reader, false);
        reader.m_pReadBuffer->m_PendingMarker = c.pending;
        EXPECT_EQ(reader.SkipHaffmanDataUntilEOI(c.limit), c.expected);
    }
}

// ---- damage -------------------------------------------------------------------------------

// The entropy-coded bytes of each restart interval: [start, end) before each RST marker.
std::vector<std::pair<size_t, size_t>> Intervals(const std::vector<uint8_t>& b) {
    std::vector<std::pair<size_t, size_t>> out;
    size_t sos = FindMarker(b, 0xDA);
    size_t start = sos + 2 + (size_t(b[sos + 2]) << 8 | b[sos + 3]);
    for (size_t i = start; i + 1 < b.size(); ++i) {
        if (b[i] != 0xFF || b[i + 1] == 0) continue;
        out.push_back({start, i});
        if (b[i + 1] == 0xD9) break;
        start = i + 2;
        ++i;
    }
    return out;
}

TEST_F(DecoderTest, DamagedIntervalsResynchroniseAtRestartMarkers) {
    const int w = 96, h = 160;  // ten MCU rows of 4:2:0, one restart interval each
    const std::vector<uint8_t> good = Make("-sample 2x2 -restart 1", w, h);
    const auto intervals = Intervals(good);
    ASSERT_EQ(intervals.size(), 10u);
    std::vector<uint8_t> reference;
    ASSERT_EQ(ReadTiled(good, &reference), 0);

    std::vector<uint8_t> overwritten = good;
    for (size_t i = intervals[2].first; i < intervals[2].second; ++i) overwritten[i] = uint8_t(0x5A + i * 7);
    for (size_t i = intervals[2].first; i < intervals[2].second; ++i)
        if (overwritten[i] == 0xFF) overwritten[i] = 0x7F;
    // Intervals 4 and 5 exchanged, their markers staying where they were.
    std::vector<uint8_t> swapped(good.begin(), good.begin() + std::ptrdiff_t(intervals[4].first));
    swapped.insert(swapped.end(), good.begin() + std::ptrdiff_t(intervals[5].first),
                   good.begin() + std::ptrdiff_t(intervals[5].second));
    swapped.insert(swapped.end(), good.begin() + std::ptrdiff_t(intervals[4].second),
                   good.begin() + std::ptrdiff_t(intervals[4].second + 2));
    swapped.insert(swapped.end(), good.begin() + std::ptrdiff_t(intervals[4].first),
                   good.begin() + std::ptrdiff_t(intervals[4].second));
    swapped.insert(swapped.end(), good.begin() + std::ptrdiff_t(intervals[5].second), good.end());
    // Two intervals exchanged with their markers.
    std::vector<uint8_t> moved(good.begin(), good.begin() + std::ptrdiff_t(intervals[4].first));
    moved.insert(moved.end(), good.begin() + std::ptrdiff_t(intervals[5].first),
                 good.begin() + std::ptrdiff_t(intervals[5].second + 2));
    moved.insert(moved.end(), good.begin() + std::ptrdiff_t(intervals[4].first),
                 good.begin() + std::ptrdiff_t(intervals[4].second + 2));
    moved.insert(moved.end(), good.begin() + std::ptrdiff_t(intervals[6].first), good.end());

    struct Case {
        const char* name;
        const std::vector<uint8_t>* bytes;
        int firstGoodRow;
    } cases[] = {{"third interval overwritten", &overwritten, 48},
                 {"two intervals swapped", &swapped, 96},
                 {"two intervals swapped with their markers", &moved, 112}};
    for (const Case& c : cases) {
        std::vector<uint8_t> tiled;
        ReadTiled(*c.bytes, &tiled);
        ASSERT_EQ(tiled.size(), reference.size()) << c.name;
        const size_t from = size_t(c.firstGoodRow) * w * 4;
        EXPECT_TRUE(std::equal(tiled.begin() + std::ptrdiff_t(from), tiled.end(), reference.begin() + std::ptrdiff_t(from)))
            << c.name << ": rows after the damage differ";
        std::vector<uint8_t> lines, goodLines;
        decodertest::DecodeLines(*c.bytes, false, &lines);
        ASSERT_TRUE(decodertest::DecodeLines(good, false, &goodLines));
        const size_t lineFrom = size_t(c.firstGoodRow) * w * 3;
        EXPECT_TRUE(std::equal(lines.begin() + std::ptrdiff_t(lineFrom), lines.end(),
                               goodLines.begin() + std::ptrdiff_t(lineFrom)))
            << c.name << ": line reading, rows after the damage differ";
    }
}

TEST_F(DecoderTest, TruncatedAndGarbledStreamsGiveAStatusOrTheLinesSoFar) {
    for (const char* options : {"-sample 2x2", "-progressive", "-sample 2x1 -restart 3B"}) {
        const std::vector<uint8_t> good = Make(options, 80, 64);
        std::vector<uint8_t> reference;
        ASSERT_EQ(ReadTiled(good, &reference), 0);
        std::vector<uint8_t> goodLines;
        ASSERT_TRUE(decodertest::DecodeLines(good, false, &goodLines));
        const size_t sos = FindMarker(good, 0xDA);
        for (size_t cut = 0; cut < good.size(); cut += (cut < sos + 40 ? 7 : 97)) {
            std::vector<uint8_t> part(good.begin(), good.begin() + std::ptrdiff_t(cut));
            ReadTiled(part, nullptr);
            std::vector<uint8_t> lines;
            int32_t got = 0;
            decodertest::DecodeLines(part, false, &lines, &got);
            // Baseline lines that came out are the good ones, but for the last MCU row delivered.
            if (std::string(options).find("progressive") == std::string::npos && got > 16) {
                const size_t n = size_t(got - 16) * 80 * 3;
                EXPECT_TRUE(std::equal(lines.begin(), lines.begin() + std::ptrdiff_t(n), goodLines.begin()))
                    << options << " cut at " << cut;
            }
        }
        // Garbage inserted into the entropy-coded data, and appended after EOI.
        for (size_t at = sos + 20; at + 10 < good.size(); at += 151) {
            std::vector<uint8_t> bad = good;
            const uint8_t junk[] = {0xFF, 0x00, 0x13, 0xFF, 0xD9, 0x77, 0xFF, 0xC4, 0x00};
            bad.insert(bad.begin() + std::ptrdiff_t(at), std::begin(junk), std::end(junk));
            ReadTiled(bad, nullptr);
            std::vector<uint8_t> lines;
            decodertest::DecodeLines(bad, false, &lines);
        }
        std::vector<uint8_t> appended = good;
        appended.insert(appended.end(), 5000, 0xEE);
        std::vector<uint8_t> tiled;
        EXPECT_EQ(ReadTiled(appended, &tiled), 0) << options;
        EXPECT_EQ(tiled, reference) << options;
    }
}

}  // namespace

namespace {

// Frames over several tiled blocks, decoded into an image of a coloured background: blocks the
// decode covers whole and edge blocks it covers in part. Whole streams give the bitmap's pixels
// and the background outside the frame; streams cut short or garbled leave every pixel of those
// blocks either as the whole stream decodes it or as the background, never anything else.
TEST_F(DecoderTest, BlocksCoveredWholeOrInPartHoldDecodedPixelsOrTheBackground) {
    const uint8_t background[4] = {17, 34, 51, 68};
    for (const char* options : {"-sample 2x2", "-sample 1x1", "-sample 2x1", "-sample 2x2 -restart 2"}) {
        const std::vector<uint8_t> good = Make(options, 300, 280);
        QelZDIB dib;
        {
            QelZStorageMemory storage(const_cast<uint8_t*>(good.data()), int32_t(good.size()));
            ASSERT_EQ(QelBHJpegTools::ReadJpeg(storage, &dib, false, nullptr), 0) << options;
        }
        const size_t sos = FindMarker(good, 0xDA);
        std::vector<std::vector<uint8_t>> streams = {good};
        for (size_t cut = sos + 30; cut < good.size(); cut += good.size() / 7)
            streams.emplace_back(good.begin(), good.begin() + std::ptrdiff_t(cut));
        for (size_t at = sos + 100; at + 40 < good.size(); at += good.size() / 5) {
            std::vector<uint8_t> bad = good;
            for (size_t i = at; i < at + 40; ++i) bad[i] = uint8_t(i * 37 + 11) == 0xFF ? 0x3C : uint8_t(i * 37 + 11);
            streams.push_back(bad);
        }
        for (size_t k = 0; k < streams.size(); ++k) {
            {
                QelZTccb* dirty = NewImage(4, nullptr, 0);
                ASSERT_NE(dirty, nullptr);
                const int32_t w = 4 * dirty->GetBlockWidth(), h = 4 * dirty->GetBlockHeight();
                std::vector<uint32_t> junk(size_t(w) * size_t(h), 0xA5C3E10Fu);
                dirty->SetPixel(QelZRect(0, 0, w, h), QelZRect(0, 0, w, h), junk.data(), QelZPoint(w, h));
                dirty->DisposeMySelf();
            }
            QelZTccb* image = NewImage(4, background, 4);
            ASSERT_NE(image, nullptr);
            const int32_t bw = image->GetBlockWidth(), bh = image->GetBlockHeight();
            const int32_t across = (300 + bw - 1) / bw * bw, down = (280 + bh - 1) / bh * bh;
            {
                QelZStorageMemory storage(streams[k].data(), int32_t(streams[k].size()));
                const int16_t status = QelBHJpegTools::ReadJpeg(storage, image, false, false, nullptr);
                if (k == 0) {
                    EXPECT_EQ(status, 0) << options;
                }
            }
            std::vector<uint8_t> px(size_t(across) * size_t(down) * 4);
            const QelZRect all(0, 0, across, down);
            ASSERT_EQ(image->GetPixel(all, all, px.data(), QelZPoint(across, down)), 0);
            int32_t bad = 0, decoded = 0;
            for (int32_t y = 0; y < down; ++y)
                for (int32_t x = 0; x < across; ++x) {
                    const uint8_t* p = &px[(size_t(y) * size_t(across) + size_t(x)) * 4];
                    const bool isBackground = std::memcmp(p, background, 4) == 0;
                    bool isDecoded = false;
                    if (x < 300 && y < 280) {
                        const uint8_t* d = dib.GetPixelPointer() + int64_t(y) * dib.GetLineBytes() + 3 * x;
                        isDecoded = std::memcmp(p, d, 3) == 0 && p[3] == 255;
                    }
                    decoded += isDecoded;
                    // The whole stream decodes every pixel of the frame; damaged data may decode
                    // to other values (opaque), but only inside the frame. The pool's blocks
                    // were dirtied with a fourth byte of 0xA5 first: a block handed out without
                    // its background would show it.
                    const bool ok = k == 0 ? (x < 300 && y < 280 ? isDecoded : isBackground)
                                           : (isBackground || (x < 300 && y < 280 && p[3] == 255));
                    if (!ok && bad++ < 3) ADD_FAILURE() << options << " stream " << k << " pixel " << x << "," << y;
                }
            if (k == 0) {
                EXPECT_EQ(decoded, 300 * 280) << options;
            }
            image->DisposeMySelf();
        }
    }
}

}  // namespace
