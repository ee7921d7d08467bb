// Fills, lines and the exchange of pixels with packed RGB buffers and bitmaps.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "qelz/geometry/QelZArea.h"
#include "qelz/geometry/QelZMapping2.h"
#include "qelz/geometry/QelZRectW.h"
#include "qelz/layer/QelZDIB.h"
#include "qelz/runtime/QelZBuffer.h"
#include "qelz/runtime/QelZMath.h"
#include "qelz/runtime/QelZProgress.h"
#include "qelz/tccb/QelZTccb.h"
#include "qelz/tccb/QelZTccbSequential.h"
#include "qelz/tccb/QelZTccbStatus.h"
#include "qelz/tccb/QelZTccbTools.h"

namespace {

using Seq = QelZTccbSequential;

// A line accessor that is ended on every path; End reports a writer's last write.
class Access {
public:
    Access(QelZTccb* image, const QelZRect& rect, uint8_t write, uint8_t optimise, uint8_t compare,
           uint32_t mode, const void* fill = nullptr)
        : m_p(image->BeginSequentialAccess(rect, write, optimise, compare, mode, fill, nullptr)) {}
    ~Access() { QelZTccb::EndSequentialAccess(m_p); }
    Access(const Access&) = delete;
    Access& operator=(const Access&) = delete;

    explicit operator bool() const noexcept { return m_p != nullptr; }
    Seq* operator->() const noexcept { return m_p; }
    int16_t End() {
        int16_t status = 0;
        m_p = QelZTccb::EndSequentialAccess(m_p, &status);
        return status;
    }

private:
    Seq* m_p;
};

inline int32_t Saturate32(int64_t v) noexcept {
    return int32_t(std::min<int64_t>(std::max<int64_t>(v, INT32_MIN), INT32_MAX));
}

// Sets columns [from, to) of a 4-byte line from the fill record: colour bytes and / or alpha.
inline void SetSpan(unsigned char* line, int64_t from, int64_t to, const unsigned char* record, bool colour,
                    bool alpha) noexcept {
    for (int64_t x = from; x < to; ++x) {
        unsigned char* p = line + x * 4;
        if (colour) {
            p[0] = record[0];
            p[1] = record[1];
            p[2] = record[2];
        }
        if (alpha) p[3] = record[3];
    }
}

// Reports the row about to be filled; true when the reporter asks to stop.
inline bool ReportRow(QelZProgress* progress, int64_t done, int64_t rows) {
    if (!progress) return false;
    progress->SetPos(int32_t(done * 100 / rows));
    return progress->IsCancel() != 0;
}

// The refusal for drawing colours: a colour is 4 bytes, so larger pixels cannot take it.
inline bool ColourFits(const QelZTccb* image) noexcept { return image->GetPixelSize() <= 4; }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Rectangle fill

int16_t QelZTccbTools::FillArea(QelZTccb* image, const QelZRect& rect, const void* pixel) {
    if (rect.Width() < 1 || rect.Height() < 1) return 0;
    if (!image || !pixel || image->GetPixelSize() < 1) return kQelZTccbErrRefused;
    const size_t ps = size_t(image->GetPixelSize());
    // The writer refuses a rectangle too wide for its buffer, before a line of that width is
    // asked for.
    Access writer(image, rect, 1, 1, 0, Seq::kModeCopy);
    if (!writer) return kQelZTccbErrRefused;
    const size_t count = size_t(rect.Width());
    std::unique_ptr<unsigned char[]> line(new (std::nothrow) unsigned char[count * ps]);
    if (!line) return kQelZTccbErrNoMemory;
    // Copies of the pixel, doubling the filled part.
    std::memcpy(line.get(), pixel, ps);
    for (size_t done = 1; done < count;) {
        const size_t n = std::min(done, count - done);
        std::memcpy(line.get() + done * ps, line.get(), n * ps);
        done += n;
    }
    int16_t status = 0;
    for (int64_t y = 0; y < rect.Height() && status == 0; ++y) status = writer->SetLine(line.get());
    const int16_t end = writer.End();
    return status != 0 ? status : end;
}

// ---------------------------------------------------------------------------------------------
// Area fill

int16_t QelZTccbTools::FillArea(QelZTccb* image, const QelZArea* area, const QelZMapping2* mapping,
                                const void* colour, const void* alpha, const QelZRect* clip, uint8_t inside,
                                QelZProgress* progress, uint8_t optimise) {
    if (!image || !area) return kQelZTccbErrRefused;
    const double scale = mapping ? mapping->GetFact() : 1.0;
    const double ox = mapping ? mapping->GetOffset().x : 0.0;
    const double oy = mapping ? mapping->GetOffset().y : 0.0;

    // The area's bounds in image pixels.
    const QelZRectW view = area->GetValidRect();
    const QelZRect bounds = QelZRectW::CalcQelZRectInclude(
        QelZRectW((view.left - ox) / scale, (view.top - oy) / scale, (view.right - ox) / scale,
                  (view.bottom - oy) / scale));

    QelZRect fill;
    if (inside) {
        fill = bounds;
        if (clip) fill &= *clip;
    } else {
        fill = clip ? *clip : image->GetValidRect();
    }
    if (fill.IsEmpty()) return 0;
    if (image->GetPixelSize() != 4) return kQelZTccbErrPixelSize;
    if (!colour && !alpha) return 0;

    unsigned char record[4] = {0, 0, 0, 0};
    if (colour) std::memcpy(record, colour, 3);
    if (alpha) record[3] = *static_cast<const unsigned char*>(alpha);
    const bool setColour = colour != nullptr, setAlpha = alpha != nullptr;
    const int64_t width = fill.Width(), rows = fill.Height();

    int16_t status = 0;
    if (!area->IsNeedCalcCross() && inside) {
        // The whole fill rectangle: the writer fills every row from the record by itself.
        const uint32_t mode = setColour && setAlpha ? Seq::kModeFill : setColour ? Seq::kModeFillColor : Seq::kModeFillAlpha;
        Access writer(image, fill, 1, optimise, 1, mode, record);
        if (!writer) return kQelZTccbErrSequential;
        for (int64_t r = 0; r < rows; ++r) {
            if (ReportRow(progress, r, rows)) {
                status = kQelZTccbCancelled;
                break;
            }
            if ((status = writer->SetLine(nullptr)) != 0) break;
        }
        const int16_t end = writer.End();
        return status != 0 ? status : end;
    }

    Access reader(image, fill, 0, 0, 0, Seq::kModeCopy);
    Access writer(image, fill, 1, 1, 1, Seq::kModeCopy);
    if (!reader || !writer) return kQelZTccbErrSequential;

    constexpr int32_t kMaxCrossings = 1024;
    const bool cross = area->IsNeedCalcCross() != 0;
    std::unique_ptr<double[]> xs;
    std::unique_ptr<int64_t[]> columns;
    if (cross) {
        xs.reset(new (std::nothrow) double[kMaxCrossings]);
        columns.reset(new (std::nothrow) int64_t[kMaxCrossings]);
        if (!xs || !columns) return kQelZTccbErrNoMemory;
    }
    const double left = fill.left;
    for (int64_t r = 0; r < rows; ++r) {
        if (ReportRow(progress, r, rows)) {
            status = kQelZTccbCancelled;
            break;
        }
        auto* line = static_cast<unsigned char*>(reader->GetLine());
        if (!line) {
            status = kQelZTccbErrSequential;
            break;
        }
        const int64_t y = fill.top + r;
        if (cross) {
            const int32_t found = area->CalcCrossPoint(double(y) * scale + oy, xs.get(), kMaxCrossings);
            if (found < 0) {
                status = int16_t(std::max<int32_t>(found, INT16_MIN));
                break;
            }
            const int32_t n = std::min(found, kMaxCrossings);
            for (int32_t k = 0; k < n; ++k) {
                // The crossing's column relative to the fill, kept within 0 .. width (a NaN
                // crossing counts as the row's start).
                const double c = std::floor((xs[k] - ox) / scale + 0.5) - left;
                columns[k] = c > 0 ? (c < double(width) ? int64_t(c) : width) : 0;
            }
            if (inside) {
                for (int32_t k = 0; k + 1 < n; k += 2)
                    SetSpan(line, columns[k], columns[k + 1], record, setColour, setAlpha);
            } else if (n < 2) {
                SetSpan(line, 0, width, record, setColour, setAlpha);
            } else {
                // Between the pairs; an unpaired last crossing ends the setting at its column.
                int64_t from = 0;
                bool open = true;
                for (int32_t k = 0; k < n; ++k) {
                    if ((k & 1) == 0) {
                        SetSpan(line, from, columns[k], record, setColour, setAlpha);
                        open = false;
                    } else {
                        from = columns[k];
                        open = true;
                    }
                }
                if (open) SetSpan(line, from, width, record, setColour, setAlpha);
            }
        } else if (y < bounds.top || y >= bounds.bottom) {
            SetSpan(line, 0, width, record, setColour, setAlpha);
        } else {
            SetSpan(line, 0, std::min<int64_t>(width, int64_t(bounds.left) - fill.left), record, setColour, setAlpha);
            SetSpan(line, std::max<int64_t>(0, int64_t(bounds.right) - fill.left), width, record, setColour, setAlpha);
        }
        if ((status = writer->SetLine(line)) != 0) break;
    }
    reader.End();
    const int16_t end = writer.End();
    return status != 0 ? status : end;
}

// ---------------------------------------------------------------------------------------------
// Lines and frames

void QelZTccbTools::DrawLine(QelZTccb* image, const QelZPoint& from, const QelZPoint& to, const QelZPixel32& colour) {
    if (!image || !ColourFits(image)) return;
    const int64_t x0 = from.x, y0 = from.y;
    const int64_t dx = int64_t(to.x) - x0, dy = int64_t(to.y) - y0;
    image->SetPixel(from.x, from.y, &colour);
    // Divisions truncate toward zero; step 0 is the start pixel set above.
    if (std::llabs(dy) < std::llabs(dx)) {
        const int64_t step = dx > 0 ? 1 : -1;
        for (int64_t i = step; i != dx; i += step) image->SetPixel(int32_t(x0 + i), int32_t(y0 + i * dy / dx), &colour);
    } else if (dy != 0) {
        const int64_t step = dy > 0 ? 1 : -1;
        for (int64_t j = step; j != dy; j += step) image->SetPixel(int32_t(x0 + j * dx / dy), int32_t(y0 + j), &colour);
    }
    image->SetPixel(to.x, to.y, &colour);
}

int16_t QelZTccbTools::DrawVerticalLine(QelZTccb* image, const QelZPoint& start, int32_t length,
                                        const QelZPixel32& colour) {
    if (!image) return 0;
    if (!ColourFits(image)) return kQelZTccbErrPixelSize;
    const QelZRect r(start.x, start.y, Saturate32(int64_t(start.x) + 1), Saturate32(int64_t(start.y) + length));
    return FillArea(image, r, &colour);
}

int16_t QelZTccbTools::DrawHorizontalLine(QelZTccb* image, const QelZPoint& start, int32_t length,
                                          const QelZPixel32& colour) {
    if (!image) return 0;
    if (!ColourFits(image)) return kQelZTccbErrPixelSize;
    const QelZRect r(start.x, start.y, Saturate32(int64_t(start.x) + length), Saturate32(int64_t(start.y) + 1));
    return FillArea(image, r, &colour);
}

int16_t QelZTccbTools::Draw3DRect(QelZTccb* image, const QelZRect& rect, const QelZPixel32& light,
                                  const QelZPixel32& dark) {
    if (!image) return 0;
    if (!ColourFits(image)) return kQelZTccbErrPixelSize;
    const int32_t l = rect.left, t = rect.top, r = rect.right, b = rect.bottom;
    const int32_t r1 = Saturate32(int64_t(r) - 1), b1 = Saturate32(int64_t(b) - 1);
    const int32_t l1 = Saturate32(int64_t(l) + 1), t1 = Saturate32(int64_t(t) + 1);
    const int16_t st[4] = {FillArea(image, QelZRect(l, b1, r, b), &dark), FillArea(image, QelZRect(r1, t, r, b), &dark),
                           FillArea(image, QelZRect(l, t, r, t1), &light), FillArea(image, QelZRect(l, t, l1, b), &light)};
    for (const int16_t s : st)
        if (s != 0) return s;
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Packed RGB buffers

int16_t QelZTccbTools::TransferRGBPixelBufferToTccb(QelZTccb* image, const QelZBuffer<unsigned char>* buffer,
                                                    int32_t width, int32_t height) {
    if (!image || !buffer) return kQelZTccbErrRefused;
    if (!buffer->GetData() || buffer->GetCount() <= 0) return kQelZTccbErrRefused;
    const int32_t ps = image->GetPixelSize();
    if (ps != 4 && ps != 8) return kQelZTccbErrRefused;
    if (width < 1 || height < 1) return kQelZTccbErrRefused;
    const int64_t triple = ps == 4 ? 3 : 6;
    const int64_t rowBytes = int64_t(width) * triple;
    if (rowBytes * height > buffer->GetCount()) return kQelZTccbErrRefused;
    std::unique_ptr<unsigned char[]> line(new (std::nothrow) unsigned char[size_t(width) * size_t(ps)]);
    if (!line) return kQelZTccbErrRefused;
    Access writer(image, QelZRect(0, 0, width, height), 1, 1, 0, Seq::kModeCopy);
    if (!writer) return kQelZTccbErrSequential;

    int16_t status = 0;
    const unsigned char* src = buffer->GetData();
    for (int32_t y = 0; y < height; ++y, src += rowBytes) {
        if (ps == 4) {
            const unsigned char* s = src;
            unsigned char* d = line.get();
            for (int32_t x = 0; x < width; ++x, s += 3, d += 4) {
                d[0] = s[2];
                d[1] = s[1];
                d[2] = s[0];
                d[3] = 255;
            }
        } else {
            const unsigned char* s = src;
            unsigned char* d = line.get();
            for (int32_t x = 0; x < width; ++x, s += 6, d += 8) {
                uint16_t rgb[3];
                std::memcpy(rgb, s, 6);
                const uint16_t px[4] = {rgb[2], rgb[1], rgb[0], 65535};
                std::memcpy(d, px, 8);
            }
        }
        // A failed row does not stop the others; the first failure is reported.
        const int16_t st = writer->SetLine(line.get());
        if (status == 0) status = st;
    }
    const int16_t end = writer.End();
    return status != 0 ? status : end;
}

int16_t QelZTccbTools::MakeRGBPixelBuffer(QelZTccb* image, QelZBuffer<unsigned char>* buffer, const QelZRect* rect) {
    if (!buffer) return kQelZTccbErrRefused;
    // Every failure leaves the buffer empty (storage it owned is freed), so that no caller can
    // take stale or unwritten bytes for pixels.
    auto fail = [buffer](int16_t status) {
        buffer->NewFunc(0, 1);
        return status;
    };
    if (!image) return fail(kQelZTccbErrRefused);
    const int32_t ps = image->GetPixelSize();
    if (ps != 4 && ps != 8) return fail(kQelZTccbErrRefused);
    const QelZRect area = rect ? *rect : image->GetValidRect();
    if (area.IsEmpty()) return fail(kQelZTccbErrRefused);
    const int64_t triple = ps == 4 ? 3 : 6;
    const int64_t width = area.Width();
    const int64_t rowBytes = width * triple;
    if (rowBytes * area.Height() > INT32_MAX) return fail(kQelZTccbErrRefused);
    unsigned char* out = buffer->NewFunc(int32_t(rowBytes * area.Height()), 1);
    if (!out) return fail(kQelZTccbErrRefused);
    Access reader(image, area, 0, 0, 0, Seq::kModeCopy);
    if (!reader) return fail(kQelZTccbErrSequential);
    for (int64_t y = 0; y < area.Height(); ++y, out += rowBytes) {
        const auto* s = static_cast<const unsigned char*>(reader->GetLine());
        // A row that cannot be read would leave bytes nobody wrote: no buffer is handed out.
        if (!s) return fail(kQelZTccbErrSequential);
        unsigned char* d = out;
        if (ps == 4) {
            for (int64_t x = 0; x < width; ++x, s += 4, d += 3) {
                d[0] = s[2];
                d[1] = s[1];
                d[2] = s[0];
            }
        } else {
            for (int64_t x = 0; x < width; ++x, s += 8, d += 6) {
                uint16_t px[4];
                std::memcpy(px, s, 8);
                const uint16_t rgb[3] = {px[2], px[1], px[0]};
                std::memcpy(d, rgb, 6);
            }
        }
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Bitmaps

int16_t QelZTccbTools::ReadDIB(const QelZDIB& dib, QelZTccb* image, uint8_t withAlpha) {
    if (!image) return kQelZTccbErrRefused;
    if (image->GetPixelSize() != 4) return kQelZTccbErrPixelSize;
    const int32_t width = dib.GetWidth(), lines = dib.GetLineCount();
    const QelZRect area(0, 0, width, lines);
    Access writer(image, area, 1, 0, 0, Seq::kModeCopy);
    if (!writer) return kQelZTccbErrSequential;
    std::unique_ptr<unsigned char[]> line(new (std::nothrow) unsigned char[size_t(width) * 4]);
    if (!line) return kQelZTccbErrSequential;
    std::memset(line.get(), 255, size_t(width) * 4);

    const int32_t bits = dib.GetBitCount();
    int16_t status = 0;
    for (int32_t i = 0; i < lines && status == 0; ++i) {
        unsigned char* d = line.get();
        const unsigned char* s = dib.GetLineAddress(i);
        if (!s) {
            status = kQelZTccbErrSequential;
            break;
        }
        if (bits == 32) {
            for (int32_t x = 0; x < width; ++x, s += 4, d += 4) {
                d[0] = s[0];
                d[1] = s[1];
                d[2] = s[2];
                if (withAlpha) d[3] = s[3];
            }
        } else if (bits == 24) {
            for (int32_t x = 0; x < width; ++x, s += 3, d += 4) {
                d[0] = s[0];
                d[1] = s[1];
                d[2] = s[2];
                if (withAlpha) d[3] = 0;
            }
        } else {
            for (int32_t x = 0; x < width; ++x, d += 4) {
                const tagQEL_WRGBQUAD q = dib.GetPixel(x, i);
                d[0] = q.rgbBlue;
                d[1] = q.rgbGreen;
                d[2] = q.rgbRed;
                if (withAlpha) d[3] = q.rgbReserved;
            }
        }
        status = writer->SetLine(line.get());
    }
    const int16_t end = writer.End();
    if (status == 0) status = end;
    if (status == 0) image->UpdateValidRect(area);
    return status;
}

int16_t QelZTccbTools::WriteDIB(QelZTccb* image, QelZDIB& dib, const QelZRect* rect, _QELZPIXEL32* background,
                                uint8_t withAlpha) {
    if (!image) return kQelZTccbErrRefused;
    if (image->GetPixelSize() != 4) return kQelZTccbErrPixelSize;
    QelZRect area = rect ? *rect : image->GetValidRect();
    if (area.IsEmpty()) area = QelZRect();
    Access reader(image, area, 0, 0, 0, Seq::kModeCopy);
    if (!reader) return kQelZTccbErrSequential;
    const int64_t width = area.Width(), height = area.Height();
    if (width > INT32_MAX || height > INT32_MAX ||
        !dib.Create(int32_t(width), -int32_t(height), 32 | QelZDIB::kNoMasks))
        return kQelZTccbErrNoMemory;

    const _QELZPIXEL32 white = {255, 255, 255, 255};
    const _QELZPIXEL32& replacement = background ? *background : white;
    for (int32_t i = 0; i < int32_t(height); ++i) {
        const auto* s = static_cast<const unsigned char*>(reader->GetLine());
        if (!s) return kQelZTccbErrSequential;
        unsigned char* d = dib.GetLineAddress(i);
        if (withAlpha) {
            std::memcpy(d, s, size_t(width) * 4);
            continue;
        }
        for (int64_t x = 0; x < width; ++x, s += 4, d += 4) {
            if (s[3] != 0) {
                std::memcpy(d, s, 4);
            } else {
                d[0] = replacement.b;
                d[1] = replacement.g;
                d[2] = replacement.r;
                d[3] = replacement.a;
            }
        }
    }
    return 0;
}
