// QelZTccbTools: affine and mapped resampling, and the in-place flips.
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "qelz/geometry/QelZAffin.h"
#include "qelz/geometry/QelZMapBase.h"
#include "qelz/geometry/QelZTccbZoom.h"
#include "qelz/runtime/QelZMath.h"
#include "qelz/tccb/QelZTccb.h"
#include "qelz/tccb/QelZTccbResample.h"
#include "qelz/tccb/QelZTccbSequential.h"
#include "qelz/tccb/QelZTccbTools.h"

namespace {

bool FourBytePixels(const QelZTccb* src, const QelZTccb* dst) noexcept {
    return src->GetPixelSize() == 4 && (!dst || dst->GetPixelSize() == 4);
}

// QelZAffin::Rconvert with the coefficients read once: the same operations in the same order,
// so the same positions, without a call and the matrix lookups per pixel.
class InversePosition {
public:
    explicit InversePosition(const QelZAffin& affin) noexcept : m_bActive(affin.IsActive() != 0), m_fZoom(affin.GetRZoom()) {
        const QelZMatrix3& m = affin.GetRMatrix();
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) m_M[r][c] = m.At(r, c);
    }
    _QELZVECTOR2 operator()(int32_t xi, int32_t yi) const noexcept {
        if (!m_bActive) return _QELZVECTOR2{double(xi), double(yi)};
        const double x = xi * m_fZoom, y = yi * m_fZoom;
        const double X = x * m_M[0][0] + y * m_M[1][0] + 1.0 * m_M[2][0];
        const double Y = x * m_M[0][1] + y * m_M[1][1] + 1.0 * m_M[2][1];
        const double W = x * m_M[0][2] + y * m_M[1][2] + 1.0 * m_M[2][2];
        return _QELZVECTOR2{X / W, Y / W};
    }

private:
    bool m_bActive;
    double m_fZoom;
    double m_M[3][3];
};

// The rectangle, or the valid rectangle (none when inverted).
QelZRect FlipArea(const QelZTccb* image, const QelZRect* rect) noexcept {
    if (rect) return *rect;
    const QelZRect& valid = image->GetValidRect();
    return valid.IsEmpty() ? QelZRect() : valid;
}

}  // namespace

int16_t QelZTccbTools::AffinTransform(const QelZAffin& affin, QelZTccb* src, const QelZRect* srcRect, QelZTccb* dst,
                                      const QelZRect* dstRect, _ZOOMQUALITY quality, void* user,
                                      BandCallback callback) {
    if (!src) return kQelZTccbErrRefused;
    const QelZRect from = QelZTccbResample::SourceArea(src, srcRect);
    if (from.IsEmpty()) return 0;
    if (!FourBytePixels(src, dst)) return kQelZTccbErrPixelSize;

    QelZRect area;
    if (dstRect) {
        area = *dstRect;
    } else {
        const double l = from.left, t = from.top, r = double(from.right) - 1, b = double(from.bottom) - 1;
        const _QELZVECTOR2 corners[4] = {affin.Convert({l, t}), affin.Convert({r, t}), affin.Convert({r, b}),
                                         affin.Convert({l, b})};
        area = QelZTccbResample::BoundingArea(corners, 4);
    }
    if (area.IsEmpty()) return 0;
    // A source rectangle is not resampled: the call is refused once there is something to do.
    if (srcRect) return kQelZTccbErrRefused;

    QelZTccbResample frame;
    if (int16_t st = frame.Begin(src, dst)) return st;
    QelZTccbResample::Source source(frame.Sampled());
    const InversePosition position(affin);
    return frame.Run(area, user, callback, [&](int32_t y, unsigned char* row) {
        return QelZTccbResample::SampleRow(area, y, row, quality, source, position);
    });
}

int16_t QelZTccbTools::MapTransform(const QelZMapBase* map, QelZTccb* src, const QelZRect* srcRect, QelZTccb* dst,
                                    const QelZRect* dstRect, _ZOOMQUALITY quality, void* user,
                                    BandCallback callback) {
    if (!map || !src) return kQelZTccbErrRefused;
    const QelZRect from = QelZTccbResample::SourceArea(src, srcRect);
    if (from.IsEmpty()) return 0;
    if (!FourBytePixels(src, dst)) return kQelZTccbErrPixelSize;

    QelZRect area;
    if (dstRect) {
        area = *dstRect;
    } else if (int16_t st = map->CalcMappedRect(&area, from)) {
        return st;
    }
    if (area.IsEmpty()) return 0;

    QelZTccbResample frame;
    if (int16_t st = frame.Begin(src, dst)) return st;
    QelZTccbResample::Source source(frame.Sampled());
    QelZPixelSource* sampler = &source;
    const bool nearest = quality == 0 || quality == 1;
    const QelZTccbZoom::FILTERTYPE filter = quality == 2 ? QelZTccbZoom::kFilterBilinear : QelZTccbZoom::kFilterSpline;
    const int64_t width = area.Width();
    return frame.Run(area, user, callback, [&](int32_t y, unsigned char* row) -> int16_t {
        for (int64_t i = 0; i < width; ++i) {
            unsigned char* px = row + 4 * i;
            _QELZVECTOR2 p;
            if (map->InverseMap(&p, _QELZVECTOR2{double(area.left + i), double(y)}) != 0) {
                px[3] = 0;
                continue;
            }
            const int16_t st = nearest ? source.GetPixel(QelZMath::CnvINT32S(p.x), QelZMath::CnvINT32S(p.y), px)
                                       : QelZTccbZoom::GetPixel(p.x, p.y, px, sampler, filter);
            if (st != 0) px[3] = 0;
        }
        return 0;
    });
}

int16_t QelZTccbTools::FlipHorizontal(QelZTccb* image, const QelZRect* rect) {
    if (!image) return kQelZTccbErrRefused;
    const QelZRect area = FlipArea(image, rect);
    if (area.IsEmpty()) return kQelZTccbErrRefused;
    QelZTccbSequential* reader = image->BeginSequentialAccess(area, 0, 0, 0, 0, nullptr, nullptr);
    QelZTccbSequential* writer =
        reader ? image->BeginSequentialAccess(area, 1, 1, 0, QelZTccbSequential::kModeCopy, nullptr, nullptr) : nullptr;
    const size_t ps = size_t(image->GetPixelSize());
    const size_t width = size_t(area.Width());
    std::vector<unsigned char> line;
    int16_t status = 0;
    if (!reader || !writer) {
        status = kQelZTccbErrRefused;
    } else {
        try {
            line.resize(width * ps);
        } catch (const std::bad_alloc&) {
            status = kQelZTccbErrRefused;
        }
    }
    // The reader holds a whole row of blocks before the writer writes it back, so each line is
    // read before its row of blocks is rewritten.
    for (int64_t y = area.top; y < area.bottom && status == 0; ++y) {
        const auto* from = static_cast<const unsigned char*>(reader->GetLine());
        if (!from) {
            status = kQelZTccbErrRefused;
            break;
        }
        unsigned char* to = line.data() + (width - 1) * ps;
        for (size_t i = 0; i < width; ++i, from += ps, to -= ps) std::memcpy(to, from, ps);
        if (writer->SetLine(line.data()) != 0) status = kQelZTccbErrRefused;
    }
    QelZTccb::EndSequentialAccess(reader);
    int16_t end = 0;
    QelZTccb::EndSequentialAccess(writer, &end);
    if (status == 0 && end != 0) status = kQelZTccbErrRefused;
    return status;
}

int16_t QelZTccbTools::FlipVertical(QelZTccb* image, const QelZRect* rect) {
    if (!image) return kQelZTccbErrRefused;
    const QelZRect area = FlipArea(image, rect);
    if (area.IsEmpty() || area.Width() > INT32_MAX) return kQelZTccbErrRefused;
    const int32_t width = int32_t(area.Width());
    const size_t bytes = size_t(width) * size_t(image->GetPixelSize());
    std::vector<unsigned char> upper, lower;
    try {
        upper.resize(bytes);
        lower.resize(bytes);
    } catch (const std::bad_alloc&) {
        return kQelZTccbErrRefused;
    }
    const QelZRect line(0, 0, width, 1);
    const QelZPoint size(width, 1);
    const int64_t half = area.Height() / 2;
    for (int64_t i = 0; i < half; ++i) {
        const int32_t top = int32_t(area.top + i), bottom = int32_t(area.bottom - 1 - i);
        const QelZRect topRow(area.left, top, area.right, top + 1);
        const QelZRect bottomRow(area.left, bottom, area.right, bottom + 1);
        // Rows are written back only when both were read, so a failed read loses nothing.
        if (image->GetPixel(bottomRow, line, lower.data(), size) != 0 || image->GetPixel(topRow, line, upper.data(), size) != 0)
            return kQelZTccbErrRefused;
        if (image->SetPixel(topRow, line, lower.data(), size) != 0 || image->SetPixel(bottomRow, line, upper.data(), size) != 0)
            return kQelZTccbErrRefused;
    }
    return 0;
}
