// QelZTccbSequential: a rectangle of a tiled image served as lines from top to bottom, touching
// every block once per row of blocks. One row of blocks lives in a line buffer: a reader fills
// it when its lines run past it; a writer collects lines in it and writes the finished row back
// block by block through a transfer mode that can copy, fill or blend, comparing before it
// writes so that unchanged blocks stay shared, and then lets the section merge identical blocks
// of the row. An accessor is a reader or a writer, used by one thread.
//
// Made and ended through QelZTccb::BeginSequentialAccess and EndSequentialAccess. The image's
// lock is held only while the store is prepared, while blocks are merged and inside each block
// lock and unlock; lines are copied without any lock.
//
// Lines skipped by a writer (SkipLine) are not written: the rows set before the skip are written
// at once and the next row written starts at the line reached.
#pragma once

#include <cstdint>

#include "qelz/geometry/QelZRect.h"

class QelZColorBlend;
class QelZTccb;

class QelZTccbSequential {
public:
    // Transfer modes (a 4-byte pixel is blue, green, red, alpha; colour means the first three).
    static constexpr uint32_t kModeCopyColor = 1;   // colour copied (compared first)
    static constexpr uint32_t kModeMixColor = 2;    // colour mixed by the source alpha
    static constexpr uint32_t kModeFillColor = 4;   // colour set from the fill pixel
    static constexpr uint32_t kModeCopyAlpha = 16;  // alpha copied (compared first)
    static constexpr uint32_t kModeCopy = 17;       // whole pixel copied (compared first); any size
    static constexpr uint32_t kModeOver = 51;       // source composited over the destination
    static constexpr uint32_t kModeFillAlpha = 64;  // alpha set from the fill pixel
    static constexpr uint32_t kModeFill = 68;       // whole pixel set to the fill pixel
    static constexpr uint32_t kModeBlender = 85;    // the blender's BlendWithAlpha
    static constexpr uint32_t kModeMulAlpha = 96;   // destination alpha times source alpha / 255

    // Use QelZTccb::BeginSequentialAccess. rect is not empty.
    QelZTccbSequential(QelZTccb* image, const _QELZRECT& rect, uint8_t write, uint8_t optimize, uint8_t compare,
                       uint32_t mode, const void* fill, const QelZColorBlend* blender);
    // A writer writes what it still holds (End).
    virtual ~QelZTccbSequential();
    QelZTccbSequential(const QelZTccbSequential&) = delete;
    QelZTccbSequential& operator=(const QelZTccbSequential&) = delete;

    // Reader: the current line's pixels (rectangle width x pixel size bytes, valid until the
    // next call) and a move to the next line. Null for a writer, when the buffer cannot be had
    // or a row of blocks cannot be read.
    void* GetLine();
    // Writer: takes the current line from source (null leaves that line of the buffer as it
    // is) and moves to the next line. kQelZTccbErrWriteToReader on a reader,
    // kQelZTccbErrNoMemory without a buffer, or the status of a failed block lock or unlock
    // while a finished row of blocks was written.
    int16_t SetLine(const void* source);
    // Moves forward by min(count, lines left) lines (none for a negative count); returns that.
    int32_t SkipLine(int32_t count);
    // Writer: writes the lines still held and merges identical blocks of the whole rectangle
    // (optimise modes 1 and 2); the status of the write. Later calls do nothing and return 0.
    // A reader: 0.
    int16_t End();

    // Observers.
    QelZTccb* GetImage() const noexcept { return m_pTccb; }
    const QelZRect& GetRect() const noexcept { return m_Rect; }
    bool IsWriter() const noexcept { return m_bWrite != 0; }
    int32_t GetLinesDone() const noexcept { return m_nLinesDone; }
    int64_t GetBufferTop() const noexcept { return m_nBufferTop; }
    int32_t GetBufferWidth() const noexcept { return m_nBufferWidth; }
    const void* GetBuffer() const noexcept { return m_pBuffer; }

private:
    bool AllocateBuffer();
    // Reads the row of blocks holding image row y into the buffer.
    int16_t ReadBlockRow(int32_t y);
    // Writes rows [m_nRowFrom, rowEnd) of the buffer into the row of blocks at the buffer top
    // and merges identical blocks of that row.
    int16_t WriteBlockRow(int32_t rowEnd);
    // Merges identical blocks of the block rows r0 .. r1 - 1 of the accessor's columns.
    void OptimizeRows(int64_t r0, int64_t r1);

    QelZTccb* m_pTccb;
    QelZRect m_Rect;
    int32_t m_nFirstColumn, m_nFirstRow;  // block indices
    int32_t m_nEndColumn, m_nEndRow;      // exclusive
    int64_t m_nLeftBound, m_nTopBound, m_nRightBound, m_nBottomBound;  // pixel bounds of the blocks
    uint8_t m_bWrite;
    uint8_t m_nOptimize;
    uint8_t m_bCompare;
    uint32_t m_nMode;
    const void* m_pFill;
    const QelZColorBlend* m_pBlender;
    int32_t m_nBlockWidth, m_nBlockHeight;
    int32_t m_nWidth;       // rectangle width
    int32_t m_nPixelSize;
    int32_t m_nBufferWidth;  // pixels per buffer row
    int32_t m_nLeftOffset;   // left - first block column x W
    unsigned char* m_pBuffer;
    int64_t m_nBufferTop;    // image row of buffer row 0, a multiple of H
    int32_t m_nLinesDone;
    int32_t m_nRowFrom;      // writer: first buffer row set in the current row of blocks
    uint8_t m_bEnded;
};
