// QelZTccb, the tiled image: the one raster type of the system. It holds pixels of one size in
// bytes, cut into blocks of W x H pixels; every block is one block of its section's block store
// (QelZMemVirtual), kept in memory or in the swap file and shared between images by reference
// count. An image has no fixed extent: every position with signed 32-bit coordinates lies in
// exactly one block, a block never written reads as the default block (one store block filled
// with the default colour), and the valid rectangle records the area written so far.
//
// Geometry: with B the store's block size and P the pixel size, W is the smallest power of two
// not below sqrt(B / P) and H = (B / W) / P; inside a block pixels are row-major without padding.
// Pixel (x, y) lies in block (floor(x / W), floor(y / H)), rounding toward minus infinity.
//
// Images are made, duplicated and disposed of only through their section (QelZTccbSection);
// they are shared objects (QelZObjContents): the last holder of an adopted image hands it back
// to its section. Duplicates share blocks until one of them writes (copy on write): a writer
// locks a block for modification and gets a private copy when the block is shared, and writers
// compare before they copy, so rewriting equal pixels never splits a shared block.
//
// An image is the pixel source of the samplers (QelZPixelSource): its pixel size and the
// rectangle read.
//
// Locks, in this order: the image's own recursive lock (guards the block table), the section's
// lock (held around every call into the store), the store's lock. No image lock is held while
// a block's pixels are copied in bulk; one image is written by one thread at a time, while any
// number of threads may read it. The valid rectangle and the geometry are read and written
// without a lock.
#pragma once

#include <atomic>
#include <cstdint>

#include "qelz/geometry/QelZPixelSource.h"
#include "qelz/geometry/QelZRect.h"
#include "qelz/runtime/QelZList.h"
#include "qelz/runtime/QelZObjContents.h"
#include "qelz/runtime/QelZSemaphore.h"
#include "qelz/runtime/QelZVector.h"
#include "qelz/tccb/QelZTccbBlock.h"
#include "qelz/tccb/QelZTccbPixelBlock.h"
#include "qelz/tccb/QelZTccbStatus.h"

class QelZMemVirtual;
class QelZColorBlend;
class QelZDecolor;
class QelZTccbSection;
class QelZTccbSequential;

class QelZTccb : public QelZListElement, public QelZTccbBlock, public QelZObjContents, public QelZPixelSource {
public:
    // Asked, when the section runs short of memory, to let the image go; 0 means it agreed.
    using DisposeRequestFunc = int16_t (*)(void* data, QelZTccb* image);

    // The valid rectangle of an image that has nothing written: growing it is a plain minimum
    // and maximum per edge.
    static constexpr _QELZRECT kEmptyValidRect = {INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    // The block address (column and row both this value) that names the default block itself.
    static constexpr int32_t kDefaultBlockAddress = INT32_MIN;

    // Made only by the section's NewTccb: no geometry, no default block, an empty table and the
    // valid rectangle (0, 0, 0, 0). The name is copied when it is given and not empty.
    QelZTccb(QelZTccbSection* section, int32_t tag, const char* name);
    // Gives back every store reference (table and default block) under the section's lock and
    // releases the image's lock once when the calling task holds it (disposal takes it).
    ~QelZTccb() override;
    QelZTccb(const QelZTccb&) = delete;
    QelZTccb& operator=(const QelZTccb&) = delete;

    // The last holder let go: the image hands itself to its section, which destroys it, and 0
    // tells the holder not to delete it again. An image that is in no section's list cannot be
    // disposed of that way: 1 then lets the holder delete it.
    uint8_t QelZObjContentsAutomaticFinalize() override;

    // Fixes the geometry and provides the default block: an existing block of the store with
    // one more reference when shareHandle >= 0, else a new block whose bytes repeat the pattern
    // (zeros without one) over the whole block. The valid rectangle becomes kEmptyValidRect.
    // kQelZTccbErrPixelSize for a pixel size below 1 or above the block size; the store's status.
    int16_t Init(int32_t pixelSize, const void* pattern, int32_t patternLength, int32_t shareHandle);
    // Shares every block of src (an image of the same section); copies no pixel.
    int16_t Dup(const QelZTccb* src);
    // Shares the blocks of src that meet rect; the valid rectangle becomes src's clipped to rect.
    // With clearOutside the parts of the edge blocks outside rect become the default colour.
    int16_t Dup(const QelZTccb* src, const _QELZRECT& rect, uint8_t clearOutside);
    // Under the image's lock, the section's duplicate of this image at a list position (the end
    // when negative); tag and name as the section's DupTccb takes them. Null on failure.
    QelZTccb* DupTccb(int32_t position, int32_t tag, const char* name);
    // Takes the image's lock and hands the image to its section, which destroys it.
    int16_t DisposeMySelf();

    // Grows the valid rectangle (no lock; the caller serialises writers of one image).
    void UpdateValidRect(int32_t x, int32_t y) noexcept;
    void UpdateValidRect(const _QELZRECT& r) noexcept { UpdateValidRect(r.left, r.top, r.right, r.bottom); }
    void UpdateValidRect(int32_t left, int32_t top, int32_t right, int32_t bottom) noexcept;

    // Marks clean in the store the blocks of rect (the valid rectangle when null): every block
    // the rectangle touches with partial, else only those lying wholly inside it. 0.
    int16_t ResetDirtyFlg(const _QELZRECT* rect, uint8_t partial);

    // ---- Pixel blocks ----
    // Locks block (column, row) for reading: its own block or the default block; the address
    // (kDefaultBlockAddress, kDefaultBlockAddress) locks the default block. kQelZTccbErrNoMemory.
    int16_t LockPixelBlockForReference(QelZTccbPixelBlock* lock, int32_t column, int32_t row);
    // Locks block (column, row) for writing into memory of the image's own: a shared block gives
    // a private copy (unfilled with noCopy, for a caller that overwrites the whole block).
    // kQelZTccbErrRefused for the default block's address, kQelZTccbErrNoMemory, or the store's
    // status when the default block cannot be shared.
    int16_t LockPixelBlockForModify(QelZTccbPixelBlock* lock, int32_t column, int32_t row, uint8_t noCopy);
    // Unlocks; for a lock for modification, changed tells whether any byte was altered, and a
    // private copy altered becomes the cell's new block. kQelZTccbErrNotLocked for a free record.
    int16_t UnlockPixelBlock(QelZTccbPixelBlock* lock, uint8_t changed);

    // The block indices (right and bottom exclusive) of the blocks lying wholly inside a pixel
    // rectangle; (0, 0, 0, 0) when none does.
    QelZRect CalcBlockAddressInsideRect(const _QELZRECT& rect) const noexcept;
    // For width x height 4-byte pixels: every alpha byte 0 / every alpha byte 255 (true when
    // there is no pixel).
    static bool CheckBlockAlphaMin(int32_t width, int32_t height, const void* pixels) noexcept;
    static bool CheckBlockAlphaMax(int32_t width, int32_t height, const void* pixels) noexcept;

    // ---- Random pixel access ----
    // One pixel (pixel size bytes); any coordinates.
    int16_t GetPixel(int32_t x, int32_t y, void* dst);
    // Writes one pixel when it differs and grows the valid rectangle by it in any case.
    int16_t SetPixel(int32_t x, int32_t y, const void* src);
    // The single forms over count points in order; the buffer advances by the pixel size. 0.
    int16_t GetPixel(const _QELZPOINT* points, int32_t count, void* dst);
    int16_t SetPixel(const _QELZPOINT* points, int32_t count, const void* src);
    // The pixels of imageRect to the caller's buffer at bufferRect; bufferSize gives the buffer's
    // width and height in pixels (rows without padding). 4- and 8-byte pixels only
    // (kQelZTccbErrPixelSize); kQelZTccbErrRectSize when the rectangles differ in size. Parts of
    // bufferRect outside the buffer are not transferred.
    int16_t GetPixel(const QelZRect& imageRect, const QelZRect& bufferRect, void* buffer,
                     const QelZPoint& bufferSize) final;
    // The reverse; grows the valid rectangle by imageRect when every block was written.
    int16_t SetPixel(const QelZRect& imageRect, const QelZRect& bufferRect, const void* buffer,
                     const QelZPoint& bufferSize);

    // ---- Sequential line access (QelZTccbSequential.cpp) ----
    // A line reader (write 0) or writer (write 1) over rect, top to bottom; null for an empty
    // rectangle or one too wide for a line buffer. A writer first lets the section prepare its
    // store for the rectangle. optimize 1 or 2 merges identical blocks after every row of blocks
    // written (2 also blocks in the swap file); compare sends whole blocks through the transfer
    // mode too; mode, fill and blender as TransferPixelBlock takes them.
    QelZTccbSequential* BeginSequentialAccess(const _QELZRECT& rect, uint8_t write, uint8_t optimize,
                                              uint8_t compare, uint32_t mode, const void* fill,
                                              const QelZColorBlend* blender);
    // Ends an accessor (a writer writes its last row of blocks); null is accepted. The status of
    // that last write goes to *status when asked. Returns null.
    static QelZTccbSequential* EndSequentialAccess(QelZTccbSequential* access, int16_t* status = nullptr);
    // Transfers count pixels from src to dst by a transfer mode (QelZTccbSequential's kMode...
    // constants; every value not listed is the plain copy); 1 when dst may have changed, 0 when
    // it certainly did not. Modes other than the plain copy need 4-byte pixels.
    static uint8_t TransferPixelBlock(void* dst, const void* src, int32_t count, uint32_t mode,
                                      int32_t pixelSize, const void* fill, const QelZColorBlend* blender);

    // ---- Palette reduction (QelZDecolor.cpp) ----
    // Run a reducer's phases over images: the source holds 3 or 4 bytes per pixel (colour in
    // bytes 2, 1, 0; with a channel count of 4 the fourth byte marks transparent pixels: nonzero
    // ones, or zero ones in the "2" forms when last is set); the destination of Decolor (this
    // image) holds one-byte palette indices. Positions are image coordinates checked against
    // the width and height of the valid rectangles: the region's corner must lie inside the
    // source, a negative or overlong width or height is cut to the source, and the region must
    // fit the destination at (dstX, dstY). The start channels are kept but not used. Only one
    // such call runs at a time in the process. QelZDecolor::kErrChannels, kErrRegion,
    // kQelZTccbErrPixelSize for other pixel sizes, or the phase's status.
    int16_t DecolorScanHist(QelZDecolor* decolor, void (*progress)(int32_t, int32_t), int32_t startChannel,
                            int32_t x, int32_t y, int32_t width, int32_t height, int32_t channels);
    int16_t DecolorScan(QelZDecolor* decolor, void (*progress)(int32_t, int32_t), int32_t startChannel,
                        int32_t x, int32_t y, int32_t width, int32_t height, int32_t channels);
    int16_t Decolor(QelZDecolor* decolor, QelZTccb* src, void (*progress)(int32_t, int32_t), int32_t channels,
                    int32_t srcStartChannel, int32_t x, int32_t y, int32_t width, int32_t height,
                    int32_t dstStartChannel, int32_t dstX, int32_t dstY);
    int16_t DecolorScanHist2(QelZDecolor* decolor, int32_t (*progress)(int32_t, int32_t), int32_t startChannel,
                             int32_t x, int32_t y, int32_t width, int32_t height, int32_t channels, uint8_t last);
    int16_t DecolorScan2(QelZDecolor* decolor, int32_t (*progress)(int32_t, int32_t), int32_t startChannel,
                         int32_t x, int32_t y, int32_t width, int32_t height, int32_t channels, uint8_t last);
    int16_t Decolor2(QelZDecolor* decolor, QelZTccb* src, int32_t (*progress)(int32_t, int32_t), int32_t channels,
                     int32_t srcStartChannel, int32_t x, int32_t y, int32_t width, int32_t height,
                     int32_t dstStartChannel, int32_t dstX, int32_t dstY, uint8_t last);

    // ---- Geometry ----
    // W and H for a pixel size in a store of blockBytes blocks; false when the pixel size does
    // not fit a block.
    static bool CalcBlockSize(uint32_t blockBytes, int32_t pixelSize, int32_t* width, int32_t* height) noexcept;
    int32_t BlockColumnOf(int32_t x) const noexcept { return x >> m_nBlockWidthShift; }
    int32_t BlockRowOf(int32_t y) const noexcept {
        int32_t r = y / m_nBlockHeight;
        if (y % m_nBlockHeight < 0) --r;
        return r;
    }

    // ---- Observers ----
    QelZTccbSection* GetSection() const noexcept { return m_pSection; }
    int32_t GetPixelSize() const noexcept final { return m_nPixelSize; }
    int32_t GetBlockWidth() const noexcept { return m_nBlockWidth; }
    int32_t GetBlockHeight() const noexcept { return m_nBlockHeight; }
    int32_t GetDefaultBlock() const noexcept { return m_nDefaultBlock; }
    const QelZRect& GetValidRect() const noexcept { return m_ValidRect; }
    const char* GetName() const noexcept { return m_pName; }
    int32_t GetCreationTag() const noexcept { return m_nCreationTag; }
    QelZBlockSemaphore& GetTccbLock() noexcept { return m_TccbLock; }

    // Fields other parts of the store read and write directly.
    QelZTccbSection* m_pSection;
    int32_t m_nPixelSize;
    int32_t m_nBlockWidth;
    int32_t m_nBlockHeight;
    int32_t m_nDefaultBlock;              // -1 when the image has none
    QelZRect m_ValidRect;
    DisposeRequestFunc m_pDisposeRequestFunc;  // set: a temporary image
    void* m_pDisposeRequestData;
    uint32_t m_nDisposePriority;          // lower: older, asked first
    int32_t m_nCreationTag;
    char* m_pName;                        // owned, or null
    QelZBlockSemaphore m_TccbLock;

    // The next dispose priority; images of any section take it as they are constructed.
    static std::atomic<uint32_t> m_DisposePriorityCnt;

private:
    friend class QelZTccbSection;

    // Sets pixel size, W and H (and the shift of W).
    void SetGeometry(int32_t pixelSize, int32_t width, int32_t height) noexcept;
    // The lock and unlock proper; the caller holds the image's and the section's locks.
    int16_t LockBlock(QelZMemVirtual* store, QelZTccbPixelBlock* lock, int32_t column, int32_t row,
                      uint8_t modify, uint8_t noCopy);
    int16_t UnlockBlock(QelZMemVirtual* store, QelZTccbPixelBlock* lock, uint8_t changed);
    // Whether the block behind a handle has other owners (store lock taken inside).
    static bool IsShared(QelZMemVirtual* store, int32_t handle);
    // Forgets the default block and the table without touching the store (an image whose
    // references were never taken).
    void ForgetBlocks() noexcept;
    // Makes the edge blocks of a duplicated rectangle equal to the default block outside rect.
    int16_t ClearOutside(const _QELZRECT& rect, const _QELZRECT& blocks);

    int32_t m_nBlockWidthShift;           // log2 of W
};
