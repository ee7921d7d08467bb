#include "host/tTextConvert.h"

#include <string>

#include <gtest/gtest.h>

namespace {

HFSUniStr255 NameOf(std::u16string units) {
    HFSUniStr255 name{};
    name.length = static_cast<uint16_t>(units.size());
    for (size_t i = 0; i < units.size(); ++i) name.unicode[i] = units[i];
    return name;
}

std::u16string UnitsOf(const HFSUniStr255& name) {
    return std::u16string(name.unicode, name.unicode + name.length);
}

std::string Repeat(const std::string& s, int n) {
    std::string r;
    for (int i = 0; i < n; ++i) r += s;
    return r;
}

}  // namespace

// Shift-JIS <-> UTF-8 <-> UTF-16 round trips through both kinds of object.
TEST(TextConvert, RoundTripsBetweenShiftJISUTF8AndUTF16) {
    struct Case {
        const char* utf8;
        const char* shiftJIS;
        std::u16string utf16;
    } const cases[] = {
        {"IMG_0001.CR2", "IMG_0001.CR2", u"IMG_0001.CR2"},
        {"あい", "\x82\xA0\x82\xA2", u"あい"},
        {"写真", "\x8E\xCA\x90\x5E", u"写真"},
        {"ｶﾒﾗ", "\xB6\xD2\xD7", u"ｶﾒﾗ"},  // halfwidth katakana: one byte each
        {"", "", u""},
    };
    tTextConvert sjis(tTextConvert::kTextEncodingShiftJIS);
    tTextConvert sys;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utf8);
        std::string out;
        EXPECT_EQ(sjis.UTF8StringToText(c.utf8, out), 0);
        EXPECT_EQ(out, c.shiftJIS);
        EXPECT_EQ(sjis.TextToUTF8String(c.shiftJIS, out), 0);
        EXPECT_EQ(out, c.utf8);

        HFSUniStr255 name{};
        EXPECT_EQ(sys.UTF8StringToHFSUniStr255(c.utf8, name), 0);
        EXPECT_EQ(UnitsOf(name), c.utf16);
        EXPECT_EQ(sys.HFSUniStr255ToUTF8String(name, out), 0);
        EXPECT_EQ(out, c.utf8);
        EXPECT_EQ(sjis.HFSUniStr255ToText(name, out), 0);
        EXPECT_EQ(out, c.shiftJIS);

        // The system encoding is UTF-8: its text is the UTF-8 itself.
        EXPECT_EQ(sys.UTF8StringToText(c.utf8, out), 0);
        EXPECT_EQ(out, c.utf8);
        EXPECT_EQ(sys.HFSUniStr255ToText(name, out), 0);
        EXPECT_EQ(out, c.utf8);
    }
    // A character outside the basic plane becomes a surrogate pair and comes back whole.
    HFSUniStr255 name{};
    EXPECT_EQ(sys.UTF8StringToHFSUniStr255("a\xF0\x9F\x98\x80", name), 0);
    EXPECT_EQ(UnitsOf(name), std::u16string(u"a\U0001F600"));
    std::string back;
    EXPECT_EQ(sys.HFSUniStr255ToUTF8String(name, back), 0);
    EXPECT_EQ(back, "a\xF0\x9F\x98\x80");
}

TEST(TextConvert, NamesAreCutAt255CodeUnitsWithOutputFullStatus) {
    tTextConvert tc;
    HFSUniStr255 name{};
    EXPECT_EQ(tc.UTF8StringToHFSUniStr255(std::string(255, 'a'), name), 0);
    EXPECT_EQ(name.length, 255);

    EXPECT_EQ(tc.UTF8StringToHFSUniStr255(std::string(256, 'a'), name),
              tTextConvert::kStatusOutputBufferFull);
    EXPECT_EQ(name.length, 255);

    // 300 Japanese characters (900 bytes of UTF-8).
    EXPECT_EQ(tc.UTF8StringToHFSUniStr255(Repeat("あ", 300), name),
              tTextConvert::kStatusOutputBufferFull);
    EXPECT_EQ(name.length, 255);
    std::string back;
    EXPECT_EQ(tc.HFSUniStr255ToUTF8String(name, back), 0);
    EXPECT_EQ(back, Repeat("あ", 255));

    // A surrogate pair that does not fit is left out whole.
    EXPECT_EQ(tc.UTF8StringToHFSUniStr255(std::string(254, 'a') + "\xF0\x9F\x98\x80", name),
              tTextConvert::kStatusOutputBufferFull);
    EXPECT_EQ(name.length, 254);

    // The length-prefixed form is cut the same way.
    tTextConvert sjis(tTextConvert::kTextEncodingShiftJIS);
    Str255 p;
    p[0] = 254;
    for (int i = 1; i <= 254; i += 2) {
        p[i] = 0x82;
        p[i + 1] = 0xA0;
    }
    EXPECT_EQ(sjis.PascalTextToHFSUniStr255(p, name), 0);
    EXPECT_EQ(name.length, 127);
}

TEST(TextConvert, EmptyAndLengthPrefixedForms) {
    tTextConvert tc;
    HFSUniStr255 empty{};
    std::string out = "old";
    EXPECT_EQ(tc.HFSUniStr255ToUTF8String(empty, out), 0);
    EXPECT_EQ(out, "");

    // 200 single-byte characters give 200 code units.
    Str255 p;
    p[0] = 200;
    for (int i = 1; i <= 200; ++i) p[i] = static_cast<unsigned char>('a' + i % 26);
    HFSUniStr255 name{};
    EXPECT_EQ(tc.PascalTextToHFSUniStr255(p, name), 0);
    EXPECT_EQ(name.length, 200);
    EXPECT_EQ(name.unicode[0], u'b');

    EXPECT_EQ(tc.PascalTextToUTF8String(p, out), 0);
    EXPECT_EQ(out.size(), 200u);

    // Longer than 255 bytes: exactly 255 when the cut falls between characters, otherwise the
    // last whole character that fits.
    Str255 q;
    EXPECT_EQ(tc.UTF8StringToPascalText(std::string(300, 'x'), q), 0);
    EXPECT_EQ(q[0], 255);
    EXPECT_EQ(tc.UTF8StringToPascalText(Repeat("あ", 100), q), 0);  // 3 bytes each
    EXPECT_EQ(q[0], 255);
    EXPECT_EQ(tc.UTF8StringToPascalText(Repeat("\xC3\xA9", 200), q), 0);  // 2 bytes each
    EXPECT_EQ(q[0], 254);
    EXPECT_EQ(tc.UTF8StringToPascalText("x" + Repeat("\xC3\xA9", 200), q), 0);
    EXPECT_EQ(q[0], 255);
    tTextConvert sjis(tTextConvert::kTextEncodingShiftJIS);
    EXPECT_EQ(sjis.UTF8StringToPascalText("x" + Repeat("あ", 200), q), 0);
    EXPECT_EQ(q[0], 255);
    EXPECT_EQ(sjis.UTF8StringToPascalText("xy" + Repeat("あ", 200), q), 0);
    EXPECT_EQ(q[0], 254);  // a lead byte alone would have been byte 255
    EXPECT_EQ(q[254], 0xA0);

    // A failed conversion leaves an empty length-prefixed string.
    q[0] = 9;
    EXPECT_EQ(tc.UTF8StringToPascalText("bad\xFF", q), tTextConvert::kStatusMalformedInput);
    EXPECT_EQ(q[0], 0);

    // In-place forms.
    std::string s = "\x82\xA0";
    EXPECT_EQ(sjis.TextToUTF8String(s), 0);
    EXPECT_EQ(s, "あ");
    EXPECT_EQ(sjis.UTF8StringToText(s), 0);
    EXPECT_EQ(s, "\x82\xA0");

    EXPECT_EQ(tc.PascalTextToUTF8String(nullptr, out), tTextConvert::kStatusParam);
    EXPECT_EQ(tc.UTF8StringToPascalText("a", nullptr), tTextConvert::kStatusParam);
    EXPECT_EQ(tc.PascalTextToHFSUniStr255(nullptr, name), tTextConvert::kStatusParam);
}

TEST(TextConvert, BadInputGivesStatusesAndKeepsWhatWasConverted) {
    tTextConvert sys;
    tTextConvert sjis(tTextConvert::kTextEncodingShiftJIS);
    struct Case {
        tTextConvert* tc;
        bool toText;  // UTF-8 -> text, else text -> UTF-8
        std::string in;
        int16_t status;
        std::string out;
    } const cases[] = {
        {&sys, true, "ab\xFF", tTextConvert::kStatusMalformedInput, "ab"},
        {&sys, true, "ab\xC0\xAF", tTextConvert::kStatusMalformedInput, "ab"},    // overlong
        {&sys, true, "ab\xED\xA0\x80", tTextConvert::kStatusMalformedInput, "ab"},  // surrogate
        {&sys, true, "ab\xE3\x81", tTextConvert::kStatusPartialChar, "ab"},
        {&sys, false, "ab\xFF", tTextConvert::kStatusMalformedInput, "ab"},
        {&sjis, true, "a\xF0\x9F\x98\x80", tTextConvert::kStatusUnmappable, "a"},
        {&sjis, true, "a\xFF", tTextConvert::kStatusMalformedInput, "a"},
        {&sjis, false, "a\x85\x40", tTextConvert::kStatusMalformedInput, "a"},  // undefined pair
        {&sjis, false, "a\x82", tTextConvert::kStatusPartialChar, "a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.in));
        std::string out = "old";
        const int16_t st =
            c.toText ? c.tc->UTF8StringToText(c.in, out) : c.tc->TextToUTF8String(c.in, out);
        EXPECT_EQ(st, c.status);
        EXPECT_EQ(out, c.out);
    }

    // A lone surrogate inside a name is malformed; a high surrogate at its end is cut off.
    HFSUniStr255 name = NameOf(u"abxc");
    name.unicode[2] = 0xD800;
    std::string out;
    EXPECT_EQ(sys.HFSUniStr255ToUTF8String(name, out), tTextConvert::kStatusMalformedInput);
    EXPECT_EQ(out, "ab");
    name.length = 3;
    EXPECT_EQ(sys.HFSUniStr255ToUTF8String(name, out), tTextConvert::kStatusPartialChar);
    EXPECT_EQ(out, "ab");
    // A name holding a character that Shift-JIS lacks.
    EXPECT_EQ(sjis.HFSUniStr255ToText(NameOf(u"x\u00E9"), out), tTextConvert::kStatusUnmappable);
    EXPECT_EQ(out, "x");
}

TEST(TextConvert, ShiftJISUsesLooseMappingsAndRejectsCorruptNameRecords) {
    tTextConvert sjis(tTextConvert::kTextEncodingShiftJIS);
    std::string out;
    // Wave dash and fullwidth tilde both become 0x8160.
    EXPECT_EQ(sjis.UTF8StringToText("\xE3\x80\x9C\xEF\xBD\x9E", out), 0);
    EXPECT_EQ(out, "\x81\x60\x81\x60");

    HFSUniStr255 name{};
    name.length = 256;  // more than the record holds
    out = "old";
    EXPECT_EQ(sjis.HFSUniStr255ToText(name, out), tTextConvert::kStatusParam);
    EXPECT_EQ(out, "");
    out = "old";
    EXPECT_EQ(sjis.HFSUniStr255ToUTF8String(name, out), tTextConvert::kStatusParam);
    EXPECT_EQ(out, "");
}

TEST(TextConvert, FinalizedObjectReportsEveryConversionAsFailed) {
    tTextConvert tc;
    EXPECT_EQ(tc.Finalize(), 0);
    EXPECT_EQ(tc.Finalize(), 0);  // nothing left open
    std::string out = "old";
    EXPECT_EQ(tc.TextToUTF8String("abc", out), tTextConvert::kStatusParam);
    EXPECT_EQ(out, "");
    HFSUniStr255 name{};
    name.length = 7;
    EXPECT_EQ(tc.UTF8StringToHFSUniStr255("abc", name), tTextConvert::kStatusParam);
    EXPECT_EQ(name.length, 0);
    EXPECT_EQ(tc.Initialize(), 0);
    EXPECT_EQ(tc.TextToUTF8String("abc", out), 0);
    EXPECT_EQ(out, "abc");
}
