// Palette reduction: the reducer's phases and the tiled-image members that bind its callbacks
// to a source image of 3 or 4 bytes per pixel and a destination image of palette indices.
#include "qelz/tccb/QelZDecolor.h"

#include <algorithm>
#include <cmath>
#include <climits>
#include <memory>
#include <mutex>
#include <new>

#include "qelz/tccb/QelZTccb.h"
#include "qelz/tccb/QelZTccbGetPixel.h"
#include "qelz/tccb/QelZTccbStatus.h"

namespace {

inline int32_t Clamp(int32_t v, int32_t lo, int32_t hi) noexcept { return v < lo ? lo : (v > hi ? hi : v); }
inline int64_t Clamp64(int64_t v, int64_t lo, int64_t hi) noexcept { return v < lo ? lo : (v > hi ? hi : v); }

// A negative callback result as a status.
inline int16_t CancelStatus(int32_t r) noexcept { return int16_t(r < INT16_MIN ? INT16_MIN : r); }

// 100 y / height without overflow.
inline int32_t Percent(int32_t y, int32_t height) noexcept {
    return int32_t(int64_t(100) * y / height);
}

// A double converted to an integer of the range lo .. hi (NaN gives lo).
inline int32_t TruncInRange(double v, int32_t lo, int32_t hi) noexcept {
    if (!(v >= double(lo))) return lo;
    if (v >= double(hi)) return hi;
    return int32_t(v);
}

// Walks a cell's list; bounded by the palette size so that a list damaged by changing an entry
// after it was linked cannot loop.
template <class F>
inline void ForEachInList(const QelZDecolor::_PAL_BODY* pal, int32_t head, F f) {
    int32_t steps = 0;
    for (int32_t e = head; e >= 0 && e < QelZDecolor::kPaletteSize && steps < QelZDecolor::kPaletteSize;
         e = pal[e].next, ++steps) {
        if (!f(e)) return;
    }
}

}  // namespace

QelZDecolor::QelZDecolor()
    : m_bQuota(0),
      m_nTotal(0),
      m_nFree(0),
      m_nTransparent(-1),
      m_Palette(),
      m_Cube(),
      m_Gamma(),
      m_RGamma(),
      m_nTableSize(),
      m_nDepthMode(0),
      m_nKernel(2),
      m_nStrength(90),
      m_nTolerance(0),
      m_pRead(nullptr),
      m_pWrite(nullptr),
      m_pProgress(nullptr),
      m_pProgress2(nullptr) {
    for (_PAL_BODY& e : m_Palette) e = _PAL_BODY{kKindFree, 0, 0, 0, 0, -1};
    // The cube starts empty, as PreScan leaves it, so that a phase run without PreScan reads
    // defined cells.
    for (auto& plane : m_Cube)
        for (auto& row : plane)
            for (_PAL_HIST& c : row) c = _PAL_HIST{0, 0, 0, 0, -1};
    SetGamma(1.5, 1.5, 1.5, kMaxTableSize, kMaxTableSize, kMaxTableSize);
}

// ---- Tables and settings ----------------------------------------------------------------------

void QelZDecolor::make_gamma_tbl(int32_t* table, double gamma, int32_t scale) {
    for (int32_t i = 0; i < 256; ++i) {
        const int32_t v = TruncInRange(std::pow(double(i) / 255.0, gamma) * double(scale) + 0.5, 0, scale);
        table[i] = std::max(i, v);
    }
}

void QelZDecolor::make_Rgamma_tbl(int32_t* table, double gamma, int32_t last) {
    for (int32_t i = 0; i <= last; ++i) {
        const int32_t v = TruncInRange(std::pow(double(i) / double(last), 1.0 / gamma) * 255.0 + 0.5, 0, 255);
        table[i] = std::min(i, v);
    }
}

int16_t QelZDecolor::SetGamma(double gammaRed, double gammaGreen, double gammaBlue, int32_t sizeRed,
                              int32_t sizeGreen, int32_t sizeBlue) {
    const double gammas[3] = {gammaRed, gammaGreen, gammaBlue};
    const int32_t sizes[3] = {sizeRed, sizeGreen, sizeBlue};
    for (int32_t c = 0; c < 3; ++c) {
        const int32_t n = Clamp(sizes[c], 256, kMaxTableSize);
        make_gamma_tbl(m_Gamma[c], gammas[c], n - 1);
        make_Rgamma_tbl(m_RGamma[c], gammas[c], n - 1);
        // Entries past the scale are never addressed by valid colours; they read as white.
        for (int32_t j = n; j < kMaxTableSize; ++j) m_RGamma[c][j] = 255;
        m_nTableSize[c] = n;
    }
    return 0;
}

int16_t QelZDecolor::SetParam(int32_t strength, int32_t tolerance, int32_t depthMode, int32_t kernel) {
    m_nStrength = Clamp(strength, 0, 100);
    m_nTolerance = Clamp(tolerance, 0, 50);
    m_nDepthMode = uint32_t(depthMode) > 3u ? 0 : depthMode;
    m_nKernel = uint32_t(kernel) > 2u ? 2 : kernel;
    return 0;
}

int16_t QelZDecolor::SetFunc(ReadFunc read, WriteFunc write, ProgressFunc progress) {
    m_pRead = read;
    m_pWrite = write;
    m_pProgress = progress;
    return 0;
}

int16_t QelZDecolor::SetFunc2(ReadFunc read, WriteFunc write, ProgressFunc2 progress) {
    m_pRead = read;
    m_pWrite = write;
    m_pProgress2 = progress;
    return 0;
}

int16_t QelZDecolor::SetPalette(int32_t index, const _QELZPIXEL32* colour, uint8_t kind) {
    if (uint32_t(index) > 255u) return kErrIndex;
    if (kind != kKindFree && kind != kKindKept && kind != kKindReserved && kind != kKindTransparent)
        return kErrKind;
    if (!colour) return kQelZTccbErrRefused;
    _PAL_BODY& e = m_Palette[index];
    e.red = m_Gamma[0][colour->r];
    e.green = m_Gamma[1][colour->g];
    e.blue = m_Gamma[2][colour->b];
    e.kind = kind;
    return 0;
}

int32_t QelZDecolor::GetPalette(_QELZPIXEL32* out) const {
    if (!out) return 0;
    for (int32_t i = 0; i < kPaletteSize; ++i) {
        const _PAL_BODY& e = m_Palette[i];
        if (e.kind >= kKindKept && e.kind <= kKindTransparent) {
            out[i].r = uint8_t(Reverse(0, Clamp(e.red, 0, m_nTableSize[0] - 1)));
            out[i].g = uint8_t(Reverse(1, Clamp(e.green, 0, m_nTableSize[1] - 1)));
            out[i].b = uint8_t(Reverse(2, Clamp(e.blue, 0, m_nTableSize[2] - 1)));
            out[i].a = 0;
        } else {
            out[i] = _QELZPIXEL32{0, 0, 0, 0};
        }
    }
    return kPaletteSize;
}

// ---- Helpers -----------------------------------------------------------------------------------

int32_t QelZDecolor::color_len(int32_t r0, int32_t g0, int32_t b0, int32_t r1, int32_t g1, int32_t b1) noexcept {
    return std::abs(r0 - r1) + std::abs(g0 - g1) + std::abs(b0 - b1);
}

void QelZDecolor::add_weight(_PAL_BODY* e, int32_t red, int32_t green, int32_t blue, uint32_t weight) noexcept {
    const uint64_t s = uint64_t(e->weight) + weight;
    if (s <= kMaxMovingWeight) {
        const int64_t ew = e->weight, w = weight, ss = int64_t(s), half = ss / 2;
        e->red = int32_t((ew * e->red + w * red + half) / ss);
        e->green = int32_t((ew * e->green + w * green + half) / ss);
        e->blue = int32_t((ew * e->blue + w * blue + half) / ss);
    }
    // The weight saturates instead of wrapping back below the moving limit.
    e->weight = s > UINT32_MAX ? UINT32_MAX : uint32_t(s);
}

int32_t QelZDecolor::Progress(int32_t phase, int32_t percent) const {
    if (m_pProgress) {
        m_pProgress(phase, percent);
        return 0;
    }
    if (m_pProgress2) return m_pProgress2(phase, percent);
    return 0;
}

QelZDecolor::_PAL_HIST* QelZDecolor::CellOf(int32_t r, int32_t g, int32_t b) noexcept {
    return const_cast<_PAL_HIST*>(static_cast<const QelZDecolor*>(this)->CellOf(r, g, b));
}

const QelZDecolor::_PAL_HIST* QelZDecolor::CellOf(int32_t r, int32_t g, int32_t b) const noexcept {
    const int32_t nr = m_nTableSize[0], ng = m_nTableSize[1], nb = m_nTableSize[2];
    r = Clamp(r, 0, nr - 1);
    g = Clamp(g, 0, ng - 1);
    b = Clamp(b, 0, nb - 1);
    return &m_Cube[r * kCubeSize / nr][g * kCubeSize / ng][b * kCubeSize / nb];
}

int32_t QelZDecolor::ReadPixel(int32_t x, int32_t y, int32_t* r, int32_t* g, int32_t* b) const {
    int32_t rr = 0, gg = 0, bb = 0;
    const int32_t w = m_pRead(x, y, &rr, &gg, &bb);
    // Components index 256-entry tables: a callback giving more is held to the byte range.
    *r = Clamp(rr, 0, 255);
    *g = Clamp(gg, 0, 255);
    *b = Clamp(bb, 0, 255);
    return w;
}

// ---- Histogram ---------------------------------------------------------------------------------

int16_t QelZDecolor::PreScan() {
    m_nTransparent = -1;
    for (int32_t i = 0; i < kPaletteSize; ++i) {
        if (m_Palette[i].kind == kKindTransparent) {
            m_nTransparent = i;
            break;
        }
    }
    for (auto& plane : m_Cube)
        for (auto& row : plane)
            for (_PAL_HIST& c : row) c = _PAL_HIST{0, 0, 0, m_nTolerance, -1};
    return 0;
}

int16_t QelZDecolor::ScanHist(int32_t width, int32_t height) {
    if (!m_pRead) return kErrNoCallback;
    if (int32_t c = Progress(0, 0); c < 0) return CancelStatus(c);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            int32_t r, g, b;
            const int32_t w = ReadPixel(x, y, &r, &g, &b);
            if (w < 0) return kErrRead;
            if (w == kTransparentWeight) continue;
            _PAL_HIST* cell = CellOf(m_Gamma[0][r], m_Gamma[1][g], m_Gamma[2][b]);
            // Saturates: a count that wrapped would lose the cell's share of the palette.
            const uint64_t s = uint64_t(cell->count) + uint32_t(w);
            cell->count = s > UINT32_MAX ? UINT32_MAX : uint32_t(s);
        }
        if (int32_t c = Progress(0, Percent(y, height)); c < 0) return CancelStatus(c);
    }
    Progress(0, 100);
    return 0;
}

// ---- Palette growth ----------------------------------------------------------------------------

void QelZDecolor::CalcQuota() {
    _PAL_HIST* cells = &m_Cube[0][0][0];
    constexpr int32_t kCells = kCubeSize * kCubeSize * kCubeSize;

    // 1. Tempered counts and their total.
    uint64_t total = 0;
    for (int32_t i = 0; i < kCells; ++i) {
        if (cells[i].count == 0) continue;
        const double t = std::trunc(std::pow(double(cells[i].count), 0.7));
        cells[i].count = t >= 4294967295.0 ? UINT32_MAX : uint32_t(t);
        total += cells[i].count;
    }
    m_nTotal = total > UINT32_MAX ? UINT32_MAX : uint32_t(total);

    // 2. Free entries; every weight starts again.
    m_nFree = 0;
    for (_PAL_BODY& e : m_Palette) {
        if (e.kind == kKindFree) ++m_nFree;
        e.weight = 0;
    }
    const int32_t free = m_nFree;

    // 3. Quotas in proportion to the tempered counts.
    int32_t sum = 0;
    for (int32_t i = 0; i < kCells; ++i) {
        cells[i].quota = m_nTotal ? int32_t(uint64_t(uint32_t(free)) * cells[i].count / m_nTotal) : 0;
        sum += cells[i].quota;
    }

    // 4. Kept entries join the lists of their cells on top of the quotas.
    for (int32_t i = 0; i < kPaletteSize; ++i) {
        _PAL_BODY& e = m_Palette[i];
        if (e.kind == kKindKept) {
            _PAL_HIST* cell = CellOf(e.red, e.green, e.blue);
            e.next = cell->head;
            cell->head = i;
            ++cell->quota;
            ++cell->allocated;
        } else if (e.kind == kKindFound || e.kind == kKindAbsorbed || e.kind > kKindTransparent) {
            e.kind = kKindReserved;
        }
    }

    // The cells of a selection ordered by an exchange sort, largest count first.
    _PAL_HIST* order[kCells];
    auto gather = [&](bool zeroQuotaOnly) {
        int32_t n = 0;
        for (int32_t i = 0; i < kCells; ++i) {
            if (cells[i].count == 0) continue;
            if (zeroQuotaOnly && cells[i].quota != 0) continue;
            order[n++] = &cells[i];
        }
        for (int32_t i = 0; i < n; ++i)
            for (int32_t j = i + 1; j < n; ++j)
                if (order[j]->count > order[i]->count) std::swap(order[i], order[j]);
        return n;
    };
    // 5. Cells left without a quota get one entry each, largest first. One pass gives every
    // such cell one; a selection that finds no cell (nothing counted) ends the sharing.
    if (sum < free) {
        const int32_t n = gather(true);
        for (int32_t i = 0; i < n && sum < free; ++i) {
            order[i]->quota = 1;
            ++sum;
        }
    }
    // 6. What is still left goes one entry each to the counted cells, largest first.
    if (sum < free) {
        const int32_t n = gather(false);
        for (int32_t i = 0; i < n && sum < free; ++i) {
            ++order[i]->quota;
            ++sum;
        }
    }
    m_bQuota = 1;
}

int32_t QelZDecolor::get_min_length(_PAL_HIST* cell) const {
    int32_t best = INT32_MAX;
    ForEachInList(m_Palette, cell->head, [&](int32_t p) {
        const _PAL_BODY& a = m_Palette[p];
        ForEachInList(m_Palette, a.next, [&](int32_t q) {
            const _PAL_BODY& b = m_Palette[q];
            if (a.kind == kKindFound || b.kind == kKindFound)
                best = std::min(best, color_len(a.red, a.green, a.blue, b.red, b.green, b.blue));
            return true;
        });
        return true;
    });
    return best;
}

int32_t QelZDecolor::compress(_PAL_HIST* cell) {
    int32_t last = -1;
    ForEachInList(m_Palette, cell->head, [&](int32_t p) {
        _PAL_BODY& a = m_Palette[p];
        ForEachInList(m_Palette, a.next, [&](int32_t q) {
            _PAL_BODY& b = m_Palette[q];
            if (b.kind == kKindFound &&
                color_len(a.red, a.green, a.blue, b.red, b.green, b.blue) <= cell->threshold) {
                add_weight(&a, b.red, b.green, b.blue, b.weight);
                b.kind = kKindAbsorbed;
                last = q;
            }
            return true;
        });
        return true;
    });
    return last;
}

void QelZDecolor::ScanPixel(int32_t r, int32_t g, int32_t b, uint32_t w) {
    _PAL_HIST* cell = CellOf(r, g, b);
    if (cell->quota <= 0) return;

    // 1. The nearest kept or found entry within the cell's merge distance takes the pixel.
    int32_t best = -1, bestLen = 0;
    ForEachInList(m_Palette, cell->head, [&](int32_t e) {
        const _PAL_BODY& p = m_Palette[e];
        if (p.kind == kKindKept || p.kind == kKindFound) {
            const int32_t d = color_len(p.red, p.green, p.blue, r, g, b);
            if (d <= cell->threshold && (best < 0 || d < bestLen)) {
                best = e;
                bestLen = d;
            }
        }
        return true;
    });
    if (best >= 0) {
        add_weight(&m_Palette[best], r, g, b, w);
        return;
    }

    auto take = [&](int32_t e) {
        _PAL_BODY& p = m_Palette[e];
        p.kind = kKindFound;
        p.red = r;
        p.green = g;
        p.blue = b;
        p.weight = w;
    };

    // 2. A new entry while the cell is below its quota.
    if (cell->allocated < cell->quota) {
        int32_t e = 0;
        while (e < kPaletteSize && m_Palette[e].kind != kKindFree) ++e;
        if (e == kPaletteSize) {
            cell->quota = cell->allocated;
            return;
        }
        take(e);
        m_Palette[e].next = cell->head;
        cell->head = e;
        ++cell->allocated;
        return;
    }

    // 3. The last absorbed entry of the list is taken again.
    int32_t absorbed = -1;
    ForEachInList(m_Palette, cell->head, [&](int32_t e) {
        if (m_Palette[e].kind == kKindAbsorbed) absorbed = e;
        return true;
    });
    if (absorbed >= 0) {
        take(absorbed);
        return;
    }

    // 4. A cell of one entry merges everything into it.
    if (cell->quota <= 1) {
        if (cell->head >= 0) add_weight(&m_Palette[cell->head], r, g, b, w);
        return;
    }

    // 5. The closest entries merge, and the room made takes the pixel.
    cell->threshold = get_min_length(cell);
    const int32_t last = compress(cell);
    if (last >= 0) take(last);
}

int16_t QelZDecolor::Scan(int32_t width, int32_t height) {
    if (!m_pRead) return kErrNoCallback;
    if (int32_t c = Progress(1, 0); c < 0) return CancelStatus(c);
    if (!m_bQuota) CalcQuota();
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            int32_t r, g, b;
            const int32_t w = ReadPixel(x, y, &r, &g, &b);
            if (w < 0) return kErrRead;
            if (w == 0 || w == kTransparentWeight) continue;
            ScanPixel(m_Gamma[0][r], m_Gamma[1][g], m_Gamma[2][b], uint32_t(w));
        }
        if (int32_t c = Progress(1, Percent(y, height)); c < 0) return CancelStatus(c);
    }
    Progress(1, 100);
    return 0;
}

// ---- Reduction ---------------------------------------------------------------------------------

int32_t QelZDecolor::GetNearest(int32_t red, int32_t green, int32_t blue) const {
    const int32_t nr = m_nTableSize[0], ng = m_nTableSize[1], nb = m_nTableSize[2];
    red = Clamp(red, 0, nr - 1);
    green = Clamp(green, 0, ng - 1);
    blue = Clamp(blue, 0, nb - 1);
    const int32_t br = red * kCubeSize / nr, bg = green * kCubeSize / ng, bb = blue * kCubeSize / nb;
    const int32_t tol = m_nTolerance;

    int32_t best = -1, bestLen = INT32_MAX;
    const _PAL_HIST& centre = m_Cube[br][bg][bb];
    if (centre.allocated >= 1) {
        bool exact = false;
        ForEachInList(m_Palette, centre.head, [&](int32_t e) {
            const _PAL_BODY& p = m_Palette[e];
            const int32_t d = color_len(p.red, p.green, p.blue, red, green, blue);
            if (d == 0) {
                best = e;
                exact = true;
                return false;
            }
            if (d < bestLen) {
                best = e;
                bestLen = d;
            }
            return true;
        });
        if (exact) return best;
    }
    if (bestLen <= tol) return best;

    // The neighbouring cells.
    const int32_t r0 = std::max(br - 1, 0), g0 = std::max(bg - 1, 0), b0 = std::max(bb - 1, 0);
    const int32_t r1 = std::min(r0 + 3, kCubeSize), g1 = std::min(g0 + 3, kCubeSize), b1 = std::min(b0 + 3, kCubeSize);
    for (int32_t i = r0; i < r1; ++i) {
        for (int32_t j = g0; j < g1; ++j) {
            for (int32_t k = b0; k < b1; ++k) {
                if (i == br && j == bg && k == bb) continue;
                bool done = false;
                ForEachInList(m_Palette, m_Cube[i][j][k].head, [&](int32_t e) {
                    const _PAL_BODY& p = m_Palette[e];
                    const int32_t d = color_len(p.red, p.green, p.blue, red, green, blue);
                    if (d < bestLen) {
                        best = e;
                        bestLen = d;
                        if (d <= tol) {
                            done = true;
                            return false;
                        }
                    }
                    return true;
                });
                if (done) return best;
            }
        }
    }
    if (best >= 0) return best;

    // Nothing nearby: every kept or found entry.
    for (int32_t e = 0; e < kPaletteSize; ++e) {
        const _PAL_BODY& p = m_Palette[e];
        if (p.kind != kKindKept && p.kind != kKindFound) continue;
        const int32_t d = color_len(p.red, p.green, p.blue, red, green, blue);
        if (d < bestLen) {
            best = e;
            bestLen = d;
            if (d <= tol) return best;
        }
    }
    return best >= 0 ? best : 0;
}

int16_t QelZDecolor::Decolor(int32_t width, int32_t height) {
    if (!m_pRead || !m_pWrite) return kErrNoCallback;
    return m_nStrength == 0 ? DecolorNearest(width, height) : DecolorOptimize(width, height);
}

int16_t QelZDecolor::DecolorNearest(int32_t width, int32_t height) {
    if (int32_t c = Progress(2, 0); c < 0) return CancelStatus(c);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            int32_t r, g, b;
            const int32_t w = ReadPixel(x, y, &r, &g, &b);
            if (w < 0) return kErrRead;
            const int32_t index = (w == kTransparentWeight && m_nTransparent >= 0)
                                      ? m_nTransparent
                                      : GetNearest(m_Gamma[0][r], m_Gamma[1][g], m_Gamma[2][b]);
            if (m_pWrite(x, y, index) != 0) return kErrWrite;
        }
        if (int32_t c = Progress(2, Percent(y, height)); c < 0) return CancelStatus(c);
    }
    Progress(2, 100);
    return 0;
}

int16_t QelZDecolor::DecolorOptimize(int32_t width, int32_t height) {
    // One accumulator per pixel of a row: after a pixel is mapped it holds the error meant for
    // the pixel below. 64-bit, so that long runs of unreachable colours cannot overflow.
    struct Acc {
        int64_t c[3];
        int32_t read;
    };
    std::unique_ptr<Acc[]> row;
    if (width > 0) {
        row.reset(new (std::nothrow) Acc[size_t(width)]);
        if (!row) return kQelZTccbErrNoMemory;
        for (int32_t x = 0; x < width; ++x) row[size_t(x)] = Acc{{0, 0, 0}, 0};
    }
    if (int32_t c = Progress(2, 0); c < 0) return CancelStatus(c);

    const int32_t transparent = m_nTransparent;
    const int32_t tol = m_nTolerance;
    const int64_t strength = m_nStrength;
    const int32_t mode = m_nDepthMode;
    static constexpr int32_t kMasks[4][3] = {{0xFF, 0xFF, 0xFF}, {0xF8, 0xFC, 0xF8}, {0xF8, 0xF8, 0xF8}, {0xF0, 0xF0, 0xF0}};
    const int32_t nmax[3] = {m_nTableSize[0] - 1, m_nTableSize[1] - 1, m_nTableSize[2] - 1};

    for (int32_t y = 0; y < height; ++y) {
        // 1. The row's colours join the errors handed down from the row above.
        for (int32_t x = 0; x < width; ++x) {
            int32_t r, g, b;
            const int32_t w = ReadPixel(x, y, &r, &g, &b);
            if (w < 0) return kErrRead;
            Acc& a = row[size_t(x)];
            a.read = w;
            if (w == kTransparentWeight && transparent >= 0) continue;
            a.c[0] += m_Gamma[0][r];
            a.c[1] += m_Gamma[1][g];
            a.c[2] += m_Gamma[2][b];
        }
        // 2. Mapping and diffusion, left to right.
        int64_t carry[3] = {0, 0, 0};
        for (int32_t x = 0; x < width; ++x) {
            Acc& a = row[size_t(x)];
            const bool transparentPixel = a.read == kTransparentWeight;
            int32_t index;
            if (transparentPixel && transparent >= 0) {
                index = transparent;
            } else {
                index = GetNearest(int32_t(Clamp64(a.c[0], 0, nmax[0])), int32_t(Clamp64(a.c[1], 0, nmax[1])),
                                   int32_t(Clamp64(a.c[2], 0, nmax[2])));
            }
            if (m_pWrite(x, y, index) != 0) return kErrWrite;

            // 3. A transparent pixel diffuses nothing.
            if (transparentPixel) {
                a.c[0] = a.c[1] = a.c[2] = 0;
                carry[0] = carry[1] = carry[2] = 0;
                continue;
            }

            // 4. The error against the colour the palette will show.
            const _PAL_BODY& p = m_Palette[index];
            const int32_t pc[3] = {p.red, p.green, p.blue};
            int64_t e[3];
            for (int32_t k = 0; k < 3; ++k) {
                int32_t shown = Clamp(pc[k], 0, nmax[k]);
                if (mode != 0) shown = m_Gamma[k][m_RGamma[k][shown] & kMasks[mode][k]];
                int64_t d = a.c[k] - shown;
                // 5. Dead zone, then the strength.
                if (d >= -tol && d <= tol) d = 0;
                e[k] = strength * d / 100;
            }

            // 6. Diffusion by the kernel.
            if (e[0] == 0 && e[1] == 0 && e[2] == 0 && carry[0] == 0 && carry[1] == 0 && carry[2] == 0) {
                a.c[0] = a.c[1] = a.c[2] = 0;
                continue;
            }
            Acc* right = (x + 1 < width) ? &row[size_t(x) + 1] : nullptr;
            Acc* left = (x > 0) ? &row[size_t(x) - 1] : nullptr;
            for (int32_t k = 0; k < 3; ++k) {
                const int64_t ek = e[k];
                switch (m_nKernel) {
                    case 0: {
                        if (right) right->c[k] += ek / 2;
                        a.c[k] = ek - ek / 2;
                        break;
                    }
                    case 1: {
                        const int64_t q = 10 * ek / 27;
                        if (right) right->c[k] += q;
                        a.c[k] = q + carry[k];
                        carry[k] = ek - 2 * q;
                        break;
                    }
                    default: {
                        const int64_t q = 10 * ek / 34;
                        if (right) right->c[k] += q;
                        a.c[k] = q + carry[k];
                        if (left) left->c[k] += 7 * ek / 34;
                        carry[k] = ek - 27 * ek / 34;
                        break;
                    }
                }
            }
        }
        if (int32_t c = Progress(2, Percent(y, height)); c < 0) return CancelStatus(c);
    }
    Progress(2, 100);
    return 0;
}

// ---- Tiled-image binding -----------------------------------------------------------------------

namespace {

// The binding of the running member. The callbacks take no context, so the binding is
// process-wide; g_BindLock lets one member run at a time.
std::mutex g_BindLock;
QelZTccb* src_tccb = nullptr;
int32_t src_sx = 0;
int32_t src_sy = 0;
int32_t src_stch = 0;
int32_t src_chnum = 0;
QelZTccb* dst_tccb = nullptr;
int32_t dst_sx = 0;
int32_t dst_sy = 0;
int32_t dst_stch = 0;
// Reads the source keeping its current block locked between pixels.
QelZTccbGetPixel* src_cursor = nullptr;

// Reads a source pixel: the weight, or -1 on failure; *alpha receives the fourth byte.
int32_t ReadSource(int32_t x, int32_t y, int32_t* r, int32_t* g, int32_t* b, uint8_t* alpha) {
    if (!src_tccb || !src_cursor) return -1;
    unsigned char px[4] = {0, 0, 0, 0};
    if (src_cursor->GetPixel(x + src_sx, y + src_sy, px) != 0) return -1;
    *r = px[2];
    *g = px[1];
    *b = px[0];
    *alpha = px[3];
    return 7;
}

// A pixel with a nonzero fourth byte is transparent.
int32_t ImageReadFunc(int32_t x, int32_t y, int32_t* r, int32_t* g, int32_t* b) {
    uint8_t alpha = 0;
    const int32_t w = ReadSource(x, y, r, g, b, &alpha);
    if (w < 0) return w;
    return (src_chnum == 4 && alpha != 0) ? QelZDecolor::kTransparentWeight : w;
}

// A pixel with a zero fourth byte is transparent.
int32_t ImageReadFunc2(int32_t x, int32_t y, int32_t* r, int32_t* g, int32_t* b) {
    uint8_t alpha = 0;
    const int32_t w = ReadSource(x, y, r, g, b, &alpha);
    if (w < 0) return w;
    return (src_chnum == 4 && alpha == 0) ? QelZDecolor::kTransparentWeight : w;
}

int32_t ImageWriteFunc(int32_t x, int32_t y, int32_t index) {
    if (!dst_tccb) return -1;
    const uint8_t v = uint8_t(index);
    return dst_tccb->SetPixel(x + dst_sx, y + dst_sy, &v) == 0 ? 0 : -1;
}

// The width and height of an image's valid rectangle (0 for an empty one).
void ImageSize(const QelZTccb* image, int32_t* w, int32_t* h) {
    const QelZRect& v = image->GetValidRect();
    const int64_t ww = int64_t(v.right) - v.left, hh = int64_t(v.bottom) - v.top;
    *w = int32_t(Clamp64(ww, 0, INT32_MAX));
    *h = int32_t(Clamp64(hh, 0, INT32_MAX));
}

// Checks the region's corner against the source and cuts its size to the source.
int16_t CutRegion(const QelZTccb* src, int32_t x, int32_t y, int32_t* width, int32_t* height) {
    int32_t sw, sh;
    ImageSize(src, &sw, &sh);
    if (x < 0 || x >= sw || y < 0 || y >= sh) return QelZDecolor::kErrRegion;
    if (*width < 0 || *width > sw - x) *width = sw - x;
    if (*height < 0 || *height > sh - y) *height = sh - y;
    return 0;
}

// Checks the source's channel count and pixel size: colour comes from bytes 0 to 2, and a
// fourth channel needs a fourth byte.
int16_t CheckSource(const QelZTccb* src, int32_t channels) {
    if (channels != 3 && channels != 4) return QelZDecolor::kErrChannels;
    if (!src) return kQelZTccbErrRefused;
    const int32_t ps = src->GetPixelSize();
    if ((ps != 3 && ps != 4) || ps < channels) return kQelZTccbErrPixelSize;
    return 0;
}

enum class Phase { kHist, kScan, kDecolor };

// Binds the images, installs the callbacks, runs the phase and unbinds.
int16_t RunBound(QelZDecolor* d, Phase phase, QelZTccb* src, int32_t channels, int32_t srcStart, int32_t x,
                 int32_t y, int32_t width, int32_t height, QelZTccb* dst, int32_t dstStart, int32_t dx, int32_t dy,
                 QelZDecolor::ProgressFunc progress, QelZDecolor::ProgressFunc2 progress2, bool twoForm,
                 bool zeroAlphaTransparent) {
    std::lock_guard<std::mutex> guard(g_BindLock);
    QelZTccbGetPixel cursor(src);
    src_tccb = src;
    src_sx = x;
    src_sy = y;
    src_stch = srcStart;
    src_chnum = channels;
    src_cursor = &cursor;
    dst_tccb = dst;
    dst_sx = dx;
    dst_sy = dy;
    dst_stch = dstStart;

    QelZDecolor::ReadFunc read = zeroAlphaTransparent ? ImageReadFunc2 : ImageReadFunc;
    QelZDecolor::WriteFunc write = phase == Phase::kDecolor ? ImageWriteFunc : nullptr;
    if (twoForm)
        d->SetFunc2(read, write, progress2);
    else
        d->SetFunc(read, write, progress);

    int16_t st;
    switch (phase) {
        case Phase::kHist: st = d->ScanHist(width, height); break;
        case Phase::kScan: st = d->Scan(width, height); break;
        default: st = d->Decolor(width, height); break;
    }
    // The callbacks stay installed in the reducer: unbound, they fail instead of reading images
    // that may be gone.
    src_tccb = nullptr;
    src_cursor = nullptr;
    dst_tccb = nullptr;
    return st;
}

int16_t RunScan(QelZTccb* src, QelZDecolor* d, Phase phase, int32_t startChannel, int32_t x, int32_t y,
                int32_t width, int32_t height, int32_t channels, QelZDecolor::ProgressFunc progress,
                QelZDecolor::ProgressFunc2 progress2, bool twoForm, bool last) {
    if (int16_t st = CheckSource(src, channels)) return st;
    if (!d) return kQelZTccbErrRefused;
    if (int16_t st = CutRegion(src, x, y, &width, &height)) return st;
    return RunBound(d, phase, src, channels, startChannel, x, y, width, height, nullptr, 0, 0, 0, progress, progress2,
                    twoForm, last);
}

int16_t RunDecolor(QelZTccb* dst, QelZDecolor* d, QelZTccb* src, int32_t channels, int32_t srcStart, int32_t x,
                   int32_t y, int32_t width, int32_t height, int32_t dstStart, int32_t dx, int32_t dy,
                   QelZDecolor::ProgressFunc progress, QelZDecolor::ProgressFunc2 progress2, bool twoForm,
                   bool last) {
    if (int16_t st = CheckSource(src, channels)) return st;
    if (!d) return kQelZTccbErrRefused;
    // Indices are written as one-byte pixels.
    if (dst->GetPixelSize() != 1) return kQelZTccbErrPixelSize;
    if (int16_t st = CutRegion(src, x, y, &width, &height)) return st;
    int32_t dw, dh;
    ImageSize(dst, &dw, &dh);
    if (dx < 0 || dy < 0 || int64_t(dx) + width > dw || int64_t(dy) + height > dh) return QelZDecolor::kErrRegion;
    return RunBound(d, Phase::kDecolor, src, channels, srcStart, x, y, width, height, dst, dstStart, dx, dy, progress,
                    progress2, twoForm, last);
}

}  // namespace

int16_t QelZTccb::DecolorScanHist(QelZDecolor* d, void (*progress)(int32_t, int32_t), int32_t startChannel,
                                  int32_t x, int32_t y, int32_t width, int32_t height, int32_t channels) {
    return RunScan(this, d, Phase::kHist, startChannel, x, y, width, height, channels, progress, nullptr, false, false);
}

int16_t QelZTccb::DecolorScan(QelZDecolor* d, void (*progress)(int32_t, int32_t), int32_t startChannel, int32_t x,
                              int32_t y, int32_t width, int32_t height, int32_t channels) {
    return RunScan(this, d, Phase::kScan, startChannel, x, y, width, height, channels, progress, nullptr, false, false);
}

int16_t QelZTccb::Decolor(QelZDecolor* d, QelZTccb* src, void (*progress)(int32_t, int32_t), int32_t channels,
                          int32_t srcStartChannel, int32_t x, int32_t y, int32_t width, int32_t height,
                          int32_t dstStartChannel, int32_t dstX, int32_t dstY) {
    return RunDecolor(this, d, src, channels, srcStartChannel, x, y, width, height, dstStartChannel, dstX, dstY,
                      progress, nullptr, false, false);
}

int16_t QelZTccb::DecolorScanHist2(QelZDecolor* d, int32_t (*progress)(int32_t, int32_t), int32_t startChannel,
                                   int32_t x, int32_t y, int32_t width, int32_t height, int32_t channels,
                                   uint8_t last) {
    return RunScan(this, d, Phase::kHist, startChannel, x, y, width, height, channels, nullptr, progress, true,
                   last != 0);
}

int16_t QelZTccb::DecolorScan2(QelZDecolor* d, int32_t (*progress)(int32_t, int32_t), int32_t startChannel,
                               int32_t x, int32_t y, int32_t width, int32_t height, int32_t channels, uint8_t last) {
    return RunScan(this, d, Phase::kScan, startChannel, x, y, width, height, channels, nullptr, progress, true,
                   last != 0);
}

int16_t QelZTccb::Decolor2(QelZDecolor* d, QelZTccb* src, int32_t (*progress)(int32_t, int32_t), int32_t channels,
                           int32_t srcStartChannel, int32_t x, int32_t y, int32_t width, int32_t height,
                           int32_t dstStartChannel, int32_t dstX, int32_t dstY, uint8_t last) {
    return RunDecolor(this, d, src, channels, srcStartChannel, x, y, width, height, dstStartChannel, dstX, dstY,
                      nullptr, progress, true, last != 0);
}
