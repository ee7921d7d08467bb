// QelZDecompressorCanon: the sequential decoder of the compressed sample data of CRW files.
//
// The data record of a CRW file holds, for the bodies that store 12-bit samples, first the two
// low bits of every sample (four samples a byte, the first sample in the lowest two bits, in
// raster order), then a gap of as many bytes as the decoder table's third word says (514 in every
// file seen), then the Huffman-coded high bits; bodies with 10-bit samples have no low-bit data,
// so the coded data starts right after the gap.
//
// The coded data is a stream of blocks of 64 samples in raster order, the blocks of one band of
// eight rows following each other (a block may run from one row into the next; a band starts a
// new block). Each block is coded like a JPEG AC block: the first value with the first table (its
// symbol is the bit length of the value), the others with the second table (high nibble a run of
// zero values to skip, low nibble the bit length; symbol 0x00 ends the block, 0xF0 skips sixteen,
// 0xFF is a filler that stands for nothing). A value of length n is read as n bits, negative when
// its top bit is clear (JPEG's sign rule). The block's first value is kept as a running sum over
// all blocks. Samples are differences along the row, separately for even and odd columns, from
// 512 at the start of each row. Bytes 0xFF of the coded data are followed by a stuffed 0x00.
//
// The decoder table (record 0x1835) chooses one of three pairs of Huffman tables by its first
// word (0 to 2). The camera-identification words tell whether low-bit data exist.
//
// Lines are decoded straight into the caller's buffer, strictly in order; the stream is read
// through bounded 64 KiB blocks. Any failure (data ending early, a code that matches no symbol, a
// sample outside 0..1023 before the low bits are added) fails that Read and every later one.
#pragma once

#include <cstdint>
#include <vector>

#include "qelz/rawcodec/QelZCRW.h"
#include "qelz/rawcodec/QelZRawBits.h"
#include "qelz/rawcodec/QelZRawBlockReader.h"
#include "qelz/runtime/QelZObjContents.h"

class QelZStorage;
class QelZProgress;

class QelZDecompressorCanon : public QelZObjContents {
public:
    // Most samples a file may claim (rows x columns); larger sizes are refused at the first Read.
    static constexpr int64_t kMaxSamples = int64_t(1) << 28;

    QelZDecompressorCanon();
    ~QelZDecompressorCanon() override;
    QelZDecompressorCanon(const QelZDecompressorCanon&) = delete;
    QelZDecompressorCanon& operator=(const QelZDecompressorCanon&) = delete;

    // Starts at the stream's current position (the first byte of the data record). -1 without a
    // stream, with fewer than 12 bytes of table or with a table number above 2; 0 otherwise.
    int16_t Open(QelZStorage* stream, const unsigned char* table, int32_t length, QelZProgress* progress);
    // The camera's identification words (record 0x5834); the first decides the stored layout.
    // Called after Open and before the first Read; -1 when not open or after the first Read.
    int16_t SetCameraInfo(const _QELCIFF_CAMERA_INFO& info);
    // The next line of width samples into line. The first call fixes width and height; later
    // calls must give the same. 0; -1 when not open, for a wrong size or after the last line;
    // otherwise the failure status (see the top of this file), repeated by every later call.
    int16_t Read(uint16_t* line, int32_t width, int32_t height);
    // Frees the decoding buffers and forgets the stream; 0.
    int16_t Close();

    // Whether the camera stores low-bit data: by the model id for the bodies known here, else by
    // the data itself (coded data stuffs every 0xFF with 0x00, low-bit data does not). Decided
    // at the first Read; -1 before it.
    int32_t HasLowBits() const { return m_nLowBits; }

    // The Huffman table pair of a table number (0 to 2) as 16 code counts by length followed by
    // the symbols: 13 symbols for the first value, 164 for the others; null for another number.
    static const uint8_t* HuffmanCounts(int32_t number, bool firstValue);

private:
    int16_t Start(int32_t width, int32_t height);
    int16_t DecodeBlock();
    int16_t Fail(int16_t status);

    QelZStorage* m_pStream;
    QelZProgress* m_pProgress;
    bool m_bOpen;
    int32_t m_nTable;
    int64_t m_nStart;     // stream position of the data record
    int64_t m_nGap;       // the table's third word
    _QELCIFF_CAMERA_INFO m_Camera;
    bool m_bCamera;

    int32_t m_nWidth, m_nHeight, m_nRow;
    int32_t m_nLowBits;
    int16_t m_nFailed;

    QelZRawBlockReader m_Coded;
    QelZRawBlockReader m_Low;
    QelZRawBitsMSB<true> m_Bits;
    QelZRawHuffman m_First, m_Second;
    int32_t m_Diff[64];
    int32_t m_nBlockPos;  // next value of m_Diff to use; 64 when a new block is needed
    int32_t m_nCarry;
    int64_t m_nLowNext;   // index of the next low-bit byte m_Low hands out
    uint8_t m_nLowLast;   // the byte before it
    std::vector<uint8_t> m_LowRow;
};
