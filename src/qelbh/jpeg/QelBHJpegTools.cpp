#include "qelbh/jpeg/QelBHJpegTools.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <new>

#include "qelbh/jpeg/QelBHError.h"
#include "qelbh/jpeg/QelBHJDIBReader.h"
#include "qelbh/jpeg/QelBHJImageWriter.h"
#include "qelbh/jpeg/QelBHJLossLessEncoder.h"
#include "qelbh/jpeg/QelBHJTccbReader.h"
#include "qelbh/jpeg/QelBHJpegReadStorage.h"
#include "qelbh/jpeg/QelBHJpegWriteStorage.h"
#include "qelz/io/QelZStorage.h"
#include "qelz/io/QelZStorageMemory.h"
#include "qelz/layer/QelZDIB.h"
#include "qelz/runtime/QelZProgress.h"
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

QelBHJpegTools::~QelBHJpegTools() = default;

// ---- reading ----

namespace {

// Opens the reader on the stream and parses the header; true for a YCbCr image of a frame type
// the decoder decodes (baseline or progressive), the stream then set back to where it was.
bool OpenYCbCr(QelBHJpegReadStorage& reader, QelZStorage& storage, QELBHJIMAGEINFO* info) {
    if (!reader.Open(&storage, 1)) return false;
    const bool ok = reader.GetImageInfo(info, false, nullptr, nullptr, nullptr) &&
                    info->colourSpace == kQelBHColourYCbCr &&
                    (info->frameMarker == QELBHJPEGINFO::SOF0 || info->frameMarker == QELBHJPEGINFO::SOF2);
    reader.Rewind();
    return ok;
}

}  // namespace

int16_t QelBHJpegTools::ReadJpeg(QelZStorage& storage, QelZTccb* image, bool dcOnly, bool smoothChroma,
                                 QelZProgress* progress) {
    if (!image) return -1;
    try {
        QelBHJpegReadStorage reader;
        reader.m_bSmoothUpsampling = smoothChroma;
        QELBHJIMAGEINFO info{};
        if (!OpenYCbCr(reader, storage, &info)) return -1;
        QelBHJTccbWriter writer(&info, image, nullptr, nullptr);
        const bool ok = reader.Decompress(writer, dcOnly, false, progress);
        writer.End();
        if (reader.m_bCancelled) return 1;
        return ok ? 0 : -1;
    } catch (...) {
        return -1;
    }
}

int16_t QelBHJpegTools::ReadJpeg(QelZBuffer<uint8_t>* data, QelZTccb* image, bool dcOnly, bool smoothChroma,
                                 QelZProgress* progress) {
    if (!data || !data->GetData() || data->GetCount() <= 0) return -1;
    QelZStorageMemory storage(data->GetData(), data->GetCount());
    return ReadJpeg(storage, image, dcOnly, smoothChroma, progress);
}

int16_t QelBHJpegTools::ReadJpeg(QelZStorage& storage, QelZDIB* bitmap, bool smoothChroma, QelZProgress* progress) {
    if (!bitmap) return -1;
    try {
        QelBHJpegReadStorage reader;
        reader.m_bSmoothUpsampling = smoothChroma;
        QELBHJIMAGEINFO info{};
        if (!OpenYCbCr(reader, storage, &info) || !bitmap->Create(info.width, -info.height, 24)) return -1;
        QelBHJDIBWriter writer(&info, nullptr);
        reader.m_pWriter = &writer;
        uint8_t* row = bitmap->GetPixelPointer();
        const int64_t stride = bitmap->GetLineBytes();
        for (int32_t y = 0; y < info.height; ++y) {
            if (progress && progress->IsCancel()) return 1;
            if (!reader.LRead(row + stride * y)) return reader.m_bCancelled ? 1 : -1;
        }
        return 0;
    } catch (...) {
        return -1;
    }
}

QelZSize QelBHJpegTools::GetImageSize(QelZStorage& storage) {
    const int32_t position = storage.GetMarker();
    QelZSize size(-1, -1);
    try {
        QelBHJpegReadStorage reader;
        QELBHJIMAGEINFO info{};
        if (OpenYCbCr(reader, storage, &info)) size = QelZSize(info.width, info.height);
    } catch (...) {
    }
    storage.SetMarker(position, QelZStorage::FROM_BEGIN);
    return size;
}

bool QelBHJpegTools::JudgeBorder(int32_t& a, int32_t& b, int32_t n) {
    const int32_t h = n / 2 + 1, q = h / 2;
    if (a == h && b == h) return true;
    const int32_t low = std::min(a, b);
    if (low < q) return false;
    if (std::abs(a - b) > 1) a = b = low;
    return true;
}

// ---- end of reading ----
