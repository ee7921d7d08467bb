#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/HostTextEncodingConverter.h"
#include "qelz/runtime/QelZString.h"
#include "qelz/runtime/QelZUnicode.h"
#include "support/TestSupport.h"

namespace {

using Units = std::vector<unsigned short>;

Units UnitsOf(const QelZStringUni16& s) {
    return Units(s.GetText(), s.GetText() + s.GetLength());
}

// Sets the multibyte encoding for the life of the object.
class ScopedEncoding {
public:
    explicit ScopedEncoding(uint32_t e) : m_saved(QelZUnicode::ms_macSystemEncoding) {
        QelZUnicode::ms_macSystemEncoding = e;
    }
    ~ScopedEncoding() { QelZUnicode::ms_macSystemEncoding = m_saved; }

private:
    uint32_t m_saved;
};

// What the iconv command makes of bytes in an encoding, as UTF-16 units.
Units IconvToUTF16(const std::string& bytes, const char* from) {
    morvelin_test::TempDir dir;
    const std::string in = dir.file("in.txt");
    const std::string out = dir.file("out.txt");
    {
        std::ofstream f(in, std::ios::binary);
        f << bytes;
    }
    const std::string cmd =
        std::string("iconv -f ") + from + " -t UTF-16LE '" + in + "' > '" + out + "'";
    if (std::system(cmd.c_str()) != 0) return Units{0xFFFF};
    const std::string r = morvelin_test::ReadWholeFile(out);
    Units u(r.size() / 2);
    for (size_t i = 0; i < u.size(); ++i)
        u[i] = static_cast<unsigned short>(uint8_t(r[2 * i]) | (uint8_t(r[2 * i + 1]) << 8));
    return u;
}

TEST(QelZUnicode, SystemEncodingIsUTF8) {
    EXPECT_EQ(QelZUnicode::ms_macSystemEncoding, uint32_t(kHostTextEncodingUTF8));
    QelZStringUni16 s;
    EXPECT_EQ(QelZUnicode::MBCS2Unicode(&s, "abc", 932), 0);
    EXPECT_EQ(UnitsOf(s), (Units{'a', 'b', 'c'}));
    EXPECT_EQ(QelZUnicode::MBCS2Unicode(&s, "\xE6\x97\xA5\xF0\x9F\x98\x80", 0), 0);
    EXPECT_EQ(UnitsOf(s), (Units{0x65E5, 0xD83D, 0xDE00}));  // surrogates as they are
    char out[16];
    EXPECT_EQ(QelZUnicode::WideCharToMultiByte(s.GetText(), out, sizeof out, 0, 0, 0), 0);
    EXPECT_STREQ(out, "\xE6\x97\xA5\xF0\x9F\x98\x80");
}

TEST(QelZUnicode, ConversionsOnEveryEncoding) {
    for (uint32_t e : {0u, 1u, 2u, 3u, 7u, 25u, uint32_t(kHostTextEncodingUTF8)}) {
        ScopedEncoding enc(e);
        QelZStringUni16 s;
        ASSERT_EQ(QelZUnicode::MBCS2Unicode(&s, "abc", 0), 0) << e;
        EXPECT_EQ(UnitsOf(s), (Units{'a', 'b', 'c'})) << e;
        char out[8];
        EXPECT_EQ(QelZUnicode::WideCharToMultiByte(s.GetText(), out, sizeof out, 0, 0, 0), 0);
        EXPECT_STREQ(out, "abc");
    }
}

TEST(QelZUnicode, JapaneseAgreesWithIconv) {
    ScopedEncoding enc(kHostTextEncodingMacJapanese);
    // Kanji, hiragana, a katakana with the trail byte 0x5C, half-width katakana, a wave dash,
    // an NEC special character and ASCII.
    const std::string sjis =
        "\x93\xFA\x96\x7B\x8C\xEA\x82\xCC\x83\x5C\x83\x74\x83\x67 \xB6\xC0\xB6\xC5 \x81\x60 "
        "\x87\x40 ABC \x95\x5C";
    const Units expected = IconvToUTF16(sjis, "CP932");
    ASSERT_NE(expected, Units{0xFFFF}) << "iconv command failed";
    QelZStringUni16 s;
    ASSERT_EQ(QelZUnicode::MBCS2Unicode(&s, sjis.c_str(), 932), 0);
    EXPECT_EQ(UnitsOf(s), expected);

    std::vector<char> out(sjis.size() + 1);
    ASSERT_EQ(QelZUnicode::WideCharToMultiByte(s.GetText(), out.data(), int32_t(out.size()), 0,
                                               932, 0),
              0);
    EXPECT_EQ(std::string(out.data()), sjis);
    // One byte short: the output does not fit.
    EXPECT_EQ(QelZUnicode::WideCharToMultiByte(s.GetText(), out.data(), int32_t(out.size() - 1),
                                               0, 932, 0),
              -1);

    Units wide(64);
    int32_t units = -1;
    ASSERT_EQ(QelZUnicode::MultiByteToWideChar(sjis.c_str(), wide.data(), 64 * 2, &units, 0, 0), 0);
    EXPECT_EQ(units, int32_t(expected.size()));
    EXPECT_EQ(wide[size_t(units)], 0);
    EXPECT_EQ(QelZUnicode::MultiByteToWideChar(sjis.c_str(), wide.data(), units * 2 + 1, nullptr,
                                               0, 0),
              -1);

    // A byte sequence that is not Shift-JIS fails and leaves the target as it was.
    EXPECT_EQ(QelZUnicode::MBCS2Unicode(&s, "\x81", 0), -1);
    EXPECT_EQ(UnitsOf(s), expected);
}

TEST(QelZUnicode, UniShiftJISForm) {
    const unsigned short a[] = {0x0041, 0x3042, 0};
    QelZString marked;
    EXPECT_EQ(QelZUnicode::Unicode2MarkedUniShiftJIS(&marked, a), 0);
    EXPECT_EQ(std::string(marked), "\x01\x41\x93\xA0\xE4\xB2");
    EXPECT_EQ(QelZUnicode::IsMarkedUniShiftJIS(marked), 1);
    QelZStringUni16 s;
    EXPECT_EQ(QelZUnicode::MarkedUniShiftJIS2Unicode(&s, marked), 0);
    EXPECT_EQ(UnitsOf(s), (Units{0x0041, 0x3042}));
    EXPECT_EQ(QelZUnicode::UniShiftJIS2Unicode(&s, "\x41\x93\xA0\xE4\xB2"), 0);  // unmarked
    EXPECT_EQ(UnitsOf(s), (Units{0x0041, 0x3042}));

    // Every unit survives, the extreme ones included.
    Units all;
    for (unsigned v = 1; v <= 0xFFFF; v += 37) all.push_back(static_cast<unsigned short>(v));
    all.push_back(0xFFFF);
    all.push_back(0);
    QelZString text;
    QelZUnicode::Unicode2MarkedUniShiftJIS(&text, all.data());
    for (const char* p = text; *p; ++p) ASSERT_NE(*p, 0);
    EXPECT_EQ(QelZUnicode::MarkedUniShiftJIS2Unicode(&s, text), 0);
    all.pop_back();
    EXPECT_EQ(UnitsOf(s), all);

    EXPECT_EQ(QelZUnicode::Unicode2MarkedUniShiftJIS(&text, nullptr), 0);
    EXPECT_EQ(std::string(text), "\x01");
    const unsigned short empty[] = {0};
    EXPECT_EQ(QelZUnicode::Unicode2MarkedUniShiftJIS(&text, empty), 0);
    EXPECT_EQ(std::string(text), "\x01");
    EXPECT_EQ(QelZUnicode::Unicode2MarkedUniShiftJIS(nullptr, a), 0);
    EXPECT_EQ(QelZUnicode::IsMarkedUniShiftJIS(nullptr), 0);
    EXPECT_EQ(QelZUnicode::IsMarkedUniShiftJIS("A"), 0);

    // Bad groups fail and leave the target as it was.
    QelZUnicode::UniShiftJIS2Unicode(&s, "ok");
    for (const char* bad : {"\x93\x41", "\x93\xA0\xE4", "x\x93\xA0\xE4\xC2", "\xA3\xA0\xE4\xB2"})
        EXPECT_EQ(QelZUnicode::UniShiftJIS2Unicode(&s, bad), -1) << bad;
    EXPECT_EQ(UnitsOf(s), (Units{'o', 'k'}));
    EXPECT_EQ(QelZUnicode::UniShiftJIS2Unicode(nullptr, "ok"), -1);
    EXPECT_EQ(QelZUnicode::UniShiftJIS2Unicode(&s, nullptr), 0);
    EXPECT_EQ(s.GetLength(), 0);
}

TEST(QelZUnicode, StringCapacityAndEmptyTexts) {
    QelZStringUni16 s;
    Units u(64, 'x');
    u.push_back(0);
    EXPECT_EQ(s.Set(u.data() + 1), 0);  // 63 units
    EXPECT_EQ(s.GetLength(), 63);
    EXPECT_EQ(s.GetCapacity(), 64);
    EXPECT_EQ(s.Set(u.data()), 0);  // 64 units
    EXPECT_EQ(s.GetCapacity(), 128);
    EXPECT_EQ(QelZUnicode::MBCS2Unicode(&s, "", 0), 0);
    EXPECT_EQ(s.GetLength(), 0);
    EXPECT_EQ(s.GetText()[0], 0);
    EXPECT_EQ(QelZUnicode::MBCS2Unicode(&s, nullptr, 0), 0);
    EXPECT_EQ(QelZUnicode::MBCS2Unicode(nullptr, "a", 0), -1);
    char one[1];
    EXPECT_EQ(QelZUnicode::WideCharToMultiByte(s.GetText(), one, 1, 0, 0, 0), 0);
    EXPECT_EQ(one[0], 0);
}

TEST(QelZUnicode, CharacterCodeTables) {
    {
        ScopedEncoding enc(kHostTextEncodingMacRoman);
        QelZString report, list;
        uint8_t twoByte = 9;
        ASSERT_EQ(QelZUnicode::MakeUpCharterCodeTable(&report, 10000, &list, &twoByte), 0);
        const std::string r(report);
        EXPECT_EQ(twoByte, 0);
        EXPECT_EQ(r.find("QelZUnicode::MakeUpCharterCodeTable() : Generate charcter code table.\r\n"
                         "CodePage=10000\r\n1 byte character 20H - ffH Count=224\r\n"),
                  0u);
        EXPECT_NE(r.find("2 byte character is not exist.\r\n"), std::string::npos);
        EXPECT_EQ(list.GetLength(), 0x9F - 0x82 + 1);
    }
    {
        ScopedEncoding enc(kHostTextEncodingMacJapanese);
        QelZString report, list;
        uint8_t twoByte = 9;
        ASSERT_EQ(QelZUnicode::MakeUpCharterCodeTable(&report, 932, &list, &twoByte), 0);
        const std::string r(report);
        EXPECT_EQ(twoByte, 1);
        EXPECT_NE(r.find("\r\n2 byte character\r\n__:01"), std::string::npos);
        EXPECT_NE(r.find("\r\n83:"), std::string::npos);
        EXPECT_NE(r.find("Total 2 byte character Count="), std::string::npos);
        // The two-byte characters with the trail byte 0x5C, among them the katakana so and the
        // kanji for "table".
        const std::string l(list);
        EXPECT_EQ(l.size() % 2, 0u);
        EXPECT_NE(l.find("\x83\x5C"), std::string::npos);
        EXPECT_NE(l.find("\x95\x5C"), std::string::npos);
    }
    EXPECT_EQ(QelZUnicode::MakeUpCharterCodeTable(nullptr, 0, nullptr, nullptr), -1);
}

}  // namespace
