// Decoding the blocks of a scan with single-level Huffman look-ups.
#include <cstring>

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
      m_Decode(&QelBHJHuffmanDecoder::DecodeSequencial),
      m_bDNGVer1(false) {}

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

namespace {

// The bit reader's state held in registers while one block is decoded, in a 64-bit accumulator
// (the next bit in bit 63) so that a fill lasts several symbols. Bytes are taken straight from
// the source's block while they are plain data; a 0xFF byte, the end of the block and everything
// at a marker go through the reader's own filling. The state goes back to the reader (Finish) at
// the end of the block, before a damaged code is reported (Fail) and around every call into the
// reader, whose fields hold the state when it raises: the reader keeps 32 bits, and whole bytes
// read beyond them are handed back to the source's block, which they were taken from.
struct BitState {
    uint64_t bits;
    int32_t count;
    const uint8_t* cur;
};

inline BitState LoadState(const QelBHJReadBitBuffer* bb) noexcept {
    return BitState{uint64_t(bb->m_Bits) << 32, bb->m_BitCount, bb->m_Source->m_Cur};
}

inline void SaveState(QelBHJReadBitBuffer* bb, BitState s) noexcept {
    if (s.count > 32) {
        const int32_t back = (s.count - 32 + 7) >> 3;
        s.cur -= back;
        s.count -= back * 8;
    }
    uint32_t top = uint32_t(s.bits >> 32);
    if (s.count < 32) top &= s.count > 0 ? ~(0xFFFFFFFFu >> s.count) : 0u;
    bb->m_Bits = top;
    bb->m_BitCount = s.count;
    bb->m_Source->m_Cur = s.cur;
}

__attribute__((noinline)) BitState FillSlow(QelBHJReadBitBuffer* bb, BitState s) {
    SaveState(bb, s);
    bb->FillBuffer();
    return LoadState(bb);
}

__attribute__((noinline)) BitState CheckSlow(QelBHJReadBitBuffer* bb, BitState s, int32_t n) {
    SaveState(bb, s);
    bb->CheckBits(n);
    return LoadState(bb);
}

[[noreturn]] __attribute__((noinline)) void FailSlow(QelBHJReadBitBuffer* bb, BitState s) {
    SaveState(bb, s);
    ThrowBadCode();
}

class LocalBits {
public:
    explicit LocalBits(QelBHJReadBitBuffer* bb) noexcept : m_bb(bb) { Set(LoadState(bb)); }
    LocalBits(const LocalBits&) = delete;
    LocalBits& operator=(const LocalBits&) = delete;

    void Finish() noexcept { SaveState(m_bb, State()); }
    [[noreturn]] void Fail() { FailSlow(m_bb, State()); }

    // Tops the accumulator up to more than 56 valid bits when the data allow.
    __attribute__((always_inline)) void Fill() {
        if (m_bb->m_Marker) return;  // zeros from here on, as the reader gives them
        if (m_count < 0) return Refill();
        if (m_end - m_cur >= 8) {
            // Eight bytes at once when none of them is 0xFF (a zero byte in the complement).
            uint64_t w;
            std::memcpy(&w, m_cur, 8);
            w = __builtin_bswap64(w);
            const uint64_t t = ~w;
            if (!((t - 0x0101010101010101ull) & ~t & 0x8080808080808080ull)) {
                const int32_t bytes = (64 - m_count) >> 3;
                const int32_t low = 64 - m_count - 8 * bytes;  // bits below the bytes taken
                m_bits |= (w >> m_count) & ~((uint64_t(1) << low) - 1);
                m_cur += bytes;
                m_count += 8 * bytes;
                return;
            }
        }
        while (m_count <= 56) {
            if (m_cur >= m_end || *m_cur == 0xFF) return Refill();
            m_bits |= uint64_t(*m_cur++) << (56 - m_count);
            m_count += 8;
        }
    }

    // One symbol: the short codes from the small table, the others from the full look-up of
    // m_MaxLength bits (zeros beyond a marker). A pattern no code reaches raises 8192.
    __attribute__((always_inline)) int32_t Symbol(const QelBHJHuffDTable* t) {
        if (m_count < t->m_MaxLength) Fill();
        uint32_t e = t->m_Fast[m_bits >> (64 - QelBHJHuffDTable::kFastBits)];
        if (!e) {
            e = t->m_pLookup[m_bits >> (64 - t->m_MaxLength)];
            if (!(e >> 8)) Fail();
        }
        const int32_t length = int32_t(e >> 8);
        m_bits <<= length;
        m_count -= length;
        return int32_t(e & 0xFF);
    }

    // The top n bits, 1 to 16, without taking them.
    uint32_t Peek(int32_t n) const { return uint32_t(m_bits >> (64 - n)); }
    void Take(int32_t n) {
        m_bits <<= n;
        m_count -= n;
    }

    // n bits, 1 to 16, that must be there.
    __attribute__((always_inline)) int32_t Receive(int32_t n) {
        if (m_count < n) {
            Fill();
            if (m_count < n) Set(CheckSlow(m_bb, State(), n));
        }
        const int32_t x = int32_t(m_bits >> (64 - n));
        m_bits <<= n;
        m_count -= n;
        return x;
    }

    // Passes n bits, 1 to 15, topping the accumulator up first when fewer are held.
    __attribute__((always_inline)) void Skip(int32_t n) {
        if (m_count < n) Fill();
        m_bits <<= n;
        m_count -= n;
    }

    uint64_t m_bits;
    int32_t m_count;

private:
    __attribute__((noinline)) void Refill() { Set(FillSlow(m_bb, State())); }
    BitState State() const noexcept { return BitState{m_bits, m_count, m_cur}; }
    void Set(const BitState& s) noexcept {
        m_bits = s.bits;
        m_count = s.count;
        m_cur = s.cur;
        m_end = m_bb->m_Source->m_End;  // a refill may have brought a new block
    }

    QelBHJReadBitBuffer* const m_bb;
    const uint8_t* m_cur;
    const uint8_t* m_end;
};

// The value of the n additional bits x (n = 1..15): x when its top bit is set, else
// x - (2^n - 1); without a branch, as the sign of image data is unpredictable.
inline int32_t Extend(int32_t x, int32_t n) {
    return x + (((x - QelBHJHuffmanDecoder::m_topbit[n]) >> 31) & -QelBHJHuffmanDecoder::m_negate[n]);
}

// A DC difference. With fast, code and additional bits are taken together when both are held.
inline int32_t DCDifference(LocalBits& b, const QelBHJHuffDTable* table, bool fast) {
    const int32_t max = table->m_MaxLength;
    if (b.m_count < max) b.Fill();
    uint32_t entry = table->m_Fast[b.Peek(QelBHJHuffDTable::kFastBits)];
    if (!entry) entry = table->m_pLookup[b.Peek(max)];
    const int32_t length = int32_t(entry >> 8);
    const int32_t s = int32_t(entry & 0xFF);
    if (length == 0 || s > 15) b.Fail();
    if (s == 0) {
        b.Take(length);
        return 0;
    }
    if (fast && b.m_count >= length + s) {
        const int32_t x = int32_t(b.Peek(length + s)) & ((1 << s) - 1);
        b.Take(length + s);
        return Extend(x, s);
    }
    b.Take(length);
    return Extend(b.Receive(s), s);
}

// One block of a sequential scan with the bits held in b.
inline void SequentialBlock(LocalBits& b, QelBHJHuffmanDecoder& d, QELBHJCOEFBLOCK& block) {
    d.m_LastDC = int16_t(d.m_LastDC + DCDifference(b, d.m_pDCTable, true));
    block.coef[0] = d.m_LastDC;
    const QelBHJHuffDTable* const ac = d.m_pACTable;
    for (int32_t k = 1; k < 64; ++k) {
        // Short codes with small values: run, value and length from one look-up, when the
        // code and its additional bits are all held.
        if (b.m_count < ac->m_MaxLength) b.Fill();
        const int32_t f = ac->m_FastAC[b.Peek(QelBHJHuffDTable::kFastBits)];
        if (f && (f & 15) <= b.m_count) {
            k += (f >> 4) & 15;
            b.Take(f & 15);
            if (k > 63) b.Fail();
            block.coef[ZZ::zigzagtable[k]] = int16_t(f >> 8);
            continue;
        }
        int32_t s = b.Symbol(ac);
        const int32_t r = s >> 4;
        s &= 15;
        if (s == 0 && r == 0) break;  // end of block
        k += r;
        if (k > 63) b.Fail();
        if (s) block.coef[ZZ::zigzagtable[k]] = int16_t(Extend(b.Receive(s), s));
    }
}

}  // namespace

void QelBHJHuffmanDecoder::DecodeSequencial(QELBHJCOEFBLOCK& block) {
    LocalBits b(m_pBitBuffer);
    SequentialBlock(b, *this, block);
    b.Finish();
}

bool QelBHJHuffmanDecoder::DecodeSequentialBlocks(QelBHJHuffmanDecoder* const* decoders,
                                                  QELBHJCOEFBLOCK* const* blocks, int32_t count) {
    if (count <= 0) return true;
    QelBHJReadBitBuffer* const bits = decoders[0]->m_pBitBuffer;
    for (int32_t i = 0; i < count; ++i)
        if (decoders[i]->m_Decode != &QelBHJHuffmanDecoder::DecodeSequencial || decoders[i]->m_pBitBuffer != bits)
            return false;
    // The reader's state is handed back once, after the last block (or when a block raises),
    // which leaves it as block-by-block decoding would.
    LocalBits b(bits);
    for (int32_t i = 0; i < count; ++i) SequentialBlock(b, *decoders[i], *blocks[i]);
    b.Finish();
    return true;
}

bool QelBHJHuffmanDecoder::DecodeSequentialRun(QelBHJHuffmanDecoder* const* decoders, QELBHJCOEFBLOCK* const* first,
                                               const int32_t* step, int32_t count, int32_t mcus, int32_t* done) {
    *done = 0;
    if (count <= 0 || mcus <= 0) return true;
    QelBHJReadBitBuffer* const bits = decoders[0]->m_pBitBuffer;
    for (int32_t i = 0; i < count; ++i)
        if (decoders[i]->m_Decode != &QelBHJHuffmanDecoder::DecodeSequencial || decoders[i]->m_pBitBuffer != bits)
            return false;
    LocalBits b(bits);
    for (int32_t j = 0; j < mcus; ++j) {
        for (int32_t i = 0; i < count; ++i) SequentialBlock(b, *decoders[i], first[i][int64_t(j) * step[i]]);
        *done = j + 1;
    }
    b.Finish();
    return true;
}

void QelBHJHuffmanDecoder::DecodeSeqDCOnly(QELBHJCOEFBLOCK& block) {
    LocalBits b(m_pBitBuffer);
    m_LastDC = int16_t(m_LastDC + DCDifference(b, m_pDCTable, false));
    block.coef[0] = m_LastDC;
    const QelBHJHuffDTable* const ac = m_pACTable;
    for (int32_t k = 1; k < 64; ++k) {
        int32_t s = b.Symbol(ac);
        const int32_t r = s >> 4;
        s &= 15;
        if (s == 0 && r == 0) break;
        k += r;
        if (s) b.Skip(s);
    }
    b.Finish();
}

void QelBHJHuffmanDecoder::DecodeDC(QELBHJCOEFBLOCK& block) {
    LocalBits b(m_pBitBuffer);
    m_LastDC = int16_t(m_LastDC + DCDifference(b, m_pDCTable, false));
    block.coef[0] = int16_t(uint32_t(int32_t(m_LastDC)) << m_pScan->approxLow);
    b.Finish();
}

void QelBHJHuffmanDecoder::DecodeDCRefine(QELBHJCOEFBLOCK& block) {
    LocalBits b(m_pBitBuffer);
    if (b.Receive(1)) block.coef[0] = int16_t(block.coef[0] | (1 << m_pScan->approxLow));
    b.Finish();
}

void QelBHJHuffmanDecoder::DecodeAC(QELBHJCOEFBLOCK& block) {
    if (m_EOBRUN > 0) {
        --m_EOBRUN;
        return;
    }
    LocalBits b(m_pBitBuffer);
    const int32_t al = m_pScan->approxLow;
    const int32_t se = m_pScan->spectralEnd;
    const QelBHJHuffDTable* const ac = m_pACTable;
    for (int32_t k = m_pScan->spectralStart; k <= se; ++k) {
        // Short codes with small values: run, value and length from one look-up, when the
        // code and its additional bits are all held.
        if (b.m_count < ac->m_MaxLength) b.Fill();
        const int32_t f = ac->m_FastAC[b.Peek(QelBHJHuffDTable::kFastBits)];
        if (f && (f & 15) <= b.m_count) {
            k += (f >> 4) & 15;  // at most 78: the zigzag table's guard entries hold it
            b.Take(f & 15);
            block.coef[ZZ::zigzagtable[k]] = int16_t(uint32_t(f >> 8) << al);
            continue;
        }
        int32_t s = b.Symbol(ac);
        const int32_t r = s >> 4;
        s &= 15;
        if (s) {
            k += r;  // at most 78: the guard entries of the zigzag table keep it in the block
            const int32_t v = Extend(b.Receive(s), s);
            block.coef[ZZ::zigzagtable[k]] = int16_t(uint32_t(v) << al);
        } else if (r == 15) {
            k += 15;
        } else {
            // An end-of-band run of 2^r + (r bits) blocks, this one included.
            int32_t run = 1 << r;
            if (r) run += b.Receive(r);
            m_EOBRUN = run - 1;
            break;
        }
    }
    b.Finish();
}

void QelBHJHuffmanDecoder::DecodeACRefine(QELBHJCOEFBLOCK& block) {
    LocalBits b(m_pBitBuffer);
    const int32_t al = m_pScan->approxLow;
    const int32_t se = m_pScan->spectralEnd;
    const int32_t p1 = 1 << al;
    const int32_t m1 = -p1;
    const QelBHJHuffDTable* const ac = m_pACTable;
    int32_t k = m_pScan->spectralStart;

    // A correction bit for a coefficient that is already nonzero: when it is 1 and the
    // coefficient does not hold p1 yet, p1 is added to its magnitude (without a branch on the
    // bit, which is as good as random).
    auto correct = [&](int16_t& c) {
        const int32_t v = c;
        const int32_t take = b.Receive(1) & int32_t((v & p1) == 0);
        c = int16_t(v + ((v >= 0 ? p1 : m1) & -take));
    };

    if (m_EOBRUN <= 0) {
        for (; k <= se; ++k) {
            int32_t s = b.Symbol(ac);
            int32_t r = s >> 4;
            s &= 15;
            int32_t value = 0;
            if (s) {
                value = b.Receive(1) ? p1 : m1;  // any nonzero category is taken as 1
            } else if (r != 15) {
                m_EOBRUN = 1 << r;
                if (r) m_EOBRUN += b.Receive(r);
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
    b.Finish();
}

int16_t QelBHJHuffmanDecoder::DecodeLossless() {
    LocalBits b(m_pBitBuffer);
    const int32_t s = b.Symbol(m_pDCTable);
    if (s > 16) b.Fail();
    int32_t v = 0;
    if (s == 16) {
        v = -32768;
        if (m_bDNGVer1) {
            // Sixteen bits: x when its top bit is set, else x - 65535 (modulo 2^16, x + 1).
            const int32_t x = b.Receive(16);
            v = x & 0x8000 ? x : x - 65535;
        }
    } else if (s) {
        v = Extend(b.Receive(s), s);
    }
    b.Finish();
    return int16_t(v);
}
