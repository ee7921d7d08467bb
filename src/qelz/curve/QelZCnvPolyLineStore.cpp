// The stored forms of a conversion curve: two keys of an ini section, and a block of text lines.
// Numbers are written and read as in the "C" locale whatever the process locale is.
#include <locale.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "host/HostReplaceFile.h"
#include "host/tOSXFileSpec.h"
#include "qelz/curve/QelZCnvPolyLine.h"
#include "qelz/io/QelZFile.h"
#include "qelz/io/QelZIniFileIO.h"
#include "qelz/io/QelZStorage.h"
#include "qelz/io/QelZStorageMemoryWrite.h"
#include "qelz/io/QelZStorageStrIO.h"
#include "qelz/runtime/QelZFormatC.h"
#include "qelz/runtime/QelZString.h"

namespace {

// The key of the text form when the caller gives none.
const char* const kDefaultTextKey = "QelZCnvPolyLine=";
// The most points a text form may announce.
constexpr int32_t kMaxTextPoints = 32767;
// Block size of the line reader, in KiB.
constexpr int32_t kLineReaderKiB = 10;

int16_t WriteText(QelZStorage* stream, const QelZString& text) {
    int32_t n = int32_t(std::strlen(text));
    const int32_t want = n;
    const int16_t st = stream->Write(static_cast<const char*>(text), n);
    if (st != 0) return st;
    return n == want ? 0 : QelZStorage::kErrWrite;
}

// ASCII letters in lower case, every other byte as it is.
char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// Whether line begins with key, ASCII letters compared without regard to case.
bool BeginsWithKey(const char* line, const char* key) {
    for (; *key; ++line, ++key)
        if (!*line || LowerAscii(*line) != LowerAscii(*key)) return false;
    return true;
}

// A decimal integer as "%d" reads it (leading white space, a sign, digits; saturated); false
// when no digit is there.
bool ReadInteger(const char* p, int32_t* out) {
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\v' || *p == '\f' || *p == '\r') ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    if (*p < '0' || *p > '9') return false;
    int64_t v = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
        if (v <= INT64_C(1) << 40) v = v * 10 + (*p - '0');
    if (negative) v = -v;
    *out = v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int32_t(v);
    return true;
}

// Two reals separated by at least one comma, blank or tab, read in the "C" locale; what follows
// the second is ignored.
bool ReadPointLine(const char* line, _QELZVECTOR2* out) {
    const locale_t c = QelZCLocale();
    const locale_t old = c != static_cast<locale_t>(0) ? uselocale(c) : static_cast<locale_t>(0);
    double x = 0.0;
    double y = 0.0;
    const int read = std::sscanf(line, "%lf%*[, \t]%lf", &x, &y);
    if (old != static_cast<locale_t>(0)) uselocale(old);
    if (read != 2) return false;
    *out = {x, y};
    return true;
}

}  // namespace

int16_t QelZCnvPolyLine::Write(QelZIniFileIO* ini, const char* section, const char* countKey,
                               const char* pointsKey) const {
    if (!ini || !section || !countKey || !pointsKey) return -1;
    const int32_t n = GetPointNum();
    int16_t st = ini->SetINT32S(section, countKey, n);
    if (st != 0 || n == 0) return st;
    std::vector<double> values(size_t(n) * 2);
    for (int32_t i = 0; i < n; ++i) {
        values[size_t(i) * 2] = m_Points[size_t(i)].x;
        values[size_t(i) * 2 + 1] = m_Points[size_t(i)].y;
    }
    return ini->SetFLT64(section, pointsKey, values.data(), n * 2);
}

int16_t QelZCnvPolyLine::Read(const QelZIniFileIO* ini, const char* section, const char* countKey,
                              const char* pointsKey) {
    if (!ini || !section || !countKey || !pointsKey) return -1;
    const QelZIniFileIOSection* s = ini->SearchSection(section, nullptr, 0, 1);
    if (!s) return -1;
    int32_t counts[2] = {0, 0};
    if (s->SearchINT32S(countKey, counts, 2) != 1) return -1;
    const int32_t n = counts[0];
    if (n <= 0 || n > INT32_MAX / 2) return -1;
    // 2n values need 2n - 1 commas: a count the points key cannot hold is refused before
    // anything is allocated for it.
    const char* text = s->FindValue(pointsKey);
    if (!text) return -1;
    int64_t commas = 0;
    for (const char* p = text; *p; ++p) commas += (*p == ',');
    if (int64_t(n) * 2 - 1 > commas) return -1;
    std::vector<double> values(size_t(n) * 2);
    if (s->SearchFLT64(pointsKey, values.data(), n * 2) != n * 2) return -1;
    std::vector<_QELZVECTOR2> points(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) points[size_t(i)] = {values[size_t(i) * 2], values[size_t(i) * 2 + 1]};
    return SetPoint(points.data(), n, 1);
}

int16_t QelZCnvPolyLine::WriteToTextFile(QelZStorage* stream, const char* key) const {
    if (!stream) return -1;
    int16_t st = WriteText(stream, QelZFormatCString("%s%d\r\n", key ? key : kDefaultTextKey, int(GetPointNum())));
    for (const _QELZVECTOR2& p : m_Points) {
        if (st != 0) break;
        st = WriteText(stream, QelZFormatCString("%lf, %lf\n", p.x, p.y));
    }
    return st;
}

int16_t QelZCnvPolyLine::WriteToTextFile(const tOSXFileSpec* file, const char* key) const {
    if (!file) return -1;
    const std::string path = file->GetFullPathUTF8String();
    if (path.empty()) return -1;
    QelZStorageMemoryWrite text;
    const int16_t st = WriteToTextFile(&text, key);
    if (st != 0) return st;
    const int16_t replaced = HostReplaceFileContents(path, text.GetPointer(), size_t(text.GetLength()));
    return replaced == 0 ? 0 : QelZFile::ConvertPlatformStatus(replaced);
}

int16_t QelZCnvPolyLine::ReadFromTextFile(QelZStorage* stream, const char* key) {
    if (!stream) return -1;
    if (!key) key = kDefaultTextKey;
    QelZStorageStrIO reader(stream, kLineReaderKiB, 0);
    QelZString line;
    if (reader.GetString(line) != 1) return -1;
    const char* header = line;
    if (!BeginsWithKey(header, key)) return -1;
    int32_t n = 0;
    if (!ReadInteger(header + std::strlen(key), &n)) return -1;
    if (n > kMaxTextPoints) return -1;
    if (n < 2) return SetPoint(nullptr, 0, 0);
    std::vector<_QELZVECTOR2> points(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        if (reader.GetString(line) != 1) return -1;
        if (!ReadPointLine(line, &points[size_t(i)])) return -1;
    }
    return SetPoint(points.data(), n, 1);
}
