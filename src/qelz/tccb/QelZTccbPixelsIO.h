// QelZTccbPixelsIO: moves pixels between a caller's line buffer and a tiled image along lines in
// any of the eight directions of the Exif orientations. A line is a run of pixels from a start
// point along a row (to the right or left) or a column (down or up); after each line the start
// point moves one pixel across. Reading a rectangle in orientation 6 yields its columns from
// right to left, each top to bottom; writing in orientation 1 what was read in another
// orientation turns or mirrors an image (TransferImage).
//
//   orientation  start in a rectangle     pixel step  line step  line length
//   1            (left, top)              (1, 0)      (0, 1)     width
//   2            (right - 1, top)         (-1, 0)     (0, 1)     width
//   3            (right - 1, bottom - 1)  (-1, 0)     (0, -1)    width
//   4            (left, bottom - 1)       (1, 0)      (0, -1)    width
//   5            (left, top)              (0, 1)      (1, 0)     height
//   6            (right - 1, top)         (0, 1)      (-1, 0)    height
//   7            (right - 1, bottom - 1)  (0, -1)     (-1, 0)    height
//   8            (left, bottom - 1)       (0, -1)     (1, 0)     height
//
// The blocks a line crosses stay locked from one line to the next while the lines start in the
// same block, so a rectangle costs one lock per block per row (or column) of blocks. A writer
// records the rectangle it wrote, which grows the image's valid rectangle when the access ends.
// An object is used by one thread; the image's and the section's locks are taken only inside
// each block lock and unlock. Two writers of the same blocks of one image must not run at once.
#pragma once

#include <cstdint>

#include "qelz/exif/QelZTiffExifTypeDefine.h"
#include "qelz/geometry/QelZRect.h"

class QelZTccb;
struct QelZTccbPixelBlock;

class QelZTccbPixelsIO {
public:
    using _ORIENTATION = QelZTiffExifTypeDefine::_ORIENTATION;
    // How ConvertRect places the converted rectangle.
    enum _CONVERT_METHOD : int32_t {
        CONVERT_KEEP_POSITION = 0,  // keeps the top-left corner
        CONVERT_TO_ORIGIN = 1,      // moves it to (0, 0)
    };

    // Idle.
    QelZTccbPixelsIO() noexcept;
    // Ends any access.
    ~QelZTccbPixelsIO();
    QelZTccbPixelsIO(const QelZTccbPixelsIO&) = delete;
    QelZTccbPixelsIO& operator=(const QelZTccbPixelsIO&) = delete;

    // Lines of length pixels from (x, y) in an orientation. An access in progress is ended
    // first. -1 for a null image, a length below 1, an orientation outside 1 to 8 (the object
    // stays idle) or a line that leaves the 32-bit plane. With wholeBlock, a writer locks blocks
    // lying wholly inside the rectangle of the rectangle form without reading their old content.
    int16_t BeginAccess(QelZTccb* image, int32_t x, int32_t y, int32_t length, _ORIENTATION orientation,
                        uint8_t write, uint8_t wholeBlock);
    // The lines of a rectangle (the image's valid rectangle when null) in an orientation. -1 as
    // above and for an empty rectangle.
    int16_t BeginAccess(QelZTccb* image, _ORIENTATION orientation, uint8_t write, const _QELZRECT* rect,
                        uint8_t wholeBlock);
    // Reader: the current line into dst (line length x pixel size bytes, packed; null skips the
    // line) and a move to the next line, also after a failure. -1 for a writer or a dead access;
    // a block lock's status.
    int16_t GetPixels(void* dst);
    // Writer: src into the current line (null writes nothing but counts the line as written)
    // and a move to the next line. -1 for a reader or a dead access; a failed block lock is
    // returned and the line does not move.
    int16_t SetPixels(const void* src);
    // Locks the blocks of the current line unless they are held already: the byte offsets of
    // the line's first pixel in its first block and of its entry into every further block.
    // -1 with nothing to lock; a failure gives back the blocks and leaves the access dead.
    int16_t LockPixelBlocks(int32_t* firstOffset, int32_t* otherOffset);
    // Unlocks the blocks held (as changed when writing) without ending the access; -1 when none
    // are held. The next line locks its blocks anew.
    int16_t UnlockPixelBlocks();
    // Unlocks everything; a writer grows the image's valid rectangle by the rectangle written
    // and hands it to *written (a reader hands (0, 0, 0, 0)). Idle afterwards. 0.
    int16_t EndAccess(_QELZRECT* written);

    // The rectangle an image of rect occupies after the orientation change: width and height
    // swap for orientations 5 to 8; CONVERT_TO_ORIGIN moves it to (0, 0).
    static QelZRect ConvertRect(const _QELZRECT& rect, _ORIENTATION orientation, _CONVERT_METHOD method);
    // Copies src's rectangle (its valid rectangle when null) into dst through the orientation
    // change, into ConvertRect of it. direction 0 reads src in rows and writes dst in the
    // orientation (the stored image as the orientation shows it); direction 1 reads src in the
    // orientation and writes dst in rows (the reverse turn). -1 for a missing image, unequal
    // pixel sizes or no line buffer; a block lock's status.
    static int16_t TransferImage(QelZTccb* dst, QelZTccb* src, _ORIENTATION orientation, const _QELZRECT* rect,
                                 _CONVERT_METHOD method, uint8_t direction);

    // Observers.
    QelZTccb* GetImage() const noexcept { return m_pTccb; }
    int32_t GetBlockCount() const noexcept { return m_nBlockNum; }
    int32_t GetFirstRun() const noexcept { return m_nFirstRun; }
    int32_t GetMiddleRun() const noexcept { return m_nMiddleRun; }
    int32_t GetLastRun() const noexcept { return m_nLastRun; }
    int32_t GetLineLength() const noexcept { return m_nLength; }
    QelZPoint GetStart() const noexcept { return QelZPoint(m_nX, m_nY); }
    const QelZRect& GetWrittenRect() const noexcept { return m_WrittenRect; }

private:
    void Reset() noexcept;
    // Unlocks every record held (as changed when writing) and frees the array.
    void ReleaseLocks();
    // Copies one line between the blocks and a packed buffer.
    void CopyLine(unsigned char* packed, bool toBlocks, int32_t firstOffset, int32_t otherOffset);
    void MoveToNextLine() noexcept;

    QelZTccb* m_pTccb;
    int32_t m_nX, m_nY;                // start of the current line
    int32_t m_nBlockWidth, m_nBlockHeight;
    int32_t m_nLength;
    int32_t m_nBlockNum;               // blocks a line crosses; 0 when idle or dead
    QelZTccbPixelBlock* m_pLocks;      // m_nBlockNum records while blocks are held
    int32_t m_nDx, m_nDy;              // pixel step
    int32_t m_nPixelSize;
    int32_t m_nByteStep;               // (dy x W + dx) x pixel size
    int32_t m_nFirstRun, m_nMiddleRun, m_nLastRun;
    int32_t m_nLineDx, m_nLineDy;      // line step
    QelZRect m_AccessRect;
    uint8_t m_bWrite;
    uint8_t m_bWholeBlock;
    QelZRect m_WrittenRect;
    QelZRect m_InsideRect;             // block indices of the blocks wholly inside the access rectangle
};
