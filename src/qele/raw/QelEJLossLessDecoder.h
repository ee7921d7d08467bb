// QelEJLossLessDecoder: one decoded lossless-JPEG strip or tile of a raw file, held in memory so
// that the rows of a strip or tile row cost only a copy. Open decodes the whole strip or tile at
// the stream's position (polling a cancel checker), ReadLine copies part of one decoded row.
#pragma once

#include <cstdint>

#include "qelbh/jpeg/QelBHJLossLessDecoder.h"
#include "qele/node/QelEImageTypeDefine.h"
#include "qelz/runtime/QelZBuffer.h"
#include "qelz/runtime/QelZObjContents.h"

class QelYProgressCancel;
class QelZStorage;

class QelEJLossLessDecoder : public QelZObjContents {
public:
    QelEJLossLessDecoder() noexcept;
    ~QelEJLossLessDecoder() override;

    // Decodes width x height pixels (format 17: one sample each, 48: three) from the stream's
    // position: 0, 1 when cancelled, -1 on any failure (nothing is then held). maxSamples bounds
    // what the coded bytes can hold (each sample takes at least one bit); a larger frame is
    // refused before anything is allocated.
    int16_t Open(QelZStorage* storage, QelBHJLossLessDecoder::DECODE_TYPE type,
                 QelEImageTypeDefine::_PIXEL_FORMAT format, int32_t width, int32_t height,
                 QelYProgressCancel* cancel, int64_t maxSamples = INT64_MAX);
    // Copies count pixels of decoded row from startColumn (count below 0: the rest of the row).
    // -1 when nothing is decoded or the range lies outside the decoded rows.
    int16_t ReadLine(void* dst, int32_t row, int32_t startColumn, int32_t count) const;
    int16_t Close();

    int32_t GetWidth() const noexcept { return m_nWidth; }
    int32_t GetHeight() const noexcept { return m_nHeight; }

    QelZBuffer<uint8_t> m_bufSamples;
    int32_t m_nWidth;
    int32_t m_nHeight;
    int32_t m_nPixelFormat;
    bool m_bDNGVer1;
};
