// The engine's hook table: six functions the application registers once at start-up so that
// the image engine can make tiled images and bitmap render objects, and read and write image
// files, without knowing which section or display host owns them. A null entry means the
// service is absent.
#pragma once

#include <cstdint>

class QelZBSBitmap;
class QelZStyledTextDocument;
class QelZTccb;

struct QelEInvokeFunctions {
    // Called by the engine's start when its caller asks; a nonzero status stops the start.
    int16_t (*m_pfnInitialize)() = nullptr;
    // A tiled image of a pixel size in bytes with a default-colour pattern, or null.
    QelZTccb* (*m_pfnCreateTccb)(int32_t pixelSize, const void* pattern, int32_t patternLength) = nullptr;
    // A bitmap render object showing an image, or null.
    QelZBSBitmap* (*m_pfnCreateBSBitmap)(QelZTccb* image) = nullptr;
    // A tiled image holding a whole image file (a platform file reference), or null.
    QelZTccb* (*m_pfnReadImageFile)(const void* file, uint8_t flag) = nullptr;
    // Writes an image to a file; a status.
    int16_t (*m_pfnWriteImageFile)(QelZTccb* image, const void* file) = nullptr;
    // Installs the platform's styled-text factory into a text document.
    void (*m_pfnSetStyledTextCreator)(QelZStyledTextDocument& document) = nullptr;
};
