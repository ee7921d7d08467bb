// Decoding the blocks of a scan with single-level Huffman look-ups.
#include "qelbh/jpeg/QelBHJHuffman.h"

namespace {

using ZZ = QELBHJPEGINFO;

[[noreturn]] void ThrowBadCode() {
    QelBHError::Throw(QelBHJXPROBLEM(QelBHError::kBadHuffmanCode));
}

}  // namespace

const int32_t QelBHJHuffmanDecoder::m_topbit[16] = {0,   1,   2,    4,    8,    16,   32,   64,
                                                    128, 256, 512,  1024, 2048, 4096, 8192, 16384};
const int32_t QelBHJHuffmanDecoder::m_negate[16] = {0,   1,   3,    7,    15,   31,   63,    127,
                                                    255, 511, 1023, 2047, 4095, 8191, 16383, 32767};

QelBHJHuffmanDecoder::QelBHJHuffmanDecoder() noexcept
    : m_pBitBuffer(nullptr),
      m_pScan(nullptr),
      m_pACTable(nullptr),
      m_pDCTable(nullptr),
      m_LastDC(0),
      m_EOBRUN(0),
      m_Decode(&QelBHJHuffmanDecoder::DecodeSequencial) {}

QelBHJHuffmanDecoder::~QelBHJHuffmanDecoder() = default;

void QelBHJHuffmanDecoder::Configure(QelBHJReadBitBuffer* bits, const QELBHJPEGINFO::SCANINFO& scan,
                                     const QelBHJHuffDTable* dcTable,
                                     const QelBHJHuffDTable* acTable, bool dcOnly) {
    if (scan.spectralStart < 0 || scan.spectralStart > 63 || scan.spectralEnd > 63 ||
        scan.approxLow < 0 || scan.approxLow > 15 || scan.approxHigh < 0 || scan.approxHigh > 15)
        QelBHError::Throw(QelBHJXPROBLEM(QelBHError::kBadScanComponents));
    m_pBitBuffer = bits;
    m_pScan = &scan;
    m_pDCTable = dcTable;
    m_pACTable = acTable;
    m_LastDC = 0;
    m_EOBRUN = 0;
    if (scan.spectralStart == 0 && scan.spectralEnd == 63)
        m_Decode = dcOnly ? &QelBHJHuffmanDecoder::DecodeSeqDCOnly
                          : &QelBHJHuffmanDecoder::DecodeSequencial;
    else if (scan.spectralStart == 0)
        m_Decode = scan.approxHigh ? &QelBHJHuffmanDecoder::DecodeDCRefine
                                   : &QelBHJHuffmanDecoder::DecodeDC;
    else
        m_Decode = scan.approxHigh ? &QelBHJHuffmanDecoder::DecodeACRefine
                                   : &QelBHJHuffmanDecoder::DecodeAC;
}

// One symbol: a look-up of m_MaxLength bits (zeros beyond a marker), then its code is taken.
inline int32_t QelBHJHuffmanDecoder::DecodeSymbol(const QelBHJHuffDTable* table) {
    QelBHJReadBitBuffer* const bb = m_pBitBuffer;
    const int32_t max = table->m_MaxLength;
    if (bb->m_BitCount < max) bb->FillBuffer();
    const uint32_t entry = table->m_pLookup[bb->m_Bits >> (32 - max)];
    const int32_t length = int32_t(entry >> 8);
    if (length == 0) ThrowBadCode();
    bb->m_Bits <<= length;
    bb->m_BitCount -= length;
    return int32_t(entry & 0xFF);
}

// count bits, 1 to 16, that must be there.
inline int32_t QelBHJHuffmanDecoder::ReceiveBits(int32_t count) {
    QelBHJReadBitBuffer* const bb = m_pBitBuffer;
    if (bb->m_BitCount < count) bb->CheckBits(count);
    const int32_t x = int32_t(bb->m_Bits >> (32 - count));
    bb->m_Bits <<= count;
    bb->m_BitCount -= count;
    return x;
}

namespace {

// The value of the n additional bits x (n = 1..15).
inline int32_t Extend(int32_t x, int32_t n) {
    return (x & QelBHJHuffmanDecoder::m_topbit[n]) ? x : x - QelBHJHuffmanDecoder::m_negate[n];
}

}  // namespace

// A DC difference. With fast, code and additional bits come from one look-up when both lie in
// the peeked bits.
inline int32_t QelBHJHuffmanDecoder::DecodeDCDifference(bool fast) {
    QelBHJReadBitBuffer* const bb = m_pBitBuffer;
    const QelBHJHuffDTable* const table = m_pDCTable;
    const int32_t max = table->m_MaxLength;
    if (bb->m_BitCount < max) bb->FillBuffer();
    const uint32_t peek = bb->m_Bits >> (32 - max);
    const uint32_t entry = table->m_pLookup[peek];
    const int32_t length = int32_t(entry >> 8);
    const int32_t s = int32_t(entry & 0xFF);
    if (length == 0 || s > 15) ThrowBadCode();
    if (s == 0) {
        bb->m_Bits <<= length;
        bb->m_BitCount -= length;
        return 0;
    }
    if (fast && length + s <= max) {
        const int32_t x = int32_t(peek >> (max - length - s)) & ((1 << s) - 1);
        bb->m_Bits <<= length + s;
        bb->m_BitCount -= length + s;
        return Extend(x, s);
    }
    bb->m_Bits <<= length;
    bb->m_BitCount -= length;
    return Extend(ReceiveBits(s), s);
}

void QelBHJHuffmanDecoder::DecodeSequencial(QELBHJCOEFBLOCK& block) {
    m_LastDC = int16_t(m_LastDC + DecodeDCDifference(true));
    block.coef[0] = m_LastDC;
    const QelBHJHuffDTable* const ac = m_pACTable;
    for (int32_t k = 1; k < 64; ++k) {
        int32_t s = DecodeSymbol(ac);
        const int32_t r = s >> 4;
        s &= 15;
        if (s == 0 && r == 0) break;  // end of block
        k += r;
        if (k > 63) ThrowBadCode();
        if (s) block.coef[ZZ::zigzagtable[k]] = int16_t(Extend(ReceiveBits(s), s));
    }
}

void QelBHJHuffmanDecoder::DecodeSeqDCOnly(QELBHJCOEFBLOCK& block) {
    m_LastDC = int16_t(m_LastDC + DecodeDCDifference(false));
    block.coef[0] = m_LastDC;
    QelBHJReadBitBuffer* const bb = m_pBitBuffer;
    const QelBHJHuffDTable* const ac = m_pACTable;
    for (int32_t k = 1; k < 64; ++k) {
        int32_t s = DecodeSymbol(ac);
        const int32_t r = s >> 4;
        s &= 15;
        if (s == 0 && r == 0) break;
        k += r;
        if (s) {
            if (bb->m_BitCount < s) bb->FillBuffer();
            bb->m_Bits <<= s;
            bb->m_BitCount -= s;
        }
    }
}

void QelBHJHuffmanDecoder::DecodeDC(QELBHJCOEFBLOCK& block) {
    m_LastDC = int16_t(m_LastDC + DecodeDCDifference(false));
    block.coef[0] = int16_t(uint32_t(int32_t(m_LastDC)) << m_pScan->approxLow);
}

void QelBHJHuffmanDecoder::DecodeDCRefine(QELBHJCOEFBLOCK& block) {
    if (ReceiveBits(1)) block.coef[0] = int16_t(block.coef[0] | (1 << m_pScan->approxLow));
}

void QelBHJHuffmanDecoder::DecodeAC(QELBHJCOEFBLOCK& block) {
    if (m_EOBRUN > 0) {
        --m_EOBRUN;
        return;
    }
    const int32_t al = m_pScan->approxLow;
    const int32_t se = m_pScan->spectralEnd;
    const QelBHJHuffDTable* const ac = m_pACTable;
    for (int32_t k = m_pScan->spectralStart; k <= se; ++k) {
        int32_t s = DecodeSymbol(ac);
        const int32_t r = s >> 4;
        s &= 15;
        if (s) {
            k += r;  // at most 78: the guard entries of the zigzag table keep it in the block
            const int32_t v = Extend(ReceiveBits(s), s);
            block.coef[ZZ::zigzagtable[k]] = int16_t(uint32_t(v) << al);
        } else if (r == 15) {
            k += 15;
        } else {
            // An end-of-band run of 2^r + (r bits) blocks, this one included.
            int32_t run = 1 << r;
            if (r) run += ReceiveBits(r);
            m_EOBRUN = run - 1;
            break;
        }
    }
}

void QelBHJHuffmanDecoder::DecodeACRefine(QELBHJCOEFBLOCK& block) {
    const int32_t al = m_pScan->approxLow;
    const int32_t se = m_pScan->spectralEnd;
    const int32_t p1 = 1 << al;
    const int32_t m1 = -p1;
    const QelBHJHuffDTable* const ac = m_pACTable;
    int32_t k = m_pScan->spectralStart;

    // A correction bit for a coefficient that is already nonzero.
    auto correct = [&](int16_t& c) {
        if (ReceiveBits(1) && (c & p1) == 0) c = int16_t(c + (c >= 0 ? p1 : m1));
    };

    if (m_EOBRUN <= 0) {
        for (; k <= se; ++k) {
            int32_t s = DecodeSymbol(ac);
            int32_t r = s >> 4;
            s &= 15;
            int32_t value = 0;
            if (s) {
                value = ReceiveBits(1) ? p1 : m1;  // any nonzero category is taken as 1
            } else if (r != 15) {
                m_EOBRUN = 1 << r;
                if (r) m_EOBRUN += ReceiveBits(r);
                break;  // the rest of the band goes with the run
            }
            // Pass over r zero coefficients, correcting the nonzero ones on the way.
            for (; k <= se; ++k) {
                int16_t& c = block.coef[ZZ::zigzagtable[k]];
                if (c != 0) {
                    correct(c);
                } else if (--r < 0) {
                    break;
                }
            }
            // k may have passed the band's end: the guard entry 64 takes the value.
            if (value) block.coef[ZZ::zigzagtable[k]] = int16_t(value);
        }
    }
    if (m_EOBRUN > 0) {
        for (; k <= se; ++k) {
            int16_t& c = block.coef[ZZ::zigzagtable[k]];
            if (c != 0) correct(c);
        }
        --m_EOBRUN;
    }
}

int16_t QelBHJHuffmanDecoder::DecodeLossless() {
    const int32_t s = DecodeSymbol(m_pDCTable);
    if (s > 16) ThrowBadCode();
    if (s == 0) return 0;
    if (s == 16) return int16_t(-32768);
    return int16_t(Extend(ReceiveBits(s), s));
}
