// ICC tag elements: one class per supported tag type under the shared base
// QelZcmsProfile::QelZcmsElement. An element holds one tag's bytes (type signature, 4 reserved
// bytes, type data), gives typed access to them, and writes them back (GetSize and
// WriteNativeData). Attach makes the element that fits a tag's bytes.
//
// Every accessor reads only inside the element's bytes: an index out of range or an entry past
// the tag's end reads as 0 or none. Texts handed out in place end inside their field: an
// element that takes bytes puts a terminator into its own copy where a text field has none.
#pragma once

#include <cstdint>
#include <string>

#include "qelz/cms/QelZcmsProfile.h"
#include "qelz/cms/QelZcmsValueGamma.h"
#include "qelz/cms/QelZcmsValueTextDescription.h"

class QelZcmsProfile::QelZcmsElement : public QelZObjContents {
public:
    QelZcmsElement() noexcept : m_nSize(0), m_pData(nullptr) {}
    QelZcmsElement(const QelZcmsElement&) = delete;
    QelZcmsElement& operator=(const QelZcmsElement&) = delete;
    ~QelZcmsElement() override;

    // The type signature in the first 4 bytes, 0 when empty.
    virtual icTagTypeSignature TagType() const noexcept;
    virtual uint32_t GetSize() const noexcept { return m_nSize; }
    // "[tttt] total:N bytes\r\n" followed by the class's own text.
    virtual bool DumpTo(QelZString& out) const;
    // The full tables of a lookup-table element; the base empties the text and gives false.
    virtual bool DumpDetail(QelZString& out) const;
    // Copies GetSize() bytes; false, writing nothing, when room is smaller.
    virtual bool WriteNativeData(unsigned char* destination, uint32_t room) const;
    virtual bool IsValidData() const { return true; }

    static icTagTypeSignature TagTypeOf(const unsigned char* bytes) noexcept;
    void SetTagType(icTagTypeSignature type) noexcept;
    // Hands the data to the caller (who frees it with delete[]) and leaves the element empty.
    unsigned char* Detach(uint32_t* size) noexcept;
    // The held bytes (the whole tag), none when empty. A caller of Attach compares it with the
    // bytes it passed to learn whether the element took them.
    const unsigned char* TagData() const noexcept { return m_pData; }

    // New elements made with no bytes: "curv", "text" and "XYZ "; none for other types.
    static QelZcmsElement* CreateInstance(icTagTypeSignature type);
    // The element for a tag's bytes, or none for no bytes, a type without an element class or
    // bytes its class finds invalid (the bytes then stay the caller's). An element that took
    // the bytes owns them; one whose size rule refused them leaves them to the caller.
    static QelZcmsElement* Attach(unsigned char* bytes, uint32_t size);

protected:
    virtual void dumpText(std::string& out) const;
    void takeBytes(unsigned char* bytes, uint32_t size) noexcept {
        m_pData = bytes;
        m_nSize = size;
    }
    // Replaces the data by size zero bytes with the type written (when type is not 0).
    bool makeOwn(uint32_t size, icTagTypeSignature type);
    void releaseData() noexcept;
    // Empties the element without freeing its bytes.
    void forget() noexcept {
        m_pData = nullptr;
        m_nSize = 0;
    }
    bool has(uint64_t off, uint64_t len) const noexcept {
        return m_pData && off <= m_nSize && len <= m_nSize - off;
    }
    uint32_t rd32(uint64_t off) const noexcept;
    uint16_t rd16(uint64_t off) const noexcept;
    uint8_t rd8(uint64_t off) const noexcept { return has(off, 1) ? m_pData[off] : 0; }
    bool wr32(uint64_t off, uint32_t v) noexcept;
    bool wr16(uint64_t off, uint16_t v) noexcept;
    // A text field of len bytes at off ends inside it (a terminator in its last byte if none).
    void boundText(uint64_t off, uint64_t len) noexcept;

    uint32_t m_nSize;
    unsigned char* m_pData;
};

class QelZcmsProfile::QelZcmsElementCurve : public QelZcmsElement {
public:
    // Takes bytes of exactly 12 + 2n bytes for their count n; made with no bytes: the identity.
    explicit QelZcmsElementCurve(unsigned char* bytes = nullptr, uint32_t size = 0);
    // Replaces the data by 12 + 2n zero bytes, type "curv", count n.
    bool SetNum(uint32_t n);
    uint32_t GetNum() const noexcept { return m_nCount; }
    bool SetGammaValue(double gamma);
    double GetGammaValue() const noexcept;
    uint16_t Get(uint32_t i) const noexcept;
    uint16_t operator[](uint32_t i) const noexcept { return Get(i); }
    bool Set(uint32_t i, uint16_t v) noexcept;
    bool operator==(const QelZcmsElementCurve& other) const noexcept;
    // A new table (the caller deletes it): the identity for n = 0, BuildGamma(points, gamma) for
    // n = 1, the entries otherwise; none when the build fails.
    QelZcmsValueGamma* GetGammaTbl(uint32_t points) const;

protected:
    void dumpText(std::string& out) const override;

private:
    uint32_t m_nCount;
};

class QelZcmsProfile::QelZcmsElementXYZ : public QelZcmsElement {
public:
    explicit QelZcmsElementXYZ(unsigned char* bytes = nullptr, uint32_t size = 0);
    icTagTypeSignature TagType() const noexcept override { return QelZcmsSig("XYZ "); }
    double X() const noexcept { return QelZcmsValueS15Fixed16::ToFLT64(Xdirect()); }
    double Y() const noexcept { return QelZcmsValueS15Fixed16::ToFLT64(Ydirect()); }
    double Z() const noexcept { return QelZcmsValueS15Fixed16::ToFLT64(Zdirect()); }
    uint32_t Xdirect() const noexcept { return rd32(8); }
    uint32_t Ydirect() const noexcept { return rd32(12); }
    uint32_t Zdirect() const noexcept { return rd32(16); }
    void SetX(double v) noexcept { wr32(8, QelZcmsValueS15Fixed16::FromFLT64(v)); }
    void SetY(double v) noexcept { wr32(12, QelZcmsValueS15Fixed16::FromFLT64(v)); }
    void SetZ(double v) noexcept { wr32(16, QelZcmsValueS15Fixed16::FromFLT64(v)); }
    void SetXdirect(uint32_t v) noexcept { wr32(8, v); }
    void SetYdirect(uint32_t v) noexcept { wr32(12, v); }
    void SetZdirect(uint32_t v) noexcept { wr32(16, v); }
    void SetXYZ(const QelZVector3& v) noexcept {
        SetX(v.x);
        SetY(v.y);
        SetZ(v.z);
    }
    QelZcmsElementXYZ& operator=(const QelZcmsXYZNumber& n) noexcept {
        SetXdirect(n.GetXDirect());
        SetYdirect(n.GetYDirect());
        SetZdirect(n.GetZDirect());
        return *this;
    }
    // The XYZ number in place, none when empty.
    const QelZcmsXYZNumber* data() const noexcept {
        return has(8, 12) ? reinterpret_cast<const QelZcmsXYZNumber*>(m_pData + 8) : nullptr;
    }

protected:
    void dumpText(std::string& out) const override;
};

class QelZcmsProfile::QelZcmsElementText : public QelZcmsElement {
public:
    explicit QelZcmsElementText(unsigned char* bytes = nullptr, uint32_t size = 0);
    bool IsValidData() const override;
    const char* GetText() const noexcept;
    bool SetText(const char* text);

protected:
    void dumpText(std::string& out) const override;
};

class QelZcmsProfile::QelZcmsElementMultiUnicode : public QelZcmsElement {
public:
    explicit QelZcmsElementMultiUnicode(unsigned char* bytes = nullptr, uint32_t size = 0);
    bool IsValidData() const override;
    uint32_t GetCount() const noexcept { return rd32(8); }
    uint32_t GetItemSize() const noexcept { return rd32(12); }
    uint16_t LanguageCodeOf(uint32_t i) const noexcept;
    uint16_t CountryCodeOf(uint32_t i) const noexcept;
    uint32_t LengthOf(uint32_t i) const noexcept;
    // A new array of L / 2 + 1 UTF-16 characters ending in 0 (delete[] by the caller); none out
    // of range, when empty or for L = 0.
    uint16_t* StringOf(uint32_t i) const;
    uint16_t* GetStringFor(uint16_t language, uint32_t* length) const;
    uint16_t* GetStringForCountry(uint16_t country, uint32_t* length) const;

protected:
    void dumpText(std::string& out) const override;

private:
    uint32_t offsetOf(uint32_t i) const noexcept;
};

class QelZcmsProfile::QelZcmsElementTxtDesc : public QelZcmsElement, public QelZcmsValueTextDescription {
public:
    explicit QelZcmsElementTxtDesc(unsigned char* bytes = nullptr, uint32_t size = 0);
    // 8 + the body's size once the description owns a body of its own; the held size before.
    uint32_t GetSize() const noexcept override;
    bool WriteNativeData(unsigned char* destination, uint32_t room) const override;
    bool IsValidData() const override;

protected:
    void dumpText(std::string& out) const override;
};

class QelZcmsProfile::QelZcmsElementDateTime : public QelZcmsElement {
public:
    explicit QelZcmsElementDateTime(unsigned char* bytes = nullptr, uint32_t size = 0);
    // The element's own 20 zero bytes with the other's 12 date bytes.
    QelZcmsElementDateTime(const QelZcmsElementDateTime& other);
    QelZcmsElementDateTime& operator=(const QelZcmsElementDateTime& other) noexcept;
    uint16_t Year() const noexcept { return rd16(8); }
    uint16_t Month() const noexcept { return rd16(10); }
    uint16_t Day() const noexcept { return rd16(12); }
    uint16_t Hours() const noexcept { return rd16(14); }
    uint16_t Minutes() const noexcept { return rd16(16); }
    uint16_t Seconds() const noexcept { return rd16(18); }
    void Year(uint16_t v) noexcept { wr16(8, v); }
    void Month(uint16_t v) noexcept { wr16(10, v); }
    void Day(uint16_t v) noexcept { wr16(12, v); }
    void Hours(uint16_t v) noexcept { wr16(14, v); }
    void Minutes(uint16_t v) noexcept { wr16(16, v); }
    void Seconds(uint16_t v) noexcept { wr16(18, v); }
    void SetDateTime(const QelZcmsValueDateTime& d) noexcept;
    const QelZcmsValueDateTime* data() const noexcept {
        return has(8, 12) ? reinterpret_cast<const QelZcmsValueDateTime*>(m_pData + 8) : nullptr;
    }
};

class QelZcmsProfile::QelZcmsElementMeasurement : public QelZcmsElement {
public:
    explicit QelZcmsElementMeasurement(unsigned char* bytes = nullptr, uint32_t size = 0);
    icStandardObserver StdObserver() const noexcept { return rd32(8); }
    const QelZcmsXYZNumber* Backing() const noexcept {
        return has(12, 12) ? reinterpret_cast<const QelZcmsXYZNumber*>(m_pData + 12) : nullptr;
    }
    icMeasurementGeometry Geometry() const noexcept { return rd32(24); }
    uint32_t Flare() const noexcept { return rd32(28); }
    icIlluminant Illuminant() const noexcept { return rd32(32); }
    void SetStdObserver(icStandardObserver v) noexcept { wr32(8, v); }
    void SetBacking(const QelZcmsXYZNumber& v) noexcept;
    void SetGeometry(icMeasurementGeometry v) noexcept { wr32(24, v); }
    void SetFlare(uint32_t v) noexcept { wr32(28, v); }
    void SetIlluminant(icIlluminant v) noexcept { wr32(32, v); }

protected:
    void dumpText(std::string& out) const override;
};

class QelZcmsProfile::QelZcmsElementView : public QelZcmsElement {
public:
    explicit QelZcmsElementView(unsigned char* bytes = nullptr, uint32_t size = 0);
    const QelZcmsXYZNumber* Iluminant() const noexcept {
        return has(8, 12) ? reinterpret_cast<const QelZcmsXYZNumber*>(m_pData + 8) : nullptr;
    }
    const QelZcmsXYZNumber* Surround() const noexcept {
        return has(20, 12) ? reinterpret_cast<const QelZcmsXYZNumber*>(m_pData + 20) : nullptr;
    }
    icIlluminant StdIluminant() const noexcept { return rd32(32); }
    void SetIluminant(const QelZcmsXYZNumber& v) noexcept;
    void SetSurround(const QelZcmsXYZNumber& v) noexcept;
    void SetStdIluminant(icIlluminant v) noexcept { wr32(32, v); }

protected:
    void dumpText(std::string& out) const override;
};

class QelZcmsProfile::QelZcmsElementSignature : public QelZcmsElement {
public:
    explicit QelZcmsElementSignature(unsigned char* bytes = nullptr, uint32_t size = 0);
    uint32_t GetSignature() const noexcept { return rd32(8); }
    void SetSignature(uint32_t v) noexcept { wr32(8, v); }

protected:
    void dumpText(std::string& out) const override;
};

class QelZcmsProfile::QelZcmsElementLut : public QelZcmsElement, public QelZcmsValueS15Fixed16 {
public:
    virtual uint32_t InputChannel() const noexcept { return rd8(8); }
    virtual uint32_t OutputChannel() const noexcept { return rd8(9); }
    virtual uint32_t ClutNum() const noexcept { return rd8(10); }
    // Matrix element (row, col) as a double; 0 above 2 or when empty.
    virtual double e(uint32_t row, uint32_t col) const noexcept;
    virtual uint32_t InputEntry() const noexcept = 0;
    virtual uint32_t OutputEntry() const noexcept = 0;
    virtual uint32_t InputTableOf(uint32_t ch, uint32_t k) const noexcept;
    // The colour-lookup-table entry at grid indices a, b, c (the first input slowest) for
    // output channel out; an 8-bit table's byte is multiplied by 256.
    virtual uint32_t CLUTof(uint32_t a, uint32_t b, uint32_t c, uint32_t out) const noexcept;
    virtual uint32_t OutputTableOf(uint32_t ch, uint32_t k) const noexcept;
    virtual uint32_t _InputChannel() const noexcept { return rd8(8); }
    virtual uint32_t _OutputChannel() const noexcept { return rd8(9); }
    virtual uint32_t _InputEntry() const noexcept = 0;
    virtual uint32_t _OutputEntry() const noexcept = 0;

    // e(0,0), e(1,0), e(2,0), e(0,1), ... e(2,2).
    void e_matrix(double out[9]) const noexcept;
    uint64_t _InputElemCount() const noexcept { return m_nInputElems; }
    // o x g^i, held at its exact value up to a bound beyond any tag (saturating above).
    uint64_t _ClutElemCount() const noexcept { return m_nClutElems; }
    uint64_t _ClutPoint(uint32_t a, uint32_t b, uint32_t c, uint32_t out) const noexcept;
    const unsigned char* data() const noexcept { return m_pData; }

protected:
    QelZcmsElementLut() noexcept : m_nInputElems(0), m_nClutElems(0) {}
    void calcCounts() noexcept;
    // Offset of the input tables and bytes per entry.
    virtual uint64_t tableStart() const noexcept = 0;
    virtual uint32_t entryBytes() const noexcept = 0;
    // Entry at position pos of the table area (0 past the tag).
    uint32_t entryAt(uint64_t pos) const noexcept;
    void dumpText(std::string& out) const override;
    bool dumpTables(QelZString& out) const;

    uint64_t m_nInputElems;
    uint64_t m_nClutElems;
};

class QelZcmsProfile::QelZcmsElementLut8 : public QelZcmsElementLut {
public:
    explicit QelZcmsElementLut8(unsigned char* bytes = nullptr, uint32_t size = 0);
    uint32_t InputEntry() const noexcept override { return m_pData ? 256 : 0; }
    uint32_t OutputEntry() const noexcept override { return m_pData ? 256 : 0; }
    uint32_t _InputEntry() const noexcept override { return 256; }
    uint32_t _OutputEntry() const noexcept override { return 256; }
    uint32_t CLUTof(uint32_t a, uint32_t b, uint32_t c, uint32_t out) const noexcept override;
    bool DumpDetail(QelZString& out) const override { return dumpTables(out); }

protected:
    uint64_t tableStart() const noexcept override { return 48; }
    uint32_t entryBytes() const noexcept override { return 1; }
};

class QelZcmsProfile::QelZcmsElementLut16 : public QelZcmsElementLut {
public:
    explicit QelZcmsElementLut16(unsigned char* bytes = nullptr, uint32_t size = 0);
    uint32_t InputEntry() const noexcept override { return rd16(48); }
    uint32_t OutputEntry() const noexcept override { return rd16(50); }
    uint32_t _InputEntry() const noexcept override { return rd16(48); }
    uint32_t _OutputEntry() const noexcept override { return rd16(50); }
    bool DumpDetail(QelZString& out) const override { return dumpTables(out); }

protected:
    uint64_t tableStart() const noexcept override { return 52; }
    uint32_t entryBytes() const noexcept override { return 2; }
};

class QelZcmsProfile::QelZcmsElementNamedColor2 : public QelZcmsElement {
public:
    explicit QelZcmsElementNamedColor2(unsigned char* bytes = nullptr, uint32_t size = 0);
    // The tag after its 8-byte header, none when empty.
    const unsigned char* data() const noexcept { return m_pData ? m_pData + 8 : nullptr; }
    uint32_t GetCount() const noexcept { return rd32(12); }
    uint32_t _GetCount() const noexcept { return GetCount(); }
    uint32_t GetDeviceCoordinates() const noexcept { return rd32(16); }
    uint32_t _GetDeviceCoordinates() const noexcept { return GetDeviceCoordinates(); }
    const char* Prefix() const noexcept;
    const char* Suffix() const noexcept;
    // Entry i in place when it lies wholly inside the tag, else none.
    const unsigned char* topOf(uint32_t i) const noexcept;
    const char* ColorName(uint32_t i) const noexcept;
    uint16_t PCSCoords(uint32_t i, uint32_t j) const noexcept;
    uint16_t DeviceCoords(uint32_t i, uint32_t j) const noexcept;
    // Offset of entry i from the tag start (64-bit: counts come from the file).
    uint64_t entryOffset(uint32_t i) const noexcept;
};

class QelZcmsProfile::QelZcmsElementProfileSequenceDesc : public QelZcmsElement,
                                                          public QelZcmsValueProfileSequenceDesc {
public:
    explicit QelZcmsElementProfileSequenceDesc(unsigned char* bytes = nullptr, uint32_t size = 0);
    bool IsValidData() const override { return !Overruns(); }
};

class QelZcmsProfile::QelZcmsElementScreening : public QelZcmsElement {
public:
    explicit QelZcmsElementScreening(unsigned char* bytes = nullptr, uint32_t size = 0);
    const unsigned char* data() const noexcept { return m_pData ? m_pData + 8 : nullptr; }
    uint32_t ScreeningFlag() const noexcept { return rd32(8); }
    uint32_t Channels() const noexcept { return rd32(12); }
    uint32_t _Channels() const noexcept { return Channels(); }
    // Record i (frequency, angle, spot shape) in place, none out of range or past the tag.
    const unsigned char* ScreeningData(uint32_t i) const noexcept;
};

class QelZcmsProfile::QelZcmsElementFixed16Array : public QelZcmsElement {
public:
    virtual uint32_t GetNum() const noexcept { return m_nNum; }
    virtual double Get(uint32_t i) const noexcept = 0;
    // Number i in place, none out of range.
    const unsigned char* ptr(uint32_t i) const noexcept {
        return i < m_nNum ? m_pData + 8 + 4 * uint64_t(i) : nullptr;
    }

protected:
    QelZcmsElementFixed16Array(unsigned char* bytes, uint32_t size) noexcept;
    void dumpText(std::string& out) const override;

    uint32_t m_nNum;
};

class QelZcmsProfile::QelZcmsElementS15Fixed16Array : public QelZcmsElementFixed16Array {
public:
    explicit QelZcmsElementS15Fixed16Array(unsigned char* bytes = nullptr, uint32_t size = 0) noexcept
        : QelZcmsElementFixed16Array(bytes, size) {}
    double Get(uint32_t i) const noexcept override;
};

class QelZcmsProfile::QelZcmsElementU16Fixed16Array : public QelZcmsElementFixed16Array {
public:
    explicit QelZcmsElementU16Fixed16Array(unsigned char* bytes = nullptr, uint32_t size = 0) noexcept
        : QelZcmsElementFixed16Array(bytes, size) {}
    double Get(uint32_t i) const noexcept override;
};

class QelZcmsProfile::QelZcmsElementUI8Array : public QelZcmsElement {
public:
    explicit QelZcmsElementUI8Array(unsigned char* bytes = nullptr, uint32_t size = 0) noexcept;
    uint32_t GetNum() const noexcept { return m_nNum; }
    uint8_t Get(uint32_t i) const noexcept { return i < m_nNum ? m_pData[8 + uint64_t(i)] : 0; }
    uint8_t operator[](uint32_t i) const noexcept { return Get(i); }

protected:
    void dumpText(std::string& out) const override;

private:
    uint32_t m_nNum;
};

class QelZcmsProfile::QelZcmsElementUI16Array : public QelZcmsElement {
public:
    explicit QelZcmsElementUI16Array(unsigned char* bytes = nullptr, uint32_t size = 0) noexcept;
    uint32_t GetNum() const noexcept { return m_nNum; }
    uint16_t Get(uint32_t i) const noexcept { return i < m_nNum ? rd16(8 + 2 * uint64_t(i)) : 0; }
    uint16_t operator[](uint32_t i) const noexcept { return Get(i); }
    bool Set(uint32_t i, uint16_t v) noexcept { return i < m_nNum && wr16(8 + 2 * uint64_t(i), v); }
    // n entries, the old ones kept as far as they reach; the result is the entry count.
    uint32_t SetNum(uint32_t n);
    // Takes bytes of 8 or more with (size - 8) / 2 entries; the result is the entry count.
    uint32_t _attach(unsigned char* bytes, uint32_t size) noexcept;

protected:
    void dumpText(std::string& out) const override;

private:
    uint32_t m_nNum;
};

class QelZcmsProfile::QelZcmsElementUI32Array : public QelZcmsElement {
public:
    explicit QelZcmsElementUI32Array(unsigned char* bytes = nullptr, uint32_t size = 0) noexcept;
    uint32_t GetNum() const noexcept { return m_nNum; }
    uint32_t Get(uint32_t i) const noexcept { return i < m_nNum ? rd32(8 + 4 * uint64_t(i)) : 0; }
    uint32_t operator[](uint32_t i) const noexcept { return Get(i); }

protected:
    void dumpText(std::string& out) const override;

private:
    uint32_t m_nNum;
};

class QelZcmsProfile::QelZcmsElementUcrBg : public QelZcmsElement {
public:
    explicit QelZcmsElementUcrBg(unsigned char* bytes = nullptr, uint32_t size = 0);
    uint32_t GetUcrNum() const noexcept { return rd32(8); }
    uint32_t _GetUcrNum() const noexcept { return GetUcrNum(); }
    uint16_t GetUcr(uint32_t i) const noexcept;
    uint32_t GetBgNum() const noexcept;
    uint32_t _GetBgNum() const noexcept { return GetBgNum(); }
    uint16_t GetBg(uint32_t i) const noexcept;
    // The description text in place, none when it starts past the tag.
    const char* GetDescription() const noexcept;

private:
    uint64_t bgCountOffset() const noexcept { return 12 + 2 * uint64_t(GetUcrNum()); }
    uint64_t descOffset() const noexcept { return bgCountOffset() + 4 + 2 * uint64_t(GetBgNum()); }
};

class QelZcmsProfile::QelZcmsElementCrdInfo : public QelZcmsElement {
public:
    explicit QelZcmsElementCrdInfo(unsigned char* bytes = nullptr, uint32_t size = 0);
    // Rendering intent i's record (its count, then the name) in place; none for i > 3 or a
    // record that does not lie inside the tag.
    const unsigned char* Name(uint32_t i) const noexcept;
    // The product name text in place.
    const char* ProductName() const noexcept;

private:
    // Positions of the product name record and of the four intent records; 0 when not inside.
    uint64_t m_Pos[5];
};
