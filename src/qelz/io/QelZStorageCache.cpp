#include "qelz/io/QelZStorageCache.h"

#include <cstring>
#include <limits>
#include <new>

QelZStorageCache::QelZStorageCache(QelZStorage* stream, int32_t sizeInKiB, uint8_t autoDelete)
    : m_pStorage(nullptr),
      m_bAutoDelete(0),
      m_bDirty(0),
      m_pCache(nullptr),
      m_nCacheSize(0),
      m_nCacheStart(0),
      m_nCachePos(0),
      m_nCacheValid(0) {
    AllocateBlock(sizeInKiB, stream);
    Attach(stream, autoDelete);
}

QelZStorageCache::~QelZStorageCache() {
    if (m_pStorage) {
        if (m_bAutoDelete) {
            SaveToStorage();
            delete m_pStorage;
        } else {
            Detach();
        }
        m_pStorage = nullptr;
    }
    FreeBlock();
}

void QelZStorageCache::AllocateBlock(int32_t sizeInKiB, QelZStorage* stream) {
    FreeBlock();
    int64_t bytes;
    if (sizeInKiB == -1)
        bytes = stream ? stream->GetLength() : 0;
    else
        bytes = sizeInKiB > 0 ? int64_t(sizeInKiB) * 1024 : 0;
    if (bytes > std::numeric_limits<int32_t>::max()) bytes = std::numeric_limits<int32_t>::max();
    if (bytes <= 0) return;
    m_pCache = new (std::nothrow) uint8_t[size_t(bytes)];
    m_nCacheSize = m_pCache ? int32_t(bytes) : 0;
}

void QelZStorageCache::FreeBlock() {
    delete[] m_pCache;
    m_pCache = nullptr;
    m_nCacheSize = 0;
    m_nCacheStart = m_nCachePos = m_nCacheValid = 0;
    m_bDirty = 0;
}

uint8_t QelZStorageCache::SaveToStorage() {
    if (!m_pStorage) return 0;
    if (!m_bDirty || !HasCache()) return 1;
    if (m_pStorage->SetMarker(m_nCacheStart, FROM_BEGIN) != 0 ||
        m_pStorage->GetMarker() != m_nCacheStart)
        return 0;
    int32_t count = m_nCacheValid;
    if (count > 0 && (m_pStorage->Write(m_pCache, count) != 0 || count != m_nCacheValid))
        return 0;
    m_bDirty = 0;
    return 1;
}

int QelZStorageCache::LoadAt(int32_t pos) {
    if (!m_pStorage) return -1;
    if (m_bDirty && !SaveToStorage()) return -1;
    if (m_pStorage->GetMarker() != pos) {
        // Some forms report a clamped seek as a failure; only the position reached counts.
        m_pStorage->SetMarker(pos, FROM_BEGIN);
        if (m_pStorage->GetMarker() != pos) return -1;
    }
    m_nCacheStart = pos;
    m_nCachePos = 0;
    m_nCacheValid = 0;
    if (!HasCache()) return 1;
    const int64_t avail = int64_t(m_pStorage->GetLength()) - pos;
    if (avail <= 0) return 0;
    int32_t count = avail < m_nCacheSize ? int32_t(avail) : m_nCacheSize;
    const int16_t st = m_pStorage->Read(m_pCache, count);
    if (st != 0 && st != kErrEndOfData) return -1;
    m_nCacheValid = count > 0 ? count : 0;
    return m_nCacheValid > 0 ? 1 : 0;
}

uint8_t QelZStorageCache::LoadFromStorage() {
    if (!m_pStorage) return 0;
    if (m_bDirty && !SaveToStorage()) return 0;
    return LoadAt(m_pStorage->GetMarker()) == 1 ? 1 : 0;
}

QelZStorage* QelZStorageCache::Attach(QelZStorage* stream, uint8_t autoDelete) {
    QelZStorage* prev = m_pStorage ? Detach() : nullptr;
    m_pStorage = stream;
    m_bAutoDelete = autoDelete;
    m_bDirty = 0;
    m_nCacheStart = m_nCachePos = m_nCacheValid = 0;
    if (m_pStorage) LoadAt(m_pStorage->GetMarker());
    return prev;
}

QelZStorage* QelZStorageCache::Detach() {
    QelZStorage* s = m_pStorage;
    if (!s) return nullptr;
    if (HasCache()) {
        SaveToStorage();
        s->SetMarker(m_nCacheStart + m_nCachePos, FROM_BEGIN);
    }
    s->Flush();
    m_pStorage = nullptr;
    m_bAutoDelete = 1;
    m_nCacheStart = m_nCachePos = m_nCacheValid = 0;
    return s;
}

void QelZStorageCache::reserveCacheBuf(int32_t sizeInKiB) {
    const int32_t pos = GetMarker();
    SaveToStorage();
    AllocateBlock(sizeInKiB, m_pStorage);
    if (m_pStorage) LoadAt(pos);
}

void QelZStorageCache::purgeCacheBuf() {
    if (m_pStorage && HasCache()) {
        SaveToStorage();
        m_pStorage->SetMarker(m_nCacheStart + m_nCachePos, FROM_BEGIN);
    }
    FreeBlock();
}

int32_t QelZStorageCache::GetC() {
    if (HasCache()) {
        if (m_nCachePos >= m_nCacheValid) {
            if (!m_pStorage || LoadAt(m_nCacheStart + m_nCachePos) != 1) return -1;
        }
        return m_pCache[m_nCachePos++];
    }
    uint8_t b;
    int32_t n = 1;
    Read(&b, n);
    return n == 1 ? b : -1;
}

int16_t QelZStorageCache::Read(void* data, int32_t& count) {
    if (!m_pStorage) {
        count = 0;
        return kErrRead;
    }
    if (!HasCache()) return m_pStorage->Read(data, count);
    const int32_t want = count > 0 ? count : 0;
    uint8_t* out = static_cast<uint8_t*>(data);
    int32_t done = 0;
    while (done < want) {
        if (m_nCachePos >= m_nCacheValid && LoadAt(m_nCacheStart + m_nCachePos) != 1) break;
        const int32_t left = m_nCacheValid - m_nCachePos;
        const int32_t n = want - done < left ? want - done : left;
        std::memcpy(out + done, m_pCache + m_nCachePos, size_t(n));
        m_nCachePos += n;
        done += n;
    }
    count = done;
    return (done == 0 && want > 0) ? kErrEndOfData : 0;
}

int16_t QelZStorageCache::Write(const void* data, int32_t& count) {
    if (!m_pStorage) {
        count = 0;
        return kErrNoStream;
    }
    if (!HasCache()) return m_pStorage->Write(data, count);
    const int32_t want = count > 0 ? count : 0;
    if (int64_t(GetMarker()) + want > std::numeric_limits<int32_t>::max()) {
        count = 0;
        return kErrWrite;
    }
    const uint8_t* in = static_cast<const uint8_t*>(data);
    int32_t done = 0;
    while (done < want) {
        if (m_nCachePos >= m_nCacheSize && LoadAt(m_nCacheStart + m_nCachePos) < 0) {
            count = done;
            return kErrWrite;
        }
        const int32_t room = m_nCacheSize - m_nCachePos;
        const int32_t n = want - done < room ? want - done : room;
        std::memcpy(m_pCache + m_nCachePos, in + done, size_t(n));
        m_nCachePos += n;
        if (m_nCachePos > m_nCacheValid) m_nCacheValid = m_nCachePos;
        m_bDirty = 1;
        done += n;
    }
    count = done;
    return 0;
}

int16_t QelZStorageCache::SetMarker(int32_t offset, EStorageFrom from) {
    if (!m_pStorage) return kErrSetMarker;
    const int32_t cur = GetMarker();
    const int32_t len = GetLength();
    int64_t target;
    switch (from) {
        case FROM_BEGIN: target = offset; break;
        case FROM_CURRENT: target = int64_t(cur) + offset; break;
        case FROM_END: target = int64_t(len) + offset; break;
        default: target = cur; break;
    }
    if (target < 0) target = 0;
    if (target > len) target = len;
    if (!HasCache()) return m_pStorage->SetMarker(int32_t(target), FROM_BEGIN);
    if (target >= m_nCacheStart && target <= int64_t(m_nCacheStart) + m_nCacheValid) {
        m_nCachePos = int32_t(target - m_nCacheStart);
        return 0;
    }
    if (m_bDirty && !SaveToStorage()) return kErrWrite;
    const int16_t st = m_pStorage->SetMarker(int32_t(target), FROM_BEGIN);
    if (st != 0) return st;
    return LoadAt(int32_t(target)) < 0 ? kErrRead : 0;
}

int32_t QelZStorageCache::GetMarker() {
    if (HasCache()) return m_nCacheStart + m_nCachePos;
    return m_pStorage ? m_pStorage->GetMarker() : m_nMarker;
}

int32_t QelZStorageCache::GetLength() {
    if (!m_pStorage) return 0;
    const int32_t len = m_pStorage->GetLength();
    if (HasCache() && int64_t(m_nCacheStart) + m_nCacheValid > len)
        return m_nCacheStart + m_nCacheValid;
    return len;
}

uint32_t QelZStorageCache::GetAttribute() const {
    return m_pStorage ? m_pStorage->GetAttribute() : 0;
}

int16_t QelZStorageCache::SetLength(int32_t length) {
    if (!m_pStorage) return kErrNoStream;
    if (length < 0) return kErrSetLength;
    if (!HasCache()) return m_pStorage->SetLength(length);
    const int32_t pos = GetMarker();
    if (!SaveToStorage()) return kErrWrite;
    const int16_t st = m_pStorage->SetLength(length);
    if (st != 0) return st;
    return LoadAt(pos < length ? pos : length) < 0 ? kErrRead : 0;
}

int16_t QelZStorageCache::Flush() {
    if (!m_pStorage) return kErrNoStream;
    if (m_bDirty && !SaveToStorage()) return kErrWrite;
    return m_pStorage->Flush();
}
