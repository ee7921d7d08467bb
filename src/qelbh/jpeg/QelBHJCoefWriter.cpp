#include "qelbh/jpeg/QelBHJCoefWriter.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "qelbh/jpeg/QelBHJBlockClear.h"
#include "qelbh/jpeg/QelBHError.h"
#include "qelbh/jpeg/QelBHXferTable.h"

namespace {

// Slots of one MCU: at most 4 components of at most 10 blocks each.
constexpr int32_t kMaxSlots = 40;
// Bytes all coefficient planes of one writer may take; beyond this a frame is refused as if
// memory were exhausted, instead of letting a hostile frame header exhaust the machine.
constexpr int64_t kMaxPlaneBytes = int64_t(4) << 30;

[[noreturn]] void Refuse(int32_t code) { QelBHError::Throw(QelBHJXERR(code)); }

// Zeroed memory for count elements of size bytes, or null; calloc leaves untouched pages of a
// large plane unmapped until a scan reaches them.
void* ZeroedArray(int64_t count, int64_t size, int64_t* budget) {
    if (count <= 0 || count > *budget / size) return nullptr;
    *budget -= count * size;
    return std::calloc(size_t(count), size_t(size));
}

// Every field of the record (32-bit values without padding) compared, eight bytes at a time.
inline bool SameLayout(const QELBHJPEGINFO::MCUINFO& a, const QELBHJPEGINFO::MCUINFO& b) noexcept {
    static_assert(sizeof(QELBHJPEGINFO::MCUINFO) == 17 * sizeof(int32_t), "a record of 17 values");
    const unsigned char* p = reinterpret_cast<const unsigned char*>(&a);
    const unsigned char* q = reinterpret_cast<const unsigned char*>(&b);
    uint64_t diff = 0;
    for (size_t i = 0; i < 64; i += 8) {
        uint64_t u, v;
        std::memcpy(&u, p + i, 8);
        std::memcpy(&v, q + i, 8);
        diff |= u ^ v;
    }
    return diff == 0 && a.mcuRows == b.mcuRows;
}

inline int32_t PositiveMod(int64_t a, int32_t n) noexcept {
    const int64_t r = a % n;
    return int32_t(r < 0 ? r + n : r);
}

}  // namespace

QelBHJCoefWriterBase::~QelBHJCoefWriterBase() = default;

void QelBHJCoefWriterBase::CheckFrame() const {
    if (!m_pJpegInfo || !m_pWriter) Refuse(QelBHError::kBadTableClass);
    const QELBHJIMAGEINFO& image = m_pJpegInfo->image;
    const QELBHJPEGINFO::MCUINFO& f = m_pJpegInfo->mcuInfo;
    if (image.componentCount < 1 || image.componentCount > 4) Refuse(QelBHError::kUnsupported);
    if (f.mcusPerRow <= 0 || f.mcuRows <= 0 || f.maxH < 1 || f.maxV < 1 || f.maxH > 4 || f.maxV > 4 ||
        f.maxH * f.maxV * 64 > QelBHJCoefWriter::kPlaneSamples)
        Refuse(QelBHError::kUnsupported);
    int32_t blocks = 0;
    for (int32_t i = 0; i < image.componentCount; ++i) {
        const auto& c = image.components[i];
        if (f.h[i] < 1 || f.v[i] < 1 || c.hRatio < 1 || c.vRatio < 1 || f.h[i] * c.hRatio > f.maxH ||
            f.v[i] * c.vRatio > f.maxV)
            Refuse(QelBHError::kUnsupported);
        blocks += f.h[i] * f.v[i];
    }
    if (blocks > kMaxSlots) Refuse(QelBHError::kUnsupported);
}

// ---- Per-MCU writer ----

QelBHJCoefWriter::QelBHJCoefWriter(QELBHJPEGINFO* info, QelBHJImageWriter* writer)
    : QelBHJCoefWriterBase(info, writer), m_Local{} {
    CheckFrame();
}

QelBHJCoefWriter::~QelBHJCoefWriter() = default;

void QelBHJCoefWriter::SetQuantizeTable(int32_t component, const QELBHJQUANTIZETABLE& table) {
    if (component >= 0 && component < 4) m_IDCTs[component].Init(table);
}

void QelBHJCoefWriter::PrepareMCU(const QELBHJPEGINFO::MCUINFO* layout, int32_t, QELBHJCOEFBLOCK** slots) {
    const int32_t n = std::min(layout->blocksPerMcu, kMaxSlots);
    for (int32_t i = 0; i < n; ++i) QelBHJClearBlock(slots[i]);
}

void QelBHJCoefWriter::RenderMCU(const QELBHJPEGINFO::MCUINFO* layout, int32_t mcu, QELBHJCOEFBLOCK** slots,
                                 int32_t* planes, int32_t* x, int32_t* y, int32_t* w, int32_t* h) {
    const int32_t W = layout->maxH * 8, H = layout->maxV * 8;
    if (layout->maxH < 1 || layout->maxV < 1 || W * H > kPlaneSamples || layout->mcusPerRow < 1)
        Refuse(QelBHError::kUnsupported);
    const QELBHJIMAGEINFO& image = m_pJpegInfo->image;
    int32_t slot = 0;
    QELBHJIMAGEDBLOCK scratch;
    for (int32_t i = 0; i < image.componentCount; ++i) {
        if (layout->blocks[i] == 0) continue;
        const int32_t hr = image.components[i].hRatio, vr = image.components[i].vRatio;
        if (layout->h[i] * hr * 8 > W || layout->v[i] * vr * 8 > H) Refuse(QelBHError::kUnsupported);
        int32_t* plane = planes + i * kPlaneSamples;
        for (int32_t r = 0; r < layout->v[i]; ++r) {
            for (int32_t c = 0; c < layout->h[i]; ++c) {
                if (slot >= kMaxSlots) Refuse(QelBHError::kUnsupported);
                const QELBHJCOEFBLOCK& block = *slots[slot++];
                if (hr == 1 && vr == 1) {
                    m_IDCTs[i].IDCT(block, plane + 8 * r * W + 8 * c, W);
                } else {
                    m_IDCTs[i].IDCT(block, scratch.sample, 8);
                    Upsample(&scratch, plane + 8 * vr * r * W + 8 * hr * c, hr, vr, W);
                }
            }
        }
    }
    *x = (mcu % layout->mcusPerRow) * W;
    *y = (mcu / layout->mcusPerRow) * H;
    *w = W;
    *h = H;
}

void QelBHJCoefWriter::StoreMCU(const QELBHJPEGINFO::MCUINFO* layout, int32_t mcu, QELBHJCOEFBLOCK** slots) {
    int32_t x, y, w, h;
    RenderMCU(layout, mcu, slots, &m_Local[0][0], &x, &y, &w, &h);
    const int32_t* planes[4] = {m_Local[0], m_Local[1], m_Local[2], m_Local[3]};
    m_pWriter->PutImage(x, y, w, h, planes);
}

void QelBHJCoefWriter::Upsample(const QELBHJIMAGEDBLOCK* block, int32_t* dst, int32_t hr, int32_t vr,
                                int32_t stride) {
    const int32_t* s = block->sample;
    const bool smooth = m_bSmoothUpsample && ((hr == 2 && vr == 1) || (hr == 1 && vr == 2) || (hr == 2 && vr == 2));
    if (!smooth && hr == 2 && vr <= 2) {
        // The common 4:2:0 and 4:2:2 chroma: each sample doubled across, each row once or twice.
        for (int32_t r = 0; r < 8; ++r) {
            int32_t* d = dst + r * vr * stride;
            const int32_t* x = s + 8 * r;
#if defined(__SSE2__)
            for (int32_t half = 0; half < 2; ++half) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + 4 * half));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 8 * half), _mm_unpacklo_epi32(v, v));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 8 * half + 4), _mm_unpackhi_epi32(v, v));
            }
#else
            for (int32_t c = 0; c < 8; ++c) d[2 * c] = d[2 * c + 1] = x[c];
#endif
            if (vr == 2) std::memcpy(d + stride, d, 16 * sizeof(int32_t));
        }
        return;
    }
    if (!smooth) {
        for (int32_t r = 0; r < 8; ++r)
            for (int32_t dy = 0; dy < vr; ++dy) {
                int32_t* d = dst + (r * vr + dy) * stride;
                for (int32_t c = 0; c < 8; ++c)
                    for (int32_t dx = 0; dx < hr; ++dx) *d++ = s[r * 8 + c];
            }
        return;
    }
    // One row of 8 samples (step apart) widened to 16 with weights 3/4 and 1/4.
    auto widen = [](const int32_t* x, int32_t* o) {
        o[0] = x[0];
        for (int32_t k = 0; k < 7; ++k) {
            o[2 * k + 1] = (3 * x[k] + x[k + 1] + 2) >> 2;
            o[2 * k + 2] = (3 * x[k + 1] + x[k] + 1) >> 2;
        }
        o[15] = x[7];
    };
    if (vr == 1) {
        for (int32_t r = 0; r < 8; ++r) widen(s + 8 * r, dst + r * stride);
        return;
    }
    if (hr == 1) {
        for (int32_t c = 0; c < 8; ++c) {
            dst[c] = s[c];
            for (int32_t k = 0; k < 7; ++k) {
                dst[(2 * k + 1) * stride + c] = (3 * s[8 * k + c] + s[8 * (k + 1) + c] + 2) >> 2;
                dst[(2 * k + 2) * stride + c] = (3 * s[8 * (k + 1) + c] + s[8 * k + c] + 1) >> 2;
            }
            dst[15 * stride + c] = s[56 + c];
        }
        return;
    }
    widen(s, dst);
    widen(s + 56, dst + 15 * stride);
    for (int32_t k = 0; k < 7; ++k) {
        for (int32_t half = 0; half < 2; ++half) {
            const int32_t* near = s + 8 * (half == 0 ? k : k + 1);
            const int32_t* far = s + 8 * (half == 0 ? k + 1 : k);
            int32_t c[8];
            for (int32_t x = 0; x < 8; ++x) c[x] = 3 * near[x] + far[x];
            int32_t* o = dst + (2 * k + 1 + half) * stride;
            o[0] = (4 * c[0] + 8) >> 4;
            for (int32_t x = 0; x < 7; ++x) o[2 * x + 1] = (3 * c[x] + c[x + 1] + 7) >> 4;
            for (int32_t x = 1; x < 8; ++x) o[2 * x] = (3 * c[x] + c[x - 1] + 8) >> 4;
            o[15] = (4 * c[7]) >> 4;
        }
    }
}

// ---- Whole-image buffer ----

QelBHJCoefWriteBuffer::QelBHJCoefWriteBuffer(QELBHJPEGINFO* info, QelBHJImageWriter* writer)
    : QelBHJCoefWriter(info, writer) {
    Initialize();
}

QelBHJCoefWriteBuffer::~QelBHJCoefWriteBuffer() { FreePlanes(); }

void QelBHJCoefWriteBuffer::FreePlanes() noexcept {
    for (int32_t i = 0; i < 4; ++i) {
        std::free(m_pPlanes[i]);
        m_pPlanes[i] = nullptr;
        m_PlaneBlocks[i] = 0;
    }
}

void QelBHJCoefWriteBuffer::Initialize() {
    FreePlanes();
    const QELBHJPEGINFO::MCUINFO& f = m_pJpegInfo->mcuInfo;
    int64_t budget = kMaxPlaneBytes;
    for (int32_t i = 0; i < m_pJpegInfo->image.componentCount; ++i) {
        const int64_t blocks = int64_t(f.mcusPerRow) * f.h[i] * f.mcuRows * f.v[i];
        m_pPlanes[i] = static_cast<QELBHJCOEFBLOCK*>(ZeroedArray(blocks, sizeof(QELBHJCOEFBLOCK), &budget));
        if (!m_pPlanes[i]) {
            FreePlanes();
            Refuse(QelBHError::kNoMemory);
        }
        m_PlaneBlocks[i] = blocks;
    }
}

void QelBHJCoefWriteBuffer::PrepareMCU(const QELBHJPEGINFO::MCUINFO* layout, int32_t mcu, QELBHJCOEFBLOCK** slots) {
    const QELBHJPEGINFO::MCUINFO& f = m_pJpegInfo->mcuInfo;
    const int32_t column = mcu % layout->mcusPerRow, row = mcu / layout->mcusPerRow;
    int32_t slot = 0;
    for (int32_t i = 0; i < m_pJpegInfo->image.componentCount; ++i) {
        if (layout->blocks[i] == 0) continue;
        const int64_t stride = int64_t(f.mcusPerRow) * f.h[i];
        for (int32_t j = 0; j < layout->v[i]; ++j)
            for (int32_t k = 0; k < layout->h[i]; ++k) {
                const int64_t at = (int64_t(row) * layout->v[i] + j) * stride + int64_t(column) * layout->h[i] + k;
                if (at < 0 || at >= m_PlaneBlocks[i] || slot >= kMaxSlots) Refuse(QelBHError::kUnsupported);
                slots[slot++] = m_pPlanes[i] + at;
            }
    }
}

int32_t QelBHJCoefWriteBuffer::FlushPartial(const char* key, int32_t first, int32_t end) {
    const QELBHJPEGINFO::MCUINFO& f = m_pJpegInfo->mcuInfo;
    const int32_t total = f.mcusPerRow * f.mcuRows;
    if (end < 0 || end > total) end = total;
    first = std::max(first, 0);
    QelBHXferTable table;
    if (key && !table.Initialize(key, total)) return 0;
    QELBHJCOEFBLOCK* slots[kMaxSlots];
    for (int32_t m = first; m < end; ++m) {
        PrepareMCU(&f, m, slots);
        int32_t position = m;
        if (key) {
            for (int32_t b = 0; b < f.blocksPerMcu && b < kMaxSlots; ++b)
                QelBHXferTable::XferBlockData(slots[b], table.GetRandBlockPatternR());
            position = table.m_pItems[m];
        }
        QelBHJCoefWriter::StoreMCU(&f, position, slots);
    }
    return 1;
}

void QelBHJCoefWriteBuffer::XchgMCUBlock(const QELBHJPEGINFO::MCUINFO* layout, QELBHJCOEFBLOCK** slots, int32_t a,
                                         int32_t b) {
    const int32_t L = layout->blocks[0], T = layout->blocksPerMcu;
    if (L < 2 || T <= L || T > kMaxSlots) return;
    QELBHJCOEFBLOCK* old[kMaxSlots];
    std::copy(slots, slots + T, old);
    const int32_t sL = L - 1 - PositiveMod(int64_t(a) + b, L - 1);
    for (int32_t j = 0; j < L; ++j) slots[j] = old[(j + sL) % L];
    const int32_t C = T - L;
    const int32_t sC = C - PositiveMod(int64_t(a) + sL, C);
    for (int32_t j = 0; j < C; ++j) slots[L + j] = old[L + (j + sC) % C];
}

// ---- MCU-row buffer ----

QelBHJCoefWriteLineBuffer::QelBHJCoefWriteLineBuffer(QELBHJPEGINFO* info, QelBHJImageWriter* writer)
    : QelBHJCoefWriter(info, writer), m_Pixels{}, m_Units{} {
    Initialize();
}

QelBHJCoefWriteLineBuffer::~QelBHJCoefWriteLineBuffer() { FreePlanes(); }

void QelBHJCoefWriteLineBuffer::FreePlanes() noexcept {
    for (int32_t i = 0; i < 4; ++i) {
        std::free(m_pPlanes[i]);
        m_pPlanes[i] = nullptr;
        m_PlaneBlocks[i] = 0;
    }
}

void QelBHJCoefWriteLineBuffer::Initialize() {
    FreePlanes();
    m_bSlotsValid = false;
    m_nMCUBase = 0;
    const QELBHJPEGINFO::MCUINFO& f = m_pJpegInfo->mcuInfo;
    int64_t budget = kMaxPlaneBytes;
    for (int32_t i = 0; i < m_pJpegInfo->image.componentCount; ++i) {
        const int64_t blocks = int64_t(f.mcusPerRow) * f.h[i] * f.v[i];
        m_pPlanes[i] = static_cast<QELBHJCOEFBLOCK*>(ZeroedArray(blocks, sizeof(QELBHJCOEFBLOCK), &budget));
        if (!m_pPlanes[i]) {
            FreePlanes();
            Refuse(QelBHError::kNoMemory);
        }
        m_PlaneBlocks[i] = blocks;
    }
}

void QelBHJCoefWriteLineBuffer::BuildSlots(const QELBHJPEGINFO::MCUINFO* layout) {
    const QELBHJPEGINFO::MCUINFO& f = m_pJpegInfo->mcuInfo;
    m_SlotLayout = *layout;
    m_bSlotsValid = true;
    m_SlotCount = 0;
    int64_t columns = layout->mcusPerRow;
    for (int32_t i = 0; i < m_pJpegInfo->image.componentCount && i < 4; ++i) {
        if (layout->blocks[i] == 0) continue;
        const int64_t stride = int64_t(f.mcusPerRow) * f.h[i];
        const int64_t step = layout->h[i];
        for (int32_t j = 0; j < layout->v[i]; ++j)
            for (int32_t k = 0; k < layout->h[i]; ++k) {
                const int64_t at = int64_t(j) * stride + k;
                if (m_SlotCount >= kMaxSlots || !m_pPlanes[i] || at < 0 || at >= m_PlaneBlocks[i] || step <= 0) {
                    m_SlotColumns = 0;
                    return;
                }
                // Columns c with at + c step inside the plane.
                columns = std::min(columns, (m_PlaneBlocks[i] - 1 - at) / step + 1);
                m_SlotFirst[m_SlotCount] = m_pPlanes[i] + at;
                m_SlotStep[m_SlotCount] = int32_t(step);
                ++m_SlotCount;
            }
    }
    m_SlotColumns = int32_t(std::max<int64_t>(columns, 0));
}

void QelBHJCoefWriteLineBuffer::PrepareMCU(const QELBHJPEGINFO::MCUINFO* layout, int32_t mcu,
                                           QELBHJCOEFBLOCK** slots) {
    if (!m_bSlotsValid || !SameLayout(*layout, m_SlotLayout)) BuildSlots(layout);
    const int32_t column = mcu % layout->mcusPerRow;
    if (column >= 0 && column < m_SlotColumns) {
        for (int32_t s = 0; s < m_SlotCount; ++s) slots[s] = m_SlotFirst[s] + int64_t(column) * m_SlotStep[s];
        return;
    }
    PrepareMCUChecked(layout, mcu, slots);
}

bool QelBHJCoefWriteLineBuffer::GetRowSlots(const QELBHJPEGINFO::MCUINFO* layout, QELBHJCOEFBLOCK** first,
                                            int32_t* step, int32_t* slotCount, int32_t* columns) {
    if (!m_bSlotsValid || !SameLayout(*layout, m_SlotLayout)) BuildSlots(layout);
    for (int32_t s = 0; s < m_SlotCount; ++s) {
        first[s] = m_SlotFirst[s];
        step[s] = m_SlotStep[s];
    }
    *slotCount = m_SlotCount;
    *columns = std::min(m_SlotColumns, layout->mcusPerRow);
    return true;
}

void QelBHJCoefWriteLineBuffer::PrepareMCUChecked(const QELBHJPEGINFO::MCUINFO* layout, int32_t mcu,
                                                  QELBHJCOEFBLOCK** slots) {
    const QELBHJPEGINFO::MCUINFO& f = m_pJpegInfo->mcuInfo;
    const int32_t column = mcu % layout->mcusPerRow;
    int32_t slot = 0;
    for (int32_t i = 0; i < m_pJpegInfo->image.componentCount; ++i) {
        if (layout->blocks[i] == 0) continue;
        const int64_t stride = int64_t(f.mcusPerRow) * f.h[i];
        for (int32_t j = 0; j < layout->v[i]; ++j)
            for (int32_t k = 0; k < layout->h[i]; ++k) {
                const int64_t at = int64_t(j) * stride + int64_t(column) * layout->h[i] + k;
                if (at < 0 || at >= m_PlaneBlocks[i] || slot >= kMaxSlots) Refuse(QelBHError::kUnsupported);
                slots[slot++] = m_pPlanes[i] + at;
            }
    }
}

void QelBHJCoefWriteLineBuffer::OutputMCU(const QELBHJPEGINFO::MCUINFO* layout, int32_t mcu,
                                          QELBHJCOEFBLOCK** slots) {
    int32_t x, y, w, h;
    RenderMCU(layout, mcu, slots, &m_Pixels[0][0], &x, &y, &w, &h);
    const int32_t* planes[4] = {m_Pixels[0], m_Pixels[1], m_Pixels[2], m_Pixels[3]};
    m_pWriter->PutImageUnit(x, y, w, h, planes);
}

bool QelBHJCoefWriteLineBuffer::TakesUnits411(const QELBHJPEGINFO::MCUINFO& f) const {
    // Three components, the first with 2 x 2 blocks, the others one block each, replicated to
    // 16 x 16: the writer takes the transformed blocks as they are.
    const QELBHJIMAGEINFO& image = m_pJpegInfo->image;
    if (m_bSmoothUpsample || image.componentCount != 3 || f.blocksPerMcu != 6 || f.maxH != 2 || f.maxV != 2)
        return false;
    if (f.h[0] != 2 || f.v[0] != 2 || f.blocks[0] != 4 || image.components[0].hRatio != 1 ||
        image.components[0].vRatio != 1)
        return false;
    for (int32_t i = 1; i < 3; ++i)
        if (f.h[i] != 1 || f.v[i] != 1 || f.blocks[i] != 1 || image.components[i].hRatio != 2 ||
            image.components[i].vRatio != 2)
            return false;
    return m_pWriter->IsEnabledPutImageUnit411();
}

bool QelBHJCoefWriteLineBuffer::PlainSlots(const QELBHJPEGINFO::MCUINFO& f, int32_t* component, int32_t* offset,
                                           int32_t* count) const {
    const QELBHJIMAGEINFO& image = m_pJpegInfo->image;
    const int32_t W = f.maxH * 8, H = f.maxV * 8;
    if (f.maxH < 1 || f.maxV < 1 || W * H > kPlaneSamples || f.mcusPerRow < 1) return false;
    int32_t slot = 0;
    for (int32_t i = 0; i < image.componentCount && i < 4; ++i) {
        if (f.blocks[i] == 0) continue;
        if (image.components[i].hRatio != 1 || image.components[i].vRatio != 1 || f.h[i] * 8 > W || f.v[i] * 8 > H)
            return false;
        for (int32_t r = 0; r < f.v[i]; ++r)
            for (int32_t c = 0; c < f.h[i]; ++c) {
                if (slot >= kMaxSlots) return false;
                component[slot] = i;
                offset[slot] = 8 * r * W + 8 * c;
                ++slot;
            }
    }
    if (slot != std::min(f.blocksPerMcu, kMaxSlots)) return false;
    *count = slot;
    return slot > 0;
}

void QelBHJCoefWriteLineBuffer::Flush(const char*) {
    const QELBHJPEGINFO::MCUINFO& f = m_pJpegInfo->mcuInfo;
    QELBHJCOEFBLOCK* slots[kMaxSlots];
    const int32_t blocks = std::min(f.blocksPerMcu, kMaxSlots);
    const bool units411 = TakesUnits411(f);
    // Frames without upsampling (4:4:4, grey): each block straight into its place in the planes,
    // as RenderMCU places it.
    const int32_t W = f.maxH * 8, H = f.maxV * 8;
    int32_t plainCount = 0;
    int32_t plainComponent[kMaxSlots], plainOffset[kMaxSlots];
    const bool plain = !units411 && PlainSlots(f, plainComponent, plainOffset, &plainCount);
    const int32_t* planes[4] = {m_Pixels[0], m_Pixels[1], m_Pixels[2], m_Pixels[3]};
    // The row's slots are checked once here; the MCUs in the columns they cover take them
    // without a further check.
    if (!m_bSlotsValid || !SameLayout(f, m_SlotLayout)) BuildSlots(&f);
    for (int32_t k = 0; k < f.mcusPerRow; ++k) {
        if (k < m_SlotColumns)
            for (int32_t s = 0; s < m_SlotCount; ++s) slots[s] = m_SlotFirst[s] + int64_t(k) * m_SlotStep[s];
        else
            PrepareMCUChecked(&f, k, slots);
        if (plain) {
            for (int32_t b = 0; b < plainCount; ++b)
                m_IDCTs[plainComponent[b]].IDCT(*slots[b], m_Pixels[plainComponent[b]] + plainOffset[b], W);
            const int32_t mcu = m_nMCUBase + k;
            m_pWriter->PutImageUnit((mcu % f.mcusPerRow) * W, (mcu / f.mcusPerRow) * H, W, H, planes);
        } else if (units411) {
            for (int32_t b = 0; b < 4; ++b) m_IDCTs[0].IDCT(*slots[b], m_Units[b].sample, 8);
            m_IDCTs[1].IDCT(*slots[4], m_Units[4].sample, 8);
            m_IDCTs[2].IDCT(*slots[5], m_Units[5].sample, 8);
            const int32_t mcu = m_nMCUBase + k;
            m_pWriter->PutImageUnit411((mcu % f.mcusPerRow) * 16, (mcu / f.mcusPerRow) * 16, m_Units);
        } else {
            OutputMCU(&f, m_nMCUBase + k, slots);
        }
        // The row is cleared block by block while its blocks are still in the cache (every
        // block of the row belongs to exactly one MCU).
        for (int32_t b = 0; b < blocks; ++b) QelBHJClearBlock(slots[b]);
    }
    m_nMCUBase += f.mcusPerRow;
}

void QelBHJCoefWriteLineBuffer::StoreMCU422(const QELBHJPEGINFO::MCUINFO* layout, int32_t mcu,
                                            QELBHJCOEFBLOCK** slots) {
    m_IDCTs[0].IDCT(*slots[0], m_Units[0].sample, 8);
    m_IDCTs[0].IDCT(*slots[1], m_Units[1].sample, 8);
    m_IDCTs[1].IDCT(*slots[2], m_Units[2].sample, 8);
    m_IDCTs[2].IDCT(*slots[3], m_Units[3].sample, 8);
    const int32_t W = layout->maxH * 8, H = layout->maxV * 8;
    m_pWriter->PutImageUnit422((mcu % layout->mcusPerRow) * W, (mcu / layout->mcusPerRow) * H, m_Units);
}

// ---- Eighth-size buffer ----

QelBHJCoefWriteShrinkBuffer::QelBHJCoefWriteShrinkBuffer(QELBHJPEGINFO* info, QelBHJImageWriter* writer)
    : QelBHJCoefWriterBase(info, writer) {
    CheckFrame();
    Initialize();
}

QelBHJCoefWriteShrinkBuffer::~QelBHJCoefWriteShrinkBuffer() { FreePlanes(); }

void QelBHJCoefWriteShrinkBuffer::FreePlanes() noexcept {
    for (int32_t i = 0; i < 4; ++i) {
        std::free(m_pDCPlanes[i]);
        m_pDCPlanes[i] = nullptr;
        m_PlaneEntries[i] = 0;
    }
}

void QelBHJCoefWriteShrinkBuffer::Initialize() {
    FreePlanes();
    const QELBHJPEGINFO::MCUINFO& f = m_pJpegInfo->mcuInfo;
    int64_t budget = kMaxPlaneBytes;
    for (int32_t i = 0; i < m_pJpegInfo->image.componentCount; ++i) {
        const int64_t entries = int64_t(f.mcusPerRow) * f.h[i] * f.mcuRows * f.v[i];
        // 128 spare bytes: a slot is handed out as a whole block although only its first
        // coefficient is written.
        m_pDCPlanes[i] = static_cast<int16_t*>(ZeroedArray(entries + 64, sizeof(int16_t), &budget));
        if (!m_pDCPlanes[i]) {
            FreePlanes();
            Refuse(QelBHError::kNoMemory);
        }
        m_PlaneEntries[i] = entries;
    }
}

void QelBHJCoefWriteShrinkBuffer::SetQuantizeTable(int32_t component, const QELBHJQUANTIZETABLE& table) {
    if (component >= 0 && component < 4) m_nDCQuant[component] = table.value[0];
}

void QelBHJCoefWriteShrinkBuffer::PrepareMCU(const QELBHJPEGINFO::MCUINFO* layout, int32_t mcu,
                                             QELBHJCOEFBLOCK** slots) {
    const QELBHJPEGINFO::MCUINFO& f = m_pJpegInfo->mcuInfo;
    const int32_t column = mcu % layout->mcusPerRow, row = mcu / layout->mcusPerRow;
    int32_t slot = 0;
    for (int32_t i = 0; i < m_pJpegInfo->image.componentCount; ++i) {
        if (layout->blocks[i] == 0) continue;
        const int64_t stride = int64_t(f.mcusPerRow) * f.h[i];
        for (int32_t j = 0; j < layout->v[i]; ++j)
            for (int32_t k = 0; k < layout->h[i]; ++k) {
                const int64_t at = (int64_t(row) * layout->v[i] + j) * stride + int64_t(column) * layout->h[i] + k;
                if (at < 0 || at >= m_PlaneEntries[i] || slot >= kMaxSlots) Refuse(QelBHError::kUnsupported);
                slots[slot++] = reinterpret_cast<QELBHJCOEFBLOCK*>(m_pDCPlanes[i] + at);
            }
    }
}

void QelBHJCoefWriteShrinkBuffer::Upsample(const int16_t* dc, int32_t* dst, int32_t wBlocks, int32_t hBlocks,
                                           int32_t hr, int32_t vr, int32_t q, int32_t dstWidth, int32_t dstHeight) {
    for (int32_t by = 0; by < hBlocks; ++by)
        for (int32_t bx = 0; bx < wBlocks; ++bx) {
            const int32_t value = (q * int32_t(dc[int64_t(by) * wBlocks + bx])) / 2;
            for (int32_t dy = 0; dy < vr; ++dy) {
                const int64_t y = int64_t(by) * vr + dy;
                if (y >= dstHeight) break;
                for (int32_t dx = 0; dx < hr; ++dx) {
                    const int64_t x = int64_t(bx) * hr + dx;
                    if (x >= dstWidth) break;
                    dst[y * dstWidth + x] = value;
                }
            }
        }
}

void QelBHJCoefWriteShrinkBuffer::Flush(const char*) {
    const QELBHJPEGINFO::MCUINFO& f = m_pJpegInfo->mcuInfo;
    const int32_t W = f.mcusPerRow * f.maxH, H = f.mcuRows * f.maxV;
    const int32_t n = m_pJpegInfo->image.componentCount;
    std::unique_ptr<int32_t[]> planes[4];
    for (int32_t i = 0; i < n; ++i) {
        planes[i].reset(new (std::nothrow) int32_t[size_t(W) * size_t(H)]());
        if (!planes[i]) Refuse(QelBHError::kNoMemory);  // the planes made are freed on unwinding
        const auto& c = m_pJpegInfo->image.components[i];
        Upsample(m_pDCPlanes[i], planes[i].get(), f.mcusPerRow * f.h[i], f.mcuRows * f.v[i], c.hRatio, c.vRatio,
                 m_nDCQuant[i], W, H);
    }
    const int32_t* p[4] = {planes[0].get(), planes[1].get(), planes[2].get(), planes[3].get()};
    m_pWriter->PutImage(0, 0, W, H, p);
}
