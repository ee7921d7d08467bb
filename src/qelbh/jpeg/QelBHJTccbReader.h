// QelBHJTccbReader: an encoder image source over a rectangle of a tiled image. It works on a
// private copy-on-write duplicate of the image, so the caller may change or release the image
// while an encoding runs. Blocks are kept locked in a small most-recently-used cache (4 entries
// when every request falls inside one block, 8 otherwise). The line mode serves the lossless
// encoder line by line instead.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "qelbh/jpeg/QelBHJColor.h"
#include "qelbh/jpeg/QelBHJImageReader.h"
#include "qelz/geometry/QelZRect.h"
#include "qelz/runtime/QelZSemaphore.h"
#include "qelz/tccb/QelZTccbPixelBlock.h"

class QelZTccb;
class QelZTccbPixelsIO;

class QelBHJTccbReader : public QelBHJImageReader {
public:
    // One cache entry: a block lock and the number of copies reading from it.
    struct QelBHJTccbReaderTccbPixelBlock : QelZTccbPixelBlock {
        std::atomic<int32_t> m_UseCount{0};
    };

    // Throws QelBHJXERR(4096) for a null image and 4101 when the duplicate cannot be made.
    // rect null: the image's valid rectangle (empty when that is invalid).
    QelBHJTccbReader(QelZTccb* tccb, const _QELZRECT* rect, bool lineMode);
    ~QelBHJTccbReader() override;
    QelBHJTccbReader(const QelBHJTccbReader&) = delete;
    QelBHJTccbReader& operator=(const QelBHJTccbReader&) = delete;

    // (x, y) relative to the rectangle's top-left. A block that cannot be locked raises
    // QelBHJXERR(4101) rather than leaving stale samples.
    void GetImage(int32_t x, int32_t y, int32_t w, int32_t h, int32_t component, int32_t* out) override;
    bool GetImageYCC(int32_t x, int32_t y, int32_t w, int32_t h, int16_t* const planes[3], int32_t stride) override;
    void GetImageInfo(QELBHJIMAGEINFO* info) override;
    // Line mode: line (0 to rectangle height - 1) of the rectangle into dst. -1 for a bad
    // request, else the line access's status.
    int32_t GetLineData(int32_t line, void* dst) override;
    QelBHJImageReader* Dup4Reference() const override;

    // Unlocks every cached block and ends the line access.
    void End();

    // The cache entry holding block (column, row) with its use count raised, or null when the
    // block cannot be locked. ReleasePixelBlock lowers the count again.
    QelBHJTccbReaderTccbPixelBlock* GetPixelBlock(int32_t column, int32_t row);
    static void ReleasePixelBlock(QelBHJTccbReaderTccbPixelBlock* entry) noexcept { --entry->m_UseCount; }

    int32_t CacheSize() const noexcept { return int32_t(m_Blocks.size()); }

    QelBHJRGBtoYCC m_YCC;
    QelZRect m_Rect;
    QelZTccb* m_pTccb = nullptr;  // the private duplicate
    int32_t m_BlockWidth = 0;
    int32_t m_BlockHeight = 0;
    int32_t m_PixelBytes = 0;
    int32_t m_BlockRowBytes = 0;
    std::vector<std::unique_ptr<QelBHJTccbReaderTccbPixelBlock>> m_Blocks;
    std::vector<QelBHJTccbReaderTccbPixelBlock*> m_MRU;  // most recently used first
    bool m_bAligned = false;
    bool m_bLineMode = false;
    std::unique_ptr<QelZTccbPixelsIO> m_pLineIO;
    int32_t m_AccessLine = -1;
    bool m_bAccessOpen = false;
    QelZBlockSemaphore m_Lock;
};
