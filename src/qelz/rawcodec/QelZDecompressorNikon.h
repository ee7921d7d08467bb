// QelZDecompressorNikon: the sequential decoder of compressed NEF sample data (TIFF compression
// 34713).
//
// Each sample is one Huffman symbol followed by extra bits. The symbol's low nibble is the bit
// length n of the difference, its high nibble a shift s (used only by the table that lossy files
// switch to below the split row): n - s bits b are read, the difference is ((2b + 1) << s) >> 1,
// and when its bit n - 1 is clear it is negative: 2^n (minus 1 when s is 0) is taken off, which
// for s = 0 is JPEG's sign rule. Samples are predicted along the row from the sample two columns
// to the left; the first two samples of a row from the first two samples of the row two rows up,
// and the very first ones from the four initial predictors of the maker note (row parity, column).
// The predicted value indexes the value curve of the maker note (the identity when the note has
// none), which gives the sample.
//
// Selector: 0 12-bit lossy, 1 12-bit lossless, 2 14-bit lossy, 3 14-bit lossless. The lossy
// selectors switch to their second table at the split row when the decode data give one. Without
// decode data (only with selector 0) the built-in 12-bit lossy table is used with zero predictors
// and no curve.
//
// The stream is read from its position at Open in 64 KiB blocks; each line is decoded straight
// into the caller's buffer. A code that matches no symbol, a predicted value outside the curve,
// or data that end before the line is full fail the Read with a status, and every later Read.
#pragma once

#include <cstdint>
#include <vector>

#include "qelz/makernote/QelZTiffExifNikon.h"
#include "qelz/rawcodec/QelZRawBits.h"
#include "qelz/rawcodec/QelZRawBlockReader.h"
#include "qelz/runtime/QelZObjContents.h"

class QelZStorage;

class QelZDecompressorNikon : public QelZObjContents {
public:
    // Widest line accepted.
    static constexpr int32_t kMaxWidth = 1 << 16;

    QelZDecompressorNikon();
    ~QelZDecompressorNikon() override;
    QelZDecompressorNikon(const QelZDecompressorNikon&) = delete;
    QelZDecompressorNikon& operator=(const QelZDecompressorNikon&) = delete;

    // 0; -1 without a stream, with a selector outside 0..3, with no decode data and a selector
    // other than 0, or with a curve longer than 65536 entries.
    // byteCount bounds the coded data read from the stream's position (negative: to its end).
    int16_t Open(QelZStorage* stream, QelZTiffExifNikonDecodeData* decodeData, int32_t selector,
                 int64_t byteCount = -1);
    // The next row of width samples. 0; -1 when not open or for a width outside 1..kMaxWidth or
    // other than the first Read's; otherwise the failure status, repeated by every later call.
    int16_t Read(uint16_t* dst, int32_t width);
    // Frees the decoding state and forgets the stream; 0.
    int16_t Close();

private:
    int16_t Fail(int16_t status);
    int16_t EndStatus() const;

    bool m_bOpen;
    int32_t m_nSelector;
    int32_t m_nBits;       // 12 or 14
    int32_t m_nSplit;      // row from which the second table decodes; 0 for none
    int32_t m_nRow;
    int32_t m_nWidth;
    int16_t m_nFailed;
    int32_t m_VPred[2][2];
    std::vector<uint16_t> m_Curve;  // never empty once open
    QelZRawHuffman m_Table, m_AfterSplit;
    const QelZRawHuffman* m_pTable;
    QelZRawBlockReader m_Src;
    QelZRawBitsMSB<false> m_Bitstream;
};
