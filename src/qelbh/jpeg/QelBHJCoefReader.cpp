#include "qelbh/jpeg/QelBHJCoefReader.h"

#include <cstddef>

#include <sys/mman.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>

#include "qelbh/jpeg/QelBHError.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

namespace {

// A sample rounded to its whole level (a multiple of 256), halves upward. The forward
// transform takes whole levels, as integer colour conversions give them: measured against
// fractional samples, whole levels lose nothing at any quality and gain up to 1.2 dB at
// quality 95 and above on pictures that were JPEG streams before (whose whole-level grid
// they find again), and 0.4 dB at quality 100 on others.
inline int32_t WholeLevel(int32_t s) noexcept { return ((s + 128) >> 8) * 256; }

constexpr std::size_t kHugePage = std::size_t(2) << 20;

// The bytes a store of count blocks takes: large stores are whole huge pages.
std::size_t StoreBytes(std::size_t count) noexcept {
    const std::size_t bytes = count * sizeof(QELBHJCOEFBLOCK);
    return bytes >= 2 * kHugePage ? (bytes + kHugePage - 1) / kHugePage * kHugePage : bytes;
}

// Large stores given back are kept for the next encode of the process instead of being
// returned at once: the kernel clears every page of a new mapping (tens of megabytes per
// encode), a kept store is written over as it stands. The pages of a kept store are marked
// free for the kernel to take when it needs memory, so keeping costs nothing under pressure;
// until then they are reused without a fault. At most kSlots stores and kMaxBytes are kept.
class StoreCache {
public:
    static StoreCache& Get() noexcept {
        static StoreCache cache;
        return cache;
    }
    // A kept store of at least bytes and at most twice that (its size in *size), or null.
    void* Take(std::size_t bytes, std::size_t* size) noexcept {
        std::lock_guard<std::mutex> lock(m_Lock);
        int32_t best = -1;
        for (int32_t k = 0; k < kSlots; ++k)
            if (m_Slots[k].p && m_Slots[k].bytes >= bytes && m_Slots[k].bytes / 2 <= bytes &&
                (best < 0 || m_Slots[k].bytes < m_Slots[best].bytes))
                best = k;
        if (best < 0) return nullptr;
        void* p = m_Slots[best].p;
        *size = m_Slots[best].bytes;
        m_Total -= m_Slots[best].bytes;
        m_Slots[best] = Slot();
        return p;
    }
    // Keeps a store, or frees it when it is small or the cache is full.
    void Give(void* p, std::size_t bytes) noexcept {
        if (!p) return;
        if (bytes >= kMinBytes) {
            std::lock_guard<std::mutex> lock(m_Lock);
            if (m_Total + bytes <= kMaxBytes)
                for (Slot& s : m_Slots)
                    if (!s.p) {
#if defined(MADV_FREE)
                        madvise(p, bytes, MADV_FREE);
#endif
                        s.p = p;
                        s.bytes = bytes;
                        m_Total += bytes;
                        return;
                    }
        }
        std::free(p);
    }

private:
    static constexpr int32_t kSlots = 6;
    static constexpr std::size_t kMinBytes = 2 * kHugePage;
    static constexpr std::size_t kMaxBytes = std::size_t(320) << 20;
    struct Slot {
        void* p = nullptr;
        std::size_t bytes = 0;
    };
    std::mutex m_Lock;
    Slot m_Slots[kSlots];
    std::size_t m_Total = 0;
};

// A block store of count blocks, uncleared; null without memory. Large stores come from the
// cache of kept stores when it has one of the size, else ask for huge pages, which spare the
// kernel most of the page faults of filling tens of megabytes. *size: the bytes the store has
// (a kept one may be larger than asked).
QELBHJCOEFBLOCK* AllocateBlocks(std::size_t count, std::size_t* size) noexcept {
    if (count > SIZE_MAX / sizeof(QELBHJCOEFBLOCK) - kHugePage / sizeof(QELBHJCOEFBLOCK)) return nullptr;
    const std::size_t bytes = StoreBytes(count);
    *size = bytes;
    void* p = nullptr;
    if (bytes >= 2 * kHugePage) {
        if ((p = StoreCache::Get().Take(bytes, size)) != nullptr) return static_cast<QELBHJCOEFBLOCK*>(p);
        if (posix_memalign(&p, kHugePage, bytes) != 0) return nullptr;
#if defined(MADV_HUGEPAGE)
        madvise(p, bytes, MADV_HUGEPAGE);
#endif
    } else if (posix_memalign(&p, 64, bytes ? bytes : 1) != 0) {
        return nullptr;
    }
    return static_cast<QELBHJCOEFBLOCK*>(p);
}

// The reductions of Subsample over samples of any integer type, rows stride apart.
template <typename T>
void Reduce(const T* s, int32_t stride, int32_t* d, int32_t hr, int32_t vr, bool centred) noexcept {
    if (hr == 2 && vr == 2) {
        for (int32_t r = 0; r < 8; ++r) {
            const T* a = s + int64_t(2 * r) * stride;
            const T* b = a + stride;
            for (int32_t c = 0; c < 8; ++c)
                d[r * 8 + c] = centred ? (int32_t(a[2 * c]) + a[2 * c + 1] + b[2 * c] + b[2 * c + 1]) / 4 : a[2 * c];
        }
    } else if (hr == 2 && vr == 1) {
        for (int32_t r = 0; r < 8; ++r) {
            const T* a = s + int64_t(r) * stride;
            for (int32_t c = 0; c < 8; ++c) d[r * 8 + c] = centred ? (int32_t(a[2 * c]) + a[2 * c + 1]) / 2 : a[2 * c];
        }
    } else if (hr == 1 && vr == 2) {
        for (int32_t r = 0; r < 8; ++r) {
            const T* a = s + int64_t(2 * r) * stride;
            for (int32_t c = 0; c < 8; ++c) d[r * 8 + c] = centred ? (int32_t(a[c]) + a[stride + c]) / 2 : a[c];
        }
    }
}

#if defined(__SSE2__)
// Whole levels of eight 16-bit samples: floor(s / 256 + 1/2), -128 to 128.
inline __m128i Levels16(__m128i v) noexcept {
    return _mm_add_epi16(_mm_srai_epi16(v, 8), _mm_and_si128(_mm_srli_epi16(v, 7), _mm_set1_epi16(1)));
}

// The centred reductions of 16-bit samples halved across (and down, vr 2), each sample first
// rounded to its whole level: the levels are summed in pairs by a multiply-add with ones, and
// (256 x sum) / 4 or / 2 is exact.
void ReduceCentred16(const int16_t* s, int32_t stride, int32_t* d, int32_t vr) noexcept {
    const __m128i ones = _mm_set1_epi16(1);
    for (int32_t r = 0; r < 8; ++r) {
        const int16_t* a = s + int64_t(vr * r) * stride;
        for (int32_t h = 0; h < 2; ++h) {
            const __m128i x = Levels16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 8 * h)));
            __m128i sum = _mm_madd_epi16(x, ones);
            if (vr == 2) {
                const __m128i y = Levels16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + stride + 8 * h)));
                sum = _mm_add_epi32(sum, _mm_madd_epi16(y, ones));
            }
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 8 * r + 4 * h), _mm_slli_epi32(sum, vr == 2 ? 6 : 7));
        }
    }
}
#endif

}  // namespace

void QelBHJCoefReader::Subsample(const int32_t* s, int32_t* d, int32_t hr, int32_t vr) const noexcept {
    Reduce(s, 8 * hr, d, hr, vr, m_nYCbCrPositioning == 1);
}

const QELBHJCOEFBLOCK* QelBHJCoefReader::GetBlock(QELBHJCOEFBLOCK* block, int32_t bx, int32_t by, int32_t component) {
    const QELBHJIMAGEINFO::COMPINFO& c = m_pJpegInfo->image.components[component];
    const int32_t hr = c.hRatio, vr = c.vRatio;
    int32_t samples[64 * MAX_BLOCK_IN_MCU];
    int32_t reduced[64];
    m_pReader->GetImage(bx * hr * 8, by * vr * 8, hr * 8, vr * 8, component, samples);
    for (int32_t k = 0; k < 64 * hr * vr; ++k) samples[k] = WholeLevel(samples[k]);
    int32_t* data = samples;
    if (hr > 1 || vr > 1) {
        Subsample(samples, reduced, hr, vr);
        data = reduced;
    }
    TransformBlock(data, component, block);
    return block;
}

void QelBHJCoefReader::TransformBlock(int32_t* data, int32_t component, QELBHJCOEFBLOCK* block,
                                      bool bypassCache) const noexcept {
    const QelBHJFDCT& fdct = m_FDCTs[component];
    if (fdct.m_ProcessQuality == 2) {
        fdct.FDCTQuantizeFloat(data, block, bypassCache);
        return;
    }
    QelBHJFDCT::FDCT(data);
    fdct.Quantize(data, block);
}

void QelBHJCoefReadBuffer::QelBHJBlockFree::operator()(QELBHJCOEFBLOCK* p) const noexcept {
    StoreCache::Get().Give(p, bytes);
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
        // Room for every component first, so that adding a store cannot throw and lose it.
        m_ComponentRows.reserve(std::size_t(n));
        for (int32_t i = 0; i < n; ++i) {
            const int64_t perRow = int64_t(m.h[i]) * m.mcusPerRow, rows = int64_t(m.v[i]) * m.mcuRows;
            if (perRow <= 0 || rows <= 0 || perRow > INT32_MAX || rows > INT32_MAX) {
                m_ComponentRows.clear();
                return false;
            }
            m_nBlocksPerRow[i] = int32_t(perRow);
            m_nBlockRows[i] = int32_t(rows);
            // Blocks are written before they are read: no clearing.
            std::size_t size = 0;
            QELBHJCOEFBLOCK* const blocks = AllocateBlocks(std::size_t(perRow * rows), &size);
            m_ComponentRows.emplace_back(blocks, QelBHJBlockFree{size});
            if (!m_ComponentRows.back()) {
                m_ComponentRows.clear();
                return false;
            }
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
    bool stopped = false;
    if (ReadAllByStrips(&stopped)) return true;
    if (stopped) return false;
    int32_t perStep[4] = {0, 0, 0, 0}, next[4] = {0, 0, 0, 0};
    for (int32_t i = 0; i < n; ++i) perStep[i] = int32_t(m_nBlockRows[i] / minRows);
    const auto produceRow = [&](int32_t i, int32_t row) {
        QELBHJCOEFBLOCK* dst = m_ComponentRows[std::size_t(i)].get() + int64_t(row) * m_nBlocksPerRow[i];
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
    return m_ComponentRows[std::size_t(component)].get() + int64_t(row) * m_nBlocksPerRow[component];
}

bool QelBHJCoefReadBuffer::ReadAllByStrips(bool* stopped) {
    *stopped = false;
    const QELBHJIMAGEINFO& img = m_pJpegInfo->image;
    const QELBHJPEGINFO::MCUINFO& m = m_pJpegInfo->mcuInfo;
    if (img.componentCount != 3 || m.maxH < 1 || m.maxV < 1) return false;
    for (int32_t i = 0; i < 3; ++i)
        if (m_nBlockRows[i] != m.v[i] * m.mcuRows || m_nBlocksPerRow[i] != m.h[i] * m.mcusPerRow) return false;
    const int64_t stripWidth = int64_t(m.mcusPerRow) * 8 * m.maxH, stripHeight = 8 * int64_t(m.maxV);
    if (stripWidth > INT32_MAX / 4) return false;
    std::unique_ptr<int16_t[]> strip(new (std::nothrow) int16_t[size_t(3 * stripWidth * stripHeight)]);
    if (!strip) return false;
    int16_t* const planes[3] = {strip.get(), strip.get() + stripWidth * stripHeight,
                                strip.get() + 2 * stripWidth * stripHeight};
    const int32_t width = img.width, height = img.height;
    const bool centred = m_nYCbCrPositioning == 1;
    int32_t samples[64];
    int32_t wide[64 * 4];
    for (int32_t row = 0; row < m.mcuRows; ++row) {
        const int32_t y0 = int32_t(row * stripHeight);
        if (!m_pReader->GetImageYCC(0, y0, int32_t(stripWidth), int32_t(stripHeight), planes, int32_t(stripWidth))) {
            // A source that stops offering the pass part-way: its rows cannot be mixed with
            // block requests, so the store fails.
            *stopped = row > 0;
            return false;
        }
        for (int32_t i = 0; i < 3; ++i) {
            const int32_t hr = img.components[i].hRatio, vr = img.components[i].vRatio;
            const int32_t bw = 8 * hr, bh = 8 * vr;
            const QelBHJFDCT& fdct = m_FDCTs[i];
            for (int32_t k = 0; k < m.v[i]; ++k) {
                const int32_t by = row * m.v[i] + k;
                QELBHJCOEFBLOCK* dst = m_ComponentRows[size_t(i)].get() + int64_t(by) * m_nBlocksPerRow[i];
                const int32_t sy = k * bh;
                for (int32_t bx = 0; bx < m_nBlocksPerRow[i]; ++bx) {
                    const int32_t sx = bx * bw;
                    const int16_t* src = planes[i] + int64_t(sy) * stripWidth + sx;
                    // A block wholly beyond the picture is what the source gives for it: zeros.
                    if (sx >= width || y0 + sy >= height) {
                        std::memset(samples, 0, sizeof(samples));
                    } else if (hr > 1 || vr > 1) {
#if defined(__SSE2__)
                        if (centred && hr == 2) {
                            ReduceCentred16(src, int32_t(stripWidth), samples, vr);
                        } else
#endif
                        {
                            for (int32_t r = 0; r < bh; ++r)
                                for (int32_t c = 0; c < bw; ++c)
                                    wide[r * bw + c] = WholeLevel(src[int64_t(r) * stripWidth + c]);
                            Subsample(wide, samples, hr, vr);
                        }
                    } else if (fdct.m_ProcessQuality == 2) {
                        fdct.FDCTQuantizeFloat(src, int32_t(stripWidth), dst + bx, true);
                        continue;
                    } else {
                        for (int32_t r = 0; r < 8; ++r)
                            for (int32_t c = 0; c < 8; ++c) samples[8 * r + c] = WholeLevel(src[int64_t(r) * stripWidth + c]);
                    }
                    TransformBlock(samples, i, dst + bx, true);
                }
                QelBHJFDCT::StoreFence();
                if (!Account(m_nBlocksPerRow[i])) {
                    *stopped = true;
                    return false;
                }
            }
        }
    }
    return true;
}
