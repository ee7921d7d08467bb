// QelZDMH: the lossless row codec of saved tiled images. A run of 32-bit pixels is coded channel
// by channel as differences between neighbouring pixels with one fixed prefix code of 257
// symbols (the differences 0 to 255 and a run marker); when coding would not make the pixels
// smaller the plain bytes are stored instead. Image rows, whole store blocks (as runs of
// four-byte groups) and default colours all go through it, so the code is part of the saved
// format and must never change.
//
// Coded form of one channel of n pixels: the first value as one byte, then a bit stream (most
// significant bit first) of the code words of the differences of pixels 1 to n - 1, the last
// byte completed with zero bits. A run is the word of symbol 256 followed by the word of m: the
// next m + 8 pixels repeat the difference coded just before. The last pixel is never in a run.
//
// Encode / Decode: a byte 1, then the channels red (byte 2), green (byte 1), blue (byte 0) and
// alpha (byte 3), each on a fresh byte; or a byte 0 and the 4n bytes as they lie in memory.
// EncodeAlpha / DecodeAlpha: a byte 1 and the alpha channel; or a byte 0 and the n alpha bytes.
//
// The decoders are given the number of bytes available and never read beyond them: input that
// ends before n values are complete, a run that would pass the n-th pixel and an unknown form
// byte give a consumed count that cannot match the stored length (one more than it), which is
// how the readers of saved images detect damage.
#pragma once

#include <cstdint>

#include "qelz/runtime/QelZPixel.h"

class QelZDMH {
public:
    // Symbols of the code: 0 to 255 differences, 256 the run marker.
    static constexpr int32_t kSymbols = 257;
    static constexpr int32_t kRunSymbol = 256;
    static constexpr int32_t kMaxCodeLength = 11;
    // Runs repeat at least this many differences and at most kMinRun + 255.
    static constexpr int32_t kMinRun = 8;
    // The largest pixel count whose raw form (4n + 1 bytes) fits a signed 32-bit length.
    static constexpr int32_t kMaxPixels = (INT32_MAX - 1) / 4;

    // Codes n pixels into output, which has room for 4n + 1 bytes. Returns the bytes written:
    // the coded size (below 4n) or 4n + 1 for the raw form. 0 for n < 1 or n > kMaxPixels.
    static int32_t Encode(const _QELZPIXEL32* pixels, uint8_t* output, int32_t n);
    // Decodes n pixels from length bytes of input. Returns the bytes consumed (4n + 1 for the
    // raw form), or length + 1 when the input is damaged or too short (-1 when length is
    // INT32_MAX); pixels past n are never written.
    static int32_t Decode(_QELZPIXEL32* pixels, const uint8_t* input, int32_t n, int32_t length);
    // Codes the alpha bytes of n pixels into output (room for 4n + 1 bytes suffices); always the
    // coded form. Returns the bytes written; 0 for n < 1 or n > kMaxPixels.
    static int32_t EncodeAlpha(const _QELZPIXEL32* pixels, uint8_t* output, int32_t n);
    // Sets the alpha byte of n pixels and leaves their other bytes. Returns the bytes consumed
    // (n + 1 for the raw form) or, as Decode, length + 1 for damaged input.
    static int32_t DecodeAlpha(_QELZPIXEL32* pixels, const uint8_t* input, int32_t n, int32_t length);

    // The code words: the lowest m_HuffCodeLength[s] bits of m_HuffCode[s], most significant
    // first.
    static const uint16_t (&m_HuffCode)[kSymbols];
    static const uint8_t (&m_HuffCodeLength)[kSymbols];
    // The decoding tree of the same code: node 0 is the root; from a node a 0 bit leads to
    // m_NodeChild1, a 1 bit to m_NodeChild2. A child of kSymbols or more is the inner node
    // (child - kSymbols); a child below kSymbols is the leaf of that symbol.
    static const int16_t (&m_NodeChild1)[kSymbols - 1];
    static const int16_t (&m_NodeChild2)[kSymbols - 1];
};
