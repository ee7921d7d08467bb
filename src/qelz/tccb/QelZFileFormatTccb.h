// The saved form of a tiled image inside an entry of the library's container file
// (QelZFileFormat). A record is a 48-byte header of twelve signed 32-bit words, the image's
// default block and, when the valid rectangle is not empty, the data part:
//
//   version (1), pixel size, block width, block height, default-part form, header size (48),
//   valid rectangle left, top, width, height (0, 0 when empty), encode method, data offset
//
// all in the writing machine's byte order, which the container records; a reader of the other
// order swaps the header words and every length and reference word, never coded or raw pixels.
//
// Default part, at record start + header size, by form: 0 the raw block; 1 a length word and the
// block coded with QelZDMH::Encode; 3 a reference word (below) or, when not negative, the length
// of a form-1 part that follows. Blocks are coded as whole store blocks (block size / 4
// four-byte groups), so that a default part and a block part can stand for one another.
//
// Data part, at record start + data offset, by encode method:
//   0 rows of the valid rectangle, raw;
//   1 rows, each a length word and the row's bytes coded as four-byte groups (the last group
//     padded with zero bytes when the row length is not a multiple of 4);
//   2 a length word and the colour made by the section's image compressor, then up to height
//     rows, each a length word and the alpha of 4-byte pixels coded with
//     QelZDMH::EncodeAlpha; a length word 0 ends the rows early;
//   3 the blocks covering the valid rectangle, block row by block row, each a reference word or
//     a length word and the coded store block.
//
// Reference word: a negative word whose low 31 bits, sign-extended from bit 30, are the offset
// from the record's start to the length word of a part written earlier in the same container
// file (possibly in an earlier record).
#pragma once

#include <cstdint>

struct _QELZFILEFORMAT_TCCB {
    int32_t m_nVersion;
    int32_t m_nPixelSize;
    int32_t m_nBlockWidth;
    int32_t m_nBlockHeight;
    int32_t m_nDefaultForm;
    int32_t m_nHeaderSize;
    int32_t m_nLeft;
    int32_t m_nTop;
    int32_t m_nWidth;
    int32_t m_nHeight;
    int32_t m_nEncodeMethod;
    int32_t m_nDataOffset;

    // Swaps the byte order of the twelve words.
    void LBConv() noexcept;
};

static_assert(sizeof(_QELZFILEFORMAT_TCCB) == 48, "the record header is twelve words");

// Encode methods and default-part forms of a record.
constexpr uint32_t kQelZTccbEncodeRaw = 0;
constexpr uint32_t kQelZTccbEncodeRows = 1;
constexpr uint32_t kQelZTccbEncodeColorAlpha = 2;
constexpr uint32_t kQelZTccbEncodeBlocks = 3;
constexpr int32_t kQelZTccbDefaultRaw = 0;
constexpr int32_t kQelZTccbDefaultCoded = 1;
constexpr int32_t kQelZTccbDefaultShared = 3;
// Entry types of a single-image file: the thumbnail's record, then the image's.
constexpr uint32_t kQelZTccbThumbnailEntry = 256;
constexpr uint32_t kQelZTccbImageEntry = 1;
