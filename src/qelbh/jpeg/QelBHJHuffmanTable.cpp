// Optimal tables from statistics, encoding tables and decoding tables.
#include <algorithm>
#include <cstring>

#include "qelbh/jpeg/QelBHJHuffman.h"

namespace {

// True when a table in DHT form is usable: counts not negative, at most 256 symbols, and no
// more codes than the canonical assignment has room for (Kraft sum at most 1).
bool CountsAreSound(const QELBHJHUFFMANTABLE& t) {
    int32_t total = 0;
    uint32_t space = 0;  // code space used, in units of 2^-16
    for (int32_t l = 1; l <= 16; ++l) {
        const int32_t n = t.bits[l - 1];
        if (n < 0 || n > 256) return false;
        total += n;
        if (total > 256) return false;
        space += uint32_t(n) << (16 - l);
        if (space > 0x10000) return false;
    }
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Optimal tables

bool QelBHJHuffmanCollector::CreateEachTable(uint32_t freq[257], QELBHJHUFFMANTABLE& table) {
    int32_t codesize[257] = {};
    int32_t others[257];
    std::fill(others, others + 257, -1);
    // A reserved code point: no real symbol can receive the all-ones code.
    freq[256] = 1;

    for (;;) {
        // The smallest nonzero frequency, the later index on equal frequency; then the next.
        int32_t c1 = -1;
        uint32_t v = UINT32_MAX;
        for (int32_t i = 0; i <= 256; ++i) {
            if (freq[i] && freq[i] <= v) {
                v = freq[i];
                c1 = i;
            }
        }
        int32_t c2 = -1;
        v = UINT32_MAX;
        for (int32_t i = 0; i <= 256; ++i) {
            if (freq[i] && freq[i] <= v && i != c1) {
                v = freq[i];
                c2 = i;
            }
        }
        if (c2 < 0) break;

        freq[c1] += freq[c2];
        freq[c2] = 0;
        ++codesize[c1];
        while (others[c1] >= 0) {
            c1 = others[c1];
            ++codesize[c1];
        }
        others[c1] = c2;  // c2's chain follows c1's
        ++codesize[c2];
        while (others[c2] >= 0) {
            c2 = others[c2];
            ++codesize[c2];
        }
    }

    int32_t bits[33] = {};
    for (int32_t i = 0; i <= 256; ++i) {
        if (!codesize[i]) continue;
        if (codesize[i] > 32) return false;
        ++bits[codesize[i]];
    }
    // Limit the codes to 16 bits: a pair of longest codes moves up, one shorter code splits.
    for (int32_t i = 32; i > 16; --i) {
        while (bits[i] > 0) {
            int32_t j = i - 2;
            while (j > 0 && bits[j] == 0) --j;
            if (j == 0) return false;  // cannot happen for a complete code
            bits[i] -= 2;
            bits[i - 1] += 1;
            bits[j + 1] += 2;
            bits[j] -= 1;
        }
    }
    // Drop the reserved code point: one of the longest codes.
    int32_t i = 16;
    while (i > 0 && bits[i] == 0) --i;
    if (i > 0) --bits[i];

    for (int32_t l = 0; l < 16; ++l) table.bits[l] = bits[l + 1];
    int32_t p = 0;
    for (int32_t l = 1; l <= 32; ++l)
        for (int32_t s = 0; s < 256; ++s)
            if (codesize[s] == l) table.huffval[p++] = uint8_t(s);
    return true;
}

bool QelBHJHuffmanCollector::CreateTable(QELBHJHUFFMANTABLE& dcTable, QELBHJHUFFMANTABLE& acTable) {
    CreateEachTable(m_DCFreq, dcTable);
    return CreateEachTable(m_ACFreq, acTable);
}

bool QelBHJHuffmanCollector::CreateTable(QELBHJHUFFMANTABLE& dcTable) {
    return CreateEachTable(m_DCFreq, dcTable);
}

// ---------------------------------------------------------------------------------------------
// Encoding tables

namespace {

void FillHalf(const QELBHJHUFFMANTABLE& t, QelBHJHuffCTable::Entry* half) {
    std::memset(half, 0, 256 * sizeof(QelBHJHuffCTable::Entry));
    int32_t code = 0;
    int32_t k = 0;
    for (int32_t l = 1; l <= 16; ++l) {
        for (int32_t i = 0; i < t.bits[l - 1]; ++i) {
            QelBHJHuffCTable::Entry& e = half[t.huffval[k++]];
            e.m_Code = code++;
            e.m_Length = l;
        }
        code <<= 1;
    }
}

}  // namespace

bool QelBHJHuffCTable::Expand(const QELBHJHUFFMANTABLE& dcTable, const QELBHJHUFFMANTABLE& acTable) {
    if (!CountsAreSound(dcTable) || !CountsAreSound(acTable)) return false;
    FillHalf(dcTable, m_Entry);
    FillHalf(acTable, m_Entry + 256);
    return true;
}

bool QelBHJHuffCTable::Expand(const QELBHJHUFFMANTABLE& dcTable) {
    if (!CountsAreSound(dcTable)) return false;
    FillHalf(dcTable, m_Entry);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Decoding tables

namespace {

// The lookup of a table that was never expanded: every pattern is unreached.
const uint16_t kEmptyLookup[2] = {0, 0};

}  // namespace

QelBHJHuffDTable::QelBHJHuffDTable() noexcept
    : m_CodeLength{}, m_pLookup(kEmptyLookup), m_MaxLength(1), m_DCMask{}, m_bDefined(0) {}

QelBHJHuffDTable::~QelBHJHuffDTable() = default;

bool QelBHJHuffDTable::Allocate() {
    const int32_t n = int32_t(1) << m_MaxLength;
    if (m_LookupBuffer.GetCount() != n || !m_LookupBuffer.GetData()) {
        if (!m_LookupBuffer.New(n)) {
            m_pLookup = kEmptyLookup;
            m_MaxLength = 1;
            m_bDefined = 0;
            QelBHError::Throw(QelBHJXERR(QelBHError::kNoMemory));
        }
    }
    m_pLookup = m_LookupBuffer.GetData();
    return true;
}

void QelBHJHuffDTable::ComputeDCMask() {
    m_DCMask[0] = 0;
    for (int32_t l = 1; l <= 16; ++l)
        m_DCMask[l] = (m_MaxLength > l && m_MaxLength - l >= m_CodeLength[l]) ? (1 << l) - 1 : 0;
}

bool QelBHJHuffDTable::Expand(const QELBHJHUFFMANTABLE& table) {
    if (!CountsAreSound(table)) return false;
    int32_t maxLength = 1;
    for (int32_t l = 1; l <= 16; ++l)
        if (table.bits[l - 1] > 0) maxLength = l;

    std::memset(m_CodeLength, 0, sizeof m_CodeLength);
    int32_t k = 0;
    for (int32_t l = 1; l <= 16; ++l)
        for (int32_t i = 0; i < table.bits[l - 1]; ++i) m_CodeLength[table.huffval[k++]] = l;
    m_MaxLength = maxLength;
    ComputeDCMask();
    Allocate();

    // Canonical order: the codes of each length follow those of the shorter lengths, so entry
    // p holds the symbol whose code is the top bits of p, and the codes fill a prefix of the
    // lookup. What follows is reached by no code.
    uint16_t* lookup = m_LookupBuffer.GetData();
    int32_t pos = 0;
    k = 0;
    for (int32_t l = 1; l <= 16; ++l) {
        const int32_t span = l <= maxLength ? int32_t(1) << (maxLength - l) : 0;
        for (int32_t i = 0; i < table.bits[l - 1]; ++i) {
            const uint16_t entry = uint16_t((l << 8) | table.huffval[k++]);
            std::fill(lookup + pos, lookup + pos + span, entry);
            pos += span;
        }
    }
    std::fill(lookup + pos, lookup + (int32_t(1) << maxLength), uint16_t(0));
    m_bDefined = 1;
    return true;
}

bool QelBHJHuffDTable::Expand(const QelZBuffer<uint16_t>& codeWords) {
    const int32_t count = std::min<int32_t>(codeWords.GetCount(), 256);
    const uint16_t* words = codeWords.GetData();
    int32_t maxLength = 1;
    std::memset(m_CodeLength, 0, sizeof m_CodeLength);
    for (int32_t i = 0; i < count; ++i) {
        const int32_t l = words[i] & 0xF;
        m_CodeLength[i] = l;
        maxLength = std::max(maxLength, l);
    }
    m_MaxLength = maxLength;
    ComputeDCMask();
    Allocate();

    uint16_t* lookup = m_LookupBuffer.GetData();
    std::fill(lookup, lookup + (int32_t(1) << maxLength), uint16_t(0));
    for (int32_t i = 0; i < count; ++i) {
        const int32_t l = words[i] & 0xF;
        if (!l) continue;
        // The code is the top l bits of the word (the length nibble masked off); its entries
        // start at the code shifted up to the lookup's width, so they stay inside the lookup
        // whatever the word's lower bits hold.
        const int32_t code = int32_t(uint32_t(words[i] & 0xFFF0) >> (16 - l));
        const int32_t span = int32_t(1) << (maxLength - l);
        const int32_t start = code << (maxLength - l);
        std::fill(lookup + start, lookup + start + span, uint16_t((l << 8) | i));
    }
    m_bDefined = 1;
    return true;
}
