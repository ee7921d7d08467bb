// The JPEG input: every sample JPEG at factors 1, 2, 4 and 8 against the codec's own line
// decoding (byte for byte) and djpeg (PSNR floors); the 16-bit and YCbCr16 modes; the automatic
// pyramid; refused streams; line order; truncated files; the Exif record.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/tOSXFileSpec.h"
#include "qele/input/JpegInputTestSupport.h"
#include "qele/node/NodeTestSupport.h"
#include "qele/node/QelEImageInfo.h"
#include "qelz/exif/QelZTiffExif.h"
#include "qelz/io/QelZStorageMemBrowse.h"

namespace {

using jpeginputtest::CodecLines;
using jpeginputtest::ModeInput;
using jpeginputtest::ReadRows;

class QelEImageServerInputJpegTest : public nodetest::NodeFixture {};

bool Is420(const QELBHJIMAGEINFO& info) {
    return info.componentCount == 3 && info.components[1].hRatio == 2 && info.components[1].vRatio == 2;
}

// The floor of agreement with djpeg at a factor.
double Floor(int32_t factor, bool is420) {
    switch (factor) {
        case 1: return 48;
        case 2: return 34;
        case 4: return 26;
        default: return is420 ? 26 : 45;
    }
}

TEST_F(QelEImageServerInputJpegTest, SampleJpegsMatchTheCodecAndDjpegAtEveryFactor) {
    MORVELIN_REQUIRE_SAMPLES();
    const bool djpeg = morvelin_jpeg_test::HaveTool("djpeg");
    const std::vector<std::string> files = morvelin_jpeg_test::SampleJpegFiles();
    ASSERT_FALSE(files.empty());
    int32_t opened = 0;
    for (const std::string& file : files) {
        const std::vector<uint8_t> bytes = morvelin_jpeg_test::ReadBytes(file);
        for (int32_t factor : {1, 2, 4, 8}) {
            SCOPED_TRACE(file + " at 1/" + std::to_string(factor));
            int32_t cw = 0, ch = 0;
            std::vector<uint8_t> codec;
            QELBHJIMAGEINFO info{};
            const bool codecOk = CodecLines(bytes, factor, false, &cw, &ch, &codec, &info) &&
                                 info.colourSpace == kQelBHColourYCbCr;
            QelZStorageMemBrowse s(bytes.data(), uint32_t(bytes.size()));
            ModeInput in;
            ASSERT_EQ(in.SetPyramid(factor), 0);
            const int16_t st = in.Open(&s, -2);
            EXPECT_EQ(st == 0, codecOk);
            if (st != 0 || !codecOk) continue;
            ++opened;
            EXPECT_EQ(in.GetNowPyramidResolutionFact(), factor);
            ASSERT_EQ(QelZRect(in.GetImageRect()), QelZRect(0, 0, cw, ch));
            EXPECT_EQ(in.GetPixelFormat(), 32);

            std::vector<uint8_t> whole;
            ASSERT_TRUE(ReadRows(in, nullptr, &whole));
            const std::vector<uint8_t> expected = jpeginputtest::BgrToBgra(codec);
            ASSERT_EQ(whole, expected);

            // Rectangles crossing MCU edges (and the image's edges).
            const _QELZRECT rects[] = {{5, 9, 37, 29}, {cw / 2 - 7, ch / 2 - 9, cw / 2 + 17, ch / 2 + 23},
                                       {cw - 11, ch - 13, cw + 5, ch + 4}};
            for (const _QELZRECT& r : rects) {
                const _QELZRECT c{std::max(r.left, 0), std::max(r.top, 0), std::min(r.right, cw),
                                  std::min(r.bottom, ch)};
                if (c.left >= c.right || c.top >= c.bottom) continue;
                std::vector<uint8_t> part;
                ASSERT_TRUE(ReadRows(in, &r, &part));
                EXPECT_EQ(part, jpeginputtest::Window(expected, cw, 4, c));
            }

            if (!djpeg) continue;
            dcttest::Picture peer;
            if (!decodertest::Djpeg(bytes, "-scale 1/" + std::to_string(factor) + " -dct int -nosmooth",
                                    dir.file("peer.jpg"), &peer) ||
                peer.channels != 3)
                continue;
            const decodertest::Comparison c = decodertest::Compare(jpeginputtest::FromBgra(whole, cw, ch), peer);
            EXPECT_GE(c.psnr, Floor(factor, Is420(info)));
        }
    }
    EXPECT_GT(opened, 0);
}

TEST_F(QelEImageServerInputJpegTest, SixteenBitLinesAndYCbCr16Mode) {
    MORVELIN_REQUIRE_SAMPLES();
    const std::vector<std::string> files = morvelin_jpeg_test::SampleJpegFiles();
    int32_t checked = 0;
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        const std::vector<uint8_t> bytes = morvelin_jpeg_test::ReadBytes(file);
        int32_t w = 0, h = 0, w16 = 0, h16 = 0;
        std::vector<uint8_t> bgr, ycc;
        QELBHJIMAGEINFO info{};
        if (!CodecLines(bytes, 1, false, &w, &h, &bgr, &info) || info.colourSpace != kQelBHColourYCbCr) continue;
        if (int64_t(w) * h > 3000000) continue;  // the large ones add nothing here
        ASSERT_TRUE(CodecLines(bytes, 1, true, &w16, &h16, &ycc));
        ++checked;

        // 8-bit mode, lines in format 48: floor(byte x maximum / 255).
        for (uint16_t top : {uint16_t(65535), uint16_t(4095)}) {
            QelZStorageMemBrowse s(bytes.data(), uint32_t(bytes.size()));
            ModeInput in;
            ASSERT_EQ(in.Open(&s, -2), 0);
            in.m_AskFormat = 48;
            in.m_UseAskMax = true;
            in.m_AskMax = _QELZPIXEL64{top, top, top, top};
            std::vector<uint8_t> rows;
            ASSERT_TRUE(ReadRows(in, nullptr, &rows));
            ASSERT_EQ(rows.size(), bgr.size() * 2);
            const uint16_t* v = reinterpret_cast<const uint16_t*>(rows.data());
            bool same = true;
            for (size_t i = 0; i < bgr.size() && same; ++i) same = v[i] == uint32_t(bgr[i]) * top / 255;
            EXPECT_TRUE(same) << top;
        }

        // YCbCr16 mode: format 50, the codec's samples converted to the maximum; with a maximum
        // of 255 the colour stays within two levels of the 8-bit decoding.
        QelZStorageMemBrowse s(bytes.data(), uint32_t(bytes.size()));
        ModeInput in;
        in.SetModes(true, false);
        ASSERT_EQ(in.Open(&s, -2), 0);
        EXPECT_EQ(in.GetPixelFormat(), 50);
        EXPECT_EQ(in.GetPixelBytes(), 6);
        in.m_UseAskMax = true;
        in.m_AskMax = _QELZPIXEL64{255, 255, 255, 255};
        std::vector<uint8_t> rows;
        ASSERT_TRUE(ReadRows(in, nullptr, &rows));
        ASSERT_EQ(rows.size(), ycc.size());
        const int16_t* v = reinterpret_cast<const int16_t*>(rows.data());
        int worst = 0;
        for (size_t i = 0; i < bgr.size(); ++i) {
            const int clipped = std::min(255, std::max(0, int(v[i])));
            worst = std::max(worst, std::abs(clipped - int(bgr[i])));
        }
        EXPECT_LE(worst, 2);
        // The samples: white is Y 1020, neutral chroma 0; their conversion to a maximum of 4095.
        const int16_t* y = reinterpret_cast<const int16_t*>(ycc.data());
        in.m_AskMax = _QELZPIXEL64{4095, 4095, 4095, 4095};
        ASSERT_TRUE(ReadRows(in, nullptr, &rows));
        v = reinterpret_cast<const int16_t*>(rows.data());
        bool formula = true;
        for (size_t p = 0; p < ycc.size() / 6 && formula; ++p) {
            const int32_t Y = uint16_t(y[3 * p]), cb = y[3 * p + 1], cr = y[3 * p + 2];
            const int32_t b = (Y * 4095 + cb * 7256) / 1020, g = (Y * 4095 - cb * 1409 - cr * 2924) / 1020,
                          r = (Y * 4095 + cr * 5741) / 1020;
            formula = v[3 * p] == std::clamp(b, -32768, 32767) && v[3 * p + 1] == std::clamp(g, -32768, 32767) &&
                      v[3 * p + 2] == std::clamp(r, -32768, 32767);
        }
        EXPECT_TRUE(formula);
        // Only 48 and 50 are served in this mode.
        in.m_AskFormat = 32;
        ASSERT_EQ(in.OpenSequentialRead(nullptr, nullptr), 0);
        std::vector<uint8_t> row(size_t(w) * 6);
        EXPECT_EQ(in.GetLine(row.data()), -3);
        EXPECT_EQ(in.CloseSequentialRead(), 0);
        if (checked >= 6) break;
    }
    EXPECT_GT(checked, 0);
}

TEST_F(QelEImageServerInputJpegTest, YCbCr16AtAReducedFactorFallsBackOrFails) {
    const std::vector<uint8_t> bytes = jpeginputtest::UniformJpeg(64, 48, dir.file("u"));
    if (bytes.empty()) GTEST_SKIP() << "cjpeg not available";
    for (int32_t automatic : {-1, 10}) {
        QelZStorageMemBrowse s(bytes.data(), uint32_t(bytes.size()));
        ModeInput in;
        in.SetModes(true, false);
        in.SetPyramidAutomatic(automatic);
        ASSERT_EQ(in.SetPyramid(2), 0);
        const int16_t st = in.Open(&s, -2);
        if (automatic < 0) {
            EXPECT_EQ(st, -1);
            continue;
        }
        // Automatic selection picks 4 (64 / 4 >= 10); the 16-bit samples exist at full size only.
        ASSERT_EQ(st, 0);
        EXPECT_EQ(in.GetNowPyramidResolutionFact(), 1);
        EXPECT_EQ(QelZRect(in.GetImageRect()), QelZRect(0, 0, 64, 48));
    }
}

TEST_F(QelEImageServerInputJpegTest, AutomaticPyramidPicksTheFactorForTheMinimum) {
    const std::vector<uint8_t> bytes = jpeginputtest::UniformJpeg(4000, 3000, dir.file("big"));
    if (bytes.empty()) GTEST_SKIP() << "cjpeg not available";
    struct Case {
        int32_t automatic;
        int32_t preset;
        int32_t factor;
        QelZRect rect;
    } cases[] = {
        {600, 1, 4, {0, 0, 1000, 750}},  {1600, 1, 2, {0, 0, 2000, 1500}}, {2500, 8, 1, {0, 0, 4000, 3000}},
        // At 1/8 whole MCUs of 16 x 16 (4:2:0): 3000 rows give 188 MCU rows.
        {-1, 8, 8, {0, 0, 500, 376}},    {-1, 2, 2, {0, 0, 2000, 1500}},   {0, 1, 8, {0, 0, 500, 376}},
        {4001, 4, 1, {0, 0, 4000, 3000}}, {375, 1, 8, {0, 0, 500, 376}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.automatic);
        QelZStorageMemBrowse s(bytes.data(), uint32_t(bytes.size()));
        ModeInput in;
        ASSERT_EQ(in.SetPyramid(c.preset), 0);
        in.SetPyramidAutomatic(c.automatic);
        ASSERT_EQ(in.Open(&s, -2), 0);
        EXPECT_EQ(in.GetNowPyramidResolutionFact(), c.factor);
        EXPECT_EQ(QelZRect(in.GetImageRect()), c.rect);
        EXPECT_EQ(in.SetPyramid(2), -1);
    }
    // The table of factors.
    ModeInput in;
    const int32_t* t = in.GetPyramidAbility();
    EXPECT_EQ(std::vector<int32_t>(t, t + 5), (std::vector<int32_t>{1, 2, 4, 8, 0}));
}

TEST_F(QelEImageServerInputJpegTest, ColourTypesAndFramesTheInputRefuses) {
    const std::vector<uint8_t> grey = jpeginputtest::UniformJpeg(40, 24, dir.file("g"), "-grayscale");
    if (grey.empty()) GTEST_SKIP() << "cjpeg not available";
    struct Case {
        uint8_t ignore;
        int32_t automatic;
        bool ycc16;
        int16_t status;
    } cases[] = {{0, -1, false, -1}, {1, -1, false, 0}, {1, 10, false, -1}, {1, -1, true, -1}};
    for (const Case& c : cases) {
        QelZStorageMemBrowse s(grey.data(), uint32_t(grey.size()));
        ModeInput in;
        in.SetIgnoreColorSpace(c.ignore);
        in.SetPyramidAutomatic(c.automatic);
        in.SetModes(c.ycc16, false);
        EXPECT_EQ(in.Open(&s, -2), c.status);
        if (c.status != 0) continue;
        // A grey stream through the writer: equal blue, green and red.
        std::vector<uint8_t> rows;
        ASSERT_TRUE(ReadRows(in, nullptr, &rows));
        ASSERT_EQ(rows.size(), size_t(40 * 24 * 4));
        EXPECT_EQ(rows[0], rows[1]);
        EXPECT_EQ(rows[1], rows[2]);
    }
    // A requested format other than -2 and 32.
    const std::vector<uint8_t> colour = jpeginputtest::UniformJpeg(40, 24, dir.file("c"));
    QelZStorageMemBrowse s(colour.data(), uint32_t(colour.size()));
    ModeInput in;
    EXPECT_EQ(in.Open(&s, 48), -1);
    s.SetMarker(0, QelZStorage::FROM_BEGIN);
    EXPECT_EQ(in.Open(&s, 32), 0);

    // Frames the codec refuses (arithmetic coding, 12-bit samples) fail the open.
    if (!morvelin_test::HaveSamples()) return;
    for (const std::string name : {"jpeg/libjpegturbo_testimgari.jpg", "jpeg/libjpegturbo_monkey12.jpg"}) {
        const std::vector<uint8_t> bytes = morvelin_jpeg_test::ReadBytes(morvelin_test::SamplesDir() + "/" + name);
        if (bytes.empty()) continue;
        for (uint8_t ignore : {0, 1}) {
            QelZStorageMemBrowse m(bytes.data(), uint32_t(bytes.size()));
            ModeInput node;
            node.SetIgnoreColorSpace(ignore);
            EXPECT_EQ(node.Open(&m, -2), -1) << name;
        }
    }
}

TEST_F(QelEImageServerInputJpegTest, LinesGoForwardOnlyAndSkipsAreCancelled) {
    const std::vector<uint8_t> bytes = jpeginputtest::UniformJpeg(48, 64, dir.file("l"));
    if (bytes.empty()) GTEST_SKIP() << "cjpeg not available";
    QelZStorageMemBrowse s(bytes.data(), uint32_t(bytes.size()));
    ModeInput in;
    ASSERT_EQ(in.Open(&s, -2), 0);
    const _QELZRECT r{0, 10, 48, 40};
    ASSERT_EQ(in.OpenSequentialRead(&r, nullptr), 0);
    std::vector<uint8_t> row(48 * 4);
    for (int32_t y = 10; y < 20; ++y) EXPECT_EQ(in.LineAt(row.data(), y), 0);
    EXPECT_EQ(in.DecoderLine(), 20);
    EXPECT_EQ(in.LineAt(row.data(), 5), -2);
    EXPECT_EQ(in.LineAt(row.data(), 64), -2);
    EXPECT_EQ(in.LineAt(row.data(), 30), 0);
    EXPECT_EQ(in.DecoderLine(), 31);
    EXPECT_EQ(in.CloseSequentialRead(), 0);
    EXPECT_EQ(in.CloseSequentialRead(), -1);

    // A cancel while lines above the read are passed over: 1, and the line stays.
    nodetest::FlagProgress progress;
    ASSERT_EQ(in.OpenSequentialRead(&r, &progress), 0);
    progress.cancel = true;
    EXPECT_EQ(in.GetLine(row.data()), 1);
    progress.cancel = false;
    EXPECT_EQ(in.GetLine(row.data()), 0);
    EXPECT_EQ(in.CloseSequentialRead(), 0);
}

TEST_F(QelEImageServerInputJpegTest, TruncatedFilesGiveAStatusOrTheCodecsLines) {
    MORVELIN_REQUIRE_SAMPLES();
    std::vector<std::string> files;
    for (const std::string& f : morvelin_jpeg_test::SampleJpegFiles())
        if (f.find("PowerShot_G2") != std::string::npos || f.find("testorig.jpg") != std::string::npos ||
            f.find("Kodak_DC240") != std::string::npos)
            files.push_back(f);
    ASSERT_FALSE(files.empty());
    for (const std::string& file : files) {
        const std::vector<uint8_t> full = morvelin_jpeg_test::ReadBytes(file);
        for (size_t length = 0; length < full.size(); length += 1024) {
            SCOPED_TRACE(file + " cut at " + std::to_string(length));
            const std::vector<uint8_t> cut(full.begin(), full.begin() + int64_t(length));
            for (int32_t factor : {1, 8}) {
                QelZStorageMemBrowse s(cut.data(), uint32_t(cut.size()));
                ModeInput in;
                in.SetPyramid(factor);
                if (in.Open(&s, -2) != 0) continue;
                int32_t cw = 0, ch = 0;
                std::vector<uint8_t> codec;
                const bool codecOk = CodecLines(cut, factor, false, &cw, &ch, &codec);
                std::vector<uint8_t> rows;
                const bool ok = ReadRows(in, nullptr, &rows);
                // Either both deliver every line, equal, or the input reports a failing line.
                if (ok) {
                    EXPECT_TRUE(codecOk);
                    EXPECT_EQ(rows, jpeginputtest::BgrToBgra(codec));
                }
            }
        }
    }
}

TEST_F(QelEImageServerInputJpegTest, FileInputReadsTheExifRecordAndKeysByContent) {
    MORVELIN_REQUIRE_SAMPLES();
    const std::string dirJ = morvelin_test::SamplesDir() + "/jpeg/";
    // A camera JPEG: Exif read into the record; orientation into the description.
    const std::string camera = dirJ + "digicam_Nikon_D90_DSC_0003.JPG";
    QelEImageServerInputJpeg in;
    const tOSXFileSpec ref(camera.c_str());
    ASSERT_EQ(in.OpenFile(&ref, -2, 0), 0);
    EXPECT_EQ(in.GetObjectType(), 1210);
    ASSERT_NE(in.GetTiffExifPtr(), nullptr);
    const QelZTiffExif* exif = in.GetImageInfoPtr()->GetConstTiffExif();
    ASSERT_NE(exif, nullptr);
    EXPECT_GT(exif->GetExifDateTimeOriginal().GetLength(), 0);
    EXPECT_EQ(in.GetImageInfoPtr()->GetPixelFormatII(), 29);
    QelZCacheManKey k1;
    ASSERT_EQ(in.GetCacheManKey(&k1, nullptr, nullptr), 0);
    EXPECT_EQ(k1, QelEImageServerInputStorage::CalcFileKey(in.GetStorage(), exif));
    in.CloseFile();

    // A byte-identical copy: the same key; one byte changed in the middle: another.
    std::vector<uint8_t> bytes = morvelin_jpeg_test::ReadBytes(camera);
    const std::string copy = dir.file("copy.jpg"), changed = dir.file("changed.jpg");
    morvelin_jpeg_test::WriteBytes(copy, bytes);
    bytes[bytes.size() / 2 + 100] ^= 0x01;
    morvelin_jpeg_test::WriteBytes(changed, bytes);
    auto keyOf = [](const std::string& path) {
        QelEImageServerInputJpeg node;
        const tOSXFileSpec r(path.c_str());
        QelZCacheManKey k;
        EXPECT_EQ(node.OpenFile(&r, -2, 0), 0);
        EXPECT_EQ(node.GetCacheManKey(&k, nullptr, nullptr), 0);
        return k;
    };
    EXPECT_EQ(keyOf(copy), k1);
    EXPECT_NE(keyOf(changed), k1);

    // A JPEG without Exif opens; the record stays as it was.
    QelEImageServerInputJpeg plain;
    const tOSXFileSpec plainRef((dirJ + "libjpegturbo_testorig.jpg").c_str());
    EXPECT_EQ(plain.OpenFile(&plainRef, -2, 0), 0);
    EXPECT_EQ(plain.GetImageInfoPtr()->GetOrientation(), 1);
}

}  // namespace
