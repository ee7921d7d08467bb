// Statuses of the tiled image store (signed 16-bit, 0 for success). The store also passes on
// the block store's statuses (qelz/vm/QelZMemVirtualStatus.h) unchanged.
#pragma once

#include <cstdint>

constexpr int16_t kQelZTccbCancelled = 1;            // a progress reporter's cancel turned true
constexpr int16_t kQelZTccbErrRefused = -1;          // empty rectangle, wrong direction, missing
                                                     // image, unequal pixel sizes, bad coded data
constexpr int16_t kQelZTccbErrNotInList = -10401;    // image or section not in the list searched
constexpr int16_t kQelZTccbErrPixelSize = -10402;    // pixel size not supported by the operation
constexpr int16_t kQelZTccbErrNoMemory = -10403;     // no memory for a block lock or a buffer
constexpr int16_t kQelZTccbErrVersion = -10404;      // section file of another version
constexpr int16_t kQelZTccbErrMakeImage = -10405;    // an image of a section file cannot be made
                                                     // (or its record does not fit the store)
constexpr int16_t kQelZTccbErrRectSize = -10406;     // image and buffer rectangles differ in size
constexpr int16_t kQelZTccbErrWriteToReader = -10407;  // a line written to a reader
constexpr int16_t kQelZTccbErrNotLocked = -10408;    // a pixel block unlocked that was not locked
constexpr int16_t kQelZTccbErrSequential = -10409;   // sequential line access refused or empty
