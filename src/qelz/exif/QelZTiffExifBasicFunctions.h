// The common base of the TIFF/Exif tag, directory and model: byte-order conversions of file
// values. Every conversion takes the byte-order flag last: nonzero means the bytes at the pointer
// are (or are to be) big-endian ("MM"), zero little-endian ("II"). They work byte by byte, so
// they need no alignment and give the same result on hosts of either byte order.
#pragma once

#include <cstdint>
#include <cstring>

class QelZString;

class QelZTiffExifBasicFunctions {
public:
    // --- Date and time texts (QelZTiffExifDateText.cpp). A time value is seconds since
    // 1970-01-01 00:00:00 UTC in 32 bits; -1 when a time cannot be represented. Texts are read
    // and written as local time under the zone's daylight-saving rules. Fields are read from
    // fixed positions as decimal numbers (a field that is no number, or lies past the end of
    // the text, reads as 0) and the platform normalises out-of-range fields.
    //
    // "YYYY:MM:DD hh:mm:ss".
    static int32_t ExifStringToTime(const QelZString& text);
    // By the character at position 4: "-" the XMP form "YYYY-MM-DD" with "Thh:mm:ss" and a zone
    // designator when the text is long enough, ":" the Exif form, else the IPTC date "YYYYMMDD".
    // A zone designator is read but not applied: every parsed time is the clock time written.
    static int32_t IPTCXMPStringToTime(const QelZString& text);
    // IPTC date "YYYYMMDD" (at least 8 bytes, else the date fields stay 0) and time
    // "hhmmss+hhmm" (at least 11 bytes, else midnight).
    static int32_t IPTCIIMStringToTime(const uint8_t* date, int32_t dateLength, const uint8_t* time,
                                       int32_t timeLength);
    // The Exif form of the local time; empty (-1) when t cannot be broken down.
    static int16_t TimeToExifString(QelZString& out, int32_t t);
    // The same text as TimeToExifString.
    static int16_t TimeToIPTCXMPString(QelZString& out, int32_t t);
    // "YYYYMMDD" and "hhmmss+0000" of the local time; both left as they were (-1) when t cannot
    // be broken down.
    static int16_t TimeToIPTCIIMString(QelZString& dateOut, QelZString& timeOut, int32_t t);

    static uint16_t Cnv_ShortToINT16U(const void* src, uint8_t big) noexcept {
        const uint8_t* b = static_cast<const uint8_t*>(src);
        return big ? uint16_t((b[0] << 8) | b[1]) : uint16_t(b[0] | (b[1] << 8));
    }
    static uint32_t Cnv_LongToINT32U(const void* src, uint8_t big) noexcept {
        const uint8_t* b = static_cast<const uint8_t*>(src);
        return big ? (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3]
                   : uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) |
                         (uint32_t(b[3]) << 24);
    }
    static float Cnv_FloatToFLT32(const void* src, uint8_t big) noexcept {
        const uint32_t bits = Cnv_LongToINT32U(src, big);
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }
    static double Cnv_DoubleToFLT64(const void* src, uint8_t big) noexcept {
        const uint8_t* b = static_cast<const uint8_t*>(src);
        uint64_t bits = 0;
        for (int i = 0; i < 8; ++i) bits |= uint64_t(b[big ? 7 - i : i]) << (8 * i);
        double d;
        std::memcpy(&d, &bits, 8);
        return d;
    }
    static void Cnv_INT16UToShort(void* dst, uint16_t v, uint8_t big) noexcept {
        uint8_t* b = static_cast<uint8_t*>(dst);
        if (big) {
            b[0] = uint8_t(v >> 8);
            b[1] = uint8_t(v);
        } else {
            b[0] = uint8_t(v);
            b[1] = uint8_t(v >> 8);
        }
    }
    static void Cnv_INT32UToLong(void* dst, uint32_t v, uint8_t big) noexcept {
        uint8_t* b = static_cast<uint8_t*>(dst);
        for (int i = 0; i < 4; ++i) b[big ? 3 - i : i] = uint8_t(v >> (8 * i));
    }
    static void Cnv_FLT32ToFloat(void* dst, float v, uint8_t big) noexcept {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        Cnv_INT32UToLong(dst, bits, big);
    }
    static void Cnv_FLT64ToDouble(void* dst, double v, uint8_t big) noexcept {
        uint64_t bits;
        std::memcpy(&bits, &v, 8);
        uint8_t* b = static_cast<uint8_t*>(dst);
        for (int i = 0; i < 8; ++i) b[big ? 7 - i : i] = uint8_t(bits >> (8 * i));
    }
};
