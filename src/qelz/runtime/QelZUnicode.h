// QelZUnicode: moving text between UTF-16 and the 8-bit world: the system's multibyte encoding
// (ms_macSystemEncoding, UTF-8 on Linux; Shift-JIS when the application runs with the Japanese
// interface), and the uni-Shift-JIS form, an 8-bit transport form of UTF-16 that survives any
// routine handling Shift-JIS text byte by byte:
//   unit 0x0001-0x007F  one byte, the unit itself;
//   unit 0x0080-0xFFFF  four bytes 0x90+bits 15-12, 0xA0+bits 11-8, 0xE0+bits 7-4, 0xB0+bits 3-0.
// The marked form is the byte 0x01 followed by the uni-Shift-JIS form.
//
// UTF-16 text is zero-terminated 16-bit units in the machine's byte order, without byte-order
// mark; surrogates pass through as they are. Code-page and flag arguments have no effect: every
// conversion uses ms_macSystemEncoding (the code page is only printed by MakeUpCharterCodeTable).
// Statuses: 0 success, -1 failure.
#pragma once

#include <cstdint>

#include "qelz/runtime/QelZStringUni.h"

class QelZString;

class QelZUnicode {
public:
    QelZUnicode() = delete;

    // The multibyte encoding as a Mac text-encoding number (see host/HostTextEncodingConverter.h):
    // the system's encoding (UTF-8) from start-up; set at start-up from the interface language,
    // before other threads run.
    static uint32_t ms_macSystemEncoding;

    // 1 when text is not null and begins with the byte 0x01.
    static uint8_t IsMarkedUniShiftJIS(const char* text) noexcept;

    // UTF-16 (up to its zero unit) to multibyte text in dst, zero-terminated; at most dstSize - 1
    // bytes of text. -1 when the conversion fails or does not fit (dst's content is then
    // undefined), or for a null argument or a size below 1.
    static int16_t WideCharToMultiByte(const unsigned short* src, char* dst, int32_t dstSize,
                                       uint8_t flag, int32_t codePage, uint32_t flags);
    // Multibyte text (up to its zero byte) to UTF-16 in dst, zero-terminated; at most dstSize - 2
    // bytes of units; the number of units goes to *units when given. -1 as above (sizes below 2).
    static int16_t MultiByteToWideChar(const char* src, unsigned short* dst, int32_t dstSize,
                                       int32_t* units, int32_t codePage, uint32_t flags);

    // Multibyte text to the target (null text: the empty string). -1 for a null target or a
    // failed conversion (the target unchanged), or when the result cannot be stored.
    static int16_t MBCS2Unicode(QelZStringUni16* target, const char* source, int32_t codePage);
    // The uni-Shift-JIS form to the target. -1 for a null target or bytes that are not that form
    // (a byte with the high bit set not starting a group 9x Ax Ex Bx); the target is unchanged.
    static int16_t UniShiftJIS2Unicode(QelZStringUni16* target, const char* text);
    // The same after skipping the mark (0x01) when there is one.
    static int16_t MarkedUniShiftJIS2Unicode(QelZStringUni16* target, const char* text);
    // The marked form of UTF-16 text (null or empty gives the single byte 0x01). Always 0.
    static int16_t Unicode2MarkedUniShiftJIS(QelZString* target, const unsigned short* source);

    // A diagnostic: probes the multibyte encoding byte by byte and writes a character-code table
    // as text into report (lines ended by CR LF): the single-byte characters, and the table of
    // two-byte characters when there are lead bytes. list receives the single-byte characters
    // 0x82-0x9F (no lead bytes) or the two-byte characters whose second byte is 0x5C; *twoByte
    // whether there are lead bytes. -1 (nothing written) for a null report or when "ABC" does
    // not convert to UTF-16 and back unchanged.
    static int16_t MakeUpCharterCodeTable(QelZString* report, int32_t codePage, QelZString* list,
                                          uint8_t* twoByte);
};
