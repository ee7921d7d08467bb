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

// The union of src as non-overlapping rectangles: the parts of the enclosing box that are not
// holes, where the holes are the parts of the box that no rectangle of src covers.
void UniteInto(RectVec& out, const RectVec& src) {
    out.clear();
    const QelZRect box = IncludeBox(src);
    if (box.IsEmpty()) return;
    RectVec holes{box}, tmp;
    for (const QelZRect& s : src) {
        if (s.IsEmpty()) continue;
        ExcludeFrom(holes, s, tmp);
        if (holes.empty()) break;
    }
    MergePass(holes);
    out.push_back(box);
    for (const QelZRect& h : holes) ExcludeFrom(out, h, tmp);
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
