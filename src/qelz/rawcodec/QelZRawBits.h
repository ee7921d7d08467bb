// Bit readers and canonical Huffman tables of the sample decompressors.
//
// QelZRawBitsMSB takes bits most significant first from a QelZRawBlockReader; with byte stuffing
// on (the Canon stream), a 0xFF byte is followed by a 0x00 that is dropped, and a 0xFF followed by
// anything else ends the data. Past the end it pads with zero bits and counts them: a decoder
// that has used a padded bit has run out of data (Overrun).
//
// QelZRawHuffman is a canonical Huffman code given JPEG-style: 16 counts of codes of length 1 to
// 16, then the symbols in code order. Codes up to kFastBits long are found with one table look-up;
// longer ones by the canonical first-code test.
#pragma once

#include <cstdint>
#include <vector>

#include "qelz/rawcodec/QelZRawBlockReader.h"

template <bool kStuffed>
class QelZRawBitsMSB {
public:
    void Reset(QelZRawBlockReader* src) {
        m_pSrc = src;
        m_nBuf = 0;
        m_nBits = 0;
        m_nPad = 0;
        m_bEnded = false;
    }
    // Makes at least 57 bits available (real or padded).
    inline void Refill() {
        while (m_nBits <= 56) {
            uint8_t b = 0;
            if (!m_bEnded && Take(&b)) {
                m_nBuf |= uint64_t(b) << (56 - m_nBits);
            } else {
                m_bEnded = true;
                m_nPad += 8;
            }
            m_nBits += 8;
        }
    }
    // The next n bits (n <= 32) without using them; call Refill first when fewer are held.
    inline uint32_t Peek(int n) const { return n == 0 ? 0 : uint32_t(m_nBuf >> (64 - n)); }
    inline void Skip(int n) {
        m_nBuf <<= n;
        m_nBits -= n;
    }
    inline uint32_t Get(int n) {
        if (m_nBits < n) Refill();
        const uint32_t v = Peek(n);
        Skip(n);
        return v;
    }
    inline int Bits() const { return m_nBits; }
    // True once a padded bit has been used: the data ended early.
    bool Overrun() const { return m_nPad > m_nBits; }
    // Bits used from the data so far can be told from the reader's position; this is the
    // number of real bits still held.
    int RealBitsHeld() const { return m_nBits > m_nPad ? m_nBits - m_nPad : 0; }

private:
    inline bool Take(uint8_t* b) {
        if (!m_pSrc->Next(b)) return false;
        if (kStuffed && *b == 0xFF) {
            uint8_t next = 0;
            const uint8_t* cur = m_pSrc->Cur();
            if (cur == m_pSrc->End() && !m_pSrc->Fill()) return true;  // a last lone 0xFF
            next = *m_pSrc->Cur();
            if (next == 0) {
                m_pSrc->Advance(1);
            } else {
                // A marker: the coded data ends here.
                return false;
            }
        }
        return true;
    }

    QelZRawBlockReader* m_pSrc = nullptr;
    uint64_t m_nBuf = 0;
    int m_nBits = 0;
    int m_nPad = 0;
    bool m_bEnded = false;
};

class QelZRawHuffman {
public:
    static constexpr int kFastBits = 11;

    // Builds the code from 16 counts and the symbols that follow them (symbolCount of them; a
    // missing symbol counts as 0). False when the counts do not make a prefix code.
    bool Build(const uint8_t* counts, const uint8_t* symbols, int symbolCount) {
        m_Symbols.clear();
        int total = 0;
        for (int i = 0; i < 16; ++i) total += counts[i];
        for (int i = 0; i < total; ++i) m_Symbols.push_back(i < symbolCount ? symbols[i] : 0);
        m_Fast.assign(size_t(1) << kFastBits, 0);
        uint32_t code = 0;
        int index = 0;
        m_nMaxLen = 0;
        for (int len = 1; len <= 16; ++len) {
            m_First[len] = code;
            m_Index[len] = index;
            m_Count[len] = counts[len - 1];
            for (int k = 0; k < counts[len - 1]; ++k, ++code, ++index) {
                if (code >= (1u << len)) return false;
                if (len <= kFastBits) {
                    const uint32_t lo = code << (kFastBits - len), n = 1u << (kFastBits - len);
                    for (uint32_t j = 0; j < n; ++j) m_Fast[lo + j] = uint16_t(len << 8 | m_Symbols[size_t(index)]);
                }
                m_nMaxLen = len;
            }
            code <<= 1;
        }
        return true;
    }

    // Decodes one symbol; -1 for bits that make no code.
    template <class Bits>
    inline int Decode(Bits& bits) const {
        if (bits.Bits() < 16) bits.Refill();
        const uint16_t e = m_Fast[bits.Peek(kFastBits)];
        if (e) {
            bits.Skip(e >> 8);
            return e & 0xFF;
        }
        for (int len = kFastBits + 1; len <= m_nMaxLen; ++len) {
            const uint32_t c = bits.Peek(len);
            if (c - m_First[len] < uint32_t(m_Count[len])) {
                bits.Skip(len);
                return m_Symbols[size_t(m_Index[len] + int(c - m_First[len]))];
            }
        }
        return -1;
    }

private:
    std::vector<uint16_t> m_Fast;
    std::vector<uint8_t> m_Symbols;
    uint32_t m_First[17] = {};
    int m_Index[17] = {};
    int m_Count[17] = {};
    int m_nMaxLen = 0;
};
