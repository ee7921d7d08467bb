// The facade's lossless rotation of JPEG files.
#include <memory>
#include <new>

#include "qelbh/jpeg/QelBHJpegTools.h"
#include "qelbh/jpeg/QelBHJpegXfer.h"
#include "qelz/exif/QelZTiffExif.h"
#include "qelz/io/QelZStorage.h"

int16_t QelBHJpegTools::Rotate(QelZStorage& source, QelZStorage& target, int32_t angle, QelZTccb* image, bool force,
                               QelZSize* sourceSize, QelZSize* targetSize, bool useExifOrientation,
                               bool makeThumbnail, int32_t thumbnailKind) {
    const int32_t position = source.GetMarker();
    if (useExifOrientation) {
        try {
            QelZTiffExif exif;
            int32_t turn = 0;
            uint8_t mirror = 0;
            if (exif.Read(&source) == 0 && exif.GetOrientation(&turn, &mirror, 0) == 0 && !mirror) {
                angle += turn;
                if (angle < 0) angle += 360;
                if (angle >= 360) angle -= 360;
            }
        } catch (...) {
        }
        source.SetMarker(position, QelZStorage::FROM_BEGIN);
    }
    QELBHXFERTYPE type;
    switch (angle) {
    case 0: return 2;
    case 90: type = XFER_ROTATE90; break;
    case 180: type = XFER_ROTATE180; break;
    case 270: type = XFER_ROTATE270; break;
    default: return -1;
    }
    auto store = [&](const QELBHJIMAGEINFO& s, const QELBHJIMAGEINFO& t) {
        if (sourceSize) *sourceSize = QelZSize(s.width, s.height);
        if (targetSize) *targetSize = QelZSize(t.width, t.height);
    };
    if (!force) {
        try {
            QelBHJpegXferStorage check;
            if (!check.Open(&source)) return -6;
            QELBHJIMAGEINFO s{}, t{};
            const bool ok = check.GetImageInfo(&s, &t, type);
            check.Rewind();
            if (!ok || s.colourSpace != kQelBHColourYCbCr || s.componentCount != 3) return -5;
            const bool cut = type == XFER_ROTATE180 ? (t.width != s.width || t.height != s.height)
                                                    : (t.width != s.height || t.height != s.width);
            if (cut) {
                store(s, t);
                return 1;
            }
        } catch (...) {
            return -5;
        }
    }
    QelZBuffer<uint8_t> thumbnail;
    if (makeThumbnail) {
        if (!image) return -100;
        const int16_t st = CreateThumbnailInternal(source, thumbnail, angle, thumbnailKind, image);
        if (st != 0) return st;
    }
    std::unique_ptr<QelBHJpegXferStorage> xfer(new (std::nothrow) QelBHJpegXferStorage());
    if (!xfer) return -9;
    source.SetMarker(position, QelZStorage::FROM_BEGIN);
    if (!xfer->Open(&source)) return -8;
    QELBHJIMAGEINFO s{}, t{};
    const bool ok = xfer->GetImageInfo(&s, &t, type);
    xfer->Rewind();
    if (!ok || s.colourSpace != kQelBHColourYCbCr || s.componentCount != 3) return -7;
    QelBHJDummyWriter writer;
    if (!xfer->Decompress(writer, nullptr, true, &target, type, thumbnail.GetCount() > 0 ? &thumbnail : nullptr,
                          makeThumbnail))
        return -7;
    store(s, t);
    return 0;
}
