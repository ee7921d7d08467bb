// QelZDIBTools: static operations on bitmaps. Here: BMP files.
//
// A BMP file is a 14-byte file header ("BM", file size, two reserved words, pixel offset), an
// information header (40 bytes, or 52, 56, 108 and 124 bytes for the longer forms, of which the
// first 40 are read; or the 12-byte core header), bit-field masks, a palette and the pixel rows,
// all little-endian. Beside the published depths 1, 4, 8, 16, 24 and 32 the reader takes 48 bits
// (three 16-bit samples), a row format of the bitmap.
#pragma once

#include <cstdint>

#include "qelz/layer/QelZDIB.h"

class QelZStorage;

class QelZDIBTools {
public:
    static constexpr int16_t kErrNoImage = -10001;    // the bitmap holds no image
    static constexpr int16_t kErrDecode = -10002;     // RLE data that cannot be decoded
    static constexpr int16_t kErrMalformed = -10005;  // not a BMP file this reader takes
    static constexpr int16_t kErrNoMemory = -10316;   // no memory for the file or the bitmap

    // Reads the whole stream from its position as one BMP file into the bitmap. Every header,
    // mask, palette entry and pixel row is checked to lie inside the bytes read before the bitmap
    // is re-created; the bitmap is left as it was by every failure but a failed decoding of RLE
    // data. A 32-bit file without bit fields gives a 32-bit bitmap without masks, a 16-bit one
    // the 5-5-5 masks. Rows may be aligned to 4 bytes (any bytes after them are ignored) or packed (the file
    // then ends with them); packed rows stay packed in the bitmap. The file's resolutions are not
    // taken over.
    // 0; kErrMalformed for a stream of length 0 or less, a signature other than "BM", a header
    // size other than 12, 40, 52, 56, 108 and 124, a palette count above the depth's, 64 bits,
    // anything announced past the end, RLE data too short for its image (more than 256 bytes per
    // data byte), a top-down RLE image; kErrNoMemory when the bitmap cannot be made at the file's
    // size and depth (an invalid depth, a width below 1, a height of 0) or there is no memory;
    // kErrDecode for RLE data that ends early or a depth RLE does not have; or the stream's status.
    static int16_t ReadBMP(QelZDIB& dib, QelZStorage& stream);
    // Writes the bitmap (header, masks, palette and rows as it stores them, rows of the natural
    // size) as one BMP file at the stream's position. The bitmap is not changed. 0;
    // kErrNoImage for an empty bitmap; kErrNoMemory when its copy cannot be made; or the
    // stream's status (after a failed second write the stream holds the file header).
    static int16_t WriteBMP(const QelZDIB& dib, QelZStorage& stream);
    // Converts an information header in place between host byte order and little-endian (no
    // change on a little-endian machine; applied twice it restores the header). Null does nothing.
    static void ConvertEndian(tagQEL_WBITMAPINFOHEADER* header) noexcept;
};
