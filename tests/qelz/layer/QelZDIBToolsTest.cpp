// BMP files: reading and writing, against files made by ImageMagick and netpbm and read back by
// bmptopnm and identify.
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qelz/exif/PeerTools.h"
#include "qelz/io/QelZMemoryStorage.h"
#include "qelz/io/QelZStorageMemBrowse.h"
#include "qelz/io/QelZStorageMemoryWrite.h"
#include "qelz/layer/QelZDIBTools.h"
#include "qelz/runtime/QelZBuffer.h"
#include "support/TestSupport.h"

namespace {

using T = QelZDIBTools;
using Bytes = std::vector<unsigned char>;

constexpr const char* kConvert = "/usr/bin/convert";

// Skips the test when a program is missing; under CI that fails it.
#define REQUIRE_PROGRAM(path)                                                                 \
    do {                                                                                      \
        if (access(path, X_OK) != 0) {                                                        \
            if (::morvelin_test::UnderCI()) FAIL() << "peer program missing under CI: " << (path); \
            GTEST_SKIP() << "peer program not installed: " << (path);                        \
        }                                                                                     \
    } while (0)

void Put16(Bytes& b, size_t at, uint32_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}
void Put32(Bytes& b, size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) b[at + size_t(k)] = uint8_t(v >> (8 * k));
}
uint32_t Get32(const Bytes& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// A file with a 40-byte information header; `size` bytes in all, the pixel offset `off`.
Bytes InfoFile(size_t size, int32_t w, int32_t h, int32_t bits, uint32_t compression, uint32_t clrUsed,
               uint32_t off) {
    Bytes b(size, 0);
    if (size < 54) b.resize(54);
    b[0] = 'B';
    b[1] = 'M';
    Put32(b, 2, uint32_t(size));
    Put32(b, 10, off);
    Put32(b, 14, 40);
    Put32(b, 18, uint32_t(w));
    Put32(b, 22, uint32_t(h));
    Put16(b, 26, 1);
    Put16(b, 28, uint32_t(bits));
    Put32(b, 30, compression);
    Put32(b, 38, 2834);
    Put32(b, 42, 2834);
    Put32(b, 46, clrUsed);
    b.resize(size);
    return b;
}

// Reads bytes held in a block of exactly their size (so that a read past them is caught by the
// address sanitizer).
int16_t Read(QelZDIB& dib, const Bytes& bytes, size_t n = size_t(-1)) {
    if (n > bytes.size()) n = bytes.size();
    std::unique_ptr<unsigned char[]> exact(new unsigned char[n ? n : 1]);
    if (n) std::memcpy(exact.get(), bytes.data(), n);
    QelZStorageMemBrowse s(exact.get(), uint32_t(n));
    return T::ReadBMP(dib, s);
}

Bytes Write(const QelZDIB& dib, int16_t* status) {
    QelZStorageMemoryWrite s;
    *status = T::WriteBMP(dib, s);
    Bytes out(size_t(s.GetLength()));
    s.SetMarker(0, QelZStorage::FROM_BEGIN);
    int32_t n = int32_t(out.size());
    if (n) s.Read(out.data(), n);
    return out;
}

Bytes ReadFile(const std::string& path) {
    const std::string s = morvelin_test::ReadWholeFile(path);
    return Bytes(s.begin(), s.end());
}

void WriteFile(const std::string& path, const Bytes& b) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// A picture as bmptopnm decodes it, promoted to 8-bit RGB.
struct Peer {
    int32_t w = 0, h = 0;
    Bytes rgb;
};

bool ParseP6(const std::string& s, Peer* out) {
    size_t i = 0;
    auto token = [&](std::string* t) {
        for (;;) {
            while (i < s.size() && isspace(static_cast<unsigned char>(s[i]))) ++i;
            if (i < s.size() && s[i] == '#') {
                while (i < s.size() && s[i] != '\n') ++i;
                continue;
            }
            break;
        }
        const size_t start = i;
        while (i < s.size() && !isspace(static_cast<unsigned char>(s[i]))) ++i;
        *t = s.substr(start, i - start);
        return !t->empty();
    };
    std::string magic, w, h, max;
    if (!token(&magic) || magic != "P6" || !token(&w) || !token(&h) || !token(&max) || max != "255") return false;
    ++i;  // the single whitespace before the samples
    out->w = std::stoi(w);
    out->h = std::stoi(h);
    if (s.size() - i != size_t(out->w) * size_t(out->h) * 3) return false;
    out->rgb.assign(s.begin() + std::ptrdiff_t(i), s.end());
    return true;
}

bool RunBmptopnm(const std::string& path, Peer* out, std::string* err) {
    std::string text;
    if (morvelin_peer::Run("bmptopnm " + morvelin_peer::ShellQuote(path) + " | ppmtoppm", &text, err) != 0) return false;
    return ParseP6(text, out);
}

// The picture as ImageMagick decodes it.
bool RunImageMagick(const std::string& path, Peer* out, std::string* err) {
    std::string text;
    if (morvelin_peer::Run(std::string(kConvert) + " " + morvelin_peer::ShellQuote(path) + " -depth 8 ppm:-", &text,
                           err) != 0)
        return false;
    return ParseP6(text, out);
}

// Every pixel read through GetPixel equals the peer's. Channels of a 16-bit bitmap are compared
// at their own precision: bmptopnm scales them to 0..255.
void ExpectSamePixels(const QelZDIB& dib, const Peer& peer) {
    ASSERT_EQ(dib.GetWidth(), peer.w);
    ASSERT_EQ(dib.GetLineCount(), peer.h);
    const bool sixteen = dib.GetBitCount() == 16;
    const int32_t bitsOf[3] = {sixteen ? 5 : 8, sixteen ? 6 : 8, sixteen ? 5 : 8};  // red, green, blue
    int mismatches = 0;
    for (int32_t y = 0; y < peer.h; ++y)
        for (int32_t x = 0; x < peer.w; ++x) {
            const tagQEL_WRGBQUAD q = dib.GetPixel(x, y);
            const uint8_t ours[3] = {q.rgbRed, q.rgbGreen, q.rgbBlue};
            const unsigned char* p = &peer.rgb[(size_t(y) * size_t(peer.w) + size_t(x)) * 3];
            for (int c = 0; c < 3; ++c) {
                const int32_t max = (1 << bitsOf[c]) - 1;
                const int32_t peerLevel = (p[c] * max + 127) / 255;
                const int32_t ourLevel = ours[c] >> (8 - bitsOf[c]);
                if (peerLevel != ourLevel && ++mismatches <= 5)
                    ADD_FAILURE() << "pixel " << x << "," << y << " channel " << c << ": ours " << int(ours[c])
                                  << ", bmptopnm " << int(p[c]);
            }
        }
    EXPECT_EQ(mismatches, 0);
}

// The file with its rows stored top-down: negative height, rows in the opposite order.
Bytes TopDown(const Bytes& b) {
    Bytes t = b;
    const int32_t w = int32_t(Get32(b, 18)), h = int32_t(Get32(b, 22));
    const int32_t bits = b[28] | b[29] << 8;
    const size_t off = Get32(b, 10), line = size_t(QelZDIB::CalcLineBytes(w, bits));
    for (int32_t y = 0; y < h; ++y)
        std::memcpy(&t[off + size_t(y) * line], &b[off + size_t(h - 1 - y) * line], line);
    Put32(t, 22, uint32_t(-h));
    return t;
}

// ---------------------------------------------------------------------------------------------
// Files made by the peers

struct Made {
    const char* what;
    const char* command;  // SRC: the source picture, Q16: it in 16 colours, OUT: the file
    uint32_t headerSize;
    int32_t bits;
    uint32_t compression;
};

const Made kMade[] = {
    {"bmp3 1 bit", "/usr/bin/convert SRC -monochrome bmp3:OUT", 40, 1, 0},
    {"bmp3 4 bits", "/usr/bin/convert Q16 -type Palette -compress None bmp3:OUT", 40, 4, 0},
    {"bmp3 8 bits", "/usr/bin/convert SRC -colors 200 -compress None bmp3:OUT", 40, 8, 0},
    {"bmp3 24 bits", "/usr/bin/convert SRC -type TrueColor bmp3:OUT", 40, 24, 0},
    {"bmp3 32 bits", "/usr/bin/convert SRC -alpha set -channel A -fx i/w +channel -define bmp3:alpha=true bmp3:OUT",
     40, 32, 0},
    {"bmp 24 bits, 124-byte header", "/usr/bin/convert SRC bmp:OUT", 124, 24, 0},
    {"bmp 32 bits, 124-byte header, bit fields", "/usr/bin/convert SRC -alpha set -channel A -fx i/w +channel bmp:OUT",
     124, 32, 3},
    {"bmp 16 bits 5-6-5, 124-byte header", "/usr/bin/convert SRC -define bmp:subtype=RGB565 bmp:OUT", 124, 16, 3},
    // ImageMagick's runs pad odd-width rows, which bmptopnm refuses: the RLE sources are 36 wide.
    {"bmp3 RLE8", "/usr/bin/convert SRC -crop 36x11+0+0 +repage -colors 200 -compress RLE bmp3:OUT", 40, 8, 1},
    {"bmp3 RLE8 of 16 colours", "/usr/bin/convert Q16 -crop 36x11+0+0 +repage -type Palette -compress RLE bmp3:OUT",
     40, 8, 1},
    {"ppmtobmp OS/2 4 bits", "ppmtobmp -os2 Q16 > OUT", 12, 4, 0},
    {"ppmtobmp OS/2 8 bits", "ppmtobmp -os2 -bpp 8 Q16 > OUT", 12, 8, 0},
    {"ppmtobmp OS/2 24 bits", "ppmtobmp -os2 SRC > OUT", 12, 24, 0},
    {"ppmtobmp OS/2 1 bit", "ppmtobmp -os2 -bpp 1 Q2 > OUT", 12, 1, 0},
    {"ppmtobmp Windows 8 bits", "ppmtobmp -windows -bpp 8 Q16 > OUT", 40, 8, 0},
};

class PeerFiles : public testing::Test {
protected:
    void SetUp() override {
        REQUIRE_PROGRAM(kConvert);
        MORVELIN_REQUIRE_TOOL("bmptopnm");
        MORVELIN_REQUIRE_TOOL("ppmtobmp");
        MORVELIN_REQUIRE_TOOL("ppmtoppm");
        // An odd width, so that rows end inside a byte at 1 and 4 bits and need padding.
        src = dir.file("src.ppm");
        q16 = dir.file("q16.ppm");
        q2 = dir.file("q2.ppm");
        std::string out;
        ASSERT_EQ(morvelin_peer::Run(std::string(kConvert) + " -size 37x11 -seed 7 plasma:fractal -depth 8 " + src, &out), 0);
        ASSERT_EQ(morvelin_peer::Run(std::string(kConvert) + " " + src + " -colors 16 -depth 8 " + q16, &out), 0);
        ASSERT_EQ(morvelin_peer::Run(std::string(kConvert) + " " + src + " -colors 2 -depth 8 " + q2, &out), 0);
    }

    // Makes the file of a row of kMade.
    std::string Make(const Made& m, int index) {
        std::string cmd = m.command;
        const std::string file = dir.file("made" + std::to_string(index) + ".bmp");
        auto replace = [&](const std::string& key, const std::string& value) {
            for (size_t at; (at = cmd.find(key)) != std::string::npos;) cmd.replace(at, key.size(), value);
        };
        replace("SRC", src);
        replace("Q16", q16);
        replace("Q2", q2);
        replace("OUT", file);
        std::string out;
        EXPECT_EQ(morvelin_peer::Run(cmd, &out), 0) << cmd;
        return file;
    }

    morvelin_test::TempDir dir;
    std::string src, q16, q2;
};

// Each file, bottom-up and (unless RLE) top-down, reads the pixels bmptopnm reads.
TEST_F(PeerFiles, PixelsEqualBmptopnm) {
    int index = 0;
    for (const Made& m : kMade) {
        SCOPED_TRACE(m.what);
        const std::string path = Make(m, index++);
        const Bytes file = ReadFile(path);
        ASSERT_GT(file.size(), 26u);
        ASSERT_EQ(Get32(file, 14), m.headerSize);
        const int32_t bits = m.headerSize == 12 ? file[24] : file[28];
        ASSERT_EQ(bits, m.bits);
        if (m.headerSize != 12) {
            ASSERT_EQ(Get32(file, 30), m.compression);
        }

        std::vector<std::pair<bool, Bytes>> variants = {{false, file}};
        if (m.headerSize != 12) variants.emplace_back(true, TopDown(file));
        for (const auto& v : variants) {
            SCOPED_TRACE(v.first ? "top-down" : "bottom-up");
            QelZDIB dib;
            if (v.first && m.compression == 1) {
                // Top-down RLE images are refused and leave the bitmap alone.
                ASSERT_TRUE(dib.Create(2, 2, 24));
                EXPECT_EQ(Read(dib, v.second), T::kErrMalformed);
                EXPECT_EQ(dib.GetWidth(), 2);
                continue;
            }
            ASSERT_EQ(Read(dib, v.second), 0);
            EXPECT_EQ(dib.GetBitCount(), m.bits);
            const int32_t height = m.headerSize == 12 ? (v.second[20] | v.second[21] << 8) : int32_t(Get32(v.second, 22));
            EXPECT_EQ(dib.GetHeight(), height);
            const std::string copy = dir.file("variant.bmp");
            WriteFile(copy, v.second);
            Peer peer;
            std::string err;
            ASSERT_TRUE(RunBmptopnm(copy, &peer, &err)) << err;
            ExpectSamePixels(dib, peer);
        }
    }
}

// Every truncation of every made file gives a status (never a crash or a read past the bytes);
// a refused file leaves the bitmap as it was.
TEST_F(PeerFiles, EveryTruncationIsHandled) {
    int index = 0;
    for (const Made& m : kMade) {
        SCOPED_TRACE(m.what);
        const Bytes file = ReadFile(Make(m, index++));
        QelZDIB whole;
        ASSERT_EQ(Read(whole, file), 0);
        int accepted = 0;
        for (size_t n = 0; n < file.size(); ++n) {
            QelZDIB dib;
            ASSERT_TRUE(dib.Create(3, 3, 8));
            const int16_t status = Read(dib, file, n);
            if (status == 0) {
                // Only a length that packed rows fill exactly makes a shorter file readable.
                ++accepted;
                ASSERT_EQ(dib.GetWidth(), whole.GetWidth());
                if (m.compression == 1) {
                    // RLE data cut just before its end-of-bitmap code, after the last row's end.
                    ASSERT_GE(n, file.size() - 2);
                } else {
                    ASSERT_LT(dib.GetLineBytes(), whole.GetLineBytes()) << n;
                }
            } else if (status != T::kErrDecode) {
                ASSERT_TRUE(status == T::kErrMalformed) << n << ": " << status;
                ASSERT_EQ(dib.GetWidth(), 3) << n;
                ASSERT_EQ(dib.GetBitCount(), 8) << n;
            }
        }
        EXPECT_LE(accepted, m.compression == 1 ? 2 : 1);
    }
}

// Bitmaps written by WriteBMP read in bmptopnm with the same pixels and in identify without a
// warning.
TEST_F(PeerFiles, WrittenFilesReadInThePeers) {
    MORVELIN_REQUIRE_TOOL("identify");
    for (const int32_t bits : {1, 4, 8, 16, 24, 32, 32 | QelZDIB::kNoMasks})
        for (const int32_t h : {7, -7}) {
            SCOPED_TRACE(testing::Message() << "bits " << bits << " height " << h);
            QelZDIB dib;
            ASSERT_TRUE(dib.Create(29, h, bits));
            for (int32_t i = 0; i < dib.GetPaletteNum(); ++i)
                dib.SetPalette(uint32_t(i), tagQEL_WRGBQUAD{uint8_t(i * 7), uint8_t(255 - i), uint8_t(i * 13), 0});
            for (int32_t i = 0; i < dib.GetImageBytes(); ++i) dib.GetPixelPointer()[i] = uint8_t(i * 131 + (i >> 5));
            int16_t status = 1;
            const Bytes file = Write(dib, &status);
            ASSERT_EQ(status, 0);
            const std::string path = dir.file("written.bmp");
            WriteFile(path, file);
            // bmptopnm takes 16-bit rows after a 40-byte header as 5-5-5 whatever the masks say
            // (and warns that the masks lie between header and pixels); ImageMagick reads the
            // masks.
            Peer peer;
            std::string err;
            if (bits == 16) {
                ASSERT_TRUE(RunImageMagick(path, &peer, &err)) << err;
            } else {
                ASSERT_TRUE(RunBmptopnm(path, &peer, &err)) << err;
            }
            ExpectSamePixels(dib, peer);
            std::string out;
            err.clear();
            EXPECT_EQ(morvelin_peer::Run("identify " + morvelin_peer::ShellQuote(path), &out, &err), 0);
            EXPECT_EQ(err, "");
            EXPECT_NE(out.find("29x7"), std::string::npos) << out;
        }
}

// ---------------------------------------------------------------------------------------------
// Reading

// A 24-bit 3 x 2 image at offset 54: aligned rows need 78 bytes, packed rows 72.
TEST(ReadBMP, RowFormsByFileLength) {
    struct Case {
        size_t size;
        int16_t status;
        int32_t lineBytes;
    };
    for (const Case& c : {Case{78, 0, 12}, {72, 0, 9}, {74, T::kErrMalformed, 0}, {90, 0, 12}, {77, T::kErrMalformed, 0},
                          {54, T::kErrMalformed, 0}}) {
        SCOPED_TRACE(c.size);
        Bytes b = InfoFile(c.size, 3, 2, 24, 0, 0, 54);
        for (size_t i = 54; i < c.size; ++i) b[i] = uint8_t(i);
        QelZDIB dib;
        ASSERT_TRUE(dib.Create(1, 1, 32));
        EXPECT_EQ(Read(dib, b), c.status);
        if (c.status != 0) {
            EXPECT_EQ(dib.GetBitCount(), 32);  // untouched
            continue;
        }
        EXPECT_EQ(dib.GetLineBytes(), c.lineBytes);
        EXPECT_EQ(dib.GetImageBytes(), 2 * c.lineBytes);
        EXPECT_EQ(dib.GetHeader()->biSizeImage, uint32_t(2 * c.lineBytes));
        // Bottom-up: the top row is the second stored one.
        EXPECT_EQ(dib.GetPixel(0, 0), (tagQEL_WRGBQUAD{uint8_t(54 + c.lineBytes), uint8_t(55 + c.lineBytes),
                                                       uint8_t(56 + c.lineBytes), 0}));
        EXPECT_EQ(dib.GetPixel(2, 1), (tagQEL_WRGBQUAD{60, 61, 62, 0}));
        // The resolutions are the new bitmap's.
        EXPECT_EQ(dib.GetHeader()->biXPelsPerMeter, 3780);
        if (c.lineBytes == 9) {
            // Written again, the rows are the natural ones.
            int16_t status = 1;
            const Bytes out = Write(dib, &status);
            ASSERT_EQ(status, 0);
            EXPECT_EQ(out.size(), 78u);
            QelZDIB back;
            ASSERT_EQ(Read(back, out), 0);
            EXPECT_EQ(back.GetPixel(2, 1), dib.GetPixel(2, 1));
            EXPECT_EQ(back.GetPixel(0, 0), dib.GetPixel(0, 0));
        }
    }
}

TEST(ReadBMP, TopDownRows) {
    Bytes b = InfoFile(78, 3, -2, 24, 0, 0, 54);
    b[54] = 0xAA;
    QelZDIB dib;
    ASSERT_EQ(Read(dib, b), 0);
    EXPECT_EQ(dib.GetHeight(), -2);
    EXPECT_EQ(dib.GetLineCount(), 2);
    EXPECT_EQ(dib.GetPixel(0, 0).rgbBlue, 0xAA);  // the first stored row is the top one
}

TEST(ReadBMP, PaletteCounts) {
    struct Case {
        uint32_t clrUsed;
        int16_t status;
        int32_t entriesRead;
    };
    for (const Case& c : {Case{0, 0, 256}, {0x00FFFFFF, 0, 256}, {16, 0, 16}, {256, 0, 256}, {257, T::kErrMalformed, 0}}) {
        SCOPED_TRACE(c.clrUsed);
        const uint32_t off = 54 + 4 * uint32_t(c.entriesRead ? c.entriesRead : 256);
        Bytes b = InfoFile(off + 8, 3, 2, 8, 0, c.clrUsed, off);
        for (uint32_t i = 0; i < 256 && 54 + 4 * i + 3 < off; ++i) {
            b[54 + 4 * i] = uint8_t(i);
            b[55 + 4 * i] = 1;
            b[56 + 4 * i] = 2;
            b[57 + 4 * i] = 3;
        }
        QelZDIB dib;
        EXPECT_EQ(Read(dib, b), c.status);
        if (c.status) continue;
        EXPECT_EQ(dib.GetPaletteNum(), 256);  // the bitmap's own palette
        EXPECT_EQ(dib.GetPalette(uint32_t(c.entriesRead - 1)), (tagQEL_WRGBQUAD{uint8_t(c.entriesRead - 1), 1, 2, 0}));
        if (c.entriesRead < 256) {
            EXPECT_EQ(dib.GetPalette(uint32_t(c.entriesRead)), (tagQEL_WRGBQUAD{0, 0, 0, 0}));
        }
    }
}

TEST(ReadBMP, MasksOfSixteenAndThirtyTwoBits) {
    // 32 bits, compression 0: the file's bytes at 54 are pixels, not masks.
    Bytes plain = InfoFile(54 + 24, 3, 2, 32, 0, 0, 54);
    Put32(plain, 54, 0x12345678);
    QelZDIB dib;
    ASSERT_EQ(Read(dib, plain), 0);
    EXPECT_EQ(dib.GetHeader()->biCompression, 0u);
    EXPECT_EQ(dib.GetMask(0), 0u);
    EXPECT_EQ(dib.GetPixel(0, 1), (tagQEL_WRGBQUAD{0x78, 0x56, 0x34, 0x12}));
    // Compression 3: masks from 54, 58, 62.
    Bytes fields = InfoFile(66 + 24, 3, 2, 32, 3, 0, 66);
    Put32(fields, 54, 0x0000FF00);
    Put32(fields, 58, 0x00FF0000);
    Put32(fields, 62, 0xFF000000);
    Put32(fields, 66 + 12, 0x44332211);  // pixel (0, 0): the second stored row
    ASSERT_EQ(Read(dib, fields), 0);
    EXPECT_EQ(dib.GetMask(0), 0x0000FF00u);
    EXPECT_EQ(dib.GetMask(2), 0xFF000000u);
    EXPECT_EQ(dib.GetPixel(0, 0), (tagQEL_WRGBQUAD{0x11, 0x22, 0x33, 0x44}));  // bytes as stored
    unsigned char row[12];
    ASSERT_TRUE(dib.GetHLineUpConverting(0, row));
    EXPECT_EQ(row[0], 0x44);  // blue by its mask
    EXPECT_EQ(row[1], 0x33);
    EXPECT_EQ(row[2], 0x22);
    // 16 bits without bit fields: 5-5-5.
    Bytes rgb555 = InfoFile(54 + 16, 3, 2, 16, 0, 0, 54);
    Put16(rgb555, 54 + 8, 0x7C00);  // pure red at (0, 0)
    ASSERT_EQ(Read(dib, rgb555), 0);
    EXPECT_EQ(dib.GetPixel(0, 0), (tagQEL_WRGBQUAD{0, 0, 0xF8, 0}));
    // 16 bits, 5-6-5 masks from the file.
    Bytes rgb565 = InfoFile(66 + 16, 3, 2, 16, 3, 0, 66);
    Put32(rgb565, 54, 0xF800);
    Put32(rgb565, 58, 0x07E0);
    Put32(rgb565, 62, 0x001F);
    Put16(rgb565, 66 + 8, 0x07E0);
    ASSERT_EQ(Read(dib, rgb565), 0);
    EXPECT_EQ(dib.GetPixel(0, 0), (tagQEL_WRGBQUAD{0, 0xFC, 0, 0}));
}

TEST(ReadBMP, CoreHeaderPalette) {
    Bytes b(26 + 48 + 4, 0);
    b[0] = 'B';
    b[1] = 'M';
    Put32(b, 10, 74);
    Put32(b, 14, 12);
    Put16(b, 18, 3);   // width
    Put16(b, 20, 1);   // height
    Put16(b, 22, 1);
    Put16(b, 24, 4);
    for (int i = 0; i < 16; ++i) {
        b[26 + 3 * size_t(i)] = uint8_t(i);
        b[27 + 3 * size_t(i)] = uint8_t(i + 100);
        b[28 + 3 * size_t(i)] = uint8_t(i + 200);
    }
    b[74] = 0xF1;
    QelZDIB dib;
    ASSERT_EQ(Read(dib, b), 0);
    EXPECT_EQ(dib.GetPaletteNum(), 16);
    EXPECT_EQ(dib.GetPalette(15), (tagQEL_WRGBQUAD{15, 115, 215, 0}));
    EXPECT_EQ(dib.GetPixel(0, 0), (tagQEL_WRGBQUAD{15, 115, 215, 0}));
    EXPECT_EQ(dib.GetPixel(1, 0), (tagQEL_WRGBQUAD{1, 101, 201, 0}));
    // The palette reaching past the end.
    EXPECT_EQ(Read(dib, b, 73), T::kErrMalformed);
}

// The information header's longer forms: masks at 54, palette after the whole header.
TEST(ReadBMP, LongInformationHeaders) {
    for (const uint32_t size : {40u, 52u, 56u, 108u, 124u}) {
        SCOPED_TRACE(size);
        const uint32_t off = 14 + size + 8;
        Bytes b = InfoFile(off + 4, 3, 1, 1, 0, 2, off);
        Put32(b, 14, size);
        Put32(b, 14 + size, 0x00010203);
        Put32(b, 14 + size + 4, 0x00A0B0C0);
        b[off] = 0x40;  // pixel 1 is index 1
        QelZDIB dib;
        ASSERT_EQ(Read(dib, b), 0);
        EXPECT_EQ(dib.GetPixel(0, 0), (tagQEL_WRGBQUAD{3, 2, 1, 0}));
        EXPECT_EQ(dib.GetPixel(1, 0), (tagQEL_WRGBQUAD{0xC0, 0xB0, 0xA0, 0}));
    }
}

// Files that announce more than they hold, or what this reader does not take. Every refusal
// before the pixels leaves the bitmap as it was.
TEST(ReadBMP, HostileAndUnsupportedFiles) {
    struct Case {
        const char* what;
        Bytes file;
        int16_t status;
    };
    auto with = [](Bytes b, size_t at, uint32_t v, int width = 4) {
        if (width == 2)
            Put16(b, at, v);
        else
            Put32(b, at, v);
        return b;
    };
    const Bytes ok24 = InfoFile(78, 3, 2, 24, 0, 0, 54);
    const Case cases[] = {
        {"empty", {}, T::kErrMalformed},
        {"MB", with(ok24, 0, 'M' | 'B' << 8, 2), T::kErrMalformed},
        {"only the signature", {'B', 'M'}, T::kErrMalformed},
        {"65535 x 65535 in 60 bytes", InfoFile(60, 65535, 65535, 24, 0, 0, 54), T::kErrMalformed},
        {"65535 x 65535 RLE8 in 60 bytes", InfoFile(60, 65535, 65535, 8, 1, 1, 58), T::kErrMalformed},
        {"65535 x -65535 1 bit in 62 bytes", InfoFile(62, 65535, -65535, 1, 0, 2, 62), T::kErrMalformed},
        {"2147483647 x 2147483647 at 48 bits", InfoFile(60, INT32_MAX, INT32_MAX, 48, 0, 0, 54), T::kErrMalformed},
        {"2147483647 x -2147483647 at 48 bits, offset 0", InfoFile(60, INT32_MAX, -INT32_MAX, 48, 0, 0, 0),
         T::kErrMalformed},
        {"palette past the end", InfoFile(54 + 1000, 3, 2, 8, 0, 0, 54), T::kErrMalformed},
        {"masks past the end", InfoFile(60, 1, 1, 32, 3, 0, 54), T::kErrMalformed},
        {"124-byte header past the end", with(InfoFile(100, 1, 1, 24, 0, 0, 54), 14, 124), T::kErrMalformed},
        {"header size 64", with(ok24, 14, 64), T::kErrMalformed},
        {"header size 0", with(ok24, 14, 0), T::kErrMalformed},
        {"pixel offset past the end", with(ok24, 10, 80), T::kErrMalformed},
        {"pixel offset 0xFFFFFFFF", with(ok24, 10, 0xFFFFFFFF), T::kErrMalformed},
        {"colours used 257", InfoFile(54 + 1024 + 8, 3, 2, 8, 0, 257, 54 + 1024), T::kErrMalformed},
        {"24 bits with colours used 1", InfoFile(82, 3, 2, 24, 0, 1, 58), T::kErrMalformed},
        {"64 bits", InfoFile(54 + 48, 3, 2, 64, 0, 0, 54), T::kErrMalformed},
        {"top-down RLE8", InfoFile(54 + 1024 + 2, 3, -2, 8, 1, 0, 54 + 1024), T::kErrMalformed},
        {"RLE8 data past the end", InfoFile(54 + 1024, 3, 2, 8, 1, 0, 54 + 1024), T::kErrMalformed},
        {"width 0", with(ok24, 18, 0), T::kErrNoMemory},
        {"width -3", with(ok24, 18, uint32_t(-3)), T::kErrNoMemory},
        {"height 0", with(ok24, 22, 0), T::kErrNoMemory},
        {"height INT32_MIN", with(ok24, 22, 0x80000000u), T::kErrNoMemory},
        {"bit count 7", with(ok24, 28, 7, 2), T::kErrNoMemory},
        {"bit count 24 with the no-mask flag", with(ok24, 28, 0x8018, 2), T::kErrNoMemory},
        {"RLE8 at 24 bits", with(ok24, 30, 1), T::kErrDecode},
        {"RLE4 at 1 bit", InfoFile(54 + 8 + 4, 3, 2, 1, 2, 0, 62), T::kErrDecode},
    };
    const QelZBufferTally::Values before = g_QelZBufferAllocatedMemoryBytes.Get();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QelZDIB dib;
        ASSERT_TRUE(dib.Create(5, 5, 24));
        dib.SetPixel(4, 4, tagQEL_WRGBQUAD{1, 2, 3, 0});
        EXPECT_EQ(Read(dib, c.file), c.status);
        EXPECT_EQ(dib.GetWidth(), 5);
        EXPECT_EQ(dib.GetPixel(4, 4), (tagQEL_WRGBQUAD{1, 2, 3, 0}));
    }
    // No buffer beyond the file's own bytes was made on the way.
    const QelZBufferTally::Values after = g_QelZBufferAllocatedMemoryBytes.Get();
    EXPECT_LE(after.peakBytes, std::max(before.peakBytes, before.bytes + 4096));
}

// RLE data the decoder cannot finish: the bitmap has been made, the status says so.
TEST(ReadBMP, RleDataEndingEarly) {
    Bytes b = InfoFile(54 + 1024 + 4, 4, 2, 8, 1, 0, 54 + 1024);
    b[54 + 1024] = 3;  // a run, then nothing
    b[54 + 1025] = 7;
    b[54 + 1026] = 1;
    b[54 + 1027] = 7;
    QelZDIB dib;
    EXPECT_EQ(Read(dib, b), T::kErrDecode);
    b.push_back(0);
    b.push_back(1);
    ASSERT_EQ(Read(dib, b), 0);
    EXPECT_EQ(dib.GetHeader()->biCompression, 0u);
    EXPECT_EQ(dib.GetPaletteNum(), 256);
    unsigned char index = 0;
    EXPECT_TRUE(dib.GetPixel(2, 1, &index));  // the bottom row
    EXPECT_EQ(index, 7);
    EXPECT_TRUE(dib.GetPixel(3, 1, &index));
    EXPECT_EQ(index, 7);
    EXPECT_TRUE(dib.GetPixel(0, 0, &index));
    EXPECT_EQ(index, 0);
}

// The stream's position is where the file starts; a failing read's status comes back unchanged.
TEST(ReadBMP, StreamPositionAndStatus) {
    Bytes b = {1, 2, 3};
    const Bytes file = InfoFile(78, 3, 2, 24, 0, 0, 54);
    b.insert(b.end(), file.begin(), file.end());
    QelZStorageMemBrowse s(b.data(), uint32_t(b.size()));
    s.SetMarker(3, QelZStorage::FROM_BEGIN);
    QelZDIB dib;
    EXPECT_EQ(T::ReadBMP(dib, s), 0);
    EXPECT_EQ(dib.GetWidth(), 3);

    class Failing : public QelZStorage {
    public:
        int32_t GetLength() override { return 100; }
        int16_t Read(void*, int32_t& count) override {
            count = 0;
            return kErrRead;
        }
    } failing;
    EXPECT_EQ(T::ReadBMP(dib, failing), QelZStorage::kErrRead);
    EXPECT_EQ(dib.GetWidth(), 3);
}

// ---------------------------------------------------------------------------------------------
// Writing

TEST(WriteBMP, FileLayout) {
    struct Case {
        int32_t bits;
        uint32_t offset, size;
    };
    for (const Case& c : {Case{24, 54, 78}, {8, 1078, 1078 + 8}, {32, 66, 66 + 24}, {1, 62, 62 + 8}, {16, 66, 66 + 16}}) {
        SCOPED_TRACE(c.bits);
        QelZDIB dib;
        ASSERT_TRUE(dib.Create(3, 2, c.bits));
        int16_t status = 1;
        const Bytes f = Write(dib, &status);
        ASSERT_EQ(status, 0);
        ASSERT_EQ(f.size(), c.size);
        EXPECT_EQ(f[0], 'B');
        EXPECT_EQ(f[1], 'M');
        EXPECT_EQ(Get32(f, 2), c.size);
        EXPECT_EQ(Get32(f, 6), 0u);
        EXPECT_EQ(Get32(f, 10), c.offset);
        EXPECT_EQ(std::memcmp(&f[14], dib.GetHeader(), dib.GetTotalBytes()), 0);
    }
}

// Bitmaps of every depth a BMP holds, both row orders, read back as they were written.
TEST(WriteBMP, RoundTrips) {
    for (const int32_t bits : {1, 4, 8, 16, 24, 32, 32 | QelZDIB::kNoMasks, 48})
        for (const int32_t h : {5, -5}) {
            SCOPED_TRACE(testing::Message() << "bits " << bits << " height " << h);
            QelZDIB dib;
            ASSERT_TRUE(dib.Create(11, h, bits));
            for (int32_t i = 0; i < dib.GetPaletteNum(); ++i)
                dib.SetPalette(uint32_t(i), tagQEL_WRGBQUAD{uint8_t(i), uint8_t(i * 5), uint8_t(i * 11), 0});
            for (int32_t i = 0; i < dib.GetImageBytes(); ++i) dib.GetPixelPointer()[i] = uint8_t(i * 29 + 3);
            dib.SetDPI(300, 300);
            dib.GetHeader()->biClrImportant = 5;
            const Bytes before(reinterpret_cast<const unsigned char*>(dib.GetHeader()),
                               reinterpret_cast<const unsigned char*>(dib.GetHeader()) + dib.GetTotalBytes());
            int16_t status = 1;
            const Bytes f = Write(dib, &status);
            ASSERT_EQ(status, 0);
            EXPECT_EQ(std::memcmp(before.data(), dib.GetHeader(), before.size()), 0);  // the bitmap is unchanged
            QelZDIB back;
            ASSERT_EQ(Read(back, f), 0);
            EXPECT_EQ(back.GetWidth(), 11);
            EXPECT_EQ(back.GetHeight(), h);
            EXPECT_EQ(back.GetBitCount(), bits & 0x7FFF);
            EXPECT_EQ(back.GetHeader()->biCompression, dib.GetHeader()->biCompression);
            for (uint32_t k = 0; k < 3; ++k) EXPECT_EQ(back.GetMask(k), dib.GetMask(k));
            ASSERT_EQ(back.GetPaletteNum(), dib.GetPaletteNum());
            for (int32_t i = 0; i < dib.GetPaletteNum(); ++i)
                EXPECT_EQ(back.GetPalette(uint32_t(i)), dib.GetPalette(uint32_t(i)));
            ASSERT_EQ(back.GetImageBytes(), dib.GetImageBytes());
            EXPECT_EQ(std::memcmp(back.GetPixelPointer(), dib.GetPixelPointer(), size_t(dib.GetImageBytes())), 0);
            EXPECT_EQ(back.GetHeader()->biXPelsPerMeter, 3780);  // a new bitmap's
            EXPECT_EQ(back.GetHeader()->biClrImportant, 0u);
        }
}

TEST(WriteBMP, EmptyBitmapsAndFailingStreams) {
    QelZDIB empty;
    QelZStorageMemoryWrite s;
    EXPECT_EQ(T::WriteBMP(empty, s), T::kErrNoImage);
    EXPECT_EQ(s.GetLength(), 0);

    QelZDIB dib;
    ASSERT_TRUE(dib.Create(3, 2, 24));
    unsigned char small[10];
    QelZMemoryStorage tooSmall(small, sizeof small);
    EXPECT_NE(T::WriteBMP(dib, tooSmall), 0);
    unsigned char mid[40];
    QelZMemoryStorage headerOnly(mid, sizeof mid);
    EXPECT_NE(T::WriteBMP(dib, headerOnly), 0);
    EXPECT_EQ(mid[0], 'B');  // the file header went out first
}

TEST(ConvertEndian, LittleEndianHostKeepsTheHeader) {
    QelZDIB dib;
    ASSERT_TRUE(dib.Create(300, -200, 24));
    const tagQEL_WBITMAPINFOHEADER before = *dib.GetHeader();
    T::ConvertEndian(dib.GetHeader());
    const auto* bytes = reinterpret_cast<const unsigned char*>(dib.GetHeader());
    EXPECT_EQ(bytes[4], 300 & 0xFF);  // width, least significant byte first
    EXPECT_EQ(bytes[5], 300 >> 8);
    EXPECT_EQ(bytes[11], 0xFF);       // height -200
    T::ConvertEndian(dib.GetHeader());
    EXPECT_EQ(std::memcmp(&before, dib.GetHeader(), 40), 0);
    T::ConvertEndian(nullptr);
}

}  // namespace
