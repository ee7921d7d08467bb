// QelZDecompressorKodak: the sequential decoder of Kodak's compressed sample strips (TIFF
// compression 65000).
//
// The strip is a run of coded blocks. A block of n values (n rounded up to a multiple of four)
// starts with n/2 bytes of 4-bit bit lengths, two a byte, the first in the low nibble. When every
// length is at most 12, the values follow as a bit string taken lowest bit first out of 16-bit
// units stored high byte first: one unit is read at once when n/2 is two more than a multiple of
// four, then two units whenever the bits held are fewer than the next length; the bits left over
// at the end of the block are dropped. A value of length k is k bits, negative when its top bit is
// clear (JPEG's sign rule). When a length above 12 appears, the block is stored plainly instead:
// from the block's first byte, groups of six 16-bit words (in the file's byte order) carry eight
// 12-bit values each: the low 12 bits of the six words are values 3 to 8, and the top nibbles of
// words 1, 3, 5 and of 2, 4, 6 make values 1 and 2.
//
// Layouts (photometric):
// - 32803, colour-filter array: each row in blocks of 256 columns; the values are differences
//   from the sample two columns to the left, from 0 at the block's start (a plain block holds the
//   samples themselves). Samples (0 to 4095) pass through the 4096-entry linearisation table.
// - 6, YCbCr: rows in pairs, each pair in blocks of 128 columns holding, per two columns, the four
//   Y values (upper left, upper right, lower left, lower right), then Cb and Cr. Y values are
//   differences from the value to the left on the same row, Cb and Cr from the previous pair's,
//   all from 0 at the block's start. Each pixel gets Y, Cb, Cr (signed 16-bit), Cb and Cr of its
//   pair of columns.
// - 2, RGB: each row in blocks of 256 columns, per pixel red, green and blue differences from the
//   previous pixel's (0 at the block's start); pixels are handed out blue, green, red.
//
// The strip is read through bounded 64 KiB blocks, never past the byte count; lines are decoded
// into the caller's buffer. Data that end early or a value out of range fail the Read with a
// status, and every later Read.
#pragma once

#include <cstdint>
#include <vector>

#include "qelz/exif/QelZTiffExifTypeDefine.h"
#include "qelz/rawcodec/QelZRawBlockReader.h"
#include "qelz/runtime/QelZObjContents.h"
#include "qelz/runtime/QelZSize.h"

class QelZStorage;

class QelZDecompressorKodak : public QelZObjContents {
public:
    using _PHOTOMETRICINTERPRETATION = QelZTiffExifTypeDefine::_PHOTOMETRICINTERPRETATION;
    static constexpr int32_t kTableSize = 4096;
    static constexpr int32_t kMaxSide = 1 << 16;

    QelZDecompressorKodak();
    ~QelZDecompressorKodak() override;
    QelZDecompressorKodak(const QelZDecompressorKodak&) = delete;
    QelZDecompressorKodak& operator=(const QelZDecompressorKodak&) = delete;

    // Reads byteCount bytes of strip from the stream's current position for an image of size in
    // the photometric's layout; the linearisation table becomes the identity. 0; -1 when already
    // open, without a stream, for another photometric, a size outside 1..kMaxSide (YCbCr: an odd
    // width) or a byte count below 1; the end-of-data status when the strip cannot hold the image.
    int16_t Open(QelZStorage* stream, int32_t byteCount, _PHOTOMETRICINTERPRETATION photometric, QelZSize size,
                 unsigned char bigEndian);
    // The next line: width samples (32803) or width pixels of three values (6: Y, Cb, Cr; 2: blue,
    // green, red). 0; -1 when not open or after the last line; otherwise the failure status.
    int16_t Read(uint16_t* line, int32_t reserved = 0);
    // Ends the decoding; 0.
    int16_t Close();
    // Replaces the linearisation table of the colour-filter samples; -1 (nothing changes) unless
    // table is given with exactly 4096 entries.
    int16_t SetLinearizationTable(const unsigned short* table, int32_t count);

private:
    // Decodes count values of one block into m_Values; *plain tells a plainly stored block.
    int16_t DecodeBlock(int32_t count, bool* plain);
    int16_t ReadCFA(uint16_t* line);
    int16_t ReadRGB(uint16_t* line);
    int16_t ReadYCbCrPair(uint16_t* upper);
    int16_t Fail(int16_t status);
    int16_t EndStatus() const;

    bool m_bOpen;
    int32_t m_nPhotometric;
    int32_t m_nWidth, m_nHeight, m_nRow;
    bool m_bBig;
    int16_t m_nFailed;
    QelZRawBlockReader m_Src;
    std::vector<uint16_t> m_Table;
    std::vector<int32_t> m_Values;   // one block's values
    std::vector<uint16_t> m_Lower;   // YCbCr: the second row of the decoded pair
};
