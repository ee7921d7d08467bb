// QelBHJpegTools: the codec's entry points for the rest of the system. Every operation is
// static, makes its own image source, binding and encoder or decoder, and destroys them before
// returning; results are signed 16-bit statuses, 0 for success. Reading gives 0 for a decoded
// image, 1 when a cancel ended the decode and -1 for anything that is not a decodable YCbCr
// JPEG; no codec error leaves these operations.
#pragma once

#include <cstdint>

#include "qelbh/jpeg/QelBHJPEGEncoder.h"
#include "qelbh/jpeg/QelBHJpegQuality.h"
#include "qelz/runtime/QelZBuffer.h"
#include "qelz/runtime/QelZSize.h"

class QelZDIB;
class QelZJpegAppContainer;
class QelZProgress;
class QelZStorage;
class QelZTccb;
class QelZTiffExif;
struct _QELZRECT;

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

    using JPEG_FORMAT = QelBHJPEGEncoder::JPEG_FORMAT;

    // storing
    //
    // Statuses of the store operations: -2 for bad arguments (FORMAT_AS_SOURCE or
    // FORMAT_BARE_422, a scan type other than 1, 2 or 4, negative restart rows) and for a
    // source that cannot be made (no image, a bitmap that is not plain 24- or 32-bit), in
    // both cases with nothing written; a storage's own status when it refused a write; 1 when
    // the encoding was stopped; otherwise the encoder's status (-1, -1000, -1001, -1002).
    // No codec error or allocation failure leaves these operations.

    // A tiled image of 4-byte pixels (blue, green, red, unused) as a JPEG stream; its
    // densities are dpi both ways.
    static int16_t StoreJpeg2(QelZTccb* image, QelZStorage& storage, const QELBHJQUALITY& quality,
                              JPEG_FORMAT format, QelZJpegAppContainer* apps, const QelZBuffer<uint8_t>* thumbnail,
                              int32_t scanType, int32_t restartRows, bool centredChroma, bool standardTables,
                              int32_t dpi);
    // The same from a 24- or 32-bit bitmap (its densities are those of its header).
    static int16_t StoreJpeg2(const QelZDIB& bitmap, QelZStorage& storage, const QELBHJQUALITY& quality,
                              JPEG_FORMAT format, QelZJpegAppContainer* apps, const QelZBuffer<uint8_t>* thumbnail,
                              int32_t scanType, int32_t restartRows, bool centredChroma, bool standardTables,
                              int32_t dpi);
    // StoreJpeg2 with an Exif model in place of the container, at the source's own densities
    // (72 dots per inch).
    static int16_t StoreJpeg(QelZTccb* image, QelZStorage& storage, const QELBHJQUALITY& quality,
                             JPEG_FORMAT format, QelZTiffExif* exif, const QelZBuffer<uint8_t>* thumbnail,
                             int32_t scanType, int32_t restartRows, bool centredChroma, bool standardTables);
    // -1 for a quality outside 0 to 100, else the record form with that quality.
    static int16_t StoreJpeg(QelZTccb* image, QelZStorage& storage, int32_t quality, JPEG_FORMAT format,
                             QelZTiffExif* exif, const QelZBuffer<uint8_t>* thumbnail, int32_t scanType,
                             int32_t restartRows, bool centredChroma, bool standardTables);
    // The bare sequential 4:2:2 stream of a thumbnail at the given quality and densities.
    static int16_t WriteJpegData2Storage(QelZTccb* image, QelZStorage& storage, int32_t quality, bool centredChroma,
                                         bool standardTables, int32_t density1, int32_t density2);
    // A rectangle of a tiled image (null: its valid rectangle) as a lossless JPEG stream:
    // 2-byte pixels as pairs of 16-bit samples, other pixels as their own components.
    // 0, or -2, a storage's status, -1 as above.
    static int16_t StoreLossLessJpeg(QelZTccb* image, QelZStorage& storage, const _QELZRECT* rect);
};
