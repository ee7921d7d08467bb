#include "qelz/tccb/QelZDMH.h"

#include <cstring>

namespace {

constexpr int32_t kSymbols = QelZDMH::kSymbols;
constexpr int32_t kMaxLen = QelZDMH::kMaxCodeLength;
constexpr int32_t kPeekSize = 1 << kMaxLen;

// The tree and the one-step lookup table, built from the code words at compile time; the
// builder also proves that the code is prefix-free and complete.
struct Tables {
    int16_t child[2][kSymbols - 1] = {};
    // Entry for the next kMaxLen bits of a stream: symbol in the low 9 bits, length above them.
    uint16_t peek[kPeekSize] = {};
    bool valid = true;
};

// The code words (see the class's m_HuffCode). Changing one makes saved images unreadable.
constexpr uint16_t kCode[kSymbols] = {  // symbols 0 to 256 in order
    0x3, 0x9, 0x1, 0x1F, 0x1A, 0x7, 0x39, 0x2D, 0x2E, 0x12, 0x76, 0x63, 0x64, 0x29, 0x6, 0x1,
    0x2, 0xCF, 0xC5, 0x51, 0x56, 0x36, 0xB, 0x1C2, 0x1C3, 0x1C4, 0x1C5, 0xB0, 0xB1, 0xB2, 0xB3, 0x15,
    0x62, 0x63, 0x64, 0x65, 0xD7, 0x170, 0x171, 0x172, 0x173, 0x174, 0x175, 0x176, 0x177, 0x404,
    0x405, 0x406, 0x407, 0x408, 0x409, 0x40A, 0x40B, 0x40C, 0x40D, 0x40E, 0x40F, 0x410, 0x411,
    0x412, 0x413, 0x414, 0x415, 0x416, 0x417, 0x418, 0x419, 0x41A, 0x41B, 0x41C, 0x41D, 0x41E,
    0x41F, 0x420, 0x421, 0x422, 0x423, 0x424, 0x425, 0x426, 0x427, 0x428, 0x429, 0x42A, 0x42B,
    0x42C, 0x42D, 0x42E, 0x42F, 0x430, 0x431, 0x432, 0x433, 0x434, 0x435, 0x436, 0x437, 0x438,
    0x439, 0x43A, 0x43B, 0x43C, 0x43D, 0x43E, 0x43F, 0x440, 0x441, 0x442, 0x443, 0x444, 0x445,
    0x446, 0x447, 0x448, 0x449, 0x44A, 0x44B, 0x44C, 0x44D, 0x44E, 0x44F, 0x450, 0x451, 0x452,
    0x453, 0x454, 0x455, 0x456, 0x457, 0x458, 0x459, 0x45A, 0x45B, 0x45C, 0x45D, 0x45E, 0x45F,
    0x460, 0x461, 0x462, 0x463, 0x464, 0x465, 0x466, 0x467, 0x468, 0x469, 0x46A, 0x46B, 0x46C,
    0x46D, 0x46E, 0x46F, 0x470, 0x471, 0x472, 0x473, 0x474, 0x475, 0x476, 0x477, 0x478, 0x479,
    0x47A, 0x47B, 0x47C, 0x47D, 0x47E, 0x47F, 0x580, 0x581, 0x582, 0x583, 0x584, 0x585, 0x586,
    0x587, 0x588, 0x589, 0x58A, 0x58B, 0x58C, 0x58D, 0x58E, 0x58F, 0x590, 0x591, 0x592, 0x593,
    0x594, 0x595, 0x596, 0x597, 0x598, 0x599, 0x59A, 0x59B, 0x59C, 0x59D, 0x59E, 0x59F, 0x620,
    0x621, 0x622, 0x623, 0x624, 0x625, 0x626, 0x627, 0x28, 0x29, 0x178, 0x179, 0x17A, 0x17B,
    0x17C, 0x17D, 0x17E, 0x17F, 0x200, 0x201, 0x66, 0x67, 0x68, 0x69, 0x6A, 0xB4, 0xB5, 0xB6,
    0xB7, 0x1C6, 0x1C7, 0x0, 0x1, 0x30, 0x37, 0x50, 0x57, 0xCE, 0xE0, 0x3, 0x4, 0x7, 0x2A, 0x65,
    0x66, 0x77, 0x13, 0x2F, 0x30, 0x3A, 0x8, 0x1B, 0x1E, 0x2, 0xA, 0xD6,
};
constexpr uint8_t kLength[kSymbols] = {
    3, 4, 4, 5, 5, 5, 6, 6, 6, 6, 7, 7, 7, 7, 7, 7,  // 0-15
    7, 8, 8, 8, 8, 8, 8, 9, 9, 9, 9, 9, 9, 9, 9, 9,  // 16-31
    9, 9, 9, 9, 10, 10, 10, 10, 10, 10, 10, 10, 10, 11, 11, 11,  // 32-47
    11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11,  // 48-63
    11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11,  // 64-79
    11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11,  // 80-95
    11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11,  // 96-111
    11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11,  // 112-127
    11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11,  // 128-143
    11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11,  // 144-159
    11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11,  // 160-175
    11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11,  // 176-191
    11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11,  // 192-207
    11, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 9, 9, 9,  // 208-223
    9, 9, 9, 9, 9, 9, 9, 9, 8, 8, 8, 8, 8, 8, 8, 8,  // 224-239
    7, 7, 7, 7, 7, 7, 7, 6, 6, 6, 6, 5, 5, 5, 4, 4,  // 240-255
    10,  // 256
};

constexpr Tables BuildTables() {
    Tables t{};
    // Tree: inner nodes are numbered in the order they are first needed; -1 marks an empty slot.
    for (int32_t i = 0; i < kSymbols - 1; ++i) t.child[0][i] = t.child[1][i] = -1;
    int32_t nodes = 1;
    for (int32_t s = 0; s < kSymbols && t.valid; ++s) {
        const int32_t len = kLength[s];
        int32_t node = 0;
        for (int32_t b = len - 1; b >= 0; --b) {
            const int32_t bit = (kCode[s] >> b) & 1;
            int16_t& slot = t.child[bit][node];
            if (b == 0) {
                if (slot != -1) t.valid = false;  // a word ends where another passes
                slot = int16_t(s);
            } else if (slot == -1) {
                if (nodes >= kSymbols - 1) {
                    t.valid = false;
                    break;
                }
                slot = int16_t(kSymbols + nodes++);
                node = nodes - 1;
            } else if (slot < kSymbols) {
                t.valid = false;  // a word is the prefix of this one
                break;
            } else {
                node = slot - kSymbols;
            }
        }
        // One-step table: every kMaxLen-bit pattern that starts with this word.
        const int32_t first = int32_t(kCode[s]) << (kMaxLen - len);
        for (int32_t k = 0; k < (1 << (kMaxLen - len)); ++k) {
            if (t.peek[first + k] != 0) t.valid = false;
            t.peek[first + k] = uint16_t(s | (len << 9));
        }
    }
    // Complete: every slot of the tree is filled and every pattern is covered.
    for (int32_t i = 0; i < kSymbols - 1; ++i)
        if (t.child[0][i] == -1 || t.child[1][i] == -1) t.valid = false;
    for (int32_t p = 0; p < kPeekSize; ++p)
        if (t.peek[p] == 0) t.valid = false;
    return t;
}

constexpr Tables kTables = BuildTables();
static_assert(kTables.valid, "the row code must be complete and prefix-free");

// ---- Coding ----

// Writes code words into output[0 .. limit): fails as soon as a byte would reach the limit.
class BitWriter {
public:
    BitWriter(uint8_t* out, int32_t pos, int32_t limit) : m_out(out), m_pos(pos), m_limit(limit) {}

    bool Byte(uint8_t v) {
        if (m_pos >= m_limit) return false;
        m_out[m_pos++] = v;
        return true;
    }
    bool Put(int32_t symbol) {
        m_acc = (m_acc << kLength[symbol]) | kCode[symbol];
        m_bits += kLength[symbol];
        if (m_bits < 32) return true;
        return Drain();
    }
    // Writes the bits held, the last byte completed with zero bits.
    bool Finish() {
        if (!Drain()) return false;
        if (m_bits > 0) {
            if (!Byte(uint8_t(m_acc << (8 - m_bits)))) return false;
            m_bits = 0;
        }
        m_acc = 0;
        return true;
    }
    int32_t Pos() const { return m_pos; }

private:
    bool Drain() {
        while (m_bits >= 8) {
            m_bits -= 8;
            if (!Byte(uint8_t(m_acc >> m_bits))) return false;
        }
        return true;
    }

    uint8_t* m_out;
    int32_t m_pos;
    int32_t m_limit;
    uint64_t m_acc = 0;
    int32_t m_bits = 0;
};

// Longest run: the marker's second word m takes 0 to 255.
constexpr int32_t kMaxRun = QelZDMH::kMinRun + 255;

// Codes one channel of n values read at v[0], v[4], ...
bool EncodeChannel(BitWriter& w, const uint8_t* v, int32_t n) {
    if (!w.Byte(v[0])) return false;
    int32_t i = 1;
    while (i < n - 1) {
        const uint8_t d = uint8_t(v[4 * i] - v[4 * (i - 1)]);
        if (!w.Put(d)) return false;
        // Following pixels with the same difference, up to pixel n - 2.
        int32_t k = 0;
        const int32_t last = (n - 2 - i < kMaxRun) ? n - 2 : i + kMaxRun;
        for (int32_t j = i + 1; j <= last && uint8_t(v[4 * j] - v[4 * (j - 1)]) == d; ++j) ++k;
        if (k >= QelZDMH::kMinRun) {
            if (!w.Put(QelZDMH::kRunSymbol) || !w.Put(k - QelZDMH::kMinRun)) return false;
            i += k + 1;
        } else {
            ++i;
        }
    }
    if (n >= 2 && !w.Put(uint8_t(v[4 * (n - 1)] - v[4 * (n - 2)]))) return false;
    return w.Finish();
}

// ---- Decoding ----

// Decodes one channel of n values into v[0], v[4], ... from in[pos .. length). Returns the
// position after the last byte a bit was read from, or -1 for damaged or short input.
int32_t DecodeChannel(uint8_t* v, int32_t n, const uint8_t* in, int32_t pos, int32_t length) {
    if (pos >= length) return -1;
    uint8_t value = in[pos++];
    v[0] = value;
    const int32_t bitStart = pos;
    int64_t bitsUsed = 0;
    uint64_t acc = 0;
    int32_t bits = 0;
    uint8_t diff = 0;
    int32_t i = 1;
    auto next = [&]() -> int32_t {
        if (bits < kMaxLen) {
            while (bits <= 56 && pos < length) {
                acc = (acc << 8) | in[pos++];
                bits += 8;
            }
        }
        const uint32_t peek = bits >= kMaxLen ? uint32_t(acc >> (bits - kMaxLen)) & (kPeekSize - 1)
                                              : uint32_t(acc << (kMaxLen - bits)) & (kPeekSize - 1);
        const uint16_t e = kTables.peek[peek];
        const int32_t len = e >> 9;
        if (len > bits) return -1;  // the stream ends inside this word
        bits -= len;
        bitsUsed += len;
        return e & 0x1FF;
    };
    while (i < n) {
        const int32_t s = next();
        if (s < 0) return -1;
        if (s < QelZDMH::kRunSymbol) {
            diff = uint8_t(s);
            value = uint8_t(value + diff);
            v[4 * i++] = value;
            continue;
        }
        const int32_t m = next();
        if (m < 0 || m >= QelZDMH::kRunSymbol) return -1;
        const int32_t count = m + QelZDMH::kMinRun;
        if (count > n - i) return -1;  // the run would pass the last pixel
        for (int32_t k = 0; k < count; ++k) {
            value = uint8_t(value + diff);
            v[4 * i++] = value;
        }
    }
    return bitStart + int32_t((bitsUsed + 7) >> 3);
}

int32_t Damaged(int32_t length) { return length < INT32_MAX ? (length < 0 ? 0 : length) + 1 : -1; }

// Channel order of the coded form: red, green, blue, alpha.
constexpr int32_t kChannelOrder[4] = {2, 1, 0, 3};

}  // namespace

int32_t QelZDMH::Encode(const _QELZPIXEL32* pixels, uint8_t* output, int32_t n) {
    if (n < 1 || n > kMaxPixels || !pixels || !output) return 0;
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(pixels);
    const int32_t raw = 4 * n;
    output[0] = 1;
    BitWriter w(output, 1, raw);
    bool coded = true;
    for (int32_t c = 0; c < 4 && coded; ++c) coded = EncodeChannel(w, bytes + kChannelOrder[c], n);
    if (coded && w.Pos() < raw) return w.Pos();
    output[0] = 0;
    std::memcpy(output + 1, bytes, size_t(raw));
    return raw + 1;
}

int32_t QelZDMH::Decode(_QELZPIXEL32* pixels, const uint8_t* input, int32_t n, int32_t length) {
    if (n < 1) return 0;
    if (n > kMaxPixels || !pixels || !input || length < 1) return Damaged(length);
    uint8_t* bytes = reinterpret_cast<uint8_t*>(pixels);
    if (input[0] == 0) {
        if (length - 1 < 4 * n) return Damaged(length);
        std::memcpy(bytes, input + 1, size_t(4) * size_t(n));
        return 4 * n + 1;
    }
    if (input[0] != 1) return Damaged(length);
    int32_t pos = 1;
    for (int32_t c = 0; c < 4; ++c) {
        pos = DecodeChannel(bytes + kChannelOrder[c], n, input, pos, length);
        if (pos < 0) return Damaged(length);
    }
    return pos;
}

int32_t QelZDMH::EncodeAlpha(const _QELZPIXEL32* pixels, uint8_t* output, int32_t n) {
    if (n < 1 || n > kMaxPixels || !pixels || !output) return 0;
    output[0] = 1;
    // At most 2 + ceil(11 (n - 1) / 8) bytes: always within the 4n + 1 bytes of room.
    BitWriter w(output, 1, 4 * n + 1);
    EncodeChannel(w, reinterpret_cast<const uint8_t*>(pixels) + 3, n);
    return w.Pos();
}

int32_t QelZDMH::DecodeAlpha(_QELZPIXEL32* pixels, const uint8_t* input, int32_t n, int32_t length) {
    if (n < 1) return 0;
    if (n > kMaxPixels || !pixels || !input || length < 1) return Damaged(length);
    uint8_t* bytes = reinterpret_cast<uint8_t*>(pixels);
    if (input[0] == 0) {
        if (length - 1 < n) return Damaged(length);
        for (int32_t i = 0; i < n; ++i) bytes[4 * i + 3] = input[i + 1];
        return n + 1;
    }
    if (input[0] != 1) return Damaged(length);
    const int32_t pos = DecodeChannel(bytes + 3, n, input, 1, length);
    return pos < 0 ? Damaged(length) : pos;
}

const uint16_t (&QelZDMH::m_HuffCode)[QelZDMH::kSymbols] = kCode;
const uint8_t (&QelZDMH::m_HuffCodeLength)[QelZDMH::kSymbols] = kLength;
const int16_t (&QelZDMH::m_NodeChild1)[QelZDMH::kSymbols - 1] = kTables.child[0];
const int16_t (&QelZDMH::m_NodeChild2)[QelZDMH::kSymbols - 1] = kTables.child[1];
