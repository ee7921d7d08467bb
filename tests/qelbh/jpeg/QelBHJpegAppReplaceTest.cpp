// APP segment replacement: the Exif segment of every camera JPEG of the samples folder replaced
// from a changed model (exiftool reads the new value; the rest of the file, trailing bytes
// included, is byte-identical); the placement cases; stripping; refusals; Rotate2.
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "DecoderTestSupport.h"
#include "SourceTestSupport.h"
#include "qelbh/jpeg/QelBHJpegAppReplace.h"
#include "qelbh/jpeg/QelBHJpegTools.h"
#include "qelz/exif/QelZJpegAppContainer.h"
#include "qelz/exif/QelZTiffExif.h"
#include "qelz/io/QelZStorageMemory.h"
#include "qelz/io/QelZStorageMemoryWrite.h"
#include "qelz/tccb/TccbTestSupport.h"

namespace {

using dcttest::Picture;
using morvelin_jpeg_test::RunCommand;

std::vector<uint8_t> Bytes(QelZStorageMemoryWrite& s) {
    return std::vector<uint8_t>(s.GetPointer(), s.GetPointer() + s.GetLength());
}

struct Segment {
    uint8_t marker;
    size_t offset;
    std::string head;  // the first bytes of the payload
};

// The segments up to and including the first scan header.
std::vector<Segment> Segments(const std::vector<uint8_t>& jpeg) {
    std::vector<Segment> out;
    size_t at = 2;
    while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF) {
        const uint8_t m = jpeg[at + 1];
        const size_t length = (size_t(jpeg[at + 2]) << 8) | jpeg[at + 3];
        const size_t n = std::min<size_t>(length > 2 ? length - 2 : 0, 4);
        out.push_back({m, at, std::string(jpeg.begin() + long(at + 4), jpeg.begin() + long(at + 4 + n))});
        if (m == 0xDA) break;
        at += 2 + length;
    }
    return out;
}

std::vector<uint8_t> Markers(const std::vector<uint8_t>& jpeg) {
    std::vector<uint8_t> m;
    for (const Segment& s : Segments(jpeg)) m.push_back(s.marker);
    return m;
}

// The offset of the first segment that is not APPn.
size_t FirstOther(const std::vector<uint8_t>& jpeg) {
    for (const Segment& s : Segments(jpeg))
        if (s.marker < 0xE0 || s.marker > 0xEF) return s.offset;
    return jpeg.size();
}

std::vector<uint8_t> Seg(uint8_t marker, const std::string& payload) {
    std::vector<uint8_t> s(payload.size() + 4);
    s[0] = 0xFF;
    s[1] = marker;
    s[2] = uint8_t((payload.size() + 2) >> 8);
    s[3] = uint8_t(payload.size() + 2);
    std::memcpy(s.data() + 4, payload.data(), payload.size());
    return s;
}

// A stream: SOI, the given segments, then the rest of a real stream from its first non-APPn
// segment.
std::vector<uint8_t> Build(const std::vector<std::vector<uint8_t>>& segments, const std::vector<uint8_t>& body) {
    std::vector<uint8_t> out = {0xFF, 0xD8};
    for (const auto& s : segments) out.insert(out.end(), s.begin(), s.end());
    out.insert(out.end(), body.begin() + long(FirstOther(body)), body.end());
    return out;
}

class AppReplaceTest : public tccbtest::StoreFixture {
protected:
    std::vector<uint8_t> Cjpeg(int w, int h, const std::string& options) {
        return decodertest::Cjpeg(sourcetest::Synthetic(w, h, 4), options, dir.file("c"));
    }
    static int16_t Replace1(std::vector<uint8_t> src, const QelZJpegAppContainer& apps, std::vector<uint8_t>* out) {
        QelZStorageMemory in(src.data(), int32_t(src.size()));
        QelZStorageMemoryWrite target;
        QelBHJpegAppReplace replace;
        const int16_t st = replace.ReplaceApp1(in, target, apps);
        *out = Bytes(target);
        return st;
    }
    static int16_t Replace(std::vector<uint8_t> src, QelZJpegAppContainer* apps, std::vector<uint8_t>* out) {
        QelZStorageMemory in(src.data(), int32_t(src.size()));
        QelZStorageMemoryWrite target;
        QelBHJpegAppReplace replace;
        const int16_t st = apps ? replace.ReplaceApp(in, target, apps) : replace.StripAppData(in, target);
        *out = Bytes(target);
        return st;
    }
};

TEST_F(AppReplaceTest, CameraExifIsReplacedAndTheRestCopiedByteForByte) {
    MORVELIN_REQUIRE_SAMPLES();
    if (!morvelin_jpeg_test::HaveTool("exiftool")) GTEST_SKIP() << "exiftool missing";
    int replaced = 0;
    for (const std::string& file : morvelin_jpeg_test::SampleJpegFiles()) {
        std::vector<uint8_t> src = morvelin_jpeg_test::ReadBytes(file);
        const std::vector<uint8_t> trailer = {0x00, 0x11, 0xFF, 0xD9, 'e', 'n', 'd'};
        src.insert(src.end(), trailer.begin(), trailer.end());
        QelZStorageMemory in(src.data(), int32_t(src.size()));
        QelZTiffExif model;
        if (model.Read(&in) != 0) continue;
        // Files whose model has no main directory (no Exif segment) have nothing to replace.
        if (model.InsertOrReplaceOrientation(QelZTiffExifTypeDefine::_ORIENTATION(7), 0) != 0) continue;
        QelZJpegAppContainer apps;
        if (apps.SetApp1From(&model) != 0 || apps.GetAppDataCount(1) < 1) continue;
        std::vector<uint8_t> out;
        ASSERT_EQ(Replace1(src, apps, &out), 0) << file;
        const std::string path = dir.file("r.jpg");
        morvelin_jpeg_test::WriteBytes(path, out);
        std::string text;
        RunCommand("exiftool -s -s -s -n -Orientation " + dcttest::Quote(path), &text);
        EXPECT_EQ(text, "7\n") << file;
        const size_t a = FirstOther(src), b = FirstOther(out);
        ASSERT_EQ(src.size() - a, out.size() - b) << file;
        EXPECT_TRUE(std::equal(src.begin() + long(a), src.end(), out.begin() + long(b))) << file;
        int exifSegments = 0;
        for (const Segment& s : Segments(out)) exifSegments += s.marker == 0xE1 && s.head == std::string("Exif", 4);
        EXPECT_EQ(exifSegments, 1) << file;
        ++replaced;
    }
    std::printf("camera files rewritten: %d\n", replaced);
    EXPECT_GT(replaced, 0);
}

TEST_F(AppReplaceTest, TheNewExifStandsAfterTheLeadingApp0) {
    const std::vector<uint8_t> body = Cjpeg(32, 16, "-sample 2x2");
    ASSERT_FALSE(body.empty());
    const std::string exifOld = std::string("Exif\0\0old", 9), exifNew = std::string("Exif\0\0new", 9);
    QelZJpegAppContainer apps;
    ASSERT_EQ(apps.SetAppData(1, exifNew.data(), int32_t(exifNew.size())), 0);
    const std::vector<uint8_t> app0 = Seg(0xE0, std::string("JFIF\0\1\1\0\0\1\0\1\0\0", 14));
    const std::vector<uint8_t> xmp = Seg(0xE1, std::string("http://ns.adobe.com/xap/1.0/\0<x/>", 33));
    const std::vector<uint8_t> icc = Seg(0xE2, std::string("ICC_PROFILE\0\1\1", 14));
    struct Case {
        const char* what;
        std::vector<std::vector<uint8_t>> in;
        std::vector<std::pair<uint8_t, std::string>> expect;  // APP segments of the result
    };
    const Case cases[] = {
        {"APP0 APP1", {app0, Seg(0xE1, exifOld)}, {{0xE0, "JFIF"}, {0xE1, "Exif"}}},
        {"APP0 APP2 APP1", {app0, icc, Seg(0xE1, exifOld)}, {{0xE0, "JFIF"}, {0xE1, "Exif"}, {0xE2, "ICC_"}}},
        {"no APP", {}, {{0xE1, "Exif"}}},
        {"XMP kept", {app0, Seg(0xE1, exifOld), xmp}, {{0xE0, "JFIF"}, {0xE1, "Exif"}, {0xE1, "http"}}},
        {"XMP first", {xmp, Seg(0xE1, exifOld)}, {{0xE1, "Exif"}, {0xE1, "http"}}},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> src = Build(c.in, body);
        std::vector<uint8_t> out;
        ASSERT_EQ(Replace1(src, apps, &out), 0) << c.what;
        std::vector<std::pair<uint8_t, std::string>> got;
        for (const Segment& s : Segments(out))
            if (s.marker >= 0xE0 && s.marker <= 0xEF) got.emplace_back(s.marker, s.head);
        EXPECT_EQ(got, c.expect) << c.what;
        bool hasNew = false;
        for (size_t i = 0; i + exifNew.size() <= out.size(); ++i)
            hasNew = hasNew || std::memcmp(&out[i], exifNew.data(), exifNew.size()) == 0;
        EXPECT_TRUE(hasNew) << c.what;
        EXPECT_TRUE(std::equal(body.begin() + long(FirstOther(body)), body.end(), out.begin() + long(FirstOther(out))))
            << c.what;
    }
    // A container without APP1: 1, nothing written.
    QelZJpegAppContainer none;
    std::vector<uint8_t> out;
    EXPECT_EQ(Replace1(body, none, &out), 1);
    EXPECT_TRUE(out.empty());
    // Not a JPEG: -1.
    EXPECT_EQ(Replace1(std::vector<uint8_t>(3000, 7), apps, &out), -1);
}

TEST_F(AppReplaceTest, StripAndReplaceAllKeepTheImage) {
    const std::vector<uint8_t> body = Cjpeg(48, 32, "-sample 2x1");
    const std::vector<uint8_t> src = Build({Seg(0xE0, std::string("JFIF\0\1\1\0\0\1\0\1\0\0", 14)),
                                            Seg(0xE1, std::string("Exif\0\0xx", 8)),
                                            Seg(0xE2, "ICC_PROFILE"), Seg(0xFE, "comment")},
                                           body);
    std::vector<uint8_t> out;
    ASSERT_EQ(Replace(src, nullptr, &out), 0);
    for (uint8_t m : Markers(out)) EXPECT_TRUE(m == 0xDB || m == 0xC0 || m == 0xC4 || m == 0xDA) << int(m);
    Picture a, b;
    ASSERT_TRUE(decodertest::Decode(src, false, false, section, &a));
    ASSERT_TRUE(decodertest::Decode(out, false, false, section, &b));
    EXPECT_EQ(a.pixels, b.pixels);

    QelZJpegAppContainer apps;
    ASSERT_EQ(apps.SetAppData(2, "ICC_PROFILE", 11), 0);
    ASSERT_EQ(apps.SetAppData(0, std::string("JFIF\0\1\1\0\0\1\0\1\0\0", 14).data(), 14), 0);
    ASSERT_EQ(Replace(src, &apps, &out), 0);
    const std::vector<uint8_t> markers = Markers(out);
    ASSERT_GE(markers.size(), 3u);
    EXPECT_EQ(markers[0], 0xE0);
    EXPECT_EQ(markers[1], 0xE2);
    EXPECT_EQ(std::count(markers.begin(), markers.end(), 0xFE), 0);

    // Restart intervals and progressive frames are not rewritten.
    EXPECT_EQ(Replace(Cjpeg(48, 32, "-restart 1"), nullptr, &out), -1);
    EXPECT_EQ(Replace(Cjpeg(48, 32, "-progressive"), nullptr, &out), -1);
}

TEST_F(AppReplaceTest, Rotate2WritesTheContainersExif) {
    if (!morvelin_jpeg_test::HaveTool("exiftool")) GTEST_SKIP() << "exiftool missing";
    std::vector<uint8_t> src = Cjpeg(64, 32, "-sample 2x2");
    const std::string path = dir.file("e.jpg");
    morvelin_jpeg_test::WriteBytes(path, src);
    ASSERT_EQ(RunCommand("exiftool -q -overwrite_original -Orientation#=1 -Artist=someone " + dcttest::Quote(path),
                         nullptr),
              0);
    src = morvelin_jpeg_test::ReadBytes(path);
    QelZStorageMemory in0(src.data(), int32_t(src.size()));
    QelZTiffExif model;
    ASSERT_EQ(model.Read(&in0), 0);
    ASSERT_EQ(model.InsertOrReplaceOrientation(QelZTiffExifTypeDefine::_ORIENTATION(1), 0), 0);
    QelZJpegAppContainer apps;
    ASSERT_EQ(apps.SetApp1From(&model), 0);

    auto run = [&](const QelZJpegAppContainer* a, int32_t kind, bool force, std::vector<uint8_t>* out) {
        QelZStorageMemory in(src.data(), int32_t(src.size()));
        QelZStorageMemoryWrite target;
        QelZSize s, t;
        const int16_t st = QelBHJpegTools::Rotate2(in, target, 90, nullptr, force, &s, &t, false, kind, a);
        *out = Bytes(target);
        return st;
    };
    std::vector<uint8_t> plain, viaRotate, withApps;
    ASSERT_EQ(run(nullptr, 1, true, &plain), 0);
    {
        QelZStorageMemory in(src.data(), int32_t(src.size()));
        QelZStorageMemoryWrite target;
        ASSERT_EQ(QelBHJpegTools::Rotate(in, target, 90, nullptr, true, nullptr, nullptr, false, false, 1), 0);
        viaRotate = Bytes(target);
    }
    EXPECT_EQ(plain, viaRotate);
    ASSERT_EQ(run(&apps, 1, true, &withApps), 0);
    morvelin_jpeg_test::WriteBytes(path, withApps);
    std::string text;
    RunCommand("exiftool -s -s -s -Artist " + dcttest::Quote(path), &text);
    EXPECT_EQ(text, "someone\n");
    Picture a, b;
    ASSERT_TRUE(decodertest::Decode(plain, false, false, section, &a));
    ASSERT_TRUE(decodertest::Decode(withApps, false, false, section, &b));
    EXPECT_EQ(a.pixels, b.pixels);
    EXPECT_EQ(run(&apps, 3, true, &withApps), -1);
    EXPECT_EQ(run(&apps, 2, true, &withApps), -100);  // a thumbnail asked for without an image
    // A cut without force: 1, target untouched.
    std::vector<uint8_t> odd = Cjpeg(64, 40, "-sample 2x2");
    src = odd;
    EXPECT_EQ(run(&apps, 1, false, &withApps), 1);
    EXPECT_TRUE(withApps.empty());
}

}  // namespace
