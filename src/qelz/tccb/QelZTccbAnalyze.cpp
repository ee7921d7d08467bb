// Seed fills, histograms, centres of gravity, polygon measures and line drawing of
// QelZTccbAnalyze.
#include "qelz/tccb/QelZTccbAnalyze.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#include "qelz/runtime/QelZBuffer.h"
#include "qelz/runtime/QelZSemaphore.h"
#include "qelz/tccb/QelZTccb.h"
#include "qelz/tccb/QelZTccbSection.h"
#include "qelz/tccb/QelZTccbStatus.h"

namespace {

// Pixels per row chunk of the rectangle reads: bounds the buffer of very wide rectangles.
constexpr int32_t kChunkPixels = 4096;

// Calls fn(x, y, pixel) for every pixel of rect, rows from the top and each row from the left,
// reading the image a row chunk at a time.
template <class Fn>
void ForEachPixel(QelZTccb* image, const QelZRect& rect, Fn&& fn,
                  void (*read)(QelZTccb*, int32_t, int32_t, int32_t, _QELZPIXEL32*)) {
    if (rect.IsEmpty()) return;
    const int32_t chunk = int32_t(std::min<int64_t>(rect.Width(), kChunkPixels));
    std::vector<_QELZPIXEL32> row(static_cast<size_t>(chunk));
    for (int64_t y = rect.top; y < rect.bottom; ++y) {
        for (int64_t x0 = rect.left; x0 < rect.right; x0 += chunk) {
            const int32_t n = int32_t(std::min<int64_t>(chunk, rect.right - x0));
            read(image, int32_t(x0), int32_t(y), n, row.data());
            for (int32_t i = 0; i < n; ++i) fn(int32_t(x0 + i), int32_t(y), row[size_t(i)]);
        }
    }
}

// Access to the pixels of a private work image through one block locked for modification at a
// time: the fill reads and writes its marks many times per pixel, and the block of the last
// access is almost always the block of the next one.
class WorkPixels {
public:
    explicit WorkPixels(QelZTccb* image) noexcept
        : m_pImage(image), m_nWidth(image->GetBlockWidth()), m_nHeight(image->GetBlockHeight()) {}
    ~WorkPixels() { Release(); }
    WorkPixels(const WorkPixels&) = delete;
    WorkPixels& operator=(const WorkPixels&) = delete;

    // The 4 bytes of pixel (x, y), valid until the next call; null when the block cannot be
    // locked.
    uint8_t* At(int32_t x, int32_t y) noexcept {
        const int32_t column = m_pImage->BlockColumnOf(x);
        const int32_t row = m_pImage->BlockRowOf(y);
        if (!m_Lock.memory || column != m_Lock.column || row != m_Lock.row) {
            Release();
            if (m_pImage->LockPixelBlockForModify(&m_Lock, column, row, 0) != 0) return nullptr;
        }
        const int64_t u = int64_t(x) - int64_t(column) * m_nWidth;
        const int64_t v = int64_t(y) - int64_t(row) * m_nHeight;
        return static_cast<uint8_t*>(m_Lock.memory) + size_t(v * m_nWidth + u) * 4;
    }
    void Changed() noexcept { m_bChanged = 1; }
    void Release() noexcept {
        if (m_Lock.memory) m_pImage->UnlockPixelBlock(&m_Lock, m_bChanged);
        m_bChanged = 0;
    }

private:
    QelZTccb* m_pImage;
    int64_t m_nWidth;
    int64_t m_nHeight;
    QelZTccbPixelBlock m_Lock;
    uint8_t m_bChanged = 0;
};

// Marks of the fill in the alpha byte of the work image.
constexpr uint8_t kRejected = 1;
constexpr uint8_t kAccepted = 255;

// The 4-connected fill of CreateMaskTccb without recursion. A pending step list holds runs of
// columns of one row; the step at a column runs before the rest of its run, and the steps a
// step causes run before anything pending, so the steps run in the order of the natural
// recursive form while memory grows with the pending runs instead of the call stack.
class SeedFill {
public:
    SeedFill(QelZTccb* source, QelZTccb* mask, QelZTccb* work, const QelZRect& bounds, QelZRect& found,
             QelZTccbAnalyze::MaskJudgeFunc predicate, void* user) noexcept
        : m_pSource(source), m_pMask(mask), m_Work(work), m_Bounds(bounds), m_Found(found),
          m_pPredicate(predicate), m_pUser(user) {}

    int16_t Run(int32_t x, int32_t y) {
        if (x < m_Bounds.left || x >= m_Bounds.right || y < m_Bounds.top || y >= m_Bounds.bottom) return 0;
        try {
            m_Pending.push_back(Run_{y, x, x});
            while (!m_Pending.empty() && m_nStatus == 0) {
                Run_& top = m_Pending.back();
                const int32_t cx = top.left, cy = top.y;
                if (top.left == top.right)
                    m_Pending.pop_back();
                else
                    ++top.left;
                Step(cx, cy);
            }
        } catch (const std::bad_alloc&) {
            m_nStatus = kQelZTccbErrNoMemory;
        }
        m_Work.Release();
        return m_nStatus;
    }

    int32_t Count() const noexcept { return m_nCount; }

private:
    struct Run_ {
        int32_t y, left, right;
    };
    enum Visit_ { kNo, kNew, kBefore };

    // Visits (x, y): kNew when it is accepted now, kBefore when it was accepted earlier, kNo
    // when it is rejected now or was before.
    Visit_ Visit(int32_t x, int32_t y) {
        uint8_t* w = m_Work.At(x, y);
        if (!w) {
            m_nStatus = kQelZTccbErrNoMemory;
            return kNo;
        }
        if (w[3] == kRejected) return kNo;
        if (w[3] == kAccepted) return kBefore;
        _QELZPIXEL32 source{0, 0, 0, 0};
        m_pSource->GetPixel(x, y, &source);
        _QELZPIXEL32 out{0, 0, 0, 0};
        if (m_pPredicate(source, &out, m_pUser)) {
            w[3] = kAccepted;
            m_Work.Changed();
            m_pMask->SetPixel(x, y, &out);
            ++m_nCount;
            return kNew;
        }
        w[3] = kRejected;
        m_Work.Changed();
        return kNo;
    }

    void Step(int32_t x, int32_t y) {
        const Visit_ own = Visit(x, y);
        if (own == kNo) return;
        bool grown = own == kNew;
        int32_t left = x, right = x;
        while (left > m_Bounds.left && m_nStatus == 0 && Visit(left - 1, y) == kNew) {
            --left;
            grown = true;
        }
        while (right < m_Bounds.right - 1 && m_nStatus == 0 && Visit(right + 1, y) == kNew) {
            ++right;
            grown = true;
        }
        m_Found.left = std::min(m_Found.left, left);
        m_Found.right = std::max(m_Found.right, right + 1);
        if (!grown) return;
        m_Found.top = std::min(m_Found.top, y);
        m_Found.bottom = std::max(m_Found.bottom, y + 1);
        // Pushed in reverse: the row above runs first, then the row below.
        if (y + 1 < m_Bounds.bottom) m_Pending.push_back(Run_{y + 1, left, right});
        if (y - 1 >= m_Bounds.top) m_Pending.push_back(Run_{y - 1, left, right});
    }

    QelZTccb* m_pSource;
    QelZTccb* m_pMask;
    WorkPixels m_Work;
    QelZRect m_Bounds;
    QelZRect& m_Found;
    QelZTccbAnalyze::MaskJudgeFunc m_pPredicate;
    void* m_pUser;
    std::vector<Run_> m_Pending;
    int32_t m_nCount = 0;
    int16_t m_nStatus = 0;
};

}  // namespace

bool QelZTccbAnalyze::Is32(const QelZTccb* image) noexcept { return image && image->GetPixelSize() == 4; }

void QelZTccbAnalyze::ReadRow(QelZTccb* image, int32_t x, int32_t y, int32_t n, _QELZPIXEL32* out) {
    if (n <= 0) return;
    const QelZRect src(x, y, int32_t(int64_t(x) + n), int32_t(int64_t(y) + 1));
    if (image->GetPixel(src, QelZRect(0, 0, n, 1), out, QelZPoint(n, 1)) == 0) return;
    for (int32_t i = 0; i < n; ++i) {
        out[i] = _QELZPIXEL32{0, 0, 0, 0};
        image->GetPixel(int32_t(int64_t(x) + i), y, &out[i]);
    }
}

QelZTccb* QelZTccbAnalyze::MakeWorkImage(QelZTccb* image) {
    QelZStBlock<QelZBlockSemaphore> lock(&image->GetTccbLock());
    QelZTccbSection* section = image->GetSection();
    return section ? section->DupTccb(QelZRect(), image, 0, -1, 0, nullptr) : nullptr;
}

int16_t QelZTccbAnalyze::CreateMaskTccb(int32_t x, int32_t y, QelZTccb* source, const QelZRect& bounds,
                                        QelZRect& found, QelZTccb* mask, MaskJudgeFunc predicate, void* user,
                                        int32_t* count) {
    if (!Is32(source) || !Is32(mask) || !predicate) return -1;
    QelZTccb* work = MakeWorkImage(mask);
    if (!work) return -1;
    _QELZPIXEL32 background{0, 0, 0, 0};
    work->GetPixel(0, 0, &background);
    if (background.a != 0) {
        work->DisposeMySelf();
        return -2;
    }
    found = kNoneFound;
    if (count) *count = 0;
    int16_t st;
    int32_t accepted;
    {
        SeedFill fill(source, mask, work, bounds, found, predicate, user);
        st = fill.Run(x, y);
        accepted = fill.Count();
    }
    if (count) *count = accepted;
    work->DisposeMySelf();
    return st;
}

int32_t QelZTccbAnalyze::CreateHistogram(QelZTccb* image, const QelZRect& rect, PixelValueFunc value,
                                         QelZBuffer<int32_t>& histogram, int32_t* mean, int32_t first,
                                         int32_t last) {
    const int64_t span = int64_t(last) - first;
    if (span < 0 || span + 3 > INT32_MAX || !Is32(image) || !value) {
        histogram.New(0);
        return 0;
    }
    const int32_t n = int32_t(span + 3);
    int32_t* counts = histogram.New(n);
    if (!counts) return 0;
    std::fill(counts, counts + n, 0);
    const int32_t below = int32_t(span + 1), above = int32_t(span + 2);
    int64_t sum = 0;  // 64 bits: a sum of many 32-bit values must not wrap
    int32_t inRange = 0;
    ForEachPixel(image, rect, [&](int32_t, int32_t, _QELZPIXEL32 pixel) {
        const int32_t v = value(pixel);
        if (v >= first && v <= last) {
            ++counts[int64_t(v) - first];
            sum += v;
            ++inRange;
        } else if (v < first) {
            if (v != INT32_MIN) ++counts[below];
        } else {
            ++counts[above];
        }
    }, ReadRow);
    if (inRange > 0 && mean) *mean = int32_t(sum / inRange);
    return inRange;
}

QelZPoint QelZTccbAnalyze::CalcCenterOfGravity(QelZTccb* image, const QelZRect& rect, PixelValueFunc weight) {
    const QelZPoint none(kNoPosition, kNoPosition);
    if (!Is32(image) || !weight || rect.IsEmpty()) return none;
    double sw = 0.0, sx = 0.0, sy = 0.0;
    ForEachPixel(image, rect, [&](int32_t x, int32_t y, _QELZPIXEL32 pixel) {
        const int32_t w = weight(pixel);
        if (w < 0) return;
        sw += w;
        // Products in 64 bits: a coordinate times a weight overflows 32 bits easily.
        sx += double(int64_t(x) * w);
        sy += double(int64_t(y) * w);
    }, ReadRow);
    if (sw == 0.0) return none;
    return QelZPoint(int32_t(std::trunc(sx / sw)), int32_t(std::trunc(sy / sw)));
}

int32_t QelZTccbAnalyze::CalcArea(const _QELZPOINT* points, int32_t count, QelZTccb* image, QelZPoint* centre) {
    if (!Is32(image)) return -1;
    QelZTccb* canvas = MakeWorkImage(image);
    if (!canvas) return -1;
    _QELZPIXEL32 background{0, 0, 0, 0};
    canvas->GetPixel(0, 0, &background);
    if (background.a != 0) {
        canvas->DisposeMySelf();
        return -2;
    }

    int32_t n = points ? std::max(count, 0) : 0;
    if (n > 0 && points[n - 1].x == points[0].x && points[n - 1].y == points[0].y) --n;
    const _QELZPIXEL32 red{0, 0, 255, 255};
    for (int32_t i = 0; i < n; ++i) DrawLine(canvas, points[i], points[i + 1 < n ? i + 1 : 0], red);

    // The fill starts outside the outline and covers a one-pixel frame around it, so that
    // everything outside is reached from the corner.
    const QelZRect& valid = canvas->GetValidRect();
    QelZRect bounds(-1, -1, 1, 1);
    if (!valid.IsEmpty())
        bounds = QelZRect(valid.left == INT32_MIN ? valid.left : valid.left - 1,
                          valid.top == INT32_MIN ? valid.top : valid.top - 1,
                          valid.right == INT32_MAX ? valid.right : valid.right + 1,
                          valid.bottom == INT32_MAX ? valid.bottom : valid.bottom + 1);
    QelZRect found;
    int32_t outside = 0;
    const int16_t st = CreateMaskTccb(bounds.left, bounds.top, canvas, bounds, found, canvas, Jugde4CalcArea,
                                      nullptr, &outside);
    if (st != 0) {
        canvas->DisposeMySelf();
        return st;
    }
    const int64_t area = bounds.Width() * bounds.Height() - outside;
    if (centre) *centre = CalcCenterOfGravity(canvas, found, Jugde4CenterOfGravity);
    canvas->DisposeMySelf();
    return int32_t(std::min<int64_t>(area, INT32_MAX));
}

double QelZTccbAnalyze::CalcPerimeter(const _QELZPOINT* points, int32_t count) {
    int32_t n = points ? std::max(count, 0) : 0;
    if (n > 0 && points[n - 1].x == points[0].x && points[n - 1].y == points[0].y) --n;
    double sum = 0.0;
    for (int32_t i = 0; i < n; ++i) {
        const _QELZPOINT& a = points[i];
        const _QELZPOINT& b = points[i + 1 < n ? i + 1 : 0];
        const int64_t dx = std::llabs(int64_t(a.x) - b.x);
        const int64_t dy = std::llabs(int64_t(a.y) - b.y);
        if (dx == 0)
            sum += double(dy);
        else if (dy == 0)
            sum += double(dx);
        else if (dx == dy)
            sum += double(dy) * 1.41421356;
        else
            sum += std::sqrt(double(dx) * double(dx) + double(dy) * double(dy));
    }
    return sum;
}

double QelZTccbAnalyze::CalcValiance(const int32_t* histogram, int32_t count, int32_t centre, int32_t first) {
    if (!histogram || count <= 0) return 0.0;
    // Sums in floating point: squared distances times counts overflow 32-bit integers.
    double sum = 0.0, total = 0.0;
    for (int32_t i = 0; i < count; ++i) {
        const double d = double(int64_t(first) + i - centre);
        sum += d * d * histogram[i];
        total += histogram[i];
    }
    return total == 0.0 ? 0.0 : sum / total;
}

void QelZTccbAnalyze::DrawLine(QelZTccb* image, const _QELZPOINT& from, const _QELZPOINT& to,
                               const _QELZPIXEL32& pixel) {
    if (!Is32(image)) return;
    const int64_t dx = int64_t(from.x) - to.x;
    const int64_t dy = int64_t(from.y) - to.y;
    // The other coordinate is rounded half up (floor of v + 0.5), so that lines into negative
    // coordinates reach their end points as lines into positive ones do.
    if (std::llabs(dx) < std::llabs(dy)) {
        const _QELZPOINT& start = from.y < to.y ? from : to;
        const int64_t y1 = std::max(from.y, to.y);
        const double step = double(dx) / double(dy);
        double x = start.x;
        for (int64_t y = start.y; y <= y1; ++y, x += step)
            image->SetPixel(int32_t(std::floor(x + 0.5)), int32_t(y), &pixel);
    } else {
        const _QELZPOINT& start = from.x < to.x ? from : to;
        const int64_t x1 = std::max(from.x, to.x);
        const double step = dx == 0 ? 0.0 : double(dy) / double(dx);
        double y = start.y;
        for (int64_t x = start.x; x <= x1; ++x, y += step)
            image->SetPixel(int32_t(x), int32_t(std::floor(y + 0.5)), &pixel);
    }
}

void QelZTccbAnalyze::DrawRect(QelZTccb* image, const _QELZRECT& rect, const _QELZPIXEL32& pixel) {
    const _QELZPOINT lt{rect.left, rect.top}, lb{rect.left, rect.bottom};
    const _QELZPOINT rb{rect.right, rect.bottom}, rt{rect.right, rect.top};
    DrawLine(image, lt, lb, pixel);
    DrawLine(image, lb, rb, pixel);
    DrawLine(image, rb, rt, pixel);
    DrawLine(image, rt, lt, pixel);
}

void QelZTccbAnalyze::DrawCross(QelZTccb* image, const _QELZPOINT& centre, const _QELZPIXEL32& pixel, int32_t h) {
    // Ends beyond the coordinate range are clamped to it.
    auto clamp = [](int64_t v) { return int32_t(std::min<int64_t>(std::max<int64_t>(v, INT32_MIN), INT32_MAX)); };
    const _QELZPOINT a{clamp(int64_t(centre.x) - h), clamp(int64_t(centre.y) - h)};
    const _QELZPOINT b{clamp(int64_t(centre.x) + h), clamp(int64_t(centre.y) + h)};
    const _QELZPOINT c{clamp(int64_t(centre.x) - h), clamp(int64_t(centre.y) + h)};
    const _QELZPOINT d{clamp(int64_t(centre.x) + h), clamp(int64_t(centre.y) - h)};
    DrawLine(image, a, b, pixel);
    DrawLine(image, c, d, pixel);
}

uint8_t QelZTccbAnalyze::Jugde4CalcArea(_QELZPIXEL32& source, _QELZPIXEL32* out, void*) {
    if (!out || source.a != 0) return 0;
    *out = _QELZPIXEL32{255, 0, 0, 255};
    return 1;
}

int32_t QelZTccbAnalyze::Jugde4CenterOfGravity(_QELZPIXEL32& pixel) {
    return pixel.b == 255 && pixel.a == 255 ? 0 : 1;
}
