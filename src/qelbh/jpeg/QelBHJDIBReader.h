// QelBHJDIBReader: an encoder image source over a 24- or 32-bit bitmap in memory that it does
// not own. Samples are converted to Y, Cb or Cr on request; positions beyond the right and
// bottom edges repeat the last column and row, a request wholly outside gives 0.
#pragma once

#include <cstdint>

#include "qelbh/jpeg/QelBHJImageReader.h"

struct tagQEL_WBITMAPINFO;

class QelBHJDIBReader : public QelBHJImageReader {
public:
    // Throws QelBHJXERR(4096) for a null header or pixel pointer, 4097 for a compressed bitmap
    // or one that is not 24 or 32 bits per pixel.
    QelBHJDIBReader(const tagQEL_WBITMAPINFO* info, const void* bits);
    ~QelBHJDIBReader() override;

    void GetImage(int32_t x, int32_t y, int32_t w, int32_t h, int32_t component, int32_t* out) override;
    bool GetImageYCC(int32_t x, int32_t y, int32_t w, int32_t h, int16_t* const planes[3], int32_t stride) override;
    // A baseline YCbCr 4:2:0 description with the standard tables; densities from the header's
    // pixels per metre.
    void GetImageInfo(QELBHJIMAGEINFO* info) override;
    QelBHJImageReader* Dup4Reference() const override;

    void SetImageInfo();

    int32_t m_Width = 0;
    int32_t m_Height = 0;        // absolute value of the header's height
    int32_t m_BitsPerPixel = 0;  // 24 or 32
    int32_t m_LineBytes = 0;     // row stride; negative when rows are stored top-down
    const uint8_t* m_pBits = nullptr;
    const tagQEL_WBITMAPINFO* m_pInfo = nullptr;
};

// Fills the image description shared by the 8-bit sources: baseline YCbCr with Cb and Cr
// halved both ways, components 1 to 3, the standard tables.
void QelBHJFillYCC420Info(QELBHJIMAGEINFO* info, int32_t width, int32_t height, int32_t xDensity,
                          int32_t yDensity) noexcept;

// The shared colour conversion table repacked for converting all three components at once:
// entry v of each colour holds that colour's Y, Cb and Cr terms, each raised by kBias, in three
// 21-bit fields; the sum of a pixel's three entries holds the three sums, exactly those of the
// table (each field stays below 2^19, so no field carries into the next).
class QelBHJPackedYCC {
public:
    static constexpr int32_t kShift = 21;
    static constexpr uint64_t kMask = (uint64_t(1) << kShift) - 1;
    static constexpr int32_t kBias = 65536;

    static const QelBHJPackedYCC& Get();

    // Y, Cb and Cr of n pixels (blue, green, red first) kStep bytes apart.
    template <int32_t kStep>
    void ConvertRow(const uint8_t* p, int32_t n, int16_t* py, int16_t* pb, int16_t* pr) const noexcept {
        for (int32_t c = 0; c < n; ++c, p += kStep) {
            const uint64_t sum = b[p[0]] + g[p[1]] + r[p[2]];
            py[c] = int16_t(int32_t(sum & kMask) + offset[0]);
            pb[c] = int16_t(int32_t((sum >> kShift) & kMask) + offset[1]);
            pr[c] = int16_t(int32_t(sum >> (2 * kShift)) + offset[2]);
        }
    }

    // Y, Cb and Cr of n pixels of four bytes (blue, green, red, unused): sixteen at a time
    // where the processor has AVX2 and the table is reproduced by the vector form, else as
    // ConvertRow<4>. Equal to ConvertRow<4> in every case.
    void ConvertRow4(const uint8_t* p, int32_t n, int16_t* py, int16_t* pb, int16_t* pr) const noexcept;

    uint64_t r[256], g[256], b[256];
    int32_t offset[3];  // each component's offset, less the three biases

    // The vector form of the table: term k (component k / 3, colour k % 3 as red, green, blue)
    // of a value v is sign[k] x floor((v x (hi[k] x 65536 + lo[k]) + 2^18) / 2^19), computed as
    // (v x hi[k] + ((v x lo[k]) >> 16) + 4) >> 3; the factors are those of the table times 2^27,
    // whole numbers for single-precision factors of 1/16 and above. vector is set when every
    // term of every value equals the table's entry.
    static constexpr int32_t kTermSigns[9] = {1, 1, 1, -1, -1, 1, 1, -1, -1};
    int32_t termHi[9] = {}, termLo[9] = {}, termSign[9] = {};
    bool vector = false;

private:
    QelBHJPackedYCC() noexcept;
};
