// The platform's section of tiled images: makes QelYTccb images, owns the swap-file access its
// manager bound to it, and adds paging within a time budget for the idle work of the tile-store
// host: a flush planned from the rate (blocks per second) its last timed flush measured, and a
// swap-in that stops when the budget is spent.
#pragma once

#include <atomic>
#include <cstdint>

#include "qelz/tccb/QelZTccbSection.h"

class QelZMemVirtualFileIO;

class QelYTccbSection : public QelZTccbSection {
public:
    static constexpr int32_t kDefaultFlushRate = 100;
    static constexpr int32_t kDefaultMaxFlushRate = 500;

    explicit QelYTccbSection(QelZMemVirtual* store);
    // Deletes the bound swap-file access, then the base.
    ~QelYTccbSection() override;

    // The section owns io from now on. Returns the section.
    QelYTccbSection* BindFileIO(QelZMemVirtualFileIO* io) noexcept;
    QelZMemVirtualFileIO* GetFileIO() const noexcept { return m_pFileIO; }

    QelZTccb* NewTccb(int32_t tag, const char* name) override;

    using QelZTccbSection::CreateTccb;
    // The base's with no share handle.
    QelZTccb* CreateTccb(int32_t pixelSize, const void* pattern, int32_t patternLength, int32_t position,
                         int32_t tag, const char* name) {
        return QelZTccbSection::CreateTccb(pixelSize, pattern, patternLength, position, tag, name, -1);
    }

    using QelZTccbSection::FlushDirtyBlock;
    using QelZTccbSection::SwapInBlock;
    // count >= 0 or ms < 0: the base's flush of count blocks. ms 0: nothing (0). Otherwise
    // ms x min(rate, max rate) / 1000 blocks (at least 1) are flushed and the file buffers
    // flushed, and the rate is measured anew. The number flushed or the base's status.
    int32_t FlushDirtyBlock(int32_t count, int32_t ms);
    // count >= 0 or ms < 0: the base's swap-in of count blocks. Otherwise blocks are read back
    // one at a time until none is left or ms milliseconds have passed (at least one is tried).
    int32_t SwapInBlock(int32_t count, int32_t ms);

    // Blocks per second measured by the last timed flush, and its cap for planning. Written by
    // the idle caller; atomic so that any thread may read them.
    std::atomic<int32_t> m_nFlushRate;
    std::atomic<int32_t> m_nMaxFlushRate;

private:
    QelZMemVirtualFileIO* m_pFileIO;
};
