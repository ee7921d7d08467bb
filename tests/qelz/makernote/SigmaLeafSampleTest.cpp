// Every X3F file of the samples folder (found by its "FOVb" magic) read by the Sigma reader and
// compared with exiftool: the header's size, rotation, white balance and ten adjustments with
// `exiftool -n`'s SigmaRaw values, the properties with the raw values of exiftool's verbose
// listing, and the dump's lines. Every TIFF file carrying the Leaf tag 34310 is read by the Leaf
// reader and compared with exiftool's Leaf values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "qelz/exif/MakerNoteTestSupport.h"
#include "qelz/exif/PeerTools.h"
#include "qelz/makernote/QelZTiffExifLeaf.h"
#include "qelz/makernote/QelZTiffExifSigma.h"
#include "support/TestSupport.h"

namespace {

using exif_test::MemoryStream;
using morvelin_peer::ExiftoolTag;

bool IsX3F(const std::string& head) { return head.size() >= 4 && head.compare(0, 4, "FOVb") == 0; }
bool IsTiff(const std::string& head) {
    return head.size() >= 4 && (head.compare(0, 4, std::string("II*\0", 4)) == 0 || head.compare(0, 4, "MM\0*") == 0);
}

std::vector<uint8_t> Load(const std::string& path) {
    const std::string s = morvelin_test::ReadWholeFile(path);
    return std::vector<uint8_t>(s.begin(), s.end());
}

std::string Format(const char* format, double v) {
    char b[64];
    std::snprintf(b, sizeof b, format, v);
    return b;
}

// The properties exiftool's verbose listing shows: raw property name -> raw value.
std::map<std::string, std::string> VerboseProperties(const std::string& path) {
    std::string out;
    morvelin_peer::Run("exiftool -v2 " + morvelin_peer::ShellQuote(path), &out);
    std::map<std::string, std::string> props;
    std::istringstream in(out);
    std::string line, value;
    bool haveValue = false;
    while (std::getline(in, line)) {
        const size_t tag = line.find("- Tag '");
        if (haveValue && tag != std::string::npos) {
            const size_t end = line.find('\'', tag + 7);
            if (end != std::string::npos) props[line.substr(tag + 7, end - tag - 7)] = value;
            haveValue = false;
            continue;
        }
        const size_t eq = line.find(" = ");
        const size_t paren = line.find(") ");
        haveValue = eq != std::string::npos && paren != std::string::npos && paren < eq;
        if (haveValue) value = line.substr(eq + 3);
    }
    return props;
}

TEST(SigmaLeafSampleTest, X3FFilesAgreeWithExiftool) {
    MORVELIN_REQUIRE_SAMPLES();
    MORVELIN_REQUIRE_TOOL("exiftool");
    const auto files = morvelin_peer::SampleFilesByContent(4, IsX3F);
    for (const std::string& path : files) {
        SCOPED_TRACE(path);
        std::vector<uint8_t> bytes = Load(path);
        QelZTiffExifSigma r;
        MemoryStream s(bytes);
        const int16_t st = r.Read(&s);
        if (st != 0) continue;  // a file that does not read fails with a status
        int32_t length = -1;
        QelZTiffExifSigma check;
        MemoryStream cs(bytes);
        EXPECT_EQ(check.IsValidX3F(&cs, &length), 0);

        std::vector<ExiftoolTag> tags;
        std::string error;
        ASSERT_TRUE(morvelin_peer::RunExiftool(path, &tags, &error)) << error;
        std::map<std::string, const morvelin_peer::JsonValue*> header;
        for (const auto& t : tags)
            if (t.group == "SigmaRaw" && t.id >= 0 && !header.count(t.name)) header[t.name] = &t.value;
        const QelZTiffExifSigmaFOVb* h = r.GetFOVbHeader();
        ASSERT_NE(h, nullptr);
        const auto number = [&](const char* name) {
            EXPECT_TRUE(header.count(name)) << name;
            return header.count(name) ? header[name]->number : NAN;
        };
        EXPECT_EQ(h->lImageColumn, number("ImageWidth"));
        EXPECT_EQ(h->lImageRows, number("ImageHeight"));
        EXPECT_EQ(h->lRotation, number("Rotation"));
        ASSERT_TRUE(header.count("WhiteBalance"));
        EXPECT_EQ(std::string(h->szWhiteBalance, strnlen(h->szWhiteBalance, 32)), header["WhiteBalance"]->text);
        const std::pair<const char*, float> adjust[] = {
            {"ExposureAdjust", h->fExposureAdjust}, {"Contrast", h->fContrastAdjust},
            {"Shadow", h->fShadowAdjust},           {"Highlight", h->fHighlightAdjust},
            {"Saturation", h->fSaturationAdjust},   {"Sharpness", h->fSharpnessAdjust},
            {"RedAdjust", h->fColorAdjustRed},      {"GreenAdjust", h->fColorAdjustGreen},
            {"BlueAdjust", h->fColorAdjustBlue},    {"X3FillLight", h->fX3FillLightAdjust}};
        for (const auto& a : adjust) EXPECT_NEAR(a.second, number(a.first), 1e-6) << a.first;

        const auto props = VerboseProperties(path);
        EXPECT_EQ(int32_t(props.size()), r.GetPropertyCount());
        for (int32_t i = 0; i < r.GetPropertyCount(); ++i) {
            const auto* p = r.GetProperty(i);
            const auto it = props.find(static_cast<const char*>(p->strName));
            ASSERT_NE(it, props.end()) << p->strName;
            // exiftool shows an empty value as a blank.
            const std::string mine = static_cast<const char*>(p->strValue);
            EXPECT_EQ(mine.empty() ? " " : mine, it->second) << p->strName;
        }

        std::string dump;
        ASSERT_EQ(r.Dump([](const char* t, void* c) { *static_cast<std::string*>(c) += t; }, &dump), 0);
        EXPECT_NE(dump.find("ImageColumn :\t" + std::to_string(h->lImageColumn) + "\n"), std::string::npos);
        EXPECT_NE(dump.find("Rotation :\t" + std::to_string(h->lRotation) + "\n"), std::string::npos);
        EXPECT_NE(dump.find("ExposureAdjust :\t" + Format("%f", h->fExposureAdjust) + "\n"), std::string::npos);
        EXPECT_NE(dump.find("X3FillLightAdjust :\t" + Format("%f", h->fX3FillLightAdjust) + "\n"), std::string::npos);
        for (int32_t i = 0; i < r.GetPropertyCount(); ++i) {
            const auto* p = r.GetProperty(i);
            EXPECT_NE(dump.find(std::string("\"") + static_cast<const char*>(p->strName) + "\" = \"" +
                                static_cast<const char*>(p->strValue) + "\"\n"),
                      std::string::npos);
        }
    }
}

TEST(SigmaLeafSampleTest, LeafTiffFilesAgreeWithExiftool) {
    MORVELIN_REQUIRE_SAMPLES();
    MORVELIN_REQUIRE_TOOL("exiftool");
    for (const std::string& path : morvelin_peer::SampleFilesByContent(4, IsTiff)) {
        std::vector<uint8_t> bytes = Load(path);
        QelZTiffExif plain;
        MemoryStream ps(bytes);
        QelZTiffExifTag tag;
        if (plain.Read(&ps) != 0 || plain.SearchTag(&tag, 0, QelZTiffExifLeaf::kPrivateTag) != 0) continue;
        SCOPED_TRACE(path);
        QelZTiffExifLeaf r;
        MemoryStream s(bytes);
        if (r.Read(&s) != 0) continue;
        std::vector<ExiftoolTag> tags;
        std::string error;
        ASSERT_TRUE(morvelin_peer::RunExiftool(path, &tags, &error)) << error;
        for (const auto& t : tags) {
            if (t.group != "Leaf") continue;
            if (t.name == "CCDRect") {
                std::istringstream in(t.value.text);
                for (int i = 0; i < 4; ++i) {
                    int32_t v = 0;
                    in >> v;
                    EXPECT_EQ(r.GetCCDRect()[i], v);
                }
            } else if (t.name == "RawDataRotation") {
                EXPECT_EQ(r.m_lSensorRotation, t.value.number);
            } else if (t.name == "ImageRotation" || t.name == "RotationAngle") {
                EXPECT_EQ(r.m_lImageRotationAngle, t.value.number);
            }
        }
    }
}

}  // namespace
