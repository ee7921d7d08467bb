#include "qelz/exif/QelZJpegAppContainer.h"

#include <cstring>
#include <memory>
#include <new>

#include "qelz/exif/QelZIptcRecord.h"
#include "qelz/exif/QelZPSImageResource.h"
#include "qelz/exif/QelZTiffExif.h"
#include "qelz/exif/QelZTiffExifTag.h"
#include "qelz/runtime/QelZObjContainer.h"

const char QelZJpegAppContainer::kExifHeader[6] = {'E', 'x', 'i', 'f', 0, 0};
const char QelZJpegAppContainer::kXmpHeader[29] = "http://ns.adobe.com/xap/1.0/";
const char QelZJpegAppContainer::kIccHeader[12] = "ICC_PROFILE";

namespace {

constexpr uint16_t kTagXmp = 700;
constexpr int32_t kMaxIccChunks = 255;

// A header buffer holding n bytes of p.
bool MakeHeader(QelZBuffer<uint8_t>& header, const void* p, int32_t n) {
    if (!header.New(n, 1)) return false;
    std::memcpy(header.GetData(), p, size_t(n));
    return true;
}

}  // namespace

QelZJpegAppContainer::QelZJpegAppContainer() = default;

QelZJpegAppContainer::~QelZJpegAppContainer() {
    for (int32_t kind = kKinds - 1; kind >= 0; --kind) RemoveAll(kind);
}

QelZBuffer<uint8_t>* QelZJpegAppContainer::Segment(int32_t kind, int32_t index) const noexcept {
    m_ListLock[kind].LockFast();
    QelZBuffer<uint8_t>* b = m_AppList[kind].Get(index);
    m_ListLock[kind].Unlock();
    return b;
}

void QelZJpegAppContainer::RemoveAll(int32_t kind) noexcept {
    while (m_AppList[kind].GetNum() > 0) m_AppList[kind].DelTop();
}

int32_t QelZJpegAppContainer::GetAppDataCount(int32_t kind) const noexcept {
    return ValidKind(kind) ? m_AppList[kind].GetNum() : -1;
}

int16_t QelZJpegAppContainer::GetAppData(int32_t kind, QelZBuffer<uint8_t>* buffer,
                                         int32_t index) const {
    if (!ValidKind(kind)) return -1;
    if (index < 0 || index >= m_AppList[kind].GetNum()) return 1;
    const QelZBuffer<uint8_t>* seg = Segment(kind, index);
    if (!seg || !buffer || seg->GetCount() > kMaxPayload) return -1;
    if (seg == buffer) return 0;
    const int32_t n = seg->GetCount();
    if (!buffer->New(n, buffer->IsAutoDelete()) && n > 0) return -1;
    if (n > 0) std::memcpy(buffer->GetData(), seg->GetData(), size_t(n));
    return 0;
}

QelZBuffer<uint8_t>* QelZJpegAppContainer::CreateEmptyAppData(int32_t kind, int32_t& index) {
    if (!ValidKind(kind)) return nullptr;
    try {
        m_AppList[kind].InsBottom(QelZBuffer<uint8_t>());
    } catch (...) {
        return nullptr;
    }
    index = m_AppList[kind].GetNum() - 1;
    return Segment(kind, index);
}

int16_t QelZJpegAppContainer::SetAppData(int32_t kind, const void* data, int32_t length,
                                         const QelZBuffer<uint8_t>* header) {
    if (!ValidKind(kind)) return -1;
    if (!data || length <= 0) {
        RemoveAll(kind);
        return 0;
    }
    const int32_t headerBytes = header ? header->GetCount() : 0;
    if (int64_t(headerBytes) + length > kMaxPayload) return -1;
    int32_t index = 0;
    QelZBuffer<uint8_t>* seg = CreateEmptyAppData(kind, index);
    if (!seg) return -1;
    if (!seg->New(headerBytes + length, 1)) {
        m_AppList[kind].Del(index);
        return -1;
    }
    if (headerBytes > 0) std::memcpy(seg->GetData(), header->GetData(), size_t(headerBytes));
    std::memcpy(seg->GetData() + headerBytes, data, size_t(length));
    return 0;
}

int16_t QelZJpegAppContainer::DeleteAppData(int32_t kind, int32_t index) {
    if (index == -1) return SetAppData(kind, nullptr, 0, nullptr);
    if (!ValidKind(kind)) return -3;
    if (index < 0 || index >= m_AppList[kind].GetNum()) return -2;
    m_ListLock[kind].LockFast();
    const int16_t st = m_AppList[kind].Del(index);
    m_ListLock[kind].Unlock();
    return st;
}

int16_t QelZJpegAppContainer::CreateApp0JFIF() {
    static const uint8_t jfif[14] = {'J', 'F', 'I', 'F', 0, 1, 1, 1, 0, 96, 0, 96, 0, 0};
    return SetAppData(0, jfif, int32_t(sizeof(jfif)), nullptr);
}

int16_t QelZJpegAppContainer::SetApp1FromTiffHeader(const void* data, int32_t length) {
    if (!data || length <= 0) {
        RemoveAll(1);
        return 0;
    }
    if (length > kMaxExifStream) {
        RemoveAll(1);
        return -1;
    }
    QelZBuffer<uint8_t> header;
    if (!MakeHeader(header, kExifHeader, int32_t(sizeof(kExifHeader)))) return -1;
    return SetAppData(1, data, length, &header);
}

int16_t QelZJpegAppContainer::SetXmpMetadata(const void* packet, int32_t length) {
    QelZBuffer<uint8_t> header;
    if (packet && length > 0 && !MakeHeader(header, kXmpHeader, int32_t(sizeof(kXmpHeader))))
        return -1;
    return SetAppData(1, packet, length, &header);
}

int16_t QelZJpegAppContainer::SetXmpMetadata(const QelZBuffer<uint8_t>& packet) {
    return SetXmpMetadata(packet.GetData(), packet.GetCount());
}

int16_t QelZJpegAppContainer::SetApp1From(const QelZTiffExif* model) {
    if (!model) {
        RemoveAll(1);
        return 0;
    }
    // Work on a copy held for the whole operation: the caller's model never changes.
    QelZObjContainer<QelZTiffExif> copy(model->Dup());
    QelZTiffExif* m = copy;
    if (!m) return -1;

    QelZBuffer<uint8_t> xmp;
    QelZTiffExifTag tag;
    if (m->SearchTag(&tag, 0, kTagXmp, nullptr) == 0) {
        tag.GetBYTE(&xmp);  // nothing unless the tag's type is BYTE
        m->SearchAndDeleteTag(0, kTagXmp);
    }

    QelZBuffer<uint8_t> stream;
    int16_t st = m->Write(&stream);
    if (st != 0) return st;
    st = SetApp1FromTiffHeader(stream.GetData(), stream.GetCount());
    if (st != 0) return st;
    if (xmp.GetCount() >= 1) return SetXmpMetadata(xmp);
    return 0;
}

int16_t QelZJpegAppContainer::SetApp2FromICCProfile(const void* profile, int32_t length) {
    if (!profile || length <= 0) {
        RemoveAll(2);
        return 0;
    }
    const int64_t chunks = (int64_t(length) + kMaxIccChunk - 1) / kMaxIccChunk;
    // The sequence number and the count are single bytes: a profile needing more chunks cannot
    // be numbered.
    if (chunks > kMaxIccChunks) {
        RemoveAll(2);
        return -1;
    }
    QelZBuffer<uint8_t> header;
    if (!header.New(14, 1)) {
        RemoveAll(2);
        return -1;
    }
    std::memcpy(header.GetData(), kIccHeader, sizeof(kIccHeader));
    header[13] = uint8_t(chunks);
    const uint8_t* p = static_cast<const uint8_t*>(profile);
    int32_t done = 0;
    int32_t sequence = 1;
    int16_t st = 0;
    while (st == 0 && done < length) {
        header[12] = uint8_t(sequence);
        const int32_t n = length - done < kMaxIccChunk ? length - done : kMaxIccChunk;
        st = SetAppData(2, p + done, n, &header);
        done += n;
        ++sequence;
    }
    if (st != 0) {
        RemoveAll(2);
        return st;
    }
    return 0;
}

int16_t QelZJpegAppContainer::SetApp2FromICCProfile(const QelZBuffer<uint8_t>* profile) {
    if (!profile) return SetApp2FromICCProfile(nullptr, 0);
    return SetApp2FromICCProfile(profile->GetData(), profile->GetCount());
}

int16_t QelZJpegAppContainer::SetApp2From(const QelZTiffExif* model) {
    if (!model) return SetApp2FromICCProfile(nullptr, 0);
    return SetApp2FromICCProfile(model->GetICCProfile());
}

int16_t QelZJpegAppContainer::SetApp13From(const QelZTiffExif* model) {
    std::unique_ptr<QelZIptcRecord> record(model ? model->GetIPTCRecord() : nullptr);
    if (!record) {
        RemoveAll(13);
        return 0;
    }
    QelZPSImageResource resources;
    int16_t st = resources.SetIptcRecord(record.get());
    if (st != 0) return st;
    int32_t index = 0;
    QelZBuffer<uint8_t>* seg = CreateEmptyAppData(13, index);
    if (!seg) return -1;
    st = resources.WriteToMemoryJpeg(seg);
    if (st == 0 && seg->GetCount() > kMaxPayload) st = -1;
    if (st != 0) {
        DeleteAppData(13, index);
        return st;
    }
    return 0;
}
