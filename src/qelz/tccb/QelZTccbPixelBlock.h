// The record of one pixel-block lock of a tiled image, owned by the caller. A free record has
// handle -1 and memory null; it holds one locked block at a time and is unlocked on the image
// that locked it before it is reused.
#pragma once

#include <cstdint>

struct QelZTccbPixelBlock {
    int32_t handle = -1;        // store handle of the locked block; -1 when nothing is locked
    void* memory = nullptr;     // the block's W x H pixels, row-major, or null
    int32_t column = 0;         // block column
    int32_t row = 0;            // block row
    uint8_t modify = 0;         // 1 for a lock for modification, 0 for reading
};
