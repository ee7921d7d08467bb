// The small value records of ICC profile data: the three fixed-point number forms, the XYZ
// number, the date-and-time number and the tag-table entry (alone and in the form that shares
// another tag's data). Every record holds its bytes exactly as they stand in a profile
// (big-endian), so it can be laid over profile bytes or copied into them unchanged; accessors
// convert to and from host values.
#pragma once

#include <cstdint>

#include "qelz/io/QelZEndian.h"
#include "qelz/runtime/QelZVector.h"

// Four-character codes as 32-bit numbers, the first character most significant.
using icSignature = uint32_t;
using icTagSignature = uint32_t;
using icTagTypeSignature = uint32_t;
using icColorSpaceSignature = uint32_t;
using icProfileClassSignature = uint32_t;
using icPlatformSignature = uint32_t;
using icTechnologySignature = uint32_t;
using icStandardObserver = uint32_t;
using icMeasurementGeometry = uint32_t;
using icIlluminant = uint32_t;

// The code of a four-character text, e.g. QelZcmsSig("curv").
constexpr uint32_t QelZcmsSig(const char (&s)[5]) noexcept {
    return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) |
           (uint32_t(uint8_t(s[2])) << 8) | uint32_t(uint8_t(s[3]));
}

// One raw entry of a profile's tag table: signature, offset, size, big-endian.
struct icTag {
    uint8_t sig[4];
    uint8_t offset[4];
    uint8_t size[4];
};

class QelZcmsValueS15Fixed16 {
public:
    QelZcmsValueS15Fixed16() noexcept : m_Data{0, 0, 0, 0} {}
    // The value of a stored word (the four bytes read big-endian): the word as a signed 32-bit
    // integer divided by 65536.
    static double ToFLT64(uint32_t word) noexcept;
    // The stored word of x, rounded to the nearest 1/65536 and limited to the signed range
    // (NaN gives 0x80000000).
    static uint32_t FromFLT64(double x) noexcept;
    operator double() const noexcept { return ToFLT64(QelZEndianBig::GetDWORD(m_Data)); }
    double operator=(double x) noexcept {
        QelZEndianBig::Set(m_Data, FromFLT64(x));
        return double(*this);
    }
    uint32_t GetDirect() const noexcept { return QelZEndianBig::GetDWORD(m_Data); }
    void SetDirect(uint32_t word) noexcept { QelZEndianBig::Set(m_Data, word); }

    uint8_t m_Data[4];
};

class QelZcmsValueU16Fixed16 {
public:
    QelZcmsValueU16Fixed16() noexcept : m_Data{0, 0, 0, 0} {}
    static double ToFLT64(uint32_t word) noexcept;
    // Integer part modulo 65536 in the high half, fraction cut (not rounded) in the low half;
    // negative values and NaN give 0.
    static uint32_t FromFLT64(double x) noexcept;
    operator double() const noexcept { return ToFLT64(QelZEndianBig::GetDWORD(m_Data)); }
    double operator=(double x) noexcept {
        QelZEndianBig::Set(m_Data, FromFLT64(x));
        return double(*this);
    }

    uint8_t m_Data[4];
};

class QelZcmsValueU8Fixed8 {
public:
    QelZcmsValueU8Fixed8() noexcept : m_Data{0, 0} {}
    static double ToFLT64(uint16_t word) noexcept;
    // Above 255.99609375 gives 0xFFFF, below 0 (and NaN) 0; the fraction is cut, so 2.2 is
    // stored as 0x0233.
    static uint16_t FromFLT64(double x) noexcept;
    operator double() const noexcept { return ToFLT64(QelZEndianBig::GetWORD(m_Data)); }
    double operator=(double x) noexcept {
        QelZEndianBig::Set(m_Data, FromFLT64(x));
        return double(*this);
    }

    uint8_t m_Data[2];
};

class QelZcmsXYZNumber {
public:
    QelZcmsXYZNumber() noexcept : m_Data{} {}
    // The three raw s15Fixed16 words.
    QelZcmsXYZNumber(uint32_t x, uint32_t y, uint32_t z) noexcept : m_Data{} {
        SetXDirect(x);
        SetYDirect(y);
        SetZDirect(z);
    }

    double GetX() const noexcept { return QelZcmsValueS15Fixed16::ToFLT64(GetXDirect()); }
    double GetY() const noexcept { return QelZcmsValueS15Fixed16::ToFLT64(GetYDirect()); }
    double GetZ() const noexcept { return QelZcmsValueS15Fixed16::ToFLT64(GetZDirect()); }
    void SetX(double v) noexcept { SetXDirect(QelZcmsValueS15Fixed16::FromFLT64(v)); }
    void SetY(double v) noexcept { SetYDirect(QelZcmsValueS15Fixed16::FromFLT64(v)); }
    void SetZ(double v) noexcept { SetZDirect(QelZcmsValueS15Fixed16::FromFLT64(v)); }
    uint32_t GetXDirect() const noexcept { return QelZEndianBig::GetDWORD(m_Data); }
    uint32_t GetYDirect() const noexcept { return QelZEndianBig::GetDWORD(m_Data + 4); }
    uint32_t GetZDirect() const noexcept { return QelZEndianBig::GetDWORD(m_Data + 8); }
    void SetXDirect(uint32_t v) noexcept { QelZEndianBig::Set(m_Data, v); }
    void SetYDirect(uint32_t v) noexcept { QelZEndianBig::Set(m_Data + 4, v); }
    void SetZDirect(uint32_t v) noexcept { QelZEndianBig::Set(m_Data + 8, v); }

    QelZVector3 GetXYZ() const noexcept { return QelZVector3(GetX(), GetY(), GetZ()); }
    void SetXYZ(const QelZVector3& v) noexcept {
        SetX(v.x);
        SetY(v.y);
        SetZ(v.z);
    }
    // The D50 white as a double vector (0.964294, 1.0, 0.825104); not the header's default
    // illuminant, which is the stored triple 63190, 65536, 54061.
    static QelZVector3 GetXYZD50() noexcept { return QelZVector3(0.964294, 1.0, 0.825104); }

    uint8_t m_Data[12];
};

class QelZcmsValueDateTime {
public:
    QelZcmsValueDateTime() noexcept : m_Data{} {}

    uint16_t Year() const noexcept { return get(0); }
    uint16_t Month() const noexcept { return get(1); }
    uint16_t Day() const noexcept { return get(2); }
    uint16_t Hours() const noexcept { return get(3); }
    uint16_t Minutes() const noexcept { return get(4); }
    uint16_t Seconds() const noexcept { return get(5); }
    void Year(uint16_t v) noexcept { set(0, v); }
    void Month(uint16_t v) noexcept { set(1, v); }
    void Day(uint16_t v) noexcept { set(2, v); }
    void Hours(uint16_t v) noexcept { set(3, v); }
    void Minutes(uint16_t v) noexcept { set(4, v); }
    void Seconds(uint16_t v) noexcept { set(5, v); }
    // All six fields from the current local calendar time (full year, month 1 to 12).
    void MakeCurrentLocalTime() noexcept;

    uint8_t m_Data[12];

private:
    uint16_t get(int i) const noexcept { return QelZEndianBig::GetWORD(m_Data + 2 * i); }
    void set(int i, uint16_t v) noexcept { QelZEndianBig::Set(m_Data + 2 * i, v); }
};

class QelZcmsValueTag {
public:
    explicit QelZcmsValueTag(icTagSignature sig = 0) noexcept : m_Data{} { Signature(sig); }

    icTagSignature Signature() const noexcept { return QelZEndianBig::GetDWORD(m_Data); }
    uint32_t Offset() const noexcept { return QelZEndianBig::GetDWORD(m_Data + 4); }
    uint32_t Size() const noexcept { return QelZEndianBig::GetDWORD(m_Data + 8); }
    void Signature(icTagSignature v) noexcept { QelZEndianBig::Set(m_Data, uint32_t(v)); }
    void Offset(uint32_t v) noexcept { QelZEndianBig::Set(m_Data + 4, v); }
    void Size(uint32_t v) noexcept { QelZEndianBig::Set(m_Data + 8, v); }

    operator icTag*() noexcept { return reinterpret_cast<icTag*>(m_Data); }
    operator const icTag*() const noexcept { return reinterpret_cast<const icTag*>(m_Data); }

    // The entry's data lies inside a profile of totalSize bytes, at or after minOffset:
    // minOffset <= offset < totalSize and offset + size <= totalSize, the sum without wrap.
    bool IsValidTag(uint32_t totalSize, uint32_t minOffset) const noexcept;

    uint8_t m_Data[12];
};

class QelZcmsValueTagShare : public QelZcmsValueTag {
public:
    explicit QelZcmsValueTagShare(icTagSignature sig = 0) noexcept
        : QelZcmsValueTag(sig), m_SharedSignature(0) {}
    QelZcmsValueTagShare(const QelZcmsValueTagShare&) noexcept = default;
    QelZcmsValueTagShare& operator=(const QelZcmsValueTagShare&) noexcept = default;
    // Copies the entry and keeps the shared signature.
    QelZcmsValueTagShare& operator=(const QelZcmsValueTag& tag) noexcept {
        QelZcmsValueTag::operator=(tag);
        return *this;
    }

    icTagSignature GetSharedSignature() const noexcept { return m_SharedSignature; }
    void SetSharedSignature(icTagSignature sig) noexcept { m_SharedSignature = sig; }

private:
    // The tag whose data this entry shares (host value, not profile data); 0 for none.
    icTagSignature m_SharedSignature;
};
