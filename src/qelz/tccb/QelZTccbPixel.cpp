// Pixel-block locks and random pixel access of QelZTccb.
#include <algorithm>
#include <cstring>

#include "qelz/tccb/QelZTccb.h"
#include "qelz/tccb/QelZTccbSection.h"
#include "qelz/tccb/QelZTccbTools.h"
#include "qelz/vm/QelZMemVirtual.h"

namespace {

// Floor division and remainder by a positive divisor.
inline void FloorDivMod(int32_t a, int32_t d, int32_t* q, int32_t* r) noexcept {
    int32_t qq = a / d, rr = a % d;
    if (rr < 0) {
        rr += d;
        --qq;
    }
    *q = qq;
    *r = rr;
}

inline int64_t FloorDiv(int64_t a, int64_t d) noexcept {
    int64_t q = a / d;
    if (a % d < 0) --q;
    return q;
}

// Copies a pixel of a common size without a call.
inline void CopyPixel(void* dst, const void* src, int32_t size) noexcept {
    switch (size) {
        case 4: std::memcpy(dst, src, 4); break;
        case 8: std::memcpy(dst, src, 8); break;
        case 1: std::memcpy(dst, src, 1); break;
        case 2: std::memcpy(dst, src, 2); break;
        default: std::memcpy(dst, src, size_t(size)); break;
    }
}

// Holds an image's lock and its section's lock for a scope.
class ImageAndSectionLock {
public:
    explicit ImageAndSectionLock(QelZTccb* image) noexcept
        : m_Image(image->m_TccbLock), m_Section(image->m_pSection ? &image->m_pSection->GetLock() : nullptr) {
        m_Image.Lock();
        if (m_Section) m_Section->Lock();
    }
    ~ImageAndSectionLock() {
        if (m_Section) m_Section->Unlock();
        m_Image.Unlock();
    }
    ImageAndSectionLock(const ImageAndSectionLock&) = delete;
    ImageAndSectionLock& operator=(const ImageAndSectionLock&) = delete;

private:
    QelZBlockSemaphore& m_Image;
    QelZBlockSemaphore* m_Section;
};

inline QelZMemVirtual* StoreOf(const QelZTccb* image) noexcept {
    return image->m_pSection ? image->m_pSection->GetMemVirtual() : nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Locks

bool QelZTccb::IsShared(QelZMemVirtual* store, int32_t handle) {
    QelZStBlock<QelZBlockSemaphore> lock(&store->GetLock());
    const QelZMemVirtualHandle* h = store->GetHandle(handle);
    return !h || h->GetRefCount() != 1;
}

int16_t QelZTccb::LockBlock(QelZMemVirtual* store, QelZTccbPixelBlock* lock, int32_t column, int32_t row,
                            uint8_t modify, uint8_t noCopy) {
    if (!store) return kQelZTccbErrNoMemory;
    if (!modify) {
        lock->column = column;
        lock->row = row;
        lock->modify = 0;
        int32_t handle = m_nDefaultBlock;
        if (column != kDefaultBlockAddress || row != kDefaultBlockAddress) {
            const int32_t own = GetBlock(column, row);
            if (own >= 0) handle = own;
        }
        void* p = store->LockForReference(handle);
        if (!p) {
            lock->handle = -1;
            lock->memory = nullptr;
            return kQelZTccbErrNoMemory;
        }
        lock->handle = handle;
        lock->memory = p;
        return 0;
    }

    if (column == kDefaultBlockAddress && row == kDefaultBlockAddress) return kQelZTccbErrRefused;
    lock->column = column;
    lock->row = row;
    lock->modify = 1;
    int32_t handle = GetBlock(column, row);
    const bool own = handle >= 0;
    if (!own) {
        // The lock works on the default block with a reference of its own, so that the store
        // hands out a private copy.
        handle = store->Dup(m_nDefaultBlock);
        if (handle < 0) return int16_t(handle);
    }
    void* p = store->LockForModify(handle, noCopy);
    if (!p) {
        // The reference taken for the lock goes back with it.
        if (!own) store->Free(handle);
        lock->handle = -1;
        lock->memory = nullptr;
        return kQelZTccbErrNoMemory;
    }
    lock->handle = handle;
    lock->memory = p;
    return 0;
}

int16_t QelZTccb::UnlockBlock(QelZMemVirtual* store, QelZTccbPixelBlock* lock, uint8_t changed) {
    if (!lock->memory || lock->handle < 0) return kQelZTccbErrNotLocked;
    if (!store) return kQelZTccbErrNotLocked;
    int16_t st;
    if (lock->modify) {
        int32_t handle = lock->handle;
        st = store->UnlockForModify(&handle, lock->memory, changed);
        if (st != 0) {
            // The copy is thrown away and the lock given up; the cell keeps its block.
            handle = lock->handle;
            store->UnlockForModify(&handle, lock->memory, 0);
        }
        if (handle != lock->handle) {
            // A shared block was split: the copy is the cell's block now.
            if (const int16_t set = SetBlock(lock->column, lock->row, handle)) {
                // The table cannot reach the cell: the new block, which holds the reference the
                // lock took on the default block, goes, and the cell keeps reading the default.
                store->Free(handle);
                st = set;
            }
        } else if (GetBlock(lock->column, lock->row) < 0) {
            // The lock went through the default block and nothing was kept: its reference goes.
            store->Free(lock->handle);
        }
    } else {
        st = store->UnlockForReference(lock->handle);
    }
    lock->handle = -1;
    lock->memory = nullptr;
    return st;
}

int16_t QelZTccb::LockPixelBlockForReference(QelZTccbPixelBlock* lock, int32_t column, int32_t row) {
    if (!lock) return kQelZTccbErrRefused;
    ImageAndSectionLock locks(this);
    return LockBlock(StoreOf(this), lock, column, row, 0, 0);
}

int16_t QelZTccb::LockPixelBlockForModify(QelZTccbPixelBlock* lock, int32_t column, int32_t row, uint8_t noCopy) {
    if (!lock) return kQelZTccbErrRefused;
    ImageAndSectionLock locks(this);
    return LockBlock(StoreOf(this), lock, column, row, 1, noCopy);
}

int16_t QelZTccb::UnlockPixelBlock(QelZTccbPixelBlock* lock, uint8_t changed) {
    if (!lock) return kQelZTccbErrNotLocked;
    ImageAndSectionLock locks(this);
    return UnlockBlock(StoreOf(this), lock, changed);
}

// ---------------------------------------------------------------------------------------------
// Block utilities

QelZRect QelZTccb::CalcBlockAddressInsideRect(const _QELZRECT& rect) const noexcept {
    if (m_nBlockWidth <= 0 || m_nBlockHeight <= 0) return QelZRect();
    const int64_t w = m_nBlockWidth, h = m_nBlockHeight;
    const int64_t l = -FloorDiv(-int64_t(rect.left), w);
    const int64_t t = -FloorDiv(-int64_t(rect.top), h);
    const int64_t r = FloorDiv(rect.right, w);
    const int64_t b = FloorDiv(rect.bottom, h);
    if (r <= l || b <= t) return QelZRect();
    return QelZRect(int32_t(l), int32_t(t), int32_t(r), int32_t(b));
}

bool QelZTccb::CheckBlockAlphaMin(int32_t width, int32_t height, const void* pixels) noexcept {
    if (width <= 0 || height <= 0) return true;
    const auto* p = static_cast<const unsigned char*>(pixels);
    const size_t n = size_t(width) * size_t(height);
    for (size_t i = 0; i < n; ++i)
        if (p[i * 4 + 3] != 0) return false;
    return true;
}

bool QelZTccb::CheckBlockAlphaMax(int32_t width, int32_t height, const void* pixels) noexcept {
    if (width <= 0 || height <= 0) return true;
    const auto* p = static_cast<const unsigned char*>(pixels);
    const size_t n = size_t(width) * size_t(height);
    for (size_t i = 0; i < n; ++i)
        if (p[i * 4 + 3] != 255) return false;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Single pixels

int16_t QelZTccb::GetPixel(int32_t x, int32_t y, void* dst) {
    if (m_nBlockWidth <= 0) return kQelZTccbErrRefused;
    const int32_t c = BlockColumnOf(x);
    const int32_t u = x & (m_nBlockWidth - 1);
    int32_t r, v;
    FloorDivMod(y, m_nBlockHeight, &r, &v);
    ImageAndSectionLock locks(this);
    QelZMemVirtual* store = StoreOf(this);
    QelZTccbPixelBlock lock;
    if (int16_t st = LockBlock(store, &lock, c, r, 0, 0)) return st;
    CopyPixel(dst, static_cast<const unsigned char*>(lock.memory) +
                       (size_t(v) * size_t(m_nBlockWidth) + size_t(u)) * size_t(m_nPixelSize),
              m_nPixelSize);
    return UnlockBlock(store, &lock, 0);
}

int16_t QelZTccb::SetPixel(int32_t x, int32_t y, const void* src) {
    if (m_nBlockWidth <= 0) return kQelZTccbErrRefused;
    const int32_t c = BlockColumnOf(x);
    const int32_t u = x & (m_nBlockWidth - 1);
    int32_t r, v;
    FloorDivMod(y, m_nBlockHeight, &r, &v);
    ImageAndSectionLock locks(this);
    QelZMemVirtual* store = StoreOf(this);
    QelZTccbPixelBlock lock;
    if (int16_t st = LockBlock(store, &lock, c, r, 1, 0)) return st;
    unsigned char* p = static_cast<unsigned char*>(lock.memory) +
                       (size_t(v) * size_t(m_nBlockWidth) + size_t(u)) * size_t(m_nPixelSize);
    bool changed = false;
    if (std::memcmp(p, src, size_t(m_nPixelSize)) != 0) {
        CopyPixel(p, src, m_nPixelSize);
        changed = true;
    }
    UpdateValidRect(x, y);
    return UnlockBlock(store, &lock, changed ? 1 : 0);
}

int16_t QelZTccb::GetPixel(const _QELZPOINT* points, int32_t count, void* dst) {
    auto* d = static_cast<unsigned char*>(dst);
    for (int32_t i = 0; i < count; ++i, d += m_nPixelSize) GetPixel(points[i].x, points[i].y, d);
    return 0;
}

int16_t QelZTccb::SetPixel(const _QELZPOINT* points, int32_t count, const void* src) {
    const auto* s = static_cast<const unsigned char*>(src);
    for (int32_t i = 0; i < count; ++i, s += m_nPixelSize) SetPixel(points[i].x, points[i].y, s);
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Rectangles

int16_t QelZTccb::GetPixel(const QelZRect& imageRect, const QelZRect& bufferRect, void* buffer,
                           const QelZPoint& bufferSize) {
    const QelZRect& R = imageRect;
    const QelZRect& Q = bufferRect;
    if (int64_t(R.right) - R.left != int64_t(Q.right) - Q.left ||
        int64_t(R.bottom) - R.top != int64_t(Q.bottom) - Q.top)
        return kQelZTccbErrRectSize;
    if (m_nPixelSize != 4 && m_nPixelSize != 8) return kQelZTccbErrPixelSize;
    if (R.IsEmpty() || !buffer) return 0;
    const int32_t ps = m_nPixelSize;
    const int64_t W = m_nBlockWidth, H = m_nBlockHeight;
    const QelZPoint blockSize(m_nBlockWidth, m_nBlockHeight);
    const int64_t r0 = FloorDiv(R.top, H), r1 = FloorDiv(int64_t(R.bottom) - 1, H);
    const int64_t c0 = FloorDiv(R.left, W), c1 = FloorDiv(int64_t(R.right) - 1, W);
    for (int64_t r = r0; r <= r1; ++r) {
        const int64_t top = std::max<int64_t>(R.top, r * H);
        const int64_t bottom = std::min<int64_t>(R.bottom, (r + 1) * H);
        for (int64_t c = c0; c <= c1; ++c) {
            const int64_t left = std::max<int64_t>(R.left, c * W);
            const int64_t right = std::min<int64_t>(R.right, (c + 1) * W);
            QelZTccbPixelBlock lock;
            if (int16_t st = LockPixelBlockForReference(&lock, int32_t(c), int32_t(r))) return st;
            const QelZRect part(int32_t(left - c * W), int32_t(top - r * H), int32_t(right - c * W),
                                int32_t(bottom - r * H));
            const QelZPoint at(int32_t(Q.left + (left - R.left)), int32_t(Q.top + (top - R.top)));
            QelZTccbTools::BlockBitBltN(ps, lock.memory, blockSize, part, buffer, bufferSize, at);
            UnlockPixelBlock(&lock, 0);
        }
    }
    return 0;
}

int16_t QelZTccb::SetPixel(const QelZRect& imageRect, const QelZRect& bufferRect, const void* buffer,
                           const QelZPoint& bufferSize) {
    const QelZRect& R = imageRect;
    const QelZRect& Q = bufferRect;
    if (int64_t(R.right) - R.left != int64_t(Q.right) - Q.left ||
        int64_t(R.bottom) - R.top != int64_t(Q.bottom) - Q.top)
        return kQelZTccbErrRectSize;
    if (m_nPixelSize != 4 && m_nPixelSize != 8) return kQelZTccbErrPixelSize;
    // Nothing to write: the valid rectangle is not pulled toward an empty one.
    if (R.IsEmpty() || !buffer) return 0;
    const size_t ps = size_t(m_nPixelSize);
    const int64_t W = m_nBlockWidth, H = m_nBlockHeight;
    const size_t blockRow = size_t(W) * ps;
    const size_t bufRow = size_t(bufferSize.x > 0 ? bufferSize.x : 0) * ps;
    const auto* buf = static_cast<const unsigned char*>(buffer);
    const int64_t r0 = FloorDiv(R.top, H), r1 = FloorDiv(int64_t(R.bottom) - 1, H);
    const int64_t c0 = FloorDiv(R.left, W), c1 = FloorDiv(int64_t(R.right) - 1, W);
    for (int64_t r = r0; r <= r1; ++r) {
        const int64_t top = std::max<int64_t>(R.top, r * H);
        const int64_t bottom = std::min<int64_t>(R.bottom, (r + 1) * H);
        for (int64_t c = c0; c <= c1; ++c) {
            const int64_t left = std::max<int64_t>(R.left, c * W);
            const int64_t right = std::min<int64_t>(R.right, (c + 1) * W);
            // The part of the buffer to copy, clipped to the buffer; the block part follows it.
            QelZPoint from, to, size;
            const QelZRect bufPart(int32_t(Q.left + (left - R.left)), int32_t(Q.top + (top - R.top)),
                                   int32_t(Q.left + (right - R.left)), int32_t(Q.top + (bottom - R.top)));
            const QelZPoint blockAt(int32_t(left - c * W), int32_t(top - r * H));
            if (!QelZTccbTools::ClipBlt(bufferSize, bufPart, QelZPoint(m_nBlockWidth, m_nBlockHeight), blockAt,
                                        &from, &to, &size))
                continue;
            const bool whole = size.x == W && size.y == H;
            const unsigned char* s = buf + size_t(from.y) * bufRow + size_t(from.x) * ps;
            const size_t runBytes = size_t(size.x) * ps;
            QelZTccbPixelBlock lock;
            bool changed = false;
            if (whole) {
                // The whole block is overwritten. A shared block (or the default one) is first
                // compared, so that equal pixels never split it; then it is written without a
                // copy of its old contents.
                bool shared;
                {
                    ImageAndSectionLock locks(this);
                    QelZMemVirtual* store = StoreOf(this);
                    const int32_t own = GetBlock(int32_t(c), int32_t(r));
                    shared = own < 0 || !store || IsShared(store, own);
                }
                if (shared) {
                    if (int16_t st = LockPixelBlockForReference(&lock, int32_t(c), int32_t(r))) return st;
                    const auto* old = static_cast<const unsigned char*>(lock.memory);
                    bool equal = true;
                    for (int32_t y = 0; equal && y < size.y; ++y)
                        equal = std::memcmp(old + size_t(y) * blockRow, s + size_t(y) * bufRow, runBytes) == 0;
                    UnlockPixelBlock(&lock, 0);
                    if (equal) continue;
                }
                if (int16_t st = LockPixelBlockForModify(&lock, int32_t(c), int32_t(r), 1)) return st;
                auto* d = static_cast<unsigned char*>(lock.memory);
                if (bufRow == blockRow) {
                    std::memcpy(d, s, blockRow * size_t(H));
                } else {
                    for (int32_t y = 0; y < size.y; ++y)
                        std::memcpy(d + size_t(y) * blockRow, s + size_t(y) * bufRow, runBytes);
                }
                changed = true;
            } else {
                if (int16_t st = LockPixelBlockForModify(&lock, int32_t(c), int32_t(r), 0)) return st;
                auto* d = static_cast<unsigned char*>(lock.memory) + size_t(to.y) * blockRow + size_t(to.x) * ps;
                for (int32_t y = 0; y < size.y; ++y) {
                    unsigned char* dr = d + size_t(y) * blockRow;
                    const unsigned char* sr = s + size_t(y) * bufRow;
                    if (std::memcmp(dr, sr, runBytes) != 0) {
                        std::memcpy(dr, sr, runBytes);
                        changed = true;
                    }
                }
            }
            if (int16_t st = UnlockPixelBlock(&lock, changed ? 1 : 0)) return st;
        }
    }
    UpdateValidRect(R);
    return 0;
}
