// Keyed block transfer: the codec's way to make a picture unrecognisable by moving its blocks to
// other positions and turning them, so that the same key text restores it exactly. This is
// obfuscation, not protection: the permutation comes from QelZScramble's short key, and anyone
// with the code and a guess of the key undoes it. The key text is used only while a table is
// built and is neither kept nor logged.
//
// QelBHXferTable works on JPEG coefficients, losslessly: a key-driven permutation of MCU
// positions and, drawn from the same entries, a sequence of block turns applied to quantised 8x8
// coefficient blocks in the DCT domain. QelBHXferPixels builds the same kind of permutation for
// a grid of pixel blocks, other block orders, and scrambles 8x8 pixel blocks of a tiled image.
#pragma once

#include <array>
#include <cstdint>

#include "qelbh/jpeg/QelBHJpegInfo.h"
#include "qelz/geometry/QelZRect.h"

class QelZTccb;

class QelBHXferTable {
public:
    // Block turns ("patterns"); the inverse of an odd pattern p is 4 - p, even ones undo
    // themselves.
    enum : int32_t {
        kKeep = 0,
        kTurn90 = 1,    // the block's picture turned 90 degrees clockwise
        kTurn180 = 2,
        kTurn270 = 3,   // 90 degrees counter-clockwise
    };

    QelBHXferTable() noexcept = default;
    virtual ~QelBHXferTable();
    QelBHXferTable(const QelBHXferTable&) = delete;
    QelBHXferTable& operator=(const QelBHXferTable&) = delete;

    // Fills the table with the key's permutation of 0 .. count - 1 and puts the cursor on the
    // first entry: 1 on success; 0 (and an empty table) for a null key, a count below 1 or memory
    // that cannot be had.
    int32_t Initialize(const char* key, int32_t count);

    // The entry at the cursor, and 3, then the cursor moves on (back to the first entry after
    // the last); an empty table answers kKeep.
    int32_t GetRandBlockPattern() noexcept;
    // The same, answering the pattern that undoes it.
    int32_t GetRandBlockPatternR() noexcept;

    // Turns a block of quantised coefficients in place by a pattern (values other than 1 to 3
    // leave it as it is). Transposing the coefficients transposes the picture; negating the odd
    // horizontal (vertical) frequencies mirrors it left to right (top to bottom).
    static void XferBlockData(QELBHJCOEFBLOCK* block, int32_t pattern) noexcept;

    static int32_t InversePattern(int32_t pattern) noexcept { return (pattern & 1) ? 4 - pattern : pattern; }

    int32_t* m_pItems = nullptr;  // owned: the permutation
    int32_t m_nSize = 0;          // entries; 0 until Initialize succeeds
    int32_t m_nCursor = 0;        // entry the next pattern is taken from
};

// Table builders and the pixel-block scrambler. Tables are new[] arrays of signed 32-bit entries
// that the caller owns and frees with delete[]; a grid is refused (null) unless both of its sides
// are positive and it has at most 2^31 - 1 blocks.
class QelBHXferPixels {
public:
    static constexpr int32_t kShiftSourceSize = 1001;
    // The bytes of one 8x8 block of pixels without their fourth byte.
    static constexpr int32_t kBlockColourBytes = 192;

    virtual ~QelBHXferPixels();

    // The key's permutation of the columns x rows block numbers; the key is read up to its
    // terminating zero (keyLength is not used). Null for a null key.
    static int32_t* MakeXferTable(const unsigned char* key, int32_t keyLength, int32_t columns, int32_t rows);
    // The inverse of that permutation: entry T[i] of the result holds i.
    static int32_t* MakeXferTableR(const unsigned char* key, int32_t keyLength, int32_t columns, int32_t rows);
    // Per-block byte shifts: entry k = (shift source byte k mod 1001 + key byte k mod (len + 1))
    // mod 192, reading keyLength + 1 key bytes (for a text: its characters and the terminating
    // zero). Null for a null key or a negative length.
    static int32_t* MakeShiftTable(const unsigned char* key, int32_t keyLength, int32_t columns, int32_t rows);
    // Entry k: the block number, in the row-major columns x rows grid, of block k of the grid
    // turned 90 degrees clockwise (rows blocks wide).
    static int32_t* Rotate90(int32_t columns, int32_t rows);
    // Entry k: columns x rows - 1 - k.
    static int32_t* Rotate180(int32_t columns, int32_t rows);
    // Rounds a coordinate away from zero to a multiple of 8 (-1 gives -8, 9 gives 16); a value
    // whose rounding leaves the 32-bit range stays at the last multiple of 8 inside it.
    static int32_t Normalize(int32_t value) noexcept;

    // Scrambles (direction nonzero) or restores (0) the 8x8 blocks of an area of a tiled image
    // of 4-byte pixels into a new image of the source's section: a duplicate of the source whose
    // blocks inside the area are moved by the key's permutation and their first three bytes of
    // each pixel cyclically shifted by the key's shifts; the fourth byte of each pixel stays with
    // its block. An empty area means the source's valid rectangle; every edge is rounded away
    // from zero to a multiple of 8. The key is a text (keyLength is cut to its length). Null when
    // there is nothing to do, the pixels are not 4 bytes, a table or the duplicate cannot be
    // made, or a block cannot be read or written (no duplicate is left behind). Restoring with
    // the same key and area gives back the source's picture exactly.
    static QelZTccb* Xfer(uint8_t direction, const unsigned char* key, int32_t keyLength, QelZTccb* source,
                          QelZRect area);

    // The fixed shift source, 1001 bytes of the codec's own. Scrambled pictures depend on it:
    // it must never change.
    static const std::array<uint8_t, kShiftSourceSize> randTable;
};
