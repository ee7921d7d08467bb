// The generic raw input (layout from the raw-read parameters) and the system's own raw input:
// planes round-tripping through every readable packing with header offsets and row padding,
// the maximum scaling, the creator's default layout, odd rectangles, rows in any order, the
// valid-rectangle clipping, the raw-info record, and refusals (no layout, maximum 0, packed
// formats, short files).
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "qele/node/QelEImageInfo.h"
#include "qele/raw/DngInputTestSupport.h"
#include "qele/raw/QelEISInputBayerGP.h"
#include "qele/raw/QelEISInputBayerMORVELINRAW.h"
#include "qele/raw/QelERawInfo.h"
#include "qele/raw/QelERawPlane.h"
#include "qelz/exif/QelZTiffExif.h"
#include "qelz/io/QelZStorageMemBrowse.h"
#include "qelz/runtime/QelZString.h"

namespace {

// A plane of width x height samples after header bytes, rows rowBytes apart (padding 0xEE).
std::vector<uint8_t> Plane(int32_t header, int32_t width, int32_t height, int32_t rowBytes, int32_t format,
                           const std::vector<uint32_t>& samples) {
    std::vector<uint8_t> f(size_t(header) + size_t(rowBytes) * size_t(height), 0xEE);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const uint32_t s = samples[size_t(y) * size_t(width) + size_t(x)];
            uint8_t* p = &f[size_t(header) + size_t(y) * size_t(rowBytes)];
            if (format == QelERawPlane::kFormat8) {
                p[x] = uint8_t(s);
            } else if (format == QelERawPlane::kFormat16LE) {
                p[2 * x] = uint8_t(s);
                p[2 * x + 1] = uint8_t(s >> 8);
            } else {
                p[2 * x] = uint8_t(s >> 8);
                p[2 * x + 1] = uint8_t(s);
            }
        }
    return f;
}

template <class Node>
struct Opened {
    std::vector<uint8_t> bytes;
    std::unique_ptr<QelZStorageMemBrowse> storage;
    std::unique_ptr<Node> node;
    int16_t status = -1;
    const QelERawInfo* Raw() const { return QelEISInputBayerBase::GetRawInfo(node->GetImageInfoPtr()); }
};

template <class Node, class Configure>
std::unique_ptr<Opened<Node>> Open(std::vector<uint8_t> bytes, Configure configure, int32_t request = -2) {
    std::unique_ptr<Opened<Node>> o(new Opened<Node>);
    o->bytes = std::move(bytes);
    o->storage.reset(new QelZStorageMemBrowse(o->bytes.data(), uint32_t(o->bytes.size())));
    dngtest::UseDefaultImageInfo();
    o->node.reset(new Node());
    configure(*o->node);
    o->status = o->node->Open(o->storage.get(), request);
    return o;
}

uint16_t Scaled(uint32_t s, int32_t max) {
    const int64_t v = int64_t(s) * 4095 / max;
    return uint16_t(v > 65535 ? 65535 : v);
}

TEST(QelEISInputBayerGP, PlanesRoundTripThroughEveryReadablePacking) {
    struct Case {
        int32_t format, header, width, height, rowBytes, max;
    };
    const Case cases[] = {
        {QelERawPlane::kFormat8, 0, 9, 5, -1, 255},         {QelERawPlane::kFormat8, 17, 9, 5, 12, 200},
        {QelERawPlane::kFormat16LE, 3, 11, 4, 0, 1023},     {QelERawPlane::kFormat16LE, 0, 11, 4, 30, 4095},
        {QelERawPlane::kFormat16BE, 128, 7, 6, -1, 16383},  {QelERawPlane::kFormat16BE, 1, 7, 6, 21, 1023},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << " header " << c.header << " rowBytes " << c.rowBytes);
        const int32_t rowBytes = c.rowBytes > 0 ? c.rowBytes : QelERawPlane::DefaultRowBytes(c.format, c.width);
        std::vector<uint32_t> samples(size_t(c.width) * size_t(c.height));
        const uint32_t top = c.format == QelERawPlane::kFormat8 ? 255 : 65535;
        for (size_t i = 0; i < samples.size(); ++i) samples[i] = uint32_t(i * 2654435761u >> 9) % (top + 1);
        auto o = Open<QelEISInputBayerGP>(Plane(c.header, c.width, c.height, rowBytes, c.format, samples),
                                          [&](QelEISInputBayerGP& n) {
                                              n.SetFileData(c.header, c.width, c.height, c.format, 2, nullptr, c.max,
                                                            nullptr, c.rowBytes, 0, 0, 0);
                                          });
        ASSERT_EQ(o->status, 0);
        EXPECT_EQ(o->node->GetLineBytes(), rowBytes);
        EXPECT_EQ(o->node->GetColorAddress(), 2);
        EXPECT_EQ(o->node->GetPixelFormat(), 17);
        EXPECT_EQ(o->node->GetPixelMaxValue().g, 4095);
        // The whole plane and an odd rectangle.
        const _QELZRECT rects[] = {{0, 0, c.width, c.height}, {1, 1, c.width - 2, c.height - 1}};
        for (const _QELZRECT& r : rects) {
            int16_t st = -1;
            const std::vector<uint16_t> got = dngtest::ReadWords(*o->node, &r, &st);
            ASSERT_EQ(st, 0);
            size_t k = 0;
            for (int32_t y = r.top; y < r.bottom; ++y)
                for (int32_t x = r.left; x < r.right; ++x, ++k)
                    ASSERT_EQ(got[k], Scaled(samples[size_t(y) * size_t(c.width) + size_t(x)], c.max))
                        << x << "," << y;
        }
    }
}

TEST(QelEISInputBayerGP, ScalingByTheMaximum) {
    // 10-bit samples under maximum 1023, and an 8-bit maximum over 16-bit samples (clamped).
    const std::vector<uint32_t> samples = {1023, 512, 0, 1, 60000, 4095};
    auto o = Open<QelEISInputBayerGP>(Plane(0, 6, 1, 12, QelERawPlane::kFormat16LE, samples), [](QelEISInputBayerGP& n) {
        n.SetFileData(0, 6, 1, QelERawPlane::kFormat16LE, 0, nullptr, 1023, nullptr, -1, 0, 0, 0);
    });
    ASSERT_EQ(o->status, 0);
    int16_t st = -1;
    std::vector<uint16_t> got = dngtest::ReadWords(*o->node, nullptr, &st);
    ASSERT_EQ(st, 0);
    EXPECT_EQ(got, (std::vector<uint16_t>{4095, 2049, 0, 4, 65535, 16392}));
    auto o255 = Open<QelEISInputBayerGP>(Plane(0, 6, 1, 12, QelERawPlane::kFormat16LE, samples),
                                         [](QelEISInputBayerGP& n) {
                                             n.SetFileData(0, 6, 1, QelERawPlane::kFormat16LE, 0, nullptr, 255, nullptr,
                                                           -1, 0, 0, 0);
                                         });
    got = dngtest::ReadWords(*o255->node, nullptr, &st);
    ASSERT_EQ(st, 0);
    EXPECT_EQ(got[4], 65535);
}

TEST(QelEISInputBayerGP, TheCreatorsDefaultLayoutOpensAndReads) {
    // The raw-read parameters' defaults: 4008 x 5344, big-endian 16-bit, maximum 4095, line
    // bytes -1 (rows of 8016 bytes). Rows are read by seeking, in any order.
    const int32_t w = 4008, h = 5344;
    std::vector<uint8_t> file(size_t(w) * 2 * size_t(h));
    for (int32_t y : {5, 100, h - 1}) {
        file[size_t(y) * 8016 + 6] = uint8_t(y >> 8);
        file[size_t(y) * 8016 + 7] = uint8_t(y);
    }
    auto o = Open<QelEISInputBayerGP>(std::move(file), [](QelEISInputBayerGP& n) {
        n.SetFileData(0, 4008, 5344, QelERawPlane::kFormat16BE, 0, nullptr, 4095, nullptr, -1, 0, 0, 0);
    });
    ASSERT_EQ(o->status, 0);
    EXPECT_EQ(o->node->GetLineBytes(), 8016);
    const _QELZRECT valid = o->node->GetImageValidRect();
    EXPECT_EQ(valid.right, 4008);
    EXPECT_EQ(valid.bottom, 5344);
    for (int32_t y : {100, 5, h - 1}) {
        const _QELZRECT r{3, y, 4, y + 1};
        int16_t st = -1;
        const std::vector<uint16_t> got = dngtest::ReadWords(*o->node, &r, &st);
        ASSERT_EQ(st, 0);
        EXPECT_EQ(got[0], uint16_t(y)) << y;
    }
}

TEST(QelEISInputBayerGP, RowLengthsOfThePackings) {
    EXPECT_EQ(QelERawPlane::DefaultRowBytes(QelERawPlane::kFormat16BE, 4008), 8016);
    EXPECT_EQ(QelERawPlane::DefaultRowBytes(QelERawPlane::kFormat10In16, 4008), 6413);
    EXPECT_EQ(QelERawPlane::DefaultRowBytes(QelERawPlane::kFormat12PackedB, 5), 8);
    EXPECT_EQ(QelERawPlane::DefaultRowBytes(QelERawPlane::kFormat8, 7), 7);
    EXPECT_EQ(QelERawPlane::DefaultRowBytes(1234, 7), 0);
}

TEST(QelEISInputBayerGP, ValidRectangleClipping) {
    struct Case {
        const _QELZRECT* given;
        _QELZRECT want;
    };
    const _QELZRECT inside{2, 1, 8, 5}, past{-3, 2, 20, 9}, outside{30, 30, 40, 40}, empty{0, 0, 0, 0};
    const Case cases[] = {{nullptr, {0, 0, 10, 6}}, {&inside, inside}, {&past, {0, 2, 10, 6}},
                          {&outside, {0, 0, 0, 0}}, {&empty, {0, 0, 0, 0}}};
    for (const Case& c : cases) {
        auto o = Open<QelEISInputBayerGP>(std::vector<uint8_t>(60), [&](QelEISInputBayerGP& n) {
            n.SetFileData(0, 10, 6, QelERawPlane::kFormat8, 0, nullptr, 255, c.given, -1, 0, 0, 0);
        });
        ASSERT_EQ(o->status, 0);
        const _QELZRECT v = o->node->GetImageValidRect();
        EXPECT_EQ(v.left, c.want.left);
        EXPECT_EQ(v.top, c.want.top);
        EXPECT_EQ(v.right, c.want.right);
        EXPECT_EQ(v.bottom, c.want.bottom);
    }
}

TEST(QelEISInputBayerGP, DescriptionAndRawInfo) {
    const uint16_t black[4] = {64, 65, 66, 67};
    auto o = Open<QelEISInputBayerGP>(std::vector<uint8_t>(60), [&](QelEISInputBayerGP& n) {
        n.SetFileData(0, 10, 6, QelERawPlane::kFormat8, 1, black, 255, nullptr, -1, 23.5, 50.0, 75.0);
    });
    ASSERT_EQ(o->status, 0);
    const QelERawInfo* raw = o->Raw();
    ASSERT_NE(raw, nullptr);
    EXPECT_TRUE(raw->m_bValidOBLevel);
    EXPECT_EQ(raw->m_nOBLevel[0], 64);
    EXPECT_EQ(raw->m_nOBLevel[3], 67);
    EXPECT_TRUE(raw->m_bValidBrightnessGain);
    EXPECT_DOUBLE_EQ(raw->m_dBrightnessGain, 1.0);
    EXPECT_TRUE(raw->m_WBCamera.m_bValid);
    EXPECT_DOUBLE_EQ(raw->m_WBCamera.m_dGainR, 1.0);
    const QelZTiffExif* exif = o->node->GetImageInfoPtr()->GetConstTiffExif();
    ASSERT_NE(exif, nullptr);
    QelZString model;
    ASSERT_EQ(exif->GetModel(&model, 0), 0);
    EXPECT_STREQ(static_cast<const char*>(model), "GP Camera");
    EXPECT_EQ(o->node->GetObjectType(), 2400);
}

TEST(QelEISInputBayerGP, Refusals) {
    // No layout: the node's own defaults (size 0, packing 3072) are refused at open.
    auto none = Open<QelEISInputBayerGP>(std::vector<uint8_t>(60), [](QelEISInputBayerGP&) {});
    EXPECT_EQ(none->status, -1);
    // A maximum of 0 would divide every sample by zero.
    auto zero = Open<QelEISInputBayerGP>(std::vector<uint8_t>(60), [](QelEISInputBayerGP& n) {
        n.SetFileData(0, 10, 6, QelERawPlane::kFormat8, 0, nullptr, 0, nullptr, -1, 0, 0, 0);
    });
    EXPECT_EQ(zero->status, -1);
    // Format 48 is refused.
    auto rgb = Open<QelEISInputBayerGP>(
        std::vector<uint8_t>(60),
        [](QelEISInputBayerGP& n) { n.SetFileData(0, 10, 6, QelERawPlane::kFormat8, 0, nullptr, 255, nullptr, -1, 0, 0, 0); },
        48);
    EXPECT_EQ(rgb->status, -1);
    // Packed formats open, but their lines fail.
    for (int32_t format : {3072, 3073, 3074, 3076}) {
        auto packed = Open<QelEISInputBayerGP>(std::vector<uint8_t>(200), [&](QelEISInputBayerGP& n) {
            n.SetFileData(0, 10, 6, format, 0, nullptr, 4095, nullptr, -1, 0, 0, 0);
        });
        ASSERT_EQ(packed->status, 0) << format;
        int16_t st = 0;
        dngtest::ReadWords(*packed->node, nullptr, &st);
        EXPECT_NE(st, 0) << format;
    }
    // A file shorter than the plane: the missing rows fail with a status; the rows present read.
    auto shortFile = Open<QelEISInputBayerGP>(std::vector<uint8_t>(45), [](QelEISInputBayerGP& n) {
        n.SetFileData(0, 10, 6, QelERawPlane::kFormat8, 0, nullptr, 255, nullptr, -1, 0, 0, 0);
    });
    ASSERT_EQ(shortFile->status, 0);
    const _QELZRECT firstRows{0, 0, 10, 4}, all{0, 0, 10, 6};
    int16_t st = -1;
    dngtest::ReadWords(*shortFile->node, &firstRows, &st);
    EXPECT_EQ(st, 0);
    dngtest::ReadWords(*shortFile->node, &all, &st);
    EXPECT_NE(st, 0);
}

TEST(QelEISInputBayerMORVELINRAW, DefaultsReadAnEightBitPlane) {
    std::vector<uint8_t> file(size_t(2616) * 1960);
    file[0] = 255;
    file[1] = 128;
    file[size_t(2616) * 1959 + 2615] = 1;
    auto o = Open<QelEISInputBayerMORVELINRAW>(std::move(file), [](QelEISInputBayerMORVELINRAW&) {});
    ASSERT_EQ(o->status, 0);
    EXPECT_EQ(o->node->GetObjectType(), 2401);
    const _QELZRECT r = o->node->GetImageRect();
    EXPECT_EQ(r.right, 2616);
    EXPECT_EQ(r.bottom, 1960);
    const _QELZRECT first{0, 0, 2, 1}, last{2615, 1959, 2616, 1960};
    int16_t st = -1;
    EXPECT_EQ(dngtest::ReadWords(*o->node, &first, &st), (std::vector<uint16_t>{4095, 2055}));
    EXPECT_EQ(st, 0);
    EXPECT_EQ(dngtest::ReadWords(*o->node, &last, &st), (std::vector<uint16_t>{16}));
    EXPECT_EQ(st, 0);
    // Black levels and white balance from the own raw model.
    const QelERawInfo* raw = o->Raw();
    ASSERT_NE(raw, nullptr);
    EXPECT_TRUE(raw->m_bValidOBLevel);
    EXPECT_EQ(raw->m_nOBLevel[2], 128);
    EXPECT_TRUE(raw->m_WBCamera.m_bValid);
    EXPECT_DOUBLE_EQ(raw->m_WBCamera.m_dGainR, 1.29606033947852);
    EXPECT_DOUBLE_EQ(raw->m_WBCamera.m_dGainB, 1.88746541399597);
    EXPECT_DOUBLE_EQ(raw->m_dBrightnessGain, 1.0);
    QelZString model;
    ASSERT_EQ(o->node->GetImageInfoPtr()->GetConstTiffExif()->GetModel(&model, 0), 0);
    EXPECT_STREQ(static_cast<const char*>(model), "GP Camera");
}

TEST(QelEISInputBayerMORVELINRAW, FileDataAndRefusals) {
    // A 16-bit big-endian plane set through SetFileData, read over an odd rectangle.
    std::vector<uint32_t> samples(5 * 3);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = uint32_t(i * 97);
    auto o = Open<QelEISInputBayerMORVELINRAW>(Plane(4, 5, 3, 10, QelERawPlane::kFormat16BE, samples),
                                               [](QelEISInputBayerMORVELINRAW& n) {
                                                   n.SetFileData(4, 5, 3, QelERawPlane::kFormat16BE, 0, nullptr, 4095,
                                                                 nullptr, 0, 21.6, 35, 35);
                                               });
    ASSERT_EQ(o->status, 0);
    const _QELZRECT r{1, 1, 4, 3};
    int16_t st = -1;
    const std::vector<uint16_t> got = dngtest::ReadWords(*o->node, &r, &st);
    ASSERT_EQ(st, 0);
    EXPECT_EQ(got, (std::vector<uint16_t>{uint16_t(6 * 97), uint16_t(7 * 97), uint16_t(8 * 97), uint16_t(11 * 97),
                                          uint16_t(12 * 97), uint16_t(13 * 97)}));
    // The default plane in a file too short for it: lines fail with a status.
    auto shortFile = Open<QelEISInputBayerMORVELINRAW>(std::vector<uint8_t>(1000), [](QelEISInputBayerMORVELINRAW&) {});
    ASSERT_EQ(shortFile->status, 0);
    dngtest::ReadWords(*shortFile->node, nullptr, &st);
    EXPECT_NE(st, 0);
    // A maximum of 0 and a replaced model are refused at open.
    auto zero = Open<QelEISInputBayerMORVELINRAW>(std::vector<uint8_t>(100), [](QelEISInputBayerMORVELINRAW& n) {
        n.SetFileData(0, 10, 10, QelERawPlane::kFormat8, 0, nullptr, 0, nullptr, 0, 0, 0, 0);
    });
    EXPECT_EQ(zero->status, -1);
    auto plainModel = Open<QelEISInputBayerMORVELINRAW>(std::vector<uint8_t>(100), [](QelEISInputBayerMORVELINRAW& n) {
        n.SetTiffExif(nullptr);
    });
    EXPECT_EQ(plainModel->status, -1);
}

}  // namespace
