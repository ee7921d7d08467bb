#include "qelz/exif/QelZPSImageResource.h"

#include <climits>
#include <cstring>
#include <memory>
#include <new>

#include "qelz/exif/QelZIptcRecord.h"
#include "qelz/io/QelZEndian.h"
#include "qelz/io/QelZStorage.h"
#include "qelz/io/QelZStorageTools.h"

const uint8_t QelZPSImageResource::kJpegPrefix[14] = {'P', 'h', 'o', 't', 'o', 's', 'h',
                                                      'o', 'p', ' ', '3', '.', '0', 0};

namespace {
const uint8_t kSignature[4] = {'8', 'B', 'I', 'M'};
}  // namespace

// --- QelZPSImageResourceElem ---------------------------------------------------------------------

QelZPSImageResourceElem::QelZPSImageResourceElem(const QelZPSImageResourceElem& other)
    : QelZContainer(other), m_nID(other.m_nID), m_Name(other.m_Name),
      m_nNameLength(other.m_nNameLength) {}

QelZPSImageResourceElem& QelZPSImageResourceElem::operator=(const QelZPSImageResourceElem& other) {
    if (this != &other) {
        QelZContainer::operator=(other);
        m_nID = other.m_nID;
        m_Name = other.m_Name;
        m_nNameLength = other.m_nNameLength;
    }
    return *this;
}

QelZContainer* QelZPSImageResourceElem::Dup() const { return new QelZPSImageResourceElem(*this); }

QelZPSImageResourceElem::~QelZPSImageResourceElem() = default;

int32_t QelZPSImageResourceElem::lengthOfString(const char* name) noexcept {
    size_t n = name ? std::strlen(name) : 0;
    if (n > 255) n = 255;
    return int32_t((1 + n + 1) & ~size_t(1));
}

void QelZPSImageResourceElem::SetName(const char* name) {
    size_t n = name ? std::strlen(name) : 0;
    if (n > 255) n = 255;
    m_Name.SetString(name, int(n));
    m_nNameLength = uint8_t(n);
}

int64_t QelZPSImageResourceElem::TotalLength64() const noexcept {
    const int64_t d = m_nLength > 0 ? m_nLength : 0;
    return (int64_t(HeaderLength()) + d + 1) & ~int64_t(1);
}

int32_t QelZPSImageResourceElem::TotalLength() const {
    const int64_t n = TotalLength64();
    return n > INT32_MAX ? INT32_MAX : int32_t(n);
}

int64_t QelZPSImageResourceElem::ReadFromMemory(const uint8_t* p, int32_t size) {
    if (!p || size <= 6) return 0;
    const int64_t nameLength = p[6];
    if (size < nameLength + 10) return 0;
    if (std::memcmp(p, kSignature, 4) != 0) return 0;
    const int64_t m = (nameLength + 2) & ~int64_t(1);
    if (size < m + 10) return 0;
    const int64_t d = QelZEndianBig::GetDWORD(p + 6 + m);
    if (int64_t(size) < m + d + 10) return 0;
    SetData(p + 10 + m, int32_t(d));
    m_nID = QelZEndianBig::GetWORD(p + 4);
    m_Name.SetString(reinterpret_cast<const char*>(p + 7), int(nameLength));
    m_nNameLength = uint8_t(nameLength);
    return (10 + m + d + 1) & ~int64_t(1);
}

int16_t QelZPSImageResourceElem::WriteToMemory(uint8_t* out, int32_t room) const noexcept {
    const int64_t total = TotalLength64();
    if (!out || room < total) return -1;
    std::memset(out, 0, size_t(total));
    std::memcpy(out, kSignature, 4);
    QelZEndianBig::Set(out + 4, m_nID);
    if (m_nNameLength > 0) {
        out[6] = m_nNameLength;
        const char* text = m_Name;
        size_t kept = text ? std::strlen(text) : 0;
        if (kept > m_nNameLength) kept = m_nNameLength;
        if (kept) std::memcpy(out + 7, text, kept);
    }
    const int32_t m = lengthOfString();
    const uint32_t d = m_nLength > 0 ? uint32_t(m_nLength) : 0;
    QelZEndianBig::Set(out + 6 + m, d);
    if (d) std::memcpy(out + 10 + m, m_pData, d);
    return 0;
}

// --- QelZPSImageResource -------------------------------------------------------------------------

QelZPSImageResource::~QelZPSImageResource() = default;

int32_t QelZPSImageResource::SearchPos(uint16_t id, int32_t after) const noexcept {
    if (after < -1) after = -1;
    for (int32_t i = after + 1; i < GetSize(); ++i) {
        const QelZPSImageResourceElem* e = NthResource(i);
        if (e && e->m_nID == id) return i;
    }
    return -1;
}

int64_t QelZPSImageResource::TotalLength() const noexcept {
    int64_t total = 0;
    for (int32_t i = 0; i < GetSize(); ++i)
        if (const QelZPSImageResourceElem* e = NthResource(i)) total += e->TotalLength64();
    return total;
}

int16_t QelZPSImageResource::ReadFromMemory(const uint8_t* p, int32_t size) {
    RemoveAll();
    if (!p || size <= 0) return 0;
    int64_t pos = 0;
    try {
        while (pos < size) {
            std::unique_ptr<QelZPSImageResourceElem> e(new QelZPSImageResourceElem);
            const int64_t took = e->ReadFromMemory(p + pos, int32_t(size - pos));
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

int16_t QelZPSImageResource::Read(QelZStorage* s, int32_t size) {
    RemoveAll();
    if (size == 0) return 0;
    if (!s || size < 0) return -1;
    // Refuse a size the stream cannot hold before allocating for it.
    const int32_t length = s->GetLength();
    const int32_t at = s->GetMarker();
    if (length < 0 || at < 0 || int64_t(size) > int64_t(length) - at) return -1;
    std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[size_t(size)]);
    if (!block) return -1;
    int32_t got = size;
    const int16_t st = s->Read(block.get(), got);
    if (st != 0) return st;
    if (got != size) return -1;
    return ReadFromMemory(block.get(), size);
}

QelZIptcRecord* QelZPSImageResource::GetIptcRecord() const {
    const QelZPSImageResourceElem* e = Search(kIptcResourceID);
    if (!e) return nullptr;
    std::unique_ptr<QelZIptcRecord> r(new (std::nothrow) QelZIptcRecord);
    if (!r) return nullptr;
    r->ReadFromMemory(e->GetData(), e->GetLength());
    return r.release();
}

int16_t QelZPSImageResource::SetIptcRecord(const QelZIptcRecord* record) {
    const int32_t at = SearchPos(kIptcResourceID, -1);
    if (at >= 0) RemoveAt(at);
    if (!record) return 0;
    const int64_t n = record->TotalLength();
    if (n > INT32_MAX - 1) return -1;
    try {
        std::unique_ptr<QelZPSImageResourceElem> e(new QelZPSImageResourceElem);
        e->m_nID = kIptcResourceID;
        e->allocBuf(int32_t(n));
        if (n > 0 && record->WriteToMemory(e->GetData(), int32_t(n)) != 0) return -1;
        Add(e.get());
        e.release();
    } catch (...) {
        return -1;
    }
    return 0;
}

int16_t QelZPSImageResource::WriteToMemory(uint8_t* out, int32_t size) const noexcept {
    int64_t pos = 0;
    for (int32_t i = 0; i < GetSize(); ++i) {
        const QelZPSImageResourceElem* e = NthResource(i);
        if (!e) continue;
        const int64_t left = int64_t(size) - pos;
        const int16_t st = e->WriteToMemory(out ? out + pos : nullptr, left > 0 ? int32_t(left) : 0);
        if (st != 0) return st;
        pos += e->TotalLength64();
    }
    return 0;
}

int16_t QelZPSImageResource::WriteWithPrefix(QelZBuffer<uint8_t>* buffer, bool jpeg) const {
    if (!buffer) return -1;
    const int64_t blocks = TotalLength();
    const int64_t prefix = jpeg ? int64_t(sizeof(kJpegPrefix)) : 0;
    if (blocks <= 0 || blocks + prefix > INT32_MAX) return -1;
    if (!buffer->New(int32_t(blocks + prefix), 1)) return -1;
    uint8_t* p = buffer->GetData();
    if (jpeg) std::memcpy(p, kJpegPrefix, sizeof(kJpegPrefix));
    const int16_t st = WriteToMemory(p + prefix, int32_t(blocks));
    if (st != 0) {
        buffer->DeleteFunc();
        return st;
    }
    return 0;
}

int16_t QelZPSImageResource::WriteToMemory(QelZBuffer<uint8_t>* buffer) const {
    return WriteWithPrefix(buffer, false);
}

int16_t QelZPSImageResource::WriteToMemoryJpeg(QelZBuffer<uint8_t>* buffer) const {
    return WriteWithPrefix(buffer, true);
}
