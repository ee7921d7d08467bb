// Block sharing of a section: blocks of its images whose bytes are equal become one store block
// with several references (QelZMemVirtual::Optimize merges two blocks; the cells that held the
// block that went are given the survivor). Blocks are first told apart by their cached check
// codes, so only blocks that may be equal are compared byte for byte.
#include <algorithm>
#include <cstdlib>
#include <new>

#include "qelz/tccb/QelZTccb.h"
#include "qelz/tccb/QelZTccbSaveTbl.h"
#include "qelz/tccb/QelZTccbSection.h"
#include "qelz/vm/QelZMemVirtual.h"
#include "qelz/vm/QelZMemVirtualStatus.h"

namespace {

using Candidate = _QELZTCCBSECTION_OPTIMIZE_TMP_BUFF;

// Up to this many candidates are compared pair by pair (at most 406 comparisons); more go
// through hash buckets of their check codes.
constexpr int32_t kPairwiseLimit = 29;
constexpr int32_t kBuckets = 2048;

inline int64_t FloorDiv(int64_t a, int64_t d) noexcept {
    int64_t q = a / d;
    if (a % d < 0) --q;
    return q;
}

// Inclusive block range of a pixel rectangle; false when it is empty.
bool BlockRange(const QelZTccb* image, const QelZRect& r, int64_t* c0, int64_t* r0, int64_t* c1, int64_t* r1) {
    if (r.IsEmpty() || image->m_nBlockWidth <= 0 || image->m_nBlockHeight <= 0) return false;
    *c0 = FloorDiv(r.left, image->m_nBlockWidth);
    *c1 = FloorDiv(int64_t(r.right) - 1, image->m_nBlockWidth);
    *r0 = FloorDiv(r.top, image->m_nBlockHeight);
    *r1 = FloorDiv(int64_t(r.bottom) - 1, image->m_nBlockHeight);
    return true;
}

// Calls fn(column, row, handle) for every cell of the image's table within the block range
// that holds a block of its own, rows from the top, each from the left. Only cells of the table
// can hold blocks, so the walk never visits more than the table holds.
template <class Fn>
void ForEachOwnBlock(const QelZTccb* image, int64_t c0, int64_t r0, int64_t c1, int64_t r1, Fn&& fn) {
    const int64_t rowFrom = std::max<int64_t>(r0, image->m_nFirstRow);
    const int64_t rowTo = std::min<int64_t>(r1, int64_t(image->m_nFirstRow) + image->m_nRowNum - 1);
    for (int64_t row = rowFrom; row <= rowTo; ++row) {
        const QelZTccbBlockLine& line = image->m_pLine[row - image->m_nFirstRow];
        const int64_t colFrom = std::max<int64_t>(c0, line.m_nFirstColumn);
        const int64_t colTo = std::min<int64_t>(c1, int64_t(line.m_nFirstColumn) + line.m_nNum - 1);
        for (int64_t col = colFrom; col <= colTo; ++col) {
            const int32_t h = line.m_pHandle[col - line.m_nFirstColumn];
            if (h >= 0) fn(int32_t(col), int32_t(row), h);
        }
    }
}

class Sharer {
public:
    Sharer(QelZMemVirtual* store, QelZTccb* image, uint8_t load, QelZTccbSaveTbl* table)
        : m_Store(store), m_Image(image), m_Load(load), m_Table(table) {}

    // Whether a block may take part: with the include-swapped flag every block, else only
    // blocks in real memory.
    bool Eligible(int32_t handle) {
        if (m_Load) return true;
        QelZStBlock<QelZBlockSemaphore> lock(&m_Store->GetLock());
        const QelZMemVirtualHandle* h = m_Store->GetHandle(handle);
        return h && h->GetRefCount() > 0 && h->GetAddress() != nullptr;
    }
    // The store's merge: the survivor's handle, or a negative status.
    int32_t Merge(int32_t a, int32_t b) { return m_Store->Optimize(a, b, m_Load, m_Table); }

    // The survivor goes into an entry and its cell where they held the other block.
    void Take(Candidate& e, int32_t survivor) {
        if (e.handle == survivor) return;
        e.handle = survivor;
        // The cell exists (it held a block), so the table does not grow and cannot fail.
        m_Image->SetBlock(e.column, e.row, survivor);
    }

    // Shares the candidates (all cells of the one image) among themselves.
    int16_t ShareAmong(Candidate* c, int32_t n) {
        if (n < 2) return 0;
        if (n <= kPairwiseLimit) {
            for (int32_t i = 0; i < n - 1; ++i) {
                for (int32_t j = i + 1; j < n; ++j) {
                    if (c[i].handle == c[j].handle) continue;
                    const int32_t s = Merge(c[i].handle, c[j].handle);
                    if (s < 0) continue;
                    Take(c[i], s);
                    Take(c[j], s);
                }
            }
            return 0;
        }
        return ShareHashed(c, n);
    }

private:
    int16_t ShareHashed(Candidate* c, int32_t n) {
        // Buckets by check code, laid out one after the other in one array (a counting sort),
        // each in the order of the walk.
        int32_t* bucketOf = new (std::nothrow) int32_t[size_t(n)];
        int32_t* start = new (std::nothrow) int32_t[kBuckets + 1]();
        Candidate* sorted = new (std::nothrow) Candidate[size_t(n)];
        int16_t status = 0;
        if (!bucketOf || !start || !sorted) {
            status = kQelZVMErrNoMemory;
        } else {
            for (int32_t i = 0; i < n; ++i) {
                const uint32_t code = m_Store->GetCheckCode(c[i].handle, 1, m_Load);
                bucketOf[i] = int32_t((code ^ (code >> 16)) & (kBuckets - 1));
                ++start[bucketOf[i] + 1];
            }
            for (int32_t b = 0; b < kBuckets; ++b) start[b + 1] += start[b];
            int32_t* fill = bucketOf;  // reused below as the positions to fill
            for (int32_t i = 0; i < n; ++i) {
                const int32_t b = bucketOf[i];
                sorted[start[b]] = c[i];
                fill[i] = start[b]++;
            }
            // start[b] is now the end of bucket b; bucket b begins at the end of bucket b - 1.
            int32_t begin = 0;
            for (int32_t b = 0; b < kBuckets; ++b) {
                const int32_t end = start[b];
                if (end - begin >= 2) SweepBucket(sorted + begin, end - begin);
                begin = end;
            }
            // The walk's entries learn their blocks' new handles.
            for (int32_t i = 0; i < n; ++i) c[i] = sorted[fill[i]];
        }
        delete[] bucketOf;
        delete[] start;
        delete[] sorted;
        return status;
    }

    // One bucket, sorted by handle: each entry merges with every equal block after it.
    void SweepBucket(Candidate* e, int32_t count) {
        std::qsort(e, size_t(count), sizeof(Candidate), &QelZTccbSection::CompareFunc);
        int32_t l = 0;
        while (l < count - 1) {
            bool merged = false;
            int32_t j = l + 1;
            while (j < count) {
                if (e[j].handle == e[l].handle) {
                    ++j;
                    continue;
                }
                const int32_t s = Merge(e[l].handle, e[j].handle);
                if (s >= 0) {
                    Take(e[l], s);
                    Take(e[j], s);
                    merged = true;
                    ++j;
                } else {
                    // Every entry of the block that did not merge is passed over.
                    const int32_t other = e[j].handle;
                    while (j < count && e[j].handle == other) ++j;
                }
            }
            if (merged) {
                ++l;
            } else {
                const int32_t h = e[l].handle;
                ++l;
                while (l < count - 1 && e[l].handle == h) ++l;
            }
        }
    }

    QelZMemVirtual* m_Store;
    QelZTccb* m_Image;
    uint8_t m_Load;
    QelZTccbSaveTbl* m_Table;
};

// A buffer of candidates: count as needed, then allocated once.
struct CandidateBuffer {
    Candidate* p = nullptr;
    int32_t n = 0;
    ~CandidateBuffer() { delete[] p; }
    bool Allocate(int64_t room) {
        if (room <= 0) return true;
        if (room > INT32_MAX) return false;
        p = new (std::nothrow) Candidate[size_t(room)];
        return p != nullptr;
    }
};

// The number of own blocks of the image within a block range (the candidates it can give).
int64_t CountOwnBlocks(const QelZTccb* image, int64_t c0, int64_t r0, int64_t c1, int64_t r1) {
    int64_t n = 0;
    ForEachOwnBlock(image, c0, r0, c1, r1, [&](int32_t, int32_t, int32_t) { ++n; });
    return n;
}

}  // namespace

int QelZTccbSection::CompareFunc(const void* a, const void* b) {
    const int32_t ha = static_cast<const Candidate*>(a)->handle;
    const int32_t hb = static_cast<const Candidate*>(b)->handle;
    // Handles are block numbers (0 or more): the difference cannot overflow.
    return int(ha - hb);
}

int16_t QelZTccbSection::Optimize(QelZTccb* first, QelZTccb* second, const _QELZRECT* rect, uint8_t collect,
                                  uint8_t includeSwapped, const _QELZRECT* secondRect, QelZTccbSaveTbl* table) {
    if (!first) return 0;
    QelZStBlock<QelZBlockSemaphore> lock(&m_Lock);
    QelZMemVirtual* store = m_pVM;
    if (!store || first->m_nBlockWidth <= 0) return 0;
    Sharer sharer(store, first, includeSwapped, table);
    CandidateBuffer cand;
    int64_t c0, r0, c1, r1;

    if (!second) {
        const QelZRect r = rect ? QelZRect(*rect) : first->m_ValidRect;
        if (!BlockRange(first, r, &c0, &r0, &c1, &r1)) return 0;
        if (!cand.Allocate(CountOwnBlocks(first, c0, r0, c1, r1))) return kQelZVMErrNoMemory;
        ForEachOwnBlock(first, c0, r0, c1, r1, [&](int32_t col, int32_t row, int32_t h) {
            if (sharer.Eligible(h)) cand.p[cand.n++] = Candidate{col, row, h};
        });
        return sharer.ShareAmong(cand.p, cand.n);
    }

    // The rectangle in A's coordinates and its corner in B's.
    QelZRect rA = rect ? QelZRect(*rect) : (first->m_ValidRect.IsEmpty() ? QelZRect() : first->m_ValidRect);
    int64_t bLeft = rA.left, bTop = rA.top;
    bool pairs = !rA.IsEmpty();
    if (pairs && secondRect) {
        const int64_t dx = int64_t(secondRect->left) - rA.left, dy = int64_t(secondRect->top) - rA.top;
        const int64_t l = std::max<int64_t>(rA.left + dx, secondRect->left);
        const int64_t t = std::max<int64_t>(rA.top + dy, secondRect->top);
        const int64_t r = std::min<int64_t>(rA.right + dx, secondRect->right);
        const int64_t b = std::min<int64_t>(rA.bottom + dy, secondRect->bottom);
        if (r <= l || b <= t) {
            pairs = false;
        } else {
            bLeft = l;
            bTop = t;
            rA = QelZRect(int32_t(l - dx), int32_t(t - dy), int32_t(r - dx), int32_t(b - dy));
        }
    }
    // Pairing blocks is meaningful only between images of one block geometry.
    if (second->m_nBlockWidth != first->m_nBlockWidth || second->m_nBlockHeight != first->m_nBlockHeight)
        pairs = false;
    if (pairs && BlockRange(first, rA, &c0, &r0, &c1, &r1)) {
        const int64_t bc0 = FloorDiv(bLeft, second->m_nBlockWidth);
        const int64_t br0 = FloorDiv(bTop, second->m_nBlockHeight);
        if (collect && !cand.Allocate(CountOwnBlocks(first, c0, r0, c1, r1))) return kQelZVMErrNoMemory;
        ForEachOwnBlock(first, c0, r0, c1, r1, [&](int32_t col, int32_t row, int32_t u) {
            const int64_t bc = bc0 + (col - c0), br = br0 + (row - r0);
            const int32_t w = (bc < INT32_MIN || bc > INT32_MAX || br < INT32_MIN || br > INT32_MAX)
                                  ? -1
                                  : second->GetBlock(int32_t(bc), int32_t(br));
            // Nothing to pair with, or one block already.
            if (w < 0 || w == u) return;
            const int32_t s = sharer.Merge(u, w);
            if (s >= 0) {
                if (u != s) first->SetBlock(col, row, s);
                if (w != s) second->SetBlock(int32_t(bc), int32_t(br), s);
            } else if (collect && sharer.Eligible(u)) {
                cand.p[cand.n++] = Candidate{col, row, u};
            }
        });
    }
    const int32_t da = first->m_nDefaultBlock, db = second->m_nDefaultBlock;
    if (da >= 0 && db >= 0 && da != db) {
        const int32_t s = sharer.Merge(da, db);
        if (s >= 0) {
            first->m_nDefaultBlock = s;
            second->m_nDefaultBlock = s;
        }
    }
    if (!collect) return 0;
    return sharer.ShareAmong(cand.p, cand.n);
}
