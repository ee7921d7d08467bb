// One tag of a TIFF/Exif image file directory: number, field type, count of values and the
// values in host byte order.
//
// A tag is bound when m_Value holds its bytes and unbound when m_Value is empty although
// m_nCount is not 0: its value then still lies in the file at m_nValueOffset and is loaded by
// BindMemory. A tag of count 0 has no value. Tag 33723 (IPTC-NAA) always keeps the file's bytes
// as they are, whatever its type.
#pragma once

#include <cstdint>

#include "qelz/exif/QelZTiffExifBasicFunctions.h"
#include "qelz/exif/QelZTiffExifTypeDefine.h"
#include "qelz/runtime/QelZBuffer.h"

class QelZString;

class QelZTiffExifTag : public QelZTiffExifBasicFunctions {
public:
    // Tag whose value bytes are never converted between byte orders.
    static constexpr uint16_t kRawByteTagID = 33723;

    QelZTiffExifTag() noexcept;
    // Copies all members; when the value cannot be allocated the copy has no value bytes.
    QelZTiffExifTag(const QelZTiffExifTag& src) noexcept;
    virtual ~QelZTiffExifTag();
    // Number, type, count and value position, then the value bytes (unless src is this tag),
    // then the entry index.
    virtual QelZTiffExifTag& operator=(const QelZTiffExifTag& src) noexcept;

    // Bytes of one value of the type, or -1 for type 0 and types above 13.
    static int32_t GetFieldBytes(QelZTiffExifTypeDefine::_FiledType type) noexcept;

    // True when the value bytes are held.
    bool IsBound() const noexcept { return m_Value.GetData() != nullptr && m_Value.GetCount() > 0; }
    // The value bytes in host order (null when unbound or empty) and their number.
    const uint8_t* GetValuePtr() const noexcept { return m_Value.GetData(); }
    int32_t GetValueBytes() const noexcept { return m_Value.GetCount(); }

    // --- Array getters: the tag must be bound and of the named type(s). 0, or -1 (a type
    // mismatch or an unbound tag leaves the buffer alone; a failed allocation empties it).
    int16_t GetBYTE(QelZBuffer<uint8_t>* out) const noexcept;
    int16_t GetSBYTE(QelZBuffer<int8_t>* out) const noexcept;
    int16_t GetUNDEFINED(QelZBuffer<uint8_t>* out) const noexcept;
    int16_t GetSHORT(QelZBuffer<uint16_t>* out) const noexcept;
    int16_t GetSSHORT(QelZBuffer<int16_t>* out) const noexcept;
    int16_t GetLONG(QelZBuffer<uint32_t>* out) const noexcept;  // LONG and IFD
    int16_t GetSLONG(QelZBuffer<int32_t>* out) const noexcept;
    int16_t GetRATIONAL(QelZBuffer<QelZTiffExifRational>* out) const noexcept;
    int16_t GetSRATIONAL(QelZBuffer<QelZTiffExifSrational>* out) const noexcept;
    int16_t GetFLOAT(QelZBuffer<float>* out) const noexcept;
    int16_t GetDOUBLE(QelZBuffer<double>* out) const noexcept;
    // BYTE, SHORT, LONG and IFD widened to unsigned 32-bit.
    int16_t GetINT32U(QelZBuffer<uint32_t>* out) const noexcept;
    // BYTE, SHORT, LONG, IFD exactly; RATIONAL and SRATIONAL divided in double precision with no
    // test for a zero denominator (an infinity, or not-a-number for 0/0).
    int16_t GetFLT64(QelZBuffer<double>* out) const noexcept;
    // The text of a bound ASCII tag: at most m_nCount bytes, ending at the first NUL.
    int16_t GetASCII(QelZString* out) const;

    // One value of any type 1 to 12 as a signed 32-bit integer or a double. -1 when unbound,
    // index >= m_nCount, or the type is 0, 13 or above. A rational with a zero denominator has
    // no integer value (-1) and gives -10000000000.0 as a double; the signed quotient
    // -2147483648 / -1 saturates to 2147483647.
    int16_t GetSingleValue(int32_t* out, uint32_t index) const noexcept;
    int16_t GetSingleValue(double* out, uint32_t index) const noexcept;

    // --- Setters: replace the value by a copy of host-order values and set number, type and
    // count; m_nValueOffset and m_nEntryIndex stay. 0, or -1 (a failed allocation or a count of
    // 0 or less empties the value and sets the count to 0; an empty buffer changes nothing).
    int16_t SetBYTE(uint16_t id, uint8_t value) noexcept;
    int16_t SetBYTE(uint16_t id, const uint8_t* values, int32_t count) noexcept;
    int16_t SetBYTE(uint16_t id, const QelZBuffer<uint8_t>& values) noexcept;
    // The text with its NUL; count = length + 1. A null text is the empty text.
    int16_t SetASCII(uint16_t id, const char* text) noexcept;
    int16_t SetASCII(uint16_t id, const QelZString& text) noexcept;
    int16_t SetSHORT(uint16_t id, uint16_t value) noexcept;
    int16_t SetSHORT(uint16_t id, const uint16_t* values, int32_t count) noexcept;
    int16_t SetSHORT(uint16_t id, const QelZBuffer<uint16_t>& values) noexcept;
    int16_t SetSSHORT(uint16_t id, int16_t value) noexcept;
    int16_t SetSSHORT(uint16_t id, const int16_t* values, int32_t count) noexcept;
    int16_t SetSSHORT(uint16_t id, const QelZBuffer<int16_t>& values) noexcept;
    int16_t SetLONG(uint16_t id, uint32_t value) noexcept;
    int16_t SetLONG(uint16_t id, const uint32_t* values, int32_t count) noexcept;
    int16_t SetLONG(uint16_t id, const QelZBuffer<uint32_t>& values) noexcept;
    int16_t SetRATIONAL(uint16_t id, uint32_t numerator, uint32_t denominator) noexcept;
    int16_t SetRATIONAL(uint16_t id, const QelZBuffer<QelZTiffExifRational>& values) noexcept;
    int16_t SetSRATIONAL(uint16_t id, int32_t numerator, int32_t denominator) noexcept;
    int16_t SetSRATIONAL(uint16_t id, const QelZBuffer<QelZTiffExifSrational>& values) noexcept;
    int16_t SetUNDEFINED(uint16_t id, const void* bytes, int32_t count) noexcept;
    int16_t SetUNDEFINED(uint16_t id, const QelZBuffer<uint8_t>& bytes) noexcept;

    // --- Binding from a file.
    // Fills the tag from a 12-byte entry at position entryPos (relative to the directory's base)
    // and binds a value held inside the entry. 0; -1 for an invalid type or a failed bind.
    int16_t BindIFDEntry(const _QELZTIFFEXIF_IFDENTRY* entry, uint32_t entryPos, uint8_t big) noexcept;
    // Loads the value of an unbound tag from m_nCount values in file order at src. -1 when the
    // tag is bound or empty, the type has no size, or the bytes cannot be allocated.
    int16_t BindMemory(const void* src, uint8_t big) noexcept;
    // 0 when the tag is bound (outputs untouched) or has count 0 (both set to 0); else 1 with the
    // value position and byte size (0 when the size does not fit in 32 bits).
    int16_t IsNeedBindMemory(uint32_t* valueOffset, uint32_t* byteSize) const noexcept;
    // The value's byte size (count x element size); -1 when the type has no size or the size
    // does not fit in 32 bits.
    int64_t GetValueByteSize() const noexcept;

    // --- Writing.
    // The written size (the byte size padded to an even number) into *size and, with a
    // destination, the value bytes in file order (the pad byte 0). -1 for a type without size or
    // an unbound tag with a destination.
    int16_t MakeWriteImageMemory(void* dst, int32_t* size, uint8_t big) const noexcept;
    // True when the written size exceeds 4 bytes; *size gets the written size (0 when it cannot
    // be made).
    bool IsNeedMakeWriteImageMemory(int32_t* size) const noexcept;
    // Fills a 12-byte entry: the value inside it when it fits in 4 bytes, else valueOffset. -1
    // for count 0 or an invalid type.
    int16_t MakeWriteImageIFDEntry(_QELZTIFFEXIF_IFDENTRY* entry, int32_t valueOffset,
                                   uint8_t big) const noexcept;

    // --- The metadata dump (QelZTiffExifDump.cpp).
    // Replaces out's text by the tag's dump line: number, value-or-offset word, name (from
    // table, else the built-in table, else "UNKNOWN"), type, count and values. big is the byte
    // order of the file the tag was read from, which the word of a value kept inside its entry
    // is shown in. 0.
    int16_t FormatStr(QelZString* out, const QelZTiffExifTypeDefine::_TAG_STRING_TBL* table,
                      uint8_t big = 1) const;
    // The last four bytes of the tag's entry as read, as one number in the file's byte order: the
    // value itself when it fits in four bytes, else its offset; 0 for a tag made in memory.
    uint32_t GetValueOffsetWord(uint8_t big) const noexcept;
    // The built-in tag-name table.
    static const QelZTiffExifTypeDefine::_TAG_STRING_TBL* GetTagStringTbl() noexcept;

    uint16_t m_nTagID;
    QelZTiffExifTypeDefine::_FiledType m_FieldType;
    uint32_t m_nCount;
    // After binding: relative to the directory's base; after writing: the absolute stream
    // position of the value.
    int32_t m_nValueOffset;
    // Index of the entry in the directory it was read from; -1 for a tag not read from a file.
    int32_t m_nEntryIndex;
    QelZBuffer<uint8_t> m_Value;

private:
    int16_t SetValues(uint16_t id, QelZTiffExifTypeDefine::_FiledType type, const void* src,
                      int32_t count) noexcept;
    template <class T>
    int16_t GetArray(QelZBuffer<T>* out, QelZTiffExifTypeDefine::_FiledType t1,
                     QelZTiffExifTypeDefine::_FiledType t2) const noexcept;
};
