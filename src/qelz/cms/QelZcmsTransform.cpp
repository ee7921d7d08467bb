#include "qelz/cms/QelZcmsTransform.h"

#include "qelz/geometry/QelZRect.h"
#include "qelz/runtime/QelZBuffer.h"
#include "qelz/runtime/QelZProgress.h"
#include "qelz/runtime/QelZSemaphore.h"
#include "qelz/tccb/QelZTccb.h"
#include "qelz/tccb/QelZTccbPixelsIO.h"
#include "qelz/tccb/QelZTccbSection.h"

const uint16_t QelZcmsTransform::kDither[4][4] = {
    {0, 128, 32, 160},
    {192, 64, 224, 96},
    {48, 176, 16, 144},
    {240, 112, 208, 80},
};

int16_t QelZcmsTransform::Translate(QelZDIB&) { return 0; }

int16_t QelZcmsTransform::GetDefinitionKey(QelZCacheManKey*) const { return -1; }

bool QelZcmsTransform::TranslateVia48(_QELZPIXEL32* in, _QELZPIXEL32* out, uint32_t count, int32_t x,
                                      int32_t y) const {
    if (count == 0 || !in || !out || count > uint32_t(INT32_MAX)) return false;
    QelZBuffer<_QELZPIXEL48> wide{int32_t(count)};
    _QELZPIXEL48* w = wide.GetData();
    if (!w) return false;
    if (x == kNoPosition && y == kNoPosition) {
        for (uint32_t i = 0; i < count; ++i) {
            w[i].b = uint16_t(in[i].b << 8);
            w[i].g = uint16_t(in[i].g << 8);
            w[i].r = uint16_t(in[i].r << 8);
        }
    } else {
        const uint16_t* row = kDither[uint32_t(y) & 3];
        for (uint32_t i = 0; i < count; ++i) {
            const uint16_t d = row[(uint32_t(x) + i) & 3];
            w[i].b = uint16_t((in[i].b << 8) + d);
            w[i].g = uint16_t((in[i].g << 8) + d);
            w[i].r = uint16_t((in[i].r << 8) + d);
        }
    }
    if (!Translate(w, out, count)) return false;
    for (uint32_t i = 0; i < count; ++i) out[i].a = in[i].a;
    return true;
}

int16_t QelZcmsTransform::translateRows(QelZTccb* destination, QelZTccb* source, const _QELZRECT* rect,
                                        QelZProgress* progress, bool via48) const {
    if (!destination || !source || destination->GetPixelSize() != 4 || source->GetPixelSize() != 4) return -1;
    const _QELZRECT r = rect ? *rect : static_cast<const _QELZRECT&>(source->GetValidRect());
    const int64_t width = int64_t(r.right) - r.left;
    if (width <= 0 || int64_t(r.bottom) - r.top <= 0) return -1;

    QelZTccbPixelsIO reader, writer;
    int16_t status = reader.BeginAccess(source, QelZTccbPixelsIO::_ORIENTATION::ORIENTATION_NORMAL, 0, &r, 0);
    if (status != 0) return status;
    status = writer.BeginAccess(destination, QelZTccbPixelsIO::_ORIENTATION::ORIENTATION_NORMAL, 1, &r, 0);
    if (status != 0) {
        reader.EndAccess(nullptr);
        return status;
    }
    QelZBuffer<_QELZPIXEL32> inRow{int32_t(width)}, outRow{int32_t(width)};
    if (!inRow.GetData() || !outRow.GetData()) status = -1;
    for (int32_t row = r.top; status == 0 && row < r.bottom; ++row) {
        if (progress && progress->IsCancel()) {
            status = 1;
            break;
        }
        status = reader.GetPixels(inRow.GetData());
        if (status != 0) break;
        const bool ok = via48 ? TranslateVia48(inRow.GetData(), outRow.GetData(), uint32_t(width), r.left, row)
                              : Translate(inRow.GetData(), outRow.GetData(), uint32_t(width));
        if (!ok) {
            status = -1;
            break;
        }
        status = writer.SetPixels(outRow.GetData());
    }
    writer.EndAccess(nullptr);
    reader.EndAccess(nullptr);
    return status;
}

int16_t QelZcmsTransform::Translate(QelZTccb* destination, QelZTccb* source, const _QELZRECT* rect,
                                    QelZProgress* progress) const {
    return translateRows(destination, source, rect, progress, false);
}

int16_t QelZcmsTransform::TranslateVia48(QelZTccb* destination, QelZTccb* source, const _QELZRECT* rect,
                                         QelZProgress* progress) const {
    return translateRows(destination, source, rect, progress, true);
}

int16_t QelZcmsTransform::translateInPlace(QelZTccb* image, const _QELZRECT* rect, QelZProgress* progress,
                                           bool via48) const {
    if (!image || !image->GetSection()) return -1;
    QelZTccb* dup;
    {
        QelZStBlock<QelZBlockSemaphore> lock(&image->GetTccbLock());
        dup = image->GetSection()->DupTccb(image, -1, 0, nullptr);
    }
    if (!dup) return -1;
    const int16_t status =
        via48 ? TranslateVia48(image, dup, rect, progress) : Translate(image, dup, rect, progress);
    dup->DisposeMySelf();
    return status;
}

int16_t QelZcmsTransform::Translate(QelZTccb* image, const _QELZRECT* rect, QelZProgress* progress) const {
    return translateInPlace(image, rect, progress, false);
}

int16_t QelZcmsTransform::TranslateVia48(QelZTccb* image, const _QELZRECT* rect, QelZProgress* progress) const {
    return translateInPlace(image, rect, progress, true);
}
