// The lossless JPEG encoder through the facade's StoreLossLessJpeg: 16-bit one-sample images
// (gradients, noise, flat areas, the extremes of 12-, 14- and 16-bit ranges, odd sizes) and
// three-component images decoded bit for bit by an independent decoder written here from ITU-T
// T.81 Annex H, and the one-sample images wrapped in DNG files decoded bit for bit by dcraw and
// LibRaw's unprocessed_raw.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DctTestSupport.h"
#include "JpegTestSupport.h"
#include "qelbh/jpeg/QelBHJLossLessEncoder.h"
#include "qelbh/jpeg/QelBHJTccbReader.h"
#include "qelbh/jpeg/QelBHJpegTools.h"
#include "qelz/exif/TiffBytes.h"
#include "qelz/io/QelZStorageMemoryWrite.h"
#include "qelz/tccb/TccbTestSupport.h"

namespace {

// A decoded (or source) image: width x height pixels of `components` samples each.
struct Samples {
    int32_t width = 0;
    int32_t height = 0;
    int32_t components = 0;
    int32_t precision = 0;
    std::vector<uint16_t> v;
    bool operator==(const Samples& o) const {
        return width == o.width && height == o.height && components == o.components && v == o.v;
    }
};

// A small lossless JPEG decoder: SOF3, DHT, SOS (any predictor, point transform), no restart
// intervals. Answers false on anything it does not understand.
class ReferenceDecoder {
public:
    bool Decode(const std::vector<uint8_t>& b, Samples* out) {
        m_b = &b;
        if (b.size() < 4 || b[0] != 0xFF || b[1] != 0xD8) return false;
        size_t i = 2;
        while (i + 4 <= b.size()) {
            if (b[i] != 0xFF) return false;
            const int32_t m = b[i + 1];
            const size_t len = size_t(b[i + 2]) << 8 | b[i + 3];
            if (i + 2 + len > b.size()) return false;
            const uint8_t* p = b.data() + i + 4;
            if (m == 0xC3) {
                out->precision = p[0];
                out->height = p[1] << 8 | p[2];
                out->width = p[3] << 8 | p[4];
                out->components = p[5];
                for (int32_t c = 0; c < out->components; ++c) {
                    m_Ids.push_back(p[6 + 3 * c]);
                    if (p[7 + 3 * c] != 0x11) return false;
                }
            } else if (m == 0xC4) {
                size_t k = 0;
                while (k < len - 2) {
                    const int32_t id = p[k];
                    Table& t = m_Tables[id];
                    int32_t code = 0, idx = 0, total = 0;
                    for (int32_t l = 0; l < 16; ++l) total += p[k + 1 + size_t(l)];
                    for (int32_t l = 1; l <= 16; ++l) {
                        for (int32_t n = 0; n < p[k + size_t(l)]; ++n) t[{l, code++}] = p[k + 17 + size_t(idx++)];
                        code <<= 1;
                    }
                    k += 17 + size_t(total);
                }
            } else if (m == 0xDA) {
                const int32_t n = p[0];
                if (n != out->components) return false;
                for (int32_t c = 0; c < n; ++c) m_Sel.push_back(p[2 + 2 * c] >> 4);
                m_Predictor = p[1 + 2 * n];
                m_Pt = p[3 + 2 * n] & 15;
                m_Pos = i + 2 + len;
                return Scan(out);
            } else if (m == 0xD8 || m == 0xD9 || m == 0xDD) {
                return false;
            }
            i += 2 + len;
        }
        return false;
    }

private:
    using Table = std::map<std::pair<int32_t, int32_t>, int32_t>;

    int32_t Bit() {
        if (m_Left == 0) {
            if (m_Pos >= m_b->size()) throw 0;
            m_Byte = (*m_b)[m_Pos++];
            if (m_Byte == 0xFF) {
                if (m_Pos >= m_b->size() || (*m_b)[m_Pos] != 0) throw 0;
                ++m_Pos;
            }
            m_Left = 8;
        }
        return (m_Byte >> --m_Left) & 1;
    }
    int32_t Difference(const Table& t) {
        int32_t code = 0;
        for (int32_t l = 1; l <= 16; ++l) {
            code = code << 1 | Bit();
            auto it = t.find({l, code});
            if (it == t.end()) continue;
            const int32_t s = it->second;
            if (s == 16) return 32768;
            int32_t v = 0;
            for (int32_t k = 0; k < s; ++k) v = v << 1 | Bit();
            if (s && v < (1 << (s - 1))) v -= (1 << s) - 1;
            return v;
        }
        throw 0;
    }
    bool Scan(Samples* out) {
        const int32_t n = out->components, w = out->width, h = out->height;
        out->v.assign(size_t(w) * size_t(h) * size_t(n), 0);
        auto at = [&](int32_t x, int32_t y, int32_t c) -> int32_t {
            return out->v[(size_t(y) * size_t(w) + size_t(x)) * size_t(n) + size_t(c)];
        };
        try {
            for (int32_t y = 0; y < h; ++y)
                for (int32_t x = 0; x < w; ++x) {
                    for (int32_t c = 0; c < n; ++c) {
                        int32_t pred;
                        if (x == 0 && y == 0)
                            pred = 1 << (out->precision - m_Pt - 1);
                        else if (y == 0)
                            pred = at(x - 1, y, c);
                        else if (x == 0)
                            pred = at(x, y - 1, c);
                        else {
                            const int32_t a = at(x - 1, y, c), b = at(x, y - 1, c), cc = at(x - 1, y - 1, c);
                            switch (m_Predictor) {
                            case 1: pred = a; break;
                            case 2: pred = b; break;
                            case 3: pred = cc; break;
                            case 4: pred = a + b - cc; break;
                            case 5: pred = a + ((b - cc) >> 1); break;
                            case 6: pred = b + ((a - cc) >> 1); break;
                            case 7: pred = (a + b) / 2; break;
                            default: return false;
                            }
                        }
                        const Table& t = m_Tables[m_Sel[size_t(c)]];
                        out->v[(size_t(y) * size_t(w) + size_t(x)) * size_t(n) + size_t(c)] =
                            uint16_t(pred + Difference(t));
                    }
                }
        } catch (int) {
            return false;
        }
        // After the data: EOI.
        while (m_Pos + 1 < m_b->size() && (*m_b)[m_Pos] != 0xFF) ++m_Pos;
        return m_Pos + 1 < m_b->size() && (*m_b)[m_Pos + 1] == 0xD9;
    }

    const std::vector<uint8_t>* m_b = nullptr;
    std::map<int32_t, Table> m_Tables;
    std::vector<int32_t> m_Ids, m_Sel;
    int32_t m_Predictor = 0, m_Pt = 0;
    size_t m_Pos = 0;
    int32_t m_Byte = 0, m_Left = 0;
};

// 16-bit PGM or PPM (big-endian samples) as dcraw and unprocessed_raw write them.
bool Parse16(const std::string& data, Samples* s) {
    size_t pos = 0;
    auto token = [&]() {
        while (pos < data.size()) {
            if (data[pos] == '#') {
                while (pos < data.size() && data[pos] != '\n') ++pos;
            } else if (isspace(uint8_t(data[pos]))) {
                ++pos;
            } else {
                break;
            }
        }
        std::string t;
        while (pos < data.size() && !isspace(uint8_t(data[pos]))) t += data[pos++];
        return t;
    };
    const std::string magic = token();
    if (magic != "P5" && magic != "P6") return false;
    s->components = magic == "P5" ? 1 : 3;
    s->width = std::stoi(token());
    s->height = std::stoi(token());
    if (std::stoi(token()) <= 255) return false;
    ++pos;
    const size_t n = size_t(s->width) * size_t(s->height) * size_t(s->components);
    if (data.size() < pos + 2 * n) return false;
    s->v.resize(n);
    for (size_t i = 0; i < n; ++i) s->v[i] = uint16_t(uint8_t(data[pos + 2 * i]) << 8 | uint8_t(data[pos + 2 * i + 1]));
    return true;
}

enum class Kind { Gradient, Noise, Flat, Extremes };

// A picture of the kind, samples below 2^bits.
Samples Make(Kind kind, int32_t w, int32_t h, int32_t components, int32_t bits, uint32_t seed = 1) {
    Samples s;
    s.width = w;
    s.height = h;
    s.components = components;
    s.v.resize(size_t(w) * size_t(h) * size_t(components));
    const uint32_t top = bits >= 16 ? 0xFFFFu : (1u << bits) - 1;
    uint32_t r = seed * 2654435761u + 7;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            for (int32_t c = 0; c < components; ++c) {
                r = r * 1664525u + 1013904223u;
                uint32_t v = 0;
                switch (kind) {
                case Kind::Gradient: v = uint32_t(x * 977 + y * 313 + c * 1000); break;
                case Kind::Noise: v = r >> 8; break;
                // A flat area with a step and a few lone samples.
                case Kind::Flat: v = (x > w / 2 ? 1500u : 1200u) + ((r >> 24) == 0 ? 900u : 0u); break;
                // The range's ends next to each other: the largest differences there are.
                case Kind::Extremes: v = ((x + y + c) % 3 == 0) ? top : ((r >> 29) == 0 ? top / 2 : 0u); break;
                }
                s.v[(size_t(y) * size_t(w) + size_t(x)) * size_t(components) + size_t(c)] = uint16_t(v & top);
            }
    return s;
}

class LossLessEncoder : public tccbtest::StoreFixture {
protected:
    void SetUp() override { Start(256); }

    // A tiled image holding the samples: 2-byte pixels for one component, 6-byte pixels for
    // three (in the order the samples are given).
    QelZTccb* Put(const Samples& s) {
        QelZTccb* image = NewImage(s.components == 1 ? 2 : 6);
        EXPECT_NE(image, nullptr);
        if (!image) return nullptr;
        for (int32_t y = 0; y < s.height; ++y)
            for (int32_t x = 0; x < s.width; ++x)
                EXPECT_EQ(image->SetPixel(x, y, &s.v[(size_t(y) * size_t(s.width) + size_t(x)) * size_t(s.components)]), 0);
        return image;
    }

    std::vector<uint8_t> Store(QelZTccb* image, const _QELZRECT* rect = nullptr, int16_t expect = 0) {
        QelZStorageMemoryWrite out;
        EXPECT_EQ(QelBHJpegTools::StoreLossLessJpeg(image, out, rect), expect);
        return std::vector<uint8_t>(out.GetPointer(), out.GetPointer() + out.GetLength());
    }
};

// The decoded stream as the source's samples: a two-component stream of half the width is the
// pairs of neighbouring samples.
Samples AsOneSample(Samples d) {
    if (d.components == 2) {
        d.width *= 2;
        d.components = 1;
    }
    return d;
}

struct Case {
    Kind kind;
    int32_t width, height, bits;
};

const Case kOneSampleCases[] = {
    {Kind::Gradient, 64, 48, 16}, {Kind::Noise, 64, 48, 16},    {Kind::Flat, 64, 48, 12},
    {Kind::Extremes, 40, 24, 16}, {Kind::Extremes, 40, 24, 14}, {Kind::Extremes, 40, 24, 12},
    {Kind::Noise, 33, 23, 14},    {Kind::Gradient, 101, 61, 12}, {Kind::Flat, 25, 27, 16},
    {Kind::Noise, 23, 22, 16},    {Kind::Noise, 1, 1, 16},       {Kind::Noise, 2, 1, 16},
    {Kind::Gradient, 1, 9, 14},   {Kind::Flat, 7, 5, 16},
};

std::string What(const Case& c) {
    return "kind " + std::to_string(int(c.kind)) + " " + std::to_string(c.width) + "x" + std::to_string(c.height) +
           " " + std::to_string(c.bits) + "-bit";
}

}  // namespace

// Stream layout: SOF3 at 16 bits, pairs of samples as two components of half the width (one
// component for an odd width), predictor 1, no point transform, one table per component.
TEST_F(LossLessEncoder, StreamHeaders) {
    for (int32_t w : {64, 33}) {
        const std::vector<uint8_t> b = Store(Put(Make(Kind::Noise, w, 5, 1, 16)));
        ASSERT_GT(b.size(), 20u);
        ReferenceDecoder dec;
        Samples d;
        ASSERT_TRUE(dec.Decode(b, &d)) << w;
        EXPECT_EQ(d.precision, 16);
        EXPECT_EQ(d.height, 5);
        EXPECT_EQ(d.components, w % 2 ? 1 : 2) << w;
        EXPECT_EQ(d.width, w % 2 ? w : w / 2) << w;
        // SOS: components with tables 0, 1; Ss 1, Se 0, Ah/Al 0.
        static const uint8_t kSos[] = {0xFF, 0xDA};
        const auto sos = std::search(b.begin(), b.end(), std::begin(kSos), std::end(kSos));
        ASSERT_NE(sos, b.end());
        const size_t s = size_t(sos - b.begin());
        const int32_t n = b[s + 4];
        for (int32_t c = 0; c < n; ++c) EXPECT_EQ(b[s + 6 + 2 * size_t(c)], c << 4);
        EXPECT_EQ(b[s + 5 + 2 * size_t(n)], 1);
        EXPECT_EQ(b[s + 6 + 2 * size_t(n)], 0);
        EXPECT_EQ(b[s + 7 + 2 * size_t(n)], 0);
        EXPECT_EQ(b[b.size() - 2], 0xFF);
        EXPECT_EQ(b[b.size() - 1], 0xD9);
    }
}

TEST_F(LossLessEncoder, OneSampleImagesDecodeBitForBit) {
    for (const Case& c : kOneSampleCases) {
        const Samples src = Make(c.kind, c.width, c.height, 1, c.bits, uint32_t(c.width * 7 + c.bits));
        const std::vector<uint8_t> b = Store(Put(src));
        ReferenceDecoder dec;
        Samples d;
        ASSERT_TRUE(dec.Decode(b, &d)) << What(c);
        EXPECT_TRUE(AsOneSample(d) == src) << What(c);
    }
}

// Three 16-bit samples per pixel (6-byte pixels) keep their order as three components; a
// rectangle of the image gives just that rectangle.
TEST_F(LossLessEncoder, ThreeComponentImagesDecodeBitForBit) {
    for (Kind kind : {Kind::Gradient, Kind::Noise, Kind::Flat, Kind::Extremes})
        for (auto size : {std::pair<int32_t, int32_t>{31, 7}, {16, 16}, {1, 1}}) {
            const Samples src = Make(kind, size.first, size.second, 3, 16, uint32_t(size.first));
            ReferenceDecoder dec;
            Samples d;
            ASSERT_TRUE(dec.Decode(Store(Put(src)), &d)) << int(kind);
            EXPECT_EQ(d.components, 3);
            EXPECT_TRUE(d == src) << int(kind) << " " << size.first;
        }
    const Samples src = Make(Kind::Noise, 20, 10, 3, 16);
    const QelZRect r(3, 2, 14, 9);
    ReferenceDecoder dec;
    Samples d;
    ASSERT_TRUE(dec.Decode(Store(Put(src), &r), &d));
    ASSERT_EQ(d.width, 11);
    ASSERT_EQ(d.height, 7);
    for (int32_t y = 0; y < 7; ++y)
        for (int32_t x = 0; x < 11; ++x)
            for (int32_t c = 0; c < 3; ++c)
                ASSERT_EQ(d.v[(size_t(y) * 11 + size_t(x)) * 3 + size_t(c)],
                          src.v[(size_t(y + 2) * 20 + size_t(x + 3)) * 3 + size_t(c)]);
}

// 4-byte pixels: blue, green and red as three 8-bit components, the fourth byte left out.
TEST_F(LossLessEncoder, EightBitPixelsGiveThreeEightBitComponents) {
    QelZTccb* image = NewImage(4);
    const QelZRect r(0, 0, 23, 9);
    tccbtest::Fill(image, r, 5);
    const std::vector<unsigned char> pixels = tccbtest::Read(image, r);
    ReferenceDecoder dec;
    Samples d;
    ASSERT_TRUE(dec.Decode(Store(image), &d));
    EXPECT_EQ(d.precision, 8);
    ASSERT_EQ(d.components, 3);
    ASSERT_EQ(d.width * d.height, 23 * 9);
    for (size_t i = 0; i < size_t(23 * 9); ++i)
        for (size_t c = 0; c < 3; ++c) ASSERT_EQ(d.v[i * 3 + c], pixels[i * 4 + c]) << i;
}

TEST_F(LossLessEncoder, NothingToCodeIsRefused) {
    EXPECT_TRUE(Store(nullptr, nullptr, -2).empty());
    EXPECT_TRUE(Store(NewImage(2), nullptr, -2).empty());  // no valid rectangle
    QelZTccb* image = Put(Make(Kind::Flat, 8, 8, 1, 16));
    const QelZRect empty(2, 2, 2, 6);
    EXPECT_TRUE(Store(image, &empty, -2).empty());
}

// Wrapped in a DNG (colour filter array, one strip, compression 7), the stream decodes in dcraw
// and LibRaw to the very samples stored.
TEST_F(LossLessEncoder, DngsDecodeBitForBitInDcrawAndLibRaw) {
    const bool dcraw = morvelin_jpeg_test::HaveTool("dcraw");
    const bool libraw = morvelin_jpeg_test::HaveTool("unprocessed_raw");
    if (!dcraw || !libraw) {
        if (morvelin_test::UnderCI()) FAIL() << "dcraw or unprocessed_raw missing under CI";
        GTEST_SKIP() << "dcraw or unprocessed_raw not installed";
    }
    morvelin_test::TempDir dir;
    for (const Case& c : kOneSampleCases) {
        // dcraw refuses images below 22 pixels a side.
        if (c.width < 22 || c.height < 22) continue;
        SCOPED_TRACE(What(c));
        const Samples src = Make(c.kind, c.width, c.height, 1, c.bits, uint32_t(c.height * 3 + c.bits));
        const std::vector<uint8_t> strip = Store(Put(src));
        const std::vector<uint8_t> dng = morvelin_tiff::TiffBytes::Dng(
            false, true, uint16_t(c.width), uint16_t(c.height), uint16_t(c.bits), &strip, 7);
        const std::string path = dir.file("t.dng");
        ASSERT_TRUE(morvelin_jpeg_test::WriteBytes(path, dng));

        std::string out;
        ASSERT_EQ(morvelin_jpeg_test::RunCommand("dcraw -D -4 -c " + dcttest::Quote(path) + " 2>/dev/null", &out), 0);
        Samples d;
        ASSERT_TRUE(Parse16(out, &d)) << out.substr(0, 40);
        d.precision = src.precision;
        EXPECT_TRUE(d == src) << "dcraw";

        std::filesystem::remove(path + ".pgm");
        ASSERT_EQ(morvelin_jpeg_test::RunCommand("unprocessed_raw " + dcttest::Quote(path) + " 2>&1", &out), 0) << out;
        Samples l;
        ASSERT_TRUE(Parse16(morvelin_test::ReadWholeFile(path + ".pgm"), &l)) << out;
        l.precision = src.precision;
        EXPECT_TRUE(l == src) << "unprocessed_raw";
    }
}

// Three samples per pixel in a LinearRaw DNG: dcraw's document mode gives them back.
TEST_F(LossLessEncoder, LinearRawDngDecodesBitForBitInDcraw) {
    if (!morvelin_jpeg_test::HaveTool("dcraw")) {
        if (morvelin_test::UnderCI()) FAIL() << "dcraw missing under CI";
        GTEST_SKIP() << "dcraw not installed";
    }
    morvelin_test::TempDir dir;
    for (Kind kind : {Kind::Gradient, Kind::Noise, Kind::Extremes}) {
        const Samples src = Make(kind, 35, 23, 3, 16, 3);
        const std::vector<uint8_t> strip = Store(Put(src));
        const std::string path = dir.file("l.dng");
        ASSERT_TRUE(morvelin_jpeg_test::WriteBytes(
            path, morvelin_tiff::TiffBytes::Dng(false, false, 35, 23, 16, &strip, 7)));
        std::string out;
        ASSERT_EQ(morvelin_jpeg_test::RunCommand("dcraw -D -4 -c " + dcttest::Quote(path) + " 2>/dev/null", &out), 0);
        Samples d;
        ASSERT_TRUE(Parse16(out, &d)) << out.substr(0, 40);
        EXPECT_TRUE(d == src) << int(kind);
    }
}
