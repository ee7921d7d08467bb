#include "qelz/exif/QelZTiffExifTag.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "qelz/runtime/QelZString.h"

using TD = QelZTiffExifTypeDefine;

namespace {

constexpr double kNoValue = -10000000000.0;

// The host is little-endian when the first byte of a 1 is 1.
inline bool HostIsBig() noexcept {
    const uint16_t one = 1;
    uint8_t b;
    std::memcpy(&b, &one, 1);
    return b == 0;
}

// Truncates toward zero into a signed 32-bit integer; INT32_MIN outside the range or for NaN.
inline int32_t TruncToLong(double v) noexcept {
    if (!(v > -2147483649.0 && v < 2147483648.0)) return INT32_MIN;
    return int32_t(v);
}

template <class T>
inline T LoadAt(const uint8_t* p, uint32_t index) noexcept {
    T v;
    std::memcpy(&v, p + size_t(index) * sizeof(T), sizeof(T));
    return v;
}

}  // namespace

QelZTiffExifTag::QelZTiffExifTag() noexcept
    : m_nTagID(0), m_FieldType(TD::TYPE_NONE), m_nCount(0), m_nValueOffset(0), m_nEntryIndex(-1) {}

QelZTiffExifTag::QelZTiffExifTag(const QelZTiffExifTag& src) noexcept
    : QelZTiffExifBasicFunctions(),
      m_nTagID(src.m_nTagID),
      m_FieldType(src.m_FieldType),
      m_nCount(src.m_nCount),
      m_nValueOffset(src.m_nValueOffset),
      m_nEntryIndex(src.m_nEntryIndex) {
    const int32_t n = src.m_Value.GetCount();
    if (n > 0 && src.m_Value.GetData() && m_Value.New(n))
        std::memcpy(m_Value.GetData(), src.m_Value.GetData(), size_t(n));
}

QelZTiffExifTag::~QelZTiffExifTag() = default;

QelZTiffExifTag& QelZTiffExifTag::operator=(const QelZTiffExifTag& src) noexcept {
    m_nTagID = src.m_nTagID;
    m_FieldType = src.m_FieldType;
    m_nCount = src.m_nCount;
    m_nValueOffset = src.m_nValueOffset;
    if (this != &src) {
        const int32_t n = src.m_Value.GetCount();
        if (n > 0 && src.m_Value.GetData()) {
            if (m_Value.New(n)) std::memcpy(m_Value.GetData(), src.m_Value.GetData(), size_t(n));
        } else {
            m_Value.DeleteFunc();
        }
    }
    m_nEntryIndex = src.m_nEntryIndex;
    return *this;
}

int32_t QelZTiffExifTag::GetFieldBytes(TD::_FiledType type) noexcept {
    switch (type) {
        case TD::TYPE_BYTE:
        case TD::TYPE_ASCII:
        case TD::TYPE_SBYTE:
        case TD::TYPE_UNDEFINED:
            return 1;
        case TD::TYPE_SHORT:
        case TD::TYPE_SSHORT:
            return 2;
        case TD::TYPE_LONG:
        case TD::TYPE_SLONG:
        case TD::TYPE_FLOAT:
        case TD::TYPE_IFD:
            return 4;
        case TD::TYPE_RATIONAL:
        case TD::TYPE_SRATIONAL:
        case TD::TYPE_DOUBLE:
            return 8;
        default:
            return -1;
    }
}

int64_t QelZTiffExifTag::GetValueByteSize() const noexcept {
    const int32_t e = GetFieldBytes(m_FieldType);
    if (e < 0) return -1;
    const int64_t bytes = int64_t(m_nCount) * e;
    return bytes > INT32_MAX ? -1 : bytes;
}

// ---------------------------------------------------------------------------------------------
// Getters

template <class T>
int16_t QelZTiffExifTag::GetArray(QelZBuffer<T>* out, TD::_FiledType t1,
                                  TD::_FiledType t2) const noexcept {
    if (!out || (m_FieldType != t1 && m_FieldType != t2) || !IsBound()) return -1;
    const int64_t bytes = int64_t(m_nCount) * int64_t(sizeof(T));
    if (m_nCount > uint32_t(INT32_MAX) || bytes != m_Value.GetCount()) return -1;
    T* p = out->New(int32_t(m_nCount), 1);
    if (!p) return -1;
    std::memcpy(static_cast<void*>(p), m_Value.GetData(), size_t(bytes));
    return 0;
}

int16_t QelZTiffExifTag::GetBYTE(QelZBuffer<uint8_t>* out) const noexcept {
    return GetArray(out, TD::TYPE_BYTE, TD::TYPE_BYTE);
}
int16_t QelZTiffExifTag::GetSBYTE(QelZBuffer<int8_t>* out) const noexcept {
    return GetArray(out, TD::TYPE_SBYTE, TD::TYPE_SBYTE);
}
int16_t QelZTiffExifTag::GetUNDEFINED(QelZBuffer<uint8_t>* out) const noexcept {
    return GetArray(out, TD::TYPE_UNDEFINED, TD::TYPE_UNDEFINED);
}
int16_t QelZTiffExifTag::GetSHORT(QelZBuffer<uint16_t>* out) const noexcept {
    return GetArray(out, TD::TYPE_SHORT, TD::TYPE_SHORT);
}
int16_t QelZTiffExifTag::GetSSHORT(QelZBuffer<int16_t>* out) const noexcept {
    return GetArray(out, TD::TYPE_SSHORT, TD::TYPE_SSHORT);
}
int16_t QelZTiffExifTag::GetLONG(QelZBuffer<uint32_t>* out) const noexcept {
    return GetArray(out, TD::TYPE_LONG, TD::TYPE_IFD);
}
int16_t QelZTiffExifTag::GetSLONG(QelZBuffer<int32_t>* out) const noexcept {
    return GetArray(out, TD::TYPE_SLONG, TD::TYPE_SLONG);
}
int16_t QelZTiffExifTag::GetRATIONAL(QelZBuffer<QelZTiffExifRational>* out) const noexcept {
    return GetArray(out, TD::TYPE_RATIONAL, TD::TYPE_RATIONAL);
}
int16_t QelZTiffExifTag::GetSRATIONAL(QelZBuffer<QelZTiffExifSrational>* out) const noexcept {
    return GetArray(out, TD::TYPE_SRATIONAL, TD::TYPE_SRATIONAL);
}
int16_t QelZTiffExifTag::GetFLOAT(QelZBuffer<float>* out) const noexcept {
    return GetArray(out, TD::TYPE_FLOAT, TD::TYPE_FLOAT);
}
int16_t QelZTiffExifTag::GetDOUBLE(QelZBuffer<double>* out) const noexcept {
    return GetArray(out, TD::TYPE_DOUBLE, TD::TYPE_DOUBLE);
}

int16_t QelZTiffExifTag::GetINT32U(QelZBuffer<uint32_t>* out) const noexcept {
    if (!out) return -1;
    switch (m_FieldType) {
        case TD::TYPE_BYTE:
        case TD::TYPE_SHORT:
        case TD::TYPE_LONG:
        case TD::TYPE_IFD:
            break;
        default:
            return -1;
    }
    if (!IsBound() || m_nCount > uint32_t(INT32_MAX) || GetValueByteSize() != m_Value.GetCount())
        return -1;
    uint32_t* p = out->New(int32_t(m_nCount), 1);
    if (!p) return -1;
    const uint8_t* v = m_Value.GetData();
    for (uint32_t i = 0; i < m_nCount; ++i) {
        switch (m_FieldType) {
            case TD::TYPE_BYTE: p[i] = v[i]; break;
            case TD::TYPE_SHORT: p[i] = LoadAt<uint16_t>(v, i); break;
            default: p[i] = LoadAt<uint32_t>(v, i); break;
        }
    }
    return 0;
}

int16_t QelZTiffExifTag::GetFLT64(QelZBuffer<double>* out) const noexcept {
    if (!out) return -1;
    switch (m_FieldType) {
        case TD::TYPE_BYTE:
        case TD::TYPE_SHORT:
        case TD::TYPE_LONG:
        case TD::TYPE_IFD:
        case TD::TYPE_RATIONAL:
        case TD::TYPE_SRATIONAL:
            break;
        default:
            return -1;
    }
    if (!IsBound() || m_nCount > uint32_t(INT32_MAX) || GetValueByteSize() != m_Value.GetCount())
        return -1;
    double* p = out->New(int32_t(m_nCount), 1);
    if (!p) return -1;
    const uint8_t* v = m_Value.GetData();
    for (uint32_t i = 0; i < m_nCount; ++i) {
        switch (m_FieldType) {
            case TD::TYPE_BYTE: p[i] = v[i]; break;
            case TD::TYPE_SHORT: p[i] = LoadAt<uint16_t>(v, i); break;
            case TD::TYPE_RATIONAL: {
                const auto r = LoadAt<QelZTiffExifRational>(v, i);
                p[i] = double(r.m_nNumerator) / double(r.m_nDenominator);
                break;
            }
            case TD::TYPE_SRATIONAL: {
                const auto r = LoadAt<QelZTiffExifSrational>(v, i);
                p[i] = double(r.m_nNumerator) / double(r.m_nDenominator);
                break;
            }
            default: p[i] = LoadAt<uint32_t>(v, i); break;
        }
    }
    return 0;
}

int16_t QelZTiffExifTag::GetASCII(QelZString* out) const {
    if (!out || m_FieldType != TD::TYPE_ASCII || !IsBound()) return -1;
    uint32_t n = m_nCount;
    if (n > uint32_t(m_Value.GetCount())) n = uint32_t(m_Value.GetCount());
    out->SetString(reinterpret_cast<const char*>(m_Value.GetData()), int(n));
    return 0;
}

int16_t QelZTiffExifTag::GetSingleValue(int32_t* out, uint32_t index) const noexcept {
    if (!out || !IsBound() || index >= m_nCount) return -1;
    const int32_t e = GetFieldBytes(m_FieldType);
    if (e < 0 || m_FieldType == TD::TYPE_IFD) return -1;
    if ((int64_t(index) + 1) * e > m_Value.GetCount()) return -1;
    const uint8_t* v = m_Value.GetData();
    switch (m_FieldType) {
        case TD::TYPE_BYTE:
        case TD::TYPE_ASCII:
        case TD::TYPE_UNDEFINED: *out = v[index]; return 0;
        case TD::TYPE_SBYTE: *out = int8_t(v[index]); return 0;
        case TD::TYPE_SHORT: *out = LoadAt<uint16_t>(v, index); return 0;
        case TD::TYPE_SSHORT: *out = LoadAt<int16_t>(v, index); return 0;
        case TD::TYPE_LONG: *out = int32_t(LoadAt<uint32_t>(v, index)); return 0;
        case TD::TYPE_SLONG: *out = LoadAt<int32_t>(v, index); return 0;
        case TD::TYPE_RATIONAL: {
            const auto r = LoadAt<QelZTiffExifRational>(v, index);
            if (r.m_nDenominator == 0) return -1;  // no integer value; never divide by zero
            *out = int32_t(r.m_nNumerator / r.m_nDenominator);
            return 0;
        }
        case TD::TYPE_SRATIONAL: {
            const auto r = LoadAt<QelZTiffExifSrational>(v, index);
            if (r.m_nDenominator == 0) return -1;
            const int64_t q = int64_t(r.m_nNumerator) / int64_t(r.m_nDenominator);
            *out = q > INT32_MAX ? INT32_MAX : int32_t(q);  // only INT_MIN / -1 exceeds
            return 0;
        }
        case TD::TYPE_FLOAT: *out = TruncToLong(LoadAt<float>(v, index)); return 0;
        case TD::TYPE_DOUBLE: *out = TruncToLong(LoadAt<double>(v, index)); return 0;
        default: return -1;
    }
}

int16_t QelZTiffExifTag::GetSingleValue(double* out, uint32_t index) const noexcept {
    if (!out || !IsBound() || index >= m_nCount) return -1;
    const int32_t e = GetFieldBytes(m_FieldType);
    if (e < 0 || m_FieldType == TD::TYPE_IFD) return -1;
    if ((int64_t(index) + 1) * e > m_Value.GetCount()) return -1;
    const uint8_t* v = m_Value.GetData();
    switch (m_FieldType) {
        case TD::TYPE_BYTE:
        case TD::TYPE_ASCII:
        case TD::TYPE_UNDEFINED: *out = v[index]; return 0;
        case TD::TYPE_SBYTE: *out = int8_t(v[index]); return 0;
        case TD::TYPE_SHORT: *out = LoadAt<uint16_t>(v, index); return 0;
        case TD::TYPE_SSHORT: *out = LoadAt<int16_t>(v, index); return 0;
        case TD::TYPE_LONG: *out = LoadAt<uint32_t>(v, index); return 0;
        case TD::TYPE_SLONG: *out = LoadAt<int32_t>(v, index); return 0;
        case TD::TYPE_RATIONAL: {
            const auto r = LoadAt<QelZTiffExifRational>(v, index);
            if (r.m_nDenominator == 0)
                *out = kNoValue;
            else if (r.m_nNumerator / r.m_nDenominator > 999999999u)
                *out = 1000000000.0;
            else
                *out = double(r.m_nNumerator) / double(r.m_nDenominator);
            return 0;
        }
        case TD::TYPE_SRATIONAL: {
            const auto r = LoadAt<QelZTiffExifSrational>(v, index);
            if (r.m_nDenominator == 0) {
                *out = kNoValue;
                return 0;
            }
            const int64_t q = int64_t(r.m_nNumerator) / int64_t(r.m_nDenominator);
            if (q > 999999999)
                *out = 1000000000.0;
            else if (q < -999999999)
                *out = -1000000000.0;
            else
                *out = double(r.m_nNumerator) / double(r.m_nDenominator);
            return 0;
        }
        case TD::TYPE_FLOAT: *out = LoadAt<float>(v, index); return 0;
        case TD::TYPE_DOUBLE: *out = LoadAt<double>(v, index); return 0;
        default: return -1;
    }
}

// ---------------------------------------------------------------------------------------------
// Setters

int16_t QelZTiffExifTag::SetValues(uint16_t id, TD::_FiledType type, const void* src,
                                   int32_t count) noexcept {
    const int32_t e = GetFieldBytes(type);
    const int64_t bytes = int64_t(count) * e;
    if (count <= 0 || !src || bytes > INT32_MAX) {
        m_Value.DeleteFunc();
        m_nCount = 0;
        return -1;
    }
    // The source may lie in this tag's own value: keep it alive until it is copied.
    const uint8_t* s = static_cast<const uint8_t*>(src);
    const uint8_t* own = m_Value.GetData();
    QelZBuffer<uint8_t> keep;
    if (own && s >= own && s < own + m_Value.GetCount()) {
        if (!keep.New(int32_t(bytes))) {
            m_Value.DeleteFunc();
            m_nCount = 0;
            return -1;
        }
        std::memcpy(keep.GetData(), s, size_t(bytes));
        s = keep.GetData();
    }
    if (!m_Value.New(int32_t(bytes))) {
        m_nCount = 0;
        return -1;
    }
    std::memcpy(m_Value.GetData(), s, size_t(bytes));
    m_nTagID = id;
    m_FieldType = type;
    m_nCount = uint32_t(count);
    return 0;
}

int16_t QelZTiffExifTag::SetBYTE(uint16_t id, uint8_t value) noexcept {
    return SetValues(id, TD::TYPE_BYTE, &value, 1);
}
int16_t QelZTiffExifTag::SetBYTE(uint16_t id, const uint8_t* values, int32_t count) noexcept {
    return SetValues(id, TD::TYPE_BYTE, values, count);
}
int16_t QelZTiffExifTag::SetBYTE(uint16_t id, const QelZBuffer<uint8_t>& values) noexcept {
    if (values.GetCount() <= 0) return -1;
    return SetValues(id, TD::TYPE_BYTE, values.GetData(), values.GetCount());
}
int16_t QelZTiffExifTag::SetASCII(uint16_t id, const char* text) noexcept {
    if (!text) text = "";
    const size_t n = std::strlen(text) + 1;
    if (n > size_t(INT32_MAX)) return SetValues(id, TD::TYPE_ASCII, text, 0);
    return SetValues(id, TD::TYPE_ASCII, text, int32_t(n));
}
int16_t QelZTiffExifTag::SetASCII(uint16_t id, const QelZString& text) noexcept {
    return SetASCII(id, static_cast<const char*>(text));
}
int16_t QelZTiffExifTag::SetSHORT(uint16_t id, uint16_t value) noexcept {
    return SetValues(id, TD::TYPE_SHORT, &value, 1);
}
int16_t QelZTiffExifTag::SetSHORT(uint16_t id, const uint16_t* values, int32_t count) noexcept {
    return SetValues(id, TD::TYPE_SHORT, values, count);
}
int16_t QelZTiffExifTag::SetSHORT(uint16_t id, const QelZBuffer<uint16_t>& values) noexcept {
    if (values.GetCount() <= 0) return -1;
    return SetValues(id, TD::TYPE_SHORT, values.GetData(), values.GetCount());
}
int16_t QelZTiffExifTag::SetSSHORT(uint16_t id, int16_t value) noexcept {
    return SetValues(id, TD::TYPE_SSHORT, &value, 1);
}
int16_t QelZTiffExifTag::SetSSHORT(uint16_t id, const int16_t* values, int32_t count) noexcept {
    return SetValues(id, TD::TYPE_SSHORT, values, count);
}
int16_t QelZTiffExifTag::SetSSHORT(uint16_t id, const QelZBuffer<int16_t>& values) noexcept {
    if (values.GetCount() <= 0) return -1;
    return SetValues(id, TD::TYPE_SSHORT, values.GetData(), values.GetCount());
}
int16_t QelZTiffExifTag::SetLONG(uint16_t id, uint32_t value) noexcept {
    return SetValues(id, TD::TYPE_LONG, &value, 1);
}
int16_t QelZTiffExifTag::SetLONG(uint16_t id, const uint32_t* values, int32_t count) noexcept {
    return SetValues(id, TD::TYPE_LONG, values, count);
}
int16_t QelZTiffExifTag::SetLONG(uint16_t id, const QelZBuffer<uint32_t>& values) noexcept {
    if (values.GetCount() <= 0) return -1;
    return SetValues(id, TD::TYPE_LONG, values.GetData(), values.GetCount());
}
int16_t QelZTiffExifTag::SetRATIONAL(uint16_t id, uint32_t numerator, uint32_t denominator) noexcept {
    QelZTiffExifRational r;
    r.m_nNumerator = numerator;
    r.m_nDenominator = denominator;
    return SetValues(id, TD::TYPE_RATIONAL, &r, 1);
}
int16_t QelZTiffExifTag::SetRATIONAL(uint16_t id,
                                     const QelZBuffer<QelZTiffExifRational>& values) noexcept {
    if (values.GetCount() <= 0) return -1;
    return SetValues(id, TD::TYPE_RATIONAL, values.GetData(), values.GetCount());
}
int16_t QelZTiffExifTag::SetSRATIONAL(uint16_t id, int32_t numerator, int32_t denominator) noexcept {
    QelZTiffExifSrational r;
    r.m_nNumerator = numerator;
    r.m_nDenominator = denominator;
    return SetValues(id, TD::TYPE_SRATIONAL, &r, 1);
}
int16_t QelZTiffExifTag::SetSRATIONAL(uint16_t id,
                                      const QelZBuffer<QelZTiffExifSrational>& values) noexcept {
    if (values.GetCount() <= 0) return -1;
    return SetValues(id, TD::TYPE_SRATIONAL, values.GetData(), values.GetCount());
}
int16_t QelZTiffExifTag::SetUNDEFINED(uint16_t id, const void* bytes, int32_t count) noexcept {
    return SetValues(id, TD::TYPE_UNDEFINED, bytes, count);
}
int16_t QelZTiffExifTag::SetUNDEFINED(uint16_t id, const QelZBuffer<uint8_t>& bytes) noexcept {
    if (bytes.GetCount() <= 0) return -1;
    return SetValues(id, TD::TYPE_UNDEFINED, bytes.GetData(), bytes.GetCount());
}

// ---------------------------------------------------------------------------------------------
// Binding

int16_t QelZTiffExifTag::BindIFDEntry(const _QELZTIFFEXIF_IFDENTRY* entry, uint32_t entryPos,
                                      uint8_t big) noexcept {
    if (!entry) return -1;
    m_Value.DeleteFunc();
    m_nTagID = Cnv_ShortToINT16U(entry->m_TagID, big);
    m_FieldType = TD::_FiledType(Cnv_ShortToINT16U(entry->m_Type, big));
    m_nCount = Cnv_LongToINT32U(entry->m_Count, big);
    m_nValueOffset = int32_t(Cnv_LongToINT32U(entry->m_ValueOffset, big));
    if (m_nCount == 0) return 0;
    const int32_t e = GetFieldBytes(m_FieldType);
    if (e < 0) return -1;
    if (uint64_t(m_nCount) * uint64_t(e) > 4) return 0;
    const int16_t st = BindMemory(entry->m_ValueOffset, big);
    m_nValueOffset = int32_t(entryPos + 8u);
    return st;
}

int16_t QelZTiffExifTag::BindMemory(const void* src, uint8_t big) noexcept {
    if (IsBound() || m_nCount == 0 || !src) return -1;
    const int64_t bytes = GetValueByteSize();
    if (bytes <= 0) return -1;
    uint8_t* dst = m_Value.New(int32_t(bytes));
    if (!dst) return -1;
    const uint8_t* s = static_cast<const uint8_t*>(src);
    const bool swap = (big != 0) != HostIsBig();
    const int32_t e = GetFieldBytes(m_FieldType);
    if (m_nTagID == kRawByteTagID || e == 1 || !swap) {
        std::memcpy(dst, s, size_t(bytes));
        return 0;
    }
    const size_t n = size_t(bytes);
    if (e == 2) {
        for (size_t i = 0; i < n; i += 2) {
            dst[i] = s[i + 1];
            dst[i + 1] = s[i];
        }
    } else if (e == 4 || m_FieldType != TD::TYPE_DOUBLE) {
        // 32-bit values, and rationals word by word
        for (size_t i = 0; i < n; i += 4) {
            dst[i] = s[i + 3];
            dst[i + 1] = s[i + 2];
            dst[i + 2] = s[i + 1];
            dst[i + 3] = s[i];
        }
    } else {
        for (size_t i = 0; i < n; i += 8)
            for (size_t k = 0; k < 8; ++k) dst[i + k] = s[i + 7 - k];
    }
    return 0;
}

int16_t QelZTiffExifTag::IsNeedBindMemory(uint32_t* valueOffset, uint32_t* byteSize) const noexcept {
    if (IsBound()) return 0;
    if (m_nCount == 0) {
        if (valueOffset) *valueOffset = 0;
        if (byteSize) *byteSize = 0;
        return 0;
    }
    if (valueOffset) *valueOffset = uint32_t(m_nValueOffset);
    if (byteSize) {
        const int64_t b = GetValueByteSize();
        *byteSize = b < 0 ? 0 : uint32_t(b);
    }
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Writing

int16_t QelZTiffExifTag::MakeWriteImageMemory(void* dst, int32_t* size, uint8_t big) const noexcept {
    const int32_t e = GetFieldBytes(m_FieldType);
    if (e < 0) return -1;
    const int64_t bytes = int64_t(m_nCount) * e;
    const int64_t written = bytes + (bytes & 1);
    if (written > INT32_MAX) return -1;
    if (size) *size = int32_t(written);
    if (!dst) return 0;
    if (m_nCount == 0) return 0;
    if (!IsBound() || m_Value.GetCount() < bytes) return -1;
    uint8_t* d = static_cast<uint8_t*>(dst);
    const uint8_t* s = m_Value.GetData();
    const size_t n = size_t(bytes);
    const bool swap = (big != 0) != HostIsBig();
    if (m_nTagID == kRawByteTagID || e == 1 || !swap) {
        std::memcpy(d, s, n);
    } else if (e == 2) {
        for (size_t i = 0; i < n; i += 2) {
            d[i] = s[i + 1];
            d[i + 1] = s[i];
        }
    } else if (e == 4 || m_FieldType != TD::TYPE_DOUBLE) {
        for (size_t i = 0; i < n; i += 4) {
            d[i] = s[i + 3];
            d[i + 1] = s[i + 2];
            d[i + 2] = s[i + 1];
            d[i + 3] = s[i];
        }
    } else {
        for (size_t i = 0; i < n; i += 8)
            for (size_t k = 0; k < 8; ++k) d[i + k] = s[i + 7 - k];
    }
    if (written != bytes) d[n] = 0;
    return 0;
}

bool QelZTiffExifTag::IsNeedMakeWriteImageMemory(int32_t* size) const noexcept {
    int32_t s = 0;
    if (MakeWriteImageMemory(nullptr, &s, 0) != 0) s = 0;
    if (size) *size = s;
    return s > 4;
}

int16_t QelZTiffExifTag::MakeWriteImageIFDEntry(_QELZTIFFEXIF_IFDENTRY* entry, int32_t valueOffset,
                                                uint8_t big) const noexcept {
    const int32_t e = GetFieldBytes(m_FieldType);
    if (!entry || m_nCount == 0 || e < 0) return -1;
    Cnv_INT16UToShort(entry->m_TagID, m_nTagID, big);
    Cnv_INT16UToShort(entry->m_Type, uint16_t(m_FieldType), big);
    Cnv_INT32UToLong(entry->m_Count, m_nCount, big);
    if (uint64_t(m_nCount) * uint64_t(e) <= 4) {
        std::memset(entry->m_ValueOffset, 0, 4);
        return MakeWriteImageMemory(entry->m_ValueOffset, nullptr, big);
    }
    Cnv_INT32UToLong(entry->m_ValueOffset, uint32_t(valueOffset), big);
    return 0;
}
