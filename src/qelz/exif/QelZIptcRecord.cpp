#include "qelz/exif/QelZIptcRecord.h"

#include <climits>
#include <cstring>
#include <memory>
#include <new>

namespace {

constexpr uint8_t kTagMarker = 0x1C;
constexpr int64_t kStandardMax = 0x7FFF;  // longest data written with a plain length field

int32_t SignificantBytes(uint32_t n) noexcept {
    int32_t k = 0;
    while (n) {
        ++k;
        n >>= 8;
    }
    return k;
}

}  // namespace

// --- QelZIptcElem --------------------------------------------------------------------------------

QelZIptcElem::QelZIptcElem(uint8_t record, uint8_t dataSet, const void* data, int32_t length)
    : m_nRecord(record), m_nDataSet(dataSet) {
    SetData(data, length);
}

QelZIptcElem::QelZIptcElem(const QelZIptcElem& other)
    : QelZContainer(other), m_nRecord(other.m_nRecord), m_nDataSet(other.m_nDataSet) {}

QelZIptcElem& QelZIptcElem::operator=(const QelZIptcElem& other) {
    if (this != &other) {
        QelZContainer::operator=(other);
        m_nRecord = other.m_nRecord;
        m_nDataSet = other.m_nDataSet;
    }
    return *this;
}

QelZContainer* QelZIptcElem::Dup() const { return new QelZIptcElem(*this); }

QelZIptcElem::~QelZIptcElem() = default;

int32_t QelZIptcElem::BytesOfSize() const noexcept {
    return m_nLength > kStandardMax ? SignificantBytes(uint32_t(m_nLength)) : 0;
}

int64_t QelZIptcElem::TotalLength64() const noexcept {
    return 5 + int64_t(BytesOfSize()) + (m_nLength > 0 ? m_nLength : 0);
}

int32_t QelZIptcElem::TotalLength() const {
    const int64_t n = TotalLength64();
    return n > INT32_MAX ? INT32_MAX : int32_t(n);
}

void QelZIptcElem::SetString(const char* text) {
    const size_t n = text ? std::strlen(text) : 0;
    if (n >= size_t(INT32_MAX)) throw std::bad_array_new_length();
    SetData(text, int32_t(n));
}

void QelZIptcElem::SetWord(uint16_t value) {
    const uint8_t b[2] = {uint8_t(value >> 8), uint8_t(value)};
    SetData(b, 2);
}

int32_t QelZIptcElem::ReadFromMemory(const uint8_t* p, int32_t left) {
    if (!p || left < 5 || p[0] != kTagMarker) return 0;
    const uint32_t field = (uint32_t(p[3]) << 8) | p[4];
    int64_t pos = 5;
    uint64_t n = field;
    if (field & 0x8000) {
        const uint32_t k = field & 0x7FFF;
        if (k > 4 || pos + k > left) return 0;
        n = 0;
        for (uint32_t i = 0; i < k; ++i) n = (n << 8) | p[pos + i];
        pos += k;
    }
    if (n > uint64_t(left - pos)) return 0;
    SetData(p + pos, int32_t(n));
    m_nRecord = p[1];
    m_nDataSet = p[2];
    return int32_t(pos + int64_t(n));
}

int32_t QelZIptcElem::WriteToMemory(uint8_t* out, int32_t room) const noexcept {
    const int64_t total = TotalLength64();
    if (total > INT32_MAX || (room != 0 && room < total) || !out) return -1;
    const uint32_t n = m_nLength > 0 ? uint32_t(m_nLength) : 0;
    out[0] = kTagMarker;
    out[1] = m_nRecord;
    out[2] = m_nDataSet;
    uint8_t* q = out + 5;
    if (n <= kStandardMax) {
        out[3] = uint8_t(n >> 8);
        out[4] = uint8_t(n);
    } else {
        const int32_t k = SignificantBytes(n);
        out[3] = uint8_t(0x80 | (k >> 8));
        out[4] = uint8_t(k);
        for (int32_t i = k - 1; i >= 0; --i) *q++ = uint8_t(n >> (8 * i));
    }
    if (n) std::memcpy(q, m_pData, n);
    return int32_t(total);
}

// --- QelZIptcRecord ------------------------------------------------------------------------------

QelZIptcRecord::~QelZIptcRecord() = default;

QelZIptcRecord* QelZIptcRecord::Dup() const {
    try {
        return new QelZIptcRecord(*this);
    } catch (...) {
        return nullptr;
    }
}

int32_t QelZIptcRecord::SearchPos(uint8_t record, uint8_t dataSet, int32_t after) const noexcept {
    if (after < -1) after = -1;
    for (int32_t i = after + 1; i < GetSize(); ++i) {
        const QelZIptcElem* e = NthTag(i);
        if (e && e->m_nRecord == record && e->m_nDataSet == dataSet) return i;
    }
    return -1;
}

QelZIptcElem* QelZIptcRecord::Search(uint8_t record, uint8_t dataSet) noexcept {
    return NthTag(SearchPos(record, dataSet, -1));
}

const QelZIptcElem* QelZIptcRecord::Search(uint8_t record, uint8_t dataSet) const noexcept {
    return NthTag(SearchPos(record, dataSet, -1));
}

int16_t QelZIptcRecord::AddDataSet(uint8_t record, uint8_t dataSet, const void* data, int32_t length) {
    if (length < 0) return -1;
    QelZIptcElem* d = nullptr;
    try {
        d = new QelZIptcElem(record, dataSet, data, length);
        Add(d);
    } catch (...) {
        delete d;
        return -1;
    }
    return 0;
}

int64_t QelZIptcRecord::TotalLength() const noexcept {
    int64_t total = 0;
    for (int32_t i = 0; i < GetSize(); ++i)
        if (const QelZIptcElem* e = NthTag(i)) total += e->TotalLength64();
    return total;
}

int16_t QelZIptcRecord::ReadFromMemory(const uint8_t* p, int32_t size) {
    RemoveAll();
    if (!p || size <= 0) return 0;
    int32_t pos = 0;
    try {
        while (pos < size) {
            std::unique_ptr<QelZIptcElem> e(new QelZIptcElem);
            const int32_t took = e->ReadFromMemory(p + pos, size - pos);
            if (took == 0) break;
            Add(e.get());
            e.release();
            pos += took;
        }
    } catch (...) {
        return -1;
    }
    return GetSize() > 0 ? 0 : -1;
}

int16_t QelZIptcRecord::ReadFrom(const QelZBuffer<uint8_t>& bytes) {
    return ReadFromMemory(bytes.GetData(), bytes.GetCount());
}

int16_t QelZIptcRecord::ReadFrom(const QelZBuffer<uint32_t>& words) {
    if (words.GetCount() > INT32_MAX / 4) return -1;
    return ReadFromMemory(reinterpret_cast<const uint8_t*>(words.GetData()), words.GetCount() * 4);
}

int16_t QelZIptcRecord::WriteToMemory(uint8_t* out, int32_t size) const noexcept {
    int64_t pos = 0;
    for (int32_t i = 0; i < GetSize(); ++i) {
        const QelZIptcElem* e = NthTag(i);
        if (!e) continue;
        int32_t room = 0;
        if (size > 0) {
            if (pos >= size) break;  // no bytes left: does not fit
            room = int32_t(size - pos);
        }
        const int32_t wrote = e->WriteToMemory(out ? out + pos : nullptr, room);
        if (wrote < 0) break;
        pos += wrote;
    }
    return pos == TotalLength() ? 0 : -1;
}

int16_t QelZIptcRecord::WriteTo(QelZBuffer<uint8_t>& bytes) const {
    const int64_t n = TotalLength();
    if (n > INT32_MAX) return -1;
    if (n == 0) {
        bytes.New(0, 1);
        return 0;
    }
    if (!bytes.New(int32_t(n), 1)) return -1;
    return WriteToMemory(bytes.GetData(), int32_t(n));
}

int16_t QelZIptcRecord::WriteTo(QelZBuffer<uint32_t>& words) const {
    const int64_t n = TotalLength();
    if (n > INT32_MAX - 3) return -1;
    if (n == 0) {
        words.New(0, 1);
        return 0;
    }
    const int32_t count = int32_t((n + 3) / 4);
    if (!words.New(count, 1)) return -1;
    uint8_t* p = reinterpret_cast<uint8_t*>(words.GetData());
    std::memset(p, 0, size_t(count) * 4);
    return WriteToMemory(p, int32_t(n));
}
