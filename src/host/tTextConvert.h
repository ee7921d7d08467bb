// tTextConvert: conversions between the system's 8-bit text encoding, UTF-8, UTF-16 file names
// (HFSUniStr255) and length-prefixed strings (Str255), over iconv.
//
// The system's 8-bit encoding is UTF-8, so "text" means UTF-8 unless the object is made for
// Shift-JIS (code page 932), the encoding of texts that come from camera files and of the
// system's own Shift-JIS tables. Shift-JIS characters that Unicode spells two ways (the wave
// dash and the fullwidth tilde, for instance) convert loosely to the same Shift-JIS code.
//
// An object opens its converters when it is made and closes them when it is destroyed; it is
// meant to live for one name or text operation and belongs to one thread. No state carries over
// from one conversion to the next.
//
// Every conversion returns a status: 0 on success, otherwise one of the kStatus values below.
// String outputs are sized once from the input length by the worst case of the two encodings
// (the size computation is checked for overflow) and cut to the bytes written; on a failure they
// hold what was converted before it. A failed std::string allocation throws std::bad_alloc.
#pragma once

#include <iconv.h>

#include <cstdint>
#include <string>

#include "host/HFSUniStr255.h"

class tTextConvert {
public:
    // The encoding of the 8-bit "text" side of the object.
    enum ETextEncoding : uint8_t {
        kTextEncodingSystem = 0,    // the system's encoding: UTF-8
        kTextEncodingShiftJIS = 1,  // Shift-JIS, code page 932
    };

    // Statuses (the platform's text-conversion codes).
    static constexpr int16_t kStatusParam = -50;                 // null argument or bad record
    static constexpr int16_t kStatusNoMemory = -108;             // output size does not fit
    static constexpr int16_t kStatusMalformedInput = -8739;      // input not valid in its encoding
    static constexpr int16_t kStatusNoConversionPath = -8749;    // a converter could not be opened
    static constexpr int16_t kStatusPartialChar = -8753;         // input ends inside a character
    static constexpr int16_t kStatusUnmappable = -8754;          // no such character in the target
    static constexpr int16_t kStatusOutputBufferFull = -8785;    // output cut (255-unit names)

    // The system encoding (UTF-8); then Initialize(), whose status is not reported.
    tTextConvert();
    explicit tTextConvert(ETextEncoding textEncoding);
    ~tTextConvert();
    tTextConvert(const tTextConvert&) = delete;
    tTextConvert& operator=(const tTextConvert&) = delete;

    // Opens the six converters (closing any that are open first). 0, or the status of the first
    // that failed, after which every converter is closed again.
    int16_t Initialize();
    // Closes every open converter; 0, or kStatusParam when a close failed.
    int16_t Finalize();

    ETextEncoding GetTextEncoding() const { return m_eTextEncoding; }

    // UTF-8 -> UTF-16 name of at most 255 code units. Longer input is cut (never inside a
    // surrogate pair) and gives kStatusOutputBufferFull.
    int16_t UTF8StringToHFSUniStr255(const std::string& utf8, HFSUniStr255& name);
    // UTF-16 name -> UTF-8. A record whose length exceeds 255 gives kStatusParam and an empty
    // output.
    int16_t HFSUniStr255ToUTF8String(const HFSUniStr255& name, std::string& utf8);
    // Length-prefixed text -> UTF-16 name of at most 255 code units (cut as above).
    int16_t PascalTextToHFSUniStr255(const unsigned char* text, HFSUniStr255& name);

    // Text <-> UTF-8.
    int16_t TextToUTF8String(const std::string& text, std::string& utf8);
    int16_t UTF8StringToText(const std::string& utf8, std::string& text);
    // UTF-16 name -> text (a length above 255 gives kStatusParam and an empty output).
    int16_t HFSUniStr255ToText(const HFSUniStr255& name, std::string& text);
    // The same, converting a copy of text into text itself.
    int16_t TextToUTF8String(std::string& text);
    int16_t UTF8StringToText(std::string& text);

    // Length-prefixed text -> UTF-8 (null gives kStatusParam and an empty output).
    int16_t PascalTextToUTF8String(const unsigned char* text, std::string& utf8);
    // UTF-8 -> length-prefixed text of at most 255 bytes. A longer result is cut at the last
    // whole character that fits (never inside a multi-byte character); the status is then 0.
    // On a failed conversion text[0] is 0. A null text gives kStatusParam.
    int16_t UTF8StringToPascalText(const std::string& utf8, unsigned char* text);

private:
    // The largest number of output bytes per input byte for each conversion.
    int16_t ConvertToString(iconv_t cd, iconv_t check, const char* in, size_t inLen,
                            size_t bytesPerInputByte, std::string& out);
    int16_t ConvertToName(iconv_t cd, iconv_t check, const char* in, size_t inLen,
                          HFSUniStr255& name);
    // Cuts an 8-bit text of the object's encoding to at most n bytes at a character boundary.
    size_t CutAtCharacter(const std::string& text, size_t n) const;

    ETextEncoding m_eTextEncoding;
    iconv_t m_UTF8ToUTF16;
    iconv_t m_UTF16ToUTF8;
    iconv_t m_UTF8ToText;
    iconv_t m_UTF16ToText;
    iconv_t m_TextToUTF8;
    iconv_t m_TextToUTF16;
};
