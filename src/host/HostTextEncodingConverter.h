// The platform's text encoding converter: one conversion between UTF-16 (16-bit units in the
// machine's byte order, no byte-order mark) and a multibyte encoding named by its Mac
// text-encoding number, over iconv. Each call opens and closes its own converter; nothing is
// kept between calls.
#pragma once

#include <cstddef>
#include <cstdint>

// Mac text-encoding numbers understood here.
enum : uint32_t {
    kHostTextEncodingMacRoman = 0,
    kHostTextEncodingMacJapanese = 1,        // Shift-JIS, code page 932
    kHostTextEncodingMacChineseTrad = 2,     // Big5
    kHostTextEncodingMacKorean = 3,          // EUC-KR / code page 949
    kHostTextEncodingMacCyrillic = 7,
    kHostTextEncodingMacChineseSimp = 25,    // GB 2312
    kHostTextEncodingUnicodeDefault = 0x100, // UTF-16
    kHostTextEncodingUTF8 = 0x08000100,      // UTF-8, the system's 8-bit encoding on Linux
};

// The iconv name of an encoding number, or null when it is not known.
const char* HostTextEncodingName(uint32_t encoding) noexcept;

// Converts inBytes bytes of in from one encoding to the other (one side must be
// kHostTextEncodingUnicodeDefault). At most outCapacity bytes are written; *outBytes receives the
// number written. 0 on success; -1 when a converter cannot be made, the input is not valid in its
// encoding or holds a character the target lacks, or the output does not fit.
int16_t HostConvertText(uint32_t fromEncoding, uint32_t toEncoding, const void* in,
                        size_t inBytes, void* out, size_t outCapacity, size_t* outBytes) noexcept;
