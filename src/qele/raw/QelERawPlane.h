// A headerless plane of raw samples described from outside the file: a header of some bytes,
// then rows of a fixed byte length with one sample per pixel. The generic raw input (its layout
// from the raw-read parameters) and the system's own raw input (fixed defaults) read their rows
// through it.
#pragma once

#include <cstdint>

#include "qelz/runtime/QelZBuffer.h"
#include "qelz/geometry/QelZRect.h"

class QelZStorage;

namespace QelERawPlane {

// Sample packings.
enum : int32_t {
    kFormat8 = 2048,          // one byte a sample
    kFormat12PackedA = 3072,  // two samples in three bytes (three variants)
    kFormat12PackedB = 3073,
    kFormat12PackedC = 3074,
    kFormat10In16 = 3076,     // ten samples in 16 bytes
    kFormat16LE = 4096,       // 16-bit little-endian words
    kFormat16BE = 4097,       // 16-bit big-endian words
};

// The byte length of a row of width samples in the packing (0 for an unknown packing).
int32_t DefaultRowBytes(int32_t format, int32_t width);
// Bytes one row of width samples takes when read (8- and 16-bit packings), else 0.
int32_t ReadableRowBytes(int32_t format, int32_t width);

// The level of every possible sample, v = 4095 s / maxLevel (rounded toward zero) clamped to
// 0 ... 65535: 256 entries for 8-bit packings, 65536 for 16-bit ones. False for a non-positive
// maximum, a packing without line reading or no memory.
bool MakeScaleTable(int32_t format, int32_t maxLevel, QelZBuffer<uint16_t>& table);

// The line buffer (room for the row length given and for the bytes a row of samples needs,
// whichever is more) and, for the packings with line reading, the scale table. False when
// either cannot be made.
bool PrepareBuffers(int32_t format, int32_t width, int32_t lineBytes, int32_t maxLevel, QelZBuffer<uint8_t>& line,
                    QelZBuffer<uint16_t>& table);

// Reads n samples of row from column x0 (offsets from the plane's start at header, rows
// rowBytes apart) into out as levels through the packing's scale table. line holds the row's
// bytes on the way (at least ReadableRowBytes). -1 for a packing without line reading, a table
// of the wrong size, a position beyond the stream's reach or a short line buffer; a failed seek
// or read gives its status.
int16_t ReadScaledRow(QelZStorage* storage, int64_t header, int64_t rowBytes, int32_t format,
                      const QelZBuffer<uint16_t>& table, int32_t row, int32_t x0, int32_t n,
                      QelZBuffer<uint8_t>& line, uint16_t* out);

}  // namespace QelERawPlane
