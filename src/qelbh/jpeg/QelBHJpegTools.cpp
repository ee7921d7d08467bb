#include "qelbh/jpeg/QelBHJpegTools.h"

#include <memory>
#include <new>

#include "qelbh/jpeg/QelBHError.h"
#include "qelbh/jpeg/QelBHJDIBReader.h"
#include "qelbh/jpeg/QelBHJLossLessEncoder.h"
#include "qelbh/jpeg/QelBHJTccbReader.h"
#include "qelbh/jpeg/QelBHJpegWriteStorage.h"
#include "qelz/layer/QelZDIB.h"
#include "qelz/tccb/QelZTccb.h"

// storing

namespace {

constexpr int16_t kBadArgument = QelBHJPEGEncoder::kStatusBadArgument;

bool BadStoreArguments(QelBHJPEGEncoder::JPEG_FORMAT format, int32_t scanType, int32_t restartRows) {
    return format == QelBHJPEGEncoder::FORMAT_AS_SOURCE || format == QelBHJPEGEncoder::FORMAT_BARE_422 ||
           (scanType != 1 && scanType != 2 && scanType != 4) || restartRows < 0;
}

// A source refused at construction: no image or an unusable one is a bad argument; anything
// else (no memory for the image's duplicate) a codec error.
int16_t SourceRefused(int32_t code) {
    return code == QelBHError::kNoImage || code == QelBHError::kUnsupported ? kBadArgument : int16_t(-1);
}

// Makes the tiled image source; nullptr with *status set when it is refused. Only 4-byte
// pixels hold the blue, green and red the JPEG encoder takes.
std::unique_ptr<QelBHJTccbReader> MakeTccbSource(QelZTccb* image, const _QELZRECT* rect, bool lineMode,
                                                 bool needColour, int16_t* status) {
    if (!image || (needColour && image->GetPixelSize() != 4)) {
        *status = kBadArgument;
        return nullptr;
    }
    try {
        return std::make_unique<QelBHJTccbReader>(image, rect, lineMode);
    } catch (const QelBHError& e) {
        *status = SourceRefused(e.GetCode());
    } catch (const std::bad_alloc&) {
        *status = -1;
    }
    return nullptr;
}

// Runs compress(binding) on a write binding over the source opened on the storage. 0 when it
// answered true, else the encoder's status (never 0 for a failure).
template <typename Encoder, typename Compress>
int16_t Run(QelBHJImageReader& source, QelZStorage& storage, Compress&& compress) {
    try {
        Encoder encoder(source);
        if (!encoder.Open(&storage)) return -1;
        const bool ok = compress(encoder);
        encoder.Close();
        if (ok) return 0;
        return encoder.m_Status != 0 ? encoder.m_Status : int16_t(-1);
    } catch (const QelBHError&) {
        return -1;
    } catch (const std::bad_alloc&) {
        return -1;
    }
}

QelBHJpegQuality QualityOf(int32_t value) {
    QelBHJpegQuality q;
    q.SetQualityValue(value);
    return q;
}

}  // namespace

int16_t QelBHJpegTools::StoreJpeg2(QelZTccb* image, QelZStorage& storage, const QELBHJQUALITY& quality,
                                   JPEG_FORMAT format, QelZJpegAppContainer* apps,
                                   const QelZBuffer<uint8_t>* thumbnail, int32_t scanType, int32_t restartRows,
                                   bool centredChroma, bool standardTables, int32_t dpi) {
    if (BadStoreArguments(format, scanType, restartRows)) return kBadArgument;
    int16_t status = 0;
    std::unique_ptr<QelBHJTccbReader> source = MakeTccbSource(image, nullptr, false, true, &status);
    if (!source) return status;
    source->SetDpi(dpi, dpi);
    status = Run<QelBHJpegWriteStorage>(*source, storage, [&](QelBHJpegWriteStorage& e) {
        return e.Compress2(quality, scanType, true, restartRows, format, apps, thumbnail, centredChroma,
                           standardTables);
    });
    source->End();
    return status;
}

int16_t QelBHJpegTools::StoreJpeg2(const QelZDIB& bitmap, QelZStorage& storage, const QELBHJQUALITY& quality,
                                   JPEG_FORMAT format, QelZJpegAppContainer* apps,
                                   const QelZBuffer<uint8_t>* thumbnail, int32_t scanType, int32_t restartRows,
                                   bool centredChroma, bool standardTables, int32_t dpi) {
    if (BadStoreArguments(format, scanType, restartRows)) return kBadArgument;
    std::unique_ptr<QelBHJDIBReader> source;
    try {
        source = std::make_unique<QelBHJDIBReader>(reinterpret_cast<const tagQEL_WBITMAPINFO*>(bitmap.GetHeader()),
                                                   bitmap.GetPixelPointer());
    } catch (const QelBHError& e) {
        return SourceRefused(e.GetCode());
    } catch (const std::bad_alloc&) {
        return -1;
    }
    source->SetDpi(dpi, dpi);
    return Run<QelBHJpegWriteStorage>(*source, storage, [&](QelBHJpegWriteStorage& e) {
        return e.Compress2(quality, scanType, true, restartRows, format, apps, thumbnail, centredChroma,
                           standardTables);
    });
}

int16_t QelBHJpegTools::StoreJpeg(QelZTccb* image, QelZStorage& storage, const QELBHJQUALITY& quality,
                                  JPEG_FORMAT format, QelZTiffExif* exif, const QelZBuffer<uint8_t>* thumbnail,
                                  int32_t scanType, int32_t restartRows, bool centredChroma, bool standardTables) {
    if (BadStoreArguments(format, scanType, restartRows)) return kBadArgument;
    int16_t status = 0;
    std::unique_ptr<QelBHJTccbReader> source = MakeTccbSource(image, nullptr, false, true, &status);
    if (!source) return status;
    status = Run<QelBHJpegWriteStorage>(*source, storage, [&](QelBHJpegWriteStorage& e) {
        return e.Compress(quality, scanType, true, restartRows, format, exif, thumbnail, centredChroma,
                          standardTables);
    });
    source->End();
    return status;
}

int16_t QelBHJpegTools::StoreJpeg(QelZTccb* image, QelZStorage& storage, int32_t quality, JPEG_FORMAT format,
                                  QelZTiffExif* exif, const QelZBuffer<uint8_t>* thumbnail, int32_t scanType,
                                  int32_t restartRows, bool centredChroma, bool standardTables) {
    if (quality < 0 || quality > 100) return -1;
    return StoreJpeg(image, storage, QualityOf(quality), format, exif, thumbnail, scanType, restartRows,
                     centredChroma, standardTables);
}

int16_t QelBHJpegTools::WriteJpegData2Storage(QelZTccb* image, QelZStorage& storage, int32_t quality,
                                              bool centredChroma, bool standardTables, int32_t density1,
                                              int32_t density2) {
    int16_t status = 0;
    std::unique_ptr<QelBHJTccbReader> source = MakeTccbSource(image, nullptr, false, true, &status);
    if (!source) return status;
    source->SetDpi(density1, density2);
    const QelBHJpegQuality q = QualityOf(quality);
    status = Run<QelBHJpegWriteStorage>(*source, storage, [&](QelBHJpegWriteStorage& e) {
        return e.Compress(q, 1, true, 0, QelBHJPEGEncoder::FORMAT_BARE_422, nullptr, nullptr, centredChroma,
                          standardTables);
    });
    source->End();
    return status;
}

int16_t QelBHJpegTools::StoreLossLessJpeg(QelZTccb* image, QelZStorage& storage, const _QELZRECT* rect) {
    int16_t status = 0;
    std::unique_ptr<QelBHJTccbReader> source = MakeTccbSource(image, rect, true, false, &status);
    if (!source) return status;
    const auto type = image->GetPixelSize() == 2 ? QelBHJLossLessEncoder::EECODE_TYPE_16BIT_PAIRS
                                                 : QelBHJLossLessEncoder::EECODE_TYPE_COMPONENTS;
    status = Run<QelBHJLossLessEncoder>(*source, storage,
                                        [&](QelBHJLossLessEncoder& e) { return e.WriteLosslessJpeg(type); });
    source->End();
    return status;
}
