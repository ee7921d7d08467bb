#include "qelz/geometry/QelZRectList.h"

#include <algorithm>
#include <vector>

namespace {

using RectVec = std::vector<QelZRect>;

// Splits r by ex into the pieces of r outside ex: top band (full width), left band and right band
// (the rows ex spans), bottom band (full width), each only when it is not empty. Returns -1 when r
// stays as it is (r empty, or r and ex apart), else the number of pieces written (0 when ex
// covers r).
int SplitRect(const _QELZRECT& r, const _QELZRECT& ex, _QELZRECT out[4]) noexcept {
    if (QelZRect::IsEmpty(r)) return -1;
    if (r.right <= ex.left || ex.right <= r.left || r.bottom <= ex.top || ex.bottom <= r.top)
        return -1;
    int n = 0;
    const int32_t midTop = std::max(r.top, ex.top);
    const int32_t midBottom = std::min(r.bottom, ex.bottom);
    if (r.top < ex.top) out[n++] = _QELZRECT{r.left, r.top, r.right, ex.top};
    if (r.left < ex.left) out[n++] = _QELZRECT{r.left, midTop, ex.left, midBottom};
    if (ex.right < r.right) out[n++] = _QELZRECT{ex.right, midTop, r.right, midBottom};
    if (ex.bottom < r.bottom) out[n++] = _QELZRECT{r.left, ex.bottom, r.right, r.bottom};
    return n;
}

bool Overlaps(const _QELZRECT& r, const _QELZRECT& ex) noexcept {
    return !(r.right <= ex.left || ex.right <= r.left || r.bottom <= ex.top || ex.bottom <= r.top);
}

// Excludes ex from a private rectangle set, keeping the order as ExcludeRect does on a list.
// tmp is scratch storage reused between calls.
void ExcludeFrom(RectVec& v, const _QELZRECT& ex, RectVec& tmp) {
    if (QelZRect::IsEmpty(ex)) return;
    // Rectangles before the first one that ex touches stay where they are.
    size_t first = 0;
    while (first < v.size() && (v[first].IsEmpty() || !Overlaps(v[first], ex))) ++first;
    if (first == v.size()) return;
    tmp.assign(v.begin(), v.begin() + std::ptrdiff_t(first));
    _QELZRECT pieces[4];
    for (size_t k = first; k < v.size(); ++k) {
        const int n = SplitRect(v[k], ex, pieces);
        if (n < 0) {
            tmp.push_back(v[k]);
        } else {
            for (int p = 0; p < n; ++p) tmp.push_back(pieces[p]);
        }
    }
    v.swap(tmp);
}

// The box of two non-empty rectangles.
QelZRect Enclose(const _QELZRECT& a, const _QELZRECT& b) noexcept {
    return QelZRect(std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                    std::max(a.bottom, b.bottom));
}

bool Inside(const _QELZRECT& c, const _QELZRECT& u) noexcept {
    return c.left >= u.left && c.top >= u.top && c.right <= u.right && c.bottom <= u.bottom;
}

// Replaces neighbours that together tile a rectangle by that rectangle. The rectangles must not
// overlap. Pairs are only formed within 10 positions, and the tiles of a pair's box are looked
// for within 20 positions around the pair.
void MergePass(RectVec& v) {
    int32_t count = int32_t(v.size());
    if (count < 2) return;
    std::vector<uint8_t> marks(size_t(count), 0);
    int32_t i = 0;
    while (i < count - 1) {
        int32_t j = i + 1;
        while (j < std::min(i + 10, count)) {
            const QelZRect u = Enclose(v[size_t(i)], v[size_t(j)]);
            // Box area left to account for; width and height each fit in 32 bits unsigned, so
            // the product fits in 64.
            uint64_t area = uint64_t(u.Width()) * uint64_t(u.Height());
            const int32_t lo = std::max(0, i - 20);
            const int32_t hi = std::min(j + 20, count);
            std::fill(marks.begin() + lo, marks.begin() + hi, uint8_t(0));
            int32_t marked = 0;
            bool overdrawn = false;
            for (int32_t c = lo; c < hi && area != 0; ++c) {
                const QelZRect& r = v[size_t(c)];
                if (!Inside(r, u)) continue;
                marks[size_t(c)] = 1;
                ++marked;
                const uint64_t a = uint64_t(r.Area());
                if (a > area) {
                    // More area inside the box than the box holds: overlapping input, which
                    // can never tile it exactly.
                    overdrawn = true;
                    break;
                }
                area -= a;
            }
            if (overdrawn || area != 0) {
                ++j;
                continue;
            }
            // Remove the marked rectangles and put the box where rectangle j was.
            int32_t w = lo;
            for (int32_t c = lo; c < hi; ++c) {
                if (marks[size_t(c)]) {
                    if (c == j) v[size_t(w++)] = u;
                } else {
                    v[size_t(w++)] = v[size_t(c)];
                }
            }
            v.erase(v.begin() + w, v.begin() + hi);
            count = int32_t(v.size());
            i = std::max(0, i - marked);
            j = i + 1;
        }
        ++i;
    }
}

QelZRect IncludeBox(const RectVec& v) noexcept {
    if (v.empty()) return QelZRect();
    QelZRect box = v[0];
    for (size_t k = 1; k < v.size(); ++k) box = box | v[k];
    return box.IsEmpty() ? QelZRect() : box;
}

// Finds, for a rectangle and a starting position, the first cutter at or after that position
// that overlaps the rectangle. Cutters are filed in a grid of cells over their enclosing box;
// each cell lists, in ascending order, the cutters that reach into it. Cutters that span many
// cells are kept apart in one ascending list, so the grid stays small.
class CutterIndex {
public:
    explicit CutterIndex(const RectVec& cutters) : m_C(cutters) {
        const int32_t m = int32_t(cutters.size());
        if (m == 0) return;
        m_Box = cutters[0];
        for (const QelZRect& c : cutters) m_Box = Enclose(m_Box, c);
        int32_t g = 1;
        while (g < 256 && int64_t(g) * g < m) g *= 2;
        m_nGX = int32_t(std::min<int64_t>(g, m_Box.Width()));
        m_nGY = int32_t(std::min<int64_t>(g, m_Box.Height()));
        m_nCW = (m_Box.Width() + m_nGX - 1) / m_nGX;
        m_nCH = (m_Box.Height() + m_nGY - 1) / m_nGY;
        m_Start.assign(size_t(m_nGX) * size_t(m_nGY) + 1, 0);
        // Two passes: count the entries per cell, then file them in ascending cutter order.
        for (int pass = 0; pass < 2; ++pass) {
            std::vector<int32_t> fill;
            if (pass == 1) {
                for (size_t c = 1; c < m_Start.size(); ++c) m_Start[c] += m_Start[c - 1];
                m_Items.resize(size_t(m_Start.back()));
                fill.assign(m_Start.begin(), m_Start.end() - 1);
            }
            for (int32_t j = 0; j < m; ++j) {
                int32_t x0, y0, x1, y1;
                Cells(cutters[size_t(j)], &x0, &y0, &x1, &y1);
                if (int64_t(x1 - x0 + 1) * (y1 - y0 + 1) > kMaxCells) {
                    if (pass == 0) m_Big.push_back(j);
                    continue;
                }
                for (int32_t y = y0; y <= y1; ++y)
                    for (int32_t x = x0; x <= x1; ++x) {
                        const size_t cell = size_t(y) * size_t(m_nGX) + size_t(x);
                        if (pass == 0)
                            ++m_Start[cell + 1];
                        else
                            m_Items[size_t(fill[cell]++)] = j;
                    }
            }
        }
    }

    // The first cutter at index k or later that overlaps r, or the number of cutters when none.
    int32_t Next(const QelZRect& r, int32_t k) const {
        int32_t best = int32_t(m_C.size());
        if (best == 0 || k >= best || !Overlaps(r, m_Box)) return best;
        best = Scan(m_Big.data(), m_Big.data() + m_Big.size(), r, k, best);
        int32_t x0, y0, x1, y1;
        Cells(r, &x0, &y0, &x1, &y1);
        for (int32_t y = y0; y <= y1; ++y)
            for (int32_t x = x0; x <= x1; ++x) {
                const size_t cell = size_t(y) * size_t(m_nGX) + size_t(x);
                best = Scan(m_Items.data() + m_Start[cell], m_Items.data() + m_Start[cell + 1], r, k, best);
            }
        return best;
    }

private:
    static constexpr int64_t kMaxCells = 16;

    int32_t Scan(const int32_t* b, const int32_t* e, const QelZRect& r, int32_t k, int32_t best) const {
        for (const int32_t* p = std::lower_bound(b, e, k); p != e && *p < best; ++p)
            if (Overlaps(m_C[size_t(*p)], r)) return *p;
        return best;
    }
    // The range of cells that the part of r inside the box reaches into (r overlaps the box).
    void Cells(const QelZRect& r, int32_t* x0, int32_t* y0, int32_t* x1, int32_t* y1) const {
        auto cell = [](int64_t v, int64_t origin, int64_t size, int32_t n) {
            return int32_t(std::min<int64_t>(std::max<int64_t>((v - origin) / size, 0), n - 1));
        };
        *x0 = cell(std::max(r.left, m_Box.left), m_Box.left, m_nCW, m_nGX);
        *y0 = cell(std::max(r.top, m_Box.top), m_Box.top, m_nCH, m_nGY);
        *x1 = cell(int64_t(std::min(r.right, m_Box.right)) - 1, m_Box.left, m_nCW, m_nGX);
        *y1 = cell(int64_t(std::min(r.bottom, m_Box.bottom)) - 1, m_Box.top, m_nCH, m_nGY);
    }

    const RectVec& m_C;
    QelZRect m_Box;
    int32_t m_nGX = 1, m_nGY = 1;
    int64_t m_nCW = 1, m_nCH = 1;
    std::vector<int32_t> m_Start;
    std::vector<int32_t> m_Items;
    std::vector<int32_t> m_Big;
};

// Appends to out the pieces of r left after excluding every cutter in order, exactly as
// excluding the cutters one after the other from a list holding r would leave them: a piece is
// split only by the cutters after the one that made it, and its own pieces replace it in place,
// so the pieces come out depth first.
void ExcludeAll(const QelZRect& r, const RectVec& cutters, const CutterIndex& index, RectVec& out) {
    struct Pending {
        QelZRect rect;
        int32_t next;  // the first cutter still to apply
    };
    std::vector<Pending> stack{{r, 0}};
    _QELZRECT pieces[4];
    while (!stack.empty()) {
        const Pending p = stack.back();
        stack.pop_back();
        const int32_t j = index.Next(p.rect, p.next);
        if (j >= int32_t(cutters.size())) {
            out.push_back(p.rect);
            continue;
        }
        const int n = SplitRect(p.rect, cutters[size_t(j)], pieces);
        for (int q = n - 1; q >= 0; --q) stack.push_back(Pending{pieces[q], j + 1});
    }
}

// The union of src as non-overlapping rectangles: the parts of the enclosing box that are not
// holes, where the holes are the parts of the box that no rectangle of src covers.
void UniteInto(RectVec& out, const RectVec& src) {
    out.clear();
    const QelZRect box = IncludeBox(src);
    if (box.IsEmpty()) return;
    RectVec cutters;
    cutters.reserve(src.size());
    for (const QelZRect& s : src)
        if (!s.IsEmpty()) cutters.push_back(s);
    RectVec holes;
    ExcludeAll(box, cutters, CutterIndex(cutters), holes);
    MergePass(holes);
    ExcludeAll(box, holes, CutterIndex(holes), out);
    MergePass(out);
}

RectVec Snapshot(const QelZRectList& list) {
    RectVec v;
    const int32_t n = list.GetNum();
    v.reserve(size_t(std::max(n, 0)));
    for (int32_t k = 0; k < n; ++k) v.push_back(list.Get(k));
    return v;
}

}  // namespace

QelZRectList::QelZRectList(const _QELZRECT& rect) : QelZListMT() {
    if (!QelZRect::IsEmpty(rect)) InsBottom(rect);
}

QelZRectList::QelZRectList(const QelZRectList& other) : QelZListMT() {
    const int32_t n = other.GetNum();
    for (int32_t k = 0; k < n; ++k) InsBottom(other.Get(k));
}

QelZRectList::~QelZRectList() { DelAll(); }

QelZRectList& QelZRectList::operator=(const QelZRectList& other) {
    if (this == &other) return *this;
    DelAll();
    const int32_t n = other.GetNum();
    for (int32_t k = 0; k < n; ++k) InsBottom(other.Get(k));
    return *this;
}

int32_t QelZRectList::GetNum() const noexcept {
    StructureLock().LockFast();
    const int32_t n = QelZList::GetNum();
    StructureLock().Unlock();
    return n;
}

QelZRect QelZRectList::Get(int32_t index) const noexcept {
    StructureLock().LockFast();
    const QelZListElement* e = QelZList::Get(index);
    const QelZRect r = e ? QelZRect(static_cast<const QelZRectListElement*>(e)->m_Rect) : QelZRect();
    StructureLock().Unlock();
    return r;
}

void QelZRectList::InsBottom(const _QELZRECT& r) { Append(new QelZRectListElement(r)); }

QelZRectListElement* QelZRectList::PopTop() noexcept {
    StructureLock().LockFast();
    QelZListElement* e = UnlinkTop();
    StructureLock().Unlock();
    return static_cast<QelZRectListElement*>(e);
}

QelZRect QelZRectList::DelTop() noexcept {
    QelZRectListElement* e = PopTop();
    if (!e) return QelZRect();
    const QelZRect r(e->m_Rect);
    delete e;
    return r;
}

void QelZRectList::DelAll() noexcept {
    const int32_t n = GetNum();
    for (int32_t k = 0; k < n; ++k) {
        QelZRectListElement* e = PopTop();
        if (!e) break;
        delete e;
    }
}

void QelZRectList::ExcludeRect(const _QELZRECT& ex) {
    if (QelZRect::IsEmpty(ex)) return;
    const int32_t n = GetNum();
    _QELZRECT pieces[4];
    for (int32_t k = 0; k < n; ++k) {
        QelZRectListElement* e = PopTop();
        if (!e) break;
        const int p = SplitRect(e->m_Rect, ex, pieces);
        if (p < 0) {
            Append(e);
            continue;
        }
        if (p == 0) {
            delete e;
            continue;
        }
        // The popped element carries the first piece; the others are new.
        e->m_Rect = pieces[0];
        Append(e);
        for (int q = 1; q < p; ++q) InsBottom(pieces[q]);
    }
}

void QelZRectList::ExcludeRect(const QelZRectList& other) {
    if (&other == this) {
        // Each rectangle is excluded as it was before the walk changed the list.
        const RectVec own = Snapshot(*this);
        for (const QelZRect& r : own) ExcludeRect(r);
        return;
    }
    const int32_t n = other.GetNum();
    for (int32_t k = 0; k < n; ++k) {
        ExcludeRect(other.Get(k));
        if (GetNum() == 0) break;  // nothing left to exclude from
    }
}

void QelZRectList::JoinFrom(QelZRectList* other) {
    if (!other || other == this) return;
    const int32_t n = other->GetNum();
    for (int32_t k = 0; k < n; ++k) {
        QelZRectListElement* e = other->PopTop();
        if (!e) break;
        Append(e);
    }
}

void QelZRectList::operator&=(const _QELZRECT& rect) {
    const int32_t n = GetNum();
    for (int32_t k = 0; k < n; ++k) {
        QelZRectListElement* e = PopTop();
        if (!e) break;
        QelZRect r(e->m_Rect);
        r &= rect;
        if (r.IsEmpty()) {
            delete e;
        } else {
            e->m_Rect = r;
            Append(e);
        }
    }
}

void QelZRectList::AddRect(const _QELZRECT& rect) {
    if (QelZRect::IsEmpty(rect)) return;
    QelZRectList rest(rect);
    rest.ExcludeRect(*this);
    JoinFrom(&rest);
}

QelZRect QelZRectList::CalcIncludeRect(const QelZRectList& list) noexcept {
    const int32_t n = list.GetNum();
    if (n <= 0) return QelZRect();
    QelZRect box = list.Get(0);
    for (int32_t k = 1; k < n; ++k) box = box | list.Get(k);
    return box.IsEmpty() ? QelZRect() : box;
}

int16_t QelZRectList::Unite(QelZRectList* dst, const QelZRectList& src) {
    if (!dst) return -1;
    RectVec united;
    UniteInto(united, Snapshot(src));
    dst->DelAll();
    for (const QelZRect& r : united) dst->InsBottom(r);
    return 0;
}

QelZRect QelZRectList::CalcInsideRect(const QelZRectList& list) {
    RectVec united;
    UniteInto(united, Snapshot(list));
    QelZRect best;
    int64_t bestArea = 0;
    for (const QelZRect& r : united) {
        const int64_t a = r.Area();
        if (a > bestArea) {
            bestArea = a;
            best = r;
        }
    }
    return best;
}

uint8_t QelZRectList::IsInsideRect(const QelZRectList& list, const _QELZRECT& r) {
    if (QelZRect::IsEmpty(r)) return 1;
    RectVec rest{QelZRect(r)}, tmp;
    const int32_t n = list.GetNum();
    for (int32_t k = 0; k < n && !rest.empty(); ++k) {
        const QelZRect ex = list.Get(k);
        if (!ex.IsEmpty()) ExcludeFrom(rest, ex, tmp);
    }
    return rest.empty() ? 1 : 0;
}
