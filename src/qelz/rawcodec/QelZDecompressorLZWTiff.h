// QelZDecompressorLZWTiff: expands one LZW-compressed TIFF strip (compression 5) at a time into a
// buffer of exactly the strip's rows x bytes per row, then undoes the horizontal differencing
// predictor (predictor 2) for 8- and 16-bit samples.
//
// Codes are 9 to 12 bits wide. TIFF 6.0 data are read most significant bit first and the width
// grows one code early (when the next free entry passes 2^width - 2); the old pre-6.0 data, which
// start with the bytes 0x00 and a byte with its low bit set, are read least significant bit first
// and grow one code later. Code 256 clears the table, 257 ends the strip; running out of bits
// ends it too. The table holds 5119 entries (the largest 12-bit code plus 1024 spare).
//
// Each entry remembers where its string was written in the output, so a code's string is
// copied from there instead of being rebuilt from its prefix chain.
//
// Hostile input: the strip never decodes into more than the bytes the geometry asks for; a code
// beyond the next free entry, a strip that does not start with a clear code, a table overflow, or
// data that end before the buffer is full fail with -1, and the strip number stays -1.
#pragma once

#include <cstdint>

#include "qelz/runtime/QelZBuffer.h"
#include "qelz/runtime/QelZObjContents.h"

class QelZTiffExifIFD;

class QelZDecompressorLZWTiff : public QelZObjContents {
public:
    static constexpr int32_t kTableSize = 5119;

    QelZDecompressorLZWTiff();
    ~QelZDecompressorLZWTiff() override;
    QelZDecompressorLZWTiff(const QelZDecompressorLZWTiff&) = delete;
    QelZDecompressorLZWTiff& operator=(const QelZDecompressorLZWTiff&) = delete;

    // Reads the geometry (rows per strip, width, length, bits per sample, samples per pixel,
    // planar configuration, predictor, tile width and length) from the directory. bigEndian
    // tells the file's byte order, in which 16-bit predictor samples are accumulated. 0.
    int16_t InitData(const QelZTiffExifIFD& ifd, bool bigEndian = false);
    // Expands byteCount bytes of strip stripIndex into the decoded buffer and undoes the
    // predictor. 0; -1 for bad geometry, an empty or corrupt strip, or no memory.
    int16_t DecodeLzwBuffer(const unsigned char* data, int32_t byteCount, int32_t stripIndex);
    unsigned char* GetDecodeBuffer() { return m_DecodeBuffer.GetData(); }
    // Bytes of the decoded buffer (the last strip's rows x bytes per row).
    int32_t GetDecodeBufferSize() const { return m_DecodeBuffer.GetCount(); }
    // The strip the decoded buffer holds; -1 for none.
    int32_t GetStripeNo() const { return m_nStripNo; }
    // Frees the table and the buffer and forgets the geometry.
    void LZWCleanup();

    // Bytes per row of the image, and of a tile row (0 without both tile tags).
    int64_t TIFFScanlineSize() const;
    int64_t TIFFTileRowSize() const;
    // Rows of strip stripIndex: rows per strip, fewer for the last strip; 0 past the image.
    int32_t StripRows(int32_t stripIndex) const;
    // Predictor accumulation over one row of bytes (stride samples apart).
    static void horAcc8(unsigned char* row, int64_t bytes, int32_t stride);
    static void horAcc16(unsigned char* row, int64_t bytes, int32_t stride, bool bigEndian);

private:
    struct Entry {
        const unsigned char* src;  // where the string was written (a root: in m_Roots)
        int32_t length;            // 0 for an entry not in use
    };
    // Allocates the table; false without memory.
    bool LZWSetupDecode();
    // Expands into out[0, count); true when the buffer was filled.
    template <bool kOldStyle>
    bool Expand(unsigned char* out, int32_t count);

    QelZBuffer<Entry> m_Table;
    // The 256 one-byte strings, padded so that 8-byte copies may read past the last.
    unsigned char m_Roots[256 + 8] = {};
    QelZBuffer<unsigned char> m_DecodeBuffer;
    const unsigned char* m_pInput;
    int32_t m_nInputBytes;
    int32_t m_nStripNo;
    bool m_bOldStyle;

    int32_t m_nRowsPerStrip, m_nWidth, m_nLength, m_nBitsPerSample, m_nSamplesPerPixel;
    int32_t m_nPlanar, m_nPredictor;
    bool m_bTiled;
    int32_t m_nTileLength, m_nTileWidth;
    bool m_bBigEndian;
};
