// QelZTccbTools: resampling through a radial distortion model.
#include <algorithm>
#include <cmath>

#include "qelz/curve/QelZDistortion.h"
#include "qelz/tccb/QelZTccb.h"
#include "qelz/tccb/QelZTccbResample.h"
#include "qelz/tccb/QelZTccbTools.h"

namespace {

// p moved away from the model's centre by 1 / s: where the sampling of the destination finds p.
_QELZVECTOR2 Forward(const QelZDistortion& model, double x, double y) {
    const _QELZVECTOR2& c = model.m_Center;
    const double dx = x - c.x, dy = y - c.y;
    const double s = model.DistortionFunc(dx * dx + dy * dy);
    return _QELZVECTOR2{c.x + dx / s, c.y + dy / s};
}

}  // namespace

int16_t QelZTccbTools::DistortionTransform(const QelZDistortion& model, QelZTccb* src, const QelZRect* srcRect,
                                           QelZTccb* dst, const QelZRect* dstRect, _ZOOMQUALITY quality, void* user,
                                           BandCallback callback) {
    if (!src) return kQelZTccbErrRefused;
    const QelZRect from = QelZTccbResample::SourceArea(src, srcRect);
    if (from.IsEmpty()) return 0;
    if (!QelZTccbResample::FourBytePixels(src, dst)) return kQelZTccbErrPixelSize;

    const double cx = model.m_Center.x, cy = model.m_Center.y;
    QelZRect area;
    if (dstRect) {
        area = *dstRect;
    } else {
        const double l = from.left, t = from.top, r = double(from.right) - 1, b = double(from.bottom) - 1;
        _QELZVECTOR2 points[8];
        int32_t n = 0;
        points[n++] = Forward(model, l, t);
        points[n++] = Forward(model, r, t);
        points[n++] = Forward(model, r, b);
        points[n++] = Forward(model, l, b);
        // A ray through the centre reaches an edge farthest (or nearest) at the edge's middle.
        if (l < cx && cx < r) {
            points[n++] = Forward(model, cx, t);
            points[n++] = Forward(model, cx, b);
        }
        if (t < cy && cy < b) {
            points[n++] = Forward(model, l, cy);
            points[n++] = Forward(model, r, cy);
        }
        area = QelZTccbResample::BoundingArea(points, n);
    }
    if (area.IsEmpty()) return 0;
    // A source rectangle is not resampled: the call is refused once there is something to do.
    if (srcRect) return kQelZTccbErrRefused;

    QelZTccbResample frame;
    if (int16_t st = frame.Begin(src, dst)) return st;
    QelZTccbResample::Source source(frame.Sampled());
    const auto position = [&model, cx, cy](int32_t x, int32_t y) {
        const double dx = x - cx, dy = y - cy;
        const double s = model.DistortionFunc(dx * dx + dy * dy);
        return _QELZVECTOR2{cx + s * dx, cy + s * dy};
    };
    return frame.Run(area, user, callback, [&](int32_t y, unsigned char* row) {
        return QelZTccbResample::SampleRow(area, y, row, quality, source, position);
    });
}

int16_t QelZTccbTools::DistortionTransform(double amount, uint8_t keepArea, QelZTccb* src, QelZTccb* dst,
                                           _ZOOMQUALITY quality, void* user, BandCallback callback) {
    if (!src || !std::isfinite(amount)) return kQelZTccbErrRefused;
    const QelZRect valid = src->GetValidRect();
    if (valid.IsEmpty()) return kQelZTccbErrRefused;
    const double l = valid.left, t = valid.top;
    const double w = double(valid.Width()), h = double(valid.Height());
    const _QELZVECTOR2 c{l + w / 2, t + h / 2};
    const _QELZVECTOR2 corner{l, t};
    // The middle of the edge nearer the centre: the left edge of a tall image, else the top one.
    const bool tall = w < h;
    const _QELZVECTOR2 edge = tall ? _QELZVECTOR2{l, c.y} : _QELZVECTOR2{c.x, t};

    _QELZVECTOR2 pairA[2], pairB[2];
    if (amount > 0) {
        pairA[0] = pairA[1] = corner;
        pairB[0] = edge;
        pairB[1] = tall ? _QELZVECTOR2{l + amount, c.y} : _QELZVECTOR2{c.x, t + amount};
    } else {
        // L is half the longer side.
        const double L = tall ? c.y - t : c.x - l;
        pairA[0] = pairA[1] = edge;
        pairB[0] = corner;
        const double k = (amount + L) / L;
        pairB[1] = _QELZVECTOR2{c.x + (corner.x - c.x) * k, c.y + (corner.y - c.y) * k};
    }
    QelZDistortion2 model;
    if (model.SetMapping(c, pairA, pairB) != 0) return kQelZTccbErrRefused;
    if (keepArea) return DistortionTransform(model, src, nullptr, dst, &valid, quality, user, callback);
    model.m_Offset = std::min(model.m_Offset, 1.0);
    return DistortionTransform(model, src, nullptr, dst, nullptr, quality, user, callback);
}
