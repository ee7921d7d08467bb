#include "qele/raw/QelEJLossLessDecoder.h"

#include <algorithm>
#include <cstring>

#include "qely/QelYProgressCancel.h"

QelEJLossLessDecoder::QelEJLossLessDecoder() noexcept
    : m_nWidth(0), m_nHeight(0), m_nPixelFormat(-1), m_bDNGVer1(false) {}

QelEJLossLessDecoder::~QelEJLossLessDecoder() { Close(); }

int16_t QelEJLossLessDecoder::Close() {
    m_nWidth = 0;
    m_nHeight = 0;
    m_nPixelFormat = -1;
    m_bufSamples.DeleteFunc();
    return 0;
}

int16_t QelEJLossLessDecoder::Open(QelZStorage* storage, QelBHJLossLessDecoder::DECODE_TYPE type,
                                   QelEImageTypeDefine::_PIXEL_FORMAT format, int32_t width, int32_t height,
                                   QelYProgressCancel* cancel, int64_t maxSamples) {
    Close();
    if (!storage || width <= 0 || height <= 0) return -1;
    int32_t spp = 0;
    if (format == QelEImageTypeDefine::PF_BAYER) spp = 1;
    else if (format == QelEImageTypeDefine::PF_BGR48) spp = 3;
    else return -1;
    const int64_t rowSamples = int64_t(width) * spp;
    const int64_t samples = rowSamples * height;
    if (samples > maxSamples || samples * 2 > INT32_MAX) return -1;

    QelBHJLossLessDecoder decoder;
    decoder.SetDNGVer1(m_bDNGVer1);
    if (!decoder.Open(storage, type, 1)) return -1;
    int32_t fw = 0, fh = 0;
    decoder.GetImageSize(&fw, &fh);
    // The frame must cover the strip or tile: its rows hold at least width pixels, and it has
    // at least height rows.
    if (fw < rowSamples || fh < height) {
        decoder.Close();
        return -1;
    }
    if (!m_bufSamples.NewFunc(int32_t(samples * 2), 1)) {
        decoder.Close();
        return -1;
    }
    if (cancel) cancel->SetInterval(std::max<int32_t>(1, 3072 / width));
    uint16_t* out = reinterpret_cast<uint16_t*>(m_bufSamples.GetData());
    int16_t st = 0;
    for (int32_t y = 0; y < height; ++y) {
        if (cancel && cancel->CheckCancel()) {
            st = 1;
            break;
        }
        if (!decoder.ReadLine(out + rowSamples * y, 0, int32_t(rowSamples))) {
            st = -1;
            break;
        }
    }
    decoder.Close();
    if (st != 0) {
        Close();
        return st;
    }
    m_nWidth = width;
    m_nHeight = height;
    m_nPixelFormat = format;
    return 0;
}

int16_t QelEJLossLessDecoder::ReadLine(void* dst, int32_t row, int32_t startColumn, int32_t count) const {
    if (m_nPixelFormat < 0 || !m_bufSamples.GetData() || !dst) return -1;
    if (row < 0 || startColumn < 0 || row >= m_nHeight || startColumn > m_nWidth) return -1;
    if (count < 0) count = m_nWidth - startColumn;
    if (int64_t(startColumn) + count > m_nWidth) return -1;
    const int32_t spp = m_nPixelFormat == QelEImageTypeDefine::PF_BGR48 ? 3 : 1;
    const uint16_t* src = reinterpret_cast<const uint16_t*>(m_bufSamples.GetData()) +
                          (int64_t(row) * m_nWidth + startColumn) * spp;
    std::memcpy(dst, src, size_t(count) * spp * 2);
    return 0;
}
