// The Exif value getters on real camera JPEG files against exiftool -n: every value exiftool
// reports from IFD0, the Exif, GPS and interoperability directories equals the getter's, and
// every value it does not report is the getter's missing-value marker; and the orientation
// rewritten inside the files.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <dirent.h>

#include <gtest/gtest.h>

#include "qelz/exif/ExifModelBuilder.h"
#include "qelz/exif/PeerTools.h"
#include "qelz/io/QelZStorageMemBrowse.h"
#include "qelz/io/QelZStorageMemory.h"
#include "support/TestSupport.h"

namespace {

using exif_test::kNoValue;
using exif_test::Str;
using morvelin_peer::JsonValue;
using M = QelZTiffExif;

std::vector<std::string> CameraJpegs() {
    std::vector<std::string> files;
    const std::string dir = morvelin_test::SamplesDir() + "/jpeg";
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            const size_t dot = name.rfind('.');
            if (dot == std::string::npos) continue;
            std::string ext = name.substr(dot + 1);
            for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
            if (ext == "jpg" || ext == "jpeg") files.push_back(dir + "/" + name);
        }
        closedir(d);
    }
    std::sort(files.begin(), files.end());
    return files;
}

// exiftool's number: a JSON number, or the first number of a list printed as text.
bool Number(const JsonValue* v, double* out) {
    if (!v) return false;
    if (v->kind == JsonValue::kNumber) {
        *out = v->number;
        return true;
    }
    if (v->kind != JsonValue::kString) return false;
    char* end = nullptr;
    *out = std::strtod(v->text.c_str(), &end);
    return end != v->text.c_str();
}

std::string Text(const JsonValue* v) { return v ? v->text : std::string(); }

std::string TrimRight(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    return s;
}

bool Close(double a, double b, double relative) {
    return std::fabs(a - b) <= relative * std::max(std::fabs(a), std::fabs(b)) + 1e-9;
}

}  // namespace

TEST(QelZTiffExifSampleValues, CameraJpegsEqualExiftool) {
    MORVELIN_REQUIRE_SAMPLES();
    MORVELIN_REQUIRE_TOOL("exiftool");
    const std::vector<std::string> files = CameraJpegs();
    ASSERT_GE(files.size(), 20u);
    std::map<std::string, JsonValue> peer;
    std::string err;
    ASSERT_TRUE(morvelin_peer::RunExiftoolJson("-n -G1", files, &peer, &err)) << err;

    size_t compared = 0, markers = 0;
    int withExif = 0;
    for (const std::string& path : files) {
        SCOPED_TRACE(path);
        const std::string data = morvelin_test::ReadWholeFile(path);
        exif_test::TestModel m;
        m.EnableReadMakerNote(0);
        QelZStorageMemBrowse s(data.data(), uint32_t(data.size()));
        ASSERT_EQ(m.Read(&s), 0);
        ASSERT_EQ(peer.count(path), 1u);
        const JsonValue& p = peer[path];
        auto key = [&](const char* k) { return p.Find(k); };
        if (m.GetExifIFDCount() > 0) ++withExif;

        // Numbers: exiftool's value, or the marker when exiftool has none.
        const struct {
            const char* key;
            std::function<double()> ours;
            double missing;
            double relative;
        } numbers[] = {
            {"IFD0:Orientation", [&] { return double(m.GetOrientation(0)); }, -1, 0},
            {"ExifIFD:ExposureTime", [&] { return m.GetExifExposureTime(); }, kNoValue, 1e-6},
            {"ExifIFD:FNumber", [&] { return m.GetExifFNumber(); }, kNoValue, 1e-6},
            {"ExifIFD:ExposureProgram", [&] { return double(m.GetExifExposureProgram()); }, -1, 0},
            {"ExifIFD:ISO", [&] { return double(m.GetExifISOSpeedRatings()); }, INT32_MIN, 0},
            {"ExifIFD:ExposureCompensation", [&] { return m.GetExifExposureBiasValue(); }, kNoValue, 1e-6},
            {"ExifIFD:MeteringMode", [&] { return double(m.GetExifMeteringMode()); }, -1, 0},
            {"ExifIFD:FocalLength", [&] { return m.GetExifFocalLength(); }, kNoValue, 1e-6},
            {"ExifIFD:ColorSpace", [&] { return double(m.GetExifColorSpace()); }, -1, 0},
            {"ExifIFD:ExifImageWidth", [&] { return double(m.GetExifPixelXDimension()); }, INT32_MIN, 0},
            {"ExifIFD:ExifImageHeight", [&] { return double(m.GetExifPixelYDimension()); }, INT32_MIN, 0},
            {"ExifIFD:WhiteBalance", [&] { return double(m.GetExifWhiteBalance(0)); }, -1, 0},
            {"ExifIFD:FocalPlaneXResolution", [&] { return m.GetExifFocalPlaneXResolution(); }, kNoValue, 1e-6},
            {"ExifIFD:FocalPlaneYResolution", [&] { return m.GetExifFocalPlaneYResolution(); }, kNoValue, 1e-6},
            {"ExifIFD:FocalPlaneResolutionUnit", [&] { return double(m.GetExifFocalPlaneResolutionUnit()); }, -1, 0},
            {"InteropIFD:RelatedImageWidth", [&] { return double(m.GetIORelatedImageWidth()); }, -1, 0},
            {"InteropIFD:RelatedImageHeight", [&] { return double(m.GetIORelatedImageLength()); }, -1, 0},
            {"GPS:GPSAltitude", [&] { return m.GetGPSAltitude(); }, kNoValue, 1e-6},
            {"GPS:GPSAltitudeRef", [&] { return double(m.GetGPSAltitudeRef()); }, -1, 0},
            // exiftool gives the APEX values converted: seconds and F-number.
            {"ExifIFD:ShutterSpeedValue",
             [&] {
                 const double tv = m.GetExifShutterSpeedValue();
                 return tv == kNoValue ? kNoValue : std::pow(2.0, -tv);
             },
             kNoValue, 1e-6},
            {"ExifIFD:ApertureValue",
             [&] {
                 const double av = m.GetExifApertureValue();
                 return av == kNoValue ? kNoValue : std::pow(2.0, av / 2);
             },
             kNoValue, 1e-6},
            {"GPS:GPSLatitude",
             [&] {
                 double d, mi, se;
                 return m.GetGPSLatitude(&d, &mi, &se) == 0 ? d + mi / 60 + se / 3600 : kNoValue;
             },
             kNoValue, 1e-6},
            {"GPS:GPSLongitude",
             [&] {
                 double d, mi, se;
                 return m.GetGPSLongitude(&d, &mi, &se) == 0 ? d + mi / 60 + se / 3600 : kNoValue;
             },
             kNoValue, 1e-6},
        };
        for (const auto& n : numbers) {
            SCOPED_TRACE(n.key);
            double want = 0;
            const double got = n.ours();
            if (Number(key(n.key), &want)) {
                EXPECT_TRUE(Close(got, want, n.relative)) << "ours " << got << ", exiftool " << want;
                ++compared;
            } else if (!key(n.key)) {
                EXPECT_EQ(got, n.missing);
                ++markers;
            }
        }

        // Flash: bits 0-2 and the strobe fields; exposure mode folded to 0-3.
        double flash = 0;
        M::_EXIF_FLASH_STORBEMODE mode;
        M::_EXIF_FLASH_STORBEEXIST exist;
        M::_EXIF_FLASH_REDEYE red;
        const int32_t fired = m.GetExifFlash(&mode, &exist, &red);
        if (Number(key("ExifIFD:Flash"), &flash)) {
            const int32_t f = int32_t(flash);
            EXPECT_EQ(fired, f & 7);
            EXPECT_EQ(int32_t(mode), (f >> 3) & 3);
            EXPECT_EQ(int32_t(exist), (f >> 5) & 1);
            EXPECT_EQ(int32_t(red), (f >> 6) & 1);
            ++compared;
        } else {
            EXPECT_EQ(fired, -1);
        }
        double exposureMode = 0;
        if (Number(key("ExifIFD:ExposureMode"), &exposureMode)) {
            EXPECT_EQ(m.GetExifExposureMode(), exposureMode > 2 ? 3 : int32_t(exposureMode));
        } else {
            EXPECT_EQ(m.GetExifExposureMode(), -1);
        }

        // Texts (exiftool drops trailing blanks).
        QelZString make, model;
        if (m.GetMake(&make, 0) == 0) {
            EXPECT_EQ(TrimRight(Str(make)), TrimRight(Text(key("IFD0:Make"))));
        } else {
            EXPECT_EQ(key("IFD0:Make"), nullptr);
        }
        if (m.GetModel(&model, 0) == 0) {
            EXPECT_EQ(TrimRight(Str(model)), TrimRight(Text(key("IFD0:Model"))));
        } else {
            EXPECT_EQ(key("IFD0:Model"), nullptr);
        }
        EXPECT_EQ(TrimRight(Str(m.GetDateTime(0))), TrimRight(Text(key("IFD0:ModifyDate"))));
        EXPECT_EQ(Str(m.GetExifVersion()), Text(key("ExifIFD:ExifVersion")));
        EXPECT_EQ(Str(m.GetIOIndex()), Text(key("InteropIFD:InteropIndex")));
        EXPECT_EQ(Str(m.GetExifSubSecTimeOriginal()), Text(key("ExifIFD:SubSecTimeOriginal")));
        QelZString ref;
        if (m.GetGPSLatitudeRef(&ref) == 0) {
            EXPECT_EQ(Str(ref), Text(key("GPS:GPSLatitudeRef")));
        }
        const std::string version = Text(key("GPS:GPSVersionID"));
        if (!version.empty()) {
            std::string dotted = version;
            for (char& c : dotted)
                if (c == ' ') c = '.';
            EXPECT_EQ(Str(m.GetStringGPSVersionID()), dotted);
        }

        // The values with their fallbacks.
        double t = 0, tvSeconds = 0, f = 0, avF = 0;
        const bool haveT = Number(key("ExifIFD:ExposureTime"), &t) && t >= 0.00001 && t <= 10000;
        const bool haveTv = Number(key("ExifIFD:ShutterSpeedValue"), &tvSeconds) && tvSeconds >= 0.00001 &&
                            tvSeconds <= 10000;
        if (haveT) {
            EXPECT_TRUE(Close(m.GetExif_ExposureTime(), t, 1e-6)) << m.GetExif_ExposureTime() << " " << t;
        } else if (haveTv) {
            EXPECT_TRUE(Close(m.GetExif_ExposureTime(), tvSeconds, 1e-6));
        } else {
            EXPECT_EQ(m.GetExif_ExposureTime(), kNoValue);
        }
        const bool haveF = Number(key("ExifIFD:FNumber"), &f) && f >= 0.1 && f <= 100;
        const bool haveAv = Number(key("ExifIFD:ApertureValue"), &avF);
        if (haveF) {
            EXPECT_TRUE(Close(m.GetExif_FNumber(), f, 1e-6));
        } else if (haveAv && avF >= 0.1 && avF <= 100) {
            EXPECT_TRUE(Close(m.GetExif_FNumber(), avF, 0.03)) << m.GetExif_FNumber() << " " << avF;
        } else if (!haveAv) {
            EXPECT_EQ(m.GetExif_FNumber(), kNoValue);
        }

        const std::string original = Text(key("ExifIFD:DateTimeOriginal"));
        const std::string shown = Str(m.GetExif_DateTimeOriginal());
        if (original.size() == 19) {
            std::string expect = original;
            if (expect[4] == ':' && expect[7] == ':') expect[4] = expect[7] = '/';
            const std::string sub = Text(key("ExifIFD:SubSecTimeOriginal"));
            if (!sub.empty()) expect += "." + sub;
            EXPECT_EQ(shown, expect);
            EXPECT_EQ(Str(m.GetStringExifAP_DT()), expect);
        } else {
            EXPECT_EQ(shown, "");
        }
        const std::string digitized = Text(key("ExifIFD:CreateDate"));
        if (digitized.size() == 19) {
            EXPECT_EQ(Str(m.GetExif_DateTimeDigitized()).substr(0, 19).substr(11), digitized.substr(11));
        } else {
            EXPECT_EQ(Str(m.GetExif_DateTimeDigitized()), "");
        }

        // The light value of the APEX set, when every part comes from the same tags exiftool used.
        double lv = 0, iso = 0;
        if (haveT && haveF && Number(key("Composite:LightValue"), &lv) && Number(key("ExifIFD:ISO"), &iso) &&
            !key("ExifIFD:ApertureValue") && !key("ExifIFD:ShutterSpeedValue")) {
            double bv;
            m.GetExif_AvTvSvBvEv(nullptr, nullptr, nullptr, &bv, nullptr);
            EXPECT_NEAR(bv + 5, lv, 1e-6);
        }
    }
    EXPECT_GE(withExif, 20);
    EXPECT_GE(compared, 300u);
    EXPECT_GE(markers, 100u);
}

// The orientation rewritten inside camera files: only the two bytes of the value change, the
// model read again and exiftool both see the composed orientation.
TEST(QelZTiffExifSampleValues, OrientationRewrittenInCameraJpegs) {
    MORVELIN_REQUIRE_SAMPLES();
    MORVELIN_REQUIRE_TOOL("exiftool");
    morvelin_test::TempDir tmp;
    int rewritten = 0;
    for (const std::string& path : CameraJpegs()) {
        SCOPED_TRACE(path);
        const std::string original = morvelin_test::ReadWholeFile(path);
        std::string data = original;
        exif_test::TestModel m;
        m.EnableReadMakerNote(0);
        {
            QelZStorageMemBrowse s(data.data(), uint32_t(data.size()));
            ASSERT_EQ(m.Read(&s), 0);
        }
        QelZTiffExifTag tag;
        if (m.SearchTag(&tag, 0, 274) != 0 || tag.m_FieldType != QelZTiffExifTypeDefine::TYPE_SHORT) {
            QelZStorageMemory stream(&data[0], int32_t(data.size()));
            QelZTiffExifTypeDefine::_ORIENTATION written = QelZTiffExifTypeDefine::_ORIENTATION(-7);
            EXPECT_NE(m.DirectWriteOrientation(&stream, QelZTiffExifTypeDefine::ORIENTATION_ROTATE90, 1, &written), 0);
            EXPECT_EQ(written, -7);
            EXPECT_EQ(data, original);
            continue;
        }
        const QelZTiffExifTypeDefine::_ORIENTATION before = m.GetOrientation(0);
        if (!M::IsValidOrientation(before)) continue;
        QelZTiffExifTypeDefine::_ORIENTATION written = QelZTiffExifTypeDefine::_ORIENTATION(-7);
        {
            QelZStorageMemory stream(&data[0], int32_t(data.size()));
            ASSERT_EQ(m.DirectWriteOrientation(&stream, QelZTiffExifTypeDefine::ORIENTATION_ROTATE90, 1, &written), 0);
        }
        EXPECT_EQ(written, M::AddOrientation(before, QelZTiffExifTypeDefine::ORIENTATION_ROTATE90));
        ASSERT_EQ(data.size(), original.size());
        size_t changed = 0;
        for (size_t i = 0; i < data.size(); ++i) changed += data[i] != original[i];
        EXPECT_LE(changed, 2u);
        exif_test::TestModel again;
        again.EnableReadMakerNote(0);
        QelZStorageMemBrowse s(data.data(), uint32_t(data.size()));
        ASSERT_EQ(again.Read(&s), 0);
        EXPECT_EQ(again.GetOrientation(0), written);

        const std::string file = tmp.file("rotated.jpg");
        {
            std::FILE* f = std::fopen(file.c_str(), "wb");
            ASSERT_TRUE(f);
            ASSERT_EQ(std::fwrite(data.data(), 1, data.size(), f), data.size());
            std::fclose(f);
        }
        std::map<std::string, JsonValue> peer;
        std::string err;
        ASSERT_TRUE(morvelin_peer::RunExiftoolJson("-n -G1 -IFD0:Orientation", {file}, &peer, &err)) << err;
        double o = 0;
        ASSERT_TRUE(Number(peer[file].Find("IFD0:Orientation"), &o));
        EXPECT_EQ(int32_t(o), int32_t(written));
        ++rewritten;
    }
    EXPECT_GE(rewritten, 10);
}
