#include "qelz/makernote/QelZTiffExifPhaseOne.h"

#include <cstring>
#include <new>

#include "qelz/makernote/QelZMakerNoteStream.h"
#include "qelz/runtime/QelZString.h"

using namespace qelz_makernote;

namespace {

// "Raw" in the three high bytes of the signature word, read in the block's byte order.
constexpr uint32_t kRawSignature = 0x526177;
// The block starts within this many bytes of the TIFF header.
constexpr int32_t kSearchBytes = 32;

}  // namespace

QelZTiffExifPhaseOne::QelZTiffExifPhaseOne() { Clear(); }

QelZTiffExifPhaseOne::QelZTiffExifPhaseOne(const QelZTiffExif& plain) : QelZTiffExif(plain) { Clear(); }

QelZTiffExifPhaseOne::~QelZTiffExifPhaseOne() = default;

void QelZTiffExifPhaseOne::Clear() {
    m_bRecognized = false;
    m_bBlock = false;
    m_bBigEndian = false;
    m_nBase = -1;
    m_nRawWidth = m_nRawHeight = -1;
    m_nLeft = m_nTop = m_nWidth = m_nHeight = -1;
    m_nFormat = -1;
    m_nRawOffset = -1;
    m_nStripOffset = -1;
    m_nBlack = -1;
    m_nSplitColumn = -1;
    m_nBlackTable = -1;
    m_bWB = false;
    m_dWB[0] = m_dWB[1] = m_dWB[2] = 0.0;
}

QelZTiffExif* QelZTiffExifPhaseOne::Dup() const {
    try {
        return new QelZTiffExifPhaseOne(*this);
    } catch (...) {
        return nullptr;
    }
}

int32_t QelZTiffExifPhaseOne::GetObjectType() const { return 122; }

int16_t QelZTiffExifPhaseOne::Read(QelZStorage* s) {
    Clear();
    if (!s) return -1;
    const int32_t start = QelZStorageTools::TellStorage(s);
    const int16_t st = QelZTiffExif::Read(s);
    if (st != 0) return st;
    const int64_t head = int64_t(start < 0 ? 0 : start);
    uint8_t bytes[kSearchBytes];
    const int64_t length = StreamLength(s);
    int32_t n = kSearchBytes;
    if (length >= 0 && head + n > length) n = int32_t(length - head);
    if (n >= 12 && SeekChecked(s, head) == 0 && QelZStorageTools::ReadStorage(s, bytes, n) == 0) {
        for (int32_t at = 0; at + 12 <= n && !m_bBlock; ++at) {
            if (BytesAt(bytes, n, at, "IIII", 4) || BytesAt(bytes, n, at, "MMMM", 4)) {
                if (ReadBlock(s, head + at) != 0) Clear();
            }
        }
    }
    QelZString make;
    m_bRecognized = m_bBlock && GetMake(&make, 0) == 0 && make == kMake;
    return 0;
}

int16_t QelZTiffExifPhaseOne::ReadBlock(QelZStorage* s, int64_t base) {
    if (base > INT32_MAX) return -1;
    uint8_t h[12];
    if (SeekChecked(s, base) != 0 || QelZStorageTools::ReadStorage(s, h, 12) != 0) return -1;
    const bool big = h[0] == 'M';
    if ((Word32(h + 4, big) >> 8) != kRawSignature) return -1;
    const int64_t dir = base + Word32(h + 8, big);
    uint8_t c[8];
    if (SeekChecked(s, dir) != 0 || QelZStorageTools::ReadStorage(s, c, 8) != 0) return -1;
    const uint32_t entries = Word32(c, big);
    if (entries > uint32_t(kMaxEntries)) return -1;
    const int64_t length = StreamLength(s);
    if (length >= 0 && dir + 8 + int64_t(entries) * 16 > length) return -1;
    std::vector<uint8_t> table(size_t(entries) * 16);
    if (entries && QelZStorageTools::ReadStorage(s, table.data(), int32_t(table.size())) != 0) return -1;

    // A position counted from the block's start, kept only when it lies inside the file.
    auto position = [&](uint32_t data) -> int32_t {
        const int64_t at = base + data;
        if (at > INT32_MAX || (length >= 0 && at > length)) return -1;
        return int32_t(at);
    };
    auto value = [](uint32_t data) -> int32_t { return data > uint32_t(INT32_MAX) ? -1 : int32_t(data); };
    m_bBigEndian = big;
    m_nBase = int32_t(base);
    for (uint32_t i = 0; i < entries; ++i) {
        const uint8_t* e = table.data() + size_t(i) * 16;
        const uint32_t tag = Word32(e, big);
        const uint32_t len = Word32(e + 8, big);
        const uint32_t data = Word32(e + 12, big);
        switch (tag) {
            case 0x107: {
                uint8_t f[12];
                const int32_t at = position(data);
                if (len >= 12 && at >= 0 && SeekChecked(s, at) == 0 && QelZStorageTools::ReadStorage(s, f, 12) == 0) {
                    for (int k = 0; k < 3; ++k) {
                        const uint32_t w = Word32(f + 4 * k, big);
                        float v;
                        std::memcpy(&v, &w, 4);
                        m_dWB[k] = v;
                    }
                    m_bWB = true;
                }
                break;
            }
            case 0x108: m_nRawWidth = value(data); break;
            case 0x109: m_nRawHeight = value(data); break;
            case 0x10A: m_nLeft = value(data); break;
            case 0x10B: m_nTop = value(data); break;
            case 0x10C: m_nWidth = value(data); break;
            case 0x10D: m_nHeight = value(data); break;
            case 0x10E: m_nFormat = value(data); break;
            case 0x10F: m_nRawOffset = position(data); break;
            case 0x21C: m_nStripOffset = position(data); break;
            case 0x21D: m_nBlack = value(data); break;
            case 0x222: m_nSplitColumn = value(data); break;
            case 0x223: m_nBlackTable = position(data); break;
            default: break;
        }
    }
    m_bBlock = true;
    return 0;
}

int16_t QelZTiffExifPhaseOne::GetRawValidImageRect(_QELZRECT* rect) const {
    if (!rect || m_nRawWidth <= 0 || m_nRawHeight <= 0 || m_nLeft < 0 || m_nTop < 0 || m_nWidth <= 0 ||
        m_nHeight <= 0)
        return -1;
    if (int64_t(m_nLeft) + m_nWidth > m_nRawWidth || int64_t(m_nTop) + m_nHeight > m_nRawHeight) return -1;
    *rect = _QELZRECT{m_nLeft, m_nTop, m_nLeft + m_nWidth, m_nTop + m_nHeight};
    return 0;
}

bool QelZTiffExifPhaseOne::GetWhiteBalanceLevels(double levels[3]) const {
    if (!m_bWB || !levels) return false;
    for (int k = 0; k < 3; ++k) levels[k] = m_dWB[k];
    return true;
}

int16_t QelZTiffExifPhaseOne::GetWhiteBalance(double* red, double* blue) const {
    if (!red || !blue || !m_bWB || !(m_dWB[1] > 0)) return -1;
    *red = m_dWB[0] / m_dWB[1];
    *blue = m_dWB[2] / m_dWB[1];
    return 0;
}

int16_t QelZTiffExifPhaseOne::GetColorAddress(int32_t* address) const {
    if (!address) return -1;
    *address = 0;
    return 0;
}
