// Outline tracing of QelZTccbAnalyze: marks the pixels that satisfy a predicate, opens the
// marked area with a 3 x 3 square, selects its boundary pixels by counting neighbours and
// follows the boundary with a clockwise Moore-neighbour search.
//
// The marks are kept in a byte grid over the box of marked pixels with a one-pixel frame, so
// that every 3 x 3 neighbourhood of the box is inside the grid. The mark image (an empty
// duplicate of the analysed image) receives the marks of the opening when a layer asks to show
// them: opaque red for a marked pixel, green 255 where the whole 3 x 3 neighbourhood is marked,
// blue 255 for the opened area.
#include <algorithm>
#include <new>
#include <vector>

#include "qelz/layer/QelZLayer.h"
#include "qelz/render/QelZBSBitmap.h"
#include "qelz/runtime/QelZListTemplate.h"
#include "qelz/tccb/QelZOutlinePoint.h"
#include "qelz/tccb/QelZTccb.h"
#include "qelz/tccb/QelZTccbAnalyze.h"

namespace {

// Bits of a grid cell.
constexpr uint8_t kMarked = 1;    // the predicate holds
constexpr uint8_t kEroded = 2;    // the whole 3 x 3 neighbourhood is marked
constexpr uint8_t kOpened = 4;    // in the opened area: within the 3 x 3 neighbourhood of an eroded cell
constexpr uint8_t kBoundary = 8;  // a boundary pixel of the opened area

// The 3 x 3 neighbourhood numbered 0 to 8 row by row from the top left (4 is the centre):
// the step to each neighbour.
constexpr int32_t xfer[9][2] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {0, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}};
// The neighbours clockwise on screen from the top left, twice over, so that any 8 consecutive
// entries make one full turn.
constexpr int32_t referIndex2[15] = {0, 1, 2, 5, 8, 7, 6, 3, 0, 1, 2, 5, 8, 7, 6};
// For the neighbour just stepped to, where in referIndex2 the next search begins: just after
// the pixel stepped from, so that the search sweeps the outer side first.
constexpr int32_t nextIndex[9] = {5, 6, 7, 4, -1, 0, 3, 2, 1};
// The first search from a start pixel begins at its right neighbour.
constexpr int32_t kFirstSearch = 3;

// Trace marks: passes are numbered 0 to 254; 255 is a boundary pixel not yet visited.
constexpr uint8_t kUnvisited = 255;
constexpr int32_t kMaxPasses = 255;
// Passes stop when fewer unvisited boundary pixels remain.
constexpr int32_t kMinBoundaryPixels = 10;

const char kInspectionName[] = "肌領域拡張: R:元, G:収縮, B:拡大";
constexpr double kInspectionScale = 8.0;

// A run of marked pixels of one row, right edge exclusive.
struct MarkedRun {
    int32_t y, left, right;
};

// Cells of the largest grid: a box of marked pixels beyond it is treated as out of memory.
constexpr int64_t kMaxGridCells = int64_t(1) << 32;

// The grid over box with a one-pixel frame.
class MarkGrid {
public:
    explicit MarkGrid(const QelZRect& box)
        : m_nLeft(int64_t(box.left) - 1), m_nTop(int64_t(box.top) - 1), m_nWidth(box.Width() + 2),
          m_nHeight(box.Height() + 2), m_Cells(Cells(m_nWidth, m_nHeight), 0), m_Trace(m_Cells.size(), 0) {}

    int64_t Index(int64_t x, int64_t y) const noexcept { return (y - m_nTop) * m_nWidth + (x - m_nLeft); }
    uint8_t& Cell(int64_t x, int64_t y) noexcept { return m_Cells[size_t(Index(x, y))]; }
    uint8_t& Trace(int64_t x, int64_t y) noexcept { return m_Trace[size_t(Index(x, y))]; }
    // Cells outside the grid are empty.
    uint8_t CellOrEmpty(int64_t x, int64_t y) const noexcept {
        if (x < m_nLeft || y < m_nTop || x >= m_nLeft + m_nWidth || y >= m_nTop + m_nHeight) return 0;
        return m_Cells[size_t(Index(x, y))];
    }

private:
    static size_t Cells(int64_t width, int64_t height) {
        if (width > kMaxGridCells / height) throw std::bad_alloc();
        return size_t(width * height);
    }

    int64_t m_nLeft, m_nTop, m_nWidth, m_nHeight;
    std::vector<uint8_t> m_Cells;
    std::vector<uint8_t> m_Trace;
};

// The bounding box of points added one by one.
struct Box {
    int32_t left = INT32_MAX, top = INT32_MAX, right = INT32_MIN, bottom = INT32_MIN;
    void Add(int32_t x0, int32_t x1, int32_t y) noexcept {  // columns x0 to x1 - 1 of row y
        left = std::min(left, x0);
        right = std::max(right, x1);
        top = std::min(top, y);
        bottom = std::max(bottom, y + 1);
    }
    QelZRect Rect() const noexcept { return QelZRect(left, top, right, bottom); }
};

// Writes the marks of the opening into the mark image (pixels never marked keep the image's
// default colour), a strip of rows at a time.
void WriteMarks(QelZTccb* markImage, MarkGrid& grid, const QelZRect& box) {
    constexpr int64_t kStripPixels = 1 << 20;
    const int32_t width = int32_t(box.Width());
    const int32_t rows = int32_t(std::max<int64_t>(1, std::min<int64_t>(box.Height(), kStripPixels / width)));
    std::vector<_QELZPIXEL32> strip(size_t(width) * size_t(rows));
    for (int64_t y0 = box.top; y0 < box.bottom; y0 += rows) {
        const int32_t h = int32_t(std::min<int64_t>(rows, box.bottom - y0));
        const QelZRect area(box.left, int32_t(y0), box.right, int32_t(y0 + h));
        const QelZRect inBuffer(0, 0, width, h);
        markImage->GetPixel(area, inBuffer, strip.data(), QelZPoint(width, rows));
        for (int32_t j = 0; j < h; ++j) {
            for (int32_t i = 0; i < width; ++i) {
                const uint8_t c = grid.Cell(int64_t(box.left) + i, y0 + j);
                if (!(c & kMarked)) continue;
                strip[size_t(j) * size_t(width) + size_t(i)] =
                    _QELZPIXEL32{uint8_t(c & kOpened ? 255 : 0), uint8_t(c & kEroded ? 255 : 0), 255, 255};
            }
        }
        markImage->SetPixel(area, inBuffer, strip.data(), QelZPoint(width, rows));
    }
}

// Adds a duplicate of the mark image to the layer just after its current object, as a bitmap
// render object shown eight times enlarged.
void ShowMarks(QelZTccb* markImage, QelZLayer* layer) {
    QelZTccb* copy = markImage->DupTccb(-1, 0, nullptr);
    if (!copy) return;
    QelZBSBitmap* bitmap = new (std::nothrow) QelZBSBitmap(copy);
    if (!bitmap) {
        copy->DisposeMySelf();
        return;
    }
    bitmap->SetName(kInspectionName);
    QelZMapping2 mapping;
    mapping.SetMapping(kInspectionScale, 0, 0);
    bitmap->SetMapping(mapping, nullptr);
    if (layer->InsertLayer(bitmap, QelZLayer::kInsertAfterCurrent, nullptr, nullptr, 0, nullptr) != 0) delete bitmap;
}

}  // namespace

int16_t QelZTccbAnalyze::CreateOutline(QelZTccb* image, QelZRect rect, OutlineJudgeFunc predicate,
                                       QelZListTemplate<QelZOutlinePoint>& outlines, QelZLayer* layer) {
    if (!Is32(image) || !predicate) return -1;
    QelZTccb* markImage = MakeWorkImage(image);
    if (!markImage) return -1;
    outlines.DelAll();

    int16_t result = 0;
    try {
        // Marking: the runs of pixels of rect that satisfy the predicate, and their box.
        std::vector<MarkedRun> runs;
        Box marked;
        if (!rect.IsEmpty()) {
            const int32_t chunk = int32_t(std::min<int64_t>(rect.Width(), 4096));
            std::vector<_QELZPIXEL32> row(static_cast<size_t>(chunk));
            std::vector<uint8_t> hit(static_cast<size_t>(chunk));
            for (int64_t y = rect.top; y < rect.bottom; ++y) {
                for (int64_t x0 = rect.left; x0 < rect.right; x0 += chunk) {
                    const int32_t n = int32_t(std::min<int64_t>(chunk, rect.right - x0));
                    ReadRow(image, int32_t(x0), int32_t(y), n, row.data());
                    for (int32_t i = 0; i < n; ++i) hit[size_t(i)] = predicate(row[size_t(i)]) ? 1 : 0;
                    for (int32_t i = 0; i < n;) {
                        if (!hit[size_t(i)]) {
                            ++i;
                            continue;
                        }
                        int32_t j = i + 1;
                        while (j < n && hit[size_t(j)]) ++j;
                        const int32_t left = int32_t(x0 + i), right = int32_t(x0 + j);
                        // A run continuing the previous chunk's last run joins it.
                        if (!runs.empty() && runs.back().y == y && runs.back().right == left)
                            runs.back().right = right;
                        else
                            runs.push_back(MarkedRun{int32_t(y), left, right});
                        marked.Add(left, right, int32_t(y));
                        i = j;
                    }
                }
            }
        }
        const QelZRect box = marked.Rect();

        if (!box.IsEmpty()) {
            MarkGrid grid(box);
            for (const MarkedRun& r : runs)
                for (int64_t x = r.left; x < r.right; ++x) grid.Cell(x, r.y) |= kMarked;
            runs.clear();
            runs.shrink_to_fit();

            // Erosion: cells whose whole 3 x 3 neighbourhood is marked.
            for (int64_t y = box.top; y < box.bottom; ++y) {
                for (int64_t x = box.left; x < box.right; ++x) {
                    bool all = true;
                    for (int32_t k = 0; k < 9 && all; ++k) all = (grid.Cell(x + xfer[k][0], y + xfer[k][1]) & kMarked) != 0;
                    if (all) grid.Cell(x, y) |= kEroded;
                }
            }
            // Dilation of the eroded cells: the opened area.
            for (int64_t y = box.top; y < box.bottom; ++y)
                for (int64_t x = box.left; x < box.right; ++x)
                    if (grid.Cell(x, y) & kEroded)
                        for (int32_t k = 0; k < 9; ++k) grid.Cell(x + xfer[k][0], y + xfer[k][1]) |= kOpened;

            // Boundary selection: opened cells with 4 to 6 opened neighbours, or 7 when the one
            // missing is a side neighbour (a missing corner neighbour marks an inner corner).
            Box boundary;
            int32_t unvisited = 0;
            for (int64_t y = box.top; y < box.bottom; ++y) {
                for (int64_t x = box.left; x < box.right; ++x) {
                    if (!(grid.Cell(x, y) & kOpened)) continue;
                    int32_t n = 0, missing = -1;
                    for (int32_t k = 0; k < 9; ++k) {
                        if (k == 4) continue;
                        if (grid.Cell(x + xfer[k][0], y + xfer[k][1]) & kOpened)
                            ++n;
                        else
                            missing = k;
                    }
                    const bool side = missing == 1 || missing == 3 || missing == 5 || missing == 7;
                    if (!((n >= 4 && n <= 6) || (n == 7 && side))) continue;
                    grid.Cell(x, y) |= kBoundary;
                    grid.Trace(x, y) = kUnvisited;
                    ++unvisited;
                    boundary.Add(int32_t(x), int32_t(x + 1), int32_t(y));
                    _QELZPIXEL32 p{0, 0, 0, 0};
                    image->GetPixel(int32_t(x), int32_t(y), &p);
                    p.g = 255;
                    image->SetPixel(int32_t(x), int32_t(y), &p);
                }
            }

            // Tracing, one outline per pass.
            const QelZRect bbox = boundary.Rect();
            int64_t scanRow = bbox.top;
            std::vector<QelZPoint> trace;
            for (int32_t pass = 0; pass < kMaxPasses && !bbox.IsEmpty() && unvisited >= kMinBoundaryPixels; ++pass) {
                // The start: the first unvisited boundary pixel, rows from the top.
                bool found = false;
                int64_t sx = 0;
                for (; scanRow < bbox.bottom && !found; ) {
                    for (int64_t x = bbox.left; x < bbox.right; ++x) {
                        if ((grid.Cell(x, scanRow) & kBoundary) && grid.Trace(x, scanRow) == kUnvisited) {
                            sx = x;
                            found = true;
                            break;
                        }
                    }
                    if (!found) ++scanRow;
                }
                if (!found) break;
                const int64_t sy = scanRow;
                const uint8_t mark = uint8_t(pass);
                grid.Trace(sx, sy) = mark;
                --unvisited;

                // Follow the boundary until it comes back to a pixel of this pass.
                trace.clear();
                int64_t cx = sx, cy = sy;
                int32_t search = kFirstSearch;
                bool closed = false;
                int64_t closeX = 0, closeY = 0;
                for (;;) {
                    trace.push_back(QelZPoint(int32_t(cx), int32_t(cy)));
                    int32_t step = -1;
                    for (int32_t k = 0; k < 8; ++k) {
                        const int32_t nb = referIndex2[search + k];
                        if (grid.Cell(cx + xfer[nb][0], cy + xfer[nb][1]) & kBoundary) {
                            step = nb;
                            break;
                        }
                    }
                    if (step < 0) break;
                    const int64_t nx = cx + xfer[step][0], ny = cy + xfer[step][1];
                    uint8_t& t = grid.Trace(nx, ny);
                    if (t == mark) {
                        closed = true;
                        closeX = nx;
                        closeY = ny;
                        break;
                    }
                    if (t == kUnvisited) --unvisited;
                    t = mark;
                    cx = nx;
                    cy = ny;
                    search = nextIndex[step];
                }
                // A start pixel with no boundary neighbour makes no outline.
                if (trace.size() < 2) continue;

                // The outline is the loop: from the pixel where the trace closed to its end; a
                // part that led into the loop from outside is left out.
                size_t from = 0;
                if (closed) {
                    for (size_t i = 0; i < trace.size(); ++i) {
                        if (trace[i].x == closeX && trace[i].y == closeY) {
                            from = i;
                            break;
                        }
                    }
                }
                outlines.InsBottom(QelZOutlinePoint());
                QelZOutlinePoint* outline = outlines.Get(outlines.GetNum() - 1);
                for (size_t i = from; i < trace.size(); ++i) outline->InsBottom(trace[i]);
                // An outline that begins with opened area on its left is the outline of a hole.
                const bool inner = bbox.left <= sx - 2 && (grid.CellOrEmpty(sx - 1, sy) & kOpened) &&
                                   (grid.CellOrEmpty(sx - 2, sy) & kOpened);
                outline->SetInnerFlag(inner ? 1 : 0);
            }

            if (layer) WriteMarks(markImage, grid, box);
        }
        if (layer) ShowMarks(markImage, layer);
        result = outlines.GetNum() >= 2 ? 1 : 0;
    } catch (const std::bad_alloc&) {
        // The marks of a huge area do not fit in memory: as when a work image cannot be made.
        outlines.DelAll();
        result = -1;
    }
    markImage->DisposeMySelf();
    return result;
}
