#include "qelz/tccb/QelZTccbSequential.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "qelz/colour/QelZColorBlend.h"
#include "qelz/tccb/QelZDiv.h"
#include "qelz/tccb/QelZTccb.h"
#include "qelz/tccb/QelZTccbSection.h"

namespace {

inline int64_t FloorDiv(int64_t a, int64_t d) noexcept {
    int64_t q = a / d;
    if (a % d < 0) --q;
    return q;
}

// Whether the first three bytes (the colour) or byte 3 (alpha) of count pixels are equal.
bool SameColour(const uint8_t* d, const uint8_t* s, int32_t count) noexcept {
    for (int32_t i = 0; i < count; ++i, d += 4, s += 4)
        if (d[0] != s[0] || d[1] != s[1] || d[2] != s[2]) return false;
    return true;
}
bool SameAlpha(const uint8_t* d, const uint8_t* s, int32_t count) noexcept {
    for (int32_t i = 0; i < count; ++i)
        if (d[4 * i + 3] != s[4 * i + 3]) return false;
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Transfers

uint8_t QelZTccb::TransferPixelBlock(void* dstp, const void* srcp, int32_t count, uint32_t mode, int32_t pixelSize,
                                     const void* fill, const QelZColorBlend* blender) {
    using S = QelZTccbSequential;
    static const uint8_t kZeroPixel[4] = {0, 0, 0, 0};
    auto* d = static_cast<uint8_t*>(dstp);
    const auto* s = static_cast<const uint8_t*>(srcp);
    const auto* f = fill ? static_cast<const uint8_t*>(fill) : kZeroPixel;

    switch (mode) {
    case S::kModeCopyColor:
    case S::kModeMixColor:
    case S::kModeFillColor:
    case S::kModeCopyAlpha:
    case S::kModeOver:
    case S::kModeFillAlpha:
    case S::kModeFill:
    case S::kModeBlender:
    case S::kModeMulAlpha:
        if (pixelSize != 4) return 0;
        if (count <= 0) return (mode == S::kModeCopyColor || mode == S::kModeCopyAlpha || mode == S::kModeMulAlpha) ? 0 : 1;
        break;
    default:  // the plain copy, any pixel size: compared first
        if (count <= 0 || pixelSize <= 0) return 0;
        {
            const size_t bytes = size_t(count) * size_t(pixelSize);
            if (std::memcmp(d, s, bytes) == 0) return 0;
            // The bytes before the first difference are equal: copying them changes nothing.
            std::memcpy(d, s, bytes);
        }
        return 1;
    }

    switch (mode) {
    case S::kModeCopyColor:
        if (SameColour(d, s, count)) return 0;
        for (int32_t i = 0; i < count; ++i, d += 4, s += 4) {
            d[0] = s[0];
            d[1] = s[1];
            d[2] = s[2];
        }
        return 1;
    case S::kModeCopyAlpha:
        if (SameAlpha(d, s, count)) return 0;
        for (int32_t i = 0; i < count; ++i) d[4 * i + 3] = s[4 * i + 3];
        return 1;
    case S::kModeMixColor:
        for (int32_t i = 0; i < count; ++i, d += 4, s += 4) {
            const int32_t sa = s[3];
            for (int k = 0; k < 3; ++k) d[k] = uint8_t((d[k] * (255 - sa) + s[k] * sa) / 255);
        }
        return 1;
    case S::kModeFillColor:
        for (int32_t i = 0; i < count; ++i, d += 4) {
            d[0] = f[0];
            d[1] = f[1];
            d[2] = f[2];
        }
        return 1;
    case S::kModeFillAlpha:
        for (int32_t i = 0; i < count; ++i) d[4 * i + 3] = f[3];
        return 1;
    case S::kModeFill:
        for (int32_t i = 0; i < count; ++i) std::memcpy(d + 4 * i, f, 4);
        return 1;
    case S::kModeOver: {
        QelZDiv div;
        for (int32_t i = 0; i < count; ++i, d += 4, s += 4) {
            const int32_t sa = s[3], da = d[3];
            if (sa == 0) continue;
            if (sa == 255 || da == 0) {
                std::memcpy(d, s, 4);
            } else if (da == 255) {
                for (int k = 0; k < 3; ++k) d[k] = uint8_t((d[k] * (255 - sa) + s[k] * sa) / 255);
            } else {
                const int32_t D = 255 * sa + 255 * da - sa * da;
                div.SetDiv(D);
                for (int k = 0; k < 3; ++k)
                    d[k] = uint8_t(div.Div(int64_t(s[k]) * sa * 255 + int64_t(d[k]) * da * (255 - sa)));
                d[3] = uint8_t(D / 255);
            }
        }
        return 1;
    }
    case S::kModeBlender:
        // Without a blender there is nothing to blend with: the destination stays.
        if (!blender) return 0;
        blender->BlendWithAlpha(reinterpret_cast<const _QELZPIXEL32*>(s), reinterpret_cast<_QELZPIXEL32*>(d), count);
        return 1;
    case S::kModeMulAlpha: {
        uint8_t changed = 0;
        for (int32_t i = 0; i < count; ++i) {
            const int32_t sa = s[4 * i + 3];
            if (sa == 255) continue;
            d[4 * i + 3] = uint8_t(d[4 * i + 3] * sa / 255);
            changed = 1;
        }
        return changed;
    }
    default:
        return 0;
    }
}

// ---------------------------------------------------------------------------------------------
// Beginning and ending

QelZTccbSequential* QelZTccb::BeginSequentialAccess(const _QELZRECT& rect, uint8_t write, uint8_t optimize,
                                                     uint8_t compare, uint32_t mode, const void* fill,
                                                     const QelZColorBlend* blender) {
    const QelZRect r(rect);
    if (r.IsEmpty() || m_nBlockWidth <= 0 || m_nBlockHeight <= 0 || m_nPixelSize <= 0) return nullptr;
    // The line buffer spans whole blocks: its width must be a 32-bit pixel count.
    const int64_t W = m_nBlockWidth;
    const int64_t columns = FloorDiv(int64_t(r.right) - 1, W) - FloorDiv(r.left, W) + 1;
    if (columns * W > INT32_MAX) return nullptr;
    if (write && m_pSection) {
        QelZStBlock<QelZBlockSemaphore> lock(&m_TccbLock);
        m_pSection->PrepareVirtualMemory(r, m_nPixelSize);
    }
    return new (std::nothrow) QelZTccbSequential(this, rect, write, optimize, compare, mode, fill, blender);
}

QelZTccbSequential* QelZTccb::EndSequentialAccess(QelZTccbSequential* access, int16_t* status) {
    int16_t st = 0;
    if (access) {
        st = access->End();
        delete access;
    }
    if (status) *status = st;
    return nullptr;
}

QelZTccbSequential::QelZTccbSequential(QelZTccb* image, const _QELZRECT& rect, uint8_t write, uint8_t optimize,
                                       uint8_t compare, uint32_t mode, const void* fill,
                                       const QelZColorBlend* blender)
    : m_pTccb(image),
      m_Rect(rect),
      m_bWrite(write ? 1 : 0),
      m_nOptimize(optimize),
      m_bCompare(compare),
      m_nMode(mode),
      m_pFill(fill),
      m_pBlender(blender),
      m_nBlockWidth(image->m_nBlockWidth),
      m_nBlockHeight(image->m_nBlockHeight),
      m_nWidth(int32_t(int64_t(rect.right) - rect.left)),
      m_nPixelSize(image->m_nPixelSize),
      m_pBuffer(nullptr),
      m_nBufferTop(0),
      m_nLinesDone(0),
      m_nRowFrom(0),
      m_bEnded(0) {
    const int64_t W = m_nBlockWidth, H = m_nBlockHeight;
    m_nFirstColumn = int32_t(FloorDiv(rect.left, W));
    m_nFirstRow = int32_t(FloorDiv(rect.top, H));
    m_nEndColumn = int32_t(FloorDiv(int64_t(rect.right) - 1, W) + 1);
    m_nEndRow = int32_t(FloorDiv(int64_t(rect.bottom) - 1, H) + 1);
    m_nLeftBound = m_nFirstColumn * W;
    m_nTopBound = m_nFirstRow * H;
    m_nRightBound = m_nEndColumn * W;
    m_nBottomBound = m_nEndRow * H;
    m_nBufferWidth = int32_t((int64_t(m_nEndColumn) - m_nFirstColumn) * W);
    m_nLeftOffset = int32_t(rect.left - m_nLeftBound);
}

QelZTccbSequential::~QelZTccbSequential() {
    End();
    delete[] m_pBuffer;
}

bool QelZTccbSequential::AllocateBuffer() {
    if (m_pBuffer) return true;
    const size_t bytes = size_t(m_nBufferWidth) * size_t(m_nBlockHeight) * size_t(m_nPixelSize);
    // Zero-filled, so that lines a writer leaves unset never carry stale memory into the image.
    m_pBuffer = new (std::nothrow) unsigned char[bytes]();
    return m_pBuffer != nullptr;
}

// ---------------------------------------------------------------------------------------------
// Reading

int16_t QelZTccbSequential::ReadBlockRow(int32_t y) {
    const int32_t W = m_nBlockWidth, H = m_nBlockHeight, ps = m_nPixelSize;
    const int64_t r = FloorDiv(y, H);
    m_nBufferTop = r * H;
    const size_t rowBytes = size_t(W) * size_t(ps);
    const size_t bufferRowBytes = size_t(m_nBufferWidth) * size_t(ps);
    for (int32_t c = m_nFirstColumn; c < m_nEndColumn; ++c) {
        QelZTccbPixelBlock lock;
        if (const int16_t st = m_pTccb->LockPixelBlockForReference(&lock, c, int32_t(r))) return st;
        const auto* from = static_cast<const unsigned char*>(lock.memory);
        unsigned char* to = m_pBuffer + size_t(c - m_nFirstColumn) * rowBytes;
        for (int32_t k = 0; k < H; ++k, from += rowBytes, to += bufferRowBytes) std::memcpy(to, from, rowBytes);
        if (const int16_t st = m_pTccb->UnlockPixelBlock(&lock, 0)) return st;
    }
    return 0;
}

void* QelZTccbSequential::GetLine() {
    if (m_bWrite) return nullptr;
    const int64_t y = int64_t(m_Rect.top) + m_nLinesDone;
    if (y > INT32_MAX) return nullptr;
    if (!m_pBuffer) {
        if (!AllocateBuffer()) return nullptr;
        if (ReadBlockRow(int32_t(y)) != 0) return nullptr;
    } else if (y >= m_nBufferTop + m_nBlockHeight || y < m_nBufferTop) {
        if (ReadBlockRow(int32_t(y)) != 0) return nullptr;
    }
    ++m_nLinesDone;
    return m_pBuffer + (size_t(y - m_nBufferTop) * size_t(m_nBufferWidth) + size_t(m_nLeftOffset)) * size_t(m_nPixelSize);
}

int32_t QelZTccbSequential::SkipLine(int32_t count) {
    const int32_t height = int32_t(int64_t(m_Rect.bottom) - m_Rect.top);
    int32_t n = height - m_nLinesDone;
    if (count < n) n = count;
    if (n <= 0) return 0;
    if (m_bWrite && m_pBuffer) {
        // The lines set so far are written now; writing resumes at the line reached.
        const int64_t y = int64_t(m_Rect.top) + m_nLinesDone;
        WriteBlockRow(int32_t(y - m_nBufferTop));
        const int64_t to = y + n;
        m_nBufferTop = FloorDiv(to, m_nBlockHeight) * m_nBlockHeight;
        m_nRowFrom = int32_t(to - m_nBufferTop);
    }
    m_nLinesDone += n;
    return n;
}

// ---------------------------------------------------------------------------------------------
// Writing

void QelZTccbSequential::OptimizeRows(int64_t r0, int64_t r1) {
    QelZTccbSection* section = m_pTccb->m_pSection;
    if (!section) return;
    const int64_t H = m_nBlockHeight;
    const _QELZRECT rect = {int32_t(m_nLeftBound), int32_t(std::max<int64_t>(r0 * H, INT32_MIN)),
                            int32_t(std::min<int64_t>(m_nRightBound, INT32_MAX)),
                            int32_t(std::min<int64_t>(r1 * H, INT32_MAX))};
    QelZStBlock<QelZBlockSemaphore> lock(&m_pTccb->m_TccbLock);
    section->Optimize(m_pTccb, nullptr, &rect, 1, m_nOptimize == 2 ? 1 : 0, nullptr, nullptr);
}

int16_t QelZTccbSequential::WriteBlockRow(int32_t rowEnd) {
    const int32_t W = m_nBlockWidth, H = m_nBlockHeight, ps = m_nPixelSize;
    if (rowEnd > H) rowEnd = H;
    const int32_t rowFrom = m_nRowFrom;
    const int32_t rows = rowEnd - rowFrom;
    if (rows <= 0) return 0;
    const int32_t r = int32_t(FloorDiv(m_nBufferTop, H));
    if (m_pTccb->m_pSection) {
        QelZStBlock<QelZBlockSemaphore> lock(&m_pTccb->m_TccbLock);
        m_pTccb->m_pSection->PrepareVirtualMemory(m_nEndColumn - m_nFirstColumn);
    }
    const size_t bufferRowBytes = size_t(m_nBufferWidth) * size_t(ps);
    const size_t blockRowBytes = size_t(W) * size_t(ps);
    const bool plainCopy = !m_bCompare && (m_nMode == kModeCopy);
    int16_t status = 0;
    for (int32_t c = m_nFirstColumn; c < m_nEndColumn && status == 0; ++c) {
        const int32_t e = c == m_nFirstColumn ? m_nLeftOffset : 0;
        int64_t len = int64_t(m_Rect.right) - int64_t(c) * W - e;
        if (len > W - e) len = W - e;
        if (len <= 0) break;
        const unsigned char* from = m_pBuffer + size_t(c - m_nFirstColumn) * blockRowBytes + size_t(e) * size_t(ps);
        QelZTccbPixelBlock lock;
        if (len == W && rows == H && plainCopy) {
            // A whole block replaced: its old content is not read.
            if ((status = m_pTccb->LockPixelBlockForModify(&lock, c, r, 1)) != 0) break;
            auto* to = static_cast<unsigned char*>(lock.memory);
            for (int32_t k = 0; k < H; ++k) std::memcpy(to + size_t(k) * blockRowBytes, from + size_t(k) * bufferRowBytes, blockRowBytes);
            status = m_pTccb->UnlockPixelBlock(&lock, 1);
            continue;
        }
        if ((status = m_pTccb->LockPixelBlockForModify(&lock, c, r, 0)) != 0) break;
        auto* block = static_cast<unsigned char*>(lock.memory) + size_t(e) * size_t(ps);
        uint8_t changed = 0;
        for (int32_t k = rowFrom; k < rowEnd; ++k)
            changed |= QelZTccb::TransferPixelBlock(block + size_t(k) * blockRowBytes, from + size_t(k) * bufferRowBytes,
                                                    int32_t(len), m_nMode, ps, m_pFill, m_pBlender);
        status = m_pTccb->UnlockPixelBlock(&lock, changed);
    }
    if (status == 0 && (m_nOptimize == 1 || m_nOptimize == 2)) OptimizeRows(r, int64_t(r) + 1);
    return status;
}

int16_t QelZTccbSequential::SetLine(const void* source) {
    if (!m_bWrite) return kQelZTccbErrWriteToReader;
    const int64_t y = int64_t(m_Rect.top) + m_nLinesDone;
    if (y >= m_Rect.bottom) return kQelZTccbErrSequential;  // every line of the rectangle is set
    if (!m_pBuffer) {
        if (!AllocateBuffer()) return kQelZTccbErrNoMemory;
        m_nBufferTop = FloorDiv(y, m_nBlockHeight) * m_nBlockHeight;
        m_nRowFrom = int32_t(y - m_nBufferTop);
    }
    m_pTccb->UpdateValidRect(m_Rect.left, int32_t(y), m_Rect.right, int32_t(y + 1));
    int16_t status = 0;
    if (y >= m_nBufferTop + m_nBlockHeight) {
        status = WriteBlockRow(m_nBlockHeight);
        // The next row of blocks, also after a failure.
        m_nBufferTop = FloorDiv(y, m_nBlockHeight) * m_nBlockHeight;
        m_nRowFrom = int32_t(y - m_nBufferTop);
        if (status != 0) return status;
    }
    ++m_nLinesDone;
    if (source)
        std::memcpy(m_pBuffer + (size_t(y - m_nBufferTop) * size_t(m_nBufferWidth) + size_t(m_nLeftOffset)) * size_t(m_nPixelSize),
                    source, size_t(m_nWidth) * size_t(m_nPixelSize));
    return 0;
}

int16_t QelZTccbSequential::End() {
    if (m_bEnded) return 0;
    m_bEnded = 1;
    if (!m_bWrite || !m_pBuffer) return 0;
    const int64_t y = int64_t(m_Rect.top) + m_nLinesDone;
    const int16_t status = WriteBlockRow(int32_t(y - m_nBufferTop));
    if (m_nOptimize == 1 || m_nOptimize == 2) OptimizeRows(m_nFirstRow, m_nEndRow);
    return status;
}
