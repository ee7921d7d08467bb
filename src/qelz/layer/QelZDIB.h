// QelZDIB: the device-independent bitmap. One packed block holds a 40-byte header laid out as a
// BMP file's bitmap information header, then (with bit fields) three 32-bit colour masks red,
// green, blue, then the palette of colour quads, then the pixel rows, then spare bytes. The
// object either owns that block or wraps a header block and pixel memory that belong to somebody
// else (Handle, SetPixelPointer, SetLineBytes).
//
// Depths: 1, 4 and 8 bits (palette indices; 1 bit most significant bit first, 4 bits high
// nibble first), 16 bits (a little-endian word split by the masks, 5-6-5 by default), 24 bits
// (blue, green, red), 32 bits (blue, green, red, fourth byte; made with bit fields red
// 0x00FF0000, green 0x0000FF00, blue 0x000000FF unless the no-mask flag is given), 48 bits (three
// 16-bit samples blue, green, red) and 64 bits (four samples, the fourth last). Samples of 48 and
// 64 bits hold 12 significant bits: a byte value v is stored as v << 4 and a sample s reads as
// s >> 4, or 255 above 4095.
//
// Rows are padded to a multiple of 4 bytes ((width x bits + 31) / 32 x 4) and stored bottom-up
// (positive height) or top-down (negative height). Every row and pixel operation counts rows
// from the top of the picture whatever the storage order.
//
// Operations return 1 for success and 0 for failure (null for pointers). Every size is computed
// in 64 bits; a block larger than INT32_MAX bytes is refused rather than wrapped. A bitmap, its
// sequential-read state included, belongs to one thread at a time.
#pragma once

#include <cstdint>

#include "qelz/geometry/QelZRect.h"
#include "qelz/runtime/QelZVector.h"

// The 40-byte bitmap information header of the BMP format, in host byte order.
struct tagQEL_WBITMAPINFOHEADER {
    uint32_t biSize;           // 40
    int32_t biWidth;
    int32_t biHeight;          // negative: rows stored top-down
    uint16_t biPlanes;         // 1
    uint16_t biBitCount;
    uint32_t biCompression;    // 0 plain, 1 RLE8, 2 RLE4, 3 bit fields
    uint32_t biSizeImage;      // row bytes x |height|
    int32_t biXPelsPerMeter;
    int32_t biYPelsPerMeter;
    uint32_t biClrUsed;        // palette entries; 0: the maximum for the depth
    uint32_t biClrImportant;
};
static_assert(sizeof(tagQEL_WBITMAPINFOHEADER) == 40, "the BMP information header is 40 bytes");

// A palette entry or a colour read from a pixel. Read as one little-endian 32-bit value it is
// 0xXXRRGGBB.
struct tagQEL_WRGBQUAD {
    uint8_t rgbBlue;
    uint8_t rgbGreen;
    uint8_t rgbRed;
    uint8_t rgbReserved;
};
static_assert(sizeof(tagQEL_WRGBQUAD) == 4, "a colour quad is 4 bytes");

inline bool operator==(const tagQEL_WRGBQUAD& a, const tagQEL_WRGBQUAD& b) noexcept {
    return a.rgbBlue == b.rgbBlue && a.rgbGreen == b.rgbGreen && a.rgbRed == b.rgbRed &&
           a.rgbReserved == b.rgbReserved;
}
inline bool operator!=(const tagQEL_WRGBQUAD& a, const tagQEL_WRGBQUAD& b) noexcept { return !(a == b); }

// The header followed by its colour table. The program passes a header pointer where a bitmap
// info is expected and the reverse.
struct tagQEL_WBITMAPINFO {
    tagQEL_WBITMAPINFOHEADER bmiHeader;
    tagQEL_WRGBQUAD bmiColors[1];
};

class QelZDIB {
public:
    // Added to a bit count: no colour masks follow the header (refused with 16 bits).
    static constexpr int32_t kNoMasks = 0x8000;
    static constexpr uint32_t kCompressionRGB = 0;
    static constexpr uint32_t kCompressionRLE8 = 1;
    static constexpr uint32_t kCompressionRLE4 = 2;
    static constexpr uint32_t kCompressionBitFields = 3;
    // The largest block (header, masks, palette, pixels and spare bytes) a bitmap is made with.
    static constexpr int64_t kMaxBlockBytes = 0x7FFFFFFF;
    // Kinds of CreateDIB: header (and masks) only; with the palette; with palette and pixels.
    static constexpr uint32_t kKindHeader = 0;
    static constexpr uint32_t kKindPalette = 1;
    static constexpr uint32_t kKindPixels = 2;

    // ---- Construction ------------------------------------------------------------------------

    // An empty bitmap: no header, nothing owned.
    QelZDIB() noexcept = default;
    // Starts empty and creates the bitmap as Create(const tagQEL_WBITMAPINFOHEADER*) does (a
    // null header leaves it empty).
    explicit QelZDIB(const tagQEL_WBITMAPINFOHEADER* header);
    // Starts empty with `spare` spare bytes and creates an owned bitmap of that size and depth
    // (empty when it cannot be made).
    QelZDIB(int32_t width, int32_t height, int32_t bits, int32_t spare = 0);
    // Frees the owned block.
    virtual ~QelZDIB();
    // Copies are made with Create(const QelZDIB&) or assignment.
    QelZDIB(const QelZDIB&) = delete;
    // Create(other); the bitmap is returned whether or not the copy was made.
    QelZDIB& operator=(const QelZDIB& other);
    // Handle(header).
    QelZDIB& operator=(tagQEL_WBITMAPINFOHEADER* header);

    // Makes an owned bitmap of width x |height| pixels (top-down for a negative height) with a
    // full palette for 1, 4 and 8 bits, masks for 16 and 32 bits (none for 32 + kNoMasks), all
    // pixel and palette bytes zero, and m_ulSpareBytes spare bytes. The old bitmap is replaced
    // only when the new one was made: 0 for an invalid depth, 16 + kNoMasks, a width below 1, a
    // height of 0 or INT32_MIN, a block beyond kMaxBlockBytes or no memory.
    virtual uint8_t Create(int32_t width, int32_t height, int32_t bits);
    // Create with the header's width, height and bit count (no masks unless biCompression is 3),
    // then the header's resolutions and important colours. 0 for null.
    uint8_t Create(const tagQEL_WBITMAPINFOHEADER* header);
    // As above, then the masks (with bit fields) and every palette entry of the new bitmap from
    // the source's entry of the same index (0 where the source has none). The source must be a
    // block Handle accepts; otherwise 0 and the bitmap as it was.
    uint8_t Create(const tagQEL_WBITMAPINFO* info);
    // An owned copy of other: header, masks, palette, spare byte count and pixels (row by row
    // when other's rows are longer or shorter than the natural row size). 0 with the bitmap as
    // it was when other is empty or the copy cannot be made; copying itself does nothing (1).
    uint8_t Create(const QelZDIB& other);

    // Allocates a block and fills its header (see the .cpp): kind 0 header and masks, 1 with the
    // palette, 2 with palette and pixel rows, plus `spare` bytes. *outSize (optional) receives
    // the block size, 0 on failure. Null for an invalid depth, 16 + kNoMasks, a width below 1, a
    // height of 0 or INT32_MIN, a palette count above the maximum (kinds 1 and 2), a negative
    // spare count, a block beyond kMaxBlockBytes or no memory. Free it with DeleteDIB.
    static tagQEL_WBITMAPINFOHEADER* CreateDIB(int32_t width, int32_t height, int32_t bits, uint32_t kind,
                                                int32_t paletteCount, int32_t* outSize, int32_t spare);
    // Frees a block from CreateDIB; 0 for null.
    static uint8_t DeleteDIB(tagQEL_WBITMAPINFOHEADER* header);

    // Takes a header block in place without owning it: the masks, palette and pixels are taken
    // to follow the header as CreateDIB lays them out, so only blocks made by CreateDIB or by
    // this class (or checked as thoroughly) may be given. Refused (0, bitmap left without
    // header, nothing freed): null, RLE, biSize other than 40, an invalid depth, a biClrUsed
    // above the maximum, 16 bits without bit fields, a width below 1 or a height of 0 or
    // INT32_MIN, a block beyond kMaxBlockBytes, or with a compression other than 0 a
    // biSizeImage other than the pixel bytes.
    uint8_t Handle(tagQEL_WBITMAPINFOHEADER* header);
    // Rewrites the header inside the owned block for a new size and depth when the block holds
    // header, masks, palette, pixel rows and `spare` bytes; then Handle. 0 with nothing changed
    // otherwise (no header, the header not at the start of the owned block, nothing owned, the
    // depth or palette refused by CreateDIB's rules, or too little room).
    uint8_t ReinitializeDIB(int32_t width, int32_t height, int32_t bits, uint32_t kind, int32_t paletteCount,
                            int32_t spare);
    // Frees the owned block and owns the given one (from CreateDIB) instead. The header is
    // forgotten when it lay in the freed block; returns memory.
    void* SetAllocatedMemory(void* memory);
    // Frees the owned block (1; a header that lay in it is forgotten); 0 when nothing is owned.
    uint8_t FreeMemory();
    // Frees the owned block and forgets the header (1); 0 when nothing was owned (the header is
    // then kept).
    uint8_t Delete();
    // Replaces the pixel pointer (memory the bitmap does not own); returns it.
    const void* SetPixelPointer(const void* pixels);
    // Replaces the row size (bytes from one stored row to the next), the image bytes (row size x
    // row count, also written to biSizeImage) and the total bytes; returns the new row size, 0
    // for 0, a size beyond the signed 32-bit range or a bitmap without header.
    uint32_t SetLineBytes(uint32_t bytes);

    // ---- Static calculations -----------------------------------------------------------------

    // (width x bits + 31) / 32 x 4.
    static int64_t CalcLineBytes(int64_t width, int64_t bits) noexcept { return (width * bits + 31) / 32 * 4; }
    // |height| x row bytes.
    static int64_t CalcImageBytes(int64_t width, int64_t height, int64_t bits) noexcept {
        return (height < 0 ? -height : height) * CalcLineBytes(width, bits);
    }
    static int64_t CalcPaletteBytes(uint32_t count) noexcept { return int64_t(count) * 4; }
    // 2, 16 or 256 for 1, 4 and 8 bits, 0 for 16, 24, 32, 48 and 64 (kNoMasks ignored); -1 for
    // any other bit count.
    static int32_t CalcPaletteNum(int32_t bits) noexcept;
    // -1 for an invalid depth or a count above the maximum; else count, or the maximum for 0.
    static int32_t CheckPaletteNum(int32_t bits, uint32_t count) noexcept;
    static int32_t CalcMaskBytes(int32_t bits) noexcept { return bits == 16 || bits == 32 ? 12 : 0; }
    static int32_t CalcMaskBytesFromCompression(int32_t compression) noexcept { return compression == 3 ? 12 : 0; }
    static uint8_t IsRLECompression(const tagQEL_WBITMAPINFOHEADER* header) noexcept;
    // Dots per inch to dots per metre: ((dpi x 10000) >> 1) / 127, the value of 429,496 above it.
    static uint32_t DPItoDPM(uint32_t dpi) noexcept;
    // Dots per metre to dots per inch, rounded to nearest.
    static uint32_t DPMtoDPI(uint32_t dpm) noexcept;

    // ---- Queries -----------------------------------------------------------------------------

    uint8_t IsAlive() const noexcept { return m_pHeader != nullptr; }
    uint8_t IsHandle() const noexcept { return m_pMemory == nullptr; }
    tagQEL_WBITMAPINFOHEADER* GetHeader() noexcept { return m_pHeader; }
    const tagQEL_WBITMAPINFOHEADER* GetHeader() const noexcept { return m_pHeader; }
    operator tagQEL_WBITMAPINFOHEADER*() noexcept { return m_pHeader; }
    operator const tagQEL_WBITMAPINFOHEADER*() const noexcept { return m_pHeader; }
    operator tagQEL_WBITMAPINFO*() noexcept { return reinterpret_cast<tagQEL_WBITMAPINFO*>(m_pHeader); }
    operator const tagQEL_WBITMAPINFO*() const noexcept {
        return reinterpret_cast<const tagQEL_WBITMAPINFO*>(m_pHeader);
    }
    // The first stored row.
    unsigned char* GetPixelPointer() noexcept { return m_pPixel; }
    const unsigned char* GetPixelPointer() const noexcept { return m_pPixel; }
    int32_t GetLineBytes() const noexcept { return m_lLineBytes; }
    int32_t GetImageBytes() const noexcept { return m_lImageBytes; }
    // 40 + mask bytes + 4 x palette count + image bytes.
    uint32_t GetTotalBytes() const noexcept { return m_ulTotalBytes; }
    int32_t GetPaletteNum() const noexcept { return m_lPaletteNum; }
    int32_t GetWidth() const noexcept { return m_pHeader ? m_pHeader->biWidth : 0; }
    int32_t GetHeight() const noexcept { return m_pHeader ? m_pHeader->biHeight : 0; }
    // |height|.
    int32_t GetLineCount() const noexcept;
    int32_t GetBitCount() const noexcept { return m_pHeader ? m_pHeader->biBitCount : 0; }
    // Each output optional; 0 without a header.
    uint8_t GetSize(int32_t* width, int32_t* height, int32_t* bits) const noexcept;
    // The rectangle from the point to point + (width, row count); empty at the point without a
    // header.
    QelZRect GetSizeRect(const QelZPoint& p) const noexcept { return GetSizeRect(p.x, p.y); }
    QelZRect GetSizeRect(int32_t x, int32_t y) const noexcept;
    // biSize, + 4 x palette count with bit 0 of flags, + 12 with bit 1 when biCompression is 3;
    // -1 without a header.
    int32_t GetHeaderSize(uint32_t flags) const noexcept;

    // ---- Palette, masks, resolution ----------------------------------------------------------

    // The entry, all zero when index is not below the palette count.
    tagQEL_WRGBQUAD GetPalette(uint32_t index) const noexcept;
    uint8_t GetPalette(uint32_t index, tagQEL_WRGBQUAD* out) const noexcept;
    uint8_t SetPalette(uint32_t index, tagQEL_WRGBQUAD value) noexcept;
    // Mask 0 red, 1 green, 2 blue; 0 without masks or for another index.
    uint32_t GetMask(uint32_t index) const noexcept;
    // Writes one mask; the derived bit counts and shifts follow only with the next Handle.
    uint8_t SetMask(uint32_t index, uint32_t value) noexcept;
    uint8_t SetDPI(uint32_t x, uint32_t y) noexcept;
    uint8_t GetDPI(uint32_t* x, uint32_t* y) const noexcept;

    // ---- Other operations --------------------------------------------------------------------

    // Sets the bytes after each bottom-up row's last pixel byte to value (a top-down or RLE
    // bitmap is left unchanged).
    uint8_t Init4BytePadding(unsigned char value) noexcept;
    // Copies masks, palette and pixels (and the spare bytes when they follow the pixels in both
    // blocks) from a different bitmap of equal width, height and bit count with the same mask
    // and palette layout and natural row size; long rows are copied row by row. 0 otherwise.
    uint8_t CopyEqual(const QelZDIB& other);
    // The first byte of a row counted from the top; null outside 0 .. row count - 1 or without
    // a header.
    virtual unsigned char* GetLineAddress(int32_t row) const noexcept;
    // The byte that holds the pixel; null outside the bitmap.
    unsigned char* GetPixelAddress(const _QELZPOINT& p) const noexcept;

    // ---- Pixel access ------------------------------------------------------------------------

    // The stored pixel: 1 and 4 bits give one byte holding the index, 8 to 64 bits copy bit
    // count / 8 bytes. 0 outside the bitmap, for null or without a header.
    uint8_t GetPixel(int32_t x, int32_t y, unsigned char* out) const noexcept;
    uint8_t GetPixel(const _QELZPOINT& p, unsigned char* out) const noexcept { return GetPixel(p.x, p.y, out); }
    // Stores a pixel: from 8 bits up bit count / 8 bytes; 4 bits the low nibble of the first
    // byte; 1-bit bitmaps refuse.
    uint8_t SetPixel(int32_t x, int32_t y, const unsigned char* in) noexcept;
    uint8_t SetPixel(const _QELZPOINT& p, const unsigned char* in) noexcept { return SetPixel(p.x, p.y, in); }
    // The pixel as a colour: the palette entry (zero beyond the palette), the channels of a
    // 16-bit word by the masks, blue, green, red of 24 bits, the 4 bytes of 32 bits as stored,
    // the samples of 48 and 64 bits as bytes.
    uint8_t GetPixel(int32_t x, int32_t y, tagQEL_WRGBQUAD* out) const noexcept;
    uint8_t GetPixel(const _QELZPOINT& p, tagQEL_WRGBQUAD* out) const noexcept { return GetPixel(p.x, p.y, out); }
    // The same by value, all zero when it cannot be read.
    tagQEL_WRGBQUAD GetPixel(int32_t x, int32_t y) const noexcept;
    tagQEL_WRGBQUAD GetPixel(const _QELZPOINT& p) const noexcept { return GetPixel(p.x, p.y); }
    // Stores a colour: 16 bits as 5-6-5 whatever the masks, 24 and 32 bits the first 3 or 4
    // bytes, 48 and 64 bits each byte << 4. Palette depths refuse.
    uint8_t SetPixel(int32_t x, int32_t y, tagQEL_WRGBQUAD value) noexcept;
    uint8_t SetPixel(const _QELZPOINT& p, tagQEL_WRGBQUAD value) noexcept { return SetPixel(p.x, p.y, value); }

    // Copies the row's line bytes out of or into the bitmap.
    uint8_t GetHLine(int32_t row, unsigned char* dst) const noexcept;
    uint8_t SetHLine(int32_t row, const unsigned char* src) noexcept;
    // Writes width colour quads for the row (4 bytes each; see the .cpp for each depth).
    uint8_t GetHLineUpConverting(int32_t row, unsigned char* dst) const noexcept;

    // Prepares reading rows from `first` towards `end`: m_pSeqAddress becomes row first's
    // address and m_lSeqStep the byte distance to the next row in that direction. Needs a header,
    // 0 <= first < row count and 0 <= end <= row count.
    uint8_t SeqReadInit(int32_t first, int32_t end) noexcept;

    // ---- Run-length images -------------------------------------------------------------------

    // Bytes of the block DecodeRLE fills: 40 + 4 x palette count + height x row bytes; 0 for
    // null, a negative height, a compression other than 1 or 2, a depth other than 4 or 8 or a
    // biClrUsed above the maximum.
    static int64_t CalcDecodeBufferSize(const tagQEL_WBITMAPINFOHEADER* header) noexcept;
    // Decodes the RLE8 or RLE4 image that src describes into the block dst of dstBytes bytes:
    // src's header with compression 0 and the pixel bytes as image size, src's palette, then the
    // plain rows, cleared to index 0 first. data holds dataBytes bytes of the encoded stream
    // (null: the stream follows src's palette, and dataBytes counts from there). Nothing is read
    // past the data nor written past dstBytes. 1 when the stream ends with an end-of-bitmap code
    // or an end of line after the last row; 0 for a bottom-up height, another compression or
    // depth, a block too small, or data that ends first.
    static uint8_t DecodeRLE(const tagQEL_WBITMAPINFOHEADER* src, tagQEL_WBITMAPINFOHEADER* dst, const void* data,
                             int64_t dataBytes, int64_t dstBytes) noexcept;
    // Encoding is not provided: 0.
    static uint8_t EncodeRLE(tagQEL_WBITMAPINFOHEADER* srcHeader, void* srcPixels, tagQEL_WBITMAPINFOHEADER* dstHeader,
                             void* dst, uint32_t* dstBytes) noexcept;

    // ---- State readers and producers work with directly --------------------------------------

    // Sequential reading: the current row and the signed step to the next one.
    unsigned char* m_pSeqAddress = nullptr;
    int32_t m_lSeqStep = 0;
    // Extra bytes allocated after the pixels by the next Create (and left by ReinitializeDIB).
    uint32_t m_ulSpareBytes = 0;
    // Margin counts, cleared whenever a header is taken; the third is the number of extra
    // columns at the right end of each row of a producer that decodes into wider rows.
    int32_t m_lMargin[4] = {0, 0, 0, 0};

protected:
    // The channel (0 red, 1 green, 2 blue, 3 uncovered bits) of a masked pixel word as a byte.
    uint8_t Channel(uint32_t pixel, int k) const noexcept;

    unsigned char* m_pMemory = nullptr;             // owned block, freed with array delete
    tagQEL_WBITMAPINFOHEADER* m_pHeader = nullptr;  // header in use; null: empty
    tagQEL_WBITMAPINFOHEADER* m_pHandled = nullptr;
    unsigned char* m_pPixel = nullptr;
    tagQEL_WRGBQUAD* m_pPalette = nullptr;
    uint32_t* m_pMask = nullptr;                    // red, green, blue; null without bit fields
    int32_t m_lLineBytes = 0;
    int32_t m_lImageBytes = 0;
    uint32_t m_ulTotalBytes = 0;
    int32_t m_lMaskBytes = 0;
    int32_t m_lPaletteNum = 0;
    int32_t m_lMaskBitCount[4] = {0, 0, 0, 0};
    int32_t m_lMaskShift[4] = {0, 0, 0, 0};
    int32_t m_lSeqLine = 0;
    int32_t m_lSeqEndLine = 0;

private:
    // Forgets the header and everything derived from it (nothing is freed).
    void Forget() noexcept;
    // Takes a block this object made (owned from now on).
    uint8_t Own(tagQEL_WBITMAPINFOHEADER* block, int64_t blockBytes);

    int64_t m_nOwnedBytes = 0;  // size of m_pMemory when this class allocated it; 0 unknown
    uint32_t m_ulUncoveredMask = 0;  // bits of the pixel word that no mask covers
};
