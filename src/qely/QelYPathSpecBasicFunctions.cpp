#include "qely/QelYPathSpecBasicFunctions.h"

#include <cstring>

bool QelYPathSpecBasicFunctions::ComparePathName(const char* a, const char* b) {
    return std::strcmp(a ? a : "", b ? b : "") == 0;
}

int32_t QelYPathSpecBasicFunctions::FindExtension(const char* text) {
    if (text == nullptr) return -1;
    const char* p = std::strrchr(text, '.');
    return p ? static_cast<int32_t>(p - text) : -1;
}

int32_t QelYPathSpecBasicFunctions::FindLastDirectory(const char* text) {
    if (text == nullptr) return -1;
    const char* p = std::strrchr(text, '/');
    return p ? static_cast<int32_t>(p - text) : -1;
}

int16_t QelYPathSpecBasicFunctions::MakeUpSlushPathString(QelZString* out, const char* text,
                                                          unsigned char) {
    // Only a text with a backslash needs judging.
    const bool convert = text != nullptr && std::strchr(text, '\\') != nullptr;
    return MakeUpSlushPathStringIn(out, text, convert ? QelZCharSetOf(text) : kQelZCharSetUTF8);
}

int16_t QelYPathSpecBasicFunctions::MakeUpSlushPathStringIn(QelZString* out, const char* text,
                                                            QelZCharSet cs) {
    if (out == nullptr) return 0;
    if (text == nullptr || *text == '\0') {
        out->Empty();
        return 0;
    }
    if (std::strchr(text, '\\') == nullptr) {
        *out = text;
        return 0;
    }
    const int n = static_cast<int>(std::strlen(text));
    // The old buffer of out stays allocated across this one reallocation, so text may lie in it.
    char* buf = out->GetBufferSetLength(n);
    std::memcpy(buf, text, static_cast<size_t>(n));
    for (char* p = buf; *p != '\0';) {
        if (*p == '\\') *p = '/';
        p += QelZCharLength(p, cs);
    }
    return 0;
}

int16_t QelYPathSpecBasicFunctions::MakeUpBackSlushPathString(QelZString* out, const char* text) {
    if (out == nullptr) return 0;
    if (text == nullptr || *text == '\0') {
        out->Empty();
        return 0;
    }
    int n = static_cast<int>(std::strlen(text));
    if (text[n - 1] == '/') --n;
    char* buf = out->GetBufferSetLength(n);
    std::memcpy(buf, text, static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        if (buf[i] == '/') buf[i] = '\\';
    return 0;
}

QelZString QelYPathSpecBasicFunctions::CreateSerializeString(unsigned char tag,
                                                             const QelZString& text) {
    const int32_t n = text.GetLength();
    if (n <= 0 || n > kMaxSerializeLength) return QelZString();
    static const char kDigits[] = "0123456789ABCDEF";
    const char head[5] = {static_cast<char>(tag), kDigits[(n >> 8) & 0xF], kDigits[(n >> 4) & 0xF],
                          kDigits[n & 0xF], '\0'};
    return QelZString(head) + text;
}

int16_t QelYPathSpecBasicFunctions::ParseSerializeRecord(const char* text, int32_t n, char* tag,
                                                         int32_t* length) {
    if (text == nullptr || n <= 0) return kRecordBadTag;
    if (text[0] != '0' && text[0] != '1') return kRecordBadTag;
    if (n < 4) return kRecordTruncated;
    int32_t value = 0;
    for (int i = 1; i <= 3; ++i) value = value * 16 + QelZString::ConvAscii2Hex(text + i);
    if (value > n - 4) return kRecordTruncated;
    if (tag) *tag = text[0];
    if (length) *length = value;
    return 0;
}

int32_t QelYPathSpecBasicFunctions::CountCharacters(const char* text) {
    if (text == nullptr) return 0;
    int32_t count = 0;
    for (int step; (step = QelZCharLengthUTF8(text)) != 0; text += step) ++count;
    return count;
}

const char* QelYPathSpecBasicFunctions::LastCharacters(const char* text, int32_t n) {
    if (text == nullptr) return nullptr;
    int32_t skip = CountCharacters(text) - (n < 0 ? 0 : n);
    while (skip-- > 0) text += QelZCharLengthUTF8(text);
    return text;
}
