// The platform's name records: a file name of at most 255 UTF-16 code units and a
// length-prefixed 8-bit string of at most 255 bytes.
#pragma once

#include <cstdint>

struct HFSUniStr255 {
    uint16_t length;        // code units in use (0 to 255)
    uint16_t unicode[255];  // UTF-16 code units in host byte order
};

// Byte 0 holds the length (0 to 255), the bytes follow; there is no terminator.
typedef unsigned char Str255[256];
