// An ICC profile held in memory and its reader: the header, the tag table, the tags' bytes and
// their typed elements, the description, and the recognition of sRGB and Adobe RGB profiles.
//
// The profile layout is ICC.1 version 2: a 128-byte header, a big-endian tag count at byte 128,
// 12-byte tag entries from byte 132 and the tags' data behind them. Everything read from the
// bytes is checked against their length before use.
#pragma once

#include <cstdint>

#include "qelz/cms/QelZcmsProfileHead.h"
#include "qelz/cms/QelZcmsValue.h"
#include "qelz/runtime/QelZObjContainer.h"
#include "qelz/runtime/QelZObjContents.h"
#include "qelz/runtime/QelZString.h"

// The bytes of one whole profile, always an own copy.
class QelZcmsProfileData {
public:
    QelZcmsProfileData() noexcept : m_pBytes(nullptr), m_nLength(0) {}
    // Copies one profile from the block: its size field L (the first four bytes) must be
    // positive as a signed value and at most length, and the block longer than 4 bytes;
    // otherwise the object holds nothing.
    QelZcmsProfileData(const void* bytes, int32_t length);
    QelZcmsProfileData(const QelZcmsProfileData& other);
    QelZcmsProfileData& operator=(const QelZcmsProfileData& other);
    virtual ~QelZcmsProfileData();

    // A new object holding a copy of the bytes (an empty one when this holds nothing).
    virtual QelZcmsProfileData* Dup() const;
    bool HasStorage() const noexcept { return m_pBytes != nullptr; }
    const unsigned char* GetBytes() const noexcept { return m_pBytes; }
    uint32_t GetLength() const noexcept { return m_nLength; }

private:
    bool load(const unsigned char* bytes, int64_t length);
    void release() noexcept;

    unsigned char* m_pBytes;
    uint32_t m_nLength;
};

class QelZcmsProfile : public QelZObjContents {
public:
    // The tag elements: one class per supported tag type (see QelZcmsElement.h).
    class QelZcmsElement;
    class QelZcmsElementCurve;
    class QelZcmsElementXYZ;
    class QelZcmsElementText;
    class QelZcmsElementMultiUnicode;
    class QelZcmsElementTxtDesc;
    class QelZcmsElementDateTime;
    class QelZcmsElementMeasurement;
    class QelZcmsElementView;
    class QelZcmsElementSignature;
    class QelZcmsElementLut;
    class QelZcmsElementLut8;
    class QelZcmsElementLut16;
    class QelZcmsElementNamedColor2;
    class QelZcmsElementProfileSequenceDesc;
    class QelZcmsElementScreening;
    class QelZcmsElementFixed16Array;
    class QelZcmsElementS15Fixed16Array;
    class QelZcmsElementU16Fixed16Array;
    class QelZcmsElementUI8Array;
    class QelZcmsElementUI16Array;
    class QelZcmsElementUI32Array;
    class QelZcmsElementUcrBg;
    class QelZcmsElementCrdInfo;

    using ElementHolder = QelZObjContainer<QelZcmsElement>;

    QelZcmsProfile() noexcept;
    // Closed, holding a copy of the data.
    explicit QelZcmsProfile(const QelZcmsProfileData& data);
    QelZcmsProfile(const QelZcmsProfile& other);
    QelZcmsProfile& operator=(const QelZcmsProfile& other);
    ~QelZcmsProfile() override;

    // mode 0 reads; any other mode is refused by this reader. -1 when already open or the
    // bytes do not parse.
    int16_t Open(uint8_t mode);
    int16_t Close();
    // -1 while open; otherwise holds a copy of data.
    int16_t Attach(const QelZcmsProfileData& data);
    bool IsOpen() const noexcept { return m_bOpen; }

    // The header (a copy of the first 128 bytes, made on first request), null when closed.
    const QelZcmsProfileHead* GetHeader() const;
    bool HasTag(icTagSignature sig) const noexcept { return searchTag(sig) >= 0; }
    uint32_t CountElement() const noexcept { return m_nTagCount; }
    icTagSignature GetElementTagSignature(uint32_t i) const noexcept;
    // Index of the first entry with the signature, -1 when closed or absent.
    int32_t searchTag(icTagSignature sig) const noexcept;
    // A new copy of tag i's bytes (freed by the caller with delete[]) and their number; null
    // when closed, out of range or of size 0.
    unsigned char* GetNthElementData(int32_t i, uint32_t& size) const;
    unsigned char* GetElementData(icTagSignature sig, uint32_t& size) const;
    // The tag's bytes as a typed element adopted by the holder: 0, or -1 (holder unchanged).
    int16_t GetNthElement(int32_t i, ElementHolder& holder) const;
    int16_t GetElement(icTagSignature sig, ElementHolder& holder) const;
    // The text of a "desc" or "text" tag.
    bool ReadTagString(icTagSignature sig, QelZString& out) const;
    // The "desc" tag's text (its ASCII part, or the English or first record of an "mluc"),
    // empty when there is none.
    QelZString GetProfileDescription() const;
    const unsigned char* dataAddressFor(uint32_t i) const noexcept;
    uint32_t dataLengthFor(uint32_t i) const noexcept;
    const QelZcmsValueTagShare* TagOf(uint32_t i) const noexcept;

    // The held profile data, null when none.
    const QelZcmsProfileData* GetData() const noexcept { return m_pData; }
    // The profile's bytes while open (for the colour-management library), and their number.
    const unsigned char* GetRawBytes(uint32_t* length) const noexcept;

    // Both open and of equal colour space and connection space.
    bool compareHeader(const QelZcmsProfile& other) const;
    // The tag is an XYZ element whose first number agrees with ref per component within 0.001
    // (0.1 % of the reference when its magnitude is at least 1).
    bool compareXYZvalue(icTagSignature sig, const QelZVector3& ref) const;
    // The tag is a curve of the reference's count: equal entries, or for one entry a gamma
    // within 0.01 (1 % at or above 1); two identities agree.
    bool compareToneCurve(icTagSignature sig, const uint16_t* refEntries, uint32_t refCount) const;
    // Matches the reference sRGB (IEC 61966-2.1) or Adobe RGB (1998) profile: header spaces
    // "RGB " in "XYZ ", white point and primaries (and for sRGB the luminance) within the
    // tolerance above, and the reference tone curves.
    bool Is_sRGB() const;
    bool Is_AdobeRGB() const;

private:
    void closeState() noexcept;

    uint32_t m_nTagCount;
    const unsigned char* m_pRaw;
    uint32_t m_nRawLength;
    QelZcmsProfileData* m_pData;
    QelZcmsValueTagShare* m_pTags;
    mutable QelZcmsProfileHead* m_pHeader;
    bool m_bOpen;
    bool m_bWriteMode;
};
