#include "qelz/rawcodec/QelZDecompressorCanon.h"

#include <algorithm>
#include <cstring>

#include "qelz/io/QelZStorage.h"

namespace {

// The three pairs of Huffman tables: 16 code counts by length, then the symbols in code order.
const uint8_t kFirstTables[3][29] = {
    {0, 1, 4, 2, 3, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0,
     0x04, 0x03, 0x05, 0x06, 0x02, 0x07, 0x01, 0x08, 0x09, 0x00, 0x0a, 0x0b, 0xff},
    {0, 2, 2, 3, 1, 1, 1, 1, 2, 0, 0, 0, 0, 0, 0, 0,
     0x03, 0x02, 0x04, 0x01, 0x05, 0x00, 0x06, 0x07, 0x09, 0x08, 0x0a, 0x0b, 0xff},
    {0, 0, 6, 3, 1, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0,
     0x06, 0x05, 0x07, 0x04, 0x08, 0x03, 0x09, 0x02, 0x00, 0x0a, 0x01, 0x0b, 0xff},
};

const uint8_t kSecondTables[3][180] = {
    {0, 2, 2, 2, 1, 4, 2, 1, 2, 5, 1, 1, 0, 0, 0, 139,
     0x03, 0x04, 0x02, 0x05, 0x01, 0x06, 0x07, 0x08, 0x12, 0x13, 0x11, 0x14, 0x09, 0x15, 0x22, 0x00,
     0x21, 0x16, 0x0a, 0xf0, 0x23, 0x17, 0x24, 0x31, 0x32, 0x18, 0x19, 0x33, 0x25, 0x41, 0x34, 0x42,
     0x35, 0x51, 0x36, 0x37, 0x38, 0x29, 0x79, 0x26, 0x1a, 0x39, 0x56, 0x57, 0x28, 0x27, 0x52, 0x55,
     0x58, 0x43, 0x76, 0x59, 0x77, 0x54, 0x61, 0xf9, 0x71, 0x78, 0x75, 0x96, 0x97, 0x49, 0xb7, 0x53,
     0xd7, 0x74, 0xb6, 0x98, 0x47, 0x48, 0x95, 0x69, 0x99, 0x91, 0xfa, 0xb8, 0x68, 0xb5, 0xb9, 0xd6,
     0xf7, 0xd8, 0x67, 0x46, 0x45, 0x94, 0x89, 0xf8, 0x81, 0xd5, 0xf6, 0xb4, 0x88, 0xb1, 0x2a, 0x44,
     0x72, 0xd9, 0x87, 0x66, 0xd4, 0xf5, 0x3a, 0xa7, 0x73, 0xa9, 0xa8, 0x86, 0x62, 0xc7, 0x65, 0xc8,
     0xc9, 0xa1, 0xf4, 0xd1, 0xe9, 0x5a, 0x92, 0x85, 0xa6, 0xe7, 0x93, 0xe8, 0xc1, 0xc6, 0x7a, 0x64,
     0xe1, 0x4a, 0x6a, 0xe6, 0xb3, 0xf1, 0xd3, 0xa5, 0x8a, 0xb2, 0x9a, 0xba, 0x84, 0xa4, 0x63, 0xe5,
     0xc5, 0xf3, 0xd2, 0xc4, 0x82, 0xaa, 0xda, 0xe4, 0xf2, 0xca, 0x83, 0xa3, 0xa2, 0xc3, 0xea, 0xc2,
     0xe2, 0xe3, 0xff, 0xff},
    {0, 2, 2, 1, 4, 1, 4, 1, 3, 3, 1, 0, 0, 0, 0, 140,
     0x02, 0x03, 0x01, 0x04, 0x05, 0x12, 0x11, 0x06, 0x13, 0x07, 0x08, 0x14, 0x22, 0x09, 0x21, 0x00,
     0x23, 0x15, 0x31, 0x32, 0x0a, 0x16, 0xf0, 0x24, 0x33, 0x41, 0x42, 0x19, 0x17, 0x25, 0x18, 0x51,
     0x34, 0x43, 0x52, 0x29, 0x35, 0x61, 0x39, 0x71, 0x62, 0x36, 0x53, 0x26, 0x38, 0x1a, 0x37, 0x81,
     0x27, 0x91, 0x79, 0x55, 0x45, 0x28, 0x72, 0x59, 0xa1, 0xb1, 0x44, 0x69, 0x54, 0x58, 0xd1, 0xfa,
     0x57, 0xe1, 0xf1, 0xb9, 0x49, 0x47, 0x63, 0x6a, 0xf9, 0x56, 0x46, 0xa8, 0x2a, 0x4a, 0x78, 0x99,
     0x3a, 0x75, 0x74, 0x86, 0x65, 0xc1, 0x76, 0xb6, 0x96, 0xd6, 0x89, 0x85, 0xc9, 0xf5, 0x95, 0xb4,
     0xc7, 0xf7, 0x8a, 0x97, 0xb8, 0x73, 0xb7, 0xd8, 0xd9, 0x87, 0xa7, 0x7a, 0x48, 0x82, 0x84, 0xea,
     0xf4, 0xa6, 0xc5, 0x5a, 0x94, 0xa4, 0xc6, 0x92, 0xc3, 0x68, 0xb5, 0xc8, 0xe4, 0xe5, 0xe6, 0xe9,
     0xa2, 0xa3, 0xe3, 0xc2, 0x66, 0x67, 0x93, 0xaa, 0xd4, 0xd5, 0xe7, 0xf8, 0x88, 0x9a, 0xd7, 0x77,
     0xc4, 0x64, 0xe2, 0x98, 0xa5, 0xca, 0xda, 0xe8, 0xf3, 0xf6, 0xa9, 0xb2, 0xb3, 0xf2, 0xd2, 0x83,
     0xba, 0xd3, 0xff, 0xff},
    {0, 0, 6, 2, 1, 3, 3, 2, 5, 1, 2, 2, 8, 10, 0, 117,
     0x04, 0x05, 0x03, 0x06, 0x02, 0x07, 0x01, 0x08, 0x09, 0x12, 0x13, 0x14, 0x11, 0x15, 0x0a, 0x16,
     0x17, 0xf0, 0x00, 0x22, 0x21, 0x18, 0x23, 0x19, 0x24, 0x32, 0x31, 0x25, 0x33, 0x38, 0x37, 0x34,
     0x35, 0x36, 0x39, 0x79, 0x57, 0x58, 0x59, 0x28, 0x56, 0x78, 0x27, 0x41, 0x29, 0x77, 0x26, 0x42,
     0x76, 0x99, 0x1a, 0x55, 0x98, 0x97, 0xf9, 0x48, 0x54, 0x96, 0x89, 0x47, 0xb7, 0x49, 0xfa, 0x75,
     0x68, 0xb6, 0x67, 0x69, 0xb9, 0xb8, 0xd8, 0x52, 0xd7, 0x88, 0xb5, 0x74, 0x51, 0x46, 0xd9, 0xf8,
     0x3a, 0xd6, 0x87, 0x45, 0x7a, 0x95, 0xd5, 0xf6, 0x86, 0xb4, 0xa9, 0x94, 0x53, 0x2a, 0xa8, 0x43,
     0xf5, 0xf7, 0xd4, 0x66, 0xa7, 0x5a, 0x44, 0x8a, 0xc9, 0xe8, 0xc8, 0xe7, 0x9a, 0x6a, 0x73, 0x4a,
     0x61, 0xc7, 0xf4, 0xc6, 0x65, 0xe9, 0x72, 0xe6, 0x71, 0x91, 0x93, 0xa6, 0xda, 0x92, 0x85, 0x62,
     0xf3, 0xc5, 0xb2, 0xa4, 0x84, 0xba, 0x64, 0xa5, 0xb3, 0xd2, 0x81, 0xe5, 0xd3, 0xaa, 0xc4, 0xca,
     0xf2, 0xb1, 0xe4, 0xd1, 0x83, 0x63, 0xea, 0xc3, 0xe2, 0x82, 0xf1, 0xa3, 0xc2, 0xa1, 0xc1, 0xe3,
     0xa2, 0xe1, 0xff, 0xff},
};

// Model ids of the bodies whose layout has been seen in their files; every other body's layout
// is told from its data.
bool KnownLayout(uint32_t id, bool* lowBits) {
    switch (id) {
        case 0x1140000:  // EOS D30
            *lowBits = true;
            return true;
        case 0x1100000:  // PowerShot G2
        case 0x1110000:  // PowerShot S40
            *lowBits = false;
            return true;
        default:
            return false;
    }
}

uint32_t Word(const unsigned char* p, bool big) {
    return big ? uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]
               : uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

}  // namespace

const uint8_t* QelZDecompressorCanon::HuffmanCounts(int32_t number, bool firstValue) {
    if (number < 0 || number > 2) return nullptr;
    return firstValue ? kFirstTables[number] : kSecondTables[number];
}

QelZDecompressorCanon::QelZDecompressorCanon()
    : m_pStream(nullptr), m_pProgress(nullptr), m_bOpen(false), m_nTable(0), m_nStart(0), m_nGap(0),
      m_Camera{0, 0}, m_bCamera(false), m_nWidth(0), m_nHeight(0), m_nRow(0), m_nLowBits(-1),
      m_nFailed(0), m_Diff{}, m_nBlockPos(64), m_nCarry(0), m_nLowNext(0), m_nLowLast(0) {}

QelZDecompressorCanon::~QelZDecompressorCanon() { Close(); }

int16_t QelZDecompressorCanon::Open(QelZStorage* stream, const unsigned char* table, int32_t length,
                                    QelZProgress* progress) {
    Close();
    if (!stream || !table || length < 12) return -1;
    // The record keeps the container's byte order; the table number (0 to 2) tells which.
    bool big = false;
    uint32_t number = Word(table, false);
    if (number > 2 && Word(table, true) <= 2) {
        big = true;
        number = Word(table, true);
    }
    if (number > 2) return -1;
    const int32_t at = stream->GetMarker();
    if (at < 0) return -1;
    m_nTable = int32_t(number);
    m_nGap = Word(table + 8, big);
    m_nStart = at;
    m_pStream = stream;
    m_pProgress = progress;
    if (!m_First.Build(kFirstTables[m_nTable], kFirstTables[m_nTable] + 16, 13) ||
        !m_Second.Build(kSecondTables[m_nTable], kSecondTables[m_nTable] + 16, 164))
        return -1;
    m_bOpen = true;
    return 0;
}

int16_t QelZDecompressorCanon::SetCameraInfo(const _QELCIFF_CAMERA_INFO& info) {
    if (!m_bOpen || m_nWidth != 0) return -1;
    m_Camera = info;
    m_bCamera = true;
    return 0;
}

int16_t QelZDecompressorCanon::Close() {
    m_Coded.Close();
    m_Low.Close();
    std::vector<uint8_t>().swap(m_LowRow);
    m_pStream = nullptr;
    m_pProgress = nullptr;
    m_bOpen = false;
    m_bCamera = false;
    m_Camera = {0, 0};
    m_nWidth = m_nHeight = m_nRow = 0;
    m_nLowBits = -1;
    m_nFailed = 0;
    m_nBlockPos = 64;
    m_nCarry = 0;
    m_nLowNext = 0;
    m_nLowLast = 0;
    return 0;
}

int16_t QelZDecompressorCanon::Fail(int16_t status) {
    m_nFailed = status;
    return status;
}

int16_t QelZDecompressorCanon::Start(int32_t width, int32_t height) {
    using namespace QelZRawCodecStatus;
    if (width <= 0 || height <= 0 || int64_t(width) * height > kMaxSamples) return kBadRequest;
    const int64_t length = m_pStream->GetLength();
    if (length < 0) return Fail(kEndOfData);
    const int64_t samples = int64_t(width) * height;
    bool low = false;
    if (!(m_bCamera && KnownLayout(m_Camera.id, &low))) {
        // Unknown body: look at the first bytes after the gap. Coded data follows every 0xFF
        // with 0x00; low-bit data, which would lie there instead, does not.
        QelZRawBlockReader probe;
        if (probe.Open(m_pStream, m_nStart + m_nGap, 16384, 16384) != 0) return Fail(kEndOfData);
        uint8_t prev = 0, b = 0;
        bool first = true;
        while (probe.Next(&b)) {
            if (!first && prev == 0xFF && b != 0x00) {
                low = true;
                break;
            }
            prev = b;
            first = false;
        }
        if (probe.StreamStatus() != 0) return Fail(probe.StreamStatus());
    }
    m_nLowBits = low ? 1 : 0;
    const int64_t lowBytes = low ? (samples + 3) / 4 : 0;
    const int64_t coded = m_nStart + lowBytes + m_nGap;
    // Every block takes two codes of at least one bit each.
    const int64_t leastCoded = ((samples + 63) / 64 * 2 + 7) / 8;
    if (coded > length || length - coded < leastCoded) return Fail(kEndOfData);
    if (m_Coded.Open(m_pStream, coded, -1) != 0) return Fail(kEndOfData);
    if (low) {
        if (m_Low.Open(m_pStream, m_nStart, lowBytes, int32_t(std::min<int64_t>(lowBytes, 65536))) != 0)
            return Fail(kEndOfData);
        m_LowRow.assign(size_t(width) / 4 + 2, 0);
    }
    m_Bits.Reset(&m_Coded);
    m_nWidth = width;
    m_nHeight = height;
    m_nRow = 0;
    m_nBlockPos = 64;
    m_nCarry = 0;
    m_nLowNext = 0;
    return 0;
}

int16_t QelZDecompressorCanon::DecodeBlock() {
    std::memset(m_Diff, 0, sizeof m_Diff);
    for (int i = 0; i < 64; ++i) {
        const int symbol = (i == 0 ? m_First : m_Second).Decode(m_Bits);
        if (symbol < 0) return QelZRawCodecStatus::kCorrupt;
        if (symbol == 0 && i > 0) break;  // end of block
        if (symbol == 0xFF) continue;     // filler
        i += symbol >> 4;
        const int len = symbol & 15;
        if (len == 0) continue;
        int32_t v = int32_t(m_Bits.Get(len));
        if ((v & (1 << (len - 1))) == 0) v -= (1 << len) - 1;
        if (i < 64) m_Diff[i] = v;
    }
    m_Diff[0] += m_nCarry;
    m_nCarry = m_Diff[0];
    // The running first value never leaves the sample range in sound data.
    if (m_nCarry < -4096 || m_nCarry > 4096) return QelZRawCodecStatus::kCorrupt;
    m_nBlockPos = 0;
    return 0;
}

int16_t QelZDecompressorCanon::Read(uint16_t* line, int32_t width, int32_t height) {
    using namespace QelZRawCodecStatus;
    if (!m_bOpen || !line) return kBadRequest;
    if (m_nFailed) return m_nFailed;
    if (m_nWidth == 0) {
        const int16_t st = Start(width, height);
        if (st) return st;
    } else if (width != m_nWidth || height != m_nHeight) {
        return kBadRequest;
    }
    if (m_nRow >= m_nHeight) return kBadRequest;

    if ((m_nRow & 7) == 0) m_nBlockPos = 64;  // a band starts a new block
    int32_t base[2] = {512, 512};
    for (int32_t col = 0; col < width;) {
        if (m_nBlockPos == 64) {
            const int16_t st = DecodeBlock();
            if (st) return Fail(m_Bits.Overrun() ? (m_Coded.StreamStatus() ? m_Coded.StreamStatus() : kEndOfData) : st);
        }
        const int32_t n = std::min(width - col, 64 - m_nBlockPos);
        const int32_t* d = m_Diff + m_nBlockPos;
        for (int32_t k = 0; k < n; ++k, ++col) {
            const int32_t v = (base[col & 1] += d[k]);
            if (uint32_t(v) > 1023u) {
                if (m_Bits.Overrun()) return Fail(m_Coded.StreamStatus() ? m_Coded.StreamStatus() : kEndOfData);
                return Fail(kCorrupt);
            }
            line[col] = uint16_t(v);
        }
        m_nBlockPos += n;
    }
    if (m_Bits.Overrun()) return Fail(m_Coded.StreamStatus() ? m_Coded.StreamStatus() : kEndOfData);

    if (m_nLowBits == 1) {
        // The low bits of samples g0 .. g0 + width - 1 (g counted over the whole image).
        const int64_t g0 = int64_t(m_nRow) * width;
        const int64_t b0 = g0 >> 2, b1 = (g0 + width - 1) >> 2;
        int32_t have = 0;
        if (b0 == m_nLowNext - 1) m_LowRow[size_t(have++)] = m_nLowLast;
        const int32_t need = int32_t(b1 - b0 + 1) - have;
        if (need > 0) {
            if (!m_Low.ReadBytes(m_LowRow.data() + have, need))
                return Fail(m_Low.StreamStatus() ? m_Low.StreamStatus() : kEndOfData);
            m_nLowNext = b1 + 1;
            m_nLowLast = m_LowRow[size_t(b1 - b0)];
        }
        const int32_t shift0 = int32_t(g0 & 3);
        for (int32_t col = 0; col < width; ++col) {
            const int32_t g = shift0 + col;
            const int32_t lowBits = (m_LowRow[size_t(g >> 2)] >> ((g & 3) * 2)) & 3;
            line[col] = uint16_t(line[col] << 2 | lowBits);
        }
    }
    ++m_nRow;
    return 0;
}
