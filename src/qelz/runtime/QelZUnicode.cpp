#include "qelz/runtime/QelZUnicode.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "host/HostTextEncodingConverter.h"
#include "qelz/runtime/QelZString.h"

uint32_t QelZUnicode::ms_macSystemEncoding = kHostTextEncodingUTF8;

namespace {

size_t UnitCount(const unsigned short* s) {
    size_t n = 0;
    while (s[n]) ++n;
    return n;
}

bool IsGroupByte(unsigned char b, unsigned char highNibble) { return (b >> 4) == highNibble; }

}  // namespace

uint8_t QelZUnicode::IsMarkedUniShiftJIS(const char* text) noexcept {
    return text && static_cast<unsigned char>(text[0]) == 0x01 ? 1 : 0;
}

int16_t QelZUnicode::WideCharToMultiByte(const unsigned short* src, char* dst, int32_t dstSize,
                                         uint8_t, int32_t, uint32_t) {
    if (!src || !dst || dstSize < 1) return -1;
    size_t written = 0;
    const int16_t st =
        HostConvertText(kHostTextEncodingUnicodeDefault, ms_macSystemEncoding, src,
                        UnitCount(src) * 2, dst, size_t(dstSize) - 1, &written);
    if (st != 0) return -1;
    dst[written] = 0;
    return 0;
}

int16_t QelZUnicode::MultiByteToWideChar(const char* src, unsigned short* dst, int32_t dstSize,
                                         int32_t* units, int32_t, uint32_t) {
    if (!src || !dst || dstSize < 2) return -1;
    size_t written = 0;
    const int16_t st = HostConvertText(ms_macSystemEncoding, kHostTextEncodingUnicodeDefault, src,
                                       std::strlen(src), dst, size_t(dstSize) - 2, &written);
    if (st != 0) return -1;
    dst[written / 2] = 0;
    if (units) *units = int32_t(written / 2);
    return 0;
}

int16_t QelZUnicode::MBCS2Unicode(QelZStringUni16* target, const char* source, int32_t codePage) {
    if (!target) return -1;
    if (!source || !*source) return target->Set(nullptr);
    const size_t bytes = std::strlen(source);
    if (bytes > size_t(INT32_MAX / 4) - 2) return -1;
    // Every byte gives at most one unit.
    const int32_t count = int32_t(bytes * 2 + 2);
    QelZBuffer<unsigned short> temp(count);
    if (!temp.GetData()) return -1;
    if (MultiByteToWideChar(source, temp.GetData(), count * 2, nullptr, codePage, 0) != 0)
        return -1;
    return target->Set(temp.GetData());
}

int16_t QelZUnicode::UniShiftJIS2Unicode(QelZStringUni16* target, const char* text) {
    if (!target) return -1;
    if (!text) return target->Set(nullptr);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    // Check every group and count the units first: a bad text leaves the target as it was.
    int64_t units = 0;
    for (size_t i = 0; p[i];) {
        if (p[i] < 0x80) {
            ++i;
        } else {
            if (!IsGroupByte(p[i], 0x9) || !IsGroupByte(p[i + 1], 0xA) ||
                !IsGroupByte(p[i + 2], 0xE) || !IsGroupByte(p[i + 3], 0xB))
                return -1;
            i += 4;
        }
        ++units;
    }
    unsigned short* w = target->NewWork(units + 2);
    if (!w) return -1;
    size_t k = 0;
    for (size_t i = 0; p[i];) {
        if (p[i] < 0x80) {
            w[k++] = p[i++];
        } else {
            w[k++] = static_cast<unsigned short>(((p[i] & 0xF) << 12) | ((p[i + 1] & 0xF) << 8) |
                                                 ((p[i + 2] & 0xF) << 4) | (p[i + 3] & 0xF));
            i += 4;
        }
    }
    w[k] = 0;
    return target->SetFromWork();
}

int16_t QelZUnicode::MarkedUniShiftJIS2Unicode(QelZStringUni16* target, const char* text) {
    if (IsMarkedUniShiftJIS(text)) ++text;
    return UniShiftJIS2Unicode(target, text);
}

int16_t QelZUnicode::Unicode2MarkedUniShiftJIS(QelZString* target, const unsigned short* source) {
    std::string body;
    body += '\x01';
    if (source) {
        for (const unsigned short* u = source; *u; ++u) {
            const unsigned v = *u;
            if (v < 0x80) {
                body += char(v);
            } else {
                body += char(0x90 | (v >> 12));
                body += char(0xA0 | ((v >> 8) & 0xF));
                body += char(0xE0 | ((v >> 4) & 0xF));
                body += char(0xB0 | (v & 0xF));
            }
        }
    }
    if (target) *target = body.c_str();
    return 0;
}

// --- The character-code table ---------------------------------------------------------------------

namespace {

// Multibyte bytes to UTF-16: the number of units, or -1 when the conversion fails.
int32_t ToUnits(QelZStringUni16& s, const char* bytes) {
    if (QelZUnicode::MBCS2Unicode(&s, bytes, 0) != 0) return -1;
    return s.GetLength();
}

// UTF-16 back to multibyte text; false when that fails.
bool BackToBytes(const QelZStringUni16& s, std::string& out) {
    out.clear();
    if (s.GetLength() == 0) return true;
    const int32_t size = s.GetLength() * 6 + 6;
    QelZBufferAligned<char, 128> buffer(size);
    if (!buffer.GetData()) return false;
    if (QelZUnicode::WideCharToMultiByte(s.GetText(), buffer.GetData(), size, 0, 0, 0) != 0)
        return false;
    out = buffer.GetData();
    return true;
}

void AppendFormat(std::string& out, const char* format, int value) {
    char text[48];  // the longest format here with any int fits
    std::snprintf(text, sizeof text, format, value);
    out += text;
}

}  // namespace

int16_t QelZUnicode::MakeUpCharterCodeTable(QelZString* report, int32_t codePage,
                                            QelZString* list, uint8_t* twoByte) {
    if (!report) return -1;
    QelZStringUni16 u;
    std::string back;
    if (ToUnits(u, "ABC") < 0 || !BackToBytes(u, back) || back != "ABC") return -1;

    bool single[256] = {};
    int count = 0;
    bool hasLead = false;
    for (int b = 0x20; b <= 0xFF; ++b) {
        bool lead = false;
        for (int j = 0x20; j <= 0xFF && !lead; ++j) {
            if (!single[j]) continue;
            const char pair[3] = {char(b), char(j), 0};
            if (ToUnits(u, pair) != 2 || !BackToBytes(u, back) || back.empty() ||
                static_cast<unsigned char>(back[0]) != b)
                lead = true;
        }
        if (lead) {
            hasLead = true;
            continue;
        }
        const char one[2] = {char(b), 0};
        if (ToUnits(u, one) == 1 && BackToBytes(u, back) && !back.empty() &&
            static_cast<unsigned char>(back[0]) == b) {
            single[b] = true;
            ++count;
        }
    }

    const auto runStart = [&single](int c) { return c == 0x20 || !single[c - 1]; };
    std::string r = "QelZUnicode::MakeUpCharterCodeTable() : Generate charcter code table.\r\n";
    AppendFormat(r, "CodePage=%d\r\n", int(codePage));
    r += "1 byte character ";
    for (int c = 0x20; c <= 0xFF; ++c) {
        if (!single[c] || !runStart(c)) continue;
        int e = c;
        while (e < 0xFF && single[e + 1]) ++e;
        AppendFormat(r, "%02xH - ", c);
        AppendFormat(r, "%02xH", e);
        if (e != 0xFF) r += ", ";
    }
    AppendFormat(r, " Count=%d\r\n", count);
    for (int c = 0x20; c <= 0xFF; ++c) {
        if (!single[c]) continue;
        if (c == 0x20 || c == 0xFF || c % 16 == 0 || runStart(c))
            AppendFormat(r, "%02x", c);
        else
            r += "  ";
    }
    r += "\r\n";
    for (int c = 0x20; c <= 0xFF; ++c) {
        if (!single[c]) continue;
        r += char(c);
        r += ' ';
    }
    r += "\r\n";

    std::string chars;
    if (!hasLead) {
        r += "2 byte character is not exist.\r\n";
        for (int c = 0x82; c <= 0x9F; ++c)
            if (single[c]) chars += char(c);
    } else {
        r += "2 byte character\r\n__:";
        for (int s = 0x01; s <= 0xFF; ++s) {
            if (s == 0x01 || s == 0xFF || s % 16 == 0)
                AppendFormat(r, "%02x", s);
            else
                r += "  ";
        }
        r += "\r\n";
        int total = 0;
        for (int b = 0x20; b <= 0xFF; ++b) {
            if (single[b]) continue;
            AppendFormat(r, "%02x:", b);
            for (int s = 0x01; s <= 0xFF; ++s) {
                const char pair[3] = {char(b), char(s), 0};
                if (ToUnits(u, pair) == 1 && BackToBytes(u, back) && back == pair) {
                    r += pair;
                    ++total;
                    if (s == 0x5C) chars += pair;
                } else {
                    r += "##";
                }
            }
            r += "\r\n";
        }
        AppendFormat(r, "Total 2 byte character Count=%d\r\n", total);
    }
    *report = r.c_str();
    if (list) *list = chars.c_str();
    if (twoByte) *twoByte = hasLead ? 1 : 0;
    return 0;
}
