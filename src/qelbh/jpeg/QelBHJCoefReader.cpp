#include "qelbh/jpeg/QelBHJCoefReader.h"

#include <cstddef>

#include <climits>
#include <cstddef>
#include <new>
#include <stdexcept>

#include "qelbh/jpeg/QelBHError.h"

QelBHJCoefReader::QelBHJCoefReader(QELBHJPEGINFO* info, QelBHJImageReader& reader, int32_t yccPositioning)
    : m_pJpegInfo(info), m_pReader(&reader), m_nYCbCrPositioning(yccPositioning) {
    const QELBHJIMAGEINFO& img = info->image;
    if (img.componentCount < 1 || img.componentCount > 4) QelBHError::Throw(QelBHJXERR(QelBHError::kUnsupported));
    for (int32_t i = 0; i < img.componentCount; ++i) {
        const QELBHJIMAGEINFO::COMPINFO& c = img.components[i];
        // Only whole and halved resolutions have a reduction; their product stays within the
        // sample buffer of one request.
        if ((c.hRatio != 1 && c.hRatio != 2) || (c.vRatio != 1 && c.vRatio != 2) || c.quantTable < 0 ||
            c.quantTable > 3)
            QelBHError::Throw(QelBHJXERR(QelBHError::kUnsupported));
        m_FDCTs[i].Init(info->quantizeTables[c.quantTable]);
    }
}

QelBHJCoefReader::~QelBHJCoefReader() = default;

void QelBHJCoefReader::Subsample(const int32_t* s, int32_t* d, int32_t hr, int32_t vr) const noexcept {
    const bool centred = m_nYCbCrPositioning == 1;
    if (hr == 2 && vr == 2) {
        for (int32_t r = 0; r < 8; ++r) {
            const int32_t* a = s + 2 * r * 16;
            const int32_t* b = a + 16;
            for (int32_t c = 0; c < 8; ++c)
                d[r * 8 + c] = centred ? (a[2 * c] + a[2 * c + 1] + b[2 * c] + b[2 * c + 1]) / 4 : a[2 * c];
        }
    } else if (hr == 2 && vr == 1) {
        for (int32_t r = 0; r < 8; ++r)
            for (int32_t c = 0; c < 8; ++c)
                d[r * 8 + c] = centred ? (s[r * 16 + 2 * c] + s[r * 16 + 2 * c + 1]) / 2 : s[r * 16 + 2 * c];
    } else if (hr == 1 && vr == 2) {
        for (int32_t r = 0; r < 8; ++r)
            for (int32_t c = 0; c < 8; ++c)
                d[r * 8 + c] = centred ? (s[2 * r * 8 + c] + s[(2 * r + 1) * 8 + c]) / 2 : s[2 * r * 8 + c];
    }
}

const QELBHJCOEFBLOCK* QelBHJCoefReader::GetBlock(QELBHJCOEFBLOCK* block, int32_t bx, int32_t by, int32_t component) {
    const QELBHJIMAGEINFO::COMPINFO& c = m_pJpegInfo->image.components[component];
    const int32_t hr = c.hRatio, vr = c.vRatio;
    int32_t samples[64 * MAX_BLOCK_IN_MCU];
    int32_t reduced[64];
    m_pReader->GetImage(bx * hr * 8, by * vr * 8, hr * 8, vr * 8, component, samples);
    int32_t* data = samples;
    if (hr > 1 || vr > 1) {
        Subsample(samples, reduced, hr, vr);
        data = reduced;
    }
    QelBHJFDCT::FDCT(data);
    m_FDCTs[component].Quantize(data, block);
    return block;
}

QelBHJProgressCounter::~QelBHJProgressCounter() = default;

QelBHJCoefReadBuffer::QelBHJCoefReadBuffer(QELBHJPEGINFO* info, QelBHJImageReader& reader,
                                           QelBHJProgressCounter* encoder, int32_t yccPositioning, bool parallel)
    : QelBHJCoefReader(info, reader, yccPositioning), m_pEncoder(encoder) {
    (void)parallel;  // the store is always filled in the calling thread
    m_bReady = ReadAll();
}

QelBHJCoefReadBuffer::~QelBHJCoefReadBuffer() = default;

bool QelBHJCoefReadBuffer::Account(int64_t blocks) {
    if (!m_pEncoder) return true;
    QelZStBlock<QelZSemaphore> lock(&m_BufferLock);
    QelBHJProgressCounter& e = *m_pEncoder;
    e.m_nProgressDone += blocks;
    const int64_t step = e.m_nProgressStep > 0 ? e.m_nProgressDone / e.m_nProgressStep : 0;
    if (step == e.m_nLastStep) return e.m_bLastAnswer;
    e.m_nLastStep = step;
    e.m_bLastAnswer = e.ReportProgression(int32_t(step));
    return e.m_bLastAnswer;
}

bool QelBHJCoefReadBuffer::ReadAll() {
    const int32_t n = m_pJpegInfo->image.componentCount;
    const QELBHJPEGINFO::MCUINFO& m = m_pJpegInfo->mcuInfo;
    int64_t minRows = INT32_MAX, total = 0;
    m_ComponentRows.clear();
    try {
        for (int32_t i = 0; i < n; ++i) {
            const int64_t perRow = int64_t(m.h[i]) * m.mcusPerRow, rows = int64_t(m.v[i]) * m.mcuRows;
            if (perRow <= 0 || rows <= 0 || perRow > INT32_MAX || rows > INT32_MAX) {
                m_ComponentRows.clear();
                return false;
            }
            m_nBlocksPerRow[i] = int32_t(perRow);
            m_nBlockRows[i] = int32_t(rows);
            // Blocks are written before they are read; no clearing is needed, but vector
            // value-initialises them anyway.
            m_ComponentRows.emplace_back(std::size_t(perRow * rows));
            if (rows < minRows) minRows = rows;
            total += perRow * rows;
        }
    } catch (const std::bad_alloc&) {
        m_ComponentRows.clear();
        return false;
    } catch (const std::length_error&) {
        m_ComponentRows.clear();
        return false;
    }
    if (m_ComponentRows.empty()) return false;

    if (m_pEncoder) {
        QelZStBlock<QelZSemaphore> lock(&m_BufferLock);
        m_pEncoder->m_nProgressTotal += total;
        m_pEncoder->m_nProgressStep = m_pEncoder->m_nProgressTotal / 20 < 1 ? 1 : m_pEncoder->m_nProgressTotal / 20;
    }
    if (minRows < 1) return true;
    int32_t perStep[4] = {0, 0, 0, 0}, next[4] = {0, 0, 0, 0};
    for (int32_t i = 0; i < n; ++i) perStep[i] = int32_t(m_nBlockRows[i] / minRows);
    const auto produceRow = [&](int32_t i, int32_t row) {
        QELBHJCOEFBLOCK* dst = m_ComponentRows[std::size_t(i)].data() + int64_t(row) * m_nBlocksPerRow[i];
        for (int32_t bx = 0; bx < m_nBlocksPerRow[i]; ++bx) QelBHJCoefReader::GetBlock(dst + bx, bx, row, i);
        return Account(m_nBlocksPerRow[i]);
    };
    // Per step every component's share of rows, in the order an interleaved MCU row uses them.
    for (int64_t s = 0; s < minRows; ++s)
        for (int32_t i = 0; i < n; ++i)
            for (int32_t k = 0; k < perStep[i]; ++k)
                if (!produceRow(i, next[i]++)) return false;
    // Rows left over when a component's row count is not a multiple of the smallest.
    for (int32_t i = 0; i < n; ++i)
        while (next[i] < m_nBlockRows[i])
            if (!produceRow(i, next[i]++)) return false;
    return true;
}

const QELBHJCOEFBLOCK* QelBHJCoefReadBuffer::GetBlock(QELBHJCOEFBLOCK*, int32_t bx, int32_t by, int32_t component) {
    const QELBHJCOEFBLOCK* row = GetMCULineBufferPtr(component, by);
    if (!row || bx < 0 || bx >= m_nBlocksPerRow[component]) return nullptr;
    return row + bx;
}

const QELBHJCOEFBLOCK* QelBHJCoefReadBuffer::GetMCULineBufferPtr(int32_t component, int32_t row) {
    QelZStBlock<QelZSemaphore> lock(&m_BufferLock);
    if (component < 0 || std::size_t(component) >= m_ComponentRows.size() || row < 0 || row >= m_nBlockRows[component])
        return nullptr;
    return m_ComponentRows[std::size_t(component)].data() + int64_t(row) * m_nBlocksPerRow[component];
}
