// QelEISInputBayerPhaseOne: the raw input node for Phase One raw files (object type 2150). The
// geometry, white balance and the positions of the raw tables come from the Phase One reader.
// Each row of the sensor plane starts where the row-offset table says (counted from the raw
// data) and is coded with two predictors (even and odd columns) whose difference lengths are
// chosen per group of eight columns by a short code (lengths 8, 7, 6, 9, 11, 10, 5, 12, 14, 13;
// 14 means a plain 16-bit value); the last width modulo 8 columns are plain 16-bit values. The
// per-row black table gives a left and a right black level, split at the split column; the
// output is the decoded value minus the black level of its side, never below 0, as one 16-bit
// Bayer sample per pixel of 14-bit range.
//
// Both tables are read on the first line request and checked against the file (every row offset
// must lie inside it); a row whose bits run out fails with a status.
#pragma once

#include <cstdint>

#include "qele/raw/QelEISInputBayerBase.h"
#include "qelz/runtime/QelZBuffer.h"

class QelEISInputBayerPhaseOne : public QelEISInputBayerBase {
public:
    static constexpr _OBJECT_TYPE kObjectType = 2150;
    // The difference lengths the length code chooses from.
    static const int32_t length[10];

    QelEISInputBayerPhaseOne();
    ~QelEISInputBayerPhaseOne() override;

    _OBJECT_TYPE GetObjectType() const override { return kObjectType; }
    _QELZRECT GetImageValidRect() const override { return m_rectValid; }
    _QELZPIXEL64 GetPixelMaxValue() const override { return _QELZPIXEL64{16383, 16383, 16383, 16383}; }
    _COLORADDRESS GetColorAddress() const override { return m_nColorAddress; }
    QelEImageServerInput* NewMySelf() const override;

    // Count 0 empties the bit buffer (answer 0); otherwise the next count bits (1 to 32), or -1
    // without a stream or when the stream has no more words.
    int64_t ReadBits(int32_t count, QelZStorage* stream);

    int32_t GetSplitColumn() const noexcept { return m_nSplitColumn; }
    bool IsBigEndian() const noexcept { return m_bBigEndian; }

protected:
    int16_t OpenInternal(QelZStorage* storage, _PIXEL_FORMAT requested, _PIXEL_FORMAT* format,
                         _QELZRECT* imageRect, _QELZPIXEL64* min, _QELZPIXEL64* max,
                         QelEImageInfo* info) override;
    int16_t GetLineInternal(QelZStorage* storage, void* out, _PIXEL_FORMAT format, const QelZRect& imageRect,
                            const QelZRect& readRect, const _QELZPIXEL64& min, const _QELZPIXEL64& max,
                            int32_t y) override;
    int16_t CloseInternal() override;

    // The format takes no part in recognising files by content.
    QelZFileFormatChecker* ZizuvoroNewInstanceSelf() override;

private:
    int16_t ReadTables(QelZStorage* storage, int32_t rows, int32_t width);
    int16_t DecodeRow(QelZStorage* storage, int32_t row, int32_t width);

    _QELZRECT m_rectValid;
    int32_t m_nRawDataOffset;
    _COLORADDRESS m_nColorAddress;
    int32_t m_nRowTablePosition;
    bool m_bBigEndian;
    int32_t m_nBlackTablePosition;
    int32_t m_nSplitColumn;
    QelZBuffer<uint32_t> m_RowOffsets;
    QelZBuffer<uint16_t> m_DecodedRow;
    QelZBuffer<uint16_t> m_LeftBlack;
    QelZBuffer<uint16_t> m_RightBlack;
    uint64_t m_nBitBuffer;
    int32_t m_nBitCount;
    // Buffered stream bytes of the row being decoded.
    QelZBuffer<uint8_t> m_ReadBuffer;
    int32_t m_nReadPos;
    int32_t m_nReadEnd;
};
