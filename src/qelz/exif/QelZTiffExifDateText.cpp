// Date and time texts of the TIFF/Exif classes: the Exif, XMP and IPTC forms parsed into time
// values and made from them, the DateTime tag stamped with the current time, and the date-time
// text of the Exif display.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>

#include "qelz/exif/QelZTiffExif.h"
#include "qelz/runtime/QelZDateTime.h"
#include "qelz/runtime/QelZString.h"

namespace {

constexpr uint16_t kDateTimeTag = 306;

// The decimal number of the n characters at pos, as the C library reads it (leading blanks and
// a sign accepted, reading stops at the first other character); characters past the end of the
// text are not read, so a field beyond it reads as 0.
int Field(const char* text, size_t length, size_t pos, size_t n) {
    if (!text || pos >= length) return 0;
    if (n > length - pos) n = length - pos;
    char buf[8] = {};
    std::memcpy(buf, text + pos, n < sizeof(buf) - 1 ? n : sizeof(buf) - 1);
    return int(std::strtol(buf, nullptr, 10));
}

// The local time of the calendar fields under the zone's own daylight-saving rules.
int32_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
    QelZDateTime t;
    if (t.SetTime(year, month, day, hour, minute, second, QelZDateTime::ISDST_PLATFORM) != 0) return -1;
    return t.m_Time;
}

bool BreakDown(int32_t t, std::tm* out) {
    const std::time_t v = t;
    return localtime_r(&v, out) != nullptr;
}

int32_t ExifFormToTime(const char* s, size_t n) {
    return LocalTime(Field(s, n, 0, 4), Field(s, n, 5, 2), Field(s, n, 8, 2), Field(s, n, 11, 2),
                     Field(s, n, 14, 2), Field(s, n, 17, 2));
}

}  // namespace

int32_t QelZTiffExifBasicFunctions::ExifStringToTime(const QelZString& text) {
    const char* s = text;
    return ExifFormToTime(s, s ? std::strlen(s) : 0);
}

int32_t QelZTiffExifBasicFunctions::IPTCXMPStringToTime(const QelZString& text) {
    const char* s = text;
    const size_t n = s ? std::strlen(s) : 0;
    if (n >= 5 && s[4] == '-') {
        int hour = 0, minute = 0, second = 0;
        if (n > 17) {
            hour = Field(s, n, 11, 2);
            minute = Field(s, n, 14, 2);
            second = Field(s, n, 17, 2);
        }
        // A zone designator at 19 ("+hh:mm") is not applied: the clock time written is the time.
        return LocalTime(Field(s, n, 0, 4), Field(s, n, 5, 2), Field(s, n, 8, 2), hour, minute,
                         second);
    }
    if (n >= 5 && s[4] == ':') return ExifFormToTime(s, n);
    return LocalTime(Field(s, n, 0, 4), Field(s, n, 4, 2), Field(s, n, 6, 2), 0, 0, 0);
}

int32_t QelZTiffExifBasicFunctions::IPTCIIMStringToTime(const uint8_t* date, int32_t dateLength,
                                                        const uint8_t* time, int32_t timeLength) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    const char* d = reinterpret_cast<const char*>(date);
    const char* t = reinterpret_cast<const char*>(time);
    if (d && dateLength >= 8) {
        year = Field(d, 8, 0, 4);
        month = Field(d, 8, 4, 2);
        day = Field(d, 8, 6, 2);
    }
    // The zone designator at 6 ("+hhmm") is not applied, as for the XMP form.
    if (t && timeLength >= 11) {
        hour = Field(t, 6, 0, 2);
        minute = Field(t, 6, 2, 2);
        second = Field(t, 6, 4, 2);
    }
    return LocalTime(year, month, day, hour, minute, second);
}

int16_t QelZTiffExifBasicFunctions::TimeToExifString(QelZString& out, int32_t t) {
    out.Empty();
    std::tm tm{};
    if (!BreakDown(t, &tm)) return -1;
    char buf[128];
    if (std::strftime(buf, sizeof(buf), "%Y:%m:%d %H:%M:%S", &tm) == 0) return -1;
    out = buf;
    return 0;
}

int16_t QelZTiffExifBasicFunctions::TimeToIPTCXMPString(QelZString& out, int32_t t) {
    return TimeToExifString(out, t);
}

int16_t QelZTiffExifBasicFunctions::TimeToIPTCIIMString(QelZString& dateOut, QelZString& timeOut,
                                                        int32_t t) {
    std::tm tm{};
    if (!BreakDown(t, &tm)) return -1;
    char date[32], time[32];
    if (std::strftime(date, sizeof(date), "%Y%m%d", &tm) == 0 ||
        std::strftime(time, sizeof(time), "%H%M%S+0000", &tm) == 0)
        return -1;
    dateOut = date;
    timeOut = time;
    return 0;
}

int16_t QelZTiffExifTag::SetASCII_NowDateTime(uint16_t id) noexcept {
    QelZDateTime now;
    now.SetNow();
    int32_t year, month, day, hour, minute, second;
    const int16_t st = now.GetTime(&year, &month, &day, &hour, &minute, &second);
    if (st != 0) return st;
    char text[64];
    std::snprintf(text, sizeof(text), "%04d:%02d:%02d %02d:%02d:%02d", int(year), int(month),
                  int(day), int(hour), int(minute), int(second));
    return SetASCII(id, text);
}

// ---------------------------------------------------------------------------------------------
// The DateTime tag

QelZString QelZTiffExifIFD::GetDateTime() const {
    QelZString s;
    const QelZTiffExifTag* t = SearchConstTagPtr(kDateTimeTag);
    if (t && t->GetASCII(&s) != 0) s.Empty();
    return s;
}

int16_t QelZTiffExifIFD::InsertOrReplaceDateTime(const char* text) noexcept {
    QelZTiffExifTag tag;
    const int16_t st = text ? tag.SetASCII(kDateTimeTag, text) : tag.SetASCII_NowDateTime(kDateTimeTag);
    if (st != 0) return st;
    return InsertOrReplaceTag(tag);
}

QelZString QelZTiffExif::GetDateTime(int32_t ifd) const {
    const QelZTiffExifIFD* d = GetConstIFDPtr(nullptr, ifd);
    return d ? d->GetDateTime() : QelZString();
}

int16_t QelZTiffExif::InsertOrReplaceDateTime(const char* text, int32_t ifd) {
    QelZTiffExifTag tag;
    const int16_t st = text ? tag.SetASCII(kDateTimeTag, text) : tag.SetASCII_NowDateTime(kDateTimeTag);
    if (st != 0) return st;
    return InsertOrReplaceTag(tag, ifd);
}

// ---------------------------------------------------------------------------------------------
// Display form

namespace {

QelZString DisplayDateTime(const QelZString& text, const QelZString& subSeconds) {
    if (text.GetLength() != 19) return QelZString();
    QelZString out(text);
    const char* s = out;
    if (s[4] == ':' && s[7] == ':') {
        char buf[20];
        std::memcpy(buf, s, 20);
        buf[4] = buf[7] = '/';
        out = buf;
    }
    if (!subSeconds.IsEmpty()) {
        out += '.';
        out += subSeconds;
    }
    return out;
}

}  // namespace

QelZString QelZTiffExif::GetExif_DateTimeOriginal() const {
    return DisplayDateTime(GetExifDateTimeOriginal(), GetExifSubSecTimeOriginal());
}

QelZString QelZTiffExif::GetExif_DateTimeDigitized() const {
    return DisplayDateTime(GetExifDateTimeDigitized(), GetExifSubSecTimeDigitized());
}
