#include "qelz/tccb/QelZTccb.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "host/HostThread.h"
#include "qelz/runtime/QelZDebug.h"
#include "qelz/runtime/QelZMath.h"
#include "qelz/tccb/QelZTccbSection.h"
#include "qelz/vm/QelZMemVirtual.h"

std::atomic<uint32_t> QelZTccb::m_DisposePriorityCnt{0};

namespace {

// Makes n bytes of dst equal to src: false (nothing written) when they are equal already.
inline bool MakeEqual(unsigned char* dst, const unsigned char* src, size_t n) noexcept {
    if (std::memcmp(dst, src, n) == 0) return false;
    std::memcpy(dst, src, n);
    return true;
}

// Floor division toward minus infinity of a 64-bit value by a positive divisor.
inline int64_t FloorDiv(int64_t a, int64_t d) noexcept {
    int64_t q = a / d;
    if (a % d < 0) --q;
    return q;
}

}  // namespace

QelZTccb::QelZTccb(QelZTccbSection* section, int32_t tag, const char* name)
    : m_pSection(section),
      m_nPixelSize(0),
      m_nBlockWidth(0),
      m_nBlockHeight(0),
      m_nDefaultBlock(-1),
      m_ValidRect(0, 0, 0, 0),
      m_pDisposeRequestFunc(nullptr),
      m_pDisposeRequestData(nullptr),
      m_nDisposePriority(m_DisposePriorityCnt.fetch_add(1, std::memory_order_relaxed)),
      m_nCreationTag(tag),
      m_pName(nullptr),
      m_nBlockWidthShift(0) {
    if (name && *name) {
        const size_t n = std::strlen(name);
        m_pName = new (std::nothrow) char[n + 1];
        if (m_pName) std::memcpy(m_pName, name, n + 1);
    }
}

QelZTccb::~QelZTccb() {
    if (m_pSection) {
        QelZStBlock<QelZBlockSemaphore> sectionLock(&m_pSection->GetLock());
        if (QelZMemVirtual* store = m_pSection->GetMemVirtual()) {
            for (int32_t r = 0; r < m_nRowNum; ++r) {
                const QelZTccbBlockLine& line = m_pLine[r];
                for (int32_t c = 0; c < line.m_nNum; ++c)
                    if (line.m_pHandle[c] >= 0) store->Free(line.m_pHandle[c]);
            }
            if (m_nDefaultBlock >= 0) store->Free(m_nDefaultBlock);
        }
    }
    m_pSection = nullptr;
    m_nDefaultBlock = -1;
    delete[] m_pName;
    m_pName = nullptr;
    // Disposal took the image's lock; a destruction that did not leaves it alone.
    if (m_TccbLock.GetOwner() == HostCurrentTaskID()) m_TccbLock.Unlock();
    Clear();
}

uint8_t QelZTccb::QelZObjContentsAutomaticFinalize() {
    m_TccbLock.Lock();
    QelZTccbSection* section = m_pSection;
    if (section && section->DisposeTccb(this) == 0) return 0;
    // In no section's list: the holder deletes the image (its destructor releases the lock).
    return 1;
}

void QelZTccb::ForgetBlocks() noexcept {
    m_nDefaultBlock = -1;
    Clear();
}

// ---------------------------------------------------------------------------------------------
// Geometry and set-up

bool QelZTccb::CalcBlockSize(uint32_t blockBytes, int32_t pixelSize, int32_t* width,
                             int32_t* height) noexcept {
    if (pixelSize < 1 || blockBytes / uint32_t(pixelSize) == 0) return false;
    const uint32_t perBlock = blockBytes / uint32_t(pixelSize);
    const double e = std::ceil(std::log(std::sqrt(double(perBlock))) / std::log(2.0) - QelZMath::m_allowance);
    // perBlock >= 1 keeps e within 0 .. 16.
    if (e < 0 || e > 30) return false;
    const int32_t w = int32_t(1) << int32_t(e);
    const int32_t h = int32_t((blockBytes / uint32_t(w)) / uint32_t(pixelSize));
    if (h < 1) return false;
    *width = w;
    *height = h;
    return true;
}

void QelZTccb::SetGeometry(int32_t pixelSize, int32_t width, int32_t height) noexcept {
    m_nPixelSize = pixelSize;
    m_nBlockWidth = width;
    m_nBlockHeight = height;
    int32_t shift = 0;
    while ((int32_t(1) << shift) < width) ++shift;
    m_nBlockWidthShift = shift;
}

int16_t QelZTccb::Init(int32_t pixelSize, const void* pattern, int32_t patternLength, int32_t shareHandle) {
    m_ValidRect = kEmptyValidRect;
    if (!m_pSection) return kQelZTccbErrRefused;
    QelZStBlock<QelZBlockSemaphore> sectionLock(&m_pSection->GetLock());
    QelZMemVirtual* store = m_pSection->GetMemVirtual();
    if (!store) return kQelZTccbErrRefused;
    const uint32_t blockBytes = store->GetBlockSize();
    int32_t w, h;
    if (!CalcBlockSize(blockBytes, pixelSize, &w, &h)) return kQelZTccbErrPixelSize;
    SetGeometry(pixelSize, w, h);

    if (shareHandle >= 0) {
        const int32_t d = store->Dup(shareHandle);
        m_nDefaultBlock = d;
        return d < 0 ? int16_t(d) : 0;
    }
    int32_t d = store->Alloc();
    if (d < 0) return int16_t(d);
    m_nDefaultBlock = d;
    auto* p = static_cast<unsigned char*>(store->LockForModify(d, 0));
    if (!p) return kQelZTccbErrNoMemory;
    const size_t n = blockBytes;
    if (pattern && patternLength > 0) {
        // Byte i is pattern[i mod length] over the whole block, tail included. Doubling copies
        // keep the phase: every copy lands at a multiple of the pattern's length.
        size_t done = std::min(size_t(patternLength), n);
        std::memcpy(p, pattern, done);
        while (done < n) {
            const size_t k = std::min(done, n - done);
            std::memcpy(p + done, p, k);
            done += k;
        }
    } else {
        std::memset(p, 0, n);
    }
    const int16_t st = store->UnlockForModify(&d, p, 1);
    m_nDefaultBlock = d;
    return st;
}

int16_t QelZTccb::Dup(const QelZTccb* src) {
    if (!src || !m_pSection) return kQelZTccbErrRefused;
    SetGeometry(src->m_nPixelSize, src->m_nBlockWidth, src->m_nBlockHeight);
    m_ValidRect = src->m_ValidRect;
    QelZStBlock<QelZBlockSemaphore> sectionLock(&m_pSection->GetLock());
    QelZMemVirtual* store = m_pSection->GetMemVirtual();
    if (!store) return kQelZTccbErrRefused;
    const int32_t d = store->Dup(src->m_nDefaultBlock);
    if (d < 0) return int16_t(d);
    m_nDefaultBlock = d;
    try {
        return QelZTccbBlock::Dup(store, *src);
    } catch (...) {
        QelZDebug::Assert(0, __FILE__, __LINE__,
                          "QelZTccb::Dup(without Rect) : QelZTccbBlock::Dup() 内で例外がスローされました。", 0);
        return kQelZTccbErrRefused;
    }
}

int16_t QelZTccb::Dup(const QelZTccb* src, const _QELZRECT& rect, uint8_t clearOutside) {
    if (!src || !m_pSection) return kQelZTccbErrRefused;
    SetGeometry(src->m_nPixelSize, src->m_nBlockWidth, src->m_nBlockHeight);
    QelZRect valid(std::max(src->m_ValidRect.left, rect.left), std::max(src->m_ValidRect.top, rect.top),
                   std::min(src->m_ValidRect.right, rect.right), std::min(src->m_ValidRect.bottom, rect.bottom));
    if (valid.IsEmpty()) valid = QelZRect(0, 0, 0, 0);
    m_ValidRect = valid;

    QelZStBlock<QelZBlockSemaphore> sectionLock(&m_pSection->GetLock());
    QelZMemVirtual* store = m_pSection->GetMemVirtual();
    if (!store) return kQelZTccbErrRefused;
    const int32_t d = store->Dup(src->m_nDefaultBlock);
    if (d < 0) return int16_t(d);
    m_nDefaultBlock = d;
    if (valid.IsEmpty()) {
        m_ValidRect = kEmptyValidRect;
        return 0;
    }

    // The blocks meeting rect itself (not the clipped valid rectangle).
    const int64_t w = m_nBlockWidth, h = m_nBlockHeight;
    const _QELZRECT blocks = {int32_t(FloorDiv(rect.left, w)), int32_t(FloorDiv(rect.top, h)),
                              int32_t(FloorDiv(int64_t(rect.right) - 1, w) + 1),
                              int32_t(FloorDiv(int64_t(rect.bottom) - 1, h) + 1)};
    try {
        if (int16_t st = QelZTccbBlock::Dup(store, *src, blocks)) return st;
    } catch (...) {
        QelZDebug::Assert(0, __FILE__, __LINE__,
                          "QelZTccb::Dup(with Rect) : QelZTccbBlock::Dup() 内で例外がスローされました。", 0);
        return kQelZTccbErrRefused;
    }
    if (!clearOutside) return 0;
    return ClearOutside(rect, blocks);
}

int16_t QelZTccb::ClearOutside(const _QELZRECT& rect, const _QELZRECT& blocks) {
    QelZMemVirtual* store = m_pSection->GetMemVirtual();
    const auto* def = static_cast<const unsigned char*>(store->LockForReference(m_nDefaultBlock));
    if (!def) return kQelZTccbErrRefused;

    const int64_t w = m_nBlockWidth, h = m_nBlockHeight;
    const size_t ps = size_t(m_nPixelSize);
    const size_t rowBytes = size_t(w) * ps;
    int16_t result = 0;

    // Locks block (c, r), lets fix make parts of it equal to the default block, and unlocks it
    // as changed only when some byte differed.
    auto visit = [&](int32_t c, int32_t r, auto fix) -> bool {
        QelZTccbPixelBlock lock;
        int16_t st = LockPixelBlockForModify(&lock, c, r, 0);
        if (st == 0 && !lock.memory) st = kQelZTccbErrRefused;
        if (st != 0) {
            result = st;
            return false;
        }
        const bool changed = fix(static_cast<unsigned char*>(lock.memory));
        st = UnlockPixelBlock(&lock, changed ? 1 : 0);
        if (st != 0) {
            result = st;
            return false;
        }
        return true;
    };

    bool ok = true;
    // Rows above rect in the top blocks.
    const int64_t kTop = int64_t(rect.top) - int64_t(blocks.top) * h;
    for (int32_t c = blocks.left; ok && kTop > 0 && c < blocks.right; ++c)
        ok = visit(c, blocks.top, [&](unsigned char* p) { return MakeEqual(p, def, size_t(kTop) * rowBytes); });
    // Rows below rect in the bottom blocks.
    const int64_t kBottom = int64_t(blocks.bottom) * h - rect.bottom;
    for (int32_t c = blocks.left; ok && kBottom > 0 && c < blocks.right; ++c) {
        const size_t from = size_t(h - kBottom) * rowBytes;
        ok = visit(c, blocks.bottom - 1,
                   [&](unsigned char* p) { return MakeEqual(p + from, def + from, size_t(kBottom) * rowBytes); });
    }
    // Columns left of rect in the left blocks.
    const int64_t kLeft = int64_t(rect.left) - int64_t(blocks.left) * w;
    for (int32_t r = blocks.top; ok && kLeft > 0 && r < blocks.bottom; ++r) {
        ok = visit(blocks.left, r, [&](unsigned char* p) {
            bool changed = false;
            for (int64_t y = 0; y < h; ++y)
                changed |= MakeEqual(p + size_t(y) * rowBytes, def + size_t(y) * rowBytes, size_t(kLeft) * ps);
            return changed;
        });
    }
    // Columns right of rect in the right blocks.
    const int64_t kRight = int64_t(blocks.right) * w - rect.right;
    for (int32_t r = blocks.top; ok && kRight > 0 && r < blocks.bottom; ++r) {
        const size_t from = size_t(w - kRight) * ps;
        ok = visit(blocks.right - 1, r, [&](unsigned char* p) {
            bool changed = false;
            for (int64_t y = 0; y < h; ++y) {
                const size_t at = size_t(y) * rowBytes + from;
                changed |= MakeEqual(p + at, def + at, size_t(kRight) * ps);
            }
            return changed;
        });
    }
    store->UnlockForReference(m_nDefaultBlock);
    return result;
}

QelZTccb* QelZTccb::DupTccb(int32_t position, int32_t tag, const char* name) {
    QelZStBlock<QelZBlockSemaphore> lock(&m_TccbLock);
    return m_pSection ? m_pSection->DupTccb(this, position, tag, name) : nullptr;
}

int16_t QelZTccb::DisposeMySelf() {
    m_TccbLock.Lock();
    QelZTccbSection* section = m_pSection;
    const int16_t st = section ? section->DisposeTccb(this) : kQelZTccbErrNotInList;
    // Destroyed: its destructor released the lock. Still here: release it now.
    if (st != 0) m_TccbLock.Unlock();
    return st;
}

// ---------------------------------------------------------------------------------------------
// Valid rectangle and dirty marks

void QelZTccb::UpdateValidRect(int32_t x, int32_t y) noexcept {
    // x + 1 and y + 1 saturate at the last coordinate, which has no exclusive edge above it.
    const int32_t x1 = x == INT32_MAX ? x : x + 1;
    const int32_t y1 = y == INT32_MAX ? y : y + 1;
    if (x < m_ValidRect.left) m_ValidRect.left = x;
    if (x1 > m_ValidRect.right) m_ValidRect.right = x1;
    if (y < m_ValidRect.top) m_ValidRect.top = y;
    if (y1 > m_ValidRect.bottom) m_ValidRect.bottom = y1;
}

void QelZTccb::UpdateValidRect(int32_t left, int32_t top, int32_t right, int32_t bottom) noexcept {
    if (left < m_ValidRect.left) m_ValidRect.left = left;
    if (top < m_ValidRect.top) m_ValidRect.top = top;
    if (right > m_ValidRect.right) m_ValidRect.right = right;
    if (bottom > m_ValidRect.bottom) m_ValidRect.bottom = bottom;
}

int16_t QelZTccb::ResetDirtyFlg(const _QELZRECT* rect, uint8_t partial) {
    if (!m_pSection || m_nBlockWidth <= 0) return 0;
    const _QELZRECT r = rect ? *rect : static_cast<const _QELZRECT&>(m_ValidRect);
    const int64_t w = m_nBlockWidth, h = m_nBlockHeight;
    int64_t c0, c1, r0, r1;  // inclusive block ranges
    if (partial) {
        c0 = FloorDiv(r.left, w);
        c1 = FloorDiv(int64_t(r.right) - 1, w);
        r0 = FloorDiv(r.top, h);
        r1 = FloorDiv(int64_t(r.bottom) - 1, h);
    } else {
        c0 = -FloorDiv(-int64_t(r.left), w);
        c1 = FloorDiv(r.right, w) - 1;
        r0 = -FloorDiv(-int64_t(r.top), h);
        r1 = FloorDiv(r.bottom, h) - 1;
    }
    QelZStBlock<QelZBlockSemaphore> lock(&m_TccbLock);
    // Only the cells of the table can hold blocks of their own.
    const int64_t rowFrom = std::max<int64_t>(r0, m_nFirstRow);
    const int64_t rowTo = std::min<int64_t>(r1, int64_t(m_nFirstRow) + m_nRowNum - 1);
    for (int64_t row = rowFrom; row <= rowTo; ++row) {
        const QelZTccbBlockLine& line = m_pLine[row - m_nFirstRow];
        const int64_t colFrom = std::max<int64_t>(c0, line.m_nFirstColumn);
        const int64_t colTo = std::min<int64_t>(c1, int64_t(line.m_nFirstColumn) + line.m_nNum - 1);
        for (int64_t col = colFrom; col <= colTo; ++col) {
            const int32_t handle = line.m_pHandle[col - line.m_nFirstColumn];
            if (handle < 0) continue;
            QelZStBlock<QelZBlockSemaphore> sectionLock(&m_pSection->GetLock());
            if (QelZMemVirtual* store = m_pSection->GetMemVirtual()) store->ResetDirtyFlg(handle);
        }
    }
    return 0;
}
