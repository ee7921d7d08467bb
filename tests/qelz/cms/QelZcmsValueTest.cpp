// ICC number, date, tag-entry and header records, the gamma table and the text description
// value: stored bytes against host values.
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "qelz/cms/QelZcmsProfileHead.h"
#include "qelz/cms/QelZcmsValue.h"
#include "qelz/cms/QelZcmsValueGamma.h"
#include "qelz/cms/QelZcmsValueTextDescription.h"

namespace {

TEST(QelZcmsFixed, S15Fixed16Table) {
    struct Case {
        double in;
        uint32_t word;
    } cases[] = {
        {1.0, 0x00010000u},  {0.9642, 63190u},       {40000.0, 0x7FFFFFFFu}, {-40000.0, 0x80000000u},
        {-0.000001, 0u},     {-1.0, 0xFFFF0000u},    {0.5 / 65536, 1u},     {std::nan(""), 0x80000000u},
        {32767.99999, 0x7FFFFFFFu},
    };
    for (const Case& c : cases) EXPECT_EQ(QelZcmsValueS15Fixed16::FromFLT64(c.in), c.word) << c.in;
    EXPECT_EQ(QelZcmsValueS15Fixed16::ToFLT64(0x80000000u), -32768.0);
    EXPECT_EQ(QelZcmsValueS15Fixed16::ToFLT64(0x7FFFFFFFu), 32767.9999847412109375);

    QelZcmsValueS15Fixed16 v;
    EXPECT_EQ(v = 0.9642, 63190.0 / 65536.0);  // the value read back from the stored form
    const uint8_t expect[4] = {0x00, 0x00, 0xF6, 0xD6};
    EXPECT_EQ(std::memcmp(v.m_Data, expect, 4), 0);
}

TEST(QelZcmsFixed, U16Fixed16AndU8Fixed8Tables) {
    struct U16 {
        double in;
        uint32_t word;
    } u16[] = {{1.5, 0x00018000u}, {-3.0, 0u}, {70000.5, (4464u << 16) | 0x8000u}, {0.99999999, 0x0000FFFFu}};
    for (const U16& c : u16) EXPECT_EQ(QelZcmsValueU16Fixed16::FromFLT64(c.in), c.word) << c.in;
    EXPECT_EQ(QelZcmsValueU16Fixed16::ToFLT64(0x00018000u), 1.5);

    struct U8 {
        double in;
        uint16_t word;
    } u8[] = {{256.0, 0xFFFF}, {255.99609375, 0xFFFF}, {-0.1, 0}, {1.0, 0x0100}, {2.2, 0x0233}, {std::nan(""), 0}};
    for (const U8& c : u8) EXPECT_EQ(QelZcmsValueU8Fixed8::FromFLT64(c.in), c.word) << c.in;
    EXPECT_EQ(QelZcmsValueU8Fixed8::ToFLT64(0x0233), 2.19921875);
}

TEST(QelZcmsXYZNumber, RawWordsVectorsAndD50) {
    QelZcmsXYZNumber n(63190, 65536, 54061);
    const uint8_t expect[12] = {0, 0, 0xF6, 0xD6, 0, 1, 0, 0, 0, 0, 0xD3, 0x2D};
    EXPECT_EQ(std::memcmp(n.m_Data, expect, 12), 0);
    EXPECT_DOUBLE_EQ(n.GetX(), 0.964202880859375);
    EXPECT_DOUBLE_EQ(n.GetZ(), 0.8249053955078125);
    n.SetXYZ(QelZVector3(0.5, -1.0, 2.0));
    EXPECT_EQ(n.GetYDirect(), 0xFFFF0000u);
    const QelZVector3 v = n.GetXYZ();
    EXPECT_EQ(v.x, 0.5);
    EXPECT_EQ(v.z, 2.0);
    const QelZVector3 d50 = QelZcmsXYZNumber::GetXYZD50();
    EXPECT_EQ(d50.x, 0.964294);
    EXPECT_EQ(d50.z, 0.825104);
}

TEST(QelZcmsDateTime, CurrentLocalTimeFillsEveryWord) {
    QelZcmsValueDateTime d;
    const std::time_t before = std::time(nullptr);
    d.MakeCurrentLocalTime();
    std::tm t{};
    localtime_r(&before, &t);
    EXPECT_EQ(d.Year(), t.tm_year + 1900);
    EXPECT_EQ(d.Month(), t.tm_mon + 1);
    EXPECT_EQ(d.Day(), t.tm_mday);
    EXPECT_EQ(d.m_Data[0], uint8_t((t.tm_year + 1900) >> 8));  // big-endian
    d.Hours(9);
    d.Minutes(5);
    EXPECT_EQ(d.m_Data[6], 0);
    EXPECT_EQ(d.m_Data[7], 9);
    EXPECT_EQ(d.m_Data[9], 5);
}

TEST(QelZcmsTag, IsValidTagBoundaries) {
    struct Case {
        uint32_t offset, size, total, minOffset;
        bool valid;
    } cases[] = {
        {1000, 0, 1000, 144, false},        // offset at the end
        {900, 100, 1000, 144, true},        // ends exactly at the end
        {900, 101, 1000, 144, false},       // one byte past
        {100, 10, 1000, 144, false},        // inside the tag table
        {200, 0xFFFFFFFFu, 1000, 144, false},  // the end would wrap
        {0xFFFFFFF0u, 0x20, 0xFFFFFFFFu, 0, false},
        {144, 0, 1000, 144, true},
    };
    for (const Case& c : cases) {
        QelZcmsValueTag t(QelZcmsSig("wtpt"));
        t.Offset(c.offset);
        t.Size(c.size);
        EXPECT_EQ(t.IsValidTag(c.total, c.minOffset), c.valid) << c.offset << "+" << c.size;
    }
    QelZcmsValueTagShare share(QelZcmsSig("gTRC"));
    share.SetSharedSignature(QelZcmsSig("rTRC"));
    QelZcmsValueTag plain(QelZcmsSig("bTRC"));
    plain.Offset(7);
    share = plain;
    EXPECT_EQ(share.Signature(), QelZcmsSig("bTRC"));
    EXPECT_EQ(share.Offset(), 7u);
    EXPECT_EQ(share.GetSharedSignature(), QelZcmsSig("rTRC"));
    const icTag* raw = share;
    EXPECT_EQ(raw->sig[0], 'b');
}

TEST(QelZcmsProfileHead, DefaultAndInitForQEL) {
    QelZcmsProfileHead h;
    const uint8_t* b = h.Bytes();
    EXPECT_EQ(b[3], 0x80);
    EXPECT_EQ(std::memcmp(b + 36, "acsp", 4), 0);
    for (int i = 0; i < 128; ++i) {
        if (i != 3 && (i < 36 || i > 39)) {
            ASSERT_EQ(b[i], 0) << i;
        }
    }

    h.SetCmmID(QelZcmsSig("lcms"));
    h.SetAttribute(1, 2);
    h.InitForQEL(nullptr);
    const uint8_t version[4] = {0x02, 0x10, 0, 0};
    const uint8_t white[12] = {0, 0, 0xF6, 0xD6, 0, 1, 0, 0, 0, 0, 0xD3, 0x2D};
    const uint8_t attr[8] = {0, 0, 0, 1, 0, 0, 0, 2};
    EXPECT_EQ(std::memcmp(b + 8, version, 4), 0);
    EXPECT_EQ(std::memcmp(b + 12, "mntrRGB XYZ ", 12), 0);
    EXPECT_EQ(std::memcmp(b + 40, "MSFT", 4), 0);
    EXPECT_EQ(std::memcmp(b + 48, "QEL ", 4), 0);
    EXPECT_EQ(std::memcmp(b + 80, "QEL ", 4), 0);
    EXPECT_EQ(std::memcmp(b + 68, white, 12), 0);
    EXPECT_EQ(std::memcmp(b + 56, attr, 8), 0);  // left as it was
    EXPECT_EQ(h.RenderingIntent(), 0u);
    EXPECT_EQ(h.Size(), 128u);
    EXPECT_EQ(h.CmmID(), QelZcmsSig("lcms"));
    EXPECT_GE(h.Date().Year(), 2000);

    const QelZcmsXYZNumber w(0x01020304, 0x05060708, 0x090A0B0C);
    h.InitForQEL(&w);
    EXPECT_EQ(std::memcmp(b + 68, w.m_Data, 12), 0);

    std::vector<uint8_t> stored(128, 0);
    std::memcpy(stored.data() + 16, "RGB ", 4);
    EXPECT_EQ(QelZcmsProfileHead(stored.data()).ColorSpace(), 0x52474220u);
}

TEST(QelZcmsValueGamma, BuildInterpolateInvertJoin) {
    QelZcmsValueGamma g;
    ASSERT_TRUE(g.BuildGamma(256, 2.2));
    EXPECT_EQ(g.GetTable()[0], 0);
    EXPECT_EQ(g.GetTable()[255], 65535);
    EXPECT_EQ(g.GetTable()[128], 14386);
    EXPECT_EQ(g.ReverseLinearInterpLUT16(14386), 32896);

    ASSERT_TRUE(g.BuildGamma(4, 0.0));
    EXPECT_EQ(g.GetCount(), 4u);
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(g.GetTable()[i], 0);
    EXPECT_FALSE(g.BuildGamma(0, 2.2));
    EXPECT_EQ(g.GetCount(), 0u);
    EXPECT_EQ(g.GetTable(), nullptr);
    EXPECT_EQ(g.LinearInterpLUT16(1234), 0);  // empty

    QelZcmsValueGamma id;
    ASSERT_TRUE(id.BuildSimpleGamma());
    for (uint32_t v = 0; v < 65536; v += 97) {
        ASSERT_EQ(id.LinearInterpLUT16(uint16_t(v)), v);
        ASSERT_EQ(id.ReverseLinearInterpLUT16(uint16_t(v)), v);
    }
    EXPECT_EQ(id.ReverseLinearInterpLUT16(65535), 65535);
    EXPECT_FALSE(id.SetValue(2, 7));
    EXPECT_EQ(id.GetTable()[1], 65535);

    QelZcmsValueGamma j;
    ASSERT_TRUE(j.Join(id, id));
    ASSERT_EQ(j.GetCount(), 256u);
    for (uint32_t k = 0; k < 256; ++k) ASSERT_EQ(j.GetTable()[k], k * 257);
    ASSERT_TRUE(id.Join(id, id));  // joining into one of its own operands
    EXPECT_EQ(id.GetTable()[255], 65535);

    QelZcmsValueGamma copy(g), one;
    ASSERT_TRUE(one.AllocGammaTbl(1));
    one.SetValue(0, 777);
    EXPECT_EQ(one.LinearInterpLUT16(0), 777);
    EXPECT_EQ(one.LinearInterpLUT16(65535), 777);
    copy = one;
    EXPECT_EQ(copy.GetCount(), 1u);
    EXPECT_EQ(copy.GetTable()[0], 777);
}

TEST(QelZcmsTextDescription, SetDescScriptAndUnicode) {
    QelZcmsValueTextDescription d;
    ASSERT_TRUE(d.SetDesc("sRGB IEC61966-2.1"));
    EXPECT_TRUE(d.IsOwned());
    EXPECT_EQ(d.GetCount(), 18u);
    EXPECT_STREQ(d.ReferDesc(), "sRGB IEC61966-2.1");
    EXPECT_EQ(d.GetUCLangCode(), 0u);
    EXPECT_EQ(d.GetUCCount(), 0u);
    EXPECT_EQ(d.GetScCode(), 0);
    EXPECT_EQ(d.GetScCount(), 0);
    EXPECT_EQ(d.TotalBytes(), 100u);
    ASSERT_TRUE(d.SetScript("sRGB IEC61966-2.1"));
    EXPECT_EQ(d.GetScCount(), 18);
    EXPECT_STREQ(d.ReferScript(), "sRGB IEC61966-2.1");
    EXPECT_EQ(d.TotalBytes(), 100u);

    const std::string seventy(70, 'x');
    ASSERT_TRUE(d.SetScript(seventy.c_str()));
    EXPECT_EQ(d.GetScCount(), 67);
    EXPECT_EQ(std::string(d.ReferScript()), std::string(66, 'x'));
    EXPECT_EQ(d.ReferScript()[66], 0);

    const uint16_t hello[] = {'H', 'e', 'l', 'l', 'o', 0};
    d.SetScCode(0x12345678);
    ASSERT_TRUE(d.SetUniCode(hello, 0));
    EXPECT_EQ(d.GetUCCount(), 5u);
    EXPECT_EQ(d.GetScCode(), 0x5678);  // carried over; the setter keeps the low 16 bits
    std::unique_ptr<uint16_t[]> u(d.GetUniCode());
    ASSERT_TRUE(u);
    EXPECT_EQ(u[4], 'o');
    EXPECT_EQ(u[5], 0);

    // A new ASCII text keeps the Unicode text and the script part unchanged.
    ASSERT_TRUE(d.SetDesc("abc"));
    EXPECT_EQ(d.GetUCCount(), 5u);
    std::unique_ptr<uint16_t[]> u2(d.GetUniCode());
    EXPECT_EQ(u2[0], 'H');
    EXPECT_EQ(d.GetScCount(), 67);
    EXPECT_EQ(d.GetScCode(), 0x5678);
    EXPECT_EQ(d.TotalBytes(), 4u + 10 + 82);

    ASSERT_TRUE(d.SetDesc(""));
    EXPECT_EQ(d.GetCount(), 0u);
    EXPECT_EQ(d.ReferDesc(), nullptr);
    EXPECT_EQ(d.TotalBytes(), 82u + 10);
}

// A text description body as stored: ASCII text, Unicode text, script text.
std::vector<uint8_t> DescBody(const std::string& ascii, const std::u16string& uni, const std::string& script) {
    QelZcmsValueTextDescription d;
    d.SetDesc(ascii.c_str());
    d.SetUniCode(reinterpret_cast<const uint16_t*>(uni.c_str()), uint32_t(uni.size()));
    d.SetScript(script.c_str());
    return std::vector<uint8_t>(d.Body(), d.Body() + d.TotalBytes());
}

TEST(QelZcmsTextDescription, ProfileSequenceRecordsAndBounds) {
    // Two records; the first one's descriptions have bodies of 100 and 84 bytes.
    auto record = [](uint32_t tech, const std::string& a, const std::string& b) {
        std::vector<uint8_t> r(20, 0);
        r[3] = 1;
        r[19] = uint8_t(tech);
        for (const std::string* s : {&a, &b}) {
            const std::vector<uint8_t> body = DescBody(*s, u"", "");
            r.insert(r.end(), {'d', 'e', 's', 'c', 0, 0, 0, 0});
            r.insert(r.end(), body.begin(), body.end());
        }
        return r;
    };
    std::vector<uint8_t> body = {0, 0, 0, 2};
    const std::vector<uint8_t> a = record(7, "sRGB IEC61966-2.1", "x");
    const std::vector<uint8_t> b = record(9, "second", "y");
    body.insert(body.end(), a.begin(), a.end());
    body.insert(body.end(), b.begin(), b.end());
    {
        QelZcmsValueProfileSequenceDesc seq(body.data(), body.size());
        ASSERT_TRUE(seq.IsValid());
        ASSERT_EQ(seq.GetCount(), 2u);
        EXPECT_EQ(seq.GetDesc(0)->TotalBytes(), 100u + 84 + 36);
        EXPECT_EQ(seq.GetDesc(0)->TechSig(), 7u);
        EXPECT_EQ(seq.GetDesc(0)->MfgSig(), 1u);
        EXPECT_STREQ(seq.GetDesc(1)->MfgDesc()->ReferDesc(), "second");
        EXPECT_EQ(seq.GetDesc(1)->TechSig(), 9u);
        EXPECT_EQ(seq.GetDesc(2), nullptr);
        EXPECT_FALSE(seq.Overruns());
    }
    {
        // One byte short: the second record reaches past the room.
        QelZcmsValueProfileSequenceDesc seq(body.data(), body.size() - 1);
        EXPECT_FALSE(seq.IsValid());
        EXPECT_TRUE(seq.Overruns());
        EXPECT_EQ(seq.GetCount(), 0u);
    }
    for (uint32_t count : {3u, 0x80000000u, 0xFFFFFFFFu}) {
        std::vector<uint8_t> hostile = body;
        hostile[0] = uint8_t(count >> 24);
        hostile[1] = uint8_t(count >> 16);
        hostile[2] = uint8_t(count >> 8);
        hostile[3] = uint8_t(count);
        QelZcmsValueProfileSequenceDesc seq(hostile.data(), hostile.size());
        EXPECT_FALSE(seq.IsValid()) << count;
        EXPECT_TRUE(seq.Overruns()) << count;
    }
    std::vector<uint8_t> empty = {0, 0, 0, 0};
    QelZcmsValueProfileSequenceDesc none(empty.data(), empty.size());
    EXPECT_EQ(none.GetCount(), 0u);
    EXPECT_FALSE(none.IsValid());
    EXPECT_FALSE(none.Overruns());

    QelZcmsValueDescStruct nothing(nullptr);
    EXPECT_EQ(nothing.TechSig(), 0xFFFFFFFFu);
    EXPECT_EQ(nothing.MfgSig(), 0u);
}

}  // namespace
