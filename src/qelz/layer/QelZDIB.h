// QelZDIB: a device-independent bitmap in memory, laid out as a BMP file's bitmap information
// header (optionally followed by its three colour masks) and the pixel rows. Rows are padded to
// a multiple of 4 bytes and stored bottom-up (positive height) or top-down (negative height).
//
// Depths made here: 24 bits (blue, green, red bytes), 32 bits (blue, green, red and a fourth
// byte; with colour masks unless the flag kNoMasks is given, the masks being the standard
// 0x00FF0000 red, 0x0000FF00 green, 0x000000FF blue), 48 bits (three 16-bit samples blue,
// green, red) and 64 bits (four 16-bit samples, the fourth last). Samples of 48 and 64 bits
// hold 12 significant bits: a byte value v is stored as v << 4.
//
// Pixel access counts lines from the top of the picture whatever the storage order, so line 0
// is the first row in memory of a top-down bitmap and the last one of a bottom-up bitmap.
// A bitmap belongs to one thread at a time.
#pragma once

#include <cstdint>

// The 40-byte bitmap information header of the BMP format.
struct tagQEL_WBITMAPINFOHEADER {
    uint32_t biSize;           // 40
    int32_t biWidth;
    int32_t biHeight;          // negative: rows stored top-down
    uint16_t biPlanes;         // 1
    uint16_t biBitCount;
    uint32_t biCompression;    // kCompressionRGB or kCompressionBitFields
    uint32_t biSizeImage;      // row pitch x |height|
    int32_t biXPelsPerMeter;
    int32_t biYPelsPerMeter;
    uint32_t biClrUsed;
    uint32_t biClrImportant;
};
static_assert(sizeof(tagQEL_WBITMAPINFOHEADER) == 40, "the BMP information header is 40 bytes");

class QelZDIB {
public:
    // Added to a bit count of 32: no colour masks follow the header.
    static constexpr int32_t kNoMasks = 0x8000;
    static constexpr uint32_t kCompressionRGB = 0;
    static constexpr uint32_t kCompressionBitFields = 3;
    // The largest pixel area in bytes that Create makes (the header's size field is 32-bit and
    // positions in the pixels are signed 32-bit).
    static constexpr int64_t kMaxImageBytes = 0x7FFFFFFF;

    // An empty bitmap: no header, no pixels.
    QelZDIB() noexcept = default;
    // Frees the memory the bitmap allocated.
    virtual ~QelZDIB();
    QelZDIB(const QelZDIB&) = delete;
    QelZDIB& operator=(const QelZDIB&) = delete;

    // Makes a new bitmap of width x |height| pixels, top-down for a negative height, of bits
    // 24, 32, 48 or 64 per pixel (32 + kNoMasks: 32 bits without colour masks); its pixels are
    // all zero bytes. The old bitmap is replaced only when the new one was made. False for
    // another depth, a width below 1, a height of 0 or INT32_MIN, pixels of more than
    // kMaxImageBytes, or no memory.
    virtual bool Create(int32_t width, int32_t height, int32_t bits);

    // The pixel at column x of a line counted from the top, as a 32-bit value whose bytes from
    // the lowest are blue, green, red and a fourth byte: the fourth pixel byte of 32 bits, 0
    // for 24 and 48 bits. A 16-bit sample v gives v >> 4, or 255 from 4096 on. 0 outside the
    // bitmap.
    uint32_t GetPixel(int32_t x, int32_t line) const noexcept;
    // Stores a value of that form at column x of line y (from the top) in the bitmap's format;
    // nothing outside the bitmap.
    void SetPixel(int32_t x, int32_t y, uint32_t value) noexcept;

    // The header's width, signed height and bit count; 0 without a bitmap.
    int32_t GetWidth() const noexcept { return m_pHeader ? m_pHeader->biWidth : 0; }
    int32_t GetHeight() const noexcept { return m_pHeader ? m_pHeader->biHeight : 0; }
    int32_t GetBitCount() const noexcept { return m_pHeader ? m_pHeader->biBitCount : 0; }
    // The number of lines, |height|.
    int32_t GetLineCount() const noexcept { return m_nLines; }
    // Bytes from one row in memory to the next: ((width x bits + 31) / 32) x 4.
    int32_t GetLineBytes() const noexcept { return m_nLineBytes; }
    const tagQEL_WBITMAPINFOHEADER* GetHeader() const noexcept { return m_pHeader; }
    // The first row in memory.
    unsigned char* GetPixelPointer() noexcept { return m_pPixels; }
    const unsigned char* GetPixelPointer() const noexcept { return m_pPixels; }
    // The first byte of a line counted from the top; null outside the bitmap.
    unsigned char* GetLinePointer(int32_t line) noexcept;
    const unsigned char* GetLinePointer(int32_t line) const noexcept;
    bool IsAlive() const noexcept { return m_pPixels != nullptr; }

    // ((width x bitCount + 31) / 32) x 4.
    static int64_t CalcLineBytes(int64_t width, int64_t bitCount) noexcept {
        return (width * bitCount + 31) / 32 * 4;
    }

private:
    void Free() noexcept;

    unsigned char* m_pMemory = nullptr;             // owned: header, masks, pixels
    tagQEL_WBITMAPINFOHEADER* m_pHeader = nullptr;  // in m_pMemory
    unsigned char* m_pPixels = nullptr;             // in m_pMemory
    int32_t m_nLines = 0;
    int32_t m_nLineBytes = 0;
};
