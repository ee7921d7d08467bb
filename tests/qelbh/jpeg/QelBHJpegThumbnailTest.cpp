// Thumbnails and black borders: dark-band counting and cutting on the letterbox and pillarbox
// cases, thumbnail data under a box, a turn and a byte budget (checked by the codec, djpeg and
// jpeginfo), embedded thumbnails found through Exif IFD1 and JFXX (every camera JPEG of the
// samples folder against exiftool's thumbnail), and the new thumbnail of a turned file.
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DecoderTestSupport.h"
#include "SourceTestSupport.h"
#include "qelbh/jpeg/QelBHJpegTools.h"
#include "qelz/io/QelZStorageMemory.h"
#include "qelz/io/QelZStorageMemoryWrite.h"
#include "qelz/tccb/QelFTccbRotate.h"
#include "qelz/tccb/QelZTccbTools.h"
#include "qelz/tccb/TccbTestSupport.h"

namespace {

using dcttest::Picture;

constexpr _QELZPIXEL32 kBright{200, 190, 180, 255};
constexpr _QELZPIXEL32 kDark{12, 20, 8, 255};

std::vector<uint8_t> Bytes(QelZStorageMemoryWrite& s) {
    return std::vector<uint8_t>(s.GetPointer(), s.GetPointer() + s.GetLength());
}

// The picture (red, green, blue) of a rectangle of a 4-byte tiled image.
Picture ToPicture(QelZTccb* image, const QelZRect& r) {
    Picture p;
    p.width = r.right - r.left;
    p.height = r.bottom - r.top;
    p.channels = 3;
    std::vector<uint8_t> bgrx(size_t(p.width) * size_t(p.height) * 4);
    EXPECT_EQ(image->GetPixel(r, QelZRect(0, 0, p.width, p.height), bgrx.data(), QelZPoint(p.width, p.height)), 0);
    for (size_t i = 0; i < bgrx.size(); i += 4) {
        p.pixels.push_back(bgrx[i + 2]);
        p.pixels.push_back(bgrx[i + 1]);
        p.pixels.push_back(bgrx[i]);
    }
    return p;
}

class ThumbnailTest : public tccbtest::StoreFixture {
protected:
    // A bright image of w x h with dark bands: rows at the top and bottom, columns at the left
    // and right.
    QelZTccb* Banded(int32_t w, int32_t h, int32_t top, int32_t bottom, int32_t left, int32_t right) {
        QelZTccb* image = NewImage();
        EXPECT_EQ(QelZTccbTools::FillArea(image, QelZRect(0, 0, w, h), &kBright), 0);
        if (top) QelZTccbTools::FillArea(image, QelZRect(0, 0, w, top), &kDark);
        if (bottom) QelZTccbTools::FillArea(image, QelZRect(0, h - bottom, w, h), &kDark);
        if (left) QelZTccbTools::FillArea(image, QelZRect(0, 0, left, h), &kDark);
        if (right) QelZTccbTools::FillArea(image, QelZRect(w - right, 0, w, h), &kDark);
        return image;
    }
    QelZTccb* Scene(int32_t w, int32_t h, uint32_t seed = 3) {
        QelZTccb* image = NewImage();
        // Smooth structure with some texture, so that the data size grows with the quality.
        Picture p = sourcetest::Synthetic(w, h, seed);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint8_t* d = p.pixels.data() + (size_t(y) * size_t(w) + size_t(x)) * 3;
                d[0] = uint8_t(128 + 90 * std::sin(x * 0.07) * std::cos(y * 0.05) + (d[0] >> 4));
                d[1] = uint8_t(x * 255 / std::max(1, w - 1));
                d[2] = uint8_t(((x / 12 + y / 12) % 2 ? 190 : 50) + (d[2] >> 5));
            }
        EXPECT_EQ(sourcetest::PutIntoTccb(p, image, 0, 0), 0);
        return image;
    }
    // The size of a JPEG stream as the codec decodes it; (-1, -1) when it does not.
    static QelZSize SizeOf(const std::vector<uint8_t>& jpeg) {
        QelZStorageMemory m(const_cast<uint8_t*>(jpeg.data()), int32_t(jpeg.size()));
        return QelBHJpegTools::GetImageSize(m);
    }
    // djpeg and jpeginfo -c accept the stream.
    void PeersAccept(const std::vector<uint8_t>& jpeg, const std::string& what) {
        const std::string path = dir.file("peer.jpg");
        ASSERT_TRUE(morvelin_jpeg_test::WriteBytes(path, jpeg));
        std::string out;
        if (morvelin_jpeg_test::HaveTool("djpeg")) {
            EXPECT_EQ(morvelin_jpeg_test::RunCommand("djpeg -pnm '" + path + "' >/dev/null 2>&1", &out), 0) << what;
        }
        if (morvelin_jpeg_test::HaveTool("jpeginfo")) {
            EXPECT_EQ(morvelin_jpeg_test::RunCommand("jpeginfo -c '" + path + "' 2>&1", &out), 0) << what << out;
        }
    }
};

TEST_F(ThumbnailTest, DarkRowsAndColumnsAreCountedFromTheEdgeInwards) {
    QelZTccb* image = Banded(200, 100, 10, 4, 7, 0);
    EXPECT_EQ(QelBHJpegTools::CheckBlackBorder(image, 8, 30, 1), 8);    // all examined rows dark
    EXPECT_EQ(QelBHJpegTools::CheckBlackBorder(image, 20, 30, 1), 10);  // stops at the first bright row
    EXPECT_EQ(QelBHJpegTools::CheckBlackBorder(image, 20, 30, 0), 4);
    EXPECT_EQ(QelBHJpegTools::CheckBlackBorder2(image, 20, 30, 1), 7);
    EXPECT_EQ(QelBHJpegTools::CheckBlackBorder2(image, 20, 30, 0), 0);
    EXPECT_EQ(QelBHJpegTools::CheckBlackBorder(image, 20, 19, 1), 0);   // green 20 is above 19
    EXPECT_EQ(QelBHJpegTools::CheckBlackBorder(image, 20, -1, 1), 0);   // nothing is dark
    // One pixel of the edge row whose red is threshold + 1 ends the count at once.
    const _QELZPIXEL32 almost{0, 0, 31, 255};
    ASSERT_EQ(image->SetPixel(150, 0, &almost), 0);
    EXPECT_EQ(QelBHJpegTools::CheckBlackBorder(image, 20, 30, 1), 0);
    EXPECT_EQ(QelBHJpegTools::CheckBlackBorder(image, 20, 31, 1), 10);
    EXPECT_EQ(QelBHJpegTools::CheckBlackBorder(nullptr, 20, 30, 1), 0);
    EXPECT_EQ(QelBHJpegTools::CheckBlackBorder(image, 0, 30, 1), 0);
}

TEST_F(ThumbnailTest, BlackBandsAreCutToThePictureOfTheAspect) {
    struct Case {
        const char* what;
        int32_t w, h, top, bottom, left, right;
        QelZSize aspect;
        bool cut;
        QelZRect crop;
    };
    const Case cases[] = {
        {"letterbox 94 + 94", 1000, 750, 94, 94, 0, 0, {16, 9}, true, {0, 94, 1000, 656}},
        {"letterbox 94 + 90: both 90", 1000, 750, 94, 90, 0, 0, {16, 9}, true, {0, 90, 1000, 660}},
        {"letterbox 40 + 94: too thin", 1000, 750, 40, 94, 0, 0, {16, 9}, false, {}},
        {"letterbox top only", 1000, 750, 94, 0, 0, 0, {16, 9}, false, {}},
        {"pillarbox 200 + 200", 1600, 900, 0, 0, 200, 200, {4, 3}, true, {200, 0, 1400, 900}},
        {"own aspect", 1000, 750, 94, 94, 0, 0, {4, 3}, false, {}},
        {"no aspect over a dark image: empty crop", 64, 48, 48, 0, 0, 0, {0, 0}, false, {}},
    };
    for (const Case& c : cases) {
        QelZTccb* image = Banded(c.w, c.h, c.top, c.bottom, c.left, c.right);
        QelZTccb* out = QelBHJpegTools::RemoveBlackBorder(image, c.aspect, 30);
        EXPECT_EQ(out != nullptr, c.cut) << c.what;
        if (out) {
            const QelZRect v = out->GetValidRect();
            EXPECT_EQ(v, QelZRect(0, 0, c.crop.right - c.crop.left, c.crop.bottom - c.crop.top)) << c.what;
            // The cut image is the crop of the source, pixel for pixel.
            const Picture a = ToPicture(out, v), b = ToPicture(image, c.crop);
            EXPECT_EQ(a.pixels, b.pixels) << c.what;
            EXPECT_EQ(out->DisposeMySelf(), 0);
        }
        image->DisposeMySelf();
    }
}

TEST_F(ThumbnailTest, QuarterTurnsMovePixelsExactly) {
    QelZTccb* image = Scene(37, 21);
    const Picture src = ToPicture(image, QelZRect(0, 0, 37, 21));
    for (int ccw : {90, 180, 270}) {
        QelZTccb* out = NewImage();
        const QelZRect dst = ccw == 180 ? QelZRect(0, 0, 37, 21) : QelZRect(0, 0, 21, 37);
        ASSERT_TRUE(QelFTccbRotate::Rotate(image, nullptr, 0, 0, out, &dst, QelZPoint(0, 0), ccw, 1, nullptr,
                                           nullptr, nullptr, nullptr));
        EXPECT_EQ(out->GetValidRect(), dst);
        const Picture p = ToPicture(out, dst);
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x) {
                int sx, sy;  // the source pixel that lands at (x, y) of a counter-clockwise turn
                if (ccw == 90) {
                    sx = 36 - y;
                    sy = x;
                } else if (ccw == 180) {
                    sx = 36 - x;
                    sy = 20 - y;
                } else {
                    sx = y;
                    sy = 20 - x;
                }
                ASSERT_EQ(0, std::memcmp(&p.pixels[(size_t(y) * p.width + x) * 3],
                                         &src.pixels[(size_t(sy) * 37 + sx) * 3], 3))
                    << ccw << " at " << x << "," << y;
            }
        out->DisposeMySelf();
    }
    QelZTccb* out = NewImage();
    EXPECT_FALSE(QelFTccbRotate::Rotate(image, nullptr, 0, 0, out, nullptr, QelZPoint(0, 0), 45, 1, nullptr, nullptr,
                                        nullptr, nullptr));
}

TEST_F(ThumbnailTest, ThumbnailsFitTheirBoxAndTurn) {
    struct Case {
        int32_t w, h;
        bool box;
        int32_t angle;
        QelZSize expect;
    };
    const Case cases[] = {
        {2000, 1500, false, 0, {200, 150}},  {1500, 2000, false, 0, {150, 200}}, {100, 80, false, 0, {100, 80}},
        {2000, 1500, false, 90, {150, 200}}, {2000, 1500, false, 270, {150, 200}},
        {2000, 1500, false, 180, {200, 150}}, {640, 480, true, 0, {160, 120}},
    };
    for (const Case& c : cases) {
        QelZTccb* image = Scene(c.w, c.h);
        QelZStorageMemoryWrite out;
        QelZSize box(160, 160);
        ASSERT_EQ(QelBHJpegTools::MakeThumbJpegData(image, out, c.angle, c.box ? &box : nullptr, 0, 1, 100, true,
                                                    false, 72, 72, 80),
                  0)
            << c.w << "x" << c.h << " " << c.angle;
        const std::vector<uint8_t> jpeg = Bytes(out);
        EXPECT_EQ(SizeOf(jpeg), c.expect) << c.w << "x" << c.h << " " << c.angle;
        PeersAccept(jpeg, std::to_string(c.w) + "x" + std::to_string(c.h));
        image->DisposeMySelf();
    }
}

TEST_F(ThumbnailTest, TheBudgetSearchKeepsTheHighestQualityThatFits) {
    QelZTccb* image = Scene(200, 150);
    QelZSize box(200, 150);
    std::vector<std::vector<uint8_t>> at(101);
    for (int q = 55; q <= 91; ++q) {
        QelZStorageMemoryWrite s;
        ASSERT_EQ(QelBHJpegTools::WriteJpegData2Storage(image, s, q, false, true, 72, 72), 0);
        at[size_t(q)] = Bytes(s);
    }
    // The expected pick: the highest quality of [lo, hi) within the budget (sizes grow here).
    for (int q = 62; q <= 90; ++q) ASSERT_GE(at[size_t(q)].size(), at[size_t(q - 1)].size()) << q;
    struct Case {
        int32_t lo, hi;
        int64_t budget;
        int16_t status;
        int expectQuality;
    };
    const Case cases[] = {
        {61, 90, int64_t(at[80].size()) + 1, 0, 80},
        {61, 90, int64_t(at[75].size()), 0, 75},      // the first quality tried, an exact fit
        {61, 90, int64_t(at[90].size()) + 100, 0, 89},  // 90 itself is never used
        {61, 90, int64_t(at[61].size()) - 1, -2, 0},
        {90, 91, int64_t(at[90].size()), 0, 90},
        {90, 91, int64_t(at[90].size()) - 1, -2, 0},
        {90, 90, 1000000, -2, 0},
        {70, 60, 1000000, -2, 0},
    };
    for (const Case& c : cases) {
        QelZStorageMemoryWrite out;
        EXPECT_EQ(QelBHJpegTools::MakeThumbJpegData(image, out, 0, &box, int32_t(c.budget), c.lo, c.hi, false, true,
                                                    72, 72, 75),
                  c.status)
            << c.lo << ".." << c.hi << " budget " << c.budget;
        if (c.status == 0) {
            EXPECT_EQ(Bytes(out), at[size_t(c.expectQuality)]) << c.lo << ".." << c.hi << " budget " << c.budget;
            QelZBuffer<uint8_t> buffer;
            ASSERT_EQ(QelBHJpegTools::MakeThumbJpegData(image, &buffer, 0, &box, int32_t(c.budget), c.lo, c.hi,
                                                        false, true, 72, 72, 75),
                      0);
            EXPECT_EQ(std::vector<uint8_t>(buffer.GetData(), buffer.GetData() + buffer.GetCount()),
                      at[size_t(c.expectQuality)]);
        } else {
            EXPECT_EQ(out.GetLength(), 0);
        }
    }
}

// A JFIF stream of the image with a JFXX segment of the given extension code and payload
// inserted after its JFIF segment.
std::vector<uint8_t> WithJfxx(std::vector<uint8_t> main, uint8_t code, const std::vector<uint8_t>& payload) {
    const size_t at = 4 + ((size_t(main[4]) << 8) | main[5]);  // after SOI and the JFIF APP0
    std::vector<uint8_t> seg = {0xFF, 0xE0, 0, 0, 'J', 'F', 'X', 'X', 0, code};
    seg.insert(seg.end(), payload.begin(), payload.end());
    const size_t length = seg.size() - 2;
    seg[2] = uint8_t(length >> 8);
    seg[3] = uint8_t(length);
    main.insert(main.begin() + long(at), seg.begin(), seg.end());
    return main;
}

TEST_F(ThumbnailTest, JfxxThumbnailsAreFoundAndOtherCodesRefused) {
    QelZTccb* main = Scene(96, 64, 5);
    QelZTccb* small = Scene(40, 24, 9);
    QelZStorageMemoryWrite m, t;
    ASSERT_EQ(QelBHJpegTools::StoreJpeg(main, m, 85, QelBHJPEGEncoder::FORMAT_422, nullptr, nullptr, 1, 0, false,
                                        false),
              0);
    ASSERT_EQ(QelBHJpegTools::WriteJpegData2Storage(small, t, 90, false, true, 72, 72), 0);
    const std::vector<uint8_t> thumb = Bytes(t);
    for (uint8_t code : {uint8_t(0x10), uint8_t(0x11), uint8_t(0x13)}) {
        std::vector<uint8_t> file = WithJfxx(Bytes(m), code, thumb);
        QelZStorageMemory s(file.data(), int32_t(file.size()));
        QelZSize size(0, 0);
        QelZTccb* got = NewImage();
        const int16_t st = QelBHJpegTools::ReadJpegThumbnail(s, got, &size);
        if (code != 0x10) {
            EXPECT_EQ(st, -1) << int(code);
        } else {
            ASSERT_EQ(st, 0);
            EXPECT_EQ(size, QelZSize(40, 24));
            Picture ours = ToPicture(got, QelZRect(0, 0, 40, 24)), expect;
            ASSERT_TRUE(decodertest::Decode(thumb, false, false, section, &expect));
            EXPECT_EQ(ours.pixels, expect.pixels);
            // Without an image only the size is told.
            QelZStorageMemory again(file.data(), int32_t(file.size()));
            size = QelZSize(0, 0);
            EXPECT_EQ(QelBHJpegTools::ReadJpegThumbnail(again, nullptr, &size), 0);
            EXPECT_EQ(size, QelZSize(40, 24));
        }
        got->DisposeMySelf();
    }
    // An Exif thumbnail comes first; a broken one gives way to the JFXX one.
    QelZBuffer<uint8_t> exifThumb;
    QelZTccb* other = Scene(48, 32, 11);
    QelZSize box(48, 32);
    ASSERT_EQ(QelBHJpegTools::MakeThumbJpegData(other, &exifThumb, 0, &box, 0, 1, 100, false, true, 72, 72, 90), 0);
    QelZStorageMemoryWrite e;
    ASSERT_EQ(QelBHJpegTools::StoreJpeg(main, e, 85, QelBHJPEGEncoder::FORMAT_EXIF_422, nullptr, &exifThumb, 1, 0,
                                        false, false),
              0);
    std::vector<uint8_t> both = Bytes(e);
    std::vector<uint8_t> jfxx = {0xFF, 0xE0, 0, 0, 'J', 'F', 'X', 'X', 0, 0x10};
    jfxx.insert(jfxx.end(), thumb.begin(), thumb.end());
    jfxx[2] = uint8_t((jfxx.size() - 2) >> 8);
    jfxx[3] = uint8_t(jfxx.size() - 2);
    both.insert(both.begin() + 2, jfxx.begin(), jfxx.end());
    for (bool broken : {false, true}) {
        std::vector<uint8_t> file = both;
        if (broken) {
            // The Exif thumbnail's SOI is the first FF D8 after the JFXX segment's stream.
            for (size_t i = 2 + jfxx.size(); i + 1 < file.size(); ++i)
                if (file[i] == 0xFF && file[i + 1] == 0xD8) {
                    file[i] = file[i + 1] = 0;
                    break;
                }
        }
        QelZStorageMemory st(file.data(), int32_t(file.size()));
        QelZSize size(0, 0);
        EXPECT_EQ(QelBHJpegTools::ReadJpegThumbnail(st, nullptr, &size), 0);
        EXPECT_EQ(size, broken ? QelZSize(40, 24) : QelZSize(48, 32)) << broken;
    }
    // No thumbnail at all.
    std::vector<uint8_t> plain = Bytes(m);
    QelZStorageMemory s(plain.data(), int32_t(plain.size()));
    EXPECT_EQ(QelBHJpegTools::ReadJpegThumbnail(s, nullptr, nullptr), -1);
}

TEST_F(ThumbnailTest, CameraThumbnailsMatchExiftool) {
    MORVELIN_REQUIRE_SAMPLES();
    if (!morvelin_jpeg_test::HaveTool("exiftool") || !morvelin_jpeg_test::HaveTool("djpeg"))
        GTEST_SKIP() << "exiftool or djpeg missing";
    int compared = 0;
    for (const std::string& file : morvelin_jpeg_test::SampleJpegFiles()) {
        std::string thumb;
        morvelin_jpeg_test::RunCommand("exiftool -b -ThumbnailImage " + dcttest::Quote(file) + " 2>/dev/null", &thumb);
        std::vector<uint8_t> bytes = morvelin_jpeg_test::ReadBytes(file);
        QelZStorageMemory s(bytes.data(), int32_t(bytes.size()));
        QelZTccb* got = NewImage();
        QelZSize size(0, 0);
        const int16_t st = QelBHJpegTools::ReadJpegThumbnail(s, got, &size);
        Picture theirs;
        const std::vector<uint8_t> tb(thumb.begin(), thumb.end());
        if (thumb.size() < 4 || !decodertest::Djpeg(tb, "-dct int -nosmooth", dir.file("t.jpg"), &theirs) ||
            theirs.channels != 3) {
            got->DisposeMySelf();
            continue;
        }
        ASSERT_EQ(st, 0) << file;
        EXPECT_EQ(size, QelZSize(theirs.width, theirs.height)) << file;
        const decodertest::Comparison c =
            decodertest::Compare(ToPicture(got, QelZRect(0, 0, size.cx, size.cy)), theirs);
        EXPECT_GE(c.psnr, 48.0) << file;
        ++compared;
        got->DisposeMySelf();
    }
    std::printf("camera thumbnails compared: %d\n", compared);
}

TEST_F(ThumbnailTest, TheThumbnailOfATurnFollowsItsKind) {
    QelZTccb* main = Scene(1600, 1200, 7);
    QelZTccb* small = Scene(160, 120, 8);
    QelZBuffer<uint8_t> thumb;
    QelZSize box(160, 120);
    ASSERT_EQ(QelBHJpegTools::MakeThumbJpegData(small, &thumb, 0, &box, 0, 1, 100, false, true, 72, 72, 90), 0);
    QelZStorageMemoryWrite file;
    QelBHJpegQuality quality;
    quality.SetQualityValue(85);
    ASSERT_EQ(QelBHJpegTools::StoreJpeg2(main, file, quality, QelBHJPEGEncoder::FORMAT_EXIF_422, nullptr, &thumb,
                                         1, 0, false, false, 72),
              0);
    std::vector<uint8_t> bytes = Bytes(file);
    struct Case {
        int32_t kind, angle;
        QelZSize expect;
    };
    const Case cases[] = {{1, 90, {90, 120}}, {4, 90, {120, 90}}, {2, 90, {90, 120}},
                          {1, 180, {160, 120}}, {1, 270, {90, 120}}, {4, 270, {120, 90}}};
    for (const Case& c : cases) {
        QelZStorageMemory s(bytes.data(), int32_t(bytes.size()));
        QelZBuffer<uint8_t> out;
        ASSERT_EQ(QelBHJpegTools::CreateThumbnailInternal(s, out, c.angle, c.kind, main), 0) << c.kind;
        const std::vector<uint8_t> jpeg(out.GetData(), out.GetData() + out.GetCount());
        EXPECT_EQ(SizeOf(jpeg), c.expect) << "kind " << c.kind << " angle " << c.angle;
        PeersAccept(jpeg, "kind " + std::to_string(c.kind));
    }
    // Through the rotation: the turned file carries the new thumbnail in its Exif IFD1.
    for (const Case& c : {Case{1, 90, {90, 120}}, Case{4, 90, {120, 90}}, Case{2, 90, {90, 120}}}) {
        QelZStorageMemory s(bytes.data(), int32_t(bytes.size()));
        QelZStorageMemoryWrite turned;
        ASSERT_EQ(QelBHJpegTools::Rotate(s, turned, c.angle, main, true, nullptr, nullptr, false, true, c.kind), 0);
        std::vector<uint8_t> t = Bytes(turned);
        QelZStorageMemory back(t.data(), int32_t(t.size()));
        QelZSize size(0, 0);
        EXPECT_EQ(QelBHJpegTools::ReadJpegThumbnail(back, nullptr, &size), 0);
        EXPECT_EQ(size, c.expect) << "kind " << c.kind;
        if (morvelin_jpeg_test::HaveTool("exiftool")) {
            const std::string path = dir.file("turned.jpg");
            morvelin_jpeg_test::WriteBytes(path, t);
            std::string thumb;
            morvelin_jpeg_test::RunCommand("exiftool -b -ThumbnailImage " + dcttest::Quote(path), &thumb);
            EXPECT_EQ(SizeOf(std::vector<uint8_t>(thumb.begin(), thumb.end())), c.expect) << "kind " << c.kind;
        }
    }
    // Without a new thumbnail the old one stays, unturned.
    {
        QelZStorageMemory s(bytes.data(), int32_t(bytes.size()));
        QelZStorageMemoryWrite turned;
        ASSERT_EQ(QelBHJpegTools::Rotate(s, turned, 90, nullptr, true, nullptr, nullptr, false, false, 1), 0);
        std::vector<uint8_t> t = Bytes(turned);
        QelZStorageMemory back(t.data(), int32_t(t.size()));
        QelZSize size(0, 0);
        EXPECT_EQ(QelBHJpegTools::ReadJpegThumbnail(back, nullptr, &size), 0);
        EXPECT_EQ(size, QelZSize(160, 120));
    }
    // A file without an embedded thumbnail gets none.
    QelZStorageMemoryWrite bare;
    ASSERT_EQ(QelBHJpegTools::StoreJpeg2(main, bare, quality, QelBHJPEGEncoder::FORMAT_422, nullptr, nullptr, 1, 0,
                                         false, false, 72),
              0);
    std::vector<uint8_t> b = Bytes(bare);
    QelZStorageMemory s(b.data(), int32_t(b.size()));
    QelZBuffer<uint8_t> out;
    EXPECT_EQ(QelBHJpegTools::CreateThumbnailInternal(s, out, 90, 1, main), 0);
    EXPECT_EQ(out.GetCount(), 0);
}

}  // namespace
