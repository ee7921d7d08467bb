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

    // thumbnails and rotation
    //
    // Pixels are 4 bytes (blue, green, red, unused); a pixel is dark under a threshold when its
    // blue, green and red are each at most the threshold. Every operation starts from the
    // image's valid rectangle; images it makes are made in the image's section.

    // The embedded thumbnail of the JPEG at the stream's position: the Exif IFD1 JPEG, else a
    // JFXX segment holding a JPEG (extension code 0x10). 0 when a YCbCr thumbnail was found
    // (its size to *size, and decoded into image when given); -1 otherwise. The stream is left
    // where the reading ended.
    static int16_t ReadJpegThumbnail(QelZStorage& source, QelZTccb* image, QelZSize* size);
    // Shrinks image into box (null: 200 x 150, or 150 x 200 for portrait images; never
    // enlarged), turns it clockwise by angle (0, 90, 180, 270) and writes it as bare JPEG data:
    // at quality when targetBytes is 0, else at the highest of minQuality .. maxQuality - 1 whose
    // data fits targetBytes. 0; -1 when an image could not be made or the turn failed; -2 when
    // no quality fits the budget (also for an empty range), nothing written; otherwise the
    // status of the scaler, the encoder or the copy.
    static int16_t MakeThumbJpegData(QelZTccb* image, QelZStorage& out, int32_t angle, QelZSize* box,
                                     int32_t targetBytes, int32_t minQuality, int32_t maxQuality,
                                     bool centredChroma, bool standardTables, int32_t density1, int32_t density2,
                                     int32_t quality);
    // The same into a byte buffer; -1 also when the data cannot be handed over.
    static int16_t MakeThumbJpegData(QelZTccb* image, QelZBuffer<uint8_t>* out, int32_t angle, QelZSize* box,
                                     int32_t targetBytes, int32_t minQuality, int32_t maxQuality,
                                     bool centredChroma, bool standardTables, int32_t density1, int32_t density2,
                                     int32_t quality);
    // The new embedded thumbnail of a JPEG turned by angle, as JPEG data in out. Kind bit 2:
    // made from the main image (DC only when it is at least the old thumbnail's size), else
    // from the old thumbnail; bit 4: a quarter turn keeps the old landscape or portrait form.
    // 0 (out untouched when the source has no usable thumbnail); -1 the main image could not
    // be read; -2 out could not be filled (emptied); -3 the thumbnail could not be made.
    static int16_t CreateThumbnailInternal(QelZStorage& source, QelZBuffer<uint8_t>& out, int32_t angle,
                                           int32_t thumbnailKind, QelZTccb* image);
    // The number of dark rows (0 to count) from the top (fromTop nonzero) or bottom edge
    // inwards; 0 when the pixels cannot be read.
    static int32_t CheckBlackBorder(QelZTccb* image, int32_t count, int32_t threshold, uint8_t fromTop);
    // The same for columns from the left (fromLeft nonzero) or right edge.
    static int32_t CheckBlackBorder2(QelZTccb* image, int32_t count, int32_t threshold, uint8_t fromLeft);
    // A new image (the caller's) holding image without its dark bands above and below, or left
    // and right, of a picture of the aspect's proportions; null when there is nothing to cut,
    // a band is missing or too thin, the crop would be empty, or the copy fails.
    static QelZTccb* RemoveBlackBorder(QelZTccb* image, QelZSize aspect, int32_t threshold);
    // Turns the baseline YCbCr JPEG at source's position clockwise by angle (0, 90, 180, 270;
    // with useExifOrientation plus the turn its Exif orientation asks for) without decoding it,
    // writing the new stream at target's position: Exif orientation 1 and the new pixel size,
    // with makeThumbnail a new thumbnail of thumbnailKind (1, 2 or 4; image gives the kind of
    // tiled image it is made in). Partial MCUs on the edges that become the left or top edge
    // are cut; without force, a turn that would cut answers 1 with both sizes and writes
    // nothing. 0 (both sizes stored); 1; 2 nothing to do; -1 another angle; -5 (check) and -7
    // (conversion) a source that is not a baseline YCbCr frame or a failed conversion (a
    // refused write or a cancel included); -6 and -8 the source could not be opened; -9 no
    // memory; -100 a thumbnail without image; else the thumbnail maker's status. Targets are
    // written in place: callers writing files write a temporary file and rename it.
    static int16_t Rotate(QelZStorage& source, QelZStorage& target, int32_t angle, QelZTccb* image, bool force,
                          QelZSize* sourceSize, QelZSize* targetSize, bool useExifOrientation, bool makeThumbnail,
                          int32_t thumbnailKind);
    // Rotate with the Exif segment of the result replaced by the container's APP1 (apps null:
    // Rotate itself). kind 1: no new thumbnail; 2 or 4: a new thumbnail of that kind; other
    // kinds -1. Rotate's status when it is not 0, else the replacement's.
    static int16_t Rotate2(QelZStorage& source, QelZStorage& target, int32_t angle, QelZTccb* image, bool force,
                           QelZSize* sourceSize, QelZSize* targetSize, bool useExifOrientation, int32_t kind,
                           const QelZJpegAppContainer* apps);
    // ---- end of thumbnails and rotation ----
};
