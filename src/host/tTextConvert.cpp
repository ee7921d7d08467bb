#include "host/tTextConvert.h"

#include <cerrno>
#include <cstring>

namespace {

#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr const char* kCodeUTF16 = "UTF-16LE";
#else
constexpr const char* kCodeUTF16 = "UTF-16BE";
#endif
constexpr const char* kCodeUTF8 = "UTF-8";
constexpr const char* kCodeShiftJIS = "CP932";

const iconv_t kIconvFailed = reinterpret_cast<iconv_t>(-1);
constexpr size_t kIconvError = static_cast<size_t>(-1);
constexpr size_t kNameBytes = sizeof(HFSUniStr255::unicode);

void ResetConverter(iconv_t cd) { iconv(cd, nullptr, nullptr, nullptr, nullptr); }

// Whether the input at p begins with a character that is valid in the input's encoding: one
// step of a converter from that encoding (check) into a small buffer consumes it.
bool StartsWithValidCharacter(iconv_t check, const char* p, size_t n) {
    if (check == nullptr || n == 0) return false;
    ResetConverter(check);
    char buffer[16];
    char* out = buffer;
    size_t outLeft = sizeof buffer;
    char* in = const_cast<char*>(p);
    size_t inLeft = n;
    iconv(check, &in, &inLeft, &out, &outLeft);
    ResetConverter(check);
    return inLeft < n;
}

// The status of a conversion that stopped with errno err at the input position p (n bytes left).
// An input character that is valid but has no counterpart in the target is unmappable; anything
// else that stops the converter is malformed input.
int16_t StatusOfStop(int err, iconv_t check, const char* p, size_t n) {
    switch (err) {
        case E2BIG: return tTextConvert::kStatusOutputBufferFull;
        case EINVAL: return tTextConvert::kStatusPartialChar;
        case EILSEQ:
            return StartsWithValidCharacter(check, p, n) ? tTextConvert::kStatusUnmappable
                                                         : tTextConvert::kStatusMalformedInput;
        default: return tTextConvert::kStatusParam;
    }
}

bool IsShiftJISLeadByte(unsigned char c) {
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

}  // namespace

tTextConvert::tTextConvert() : tTextConvert(kTextEncodingSystem) {}

tTextConvert::tTextConvert(ETextEncoding textEncoding)
    : m_eTextEncoding(textEncoding),
      m_UTF8ToUTF16(nullptr),
      m_UTF16ToUTF8(nullptr),
      m_UTF8ToText(nullptr),
      m_UTF16ToText(nullptr),
      m_TextToUTF8(nullptr),
      m_TextToUTF16(nullptr) {
    Initialize();
}

tTextConvert::~tTextConvert() { Finalize(); }

int16_t tTextConvert::Initialize() {
    Finalize();
    const char* text = m_eTextEncoding == kTextEncodingShiftJIS ? kCodeShiftJIS : kCodeUTF8;
    struct Step {
        iconv_t* slot;
        const char* to;
        const char* from;
    } const steps[] = {
        {&m_UTF8ToUTF16, kCodeUTF16, kCodeUTF8}, {&m_UTF16ToUTF8, kCodeUTF8, kCodeUTF16},
        {&m_TextToUTF8, kCodeUTF8, text},        {&m_UTF8ToText, text, kCodeUTF8},
        {&m_TextToUTF16, kCodeUTF16, text},      {&m_UTF16ToText, text, kCodeUTF16},
    };
    for (const Step& step : steps) {
        iconv_t cd = iconv_open(step.to, step.from);
        if (cd == kIconvFailed) {
            Finalize();
            return kStatusNoConversionPath;
        }
        *step.slot = cd;
    }
    return 0;
}

int16_t tTextConvert::Finalize() {
    int16_t status = 0;
    for (iconv_t* slot : {&m_UTF8ToUTF16, &m_UTF16ToUTF8, &m_UTF8ToText, &m_UTF16ToText,
                          &m_TextToUTF8, &m_TextToUTF16}) {
        if (*slot == nullptr) continue;
        status = iconv_close(*slot) == 0 ? 0 : kStatusParam;
        *slot = nullptr;
    }
    return status;
}

int16_t tTextConvert::ConvertToString(iconv_t cd, iconv_t check, const char* in, size_t inLen,
                                      size_t bytesPerInputByte, std::string& out) {
    if (cd == nullptr) {
        out.clear();
        return kStatusParam;
    }
    std::string buffer;
    const size_t maxSize = buffer.max_size() - 1;
    if (inLen > maxSize / bytesPerInputByte) {
        out.clear();
        return kStatusNoMemory;
    }
    buffer.resize(inLen * bytesPerInputByte);

    ResetConverter(cd);
    char* inP = const_cast<char*>(in);
    size_t inLeft = inLen;
    size_t written = 0;
    int16_t status = 0;
    bool flushing = false;
    for (;;) {
        char* outP = &buffer[0] + written;
        size_t outLeft = buffer.size() - written;
        size_t r = flushing ? iconv(cd, nullptr, nullptr, &outP, &outLeft)
                            : iconv(cd, &inP, &inLeft, &outP, &outLeft);
        const int err = errno;
        written = static_cast<size_t>(outP - &buffer[0]);
        if (r != kIconvError) {
            if (flushing) break;
            flushing = true;
            continue;
        }
        if (err == E2BIG) {
            // The first size is the worst case, so this is a safety net only.
            size_t extra = inLeft * bytesPerInputByte + 16;
            if (buffer.size() > maxSize - extra) {
                status = kStatusNoMemory;
                break;
            }
            buffer.resize(buffer.size() + extra);
            continue;
        }
        status = StatusOfStop(err, check, inP, inLeft);
        break;
    }
    ResetConverter(cd);
    buffer.resize(written);
    out.swap(buffer);
    return status;
}

int16_t tTextConvert::ConvertToName(iconv_t cd, iconv_t check, const char* in, size_t inLen,
                                    HFSUniStr255& name) {
    name.length = 0;
    if (cd == nullptr) return kStatusParam;
    ResetConverter(cd);
    char* inP = const_cast<char*>(in);
    size_t inLeft = inLen;
    char* const begin = reinterpret_cast<char*>(name.unicode);
    char* outP = begin;
    size_t outLeft = kNameBytes;
    int16_t status = 0;
    size_t r = iconv(cd, &inP, &inLeft, &outP, &outLeft);
    if (r == kIconvError) {
        status = StatusOfStop(errno, check, inP, inLeft);
    } else if (iconv(cd, nullptr, nullptr, &outP, &outLeft) == kIconvError) {
        status = StatusOfStop(errno, check, inP, inLeft);
    }
    ResetConverter(cd);
    name.length = static_cast<uint16_t>(static_cast<size_t>(outP - begin) / 2);
    return status;
}

int16_t tTextConvert::UTF8StringToHFSUniStr255(const std::string& utf8, HFSUniStr255& name) {
    return ConvertToName(m_UTF8ToUTF16, m_UTF8ToUTF16, utf8.data(), utf8.size(), name);
}

int16_t tTextConvert::HFSUniStr255ToUTF8String(const HFSUniStr255& name, std::string& utf8) {
    if (name.length > 255) {
        utf8.clear();
        return kStatusParam;
    }
    // A code unit gives at most 3 bytes of UTF-8 (a surrogate pair 4 bytes for two units).
    return ConvertToString(m_UTF16ToUTF8, m_UTF16ToUTF8,
                           reinterpret_cast<const char*>(name.unicode), name.length * 2u, 2, utf8);
}

int16_t tTextConvert::PascalTextToHFSUniStr255(const unsigned char* text, HFSUniStr255& name) {
    if (text == nullptr) {
        name.length = 0;
        return kStatusParam;
    }
    return ConvertToName(m_TextToUTF16, nullptr, reinterpret_cast<const char*>(text + 1), text[0],
                         name);
}

int16_t tTextConvert::TextToUTF8String(const std::string& text, std::string& utf8) {
    // A Shift-JIS byte or pair gives at most 3 bytes of UTF-8 (a halfwidth katakana 1 -> 3).
    const size_t factor = m_eTextEncoding == kTextEncodingShiftJIS ? 3 : 1;
    return ConvertToString(m_TextToUTF8, nullptr, text.data(), text.size(), factor, utf8);
}

int16_t tTextConvert::UTF8StringToText(const std::string& utf8, std::string& text) {
    // Neither UTF-8 nor Shift-JIS output is longer than the UTF-8 input.
    return ConvertToString(m_UTF8ToText, m_UTF8ToUTF16, utf8.data(), utf8.size(), 1, text);
}

int16_t tTextConvert::HFSUniStr255ToText(const HFSUniStr255& name, std::string& text) {
    if (name.length > 255) {
        text.clear();
        return kStatusParam;
    }
    const size_t factor = m_eTextEncoding == kTextEncodingShiftJIS ? 1 : 2;
    return ConvertToString(m_UTF16ToText, m_UTF16ToUTF8,
                           reinterpret_cast<const char*>(name.unicode), name.length * 2u, factor,
                           text);
}

int16_t tTextConvert::TextToUTF8String(std::string& text) {
    const std::string copy(text);
    return TextToUTF8String(copy, text);
}

int16_t tTextConvert::UTF8StringToText(std::string& text) {
    const std::string copy(text);
    return UTF8StringToText(copy, text);
}

int16_t tTextConvert::PascalTextToUTF8String(const unsigned char* text, std::string& utf8) {
    if (text == nullptr) {
        utf8.clear();
        return kStatusParam;
    }
    return TextToUTF8String(std::string(reinterpret_cast<const char*>(text + 1), text[0]), utf8);
}

int16_t tTextConvert::UTF8StringToPascalText(const std::string& utf8, unsigned char* text) {
    if (text == nullptr) return kStatusParam;
    std::string converted;
    const int16_t status = UTF8StringToText(utf8, converted);
    if (status != 0) {
        text[0] = 0;
        return status;
    }
    const size_t n = CutAtCharacter(converted, 255);
    std::memcpy(text + 1, converted.data(), n);
    text[0] = static_cast<unsigned char>(n);
    return 0;
}

size_t tTextConvert::CutAtCharacter(const std::string& text, size_t n) const {
    if (text.size() <= n) return text.size();
    if (m_eTextEncoding == kTextEncodingShiftJIS) {
        size_t pos = 0;
        while (pos < text.size()) {
            const size_t len =
                IsShiftJISLeadByte(static_cast<unsigned char>(text[pos])) && pos + 1 < text.size()
                    ? 2
                    : 1;
            if (pos + len > n) break;
            pos += len;
        }
        return pos;
    }
    // UTF-8: back off while the first byte left out continues the character before it.
    size_t pos = n;
    while (pos > 0 && (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80) --pos;
    return pos;
}
