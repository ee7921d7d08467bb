// Counting and encoding of the blocks of a scan. Each scan kind walks its block once, in a
// template shared by the collector and the encoder: the collector's sink counts the symbols, the
// encoder's sink writes them with their additional bits, so both see the same symbols in the
// same order.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "qelbh/jpeg/QelBHJHuffman.h"

namespace {

using ZZ = QELBHJPEGINFO;
constexpr int32_t kMaxEOBRUN = 0x7FFF;
// A refinement run is flushed once more correction bits than this wait, so that the bits of
// one more block (at most 63) still fit in the 1000-entry store.
constexpr int32_t kMaxWaitingCorrectionBits = 937;

int32_t Log2(uint32_t n) {
    return 31 - __builtin_clz(n);
}

// Additional bits of v in category n: the low n bits of v, or of v - 1 when v is negative.
uint32_t ExtraBits(int32_t v, int32_t n) {
    const uint32_t bits = uint32_t(v < 0 ? v - 1 : v);
    return n >= 32 ? bits : bits & ((uint32_t(1) << n) - 1);
}

// AC coefficients have at most 15 magnitude bits (a category of 16 would not fit the symbol's
// four bits): -32768 is coded as -32767.
int32_t ClampAC(int32_t v) {
    return v < -32767 ? -32767 : v;
}

void CheckScan(const QELBHJPEGINFO::SCANINFO& scan) {
    if (scan.spectralStart < 0 || scan.spectralStart > 63 || scan.spectralEnd > 63 ||
        scan.approxLow < 0 || scan.approxLow > 15 || scan.approxHigh < 0 || scan.approxHigh > 15)
        QelBHError::Throw(QelBHJXPROBLEM(QelBHError::kBadScanComponents));
}

// The coefficients of a block in zigzag order, and a mask with bit k set where coefficient k is
// not zero. The walks below go from one nonzero coefficient to the next through the mask, so
// that the zeros between cost no test each: the runs of zeros in image data are unpredictable.
struct ZigzagBlock {
    alignas(16) int16_t z[64];
    uint64_t nonzero;

    explicit ZigzagBlock(const QELBHJCOEFBLOCK& block) {
        for (int32_t k = 0; k < 64; ++k) z[k] = block.coef[ZZ::zigzagtable[k]];
#if defined(__SSE2__)
        const __m128i zero = _mm_setzero_si128();
        uint64_t zeros = 0;
        for (int32_t i = 0; i < 8; ++i) {
            const __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(z + 8 * i));
            const __m128i eq = _mm_cmpeq_epi16(v, zero);
            zeros |= uint64_t(uint32_t(_mm_movemask_epi8(_mm_packs_epi16(eq, eq))) & 0xFF) << (8 * i);
        }
        nonzero = ~zeros;
#else
        nonzero = 0;
        for (int32_t k = 0; k < 64; ++k) nonzero |= uint64_t(z[k] != 0) << k;
#endif
    }
};

// A sequential block needs only its nonzero coefficients in zigzag order: the mask of them is
// found in natural order (eight compares) and carried to zigzag order a byte at a time through
// tables, sparing the copy of all 64 coefficients.
struct ZigzagMask {
    uint64_t byByte[8][256];  // [natural byte j][its bits]: the same coefficients' zigzag bits

    static const ZigzagMask& Get() {
        static const ZigzagMask table;
        return table;
    }

    uint64_t Nonzero(const QELBHJCOEFBLOCK& block) const noexcept {
        uint64_t mask = 0;
        for (int32_t j = 0; j < 8; ++j) mask |= byByte[j][NaturalByte(block, j)];
        return mask;
    }

private:
    ZigzagMask() noexcept {
        int32_t zigzagOf[64];
        for (int32_t k = 0; k < 64; ++k) zigzagOf[ZZ::zigzagtable[k]] = k;
        for (int32_t j = 0; j < 8; ++j)
            for (int32_t b = 0; b < 256; ++b) {
                uint64_t m = 0;
                for (int32_t t = 0; t < 8; ++t)
                    if (b & (1 << t)) m |= uint64_t(1) << zigzagOf[8 * j + t];
                byByte[j][b] = m;
            }
    }
    // Bit t set where coefficient 8 j + t is not zero.
    static uint32_t NaturalByte(const QELBHJCOEFBLOCK& block, int32_t j) noexcept {
#if defined(__SSE2__)
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block.coef + 8 * j));
        const __m128i eq = _mm_cmpeq_epi16(v, _mm_setzero_si128());
        return ~uint32_t(_mm_movemask_epi8(_mm_packs_epi16(eq, eq))) & 0xFF;
#else
        uint32_t b = 0;
        for (int32_t t = 0; t < 8; ++t) b |= uint32_t(block.coef[8 * j + t] != 0) << t;
        return b;
#endif
    }
};

// Bits start to end of a mask.
uint64_t Band(int32_t start, int32_t end) {
    const uint64_t upTo = end >= 63 ? ~uint64_t(0) : (uint64_t(1) << (end + 1)) - 1;
    return upTo & ~((uint64_t(1) << start) - 1);
}

// One sequential block: the DC difference, then the AC run-length symbols.
template <class Sink>
void WalkSequential(const QELBHJCOEFBLOCK& block, int16_t& lastDC, Sink& sink) {
    const int16_t dc = block.coef[0];
    sink.DC(int16_t(dc - lastDC));
    lastDC = dc;
    uint64_t mask = ZigzagMask::Get().Nonzero(block) & ~uint64_t(1);
    int32_t prev = 0;
    while (mask) {
        const int32_t k = __builtin_ctzll(mask);
        mask &= mask - 1;
        int32_t r = k - prev - 1;
        for (; r > 15; r -= 16) sink.Symbol(0xF0);
        const int32_t c = ClampAC(block.coef[ZZ::zigzagtable[k]]);
        const int32_t n = QelBHJCategory(c);
        sink.Symbol((r << 4) + n, ExtraBits(c, n), n);
        prev = k;
    }
    if (prev < 63) sink.Symbol(0x00);
}

// One block of a progressive DC first scan.
template <class Sink>
void WalkDCFirst(const QELBHJCOEFBLOCK& block, int32_t al, int16_t& lastDC, Sink& sink) {
    const int16_t dc = int16_t(int32_t(block.coef[0]) >> al);
    sink.DC(int16_t(dc - lastDC));
    lastDC = dc;
}

// One block of a progressive AC first scan. A nonzero coefficient ends the pending run and its
// preceding zeros are sent as 0xF0 before the point transform decides whether it is still
// nonzero.
template <class Sink>
void WalkACFirst(const QELBHJCOEFBLOCK& block, const QELBHJPEGINFO::SCANINFO& scan, Sink& sink) {
    const int32_t al = scan.approxLow;
    const int32_t end = scan.spectralEnd;
    if (scan.spectralStart > end) return;
    const ZigzagBlock zb(block);
    uint64_t mask = zb.nonzero & Band(scan.spectralStart, end);
    int32_t r = 0;
    int32_t prev = scan.spectralStart - 1;
    while (mask) {
        const int32_t k = __builtin_ctzll(mask);
        mask &= mask - 1;
        r += k - prev - 1;
        prev = k;
        const int32_t v = zb.z[k];
        sink.FlushEOBRUN();
        for (; r > 15; r -= 16) sink.Symbol(0xF0);
        const int32_t t = std::min(std::abs(v), 32767) >> al;
        if (t == 0) {
            ++r;
            continue;
        }
        const int32_t n = QelBHJCategory(t);
        sink.Symbol((r << 4) + n, uint32_t(v < 0 ? ~t : t) & ((1u << n) - 1), n);
        r = 0;
    }
    r += end - prev;
    if (r > 0 && sink.AddToRun(0)) sink.FlushEOBRUN();
}

// The point-transformed magnitudes of a refinement scan's band, |coefficient| >> Al taken on
// the 16-bit magnitude, with masks by zigzag position of those that are not zero and of those
// that are exactly 1.
struct RefineBlock {
    alignas(16) uint16_t a[64];
    uint64_t nonzero;
    uint64_t one;

    RefineBlock(const QELBHJCOEFBLOCK& block, int32_t al) {
        alignas(16) int16_t z[64];
        for (int32_t k = 0; k < 64; ++k) z[k] = block.coef[ZZ::zigzagtable[k]];
#if defined(__SSE2__)
        const __m128i zero = _mm_setzero_si128();
        const __m128i oneVec = _mm_set1_epi16(1);
        const __m128i shift = _mm_cvtsi32_si128(al);
        uint64_t zeros = 0, ones = 0;
        for (int32_t i = 0; i < 8; ++i) {
            const __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(z + 8 * i));
            // max(v, -v) is the magnitude; -32768 stays 0x8000, which read unsigned is 32768.
            const __m128i mag = _mm_srl_epi16(_mm_max_epi16(v, _mm_sub_epi16(zero, v)), shift);
            _mm_store_si128(reinterpret_cast<__m128i*>(a + 8 * i), mag);
            const __m128i isZero = _mm_cmpeq_epi16(mag, zero);
            const __m128i isOne = _mm_cmpeq_epi16(mag, oneVec);
            zeros |= uint64_t(uint32_t(_mm_movemask_epi8(_mm_packs_epi16(isZero, isZero))) & 0xFF) << (8 * i);
            ones |= uint64_t(uint32_t(_mm_movemask_epi8(_mm_packs_epi16(isOne, isOne))) & 0xFF) << (8 * i);
        }
        nonzero = ~zeros;
        one = ones;
#else
        nonzero = one = 0;
        for (int32_t k = 0; k < 64; ++k) {
            a[k] = uint16_t(uint16_t(std::abs(int32_t(z[k]))) >> al);
            nonzero |= uint64_t(a[k] != 0) << k;
            one |= uint64_t(a[k] == 1) << k;
        }
#endif
    }
};

// One block of a progressive AC refinement scan: coefficients that become nonzero in this pass
// (magnitude 1) are coded with their runs; the others that are nonzero give correction bits.
template <class Sink>
void WalkACRefine(const QELBHJCOEFBLOCK& block, const QELBHJPEGINFO::SCANINFO& scan, Sink& sink) {
    const int32_t ss = scan.spectralStart;
    const int32_t se = scan.spectralEnd;
    sink.BeginBlock();
    if (ss > se) return;
    const RefineBlock rb(block, scan.approxLow);
    const uint64_t band = Band(ss, se);
    uint64_t mask = rb.nonzero & band;
    const uint64_t ones = rb.one & band;
    const int32_t eob = ones ? 63 - __builtin_clzll(ones) : 0;  // the last new coefficient
    int32_t r = 0;
    int32_t prev = ss - 1;
    while (mask) {
        const int32_t k = __builtin_ctzll(mask);
        mask &= mask - 1;
        r += k - prev - 1;
        prev = k;
        while (r > 15 && k <= eob) {
            sink.FlushEOBRUN();
            sink.Symbol(0xF0);
            r -= 16;
            sink.PutBlockBits();
        }
        if (rb.a[k] > 1) {
            sink.BufferBit(rb.a[k] & 1);
            continue;
        }
        sink.FlushEOBRUN();
        sink.Symbol((r << 4) + 1, block.coef[ZZ::zigzagtable[k]] > 0 ? 1u : 0u, 1);
        sink.PutBlockBits();
        r = 0;
    }
    r += se - prev;
    if ((r > 0 || sink.BlockBits() > 0) && sink.AddToRun(sink.BlockBits())) sink.FlushEOBRUN();
}

// ---------------------------------------------------------------------------------------------
// The collector's sink: counts symbols.

struct CountSink {
    uint32_t* dc;
    uint32_t* ac;
    QelBHJHuffmanCollector::QelBHWork& work;
    int32_t blockBits = 0;

    void DC(int16_t diff) { ++dc[QelBHJCategory(diff)]; }
    void Symbol(int32_t s, uint32_t = 0, int32_t = 0) { ++ac[s]; }
    void FlushEOBRUN() {
        if (work.m_EOBRUN > 0) ++ac[Log2(uint32_t(work.m_EOBRUN)) << 4];
        work.m_EOBRUN = 0;
        work.m_CorrectionBitCount = 0;
    }
    bool AddToRun(int32_t bits) {
        ++work.m_EOBRUN;
        work.m_CorrectionBitCount += bits;
        blockBits = 0;
        return work.m_EOBRUN >= kMaxEOBRUN || work.m_CorrectionBitCount > kMaxWaitingCorrectionBits;
    }
    void BeginBlock() { blockBits = 0; }
    void BufferBit(int32_t) { ++blockBits; }
    void PutBlockBits() { blockBits = 0; }
    int32_t BlockBits() const { return blockBits; }
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// QelBHJHuffmanCollector

QelBHJHuffmanCollector::QelBHJHuffmanCollector() noexcept
    : m_Count(&QelBHJHuffmanCollector::EncodeSequencial), m_DCFreq{}, m_ACFreq{}, m_pScan(nullptr) {}

QelBHJHuffmanCollector::~QelBHJHuffmanCollector() = default;

void QelBHJHuffmanCollector::Configure(const QELBHJPEGINFO::SCANINFO& scan) {
    CheckScan(scan);
    m_pScan = &scan;
    if (scan.spectralStart == 0 && scan.spectralEnd == 63)
        m_Count = &QelBHJHuffmanCollector::EncodeSequencial;
    else if (scan.spectralStart == 0)
        m_Count = scan.approxHigh ? &QelBHJHuffmanCollector::EncodeDCRefine
                                  : &QelBHJHuffmanCollector::EncodeDC;
    else
        m_Count = scan.approxHigh ? &QelBHJHuffmanCollector::EncodeACRefine
                                  : &QelBHJHuffmanCollector::EncodeAC;
}

void QelBHJHuffmanCollector::EncodeSequencial(const QELBHJCOEFBLOCK& block, QelBHWork& work) {
    CountSink sink{m_DCFreq, m_ACFreq, work};
    WalkSequential(block, work.m_LastDC, sink);
}

void QelBHJHuffmanCollector::EncodeDC(const QELBHJCOEFBLOCK& block, QelBHWork& work) {
    CountSink sink{m_DCFreq, m_ACFreq, work};
    WalkDCFirst(block, m_pScan->approxLow, work.m_LastDC, sink);
}

void QelBHJHuffmanCollector::EncodeDCRefine(const QELBHJCOEFBLOCK&, QelBHWork&) {}

void QelBHJHuffmanCollector::EncodeAC(const QELBHJCOEFBLOCK& block, QelBHWork& work) {
    CountSink sink{m_DCFreq, m_ACFreq, work};
    WalkACFirst(block, *m_pScan, sink);
}

void QelBHJHuffmanCollector::EncodeACRefine(const QELBHJCOEFBLOCK& block, QelBHWork& work) {
    CountSink sink{m_DCFreq, m_ACFreq, work};
    WalkACRefine(block, *m_pScan, sink);
}

void QelBHJHuffmanCollector::FlushEOBRUN(QelBHWork& work) {
    CountSink sink{m_DCFreq, m_ACFreq, work};
    sink.FlushEOBRUN();
}

// ---------------------------------------------------------------------------------------------
// QelBHJHuffmanEncoder

namespace {

// The bit writer's pending bits held in a 64-bit register while a block is coded; whole bytes
// go to the writer's output (with a zero after every 0xFF) when the register fills, and at the
// end (Finish) the fewer than 8 bits left go back to the writer.
class LocalWriter {
public:
    explicit LocalWriter(QelBHJWriteBitBuffer* w) noexcept
        : m_w(w),
          m_acc(w->m_BitCount > 0 ? uint64_t(w->m_Bits >> (32 - w->m_BitCount)) : 0),
          m_count(w->m_BitCount > 0 ? w->m_BitCount : 0) {}
    LocalWriter(const LocalWriter&) = delete;
    LocalWriter& operator=(const LocalWriter&) = delete;

    // n bits, 1 to 32, of value (no bits above n).
    __attribute__((always_inline)) void Put(uint32_t value, int32_t n) {
        if (m_count + n > 64) Drain();
        m_acc = (m_acc << n) | value;
        m_count += n;
    }
    // One symbol of a table half with its additional bits; a symbol without a code raises 4097,
    // as it would leave a stream that no decoder can follow.
    __attribute__((always_inline)) void Symbol(const QelBHJHuffCTable::Entry* half, int32_t symbol,
                                               uint32_t extra, int32_t extraCount) {
        const QelBHJHuffCTable::Entry& e = half[symbol];
        if (e.m_Length == 0) NoCode();
        Put((uint32_t(e.m_Code) << extraCount) | extra, e.m_Length + extraCount);
    }
    void Finish() {
        Drain();
        m_w->m_Bits = m_count ? uint32_t(m_acc << (32 - m_count)) : 0;
        m_w->m_BitCount = m_count;
    }

private:
    __attribute__((noinline)) void Drain() {
        // At most 8 bytes and 8 stuffed zeros: straight into the staging block when it has
        // room for them.
        QelBHJWriteSimpleBuffer* const stage = m_w->m_pStage;
        if (stage && stage->m_End - stage->m_Cur >= 16) {
            uint8_t* out = stage->m_Cur;
            if (m_count >= 8) {
                // The whole bytes left-aligned; when none of them is 0xFF (no stuffing) all eight
                // bytes are stored at once and the output advances by the whole ones.
                const int32_t whole = m_count >> 3;
                const uint64_t top = m_acc << (64 - m_count);
                const uint64_t tail = whole == 8 ? 0 : ~uint64_t(0) >> (8 * whole);
                const uint64_t v = ~top | tail;  // a zero byte where a whole byte is 0xFF
                if (((v - 0x0101010101010101ull) & ~v & 0x8080808080808080ull) == 0) {
                    const uint64_t be = __builtin_bswap64(top);
                    std::memcpy(out, &be, 8);
                    out += whole;
                    m_count -= 8 * whole;
                }
            }
            while (m_count >= 8) {
                const uint32_t b = uint32_t(m_acc >> (m_count - 8)) & 0xFF;
                m_count -= 8;
                *out++ = uint8_t(b);
                if (b == 0xFF) *out++ = 0;
            }
            stage->m_Cur = out;
            if (out == stage->m_End) stage->Flush();
            m_acc &= (uint64_t(1) << m_count) - 1;
            return;
        }
        while (m_count >= 8) {
            const uint32_t b = uint32_t(m_acc >> (m_count - 8)) & 0xFF;
            m_count -= 8;
            Emit(b);
            if (b == 0xFF) Emit(0);
        }
        m_acc &= (uint64_t(1) << m_count) - 1;
    }
    void Emit(uint32_t b) {
        QelBHJWriteSimpleBuffer* const stage = m_w->m_pStage;
        if (stage) {
            *stage->m_Cur++ = uint8_t(b);
            if (stage->m_Cur == stage->m_End) stage->Flush();
        } else {
            m_w->m_Output->WriteByte(b);
        }
    }
    [[noreturn]] __attribute__((noinline)) void NoCode() {
        Finish();
        QelBHError::Throw(QelBHJXERR(QelBHError::kUnsupported));
    }

    QelBHJWriteBitBuffer* const m_w;
    uint64_t m_acc;  // pending bits, right-aligned
    int32_t m_count;
};

// Writes stored correction bits (the low bit of each entry), up to 24 in one go.
void PutBits(LocalWriter& w, const int16_t* bits, int32_t count) {
    for (int32_t i = 0; i < count;) {
        const int32_t n = std::min(24, count - i);
        uint32_t v = 0;
        for (int32_t j = 0; j < n; ++j) v = (v << 1) | (uint32_t(bits[i + j]) & 1);
        w.Put(v, n);
        i += n;
    }
}

// Writes the pending end-of-band run, its extra bits and the correction bits waiting with it.
void WriteRun(QelBHJHuffmanEncoder& e, LocalWriter& w) {
    if (e.m_EOBRUN > 0) {
        const int32_t n = Log2(uint32_t(e.m_EOBRUN));
        w.Symbol(e.m_pTable->AC(), n << 4, uint32_t(e.m_EOBRUN) & ((1u << n) - 1), n);
        PutBits(w, e.m_CorrectionBits.GetData(), e.m_CorrectionBitCount);
    }
    e.m_EOBRUN = 0;
    e.m_CorrectionBitCount = 0;
}

// The encoder's sink: writes symbols, additional bits and correction bits.
struct WriteSink {
    QelBHJHuffmanEncoder& e;
    LocalWriter w;
    int32_t blockBase = 0;  // where this block's correction bits start in the store
    int32_t blockBits = 0;  // how many there are

    explicit WriteSink(QelBHJHuffmanEncoder& encoder) : e(encoder), w(encoder.m_pBitBuffer) {}
    ~WriteSink() = default;

    void DC(int16_t diff) {
        const int32_t n = QelBHJCategory(diff);
        w.Symbol(e.m_pTable->DC(), n, ExtraBits(diff, n), n);
    }
    void Symbol(int32_t s, uint32_t bits = 0, int32_t n = 0) { w.Symbol(e.m_pTable->AC(), s, bits, n); }
    void FlushEOBRUN() { WriteRun(e, w); }
    bool AddToRun(int32_t bits) {
        ++e.m_EOBRUN;
        e.m_CorrectionBitCount += bits;  // this block's bits stay behind the earlier ones
        blockBits = 0;
        return e.m_EOBRUN >= kMaxEOBRUN || e.m_CorrectionBitCount > kMaxWaitingCorrectionBits;
    }
    void BeginBlock() {
        blockBase = e.m_CorrectionBitCount;
        blockBits = 0;
    }
    void BufferBit(int32_t bit) { e.m_CorrectionBits[blockBase + blockBits++] = int16_t(bit); }
    void PutBlockBits() {
        PutBits(w, e.m_CorrectionBits.GetData() + blockBase, blockBits);
        // The earlier blocks' bits went out with the run flushed before: the store is empty.
        blockBase = e.m_CorrectionBitCount;
        blockBits = 0;
    }
    int32_t BlockBits() const { return blockBits; }
};

}  // namespace

QelBHJHuffmanEncoder::QelBHJHuffmanEncoder() noexcept
    : m_Encode(&QelBHJHuffmanEncoder::EncodeSequencial),
      m_pBitBuffer(nullptr),
      m_pTable(nullptr),
      m_LastDC(0),
      m_EOBRUN(0),
      m_pScan(nullptr),
      m_CorrectionBitCount(0) {}

QelBHJHuffmanEncoder::~QelBHJHuffmanEncoder() = default;

void QelBHJHuffmanEncoder::Configure(QelBHJWriteBitBuffer* bits, const QELBHJPEGINFO::SCANINFO& scan,
                                     const QelBHJHuffCTable* table) {
    CheckScan(scan);
    m_pBitBuffer = bits;
    m_pScan = &scan;
    m_pTable = table;
    if (scan.spectralStart == 0 && scan.spectralEnd == 63) {
        m_Encode = &QelBHJHuffmanEncoder::EncodeSequencial;
    } else if (scan.spectralStart == 0) {
        m_Encode = scan.approxHigh ? &QelBHJHuffmanEncoder::EncodeDCRefine
                                   : &QelBHJHuffmanEncoder::EncodeDC;
    } else if (scan.approxHigh == 0) {
        m_Encode = &QelBHJHuffmanEncoder::EncodeAC;
    } else {
        m_Encode = &QelBHJHuffmanEncoder::EncodeACRefine;
        if (!m_CorrectionBits.GetData() && !m_CorrectionBits.New(kCorrectionBitCapacity))
            QelBHError::Throw(QelBHJXERR(QelBHError::kNoMemory));
    }
}

void QelBHJHuffmanEncoder::PutSymbol(const QelBHJHuffCTable::Entry* half, int32_t symbol,
                                     uint32_t extra, int32_t extraCount) {
    LocalWriter w(m_pBitBuffer);
    w.Symbol(half, symbol, extra, extraCount);
    w.Finish();
}

void QelBHJHuffmanEncoder::EncodeSequencial(const QELBHJCOEFBLOCK& block) {
    WriteSink sink(*this);
    WalkSequential(block, m_LastDC, sink);
    sink.w.Finish();
}

namespace {

// The sink of blocks coded in a row: one bit register for all of them, each block's table.
struct SequentialSink {
    const QelBHJHuffCTable* table;
    LocalWriter& w;

    void DC(int16_t diff) {
        const int32_t n = QelBHJCategory(diff);
        w.Symbol(table->DC(), n, ExtraBits(diff, n), n);
    }
    void Symbol(int32_t s, uint32_t bits = 0, int32_t n = 0) { w.Symbol(table->AC(), s, bits, n); }
};

}  // namespace

void QelBHJHuffmanEncoder::EncodeSequentialBlocks(QelBHJHuffmanEncoder* const* encoders,
                                                  const QELBHJCOEFBLOCK* const* blocks, int32_t count) {
    if (count <= 0) return;
    LocalWriter w(encoders[0]->m_pBitBuffer);
    for (int32_t k = 0; k < count; ++k) {
        SequentialSink sink{encoders[k]->m_pTable, w};
        WalkSequential(*blocks[k], encoders[k]->m_LastDC, sink);
    }
    w.Finish();
}

void QelBHJHuffmanEncoder::EncodeDC(const QELBHJCOEFBLOCK& block) {
    WriteSink sink(*this);
    WalkDCFirst(block, m_pScan->approxLow, m_LastDC, sink);
    sink.w.Finish();
}

void QelBHJHuffmanEncoder::EncodeDCRefine(const QELBHJCOEFBLOCK& block) {
    m_pBitBuffer->Put(uint32_t(block.coef[0] >> m_pScan->approxLow) & 1, 1);
}

void QelBHJHuffmanEncoder::EncodeAC(const QELBHJCOEFBLOCK& block) {
    WriteSink sink(*this);
    WalkACFirst(block, *m_pScan, sink);
    sink.w.Finish();
}

void QelBHJHuffmanEncoder::EncodeACRefine(const QELBHJCOEFBLOCK& block) {
    WriteSink sink(*this);
    WalkACRefine(block, *m_pScan, sink);
    sink.w.Finish();
}

void QelBHJHuffmanEncoder::EncodeLossless(int16_t difference) {
    const int32_t d = difference;
    if (d == -32768) {
        PutSymbol(m_pTable->DC(), 16);  // 32768 modulo 65536: no additional bits
        return;
    }
    const int32_t n = QelBHJCategory(d);
    PutSymbol(m_pTable->DC(), n, ExtraBits(d, n), n);
}

void QelBHJHuffmanEncoder::FlushEOBRUN() {
    LocalWriter w(m_pBitBuffer);
    WriteRun(*this, w);
    w.Finish();
}
