#include "qelbh/jpeg/QelBHJTccbReader.h"

#include <algorithm>
#include <cstring>
#include <thread>

#include "qelbh/jpeg/QelBHError.h"
#include "qelbh/jpeg/QelBHJDIBReader.h"
#include "qelz/tccb/QelZTccb.h"
#include "qelz/tccb/QelZTccbPixelsIO.h"

QelBHJTccbReader::QelBHJTccbReader(QelZTccb* tccb, const _QELZRECT* rect, bool lineMode) : m_bLineMode(lineMode) {
    if (!tccb) QelBHError::Throw(QelBHJXERR(QelBHError::kNoImage));
    m_pTccb = tccb->DupTccb(-1, tccb->GetCreationTag(), tccb->GetName());
    if (!m_pTccb) QelBHError::Throw(QelBHJXERR(QelBHError::kNoMemory));
    if (rect) {
        m_Rect = QelZRect(rect->left, rect->top, rect->right, rect->bottom);
    } else {
        const QelZRect& v = tccb->GetValidRect();
        m_Rect = v.right < v.left || v.bottom < v.top ? QelZRect(0, 0, 0, 0) : v;
    }
    m_BlockWidth = tccb->GetBlockWidth();
    m_BlockHeight = tccb->GetBlockHeight();
    m_PixelBytes = tccb->GetPixelSize();
    m_BlockRowBytes = m_BlockWidth * m_PixelBytes;
    if (lineMode) {
        m_pLineIO = std::make_unique<QelZTccbPixelsIO>();
        return;
    }
    m_bAligned = m_BlockWidth % 16 == 0 && m_BlockHeight % 16 == 0 && m_Rect.left % m_BlockWidth == 0 &&
                 m_Rect.top % m_BlockHeight == 0;
    const int32_t entries = m_bAligned ? 4 : 8;
    for (int32_t i = 0; i < entries; ++i) {
        m_Blocks.push_back(std::make_unique<QelBHJTccbReaderTccbPixelBlock>());
        m_MRU.push_back(m_Blocks.back().get());
    }
}

QelBHJTccbReader::~QelBHJTccbReader() {
    End();
    if (m_pTccb) m_pTccb->DisposeMySelf();
}

void QelBHJTccbReader::End() {
    {
        QelZStBlock<QelZBlockSemaphore> lock(&m_Lock);
        for (auto& e : m_Blocks) {
            if (e->handle != -1 || e->memory) m_pTccb->UnlockPixelBlock(e.get(), 0);
            e->handle = -1;
            e->memory = nullptr;
        }
    }
    if (m_pLineIO) {
        if (m_bAccessOpen) m_pLineIO->EndAccess(nullptr);
        m_bAccessOpen = false;
        m_AccessLine = -1;
        m_pLineIO.reset();
    }
}

void QelBHJTccbReader::GetImageInfo(QELBHJIMAGEINFO* info) {
    const int32_t w = int32_t(m_Rect.Width()), h = int32_t(m_Rect.Height());
    switch (m_PixelBytes) {
    case 4:
        QelBHJFillYCC420Info(info, w, h, m_DpiX, m_DpiY);
        break;
    case 6:
        std::memset(info, 0, sizeof(*info));
        info->precision = 16;
        info->width = info->outputWidth = w;
        info->height = info->outputHeight = h;
        info->componentCount = 3;
        info->components[0] = {1, 0, 0, 0, 1, 1};
        info->components[1] = {2, 1, 1, 0, 1, 1};
        info->components[2] = {3, 2, 2, 0, 1, 1};
        info->colourSpace = kQelBHColourRGB;
        break;
    case 2:
        std::memset(info, 0, sizeof(*info));
        info->precision = 16;
        info->width = info->outputWidth = w / 2;
        info->height = info->outputHeight = h;
        info->componentCount = 2;
        info->components[0] = {1, 0, 0, 0, 1, 1};
        info->components[1] = {2, 1, 1, 0, 1, 1};
        info->colourSpace = kQelBHColourRaw2;
        break;
    default:
        info->width = w;
        info->height = h;
        break;
    }
}

QelBHJTccbReader::QelBHJTccbReaderTccbPixelBlock* QelBHJTccbReader::GetPixelBlock(int32_t column, int32_t row) {
    QelZStBlock<QelZBlockSemaphore> lock(&m_Lock);
    if (m_MRU.empty()) return nullptr;
    QelBHJTccbReaderTccbPixelBlock* e = nullptr;
    for (size_t i = 0; i < m_MRU.size(); ++i) {
        QelBHJTccbReaderTccbPixelBlock* c = m_MRU[i];
        if (c->memory && c->column == column && c->row == row) {
            e = c;
            m_MRU.erase(m_MRU.begin() + std::ptrdiff_t(i));
            break;
        }
    }
    if (!e) {
        e = m_MRU.back();
        m_MRU.pop_back();
        // An entry is not reused while a copy still reads from it.
        while (e->m_UseCount.load() > 0) std::this_thread::yield();
        if (e->handle != -1 || e->memory) m_pTccb->UnlockPixelBlock(e, 0);
        e->handle = -1;
        e->memory = nullptr;
        if (m_pTccb->LockPixelBlockForReference(e, column, row) != 0 || !e->memory) {
            e->handle = -1;
            e->memory = nullptr;
            m_MRU.push_back(e);
            return nullptr;
        }
    }
    m_MRU.insert(m_MRU.begin(), e);
    ++e->m_UseCount;
    return e;
}

void QelBHJTccbReader::GetImage(int32_t x, int32_t y, int32_t w, int32_t h, int32_t component, int32_t* out) {
    if (w <= 0 || h <= 0) return;
    const int32_t rw = int32_t(m_Rect.Width()), rh = int32_t(m_Rect.Height());
    if (m_PixelBytes != 4 || x < 0 || y < 0 || x >= rw || y >= rh) {
        std::memset(out, 0, sizeof(int32_t) * size_t(w) * size_t(h));
        return;
    }
    QelBHJRGBtoYCC ycc;
    ycc.SelectComponent(component + 1);
    const int32_t wc = std::min(w, rw - x), hc = std::min(h, rh - y);
    int32_t* dst = out;
    for (int32_t r = 0; r < hc; ++r, dst += w) {
        const int32_t iy = m_Rect.top + y + r;
        const int32_t brow = m_pTccb->BlockRowOf(iy);
        const int32_t oy = iy - brow * m_BlockHeight;
        int32_t c = 0;
        while (c < wc) {
            const int32_t ix = m_Rect.left + x + c;
            const int32_t bcol = m_pTccb->BlockColumnOf(ix);
            const int32_t ox = ix - bcol * m_BlockWidth;
            const int32_t run = std::min(wc - c, m_BlockWidth - ox);
            QelBHJTccbReaderTccbPixelBlock* e = GetPixelBlock(bcol, brow);
            if (!e) QelBHError::Throw(QelBHJXERR(QelBHError::kNoMemory));
            const uint8_t* p = static_cast<const uint8_t*>(e->memory) + int64_t(oy) * m_BlockRowBytes + int64_t(ox) * 4;
            for (int32_t k = 0; k < run; ++k, p += 4) dst[c + k] = ycc.Convert(p[2], p[1], p[0]);
            ReleasePixelBlock(e);
            c += run;
        }
        for (int32_t k = wc; k < w; ++k) dst[k] = dst[wc - 1];
    }
    for (int32_t r = hc; r < h; ++r, dst += w) std::memcpy(dst, dst - w, sizeof(int32_t) * size_t(w));
}

bool QelBHJTccbReader::GetImageYCC(int32_t x, int32_t y, int32_t w, int32_t h, int16_t* const planes[3],
                                   int32_t stride) {
    if (w <= 0 || h <= 0) return true;
    const int32_t rw = int32_t(m_Rect.Width()), rh = int32_t(m_Rect.Height());
    if (m_PixelBytes != 4 || x < 0 || y < 0 || x >= rw || y >= rh) {
        for (int32_t c = 0; c < 3; ++c)
            for (int32_t r = 0; r < h; ++r) std::memset(planes[c] + int64_t(r) * stride, 0, sizeof(int16_t) * size_t(w));
        return true;
    }
    const QelBHJPackedYCC& t = QelBHJPackedYCC::Get();
    const int32_t wc = std::min(w, rw - x), hc = std::min(h, rh - y);
    // Block by block, so that each block is locked once for all the rows it holds.
    for (int32_t r = 0; r < hc;) {
        const int32_t iy = m_Rect.top + y + r;
        const int32_t brow = m_pTccb->BlockRowOf(iy);
        const int32_t oy = iy - brow * m_BlockHeight;
        const int32_t rows = std::min(hc - r, m_BlockHeight - oy);
        for (int32_t c = 0; c < wc;) {
            const int32_t ix = m_Rect.left + x + c;
            const int32_t bcol = m_pTccb->BlockColumnOf(ix);
            const int32_t ox = ix - bcol * m_BlockWidth;
            const int32_t run = std::min(wc - c, m_BlockWidth - ox);
            QelBHJTccbReaderTccbPixelBlock* e = GetPixelBlock(bcol, brow);
            if (!e) QelBHError::Throw(QelBHJXERR(QelBHError::kNoMemory));
            const uint8_t* p = static_cast<const uint8_t*>(e->memory) + int64_t(oy) * m_BlockRowBytes + int64_t(ox) * 4;
            for (int32_t k = 0; k < rows; ++k, p += m_BlockRowBytes) {
                const int64_t o = int64_t(r + k) * stride + c;
                t.ConvertRow<4>(p, run, planes[0] + o, planes[1] + o, planes[2] + o);
            }
            ReleasePixelBlock(e);
            c += run;
        }
        r += rows;
    }
    for (int32_t ch = 0; ch < 3; ++ch) {
        for (int32_t r = 0; r < hc; ++r) {
            int16_t* d = planes[ch] + int64_t(r) * stride;
            for (int32_t k = wc; k < w; ++k) d[k] = d[wc - 1];
        }
        for (int32_t r = hc; r < h; ++r)
            std::memcpy(planes[ch] + int64_t(r) * stride, planes[ch] + int64_t(r - 1) * stride, sizeof(int16_t) * size_t(w));
    }
    return true;
}

int32_t QelBHJTccbReader::GetLineData(int32_t line, void* dst) {
    if (!dst || !m_pLineIO || line < 0 || line >= m_Rect.Height()) return -1;
    if (m_bAccessOpen && m_AccessLine != line) {
        m_bAccessOpen = false;
        m_AccessLine = -1;
        const int16_t st = m_pLineIO->EndAccess(nullptr);
        if (st != 0) return st;
    }
    if (!m_bAccessOpen) {
        const QelZRect r(m_Rect.left, m_Rect.top + line, m_Rect.right, m_Rect.bottom);
        const int16_t st = m_pLineIO->BeginAccess(m_pTccb, QelZTiffExifTypeDefine::ORIENTATION_NORMAL, 0, &r, 1);
        if (st != 0) return st;
        m_bAccessOpen = true;
        m_AccessLine = line;
    }
    // The open access moves on by a line: it next gives line + 1, so the same line asked again
    // starts a new access instead of handing out the line below.
    const int32_t st = m_pLineIO->GetPixels(dst);
    m_AccessLine = line + 1;
    return st;
}

QelBHJImageReader* QelBHJTccbReader::Dup4Reference() const {
    auto* r = new QelBHJTccbReader(m_pTccb, &m_Rect, m_bLineMode);
    r->m_DpiX = m_DpiX;
    r->m_DpiY = m_DpiY;
    return r;
}
