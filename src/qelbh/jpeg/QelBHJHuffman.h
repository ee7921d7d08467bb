// Huffman tables and entropy coding of the JPEG codec (ITU-T T.81 Annexes C, F, G, H and K.2).
//
// - QelBHJHuffmanCollector counts the symbols of a scan's blocks and builds optimal tables
//   limited to 16-bit codes from them.
// - QelBHJHuffCTable is the encoding table of one DC and one AC table; QelBHJHuffmanEncoder
//   writes the blocks of one scan (sequential, progressive DC and AC first and refinement) and
//   lossless-JPEG differences.
// - QelBHJHuffDTable is a single-level decoding table; QelBHJHuffmanDecoder reads the blocks of
//   one scan (sequential, sequential with only the DC coefficient, progressive DC and AC first
//   and refinement).
//
// Symbols: a DC symbol is a magnitude category; an AC symbol is (run << 4) | category, with 0x00
// the end of block and 0xF0 a run of 16 zeros; in progressive AC scans (r << 4), r = 0..14, is
// an end-of-band run of 2^r + (r extra bits) blocks. The collector and the encoder walk a block
// with the same code, so the statistics count exactly the symbols written.
//
// Damaged data never takes a decoder outside its tables: a bit pattern that no code reaches, a
// DC category above 15 and a sequential run past coefficient 63 raise QelBHJXPROBLEM 8192.
#pragma once

#include <cstdint>

#include "qelbh/jpeg/QelBHError.h"
#include "qelbh/jpeg/QelBHJReadBuffer.h"
#include "qelbh/jpeg/QelBHJWriteBuffer.h"
#include "qelbh/jpeg/QelBHJpegInfo.h"
#include "qelz/runtime/QelZBuffer.h"

// The magnitude category of a 16-bit value: 0 for 0, else the number of significant bits of
// |v| (16 for -32768).
inline int32_t QelBHJCategory(int32_t v) noexcept {
    const uint32_t a = uint32_t(v < 0 ? -v : v);
    return a ? 32 - __builtin_clz(a) : 0;
}

// The standard tables of ITU-T T.81 Annex K.3: class 0 (DC) or 1 (AC), number 0 (luminance) or
// 1 (chrominance); null for anything else.
const QELBHJHUFFMANTABLE* QelBHJStandardHuffmanTable(int32_t tableClass, int32_t number);

// ---------------------------------------------------------------------------------------------
// Statistics and optimal tables

class QelBHJHuffmanCollector {
public:
    // The per-component state of one scan, owned and cleared by the caller.
    struct QelBHWork {
        int16_t m_LastDC;              // DC predictor (after the point transform)
        int32_t m_EOBRUN;              // blocks in the pending end-of-band run
        int32_t m_CorrectionBitCount;  // correction bits waiting with that run
    };

    using CountFunc = void (QelBHJHuffmanCollector::*)(const QELBHJCOEFBLOCK&, QelBHWork&);

    QelBHJHuffmanCollector() noexcept;
    virtual ~QelBHJHuffmanCollector();

    // Remembers the scan and chooses the counting operation from its band and Ah. A band
    // outside 0..63, or Ah or Al above 13, raises 8194.
    void Configure(const QELBHJPEGINFO::SCANINFO& scan);
    // Counts one block of a component of the scan, in scan order.
    void Count(const QELBHJCOEFBLOCK& block, QelBHWork& work) { (this->*m_Count)(block, work); }

    void EncodeSequencial(const QELBHJCOEFBLOCK& block, QelBHWork& work);
    void EncodeDC(const QELBHJCOEFBLOCK& block, QelBHWork& work);
    void EncodeDCRefine(const QELBHJCOEFBLOCK& block, QelBHWork& work);  // counts nothing
    void EncodeAC(const QELBHJCOEFBLOCK& block, QelBHWork& work);
    void EncodeACRefine(const QELBHJCOEFBLOCK& block, QelBHWork& work);

    // Counts the pending end-of-band run, if any, and clears the run and its correction bits.
    // Called for every component at the end of each restart interval and of the scan.
    void FlushEOBRUN(QelBHWork& work);

    // Builds the DC table from the DC counts and the AC table from the AC counts; answers the
    // AC build's result. The counts are consumed.
    bool CreateTable(QELBHJHUFFMANTABLE& dcTable, QELBHJHUFFMANTABLE& acTable);
    // The DC table alone (lossless differences).
    bool CreateTable(QELBHJHUFFMANTABLE& dcTable);
    // The optimal table of 257 frequencies (entry 256 is overwritten by the reserved code point),
    // codes limited to 16 bits. False, table unchanged, when a code would exceed 32 bits.
    static bool CreateEachTable(uint32_t freq[257], QELBHJHUFFMANTABLE& table);

    CountFunc m_Count;
    uint32_t m_DCFreq[257];
    uint32_t m_ACFreq[257];
    const QELBHJPEGINFO::SCANINFO* m_pScan;
};

// ---------------------------------------------------------------------------------------------
// Encoding

class QelBHJHuffCTable {
public:
    struct Entry {
        int32_t m_Code;    // the code, right-aligned
        int32_t m_Length;  // its length; 0: the symbol has no code
    };

    // Clears both halves and fills them. False when a table lists more than 256 symbols or more
    // codes than its lengths have room for.
    bool Expand(const QELBHJHUFFMANTABLE& dcTable, const QELBHJHUFFMANTABLE& acTable);
    // Clears and fills the DC half only.
    bool Expand(const QELBHJHUFFMANTABLE& dcTable);

    const Entry* DC() const noexcept { return m_Entry; }
    const Entry* AC() const noexcept { return m_Entry + 256; }

    Entry m_Entry[512];  // 256 DC entries, then 256 AC entries
};

class QelBHJHuffmanEncoder {
public:
    using EncodeFunc = void (QelBHJHuffmanEncoder::*)(const QELBHJCOEFBLOCK&);
    enum : int32_t { kCorrectionBitCapacity = 1000 };

    QelBHJHuffmanEncoder() noexcept;
    virtual ~QelBHJHuffmanEncoder();
    QelBHJHuffmanEncoder(const QelBHJHuffmanEncoder&) = delete;
    QelBHJHuffmanEncoder& operator=(const QelBHJHuffmanEncoder&) = delete;

    // Remembers the bit writer, the scan and the table and chooses the encoding operation as
    // the collector does; an AC refinement scan gets its correction-bit store (4101 when no
    // memory). The predictor, run and correction bits are not reset: one object, one scan.
    void Configure(QelBHJWriteBitBuffer* bits, const QELBHJPEGINFO::SCANINFO& scan,
                   const QelBHJHuffCTable* table);
    // Encodes one block of the scan.
    void Encode(const QELBHJCOEFBLOCK& block) { (this->*m_Encode)(block); }

    void EncodeSequencial(const QELBHJCOEFBLOCK& block);
    void EncodeDC(const QELBHJCOEFBLOCK& block);
    void EncodeDCRefine(const QELBHJCOEFBLOCK& block);
    void EncodeAC(const QELBHJCOEFBLOCK& block);
    void EncodeACRefine(const QELBHJCOEFBLOCK& block);
    // Encodes count blocks of a sequential scan, block k by encoders[k] (all of them writing to
    // the same bit writer): what Encode does block by block, with the bits kept in a register
    // from one block to the next.
    static void EncodeSequentialBlocks(QelBHJHuffmanEncoder* const* encoders, const QELBHJCOEFBLOCK* const* blocks,
                                       int32_t count);
    // Codes one lossless-JPEG difference with the DC half of the table.
    void EncodeLossless(int16_t difference);

    // Writes the pending end-of-band run and its correction bits.
    void FlushEOBRUN();

    EncodeFunc m_Encode;
    QelBHJWriteBitBuffer* m_pBitBuffer;
    const QelBHJHuffCTable* m_pTable;
    int16_t m_LastDC;
    int32_t m_EOBRUN;
    const QELBHJPEGINFO::SCANINFO* m_pScan;
    QelZBuffer<int16_t> m_CorrectionBits;
    int32_t m_CorrectionBitCount;

    // Writes one symbol of a table half; a symbol the table has no code for raises 4097.
    void PutSymbol(const QelBHJHuffCTable::Entry* half, int32_t symbol, uint32_t extra = 0,
                   int32_t extraCount = 0);
};

// ---------------------------------------------------------------------------------------------
// Decoding

// A single-level decoding table: one look-up of m_MaxLength bits gives a symbol and its code
// length. Entry p of m_pLookup is (length << 8) | symbol for the code that is a prefix of p;
// 0 marks a pattern that no code reaches (length 0). m_Fast repeats the entries of the codes of
// up to kFastBits bits in a table small enough to stay in the first-level cache (0: look in
// m_pLookup); the full lookup is spread over up to 128 KiB, and most symbols of real data have
// short codes.
class QelBHJHuffDTable {
public:
    enum : int32_t { kFastBits = 9 };

    QelBHJHuffDTable() noexcept;
    virtual ~QelBHJHuffDTable();
    QelBHJHuffDTable(const QelBHJHuffDTable&) = delete;
    QelBHJHuffDTable& operator=(const QelBHJHuffDTable&) = delete;

    // Builds the table from a DHT record. False, the table left undefined, when the counts list
    // more than 256 symbols (or a negative count) or more codes than the code space holds; the
    // DHT reader refuses such a segment (4098). No memory raises 4101.
    bool Expand(const QELBHJHUFFMANTABLE& table);
    // Builds the table from 16-bit code words: entry i describes symbol i, its low 4 bits the
    // code length (0: no code), bits 4 to 15 the code left-aligned. At most 256 entries are
    // read. Codes that overlap leave the later one in place.
    bool Expand(const QelZBuffer<uint16_t>& codeWords);

    int32_t m_CodeLength[256];  // code length of each symbol; 0 = no code
    const uint16_t* m_pLookup;  // 2^m_MaxLength entries, see above
    int32_t m_MaxLength;        // longest code length (at least 1)
    // Entry l (1..16): 2^l - 1 when a DC code for category l and its l additional bits fit in
    // m_MaxLength bits, else 0 (the one-look-up fast path); entry 0 is 0.
    int32_t m_DCMask[17];
    QelZBuffer<uint16_t> m_LookupBuffer;
    uint8_t m_bDefined;         // set by a successful Expand
    uint16_t m_Fast[1 << kFastBits];
    // For AC tables: where an AC code and its additional bits together take at most kFastBits
    // bits and the value fits in 8 bits, (value << 8) | (run << 4) | (bits taken); else 0.
    int16_t m_FastAC[1 << kFastBits];

private:
    bool Allocate();
    void ComputeDCMask();
    void BuildFast();
};

class QelBHJHuffmanDecoder {
public:
    using DecodeFunc = void (QelBHJHuffmanDecoder::*)(QELBHJCOEFBLOCK&);

    // 2^(n-1) and 2^n - 1 for n = 0..15: an n-bit value x is negative when x & m_topbit[n] is
    // zero, and is then x - m_negate[n].
    static const int32_t m_topbit[16];
    static const int32_t m_negate[16];

    QelBHJHuffmanDecoder() noexcept;
    virtual ~QelBHJHuffmanDecoder();

    // Remembers the reader, scan and tables, clears the predictor and the run and chooses the
    // decoding operation. A band outside 0..63, or Ah or Al above 13, raises 8194.
    void Configure(QelBHJReadBitBuffer* bits, const QELBHJPEGINFO::SCANINFO& scan,
                   const QelBHJHuffDTable* dcTable, const QelBHJHuffDTable* acTable, bool dcOnly);
    // Decodes one block. Sequential and first scans take a zeroed block; refinement scans the
    // block holding the earlier scans' values.
    void Decode(QELBHJCOEFBLOCK& block) { (this->*m_Decode)(block); }
    // At a restart marker: the predictor and the run start again.
    void Restart() noexcept {
        m_LastDC = 0;
        m_EOBRUN = 0;
    }

    void DecodeSequencial(QELBHJCOEFBLOCK& block);
    // Decodes count blocks of a sequential scan, block k by decoders[k] (all reading the same bit
    // reader): what Decode does block by block, with the bits kept in a register from one block
    // to the next. False, nothing read, when a decoder is not set for sequential blocks.
    static bool DecodeSequentialBlocks(QelBHJHuffmanDecoder* const* decoders, QELBHJCOEFBLOCK* const* blocks,
                                       int32_t count);
    // Decodes a run of mcus MCUs of count blocks each: block k of the run's MCU j by decoders[k]
    // into first[k][j step[k]], with the bits kept in a register from the first block to the
    // last. *done counts the MCUs decoded whole, also when a block raises (the reader's state is
    // then that of block-by-block decoding). False, nothing read, as DecodeSequentialBlocks.
    static bool DecodeSequentialRun(QelBHJHuffmanDecoder* const* decoders, QELBHJCOEFBLOCK* const* first,
                                    const int32_t* step, int32_t count, int32_t mcus, int32_t* done);
    void DecodeSeqDCOnly(QELBHJCOEFBLOCK& block);
    void DecodeDC(QELBHJCOEFBLOCK& block);
    void DecodeDCRefine(QELBHJCOEFBLOCK& block);
    void DecodeAC(QELBHJCOEFBLOCK& block);
    void DecodeACRefine(QELBHJCOEFBLOCK& block);
    // Decodes one lossless-JPEG difference (category 0 to 16) with the DC table. Category 16 is
    // 32768 without further bits, or with m_bDNGVer1 (DNG files before version 1.1) the value of
    // the 16 bits that follow it, as for any other category.
    int16_t DecodeLossless();

    QelBHJReadBitBuffer* m_pBitBuffer;
    const QELBHJPEGINFO::SCANINFO* m_pScan;
    const QelBHJHuffDTable* m_pACTable;
    const QelBHJHuffDTable* m_pDCTable;
    int16_t m_LastDC;
    int32_t m_EOBRUN;
    DecodeFunc m_Decode;
    bool m_bDNGVer1;
};
