#include "qelz/tccb/QelZTccbResample.h"

#include <cmath>
#include <cstring>

#include <algorithm>
#include <new>

#include "qelz/runtime/QelZMath.h"
#include "qelz/tccb/QelZTccb.h"
#include "qelz/tccb/QelZTccbSequential.h"

namespace {

int32_t Saturate(double v) noexcept {
    if (std::isnan(v)) return 0;
    if (v <= double(INT32_MIN)) return INT32_MIN;
    if (v >= double(INT32_MAX)) return INT32_MAX;
    return int32_t(v);
}

int32_t SaturatedPlusOne(int32_t v) noexcept { return v == INT32_MAX ? v : v + 1; }

int64_t FloorDiv(int64_t a, int64_t b) noexcept {
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

}  // namespace

static_assert(QelZTccbResample::kTolerance == QelZMath::m_allowance, "one tolerance");

int32_t QelZTccbResample::FloorTolSaturated(double t) noexcept { return Saturate(std::floor(t)); }

QelZRect QelZTccbResample::SourceArea(const QelZTccb* src, const QelZRect* srcRect) noexcept {
    if (!src) return QelZRect();
    QelZRect area = src->GetValidRect();
    if (area.IsEmpty()) return QelZRect();
    if (srcRect) area &= *srcRect;
    return area;
}

bool QelZTccbResample::FourBytePixels(const QelZTccb* src, const QelZTccb* dst) noexcept {
    return src->GetPixelSize() == 4 && (!dst || dst->GetPixelSize() == 4);
}

QelZRect QelZTccbResample::BoundingArea(const _QELZVECTOR2* points, int32_t count) noexcept {
    int32_t left = INT32_MAX, top = INT32_MAX, right = INT32_MIN, bottom = INT32_MIN;
    for (int32_t i = 0; i < count; ++i) {
        left = std::min(left, FloorTol(points[i].x));
        top = std::min(top, FloorTol(points[i].y));
        right = std::max(right, QelZMath::CeilINT32S(points[i].x));
        bottom = std::max(bottom, QelZMath::CeilINT32S(points[i].y));
    }
    if (count <= 0) return QelZRect();
    return QelZRect(left, top, SaturatedPlusOne(right), SaturatedPlusOne(bottom));
}

QelZTccbResample::~QelZTccbResample() {
    Close();
    if (m_pDuplicate) m_pDuplicate->DisposeMySelf();
}

int16_t QelZTccbResample::Begin(QelZTccb* src, QelZTccb* dst) {
    if (dst && dst != src) {
        m_pSampled = src;
        m_pTarget = dst;
        return 0;
    }
    // Sampling the image being written would read rows already replaced: sample an untouched
    // duplicate that shares the source's blocks until the writer changes them.
    m_pDuplicate = src->DupTccb(-1, 0, nullptr);
    if (!m_pDuplicate) return kQelZTccbErrNoMemory;
    m_pSampled = m_pDuplicate;
    m_pTarget = src;
    return 0;
}

int16_t QelZTccbResample::Open(const QelZRect& area) {
    m_Area = area;
    m_pWriter = m_pTarget->BeginSequentialAccess(area, 1, 1, 0, QelZTccbSequential::kModeCopy, nullptr, nullptr);
    if (!m_pWriter) return kQelZTccbErrSequential;
    try {
        m_Row.resize(size_t(area.Width()) * 4u);
    } catch (const std::bad_alloc&) {
        return kQelZTccbErrNoMemory;
    }
    static const unsigned char kOpaqueBlack[4] = {0, 0, 0, 255};
    for (size_t i = 0; i < m_Row.size(); i += 4) std::memcpy(&m_Row[i], kOpaqueBlack, 4);
    return 0;
}

int16_t QelZTccbResample::WriteRow(const unsigned char* row) { return m_pWriter->SetLine(row); }

int16_t QelZTccbResample::PublishBand(const QelZRect& band) {
    // The writer writes a row of blocks back when its lines run past it; rows above the line
    // buffer's top are in the image already.
    const void* buffer = m_pWriter->GetBuffer();
    const int64_t bufferTop = m_pWriter->GetBufferTop();
    const int64_t top = std::max<int64_t>(band.top, bufferTop);
    if (!buffer || top >= band.bottom) return 0;
    const int64_t W = m_pTarget->GetBlockWidth();
    const int32_t leftOffset = int32_t(int64_t(m_Area.left) - FloorDiv(m_Area.left, W) * W);
    const int32_t width = int32_t(m_Area.Width());
    const QelZRect imageRect(m_Area.left, int32_t(top), m_Area.right, band.bottom);
    const QelZRect bufferRect(leftOffset, int32_t(top - bufferTop), leftOffset + width, int32_t(band.bottom - bufferTop));
    return m_pTarget->SetPixel(imageRect, bufferRect, buffer,
                               QelZPoint(m_pWriter->GetBufferWidth(), m_pTarget->GetBlockHeight()));
}

int16_t QelZTccbResample::Close() {
    int16_t status = 0;
    if (m_pWriter) m_pWriter = QelZTccb::EndSequentialAccess(m_pWriter, &status);
    return status;
}

// ---------------------------------------------------------------------------------------------
// Cached pixel source

QelZTccbResample::Source::Source(QelZTccb* image) noexcept
    : m_pImage(image),
      m_nPixelSize(image ? size_t(image->GetPixelSize()) : 0),
      m_Slot0(image),
      m_Slot1(image),
      m_Slot2(image),
      m_Slot3(image),
      m_Slots{&m_Slot0, &m_Slot1, &m_Slot2, &m_Slot3},
      m_Used{0, 0, 0, 0} {}

QelZTccbResample::Source::~Source() = default;

int32_t QelZTccbResample::Source::GetPixelSize() const { return m_pImage ? m_pImage->GetPixelSize() : 0; }

QelZTccbGetPixel* QelZTccbResample::Source::Slot(int32_t x, int32_t y, int16_t* status) {
    int victim = 0;
    for (int i = 0; i < kSlots; ++i) {
        QelZTccbGetPixel* s = m_Slots[i];
        const QelZRect& b = s->m_Bounds;
        if (s->m_pMemory && x >= b.left && x < b.right && y >= b.top && y < b.bottom) {
            m_Used[i] = ++m_nClock;
            return m_pLast = s;
        }
        if (m_Used[i] < m_Used[victim]) victim = i;
    }
    QelZTccbGetPixel* s = m_Slots[victim];
    m_pLast = nullptr;
    if ((*status = s->LockBlock(x, y)) != 0) {
        m_Used[victim] = 0;
        return nullptr;
    }
    m_Used[victim] = ++m_nClock;
    return m_pLast = s;
}

int16_t QelZTccbResample::Source::GetPixelSlow(int32_t x, int32_t y, void* out) {
    int16_t status = 0;
    QelZTccbGetPixel* s = Slot(x, y, &status);
    return s ? s->GetPixel(x, y, out) : status;
}

const void* QelZTccbResample::Source::GetPixelsInPlace(const QelZRect& src, size_t* rowBytes) {
    if (!m_pImage || src.IsEmpty()) return nullptr;
    const auto holds = [&src](const QelZTccbGetPixel* s) {
        const QelZRect& b = s->m_Bounds;
        return src.left >= b.left && src.right <= b.right && src.top >= b.top && src.bottom <= b.bottom;
    };
    const QelZTccbGetPixel* s = m_pLast;
    if (!s || !holds(s)) {
        int16_t status = 0;
        s = Slot(src.left, src.top, &status);
        if (!s || !holds(s)) return nullptr;
    }
    const size_t ps = m_nPixelSize;
    *rowBytes = size_t(s->m_nBlockWidth) * ps;
    return static_cast<const unsigned char*>(s->m_pMemory) + size_t(src.top - s->m_nOriginY) * *rowBytes +
           size_t(src.left - s->m_nOriginX) * ps;
}

int16_t QelZTccbResample::Source::GetPixel(const QelZRect& src, const QelZRect& layout, void* buf,
                                           const QelZPoint& bufSize) {
    if (!m_pImage) return kQelZTccbErrRefused;
    if (src.Width() != layout.Width() || src.Height() != layout.Height()) return kQelZTccbErrRectSize;
    if (src.IsEmpty()) return 0;
    if (layout.left < 0 || layout.top < 0 || layout.right > bufSize.x || layout.bottom > bufSize.y)
        return kQelZTccbErrRectSize;
    const size_t ps = m_nPixelSize;
    auto* out = static_cast<unsigned char*>(buf);
    const QelZTccbGetPixel* last = m_pLast;
    if (last && src.left >= last->m_Bounds.left && src.right <= last->m_Bounds.right && src.top >= last->m_Bounds.top &&
        src.bottom <= last->m_Bounds.bottom) {
        // The whole window inside the block read last: the common case of neighbouring samples.
        const auto* mem = static_cast<const unsigned char*>(last->m_pMemory);
        const size_t blockRow = size_t(last->m_nBlockWidth) * ps;
        const size_t bytes = size_t(src.Width()) * ps;
        const unsigned char* from = mem + size_t(src.top - last->m_nOriginY) * blockRow + size_t(src.left - last->m_nOriginX) * ps;
        unsigned char* to = out + (size_t(layout.top) * size_t(bufSize.x) + size_t(layout.left)) * ps;
        const size_t bufRow = size_t(bufSize.x) * ps;
        for (int64_t r = src.top; r < src.bottom; ++r, from += blockRow, to += bufRow) std::memcpy(to, from, bytes);
        return 0;
    }
    // Walk the rectangle block by block: each step copies the rows of one block.
    for (int64_t y = src.top; y < src.bottom;) {
        int64_t yEnd = src.bottom;
        for (int64_t x = src.left; x < src.right;) {
            int16_t status = 0;
            QelZTccbGetPixel* s = Slot(int32_t(x), int32_t(y), &status);
            if (!s) return status;
            const QelZRect& b = s->m_Bounds;
            const int64_t xEnd = std::min<int64_t>(src.right, b.right);
            yEnd = std::min<int64_t>(yEnd, b.bottom);
            const int64_t rowsEnd = std::min<int64_t>(src.bottom, b.bottom);
            // A block clipped at the end of the coordinate range cannot serve its last pixel.
            if (xEnd <= x || rowsEnd <= y) return kQelZTccbErrRefused;
            const auto* mem = static_cast<const unsigned char*>(s->m_pMemory);
            const size_t blockRow = size_t(s->m_nBlockWidth) * ps;
            for (int64_t r = y; r < rowsEnd; ++r) {
                const unsigned char* from = mem + size_t(r - s->m_nOriginY) * blockRow + size_t(x - s->m_nOriginX) * ps;
                unsigned char* to = out + (size_t(layout.top + (r - src.top)) * size_t(bufSize.x) +
                                           size_t(layout.left + (x - src.left))) * ps;
                std::memcpy(to, from, size_t(xEnd - x) * ps);
            }
            x = xEnd;
        }
        y = yEnd;
    }
    return 0;
}
