// ICC tag elements: the size rules of Attach, typed access, writing back, and hostile counts.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qelz/cms/QelZcmsElement.h"
#include "qelz/cms/IccTestSupport.h"

namespace {

using namespace icctest;
using P = QelZcmsProfile;

template <class T>
const T& As(const std::unique_ptr<Element>& e) {
    return static_cast<const T&>(*e);
}

TEST(QelZcmsElement, XYZSizeRuleAndOldTypeValue) {
    Bytes xyz = Bytes::Tag("XYZ ");
    xyz.u32(63190).u32(65536).u32(54061);
    auto e = AttachCopy(xyz);
    ASSERT_TRUE(e);
    EXPECT_NE(e->TagData(), nullptr);
    EXPECT_DOUBLE_EQ(As<P::QelZcmsElementXYZ>(e).X(), 0.964202880859375);

    Bytes longer = xyz;
    longer.zeros(4);  // 24 bytes: refused, an empty XYZ element
    e = AttachCopy(longer);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->TagData(), nullptr);
    EXPECT_EQ(As<P::QelZcmsElementXYZ>(e).X(), 0.0);
    EXPECT_EQ(e->TagType(), QelZcmsSig("XYZ "));

    Bytes old = xyz;
    old[0] = 0x07, old[1] = 0xC3, old[2] = 0xB1, old[3] = 0x0C;
    e = AttachCopy(old);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->TagType(), QelZcmsSig("XYZ "));
    EXPECT_EQ(As<P::QelZcmsElementXYZ>(e).Zdirect(), 54061u);
}

TEST(QelZcmsElement, CurveCountsSizesAndTables) {
    Bytes gamma = Bytes::Tag("curv");
    gamma.u32(1).u16(0x0233);
    auto e = AttachCopy(gamma);
    ASSERT_TRUE(e);
    EXPECT_EQ(As<P::QelZcmsElementCurve>(e).GetGammaValue(), 2.19921875);

    Bytes two = Bytes::Tag("curv");
    two.u32(2).u16(0);  // 14 bytes for a count of 2: refused
    e = AttachCopy(two);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->GetSize(), 0u);
    EXPECT_EQ(As<P::QelZcmsElementCurve>(e).GetNum(), 0u);

    // Counts whose 12 + 2n would wrap in 32 bits must not meet the size of a short tag.
    for (uint32_t n : {0x80000000u, 0xFFFFFFFFu, 0x7FFFFFFAu}) {
        Bytes hostile = Bytes::Tag("curv");
        hostile.u32(n).u16(1).u16(2);
        e = AttachCopy(hostile);
        ASSERT_TRUE(e);
        EXPECT_EQ(e->GetSize(), 0u) << n;
        EXPECT_EQ(As<P::QelZcmsElementCurve>(e).Get(1), 0) << n;
    }

    Bytes identity = Bytes::Tag("curv");
    identity.u32(0);
    e = AttachCopy(identity);
    ASSERT_TRUE(e);
    std::unique_ptr<QelZcmsValueGamma> g(As<P::QelZcmsElementCurve>(e).GetGammaTbl(256));
    ASSERT_TRUE(g);
    ASSERT_EQ(g->GetCount(), 2u);
    EXPECT_EQ(g->GetTable()[0], 0);
    EXPECT_EQ(g->GetTable()[1], 65535);

    P::QelZcmsElementCurve c;
    ASSERT_TRUE(c.SetGammaValue(2.2));
    const uint8_t expect[14] = {'c', 'u', 'r', 'v', 0, 0, 0, 0, 0, 0, 0, 1, 0x02, 0x33};
    ASSERT_EQ(c.GetSize(), 14u);
    EXPECT_EQ(std::memcmp(c.TagData(), expect, 14), 0);
    EXPECT_EQ(std::unique_ptr<QelZcmsValueGamma>(c.GetGammaTbl(0)), nullptr);  // one entry, no points
    ASSERT_TRUE(c.SetNum(1024));
    EXPECT_EQ(c.GetSize(), 2060u);
    EXPECT_TRUE(c.Set(1023, 65535));
    EXPECT_FALSE(c.Set(1024, 1));
    EXPECT_EQ(c[1023], 65535);
    g.reset(c.GetGammaTbl(0));
    ASSERT_TRUE(g);
    EXPECT_EQ(g->GetCount(), 1024u);
    EXPECT_EQ(g->GetTable()[1023], 65535);

    P::QelZcmsElementCurve a, b;
    EXPECT_TRUE(a == b);  // two identities
    a.SetGammaValue(1.8);
    EXPECT_FALSE(a == b);
}

TEST(QelZcmsElement, TextSetAndValidity) {
    P::QelZcmsElementText t;
    ASSERT_TRUE(t.SetText("abc"));
    const uint8_t abc[12] = {'t', 'e', 'x', 't', 0, 0, 0, 0, 'a', 'b', 'c', 0};
    ASSERT_EQ(t.GetSize(), 12u);
    EXPECT_EQ(std::memcmp(t.TagData(), abc, 12), 0);
    ASSERT_TRUE(t.SetText("abcd"));
    EXPECT_EQ(t.GetSize(), 16u);
    EXPECT_STREQ(t.GetText(), "abcd");

    // A short tag with its text and terminator is a valid text ("0" in 10 bytes).
    Bytes shortText = Bytes::Tag("text");
    shortText.u8('0').u8(0);
    auto e = AttachCopy(shortText);
    ASSERT_TRUE(e);
    EXPECT_STREQ(As<P::QelZcmsElementText>(e).GetText(), "0");

    Bytes unterminated = Bytes::Tag("text");
    unterminated.text("abcd", 4);
    EXPECT_FALSE(AttachCopy(unterminated));
    EXPECT_FALSE(AttachCopy(Bytes::Tag("text")));
}

// An mluc tag of records (language, country, text).
Bytes Mluc(const std::vector<std::tuple<uint16_t, uint16_t, std::u16string>>& records) {
    Bytes b = Bytes::Tag("mluc");
    b.u32(uint32_t(records.size())).u32(12);
    uint32_t off = 16 + 12 * uint32_t(records.size());
    for (const auto& r : records) {
        b.u16(std::get<0>(r)).u16(std::get<1>(r)).u32(uint32_t(2 * std::get<2>(r).size())).u32(off);
        off += uint32_t(2 * std::get<2>(r).size());
    }
    for (const auto& r : records)
        for (char16_t c : std::get<2>(r)) b.u16(uint16_t(c));
    return b;
}

TEST(QelZcmsElement, MultiUnicodeRecordsAndBounds) {
    const Bytes m = Mluc({{0x6465, 0x4445, u"Hallo"}, {0x656E, 0x5553, u"Hello!"}});
    auto e = AttachCopy(m);
    ASSERT_TRUE(e);
    const auto& mu = As<P::QelZcmsElementMultiUnicode>(e);
    uint32_t len = 0;
    std::unique_ptr<uint16_t[]> s(mu.GetStringFor(0x656E, &len));
    ASSERT_TRUE(s);
    EXPECT_EQ(len, 12u);
    EXPECT_EQ(s[0], 'H');
    EXPECT_EQ(s[5], '!');
    EXPECT_EQ(s[6], 0);
    s.reset(mu.GetStringForCountry(0x4445, &len));
    ASSERT_TRUE(s);
    EXPECT_EQ(s[1], 'a');
    EXPECT_EQ(std::unique_ptr<uint16_t[]>(mu.StringOf(2)), nullptr);
    EXPECT_EQ(mu.LengthOf(2), 0u);

    Bytes past = m;
    past.pop_back();  // the last record reaches one byte past the tag
    EXPECT_FALSE(AttachCopy(past));
    for (uint32_t count : {0x80000000u, 0xFFFFFFFFu, 0x15555556u}) {
        Bytes hostile = m;
        hostile[8] = uint8_t(count >> 24), hostile[9] = uint8_t(count >> 16);
        hostile[10] = uint8_t(count >> 8), hostile[11] = uint8_t(count);
        EXPECT_FALSE(AttachCopy(hostile)) << count;
    }
    Bytes offsetWrap = m;  // offset + length wrapping around 2^32
    offsetWrap[16 + 4] = 0xFF, offsetWrap[16 + 5] = 0xFF, offsetWrap[16 + 6] = 0xFF, offsetWrap[16 + 7] = 0xF0;
    EXPECT_FALSE(AttachCopy(offsetWrap));
    Bytes none = Bytes::Tag("mluc");
    none.u32(0).u32(12);
    EXPECT_TRUE(AttachCopy(none));
}

// A desc tag over a text description body.
Bytes Desc(const std::string& ascii, const std::string& script) {
    QelZcmsValueTextDescription d;
    d.SetDesc(ascii.c_str());
    d.SetScript(script.c_str());
    Bytes b = Bytes::Tag("desc");
    b.insert(b.end(), d.Body(), d.Body() + d.TotalBytes());
    return b;
}

TEST(QelZcmsElement, TextDescriptionInPlaceBoundedAndWritten) {
    const Bytes d = Desc("Camera RGB", "Camera RGB");
    auto e = AttachCopy(d);
    ASSERT_TRUE(e);
    const auto& td = As<P::QelZcmsElementTxtDesc>(e);
    EXPECT_STREQ(td.ReferDesc(), "Camera RGB");
    EXPECT_STREQ(td.ReferScript(), "Camera RGB");
    EXPECT_EQ(td.GetSize(), d.size());

    // Real profiles cut the ScriptCode field short: the ASCII part is enough, the rest reads
    // only as far as the tag goes.
    Bytes cutScript = d;
    cutScript.resize(8 + 4 + 11 + 4 + 4 + 2 + 1 + 11);
    e = AttachCopy(cutScript);
    ASSERT_TRUE(e);
    EXPECT_STREQ(As<P::QelZcmsElementTxtDesc>(e).ReferDesc(), "Camera RGB");
    EXPECT_STREQ(As<P::QelZcmsElementTxtDesc>(e).ReferScript(), "Camera RGB");
    cutScript.pop_back();  // the script text loses its terminator: cut one byte earlier
    e = AttachCopy(cutScript);
    ASSERT_TRUE(e);
    EXPECT_STREQ(As<P::QelZcmsElementTxtDesc>(e).ReferScript(), "Camera RG");
    Bytes cutAscii = d;
    cutAscii.resize(8 + 4 + 10);  // the ASCII part itself one byte short
    EXPECT_FALSE(AttachCopy(cutAscii));
    for (uint32_t n : {0x80000000u, 0xFFFFFFFFu, 0xFFFFFFF8u}) {
        Bytes hostile = d;
        hostile[8] = uint8_t(n >> 24), hostile[9] = uint8_t(n >> 16), hostile[10] = uint8_t(n >> 8);
        hostile[11] = uint8_t(n);
        EXPECT_FALSE(AttachCopy(hostile)) << n;
    }

    // An ASCII text without its terminator inside its count is cut at the field's end.
    Bytes unterminated = Bytes::Tag("desc");
    unterminated.u32(4).text("ABCD", 4).u32(0).u32(0).u16(0).u8(0).zeros(67);
    e = AttachCopy(unterminated);
    ASSERT_TRUE(e);
    EXPECT_STREQ(As<P::QelZcmsElementTxtDesc>(e).ReferDesc(), "ABC");
    // A ScriptCode text filling its 67 bytes is cut in its last byte.
    Bytes fullScript = Bytes::Tag("desc");
    fullScript.u32(0).u32(0).u32(0).u16(0).u8(67).text(std::string(67, 'S'), 67);
    e = AttachCopy(fullScript);
    ASSERT_TRUE(e);
    EXPECT_EQ(std::strlen(As<P::QelZcmsElementTxtDesc>(e).ReferScript()), 66u);

    // Built from nothing, as the profile writer does.
    EXPECT_EQ(Element::CreateInstance(QelZcmsSig("desc")), nullptr);
    P::QelZcmsElementTxtDesc built;
    ASSERT_TRUE(built.SetDesc("sRGB IEC61966-2.1"));
    ASSERT_TRUE(built.SetScript("sRGB IEC61966-2.1"));
    ASSERT_EQ(built.GetSize(), 108u);
    std::vector<uint8_t> out(108, 0xEE);
    EXPECT_FALSE(built.WriteNativeData(out.data(), 107));
    EXPECT_EQ(out[0], 0xEE);  // nothing written
    ASSERT_TRUE(built.WriteNativeData(out.data(), 108));
    EXPECT_EQ(std::memcmp(out.data(), "desc\0\0\0\0\0\0\0\x12sRGB", 16), 0);
    auto back = AttachCopy(out);
    ASSERT_TRUE(back);
    EXPECT_STREQ(As<P::QelZcmsElementTxtDesc>(back).ReferScript(), "sRGB IEC61966-2.1");
}

TEST(QelZcmsElement, FixedSizeTypesAndWriteBack) {
    struct Case {
        const char* type;
        size_t size;
    } fixed[] = {{"dtim", 20}, {"meas", 36}, {"view", 36}, {"sig ", 12}};
    for (const Case& c : fixed) {
        Bytes b;
        b.text(c.type, 4).zeros(c.size - 4);
        b[8] = 0x12;
        auto e = AttachCopy(b);
        ASSERT_TRUE(e) << c.type;
        EXPECT_NE(e->TagData(), nullptr);
        EXPECT_EQ(e->GetSize(), c.size);
        std::vector<uint8_t> out(c.size);
        EXPECT_FALSE(e->WriteNativeData(out.data(), uint32_t(c.size - 1)));
        ASSERT_TRUE(e->WriteNativeData(out.data(), uint32_t(c.size)));
        EXPECT_EQ(out, std::vector<uint8_t>(b.begin(), b.end())) << c.type;
        // One byte longer: refused, the element keeps a zero buffer of its own.
        b.push_back(0);
        e = AttachCopy(b);
        ASSERT_TRUE(e) << c.type;
        EXPECT_EQ(e->GetSize(), c.size) << c.type;
        EXPECT_EQ(e->TagData()[8], 0) << c.type;
    }
    P::QelZcmsElementDateTime dt;
    dt.Year(2007);
    dt.Minutes(5);
    P::QelZcmsElementDateTime copy(dt);
    EXPECT_EQ(copy.Year(), 2007);
    EXPECT_EQ(copy.TagType(), 0u);  // a copy's own type stays zero
    P::QelZcmsElementMeasurement m;
    m.SetFlare(0x028F);
    m.SetIlluminant(2);
    EXPECT_EQ(m.Flare(), 0x028Fu);
    QelZString dump;
    m.DumpTo(dump);
    EXPECT_NE(std::string(dump).find("[meas] total:36 bytes\r\nStdObserver=0"), std::string::npos);
}

TEST(QelZcmsElement, ArraysLutsAndNamedColours) {
    Bytes ui16 = Bytes::Tag("ui16");
    ui16.u16(1).u16(0xBEEF);
    auto e = AttachCopy(ui16);
    ASSERT_TRUE(e);
    auto& a16 = const_cast<P::QelZcmsElementUI16Array&>(As<P::QelZcmsElementUI16Array>(e));
    EXPECT_EQ(a16.Get(0), 1);
    EXPECT_TRUE(a16.Set(0, 0x1234));
    EXPECT_EQ(a16.TagData()[8], 0x12);
    EXPECT_EQ(a16.TagData()[9], 0x34);
    EXPECT_FALSE(a16.Set(2, 1));
    EXPECT_EQ(a16.SetNum(4), 4u);
    EXPECT_EQ(a16.GetSize(), 16u);
    EXPECT_EQ(a16.Get(1), 0xBEEF);
    EXPECT_EQ(a16.Get(3), 0);

    auto u32 = AttachCopy(Bytes::Tag("ui32"));
    ASSERT_TRUE(u32);
    EXPECT_EQ(u32->GetSize(), 0u);
    auto u8 = AttachCopy(Bytes::Tag("ui08"));
    ASSERT_TRUE(u8);
    EXPECT_EQ(As<P::QelZcmsElementUI8Array>(u8).GetNum(), 0u);

    // mft2 with one input, one output, grid 2: matrix entries and table positions.
    Bytes mft2 = Bytes::Tag("mft2");
    mft2.u8(1).u8(1).u8(2).u8(0);
    mft2.u32(0x00010000u).u32(0xFFFF0000u).zeros(28);
    mft2.u16(2).u16(2);                // input and output entries
    mft2.u16(10).u16(20);              // input table
    mft2.u16(30).u16(40);              // colour lookup table (g^i x o = 2)
    mft2.u16(50).u16(60);              // output table
    e = AttachCopy(mft2);
    ASSERT_TRUE(e);
    const auto& l = As<P::QelZcmsElementLut&>(e);
    EXPECT_EQ(l.e(0, 0), 1.0);
    EXPECT_EQ(l.e(0, 1), -1.0);
    EXPECT_EQ(l.e(3, 0), 0.0);
    EXPECT_EQ(l.InputTableOf(0, 1), 20u);
    EXPECT_EQ(l.OutputTableOf(0, 1), 60u);
    EXPECT_EQ(l.OutputTableOf(0, 2), 0u);
    // Hostile entry counts and grid: every position past the tag reads 0.
    Bytes big = mft2;
    big[10] = 0xFF, big[48] = 0xFF, big[49] = 0xFF, big[50] = 0xFF, big[51] = 0xFF;
    e = AttachCopy(big);
    ASSERT_TRUE(e);
    EXPECT_EQ(As<P::QelZcmsElementLut&>(e).OutputTableOf(0, 65534), 0u);
    EXPECT_EQ(As<P::QelZcmsElementLut&>(e).InputTableOf(0, 65534), 0u);

    // ncl2 with 3 device coordinates: entry 1 at 128, its device coordinate 0 at 166.
    Bytes ncl2 = Bytes::Tag("ncl2");
    ncl2.u32(0).u32(2).u32(3).text("pre", 32).text(std::string(32, 'S'), 32);  // suffix without terminator
    for (int k = 0; k < 2; ++k) {
        ncl2.text(k ? "second" : "first", 32).u16(1).u16(2).u16(3);
        ncl2.u16(uint16_t(100 * k + 7)).u16(8).u16(9);
    }
    ASSERT_EQ(ncl2.size(), 172u);
    e = AttachCopy(ncl2);
    ASSERT_TRUE(e);
    const auto& n = As<P::QelZcmsElementNamedColor2>(e);
    EXPECT_EQ(n.entryOffset(1), 128u);
    EXPECT_EQ(n.topOf(1) - n.TagData(), 128);
    EXPECT_EQ(n.DeviceCoords(1, 0), 107);
    EXPECT_EQ(QelZEndianBig::GetWORD(n.TagData() + 166), 107);
    EXPECT_STREQ(n.ColorName(1), "second");
    EXPECT_STREQ(n.Prefix(), "pre");
    EXPECT_EQ(std::strlen(n.Suffix()), 31u);
    EXPECT_STREQ(n.ColorName(2), "");
    EXPECT_EQ(n.DeviceCoords(0, 3), 0);
}

TEST(QelZcmsElement, TypesWithoutClassAndEmptyInput) {
    for (const char* type : {"para", "chrm", "dict", "mAB ", "mBA ", "zzzz"}) {
        Bytes b;
        b.text(type, 4).zeros(60);
        EXPECT_FALSE(AttachCopy(b)) << type;
    }
    EXPECT_EQ(Element::Attach(nullptr, 20), nullptr);
    EXPECT_FALSE(AttachCopy(Bytes()));
    // Every class over hostile bytes of its type: counts raised and the tag cut anywhere.
    const char* types[] = {"curv", "XYZ ", "text", "mluc", "desc", "dtim", "meas", "view", "sig ", "mft1", "mft2",
                           "ncl2", "pseq", "scrn", "sf32", "uf32", "ui08", "ui16", "ui32", "bfd ", "crdi"};
    for (const char* type : types) {
        for (uint32_t fill : {0x00000000u, 0x00000003u, 0x80000000u, 0xFFFFFFFFu}) {
            Bytes b;
            b.text(type, 4).u32(0);
            for (int k = 0; k < 40; ++k) b.u32(fill);
            for (size_t cut = 4; cut <= b.size(); cut += 3) {
                auto e = AttachCopy(b.data(), cut);
                if (e) ExerciseElement(*e);
            }
        }
    }
}

}  // namespace
