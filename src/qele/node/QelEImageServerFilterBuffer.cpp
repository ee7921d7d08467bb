#include "qele/node/QelEImageServerFilterBuffer.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int32_t kSpareBytes = 16;

bool Contains(const _QELZRECT& outer, const _QELZRECT& inner) {
    return outer.left <= inner.left && inner.right <= outer.right && outer.top <= inner.top &&
           inner.bottom <= outer.bottom;
}

// The part [lo, hi) of the source span [s0, s1) that is read from the image span [i0, i1).
// With parity fill (needTwo) at least two image positions are read, taken at the image edge
// nearest to the source span; false when the image is too small for that (or, without parity
// fill, when the spans do not meet).
bool ReadSpan(int32_t s0, int32_t s1, int32_t i0, int32_t i1, bool needTwo, int32_t* lo, int32_t* hi) {
    *lo = std::max(s0, i0);
    *hi = std::min(s1, i1);
    if (!needTwo) return *lo < *hi;
    if (int64_t(i1) - i0 < 2) return false;
    if (int64_t(*hi) - *lo >= 2) return true;
    // Fewer than two positions overlap: the source span lies at (or beyond) one image edge.
    if (int64_t(s1) <= int64_t(i0) + 1) {
        *lo = i0;
        *hi = i0 + 2;
    } else {
        *lo = i1 - 2;
        *hi = i1;
    }
    return true;
}

}  // namespace

QelEImageServerFilterBuffer::QelEImageServerFilterBuffer()
    : m_rcRequest{0, 0, 0, 0},
      m_rcSource{0, 0, 0, 0},
      m_rcRead{0, 0, 0, 0},
      m_nOutLine(0),
      m_nSrcLine(0),
      m_bFirstLine(0),
      m_bWindowOpen(0),
      m_nMarginX(0),
      m_nMarginY(0),
      m_nHoldLines(0),
      m_bReferencing(0),
      m_bFillOnly(0),
      m_nSetMarginX(0),
      m_nSetMarginY(0),
      m_nPixelBytes(0),
      m_nReadNext(0),
      m_bBaseOpen(0),
      m_bReadOpen(0),
      m_bStaged(0) {}

QelEImageServerFilterBuffer::~QelEImageServerFilterBuffer() {
    FreeWindow();
    m_OutOfPixelValue.DeleteFunc();
}

void QelEImageServerFilterBuffer::FreeWindow() noexcept {
    m_Lines.Empty();
    m_RefLines.DeleteFunc();
    m_RefLinesShift.DeleteFunc();
    m_RefLinesPML.DeleteFunc();
    m_Parity[0].DeleteFunc();
    m_Parity[1].DeleteFunc();
    m_Stage.DeleteFunc();
}

// ---- Settings ----

int16_t QelEImageServerFilterBuffer::SetBufferSize(int32_t marginX, int32_t marginY, int32_t holdLines) {
    if (marginX < 0 || marginY < 0) return -1;
    m_nSetMarginX = m_nMarginX = std::max<int32_t>(marginX, 1);
    m_nSetMarginY = m_nMarginY = std::max<int32_t>(marginY, 1);
    m_nHoldLines = holdLines;
    return 0;
}

int16_t QelEImageServerFilterBuffer::SetOutOfPixelValue(const void* pixel) {
    const int32_t bytes = QelEImageServerFilter::GetPixelBytes();
    if (!pixel || bytes <= 0 || !m_OutOfPixelValue.New(bytes)) {
        m_OutOfPixelValue.DeleteFunc();
        return 0;
    }
    std::memcpy(m_OutOfPixelValue.GetData(), pixel, size_t(bytes));
    return 0;
}

const void* QelEImageServerFilterBuffer::GetOutOfPixelValue() const {
    return const_cast<QelZBuffer<unsigned char>&>(m_OutOfPixelValue).GetData();
}

int16_t QelEImageServerFilterBuffer::FilteringAfterGetLineSrc(void*, int32_t, int32_t, int32_t) { return 0; }

// ---- Opening ----

int16_t QelEImageServerFilterBuffer::FailOpen(int16_t status, bool baseOpen) {
    if (baseOpen) QelEImageServerFilter::CloseSequentialRead();
    m_bBaseOpen = 0;
    m_bWindowOpen = 0;
    m_bFillOnly = 0;
    FreeWindow();
    m_nMarginX = m_nSetMarginX;
    m_nMarginY = m_nSetMarginY;
    m_Lock.Unlock();
    return status;
}

int16_t QelEImageServerFilterBuffer::OpenSequentialRead(const _QELZRECT* rect, QelZProgress* progress) {
    m_Lock.Lock();
    if (m_bReferencing) EndReference();
    if (m_bReadOpen) {
        // A nested open of the same node by its reading task: not supported by one window.
        m_Lock.Unlock();
        return -1;
    }
    m_bFillOnly = 0;
    m_bBaseOpen = 0;
    m_bWindowOpen = 0;
    m_bStaged = 0;
    m_rcRequest = CalcDefaultRect(rect, 0);
    if (int64_t(m_rcRequest.right) - m_rcRequest.left < 1 || int64_t(m_rcRequest.bottom) - m_rcRequest.top < 1)
        return FailOpen(-1, false);
    const int32_t pb = QelEImageServerFilter::GetPixelBytes();
    if (pb <= 0) return FailOpen(-1, false);
    m_nPixelBytes = pb;
    const _QELZRECT image = QelEImageServerFilter::GetImageRect();
    const bool hasValue = m_OutOfPixelValue.GetData() && m_OutOfPixelValue.GetCount() == pb;

    // Without margins a request inside the image is read straight through.
    if (m_nSetMarginX == 0 && m_nSetMarginY == 0 && Contains(image, m_rcRequest)) {
        const int16_t st = QelEImageServerFilter::OpenSequentialRead(rect, progress);
        if (st != 0) return FailOpen(st, false);
        m_rcSource = m_rcRead = m_rcRequest;
        m_bBaseOpen = 1;
        m_bReadOpen = 1;
        m_bFirstLine = 1;
        return 0;
    }
    m_nMarginX = std::max<int32_t>(m_nSetMarginX, 1);
    m_nMarginY = std::max<int32_t>(m_nSetMarginY, 1);

    const int64_t sl = int64_t(m_rcRequest.left) - m_nMarginX, sr = int64_t(m_rcRequest.right) + m_nMarginX;
    const int64_t st0 = int64_t(m_rcRequest.top) - m_nMarginY, sb = int64_t(m_rcRequest.bottom) + m_nMarginY;
    const int64_t lines = 2 * int64_t(m_nMarginY) + 2 + std::max<int32_t>(m_nHoldLines, 0);
    const int64_t lineBytes = (sr - sl) * pb + kSpareBytes;
    if (sl < INT32_MIN || sr > INT32_MAX || st0 < INT32_MIN || sb > INT32_MAX || lines > INT32_MAX / 4 ||
        lineBytes > INT32_MAX)
        return FailOpen(-1, false);
    m_rcSource = _QELZRECT{int32_t(sl), int32_t(st0), int32_t(sr), int32_t(sb)};

    int32_t rl, rr, rt, rb;
    const bool cols = ReadSpan(m_rcSource.left, m_rcSource.right, image.left, image.right, !hasValue, &rl, &rr);
    const bool rows = ReadSpan(m_rcSource.top, m_rcSource.bottom, image.top, image.bottom, !hasValue, &rt, &rb);
    if (!cols || !rows) {
        if (!hasValue) return FailOpen(-1, false);
        // Wholly outside the image: every line is the out-of-pixel value; the source is not read.
        m_bFillOnly = 1;
        m_rcRead = m_rcSource;
    } else {
        m_rcRead = _QELZRECT{rl, rt, rr, rb};
        m_bStaged = m_rcRead.left < m_rcSource.left || m_rcRead.right > m_rcSource.right;
        // The source's region grows by one more than the margins: a region span includes a
        // pixel whose centre lies on the region's edge, and the rectangle around the grown region
        // excludes its right and bottom edges, so the margins alone would leave the last column
        // (line) of a span's neighbourhood unread.
        SetAccessRegionInflate(m_nMarginX + 1, m_nMarginY + 1);
    }
    m_bFirstLine = 1;

    // The window: its lines, the pointer array, the parity lines and the staging row.
    {
        m_Lines.Reset();
        if (m_Lines.Open(int32_t(lines), int32_t(lineBytes), std::max<int32_t>(m_nHoldLines, 0)) != 0)
            return FailOpen(-1, false);
        // Lines start cleared, so that parts no source row writes (outside an access region)
        // never hold uninitialised bytes.
        const int32_t n = m_Lines.m_Free.GetNum();
        for (int32_t i = 0; i < n; ++i) {
            auto* e = m_Lines.m_Free.Get(i);
            if (e && e->GetLine()) std::memset(e->GetLine(), 0, size_t(lineBytes));
        }
    }
    if (!m_RefLines.New(int32_t(2 * int64_t(m_nMarginY) + 5))) return FailOpen(-1, false);
    if (m_nHoldLines > 0) {
        const int64_t ring = (int64_t(m_nHoldLines) + 1) * (2 * int64_t(m_nMarginY) + 5);
        if (ring > INT32_MAX / 8 || !m_RefLinesPML.New(int32_t(ring))) return FailOpen(-1, false);
    }
    if (!hasValue && !m_bFillOnly) {
        for (auto& p : m_Parity) {
            if (!p.New(int32_t(lineBytes))) return FailOpen(-1, false);
            std::memset(p.GetData(), 0, size_t(lineBytes));
        }
    }
    if (m_bStaged) {
        const int64_t stageBytes = (int64_t(m_rcRead.right) - m_rcRead.left) * pb + kSpareBytes;
        if (stageBytes > INT32_MAX || !m_Stage.New(int32_t(stageBytes))) return FailOpen(-1, false);
        std::memset(m_Stage.GetData(), 0, size_t(stageBytes));
    }
    if (!m_bFillOnly) {
        const int16_t st = QelEImageServerFilter::OpenSequentialRead(&m_rcRead, progress);
        if (st != 0) return FailOpen(st, false);
        m_bBaseOpen = 1;
    }
    m_nReadNext = m_rcRead.top;
    m_bWindowOpen = 1;
    m_bReadOpen = 1;
    return 0;
}

// ---- Fetching ----

void QelEImageServerFilterBuffer::FillValue(unsigned char* buffer) const noexcept {
    const unsigned char* v = const_cast<QelZBuffer<unsigned char>&>(m_OutOfPixelValue).GetData();
    const int32_t w = m_rcSource.right - m_rcSource.left;
    const int32_t pb = m_nPixelBytes;
    for (int32_t x = 0; x < w; ++x) std::memcpy(buffer + size_t(x) * pb, v, size_t(pb));
}

int16_t QelEImageServerFilterBuffer::PullImageRow(unsigned char* buffer, int32_t y) {
    const int32_t pb = m_nPixelBytes;
    const int32_t w = m_rcSource.right - m_rcSource.left;
    const unsigned char* value = const_cast<QelZBuffer<unsigned char>&>(m_OutOfPixelValue).GetData();
    const bool hasValue = value && m_OutOfPixelValue.GetCount() == pb;
    if (!m_bStaged) {
        const int32_t a = m_rcRead.left - m_rcSource.left;
        const int32_t r = m_rcRead.right - m_rcSource.left;
        const int16_t st = QelEImageServerFilter::GetLine(buffer + size_t(a) * pb);
        if (st != 0) return st;
        if (hasValue) {
            for (int32_t x = 0; x < a; ++x) std::memcpy(buffer + size_t(x) * pb, value, size_t(pb));
            for (int32_t x = r; x < w; ++x) std::memcpy(buffer + size_t(x) * pb, value, size_t(pb));
        } else {
            // The two outermost image pixels repeat alternately, each keeping its column parity.
            for (int32_t k = 1; k <= a; ++k)
                std::memcpy(buffer + size_t(a - k) * pb, buffer + size_t(a + (k & 1)) * pb, size_t(pb));
            for (int32_t j = 0; j < w - r; ++j)
                std::memcpy(buffer + size_t(r + j) * pb, buffer + size_t(r - 2 + (j & 1)) * pb, size_t(pb));
        }
    } else {
        // The image columns read lie partly outside the window line: the row goes through the
        // staging buffer and every window column takes its image column (edge parity fill).
        const int16_t st = QelEImageServerFilter::GetLine(m_Stage.GetData());
        if (st != 0) return st;
        const unsigned char* stage = m_Stage.GetData();
        for (int32_t x = 0; x < w; ++x) {
            const int64_t X = int64_t(m_rcSource.left) + x;
            int64_t c = X;
            if (X < m_rcRead.left)
                c = m_rcRead.left + ((m_rcRead.left - X) & 1);
            else if (X >= m_rcRead.right)
                c = m_rcRead.right - 2 + ((X - m_rcRead.right) & 1);
            std::memcpy(buffer + size_t(x) * pb, stage + size_t(c - m_rcRead.left) * pb, size_t(pb));
        }
    }
    return FilteringAfterGetLineSrc(buffer + size_t(m_nMarginX) * pb, m_rcRequest.right - m_rcRequest.left,
                                    m_rcRequest.left, y);
}

int16_t QelEImageServerFilterBuffer::GetLineAndFill(unsigned char* buffer) {
    if (!buffer) return -1;
    const size_t lineBytes = size_t(m_rcSource.right - m_rcSource.left) * size_t(m_nPixelBytes);
    const bool hasValue = m_OutOfPixelValue.GetData() && m_OutOfPixelValue.GetCount() == m_nPixelBytes;
    if (m_bFillOnly) {
        if (!hasValue) return -1;
        FillValue(buffer);
        return 0;
    }
    const int32_t y = m_nSrcLine;
    if (m_rcRead.top <= y && y < m_rcRead.bottom) {
        if (y < m_nReadNext) {
            // Read ahead for the parity fill.
            std::memcpy(buffer, m_Parity[y & 1].GetData(), lineBytes);
            return 0;
        }
        if (y != m_nReadNext) return -1;
        const int16_t st = PullImageRow(buffer, y);
        if (st != 0) return st;
        ++m_nReadNext;
        if (!hasValue && (y < m_rcRead.top + 2 || y >= m_rcRead.bottom - 2))
            std::memcpy(m_Parity[y & 1].GetData(), buffer, lineBytes);
        return 0;
    }
    if (hasValue) {
        FillValue(buffer);
        return 0;
    }
    // Above the image: the first two image lines repeat alternately; below it the last two;
    // each fill line copies the image line of its own parity.
    if (!m_Parity[y & 1].GetData()) return -1;
    std::memcpy(buffer, m_Parity[y & 1].GetData(), lineBytes);
    return 0;
}

int16_t QelEImageServerFilterBuffer::FetchLine() {
    if ((m_nSrcLine & 15) == 0 && IsProgressCancel()) return 1;
    unsigned char* line = nullptr;
    int16_t st = m_Lines.StartModify(&line);
    if (st != 0) return st;
    st = GetLineAndFill(line);
    if (st != 0) {
        m_Lines.EndModify(nullptr);
        return st;
    }
    st = m_Lines.EndModify(line);
    if (st != 0) return st;
    ++m_nSrcLine;
    return 0;
}

// ---- Delivering ----

int16_t QelEImageServerFilterBuffer::GetLine(void* buffer) {
    if (!m_bReadOpen) return -1;
    if (!m_bWindowOpen) {
        if (m_bFirstLine) {
            m_nSrcLine = m_rcRead.top;
            m_nOutLine = m_rcRequest.top;
        }
        const int16_t st = QelEImageServerFilter::GetLine(buffer);
        if (st == 0) {
            ++m_nSrcLine;
            ++m_nOutLine;
        }
        m_bFirstLine = 0;
        return st;
    }
    int16_t result = 0;
    if (m_nMarginY < 1) {
        result = -1;
    } else {
        if (m_bFirstLine) {
            const bool hasValue = m_OutOfPixelValue.GetData() && m_OutOfPixelValue.GetCount() == m_nPixelBytes;
            // Parity fill needs the first two image lines before the lines above the image, and a
            // window below the image needs the last two: read them ahead.
            if (!m_bFillOnly && !hasValue) {
                while (m_nReadNext < m_rcRead.bottom &&
                       (m_nReadNext < m_rcRead.top + 2 || m_nReadNext < m_rcSource.top)) {
                    const int32_t y = m_nReadNext;
                    const int16_t st = PullImageRow(m_Parity[y & 1].GetData(), y);
                    if (st != 0) {
                        m_Lines.Abort();
                        m_bFirstLine = 0;
                        return st;
                    }
                    ++m_nReadNext;
                }
            }
            m_nSrcLine = m_rcSource.top;
            m_nOutLine = m_rcRequest.top;
        }
        for (;;) {
            if (int64_t(m_nMarginY) + m_nOutLine < m_nSrcLine) {
                if (!m_bFirstLine) m_Lines.EndReference(1);
                const int16_t count = m_Lines.GetReadyCount();
                if (count < 0) {
                    result = count;
                    break;
                }
                if (count < 2 * m_nMarginY + 1) {
                    result = 1;
                    break;
                }
                if (buffer) {
                    const unsigned char* line = m_Lines.GetReadyLine(m_nMarginY);
                    if (!line) {
                        result = -1;
                        break;
                    }
                    std::memcpy(buffer, line + size_t(m_nMarginX) * m_nPixelBytes,
                                size_t(m_rcRequest.right - m_rcRequest.left) * m_nPixelBytes);
                }
                m_Lines.EndReference(0);
                ++m_nOutLine;
                result = 0;
                break;
            }
            result = FetchLine();
            if (result != 0) break;
        }
    }
    m_bFirstLine = 0;
    return result;
}

// ---- Referencing ----

int16_t QelEImageServerFilterBuffer::StartReference() {
    if (!m_bWindowOpen) return -1;
    if (m_bReferencing) EndReference();
    const int16_t count = m_Lines.GetReadyCount();
    if (count < 0) return count;
    const int32_t n = 2 * m_nMarginY + 1;
    if (count < n) return 1;
    unsigned char** p = m_RefLines.GetData();
    if (!p || m_RefLines.GetCount() < n + 4) return -1;
    p[0] = p[1] = nullptr;
    for (int32_t i = 0; i < n; ++i) {
        unsigned char* line = m_Lines.GetReadyLine(i);
        if (!line) {
            m_Lines.EndReference(0);
            return -1;
        }
        p[2 + i] = line + size_t(m_nMarginX) * m_nPixelBytes;
    }
    p[n + 2] = p[n + 3] = nullptr;
    m_bReferencing = 1;
    return 0;
}

unsigned char** QelEImageServerFilterBuffer::ReferenceLine(int32_t dx) const {
    if (!m_bWindowOpen || !m_bReferencing || dx < 0) return nullptr;
    auto& lines = const_cast<QelZBufferAligned<unsigned char*, 128>&>(m_RefLines);
    const int32_t count = lines.GetCount();
    if (!lines.GetData() || count != 2 * m_nMarginY + 5) return nullptr;
    if (dx == 0) return lines.GetData() + m_nMarginY + 2;
    // A shift at or past the line's right end would leave the line.
    if (int64_t(dx) >= int64_t(m_rcRequest.right) - m_rcRequest.left + m_nMarginX) return nullptr;
    if (m_RefLinesShift.GetCount() != count || !m_RefLinesShift.GetData()) {
        if (!m_RefLinesShift.New(count)) return nullptr;
    }
    unsigned char** from = lines.GetData();
    unsigned char** to = m_RefLinesShift.GetData();
    for (int32_t i = 0; i < count; ++i) to[i] = from[i] ? from[i] + size_t(dx) * m_nPixelBytes : nullptr;
    return to + m_nMarginY + 2;
}

int16_t QelEImageServerFilterBuffer::EndReference() {
    m_RefLinesShift.DeleteFunc();
    if (!m_bWindowOpen) return -1;
    if (m_bReferencing) {
        m_bReferencing = 0;
        m_Lines.EndReference(0);
    }
    return 0;
}

unsigned char** QelEImageServerFilterBuffer::ReferenceLine4PML(int32_t dx) {
    if (!m_bWindowOpen || m_nHoldLines <= 0 || dx < 0) return nullptr;
    if (int64_t(dx) >= int64_t(m_rcRequest.right) - m_rcRequest.left + m_nMarginX) return nullptr;
    const int32_t n = 2 * m_nMarginY + 1;
    const int32_t slotSize = n + 4;
    const int64_t slots = int64_t(m_nHoldLines) + 1;
    if (!m_RefLinesPML.GetData() || m_RefLinesPML.GetCount() != slots * slotSize) return nullptr;
    const int16_t count = m_Lines.GetReadyCount();
    if (count < n) return nullptr;
    // The line last produced is m_nOutLine - 1; consecutive lines take consecutive slots.
    const int64_t line = int64_t(m_nOutLine) - 1;
    const int64_t slot = ((line % slots) + slots) % slots;
    unsigned char** p = m_RefLinesPML.GetData() + slot * slotSize;
    const size_t offset = (size_t(m_nMarginX) + size_t(dx)) * size_t(m_nPixelBytes);
    p[0] = p[1] = nullptr;
    for (int32_t i = 0; i < n; ++i) {
        unsigned char* row = m_Lines.GetReadyLine(i);
        if (!row) return nullptr;
        p[2 + i] = row + offset;
    }
    p[n + 2] = p[n + 3] = nullptr;
    return p + m_nMarginY + 2;
}

// ---- Closing ----

int16_t QelEImageServerFilterBuffer::CloseSequentialRead() {
    if (!m_bReadOpen) return -1;
    if (m_bReferencing) EndReference();
    int16_t st = 0;
    if (m_bBaseOpen) st = QelEImageServerFilter::CloseSequentialRead();
    m_bBaseOpen = 0;
    m_bWindowOpen = 0;
    m_bReadOpen = 0;
    m_bFillOnly = 0;
    FreeWindow();
    m_nMarginX = m_nSetMarginX;
    m_nMarginY = m_nSetMarginY;
    m_Lock.Unlock();
    return st;
}
