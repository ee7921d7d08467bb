// The facade's thumbnail and black-border operations: finding the embedded thumbnail of a JPEG
// stream, making bare JPEG thumbnail data under a box and a byte budget, the new thumbnail of a
// turned JPEG file, and cutting dark letterbox or pillarbox bands off an image.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "qelbh/jpeg/QelBHJImageWriter.h"
#include "qelbh/jpeg/QelBHJpegReadStorage.h"
#include "qelbh/jpeg/QelBHJpegTools.h"
#include "qelz/exif/QelZTiffExif.h"
#include "qelz/geometry/QelZMapping2.h"
#include "qelz/io/QelZStorage.h"
#include "qelz/io/QelZStorageMemory.h"
#include "qelz/io/QelZStorageMemoryWrite.h"
#include "qelz/runtime/QelZPixel.h"
#include "qelz/tccb/QelFTccbRotate.h"
#include "qelz/tccb/QelFTccbZoom.h"
#include "qelz/tccb/QelZTccb.h"
#include "qelz/tccb/QelZTccbSection.h"
#include "qelz/tccb/QelZTccbTools.h"

namespace {

// The valid rectangle; an inverted one counts as empty.
QelZRect ValidRect(QelZTccb* image) {
    const QelZRect r = image->GetValidRect();
    if (r.right < r.left || r.bottom < r.top) return QelZRect(0, 0, 0, 0);
    return r;
}

// A new empty image of the model's section and pixel kind, made under the model's lock.
QelZTccb* NewEmptyLike(QelZTccb* model) {
    QelZStBlock<QelZBlockSemaphore> lock(&model->GetTccbLock());
    QelZTccbSection* section = model->GetSection();
    return section ? section->DupTccb(QelZRect(), model, 0, -1, 0, nullptr) : nullptr;
}

// A full duplicate of the model (sharing its blocks), made under its lock.
QelZTccb* DuplicateOf(QelZTccb* model) {
    QelZStBlock<QelZBlockSemaphore> lock(&model->GetTccbLock());
    QelZTccbSection* section = model->GetSection();
    return section ? section->DupTccb(model, -1, 0, nullptr) : nullptr;
}

// Disposes of an image made here (under its own lock).
struct ImageDisposer {
    void operator()(QelZTccb* image) const {
        if (image) image->DisposeMySelf();
    }
};
using OwnedImage = std::unique_ptr<QelZTccb, ImageDisposer>;

bool Dark(const _QELZPIXEL32& p, int32_t threshold) {
    return int32_t(p.b) <= threshold && int32_t(p.g) <= threshold && int32_t(p.r) <= threshold;
}

// The destination rectangle of a source rectangle scaled by fs (16.16) and moved by the
// rounded offsets.
QelZRect ScaledRect(const QelZRect& r, const QelZMapping2& mapping) {
    const int64_t fs = mapping.GetFact0x10000();
    const QelZPoint off = mapping.GetOffsetINT();
    auto down = [fs](int64_t v) { return int32_t((v * fs) >> 16); };
    QelZRect d;
    d.left = down(r.left) + off.x;
    d.top = down(r.top) + off.y;
    if (fs <= 65536) {
        d.right = down(int64_t(r.right) - 1) + 1 + off.x;
        d.bottom = down(int64_t(r.bottom) - 1) + 1 + off.y;
    } else {
        d.right = down(r.right) + off.x;
        d.bottom = down(r.bottom) + off.y;
    }
    return d;
}

// Reads a complete JPEG stream held in memory: its size, and its pixels into image when given.
// True for a YCbCr stream that decoded (or whose header was read, without image).
bool ReadThumbnailBytes(const uint8_t* data, int32_t length, QelZTccb* image, QelZSize* size) {
    if (!data || length <= 0) return false;
    try {
        QelZStorageMemory memory(const_cast<uint8_t*>(data), length);
        QelBHJpegReadStorage reader;
        if (!reader.Open(&memory, 1)) return false;
        QELBHJIMAGEINFO info{};
        const bool header = reader.GetImageInfo(&info, false, nullptr, nullptr, nullptr);
        reader.Rewind();
        if (!header || info.colourSpace != kQelBHColourYCbCr) return false;
        if (size) *size = QelZSize(info.width, info.height);
        if (!image) return true;
        QelBHJTccbWriter writer(&info, image, nullptr, nullptr);
        const bool ok = reader.Decompress(writer, false, false, nullptr);
        writer.End();
        return ok;
    } catch (...) {
        return false;
    }
}

// Copies a memory stream whole into out; false (out emptied) when it cannot.
bool StreamToBuffer(QelZStorageMemoryWrite& stream, QelZBuffer<uint8_t>& out) {
    const int32_t length = stream.GetLength();
    if (length <= 0) return false;
    if (!out.NewFunc(length, 1)) return false;
    int32_t count = length;
    if (stream.SetMarker(0, QelZStorage::FROM_BEGIN) != 0 || stream.Read(out.GetData(), count) != 0 ||
        count != length) {
        out.DeleteFunc();
        return false;
    }
    return true;
}

}  // namespace

int16_t QelBHJpegTools::ReadJpegThumbnail(QelZStorage& source, QelZTccb* image, QelZSize* size) {
    const int32_t position = source.GetMarker();
    // The Exif IFD1 thumbnail first.
    try {
        QelZTiffExif exif;
        exif.SetCustomize(1);
        QelZBuffer<uint8_t> bytes;
        if (exif.Read(&source) == 0 && exif.GetIFD1JpegImage(&bytes) == 0 &&
            ReadThumbnailBytes(bytes.GetData(), bytes.GetCount(), image, size))
            return 0;
    } catch (...) {
    }
    // Then a JFXX extension segment holding a JPEG stream.
    if (source.SetMarker(position, QelZStorage::FROM_BEGIN) != 0) return -1;
    try {
        QelBHJpegReadStorage reader;
        if (!reader.Open(&source, 1)) return -1;
        QelZBuffer<uint8_t> payload;
        if (!reader.GetMarker(QELBHJPEGINFO::APP0, payload, "JFXX")) return -1;
        if (payload.GetCount() <= 6 || payload.GetData()[5] != 0x10) return -1;
        return ReadThumbnailBytes(payload.GetData() + 6, payload.GetCount() - 6, image, size) ? 0 : -1;
    } catch (...) {
        return -1;
    }
}

int16_t QelBHJpegTools::MakeThumbJpegData(QelZTccb* image, QelZStorage& out, int32_t angle, QelZSize* box,
                                          int32_t targetBytes, int32_t minQuality, int32_t maxQuality,
                                          bool centredChroma, bool standardTables, int32_t density1,
                                          int32_t density2, int32_t quality) {
    if (!image) return -1;
    // An empty search range tries nothing: nothing can fit.
    if (targetBytes != 0 && minQuality >= maxQuality) return -2;
    const QelZRect valid = ValidRect(image);
    const int32_t w = valid.right - valid.left, h = valid.bottom - valid.top;
    const QelZSize frame = box ? *box : (w >= h ? QelZSize(200, 150) : QelZSize(150, 200));

    QelZMapping2 mapping;
    if (w > 0 && h > 0 && frame.cx > 0 && frame.cy > 0) {
        double s = std::min(double(frame.cx) / w, double(frame.cy) / h);
        s = std::min(std::max(s, 0.0), 16.0);
        if (s > 0) mapping.SetMapping(s, 0, 0);
    }

    OwnedImage thumb;
    if (mapping.GetFact() >= 1.0) {
        thumb.reset(DuplicateOf(image));
        if (!thumb) return -1;
    } else {
        thumb.reset(NewEmptyLike(image));
        if (!thumb) return -1;
        const int16_t s = QelFTccbZoom::StretchTransferEx(image, thumb.get(), ScaledRect(valid, mapping), &mapping,
                                                          QelZTccbTools::ALPHABLEND_COPY, 1, nullptr, nullptr, 0);
        if (s != 0) return s;
    }

    if (angle != 0) {
        const QelZRect t = ValidRect(thumb.get());
        const QelZRect dst = angle == 180 ? t : QelZRect(0, 0, t.bottom - t.top, t.right - t.left);
        OwnedImage turned(NewEmptyLike(thumb.get()));
        if (!turned) return -1;
        if (!QelFTccbRotate::Rotate(thumb.get(), nullptr, 0, 0, turned.get(), &dst, QelZPoint(0, 0),
                                    360.0 - angle, 1, nullptr, nullptr, nullptr, nullptr))
            return -1;
        thumb = std::move(turned);
    }

    if (targetBytes == 0)
        return WriteJpegData2Storage(thumb.get(), out, quality, centredChroma, standardTables, density1, density2);

    // The highest quality of the range whose stream fits the budget, by bisection.
    int32_t lo = minQuality, hi = maxQuality;
    std::unique_ptr<QelZStorageMemoryWrite> kept;
    while (lo < hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        auto stream = std::make_unique<QelZStorageMemoryWrite>();
        const int16_t s =
            WriteJpegData2Storage(thumb.get(), *stream, mid, centredChroma, standardTables, density1, density2);
        if (s != 0) return s;
        kept = std::move(stream);
        const int32_t n = kept->GetLength();
        if (n == targetBytes) break;
        if (n < targetBytes)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (kept && kept->GetLength() <= targetBytes) {
        kept->SetMarker(0, QelZStorage::FROM_BEGIN);
        return out.WriteFrom(*kept, 0, 65536);
    }
    if (lo > minQuality)
        return WriteJpegData2Storage(thumb.get(), out, lo - 1, centredChroma, standardTables, density1, density2);
    return -2;
}

int16_t QelBHJpegTools::MakeThumbJpegData(QelZTccb* image, QelZBuffer<uint8_t>* out, int32_t angle, QelZSize* box,
                                          int32_t targetBytes, int32_t minQuality, int32_t maxQuality,
                                          bool centredChroma, bool standardTables, int32_t density1,
                                          int32_t density2, int32_t quality) {
    try {
        QelZStorageMemoryWrite stream;
        stream.SetEstimateSize(65536);
        const int16_t s = MakeThumbJpegData(image, stream, angle, box, targetBytes, minQuality, maxQuality,
                                            centredChroma, standardTables, density1, density2, quality);
        if (s != 0) return s;
        if (!out) return -1;
        return StreamToBuffer(stream, *out) ? 0 : -1;
    } catch (const std::bad_alloc&) {
        return -1;
    }
}

int16_t QelBHJpegTools::CreateThumbnailInternal(QelZStorage& source, QelZBuffer<uint8_t>& out, int32_t angle,
                                                int32_t thumbnailKind, QelZTccb* image) {
    if (!image) return -1;
    const int32_t position = source.GetMarker();
    const bool fromMain = (thumbnailKind & 2) != 0;
    OwnedImage thumb;
    if (!fromMain) {
        thumb.reset(NewEmptyLike(image));
        if (!thumb) return 0;
    }
    QelZSize old(0, 0);
    if (ReadJpegThumbnail(source, thumb.get(), &old) != 0) return 0;
    source.SetMarker(position, QelZStorage::FROM_BEGIN);

    if (fromMain) {
        try {
            QelBHJpegReadStorage reader;
            if (!reader.Open(&source, 1)) return -1;
            QELBHJIMAGEINFO info{};
            const bool header = reader.GetImageInfo(&info, false, nullptr, nullptr, nullptr);
            if (!header || info.colourSpace != kQelBHColourYCbCr) return 0;
            thumb.reset(NewEmptyLike(image));
            if (!thumb) return -1;
            reader.Rewind();
            const bool dcOnly = info.width >= old.cx && info.height >= old.cy;
            QelBHJTccbWriter writer(&info, thumb.get(), nullptr, nullptr);
            const bool ok = reader.Decompress(writer, dcOnly, false, nullptr);
            writer.End();
            if (!ok) return -1;
        } catch (...) {
            return -1;
        }
    }

    QelZSize box = old;
    if (angle == 90 || angle == 270) {
        const int32_t w = old.cx, h = old.cy;
        if (thumbnailKind & 4) {
            const QelZRect r = ValidRect(thumb.get());
            if (w > h && h > 0) {
                const int32_t f = int32_t(double(w) / (double(h) / double(w)));
                const int32_t top = -((f - h) / 2);
                thumb->UpdateValidRect(r.left, top, r.left + w, top + f);
            } else if (w < h && w > 0) {
                const int32_t f = int32_t((double(h) / double(w)) * double(h));
                const int32_t left = -((f - w) / 2);
                thumb->UpdateValidRect(left, r.top, left + f, r.top + h);
            }
        } else {
            box = QelZSize(h, w);
        }
    }

    try {
        QelZStorageMemoryWrite stream;
        if (MakeThumbJpegData(thumb.get(), stream, angle, &box, 0, 1, 100, true, false, 72, 72, 75) != 0)
            return -3;
        return StreamToBuffer(stream, out) ? 0 : -2;
    } catch (const std::bad_alloc&) {
        out.DeleteFunc();
        return -2;
    }
}

int32_t QelBHJpegTools::CheckBlackBorder(QelZTccb* image, int32_t count, int32_t threshold, uint8_t fromTop) {
    if (!image || count <= 0) return 0;
    const QelZRect r = ValidRect(image);
    const int32_t w = r.right - r.left;
    if (w <= 0) return 0;
    const int64_t top = fromTop ? int64_t(r.top) : int64_t(r.bottom) - count;
    if (top < INT32_MIN || top + count > INT32_MAX) return 0;
    std::vector<_QELZPIXEL32> strip;
    try {
        strip.resize(size_t(count) * size_t(w));
    } catch (const std::bad_alloc&) {
        return 0;
    }
    const QelZRect area(r.left, int32_t(top), r.right, int32_t(top + count));
    if (image->GetPixel(area, QelZRect(0, 0, w, count), strip.data(), QelZPoint(w, count)) != 0) return 0;
    int32_t rows = 0;
    for (; rows < count; ++rows) {
        const int32_t y = fromTop ? rows : count - 1 - rows;
        const _QELZPIXEL32* row = strip.data() + size_t(y) * size_t(w);
        if (!std::all_of(row, row + w, [threshold](const _QELZPIXEL32& p) { return Dark(p, threshold); })) break;
    }
    return rows;
}

int32_t QelBHJpegTools::CheckBlackBorder2(QelZTccb* image, int32_t count, int32_t threshold, uint8_t fromLeft) {
    if (!image || count <= 0) return 0;
    const QelZRect r = ValidRect(image);
    const int32_t h = r.bottom - r.top;
    if (h <= 0) return 0;
    const int64_t left = fromLeft ? int64_t(r.left) : int64_t(r.right) - count;
    if (left < INT32_MIN || left + count > INT32_MAX) return 0;
    std::vector<_QELZPIXEL32> strip;
    try {
        strip.resize(size_t(count) * size_t(h));
    } catch (const std::bad_alloc&) {
        return 0;
    }
    const QelZRect area(int32_t(left), r.top, int32_t(left + count), r.bottom);
    if (image->GetPixel(area, QelZRect(0, 0, count, h), strip.data(), QelZPoint(count, h)) != 0) return 0;
    int32_t columns = 0;
    for (; columns < count; ++columns) {
        const int32_t x = fromLeft ? columns : count - 1 - columns;
        bool dark = true;
        for (int32_t y = 0; y < h && dark; ++y) dark = Dark(strip[size_t(y) * size_t(count) + size_t(x)], threshold);
        if (!dark) break;
    }
    return columns;
}

QelZTccb* QelBHJpegTools::RemoveBlackBorder(QelZTccb* image, QelZSize aspect, int32_t threshold) {
    if (!image) return nullptr;
    const QelZRect r = ValidRect(image);
    const int32_t W = r.right - r.left, H = r.bottom - r.top;
    if (W <= 0 || H <= 0) return nullptr;
    // The expected picture: l rows high, w columns wide.
    int32_t l = 0, w = 0;
    if (aspect.cx > 0 && aspect.cy > 0) {
        const double a = double(aspect.cx) / double(aspect.cy);
        const double own = double(W) / double(H);
        if (a > own) {
            l = int32_t(double(W) / a);
            w = W;
        } else if (a < own) {
            w = int32_t(a * double(H));
            l = H;
        } else {
            l = H;
            w = W;
        }
    }
    QelZRect crop;
    if (l < H) {
        const int32_t m = (H - l) / 2 + 1;
        int32_t t = CheckBlackBorder(image, m, threshold, 1);
        int32_t b = CheckBlackBorder(image, m, threshold, 0);
        if (t == 0 || b == 0 || !JudgeBorder(t, b, H - l)) return nullptr;
        crop = QelZRect(r.left, r.top + t, r.right, r.bottom - b);
    } else if (w < W) {
        const int32_t m = (W - w) / 2 + 1;
        int32_t left = CheckBlackBorder2(image, m, threshold, 1);
        int32_t right = CheckBlackBorder2(image, m, threshold, 0);
        if (left == 0 || right == 0 || !JudgeBorder(left, right, W - w)) return nullptr;
        crop = QelZRect(r.left + left, r.top, r.right - right, r.bottom);
    } else {
        return nullptr;
    }
    if (crop.right <= crop.left || crop.bottom <= crop.top) return nullptr;
    OwnedImage result(NewEmptyLike(image));
    if (!result) return nullptr;
    if (QelZTccbTools::BlockTransfer(image, crop, result.get(), QelZPoint(0, 0), nullptr) != 0) return nullptr;
    return result.release();
}
