#include "qelz/tccb/QelZTccbManager.h"

#include <cstring>
#include <new>
#include <string>

#include "host/HostTempFolder.h"
#include "qelz/io/QelZFileSpecify.h"
#include "qelz/vm/QelZMemVirtual.h"

QelZTccbManager::~QelZTccbManager() { End(); }

bool QelZTccbManager::SectionFileSpec(const char* name, const QelZFileSpecify* spec, QelZFileSpecify* file) {
    if (!name || std::strlen(name) >= size_t(QelZTccbSection::kNameRoom)) return false;
    if (spec) {
        *file = *spec;
    } else {
        std::string folder;
        if (HostTemporaryItemsFolder(&folder) != 0) return false;
        file->SetFullPathName((folder + "/").c_str());
    }
    // A name that is not a plain file name leaves the specification empty.
    file->SetName(name);
    return file->GetFullPathName().GetLength() > 0;
}

int32_t QelZTccbManager::BlocksOf(uint64_t bytes, uint32_t blockBytes) noexcept {
    if (blockBytes == 0) return 0;
    const uint64_t n = bytes / blockBytes + (bytes % blockBytes != 0 ? 1 : 0);
    return n > uint64_t(INT32_MAX) ? INT32_MAX : int32_t(n);
}

int32_t QelZTccbManager::GrowthStepOf(int32_t blockLimit) noexcept {
    int32_t step = blockLimit / 64;
    if (step < 1) step = 1;
    if (step > 1024) step = 1024;
    return step;
}

int16_t QelZTccbManager::Init(int32_t bytes, QelZMemAlloc* alloc, int32_t, int32_t blockBytes) {
    if (blockBytes <= 0) return kQelZVMErrPoolInit;
    // A negative byte count gives no block (truncated toward zero), which the pool refuses.
    int64_t blocks = int64_t(bytes) / blockBytes;
    if (bytes > 0 && int64_t(bytes) % blockBytes != 0) ++blocks;
    if (blocks < 0) blocks = 0;
    return m_VMManager.Init(uint32_t(blockBytes), uint32_t(blocks), alloc);
}

QelZTccbSection* QelZTccbManager::NewTccbSection(QelZMemVirtual* store) {
    return new (std::nothrow) QelZTccbSection(store);
}

QelZTccbSection* QelZTccbManager::Create(uint64_t initialBytes, const char* name, const QelZFileSpecify* spec,
                                         QelZMemVirtualFileIO* io, uint64_t limitBytes) {
    QelZFileSpecify file;
    if (!SectionFileSpec(name, spec, &file)) return nullptr;
    const uint32_t blockBytes = m_VMManager.GetBlockSize();
    if (blockBytes == 0) return nullptr;
    const int32_t initial = BlocksOf(initialBytes, blockBytes);
    const int32_t limit = BlocksOf(limitBytes, blockBytes);
    QelZMemVirtual* store = m_VMManager.Create(uint32_t(initial), &file, io, GrowthStepOf(limit), limit);
    if (!store) return nullptr;
    QelZTccbSection* section = NewTccbSection(store);
    if (!section || section->Create(name, &file) != 0) {
        delete section;
        // The store and its files were made for this section only.
        m_VMManager.Dispose(store);
        return nullptr;
    }
    m_SectionList.InsBottom(section);
    return section;
}

QelZTccbSection* QelZTccbManager::Open(const char* name, const QelZFileSpecify* spec, QelZMemVirtualFileIO* io,
                                       uint64_t limitBytes) {
    QelZFileSpecify file;
    if (!SectionFileSpec(name, spec, &file)) return nullptr;
    const uint32_t blockBytes = m_VMManager.GetBlockSize();
    if (blockBytes == 0) return nullptr;
    const int32_t limit = BlocksOf(limitBytes, blockBytes);
    QelZMemVirtual* store = m_VMManager.Open(&file, io, GrowthStepOf(limit), limit);
    if (!store) return nullptr;
    QelZTccbSection* section = NewTccbSection(store);
    if (!section || section->Open(name, &file) != 0) {
        if (section) {
            // The images read so far are released without touching the store, which is closed
            // again unchanged: the files stay as the earlier close left them.
            section->DetachMemVirtual();
            delete section;
        }
        m_VMManager.Close(store);
        return nullptr;
    }
    m_SectionList.InsBottom(section);
    return section;
}

bool QelZTccbManager::Remove(QelZTccbSection* section) {
    if (!section) return false;
    for (int32_t i = m_SectionList.GetNum() - 1; i >= 0; --i) {
        if (m_SectionList.Get(i) == section) {
            m_SectionList.Del(i);
            return true;
        }
    }
    return false;
}

int16_t QelZTccbManager::Close(QelZTccbSection* section) {
    if (!Remove(section)) return kQelZTccbErrNotInList;
    QelZMemVirtual* store = section->GetMemVirtual();
    const int16_t storeStatus = store ? m_VMManager.Close(store) : 0;
    int16_t st;
    {
        QelZStBlock<QelZBlockSemaphore> lock(&section->GetLock());
        section->DetachMemVirtual();
        st = section->Close();
    }
    delete section;
    return storeStatus != 0 ? storeStatus : st;
}

int16_t QelZTccbManager::Dispose(QelZTccbSection* section) {
    if (!Remove(section)) return kQelZTccbErrNotInList;
    const int16_t st = section->Dispose();
    if (QelZMemVirtual* store = section->GetMemVirtual()) {
        m_VMManager.Dispose(store);
        section->DetachMemVirtual();
    }
    delete section;
    return st;
}

int16_t QelZTccbManager::End() {
    for (int32_t n = m_SectionList.GetNum(); n > 0; --n) {
        QelZTccbSection* section = m_SectionList.Get(0);
        if (!section) break;
        Dispose(section);
    }
    return m_VMManager.End();
}

QelZTccbSection* QelZTccbManager::GetSection(const char* name) {
    if (!name) return nullptr;
    const int32_t n = m_SectionList.GetNum();
    for (int32_t i = 0; i < n; ++i) {
        QelZTccbSection* section = m_SectionList.Get(i);
        if (section && std::strcmp(section->GetName(), name) == 0) return section;
    }
    return nullptr;
}

QelZTccbSection* QelZTccbManager::GetSection(int32_t position) {
    const int32_t n = m_SectionList.GetNum();
    if (position < 0) position = n - 1;
    if (position < 0 || position >= n) return nullptr;
    return m_SectionList.Get(position);
}

int32_t QelZTccbManager::FlushDirtyBlock(int32_t count) {
    int32_t total = 0;
    for (int32_t i = m_SectionList.GetNum() - 1; i >= 0; --i) {
        if (count >= 0 && total >= count) return total;
        QelZTccbSection* section = m_SectionList.Get(i);
        if (!section) continue;
        const int32_t n = section->FlushDirtyBlock(count < 0 ? -1 : count - total);
        if (n < 0) return n;
        total += n;
    }
    return total;
}

int32_t QelZTccbManager::SwapInBlock(int32_t count) {
    int32_t total = 0;
    for (int32_t i = m_SectionList.GetNum() - 1; i >= 0; --i) {
        if (count >= 0 && total >= count) return total;
        QelZTccbSection* section = m_SectionList.Get(i);
        if (!section) continue;
        const int32_t n = section->SwapInBlock(count < 0 ? -1 : count - total);
        if (n < 0) return n;
        total += n;
    }
    return total;
}

int16_t QelZTccbManager::FlushFileBuffers() {
    for (int32_t i = m_SectionList.GetNum() - 1; i >= 0; --i) {
        QelZTccbSection* section = m_SectionList.Get(i);
        if (!section) continue;
        if (int16_t st = section->FlushFileBuffers()) return st;
    }
    return 0;
}
