#include "qele/raw/QelEISInputBayerPhaseOne.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "qele/node/QelEImageInfo.h"
#include "qele/raw/QelERawInfo.h"
#include "qelz/io/QelZStorage.h"
#include "qelz/io/QelZStorageTools.h"
#include "qelz/makernote/QelZTiffExifPhaseOne.h"

namespace {

using TD = QelEImageTypeDefine;

constexpr int32_t kPhaseOneReaderType = 122;
constexpr double kDevelopGain = 1.26;

inline uint32_t Word32(const uint8_t* p, bool big) {
    return big ? uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]
               : uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}
inline uint16_t Word16(const uint8_t* p, bool big) {
    return big ? uint16_t(p[0] << 8 | p[1]) : uint16_t(p[1] << 8 | p[0]);
}

int16_t ReadAt(QelZStorage* s, int64_t at, void* out, int64_t bytes) {
    if (at < 0 || at > INT32_MAX || bytes < 0 || bytes > INT32_MAX) return -1;
    const int64_t length = s->GetLength();
    if (length >= 0 && at + bytes > length) return -1;
    const int16_t st = QelZStorageTools::SeekStorage(s, int32_t(at), QelZStorage::FROM_BEGIN);
    if (st != 0) return st;
    return QelZStorageTools::ReadStorage(s, out, int32_t(bytes));
}

}  // namespace

const int32_t QelEISInputBayerPhaseOne::length[10] = {8, 7, 6, 9, 11, 10, 5, 12, 14, 13};

QelEISInputBayerPhaseOne::QelEISInputBayerPhaseOne()
    : m_rectValid{0, 0, 0, 0},
      m_nRawDataOffset(0),
      m_nColorAddress(1),
      m_nRowTablePosition(0),
      m_bBigEndian(false),
      m_nBlackTablePosition(0),
      m_nSplitColumn(0),
      m_nBitBuffer(0),
      m_nBitCount(0),
      m_nReadPos(0),
      m_nReadEnd(0) {
    QelZTiffExifPhaseOne reader;
    SetTiffExif(&reader);
}

QelEISInputBayerPhaseOne::~QelEISInputBayerPhaseOne() { Close(); }

QelEImageServerInput* QelEISInputBayerPhaseOne::NewMySelf() const {
    return new (std::nothrow) QelEISInputBayerPhaseOne();
}

QelZFileFormatChecker* QelEISInputBayerPhaseOne::ZizuvoroNewInstanceSelf() {
    return new (std::nothrow) QelEISInputBayerPhaseOne();
}

int16_t QelEISInputBayerPhaseOne::OpenInternal(QelZStorage* storage, _PIXEL_FORMAT requested, _PIXEL_FORMAT* format,
                                               _QELZRECT* imageRect, _QELZPIXEL64* min, _QELZPIXEL64* max,
                                               QelEImageInfo* info) {
    int16_t st = QelEISInputBayerBase::OpenInternal(storage, requested, format, nullptr, min, max, info);
    if (st != 0 || !info) return st;
    if (requested != TD::PF_DEFAULT && requested != TD::PF_GRAY16 && requested != TD::PF_BAYER) return -1;
    const QelZTiffExif* exif = info->GetConstTiffExif();
    if (!exif || exif->GetObjectType() != kPhaseOneReaderType) return -1;
    const QelZTiffExifPhaseOne& p1 = static_cast<const QelZTiffExifPhaseOne&>(*exif);
    const int32_t width = p1.GetRawImageWidth(), height = p1.GetRawImageHeight();
    if (width <= 0 || height <= 0 || width > 65535 || height > 65535) return -1;
    if (imageRect) *imageRect = _QELZRECT{0, 0, width, height};
    if (p1.GetRawValidImageRect(&m_rectValid) != 0) return -1;
    if (max) *max = _QELZPIXEL64{16383, 16383, 16383, 16383};

    const QelERawInfo* attached = GetRawInfo(info);
    QelERawInfo raw = attached ? *attached : QelERawInfo();
    raw.m_bValidBrightnessGain = true;
    raw.m_dBrightnessGain = kDevelopGain;
    double red = 1.0, blue = 1.0;
    if (p1.GetWhiteBalance(&red, &blue) != 0) red = blue = 1.0;
    raw.m_WBCamera.m_bValid = true;
    raw.m_WBCamera.m_dGainR = red;
    raw.m_WBCamera.m_dGainB = blue;
    raw.m_CM[0] = QelERawInfoCM();
    raw.m_CM[0].m_bValid = true;
    if (SetRawInfo(info, raw) != 0) return -1;

    m_nRawDataOffset = p1.GetRawImageOffset();
    m_nRowTablePosition = p1.GetStripOffsetPosition();
    m_bBigEndian = p1.IsBlockBigEndian();
    m_nBlackTablePosition = p1.GetBlackRowTablePosition();
    m_nSplitColumn = p1.GetSplitColumn();
    int32_t address = 1;
    m_nColorAddress = p1.GetColorAddress(&address) == 0 ? address : 1;
    m_RowOffsets.DeleteFunc();
    return 0;
}

int16_t QelEISInputBayerPhaseOne::CloseInternal() {
    // The tables belong to the file that was open: a later open reads its own.
    m_RowOffsets.DeleteFunc();
    m_LeftBlack.DeleteFunc();
    m_RightBlack.DeleteFunc();
    m_DecodedRow.DeleteFunc();
    m_ReadBuffer.DeleteFunc();
    return 0;
}

int16_t QelEISInputBayerPhaseOne::ReadTables(QelZStorage* storage, int32_t rows, int32_t width) {
    if (rows < 1) return -1;
    const int64_t length = storage->GetLength();
    if (m_nRowTablePosition < 0 || m_nRawDataOffset < 0) return -1;
    if (m_nRowTablePosition > length) return -1;
    // Both tables must be in the file before buffers are sized by them.
    if (int64_t(m_nRowTablePosition) + int64_t(rows) * 4 > length) return -2;
    if (m_nBlackTablePosition < 0 || int64_t(m_nBlackTablePosition) + int64_t(rows) * 4 > length) return -3;
    QelZBuffer<uint8_t> bytes;
    if (!bytes.NewFunc(rows * 4, 1)) return -1;
    if (ReadAt(storage, m_nRowTablePosition, bytes.GetData(), int64_t(rows) * 4) != 0) return -2;
    QelZBuffer<uint32_t> offsets;
    if (!offsets.NewFunc(rows, 1)) return -1;
    for (int32_t r = 0; r < rows; ++r) {
        const int64_t at = int64_t(m_nRawDataOffset) + Word32(bytes.GetData() + 4 * r, m_bBigEndian);
        if (at >= length) return -2;  // a row that starts outside the file
        offsets.GetData()[r] = uint32_t(at);
    }
    if (ReadAt(storage, m_nBlackTablePosition, bytes.GetData(), int64_t(rows) * 4) != 0) return -4;
    QelZBuffer<uint16_t> left, right, decoded;
    if (!left.NewFunc(rows, 1) || !right.NewFunc(rows, 1) || !decoded.NewFunc(width, 1)) return -1;
    for (int32_t r = 0; r < rows; ++r) {
        left.GetData()[r] = Word16(bytes.GetData() + 4 * r, m_bBigEndian);
        right.GetData()[r] = Word16(bytes.GetData() + 4 * r + 2, m_bBigEndian);
    }
    m_LeftBlack = left;
    m_RightBlack = right;
    m_DecodedRow = decoded;
    m_RowOffsets = offsets;
    return 0;
}

int64_t QelEISInputBayerPhaseOne::ReadBits(int32_t count, QelZStorage* stream) {
    if (count == 0) {
        m_nBitBuffer = 0;
        m_nBitCount = 0;
        return 0;
    }
    if (!stream || count < 0 || count > 32) return -1;
    if (count > m_nBitCount) {
        if (m_ReadBuffer.GetCount() < 8 && !m_ReadBuffer.NewFunc(4096, 1)) return -1;
        if (m_nReadEnd - m_nReadPos < 4) {
            // Refill the row buffer from the stream at the next unread byte.
            const int32_t keep = m_nReadEnd - m_nReadPos;
            const int64_t next = int64_t(QelZStorageTools::TellStorage(stream));
            const int64_t length = stream->GetLength();
            if (next < 0 || length < 0) return -1;
            const int32_t want = m_ReadBuffer.GetCount() - keep;
            const int32_t n = int32_t(std::min<int64_t>(want, length - next));
            if (keep > 0) std::memmove(m_ReadBuffer.GetData(), m_ReadBuffer.GetData() + m_nReadPos, size_t(keep));
            if (n > 0 && QelZStorageTools::ReadStorage(stream, m_ReadBuffer.GetData() + keep, n) != 0) return -1;
            m_nReadPos = 0;
            m_nReadEnd = keep + std::max(n, 0);
            if (m_nReadEnd < 4) return -1;
        }
        const uint32_t w = Word32(m_ReadBuffer.GetData() + m_nReadPos, m_bBigEndian);
        m_nReadPos += 4;
        m_nBitBuffer = m_nBitBuffer << 32 | w;
        m_nBitCount += 32;
    }
    m_nBitCount -= count;
    return int64_t((m_nBitBuffer >> m_nBitCount) & ((uint64_t(1) << count) - 1));
}

int16_t QelEISInputBayerPhaseOne::DecodeRow(QelZStorage* storage, int32_t row, int32_t width) {
    // A row never takes more than 16 bits a pixel and two length codes of six bits a group.
    const int64_t most = int64_t(width) * 2 + int64_t(width) / 4 + 64;
    if (m_ReadBuffer.GetCount() < most && !m_ReadBuffer.NewFunc(int32_t(most), 1)) return -1;
    const int64_t at = m_RowOffsets.GetData()[row];
    if (at > INT32_MAX || QelZStorageTools::SeekStorage(storage, int32_t(at), QelZStorage::FROM_BEGIN) != 0) return -5;
    m_nReadPos = m_nReadEnd = 0;
    ReadBits(0, storage);
    int32_t pred[2] = {0, 0};
    int32_t len[2] = {8, 8};  // a valid row sets both in its first group
    uint16_t* out = m_DecodedRow.GetData();
    const int32_t plainFrom = width & ~7;
    for (int32_t col = 0; col < width; ++col) {
        if (col >= plainFrom) {
            len[0] = len[1] = 14;
        } else if ((col & 7) == 0) {
            for (int i = 0; i < 2; ++i) {
                int32_t zeros = 0;
                for (; zeros < 5; ++zeros) {
                    const int64_t b = ReadBits(1, storage);
                    if (b < 0) return -6;
                    if (b) break;
                }
                if (zeros > 0) {
                    const int64_t b = ReadBits(1, storage);
                    if (b < 0) return -6;
                    len[i] = length[(zeros - 1) * 2 + int32_t(b)];
                }
            }
        }
        const int32_t l = len[col & 1];
        const int64_t v = ReadBits(l == 14 ? 16 : l, storage);
        if (v < 0) return -6;
        if (l == 14)
            pred[col & 1] = int32_t(v);
        else
            pred[col & 1] += int32_t(v) + 1 - (1 << (l - 1));
        out[col] = uint16_t(pred[col & 1]);
    }
    return 0;
}

int16_t QelEISInputBayerPhaseOne::GetLineInternal(QelZStorage* storage, void* out, _PIXEL_FORMAT,
                                                  const QelZRect& imageRect, const QelZRect& readRect,
                                                  const _QELZPIXEL64&, const _QELZPIXEL64&, int32_t y) {
    if (!storage) return -1;
    const int32_t width = imageRect.right - imageRect.left;
    const int32_t rows = imageRect.bottom - imageRect.top;
    if (!m_RowOffsets.GetData()) {
        const int16_t st = ReadTables(storage, rows, width);
        if (st != 0) return st;
    }
    if (!out) return 0;
    const int32_t c = readRect.left - imageRect.left;
    const int32_t n = readRect.right - readRect.left;
    const int32_t r = y - imageRect.top;
    if (n <= 0 || c < 0 || c + n > width || r < 0 || r >= m_RowOffsets.GetCount()) return -1;
    const int16_t st = DecodeRow(storage, r, width);
    if (st != 0) return st;
    const uint16_t* v = m_DecodedRow.GetData();
    const int32_t leftBlack = m_LeftBlack.GetData()[r], rightBlack = m_RightBlack.GetData()[r];
    uint16_t* dst = static_cast<uint16_t*>(out);
    for (int32_t i = 0; i < n; ++i) {
        const int32_t x = c + i;
        const int32_t d = int32_t(v[x]) - (x < m_nSplitColumn ? leftBlack : rightBlack);
        dst[i] = uint16_t(d > 0 ? d : 0);
    }
    return 0;
}
