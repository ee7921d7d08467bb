// The PSD input: made files for the requests, CMYK, grey, the ignored alpha channel, 16-bit
// samples, IPTC and damaged packed lines; files written by ImageMagick (raw and run-length) read
// equal to ImageMagick's own samples of the same file; every truncation fails cleanly.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qele/input/QelEImageServerInputPSD.h"
#include "qele/node/NodeTestSupport.h"
#include "qele/node/QelEImageInfo.h"
#include "qelz/exif/PeerTools.h"
#include "qelz/exif/QelZIptcRecord.h"
#include "qelz/exif/QelZPSImageResource.h"
#include "qelz/exif/QelZTiffExif.h"
#include "qelz/io/QelZStorageMemBrowse.h"
#include "qelz/layer/PsdBytes.h"
#include "support/TestSupport.h"

namespace {

using psdtest::Bytes;
using psdtest::Psd;

struct Opened {
    Bytes bytes;
    std::unique_ptr<QelZStorageMemBrowse> storage;
    std::unique_ptr<QelEImageServerInputPSD> node;
    int16_t status = -1;
};

std::unique_ptr<Opened> Open(const Bytes& bytes, int32_t request = -2) {
    std::unique_ptr<Opened> o(new Opened);
    o->bytes = bytes;
    o->storage.reset(new QelZStorageMemBrowse(o->bytes.data(), uint32_t(o->bytes.size())));
    o->node.reset(new QelEImageServerInputPSD());
    o->status = o->node->Open(o->storage.get(), request);
    return o;
}

// One line y of the whole width; *status gets the line's status.
Bytes Line(QelEImageServer& node, int32_t y, int16_t* status) {
    const _QELZRECT img = node.GetImageRect();
    const _QELZRECT r{img.left, y, img.right, y + 1};
    Bytes line(size_t(img.right - img.left) * size_t(node.GetPixelBytes()));
    *status = node.OpenSequentialRead(&r, nullptr);
    if (*status == 0) {
        *status = node.GetLine(line.data());
        node.CloseSequentialRead();
    }
    return line;
}

// Planar channel data of a made file: channel c, row y, column x holds v(c, y, x).
Bytes Planar(const Psd& p, uint8_t (*v)(int c, int y, int x)) {
    Bytes b;
    for (int c = 0; c < p.channels; ++c)
        for (uint32_t y = 0; y < p.height; ++y)
            for (uint32_t x = 0; x < p.width; ++x) b.push_back(v(c, int(y), int(x)));
    return b;
}

class PSDInput : public nodetest::NodeFixture {};

TEST_F(PSDInput, RequestsAndDescription) {
    struct Case {
        uint16_t depth, channels, mode;
        int32_t request;
        int16_t status;
        int32_t format;
        uint16_t max;
    } cases[] = {
        {8, 3, 3, -2, 0, 32, 255},      {8, 3, 3, 32, 0, 32, 255},      {8, 3, 3, 64, -1, 0, 0},
        {16, 3, 3, -2, 0, 64, 65535},   {16, 3, 3, 64, 0, 64, 65535},   {16, 3, 3, 32, -1, 0, 0},
        {8, 3, 3, 48, -1, 0, 0},        {8, 2, 1, -2, -1, 0, 0},        {8, 1, 1, -2, 0, 32, 255},
        {16, 1, 1, -2, 0, 64, 65535},   {16, 4, 4, -2, 0, 64, 65535},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.depth) + " bits, " + std::to_string(c.channels) + " channels, request " +
                     std::to_string(c.request));
        Psd p;
        p.depth = c.depth, p.channels = c.channels, p.mode = c.mode, p.width = 5, p.height = 3;
        p.RawImage();
        auto o = Open(p.Build(), c.request);
        EXPECT_EQ(o->status, c.status);
        if (c.status != 0) continue;
        EXPECT_EQ(o->node->GetObjectType(), 1300);
        EXPECT_EQ(o->node->GetPixelFormat(), c.format);
        EXPECT_EQ(o->node->GetPixelMaxValue().r, c.max);
        EXPECT_EQ(o->node->GetPixelMaxValue().a, c.max);
        EXPECT_EQ(o->node->GetImageRect().right, 5);
        EXPECT_EQ(o->node->GetImageRect().bottom, 3);
        EXPECT_EQ(o->node->GetImageInfoPtr()->GetPixelFormatII(), 25);
    }
    // An empty image is refused by the reader or the input.
    Psd empty;
    empty.width = 0;
    empty.RawImage();
    EXPECT_NE(Open(empty.Build())->status, 0);
}

TEST_F(PSDInput, PixelsOfEachMode) {
    struct Case {
        const char* name;
        uint16_t channels, mode;
        // The expected blue, green, red of a pixel whose channel samples are s[0..].
        void (*expect)(const uint8_t* s, uint8_t* bgr);
    } cases[] = {
        {"RGB", 3, 3, [](const uint8_t* s, uint8_t* o) { o[0] = s[2], o[1] = s[1], o[2] = s[0]; }},
        {"RGB with alpha: the fourth channel is ignored", 4, 3,
         [](const uint8_t* s, uint8_t* o) { o[0] = s[2], o[1] = s[1], o[2] = s[0]; }},
        {"grey", 1, 1, [](const uint8_t* s, uint8_t* o) { o[0] = o[1] = o[2] = s[0]; }},
        {"CMYK, stored inverted", 4, 4,
         [](const uint8_t* s, uint8_t* o) {
             o[0] = uint8_t(std::max(0, s[2] + s[3] - 255));
             o[1] = uint8_t(std::max(0, s[1] + s[3] - 255));
             o[2] = uint8_t(std::max(0, s[0] + s[3] - 255));
         }},
        {"CMYK with a fifth channel", 5, 4,
         [](const uint8_t* s, uint8_t* o) {
             o[0] = uint8_t(std::max(0, s[2] + s[3] - 255));
             o[1] = uint8_t(std::max(0, s[1] + s[3] - 255));
             o[2] = uint8_t(std::max(0, s[0] + s[3] - 255));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Psd p;
        p.channels = c.channels, p.mode = c.mode, p.width = 7, p.height = 4;
        auto v = [](int ch, int y, int x) { return uint8_t(ch * 61 + y * 37 + x * 11 + (x * y) % 7 + 128); };
        p.image = Planar(p, v);
        auto o = Open(p.Build());
        ASSERT_EQ(o->status, 0);
        // Lines in any order, and again.
        for (int32_t y : {3, 0, 2, 1, 3}) {
            int16_t st;
            const Bytes got = Line(*o->node, y, &st);
            ASSERT_EQ(st, 0);
            for (int x = 0; x < 7; ++x) {
                uint8_t s[5], want[3];
                for (int ch = 0; ch < c.channels; ++ch) s[ch] = v(ch, y, x);
                c.expect(s, want);
                EXPECT_EQ(got[size_t(x) * 4], want[0]) << x;
                EXPECT_EQ(got[size_t(x) * 4 + 1], want[1]) << x;
                EXPECT_EQ(got[size_t(x) * 4 + 2], want[2]) << x;
                EXPECT_EQ(got[size_t(x) * 4 + 3], 255);
            }
        }
    }

    // CMYK yellow: no cyan, no magenta, full yellow, no black ink.
    Psd y;
    y.channels = 4, y.mode = 4, y.width = 1, y.height = 1;
    y.image = {255, 255, 0, 255};
    auto o = Open(y.Build());
    ASSERT_EQ(o->status, 0);
    int16_t st;
    const Bytes px = Line(*o->node, 0, &st);
    ASSERT_EQ(st, 0);
    EXPECT_EQ(px, Bytes({0, 255, 255, 255}));
}

TEST_F(PSDInput, SixteenBitSamples) {
    Psd p;
    p.depth = 16, p.channels = 3, p.mode = 3, p.width = 2, p.height = 1;
    // Red 0x1234 and 0xFFFF, green 0x0001 and 0x8000, blue 0xABCD and 0x0000, stored big-endian.
    p.image = {0x12, 0x34, 0xFF, 0xFF, 0x00, 0x01, 0x80, 0x00, 0xAB, 0xCD, 0x00, 0x00};
    auto o = Open(p.Build());
    ASSERT_EQ(o->status, 0);
    int16_t st;
    const Bytes got = Line(*o->node, 0, &st);
    ASSERT_EQ(st, 0);
    uint16_t px[8];
    std::memcpy(px, got.data(), 16);
    const uint16_t want[8] = {0xABCD, 0x0001, 0x1234, 0xFFFF, 0x0000, 0x8000, 0xFFFF, 0xFFFF};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(px[i], want[i]) << i;

    // 16-bit files that are not three-channel RGB open, and every line answers -2.
    for (uint16_t mode : {1, 4}) {
        Psd q;
        q.depth = 16, q.mode = mode, q.channels = mode == 1 ? 1 : 4, q.width = 3, q.height = 2;
        q.RawImage();
        auto oq = Open(q.Build());
        ASSERT_EQ(oq->status, 0);
        for (int32_t y = 0; y < 2; ++y) {
            Line(*oq->node, y, &st);
            EXPECT_EQ(st, -2);
        }
    }
}

TEST_F(PSDInput, IptcGoesIntoTheRecord) {
    QelZIptcRecord rec;
    ASSERT_EQ(rec.AddDataSet(2, 25, "psd-input", 9), 0);
    QelZPSImageResource res;
    ASSERT_EQ(res.SetIptcRecord(&rec), 0);
    QelZBuffer<uint8_t> block;
    ASSERT_EQ(res.WriteToMemory(&block), 0);
    Psd p;
    p.RawImage();
    p.resources.assign(block.GetData(), block.GetData() + block.GetCount());
    auto o = Open(p.Build());
    ASSERT_EQ(o->status, 0);
    ASSERT_NE(o->node->GetTiffExifPtr(), nullptr);
    std::unique_ptr<QelZIptcRecord> back(o->node->GetTiffExifPtr()->GetIPTCRecord());
    ASSERT_TRUE(back);
    ASSERT_EQ(back->GetIPTCCount(), 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(back->NthTag(0)->GetData()), 9), "psd-input");
    // The image information carries the same record.
    const QelZTiffExif* infoExif = o->node->GetImageInfoPtr()->GetTiffExif();
    ASSERT_NE(infoExif, nullptr);
    std::unique_ptr<QelZIptcRecord> fromInfo(infoExif->GetIPTCRecord());
    EXPECT_TRUE(fromInfo);
}

TEST_F(PSDInput, DamagedPackedLinesFail) {
    // Run-length lines of a 6-pixel grey file: one exact, one short, one overlong, one literal
    // run cut off.
    const Bytes lines[] = {
        {0xFB, 9},                  // 6 x 9
        {0xFD, 9},                  // 4 x 9: short
        {0xFB, 9, 0x00, 7},         // 6 x 9 then one more: overlong
        {0x05, 1, 2, 3},            // a literal of 6 with 3 bytes
    };
    Psd p;
    p.channels = 1, p.mode = 1, p.width = 6, p.height = 4, p.compression = 1;
    for (const Bytes& l : lines) psdtest::Put16(p.image, uint32_t(l.size()));
    for (const Bytes& l : lines) p.image.insert(p.image.end(), l.begin(), l.end());
    auto o = Open(p.Build());
    ASSERT_EQ(o->status, 0);
    int16_t st;
    const Bytes good = Line(*o->node, 0, &st);
    ASSERT_EQ(st, 0);
    EXPECT_EQ(good[0], 9);
    EXPECT_EQ(good[20], 9);
    for (int32_t y = 1; y < 4; ++y) {
        Line(*o->node, y, &st);
        EXPECT_NE(st, 0) << y;
    }
    // The good line still reads after the failures.
    Line(*o->node, 0, &st);
    EXPECT_EQ(st, 0);
}

TEST_F(PSDInput, CloseAndOpenAgain) {
    Psd p;
    p.RawImage();
    const Bytes file = p.Build();
    QelZStorageMemBrowse s(file.data(), uint32_t(file.size()));
    QelEImageServerInputPSD node;
    ASSERT_EQ(node.Open(&s, -2), 0);
    EXPECT_EQ(node.Close(), 0);
    ASSERT_EQ(s.SetMarker(0, QelZStorage::FROM_BEGIN), 0);
    ASSERT_EQ(node.Open(&s, -2), 0);
    int16_t st;
    const Bytes got = Line(node, 1, &st);
    ASSERT_EQ(st, 0);
    // Byte i of the planar data is (i * 7 + 3) & 0xFF: red of pixel 0 of row 1 is byte 10.
    EXPECT_EQ(got[2], uint8_t(10 * 7 + 3));
    std::unique_ptr<QelEImageServerInput> twin(node.NewMySelf());
    ASSERT_TRUE(twin);
    EXPECT_EQ(twin->GetObjectType(), 1300);
}

TEST_F(PSDInput, EveryTruncationFailsCleanly) {
    for (uint16_t compression : {0, 1}) {
        Psd p;
        p.width = 9, p.height = 5, p.channels = 4, p.mode = 4;
        if (compression == 0) {
            p.RawImage();
        } else {
            p.compression = 1;
            const Bytes row = {0x02, 1, 2, 3, 0xFB, 7};  // 3 literal bytes, then 6 x 7
            for (int i = 0; i < 4 * 5; ++i) psdtest::Put16(p.image, uint32_t(row.size()));
            for (int i = 0; i < 4 * 5; ++i) p.image.insert(p.image.end(), row.begin(), row.end());
        }
        const Bytes whole = p.Build();
        for (size_t cut = 0; cut <= whole.size(); ++cut) {
            auto o = Open(Bytes(whole.begin(), whole.begin() + long(cut)));
            if (o->status != 0) continue;
            for (int32_t y = 0; y < 5; ++y) {
                int16_t st;
                Line(*o->node, y, &st);
                if (cut == whole.size()) {
                    EXPECT_EQ(st, 0);
                }
            }
        }
    }
}

// ---- Files written by ImageMagick ----

const char* const kConvert = "/usr/bin/convert";

bool Convert(const std::string& args, std::string* out) { return morvelin_peer::Run(std::string(kConvert) + " " + args, out) == 0; }

TEST_F(PSDInput, ImageMagickFilesReadLikeImageMagick) {
    MORVELIN_REQUIRE_SAMPLES();
    MORVELIN_REQUIRE_TOOL(kConvert);
    using morvelin_peer::ShellQuote;
    // Complete pictures only: the stripped and truncated samples hold no usable pixels.
    std::vector<std::string> sources;
    for (const std::string& f : morvelin_peer::SampleFiles({"tif", "tiff", "jpg"}))
        if (f.find("STRIPPED_") == std::string::npos && f.find("TRUNCATED_") == std::string::npos) sources.push_back(f);
    ASSERT_FALSE(sources.empty());
    morvelin_test::TempDir tmp;
    struct Variant {
        const char* colorspace;  // "" for RGB
        int depth;
        const char* compression;
        const char* dump;        // ImageMagick's raw samples of the file
        int channels;
        bool lines;              // lines read (else every line answers -2)
    } variants[] = {
        {"", 8, "None", "rgb", 3, true},      {"", 8, "RLE", "rgb", 3, true},
        {"", 16, "None", "rgb", 3, true},     {"", 16, "RLE", "rgb", 3, true},
        {"CMYK", 8, "None", "cmyk", 4, true}, {"CMYK", 8, "RLE", "cmyk", 4, true},
        {"Gray", 8, "None", "gray", 1, true}, {"Gray", 8, "RLE", "gray", 1, true},
        {"CMYK", 16, "RLE", "cmyk", 4, false}, {"Gray", 16, "None", "gray", 1, false},
    };
    int k = 0;
    for (const Variant& v : variants) {
        const std::string& source = sources[size_t(k) % sources.size()];
        SCOPED_TRACE(source + " " + v.colorspace + " " + std::to_string(v.depth) + " " + v.compression);
        const int w = 45 + 2 * k, h = 29 + k;
        ++k;
        const std::string psd = tmp.file(std::to_string(k) + ".psd");
        std::string out;
        const std::string colour = *v.colorspace ? std::string(" -colorspace ") + v.colorspace : "";
        ASSERT_TRUE(Convert(ShellQuote(source + "[0]") + " -crop " + std::to_string(w) + "x" + std::to_string(h) +
                            "+3+5 +repage -alpha off -strip" + colour + " -depth " + std::to_string(v.depth) +
                            " -compress " + v.compression + " " + ShellQuote(psd),
                        &out));
        ASSERT_TRUE(Convert(ShellQuote(psd + "[0]") + " -depth " + std::to_string(v.depth) + " -endian MSB " + v.dump + ":-",
                        &out));
        const size_t bps = size_t(v.depth / 8);
        ASSERT_EQ(out.size(), size_t(w) * size_t(h) * size_t(v.channels) * bps);
        const Bytes file = [&] {
            const std::string s = morvelin_test::ReadWholeFile(psd);
            return Bytes(s.begin(), s.end());
        }();
        auto o = Open(file);
        ASSERT_EQ(o->status, 0);
        ASSERT_EQ(o->node->GetImageRect().right, w);
        for (int32_t y = 0; y < h; ++y) {
            int16_t st;
            const Bytes got = Line(*o->node, y, &st);
            if (!v.lines) {
                EXPECT_EQ(st, -2);
                continue;
            }
            ASSERT_EQ(st, 0);
            for (int32_t x = 0; x < w; ++x) {
                const uint8_t* s = reinterpret_cast<const uint8_t*>(out.data()) +
                                   (size_t(y) * size_t(w) + size_t(x)) * size_t(v.channels) * bps;
                if (v.depth == 16) {
                    uint16_t px[4];
                    std::memcpy(px, &got[size_t(x) * 8], 8);
                    ASSERT_EQ(px[2], uint16_t(s[0] << 8 | s[1])) << x << "," << y;
                    ASSERT_EQ(px[1], uint16_t(s[2] << 8 | s[3])) << x << "," << y;
                    ASSERT_EQ(px[0], uint16_t(s[4] << 8 | s[5])) << x << "," << y;
                    continue;
                }
                uint8_t want[3];
                if (v.channels == 3) {
                    want[0] = s[2], want[1] = s[1], want[2] = s[0];
                } else if (v.channels == 1) {
                    want[0] = want[1] = want[2] = s[0];
                } else {
                    // ImageMagick's samples are ink amounts; the file stores 255 - ink.
                    want[0] = uint8_t(std::max(0, 255 - s[2] - s[3]));
                    want[1] = uint8_t(std::max(0, 255 - s[1] - s[3]));
                    want[2] = uint8_t(std::max(0, 255 - s[0] - s[3]));
                }
                ASSERT_EQ(got[size_t(x) * 4], want[0]) << x << "," << y;
                ASSERT_EQ(got[size_t(x) * 4 + 1], want[1]) << x << "," << y;
                ASSERT_EQ(got[size_t(x) * 4 + 2], want[2]) << x << "," << y;
            }
        }
    }
}

}  // namespace
