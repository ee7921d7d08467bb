#include "qelz/exif/QelZIptcRecord.h"

#include <climits>
#include <cstring>
#include <new>

QelZIptcDataSet::QelZIptcDataSet(uint8_t record, uint8_t dataSet, const void* data, int32_t length)
    : m_nRecord(record), m_nDataSet(dataSet) {
    SetData(data, length);
}

QelZContainer* QelZIptcDataSet::Dup() const { return new QelZIptcDataSet(*this); }

QelZIptcRecord::~QelZIptcRecord() = default;

QelZIptcRecord* QelZIptcRecord::Dup() const {
    try {
        return new QelZIptcRecord(*this);
    } catch (...) {
        return nullptr;
    }
}

const QelZIptcDataSet* QelZIptcRecord::GetDataSet(int32_t i) const noexcept {
    return static_cast<const QelZIptcDataSet*>(GetAt(i));
}

int16_t QelZIptcRecord::AddDataSet(uint8_t record, uint8_t dataSet, const void* data, int32_t length) {
    if (length < 0) return -1;
    QelZIptcDataSet* d = nullptr;
    try {
        d = new QelZIptcDataSet(record, dataSet, data, length);
        Add(d);
    } catch (...) {
        delete d;
        return -1;
    }
    return 0;
}

int16_t QelZIptcRecord::ReadFrom(const uint8_t* p, int32_t n) {
    RemoveAll();
    if (!p || n <= 0) return 0;
    int64_t pos = 0;
    while (pos + 5 <= n && p[pos] == 0x1C) {
        const uint8_t record = p[pos + 1];
        const uint8_t dataSet = p[pos + 2];
        uint32_t len = (uint32_t(p[pos + 3]) << 8) | p[pos + 4];
        pos += 5;
        if (len & 0x8000) {
            // Extended dataset: the low bits give the size of the length field that follows.
            const uint32_t lenBytes = len & 0x7FFF;
            if (lenBytes == 0 || lenBytes > 4 || pos + lenBytes > n) return -1;
            len = 0;
            for (uint32_t i = 0; i < lenBytes; ++i) len = (len << 8) | p[pos + i];
            pos += lenBytes;
        }
        if (len > uint32_t(INT32_MAX) || pos + int64_t(len) > n) return -1;
        if (AddDataSet(record, dataSet, p + pos, int32_t(len)) != 0) return -1;
        pos += len;
    }
    return 0;
}

int16_t QelZIptcRecord::ReadFrom(const QelZBuffer<uint8_t>& bytes) {
    return ReadFrom(bytes.GetData(), bytes.GetCount());
}

int16_t QelZIptcRecord::ReadFrom(const QelZBuffer<uint32_t>& words) {
    if (words.GetCount() > INT32_MAX / 4) return -1;
    return ReadFrom(reinterpret_cast<const uint8_t*>(words.GetData()), words.GetCount() * 4);
}

int64_t QelZIptcRecord::CalcWriteBytes() const noexcept {
    int64_t total = 0;
    for (int32_t i = 0; i < GetSize(); ++i) {
        const int32_t len = GetDataSet(i)->GetLength();
        total += 5 + (len > 0x7FFF ? 4 : 0) + len;
    }
    return total;
}

void QelZIptcRecord::Serialize(uint8_t* out) const noexcept {
    for (int32_t i = 0; i < GetSize(); ++i) {
        const QelZIptcDataSet* d = GetDataSet(i);
        const uint32_t len = uint32_t(d->GetLength());
        *out++ = 0x1C;
        *out++ = d->m_nRecord;
        *out++ = d->m_nDataSet;
        if (len > 0x7FFF) {
            *out++ = 0x80;
            *out++ = 0x04;
            for (int k = 3; k >= 0; --k) *out++ = uint8_t(len >> (8 * k));
        } else {
            *out++ = uint8_t(len >> 8);
            *out++ = uint8_t(len);
        }
        if (len) std::memcpy(out, d->GetData(), len);
        out += len;
    }
}

int16_t QelZIptcRecord::WriteTo(QelZBuffer<uint8_t>& bytes) const {
    const int64_t n = CalcWriteBytes();
    if (n > INT32_MAX) return -1;
    if (n == 0) {
        bytes.DeleteFunc();
        return 0;
    }
    if (!bytes.New(int32_t(n))) return -1;
    Serialize(bytes.GetData());
    return 0;
}

int16_t QelZIptcRecord::WriteTo(QelZBuffer<uint32_t>& words) const {
    const int64_t n = CalcWriteBytes();
    if (n > INT32_MAX - 3) return -1;
    if (n == 0) {
        words.DeleteFunc();
        return 0;
    }
    const int32_t count = int32_t((n + 3) / 4);
    if (!words.New(count)) return -1;
    uint8_t* p = reinterpret_cast<uint8_t*>(words.GetData());
    std::memset(p, 0, size_t(count) * 4);
    Serialize(p);
    return 0;
}
