// Counting and encoding of the blocks of a scan. Each scan kind walks its block once, in a
// template shared by the collector and the encoder: the collector's sink counts the symbols, the
// encoder's sink writes them with their additional bits, so both see the same symbols in the
// same order.
#include <algorithm>
#include <cstdlib>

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

// One sequential block: the DC difference, then the AC run-length symbols.
template <class Sink>
void WalkSequential(const QELBHJCOEFBLOCK& block, int16_t& lastDC, Sink& sink) {
    const int16_t dc = block.coef[0];
    sink.DC(int16_t(dc - lastDC));
    lastDC = dc;
    int32_t r = 0;
    for (int32_t k = 1; k < 64; ++k) {
        const int32_t v = block.coef[ZZ::zigzagtable[k]];
        if (v == 0) {
            ++r;
            continue;
        }
        for (; r > 15; r -= 16) sink.Symbol(0xF0);
        const int32_t c = ClampAC(v);
        const int32_t n = QelBHJCategory(c);
        sink.Symbol((r << 4) + n, ExtraBits(c, n), n);
        r = 0;
    }
    if (r > 0) sink.Symbol(0x00);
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
    int32_t r = 0;
    for (int32_t k = scan.spectralStart; k <= scan.spectralEnd; ++k) {
        const int32_t v = block.coef[ZZ::zigzagtable[k]];
        if (v == 0) {
            ++r;
            continue;
        }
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
    if (r > 0 && sink.AddToRun(0)) sink.FlushEOBRUN();
}

// One block of a progressive AC refinement scan.
template <class Sink>
void WalkACRefine(const QELBHJCOEFBLOCK& block, const QELBHJPEGINFO::SCANINFO& scan, Sink& sink) {
    const int32_t al = scan.approxLow;
    const int32_t ss = scan.spectralStart;
    const int32_t se = scan.spectralEnd;
    int32_t a[64];
    int32_t eob = 0;
    for (int32_t k = ss; k <= se; ++k) {
        a[k] = int32_t(uint16_t(std::abs(int32_t(block.coef[ZZ::zigzagtable[k]])))) >> al;
        if (a[k] == 1) eob = k;
    }
    int32_t r = 0;
    sink.BeginBlock();
    for (int32_t k = ss; k <= se; ++k) {
        if (a[k] == 0) {
            ++r;
            continue;
        }
        while (r > 15 && k <= eob) {
            sink.FlushEOBRUN();
            sink.Symbol(0xF0);
            r -= 16;
            sink.PutBlockBits();
        }
        if (a[k] > 1) {
            sink.BufferBit(a[k] & 1);
            continue;
        }
        sink.FlushEOBRUN();
        sink.Symbol((r << 4) + 1, block.coef[ZZ::zigzagtable[k]] > 0 ? 1u : 0u, 1);
        sink.PutBlockBits();
        r = 0;
    }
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

// The encoder's sink: writes symbols, additional bits and correction bits.
struct WriteSink {
    QelBHJHuffmanEncoder& e;
    int32_t blockBase;  // where this block's correction bits start in the store
    int32_t blockBits;  // how many there are

    void DC(int16_t diff) {
        const int32_t n = QelBHJCategory(diff);
        e.PutSymbol(e.m_pTable->DC(), n, ExtraBits(diff, n), n);
    }
    void Symbol(int32_t s, uint32_t bits = 0, int32_t n = 0) {
        e.PutSymbol(e.m_pTable->AC(), s, bits, n);
    }
    void FlushEOBRUN() { e.FlushEOBRUN(); }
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
        for (int32_t i = 0; i < blockBits; ++i)
            e.m_pBitBuffer->WriteBits(uint32_t(e.m_CorrectionBits[blockBase + i]) & 1, 1);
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
    const QelBHJHuffCTable::Entry& e = half[symbol];
    // A symbol without a code would leave a stream that no decoder can follow.
    if (e.m_Length == 0) QelBHError::Throw(QelBHJXERR(QelBHError::kUnsupported));
    if (e.m_Length + extraCount <= 24) {
        m_pBitBuffer->WriteBits((uint32_t(e.m_Code) << extraCount) | extra,
                                uint32_t(e.m_Length + extraCount));
    } else {
        m_pBitBuffer->WriteBits(uint32_t(e.m_Code), uint32_t(e.m_Length));
        m_pBitBuffer->WriteBits(extra, uint32_t(extraCount));
    }
}

void QelBHJHuffmanEncoder::EncodeSequencial(const QELBHJCOEFBLOCK& block) {
    WriteSink sink{*this, 0, 0};
    WalkSequential(block, m_LastDC, sink);
}

void QelBHJHuffmanEncoder::EncodeDC(const QELBHJCOEFBLOCK& block) {
    WriteSink sink{*this, 0, 0};
    WalkDCFirst(block, m_pScan->approxLow, m_LastDC, sink);
}

void QelBHJHuffmanEncoder::EncodeDCRefine(const QELBHJCOEFBLOCK& block) {
    m_pBitBuffer->WriteBits(uint32_t(block.coef[0] >> m_pScan->approxLow) & 1, 1);
}

void QelBHJHuffmanEncoder::EncodeAC(const QELBHJCOEFBLOCK& block) {
    WriteSink sink{*this, 0, 0};
    WalkACFirst(block, *m_pScan, sink);
}

void QelBHJHuffmanEncoder::EncodeACRefine(const QELBHJCOEFBLOCK& block) {
    WriteSink sink{*this, 0, 0};
    WalkACRefine(block, *m_pScan, sink);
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
    if (m_EOBRUN > 0) {
        const int32_t n = Log2(uint32_t(m_EOBRUN));
        PutSymbol(m_pTable->AC(), n << 4, uint32_t(m_EOBRUN) & ((1u << n) - 1), n);
        for (int32_t i = 0; i < m_CorrectionBitCount; ++i)
            m_pBitBuffer->WriteBits(uint32_t(m_CorrectionBits[i]) & 1, 1);
    }
    m_EOBRUN = 0;
    m_CorrectionBitCount = 0;
}
