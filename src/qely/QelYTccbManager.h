// The platform's section manager: the process-wide store of the system. It embeds the platform
// allocator for the real-memory pool, makes QelYTccbSection sections, gives each section it
// creates or opens without a swap-file access one of its own (QelYTccbFileIO, owned by the
// section), and adds time-budgeted paging over all sections with a flush rate of its own.
#pragma once

#include <atomic>
#include <cstdint>

#include "qely/QelYMemAlloc_Mac.h"
#include "qely/QelYTccbSection.h"
#include "qelz/tccb/QelZTccbManager.h"

class QelYTccbManager : public QelZTccbManager {
public:
    QelYTccbManager();
    // Ends the store before the allocator of its pool goes.
    ~QelYTccbManager() override;

    // The base's Init through the embedded allocator when alloc is null.
    int16_t Init(int32_t bytes, QelZMemAlloc* alloc, int32_t unused, int32_t blockBytes);
    QelZTccbSection* NewTccbSection(QelZMemVirtual* store) override;

    // The base's, with a swap-file access of the section's own when io is null (deleted again
    // when no section is made). A given io stays the caller's.
    QelYTccbSection* Create(uint64_t initialBytes, const char* name, const QelZFileSpecify* spec,
                            QelZMemVirtualFileIO* io, uint64_t limitBytes);
    QelYTccbSection* Open(const char* name, const QelZFileSpecify* spec, QelZMemVirtualFileIO* io,
                          uint64_t limitBytes);

    QelYTccbSection* GetSection(const char* name) {
        return static_cast<QelYTccbSection*>(QelZTccbManager::GetSection(name));
    }
    QelYTccbSection* GetSection(int32_t position) {
        return static_cast<QelYTccbSection*>(QelZTccbManager::GetSection(position));
    }

    using QelZTccbManager::FlushDirtyBlock;
    using QelZTccbManager::SwapInBlock;
    // As QelYTccbSection's, over all sections.
    int32_t FlushDirtyBlock(int32_t count, int32_t ms);
    // count >= 0 or ms < 0: the base's. ms 0: nothing. Otherwise chunks of ms / 10 blocks (at
    // least 1) until none is left or the budget is spent.
    int32_t SwapInBlock(int32_t count, int32_t ms);

    QelYMemAlloc_Mac m_alloc;
    std::atomic<int32_t> m_nFlushRate;
    std::atomic<int32_t> m_nMaxFlushRate;
};
