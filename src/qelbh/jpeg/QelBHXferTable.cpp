#include "qelbh/jpeg/QelBHXferTable.h"

#include <climits>
#include <cstring>
#include <memory>
#include <new>

#include "qelz/io/QelZScramble.h"
#include "qelz/tccb/QelZTccb.h"

namespace {

// The number of blocks of a grid, or -1 unless both sides are positive and the count fits in
// 31 bits.
int32_t GridCount(int32_t columns, int32_t rows) noexcept {
    if (columns <= 0 || rows <= 0) return -1;
    const int64_t n = int64_t(columns) * rows;
    return n > INT32_MAX ? -1 : int32_t(n);
}

int32_t* NewTable(int32_t count) noexcept { return new (std::nothrow) int32_t[size_t(count)]; }

// The key's permutation of 0 .. count - 1 written into table; false for a null key. The
// scrambler's copy of the key text lives only as long as this call.
bool FillPermutation(const char* key, int32_t* table, int32_t count) {
    if (!key) return false;
    QelZScramble scramble;
    if (scramble.SetPassword(key) != 0) return false;
    return scramble.MakeUpScrambleTbl(table, count) == 0;
}

// The shift source: fixed bytes from a xorshift generator with a fixed seed.
constexpr std::array<uint8_t, QelBHXferPixels::kShiftSourceSize> MakeShiftSource() {
    std::array<uint8_t, QelBHXferPixels::kShiftSourceSize> t{};
    uint32_t x = 0x2545F491u;
    for (size_t i = 0; i < t.size(); ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        t[i] = uint8_t(x >> 24);
    }
    return t;
}

// Round away from zero to a multiple of 8, in 64 bits.
int64_t RoundOut8(int64_t v) noexcept { return v >= 0 ? (v + 7) / 8 * 8 : -((-v + 7) / 8 * 8); }

}  // namespace

const std::array<uint8_t, QelBHXferPixels::kShiftSourceSize> QelBHXferPixels::randTable = MakeShiftSource();

// ---- QelBHXferTable ---------------------------------------------------------------------------

QelBHXferTable::~QelBHXferTable() { delete[] m_pItems; }

int32_t QelBHXferTable::Initialize(const char* key, int32_t count) {
    delete[] m_pItems;
    m_pItems = nullptr;
    m_nSize = 0;
    m_nCursor = 0;
    if (!key || count <= 0) return 0;
    std::unique_ptr<int32_t[]> items(NewTable(count));
    if (!items || !FillPermutation(key, items.get(), count)) return 0;
    m_pItems = items.release();
    m_nSize = count;
    return 1;
}

int32_t QelBHXferTable::GetRandBlockPattern() noexcept {
    if (m_nSize <= 0 || !m_pItems) return kKeep;
    if (m_nCursor < 0 || m_nCursor >= m_nSize) m_nCursor = 0;
    const int32_t pattern = m_pItems[m_nCursor] & 3;
    if (++m_nCursor >= m_nSize) m_nCursor = 0;
    return pattern;
}

int32_t QelBHXferTable::GetRandBlockPatternR() noexcept { return InversePattern(GetRandBlockPattern()); }

void QelBHXferTable::XferBlockData(QELBHJCOEFBLOCK* block, int32_t pattern) noexcept {
    if (pattern < kTurn90 || pattern > kTurn270) return;
    const int16_t* f = block->coef;
    int16_t g[64];
    for (int v = 0; v < 8; ++v) {
        for (int u = 0; u < 8; ++u) {
            int32_t value;
            bool negate;
            if (pattern == kTurn180) {
                value = f[8 * v + u];
                negate = ((u + v) & 1) != 0;
            } else {
                value = f[8 * u + v];
                negate = ((pattern == kTurn90 ? u : v) & 1) != 0;
            }
            g[8 * v + u] = int16_t(negate ? -value : value);
        }
    }
    std::memcpy(block->coef, g, sizeof g);
}

// ---- QelBHXferPixels --------------------------------------------------------------------------

QelBHXferPixels::~QelBHXferPixels() = default;

int32_t* QelBHXferPixels::MakeXferTable(const unsigned char* key, int32_t, int32_t columns, int32_t rows) {
    const int32_t count = GridCount(columns, rows);
    if (count < 0 || !key) return nullptr;
    std::unique_ptr<int32_t[]> table(NewTable(count));
    if (!table || !FillPermutation(reinterpret_cast<const char*>(key), table.get(), count)) return nullptr;
    return table.release();
}

int32_t* QelBHXferPixels::MakeXferTableR(const unsigned char* key, int32_t keyLength, int32_t columns,
                                         int32_t rows) {
    std::unique_ptr<int32_t[]> forward(MakeXferTable(key, keyLength, columns, rows));
    if (!forward) return nullptr;
    const int32_t count = GridCount(columns, rows);
    std::unique_ptr<int32_t[]> inverse(NewTable(count));
    if (!inverse) return nullptr;
    for (int32_t i = 0; i < count; ++i) inverse[forward[i]] = i;
    return inverse.release();
}

int32_t* QelBHXferPixels::MakeShiftTable(const unsigned char* key, int32_t keyLength, int32_t columns,
                                         int32_t rows) {
    const int32_t count = GridCount(columns, rows);
    if (count < 0 || !key || keyLength < 0 || keyLength == INT32_MAX) return nullptr;
    int32_t* table = NewTable(count);
    if (!table) return nullptr;
    const int32_t keyBytes = keyLength + 1;
    int32_t p = 0, q = 0;
    for (int32_t k = 0; k < count; ++k) {
        table[k] = (int32_t(randTable[size_t(p)]) + key[q]) % kBlockColourBytes;
        if (++p == kShiftSourceSize) p = 0;
        if (++q == keyBytes) q = 0;
    }
    return table;
}

int32_t* QelBHXferPixels::Rotate90(int32_t columns, int32_t rows) {
    const int32_t count = GridCount(columns, rows);
    if (count < 0) return nullptr;
    int32_t* table = NewTable(count);
    if (!table) return nullptr;
    for (int32_t i = 0; i < columns; ++i)
        for (int32_t j = 0; j < rows; ++j) table[i * rows + j] = i + columns * (rows - 1 - j);
    return table;
}

int32_t* QelBHXferPixels::Rotate180(int32_t columns, int32_t rows) {
    const int32_t count = GridCount(columns, rows);
    if (count < 0) return nullptr;
    int32_t* table = NewTable(count);
    if (!table) return nullptr;
    for (int32_t k = 0; k < count; ++k) table[k] = count - 1 - k;
    return table;
}

int32_t QelBHXferPixels::Normalize(int32_t value) noexcept {
    const int64_t r = RoundOut8(value);
    if (r > INT32_MAX) return INT32_MAX & ~7;
    return int32_t(r);  // INT32_MIN is a multiple of 8: no negative value leaves the range
}

QelZTccb* QelBHXferPixels::Xfer(uint8_t direction, const unsigned char* key, int32_t keyLength, QelZTccb* source,
                                QelZRect area) {
    if (!source || !key || source->GetPixelSize() != 4) return nullptr;
    if (area.IsEmpty()) area = source->GetValidRect();
    if (area.IsEmpty()) return nullptr;
    const int64_t left = RoundOut8(area.left), top = RoundOut8(area.top);
    const int64_t right = RoundOut8(area.right), bottom = RoundOut8(area.bottom);
    if (left < INT32_MIN || top < INT32_MIN || right > INT32_MAX || bottom > INT32_MAX) return nullptr;
    if (right - left > INT32_MAX || bottom - top > INT32_MAX) return nullptr;
    const int32_t columns = int32_t((right - left) / 8), rows = int32_t((bottom - top) / 8);
    const int32_t count = GridCount(columns, rows);
    if (count < 0) return nullptr;

    // Shifts take the text's bytes and its terminating zero: never read past it.
    const size_t textLength = std::strlen(reinterpret_cast<const char*>(key));
    const int32_t length = keyLength < 0 ? 0 : size_t(keyLength) > textLength ? int32_t(textLength) : keyLength;
    std::unique_ptr<int32_t[]> positions(MakeXferTable(key, length, columns, rows));
    std::unique_ptr<int32_t[]> shifts(MakeShiftTable(key, length, columns, rows));
    if (!positions || !shifts) return nullptr;

    QelZTccb* target = source->DupTccb(-1, 0, nullptr);
    if (!target) return nullptr;

    const QelZRect blockRect(0, 0, 8, 8);
    const QelZPoint blockSize(8, 8);
    uint8_t in[64 * 4], out[64 * 4], colour[kBlockColourBytes];
    auto blockAt = [&](int32_t index) {
        const int32_t x = int32_t(left + int64_t(index % columns) * 8);
        const int32_t y = int32_t(top + int64_t(index / columns) * 8);
        return QelZRect(x, y, x + 8, y + 8);
    };
    for (int32_t k = 0; k < count; ++k) {
        const int32_t m = positions[size_t(k)];
        const QelZRect from = blockAt(direction ? m : k);
        const QelZRect to = blockAt(direction ? k : m);
        if (source->GetPixel(from, blockRect, in, blockSize) != 0) {
            target->DisposeMySelf();
            return nullptr;
        }
        for (int p = 0; p < 64; ++p) std::memcpy(colour + 3 * p, in + 4 * p, 3);
        const int32_t shift = direction ? shifts[size_t(k)] : kBlockColourBytes - shifts[size_t(k)];
        for (int b = 0; b < kBlockColourBytes; ++b) {
            const int src = (b + shift) % kBlockColourBytes;
            out[4 * (b / 3) + b % 3] = colour[src];
        }
        for (int p = 0; p < 64; ++p) out[4 * p + 3] = in[4 * p + 3];
        if (target->SetPixel(to, blockRect, out, blockSize) != 0) {
            target->DisposeMySelf();
            return nullptr;
        }
    }
    return target;
}
