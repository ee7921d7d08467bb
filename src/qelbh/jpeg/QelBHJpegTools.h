// QelBHJpegTools: the codec's entry points for the rest of the system, all static. Reading gives
// 0 for a decoded image, 1 when a cancel ended the decode and -1 for anything that is not a
// decodable YCbCr JPEG; no codec error leaves these operations.
#pragma once

#include <cstdint>

#include "qelz/runtime/QelZBuffer.h"
#include "qelz/runtime/QelZSize.h"

class QelZDIB;
class QelZProgress;
class QelZStorage;
class QelZTccb;

class QelBHJpegTools {
public:
    QelBHJpegTools() = default;
    virtual ~QelBHJpegTools();

    // reading
    // The JPEG at the stream's position into a tiled image of 4-byte pixels (dcOnly: one pixel
    // per 8 x 8 block); the stream is left where the decode ended.
    static int16_t ReadJpeg(QelZStorage& storage, QelZTccb* image, bool dcOnly, bool smoothChroma,
                            QelZProgress* progress);
    // The same from bytes in memory.
    static int16_t ReadJpeg(QelZBuffer<uint8_t>* data, QelZTccb* image, bool dcOnly, bool smoothChroma,
                            QelZProgress* progress);
    // Line by line into a top-down 24-bit bitmap made at the image's size.
    static int16_t ReadJpeg(QelZStorage& storage, QelZDIB* bitmap, bool smoothChroma, QelZProgress* progress);
    // The pixel size of a YCbCr JPEG at the stream's position, else (-1, -1); the position is
    // restored.
    static QelZSize GetImageSize(QelZStorage& storage);
    // With h = n / 2 + 1 and q = h / 2: true when a and b both equal h; false when the smaller is
    // below q; otherwise true, both set to the smaller when they differ by more than 1.
    static bool JudgeBorder(int32_t& a, int32_t& b, int32_t n);
};
