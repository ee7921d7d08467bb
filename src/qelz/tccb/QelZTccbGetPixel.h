// QelZTccbGetPixel: a reading cursor over a tiled image that keeps one block locked between
// reads, so that reading pixels near each other costs one block lock per block change instead
// of one per pixel. The block held stays locked for reading until the cursor moves to another
// block, Unlock is called or the cursor is destroyed; the image must outlive the cursor.
#pragma once

#include <cstdint>
#include <cstring>

#include "qelz/geometry/QelZRect.h"
#include "qelz/tccb/QelZTccb.h"
#include "qelz/tccb/QelZTccbPixelBlock.h"

class QelZTccbGetPixel {
public:
    // A cursor over image holding no block.
    explicit QelZTccbGetPixel(QelZTccb* image) noexcept
        : m_pTccb(image),
          m_nPixelSize(image ? image->m_nPixelSize : 0),
          m_nBlockWidth(image ? image->m_nBlockWidth : 0),
          m_Bounds(0, 0, 0, 0),
          m_pMemory(nullptr),
          m_nOriginX(0),
          m_nOriginY(0) {}
    ~QelZTccbGetPixel() { Unlock(); }
    QelZTccbGetPixel(const QelZTccbGetPixel&) = delete;
    QelZTccbGetPixel& operator=(const QelZTccbGetPixel&) = delete;

    // Releases the block held and locks, for reading, the block holding pixel (x, y).
    int16_t LockBlock(int32_t x, int32_t y);
    // Copies pixel (x, y) to dst, changing blocks only when needed.
    int16_t GetPixel(int32_t x, int32_t y, void* dst) {
        if (!m_pMemory || x < m_Bounds.left || x >= m_Bounds.right || y < m_Bounds.top || y >= m_Bounds.bottom) {
            if (int16_t st = LockBlock(x, y)) return st;
        }
        std::memcpy(dst,
                    static_cast<const unsigned char*>(m_pMemory) +
                        (size_t(y - m_nOriginY) * size_t(m_nBlockWidth) + size_t(x - m_nOriginX)) *
                            size_t(m_nPixelSize),
                    size_t(m_nPixelSize));
        return 0;
    }
    // Releases the block held, if any.
    void Unlock();

    QelZTccb* m_pTccb;
    int32_t m_nPixelSize;
    int32_t m_nBlockWidth;
    // Pixels of the block held (right and bottom exclusive), clipped to the coordinate range:
    // the first and last blocks of the range are then re-locked for the pixels cut off.
    QelZRect m_Bounds;
    QelZTccbPixelBlock m_Lock;
    void* m_pMemory;
    // The pixel at the block's first byte.
    int64_t m_nOriginX;
    int64_t m_nOriginY;
};
