#include "qelz/rawcodec/QelZDecompressorKodak.h"

#include <algorithm>

#include "qelz/io/QelZStorage.h"

namespace {

constexpr int32_t kCfaBlock = 256;
constexpr int32_t kRgbBlock = 256;
constexpr int32_t kYccBlock = 128;

}  // namespace

QelZDecompressorKodak::QelZDecompressorKodak()
    : m_bOpen(false), m_nPhotometric(-1), m_nWidth(0), m_nHeight(0), m_nRow(0), m_bBig(false), m_nFailed(0) {}

QelZDecompressorKodak::~QelZDecompressorKodak() { Close(); }

int16_t QelZDecompressorKodak::Close() {
    m_Src.Close();
    std::vector<uint16_t>().swap(m_Table);
    std::vector<int32_t>().swap(m_Values);
    std::vector<uint16_t>().swap(m_Lower);
    m_bOpen = false;
    m_nPhotometric = -1;
    m_nWidth = m_nHeight = m_nRow = 0;
    m_nFailed = 0;
    return 0;
}

int16_t QelZDecompressorKodak::Open(QelZStorage* stream, int32_t byteCount, _PHOTOMETRICINTERPRETATION photometric,
                                    QelZSize size, unsigned char bigEndian) {
    if (m_bOpen) return -1;
    if (!stream || byteCount < 1) return -1;
    if (photometric != QelZTiffExifTypeDefine::PHOTOMETRIC_CFA &&
        photometric != QelZTiffExifTypeDefine::PHOTOMETRIC_YCBCR && photometric != QelZTiffExifTypeDefine::PHOTOMETRIC_RGB)
        return -1;
    if (size.cx < 1 || size.cy < 1 || size.cx > kMaxSide || size.cy > kMaxSide) return -1;
    if (photometric == QelZTiffExifTypeDefine::PHOTOMETRIC_YCBCR && (size.cx & 1)) return -1;
    const int32_t at = stream->GetMarker();
    if (at < 0 || m_Src.Open(stream, at, byteCount) != 0) return -1;
    // Every value takes a 4-bit length at least: a strip too short for the image fails now.
    const int64_t values = size.Area() * (photometric == QelZTiffExifTypeDefine::PHOTOMETRIC_CFA ? 1 : 3);
    if (m_Src.WindowBytes() * 2 < values) {
        m_Src.Close();
        return QelZRawCodecStatus::kEndOfData;
    }
    m_nPhotometric = photometric;
    m_nWidth = size.cx;
    m_nHeight = size.cy;
    m_nRow = 0;
    m_bBig = bigEndian != 0;
    m_nFailed = 0;
    m_Table.resize(kTableSize);
    for (int32_t i = 0; i < kTableSize; ++i) m_Table[size_t(i)] = uint16_t(i);
    m_Values.assign(768 + 8, 0);
    if (photometric == QelZTiffExifTypeDefine::PHOTOMETRIC_YCBCR) m_Lower.assign(size_t(m_nWidth) * 3, 0);
    m_bOpen = true;
    return 0;
}

int16_t QelZDecompressorKodak::SetLinearizationTable(const unsigned short* table, int32_t count) {
    if (!table || count != kTableSize) return -1;
    m_Table.assign(table, table + kTableSize);
    return 0;
}

int16_t QelZDecompressorKodak::Fail(int16_t status) {
    m_nFailed = status;
    return status;
}

int16_t QelZDecompressorKodak::EndStatus() const {
    return m_Src.StreamStatus() ? m_Src.StreamStatus() : QelZRawCodecStatus::kEndOfData;
}

int16_t QelZDecompressorKodak::DecodeBlock(int32_t count, bool* plain) {
    const int32_t n = (count + 3) & ~3;
    int32_t* out = m_Values.data();
    const int64_t blockStart = m_Src.Tell();
    uint8_t len[768];
    *plain = false;
    for (int32_t i = 0; i < n; i += 2) {
        uint8_t c;
        if (!m_Src.Next(&c)) return EndStatus();
        len[i] = c & 15;
        len[i + 1] = c >> 4;
        if (len[i] > 12 || len[i + 1] > 12) *plain = true;
    }
    if (*plain) {
        // Stored plainly from the block's first byte: six words carry eight values.
        if (!m_Src.SeekWindow(blockStart)) return EndStatus();
        for (int32_t i = 0; i < n; i += 8) {
            uint8_t b[12];
            if (!m_Src.ReadBytes(b, 12)) return EndStatus();
            uint32_t w[6];
            for (int k = 0; k < 6; ++k)
                w[k] = m_bBig ? uint32_t(b[2 * k] << 8 | b[2 * k + 1]) : uint32_t(b[2 * k + 1] << 8 | b[2 * k]);
            out[i] = int32_t((w[0] >> 12) << 8 | (w[2] >> 12) << 4 | (w[4] >> 12));
            out[i + 1] = int32_t((w[1] >> 12) << 8 | (w[3] >> 12) << 4 | (w[5] >> 12));
            for (int k = 0; k < 6; ++k) out[i + 2 + k] = int32_t(w[k] & 0xFFF);
        }
        return 0;
    }
    uint64_t acc = 0;
    int bits = 0;
    auto unit = [this](uint32_t* u) {
        uint8_t hi, lo;
        if (!m_Src.Next(&hi) || !m_Src.Next(&lo)) return false;
        *u = uint32_t(hi) << 8 | lo;
        return true;
    };
    if ((n & 7) == 4) {
        uint32_t u;
        if (!unit(&u)) return EndStatus();
        acc = u;
        bits = 16;
    }
    for (int32_t i = 0; i < n; ++i) {
        const int k = len[i];
        if (bits < k) {
            uint32_t u0, u1;
            if (!unit(&u0) || !unit(&u1)) return EndStatus();
            acc |= uint64_t(u0 | u1 << 16) << bits;
            bits += 32;
        }
        int32_t v = 0;
        if (k > 0) {
            v = int32_t(acc & ((1u << k) - 1));
            acc >>= k;
            bits -= k;
            if ((v & (1 << (k - 1))) == 0) v -= (1 << k) - 1;
        }
        out[i] = v;
    }
    return 0;
}

int16_t QelZDecompressorKodak::ReadCFA(uint16_t* line) {
    const uint16_t* table = m_Table.data();
    for (int32_t col = 0; col < m_nWidth; col += kCfaBlock) {
        const int32_t len = std::min(kCfaBlock, m_nWidth - col);
        bool plain = false;
        const int16_t st = DecodeBlock(len, &plain);
        if (st) return st;
        int32_t pred[2] = {0, 0};
        for (int32_t i = 0; i < len; ++i) {
            const int32_t v = plain ? m_Values[size_t(i)] : (pred[i & 1] += m_Values[size_t(i)]);
            if (uint32_t(v) >= uint32_t(kTableSize)) return QelZRawCodecStatus::kCorrupt;
            line[col + i] = table[v];
        }
    }
    return 0;
}

int16_t QelZDecompressorKodak::ReadRGB(uint16_t* line) {
    for (int32_t col = 0; col < m_nWidth; col += kRgbBlock) {
        const int32_t len = std::min(kRgbBlock, m_nWidth - col);
        bool plain = false;
        const int16_t st = DecodeBlock(len * 3, &plain);
        if (st) return st;
        int32_t rgb[3] = {0, 0, 0};
        const int32_t* v = m_Values.data();
        uint16_t* px = line + size_t(col) * 3;
        for (int32_t i = 0; i < len; ++i, v += 3, px += 3) {
            for (int c = 0; c < 3; ++c) {
                rgb[c] += v[c];
                if (uint32_t(rgb[c]) > 4095u) return QelZRawCodecStatus::kCorrupt;
            }
            px[0] = uint16_t(rgb[2]);
            px[1] = uint16_t(rgb[1]);
            px[2] = uint16_t(rgb[0]);
        }
    }
    return 0;
}

int16_t QelZDecompressorKodak::ReadYCbCrPair(uint16_t* upper) {
    uint16_t* rows[2] = {upper, m_Lower.data()};
    for (int32_t col = 0; col < m_nWidth; col += kYccBlock) {
        const int32_t len = std::min(kYccBlock, m_nWidth - col);
        bool plain = false;
        const int16_t st = DecodeBlock(len * 3, &plain);
        if (st) return st;
        int32_t y[2][2] = {{0, 0}, {0, 0}};
        int32_t cb = 0, cr = 0;
        const int32_t* v = m_Values.data();
        for (int32_t i = 0; i < len; i += 2, v += 6) {
            cb += v[4];
            cr += v[5];
            if (cb < -4096 || cb > 4095 || cr < -4096 || cr > 4095) return QelZRawCodecStatus::kCorrupt;
            for (int j = 0; j < 2; ++j)
                for (int k = 0; k < 2; ++k) {
                    y[j][k] = y[j][k ^ 1] + v[2 * j + k];
                    if (uint32_t(y[j][k]) > 4095u) return QelZRawCodecStatus::kCorrupt;
                    uint16_t* px = rows[j] + size_t(col + i + k) * 3;
                    px[0] = uint16_t(y[j][k]);
                    px[1] = uint16_t(int16_t(cb));
                    px[2] = uint16_t(int16_t(cr));
                }
        }
    }
    return 0;
}

int16_t QelZDecompressorKodak::Read(uint16_t* line, int32_t) {
    if (!m_bOpen || !line || m_nRow >= m_nHeight) return QelZRawCodecStatus::kBadRequest;
    if (m_nFailed) return m_nFailed;
    int16_t st = 0;
    switch (m_nPhotometric) {
        case QelZTiffExifTypeDefine::PHOTOMETRIC_CFA:
            st = ReadCFA(line);
            break;
        case QelZTiffExifTypeDefine::PHOTOMETRIC_RGB:
            st = ReadRGB(line);
            break;
        default:
            if (m_nRow & 1) {
                std::copy(m_Lower.begin(), m_Lower.end(), line);
            } else {
                st = ReadYCbCrPair(line);
            }
            break;
    }
    if (st) return Fail(st);
    ++m_nRow;
    return 0;
}
