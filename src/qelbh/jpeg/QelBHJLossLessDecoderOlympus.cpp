// The Olympus form of the compressed raw stream (the newer Olympus cameras' ORF files).
//
// The stream is a plain MSB-first bit stream without markers or byte stuffing. Each line is
// coded on its own; the coder keeps a state per column parity (the last magnitude, a running
// average and a count of small values) that starts at zero on every line. One sample:
//   - the bit count n: 2, or 4 while fewer than three small magnitudes were seen in a row, raised
//     (with the same lead) until the last magnitude, taken as 16 bits, is below 2^(n + lead);
//   - 3 bits: the sign (bit 2) and the two low bits of the value;
//   - the high part in unary (zeros closed by a one, at most 12 zeros); 12 zeros are an escape
//     after which 16 - n bits follow, the high part being their value halved;
//   - n plain bits; the magnitude is high << n | those bits, the difference the magnitude (its
//     complement for a negative sign) plus the running average, the sample the prediction plus
//     4 x difference plus the low bits.
// The prediction uses samples of the same colour: the sample two columns back, the one two lines
// up and the one up and back (a median-edge rule with a threshold of 32); the first two lines
// and columns use the single neighbour they have, the top-left 2 x 2 block predicts 0. A sample
// outside 0 to 4095 is damaged data.
#include <algorithm>
#include <cstring>
#include <new>

#include "qelbh/jpeg/QelBHJLossLessDecoder.h"

namespace {

constexpr int32_t kMaxOlympusWidth = 65536;
constexpr int32_t kReadBlock = 8192;

inline int32_t Abs(int32_t v) { return v < 0 ? -v : v; }

}  // namespace

void QelBHJLossLessDecoder::OlympusReset() {
    m_bOlympus = false;
    m_OlyLines = std::vector<uint16_t>();
    m_OlyBytes = std::vector<uint8_t>();
    m_OlyPos = m_OlyEnd = 0;
    m_OlyAcc = 0;
    m_OlyAccBits = 0;
    m_OlyStreamEnd = false;
}

bool QelBHJLossLessDecoder::Open4Olympus(QelZStorage* storage, QelZSize size) {
    if (m_bOpen || !storage) return false;
    if (size.cx <= 0 || size.cy <= 0 || (size.cy & 1) || size.cx > kMaxOlympusWidth) return false;
    if (!QelBHJpegReadStorage::Open(storage, 1)) return false;
    OlympusReset();
    try {
        m_OlyLines.assign(size_t(size.cx) * 4, 0);
        m_OlyBytes.resize(kReadBlock);
    } catch (const std::bad_alloc&) {
        Close();
        return false;
    }
    m_bOlympus = true;
    m_bFailed = false;
    m_bSRAW = false;
    m_Components = 1;
    m_Precision = 12;
    m_Predictor = 0;
    m_PointTransform = 0;
    m_LineWidth = size.cx;
    m_LineCount = size.cy;
    m_LinesDone = 0;
    // A stream that holds no byte at all cannot be decoded.
    if (!OlympusFill(8)) {
        Close();
        return false;
    }
    return true;
}

// Brings at least need bits (up to 56) into the accumulator; false when the stream ends first
// (what it had is kept).
bool QelBHJLossLessDecoder::OlympusFill(int32_t need) {
    while (m_OlyAccBits < need) {
        if (m_OlyPos >= m_OlyEnd) {
            if (m_OlyStreamEnd) return false;
            const int32_t n = ReadNBytes(m_OlyBytes.data(), kReadBlock);
            m_OlyPos = 0;
            m_OlyEnd = n;
            if (n < kReadBlock) m_OlyStreamEnd = true;
            if (n <= 0) return false;
        }
        m_OlyAcc = (m_OlyAcc << 8) | m_OlyBytes[size_t(m_OlyPos++)];
        m_OlyAccBits += 8;
    }
    return true;
}

// The next n bits (n <= 16) without taking them; bits past the stream's end read as zeros.
uint32_t QelBHJLossLessDecoder::OlympusPeek(int32_t n) {
    OlympusFill(n);
    if (m_OlyAccBits >= n) return uint32_t(m_OlyAcc >> (m_OlyAccBits - n)) & ((1u << n) - 1);
    return uint32_t(m_OlyAcc << (n - m_OlyAccBits)) & ((1u << n) - 1);
}

// Takes n bits (0 to 16); false when the stream holds fewer.
bool QelBHJLossLessDecoder::OlympusBits(int32_t n, uint32_t* v) {
    if (n == 0) {
        *v = 0;
        return true;
    }
    if (!OlympusFill(n)) return false;
    m_OlyAccBits -= n;
    *v = uint32_t(m_OlyAcc >> m_OlyAccBits) & ((1u << n) - 1);
    m_OlyAcc &= (m_OlyAccBits ? ((uint64_t(1) << m_OlyAccBits) - 1) : 0);
    return true;
}

bool QelBHJLossLessDecoder::OlympusDecodeLine(int32_t y) {
    const int32_t w = m_LineWidth;
    uint16_t* cur = m_OlyLines.data() + size_t(y & 3) * size_t(w);
    const uint16_t* up = m_OlyLines.data() + size_t((y + 2) & 3) * size_t(w);  // line y - 2
    int32_t state[2][3] = {{0, 0, 0}, {0, 0, 0}};  // last magnitude, running average, small count
    for (int32_t x = 0; x < w; ++x) {
        int32_t* s = state[x & 1];
        const int32_t lead = s[2] < 3 ? 2 : 0;
        int32_t nbits = 2 + lead;
        while ((uint32_t(uint16_t(s[0])) >> (nbits + lead)) != 0) ++nbits;
        uint32_t head = 0;
        if (!OlympusBits(3, &head)) return false;
        const int32_t low = int32_t(head & 3);
        const bool negative = (head & 4) != 0;
        // Unary high part: the zeros before the closing one, at most 12 (then no closing one).
        const uint32_t window = OlympusPeek(12);
        int32_t high = 0;
        while (high < 12 && !(window & (0x800u >> high))) ++high;
        uint32_t skip = 0;
        if (!OlympusBits(high < 12 ? high + 1 : 12, &skip)) return false;
        if (high == 12) {
            uint32_t escape = 0;
            if (!OlympusBits(16 - nbits, &escape)) return false;
            high = int32_t(escape >> 1);
        }
        uint32_t plain = 0;
        if (!OlympusBits(nbits, &plain)) return false;
        s[0] = int32_t((uint32_t(high) << nbits) | plain);
        const int32_t diff = (negative ? ~s[0] : s[0]) + s[1];
        s[1] = (diff * 3 + s[1]) >> 5;
        s[2] = s[0] > 16 ? 0 : s[2] + 1;
        int32_t pred;
        if (y < 2 && x < 2) {
            pred = 0;
        } else if (y < 2) {
            pred = cur[x - 2];
        } else if (x < 2) {
            pred = up[x];
        } else {
            const int32_t a = cur[x - 2], b = up[x], c = up[x - 2];
            if ((a < c && c < b) || (b < c && c < a))
                pred = (Abs(a - c) > 32 || Abs(b - c) > 32) ? a + b - c : (a + b) >> 1;
            else
                pred = Abs(a - c) > Abs(b - c) ? a : b;
        }
        const int32_t v = pred + diff * 4 + low;
        if (v < 0 || v > 4095) return false;
        cur[x] = uint16_t(v);
    }
    return true;
}

bool QelBHJLossLessDecoder::OlympusNextLine(uint16_t* out) {
    const int32_t y = m_LinesDone;
    // The lines come in pairs: an even line decodes itself and the next one.
    if ((y & 1) == 0 && (!OlympusDecodeLine(y) || !OlympusDecodeLine(y + 1))) {
        m_bFailed = true;
        return false;
    }
    if (out) std::memcpy(out, m_OlyLines.data() + size_t(y & 3) * size_t(m_LineWidth), size_t(m_LineWidth) * 2);
    ++m_LinesDone;
    return true;
}
