// Static text functions shared by the path classes: path identity, extension and separator
// search, the slash form and access form of path texts, display lengths in characters, and the
// serialised path record of settings files.
//
// Path texts are POSIX paths in UTF-8 with "/" separators. Identity of path texts is exact
// (file systems here tell letter case apart); only file-kind extensions are matched without
// regard to case (QelYPathSpecFileKind).
//
// Serialised path record: one tag character ("0" for a path text; "1" is recognised by readers
// but carries nothing), the text's length in bytes as exactly three upper-case hexadecimal
// digits, then the text without terminator. Texts of 0 bytes or more than 4095 bytes have no
// record.
#pragma once

#include <cstdint>

#include "qelz/runtime/QelZCharSet.h"
#include "qelz/runtime/QelZString.h"
#include "qely/QelYPathSpecTypeDefine.h"

class QelYPathSpecBasicFunctions : public QelYPathSpecTypeDefine {
public:
    // Longest text a serialised path record can hold.
    static constexpr int32_t kMaxSerializeLength = 0xFFF;
    // Statuses of ParseSerializeRecord.
    static constexpr int16_t kRecordBadTag = -1;    // empty text or a tag other than "0"/"1"
    static constexpr int16_t kRecordTruncated = 1;  // fewer bytes than the header or length says

    // True when the two texts are the same bytes (null counts as empty).
    static bool ComparePathName(const char* a, const char* b);
    // Index of the last "." (or "/"), -1 when there is none or the text is null. Neither byte can
    // be part of a multi-byte character in UTF-8 or Shift-JIS, so a byte scan is exact.
    static int32_t FindExtension(const char* text);
    static int32_t FindLastDirectory(const char* text);

    // out = text with every "\" that is a character of its own turned into "/". The text is
    // walked as QelZCharSet.h judges it: in well-formed UTF-8 every "\" is one; in any other text
    // a "\" that is the second byte of a Shift-JIS double-byte character stays. Null gives the
    // empty text. The third argument is not used. Returns 0.
    static int16_t MakeUpSlushPathString(QelZString* out, const char* text,
                                         unsigned char unused = 0);
    // The same, walking the text in the given encoding.
    static int16_t MakeUpSlushPathStringIn(QelZString* out, const char* text, QelZCharSet cs);
    // An encoding in the third argument would be silently ignored: use MakeUpSlushPathStringIn.
    static int16_t MakeUpSlushPathString(QelZString*, const char*, QelZCharSet) = delete;
    // out = text without one trailing "/", every "/" turned into "\". Returns 0.
    static int16_t MakeUpBackSlushPathString(QelZString* out, const char* text);

    // A record of the text with the tag character (for example '0'); the empty string when the
    // text is empty or longer than kMaxSerializeLength bytes.
    static QelZString CreateSerializeString(unsigned char tag, const QelZString& text);
    // Reads the header of the record that starts at text, of which n bytes remain. Returns
    // kRecordBadTag, kRecordTruncated (header or body cut short; nothing beyond the n bytes is
    // read), or 0 with the tag character and the body length (a length digit that is no
    // hexadecimal digit counts as 255, as readers always took it). The body starts at text + 4.
    static int16_t ParseSerializeRecord(const char* text, int32_t n, char* tag, int32_t* length);

    // Characters of the UTF-8 text (a malformed byte counts as one); 0 for null.
    static int32_t CountCharacters(const char* text);
    // Pointer to the last n characters of the UTF-8 text (the whole text when it has no more).
    static const char* LastCharacters(const char* text, int32_t n);
};
