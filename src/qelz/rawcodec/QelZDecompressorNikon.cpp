#include "qelz/rawcodec/QelZDecompressorNikon.h"

#include "qelz/io/QelZStorage.h"

namespace {

// The six Huffman tables: 16 code counts by length, then the symbols in code order (a count
// beyond the listed symbols stands for symbol 0). Order: 12-bit lossy, 12-bit lossy below the
// split, 12-bit lossless, 14-bit lossy, 14-bit lossy below the split, 14-bit lossless.
const uint8_t kTables[6][32] = {
    {0, 1, 5, 1, 1, 1, 1, 1, 1, 2, 0, 0, 0, 0, 0, 0, 5, 4, 3, 6, 2, 7, 1, 0, 8, 9, 11, 10, 12},
    {0, 1, 5, 1, 1, 1, 1, 1, 1, 2, 0, 0, 0, 0, 0, 0, 0x39, 0x5a, 0x38, 0x27, 0x16, 5, 4, 3, 2, 1, 0, 11, 12, 12},
    {0, 1, 4, 2, 3, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5, 4, 6, 3, 7, 2, 8, 1, 9, 0, 10, 11, 12},
    {0, 1, 4, 3, 1, 1, 1, 1, 1, 2, 0, 0, 0, 0, 0, 0, 5, 6, 4, 7, 8, 3, 9, 2, 1, 0, 10, 11, 12, 13, 14},
    {0, 1, 5, 1, 1, 1, 1, 1, 1, 1, 2, 0, 0, 0, 0, 0, 8, 0x5c, 0x4b, 0x3a, 0x29, 7, 6, 5, 4, 3, 2, 1, 0, 13, 14},
    {0, 1, 4, 2, 2, 3, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 7, 6, 8, 5, 9, 4, 10, 3, 11, 12, 2, 0, 1, 13, 14},
};

// Selector -> (table, table below the split or -1, bits).
const int32_t kLayout[4][3] = {{0, 1, 12}, {2, -1, 12}, {3, 4, 14}, {5, -1, 14}};

}  // namespace

QelZDecompressorNikon::QelZDecompressorNikon()
    : m_bOpen(false), m_nSelector(0), m_nBits(12), m_nSplit(0), m_nRow(0), m_nWidth(0), m_nFailed(0),
      m_VPred{{0, 0}, {0, 0}}, m_pTable(nullptr) {}

QelZDecompressorNikon::~QelZDecompressorNikon() { Close(); }

int16_t QelZDecompressorNikon::Close() {
    m_Src.Close();
    std::vector<uint16_t>().swap(m_Curve);
    m_bOpen = false;
    m_pTable = nullptr;
    m_nRow = m_nWidth = 0;
    m_nFailed = 0;
    m_nSplit = 0;
    return 0;
}

int16_t QelZDecompressorNikon::Open(QelZStorage* stream, QelZTiffExifNikonDecodeData* data, int32_t selector,
                                    int64_t byteCount) {
    Close();
    if (!stream || selector < 0 || selector > 3 || (!data && selector != 0)) return -1;
    if (data && data->curve.GetCount() > 65536) return -1;
    const int32_t* layout = kLayout[selector];
    m_nSelector = selector;
    m_nBits = layout[2];
    if (!m_Table.Build(kTables[layout[0]], kTables[layout[0]] + 16, 16)) return -1;
    if (layout[1] >= 0 && !m_AfterSplit.Build(kTables[layout[1]], kTables[layout[1]] + 16, 16)) return -1;
    m_nSplit = 0;
    if (data) {
        for (int i = 0; i < 4; ++i) m_VPred[i >> 1][i & 1] = int32_t(data->initialPredictor[i] & 0xFFFF);
        if (layout[1] >= 0 && data->split > 0) m_nSplit = data->split;
    } else {
        m_VPred[0][0] = m_VPred[0][1] = m_VPred[1][0] = m_VPred[1][1] = 0;
    }
    if (data && data->curve.GetCount() > 0) {
        m_Curve.assign(data->curve.GetData(), data->curve.GetData() + data->curve.GetCount());
    } else {
        m_Curve.resize(size_t(1) << m_nBits);
        for (size_t i = 0; i < m_Curve.size(); ++i) m_Curve[i] = uint16_t(i);
    }
    const int32_t at = stream->GetMarker();
    if (at < 0 || m_Src.Open(stream, at, byteCount) != 0) return -1;
    m_Bitstream.Reset(&m_Src);
    m_pTable = &m_Table;
    m_bOpen = true;
    return 0;
}

int16_t QelZDecompressorNikon::Fail(int16_t status) {
    m_nFailed = status;
    return status;
}

int16_t QelZDecompressorNikon::EndStatus() const {
    return m_Src.StreamStatus() ? m_Src.StreamStatus() : QelZRawCodecStatus::kEndOfData;
}

int16_t QelZDecompressorNikon::Read(uint16_t* dst, int32_t width) {
    using namespace QelZRawCodecStatus;
    if (!m_bOpen || !dst || width <= 0 || width > kMaxWidth) return kBadRequest;
    if (m_nFailed) return m_nFailed;
    if (m_nWidth == 0) {
        // Every sample takes two bits at least: a row the data cannot hold fails at once.
        if (m_Src.Remaining() * 8 < int64_t(width) * 2) return Fail(EndStatus());
        m_nWidth = width;
    } else if (width != m_nWidth) {
        return kBadRequest;
    }
    if (m_nSplit > 0 && m_nRow == m_nSplit) m_pTable = &m_AfterSplit;
    const QelZRawHuffman& table = *m_pTable;
    const uint32_t limit = uint32_t(m_Curve.size());
    const uint16_t* curve = m_Curve.data();
    int32_t* vpred = m_VPred[m_nRow & 1];
    int32_t hpred[2] = {0, 0};
    for (int32_t col = 0; col < width; ++col) {
        const int symbol = table.Decode(m_Bitstream);
        if (symbol < 0) return Fail(m_Bitstream.Overrun() ? EndStatus() : kCorrupt);
        const int len = symbol & 15, shl = symbol >> 4;
        if (len < shl) return Fail(kCorrupt);
        int32_t diff = 0;
        if (len > 0) {
            const int32_t b = int32_t(m_Bitstream.Get(len - shl));
            diff = ((b << 1) + 1) << shl >> 1;
            if ((diff & (1 << (len - 1))) == 0) diff -= (1 << len) - (shl == 0 ? 1 : 0);
        }
        int32_t v;
        if (col < 2)
            v = hpred[col] = (vpred[col] += diff);
        else
            v = (hpred[col & 1] += diff);
        if (uint32_t(v) >= limit) return Fail(m_Bitstream.Overrun() ? EndStatus() : kCorrupt);
        dst[col] = curve[v];
    }
    if (m_Bitstream.Overrun()) return Fail(EndStatus());
    ++m_nRow;
    return 0;
}
