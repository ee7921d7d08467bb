// The ICC profile reader over built profiles (table checks, descriptions, recognition) and over
// every ICC profile of the samples folder, compared with exiftool and with Little CMS 2.
#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qelz/cms/IccTestSupport.h"
#include "qelz/cms/QelZcmsElement.h"
#include "qelz/cms/QelZcmsProfile.h"
#include "qelz/exif/PeerTools.h"
#include "qelz/runtime/QelZUnicode.h"
#include "support/TestSupport.h"

namespace {

using namespace icctest;
using P = QelZcmsProfile;

// A profile of the given tags: header (RGB in XYZ), count, table, data padded to 4 bytes.
std::vector<uint8_t> BuildProfile(const std::vector<std::pair<std::string, Bytes>>& tags,
                                  const char* space = "RGB ", const char* pcs = "XYZ ") {
    Bytes b;
    b.zeros(128);
    std::memcpy(b.data() + 16, space, 4);
    std::memcpy(b.data() + 20, pcs, 4);
    std::memcpy(b.data() + 36, "acsp", 4);
    b.u32(uint32_t(tags.size()));
    uint32_t off = 132 + 12 * uint32_t(tags.size());
    for (const auto& t : tags) {
        b.text(t.first, 4).u32(off).u32(uint32_t(t.second.size()));
        off += uint32_t((t.second.size() + 3) & ~size_t(3));
    }
    for (const auto& t : tags) {
        b.insert(b.end(), t.second.begin(), t.second.end());
        while (b.size() % 4) b.push_back(0);
    }
    QelZEndianBig::Set(b.data(), uint32_t(b.size()));
    return b;
}

std::unique_ptr<P> OpenBytes(const std::vector<uint8_t>& b) {
    std::unique_ptr<P> p(new P(QelZcmsProfileData(b.data(), int32_t(b.size()))));
    return p;
}

Bytes XYZTag(uint32_t x, uint32_t y, uint32_t z) {
    Bytes b = Bytes::Tag("XYZ ");
    b.u32(x).u32(y).u32(z);
    return b;
}

Bytes GammaTag(uint16_t g) {
    Bytes b = Bytes::Tag("curv");
    b.u32(1).u16(g);
    return b;
}

TEST(QelZcmsProfile, OpenChecksTheTagTable) {
    auto raw = [](size_t length, uint32_t count) {
        std::vector<uint8_t> b(length, 0);
        QelZEndianBig::Set(b.data(), uint32_t(length));
        QelZEndianBig::Set(b.data() + 128, count);
        return b;
    };
    EXPECT_NE(OpenBytes(raw(135, 0))->Open(0), 0);
    EXPECT_NE(OpenBytes(raw(136, 0))->Open(0), 0);
    EXPECT_NE(OpenBytes(raw(144, 1))->Open(0), 0);  // the table must end before the last byte
    for (uint32_t count : {0x80000000u, 0xFFFFFFFFu, 0x15555555u}) EXPECT_NE(OpenBytes(raw(4096, count))->Open(0), 0);

    std::vector<uint8_t> one = raw(145, 1);
    QelZEndianBig::Set(one.data() + 136, uint32_t(144));
    QelZEndianBig::Set(one.data() + 140, uint32_t(1));
    EXPECT_EQ(OpenBytes(one)->Open(0), 0);
    QelZEndianBig::Set(one.data() + 140, uint32_t(2));  // one byte past the end
    EXPECT_NE(OpenBytes(one)->Open(0), 0);
    QelZEndianBig::Set(one.data() + 136, uint32_t(140));  // inside the table
    QelZEndianBig::Set(one.data() + 140, uint32_t(1));
    EXPECT_NE(OpenBytes(one)->Open(0), 0);
    QelZEndianBig::Set(one.data() + 136, uint32_t(144));
    QelZEndianBig::Set(one.data() + 140, 0xFFFFFFF0u);  // offset + size wraps
    EXPECT_NE(OpenBytes(one)->Open(0), 0);

    // A size field larger than the bytes, zero or negative holds nothing.
    for (uint32_t size : {0u, 0x80000000u, 146u}) {
        std::vector<uint8_t> b = raw(145, 1);
        QelZEndianBig::Set(b.data(), size);
        EXPECT_FALSE(QelZcmsProfileData(b.data(), int32_t(b.size())).HasStorage()) << size;
    }

    const std::vector<uint8_t> two = BuildProfile(
        {{"wtpt", XYZTag(1, 2, 3)}, {"wtpt", XYZTag(4, 5, 6)}, {"zero", Bytes()}, {"rTRC", GammaTag(0x0233)}});
    auto p = OpenBytes(two);
    EXPECT_NE(p->Open(1), 0);
    ASSERT_EQ(p->Open(0), 0);
    EXPECT_NE(p->Open(0), 0);
    EXPECT_NE(p->Attach(QelZcmsProfileData(two.data(), int32_t(two.size()))), 0);
    EXPECT_TRUE(p->HasTag(QelZcmsSig("wtpt")));
    P::ElementHolder h;
    ASSERT_EQ(p->GetElement(QelZcmsSig("wtpt"), h), 0);
    EXPECT_EQ(static_cast<P::QelZcmsElementXYZ*>(h.Get())->Xdirect(), 1u);
    uint32_t size = 77;
    EXPECT_EQ(p->GetElementData(QelZcmsSig("zero"), size), nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_NE(p->GetElement(QelZcmsSig("zero"), h), 0);
    EXPECT_EQ(static_cast<P::QelZcmsElementXYZ*>(h.Get())->Xdirect(), 1u);  // holder unchanged
    EXPECT_EQ(p->GetNthElementData(4, size), nullptr);
    EXPECT_EQ(p->GetNthElementData(-1, size), nullptr);
    EXPECT_EQ(p->Close(), 0);
    EXPECT_NE(p->Close(), 0);
    EXPECT_EQ(p->GetHeader(), nullptr);
}

TEST(QelZcmsProfile, DescriptionFromDescMlucAndText) {
    auto mluc = [](const std::vector<std::pair<uint16_t, std::u16string>>& recs) {
        Bytes b = Bytes::Tag("mluc");
        b.u32(uint32_t(recs.size())).u32(12);
        uint32_t off = 16 + 12 * uint32_t(recs.size());
        for (const auto& r : recs) {
            b.u16(r.first).u16(0).u32(uint32_t(2 * r.second.size())).u32(off);
            off += uint32_t(2 * r.second.size());
        }
        for (const auto& r : recs)
            for (char16_t c : r.second) b.u16(uint16_t(c));
        return b;
    };
    auto desc = [](P* p) { return std::string(p->GetProfileDescription()); };
    auto p = OpenBytes(BuildProfile({{"desc", mluc({{0x6465, u"Deutsch"}, {0x656E, u"English \u00e9"}})}}));
    ASSERT_EQ(p->Open(0), 0);
    EXPECT_EQ(desc(p.get()), "English \xc3\xa9");
    p = OpenBytes(BuildProfile({{"desc", mluc({{0x6672, u"Fran\u00e7ais"}, {0x6465, u"Deutsch"}})}}));
    ASSERT_EQ(p->Open(0), 0);
    EXPECT_EQ(desc(p.get()), "Fran\xc3\xa7" "ais");

    Bytes text = Bytes::Tag("text");
    text.text("plain", 6);
    p = OpenBytes(BuildProfile({{"desc", text}}));
    ASSERT_EQ(p->Open(0), 0);
    EXPECT_EQ(desc(p.get()), "");
    QelZString s;
    EXPECT_TRUE(p->ReadTagString(QelZcmsSig("desc"), s));
    EXPECT_EQ(std::string(s), "plain");
    EXPECT_FALSE(p->ReadTagString(QelZcmsSig("cprt"), s));
}

// The 1024-entry sRGB tone curve as the reference profile holds it.
std::vector<uint16_t> SRGBCurve() {
    std::vector<uint16_t> c(1024);
    for (int i = 0; i < 1024; ++i) {
        double t = i / 1023.0;
        t = t <= 0.03928 ? t / 12.92 : std::pow((t + 0.055) / 1.055, 2.4);
        c[size_t(i)] = uint16_t((int32_t(t * 65535.0 * 10.0) + 5) / 10);
    }
    return c;
}

Bytes CurveTag(const std::vector<uint16_t>& entries) {
    Bytes b = Bytes::Tag("curv");
    b.u32(uint32_t(entries.size()));
    for (uint16_t v : entries) b.u16(v);
    return b;
}

std::vector<std::pair<std::string, Bytes>> ReferenceSRGBTags(const Bytes& trc) {
    return {{"wtpt", XYZTag(0xF351, 0x10000, 0x116CC)}, {"rXYZ", XYZTag(0x6FA2, 0x38F5, 0x0390)},
            {"gXYZ", XYZTag(0x6299, 0xB785, 0x18DA)},   {"bXYZ", XYZTag(0x24A0, 0x0F84, 0xB6CF)},
            {"lumi", XYZTag(0x4C0956, 0x500000, 0x571FE7)}, {"rTRC", trc}, {"gTRC", trc}, {"bTRC", trc}};
}

TEST(QelZcmsProfile, RecognisesTheReferenceProfilesOnly) {
    const std::vector<uint16_t> curve = SRGBCurve();
    EXPECT_EQ(curve[5], 25);
    EXPECT_EQ(curve[41], 203);
    EXPECT_EQ(curve[42], 208);
    EXPECT_EQ(curve[513], 14116);
    EXPECT_EQ(curve[1022], 65389);

    auto srgb = OpenBytes(BuildProfile(ReferenceSRGBTags(CurveTag(curve))));
    ASSERT_EQ(srgb->Open(0), 0);
    EXPECT_TRUE(srgb->Is_sRGB());
    EXPECT_FALSE(srgb->Is_AdobeRGB());

    auto gamma = OpenBytes(BuildProfile(ReferenceSRGBTags(GammaTag(0x0233))));
    ASSERT_EQ(gamma->Open(0), 0);
    EXPECT_FALSE(gamma->Is_sRGB());

    std::vector<uint16_t> off = curve;
    off[700] += 1;
    auto oneOff = OpenBytes(BuildProfile(ReferenceSRGBTags(CurveTag(off))));
    ASSERT_EQ(oneOff->Open(0), 0);
    EXPECT_FALSE(oneOff->Is_sRGB());

    auto tags = ReferenceSRGBTags(CurveTag(curve));
    tags[4].second = XYZTag(0x4C0956, 0x500000 + 0x1000, 0x571FE7);  // luminance 0.08 % off: still within
    auto lumi = OpenBytes(BuildProfile(tags));
    ASSERT_EQ(lumi->Open(0), 0);
    EXPECT_TRUE(lumi->Is_sRGB());
    tags[1].second = CurveTag(curve);  // rXYZ of type curv
    auto wrongType = OpenBytes(BuildProfile(tags));
    ASSERT_EQ(wrongType->Open(0), 0);
    EXPECT_FALSE(wrongType->Is_sRGB());

    auto adobeTags = std::vector<std::pair<std::string, Bytes>>{
        {"wtpt", XYZTag(0xF351, 0x10000, 0x116CC)}, {"rXYZ", XYZTag(0x9C18, 0x4FA5, 0x04FC)},
        {"gXYZ", XYZTag(0x348D, 0xA02C, 0x0F95)},   {"bXYZ", XYZTag(0x2631, 0x102F, 0xBE9C)},
        {"rTRC", GammaTag(0x0233)}, {"gTRC", GammaTag(0x0233)}, {"bTRC", GammaTag(0x0238)}};  // 2.21875: within 1 %
    auto adobe = OpenBytes(BuildProfile(adobeTags));
    ASSERT_EQ(adobe->Open(0), 0);
    EXPECT_TRUE(adobe->Is_AdobeRGB());
    EXPECT_FALSE(adobe->Is_sRGB());
    adobeTags[6].second = GammaTag(0x0240);  // 2.25: outside
    auto farGamma = OpenBytes(BuildProfile(adobeTags));
    ASSERT_EQ(farGamma->Open(0), 0);
    EXPECT_FALSE(farGamma->Is_AdobeRGB());
    adobeTags[6].second = GammaTag(0x0233);
    auto lab = OpenBytes(BuildProfile(adobeTags, "RGB ", "Lab "));
    ASSERT_EQ(lab->Open(0), 0);
    EXPECT_FALSE(lab->Is_AdobeRGB());
}

// --- Real profiles -------------------------------------------------------------------------------

std::vector<std::string> SampleProfiles() {
    std::vector<std::string> out;
    FindProfiles(morvelin_test::SamplesDir(), out);
    return out;
}

// A signature as exiftool prints it: control characters left out, trailing blanks cut.
std::string SigText(uint32_t sig) {
    std::string s;
    for (int i = 0; i < 4; ++i) {
        const char c = char(sig >> (24 - 8 * i));
        if (uint8_t(c) >= 0x20) s += c;
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    return s;
}

std::string Trim(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0' || s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

std::string Utf8(const uint16_t* s) {
    if (!s) return "";
    size_t n = 0;
    while (s[n]) ++n;
    std::vector<char> buf(6 * n + 6);
    if (QelZUnicode::WideCharToMultiByte(s, buf.data(), int32_t(buf.size()), 0, 0, 0) != 0) return "<bad>";
    return buf.data();
}

// "[Group] Name : value" lines of exiftool's text output (ICC_Profile group only).
std::vector<std::pair<std::string, std::string>> ExiftoolLines(const std::string& text) {
    std::vector<std::pair<std::string, std::string>> out;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        if (line.compare(0, 13, "[ICC_Profile]") != 0) continue;
        const size_t colon = line.find(" : ");
        if (colon == std::string::npos) continue;
        size_t a = 13;
        while (a < colon && line[a] == ' ') ++a;
        size_t b = colon;
        while (b > a && line[b - 1] == ' ') --b;
        out.emplace_back(line.substr(a, b - a), Trim(line.substr(colon + 3)));
    }
    return out;
}

std::vector<double> Numbers(const std::string& text) {
    std::vector<double> v;
    const char* p = text.c_str();
    char* end = nullptr;
    for (double d = std::strtod(p, &end); end != p; d = std::strtod(p, &end)) {
        v.push_back(d);
        p = end;
    }
    return v;
}

TEST(QelZcmsProfileSamples, HeaderAndTagsMatchExiftool) {
    MORVELIN_REQUIRE_SAMPLES();
    MORVELIN_REQUIRE_TOOL("exiftool");
    const std::vector<std::string> files = SampleProfiles();
    ASSERT_FALSE(files.empty());
    std::map<std::string, morvelin_peer::JsonValue> byFile;
    std::string err;
    ASSERT_TRUE(morvelin_peer::RunExiftoolJson("-n -G1 -D -a -u", files, &byFile, &err)) << err;

    const std::map<std::string, std::string> headerNames = {
        {"ProfileCMMType", "cmm"},       {"ProfileVersion", "version"},   {"ProfileClass", "class"},
        {"ColorSpaceData", "space"},     {"ProfileConnectionSpace", "pcs"}, {"ProfileDateTime", "date"},
        {"ProfileFileSignature", "magic"}, {"PrimaryPlatform", "platform"}, {"CMMFlags", "flags"},
        {"DeviceManufacturer", "maker"}, {"DeviceModel", "model"},        {"DeviceAttributes", "attr"},
        {"RenderingIntent", "intent"},   {"ConnectionSpaceIlluminant", "white"}, {"ProfileCreator", "creator"}};
    const char* checked[] = {"desc", "cprt", "dmnd", "dmdd", "vued", "wtpt", "bkpt", "rXYZ", "gXYZ", "bXYZ", "lumi"};

    for (const std::string& path : files) {
        SCOPED_TRACE(path);
        const std::string bytes = ReadFile(path);
        P profile(QelZcmsProfileData(bytes.data(), int32_t(bytes.size())));
        ASSERT_EQ(profile.Open(0), 0);
        const QelZcmsProfileHead* h = profile.GetHeader();
        ASSERT_NE(h, nullptr);
        const morvelin_peer::JsonValue& doc = byFile[path];
        ASSERT_EQ(doc.kind, morvelin_peer::JsonValue::kObject);
        std::string text;
        ASSERT_EQ(morvelin_peer::Run("exiftool -n -a -G1 -s " + morvelin_peer::ShellQuote(path), &text), 0);
        const std::vector<std::pair<std::string, std::string>> textLines = ExiftoolLines(text);

        std::map<std::string, std::string> mine;
        const QelZcmsValueDateTime& d = h->Date();
        char date[64];
        std::snprintf(date, sizeof date, "%04d:%02d:%02d %02d:%02d:%02d", d.Year(), d.Month(), d.Day(), d.Hours(),
                      d.Minutes(), d.Seconds());
        mine["cmm"] = SigText(h->CmmID());
        mine["version"] = std::to_string(h->Version() >> 16);
        mine["class"] = SigText(h->DeviceClass());
        mine["space"] = SigText(h->ColorSpace());
        mine["pcs"] = SigText(h->Pcs());
        mine["date"] = date;
        mine["magic"] = SigText(h->Magic());
        mine["platform"] = SigText(h->Platform());
        mine["flags"] = std::to_string(h->Flags());
        mine["maker"] = SigText(h->Manufacturer());
        mine["model"] = SigText(h->Model());
        mine["attr"] = std::to_string(h->AttributesH()) + " " + std::to_string(h->AttributesL());
        mine["intent"] = std::to_string(h->RenderingIntent());
        mine["creator"] = SigText(h->Creator());
        int headerFields = 0;
        for (const auto& m : doc.members) {
            const size_t colon = m.first.find(':');
            if (colon == std::string::npos || m.first.substr(0, colon) != "ICC-header") continue;
            const auto it = headerNames.find(m.first.substr(colon + 1));
            if (it == headerNames.end()) continue;
            const morvelin_peer::JsonValue* val = m.second.Find("val");
            ASSERT_NE(val, nullptr);
            ++headerFields;
            if (it->second == "white") {
                const std::vector<double> w = Numbers(val->text);
                ASSERT_EQ(w.size(), 3u);
                EXPECT_NEAR(h->Illuminant().GetX(), w[0], 5.1e-6);
                EXPECT_NEAR(h->Illuminant().GetY(), w[1], 5.1e-6);
                EXPECT_NEAR(h->Illuminant().GetZ(), w[2], 5.1e-6);
            } else {
                EXPECT_EQ(mine[it->second], Trim(val->text)) << it->first;
            }
        }
        EXPECT_EQ(headerFields, int(headerNames.size()));

        // Every XYZ, text and description tag: the first value exiftool gives under the tag's id.
        for (const char* sig : checked) {
            if (!profile.HasTag(QelZcmsSig(*reinterpret_cast<const char(*)[5]>(sig)))) continue;
            SCOPED_TRACE(sig);
            // exiftool's JSON keeps one value per name; its text lists every record of a
            // multi-language tag (under the name, or the name with its language).
            const morvelin_peer::JsonValue* val = nullptr;
            std::string name;
            for (const auto& m : doc.members) {
                const morvelin_peer::JsonValue* id = m.second.Find("id");
                if (id && id->kind == morvelin_peer::JsonValue::kString && id->text == sig) {
                    val = m.second.Find("val");
                    name = m.first.substr(m.first.find(':') + 1);
                    break;
                }
            }
            ASSERT_NE(val, nullptr);
            std::vector<std::string> values;
            for (const auto& line : textLines)
                if (line.first == name || line.first.compare(0, name.size() + 1, name + "-") == 0)
                    values.push_back(line.second);
            P::ElementHolder holder;
            ASSERT_EQ(profile.GetElement(QelZcmsSig(*reinterpret_cast<const char(*)[5]>(sig)), holder), 0);
            const Element* e = holder.Get();
            switch (e->TagType()) {
                case QelZcmsSig("XYZ "): {
                    const auto* x = static_cast<const P::QelZcmsElementXYZ*>(e);
                    const std::vector<double> v = Numbers(val->text);
                    ASSERT_EQ(v.size(), 3u);
                    EXPECT_NEAR(x->X(), v[0], 5.1e-6 * std::max(1.0, std::fabs(v[0])));
                    EXPECT_NEAR(x->Y(), v[1], 5.1e-6 * std::max(1.0, std::fabs(v[1])));
                    EXPECT_NEAR(x->Z(), v[2], 5.1e-6 * std::max(1.0, std::fabs(v[2])));
                    break;
                }
                case QelZcmsSig("text"):
                    EXPECT_EQ(Trim(static_cast<const P::QelZcmsElementText*>(e)->GetText()), Trim(val->text));
                    break;
                case QelZcmsSig("desc"): {
                    const char* t = static_cast<const P::QelZcmsElementTxtDesc*>(e)->ReferDesc();
                    EXPECT_EQ(Trim(t ? t : ""), Trim(val->text));
                    break;
                }
                case QelZcmsSig("mluc"): {
                    // Every record's text is one of exiftool's values, and there are as many.
                    const auto* m = static_cast<const P::QelZcmsElementMultiUnicode*>(e);
                    EXPECT_EQ(m->GetCount(), values.size());
                    for (uint32_t k = 0; k < m->GetCount(); ++k) {
                        std::unique_ptr<uint16_t[]> s(m->StringOf(k));
                        std::string mine = Utf8(s.get());
                        for (char& c : mine)
                            if (uint8_t(c) < 0x20) c = '.';  // as exiftool prints control characters
                        mine = Trim(mine);
                        EXPECT_NE(std::find(values.begin(), values.end(), mine), values.end()) << k << ": " << mine;
                    }
                    if (std::string(sig) == "desc") {
                        std::unique_ptr<uint16_t[]> en(m->GetStringFor(0x656E, nullptr));
                        EXPECT_EQ(Trim(std::string(profile.GetProfileDescription())), Trim(Utf8(en.get())));
                    }
                    continue;
                }
                default: ADD_FAILURE() << "unexpected type " << SigText(e->TagType());
            }
            if (std::string(sig) == "desc") {
                EXPECT_EQ(Trim(std::string(profile.GetProfileDescription())), Trim(val->text));
            }
        }
    }
}

TEST(QelZcmsProfileSamples, CurvesMatchLcms) {
    MORVELIN_REQUIRE_SAMPLES();
    const std::vector<std::string> files = SampleProfiles();
    ASSERT_FALSE(files.empty());
    int curves = 0;
    for (const std::string& path : files) {
        SCOPED_TRACE(path);
        const std::string bytes = ReadFile(path);
        P profile(QelZcmsProfileData(bytes.data(), int32_t(bytes.size())));
        ASSERT_EQ(profile.Open(0), 0);
        cmsHPROFILE lcms = cmsOpenProfileFromMem(bytes.data(), cmsUInt32Number(bytes.size()));
        ASSERT_NE(lcms, nullptr);
        for (uint32_t i = 0; i < profile.CountElement(); ++i) {
            uint32_t size = 0;
            std::unique_ptr<unsigned char[]> data(profile.GetNthElementData(int32_t(i), size));
            if (!data || size < 4 || std::memcmp(data.get(), "curv", 4) != 0) continue;
            const uint32_t sig = profile.GetElementTagSignature(i);
            SCOPED_TRACE(SigText(sig));
            P::ElementHolder holder;
            ASSERT_EQ(profile.GetNthElement(int32_t(i), holder), 0);
            const auto* c = static_cast<const P::QelZcmsElementCurve*>(holder.Get());
            ASSERT_EQ(c->GetSize(), size);  // the size rule took it
            const cmsToneCurve* t = static_cast<const cmsToneCurve*>(cmsReadTag(lcms, cmsTagSignature(sig)));
            ASSERT_NE(t, nullptr);
            ++curves;
            if (c->GetNum() <= 1) {
                ASSERT_EQ(cmsGetToneCurveParametricType(t), 1);
                EXPECT_EQ(cmsGetToneCurveParams(t)[0], c->GetNum() ? c->GetGammaValue() : 1.0);
            } else {
                ASSERT_EQ(cmsGetToneCurveEstimatedTableEntries(t), c->GetNum());
                const cmsUInt16Number* table = cmsGetToneCurveEstimatedTable(t);
                for (uint32_t k = 0; k < c->GetNum(); ++k) {
                    ASSERT_EQ(c->Get(k), table[k]) << k;
                }
            }
        }
        cmsCloseProfile(lcms);
    }
    EXPECT_GT(curves, 0);
}

// The recognition rule computed here from the raw bytes, independently of the reader.
struct RawProfile {
    const std::string& b;
    uint32_t u32(size_t off) const { return off + 4 <= b.size() ? QelZEndianBig::GetDWORD(b.data() + off) : 0; }
    // The first tag of a signature: its offset and size, or false.
    bool Find(const char* sig, uint32_t* off, uint32_t* size) const {
        const uint32_t n = u32(128);
        for (uint32_t i = 0; i < n && 132 + 12 * size_t(i) + 12 <= b.size(); ++i) {
            if (std::memcmp(b.data() + 132 + 12 * size_t(i), sig, 4) != 0) continue;
            *off = u32(132 + 12 * size_t(i) + 4);
            *size = u32(132 + 12 * size_t(i) + 8);
            return true;
        }
        return false;
    }
    bool XYZNear(const char* sig, double x, double y, double z) const {
        uint32_t off, size;
        if (!Find(sig, &off, &size) || size != 20 || std::memcmp(b.data() + off, "XYZ ", 4) != 0) return false;
        const double r[3] = {x, y, z};
        for (int k = 0; k < 3; ++k) {
            const double v = int32_t(u32(off + 8 + 4 * size_t(k))) / 65536.0;
            const double tol = std::fabs(r[k]) >= 1 ? std::fabs(r[k]) * 0.001 : 0.001;
            if (v < r[k] - tol || v > r[k] + tol) return false;
        }
        return true;
    }
    bool CurveIs(const char* sig, const std::vector<uint16_t>& ref) const {
        uint32_t off, size;
        if (!Find(sig, &off, &size) || std::memcmp(b.data() + off, "curv", 4) != 0) return false;
        const uint32_t n = u32(off + 8);
        if (uint64_t(size) != 12 + 2 * uint64_t(n) || n != ref.size()) return false;
        if (n == 1) {
            const double v = (b[off + 12] & 0xFF) + (b[off + 13] & 0xFF) / 256.0;
            const double r = (ref[0] >> 8) + (ref[0] & 0xFF) / 256.0;
            const double tol = r >= 1 ? r * 0.01 : 0.01;
            return v >= r - tol && v <= r + tol;
        }
        for (uint32_t k = 0; k < n; ++k)
            if (QelZEndianBig::GetWORD(b.data() + off + 12 + 2 * size_t(k)) != ref[k]) return false;
        return true;
    }
    bool Spaces() const { return b.compare(16, 8, "RGB XYZ ") == 0; }
};

TEST(QelZcmsProfileSamples, RecognitionFollowsTheRule) {
    MORVELIN_REQUIRE_SAMPLES();
    const std::vector<std::string> files = SampleProfiles();
    ASSERT_FALSE(files.empty());
    const std::vector<uint16_t> srgbCurve = SRGBCurve();
    for (const std::string& path : files) {
        SCOPED_TRACE(path);
        const std::string bytes = ReadFile(path);
        const RawProfile raw{bytes};
        const bool isSRGB = raw.Spaces() && raw.XYZNear("wtpt", 0.950455, 1.0, 1.089050) &&
                            raw.XYZNear("rXYZ", 0x6FA2 / 65536.0, 0x38F5 / 65536.0, 0x0390 / 65536.0) &&
                            raw.XYZNear("gXYZ", 0x6299 / 65536.0, 0xB785 / 65536.0, 0x18DA / 65536.0) &&
                            raw.XYZNear("bXYZ", 0x24A0 / 65536.0, 0x0F84 / 65536.0, 0xB6CF / 65536.0) &&
                            raw.XYZNear("lumi", 0x4C0956 / 65536.0, 80.0, 0x571FE7 / 65536.0) &&
                            raw.CurveIs("rTRC", srgbCurve) && raw.CurveIs("gTRC", srgbCurve) &&
                            raw.CurveIs("bTRC", srgbCurve);
        const std::vector<uint16_t> g = {0x0233};
        const bool isAdobe = raw.Spaces() && raw.XYZNear("wtpt", 0.950455, 1.0, 1.089050) &&
                             raw.XYZNear("rXYZ", 0x9C18 / 65536.0, 0x4FA5 / 65536.0, 0x04FC / 65536.0) &&
                             raw.XYZNear("gXYZ", 0x348D / 65536.0, 0xA02C / 65536.0, 0x0F95 / 65536.0) &&
                             raw.XYZNear("bXYZ", 0x2631 / 65536.0, 0x102F / 65536.0, 0xBE9C / 65536.0) &&
                             raw.CurveIs("rTRC", g) && raw.CurveIs("gTRC", g) && raw.CurveIs("bTRC", g);
        P profile(QelZcmsProfileData(bytes.data(), int32_t(bytes.size())));
        ASSERT_EQ(profile.Open(0), 0);
        EXPECT_EQ(profile.Is_sRGB(), isSRGB);
        EXPECT_EQ(profile.Is_AdobeRGB(), isAdobe);
        std::printf("    %-60s sRGB %d Adobe RGB %d\n", path.substr(path.rfind('/') + 1).c_str(), isSRGB, isAdobe);
    }
}

// Truncations and raised counts over every sample profile: each must give clear refusals,
// never a read outside the bytes (run under AddressSanitizer and UndefinedBehaviorSanitizer).
TEST(QelZcmsProfileSamples, MutationsAreRefusedCleanly) {
    MORVELIN_REQUIRE_SAMPLES();
    const std::vector<std::string> files = SampleProfiles();
    ASSERT_FALSE(files.empty());
    uint64_t sum = 0;
    size_t walks = 0;
    for (const std::string& path : files) {
        const std::string bytes = ReadFile(path);
        std::vector<uint8_t> b(bytes.begin(), bytes.end());
        sum += WalkProfile(b.data(), b.size());
        // Truncations, with the size field kept and with it matching the cut.
        for (size_t k = 1; k <= 24; ++k) {
            const size_t cut = b.size() * k / 25;
            std::vector<uint8_t> t(b.begin(), b.begin() + cut);
            sum += WalkProfile(t.data(), t.size());
            if (cut >= 4) QelZEndianBig::Set(t.data(), uint32_t(cut));
            sum += WalkProfile(t.data(), t.size());
            ++walks;
        }
        const uint32_t n = QelZEndianBig::GetDWORD(b.data() + 128);
        for (uint32_t i = 0; i < n && 132 + 12 * size_t(i) + 12 <= b.size(); ++i) {
            const uint32_t off = QelZEndianBig::GetDWORD(b.data() + 132 + 12 * size_t(i) + 4);
            const uint32_t size = QelZEndianBig::GetDWORD(b.data() + 132 + 12 * size_t(i) + 8);
            for (uint32_t value : {0x80000000u, 0xFFFFFFFFu}) {
                // Every 32-bit field of the tag's first 64 bytes, and the byte-sized counts.
                for (uint32_t f = 8; f + 4 <= size && f < 64; f += 4) {
                    std::vector<uint8_t> m = b;
                    QelZEndianBig::Set(m.data() + off + f, value);
                    sum += WalkProfile(m.data(), m.size());
                    ++walks;
                }
                for (uint32_t f = 8; f < 11 && f < size; ++f) {
                    std::vector<uint8_t> m = b;
                    m[off + f] = 0xFF;
                    sum += WalkProfile(m.data(), m.size());
                    ++walks;
                }
                // The table entry itself.
                for (uint32_t f = 4; f <= 8; f += 4) {
                    std::vector<uint8_t> m = b;
                    QelZEndianBig::Set(m.data() + 132 + 12 * size_t(i) + f, value);
                    sum += WalkProfile(m.data(), m.size());
                    ++walks;
                }
            }
        }
        std::vector<uint8_t> m = b;
        QelZEndianBig::Set(m.data() + 128, 0xFFFFFFFFu);
        sum += WalkProfile(m.data(), m.size());
    }
    EXPECT_GT(walks, files.size());
    EXPECT_NE(sum, 0u);
}

}  // namespace
