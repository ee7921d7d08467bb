// QelZEncoderLZWTiff: compresses the bytes of one TIFF strip into a growing buffer with TIFF 6.0
// LZW (9- to 12-bit codes, most significant bit first, clear 256, end of information 257), after
// the horizontal differencing predictor (predictor 2) of 8- and 16-bit samples when the image
// asks for it.
//
// Strings are found through an open-addressed hash table of 9001 entries. The table is reset
// (with a clear code) when it is full at code 4094, and whenever the compression ratio measured
// every 10000 input bytes has not improved. Every strip is an independent stream that starts
// with a clear code; an empty strip is the end-of-information code alone.
#pragma once

#include <cstdint>

#include "qelz/runtime/QelZBuffer.h"
#include "qelz/runtime/QelZObjContents.h"

class QelZTiffExifIFD;

class QelZEncoderLZWTiff : public QelZObjContents {
public:
    static constexpr int32_t kHashSize = 9001;

    QelZEncoderLZWTiff();
    ~QelZEncoderLZWTiff() override;
    QelZEncoderLZWTiff(const QelZEncoderLZWTiff&) = delete;
    QelZEncoderLZWTiff& operator=(const QelZEncoderLZWTiff&) = delete;

    // Reads the image description (predictor, bits per sample, samples per pixel, planar
    // configuration, tiles, width) and allocates the hash table. bigEndian tells the byte order
    // in which 16-bit samples lie in the strips. 0, or -1 without memory.
    int16_t InitData(const QelZTiffExifIFD& ifd, bool bigEndian = false);
    // Encodes one strip; with predictor 2 the data are overwritten with their differences. 0, or
    // -1 (no hash table, a negative count, or no memory for the buffer).
    int16_t EncodeLzwBuffer(unsigned char* data, int32_t byteCount);
    const unsigned char* GetEncodeBuffer() const { return m_EncodeBuffer.GetData(); }
    int32_t GetEncodeBufferSize() const { return m_nEncodedBytes; }
    // Frees the hash table and forgets the description; the encode buffer stays.
    void LZWCleanup();

    int64_t TIFFScanlineSize() const;
    int64_t TIFFTileRowSize() const;
    // Predictor differencing of one row (stride samples apart).
    static void horDiff8(unsigned char* row, int64_t bytes, int32_t stride);
    static void horDiff16(unsigned char* row, int64_t bytes, int32_t stride, bool bigEndian);

private:
    struct HashEntry {
        int32_t key;  // negative: empty
        uint16_t code;
    };
    bool TIFFWriteBufferSetup(int32_t size);
    void LZWPreEncode();
    void cl_hash();
    bool LZWEncode(const unsigned char* data, int32_t count);
    bool LZWPostEncode();
    // Doubles the buffer's capacity, keeping what was written; false without memory.
    bool TIFFFlushData1();
    inline void PutCode(uint32_t code);

    QelZBuffer<HashEntry> m_Hash;
    QelZBuffer<unsigned char> m_EncodeBuffer;
    unsigned char* m_pOut;
    unsigned char* m_pOutLimit;
    int32_t m_nEncodedBytes;

    uint16_t m_nWidth, m_nMaxCode, m_nFreeCode, m_nPending;
    uint32_t m_nReservoir;
    int32_t m_nReservoirBits;
    int32_t m_nCheckpoint, m_nRatio, m_nInCount, m_nOutCount;

    int32_t m_nPredictor, m_nBitsPerSample, m_nSamplesPerPixel, m_nPlanar;
    bool m_bTiled;
    int32_t m_nTileLength, m_nTileWidth, m_nImageWidth;
    bool m_bBigEndian;
};
