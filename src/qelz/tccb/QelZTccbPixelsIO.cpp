#include "qelz/tccb/QelZTccbPixelsIO.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "qelz/tccb/QelZTccb.h"
#include "qelz/tccb/QelZTccbPixelBlock.h"

namespace {

inline int64_t FloorDiv(int64_t a, int64_t d) noexcept {
    int64_t q = a / d;
    if (a % d < 0) --q;
    return q;
}

struct Direction {
    int32_t dx, dy, lineDx, lineDy;
    bool alongRows;  // line length is the width
};

// The table of the eight orientations; false outside 1 to 8.
bool DirectionOf(int32_t orientation, Direction* d) noexcept {
    static const Direction kTable[8] = {
        {1, 0, 0, 1, true},   {-1, 0, 0, 1, true},  {-1, 0, 0, -1, true}, {1, 0, 0, -1, true},
        {0, 1, 1, 0, false},  {0, 1, -1, 0, false}, {0, -1, -1, 0, false}, {0, -1, 1, 0, false},
    };
    if (orientation < 1 || orientation > 8) return false;
    *d = kTable[orientation - 1];
    return true;
}

// Copies n pixels between a packed run and a strided run of a block (step in bytes).
template <size_t P>
inline void StridedCopy(unsigned char* packed, unsigned char* block, int32_t n, int32_t step, bool toBlock) noexcept {
    if (toBlock) {
        for (int32_t i = 0; i < n; ++i, packed += P, block += step) std::memcpy(block, packed, P);
    } else {
        for (int32_t i = 0; i < n; ++i, packed += P, block += step) std::memcpy(packed, block, P);
    }
}

inline void CopyRun(unsigned char* packed, unsigned char* block, int32_t n, int32_t step, int32_t ps, bool toBlock) noexcept {
    if (n <= 0) return;
    if (step == ps) {
        // Along a row to the right: one memory move.
        if (toBlock)
            std::memcpy(block, packed, size_t(n) * size_t(ps));
        else
            std::memcpy(packed, block, size_t(n) * size_t(ps));
        return;
    }
    switch (ps) {
    case 4: StridedCopy<4>(packed, block, n, step, toBlock); break;
    case 8: StridedCopy<8>(packed, block, n, step, toBlock); break;
    default:
        for (int32_t i = 0; i < n; ++i, packed += ps, block += step) {
            if (toBlock)
                std::memcpy(block, packed, size_t(ps));
            else
                std::memcpy(packed, block, size_t(ps));
        }
        break;
    }
}

}  // namespace

QelZTccbPixelsIO::QelZTccbPixelsIO() noexcept : m_pLocks(nullptr) { Reset(); }

QelZTccbPixelsIO::~QelZTccbPixelsIO() { EndAccess(nullptr); }

void QelZTccbPixelsIO::Reset() noexcept {
    m_pTccb = nullptr;
    m_nX = m_nY = 0;
    m_nBlockWidth = m_nBlockHeight = 0;
    m_nLength = 0;
    m_nBlockNum = 0;
    m_nDx = m_nDy = 0;
    m_nPixelSize = 0;
    m_nByteStep = 0;
    m_nFirstRun = m_nMiddleRun = m_nLastRun = 0;
    m_nLineDx = m_nLineDy = 0;
    m_AccessRect = QelZRect();
    m_bWrite = 0;
    m_bWholeBlock = 1;
    m_WrittenRect = QelZRect();
    m_InsideRect = QelZRect();
}

void QelZTccbPixelsIO::ReleaseLocks() {
    if (!m_pLocks) return;
    for (int32_t i = 0; i < m_nBlockNum; ++i)
        if (m_pLocks[i].memory) m_pTccb->UnlockPixelBlock(&m_pLocks[i], m_bWrite);
    delete[] m_pLocks;
    m_pLocks = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Beginning and ending

int16_t QelZTccbPixelsIO::BeginAccess(QelZTccb* image, int32_t x, int32_t y, int32_t length, _ORIENTATION orientation,
                                      uint8_t write, uint8_t wholeBlock) {
    // An access in progress ends first, whichever image it was on, so that no lock is left.
    if (m_pTccb) EndAccess(nullptr);
    m_AccessRect = QelZRect();
    if (!image || length < 1 || image->m_nBlockWidth <= 0 || image->m_nBlockHeight <= 0) return -1;
    Direction dir;
    if (!DirectionOf(orientation, &dir)) {
        Reset();
        return -1;
    }
    const int64_t W = image->m_nBlockWidth, H = image->m_nBlockHeight;
    const int64_t endX = int64_t(x) + int64_t(length - 1) * dir.dx;
    const int64_t endY = int64_t(y) + int64_t(length - 1) * dir.dy;
    if (endX < INT32_MIN || endX > INT32_MAX || endY < INT32_MIN || endY > INT32_MAX) {
        Reset();
        return -1;
    }
    m_pTccb = image;
    m_bWrite = write ? 1 : 0;
    m_bWholeBlock = wholeBlock ? 1 : 0;
    m_nBlockWidth = int32_t(W);
    m_nBlockHeight = int32_t(H);
    m_nPixelSize = image->m_nPixelSize;
    m_nX = x;
    m_nY = y;
    m_nLength = length;
    m_WrittenRect = QelZRect();
    m_nDx = dir.dx;
    m_nDy = dir.dy;
    m_nLineDx = dir.lineDx;
    m_nLineDy = dir.lineDy;
    m_nByteStep = (m_nDy * m_nBlockWidth + m_nDx) * m_nPixelSize;

    const int64_t c = FloorDiv(x, W), r = FloorDiv(y, H);
    int64_t blocks, first, middle;
    if (m_nDx == 1) {
        blocks = FloorDiv(endX, W) - c + 1;
        first = W * (c + 1) - x;
        middle = W;
    } else if (m_nDx == -1) {
        blocks = c - FloorDiv(endX, W) + 1;
        first = x - W * c + 1;
        middle = W;
    } else if (m_nDy == 1) {
        blocks = FloorDiv(endY, H) - r + 1;
        first = H * (r + 1) - y;
        middle = H;
    } else {
        blocks = r - FloorDiv(endY, H) + 1;
        first = y - H * r + 1;
        middle = H;
    }
    m_nBlockNum = int32_t(blocks);
    if (length > first) {
        m_nFirstRun = int32_t(first);
        m_nMiddleRun = int32_t(middle);
        m_nLastRun = int32_t(length - first - (blocks - 2) * middle);
    } else {
        m_nFirstRun = length;
        m_nMiddleRun = m_nLastRun = 0;
    }
    return 0;
}

int16_t QelZTccbPixelsIO::BeginAccess(QelZTccb* image, _ORIENTATION orientation, uint8_t write, const _QELZRECT* rect,
                                      uint8_t wholeBlock) {
    if (m_pTccb) EndAccess(nullptr);
    m_AccessRect = QelZRect();
    if (!image) return -1;
    QelZRect r = rect ? QelZRect(*rect) : (image->m_ValidRect.IsEmpty() ? QelZRect() : image->m_ValidRect);
    Direction dir;
    if (r.IsEmpty() || !DirectionOf(orientation, &dir)) {
        Reset();
        return -1;
    }
    m_InsideRect = image->CalcBlockAddressInsideRect(r);
    const int64_t width = int64_t(r.right) - r.left, height = int64_t(r.bottom) - r.top;
    const int64_t length = dir.alongRows ? width : height;
    if (length > INT32_MAX) {
        Reset();
        return -1;
    }
    const int32_t x = dir.dx == -1 || dir.lineDx == -1 ? r.right - 1 : r.left;
    const int32_t y = dir.dy == -1 || dir.lineDy == -1 ? r.bottom - 1 : r.top;
    if (const int16_t st = BeginAccess(image, x, y, int32_t(length), orientation, write, wholeBlock)) {
        Reset();
        return st;
    }
    m_AccessRect = r;
    return 0;
}

int16_t QelZTccbPixelsIO::EndAccess(_QELZRECT* written) {
    if (m_pTccb) ReleaseLocks();
    QelZRect out;
    if (m_pTccb && m_bWrite && !m_WrittenRect.IsEmpty()) {
        m_pTccb->UpdateValidRect(m_WrittenRect);
        out = m_WrittenRect;
    }
    if (written) *written = out;
    Reset();
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Block locks

int16_t QelZTccbPixelsIO::LockPixelBlocks(int32_t* firstOffset, int32_t* otherOffset) {
    if (m_nBlockNum <= 0 || !m_pTccb) return -1;
    const int32_t W = m_nBlockWidth, H = m_nBlockHeight, ps = m_nPixelSize;
    const int32_t c = int32_t(FloorDiv(m_nX, W)), r = int32_t(FloorDiv(m_nY, H));
    const int32_t u = int32_t(int64_t(m_nX) - int64_t(c) * W), v = int32_t(int64_t(m_nY) - int64_t(r) * H);
    *firstOffset = (u + v * W) * ps;
    if (m_nDx == 1)
        *otherOffset = v * W * ps;
    else if (m_nDx == -1)
        *otherOffset = (W - 1 + v * W) * ps;
    else if (m_nDy == 1)
        *otherOffset = u * ps;
    else
        *otherOffset = (u + (H - 1) * W) * ps;

    if (m_pLocks) {
        if (m_pLocks[0].column == c && m_pLocks[0].row == r) return 0;
        for (int32_t i = 0; i < m_nBlockNum; ++i)
            if (m_pLocks[i].memory) m_pTccb->UnlockPixelBlock(&m_pLocks[i], m_bWrite);
    } else {
        m_pLocks = new (std::nothrow) QelZTccbPixelBlock[size_t(m_nBlockNum)];
        if (!m_pLocks) return -1;
    }
    for (int32_t i = 0; i < m_nBlockNum; ++i) {
        const int32_t bc = c + i * m_nDx, br = r + i * m_nDy;
        int16_t st;
        if (m_bWrite) {
            const bool inside = bc >= m_InsideRect.left && bc < m_InsideRect.right && br >= m_InsideRect.top &&
                                br < m_InsideRect.bottom;
            st = m_pTccb->LockPixelBlockForModify(&m_pLocks[i], bc, br, (m_bWholeBlock && inside) ? 1 : 0);
        } else {
            st = m_pTccb->LockPixelBlockForReference(&m_pLocks[i], bc, br);
        }
        if (st != 0) {
            // The blocks locked so far go back unchanged and the access is dead.
            for (int32_t k = 0; k < i; ++k) m_pTccb->UnlockPixelBlock(&m_pLocks[k], 0);
            delete[] m_pLocks;
            m_pLocks = nullptr;
            m_nBlockNum = 0;
            return st;
        }
    }
    return 0;
}

int16_t QelZTccbPixelsIO::UnlockPixelBlocks() {
    if (!m_pLocks || !m_pTccb) return -1;
    ReleaseLocks();
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Lines

void QelZTccbPixelsIO::CopyLine(unsigned char* packed, bool toBlocks, int32_t firstOffset, int32_t otherOffset) {
    const int32_t ps = m_nPixelSize;
    CopyRun(packed, static_cast<unsigned char*>(m_pLocks[0].memory) + firstOffset, m_nFirstRun, m_nByteStep, ps, toBlocks);
    packed += size_t(m_nFirstRun) * size_t(ps);
    for (int32_t i = 1; i + 1 < m_nBlockNum; ++i) {
        CopyRun(packed, static_cast<unsigned char*>(m_pLocks[i].memory) + otherOffset, m_nMiddleRun, m_nByteStep, ps, toBlocks);
        packed += size_t(m_nMiddleRun) * size_t(ps);
    }
    if (m_nBlockNum >= 2)
        CopyRun(packed, static_cast<unsigned char*>(m_pLocks[m_nBlockNum - 1].memory) + otherOffset, m_nLastRun,
                m_nByteStep, ps, toBlocks);
}

void QelZTccbPixelsIO::MoveToNextLine() noexcept {
    // Lines past the plane's edge are never reached by a rectangle; the start saturates.
    const int64_t x = int64_t(m_nX) + m_nLineDx, y = int64_t(m_nY) + m_nLineDy;
    m_nX = int32_t(std::min<int64_t>(std::max<int64_t>(x, INT32_MIN), INT32_MAX));
    m_nY = int32_t(std::min<int64_t>(std::max<int64_t>(y, INT32_MIN), INT32_MAX));
}

int16_t QelZTccbPixelsIO::GetPixels(void* dst) {
    if (!m_pTccb || m_bWrite || m_nBlockNum <= 0) return -1;
    int16_t st = 0;
    if (dst) {
        int32_t first = 0, other = 0;
        st = LockPixelBlocks(&first, &other);
        if (st == 0) CopyLine(static_cast<unsigned char*>(dst), false, first, other);
    }
    MoveToNextLine();
    return st;
}

int16_t QelZTccbPixelsIO::SetPixels(const void* src) {
    if (!m_pTccb || !m_bWrite || m_nBlockNum <= 0) return -1;
    int32_t first = 0, other = 0;
    if (const int16_t st = LockPixelBlocks(&first, &other)) return st;
    const int64_t endX = int64_t(m_nX) + int64_t(m_nLength - 1) * m_nDx;
    const int64_t endY = int64_t(m_nY) + int64_t(m_nLength - 1) * m_nDy;
    const QelZRect line(int32_t(std::min<int64_t>(m_nX, endX)), int32_t(std::min<int64_t>(m_nY, endY)),
                        int32_t(std::min<int64_t>(std::max<int64_t>(m_nX, endX) + 1, INT32_MAX)),
                        int32_t(std::min<int64_t>(std::max<int64_t>(m_nY, endY) + 1, INT32_MAX)));
    if (m_WrittenRect.IsEmpty()) {
        m_WrittenRect = line;
    } else {
        m_WrittenRect.left = std::min(m_WrittenRect.left, line.left);
        m_WrittenRect.top = std::min(m_WrittenRect.top, line.top);
        m_WrittenRect.right = std::max(m_WrittenRect.right, line.right);
        m_WrittenRect.bottom = std::max(m_WrittenRect.bottom, line.bottom);
    }
    if (src) CopyLine(const_cast<unsigned char*>(static_cast<const unsigned char*>(src)), true, first, other);
    MoveToNextLine();
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Whole images

QelZRect QelZTccbPixelsIO::ConvertRect(const _QELZRECT& rect, _ORIENTATION orientation, _CONVERT_METHOD method) {
    int64_t w = int64_t(rect.right) - rect.left, h = int64_t(rect.bottom) - rect.top;
    if (orientation >= 5 && orientation <= 8) std::swap(w, h);
    const int64_t left = method == CONVERT_TO_ORIGIN ? 0 : rect.left;
    const int64_t top = method == CONVERT_TO_ORIGIN ? 0 : rect.top;
    return QelZRect(int32_t(left), int32_t(top), int32_t(std::min<int64_t>(left + w, INT32_MAX)),
                    int32_t(std::min<int64_t>(top + h, INT32_MAX)));
}

int16_t QelZTccbPixelsIO::TransferImage(QelZTccb* dst, QelZTccb* src, _ORIENTATION orientation, const _QELZRECT* rect,
                                        _CONVERT_METHOD method, uint8_t direction) {
    if (!dst || !src || dst->m_nPixelSize != src->m_nPixelSize) return -1;
    const QelZRect srcRect = rect ? QelZRect(*rect) : (src->m_ValidRect.IsEmpty() ? QelZRect() : src->m_ValidRect);
    const QelZRect dstRect = ConvertRect(srcRect, orientation, method);
    QelZTccbPixelsIO reader, writer;
    const _ORIENTATION normal = QelZTiffExifTypeDefine::ORIENTATION_NORMAL;
    int16_t st = reader.BeginAccess(src, direction ? orientation : normal, 0, &srcRect, 1);
    if (st == 0) st = writer.BeginAccess(dst, direction ? normal : orientation, 1, &dstRect, 1);
    if (st != 0) {
        reader.EndAccess(nullptr);
        writer.EndAccess(nullptr);
        return st;
    }
    const int64_t lines = direction ? dstRect.Height() : srcRect.Height();
    std::unique_ptr<unsigned char[]> line(
        new (std::nothrow) unsigned char[size_t(reader.GetLineLength()) * size_t(src->m_nPixelSize)]);
    if (!line) st = -1;
    for (int64_t i = 0; i < lines && st == 0; ++i) {
        st = reader.GetPixels(line.get());
        if (st == 0) st = writer.SetPixels(line.get());
    }
    reader.EndAccess(nullptr);
    writer.EndAccess(nullptr);
    return st;
}
