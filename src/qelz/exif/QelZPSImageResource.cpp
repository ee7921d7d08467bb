#include "qelz/exif/QelZPSImageResource.h"

#include <cstring>
#include <memory>

#include "qelz/exif/QelZIptcRecord.h"

QelZPSImageResource::~QelZPSImageResource() = default;

int16_t QelZPSImageResource::ReadFromMemory(const uint8_t* p, int32_t n) {
    RemoveAll();
    if (!p || n <= 0) return 0;
    int64_t pos = 0;
    while (pos + 12 <= n && std::memcmp(p + pos, "8BIM", 4) == 0) {
        const uint16_t id = uint16_t((p[pos + 4] << 8) | p[pos + 5]);
        int64_t q = pos + 6;
        const int64_t nameBytes = (1 + int64_t(p[q]) + 1) & ~int64_t(1);  // length byte + name, even
        q += nameBytes;
        if (q + 4 > n) break;
        const uint32_t size = (uint32_t(p[q]) << 24) | (uint32_t(p[q + 1]) << 16) |
                              (uint32_t(p[q + 2]) << 8) | p[q + 3];
        q += 4;
        if (int64_t(size) > n - q) break;
        std::unique_ptr<QelZPSImageResourceElement> e(new QelZPSImageResourceElement);
        e->m_nID = id;
        e->SetData(p + q, int32_t(size));
        Add(e.get());
        e.release();
        pos = q + ((int64_t(size) + 1) & ~int64_t(1));
    }
    return GetSize() > 0 ? 0 : -1;
}

QelZIptcRecord* QelZPSImageResource::GetIptcRecord() const {
    for (int32_t i = 0; i < GetSize(); ++i) {
        const QelZPSImageResourceElement* e = GetElement(i);
        if (e->m_nID != kIptcResourceID) continue;
        std::unique_ptr<QelZIptcRecord> r(new QelZIptcRecord);
        if (r->ReadFrom(e->GetData(), e->GetLength()) != 0) return nullptr;
        return r.release();
    }
    return nullptr;
}
